// The Word steps of the line fitting over a block's text: its tabs and stops found again in the
// fitted fonts, the joins of its lines that Word re-wraps, its symbol bullets and dropped index
// runs, a list level's tab its marker runs into, and the box of a table cell's texts.

#include "formats/word/analysis/word_line_joins.h"
#include "formats/word/analysis/word_tab_stops.h"
#include "formats/word/fitting/word_fitted_lines.h"
#include "formats/word/fitting/word_list_markers.h"
#include "formats/word/flow/word_page_layout.h"

namespace quarnel::core {

void WordPageLayoutSteps::refresh_tab_stops(const olvan::common::Rect& box, olvan::common::TextObject& text,
                                            bool allow_ocr_tab_gaps, bool first_walk, bool table_cell) const {
    process_docx_tab_stops_after_object_merges(box, &text, nullptr, allow_ocr_tab_gaps, first_walk, table_cell);
}

void WordPageLayoutSteps::join_flowing_lines(std::vector<olvan::common::TextLine>& lines) const {
    append_docx_ocr_seam_spaces(lines);
}

void WordPageLayoutSteps::normalize_symbol_bullets(std::vector<olvan::common::TextLine>& lines) const {
    normalize_docx_symbol_list_bullets(lines);
}

void WordPageLayoutSteps::after_lines_fitted(std::vector<olvan::common::TextLine>& lines) const {
    lower_docx_dropped_index_runs(lines);
}

void WordPageLayoutSteps::fit_list_marker_tab(
    const olvan::common::ListObject& list, std::size_t item, const olvan::common::TextObject& marker,
    olvan::common::ListLevelStyle& level,
    const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& marker_face) const {
    fit_docx_list_marker_tab(list, item, marker, level, marker_face);
}

olvan::common::Rect WordPageLayoutSteps::cell_fitting_box(const olvan::common::TableObject& table,
                                                          const olvan::common::CellPosition& position,
                                                          const olvan::common::Rect& cell) const {
    return docx_cell_fitting_box(table, position, cell);
}

}  // namespace quarnel::core
