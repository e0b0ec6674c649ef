#pragma once
// Small measurements of text blocks shared by the paragraph layout and the output passes.

#include <vector>

#include "model/page_model.h"

namespace quarnel::utils {

// True when the block has lines and every line is recognised text: it holds at least one OCR
// span, and none of its other spans has a char other than NUL, TAB, LF, CR, space, U+00A0,
// U+200B or U+3000.
bool is_ocr_source_block(const std::vector<olvan::common::TextLine>& lines);

// The dominant single-line height of a block's runs: every run with a positive finite style
// line height votes that height with its char count (its number of chars when the count is 0;
// 1 for a run with text but no chars); the heaviest height wins, ties to the larger. With no
// vote, the largest such height seen (0 when none).
float resolve_dominant_metric_single_line_height(const olvan::common::TextObject& text);

// True when the origins of the visible glyphs of an upright horizontal line (at least seven)
// step by one pitch, or by a whole number of pitches across blanks: a typewriter face, as code
// listings and program output are set in. Proportional faces fail on their spaces and
// punctuation even where their figures share one width.
bool is_fixed_pitch_line(const olvan::common::TextLine& line);

}  // namespace quarnel::utils
