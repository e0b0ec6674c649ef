// Span splitting: spans over several visual rows or rotated lines, oversize edge glyphs, and
// spans that another span intrudes into.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "layout/algorithm.h"
#include "layout/algorithm_internal.h"
#include "model/page_model.h"

namespace quarnel::utils {

using detail::is_visible_char;
using detail::make_span_piece;
using detail::upper_median;
using olvan::common::Char;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace detail {

int32_t first_source_index_of(const std::vector<Char>& chars) {
    int32_t best = -1;
    for (const Char& c : chars) {
        if (c.source_index >= 0 && (best < 0 || c.source_index < best)) best = c.source_index;
    }
    return best;
}

void distribute_span_extras(const TextSpan& parent, std::vector<TextSpan>& pieces) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        pieces[k].is_tab = k == 0 && parent.is_tab;
        pieces[k].tab_count = k == 0 ? parent.tab_count : 0;
        pieces[k].overlays.clear();
    }
    if (pieces.empty()) return;
    for (const auto& overlay : parent.overlays) {
        const float cx = overlay.overlay_rect.center_x();
        const float cy = overlay.overlay_rect.center_y();
        std::size_t target = 0;
        float best = std::numeric_limits<float>::infinity();
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const Rect& b = pieces[k].bbox;
            const float dx = std::max({b.left - cx, cx - b.right, 0.0f});
            const float dy = std::max({b.top - cy, cy - b.bottom, 0.0f});
            const float d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                target = k;
            }
        }
        pieces[target].overlays.push_back(overlay);
    }
}

}  // namespace detail

namespace {

bool is_finite(float v) { return std::isfinite(v); }

// Position of a glyph for the rotated split: its origin, else the centre of a valid box.
bool char_position(const Char& c, Point& p) {
    if (is_finite(c.origin.x) && is_finite(c.origin.y)) {
        p = c.origin;
        return true;
    }
    if (c.box.is_valid() && is_finite(c.box.center_x()) && is_finite(c.box.center_y())) {
        p = Point{c.box.center_x(), c.box.center_y()};
        return true;
    }
    return false;
}

float reference_y(const Char& c, bool baseline_mode) { return baseline_mode ? c.origin.y : c.box.center_y(); }

bool has_reference_y(const Char& c, bool baseline_mode) {
    return is_finite(reference_y(c, baseline_mode)) && (baseline_mode || c.box.is_valid());
}

// Pieces built from groups of chars; fewer than two usable pieces means no split.
template <typename Adjust>
std::vector<TextSpan> pieces_from_groups(const TextSpan& parent, std::vector<std::vector<Char>>& groups,
                                         Adjust adjust) {
    std::vector<TextSpan> pieces;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].empty()) continue;
        TextSpan piece;
        if (make_span_piece(parent, std::move(groups[g]), piece, [&](TextSpan& s) { adjust(s, g); })) {
            pieces.push_back(std::move(piece));
        }
    }
    if (pieces.size() < 2) return {};
    detail::distribute_span_extras(parent, pieces);
    return pieces;
}

std::vector<TextSpan> pieces_from_groups(const TextSpan& parent, std::vector<std::vector<Char>>& groups) {
    return pieces_from_groups(parent, groups, [](TextSpan&, std::size_t) {});
}

bool is_trim_blank(int32_t cp) { return cp == 0x0009 || cp == 0x0020 || cp == 0x00A0 || cp == 0x3000; }

// Shortens blanks whose box reaches into the next glyph of the same span: a blank's box ends
// at the nearest left edge, beyond its own, of the span's other glyphs (not blanks, with a code
// point and a valid box). The edges are sorted once and looked up for each blank.
void trim_overrunning_blanks(TextSpan& span) {
    if (span.chars.size() < 2) return;
    const auto trimmable = [](const Char& w) {
        return is_trim_blank(w.unicode) && is_finite(w.box.left) && is_finite(w.box.right);
    };
    if (std::none_of(span.chars.begin(), span.chars.end(), trimmable)) return;
    std::vector<float> edges;
    edges.reserve(span.chars.size());
    for (const Char& c : span.chars) {
        if (c.unicode == 0 || is_trim_blank(c.unicode)) continue;
        if (!c.box.is_valid() || !is_finite(c.box.left)) continue;
        edges.push_back(c.box.left);
    }
    std::sort(edges.begin(), edges.end());
    bool changed = false;
    for (Char& w : span.chars) {
        if (!trimmable(w)) continue;
        const auto next = std::upper_bound(edges.begin(), edges.end(), w.box.left);
        if (next != edges.end() && *next < w.box.right) {
            w.box.right = *next;
            changed = true;
        }
    }
    if (changed) span.bbox = olvan::common::union_char_boxes(span.chars);
}

// Middle of a span's advances along the line: from the first glyph's origin (else box left)
// to the end of the last glyph's advance (else box right); the box centre when unknown.
float advance_centre_x(const TextSpan& span) {
    float start = std::numeric_limits<float>::infinity();
    float end = -std::numeric_limits<float>::infinity();
    for (const Char& c : span.chars) {
        const float s = is_finite(c.origin.x) ? c.origin.x : c.box.left;
        float e = c.box.right;
        if (is_finite(c.loose_right)) e = std::max(e, c.loose_right);
        if (is_finite(s)) start = std::min(start, s);
        if (is_finite(e)) end = std::max(end, e);
    }
    if (!is_finite(start) || !is_finite(end) || end < start) return span.bbox.center_x();
    return (start + end) * 0.5f;
}

}  // namespace

float SpanVisualRow::mean_y() const {
    if (y_count > 0) return y_sum / static_cast<float>(y_count);
    if (bbox.is_valid()) return bbox.center_y();
    return 0.0f;
}

void add_char_to_visual_row(SpanVisualRow& row, const Char& c, bool baseline_mode) {
    row.chars.push_back(c);
    if (c.box.is_valid()) row.bbox.union_rect(c.box, false);
    if (has_reference_y(c, baseline_mode)) {
        row.y_sum += reference_y(c, baseline_mode);
        ++row.y_count;
    }
    if (is_visible_char(c)) ++row.visible_count;
}

int32_t find_nearest_visual_row(const std::vector<SpanVisualRow>& rows, const Char& c, bool baseline_mode) {
    if (rows.empty()) return -1;
    if (!has_reference_y(c, baseline_mode)) return 0;
    const float y = reference_y(c, baseline_mode);
    int32_t best = 0;
    float best_d = std::fabs(y - rows[0].mean_y());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const float d = std::fabs(y - rows[i].mean_y());
        if (d < best_d) {
            best_d = d;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

bool rows_are_separate_visual_lines(const SpanVisualRow& a, const SpanVisualRow& b, float typical) {
    if (!a.bbox.is_valid() || !b.bbox.is_valid() || a.visible_count < 2 || b.visible_count < 2) return false;
    const float d = std::fabs(a.mean_y() - b.mean_y());
    if (d < std::max(0.65f * typical, 3.0f)) return false;
    const float overlap = std::min(a.bbox.bottom, b.bbox.bottom) - std::max(a.bbox.top, b.bbox.top);
    if (overlap <= 0.0f) return true;
    const float h = std::min(a.bbox.height(), b.bbox.height());
    if (h <= 0.0f) return true;
    return overlap / h < 0.35f;
}

std::vector<TextSpan> split_rotated_span_by_projected_lines(const TextSpan& span) {
    if (span.chars.size() < 4 || !span.bbox.is_valid() || !is_rotated_angle(span.angle) || span.direction == 2) {
        return {};
    }
    const float s = std::sin(span.angle);
    const float c = std::cos(span.angle);
    struct ProjectedChar {
        const Char* ch;
        float offset;
    };
    // The span's baseline runs along (cos, sin) of its angle on the page (y down): a char's
    // offset from it is measured along the normal (-sin, cos).
    std::vector<ProjectedChar> projected;
    std::vector<float> heights;
    for (const Char& ch : span.chars) {
        Point p;
        if (!is_visible_char(ch) || !char_position(ch, p)) continue;
        projected.push_back({&ch, p.y * c - p.x * s});
        heights.push_back(ch.box.height());
    }
    if (projected.size() < 4) return {};
    const float tol = std::max(std::max(upper_median(heights), 1.0f) * 1.1f, 3.0f);
    std::stable_sort(projected.begin(), projected.end(),
                     [](const ProjectedChar& a, const ProjectedChar& b) { return a.offset < b.offset; });
    struct NormalCluster {
        float offset_sum = 0.0f;
        int32_t count = 0;
        float mean() const { return count > 0 ? offset_sum / static_cast<float>(count) : 0.0f; }
    };
    std::vector<NormalCluster> clusters;
    for (const auto& pc : projected) {
        if (clusters.empty() || std::fabs(pc.offset - clusters.back().mean()) > tol) clusters.emplace_back();
        clusters.back().offset_sum += pc.offset;
        ++clusters.back().count;
    }
    if (clusters.size() < 2) return {};
    std::vector<std::vector<Char>> groups(clusters.size());
    for (const Char& ch : span.chars) {
        Point p;
        if (!char_position(ch, p)) continue;
        const float offset = p.y * c - p.x * s;
        std::size_t best = 0;
        float best_d = std::fabs(offset - clusters[0].mean());
        for (std::size_t k = 1; k < clusters.size(); ++k) {
            const float d = std::fabs(offset - clusters[k].mean());
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        groups[best].push_back(ch);
    }
    return pieces_from_groups(span, groups);
}

namespace {

// What one walk over an upright span's visible glyphs tells of the two splits below: whether
// the row split can find two rows and whether the edge split can find an oversize edge glyph.
// Either answer false means that split leaves the span whole; true means it has to look.
struct SplitOutlook {
    bool rows = false;
    bool edge = false;
};

// The row split needs room for two rows: the typical glyph (the upper median of the visible
// glyphs' heights, at least 1) no more than 1/1.55 of the span's height, counted without
// sorting (the median passes when at least the upper half of the heights do). And it needs
// the visible glyphs' reference heights (baselines, else box middles, as it reads them) to lie
// at least as far apart as the least tolerance of its rows (3 points) allows for; spans of few
// glyphs on a page-sized sheet whose references lie within 2.5 points of one another hold one
// row (the rounding of a row's running mean stays far below the slack left, 0.5 points).
// The edge split needs the first or the last visible glyph over 1.8 times the typical glyph:
// the taller edge glyph passes the median's bound only when more than half the heights let it.
SplitOutlook split_outlook(const TextSpan& span, std::vector<float>& heights) {
    SplitOutlook out;
    if (span.chars.size() < 3 || !span.bbox.is_valid() || is_rotated_angle(span.angle)) return out;
    const float h = span.bbox.height();
    heights.resize(span.chars.size());
    std::size_t visible = 0;
    std::size_t tall = 0;
    bool baselines = !span.is_ocr;  // every visible glyph has a baseline
    // The references of either kind are numbers below 5000 in size, and their extremes.
    bool baselines_near = true;
    bool middles_near = true;
    float base_lo = std::numeric_limits<float>::infinity(), base_hi = -base_lo;
    float middle_lo = base_lo, middle_hi = -base_lo;
    for (const Char& ch : span.chars) {
        // (is_visible_char, taken inline in this walk over every glyph.)
        if (!ch.box.is_valid() || is_blank_code_point(ch.unicode)) continue;
        const float ch_h = ch.box.height();
        tall += 1.55f * std::max(ch_h, 1.0f) > h;
        const float base = ch.origin.y;
        const float middle = ch.box.center_y();
        baselines = baselines && is_finite(base);
        baselines_near = baselines_near && std::fabs(base) <= 5000.0f;
        middles_near = middles_near && std::fabs(middle) <= 5000.0f;
        base_lo = std::min(base_lo, base);
        base_hi = std::max(base_hi, base);
        middle_lo = std::min(middle_lo, middle);
        middle_hi = std::max(middle_hi, middle);
        heights[visible++] = ch_h;
    }
    heights.resize(visible);
    const bool too_low = visible < 4 || tall >= visible - visible / 2;
    const bool near = baselines ? baselines_near : middles_near;
    const float spread = baselines ? base_hi - base_lo : middle_hi - middle_lo;
    const bool one_row = near && visible <= 200 && !(spread > 2.5f);
    out.rows = span.chars.size() >= 4 && !too_low && !one_row;
    if (span.direction != 2 && visible >= 3) {
        const float edge = std::max(heights.front(), heights.back());
        std::size_t below = 0;
        for (const float ch_h : heights) {
            if (edge > std::max(ch_h, 1.0f) * 1.8f) ++below;
        }
        out.edge = below > visible / 2;
    }
    return out;
}

// The row split of a span the outlook lets through.
std::vector<TextSpan> split_by_rows(const TextSpan& span);
// The edge split of a span the outlook lets through.
std::vector<TextSpan> split_oversize_edge(const TextSpan& span);

}  // namespace

std::vector<TextSpan> split_span_by_internal_visual_rows(const TextSpan& span) {
    std::vector<float> heights;
    if (!split_outlook(span, heights).rows) return {};
    return split_by_rows(span);
}

std::vector<TextSpan> split_oversize_edge_char(const TextSpan& span) {
    std::vector<float> heights;
    if (!split_outlook(span, heights).edge) return {};
    return split_oversize_edge(span);
}

namespace {

std::vector<TextSpan> split_by_rows(const TextSpan& span) {
    std::vector<const Char*> visible;
    std::vector<float> heights;
    for (const Char& ch : span.chars) {
        if (!is_visible_char(ch)) continue;
        visible.push_back(&ch);
        heights.push_back(ch.box.height());
    }
    if (visible.size() < 4) return {};
    const float typical = std::max(upper_median(heights), 1.0f);
    if (1.55f * typical > span.bbox.height()) return {};
    bool baseline_mode = !span.is_ocr;
    for (const Char* ch : visible) {
        if (!is_finite(ch->origin.y)) baseline_mode = false;
    }
    std::stable_sort(visible.begin(), visible.end(), [baseline_mode](const Char* a, const Char* b) {
        return reference_y(*a, baseline_mode) < reference_y(*b, baseline_mode);
    });
    const float tol = std::max(0.65f * typical, 3.0f);
    std::vector<SpanVisualRow> rows;
    for (const Char* ch : visible) {
        if (rows.empty() || std::fabs(reference_y(*ch, baseline_mode) - rows.back().mean_y()) > tol)
            rows.emplace_back();
        add_char_to_visual_row(rows.back(), *ch, baseline_mode);
    }
    if (rows.size() < 2) return {};
    const bool top_down = span.direction == 2;
    if (top_down) {
        // A top-down span is cut only when it is a stack of horizontal runs, each painted by its
        // own source text object.
        if (!baseline_mode) return {};
        uint32_t previous = 0;
        for (const auto& row : rows) {
            if (row.visible_count < 2 || row.bbox.width() < 1.5f * typical) return {};
            uint32_t id = 0;
            for (const Char& ch : row.chars) {
                if (!is_visible_char(ch)) continue;
                if (ch.source_object_id == 0 || (id != 0 && ch.source_object_id != id)) return {};
                id = ch.source_object_id;
            }
            if (id == previous) return {};
            previous = id;
        }
    }
    bool separate = false;
    for (std::size_t i = 1; i < rows.size() && !separate; ++i) {
        separate = rows_are_separate_visual_lines(rows[i - 1], rows[i], typical);
    }
    if (!separate) return {};
    for (auto& row : rows) row.chars.clear();
    for (const Char& ch : span.chars) {
        rows[static_cast<std::size_t>(find_nearest_visual_row(rows, ch, baseline_mode))].chars.push_back(ch);
    }
    std::vector<std::vector<Char>> groups;
    std::vector<Rect> row_boxes;
    for (auto& row : rows) {
        groups.push_back(std::move(row.chars));
        row_boxes.push_back(row.bbox);
    }
    return pieces_from_groups(span, groups, [&](TextSpan& piece, std::size_t g) {
        if (!top_down) return;
        piece.direction = 1;
        for (Char& ch : piece.chars) {
            if (is_blank_code_point(ch.unicode) && ch.box.is_valid()) {
                ch.box.top = row_boxes[g].top;
                ch.box.bottom = row_boxes[g].bottom;
            }
        }
    });
}

// Glyph heights tell a large edge glyph only on an upright line (the outlook looks at no other):
// on a turned one the box's height runs along the baseline, where a wide capital ("F" of a
// turned "Fri") stands out.
std::vector<TextSpan> split_oversize_edge(const TextSpan& span) {
    std::vector<float> heights;
    for (const Char& ch : span.chars) {
        if (is_visible_char(ch)) heights.push_back(ch.box.height());
    }
    if (heights.size() < 3) return {};
    const float thr = std::max(upper_median(heights), 1.0f) * 1.8f;
    std::size_t k = 0;
    int oversize = 0;
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        if (is_visible_char(span.chars[i]) && span.chars[i].box.height() > thr) {
            ++oversize;
            k = i;
        }
    }
    if (oversize != 1) return {};
    bool visible_before = false;
    bool visible_after = false;
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        if (!is_visible_char(span.chars[i])) continue;
        if (i < k) visible_before = true;
        if (i > k) visible_after = true;
    }
    const bool leading = !visible_before;
    if (!leading && visible_after) return {};
    std::vector<Char> rest;
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        if (i != k) rest.push_back(span.chars[i]);
    }
    TextSpan edge_piece;
    TextSpan rest_piece;
    if (!make_span_piece(span, {span.chars[k]}, edge_piece) || !make_span_piece(span, std::move(rest), rest_piece)) {
        return {};
    }
    std::vector<TextSpan> pieces;
    if (leading) {
        pieces.push_back(std::move(edge_piece));
        pieces.push_back(std::move(rest_piece));
    } else {
        pieces.push_back(std::move(rest_piece));
        pieces.push_back(std::move(edge_piece));
    }
    detail::distribute_span_extras(span, pieces);
    return pieces;
}

}  // namespace

void split_spans_by_internal_visual_rows(std::vector<TextSpan>& spans) {
    // The spans move to a new list only from the first one that is split: most stay whole.
    std::vector<TextSpan> out;
    bool splitting = false;
    std::vector<float> heights;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        TextSpan& span = spans[i];
        std::vector<TextSpan> pieces = split_rotated_span_by_projected_lines(span);
        if (pieces.empty()) {
            const SplitOutlook outlook = split_outlook(span, heights);
            if (outlook.rows) pieces = split_by_rows(span);
            if (pieces.empty() && outlook.edge) pieces = split_oversize_edge(span);
        }
        if (pieces.empty()) {
            if (splitting) out.push_back(std::move(span));
            continue;
        }
        if (!splitting) {
            splitting = true;
            out.reserve(spans.size() + pieces.size());
            for (std::size_t k = 0; k < i; ++k) out.push_back(std::move(spans[k]));
        }
        for (auto& p : pieces) out.push_back(std::move(p));
    }
    if (splitting) spans = std::move(out);
}

bool collect_monotonic_horizontal_source_chars(const TextSpan& span, std::vector<const Char*>& out) {
    if (span.is_tab || span.is_ocr || span.tab_count != 0 || span.direction == 2 || is_rotated_angle(span.angle) ||
        !span.overlays.empty()) {
        return false;
    }
    const std::size_t start = out.size();
    for (const Char& c : span.chars) {
        if (is_blank_code_point(c.unicode)) continue;
        if (!detail::has_source_position(c) || !is_finite(c.origin.x) || !is_finite(c.origin.y)) return false;
        out.push_back(&c);
    }
    if (out.size() == start) return false;
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                     [](const Char* a, const Char* b) { return a->origin.x < b->origin.x; });
    for (std::size_t i = start + 1; i < out.size(); ++i) {
        if (out[i]->source_paint_order < out[i - 1]->source_paint_order) return false;
    }
    return true;
}

bool source_order_interleaves_horizontal_span_gap(const TextSpan& container, const TextSpan& inner) {
    std::vector<const Char*> a;
    std::vector<const Char*> b;
    if (!collect_monotonic_horizontal_source_chars(container, a) ||
        !collect_monotonic_horizontal_source_chars(inner, b) || a.size() < 2) {
        return false;
    }
    const float tol = std::max(0.1f * std::max(container.style.font_size, inner.style.font_size), 0.5f);
    const Char* first = b.front();
    const Char* last = b.back();
    for (std::size_t i = 1; i < a.size(); ++i) {
        const Char* p = a[i - 1];
        const Char* n = a[i];
        if (!(p->source_paint_order < first->source_paint_order && last->source_paint_order < n->source_paint_order &&
              first->origin.x > p->origin.x + 0.001f && last->origin.x < n->origin.x - 0.001f)) {
            continue;
        }
        bool on_baseline = true;
        for (const Char* q : b) {
            if (std::fabs(q->origin.y - p->origin.y) > tol || std::fabs(q->origin.y - n->origin.y) > tol)
                on_baseline = false;
        }
        if (on_baseline) return true;
    }
    return false;
}

bool vertical_path_separates(const Char& left, const Char& right, const PathObject& path) {
    if (!left.box.is_valid() || !right.box.is_valid() || !(left.box.right < right.box.left)) return false;
    if (path.line_segment_type() != olvan::common::kSegmentVertical) return false;
    const std::vector<Point> ends = path.line_segment_endpoints();
    if (ends.size() < 2) return false;
    const float x = (ends[0].x + ends[1].x) * 0.5f;
    const float half = std::max(path.line_width, 0.0f) * 0.5f;
    const float y0 = std::min(ends[0].y, ends[1].y);
    const float y1 = std::max(ends[0].y, ends[1].y);
    if (!(left.box.right < x - half) || !(right.box.left > x + half)) return false;
    const float ly = left.box.center_y();
    const float ry = right.box.center_y();
    return y0 <= ly && ly <= y1 && y0 <= ry && ry <= y1;
}

void QELAlgorithm::split_spans_by_internal_intrusion(std::vector<TextSpan>& spans) {
    if (spans.size() < 2) return;
    for (auto& span : spans) trim_overrunning_blanks(span);
    std::vector<bool> valid;
    for (int pass = 0; pass < 4; ++pass) {
        const std::size_t count = spans.size();
        valid.assign(count, false);
        for (std::size_t k = 0; k < count; ++k) valid[k] = spans[k].bbox.is_valid();
        // Candidate intruders of a span lie strictly inside it horizontally: look them up by left
        // edge, then test them in list order.
        std::vector<std::size_t> by_left;
        for (std::size_t k = 0; k < count; ++k) {
            if (valid[k]) by_left.push_back(k);
        }
        std::sort(by_left.begin(), by_left.end(),
                  [&spans](std::size_t a, std::size_t b) { return spans[a].bbox.left < spans[b].bbox.left; });
        std::vector<std::size_t> candidates;
        // Pieces that replace a span; spans without pieces are kept as they are.
        std::vector<std::vector<TextSpan>> replacement(count);
        bool split_any = false;
        for (std::size_t j = 0; j < count; ++j) {
            const TextSpan& J = spans[j];
            if (J.chars.size() < 2 || !valid[j] || J.direction == 2) continue;
            candidates.clear();
            const float lo = J.bbox.left + 0.5f;
            const float hi = J.bbox.right - 0.5f;
            auto it = std::upper_bound(by_left.begin(), by_left.end(), lo,
                                       [&spans](float v, std::size_t k) { return v < spans[k].bbox.left; });
            for (; it != by_left.end() && spans[*it].bbox.left < hi; ++it) candidates.push_back(*it);
            std::sort(candidates.begin(), candidates.end());
            for (std::size_t k : candidates) {
                if (k == j) continue;
                const TextSpan& K = spans[k];
                if (!(K.bbox.left > J.bbox.left + 0.5f) || !(K.bbox.right < J.bbox.right - 0.5f)) continue;
                const float overlap = std::min(K.bbox.bottom, J.bbox.bottom) - std::max(K.bbox.top, J.bbox.top);
                const float h = std::min(K.bbox.height(), J.bbox.height());
                const bool stacked = overlap > 0.0f && h > 0.0f && overlap / h >= 0.5f;
                const bool script = spans_have_inline_script_relationship(J, K) && K.style.font_size > 0.0f &&
                                    K.style.font_size < J.style.font_size;
                const bool interleaved = !script && source_order_interleaves_horizontal_span_gap(J, K);
                if (!stacked && !script && !interleaved) continue;
                // Glyphs of J whose box centre lies under K: J covers that place, unless K is a
                // smaller script or was painted between two of J's glyphs and sits at the boundary of
                // two glyph advances rather than on a glyph (a raised letter kerned into the gap of a
                // logo overlaps its neighbours' ink boxes). Such a K cuts J at that boundary.
                std::vector<float> covering;
                for (const Char& c : J.chars) {
                    if (is_blank_code_point(c.unicode)) continue;
                    const float cx = c.box.center_x();
                    if (cx > K.bbox.left - 0.5f && cx < K.bbox.right + 0.5f) covering.push_back(cx);
                }
                std::vector<TextSpan> pieces;
                if (!covering.empty()) {
                    if (!script && !interleaved) continue;
                    const float kx = advance_centre_x(K);
                    float boundary = 0.0f;
                    pieces = J.split_at_glyph_boundary(kx, &boundary);
                    const bool on_glyph = std::any_of(covering.begin(), covering.end(), [&](float cx) {
                        return std::fabs(cx - kx) <= std::fabs(boundary - kx);
                    });
                    if (pieces.size() < 2 || on_glyph) continue;
                } else {
                    Rect cut = K.bbox;
                    if (script || interleaved) {
                        cut.top = J.bbox.top;
                        cut.bottom = J.bbox.bottom;
                    }
                    pieces = J.split(cut);
                }
                if (pieces.size() >= 2) {
                    split_any = true;
                    for (auto& piece : pieces) {
                        if (piece.chars.empty() || !piece.bbox.is_valid()) continue;
                        piece.cleanup(false);
                        piece.rebuild_text();
                        if (!piece.chars.empty() && piece.bbox.is_valid()) replacement[j].push_back(std::move(piece));
                    }
                    if (replacement[j].empty()) replacement[j].push_back(TextSpan());  // every piece dropped
                }
                break;
            }
        }
        if (!split_any) break;
        std::vector<TextSpan> next;
        next.reserve(count + 8);
        for (std::size_t j = 0; j < count; ++j) {
            if (replacement[j].empty()) {
                next.push_back(std::move(spans[j]));
                continue;
            }
            for (auto& piece : replacement[j]) {
                if (!piece.chars.empty()) next.push_back(std::move(piece));
            }
        }
        spans = std::move(next);
    }
}

}  // namespace quarnel::utils
