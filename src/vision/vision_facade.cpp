// The facade and the internal forwards of the exported document-vision functions.

#include "vision/vision_facade.h"

#include "vision/vistrel_library.h"

namespace quarnel::vistrel {

using model::VistrelModel;

namespace {

std::vector<OCRLanguage> language_list(const _COCRLanguage* languages, int count) {
    if (languages == nullptr || count <= 0) return {};
    return std::vector<OCRLanguage>(languages, languages + count);
}

// The image of a successful call, saved where the host asked (the save's own status is not
// reported).
void save_result(int rc, const vt_image& image, const char* output_path) {
    if (rc != 0 || output_path == nullptr || image.data == nullptr || image.width <= 0 || image.height <= 0) {
        return;
    }
    model::vistrel().sdk_image_save(&image, output_path);
}

}  // namespace

int QELSDK_Ocr(const char* path, const _COCRLanguage* languages, int count, vt_ocr_det** det, vt_ocr_rec** rec,
               int* result_count) {
    return VistrelModel::get_instance().ocr(path, language_list(languages, count), det, rec, result_count);
}

int QELSDK_Ocr0(void* data, int size, const _COCRLanguage* languages, int count, vt_ocr_det** det, vt_ocr_rec** rec,
                int* result_count) {
    return VistrelModel::get_instance().ocr(data, size, language_list(languages, count), det, rec, result_count);
}

int QELSDK_LayoutAnalysis(const char* path, vt_detection** out, int* count) {
    return VistrelModel::get_instance().layout_analysis(path, out, count);
}

int QELSDK_LayoutAnalysis0(void* data, int size, vt_detection** out, int* count) {
    return VistrelModel::get_instance().layout_analysis(data, size, out, count);
}

int QELSDK_TableRec(const char* path, vt_table** out, int* count) {
    return VistrelModel::get_instance().table_rec(path, out, count);
}

int QELSDK_TableRec0(void* data, int size, vt_table** out, int* count) {
    return VistrelModel::get_instance().table_rec(data, size, out, count);
}

int QELSDK_MagicColor(const char* path, vt_image* out) { return VistrelModel::get_instance().magic_color(path, out); }

int QELSDK_MagicColor0(void* data, int size, vt_image* out) {
    return VistrelModel::get_instance().magic_color(data, size, out);
}

int QELSDK_Dewarp(const char* path, vt_dewarp* out) { return VistrelModel::get_instance().dewarp(path, out, nullptr); }

int QELSDK_Dewarp0(void* data, int size, vt_dewarp* out) {
    return VistrelModel::get_instance().dewarp(data, size, out, nullptr);
}

int QELSDK_StampDetection(const char* path, vt_detection** out, int* count) {
    return VistrelModel::get_instance().stamp_detection(path, out, count);
}

int QELSDK_StampDetection0(void* data, int size, vt_detection** out, int* count) {
    return VistrelModel::get_instance().stamp_detection(data, size, out, count);
}

void QELSDK_OcrRelease(vt_ocr_det* det, vt_ocr_rec* rec) { VistrelModel::ocr_result_release(det, rec); }

void QELSDK_LayoutAnalysisRelease(vt_detection* detections) {
    VistrelModel::layout_analysis_result_release(detections);
}

void QELSDK_StampDetectionRelease(vt_detection* detections) {
    VistrelModel::stamp_detection_result_release(detections);
}

void QELSDK_TableRecRelease(vt_table** tables, int count) { VistrelModel::table_rec_result_release(tables, count); }

void QELSDK_MagicColorRelease(vt_image* image) { VistrelModel::magic_color_result_release(image); }

void QELSDK_DewarpRelease(vt_dewarp* dewarp) { VistrelModel::dewarp_result_release(dewarp); }

int QELPDFVistrel::Ocr(const char* path, const std::vector<OCRLanguage>& languages, vt_ocr_det** det, vt_ocr_rec** rec,
                       int* count) {
    std::vector<_COCRLanguage> array(languages.begin(), languages.end());
    return QELSDK_Ocr(path, array.empty() ? nullptr : array.data(), static_cast<int>(array.size()), det, rec, count);
}

int QELPDFVistrel::Ocr(void* data, int size, const std::vector<OCRLanguage>& languages, vt_ocr_det** det,
                       vt_ocr_rec** rec, int* count) {
    std::vector<_COCRLanguage> array(languages.begin(), languages.end());
    return QELSDK_Ocr0(data, size, array.empty() ? nullptr : array.data(), static_cast<int>(array.size()), det, rec,
                       count);
}

int QELPDFVistrel::LayoutAnalysis(const char* path, vt_detection** out, int* count) {
    return QELSDK_LayoutAnalysis(path, out, count);
}

int QELPDFVistrel::LayoutAnalysis(void* data, int size, vt_detection** out, int* count) {
    return QELSDK_LayoutAnalysis0(data, size, out, count);
}

int QELPDFVistrel::TableRec(const char* path, vt_table** out, int* count) { return QELSDK_TableRec(path, out, count); }

int QELPDFVistrel::TableRec(void* data, int size, vt_table** out, int* count) {
    return QELSDK_TableRec0(data, size, out, count);
}

int QELPDFVistrel::StampDetection(const char* path, vt_detection** out, int* count) {
    return QELSDK_StampDetection(path, out, count);
}

int QELPDFVistrel::StampDetection(void* data, int size, vt_detection** out, int* count) {
    return QELSDK_StampDetection0(data, size, out, count);
}

int QELPDFVistrel::MagicColor(const char* path, vt_image* out) { return QELSDK_MagicColor(path, out); }

int QELPDFVistrel::MagicColor(void* data, int size, vt_image* out) { return QELSDK_MagicColor0(data, size, out); }

int QELPDFVistrel::MagicColor(const char* path, const char* output_path) {
    vt_image image{};
    const int rc = QELSDK_MagicColor(path, &image);
    if (rc == 0) {
        save_result(rc, image, output_path);
        QELSDK_MagicColorRelease(&image);
    }
    return rc;
}

int QELPDFVistrel::MagicColor(void* data, int size, const char* output_path) {
    vt_image image{};
    const int rc = QELSDK_MagicColor0(data, size, &image);
    if (rc == 0) {
        save_result(rc, image, output_path);
        QELSDK_MagicColorRelease(&image);
    }
    return rc;
}

int QELPDFVistrel::Dewarp(const char* path, vt_dewarp* out, const char* output_path) {
    const int rc = QELSDK_Dewarp(path, out);
    if (out != nullptr) save_result(rc, out->image, output_path);
    return rc;
}

int QELPDFVistrel::Dewarp(void* data, int size, vt_dewarp* out, const char* output_path) {
    const int rc = QELSDK_Dewarp0(data, size, out);
    if (out != nullptr) save_result(rc, out->image, output_path);
    return rc;
}

void QELPDFVistrel::OcrRelease(vt_ocr_det* det, vt_ocr_rec* rec) { QELSDK_OcrRelease(det, rec); }

void QELPDFVistrel::LayoutAnalysisRelease(vt_detection* detections) { QELSDK_LayoutAnalysisRelease(detections); }

void QELPDFVistrel::StampDetectionRelease(vt_detection* detections) { QELSDK_StampDetectionRelease(detections); }

void QELPDFVistrel::TableRecRelease(vt_table** tables, int count) { QELSDK_TableRecRelease(tables, count); }

void QELPDFVistrel::MagicColorRelease(vt_image* image) { QELSDK_MagicColorRelease(image); }

void QELPDFVistrel::DewarpRelease(vt_dewarp* dewarp) { QELSDK_DewarpRelease(dewarp); }

}  // namespace quarnel::vistrel
