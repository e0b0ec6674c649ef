#include "formats/image/image.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "pdf/pdf_manager.h"
#include "utils/atomic_file.h"
#include "utils/file_manager.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/work_folder.h"

namespace quarnel::conversion::image {

namespace fs = std::filesystem;
using quarnel::base::PDFManager;
using quarnel::engine::ContentStop;
using utils::FileManager;
using utils::QelCVUtils;
using utils::StringUtils;

namespace {

bool is_empty_directory(const std::string& path) {
    std::error_code ec;
    const fs::path p = StringUtils::u8str_to_path(path);
    return fs::is_directory(p, ec) && fs::is_empty(p, ec) && !ec;
}

// Closes the thread's document on every way out of the stage.
struct DocumentCloser {
    ~DocumentCloser() { PDFManager::close_document(); }
};

// For the length of the stage the conversion's cancel poll reaches into the page renders, and
// loading a page builds no text page and fonts: the pages are only drawn.
struct RenderOnlyScope {
    explicit RenderOnlyScope(std::function<bool()> poll) {
        PDFManager::set_cancel_poll(std::move(poll));
        PDFManager::set_collect_page_fonts(false);
    }
    ~RenderOnlyScope() {
        PDFManager::set_cancel_poll({});
        PDFManager::set_collect_page_fonts(true);
    }
    RenderOnlyScope(const RenderOnlyScope&) = delete;
    RenderOnlyScope& operator=(const RenderOnlyScope&) = delete;
};

// How often a conversion waiting for the image lock asks its cancel function.
constexpr auto kLockPollInterval = std::chrono::milliseconds(10);

// Writes the page picture to a hidden file beside `wanted` (same extension, so the codec is the
// same) and publishes it without replacing anything. The name the file got, or empty when it
// could not be written (nothing is left behind then).
std::string save_page_picture(const cv::Mat& mat, const std::string& wanted) {
    std::string temp;
    std::string error;
    const int fd = utils::create_sibling_temp_file(wanted, temp, error, true);
    if (fd < 0) {
        log_error("Cannot start the page image. path={}, reason={}", wanted, error);
        return {};
    }
    ::close(fd);
    std::string published;
    if (QelCVUtils::save_image_by_mat(mat, temp)) {
        published = utils::publish_no_replace(temp, wanted, error);
        if (published.empty()) log_error("Cannot publish the page image. path={}, reason={}", wanted, error);
    }
    if (published.empty()) {
        ::unlink(temp.c_str());
        utils::forget_temporary_path(temp);
    }
    return published;
}

}  // namespace

common::FormatTraits Image::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::of(utils::OutputNaming::Rule::kPagePictures);
    traits.adjust_options = [](base::ConvertOptions& o) { o.preferred_font_name[0] = '\0'; };
    traits.reports_image_scale = true;
    return traits;
}

Image::Image(const std::string& input, const std::string& password, const std::string& output,
             const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options) {
    // The base decided the output from the resolved selection: a file for one page, else a
    // folder (also when the selection is not resolved yet). Remember whether that folder is ours.
    single_file = options.selected_pages.size() == 1;
    created_output_folder = file_manager.created_output_folder();
}

int Image::parse_document_original_data() {
    if (FileManager::is_image(document.input_path)) {
        // Nothing is written for a picture; the folder the output decision made goes again.
        running = false;
        remove_outputs();
        return base::kEmptyImage;
    }

    // Only one image conversion renders at a time; one that waits still answers a cancel.
    // The wait is a poll of try_lock rather than a timed lock: the timed wait of the C++ library
    // goes through a lock call that thread checkers do not follow, and they then report every
    // unlock of the image lock as wrong.
    std::unique_lock<std::mutex> lock(Converter::mutex_, std::defer_lock);
    while (!lock.try_lock()) {
        if (poll_cancel()) {
            log_info("Image conversion cancelled while waiting for another image conversion.");
            remove_outputs();
            return base::kCancelled;
        }
        std::this_thread::sleep_for(kLockPollInterval);
    }
    RenderOnlyScope render_only([this] { return poll_cancel(); });
    DocumentCloser closer;

    // The conversion routine opened the document and resolved the selection; a converter driven
    // directly opens and resolves here.
    if (!std::exchange(adopted_document, false)) {
        PDFManager::load_document(document.input_path, document.password);
    }
    if (const int rc = select_pages_of_open_document(); rc != base::kSuccess) {
        running = false;
        remove_outputs();
        return rc;
    }

    const std::string suffix = FileManager::image_suffix(options.image_type);
    const int total = static_cast<int>(selected_pages.size());

    try {
        for (const int index : selected_pages) {
            // A host that stops the run gets no partial set of pages: what was written goes.
            if (poll_cancel()) {
                log_info("Image conversion cancelled. images_removed={}", image_count);
                remove_outputs();
                return base::kCancelled;
            }
            const quarnel::engine::Page* page = PDFManager::load_page(index, true);
            if (page == nullptr) {
                // A damaged page is left out; the others are still drawn.
                log_error("Load page failed during image conversion. page={}", index + 1);
                note_page_limit(index + 1, "cannot be read (a damaged page) and has no picture");
                continue;
            }

            cv::Mat mat = QelCVUtils::export_pages_as_image(page, options);
            if (mat.empty() && (cancelled || page->content_stop() == ContentStop::Cancelled)) {
                cancelled = true;
                running = false;
                log_info("Image conversion cancelled. images_removed={}", image_count);
                PDFManager::close_page();
                remove_outputs();
                return base::kCancelled;
            }
            if (mat.empty() && page->content_stop() == ContentStop::WorkBudget) {
                // The page is given up; the others are still drawn.
                note_page_limit(index + 1, "passed its work budget while it was drawn and has no picture");
                PDFManager::close_page();
                continue;
            }
            if (mat.channels() == 4) {
                // The page is rendered opaque on white: its alpha channel says nothing, and
                // leaving it out makes the files smaller and faster to write.
                cv::cvtColor(mat, mat, cv::COLOR_BGRA2BGR);
            }

            std::string path;
            if (single_file) {
                path = output_path;
            } else {
                std::string name = "image_" + std::to_string(image_count + 1);
                path = FileManager::get_unique_filename(file_manager.get_parent_directory(), name, suffix);
            }

            const std::string written = mat.empty() ? std::string() : save_page_picture(mat, path);
            if (!written.empty()) {
                written_files.push_back(written);
                mat.release();
                ++image_count;
                PDFManager::close_page();
                if (progress != nullptr && image_count < static_cast<std::uint64_t>(total)) {
                    progress(static_cast<int>(image_count), total);
                }
                continue;
            }

            log_error("Save image failed during image conversion. page={}, path={}", index + 1, path);
            running = false;
            remove_outputs();
            PDFManager::close_page();
            // A page that was drawn but not written is an output that cannot be written (a full
            // or read-only folder); an empty drawing is a page without pixels.
            return mat.empty() ? base::kEmptyImage : base::kNotWritten;
        }
    } catch (...) {
        running = false;
        remove_outputs();
        throw;
    }

    if (image_count == 0 && !pages_past_limits.empty()) {
        log_error("Image conversion wrote no picture: no selected page could be read or drawn. output={}", output_path);
        running = false;
        return base::kNothingToConvert;
    }
    log_info("Image conversion finished. images={}, output={}", image_count, output_path);
    return base::kSuccess;
}

int Image::process_pages() { return base::kSuccess; }

int Image::save_document() {
    if (!running) remove_outputs();
    return base::kSuccess;
}

void Image::remove_outputs() {
    std::error_code ec;
    for (const std::string& file : written_files) {
        fs::remove(StringUtils::u8str_to_path(file), ec);
    }
    written_files.clear();
    if (created_output_folder) {
        // Nothing of this run is kept: the temporary folder inside the output folder goes too.
        file_manager.remove_temp_directory();
    }
    if (created_output_folder && is_empty_directory(output_path)) {
        fs::remove(StringUtils::u8str_to_path(output_path), ec);
        created_output_folder = false;
    }
}

}  // namespace quarnel::conversion::image
