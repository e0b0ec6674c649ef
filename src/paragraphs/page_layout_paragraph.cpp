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
    text->fills_width = text->fills_width || fills_width;
    const bool word = needs.word_flow;
    if (word && column.is_valid() && text->rect.is_valid()) {
        text->left_indent = std::max(content_left - column.left, 0.0f);
        text->right_indent = column.right - std::max(content_right, text->rect.right);
    }
    if (alignment == olvan::common::kAlignNone) {
        if (text->lines.size() >= 2) {
            const Rect& l0 = text->lines[0].bbox;
            const Rect& l1 = text->lines[1].bbox;
            if (l0.left > l1.left) text->first_line_indent = l0.left - l1.left;
            if (utils::QELAlgorithm::have_hanging_space(text->lines)) text->hanging_indent = l1.left - l0.left;
        }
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
        const float sb = text->space_before + h1 - p;
        text->line_spacing = p;
        text->space_before = sb;
        if (sb < 0.0f) {
            text->line_spacing = p + sb / static_cast<float>(n);
            text->space_before = 0.0f;
        } else if (s > p && sb > 0.0f) {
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
    if (d <= 0.0f) {
        text->line_spacing_rule = olvan::common::kLineSpacingExact;
        text->line_spacing = g;
        return;
    }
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

bool ParagraphLayoutSteps::is_docx_delimiter_piece_line(const TextLine& line) {
    if (!line.bbox.is_valid()) return false;
    bool found = false;
    float size = 0.0f;
    for (const auto& span : line.spans) {
        if (span.is_recognised_text()) return false;
        for (const auto& c : span.chars) {
            if (utils::is_blank_code_point(c.unicode)) continue;
            if (!is_delimiter_code_point(c.unicode)) return false;
            found = true;
        }
        if (span.chars.empty()) {
            for (const char ch : span.text) {
                const auto u = static_cast<unsigned char>(ch);
                if (u <= 0x20) continue;
                if (u >= 0x80 || !is_delimiter_code_point(u)) return false;
                found = true;
            }
        }
        const float v = span.source_font_size > 0.0f ? span.source_font_size : span.style.font_size;
        if (std::isfinite(v)) size = std::max(size, v);
    }
    const float height = line.bbox.bottom - line.bbox.top;
    return found && size > 0.0f && height > 0.0f && height < 0.5f * size;
}

float ParagraphLayoutSteps::resolve_docx_cell_exact_line_height(const TextObject& text) {
    float largest_size = 0.0f;
    for (const TextLine& line : text.lines) {
        for (const auto& span : line.spans) largest_size = std::max(largest_size, span.style.font_size);
    }
    std::vector<float> pitches;
    for (size_t i = 1; i < text.lines.size(); ++i) {
        const Rect& a = text.lines[i - 1].bbox;
        const Rect& b = text.lines[i].bbox;
        if (!a.is_valid() || !b.is_valid()) continue;
        const float dt = b.top - a.top;
        const float db = b.bottom - a.bottom;
        if (dt > 0.0f && db > 0.0f) {
            pitches.push_back((dt + db) / 2.0f);
        } else if (dt > 0.0f) {
            pitches.push_back(dt);
        } else if (db > 0.0f) {
            pitches.push_back(db);
        }
    }
    float candidate = 0.0f;
    if (!pitches.empty()) {
        std::sort(pitches.begin(), pitches.end());
        candidate = pitches[pitches.size() / 2];
    }
    if (!(candidate > 0.0f)) {
        candidate = 0.0f;
        for (const TextLine& line : text.lines) {
            if (line.bbox.is_valid()) candidate = std::max(candidate, line.bbox.bottom - line.bbox.top);
        }
    }
    if (!(candidate > 0.0f)) {
        candidate = text.rect.is_valid()
                        ? (text.rect.bottom - text.rect.top) / std::max(1.0f, static_cast<float>(text.lines.size()))
                        : 0.0f;
    }
    // Delimiter pieces stack at their own pitch; raised to their type size each would take a
    // whole line and the formula would run several times its height.
    const bool pieces = !text.lines.empty() && std::all_of(text.lines.begin(), text.lines.end(), [](const TextLine& l) {
        return is_docx_delimiter_piece_line(l);
    });
    const float result = pieces && candidate > 0.0f ? candidate : std::max(candidate, largest_size);
    return result > 0.0f && std::isfinite(result) ? result : 1.0f;
}

size_t ParagraphLayoutSteps::resolve_docx_cell_serialized_line_count(const TextObject& text) {
    if (text.lines.empty()) return 0;
    size_t lf = 0, cr = 0;
    for (const TextLine& line : text.lines) {
        for (const auto& span : line.spans) {
            for (const auto& c : span.chars) {
                if (c.unicode == 0x0A) ++lf;
                if (c.unicode == 0x0D) ++cr;
            }
        }
    }
    return text.lines.size() + std::max(lf, cr);
}

void ParagraphLayoutSteps::normalize_docx_cell_text_layout(const Rect& cell, TextObject* text) {
    if (!text || text->lines.empty()) return;
    float h = resolve_docx_cell_exact_line_height(*text);
    const size_t count = resolve_docx_cell_serialized_line_count(*text);
    const float cell_height = cell.bottom - cell.top;
    if (utils::is_ocr_source_block(text->lines) && cell.is_valid() && count > 0) {
        h = std::min(h, cell_height / static_cast<float>(count));
    }
    text->line_spacing_rule = olvan::common::kLineSpacingExact;
    text->line_spacing = h;
    text->space_after = 0.0f;
    if (cell.is_valid()) {
        text->space_before =
            text->space_before < 0.0f
                ? 0.0f
                : std::min(text->space_before, std::max(0.0f, cell_height - h * static_cast<float>(count)));
    }
}

void ParagraphLayoutSteps::normalize_docx_cell_text_layouts(const Rect& cell, std::vector<TextObject>* texts) {
    if (!texts || texts->empty()) return;
    float spaces = 0.0f, lines_height = 0.0f;
    for (TextObject& text : *texts) {
        normalize_docx_cell_text_layout(cell, &text);
        spaces += std::max(0.0f, text.space_before);
        lines_height += text.line_spacing * static_cast<float>(resolve_docx_cell_serialized_line_count(text));
    }
    if (!cell.is_valid() || !(spaces > 0.0f)) return;
    const float free = std::max(0.0f, (cell.bottom - cell.top) - lines_height);
    if (spaces <= free) return;
    const float factor = free / spaces;
    for (TextObject& text : *texts) text.space_before = std::max(0.0f, text.space_before) * factor;
}

}  // namespace quarnel::core

namespace quarnel::utils {

namespace {

// Absolute least-squares slope of the finite values against their indices.
std::optional<float> least_squares_advance(const std::vector<float>& values) {
    double count = 0.0, sum_v = 0.0, sum_i = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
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
        centres.push_back(line.bbox.is_valid() ? (line.bbox.top + line.bbox.bottom) * 0.5f
                                               : std::numeric_limits<float>::quiet_NaN());
    }
    const std::optional<float> advance = least_squares_advance(centres);
    if (advance && *advance > 0.0f && std::isfinite(*advance)) return *advance;
    const float first = text.lines[0].bbox.bottom - text.lines[0].bbox.top;
    return std::max(1.0f, (height - first) / static_cast<float>(n - 1));
}

}  // namespace quarnel::utils
