/*
 * Walks a laid-out page and hands every text it finds to fit_block_lines, together with a box and
 * a paragraph context that says where the text stands. Two nested lambdas do the work: fit_block
 * opens a block into its texts and refines the context, and fit_text applies the preferred font
 * and starts the fitting. The outer loops only choose box and context, in the order flow columns,
 * floating frames, page-level objects, then headers and footers. Texts are changed in place.
 */
#include "fonts/fitting/page_line_fitting.h"

#include <algorithm>
#include <cstddef>

#include "model/catalogue.h"
#include "model/list.h"
#include "model/page.h"
#include "model/page_object.h"
#include "model/table.h"

namespace font {

using olvan::common::CatalogueObject;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

}  // namespace

void fit_page_text_lines(Page& page, const PageFittingOptions& options, const SpanFaceResolver& resolve_face) {
    LineFittingOptions fitting;
    fitting.word = options.word;
    // The context comes in by value, so the alignment written into it below stays with this one
    // text.
    auto fit_text = [&](TextObject& text, const Rect& box, ParagraphContext context) {
        // The names must be replaced before fit_block_lines runs, so that the lines are fitted
        // under the family they will be written in. An empty preferred family leaves every run as
        // it is.
        if (!options.preferred_family.empty()) {
            for (TextLine& line : text.lines) {
                for (TextSpan& span : line.spans) {
                    span.style.font_name = options.preferred_family;
                    span.style.installed_family = options.preferred_family;
                    span.style.source_font_name = options.preferred_key;
                }
            }
        }
        context.alignment = static_cast<int32_t>(text.horizontal_alignment);
        fit_block_lines(text.lines, box, context, fitting, resolve_face, &text.left_indent, &text.right_indent);
    };
    // The kinds of content are tested one after the other, not as alternatives, and a block with
    // none of them passes through untouched. Each branch works on its own copy of the context, so
    // a flag set for a marker cannot reach the body or the next block.
    auto fit_block = [&](PageObject& block, const Rect& box, const ParagraphContext& context) {
        ParagraphContext own = context;
        own.object_type = static_cast<int32_t>(block.type);
        if (TextObject* text = block.get_text()) fit_text(*text, box, own);
        if (ListObject* list = block.get_list()) {
            for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
                // A list may hold fewer markers than bodies: the marker is fitted only when it exists.
                if (i < list->marker_texts.size()) {
                    ParagraphContext marker = own;
                    marker.is_list_marker = true;
                    fit_text(list->marker_texts[i], box, marker);
                }
                ParagraphContext body = own;
                body.is_list_body = true;
                fit_text(list->item_texts[i], box, body);
            }
        }
        if (CatalogueObject* catalogue = block.get_catalogue()) {
            ParagraphContext entry = own;
            entry.in_catalogue = true;
            for (auto& e : catalogue->entries) fit_text(e.text, box, entry);
        }
        if (TableObject* table = block.get_table()) {
            // Cells are read through their recorded positions; a text list longer than the
            // positions (or the reverse) fits only the cells both know.
            const std::size_t cells = std::min(table->cell_texts.size(), table->cell_positions.size());
            for (std::size_t k = 0; k < cells; ++k) {
                const Rect& cell = table->cell_positions[k].second;
                ParagraphContext ctx = own;
                ctx.in_table_cell = true;
                // Inside a table the cell replaces the column as the limit: a cell from x = 100 to
                // x = 180 gives 80, however wide the column is.
                ctx.available_width = cell.right - cell.left;
                ctx.source_cell_width = cell.right - cell.left;
                for (TextObject& text : table->cell_texts[k]) fit_text(text, cell, ctx);
            }
        }
    };

    for (auto& section : page.sections) {
        for (auto& column : section.columns) {
            ParagraphContext context;
            context.available_width = column.rect.right - column.rect.left;
            context.column_count = static_cast<int32_t>(section.columns.size());
            for (PageObject& block : column.objects) fit_block(block, column.rect, context);
        }
    }
    for (auto& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) {
            // A block without a valid rectangle of its own is fitted to the outer rectangle of its
            // frame.
            const Rect& box = block.rect.is_valid() ? block.rect : frame.outer_rect;
            ParagraphContext context;
            context.in_text_frame = true;
            context.available_width = box.right - box.left;
            fit_block(block, box, context);
        }
    }
    const Rect page_box{0.0f, 0.0f, page.width, page.height};
    for (PageObject& block : page.objects) {
        ParagraphContext context;
        context.available_width = page.width;
        fit_block(block, page_box, context);
    }
    for (auto* band : {&page.headers, &page.footers}) {
        // The box must be complete before the first block is fitted, since all blocks of a band
        // share it. It is the union of the valid block rectangles: blocks spanning x 50 to 200 and
        // 300 to 500 give 50 to 500. The available width is still that of the whole page.
        Rect box{};
        for (const PageObject& block : *band) {
            // Until a valid rectangle turns up, each block's rectangle simply replaces the box;
            // min and max against an invalid start value would distort the union.
            if (!box.is_valid()) {
                box = block.rect;
            } else if (block.rect.is_valid()) {
                box.left = std::min(box.left, block.rect.left);
                box.top = std::min(box.top, block.rect.top);
                box.right = std::max(box.right, block.rect.right);
                box.bottom = std::max(box.bottom, block.rect.bottom);
            }
        }
        ParagraphContext context;
        context.available_width = page.width;
        context.in_header_footer = true;
        for (PageObject& block : *band) fit_block(block, box, context);
    }

}

}  // namespace font
