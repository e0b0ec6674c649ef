// Word's list items whose lines stand apart: each line becomes a paragraph of its own.

#include "formats/word/analysis/word_list_items.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <utility>
#include <vector>

#include "layout/algorithm.h"

namespace quarnel::core {

using namespace olvan::common;

namespace {

// U+3000 is excluded by name, so the result for it does not hang on the locale behind iswspace.
// `line_joins::is_break_visible` does the reverse and counts it as visible.
bool is_visible_char(int32_t cp) { return cp != 0 && cp != 0x3000 && !std::iswspace(static_cast<wint_t>(cp)); }

}  // namespace

bool split_docx_detached_list_item_lines(const Rect& column, std::size_t i, ListObject* list) {
    if (!list || i >= list->item_texts.size()) return false;
    TextObject& B = list->item_texts[i];
    if (B.lines.size() < 2 || !B.inline_images.empty()) return false;
    // Every pair of neighbouring lines has to pass both tests below before anything is moved; one
    // pair that fails returns false with the list untouched.
    for (std::size_t k = 0; k + 1 < B.lines.size(); ++k) {
        const TextLine& a = B.lines[k];
        const TextLine& n = B.lines[k + 1];
        float line_right = -std::numeric_limits<float>::infinity();
        bool has_right = false;
        for (const TextSpan& s : a.spans)
            for (const Char& c : s.chars) {
                if (!is_visible_char(c.unicode)) continue;
                // NaN stands for "no usable edge": such a char neither widens `line_right` nor
                // sets `has_right`.
                float r = std::numeric_limits<float>::quiet_NaN();
                if (std::isfinite(c.loose_right)) {
                    r = c.loose_right;
                } else if (c.box.is_valid()) {
                    r = c.box.right;
                }
                if (std::isfinite(r)) {
                    line_right = std::max(line_right, r);
                    has_right = true;
                }
            }
        // `w` is the width of the next line's first visible char, by its advance, else its box,
        // else the font size.
        float w = 0.0f;
        bool found = false;
        for (const TextSpan& s : n.spans) {
            for (const Char& c : s.chars) {
                if (!is_visible_char(c.unicode)) continue;
                if (std::isfinite(c.loose_right) && std::isfinite(c.origin.x) && c.loose_right > c.origin.x) {
                    w = c.loose_right - c.origin.x;
                } else if (c.box.is_valid()) {
                    w = c.box.width();
                } else {
                    w = s.style.font_size;
                }
                found = true;
                break;
            }
            if (found) break;
        }
        // A line that had no room for that char ended because it was full, so it is an ordinary
        // wrap. With the column ending at 500 and `w` 10, a line ending at 495 needs 505 and stops
        // the split, while one ending at 400 passes. Without a valid column, a right edge or a
        // width, the gap alone decides.
        if (column.is_valid() && has_right && w > 0.0f && column.right < line_right + w) return false;
        // The gap must exceed the taller of the two lines: heights 12 and 10 need more than 12,
        // and exactly 12 is refused.
        if (std::max(a.bbox.height(), n.bbox.height()) >= n.bbox.top - a.bbox.bottom) return false;
    }
    // The lines leave `B` first, so each copy of `B` below takes over its formatting without its
    // lines.
    std::vector<TextLine> lines = std::move(B.lines);
    B.lines.clear();
    std::vector<TextObject> pieces;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        TextObject piece = B;
        piece.inline_images.clear();
        piece.rect = lines[j].bbox;
        piece.type = kParagraph;
        piece.line_spacing_rule = kLineSpacingExact;
        piece.line_spacing = std::max(lines[j].bbox.height(), 1.0f);
        piece.space_after = 0.0f;
        // The first piece keeps the item's own space before, indents and tab stops; later ones get
        // theirs from where the line lies in the column.
        if (j > 0) {
            piece.space_before = std::max(lines[j].bbox.top - lines[j - 1].bbox.bottom, 0.0f);
            piece.left_indent = std::max(lines[j].bbox.left - column.left, 0.0f);
            // The line's right edge is `native_right`, capped at the column, but never less than
            // its box. Column 500, native 480 and box 450 give an indent of 20; native 520 is
            // capped and gives 0.
            piece.right_indent = std::max(
                column.right - std::max(std::min(column.right, lines[j].native_right), lines[j].bbox.right), 0.0f);
            piece.first_line_indent = 0.0f;
            piece.hanging_indent = 0.0f;
            piece.tab_stops.clear();
        }
        piece.lines.push_back(std::move(lines[j]));
        pieces.push_back(std::move(piece));
    }
    B = std::move(pieces.front());
    if (i < list->marker_texts.size() && !list->marker_texts[i].lines.empty() &&
        !list->marker_texts[i].lines.front().spans.empty()) {
        TextLine& line = B.lines.front();
        // `ms` refers into `marker_texts[i]`, so the marker may be reset only after its spans have
        // been copied.
        const std::vector<TextSpan>& ms = list->marker_texts[i].lines.front().spans;
        line.spans.insert(line.spans.begin(), ms.begin(), ms.end());
        line.bbox = quarnel::utils::QELAlgorithm::get_max_rect(line.spans, &TextSpan::bbox);
        B.rect = line.bbox;
        list->marker_texts[i] = TextObject();
    }
    // The marker is now plain text in the first piece; numbering left on the item would show it a
    // second time.
    if (i < list->item_infos.size()) {
        list->item_infos[i].level = -1;
        list->item_infos[i].marker_kind = kNumFmtNone;
        list->item_infos[i].numbering_values.clear();
    }
    // `trailing_blocks` runs parallel to `item_texts` but may be shorter, so it is grown before
    // index `i` is used.
    if (list->trailing_blocks.size() < list->item_texts.size()) list->trailing_blocks.resize(list->item_texts.size());
    std::vector<TextObject>& out = list->trailing_blocks[i];
    out.clear();
    for (std::size_t j = 1; j < pieces.size(); ++j) out.push_back(std::move(pieces[j]));
    return true;
}

}  // namespace quarnel::core
