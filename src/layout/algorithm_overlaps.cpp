// Overlapping page spans: one run painted as several overlapping text objects becomes one span.

#include <algorithm>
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

void QELAlgorithm::merge_overlapping_textspans(std::vector<TextSpan>& spans) {
    if (spans.size() < 2) return;
    const std::vector<uint32_t> orders = collect_text_paint_orders(spans);
    std::vector<bool> marked(spans.size(), false);
    // The boxes side by side (every span is compared with every later one), kept with the spans'.
    std::vector<Rect> boxes(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) boxes[i] = spans[i].bbox;
    auto takes_part = [&](std::size_t i) {
        const TextSpan& s = spans[i];
        return !marked[i] && s.angle == 0.0f && !is_ocr_span(s) && s.bbox.is_valid() && !s.chars.empty();
    };
    auto has_tab = [](const TextSpan& s) { return s.is_tab || s.tab_count > 0; };
    auto area = [](const Rect& r) { return r.width() * r.height(); };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!takes_part(i)) continue;
        for (std::size_t l = i + 1; l < spans.size(); ++l) {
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
                continue;
            }
            if (sl.bbox.contain_rect(si.bbox)) {
                sl.chars.insert(sl.chars.end(), si.chars.begin(), si.chars.end());
                si.chars.clear();
                sl.bbox = get_max_rect(sl.chars, &Char::box);
                boxes[l] = sl.bbox;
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
                if (kept.empty()) {
                    smaller.chars.clear();
                    marked[smaller_is_i ? i : l] = true;
                    if (smaller_is_i) break;
                } else {
                    smaller.chars = std::move(kept);
                    smaller.bbox = get_max_rect(smaller.chars, &Char::box);
                    boxes[smaller_is_i ? i : l] = smaller.bbox;
                }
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
    for (auto& s : spans) {
        if (s.angle != 0.0f) continue;
        // Same-line glyphs by left edge, others by top: not a strict weak order, hence the safe sort.
        olvan::common::safe_stable_sort(s.chars, [](const Char& a, const Char& b) {
            if (is_same_line(a.box, b.box, true)) return a.box.left < b.box.left;
            return a.box.top < b.box.top;
        });
    }
    sort_spans_in_visual_order(spans);
}

}  // namespace quarnel::utils
