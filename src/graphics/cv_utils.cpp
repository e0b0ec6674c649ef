// Image objects and matrices: views, copies, fills, crops, saving, and the spill files.
#include "graphics/cv_utils.h"
#include "utils/file_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "pdf/image_codecs.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/work_folder.h"

namespace quarnel::utils {

namespace {
std::mutex serial_mutex;
int serial_scopes = 0;
int host_threads = -1;
}  // namespace

OpenCvSerialScope::OpenCvSerialScope() {
    std::lock_guard<std::mutex> lock(serial_mutex);
    if (serial_scopes++ == 0) {
        host_threads = cv::getNumThreads();
        cv::setNumThreads(1);
    }
}

OpenCvSerialScope::~OpenCvSerialScope() {
    std::lock_guard<std::mutex> lock(serial_mutex);
    if (--serial_scopes == 0) cv::setNumThreads(host_threads);
}

}  // namespace quarnel::utils

namespace quarnel::utils {

namespace fs = std::filesystem;
using olvan::common::ImageObject;
using olvan::common::Rect;

namespace {

// ---- Spill registry -------------------------------------------------------------------------
// The files this process spilled and has not deleted. Never destroyed: objects that outlive the
// exit clean-up may still let go of their files.
struct SpillRegistry {
    std::mutex mutex;
    std::vector<fs::path> paths;
};

SpillRegistry& spill_registry() {
    static SpillRegistry* registry = new SpillRegistry;
    return *registry;
}

std::atomic<uint64_t> g_image_spill_index{0};

// The process's spill folder, made at the first spill (empty when it cannot be made).
struct SpillFolder {
    std::mutex mutex;
    WorkFolder folder;
};

SpillFolder& spill_folder() {
    static SpillFolder* folder = new SpillFolder;
    return *folder;
}

void cleanup_image_spill_files() {
    {
        SpillRegistry& r = spill_registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const fs::path& p : r.paths) {
            std::error_code ec;
            fs::remove(p, ec);
        }
        r.paths.clear();
    }
    SpillFolder& f = spill_folder();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.folder.remove();
}

// The spill folder's path, made when missing; empty (with a log line) when it cannot be made.
fs::path spill_folder_path() {
    SpillFolder& f = spill_folder();
    std::lock_guard<std::mutex> lock(f.mutex);
    std::error_code ec;
    if (!f.folder.exists() || !fs::is_directory(f.folder.path(), ec)) {
        if (!f.folder.create()) {
            log_warning("Image spill folder not made; the raster stays in memory. reason={}", f.folder.last_error());
            return {};
        }
    }
    return StringUtils::u8str_to_path(f.folder.path());
}

void register_image_spill_cleanup() {
    static const bool registered = [] {
        std::atexit(cleanup_image_spill_files);
        return true;
    }();
    (void)registered;
}

void register_image_spill_file(const fs::path& path) {
    register_image_spill_cleanup();
    SpillRegistry& r = spill_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.paths.push_back(path);
}

// Removes the spill folder once no spill file of this process is left in it.
void drop_unused_spill_folder() {
    SpillRegistry& r = spill_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.paths.empty()) return;
    SpillFolder& f = spill_folder();
    std::lock_guard<std::mutex> folder_lock(f.mutex);
    f.folder.remove();
}

// Deletes a registered spill file and forgets it; a failed deletion keeps the entry for the
// exit clean-up. Paths this process did not spill are never touched.
void release_image_spill_file(const fs::path& path) {
    SpillRegistry& r = spill_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.paths.begin(); it != r.paths.end(); ++it) {
        if (*it != path) continue;
        std::error_code ec;
        fs::remove(path, ec);
        if (!ec) r.paths.erase(it);
        if (!r.paths.empty()) return;
        SpillFolder& f = spill_folder();
        std::lock_guard<std::mutex> folder_lock(f.mutex);
        f.folder.remove();
        return;
    }
}

// Shared by every copy of an image object that names the file; the last one deletes it.
struct SpillFile {
    fs::path path;
    explicit SpillFile(fs::path p) : path(std::move(p)) {}
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile() { release_image_spill_file(path); }
};

int mat_type_for_channels(int channels) {
    if (channels == 1) return CV_8UC1;
    if (channels == 3) return CV_8UC3;
    return CV_8UC4;
}

// A rectangle an image object may take as its place.
bool is_valid_place(const Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
           r.is_valid();
}

// Saturating bytes x factor against the threshold.
bool reaches_spill_threshold(uint64_t bytes, uint64_t factor) {
    if (bytes == 0 || factor == 0) return false;
    if (bytes >= QelCVUtils::kSpillThreshold) return true;
    return factor >= (QelCVUtils::kSpillThreshold + bytes - 1) / bytes;
}

bool spill_image_to_disk(const cv::Mat& mat, ImageObject& image, uint64_t factor) {
    if (mat.empty()) return false;
    const uint64_t bytes = static_cast<uint64_t>(mat.total()) * mat.elemSize();
    if (!reaches_spill_threshold(bytes, factor)) return false;

    std::vector<uint8_t> encoded;
    try {
        if (!quarnel::utils::imencode(".png", mat, encoded) || encoded.empty()) return false;
    } catch (const cv::Exception&) {
        return false;
    }

    // Registered before the folder is made, so that the exit clean-up removes the folder too.
    register_image_spill_cleanup();
    const fs::path dir = spill_folder_path();
    if (dir.empty()) return false;

    const auto clock = std::chrono::steady_clock::now().time_since_epoch();
    const std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(clock).count());
    fs::path path;
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        const uint64_t n = g_image_spill_index.fetch_add(1);
        path = dir / ("qelpdf_image_" + stamp + "_" + std::to_string(n) + ".png");
        err = write_private_file(path, encoded);
    }
    if (err != 0) {
        log_warning("Write image spill file failed; the raster stays in memory. path={}, errno={}", path.string(), err);
        drop_unused_spill_folder();
        return false;
    }

    register_image_spill_file(path);
    image.pixels.clear();
    image.pixels.shrink_to_fit();
    image.is_spilled = true;
    image.spill_path = StringUtils::path_to_u8str(path);
    image.spill_handle = std::make_shared<SpillFile>(path);
    return true;
}

// 8-bit samples for a matrix of any depth (16-bit scaled down, float taken as 0..1).
cv::Mat to_8bit(const cv::Mat& mat) {
    switch (mat.depth()) {
        case CV_8U:
            return mat;
        case CV_16U: {
            cv::Mat out;
            mat.convertTo(out, CV_8U, 1.0 / 257.0);
            return out;
        }
        case CV_32F:
        case CV_64F: {
            cv::Mat out;
            mat.convertTo(out, CV_8U, 255.0);
            return out;
        }
        default: {
            cv::Mat out;
            mat.convertTo(out, CV_8U);
            return out;
        }
    }
}

// Gives the object a raster of this shape and no pixels yet; `rect` is taken when valid.
void reset_image_object_raster(ImageObject& image, int channels, int width, int height, const Rect& rect) {
    image.channels = channels;
    image.pixel_width = width;
    image.pixel_height = height;
    image.pixels.clear();
    image.spill_path.clear();
    image.is_spilled = false;
    image.spill_handle.reset();  // the last copy naming a spill file deletes it
    if (is_valid_place(rect)) image.rect = rect;
    if (image.channels == 3) image.pixel_layout = 1;
    if (image.channels == 1) image.pixel_layout = 0;
}

void fill_image_object_from_mat(const cv::Mat& source, ImageObject& image, const Rect& rect, bool allow_spill) {
    reset_image_object_raster(image, source.channels(), source.cols, source.rows, rect);
    if (source.empty()) return;

    const cv::Mat mat = to_8bit(source);
    if (allow_spill && spill_image_to_disk(mat, image, 1)) return;

    const size_t row_bytes = static_cast<size_t>(mat.cols) * mat.elemSize();
    image.pixels.reserve(row_bytes * static_cast<size_t>(mat.rows));
    if (mat.isContinuous()) {
        image.pixels.assign(mat.data, mat.data + row_bytes * static_cast<size_t>(mat.rows));
    } else {
        for (int y = 0; y < mat.rows; ++y) {
            const uint8_t* row = mat.ptr<uint8_t>(y);
            image.pixels.insert(image.pixels.end(), row, row + row_bytes);
        }
    }
}

}  // namespace

cv::Mat QelCVUtils::image_object_to_mat_view(const ImageObject& image) {
    if (image.pixel_width <= 0 || image.pixel_height <= 0) return {};
    if (!image.is_spilled && image.has_pixels_in_memory()) {
        return cv::Mat(image.pixel_height, image.pixel_width, mat_type_for_channels(image.channels),
                       const_cast<uint8_t*>(image.pixels.data()));
    }
    if (image.is_spilled && !image.spill_path.empty()) {
        // The spill file holds the raster with its own channel count; read it back unchanged.
        try {
            return quarnel::utils::imread(image.spill_path, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception&) {
            return {};
        }
    }
    return {};
}

cv::Mat QelCVUtils::image_object_to_mat(const ImageObject& image) {
    const cv::Mat view = image_object_to_mat_view(image);
    return view.empty() ? cv::Mat() : view.clone();
}

void QelCVUtils::mat_to_image_object(const cv::Mat& mat, ImageObject& image, const Rect& rect) {
    fill_image_object_from_mat(mat, image, rect, true);
}

void QelCVUtils::mat_to_image_object_in_memory(const cv::Mat& mat, ImageObject& image, const Rect& rect) {
    fill_image_object_from_mat(mat, image, rect, false);
}

void QelCVUtils::pixels_to_image_object(std::vector<uint8_t>&& pixels, int width, int height, int channels,
                                        ImageObject& image, const Rect& rect) {
    const std::size_t bytes = static_cast<std::size_t>(std::max(width, 0)) *
                              static_cast<std::size_t>(std::max(height, 0)) *
                              static_cast<std::size_t>(std::max(channels, 0));
    if (bytes == 0 || pixels.size() != bytes || (channels != 1 && channels != 3 && channels != 4)) {
        fill_image_object_from_mat(cv::Mat(), image, rect, true);
        return;
    }
    reset_image_object_raster(image, channels, width, height, rect);
    if (spill_image_to_disk(cv::Mat(height, width, mat_type_for_channels(channels), pixels.data()), image, 1)) {
        return;
    }
    image.pixels = std::move(pixels);
}

void QelCVUtils::take_page_image_object(ImageObject& image, const Rect& rect, std::vector<uint8_t>* reuse) {
    std::vector<uint8_t> pixels;
    if (reuse != nullptr) pixels.swap(*reuse);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!quarnel::base::PDFManager::take_page_hd_image(pixels, width, height, channels)) pixels.clear();
    pixels_to_image_object(std::move(pixels), width, height, channels, image, rect);
}

bool QelCVUtils::has_image_data(const ImageObject& image) {
    return !image.pixels.empty() || (image.is_spilled && !image.spill_path.empty());
}

void QelCVUtils::clear_image_object_data(ImageObject& image) {
    // Letting go of the shared handle deletes the spill file once no other copy names it. A
    // name without a handle (not made by the spill routine, or copied by hand) is left alone;
    // files of this process still on disk go at exit.
    image.spill_handle.reset();
    image.draw_pixels.reset();
    image.rect = Rect{0.0f, 0.0f, 0.0f, 0.0f};
    image.pixels.clear();
    image.pixels.shrink_to_fit();
    image.pixel_width = 0;
    image.pixel_height = 0;
    image.channels = 0;
    image.is_spilled = false;
    image.spill_path.clear();
}

bool QelCVUtils::spill_image_object_data(ImageObject& image, uint64_t factor) {
    if (image.is_spilled) return true;
    if (!image.has_pixels_in_memory()) return false;
    const cv::Mat header(image.pixel_height, image.pixel_width, mat_type_for_channels(image.channels),
                         image.pixels.data());
    return spill_image_to_disk(header, image, factor);
}

cv::Mat QelCVUtils::image_crop(const cv::Mat& mat, const Rect& rect) {
    if (mat.empty()) return {};
    if (!(rect.left != rect.right && rect.left < rect.right && rect.top < rect.bottom &&
          std::min(rect.left, rect.right) >= 0.0f && rect.top >= 0.0f)) {
        return {};
    }
    // Clamp in floating point before converting, so that huge edges stay defined.
    auto edge = [](float v, int limit) {
        const double t = std::trunc(static_cast<double>(v));
        return static_cast<int>(std::clamp(t, 0.0, static_cast<double>(limit)));
    };
    const int x0 = edge(rect.left, mat.cols);
    const int x1 = edge(rect.right, mat.cols);
    const int y0 = edge(rect.top, mat.rows);
    const int y1 = edge(rect.bottom, mat.rows);
    if (x0 >= x1 || y0 >= y1) return {};
    return mat(cv::Range(y0, y1), cv::Range(x0, x1)).clone();
}

cv::Mat QelCVUtils::image_crop(const ImageObject& image, const Rect& rect) {
    if (image.pixel_width <= 0 || image.pixel_height <= 0) return {};
    return image_crop(image_object_to_mat_view(image), rect);
}

bool QelCVUtils::can_save_image_by_object(const ImageObject& image) {
    const float w = image.rect.right - image.rect.left;
    const float h = image.rect.bottom - image.rect.top;
    if (!std::isfinite(w) || !std::isfinite(h) || w == 0.0f || h == 0.0f) return false;
    if (image.pixel_width <= 0 || image.pixel_height <= 0) return false;
    const bool spilled = image.is_spilled && !image.spill_path.empty();
    if (image.pixels.empty() && !spilled) return false;
    if (!image.is_spilled) return image.has_pixels_in_memory();
    std::error_code ec;
    const fs::path path = StringUtils::u8str_to_path(image.spill_path);
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size > 0;
}

bool QelCVUtils::save_image_by_object(const ImageObject& image, const std::string& path, bool copy_spilled_png) {
    if (!can_save_image_by_object(image)) return false;
    std::string ext = StringUtils::u8str_to_path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") {
        const cv::Mat view = image_object_to_mat_view(image);
        return !view.empty() && save_image_by_mat(view, path);
    }
    // The common picture types are made in memory and written through the file layer, which
    // tells a short write (a full disk) from success.
    std::vector<uint8_t> bytes;
    if (image.is_spilled && ext == ".png" && copy_spilled_png) {
        std::ifstream in(StringUtils::u8str_to_path(image.spill_path), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) bytes.clear();
    }
    if (bytes.empty()) {
        const cv::Mat view = image_object_to_mat_view(image);
        if (view.empty()) return false;
        try {
            // As save_image_by_mat writes PNG: the codec's fast setting with zlib's usual matching.
            const std::vector<int> params =
                ext == ".png" ? std::vector<int>{cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_DEFAULT}
                              : std::vector<int>{};
            if (!quarnel::utils::imencode(ext, view, bytes, params)) bytes.clear();
        } catch (const cv::Exception& e) {
            log_warning("Encode image failed. path={}, reason={}", path, e.what());
            return false;
        }
        if (bytes.empty()) return false;
    }
    if (const int err = write_whole_file(path, bytes.data(), bytes.size()); err != 0) {
        log_warning("Write image failed. path={}, reason={}", path, std::strerror(err));
        return false;
    }
    return true;
}

bool QelCVUtils::encode_image_by_object(const ImageObject& image, const std::string& extension,
                                        std::vector<uint8_t>& out) {
    out.clear();
    if (extension.empty() || !has_image_data(image)) return false;
    const cv::Mat view = image_object_to_mat_view(image);
    if (view.empty()) return false;
    return encode_image_by_mat(view, extension, out);
}

}  // namespace quarnel::utils
