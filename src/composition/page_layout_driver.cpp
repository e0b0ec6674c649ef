// The per-page layout driver: from the flat block list of a page to its header and footer
// lists, floating frames and the body flow as sections of laid-out columns.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "composition/page_layout.h"
#include "composition/page_layout_steps.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::LayoutNeeds;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;
using olvan::common::TextLine;
using olvan::common::TextObject;
using quarnel::utils::OcrLineInkMap;

namespace {

// Blocks that can take no place in the flow: no image and no valid rect, or text without lines.
// Image blocks stay whatever their rect.
void drop_degenerate_blocks(Page& page) {
    // Survivors are moved over in their old order, and the list is then replaced as a whole.
    std::vector<PageObject> kept;
    kept.reserve(page.objects.size());
    for (PageObject& block : page.objects) {
        const bool is_image = block.get_image() != nullptr;
        const TextObject* text = block.get_text();
        if (!is_image && !block.rect.is_valid()) continue;
        if (text != nullptr && text->lines.empty()) continue;
        kept.push_back(std::move(block));
    }
    page.objects = std::move(kept);
}

// Runs before the header and footer step, so that step receives these blocks as plain paragraphs.
void demote_margin_blocks(Page& page) {
    for (PageObject& block : page.objects) {
        if (block.type == olvan::common::kHeader || block.type == olvan::common::kFooter ||
            block.type == olvan::common::kPageNumber) {
            block.type = olvan::common::kParagraph;
        }
    }
}

// Tab, space, no-break space and ideographic space do not count as visible chars.
bool is_blank_for_dot(int32_t c) { return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x3000; }

// A one-line text block whose only visible char is a middle dot.
bool is_lone_middle_dot(const TextObject& text) {
    // The count stops at the second visible char, so a dot next to a digit fails whichever comes
    // first. A line of blanks fails too, as the count stays 0.
    if (text.lines.size() != 1) return false;
    int count = 0;
    bool dot = false;
    for (const auto& span : text.lines.front().spans) {
        for (const auto& ch : span.chars) {
            if (is_blank_for_dot(ch.unicode)) continue;
            ++count;
            dot = ch.unicode == 0xB7;
            if (count > 1) return false;
        }
    }
    return count == 1 && dot;
}

// The dot must be a paragraph at most 4 by 4 units, less than 6 units above or below the number's
// rows, and at most 16 units to its side. For a number spanning 300 to 312, a dot spanning 288 to
// 291 leaves a gap of 9 and joins; one ending at 280 leaves 20 and does not. Rects that overlap
// sideways have a gap of 0.
bool dot_joins_number(const PageObject& number, const PageObject& dot) {
    if (!number.rect.is_valid() || !dot.rect.is_valid()) return false;
    if (dot.type != olvan::common::kParagraph) return false;
    const TextObject* text = dot.get_text();
    if (text == nullptr) return false;
    const Rect& p = number.rect;
    const Rect& d = dot.rect;
    if (!(d.bottom - d.top <= 4.0f) || !(d.right - d.left <= 4.0f)) return false;
    if (!is_lone_middle_dot(*text)) return false;
    if (p.bottom <= d.top - 6.0f || d.bottom + 6.0f <= p.top) return false;
    float gap = 0.0f;
    if (d.right < p.left) {
        gap = p.left - d.right;
    } else if (d.left > p.right) {
        gap = d.left - p.right;
    }
    return gap <= 16.0f;
}

// The header and footer step copies pictures of the bands into `headers` / `footers` and leaves
// the body entry behind with an all-zero rect; such an entry would otherwise come back as a frame
// of its own and the picture would be written twice. Pictures whose rect was already unusable
// before the step keep their place.
void drop_band_picture_remnants(Page& page, const std::vector<const olvan::common::ImageObject*>& placed) {
    // Pictures are matched by address against those that had a nonzero rect before the step. The
    // pointers are only compared, never followed, so an entry whose picture has gone since does no
    // harm here.
    std::vector<PageObject> kept;
    kept.reserve(page.objects.size());
    for (PageObject& block : page.objects) {
        const olvan::common::ImageObject* image = block.get_image();
        const bool remnant =
            image != nullptr && block.rect.is_zero() && std::find(placed.begin(), placed.end(), image) != placed.end();
        if (!remnant) kept.push_back(std::move(block));
    }
    page.objects = std::move(kept);
}

}  // namespace

// Dots are moved into the number's first line and only flagged in the loop; removing them at once
// would shift the indexes both loops rely on.
void PageLayout::merge_page_number_dots(Page& page) {
    std::vector<bool> merged(page.objects.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < page.objects.size(); ++i) {
        PageObject& number = page.objects[i];
        if (number.type != olvan::common::kPageNumber || merged[i]) continue;
        TextObject* number_text = number.get_text();
        if (number_text == nullptr) continue;
        for (std::size_t j = 0; j < page.objects.size(); ++j) {
            if (j == i || merged[j]) continue;
            PageObject& dot = page.objects[j];
            if (!dot_joins_number(number, dot)) continue;
            TextObject* dot_text = dot.get_text();
            // A number without lines gets one, so that front() is valid. The dot needs no such
            // check, because dot_joins_number has already established that it is a text with
            // exactly one line.
            if (number_text->lines.empty()) number_text->lines.emplace_back();
            TextLine& target = number_text->lines.front();
            TextLine& source = dot_text->lines.front();
            // Comparing the centres keeps the reading order: a dot left of the number goes before
            // its spans, any other goes after them.
            if (number.rect.center_x() > dot.rect.center_x()) {
                target.spans.insert(target.spans.begin(), std::make_move_iterator(source.spans.begin()),
                                    std::make_move_iterator(source.spans.end()));
            } else {
                target.spans.insert(target.spans.end(), std::make_move_iterator(source.spans.begin()),
                                    std::make_move_iterator(source.spans.end()));
            }
            source.spans.clear();
            target.bbox.union_rect(source.bbox, false);
            number_text->rect.union_rect(dot_text->rect, false);
            // The grown rect is what later dots are tested against, so dots can chain. Once a
            // number at 300 has taken in a dot starting at 288, another dot ending at 273 is 15
            // away and joins, though it was 27 from the number itself.
            number.rect.union_rect(dot.rect, false);
            number_text->recompute_source_paint_order();
            merged[j] = true;
            any = true;
        }
    }
    if (!any) return;
    std::vector<PageObject> kept;
    kept.reserve(page.objects.size());
    for (std::size_t i = 0; i < page.objects.size(); ++i) {
        if (!merged[i]) kept.push_back(std::move(page.objects[i]));
    }
    page.objects = std::move(kept);
}

void PageLayout::place_page_sections(const LayoutNeeds& /*needs*/, Page& page, const PageLayoutSteps* steps) {
    // The two extents are gathered apart, so a picture is ignored only along the axis it fills. On
    // a page 595 wide, a picture from 0 to 595 says nothing about the side margins but still
    // counts for top and bottom if it stands between them.
    Rect horizontal;
    Rect vertical;
    for (const PageObject& block : page.objects) {
        const bool is_image = block.get_image() != nullptr;
        if (!(is_image && block.rect.left < 5.0f && block.rect.right > page.width - 5.0f)) {
            Rect r = block.rect;
            if (steps != nullptr) {
                // The pen extent can only widen the block sideways; it never shrinks the rect.
                if (auto pen = steps->object_pen_extent(block)) {
                    r.left = std::min(r.left, pen->first);
                    r.right = std::max(r.right, pen->second);
                }
            }
            horizontal.union_rect(r, false);
        }
        if (!(is_image && block.rect.top < 5.0f && block.rect.bottom > page.height - 5.0f)) {
            vertical.union_rect(block.rect, false);
        }
    }
    page.content_rect = Rect(horizontal.left, vertical.top, horizontal.right, vertical.bottom);
    // Must follow the new content extent and precede the reads of the margins below, which place
    // every section.
    update_page_margin(page);

    const float left = page.margin_left;
    const float right = page.width - page.margin_right;
    for (std::size_t i = 0; i < page.sections.size(); ++i) {
        Section& section = page.sections[i];
        // Sections are chained from the top margin down, each starting where the one before ends.
        // Inner boundaries thus come from the bottoms the sections already have, and only the last
        // bottom is moved, to the lower margin.
        section.rect.top = i == 0 ? page.margin_top : page.sections[i - 1].rect.bottom;
        section.rect.left = left;
        section.rect.right = right;
        if (i + 1 == page.sections.size()) section.rect.bottom = page.height - page.margin_bottom;
        for (Column& column : section.columns) {
            column.rect.top = section.rect.top;
            column.rect.bottom = section.rect.bottom;
        }
        // Only the outer column edges are pulled to the margins; the gutters between columns stay
        // as they were. A single column is both front and back and gets both edges.
        if (!section.columns.empty()) {
            section.columns.front().rect.left = section.rect.left;
            section.columns.back().rect.right = section.rect.right;
        }
    }
}

void PageLayout::process_page_layout(const LayoutNeeds& needs, Page& page, bool demote_margin_objects,
                                     const OcrLineInkMap* ink, const PageLayoutSteps* steps) {
    drop_degenerate_blocks(page);
    if (demote_margin_objects) demote_margin_blocks(page);
    // Recorded before the header and footer step, since afterwards a zero rect no longer tells
    // whether the picture was placed or had no usable rect to begin with.
    std::vector<const olvan::common::ImageObject*> placed_pictures;
    for (const PageObject& block : page.objects) {
        if (block.get_image() != nullptr && !block.rect.is_zero()) placed_pictures.push_back(block.get_image());
    }
    duplicate_header_footer(page);
    process_header_footer(page);
    drop_band_picture_remnants(page, placed_pictures);
    merge_page_number_dots(page);
    if (steps != nullptr) steps->prepare_body_blocks(page, ink);

    get_page_sections(needs, page, steps);
    // A page without sections gets one page-sized column, so the later steps have somewhere to put
    // its blocks. Its rect is then narrowed to the margins like that of any other section.
    if (page.sections.empty()) {
        Section section;
        section.rect = Rect(0.0f, 0.0f, page.width, page.height);
        Column column;
        column.rect = section.rect;
        section.columns.push_back(std::move(column));
        page.sections.push_back(std::move(section));
    }

    // Column rects must be final before filling, because each block is assigned by where its
    // centre lies relative to them.
    place_page_sections(needs, page, steps);
    if (steps != nullptr) steps->after_sections_placed(page);
    fill_page_columns(needs, page, ink, steps);
    if (steps != nullptr) steps->after_columns_filled(page);
    // Has to follow the filling, which clears each column's list first. A leftover picture goes to
    // the end of the first column it touches, after that column's flow has been laid out.
    attach_leftover_page_images(page);
    layout_page_fat_objects(needs, page, ink, steps);
    if (steps != nullptr) steps->after_frames_laid_out(page);
    // Pictures that touch no column become frames here. The frame layout has already run, so these
    // new frames do not pass through it.
    frame_leftover_page_images(page);
}

}  // namespace quarnel::core
