/*
 * Computes one run's Word scale as the quotient of two sums over the same distinct code points:
 * nominal source advances against predicted Word widths. Each early exit hands back the source
 * scale already serialized, so the caller gets a percent in Word's form whatever the run holds.
 */
#include "formats/word/fitting/docx_run_pair_scale.h"
#include "formats/word/fitting/word_run_metrics.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "utils/string_utils.h"

namespace font {

using olvan::common::FontInfo;
using olvan::common::TextSpan;

int32_t resolve_docx_single_run_pair_scale(const TextSpan& span, const FontInfo& source, const FontInfo& target,
                                           utils::Script script, int32_t source_scale, FontRendererProfile profile) {
    const float factor = static_cast<float>(source_scale) / 100.0f;
    const int32_t unchanged = serialize_docx_horizontal_scale(span, factor, source_scale);
    // The size the source set the run at; a run without a size has no source width.
    float size = 0.0f;
    // A run whose style has no size keeps 0 here even when source_font_size is set, and leaves at
    // the next check.
    if (span.style.font_size > 0.0f) {
        size = std::isfinite(span.source_font_size) && span.source_font_size > 0.0f ? span.source_font_size
                                                                                    : span.style.font_size;
    }
    if (span.chars.empty() || !(size > 0.0f)) return unchanged;

    std::unordered_set<int32_t> seen;
    std::vector<int32_t> code_points;
    double source_width = 0.0;
    for (const auto& ch : span.chars) {
        const int32_t cp = ch.unicode;
        // Each code point is admitted once, so in "aab" the letters a and b weigh the same and a
        // frequent letter does not pull the ratio.
        if (cp < 0 || !seen.insert(cp).second) continue;
        const auto u = static_cast<uint32_t>(cp);
        if (utils::is_east_asia_ambiguous_width_codepoint(u) || !utils::matches_metric_sample_script(u, script) ||
            quarnel::utils::is_blank_code_point(cp)) {
            continue;
        }
        const float w = predict_pdf_source_nominal_glyph_advance(u, size, source) * factor;
        if (!(std::isfinite(w) && w > 0.0f)) continue;
        // Listed only once its source advance is known, so the Word width below covers exactly the
        // glyphs summed in source_width.
        code_points.push_back(cp);
        source_width += w;
    }
    if (code_points.empty()) return unchanged;

    // One glyph per code point, each taking the other fields of the run's first char.
    TextSpan sample = span;
    sample.chars.clear();
    std::string text;
    for (const int32_t cp : code_points) {
        auto ch = span.chars.front();
        ch.unicode = cp;
        ch.keep = true;
        sample.chars.push_back(ch);
        quarnel::utils::StringUtils::append_utf8(text, static_cast<char32_t>(cp));
    }
    sample.text = text;
    const float word = predict_docx_target_run_widths(sample, target, all_glyphs, profile).word_width;
    if (!(std::isfinite(word) && word > 0.0f) || !(std::isfinite(source_width) && source_width > 0.0)) {
        return unchanged;
    }
    // Source widths of 5 and 4 against a Word width of 10 give the ratio 0.9 to serialize.
    return serialize_docx_horizontal_scale(sample, static_cast<float>(source_width / word), source_scale);
}

}  // namespace font
