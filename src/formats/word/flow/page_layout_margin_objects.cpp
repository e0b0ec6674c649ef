// Word: page numbers and OCR text on their rows leave the body for the header and footer bands,
// without repeating a block the band already holds; OCR margin text is trimmed to its words; and
// the horizontal extent a block's glyphs really cover, which widens the Word columns.

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::core {

using olvan::common::CatalogueObject;
using olvan::common::Char;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Blanks that do not count in a margin block's visible text; a no-break space does count.
bool is_invisible(int32_t cp) {
    // A zero code point counts as blank as well, so a glyph without a character code cannot make
    // two otherwise equal blocks differ.
    return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0x3000;
}

// Wider than is_invisible, as it adds the no-break space, vertical tab and form feed. It decides
// what may be trimmed from the ends of a line, not what is compared.
bool is_white_space(int32_t cp) {
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x3000 || cp == 0x0B ||
           cp == 0x0C;
}

// Reads the characters, not the spans' text, and drops blanks, so "Page 3" and "Page3" compare as
// equal. A block that is not text gives an empty string.
std::wstring margin_object_visible_text(const PageObject& block) {
    std::wstring out;
    const TextObject* text = block.get_text();
    if (text == nullptr) return out;
    for (const TextLine& line : text->lines) {
        for (const TextSpan& span : line.spans) {
            for (const Char& c : span.chars) {
                if (!is_invisible(c.unicode)) out.push_back(static_cast<wchar_t>(c.unicode));
            }
        }
    }
    return out;
}

// The comparisons are strict, so boxes that merely touch do not overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return std::min(a.right, b.right) > std::max(a.left, b.left) &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

// The band already holds an overlapping text block with the same visible text.
bool is_duplicate_margin_object(const std::vector<PageObject>& margin_blocks, const PageObject& block) {
    const std::wstring text = margin_object_visible_text(block);
    // Blocks without visible text cannot be told apart by it, so they are never treated as
    // duplicates.
    if (text.empty()) return false;
    for (const PageObject& other : margin_blocks) {
        // Equal text alone is not enough: a 3 at the left and a 3 at the right of the same band
        // are both kept.
        if (other.get_text() == nullptr || !other.rect.is_valid() || !overlaps(other.rect, block.rect)) continue;
        if (margin_object_visible_text(other) == text) return true;
    }
    return false;
}

void refresh_span(TextSpan& span) {
    Rect box;
    for (const Char& c : span.chars) box.union_rect(c.box, false);
    span.bbox = box;
    span.char_count = static_cast<int32_t>(span.chars.size());
    // The font plan is reset along with the text, so a plan resolved for the earlier characters
    // does not outlive the trim.
    span.font_plan = olvan::common::ResolvedFontPlanSnapshot{};
    quarnel::utils::PDFUtils::set_span_text(span);
}

// Adds a page-number block (or OCR text on its row) to the band unless the band holds it already.
void move_to_band(std::vector<PageObject>& band, PageObject&& block) {
    // A duplicate is not moved anywhere. Since relocate_docx_page_numbers does not put it back in
    // the body either, it disappears from the page.
    if (is_duplicate_margin_object(band, block)) return;
    band.push_back(std::move(block));
}

}  // namespace

void WordPageLayout::trim_ocr_margin_text_boundaries(std::vector<PageObject>& blocks) {
    for (PageObject& block : blocks) {
        TextObject* text = block.get_text();
        if (text == nullptr || text->lines.size() != 1) continue;
        TextLine& line = text->lines.front();
        bool ocr = false, empty_span = false;
        for (const TextSpan& span : line.spans) {
            ocr = ocr || span.is_recognised_text();
            empty_span = empty_span || span.chars.empty();
        }
        // refresh_span works from chars, so a span without any would have nothing to be rebuilt
        // from. One such span is enough to leave the whole block alone.
        if (!ocr || empty_span) continue;
        bool removed = false;
        // Trimming carries on across spans: one made up of blanks is dropped and the next is
        // tried, until a visible character stops the loop. The loop after this does the same from
        // the end.
        while (!line.spans.empty()) {
            auto& chars = line.spans.front().chars;
            while (!chars.empty() && is_white_space(chars.front().unicode)) {
                chars.erase(chars.begin());
                removed = true;
            }
            if (!chars.empty()) break;
            line.spans.erase(line.spans.begin());
        }
        while (!line.spans.empty()) {
            auto& chars = line.spans.back().chars;
            while (!chars.empty() && is_white_space(chars.back().unicode)) {
                chars.pop_back();
                removed = true;
            }
            if (!chars.empty()) break;
            line.spans.pop_back();
        }
        // If nothing was removed the boxes are still right, and if no span is left there is
        // nothing to measure, so in both cases the old boxes stay.
        if (!removed || line.spans.empty()) continue;
        Rect box;
        for (TextSpan& span : line.spans) {
            refresh_span(span);
            box.union_rect(span.bbox, false);
        }
        line.bbox = box;
        text->rect = box;
        block.rect = box;
    }
}

// Returns the leftmost and rightmost positions reached by upright, horizontal text, or nullopt if
// the block is of another kind or has no character that qualifies.
std::optional<std::pair<float, float>> WordPageLayout::docx_object_pen_extent(const PageObject& block) {
    std::vector<const TextObject*> texts;
    if (const TextObject* text = block.get_text()) {
        texts.push_back(text);
    } else if (const ListObject* list = block.get_list()) {
        // The list's text and its items may cover the same lines; reading both does no harm, since
        // a minimum and a maximum do not change when a value is repeated.
        texts.push_back(&list->list_text);
        for (const TextObject& t : list->marker_texts) texts.push_back(&t);
        for (const TextObject& t : list->item_texts) texts.push_back(&t);
        for (const auto& blocks : list->trailing_blocks) {
            for (const TextObject& t : blocks) texts.push_back(&t);
        }
    } else if (const CatalogueObject* catalogue = block.get_catalogue()) {
        texts.push_back(&catalogue->region_text);
        for (const auto& entry : catalogue->entries) texts.push_back(&entry.text);
    } else {
        return std::nullopt;
    }
    std::optional<std::pair<float, float>> extent;
    for (const TextObject* text : texts) {
        if (text->text_angle != 0.0f) continue;
        for (const TextLine& line : text->lines) {
            if (!line.is_horizon || line.angle != 0.0f) continue;
            for (const TextSpan& span : line.spans) {
                if (span.direction != 1) continue;
                for (const Char& c : span.chars) {
                    if (!c.box.is_valid()) continue;
                    // The pen position may start before the visible box, and the loose right edge
                    // may end after it. With an origin of 72, a box from 73.5 to 80 and a loose
                    // edge of 81, the extent is 72 to 81. Values that are not finite fall back to
                    // the box.
                    const float start = std::isfinite(c.origin.x) ? std::min(c.origin.x, c.box.left) : c.box.left;
                    const float end = std::isfinite(c.loose_right) ? std::max(c.box.right, c.loose_right) : c.box.right;
                    if (!extent) {
                        extent = std::make_pair(start, end);
                    } else {
                        extent->first = std::min(extent->first, start);
                        extent->second = std::max(extent->second, end);
                    }
                }
            }
        }
    }
    return extent;
}

// Works in two passes: page numbers go to the header or footer band and their rows are noted, then
// OCR blocks on those rows follow them. The rest is collected in order and becomes the page's
// objects again.
void WordPageLayout::relocate_docx_page_numbers(Page& page) {
    std::vector<PageObject> body;
    std::vector<Rect> upper_bands, lower_bands;
    const float half = page.height / 2.0f;
    for (PageObject& block : page.objects) {
        const TextObject* text = block.get_text();
        if (block.type != olvan::common::kPageNumber || text == nullptr || !block.rect.is_valid()) {
            body.push_back(std::move(block));
            continue;
        }
        // A number that would be covered in the header or footer stays in the body. As it is now a
        // paragraph, the second pass may still consider it if it is OCR text.
        if (quarnel::utils::QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(page, block)) {
            block.type = olvan::common::kParagraph;
            body.push_back(std::move(block));
            continue;
        }
        const bool upper = block.rect.center_y() < half;
        // text points into block, so the angle and the box have to be read before the block is
        // moved on the next line. The row is noted even if the band turns the number away as a
        // duplicate; rotated numbers move but mark no row.
        if (text->text_angle == 0.0f) (upper ? upper_bands : lower_bands).push_back(block.rect);
        move_to_band(upper ? page.headers : page.footers, std::move(block));
    }
    if (!upper_bands.empty() || !lower_bands.empty()) {
        std::vector<PageObject> kept;
        for (PageObject& block : body) {
            const TextObject* text = block.get_text();
            const bool candidate = text != nullptr && !text->lines.empty() &&
                                   quarnel::utils::is_ocr_source_block(text->lines) && block.rect.is_valid() &&
                                   text->text_angle == 0.0f &&
                                   (block.type == olvan::common::kParagraph || block.type == olvan::common::kHeader ||
                                    block.type == olvan::common::kFooter);
            bool taken = false;
            if (candidate) {
                const float c = block.rect.center_y();
                const bool upper = c < half;
                for (const Rect& r : upper ? upper_bands : lower_bands) {
                    const float mid = (r.top + r.bottom) / 2.0f;
                    // Each block's middle must lie within the other's height. A number from 700 to
                    // 712 takes along OCR text from 702 to 716, but not a tall block from 400 to
                    // 720, whose middle is at 560.
                    if (r.top < c && c < r.bottom && block.rect.top < mid && mid < block.rect.bottom) {
                        taken = true;
                        break;
                    }
                }
                if (taken) move_to_band(upper ? page.headers : page.footers, std::move(block));
            }
            if (!taken) kept.push_back(std::move(block));
        }
        body = std::move(kept);
    }
    page.objects = std::move(body);
}

}  // namespace quarnel::core
