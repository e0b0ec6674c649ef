// Word flow: line spacing after the fonts are frozen, Word line boxes and baselines, spacer
// paragraphs for the vertical gaps of the source page, the page flow budget, and the margins
// shared by the pages of one sheet size.

#include "formats/word/flow/page_layout_word_flow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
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
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
std::int64_t twips_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A Word page is at most 22 inches tall: no gap within one page's flow is longer, and a gap is
// never filled with more than this many spacer paragraphs.
constexpr std::int64_t kMaxDocxFlowGapTwips = 31680;
constexpr std::int64_t kMaxDocxFlowSpacers = 200;

}  // namespace

namespace {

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
    const auto& plan = span.font_plan;
    const float gap = std::isfinite(plan.gap_a) ? std::max(0.0f, plan.gap_a) : 0.0f;
    if (plan.frozen && plan.finalized && finite_positive(plan.ascent_a) && std::isfinite(plan.descent_a) &&
        plan.size_half_points == std::lroundf(span.style.font_size * 2.0f)) {
        ascent = plan.ascent_a + gap / 2.0f;
        descent = std::fabs(plan.descent_a) + gap / 2.0f;
        return true;
    }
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
    bool counted = false;
    float best = 0.0f;
    for (const TextSpan& span : line.spans) {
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
        best = counted ? std::max(best, plan.ink_high + span.style.baseline_shift)
                       : plan.ink_high + span.style.baseline_shift;
        counted = true;
    }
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
            const float v = span.source_font_size > 0.0f ? span.source_font_size : span.style.font_size;
            if (std::isfinite(v)) s = std::max(s, v);
        }
    }
    return s;
}

// A line's source baseline, or the point of its box that splits it as its font box does.
bool line_baseline_or_estimate(const TextLine& line, float ascent, float descent, float& baseline) {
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

LineBoxPlace place_line_box(const TextObject& text, const TextLine& line) {
    LineBoxPlace out;
    float a = 0.0f, d = 0.0f, b = 0.0f;
    if (!resolve_docx_line_font_box(line, a, d) || !line_baseline_or_estimate(line, a, d, b)) return out;
    const auto at = docx_safe_twips(a), dt = docx_safe_twips(d), bt = docx_safe_twips(b);
    const std::int64_t h = resolve_docx_paragraph_line_box_twips(text, line);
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

const TextObject* first_paragraph(const PageObject& block, bool last) {
    auto pick = [last](const auto& range, auto get) -> const TextObject* {
        if (last) {
            for (auto it = range.rbegin(); it != range.rend(); ++it) {
                if (!get(*it).lines.empty()) return &get(*it);
            }
        } else {
            for (const auto& v : range) {
                if (!get(v).lines.empty()) return &get(v);
            }
        }
        return nullptr;
    };
    if (const TextObject* text = block.get_text()) return text->lines.empty() ? nullptr : text;
    if (const ListObject* list = block.get_list()) {
        if (const TextObject* t = pick(list->item_texts, [](const TextObject& x) -> const TextObject& { return x; }))
            return t;
        return list->list_text.lines.empty() ? nullptr : &list->list_text;
    }
    if (const CatalogueObject* cat = block.get_catalogue()) {
        if (const TextObject* t = pick(cat->entries, [](const auto& e) -> const TextObject& { return e.text; }))
            return t;
        return cat->region_text.lines.empty() ? nullptr : &cat->region_text;
    }
    return nullptr;
}

float before_space(const PageObject& block) {
    if (const TextObject* text = block.get_text()) return text->space_before;
    if (const ListObject* list = block.get_list()) return list->space_before;
    if (const CatalogueObject* catalogue = block.get_catalogue()) return catalogue->space_before;
    return block.content ? block.content->space_before : 0.0f;
}

void set_before_space(PageObject& block, float value) {
    if (TextObject* text = block.get_text()) {
        text->space_before = value;
    } else if (ListObject* list = block.get_list()) {
        list->space_before = value;
        for (TextObject& body : list->item_texts) {
            if (!body.lines.empty()) {
                body.space_before = value;
                break;
            }
        }
    } else if (CatalogueObject* catalogue = block.get_catalogue()) {
        // The first entry's own space would come on top of the gap the flow gives the block.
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
    block.space_before = value;
}

std::int64_t rect_height_twips(const Rect& r) {
    if (!r.is_valid()) return 0;
    return docx_safe_twips(std::max(0.0f, r.bottom - r.top)).value_or(0);
}

// List items after the first take the gap between their baselines as space before.
// Each paragraph after the first takes the space before it that puts its first baseline at the
// source distance below the last baseline of the one before (list items, contents entries).
template <typename Range, typename Get>
void space_by_baselines(Range& range, Get get) {
    const TextObject* previous = nullptr;
    for (auto& item : range) {
        TextObject& body = get(item);
        if (body.lines.empty()) continue;
        if (previous != nullptr) {
            const LineBoxPlace a = place_line_box(*previous, previous->lines.back());
            const LineBoxPlace b = place_line_box(body, body.lines.front());
            if (a.valid && b.valid && b.baseline > a.baseline) {
                const std::int64_t g = std::clamp<std::int64_t>(
                    twips_sub(twips_sub(twips_sub(b.baseline, a.baseline), b.above), a.below), 0, kMaxDocxFlowGapTwips);
                body.space_before = static_cast<float>(g) / 20.0f;
            }
        }
        previous = &body;
    }
}

void space_list_items(ListObject& list) {
    space_by_baselines(list.item_texts, [](TextObject& t) -> TextObject& { return t; });
}

void space_catalogue_entries(CatalogueObject& catalogue) {
    space_by_baselines(catalogue.entries, [](auto& e) -> TextObject& { return e.text; });
}

}  // namespace

std::optional<std::int64_t> docx_safe_twips(double points) {
    if (!std::isfinite(points)) return std::nullopt;
    const double v = points * 20.0;
    if (!(std::fabs(v) < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(v));
}

std::optional<DocxWordLineBoxExtents> resolve_docx_word_line_box_extents(std::int32_t rule, std::int64_t ascent,
                                                                         std::int64_t descent,
                                                                         std::int64_t line_height) {
    if (ascent < 0 || descent < 0 || ascent > std::numeric_limits<std::int64_t>::max() - descent) return std::nullopt;
    const std::int64_t sum = ascent + descent;
    if (line_height <= 0 || sum <= 0) return std::nullopt;
    DocxWordLineBoxExtents out;
    if (rule == olvan::common::kLineSpacingMultiple) {
        if (line_height < sum) {
            const long double v = static_cast<long double>(line_height) * ascent / sum;
            out.above_twips = std::clamp<std::int64_t>(std::llroundl(v), 0, line_height);
        } else {
            out.above_twips = ascent;
        }
    } else {
        // Half the spare height above, half below (a deficit is taken the same way).
        out.above_twips = ascent + ((line_height - sum) >> 1);
    }
    out.below_twips = line_height - out.above_twips;
    return out;
}

bool resolve_docx_line_font_box(const TextLine& line, float& ascent, float& descent) {
    bool found = false;
    float a = 0.0f, d = 0.0f;
    for (const TextSpan& span : line.spans) {
        if (!span_has_content(span)) continue;
        float sa = 0.0f, sd = 0.0f;
        if (!span_font_box(span, sa, sd)) continue;
        const float shift = std::isfinite(span.style.baseline_shift) ? span.style.baseline_shift : 0.0f;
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
    std::vector<float> ys;
    for (const TextSpan& span : line.spans) {
        if (span.is_recognised_text()) continue;
        for (const auto& c : span.chars) {
            if (quarnel::utils::is_blank_code_point(c.unicode) || !std::isfinite(c.origin.y)) continue;
            if (c.ascent == 0.0f && c.descent == 0.0f) continue;
            ys.push_back(c.origin.y);
        }
    }
    if (ys.empty()) return false;
    std::sort(ys.begin(), ys.end());
    baseline = ys[ys.size() / 2];
    return std::isfinite(baseline);
}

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
        const bool text_ink = std::any_of(span.text.begin(), span.text.end(),
                                          [](char ch) { return static_cast<unsigned char>(ch) > 0x20; });
        if (visible || text_ink) {
            const float zz = std::max(span.style.font_size, z);
            z = span.style.line_height > 0.0f && zz < span.style.line_height ? span.style.line_height : zz;
        }
        if (text_ink && !visible) add(span.bbox);
    }
    return std::max(z, has_u ? u.bottom - u.top : 0.0f);
}

float resolve_docx_source_line_advance(const TextObject& text) {
    if (text.lines.size() <= 1) {
        if (!text.lines.empty() && text.lines[0].bbox.is_valid())
            return std::max(1.0f, text.lines[0].bbox.bottom - text.lines[0].bbox.top);
        return std::max(1.0f, text.rect.is_valid() ? text.rect.bottom - text.rect.top : 0.0f);
    }
    std::vector<float> baselines;
    baselines.reserve(text.lines.size());
    for (const TextLine& line : text.lines) {
        float b = 0.0f;
        baselines.push_back(resolve_docx_source_line_baseline(line, b) ? b : std::numeric_limits<float>::quiet_NaN());
    }
    const float v = least_squares_advance(baselines);
    if (finite_positive(v)) return v;
    return utils::resolve_docx_box_line_advance(text);
}

DocxLineSpacingDecision resolve_docx_line_spacing_after_font_metrics(const TextObject& text, bool use_ink_ascent) {
    DocxLineSpacingDecision d;
    if (text.lines.empty()) return d;
    float v = 0.0f;
    const bool rotated = text.text_angle != 0.0f || std::any_of(text.lines.begin(), text.lines.end(),
                                                                [](const TextLine& l) { return l.angle != 0.0f; });
    const bool ocr = text_has_recognised_span(text);
    if (rotated) {
        if (text.lines.size() > 1 || line_has_recognised_span(text.lines[0])) {
            v = utils::resolve_docx_box_line_advance(text);
        } else {
            v = largest_span_size(text);
            if (!finite_positive(v)) v = resolve_docx_visible_line_height(text.lines[0]);
            if (!finite_positive(v)) v = 1.0f;
        }
    } else if (ocr) {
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
        if (use_ink_ascent && text.lines.size() == 1 &&
            !ParagraphLayoutSteps::is_docx_delimiter_piece_line(text.lines[0])) {
            float b = 0.0f, ink = 0.0f;
            if (resolve_docx_source_line_baseline(text.lines[0], b) && line_ink_ascent(text.lines[0], ink)) {
                const float g = ink / 0.8f;
                if (std::isfinite(g)) v = std::max(v, g);
            } else {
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
    d.value = std::max(1.0f, v);
    return d;
}

std::int64_t resolve_docx_paragraph_line_box_twips(const TextObject& text, const TextLine& line) {
    if (text.line_spacing_rule == olvan::common::kLineSpacingExact) {
        return finite_positive(text.line_spacing)
                   ? std::max<std::int64_t>(1, docx_safe_twips(text.line_spacing).value_or(0))
                   : 0;
    }
    float a = 0.0f, d = 0.0f;
    if (!resolve_docx_line_font_box(line, a, d)) return 0;
    const std::int64_t total = twips_add(docx_safe_twips(a).value_or(0), docx_safe_twips(d).value_or(0));
    if (text.line_spacing_rule == olvan::common::kLineSpacingMultiple) {
        const std::int64_t m =
            finite_positive(text.line_spacing) ? std::llround(static_cast<double>(text.line_spacing) * 240.0) : 240;
        return std::llround(static_cast<double>(m) * static_cast<double>(total) / 240.0);
    }
    return total;
}

void WordPageLayout::apply_docx_line_spacing_after_font_metrics(TextObject* text, bool use_ink_ascent) {
    if (text == nullptr || text->is_flow_spacer) return;
    const DocxLineSpacingDecision d = resolve_docx_line_spacing_after_font_metrics(*text, use_ink_ascent);
    if (!d.has_value) return;
    text->line_spacing_rule = d.rule;
    text->line_spacing = d.value;
    finalize_docx_paragraph_spacing(*text);
}

bool is_docx_flow_object(const PageObject& block) {
    if (!block.content) return false;
    if (const TextObject* text = block.get_text()) {
        if (std::fabs(text->text_angle) >= 0.001f) return false;
        return text->is_flow_spacer || !text->lines.empty();
    }
    if (const ImageObject* image = block.get_image()) return image->wrap_type == olvan::common::kWrapTopAndBottom;
    return block.get_list() != nullptr || block.get_catalogue() != nullptr || block.get_table() != nullptr;
}

DocxFlowSpacerContext make_docx_flow_spacer_context(const PageObject& block) {
    DocxFlowSpacerContext ctx;
    ctx.is_text_like = block.get_text() || block.get_list() || block.get_catalogue();
    if (block.rect.is_valid()) {
        ctx.has_bottom = true;
        ctx.bottom = block.rect.bottom;
    }
    const TextObject* p1 = first_paragraph(block, false);
    const TextObject* pl = first_paragraph(block, true);
    if (p1 == nullptr) return ctx;
    for (const TextLine& line : p1->lines) {
        if (!line.spans.empty()) {
            ctx.style_span = line.spans.front();
            ctx.has_style_span = true;
            break;
        }
    }
    const LineBoxPlace first = place_line_box(*p1, p1->lines.front());
    if (first.valid) {
        ctx.has_first_baseline = ctx.has_first_ascent = true;
        ctx.first_baseline_twips = first.baseline;
        ctx.first_ascent_twips = first.above;
        ctx.line_height = static_cast<float>(first.box) / 20.0f;
    } else if (finite_positive(p1->line_spacing) && p1->line_spacing_rule == olvan::common::kLineSpacingExact) {
        ctx.line_height = p1->line_spacing;
    }
    if (pl != nullptr) {
        const LineBoxPlace last = place_line_box(*pl, pl->lines.back());
        if (last.valid) {
            ctx.has_last_baseline = ctx.has_last_descent = true;
            ctx.last_baseline_twips = last.baseline;
            ctx.last_descent_twips = last.below;
        }
    }
    return ctx;
}

PageObject make_docx_flow_spacer_object(const Column& column, const PageObject& next,
                                        const DocxFlowSpacerContext& context, float y, float height) {
    const Rect& across = column.rect.is_valid() ? column.rect : next.rect;
    const Rect rect{across.left, y, across.right, y + height};
    PageObject block(olvan::common::kParagraph, rect, next.confidence, next.number);
    auto text = std::make_unique<TextObject>();
    text->rect = rect;
    text->horizontal_alignment = olvan::common::kAlignLeft;
    text->is_flow_spacer = true;
    text->line_spacing_rule = olvan::common::kLineSpacingExact;
    text->line_spacing = height;
    TextLine line;
    line.is_horizon = true;
    line.angle = 0.0f;
    line.bbox = rect;
    TextSpan span = context.has_style_span ? context.style_span : TextSpan{};
    span.bbox = rect;
    span.text.clear();
    span.chars.clear();
    span.overlays.clear();
    span.is_ocr = false;
    span.tab_count = 0;
    span.style.line_height = height;
    line.spans.push_back(std::move(span));
    text->lines.push_back(std::move(line));
    block.content = std::move(text);
    return block;
}

std::int64_t estimate_docx_flow_object_height_twips(const PageObject& block, bool at_least_source_height) {
    const std::int64_t source = rect_height_twips(block.rect);
    if (const TextObject* text = block.get_text(); text != nullptr && text->is_flow_spacer) {
        return docx_safe_twips(text->line_spacing).value_or(0);
    }
    const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block);
    std::int64_t h = source;
    if (ctx.has_first_baseline && ctx.has_last_baseline && ctx.last_baseline_twips >= ctx.first_baseline_twips) {
        h = twips_add(twips_add(ctx.first_ascent_twips, twips_sub(ctx.last_baseline_twips, ctx.first_baseline_twips)),
                      ctx.last_descent_twips);
    }
    if (!at_least_source_height) return h;
    // Exact line boxes do not grow with their glyphs: such a paragraph takes its line count times
    // its pitch however far its type reaches past them in the source.
    if (const TextObject* text = block.get_text(); text != nullptr && !text->lines.empty() &&
                                                   text->line_spacing_rule == olvan::common::kLineSpacingExact &&
                                                   docx_exact_line_spacing_usable(*text)) {
        if (const auto pitch = docx_safe_twips(text->line_spacing)) {
            const auto lines = static_cast<std::int64_t>(text->lines.size());
            if (*pitch >= 1 && *pitch <= std::numeric_limits<std::int64_t>::max() / lines) {
                return std::max(h, *pitch * lines);
            }
        }
    }
    return std::max(h, source);
}

DocxFlowSpacerContext materialize_docx_column_flow_spacers(Column& column, const DocxFlowSpacerContext* previous,
                                                           std::int64_t* budget, std::int64_t* position) {
    DocxFlowSpacerContext result = previous != nullptr ? *previous : DocxFlowSpacerContext{};
    DocxFlowSpacerContext stored = result;
    std::vector<PageObject> objects = std::move(column.objects);
    column.objects.clear();
    column.objects.reserve(objects.size());
    std::int64_t w =
        position != nullptr ? *position : docx_safe_twips(column.rect.is_valid() ? column.rect.top : 0.0f).value_or(0);
    for (PageObject& block : objects) {
        if (!is_docx_flow_object(block)) {
            column.objects.push_back(std::move(block));
            continue;
        }
        if (ListObject* list = block.get_list()) space_list_items(*list);
        if (CatalogueObject* catalogue = block.get_catalogue()) space_catalogue_entries(*catalogue);
        DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block);
        if (!ctx.has_style_span && stored.has_style_span) {
            ctx.has_style_span = true;
            ctx.style_span = stored.style_span;
        }
        if (!finite_positive(ctx.line_height)) ctx.line_height = stored.line_height;

        // Where the block's first Word line box must start for its first baseline to land on
        // the source one; blocks without measured lines start at their source top.
        const std::int64_t top = rect_height_twips(block.rect) > 0 || block.rect.is_valid()
                                     ? docx_safe_twips(block.rect.top).value_or(w)
                                     : w;
        const std::int64_t start =
            ctx.has_first_baseline ? twips_sub(ctx.first_baseline_twips, ctx.first_ascent_twips) : top;
        std::int64_t g = std::clamp<std::int64_t>(twips_sub(start, w), 0, kMaxDocxFlowGapTwips);
        const std::int64_t height = estimate_docx_flow_object_height_twips(block, false);
        if (budget != nullptr) {
            g = std::max<std::int64_t>(0, std::min(twips_sub(*budget, height), g));
            *budget = std::max<std::int64_t>(0, twips_sub(twips_sub(*budget, height), g));
        }
        set_before_space(block, 0.0f);
        if (g >= 1) {
            std::int64_t u = finite_positive(ctx.line_height) ? docx_safe_twips(ctx.line_height).value_or(0) : 0;
            if (u >= 1 && g / u > kMaxDocxFlowSpacers) u = (g + kMaxDocxFlowSpacers - 1) / kMaxDocxFlowSpacers;
            const std::int64_t n = u >= 1 ? g / u : 0;
            const std::int64_t r = u >= 1 ? g % u : g;
            float y = static_cast<float>(w) / 20.0f;
            for (std::int64_t i = 0; i < n; ++i) {
                column.objects.push_back(
                    make_docx_flow_spacer_object(column, block, ctx, y, static_cast<float>(u) / 20.0f));
                y += static_cast<float>(u) / 20.0f;
            }
            if (r > 0) {
                if (n == 0 || block.get_table() != nullptr || block.get_image() != nullptr) {
                    column.objects.push_back(
                        make_docx_flow_spacer_object(column, block, ctx, y, static_cast<float>(r) / 20.0f));
                } else {
                    set_before_space(block, static_cast<float>(r) / 20.0f);
                }
            }
        }
        w = twips_add(w, twips_add(g, std::max<std::int64_t>(0, height)));
        ctx.has_bottom = true;
        ctx.bottom = static_cast<float>(w) / 20.0f;
        result = ctx;
        if (ctx.has_style_span) stored = ctx;
        column.objects.push_back(std::move(block));
    }
    if (position != nullptr) *position = w;
    return result;
}

std::int64_t resolve_docx_page_body_top_twips(std::int64_t top_twips,
                                              const std::vector<DocxPageTopLineBoxAnchor>& anchors) {
    if (anchors.empty()) return top_twips;
    std::int64_t m = std::numeric_limits<std::int64_t>::max();
    for (const auto& a : anchors) m = std::min(m, a.top_twips - a.ascent_twips);
    const std::int64_t r = std::min(top_twips < 1 ? 0 : top_twips, m);
    return r < 1 ? 0 : r;
}

bool resolve_docx_page_flow_budget_twips(const Page& page, std::int64_t& budget) {
    if (!(page.height > 0.0f)) return false;
    const float available =
        std::max(0.0f, page.height - std::max(0.0f, page.margin_top) - std::max(0.0f, page.margin_bottom));
    const auto t = docx_safe_twips(available);
    if (!t) return false;
    std::int64_t reserve = 6;
    if (!(page.sections.empty() || (page.sections.size() == 1 && page.sections[0].columns.size() == 1))) {
        for (const Section& s : page.sections)
            reserve += s.columns.empty() ? 2 : static_cast<std::int64_t>(s.columns.size()) + 1;
    }
    budget = std::max<std::int64_t>(0, *t - reserve);
    return *t - reserve > 0;
}

DocxFlowColumnAccount account_docx_column_flow(Column& column) {
    DocxFlowColumnAccount account;
    for (PageObject& block : column.objects) {
        if (!is_docx_flow_object(block)) continue;
        const std::int64_t h = std::max<std::int64_t>(0, estimate_docx_flow_object_height_twips(block, true));
        account.flow_twips = twips_add(account.flow_twips, h);
        TextObject* text = block.get_text();
        const bool spacer = text != nullptr && text->is_flow_spacer;
        if (!spacer) {
            const auto b = docx_safe_twips(before_space(block));
            if (b && *b > 0) {
                account.flow_twips = twips_add(account.flow_twips, *b);
                account.shrinkable_twips = twips_add(account.shrinkable_twips, *b);
                account.whitespace.push_back({nullptr, &block, *b, 0});
            }
        }
        if (const auto* table = block.get_table(); table != nullptr && table->rect.is_valid()) {
            const auto source = docx_safe_twips(std::max(0.0f, table->rect.height()));
            if (source) {
                const std::int64_t grown = twips_sub(h, *source);
                if (grown >= 1) account.table_overflow_twips = twips_add(account.table_overflow_twips, grown);
            }
        }
        if (spacer && h > kDocxMinSpacerTwips) {
            account.whitespace.push_back({text, nullptr, h, kDocxMinSpacerTwips});
            account.shrinkable_twips = twips_add(account.shrinkable_twips, h - kDocxMinSpacerTwips);
        }
    }
    return account;
}

std::int64_t rebalance_docx_section_flow_overflow(std::vector<Section>& sections, std::int64_t overflow) {
    if (overflow <= 0 || sections.empty()) return overflow;
    for (auto s = sections.rbegin(); s != sections.rend() && overflow >= 1; ++s) {
        std::vector<DocxFlowColumnAccount> accounts;
        std::int64_t most = 0, firm = 0;
        for (Column& column : s->columns) {
            accounts.push_back(account_docx_column_flow(column));
            most = std::max(most, accounts.back().flow_twips);
            firm = std::max(firm, twips_sub(accounts.back().flow_twips, accounts.back().shrinkable_twips));
        }
        const std::int64_t give = std::min(twips_sub(most, firm), overflow);
        if (give <= 0) continue;
        const std::int64_t target = most - give;
        for (DocxFlowColumnAccount& account : accounts) {
            std::int64_t excess = twips_sub(account.flow_twips, target);
            if (excess <= 0) continue;
            for (auto w = account.whitespace.rbegin(); w != account.whitespace.rend() && excess >= 1; ++w) {
                const std::int64_t take = std::min(w->twips - w->minimum_twips, excess);
                if (take <= 0) continue;
                if (w->spacer != nullptr) {
                    w->spacer->line_spacing -= static_cast<float>(take) / 20.0f;
                    excess -= take;
                } else if (w->object != nullptr) {
                    // A space before shrinks only when it can give the whole amount asked of it.
                    const std::int64_t current = docx_safe_twips(before_space(*w->object)).value_or(0);
                    if (current >= take) {
                        set_before_space(*w->object, static_cast<float>(current - take) / 20.0f);
                        excess -= take;
                    }
                }
            }
        }
        overflow -= give;
    }
    return overflow;
}

bool is_docx_blank_or_bom(std::int32_t cp) { return quarnel::utils::is_blank_code_point(cp); }

float resolve_docx_frame_text_angle(const TextObject& text) {
    float angle = text.text_angle;
    if (!(std::fabs(angle) >= 0.001f) && !text.lines.empty()) angle = text.lines.front().angle;
    const float a = olvan::common::normalize_angle_radians(angle);
    // A turn this close to a full one, either way, is upright text.
    constexpr float kUpright = 0.001f;
    return a < kUpright || a > 2.0f * std::numbers::pi_v<float> - kUpright ? 0.0f : a;
}

DocxLineSpacingDecision resolve_docx_text_frame_line_spacing_after_font_metrics(const TextObject& text) {
    const DocxLineSpacingDecision a = resolve_docx_line_spacing_after_font_metrics(text, false);
    if (text.lines.empty() || !text.rect.is_valid()) return a;
    const bool ocr = text_has_recognised_span(text);
    const bool multi = text.lines.size() != 1;
    const bool rotated = std::fabs(text.text_angle) > 0.001f ||
                         std::any_of(text.lines.begin(), text.lines.end(),
                                     [](const TextLine& l) { return std::fabs(l.angle) > 0.001f; });
    if (rotated && !ocr && !multi) return a;
    DocxLineSpacingDecision d;
    d.has_value = true;
    d.rule = olvan::common::kLineSpacingExact;
    if (ocr) {
        const double f = std::floor(static_cast<double>(text.rect.bottom - text.rect.top) * 20.0 /
                                    static_cast<double>(text.lines.size()));
        if (!(f >= 1.0) || f > 2.0e9) return a;
        float v = static_cast<float>(f / 20.0);
        v = std::min(v, multi ? utils::resolve_docx_box_line_advance(text) : text.rect.bottom - text.rect.top);
        d.value = std::max(1.0f, std::isfinite(v) ? v : 1.0f);
        return d;
    }
    const bool overlays = std::any_of(text.lines[0].spans.begin(), text.lines[0].spans.end(),
                                      [](const TextSpan& s) { return !s.overlays.empty(); });
    if (!multi && !overlays) {
        const DocxLineSpacingDecision ink = resolve_docx_line_spacing_after_font_metrics(text, true);
        if (ink.has_value && ink.rule == olvan::common::kLineSpacingExact) return ink;
    }
    const float v = resolve_docx_source_line_advance(text);
    d.value = std::max(1.0f, std::isfinite(v) ? v : 1.0f);
    return d;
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
        r.top = (r.top + r.bottom) / 2.0f - z / 2.0f;
        r.bottom = r.top + z;
    }
    return r;
}

bool upright_frame_text(const TextObject& text) { return std::fabs(text.text_angle) < 0.001f; }

}  // namespace

Rect resolve_docx_horizontal_text_frame_rect_after_font_metrics(const TextObject& text, float required_width) {
    if (!text.rect.is_valid() || !upright_frame_text(text) || !frame_lines_mostly_horizontal(text)) return Rect{};
    Rect r = grown_text_frame_rect(text);
    if (std::isfinite(required_width) && required_width > r.right - r.left) {
        const float wanted = std::ceil(required_width * 20.0f) / 20.0f;
        if (std::isfinite(wanted)) r.right = r.left + wanted;
    }
    return r;
}

Rect resolve_docx_baseline_aligned_horizontal_text_frame_rect_after_font_metrics(const TextObject& text) {
    const bool horizontal = !text.lines.empty() && frame_lines_mostly_horizontal(text);
    Rect r{};
    if (text.text_frame_rect.is_valid()) {
        r = text.text_frame_rect;
    } else if (text.rect.is_valid() && upright_frame_text(text) && horizontal) {
        r = grown_text_frame_rect(text);
    } else {
        return r;
    }
    if (!r.is_valid() || !upright_frame_text(text) || !horizontal || text_has_recognised_span(text)) return r;
    const LineBoxPlace first = place_line_box(text, text.lines.front());
    if (first.valid) {
        const float top = static_cast<float>(first.baseline - first.above) / 20.0f;
        if (std::isfinite(top)) {
            const float h = r.bottom - r.top;
            r.top = top;
            r.bottom = top + h;
        }
    }
    if (text.line_spacing_rule == olvan::common::kLineSpacingExact && finite_positive(text.line_spacing)) {
        r.bottom = std::max(r.bottom, r.top + text.line_spacing * static_cast<float>(text.lines.size()));
    }
    return r;
}

void WordPageLayout::apply_docx_text_frame_line_spacing_after_font_metrics(TextObject* text, float required_width) {
    if (text == nullptr) return;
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
    const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block);
    if (!ctx.has_first_baseline) return false;
    const Rect& r = text->text_frame_rect.is_valid() ? text->text_frame_rect : text->rect;
    if (!r.is_valid()) return false;
    const float top = static_cast<float>(ctx.first_baseline_twips - ctx.first_ascent_twips) / 20.0f;
    const float h =
        std::max(static_cast<float>(estimate_docx_flow_object_height_twips(block, false)) / 20.0f, r.bottom - r.top);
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
    const TextObject& text = *column.objects[index].get_text();
    std::vector<bool> lift(text.lines.size(), false);
    if (text.is_flow_spacer || std::fabs(text.text_angle) >= 0.001f) return lift;
    for (std::size_t l = 0; l < text.lines.size(); ++l) {
        const TextLine& line = text.lines[l];
        if (!is_delimiter_only_line(line)) continue;
        for (std::size_t m = 0; m < text.lines.size() && !lift[l]; ++m) {
            lift[l] = m != l && text.lines[m].bbox.is_valid() && !is_delimiter_only_line(text.lines[m]) &&
                      vertically_overlap(line.bbox, text.lines[m].bbox);
        }
        for (std::size_t j = 0; j < column.objects.size() && !lift[l]; ++j) {
            const PageObject& other = column.objects[j];
            if (j == index || !is_docx_flow_object(other)) continue;
            const TextObject* o = other.get_text();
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
    olvan::common::FatObject side;
    side.is_single_column = false;
    for (Section& section : page.sections) {
        for (Column& column : section.columns) {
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
                PageObject piece(block);
                if (lifted < marks.size()) {
                    TextObject& stay = *block.get_text();
                    TextObject& go = *piece.get_text();
                    std::vector<TextLine> stay_lines, go_lines;
                    for (std::size_t l = 0; l < marks.size(); ++l)
                        (marks[l] ? go_lines : stay_lines).push_back(stay.lines[l]);
                    stay.lines = std::move(stay_lines);
                    go.lines = std::move(go_lines);
                    stay.rect = union_of_lines(stay.lines);
                    go.rect = union_of_lines(go.lines);
                    block.rect = stay.rect;
                    piece.rect = go.rect;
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
    if (!side.objects.empty()) page.fat_objects.push_back(std::move(side));
}

void WordPageLayout::materialize_docx_flow_spacers(Page& page) {
    lift_docx_formula_delimiters_to_frames(page);
    // Page top: the first line boxes of the first section that has any lift the top margin
    // when they start above it.
    if (const auto top = docx_safe_twips(std::max(0.0f, page.margin_top))) {
        std::vector<DocxPageTopLineBoxAnchor> anchors;
        for (const Section& section : page.sections) {
            for (const Column& column : section.columns) {
                for (const PageObject& block : column.objects) {
                    if (!is_docx_flow_object(block)) continue;
                    const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(block);
                    if (ctx.has_first_baseline) anchors.push_back({ctx.first_baseline_twips, ctx.first_ascent_twips});
                    break;
                }
            }
            if (!anchors.empty()) break;
        }
        const std::int64_t b = resolve_docx_page_body_top_twips(*top, anchors);
        if (b != *top && !page.sections.empty()) {
            page.margin_top = static_cast<float>(b) / 20.0f;
            page.sections[0].rect.top = page.margin_top;
            for (Column& column : page.sections[0].columns) column.rect.top = page.margin_top;
        }
    }

    std::int64_t c = docx_safe_twips(std::max(0.0f, page.margin_top)).value_or(0);
    std::int64_t budget = 0;
    const bool known = resolve_docx_page_flow_budget_twips(page, budget);
    const std::int64_t limit = twips_add(c, budget);
    std::optional<DocxFlowSpacerContext> previous;
    for (Section& section : page.sections) {
        std::int64_t end = c;
        std::optional<DocxFlowSpacerContext> last;
        for (Column& column : section.columns) {
            std::int64_t p = c;
            std::int64_t left = std::max<std::int64_t>(0, twips_sub(limit, c));
            const DocxFlowSpacerContext ctx = materialize_docx_column_flow_spacers(
                column, previous ? &*previous : nullptr, known ? &left : nullptr, &p);
            if (!last || p > end) last = ctx;
            end = std::max(end, p);
        }
        c = end;
        if (last) previous = last;
    }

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
            align_docx_frame_text_to_source_baseline(block);
        }
    }

    // Frames that hold one column of text flow inside their box from its top.
    for (auto& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) {
            if (TextObject* text = block.get_text(); text != nullptr && !text->lines.empty())
                text->text_angle = resolve_docx_frame_text_angle(*text);
        }
        if (!frame.is_single_column) {
            // Each block has a box of its own: the box moves so that the first Word line box
            // puts its baseline on the source baseline.
            for (PageObject& block : frame.objects) {
                // A list in a box of its own keeps its source item pitch from one item to the next.
                if (ListObject* list = block.get_list()) space_list_items(*list);
                align_docx_frame_text_to_source_baseline(block);
            }
            continue;
        }
        if (frame.objects.empty() || !frame.outer_rect.is_valid()) continue;
        Column column;
        column.rect = frame.outer_rect;
        column.objects = std::move(frame.objects);
        std::int64_t p = docx_safe_twips(frame.outer_rect.top).value_or(0);
        materialize_docx_column_flow_spacers(column, nullptr, nullptr, &p);
        frame.objects = std::move(column.objects);
    }
}

void WordPageLayout::fit_docx_page_flow_to_export_sections(Page& page) {
    std::int64_t budget = 0;
    if (!resolve_docx_page_flow_budget_twips(page, budget)) return;
    const auto top = docx_safe_twips(std::max(0.0f, page.margin_top));
    if (!top || page.sections.empty()) return;
    const std::int64_t limit = twips_add(*top, budget);

    std::int64_t y = *top, tables = 0, geometric = 0;
    for (Section& section : page.sections) {
        std::int64_t flow = 0, grown = 0;
        for (Column& column : section.columns) {
            const DocxFlowColumnAccount account = account_docx_column_flow(column);
            flow = std::max(flow, account.flow_twips);
            grown = std::max(grown, account.table_overflow_twips);
        }
        y = twips_add(y, flow);
        tables = twips_add(tables, grown);
        if (!section.rect.is_valid()) continue;
        const auto section_top = docx_safe_twips(section.rect.top);
        if (!section_top) continue;
        std::int64_t reach = *section_top;
        for (const Column& column : section.columns) {
            for (const PageObject& block : column.objects) {
                if (!is_docx_flow_object(block) || !block.rect.is_valid()) continue;
                if (const auto bottom = docx_safe_twips(block.rect.bottom)) reach = std::max(reach, *bottom);
            }
        }
        geometric = std::max(geometric, twips_sub(reach, limit));
    }
    const std::int64_t overflow = std::max(twips_sub(y, limit), geometric);
    if (overflow <= 0) return;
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
    struct Samples {
        std::map<std::int32_t, int> left, right;
    };
    std::map<PageSheetKey, bool> multi_line;
    std::map<PageSheetKey, Samples> samples;
    for (const Page& page : pages) {
        if (!has_content(page)) continue;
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
        if (it == samples.end() || it->second.left.empty() || it->second.right.empty()) continue;
        const float left = static_cast<float>(it->second.left.begin()->first) / 20.0f;
        const float right = static_cast<float>(it->second.right.begin()->first) / 20.0f;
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
            if (!(dl > 0.0f || dr > 0.0f)) continue;
            for (std::size_t i = 0; i < section.columns.size(); ++i) {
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
                            level.text_indent += l;
                            if (level.tab_position > 0.0f) level.tab_position += l;
                        }
                    } else if (CatalogueObject* c = block.get_catalogue()) {
                        rebase_docx_text_margin(c->region_text, l, r);
                        for (auto& e : c->entries) rebase_docx_text_margin(e.text, l, r);
                    } else if (auto* table = block.get_table()) {
                        table->left_indent += l;
                    }
                }
            }
        }
    }
}

bool docx_exact_line_spacing_usable(const TextObject& text) {
    if (!(text.line_spacing > 0.0f) || !std::isfinite(text.line_spacing)) return false;
    // A spacer paragraph is its exact height, whatever its font.
    if (text.is_flow_spacer) return true;
    float largest = 0.0f;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (std::isfinite(span.style.font_size)) largest = std::max(largest, span.style.font_size);
        }
    }
    if (text.line_spacing >= 0.6f * largest) return true;
    // A pitch below the text's size is the source's own when the lines stacked at it take most of
    // the block's height: pieces of a formula set above and below one another.
    if (!text.rect.is_valid()) return false;
    const float height = text.rect.bottom - text.rect.top;
    return height > 0.0f && text.line_spacing * static_cast<float>(text.lines.size()) >= 0.6f * height;
}

}  // namespace quarnel::core
