/*
 * Writes the document's pages as plain text through one maker that serves both modes. For a single
 * output every page is passed to the maker before one save; with split_pages each page is made and
 * saved in turn under its own unique name. The running and cancelled flags are read once, on
 * entry.
 */
#include "output/text/txt.h"

#include <filesystem>
#include <system_error>

#include "utils/file_manager.h"
#include "utils/qel_logger.h"
#include "utils/string_utils.h"
#include "utils/file_removal.h"

namespace quarnel::conversion {

using utils::FileManager;

Txt::Txt(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertTxt, options), maker(options) {}

int Txt::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (options.split_pages) {
        for (const auto& page : document.pages) {
            std::string name = file_manager.get_file_name();
            maker.make_page(page);
            const std::string path =
                FileManager::get_unique_filename(file_manager.get_parent_directory(), name, ".txt");
            // A failed page ends the run: the files recorded for earlier pages are removed, so the
            // caller is not left with part of the set.
            if (!maker.save(path)) {
                remove_written_files();
                return base::kNotWritten;
            }
            written_files.push_back(path);
        }
        return base::kSuccess;
    }
    for (const auto& page : document.pages) maker.make_page(page);
    if (!maker.save(output_path)) return base::kNotWritten;
    written_files.push_back(output_path);
    return base::kSuccess;
}

void Txt::remove_written_files() {
    const std::size_t removed = utils::remove_files(written_files);
    if (removed > 0) log_error("Plain-text output incomplete; removed the {} page file(s) already written.", removed);
}

}  // namespace quarnel::conversion
