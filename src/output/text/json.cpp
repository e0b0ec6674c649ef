/*
 * Writes the document's pages as JSON, collected by one maker into a single output or by a new
 * maker per page when split_pages is set. The recorded path is the one the maker reports after
 * saving, not the one it was given. The single-output path releases its maker, so it can run only
 * once per object.
 */
#include "output/text/json.h"

#include <filesystem>
#include <system_error>

#include "utils/file_manager.h"
#include "utils/qel_logger.h"
#include "utils/string_utils.h"
#include "utils/file_removal.h"

namespace quarnel::conversion {

using utils::FileManager;

Json::Json(const std::string& input, const std::string& password, const std::string& output,
           const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertJson, options),
      maker(std::make_unique<JsonMaker>(options)) {
    maker->set_output_path(output_path);
}

Json::~Json() = default;

int Json::save_document() {
    if (!running || cancelled) return base::kCancelled;
    if (options.split_pages) {
        // With images included, a page's output is named as a .zip archive, otherwise as a plain
        // .json file.
        const std::string extension = options.include_images ? ".zip" : ".json";
        for (const auto& page : document.pages) {
            std::string name = file_manager.get_file_name();
            const std::string path =
                FileManager::get_unique_filename(file_manager.get_parent_directory(), name, extension);
            JsonMaker one(options);
            one.set_output_path(path);
            one.make_page(page);
            if (!one.save()) {
                remove_written_files();
                return base::kNotWritten;
            }
            written_files.push_back(one.get_output_path());
        }
        return base::kSuccess;
    }
    for (const auto& page : document.pages) maker->make_page(page);
    const bool ok = maker->save();
    // Read before reset(), since the maker that holds the path is gone afterwards.
    const std::string written = maker->get_output_path();
    maker.reset();
    if (!ok) return base::kNotWritten;
    written_files.push_back(written);
    return base::kSuccess;
}

void Json::remove_written_files() {
    const std::size_t removed = utils::remove_files(written_files);
    if (removed > 0) log_error("JSON output incomplete; removed the {} page file(s) already written.", removed);
}

}  // namespace quarnel::conversion
