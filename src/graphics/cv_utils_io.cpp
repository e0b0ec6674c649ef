// Image files and encoded bytes: reading, writing by extension, encoding, JPEG round trip.
#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The GIF decoder and the TGA writer are compiled into this file only, inside a namespace of
// their own, so no other part of the process can clash with their symbols.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
namespace qel_stb {
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_SIMD
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
}  // namespace qel_stb
#pragma GCC diagnostic pop

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "graphics/gif_writer.h"
#include "pdf/image_codecs.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace quarnel::utils {

namespace fs = std::filesystem;

namespace {

// Ceiling for width times height in decode_gif. At four bytes a pixel it holds the decoded frame
// to 400 MB.
constexpr uint64_t kMaxGifPixels = 100000000;

// The decoder's reason can be null while nothing has failed yet, for instance when a header parses
// well but its size is refused. The substitute text keeps a null pointer out of the log formatter.
const char* stb_reason() {
    const char* reason = qel_stb::stbi_failure_reason();
    return reason != nullptr ? reason : "unknown";
}

// The decoded raster as 8-bit BGR (no alpha) or BGRA (with alpha); empty when it cannot be.
cv::Mat normalize_decoded(const cv::Mat& decoded) {
    // An 8-bit input with three or four channels passes through as a cv::Mat header on the same
    // pixels, so the result can share its buffer with the argument.
    if (decoded.empty()) return {};
    cv::Mat mat;
    switch (decoded.depth()) {
        case CV_8U:
            mat = decoded;
            break;
        case CV_16U:
            // 257 is 65535 / 255, so full white maps exactly: 65535 becomes 255 and 32896 becomes
            // 128.
            decoded.convertTo(mat, CV_8U, 1.0 / 257.0);
            break;
        case CV_32F:
        case CV_64F:
            // Floating-point samples are taken as 0 to 1. Values outside saturate: 1.5 gives 382.5
            // and is stored as 255.
            decoded.convertTo(mat, CV_8U, 255.0);
            break;
        default:
            // The remaining integer depths keep their values and are only clamped, so -5 becomes 0
            // and 300 becomes 255.
            decoded.convertTo(mat, CV_8U);
            break;
    }
    cv::Mat out;
    switch (mat.channels()) {
        case 1:
            cv::cvtColor(mat, out, cv::COLOR_GRAY2BGR);
            return out;
        case 2: {
            // Grey with alpha.
            cv::Mat planes[2];
            cv::split(mat, planes);
            // The grey plane stands in for blue, green and red, and the alpha plane goes last,
            // which is the BGRA order the callers expect.
            const cv::Mat bgra[4] = {planes[0], planes[0], planes[0], planes[1]};
            cv::merge(bgra, 4, out);
            return out;
        }
        case 3:
        case 4:
            return mat;
        default:
            return {};
    }
}

// Shared core of the GIF paths: probe, size check, first frame as BGRA.
cv::Mat decode_gif(const std::vector<uint8_t>& bytes, const std::string* path) {
    // The decoder takes its length as an int, so a longer buffer is refused before the cast below.
    // The path only selects the wording of the log lines and may be null.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return {};
    const auto* data = reinterpret_cast<const qel_stb::stbi_uc*>(bytes.data());
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, comp = 0;
    // The probe reads only the header, so an oversized picture is turned away before memory for
    // its pixels is allocated.
    const bool probed = qel_stb::stbi_info_from_memory(data, len, &w, &h, &comp) != 0;
    // Dividing the limit avoids a product that could overflow. With h = 5000 the quotient is
    // 20000, so a width of 20000 passes and 20001 fails. The h > 0 test has to come first, because
    // it guards the division.
    const bool size_ok =
        probed && w > 0 && h > 0 && kMaxGifPixels / static_cast<uint64_t>(h) >= static_cast<uint64_t>(w);
    if (!size_ok) {
        if (!probed) w = h = 0;
        if (path != nullptr) {
            log_warning("Invalid GIF image. path={}, width={}, height={}, reason={}", *path, w, h, stb_reason());
        } else {
            log_warning("Invalid GIF image in memory. width={}, height={}, reason={}", w, h, stb_reason());
        }
        return {};
    }
    int dw = 0, dh = 0, dc = 0;
    // The final 4 requests RGBA whatever the file holds. The buffer belongs to this function and
    // must go back through stbi_image_free on every way out.
    qel_stb::stbi_uc* pixels = qel_stb::stbi_load_from_memory(data, len, &dw, &dh, &dc, 4);
    if (pixels == nullptr || dw <= 0 || dh <= 0) {
        if (pixels != nullptr) qel_stb::stbi_image_free(pixels);
        if (path != nullptr) {
            log_warning("Decode GIF failed. path={}, reason={}", *path, stb_reason());
        } else {
            log_warning("Decode GIF from memory failed. reason={}", stb_reason());
        }
        return {};
    }
    cv::Mat out;
    // The colour conversion can throw, and the matrix wrapped around the pixels does not own them,
    // so the handler frees them before passing the exception on. The converted matrix has its own
    // storage and outlives the buffer.
    try {
        const cv::Mat rgba(dh, dw, CV_8UC4, pixels);
        cv::cvtColor(rgba, out, cv::COLOR_RGBA2BGRA);
    } catch (...) {
        qel_stb::stbi_image_free(pixels);
        throw;
    }
    qel_stb::stbi_image_free(pixels);
    return out;
}

// Fills the vector with the whole file, or returns false if it can't be opened, is empty or is
// longer than INT_MAX bytes. A failed tellg gives -1, which the lower bound catches.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(StringUtils::u8str_to_path(path), std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 1 || size > static_cast<std::streamoff>(INT_MAX)) return false;
    in.seekg(0, std::ios::beg);
    bytes.assign(static_cast<size_t>(size), 0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // Reading exactly the measured size leaves the stream good. If the file got shorter in the
    // meantime, the read sets the fail bit and the result is false.
    return in.good();
}

// Yields the last extension with its dot, so "a.b.GIF" gives ".gif" and a name without one gives
// an empty string. The unsigned char cast matters because tolower is undefined for negative
// values, which UTF-8 bytes can be.
std::string lower_extension(const std::string& path) {
    std::string ext = StringUtils::path_to_u8str(StringUtils::u8str_to_path(path).extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// State handed to write_to_stream through its void pointer. The callback has no return value, so a
// short write is remembered in the flag until save_tga checks it.
struct StreamSink {
    FILE* file = nullptr;
    bool failed = false;
};

void write_to_stream(void* context, void* data, int size) {
    auto* sink = static_cast<StreamSink*>(context);
    if (size <= 0) return;
    if (std::fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size)) {
        sink->failed = true;
    }
}

// The error_code overload reports a failed removal without throwing, so cleaning up can't replace
// the error that led to it.
void remove_quietly(const std::string& path) {
    std::error_code ec;
    fs::remove(StringUtils::u8str_to_path(path), ec);
}

// The image with 8-bit channels: 16-bit samples are scaled down, other depths converted.
cv::Mat to_eight_bit(const cv::Mat& source) {
    // No copy is made here: the result shares pixels with the source, so callers must treat it as
    // read-only.
    if (source.depth() == CV_8U) return source;
    cv::Mat eight;
    source.convertTo(eight, CV_8U, source.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
    return eight;
}

// Writes three-channel RGB through the callback sink, dropping any alpha. It returns true only if
// the encoder, each write, the flush and the close all succeeded.
bool save_tga(const cv::Mat& source, const std::string& path) {
    if (source.empty()) return false;
    const cv::Mat eight = to_eight_bit(source);
    cv::Mat rgb;
    switch (eight.channels()) {
        case 4:
            cv::cvtColor(eight, rgb, cv::COLOR_BGRA2RGB);
            break;
        case 3:
            cv::cvtColor(eight, rgb, cv::COLOR_BGR2RGB);
            break;
        case 1:
            cv::cvtColor(eight, rgb, cv::COLOR_GRAY2RGB);
            break;
        default:
            return false;  // no channel layout a TGA file can carry
    }
    StreamSink sink;
    sink.file = std::fopen(StringUtils::u8str_to_path(path).c_str(), "wb");
    if (sink.file == nullptr) return false;
    // The writer gets a bare pointer and no row step, so rows must follow one another without
    // padding. The matrix freshly allocated by cvtColor meets that.
    const int written = qel_stb::stbi_write_tga_to_func(write_to_stream, &sink, rgb.cols, rgb.rows, 3, rgb.data);
    const bool flushed = std::fflush(sink.file) == 0 && std::ferror(sink.file) == 0;
    // Closing is a statement of its own, not part of the combined condition, so an earlier failure
    // can't skip it and leak the handle. It also has to precede the removal below.
    const bool closed = std::fclose(sink.file) == 0;
    const bool ok = written != 0 && !sink.failed && flushed && closed;
    if (!ok) remove_quietly(path);
    return ok;
}

bool save_gif(const cv::Mat& source, const std::string& path) {
    if (source.empty()) return false;
    const cv::Mat eight = to_eight_bit(source);
    cv::Mat rgba;
    switch (eight.channels()) {
        case 4:
            cv::cvtColor(eight, rgba, cv::COLOR_BGRA2RGBA);
            break;
        case 3:
            cv::cvtColor(eight, rgba, cv::COLOR_BGR2RGBA);
            break;
        case 1:
            cv::cvtColor(eight, rgba, cv::COLOR_GRAY2RGBA);
            break;
        default:
            return false;
    }
    // The GIF writer is told only width and height, not a row step, so a matrix with gaps between
    // rows would come out skewed.
    if (!rgba.isContinuous()) rgba = rgba.clone();
    const auto width = static_cast<uint32_t>(rgba.cols);
    const auto height = static_cast<uint32_t>(rgba.rows);

    GifWriter writer;
    if (!GifBegin(&writer, StringUtils::u8str_to_path(path).c_str(), width, height, 0)) {
        return false;
    }
    bool frame = false;
    try {
        frame = GifWriteFrame(&writer, rgba.data, width, height, 0, 8, false);
    } catch (...) {
        // Out of memory for the palette or the dictionary: no half-written file stays behind.
        std::fclose(writer.file);
        // The handle has just been closed, so the pointer is cleared to leave nothing in the
        // writer that could be closed twice.
        writer.file = nullptr;
        remove_quietly(path);
        throw;
    }
    // The close runs even when the frame was refused, so the file is released before it is
    // removed.
    const bool closed = GifClose(&writer);
    const bool ok = frame && closed;
    if (!ok) remove_quietly(path);
    return ok;
}

}  // namespace

// An empty matrix stands for any handled failure. A file that can't be opened returns without a
// log line, while later read failures are logged.
cv::Mat QelCVUtils::load_image(const std::string& path) {
    {
        std::ifstream probe(StringUtils::u8str_to_path(path), std::ios::binary);
        if (!probe) return {};
    }
    // The extension picks the decoder here, not the content. GIF files go through the separate
    // decoder and the rest through OpenCV.
    if (lower_extension(path) == ".gif") {
        std::vector<uint8_t> bytes;
        if (!read_whole_file(path, bytes)) {
            log_warning("Open GIF failed. path={}", path);
            return {};
        }
        return decode_gif(bytes, &path);
    }
    try {
        // The unchanged flag preserves alpha and sample depth, leaving normalize_decoded to choose
        // the final layout.
        return normalize_decoded(quarnel::utils::imread(path, cv::IMREAD_UNCHANGED));
    } catch (const cv::Exception& e) {
        log_warning("Read image failed. path={}, reason={}", path, e.what());
        return {};
    }
}

// With no file name to go by, OpenCV is tried first and the GIF decoder only if that gives nothing
// and the bytes start with a GIF signature. An exception from OpenCV counts as no result.
cv::Mat QelCVUtils::decode_encoded_image(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return {};
    cv::Mat decoded;
    try {
        // This is a one-row view over the caller's bytes, not a copy. The column count is an int,
        // hence the clamp to INT_MAX, and the const_cast is there because the constructor takes a
        // mutable pointer.
        const cv::Mat buffer(1, static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)), CV_8UC1,
                             const_cast<uint8_t*>(bytes.data()));
        decoded = quarnel::utils::imdecode(buffer, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        decoded.release();
    }
    if (!decoded.empty()) return normalize_decoded(decoded);
    static const char kGif87[] = "GIF87a";
    static const char kGif89[] = "GIF89a";
    // The length test must come first, since memcmp reads six bytes.
    if (bytes.size() >= 6 && (std::memcmp(bytes.data(), kGif87, 6) == 0 || std::memcmp(bytes.data(), kGif89, 6) == 0)) {
        return decode_gif(bytes, nullptr);
    }
    return {};
}

// OpenCV exceptions become a log line and false. Others, such as running out of memory in
// save_gif, reach the caller.
bool QelCVUtils::save_image_by_mat(const cv::Mat& mat, const std::string& path) {
    const fs::path target = StringUtils::u8str_to_path(path);
    const fs::path ext = target.extension();
    try {
        if (ext == ".tga") return save_tga(mat, path);
        if (ext == ".gif") return save_gif(mat, path);
        if (mat.empty()) return false;
        // The JPEG 2000 encoder refuses an alpha channel: the colour planes are written.
        const std::string lower = lower_extension(path);
        if (mat.channels() == 4 && (lower == ".jp2" || lower == ".j2k")) {
            cv::Mat bgr;
            cv::cvtColor(mat, bgr, cv::COLOR_BGRA2BGR);
            return quarnel::utils::imwrite(path, bgr);
        }
        if (lower == ".png") {
            // The codec's fast setting (level 1, one filter for every row) with zlib's usual
            // matching instead of run lengths only: files near half the size, in the same time.
            return quarnel::utils::imwrite(path, mat, {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_DEFAULT});
        }
        return quarnel::utils::imwrite(path, mat);
    } catch (const cv::Exception& e) {
        log_warning("Write image failed. path={}, reason={}", path, e.what());
        return false;
    }
}

// The output is non-empty exactly when the result is true. The extension may come with or without
// its dot: "png" and ".png" both select ".png".
bool QelCVUtils::encode_image_by_mat(const cv::Mat& mat, const std::string& extension, std::vector<uint8_t>& out) {
    out.clear();
    if (extension.empty() || mat.empty()) return false;
    const std::string ext = extension[0] == '.' ? extension : "." + extension;
    try {
        const bool ok = quarnel::utils::imencode(ext, mat, out);
        if (ok && !out.empty()) return true;
    } catch (const cv::Exception&) {
    }
    // Both a refusal and an exception arrive here, and clearing again discards bytes a failed
    // encoder may have left.
    out.clear();
    return false;
}

// Passes the picture through JPEG at quality 85 in memory, so the result carries that compression
// loss. The colour flag makes it three-channel BGR even for grey input, and a failure gives an
// empty matrix.
cv::Mat QelCVUtils::jpeg_round_trip(const cv::Mat& mat) {
    if (mat.empty()) return {};
    std::vector<uint8_t> buffer;
    try {
        if (!quarnel::utils::imencode(".jpg", mat, buffer, {cv::IMWRITE_JPEG_QUALITY, 85}) || buffer.empty()) {
            return {};
        }
        return quarnel::utils::imdecode(buffer, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return {};
    }
}

}  // namespace quarnel::utils
