/*
 * Cuts, copies and measures the runs of a line for the width fitting. The slicing and copying
 * functions take a run by const reference and return a changed copy, so the caller's run stays as
 * it was; reset_docx_line_boundary_break_metrics is the one function here that writes to the runs
 * it is given. The eligibility test, that reset and the line width share is_docx_seam_space, so a
 * change to its definition shifts what is measured and what is reset together.
 */
#include "formats/word/fitting/word_flow_run_spans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace font {

// The width test is negated on purpose: a box of zero width, a reversed one and one with a NaN
// edge count alike as no box of its own.
bool is_docx_seam_space(const olvan::common::TextSpan& span) {
    if (span.chars.size() != 1) return false;
    const olvan::common::Char& c = span.chars.front();
    return quarnel::utils::is_text_blank_code_point(c.unicode) && c.keep && !(c.box.right - c.box.left > 0.0f);
}

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

bool is_control(int32_t cp) { return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D; }
bool is_blank(int32_t cp) { return quarnel::utils::is_text_blank_code_point(cp); }
bool rotated(const TextSpan& span) { return std::fabs(span.angle) > olvan::common::kAngleTolerance; }
bool finite_box(const Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) && std::isfinite(r.bottom);
}

}  // namespace

TextSpan make_span_slice(const TextSpan& span, int a, int b) {
    const int n = static_cast<int>(span.chars.size());
    a = std::clamp(a, 0, n);
    // b is held at a or more, so a reversed range gives an empty slice instead of an invalid
    // iterator pair: with 5 chars, (3, 1) becomes (3, 3).
    b = std::clamp(b, a, n);
    TextSpan slice = span;
    // When a run is cut in two, the tab goes with the piece holding its start; kept on both pieces
    // it would be counted twice.
    if (a > 0) {
        slice.is_tab = false;
        slice.tab_count = 0;
    }
    slice.chars.assign(span.chars.begin() + a, span.chars.begin() + b);
    slice.overlays.clear();
    for (const auto& overlay : span.overlays) {
        const Rect& r = overlay.overlay_rect;
        if (!r.is_valid() || !finite_box(r)) {
            if (a == 0) slice.overlays.push_back(overlay);
            continue;
        }
        // The char the overlay covers most; ties go to the char nearest its centre.
        int best = -1;
        float best_overlap = 0.0f;
        float best_distance = 0.0f;
        const float centre = (r.left + r.right) * 0.5f;
        // The search covers the chars of the whole run, not just [a, b), so adjoining slices agree
        // on the winner and one of them gets the overlay. An overlay from 10 to 20 over chars at
        // 4-12, 12-18 and 18-24 overlaps them by 2, 6 and 2: char 1 wins, slice (0, 1) goes
        // without it and slice (1, 3) takes it.
        for (int k = 0; k < n; ++k) {
            const Rect& c = span.chars[static_cast<std::size_t>(k)].box;
            if (!c.is_valid() || !finite_box(c)) continue;
            const float overlap = std::min(r.right, c.right) - std::max(r.left, c.left);
            if (!(overlap > 0.0f)) continue;
            const float distance = std::fabs((c.left + c.right) * 0.5f - centre);
            if (best < 0 || overlap > best_overlap || (overlap == best_overlap && distance < best_distance)) {
                best = k;
                best_overlap = overlap;
                best_distance = distance;
            }
        }
        if (best >= a && best < b) slice.overlays.push_back(overlay);
    }
    // The copied box spans the whole run, so it is cleared first; a slice without a valid char box
    // ends with the default rectangle.
    slice.bbox = Rect{};
    bool any = false;
    for (const Char& c : slice.chars) {
        if (!c.box.is_valid() || !finite_box(c.box)) continue;
        slice.bbox = any ? Rect{std::min(slice.bbox.left, c.box.left), std::min(slice.bbox.top, c.box.top),
                                std::max(slice.bbox.right, c.box.right), std::max(slice.bbox.bottom, c.box.bottom)}
                         : c.box;
        any = true;
    }
    slice.char_count = static_cast<int32_t>(slice.chars.size());
    slice.rebuild_text();
    return slice;
}

bool is_docx_flow_metric_eligible_span(const TextSpan& span) {
    if (span.chars.empty() || span.is_recognised_text() || rotated(span)) return false;
    if (span.style.font_name == "Wingdings" || is_docx_seam_space(span)) return false;
    for (const olvan::common::TextInlineOverlay& o : span.overlays) {
        if (o.overlay_kind == 2) return false;
    }
    return std::none_of(span.chars.begin(), span.chars.end(), [](const Char& c) { return is_control(c.unicode); });
}

TextSpan make_docx_flow_metric_measure_span_from_text(const TextSpan& span) {
    TextSpan copy = span;
    if (span.text.empty()) return copy;
    const std::wstring text = quarnel::utils::StringUtils::utf8_to_wide(span.text);
    if (text.empty()) return copy;
    // Copied by value before the chars are cleared, since a reference to the first char would
    // dangle. A run that has text but no chars starts from a default Char.
    const Char pattern = span.chars.empty() ? Char{} : span.chars.front();
    copy.chars.clear();
    copy.chars.reserve(text.size());
    int32_t tabs = 0;
    for (const wchar_t ch : text) {
        Char c = pattern;
        c.char_code = static_cast<int32_t>(ch);
        c.unicode = static_cast<int32_t>(ch);
        c.aux_code = static_cast<int32_t>(ch);
        c.keep = true;
        c.origin = {};
        c.box = Rect{};
        c.source_index = -1;
        if (ch == L'\t') ++tabs;
        copy.chars.push_back(c);
    }
    copy.tab_count = tabs;
    copy.char_count = static_cast<int32_t>(copy.chars.size());
    return copy;
}

// Chars with a code of 0 or less stay in. The result can be empty when each char is of ambiguous
// width, and the box is not recomputed here, so it must not be read as the box of the remaining
// chars.
TextSpan make_docx_design_scale_span(const TextSpan& span) {
    TextSpan copy = span;
    copy.chars.clear();
    int32_t tabs = 0;
    for (const Char& c : span.chars) {
        if (c.unicode > 0 && utils::is_east_asia_ambiguous_width_codepoint(static_cast<uint32_t>(c.unicode))) continue;
        if (c.unicode == 0x09) ++tabs;
        copy.chars.push_back(c);
    }
    copy.tab_count = tabs;
    copy.char_count = static_cast<int32_t>(copy.chars.size());
    copy.rebuild_text();
    return copy;
}

bool is_single_glyph_metric_span(const TextSpan& span) {
    int glyphs = 0;
    for (const Char& c : span.chars) {
        const int32_t cp = c.unicode;
        if (cp <= 0 || !utils::requires_independent_font_glyph(static_cast<uint32_t>(cp))) continue;
        // These blanks are passed over rather than failing the test, so one glyph with spaces
        // around it still counts as single.
        if (cp == 0x20 || cp == 0xA0 || cp == 0x200B || cp == 0x3000) continue;
        ++glyphs;
    }
    return glyphs == 1;
}

bool span_has_non_boundary_visible_text(const TextSpan& span) {
    return std::any_of(span.chars.begin(), span.chars.end(),
                       [](const Char& c) { return !is_control(c.unicode) && !is_blank(c.unicode); });
}

void reset_docx_line_boundary_break_metrics(std::vector<TextSpan>& spans, std::size_t index) {
    if (index >= spans.size() || !is_docx_seam_space(spans[index])) return;
    auto usable = [](const TextSpan& s) {
        return span_has_non_boundary_visible_text(s) && s.style.horizontal_scale >= 1;
    };
    int32_t scale = 100;
    bool found = false;
    // k is tested before it is decremented, so the walk starts at index - 1, ends after 0 and does
    // not run at all for index 0. Blanks are not usable: in runs scaled 90, blank, seam space, 110
    // the seam space takes 90.
    for (std::size_t k = index; k-- > 0 && !found;) {
        if (usable(spans[k])) {
            scale = spans[k].style.horizontal_scale;
            found = true;
        }
    }
    for (std::size_t k = index + 1; k < spans.size() && !found; ++k) {
        if (usable(spans[k])) {
            scale = spans[k].style.horizontal_scale;
            found = true;
        }
    }
    apply_docx_horizontal_metrics(spans[index], scale, 0.0f, false);
    spans[index].style.baseline_shift = 0.0f;
}

float docx_source_line_layout_width(const TextLine& line) {
    // The limits start reversed, so a line without a usable box gives an infinite negative width
    // and returns 0. Gaps between runs count: boxes from 72 to 110 and from 130 to 200 give 128.
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    for (const TextSpan& span : line.spans) {
        if (is_docx_seam_space(span)) continue;
        for (const Char& c : span.chars) {
            if (c.unicode == 0 || c.unicode == 0x09 || c.unicode == 0x0A || c.unicode == 0x0D) continue;
            if (!c.box.is_valid() || !finite_rect(c.box)) continue;
            left = std::min(left, c.box.left);
            right = std::max(right, c.box.right);
        }
    }
    const float w = right - left;
    return std::isfinite(w) && w > 0.0f ? w : 0.0f;
}

}  // namespace font
