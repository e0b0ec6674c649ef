// Exported document-vision functions: thin forwards to the vision facade.

#include "api/c_guard.h"
#include "quarnel_conversion_sdk.h"
#include "vision/vision_facade.h"

using quarnel::api::guarded_call;
using quarnel::api::guarded_void_call;
using quarnel::vistrel::QELPDFVistrel;

namespace {

// Copies the caller's C array into the vector the facade takes. A null pointer or a count of zero
// or less gives an empty list, so the array is not read in those cases.
std::vector<int32_t> languages_of(const _COCRLanguage* languages, int count) {
    if (languages == nullptr || count <= 0) return {};
    // The pointer pair is a half-open range: count 3 reads elements 0 to 2. Each is converted to
    // int32_t, with order and duplicates kept.
    return std::vector<int32_t>(languages, languages + count);
}

}  // namespace

extern "C" {

// The results come back through det, rec and count, while the return value carries only the
// status.
QELPDF_API int QELPDF_Ocr(const char* image_path, _COCRLanguage* languages, int language_count, vt_ocr_det** det,
                          vt_ocr_rec** rec, int* count) {
    return guarded_call("QELPDF_Ocr", [&] {
        // The language list is built inside the lambda, so an allocation failure there is also
        // handled by the guard. The temporary vector lives until Ocr returns.
        return QELPDFVistrel::Ocr(image_path, languages_of(languages, language_count), det, rec, count);
    });
}

// The functions ending in 0 take the image from memory, as data and its size in bytes, where their
// namesakes take a path. Both forms call the same facade name, and the argument types pick the
// overload.
QELPDF_API int QELPDF_Ocr0(void* data, int size, _COCRLanguage* languages, int language_count, vt_ocr_det** det,
                           vt_ocr_rec** rec, int* count) {
    return guarded_call("QELPDF_Ocr0", [&] {
        return QELPDFVistrel::Ocr(data, size, languages_of(languages, language_count), det, rec, count);
    });
}

// Results of this call go back through QELPDF_LayoutAnalysisRelease.
QELPDF_API int QELPDF_LayoutAnalysis(const char* image_path, vt_detection** out, int* count) {
    return guarded_call("QELPDF_LayoutAnalysis", [&] { return QELPDFVistrel::LayoutAnalysis(image_path, out, count); });
}

QELPDF_API int QELPDF_LayoutAnalysis0(void* data, int size, vt_detection** out, int* count) {
    return guarded_call("QELPDF_LayoutAnalysis0",
                        [&] { return QELPDFVistrel::LayoutAnalysis(data, size, out, count); });
}

// Stamps use the same vt_detection type as layout but have their own release function. The
// compiler cannot catch a mix-up, so each result must go to the release that matches the call it
// came from.
QELPDF_API int QELPDF_StampDetection(const char* image_path, vt_detection** out, int* count) {
    return guarded_call("QELPDF_StampDetection", [&] { return QELPDFVistrel::StampDetection(image_path, out, count); });
}

QELPDF_API int QELPDF_StampDetection0(void* data, int size, vt_detection** out, int* count) {
    return guarded_call("QELPDF_StampDetection0",
                        [&] { return QELPDFVistrel::StampDetection(data, size, out, count); });
}

// Keep the count along with the tables, because QELPDF_TableRecRelease asks for it again.
QELPDF_API int QELPDF_TableRec(const char* image_path, vt_table** out, int* count) {
    return guarded_call("QELPDF_TableRec", [&] { return QELPDFVistrel::TableRec(image_path, out, count); });
}

QELPDF_API int QELPDF_TableRec0(void* data, int size, vt_table** out, int* count) {
    return guarded_call("QELPDF_TableRec0", [&] { return QELPDFVistrel::TableRec(data, size, out, count); });
}

// The result goes to output_path; no image parameter exists here, so the caller gets back only the
// status.
QELPDF_API int QELPDF_MagicColor(const char* image_path, const char* output_path) {
    return guarded_call("QELPDF_MagicColor", [&] { return QELPDFVistrel::MagicColor(image_path, output_path); });
}

QELPDF_API int QELPDF_MagicColor0(void* data, int size, const char* output_path) {
    return guarded_call("QELPDF_MagicColor0", [&] { return QELPDFVistrel::MagicColor(data, size, output_path); });
}

// C has no overloading, so this variant needs a name of its own, while the facade tells it from
// the file variant by the last argument alone: vt_image* here, const char* there.
QELPDF_API int QELPDF_MagicColorToImage(const char* image_path, vt_image* out) {
    return guarded_call("QELPDF_MagicColorToImage", [&] { return QELPDFVistrel::MagicColor(image_path, out); });
}

QELPDF_API int QELPDF_MagicColorToImage0(void* data, int size, vt_image* out) {
    return guarded_call("QELPDF_MagicColorToImage0", [&] { return QELPDFVistrel::MagicColor(data, size, out); });
}

// Unlike the MagicColor pair, one call takes both a result record and an output path, with the
// record first.
QELPDF_API int QELPDF_Dewarp(const char* image_path, vt_dewarp* out, const char* output_path) {
    return guarded_call("QELPDF_Dewarp", [&] { return QELPDFVistrel::Dewarp(image_path, out, output_path); });
}

QELPDF_API int QELPDF_Dewarp0(void* data, int size, vt_dewarp* out, const char* output_path) {
    return guarded_call("QELPDF_Dewarp0", [&] { return QELPDFVistrel::Dewarp(data, size, out, output_path); });
}

// Takes both arrays of one OCR call together. The pointers come by value, so the caller's own
// variables keep their old addresses and must not be used afterwards.
QELPDF_API void QELPDF_OcrRelease(vt_ocr_det* det, vt_ocr_rec* rec) {
    guarded_void_call("QELPDF_OcrRelease", [&] { QELPDFVistrel::OcrRelease(det, rec); });
}

QELPDF_API void QELPDF_LayoutAnalysisRelease(vt_detection* detections) {
    guarded_void_call("QELPDF_LayoutAnalysisRelease", [&] { QELPDFVistrel::LayoutAnalysisRelease(detections); });
}

QELPDF_API void QELPDF_StampDetectionRelease(vt_detection* detections) {
    guarded_void_call("QELPDF_StampDetectionRelease", [&] { QELPDFVistrel::StampDetectionRelease(detections); });
}

// Takes the address of the table pointer, as QELPDF_TableRec does, plus the count that call
// reported; the other release functions need no count.
QELPDF_API void QELPDF_TableRecRelease(vt_table** tables, int count) {
    guarded_void_call("QELPDF_TableRecRelease", [&] { QELPDFVistrel::TableRecRelease(tables, count); });
}

// Takes the same vt_image record that the caller passed to QELPDF_MagicColorToImage or its
// in-memory form.
QELPDF_API void QELPDF_MagicColorRelease(vt_image* image) {
    guarded_void_call("QELPDF_MagicColorRelease", [&] { QELPDFVistrel::MagicColorRelease(image); });
}

// Like the other releases it returns nothing, so a failure inside is not reported to the caller.
QELPDF_API void QELPDF_DewarpRelease(vt_dewarp* dewarp) {
    guarded_void_call("QELPDF_DewarpRelease", [&] { QELPDFVistrel::DewarpRelease(dewarp); });
}

}  // extern "C"
