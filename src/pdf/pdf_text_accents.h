#pragma once
// Accents drawn as glyphs of their own over a letter (a typesetter's accent primitive).

#include <vector>

#include "model/text_span.h"

namespace quarnel::base {

// The precomposed letter of `base` under the spacing accent `accent` (U+00A8 for a dieresis,
// U+00B4 acute, U+0060 grave, U+02C6 circumflex ...), the dotless i and j taken as i and j; 0
// when there is none.
char32_t compose_accent(char32_t accent, char32_t base);

// Folds each spacing accent whose box is centred over a letter into that letter ("u" and a
// dieresis over it read "\u00FC"): a neighbour in the accent's own run, or a letter of a run
// near it when the accent was drawn on its own (with, at most, blanks beside it: those over the
// letter go with the accent). The runs left empty are removed; the runs' texts are not rebuilt.
void compose_page_accents(std::vector<olvan::common::TextSpan>& spans);

}  // namespace quarnel::base
