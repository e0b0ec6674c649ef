#pragma once
// The joins of the lines of a paragraph that Word re-wraps, and the tests Word's line breaks share
// with them: which chars count at a line end, and when the last word of a line and the first word
// of the next must be kept apart by a space or are one word split by a hyphen.

#include <cstdint>
#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

namespace line_joins {

// White space at a line end, and visible chars (U+3000 counts as visible).
inline bool is_line_end_blank(int32_t u) { return u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20 || u == 0xA0; }
inline bool is_break_visible(int32_t u) { return u != 0x00 && !is_line_end_blank(u); }
inline bool is_ascii_letter(int32_t u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }

// Rebuilds a span's UTF-8 text from its chars, in their order.
void set_span_text(olvan::common::TextSpan& span);
// A copy of `span` with no chars and no overlays (the span itself is left as it was).
olvan::common::TextSpan copy_without_chars(olvan::common::TextSpan& span);

// The first and the last visible char of a line; null without one.
const olvan::common::Char* first_visible_char(const olvan::common::TextLine& line);
const olvan::common::Char* last_visible_char(const olvan::common::TextLine& line);

// A word split by a hyphen at the end of `line` and continued in lower case on `next`.
bool is_ascii_split_word_hyphenation(const olvan::common::TextLine& line, const olvan::common::TextLine& next);
// The end of `line` and the start of `next` must be kept apart by a space when the two lines are
// joined: the line asks for a last space itself, or ends in a reference number (".12") or in a
// word and a slash ("and/") followed by a word.
bool needs_separating_space(const olvan::common::TextLine& line, const olvan::common::TextLine& next);

}  // namespace line_joins

// The join of each line without a break to the next (after recognised rows were restored): the
// space that keeps its last word apart from the next line's first, or the soft hyphen a hyphen
// splitting a word across the two lines becomes.
void append_docx_ocr_seam_spaces(std::vector<olvan::common::TextLine>& lines);

}  // namespace quarnel::core
