// Exported library-level functions: argument forwarding to the library manager.

#include "api/c_guard.h"
#include "conversion/library_manager.h"
#include "quarnel_conversion_sdk.h"
#include "utils/work_folder.h"

#include <cstring>

using quarnel::api::guarded_call;
using quarnel::api::guarded_void_call;
using quarnel::common::LibraryManager;

extern "C" {

// The result type is void, so a caller gets no status from here when initialization fails; the
// name string tells the guard which exported function it is running for.
QELPDF_API void QELPDF_Initialize(const char* arg) {
    guarded_void_call("QELPDF_Initialize", [&] { LibraryManager::Initialize(arg); });
}

QELPDF_API void QELPDF_Release(void) {
    guarded_void_call("QELPDF_Release", [] { LibraryManager::Release(); });
}

QELPDF_API void QELPDF_SetLogger(bool info, bool warning) {
    guarded_void_call("QELPDF_SetLogger", [&] { LibraryManager::SetLogger(info, warning); });
}

QELPDF_API void QELPDF_GetVersion(char* buffer) {
    if (buffer == nullptr) return;
    LibraryManager::GetVersion(buffer);
}

// Callers run this first, change single fields, then pass the record by value to a conversion;
// running it again discards their changes.
QELPDF_API void QELPDF_InitConvertOptions(CConvertOptions* options) {
    if (options == nullptr) return;
    // Zeroing has to come before the assignments, or it would wipe them. Fields not set below thus
    // start as zero, false or null.
    std::memset(options, 0, sizeof *options);
    options->include_images = true;
    options->include_annotations = true;
    options->image_scale = 2.0f;
    options->image_type = QELPDF_IMAGE_PNG;
    options->ocr_mode = 1;
}

QELPDF_API int QELPDF_GetPageCount(const char* path, const char* password) {
    // A failure inside counts as "no document": 0 pages, never an error code.
    int count = 0;
    // The assignment happens only once GetPageCount has returned, so a throw on the way leaves the
    // initial 0 in place.
    guarded_void_call("QELPDF_GetPageCount", [&] { count = LibraryManager::GetPageCount(path, password); });
    return count;
}

QELPDF_API int QELPDF_SetVistrelModel(const char* model_path, int gpu_id) {
    const int rc =
        guarded_call("QELPDF_SetVistrelModel", [&] { return LibraryManager::SetVistrelModel(model_path, gpu_id); });
    // Any nonzero result, from the manager or from the guard, becomes one code, so the original
    // cause does not reach the caller.
    return rc == 0 ? 0 : quarnel::base::kModelPathRejected;
}

// Both sizes are plain ints, so swapping them would still compile: layout comes first, table
// second.
QELPDF_API void QELPDF_SetVistrelModelCount(int layout_pool_size, int table_pool_size) {
    guarded_void_call("QELPDF_SetVistrelModelCount",
                      [&] { LibraryManager::SetVistrelModelCount(layout_pool_size, table_pool_size); });
}

QELPDF_API void QELPDF_ReleaseVistrelModel(void) {
    guarded_void_call("QELPDF_ReleaseVistrelModel", [] { LibraryManager::ReleaseVistrelModel(); });
}

QELPDF_API void QELPDF_RemoveTemporaryFiles(void) {
    guarded_void_call("QELPDF_RemoveTemporaryFiles", [] { quarnel::utils::remove_temporary_paths(); });
}

}  // extern "C"
