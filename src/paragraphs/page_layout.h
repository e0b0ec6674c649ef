#pragma once
// Page layout steps that belong to one paragraph: storing its measured layout (alignment, spaces,
// indents) and resolving its line spacing. The page-level steps of page layout live above the
// table and list parsers (composition/page_layout.h, whose `PageLayout` inherits these); these sit
// here because the paragraph parser calls them.

#include <cstddef>
#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

class ParagraphLayoutSteps {
public:
    // Stores the measured layout of a paragraph: alignment, vertical alignment, the two spaces,
    // the indents, and ORs `fills_width` into the block's flag. Word measures the spaces from the
    // glyph extent (`content_left`, `content_right`); no alignment becomes left with indents from
    // the first two lines; centred and right-aligned text has no indents, and a one-line centred
    // Word paragraph with `clear_centred_spaces` no spaces either.
    static void apply_paragraph_layout_evidence(const olvan::common::Rect& column, olvan::common::ConvertType type,
                                                olvan::common::AlignmentType alignment,
                                                olvan::common::AlignmentType vertical_alignment, float left_space,
                                                float right_space, float first_line_indent, float hanging_indent,
                                                float content_left, float content_right, bool fills_width,
                                                bool clear_centred_spaces, olvan::common::TextObject* text);

    // Line spacing of a paragraph from the geometry of its lines (every format but Word, whose
    // spacing is decided from font metrics later): exact pitch when a span has no size hint,
    // else a multiple (at least 1.02) of the dominant single-line height.
    static void resolve_paragraph_line_spacing(olvan::common::TextObject* text, olvan::common::ConvertType type);

    // Word table cells: the exact line height of a cell paragraph (upper median of the line
    // pitches, else the tallest line, else the block height per line; at least the largest font
    // size; always positive and finite).
    static float resolve_docx_cell_exact_line_height(const olvan::common::TextObject& text);
    // Lines the paragraph gives in Word: its lines plus the LF (or CR, whichever is more) it holds.
    static size_t resolve_docx_cell_serialized_line_count(const olvan::common::TextObject& text);
    // Exact line spacing for one cell paragraph, with its space before kept inside the cell.
    static void normalize_docx_cell_text_layout(const olvan::common::Rect& cell, olvan::common::TextObject* text);
    // Every paragraph of one cell, then their spaces before shrunk to the cell's free height.
    static void normalize_docx_cell_text_layouts(const olvan::common::Rect& cell,
                                                 std::vector<olvan::common::TextObject>* texts);
};

}  // namespace quarnel::core

namespace quarnel::utils {

// Least-squares pitch of per-line positions (NaN where a line has none); 0 when undetermined.
float resolve_uniform_line_advance_from_centers(const std::vector<float>& values);

// Line pitch of a block from its line boxes, at least 1.
float resolve_docx_box_line_advance(const olvan::common::TextObject& text);

}  // namespace quarnel::utils
