#pragma once
// The setters of a run's Word width controls (horizontal scale, character spacing, word-gap
// tracking): each keeps the values within what Word can store and drops the measured part of the
// run's frozen font plan, which no longer describes the run.

#include "model/text_span.h"

namespace font {

// Scale (projected into Word's 1-600 percent) and spacing (a finite value) on the style, and
// whether the spacing is carried by the word gaps only.
void apply_docx_horizontal_metrics(olvan::common::Style& style, int scale, float spacing, bool word_gap_tracking);
// The same on a run, whose plan loses its measures.
void apply_docx_horizontal_metrics(olvan::common::TextSpan& span, int scale, float spacing, bool word_gap_tracking);
// A new spacing at the run's own scale (100 when it has none).
void apply_docx_character_spacing(olvan::common::TextSpan& span, float spacing, bool word_gap_tracking);
// No spacing at the run's own scale.
void clear_docx_character_spacing(olvan::common::TextSpan& span, bool word_gap_tracking);

}  // namespace font
