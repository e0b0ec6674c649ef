#pragma once
// Word's reading of recognised rows (see word_ocr_rows.cpp).

#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// Word: a one-line block that the recogniser read apart from the row it belongs to (same
// source line, another recognised line, same row and size, a small gap) is put back at the
// end of that row's line in a paragraph of several lines, and its emptied block removed. A
// fragment inside a table detection only joins a line of the same detection. The OCR intake
// does not record source lines yet (`TextSpan::ocr_source_line_id` stays 0), so until it
// does no fragment qualifies.
void reattach_docx_ocr_row_fragments(std::vector<olvan::common::PageObject>& objects,
                                     const std::vector<olvan::common::Rect>& table_rects);

// Word: a region of recognised text whose lines show a narrow column of at least three rows near
// its right edge, with body text to its left, is cut at the column's left edge, char by char:
// `first` receives the body, `second` the side notes, and `spans` is emptied. False (both outputs
// empty, `spans` untouched) for any other region.
bool partition_docx_ocr_side_note_column(const olvan::common::Object& region,
                                         std::vector<olvan::common::TextSpan>& spans,
                                         std::vector<olvan::common::TextSpan>& first,
                                         std::vector<olvan::common::TextSpan>& second);

}  // namespace quarnel::core
