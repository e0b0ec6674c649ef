/*
 * Writes width controls to runs and predicts the width that results. The spacing setters go
 * through the run overload, and that one through the style overload, so scale, spacing and gap
 * flag change together and the run's plan is invalidated each time. The prediction reads the same
 * three style fields back, so it reflects only what was set before it is called.
 */
#include "formats/word/fitting/word_run_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"

namespace font {

using olvan::common::FontInfo;
using olvan::common::Style;
using olvan::common::TextSpan;

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// The char repeats the source char before it (the letters of a ligature).
bool duplicate_of_previous(const TextSpan& span, std::size_t i) {
    // A negative source index never matches, so neighbouring chars that share one are still
    // counted separately.
    return i > 0 && span.chars[i].source_index >= 0 && span.chars[i].source_index == span.chars[i - 1].source_index;
}

}  // namespace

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

int32_t serialize_docx_horizontal_scale(const TextSpan& /*span*/, float factor, int32_t scale) {
    if (positive_finite(factor)) {
        // Rounding comes before the clamp: 0.956 gives 96, 7.5 gives 750 and then 600, and 0.004
        // rounds to 0 and is raised to 1.
        const double percent = std::lround(static_cast<double>(factor) * 100.0);
        return static_cast<int32_t>(std::clamp(percent, 1.0, 600.0));
    }
    return std::clamp(scale, 1, 600);
}

float effective_docx_horizontal_scale(const TextSpan& /*span*/, int32_t scale) {
    return static_cast<float>(std::clamp(scale, 1, 600)) / 100.0f;
}

float predict_docx_rendered_width(const TextSpan& span, const FontInfo& face) {
    // The negated test also catches a NaN font size; the run's box then stands in for the
    // prediction.
    if (span.chars.empty() || !(span.style.font_size > 0.0f)) return span.bbox.right - span.bbox.left;
    const FontRendererProfile profile = renderer_profile_for_docx_span(span, false);
    int counted = 0;
    int gaps = 0;
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        const int32_t cp = span.chars[i].unicode;
        // Tabs take no spacing slot, so a run of only tabs returns 0 below.
        if (cp == 0x09 || duplicate_of_previous(span, i)) continue;
        ++counted;
        if (cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x3000 || cp == 0x200B) ++gaps;
    }
    if (counted == 0) return 0.0f;
    const float natural = predict_docx_word_compatible_run_width(span, face, all_glyphs, profile);
    const int scale = span.style.horizontal_scale > 0 ? std::clamp(span.style.horizontal_scale, 1, 600) : 100;
    // Spacing is rounded to whole twips, and the scale stretches the glyphs only. With natural
    // width 50, scale 90, spacing 0.33 and 10 counted chars, the spacing becomes 7 twips and the
    // width 45 + 10 * 0.35 = 48.5; carried by 2 gaps it is 45.7.
    const float twips = std::isfinite(span.style.char_spacing) ? std::roundf(span.style.char_spacing * 20.0f) : 0.0f;
    const int slots = span.style.spacing_fixed ? gaps : counted;
    return natural * static_cast<float>(scale) / 100.0f + static_cast<float>(slots) * twips / 20.0f;
}

}  // namespace font
