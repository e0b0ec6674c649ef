// Word flow measures of one block: flow test, space before, line and ink extents, Word height,
// frozen line metrics and line-box leadings.

#include "formats/word/flow/word_flow_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fonts/fitting/resolved_font_plan.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/policy/table_row_height_policy.h"
#include "layout/text_block_utils.h"

namespace quarnel::core {

using olvan::common::CatalogueObject;
using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Doubles as the ceiling for saturated sums and as the start value of the ink_descent minimum in
// DocxFrozenLineMetrics::start.
constexpr std::int64_t kMaxTwips = std::numeric_limits<std::int64_t>::max();

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Blanks include the no-break space, the zero-width space and the ideographic space, so a span
// holding only these has no visible glyphs. A code point outside this list, such as U+2003, counts
// as visible.
bool is_flow_blank(std::int32_t cp) {
    return cp == 0x0000 || cp == 0x0009 || cp == 0x000A || cp == 0x000D || cp == 0x0020 || cp == 0x00A0 ||
           cp == 0x200B || cp == 0x3000;
}

bool is_ocr_span(const TextSpan& span) { return span.is_recognised_text(); }

// Two int64 values can overflow only when they share a sign, so the sign of b alone tells which
// limit to clamp to.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxTwips : std::numeric_limits<std::int64_t>::min();
    return r;
}

// The paragraphs whose lines give a block's extents: a text block's own, a list's own text and
// item bodies, a contents block's own text and entries.
template <typename F>
bool for_each_flow_paragraph(const PageObject& block, F f) {
    // The kinds are tried in turn and the first match ends the walk. A list's trailing_blocks are
    // not visited, so they have no part in the extents. For other kinds the result is false and f
    // is not called, which sends callers to their fallback.
    if (const TextObject* text = block.get_text()) {
        f(*text);
        return true;
    }
    if (const ListObject* list = block.get_list()) {
        f(list->list_text);
        for (const TextObject& body : list->item_texts) f(body);
        return true;
    }
    if (const CatalogueObject* catalogue = block.get_catalogue()) {
        f(catalogue->region_text);
        for (const auto& entry : catalogue->entries) f(entry.text);
        return true;
    }
    return false;
}

// Folds line edges within each paragraph, then the paragraph results: the lowest top or the
// highest bottom. A paragraph without a valid line is not skipped but adds the block rect's edge.
// With a rect top of 100, an empty list_text and items starting at 110 and 130, the top is 100.
float block_extent(const PageObject& block, bool bottom) {
    const float fallback = bottom ? block.rect.bottom : block.rect.top;
    bool any = false;
    float out = 0.0f;
    const bool known = for_each_flow_paragraph(block, [&](const TextObject& text) {
        bool found = false;
        float v = 0.0f;
        for (const TextLine& line : text.lines) {
            if (!line.bbox.is_valid()) continue;
            const float e = bottom ? line.bbox.bottom : line.bbox.top;
            // The first valid line seeds the value; otherwise the initial 0 would win the minimum
            // for tops on the page. The any flag does the same for the fold over paragraphs.
            v = found ? (bottom ? std::max(v, e) : std::min(v, e)) : e;
            found = true;
        }
        if (!found) v = fallback;
        out = any ? (bottom ? std::max(out, v) : std::min(out, v)) : v;
        any = true;
    });
    return known && any ? out : fallback;
}

// The line of the paragraph an inline picture belongs to: the one it overlaps most vertically.
std::vector<float> tallest_inline_image_per_line(const TextObject& text) {
    // The result runs parallel to text.lines, with 0 for a line that holds no picture, so callers
    // can index it by line number.
    std::vector<float> tallest(text.lines.size(), 0.0f);
    for (const ImageObject& image : text.inline_images) {
        const Rect& r = image.rect;
        if (!r.is_valid() || !positive_finite(r.bottom - r.top)) continue;
        float best = 0.0f;
        // lines.size() stands for no line chosen. A picture that overlaps no line, or only touches
        // one, keeps this value and is dropped by the bounds check below.
        std::size_t chosen = text.lines.size();
        for (std::size_t i = 0; i < text.lines.size(); ++i) {
            const Rect& b = text.lines[i].bbox;
            if (!b.is_valid()) continue;
            const float overlap = std::min(b.bottom, r.bottom) - std::max(b.top, r.top);
            // The strict comparison gives ties to the earlier line. For a picture from 100 to 150,
            // a line from 90 to 120 overlaps by 20 and one from 120 to 160 by 30, so the second
            // line gets the height 50.
            if (overlap > best) {
                best = overlap;
                chosen = i;
            }
        }
        if (chosen < tallest.size()) tallest[chosen] = std::max(tallest[chosen], r.bottom - r.top);
    }
    return tallest;
}

// A span's frozen Word plan, measured for the span as it stands.
bool has_frozen_plan(const TextSpan& span) {
    const auto& plan = span.font_plan;
    // All three flags are needed, and the plan must still match the span; a span changed after its
    // plan was frozen may not be measured with old metrics.
    return plan.frozen && plan.finalized && plan.face_matches && font::resolved_font_plan_matches_span(span);
}

}  // namespace

bool has_docx_visible_glyphs(const TextSpan& span) {
    return std::any_of(span.chars.begin(), span.chars.end(), [](const auto& c) { return !is_flow_blank(c.unicode); });
}

// For lists and contents blocks the space is read from the first body or entry that has lines,
// since that is the paragraph the flow starts with; the container's own value serves only when
// none has lines. A picture counts only with top-and-bottom wrapping; otherwise it yields 0.
float get_docx_flow_before_space(const PageObject& block) {
    if (const TextObject* text = block.get_text()) return text->space_before;
    if (const ListObject* list = block.get_list()) {
        for (const TextObject& body : list->item_texts) {
            if (!body.lines.empty()) return body.space_before;
        }
        return list->space_before;
    }
    if (const CatalogueObject* catalogue = block.get_catalogue()) {
        for (const auto& entry : catalogue->entries) {
            if (!entry.text.lines.empty()) return entry.text.space_before;
        }
        return catalogue->space_before;
    }
    if (const TableObject* table = block.get_table()) return table->space_before;
    if (const ImageObject* image = block.get_image();
        image != nullptr && image->wrap_type == olvan::common::kWrapTopAndBottom)
        return image->space_before;
    return 0.0f;
}

// Writes the value to the block, its content and, for lists and contents blocks, the first
// paragraph with lines. These copies must agree because the getter picks between them. A picture
// without top-and-bottom wrapping still reads back as 0.
float set_docx_flow_before_space(PageObject& block, float value) {
    block.space_before = value;
    if (TextObject* text = block.get_text()) {
        text->space_before = value;
    } else if (ListObject* list = block.get_list()) {
        list->space_before = value;
        for (TextObject& body : list->item_texts) {
            if (!body.lines.empty()) {
                body.space_before = value;
                // Stops after the first body with lines: the later bodies keep their own spacing,
                // which separates items inside the list.
                break;
            }
        }
    } else if (CatalogueObject* catalogue = block.get_catalogue()) {
        catalogue->space_before = value;
        for (auto& entry : catalogue->entries) {
            if (!entry.text.lines.empty()) {
                entry.text.space_before = value;
                break;
            }
        }
    } else if (block.content) {
        block.content->space_before = value;
    }
    return value;
}

void clear_docx_flow_before_space(PageObject& block) { set_docx_flow_before_space(block, 0.0f); }

float get_docx_flow_top(const PageObject& block) { return block_extent(block, false); }
float get_docx_flow_bottom(const PageObject& block) { return block_extent(block, true); }

// Recognised text takes the union of its ink rects, native text a height built from baselines and
// font sizes. Whatever cannot be measured as a whole falls back to line.bbox, so a partly known
// line is not reported too small. from_glyphs becomes true only on the native path that succeeds.
Rect get_text_line_source_ink_rect(const TextLine& line, const quarnel::utils::OcrLineInkMap& ink, bool* from_glyphs) {
    if (from_glyphs != nullptr) *from_glyphs = false;
    bool ocr = false, incomplete = false, native = false, united = false;
    Rect acc{};
    for (const TextSpan& span : line.spans) {
        if (!has_docx_visible_glyphs(span)) continue;
        // A span without the OCR flag or a line id is native only if its block id is also 0. With
        // a block id it counts as OCR text whose ink cannot be looked up, which forces the
        // fallback to the line box.
        if (!span.is_ocr && span.ocr_line_id == 0) {
            if (span.ocr_block_id == 0) {
                native = true;
            } else {
                ocr = true;
                incomplete = true;
            }
            continue;
        }
        ocr = true;
        const auto it = span.ocr_line_id == 0 ? ink.end() : ink.find(span.ocr_line_id);
        if (it == ink.end() || !it->second.is_valid()) {
            incomplete = true;
            continue;
        }
        if (!united) {
            acc = it->second;
            united = true;
        } else {
            acc.union_rect(it->second, false);
        }
    }
    // One missing ink rect or one visible native span among the OCR spans is enough to reject the
    // union, since it would leave out part of the line.
    if (ocr) return united && !incomplete && !native ? acc : line.bbox;
    // The comparison is written negated so that a NaN angle is refused too. The same form guards
    // the span angles and the ascent below.
    if (!native || !line.is_horizon || !(std::fabs(line.angle) <= 0.01f)) return line.bbox;
    float top = std::numeric_limits<float>::infinity(), bottom = -std::numeric_limits<float>::infinity();
    bool measured = false, has_glyph_box = false;
    Rect glyphs{};
    for (const TextSpan& span : line.spans) {
        if (!has_docx_visible_glyphs(span)) continue;
        if (!(std::fabs(span.angle) <= 0.01f) || !positive_finite(span.source_font_size)) return line.bbox;
        for (const auto& c : span.chars) {
            if (is_flow_blank(c.unicode)) continue;
            if (!std::isfinite(c.origin.y) || !std::isfinite(c.ascent) || !std::isfinite(c.descent) ||
                !(c.ascent > 0.0f))
                return line.bbox;
            // The descent is signed, negative below the baseline, while y grows downwards. An
            // origin at y 100 with descent -3 and source size 12 gives a bottom of 103 and a top
            // of 91, so the height is the font size and not the glyph's outline.
            const float b = c.origin.y - c.descent;
            const float t = b - span.source_font_size;
            if (!std::isfinite(b) || !std::isfinite(t) || !(t < b)) return line.bbox;
            top = std::min(top, t);
            bottom = std::max(bottom, b);
            measured = true;
            if (c.box.is_valid()) {
                if (!has_glyph_box) {
                    glyphs = c.box;
                    has_glyph_box = true;
                } else {
                    glyphs.union_rect(c.box, false);
                }
            }
        }
    }
    if (!measured) return line.bbox;
    // Glyph boxes give only the left and right edges, and only when the line has no valid box of
    // its own; top and bottom come from the baselines in either case.
    const Rect& across = line.bbox.is_valid() ? line.bbox : glyphs;
    if (!across.is_valid()) return line.bbox;
    if (from_glyphs != nullptr) *from_glyphs = true;
    return Rect{across.left, top, across.right, bottom};
}

// Folds like block_extent, but over ink rects. A paragraph with no valid ink rect contributes the
// block's flow top, which is already derived from line boxes, rather than the raw edge of the
// block rect.
float get_docx_flow_source_ink_top(const PageObject& block, const quarnel::utils::OcrLineInkMap& ink) {
    const float fallback = get_docx_flow_top(block);
    bool any = false;
    float out = 0.0f;
    const bool known = for_each_flow_paragraph(block, [&](const TextObject& text) {
        bool found = false;
        float v = 0.0f;
        for (const TextLine& line : text.lines) {
            const Rect r = get_text_line_source_ink_rect(line, ink);
            if (!r.is_valid()) continue;
            v = found ? std::min(v, r.top) : r.top;
            found = true;
        }
        if (!found) v = fallback;
        out = any ? std::min(out, v) : v;
        any = true;
    });
    return known && any ? out : fallback;
}

// The sources are tried in order: an exact spacing, the dominant font metric, then the height of
// the first line's box. A result of 0 means that no height is known, and callers must test for it.
float resolve_docx_flow_line_height(const TextObject* text) {
    if (text == nullptr) return 0.0f;
    if (text->line_spacing_rule == olvan::common::kLineSpacingExact && positive_finite(text->line_spacing)) {
        // Each line needs at least one OCR span and may hold native spans only if they are blank.
        // A line with no spans fails the test, and the stated exact spacing is then used
        // unchanged.
        const bool all_ocr =
            !text->lines.empty() && std::all_of(text->lines.begin(), text->lines.end(), [](const TextLine& l) {
                bool has_ocr = false;
                for (const TextSpan& s : l.spans) {
                    if (is_ocr_span(s)) {
                        has_ocr = true;
                    } else if (has_docx_visible_glyphs(s)) {
                        return false;
                    }
                }
                return has_ocr;
            });
        if (all_ocr)
            return quarnel::conversion::docx::resolve_docx_ocr_exact_line_height(text->lines, text->line_spacing);
        return text->line_spacing;
    }
    const float m = quarnel::utils::resolve_dominant_metric_single_line_height(*text);
    if (positive_finite(m)) {
        const bool factor = text->line_spacing_rule == olvan::common::kLineSpacingMultiple ||
                            text->line_spacing_rule == olvan::common::kLineSpacingSingle;
        // Under the multiple and single rules the spacing is a factor: a metric height of 14 with
        // spacing 1.5 gives 21. Under other rules, or with an unusable spacing, the metric height
        // stands alone.
        return factor && positive_finite(text->line_spacing) ? m * text->line_spacing : m;
    }
    if (!text->lines.empty() && text->lines.front().bbox.is_valid())
        return text->lines.front().bbox.bottom - text->lines.front().bbox.top;
    return 0.0f;
}

// Sums, line by line, how far the tallest inline picture rises above the text's own ascent. A
// picture 50 high on a line with ascent 10 and gap 2 adds 50 - 11 = 39, converted to twips. Lines
// without a usable ascent add nothing, and the sum saturates instead of wrapping.
std::int64_t resolve_docx_inline_drawing_extra_height_twips(const TextObject& text) {
    if (text.inline_images.empty() || text.lines.empty()) return 0;
    const std::vector<float> tallest = tallest_inline_image_per_line(text);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const float t = tallest[i];
        if (!(t > 0.0f)) continue;
        float m = 0.0f;
        for (const TextSpan& span : text.lines[i].spans) {
            const auto& plan = span.font_plan;
            // Half the gap belongs above the text, as in the line boxes of
            // resolve_docx_frozen_line_metrics, so only the other part of the picture's height is
            // extra.
            if (std::isfinite(plan.ascent_a) && std::isfinite(plan.gap_a) && plan.ascent_a > 0.0f && plan.gap_a >= 0.0f)
                m = std::max(m, plan.ascent_a + 0.5f * plan.gap_a);
        }
        if (!(m > 0.0f) || !positive_finite(t - m)) continue;
        const auto r = docx_safe_twips(t - m);
        if (r && *r > 0) sum = saturating_add(sum, *r);
    }
    return sum;
}

// Adds the expected first-to-last baseline distance minus the source's. Three lines at height 14
// with baselines 100 and 126 give 28 - 26 = 2, in twips; positive means the text grows. A
// paragraph of fewer than two lines succeeds without setting any, while false means it could not
// be measured.
bool append_docx_internal_baseline_drift(const TextObject& text, float line_height, std::int64_t& drift, bool& any) {
    if (text.lines.size() < 2) return true;
    if (text.text_angle != 0.0f || !positive_finite(line_height)) return false;
    for (const TextLine& line : text.lines) {
        if (!line.is_horizon || !(std::fabs(line.angle) <= 0.01f)) return false;
        for (const TextSpan& span : line.spans) {
            if (is_ocr_span(span) || !(std::fabs(span.angle) <= 0.01f)) return false;
        }
    }
    float b1 = 0.0f, b2 = 0.0f;
    if (!resolve_docx_source_line_baseline(text.lines.front(), b1) ||
        !resolve_docx_source_line_baseline(text.lines.back(), b2) || !(b2 > b1))
        return false;
    const auto s = docx_safe_twips(static_cast<double>(b2) - b1);
    // The whole distance is converted at once, so the rounding to twips happens once and does not
    // build up with the number of lines.
    const auto e = docx_safe_twips(static_cast<double>(line_height) * static_cast<double>(text.lines.size() - 1));
    if (!s || !e) return false;
    std::int64_t d = 0, next = 0;
    // Both steps are checked before drift is written, so an overflow leaves the running total as
    // it was.
    if (__builtin_sub_overflow(*e, *s, &d) || __builtin_add_overflow(drift, d, &next)) return false;
    drift = next;
    any = true;
    return true;
}

// Returns false when a paragraph cannot be measured and also when none has two lines. A failure
// midway leaves a partial sum in drift, so the value may be used only after a true result.
bool resolve_docx_list_internal_baseline_drift_twips(const ListObject& list, std::int64_t& drift) {
    drift = 0;
    if (list.item_texts.empty()) return false;
    bool any = false;
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        const TextObject& body = list.item_texts[i];
        if (!append_docx_internal_baseline_drift(body, resolve_docx_flow_line_height(&body), drift, any)) return false;
        // trailing_blocks may be shorter than item_texts; items beyond its end simply have no
        // trailing paragraphs.
        if (i >= list.trailing_blocks.size()) continue;
        for (const TextObject& p : list.trailing_blocks[i]) {
            if (!append_docx_internal_baseline_drift(p, resolve_docx_flow_line_height(&p), drift, any)) return false;
        }
    }
    return any;
}

// Each field starts at the end of the range that loses its fold: lowest for the maxima, highest
// for ink_descent, which is a minimum. Until has_metrics or has_ink is set, the fields are
// sentinels and unfit for arithmetic.
DocxFrozenLineMetrics DocxFrozenLineMetrics::start() {
    DocxFrozenLineMetrics m;
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    m.box_ascent = m.box_descent = m.face_box_ascent = m.face_box_descent = lo;
    m.em_ascent = m.em_descent = m.ink_ascent = lo;
    m.ink_descent = kMaxTwips;
    return m;
}

// Folds the spans into one line box around a shared baseline. Spans with empty text need no plan,
// but one span with text and unusable metrics fails the whole line, and metrics may by then be
// partly filled. A line without any text also gives false.
bool resolve_docx_frozen_line_metrics(const TextLine& line, DocxFrozenLineMetrics& metrics) {
    for (const TextSpan& span : line.spans) {
        if (span.text.empty()) continue;
        if (!has_frozen_plan(span)) return false;
        const auto& plan = span.font_plan;
        // The plan keeps descents as distances below the baseline; a face that reports them
        // signed gives the same distance.
        const auto a = docx_safe_twips(plan.ascent_a), d = docx_safe_twips(std::fabs(plan.descent_a)),
                   g = docx_safe_twips(plan.gap_a);
        const auto fa = docx_safe_twips(plan.ascent_b), fd = docx_safe_twips(std::fabs(plan.descent_b)),
                   fg = docx_safe_twips(plan.gap_b);
        const auto it = docx_safe_twips(plan.ink_high), ib = docx_safe_twips(plan.ink_low);
        if (!a || !d || !g || !fa || !fd || !fg || !it || !ib) return false;
        if (*a < 1 || *d < 0 || *g < 0 || *fa < 1 || *fd < 0 || *fg < 0 || plan.size_half_points < 1) return false;
        const double shift = span.style.baseline_shift;
        // Bounds the doubled shift so that neither the rounding to an integer nor the
        // multiplication by 10 can overflow.
        if (!std::isfinite(shift) || std::fabs(2.0 * shift) > 9.2e18 / 10.0) return false;
        // The shift is rounded to half points, each worth 10 twips: 3.3 becomes 7 half points, or
        // 70 twips. A positive shift raises the span, so it is added to ascents and taken from
        // descents.
        const std::int64_t s = 10 * static_cast<std::int64_t>(std::llround(2.0 * shift));
        const std::int64_t em = 10 * static_cast<std::int64_t>(plan.size_half_points);
        if (em < *d) return false;
        // An odd gap is split without losing a twip: a gap of 5 puts 2 above and 3 below.
        metrics.box_ascent = std::max(metrics.box_ascent, *a + *g / 2 + s);
        metrics.box_descent = std::max(metrics.box_descent, *d + (*g - *g / 2) - s);
        metrics.face_box_ascent = std::max(metrics.face_box_ascent, *fa + *fg / 2 + s);
        metrics.face_box_descent = std::max(metrics.face_box_descent, *fd + (*fg - *fg / 2) - s);
        // The em box is as high as the font size and keeps the descent below the baseline. At 24
        // half points, or 240 twips, a descent of 50 leaves 190 above; the earlier check that em
        // is not less than the descent keeps this from going negative.
        metrics.em_ascent = std::max(metrics.em_ascent, em - *d + s);
        metrics.em_descent = std::max(metrics.em_descent, *d - s);
        if (has_docx_visible_glyphs(span)) {
            if (!(*ib < *it)) return false;
            metrics.ink_ascent = std::max(metrics.ink_ascent, *it + s);
            // ink_descent is a signed height above the baseline, unlike the other descents, so the
            // lowest ink is the minimum and the shift is added.
            metrics.ink_descent = std::min(metrics.ink_descent, *ib + s);
            metrics.has_ink = true;
        }
        metrics.has_metrics = true;
    }
    return metrics.has_metrics;
}

// Builds the line's box in twips and measures the room between its edges and the em box and ink.
// valid is set as the last step, so each early return hands back a result that callers must not
// use.
DocxLineBoxLeading resolve_docx_line_box_leading(const TextObject* text, const TextLine* line,
                                                 const TextObject* companion) {
    DocxLineBoxLeading out;
    if (text == nullptr || line == nullptr || text->text_angle != 0.0f) return out;
    DocxFrozenLineMetrics m = DocxFrozenLineMetrics::start();
    if (!resolve_docx_frozen_line_metrics(*line, m) || !m.has_ink) return out;
    std::int64_t asc = m.box_ascent, fasc = m.face_box_ascent;
    // Only the ascents of the companion's first line count, and they can only raise the box. If
    // its metrics cannot be resolved it is ignored, and the line is measured by itself.
    if (companion != nullptr && !companion->lines.empty() && companion->text_angle == 0.0f) {
        DocxFrozenLineMetrics n = DocxFrozenLineMetrics::start();
        if (resolve_docx_frozen_line_metrics(companion->lines.front(), n)) {
            asc = std::max(asc, n.box_ascent);
            fasc = std::max(fasc, n.face_box_ascent);
        }
    }
    if (!text->inline_images.empty() && line->bbox.is_valid()) {
        const std::vector<float> tallest = tallest_inline_image_per_line(*text);
        for (std::size_t i = 0; i < text->lines.size(); ++i) {
            // The line is found by address, so it must be an element of text->lines; a copy would
            // match nothing and lose its picture's height. The picture stands on the baseline, so
            // its full height counts as ascent.
            if (&text->lines[i] != line) continue;
            const float h = tallest[i];
            if (positive_finite(h)) {
                const auto ih = docx_safe_twips(h);
                if (ih && *ih > 0) {
                    asc = std::max(asc, *ih);
                    fasc = std::max(fasc, *ih);
                }
            }
        }
    }
    std::int64_t total = 0;
    if (__builtin_add_overflow(m.box_descent, asc, &total) || total <= 0) return out;
    const std::int32_t rule = text->line_spacing_rule;
    if (rule == olvan::common::kLineSpacingExact) {
        const float lh = resolve_docx_flow_line_height(text);
        if (!positive_finite(text->line_spacing) || !positive_finite(lh)) return out;
        out.box = std::max<std::int64_t>(1, docx_safe_twips(lh).value_or(0));
    } else if (rule == olvan::common::kLineSpacingMultiple) {
        // Word states multiple spacing in 240ths of a line. A factor of 1.15 becomes 276, and a
        // natural height of 300 twips then gives a box of 345. Without a usable factor, 240 keeps
        // the natural height.
        const double m240 =
            positive_finite(text->line_spacing) ? std::round(240.0 * static_cast<double>(text->line_spacing)) : 240.0;
        const double b = std::round(m240 * static_cast<double>(total) / 240.0);
        if (!(b > 0.0) || !(b < 9.2e18)) return out;
        out.box = static_cast<std::int64_t>(b);
    } else if (rule == olvan::common::kLineSpacingSingle) {
        out.box = total;
    } else {
        return out;
    }
    // When a factor below 1 makes the box smaller than its natural height, the face box metrics
    // set the split around the baseline. With a total of 300 and a factor of 0.9 the box is 270,
    // so they apply.
    const bool face = rule == olvan::common::kLineSpacingMultiple && out.box < total;
    const auto ext =
        resolve_docx_word_line_box_extents(rule, face ? fasc : asc, face ? m.face_box_descent : m.box_descent, out.box);
    if (!ext) return out;
    out.above = ext->above_twips;
    out.below = ext->below_twips;
    out.above_em = out.above - m.em_ascent;
    out.below_em = out.below - m.em_descent;
    out.above_ink = out.above - m.ink_ascent;
    // Added, not subtracted, because ink_descent is signed: with 60 twips below the baseline and
    // ink reaching down to -40, 20 remain free.
    out.below_ink = out.below + m.ink_descent;
    out.valid = true;
    return out;
}

// Gives how much farther the Word box reaches from the baseline than the source line's box, above
// and below. With 260 twips above in Word and 240 in the source, top is 20; negative values mean
// the Word box is tighter. On false, top and bottom are left untouched.
bool resolve_docx_source_baseline_line_leading(const TextLine* line, const DocxLineBoxLeading& leading,
                                               std::int64_t& top, std::int64_t& bottom) {
    if (line == nullptr || !line->bbox.is_valid() || !leading.valid) return false;
    float baseline = 0.0f;
    if (!resolve_docx_source_line_baseline(*line, baseline)) return false;
    const auto sa = docx_safe_twips(static_cast<double>(baseline) - line->bbox.top);
    const auto sb = docx_safe_twips(static_cast<double>(line->bbox.bottom) - baseline);
    if (!sa || !sb) return false;
    top = leading.above - *sa;
    bottom = leading.below - *sb;
    return true;
}

// Uses the line's own box when valid, otherwise the union of its valid span boxes. A line with
// neither has height 0.
float resolve_docx_flow_visual_height(const TextLine& line) {
    if (line.bbox.is_valid()) return std::max(0.0f, line.bbox.bottom - line.bbox.top);
    Rect u{};
    bool any = false;
    for (const TextSpan& span : line.spans) {
        if (!span.bbox.is_valid()) continue;
        if (!any) {
            u = span.bbox;
            any = true;
        } else {
            u.union_rect(span.bbox, false);
        }
    }
    return any && u.is_valid() ? std::max(0.0f, u.bottom - u.top) : 0.0f;
}

}  // namespace quarnel::core
