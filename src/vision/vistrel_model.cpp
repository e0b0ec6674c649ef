// The vision model wrapper: model set-up and release, handle pools and single models, the path
// and buffer forms of every inference, and page preprocessing (orientation, dewarp) before OCR.

#include "vision/vistrel_model.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "utils/logger.h"
#include "vision/vistrel_library.h"

namespace quarnel::model {

using olvan::common::ImageObject;
using olvan::common::Rect;
using utils::QelCVUtils;

// Apply this exactly once to a raw status: -40 gives 86, but mapping 86 again gives 100, as does
// any value not listed, -1 included.
int code_to_error_code(int status) {
    switch (status) {
        case 0:
            return 0;
        case -2:
            return 80;
        case -3:
            return 81;
        case -4:
            return 2;
        case -20:
            return 93;
        case -21:
            return 82;
        case -22:
            return 83;
        case -23:
            return 84;
        case -24:
            return 85;
        case -40:
            return 86;
        case -41:
            return 87;
        case -42:
            return 88;
        case -43:
            return 89;
        case -60:
            return 90;
        case -61:
            return 26;
        case -62:
            return 91;
        case -100:
            return 20;
        case -101:
            return 21;
        case -103:
            return 92;
        case -200:
            return 94;
        default:
            return 100;
    }
}

// Gives the image its own malloc copy of the pixels, to be freed with sdk_image_release. If the
// allocation fails only data is written, so callers pass a zeroed struct and test data for null.
void mat_to_vt_image(const cv::Mat& input, vt_image* image) {
    if (image == nullptr) return;
    // The struct has no row stride, so a matrix with gaps between its rows is packed by cloning
    // first.
    const cv::Mat mat = input.isContinuous() ? input : input.clone();
    const size_t bytes = mat.total() * mat.elemSize();
    // malloc(0) may return null, which would look like a failed allocation, hence at least one
    // byte. A 100 by 50 matrix with three 8-bit channels takes 15000 bytes.
    auto* data = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
    image->data = data;
    if (data == nullptr) return;
    if (bytes != 0) std::memcpy(data, mat.data, bytes);
    image->width = mat.cols;
    image->height = mat.rows;
    switch (mat.type()) {
        case CV_8UC1:
            image->channels = 1;
            break;
        case CV_8UC2:
            image->channels = 2;
            break;
        case CV_8UC3:
            image->channels = 3;
            break;
        case CV_8UC4:
            image->channels = 4;
            break;
        // Other pixel types are still copied byte for byte, but are marked with 0 channels.
        default:
            image->channels = 0;
            break;
    }
}

// Takes the first idle model, scanning from the front, and keeps trying while all are busy. With
// an empty pool this would never return, so callers test for that first. The slot points into the
// vector, so the pool must not be changed while a slot is held.
PoolSlot::PoolSlot(std::vector<Model>& pool) {
    for (;;) {
        for (Model& m : pool) {
            // Reset for each model, because a failed exchange overwrites it with true and the next
            // exchange would then succeed on a busy model.
            bool expected = false;
            if (m.busy.compare_exchange_strong(expected, true)) {
                slot_ = &m;
                return;
            }
        }
        // Lets other threads run between two scans, among them those that hold the models.
        sched_yield();
    }
}

// Gives the model back however the scope is left, so an early return cannot keep it busy.
PoolSlot::~PoolSlot() {
    if (slot_ != nullptr) slot_->busy.store(false);
}

// Created on the first call, which C++ makes thread-safe for a local static, and destroyed at
// process exit, when the destructor releases the handles.
VistrelModel& VistrelModel::get_instance() {
    static VistrelModel instance;
    return instance;
}

VistrelModel::~VistrelModel() { release_model(); }

namespace {

void release_handle(void*& handle) {
    // The null test also keeps a process that never used a model from opening the library merely
    // to release nothing. Taking the handle by reference clears the caller's own variable, so a
    // second release does nothing.
    if (handle != nullptr) vistrel().sdk_handle_release(&handle);
    handle = nullptr;
}

// Does not look at the busy flags: all slots of the pool must have been given back before this
// runs.
void release_pool(std::vector<Model>& pool) {
    for (Model& m : pool) release_handle(m.handle);
    pool.clear();
}

// Sorted, duplicate-free, without 0 entries; {3} when nothing is left.
std::vector<OCRLanguage> normalise_languages(std::vector<OCRLanguage> languages) {
    // The sort has to come before unique, which removes only neighbouring duplicates. {5, 0, 3, 5}
    // becomes {3, 5}, and {0} becomes {3}. The fixed order lets two requests for the same
    // languages compare equal.
    languages.erase(std::remove(languages.begin(), languages.end(), 0), languages.end());
    if (languages.empty()) languages.push_back(3);
    std::sort(languages.begin(), languages.end());
    languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
    return languages;
}

// The library image of a file or of encoded bytes: 0 or the mapped status.
int make_image(const char* path, vt_image& image) {
    // Cleared first so that a failure does not leave stray values in the struct. Callers release
    // the image only after a return of 0.
    image = vt_image{};
    if (path == nullptr) return 80;
    return code_to_error_code(vistrel().sdk_image_create(path, &image));
}

// Expects an encoded image, not raw pixels. A null or empty buffer is answered with 86 without
// calling the library.
int make_image(const void* data, int size, vt_image& image) {
    image = vt_image{};
    if (data == nullptr || size <= 0) return 86;
    return code_to_error_code(vistrel().sdk_image_decode(data, size, &image));
}

}  // namespace

// A gpu of 0 or more selects the GPU variants of the create functions, a negative one the plain
// variants.
int VistrelModel::set_model_path(const std::string& path, int gpu) {
    model_path = path;
    gpu_id = gpu;
    return load_model(gpu);
}

// Takes effect at the next load_model; pools already built are not resized here. Values below 1
// count as 1, so (0, -2) asks for one model of each.
void VistrelModel::set_model_count(int layout, int table) {
    layout_model_count = std::max(1, layout);
    table_model_count = std::max(1, table);
}

// Builds both pools for the current path and device, or keeps them when nothing has changed. The
// OCR and single models are not created here but on first use. Pools are rebuilt in place, so no
// inference may be running.
int VistrelModel::load_model(int gpu) {
    gpu_id = gpu;
    std::vector<char> buffer(4096, '\0');
    // Only the status matters, the text read is not used. The check comes before any release, so
    // an unreadable directory leaves the existing pools standing.
    const int status = vistrel().sdk_model_info(model_path.c_str(), buffer.data());
    if (status != 0) {
        log_error("Read Vistrel model metadata failed. error_code={}", status);
        return 82;
    }
    const bool same_models = loaded_path == model_path && loaded_gpu_id == gpu_id;
    // Sizes are compared with the counts asked for, so a pool that came out short is tried again:
    // if only 2 of 3 layout models could be made, the next call rebuilds both pools.
    if (same_models && layout_pool.size() == static_cast<size_t>(layout_model_count) &&
        table_pool.size() == static_cast<size_t>(table_model_count)) {
        return 0;
    }
    if (!same_models) {
        // Models of another directory or device: the OCR handle and the single models go too,
        // so that every model comes from the directory now set.
        std::lock_guard<std::mutex> lock(ocr_mutex);
        // OCR calls use this handle under the same mutex, so it cannot disappear in the middle of
        // an inference.
        release_handle(ocr_handle);
        ocr_languages.clear();
        for (Model* m : {&dewarp_model, &dewarp_v2_model, &orientation_model, &magic_color_model, &seal_model}) {
            release_handle(m->handle);
        }
    }
    release_pool(layout_pool);
    release_pool(table_pool);
    loaded_path = model_path;
    loaded_gpu_id = gpu_id;

    for (int i = 0; i < layout_model_count; ++i) {
        void* handle = nullptr;
        int rc;
        if (gpu_id >= 0) {
            rc = vistrel().sdk_detection_layout_analysis_create_with_gpu(model_path.c_str(), &handle, gpu_id);
            if (rc != 0) {
                log_error("Create layout model with GPU failed. gpu_id={}, error_code={}", gpu_id, rc);
            }
        } else {
            rc = vistrel().sdk_detection_layout_analysis_create(model_path.c_str(), &handle);
            if (rc != 0) log_error("Create layout model failed. error_code={}", rc);
        }
        // The first failure ends the loop but keeps what was made, so a smaller pool still works.
        // A failed GPU creation does not fall back to the plain variant.
        if (rc != 0) break;
        layout_pool.emplace_back(false, handle);
    }
    for (int i = 0; i < table_model_count; ++i) {
        void* handle = nullptr;
        int rc;
        if (gpu_id >= 0) {
            rc = vistrel().sdk_table_rec_create_with_gpu(model_path.c_str(), &handle, 0, 0, 1, gpu_id);
            if (rc != 0) {
                log_error("Create table model with GPU failed. gpu_id={}, error_code={}", gpu_id, rc);
            }
        } else {
            rc = vistrel().sdk_table_rec_create(model_path.c_str(), &handle, 0, 0, 1);
            if (rc != 0) log_error("Create table model failed. error_code={}", rc);
        }
        if (rc != 0) break;
        table_pool.emplace_back(false, handle);
    }
    // A directory from which not one model could be made is no usable model.
    if (layout_pool.empty() && table_pool.empty()) {
        log_error("No Vistrel model could be created. path={}", model_path);
        // Forgetting the path makes the next load of a directory count as a change, which drops
        // the single models too.
        loaded_path.clear();
        return 41;
    }
    // Also reached when just one pool is empty; the path and buffer calls for that task then
    // answer 41.
    return 0;
}

// The mutex guards the OCR state only; pools and single models must be idle. model_path is kept,
// so a later OCR or single-model call can create its model again, while the pools stay empty until
// load_model.
void VistrelModel::release_model() {
    {
        std::lock_guard<std::mutex> lock(ocr_mutex);
        release_handle(ocr_handle);
        ocr_languages.clear();
    }
    release_pool(layout_pool);
    release_pool(table_pool);
    for (Model* m : {&dewarp_model, &dewarp_v2_model, &orientation_model, &magic_color_model, &seal_model}) {
        release_handle(m->handle);
    }
    loaded_path.clear();
}

// Returns a copy taken under the lock: the sorted, duplicate-free list of the loaded model, or an
// empty list when none is loaded.
std::vector<OCRLanguage> VistrelModel::get_ocr_languages() {
    std::lock_guard<std::mutex> lock(ocr_mutex);
    return ocr_languages;
}

// Makes a handle that belongs to the caller and leaves the shared ocr_handle alone. It takes no
// lock, so ensure_ocr_model_locked can call it while holding the mutex. The languages are used as
// given, without normalising. Any library failure becomes 82; the raw status is only logged.
int VistrelModel::create_ocr_model(void** handle, std::vector<OCRLanguage> languages) const {
    if (handle == nullptr) return 80;
    if (model_path.empty()) return 82;
    std::vector<vt_ocr_language> array(languages.begin(), languages.end());
    int rc;
    if (gpu_id >= 0) {
        rc = vistrel().sdk_ocr_ocr_create_with_gpu(model_path.c_str(), handle, array.data(),
                                                   static_cast<int>(array.size()), gpu_id);
        if (rc != 0) log_error("Create OCR model with GPU failed. gpu_id={}, error_code={}", gpu_id, rc);
    } else {
        rc = vistrel().sdk_ocr_ocr_create(model_path.c_str(), handle, array.data(), static_cast<int>(array.size()));
        if (rc != 0) log_error("Create OCR model failed. error_code={}", rc);
    }
    if (rc != 0) {
        *handle = nullptr;
        return 82;
    }
    return 0;
}

void VistrelModel::release_ocr_model(void** handle) const {
    if (handle != nullptr && *handle != nullptr) {
        vistrel().sdk_handle_release(handle);
        *handle = nullptr;
    }
}

// The caller must hold ocr_mutex. A request for {5, 3} after {3, 5} keeps the model, since both
// are normalised to the same list. Otherwise the old model is released before the new one is made,
// so two are not held at once; if creation fails none is left and the next call tries again.
int VistrelModel::ensure_ocr_model_locked(const std::vector<OCRLanguage>& languages) {
    const std::vector<OCRLanguage> wanted = normalise_languages(languages);
    if (ocr_handle != nullptr && ocr_languages == wanted) return 0;
    release_handle(ocr_handle);
    ocr_languages.clear();
    const int rc = create_ocr_model(&ocr_handle, wanted);
    if (rc == 0) ocr_languages = wanted;
    return rc;
}

// Takes over the image and releases it on success and failure alike. The mutex is held from the
// language check through the inference, so another thread cannot swap the model in between, and
// calls on the shared handle run one after another.
int VistrelModel::ocr_with_image(vt_image& image, const std::vector<OCRLanguage>& languages, vt_ocr_det** det,
                                 vt_ocr_rec** rec, int* count) {
    int result;
    {
        std::lock_guard<std::mutex> lock(ocr_mutex);
        result = ensure_ocr_model_locked(languages);
        if (result == 0) {
            result = code_to_error_code(vistrel().sdk_ocr_ocr_infer(&ocr_handle, &image, det, rec, count));
        }
    }
    vistrel().sdk_image_release(&image);
    return result;
}

// The outputs are cleared before any later check, so a failure there leaves the caller with null
// pointers and a count of 0. A missing model path is reported as 82 before the image is looked at.
int VistrelModel::ocr(const char* image_path, const std::vector<OCRLanguage>& languages, vt_ocr_det** det,
                      vt_ocr_rec** rec, int* count) {
    if (det == nullptr || rec == nullptr || count == nullptr) return 80;
    *det = nullptr;
    *rec = nullptr;
    *count = 0;
    if (model_path.empty()) return 82;
    vt_image image;
    if (const int rc = make_image(image_path, image); rc != 0) return rc;
    return ocr_with_image(image, languages, det, rec, count);
}

// Same course as the path form, with data holding an encoded image such as the contents of an
// image file.
int VistrelModel::ocr(void* data, int size, const std::vector<OCRLanguage>& languages, vt_ocr_det** det,
                      vt_ocr_rec** rec, int* count) {
    if (det == nullptr || rec == nullptr || count == nullptr) return 80;
    *det = nullptr;
    *rec = nullptr;
    *count = 0;
    if (model_path.empty()) return 82;
    vt_image image;
    if (const int rc = make_image(data, size, image); rc != 0) return rc;
    return ocr_with_image(image, languages, det, rec, count);
}

namespace {

// Carries the caller's output pointers through the void pointer of run_pool, which lets one
// function serve both layout and tables. The cast in run_layout is unchecked, so this type must be
// paired with that function, and TableOut with run_table.
struct DetectionOut {
    vt_detection** out;
    int* count;
};

struct TableOut {
    vt_table** out;
    int* count;
};

int run_layout(void** handle, vt_image* image, void* ctx) {
    auto* o = static_cast<DetectionOut*>(ctx);
    return vistrel().sdk_detection_layout_analysis_infer(handle, image, o->out, o->count);
}

int run_table(void** handle, vt_image* image, void* ctx) {
    auto* o = static_cast<TableOut*>(ctx);
    return vistrel().sdk_table_rec_infer(handle, image, o->out, o->count, 0, 0, 0);
}

}  // namespace

// The body returns a raw library status, which is mapped here and nowhere else. The empty test
// comes first because PoolSlot would otherwise wait forever.
int VistrelModel::run_pool(std::vector<Model>& pool, int (*body)(void** handle, vt_image* image, void* ctx),
                           vt_image* image, void* ctx) {
    if (pool.empty()) return 41;
    PoolSlot slot(pool);
    if (slot.model().handle == nullptr) return 41;
    return code_to_error_code(body(&slot.model().handle, image, ctx));
}

// Hands back the library's detections as they are, without the score limit the page-object form
// applies, and with mapped codes. The pool is tested before the image is read, so no decoding is
// wasted when there is no model.
int VistrelModel::layout_analysis(const char* image_path, vt_detection** out, int* count) {
    if (out == nullptr || count == nullptr) return 80;
    *out = nullptr;
    *count = 0;
    if (layout_pool.empty()) return 41;
    vt_image image;
    if (const int rc = make_image(image_path, image); rc != 0) return rc;
    DetectionOut o{out, count};
    // This may wait for an idle model; the image has to stay alive until it returns and is
    // released right after.
    const int rc = run_pool(layout_pool, run_layout, &image, &o);
    vistrel().sdk_image_release(&image);
    return rc;
}

int VistrelModel::layout_analysis(void* data, int size, vt_detection** out, int* count) {
    if (out == nullptr || count == nullptr) return 80;
    *out = nullptr;
    *count = 0;
    if (layout_pool.empty()) return 41;
    vt_image image;
    if (const int rc = make_image(data, size, image); rc != 0) return rc;
    DetectionOut o{out, count};
    const int rc = run_pool(layout_pool, run_layout, &image, &o);
    vistrel().sdk_image_release(&image);
    return rc;
}

// Returns the whole array of tables, while the page form keeps only the first. The count is needed
// again when the result is released.
int VistrelModel::table_rec(const char* image_path, vt_table** out, int* count) {
    if (out == nullptr || count == nullptr) return 80;
    *out = nullptr;
    *count = 0;
    if (table_pool.empty()) return 41;
    vt_image image;
    if (const int rc = make_image(image_path, image); rc != 0) return rc;
    TableOut o{out, count};
    const int rc = run_pool(table_pool, run_table, &image, &o);
    vistrel().sdk_image_release(&image);
    return rc;
}

int VistrelModel::table_rec(void* data, int size, vt_table** out, int* count) {
    if (out == nullptr || count == nullptr) return 80;
    *out = nullptr;
    *count = 0;
    if (table_pool.empty()) return 41;
    vt_image image;
    if (const int rc = make_image(data, size, image); rc != 0) return rc;
    TableOut o{out, count};
    const int rc = run_pool(table_pool, run_table, &image, &o);
    vistrel().sdk_image_release(&image);
    return rc;
}

Model& VistrelModel::single(Single kind) {
    switch (kind) {
        case Single::Dewarp:
            return dewarp_model;
        case Single::DewarpV2:
            return dewarp_v2_model;
        case Single::Orientation:
            return orientation_model;
        case Single::MagicColor:
            return magic_color_model;
        case Single::Seal:
            break;
    }
    return seal_model;
}

// Returns 0 with the model marked busy, and the caller must then go through with_single to clear
// the mark. Unlike PoolSlot it does not wait: a model in use gives 60 at once. The handle is
// created on first use and kept for later calls.
int VistrelModel::acquire_single(Single kind) {
    Model& m = single(kind);
    bool expected = false;
    if (!m.busy.compare_exchange_strong(expected, true)) return 60;
    if (m.handle != nullptr) return 0;
    int rc = 0;
    const char* path = model_path.c_str();
    // Orientation and the second dewarp model follow gpu_id; the other three are created without a
    // device.
    switch (kind) {
        case Single::Dewarp:
            rc = vistrel().sdk_image_dewarp_create(path, &m.handle);
            break;
        case Single::MagicColor:
            rc = vistrel().sdk_image_magic_color_create(path, &m.handle);
            break;
        case Single::Seal:
            rc = vistrel().sdk_detection_seal_create(path, &m.handle);
            break;
        case Single::Orientation:
            rc = gpu_id >= 0 ? vistrel().sdk_image_doc_orientation_create_with_gpu(path, &m.handle, gpu_id)
                             : vistrel().sdk_image_doc_orientation_create(path, &m.handle);
            break;
        case Single::DewarpV2:
            rc = gpu_id >= 0 ? vistrel().sdk_image_dewarp_create_v2_with_gpu(path, &m.handle, gpu_id)
                             : vistrel().sdk_image_dewarp_create_v2(path, &m.handle);
            break;
    }
    if (rc == 0 && m.handle != nullptr) return 0;
    // Clearing the busy mark here matters, as the caller will not do so after a failure and later
    // calls would get 60 for good. The null handle makes the next call try the creation again.
    m.handle = nullptr;
    m.busy.store(false);
    // These two report the cause: a status of -21 gives 82, where the other models give 41. A
    // status of 0 without a handle must not be passed on as success, because the model is no
    // longer held, so it becomes 41 too.
    if (kind == Single::Orientation || kind == Single::DewarpV2) {
        const int code = code_to_error_code(rc);
        return code != 0 ? code : 41;
    }
    return 41;
}

namespace {

// Runs `body` on a single model taken for the call and frees it afterwards.
template <class Body>
int with_single(Model& m, Body&& body) {
    // The body's own early returns end up here, so the mark below is cleared for a bad image as
    // well as for a finished inference.
    const int rc = body(m.handle);
    m.busy.store(false);
    return rc;
}

}  // namespace

// The model is taken before the image is opened, so a busy or missing model is reported ahead of a
// bad path.
int VistrelModel::stamp_detection(const char* image_path, vt_detection** out, int* count) {
    if (out == nullptr || count == nullptr) return 80;
    *out = nullptr;
    *count = 0;
    if (const int rc = acquire_single(Single::Seal); rc != 0) return rc;
    return with_single(seal_model, [&](void*& handle) {
        vt_image image;
        if (const int rc = make_image(image_path, image); rc != 0) return rc;
        const int rc = code_to_error_code(vistrel().sdk_detection_seal_infer(&handle, &image, out, count));
        vistrel().sdk_image_release(&image);
        return rc;
    });
}

int VistrelModel::stamp_detection(void* data, int size, vt_detection** out, int* count) {
    if (out == nullptr || count == nullptr) return 80;
    *out = nullptr;
    *count = 0;
    if (const int rc = acquire_single(Single::Seal); rc != 0) return rc;
    return with_single(seal_model, [&](void*& handle) {
        vt_image image;
        if (const int rc = make_image(data, size, image); rc != 0) return rc;
        const int rc = code_to_error_code(vistrel().sdk_detection_seal_infer(&handle, &image, out, count));
        vistrel().sdk_image_release(&image);
        return rc;
    });
}

// A busy model or an unreadable image leaves out untouched. After success it holds an image
// separate from the source, which is released here, and goes to magic_color_result_release.
int VistrelModel::magic_color(const char* image_path, vt_image* out) {
    if (out == nullptr) return 80;
    if (const int rc = acquire_single(Single::MagicColor); rc != 0) return rc;
    return with_single(magic_color_model, [&](void*& handle) {
        vt_image image;
        if (const int rc = make_image(image_path, image); rc != 0) return rc;
        const int rc = code_to_error_code(vistrel().sdk_image_magic_color_infer(&handle, &image, out));
        vistrel().sdk_image_release(&image);
        return rc;
    });
}

int VistrelModel::magic_color(void* data, int size, vt_image* out) {
    if (out == nullptr) return 80;
    if (const int rc = acquire_single(Single::MagicColor); rc != 0) return rc;
    return with_single(magic_color_model, [&](void*& handle) {
        vt_image image;
        if (const int rc = make_image(data, size, image); rc != 0) return rc;
        const int rc = code_to_error_code(vistrel().sdk_image_magic_color_infer(&handle, &image, out));
        vistrel().sdk_image_release(&image);
        return rc;
    });
}

// Fills the caller's struct in place; the image inside it stays allocated until
// dewarp_result_release.
int VistrelModel::dewarp(const char* image_path, vt_dewarp* out, const char*) {
    if (out == nullptr) return 80;
    if (const int rc = acquire_single(Single::Dewarp); rc != 0) return rc;
    return with_single(dewarp_model, [&](void*& handle) {
        vt_image image;
        if (const int rc = make_image(image_path, image); rc != 0) return rc;
        const int rc = code_to_error_code(vistrel().sdk_image_dewarp_infer(&handle, &image, out));
        vistrel().sdk_image_release(&image);
        return rc;
    });
}

int VistrelModel::dewarp(void* data, int size, vt_dewarp* out, const char*) {
    if (out == nullptr) return 80;
    if (const int rc = acquire_single(Single::Dewarp); rc != 0) return rc;
    return with_single(dewarp_model, [&](void*& handle) {
        vt_image image;
        if (const int rc = make_image(data, size, image); rc != 0) return rc;
        const int rc = code_to_error_code(vistrel().sdk_image_dewarp_infer(&handle, &image, out));
        vistrel().sdk_image_release(&image);
        return rc;
    });
}

// Reads text with a handle the caller owns, such as one from create_ocr_model, without using the
// shared model or its mutex. The matrix reaches the library as PNG, which is lossless, so the
// pixels are not degraded. A failure gives an empty string, the same as a picture without text.
std::string VistrelModel::ocr(void* handle, const cv::Mat& image) {
    if (handle == nullptr || image.empty()) return {};
    std::vector<uint8_t> png;
    if (!QelCVUtils::encode_image_by_mat(image, ".png", png) || png.empty()) return {};
    vt_image library_image{};
    if (vistrel().sdk_image_decode(png.data(), static_cast<int>(png.size()), &library_image) != 0) return {};
    vt_ocr_det* det = nullptr;
    vt_ocr_rec* rec = nullptr;
    int count = 0;
    const int status = vistrel().sdk_ocr_ocr_infer(&handle, &library_image, &det, &rec, &count);
    vistrel().sdk_image_release(&library_image);
    std::string text;
    if (status == 0 && rec != nullptr) {
        for (int i = 0; i < count; ++i) {
            // Pieces are joined without a separator, and a score of exactly 0.5 is left out:
            // "Total" at 0.9, "x" at 0.5 and "12" at 0.8 give "Total12".
            if (rec[i].score > 0.5f) text += std::string(rec[i].text, strnlen(rec[i].text, sizeof rec[i].text));
        }
    }
    vistrel().sdk_ocr_det_release_result(det);
    vistrel().sdk_ocr_rec_release_result(rec);
    return text;
}

// Answers 80 for a missing output pointer and 86 for an image without pixels, both before the
// model is taken. The library works on its own copy of the pixels.
int VistrelModel::classify_document_orientation(const ImageObject& image, int* angle, float* score) {
    if (angle == nullptr || score == nullptr) return 80;
    if (!QelCVUtils::has_image_data(image)) return 86;
    if (const int rc = acquire_single(Single::Orientation); rc != 0) return rc;
    return with_single(orientation_model, [&](void*& handle) {
        const cv::Mat view = QelCVUtils::image_object_to_mat_view(image);
        if (view.empty()) return 86;
        vt_image library_image{};
        mat_to_vt_image(view, &library_image);
        if (library_image.data == nullptr) return 86;
        const int rc =
            code_to_error_code(vistrel().sdk_image_doc_orientation_infer(&handle, &library_image, angle, score));
        vistrel().sdk_image_release(&library_image);
        return rc;
    });
}

// The output object is written only once the library's result has passed its checks. Code 86
// stands for unusable input and 89 for an unusable result.
int VistrelModel::dewarp_v2(const ImageObject& in, ImageObject& out) {
    if (!QelCVUtils::has_image_data(in)) return 86;
    if (const int rc = acquire_single(Single::DewarpV2); rc != 0) return rc;
    return with_single(dewarp_v2_model, [&](void*& handle) {
        const cv::Mat view = QelCVUtils::image_object_to_mat_view(in);
        if (view.empty()) return 86;
        vt_image library_image{};
        mat_to_vt_image(view, &library_image);
        if (library_image.data == nullptr) return 86;
        // Zeroed so that the release after a failed inference sees a null data pointer if the
        // library wrote nothing.
        vt_image result{};
        int rc = code_to_error_code(vistrel().sdk_image_dewarp_infer_v2(&handle, &library_image, &result));
        vistrel().sdk_image_release(&library_image);
        if (rc != 0) {
            vistrel().sdk_image_release(&result);
            return rc;
        }
        // The matrix header below takes these numbers on trust, so a null buffer, an empty size or
        // a channel count outside 1 to 4 must be refused first.
        if (result.data == nullptr || result.width <= 0 || result.height <= 0 || result.channels < 1 ||
            result.channels > 4) {
            vistrel().sdk_image_release(&result);
            return 89;
        }
        // This header only points at the result's memory, and so does converted unless a colour
        // conversion ran, which is why the result is released last.
        cv::Mat wrapped(result.height, result.width, CV_8UC(result.channels), result.data);
        cv::Mat converted;
        // Two bytes per pixel are read as packed 5-6-5 colour and expanded to three 8-bit
        // channels; other counts pass through unchanged.
        if (result.channels == 2) {
            cv::cvtColor(wrapped, converted, cv::COLOR_BGR5652BGR);
        } else {
            converted = wrapped;
        }
        QelCVUtils::mat_to_image_object(converted, out, Rect{0.0f, 0.0f, 0.0f, 0.0f});
        vistrel().sdk_image_release(&result);
        // A conversion that left no pixels in the output is reported as a failure.
        rc = QelCVUtils::has_image_data(out) ? 0 : 89;
        return rc;
    });
}

// Takes the two arrays of one OCR call together, as they were allocated by the same inference.
void VistrelModel::ocr_result_release(vt_ocr_det* det, vt_ocr_rec* rec) {
    vistrel().sdk_ocr_det_release_result(det);
    vistrel().sdk_ocr_rec_release_result(rec);
}

void VistrelModel::layout_analysis_result_release(vt_detection* det) { vistrel().sdk_detection_release_result(det); }

void VistrelModel::stamp_detection_result_release(vt_detection* det) { vistrel().sdk_detection_release_result(det); }

// Needs the count that came with the tables, and the address of the pointer rather than the
// pointer itself.
void VistrelModel::table_rec_result_release(vt_table** tables, int count) {
    vistrel().sdk_table_rec_release_result(tables, count);
}

void VistrelModel::magic_color_result_release(vt_image* image) { vistrel().sdk_image_release(image); }

// Only the image inside is released; the struct belongs to the caller. The null test is needed
// because the address of a member is taken.
void VistrelModel::dewarp_result_release(vt_dewarp* dewarp) {
    if (dewarp != nullptr) vistrel().sdk_image_release(&dewarp->image);
}

}  // namespace quarnel::model
