// Exported conversion functions: the C options record becomes the internal options record and the
// format's entry method runs. Nothing thrown inside ever leaves these functions.

#include "api/c_guard.h"
#include "conversion/quarnel_conversion.h"
#include "model/convert_options.h"
#include "quarnel_conversion_sdk.h"

using quarnel::api::guarded_call;
using quarnel::conversion::QELPDFConversion;

namespace {

using EntryMethod = int (*)(const char*, const char*, const char*, const quarnel::base::ConvertOptions&,
                            CConvertCallback*);

int start_conversion(const char* function, EntryMethod entry, const char* input, const char* password,
                     const char* output, const CConvertOptions& c_options, CConvertCallback* callback) noexcept {
    return guarded_call(function, [&] {
        const quarnel::base::ConvertOptions options = quarnel::base::from_c_options(c_options);
        return entry(input, password, output, options, callback);
    });
}

}  // namespace

#define QELPDF_DEFINE_CONVERSION(c_name, method)                                                                \
    extern "C" QELPDF_API int c_name(const char* input_path, const char* password, const char* output_path,     \
                                     CConvertOptions options, CConvertCallback* callback) {                     \
        return start_conversion(#c_name, &QELPDFConversion::method, input_path, password, output_path, options, \
                                callback);                                                                      \
    }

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
