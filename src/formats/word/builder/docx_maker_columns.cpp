// Body blocks, newspaper-column sections and floating frames of a page.

#include <cmath>
#include <numeric>
#include <vector>

#include "composition/page_layout.h"
#include "formats/word/builder/docx_maker.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::Column;
using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::PageObject;
using qeldocx::model::Paragraph;
using qeldocx::model::SectionBreak;

// Turns a page's laid-out objects into document blocks, either in the body flow, in newspaper
// columns or in floating frames. Column objects go through the same dispatch as plain body
// objects, and their section break is written after them. Floating frames use the overloads that
// take the frame, which place their output through anchor_paragraph. Members such as
// image_run_paragraph, column_width_twips, stacking_run and stacking_column carry context into
// those writers, so they must be set before each call.
void DocxMaker::make_page_object(const PageObject& object) {
    const ImageObject* image = object.get_image();
    if (image == nullptr || image->wrap_type != olvan::common::kWrapTopAndBottom) {
        image_run_paragraph = nullptr;
    }
    if (const auto* text = object.get_text()) {
        make_text(text, true);
    } else if (image != nullptr) {
        make_image(image, kContainerBodyPageObject, nullptr, 0.0f);
    } else if (auto* table = object.get_table()) {
        make_table(table);
    } else if (auto* list = object.get_list()) {
        make_list(list);
    } else if (auto* catalogue = object.get_catalogue()) {
        make_catalogue(catalogue);
    }
}

void DocxMaker::make_multi_column(const std::vector<Column>& columns) {
    const std::size_t n = columns.size();
    std::vector<int> widths;
    std::vector<int> spaces;
    widths.reserve(n);
    for (const Column& c : columns) {
        // Edges round outwards, and the gaps below reuse the same rounded edges, so columns and
        // gaps add up without drift. At 20 twips a point, a column from 72.02 to 300.01 runs from
        // 1440 to 6001, 4561 wide; a next column at 320.03 starts at 6400, leaving a gap of 399.
        const int w = static_cast<int>(std::ceil(static_cast<double>(c.rect.right) * utils::kTwipsPerPoint)) -
                      static_cast<int>(std::floor(static_cast<double>(c.rect.left) * utils::kTwipsPerPoint));
        // An empty or inverted rectangle still yields a width of one twip.
        widths.push_back(w < 2 ? 1 : w);
    }
    for (std::size_t j = 1; j < n; ++j) {
        const int s =
            static_cast<int>(std::floor(static_cast<double>(columns[j].rect.left) * utils::kTwipsPerPoint)) -
            static_cast<int>(std::ceil(static_cast<double>(columns[j - 1].rect.right) * utils::kTwipsPerPoint));
        // Columns that touch or overlap get a gap of 0, never a negative one.
        spaces.push_back(s < 1 ? 0 : s);
    }
    for (std::size_t j = 0; j < n; ++j) {
        image_run_paragraph = nullptr;
        // A lone column passes 0, as outside columns; the reset after the loop keeps this width
        // from reaching later blocks.
        column_width_twips = n > 1 ? widths[j] : 0;
        for (const PageObject& o : columns[j].objects) make_page_object(o);
        column_width_twips = 0;
        image_run_paragraph = nullptr;
        // An empty column still gets its break, so the columns after it keep their positions.
        if (j + 1 < n) append_collapsed_paragraph().appendColumnBreak();
    }
    // Word keeps a section's properties at its end, so the break that defines these columns must
    // follow their content.
    Paragraph& p = append_collapsed_paragraph();
    SectionBreak& section = p.insertSectionBreak(document, qeldocx::model::Continuous);
    set_page_columns_custom_twips(section, widths, spaces);
    if (current_page >= 0 && static_cast<std::size_t>(current_page) < pages.size()) {
        apply_page_setup(section.setup, pages[static_cast<std::size_t>(current_page)]);
    }
}

void DocxMaker::set_page_columns_custom_twips(SectionBreak& section, const std::vector<int>& widths,
                                              const std::vector<int>& spaces) {
    auto& columns = section.setup.columns;
    columns.columns.clear();
    if (widths.size() <= 1) {
        columns.mode = qeldocx::model::SectionColumns::SpaceOnly;
        return;
    }
    columns.mode = qeldocx::model::SectionColumns::Custom;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        qeldocx::model::SectionColumns::Column c;
        c.width = widths[i];
        // The last column has no gap after it, so its space stays unset.
        if (i + 1 < widths.size() && i < spaces.size()) c.space = spaces[i];
        columns.columns.push_back(c);
    }
}

void DocxMaker::make_fat(const FatObject& fat) {
    if (!docx_rect_frame_valid(fat.outer_rect) || fat.objects.empty()) return;
    bool anything_written = false;
    bool all_pictures = true;
    for (const PageObject& o : fat.objects) {
        const ImageObject* image = o.get_image();
        // Anything but an image counts as output; an image counts only when neither its own flag
        // nor its token suppresses it.
        if (image == nullptr) {
            all_pictures = false;
            anything_written = true;
        } else if (!image->suppressed && !is_output_suppressed(image->output_token)) {
            anything_written = true;
        }
    }
    if (!anything_written) return;
    // The shared text box is opened only when some member is not a picture; the texts below are
    // then appended to it as paragraphs.
    if (!all_pictures && fat.is_single_column) make_single_column_fat(fat);

    // Stacks hold pointers to frames of one floating object, so a new object must not join those
    // of the last.
    stacked_frames.clear();
    stacking_run = 0;
    // The blocks go into the document in reading order (columns one after the other), so that a
    // reader walking the text boxes takes the page as it reads; each box keeps its own place and
    // its stacking height. Texts stack only within the run of texts that no other member of the
    // frame comes between from the top of the page down, and only within their reading column: a box
    // holds one column's blocks, so its text is read where the column is.
    std::vector<std::size_t> runs(fat.objects.size(), 0);
    // Members stored as text, text, image, text get runs 0, 0, 1, 1, so the last text cannot stack
    // under the first two.
    for (std::size_t i = 0, run = 0; i < fat.objects.size(); ++i) {
        if (fat.objects[i].get_text() == nullptr) ++run;
        runs[i] = run;
    }
    const olvan::common::Page* page =
        current_page >= 0 && static_cast<std::size_t>(current_page) < pages.size() ? &pages[current_page] : nullptr;
    // Without a current page, members keep their stored order and all share column 0.
    std::vector<std::size_t> order(fat.objects.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::size_t> columns(fat.objects.size(), 0);
    if (page != nullptr) order = core::PageLayout::frame_reading_order(fat, page->width, page->height, &columns);
    for (const std::size_t index : order) {
        const PageObject& o = fat.objects[index];
        stacking_run = runs[index];
        stacking_column = columns[index];
        if (const auto* text = o.get_text()) {
            make_text(fat, text, true);
            previous_fat_member = &o;
            continue;
        }
        if (const auto* image = o.get_image()) {
            // An earlier text leaves current_paragraph inside its frame, so it is put back to the
            // anchor before an image is written.
            current_paragraph = anchor_paragraph;
            make_image(image, kContainerFatObjectChild, nullptr, 0.0f);
            continue;
        } else if (auto* table = o.get_table()) {
            make_table(fat, table);
        } else if (auto* list = o.get_list()) {
            make_list(fat, list);
        } else if (auto* catalogue = o.get_catalogue()) {
            make_catalogue(fat, catalogue);
        }
        previous_fat_member = &o;
    }
}

void DocxMaker::make_single_column_fat(const FatObject& fat) {
    const auto& box = docx_rect_content_valid(fat.inner_rect) ? fat.inner_rect : fat.outer_rect;
    qeldocx::model::TextFrame* frame = append_text_frame(*anchor_paragraph, docx_rect_emu(box), false, "", "", false);
    // The box takes the lowest stacking height among its counted texts; a member that is not text,
    // or a counted text without a usable paint order, leaves the height unset.
    if (const auto z = docx_fat_text_anchor_relative_height(fat)) {
        frame->relativeHeight = static_cast<int32_t>(*z);
    }
    current_text_frame = frame;
    fat_frame_fresh = true;
}

}  // namespace quarnel::conversion::docx
