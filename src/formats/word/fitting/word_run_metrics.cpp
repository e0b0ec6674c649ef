#include "formats/word/fitting/word_run_metrics.h"

#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/resolved_font_plan.h"

namespace font {

using olvan::common::Style;
using olvan::common::TextSpan;

void apply_docx_horizontal_metrics(Style& style, int scale, float spacing, bool word_gap_tracking) {
    style.horizontal_scale = FontCompensationPolicy::project_serialized_scale(scale);
    style.char_spacing = FontCompensationPolicy::exact_spacing(spacing);
    style.spacing_fixed = word_gap_tracking;
}

void apply_docx_horizontal_metrics(TextSpan& span, int scale, float spacing, bool word_gap_tracking) {
    apply_docx_horizontal_metrics(span.style, scale, spacing, word_gap_tracking);
    invalidate_resolved_font_plan_metrics(span);
}

void apply_docx_character_spacing(TextSpan& span, float spacing, bool word_gap_tracking) {
    const int current = span.style.horizontal_scale > 0 ? span.style.horizontal_scale : 100;
    apply_docx_horizontal_metrics(span, current, spacing, word_gap_tracking);
}

void clear_docx_character_spacing(TextSpan& span, bool word_gap_tracking) {
    apply_docx_character_spacing(span, 0.0f, word_gap_tracking);
}

}  // namespace font
