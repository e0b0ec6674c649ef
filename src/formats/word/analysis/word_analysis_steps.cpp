/*
 * Plugs Word's own paragraph, list and table handling into the page analysis: each override passes
 * its arguments straight to one helper and returns that helper's result, if it has one. The
 * helpers work directly on the caller's objects through references and pointers. Nothing is kept
 * between calls, which is why one constant instance can serve every caller.
 */
#include "formats/word/analysis/word_analysis_steps.h"

#include "formats/word/analysis/word_line_breaks.h"
#include "formats/word/analysis/word_list_items.h"
#include "formats/word/analysis/word_ocr_rows.h"
#include "formats/word/analysis/word_tab_stops.h"
#include "formats/word/analysis/word_table_cells.h"

namespace quarnel::core {

bool WordAnalysisSteps::split_text_region(const olvan::common::Object& region,
                                          std::vector<olvan::common::TextSpan>& spans,
                                          std::vector<olvan::common::TextSpan>& first,
                                          std::vector<olvan::common::TextSpan>& second) const {
    return partition_docx_ocr_side_note_column(region, spans, first, second);
}

bool WordAnalysisSteps::set_tab_stops(const olvan::common::Rect& column, olvan::common::TextObject& text,
                                      const std::function<float(const olvan::common::TextSpan&)>& measure,
                                      bool allow_ocr_tab_gaps, bool split_tab_gaps, bool table_cell) const {
    // The last three arguments are all bool, so swapping two would still compile and silently
    // change their meaning.
    return set_word_tab_stops(column, text, measure, allow_ocr_tab_gaps, split_tab_gaps, table_cell);
}

bool WordAnalysisSteps::set_line_breaks(const olvan::common::Rect& column, olvan::common::TextObject& text,
                                        bool table_cell) const {
    // Besides setting the break flags, this can add spaces or soft hyphens to lines that flow on,
    // so the chars may differ afterwards. For a cell, the right edge of `column` counts as usable
    // room when a break is judged.
    return set_word_line_breaks(column, text, table_cell);
}

void WordAnalysisSteps::after_list_item_layout(const olvan::common::Rect& column, std::size_t item,
                                               olvan::common::ListObject* list) const {
    split_docx_detached_list_item_lines(column, item, list);
}

void WordAnalysisSteps::prepare_table_cells(olvan::common::TableObject& table) const { mark_table_column_tabs(table); }

bool WordAnalysisSteps::arrange_cell_texts(const olvan::common::CellPosition& cell,
                                           const olvan::common::Rect& cell_rect,
                                           std::vector<olvan::common::TextObject>& texts) const {
    return reconstruct_docx_upright_vertical_cell_text(cell, cell_rect, texts);
}

void WordAnalysisSteps::after_regions_read(std::vector<olvan::common::PageObject>& blocks,
                                           const std::vector<olvan::common::Rect>& table_rects) const {
    reattach_docx_ocr_row_fragments(blocks, table_rects);
}

const WordAnalysisSteps& word_analysis_steps() {
    // Built on the first call, which the language makes thread-safe, and kept until the program
    // ends, so callers may hold the reference.
    static const WordAnalysisSteps steps;
    return steps;
}

}  // namespace quarnel::core
