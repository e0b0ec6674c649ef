#pragma once
// The generic conversion routine: counts the source pages, checks the page selection, creates the
// format's converter, hands it the host's callbacks, runs the four stages and turns every
// exception into a result code. Nothing thrown inside leaves these functions.

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/convert_options.h"
#include "conversion/converter.h"
#include "layout/algorithm.h"
#include "quarnel_conversion_sdk.h"
#include "utils/logger.h"

namespace quarnel::conversion {

namespace detail {

// Page count of the input: 1 for an image file, else the PDF's page count (0 when it cannot be
// opened). A null text counts as empty.
int GetSourcePageCount(const char* input_path, const char* password);

// Lets the output naming count the pages a selection picks (installed once per process).
void install_page_selection_counter();

inline std::string page_ranges_text(const base::ConvertOptions& options) {
    return std::string(options.page_ranges, strnlen(options.page_ranges, base::kOptionTextSize));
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

// Creates the format's converter. Its constructor settles the output name and makes the work
// folders beside the output; a missing output folder, or a parent that is a file, surfaces there
// as a filesystem error: that is an output that cannot be written (code 8, nothing created),
// not an unexpected failure.
template <class T>
int make_converter(const std::string& input, const std::string& password, const std::string& output,
                   const base::InternalConvertOptions& options,
                   std::unique_ptr<common::Converter>& converter) {
    try {
        converter = std::make_unique<T>(input, password, output, options);
    } catch (const std::filesystem::filesystem_error& e) {
        log_error("Output cannot be written: {} ({})", output, e.what());
        return base::kNotWritten;
    }
    return base::kSuccess;
}

template <class T>
int run_stages(const char* input_path, const char* password, const char* output_path,
               const base::ConvertOptions& options, CConvertCallback* callback) {
    const base::InternalConvertOptions internal(options);

    const int page_count = GetSourcePageCount(input_path, password);
    const std::vector<int> pages =
        utils::QELAlgorithm::parse_page_ranges(page_ranges_text(options), page_count);
    if (pages.empty()) return base::kNothingToConvert;

    const std::string input = input_path ? input_path : "";
    const std::string pass = required_text(password, "password");
    const std::string output = required_text(output_path, "output path");

    ContextReset reset;
    std::unique_ptr<common::Converter> converter;
    if (const int made = make_converter<T>(input, pass, output, internal, converter); made != 0) {
        return made;
    }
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
    converter.reset();
    return rc;
}

}  // namespace detail

// Runs one conversion with the converter class T.
template <class T>
int Convert(const char* input_path, const char* password, const char* output_path,
            const base::ConvertOptions& options, CConvertCallback* callback) {
    detail::install_page_selection_counter();
    return detail::catch_all([&] {
        return detail::run_stages<T>(input_path, password, output_path, options, callback);
    });
}

// Excel and HTML: with split_pages, one conversion per selected page (its page_ranges holding the
// page number), stopping at the first non-zero result.
template <class T>
int ConvertSplit(const char* input_path, const char* password, const char* output_path,
                 const base::ConvertOptions& options, CConvertCallback* callback) {
    if (!options.split_pages) {
        return Convert<T>(input_path, password, output_path, options, callback);
    }
    detail::install_page_selection_counter();
    std::unique_ptr<common::Converter> counter;
    std::vector<int> pages;
    const int rc = detail::catch_all([&] {
        const base::InternalConvertOptions internal(options);
        const int made = detail::make_converter<T>(
            input_path ? input_path : "", detail::required_text(password, "password"),
            detail::required_text(output_path, "output path"), internal, counter);
        if (made != 0) return made;
        pages = utils::QELAlgorithm::parse_page_ranges(detail::page_ranges_text(options),
                                                       counter->get_page_count());
        return 0;
    });
    if (rc != 0) return rc;
    if (pages.empty()) return base::kNothingToConvert;

    int result = 0;
    for (const int p : pages) {
        base::ConvertOptions single = options;
        std::snprintf(single.page_ranges, sizeof single.page_ranges, "%d", p + 1);
        result = Convert<T>(input_path, password, output_path, single, callback);
        if (result != 0) break;
    }
    return result;
}

}  // namespace quarnel::conversion
