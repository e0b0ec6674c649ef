#pragma once
// Helpers shared by the caption, grid-split and cell-text steps of the table parser.

#include <vector>

#include "model/page_model.h"

namespace quarnel::core::table_cells {

// A horizontal line segment (kind line or dotted line) whose end points differ in y by at most
// twice its width (at least 1): its mean y and its x range.
bool get_horizontal_line_range(const olvan::common::PathObject& path, float* y, float* x_min, float* x_max);

// Smallest bottom of the first-row cells, at most the table's bottom (the table's bottom
// without first-row cells).
float first_row_bottom(const olvan::common::TableObject& table);

// Moves the table's top edge down to `y` when that is more than 1 point below it: the first row
// height shrinks by as much (at least 1 remains) and no first-row cell starts above `y`.
void apply_table_top(olvan::common::TableObject& table, float y);

// A white-space code point as the C library's iswspace sees it.
bool is_white_space(int32_t code_point);

// The char's box centre.
inline float center_x(const olvan::common::Char& c) { return (c.box.left + c.box.right) * 0.5f; }
inline float center_y(const olvan::common::Char& c) { return (c.box.top + c.box.bottom) * 0.5f; }

}  // namespace quarnel::core::table_cells
