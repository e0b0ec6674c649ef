#pragma once
// The paragraph parser: the lines of a detected text region become one paragraph block, and a
// paragraph block is laid out in its column or table cell: space before, alignment, spaces and
// indents, tab stops, line breaks and, for every format but Word, line spacing.

#include <functional>
#include <vector>

#include "layout/align_settings.h"  // AlignSettings, the thresholds the layout builds per paragraph
#include "model/layout_needs.h"
#include "model/page_model.h"

namespace quarnel::core {

// The Word advance of a span's text in points, supplied by the Word format from its font metrics.
// An empty function is never called.
struct DocxTabAdvancePredictor {
    std::function<float(const olvan::common::TextSpan&)> measure;
};

class TextParser {
public:
    // Appends one paragraph block built from `lines` (moved out; the vector is left empty). Its
    // rect is the union of the line rects, or the region's rect for unordered lists and formulas;
    // the page object takes the region's type. Always true.
    static bool parse(const olvan::common::Object& region, olvan::common::Page& page,
                      std::vector<olvan::common::TextLine>& lines);
    static bool parse(const olvan::common::Object& region, std::vector<olvan::common::PageObject>& objects,
                      std::vector<olvan::common::TextLine>& lines);

    // Lays one paragraph out in `column` (the cell rect for a table cell), below
    // `previous_bottom`. Null does nothing. Needs that ask for no paragraph geometry get the
    // paragraph's lines cleaned and nothing measured, unless it holds recognised text.
    static void process_layout(const olvan::common::Rect& column, float previous_bottom,
                               const olvan::common::LayoutNeeds& needs, olvan::common::TextObject* text,
                               bool table_cell);

    // True for a block of one line no taller than one row of its dominant line height.
    static bool is_single_visual_row(const olvan::common::TextObject& text);

    // Alignment, spaces, indents, vertical alignment, then tab stops and line breaks.
    static void parse_horizontal_layout(const olvan::common::Rect& column, const olvan::common::LayoutNeeds& needs,
                                        olvan::common::TextObject* text, bool table_cell);

    // Finds the tab gaps of a paragraph, marks the spans that follow them (`is_tab`, `tab_count`)
    // and records the paragraph's tab stops (points from the column's left edge). A format with tab
    // rules of its own (`LayoutNeeds::steps`) sets them itself, with `predictor` (the advance of a
    // span's text in its fonts; null: none), `allow_ocr_tab_gaps` (recognised runs may take tab
    // gaps), `split_tab_gaps` (spans hiding a gap are split first) and `table_cell` (the text is a
    // table cell's).
    static void parse_tab_stop(const olvan::common::Rect& column, const olvan::common::LayoutNeeds& needs,
                               olvan::common::TextObject* text, const DocxTabAdvancePredictor* predictor,
                               bool allow_ocr_tab_gaps, bool split_tab_gaps, bool table_cell = false);

    // Sets `is_line_break` of every line: by the format's own step when it has one (Word), else by
    // how far each line ends from the column's edge.
    static void parse_line_break(const olvan::common::Rect& column, const olvan::common::LayoutNeeds& needs,
                                 olvan::common::TextObject* text, bool table_cell);
};

}  // namespace quarnel::core
