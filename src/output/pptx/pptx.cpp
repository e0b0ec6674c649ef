/*
 * Writes the document's pages as PowerPoint packages: all pages through the member marker, or one
 * package per page through a local marker when split_pages is set. Either way the marker gets its
 * page-to-slide map and page size before pages are appended, and Save comes last. Cancellation is
 * polled before each page. Only the split path has earlier files to take back, so only it calls
 * remove_written_files.
 */
#include "output/pptx/pptx.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "utils/file_manager.h"
#include "utils/qel_logger.h"
#include "utils/string_utils.h"
#include "utils/file_removal.h"

namespace quarnel::conversion::ppt {

using utils::FileManager;

Pptx::Pptx(const std::string& input, const std::string& password, const std::string& output,
           const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertPptx, options), marker(output_path, options) {
    marker.set_image_temp_path(file_manager.get_image_directory());
}

Pptx::~Pptx() = default;

int Pptx::save_document() {
    if (!running || cancelled || poll_cancel()) return base::kCancelled;
    auto& pages = document.pages;
    if (!options.split_pages) {
        // Links between pages jump to the slide of the page's first appearance.
        std::map<int32_t, int32_t> page_slides;
        // Slides count from 1, and emplace leaves an existing key alone, which keeps the first
        // appearance. Page indexes 4, 4, 7 give 4 -> 1 and 7 -> 3.
        for (std::size_t i = 0; i < pages.size(); ++i) page_slides.emplace(pages[i].page_index, static_cast<int32_t>(i) + 1);
        marker.set_page_slides(std::move(page_slides));
        // front() is undefined on an empty list, so without pages the size is left unset and Save
        // still runs.
        if (!pages.empty()) marker.SetPageSize(pages.front().width, pages.front().height);
        for (auto& page : pages) {
            if (poll_cancel()) return base::kCancelled;
            marker.AppendPage(&page);
        }
        if (poll_cancel()) return base::kCancelled;
        if (!marker.Save()) {
            log_error("PowerPoint package not written. path={}, reason={}", output_path, marker.last_error());
            return base::kNotWritten;
        }
        written_files.push_back(output_path);
        return base::kSuccess;
    }
    for (auto& page : pages) {
        if (poll_cancel()) {
            remove_written_files();
            return base::kCancelled;
        }
        std::string name = file_manager.get_file_name();
        const std::string path = FileManager::get_unique_filename(file_manager.get_parent_directory(), name, ".pptx");
        pptx_marker one(path, options);
        one.set_image_temp_path(file_manager.get_image_directory());
        // Each split package holds a single slide, so its map has one entry: this page's own
        // index, leading to slide 1.
        one.set_page_slides({{page.page_index, 1}});
        one.SetPageSize(page.width, page.height);
        one.AppendPage(&page);
        if (!one.Save()) {
            log_error("PowerPoint package not written. path={}, reason={}", path, one.last_error());
            remove_written_files();
            return base::kNotWritten;
        }
        written_files.push_back(path);
    }
    return base::kSuccess;
}

void Pptx::remove_written_files() {
    const std::size_t removed = utils::remove_files(written_files);
    if (removed > 0) log_error("PowerPoint output incomplete; removed the {} page file(s) already written.", removed);
}

}  // namespace quarnel::conversion::ppt
