#pragma once
// The running text of a block for the text formats (plain text, JSON): the block's lines joined
// into one line of text, valid UTF-8.

#include <string>
#include <string_view>

#include "model/page_model.h"

namespace quarnel::conversion::text {

// The lines of `text` in order, joined. A former line end becomes one blank when the line ends
// in a visible char and the next begins with one, unless either side is East-Asian (Han, kana,
// Hangul, full-width forms) or Thai text, which runs on without blanks, or the line ends in a
// hyphen after a letter or digit and the next begins with one: the hyphen stays glued to the
// rest of the word. Lines that already end (or begin) in white
// space are joined as they are. Malformed UTF-8 becomes U+FFFD.
std::string paragraph_text(const olvan::common::TextObject& text);

// The runs of one line joined. On a horizontal line two runs get a blank between them when
// neither side brings one (and neither is East-Asian or Thai text) and they are a word space
// apart: more than a fifth of the font size from the end of one glyph's advance to the next
// glyph's origin, or, without advances, more than a quarter of it between the glyph boxes of two
// letters or digits; or when a raised script ends where the line comes back down (an exponent
// before the next factor). A superscript stacked over a subscript is read first.
std::string line_text(const olvan::common::TextLine& line);

// True when joining `before` and `after` at a former line end needs a blank between them.
bool needs_blank_at_line_join(std::string_view before, std::string_view after);

}  // namespace quarnel::conversion::text
