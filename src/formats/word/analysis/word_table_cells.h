#pragma once
// Word's table cells as they are laid out: gaps that recur down a cell column become tabs, and a
// tall narrow cell of stacked East Asian characters becomes one centred paragraph.

#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// Gaps that recur at one position over the lines of one cell column (typed runs of
// spaces, or narrow gaps next to a tab-wide one) become tabs: the span after the gap is
// marked with one leading tab and the typed spaces around it are removed. The lines are
// changed in place; returns the number of spans marked. With an alignment list (one per line)
// justified lines take no part; a list of another length, or fewer than two lines, gives 0.
int mark_docx_stable_cell_column_tabs(std::vector<olvan::common::TextLine>& lines,
                                      const std::vector<olvan::common::AlignmentType>& alignments);
// A cell of two or more grid rows, at least twice as high as wide, whose lines
// each hold one East Asian character stacked at an even pitch (four or more) becomes one
// centred paragraph with a character per line, an exact line height and equal space above
// and below. False leaves the cell unchanged.
bool reconstruct_docx_upright_vertical_cell_text(const olvan::common::CellPosition& cell,
                                                 const olvan::common::Rect& cell_rect,
                                                 std::vector<olvan::common::TextObject>& texts);

// Every group of cell lines of one grid column (the header row apart) takes the tabs of
// `mark_docx_stable_cell_column_tabs`, their alignments read from their paragraphs.
void mark_table_column_tabs(olvan::common::TableObject& table);

}  // namespace quarnel::core
