// The stand-in document-vision library: model directories, handles, images, and the inference
// entry points, which answer from the manifest's scripted results when it has one for the image
// and otherwise run Tesseract (OCR, orientation), the ink-based page layout analysis, or OpenCV
// (colour, dewarp).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include "vistrel/vistrel_internal.h"

namespace vistrel {

namespace {

// Looked up directly inside the model directory by read_manifest, which both create and
// sdk_model_info go through.
constexpr const char* kManifestName = "vistrel_manifest.json";
constexpr const char* kManifestFormat = "vistrel-standin";

// These names are matched against the manifest's "provides" list and also used as keys of an
// entry's "status" object. Both dewarp kinds share one name, so a manifest that provides "dewarp"
// admits either, yet their handles stay distinct: each dewarp infer call refuses the other's kind.
// For tables the name is "table", while the scripted result sits under "tables".
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Ocr:
            return "ocr";
        case Kind::Layout:
            return "layout";
        case Kind::Table:
            return "table";
        case Kind::Orientation:
            return "orientation";
        case Kind::Dewarp:
            return "dewarp";
        case Kind::DewarpV2:
            return "dewarp";
        case Kind::MagicColor:
            return "magic_color";
        case Kind::Seal:
            return "seal";
    }
    return "";
}

// RapidJSON's FindMember may be called on an object only, hence the first check. IsInt holds for
// numbers written as integers that fit 32 bits, so 3.0 or 5000000000 gives the fallback.
int json_int(const rapidjson::Value& v, const char* key, int fallback) {
    if (!v.IsObject()) return fallback;
    const auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsInt()) return fallback;
    return it->value.GetInt();
}

// Integers are accepted here too and widened to double.
double json_number(const rapidjson::Value& v, const char* key, double fallback) {
    if (!v.IsObject()) return fallback;
    const auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsNumber()) return fallback;
    const double d = it->value.GetDouble();
    return std::isfinite(d) ? d : fallback;
}

// The explicit length keeps a string with an embedded NUL whole, where the plain C string
// constructor would stop at it.
std::string json_string(const rapidjson::Value& v, const char* key) {
    if (!v.IsObject()) return {};
    const auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString()) return {};
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Four integers of an array member ("box": [left, top, right, bottom]); false when absent.
bool json_box(const rapidjson::Value& v, const char* key, int32_t out[4]) {
    if (!v.IsObject()) return false;
    const auto it = v.FindMember(key);
    // Further elements are ignored; fewer than four count as no box.
    if (it == v.MemberEnd() || !it->value.IsArray() || it->value.Size() < 4) return false;
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        const auto& e = it->value[i];
        // Elements before the bad one are already written: [5, 6, "x", 9] leaves 5 and 6 in place
        // and the last two untouched. The scripted readers ignore the result and take whatever out
        // holds, so out has to be zeroed beforehand.
        if (!e.IsNumber() || !std::isfinite(e.GetDouble())) return false;
        // Clamped before the cast, because converting a double outside the int32 range is
        // undefined. Bounds of 1e9 also keep the difference of two coordinates, at most 2e9,
        // inside int32. The cast drops the fraction, so 10.7 becomes 10.
        out[i] = static_cast<int32_t>(std::clamp(e.GetDouble(), -1.0e9, 1.0e9));
    }
    return true;
}

// Capacity counts the terminator and has to be at least 1, or capacity - 1 wraps around. Example:
// "ab" followed by a two-byte character, capacity 4: n starts at 3, text[3] is a continuation
// byte, so n drops to 2 and "ab" is stored. Text that fits is copied whole.
void copy_text(char* dst, size_t capacity, const std::string& text) {
    // Cut at a character boundary so the copy stays well-formed UTF-8.
    size_t n = std::min(text.size(), capacity - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Live handles: the recognisers the handles' calls loaded stay loaded for the next call while any
// handle lives, and go with the last one.
std::atomic<int> live_handles{0};

// The cast can't tell what the pointer refers to, so it has to come from create. Callers compare
// the handle's kind afterwards, which catches a handle made for another model.
Handle* handle_of(void** handle) {
    if (handle == nullptr || *handle == nullptr) return nullptr;
    return static_cast<Handle*>(*handle);
}

// Common path of the create entry points. The caller's handle is cleared before anything can fail
// and set last, so on an error it reads null. Languages and count matter for Kind::Ocr alone.
int create(const char* model_path, void** handle, Kind kind, const vt_ocr_language* languages = nullptr,
           int count = 0) {
    if (handle == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *handle = nullptr;
    std::string error;
    // A null path becomes an empty one, which read_manifest refuses. The reason in error is
    // dropped here; sdk_model_info reports it for the same directory.
    auto manifest = read_manifest(model_path != nullptr ? model_path : "", error);
    if (!manifest || !manifest->provides_kind(kind)) return VISTREL_ERR_MODEL_CREATE;
    // The nothrow form turns a failed allocation of the handle into a status code. Moving the
    // manifest in makes the handle the owner of its script entries, which later calls read through
    // pointers.
    auto* h = new (std::nothrow) Handle{kind, std::move(*manifest), {}, {}};
    if (h == nullptr) return VISTREL_ERR_OUT_OF_MEMORY;
    // The handle is deleted directly and not through sdk_handle_release, since it has not been
    // counted in live_handles yet and a release would take the count down once too often.
    if (kind == Kind::Ocr && !tesseract_languages(h->manifest.tessdata, languages, count, h->languages)) {
        delete h;
        return VISTREL_ERR_MODEL_CREATE;
    }
    // Counted after the last step that can fail, so the count matches the handles that
    // sdk_handle_release will be given.
    live_handles.fetch_add(1);
    *handle = h;
    return 0;
}

// The scripted status for this kind ("status": {"ocr": -42}), 0 when none is given.
int scripted_status(const rapidjson::Value* entry, Kind kind) {
    if (entry == nullptr) return 0;
    const auto it = entry->FindMember("status");
    if (it == entry->MemberEnd() || !it->value.IsObject()) return 0;
    // A nonzero value becomes the return code of the infer call as it stands. An entry whose
    // "status" names other kinds gives 0, and the call goes on to its result.
    return json_int(it->value, kind_name(kind), 0);
}

// Reads the image's size without a check, so callers test usable first. The pointer returned
// belongs to the handle's manifest and must not outlive the handle.
const rapidjson::Value* script_for(const Handle& h, const vt_image* image, const char* key) {
    return h.manifest.scripted(image->width, image->height, key);
}

// Lets through 1 to 4 channels of 8 bits. The struct's fields used here carry no row stride, so
// the pixels are taken to be packed, width * channels bytes a row.
bool usable(const vt_image* image) {
    return image != nullptr && image->data != nullptr && image->width > 0 && image->height > 0 &&
           image->channels >= 1 && image->channels <= 4;
}

// Builds two parallel arrays in which det[i] and rec[i] describe the same line; they are released
// by separate calls. The outputs are assigned at the very end, so on an error the caller keeps the
// nulls and zero that sdk_ocr_ocr_infer stored.
int scripted_ocr(const rapidjson::Value& list, vt_ocr_det** det, vt_ocr_rec** rec, int* count) {
    if (!list.IsArray()) return VISTREL_ERR_INFERENCE;
    const size_t n = list.Size();
    vt_ocr_det* d = alloc_array<vt_ocr_det>(n);
    vt_ocr_rec* r = alloc_array<vt_ocr_rec>(n);
    if (d == nullptr || r == nullptr) {
        free_array(d);
        free_array(r);
        return VISTREL_ERR_OUT_OF_MEMORY;
    }
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const rapidjson::Value& line = list[i];
        // Zeros stand in when the line has no usable "box", as the result of json_box is ignored.
        int32_t box[4] = {0, 0, 0, 0};
        json_box(line, "box", box);
        // Corners run clockwise from the top left, with y growing downwards: box [10, 20, 110, 50]
        // gives (10,20), (110,20), (110,50), (10,50).
        d[i].points[0] = {box[0], box[1]};
        d[i].points[1] = {box[2], box[1]};
        d[i].points[2] = {box[2], box[3]};
        d[i].points[3] = {box[0], box[3]};
        // "quad" is a flat list x0, y0, x1, y1 and so on, for lines that are not upright
        // rectangles. It replaces the box's corners one at a time; a corner with a non-integer
        // coordinate keeps the one from the box.
        const auto quad = line.IsObject() ? line.FindMember("quad") : line.MemberEnd();
        if (line.IsObject() && quad != line.MemberEnd() && quad->value.IsArray() && quad->value.Size() >= 8) {
            for (int k = 0; k < 4; ++k) {
                const auto& x = quad->value[2 * k];
                const auto& y = quad->value[2 * k + 1];
                if (x.IsInt() && y.IsInt()) d[i].points[k] = {x.GetInt(), y.GetInt()};
            }
        }
        copy_text(r[i].text, sizeof r[i].text, json_string(line, "text"));
        r[i].score = static_cast<float>(json_number(line, "score", 0.95));
        // Falls back to the height of the box, not of the quad: the box [10, 20, 110, 50] gives
        // 30.
        r[i].font_size = static_cast<float>(json_number(line, "font_size", box[3] - box[1]));
        const auto color = line.IsObject() ? line.FindMember("color") : line.MemberEnd();
        if (line.IsObject() && color != line.MemberEnd() && color->value.IsArray() && color->value.Size() >= 3) {
            for (int k = 0; k < 3; ++k) {
                if (color->value[k].IsInt()) r[i].color[k] = color->value[k].GetInt();
            }
        }
        const auto words = line.IsObject() ? line.FindMember("words") : line.MemberEnd();
        if (line.IsObject() && words != line.MemberEnd() && words->value.IsArray() && words->value.Size() > 0) {
            const size_t wn = words->value.Size();
            // Must come from the malloc family, because sdk_ocr_rec_release_result hands it to
            // std::free. The zero fill gives a word without a "box" a defined one.
            auto* w = static_cast<vt_ocr_word*>(std::calloc(wn, sizeof(vt_ocr_word)));
            // If this allocation fails the line is still delivered, without its words; the pointer
            // and word_count are set together so that they agree.
            if (w != nullptr) {
                for (rapidjson::SizeType k = 0; k < words->value.Size(); ++k) {
                    copy_text(w[k].text, sizeof w[k].text, json_string(words->value[k], "text"));
                    json_box(words->value[k], "box", w[k].box);
                }
                r[i].words = w;
                r[i].word_count = static_cast<int32_t>(wn);
            }
        }
    }
    *det = d;
    *rec = r;
    *count = static_cast<int>(n);
    return 0;
}

// Serves layout and seal results alike. The detections hold their label inline, so releasing the
// array is all the cleanup they need.
int scripted_detections(const rapidjson::Value& list, vt_detection** out, int* count) {
    if (!list.IsArray()) return VISTREL_ERR_INFERENCE;
    const size_t n = list.Size();
    vt_detection* d = alloc_array<vt_detection>(n);
    if (d == nullptr) return VISTREL_ERR_OUT_OF_MEMORY;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        copy_text(d[i].label, sizeof d[i].label, json_string(list[i], "label"));
        json_box(list[i], "box", d[i].box);
        d[i].score = static_cast<float>(json_number(list[i], "score", 0.9));
    }
    *out = d;
    *count = static_cast<int>(n);
    return 0;
}

// Gives an array of exactly the wanted length, whatever the manifest holds: with wanted 3, [20,
// 30] becomes 20, 30, 0 and a fourth value is ignored. A non-integer leaves 0 in its own slot, so
// later values keep their index. An absent key still gives zeros; null comes back for a length of
// 0, a non-object or a failed allocation. The caller frees it with std::free.
int32_t* int_array(const rapidjson::Value& v, const char* key, int wanted) {
    if (wanted <= 0 || !v.IsObject()) return nullptr;
    const auto it = v.FindMember(key);
    auto* a = static_cast<int32_t*>(std::calloc(static_cast<size_t>(wanted), sizeof(int32_t)));
    if (a == nullptr) return nullptr;
    if (it != v.MemberEnd() && it->value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < it->value.Size() && static_cast<int>(i) < wanted; ++i) {
            if (it->value[i].IsInt()) a[i] = it->value[i].GetInt();
        }
    }
    return a;
}

// Nested arrays are allocated one by one for each table and belong to it;
// sdk_table_rec_release_result frees them before the table array itself.
int scripted_tables(const rapidjson::Value& list, vt_table** out, int* count) {
    if (!list.IsArray()) return VISTREL_ERR_INFERENCE;
    const size_t n = list.Size();
    vt_table* t = alloc_array<vt_table>(n);
    if (t == nullptr) return VISTREL_ERR_OUT_OF_MEMORY;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const rapidjson::Value& v = list[i];
        vt_table& table = t[i];
        // The limits bound what int_array allocates below: a negative count becomes 0 and gets no
        // array, 100000 becomes 4096.
        table.rows = std::clamp(json_int(v, "rows", 0), 0, 4096);
        table.cols = std::clamp(json_int(v, "cols", 0), 0, 4096);
        table.angle = static_cast<float>(json_number(v, "angle", 0.0));
        copy_text(table.type_name, sizeof table.type_name, json_string(v, "type_name"));
        json_box(v, "box", table.bbox);
        table.row_heights = int_array(v, "row_heights", table.rows);
        table.col_widths = int_array(v, "col_widths", table.cols);
        const auto cells = v.IsObject() ? v.FindMember("cells") : v.MemberEnd();
        if (v.IsObject() && cells != v.MemberEnd() && cells->value.IsArray() && cells->value.Size() > 0) {
            const size_t cn = cells->value.Size();
            auto* c = static_cast<vt_table_cell*>(std::calloc(cn, sizeof(vt_table_cell)));
            if (c != nullptr) {
                for (rapidjson::SizeType k = 0; k < cells->value.Size(); ++k) {
                    const auto& cell = cells->value[k];
                    // Cell positions count from 1. An absent end falls back to the start already
                    // read, so a cell with just "start_row": 3 covers row 3 alone.
                    c[k].start_row = json_int(cell, "start_row", 1);
                    c[k].end_row = json_int(cell, "end_row", c[k].start_row);
                    c[k].start_col = json_int(cell, "start_col", 1);
                    c[k].end_col = json_int(cell, "end_col", c[k].start_col);
                    json_box(cell, "box", c[k].box);
                }
                table.cells = c;
                table.cell_count = static_cast<int32_t>(cn);
            }
        }
    }
    *out = t;
    *count = static_cast<int>(n);
    return 0;
}

// Leaves the caller's pix alone; the caller still destroys it. A null pix is reported as a load
// error, which lets callers pass the result of pixRead or pixReadMem straight in.
int pix_to_image(PIX* pix, vt_image* out) {
    if (pix == nullptr) return VISTREL_ERR_IMAGE_LOAD;
    const int w = static_cast<int>(pixGetWidth(pix));
    const int h = static_cast<int>(pixGetHeight(pix));
    if (w <= 0 || h <= 0) return VISTREL_ERR_IMAGE_LOAD;
    // An 8-bit pix with a colormap holds palette indices, not grey levels, so it takes the 32-bit
    // route, as do other depths such as 1-bit scans.
    const bool grey = pixGetDepth(pix) == 8 && pixGetColormap(pix) == nullptr;
    // The fourth byte of a 32-bit pix is meaningful only when it has four samples per pixel;
    // otherwise it is dropped and the image gets three channels.
    const bool alpha = pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4;
    // pixClone adds a reference to the same pix, so the pixDestroy at the end is right on both
    // branches.
    PIX* source = grey ? pixClone(pix) : pixConvertTo32(pix);
    if (source == nullptr) return VISTREL_ERR_IMAGE_LOAD;
    const int channels = grey ? 1 : (alpha ? 4 : 3);
    cv::Mat mat(h, w, CV_8UC(channels));
    const l_uint32* data = pixGetData(source);
    const int wpl = pixGetWpl(source);
    for (int y = 0; y < h; ++y) {
        // Leptonica pads rows to whole 32-bit words, so rows are stepped by words per line and not
        // by width.
        const l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
        uint8_t* row = mat.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            if (grey) {
                // The macro accounts for byte order: on a little-endian machine the pixels of a
                // word do not lie in memory from left to right.
                row[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
                continue;
            }
            const l_uint32 px = line[x];
            uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
            // Leptonica keeps red in the highest byte, while the images here use OpenCV's blue,
            // green, red order. The word 0x11223344 gives 0x33, 0x22, 0x11, and 0x44 as alpha.
            p[0] = static_cast<uint8_t>((px >> L_BLUE_SHIFT) & 0xff);
            p[1] = static_cast<uint8_t>((px >> L_GREEN_SHIFT) & 0xff);
            p[2] = static_cast<uint8_t>((px >> L_RED_SHIFT) & 0xff);
            if (alpha) p[3] = static_cast<uint8_t>((px >> L_ALPHA_SHIFT) & 0xff);
        }
    }
    pixDestroy(&source);
    return mat_to_image(mat, out);
}

// The reverse of pix_to_image. The pix is a copy that the caller has to destroy.
PIX* image_to_pix(const vt_image* image) {
    cv::Mat mat = view_of(image);
    if (mat.empty()) return nullptr;
    // Two channels are read as one 16-bit pixel with 5, 6 and 5 bits per colour, and widened to
    // three channels, since the loop below handles 1, 3 or 4.
    if (mat.channels() == 2) {
        cv::Mat bgr;
        cv::cvtColor(mat, bgr, cv::COLOR_BGR5652BGR);
        mat = bgr;
    }
    const int w = mat.cols, h = mat.rows, channels = mat.channels();
    PIX* pix = pixCreate(w, h, channels == 1 ? 8 : 32);
    if (pix == nullptr) return nullptr;
    // A new 32-bit pix counts as three samples; without this a writer would leave the alpha out.
    if (channels == 4) pixSetSpp(pix, 4);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
        const uint8_t* row = mat.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            if (channels == 1) {
                SET_DATA_BYTE(line, x, row[x]);
                continue;
            }
            const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
            l_uint32 px = (static_cast<l_uint32>(p[2]) << L_RED_SHIFT) |
                          (static_cast<l_uint32>(p[1]) << L_GREEN_SHIFT) |
                          (static_cast<l_uint32>(p[0]) << L_BLUE_SHIFT);
            // Three-channel pixels are marked opaque.
            px |= static_cast<l_uint32>(channels == 4 ? p[3] : 255) << L_ALPHA_SHIFT;
            line[x] = px;
        }
    }
    return pix;
}

}  // namespace

bool Manifest::provides_kind(Kind kind) const {
    const std::string name = kind_name(kind);
    return std::find(provides.begin(), provides.end(), name) != provides.end();
}

// The first matching entry wins, so the manifest's order matters. An entry with "status" matches
// for any key: one holding just {"status": {"ocr": -42}} also ends the search for "layout", whose
// status is then 0, and that call goes on to the real analysis.
const rapidjson::Value* Manifest::scripted(int width, int height, const char* key) const {
    for (const ScriptEntry& e : script) {
        // A negative size in the entry is a wildcard, so an entry without width and height applies
        // to images of any size.
        if ((e.width >= 0 && e.width != width) || (e.height >= 0 && e.height != height)) continue;
        if (e.value->HasMember(key) || e.value->HasMember("status")) return e.value;
    }
    return nullptr;
}

// Loads and checks a model directory's manifest. On failure the result is empty and error says
// why; on success error is left as it was.
std::optional<Manifest> read_manifest(const std::string& directory, std::string& error) {
    if (directory.empty()) {
        error = "no model directory";
        return std::nullopt;
    }
    const std::filesystem::path path = std::filesystem::path(directory) / kManifestName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "no " + std::string(kManifestName) + " in " + directory;
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // Shared because the script entries hold raw pointers into this document. Each entry keeps a
    // reference, so the pointers stay valid when the Manifest is moved into a handle.
    auto doc = std::make_shared<rapidjson::Document>();
    doc->Parse(text.c_str(), text.size());
    // The lookups below need an object at the root.
    if (doc->HasParseError() || !doc->IsObject()) {
        error = "manifest is not a JSON object";
        return std::nullopt;
    }
    if (json_string(*doc, "format") != kManifestFormat) {
        error = "manifest format is not " + std::string(kManifestFormat);
        return std::nullopt;
    }
    Manifest m;
    m.directory = directory;
    m.tessdata = json_string(*doc, "tessdata");
    const auto provides = doc->FindMember("provides");
    if (provides != doc->MemberEnd() && provides->value.IsArray()) {
        for (const auto& p : provides->value.GetArray()) {
            if (p.IsString()) m.provides.emplace_back(p.GetString(), p.GetStringLength());
        }
    }
    const auto script = doc->FindMember("scripted");
    if (script != doc->MemberEnd() && script->value.IsArray()) {
        for (const auto& e : script->value.GetArray()) {
            // Skipping non-objects here is what allows Manifest::scripted to call HasMember
            // without a check.
            if (!e.IsObject()) continue;
            ScriptEntry entry;
            entry.width = json_int(e, "width", -1);
            entry.height = json_int(e, "height", -1);
            entry.doc = doc;
            // Points into the parsed array, which stays put because the document is not changed
            // after parsing.
            entry.value = &e;
            m.script.push_back(std::move(entry));
        }
    }
    // A manifest with scripted results but no usable "provides" string is refused too, since
    // create could not match any kind against it.
    if (m.provides.empty()) {
        error = "manifest provides no model";
        return std::nullopt;
    }
    return m;
}

// No pixels are copied: the matrix looks straight into the caller's buffer and is valid only while
// that lives. An unusable image gives an empty matrix, which the colour and dewarp calls test
// instead of calling usable themselves.
cv::Mat view_of(const vt_image* image) {
    if (!usable(image)) return cv::Mat();
    return cv::Mat(image->height, image->width, CV_8UC(image->channels), image->data);
}

// Copies the pixels into a malloc buffer, which sdk_image_release gives to std::free. The output
// is written after the last check, so it is unchanged on an error.
int mat_to_image(const cv::Mat& input, vt_image* out) {
    if (out == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    if (input.empty() || input.depth() != CV_8U || input.channels() > 4) return VISTREL_ERR_IMAGE_LOAD;
    // The single memcpy below needs the rows back to back. A matrix that is a window into a larger
    // one has gaps between rows, and clone packs them.
    const cv::Mat mat = input.isContinuous() ? input : input.clone();
    const size_t bytes = mat.total() * mat.elemSize();
    auto* data = static_cast<uint8_t*>(std::malloc(bytes));
    if (data == nullptr) return VISTREL_ERR_OUT_OF_MEMORY;
    std::memcpy(data, mat.data, bytes);
    out->data = data;
    out->channels = mat.channels();
    out->width = mat.cols;
    out->height = mat.rows;
    return 0;
}

}  // namespace vistrel

using namespace vistrel;

extern "C" {

// The buffer must have room for 4096 bytes; longer text is cut to fit. On failure it receives the
// reason, so the text is worth showing either way. A null buffer asks for the status alone.
VISTREL_API int sdk_model_info(const char* model_path, char* buffer) {
    std::string error;
    const auto manifest = read_manifest(model_path != nullptr ? model_path : "", error);
    std::string text;
    if (manifest) {
        text = "vistrel stand-in models:";
        for (const auto& p : manifest->provides) text += " " + p;
    } else {
        text = error;
    }
    if (buffer != nullptr) copy_text(buffer, 4096, text);
    return manifest ? 0 : VISTREL_ERR_MODEL_INFO;
}

// The caller's pointer is cleared, so a second release through the same variable does nothing.
// Other copies of the handle are left dangling.
VISTREL_API int sdk_handle_release(void** handle) {
    if (handle == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    if (*handle != nullptr) {
        delete static_cast<Handle*>(*handle);
        // fetch_sub returns the count before the subtraction, so 1 means this was the last handle.
        // With releases on several threads just one of them sees it.
        if (live_handles.fetch_sub(1) == 1) release_idle_engines();
    }
    *handle = nullptr;
    return 0;
}

VISTREL_API int sdk_ocr_ocr_create(const char* model_path, void** handle, const vt_ocr_language* languages, int count) {
    return create(model_path, handle, Kind::Ocr, languages, count);
}

// The last int is unnamed and unused, so the handle is the same as from the plain create call. The
// other _with_gpu variants behave alike.
VISTREL_API int sdk_ocr_ocr_create_with_gpu(const char* model_path, void** handle, const vt_ocr_language* languages,
                                            int count, int) {
    return create(model_path, handle, Kind::Ocr, languages, count);
}

VISTREL_API int sdk_detection_layout_analysis_create(const char* model_path, void** handle) {
    return create(model_path, handle, Kind::Layout);
}

VISTREL_API int sdk_detection_layout_analysis_create_with_gpu(const char* model_path, void** handle, int) {
    return create(model_path, handle, Kind::Layout);
}

// The three trailing ints are accepted for the signature and ignored.
VISTREL_API int sdk_table_rec_create(const char* model_path, void** handle, int, int, int) {
    return create(model_path, handle, Kind::Table);
}

VISTREL_API int sdk_table_rec_create_with_gpu(const char* model_path, void** handle, int, int, int, int) {
    return create(model_path, handle, Kind::Table);
}

VISTREL_API int sdk_image_doc_orientation_create(const char* model_path, void** handle) {
    return create(model_path, handle, Kind::Orientation);
}

VISTREL_API int sdk_image_doc_orientation_create_with_gpu(const char* model_path, void** handle, int) {
    return create(model_path, handle, Kind::Orientation);
}

VISTREL_API int sdk_image_dewarp_create_v2(const char* model_path, void** handle) {
    return create(model_path, handle, Kind::DewarpV2);
}

VISTREL_API int sdk_image_dewarp_create_v2_with_gpu(const char* model_path, void** handle, int) {
    return create(model_path, handle, Kind::DewarpV2);
}

VISTREL_API int sdk_image_dewarp_create(const char* model_path, void** handle) {
    return create(model_path, handle, Kind::Dewarp);
}

VISTREL_API int sdk_image_magic_color_create(const char* model_path, void** handle) {
    return create(model_path, handle, Kind::MagicColor);
}

VISTREL_API int sdk_detection_seal_create(const char* model_path, void** handle) {
    return create(model_path, handle, Kind::Seal);
}

// The struct is cleared without freeing what it held, so an image in use has to be released before
// it is passed in again. After a failed load it is empty and may still be released.
VISTREL_API int sdk_image_create(const char* path, vt_image* image) {
    if (path == nullptr || image == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *image = vt_image{};
    std::error_code ec;
    // The error_code overload does not throw on a file system error, which matters at a C
    // interface. Directories are refused here as well.
    if (!std::filesystem::is_regular_file(path, ec)) return VISTREL_ERR_IMAGE_LOAD;
    // This setting is global to Leptonica, so its messages stay off for the whole process.
    setMsgSeverity(L_SEVERITY_NONE);
    PIX* pix = pixRead(path);
    const int rc = pix_to_image(pix, image);
    pixDestroy(&pix);
    return rc;
}

VISTREL_API int sdk_image_decode(const void* data, int size, vt_image* image) {
    // The sign is checked before the cast below, where a negative size would turn into a huge one.
    if (data == nullptr || size <= 0 || image == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *image = vt_image{};
    setMsgSeverity(L_SEVERITY_NONE);
    PIX* pix = pixReadMem(static_cast<const l_uint8*>(data), static_cast<size_t>(size));
    const int rc = pix_to_image(pix, image);
    pixDestroy(&pix);
    return rc;
}

// Frees with std::free, so it fits images filled by mat_to_image, not ones that wrap a caller's
// own pixels. The reset makes a second release harmless.
VISTREL_API int sdk_image_release(vt_image* image) {
    if (image == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    std::free(image->data);
    *image = vt_image{};
    return 0;
}

VISTREL_API int sdk_image_save(const vt_image* image, const char* path) {
    if (path == nullptr || !usable(image)) return VISTREL_ERR_INVALID_ARGUMENT;
    PIX* pix = image_to_pix(image);
    // The image was already found usable, so a null pix is put down to memory.
    if (pix == nullptr) return VISTREL_ERR_OUT_OF_MEMORY;
    // The format follows the file name's extension; an unrecognised one gets PNG, which loses no
    // pixels.
    l_int32 format = getImpliedFileFormat(path);
    if (format == IFF_UNKNOWN) format = IFF_PNG;
    setMsgSeverity(L_SEVERITY_NONE);
    const int rc = pixWrite(path, pix, format);
    pixDestroy(&pix);
    return rc == 0 ? 0 : VISTREL_ERR_IMAGE_SAVE;
}

// The infer calls with scripts share this order: check the output pointers, clear them, check the
// handle's kind and the image, then look for a script, and only then run the engine. Clearing
// first means that the early error returns leave empty outputs.
VISTREL_API int sdk_ocr_ocr_infer(void** handle, const vt_image* image, vt_ocr_det** det, vt_ocr_rec** rec,
                                  int* count) {
    if (det == nullptr || rec == nullptr || count == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *det = nullptr;
    *rec = nullptr;
    *count = 0;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::Ocr) return VISTREL_ERR_INVALID_ARGUMENT;
    if (!usable(image)) return VISTREL_ERR_IMAGE_LOAD;
    if (const rapidjson::Value* entry = script_for(*h, image, "ocr")) {
        // The status comes before the result, so an entry holding both fails with the status. With
        // status 0 and no "ocr" member, recognition runs as for an image without a script.
        if (const int status = scripted_status(entry, Kind::Ocr); status != 0) return status;
        if (entry->HasMember("ocr")) return scripted_ocr((*entry)["ocr"], det, rec, count);
    }
    return tesseract_ocr(*h, view_of(image), det, rec, count);
}

VISTREL_API int sdk_detection_layout_analysis_infer(void** handle, const vt_image* image, vt_detection** out,
                                                    int* count) {
    if (out == nullptr || count == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    *count = 0;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::Layout) return VISTREL_ERR_INVALID_ARGUMENT;
    if (!usable(image)) return VISTREL_ERR_IMAGE_LOAD;
    if (const rapidjson::Value* entry = script_for(*h, image, "layout")) {
        if (const int status = scripted_status(entry, Kind::Layout); status != 0) return status;
        if (entry->HasMember("layout")) return scripted_detections((*entry)["layout"], out, count);
    }
    return page_layout(*h, view_of(image), out, count);
}

// Takes a page described by words, rules and pictures in pixels, so the image may be null, as
// VistrelModel::layout_analysis passes it. The image is used only when there are no words.
VISTREL_API int sdk_detection_layout_analysis_infer_page(void** handle, const vt_image* image,
                                                         const vt_layout_page* page, vt_detection** out, int* count) {
    if (out == nullptr || count == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    *count = 0;
    // With neither words nor an image, a layout handle gets the image load error from the call
    // this hands over to.
    if (page == nullptr || page->word_count <= 0) return sdk_detection_layout_analysis_infer(handle, image, out, count);
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::Layout) return VISTREL_ERR_INVALID_ARGUMENT;
    // A count of 0 may come with a null pointer, which is how layout_analysis sends a page without
    // rules or pictures.
    const bool counts_ok = page->words != nullptr && page->rule_count >= 0 && page->picture_count >= 0 &&
                           (page->rule_count == 0 || page->rules != nullptr) &&
                           (page->picture_count == 0 || page->pictures != nullptr);
    if (!counts_ok || page->width <= 0 || page->height <= 0) return VISTREL_ERR_INVALID_ARGUMENT;
    // A scripted answer is chosen by the size of the page picture the evidence stands for.
    if (const rapidjson::Value* entry = h->manifest.scripted(page->width, page->height, "layout")) {
        if (const int status = scripted_status(entry, Kind::Layout); status != 0) return status;
        if (entry->HasMember("layout")) return scripted_detections((*entry)["layout"], out, count);
    }
    LayoutPage evidence;
    evidence.width = page->width;
    evidence.height = page->height;
    evidence.words.reserve(static_cast<size_t>(page->word_count));
    // Turns left, top, right, bottom into position and size: 10, 20, 50, 35 becomes a 40 by 15
    // rectangle at (10, 20). Edges in the wrong order give a size of 0, not a negative one.
    const auto rect = [](const int* v) {
        return cv::Rect(v[0], v[1], std::max(0, v[2] - v[0]), std::max(0, v[3] - v[1]));
    };
    for (int i = 0; i < page->word_count; ++i) {
        const vt_layout_word& w = page->words[i];
        LayoutWord word;
        word.box = rect(w.box);
        word.baseline = w.baseline;
        // A NaN or infinite size would spread through later arithmetic, so it is replaced by 0.
        word.em = std::isfinite(w.em) ? w.em : 0.0f;
        word.bold = w.bold != 0;
        if (w.text != nullptr) word.text = w.text;
        evidence.words.push_back(std::move(word));
    }
    // Four ints for each rule in one flat array, so the third rule starts at index 8; the pictures
    // are laid out the same way.
    for (int i = 0; i < page->rule_count; ++i) evidence.rules.push_back(rect(page->rules + 4 * i));
    for (int i = 0; i < page->picture_count; ++i) evidence.pictures.push_back(rect(page->pictures + 4 * i));
    return page_layout_words(*h, evidence, out, count);
}

VISTREL_API int sdk_detection_seal_infer(void** handle, const vt_image* image, vt_detection** out, int* count) {
    if (out == nullptr || count == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    *count = 0;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::Seal) return VISTREL_ERR_INVALID_ARGUMENT;
    if (!usable(image)) return VISTREL_ERR_IMAGE_LOAD;
    if (const rapidjson::Value* entry = script_for(*h, image, "seal")) {
        if (const int status = scripted_status(entry, Kind::Seal); status != 0) return status;
        if (entry->HasMember("seal")) return scripted_detections((*entry)["seal"], out, count);
    }
    // No seal detector: nothing found.
    *out = alloc_array<vt_detection>(0);
    // An empty result is a non-null pointer with a count of 0, which keeps it apart from a failed
    // allocation. It is released like any other result.
    return *out != nullptr ? 0 : VISTREL_ERR_OUT_OF_MEMORY;
}

VISTREL_API int sdk_table_rec_infer(void** handle, const vt_image* image, vt_table** out, int* count, int, int, int) {
    if (out == nullptr || count == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    *count = 0;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::Table) return VISTREL_ERR_INVALID_ARGUMENT;
    if (!usable(image)) return VISTREL_ERR_IMAGE_LOAD;
    if (const rapidjson::Value* entry = script_for(*h, image, "tables")) {
        // The status is looked up under "table", the kind's name, though the result's key is
        // "tables".
        if (const int status = scripted_status(entry, Kind::Table); status != 0) return status;
        if (entry->HasMember("tables")) return scripted_tables((*entry)["tables"], out, count);
    }
    // No table structure recogniser: nothing found.
    *out = alloc_array<vt_table>(0);
    return *out != nullptr ? 0 : VISTREL_ERR_OUT_OF_MEMORY;
}

VISTREL_API int sdk_image_magic_color_infer(void** handle, const vt_image* image, vt_image* out) {
    if (out == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::MagicColor) return VISTREL_ERR_INVALID_ARGUMENT;
    const cv::Mat view = view_of(image);
    // Two-channel images pass view_of but are refused here, because they hold packed 16-bit pixels
    // and not separate colours.
    if (view.empty() || view.channels() == 2) return VISTREL_ERR_IMAGE_LOAD;
    cv::Mat result;
    if (const int rc = opencv_magic_color(view, result); rc != 0) return rc;
    return mat_to_image(result, out);
}

VISTREL_API int sdk_image_dewarp_infer(void** handle, const vt_image* image, vt_dewarp* out) {
    if (out == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::Dewarp) return VISTREL_ERR_INVALID_ARGUMENT;
    const cv::Mat view = view_of(image);
    if (view.empty() || view.channels() == 2) return VISTREL_ERR_IMAGE_LOAD;
    cv::Mat result;
    bool found = false;
    if (const int rc = opencv_dewarp(view, result, &found); rc != 0) return rc;
    // The flag bytes are set before the image is copied, so they are filled in even when that copy
    // fails.
    std::memset(out->reserved, 0, sizeof out->reserved);
    // The first reserved byte tells whether a page outline was found (1) or the picture came
    // back unchanged (0).
    out->reserved[0] = found ? 1 : 0;
    return mat_to_image(result, &out->image);
}

VISTREL_API int sdk_image_dewarp_infer_v2(void** handle, const vt_image* image, vt_image* out) {
    if (out == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::DewarpV2) return VISTREL_ERR_INVALID_ARGUMENT;
    const cv::Mat view = view_of(image);
    if (view.empty() || view.channels() == 2) return VISTREL_ERR_IMAGE_LOAD;
    cv::Mat result;
    bool found = false;
    if (const int rc = opencv_dewarp(view, result, &found); rc != 0) return rc;
    // The plain image output has no place for found, so the caller can't tell an unchanged picture
    // from a flattened one.
    return mat_to_image(result, out);
}

VISTREL_API int sdk_image_doc_orientation_infer(void** handle, const vt_image* image, int* angle, float* score) {
    if (angle == nullptr || score == nullptr) return VISTREL_ERR_INVALID_ARGUMENT;
    *angle = 0;
    *score = 0.0f;
    Handle* h = handle_of(handle);
    if (h == nullptr || h->kind != Kind::Orientation) return VISTREL_ERR_INVALID_ARGUMENT;
    if (!usable(image)) return VISTREL_ERR_IMAGE_LOAD;
    if (const rapidjson::Value* entry = script_for(*h, image, "orientation")) {
        if (const int status = scripted_status(entry, Kind::Orientation); status != 0) return status;
        if (entry->HasMember("orientation")) {
            // If "orientation" is not an object, the helpers fall back to angle 0 and score 1.0,
            // and the call still succeeds.
            const rapidjson::Value& o = (*entry)["orientation"];
            *angle = json_int(o, "angle", 0);
            *score = static_cast<float>(json_number(o, "score", 1.0));
            return 0;
        }
    }
    return tesseract_orientation(*h, view_of(image), angle, score);
}

VISTREL_API int sdk_ocr_det_release_result(vt_ocr_det* det) {
    free_array(det);
    return 0;
}

// The word arrays hang off the records, so they are freed first, while the records can still be
// read. The length comes from array_count, which is why the caller passes none.
VISTREL_API int sdk_ocr_rec_release_result(vt_ocr_rec* rec) {
    if (rec == nullptr) return 0;
    const size_t n = array_count(rec);
    for (size_t i = 0; i < n; ++i) std::free(rec[i].words);
    free_array(rec);
    return 0;
}

VISTREL_API int sdk_detection_release_result(vt_detection* detections) {
    free_array(detections);
    return 0;
}

VISTREL_API int sdk_detection_layout_analysis_v2_release_result(vt_detection* detections) {
    free_array(detections);
    return 0;
}

// Takes the address of the caller's pointer and clears it, so a repeated call does nothing. The
// int is ignored, as the length comes from the array itself.
VISTREL_API int sdk_table_rec_release_result(vt_table** tables, int) {
    if (tables == nullptr || *tables == nullptr) return 0;
    vt_table* t = *tables;
    const size_t n = array_count(t);
    for (size_t i = 0; i < n; ++i) {
        std::free(t[i].text1);
        std::free(t[i].text2);
        std::free(t[i].row_heights);
        std::free(t[i].col_widths);
        std::free(t[i].lines_a);
        std::free(t[i].lines_b);
        std::free(t[i].cells);
    }
    free_array(t);
    *tables = nullptr;
    return 0;
}

}  // extern "C"
