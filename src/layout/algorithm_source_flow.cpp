// Source-flow order of spans: paint-order continuity, cuts where the flow jumps, visual and
// source-flow orders, rows of continuous flow, and the vertical rules drawn across one flow.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "layout/algorithm.h"
#include "layout/algorithm_internal.h"
#include "model/page_model.h"
#include "model/safe_sort.h"

namespace quarnel::utils {

using detail::has_source_position;
using detail::is_visible_char;
using detail::upper_median;
using olvan::common::Char;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

bool is_finite(float v) { return std::isfinite(v); }

// Both conditions are needed where a glyph's place on the page is compared with its place in the
// paint order.
bool is_positioned_char(const Char& c) { return is_visible_char(c) && has_source_position(c); }

// Some text was painted between the two paint orders.
bool painted_between(int32_t p, int32_t q, const std::vector<uint32_t>& orders) {
    // The list must be sorted, and both ends are exclusive. With orders 3, 5 and 9, the pair 3 and
    // 9 has text between it, and 5 and 9 has none. Callers filter out the order -1 first, which
    // the cast would turn into a huge number.
    const auto lo = static_cast<uint32_t>(std::min(p, q));
    const auto hi = static_cast<uint32_t>(std::max(p, q));
    const auto it = std::upper_bound(orders.begin(), orders.end(), lo);
    return it != orders.end() && *it < hi;
}

// A vertical segment: its x, half width and y range.
struct VerticalSegment {
    float x = 0.0f;
    float half = 0.0f;
    float y0 = 0.0f;
    float y1 = 0.0f;
};

// On false the segment is left as it was. The x is the mean of both ends, which allows for a
// slight slant, and a negative line width counts as 0.
bool as_vertical_segment(const PathObject& path, VerticalSegment& seg) {
    if (path.line_segment_type() != olvan::common::kSegmentVertical) return false;
    const std::vector<Point> ends = path.line_segment_endpoints();
    if (ends.size() < 2) return false;
    seg.x = (ends[0].x + ends[1].x) * 0.5f;
    seg.half = std::max(path.line_width, 0.0f) * 0.5f;
    seg.y0 = std::min(ends[0].y, ends[1].y);
    seg.y1 = std::max(ends[0].y, ends[1].y);
    return true;
}

// The segment runs through the box: it overlaps the box horizontally at the box's centre y.
bool segment_runs_through(const VerticalSegment& seg, const Rect& r) {
    const float cy = r.center_y();
    // Strict on x and inclusive on y: a line of zero width lying exactly on the left or right edge
    // does not run through the box, but one ending exactly at the centre height does.
    return r.left < seg.x + seg.half && r.right > seg.x - seg.half && seg.y0 <= cy && cy <= seg.y1;
}

bool rotated(const TextSpan& s) { return is_rotated_angle(s.angle); }

// Blank chars count here too, and -1 means that no char has a source index.
int32_t first_source_index_in_chars(const TextSpan& s) {
    for (const Char& c : s.chars) {
        if (c.source_index >= 0) return c.source_index;
    }
    return -1;
}

// The glyphs are recorded by value but the path by address. The vector of paths must therefore
// stay alive and unmoved for as long as the crossing is used.
SourceFlowPathCrossing make_crossing(const Char& l, const Char& r, const PathObject& path) {
    SourceFlowPathCrossing x;
    x.path = &path;
    x.left_source_id = static_cast<int32_t>(l.source_object_id);
    x.left_paint_order = l.source_paint_order;
    x.left_unicode = l.unicode;
    x.left_box = l.box;
    x.right_source_id = static_cast<int32_t>(r.source_object_id);
    x.right_paint_order = r.source_paint_order;
    x.right_unicode = r.unicode;
    x.right_box = r.box;
    return x;
}

// Exact float comparison works because the recorded boxes are plain copies. A glyph whose box was
// changed in between no longer matches.
bool same_box(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// ---- Paint orders and continuity ----

std::vector<uint32_t> collect_text_paint_orders(const std::vector<TextSpan>& spans) {
    std::vector<uint32_t> orders;
    for (const auto& s : spans) {
        for (const Char& c : s.chars) {
            // Blanks are left out, so a space painted between two glyphs does not count as foreign
            // text and does not break the flow.
            if (is_blank_code_point(c.unicode) || !has_source_position(c)) continue;
            orders.push_back(static_cast<uint32_t>(c.source_paint_order));
        }
    }
    // Sorted order without duplicates is what painted_between and
    // source_flow_path_rows_are_consecutive rely on for their binary searches.
    std::sort(orders.begin(), orders.end());
    orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
    return orders;
}

// Tells whether the flow breaks from glyph a to glyph b, either at a vertical rule between them or
// because other text was painted in between. A null glyph means there is no neighbour to compare,
// and so no break.
bool source_sequence_is_discontinuous(const Char* a, const Char* b, const std::vector<uint32_t>& orders,
                                      const std::vector<PathObject>* paths, const SourceFlowPathContext* ctx) {
    if (a == nullptr || b == nullptr) return false;
    if (paths != nullptr) {
        // Rules come first because they can cut even inside one text object. The context lists the
        // crossings where a rule is drawn across continuous text; without a context every
        // separating rule cuts.
        for (const PathObject& p : *paths) {
            if (!vertical_path_separates(*a, *b, p)) continue;
            if (ctx == nullptr || ctx->crossings.empty() || !ctx->contains(*a, *b, p)) return true;
        }
    }
    // Glyphs of the same object belong together, and an object id of 0 or a paint order of -1
    // gives nothing to compare. These cases count as continuous.
    if (a->source_object_id == 0 || b->source_object_id == 0 || a->source_object_id == b->source_object_id)
        return false;
    if (a->source_paint_order == -1 || b->source_paint_order == -1) return false;
    return painted_between(a->source_paint_order, b->source_paint_order, orders);
}

void split_spans_by_discontinuous_source_flow(std::vector<TextSpan>& spans, const std::vector<uint32_t>& orders,
                                              const std::vector<PathObject>* paths, const SourceFlowPathContext* ctx) {
    std::vector<TextSpan> out;
    out.reserve(spans.size());
    for (const TextSpan& span : spans) {
        std::vector<std::vector<Char>> groups(1);
        // The anchor is the last non-blank glyph with a source position. A glyph without one is
        // still compared with the anchor but does not replace it, so the next glyph is measured
        // against known data.
        const Char* anchor = nullptr;
        for (const Char& q : span.chars) {
            // A blank stays with the text before it and cannot start a group of its own.
            if (is_blank_code_point(q.unicode)) {
                groups.back().push_back(q);
                continue;
            }
            if (source_sequence_is_discontinuous(anchor, &q, orders, paths, ctx)) groups.emplace_back();
            groups.back().push_back(q);
            if (has_source_position(q)) anchor = &q;
        }
        std::vector<TextSpan> pieces;
        for (auto& g : groups) {
            TextSpan piece;
            // An empty group or one that make_span_piece refuses adds nothing, so a span without
            // chars is absent from the result. The group is moved from and must not be read
            // afterwards.
            if (!g.empty() && detail::make_span_piece(span, std::move(g), piece)) pieces.push_back(std::move(piece));
        }
        // An unsplit span skips this step, as there is nothing to share out among several pieces.
        if (pieces.size() > 1) detail::distribute_span_extras(span, pieces);
        for (auto& p : pieces) out.push_back(std::move(p));
    }
    spans = std::move(out);
}

// ---- Visual orders ----

void sort_spans_in_visual_order(std::vector<TextSpan>& spans) {
    // Tops less than 5 apart compare by left: not a strict weak order, hence the safe sort.
    olvan::common::safe_stable_sort(spans, [](const TextSpan& a, const TextSpan& b) {
        // With tops 100, 104 and 108 the first two tie and so do the last two, yet the first sorts
        // before the third. Such a relation breaks the contract of std::stable_sort.
        return std::fabs(a.bbox.top - b.bbox.top) < 5.0f ? a.bbox.left < b.bbox.left : a.bbox.top < b.bbox.top;
    });
    // Runs after the sort because it swaps neighbours alone and depends on spans of one row
    // already being adjacent.
    restore_source_order_for_overlapping_spans(spans);
}

// Works like an insertion sort: a span moves forward past its neighbour while both lie within 5 of
// each other at the top, overlap on x and the neighbour does not come earlier in the source.
// Overprinted text thus keeps its source order even if its left edges say otherwise.
void restore_source_order_for_overlapping_spans(std::vector<TextSpan>& spans) {
    if (spans.size() < 2) return;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        for (std::size_t j = i; j >= 1; --j) {
            TextSpan& p = spans[j - 1];
            TextSpan& c = spans[j];
            // The move stops here instead of skipping on, so a span cannot jump over a rotated
            // neighbour or one with an invalid box.
            if (rotated(p) || rotated(c) || !p.bbox.is_valid() || !c.bbox.is_valid()) break;
            if (std::fabs(p.bbox.top - c.bbox.top) >= 5.0f) break;
            const int32_t a = first_source_index_in_chars(p);
            const int32_t b = first_source_index_in_chars(c);
            if (a >= 0 && b >= 0 && a >= b && p.bbox.left < c.bbox.right && c.bbox.left < p.bbox.right) {
                std::swap(p, c);
            } else {
                break;
            }
        }
    }
}

float representative_source_flow_char_height(const TextSpan& span) {
    std::vector<float> heights;
    for (const Char& c : span.chars) {
        if (is_visible_char(c)) heights.push_back(c.box.height());
    }
    return upper_median(heights);
}

// True is the answer when the rows cannot be compared: a rotated span or a missing baseline is no
// reason to separate the pair, and the other tests of the caller decide.
bool source_flow_spans_share_visual_row(const TextSpan& a, const TextSpan& b) {
    if (rotated(a) || rotated(b)) return true;
    float ya = 0.0f;
    float yb = 0.0f;
    if (!get_span_baseline_y(a, &ya) || !get_span_baseline_y(b, &yb)) return true;
    // The smaller glyph height sets the tolerance: heights 10 and 6 give 2.1, so a superscript
    // raised by 4 counts as a row of its own. The floor is 2.
    const float h = std::min(representative_source_flow_char_height(a), representative_source_flow_char_height(b));
    if (!is_positive_finite(h)) return false;
    return std::fabs(ya - yb) <= std::max(0.35f * h, 2.0f);
}

// Orders spans by baseline and then by left edge. A first pass gathers the mean baseline of each
// text object, a second gives every span a position, and after the sort a final pass repairs the
// left-to-right order within rows.
void sort_source_flow_spans_in_visual_order(std::vector<TextSpan>& spans) {
    // Mean baseline of each text object, from the spans that have a baseline.
    struct Accumulator {
        float total = 0.0f;
        int32_t count = 0;
    };
    auto key_of = [](const Char& c) {
        // Object id and paint order share one key, the id in the upper 32 bits, so the same object
        // painted at two orders has two separate means.
        return (static_cast<uint64_t>(c.source_object_id) << 32) | static_cast<uint32_t>(c.source_paint_order);
    };
    std::unordered_map<uint64_t, Accumulator> baselines;
    std::vector<float> span_baseline(spans.size(), 0.0f);
    std::vector<bool> has_baseline(spans.size(), false);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const TextSpan& s = spans[i];
        if (rotated(s) || s.chars.empty()) continue;
        float y = 0.0f;
        if (!get_span_baseline_y(s, &y)) continue;
        span_baseline[i] = y;
        has_baseline[i] = true;
        // The mean is weighted by chars: three chars of a span at 100 and one of a span at 104
        // give 101.
        for (const Char& c : s.chars) {
            if (!has_source_position(c)) continue;
            Accumulator& acc = baselines[key_of(c)];
            acc.total += y;
            ++acc.count;
        }
    }
    std::vector<std::pair<float, std::size_t>> keyed;
    keyed.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const TextSpan& s = spans[i];
        float position = s.bbox.is_valid() ? s.bbox.top : 0.0f;
        if (!rotated(s)) {
            if (has_baseline[i]) {
                position = span_baseline[i];
            } else {
                // A span without a baseline of its own, such as a recognised one or one of blanks,
                // borrows the means of the objects its chars come from. It then sorts beside its
                // text instead of at its box top, which would put it too early.
                std::vector<float> means;
                for (const Char& c : s.chars) {
                    if (!has_source_position(c)) continue;
                    const auto it = baselines.find(key_of(c));
                    if (it != baselines.end() && it->second.count > 0) {
                        means.push_back(it->second.total / static_cast<float>(it->second.count));
                    }
                }
                if (!means.empty()) position = upper_median(means);
            }
        }
        keyed.emplace_back(position, i);
    }
    // The tie-break reads the spans through their indices, so they must stay in place until the
    // sort is done and are moved out afterwards.
    std::stable_sort(keyed.begin(), keyed.end(), [&spans](const auto& a, const auto& b) {
        if (a.first != b.first) return olvan::common::float_key_less(a.first, b.first);
        return olvan::common::float_key_less(spans[a.second].bbox.left, spans[b.second].bbox.left);
    });
    std::vector<TextSpan> ordered;
    ordered.reserve(spans.size());
    for (const auto& k : keyed) ordered.push_back(std::move(spans[k.second]));
    spans = std::move(ordered);
    // Baselines 100.0 and 100.4 belong to one row, but the sort puts the first ahead even if it
    // lies further right. Here a span moves forward past neighbours of its row that start to the
    // right of it.
    for (std::size_t i = 1; i < spans.size(); ++i) {
        for (std::size_t j = i; j >= 1; --j) {
            TextSpan& p = spans[j - 1];
            TextSpan& c = spans[j];
            if (rotated(p) || rotated(c) || !p.bbox.is_valid() || !c.bbox.is_valid()) break;
            if (source_flow_spans_share_visual_row(p, c) && c.bbox.left < p.bbox.left) {
                std::swap(p, c);
            } else {
                break;
            }
        }
    }
}

// Returns a pointer into the span's chars, valid only while that vector is unchanged, or null if
// no glyph is both visible and positioned.
const Char* positioned_edge_char(const TextSpan& span, bool rightmost) {
    const Char* best = nullptr;
    for (const Char& c : span.chars) {
        if (!is_positioned_char(c)) continue;
        if (best == nullptr || (rightmost ? c.box.right > best->box.right : c.box.left < best->box.left)) best = &c;
    }
    return best;
}

// Collects neighbouring spans into rows of unbroken flow. Only the latest group is open, so the
// input must already be in reading order: a span that belongs to an earlier, closed group starts a
// new one.
std::vector<std::vector<TextSpan>> group_source_continuous_visual_rows(const std::vector<TextSpan>& spans,
                                                                       const std::vector<uint32_t>& orders,
                                                                       const std::vector<PathObject>* paths,
                                                                       const SourceFlowPathContext* ctx) {
    auto has_visible = [](const TextSpan& s) {
        return std::any_of(s.chars.begin(), s.chars.end(), [](const Char& c) { return is_visible_char(c); });
    };
    std::vector<std::vector<TextSpan>> groups;
    std::vector<TextSpan> group;
    for (const TextSpan& p : spans) {
        if (group.empty()) {
            group.push_back(p);
            continue;
        }
        const bool p_visible = has_visible(p);
        bool row = false;
        for (const TextSpan& q : group) {
            // A visible span must match a visible member. Otherwise a span of blanks could bridge
            // two texts that do not belong together.
            if (p_visible && !has_visible(q)) continue;
            if (QELAlgorithm::should_merge_spans(q, p) && source_flow_spans_share_visual_row(q, p)) {
                row = true;
                break;
            }
        }
        bool flow = true;
        if (row) {
            const Char* r = nullptr;
            for (const TextSpan& q : group) {
                const Char* e = positioned_edge_char(q, true);
                if (e != nullptr && (r == nullptr || e->box.right > r->box.right)) r = e;
            }
            const Char* l = positioned_edge_char(p, false);
            // The flow is tested across the join, from the rightmost glyph of the group to the
            // leftmost of the new span. If these overlap or one is missing, there is no clear join
            // and the span is accepted.
            if (r != nullptr && l != nullptr && !(r->box.right > l->box.left)) {
                flow = !source_sequence_is_discontinuous(r, l, orders, paths, ctx);
            }
        }
        if (row && flow) {
            group.push_back(p);
        } else {
            groups.push_back(std::move(group));
            // The vector was moved from, so it is cleared to a known state before the next row
            // begins.
            group.clear();
            group.push_back(p);
        }
    }
    if (!group.empty()) groups.push_back(std::move(group));
    return groups;
}

// ---- Path context ----

bool SourceFlowPathContext::contains(const Char& left, const Char& right, const PathObject& path) const {
    // A crossing matches by the address of the path and by id, paint order, code point and box of
    // both glyphs. The sides are not interchangeable: the same two glyphs passed in reverse do not
    // match.
    for (const auto& x : crossings) {
        if (x.path != &path) continue;
        if (x.left_source_id != static_cast<int32_t>(left.source_object_id) ||
            x.left_paint_order != left.source_paint_order || x.left_unicode != left.unicode ||
            !same_box(x.left_box, left.box)) {
            continue;
        }
        if (x.right_source_id != static_cast<int32_t>(right.source_object_id) ||
            x.right_paint_order != right.source_paint_order || x.right_unicode != right.unicode ||
            !same_box(x.right_box, right.box)) {
            continue;
        }
        return true;
    }
    return false;
}

// The rows hold pointers into the chars of the spans, so the spans must outlive them and stay
// unchanged.
std::vector<SourceFlowCharRow> build_source_flow_char_rows(const std::vector<TextSpan>& spans) {
    std::vector<SourceFlowPositionedChar> chars;
    for (const auto& s : spans) {
        for (const Char& c : s.chars) {
            if (!is_positioned_char(c)) continue;
            SourceFlowPositionedChar pc;
            pc.ch = &c;
            if (!s.is_ocr && is_finite(c.origin.y)) {
                pc.y = c.origin.y;
                pc.from_baseline = true;
            } else {
                pc.y = c.box.center_y();
            }
            chars.push_back(pc);
        }
    }
    std::stable_sort(chars.begin(), chars.end(), [](const auto& a, const auto& b) {
        if (a.y != b.y) return a.y < b.y;
        return a.ch->box.left < b.ch->box.left;
    });
    std::vector<SourceFlowCharRow> rows;
    for (const auto& pc : chars) {
        bool join = false;
        if (!rows.empty()) {
            // The glyphs come sorted by y, so comparing with the last row is enough.
            const SourceFlowCharRow& row = rows.back();
            if (row.y_count == 0) {
                join = true;
            } else {
                float h = std::max(pc.ch->box.height(), 1.0f);
                float tol;
                bool usable = true;
                // Two baselines use the smaller height: 10 and 6 give 2.1. With a box centre on
                // either side the larger height counts, giving 6.5, because centres of tall and
                // short glyphs on one line differ more. A row holding a glyph of no height is not
                // usable for the tight test and a new row starts.
                if (row.has_baseline && pc.from_baseline) {
                    h = std::min(h, row.min_height);
                    usable = is_positive_finite(h);
                    tol = std::max(0.35f * h, 2.0f);
                } else {
                    tol = std::max(0.65f * std::max(h, row.max_height), 3.0f);
                }
                // The distance is taken to the running mean, so a slightly sloping line can be
                // followed.
                join = usable && std::fabs(row.mean_y() - pc.y) <= tol;
            }
        }
        if (!join) rows.emplace_back();
        SourceFlowCharRow& row = rows.back();
        row.chars.push_back(pc.ch);
        row.y_sum += pc.y;
        ++row.y_count;
        row.min_height = std::min(row.min_height, pc.ch->box.height());
        row.max_height = std::max(row.max_height, pc.ch->box.height());
        if (pc.from_baseline) row.has_baseline = true;
    }
    // Glyphs were added in order of y. Later steps compare direct neighbours, which needs them
    // from left to right.
    for (auto& row : rows) {
        std::stable_sort(row.chars.begin(), row.chars.end(),
                         [](const Char* a, const Char* b) { return a->box.left < b->box.left; });
    }
    return rows;
}

void append_source_flow_path_row(const std::vector<const Char*>& run, const std::vector<PathObject>& paths,
                                 std::vector<SourceFlowPathRow>& out) {
    if (run.empty()) return;
    SourceFlowPathRow row;
    for (const Char* c : run) {
        row.rect.union_rect(c->box, false);
        if (!has_source_position(*c)) continue;
        // First and last mean paint order, not position: the earliest painted glyph and the
        // latest, with ties going to the leftmost and the rightmost.
        // source_flow_path_rows_are_consecutive links rows through them.
        if (row.first == nullptr || c->source_paint_order < row.first->source_paint_order ||
            (c->source_paint_order == row.first->source_paint_order && c->box.left < row.first->box.left)) {
            row.first = c;
        }
        if (row.last == nullptr || c->source_paint_order > row.last->source_paint_order ||
            (c->source_paint_order == row.last->source_paint_order && c->box.right > row.last->box.right)) {
            row.last = c;
        }
    }
    for (std::size_t i = 1; i < run.size(); ++i) {
        for (const PathObject& p : paths) {
            if (vertical_path_separates(*run[i - 1], *run[i], p))
                row.crossings.push_back(make_crossing(*run[i - 1], *run[i], p));
        }
    }
    // Also notes rules that pass through a glyph's box instead of between two glyphs. They support
    // a crossing found in another row; the break enters a path once per row.
    for (const PathObject& p : paths) {
        VerticalSegment seg;
        if (!as_vertical_segment(p, seg)) continue;
        for (const Char* c : run) {
            if (c->box.is_valid() && segment_runs_through(seg, c->box)) {
                row.overlapping_paths.push_back(&p);
                break;
            }
        }
    }
    if (row.rect.is_valid() && row.first != nullptr && row.last != nullptr) out.push_back(std::move(row));
}

std::vector<SourceFlowPathRow> build_source_flow_path_rows(const std::vector<TextSpan>& spans,
                                                           const std::vector<PathObject>& paths,
                                                           const std::vector<uint32_t>& orders) {
    std::vector<SourceFlowPathRow> out;
    for (const auto& row : build_source_flow_char_rows(spans)) {
        std::vector<const Char*> run;
        for (const Char* a : row.chars) {
            if (!run.empty()) {
                const Char* b = run.back();
                bool cut;
                // A gap wider than both glyphs and 5 ends the run: widths 6 and 8 allow 8, so a
                // gap of 9 cuts. Columns side by side thus become separate rows.
                if (b->box.right < a->box.left &&
                    a->box.left - b->box.right > std::max({a->box.width(), b->box.width(), 5.0f})) {
                    cut = true;
                } else {
                    // Close glyphs are still separated when they come from different objects and
                    // other text was painted between them.
                    cut = a->source_object_id != 0 && b->source_object_id != 0 &&
                          a->source_object_id != b->source_object_id && a->source_paint_order != -1 &&
                          b->source_paint_order != -1 &&
                          painted_between(a->source_paint_order, b->source_paint_order, orders);
                }
                if (cut) {
                    append_source_flow_path_row(run, paths, out);
                    run.clear();
                }
            }
            run.push_back(a);
        }
        // The last run has no following glyph to close it, so it is added here.
        append_source_flow_path_row(run, paths, out);
    }
    return out;
}

bool source_flow_path_intersects_row(const PathObject& path, const SourceFlowPathRow& row) {
    VerticalSegment seg;
    // Uses the box of the whole row, so a rule standing in a gap between two glyphs is found as
    // well.
    return row.rect.is_valid() && as_vertical_segment(path, seg) && segment_runs_through(seg, row.rect);
}

bool source_flow_path_rows_are_consecutive(const SourceFlowPathRow& upper, const SourceFlowPathRow& lower,
                                           const std::vector<uint32_t>& orders) {
    if (!upper.rect.is_valid() || !lower.rect.is_valid() || upper.last == nullptr || lower.first == nullptr)
        return false;
    if (!(upper.rect.center_y() < lower.rect.center_y())) return false;
    // The vertical gap may be as large as the taller row: heights 10 and 12 allow 12. Rows further
    // apart are not treated as following each other.
    if (lower.rect.top - upper.rect.bottom > std::max(upper.rect.height(), lower.rect.height())) return false;
    const int32_t t = upper.last->source_paint_order;
    const int32_t u = lower.first->source_paint_order;
    // Equal paint orders are continuous within one object alone. Otherwise the lower row must hold
    // the very next order in the list: with 3, 5 and 9, going from 3 to 5 passes and from 3 to 9
    // does not.
    if (t == u) return upper.last->source_object_id == lower.first->source_object_id;
    if (u < t) return false;
    const auto it = std::upper_bound(orders.begin(), orders.end(), static_cast<uint32_t>(t));
    return it != orders.end() && *it == static_cast<uint32_t>(u);
}

// Handles the rows from first up to but not including last, and records the path's crossings in
// the context if the chain shows it to be drawn across the text.
void append_path_crossing_chain(const std::vector<const SourceFlowPathRow*>& rows, std::size_t first, std::size_t last,
                                const PathObject& path, SourceFlowPathContext& context) {
    if (first >= last) return;
    auto crosses = [&path](const SourceFlowPathRow& r) {
        return std::any_of(r.crossings.begin(), r.crossings.end(), [&path](const auto& x) { return x.path == &path; });
    };
    int n = 0;
    bool runs_through = false;
    for (std::size_t i = first; i < last; ++i) {
        if (crosses(*rows[i])) {
            ++n;
        } else if (std::find(rows[i]->overlapping_paths.begin(), rows[i]->overlapping_paths.end(), &path) !=
                   rows[i]->overlapping_paths.end()) {
            runs_through = true;
        }
    }
    // One crossed row is not enough, since a rule between two columns looks the same. A second
    // crossed row or a row where the rule cuts through a glyph must support it.
    if (!(n >= 2 || (n == 1 && runs_through))) return;
    for (std::size_t i = first; i < last; ++i) {
        for (const auto& x : rows[i]->crossings) {
            if (x.path == &path) context.crossings.push_back(x);
        }
    }
}

SourceFlowPathContext build_source_flow_path_context(const std::vector<TextSpan>& spans,
                                                     const std::vector<PathObject>* paths,
                                                     const std::vector<uint32_t>& orders) {
    SourceFlowPathContext context;
    // An empty context excuses no rule, so every separating one cuts the flow.
    if (paths == nullptr || paths->empty()) return context;
    // The rows stay in this local vector while the lists below point into it. The finished context
    // keeps only pointers to the paths, which must outlive it.
    const std::vector<SourceFlowPathRow> rows = build_source_flow_path_rows(spans, *paths, orders);
    for (const PathObject& p : *paths) {
        std::vector<const SourceFlowPathRow*> hits;
        for (const auto& r : rows) {
            if (source_flow_path_intersects_row(p, r)) hits.push_back(&r);
        }
        // Chains are built from neighbours, so the rows must run from top to bottom.
        std::stable_sort(hits.begin(), hits.end(), [](const SourceFlowPathRow* a, const SourceFlowPathRow* b) {
            if (a->rect.top != b->rect.top) return a->rect.top < b->rect.top;
            return a->rect.left < b->rect.left;
        });
        std::size_t start = 0;
        // The loop goes one step past the last row to close the final chain, and the size test
        // comes first so that hits[i] is not read there. Three rows with a break before the third
        // give the chains 0 to 2 and 2 to 3, upper ends excluded.
        for (std::size_t i = 1; i <= hits.size(); ++i) {
            if (i == hits.size() || !source_flow_path_rows_are_consecutive(*hits[i - 1], *hits[i], orders)) {
                append_path_crossing_chain(hits, start, i, p, context);
                start = i;
            }
        }
    }
    return context;
}

}  // namespace quarnel::utils
