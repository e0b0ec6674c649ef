// Word flow: line spacing after the fonts are frozen, Word line boxes and baselines, spacer
// paragraphs for the vertical gaps of the source page, the page flow budget, and the margins
// shared by the pages of one sheet size.

#include "formats/word/flow/page_layout_word_flow.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>

#include "composition/page_line_fitting.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "formats/word/fitting/word_cell_text.h"
#include "formats/word/flow/word_flow_measures.h"
#include "formats/word/flow/word_frame_widths.h"
#include "formats/word/flow/word_page_layout.h"
#include "formats/word/policy/table_row_height_policy.h"
#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "paragraphs/page_layout.h"

namespace quarnel::core {

using olvan::common::CatalogueObject;
using olvan::common::Column;
using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Twips sums and differences that saturate instead of overflowing: damaged files can place a
// block at any coordinate.
std::int64_t twips_add(std::int64_t a, std::int64_t b) {
    // The builtin reports overflow and leaves the wrapped result in r, so r is returned only when
    // the sum fits in 64 bits.
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // An addition can overflow only when both operands have the same sign, so the sign of b alone
    // tells which end of the range to stop at.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
std::int64_t twips_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // A difference overflows only when the operands have opposite signs: taking away a negative b
    // runs past the top of the range, taking away a positive b runs past the bottom.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A Word page is at most 22 inches tall: no gap within one page's flow is longer, and a gap is
// never filled with more than this many spacer paragraphs.
constexpr std::int64_t kMaxDocxFlowGapTwips = 31680;
// This limits the number of full-height spacers for one gap, not the gap itself: when the line
// height would call for more, materialize_docx_column_flow_spacers makes the spacers taller.
constexpr std::int64_t kMaxDocxFlowSpacers = 200;

}  // namespace

namespace {

// Infinity would pass a plain greater-than-zero test and then spread through every sum it enters,
// so it is refused here together with NaN, zero and negative values.
bool finite_positive(float v) { return std::isfinite(v) && v > 0.0f; }

bool span_has_content(const TextSpan& span) { return !span.text.empty() || !span.chars.empty(); }

bool line_has_recognised_span(const TextLine& line) {
    return std::any_of(line.spans.begin(), line.spans.end(), [](const TextSpan& s) { return s.is_recognised_text(); });
}

bool text_has_recognised_span(const TextObject& text) {
    return std::any_of(text.lines.begin(), text.lines.end(), line_has_recognised_span);
}

// The Word font box of one span, points above and below its baseline (the line gap shared half
// above, half below): from its frozen plan when that was measured at the span's size, else from
// the ascent and descent its glyphs carry.
bool span_font_box(const TextSpan& span, float& ascent, float& descent) {
    // A gap that is negative or not finite counts as zero. With an ascent of 9, a descent of -2.5
    // and a gap of 1, the box is 9.5 points above the baseline and 3 below it. The stored descent
    // may carry either sign, hence the absolute value.
    const auto& plan = span.font_plan;
    const float gap = std::isfinite(plan.gap_a) ? std::max(0.0f, plan.gap_a) : 0.0f;
    // The frozen numbers hold only for the size they were measured at, which is compared in half
    // points: a span of 10.5 points needs a plan that says 21. After a size change the plan no
    // longer matches, and the glyph values below are used instead.
    if (plan.frozen && plan.finalized && finite_positive(plan.ascent_a) && std::isfinite(plan.descent_a) &&
        plan.size_half_points == std::lroundf(span.style.font_size * 2.0f)) {
        ascent = plan.ascent_a + gap / 2.0f;
        descent = std::fabs(plan.descent_a) + gap / 2.0f;
        return true;
    }
    // Glyph descents are negative below the baseline, so their sign is turned before the maximum
    // is taken. Without a positive ascent among the glyphs the span has no box, and the caller's
    // variables are left as they were.
    float a = 0.0f, d = 0.0f;
    for (const auto& c : span.chars) {
        if (std::isfinite(c.ascent)) a = std::max(a, c.ascent);
        if (std::isfinite(c.descent)) d = std::max(d, -c.descent);
    }
    if (!(a > 0.0f)) return false;
    ascent = a;
    descent = d;
    return true;
}

// The ink top of a line above its baseline in the Word fonts (points).
bool line_ink_ascent(const TextLine& line, float& value) {
    // One visible span without a usable frozen ink range makes the whole line fail, because a
    // maximum over the other spans could be too low. Blank spans are passed over before that test,
    // so an unmeasured space does no harm.
    bool counted = false;
    float best = 0.0f;
    for (const TextSpan& span : line.spans) {
        // Glyphs decide when there are some; the span's text counts only when it has no glyphs. A
        // span whose glyphs are all blank is therefore skipped even if its text is not empty.
        const bool visible =
            std::any_of(span.chars.begin(), span.chars.end(),
                        [](const auto& c) { return !quarnel::utils::is_blank_code_point(c.unicode); }) ||
            (span.chars.empty() && !span.text.empty());
        if (!visible) continue;
        const auto& plan = span.font_plan;
        if (!plan.frozen || !std::isfinite(plan.ink_high) || !std::isfinite(plan.ink_low) ||
            !(plan.ink_high > plan.ink_low) || !std::isfinite(span.style.baseline_shift)) {
            return false;
        }
        // The baseline shift moves the ink with the run: ink that reaches 8 points in a run raised
        // by 3 tops out at 11. The first counted span sets the value, so a negative ink top is not
        // masked by the initial zero.
        best = counted ? std::max(best, plan.ink_high + span.style.baseline_shift)
                       : plan.ink_high + span.style.baseline_shift;
        counted = true;
    }
    // The value is written even when the result is false, as for an ink top at or below the
    // baseline, so callers must test the result before they use it.
    value = best;
    return counted && finite_positive(best);
}

// Least-squares advance of per-line values (NaN where a line has none); 0 when undetermined.
float least_squares_advance(const std::vector<float>& values) {
    return utils::resolve_uniform_line_advance_from_centers(values);
}

float largest_span_size(const TextObject& text) {
    float s = 0.0f;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            // The size the source gave wins over the style's size when it is set, since the style
            // may have been changed to fit a substitute font.
            const float v = span.source_font_size > 0.0f ? span.source_font_size : span.style.font_size;
            if (std::isfinite(v)) s = std::max(s, v);
        }
    }
    return s;
}

// A line's source baseline, or the point of its box that splits it as its font box does.
bool line_baseline_or_estimate(const TextLine& line, float ascent, float descent, float& baseline) {
    // A baseline read from glyph origins is exact and comes first. The estimate splits the line's
    // box in the ratio of the font box: a box from 100 to 112 with an ascent of 9 and a descent of
    // 3 puts the baseline at 100 + 12 * 9 / 12 = 109.
    if (resolve_docx_source_line_baseline(line, baseline)) return true;
    if (!line.bbox.is_valid() || !(ascent + descent > 0.0f)) return false;
    baseline = line.bbox.top + (line.bbox.bottom - line.bbox.top) * ascent / (ascent + descent);
    return std::isfinite(baseline);
}

struct LineBoxPlace {
    bool valid = false;
    std::int64_t baseline = 0;  // twips
    std::int64_t above = 0;
    std::int64_t below = 0;
    std::int64_t box = 0;
};

// The font box gives ascent and descent, the paragraph's spacing rule gives the height of the line
// box, and the extents say how Word shares that height around the baseline. The flag valid is set
// last, so a failure at an earlier step leaves a place that callers skip. The spacing rule must be
// final before this runs.
LineBoxPlace place_line_box(const TextObject& text, const TextLine& line) {
    LineBoxPlace out;
    float a = 0.0f, d = 0.0f, b = 0.0f;
    if (!resolve_docx_line_font_box(line, a, d) || !line_baseline_or_estimate(line, a, d, b)) return out;
    const auto at = docx_safe_twips(a), dt = docx_safe_twips(d), bt = docx_safe_twips(b);
    const std::int64_t h = resolve_docx_paragraph_line_box_twips(text, line);
    // A height below 1 means that the exact spacing is unusable or the font box is unknown; no
    // baseline can be placed in such a box.
    if (!at || !dt || !bt || h < 1) return out;
    const auto ext = resolve_docx_word_line_box_extents(text.line_spacing_rule, *at, *dt, h);
    if (!ext) return out;
    out.valid = true;
    out.baseline = *bt;
    out.above = ext->above_twips;
    out.below = ext->below_twips;
    out.box = h;
    return out;
}

std::int64_t rect_height_twips(const Rect& r) {
    if (!r.is_valid()) return 0;
    return docx_safe_twips(std::max(0.0f, r.bottom - r.top)).value_or(0);
}

// The first (or last) paragraph with lines of a block: a text block's own; a list's item bodies,
// else its own text; a contents block's entries, else its own text; for the first paragraph of
// a table its own text, else its first cell text with lines.
const TextObject* flow_paragraph(const PageObject& block, bool last, std::size_t* body_index = nullptr) {
    // A text block is returned even when it has no lines, unlike the list, contents and table
    // cases below, so callers that read its first or last line must test for lines first.
    if (const TextObject* text = block.get_text()) return text;
    if (const ListObject* list = block.get_list()) {
        const std::size_t n = list->item_texts.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = last ? n - 1 - k : k;
            if (!list->item_texts[i].lines.empty()) {
                // The index is written only when an item body is found. When the list's own text
                // is returned it keeps the caller's starting value, so a caller must compare the
                // returned pointer with list_text before it uses the index to look up a marker.
                if (body_index != nullptr) *body_index = i;
                return &list->item_texts[i];
            }
        }
        return list->list_text.lines.empty() ? nullptr : &list->list_text;
    }
    if (const CatalogueObject* cat = block.get_catalogue()) {
        const std::size_t n = cat->entries.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = last ? n - 1 - k : k;
            if (!cat->entries[i].text.lines.empty()) return &cat->entries[i].text;
        }
        return cat->region_text.lines.empty() ? nullptr : &cat->region_text;
    }
    // A table has a first paragraph but no last one here: its bottom edge is the end of its last
    // row, not of a line box.
    if (const auto* table = block.get_table(); table != nullptr && !last) {
        if (!table->region_text.lines.empty()) return &table->region_text;
        for (const auto& row : table->cell_texts) {
            for (const TextObject& cell : row) {
                if (!cell.lines.empty()) return &cell;
            }
        }
    }
    return nullptr;
}

bool holds_ocr_span(const TextObject& text) { return text_has_recognised_span(text); }

// The part of a paragraph's first or last Word line box above and below its source baseline.
struct BodyLineBox {
    bool valid = false;
    std::int64_t baseline = 0;
    DocxLineBoxLeading leading;
};

BodyLineBox body_line_box(const TextObject& body, const TextLine& line, const TextObject* marker) {
    BodyLineBox out;
    // Unlike place_line_box, this takes no estimate for the baseline: the line needs glyph origins
    // of its own. The leading is filled in even when valid stays false, and recognised text, which
    // has no native origins, ends up invalid.
    out.leading = resolve_docx_line_box_leading(&body, &line, marker);
    float b = 0.0f;
    if (!out.leading.valid || !resolve_docx_source_line_baseline(line, b)) return out;
    const auto t = docx_safe_twips(b);
    if (!t) return out;
    out.baseline = *t;
    out.valid = true;
    return out;
}

// List items after the first take the gap between their baselines as space before.
// Each paragraph after the first takes the space before it that puts its first baseline at the
// source distance below the last baseline of the one before (list items, contents entries).
template <typename Range, typename Get>
void space_by_baselines(Range& range, Get get) {
    // A paragraph without lines is skipped and does not become the previous one, so the distance
    // is measured across it between the paragraphs that do have lines.
    const TextObject* previous = nullptr;
    for (auto& item : range) {
        TextObject& body = get(item);
        if (body.lines.empty()) continue;
        if (previous != nullptr) {
            const LineBoxPlace a = place_line_box(*previous, previous->lines.back());
            const LineBoxPlace b = place_line_box(body, body.lines.front());
            // When a place is unknown, or the second baseline is not below the first, as with
            // entries that stand side by side, the space already set is kept.
            if (a.valid && b.valid && b.baseline > a.baseline) {
                // The distance between the baselines is reduced by what the two line boxes already
                // fill. Baselines at 2000 and 2400 twips, 60 below the first and 200 above the
                // second leave 140 twips, which is 7 points of space before.
                const std::int64_t g = std::clamp<std::int64_t>(
                    twips_sub(twips_sub(twips_sub(b.baseline, a.baseline), b.above), a.below), 0, kMaxDocxFlowGapTwips);
                body.space_before = static_cast<float>(g) / 20.0f;
            }
        }
        previous = &body;
    }
}

// Each item body after the first takes the space before that keeps the source distance from the
// last line of the body before: recognised items share out their line boxes' room, items whose
// Word line boxes are known put their first baseline at the source distance, and the others give
// back what their line box adds to their visible height.
void space_list_items(ListObject& list) {
    // This must run once per list. Two of the branches below reduce the space before that they
    // find, so a second run would take the same room off again. It also needs final line spacing,
    // since every branch works from the height of the line boxes.
    const TextObject* previous = nullptr;
    std::size_t previous_index = 0;
    auto marker = [&list](std::size_t i) -> const TextObject* {
        // A list can hold fewer markers than items; an item without one is measured with a null
        // marker.
        return i < list.marker_texts.size() ? &list.marker_texts[i] : nullptr;
    };
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        TextObject& body = list.item_texts[i];
        if (body.lines.empty()) continue;
        if (previous != nullptr) {
            // Both neighbours must be recognised text at an exact height. If only one is, the
            // mixed pair goes to the baseline branch, which fails for the recognised side and ends
            // in the height correction.
            const bool exact_ocr = body.line_spacing_rule == olvan::common::kLineSpacingExact &&
                                   previous->line_spacing_rule == olvan::common::kLineSpacingExact &&
                                   holds_ocr_span(body) && holds_ocr_span(*previous);
            if (exact_ocr) {
                const float s = finite_positive(body.space_before) ? body.space_before : 0.0f;
                // Half of the room by which the line height exceeds what the line shows. With a
                // line height of 14 and a visible height of 10 this is 2 points; an unknown height
                // counts as no spare room.
                auto half = [](const TextObject& t, const TextLine& line) {
                    const float lh = resolve_docx_flow_line_height(&t);
                    const float v = resolve_docx_flow_visual_height(line);
                    if (!finite_positive(lh) || !finite_positive(v)) return 0.0f;
                    return std::max(0.0f, lh - v) / 2.0f;
                };
                const float hp = half(*previous, previous->lines.back());
                const float hc = half(body, body.lines.front());
                // The spare halves above and below the visible text already separate the items, so
                // they come off the measured space: 10 points with 2 spare on both sides become 6.
                // The result stops at zero, because a paragraph cannot take a negative space
                // before.
                body.space_before = s > 0.0f ? std::max(0.0f, s - hp - hc) : 0.0f;
            } else {
                const BodyLineBox a = body_line_box(*previous, previous->lines.back(), marker(previous_index));
                const BodyLineBox b = body_line_box(body, body.lines.front(), marker(i));
                // With both baselines known, the space is worked out afresh from the source places
                // and the old value is replaced, in the same way as in space_by_baselines but with
                // the item markers passed to the line box measurement.
                if (a.valid && b.valid && b.baseline > a.baseline) {
                    const std::int64_t g = std::clamp<std::int64_t>(
                        twips_sub(twips_sub(twips_sub(b.baseline, a.baseline), b.leading.above), a.leading.below), 0,
                        kMaxDocxFlowGapTwips);
                    body.space_before = static_cast<float>(g) / 20.0f;
                } else {
                    // The height worked out for the item, marker included, comes first; the plain
                    // flow line height stands in when that one is unknown and returned as zero.
                    float h = resolve_docx_list_item_line_height_after_font_metrics(list, i);
                    if (!(h > 0.0f)) h = resolve_docx_flow_line_height(&body);
                    // What the line shows in the source (its box): the space before was
                    // measured between the items' boxes.
                    const float v = resolve_docx_flow_visual_height(body.lines.front());
                    // A line box of 16 points for text that shows 12 takes 4 points off the space
                    // before. A box lower than its visible text changes nothing, so this branch
                    // can only tighten the list.
                    if (std::isfinite(h) && finite_positive(v) && h - v > 0.0f)
                        body.space_before = std::max(0.0f, body.space_before - (h - v));
                }
            }
        }
        // The body becomes the reference even when its own space was left alone, and its index
        // goes with it so that the marker lookup for the next pair stays in step.
        previous = &body;
        previous_index = i;
    }
}

// A list in a box of its own: the box moves so that the first Word baseline of its first item
// lands on the source baseline (the box keeps its height).
void align_docx_boxed_list_to_source_baseline(ListObject& list) {
    // The loop looks for the first item that has lines and returns after handling it, whether or
    // not the box could be moved.
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        const TextObject& body = list.item_texts[i];
        if (body.lines.empty()) continue;
        const TextObject* marker = i < list.marker_texts.size() ? &list.marker_texts[i] : nullptr;
        const BodyLineBox first = body_line_box(body, body.lines.front(), marker);
        // A space before on the first item would push its line below the top of the box, so the
        // simple relation between box top and baseline used here would not hold, and the box stays
        // in place.
        if (!first.valid || body.space_before > 0.0f) return;
        Rect r = list.frame_rect.is_valid() ? list.frame_rect : list.rect;
        if (!r.is_valid()) return;
        // The top edge goes to the baseline minus the part of the first line box above it: a
        // baseline at 2200 twips with 190 above gives 2010 twips, or 100.5 points.
        const float top = static_cast<float>(twips_sub(first.baseline, first.leading.above)) / 20.0f;
        if (!std::isfinite(top)) return;
        const float h = r.bottom - r.top;
        r.top = top;
        r.bottom = top + h;
        list.frame_rect = r;
        return;
    }
}

// Contents entries have no separate markers, so they take the plain baseline spacing. As that
// replaces the old value instead of reducing it, a repeated run gives the same result when nothing
// else has changed.
void space_catalogue_entries(CatalogueObject& catalogue) {
    space_by_baselines(catalogue.entries, [](auto& e) -> TextObject& { return e.text; });
}

}  // namespace

float largest_span_font_size(const TextObject& text) {
    float f = 0.0f;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (std::isfinite(span.style.font_size)) f = std::max(f, span.style.font_size);
        }
    }
    return f;
}

// The conversion multiplies by 20 and rounds halves away from zero, so 12.5 points become 250
// twips. The result is empty for NaN, infinity and values too large for 64 bits, and callers must
// choose what to do then.
std::optional<std::int64_t> docx_safe_twips(double points) {
    if (!std::isfinite(points)) return std::nullopt;
    const double v = points * 20.0;
    // The limit lies just under the largest 64-bit value, about 9.22e18, so the rounding call
    // below cannot leave its range. The negated form of the test would also catch a NaN.
    if (!(std::fabs(v) < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(v));
}

std::optional<DocxWordLineBoxExtents> resolve_docx_word_line_box_extents(std::int32_t rule, std::int64_t ascent,
                                                                         std::int64_t descent,
                                                                         std::int64_t line_height) {
    // The test against the maximum comes before the addition, so the sum itself cannot overflow.
    // Negative parts are refused, since the split below takes ascent and descent as lengths.
    if (ascent < 0 || descent < 0 || ascent > std::numeric_limits<std::int64_t>::max() - descent) return std::nullopt;
    const std::int64_t sum = ascent + descent;
    if (line_height <= 0 || sum <= 0) return std::nullopt;
    DocxWordLineBoxExtents out;
    // Under the Multiple rule the spare height goes below the text: an ascent of 180 and a descent
    // of 60 in a box of 300 stay 180 above and leave 120 below. A box lower than the font box is
    // shared in proportion: at 200 it gives 150 above and 50 below.
    if (rule == olvan::common::kLineSpacingMultiple) {
        if (line_height < sum) {
            // The product of height and ascent can exceed 64 bits even when both factors fit, so
            // it is taken in long double; the clamp keeps a rounding step from leaving the box.
            const long double v = static_cast<long double>(line_height) * ascent / sum;
            out.above_twips = std::clamp<std::int64_t>(std::llroundl(v), 0, line_height);
        } else {
            out.above_twips = ascent;
        }
    } else {
        // Half the spare height above, half below (a deficit is taken the same way).
        out.above_twips = ascent + ((line_height - sum) >> 1);
    }
    // The lower part is what remains, so the two parts add up to the line height exactly, whatever
    // the rounding above did.
    out.below_twips = line_height - out.above_twips;
    return out;
}

// This is the tolerant measure: spans without a font box are left out and the others decide.
// frozen_line_extent below is the strict one and fails on the first such span. The outputs are
// written only on success.
bool resolve_docx_line_font_box(const TextLine& line, float& ascent, float& descent) {
    bool found = false;
    float a = 0.0f, d = 0.0f;
    for (const TextSpan& span : line.spans) {
        if (!span_has_content(span)) continue;
        float sa = 0.0f, sd = 0.0f;
        if (!span_font_box(span, sa, sd)) continue;
        const float shift = std::isfinite(span.style.baseline_shift) ? span.style.baseline_shift : 0.0f;
        // A raised run reaches higher and hangs less low: an ascent of 6 and a descent of 2 with a
        // shift of 4 count as 10 above and -2 below, and the starting zero of the maximum then
        // drops the negative part.
        a = std::max(a, sa + shift);
        d = std::max(d, sd - shift);
        found = true;
    }
    if (!found || !finite_positive(a) || !std::isfinite(d)) return false;
    ascent = a;
    descent = std::max(0.0f, d);
    return true;
}

bool resolve_docx_source_line_baseline(const TextLine& line, float& baseline) {
    // Glyphs without ascent and descent are left out (placeholders the reader made), unless no
    // glyph of the line has any: a font whose descriptor reports none still draws on its origins.
    std::vector<float> ys, unmeasured;
    for (const TextSpan& span : line.spans) {
        // Recognised text does not take part in the baseline; a line made up of it returns false,
        // and callers fall back to the box of the line.
        if (span.is_recognised_text()) continue;
        for (const auto& c : span.chars) {
            if (quarnel::utils::is_blank_code_point(c.unicode) || !std::isfinite(c.origin.y)) continue;
            (c.ascent == 0.0f && c.descent == 0.0f ? unmeasured : ys).push_back(c.origin.y);
        }
    }
    // The unmeasured origins are used only when the line has no measured ones, so the two kinds
    // are not mixed in one median.
    if (ys.empty()) ys.swap(unmeasured);
    if (ys.empty()) return false;
    // The median keeps a few raised or lowered glyphs from moving the baseline: origins of 494,
    // 500, 500 and 500 give index 2, which is 500. With an even count the upper of the two middle
    // values is taken, which is the one lower on the page.
    std::sort(ys.begin(), ys.end());
    baseline = ys[ys.size() / 2];
    return std::isfinite(baseline);
}

// The height is the larger of two measures: the greatest style size or style line height of the
// spans that show something, and the height of the union of their boxes. A line that shows nothing
// gives 0, so callers need a fallback of their own.
float resolve_docx_visible_line_height(const TextLine& line) {
    float z = 0.0f;
    Rect u;
    bool has_u = false;
    auto add = [&](const Rect& r) {
        if (!r.is_valid()) return;
        if (!has_u) {
            u = r;
            has_u = true;
        } else {
            u.union_rect(r, false);
        }
    };
    for (const TextSpan& span : line.spans) {
        bool visible = false;
        for (const auto& c : span.chars) {
            if (quarnel::utils::is_blank_code_point(c.unicode)) continue;
            visible = true;
            add(c.box);
        }
        // Bytes above 0x20 count as ink, and the cast keeps the bytes of multibyte characters from
        // turning negative where char is signed.
        const bool text_ink = std::any_of(span.text.begin(), span.text.end(),
                                          [](char ch) { return static_cast<unsigned char>(ch) > 0x20; });
        if (visible || text_ink) {
            // This keeps a running maximum over the font sizes and the positive line heights: a
            // size of 10 with a line height of 12 raises it to 12, while a line height of 0 is
            // ignored.
            const float zz = std::max(span.style.font_size, z);
            z = span.style.line_height > 0.0f && zz < span.style.line_height ? span.style.line_height : zz;
        }
        // The span's own box is used only when no visible glyph supplied one; otherwise the glyph
        // boxes, already added, describe the ink more closely.
        if (text_ink && !visible) add(span.bbox);
    }
    return std::max(z, has_u ? u.bottom - u.top : 0.0f);
}

float resolve_docx_source_line_advance(const TextObject& text) {
    // One line has no distance to a next one, so its box height stands in, and the box of the
    // whole text when the line has none. Neither result falls below 1 point.
    if (text.lines.size() <= 1) {
        if (!text.lines.empty() && text.lines[0].bbox.is_valid())
            return std::max(1.0f, text.lines[0].bbox.bottom - text.lines[0].bbox.top);
        return std::max(1.0f, text.rect.is_valid() ? text.rect.bottom - text.rect.top : 0.0f);
    }
    std::vector<float> baselines;
    baselines.reserve(text.lines.size());
    for (const TextLine& line : text.lines) {
        float b = 0.0f;
        // A line without a baseline keeps its place as a NaN. Dropping it would move the later
        // lines up by one position and make the fitted advance too large.
        baselines.push_back(resolve_docx_source_line_baseline(line, b) ? b : std::numeric_limits<float>::quiet_NaN());
    }
    const float v = least_squares_advance(baselines);
    // When the fit is undetermined, for instance because too few lines have a baseline, the
    // advance comes from the line boxes instead.
    if (finite_positive(v)) return v;
    return utils::resolve_docx_box_line_advance(text);
}

DocxLineSpacingDecision resolve_docx_line_spacing_after_font_metrics(const TextObject& text, bool use_ink_ascent) {
    // The result starts with has_value unset, and a text without lines returns it that way;
    // callers then leave the paragraph's spacing as it is.
    DocxLineSpacingDecision d;
    if (text.lines.empty()) return d;
    float v = 0.0f;
    const bool rotated = text.text_angle != 0.0f || std::any_of(text.lines.begin(), text.lines.end(),
                                                                [](const TextLine& l) { return l.angle != 0.0f; });
    const bool ocr = text_has_recognised_span(text);
    if (rotated) {
        // A turned text with several lines, or with recognised runs in its first line, takes the
        // pitch of its line boxes. A single native line takes its largest run size, then its
        // visible height, then 1 point, whichever is usable first.
        if (text.lines.size() > 1 || line_has_recognised_span(text.lines[0])) {
            v = utils::resolve_docx_box_line_advance(text);
        } else {
            v = largest_span_size(text);
            if (!finite_positive(v)) v = resolve_docx_visible_line_height(text.lines[0]);
            if (!finite_positive(v)) v = 1.0f;
        }
    } else if (ocr) {
        // Recognised text is measured by its boxes, as it has no native glyph origins. If neither
        // the line nor the text has a valid box the value stays 0 and is raised to 1 point at the
        // end.
        if (text.lines.size() > 1) {
            v = utils::resolve_docx_box_line_advance(text);
        } else if (text.lines[0].bbox.is_valid()) {
            v = text.lines[0].bbox.bottom - text.lines[0].bbox.top;
        } else if (text.rect.is_valid()) {
            v = text.rect.bottom - text.rect.top;
        }
    } else {
        for (const TextLine& line : text.lines) {
            for (const TextSpan& span : line.spans) {
                // One overlay anywhere in the paragraph ends the search with the Single rule. Such
                // a line must be able to grow with what stands in it, which an exact height would
                // prevent.
                if (!span.overlays.empty()) {
                    d.has_value = true;
                    d.rule = olvan::common::kLineSpacingSingle;
                    d.value = 1.0f;
                    return d;
                }
            }
        }
        v = resolve_docx_source_line_advance(text);
        // A delimiter piece keeps its source box as its line: its neighbours in the stack sit
        // that far below it.
        if (use_ink_ascent && text.lines.size() == 1 && !is_docx_delimiter_piece_line(text.lines[0])) {
            float b = 0.0f, ink = 0.0f;
            if (resolve_docx_source_line_baseline(text.lines[0], b) && line_ink_ascent(text.lines[0], ink)) {
                // The exact height is raised until the ink above the baseline takes at most 0.8 of
                // it: ink that reaches 12 points asks for a line of at least 15. A source advance
                // larger than that is kept.
                const float g = ink / 0.8f;
                if (std::isfinite(g)) v = std::max(v, g);
            } else {
                // Without a baseline or a measured ink top, the largest style size serves as the
                // lower limit of the height.
                float size = 0.0f;
                for (const TextSpan& span : text.lines[0].spans) {
                    if (std::isfinite(span.style.font_size)) size = std::max(size, span.style.font_size);
                }
                if (size > 0.0f) v = std::max(v, size);
            }
        }
    }
    if (!std::isfinite(v)) v = 1.0f;
    d.has_value = true;
    d.rule = olvan::common::kLineSpacingExact;
    // The floor of 1 point keeps the exact height positive, which
    // resolve_docx_paragraph_line_box_twips and place_line_box need to return a usable box.
    d.value = std::max(1.0f, v);
    return d;
}

std::int64_t resolve_docx_paragraph_line_box_twips(const TextObject& text, const TextLine& line) {
    // An exact height ignores the fonts. A usable one gives at least 1 twip, however small it is;
    // one that is zero, negative or not finite gives 0, which callers read as no line box.
    if (text.line_spacing_rule == olvan::common::kLineSpacingExact) {
        return finite_positive(text.line_spacing)
                   ? std::max<std::int64_t>(1, docx_safe_twips(text.line_spacing).value_or(0))
                   : 0;
    }
    float a = 0.0f, d = 0.0f;
    if (!resolve_docx_line_font_box(line, a, d)) return 0;
    const std::int64_t total = twips_add(docx_safe_twips(a).value_or(0), docx_safe_twips(d).value_or(0));
    if (text.line_spacing_rule == olvan::common::kLineSpacingMultiple) {
        // The factor is rounded to 240ths of a line first, as Word stores it: 1.15 becomes 276,
        // and a font box of 240 twips then gives a line of 276. An unusable factor counts as 240,
        // which is single spacing.
        const std::int64_t m =
            finite_positive(text.line_spacing) ? std::llround(static_cast<double>(text.line_spacing) * 240.0) : 240;
        return std::llround(static_cast<double>(m) * static_cast<double>(total) / 240.0);
    }
    // The Single rule, and whatever other rule arrives here, gives the height of the font box
    // unchanged.
    return total;
}

void WordPageLayout::apply_docx_line_spacing_after_font_metrics(TextObject* text, bool use_ink_ascent) {
    // A spacer's exact height is the gap it fills, so working it out anew from its empty line
    // would destroy that gap.
    if (text == nullptr || text->is_flow_spacer) return;
    const DocxLineSpacingDecision d = resolve_docx_line_spacing_after_font_metrics(*text, use_ink_ascent);
    if (!d.has_value) return;
    text->line_spacing_rule = d.rule;
    text->line_spacing = d.value;
    // The paragraph is finalised only after rule and value are both set, so that it sees the new
    // spacing.
    finalize_docx_paragraph_spacing(*text);
}

bool is_docx_flow_object(const PageObject& block) {
    if (!block.content) return false;
    if (const TextObject* text = block.get_text()) {
        // Turned text cannot stand in the upright flow. The same limit of 0.001 is used by the
        // frame helpers further down, so a text is on the same side of the line in both places.
        if (std::fabs(text->text_angle) >= 0.001f) return false;
        // A paragraph without lines still counts as part of the flow, and so does one with inline
        // images, whatever its lines hold.
        if (!text->inline_images.empty() || text->lines.empty()) return true;
        // A paragraph of blanks and inline overlays only has nothing of its own to flow.
        bool overlays = false;
        for (const TextLine& line : text->lines) {
            for (const TextSpan& span : line.spans) {
                if (!span.overlays.empty()) {
                    overlays = true;
                    // A span with overlays is noted and not searched for text of its own; another
                    // span has to show something for the paragraph to flow.
                    continue;
                }
                if (std::any_of(span.text.begin(), span.text.end(),
                                [](char ch) { return static_cast<unsigned char>(ch) > 0x20; }) ||
                    has_docx_visible_glyphs(span))
                    return true;
            }
        }
        // Blank lines without overlays still flow, because an empty paragraph takes up height in
        // Word as well.
        return !overlays;
    }
    // A picture takes part in the vertical stacking only when text must stop above it and go on
    // below it; with another wrap type it leaves the flow where it is.
    if (const ImageObject* image = block.get_image()) return image->wrap_type == olvan::common::kWrapTopAndBottom;
    return block.get_list() != nullptr || block.get_catalogue() != nullptr || block.get_table() != nullptr;
}

DocxFlowSpacerContext make_docx_flow_spacer_context(const PageObject& block) {
    // An empty ink map selects the native measurement, in which leadings come from source
    // baselines and line heights. The map is static so that the repeated calls do not build a new
    // one.
    static const quarnel::utils::OcrLineInkMap kNoInk;
    return make_docx_flow_spacer_context(block, kNoInk, false);
}

DocxFlowSpacerContext make_docx_flow_spacer_context(const PageObject& block, const quarnel::utils::OcrLineInkMap& ink,
                                                    bool measure_single_glyph) {
    DocxFlowSpacerContext ctx;
    const ListObject* list = block.get_list();
    ctx.is_text_like = block.get_text() != nullptr || list != nullptr || block.get_catalogue() != nullptr;
    std::size_t first_body = 0, last_body = 0;
    const TextObject* p1 = flow_paragraph(block, false, &first_body);
    // With a table the last paragraph stays null, so the context gets no bottom line box; the
    // branch for pictures and tables below marks the bottom leading as known instead.
    const TextObject* pl = block.get_table() != nullptr ? nullptr : flow_paragraph(block, true, &last_body);
    if (p1 != nullptr && p1->lines.empty()) p1 = nullptr;
    if (pl != nullptr && pl->lines.empty()) pl = nullptr;
    // Both ends of the block must be recognised text at an exact height, because the flag changes
    // how the gap above and the gap below are worked out. In a block of one paragraph both ends
    // are that paragraph.
    ctx.is_ocr_flow = p1 != nullptr && pl != nullptr && p1->line_spacing_rule == olvan::common::kLineSpacingExact &&
                      pl->line_spacing_rule == olvan::common::kLineSpacingExact && holds_ocr_span(*p1) &&
                      holds_ocr_span(*pl);
    // The first line that has runs supplies the style for the spacers put in front of this block.
    // A block without one borrows the style of an earlier block in the column.
    if (p1 != nullptr) {
        for (const TextLine& line : p1->lines) {
            if (!line.spans.empty()) {
                ctx.style_span = line.spans.front();
                ctx.has_style_span = true;
                break;
            }
        }
    }
    // This is a first value only; it is replaced by the height of the Word line box when the first
    // line can be measured further down.
    ctx.line_height = resolve_docx_flow_line_height(p1);

    // The block's own box and the ink of its text can differ. The two gaps worked out from them
    // are added back later, so that the distance from ink to ink is kept and not the distance from
    // box to box.
    const float top = block.rect.is_valid() ? block.rect.top : get_docx_flow_top(block);
    const float bottom = block.rect.is_valid() ? block.rect.bottom : get_docx_flow_bottom(block);
    const float ink_top = get_docx_flow_source_ink_top(block, ink);
    float ink_bottom = get_docx_flow_bottom(block);
    {
        auto lowest = [&ink](const TextObject& text, bool& found, float& v) {
            for (const TextLine& line : text.lines) {
                const Rect r = get_text_line_source_ink_rect(line, ink);
                if (!r.is_valid()) continue;
                v = found ? std::max(v, r.bottom) : r.bottom;
                found = true;
            }
        };
        const float fallback = get_docx_flow_bottom(block);
        if (const TextObject* text = block.get_text()) {
            bool found = false;
            float v = 0.0f;
            lowest(*text, found, v);
            ink_bottom = found ? v : fallback;
        } else if (list != nullptr || block.get_catalogue() != nullptr) {
            std::vector<const TextObject*> paragraphs;
            if (list != nullptr) {
                paragraphs.push_back(&list->list_text);
                for (const TextObject& body : list->item_texts) paragraphs.push_back(&body);
            } else {
                paragraphs.push_back(&block.get_catalogue()->region_text);
                for (const auto& entry : block.get_catalogue()->entries) paragraphs.push_back(&entry.text);
            }
            bool any = false;
            for (const TextObject* p : paragraphs) {
                bool found = false;
                float v = 0.0f;
                lowest(*p, found, v);
                // In a list or contents block a paragraph without source ink counts at the block's
                // flow bottom. As that also holds for an empty list text or region text, the ink
                // bottom then comes out at least that low.
                if (!found) v = fallback;
                ink_bottom = any ? std::max(ink_bottom, v) : v;
                any = true;
            }
        }
    }
    // The gap is positive when the ink starts inside the box: a box top at 100 and ink at 102 give
    // 40 twips. When a coordinate cannot be converted the flag stays unset, and the gap is left
    // out of the spacing.
    if (const auto t = docx_safe_twips(static_cast<double>(ink_top) - top)) {
        ctx.has_ink_top_gap = true;
        ctx.ink_top_gap_twips = *t;
    }
    if (const auto b = docx_safe_twips(static_cast<double>(bottom) - ink_bottom)) {
        ctx.has_ink_bottom_gap = true;
        ctx.ink_bottom_gap_twips = *b;
    }
    if (list != nullptr)
        ctx.has_list_drift = resolve_docx_list_internal_baseline_drift_twips(*list, ctx.list_drift_twips);

    if (!block.content) return ctx;
    // Pictures and tables have no first or last line to measure, so their leadings and insets are
    // marked as known at once. Without these flags the flow would treat them as unknown and skip
    // the leading correction of their neighbours.
    if (block.get_image() != nullptr || block.get_table() != nullptr) {
        ctx.has_top_leading = ctx.has_bottom_leading = true;
        ctx.has_ink_top_inset = ctx.has_ink_bottom_inset = true;
        return ctx;
    }
    if (!ctx.is_text_like) return ctx;

    const TextLine* l1 = p1 != nullptr ? &p1->lines.front() : nullptr;
    const TextLine* ll = pl != nullptr ? &pl->lines.back() : nullptr;
    const TextObject* c1 = nullptr;
    const TextObject* cl = nullptr;
    if (list != nullptr) {
        // The marker belongs to an item body. When the paragraph is the list's own text the index
        // still holds its starting value 0, so the pointer test is needed to keep the first item's
        // marker out of the measurement.
        if (p1 != &list->list_text && first_body < list->marker_texts.size()) c1 = &list->marker_texts[first_body];
        if (pl != &list->list_text && last_body < list->marker_texts.size()) cl = &list->marker_texts[last_body];
    }
    const DocxLineBoxLeading lb1 = resolve_docx_line_box_leading(p1, l1, c1);
    const DocxLineBoxLeading lbl = resolve_docx_line_box_leading(pl, ll, cl);
    bool g1 = false, gl = false;
    if (l1 != nullptr) get_text_line_source_ink_rect(*l1, ink, &g1);
    if (ll != nullptr) get_text_line_source_ink_rect(*ll, ink, &gl);

    if (lb1.valid) {
        ctx.has_ink_top_inset = true;
        ctx.ink_top_inset_twips = lb1.above_ink;
    }
    if (lbl.valid) {
        ctx.has_ink_bottom_inset = true;
        ctx.ink_bottom_inset_twips = lbl.below_ink;
    }
    // A line's source baseline in twips, when it has one.
    auto baseline_twips = [](const TextLine& line) -> std::optional<std::int64_t> {
        float b = 0.0f;
        return resolve_docx_source_line_baseline(line, b) ? docx_safe_twips(b) : std::nullopt;
    };
    // The first baseline and the Word ascent are recorded together, because the distance between
    // two native blocks needs both. The line height is taken from the Word line box as well, so
    // that the spacers above are as tall as the text's own lines.
    if (g1 && lb1.valid) {
        ctx.has_top_leading = true;
        ctx.top_leading_twips = lb1.above_em;
        if (const auto t = baseline_twips(*l1)) {
            ctx.has_first_baseline = true;
            ctx.first_baseline_twips = *t;
        }
        ctx.has_first_ascent = true;
        ctx.first_ascent_twips = lb1.above;
        ctx.line_height = static_cast<float>(lb1.box) / 20.0f;
    }
    // The source ink of a native line is measured from the em boxes of its glyphs in the source
    // font, whose ascent and descent are not the Word face's: the Word line box is set from the
    // source baseline instead, so that the first Word baseline lands on it.
    if (ctx.has_first_baseline && ctx.has_first_ascent) {
        // With the ink top at 2030 twips, the first baseline at 2200 and 190 twips of line box
        // above it, the inset becomes 190 - 170 = 20. The box then starts at 2030 - 20 = 2010, and
        // 2010 + 190 is the source baseline again.
        if (const auto src = docx_safe_twips(ink_top)) {
            ctx.ink_top_inset_twips = twips_sub(ctx.first_ascent_twips, twips_sub(ctx.first_baseline_twips, *src));
        }
    }
    // The last line mirrors the first: its baseline and the part of its line box below the
    // baseline let the next block measure from here.
    if (gl && lbl.valid) {
        ctx.has_bottom_leading = true;
        ctx.bottom_leading_twips = lbl.below_em;
        if (const auto t = baseline_twips(*ll)) {
            ctx.has_last_baseline = true;
            ctx.last_baseline_twips = *t;
        }
        ctx.has_last_descent = true;
        ctx.last_descent_twips = lbl.below;
    }
    // When an ink map is given, leadings still unknown are taken from the line box and its ink. A
    // first baseline is not set here, so the next block measures its distance by the gaps and
    // leadings instead.
    if (!ink.empty()) {
        if (!ctx.has_top_leading && lb1.valid) {
            ctx.has_top_leading = true;
            ctx.top_leading_twips = lb1.above_ink;
            ctx.line_height = static_cast<float>(lb1.box) / 20.0f;
        }
        if (!ctx.has_bottom_leading && lbl.valid) {
            ctx.has_bottom_leading = true;
            ctx.bottom_leading_twips = lbl.below_ink;
        }
        const TextObject* text = block.get_text();
        if (measure_single_glyph && lb1.valid && lbl.valid && p1 == pl && text != nullptr && text->text_angle == 0.0f &&
            text->lines.size() == 1) {
            const TextSpan* lone = nullptr;
            std::size_t visible = 0;
            for (const TextSpan& span : text->lines.front().spans) {
                for (const auto& c : span.chars) {
                    // The code point 0xFEFF is counted as visible here although other blanks are
                    // passed over, so a line with that character beside one real glyph does not
                    // pass as a lone glyph.
                    if (is_docx_blank_or_bom(c.unicode) && c.unicode != 0xFEFF) continue;
                    ++visible;
                    lone = &span;
                }
            }
            if (visible == 1 && lone->ocr_line_id != 0) {
                const auto it = ink.find(lone->ocr_line_id);
                if (it != ink.end() && it->second.is_valid()) {
                    const std::int64_t ih =
                        std::max<std::int64_t>(1, docx_safe_twips(it->second.bottom - it->second.top).value_or(1));
                    // The core is what the line box leaves for the ink. Ink of 300 twips in a box
                    // of 280 with 20 spare above and below has a core of 240, so 60 twips stick
                    // out and become the tail gap that the next block's spacing makes up for.
                    const std::int64_t core = std::max<std::int64_t>(1, lbl.box - (lb1.above_ink + lbl.below_ink));
                    ctx.has_tail_gap = true;
                    ctx.tail_gap_twips = std::max<std::int64_t>(0, ih - core);
                }
            }
        }
    } else {
        if (!ctx.has_top_leading) {
            std::int64_t t = 0, unused = 0;
            // Without an ink map the source baseline gives the leading if it can. Otherwise the
            // whole surplus of the line height over the visible height is used, and 0 when neither
            // is known, so the flag is set in practically all cases.
            if (resolve_docx_source_baseline_line_leading(l1, lb1, t, unused)) {
                ctx.has_top_leading = true;
                ctx.top_leading_twips = t;
                ctx.line_height = static_cast<float>(lb1.box) / 20.0f;
            } else {
                double d = 0.0;
                if (l1 != nullptr && finite_positive(ctx.line_height)) {
                    const float v = resolve_docx_flow_visual_height(*l1);
                    if (finite_positive(v) && ctx.line_height - v > 0.0f) d = ctx.line_height - v;
                }
                if (const auto tw = docx_safe_twips(d)) {
                    ctx.has_top_leading = true;
                    ctx.top_leading_twips = *tw;
                }
            }
        }
        if (!ctx.has_bottom_leading) {
            std::int64_t unused = 0, b = 0;
            ctx.has_bottom_leading = true;
            // An unknown bottom leading counts as 0 and is still marked as known, so that the next
            // block can go on with its own leading correction.
            ctx.bottom_leading_twips = resolve_docx_source_baseline_line_leading(ll, lbl, unused, b) ? b : 0;
        }
    }
    return ctx;
}

PageObject make_docx_flow_spacer_object(const Column& column, const PageObject& next,
                                        const DocxFlowSpacerContext& context, float y, float height) {
    // The spacer spans the column; when the column has no valid box it takes the edges of the
    // block it stands in front of.
    const Rect& across = column.rect.is_valid() ? column.rect : next.rect;
    const Rect rect{across.left, y, across.right, y + height};
    PageObject block(olvan::common::kParagraph, rect, next.confidence, next.number);
    auto text = std::make_unique<TextObject>();
    text->rect = rect;
    text->horizontal_alignment = olvan::common::kAlignLeft;
    // The flag keeps later passes from treating the paragraph as text: its line spacing is not
    // worked out anew, and account_docx_column_flow counts it as whitespace that may shrink.
    text->is_flow_spacer = true;
    text->line_spacing_rule = olvan::common::kLineSpacingExact;
    text->line_spacing = height;
    TextLine line;
    line.is_horizon = true;
    line.angle = 0.0f;
    line.bbox = rect;
    // The font of the following text is kept because the paragraph still has a style of its own.
    // Text, glyphs, overlays, tab and source index are cleared, so the copied span cannot show up
    // a second time or be mistaken for recognised text.
    TextSpan span = context.has_style_span ? context.style_span : TextSpan{};
    span.bbox = rect;
    span.text.clear();
    span.chars.clear();
    span.overlays.clear();
    span.is_ocr = false;
    span.is_tab = false;
    span.tab_count = 0;
    span.first_source_index = -1;
    span.char_count = 0;
    span.style.line_height = height;
    line.spans.push_back(std::move(span));
    text->lines.push_back(std::move(line));
    block.content = std::move(text);
    return block;
}

// The result leaves out the block's own space before, which callers add themselves. With
// at_least_source_height set, blocks that grow with their content are not estimated lower than in
// the source; lists and tables follow rules of their own below.
std::int64_t estimate_docx_flow_object_height_twips(const PageObject& block, bool at_least_source_height) {
    const std::int64_t source = rect_height_twips(block.rect);
    const ListObject* list = block.get_list();
    const CatalogueObject* catalogue = block.get_catalogue();
    if (list != nullptr || catalogue != nullptr) {
        std::int64_t sum = 0;
        bool counted = false, failed = false;
        auto measure = [&](const TextObject& p) {
            if (failed || p.lines.empty()) return;
            // A rule whose value lies above that of Single cannot be added up here. One such
            // paragraph makes the whole sum fail, and the block falls back to its source height.
            if (p.line_spacing_rule > olvan::common::kLineSpacingSingle) {
                failed = true;
                return;
            }
            const float lh = resolve_docx_flow_line_height(&p);
            // The first measured paragraph leaves out its space before, because callers such as
            // account_docx_column_flow add the block's space before on their own. The later ones
            // count theirs, as it lies inside the block.
            const float b = counted ? p.space_before : 0.0f;
            std::int64_t base = 0;
            if (std::isfinite(b) && finite_positive(lh)) {
                const double n = static_cast<double>(p.lines.size());
                // Lines count as at least 1 point high, and the height of one line is cut to whole
                // twips before it is multiplied: two lines of 12.33 points give 2 * 246 = 492
                // twips, not 493.
                const double per = std::max(static_cast<double>(lh), 1.0) * 20.0;
                const double before = std::max(static_cast<double>(b), 0.0) * 20.0;
                base = n * per + before >= 9.2e18
                           ? std::numeric_limits<std::int64_t>::max()
                           : static_cast<std::int64_t>(std::trunc(before)) +
                                 static_cast<std::int64_t>(n) * static_cast<std::int64_t>(std::trunc(per));
            }
            std::int64_t h = twips_add(base, resolve_docx_inline_drawing_extra_height_twips(p));
            if (p.line_spacing_rule != olvan::common::kLineSpacingExact && at_least_source_height && p.rect.is_valid())
                h = std::max(h, rect_height_twips(p.rect));
            // A paragraph with no height makes the estimate fail as a whole instead of being left
            // out, and the second test keeps the running sum from overflowing.
            if (h <= 0 || sum > std::numeric_limits<std::int64_t>::max() - h) {
                failed = true;
                return;
            }
            sum += h;
            counted = true;
        };
        if (catalogue != nullptr) {
            // A contents block stacks its entries as a list stacks its items.
            for (const auto& entry : catalogue->entries) measure(entry.text);
            return !failed && counted ? sum : source;
        }
        for (std::size_t i = 0; i < list->item_texts.size() && !failed; ++i) {
            if (list->item_texts[i].lines.empty()) continue;
            measure(list->item_texts[i]);
            // The paragraphs that follow an item body inside the same item are stacked after it,
            // in the order in which they stand in the item.
            if (i < list->trailing_blocks.size()) {
                for (const TextObject& p : list->trailing_blocks[i]) measure(p);
            }
        }
        if (!failed && counted) return sum;
        // When the items could not be measured, the source height is used, enlarged by the list's
        // baseline drift if that is positive.
        std::int64_t drift = 0;
        if (resolve_docx_list_internal_baseline_drift_twips(*list, drift) && drift > 0) return twips_add(source, drift);
        return source;
    }
    if (const auto* table = block.get_table()) {
        // A table takes the larger of its estimated and its source height; the flag for the source
        // height makes no difference here.
        const std::int64_t t = quarnel::conversion::docx::estimate_docx_table_height_twips(*table);
        return t > 0 ? std::max(t, source) : source;
    }
    const TextObject* text = block.get_text();
    if (text == nullptr || text->lines.empty()) return source;
    const auto n = static_cast<std::int64_t>(text->lines.size());
    const std::int32_t rule = text->line_spacing_rule;
    if (rule != olvan::common::kLineSpacingExact && rule != olvan::common::kLineSpacingMultiple &&
        rule != olvan::common::kLineSpacingSingle)
        return source;
    if (rule == olvan::common::kLineSpacingExact && !finite_positive(text->line_spacing)) return source;
    const float lh = resolve_docx_flow_line_height(text);
    const auto p = finite_positive(lh) ? docx_safe_twips(lh) : std::nullopt;
    // The division tests in advance that height times line count stays in range, so both products
    // below are exact.
    if (!p || *p <= 0 || *p > std::numeric_limits<std::int64_t>::max() / n) return source;
    // An exact line keeps its height whatever stands in it: a picture taller than the line is
    // cut by the reader, not given room, so only lines that grow with their content take the
    // pictures' extra height.
    if (rule == olvan::common::kLineSpacingExact) return *p * n;
    const std::int64_t h = twips_add(*p * n, resolve_docx_inline_drawing_extra_height_twips(*text));
    return at_least_source_height ? std::max(source, h) : h;
}

std::optional<PageObject> make_docx_flow_stand_in(const Column& column, const PageObject& block) {
    if (!is_docx_flow_object(block)) return std::nullopt;
    const auto before = docx_safe_twips(get_docx_flow_before_space(block));
    // A negative or unusable space before counts as none.
    const std::int64_t b = before && *before > 0 ? *before : 0;
    const std::int64_t h = std::clamp<std::int64_t>(
        twips_add(std::max<std::int64_t>(0, estimate_docx_flow_object_height_twips(block, false)), b), 0,
        kMaxDocxFlowGapTwips);
    if (h < 1) return std::nullopt;
    const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block);
    // The top moves up by the space before, so that the bottom of the spacer falls where the block
    // itself would have ended.
    const float top = get_docx_flow_top(block) - static_cast<float>(b) / 20.0f;
    return make_docx_flow_spacer_object(column, block, ctx, top, static_cast<float>(h) / 20.0f);
}

DocxFlowSpacerContext materialize_docx_column_flow_spacers(Column& column, const DocxFlowSpacerContext* previous,
                                                           const quarnel::utils::OcrLineInkMap& ink, bool use_ink,
                                                           std::int64_t* budget, std::int64_t* position) {
    std::optional<DocxFlowSpacerContext> prev;
    // The context of the column before, or of the section above, is copied in because prev is
    // replaced block by block. It is used for gaps and leadings only; the baseline rule below
    // needs a block of this same column.
    if (previous != nullptr) prev = *previous;
    std::optional<DocxFlowSpacerContext> stored;
    DocxFlowSpacerContext result;
    bool has_band = false, flow_seen = false;
    Rect band{};
    // The objects are moved out and put back one at a time, which lets spacers be inserted in
    // front of a block without shifting the rest. Pointers into the old vector are not valid
    // afterwards.
    std::vector<PageObject> objects = std::move(column.objects);
    column.objects.clear();
    column.objects.reserve(objects.size());
    for (PageObject& block : objects) {
        // List items and contents entries are spaced before the block is measured, since the
        // height estimates further down include the space between them.
        if (ListObject* list = block.get_list()) space_list_items(*list);
        if (CatalogueObject* catalogue = block.get_catalogue()) space_catalogue_entries(*catalogue);
        ImageObject* image = block.get_image();
        const bool flow = is_docx_flow_object(block);
        // Blocks outside the flow pass through in their old order. They change neither the
        // position nor the previous context, but they end a run of side-by-side pictures.
        if (!flow) {
            has_band = false;
            column.objects.push_back(std::move(block));
            continue;
        }
        // The flag use_ink reaches only the measurement of a lone glyph; whether ink is used at
        // all depends on the map being non-empty.
        DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block, ink, use_ink);
        if (!ctx.has_style_span && stored && stored->has_style_span) {
            ctx.has_style_span = true;
            ctx.style_span = stored->style_span;
        }
        if (!finite_positive(ctx.line_height) && stored) ctx.line_height = stored->line_height;

        bool overlap = false;
        // A picture that shares part of its vertical band with the pictures just before it stands
        // beside them, so it gets no paragraph of its own and no gap. A band from 100 to 200 and a
        // picture from 120 to 180 overlap; a picture that starts at 200 does not.
        if (image != nullptr && image->wrap_type == olvan::common::kWrapTopAndBottom) {
            const Rect& r = block.rect;
            overlap = has_band && band.is_valid() && r.is_valid() &&
                      std::min(r.bottom, band.bottom) > std::max(r.top, band.top);
            image->own_paragraph = !overlap;
        }

        std::int64_t advance = 0;
        if (!overlap) {
            const float before = get_docx_flow_before_space(block);
            const auto bt = docx_safe_twips(before);
            const bool valid = bt.has_value() && *bt >= 0;
            const std::int64_t b = valid ? *bt : 0;
            const bool list_type =
                block.type == olvan::common::kOrderedList || block.type == olvan::common::kUnorderedList;
            // For a list that follows recognised text, the ink gaps and leadings are used only if
            // the list itself is not recognised. Between two recognised blocks the space before
            // alone counts.
            const bool valid2 = list_type && prev && prev->is_ocr_flow ? valid && !ctx.is_ocr_flow : valid;
            std::int64_t sum = b;
            if (valid2 && ctx.has_ink_top_gap && (!prev || prev->has_ink_bottom_gap))
                sum = twips_add(twips_add(b, prev ? prev->ink_bottom_gap_twips : 0), ctx.ink_top_gap_twips);
            std::int64_t g = 0;
            // Two native text blocks in a row are spaced by their baselines: 3000 and 3500 twips
            // with 60 below the first and 220 above the second leave 220. Ink gaps and leadings
            // are not needed then. A baseline that does not lie lower, as with blocks side by
            // side, goes to the other branch.
            if (valid && flow_seen && stored && stored->is_text_like && ctx.is_text_like && stored->has_last_baseline &&
                stored->has_last_descent && ctx.has_first_baseline && ctx.has_first_ascent &&
                ctx.first_baseline_twips > stored->last_baseline_twips) {
                g = std::max<std::int64_t>(
                    0, twips_sub(twips_sub(twips_sub(ctx.first_baseline_twips, stored->last_baseline_twips),
                                           ctx.first_ascent_twips),
                                 stored->last_descent_twips));
            } else {
                g = std::max<std::int64_t>(0, sum);
                if (valid2 && ctx.has_top_leading && (!prev || prev->has_bottom_leading)) {
                    // Ink that stuck out of the line box of the block above is added to the gap,
                    // but only when an ink map is in use.
                    const std::int64_t s2 =
                        prev && prev->has_tail_gap && !ink.empty() ? twips_add(sum, prev->tail_gap_twips) : sum;
                    // What the line boxes of both blocks put between the inks by themselves is
                    // taken off, together with the drift a list above built up, so that Word does
                    // not show that room twice.
                    const std::int64_t p =
                        prev ? twips_add(prev->bottom_leading_twips, prev->has_list_drift ? prev->list_drift_twips : 0)
                             : 0;
                    g = std::max<std::int64_t>(0, twips_sub(twips_sub(s2, p), ctx.top_leading_twips));
                }
            }
            // Where the Word ink of the first line must start for it to stand on the source ink.
            if (position != nullptr && ctx.has_ink_top_inset && (ink.empty() || !prev || ctx.is_ocr_flow)) {
                // Here the gap is measured from where the flow really stands instead of from the
                // block above, so earlier rounding and height errors do not add up. Ink at 5000
                // twips with an inset of 20 and a position of 4800 give 180. A flow that is
                // already past the place gets no gap.
                if (const auto src = docx_safe_twips(get_docx_flow_source_ink_top(block, ink))) {
                    const std::int64_t t = twips_sub(*src, ctx.ink_top_inset_twips);
                    g = std::max<std::int64_t>(0, twips_sub(t, *position));
                }
            }
            g = std::min(g, kMaxDocxFlowGapTwips);
            // The taller estimate, with the source height as its floor, is charged to the page
            // budget, while the plain one moves the position on. The budget is thus careful and
            // the position stays close to what is stacked.
            const std::int64_t h1 = estimate_docx_flow_object_height_twips(block, true);
            const std::int64_t h0 = estimate_docx_flow_object_height_twips(block, false);
            if (budget != nullptr) {
                // The block's height comes out of the budget first and the gap gets what is left:
                // with a budget of 1000, a height of 900 and a wish for 300, the gap becomes 100
                // and the budget 0.
                g = std::max<std::int64_t>(0, std::min(twips_sub(*budget, h1), g));
                *budget = std::max<std::int64_t>(0, twips_sub(twips_sub(*budget, h1), g));
            }
            // The space before is already part of the gap worked out above, so it is cleared
            // before spacers are added; otherwise it would be counted twice.
            if (valid) clear_docx_flow_before_space(block);
            if (g >= 1) {
                std::int64_t u = finite_positive(ctx.line_height) ? docx_safe_twips(ctx.line_height).value_or(0) : 0;
                // When ink stuck out of the line above, the gap is filled by one spacer of its
                // full height instead of line-high ones.
                const bool full = u >= 1 && !(prev && prev->has_tail_gap && prev->tail_gap_twips > 0);
                // A gap of 31680 twips with lines of 20 would need 1584 spacers. The height is
                // raised to (31680 + 199) / 200 = 159, which makes 199 spacers and a rest of 39.
                if (full && g / u > kMaxDocxFlowSpacers) u = (g + kMaxDocxFlowSpacers - 1) / kMaxDocxFlowSpacers;
                // A gap of 700 twips with a line height of 240 makes two spacers and leaves 220.
                // The rest becomes the block's space before, or a last low spacer when there is no
                // full one or the block is a table or picture.
                const std::int64_t n = full ? g / u : 0;
                const std::int64_t r = full ? g % u : g;
                // The spacers are stacked downwards from one gap height above the block's flow
                // top, so their boxes end at the block's top edge.
                float y = get_docx_flow_top(block) - static_cast<float>(g) / 20.0f;
                for (std::int64_t i = 0; i < n; ++i) {
                    column.objects.push_back(
                        make_docx_flow_spacer_object(column, block, ctx, y, static_cast<float>(u) / 20.0f));
                    y += static_cast<float>(u) / 20.0f;
                }
                if (r > 0) {
                    if (n == 0 || block.get_table() != nullptr || image != nullptr) {
                        column.objects.push_back(
                            make_docx_flow_spacer_object(column, block, ctx, y, static_cast<float>(r) / 20.0f));
                    } else {
                        set_docx_flow_before_space(block, static_cast<float>(r) / 20.0f);
                    }
                }
            }
            // The position moves on by the gap and the estimated height together; the spacers
            // themselves are not counted again.
            advance = twips_add(std::max<std::int64_t>(0, h0), g);
        } else {
            clear_docx_flow_before_space(block);
            // A picture beside others lengthens the flow only by the part that hangs below their
            // band: 10 points lower adds 200 twips, and a picture that ends higher adds nothing.
            advance = std::max<std::int64_t>(0, docx_safe_twips(block.rect.bottom - band.bottom).value_or(0));
            if (budget != nullptr && advance >= 1) *budget = std::max<std::int64_t>(0, twips_sub(*budget, advance));
        }
        // The flow moves on by what Word stacks: an aligned block that had to start lower than
        // its source place ends that much lower too.
        if (position != nullptr) *position = twips_add(*position, advance);

        if (overlap) {
            // The band grows to take in the picture, so a third one is compared with the union of
            // the first two.
            band.top = std::min(band.top, block.rect.top);
            band.bottom = std::max(band.bottom, block.rect.bottom);
        } else if (image != nullptr && image->wrap_type == olvan::common::kWrapTopAndBottom && block.rect.is_valid()) {
            band = block.rect;
            has_band = true;
        } else {
            has_band = false;
        }
        // prev follows every flow block, while stored keeps the last one with a style, from which
        // spacers in front of a block without runs take their font and line height.
        prev = ctx;
        result = ctx;
        // This flag tells the caller that the column held at least one flow block; an empty column
        // returns a context without it and cannot become the reference for the next section.
        result.has_bottom = true;
        result.bottom = get_docx_flow_bottom(block);
        if (ctx.has_style_span) stored = ctx;
        flow_seen = true;
        column.objects.push_back(std::move(block));
    }
    return result;
}

std::int64_t resolve_docx_page_body_top_twips(std::int64_t top_twips,
                                              const std::vector<DocxPageTopLineBoxAnchor>& anchors) {
    if (anchors.empty()) return top_twips;
    std::int64_t m = std::numeric_limits<std::int64_t>::max();
    // The page top may rise but not sink: with a margin of 1440 twips and an anchor whose ink
    // starts at 1450 with 40 twips of line box above it, the body starts at 1410. The page's own
    // caller passes the ink inset as the ascent.
    for (const auto& a : anchors) m = std::min(m, a.top_twips - a.ascent_twips);
    const std::int64_t r = std::min(top_twips < 1 ? 0 : top_twips, m);
    // An anchor above the sheet's edge would give a negative top; it stops at 0.
    return r < 1 ? 0 : r;
}

std::int64_t docx_page_flow_reserve_twips(const Page& page) {
    // Six twips are held back on any page. Unless the page has no section or one section with one
    // column, each section adds its column count plus one: sections of one and two columns give 6
    // + 2 + 3 = 11. A section without columns adds 2.
    std::int64_t reserve = 6;
    if (!(page.sections.empty() || (page.sections.size() == 1 && page.sections[0].columns.size() == 1))) {
        for (const Section& s : page.sections)
            reserve += s.columns.empty() ? 2 : static_cast<std::int64_t>(s.columns.size()) + 1;
    }
    return reserve;
}

bool resolve_docx_page_flow_budget_twips(const Page& page, std::int64_t& budget) {
    if (!(page.height > 0.0f)) return false;
    // Negative margins count as zero, so they cannot make the text area taller than the sheet.
    const float available =
        std::max(0.0f, page.height - std::max(0.0f, page.margin_top) - std::max(0.0f, page.margin_bottom));
    const auto t = docx_safe_twips(available);
    if (!t) return false;
    const std::int64_t reserve = docx_page_flow_reserve_twips(page);
    // A page 792 points high with margins of 72 leaves 648 points, or 12960 twips, and a plain
    // page then has 12954 to spend. The budget is set to 0 even when the function returns false
    // because nothing is left.
    budget = std::max<std::int64_t>(0, *t - reserve);
    return *t - reserve > 0;
}

// The account adds up the heights of a column's flow and notes which parts may shrink. Its
// whitespace entries point into the column's blocks, so the blocks must not be added, removed or
// moved while the account is in use.
DocxFlowColumnAccount account_docx_column_flow(Column& column) {
    DocxFlowColumnAccount account;
    for (PageObject& block : column.objects) {
        if (!is_docx_flow_object(block)) continue;
        const std::int64_t h = std::max<std::int64_t>(0, estimate_docx_flow_object_height_twips(block, true));
        account.flow_twips = twips_add(account.flow_twips, h);
        TextObject* text = block.get_text();
        const bool spacer = text != nullptr && text->is_flow_spacer;
        if (!spacer) {
            const auto b = docx_safe_twips(get_docx_flow_before_space(block));
            if (b && *b > 0) {
                account.flow_twips = twips_add(account.flow_twips, *b);
                account.shrinkable_twips = twips_add(account.shrinkable_twips, *b);
                // A space before may shrink to nothing, hence the minimum of 0. It counts both as
                // flow and as shrinkable, so the difference of the two sums is the height that
                // must stay.
                account.whitespace.push_back({nullptr, &block, *b, 0});
            }
        }
        if (const auto* table = block.get_table(); table != nullptr && table->rect.is_valid()) {
            const auto source = docx_safe_twips(std::max(0.0f, table->rect.height()));
            if (source) {
                // The growth is what the estimate adds over the table's source height;
                // fit_docx_page_flow_to_export_sections may later take that much from the bottom
                // margin.
                const std::int64_t grown = twips_sub(h, *source);
                if (grown >= 1) account.table_overflow_twips = twips_add(account.table_overflow_twips, grown);
            }
        }
        // A spacer gives up only what exceeds the minimum height, so it stays a valid paragraph.
        // Spacers at or below it are not recorded at all.
        if (spacer && h > kDocxMinSpacerTwips) {
            account.whitespace.push_back({text, nullptr, h, kDocxMinSpacerTwips});
            account.shrinkable_twips = twips_add(account.shrinkable_twips, h - kDocxMinSpacerTwips);
        }
    }
    return account;
}

std::int64_t rebalance_docx_section_flow_overflow(std::vector<Section>& sections, std::int64_t overflow) {
    if (overflow <= 0 || sections.empty()) return overflow;
    // Sections are walked from the last to the first, so whitespace near the overflow goes first
    // and the top of the page moves only when the lower sections have nothing more to give.
    for (auto s = sections.rbegin(); s != sections.rend() && overflow >= 1; ++s) {
        std::vector<DocxFlowColumnAccount> accounts;
        std::int64_t most = 0, firm = 0;
        for (Column& column : s->columns) {
            accounts.push_back(account_docx_column_flow(column));
            // A section is as tall as its tallest column, and it cannot become lower than the
            // tallest column is with its whitespace gone. Columns of 5000 with 1000 shrinkable and
            // 4800 with 200 have a firm height of 4600, so this section can give 400.
            most = std::max(most, accounts.back().flow_twips);
            firm = std::max(firm, twips_sub(accounts.back().flow_twips, accounts.back().shrinkable_twips));
        }
        const std::int64_t give = std::min(twips_sub(most, firm), overflow);
        if (give <= 0) continue;
        const std::int64_t target = most - give;
        for (DocxFlowColumnAccount& account : accounts) {
            // Columns at or below the target height keep their whitespace; in the example the
            // first column gives 400 and the second 200, and both end at 4600.
            std::int64_t excess = twips_sub(account.flow_twips, target);
            if (excess <= 0) continue;
            // Within a column the whitespace is used from the bottom up as well, and no entry
            // gives more than it holds above its minimum.
            for (auto w = account.whitespace.rbegin(); w != account.whitespace.rend() && excess >= 1; ++w) {
                const std::int64_t take = std::min(w->twips - w->minimum_twips, excess);
                if (take <= 0) continue;
                if (w->spacer != nullptr) {
                    // The spacer becomes lower through its exact line spacing, which is what later
                    // height estimates read; its box is left as it was.
                    w->spacer->line_spacing -= static_cast<float>(take) / 20.0f;
                    excess -= take;
                } else if (w->object != nullptr) {
                    // A space before shrinks only when it can give the whole amount asked of it.
                    const std::int64_t current = docx_safe_twips(get_docx_flow_before_space(*w->object)).value_or(0);
                    if (current >= take) {
                        set_docx_flow_before_space(*w->object, static_cast<float>(current - take) / 20.0f);
                        excess -= take;
                    }
                }
            }
        }
        overflow -= give;
    }
    // What remains could not be taken from whitespace; callers add it to their position or look
    // for room elsewhere.
    return overflow;
}

bool is_docx_blank_or_bom(std::int32_t cp) { return quarnel::utils::is_blank_code_point(cp); }

float resolve_docx_frame_text_angle(const TextObject& text) {
    float angle = text.text_angle;
    // The first line's angle is used when the text's own angle is practically zero, and also when
    // it is NaN, because the test is written in its negated form.
    if (!(std::fabs(angle) >= 0.001f) && !text.lines.empty()) angle = text.lines.front().angle;
    const float a = olvan::common::normalize_angle_radians(angle);
    // A turn this close to a full one, either way, is upright text; Word turns a frame by at
    // most 359 degrees.
    constexpr float kUpright = 0.001f;
    constexpr float kMostTurn = 6.2657313f;
    if (a < kUpright || a > 2.0f * std::numbers::pi_v<float> - kUpright) return 0.0f;
    return std::min(a, kMostTurn);
}

namespace {

// This also counts a span that carries just a character count. span_has_content above looks at
// text and glyphs only, so the two can differ for such a span.
bool has_content(const TextSpan& span) { return span.char_count > 0 || !span.chars.empty() || !span.text.empty(); }

// The visible baseline of a line: the upper median of the origins of its native visible glyphs.
bool visible_line_baseline(const TextLine& line, float& baseline) {
    return resolve_docx_source_line_baseline(line, baseline);
}

// The largest frozen Word box ascent and descent over the runs of a line that have content;
// false when one of them has no frozen box, or none has content.
bool frozen_line_extent(const TextLine& line, float& ascent, float& descent) {
    bool any = false;
    float a = 0.0f, d = 0.0f;
    for (const TextSpan& span : line.spans) {
        if (!has_content(span)) continue;
        float sa = 0.0f, sd = 0.0f;
        // One run without a valid frozen box makes the line fail, since the height would otherwise
        // be worked out from some of its runs only. Baseline shifts are not included here.
        if (!resolve_frozen_word_line_box(span, sa, sd)) return false;
        a = any ? std::max(a, sa) : sa;
        d = any ? std::max(d, sd) : sd;
        any = true;
    }
    if (!any) return false;
    ascent = a;
    descent = d;
    return true;
}

std::optional<std::int64_t> twips_extended(long double points) {
    if (!std::isfinite(static_cast<double>(points))) return std::nullopt;
    // Long double lets a caller subtract two edges without first rounding the difference to float;
    // apart from that the rules are those of docx_safe_twips.
    const long double v = points * 20.0L;
    if (!(std::fabs(v) < 9.2e18L)) return std::nullopt;
    return static_cast<std::int64_t>(std::llroundl(v));
}

std::size_t list_item_level(const ListObject& list, std::size_t i) {
    std::int64_t level = 0;
    if (i < list.item_infos.size()) {
        // A stored level wins. Without one the depth comes from the numbering values: three
        // values, as in 2.1.3, mean level 2. An item without info is at level 0.
        const auto& info = list.item_infos[i];
        level = info.level >= 0
                    ? info.level
                    : (info.numbering_values.empty() ? 0 : static_cast<std::int64_t>(info.numbering_values.size()) - 1);
    }
    if (!list.level_styles.empty())
        level = std::clamp<std::int64_t>(level, 0, static_cast<std::int64_t>(list.level_styles.size()) - 1);
    return static_cast<std::size_t>(std::max<std::int64_t>(0, level));
}

float list_item_auto_line_height(const ListObject& list, std::size_t i) {
    const TextObject& body = list.item_texts[i];
    const float base = resolve_docx_auto_line_height(body);
    // An item without a marker has the height of its body text alone.
    if (i >= list.marker_texts.size()) return base;
    float ab = 0.0f, db = 0.0f, am = 0.0f;
    bool body_counted = false, marker_counted = false;
    for (const TextLine& line : body.lines) {
        for (const TextSpan& span : line.spans) {
            if (!has_content(span)) continue;
            float a = 0.0f, d = 0.0f;
            if (!resolve_frozen_word_line_box(span, a, d)) return base;
            ab = body_counted ? std::max(ab, a) : a;
            db = body_counted ? std::max(db, d) : d;
            body_counted = true;
        }
    }
    if (!body_counted) return base;
    // The marker can raise the line but not lower it: a body of 9 above and 3 below with a marker
    // of 11 above gives 3 + 11 = 14. The marker's own descent is not counted. A marker or body run
    // without a frozen box brings back the base height.
    for (const TextLine& line : list.marker_texts[i].lines) {
        for (const TextSpan& span : line.spans) {
            if (!has_content(span)) continue;
            float a = 0.0f, d = 0.0f;
            if (!resolve_frozen_word_line_box(span, a, d)) return base;
            am = marker_counted ? std::max(am, a) : a;
            marker_counted = true;
        }
    }
    return marker_counted ? db + std::max(am, ab) : base;
}

}  // namespace

bool resolve_frozen_word_line_box(const TextSpan& span, float& ascent, float& descent) {
    // This is the strict source of Word line boxes. It gives no estimate from glyphs and refuses a
    // negative gap, which span_font_box would treat as zero, and it leaves the outputs alone when
    // it fails.
    const auto& plan = span.font_plan;
    const auto& style = span.style;
    // The plan must still describe the run: its face, family, size, scale, spacing and line height
    // (in the units the plan keeps them).
    if (!plan.frozen || !plan.finalized || !plan.face_matches || plan.face.empty()) return false;
    if (plan.measured_family.empty() || plan.measured_family != style.font_name) return false;
    if (!font::resolved_font_plan_matches_span(span)) return false;
    const float pd = std::fabs(plan.descent_a);
    if (!std::isfinite(plan.ascent_a) || !std::isfinite(pd) || !std::isfinite(plan.gap_a) || !(plan.ascent_a > 0.0f) ||
        !(plan.gap_a >= 0.0f))
        return false;
    const float a = plan.ascent_a + plan.gap_a / 2.0f;
    const float d = pd + plan.gap_a / 2.0f;
    if (!finite_positive(a) || !std::isfinite(d) || d < 0.0f) return false;
    ascent = a;
    descent = d;
    return true;
}

bool resolve_first_word_baseline_offset_twips(const TextObject& text, std::int64_t& offset) {
    // The offset is measured from the top of the first line box down to its baseline, and it
    // depends on the spacing rule. It must therefore be asked for again after the line spacing has
    // changed.
    if (text.lines.empty() || text.lines.front().spans.empty()) return false;
    float big_a = 0.0f, big_d = 0.0f;
    if (!frozen_line_extent(text.lines.front(), big_a, big_d)) return false;
    const auto a = twips_extended(big_a), d = twips_extended(big_d);
    if (!a || !d) return false;
    std::int64_t h = 0;
    if (__builtin_add_overflow(*a, *d, &h) || h <= 0) return false;
    switch (text.line_spacing_rule) {
        case olvan::common::kLineSpacingSingle:
            break;
        case olvan::common::kLineSpacingMultiple: {
            if (!finite_positive(text.line_spacing)) return false;
            const long long m = std::llround(static_cast<double>(text.line_spacing) * 240.0);
            if (m < 1) return false;
            // With 180 above and 60 below, a factor of 1.5 makes the box 360 high and leaves the
            // baseline at 180, because the Multiple rule puts the extra height below the text.
            h = static_cast<std::int64_t>(std::llroundl(static_cast<long double>(h) * m / 240.0L));
            break;
        }
        case olvan::common::kLineSpacingExact: {
            if (!std::isfinite(text.line_spacing)) return false;
            // At an exact height of 20 points the same font box stands in 400 twips, with 80 spare
            // on either side, which puts the baseline at 260.
            h = static_cast<std::int64_t>(std::llroundl(static_cast<long double>(text.line_spacing) * 20.0L));
            if (h < 1) return false;
            break;
        }
        default:
            // Another spacing rule is refused, since the split of its line box is not known here.
            return false;
    }
    const auto ext = resolve_docx_word_line_box_extents(text.line_spacing_rule, *a, *d, h);
    if (!ext) return false;
    offset = ext->above_twips;
    return true;
}

float resolve_docx_flow_ink_top_shift(const TextObject& text) {
    if (text.lines.empty()) return 0.0f;
    const TextLine& line = text.lines.front();
    float baseline = 0.0f;
    if (!line.bbox.is_valid() || !visible_line_baseline(line, baseline)) return 0.0f;
    // This is how far the source baseline lies below the top of the line's box. With a baseline at
    // 110 and a top at 100 it is 10; a Word offset of 12 then gives a shift of 2, meaning that
    // Word would set the text 2 points lower.
    const float s = baseline - line.bbox.top;
    float a = 0.0f;
    std::int64_t offset = 0;
    if (resolve_first_word_baseline_offset_twips(text, offset)) {
        a = static_cast<float>(offset) / 20.0f;
    } else {
        // When the exact offset cannot be worked out, the largest frozen ascent among the runs
        // that have one is used, and after that the ink top. If nothing is known the shift is 0.
        bool any = false;
        for (const TextSpan& span : line.spans) {
            float sa = 0.0f, sd = 0.0f;
            if (!resolve_frozen_word_line_box(span, sa, sd)) continue;
            a = any ? std::max(a, sa) : sa;
            any = true;
        }
        if (!any && !line_ink_ascent(line, a)) return 0.0f;
    }
    const float r = a - s;
    return std::isfinite(r) ? r : 0.0f;
}

float resolve_docx_auto_line_height(const TextObject& text) {
    // Heights are put to a vote weighted by characters, so a few large or foreign glyphs do not
    // set the height of the paragraph: 40 characters at 13.8 win over 5 at 18.4.
    std::vector<std::pair<float, std::int64_t>> votes;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            float a = 0.0f, d = 0.0f;
            if (!resolve_frozen_word_line_box(span, a, d) || !finite_positive(a + d)) continue;
            // The weight is the character count, or the number of glyphs when no count is kept, or
            // 1 for a span that has only text. A span with nothing at all has no vote.
            std::int64_t w = span.char_count > 0 ? span.char_count : static_cast<std::int64_t>(span.chars.size());
            if (w <= 0) {
                if (span.text.empty()) continue;
                w = 1;
            }
            const float h = a + d;
            auto it = std::find_if(votes.begin(), votes.end(), [h](const auto& v) { return v.first == h; });
            if (it == votes.end()) {
                votes.emplace_back(h, w);
            } else {
                it->second += w;
            }
        }
    }
    const std::pair<float, std::int64_t>* best = nullptr;
    for (const auto& v : votes) {
        // On a tie the taller height wins, so the result does not depend on the order of the
        // spans.
        if (best == nullptr || v.second > best->second || (v.second == best->second && v.first > best->first))
            best = &v;
    }
    if (best != nullptr && best->first > 0.0f) return best->first;
    return quarnel::utils::resolve_dominant_metric_single_line_height(text);
}

bool constrain_docx_line_spacing_to_source_paths(TextObject& text, const olvan::common::PathComponents& paths) {
    // Only a single upright line is compared with drawn paths. The negated tests also turn away an
    // angle that is NaN.
    if (text.lines.size() != 1 || !(std::fabs(text.text_angle) <= 0.001f) ||
        !(std::fabs(text.lines.front().angle) <= 0.001f))
        return false;
    const Rect& l = text.lines.front().bbox;
    if (!l.is_valid()) return false;
    const float lw = l.right - l.left, lh = l.bottom - l.top;
    auto hugs = [&](const Rect& p) {
        if (!p.is_valid()) return false;
        const Rect i{std::max(l.left, p.left), std::max(l.top, p.top), std::min(l.right, p.right),
                     std::min(l.bottom, p.bottom)};
        if (!i.is_valid()) return false;
        const float pw = p.right - p.left, ph = p.bottom - p.top;
        if (!(lw > 0.0f && lh > 0.0f && pw > 0.0f && ph > 0.0f)) return false;
        if (!(lw * 1.25f >= pw && pw * 0.8f <= i.right - i.left)) return false;
        bool underline = false;
        // An underline is at least as long as the line is high and at most a quarter of that
        // height thick. Its centre must lie between the middle of the line and a tenth of its
        // height below the bottom.
        if (pw >= lh && ph <= lh * 0.25f) {
            const float c = (p.top + p.bottom) / 2.0f;
            underline = c >= l.top + lh * 0.5f && c <= l.bottom + lh * 0.1f;
        }
        // A path that is no underline must share three quarters of the lower of the two heights
        // with the line, so a box drawn around the next line does not match.
        return ph <= lh * 1.5f && (underline || i.bottom - i.top >= std::min(ph, lh) * 0.75f);
    };
    for (const auto* list : {&paths.line_segments, &paths.shapes}) {
        for (const auto& path : *list) {
            if (!hugs(path.bounds)) continue;
            text.line_spacing_rule = olvan::common::kLineSpacingExact;
            // The line takes the height of its own source box, not that of the path, so the text
            // keeps its place against the drawing.
            text.line_spacing = std::max(1.0f, lh);
            return true;
        }
    }
    return false;
}

void WordPageLayout::apply_docx_line_spacing_after_font_metrics(TextObject* text,
                                                                const olvan::common::PathComponents* paths,
                                                                bool use_ink_ascent) {
    if (text == nullptr || text->is_flow_spacer) return;
    // A line tied to a drawn path keeps that height, and the ink rule is not applied to it
    // afterwards.
    if (paths != nullptr && constrain_docx_line_spacing_to_source_paths(*text, *paths)) return;
    apply_docx_line_spacing_after_font_metrics(text, use_ink_ascent);
}

float resolve_docx_flow_representative_line_advance(std::vector<float> advances) {
    // The vector is taken by value because unusable entries are removed and the rest is sorted.
    // Callers that go on using the original order, as the list rule below does, keep theirs.
    advances.erase(std::remove_if(advances.begin(), advances.end(), [](float v) { return !finite_positive(v); }),
                   advances.end());
    if (advances.empty()) return 0.0f;
    std::sort(advances.begin(), advances.end());
    // The lower median is taken: of 12, 14, 14 and 30 it is the second value, 14. A single large
    // gap between items does not raise it.
    return advances[(advances.size() - 1) / 2];
}

float resolve_docx_list_item_line_height_after_font_metrics(const ListObject& list, std::size_t index) {
    if (index >= list.item_texts.size()) return 0.0f;
    const TextObject& body = list.item_texts[index];
    // An exact height needs no fonts. A result of 0 means that the height is unknown, and
    // space_list_items then turns to the flow line height.
    if (body.line_spacing_rule == olvan::common::kLineSpacingExact)
        return finite_positive(body.line_spacing) ? body.line_spacing : 0.0f;
    const float h = list_item_auto_line_height(list, index);
    if (!finite_positive(h)) return 0.0f;
    if (body.line_spacing_rule == olvan::common::kLineSpacingMultiple && finite_positive(body.line_spacing)) {
        // The factor is rounded to 240ths of a line, as in the paragraph's line box, so that list
        // heights and line boxes agree.
        const long long m = std::llround(static_cast<double>(body.line_spacing) * 240.0);
        if (m >= 1) return h * static_cast<float>(m) / 240.0f;
    }
    return h;
}

std::vector<DocxLineSpacingDecision> resolve_docx_list_body_line_spacing_after_font_metrics(const ListObject& list) {
    // The result starts with one undecided entry per item. The early returns below hand it back in
    // that state, which leaves the line spacing of the whole list to the flow rule.
    std::vector<DocxLineSpacingDecision> out(list.item_texts.size());
    if (list.item_texts.size() < 2) return out;
    for (const auto& paragraphs : list.trailing_blocks) {
        // Paragraphs that follow an item inside it break up the even pitch, so one of them is
        // enough to leave the list undecided.
        if (!paragraphs.empty()) return out;
    }
    std::optional<std::size_t> level;
    std::vector<float> baselines, heights;
    std::size_t single_one_line = 0;
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        const TextObject& body = list.item_texts[i];
        if (body.lines.empty() || text_has_recognised_span(body) || body.text_angle != 0.0f) return out;
        for (const TextLine& line : body.lines) {
            if (line.angle != 0.0f) return out;
            for (const TextSpan& span : line.spans) {
                if (!span.overlays.empty()) return out;
            }
        }
        const std::size_t l = list_item_level(list, i);
        // Items at different levels may stand at different pitches in the source, so one common
        // pitch is worked out only when all levels are the same.
        if (level && *level != l) return out;
        level = l;
        for (const TextLine& line : body.lines) {
            float b = 0.0f;
            if (!visible_line_baseline(line, b)) return out;
            baselines.push_back(b);
            heights.push_back(line.bbox.is_valid() ? std::max(1.0f, line.bbox.bottom - line.bbox.top)
                                                   : std::max(1.0f, resolve_docx_visible_line_height(line)));
        }
        if (body.lines.size() == 1 && body.line_spacing_rule == olvan::common::kLineSpacingSingle) ++single_one_line;
    }
    // Two baselines give one distance, which cannot show whether the pitch is even; three lines
    // are needed, and at least two one-line items for the result to apply to.
    if (baselines.size() < 3 || single_one_line < 2) return out;
    std::vector<float> advances;
    for (std::size_t k = 1; k < baselines.size(); ++k) {
        const float d = baselines[k] - baselines[k - 1];
        if (!finite_positive(d)) return out;
        advances.push_back(d);
    }
    const float r = resolve_docx_flow_representative_line_advance(advances);
    for (std::size_t k = 1; k < baselines.size(); ++k) {
        const float d = advances[k - 1];
        const float smaller = std::min(heights[k - 1], heights[k]);
        if (finite_positive(r) && finite_positive(d) && finite_positive(smaller) && !(d - r < 0.75f * smaller))
            return out;
    }
    const float h = utils::resolve_uniform_line_advance_from_centers(baselines);
    if (!finite_positive(h)) return out;
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        const TextObject& body = list.item_texts[i];
        // Bodies with several lines, or with a rule other than Single, stay undecided, although
        // their baselines took part in finding the pitch.
        if (body.lines.size() != 1 || body.line_spacing_rule != olvan::common::kLineSpacingSingle) continue;
        const float g = std::max(list_item_auto_line_height(list, i), resolve_docx_auto_line_height(body));
        if (!finite_positive(g)) continue;
        // The pitch is expressed as a factor of the line's natural height: a pitch of 18 over a
        // height of 12 gives 1.5. The larger of the two heights is used, so that a tall marker
        // does not lead to a line that is too high.
        const float f = h / g;
        if (!finite_positive(f)) continue;
        out[i].has_value = true;
        // A factor that rounds to 240 of 240ths is plain single spacing: a pitch of 12.01 over 12
        // gives 240.2 and is written as Single.
        if (std::llround(static_cast<double>(f) * 240.0) == 240) {
            out[i].rule = olvan::common::kLineSpacingSingle;
            out[i].value = 1.0f;
        } else {
            out[i].rule = olvan::common::kLineSpacingMultiple;
            out[i].value = f;
        }
    }
    return out;
}

void WordPageLayout::apply_docx_list_line_spacing_after_font_metrics(ListObject* list) {
    if (list == nullptr) return;
    const std::vector<DocxLineSpacingDecision> decisions =
        resolve_docx_list_body_line_spacing_after_font_metrics(*list);
    for (std::size_t i = 0; i < decisions.size() && i < list->item_texts.size(); ++i) {
        if (!decisions[i].has_value) continue;
        list->item_texts[i].line_spacing_rule = decisions[i].rule;
        list->item_texts[i].line_spacing = decisions[i].value;
        finalize_docx_paragraph_spacing(list->item_texts[i]);
    }
    if (!list->rect.is_valid() || list->item_texts.empty()) return;
    double sum = 0.0;
    auto add = [&sum](const TextObject& t) {
        // The sum needs a known height for every paragraph. The first one that is not exact, or
        // has no lines, ends the function and leaves the frame as it is.
        if (t.line_spacing_rule != olvan::common::kLineSpacingExact || !finite_positive(t.line_spacing) ||
            t.lines.empty())
            return false;
        sum += std::max(0.0f, t.space_before) + std::max(0.0f, t.space_after) +
               static_cast<double>(t.line_spacing) * static_cast<double>(t.lines.size());
        return true;
    };
    for (const TextObject& body : list->item_texts) {
        if (!add(body)) return;
    }
    for (const auto& paragraphs : list->trailing_blocks) {
        for (const TextObject& p : paragraphs) {
            if (!add(p)) return;
        }
    }
    if (!(sum > 0.0) || !std::isfinite(sum)) return;
    const Rect& r = list->rect;
    // A box the fitting widened for the bodies keeps its width.
    const float right = list->frame_rect.is_valid() ? std::max(r.right, list->frame_rect.right) : r.right;
    // The frame keeps the top and left edges of the list and may only grow downwards: three exact
    // lines of 14 points in a box 30 high extend it to 42, while a box 50 high keeps its bottom.
    list->frame_rect = Rect{r.left, r.top, right, std::max(r.top + static_cast<float>(sum), r.bottom)};
}

float resolve_docx_text_frame_required_width_after_font_metrics(const TextObject& text,
                                                                const std::function<float(const TextSpan&)>& measure) {
    if (text.lines.empty()) return 0.0f;
    return text_frame_required_width(text, measure);
}

void WordPageLayout::apply_docx_single_column_text_frame_width_after_font_metrics(olvan::common::FatObject* frame,
                                                                                  float required_width) {
    // Only frames with one column of text are widened, and a required width that is not finite
    // leaves the frame untouched.
    if (frame == nullptr || !frame->is_single_column || !frame->outer_rect.is_valid() || !std::isfinite(required_width))
        return;
    widen_single_column_text_frame(*frame, required_width);
}

namespace {

// Fewer than half of the lines that hold runs are turned, and some line holds runs.
bool frame_lines_mostly_horizontal(const TextObject& text) {
    std::size_t with_spans = 0, turned = 0;
    for (const TextLine& line : text.lines) {
        if (line.spans.empty()) continue;
        ++with_spans;
        if (!line.is_horizon) ++turned;
    }
    // Exactly half is not enough: with one turned line out of two, 2 < 2 is false and the text
    // does not count as horizontal. Lines without runs are not counted on either side.
    return with_spans > 0 && 2 * turned < with_spans;
}

// The text's box, grown about its vertical centre to the tallest run size when that is taller.
Rect grown_text_frame_rect(const TextObject& text) {
    Rect r = text.rect;
    float z = 0.0f;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            const float size = span.source_font_size > 0.0f ? span.source_font_size : span.style.font_size;
            if (std::isfinite(size)) z = std::max(z, size);
        }
    }
    if (std::isfinite(z) && z > r.bottom - r.top) {
        // The centre stays where it was: a box from 100 to 110 with a run of 14 points becomes 98
        // to 112.
        r.top = (r.top + r.bottom) / 2.0f - z / 2.0f;
        r.bottom = r.top + z;
    }
    return r;
}

// The exact line height of a one-line title in a frame of its own whose source baseline lies
// less than the Word ascent below the frame top: the box that puts the Word baseline there.
std::optional<float> title_frame_line_height(const TextObject& text) {
    // A frame box set earlier is used as it is; otherwise the grown text box serves, and a mostly
    // turned text then gets no title height.
    Rect r = text.text_frame_rect;
    if (!r.is_valid()) {
        if (!frame_lines_mostly_horizontal(text)) return std::nullopt;
        r = grown_text_frame_rect(text);
    }
    if (!r.is_valid()) return std::nullopt;
    float big_a = 0.0f, big_d = 0.0f, b = 0.0f;
    bool any = false;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (!has_content(span)) continue;
            float sa = 0.0f, sd = 0.0f;
            // One run without a frozen box is enough to give up, because the height below is
            // solved from the exact ascent and descent.
            if (!resolve_frozen_word_line_box(span, sa, sd)) return std::nullopt;
            big_a = any ? std::max(big_a, sa) : sa;
            big_d = any ? std::max(big_d, sd) : sd;
            any = true;
        }
    }
    if (!any || !visible_line_baseline(text.lines.front(), b)) return std::nullopt;
    const auto a = twips_extended(big_a), d = twips_extended(big_d);
    const auto k = twips_extended(static_cast<long double>(r.bottom) - r.top);
    const auto m = twips_extended(static_cast<long double>(b) - r.top);
    if (!a || !d || !k || !m) return std::nullopt;
    // The rule applies when the baseline lies below the frame's top but nearer to it than the Word
    // ascent, and the frame is lower than the font box. Otherwise ordinary line spacing can
    // already reach the source baseline.
    if (!(*m < *a && *k<*a + *d&& * m> 0)) return std::nullopt;
    // This solves the exact split of a line box for its height. With an ascent of 200, a descent
    // of 60 and a baseline 150 below the top it gives 60 + 300 - 200 = 160, and in a box of 160
    // the part above is 200 - 50 = 150.
    const std::int64_t h = *d + 2 * *m - *a;
    if (h <= 0) return std::nullopt;
    float v = std::max(1.0f, static_cast<float>(h) / 20.0f);
    float ink = 0.0f;
    if (line_ink_ascent(text.lines.front(), ink)) {
        // The ink limit used for flow lines holds here too; when it raises the height, the
        // baseline ends up lower than the solved place.
        const float g = ink / 0.8f;
        if (std::isfinite(g) && g > v) v = std::max(1.0f, g);
    }
    return v;
}

}  // namespace

DocxLineSpacingDecision resolve_docx_text_frame_line_spacing_after_font_metrics(const TextObject& text) {
    // The flow decision is worked out first as the answer for the cases that the frame rules do
    // not cover: no lines, no valid box, a single turned native line, or recognised text whose box
    // is too low.
    const DocxLineSpacingDecision a = resolve_docx_line_spacing_after_font_metrics(text, false);
    if (text.lines.empty() || !text.rect.is_valid()) return a;
    const bool ocr = text_has_recognised_span(text);
    const bool multi = text.lines.size() != 1;
    // Small angles up to 0.001 count as upright here, whereas the flow decision treats any angle
    // other than zero as turned.
    const bool rotated = std::fabs(text.text_angle) > 0.001f ||
                         std::any_of(text.lines.begin(), text.lines.end(),
                                     [](const TextLine& l) { return std::fabs(l.angle) > 0.001f; });
    if (rotated && !ocr && !multi) return a;
    DocxLineSpacingDecision d;
    d.has_value = true;
    d.rule = olvan::common::kLineSpacingExact;
    if (!rotated && !ocr && !multi && text.type == olvan::common::kTitle) {
        // A title set in a box of its own at a fixed height: the line box that puts the Word
        // baseline where the source has it inside the box.
        if (const std::optional<float> v = title_frame_line_height(text)) {
            d.value = *v;
            return d;
        }
    }
    if (ocr) {
        // The box is shared out among its lines and rounded down to whole twips, so that together
        // they do not exceed it: 50 points for 3 lines give 333 twips, or 16.65 points each.
        const double f = std::floor(static_cast<double>(text.rect.bottom - text.rect.top) * 20.0 /
                                    static_cast<double>(text.lines.size()));
        if (!(f >= 1.0) || f > 2.0e9) return a;
        float v = static_cast<float>(f / 20.0);
        // The pitch of the line boxes is a second upper limit, since a box with empty room below
        // its text would otherwise spread the lines apart.
        v = std::min(v, multi ? utils::resolve_docx_box_line_advance(text) : text.rect.bottom - text.rect.top);
        d.value = std::max(1.0f, std::isfinite(v) ? v : 1.0f);
        return d;
    }
    const bool overlays = std::any_of(text.lines[0].spans.begin(), text.lines[0].spans.end(),
                                      [](const TextSpan& s) { return !s.overlays.empty(); });
    if (!multi && !overlays) {
        // A single line without overlays takes the height that leaves room for its ink, as in the
        // flow; the result is used only if it is an exact height.
        const DocxLineSpacingDecision ink = resolve_docx_line_spacing_after_font_metrics(text, true);
        if (ink.has_value && ink.rule == olvan::common::kLineSpacingExact) return ink;
    }
    // Several lines, and single lines with overlays, take the source pitch as an exact height,
    // because the height of the frame has to be known in advance.
    const float v = resolve_docx_source_line_advance(text);
    d.value = std::max(1.0f, std::isfinite(v) ? v : 1.0f);
    return d;
}

namespace {

bool upright_frame_text(const TextObject& text) { return std::fabs(text.text_angle) < 0.001f; }

}  // namespace

Rect resolve_docx_horizontal_text_frame_rect_after_font_metrics(const TextObject& text, float required_width) {
    // The empty rectangle means that the text has no horizontal frame. Callers store it as it is,
    // and later steps test it for validity and use the text's own box.
    if (!text.rect.is_valid() || !upright_frame_text(text) || !frame_lines_mostly_horizontal(text)) return Rect{};
    Rect r = grown_text_frame_rect(text);
    if (std::isfinite(required_width) && required_width > r.right - r.left) {
        // The width is rounded up to whole twips, so that it does not fall short of what was
        // measured: 100.01 points are 2000.2 twips and become 2001, or 100.05 points.
        const float wanted = std::ceil(required_width * 20.0f) / 20.0f;
        if (std::isfinite(wanted)) r.right = r.left + wanted;
    }
    return r;
}

Rect resolve_docx_baseline_aligned_horizontal_text_frame_rect_after_font_metrics(const TextObject& text) {
    const bool horizontal = !text.lines.empty() && frame_lines_mostly_horizontal(text);
    Rect r{};
    // An existing frame box has priority, since it may already have been widened for the Word
    // fonts; the text's own box is the second choice.
    if (text.text_frame_rect.is_valid()) {
        r = text.text_frame_rect;
    } else if (text.rect.is_valid() && upright_frame_text(text) && horizontal) {
        r = grown_text_frame_rect(text);
    } else {
        return r;
    }
    // Text that is turned or recognised keeps the unaligned box, because its baseline cannot be
    // read from upright native glyphs.
    if (!r.is_valid() || !upright_frame_text(text) || !horizontal || text_has_recognised_span(text)) return r;
    float b = 0.0f;
    std::int64_t t = 0;
    if (visible_line_baseline(text.lines.front(), b) && resolve_first_word_baseline_offset_twips(text, t)) {
        // The frame's top is the source baseline less the first line's offset in Word: a baseline
        // at 110 points and an offset of 190 twips put it at 100.5. The height is carried over
        // unchanged.
        const float top = b - static_cast<float>(t) / 20.0f;
        if (std::isfinite(top)) {
            const float h = r.bottom - r.top;
            r.top = top;
            r.bottom = top + h;
        }
    }
    if (text.line_spacing_rule == olvan::common::kLineSpacingExact && finite_positive(text.line_spacing)) {
        // Exact lines must fit inside the frame, so the bottom is lowered when they need more
        // room; it is not raised when they need less.
        r.bottom = std::max(r.bottom, r.top + text.line_spacing * static_cast<float>(text.lines.size()));
    }
    return r;
}

void WordPageLayout::apply_docx_text_frame_line_spacing_after_font_metrics(TextObject* text, float required_width) {
    if (text == nullptr) return;
    // The order of the three steps matters. The title rule reads the frame box set here, and the
    // last step reads the new line spacing, on which the place of the first baseline depends.
    text->text_frame_rect = resolve_docx_horizontal_text_frame_rect_after_font_metrics(*text, required_width);
    const DocxLineSpacingDecision d = resolve_docx_text_frame_line_spacing_after_font_metrics(*text);
    if (!d.has_value) return;
    text->line_spacing_rule = d.rule;
    text->line_spacing = d.value;
    finalize_docx_paragraph_spacing(*text);
    text->text_frame_rect = resolve_docx_baseline_aligned_horizontal_text_frame_rect_after_font_metrics(*text);
}

bool align_docx_frame_text_to_source_baseline(PageObject& block) {
    TextObject* text = block.get_text();
    if (text == nullptr || std::fabs(text->text_angle) >= 0.001f || !is_docx_flow_object(block)) return false;
    // The context is built from the current line spacing, so this must come after the spacing
    // decision has been stored. Recognised text has no native baseline and is left alone.
    const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block);
    if (!ctx.has_first_baseline) return false;
    const Rect& r = text->text_frame_rect.is_valid() ? text->text_frame_rect : text->rect;
    if (!r.is_valid()) return false;
    const float top = static_cast<float>(ctx.first_baseline_twips - ctx.first_ascent_twips) / 20.0f;
    const float h =
        std::max(static_cast<float>(estimate_docx_flow_object_height_twips(block, false)) / 20.0f, r.bottom - r.top);
    // The frame keeps its width and is at least as high as the estimated paragraph, so that
    // lowering or raising the top does not cut off the last line.
    text->text_frame_rect = Rect{r.left, top, r.right, top + h};
    return true;
}

namespace {

// A line that holds only delimiter glyphs: a brace, bracket or bar of a formula, whole or one of
// the pieces a tall one is built from.
bool is_delimiter_only_line(const TextLine& line) {
    if (!line.bbox.is_valid() || line.angle != 0.0f) return false;
    bool found = false;
    for (const TextSpan& span : line.spans) {
        // A glyph that is no delimiter, a recognised run or an overlay disqualifies the line at
        // once; blanks are ignored, but a line of blanks alone does not count as a delimiter line.
        if (span.is_recognised_text() || !span.overlays.empty()) return false;
        for (const auto& c : span.chars) {
            if (quarnel::utils::is_blank_code_point(c.unicode)) continue;
            if (!ParagraphLayoutSteps::is_delimiter_code_point(c.unicode)) return false;
            found = true;
        }
    }
    return found;
}

bool vertically_overlap(const Rect& a, const Rect& b) {
    // Boxes that merely touch, or share up to half a point, do not count as standing side by side,
    // so neighbouring rows with tight boxes stay in the flow.
    return std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 0.5f;
}

Rect union_of_lines(const std::vector<TextLine>& lines) {
    Rect r;
    bool first = true;
    for (const TextLine& line : lines) {
        if (!line.bbox.is_valid()) continue;
        if (first) {
            r = line.bbox;
            first = false;
        } else {
            r.union_rect(line.bbox, false);
        }
    }
    return r;
}

// Which lines of the column's block `index` stand beside the formula: delimiter-only lines whose
// band another line of the block, or another flow block of the column, shares.
std::vector<bool> delimiter_lines_to_lift(const Column& column, std::size_t index) {
    // The caller must pass the index of a text block, because the pointer is used without a test.
    const TextObject& text = *column.objects[index].get_text();
    std::vector<bool> lift(text.lines.size(), false);
    if (text.is_flow_spacer || std::fabs(text.text_angle) >= 0.001f) return lift;
    for (std::size_t l = 0; l < text.lines.size(); ++l) {
        const TextLine& line = text.lines[l];
        if (!is_delimiter_only_line(line)) continue;
        for (std::size_t m = 0; m < text.lines.size() && !lift[l]; ++m) {
            // A neighbour that is itself a delimiter line does not count, so a brace whose pieces
            // overlap only one another stays in the flow.
            lift[l] = m != l && text.lines[m].bbox.is_valid() && !is_delimiter_only_line(text.lines[m]) &&
                      vertically_overlap(line.bbox, text.lines[m].bbox);
        }
        for (std::size_t j = 0; j < column.objects.size() && !lift[l]; ++j) {
            const PageObject& other = column.objects[j];
            if (j == index || !is_docx_flow_object(other)) continue;
            const TextObject* o = other.get_text();
            // Spacers are empty and stand in a band only to fill it, so they give no reason to
            // lift a line.
            if (o != nullptr && o->is_flow_spacer) continue;
            const Rect& r = o != nullptr && o->rect.is_valid() ? o->rect : other.rect;
            lift[l] = r.is_valid() && vertically_overlap(line.bbox, r);
        }
    }
    return lift;
}

}  // namespace

// The braces and brackets of a displayed formula stand beside its rows: in the source the pieces
// of a tall brace lie in the same band as the rows they gather. A flow can only stack them, and
// the stack of pieces and rows runs far taller than the formula. Delimiter lines that share their
// band with other text of their column are therefore lifted out of the flow into boxes of their
// own at their source places (one box per block they came from); a block left with other lines
// takes the line pitch of those.
void lift_docx_formula_delimiters_to_frames(Page& page) {
    // One frame object collects the lifted pieces of the whole page. It is marked as not having a
    // single column, so materialize_docx_flow_spacers later places its texts one by one instead of
    // stacking them.
    olvan::common::FatObject side;
    side.is_single_column = false;
    for (Section& section : page.sections) {
        for (Column& column : section.columns) {
            // The marks of the whole column are worked out before anything is moved, because each
            // test looks at the neighbours in their original places.
            std::vector<std::vector<bool>> lift(column.objects.size());
            bool any = false;
            for (std::size_t i = 0; i < column.objects.size(); ++i) {
                if (column.objects[i].get_text() == nullptr) continue;
                lift[i] = delimiter_lines_to_lift(column, i);
                any = any || std::any_of(lift[i].begin(), lift[i].end(), [](bool b) { return b; });
            }
            if (!any) continue;
            std::vector<PageObject> kept;
            kept.reserve(column.objects.size());
            for (std::size_t i = 0; i < column.objects.size(); ++i) {
                PageObject& block = column.objects[i];
                const std::vector<bool>& marks = lift[i];
                const auto lifted = static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
                if (lifted == 0) {
                    kept.push_back(std::move(block));
                    continue;
                }
                // The copy becomes the lifted piece, and the original stays in the column if it
                // has other lines. When all lines are lifted the copy is used whole and the
                // original is not kept.
                PageObject piece(block);
                if (lifted < marks.size()) {
                    TextObject& stay = *block.get_text();
                    TextObject& go = *piece.get_text();
                    std::vector<TextLine> stay_lines, go_lines;
                    for (std::size_t l = 0; l < marks.size(); ++l)
                        (marks[l] ? go_lines : stay_lines).push_back(stay.lines[l]);
                    stay.lines = std::move(stay_lines);
                    go.lines = std::move(go_lines);
                    // Both halves get boxes of their own lines, and the block boxes follow.
                    // Without this the remaining block would still claim the height of the brace
                    // in the flow.
                    stay.rect = union_of_lines(stay.lines);
                    go.rect = union_of_lines(go.lines);
                    block.rect = stay.rect;
                    piece.rect = go.rect;
                    // Each half is given new line spacing, since the old pitch was measured over
                    // rows and delimiter pieces together.
                    WordPageLayout::apply_docx_line_spacing_after_font_metrics(&stay, true);
                    WordPageLayout::apply_docx_line_spacing_after_font_metrics(&go, true);
                    kept.push_back(std::move(block));
                }
                TextObject& text = *piece.get_text();
                WordPageLayout::finalize_docx_positioned_paragraph(text, true);
                if (side.objects.empty()) {
                    side.outer_rect = text.rect;
                } else {
                    side.outer_rect.union_rect(text.rect, false);
                }
                side.objects.push_back(std::move(piece));
            }
            column.objects = std::move(kept);
        }
    }
    // The frame joins the others of the page, so the frame pass at the end of
    // materialize_docx_flow_spacers sets its line spacing and aligns it.
    if (!side.objects.empty()) page.fat_objects.push_back(std::move(side));
}

void WordPageLayout::materialize_docx_flow_spacers(Page& page) {
    static const quarnel::utils::OcrLineInkMap kNoInk;
    materialize_docx_flow_spacers(page, kNoInk);
}

void WordPageLayout::materialize_docx_flow_spacers(Page& page, const quarnel::utils::OcrLineInkMap& ink) {
    // This comes first because lifted lines must no longer count towards the page top, the budget
    // or the gaps, and because the new frame has to be there before the frames are processed.
    lift_docx_formula_delimiters_to_frames(page);
    // Page top: the first line boxes of the first section that has any lower the top margin
    // when their Word ink would start above the source ink.
    if (const auto top = docx_safe_twips(std::max(0.0f, page.margin_top))) {
        std::vector<DocxPageTopLineBoxAnchor> anchors;
        for (const Section& section : page.sections) {
            for (const Column& column : section.columns) {
                for (const PageObject& block : column.objects) {
                    if (!is_docx_flow_object(block)) continue;
                    const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block, ink, true);
                    const auto flow_top = docx_safe_twips(get_docx_flow_top(block));
                    if (ctx.has_ink_top_inset && flow_top) anchors.push_back({*flow_top, ctx.ink_top_inset_twips});
                    // Only the first flow block of a column can touch the top of the page, so the
                    // search moves on to the next column after it.
                    break;
                }
            }
            if (!anchors.empty()) break;
        }
        const std::int64_t b = resolve_docx_page_body_top_twips(*top, anchors);
        // The margin, the first section and its columns move together, so that positions measured
        // from the margin still agree with the boxes.
        if (b != *top && !page.sections.empty()) {
            page.margin_top = static_cast<float>(b) / 20.0f;
            page.sections[0].rect.top = page.margin_top;
            for (Column& column : page.sections[0].columns) column.rect.top = page.margin_top;
        }
    }

    // The position and the budget are worked out after the top margin is final; otherwise the
    // limit would belong to the old margin.
    std::int64_t c = docx_safe_twips(std::max(0.0f, page.margin_top)).value_or(0);
    std::int64_t budget = 0;
    const bool known = resolve_docx_page_flow_budget_twips(page, budget);
    const std::int64_t limit = twips_add(c, budget);
    std::optional<DocxFlowSpacerContext> previous;
    // Finished sections are collected apart from the one in progress, so that the rebalancing can
    // take whitespace only from sections above it.
    std::vector<Section> done;
    done.reserve(page.sections.size());
    for (Section& section : page.sections) {
        // A section whose source text starts above where the flow has come to takes the
        // difference back from the whitespace of the sections before it.
        std::optional<std::int64_t> target;
        for (const Column& column : section.columns) {
            for (const PageObject& block : column.objects) {
                if (!is_docx_flow_object(block)) continue;
                const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block, ink, true);
                if (ctx.has_ink_top_inset) {
                    if (const auto src = docx_safe_twips(get_docx_flow_source_ink_top(block, ink))) {
                        const std::int64_t t = twips_sub(*src, ctx.ink_top_inset_twips);
                        // The column that has to start highest decides, since the columns of a
                        // section share one starting line.
                        target = target ? std::min(*target, t) : t;
                    }
                }
                break;
            }
        }
        // With the flow at 5000 twips and a target of 4700, 300 are asked back. If the sections
        // above can give 200, the rest of 100 is added to the target and the section starts at
        // 4800.
        if (target && previous && *target < c)
            c = twips_add(rebalance_docx_section_flow_overflow(done, twips_sub(c, *target)), *target);
        std::int64_t end = c;
        std::optional<DocxFlowSpacerContext> last;
        std::optional<std::int64_t> last_end;
        for (Column& column : section.columns) {
            // Every column starts at the section's top with its own position and its own share of
            // the page, because columns stand beside each other and not one after the other.
            std::int64_t p = c;
            std::int64_t left = std::max<std::int64_t>(0, twips_sub(limit, c));
            const DocxFlowSpacerContext ctx = materialize_docx_column_flow_spacers(
                column, previous ? &*previous : nullptr, ink, true, known ? &left : nullptr, &p);
            // The column that ends lowest becomes the reference for the next section, as that
            // section starts below it.
            if (ctx.has_bottom && (!last || p > *last_end)) {
                last = ctx;
                last_end = p;
            }
            end = std::max(end, p);
        }
        c = end;
        if (last) previous = last;
        done.push_back(std::move(section));
    }
    // Whatever still runs past the page limit is taken out of the whitespace of the finished
    // sections; the part that cannot be taken is not followed up here.
    if (known && limit < c) rebalance_docx_section_flow_overflow(done, twips_sub(c, limit));
    page.sections = std::move(done);

    // Header and footer blocks each stand in a frame of their own at the source place: exact
    // line spacing, and the frame set so that the Word baseline is the source baseline.
    for (auto* band : {&page.headers, &page.footers}) {
        for (PageObject& block : *band) {
            TextObject* text = block.get_text();
            if (text == nullptr || text->lines.empty()) continue;
            const DocxLineSpacingDecision d = resolve_docx_text_frame_line_spacing_after_font_metrics(*text);
            if (d.has_value) {
                text->line_spacing_rule = d.rule;
                text->line_spacing = d.value;
                finalize_docx_paragraph_spacing(*text);
            }
            // The new line spacing is in place by now, and the alignment reads it through the Word
            // line box of the first line.
            align_docx_frame_text_to_source_baseline(block);
        }
    }

    for (auto& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) {
            TextObject* text = block.get_text();
            if (text == nullptr || text->lines.empty()) continue;
            // The angle is settled before anything else, because the frame box, the line spacing
            // and the alignment all test whether the text is upright.
            text->text_angle = resolve_docx_frame_text_angle(*text);
            // A text in a box of its own: the box grows to its tallest run, takes the frame line
            // spacing and moves so that its first Word baseline lands on the source baseline. The
            // texts of a one-column frame take the frame line spacing and flow down the frame.
            const bool own_box = !frame.is_single_column;
            // A required width of 0 asks for no widening, so a box made here grows in height only,
            // and a box set earlier by the font fitting is kept.
            if (own_box && !text->text_frame_rect.is_valid())
                text->text_frame_rect = resolve_docx_horizontal_text_frame_rect_after_font_metrics(*text, 0.0f);
            const DocxLineSpacingDecision d = resolve_docx_text_frame_line_spacing_after_font_metrics(*text);
            if (d.has_value) {
                text->line_spacing_rule = d.rule;
                text->line_spacing = d.value;
                finalize_docx_paragraph_spacing(*text);
                if (own_box)
                    text->text_frame_rect =
                        resolve_docx_baseline_aligned_horizontal_text_frame_rect_after_font_metrics(*text);
            }
        }
        if (!frame.is_single_column) {
            // A list in a box of its own keeps its source item pitch from one item to the next.
            for (PageObject& block : frame.objects) {
                if (ListObject* list = block.get_list()) {
                    // The items are spaced before the box is moved, since the alignment gives up
                    // when the first item still has a space before.
                    space_list_items(*list);
                    align_docx_boxed_list_to_source_baseline(*list);
                }
            }
            continue;
        }
        if (frame.objects.empty() || !frame.outer_rect.is_valid()) continue;
        // Frames that hold one column of text flow inside their box from its top.
        Column column;
        // A temporary column lends the frame's box and objects to the normal column pass. Without
        // a previous context, a budget or a position, the gaps follow from the blocks in the frame
        // alone, and the page limit does not apply.
        column.rect = frame.outer_rect;
        column.objects = std::move(frame.objects);
        materialize_docx_column_flow_spacers(column, nullptr, ink, false, nullptr, nullptr);
        frame.objects = std::move(column.objects);
    }
}

DocxPageFlowReach measure_docx_page_flow_reach(Page& page, std::int64_t top_twips) {
    DocxPageFlowReach reach;
    // The estimate stacks the sections from the given top, taking the tallest column of each. The
    // geometric reach is the lowest source edge of a flow block and does not depend on line
    // heights.
    reach.estimated_twips = top_twips;
    for (Section& section : page.sections) {
        std::int64_t flow = 0, grown = 0;
        for (Column& column : section.columns) {
            const DocxFlowColumnAccount account = account_docx_column_flow(column);
            flow = std::max(flow, account.flow_twips);
            // Table growth is taken from the column where it is largest, which need not be the
            // tallest one, and is added up over the sections.
            grown = std::max(grown, account.table_overflow_twips);
        }
        reach.estimated_twips = twips_add(reach.estimated_twips, flow);
        reach.table_growth_twips = twips_add(reach.table_growth_twips, grown);
        if (!section.rect.is_valid()) continue;
        const auto section_top = docx_safe_twips(section.rect.top);
        if (!section_top) continue;
        reach.geometric_twips = std::max(reach.geometric_twips, *section_top);
        for (const Column& column : section.columns) {
            for (const PageObject& block : column.objects) {
                if (!is_docx_flow_object(block) || !block.rect.is_valid()) continue;
                if (const auto bottom = docx_safe_twips(block.rect.bottom))
                    reach.geometric_twips = std::max(reach.geometric_twips, *bottom);
            }
        }
    }
    return reach;
}

void WordPageLayout::fit_docx_page_flow_to_export_sections(Page& page) {
    std::int64_t budget = 0;
    // A page without a positive budget is left alone, as is one without sections, so the
    // whitespace is not shrunk towards an impossible limit.
    if (!resolve_docx_page_flow_budget_twips(page, budget)) return;
    const auto top = docx_safe_twips(std::max(0.0f, page.margin_top));
    if (!top || page.sections.empty()) return;
    const std::int64_t limit = twips_add(*top, budget);

    const DocxPageFlowReach reach = measure_docx_page_flow_reach(page, *top);
    const std::int64_t tables = reach.table_growth_twips;
    const std::int64_t geometric = std::max<std::int64_t>(0, twips_sub(reach.geometric_twips, limit));
    // The larger of the two overruns counts: with a limit of 14000 twips, an estimate of 14300 and
    // a source edge at 14100, the page must give 300.
    const std::int64_t overflow = std::max(twips_sub(reach.estimated_twips, limit), geometric);
    if (overflow <= 0) return;
    // Whitespace is shrunk first; the bottom margin is considered only for what is left after
    // that.
    const std::int64_t left = rebalance_docx_section_flow_overflow(page.sections, overflow);
    // Tables that grow past their source height may take the rest from the bottom margin; text
    // alone never does.
    const std::int64_t from_margin = std::min(tables, left);
    if (from_margin > 0) {
        const std::int64_t margin = docx_safe_twips(std::max(0.0f, page.margin_bottom)).value_or(0);
        page.margin_bottom = static_cast<float>(std::max<std::int64_t>(0, margin - from_margin)) / 20.0f;
    }
}

namespace {

// The narrowest text area that centring a page's text on its left margin may leave.
constexpr float kDocxMinMirroredTextWidth = 72.0f;

}  // namespace

void WordPageLayout::unify_docx_page_margins(std::vector<Page>& pages) {
    auto has_content = [](const Page& page) {
        for (const Section& s : page.sections) {
            for (const Column& c : s.columns) {
                if (!c.objects.empty()) return true;
            }
        }
        return false;
    };
    auto multi = [](const TextObject& t) { return t.lines.size() >= 2; };
    auto block_multi_line = [&](const PageObject& block) {
        if (const TextObject* t = block.get_text()) return multi(*t);
        if (const ListObject* l = block.get_list()) {
            if (multi(l->list_text)) return true;
            for (const TextObject& t : l->marker_texts) {
                if (multi(t)) return true;
            }
            for (const TextObject& t : l->item_texts) {
                if (multi(t)) return true;
            }
            for (const auto& blocks : l->trailing_blocks) {
                for (const TextObject& t : blocks) {
                    if (multi(t)) return true;
                }
            }
            return false;
        }
        if (const CatalogueObject* c = block.get_catalogue()) {
            if (multi(c->region_text)) return true;
            return std::any_of(c->entries.begin(), c->entries.end(), [&](const auto& e) { return multi(e.text); });
        }
        return false;
    };
    // The margins are keyed in whole twips, so that values that differ by float noise fall
    // together, and the sorted map puts the smallest margin first.
    struct Samples {
        std::map<std::int32_t, int> left, right;
    };
    std::map<PageSheetKey, bool> multi_line;
    std::map<PageSheetKey, Samples> samples;
    for (const Page& page : pages) {
        if (!has_content(page)) continue;
        // The mark belongs to the sheet size and not to the page: one multi-line block on any page
        // of that size makes all of them keep their measured right margins. It must be complete
        // before the next loop reads it.
        bool& mark = multi_line[PageSheetKey::of(page.width, page.height)];
        if (mark) continue;
        for (const Section& s : page.sections) {
            for (const Column& c : s.columns) {
                for (const PageObject& block : c.objects) mark = mark || block_multi_line(block);
            }
        }
    }
    for (Page& page : pages) {
        if (!has_content(page)) continue;
        const PageSheetKey key = PageSheetKey::of(page.width, page.height);
        // Without a multi-line block the right edge is ragged, so the text area is centred on the
        // left margin; but a page whose flow holds only narrow pieces right of the centre (the rest
        // in frames) would get a text area of no width, and the frames anchored in it pile up at the top.
        if (!multi_line[key] && page.width - 2.0f * page.margin_left >= kDocxMinMirroredTextWidth) {
            page.margin_right = page.margin_left;
        }
        ++samples[key].left[static_cast<std::int32_t>(std::lround(page.margin_left * 20.0f))];
        ++samples[key].right[static_cast<std::int32_t>(std::lround(page.margin_right * 20.0f))];
    }
    for (Page& page : pages) {
        const auto it = samples.find(PageSheetKey::of(page.width, page.height));
        // A size whose pages are all empty has no samples and keeps its margins. An empty page of
        // a size that has samples takes the shared margins like the rest.
        if (it == samples.end() || it->second.left.empty() || it->second.right.empty()) continue;
        // The smallest margins of the size are used, so the shared text area is wide enough for
        // every page that was sampled.
        const float left = static_cast<float>(it->second.left.begin()->first) / 20.0f;
        const float right = static_cast<float>(it->second.right.begin()->first) / 20.0f;
        // The old margins are needed for these differences, so they are taken before the page is
        // changed. A margin that goes from 90 to 72 gives 18 points, which the indents of the text
        // must make up for.
        const float dl = page.margin_left - left, dr = page.margin_right - right;
        page.margin_left = left;
        page.margin_right = right;
        page.content_rect.left = left;
        page.content_rect.right = page.width - right;
        for (Section& section : page.sections) {
            section.rect.left = page.margin_left;
            section.rect.right = page.width - page.margin_right;
            if (section.columns.empty()) continue;
            section.columns.front().rect.left = page.margin_left;
            section.columns.back().rect.right = section.rect.right;
            // Nothing has to be shifted when neither margin became smaller.
            if (!(dl > 0.0f || dr > 0.0f)) continue;
            for (std::size_t i = 0; i < section.columns.size(); ++i) {
                // Only the outer columns touch the page margins: the first takes the left
                // difference and the last the right one, while a single column takes both. Inner
                // columns keep their edges and their indents.
                const float l = i == 0 ? std::max(0.0f, dl) : 0.0f;
                const float r = i + 1 == section.columns.size() ? std::max(0.0f, dr) : 0.0f;
                if (!(l > 0.0f || r > 0.0f)) continue;
                for (PageObject& block : section.columns[i].objects) {
                    if (TextObject* t = block.get_text()) {
                        rebase_docx_text_margin(*t, l, r);
                    } else if (ListObject* list = block.get_list()) {
                        rebase_docx_text_margin(list->list_text, l, r);
                        for (TextObject& t : list->marker_texts) rebase_docx_text_margin(t, l, r);
                        for (TextObject& t : list->item_texts) rebase_docx_text_margin(t, l, r);
                        for (auto& blocks : list->trailing_blocks) {
                            for (TextObject& t : blocks) rebase_docx_text_margin(t, l, r);
                        }
                        for (auto& level : list->level_styles) {
                            // The level styles carry indents of their own, so they move with the
                            // item texts. A tab position that is not positive counts as unset and
                            // stays that way.
                            level.text_indent += l;
                            if (level.tab_position > 0.0f) level.tab_position += l;
                        }
                    } else if (CatalogueObject* c = block.get_catalogue()) {
                        rebase_docx_text_margin(c->region_text, l, r);
                        for (auto& e : c->entries) rebase_docx_text_margin(e.text, l, r);
                    } else if (auto* table = block.get_table()) {
                        // A table moves as a whole through its left indent; its width and cells do
                        // not change, so the right difference is not used.
                        table->left_indent += l;
                    }
                }
            }
        }
    }
}

bool docx_exact_line_spacing_usable(const TextObject& text) {
    // A height that is zero, negative, NaN or infinite cannot be written as an exact line height,
    // for a spacer as little as for text.
    if (!(text.line_spacing > 0.0f) || !std::isfinite(text.line_spacing)) return false;
    // A spacer paragraph is its exact height, whatever its font.
    if (text.is_flow_spacer) return true;
    float largest = 0.0f;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (std::isfinite(span.style.font_size)) largest = std::max(largest, span.style.font_size);
        }
    }
    // A line spacing of at least 0.6 of the largest run size is accepted: text of 12 points needs
    // 7.2 or more. A text without runs has a largest size of 0 and passes.
    if (text.line_spacing >= 0.6f * largest) return true;
    // A pitch below the text's size is the source's own when the lines stacked at it take most of
    // the block's height: pieces of a formula set above and below one another.
    if (!text.rect.is_valid()) return false;
    const float height = text.rect.bottom - text.rect.top;
    // Three lines at 6 points fill 18 points; in a block 28 high the limit is 16.8, so the tight
    // pitch is kept as the source's own.
    return height > 0.0f && text.line_spacing * static_cast<float>(text.lines.size()) >= 0.6f * height;
}

void WordPageLayoutSteps::apply_line_spacing_after_font_metrics(TextObject* text,
                                                                const olvan::common::PathComponents* paths,
                                                                bool use_ink_ascent) const {
    WordPageLayout::apply_docx_line_spacing_after_font_metrics(text, paths, use_ink_ascent);
}

// The bodies the list's pitch does not decide take the line spacing of a flow paragraph.
float WordPageLayoutSteps::text_frame_required_width_after_font_metrics(
    const TextObject& text, const std::function<float(const TextSpan&)>& measure) const {
    return resolve_docx_text_frame_required_width_after_font_metrics(text, measure);
}

void WordPageLayoutSteps::widen_single_column_text_frame_after_font_metrics(olvan::common::FatObject* frame,
                                                                            float required_width) const {
    WordPageLayout::apply_docx_single_column_text_frame_width_after_font_metrics(frame, required_width);
}

void WordPageLayoutSteps::apply_list_line_spacing_after_font_metrics(ListObject* list) const {
    if (list == nullptr) return;
    // The pitch is worked out while the bodies still have the Single rule. The flow rule makes
    // most bodies exact, and the list rule passes over exact ones, so the order of the two cannot
    // be changed.
    const std::vector<DocxLineSpacingDecision> decisions =
        resolve_docx_list_body_line_spacing_after_font_metrics(*list);
    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
        if (i >= decisions.size() || !decisions[i].has_value)
            WordPageLayout::apply_docx_line_spacing_after_font_metrics(&list->item_texts[i], true);
    }
    // This runs last because it measures the list's frame from exact line heights, which undecided
    // bodies get only in the loop above.
    WordPageLayout::apply_docx_list_line_spacing_after_font_metrics(list);
}

}  // namespace quarnel::core
