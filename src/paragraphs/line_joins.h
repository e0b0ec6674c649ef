#pragma once
// The tests the line-break rules of a paragraph share: which chars count at a line end, and when
// the last word of a line and the first word of the next must be kept apart by a space or are
// one word split by a hyphen. The paragraph parser makes the join of two flowing lines itself.

#include <cstdint>

#include "model/page_model.h"

namespace quarnel::core::line_joins {

// White space at a line end, and visible chars (U+3000 counts as visible).
inline bool is_line_end_blank(int32_t u) { return u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20 || u == 0xA0; }
inline bool is_break_visible(int32_t u) { return u != 0x00 && !is_line_end_blank(u); }
inline bool is_ascii_letter(int32_t u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }

// Rebuilds a span's UTF-8 text from its chars, in their order.
void set_span_text(olvan::common::TextSpan& span);

// The first and the last visible char of a line; null without one.
const olvan::common::Char* first_visible_char(const olvan::common::TextLine& line);
const olvan::common::Char* last_visible_char(const olvan::common::TextLine& line);

// A word split by a hyphen at the end of `line` and continued in lower case on `next`.
bool is_ascii_split_word_hyphenation(const olvan::common::TextLine& line, const olvan::common::TextLine& next);
// The end of `line` and the start of `next` must be kept apart by a space when the two lines are
// joined: the line asks for a last space itself, or ends in a reference number (".12") or in a
// word and a slash ("and/") followed by a word.
bool needs_separating_space(const olvan::common::TextLine& line, const olvan::common::TextLine& next);

}  // namespace quarnel::core::line_joins
