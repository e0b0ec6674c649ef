// Column layout (every block of a section column laid out in order by its element parser, from
// the bottom of the flow above) and the page margins derived from the content extent and the
// header and footer bands.

#include <algorithm>
#include <cmath>
#include <limits>

#include "composition/catalogue_parser.h"
#include "composition/layout_needs_of_type.h"
#include "composition/page_layout.h"
#include "composition/text_object_merges.h"
#include "lists/list_parser.h"
#include "paragraphs/text_parser.h"
#include "tables/table_parser.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::ConvertType;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;

namespace {

constexpr float kDefaultMarginSide = 63.6f;
constexpr float kDefaultMarginTopBottom = 50.8f;

float largest_span_font_size(const TextObject& text) {
    float f = 0.0f;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (std::isfinite(span.style.font_size)) f = std::max(f, span.style.font_size);
        }
    }
    return f;
}

// Word: how far right the body a large multi-line heading introduces reaches (0: no extent).
float docx_heading_extent(const std::vector<PageObject>& objects, std::size_t index) {
    const PageObject& o = objects[index];
    const TextObject* text = o.get_text();
    if (text == nullptr || text->lines.size() < 2) return 0.0f;
    const float f = largest_span_font_size(*text);
    if (!(f >= 18.0f)) return 0.0f;
    const float reach = std::max(1.5f * f, 12.0f);
    const float limit = o.rect.bottom + 10.0f * f;
    float g = o.rect.right;
    for (std::size_t k = index + 1; k < objects.size(); ++k) {
        const PageObject& p = objects[k];
        if (p.rect.top > limit) break;
        if (std::fabs(p.rect.left - o.rect.left) > reach) continue;
        if (p.get_text() != nullptr || p.get_list() != nullptr || p.get_catalogue() != nullptr) {
            g = std::max(g, p.rect.right);
        }
    }
    return f + o.rect.right < g ? g : 0.0f;
}

// Word with OCR: a paragraph whose laid-out left edge lies a little right of its ink moves to
// the ink.
void correct_docx_ocr_left_space(const Rect& column, const PageLayout::InkMap* ink, TextObject& text) {
    if (!column.is_valid() || ink == nullptr || ink->empty() || !(text.left_indent > 0.0f) ||
        text.horizontal_alignment == olvan::common::kAlignCenter ||
        text.horizontal_alignment == olvan::common::kAlignRight || text.lines.empty()) {
        return;
    }
    float max_size = 0.0f;
    float ink_left = std::numeric_limits<float>::max();
    bool found = false;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (span.ocr_line_id == 0) return;
            if (std::isfinite(span.style.font_size)) max_size = std::max(max_size, span.style.font_size);
            const auto it = ink->find(span.ocr_line_id);
            if (it != ink->end() && it->second.is_valid()) {
                ink_left = std::min(ink_left, it->second.left);
                found = true;
            }
        }
    }
    if (!found || !(max_size > 0.0f)) return;
    const float d = column.left + text.left_indent - ink_left;
    if (d > 0.0f && d <= 0.5f * max_size) text.left_indent = std::max(text.left_indent - d, 0.0f);
}

bool has_ocr_line(const TextObject& text) {
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (span.ocr_line_id != 0) return true;
        }
    }
    return false;
}

}  // namespace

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
    if (!has_footer) page.margin_bottom *= 0.5f;
    for (float* m : {&page.margin_left, &page.margin_top, &page.margin_right, &page.margin_bottom}) {
        if (*m < 5.0f) *m = 0.0f;
    }
    page.content_rect =
        Rect(page.margin_left, page.margin_top, page.width - page.margin_right, page.height - page.margin_bottom);
}

float PageLayout::process_column_layout(ConvertType type, Column& column, float running_bottom, const InkMap* ink_map) {
    const bool docx = type == olvan::common::kConvertDocx;
    utils::merge_adjacent_vertical_text_objects(column.objects);
    if (docx) {
        split_docx_code_listing_objects(column.objects);
        split_docx_flow_text_objects(column.objects, ink_map);
        mark_docx_margin_term_tabs(column.objects);
    }
    ListParser::join_adjacent_lists(column.objects);

    for (std::size_t i = 0; i < column.objects.size(); ++i) {
        PageObject& o = column.objects[i];
        const float extent = docx ? docx_heading_extent(column.objects, i) : 0.0f;
        bool advances = true;
        if (TextObject* text = o.get_text()) {
            const bool ocr = type != olvan::common::kConvertPdf && has_ocr_line(*text);
            TextParser::process_layout(column.rect, running_bottom, layout_needs_of_type(type), text, false);
            if (docx) correct_docx_ocr_left_space(column.rect, ink_map, *text);
            if (ocr && text->rect.is_valid()) o.rect = text->rect;
            if (extent > 0.0f) text->right_indent = std::max(column.rect.right - extent, 0.0f);
        } else if (auto* list = o.get_list()) {
            list->space_before = std::max(list->rect.top - running_bottom, 0.0f);
            ListParser::process_layout(column.rect, running_bottom, layout_needs_of_type(type), list);
        } else if (auto* catalogue = o.get_catalogue()) {
            CatalogueParser::process_layout(column.rect, running_bottom, layout_needs_of_type(type), catalogue);
        } else if (auto* table = o.get_table()) {
            TableParser::process_layout(column.rect, running_bottom, layout_needs_of_type(type), table);
        } else if (auto* image = o.get_image()) {
            if (image->wrap_type == olvan::common::kWrapTopAndBottom) {
                image->space_before = std::max(image->rect.top - running_bottom, 0.0f);
            } else {
                advances = false;
            }
        }
        if (advances) running_bottom = o.rect.bottom;
        if (auto* list = o.get_list()) {
            for (TextObject& item : list->item_texts) {
                if (item.lines.size() == 1) item.right_indent = 0.0f;
            }
        }
    }
    return running_bottom;
}

}  // namespace quarnel::core
