#pragma once
// The cells of one line of a ruled row as Word writes its table: wide gaps between glyphs cut
// the line into cells.

#include <vector>

#include "model/geometry.h"
#include "model/text_object.h"

namespace quarnel::core {

// Cell boxes, left to right, of one text line of a ruled row: a gap of at least the larger
// font size between two vertically overlapping glyphs separates cells. Empty when the line has
// no visible glyph.
std::vector<olvan::common::Rect> get_docx_lattice_cell_rects(const olvan::common::TextLine& line);

}  // namespace quarnel::core
