// The Word steps of the line fitting over a block's text: its tabs and stops found again in the
// fitted fonts, the joins of its lines that Word re-wraps, its symbol bullets and dropped index
// runs, a list body's distance from its marker, the record of the markers the source shows, a
// list level's tab its marker runs into, the box of a table cell's texts, and the widths
// of frames and boxed lists.

#include "formats/word/analysis/word_line_joins.h"
#include "formats/word/analysis/word_tab_stops.h"
#include "formats/word/fitting/word_fitted_lines.h"
#include "formats/word/fitting/word_list_item_layout.h"
#include "formats/word/fitting/word_list_markers.h"
#include "formats/word/flow/word_frame_widths.h"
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

void WordPageLayoutSteps::after_boxed_list_fitted(
    olvan::common::ListObject& list, const std::function<float(const olvan::common::TextSpan&)>& measure) const {
    widen_docx_boxed_list(list, [&](const olvan::common::TextObject& text) {
        return text_frame_required_width_after_font_metrics(text, measure);
    });
}

float WordPageLayoutSteps::single_column_frame_source_width(
    const olvan::common::FatObject& frame,
    const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& source_face) const {
    return docx_single_column_frame_source_width(frame, source_face);
}

void WordPageLayoutSteps::after_single_column_frame_fitted(
    olvan::common::FatObject& frame, float source_width,
    const std::function<float(const olvan::common::TextSpan&)>& measure) const {
    const float required =
        docx_single_column_frame_required_width(frame, source_width, [&](const olvan::common::TextObject& text) {
            return text_frame_required_width_after_font_metrics(text, measure);
        });
    widen_single_column_text_frame_after_font_metrics(&frame, required);
}

float WordPageLayoutSteps::list_body_fitting_indent(const olvan::common::TextObject& body,
                                                    const olvan::common::TextObject* marker, float indent) const {
    return docx_list_body_fitting_indent(body, marker, indent);
}

void WordPageLayoutSteps::note_list_marker(const olvan::common::ListObject& list, std::size_t level,
                                           const olvan::common::TextObject& marker, float text_left) const {
    if (marker_evidence_ != nullptr)
        record_docx_list_marker_evidence(list, level, marker, text_left, *marker_evidence_);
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
