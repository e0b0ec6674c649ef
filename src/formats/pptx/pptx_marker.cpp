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

void stable_sort_by_paint_order(std::vector<ImageObject*>& images) {
    std::stable_sort(images.begin(), images.end(), [](const ImageObject* a, const ImageObject* b) {
        return a->source_paint_order < b->source_paint_order;
    });
}

// Text, lists, tables and tables of contents of a block list, in `order` (indices into
// `blocks`); a table's own pictures follow it. The page's pictures are written before.
void write_flow_blocks(qelppt::SlideWriter& writer, std::vector<PageObject>& blocks,
                       const std::vector<std::size_t>& order, bool images_on) {
    for (const std::size_t i : order) {
        PageObject& block = blocks[i];
        if (!block.content) continue;
        if (auto* text = block.get_text()) {
            writer.add_text(text);
        } else if (auto* list = block.get_list()) {
            writer.add_list(list);
        } else if (auto* catalogue = block.get_catalogue()) {
            for (auto& entry : catalogue->entries) writer.add_text(&entry.text);
        } else if (TableObject* table = block.get_table()) {
            std::vector<ImageObject*> images;
            if (images_on) {
                writer.collect_table_images(table, images);
                stable_sort_by_paint_order(images);
            }
            writer.add_table(table, false);
            for (ImageObject* image : images) writer.add_image(image);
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
    const auto collect = [&](std::vector<PageObject>& blocks) {
        for (PageObject& block : blocks) {
            if (ImageObject* image = block.content ? block.get_image() : nullptr) pictures.push_back(image);
        }
    };
    if (images_on) {
        collect(page->footers);
        collect(page->headers);
        for (ImageObject& image : page->images) pictures.push_back(&image);
        for (auto& section : page->sections)
            for (auto& column : section.columns) collect(column.objects);
        for (auto& frame : page->fat_objects) collect(frame.objects);
    }
    stable_sort_by_paint_order(pictures);
    for (ImageObject* image : pictures) writer.add_image(image);

    for (PageObject& block : page->headers) {
        if (auto* text = block.get_text()) writer.add_text(text);
    }
    // Shapes follow the reading order: a reader (or a screen reader) walking the slide takes
    // the header, the columns of a page one after the other with the tables in their places, the
    // footer. Pictures stay behind.
    for (auto& section : page->sections) {
        for (auto& column : section.columns) {
            std::vector<std::size_t> order(column.objects.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            write_flow_blocks(writer, column.objects, order, images_on);
        }
    }
    for (auto& frame : page->fat_objects) {
        write_flow_blocks(writer, frame.objects,
                          core::PageLayout::frame_reading_order(frame, page->width, page->height), images_on);
    }
    for (PageObject& block : page->footers) {
        if (auto* text = block.get_text()) writer.add_text(text);
    }
    // A slide whose parts cannot be set aside stays in memory.
    if (!parts_folder.empty()) (void)document.SetAside(*slide, parts_folder);
}

bool pptx_marker::Save(const std::function<bool()>& cancelled) { return document.Save(cancelled); }

}  // namespace quarnel::conversion::ppt
