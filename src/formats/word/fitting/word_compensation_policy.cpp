/*
 * Turns measured widths into Word scales and character spacings, mostly by sharing the difference
 * between a source width and Word's natural width among the glyphs that carry spacing. The
 * flow-line functions answer in points, while the OCR, serialization and distribution functions
 * answer in twips, 20 to the point. OCR widths pass through one flooring quotient that first
 * proposes a spacing and then caps it by ink and cell width. Unusable widths are answered with
 * neutral or fallback values, so callers get a result without an error path. No function depends
 * on an earlier call to another.
 */
#include "formats/word/fitting/word_compensation_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "fonts/fitting/font_compensation_policy.h"

namespace font {
namespace {

bool positive_finite(float v) { return v > 0.0f && std::isfinite(v); }
bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63, exactly representable

// floor((a - b) * 20 / n), defined only for positive finite widths and at least one slot.
std::optional<double> per_slot_quotient(double a, double b, int32_t n) {
    if (!positive_finite(a) || !positive_finite(b) || n < 1) return std::nullopt;
    // Flooring rounds towards the tighter side for both signs, so n slots together do not take
    // more than the difference. Widths 100 and 103 over 7 slots give -8.57, hence -9 twips.
    return std::floor((a - b) * 20.0 / static_cast<double>(n));
}

// An empty answer means the inputs were unusable, while 0 can also stand for a quotient that
// overflowed; callers that use value_or(0) treat the two alike.
std::optional<int64_t> per_slot(double a, double b, int32_t n) {
    const auto q = per_slot_quotient(a, b, n);
    if (!q) return std::nullopt;
    return std::isfinite(*q) ? FontCompensationPolicy::saturate_twips(*q) : 0;
}

// Caps `c` by the per-slot twips of (a, b, n): an undefined or overflowing quotient caps
// nothing, a non-finite one caps at 0.
int64_t cap_by_per_slot(int64_t c, double a, double b, int32_t n) {
    const auto q = per_slot_quotient(a, b, n);
    if (!q) return c;
    if (!std::isfinite(*q)) return std::min<int64_t>(c, 0);
    // Tested before the conversion because a limit this large cannot be held as an int64_t, and as
    // an upper bound it would leave c unchanged anyway.
    if (*q >= kInt64Limit) return c;
    return std::min(c, FontCompensationPolicy::saturate_twips(*q));
}

// Calls `step(previous, value)` for every rising step of the finite values.
template <typename Step>
int rising_steps(const std::vector<float>& values, Step step) {
    // A step that answers false ends the scan with -1, which fails the callers' "at least 2" test
    // however many rises came before. Falls and equal values are not counted but still become the
    // new previous value, so 10, 5, 7 holds one rise, from 5 to 7.
    int count = 0;
    std::optional<float> previous;
    for (const float v : values) {
        if (!std::isfinite(v)) continue;
        if (previous && v > *previous) {
            ++count;
            if (!step(*previous, v)) return -1;
        }
        previous = v;
    }
    return count;
}

int32_t clamp_to_int32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

DocxFlowLineMetricResult resolve_docx_flow_line_metrics(const DocxFlowLineMetricEvidence& e) {
    const DocxFlowLineMetricResult unchanged{e.source_scale, 0.0f};
    // A NaN width passes these comparisons. A NaN natural width is stopped by the positive_finite
    // test below, and a NaN target ends as spacing 0 at the return.
    if (e.target_width <= 0.0f || e.natural_width <= 0.0f || e.glyph_count <= 0) return unchanged;
    int32_t scale = std::clamp(e.source_scale, 1, 600);
    if (e.design_source_width > 0.0f && !std::isinf(e.design_source_width) && positive_finite(e.design_natural_width)) {
        const float ratio = e.design_source_width / e.design_natural_width * 100.0f;
        if (std::isfinite(ratio)) scale = FontCompensationPolicy::project_serialized_scale(ratio);
    }
    // Spacing is solved after the scale and makes up what the scale leaves over. With target 95,
    // natural 100, 10 glyphs and no spaces, scale 100 gives -0.5 points per glyph and scale 90
    // gives +0.5.
    const float f = static_cast<float>(scale) / 100.0f;
    if (!positive_finite(e.natural_width * f)) return unchanged;
    if (e.single_glyph) return {scale, 0.0f};
    float spacing = 0.0f;
    if (e.space_count >= 1) {
        // With spaces in the run, both the widths and the divisor cover the non-space glyphs only,
        // so a wide or narrow blank in the source does not distort the letter spacing. A run of
        // nothing but spaces keeps the scale and gets no spacing.
        const int32_t n = e.glyph_count - e.space_count;
        if (n <= 0) return {scale, 0.0f};
        spacing = (e.non_space_target_width - f * e.non_space_natural_width) / static_cast<float>(n);
    } else {
        spacing = (e.target_width - f * e.natural_width) / static_cast<float>(e.glyph_count);
    }
    return {scale, std::isfinite(spacing) ? spacing : 0.0f};
}

DocxFlowLineSpacingResult resolve_docx_flow_line_spacing(const DocxFlowLineSpacingEvidence& e) {
    if (!positive_finite(e.target_width) || !positive_finite(e.natural_width) || e.glyph_count < 1) {
        return {false, e.fallback_spacing, 1.0f};
    }
    const float spacing = (e.target_width - e.natural_width) / static_cast<float>(e.glyph_count);
    if (!std::isfinite(spacing)) return {false, e.fallback_spacing, 1.0f};
    const float ratio = e.target_width / e.natural_width;
    return {true, spacing, positive_finite(ratio) ? ratio : 1.0f};
}

DocxWordGapSpacingResult resolve_docx_word_gap_spacing(const DocxWordGapSpacingEvidence& e) {
    if (!positive_finite(e.target_gap_width) || !positive_finite(e.natural_gap_width)) return {false, 0.0f, 1.0f};
    float target = e.target_gap_width;
    // Slack is taken off only while some gap remains. Target 6, slack 2 and natural 3 give 4 - 3 =
    // 1 point; slack 6 would leave nothing, so the full target is used and the spacing is 3. NaN
    // slack also keeps the full target.
    if (std::isfinite(e.gap_slack) && positive_finite(e.target_gap_width - e.gap_slack)) {
        target = e.target_gap_width - e.gap_slack;
    }
    const float spacing = target - e.natural_gap_width;
    return {true, std::isfinite(spacing) ? spacing : 0.0f, 1.0f};
}

SourceCursorExtentResult resolve_source_cursor_extent(const SourceCursorExtentEvidence& e) {
    if (!std::isfinite(e.start)) return {};
    // The next origin counts only when it lies right of both the run's start and its last glyph's
    // origin, if that is known. Otherwise the extent would end before the run's own last glyph, so
    // the weaker evidence below is tried instead.
    if (std::isfinite(e.next_origin) && (!std::isfinite(e.last_origin) || e.last_origin < e.next_origin) &&
        e.start < e.next_origin) {
        return {1, true, e.next_origin, e.next_origin - e.start};
    }
    if (std::isfinite(e.last_origin) && positive_finite(e.last_advance)) {
        const float end = e.last_origin + e.last_advance;
        if (std::isfinite(end) && e.start < end) return {2, true, end, end - e.start};
    }
    if (std::isfinite(e.ink_right) && e.start < e.ink_right) return {3, true, e.ink_right, e.ink_right - e.start};
    return {};
}

DocxTrackingSerializationResult resolve_docx_tracking_serialization(const DocxTrackingSerializationEvidence& e) {
    const DocxTrackingSerializationResult unchanged{e.horizontal_scale, e.spacing_twips};
    if (e.spacing_twips >= 0 || !positive_finite(e.font_size) || !positive_finite(e.glyph_advance)) return unchanged;
    const double g = static_cast<double>(e.spacing_twips) / 20.0;
    // Condensing by less than 2.5% of the font size stays as plain spacing; for a 10-point font
    // that is anything under 0.25 points.
    if (static_cast<double>(e.font_size) * 0.025 > -g) return unchanged;
    // Rounded up so that the narrower scale removes at least the requested width and the remainder
    // is not negative. Font size 10, advance 6 and -10 twips give g = -0.5 and h = ceil(8.33) = 9,
    // so scale 100 becomes 91. The scale then removes 0.54 points, and the extra 0.04 points come
    // back as 1 twip.
    const double h = std::ceil(-100.0 * g / static_cast<double>(e.glyph_advance));
    if (!std::isfinite(h)) return unchanged;
    const double s = static_cast<double>(e.horizontal_scale) - h;
    if (s <= 32.0) return unchanged;
    double rest = std::round((g + static_cast<double>(e.glyph_advance) * h / 100.0) * 20.0);
    if (!(rest > 0.0)) rest = 0.0;
    return {static_cast<int32_t>(s), static_cast<int32_t>(std::min(rest, 2147483647.0))};
}

int64_t resolve_ocr_source_line_spacing_twips(double source_width, double natural_width, int32_t slots) {
    return per_slot(source_width, natural_width, slots).value_or(0);
}

bool has_stable_ocr_inline_advance_series(const std::vector<float>& values) {
    return rising_steps(values, [](float, float) { return true; }) >= 2;
}

bool source_advances_prove_expanded_tracking(const std::vector<float>& positions, double natural_width, int32_t slots) {
    if (positions.empty() || !positive_finite(natural_width) || slots <= 0) return false;
    // Each rise between neighbouring positions must exceed this average natural advance. With
    // natural width 50 and 10 slots the pitch is 5: positions 0, 6, 12 prove expansion, while 0,
    // 6, 10 do not, because the last rise is only 4.
    const double pitch = natural_width / static_cast<double>(slots);
    const int steps = rising_steps(
        positions, [&](float previous, float value) { return pitch < static_cast<double>(value - previous); });
    return steps >= 2;
}

DocxOcrSegmentMetricResult resolve_docx_ocr_segment_metrics(const DocxOcrSegmentMetricEvidence& e) {
    const double f = e.flow_width, k = e.ink_width, nat = e.natural_width;
    const int32_t n = e.slot_count;
    // The plain width difference per slot is the first candidate. A positive one is used as it
    // stands only when the source positions prove it; otherwise the ink gaps computed below limit
    // it.
    const int64_t h = per_slot(f, nat, n).value_or(0);
    const bool proven = h >= 1 && source_advances_prove_expanded_tracking(e.source_advances, nat, n);

    // Expansion the gaps between the source inks allow.
    int64_t o = 0;
    if (n >= 1 && f > 0.0 && nat < f && (f - nat) / n > 0.0) {
        std::vector<DocxOcrSourceInkExtent> inks = e.ink_extents;
        // Gaps are taken between neighbours, so the inks must run left to right. The sort works on
        // a copy, which leaves the evidence untouched.
        std::stable_sort(
            inks.begin(), inks.end(),
            [](const DocxOcrSourceInkExtent& a, const DocxOcrSourceInkExtent& b) { return a.left < b.left; });
        double median_gap = 0.0;
        if (inks.size() >= 2) {
            const double pitch = nat / static_cast<double>(inks.size());
            std::vector<double> gaps;
            gaps.reserve(inks.size() - 1);
            for (size_t i = 1; i < inks.size(); ++i) {
                const double beyond_pitch = std::max(double(inks[i].left) - double(inks[i - 1].left) - pitch, 0.0);
                const double blank = std::max(double(inks[i].left) - double(inks[i - 1].right), 0.0);
                gaps.push_back(std::max(beyond_pitch, blank));
            }
            // The lower median keeps an even count from picking the wider gap. For natural width
            // 30 and inks 0-11, 12-21.5 and 23-31 the pitch is 10 and the gaps are 2 and 1.5, so
            // 1.5 is chosen. With flow width 36 and 3 slots the even share is 2 points, and the
            // result is 30 twips instead of 40. Fewer than two inks give a median of 0 and so no
            // expansion.
            const size_t middle = (gaps.size() - 1) / 2;
            std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(middle), gaps.end());
            median_gap = gaps[middle];
        }
        const double twips = std::floor(std::min(median_gap, (f - nat) / n) * 20.0);
        o = std::isfinite(twips) ? std::max<int64_t>(FontCompensationPolicy::saturate_twips(twips), 0) : 0;
    }

    int64_t c = (proven || h < 1) ? h : o;
    if (std::isfinite(e.natural_trailing_advance) && e.natural_trailing_advance >= 0.0) {
        // The natural width includes the blank part of the last advance, which the ink width
        // lacks. Adding it to the ink makes the two comparable; without it the cap would condense
        // the segment too much.
        c = cap_by_per_slot(c, k + e.natural_trailing_advance, nat, n);
    } else {
        c = cap_by_per_slot(c, k, nat, n);
        // With the trailing advance unknown, a segment ending in punctuation or a space is not
        // condensed on the strength of its ink, and a negative width difference is lifted to 0 as
        // well. Only the cell cap below can still make it negative.
        if (e.boundary_punctuation) c = std::max<int64_t>(c, 0);
    }
    // Applied after the lift to 0 so that the cell width has the last word on condensing: 95
    // points available for a natural 100 over 10 slots caps the spacing at -10 twips.
    if (positive_finite(e.available_width)) c = cap_by_per_slot(c, e.available_width, nat, n);
    if (e.expansion_needs_proof && !proven) c = std::min<int64_t>(c, 0);
    return {100, c};
}

int64_t resolve_docx_ocr_nonoverlap_spacing_floor_twips(const std::vector<DocxOcrGlyphGeometry>& glyphs) {
    double x = 0.0;
    bool have_previous = false, have_floor = false;
    size_t previous_index = 0;
    double previous_right = 0.0;
    int64_t floor_twips = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const DocxOcrGlyphGeometry& g = glyphs[i];
        if (!std::isfinite(g.advance) || g.advance < 0.0) return 0;
        if (g.visible) {
            if (!g.ink_known || !std::isfinite(g.ink_left) || !std::isfinite(g.ink_right) ||
                !(g.ink_left < g.ink_right)) {
                return 0;
            }
            if (have_previous) {
                const double gap = x + g.ink_left - previous_right;
                if (gap < 0.0) return 0;
                // The gap is shared by every advance from the previous visible glyph up to this
                // one, blanks included, since each of them carries spacing. A gap of 3 points
                // between direct neighbours allows -60 twips, and one of 13 points across a blank
                // allows -130. Rounding up, towards zero, keeps the inks apart.
                const double candidate = std::ceil(-gap * 20.0 / static_cast<double>(i - previous_index));
                if (candidate <= -kInt64Limit) return std::numeric_limits<int64_t>::min();
                const int64_t twips = FontCompensationPolicy::saturate_twips(candidate);
                // The largest value wins because the tightest pair decides how far the whole run
                // may be condensed.
                floor_twips = have_floor ? std::max(floor_twips, twips) : twips;
                have_floor = true;
            }
            have_previous = true;
            previous_index = i;
            previous_right = x + g.ink_right;
        }
        x += g.advance;
    }
    return have_floor ? std::min<int64_t>(floor_twips, 0) : 0;
}

DocxTrackingDistributionResult resolve_docx_tracking_distribution(const DocxTrackingDistributionEvidence& e) {
    DocxTrackingDistributionResult r;
    r.twips.reserve(e.characters.size());
    for (const auto& c : e.characters) r.twips.push_back(c.twips);
    r.received.assign(e.characters.size(), false);
    // No spacing after the line's last glyph.
    size_t excluded = e.characters.size();
    // The search is for the last trackable character, which may be a space. In that case the last
    // letter still receives its share, and the space keeps the twips it had.
    for (size_t i = e.characters.size(); i-- > 0;) {
        if (e.characters[i].trackable) {
            excluded = i;
            break;
        }
    }
    int64_t takers = 0;
    for (size_t i = 0; i < e.characters.size(); ++i) takers += (i != excluded && e.characters[i].takes_share) ? 1 : 0;
    if (takers == 0) return r;
    const int64_t total = e.total_twips;
    const auto base = static_cast<int64_t>(std::floor(static_cast<double>(total) / static_cast<double>(takers)));
    // The floor leaves a remainder from 0 to takers - 1 for negative totals too, so handing out
    // single twips restores the exact total. Over three takers, 10 becomes 4, 3, 3 and -10 becomes
    // -3, -3, -4.
    int64_t rest = total - takers * base;
    for (size_t i = 0; i < e.characters.size(); ++i) {
        if (i == excluded || !e.characters[i].takes_share) continue;
        r.received[i] = true;
        int64_t share = base;
        if (rest > 0) {
            ++share;
            --rest;
        }
        // The share is added to the spacing the character already has and does not replace it.
        r.twips[i] = clamp_to_int32(static_cast<int64_t>(r.twips[i]) + share);
    }
    r.distributed = true;
    return r;
}

DocxWordGapTrackingResult resolve_docx_word_gap_tracking(const DocxWordGapTrackingEvidence& e) {
    DocxWordGapTrackingResult r;
    const int32_t base = clamp_to_int32(FontCompensationPolicy::quantize_spacing_twips(e.base_spacing));
    bool any_gap = false;
    for (const auto& c : e.characters) {
        any_gap = any_gap || c.is_gap;
        r.twips.push_back(c.is_gap && c.has_value
                              ? clamp_to_int32(FontCompensationPolicy::quantize_spacing_twips(c.gap_spacing))
                              : base);
    }
    if (e.has_gap_values) {
        r.split = true;
        return r;
    }
    // Without gap values for the span, a split happens only if a gap exists to carry the spacing.
    // The other characters then drop to 0 and the gaps keep theirs.
    r.split = e.word_gaps_only && any_gap;
    if (r.split) {
        for (size_t i = 0; i < e.characters.size(); ++i) {
            if (!e.characters[i].is_gap) r.twips[i] = 0;
        }
    }
    return r;
}

namespace {
// How far below a whole twip a spacing may read and still count as that twip.

constexpr double kTwipTolerance = 1e-4;
}  // namespace

DocxUniformLineTrackingResult resolve_docx_uniform_line_tracking(const DocxUniformLineTrackingEvidence& e) {
    // Only a line that fills its width to within 40 twips (2 points) is evened out. The widening
    // to 64 bits keeps the subtraction from overflowing.
    if (static_cast<int64_t>(e.line_width_twips) < static_cast<int64_t>(e.available_width_twips) - 40) return {};
    int spans = 0;
    int64_t glyphs = 0, smallest = 0, largest = 0;
    double sum = 0.0;
    for (const auto& s : e.spans) {
        if (s.glyph_count < 1) continue;
        // A spacing stored from whole twips (26 twips read back as 1.3f) floors to those twips,
        // not to one less.
        const double twips = std::floor(static_cast<double>(s.spacing) * 20.0 + kTwipTolerance);
        const int64_t t = std::isfinite(twips) ? FontCompensationPolicy::saturate_twips(twips) : 0;
        smallest = spans == 0 ? t : std::min(smallest, t);
        largest = spans == 0 ? t : std::max(largest, t);
        ++spans;
        glyphs += s.glyph_count;
        sum += static_cast<double>(s.spacing) * 20.0 * static_cast<double>(s.glyph_count);
    }
    // One span has nothing to be matched with, and a single span below one whole twip shows that
    // the line is not expanded throughout.
    if (spans < 2 || glyphs < 1 || smallest < 1) return {};
    if (largest - smallest >= 4) {
        // Differing spacings are made one only when the source shows an even pitch.
        if (!(e.font_size > 0.0f)) return {};
        std::optional<float> low, high;
        for (const float a : e.source_advances) {
            if (!positive_finite(a)) continue;
            low = low ? std::min(*low, a) : a;
            high = high ? std::max(*high, a) : a;
        }
        if (!low || !(*high > *low) || *high - *low > 0.1f * e.font_size) return {};
    }
    // The mean is weighted by glyph count and uses the unfloored spacings, which keeps the line's
    // total width close. Spacings of 1.3 points on 4 glyphs and 1.4 on 6 average 27.2 twips,
    // written as 27 twips or 1.35 points.
    const double mean = sum / static_cast<double>(glyphs);
    if (!std::isfinite(mean)) return {0.0f, true};
    return {static_cast<float>(std::floor(mean + kTwipTolerance) / 20.0), true};
}

}  // namespace font
