/*
 * Gives lines of a page that look alike one common font size at which enough of them still fit
 * their width. A walk over the page's object lists measures each usable line into a record with a
 * block id and puts it in a bucket by weight and slant. Each bucket is split into size groups, and
 * a group's size is searched downwards on trial copies before anything is written to the page.
 * List markers copy the size of their items last. The records point into the page's own lines, so
 * no line may be added, removed or moved between collecting and writing.
 */
#include "formats/word/fitting/ocr_visual_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "utils/units.h"

namespace font {

using olvan::common::CatalogueObject;
using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::FontInfo;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Widens bounds before they are rounded to half points: an upper bound of 10.99995 still gives 11,
// where plain rounding down would give 10.5.
constexpr float kEps = 0.0001f;

// Zero, negative, NaN and infinite values all count as not measured, so one test covers a missing
// value and a failed calculation.
bool usable(float v) { return std::isfinite(v) && v > 0.0f; }
bool usable(double v) { return std::isfinite(v) && v > 0.0; }

// Accepts boxes that stick out of the page by up to 1 unit at the left or top. A default box of
// zeros fails because it has no width.
bool valid_box(const Rect& r) {
    return r.left != r.right && r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f;
}

// Glyphs that carry weight in the votes: neither NUL, tab, line ends nor the plain and ideographic
// spaces.
bool is_visible_glyph(int32_t cp) { return cp != 0 && cp != 9 && cp != 10 && cp != 13 && cp != 32 && cp != 0x3000; }
// Glyphs whose position or ink is compared. Unlike the test above, this one also leaves out the
// no-break and zero-width spaces.
bool is_advance_glyph(int32_t cp) {
    return cp != 9 && cp != 10 && cp != 13 && cp != 32 && cp != 0xA0 && cp != 0x200B && cp != 0x3000;
}
// Characters that take character spacing. Spaces count here, since spacing widens them as well.
bool is_counted(int32_t cp) { return cp != 0 && cp != 9 && cp != 10 && cp != 13; }

int32_t counted_chars(const TextSpan& span) {
    int32_t n = 0;
    for (const Char& c : span.chars) n += is_counted(c.unicode) ? 1 : 0;
    return n;
}

// Half points, rounding to nearest (at least 0.5).
float hp(float x) { return std::max(std::round(2.0f * x) / 2.0f, 0.5f); }

// Edges of all runs in stored order. Characters without a valid box are skipped, so neighbours in
// the list need not be neighbours in the text.
std::vector<float> advance_left_edges(const TextLine& line) {
    std::vector<float> edges;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (is_advance_glyph(c.unicode) && valid_box(c.box)) edges.push_back(c.box.left);
        }
    }
    return edges;
}

// Falls back from the measured line pitch to the box of a lone line and then to the block's own
// box. A result of 0 makes the caller use the line's source extent instead.
float block_line_height(const OcrLineRefContext& context, const TextObject& block) {
    if (block.lines.size() >= 2 && context.line_advance) return context.line_advance(block);
    if (block.lines.size() == 1 && valid_box(block.lines[0].bbox))
        return block.lines[0].bbox.bottom - block.lines[0].bbox.top;
    if (valid_box(block.rect)) return block.rect.bottom - block.rect.top;
    return 0.0f;
}

// Word width of a run in the face of its plan, else in `fallback`; -1 when it cannot be measured.
float predicted_run_width(const TextSpan& span, const FontInfo* fallback) {
    const FontInfo* face =
        span.font_plan.face.empty() ? nullptr : FontAdjuster::find_resolved_font_face(span.font_plan.face);
    if (face == nullptr) face = fallback;
    if (face == nullptr) return -1.0f;
    const float w =
        predict_docx_word_compatible_run_width(span, *face, all_glyphs, renderer_profile_for_docx_span(span, false));
    // A width of 0 is a valid answer, so failure has to be the negative value that callers test
    // for.
    return std::isfinite(w) && w >= 0.0f ? w : -1.0f;
}

// Chooses the face in the same way as predicted_run_width, so glyph ink and run width are taken
// from one font.
const FontInfo* run_face(const TextSpan& span, const FontInfo* fallback) {
    const FontInfo* face =
        span.font_plan.face.empty() ? nullptr : FontAdjuster::find_resolved_font_face(span.font_plan.face);
    return face != nullptr ? face : fallback;
}

// A copy of the line written at `size` with natural scale and no spacing.
TextLine trial_copy(const TextLine& line, float size) {
    TextLine copy = line;
    for (TextSpan& span : copy.spans) {
        span.style.font_size = size;
        span.style.horizontal_scale = 100;
        span.style.char_spacing = 0.0f;
        // Only a missing line height is filled in; one that is set survives the trial and is later
        // written back unchanged.
        if (!usable(span.style.line_height)) span.style.line_height = size;
    }
    return copy;
}

}  // namespace

// Looks at left edges only, so the widths of the glyph boxes play no part.
bool has_stable_ocr_line_advances(const TextLine& line) {
    return has_stable_ocr_inline_advance_series(advance_left_edges(line));
}

// Used for the spacing votes of the raise test, whose samples may be zero or negative. The list is
// taken by value, so the caller's copy keeps its order.
float weighted_median_finite(std::vector<std::pair<float, int>> samples) {
    return weighted_median_of(std::move(samples), false);
}

// Every line of the block is noted in visited_lines, but only a line that passes all the checks
// below becomes a LineRef. A line skipped by a check takes part in no vote and gets no size from a
// group.
void collect_ocr_line_refs(OcrLineRefContext& context, TextObject& block, float available_width, bool collect,
                           uint64_t block_id, bool has_block_id, bool in_header_footer, bool plain_text) {
    // Widths the block offers its first and its other lines.
    float first_width = 0.0f;
    float other_width = 0.0f;
    // Without a usable width both values stay 0, which later means that no limit is known. For a
    // width of 400, a left indent of 20 and a first-line indent of 24, the first line gets 356 and
    // the others 380.
    if (usable(available_width)) {
        float first_left = block.left_indent;
        if (block.first_line_indent > 0.0f)
            first_left = block.left_indent + block.first_line_indent;
        else if (block.first_line_indent < 0.0f)
            first_left = std::max(block.left_indent + block.first_line_indent, 0.0f);
        float other_left = block.left_indent + block.hanging_indent > 0.0f ? block.left_indent + block.hanging_indent
                                                                           : block.left_indent;
        if (!std::isfinite(first_left) || first_left < 0.0f) first_left = 0.0f;
        if (!std::isfinite(other_left) || other_left < 0.0f) other_left = 0.0f;
        const float right = usable(block.right_indent) ? block.right_indent : 0.0f;
        first_width = std::max(available_width - first_left - right, 0.0f);
        other_width = std::max(available_width - other_left - right, 0.0f);
    }
    const float block_height = block_line_height(context, block);
    // An id of 0 asks for a fresh one. The counter is shared with the page walk, so the new id
    // cannot equal one the walk hands out.
    if (block_id == 0 && context.next_block_id != nullptr) block_id = (*context.next_block_id)++;
    // The tolerance is the size of one source pixel in points. At 0 the ranges below shrink to
    // single values.
    const float tol = context.scale != nullptr && usable(*context.scale) ? *context.scale : 0.0f;
    static const OcrLineAxisMap no_axes;
    static const OcrLineExtentMap no_extents;
    // A missing map acts as an empty one: no axis is found and the line's axis length stays 0.
    const OcrLineAxisMap& axes = context.axes != nullptr ? *context.axes : no_axes;
    const OcrLineGeometry geometry{nullptr, context.ink_extents, context.axes, context.normal_extents};

    for (size_t li = 0; li < block.lines.size(); ++li) {
        TextLine& line = block.lines[li];
        context.visited_lines.push_back(&line);
        if (!collect || !line.is_horizon || line.spans.empty()) continue;
        const FontInfo* face = ocr_metrics_font(line);
        if (face == nullptr) continue;

        // Accepted runs: recognised, of natural scale, one weight and slant.
        std::vector<std::pair<float, int>> sizes;
        std::vector<std::pair<float, int>> source_sizes;
        int32_t weight = 0;
        const TextSpan* first = nullptr;
        bool refused = false;
        // Runs without visible glyphs are passed over, but one unsuitable run with visible glyphs
        // refuses the whole line, because a single size could not describe it.
        for (const TextSpan& span : line.spans) {
            int32_t n = 0;
            for (const Char& c : span.chars) n += is_visible_glyph(c.unicode) ? 1 : 0;
            if (n == 0) continue;
            if (span.ocr_line_id == 0 || span.style.horizontal_scale != 100 || span.style.superscript ||
                span.style.subscript ||
                (first != nullptr &&
                 (span.style.bold != first->style.bold || span.style.italic != first->style.italic))) {
                refused = true;
                break;
            }
            if (first == nullptr) first = &span;
            sizes.emplace_back(span.style.font_size, n);
            // A run without a source size votes with its present size, so the source median can
            // mix both kinds.
            source_sizes.emplace_back(usable(span.source_font_size) ? span.source_font_size : span.style.font_size, n);
            weight += n;
        }
        if (refused || first == nullptr || weight < 2) continue;
        load_ocr_line_metrics(line, *face);

        LineRef ref;
        ref.line = &line;
        ref.metrics_face = face;
        ref.glyph_weight = weight;
        // The present size and the source size of the line, each a median weighted by visible
        // glyphs so that a short run cannot decide it.
        const float f = weighted_median_positive(sizes);
        const float b = weighted_median_positive(source_sizes);
        ref.axes_match = source_axes_match_textline(line, axes);

        // Extent of the line box along its source axes.
        float axis_length = 0.0f;
        if (valid_box(line.bbox)) {
            const float w = line.bbox.right - line.bbox.left;
            const float h = line.bbox.bottom - line.bbox.top;
            std::unordered_set<uint64_t> seen;
            for (const TextSpan& span : line.spans) {
                // Several runs can come from one source line, whose axis needs to be read only
                // once.
                if (span.ocr_line_id == 0 || !seen.insert(span.ocr_line_id).second) continue;
                const auto it = axes.find(span.ocr_line_id);
                if (it == axes.end()) continue;
                const float ax = it->second.x;
                const float ay = it->second.y;
                if (!usable(w) || !usable(h) || !std::isfinite(ax) || !std::isfinite(ay)) continue;
                const float len = std::hypot(ax, ay);
                if (!(len > 0.0f)) continue;
                // Length of the box projected on the text direction. A box of 200 by 12 gives 200
                // along (1, 0), 12 along (0, 1) and 129.6 along (0.6, 0.8). Dividing by the axis
                // length means the axis need not be a unit vector, and the longest result is kept.
                axis_length = std::max(axis_length, (w * std::fabs(ax) + h * std::fabs(ay)) / len);
            }
        }
        ref.axis_length = axis_length;

        float n_extent = 0.0f;
        float i_extent = 0.0f;
        if (ref.axes_match) {
            n_extent = source_line_normal_extent(line, geometry);
            i_extent = source_textline_representative_ink_extent(line, geometry);
            if (usable(i_extent)) {
                // An ink height of 7 with a tolerance of 0.5 is stored as 6.5 to 7.5. The grouping
                // compares these ranges, so the tolerance decides which lines can count as equally
                // tall.
                ref.ink_extent_min = std::max(i_extent - tol, 0.0f);
                ref.ink_extent_max = i_extent + tol;
                ref.has_ink_extent = true;
            }
            if (usable(n_extent)) {
                ref.line_extent_min = std::max(n_extent - tol, 0.0f);
                ref.line_extent_max = n_extent + tol;
                ref.has_line_extent = true;
            }
        }
        // These metrics describe the line's glyphs set at 72 points, so a measured height turns
        // into a size by multiplying with 72 and dividing by the metric: 7 against 48 gives 10.5.
        const TargetInkMetrics72 m = target_textline_ink_metrics_72(line, *face);
        const float m0 = m.median_glyph_height;
        const float m1 = m.ink_extent;
        const float m2 = m.ink_top;
        const float e_face = usable(face->ascent + face->descent) ? face->ascent + face->descent : 72.0f;

        // Sizes the measured ink admits.
        float ink_lo = 0.0f;
        float ink_hi = 0.0f;
        if (ref.axes_match) {
            float x = 0.0f;
            float divisor = 0.0f;
            // The representative ink height is preferred. Without it the line's extent is compared
            // with the ascent and descent of the face, which is coarser.
            if (usable(i_extent) && usable(m0)) {
                x = i_extent;
                divisor = m0;
            } else if (usable(n_extent)) {
                x = n_extent;
                divisor = e_face;
            }
            if (divisor > 0.0f) {
                // With a height of 7, a tolerance of 0.5 and a metric of 48, the raw bounds are
                // 9.75 and 11.25, which round inwards to 10 and 11.
                const float lo = std::max(x - tol, 0.0f) * 72.0f / divisor;
                float hi = (x + tol) * 72.0f / divisor;
                if (std::isfinite(lo) && usable(hi)) {
                    // The ink of the whole line must also fit its measured extent, which can lower
                    // the upper bound.
                    if (usable(n_extent) && usable(m1)) hi = std::min(hi, (n_extent + tol) * 72.0f / m1);
                    const float lo2 = std::ceil(2.0f * (lo - kEps)) / 2.0f;
                    const float hi2 = std::floor(2.0f * (hi + kEps)) / 2.0f;
                    // If no half point lies between the bounds, the ink gives no interval and
                    // size_from_ink stays false.
                    if (lo2 > 0.0f && hi2 + kEps >= lo2) {
                        ink_lo = lo2;
                        ink_hi = hi2;
                        ref.size_from_ink = true;
                    }
                }
            }
        }

        // The size at which the line's natural width fills its length along the axes.
        float t = 0.0f;
        double natural = 0.0;
        if (ref.axes_match) {
            // The width function answers -1 when a run cannot be measured. Raising that to 0 makes
            // the usable test below reject it.
            natural = std::max(docx_ocr_line_natural_width(line, *face, f), 0.0);
            if (usable(f) && usable(axis_length) && usable(natural)) {
                // Width grows in proportion to size: a line of size 10 that is naturally 180 wide
                // and has to fill 198 gets 11.
                const float t0 = static_cast<float>(f * axis_length / natural);
                if (usable(t0)) {
                    t = t0;
                    const float h_block = block_height > 0.0f ? block_height : n_extent;
                    if (h_block > 0.0f) {
                        // Keeps a short, widely set line from getting a size too tall for its line
                        // pitch. With a pitch of 15 and an ink top of 60 the cap is 0.8 * 15 * 72
                        // / 60 = 14.4.
                        float cap = 0.0f;
                        if (m2 > 0.0f)
                            cap = 0.8f * h_block * 72.0f / m2;
                        else if (m1 > 0.0f)
                            cap = h_block * 72.0f / m1;
                        if (usable(cap)) t = std::min(t, cap);
                    }
                }
            }
        }

        // The admissible interval.
        bool decided = false;
        if (usable(t)) {
            // The tolerance as a share of the line's length, so long lines get a narrow interval:
            // 0.5 on 200 is 0.25 percent, and a size of 11 then admits only 11.
            const float q = usable(tol) && usable(axis_length) ? tol / axis_length : 0.0f;
            if (q < 1.0f) {
                float lo = std::ceil(2.0f * ((1.0f - q) * t - kEps)) / 2.0f;
                float hi = std::floor(2.0f * ((1.0f + q) * t + kEps)) / 2.0f;
                // No half point falls inside the interval, so both ends take the nearest choice
                // instead of leaving an empty range.
                if (!(lo > 0.0f && hi + kEps >= lo)) lo = hi = half_point(t);
                int32_t counted = 0;
                for (const TextSpan& span : line.spans) counted += counted_chars(span);
                // If the glyph positions show that the text was spaced out, its width says nothing
                // reliable about its size, and the ink or the source size decides. When the width
                // interval is used, size_from_ink keeps its value, so the line still votes among
                // the ink-sized ones.
                if (!source_advances_prove_expanded_tracking(advance_left_edges(line), natural, counted)) {
                    ref.size_min = lo;
                    ref.size_max = hi;
                    decided = true;
                }
            }
        }
        if (!decided) {
            if (ref.size_from_ink) {
                ref.size_min = ink_lo;
                ref.size_max = ink_hi;
            } else {
                // Last resort: the half points on either side of the best known size. 10.3 gives
                // 10 to 10.5, while 10.5 gives just itself.
                const float v = usable(t) ? t : (b > 0.0f ? b : f);
                if (!usable(v)) continue;
                ref.size_min = std::max(std::floor(2.0f * v) / 2.0f, 0.5f);
                ref.size_max = std::max(std::ceil(2.0f * v) / 2.0f, ref.size_min);
            }
        }
        ref.has_size_interval = true;

        // The best single size.
        float e = 0.0f;
        if (ref.axes_match) {
            e = usable(f) && usable(m0) ? f * 72.0f / m0 : 0.0f;
            if (usable(i_extent) && usable(m0)) e = i_extent * 72.0f / m0;
            // The estimate must not make the line's full ink taller than its measured extent: 10.5
            // from the glyph height drops to about 9.82 when an extent of 9 meets a metric of 66.
            if (usable(e) && usable(n_extent) && usable(m1)) e = std::min(n_extent * 72.0f / m1, e);
            if (!usable(e) && usable(n_extent)) e = n_extent * 72.0f / e_face;
        } else {
            e = b > 0.0f ? b : f;
        }
        if (!usable(e)) continue;
        ref.size_estimate = e;
        ref.source_font_size = b;
        ref.stable_advances = has_stable_ocr_line_advances(line);
        // The first line falls back to the width of the other lines when its own is unknown or
        // used up by the indent.
        ref.available_width = li == 0 && first_width > 0.0f ? first_width : other_width;

        // Spacing inherited from the line before, when this line's glyphs give none of their own.
        if (li > 0 && !ref.stable_advances) {
            const TextLine& previous = block.lines[li - 1];
            // Spacing is carried over only from a line that wrapped. After a forced break the two
            // lines need not belong to the same setting.
            if (!previous.spans.empty() && !previous.is_line_break && has_stable_ocr_line_advances(previous)) {
                int64_t sum = 0;
                int64_t count = 0;
                for (const TextSpan& span : previous.spans) {
                    const int32_t c = counted_chars(span);
                    if (c == 0) continue;
                    // Mean weighted by characters: 10 characters at 4 twips and 30 at 8 give 280 /
                    // 40 = 7.
                    sum += FontCompensationPolicy::quantize_spacing_twips(span.style.char_spacing) * c;
                    count += c;
                }
                if (count > 0) {
                    ref.inherited_spacing_twips = std::llround(static_cast<double>(sum) / static_cast<double>(count));
                    ref.has_inherited_spacing = true;
                }
            }
        }
        ref.block_id = block_id;
        ref.has_block_id = has_block_id;
        ref.in_header_footer = in_header_footer;
        ref.plain_text = plain_text;
        // The refusal check above made bold and italic equal on all runs with visible glyphs, so
        // the first one speaks for the line. The face is not part of the key, so lines in
        // different faces can share a bucket.
        std::string key = first->style.bold ? "b" : "r";
        key += first->style.italic ? "|i" : "|u";
        context.buckets[key].push_back(ref);
    }
}

// Evidence i describes refs[i]. Group members are used as indices into refs later, so no record
// may be dropped or reordered here.
std::vector<quarnel::utils::OcrFontSizeEvidence> ocr_font_size_evidence(const std::vector<LineRef>& refs) {
    std::vector<quarnel::utils::OcrFontSizeEvidence> evidence;
    evidence.reserve(refs.size());
    for (const LineRef& r : refs) {
        quarnel::utils::OcrFontSizeEvidence e;
        e.size_min = r.size_min;
        e.size_max = r.size_max;
        e.has_size_interval = r.has_size_interval;
        e.size_estimate = r.size_estimate;
        e.glyph_weight = r.glyph_weight;
        e.source_font_size = r.source_font_size;
        e.ink_extent_min = r.ink_extent_min;
        e.ink_extent_max = r.ink_extent_max;
        e.has_ink_extent = r.has_ink_extent;
        e.line_extent_min = r.line_extent_min;
        e.line_extent_max = r.line_extent_max;
        e.has_line_extent = r.has_line_extent;
        e.size_from_ink = r.size_from_ink;
        e.block_id = r.block_id;
        e.has_block_id = r.has_block_id;
        evidence.push_back(e);
    }
    return evidence;
}

// Picks the size a group starts from. The group's own size wins if ink supports it, then a mean of
// source sizes within one block, then a median of the plausible source sizes, and last the group's
// size again. A result of 0 means that none was found.
float resolve_docx_ocr_shared_source_style_font_size(const std::vector<LineRef>& refs,
                                                     const std::vector<size_t>& members, float group_size) {
    if (usable(group_size)) {
        // One member sized from ink is enough to trust the voted size over the source sizes.
        for (const size_t i : members) {
            if (i < refs.size() && refs[i].size_from_ink && refs[i].has_size_interval && refs[i].glyph_weight > 0)
                return hp(group_size);
        }
    }
    float g = 0.0f;
    bool agree = members.size() >= 2;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (const size_t i : members) {
        if (!agree) break;
        if (i >= refs.size()) {
            agree = false;
            break;
        }
        const LineRef& r = refs[i];
        // The first pass has already checked the front member against the size of refs, so this
        // index is in range.
        const uint64_t id = refs[members.front()].block_id;
        if (!r.plain_text || !usable(r.source_font_size) || r.block_id == 0 || r.block_id != id ||
            r.glyph_weight <= 0) {
            agree = false;
            break;
        }
        lo = std::min(lo, hp(r.source_font_size));
        hi = std::max(hi, hp(r.source_font_size));
    }
    // The mean is taken only if the source sizes lie within one point. Sizes 10 and 11 with
    // weights 30 and 10 average 10.25, which rounds to 10.5.
    if (agree && hi - lo <= 1.0001f) {
        double sum = 0.0;
        double weight = 0.0;
        for (const size_t i : members) {
            sum += static_cast<double>(hp(refs[i].source_font_size)) * refs[i].glyph_weight;
            weight += refs[i].glyph_weight;
        }
        g = static_cast<float>(sum / weight);
    } else {
        std::vector<std::pair<float, int>> samples;
        for (const size_t i : members) {
            if (i >= refs.size()) continue;
            const LineRef& r = refs[i];
            if (!usable(r.source_font_size) || r.glyph_weight <= 0 || !r.has_size_interval) continue;
            const float s = hp(r.source_font_size);
            // A source size outside the line's own interval contradicts the measurement and gets
            // no vote.
            if (s >= r.size_min - kEps && s <= r.size_max + kEps) samples.emplace_back(s, r.glyph_weight);
        }
        g = weighted_median_positive(samples);
        if (!(g > 0.0f)) g = group_size;
    }
    return usable(g) ? hp(g) : 0.0f;
}

namespace {

// What a trial of one line is held against, in points. A target_width of 0 means the line can
// never count as fitting, and slots is the number of characters that take spacing.
struct LineTarget {
    double current_width = 0.0;
    double target_width = 0.0;
    int32_t slots = 0;
};

// The width a trial line takes at its trial size with the spacing its source width asks for
// (never so condensed that inked glyphs touch); negative when a run cannot be measured.
double spaced_trial_width(TextLine& copy, const LineRef& ref, const LineTarget& target, double c) {
    // Works in two passes: the line's spacing depends on the total width of all runs, so the runs
    // are measured first, together with the spacing floor of each, and spaced afterwards.
    double total = 0.0;
    std::vector<int64_t> floors;
    floors.reserve(copy.spans.size());
    for (const TextSpan& span : copy.spans) {
        const float w = predicted_run_width(span, ref.metrics_face);
        // The caller drops the line from this trial, so it neither counts as fitting nor gets the
        // size.
        if (w < 0.0f) return -1.0;
        total += w;
        std::vector<DocxOcrGlyphGeometry> glyphs;
        const FontInfo* face = run_face(span, ref.metrics_face);
        for (const Char& ch : span.chars) {
            if (!is_counted(ch.unicode)) continue;
            // A run of one character keeps the style and font plan of its run, so it is measured
            // under the same conditions as the whole run.
            TextSpan one = span;
            one.chars = {ch};
            DocxOcrGlyphGeometry g;
            if (face != nullptr) {
                const DocxTargetRunGeometry geo = predict_docx_target_run_geometry(
                    one, *face, all_glyphs, renderer_profile_for_docx_span(one, false));
                g.advance = geo.width;
                g.ink_left = geo.ink_left;
                g.ink_right = geo.ink_right;
                // An empty ink range, as a blank glyph may have, is marked unknown so that it is
                // not taken for ink at a real position.
                g.ink_known = geo.has_ink_extent && geo.ink_left < geo.ink_right;
            }
            g.visible = is_advance_glyph(ch.unicode);
            glyphs.push_back(g);
        }
        floors.push_back(resolve_docx_ocr_nonoverlap_spacing_floor_twips(glyphs));
    }
    const int64_t t0 = resolve_ocr_source_line_spacing_twips(c, total, target.slots);
    double spaced = total;
    for (size_t i = 0; i < copy.spans.size(); ++i) {
        TextSpan& span = copy.spans[i];
        // The line shares one wanted spacing, but each run is resolved against its own floor, so
        // runs can end up with different values.
        const int64_t t = resolve_docx_ocr_run_spacing_twips(t0, floors[i], span.is_recognised_text());
        const int32_t n = counted_chars(span);
        if (n == 0) continue;
        span.style.char_spacing = static_cast<float>(t) / static_cast<float>(quarnel::utils::kTwipsPerPoint);
        spaced += static_cast<double>(n) * static_cast<double>(t) / quarnel::utils::kTwipsPerPoint;
    }
    return spaced;
}

// Writes `size` into the line's runs from the accepted trial copy.
bool apply_trial(TextLine& line, const TextLine& copy) {
    if (copy.spans.size() != line.spans.size()) return false;
    for (size_t i = 0; i < line.spans.size(); ++i) {
        // Only size and line height go back to the page. The spacing and the natural scale of the
        // trial stay in the copy, as they served only to test the fit.
        line.spans[i].style.font_size = copy.spans[i].style.font_size;
        line.spans[i].style.line_height = copy.spans[i].style.line_height;
        // The metrics held for the run belong to its old size and must not be used after the
        // change.
        invalidate_resolved_font_plan_metrics(line.spans[i]);
    }
    return true;
}

// Works out a target width for each member, settles a starting size, then lowers it until enough
// lines fit. A false result means that no line was written.
bool size_group(std::vector<LineRef>& refs, const quarnel::utils::OcrFontSizeGroup& group) {
    // Targets of the usable members.
    std::vector<size_t> working;
    std::vector<LineTarget> targets;
    for (const size_t i : group.members) {
        if (i >= refs.size()) continue;
        const LineRef& ref = refs[i];
        const TextLine& line = *ref.line;
        int32_t n = 0;
        double p = 0.0;
        double c = 0.0;
        bool ok = true;
        for (const TextSpan& span : line.spans) {
            const int32_t ns = counted_chars(span);
            n += ns;
            const float w = predicted_run_width(span, ref.metrics_face);
            if (w < 0.0f) {
                ok = false;
                break;
            }
            p += w;
            // Spacing is rounded to whole twips before it is added, and 20 twips make a point.
            c += w + static_cast<double>(ns) *
                         static_cast<double>(FontCompensationPolicy::quantize_spacing_twips(span.style.char_spacing)) /
                         20.0;
        }
        // A line that cannot be measured or has nothing to space is left out here and keeps its
        // size.
        if (!ok || !(c > 0.0) || n < 1) continue;
        double s = 0.0;
        // An inherited spacing replaces the line's own in its current width. Without matching axes
        // there is no source length to aim for, so a known axis length serves as the current width
        // instead.
        if (ref.has_inherited_spacing) {
            s = ref.axes_match ? ref.axis_length : 0.0;
            c = p + static_cast<double>(ref.inherited_spacing_twips) / quarnel::utils::kTwipsPerPoint * n;
        } else if (ref.axes_match) {
            s = ref.axis_length;
        } else if (ref.axis_length > 0.0f) {
            c = ref.axis_length;
        }
        double b = ref.available_width > 0.0f ? ref.available_width : 0.0;
        // Outside headers and footers a source line longer than the offered width shows that it
        // had that room, so its length becomes the limit: 310 wins over 300 in the body, but a
        // header stays at 300.
        if (!ref.in_header_footer && s > 0.0 && s > b) b = s;
        LineTarget target;
        target.current_width = c;
        // Without any limit the line must not become wider than it is now.
        target.target_width = usable(c) ? (b > 0.0 ? b : c) : 0.0;
        target.slots = n;
        working.push_back(i);
        targets.push_back(target);
    }
    if (working.empty()) return false;
    float size = resolve_docx_ocr_shared_source_style_font_size(refs, working, group.font_size);
    if (!(size > 0.0f)) return false;
    // The narrower of target and current width, so spacing is never computed to stretch a line
    // beyond either.
    const auto compare_width = [](const LineTarget& t) {
        return usable(t.target_width) && t.target_width < t.current_width ? t.target_width : t.current_width;
    };

    // Raise test: lines whose glyph positions are trustworthy may show the size is larger.
    std::vector<std::pair<float, int>> a_list;
    std::vector<std::pair<float, int>> b_list;
    std::vector<std::pair<float, int>> c_list;
    for (size_t k = 0; k < working.size(); ++k) {
        const LineRef& ref = refs[working[k]];
        // Lines of one or two characters say too little about spacing to take part.
        if (!ref.stable_advances || targets[k].slots <= 2) continue;
        const TextLine copy = trial_copy(*ref.line, size);
        double w = 0.0;
        bool ok = true;
        for (const TextSpan& span : copy.spans) {
            const float sw = predicted_run_width(span, ref.metrics_face);
            if (sw < 0.0f) {
                ok = false;
                break;
            }
            w += sw;
        }
        if (!ok || !(w > 0.0)) continue;
        const double c = compare_width(targets[k]);
        // The spacing needed to bring the line to its width at this size. A positive value means
        // that the text is too narrow, which hints at a larger size.
        a_list.emplace_back(static_cast<float>(resolve_ocr_source_line_spacing_twips(c, w, targets[k].slots)),
                            ref.glyph_weight);
        // The size at which the line would fill its width without spacing: 10 with a width of 180
        // against 198 gives 11.
        if (w < c) b_list.emplace_back(static_cast<float>(c / w * size), ref.glyph_weight);
        if (ref.has_size_interval) c_list.emplace_back(ref.size_max, ref.glyph_weight);
    }
    // At least two lines must speak in each list, so a single odd line cannot raise the group.
    if (a_list.size() >= 2 && b_list.size() >= 2 && c_list.size() >= 2) {
        const long a = std::lround(weighted_median_finite(a_list));
        if (usable(size)) {
            size = hp(size);
            const float mc = weighted_median_positive(c_list);
            if (a >= 1 && mc > 0.0f) {
                const float y = hp(mc);
                const float mb = weighted_median_positive(b_list);
                const float bb = mb > 0.0f ? hp(mb) : 0.0f;
                // Both the upper bounds and the fill sizes must exceed the present size, and the
                // smaller one is taken: from 10, medians of 11.5 and 11 raise it to 11.
                if (size < y && size < bb) size = std::min(y, bb);
            }
        }
        if (!usable(size)) size = 0.0f;
    }
    if (!(size > 0.0f)) return false;

    // Lower bound of the search.
    std::vector<std::pair<float, int>> d_list;
    float m = 0.5f;
    for (const size_t i : working) {
        d_list.emplace_back(refs[i].source_font_size, refs[i].glyph_weight);
        // Ends as the highest lower bound among the members, below which at least one line would
        // leave its interval.
        m = std::max(m, refs[i].size_min);
    }
    const float z = hp(size);
    float lower = std::min(m, z);
    // Leaves room for at least one step down: with a size of 11 and a bound of 11 the search may
    // still try 10.5.
    if (lower + kEps >= z) lower = std::max(z - 0.5f, 0.5f);
    const float md = weighted_median_positive(d_list);
    // When the source says the text is smaller than the chosen size, the search may go down to the
    // source size.
    if (md > 0.0f && z > hp(md)) lower = std::min(hp(md), lower);

    // From the size down in half points until enough lines fit.
    if (!(lower <= size + kEps)) return false;
    // The step is clamped, so the last trial is at the lower bound itself: 11 down to 10 tries 11,
    // 10.5 and 10. Each step starts from fresh copies of the unchanged lines, so no trial builds
    // on another.
    for (float s = size;; s = std::max(s - 0.5f, lower)) {
        std::vector<size_t> tried;
        std::vector<TextLine> copies;
        std::vector<bool> fits;
        for (size_t k = 0; k < working.size(); ++k) {
            const LineRef& ref = refs[working[k]];
            TextLine copy = trial_copy(*ref.line, s);
            const double spaced = spaced_trial_width(copy, ref, targets[k], compare_width(targets[k]));
            if (spaced < 0.0) continue;
            tried.push_back(working[k]);
            // A twentieth of a point of excess is put down to rounding.
            fits.push_back(usable(targets[k].target_width) && spaced <= targets[k].target_width + 0.05);
            copies.push_back(std::move(copy));
        }
        if (tried.empty()) return false;
        const size_t fitting = static_cast<size_t>(std::count(fits.begin(), fits.end(), true));
        bool accept_all = fitting == tried.size();
        bool accept_fitting = false;
        // At least two lines and at least half of those tried must fit: 3 of 5 are enough, 2 of 5
        // are not. In a group from a dominant line box the misfits take the size too, which keeps
        // the block even; in other groups they keep their own.
        if (!accept_all && fitting >= 2 && fitting >= tried.size() - fitting) {
            accept_all = group.from_dominant_line_box;
            accept_fitting = !accept_all;
        }
        if (accept_all || accept_fitting) {
            bool changed = false;
            for (size_t k = 0; k < tried.size(); ++k) {
                if (accept_fitting && !fits[k]) continue;
                // The call stands before the test of changed, because the other order would stop
                // writing after the first changed line.
                changed = apply_trial(*refs[tried[k]].line, copies[k]) || changed;
            }
            return changed;
        }
        if (!(s > lower + kEps)) break;
    }
    return false;
}

// Object walk of the page pass.
struct PageWalk {
    // The context and the counter belong to the caller, so records and ids run on from one object
    // list to the next.
    OcrLineRefContext& context;
    // The same counter that context.next_block_id points to, which keeps ids drawn on either side
    // distinct.
    uint64_t& counter;
    std::map<int32_t, uint64_t> run_levels;  // list level -> id, within one run of list objects
    // Chain id, then list level, to block id. It is not cleared between object lists, so a list
    // that continues in another column keeps its ids.
    std::map<int32_t, std::map<int32_t, uint64_t>> chain_levels;

    uint64_t next() { return counter++; }

    // A text object typed as a list counts too, so it does not interrupt a run of real list
    // objects.
    static bool is_list_text(const PageObject& object) {
        return object.get_list() != nullptr ||
               (object.get_text() != nullptr &&
                (object.type == olvan::common::kOrderedList || object.type == olvan::common::kUnorderedList));
    }

    // Looks for the level in the current run first, then in the list's chain, or in the list alone
    // if it has no chain. A second list right after the first therefore shares the id of each
    // level they have in common. Missing or non-positive levels count as level 0.
    uint64_t level_id(ListObject& list, std::map<int32_t, uint64_t>& own, size_t i) {
        int32_t level = 0;
        if (i < list.item_infos.size() && list.item_infos[i].level >= 1) level = list.item_infos[i].level;
        if (const auto it = run_levels.find(level); it != run_levels.end()) return it->second;
        std::map<int32_t, uint64_t>& ids = list.chain_id >= 0 ? chain_levels[list.chain_id] : own;
        auto it = ids.find(level);
        if (it == ids.end()) it = ids.emplace(level, next()).first;
        run_levels[level] = it->second;
        return it->second;
    }

    void object_step(PageObject& object, float width, uint64_t id, bool hf) {
        if (TextObject* text = object.get_text()) {
            collect_ocr_line_refs(context, *text, width, true, id, true, hf, true);
        } else if (ListObject* list = object.get_list()) {
            // Serves all three loops below. The index restarts in each one, so an item, its marker
            // and its nested blocks get the id of the same level and are grouped together.
            std::map<int32_t, uint64_t> own;
            size_t i = 0;
            for (TextObject& item : list->item_texts)
                collect_ocr_line_refs(context, item, width, true, level_id(*list, own, i++), true, hf, true);
            i = 0;
            for (TextObject& marker : list->marker_texts)
                collect_ocr_line_refs(context, marker, width, true, level_id(*list, own, i++), true, hf, true);
            i = 0;
            for (auto& nested : list->trailing_blocks) {
                const uint64_t nid = level_id(*list, own, i++);
                for (TextObject& block : nested)
                    collect_ocr_line_refs(context, block, width, true, nid, true, hf, true);
            }
        } else if (CatalogueObject* toc = object.get_catalogue()) {
            // With id 0 the region text and each entry draw ids of their own. Not being plain
            // text, they are also kept out of the mean of source sizes.
            collect_ocr_line_refs(context, toc->region_text, width, true, 0, true, false, false);
            for (auto& entry : toc->entries)
                collect_ocr_line_refs(context, entry.text, width, true, 0, true, false, false);
        } else if (auto* table = object.get_table()) {
            for (auto& row : table->cell_texts) {
                // Cell lines are only noted as visited; they get no record and so no size from
                // this pass.
                for (TextObject& cell : row) collect_ocr_line_refs(context, cell, 0.0f, false, 0, true, hf, true);
            }
        }
    }

    // One object list: `frame` is the floating frame it belongs to, when any.
    void walk(std::vector<PageObject>& objects, bool hf, bool shared, float width, const FatObject* frame) {
        const uint64_t region = next();
        // Paragraphs of the body and of floating frames share the reserved id 1 across the page,
        // while a header or footer list draws its own.
        const uint64_t paragraph = frame != nullptr ? 1 : (shared ? 1 : next());
        std::vector<PageObject*> order;
        order.reserve(objects.size());
        for (PageObject& o : objects) order.push_back(&o);
        // Reading order from top to bottom, then left to right, with objects without a valid box
        // last in their stored order. Pointers are sorted, so the page itself keeps its order.
        // List runs depend on this, as they consist of objects that follow each other.
        std::stable_sort(order.begin(), order.end(), [](const PageObject* a, const PageObject* b) {
            const bool va = valid_box(a->rect);
            const bool vb = valid_box(b->rect);
            if (va != vb) return va;
            if (!va) return false;
            if (a->rect.top != b->rect.top) return a->rect.top < b->rect.top;
            return a->rect.left < b->rect.left;
        });
        run_levels.clear();
        for (PageObject* object : order) {
            const bool in_run = is_list_text(*object);
            // Any other object ends the run, so a list after it starts with new ids unless its
            // chain supplies them.
            if (!in_run) run_levels.clear();
            uint64_t id = 0;
            // Titles of one object list share an id and can settle on one size together.
            if (object->type == olvan::common::kTitle) {
                id = region;
            } else if (object->get_text() != nullptr && object->type == olvan::common::kParagraph) {
                id = paragraph;
            } else if (in_run && object->get_text() != nullptr) {
                // List-typed text has no level of its own, so it uses level 0 of the run and goes
                // with the top items of lists beside it.
                auto it = run_levels.find(0);
                if (it == run_levels.end()) it = run_levels.emplace(0, next()).first;
                id = it->second;
            } else {
                id = next();
            }
            float w = width;
            if (frame != nullptr) {
                const float rw = object->rect.right - object->rect.left;
                // In a frame with more than one column the frame's width is too generous, so the
                // object's own box is the limit.
                if (valid_box(object->rect) && rw > 0.0f && !frame->is_single_column) w = rw;
            } else if (hf && object->get_text() != nullptr && valid_box(object->rect)) {
                const float rw = object->rect.right - object->rect.left;
                // Text in a header or footer is held to its own box plus 8 points and not to the
                // page width passed in.
                w = rw > 0.0f ? rw + 8.0f : 0.0f;
            }
            object_step(*object, w, id, hf);
        }
        run_levels.clear();
    }
};

// List markers take the size of their item's first sized line.
bool size_list_markers(std::vector<PageObject>& objects) {
    bool changed = false;
    for (PageObject& object : objects) {
        ListObject* list = object.get_list();
        if (list == nullptr) continue;
        // Items and markers pair up by index; any surplus on either side is left alone.
        const size_t count = std::min(list->item_texts.size(), list->marker_texts.size());
        for (size_t i = 0; i < count; ++i) {
            float g = 0.0f;
            for (const TextLine& line : list->item_texts[i].lines) {
                std::vector<std::pair<float, int>> samples;
                for (const TextSpan& span : line.spans) {
                    if (!span.is_recognised_text() || !usable(span.style.font_size)) continue;
                    int n = 0;
                    for (const Char& c : span.chars) n += is_visible_glyph(c.unicode) ? 1 : 0;
                    if (n > 0) samples.emplace_back(span.style.font_size, n);
                }
                // An item line without a measurable recognised run gives 0, and the search moves
                // on to the next line.
                g = weighted_median_positive(samples);
                if (g > 0.0f) break;
            }
            if (!(g > 0.0f)) continue;
            for (TextLine& line : list->marker_texts[i].lines) {
                for (TextSpan& span : line.spans) {
                    // Markers already at the size are skipped, so they do not report a change.
                    if (!span.is_recognised_text() || std::fabs(span.style.font_size - g) < 0.01f) continue;
                    span.style.font_size = g;
                    if (!usable(span.style.line_height)) span.style.line_height = g;
                    invalidate_resolved_font_plan_metrics(span);
                    changed = true;
                }
            }
        }
    }
    return changed;
}

}  // namespace

// Collects the whole page before it sizes anything, because a group may hold lines from different
// columns or frames and needs all of them for its vote.
bool unify_docx_ocr_visual_scale_fontsize(Page& page, const OcrLineExtentMap& ink_normal_extents,
                                          const OcrLineAxisMap& axes, const OcrLineExtentMap& normal_extents,
                                          float points_per_pixel, const BlockLineAdvance& line_advance) {
    // Ids 0 and 1 are taken: 0 stands for no block and 1 for the shared body paragraphs.
    uint64_t counter = 2;
    const float scale = usable(points_per_pixel) ? points_per_pixel : 1.0f;
    OcrLineRefContext context;
    context.next_block_id = &counter;
    context.axes = &axes;
    context.normal_extents = &normal_extents;
    context.ink_extents = &ink_normal_extents;
    // The context keeps pointers to this local and to the counter, so both must outlive the walk.
    context.scale = &scale;
    context.line_advance = line_advance;
    PageWalk walk{context, counter, {}, {}};
    for (auto& section : page.sections) {
        for (auto& column : section.columns) {
            walk.walk(column.objects, false, true, column.rect.right - column.rect.left, nullptr);
        }
    }
    for (FatObject& frame : page.fat_objects) {
        // The outer box gives the width of a frame when it is valid, otherwise the inner one does.
        const Rect& r = valid_box(frame.outer_rect) ? frame.outer_rect : frame.inner_rect;
        walk.walk(frame.objects, false, true, r.right - r.left, &frame);
    }
    const float content_width =
        valid_box(page.content_rect) ? page.content_rect.right - page.content_rect.left : page.width;
    walk.walk(page.objects, false, true, content_width, nullptr);
    walk.walk(page.headers, true, false, page.width, nullptr);
    walk.walk(page.footers, true, false, page.width, nullptr);

    bool changed = false;
    // Buckets are sized one by one, so bold never shares a vote with regular, nor italic with
    // upright.
    for (auto& [key, refs] : context.buckets) {
        const auto evidence = ocr_font_size_evidence(refs);
        for (const auto& group : quarnel::utils::resolve_docx_ocr_font_size_groups_impl(evidence, true, true))
            changed = size_group(refs, group) || changed;
    }
    // Markers come last because they read the sizes just written to their items.
    for (auto& section : page.sections) {
        for (auto& column : section.columns) changed = size_list_markers(column.objects) || changed;
    }
    for (FatObject& frame : page.fat_objects) changed = size_list_markers(frame.objects) || changed;
    changed = size_list_markers(page.objects) || changed;
    changed = size_list_markers(page.headers) || changed;
    changed = size_list_markers(page.footers) || changed;
    return changed;
}

}  // namespace font
