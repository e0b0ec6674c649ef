// Opening the document-vision library on first use and looking up its functions.

#include "vision/vistrel_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "utils/logger.h"

namespace quarnel::model {

namespace {

constexpr const char* kLibraryName = "libVistrel.so";
constexpr const char* kCompanionFolder = "quarnelconversion.libs";

// What each function answers when the library is missing: the status of a model that cannot be
// created, so that every caller reports it as it reports a bad model directory.
template <class Function>
struct Missing;

template <class... Args>
struct Missing<int (*)(Args...)> {
    static int call(Args...) { return VISTREL_ERR_MODEL_CREATE; }
};

VistrelFunctions missing_library() {
    VistrelFunctions table;
#define QEL_VISTREL_MISSING(name) table.name = &Missing<decltype(&::name)>::call;
    QEL_VISTREL_FUNCTIONS(QEL_VISTREL_MISSING)
#undef QEL_VISTREL_MISSING
    // The only images a missing library can be handed are the adapter's own, taken with malloc:
    // freed as the library would free them.
    table.sdk_image_release = [](vt_image* image) {
        if (image != nullptr) {
            std::free(image->data);
            image->data = nullptr;
        }
        return 0;
    };
    return table;
}

std::string& library_path_override() {
    static std::string path;
    return path;
}

// The companion library beside the shared object (or program) this code was linked into, when
// it is there; else the plain name, which the loader finds through the already loaded library or
// the run path.
std::string locate_library() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&locate_library), &info) != 0 && info.dli_fname != nullptr) {
        const std::string self = info.dli_fname;
        const size_t slash = self.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = self.substr(0, slash + 1) + kCompanionFolder + "/" + kLibraryName;
            if (access(beside.c_str(), F_OK) == 0) return beside;
        }
    }
    return kLibraryName;
}

}  // namespace

VistrelFunctions open_vistrel(const std::string& path) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        log_error("Load Vistrel library failed. path={}, error={}", path, reason != nullptr ? reason : "unknown");
        return missing_library();
    }
    VistrelFunctions table;
    const char* reason = nullptr;
    // The first function the library lacks stops the look-up; the handle stays open, as a
    // library once loaded may have started threads of its own.
#define QEL_VISTREL_LOOKUP(name)                                                \
    if (reason == nullptr) {                                                    \
        dlerror();                                                              \
        table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
        if (table.name == nullptr) {                                            \
            reason = dlerror();                                                 \
            if (reason == nullptr) reason = "no address for " #name;            \
        }                                                                       \
    }
    QEL_VISTREL_FUNCTIONS(QEL_VISTREL_LOOKUP)
#undef QEL_VISTREL_LOOKUP
    if (reason != nullptr) {
        log_error("Load Vistrel library failed. path={}, error={}", path, reason);
        return missing_library();
    }
    table.loaded = true;
    return table;
}

const VistrelFunctions& vistrel() {
    static const VistrelFunctions table = [] {
        const std::string& wanted = library_path_override();
        return open_vistrel(wanted.empty() ? locate_library() : wanted);
    }();
    return table;
}

void set_vistrel_library_path(std::string path) { library_path_override() = std::move(path); }

}  // namespace quarnel::model
