#pragma once
// The tests the tab-stop rules of a paragraph share: which chars a tab gap looks through, and
// when the boundary between two spans of a line is a gap that a tab stands for.

#include <cstdint>

#include "model/page_model.h"

namespace quarnel::core::tab_gaps {

// Blanks that separate words, codes that carry no text at all, and the chars that draw.
inline bool is_tab_whitespace(int32_t u) { return u == 0x09 || u == 0x20 || u == 0xA0 || u == 0x3000; }
inline bool is_ignorable(int32_t u) { return u == 0x00 || u == 0x0A || u == 0x0D; }
inline bool is_tab_visible(int32_t u) { return !is_tab_whitespace(u) && !is_ignorable(u); }
// A char that stands for a tab: a TAB, or a char the recogniser marked as one.
inline bool is_tab_char(const olvan::common::Char& c) { return c.unicode == 0x09 || c.aux_tail_flag; }

// The first and the last char of a span that draws; null without one.
const olvan::common::Char* first_visible(const olvan::common::TextSpan& span);
const olvan::common::Char* last_visible(const olvan::common::TextSpan& span);

// A blank the page content draws (not one the text layer inferred) lies at the boundary.
bool span_boundary_has_authored_layout_space(const olvan::common::TextSpan& prev, const olvan::common::TextSpan& next);
// The em of a span boundary: the larger font size, else the larger glyph height; 0 without either.
float docx_tab_boundary_em(const olvan::common::TextSpan& prev, const olvan::common::TextSpan& next);
// The glyphs of `next` start more than 1.5 em after the last glyph of `prev` and their boxes lie
// more than 1.2 em apart, with no blank between them. With `inferred_blank_passed`, a blank the
// text layer inferred across the gap says nothing about it: the boundary is passed over it, as
// over the ignorable marks.
bool span_boundary_is_tab_gap(const olvan::common::TextSpan& prev, const olvan::common::TextSpan& next,
                              bool inferred_blank_passed = false);

}  // namespace quarnel::core::tab_gaps
