#pragma once

// Word: labels that stand on one row under a row of pictures (a caption or a name under each)
// become one paragraph whose pieces keep their places through tab stops, instead of a stack of
// one-line paragraphs.

#include <cstddef>
#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// Joins the one-line text blocks at `indices` of `objects` into one left-aligned paragraph: a
// copy of the first block's text with the lines of the others appended in the order given.
// Each joined piece (after its trailing blanks, trimmed when `trim`, else only left out of its
// box) that does not touch the text before it (a gap of at least a glyph's average width) is
// set after a tab, at a tab stop at its left edge less `tab_origin` (never below 0). The new
// block takes the union of the pieces' boxes and stands at the smallest index; the others are
// removed. False, with nothing changed, unless there are two indices or more, each within
// `objects` and naming a text block of one line with runs.
bool merge_docx_same_line_text_objects(std::vector<olvan::common::PageObject>* objects,
                                       const std::vector<std::size_t>& indices, float tab_origin, bool trim);

// The one-line labels among the page's own blocks that stand under a picture clear of other
// content (nothing else between the picture's foot and the label) and on one visual line with
// each other are joined by `merge_docx_same_line_text_objects`, tab stops measured from the
// page's left margin. Labels in sections and frames are never joined; a rotated or vertical
// text, or one of two lines or more, is no label.
void merge_docx_same_line_image_labels_before_layout(olvan::common::Page& page);

// Rows of one-line texts on the page's own blocks whose cells (split at gaps of a font size)
// line up in the same columns over three rows or more (a table without rules, a form in
// columns): each cell after the first starts after a tab at its column's median left edge
// (measured from the page's left margin), and each row becomes one paragraph. Header, footer
// and page-number blocks never take part; rows across two text columns of the page, or rows
// whose blocks interleave in the page's order, leave the page as it is.
void merge_docx_lattice_rows_before_layout(olvan::common::Page& page);

}  // namespace quarnel::core
