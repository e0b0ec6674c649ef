#pragma once
// The one process-wide object through which the library talks to the document-vision library
// libVistrel: it keeps the model directory and the GPU choice, owns every model handle (the OCR
// model of the exported functions, pools of layout-analysis and table-recognition models, and
// five single models), hands handles to concurrent callers without giving one handle to two
// inferences at once, and turns the library's statuses into the library's result codes.
//
// Two code scales: the path and buffer forms (used by the exported vision functions) return
// result codes (0, 41, 60, 80, 82, 86, 89 and the mapped library statuses); the page-model forms
// used during conversion return the library's raw statuses (0, -1 without models, -40 without
// a usable image), because table recognition treats -200 apart.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "model/page_model.h"
#include "quarnel_conversion_sdk.h"

namespace quarnel::model {

using OCRLanguage = int32_t;

// A library handle and whether one call is using it.
struct Model {
    std::atomic<bool> busy{false};
    void* handle = nullptr;

    Model() = default;
    Model(bool b, void* h) : busy(b), handle(h) {}
    Model(const Model& other) : busy(other.busy.load()), handle(other.handle) {}
    Model& operator=(const Model& other) {
        busy.store(other.busy.load());
        handle = other.handle;
        return *this;
    }
};

// Library status to result code (unknown statuses give 100).
int code_to_error_code(int status);

// Appends the detections scoring at least 0.45, typed by their label (unknown labels give the
// paragraph type), numbered by their index in the array.
void VTDetResultAppendToObjects(const vt_detection* detections, int count, std::vector<olvan::common::Object>& objects);
// A table object from one recognised table: its cells and ruling segments offset by the
// table's left and top.
olvan::common::TableObject VTTableResultToTableObject(const vt_table* table);

// Copies a matrix of 8-bit samples into a library image taken with malloc (data stays null when
// the allocation fails; channels 0 for other sample types).
void mat_to_vt_image(const cv::Mat& mat, vt_image* image);

// True when the page has horizontal text of its own (not recognised by OCR).
bool page_has_text_layer(const olvan::common::Page& page);

class VistrelModel {
public:
    VistrelModel(const VistrelModel&) = delete;
    VistrelModel& operator=(const VistrelModel&) = delete;

    static VistrelModel& get_instance();

    // Stores the directory and GPU id and loads the models: 0, or 82 when the directory's
    // metadata cannot be read, or 41 when no model at all could be created.
    int set_model_path(const std::string& path, int gpu_id);
    // Pool sizes for the next load; values below 1 count as 1.
    void set_model_count(int layout, int table);
    int load_model(int gpu_id);
    void release_model();

    int create_ocr_model(void** handle, std::vector<OCRLanguage> languages) const;
    void release_ocr_model(void** handle) const;

    // Path and buffer forms, result codes.
    int ocr(const char* image_path, const std::vector<OCRLanguage>& languages, vt_ocr_det** det, vt_ocr_rec** rec,
            int* count);
    int ocr(void* data, int size, const std::vector<OCRLanguage>& languages, vt_ocr_det** det, vt_ocr_rec** rec,
            int* count);
    int layout_analysis(const char* image_path, vt_detection** out, int* count);
    int layout_analysis(void* data, int size, vt_detection** out, int* count);
    int table_rec(const char* image_path, vt_table** out, int* count);
    int table_rec(void* data, int size, vt_table** out, int* count);
    int stamp_detection(const char* image_path, vt_detection** out, int* count);
    int stamp_detection(void* data, int size, vt_detection** out, int* count);
    int magic_color(const char* image_path, vt_image* out);
    int magic_color(void* data, int size, vt_image* out);
    int dewarp(const char* image_path, vt_dewarp* out, const char* output_path);
    int dewarp(void* data, int size, vt_dewarp* out, const char* output_path);

    // Text of a small crop read with a caller-owned OCR handle (empty when nothing is read).
    std::string ocr(void* handle, const cv::Mat& image);
    // Page OCR with a caller-owned handle: spans in pixels of the image, one per recognised line
    // or word run; `line_axes` (may be null) receives the direction of each line by line id.
    // 41 for an empty image or a failed pixel copy, else 0 (a recognition failure is logged).
    int ocr(void* handle, const cv::Mat& image, std::vector<olvan::common::TextSpan>& spans,
            std::unordered_map<size_t, olvan::common::Point>* line_axes);
    // The same on a library image: the raw library status, -1 for a null handle.
    int ocr(void* handle, vt_image* image, std::vector<olvan::common::TextSpan>& spans,
            std::unordered_map<size_t, olvan::common::Point>* line_axes);

    // Page-model forms, raw library statuses.
    std::vector<olvan::common::Object> layout_analysis(const olvan::common::ImageObject& image);
    int layout_analysis(vt_image* image, std::vector<olvan::common::Object>& objects);
    // Regions of a page with a text layer from its own words, rules and picture areas, in
    // pixels of a page picture whose longer side is `side`; no picture is drawn or read. False
    // (nothing appended) without a text layer or layout models: the page's picture is then
    // analysed instead. A failed inference is logged and leaves the regions empty.
    bool layout_analysis(const olvan::common::Page& page, float side, std::vector<olvan::common::Object>& objects);
    int table_rec(const olvan::common::ImageObject& image, olvan::common::TableObject& table);
    int table_rec(vt_image* image, olvan::common::TableObject& table);

    // Page preprocessing before OCR, result codes.
    int classify_document_orientation(const olvan::common::ImageObject& image, int* angle, float* score);
    int dewarp_v2(const olvan::common::ImageObject& in, olvan::common::ImageObject& out);

    static void ocr_result_release(vt_ocr_det* det, vt_ocr_rec* rec);
    static void layout_analysis_result_release(vt_detection* det);
    static void stamp_detection_result_release(vt_detection* det);
    static void table_rec_result_release(vt_table** tables, int count);
    static void magic_color_result_release(vt_image* image);
    static void dewarp_result_release(vt_dewarp* dewarp);

    // Read-only views for tests.
    int get_layout_model_count() const { return layout_model_count; }
    int get_table_model_count() const { return table_model_count; }
    size_t layout_pool_size() const { return layout_pool.size(); }
    size_t table_pool_size() const { return table_pool.size(); }
    std::vector<OCRLanguage> get_ocr_languages();

private:
    VistrelModel() = default;
    ~VistrelModel();

    int ensure_ocr_model_locked(const std::vector<OCRLanguage>& languages);
    int ocr_with_image(vt_image& image, const std::vector<OCRLanguage>& languages, vt_ocr_det** det, vt_ocr_rec** rec,
                       int* count);
    int run_pool(std::vector<Model>& pool, int (*body)(void** handle, vt_image* image, void* ctx), vt_image* image,
                 void* ctx);
    enum class Single { Dewarp, DewarpV2, Orientation, MagicColor, Seal };
    Model& single(Single kind);
    int acquire_single(Single kind);  // 0 with the busy flag taken, 60 busy, else the failure

    int32_t gpu_id = -1;
    int32_t layout_model_count = 1;
    int32_t table_model_count = 1;
    std::string model_path;
    void* ocr_handle = nullptr;
    std::vector<OCRLanguage> ocr_languages;
    Model dewarp_model;
    Model dewarp_v2_model;
    Model orientation_model;
    Model magic_color_model;
    Model seal_model;
    std::vector<Model> layout_pool;
    std::vector<Model> table_pool;
    std::mutex ocr_mutex;
    // Directory and GPU id the pools were created for.
    std::string loaded_path;
    int32_t loaded_gpu_id = -1;
};

// Slot of a pool taken by compare-and-swap; the destructor frees it.
class PoolSlot {
public:
    explicit PoolSlot(std::vector<Model>& pool);
    ~PoolSlot();
    PoolSlot(const PoolSlot&) = delete;
    PoolSlot& operator=(const PoolSlot&) = delete;
    Model& model() { return *slot_; }

private:
    Model* slot_ = nullptr;
};

}  // namespace quarnel::model
