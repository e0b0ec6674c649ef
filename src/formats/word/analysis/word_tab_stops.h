#pragma once
// Word's tab stops of a paragraph. A tab gap between two spans of a line becomes one tab, and the
// paragraph gets a stop (in whole twips from the column's left edge) where the text after it
// starts, so that Word puts each column of a tabulated row where the page does. Recognised runs
// take their tabs afresh; spans that hide a gap are split first where asked: recognised spans at
// their tab and blank chars, and the spans of a paragraph whose rows Word keeps as the page sets
// them at wide gaps between their glyphs. With a measure of the Word advance of a span's text,
// the recognised lines of a left-aligned paragraph also find the gaps a pen walked in Word's
// advances shows.

#include <functional>

#include "model/page_model.h"
#include "paragraphs/text_parser.h"

namespace quarnel::core {

// Sets the tabs and stops of `text`, laid out in `column` (the cell's rect for a table cell's
// text): `measure` is the Word advance of a span's text (empty: none), `allow_ocr_tab_gaps` lets
// recognised runs take tab gaps, `split_tab_gaps` splits the spans that hide a gap first, and in a
// table cell a blank the text layer inferred across a gap joins the words instead of leaving the
// gap a tab. Always true.
bool set_word_tab_stops(const olvan::common::Rect& column, olvan::common::TextObject& text,
                        const std::function<float(const olvan::common::TextSpan&)>& measure, bool allow_ocr_tab_gaps,
                        bool split_tab_gaps, bool table_cell);

// The Word tab pass again, once the Word format merged blocks and fitted fonts; nothing for a
// null text or one without lines.
void process_docx_tab_stops_after_object_merges(const olvan::common::Rect& column, olvan::common::TextObject* text,
                                                const DocxTabAdvancePredictor* predictor, bool allow_ocr_tab_gaps,
                                                bool split_tab_gaps, bool table_cell = false);

}  // namespace quarnel::core
