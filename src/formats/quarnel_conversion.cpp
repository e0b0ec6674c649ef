/*
 * Runs a PDF or image conversion from plain C strings: the entry methods hand their arguments to a
 * converter class through a shared runner. OpenedSource opens the input, settles which pages are
 * converted and closes the document again unless a converter has adopted it. The status function
 * and the list of written files are kept per thread, so setup, conversion and reading the result
 * belong on one thread.
 */
#include "formats/quarnel_conversion.h"

#include <string>
#include <vector>

#include "conversion/conversion_routine.h"
#include "formats/html/html.h"
#include "formats/image/image.h"
#include "formats/json/json.h"
#include "formats/markdown/markdown.h"
#include "formats/ofd/ofd.h"
#include "formats/pptx/pptx.h"
#include "formats/rtf/rtf.h"
#include "formats/shells/format_shells.h"
#include "formats/text/txt.h"
#include "formats/word/format/docx.h"
#include "pdf/pdf_manager.h"
#include "utils/file_manager.h"
#include "utils/string_utils.h"

namespace quarnel::conversion {

using quarnel::base::PDFManager;
using utils::FileManager;

namespace detail {

// LastWrittenFiles hands out this very vector, so the reference dies with the thread and its
// contents may change with the thread's next conversion; copy the names to keep them.
std::vector<std::string>& thread_written_files() {
    thread_local std::vector<std::string> files;
    return files;
}

HostStatus& thread_host_status() {
    thread_local HostStatus status;
    return status;
}

// The flag is the only record of who must close the document, since close_document takes no
// handle. After hand_to it is false and nothing is closed here.
OpenedSource::~OpenedSource() {
    if (pdf_open_) PDFManager::close_document();
}

int OpenedSource::open(const std::string& input, const std::string& password, const base::ConvertOptions& options,
                       bool fingerprint) {
    // An image counts as one page and never reaches the PDF reader, so pdf_open_ stays false and
    // the password goes unused.
    int page_count = 1;
    if (!FileManager::is_image(input)) {
        // Taken before the load, so that it describes the file as it was when opening began.
        if (fingerprint) before_open_ = base::make_pdf_source_file_fingerprint(input);
        // The PDF reader logs why a document does not open.
        pdf_open_ = PDFManager::load_document(input, password) == 0;
        page_count = PDFManager::get_page_count();
        if (page_count < 1) {
            // Logged only for a document that did open, as the reader has already logged a failed
            // load.
            if (pdf_open_) log_error("Open PDF produced no pages. path={}", input);
            return base::kNothingToConvert;
        }
    }
    return common::Converter::resolve_page_selection(options, page_count, pages_);
}

void OpenedSource::hand_to(common::Converter& converter) {
    if (!pdf_open_) return;
    // Ownership is dropped only after the adoption: if that throws, the destructor still closes
    // the document.
    converter.adopt_open_document(before_open_);
    before_open_ = {};
    pdf_open_ = false;
}

}  // namespace detail

// Defines both overloads of one entry. The strings live outside the lambda because their c_str()
// pointers must last through the narrow call. The lambda itself yields 0, so a nonzero rc comes
// from catch_all and ends the call before any converter runs.
#define QEL_ENTRY(method, converter_class, runner)                                                                    \
    int QELPDFConversion::method(const char* input, const char* password, const char* output, const Options& options, \
                                 CConvertCallback* callback) {                                                        \
        return runner<converter_class>(input, password, output, options, callback);                                   \
    }                                                                                                                 \
    int QELPDFConversion::method(const wchar_t* input, const wchar_t* password, const wchar_t* output,                \
                                 const Options& options, CConvertCallback* callback) {                                \
        std::string in, pw, out;                                                                                      \
        const int rc = detail::catch_all([&] {                                                                        \
            in = utils::StringUtils::wstr_to_str(input);                                                              \
            pw = utils::StringUtils::wstr_to_str(password);                                                           \
            out = utils::StringUtils::wstr_to_str(output);                                                            \
            return 0;                                                                                                 \
        });                                                                                                           \
        if (rc != 0) return rc;                                                                                       \
        return method(in.c_str(), pw.c_str(), out.c_str(), options, callback);                                        \
    }

// The first line becomes Convert<docx::Docx>(...). Excel and HTML go through ConvertSplit instead.
QEL_ENTRY(StartPDFToWord, docx::Docx, Convert)
QEL_ENTRY(StartPDFToExcel, xlsx::Xlsx, ConvertSplit)
QEL_ENTRY(StartPDFToPpt, ppt::Pptx, Convert)
QEL_ENTRY(StartPDFToHtml, html::Html, ConvertSplit)
QEL_ENTRY(StartPDFToMarkdown, markdown::Markdown, Convert)
QEL_ENTRY(StartPDFToImage, image::Image, Convert)
QEL_ENTRY(StartPDFToRtf, rtf::Rtf, Convert)
QEL_ENTRY(StartPDFToTxt, Txt, Convert)
QEL_ENTRY(StartPDFToJson, Json, Convert)
QEL_ENTRY(StartPDFToSearchablePdf, pdf::Pdf, Convert)
QEL_ENTRY(StartPDFToOfd, ofd::Ofd, Convert)

#undef QEL_ENTRY

const std::vector<std::string>& QELPDFConversion::LastWrittenFiles() { return detail::thread_written_files(); }

void QELPDFConversion::SetStatusFunction(StatusFunction function, void* user_data) {
    detail::thread_host_status() = {function, user_data};
}

}  // namespace quarnel::conversion
