/*
 * Writes the document's pages as OFD, into one package at the output path or, with split_pages,
 * into one package per page. The constructor readies the marker for the single package; the split
 * path builds a new marker for each page through the same make_marker, so both carry the same
 * image folder and font. A path enters written_files only after its save returned 0, and a split
 * run that fails or is cancelled hands that list to remove_written_files.
 */
#include "output/ofd/ofd.h"

#include <filesystem>
#include <system_error>

#include "utils/file_manager.h"
#include "utils/qel_logger.h"
#include "utils/string_utils.h"
#include "utils/file_removal.h"

namespace quarnel::conversion::ofd {

using utils::FileManager;

Ofd::Ofd(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertOfd, options) {
    // Must come before make_marker, which reads font_path while it builds the marker.
    font_path = get_ocr_fallback_font_file();
    marker = make_marker(output_path);
}

Ofd::~Ofd() = default;

ofd_marker Ofd::make_marker(const std::string& path) const {
    ofd_marker m(path, options);
    m.set_image_temp_path(file_manager.get_image_directory());
    m.set_font_path(font_path);
    return m;
}

int Ofd::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (document.pages.empty()) {
        log_error("OFD output has no page to write; nothing written. path={}", output_path);
        return base::kNothingToConvert;
    }
    if (!options.split_pages) {
        // The empty check above is what makes front() valid here. The first page sets the size
        // passed for the whole package, and the casts drop any fraction: a width of 595.9 is
        // passed as 595.
        const auto& first = document.pages.front();
        marker.SetPageSize(static_cast<int32_t>(first.width), static_cast<int32_t>(first.height));
        for (const auto& page : document.pages) {
            if (poll_cancel()) return base::kCancelled;
            marker.AppendPage(&page);
        }
        if (poll_cancel()) return base::kCancelled;
        const int rc = marker.Save();
        if (rc != 0) {
            log_error("OFD package not written. path={}, code={}, reason={}", output_path, rc, marker.last_message());
            return rc;
        }
        written_files.push_back(output_path);
        return base::kSuccess;
    }
    for (const auto& page : document.pages) {
        if (poll_cancel()) {
            remove_written_files();
            return base::kCancelled;
        }
        std::string name = file_manager.get_file_name();
        std::string path;
        // An exception from the path lookup ends here as a return code, after the packages of
        // earlier pages have been removed.
        try {
            path = FileManager::get_unique_filename(file_manager.get_parent_directory(), name, ".ofd");
        } catch (const std::exception& e) {
            log_error("OFD output folder unusable; nothing written. reason={}", e.what());
            remove_written_files();
            return base::kNotWritten;
        }
        ofd_marker page_marker = make_marker(path);
        page_marker.SetPageSize(static_cast<int32_t>(page.width), static_cast<int32_t>(page.height));
        page_marker.AppendPage(&page);
        const int rc = page_marker.Save();
        if (rc != 0) {
            log_error("OFD page package not written. path={}, code={}, reason={}", path, rc,
                      page_marker.last_message());
            remove_written_files();
            return rc;
        }
        written_files.push_back(path);
    }
    return base::kSuccess;
}

void Ofd::remove_written_files() {
    const std::size_t removed = utils::remove_files(written_files);
    if (removed > 0) log_error("OFD output incomplete; removed the {} page file(s) already written.", removed);
}

}  // namespace quarnel::conversion::ofd
