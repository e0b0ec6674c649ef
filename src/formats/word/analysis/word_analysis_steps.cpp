#include "formats/word/analysis/word_analysis_steps.h"

#include "formats/word/analysis/word_list_items.h"
#include "formats/word/analysis/word_ocr_rows.h"

namespace quarnel::core {

bool WordAnalysisSteps::split_text_region(const olvan::common::Object& region,
                                          std::vector<olvan::common::TextSpan>& spans,
                                          std::vector<olvan::common::TextSpan>& first,
                                          std::vector<olvan::common::TextSpan>& second) const {
    return partition_docx_ocr_side_note_column(region, spans, first, second);
}

void WordAnalysisSteps::after_list_item_layout(const olvan::common::Rect& column, std::size_t item,
                                               olvan::common::ListObject* list) const {
    split_docx_detached_list_item_lines(column, item, list);
}

void WordAnalysisSteps::after_regions_read(std::vector<olvan::common::PageObject>& blocks,
                                           const std::vector<olvan::common::Rect>& table_rects) const {
    reattach_docx_ocr_row_fragments(blocks, table_rects);
}

const WordAnalysisSteps& word_analysis_steps() {
    static const WordAnalysisSteps steps;
    return steps;
}

}  // namespace quarnel::core
