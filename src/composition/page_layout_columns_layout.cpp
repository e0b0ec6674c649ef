// Column layout (every block of a section column laid out in order by its element parser, from
// the bottom of the flow above) and the page margins derived from the content extent and the
// header and footer bands.

#include <algorithm>
#include <cmath>
#include <limits>

#include "composition/catalogue_parser.h"
#include "composition/object_union.h"
#include "composition/page_layout.h"
#include "composition/page_layout_steps.h"
#include "composition/text_object_merges.h"
#include "lists/list_parser.h"
#include "paragraphs/text_parser.h"
#include "tables/table_parser.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::LayoutNeeds;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;

namespace {

// These stand in on a page without sections, blocks or a valid content extent; the top and bottom
// value also limits how far an ordinary page's margins can reach inward.
constexpr float kDefaultMarginSide = 63.6f;
constexpr float kDefaultMarginTopBottom = 50.8f;

// Whether the text lines of a column's blocks, read in order, carry line numbers in the margin
// every few lines. The blocks cut the lines anywhere, so only the whole column shows it.
bool has_counted_line_numbers(const std::vector<PageObject>& objects) {
    // The lines are gathered into one sequence across blocks, because a block may hold too few of
    // them to show a regular count. Lines without spans are left out and pictures are passed over,
    // but a single list, catalogue or table settles the answer as false for the whole column.
    std::vector<olvan::common::TextLine> lines;
    for (const PageObject& o : objects) {
        if (const TextObject* text = o.get_text()) {
            for (const olvan::common::TextLine& line : text->lines) {
                if (!line.spans.empty()) lines.push_back(line);
            }
        } else if (o.get_list() != nullptr || o.get_catalogue() != nullptr || o.get_table() != nullptr) {
            return false;
        }
    }
    return has_counted_margin_line_numbers(lines);
}

// Every line of a numbered text ends where the source ends it: a reader counts the lines.
void keep_every_line(TextObject& text) {
    // The last line keeps its flag, since no line follows it within the block. Writing the bound
    // as i + 1 < size also keeps an empty text from wrapping the unsigned count.
    for (std::size_t i = 0; i + 1 < text.lines.size(); ++i) text.lines[i].is_line_break = true;
}

// One span with a nonzero ocr_line_id is enough to mark the whole block as recognised text.
bool has_ocr_line(const TextObject& text) {
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (span.ocr_line_id != 0) return true;
        }
    }
    return false;
}

}  // namespace

// Needs page.content_rect to hold the raw extent of the blocks, and replaces it at the end with
// the box inside the margins. A second call without a fresh extent would therefore start from the
// widened box.
void PageLayout::update_page_margin(Page& page) {
    if (page.sections.empty() || page.objects.empty() || !page.content_rect.is_valid()) {
        page.margin_left = kDefaultMarginSide;
        page.margin_top = kDefaultMarginTopBottom;
        page.margin_right = kDefaultMarginSide;
        page.margin_bottom = kDefaultMarginTopBottom;
        return;
    }
    float left = page.content_rect.left;
    float top = page.content_rect.top;
    const float right = page.content_rect.right;
    float bottom = page.content_rect.bottom;
    float header_bottom = 0.0f;
    float footer_top = page.height;
    bool has_header = false;
    bool has_footer = false;
    for (const PageObject& o : page.headers) {
        if (!o.rect.is_valid()) continue;
        header_bottom = std::max(header_bottom, o.rect.bottom);
        has_header = true;
    }
    for (const PageObject& o : page.footers) {
        if (!o.rect.is_valid()) continue;
        footer_top = std::min(footer_top, o.rect.top);
        has_footer = true;
    }
    // The header's lower edge becomes the body top, with 3 units of overlap tolerated: content at
    // 72 under a header ending at 74 gives 74. With no header, or a deeper overlap, the top is
    // only capped at 50.8.
    if (has_header && top + 3.0f > header_bottom) {
        top = header_bottom;
    } else if (top > kDefaultMarginTopBottom) {
        top = kDefaultMarginTopBottom;
    }
    if (has_footer && footer_top > bottom) {
        bottom = footer_top + 7.0f;
    } else if (page.height - kDefaultMarginTopBottom > bottom) {
        bottom = page.height - kDefaultMarginTopBottom;
    }
    page.margin_left = std::max(left, 0.0f);
    page.margin_right = std::max(page.width - right, 0.0f);
    page.margin_top = top;
    page.margin_bottom = page.height - bottom;
    // Without a footer the bottom margin is halved. On a page 842 high with content ending at 700,
    // the bottom first moves to 791.2, which leaves 50.8 and then 25.4.
    if (!has_footer) page.margin_bottom *= 0.5f;
    // Margins under 5 become 0, which also catches a negative top or bottom margin.
    for (float* m : {&page.margin_left, &page.margin_top, &page.margin_right, &page.margin_bottom}) {
        if (*m < 5.0f) *m = 0.0f;
    }
    page.content_rect =
        Rect(page.margin_left, page.margin_top, page.width - page.margin_right, page.height - page.margin_bottom);
}

// running_bottom is the lower edge of the flow so far. Each block is laid out against it, and the
// final value is returned so that the caller can track how deep the section reaches; an empty
// column returns it unchanged.
float PageLayout::process_column_layout(const LayoutNeeds& needs, Column& column, float running_bottom,
                                        const InkMap* ink_map, const PageLayoutSteps* steps) {
    // These passes change which blocks exist, so they must all finish before the loop below
    // indexes the column and before line numbers are looked for.
    utils::merge_adjacent_vertical_text_objects(column.objects);
    if (steps != nullptr) steps->split_flow_blocks(column.objects, ink_map);
    ListParser::join_adjacent_lists(column.objects);
    const bool numbered_lines = needs.split_region_blocks && has_counted_line_numbers(column.objects);

    for (std::size_t i = 0; i < column.objects.size(); ++i) {
        PageObject& o = column.objects[i];
        const float extent = steps != nullptr ? steps->heading_extent(column.objects, i) : 0.0f;
        bool advances = true;
        if (TextObject* text = o.get_text()) {
            const bool ocr = !needs.text_layer_only && has_ocr_line(*text);
            TextParser::process_layout(column.rect, running_bottom, needs, text, false);
            if (numbered_lines) keep_every_line(*text);
            if (steps != nullptr) steps->after_text_layout(column.rect, ink_map, *text);
            // For recognised text the block takes over the rect the text has after layout, so that
            // the flow advances from that rect. The flag was read before the parser ran on the
            // text.
            if (ocr && text->rect.is_valid()) o.rect = text->rect;
            // This comes after the text layout so that the heading's extent has the last word on
            // the right indent. With a column edge at 500 and an extent of 420 the indent is 80.
            if (extent > 0.0f) text->right_indent = std::max(column.rect.right - extent, 0.0f);
        } else if (auto* list = o.get_list()) {
            // The gap is clamped at 0 for a list that starts above the running bottom: a top of
            // 112 after 100 gives 12, a top of 95 gives 0.
            list->space_before = std::max(list->rect.top - running_bottom, 0.0f);
            ListParser::process_layout(column.rect, running_bottom, needs, list);
        } else if (auto* catalogue = o.get_catalogue()) {
            CatalogueParser::process_layout(column.rect, running_bottom, needs, catalogue);
        } else if (auto* table = o.get_table()) {
            TableParser::process_layout(column.rect, running_bottom, needs, table);
        } else if (auto* image = o.get_image()) {
            if (image->wrap_type == olvan::common::kWrapTopAndBottom) {
                image->space_before = std::max(image->rect.top - running_bottom, 0.0f);
            } else {
                // A picture with another wrap type takes no height in the flow, so the next block
                // still measures its gap from the block before the picture.
                advances = false;
            }
        }
        if (advances) running_bottom = o.rect.bottom;
        // A one-line item has no wrapped line that needs a right edge, so its indent is cleared
        // once the list parser is done.
        if (auto* list = o.get_list()) {
            for (TextObject& item : list->item_texts) {
                if (item.lines.size() == 1) item.right_indent = 0.0f;
            }
        }
    }
    return running_bottom;
}

}  // namespace quarnel::core
