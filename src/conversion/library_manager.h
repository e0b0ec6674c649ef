#pragma once
// Library-level operations behind the exported start-up, release, logging, version, page-count
// and vision-model functions. Holds no state: everything lives in the services it calls.

namespace quarnel::common {

class LibraryManager {
public:
    static void Initialize(const char* arg);
    static void Initialize(const wchar_t* arg);
    static void Release();
    // Threshold Info when `info`, else Warning when `warning`, else Error.
    static void SetLogger(bool info, bool warning);
    // Writes "1.2.0" and a NUL (six bytes, unchecked).
    static void GetVersion(char* buffer);
    // Page count of a PDF (0 when it cannot be opened). A null text counts as empty.
    static int GetPageCount(const char* path, const char* password);
    static int GetPageCount(const wchar_t* path, const wchar_t* password);
    // 0, or 29 when no model could be loaded from the path.
    static int SetVistrelModel(const char* model_path, int gpu_id);
    static int SetVistrelModel(const wchar_t* model_path, int gpu_id);
    static void SetVistrelModelCount(int layout_pool_size, int table_pool_size);
    static void ReleaseVistrelModel();
};

}  // namespace quarnel::common
