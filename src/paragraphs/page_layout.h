#pragma once
// Page layout steps that belong to one paragraph: storing its measured layout (alignment, spaces,
// indents) and resolving its line spacing. The page-level steps of page layout live above the
// table and list parsers (composition/page_layout.h, whose `PageLayout` inherits these); these sit
// here because the paragraph parser calls them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/layout_needs.h"
#include "model/page_model.h"

namespace quarnel::core {

// Measurements of one list level, taken by the list parser's layout step.
struct ListLevelLayoutEvidence {
    int32_t marker_alignment = olvan::common::kAlignNone;  // marker edge steadiest to the text: 0, 1, 2; 6 none
    float marker_x0 = 0.0f;                                // median left edge of the markers
    float marker_x1 = 0.0f;                                // median centre
    float marker_x2 = 0.0f;                                // median right edge
    float text_x = 0.0f;                                   // where the items' continuation text starts
    float first_text_x = 0.0f;                             // where their first line starts (read with has_first_line)
    bool has_first_line = false;  // every multi-line item starts its first line right of the second
};

// Measurements of one list item.
struct ListItemLayoutEvidence {
    float item_left = 0.0f;        // left edge of the marker
    float marker_end = 0.0f;       // right edge of the marker
    float text_left = 0.0f;        // where the continuation lines start
    float first_text_left = 0.0f;  // left of the first text line
    bool is_usable = false;        // the marker was measured
    bool has_evidence = false;     // the item belongs to a level
};

class ParagraphLayoutSteps {
public:
    // ---- List levels and items ----

    // Zeroes the layout of a level (indents, tab, marker gaps); the alignment stays. Null: nothing.
    static void clear_list_level_layout(olvan::common::ListLevelStyle* style);
    // The level's indents, tab and marker gaps from its measurements, relative to the column.
    static void apply_list_level_layout_evidence(const olvan::common::Rect& column,
                                                 const olvan::common::LayoutNeeds& needs,
                                                 const ListLevelLayoutEvidence& evidence,
                                                 olvan::common::ListLevelStyle* style);
    // An item body's indents and tab stops from its measurements (kept only for a text layer
    // over the page; the other outputs take the layout from the level).
    static void apply_list_item_layout_evidence(const olvan::common::Rect& column,
                                                const olvan::common::LayoutNeeds& needs,
                                                const ListItemLayoutEvidence& evidence,
                                                const olvan::common::ListLevelStyle* style,
                                                olvan::common::TextObject* body);

    // ---- Paragraphs ----

    // Stores the measured layout of a paragraph: alignment, vertical alignment, the two spaces,
    // the indents, and ORs `fills_width` into the block's flag. Word measures the spaces from the
    // glyph extent (`content_left`, `content_right`); no alignment becomes left with indents from
    // the first two lines; centred and right-aligned text has no indents, and a one-line centred
    // Word paragraph with `clear_centred_spaces` no spaces either.
    static void apply_paragraph_layout_evidence(const olvan::common::Rect& column,
                                                const olvan::common::LayoutNeeds& needs,
                                                olvan::common::AlignmentType alignment,
                                                olvan::common::AlignmentType vertical_alignment, float left_space,
                                                float right_space, float first_line_indent, float hanging_indent,
                                                float content_left, float content_right, bool fills_width,
                                                bool clear_centred_spaces, olvan::common::TextObject* text);

    // Line spacing of a paragraph from the geometry of its lines (every output but Word's flow,
    // whose spacing is decided from font metrics later): exact pitch when a span has no size
    // hint, else a multiple (at least 1.02) of the dominant single-line height.
    static void resolve_paragraph_line_spacing(olvan::common::TextObject* text,
                                               const olvan::common::LayoutNeeds& needs);

    // A code point that a formula builds tall delimiters from: brackets, braces and bars, and
    // the upper, middle, lower and extension pieces of the tall ones.
    static bool is_delimiter_code_point(std::int32_t code_point);
};

}  // namespace quarnel::core

namespace quarnel::utils {

// Least-squares pitch of per-line positions (NaN where a line has none); 0 when undetermined.
float resolve_uniform_line_advance_from_centers(const std::vector<float>& values);

// Line pitch of a block from its line boxes, at least 1.
float resolve_docx_box_line_advance(const olvan::common::TextObject& text);

}  // namespace quarnel::utils
