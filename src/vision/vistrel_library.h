#pragma once
// The document-vision library libVistrel, opened on the first call that needs it rather than
// when the process loads this library: plain conversions never pay for it and its dependencies
// (Tesseract, Leptonica, OpenMP and theirs). Every call into it goes through one table of its
// functions, filled once per process and kept for the rest of it (the library keeps static state
// and threads, so it is never closed).
//
// When the library cannot be opened or lacks one of its functions, one log line names the path
// and the loader's message, and every entry of the table answers VISTREL_ERR_MODEL_CREATE: the
// adapter then reports a model that cannot be loaded, as it does for a bad model directory.

#include <string>

#include "vistrel/vistrel_sdk.h"

namespace quarnel::model {

// Every function of the library the adapter calls.
#define QEL_VISTREL_FUNCTIONS(X)                       \
    X(sdk_model_info)                                  \
    X(sdk_handle_release)                              \
    X(sdk_ocr_ocr_create)                              \
    X(sdk_ocr_ocr_create_with_gpu)                     \
    X(sdk_detection_layout_analysis_create)            \
    X(sdk_detection_layout_analysis_create_with_gpu)   \
    X(sdk_table_rec_create)                            \
    X(sdk_table_rec_create_with_gpu)                   \
    X(sdk_image_doc_orientation_create)                \
    X(sdk_image_doc_orientation_create_with_gpu)       \
    X(sdk_image_dewarp_create_v2)                      \
    X(sdk_image_dewarp_create_v2_with_gpu)             \
    X(sdk_image_dewarp_create)                         \
    X(sdk_image_magic_color_create)                    \
    X(sdk_detection_seal_create)                       \
    X(sdk_image_create)                                \
    X(sdk_image_decode)                                \
    X(sdk_image_release)                               \
    X(sdk_image_save)                                  \
    X(sdk_ocr_ocr_infer)                               \
    X(sdk_detection_layout_analysis_infer)             \
    X(sdk_detection_layout_analysis_infer_page)        \
    X(sdk_detection_seal_infer)                        \
    X(sdk_table_rec_infer)                             \
    X(sdk_image_magic_color_infer)                     \
    X(sdk_image_dewarp_infer)                          \
    X(sdk_image_dewarp_infer_v2)                       \
    X(sdk_image_doc_orientation_infer)                 \
    X(sdk_ocr_det_release_result)                      \
    X(sdk_ocr_rec_release_result)                      \
    X(sdk_detection_release_result)                    \
    X(sdk_detection_layout_analysis_v2_release_result) \
    X(sdk_table_rec_release_result)

// The library's functions, each typed after its declaration in vistrel_sdk.h.
struct VistrelFunctions {
#define QEL_VISTREL_POINTER(name) decltype(&::name) name = nullptr;
    QEL_VISTREL_FUNCTIONS(QEL_VISTREL_POINTER)
#undef QEL_VISTREL_POINTER
    // False when the table holds the stand-ins of a library that could not be opened.
    bool loaded = false;
};

// Opens the library at `path` (with a slash: that file; without: the loader's search, which also
// finds an already loaded copy) and looks up every function. Never fails: a library that cannot
// be opened or lacks a function gives the stand-in table, logged once.
VistrelFunctions open_vistrel(const std::string& path);

// The process-wide table, opened on the first call from quarnelconversion.libs/libVistrel.so
// beside the shared object that holds this code, else by the plain name libVistrel.so.
// Thread-safe.
const VistrelFunctions& vistrel();

// The library the first vistrel() call opens instead of the one it would look for; without
// effect once that call has run. For tests of a missing or broken library.
void set_vistrel_library_path(std::string path);

}  // namespace quarnel::model
