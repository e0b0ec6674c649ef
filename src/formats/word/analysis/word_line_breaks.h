#pragma once
// Word's line breaks of a paragraph. Word re-wraps the lines that flow on, so a source line keeps
// its break only where Word would not wrap it there by itself: a line of symbols followed by
// another, a line that left room for the next line's first word, a tabbed line, a row of a table
// cell that reaches the cell's edge, the lines of a program listing. Each line that flows on is
// joined to the next (a space, or a soft hyphen for a word split across them), and a listing's
// lines keep their source starts.

#include "model/page_model.h"

namespace quarnel::core {

// Sets `is_line_break` of every line of `text`, laid out in `column` (the cell's rect for a table
// cell's text); always true.
bool set_word_line_breaks(const olvan::common::Rect& column, olvan::common::TextObject& text, bool table_cell);

}  // namespace quarnel::core
