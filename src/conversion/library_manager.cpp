/*
 * Static entry points that pass library-wide requests on to the PDF manager, the shared vision
 * model and the logger. They keep no state of their own here, so what one call sets up stays in
 * those components for the next. The wide-character forms of the page count and model path calls
 * convert their text and use the narrow ones.
 */
#include "conversion/library_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "model/convert_options.h"
#include "pdf/pdf_manager.h"
#include "quarnel_conversion_sdk.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "vision/vistrel_model.h"

namespace quarnel::common {

using quarnel::base::PDFManager;

void LibraryManager::Initialize(const char*) {
    log_info("Quarnel Conversion SDK initialization started.");
    PDFManager::init();
}

void LibraryManager::Initialize(const wchar_t* arg) {
    (void)utils::StringUtils::wstr_to_str(arg);
    Initialize(static_cast<const char*>(nullptr));
}

void LibraryManager::Release() {
    log_info("Quarnel Conversion SDK release started.");
    PDFManager::release();
    model::VistrelModel::get_instance().release_model();
}

void LibraryManager::SetLogger(bool info, bool warning) {
    // `info` wins over `warning`; with both false, the level is Error.
    set_log_level(info ? LogLevel::Info : warning ? LogLevel::Warning : LogLevel::Error);
}

// The size is that of the whole version array, so the buffer must have room for
// sizeof(QELPDF_VERSION_TEXT) bytes.
void LibraryManager::GetVersion(char* buffer) { std::memcpy(buffer, QELPDF_VERSION_TEXT, sizeof(QELPDF_VERSION_TEXT)); }

int LibraryManager::GetPageCount(const char* path, const char* password) {
    // A null pointer becomes an empty string, as std::string must not be built from null. Loading
    // comes first because the count is asked of PDFManager without naming a document.
    PDFManager::load_document(std::string(path ? path : ""), std::string(password ? password : ""));
    return PDFManager::get_page_count();
}

int LibraryManager::GetPageCount(const wchar_t* path, const wchar_t* password) {
    const std::string p = utils::StringUtils::wstr_to_str(path);
    const std::string pw = utils::StringUtils::wstr_to_str(password);
    return GetPageCount(p.c_str(), pw.c_str());
}

int LibraryManager::SetVistrelModel(const char* model_path, int gpu_id) {
    const std::string path = model_path ? model_path : "";
    const int rc = model::VistrelModel::get_instance().set_model_path(path, gpu_id);
    if (rc != 0) {
        log_error("Load vision model failed. path={}, gpu_id={}, error_code={}", path, gpu_id, rc);
    }
    // Callers see one code for every failure; the model's own code appears only in the log.
    return rc == 0 ? base::kSuccess : base::kModelPathRejected;
}

int LibraryManager::SetVistrelModel(const wchar_t* model_path, int gpu_id) {
    const std::string path = utils::StringUtils::wstr_to_str(model_path);
    return SetVistrelModel(path.c_str(), gpu_id);
}

void LibraryManager::SetVistrelModelCount(int layout_pool_size, int table_pool_size) {
    model::VistrelModel::get_instance().set_model_count(layout_pool_size, table_pool_size);
}

void LibraryManager::ReleaseVistrelModel() {
    model::VistrelModel::get_instance().release_model();
    shutdown_logger();
}

}  // namespace quarnel::common
