#pragma once
// Helpers shared by the paragraph parser's source files.

#include <cstdint>
#include <vector>

#include "model/page_model.h"

namespace quarnel::core::text_parser_detail {

// The block's rect as the union of its line rects (an invalid accumulator is replaced, invalid
// line rects skipped); all zero without lines.
olvan::common::Rect union_of_line_rects(const std::vector<olvan::common::TextLine>& lines);

// Line tests the paragraph parser asks of the line builder.
// The two lines form one visual row.
bool is_same_visual_line(const olvan::common::TextLine& a, const olvan::common::TextLine& b);
// The first unit of `next` would not have fitted after the last visible char of `prev` within
// the column: the source break is a natural wrap.
bool source_boundary_requires_natural_wrap(const olvan::common::TextLine& prev, const olvan::common::TextLine& next,
                                           const olvan::common::Rect& column);

}  // namespace quarnel::core::text_parser_detail
