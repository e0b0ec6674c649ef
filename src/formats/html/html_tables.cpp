// Tables, pictures and floating frames of the HTML writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "formats/html/html_writer.h"
#include "graphics/cv_utils.h"
#include "utils/atomic_file.h"
#include "utils/file_manager.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace qelhtml {

using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextObject;
using quarnel::log_error;
using quarnel::log_warning;
using quarnel::utils::QelCVUtils;

namespace {

std::string join(const std::string& left, const std::string& right) {
    if (left.empty()) return right;
    if (left.back() == '/') return left + right;
    return left + "/" + right;
}

// Entry `index` (counted from 1) of a per-row or per-column list, when the list has it.
bool entry_at(const std::vector<int32_t>& values, int32_t index, int32_t& value) {
    // Rows and columns count from 1: with three entries, index 3 reads values[2], while 0 and 4
    // return false and leave `value` untouched.
    if (index < 1 || static_cast<std::size_t>(index) > values.size()) return false;
    value = values[static_cast<std::size_t>(index) - 1];
    return true;
}

// Where a picture goes: its box's left, top and height, and its width too, so that a raster whose
// pixels do not have the box's proportions (a thin rule, a stretched image) keeps the box's size.
std::string picture_location_css(const Rect& rect) {
    std::string css = HtmlWriter::object_location_to_css(rect, true);
    const float width = rect.right - rect.left;
    // A NaN, infinite, zero or negative width adds nothing, so no broken declaration reaches the
    // style.
    if (std::isfinite(width) && width > 0.0f) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "width: %gpt;", static_cast<double>(width));
        css += buffer;
    }
    return css;
}

}  // namespace

// Encodes the picture as PNG, stores it in resource_dir and only then appends the img element, so
// an element appears only for a file that was written. A picture without pixels is skipped and the
// output goes on; a file that cannot be written sets `failed`, which ends the page loop in write.
void HtmlWriter::write_picture(HtmlElement parent, const ImageObject& image, int n, const std::string& style) {
    std::vector<uint8_t> bytes;
    if (!QelCVUtils::has_image_data(image) || !QelCVUtils::encode_image_by_object(image, ".png", bytes) ||
        bytes.empty()) {
        // Nothing to show: no element pointing at a missing file.
        log_warning("HTML output: picture without usable pixels left out. page={}, picture={}", writing_page_index, n);
        return;
    }
    // A file of that name already in the folder is left alone: the picture takes the first free
    // name, "<page>_<n>(1).png", ...
    std::string path;
    std::string error;
    try {
        std::string stem = std::to_string(page_counter) + "_" + std::to_string(n);
        path = quarnel::utils::FileManager::get_unique_filename(resource_dir, stem, ".png");
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::string written;
    // When the name search threw, `path` is still empty and the write is not tried, so `error`
    // keeps the exception's text for the log.
    if (path.empty() ||
        !quarnel::utils::write_file_atomically(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error, &written)) {
        log_error("Save HTML picture failed. path={}, reason={}", path, error);
        failed = true;
        return;
    }
    // The file may have been published under another name than `path`, so both the cleanup list
    // and the link use `written`.
    written_files.push_back(written);
    const std::string name =
        quarnel::utils::StringUtils::path_to_u8str(quarnel::utils::StringUtils::u8str_to_path(written).filename());

    std::string source;
    // The same cases as in page_goes_to_own_file, plus navigation without splitting, where the
    // content page lies in the resource folder. Otherwise the page is the output file beside that
    // folder, and the address needs the folder's name in front, as in "report/1_2.png".
    if (navigation_enabled || (!is_first_page && split_enabled)) {
        // The page is written into the resource folder itself.
        source = name;
    } else {
        std::string folder;
        if (quarnel::utils::FileManager::is_directory(resource_dir)) {
            folder = quarnel::utils::StringUtils::path_to_u8str(
                quarnel::utils::StringUtils::u8str_to_path(resource_dir).filename());
        }
        // The folder's name comes from the output file and may hold any character, so it is
        // encoded; the picture's name is built from the two counters.
        source = join(url_path(folder), name);
    }
    const HtmlElement img = parent.AppendChild(qelhtml::IMG);
    img.SetCommonAttribute("src", source);
    if (!style.empty()) img.SetStyle(style);
}

HtmlElement HtmlWriter::append_image(HtmlElement parent, const ImageObject& image, int n) {
    write_picture(parent, image, n, picture_location_css(image.rect));
    return {};
}

// With `use_rect` the picture takes the box given by the caller instead of its own; append_fat
// uses this to stretch it over the outer box. The z-index keeps the paint order of overlapping
// pictures.
HtmlElement HtmlWriter::append_image(HtmlElement parent, const PageObject& object, int n, bool use_rect,
                                     const Rect& rect) {
    const ImageObject* image = object.get_image();
    if (image == nullptr) return {};
    write_picture(parent, *image, n,
                  picture_location_css(use_rect ? rect : object.rect) +
                      "z-index: " + std::to_string(picture_layer(object)) + ";");
    return {};
}

// The object's own paint order wins when it is 0 or more; otherwise the image's is used. An object
// with -1 holding an image with 7 gives 7, and one without an image gives -1.
int32_t HtmlWriter::picture_layer(const PageObject& object) {
    const ImageObject* image = object.get_image();
    return object.source_paint_order >= 0 ? object.source_paint_order
                                          : (image != nullptr ? image->source_paint_order : -1);
}

// Text without a usable paint order goes to top_layer, above the pictures that page_top_layer
// looked at.
int32_t HtmlWriter::text_layer(const TextObject& text) const {
    return text.has_paint_order && text.max_paint_order >= 0 ? text.max_paint_order : top_layer;
}

// Gives the layer one above the highest picture among headers, columns, fat objects and footers:
// pictures at 3 and 8 give 9, and a page without any gives 1.
int32_t HtmlWriter::page_top_layer(const Page& page) {
    int32_t top = 0;
    const auto visit = [&](const PageObject& object) {
        if (object.get_image() != nullptr) top = std::max(top, picture_layer(object));
    };
    for (const PageObject& object : page.headers) visit(object);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& object : column.objects) visit(object);
        }
    }
    for (const FatObject& fat : page.fat_objects) {
        for (const PageObject& object : fat.objects) visit(object);
    }
    for (const PageObject& object : page.footers) visit(object);
    // At the largest int32_t the value stays as it is, since adding 1 would overflow.
    return top < std::numeric_limits<int32_t>::max() ? top + 1 : top;
}

HtmlElement HtmlWriter::append_flow_image(HtmlElement parent, const PageObject& object, int n) {
    const ImageObject* image = object.get_image();
    if (image == nullptr) return {};
    // Shown at its size on the page (not its pixel size), never wider than the window.
    const float width = object.rect.right - object.rect.left;
    std::string style;
    // A width of 300 gives "width: 300pt; max-width: 100%;" (the doubled percent sign prints one).
    // Without a usable width the style stays empty and write_picture sets no style attribute.
    if (std::isfinite(width) && width > 0.0f) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "width: %gpt; max-width: 100%%;", static_cast<double>(width));
        style = buffer;
    }
    write_picture(parent, *image, n, style);
    return {};
}

// `counter` is shared with the caller, so picture numbers continue across the objects of a page
// and their file names stay apart. It moves on only for pictures that have pixel data.
HtmlElement HtmlWriter::append_fat(HtmlElement parent, const FatObject& fat, int& counter) {
    for (const PageObject& object : fat.objects) {
        if (!object.content) continue;
        if (const TextObject* text = object.get_text()) {
            append_text(parent, *text, Rect{0, 0, 0, 0}, true);
        } else if (object.get_catalogue() != nullptr) {
            append_catalogue(parent, object);
        } else if (object.get_list() != nullptr) {
            append_list(parent, object);
        } else if (object.get_table() != nullptr) {
            append_table(parent, object, counter, true);
        } else if (const ImageObject* image = object.get_image()) {
            if (QelCVUtils::has_image_data(*image)) {
                append_image(parent, object, counter, true, fat.outer_rect);
                counter += 1;
            }
        }
    }
    return {};
}

// Walks the cells in their stored order, opening a row whenever the start row changes, and places
// the table's pictures in the cells on the way. `flow` leaves the table in the normal text flow;
// otherwise it is put at its box on the page.
HtmlElement HtmlWriter::append_table(HtmlElement parent, const PageObject& object, int& counter, bool flow) {
    const TableObject* table = object.get_table();
    if (table == nullptr) return {};
    const HtmlElement element = parent.AppendChild(qelhtml::TABLE);
    HtmlElement row;
    int32_t row_number = 0;
    const float table_area = (table->rect.right - table->rect.left) * (table->rect.bottom - table->rect.top);
    // Each picture of the table goes into the first cell that takes it; the model is not changed.
    std::vector<bool> placed(table->images.size(), false);

    for (std::size_t i = 0; i < table->cell_positions.size(); ++i) {
        // Named apart, not as a structured binding: the lambdas below capture the box.
        const auto& p = table->cell_positions[i].first;
        const auto& c = table->cell_positions[i].second;
        std::string style = "position: relative; border: 1px solid black; padding: 0px;";
        // Cells must come grouped by start row, since returning to an earlier row would open
        // another tr. The empty() test opens a row for the first cell even if its start row is 0.
        if (p.start_row != row_number || row.empty()) {
            row = element.AppendChild(qelhtml::TR);
            int32_t height = 0;
            if (entry_at(table->row_heights, p.start_row, height)) {
                row.SetStyle("height: " + std::to_string(height) + "pt;");
            }
            row_number = p.start_row;
        }
        const HtmlElement cell = row.AppendChild(qelhtml::TD);
        // Both ends are inclusive: rows 2 to 4 give a rowspan of 3.
        if (p.end_row > p.start_row) {
            cell.SetCommonAttribute("rowspan", std::to_string(p.end_row - p.start_row + 1));
        }
        // A cell over several columns gets no width, because the list holds the widths of single
        // columns.
        if (p.end_col > p.start_col) {
            cell.SetCommonAttribute("colspan", std::to_string(p.end_col - p.start_col + 1));
        } else {
            int32_t width = 0;
            if (entry_at(table->col_widths, p.start_col, width)) {
                style += "width: " + std::to_string(width) + "pt;";
            }
        }
        static const std::vector<TextObject> kNoTexts;
        // The lists of texts and backgrounds may be shorter than the list of cells; a cell beyond
        // their end has no text or no background.
        const std::vector<TextObject>& texts = i < table->cell_texts.size() ? table->cell_texts[i] : kNoTexts;
        for (const TextObject& text : texts) append_text(cell, text, c, false);
        if (i < table->cell_backgrounds.size()) {
            style += "background-color: " + rgba_css(table->cell_backgrounds[i]) + ";";
        }
        // Set once, when all parts are collected: SetStyle appends an attribute, so a second call
        // would give the cell two style attributes.
        cell.SetStyle(style);

        for (std::size_t k = 0; k < table->images.size(); ++k) {
            if (placed[k]) continue;
            const ImageObject& picture = table->images[k];
            const Rect& r = picture.rect;
            const float w = r.right - r.left;
            const float h = r.bottom - r.top;
            // Thin pictures, 10 units or less on one side, are not placed. Written as a negated
            // comparison so that a NaN size is skipped too.
            if (!(std::min(w, h) > 10.0f)) continue;
            // A picture must cover less than 70% of the table. In a table of 400 by 200 the limit
            // is 56000, so one of 300 by 200 (60000) is left out.
            if (!(0.7f * table_area > w * h)) continue;
            // The picture may stick out of the cell by 10 units on each side, but not below 0: a
            // cell from 50 to 150 accepts 40 to 160, and one starting at 4 accepts from 0.
            const float lx = std::max(c.left - 10.0f, 0.0f);
            const float ly = std::max(c.top - 10.0f, 0.0f);
            const auto inside_x = [&](float x) { return lx <= x && x <= c.right + 10.0f; };
            const auto inside_y = [&](float y) { return ly <= y && y <= c.bottom + 10.0f; };
            if (!inside_x(r.left) || !inside_y(r.top) || !inside_x(r.right) || !inside_y(r.bottom)) {
                continue;
            }
            bool covers_text = false;
            for (const TextObject& text : texts) {
                // A picture that meets text of this cell is not put here, but stays unplaced and
                // is tried again with the following cells.
                if (text.rect.intersect(r, 0.0f)) {
                    covers_text = true;
                    break;
                }
            }
            if (covers_text) continue;
            // The cell is styled "position: relative", so the offset counts from its corner: a
            // picture at 120 in a cell starting at 100 gets 20. The size is rounded up, 50.2 to
            // 51.
            const float left = r.left - c.left;
            const float top = r.top - c.top;
            const Rect local{left, top, left + std::ceil(w), top + std::ceil(h)};
            write_picture(cell, picture, counter, picture_location_css(local));
            counter += 1;
            // Marked whether or not a file came out of it, so a picture without usable pixels is
            // not tried again in the next cell.
            placed[k] = true;
        }
    }
    // A placed table lies on top_layer, the layer that text without a paint order also gets.
    element.SetStyle((flow
                          ? std::string()
                          : object_location_to_css(table->rect, true) + "z-index: " + std::to_string(top_layer) + ";") +
                     "border-collapse: collapse;");
    return {};
}

}  // namespace qelhtml
