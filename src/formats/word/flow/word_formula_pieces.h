#pragma once
// Word: the lines of a displayed formula standing in a text frame. A formula's glyphs stand on
// several baselines (numerators over their bars, denominators under them, sub- and superscripts,
// the rows of cases beside a tall brace): a paragraph can only stack its lines one under the
// other, so the lines of such a block are cut into pieces, each a run of glyphs on one baseline
// and of one size, and every piece takes a box of its own at its source place.

#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// True for an upright block of native text whose glyphs cannot flow as stacked lines: two of
// its lines share their band, or glyphs of one line stand over one another on different
// baselines, or a glyph stands far off its line's baseline.
bool is_docx_formula_text_block(const olvan::common::TextObject& text);

// The pieces of a block: one single-line paragraph per run of glyphs on one baseline and of one
// size with no wide gap inside, in the block's line order. Each keeps the block's paragraph
// properties, starts at no indent and takes the glyphs' own size (a raised or lowered run stands
// on its own baseline, so it is written as plain text). Blanks inside a run stay with it; a run
// of blanks alone makes no piece.
std::vector<olvan::common::PageObject> cut_docx_formula_block_into_pieces(const olvan::common::PageObject& block);

// The formula of a table cell on one row, as runs of one line at their source baselines. Texts
// of the cell that stand on that row (a stacked fraction read as a line of numerators over a
// line of brackets and denominators) cannot be written as paragraphs one under the other: the
// row would grow by every text it stacks; they become one text of one line in the order of
// their runs. Every run off the row's baseline (a numerator, a denominator) is raised or lowered
// to its source baseline. True when the texts changed; texts over more than one row, and a line
// that flows on one baseline, are left alone.
bool place_docx_cell_formula_runs(std::vector<olvan::common::TextObject>& texts);

// A borderless table (no rule, no background) one of whose cells holds a displayed formula: its
// texts stand on rows closer than a line pitch, a brace's pieces beside them. A cell can only
// stack its texts as paragraphs, which pushes such rows apart.
bool is_docx_formula_table(const olvan::common::PageObject& block);

// The texts of a table's cells as paragraph blocks of their own, in the order of the cells, each
// cut as a formula block is cut: every run on one baseline with no wide gap inside (a case's
// value, its condition after the quad) stands at its source place.
std::vector<olvan::common::PageObject> docx_formula_table_blocks(const olvan::common::PageObject& block);

// Word, before the line fitting, in the page's frames of separate boxes: every formula table
// gives its texts as blocks, every formula block is replaced by its pieces, and the formula of
// each cell of the tables left stays on its row (place_docx_cell_formula_runs); returns how many
// tables and blocks were cut and cells changed.
int place_docx_formula_pieces_in_frames(olvan::common::Page& page);

}  // namespace quarnel::core
