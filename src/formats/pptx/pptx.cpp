#include "formats/pptx/pptx.h"

#include <map>

#include "utils/logger.h"

namespace quarnel::conversion::ppt {

common::FormatTraits Pptx::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::file(".pptx");
    traits.layout.floating_frames = true;
    traits.layout.split_region_blocks = true;
    traits.drops_page_backdrops = true;
    // The writer reads each picture's pixels once, when it writes it: until then they wait in a
    // temporary file, so that a long document does not hold every page's pictures at once.
    traits.picture_wait = common::FormatTraits::PictureWait::kSpilled;
    // No pass across pages before the layout: each page is laid out as soon as it is read.
    traits.lays_out_while_reading = true;
    return traits;
}

Pptx::Pptx(const std::string& input, const std::string& password, const std::string& output,
           const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options), marker(output_path, options) {
    marker.set_image_temp_path(file_manager.get_image_directory());
    marker.set_parts_folder(file_manager.get_image_directory());
}

Pptx::~Pptx() = default;

int Pptx::take_laid_out_page(std::size_t index) {
    if (options.split_pages || index >= document.pages.size()) return base::kSuccess;
    auto& page = document.pages[index];
    if (!writes_laid_out_page_now(index) || links_to_a_page_not_read(page)) {
        pack_glyphs_until_save(page, index);
        return base::kSuccess;
    }
    if (index == 0) marker.SetPageSize(page.width, page.height);
    // Every page read has its slide: its place in the document.
    for (; pages_with_slides < document.pages.size(); ++pages_with_slides) {
        slides_so_far.emplace(document.pages[pages_with_slides].page_index,
                              static_cast<int32_t>(pages_with_slides) + 1);
    }
    marker.set_page_slides(slides_so_far);
    marker.AppendPage(&page);
    laid_out_page_written(index);
    return base::kSuccess;
}

int Pptx::save_document() {
    if (!running || cancelled || poll_cancel()) return base::kCancelled;
    auto& pages = document.pages;
    if (!options.split_pages) {
        // Links between pages jump to the slide of the page's first appearance.
        std::map<int32_t, int32_t> page_slides;
        for (std::size_t i = 0; i < pages.size(); ++i)
            page_slides.emplace(pages[i].page_index, static_cast<int32_t>(i) + 1);
        marker.set_page_slides(std::move(page_slides));
        if (!pages.empty() && pages_written_early == 0) marker.SetPageSize(pages.front().width, pages.front().height);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (save_step_cancelled(i, pages.size())) return base::kCancelled;
            if (i < pages_written_early) continue;
            if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
            marker.AppendPage(&pages[i]);
            // The slide holds what it shows now: nothing reads the page again.
            olvan::common::release_page_content(pages[i]);
        }
        if (save_step_cancelled(pages.size(), pages.size())) return base::kCancelled;
        // The cancel holds while the package is packed, up to its move into place.
        if (!marker.Save([this] { return cancelled || poll_cancel(); })) {
            if (cancelled) {
                log_info("PowerPoint output cancelled; nothing written. path={}", output_path);
                return base::kCancelled;
            }
            log_error("PowerPoint package not written. path={}, reason={}", output_path, marker.last_error());
            return base::kNotWritten;
        }
        output_path = utils::PublishNotes::final_path(output_path);
        written_files.push_back(output_path);
        return base::kSuccess;
    }
    return save_page_files(
        {".pptx", "PowerPoint output"},
        [&](std::size_t i, std::string& path) -> int {
            if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
            auto& page = pages[i];
            pptx_marker one(path, options);
            one.set_image_temp_path(file_manager.get_image_directory());
            one.set_page_slides({{page.page_index, 1}});
            one.SetPageSize(page.width, page.height);
            one.AppendPage(&page);
            if (!one.Save()) {
                log_error("PowerPoint package not written. path={}, reason={}", path, one.last_error());
                return base::kNotWritten;
            }
            return base::kSuccess;
        },
        written_files);
}

}  // namespace quarnel::conversion::ppt
