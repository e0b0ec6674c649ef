/*
 * Writes the document's pages as RTF, through one writer for the whole output or a new writer per
 * page when split_pages is set. A writer is tested with is_open before it gets a page, and its
 * result is known only from Close, so a path is recorded in written_files after Close reports
 * success.
 */
#include "output/rtf/rtf.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "output/rtf/RTF.h"
#include "utils/file_manager.h"
#include "utils/qel_logger.h"
#include "utils/string_utils.h"
#include "utils/file_removal.h"

namespace quarnel::conversion::rtf {

using utils::FileManager;

Rtf::Rtf(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options)
    : Converter(input, password, output, olvan::common::kConvertRtf, options) {}

int Rtf::save_document() {
    if (!running || cancelled) return base::kCancelled;
    return options.split_pages ? save_split_files() : save_single_file();
}

int Rtf::save_single_file() {
    qelrtf::RTF writer(output_path, options);
    if (!writer.is_open()) return base::kNotWritten;
    for (const auto& page : document.pages) {
        if (poll_cancel()) {
            // The writer is already open on the output path at this point, so a cancelled run ends
            // with Discard instead of Close.
            writer.Discard();
            log_info("RTF output cancelled; nothing written. path={}", output_path);
            return base::kCancelled;
        }
        writer.AppendPage(page);
    }
    // Unlike the split path, this one hands the writer's own code back to the caller unchanged.
    const int rc = writer.Close();
    if (rc == base::kSuccess) written_files.push_back(output_path);
    return rc;
}

int Rtf::save_split_files() {
    for (const auto& page : document.pages) {
        if (poll_cancel()) {
            remove_written_files();
            return base::kCancelled;
        }
        std::string name = file_manager.get_file_name();
        std::string path;
        try {
            path = FileManager::get_unique_filename(file_manager.get_parent_directory(), name, ".rtf");
        } catch (const std::exception& e) {
            log_error("RTF output folder not usable: {}", e.what());
            remove_written_files();
            return base::kNotWritten;
        }
        qelrtf::RTF writer(path, options);
        // Starts as a failure so that a writer that did not open takes the same cleanup branch
        // below as one whose Close failed.
        int rc = base::kNotWritten;
        if (writer.is_open()) {
            writer.AppendPage(page);
            rc = writer.Close();
        }
        if (rc != base::kSuccess) {
            remove_written_files();
            return base::kNotWritten;
        }
        written_files.push_back(path);
    }
    return base::kSuccess;
}

void Rtf::remove_written_files() {
    const std::size_t removed = utils::remove_files(written_files);
    if (removed > 0) log_error("RTF output incomplete; removed the {} page file(s) already written.", removed);
}

}  // namespace quarnel::conversion::rtf
