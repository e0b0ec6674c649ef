#pragma once
// Word's table cell texts (see word_cell_text.cpp).

#include <cstddef>
#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// A piece of a tall formula delimiter set as a line of its own: only delimiter glyphs, whose
// source box is less than half their type size high (a brace's extension piece a few points
// high, drawn from a 10-point font). Such pieces stack at their own pitch, so Word must not
// give each one the line its whole glyph would need.
bool is_docx_delimiter_piece_line(const olvan::common::TextLine& line);

// The exact line height of a cell paragraph (upper median of the line
// pitches, else the tallest line, else the block height per line; at least the largest font
// size unless every line is a delimiter piece; always positive and finite).
float resolve_docx_cell_exact_line_height(const olvan::common::TextObject& text);
// Lines the paragraph gives in Word: its lines plus the LF (or CR, whichever is more) it holds.
std::size_t resolve_docx_cell_serialized_line_count(const olvan::common::TextObject& text);
// Exact line spacing for one cell paragraph, with its space before kept inside the cell.
void normalize_docx_cell_text_layout(const olvan::common::Rect& cell, olvan::common::TextObject* text);
// Every paragraph of one cell, then their spaces before shrunk to the cell's free height.
void normalize_docx_cell_text_layouts(const olvan::common::Rect& cell, std::vector<olvan::common::TextObject>* texts);

// Recognised (OCR) text only: a paragraph whose largest run size exceeds the cell height
// divided by its Word line count has its run sizes scaled down to that; then, when every
// paragraph of the cell is recognised text whose lines stack higher than the cell, all run
// sizes of the cell are scaled by one ratio. Text read from the PDF keeps its sizes; an
// invalid cell is left alone.
void fit_docx_cell_text_font_size(const olvan::common::Rect& cell, olvan::common::TextObject* text);
void fit_docx_cell_text_font_sizes(const olvan::common::Rect& cell, std::vector<olvan::common::TextObject>* texts);

}  // namespace quarnel::core
