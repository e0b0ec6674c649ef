// Span and line geometry predicates: orientation of boxes, same-line and visual-row tests,
// baselines, inline scripts, projections of rotated spans and the span merge tests.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "layout/algorithm.h"
#include "layout/algorithm_internal.h"
#include "model/page_model.h"
#include "utils/script_classifier.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

using detail::upper_median;

namespace {

// Ratios here are width over height. This pair stands in when a caller passes zero or a negative
// ratio. A 160 by 100 box reaches 1.6 and is horizontal, while a 30 by 100 box (0.3) is still
// above 0.2 and stays unknown.
constexpr float kDefaultHorizontalRatio = 1.6f;
constexpr float kDefaultVerticalRatio = 0.2f;
// The flow pair gives vertical text a much wider band: the 30 by 100 box (0.3) is vertical here
// because 0.3 is below 0.625. As 0.625 is 1 / 1.6, turning a box by a quarter turn swaps the two
// verdicts.
constexpr float kFlowHorizontalRatio = 1.6f;
constexpr float kFlowVerticalRatio = 0.625f;

bool is_finite(float v) { return std::isfinite(v); }

// Char advance of a span along the line: its box extent over its char count (1 without chars).
float span_advance(const TextSpan& s, bool horizontal) {
    // Blank chars count in the divisor too, so a 100 wide span of 20 chars gives 5 however many of
    // them are spaces.
    const float extent = horizontal ? s.bbox.width() : s.bbox.height();
    return s.chars.empty() ? 1.0f : extent / static_cast<float>(s.chars.size());
}

// Edges that merely meet count: a box ending at x = 50 and one starting at x = 50 pass.
bool overlap_or_touch_on_x(const Rect& a, const Rect& b) { return a.right >= b.left && b.right >= a.left; }

// Orientation of a box by the object-flow ratios (1.6 and 0.625).
int flow_orientation(const Rect& r) {
    return QELAlgorithm::cal_text_line_orientation_by_rect(r, kFlowHorizontalRatio, kFlowVerticalRatio);
}

// The font-size closeness rule without the inline-script exemption.
bool sizes_close(float size_a, float size_b) {
    // The smaller size is a divisor, so callers check first that both sizes are positive and
    // finite. Sizes 10 and 14 are close (0.4, difference 4). 10 and 16 fail on the ratio (0.6), 30
    // and 42 fail on the difference (12 over 10), and 5 and 6.5 fail on the stricter limit of 1
    // for small text.
    const float d = std::fabs(size_a - size_b);
    const float s = std::min(size_a, size_b);
    const float limit = s < 6.0f ? 1.0f : 10.0f;
    return d / s <= 0.5f && d <= limit;
}

// Tie-break of the direction votes: the union box's shape when it is measurable.
bool horizontal_by_union_shape(const Rect& u) {
    // A union 50 wide and 100 high (0.5) is vertical and one 70 by 100 (0.7) is horizontal. A
    // union with a side under 10 says too little about direction and falls through to horizontal.
    if (u.is_valid() && u.width() > 0.0f && u.height() > 0.0f && std::min(u.width(), u.height()) >= 10.0f) {
        return !(u.width() / u.height() <= kFlowVerticalRatio);
    }
    return true;
}

// One side of a visual-row test: a box, an axis y, whether that y is a baseline, and the size m.
struct RowSide {
    Rect rect;
    float y = 0.0f;
    bool from_baseline = false;
    float size = 0.0f;
};

// Fails on an invalid box alone. A span without a usable baseline takes part with its box centre,
// and its size may still be 0, which same_visual_row replaces with a box height.
bool span_row_side(const TextSpan& s, RowSide& side) {
    if (!s.bbox.is_valid()) return false;
    side.rect = s.bbox;
    side.from_baseline = get_span_baseline_y(s, &side.y);
    if (!side.from_baseline) side.y = s.bbox.center_y();
    side.size = effective_span_font_size(s);
    return true;
}

// The largest size in the group stands for it, so a row of size 12 text with a size 7 superscript
// is measured with 12. The axis comes from get_spans_axis_y, which prefers baselines over box
// centres.
bool group_row_side(const std::vector<TextSpan>& spans, const Rect& rect, RowSide& side) {
    if (!rect.is_valid()) return false;
    side.rect = rect;
    if (!get_spans_axis_y(spans, rect, &side.y, &side.from_baseline)) return false;
    float m = 0.0f;
    for (const auto& s : spans) m = std::max(m, effective_span_font_size(s));
    if (!is_positive_finite(m)) m = rect.height();
    side.size = m;
    return true;
}

// The boxes must first pass is_same_line; the axis distance can then only narrow that result. At
// size 10 two baselines may differ by 8, while a pair with a box centre on either side gets 6.5.
// The floors of 2.5 and 3 keep tiny text from being split by small offsets.
bool same_visual_row(const RowSide& a, const RowSide& b) {
    if (!QELAlgorithm::is_same_line(a.rect, b.rect, true)) return false;
    float m = std::max(a.size, b.size);
    if (!is_positive_finite(m)) m = std::max(a.rect.height(), b.rect.height());
    const float tolerance = (a.from_baseline && b.from_baseline) ? std::max(0.8f * m, 2.5f) : std::max(0.65f * m, 3.0f);
    return std::fabs(a.y - b.y) <= tolerance;
}

// Size m of a rotated pair: the larger effective size, else the larger box height.
float pair_size(const TextSpan& a, const TextSpan& b) {
    float m = std::max(effective_span_font_size(a), effective_span_font_size(b));
    if (!is_positive_finite(m)) m = std::max(a.bbox.height(), b.bbox.height());
    return m;
}

}  // namespace

// ---- Small terms ----

bool word_gap_blank(const TextSpan& left, const TextSpan& right, Char* blank) {
    // Decides whether the gap between two runs is wide enough to stand for a word space and, if
    // the caller passes a target, writes that space to it. The left run must be passed first, as
    // the order is not worked out here. On false the target is left untouched.
    if (left.chars.empty() || right.chars.empty() || is_rotated_angle(left.angle) || is_rotated_angle(right.angle)) {
        return false;
    }
    // The glyphs where the runs meet: the rightmost of the left run, the leftmost of the right one.
    const Char* last = &left.chars.front();
    for (const Char& c : left.chars) {
        if (c.box.right > last->box.right) last = &c;
    }
    const Char* first = &right.chars.front();
    for (const Char& c : right.chars) {
        if (c.box.left < first->box.left) first = &c;
    }
    // A blank already at the join fills the gap, so no second one is made.
    if (is_blank_code_point(last->unicode) || is_blank_code_point(first->unicode)) return false;
    // East Asian and Thai text is written without spaces between words, so a wide gap there does
    // not mean a word break. The two ranges add CJK punctuation and the full-width and half-width
    // forms, and one such glyph on either side is enough to refuse.
    for (const int32_t cp : {last->unicode, first->unicode}) {
        const Script s = classify_codepoint(static_cast<std::uint32_t>(cp));
        if (is_east_asian_script(s) || s == Script::Thai || (cp >= 0x3000 && cp <= 0x303F) ||
            (cp >= 0xFF00 && cp <= 0xFFEF)) {
            return false;
        }
    }
    const float size = std::max(effective_span_font_size(left), effective_span_font_size(right));
    if (!is_positive_finite(size)) return false;
    const float end =
        std::isfinite(last->loose_right) && last->loose_right > last->box.left ? last->loose_right : last->box.right;
    // The origin is taken as the start only when it lies near the glyph's box. With size 10 and a
    // box starting at 100, origins from 90 to 105 are accepted; outside that the box edge is used.
    const float start = std::isfinite(first->origin.x) && first->origin.x <= first->box.left + 0.5f * size &&
                                first->origin.x >= first->box.left - size
                            ? first->origin.x
                            : first->box.left;
    // At size 10 the gap must be over 2, and exactly 2 is not enough. The negated comparison also
    // refuses a gap that is not a number.
    if (!std::isfinite(end) || !std::isfinite(start) || !(start - end > 0.2f * size)) return false;
    // The generated space fills exactly the measured gap. It borrows its vertical extent and
    // baseline from the last glyph of the left run, so it lines up with that run.
    if (blank != nullptr) {
        Char b;
        b.unicode = 0x20;
        b.char_code = 0x20;
        b.is_generated_space = true;
        b.keep = true;
        b.ascent = last->ascent;
        b.descent = last->descent;
        b.box = Rect(end, last->box.top, start, last->box.bottom);
        b.origin.x = end;
        b.origin.y = last->origin.y;
        *blank = b;
    }
    return true;
}

// Angles are in radians and are compared around the circle. 6.2830 and 0 differ by almost a full
// turn, which folds to about 0.0002, so they agree.
bool angles_agree(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 6.283185f);
    if (d > 3.1415925f) d = 6.283185f - d;
    return d <= 0.001f;
}

bool is_ocr_span(const TextSpan& span) { return span.is_recognised_text(); }

// The order of the fallbacks matters: the style size wins over the visual size, and the box height
// is the last resort. The result can be 0, so callers test it or put a floor under it, as
// get_span_baseline_y does with 2.
float effective_span_font_size(const TextSpan& span) {
    if (is_positive_finite(span.style.font_size)) return span.style.font_size;
    if (is_positive_finite(span.visual_size)) return span.visual_size;
    if (span.bbox.is_valid()) return span.bbox.height();
    return 0.0f;
}

bool span_font_sizes_compatible(const TextSpan& a, const TextSpan& b) {
    const float sa = a.style.font_size;
    const float sb = b.style.font_size;
    // An unknown size does not block a pair. Scripts are tested before the closeness rule because
    // they would fail it: 12 beside 6 differs by 100 percent of the smaller size, yet passes here
    // when the two spans sit like text and its superscript.
    if (!is_positive_finite(sa) || !is_positive_finite(sb)) return true;
    if (spans_have_inline_script_relationship(a, b)) return true;
    return sizes_close(sa, sb);
}

// ---- Orientation and same line ----

int QELAlgorithm::cal_text_line_orientation_by_rect(const Rect& rect, float horizontal_ratio, float vertical_ratio) {
    // The two ratios are replaced independently, so a caller may set one and leave the other at 0.
    const float a = horizontal_ratio <= 0.0f ? kDefaultHorizontalRatio : horizontal_ratio;
    const float b = vertical_ratio <= 0.0f ? kDefaultVerticalRatio : vertical_ratio;
    const float w = rect.width();
    const float h = rect.height();
    if (!rect.is_valid() || !(w > 0.0f) || !(h > 0.0f)) return olvan::common::kOrientationUnknown;
    // A short side under 10 gives no verdict, however long the box is. A 200 by 8 box has the
    // ratio 25 and is still unknown, so callers need another source for the direction of small
    // text.
    if (std::min(w, h) < 10.0f) return olvan::common::kOrientationUnknown;
    const float r = w / h;
    if (r >= a) return olvan::common::kOrientationHorizontal;
    if (r <= b) return olvan::common::kOrientationVertical;
    return olvan::common::kOrientationUnknown;
}

// The two-way form of the test above: whatever is not clearly vertical is horizontal, including
// invalid, empty and thin boxes. With the default ratios a 30 by 100 box (0.3) is horizontal here
// but unknown there.
bool QELAlgorithm::is_text_line_horizontal_by_rect(const Rect& rect, float horizontal_ratio, float vertical_ratio) {
    const float a = horizontal_ratio <= 0.0f ? kDefaultHorizontalRatio : horizontal_ratio;
    const float b = vertical_ratio <= 0.0f ? kDefaultVerticalRatio : vertical_ratio;
    const float w = rect.width();
    const float h = rect.height();
    if (!rect.is_valid() || !(w > 0.0f) || !(h > 0.0f) || std::min(w, h) < 10.0f) return true;
    const float r = w / h;
    return r >= a || r > b;
}

// Takes the first match in stored order, which need not be the leftmost glyph. On false the output
// keeps its old value.
bool QELAlgorithm::get_first_visible_text_origin_x(const TextLine& line, float* out_x) {
    if (out_x == nullptr) return false;
    for (const auto& span : line.spans) {
        for (const Char& c : span.chars) {
            // These four code points are the whole test for blanks: null, tab, space and the
            // ideographic space. A no-break space (0x00A0) therefore counts as visible here.
            if (c.unicode == 0x0000 || c.unicode == 0x0009 || c.unicode == 0x0020 || c.unicode == 0x3000) continue;
            if (!is_finite(c.origin.x)) continue;
            *out_x = c.origin.x;
            return true;
        }
    }
    return false;
}

bool QELAlgorithm::get_first_visible_text_origin_x(const TextObject& text, float* out_x) {
    if (out_x == nullptr) return false;
    // The output is written only on success, so a line of blanks leaves nothing behind when the
    // search moves on to the next line.
    for (const auto& line : text.lines) {
        if (get_first_visible_text_origin_x(line, out_x)) return true;
    }
    return false;
}

// ---- Baselines and axes ----

bool get_span_baseline_y(const TextSpan& span, float* out_y) {
    // A span flagged is_ocr yields no baseline, even if its glyphs have origins, and callers then
    // use box centres. Note that this reads the flag itself and not is_ocr_span.
    if (out_y == nullptr || span.is_ocr || span.chars.empty()) return false;
    // Origins may lie outside the box by one font size, and by at least 2. With size 10 and a box
    // from 100 to 112, origins from 90 to 122 count and others are dropped as stray. An invalid
    // box switches this check off.
    const float t = std::max(effective_span_font_size(span), 2.0f);
    const bool box_valid = span.bbox.is_valid();
    const auto counts = [&](const Char& c) {
        if (is_blank_code_point(c.unicode) || !is_finite(c.origin.y)) return false;
        if (c.ascent == 0.0f && c.descent == 0.0f) return false;
        return !(box_valid && (c.origin.y < span.bbox.top - t || c.origin.y > span.bbox.bottom + t));
    };
    // The glyphs of a run mostly stand on one baseline: then that is the median. A glyph at the
    // first counted glyph's baseline leaves that so whether it counts or not.
    auto c = span.chars.begin();
    const auto end = span.chars.end();
    while (c != end && !counts(*c)) ++c;
    if (c == end) return false;
    // The shortcut compares bit patterns, so it needs no buffer and no tolerance. Equal values
    // with different bits, such as 0.0 and -0.0, merely lead to the slower path below.
    const std::uint32_t first = std::bit_cast<std::uint32_t>(c->origin.y);
    bool one = true;
    for (++c; c != end; ++c) {
        // The cheap bit test comes first, so the longer check runs only for glyphs off the first
        // baseline.
        if (std::bit_cast<std::uint32_t>(c->origin.y) != first && counts(*c)) {
            one = false;
            break;
        }
    }
    if (one) {
        *out_y = std::bit_cast<float>(first);
        return true;
    }
    // Reached once a second counted baseline was found, so the buffer gets at least two entries
    // before the median is taken.
    std::vector<float> ys;
    ys.reserve(span.chars.size());
    for (const Char& c : span.chars) {
        if (counts(c)) ys.push_back(c.origin.y);
    }
    *out_y = upper_median(ys);
    return true;
}

// Finds one y for a group in three steps: baselines, box centres, then the fallback box. The flag
// reports whether baselines were used, which callers need to pick the matching tolerance. On false
// neither output is written.
bool get_spans_axis_y(const std::vector<TextSpan>& spans, const Rect& fallback, float* out_y,
                      bool* out_from_baselines) {
    if (out_y == nullptr || out_from_baselines == nullptr) return false;
    std::vector<float> baselines;
    baselines.reserve(spans.size());
    bool any_valid = false;
    for (const auto& s : spans) {
        if (!s.bbox.is_valid()) continue;
        any_valid = true;
        float y = 0.0f;
        if (get_span_baseline_y(s, &y)) baselines.push_back(y);
    }
    // One baseline is enough to leave the centres out. Mixing them would shift the median, since a
    // box centre normally lies above the baseline of the same text.
    if (!baselines.empty()) {
        *out_y = upper_median(baselines);
        *out_from_baselines = true;
        return true;
    }
    if (any_valid) {
        // No baseline: the median of the centres, in the same buffer.
        for (const auto& s : spans) {
            if (s.bbox.is_valid()) baselines.push_back(s.bbox.center_y());
        }
        *out_y = upper_median(baselines);
        *out_from_baselines = false;
        return true;
    }
    // Reached when the list is empty or has no span with a valid box.
    if (fallback.is_valid()) {
        *out_y = fallback.center_y();
        *out_from_baselines = false;
        return true;
    }
    return false;
}

// ---- Inline scripts and visual rows ----

bool spans_have_inline_script_relationship(const TextSpan& a, const TextSpan& b) {
    // Recognises a superscript or subscript by shape: a smaller span that overlaps a larger one
    // vertically and touches it, or nearly does, on x. The order of the arguments does not matter.
    // Missing sizes and vertical text (direction 2) give false.
    if (!a.bbox.is_valid() || !b.bbox.is_valid()) return false;
    if (a.direction == 2 || b.direction == 2) return false;
    // The plain difference is used without folding at a full turn, unlike angles_agree. An angle
    // that is not a number fails the negated test.
    if (!(std::fabs(a.angle - b.angle) <= olvan::common::kAngleTolerance)) return false;
    const bool b_smaller = b.style.font_size < a.style.font_size;
    const TextSpan& small = b_smaller ? b : a;
    const TextSpan& big = b_smaller ? a : b;
    if (!(small.style.font_size > 0.0f) || !(big.style.font_size > 0.0f)) return false;
    // Equal sizes end here, since neither span can then be the script of the other.
    if (!(small.style.font_size < big.style.font_size)) return false;
    // Boxes that merely touch vertically do not count, unlike on x. This keeps a small line
    // directly below a larger one from passing as its subscript.
    if (!(std::min(small.bbox.bottom, big.bbox.bottom) - std::max(small.bbox.top, big.bbox.top) > 0.0f)) return false;
    if (overlap_or_touch_on_x(small.bbox, big.bbox)) return true;
    const float gap =
        small.bbox.right < big.bbox.left ? big.bbox.left - small.bbox.right : small.bbox.left - big.bbox.right;
    // The allowed gap is one average char of the larger span, but at least 1: a 60 wide span of 10
    // chars allows 6. Without chars the divisor is 1, so the span's whole width is allowed.
    const float big_chars = std::max(1.0f, static_cast<float>(big.chars.size()));
    return gap <= std::max(1.0f, big.bbox.width() / big_chars);
}

bool is_same_horizontal_visual_row(const TextSpan& a, const TextSpan& b) {
    RowSide sa, sb;
    if (!span_row_side(a, sa) || !span_row_side(b, sb)) return false;
    return same_visual_row(sa, sb);
}

bool is_same_horizontal_visual_row(const std::vector<TextSpan>& a, const Rect& rect_a, const std::vector<TextSpan>& b,
                                   const Rect& rect_b) {
    RowSide sa, sb;
    if (!group_row_side(a, rect_a, sa) || !group_row_side(b, rect_b, sb)) return false;
    return same_visual_row(sa, sb);
}

bool is_same_horizontal_visual_row(const std::vector<TextSpan>& a, const Rect& rect_a, const TextSpan& b) {
    RowSide sa, sb;
    if (!group_row_side(a, rect_a, sa) || !span_row_side(b, sb)) return false;
    return same_visual_row(sa, sb);
}

bool small_piece_sits_on_row(const std::vector<TextSpan>& row, const Rect& row_box, const TextSpan& s) {
    if (row.empty() || !row_box.is_valid() || !s.bbox.is_valid()) return false;
    if (s.direction == 2 || is_rotated_angle(s.angle)) return false;
    if (std::any_of(row.begin(), row.end(),
                    [](const TextSpan& r) { return r.direction == 2 || is_rotated_angle(r.angle); })) {
        return false;
    }
    // A piece taller than the row cannot be a small part of it; the 0.01 absorbs rounding.
    if (s.bbox.height() > row_box.height() + 0.01f) return false;
    // The boxes may miss each other vertically by a little less than 0.3. A piece whose top is
    // 112.2 still meets a row ending at 112.
    if (!(s.bbox.top - 0.3f < row_box.bottom && row_box.top - 0.3f < s.bbox.bottom)) return false;
    RowSide side;
    if (!group_row_side(row, row_box, side)) return false;
    const float m = side.size;
    if (!is_positive_finite(m)) return false;
    float s_y = 0.0f;
    // Much tighter than same_visual_row: at size 10 the baselines may differ by 1.5 instead of 8,
    // so a superscript raised by 4 is refused.
    if (side.from_baseline && get_span_baseline_y(s, &s_y)) return std::fabs(side.y - s_y) <= std::max(0.15f * m, 1.0f);
    // Without two baselines the piece's middle must lie in the row's box and in the body of its
    // text: above the baseline by at most the font size, or near the row's middle.
    const float cy = s.bbox.center_y();
    if (cy < row_box.top || cy > row_box.bottom) return false;
    // With y growing downwards, a baseline at 100 and size 10, the centre may lie from 90 to
    // 102.5. The small part below the baseline leaves room for low marks such as commas.
    if (side.from_baseline) return cy >= side.y - m && cy <= side.y + 0.25f * m;
    return std::fabs(cy - side.y) <= 0.5f * m;
}

bool docx_ocr_spans_can_share_visual_row(const TextSpan& a, const TextSpan& b) {
    if (!is_ocr_span(a) || !is_ocr_span(b)) return false;
    if (!is_same_horizontal_visual_row(a, b)) return false;
    // A script pair returns before the size and height checks, which its smaller member could
    // fail.
    if (overlap_or_touch_on_x(a.bbox, b.bbox) && spans_have_inline_script_relationship(a, b)) return true;
    if (!span_font_sizes_compatible(a, b)) return false;
    const float ha = a.bbox.height();
    const float hb = b.bbox.height();
    if (!is_finite(ha)) return true;
    if (ha <= 0.0f || !is_positive_finite(hb)) return true;
    // Heights 10 and 15 still pass (5 against 5), 10 and 16 do not. A height that cannot be
    // compared was let through above.
    return std::fabs(ha - hb) <= 0.5f * std::min(ha, hb);
}

// ---- Rotated spans ----

RotatedSpanProjection project_span_to_rotated_axis(const TextSpan& span) {
    RotatedSpanProjection out;
    if (!span.bbox.is_valid()) return out;
    const float s = std::sin(span.angle);
    const float c = std::cos(span.angle);
    std::vector<float> along;
    std::vector<float> across;
    // The baseline runs along (cos, sin) of the span's angle on the page (y down).
    auto add = [&](float x, float y) {
        // Turns page coordinates into distance along the baseline and offset across it. At a
        // quarter turn (cos 0, sin 1) they become y and -x, so glyphs stacked down the page share
        // one offset.
        along.push_back(x * c + y * s);
        across.push_back(y * c - x * s);
    };
    for (const Char& ch : span.chars) {
        if (is_blank_code_point(ch.unicode)) continue;
        // Origins are preferred because they lie on the baseline. Box centres depend on the
        // glyph's shape, and a glyph with neither is skipped.
        if (is_finite(ch.origin.x) && is_finite(ch.origin.y)) {
            add(ch.origin.x, ch.origin.y);
        } else if (ch.box.is_valid() && is_finite(ch.box.center_x()) && is_finite(ch.box.center_y())) {
            add(ch.box.center_x(), ch.box.center_y());
        }
    }
    // A span that gave no point, such as one of blanks alone, is represented by its box centre.
    if (along.empty() && is_finite(span.bbox.center_x()) && is_finite(span.bbox.center_y())) {
        add(span.bbox.center_x(), span.bbox.center_y());
    }
    if (along.empty()) return out;
    const auto [lo, hi] = std::minmax_element(along.begin(), along.end());
    out.min_along = *lo;
    out.max_along = *hi;
    out.median_across = upper_median(across);
    // The range is divided by the number of points: five glyphs from 0 to 40 give 8. A single
    // point has no range and gets 1, which is also the floor.
    out.mean_advance =
        along.size() == 1 ? 1.0f : std::max(1.0f, (out.max_along - out.min_along) / static_cast<float>(along.size()));
    out.valid = true;
    return out;
}

bool should_merge_rotated_horizontal_spans(const TextSpan& a, const TextSpan& b) {
    if (!is_rotated_angle(a.angle) || !is_rotated_angle(b.angle) || !angles_agree(a.angle, b.angle)) return false;
    const RotatedSpanProjection pa = project_span_to_rotated_axis(a);
    const RotatedSpanProjection pb = project_span_to_rotated_axis(b);
    if (!pa.valid || !pb.valid) return false;
    const float m = pair_size(a, b);
    // This is the row test for slanted text, measured at right angles to the baseline: at size 10
    // the medians may differ by 8.
    if (std::fabs(pa.median_across - pb.median_across) > std::max(0.8f * m, 3.0f)) return false;
    // The spans are ordered by their start along the baseline, so the caller may pass them either
    // way round.
    const bool a_first = !(pb.min_along < pa.min_along);
    const RotatedSpanProjection& first = a_first ? pa : pb;
    const RotatedSpanProjection& later = a_first ? pb : pa;
    // For glyphs with origins, max_along is where the last glyph starts, not where it ends, so the
    // gap includes that glyph's own advance. Overlapping spans give a negative gap and pass.
    const float gap = later.min_along - first.max_along;
    return std::max({pa.mean_advance, pb.mean_advance, 5.0f}) > gap;
}

// ---- Span merge tests ----

bool should_merge_spans_on_axis(const TextSpan& a, const TextSpan& b, bool horizontal) {
    // The upright box of slanted text covers much more than its line, so box tests would mislead
    // and the projection is used. This applies to the horizontal axis alone; a vertical request
    // stays with the boxes.
    if (horizontal && (is_rotated_angle(a.angle) || is_rotated_angle(b.angle))) {
        if (!span_font_sizes_compatible(a, b)) return false;
        return should_merge_rotated_horizontal_spans(a, b);
    }
    if (horizontal) {
        if (!is_same_horizontal_visual_row(a, b) && !spans_have_inline_script_relationship(a, b)) return false;
    } else if (!QELAlgorithm::is_same_line(a.bbox, b.bbox, false)) {
        return false;
    }
    if (!angles_agree(a.angle, b.angle) || !span_font_sizes_compatible(a, b)) return false;
    float gap;
    if (horizontal) {
        const bool a_first = !(b.bbox.left < a.bbox.left);
        gap = a_first ? b.bbox.left - a.bbox.right : a.bbox.left - b.bbox.right;
    } else {
        const bool a_first = !(b.bbox.top < a.bbox.top);
        gap = a_first ? b.bbox.top - a.bbox.bottom : a.bbox.top - b.bbox.bottom;
    }
    // The wider average advance of the two is the limit, with a floor of 5. Advances 7 and 4 allow
    // any gap below 7, and overlapping boxes give a negative gap that passes.
    return std::max({span_advance(a, horizontal), span_advance(b, horizontal), 5.0f}) > gap;
}

bool QELAlgorithm::should_merge_spans(const TextSpan& a, const TextSpan& b) {
    if (is_rotated_angle(a.angle) || is_rotated_angle(b.angle)) {
        if (!span_font_sizes_compatible(a, b)) return false;
        return should_merge_rotated_horizontal_spans(a, b);
    }
    if (!is_same_horizontal_visual_row(a, b) && !spans_have_inline_script_relationship(a, b)) return false;
    if (!angles_agree(a.angle, b.angle)) return false;
    // Sizes are compared without the exemption for scripts. A 12 and 6 pair that got through the
    // row test as a script is refused here, while should_merge_spans_on_axis accepts its sizes.
    if (is_positive_finite(a.style.font_size) && is_positive_finite(b.style.font_size) &&
        !sizes_close(a.style.font_size, b.style.font_size)) {
        return false;
    }
    const bool a_first = a.bbox.left < b.bbox.left;
    const float gap = a_first ? b.bbox.left - a.bbox.right : a.bbox.left - b.bbox.right;
    return std::max({span_advance(a, true), span_advance(b, true), 5.0f}) > gap;
}

bool should_merge_spans_by_object_flow(const TextSpan& a, const TextSpan& b) {
    // A stored direction outranks the shape of the box. Only two known and different directions
    // refuse the pair outright; an unknown one follows its partner.
    const int flow_a = a.direction != 0 ? a.direction : flow_orientation(a.bbox);
    const int flow_b = b.direction != 0 ? b.direction : flow_orientation(b.bbox);
    if (flow_a != 0 && flow_b != 0 && flow_a != flow_b) return false;
    if ((flow_a == 2 || flow_b == 2) && should_merge_spans_on_axis(a, b, false)) return true;
    if ((flow_a == 1 || flow_b == 1) && should_merge_spans_on_axis(a, b, true)) return true;
    // Reached when both directions are unknown or the attempt above failed, so the shape of the
    // pair decides. Two 20 by 20 boxes stacked into a 20 by 45 union (0.44) are tried as vertical
    // text.
    Rect u = a.bbox;
    u.union_rect(b.bbox, false);
    const float w = u.width();
    const float h = u.height();
    if (u.is_valid() && w > 0.0f && h > 0.0f && std::min(w, h) >= 10.0f && w / h <= kFlowVerticalRatio &&
        w / h < kFlowHorizontalRatio) {
        return should_merge_spans_on_axis(a, b, false);
    }
    return should_merge_spans_on_axis(a, b, true);
}

bool resolve_line_is_horizon_for_object_merge(const std::vector<TextSpan>& spans) {
    Rect u;
    int horizontal = 0;
    int vertical = 0;
    for (const auto& s : spans) {
        u.union_rect(s.bbox, false);
        // Each span has one vote whatever its length. One whose direction and shape both say
        // nothing does not vote, but its box still enlarges the union used on a tie.
        int vote = s.direction;
        if (vote == 0) vote = flow_orientation(s.bbox);
        if (vote == 1) ++horizontal;
        if (vote == 2) ++vertical;
    }
    if (horizontal != vertical) return horizontal > vertical;
    return horizontal_by_union_shape(u);
}

bool resolve_object_is_horizon_for_object_merge(const std::vector<TextLine>& lines) {
    Rect u;
    int horizontal = 0;
    int vertical = 0;
    for (const auto& l : lines) {
        // Lines without spans are skipped before the union, so their boxes influence neither the
        // vote nor the tie-break. The rest always vote, as is_horizon has no unknown state.
        if (l.spans.empty()) continue;
        u.union_rect(l.bbox, false);
        if (l.is_horizon) {
            ++horizontal;
        } else {
            ++vertical;
        }
    }
    if (horizontal != vertical) return horizontal > vertical;
    return horizontal_by_union_shape(u);
}

}  // namespace quarnel::utils
