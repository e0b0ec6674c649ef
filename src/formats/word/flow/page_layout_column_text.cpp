// Word column text policies: whether a justified paragraph stays justified, how much right space
// a flow paragraph keeps so that Word wraps its lines where the source wrapped them, and how much
// room the text after the last tab of a paragraph's last line needs.
//
// Word wraps a paragraph at its right indent, so these decide where Word breaks every flow line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "layout/align_settings.h"
#include "layout/align_utils.h"
#include "paragraphs/text_parser.h"
#include "utils/script_classifier.h"

namespace quarnel::core {

using olvan::common::AlignmentType;
using olvan::common::Char;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

constexpr float kUprightAngle = 0.001f;
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// Blanks and byte-order marks: what a line end is trimmed of.
bool is_blank_or_bom(int32_t cp) { return is_docx_blank_or_bom(cp); }

bool is_tab_char(const Char& c) { return c.unicode == 0x09 || c.aux_tail_flag; }

// A span that follows a tab (flagged by the tab pass) or holds a tab char.
bool span_has_tab_marks(const TextSpan& span) {
    if (span.is_tab || span.tab_count > 0) return true;
    return std::any_of(span.chars.begin(), span.chars.end(), is_tab_char);
}

bool line_has_ocr_span(const TextLine& line) {
    return std::any_of(line.spans.begin(), line.spans.end(),
                       [](const TextSpan& span) { return span.is_recognised_text(); });
}

bool text_has_ocr_span(const TextObject& text) {
    return std::any_of(text.lines.begin(), text.lines.end(), line_has_ocr_span);
}

// Horizontal, unrotated, and no vertical run in it.
bool is_upright_line(const TextLine& line) {
    if (!line.is_horizon || !(std::fabs(line.angle) <= kUprightAngle)) return false;
    return std::all_of(line.spans.begin(), line.spans.end(), [](const TextSpan& span) {
        return std::fabs(span.angle) <= kUprightAngle && span.direction != 2;
    });
}

// Where the visible text of a line ends, trimmed of trailing blanks; false when it cannot be
// told. `last` lets a closing full-width East Asian char count its full em.
bool trimmed_line_end(const TextLine& line, float x0, bool last, float* end) {
    float right = kNegInf;     // largest valid box right of a visible char
    float trailing = kNegInf;  // largest origin of the blanks after the last visible char
    bool trailing_has_position = false;
    bool seen_visible = false;
    float last_x = 0.0f;
    float last_size = 0.0f;
    int32_t last_cp = 0;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (!is_blank_or_bom(c.unicode)) {
                seen_visible = true;
                last_x = c.origin.x;
                last_size = span.style.font_size;
                last_cp = c.unicode;
                if (c.box.is_valid()) right = std::max(right, c.box.right);
                trailing = kNegInf;
                trailing_has_position = false;
            } else if (seen_visible && std::isfinite(c.origin.x) && c.origin.x > x0) {
                trailing = std::max(trailing, c.origin.x);
                trailing_has_position = true;
            }
        }
    }
    float e = right;
    if (trailing_has_position) {
        e = trailing;
    } else if (last && seen_visible && last_cp > 0 &&
               utils::is_word_east_asia_context_fullwidth_codepoint(static_cast<std::uint32_t>(last_cp)) &&
               std::isfinite(last_x) && last_x > 0.0f && std::isfinite(last_size) && last_size > 0.0f) {
        e = std::max(last_x + last_size, right);
    }
    if (!std::isfinite(e) || !(e > x0)) return false;
    *end = e;
    return true;
}

// The right edge the lines of a text reach in the flow: per line the larger of its box right and
// its Word-font right (not past the column), the largest over the lines. None when a line is not
// upright, has no valid box or holds recognised text.
std::optional<float> horizontal_text_flow_right(const TextObject& text, float column_right) {
    std::optional<float> result;
    for (const TextLine& line : text.lines) {
        if (!is_upright_line(line) || !line.bbox.is_valid() || line_has_ocr_span(line)) return std::nullopt;
        float r = line.native_right;
        if (std::isfinite(column_right) && column_right < r) r = column_right;
        const float flow = std::max(r, line.bbox.right);
        result = result ? std::max(*result, flow) : flow;
    }
    return result;
}

}  // namespace

bool has_docx_tab_semantics(const TextObject& text) {
    for (const TextLine& line : text.lines) {
        if (std::any_of(line.spans.begin(), line.spans.end(), span_has_tab_marks)) return true;
    }
    return false;
}

AlignmentType WordPageLayout::resolve_docx_column_text_alignment(const TextObject& text, const Rect& column) {
    const AlignmentType own = text.horizontal_alignment;
    if (own != olvan::common::kAlignJustify) return own;
    if (!column.is_valid() || text.lines.size() < 3 || !text.inline_images.empty() || has_docx_tab_semantics(text)) {
        return own;
    }
    // The paragraph as its trimmed line ends show it: one bare line box per source line.
    TextObject probe;
    probe.rect = text.rect;
    probe.lines.reserve(text.lines.size());
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const TextLine& line = text.lines[i];
        if (!is_upright_line(line) || !line.bbox.is_valid() || line_has_ocr_span(line)) return own;
        float x0 = 0.0f;
        if (!utils::QELAlgorithm::get_first_visible_text_origin_x(line, &x0)) return own;
        float end = 0.0f;
        if (!trimmed_line_end(line, x0, i + 1 == text.lines.size(), &end)) return own;
        TextLine bare;
        bare.is_horizon = true;
        bare.angle = 0.0f;
        bare.bbox = Rect{x0, line.bbox.top, end, line.bbox.bottom};
        probe.lines.push_back(std::move(bare));
    }
    const utils::AlignSettings settings;
    const auto decision = utils::parse_alignment_optimized(column, probe, settings, false);
    return decision.alignment == olvan::common::kAlignLeft ? olvan::common::kAlignLeft : olvan::common::kAlignJustify;
}

bool WordPageLayout::set_docx_hanging_text_flush_left(TextObject& text, const Rect& column) {
    if (text.horizontal_alignment != olvan::common::kAlignRight || !column.is_valid() || text.lines.size() < 2 ||
        !text.inline_images.empty() || !text.rect.is_valid() || has_docx_tab_semantics(text)) {
        return false;
    }
    float first = std::numeric_limits<float>::infinity();
    float last = -std::numeric_limits<float>::infinity();
    for (const TextLine& line : text.lines) {
        if (!is_upright_line(line) || !line.bbox.is_valid() || line_has_ocr_span(line)) return false;
        float x0 = 0.0f;
        if (!utils::QELAlgorithm::get_first_visible_text_origin_x(line, &x0)) return false;
        first = std::min(first, x0);
        last = std::max(last, x0);
    }
    const float em = largest_span_font_size(text);
    const float width = column.right - column.left;
    if (!(em > 0.0f) || !(width > 0.0f)) return false;
    // Lines that start at the column's left edge and at another place, ending together far left
    // of the column's right edge: a term and the description hung under it, not text set flush
    // right.
    if (std::fabs(first - column.left) > std::max(1.5f, 0.15f * em) || last - first < em ||
        column.right - text.rect.right < 0.25f * width) {
        return false;
    }
    const utils::IndentResult indents =
        utils::QelAlignUtils::compute_indents(text, olvan::common::kAlignLeft, utils::AlignSettings{});
    text.horizontal_alignment = olvan::common::kAlignLeft;
    text.first_line_indent = indents.first_line_indent;
    text.hanging_indent = indents.hanging_indent;
    return true;
}

float WordPageLayout::resolve_docx_column_text_right_space(const TextObject& text, float column_right) {
    const float current = text.right_indent;
    if (!std::isfinite(column_right) || !text.rect.is_valid() || text.lines.size() < 2) return current;
    // A text reaching past the column keeps at most the (negative) room that lets it stand there.
    const float gap = column_right - text.rect.right;
    if (gap < 0.0f && current > gap) return gap;
    const AlignmentType alignment = text.horizontal_alignment;
    if (!(current > 0.0f) || !text.inline_images.empty() || has_docx_tab_semantics(text) ||
        (alignment != olvan::common::kAlignLeft && alignment != olvan::common::kAlignJustify)) {
        return current;
    }
    const std::optional<float> flow = horizontal_text_flow_right(text, column_right);
    return flow ? column_right - *flow : current;
}

float resolve_docx_terminal_tab_right_space(const TextObject& text, const Rect& column,
                                            const std::function<float(const TextSpan&)>& measure) {
    const float current = text.right_indent;
    if (!column.is_valid() || text.tab_stops.empty() || text.lines.empty() || !measure) return current;
    const TextLine& line = text.lines.back();
    if (line.spans.empty()) return current;
    std::size_t q = line.spans.size();
    for (std::size_t i = line.spans.size(); i-- > 0;) {
        if (span_has_tab_marks(line.spans[i])) {
            q = i;
            break;
        }
    }
    if (q == line.spans.size()) return current;

    // The first char of the text after the tab: after q's first tab char, or from q's start when
    // the tab stands before q (the tab pass marks the span instead of keeping a tab char).
    const auto& q_chars = line.spans[q].chars;
    const auto tab = std::find_if(q_chars.begin(), q_chars.end(), is_tab_char);
    bool passed = tab == q_chars.end();
    const Char* first = nullptr;
    for (std::size_t s = q; s < line.spans.size() && first == nullptr; ++s) {
        const auto& chars = line.spans[s].chars;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            const Char& c = chars[k];
            if (!passed) {
                if (s == q && &c == &*tab) passed = true;
                continue;
            }
            const int32_t cp = c.unicode;
            if (cp == 0x09 || cp == 0x00 || cp == 0x0A || cp == 0x0D || c.aux_tail_flag || !c.box.is_valid()) continue;
            first = &c;
            break;
        }
    }
    if (first == nullptr) return current;

    // The tab stop that text starts at.
    const float x = first->box.left - column.left;
    if (!std::isfinite(x)) return current;
    auto at = text.tab_stops.lower_bound(x);
    float stop = 0.0f;
    if (at == text.tab_stops.end()) {
        stop = *std::prev(at);
    } else {
        stop = *at;
        if (at != text.tab_stops.begin()) {
            const float before = *std::prev(at);
            if (x - before < stop - x) stop = before;
        }
    }
    if (!(std::fabs(stop - x) <= 0.501f)) return current;

    // Its width in the Word fonts.
    float width = 0.0f;
    for (std::size_t s = q; s < line.spans.size(); ++s) {
        const float w = measure(line.spans[s]);
        if (!std::isfinite(w) || w < 0.0f) return current;
        width += w;
    }
    if (!std::isfinite(width) || !(width > 0.0f)) return current;

    const float available = column.right - column.left;
    const float need = width + stop + 0.05f;
    if (available - current >= need) return current;
    return std::min(current, available - need);
}

void WordPageLayout::refresh_docx_flow_right_space_to_column(const Rect& column, std::vector<PageObject>& objects) {
    if (!column.is_valid()) return;
    for (PageObject& block : objects) {
        TextObject* text = block.get_text();
        if (text == nullptr || text->lines.empty() || !text->rect.is_valid() || text->text_angle != 0.0f) continue;
        const AlignmentType alignment = text->horizontal_alignment;
        if (alignment != olvan::common::kAlignLeft && alignment != olvan::common::kAlignJustify) continue;
        if (text_has_ocr_span(*text)) continue;

        float end = kNegInf;
        for (std::size_t i = 0; i < text->lines.size(); ++i) {
            const TextLine& line = text->lines[i];
            float all_right = kNegInf;      // every valid char box
            float visible_right = kNegInf;  // valid boxes of visible chars
            float size = 0.0f;
            bool tabbed = false;
            for (const TextSpan& span : line.spans) {
                if (std::isfinite(span.style.font_size)) size = std::max(size, span.style.font_size);
                tabbed = tabbed || span_has_tab_marks(span);
                for (const Char& c : span.chars) {
                    if (!c.box.is_valid()) continue;
                    if (std::isfinite(c.box.right)) all_right = std::max(all_right, c.box.right);
                    if (!is_blank_or_bom(c.unicode)) visible_right = std::max(visible_right, c.box.right);
                }
            }
            float trailing = 0.0f;
            if (std::isfinite(all_right) && std::isfinite(visible_right) && all_right - visible_right > 0.0f) {
                trailing = all_right - visible_right;
            }
            float b = visible_right;
            if (!tabbed && line.bbox.is_valid() && std::isfinite(line.bbox.right)) {
                const float reach = std::max(std::min(column.right, line.native_right), line.bbox.right);
                b = std::max(b, reach - trailing);
            }
            if (!std::isfinite(b)) continue;
            // Word's last line (and a line before a forced break) of a left-aligned paragraph gets
            // one em of room, so that a slightly wider Word font does not wrap its last word.
            const bool closing = i + 1 == text->lines.size() || line.is_line_break;
            if (alignment == olvan::common::kAlignLeft && closing && !tabbed && size > 0.0f) {
                b = std::min(b + size, column.right);
            }
            end = std::max(end, b);
        }
        if (std::isfinite(end)) text->right_indent = column.right - end;
    }
}

void WordPageLayout::apply_docx_terminal_tab_capacity_after_font_metrics(TextObject* text, const Rect& column,
                                                                         const DocxTabAdvancePredictor& predictor) {
    if (text == nullptr || !predictor.measure) return;
    text->right_indent = resolve_docx_terminal_tab_right_space(*text, column, predictor.measure);
}

}  // namespace quarnel::core
