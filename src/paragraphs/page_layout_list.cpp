// List levels and items in their column: level indents and marker gaps from measured evidence,
// item bodies' indents and tab stops.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "layout/algorithm.h"
#include "paragraphs/page_layout.h"

namespace quarnel::core {

using namespace olvan::common;

namespace {

// Turns measured marker and text positions into offsets from the column's left edge, first for a
// list level's style, then for an item's body. The item step reads tab_width, marker_gap and
// text_indent from the style, so a level has to be laid out before its items. Unusable evidence,
// or indents that all come out under one point, send the body to clear_body, which drops its tab
// stops too but leaves right_indent alone when word_flow is set.
void clear_body(TextObject* body, const LayoutNeeds& needs) {
    body->left_indent = 0.0f;
    body->first_line_indent = 0.0f;
    body->hanging_indent = 0.0f;
    body->tab_stops.clear();
    if (!needs.word_flow) body->right_indent = 0.0f;
}

}  // namespace

void ParagraphLayoutSteps::clear_list_level_layout(ListLevelStyle* style) {
    if (!style) return;
    style->text_indent = 0.0f;
    style->marker_gap = 0.0f;
    style->tab_width = 0.0f;
    style->tab_position = 0.0f;
    style->marker_left_gap = 0.0f;
    style->marker_center_gap = 0.0f;
    style->marker_right_gap = 0.0f;
    style->layout_applied = false;
}

void ParagraphLayoutSteps::apply_list_level_layout_evidence(const Rect& column, const LayoutNeeds& needs,
                                                            const ListLevelLayoutEvidence& ev, ListLevelStyle* style) {
    if (!style) return;
    const float L = column.left;
    const float anchor = ev.marker_alignment == kAlignRight    ? ev.marker_x2
                         : ev.marker_alignment == kAlignCenter ? ev.marker_x1
                                                               : ev.marker_x0;
    const float f = std::max(ev.text_x - L, 0.0f);
    float first = 0.0f;
    float tab = f;
    if (ev.has_first_line) {
        const float a = ev.first_text_x - L;
        // Both branches put the tab at the farther of the two text edges and differ only in
        // tab_width. With L 50, text_x 70 and first_text_x 82, f is 20 and a is 32: tab is 32
        // either way, while first is 0 for word_flow and 12 otherwise.
        if (needs.word_flow) {
            first = 0.0f;
            tab = std::max(a, f);
        } else {
            first = std::max(a - f, 0.0f);
            tab = f + first;
        }
    }
    style->marker_alignment = static_cast<AlignmentType>(ev.marker_alignment);
    style->text_indent = f;
    style->tab_width = first;
    style->tab_position = tab;
    style->layout_applied = true;
    // With a measured first line the gaps may stay negative; without one they stop at 0.
    auto floor0 = [&](float v) { return ev.has_first_line ? v : std::max(v, 0.0f); };
    style->marker_gap = floor0(ev.text_x - anchor);
    style->marker_left_gap = floor0(ev.text_x - ev.marker_x0);
    style->marker_center_gap = floor0(ev.text_x - ev.marker_x1);
    style->marker_right_gap = floor0(ev.text_x - ev.marker_x2);
}

void ParagraphLayoutSteps::apply_list_item_layout_evidence(const Rect& column, const LayoutNeeds& needs,
                                                           const ListItemLayoutEvidence& ev,
                                                           const ListLevelStyle* style, TextObject* body) {
    if (!body) return;
    if (body->lines.empty()) {
        clear_body(body, needs);
        return;
    }
    auto small = [&]() {
        return body->left_indent < 1.0f && body->hanging_indent < 1.0f && std::fabs(body->first_line_indent) < 1.0f;
    };
    if (!ev.has_evidence) {
        // Without evidence the body keeps the indents it came with, unless all of them are
        // negligible.
        if (small()) clear_body(body, needs);
        return;
    }
    if (!ev.is_usable || !needs.text_layer_only) {
        clear_body(body, needs);
        return;
    }
    const float L = column.left;
    const TextLine& line0 = body->lines.front();
    float g = std::max(ev.marker_end, line0.bbox.left) - L + 1.0f;
    const float t = ev.text_left - L + 1.0f;
    // Pulls the stop back to the text edge when the first line starts to the right of it: with L
    // 50, marker_end 60, a first line at 75 and text_left 70, g drops from 26 to 21.
    if (L < ev.text_left && t > ev.marker_end - L + 0.5f && g > t) g = t;
    body->tab_stops.insert(g);
    std::vector<Rect> gap_boxes;
    for (const TextLine& line : body->lines)
        for (std::size_t k = 1; k < line.spans.size(); ++k)
            if (line.spans[k].tab_count > 0) gap_boxes.push_back(line.spans[k - 1].bbox);
    std::vector<float> stops(body->tab_stops.begin(), body->tab_stops.end());
    body->tab_stops.clear();
    if (!stops.empty()) {
        // The set is ordered, so this is the leftmost stop, which can be one the body already had
        // rather than g.
        body->tab_stops.insert(stops.front());
        if (body->lines.size() == 1) {
            // Stop k belongs to the k-th tab gap and must lie at least one point past the span
            // before that gap: with L 50, a stop at 100 and a span ending at 160, it moves to 111.
            // Stops beyond the number of gaps are dropped.
            for (std::size_t k = 1; k < stops.size() && k <= gap_boxes.size(); ++k)
                body->tab_stops.insert(std::max(stops[k], gap_boxes[k - 1].right + 1.0f - L));
        }
    }
    if (style && style->tab_width > 0.0f && ev.first_text_left > ev.text_left + 2.0f && body->lines.size() >= 2) {
        body->left_indent = std::max(ev.text_left - L, 0.0f);
        body->first_line_indent = std::max(ev.first_text_left - ev.text_left, 0.0f);
        body->hanging_indent = 0.0f;
    } else {
        body->left_indent = std::max(ev.item_left - L, 0.0f);
        body->hanging_indent = std::max(ev.text_left - ev.item_left, 0.0f);
        body->first_line_indent = 0.0f;
        // The item shows no hang of its own, so the level's measured values stand in for it.
        if (style && body->hanging_indent < 1.0f && style->marker_gap > 1.0f) {
            body->left_indent = style->text_indent;
            body->hanging_indent = style->marker_gap;
            body->first_line_indent = style->tab_width;
        }
    }
    // The 0.05 stays below the one-point limit of small(), so a left indent of 0.6 is still
    // cleared by the next check, while one of 12 survives.
    if (body->left_indent > 0.0f && body->hanging_indent < 1.0f && std::fabs(body->first_line_indent) < 1.0f)
        body->first_line_indent = 0.05f;
    if (small()) clear_body(body, needs);
}

}  // namespace quarnel::core
