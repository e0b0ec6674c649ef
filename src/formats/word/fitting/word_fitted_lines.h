#pragma once
// Word's steps of the line fitting around a block's runs.

#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// Bullets written in a symbol font become the Unicode bullets they stand for (Word draws them in
// its own fonts); a bullet text whose code points do not match the run's chars one to one is
// left alone.
void normalize_docx_symbol_list_bullets(std::vector<olvan::common::TextLine>& lines);

// A run the page sets smaller than its line (0.4 to 0.85 of the line's size) and below the line's
// baseline (an index set in a size of its own) keeps its drop as a lowered position: Word would
// print it on the baseline. It keeps its size too, where a subscript mark would shrink it a
// second time. Recognised, raised, lowered, vertical, rotated and already shifted runs are left.
void lower_docx_dropped_index_runs(std::vector<olvan::common::TextLine>& lines);

// The box a table cell's texts are fitted in: Word lays a cell out in the width of its grid
// columns; a cell whose columns are not all in the grid, or a table without a valid rect, keeps
// its own rectangle `cell`.
olvan::common::Rect docx_cell_fitting_box(const olvan::common::TableObject& table,
                                          const olvan::common::CellPosition& position, const olvan::common::Rect& cell);

}  // namespace quarnel::core
