/*
 * Saves a document page by page: each round polls for a cancel, obtains a free name, lets the
 * format's writer produce the file and records the name it was published under. The list `written`
 * is both the result for the caller and the clean-up list, so a cancel or a fatal failure hands it
 * over for removal. The Converter method runs the same loop with its own folder, stem, pages and
 * cancel poll.
 */
#include "conversion/page_files.h"

#include <exception>

#include "conversion/converter.h"
#include "model/convert_options.h"
#include "utils/atomic_file.h"
#include "utils/file_manager.h"
#include "utils/file_removal.h"
#include "utils/logger.h"
#include "utils/work_status.h"

namespace quarnel::base {

namespace {

// Takes the whole list, including names it held before the save began, so callers should pass it
// in empty.
void remove_unfinished_files(const PageFileSave& save, std::vector<std::string>& written) {
    const std::size_t removed = utils::remove_files(written);
    if (removed > 0) {
        log_error("{} incomplete; removed the {} {} already written.", save.label, removed, save.kind);
    }
}

}  // namespace

int save_page_files(const std::string& folder, const std::string& stem, std::size_t page_count,
                    const PageFileSave& save, const std::function<bool()>& cancelled, const PageFileWriter& write,
                    std::vector<std::string>& written) {
    int result = kSuccess;
    for (std::size_t i = 0; i < page_count; ++i) {
        if (cancelled && cancelled()) {
            remove_unfinished_files(save, written);
            return kCancelled;
        }
        std::string name = stem;
        std::string path;
        try {
            path = utils::FileManager::get_unique_filename(folder, name, save.extension);
        } catch (const std::exception& e) {
            log_error("{} folder not usable; page file {} not written. folder={}, reason={}", save.label, i + 1, folder,
                      e.what());
            if (!save.continue_after_failure) {
                remove_unfinished_files(save, written);
                return kNotWritten;
            }
            // Keeps the code of the first failure; later ones do not replace it.
            if (result == kSuccess) result = kNotWritten;
            continue;
        }
        // Reports i as the pages already dealt with, so the first page shows 0 and the full count
        // comes only after the loop.
        utils::report_work_status(utils::WorkPhase::kWritingPages, i, page_count);
        int rc = kSuccess;
        {
            // The host counts the page files; the writing steps inside one file are not told.
            const utils::WorkStatusScope quiet({});
            rc = write(i, path);
        }
        if (rc == kSuccess) {
            // The page file keeps the name it was published under (a name taken meanwhile sends
            // it to the next free one).
            written.push_back(utils::PublishNotes::final_path(path));
            continue;
        }
        // Tested before continue_after_failure, so a cancel inside a write cleans up even when
        // failed pages are tolerated.
        if (rc == kCancelled) {
            remove_unfinished_files(save, written);
            return kCancelled;
        }
        if (!save.continue_after_failure) {
            remove_unfinished_files(save, written);
            return rc;
        }
        if (result == kSuccess) result = rc;
    }
    utils::report_work_status(utils::WorkPhase::kWritingPages, page_count, page_count);
    return result;
}

}  // namespace quarnel::base

namespace quarnel::common {

int Converter::save_page_files(const base::PageFileSave& save, const base::PageFileWriter& write,
                               std::vector<std::string>& written) {
    return base::save_page_files(
        file_manager.get_parent_directory(), file_manager.get_file_name(), document.pages.size(), save,
        [this] { return poll_cancel(); }, write, written);
}

}  // namespace quarnel::common
