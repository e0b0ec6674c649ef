#pragma once
// One body size for the recognised text of a whole Word document: every plain body line of
// every page is measured (the extent of its source lines across the baseline, the size its
// width and the block's line pitch allow), lines of about the same height are banded, bands of
// about the same size grouped, and each group written in one half-point size.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fonts/fitting/ocr_font_plan.h"
#include "model/page_model.h"

namespace font {

// One plain recognised body line.
struct BodyLineRef {
    olvan::common::TextLine* line = nullptr;
    float normal_extent = 0.0f;            // median extent of its source lines across the baseline
    float font_size = 0.0f;                // the size the line proposes (> 0 in a stored record)
    float width_size = 0.0f;               // size at which its natural width fills its box; 0: none
    float height_cap = 0.0f;               // largest size the block's line pitch allows; 0: none
    float natural_width_per_point = 0.0f;  // natural width divided by its median run size; 0: none
    int32_t glyph_weight = 0;              // non-NUL chars of its recognised runs
    int32_t page_index = 0;
};

// Line pitch of a block of two or more lines (the caller's layout measure).
using BlockLineAdvance = std::function<float(const olvan::common::TextObject&)>;

struct OcrBodyLineContext {
    std::unordered_set<const olvan::common::TextObject*> visited;
    const OcrLineExtentMap* normal_extents = nullptr;
    const OcrLineAxisMap* axes = nullptr;
    BlockLineAdvance line_advance;
    std::vector<BodyLineRef> lines;
};

// Loads the metrics of the line's characters in `face` (a soft hyphen as a hyphen).
void load_ocr_line_metrics(const olvan::common::TextLine& line, const olvan::common::FontInfo& face);

// Half-point size of `x` (nearest multiple of 0.5, at least 0.5); 0 for a value that is not
// finite and positive.
float half_point(float x);

// A line runs along the axes of its recognised source lines (a horizontal line needs a mostly
// horizontal axis); ids without an axis are passed over.
bool source_axes_match_textline(const olvan::common::TextLine& line, const OcrLineAxisMap& axes);

// Word width of the line's runs in `face` at `size` (their own size when `size` is not usable);
// 0 without runs, -1 when a run cannot be measured.
double docx_ocr_line_natural_width(const olvan::common::TextLine& line, const olvan::common::FontInfo& face,
                                   float size);

// Appends one record per plain recognised body line of `block` (each block once).
void collect_ocr_body_line_refs(OcrBodyLineContext& context, olvan::common::TextObject& block, int32_t page_index);

// The sizes the document-wide pass chose: the size of each recognised source line it sized,
// and each chosen size with the characters written in it. The fitting of a block holds its
// lines to these sizes, so that a document keeps the few sizes its body was given.
struct OcrDocumentSizeRecord {
    std::unordered_map<uint64_t, float> line_sizes;  // OCR source line id -> size
    std::vector<std::pair<float, int32_t>> sizes;    // ascending by size, no repeats

    bool empty() const { return sizes.empty(); }
    // The document's sizes: the one or two chosen sizes that carry the most characters, each at
    // least a tenth of them, ascending.
    std::vector<float> plan_sizes() const;
    // The size given to the line's source lines (the one carrying most characters when they
    // differ); 0 when none was.
    float recorded_size(const olvan::common::TextLine& line) const;
};

// The document-wide pass; true when a run changed. `record` (may be null) receives the sizes
// chosen.
bool unify_docx_ocr_body_fontsize_by_height(std::vector<olvan::common::Page>& pages, const OcrLineAxisMap& axes,
                                            const OcrLineExtentMap& normal_extents,
                                            const BlockLineAdvance& line_advance,
                                            OcrDocumentSizeRecord* record = nullptr);

// Word: the recognised lines of a fitted block take the document's plan sizes. A line takes the
// plan size nearest the size it proposes (the size recorded for its source lines, else its own)
// when the document pass gave its source lines that very size, or when the ink measured for it
// says it was printed at that size: its ink size (the measured ink
// against the ink of its characters in its face) within 12 % (at least 1 pt) of the plan size,
// or, without an ink measure, its proposed size within 1 pt of it. So a short line whose box is
// narrower than its words in the document face keeps the body size, while a heading or a small
// label keeps its own. A line grown to a plan size loses the character spacing that filled its
// box at the smaller size. True when a run changed.
bool snap_ocr_lines_to_document_sizes(std::vector<olvan::common::TextLine>& lines, const OcrDocumentSizeRecord& record,
                                      const OcrLineGeometry& geometry);

// The size at which the line's characters in `face` show the ink measured for its source
// lines; 0 without a measure.
float ocr_line_ink_size(const olvan::common::TextLine& line, const olvan::common::FontInfo& face,
                        const OcrLineGeometry& geometry);

// The banding and size decision over collected records: the size of each record's group (0
// when its group has none), in record order.
std::vector<float> resolve_ocr_body_group_sizes(const std::vector<BodyLineRef>& lines);

}  // namespace font
