/*
 * Exposes the conversion entry points, one narrow and one wide overload per output format, and
 * hands the work to a converter class through a shared runner template. A wide call is turned into
 * narrow strings and passed to its narrow twin, so both take the same path from there on. The two
 * helpers work on the document held by `PDFManager`, which is reached through static calls and
 * therefore shared by whoever uses it.
 */
#include "conversion/quarnel_conversion.h"

#include <mutex>
#include <string>

#include "conversion/conversion_routine.h"
#include "conversion/formats/docx.h"
#include "conversion/formats/format_shells.h"
#include "conversion/formats/image.h"
#include "conversion/formats/pptx.h"
#include "conversion/formats/rtf.h"
#include "conversion/formats/html.h"
#include "conversion/formats/ofd.h"
#include "conversion/formats/json.h"
#include "conversion/formats/markdown.h"
#include "conversion/formats/txt.h"
#include "pdf/pdf_manager.h"
#include "utils/file_manager.h"
#include "utils/string_utils.h"

namespace quarnel::conversion {

using quarnel::base::PDFManager;
using utils::FileManager;
using utils::QELAlgorithm;

namespace detail {

void install_page_selection_counter() {
    // The flag makes repeated or concurrent calls install the counter a single time; later calls
    // return without touching it.
    static std::once_flag once;
    std::call_once(once, [] {
        FileManager::set_page_selection_counter([](const std::string& ranges) {
            // The page count is read when the counter runs, not when it is installed, so the
            // ranges are resolved against the document `PDFManager` holds at that moment.
            return static_cast<int>(
                QELAlgorithm::parse_page_ranges(ranges, PDFManager::get_page_count()).size());
        });
    });
}

// Null arguments become empty strings. An image counts as one page and never reaches `PDFManager`;
// any other input is loaded there and closed again, so don't call this while a document loaded
// earlier is still needed.
int GetSourcePageCount(const char* input_path, const char* password) {
    const std::string input = input_path ? input_path : "";
    const std::string pass = password ? password : "";
    if (FileManager::is_image(input)) return 1;
    PDFManager::load_document(input, pass);
    // Read before the close, while the document is still loaded.
    const int count = PDFManager::get_page_count();
    PDFManager::close_document();
    return count;
}

}  // namespace detail

// The wide overload converts its strings inside `catch_all`, whose nonzero result is returned
// before any conversion starts. `in`, `pw` and `out` are declared outside the lambda because the
// `c_str()` pointers must stay valid throughout the narrow call, which overload resolution picks
// by the `const char*` arguments.
#define QEL_ENTRY(method, converter_class, runner)                                               \
    int QELPDFConversion::method(const char* input, const char* password, const char* output,   \
                                 const Options& options, CConvertCallback* callback) {          \
        return runner<converter_class>(input, password, output, options, callback);             \
    }                                                                                           \
    int QELPDFConversion::method(const wchar_t* input, const wchar_t* password,                 \
                                 const wchar_t* output, const Options& options,                 \
                                 CConvertCallback* callback) {                                  \
        std::string in, pw, out;                                                                \
        const int rc = detail::catch_all([&] {                                                          \
            in = utils::StringUtils::wstr_to_str(input);                                        \
            pw = utils::StringUtils::wstr_to_str(password);                                     \
            out = utils::StringUtils::wstr_to_str(output);                                      \
            return 0;                                                                           \
        });                                                                                     \
        if (rc != 0) return rc;                                                                 \
        return method(in.c_str(), pw.c_str(), out.c_str(), options, callback);                  \
    }

// Excel and HTML run through `ConvertSplit`, the other formats through `Convert`. A wide
// `StartPDFToExcel`, for example, calls the narrow one, which returns
// `ConvertSplit<xlsx::Xlsx>(...)`.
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

}  // namespace quarnel::conversion
