// Paragraph layout evidence and paragraph line spacing.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "paragraphs/page_layout.h"

namespace quarnel::core {

using olvan::common::AlignmentType;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;

// Stores a paragraph's alignment and indents, corrects them from its line boxes, and derives line
// spacing from the distance between lines. The spacing step takes over space_before and may shift
// part of it into line_spacing, so space_before has to be set first; it does nothing for
// word_flow. The line distance comes from a least-squares fit over the line centres, with the
// block height as fallback. A separate test classifies delimiter code points.
void ParagraphLayoutSteps::apply_paragraph_layout_evidence(const Rect& column, const olvan::common::LayoutNeeds& needs,
                                                           AlignmentType alignment, AlignmentType vertical_alignment,
                                                           float left_space, float right_space, float first_line_indent,
                                                           float hanging_indent, float content_left,
                                                           float content_right, bool fills_width,
                                                           bool clear_centred_spaces, TextObject* text) {
    if (!text) return;
    text->horizontal_alignment = alignment;
    text->vertical_alignment = vertical_alignment;
    text->left_indent = left_space;
    text->right_indent = right_space;
    text->first_line_indent = first_line_indent;
    text->hanging_indent = hanging_indent;
    // Once set, the flag stays set; a later call cannot take it back.
    text->fills_width = text->fills_width || fills_width;
    const bool word = needs.word_flow;
    if (word && column.is_valid() && text->rect.is_valid()) {
        text->left_indent = std::max(content_left - column.left, 0.0f);
        // content_right may be minus infinity when no visible char was found, and the max then
        // falls back to the block's own edge. The result is not clamped, so text reaching past the
        // column gives a negative indent.
        text->right_indent = column.right - std::max(content_right, text->rect.right);
    }
    if (alignment == olvan::common::kAlignNone) {
        // For an undecided alignment the first two lines override the indents passed in: left
        // edges at 72 and 60 give a first-line indent of 12. Where neither test holds, the passed
        // values stay.
        if (text->lines.size() >= 2) {
            const Rect& l0 = text->lines[0].bbox;
            const Rect& l1 = text->lines[1].bbox;
            if (l0.left > l1.left) text->first_line_indent = l0.left - l1.left;
            if (utils::QELAlgorithm::have_hanging_space(text->lines)) text->hanging_indent = l1.left - l0.left;
        }
        // Callers that need to know the alignment was undecided must keep their own copy, since it
        // is stored as left from here on.
        text->horizontal_alignment = olvan::common::kAlignLeft;
    } else if (alignment == olvan::common::kAlignCenter || alignment == olvan::common::kAlignRight) {
        text->first_line_indent = 0.0f;
        text->hanging_indent = 0.0f;
        if (word && alignment == olvan::common::kAlignCenter && text->lines.size() == 1 && clear_centred_spaces) {
            text->left_indent = 0.0f;
            text->right_indent = 0.0f;
        }
    }
}

void ParagraphLayoutSteps::resolve_paragraph_line_spacing(TextObject* text, const olvan::common::LayoutNeeds& needs) {
    if (!text || needs.word_flow) return;
    bool exact = false;
    for (const TextLine& line : text->lines) {
        for (const auto& span : line.spans) {
            // One span with a negative visual_size switches the whole paragraph to exact spacing.
            if (span.visual_size < 0.0f) exact = true;
        }
    }
    const size_t n = text->lines.size();
    if (exact) {
        text->line_spacing_rule = olvan::common::kLineSpacingExact;
        if (n == 0 || text->lines[0].spans.empty()) return;
        const auto& first_spans = text->lines[0].spans;
        const auto& chosen =
            first_spans.size() >= 2 && first_spans[0].style.aux_flag_0 ? first_spans[1] : first_spans[0];
        const float s = chosen.style.font_size;
        const float h = text->rect.bottom - text->rect.top;
        const float h1 = text->lines[0].bbox.bottom - text->lines[0].bbox.top;
        const float p = n >= 2 ? (h - h1) / static_cast<float>(n - 1) : h;
        // Every line gets the pitch p as its height, so what the first line has above or below p
        // moves into the space before. Three lines with h 40 and h1 12 give p 14; a space_before
        // of 6 then becomes 4.
        const float sb = text->space_before + h1 - p;
        text->line_spacing = p;
        text->space_before = sb;
        if (sb < 0.0f) {
            // A negative remainder is spread over all lines so the total height holds: p 14 and sb
            // -2 over three lines give 13.33 each, 40 in all.
            text->line_spacing = p + sb / static_cast<float>(n);
            text->space_before = 0.0f;
        } else if (s > p && sb > 0.0f) {
            // Raises a pitch smaller than the font size, but by no more than the space before can
            // give: p 10, s 12 and sb 5 become 12 and 3.
            const float m = std::min(sb, s - p);
            text->line_spacing = p + m;
            text->space_before = sb - m;
        }
        return;
    }
    if (n < 2 || text->lines[0].spans.empty()) return;
    const float g = std::max(1.0f, utils::resolve_docx_box_line_advance(*text));
    text->line_spacing_rule = olvan::common::kLineSpacingMultiple;
    const float d = utils::resolve_dominant_metric_single_line_height(*text);
    // Without a usable font line height there is no base for a multiple, so the measured advance
    // is stored as an exact value.
    if (d <= 0.0f) {
        text->line_spacing_rule = olvan::common::kLineSpacingExact;
        text->line_spacing = g;
        return;
    }
    // An advance of 18 over a line height of 14 gives 1.29. A non-finite ratio becomes 1.0 and is
    // then lifted to the minimum of 1.02 below.
    float f = std::max(1.02f, g / d);
    f = std::isfinite(f) ? std::round(f * 100.0f) / 100.0f : 1.0f;
    text->line_spacing = std::max(1.02f, f);
}

bool ParagraphLayoutSteps::is_delimiter_code_point(std::int32_t cp) {
    switch (cp) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '|':
        case 0x2016:
        case 0x2223:
        case 0x2225:
        case 0x23D0:
            return true;
        default:
            return (cp >= 0x2308 && cp <= 0x230B) || (cp >= 0x239B && cp <= 0x23B3) || (cp >= 0x27E6 && cp <= 0x27EF);
    }
}

}  // namespace quarnel::core

namespace quarnel::utils {

namespace {

// Absolute least-squares slope of the finite values against their indices.
std::optional<float> least_squares_advance(const std::vector<float>& values) {
    double count = 0.0, sum_v = 0.0, sum_i = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        // Skipped values still use up their index, so a gap does not distort the slope: 100, NaN,
        // 128 gives 14 per line, not 28.
        if (!std::isfinite(values[i])) continue;
        count += 1.0;
        sum_v += values[i];
        sum_i += static_cast<double>(i);
    }
    if (count < 2.0) return std::nullopt;
    const double mean_v = sum_v / count, mean_i = sum_i / count;
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) continue;
        const double di = static_cast<double>(i) - mean_i;
        sxy += di * (values[i] - mean_v);
        sxx += di * di;
    }
    if (!(sxx > std::numeric_limits<double>::epsilon())) return std::nullopt;
    const double slope = sxy / sxx;
    if (!std::isfinite(slope)) return std::nullopt;
    return static_cast<float>(std::fabs(slope));
}

}  // namespace

// A result of 0 means either that no slope could be fitted or that the values do not advance.
float resolve_uniform_line_advance_from_centers(const std::vector<float>& values) {
    return least_squares_advance(values).value_or(0.0f);
}

float resolve_docx_box_line_advance(const olvan::common::TextObject& text) {
    const size_t n = text.lines.size();
    const float height = text.rect.bottom - text.rect.top;
    if (n <= 1) return std::max(1.0f, height);
    std::vector<float> centres;
    centres.reserve(n);
    for (const auto& line : text.lines) {
        // An invalid box becomes NaN instead of being left out, which keeps the later lines at
        // their true index in the fit.
        centres.push_back(line.bbox.is_valid() ? (line.bbox.top + line.bbox.bottom) * 0.5f
                                               : std::numeric_limits<float>::quiet_NaN());
    }
    const std::optional<float> advance = least_squares_advance(centres);
    if (advance && *advance > 0.0f && std::isfinite(*advance)) return *advance;
    const float first = text.lines[0].bbox.bottom - text.lines[0].bbox.top;
    // Fallback when the fit fails or is flat: the height below the first line, shared among the
    // remaining lines.
    return std::max(1.0f, (height - first) / static_cast<float>(n - 1));
}

}  // namespace quarnel::utils
