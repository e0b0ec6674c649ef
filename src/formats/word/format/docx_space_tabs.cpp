// Word: a run of spaces the text layer generated across a picture or a drawing that stands between
// two pieces of a line is a tab across that object. The spaces go, and the text after them becomes
// a span of its own preceded by one tab, which the tab-stop pass then places.

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "formats/word/format/docx_space_tabs.h"

#include "model/page.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::conversion::docx {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// How far a path group's box stands out from its paths on every side.
constexpr float kGroupMargin = 1.0f;

// Ties a position in the line's flat character list to its span and index there. The pointer holds
// as long as the line's spans are not changed.
struct SourceCharLocation {
    std::size_t span = 0;
    std::size_t index = 0;
    const Char* c = nullptr;
};

bool is_visible(int32_t cp) {
    return cp != 0 && cp != 0x09 && cp != 0x0A && cp != 0x0D && cp != 0x20 && cp != 0xA0 && cp != 0x3000;
}

// Narrower than "not visible": a tab or line break is neither visible nor space-like, so one
// inside a gap keeps that gap as it is.
bool is_space_like(int32_t cp) { return cp == 0x20 || cp == 0xA0 || cp == 0x3000; }

using CharKey = std::pair<std::size_t, std::size_t>;

// Recomputes box, count and text from the characters left, since the copied values describe the
// whole source span. A piece without characters is dropped. `piece` is moved from, so it must be
// assigned anew before further use.
void close_piece(TextSpan& piece, std::vector<TextSpan>& out) {
    if (piece.chars.empty()) return;
    Rect box;
    for (const Char& c : piece.chars) box.union_rect(c.box, false);
    piece.bbox = box;
    piece.char_count = static_cast<int32_t>(piece.chars.size());
    quarnel::utils::PDFUtils::set_span_text(piece);
    out.push_back(std::move(piece));
}

// Copies the span to keep its style and other fields, then clears what belongs to its characters.
// Overlays and tab fields stay in the copy.
TextSpan empty_piece(const TextSpan& span) {
    TextSpan piece = span;
    piece.chars.clear();
    piece.text.clear();
    piece.bbox = Rect();
    return piece;
}

// Works in three passes: flatten the line's characters, mark the spaces to drop and the characters
// to start after a tab, then rebuild the spans. Marks use the original span and character indexes,
// so nothing may change before the rebuild.
void restore_generated_space_tabs_in_line(TextLine& line, const std::vector<Rect>& obstacles) {
    std::vector<SourceCharLocation> chars;
    std::vector<std::size_t> visible;
    for (std::size_t s = 0; s < line.spans.size(); ++s) {
        for (std::size_t k = 0; k < line.spans[s].chars.size(); ++k) {
            const Char& c = line.spans[s].chars[k];
            if (is_visible(c.unicode)) visible.push_back(chars.size());
            chars.push_back({s, k, &c});
        }
    }
    std::set<CharKey> removed, tab_starts;
    for (std::size_t v = 1; v < visible.size(); ++v) {
        const std::size_t a = visible[v - 1], b = visible[v];
        // Neighbouring visible characters have no gap between them to turn into a tab.
        if (b <= a + 1) continue;
        const Char& ca = *chars[a].c;
        const Char& cb = *chars[b].c;
        if (ca.source_index < 0 || !(ca.source_index < cb.source_index)) continue;
        bool generated = true;
        int32_t previous = ca.source_index;
        // The loop runs up to and including `b`: the characters between must be generated spaces,
        // and the source index must rise strictly through to the visible character after them. One
        // real space in the gap is enough to leave it alone.
        for (std::size_t i = a + 1; i <= b && generated; ++i) {
            const Char& c = *chars[i].c;
            if (i < b && (!c.is_generated_space || !is_space_like(c.unicode))) generated = false;
            if (!(c.source_index > previous)) generated = false;
            previous = c.source_index;
        }
        // The second glyph must begin at or after the right edge of the first, or there is no gap
        // for an object to stand in.
        if (!generated || !line.bbox.is_valid() || !ca.box.is_valid() || !cb.box.is_valid() ||
            cb.box.left < ca.box.right) {
            continue;
        }
        bool across = false;
        for (const Rect& r : obstacles) {
            // The object must fit in the gap sideways and share some height with the line. For a
            // gap of 100..140, an object at 105..135 counts and one at 95..135 does not; touching
            // the glyph edges is allowed.
            if (r.left >= ca.box.right && r.right <= cb.box.left && r.top < line.bbox.bottom &&
                r.bottom > line.bbox.top) {
                across = true;
                break;
            }
        }
        if (!across) continue;
        for (std::size_t i = a + 1; i < b; ++i) removed.insert({chars[i].span, chars[i].index});
        tab_starts.insert({chars[b].span, chars[b].index});
    }
    // Without a tab to set, the line keeps its spans untouched.
    if (tab_starts.empty()) return;

    std::vector<TextSpan> rebuilt;
    for (std::size_t s = 0; s < line.spans.size(); ++s) {
        const TextSpan& span = line.spans[s];
        TextSpan piece = empty_piece(span);
        for (std::size_t k = 0; k < span.chars.size(); ++k) {
            if (removed.count({s, k}) != 0) continue;
            if (tab_starts.count({s, k}) != 0) {
                // A split inside a span leaves overlays and earlier tabs with the first part. If
                // the tab falls on the first character that remains, the piece goes on with both.
                if (!piece.chars.empty()) {
                    close_piece(piece, rebuilt);
                    piece = empty_piece(span);
                    piece.overlays.clear();
                    piece.tab_count = 0;
                }
                piece.is_tab = true;
                // A span that already had two tabs keeps two; one with none gets one.
                piece.tab_count = std::max(piece.tab_count, 1);
            }
            piece.chars.push_back(span.chars[k]);
        }
        // Spans without a mark pass through here too, so a span made up of removed spaces alone
        // disappears from the line.
        close_piece(piece, rebuilt);
    }
    line.spans = std::move(rebuilt);
}

void restore_in_text(TextObject& text, const std::vector<Rect>& obstacles) {
    for (TextLine& line : text.lines) restore_generated_space_tabs_in_line(line, obstacles);
}

// Tries the block's kinds in turn and handles the first that matches; a block of another kind,
// such as a picture, is left as it is.
void restore_in_block(PageObject& block, const std::vector<Rect>& obstacles) {
    if (TextObject* text = block.get_text()) {
        restore_in_text(*text, obstacles);
    } else if (olvan::common::ListObject* list = block.get_list()) {
        restore_in_text(list->list_text, obstacles);
        for (TextObject& t : list->marker_texts) restore_in_text(t, obstacles);
        for (TextObject& t : list->item_texts) restore_in_text(t, obstacles);
        for (auto& blocks : list->trailing_blocks) {
            for (TextObject& t : blocks) restore_in_text(t, obstacles);
        }
    } else if (olvan::common::CatalogueObject* catalogue = block.get_catalogue()) {
        restore_in_text(catalogue->region_text, obstacles);
        for (auto& entry : catalogue->entries) restore_in_text(entry.text, obstacles);
    } else if (olvan::common::TableObject* table = block.get_table()) {
        restore_in_text(table->region_text, obstacles);
        for (auto& cell : table->cell_texts) {
            for (TextObject& t : cell) restore_in_text(t, obstacles);
        }
    }
}

// Calls `visit` for every block of the page's five places: body, headers, footers, frames, columns.
template <typename Visit>
void for_each_block(Page& page, Visit&& visit) {
    for (PageObject& b : page.objects) visit(b);
    for (PageObject& b : page.headers) visit(b);
    for (PageObject& b : page.footers) visit(b);
    for (auto& frame : page.fat_objects) {
        for (PageObject& b : frame.objects) visit(b);
    }
    for (auto& section : page.sections) {
        for (auto& column : section.columns) {
            for (PageObject& b : column.objects) visit(b);
        }
    }
}

}  // namespace

// Gathers the obstacles of the whole page before changing a line, because a picture and the text
// beside it may sit in different blocks or columns.
void restore_docx_generated_space_tabs(Page& page) {
    std::vector<Rect> obstacles;
    for (const auto& group : page.paths.groups) {
        if (group.bounds.is_valid()) obstacles.push_back(group.bounds);
    }
    for (const auto& image : page.images) {
        if (!image.rect.is_valid()) continue;
        if (image.is_layout_carrier) {
            // A drawing's carrier holds its group's box, which stands 1 pt out from the paths: a
            // drawing set tight between two glyphs still stands between them.
            const Rect& r = image.rect;
            // With glyph edges at 100 and 120, a carrier at 99..121 shrinks to 100..120 and fits
            // the gap. A carrier less than 2 pt wide turns inside out here, hence the second
            // validity check.
            const Rect painted(r.left + kGroupMargin, r.top + kGroupMargin, r.right - kGroupMargin,
                               r.bottom - kGroupMargin);
            if (painted.is_valid()) obstacles.push_back(painted);
            continue;
        }
        obstacles.push_back(image.rect);
    }
    for_each_block(page, [&](PageObject& b) {
        // Pictures placed as blocks count as well, by the block's box.
        if (b.get_image() != nullptr && b.rect.is_valid()) obstacles.push_back(b.rect);
    });
    if (obstacles.empty()) return;
    for_each_block(page, [&](PageObject& b) { restore_in_block(b, obstacles); });
}

}  // namespace quarnel::conversion::docx
