#pragma once
// One Word size per page for recognised text of one kind: every usable recognised line of a
// page is measured (the sizes its ink, its extent across the baseline and its width admit),
// the lines of one style are grouped by size, and each group is given the largest half-point
// size, from the size its lines support down, at which enough of its lines fit their source
// width at Word's predicted widths.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fonts/fitting/ocr_font_plan.h"
#include "formats/word/fitting/ocr_body_font_size.h"
#include "formats/word/fitting/ocr_font_size_groups.h"
#include "model/page_model.h"

namespace font {

// One usable recognised line of a page.
struct LineRef {
    olvan::common::TextLine* line = nullptr;
    const olvan::common::FontInfo* metrics_face = nullptr;  // the face the line is measured in
    float size_estimate = 0.0f;                             // best single size
    float source_font_size = 0.0f;                          // weighted median of the runs' source sizes; 0: none usable
    float size_min = 0.0f;                                  // admissible Word sizes, multiples of 0.5
    float size_max = 0.0f;
    bool has_size_interval = false;
    float ink_extent_min = 0.0f;  // representative ink extent -/+ the measuring tolerance
    float ink_extent_max = 0.0f;
    bool has_ink_extent = false;
    float line_extent_min = 0.0f;  // extent across the baseline -/+ the tolerance
    float line_extent_max = 0.0f;
    bool has_line_extent = false;
    float axis_length = 0.0f;      // extent of the line box along its source axes; 0: none
    float available_width = 0.0f;  // width its block offers it (first or other lines)
    int32_t glyph_weight = 0;      // visible glyphs of its accepted runs
    bool axes_match = false;
    bool size_from_ink = false;  // the size interval comes from the measured ink
    uint64_t block_id = 0;       // lines of one id may share a size
    bool has_block_id = false;
    bool has_inherited_spacing = false;
    int64_t inherited_spacing_twips = 0;  // mean spacing of the line before it in its block
    bool stable_advances = false;
    bool in_header_footer = false;
    bool plain_text = true;  // an ordinary text block (not a contents entry)
};

// What the collector of one page works on.
struct OcrLineRefContext {
    uint64_t* next_block_id = nullptr;
    std::vector<const olvan::common::TextLine*> visited_lines;
    const OcrLineAxisMap* axes = nullptr;
    const OcrLineExtentMap* normal_extents = nullptr;
    const OcrLineExtentMap* ink_extents = nullptr;
    const float* scale = nullptr;   // measuring tolerance, points (the page's points per pixel)
    BlockLineAdvance line_advance;  // line pitch of a block of two or more lines
    // "b|u", "b|i", "r|u", "r|i" (bold or regular, italic or upright) -> records in page order.
    std::unordered_map<std::string, std::vector<LineRef>> buckets;
};

// Appends one record per usable recognised line of `block` to its style's bucket. A
// `block_id` of 0 draws the context's next id.
void collect_ocr_line_refs(OcrLineRefContext& context, olvan::common::TextObject& block, float available_width,
                           bool collect, uint64_t block_id, bool has_block_id, bool in_header_footer,
                           bool plain_text = true);

// The left edges of the line's advancing glyphs rise steadily (two rising steps at least).
bool has_stable_ocr_line_advances(const olvan::common::TextLine& line);

// The evidence the size grouping reads, one per record, in order.
std::vector<quarnel::utils::OcrFontSizeEvidence> ocr_font_size_evidence(const std::vector<LineRef>& refs);

// Weighted median of the pairs with a finite value (of any sign) and a positive weight; 0 when
// none.
float weighted_median_finite(std::vector<std::pair<float, int>> samples);

// The size a group of lines starts from: its group size when a member's size interval comes from
// its ink, else the weighted mean of its members' source sizes when they are plain text of one
// block within a point of each other, else the weighted median of the source sizes their own
// intervals admit; half points, 0 when none.
float resolve_docx_ocr_shared_source_style_font_size(const std::vector<LineRef>& refs,
                                                     const std::vector<size_t>& members, float group_size);

// The page pass; true when a run changed. `points_per_pixel` is the measuring tolerance (1
// when the page has no usable scale).
bool unify_docx_ocr_visual_scale_fontsize(olvan::common::Page& page, const OcrLineExtentMap& ink_normal_extents,
                                          const OcrLineAxisMap& axes, const OcrLineExtentMap& normal_extents,
                                          float points_per_pixel, const BlockLineAdvance& line_advance);

}  // namespace font
