// Overlapping page spans: one run painted as several overlapping text objects becomes one span.

#include <algorithm>
#include <cmath>
#include <vector>

#include "layout/algorithm.h"
#include "model/page_model.h"
#include "model/safe_sort.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextSpan;

bool overlapping_spans_share_run_semantics(const TextSpan& a, const TextSpan& b, const std::vector<uint32_t>& orders) {
    if (!(a.style == b.style)) return false;
    if (a.source_font_identity != b.source_font_identity || a.source_horizontal_scale != b.source_horizontal_scale ||
        a.source_font_size != b.source_font_size) {
        return false;
    }
    if (a.direction != b.direction || a.has_unmapped_glyphs != b.has_unmapped_glyphs) return false;
    if (!a.overlays.empty() || !b.overlays.empty()) return false;
    if (!is_same_horizontal_visual_row(a, b)) return false;
    return !source_sequence_is_discontinuous(positioned_edge_char(a, false), positioned_edge_char(b, false), orders,
                                             nullptr, nullptr);
}

namespace {

// The order of glyphs below: same-line glyphs by left edge, others by top.
[[gnu::always_inline]] inline bool glyph_before(const Rect& a, const Rect& b) {
    if (is_same_line(a, b, true)) return a.left < b.left;
    return a.top < b.top;
}

// Runs with more glyphs than this that the quick test below cannot place are left to the sort.
constexpr std::size_t kMaxLooseGlyphs = 64;

// True when the order below leaves `chars` as they are, as it does for nearly every run: no
// glyph goes before one ahead of it, so that the stable sort moves nothing. The left edges must
// never go back, and a glyph is on one line with every other when its extent reaches past the
// 0.3 slack of the same-line test to every other glyph's (both ways round) and its centre lies
// closer to every other centre than 0.55 of its own extent: such a glyph goes by left edge
// against any other. Only pairs of the other glyphs (a hyphen and a full stop, low and flat) are
// compared in full.
bool glyphs_stay_in_order(const std::vector<Char>& chars, std::vector<std::size_t>& loose) {
    if (chars.size() < 2) return true;
    float max_top = chars[0].box.top;
    float min_bottom = chars[0].box.bottom;
    float min_centre = (chars[0].box.top + chars[0].box.bottom) * 0.5f;
    float max_centre = min_centre;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Rect& b = chars[i].box;
        if (!std::isfinite(b.top) || !std::isfinite(b.bottom) || !std::isfinite(b.left)) return false;
        if (i > 0 && b.left < chars[i - 1].box.left) return false;
        const float centre = (b.top + b.bottom) * 0.5f;
        max_top = std::max(max_top, b.top);
        min_bottom = std::min(min_bottom, b.bottom);
        min_centre = std::min(min_centre, centre);
        max_centre = std::max(max_centre, centre);
    }
    loose.clear();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Rect& b = chars[i].box;
        const float centre = (b.top + b.bottom) * 0.5f;
        const bool reaches_all = max_top - 0.3f < b.bottom && max_top < b.bottom + 0.3f && b.top - 0.3f < min_bottom &&
                                 b.top < min_bottom + 0.3f &&
                                 0.55f * (b.bottom - b.top) > std::max(centre - min_centre, max_centre - centre);
        if (reaches_all) continue;
        if (loose.size() == kMaxLooseGlyphs) return false;
        loose.push_back(i);
    }
    for (std::size_t x = 0; x < loose.size(); ++x) {
        for (std::size_t y = x + 1; y < loose.size(); ++y) {
            if (glyph_before(chars[loose[y]].box, chars[loose[x]].box)) return false;
        }
    }
    return true;
}

}  // namespace

void QELAlgorithm::merge_overlapping_textspans(std::vector<TextSpan>& spans) {
    if (spans.size() < 2) return;
    const std::vector<uint32_t> orders = collect_text_paint_orders(spans);
    const std::size_t n = spans.size();
    std::vector<bool> marked(n, false);
    // The boxes side by side, kept with the spans'.
    std::vector<Rect> boxes(n);
    for (std::size_t i = 0; i < n; ++i) boxes[i] = spans[i].bbox;
    auto takes_part = [&](std::size_t i) {
        const TextSpan& s = spans[i];
        return !marked[i] && s.angle == 0.0f && !is_ocr_span(s) && s.bbox.is_valid() && !s.chars.empty();
    };
    auto has_tab = [](const TextSpan& s) { return s.is_tab || s.tab_count > 0; };
    auto area = [](const Rect& r) { return r.width() * r.height(); };

    // Each span meets only later spans whose boxes meet its own, and boxes that meet overlap on
    // the vertical: the spans are found by the tops of their boxes (sorted once, as they came),
    // among those from the tallest box's height above the span's top down to its bottom. A span
    // whose box a fold has changed since leaves that index and is looked at by every later span;
    // when the span's own box changes, its later spans are found again from the new box. The
    // spans met are taken in list order, as if each were compared with every later one.
    std::vector<std::size_t> by_top;
    by_top.reserve(n);
    double tallest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!boxes[k].is_valid()) continue;
        by_top.push_back(k);
        tallest = std::max(tallest, static_cast<double>(boxes[k].bottom) - static_cast<double>(boxes[k].top));
    }
    std::sort(by_top.begin(), by_top.end(), [&boxes](std::size_t a, std::size_t b) {
        return boxes[a].top != boxes[b].top ? boxes[a].top < boxes[b].top : a < b;
    });
    // The reach above a box's top covers the tallest height with room for rounding.
    const double reach = tallest * (1.0 + 1e-6) + 1e-3;
    std::vector<char> refolded(n, 0);
    std::vector<std::size_t> refolded_list;
    auto refold = [&](std::size_t k) {
        if (refolded[k]) return;
        refolded[k] = 1;
        refolded_list.push_back(k);
    };
    std::vector<std::size_t> later;
    // The spans after `after` that may meet span i's box now.
    auto find_later = [&](std::size_t i, std::size_t after) {
        later.clear();
        const Rect& b = boxes[i];
        if (!b.is_valid()) {
            for (std::size_t l = after + 1; l < n; ++l) later.push_back(l);
            return;
        }
        const double from = static_cast<double>(b.top) - reach;
        auto it = std::lower_bound(by_top.begin(), by_top.end(), from,
                                   [&boxes](std::size_t k, double v) { return static_cast<double>(boxes[k].top) < v; });
        for (; it != by_top.end() && boxes[*it].top <= b.bottom; ++it) {
            if (*it > after && !refolded[*it]) later.push_back(*it);
        }
        for (std::size_t k : refolded_list) {
            if (k > after) later.push_back(k);
        }
        std::sort(later.begin(), later.end());
    };

    for (std::size_t i = 0; i < n; ++i) {
        if (!takes_part(i)) continue;
        find_later(i, i);
        for (std::size_t at = 0; at < later.size(); ++at) {
            const std::size_t l = later[at];
            // Only spans whose boxes meet take part: the box tests come first, before the costlier
            // run test.
            const Rect& bi = boxes[i];
            const Rect& bl = boxes[l];
            const bool meet = bi.contain_rect(bl) || bl.contain_rect(bi) || bi.intersect(bl, 0.0f);
            if (!meet || !takes_part(l)) continue;
            TextSpan& si = spans[i];
            TextSpan& sl = spans[l];
            if (has_tab(si) || has_tab(sl) || !overlapping_spans_share_run_semantics(si, sl, orders)) continue;
            if (si.bbox.contain_rect(sl.bbox)) {
                si.chars.insert(si.chars.end(), sl.chars.begin(), sl.chars.end());
                sl.chars.clear();
                marked[l] = true;
                si.bbox = get_max_rect(si.chars, &Char::box);
                boxes[i] = si.bbox;
                find_later(i, l);
                at = static_cast<std::size_t>(-1);
                continue;
            }
            if (sl.bbox.contain_rect(si.bbox)) {
                sl.chars.insert(sl.chars.end(), si.chars.begin(), si.chars.end());
                si.chars.clear();
                sl.bbox = get_max_rect(sl.chars, &Char::box);
                boxes[l] = sl.bbox;
                refold(l);
                marked[i] = true;
                break;
            }
            if (si.bbox.intersect(sl.bbox, 0.0f)) {
                // The larger span (by box area; l on a tie) takes the smaller's glyphs centred in it.
                const bool l_larger = !(area(si.bbox) > area(sl.bbox));
                TextSpan& larger = l_larger ? sl : si;
                TextSpan& smaller = l_larger ? si : sl;
                std::vector<Char> kept;
                for (const Char& c : smaller.chars) {
                    if (larger.bbox.contains(c.box.center_x(), c.box.center_y())) {
                        larger.chars.push_back(c);
                    } else {
                        kept.push_back(c);
                    }
                }
                larger.bbox = get_max_rect(larger.chars, &Char::box);
                const bool smaller_is_i = l_larger;
                boxes[smaller_is_i ? l : i] = larger.bbox;
                refold(l);
                if (kept.empty()) {
                    smaller.chars.clear();
                    marked[smaller_is_i ? i : l] = true;
                    if (smaller_is_i) break;
                } else {
                    smaller.chars = std::move(kept);
                    smaller.bbox = get_max_rect(smaller.chars, &Char::box);
                    boxes[smaller_is_i ? i : l] = smaller.bbox;
                }
                find_later(i, l);
                at = static_cast<std::size_t>(-1);
            }
        }
    }
    // The spans kept move up in place.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (marked[i]) continue;
        if (kept != i) spans[kept] = std::move(spans[i]);
        ++kept;
    }
    spans.resize(kept);
    std::vector<std::size_t> loose;
    for (auto& s : spans) {
        if (s.angle != 0.0f || glyphs_stay_in_order(s.chars, loose)) continue;
        // Not a strict weak order, hence the safe sort.
        olvan::common::safe_stable_sort(s.chars,
                                        [](const Char& a, const Char& b) { return glyph_before(a.box, b.box); });
    }
    sort_spans_in_visual_order(spans);
}

}  // namespace quarnel::utils
