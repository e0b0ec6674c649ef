#pragma once
// The steps Word adds to the page analysis: a region of recognised text with a column of side
// notes is read as its body and its notes, a paragraph's tabs and stops are Word's, its lines break where Word keeps
// their breaks, a list item whose lines stand apart becomes a paragraph per line, a table's cell columns take their
// tabs and a cell of stacked East Asian characters is set upright, and the pieces of recognised rows read apart go back
// to their rows' lines.

#include <cstddef>
#include <functional>
#include <vector>

#include "model/analysis_steps.h"

namespace quarnel::core {

class WordAnalysisSteps final : public olvan::common::AnalysisSteps {
public:
    bool split_text_region(const olvan::common::Object& region, std::vector<olvan::common::TextSpan>& spans,
                           std::vector<olvan::common::TextSpan>& first,
                           std::vector<olvan::common::TextSpan>& second) const override;
    bool set_tab_stops(const olvan::common::Rect& column, olvan::common::TextObject& text,
                       const std::function<float(const olvan::common::TextSpan&)>& measure, bool allow_ocr_tab_gaps,
                       bool split_tab_gaps, bool table_cell) const override;
    bool set_line_breaks(const olvan::common::Rect& column, olvan::common::TextObject& text,
                         bool table_cell) const override;
    void after_list_item_layout(const olvan::common::Rect& column, std::size_t item,
                                olvan::common::ListObject* list) const override;
    void prepare_table_cells(olvan::common::TableObject& table) const override;
    bool arrange_cell_texts(const olvan::common::CellPosition& cell, const olvan::common::Rect& cell_rect,
                            std::vector<olvan::common::TextObject>& texts) const override;
    void after_regions_read(std::vector<olvan::common::PageObject>& blocks,
                            const std::vector<olvan::common::Rect>& table_rects) const override;
};

// The one set of Word's analysis steps (they hold no state) the Word format hands the analysis.
const WordAnalysisSteps& word_analysis_steps();

}  // namespace quarnel::core
