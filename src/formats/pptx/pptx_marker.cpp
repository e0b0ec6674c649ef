#include "formats/pptx/pptx_marker.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "composition/page_layout.h"
#include "formats/pptx/slide_builder.h"

namespace quarnel::conversion::ppt {

using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::TableObject;

namespace {

// One table of a page waiting to be written, with the pictures that lie in its cells.
struct TableRenderItem {
    TableObject* table = nullptr;
    std::vector<ImageObject*> images;
};

void stable_sort_by_paint_order(std::vector<ImageObject*>& images) {
    std::stable_sort(images.begin(), images.end(), [](const ImageObject* a, const ImageObject* b) {
        return a->source_paint_order < b->source_paint_order;
    });
}

// Text, lists and tables of contents of a block list (pictures and tables are written before),
// in `order` (indices into `blocks`).
void write_flow_text(qelppt::SlideWriter& writer, std::vector<PageObject>& blocks,
                     const std::vector<std::size_t>& order) {
    for (const std::size_t i : order) {
        PageObject& block = blocks[i];
        if (!block.content) continue;
        if (auto* text = block.get_text()) {
            writer.add_text(text);
        } else if (auto* list = block.get_list()) {
            writer.add_list(list);
        } else if (auto* catalogue = block.get_catalogue()) {
            for (auto& entry : catalogue->entries) writer.add_text(&entry.text);
        }
    }
}

}  // namespace

pptx_marker::pptx_marker(const std::string& output_path, const base::InternalConvertOptions& opts)
    : document(output_path), options(opts) {}

void pptx_marker::SetPageSize(double width, double height) {
    const double factor = document.SetPageSize(width, height);
    scale = factor > 0.0 ? factor : 1.0;
}

void pptx_marker::AppendPage(Page* page) {
    if (page == nullptr) return;
    auto slide = document.AppendSlide();
    qelppt::SlideWriter writer(slide);
    slide->page_index = page->page_index;
    writer.set_image_temp_path(image_temp_path);
    writer.set_scale(scale);
    writer.set_page_slides(page_to_slide);

    const bool images_on = options.include_images;
    std::vector<ImageObject*> pictures;
    std::vector<TableRenderItem> tables;
    const auto collect = [&](std::vector<PageObject>& blocks, bool tables_too) {
        for (PageObject& block : blocks) {
            if (!block.content) continue;
            if (ImageObject* image = block.get_image()) {
                if (images_on) pictures.push_back(image);
            } else if (TableObject* table = block.get_table(); table != nullptr && tables_too) {
                TableRenderItem item;
                item.table = table;
                if (images_on) {
                    writer.collect_table_images(table, item.images);
                    stable_sort_by_paint_order(item.images);
                }
                tables.push_back(std::move(item));
            }
        }
    };
    collect(page->footers, false);
    collect(page->headers, false);
    if (images_on) {
        for (ImageObject& image : page->images) pictures.push_back(&image);
    }
    for (auto& section : page->sections)
        for (auto& column : section.columns) collect(column.objects, true);
    for (auto& frame : page->fat_objects) collect(frame.objects, true);
    stable_sort_by_paint_order(pictures);

    for (ImageObject* image : pictures) writer.add_image(image);
    for (TableRenderItem& item : tables) {
        writer.add_table(item.table, false);
        for (ImageObject* image : item.images) writer.add_image(image);
    }
    // Shapes follow the reading order: a reader (or a screen reader) walking the slide takes
    // the columns of a page one after the other. Pictures and tables stay behind the text.
    for (auto& section : page->sections) {
        for (auto& column : section.columns) {
            std::vector<std::size_t> order(column.objects.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            write_flow_text(writer, column.objects, order);
        }
    }
    for (auto& frame : page->fat_objects)
        write_flow_text(writer, frame.objects, core::PageLayout::frame_reading_order(frame, page->width, page->height));
    for (auto* band : {&page->footers, &page->headers}) {
        for (PageObject& block : *band) {
            if (auto* text = block.get_text()) writer.add_text(text);
        }
    }
    // A slide whose parts cannot be set aside stays in memory.
    if (!parts_folder.empty()) (void)document.SetAside(*slide, parts_folder);
}

bool pptx_marker::Save(const std::function<bool()>& cancelled) { return document.Save(cancelled); }

}  // namespace quarnel::conversion::ppt
