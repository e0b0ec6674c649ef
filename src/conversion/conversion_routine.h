#pragma once
// The generic conversion routine: opens the input once and resolves its page selection once,
// creates the format's converter, hands it the open document, the selected pages and the host's
// callbacks, runs the four stages and turns every exception into a result code. Nothing thrown
// inside leaves these functions.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/converter.h"
#include "graphics/cv_utils.h"
#include "model/convert_options.h"
#include "quarnel_conversion_sdk.h"
#include "utils/logger.h"
#include "utils/work_status.h"

namespace quarnel::conversion {

namespace detail {

// The input of one conversion, opened and its page selection resolved before any converter or
// output exists. A picture counts as one page; a PDF stays open on the calling thread until a
// converter adopts it, and is closed here when none does.
class OpenedSource {
public:
    OpenedSource() = default;
    OpenedSource(const OpenedSource&) = delete;
    OpenedSource& operator=(const OpenedSource&) = delete;
    ~OpenedSource();

    // 0; 4 when the PDF cannot be opened or has no pages; 80 when the page selection is refused
    // (with an Error line that says why). With `fingerprint` (a format that indexes the source
    // objects) the file's fingerprint is taken first, before the PDF is opened.
    int open(const std::string& input, const std::string& password, const base::ConvertOptions& options,
             bool fingerprint);
    // The resolved selection: 0-based pages in selection order.
    const std::vector<int>& pages() const { return pages_; }
    // Hands the open PDF to the converter, whose stage 1 reads and closes it; nothing when no
    // PDF is open (a picture, or a document an earlier converter took).
    void hand_to(common::Converter& converter);

private:
    bool pdf_open_ = false;
    base::PdfSourceFileFingerprint before_open_;
    std::vector<int> pages_;
};

// The files the last conversion on this thread wrote and kept (quarnel_conversion.cpp).
std::vector<std::string>& thread_written_files();

// The host's status function of this thread (quarnel_conversion.cpp); `function` null when none.
struct HostStatus {
    QELPDF_StatusFunction function = nullptr;
    void* user_data = nullptr;
};
HostStatus& thread_host_status();

// Passes the thread's work status reports of one conversion to the host's status function, when
// the thread has one.
inline utils::WorkStatusListener host_status_listener() {
    const HostStatus host = thread_host_status();
    if (host.function == nullptr) return {};
    return [host](utils::WorkPhase phase, int done, int total) {
        host.function(host.user_data, static_cast<int>(phase), done, total);
    };
}

// A null C string cannot become a path: the conversion ends with code 100.
inline std::string required_text(const char* text, const char* what) {
    if (text == nullptr) throw std::invalid_argument(std::string("null ") + what);
    return std::string(text);
}

// Clears the host's context word when the converter goes away, on every path.
struct ContextReset {
    CConvertCallback* callback = nullptr;
    ~ContextReset() {
        if (callback != nullptr) callback->context = nullptr;
    }
};

// Maps anything thrown to a result code with an Error log line.
template <class Fn>
int catch_all(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        log_error("Conversion failed: out of memory");
        return base::kOutOfMemory;
    } catch (const std::exception& e) {
        log_error("Conversion failed with exception: {}", e.what());
        return base::kUnexpectedException;
    } catch (...) {
        log_error("Conversion failed with unknown exception");
        return base::kUnexpectedException;
    }
}

// The format's traits index the source objects. A converter class without traits of its own (a
// host's or a test's) is asked only once it exists.
template <class T>
bool reads_source_objects() {
    if constexpr (requires { T::format_traits(); }) {
        return T::format_traits().reads_source_objects;
    } else {
        return false;
    }
}

// Creates the format's converter. Its constructor settles the output name and makes the work
// folders beside the output; a missing output folder, or a parent that is a file, surfaces there
// as a filesystem error: that is an output that cannot be written (code 8, nothing created),
// not an unexpected failure.
template <class T>
int make_converter(const std::string& input, const std::string& password, const std::string& output,
                   const base::InternalConvertOptions& options, std::unique_ptr<common::Converter>& converter) {
    try {
        converter = std::make_unique<T>(input, password, output, options);
    } catch (const std::filesystem::filesystem_error& e) {
        log_error("Output cannot be written: {} ({})", output, e.what());
        return base::kNotWritten;
    }
    return base::kSuccess;
}

template <class T>
int run_stages(const std::string& input, const std::string& password, const std::string& output,
               const base::ConvertOptions& options, std::vector<int> pages, OpenedSource& source,
               CConvertCallback* callback) {
    base::InternalConvertOptions internal(options);
    internal.selected_pages = std::move(pages);

    ContextReset reset;
    std::unique_ptr<common::Converter> converter;
    if (const int made = make_converter<T>(input, password, output, internal, converter); made != 0) {
        return made;
    }
    source.hand_to(*converter);
    if (callback != nullptr) {
        reset.callback = callback;
        callback->context = converter.get();
        converter->set_progress(callback->progress);
        converter->set_cancel(callback->cancel);
        converter->set_ai_ocr_callback(callback->ai_ocr, callback->ai_ocr_result);
        converter->set_ai_layout_callback(callback->ai_layout, callback->ai_layout_result);
        converter->set_ai_table_callback(callback->ai_table, callback->ai_table_result);
    }

    int rc = converter->parse_document_original_data();
    if (rc == 0) rc = converter->process_pages();
    if (rc == 0) rc = converter->prepare_document_for_save();
    if (rc == 0) rc = converter->save_document();
    if (rc == 0) converter->report_conversion_complete();
    // The output is written, without what lay past the limits of the pages named in the log.
    if (rc == 0 && !converter->get_pages_past_limits().empty()) rc = base::kPageLimit;
    // Files a failed run keeps (formats that keep the pages written before a failing one) are
    // reported as well.
    const auto& written = converter->get_written_files();
    thread_written_files().insert(thread_written_files().end(), written.begin(), written.end());
    converter.reset();
    return rc;
}

// Opens the source and resolves its selection once, then runs the stages over every selected
// page, or with `split` once per selected page (its page_ranges holding the page number) until
// the first non-zero result. The first run reads the document opened here, each later one opens
// it again.
template <class T>
int convert_selection(const char* input_path, const char* password, const char* output_path,
                      const base::ConvertOptions& options, bool split, CConvertCallback* callback) {
    thread_written_files().clear();
    const utils::WorkStatusScope status(host_status_listener());
    const int result = catch_all([&] {
        const utils::OpenCvSerialScope serial;
        const std::string input = input_path ? input_path : "";
        const std::string pass = required_text(password, "password");
        const std::string output = required_text(output_path, "output path");
        OpenedSource source;
        if (const int rc = source.open(input, pass, options, reads_source_objects<T>()); rc != 0) return rc;
        if (!split) return run_stages<T>(input, pass, output, options, source.pages(), source, callback);
        // The host hears the page files counted, as a format that writes them in one run tells.
        const std::size_t count = source.pages().size();
        bool cut_short = false;
        for (std::size_t i = 0; i < count; ++i) {
            const int p = source.pages()[i];
            base::ConvertOptions single = options;
            std::snprintf(single.page_ranges, sizeof single.page_ranges, "%d", p + 1);
            utils::report_work_status(utils::WorkPhase::kWritingPages, i, count);
            const utils::WorkStatusScope quiet({});
            const int rc = run_stages<T>(input, pass, output, single, {p}, source, callback);
            if (rc == base::kPageLimit) {
                cut_short = true;
            } else if (rc != 0) {
                return rc;
            }
        }
        utils::report_work_status(utils::WorkPhase::kWritingPages, count, count);
        return cut_short ? static_cast<int>(base::kPageLimit) : 0;
    });
    if (result == base::kSuccess || result == base::kPageLimit)
        utils::report_work_status(utils::WorkPhase::kDone, 0, 0);
    return result;
}

}  // namespace detail

// Runs one conversion with the converter class T.
template <class T>
int Convert(const char* input_path, const char* password, const char* output_path, const base::ConvertOptions& options,
            CConvertCallback* callback) {
    return detail::convert_selection<T>(input_path, password, output_path, options, false, callback);
}

// Excel and HTML: with split_pages, one conversion per selected page.
template <class T>
int ConvertSplit(const char* input_path, const char* password, const char* output_path,
                 const base::ConvertOptions& options, CConvertCallback* callback) {
    return detail::convert_selection<T>(input_path, password, output_path, options, options.split_pages, callback);
}

}  // namespace quarnel::conversion
