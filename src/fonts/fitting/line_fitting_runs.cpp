/*
 * Fits the runs of text lines to the room they have on the page, with separate routes for
 * recognised text and for other blocks. For other blocks, each line's free gaps are measured into
 * slots, each run's edge glyphs are compared with their font advances, and runs then claim slot
 * room from left to right before their metrics are adjusted to the widened target. Recognised
 * blocks are adjusted line by line, then unified as a block, then passed to the format's phases
 * where there are any. Slots are shared between neighbouring runs, so the order of claims matters.
 */
#include "fonts/fitting/line_fitting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

bool is_blank(int32_t cp) { return quarnel::utils::is_text_blank_code_point(cp); }

// Zero fails along with negative, infinite and NaN values, so a deficit of zero is handled as no
// claim at all.
bool nonnegative_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// The count made with this test decides whether a run has the three glyphs at which letters are
// exempt from a deficit. Blanks must stay out of it, or one letter followed by two spaces would
// pass as a run of three.
bool is_visible_for_deficit(int32_t cp) {
    return !(cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x200B ||
             cp == 0x3000);
}

}  // namespace

// Measures the first and last characters of the run against their advances in `face`. A run of
// blanks alone returns the default deficits. The face's metrics should be loaded beforehand,
// because a glyph without metrics yields zero.
BoundaryDeficits span_boundary_deficits(const TextSpan& span, const olvan::common::FontInfo& face) {
    BoundaryDeficits d;
    int visible = 0;
    for (const Char& c : span.chars) visible += is_visible_for_deficit(c.unicode) ? 1 : 0;
    if (visible < 1) return d;
    const Char& first = span.chars.front();
    const Char& last = span.chars.back();
    // The ends are compared by code point and box, not by position, so two identical characters
    // drawn on the same spot count as one glyph too. Such a glyph gets one `single` deficit;
    // filling both `leading` and `trailing` would claim its missing width twice.
    const bool same = first.unicode == last.unicode && first.box.left == last.box.left &&
                      first.box.right == last.box.right && first.box.top == last.box.top &&
                      first.box.bottom == last.box.bottom;
    if (same) {
        d.single = compute_boundary_glyph_width_deficit(first, span, face, visible);
    } else {
        d.leading = compute_boundary_glyph_width_deficit(first, span, face, visible);
        d.trailing = compute_boundary_glyph_width_deficit(last, span, face, visible);
    }
    return d;
}

// Returns how far the glyph's box falls short of its advance at the run's size, or zero when the
// shortfall is too small to matter. At size 12 an advance of 36 per 72 becomes 6; a box 3 wide is
// under 70 % of that (4.2), and the shortfall of 3 exceeds 8 % of the size (0.96), so 3 is
// returned. A box 4.5 wide returns zero.
float compute_boundary_glyph_width_deficit(const Char& c, const TextSpan& span, const olvan::common::FontInfo& face,
                                           int visible) {
    if (!usable_box(c.box)) return 0.0f;
    const int32_t cp = c.unicode;
    if (cp == 0 || is_blank(cp)) return 0.0f;
    // In a run of three or more glyphs a letter's box is its advance; a narrow digit or mark at
    // the run's edge is where the ink understates the room the glyph takes.
    const bool letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    if (letter && visible >= 3) return 0.0f;
    float advance_72 = 0.0f;
    {
        // The metrics map is read under the scanner's mutex, and the advance is copied out so that
        // the lock ends before the arithmetic.
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        const auto it = face.char_metrics.find(static_cast<uint32_t>(cp));
        if (it == face.char_metrics.end()) return 0.0f;
        advance_72 = it->second.advance;
    }
    // Written as a negated comparison so that a NaN advance is rejected as well.
    if (!(advance_72 > 0.0f)) return 0.0f;
    const float size = span.style.font_size;
    const float advance = advance_72 * (size / 72.0f);
    if (!std::isfinite(advance)) return 0.0f;
    const float ink = c.box.right - c.box.left;
    if (ink >= 0.7f * advance) return 0.0f;
    const float deficit = advance - ink;
    return deficit < 0.08f * size ? 0.0f : deficit;
}

// The order of steps matters: lines are prepared, adjusted one by one, unified across the block,
// held to the document's sizes and finally fitted, each step working on the sizes the previous one
// left. Without phases the work ends after unification, and `left_space` and `right_space` stay
// untouched.
void fit_recognised_block_lines(std::vector<TextLine>& lines, const Rect& box, const ParagraphContext& context,
                                const RecognisedFittingInputs& inputs, float* left_space, float* right_space) {
    if (lines.empty()) return;
    const LineFittingPhases* phases = inputs.phases;
    // Read on entry because the same pointer is handed to the last phase, which also needs the
    // value the caller came in with. Null or a non-finite value counts as zero.
    const float entry_right_space = right_space != nullptr && std::isfinite(*right_space) ? *right_space : 0.0f;
    if (phases != nullptr) phases->prepare_recognised_lines(lines);
    if (inputs.plan != nullptr) {
        const RecognisedLineRules rules =
            phases != nullptr ? phases->recognised_line_rules(context) : RecognisedLineRules{};
        for (TextLine& line : lines) adjust_ocr_textline(line, inputs.kind, *inputs.plan, inputs.geometry, rules);
    }
    OcrBlockContainerBounds bounds;
    const bool bounded = phases != nullptr && phases->recognised_block_bounded(context) && usable_box(box) &&
                         box.bottom - box.top > 0.0f;
    // The height is set just when the block is bounded; otherwise null is passed below instead of
    // `bounds`.
    if (bounded) bounds.height = box.bottom - box.top;
    unify_ocr_block_fontsize(lines, inputs.kind, inputs.geometry, 0.5f, bounded ? &bounds : nullptr, phases);
    if (phases == nullptr) return;
    phases->hold_recognised_lines_to_document_sizes(lines, context, inputs.document_sizes, inputs.geometry);
    DocxOcrSegmentInputs segments;
    if (inputs.plan != nullptr && !inputs.plan->physical_id.empty())
        segments.face = FontAdjuster::find_resolved_font_face(inputs.plan->physical_id);
    segments.ink_rects = inputs.geometry.ink_rects;
    segments.entry_right_space = entry_right_space;
    phases->fit_recognised_lines(lines, box, context, segments, left_space, right_space);
}

// Adds up the gaps at the run's tabs, so that the caller can pass them to the fitting as reserved
// width. With the previous character ending at 50 and the tab's box starting at 80, the tab adds
// 30. Gaps of 1 or less are ignored.
float tab_gap_sum(const TextSpan& span) {
    const auto& chars = span.chars;
    if (chars.size() < 2) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].unicode != 0x09) continue;
        // A tab at the start has no character before it, so the gap to the next one is used; the
        // size check above guarantees that `chars[1]` exists.
        const float gap = i > 0 ? chars[i].box.left - chars[i - 1].box.right : chars[1].box.left - chars[0].box.right;
        if (std::isfinite(gap) && gap > 1.0f) sum += gap;
    }
    return sum;
}

// Cleans the characters of a one-line block, then rebuilds text, counts and boxes from what is
// left; blocks of several lines are not touched. Runs left with neither characters nor text are
// removed, which shifts the indices of later runs.
void clean_single_line_block(std::vector<TextLine>& lines) {
    if (lines.size() != 1 || lines.front().spans.empty()) return;
    TextLine& line = lines.front();
    // From the line's end backwards: blanks are trimmed at the end of the line only (a blank
    // that ends an inner run is the gap before the next word); recognised runs keep theirs.
    bool at_line_end = true;
    for (std::size_t k = line.spans.size(); k-- > 0;) {
        TextSpan& span = line.spans[k];
        if (span.chars.empty()) {
            if (span.text.empty()) continue;  // no chars to clean: a text-only run stays as it is
            at_line_end = false;
            continue;
        }
        olvan::common::cleanup_span_chars(span.chars, false, at_line_end, span.is_recognised_text());
        // `at_line_end` stays true when cleaning empties a run, so the run before it becomes the
        // end of the line and has its own trailing blanks trimmed.
        if (span.chars.empty()) {
            span.text.clear();
            span.bbox = Rect{};
            span.char_count = 0;
            continue;
        }
        at_line_end = false;
        span.rebuild_text();
        span.char_count = static_cast<int32_t>(span.chars.size());
        Rect box{};
        bool any = false;
        for (const Char& c : span.chars) {
            if (!usable_box(c.box)) continue;
            // The first usable box replaces the default one; a union with the default would
            // stretch the result to the origin.
            box = any ? union_of(box, c.box) : c.box;
            any = true;
        }
        span.bbox = box;
    }
    line.spans.erase(std::remove_if(line.spans.begin(), line.spans.end(),
                                    [](const TextSpan& s) { return s.chars.empty() && s.text.empty(); }),
                     line.spans.end());
    if (line.spans.empty()) return;
    Rect box{};
    bool any = false;
    for (const TextSpan& span : line.spans) {
        if (!usable_box(span.bbox)) continue;
        box = any ? union_of(box, span.bbox) : span.bbox;
        any = true;
    }
    if (any) line.bbox = box;
}

// For n runs gives n + 1 slots: slot i is the room left of run i, and slot i + 1 the room right of
// it. In a box from 0 to 100, runs at 10–40 and 45–90 give 10, 5 and 10. Overlaps and unusable
// boxes give zero.
std::vector<float> line_gap_slots(const TextLine& line, const Rect& box) {
    const std::size_t n = line.spans.size();
    std::vector<float> slots(n + 1, 0.0f);
    auto room = [](float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; };
    for (std::size_t i = 1; i < n; ++i) {
        const Rect& a = line.spans[i - 1].bbox;
        const Rect& b = line.spans[i].bbox;
        if (usable_box(a) && usable_box(b)) slots[i] = room(b.left - a.right);
    }
    if (usable_box(box)) {
        std::size_t first = n, last = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!usable_box(line.spans[i].bbox)) continue;
            if (first == n) first = i;
            last = i;
        }
        if (first < n) {
            // Runs with unusable boxes may stand at either end, so the margin is also written to
            // the slot beside the first or last usable run, where that run will look for it by
            // index.
            const float leading = room(line.spans[first].bbox.left - box.left);
            slots[0] = leading;
            slots[first] = leading;
            const float trailing = room(box.right - line.spans[last].bbox.right);
            slots[n] = trailing;
            slots[last + 1] = trailing;
        }
    }
    return slots;
}

// Takes what the run's edges need from the slots on its two sides, up to what is there, and lowers
// the slots so that the next run cannot claim the same room. A `single` deficit of 4 asks 2 from
// each side; with 1 on the left and 5 on the right it gets 3.
float claim_gap_room(std::vector<float>& slots, std::size_t index, const BoundaryDeficits& deficits) {
    if (index + 1 >= slots.size()) return 0.0f;
    auto take = [&](std::size_t slot, float want) {
        if (!nonnegative_finite(want)) return 0.0f;
        const float got = std::min(want, std::max(slots[slot], 0.0f));
        slots[slot] -= got;
        return got;
    };
    float claimed = take(index, deficits.leading) + take(index + 1, deficits.trailing);
    if (nonnegative_finite(deficits.single)) {
        claimed += take(index, deficits.single * 0.5f) + take(index + 1, deficits.single * 0.5f);
    }
    return claimed;
}

bool styles_equal(const olvan::common::Style& a, const olvan::common::Style& b) { return a == b; }

void fit_block_lines(std::vector<TextLine>& lines, const Rect& box, const ParagraphContext& context,
                     const LineFittingOptions& options, const SpanFaceResolver& resolve_face, float* left_space,
                     float* right_space) {
    // An empty resolver ends the call before the phases are asked, so their own fitting needs one
    // too.
    if (!resolve_face) return;
    // A format that fits its runs its own way.
    if (options.phases != nullptr &&
        options.phases->fit_block_lines(lines, box, context, options, resolve_face, left_space, right_space))
        return;

    // Source defaults: a run without a source scale or size takes its own.
    for (TextLine& line : lines) {
        for (TextSpan& span : line.spans) {
            // Values already set are kept, so a repeated call still refers to the first scale and
            // size after the style has changed.
            if (span.source_horizontal_scale < 1) {
                span.source_horizontal_scale = span.style.horizontal_scale >= 1 ? span.style.horizontal_scale : 100;
            }
            if (!(span.source_font_size > 0.0f)) span.source_font_size = span.style.font_size;
        }
    }
    for (TextLine& line : lines) {
        // Free room beside the runs, measured before any run claims some, and the room each
        // run's edge glyphs need beyond its box.
        std::vector<float> slots = line_gap_slots(line, box);
        std::vector<BoundaryDeficits> deficits(line.spans.size());
        // The pointers are used again in the second loop, so the resolver must return faces that
        // stay valid until the line is done.
        std::vector<const olvan::common::FontInfo*> faces(line.spans.size(), nullptr);
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            const TextSpan& span = line.spans[k];
            if (span.text.empty() || span.chars.empty()) continue;
            const olvan::common::FontInfo* face = resolve_face(span);
            if (face == nullptr || !has_glyph_metrics(*face)) continue;
            faces[k] = face;
            if (usable_box(span.bbox)) deficits[k] = span_boundary_deficits(span, *face);
        }
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            TextSpan& span = line.spans[k];
            const olvan::common::FontInfo* face = faces[k];
            if (face == nullptr) continue;
            const float reserved = tab_gap_sum(span);
            // The run's box and the room its edge glyphs claim; a run without a valid box has no
            // width to keep and is left as it is.
            if (!usable_box(span.bbox)) continue;
            // A box 40 wide with 3 claimed gives a target of 43.
            const float target = span.bbox.right - span.bbox.left + claim_gap_room(slots, k, deficits[k]);
            adjust_span_metrics(span, *face, target, target, reserved, renderer_natural);
        }
    }
}

}  // namespace font
