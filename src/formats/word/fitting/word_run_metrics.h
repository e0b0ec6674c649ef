#pragma once
// A run's Word width controls (horizontal scale, character spacing, word-gap tracking): the
// setters, each keeping the values within what Word can store and dropping the measured part of
// the run's frozen font plan, which no longer describes the run; the scales Word stores; and the
// width Word renders a run at with them.

#include <cstdint>

#include "model/font_info.h"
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

// The scale Word stores for a fitted factor: the factor in percent within 1-600, else the given
// scale within 1-600. The factor form of a scale: clamp(scale, 1, 600) / 100.
int32_t serialize_docx_horizontal_scale(const olvan::common::TextSpan& span, float factor, int32_t scale);
float effective_docx_horizontal_scale(const olvan::common::TextSpan& span, int32_t scale);

// The width Word renders the run at, with its scale and spacing.
float predict_docx_rendered_width(const olvan::common::TextSpan& span, const olvan::common::FontInfo& face);

}  // namespace font
