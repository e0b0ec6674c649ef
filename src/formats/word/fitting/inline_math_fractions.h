#pragma once
// Word's inline math fractions: a stacked fraction drawn in a line becomes a run of its own that
// Word writes as a fraction.

#include <vector>

#include "model/text_object.h"

namespace font {

// The inline math fractions of the lines built into runs of their own.
void materialize_inline_math_fractions(std::vector<olvan::common::TextLine>& lines);

// One stacked fraction of the line, if any, built into a run of its own. A fraction is read from
// a run of struck-out spans (the bar reads as a strike-out): the two baselines of its glyphs
// that stand one above the other and overlap most across are the numerator and the
// denominator, and a pair of brackets right around them becomes its delimiters. The glyphs
// taken become one run carrying an inline overlay of kind 2 (numerator, denominator, opening
// and closing delimiter) in the font of the nearest text outside the fraction, without
// decorations; the rest of the struck-out runs stay as runs without decorations, and a lone
// space on either side of the fraction takes the fraction's font. False when no run of the
// line holds a fraction.
bool materialize_one_inline_math_fraction(olvan::common::TextLine& line);

}  // namespace font
