// Symbol spans: invisible white text, short and blank spans folded into their neighbours.

#include <algorithm>
#include <limits>
#include <vector>

#include "layout/algorithm.h"
#include "model/page_model.h"
#include "model/text_span_cleanup.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::Rect;
using olvan::common::SpanCharOrder;
using olvan::common::TextSpan;

namespace {

void empty_span(TextSpan& s) {
    s.bbox = Rect();
    s.chars.clear();
}

// Something is painted under the box: an image or a path of either path list.
bool painted_beneath(const Page& page, const Rect& box) {
    for (const auto& image : page.images) {
        if (box.intersect(image.rect, 0.0f)) return true;
    }
    for (const Rect& area : page.picture_areas) {
        if (box.intersect(area, 0.0f)) return true;
    }
    for (const auto* list : {&page.paths.shapes, &page.paths.line_segments}) {
        for (const auto& p : *list) {
            if (box.intersect(p.bounds, 0.0f)) return true;
        }
    }
    return false;
}

// The highest top and the lowest bottom of a span's glyphs but blanks, and the leftmost and
// rightmost of their box edges either side (the comparisons of a box edge that is not a number
// fail, so such an edge reaches nowhere). A glyph's centre lies between its two side edges.
struct GlyphReach {
    float top = std::numeric_limits<float>::infinity();
    float bottom = -std::numeric_limits<float>::infinity();
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();

    void widen(const GlyphReach& o) {
        top = std::min(top, o.top);
        bottom = std::max(bottom, o.bottom);
        left = std::min(left, o.left);
        right = std::max(right, o.right);
    }
};

GlyphReach glyph_reach(const TextSpan& span) {
    GlyphReach r;
    for (const Char& c : span.chars) {
        if (c.unicode == 0x20) continue;
        if (c.box.top < r.top) r.top = c.box.top;
        if (c.box.bottom > r.bottom) r.bottom = c.box.bottom;
        for (const float x : {c.box.left, c.box.right}) {
            if (x < r.left) r.left = x;
            if (x > r.right) r.right = x;
        }
    }
    return r;
}

struct SpanBaseline {
    bool known = false;
    bool found = false;
    float y = 0.0f;
};

}  // namespace

void QELAlgorithm::process_symbol_span(Page& page) {
    std::vector<TextSpan>& spans = page.spans;
    for (auto& s : spans) {
        if (!is_near_white(s.style.text_color, 15, 0.9f) || painted_beneath(page, s.bbox)) continue;
        if (s.is_ocr) {
            s.style.text_color = olvan::common::Color{0, 0, 0, 255};
        } else {
            empty_span(s);
        }
    }
    const std::size_t n = spans.size();
    // The runs that took glyphs: their text is made once they have taken all of them (nothing
    // here reads a run's text).
    std::vector<char> grew(n, 0);
    // How far down from the top and up from the bottom each span's glyphs (not blanks) reach: a
    // span wholly above or below the band of two pieces has no glyph between them. A span that
    // takes another's glyphs takes its reach too.
    std::vector<Rect> boxes(n);
    for (std::size_t k = 0; k < n; ++k) boxes[k] = spans[k].bbox;
    std::vector<GlyphReach> reach(n);
    for (std::size_t k = 0; k < n; ++k) reach[k] = glyph_reach(spans[k]);
    // The baselines of the spans, found when first asked and again after a span took glyphs.
    std::vector<SpanBaseline> baselines(n);
    // What each span's last clean-up here left known of its glyphs' order: a run that takes one
    // glyph after another is not measured again whole each time.
    std::vector<SpanCharOrder> orders(n, SpanCharOrder::kUnknown);
    auto baseline_of = [&](std::size_t k, float* out) {
        SpanBaseline& b = baselines[k];
        if (!b.known) {
            b.found = get_span_baseline_y(spans[k], &b.y);
            b.known = true;
        }
        *out = b.y;
        return b.found;
    };
    for (std::size_t i = 0; i < n; ++i) {
        TextSpan& s = spans[i];
        if (s.angle != 0.0f || s.is_tab || s.tab_count > 0) continue;
        const bool blank = std::all_of(s.chars.begin(), s.chars.end(), [](const auto& c) { return c.unicode == 0x20; });
        if (s.chars.size() >= 4 && !blank) continue;
        const float m = 2.0f * s.style.font_size;
        const std::size_t lo = i >= 30 ? i - 30 : 0;
        const std::size_t hi = std::min(i + 30, n);
        TextSpan* taken = nullptr;
        for (std::size_t j = lo; j < hi && taken == nullptr; ++j) {
            if (j == i) continue;
            // The first tests read the boxes side by side, not the spans.
            const Rect& cb = boxes[j];
            if (s.bbox.height() > cb.height() || !is_same_line(s.bbox, cb, true)) continue;
            const float cx = s.bbox.center_x();
            const float cy = s.bbox.center_y();
            if (!(cb.left - m <= cx && cx <= cb.right + m && cb.top - m <= cy && cy <= cb.bottom + m)) continue;
            TextSpan& c = spans[j];
            const bool both_valid = s.bbox.is_valid() && c.bbox.is_valid();
            const bool overlaps_x = both_valid ? (c.bbox.left - m < s.bbox.right && s.bbox.left < c.bbox.right + m)
                                               : (c.bbox.left - m <= s.bbox.right && s.bbox.left <= c.bbox.right + m);
            if (!overlaps_x || !(s.style == c.style)) continue;
            // Glyphs wholly under the neighbour's baseline are not on its line, whatever their
            // boxes share: the dots of a dotted underline under a word with a descender. Folded
            // in, they were later sorted in among its letters ("s.a.y").
            float base = 0.0f;
            if (baseline_of(j, &base) && s.bbox.top > base + 0.05f * c.style.font_size) continue;
            const float gap_lo = std::min(c.bbox.right, s.bbox.right);
            const float gap_hi = std::max(c.bbox.left, s.bbox.left);
            bool blocked = false;
            if (gap_lo < gap_hi) {
                // A glyph of a third span of the line standing in the gap keeps them apart, also a
                // small one such as a comma, whose box only reaches into the foot of the line, and one
                // that begins in the gap and reaches under the later piece (the L of a logo with its
                // small A kerned over it, after a note mark of that small size), and one that
                // covers most of the gap from over the earlier piece (a logo's small capital A set
                // over the end of its L and reaching under the T).
                const float band_top = std::min(s.bbox.top, c.bbox.top);
                const float band_bottom = std::max(s.bbox.bottom, c.bbox.bottom);
                for (std::size_t k = lo; k < hi && !blocked; ++k) {
                    if (k == i || k == j) continue;
                    // A glyph that stands in the gap or spans it reaches into the band and into
                    // the gap on the horizontal.
                    const GlyphReach& r = reach[k];
                    if (!(r.top < band_bottom && r.bottom > band_top && r.left < gap_hi && r.right > gap_lo)) continue;
                    const TextSpan& t = spans[k];
                    if (t.chars.empty() || t.angle != 0.0f) continue;
                    blocked = std::any_of(t.chars.begin(), t.chars.end(), [&](const auto& ch) {
                        const float x = ch.box.center_x();
                        // The small capital: a glyph of another face spanning the whole gap
                        // from over the earlier piece, no taller than the line.
                        const bool spans_gap = ch.box.left < gap_lo && ch.box.right > gap_hi &&
                                               t.style.font_name != s.style.font_name &&
                                               ch.box.height() <= band_bottom - band_top;
                        const bool in_gap =
                            (x > gap_lo && x < gap_hi) || (ch.box.left > gap_lo && ch.box.left < gap_hi) || spans_gap;
                        return in_gap && ch.unicode != 0x20 && ch.box.top < band_bottom && ch.box.bottom > band_top;
                    });
                }
            }
            if (!blocked) taken = &c;
        }
        if (taken != nullptr) {
            // A word space between the two stays a blank of the joined run.
            const bool s_right = s.bbox.left > taken->bbox.left;
            Char blank;
            const bool apart = s_right ? word_gap_blank(*taken, s, &blank) : word_gap_blank(s, *taken, &blank);
            const std::size_t inserted = s.chars.size() + (apart ? 1 : 0);
            if (s_right) {
                if (apart) taken->chars.push_back(blank);
                taken->chars.insert(taken->chars.end(), s.chars.begin(), s.chars.end());
            } else {
                if (apart) taken->chars.insert(taken->chars.begin(), blank);
                taken->chars.insert(taken->chars.begin(), s.chars.begin(), s.chars.end());
            }
            taken->visual_size = std::max(taken->visual_size, s.visual_size);
            taken->tab_count = std::max(taken->tab_count, s.tab_count);
            const std::size_t t = static_cast<std::size_t>(taken - spans.data());
            orders[t] = cleanup_span_after_insert(*taken, inserted, !s_right, orders[t]);
            orders[i] = SpanCharOrder::kUnknown;
            grew[t] = 1;
            reach[t].widen(reach[i]);
            reach[i] = GlyphReach{};
            baselines[t] = SpanBaseline{};
            baselines[i] = SpanBaseline{};
            empty_span(s);
            boxes[t] = taken->bbox;
            boxes[i] = s.bbox;
        }
        if (blank && s.bbox.is_valid() && s.bbox.width() < 2.0f && s.bbox.height() < 2.0f) {
            empty_span(s);
            boxes[i] = s.bbox;
            reach[i] = GlyphReach{};
            baselines[i] = SpanBaseline{};
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (grew[i]) spans[i].rebuild_text();
    }
    spans.erase(std::remove_if(spans.begin(), spans.end(), [](const TextSpan& s) { return !s.bbox.is_valid(); }),
                spans.end());
}

}  // namespace quarnel::utils
