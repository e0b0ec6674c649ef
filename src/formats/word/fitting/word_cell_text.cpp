// Word's table cell texts: the font sizes recognised text takes to fit its cell, and the exact
// line heights and spaces that keep a cell's paragraphs inside the cell's height.

#include "formats/word/fitting/word_cell_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fonts/fitting/resolved_font_plan.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "paragraphs/page_layout.h"

namespace quarnel::core {

using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

// True when every visible char is a delimiter, there is at least one, and the line box is lower
// than half the largest run size. For 12 pt type a box 5 pt high passes (5 < 6) and one 6 pt high
// does not. Any recognised run rules the line out.
bool is_docx_delimiter_piece_line(const TextLine& line) {
    if (!line.bbox.is_valid()) return false;
    bool found = false;
    float size = 0.0f;
    for (const auto& span : line.spans) {
        if (span.is_recognised_text()) return false;
        for (const auto& c : span.chars) {
            if (utils::is_blank_code_point(c.unicode)) continue;
            if (!ParagraphLayoutSteps::is_delimiter_code_point(c.unicode)) return false;
            found = true;
        }
        // A run without chars is judged by the bytes of its text. Bytes up to 0x20 count as blank,
        // and a byte from 0x80 up rejects the line because it is no complete code point by itself.
        if (span.chars.empty()) {
            for (const char ch : span.text) {
                const auto u = static_cast<unsigned char>(ch);
                if (u <= 0x20) continue;
                if (u >= 0x80 || !ParagraphLayoutSteps::is_delimiter_code_point(u)) return false;
                found = true;
            }
        }
        // The source size comes first because `scale_run_sizes` shrinks only the style size, so
        // fitting a cell does not change the outcome for a run that has one.
        const float v = span.source_font_size > 0.0f ? span.source_font_size : span.style.font_size;
        if (std::isfinite(v)) size = std::max(size, v);
    }
    const float height = line.bbox.bottom - line.bbox.top;
    return found && size > 0.0f && height > 0.0f && height < 0.5f * size;
}

// Takes the median line pitch, else the tallest line box, else an even share of the text's
// rectangle, and then raises it to the largest run size unless all lines are delimiter pieces.
float resolve_docx_cell_exact_line_height(const TextObject& text) {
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
        // Tops 14 apart and bottoms 16 apart give a pitch of 15. When only one edge moves down,
        // that one counts alone; lines side by side, where neither does, add no pitch.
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
        // An even count takes the upper middle value: of 12 and 20, index 1 gives 20.
        candidate = pitches[pitches.size() / 2];
    }
    // The negated test also catches NaN, which `candidate <= 0` would let through.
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
    // The result is always positive and finite, even for a text without lines, so callers can
    // multiply and compare it unchecked.
    return result > 0.0f && std::isfinite(result) ? result : 1.0f;
}

size_t resolve_docx_cell_serialized_line_count(const TextObject& text) {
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
    // Taking the larger count keeps a CR LF pair as one break: three lines holding one such pair
    // count as 4.
    return text.lines.size() + std::max(lf, cr);
}

void normalize_docx_cell_text_layout(const Rect& cell, TextObject* text) {
    if (!text || text->lines.empty()) return;
    float h = resolve_docx_cell_exact_line_height(*text);
    const size_t count = resolve_docx_cell_serialized_line_count(*text);
    const float cell_height = cell.bottom - cell.top;
    // Recognised text gives way to the cell: 5 lines in a height of 40 get at most 8 each. Other
    // text keeps its height even when the lines then exceed the cell.
    if (utils::is_ocr_source_block(text->lines) && cell.is_valid() && count > 0) {
        h = std::min(h, cell_height / static_cast<float>(count));
    }
    text->line_spacing_rule = olvan::common::kLineSpacingExact;
    text->line_spacing = h;
    text->space_after = 0.0f;
    // The space before gets only what the lines leave: in a cell 50 high, 3 lines of 12 leave 14,
    // so a space of 20 becomes 14. Without a valid cell it stays as it is.
    if (cell.is_valid()) {
        text->space_before =
            text->space_before < 0.0f
                ? 0.0f
                : std::min(text->space_before, std::max(0.0f, cell_height - h * static_cast<float>(count)));
    }
}

// Each paragraph is first fitted as if alone in the cell, then the spaces share what all the lines
// leave. With a cell of 60, two paragraphs of 20 and spaces of 30 and 10, 20 is free, the factor
// is 0.5 and the spaces become 15 and 5.
void normalize_docx_cell_text_layouts(const Rect& cell, std::vector<TextObject>* texts) {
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
    // Clamped again because a paragraph without lines returns early from the call above and may
    // still hold a negative space.
    for (TextObject& text : *texts) text.space_before = std::max(0.0f, text.space_before) * factor;
}

namespace {

// Scales every run of the paragraph and marks its measured font plan stale.
void scale_run_sizes(olvan::common::TextObject& text, float ratio) {
    // Sizes only ever shrink here; a ratio of 1 or more, zero, negative or NaN changes nothing.
    if (!std::isfinite(ratio) || !(ratio > 0.0f) || !(ratio < 1.0f)) return;
    for (TextLine& line : text.lines) {
        for (TextSpan& span : line.spans) {
            span.style.font_size *= ratio;
            // The size the run falls back to travels with its size.
            if (std::isfinite(span.visual_size) && span.visual_size > 0.0f) span.visual_size *= ratio;
            font::invalidate_resolved_font_plan_metrics(span);
        }
    }
}

}  // namespace

// Only recognised text is shrunk: the sizes of text read from the PDF are the source's own, and a
// row drawn a little tighter than its text does not make that text smaller.
void fit_docx_cell_text_font_size(const Rect& cell, olvan::common::TextObject* text) {
    if (text == nullptr || text->lines.empty() || !cell.is_valid()) return;
    if (!quarnel::utils::is_ocr_source_block(text->lines)) return;
    const std::size_t lines = resolve_docx_cell_serialized_line_count(*text);
    if (lines < 1) return;
    const float per_line = (cell.bottom - cell.top) / static_cast<float>(lines);
    float largest = 0.0f;
    for (const TextLine& line : text->lines) {
        for (const TextSpan& span : line.spans) largest = std::max(largest, span.style.font_size);
    }
    // One ratio for all runs keeps their proportions: with 10 per line, runs of 12 and 8 become 10
    // and about 6.7.
    if (largest > per_line && largest > 0.0f) scale_run_sizes(*text, per_line / largest);
}

// Shrinks each paragraph by itself, then the stack by one common ratio: two single lines of 30 in
// a cell 40 high total 60, so all sizes take 2/3.
void fit_docx_cell_text_font_sizes(const Rect& cell, std::vector<olvan::common::TextObject>* texts) {
    if (texts == nullptr || texts->empty()) return;
    float total = 0.0f;
    for (olvan::common::TextObject& text : *texts) {
        fit_docx_cell_text_font_size(cell, &text);
        const std::size_t n = resolve_docx_cell_serialized_line_count(text);
        float h = resolve_docx_cell_exact_line_height(text);
        if (cell.is_valid() && n >= 1) h = std::min(h, (cell.bottom - cell.top) / static_cast<float>(n));
        total += h * static_cast<float>(n);
    }
    // The stack is fitted as a whole only when all of it was recognised.
    for (const olvan::common::TextObject& text : *texts) {
        // One paragraph that is empty or not recognised stops the common scaling, but the
        // shrinking already done paragraph by paragraph stays.
        if (text.lines.empty() || !quarnel::utils::is_ocr_source_block(text.lines)) return;
    }
    const float height = cell.bottom - cell.top;
    if (!cell.is_valid() || !(height < total)) return;
    for (olvan::common::TextObject& text : *texts) scale_run_sizes(text, height / total);
}

// Texts of one row share the height of `box`; otherwise each is fitted to the whole box
// independently of the others.
void WordPageLayoutSteps::fit_cell_text_sizes(const Rect& box, std::vector<TextObject>& texts, bool one_row) const {
    if (one_row) {
        fit_docx_cell_text_font_sizes(box, &texts);
    } else {
        for (TextObject& text : texts) fit_docx_cell_text_font_size(box, &text);
    }
}

// Line heights are derived from the run sizes as they stand, so sizes changed after this call
// would not be reflected in them.
void WordPageLayoutSteps::set_cell_line_heights(const Rect& cell, std::vector<TextObject>& texts, bool one_row) const {
    if (one_row) {
        normalize_docx_cell_text_layouts(cell, &texts);
    } else {
        for (TextObject& text : texts) normalize_docx_cell_text_layout(cell, &text);
    }
}

}  // namespace quarnel::core
