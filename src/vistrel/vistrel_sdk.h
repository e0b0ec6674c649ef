#pragma once
// The functions of the document-vision library libVistrel, a shared object in
// quarnelconversion.libs beside the SDK. Every function answers an int status: 0 success, the
// negative values of VistrelModel's status table otherwise. Handles are opaque pointers written
// through a pointer to the handle; every result stays the library's until its release function
// is called. A handle serves one inference at a time.

#include "quarnel_conversion_sdk.h"

#if defined(__GNUC__)
#define VISTREL_API __attribute__((visibility("default")))
#else
#define VISTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Status values the library answers besides 0 (the adapter maps them, Vistrel::kStatus*).
enum {
    VISTREL_ERR_INVALID_ARGUMENT = -2,
    VISTREL_ERR_OUT_OF_MEMORY = -3,
    VISTREL_ERR_MODEL_INFO = -20,
    VISTREL_ERR_MODEL_CREATE = -21,
    VISTREL_ERR_IMAGE_LOAD = -40,
    VISTREL_ERR_IMAGE_SAVE = -41,
    VISTREL_ERR_INFERENCE = -42,
    VISTREL_ERR_NOTHING_FOUND = -200,
};

// 0 when `model_path` is a usable model directory; a short description goes to `buffer`
// (4096 bytes, may be NULL).
VISTREL_API int sdk_model_info(const char* model_path, char* buffer);
VISTREL_API int sdk_handle_release(void** handle);

VISTREL_API int sdk_ocr_ocr_create(const char* model_path, void** handle, const vt_ocr_language* languages, int count);
VISTREL_API int sdk_ocr_ocr_create_with_gpu(const char* model_path, void** handle, const vt_ocr_language* languages,
                                            int count, int gpu_id);
VISTREL_API int sdk_detection_layout_analysis_create(const char* model_path, void** handle);
VISTREL_API int sdk_detection_layout_analysis_create_with_gpu(const char* model_path, void** handle, int gpu_id);
VISTREL_API int sdk_table_rec_create(const char* model_path, void** handle, int a, int b, int c);
VISTREL_API int sdk_table_rec_create_with_gpu(const char* model_path, void** handle, int a, int b, int c, int gpu_id);
VISTREL_API int sdk_image_doc_orientation_create(const char* model_path, void** handle);
VISTREL_API int sdk_image_doc_orientation_create_with_gpu(const char* model_path, void** handle, int gpu_id);
VISTREL_API int sdk_image_dewarp_create_v2(const char* model_path, void** handle);
VISTREL_API int sdk_image_dewarp_create_v2_with_gpu(const char* model_path, void** handle, int gpu_id);
VISTREL_API int sdk_image_dewarp_create(const char* model_path, void** handle);
VISTREL_API int sdk_image_magic_color_create(const char* model_path, void** handle);
VISTREL_API int sdk_detection_seal_create(const char* model_path, void** handle);

// Images: pixels are taken with malloc and freed by sdk_image_release, which also frees buffers
// the caller took with malloc.
VISTREL_API int sdk_image_create(const char* path, vt_image* image);
VISTREL_API int sdk_image_decode(const void* data, int size, vt_image* image);
VISTREL_API int sdk_image_release(vt_image* image);
// Writes the image in the format the path's extension names (PNG when it names none known).
VISTREL_API int sdk_image_save(const vt_image* image, const char* path);

VISTREL_API int sdk_ocr_ocr_infer(void** handle, const vt_image* image, vt_ocr_det** det, vt_ocr_rec** rec, int* count);
VISTREL_API int sdk_detection_layout_analysis_infer(void** handle, const vt_image* image, vt_detection** out,
                                                    int* count);
// What a page with a text layer already tells about itself, in pixels of a page picture of
// `width` x `height`: its words (each box from the top of its tallest letters to the bottom of
// its lowest, with the baseline and the height of its letters' em), its rules and its picture
// areas. The layout of such a page is read from these alone; the picture, when one is given,
// is read only for a page without words.
typedef struct vt_layout_word {
    int box[4];        // left, top, right, bottom
    int baseline;      // row of the baseline
    float em;          // font size in pixels
    int bold;          // 1 for a bold face
    const char* text;  // UTF-8, NUL-terminated; may be NULL
} vt_layout_word;

typedef struct vt_layout_page {
    int width;
    int height;
    const vt_layout_word* words;
    int word_count;
    const int* rules;  // four values (left, top, right, bottom) a rule
    int rule_count;
    const int* pictures;  // four values a picture area
    int picture_count;
} vt_layout_page;

// Regions of a page from its own evidence; `image` may be NULL.
VISTREL_API int sdk_detection_layout_analysis_infer_page(void** handle, const vt_image* image,
                                                         const vt_layout_page* page, vt_detection** out, int* count);
VISTREL_API int sdk_detection_seal_infer(void** handle, const vt_image* image, vt_detection** out, int* count);
VISTREL_API int sdk_table_rec_infer(void** handle, const vt_image* image, vt_table** out, int* count, int a, int b,
                                    int flag);
VISTREL_API int sdk_image_magic_color_infer(void** handle, const vt_image* image, vt_image* out);
VISTREL_API int sdk_image_dewarp_infer(void** handle, const vt_image* image, vt_dewarp* out);
VISTREL_API int sdk_image_dewarp_infer_v2(void** handle, const vt_image* image, vt_image* out);
VISTREL_API int sdk_image_doc_orientation_infer(void** handle, const vt_image* image, int* angle, float* score);

VISTREL_API int sdk_ocr_det_release_result(vt_ocr_det* det);
VISTREL_API int sdk_ocr_rec_release_result(vt_ocr_rec* rec);
VISTREL_API int sdk_detection_release_result(vt_detection* detections);
VISTREL_API int sdk_detection_layout_analysis_v2_release_result(vt_detection* detections);
VISTREL_API int sdk_table_rec_release_result(vt_table** tables, int count);

#ifdef __cplusplus
}  // extern "C"
#endif
