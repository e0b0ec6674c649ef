// Word's frame widths once the fonts are fitted: the width a frame's text needs as Word sets its
// lines, and a single-column frame widened to it.

#include "formats/word/flow/word_frame_widths.h"

#include <algorithm>
#include <cmath>

#include "fonts/fitting/fit_boxes.h"

namespace quarnel::core {

using font::usable_box;
using olvan::common::FatObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

float text_frame_required_width(const TextObject& text, const std::function<float(const TextSpan&)>& measure) {
    if (!measure || !text.rect.is_valid()) return 0.0f;
    // A run Word cannot measure keeps its source box width.
    auto measured = [&measure](const TextSpan& span) {
        const float w = measure(span);
        if (w == 0.0f || positive_finite(w)) return w;
        return usable_box(span.bbox) ? span.bbox.right - span.bbox.left : 0.0f;
    };
    // A tab-led run starts at the tab stop it stands on (within half a point), with a twentieth
    // of a point to spare.
    auto tab_start = [&text](float e) {
        const auto next = text.tab_stops.lower_bound(e);
        float stop = 0.0f;
        bool found = false;
        if (next != text.tab_stops.end()) {
            stop = *next;
            found = true;
        }
        if (next != text.tab_stops.begin()) {
            const float before = *std::prev(next);
            if (!found || e - before < stop - e) stop = before;
            found = true;
        }
        return found && std::fabs(stop - e) <= 0.501f ? stop + 0.05f : e;
    };
    // Word sets a tab-led run at the first stop past the end of what stands before it, however
    // far the fitting left the run's own box from that stop; without a stop past it the run
    // keeps its own start.
    auto next_stop = [&text](float pen, float own_start) {
        const auto next = text.tab_stops.upper_bound(pen + 0.001f);
        return next != text.tab_stops.end() ? *next : std::max(pen, own_start);
    };
    float required = 0.0f;
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const TextLine& line = text.lines[i];
        const float indent = std::max(i == 0 ? text.first_line_indent : text.hanging_indent, 0.0f);
        float width = 0.0f;
        float right = 0.0f;
        float pen = 0.0f;
        bool pen_started = false;
        for (const TextSpan& span : line.spans) {
            const float w = measured(span);
            if (positive_finite(w)) width += w;
            if (!usable_box(span.bbox) || !positive_finite(w)) continue;
            const float own = std::max(0.0f, span.bbox.left - text.rect.left);
            float e = own;
            const bool tab_led = span.is_tab || span.tab_count > 0;
            if (tab_led && !text.tab_stops.empty()) e = tab_start(e);
            right = std::max(right, e + w);
            if (!pen_started) {
                pen = tab_led ? indent : own;
                pen_started = true;
            }
            if (tab_led && !text.tab_stops.empty()) {
                for (int32_t t = 0; t < std::max(span.tab_count, 1); ++t) pen = next_stop(pen, own);
            }
            pen += w;
            if (std::isfinite(pen)) right = std::max(right, pen);
        }
        float line_width = std::max(indent + width, right);
        if (usable_box(line.bbox)) line_width = std::max(line_width, line.bbox.right - text.rect.left);
        if (std::isfinite(line_width)) required = std::max(required, line_width);
    }
    return required;
}

void widen_single_column_text_frame(FatObject& frame, float width) {
    if (!frame.is_single_column || !positive_finite(width) || !frame.outer_rect.is_valid()) return;
    // The writer sets the frame in its inner box when it has one.
    Rect& box = frame.inner_rect.is_valid() ? frame.inner_rect : frame.outer_rect;
    const float twips = std::ceil(width * 20.0f - 1e-3f);
    const float wanted = twips / 20.0f;
    if (!std::isfinite(wanted) || wanted <= box.right - box.left) return;
    box.right = box.left + wanted;
}

}  // namespace quarnel::core
