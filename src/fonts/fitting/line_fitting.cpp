/*
 * Measures runs and lines from the boxes of their chars and fits each run of a block to its
 * measured width in the face it will be written in. `fit_block_lines` first fills in missing
 * source values, then hands each measurable run to the metric adjustment and, for Word, freezes
 * its font plan. For Word it afterwards lowers the paragraph's side spaces so that the ink keeps
 * its room plus a slack. The measuring functions share one convention: bad boxes are skipped and a
 * width that cannot be told is 0.
 */
#include "fonts/fitting/line_fitting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"

namespace font {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

bool finite_rect(const Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) && std::isfinite(r.bottom);
}

// Wider than the set that `span_fit_width` trims: line breaks and the zero-width space count here
// too.
bool is_blank(int32_t cp) {
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x200B || cp == 0x3000;
}

bool is_seam_space(const TextSpan& span) {
    if (span.chars.size() != 1) return false;
    const Char& c = span.chars.front();
    // Written as a negated comparison so that a NaN width also counts as no width.
    return is_blank(c.unicode) && c.keep && !(c.box.right - c.box.left > 0.0f);
}

bool has_glyph_metrics(const olvan::common::FontInfo& face) {
    // `char_metrics` is read under the scanner's mutex. The lock ends with this call, so it is not
    // held while the run is fitted.
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    return !face.char_metrics.empty();
}

// Room taken by the tabs inside a run: every gap of more than a point before a TAB (after it,
// for a TAB that opens the run).
float tab_gap_sum(const TextSpan& span) {
    const auto& chars = span.chars;
    if (chars.size() < 2) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].unicode != 0x09) continue;
        // A char ending at 100 followed by a tab starting at 136 adds 36. The size check above
        // guarantees that `chars[1]` exists when the tab opens the run.
        const float gap = i > 0 ? chars[i].box.left - chars[i - 1].box.right : chars[1].box.left - chars[0].box.right;
        if (std::isfinite(gap) && gap > 1.0f) sum += gap;
    }
    return sum;
}

}  // namespace

float span_fit_width(const TextSpan& span) {
    std::size_t end = span.chars.size();
    // Blanks at the end give no width to fit, while leading and inner ones stay in the measure.
    while (end > 0 && (span.chars[end - 1].unicode == 0x09 || span.chars[end - 1].unicode == 0x20 ||
                       span.chars[end - 1].unicode == 0xA0 || span.chars[end - 1].unicode == 0x3000)) {
        --end;
    }
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < end; ++i) {
        const Rect& b = span.chars[i].box;
        if (!b.is_valid() || !finite_rect(b)) continue;
        left = std::min(left, b.left);
        right = std::max(right, b.right);
    }
    const float w = right - left;
    // With no usable box the edges keep their infinite start values, the difference is not finite
    // and the width is 0, which makes `fit_block_lines` skip the run.
    return std::isfinite(w) && w > 0.0f ? w : 0.0f;
}

// Measures across all runs of the line. Unlike `span_fit_width`, it counts spaces that have a
// valid box even at the line's end; only control chars and seam spaces are left out.
float docx_source_line_layout_width(const TextLine& line) {
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    for (const TextSpan& span : line.spans) {
        if (is_seam_space(span)) continue;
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

float docx_line_slack(const std::vector<TextLine>& lines) {
    float size = 0.0f;
    for (const TextLine& line : lines) {
        for (const TextSpan& span : line.spans) {
            if (span.chars.empty() || !std::isfinite(span.style.font_size)) continue;
            size = std::max(size, span.style.font_size);
        }
    }
    if (!(size > 0.0f)) return 0.0f;
    const float slack = size * (lines.size() > 1 ? 0.3f : 0.6f);
    return std::min(slack, 6.0f);
}

void fit_block_lines(std::vector<TextLine>& lines, const Rect& box, const ParagraphContext& context,
                     const LineFittingOptions& options, const SpanFaceResolver& resolve_face, float* left_space,
                     float* right_space) {
    // Without a resolver nothing is touched, neither the source defaults nor the side spaces.
    if (!resolve_face) return;
    for (TextLine& line : lines) {
        for (TextSpan& span : line.spans) {
            // Source defaults: a run without a source scale or size takes its own.
            if (span.source_horizontal_scale < 1) {
                // Done for the whole line ahead of the fitting, and also for runs the next loop
                // skips. A value already set is kept.
                span.source_horizontal_scale = span.style.horizontal_scale >= 1 ? span.style.horizontal_scale : 100;
            }
            if (!(span.source_font_size > 0.0f)) span.source_font_size = span.style.font_size;
        }
        for (TextSpan& span : line.spans) {
            if (span.text.empty() || span.chars.empty()) continue;
            const olvan::common::FontInfo* face = resolve_face(span);
            if (face == nullptr || !has_glyph_metrics(*face)) continue;
            const float target = span_fit_width(span);
            if (!(target > 0.0f)) continue;
            const float reserved = tab_gap_sum(span);
            const FontRendererProfile profile =
                options.word ? renderer_profile_for_docx_span(span, false) : renderer_natural;
            adjust_span_metrics(span, *face, target, target, reserved, profile);
            if (options.word) {
                if (!finalize_resolved_font_plan(span, *face, profile)) {
                    // Taken when no plan could be finalized for the run in this face.
                    use_legacy_metric_fallback(span, face, "line_fitting_metric_fallback");
                }
            }
        }
    }
    if (!options.word || !box.is_valid()) return;
    // Each line needs room up to its source right edge (from its source left edge, for text
    // set against the right) plus the slack; an indent that leaves less is reduced. Right-aligned
    // text takes its room on the left, centred text on both sides.
    const float slack = docx_line_slack(lines);
    float ink_left = std::numeric_limits<float>::infinity();
    float ink_right = -std::numeric_limits<float>::infinity();
    for (const TextLine& line : lines) {
        for (const TextSpan& span : line.spans) {
            if (is_seam_space(span)) continue;
            for (const Char& c : span.chars) {
                // Blanks are left out so that a trailing space does not push the ink edge outwards
                // and cost the paragraph its indent.
                if (is_blank(c.unicode) || c.unicode == 0 || !c.box.is_valid() || !finite_rect(c.box)) continue;
                ink_left = std::min(ink_left, c.box.left);
                ink_right = std::max(ink_right, c.box.right);
            }
        }
    }
    if (!std::isfinite(ink_left) || !std::isfinite(ink_right)) return;
    auto limit = [](float* space, float most) {
        // Lowers a space and never raises it. The result can be negative when the ink comes nearer
        // to the box edge than the slack or passes it.
        if (space != nullptr && std::isfinite(*space) && std::isfinite(most) && *space > most) *space = most;
    };
    if (context.alignment == 2) {
        limit(left_space, ink_left - box.left - slack);
    } else if (context.alignment == 1) {
        limit(left_space, ink_left - box.left - slack * 0.5f);
        limit(right_space, box.right - ink_right - slack * 0.5f);
    } else {
        // With the box ending at 500, ink at 470 and a slack of 3.6, at most 26.4 remains, so a
        // right space of 30 becomes 26.4 and one of 20 stays.
        limit(right_space, box.right - ink_right - slack);
    }
}

}  // namespace font
