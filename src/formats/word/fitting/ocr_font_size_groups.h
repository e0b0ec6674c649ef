#pragma once
// Font-size groups of recognised Word text: the lines of one style that were printed in one size
// share one Word size, although the size measured for each single line is noisy. The evidence of
// each line (the sizes that would reproduce it, its ink and line extents, its source size and its
// text block) is partitioned into groups, each with its size in half points.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarnel::utils {

// One recognised line.
struct OcrFontSizeEvidence {
    float size_min = 0.0f;  // the Word sizes that would reproduce the line, points
    float size_max = 0.0f;
    bool has_size_interval = false;
    float size_estimate = 0.0f;     // the line's best single size
    int32_t glyph_weight = 0;       // visible glyphs: the line's weight in every vote
    float source_font_size = 0.0f;  // 0 or not finite: the source gives none
    float ink_extent_min = 0.0f;    // representative ink height -/+ the measuring tolerance
    float ink_extent_max = 0.0f;
    bool has_ink_extent = false;
    float line_extent_min = 0.0f;  // extent across the baseline -/+ the tolerance
    float line_extent_max = 0.0f;
    bool has_line_extent = false;
    bool size_from_ink = false;  // the size interval comes from the measured ink
    uint64_t block_id = 0;       // 0: none
    bool has_block_id = false;
};

struct OcrFontSizeGroup {
    float font_size = 0.0f;       // a multiple of 0.5
    std::vector<size_t> members;  // indices into the evidence, ascending
    bool from_dominant_line_box = false;
};

// The size groups of `evidence` (lines may stay in none): by text block first (when both flags
// are set), then by source style (when `split_by_source_style`), else by clustering the sizes.
std::vector<OcrFontSizeGroup> resolve_docx_ocr_font_size_groups_impl(const std::vector<OcrFontSizeEvidence>& evidence,
                                                                     bool split_by_source_style, bool split_by_block);

// The lines of one block that share a dominant line height (more than half of its ink-sized
// lines), with the weighted median of their estimates; none without such a height.
std::optional<OcrFontSizeGroup> resolve_docx_ocr_dominant_line_box_group(
    const std::vector<OcrFontSizeEvidence>& evidence);

// A partition of the indices of `evidence` by source size (windows one point wide), related
// groups of one block merged; lines without a source size form a last group of their own.
std::vector<std::vector<size_t>> resolve_docx_ocr_source_style_groups(const std::vector<OcrFontSizeEvidence>& evidence);

}  // namespace quarnel::utils
