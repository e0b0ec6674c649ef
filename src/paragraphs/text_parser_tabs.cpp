// Tab gaps, tab counts and tab stops of a paragraph.

#include <algorithm>
#include <cmath>
#include <functional>

#include "layout/algorithm.h"
#include "model/analysis_steps.h"
#include "paragraphs/tab_gaps.h"
#include "paragraphs/text_parser.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::LayoutNeeds;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using namespace tab_gaps;
using utils::is_positive_finite;

// Decides where the space between two spans stands for a tab, and turns those places into tab
// stops and tab counts. The boundary tests look at the chars on both sides, first for a drawn
// blank and then for the distance relative to the em. parse_tab_stop lets the format's own step
// act first; otherwise it collects the stops of all lines and then counts tabs against the
// finished list. Stops are measured from the column's left edge.
const Char* tab_gaps::last_visible(const TextSpan& span) {
    for (auto it = span.chars.rbegin(); it != span.chars.rend(); ++it) {
        if (is_tab_visible(it->unicode)) return &*it;
    }
    return nullptr;
}

// Like last_visible, it points into the span's chars, so the result holds only while that vector
// is unchanged.
const Char* tab_gaps::first_visible(const TextSpan& span) {
    for (const Char& c : span.chars) {
        if (is_tab_visible(c.unicode)) return &c;
    }
    return nullptr;
}

bool tab_gaps::span_boundary_has_authored_layout_space(const TextSpan& prev, const TextSpan& next) {
    for (auto it = prev.chars.rbegin(); it != prev.chars.rend(); ++it) {
        if (is_ignorable(it->unicode)) continue;
        if (is_tab_whitespace(it->unicode)) {
            // A blank inferred by the text layer proves nothing, so the scan goes on to what lies
            // before it.
            if (it->is_generated_space) continue;
            return true;
        }
        // A visible char ends this side; the start of the next span may still hold a drawn blank.
        break;
    }
    for (const Char& c : next.chars) {
        if (is_ignorable(c.unicode)) continue;
        if (c.is_generated_space) {
            if (is_tab_whitespace(c.unicode)) continue;
            return false;
        }
        // The first char that is neither ignorable nor inferred decides for this side.
        return is_tab_whitespace(c.unicode);
    }
    return false;
}

float tab_gaps::docx_tab_boundary_em(const TextSpan& prev, const TextSpan& next) {
    const float size = std::max(prev.style.font_size, next.style.font_size);
    if (is_positive_finite(size)) return size;
    const Char* p = last_visible(prev);
    const Char* q = first_visible(next);
    if (p && q && p->box.is_valid() && q->box.is_valid()) {
        return std::max(p->box.bottom - p->box.top, q->box.bottom - q->box.top);
    }
    // Zero makes span_boundary_is_tab_gap refuse the boundary, as there is no scale to judge the
    // distance by.
    return 0.0f;
}

namespace {

bool passed_at_boundary(const Char& c, bool inferred_blank_passed) {
    return is_ignorable(c.unicode) || (inferred_blank_passed && c.is_generated_space && is_tab_whitespace(c.unicode));
}

}  // namespace

bool tab_gaps::span_boundary_is_tab_gap(const TextSpan& prev, const TextSpan& next, bool inferred_blank_passed) {
    if (span_boundary_has_authored_layout_space(prev, next)) return false;
    const Char* edge = nullptr;
    for (auto it = prev.chars.rbegin(); it != prev.chars.rend(); ++it) {
        if (!passed_at_boundary(*it, inferred_blank_passed)) {
            edge = &*it;
            break;
        }
    }
    if (edge) {
        // A blank that was not passed over accounts for the space itself. Without
        // inferred_blank_passed this includes inferred blanks.
        if (is_tab_whitespace(edge->unicode)) return false;
    } else {
        for (const Char& c : next.chars) {
            if (passed_at_boundary(c, inferred_blank_passed)) continue;
            if (is_tab_whitespace(c.unicode)) return false;
            break;
        }
    }
    const Char* p = last_visible(prev);
    const Char* q = first_visible(next);
    if (!p || !q) return false;
    const float em = docx_tab_boundary_em(prev, next);
    if (!is_positive_finite(em)) return false;
    // The origin distance includes the last glyph's own width, so the box distance is tested too.
    // With an em of 10, origins at 100 and 120 pass with 20 over 15; a previous box ending at 106
    // leaves 14 and passes 12, while one ending at 109 leaves 11 and fails.
    const float advance = q->origin.x - p->origin.x;
    if (!std::isfinite(advance) || !(advance > 1.5f * em)) return false;
    return next.bbox.left - prev.bbox.right > 1.2f * em;
}

namespace {

constexpr float kStopMergeDistance = 2.0f;

// Inserts a stop at x points from the column edge, rounded, unless one lies within 2 points.
void add_stop(std::set<float>& stops, float x) {
    if (!std::isfinite(x)) return;
    const float v = std::round(x);
    if (v < 1.0f) return;
    // In an ordered set the nearest stop on either side is enough to check. The stop that came
    // first wins: with 100 present, 101.6 rounds to 102 and is dropped, while 102.6 rounds to 103
    // and is added.
    auto above = stops.lower_bound(v);
    if (above != stops.end() && *above - v <= kStopMergeDistance) return;
    if (above != stops.begin() && v - *std::prev(above) <= kStopMergeDistance) return;
    stops.insert(v);
}

}  // namespace

void TextParser::parse_tab_stop(const Rect& column, const LayoutNeeds& needs, TextObject* text,
                                const DocxTabAdvancePredictor* predictor, bool allow_ocr_tab_gaps, bool split_tab_gaps,
                                bool table_cell) {
    if (!text || text->lines.empty()) return;
    // A format with tab rules of its own sets the tabs and stops itself.
    if (needs.steps != nullptr) {
        // Static, so that the reference below has a lasting empty function to bind to when there
        // is no predictor, without copying the other one.
        static const std::function<float(const TextSpan&)> kNoMeasure;
        const auto& measure = predictor != nullptr ? predictor->measure : kNoMeasure;
        // A false return hands the paragraph on to the general rules below, which take neither the
        // predictor nor the two gap flags into account.
        if (needs.steps->set_tab_stops(column, *text, measure, allow_ocr_tab_gaps, split_tab_gaps, table_cell)) return;
    }
    const bool searchable_pdf = needs.text_layer_only;
    const bool code = text->type == olvan::common::kCode;

    // Stop collection.
    for (TextLine& line : text->lines) {
        for (size_t j = 0; j < line.spans.size(); ++j) {
            const TextSpan& span = line.spans[j];
            // Measured from the block's left edge and used for thresholds; the stops themselves
            // are measured from the column.
            const float d = span.bbox.left - text->rect.left;
            const float size = span.style.font_size;
            bool candidate = false;
            if (searchable_pdf) {
                // For text_layer_only the position in the block decides alone, whatever the gap
                // before the span.
                candidate = d > 10.5f;
            } else if (j == 0) {
                candidate = d > 1.2f * size;
            } else {
                candidate = span_boundary_is_tab_gap(line.spans[j - 1], span);
            }
            if (!candidate) continue;
            if (code) {
                // Floored here and again when the tabs are counted, so both passes work with the
                // same position.
                if (d > 10.5f && d > size) add_stop(text->tab_stops, std::floor(span.bbox.left - column.left));
            } else if (d > 1.2f * size) {
                add_stop(text->tab_stops, span.bbox.left - column.left);
            }
        }
    }

    // Tab counts.
    const std::vector<float> stops(text->tab_stops.begin(), text->tab_stops.end());
    // Gives the number of stops that lie strictly left of x.
    auto first_not_below = [&](float x) {
        return static_cast<int>(std::lower_bound(stops.begin(), stops.end(), x) - stops.begin());
    };
    for (TextLine& line : text->lines) {
        for (size_t j = 0; j < line.spans.size(); ++j) {
            TextSpan& span = line.spans[j];
            const float size = span.style.font_size;
            if (code) {
                const float from = j > 0 ? line.spans[j - 1].bbox.right : text->rect.left;
                const float g = span.bbox.left - from;
                if (j > 0 && !searchable_pdf && span_boundary_has_authored_layout_space(line.spans[j - 1], span)) {
                    continue;
                }
                if (g > 10.5f && g > size) {
                    // Counts from the column edge: with stops at 36 and 72, a span at 72.4 is
                    // floored to 72, has one stop before it and gets 2 tabs.
                    span.tab_count = 1 + first_not_below(std::floor(span.bbox.left - column.left));
                }
                continue;
            }
            if (j == 0) continue;
            const TextSpan& prev = line.spans[j - 1];
            bool taken = false;
            if (searchable_pdf) {
                const float g = span.bbox.left - prev.bbox.right;
                taken = g > 10.5f && g > 1.2f * size;
            } else {
                // A span that already carries a tab keeps its count.
                taken = span_boundary_is_tab_gap(prev, span) && !span.is_tab && span.tab_count <= 0;
            }
            if (!taken) continue;
            const float x1 = std::round(prev.bbox.right - column.left);
            const float x2 = std::round(span.bbox.left - column.left);
            int a = first_not_below(x1);
            // Steps back to the stop before the end of the previous span, so the difference below
            // covers the stops after it. With stops 36, 72 and 144, a previous end at 50 gives a =
            // 0 and a span at 144 gives b = 2, so two tabs.
            if (a > 0) --a;
            const int b = first_not_below(x2);
            // An accepted gap gets at least one tab, even when no stop lies between the two
            // positions.
            span.tab_count = std::max(1, b - a);
        }
    }
}

}  // namespace quarnel::core
