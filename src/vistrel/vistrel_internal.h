#pragma once
// Shared pieces of the stand-in vision library: result arrays that remember their length, the
// model manifest, conversions between library images and OpenCV matrices, and the engines.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <opencv2/core.hpp>

#include "vistrel/vistrel_layout.h"
#include "vistrel/vistrel_sdk.h"

namespace vistrel {

// Arrays handed to the caller carry their element count in a 16-byte prefix, so the release
// functions that take only the array can free what the elements own.
template <class T>
T* alloc_array(size_t n) {
    void* block = std::calloc(1, 16 + sizeof(T) * (n == 0 ? 1 : n));
    if (block == nullptr) return nullptr;
    *static_cast<size_t*>(block) = n;
    return reinterpret_cast<T*>(static_cast<unsigned char*>(block) + 16);
}

template <class T>
size_t array_count(const T* array) {
    return *reinterpret_cast<const size_t*>(reinterpret_cast<const unsigned char*>(array) - 16);
}

template <class T>
void free_array(T* array) {
    if (array != nullptr) std::free(reinterpret_cast<unsigned char*>(array) - 16);
}

// What a model kind needs from the manifest.
enum class Kind { Ocr, Layout, Table, Orientation, Dewarp, DewarpV2, MagicColor, Seal };

// One canned answer of the scripted mode, chosen by the image's size.
struct ScriptEntry {
    int width = -1;                            // -1 matches any width
    int height = -1;                           // -1 matches any height
    std::shared_ptr<rapidjson::Document> doc;  // owns `value`
    const rapidjson::Value* value = nullptr;   // the entry object
};

struct Manifest {
    std::string directory;
    std::vector<std::string> provides;
    std::string tessdata;  // empty: Tesseract's own default
    std::vector<ScriptEntry> script;
    bool provides_kind(Kind kind) const;
    // The scripted entry for an image of this size that has `key`; null when none.
    const rapidjson::Value* scripted(int width, int height, const char* key) const;
};

// Reads "vistrel_manifest.json" of a model directory; empty with `error` set when it is missing
// or not a stand-in manifest.
std::optional<Manifest> read_manifest(const std::string& directory, std::string& error);

struct Handle {
    Kind kind;
    Manifest manifest;
    std::string languages;       // Tesseract language list ("eng+fra")
    LayoutMemory layout_memory;  // running lines of the pages analysed before
};

// Views and copies between library images and 8-bit matrices (B, G, R[, A]).
cv::Mat view_of(const vt_image* image);
int mat_to_image(const cv::Mat& mat, vt_image* out);

// Engines (vistrel_tesseract.cpp, vistrel_opencv.cpp).
int tesseract_ocr(Handle& handle, const cv::Mat& image, vt_ocr_det** det, vt_ocr_rec** rec, int* count);
// Typed regions of a page picture (vistrel_layout.cpp), the recogniser reading caption words.
int page_layout(Handle& handle, const cv::Mat& image, vt_detection** out, int* count);
// Typed regions of a page from its own words, rules and picture areas.
int page_layout_words(Handle& handle, const LayoutPage& page, vt_detection** out, int* count);
int tesseract_orientation(Handle& handle, const cv::Mat& image, int* angle, float* score);
// Frees the loaded recognisers no call is using; the engines load again when next needed.
void release_idle_engines();
int opencv_magic_color(const cv::Mat& image, cv::Mat& out);
// The page inside the picture, rectified; the picture unchanged when no page outline is found.
int opencv_dewarp(const cv::Mat& image, cv::Mat& out, bool* found);
// Tesseract language list for library language values (only installed languages; "eng" when
// none is left). False when the data directory holds no language at all.
bool tesseract_languages(const std::string& tessdata, const vt_ocr_language* languages, int count, std::string& out);

}  // namespace vistrel
