#pragma once
// Merges of text blocks that the layout detection split apart: vertical text in one column,
// inline fragments of one row, a one-line block aligned with a line of another block across a
// wide gap, and paragraph flow continued in the next block. Each pass works in place, merges
// one pair at a time and erases the absorbed block (the others keep their order).

#include <cstddef>
#include <optional>
#include <vector>

#include "layout/algorithm.h"
#include "model/page_model.h"

namespace quarnel::utils {

using PathList = std::vector<const olvan::common::PathObject*>;

// Whether a line ends an entry of an index or a contents list: a leader of at least two dots,
// then page numbers ("9-12, 42, 55") whose last is complete (no comma or dash after it).
bool ends_with_leader_and_page_number(const olvan::common::TextLine& line);

bool should_merge_adjacent_vertical_text_objects(const olvan::common::PageObject& a,
                                                 const olvan::common::PageObject& b);
bool should_merge_adjacent_horizontal_inline_text_objects(const olvan::common::PageObject& left,
                                                          const olvan::common::PageObject& right, float* gap,
                                                          const PathList* paths);
std::optional<std::size_t> find_aligned_horizontal_column_host_line(const olvan::common::PageObject& host,
                                                                    const olvan::common::PageObject& guest,
                                                                    const olvan::common::Rect& column, float* gap,
                                                                    const PathList* paths);
bool should_merge_adjacent_horizontal_text_flow_objects(const olvan::common::PageObject& prev,
                                                        const olvan::common::PageObject& next,
                                                        const olvan::common::Rect* column, const OcrLineInkMap* ink,
                                                        const PathList* paths);
// Gives blank spans without a box the boxes of their glyphs at the line's height.
void stabilize_inline_layout_whitespace_spans(olvan::common::TextObject& block);

void merge_adjacent_vertical_text_objects(std::vector<olvan::common::PageObject>& objects);
// One-line titles that another block continues on their row become paragraphs, so that the
// inline merge can join the pieces of the line.
void demote_line_fragment_titles(std::vector<olvan::common::PageObject>& objects, const PathList* paths);
void merge_adjacent_horizontal_inline_text_objects(std::vector<olvan::common::PageObject>& objects,
                                                   const PathList* paths);
void merge_aligned_horizontal_text_rows_in_column(std::vector<olvan::common::PageObject>& objects,
                                                  const olvan::common::Rect& column, const PathList* paths);
void merge_adjacent_horizontal_text_flow_objects(std::vector<olvan::common::PageObject>& objects,
                                                 const olvan::common::Rect* column, const OcrLineInkMap* ink,
                                                 const PathList* paths);

}  // namespace quarnel::utils
