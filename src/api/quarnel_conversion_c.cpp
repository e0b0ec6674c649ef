// Exported conversion functions: the C options record becomes the internal options record and the
// format's entry method runs. Nothing thrown inside ever leaves these functions.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "api/c_guard.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "quarnel_conversion_sdk.h"
#include "utils/work_status.h"

using quarnel::api::guarded_call;
using quarnel::conversion::QELPDFConversion;

namespace {

using EntryMethod = int (*)(const char*, const char*, const char*, const quarnel::base::ConvertOptions&,
                            CConvertCallback*);

// Common path of the exported conversions: the macro below supplies the exported name and the
// format's method, and the guard turns the outcome into the int returned. Because of noexcept, an
// exception that got past the guard would end the process instead of unwinding into a C caller.
int start_conversion(const char* function, EntryMethod entry, const char* input, const char* password,
                     const char* output, const CConvertOptions& c_options, CConvertCallback* callback) noexcept {
    return guarded_call(function, [&] {
        // The options are converted inside the guarded lambda, so a failure in from_c_options is
        // handled like one in the conversion itself. The converted record is a local that lives
        // until entry returns, so a reference to it must not be kept beyond that.
        const quarnel::base::ConvertOptions options = quarnel::base::from_c_options(c_options);
        return entry(input, password, output, options, callback);
    });
}

}  // namespace

// The #c_name operator makes the guard's label from the exported symbol, so the two cannot drift
// apart. The method must match EntryMethod exactly, as a static member, or the expansion does not
// compile. The options arrive by value, so the caller's record stays unchanged.
#define QELPDF_DEFINE_CONVERSION(c_name, method)                                                                \
    extern "C" QELPDF_API int c_name(const char* input_path, const char* password, const char* output_path,     \
                                     CConvertOptions options, CConvertCallback* callback) {                     \
        return start_conversion(#c_name, &QELPDFConversion::method, input_path, password, output_path, options, \
                                callback);                                                                      \
    }

// This expands to an exported QELPDF_StartPDFToWord that hands "QELPDF_StartPDFToWord" and
// &QELPDFConversion::StartPDFToWord to start_conversion. The two names are given separately since
// they can differ: the searchable format ends in PDF outside and in Pdf inside.
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToWord, StartPDFToWord)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToExcel, StartPDFToExcel)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToPpt, StartPDFToPpt)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToHtml, StartPDFToHtml)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToMarkdown, StartPDFToMarkdown)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToImage, StartPDFToImage)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToRtf, StartPDFToRtf)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToTxt, StartPDFToTxt)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToJson, StartPDFToJson)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToSearchablePDF, StartPDFToSearchablePdf)
QELPDF_DEFINE_CONVERSION(QELPDF_StartPDFToOfd, StartPDFToOfd)

extern "C" QELPDF_API int QELPDF_GetWrittenFileCount(void) {
    // The limit is applied before the narrowing cast, so a huge list gives INT_MAX and not a
    // negative count.
    return static_cast<int>(std::min<std::size_t>(QELPDFConversion::LastWrittenFiles().size(), INT_MAX));
}

// Copies one path of the last written files and returns its full length without the terminator,
// even when the copy was cut. A null buffer or size 0 only asks for the length; a caller then
// allocates one byte more. A result equal to or above size means truncation: a 10-byte path with
// size 8 stores 7 bytes and the terminator and returns 10.
extern "C" QELPDF_API int QELPDF_GetWrittenFile(int index, char* buffer, size_t size) {
    const auto& files = QELPDFConversion::LastWrittenFiles();
    // Lengths are zero or more, so -1 is unambiguous. With an empty list every index ends here.
    if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return -1;
    const std::string& path = files[static_cast<std::size_t>(index)];
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the terminator. The size > 0 test above matters here, since 0 - 1
        // would wrap to the largest size_t and lift the limit.
        const std::size_t n = std::min(path.size(), size - 1);
        std::memcpy(buffer, path.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(std::min<std::size_t>(path.size(), INT_MAX));
}

extern "C" QELPDF_API void QELPDF_SetStatusCallback(QELPDF_StatusFunction function, void* user_data) {
    QELPDFConversion::SetStatusFunction(function, user_data);
}

// The public number goes through without translation, which is right only while the assertions
// below hold.
extern "C" QELPDF_API const char* QELPDF_GetPhaseName(int phase) { return quarnel::utils::work_phase_name(phase); }

// The library's phase numbers are the public ones.
static_assert(static_cast<int>(quarnel::utils::WorkPhase::kReadingPages) == QELPDF_PHASE_READING_PAGES);
static_assert(static_cast<int>(quarnel::utils::WorkPhase::kLayingOut) == QELPDF_PHASE_LAYING_OUT);
static_assert(static_cast<int>(quarnel::utils::WorkPhase::kWritingPages) == QELPDF_PHASE_WRITING_PAGES);
static_assert(static_cast<int>(quarnel::utils::WorkPhase::kWritingPictures) == QELPDF_PHASE_WRITING_PICTURES);
static_assert(static_cast<int>(quarnel::utils::WorkPhase::kWritingDocument) == QELPDF_PHASE_WRITING_DOCUMENT);
static_assert(static_cast<int>(quarnel::utils::WorkPhase::kPacking) == QELPDF_PHASE_PACKING);
// Renumbering a phase on one side alone stops the build. A new phase needs its own assertion here,
// as an unlisted one is not compared.
static_assert(static_cast<int>(quarnel::utils::WorkPhase::kDone) == QELPDF_PHASE_DONE);
