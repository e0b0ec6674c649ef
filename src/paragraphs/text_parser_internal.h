#pragma once
// Char classes and span helpers shared by the paragraph parser's source files.

#include <cstdint>

#include "model/page_model.h"
#include "paragraphs/line_joins.h"

namespace quarnel::core::text_parser_detail {

// Tab-gap rules: blanks that separate words, and codes that carry no text at all.
inline bool is_tab_whitespace(int32_t u) { return u == 0x09 || u == 0x20 || u == 0xA0 || u == 0x3000; }
inline bool is_ignorable(int32_t u) { return u == 0x00 || u == 0x0A || u == 0x0D; }
inline bool is_tab_visible(int32_t u) { return !is_tab_whitespace(u) && !is_ignorable(u); }
// A char that stands for a tab: a TAB, or a char the recogniser marked as one.
inline bool is_tab_char(const olvan::common::Char& c) { return c.unicode == 0x09 || c.aux_tail_flag; }

// Line-break rules: white space at a line end, and visible chars (U+3000 counts as visible).
using line_joins::is_break_visible;
using line_joins::is_line_end_blank;

// A copy of `span` with no chars and no overlays (the span itself is left as it was).
olvan::common::TextSpan copy_without_chars(olvan::common::TextSpan& span);

// Rebuilds a span's UTF-8 text from its chars.
using line_joins::set_span_text;

// The block's rect as the union of its line rects (an invalid accumulator is replaced, invalid
// line rects skipped); all zero without lines.
olvan::common::Rect union_of_line_rects(const std::vector<olvan::common::TextLine>& lines);

}  // namespace quarnel::core::text_parser_detail

namespace quarnel::core::text_parser_detail {

// Line tests the paragraph parser asks of the line builder.
// An ASCII letter or a Latin letter of U+00C0..U+017F.
bool is_space_delimited_character(int32_t c);
// The two lines form one visual row.
bool is_same_visual_line(const olvan::common::TextLine& a, const olvan::common::TextLine& b);
// The first unit of `next` would not have fitted after the last visible char of `prev` within
// the column: the source break is a natural wrap.
bool source_boundary_requires_natural_wrap(const olvan::common::TextLine& prev, const olvan::common::TextLine& next,
                                           const olvan::common::Rect& column);

}  // namespace quarnel::core::text_parser_detail
