// Paragraph alignment classifier: per-line measurements, robust edge statistics and the
// decision cascade (two-line rule, justify tests, centre tests, side decision), the one-line
// three-zone rules, indents and vertical alignment.

#include "layout/align_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "model/box_union.h"

namespace quarnel::utils {

using olvan::common::AlignmentType;
using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Callers take the smaller of two guarded ratios and cap it at 1. With one limit at zero the other
// measure decides alone; with both at zero the edge counts as having no stability.
constexpr float kGuardedLimit = 1000000.0f;

// White space of the classifier: wider than the blank set of the other text tests.
bool is_align_blank(int32_t u) {
    // Code 0 counts as blank too, so a char without a character code neither starts nor ends the
    // visible part of a line.
    return u == 0 || (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || u == 0x180E ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

bool is_align_visible(const Char& c) { return !is_align_blank(c.unicode) && c.box.is_valid(); }

// An empty list reports no spread, the same answer as a list of equal values, so callers that care
// must check the size themselves.
float range_of(const std::vector<float>& v) {
    if (v.empty()) return 0.0f;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

// limit <= 0 counts as a huge ratio so that the guarded term never passes.
float guarded_ratio(float value, float limit) { return limit > 0.0f ? value / limit : kGuardedLimit; }

// Edge statistics of a plain list: median, MAD about it, range.
struct EdgeStats {
    float median = 0.0f;
    float mad = 0.0f;
    float range = 0.0f;
};

// The median comes first because the MAD is taken about it. For 10, 10, 12, 30 the median is 11,
// the deviations are 1, 1, 1, 19, the MAD is 1 and the range 20: one stray edge moves the range
// but hardly the MAD, which is why the tests below look at both.
EdgeStats edge_stats(const std::vector<float>& v) {
    EdgeStats s;
    s.median = QelAlignUtils::median_local(v).value_or(0.0f);
    s.mad = QelAlignUtils::mad_local(v, s.median);
    s.range = range_of(v);
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Measurements

namespace {

// Blank chars are passed over, so leading and trailing spaces do not widen a line, while the piece
// before an inner space stretches to the next visible char. A line without a usable piece falls
// back to its stored bbox.
Rect get_visible_glyph_rect(const TextLine& line) {
    // Each visible char gives a piece from its origin to the next visible char's origin (when
    // that lies further right), else to its own box right; the piece waits for its successor.
    olvan::common::ValidBoxUnion out;
    // Declared outside the span loop so that the last visible char of one span is closed against
    // the first of the next; only the line's final char ends at its own box.
    const Char* pending = nullptr;
    auto close = [&](const Char& c, const Char* next) {
        Rect piece = c.box;
        // A char without a finite origin keeps its plain box. When the next origin does not lie
        // further right, the piece ends at the char's own right side, and the max keeps that side
        // from falling left of the origin.
        if (std::isfinite(c.origin.x)) {
            piece.left = c.origin.x;
            if (next && std::isfinite(next->origin.x) && next->origin.x > c.origin.x) {
                piece.right = next->origin.x;
            } else {
                piece.right = std::max(c.box.right, c.origin.x);
            }
        }
        out.add(piece);
    };
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (!is_align_visible(c)) continue;
            if (pending) close(*pending, &c);
            pending = &c;
        }
    }
    if (pending) close(*pending, nullptr);
    return out.any() ? out.box() : line.bbox;
}

// The visible glyph rect of each line of a paragraph, in order.
std::vector<Rect> visible_line_rects(const TextObject& text) {
    // Gives one entry per line, also for lines with nothing visible, because callers index the
    // result together with text.lines.
    std::vector<Rect> rects;
    rects.reserve(text.lines.size());
    for (const TextLine& line : text.lines) rects.push_back(get_visible_glyph_rect(line));
    return rects;
}

// Visible left and right of a paragraph: the union of its lines' visible glyph rects, else its
// own rect.
std::pair<float, float> visible_extent(const TextObject& text, const std::vector<Rect>& line_rects) {
    Rect extent;
    for (const Rect& r : line_rects) {
        // Invalid line rects are left out here, though they stay in the list the classifier
        // measures.
        if (r.is_valid()) extent.union_rect(r, false);
    }
    if (extent.is_valid()) return {extent.left, extent.right};
    return {text.rect.left, text.rect.right};
}

}  // namespace

// Takes the list by value because nth_element reorders it. For an even count the lower middle
// value is the largest of the left part: 3, 9, 5, 7 gives upper 7, lower 5 and the median 6. An
// empty list gives no value, and each caller picks its own default.
std::optional<float> QelAlignUtils::median_local(std::vector<float> values) {
    if (values.empty()) return std::nullopt;
    const size_t n = values.size();
    const size_t mid = n / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const float upper = values[mid];
    if (n % 2 == 1) return upper;
    const float lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) * 0.5f;
}

float QelAlignUtils::mad_local(const std::vector<float>& values, float center) {
    if (values.empty()) return 0.0f;
    std::vector<float> dev;
    dev.reserve(values.size());
    for (float v : values) dev.push_back(std::fabs(v - center));
    return median_local(std::move(dev)).value_or(0.0f);
}

// Spans are ordered by left edge first, so storage order cannot produce false gaps. Touching and
// overlapping neighbours enter neither the sum nor the count: gaps of 4, -1 and 8 average 6. A
// line with fewer than two spans reports 0.
float QelAlignUtils::average_gap_local(const TextLine& line) {
    if (line.spans.size() < 2) return 0.0f;
    std::vector<const TextSpan*> spans;
    for (const TextSpan& s : line.spans) spans.push_back(&s);
    std::sort(spans.begin(), spans.end(),
              [](const TextSpan* a, const TextSpan* b) { return a->bbox.left < b->bbox.left; });
    double sum = 0.0;
    int count = 0;
    for (size_t i = 1; i < spans.size(); ++i) {
        const float gap = spans[i]->bbox.left - spans[i - 1]->bbox.right;
        if (gap > 0.0f) {
            sum += gap;
            ++count;
        }
    }
    return count > 0 ? static_cast<float>(sum / count) : 0.0f;
}

// The cut count is rounded down: at a share of 0.1, twelve values lose one at each end and seven
// lose none. Below five values the input order is kept, from five on the result is sorted, so
// callers must not tie positions in it to lines.
std::vector<float> QelAlignUtils::trimmed(const std::vector<float>& values) const {
    std::vector<float> out = values;
    if (settings_.trim_fraction > 0.0f && out.size() >= 5) {
        std::sort(out.begin(), out.end());
        const size_t k = static_cast<size_t>(settings_.trim_fraction * static_cast<float>(out.size()));
        // Guarantees that at least one value is left however large the trim share is set.
        if (2 * k < out.size()) {
            out.erase(out.end() - static_cast<std::ptrdiff_t>(k), out.end());
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    return out;
}

bool QelAlignUtils::is_symmetric(const RunContext& ctx, float median_left, float median_right) const {
    const Rect& col = *ctx.column_rect;
    const float cw = ctx.column_width;
    const float asym = std::fabs((median_left - col.left) - (col.right - median_right)) / cw;
    if (asym <= settings_.centre_tolerance) return true;
    return ctx.text_width / cw >= 0.9f && asym <= 1.2f * settings_.centre_tolerance;
}

// Appends to the lists, so it has to run exactly once on a fresh context, after line_rects was
// filled. The four lists stay parallel to the paragraph's lines from here on.
void QelAlignUtils::prepare_vectors(RunContext& ctx) const {
    for (const Rect& r : ctx.line_rects) {
        ctx.lefts.push_back(r.left);
        ctx.rights.push_back(r.right);
        ctx.centers.push_back((r.left + r.right) * 0.5f);
        ctx.widths.push_back(r.right - r.left);
    }
}

// May run again after the lefts or the column have changed, as detect_hanging_head and classify
// do. Each run overwrites all statistics, including the adjusted left ones from
// detect_first_line_indent, so it must not be repeated once a first-line indent was accepted.
void QelAlignUtils::compute_trim_stats(RunContext& ctx) const {
    std::vector<float> l = ctx.lefts;
    std::vector<float> r = ctx.rights;
    // Only copies are clamped: a line that sticks out of the column counts as standing at its edge
    // here, while ctx.lefts, ctx.rights and the centres keep the measured positions.
    if (ctx.column_rect && settings_.clip_edges_to_column) {
        for (float& v : l) v = std::max(v, ctx.column_rect->left);
        for (float& v : r) v = std::min(v, ctx.column_rect->right);
    }
    const EdgeStats sl = edge_stats(trimmed(l));
    const EdgeStats sr = edge_stats(trimmed(r));
    const EdgeStats sc = edge_stats(trimmed(ctx.centers));
    ctx.median_left = sl.median;
    ctx.mad_left = sl.mad;
    ctx.range_left = sl.range;
    ctx.median_right = sr.median;
    ctx.mad_right = sr.mad;
    ctx.range_right = sr.range;
    ctx.median_center = sc.median;
    ctx.mad_center = sc.mad;
    ctx.range_center = sc.range;

    // With the default of 4, a paragraph of five or more lines needs only the MAD or the range
    // within its limit, a shorter one needs both. The cap holds either way: six lines with a left
    // MAD of 1 but a range of 25 are not aligned, because 25 exceeds twice the limit of 10.
    const bool either = ctx.line_count > static_cast<size_t>(std::max(settings_.edge_test_or_min_lines, 0));
    const float cap = settings_.edge_range_cap_factor;
    auto stable = [&](float mad, float range, float mad_max, float range_max) {
        const bool a = mad <= mad_max;
        const bool b = range <= range_max;
        const bool joined = either ? (a || b) : (a && b);
        return joined && (cap <= 0.0f || range <= range_max * cap);
    };
    ctx.left_stable = stable(ctx.mad_left, ctx.range_left, settings_.left_edge_deviation, settings_.left_edge_range);
    ctx.right_stable =
        stable(ctx.mad_right, ctx.range_right, settings_.right_edge_deviation, settings_.right_edge_range);
    // The centre has no cap and needs only one of the two measures at any line count, so it passes
    // more easily than an edge does.
    ctx.center_stable = ctx.mad_center <= settings_.centre_deviation || ctx.range_center <= settings_.centre_range;
}

// Compares the first line's start with the median start of the others. Has to follow
// compute_trim_stats, whose left statistics it replaces on success. On every other way out, the
// two-line one included, those statistics stay as they were.
void QelAlignUtils::detect_first_line_indent(RunContext& ctx) const {
    const size_t n = ctx.lefts.size();
    if (n < 2) return;
    const float first = ctx.lefts[0];
    const std::vector<float> rest(ctx.lefts.begin() + 1, ctx.lefts.end());
    const std::vector<float> rest_trimmed = trimmed(rest);
    const float rest_edge = n == 2 ? ctx.lefts[1] : median_local(rest_trimmed).value_or(0.0f);
    const float cw = ctx.column_width;
    // A first line that starts further left gives 0 here and is left to detect_hanging_head. In a
    // column 500 wide, a start at 70 over a body at 50 gives 0.04, between the limits of 0.01 and
    // 0.12, and goes on to the stability test.
    const float ratio = std::max(first - rest_edge, 0.0f) / cw;
    // Written as a negated comparison so that a NaN ratio also ends the search.
    if (!(ratio >= settings_.first_indent_min_share)) return;
    // A deep indent is believed only when the body stands on the column's left edge and the first
    // line reaches its right edge, since short centred or right-aligned lines can show the same
    // step. In a column 500 wide an indent of 80 (0.16) needs both gaps within 5 points.
    if (ratio > settings_.first_indent_max_share) {
        if (!ctx.column_rect || n < 3) return;
        const float touch = std::max(2.0f, settings_.edge_touch_share * cw);
        const float left_gap = std::max(rest_edge - ctx.column_rect->left, 0.0f);
        const float right_gap = std::max(ctx.column_rect->right - ctx.rights[0], 0.0f);
        if (!(left_gap <= touch && right_gap <= touch)) return;
    }
    // One remaining line has no spread to test. The statistics are not adjusted either:
    // try_double_line works from the flag and the measured edges of both lines.
    if (n == 2) {
        ctx.has_first_line_indent = true;
        return;
    }
    const bool rest_stable = mad_local(rest_trimmed, rest_edge) <= settings_.left_edge_deviation ||
                             range_of(rest_trimmed) <= settings_.left_edge_range;
    if (!rest_stable) return;

    // Accepted: the left statistics are taken as if the first line started at the rest edge.
    std::vector<float> lefts = ctx.lefts;
    // Only this copy is changed. ctx.lefts[0] keeps its real position, so the strict justify test,
    // the tail justify test and the side-block check each skip the first line themselves when the
    // flag is set.
    lefts[0] = rest_edge;
    const EdgeStats s = edge_stats(trimmed(lefts));
    ctx.median_left = s.median;
    ctx.mad_left = s.mad;
    ctx.range_left = s.range;
    const bool either = ctx.line_count > static_cast<size_t>(std::max(settings_.edge_test_or_min_lines, 0));
    const bool a = s.mad <= settings_.left_edge_deviation;
    const bool b = s.range <= settings_.left_edge_range;
    const float cap = settings_.edge_range_cap_factor;
    ctx.left_stable = (either ? (a || b) : (a && b)) && (cap <= 0.0f || s.range <= settings_.left_edge_range * cap);
    ctx.has_first_line_indent = true;
}

// A term set in the margin (a description entry, a command name) starts the first line, or the
// first two when a second term stands under it, left of a body whose lines share one left edge.
// Such lines are taken as starting at the body edge, so that the term decides no alignment: the
// hanging indent itself is measured from the lines by `compute_indents`.
void QelAlignUtils::detect_hanging_head(RunContext& ctx) const {
    const size_t n = ctx.lefts.size();
    // The two kinds of indent exclude each other: the compute_trim_stats call below would wipe the
    // left statistics adjusted for a first-line indent.
    if (n < 3 || ctx.has_first_line_indent || !ctx.column_rect) return;
    const float cw = ctx.column_width;
    const float step = std::max(2.0f, settings_.first_indent_min_share * cw);
    // One head line is tried before two, and at least two body lines must remain. With starts 40,
    // 40, 100, 100, 100 the first try leaves a rest with a range of 60 and fails; the second
    // leaves a steady edge at 100 and succeeds.
    for (size_t head = 1; head <= 2 && n - head >= 2; ++head) {
        const std::vector<float> rest(ctx.lefts.begin() + static_cast<std::ptrdiff_t>(head), ctx.lefts.end());
        const std::vector<float> rest_trimmed = trimmed(rest);
        const float edge = median_local(rest_trimmed).value_or(0.0f);
        // Both measures are required here whatever the line count, so the body has to be steadier
        // than compute_trim_stats asks of a long paragraph.
        const bool rest_stable = mad_local(rest_trimmed, edge) <= settings_.left_edge_deviation &&
                                 range_of(rest_trimmed) <= settings_.left_edge_range;
        if (!rest_stable) continue;
        bool all_left = true;
        // Each head line must stand clear of the body by more than the step, which is 5 points in
        // a column 500 wide and never under 2.
        for (size_t i = 0; i < head; ++i) all_left = all_left && ctx.lefts[i] < edge - step;
        if (!all_left) continue;
        // A centred paragraph has a long first line that passes the body on both sides.
        const std::vector<float> rest_r(ctx.rights.begin() + static_cast<std::ptrdiff_t>(head), ctx.rights.end());
        const std::vector<float> rest_c(ctx.centers.begin() + static_cast<std::ptrdiff_t>(head), ctx.centers.end());
        const float rest_right = *std::max_element(rest_r.begin(), rest_r.end());
        const float rest_centre = median_local(rest_c).value_or(0.0f);
        // A first line from 50 to 450 over a body from 100 to 400 passes it on the right and
        // shares its centre of 250, so it is no hanging term. Returning rather than continuing
        // also stops the two-line try, and nothing has been changed yet.
        if (ctx.rights[0] > rest_right + settings_.right_edge_range &&
            std::fabs(ctx.centers[0] - rest_centre) <= settings_.centre_range) {
            return;
        }
        for (size_t i = 0; i < head; ++i) {
            // Unlike the first-line case, the context itself is rewritten, so all later tests see
            // the moved line. A term line from 40 to 460 over a body edge of 100 becomes 360 wide
            // with its centre at 280; one that ends before the body edge gets width 0. The right
            // edges and line_rects are untouched.
            ctx.lefts[i] = edge;
            ctx.widths[i] = std::max(ctx.rights[i] - edge, 0.0f);
            ctx.centers[i] = (edge + ctx.rights[i]) * 0.5f;
        }
        ctx.hanging_head_lines = head;
        compute_trim_stats(ctx);
        return;
    }
}

// Has to follow both indent detectors: it reads the first-line flag and the widths that a hanging
// head may have shortened.
void QelAlignUtils::compute_space_features(RunContext& ctx) const {
    if (!ctx.paragraph) return;
    const auto& lines = ctx.paragraph->lines;
    ctx.max_width = ctx.widths.empty() ? 0.0f : *std::max_element(ctx.widths.begin(), ctx.widths.end());

    // Per-line mean gaps; the body is every line but the last.
    std::vector<float> gaps;
    // Lines of a single span contribute a gap of 0 and pull the medians down, so the gap features
    // say something only where most lines have several spans.
    gaps.reserve(lines.size());
    for (const TextLine& line : lines) gaps.push_back(average_gap_local(line));
    const float g_all = median_local(gaps).value_or(0.0f);
    if (!gaps.empty()) gaps.pop_back();
    const float g_body = median_local(gaps).value_or(0.0f);
    // The body median is compared with the median of all lines. Mean gaps of 6, 4 and 1 give 4 for
    // all and 5 for the first two, a ratio of 1.25, which just counts as stretched. When both
    // medians are 0 the divisor is 1, which avoids a division by zero.
    const float base = g_all > 0.0f ? g_all : g_body;
    const float denominator = base > 0.0f ? base : 1.0f;
    ctx.body_gap_wide = g_body / denominator >= settings_.body_gap_stretch_ratio;
    ctx.all_gap_wide = g_all / denominator >= settings_.all_gap_stretch_ratio;

    ctx.full_width_lines = 0;
    // The last line is left out, since a paragraph may end anywhere. With a widest line of 400 a
    // line is full from 360, and an indented first line already from 342, as its indent costs it
    // width.
    for (size_t i = 0; i + 1 < ctx.line_count && i < ctx.widths.size(); ++i) {
        float threshold = settings_.full_line_ratio * ctx.max_width;
        if (i == 0 && ctx.has_first_line_indent) threshold *= 0.95f;
        if (ctx.widths[i] >= threshold) ++ctx.full_width_lines;
    }
    // The share is taken over all lines but the last, matching the loop above and full_share_of.
    ctx.mostly_full_width =
        ctx.line_count > 1 && static_cast<float>(ctx.full_width_lines) / static_cast<float>(ctx.line_count - 1) >= 0.6f;
}

// Works from the paragraph's rect and the scalar fields of the context alone, because classify
// calls it before the per-line lists exist. Margins, offset and width are compared as shares of
// the column: symmetry first, then width, then ever tighter limits before a line counts as
// centred.
AlignmentType QelAlignUtils::single_line(const RunContext& ctx) const {
    if (!ctx.paragraph || !ctx.column_rect) return olvan::common::kAlignNone;
    const Rect& col = *ctx.column_rect;
    const float cw = ctx.column_width;
    const float l = ctx.paragraph->rect.left;
    const float r = ctx.paragraph->rect.right;
    // Text that sticks out of the column is given a margin of 0, so it counts as touching that
    // edge.
    const float lg = std::max(0.0f, l - col.left);
    const float rg = std::max(0.0f, col.right - r);
    const float lgr = lg / cw;
    const float rgr = rg / cw;
    const float asym = std::fabs(lg - rg);
    const float asymr = asym / cw;
    const float cor = std::fabs((l + r) * 0.5f - (col.left + col.right) * 0.5f) / cw;
    const float wr = (r - l) / cw;
    const float touch = settings_.edge_touch_share;
    const float sym_r = settings_.centre_tolerance;
    const float off_r = settings_.centre_offset_share;

    // A touching edge wins over the size of the margins, with the left one asked first; otherwise
    // the smaller margin names the side and a tie goes left. by_gaps does only the second half of
    // this.
    auto side = [&]() -> AlignmentType {
        if (lgr <= touch) return olvan::common::kAlignLeft;
        if (rgr <= touch) return olvan::common::kAlignRight;
        return rg < lg ? olvan::common::kAlignRight : olvan::common::kAlignLeft;
    };
    auto by_gaps = [&]() { return rg < lg ? olvan::common::kAlignRight : olvan::common::kAlignLeft; };

    // Either form of the tolerance is enough, which helps small columns: margins of 30 and 33 in a
    // column 100 wide differ by 0.03, above 0.015, but by only 3 points, within 4.
    const bool symmetric = asymr <= sym_r || asym <= settings_.centre_tolerance_pt;
    bool centred = cor <= off_r;
    const bool wide = wr >= settings_.centred_line_max_width;
    if (!symmetric) {
        if (!wide) return side();
        centred = false;
    } else if (!wide) {
        if (!centred) return side();
        if (!ctx.is_narrow) return olvan::common::kAlignCenter;
        // When the visible text is narrow for its column, a small offset says little, so both
        // limits are halved to 0.0075 and 0.01.
        if (asymr <= 0.5f * sym_r && cor <= 0.5f * off_r) return olvan::common::kAlignCenter;
        return side();
    }
    // Wide line.
    if (lgr <= touch && rgr <= touch && wr >= settings_.justified_line_min_width) return olvan::common::kAlignJustify;
    if (lgr <= touch && rgr > touch) return olvan::common::kAlignLeft;
    if (rgr <= touch && lgr > touch) return olvan::common::kAlignRight;
    // From here on the line is wide and does not touch exactly one edge. A clear difference of the
    // margins settles the side before centring is considered.
    if (asymr >= settings_.side_asymmetry_share)
        return rg <= lg ? olvan::common::kAlignRight : olvan::common::kAlignLeft;
    // A wide line has little room to move, so centring needs half the usual limits and both edges
    // free. In a column 500 wide, a line of 420 with margins 40 and 40 goes on to centre, while 38
    // and 42 differ by 0.008, more than 0.0075, and give left.
    if (asymr > 0.5f * sym_r || !centred || lgr <= touch || rgr <= touch || cor > 0.5f * off_r) return by_gaps();
    if (!ctx.is_narrow) return olvan::common::kAlignCenter;
    if (asymr <= 0.4f * sym_r && cor <= 0.4f * off_r) return olvan::common::kAlignCenter;
    return by_gaps();
}

// ---------------------------------------------------------------------------------------------
// Two-line rule and justify tests

bool QelAlignUtils::try_double_line(RunContext& ctx, AlignmentType& result, bool) const {
    if (ctx.line_count != 2 || ctx.lefts.size() != 2) return false;
    const Rect& col = *ctx.column_rect;
    const float cw = ctx.column_width;
    float band_left = col.left;
    float band_right = col.right;
    float bw = cw;
    const float min_left = std::min(ctx.lefts[0], ctx.lefts[1]);
    const float max_right = std::max(ctx.rights[0], ctx.rights[1]);
    auto band_width = [](float l, float r) { return r - l > 1.0f ? r - l : 1.0f; };
    const auto type = ctx.paragraph ? ctx.paragraph->type : olvan::common::kUnknow;
    // A list item is set in from the column by its nature, so its own leftmost start serves as the
    // band's left edge.
    if (type == olvan::common::kOrderedList) {
        band_left = min_left;
        bw = band_width(band_left, band_right);
    } else if (type == olvan::common::kParagraph) {
        const float tol = std::max(0.02f * cw, 2.0f);
        const float rg = std::max(col.right - max_right, 0.0f);
        const float lg = std::max(min_left - col.left, 0.0f);
        // A block that reaches the right edge but starts a little way in is judged from its own
        // left edge. In a column 500 wide the tolerance is 10: margins of 40 left and 3 right
        // qualify, as 40 is above 13 and at most 75, and the band becomes 460 wide.
        if (rg <= tol && lg > tol + rg && lg <= 0.15f * cw) {
            band_left = min_left;
            bw = band_width(band_left, band_right);
        } else if (ctx.text_width < 0.75f * cw) {
            // A block under three quarters of the column is judged in its own extent, so its two
            // lines are compared with each other instead of with a column they never fill.
            band_left = min_left;
            band_right = max_right;
            bw = band_width(band_left, band_right);
        }
    }
    // A line end is flush within 2 points or 1% of the band, whichever is more. The gap is signed,
    // so an end outside the band is flush as well.
    const float touch = settings_.edge_touch_share * bw;
    auto flush_left = [&](int i) {
        const float g = ctx.lefts[i] - band_left;
        return g <= 2.0f || g <= touch;
    };
    auto flush_right = [&](int i) {
        const float g = band_right - ctx.rights[i];
        return g <= 2.0f || g <= touch;
    };
    const bool l0 = flush_left(0), l1 = flush_left(1), r0 = flush_right(0), r1 = flush_right(1);
    const float indent = ctx.has_first_line_indent ? std::max(ctx.lefts[0] - ctx.lefts[1], 0.0f) : 0.0f;
    const float w0 = ctx.widths[0] / bw;
    // The indent is given back to the first line before asking whether it is full: 440 points
    // after an indent of 20 in a band of 480 is 0.917 alone but 0.958 with the indent, which
    // passes the limit of 0.95.
    const float w0i = (ctx.widths[0] + indent) / bw;
    const float c0 = ctx.centers[0], c1 = ctx.centers[1];
    const float tol_pt = settings_.centre_tolerance_pt;
    // Two things are needed: the centres agree with each other, and their mean lies near the
    // middle of the band. Two lines centred on each other but off to one side do not pass.
    const bool centred_pair =
        std::fabs(c0 - c1) <= tol_pt && std::fabs((c0 + c1) * 0.5f - (band_left + band_right) * 0.5f) <= tol_pt;

    using olvan::common::kAlignCenter;
    using olvan::common::kAlignJustify;
    using olvan::common::kAlignLeft;
    using olvan::common::kAlignRight;
    // With an indented first line the second one carries the evidence: flush left settles it as
    // justified or left before right and centre are tried. The last branch compares the second
    // line's margins only, since the indent would distort the first line's.
    if (ctx.has_first_line_indent) {
        if (l1 && (indent > 0.0f || l0)) {
            result = w0i >= settings_.justified_line_min_width ? kAlignJustify : kAlignLeft;
        } else if (r0 && r1) {
            result = kAlignRight;
        } else if (centred_pair) {
            result = kAlignCenter;
        } else if (l1 && !r1) {
            result = kAlignLeft;
        } else if (r1 && !l1) {
            result = kAlignRight;
        } else {
            const float rgap = band_right - ctx.rights[1];
            const float lgap = ctx.lefts[1] - band_left;
            result = rgap < lgap ? kAlignRight : kAlignLeft;
        }
        return true;
    }
    if (l0 && l1) {
        // The second line is the paragraph's last and may be short even in justified text, so only
        // the first line's width can tell justified from left.
        result = w0 >= settings_.justified_line_min_width ? kAlignJustify : kAlignLeft;
    } else if (ctx.lefts[0] - col.left <= std::max(2.0f, settings_.edge_touch_share * cw) && !l1 && r0 && r1 &&
               ctx.lefts[1] - ctx.lefts[0] <= 0.25f * cw) {
        // A term hanging in the margin before a body line: both lines fill the band to its right
        // edge from their own starts, which right alignment cannot tell from a justified pair.
        result = kAlignJustify;
    } else if (l1 && !r1 && ctx.lefts[0] > ctx.lefts[1]) {
        // The first line starts further in (after a run-in heading, or indented), the last one is
        // flush left and ragged right: a left-aligned paragraph, justified when its first line
        // reaches the right edge.
        const float w = (ctx.rights[0] - ctx.lefts[1]) / bw;
        result = r0 && w >= settings_.justified_line_min_width ? kAlignJustify : kAlignLeft;
    } else if (r0 && r1) {
        result = kAlignRight;
    } else if (centred_pair) {
        result = kAlignCenter;
    } else if (ctx.lefts[1] > ctx.lefts[0] && ctx.rights[0] >= ctx.rights[1]) {
        // The second line starts further in and ends no further out than the first, which reads as
        // a continuation set in under it.
        result = kAlignLeft;
    } else if (ctx.left_stable && !ctx.right_stable) {
        // Nothing about the band matched, so the general edge tests from compute_trim_stats get
        // their say before the margins do.
        result = kAlignLeft;
    } else if (ctx.right_stable && !ctx.left_stable) {
        result = kAlignRight;
    } else {
        // Last resort: the side with the smaller mean margin wins and a tie goes left.
        const float rmean = ((band_right - ctx.rights[0]) + (band_right - ctx.rights[1])) * 0.5f;
        const float lmean = ((ctx.lefts[0] - band_left) + (ctx.lefts[1] - band_left)) * 0.5f;
        result = rmean < lmean ? kAlignRight : kAlignLeft;
    }
    return true;
}

namespace {

// Returns 0 when no line has any width. With the default limits that fails the justify tests,
// which want a minimum, but counts as short in try_short_last_line_center.
float last_line_ratio(const QelAlignUtils::RunContext& ctx) {
    if (ctx.max_width <= 0.0f || ctx.widths.empty()) return 0.0f;
    return ctx.widths.back() / ctx.max_width;
}

float full_share_of(const QelAlignUtils::RunContext& ctx) {
    if (ctx.line_count < 2) return 0.0f;
    return static_cast<float>(ctx.full_width_lines) / static_cast<float>(ctx.line_count - 1);
}

}  // namespace

// The strictest test, and the first that classify tries. It demands enough lines, two aligned
// edges, mostly full lines and a last line that is not tiny, all at once; a miss leaves result
// alone and the gentler tests follow.
bool QelAlignUtils::try_strict_justify(RunContext& ctx, AlignmentType& result) const {
    const size_t n = ctx.line_count;
    if (n < static_cast<size_t>(std::max(settings_.justify_min_lines, 0)) || !ctx.left_stable || !ctx.right_stable) {
        return false;
    }
    const float cw = ctx.column_width;
    const size_t first = ctx.has_first_line_indent ? 1 : 0;
    const std::vector<float> lefts(ctx.lefts.begin() + static_cast<std::ptrdiff_t>(std::min(first, ctx.lefts.size())),
                                   ctx.lefts.end());
    const float span_l = range_of(lefts);
    const float span_r = range_of(ctx.rights);
    const bool tight_ratio =
        span_l / cw <= settings_.strict_left_range_share && span_r / cw <= settings_.strict_right_range_share;
    const bool tight_abs = span_l <= settings_.left_edge_range && span_r <= settings_.right_edge_range;
    bool consistent = true;
    // The raw spread is set against the trimmed one to see whether trimming hid a stray line: a
    // raw span of 12 over a trimmed range of 6 gives 2 and fails the limit of 1.6. Ranges near 0
    // are not divided, as the quotient would say nothing.
    if (ctx.range_left > 0.01f && ctx.range_right > 0.01f) {
        consistent = span_l / std::max(0.001f, ctx.range_left) <= settings_.strict_flush_margin &&
                     span_r / std::max(0.001f, ctx.range_right) <= settings_.strict_flush_margin;
    }
    // A MAD of 0 offers no scale, and every deviation would be an outlier, so the left range limit
    // is used in its place. With a MAD of 1.5 the tolerance is 4.5 points.
    const float left_tol =
        ctx.mad_left > 0.0f ? ctx.mad_left * settings_.strict_deviation_factor : settings_.left_edge_range;
    const float right_tol =
        ctx.mad_right > 0.0f ? ctx.mad_right * settings_.strict_deviation_factor : settings_.left_edge_range;
    size_t left_out = 0, right_out = 0;
    for (size_t i = first; i < ctx.lefts.size(); ++i) {
        if (std::fabs(ctx.lefts[i] - ctx.median_left) > left_tol) ++left_out;
    }
    for (float r : ctx.rights) {
        if (std::fabs(r - ctx.median_right) > right_tol) ++right_out;
    }
    const float nf = static_cast<float>(n);
    // Edges whose raw spread is within the absolute limits need no outlier count.
    const bool outliers_ok = tight_abs || (static_cast<float>(left_out) / nf <= settings_.strict_outlier_share &&
                                           static_cast<float>(right_out) / nf <= settings_.strict_outlier_share);
    // A narrow paragraph has to be more convincing: with the defaults the share of full lines
    // rises from 0.7 to 0.8, the allowed edge range falls from 0.08 to 0.06 of the column, and the
    // last line must reach 0.35 of the widest instead of 0.3.
    const float full_limit = settings_.justify_full_share + (ctx.is_narrow ? 0.1f : 0.0f);
    const float range_limit = settings_.justify_margin_max * (ctx.is_narrow ? 0.75f : 1.0f);
    const float last_limit = settings_.justify_last_line_min + (ctx.is_narrow ? 0.05f : 0.0f);
    const float rl = ctx.range_left / cw;
    const float rr = ctx.range_right / cw;
    if (full_share_of(ctx) >= full_limit && rl <= range_limit && rr <= range_limit &&
        std::fabs(rl - rr) <= settings_.justify_margin_balance && tight_ratio && (tight_abs || consistent) &&
        outliers_ok && last_line_ratio(ctx) >= last_limit && (ctx.mostly_full_width || ctx.body_gap_wide)) {
        result = olvan::common::kAlignJustify;
        return true;
    }
    return false;
}

// Separates the last line from the body and asks how its margins differ from the body's. A tail
// that keeps the left edge and ends early is the mark of justified or left text; one set in on
// both sides suggests centring. Returning false hands the paragraph on to the centre tests.
bool QelAlignUtils::try_traditional_tail_justify(RunContext& ctx, AlignmentType& result) const {
    const size_t n = ctx.line_count;
    if (n < 3) return false;
    const size_t begin = ctx.has_first_line_indent ? 1 : 0;
    const size_t end = n - 1;  // the last line is the tail
    if (end <= begin) return false;
    const size_t b = end - begin;
    const std::vector<float> body_l(ctx.lefts.begin() + static_cast<std::ptrdiff_t>(begin),
                                    ctx.lefts.begin() + static_cast<std::ptrdiff_t>(end));
    const std::vector<float> body_r(ctx.rights.begin() + static_cast<std::ptrdiff_t>(begin),
                                    ctx.rights.begin() + static_cast<std::ptrdiff_t>(end));
    const std::vector<float> body_w(ctx.widths.begin() + static_cast<std::ptrdiff_t>(begin),
                                    ctx.widths.begin() + static_cast<std::ptrdiff_t>(end));
    const std::vector<float> tl = trimmed(body_l);
    const std::vector<float> tr = trimmed(body_r);
    const float m_l = median_local(tl).value_or(0.0f);
    const float m_r = median_local(tr).value_or(0.0f);
    float mad_l = 0.0f, mad_r = 0.0f, range_l = 0.0f, range_r = 0.0f;
    // Three lines with an indented first one leave a body of one line. Its spreads stay 0 and the
    // steadiness check below is skipped, because one line proves nothing about an edge.
    if (b >= 2) {
        mad_l = mad_local(tl, m_l);
        mad_r = mad_local(tr, m_r);
        range_l = range_of(tl);
        range_r = range_of(tr);
    }
    const float m_w = median_local(body_w).value_or(0.0f);
    const float cw = ctx.column_width;
    const float tw = ctx.text_width;
    // The width the body is expected to fill. It is the column unless is_ocr_source_block accepts
    // the lines or the block is narrow; then the text's own width is used. A body of 290 in a text
    // 300 wide and a column of 500 is 0.58 of the column but 0.97 of its own block.
    float ref = cw;
    if (!ctx.paragraph->lines.empty() && is_ocr_source_block(ctx.paragraph->lines)) {
        ref = std::min(std::max(1.0f, tw), cw);
    } else if (tw < 0.75f * cw && m_w <= tw + settings_.right_edge_range) {
        ref = tw;
    }
    const float body_ratio = m_w / ref;
    const Rect& last = ctx.paragraph->lines.back().bbox;
    // A body without width yields 1, so the tail is not taken as short.
    const float last_ratio = m_w <= 0.0f ? 1.0f : (last.right - last.left) / m_w;
    size_t full = 0;
    for (float w : body_w) {
        if (w >= settings_.wide_block_ratio * ref) ++full;
    }
    // A full body over a clearly short tail earns its right edge some extra room: in a column 500
    // wide the range may reach 10 points instead of 8. Without that pattern the normal right-edge
    // limits apply.
    const float right_room = std::max(0.02f * cw, settings_.right_edge_range);
    const bool tail_ok = body_ratio >= settings_.wide_block_ratio && last_ratio <= settings_.short_last_line_ratio &&
                         static_cast<float>(full) / static_cast<float>(b) >= settings_.justify_full_share &&
                         range_r <= right_room && mad_r <= std::max(0.5f * right_room, settings_.right_edge_deviation);
    if (b >= 2) {
        const bool left_ok = mad_l <= settings_.left_edge_deviation || range_l <= settings_.left_edge_range;
        const bool right_ok =
            range_r <= settings_.right_edge_range || mad_r <= settings_.right_edge_deviation || tail_ok;
        if (!(left_ok && right_ok)) return false;
    }
    const Rect& col = *ctx.column_rect;
    const float llg = (last.left - col.left) / cw;
    const float lrg = (col.right - last.right) / cw;
    const float blg = (m_l - col.left) / cw;
    const float brg = (col.right - m_r) / cw;
    // dl and dr say how much further in the last line stands than the body, as shares of the
    // column. Body margins of 0.02 on both sides and a last line with 0.02 and 0.40 give 0 on the
    // left and 0.38 on the right.
    const float dl = llg - blg;
    const float dr = lrg - brg;
    const float lco = std::fabs((last.left + last.right) * 0.5f - (col.left + col.right) * 0.5f) / cw;
    const float basym = std::fabs(blg - brg);
    const float sym = settings_.centre_tolerance;
    const float t = std::max((ctx.is_narrow ? 0.6f : 0.8f) * sym, 0.015f);
    // Asked before the justify answers: the tail must be set in from the body on both sides by
    // nearly the same amount and sit in the middle of the column, under a body with even margins.
    if (lco <= settings_.centre_offset_share && basym <= 1.2f * sym && dl >= t && dr >= t &&
        std::fabs(llg - lrg) <= 1.5f * sym) {
        result = olvan::common::kAlignCenter;
        return true;
    }
    // The body's own spread is added to the allowance, so a ragged edge forgives the tail more.
    // With an even body the allowance is 0.05 of the column, and the tail with 0.38 on the right
    // has left that edge.
    const float tol = std::max(settings_.justify_margin_balance, 0.005f);
    const float left_tol = range_l / cw + tol;
    const float right_tol = range_r / cw + tol;
    const bool left_in = std::fabs(dl) <= left_tol;
    const bool right_in = std::fabs(dr) <= right_tol;
    const bool fills = body_ratio >= settings_.wide_block_ratio;
    if (left_in && !right_in) {
        // The tail kept the left edge and gave up the right one. Both justified and left text end
        // this way, so the body's width decides between them.
        result = fills ? olvan::common::kAlignJustify : olvan::common::kAlignLeft;
        return true;
    }
    if (right_in && !left_in) {
        result = olvan::common::kAlignRight;
        return true;
    }
    // The tail left both edges without passing the centre test above, so this test has no answer.
    if (!left_in && !right_in) return false;
    // The tail fits the body on both sides. If the body does not fill its width, the side from
    // which the tail drifts less wins; on a tie it is the side with the smaller MAD, and right if
    // those are equal too.
    if (fills) {
        result = olvan::common::kAlignJustify;
    } else if (std::fabs(dl) > std::fabs(dr) + 0.000001f) {
        result = olvan::common::kAlignRight;
    } else if (std::fabs(dr) > std::fabs(dl) + 0.000001f) {
        result = olvan::common::kAlignLeft;
    } else {
        result = mad_l >= mad_r ? olvan::common::kAlignRight : olvan::common::kAlignLeft;
    }
    return true;
}

bool QelAlignUtils::try_weak_justify(RunContext& ctx, AlignmentType& result, float left_range_ratio,
                                     float right_range_ratio, float full_share) const {
    // The limits are those of strict justify eased by a tenth: ranges up to 0.088 of the column, a
    // full-line share from 0.63 and a last line from 0.27 of the widest. Edge alignment is not
    // checked here; classify calls this only after the side-block check, which demands two aligned
    // edges.
    const float range_limit = 1.1f * settings_.justify_margin_max;
    if (left_range_ratio <= range_limit && right_range_ratio <= range_limit &&
        full_share >= 0.9f * settings_.justify_full_share &&
        ctx.line_count >= static_cast<size_t>(std::max(settings_.justify_min_lines, 0)) &&
        last_line_ratio(ctx) >= 0.9f * settings_.justify_last_line_min) {
        result = olvan::common::kAlignJustify;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Centre tests

namespace {

// Median, MAD and range of the first `count` entries of a list (untrimmed).
EdgeStats head_stats(const std::vector<float>& v, size_t count) {
    return edge_stats(std::vector<float>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count)));
}

}  // namespace

// Splits a paragraph of at least four lines into a head and up to three narrow closing lines.
// First the head alone must look centred, then every closing line must sit under the head's centre
// and have even margins in the column.
bool QelAlignUtils::try_tail_narrow_center(RunContext& ctx, AlignmentType& result) const {
    const size_t n = ctx.line_count;
    if (n < 4 || ctx.max_width <= 0.0f) return false;
    // Leaves at least two lines for the head, which also keeps the loop's index in range. Counting
    // runs upward from the last line and stops at the first one that is not narrow.
    const size_t max_tail = std::min(static_cast<size_t>(std::max(settings_.tail_min_lines, 0)), n - 2);
    size_t tail = 0;
    while (tail < max_tail && ctx.widths[n - 1 - tail] / ctx.max_width < settings_.tail_narrow_ratio) ++tail;
    if (tail == 0) return false;
    const size_t head = n - tail;
    if (head < 2) return false;
    const EdgeStats hl = head_stats(ctx.lefts, head);
    const EdgeStats hr = head_stats(ctx.rights, head);
    const EdgeStats hc = head_stats(ctx.centers, head);
    if (!(hc.mad <= settings_.centre_deviation || hc.range <= settings_.centre_range)) return false;
    const bool ls = hl.mad <= settings_.left_edge_deviation || hl.range <= settings_.left_edge_range;
    const bool rs = hr.mad <= settings_.right_edge_deviation || hr.range <= settings_.right_edge_range;
    // A centred head is ragged on both sides, or steady on both with even margins. One steady edge
    // alone means left or right text, so the test gives up.
    if ((ls || rs) && !(ls && rs && is_symmetric(ctx, hl.median, hr.median))) return false;
    const Rect& col = *ctx.column_rect;
    const float cw = ctx.column_width;
    // Wider text gets 1.3 times the tolerance: in a column 500 wide that is 9.75 points for the
    // distance of the centres and for the difference of the margins.
    const float tol = settings_.centre_tolerance * (ctx.is_narrow ? 1.0f : 1.3f);
    bool any_short = false;
    for (size_t i = head; i < n; ++i) {
        const float lg = ctx.lefts[i] - col.left;
        const float rg = col.right - ctx.rights[i];
        if (!(std::fabs(ctx.centers[i] - hc.median) / cw <= tol && std::fabs(lg - rg) / cw <= tol)) return false;
        // Lines count as narrow below 0.85 of the widest, but at least one has to fall below 0.8,
        // or the narrowing is too slight to speak for centring.
        if (ctx.widths[i] / ctx.max_width < 0.8f) any_short = true;
    }
    if (!any_short) return false;
    result = olvan::common::kAlignCenter;
    return true;
}

// The same idea with exactly one closing line, which also serves three-line paragraphs that
// try_tail_narrow_center turns away. The last line must be under 0.75 of the widest, and the lines
// before it must pass the same centre and edge tests as a head.
bool QelAlignUtils::try_short_last_line_center(RunContext& ctx, AlignmentType& result) const {
    const size_t n = ctx.line_count;
    if (n < 3 || !(last_line_ratio(ctx) < settings_.short_last_line_ratio)) return false;
    const EdgeStats bl = head_stats(ctx.lefts, n - 1);
    const EdgeStats br = head_stats(ctx.rights, n - 1);
    const EdgeStats bc = head_stats(ctx.centers, n - 1);
    if (!(bc.mad <= settings_.centre_deviation || bc.range <= settings_.centre_range)) return false;
    const bool ls = bl.mad <= settings_.left_edge_deviation || bl.range <= settings_.left_edge_range;
    const bool rs = br.mad <= settings_.right_edge_deviation || br.range <= settings_.right_edge_range;
    if ((ls || rs) && !(ls && rs && is_symmetric(ctx, bl.median, br.median))) return false;
    const Rect& col = *ctx.column_rect;
    const float cw = ctx.column_width;
    const Rect& last = ctx.paragraph->lines.back().bbox;
    // With the defaults the margins may differ by 0.0225 of the column and the centre may be off
    // by 0.018, which is 11.25 and 9 points in a column 500 wide. Narrow paragraphs get four
    // fifths of that.
    const float scale = ctx.is_narrow ? 0.8f : 1.0f;
    const float gaps = std::fabs((last.left - col.left) - (col.right - last.right)) / cw;
    const float centre = std::fabs((last.left + last.right) * 0.5f - bc.median) / cw;
    if (gaps <= 1.5f * settings_.centre_tolerance * scale && centre <= 1.2f * settings_.centre_tolerance * scale) {
        result = olvan::common::kAlignCenter;
        return true;
    }
    return false;
}

// Covers centred blocks whose lines are all about equally long, so that both edges and the centre
// are aligned at once.
bool QelAlignUtils::try_symmetric_center(RunContext& ctx, AlignmentType& result) const {
    if (!ctx.center_stable || !ctx.left_stable || !ctx.right_stable) return false;
    const float cw = ctx.column_width;
    const float rl = ctx.range_left / cw;
    const float rr = ctx.range_right / cw;
    const bool range_ok = rl <= settings_.symmetric_left_margin_max && rr <= settings_.symmetric_right_margin_max;
    bool sym = is_symmetric(ctx, ctx.median_left, ctx.median_right);
    // Tight edges with mostly full lines fit justified text just as well. Such a block may pass as
    // symmetric only while it has too few lines for the justify tests.
    if (rl <= settings_.justify_margin_max && rr <= settings_.justify_margin_max &&
        full_share_of(ctx) >= settings_.justify_full_share) {
        sym = sym && ctx.line_count < static_cast<size_t>(std::max(settings_.justify_min_lines, 0));
    }
    if (range_ok && sym && std::fabs(rl - rr) <= 2.0f * settings_.justify_margin_balance) {
        result = olvan::common::kAlignCenter;
        return true;
    }
    return false;
}

// Sorts the lines by the signed distance of their centre from the column's middle and slides a
// window over them. For each start it takes the longest run that spreads no more than the step,
// then has it scored. The start and end of a cluster are positions in this sorted order, not line
// numbers, and windows may overlap.
std::vector<QelAlignUtils::CenterSubsetCluster> QelAlignUtils::find_center_clusters_local(
    const CenterSubsetContext& ctx) {
    std::vector<CenterSubsetCluster> out;
    const AlignSettings& s = ctx.classifier.settings();
    const int n = static_cast<int>(ctx.centers.size());
    if (n < s.centre_window_min_lines || !ctx.column_rect) return out;
    const float mid = (ctx.column_rect->left + ctx.column_rect->right) * 0.5f;
    std::vector<float> offsets(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        offsets[static_cast<size_t>(i)] = (ctx.centers[static_cast<size_t>(i)] - mid) / ctx.column_width;
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return offsets[static_cast<size_t>(a)] < offsets[static_cast<size_t>(b)]; });
    int end = 0;
    // The end never moves back, because a later start in sorted order reaches at least as far.
    // Offsets -0.05, -0.01, 0 and 0.01 with a step of 0.03 give a window of one line from the
    // first start and one of three lines from the second.
    for (int i = 0; i < n; ++i) {
        end = std::max(end, i);
        const float start_offset = offsets[static_cast<size_t>(order[static_cast<size_t>(i)])];
        while (end < n &&
               offsets[static_cast<size_t>(order[static_cast<size_t>(end)])] - start_offset <= s.centre_cluster_step) {
            ++end;
        }
        const CenterSubsetCluster cluster = evaluate_center_window_local(i, end, order, offsets, ctx);
        if (cluster.score >= s.centre_score_min) out.push_back(cluster);
        if (end == i) end = i + 1;
    }
    return out;
}

// Scores one window from three parts: how tightly the centres agree, how many lines it holds and
// how even the margins are. Windows that are too small, off the middle or too loose leave before a
// score is worked out.
QelAlignUtils::CenterSubsetCluster QelAlignUtils::evaluate_center_window_local(int start, int end,
                                                                               const std::vector<int>& order,
                                                                               const std::vector<float>& offsets,
                                                                               const CenterSubsetContext& ctx) {
    const AlignSettings& s = ctx.classifier.settings();
    CenterSubsetCluster c;
    c.start = start;
    c.end = end;
    const int count = end - start;
    const float n = static_cast<float>(std::max(ctx.line_count, 1));
    c.coverage = static_cast<float>(count) / n;
    if (count < s.centre_window_min_lines || c.coverage < s.centre_window_min_share) return c;
    std::vector<float> offs, left_gaps, right_gaps;
    for (int k = start; k < end; ++k) {
        const size_t line = static_cast<size_t>(order[static_cast<size_t>(k)]);
        offs.push_back(offsets[line]);
        left_gaps.push_back(ctx.lefts[line] - ctx.column_rect->left);
        right_gaps.push_back(ctx.column_rect->right - ctx.rights[line]);
    }
    const float m = median_local(offs).value_or(0.0f);
    const float mad = mad_local(offs, m);
    c.median_offset = m;
    c.mad_offset = mad;
    // With the defaults the window's median may lie at most 0.02 from the middle, and its MAD may
    // not exceed 0.024, three times the scale used for tightness.
    if (std::fabs(m) > s.centre_offset_max || mad > 3.0f * s.centre_mad_scale) return c;
    const float gl = median_local(left_gaps).value_or(0.0f);
    const float gr = median_local(right_gaps).value_or(0.0f);
    const float tight = s.centre_mad_scale > 0.0f ? 1.0f - std::min(1.0f, mad / s.centre_mad_scale) : 0.0f;
    const float cover = std::min(1.0f, c.coverage);
    const float sym = 1.0f - std::min(1.0f, std::fabs(gl - gr) / ctx.column_width / (1.5f * s.centre_tolerance));
    // A MAD of 0.002 gives a tightness of 0.75, a coverage of 0.8 counts as it is, and margins
    // that differ by 0.0045 give 0.8; the score is 0.3375 + 0.28 + 0.12 = 0.7375, above the 0.65
    // needed to be kept.
    c.score =
        s.centre_score_mad_weight * tight + s.centre_score_share_weight * cover + s.centre_score_offset_weight * sym;
    return c;
}

// Called when no window wins alone: several windows together may still carry the decision if they
// cover enough lines and their joint score beats both edges.
bool QelAlignUtils::aggregate_multi_center_clusters_local(const std::vector<CenterSubsetCluster>& clusters,
                                                          const CenterSubsetContext& ctx, float left_score,
                                                          float right_score, std::string& reason) {
    const AlignSettings& s = ctx.classifier.settings();
    if (clusters.size() < 2 || ctx.line_count <= 0 || !ctx.column_rect) return false;
    // Recover the sorted order the clusters' positions refer to.
    const float mid = (ctx.column_rect->left + ctx.column_rect->right) * 0.5f;
    const size_t n = ctx.centers.size();
    // The offsets and the comparison must stay the same as in find_center_clusters_local, or the
    // positions stored in the clusters would mark the wrong lines.
    std::vector<float> offsets(n);
    for (size_t i = 0; i < n; ++i) offsets[i] = (ctx.centers[i] - mid) / ctx.column_width;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return offsets[static_cast<size_t>(a)] < offsets[static_cast<size_t>(b)]; });
    std::vector<bool> covered(n, false);
    double weighted = 0.0, coverage = 0.0;
    for (const CenterSubsetCluster& c : clusters) {
        for (int k = c.start; k < c.end && k < static_cast<int>(n); ++k)
            covered[static_cast<size_t>(order[static_cast<size_t>(k)])] = true;
        // Overlapping windows each add to the mean, weighted by coverage, while the marks count a
        // line once. Scores of 0.7 at coverage 0.6 and 0.8 at 0.8 give 1.06 / 1.4, about 0.757.
        weighted += static_cast<double>(c.score) * c.coverage;
        coverage += c.coverage;
    }
    const auto covered_count = std::count(covered.begin(), covered.end(), true);
    // Of eight lines at least six must lie in some window.
    if (static_cast<float>(covered_count) < s.multi_centre_min_coverage * static_cast<float>(ctx.line_count))
        return false;
    if (!(coverage > 0.0)) return false;
    const float score = static_cast<float>(weighted / coverage);
    if (score >= s.multi_centre_min_ratio && score >= std::max(left_score, right_score) + s.multi_centre_margin) {
        reason = "multi:center_multi_subset";
        return true;
    }
    return false;
}

// The last of the centre tests, for paragraphs where only part of the lines share a centre. The
// edges get a score on the same scale, so that centring wins only when it is clearly steadier than
// either side.
bool QelAlignUtils::try_center_subset(RunContext& ctx, AlignmentType& result) const {
    if (ctx.line_count < static_cast<size_t>(std::max(settings_.centre_window_min_lines, 0))) return false;
    const CenterSubsetContext sub{ctx.centers,
                                  ctx.lefts,
                                  ctx.rights,
                                  ctx.widths,
                                  ctx.column_rect,
                                  ctx.column_width,
                                  ctx.max_width,
                                  static_cast<int32_t>(ctx.line_count),
                                  *this};
    const std::vector<CenterSubsetCluster> clusters = find_center_clusters_local(sub);
    // The kinder of the two measures counts: a left MAD of 1.5 against 3 and a range of 9 against
    // 10 give the ratios 0.5 and 0.9, so the score is 0.5. If the right side is no better, a
    // single window then needs 0.7.
    const float left_score = 1.0f - std::min(1.0f, std::min(guarded_ratio(ctx.mad_left, settings_.left_edge_deviation),
                                                            guarded_ratio(ctx.range_left, settings_.left_edge_range)));
    const float right_score =
        1.0f - std::min(1.0f, std::min(guarded_ratio(ctx.mad_right, settings_.right_edge_deviation),
                                       guarded_ratio(ctx.range_right, settings_.right_edge_range)));
    const CenterSubsetCluster* best = nullptr;
    for (const CenterSubsetCluster& c : clusters) {
        if (!best || c.score > best->score) best = &c;
    }
    if (best && best->score >= std::max(left_score, right_score) + settings_.centre_score_margin) {
        result = olvan::common::kAlignCenter;
        return true;
    }
    std::string reason;
    if (aggregate_multi_center_clusters_local(clusters, sub, left_score, right_score, reason)) {
        result = olvan::common::kAlignCenter;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Side decision

bool QelAlignUtils::apply_side_block_suppression(RunContext& ctx, bool& suppress) const {
    suppress = false;
    if (!ctx.left_stable || !ctx.right_stable) return false;
    const size_t n = ctx.line_count;
    const float cw = ctx.column_width;
    const float dev = settings_.side_block_margin_factor * settings_.justify_margin_max * cw;
    const float small = 0.6f * dev;
    std::vector<size_t> outliers;
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 && ctx.has_first_line_indent) continue;
        const float dl = std::fabs(ctx.lefts[i] - ctx.median_left);
        const float dr = std::fabs(ctx.rights[i] - ctx.median_right);
        if ((dl > dev && dr < small) || (dl < small && dr > dev)) outliers.push_back(i);
    }
    if (outliers.empty()) return false;
    // At the default share of 0.22 a paragraph of ten lines may have two such lines; with more
    // they are part of its shape and no exception.
    if (static_cast<float>(outliers.size()) / static_cast<float>(n) > settings_.side_block_max_share) return false;
    int longest = 1, run = 1;
    for (size_t k = 1; k < outliers.size(); ++k) {
        run = outliers[k] == outliers[k - 1] + 1 ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    if (longest > settings_.side_block_max_run) return false;

    std::vector<float> kept_l, kept_r;
    // Walks lines and outliers side by side, which works because the outlier list is ascending.
    for (size_t i = 0, k = 0; i < n; ++i) {
        if (k < outliers.size() && outliers[k] == i) {
            ++k;
            continue;
        }
        kept_l.push_back(ctx.lefts[i]);
        kept_r.push_back(ctx.rights[i]);
    }
    const EdgeStats kl = edge_stats(trimmed(kept_l));
    const EdgeStats kr = edge_stats(trimmed(kept_r));
    // The relative drop once the outliers are gone: a range that falls from 20 to 5 gains 0.75. An
    // edge with no spread to begin with cannot gain and is not divided by.
    auto gain = [](float before, float after) { return before <= 0.000001f ? 0.0f : (before - after) / before; };
    const float left_gain = std::max(gain(ctx.range_left, kl.range), gain(ctx.mad_left, kl.mad));
    const float right_gain = std::max(gain(ctx.range_right, kr.range), gain(ctx.mad_right, kr.mad));
    const Rect& col = *ctx.column_rect;
    const float asym = std::fabs((ctx.median_left - col.left) - (col.right - ctx.median_right)) / cw;
    // If neither edge gains a quarter, the outliers are not what makes it ragged. A gain on either
    // side blocks suppression unless the median margins are nearly equal.
    suppress = (left_gain < settings_.side_block_max_shift && right_gain < settings_.side_block_max_shift) ||
               asym < settings_.side_block_symmetry;
    return suppress;
}

// Reached when no other test has answered. The cases run from one aligned edge, through none, to
// both, and only the last needs scores and margins.
AlignmentType QelAlignUtils::final_side_decision(RunContext& ctx) const {
    using olvan::common::kAlignCenter;
    using olvan::common::kAlignLeft;
    using olvan::common::kAlignNone;
    using olvan::common::kAlignRight;
    const float cw = ctx.column_width;
    if (settings_.final_centre_rescue && ctx.center_stable && ctx.column_rect && cw > 0.0f) {
        const Rect& col = *ctx.column_rect;
        const float asym = std::fabs((ctx.median_left - col.left) - (col.right - ctx.median_right)) / cw;
        const float tol = std::max(settings_.centre_tolerance, settings_.final_centre_tolerance);
        // This rescue is off by default. One edge is steady and the other strays by at least 16
        // points on the right or 20 on the left, yet the median margins are even, so the steady
        // edge is not trusted to name the side.
        if (ctx.left_stable && !ctx.right_stable &&
            ctx.range_right >= settings_.right_edge_range * settings_.final_centre_margin_factor && asym <= tol) {
            return kAlignCenter;
        }
        if (ctx.right_stable && !ctx.left_stable &&
            ctx.range_left >= settings_.left_edge_range * settings_.final_centre_margin_factor && asym <= tol) {
            return kAlignCenter;
        }
    }
    if (ctx.left_stable && !ctx.right_stable) return kAlignLeft;
    if (ctx.right_stable && !ctx.left_stable) return kAlignRight;
    // Without an aligned edge a steady centre decides. Failing that, a wide gap between the spans
    // of some line is taken as a sign of left-set text, and without one there is no answer.
    if (!ctx.left_stable && !ctx.right_stable) {
        if (ctx.center_stable) return kAlignCenter;
        return ctx.has_tab_gap ? kAlignLeft : kAlignNone;
    }
    auto stability = [](float ratio) { return ratio < 0.0f ? 1.0f : 1.0f - std::min(1.0f, ratio); };
    const float r_l = std::min(guarded_ratio(ctx.range_left, settings_.left_edge_range),
                               guarded_ratio(ctx.mad_left, settings_.left_edge_deviation));
    const float r_r = std::min(guarded_ratio(ctx.range_right, settings_.right_edge_range),
                               guarded_ratio(ctx.mad_right, settings_.right_edge_deviation));
    // Both edges are aligned, so the steadier one wins if it is clearly ahead: a ratio of 0.2 on
    // the right and 0.5 on the left gives 0.8 - 0.5 = 0.3, above 0.15, and the text is
    // right-aligned.
    const float score = stability(r_r) - stability(r_l);
    if (std::fabs(score) >= settings_.side_balance_min) return score > 0.0f ? kAlignRight : kAlignLeft;
    // The edges are about equally steady, so the margins decide. A difference under 0.012 of the
    // column gives no alignment when that option is on; otherwise the smaller margin names the
    // side, and a tie goes left.
    const Rect& col = *ctx.column_rect;
    const float gl = (ctx.median_left - col.left) / cw;
    const float gr = (col.right - ctx.median_right) / cw;
    if (settings_.none_on_symmetric_flush && std::fabs(gr - gl) < 0.8f * settings_.side_block_symmetry) {
        return kAlignNone;
    }
    return gl > gr ? kAlignRight : kAlignLeft;
}

// ---------------------------------------------------------------------------------------------
// Entry points

AlignmentType QelAlignUtils::classify(const Rect& given_column, const TextObject* text, bool flag) const {
    if (!text || text->lines.empty()) return olvan::common::kAlignNone;
    return classify(given_column, text, flag, visible_line_rects(*text));
}

// Runs the whole decision. The order is fixed: measure, find a first-line or hanging indent,
// derive the space features, then try the tests from the strictest to the last resort. line_rects
// must hold one rect per line in order, since the lists built from it are indexed by line.
AlignmentType QelAlignUtils::classify(const Rect& given_column, const TextObject* text, bool flag,
                                      std::vector<Rect> line_rects) const {
    if (!text || text->lines.empty()) return olvan::common::kAlignNone;
    // Taken before line_rects is moved into the context below; afterwards the list would be gone.
    const auto [vis_left, vis_right] = visible_extent(*text, line_rects);
    // A column narrower than its paragraph on both sides (a band found between the terms of a
    // description list and their bodies) says nothing of where the lines stand: clamped into it,
    // every line would look flush on both edges. The paragraph is judged in the band it fills.
    Rect column = given_column;
    constexpr float kOverhang = 2.0f;
    // Both sides must stick out by more than 2 points. An overhang on one side keeps the column
    // and is dealt with by the clamping in compute_trim_stats.
    if (vis_left < column.left - kOverhang && vis_right > column.right + kOverhang) {
        column.left = vis_left;
        column.right = vis_right;
    }
    RunContext ctx;
    // The context points at the local copy, so a later change of column.left reaches every helper.
    // The width is stored separately and has to be refreshed by hand.
    ctx.column_rect = &column;
    ctx.paragraph = text;
    ctx.line_rects = std::move(line_rects);
    ctx.line_count = text->lines.size();
    ctx.column_width = std::max(1.0f, column.right - column.left);
    ctx.text_width = std::max(1.0f, vis_right - vis_left);
    ctx.is_narrow = ctx.text_width / ctx.column_width < settings_.narrow_block_ratio;
    for (const TextLine& line : text->lines) {
        for (size_t k = 1; k < line.spans.size() && !ctx.has_tab_gap; ++k) {
            if (line.spans[k].bbox.left - line.spans[k - 1].bbox.right >= settings_.wide_gap) ctx.has_tab_gap = true;
        }
        if (ctx.has_tab_gap) break;
    }
    // One line has no edges to compare, so it leaves before the lists are built. With the option
    // off it is simply left-aligned.
    if (ctx.line_count == 1) return settings_.classify_single_lines ? single_line(ctx) : olvan::common::kAlignLeft;

    prepare_vectors(ctx);
    compute_trim_stats(ctx);
    detect_first_line_indent(ctx);
    detect_hanging_head(ctx);
    if (ctx.hanging_head_lines > 0 && ctx.median_left > column.left) {
        // The term hangs out of the body's band: whether the body fills its lines is judged
        // from the body's own left edge.
        column.left = ctx.median_left;
        ctx.column_width = std::max(1.0f, column.right - column.left);
        ctx.text_width = std::max(1.0f, vis_right - column.left);
        ctx.is_narrow = ctx.text_width / ctx.column_width < settings_.narrow_block_ratio;
        // The clamping edge has moved, so the statistics are taken once more. That is safe for the
        // indent handling, because a hanging head is only found when no first-line indent was.
        compute_trim_stats(ctx);
    }
    compute_space_features(ctx);

    AlignmentType result = olvan::common::kAlignNone;
    if (ctx.line_count == 2) {
        try_double_line(ctx, result, flag);
        return result;
    }
    // Stretched word gaps everywhere with no aligned edge read as justified text.
    if (ctx.all_gap_wide && !ctx.center_stable && !ctx.left_stable && !ctx.right_stable) {
        return olvan::common::kAlignJustify;
    }
    const float full_share = full_share_of(ctx);

    // An indented first line over a body that starts at the left but does not fill the column is
    // left-aligned, settled before the justify tests. In a column 500 wide the body must start
    // within 8 points of the left and end within 50 of the right edge, with a median width below
    // 0.85 of the column.
    if (ctx.line_count > 2 && ctx.has_first_line_indent) {
        const std::vector<float> rest_l(ctx.lefts.begin() + 1, ctx.lefts.end());
        const std::vector<float> rest_r(ctx.rights.begin() + 1, ctx.rights.end());
        const std::vector<float> rest_w(ctx.widths.begin() + 1, ctx.widths.end());
        const float m_l = median_local(trimmed(rest_l)).value_or(0.0f);
        const float m_r = median_local(trimmed(rest_r)).value_or(0.0f);
        const float m_w = median_local(trimmed(rest_w)).value_or(0.0f);
        const float cw = ctx.column_width;
        if (std::max(m_l - column.left, 0.0f) <= std::max(std::min(0.03f * cw, 8.0f), 3.0f) &&
            std::max(column.right - m_r, 0.0f) <= std::max(0.1f * cw, 12.0f) && m_w / cw < settings_.wide_block_ratio) {
            return olvan::common::kAlignLeft;
        }
    }

    // The order is a ranking, and the first test that answers wins. Justify comes before centre
    // because a justified block with even margins is symmetric too. A test writes result only when
    // it returns true.
    if (try_strict_justify(ctx, result) || try_traditional_tail_justify(ctx, result) ||
        try_tail_narrow_center(ctx, result) || try_short_last_line_center(ctx, result) ||
        try_symmetric_center(ctx, result) || try_center_subset(ctx, result)) {
        return result;
    }
    bool suppress = false;
    apply_side_block_suppression(ctx, suppress);
    if (suppress && try_weak_justify(ctx, result, ctx.range_left / ctx.column_width, ctx.range_right / ctx.column_width,
                                     full_share)) {
        return result;
    }
    return final_side_decision(ctx);
}

// Measures the lines once and hands the same rects to the classifier, after the extent has been
// read from them. The spaces refer to the column as given, even where classify judges the lines in
// a wider or narrower band.
AlignmentDecision parse_alignment_optimized(const Rect& column, const TextObject& text, const AlignSettings& settings,
                                            bool flag) {
    const QelAlignUtils classifier(settings);
    std::vector<Rect> line_rects = visible_line_rects(text);
    const auto [left, right] = visible_extent(text, line_rects);
    AlignmentDecision d;
    d.alignment = classifier.classify(column, &text, flag, std::move(line_rects));
    d.left_space = left - column.left > 0.0f ? left - column.left : 0.0f;
    d.right_space = column.right - right > 0.0f ? column.right - right : 0.0f;
    d.fills_width = false;
    return d;
}

// The zones serve one-line paragraphs only; longer ones go to the classifier. A single line is
// placed either by the cell rules or by the general zones below them, where the position of its
// centre in the column is the main measure.
AlignmentDecision parse_alignment_three_zone(const Rect& column, const TextObject& text, const AlignSettings& settings,
                                             bool flag) {
    using olvan::common::kAlignCenter;
    using olvan::common::kAlignLeft;
    using olvan::common::kAlignRight;
    const auto [left, right] = visible_extent(text, visible_line_rects(text));
    AlignmentDecision d;
    d.left_space = std::max(left - column.left, 0.0f);
    d.right_space = std::max(column.right - right, 0.0f);
    if (text.lines.empty()) {
        d.alignment = olvan::common::kAlignNone;
        return d;
    }
    if (text.lines.size() >= 2) {
        d.alignment = QelAlignUtils(settings).classify(column, &text, flag);
        return d;
    }
    const float cw = std::max(1.0f, column.right - column.left);
    const TextLine& line = text.lines.front();
    if (settings.zone_single_line_by_cell) {
        const float gl = std::max(line.bbox.left - column.left, 0.0f);
        const float gr = std::max(column.right - line.bbox.right, 0.0f);
        const float fs = line.spans.empty() ? 0.0f : line.spans.front().style.font_size;
        // In a cell under three font sizes wide the position of the text says little, so margins
        // that differ by less than one font size are enough for centre: 12-point text in a cell 30
        // wide qualifies, as 36 is more than 30.
        if (3.0f * fs > column.right - column.left && std::fabs(gl - gr) < fs) {
            d.alignment = kAlignCenter;
            return d;
        }
        const float rel = ((line.bbox.left + line.bbox.right) * 0.5f - column.left) / cw;
        float lo = cw > settings.zone_narrow_cell_width ? settings.zone_wide_low : settings.zone_narrow_low;
        float hi = cw > settings.zone_narrow_cell_width ? settings.zone_wide_high : settings.zone_narrow_high;
        // The clamps keep the middle of the cell between the borders, so they can only meet when
        // both are 0.5; the thirds then take over and keep a centre zone open. With the defaults a
        // cell 100 wide has its centre zone from 45 to 65.
        lo = std::clamp(lo, 0.0f, 0.5f);
        hi = std::clamp(hi, 0.5f, 1.0f);
        if (lo >= hi) {
            lo = 0.33f;
            hi = 0.67f;
        }
        if (rel > hi) {
            d.alignment = kAlignRight;
            return d;
        }
        if (rel < lo) {
            d.alignment = kAlignLeft;
            return d;
        }
        // A line that nearly fills the cell looks centred whatever its setting, so it is reported
        // as left with fills_width set, which lets the caller tell it apart.
        if (gl / cw < settings.zone_free_margin_share && gr / cw < settings.zone_free_margin_share) {
            d.alignment = kAlignLeft;
            d.fills_width = true;
            return d;
        }
        auto touches = [&](float gap) { return gap / cw <= settings.zone_edge_share || gap <= settings.zone_edge_pt; };
        const bool tl = touches(gl), tr = touches(gr);
        // Touching both edges or neither gives no hint of a side, and the centre already lies in
        // the middle zone.
        if (tl == tr) {
            d.alignment = kAlignCenter;
            return d;
        }
        // Only one edge is touched, but a small difference still counts as centred. In a cell 100
        // wide with 10-point text, gaps of 10 and 18 differ by 8, less than 10.
        const float tol = std::max(fs > 0.0f ? fs : 2.0f, 0.05f * cw);
        if (std::fabs(gl - gr) < tol) {
            d.alignment = kAlignCenter;
        } else if (tl) {
            d.alignment = kAlignLeft;
        } else {
            // Only the right edge is touched. A line that takes up most of the cell has hardly any
            // room to be placed, so it is still read as left.
            d.alignment =
                (line.bbox.right - line.bbox.left) / cw >= settings.centred_line_max_width ? kAlignLeft : kAlignRight;
        }
        return d;
    }

    const Rect& r = text.rect;
    const float lgt = r.left - column.left;
    const float rgt = column.right - r.right;
    const float lgr = lgt / cw;
    const float rgr = rgt / cw;
    const float wr = (r.right - r.left) / cw;
    const float g = (line.bbox.left + line.bbox.right) * 0.5f;
    // Half-width of the centre zone: the larger of 0.02 and 1.5 times 0.015, so 0.0225 by default.
    // A valid zone_centre_tolerance replaces it, and zone_centre_band can only widen it: a band of
    // 1/6 raises it to about 0.083.
    const float base = std::max(settings.centre_offset_share, 1.5f * settings.centre_tolerance);
    float y = settings.zone_centre_tolerance > 0.0f && settings.zone_centre_tolerance < 0.5f
                  ? settings.zone_centre_tolerance
                  : base;
    if (settings.zone_centre_band > 0.0f && settings.zone_centre_band < 1.0f) {
        y = std::max(0.5f * settings.zone_centre_band, y);
    }
    // Keeps the centre zone from swallowing the whole column, so left and right stay possible.
    y = std::min(y, 0.45f);
    const float u_margin = settings.zone_hysteresis > 0.0f ? settings.zone_hysteresis : 0.01f;
    // A wide line has its centre near the middle in any setting, so a touched edge is asked first,
    // the left one before the right.
    if (wr >= settings.centred_line_max_width) {
        const float share = std::max(settings.zone_edge_share, settings.edge_touch_share);
        const float pts = std::max(settings.zone_edge_pt, 2.0f);
        const bool tl = lgr <= share || lgt <= pts;
        const bool tr = rgr <= share || rgt <= pts;
        if (tl) {
            d.alignment = kAlignLeft;
            return d;
        }
        if (tr) {
            d.alignment = kAlignRight;
            return d;
        }
    }
    // With the default half-width and margin, a centre below 0.4675 of the column is left and one
    // above 0.5325 is right. From 0.4675 to 0.4875, and likewise on the other side, lies a border
    // strip where the smaller margin decides, unless the margins are nearly equal and the line
    // counts as centred.
    const float u = (g - column.left) / cw;
    const bool near_symmetric = std::fabs(lgr - rgr) <= y / 2.0f;
    if (u < 0.5f - y - u_margin) {
        d.alignment = kAlignLeft;
    } else if (u > 0.5f + y + u_margin) {
        d.alignment = kAlignRight;
    } else if (u < 0.5f - y + u_margin && !near_symmetric) {
        d.alignment = rgr <= lgr ? kAlignRight : kAlignLeft;
    } else if (u > 0.5f + y - u_margin && !near_symmetric) {
        d.alignment = lgr > rgr ? kAlignRight : kAlignLeft;
    } else {
        d.alignment = kAlignCenter;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Indents and vertical alignment

int32_t QelAlignUtils::select_indent_baseline_method_local(const std::vector<float>& starts,
                                                           const AlignSettings& settings) {
    if (starts.empty()) return kIndentMedian;
    if (!settings.auto_indent_baseline_method) return settings.indent_baseline_method;
    const size_t n = starts.size();
    if (n < 3) return kIndentMean;
    std::vector<float> s = starts;
    std::sort(s.begin(), s.end());
    // Starts that lie within 2 points of each other differ by noise only, and their mean is good
    // enough.
    if (s.back() - s.front() <= settings.indent_method_min_spread) return kIndentMean;
    const float med = median_local(s).value_or(0.0f);
    const float mad = mad_local(s, med);
    size_t outliers = 0;
    // With a MAD of 0 every other start would be an outlier, so none are counted and the outlier
    // rules do not apply.
    if (mad > 0.0f) {
        for (float v : s) {
            if (std::fabs(v - med) > settings.indent_method_spread_factor * mad) ++outliers;
        }
    }
    // Histogram with the bins of the mode baseline.
    const float w = std::max(0.5f, settings.indent_cluster_floor);
    // Must be cut in the same way as the bins of compute_indent_baseline_local, or the mode would
    // be chosen from one histogram and read from another. At a width of 2 a start of 101.3 opens
    // the bin from 100 to 102.
    std::vector<std::pair<float, int>> bins;  // start, count
    for (float v : s) {
        bool placed = false;
        for (auto& bin : bins) {
            if (bin.first <= v && v < bin.first + w) {
                ++bin.second;
                placed = true;
                break;
            }
        }
        if (!placed) bins.emplace_back(std::floor(v / w) * w, 1);
    }
    std::vector<int> counts;
    for (const auto& bin : bins) counts.push_back(bin.second);
    std::sort(counts.begin(), counts.end(), std::greater<int>());
    const float nf = static_cast<float>(n);
    const float c1 = counts.empty() ? 0.0f : static_cast<float>(counts[0]);
    const float c2 = counts.size() < 2 ? 0.0f : static_cast<float>(counts[1]);
    size_t cluster = 1;
    while (cluster < n && s[cluster] - s[0] <= settings.indent_cluster_tolerance) ++cluster;

    // Two well-filled bins mean two left edges, and a mean or median could land between them. Ten
    // starts split 6 and 4 give 0.6 and 0.4, above 0.45 and 0.25, and the fuller bin is used.
    if (bins.size() >= 2 && c1 / nf >= settings.indent_method_share_a && c2 / nf >= settings.indent_method_share_b) {
        return kIndentHistogramMode;
    }
    const float outlier_share = static_cast<float>(outliers) / nf;
    if (outlier_share > settings.indent_method_ratio_a) return kIndentMedian;
    // Some outliers can be trimmed away, but only from eight starts on is there enough left to
    // average.
    if (outlier_share >= settings.indent_method_ratio_b &&
        n >= static_cast<size_t>(std::max(settings.indent_method_min_samples, 0))) {
        return kIndentTrimmedMean;
    }
    // Most starts stand at the leftmost position and few lie elsewhere, so that position is the
    // edge: with 7 of 10 starts in the leftmost group, three others remain.
    if (static_cast<float>(cluster) / nf >= settings.indent_method_min_share &&
        (n - cluster < 4 || med - s.front() > 0.8f * settings.indent_min)) {
        return kIndentMinimum;
    }
    return mad > 0.0f && mad < 0.5f ? kIndentMean : kIndentMedian;
}

// Reads the method from the settings and never chooses one itself, so compute_indents passes a
// copy with its choice filled in. An unknown method number yields the first start.
float QelAlignUtils::compute_indent_baseline_local(const std::vector<float>& starts, const AlignSettings& settings) {
    if (starts.empty()) return 0.0f;
    auto mean = [](const std::vector<float>& v, size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i) sum += v[i];
        return static_cast<float>(sum / static_cast<double>(to - from));
    };
    switch (settings.indent_baseline_method) {
        case kIndentMedian:
            return median_local(starts).value_or(0.0f);
        case kIndentMean:
            return mean(starts, 0, starts.size());
        case kIndentTrimmedMean: {
            const size_t n = starts.size();
            if (n <= 4) return mean(starts, 0, n);
            std::vector<float> s = starts;
            std::sort(s.begin(), s.end());
            // Rounded down: ten starts at a share of 0.1 lose one at each end. A share that would
            // leave nothing is treated as no trimming, which keeps the divisor of the mean above
            // 0.
            size_t k = static_cast<size_t>(static_cast<float>(n) * settings.indent_baseline_scale);
            if (2 * k >= n) k = 0;
            return mean(s, k, n - k);
        }
        case kIndentHistogramMode: {
            const float w = std::max(0.5f, settings.indent_cluster_floor);
            struct Bin {
                float start;
                int count;
                double sum;
            };
            std::vector<Bin> bins;
            for (float v : starts) {
                bool placed = false;
                for (Bin& bin : bins) {
                    if (bin.start <= v && v < bin.start + w) {
                        ++bin.count;
                        bin.sum += v;
                        placed = true;
                        break;
                    }
                }
                if (!placed) bins.push_back({std::floor(v / w) * w, 1, v});
            }
            const Bin* best = &bins.front();
            for (const Bin& bin : bins) {
                if (bin.count > best->count) best = &bin;
            }
            // Returns the mean of the starts in the fullest bin, not the bin's border: 100.2,
            // 100.4, 101 and 104 at a width of 2 give about 100.53. Of equally full bins the one
            // opened first is kept.
            return static_cast<float>(best->sum / best->count);
        }
        case kIndentMinimum:
            return *std::min_element(starts.begin(), starts.end());
        default:
            return starts.front();
    }
}

// Measures how far the first line starts from the edge the other lines share. The first value of
// the result is an indent to the right, the second a hanging indent; at most one is above 0. The
// alignment only influences how the edge is chosen.
IndentResult QelAlignUtils::compute_indents(const TextObject& text, AlignmentType alignment,
                                            const AlignSettings& settings) {
    const size_t n = text.lines.size();
    if (n < 2) return {};
    // One recognised span switches the whole paragraph to glyph rects, so that starts taken from
    // text origins are never compared with starts taken from boxes.
    bool native = true;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (span.is_recognised_text()) native = false;
        }
    }
    auto line_start = [&](const TextLine& line, const Rect& visible) {
        float x = 0.0f;
        if (native && QELAlgorithm::get_first_visible_text_origin_x(line, &x)) return x;
        return visible.left;
    };
    const std::vector<Rect> visible = visible_line_rects(text);

    bool last_short = false;
    // A short last line, for instance 200 after inner lines with a median of 400, may be centred
    // or set apart, so its start is kept out of the edge. At least one inner line is needed to
    // compare with, hence three lines.
    if (settings.skip_short_last_line && n >= static_cast<size_t>(std::max(settings.indent_min_lines, 0)) && n >= 3) {
        std::vector<float> widths;
        for (size_t i = 1; i + 1 < n; ++i) widths.push_back(visible[i].right - visible[i].left);
        const float m = median_local(widths).value_or(0.0f);
        const float last_w = visible[n - 1].right - visible[n - 1].left;
        last_short = m > 0.0f && settings.indent_short_last_line_ratio > last_w / m;
    }
    std::vector<float> starts;
    for (size_t i = 1; i < n; ++i) {
        if (i == n - 1 && last_short) continue;
        const float s = line_start(text.lines[i], visible[i]);
        // A start beyond the visible end of its line cannot belong to what is seen there and is
        // not used.
        if (visible[i].right >= s) starts.push_back(s);
    }
    if (starts.empty()) return {};

    int32_t method = settings.indent_baseline_method;
    if (settings.auto_indent_baseline_method) {
        method = select_indent_baseline_method_local(starts, settings);
        // With one or two starts the automatic choice is their mean, which can eat into a real
        // indent. For starts of 50 and 58 and a first line at 70 the minimum gives an indent of
        // 20, the mean only 16.
        if (native && (alignment == olvan::common::kAlignLeft || alignment == olvan::common::kAlignJustify) &&
            starts.size() <= 2) {
            const float first = line_start(text.lines[0], visible[0]);
            if (first >= *std::max_element(starts.begin(), starts.end()) + settings.indent_min) method = kIndentMinimum;
        }
    }
    AlignSettings chosen = settings;
    chosen.indent_baseline_method = method;
    const float baseline = compute_indent_baseline_local(starts, chosen);
    const float d = line_start(text.lines[0], visible[0]) - baseline;
    // Differences under 4 points in either direction are taken as noise and give no indent, as
    // does a result that is not a number.
    if (std::isnan(d) || std::fabs(d) < settings.indent_min) return {};
    if (d > 0.0f) return {d, 0.0f};
    return {0.0f, -d};
}

AlignmentType compute_vertical_alignment(const Rect& cell, const Rect& content) {
    const float h = cell.bottom - cell.top;
    if (!(h > 0.0f) || !content.is_valid()) return olvan::common::kAlignNone;
    // Content that sticks out of the cell gets a gap of 0 on that side instead of a negative one.
    const float top_gap = std::max(0.0f, content.top - cell.top);
    const float bottom_gap = std::max(0.0f, cell.bottom - content.bottom);
    // Half the difference of the gaps is how far the content's middle lies from the cell's. In a
    // cell 40 high, gaps of 4 and 14 give 5, within the 6 that 15% allows, so the content is
    // centred.
    if (std::fabs(top_gap - bottom_gap) * 0.5f <= 0.15f * h) return olvan::common::kAlignCenter;
    if (bottom_gap > 2.0f * top_gap) return olvan::common::kAlignTop;
    return olvan::common::kAlignBottom;
}

AlignmentType compute_vertical_alignment(const Rect& cell, const TextObject* text) {
    if (!text || text->lines.empty()) return olvan::common::kAlignNone;
    return compute_vertical_alignment(cell, text->rect);
}

}  // namespace quarnel::utils
