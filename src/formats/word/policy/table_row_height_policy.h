#pragma once
// Row heights of tables in Word: whether each source row height can be held exactly or only as a
// minimum (and why), and the table height Word will give the table.

#include <cstdint>
#include <vector>

#include "model/table.h"

namespace quarnel::conversion::docx {

enum DocxTableRowHeightReason : int32_t {
    measured_fit = 0,
    ruled_empty_row = 1,
    invalid_table = 2,
    invalid_cell = 3,
    grid_mismatch = 4,
    ocr_text = 5,
    inexact_line_spacing = 6,
    missing_glyph_boxes = 7,
    glyphs_outside_cell = 8,
    unresolved_metrics = 9,
    ink_mismatch = 10,
    unmeasurable_content = 11,
    unruled_empty_row = 12,
};

struct DocxTableRowHeightDecision {
    int32_t height = 0;  // whole points: the row's source height (0 where unknown)
    int32_t rule = 0;    // 0 exact, 1 at least
    int32_t reason = measured_fit;
};

// One decision per row (none for a table without rows).
std::vector<DocxTableRowHeightDecision> resolve_docx_table_row_height_decisions(
    const olvan::common::TableObject& table);

// Height in twips Word will give the table, 0 when it cannot be predicted.
int64_t estimate_docx_table_height_twips(const olvan::common::TableObject& table);

// True when a paragraph writes something: pictures, visible text, leading tabs or overlays.
bool text_object_has_output_content(const olvan::common::TextObject& text);

// Exact line height of recognised lines: per line the ink height of its counting runs (a run
// counts when it has a char other than blanks and zero-width spaces, or text without chars),
// rounded up to whole twips, when every counting run has a finished plan with a usable ink
// extent; otherwise the largest font size of those runs. The largest line value, raised to
// `fallback` when that is positive and finite.
float resolve_docx_ocr_exact_line_height(const std::vector<olvan::common::TextLine>& lines, float fallback);

}  // namespace quarnel::conversion::docx
