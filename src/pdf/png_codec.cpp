/*
 * Encodes and decodes PNG in memory through libpng, with thin file versions on top. A public call
 * first checks whether the image or stream is of a kind it takes, then hands the work to a helper
 * that holds the setjmp frame, and libpng moves the bytes through callbacks that append to a
 * vector or read from a span. Buffers with destructors live in the caller of that helper, so a
 * long jump does not skip their cleanup. Results reach the caller's output only after complete
 * success.
 */
#include "pdf/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>

#include <opencv2/imgcodecs.hpp>  // the IMWRITE_ parameter values only

#include "utils/string_utils.h"

namespace quarnel::base {

namespace {

// libpng reports errors by a long jump to the frame that called setjmp; neither errors nor
// warnings are printed (the callers log what failed).
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// The I/O pointer given to libpng; it only borrows the vector, which must outlive the write
// struct.
struct Sink {
    std::vector<std::uint8_t>* out = nullptr;
};

// An exception must not travel through libpng's C frames, so a failed insert is caught here and
// turned into a libpng error. png_error is called after the catch block has ended, because jumping
// out of the handler would skip the release of the exception object.
void write_to_sink(png_structp png, png_bytep data, png_size_t size) {
    if (size == 0) return;
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        sink->out->insert(sink->out->end(), data, data + size);
    } catch (...) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory");
}

// Bytes go straight into the vector, so there is nothing to flush. The callback is still needed:
// with a null one libpng falls back to its stdio flush, which takes the I/O pointer for a FILE.
void flush_sink(png_structp) {}

struct Source {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

// Keeps offset <= size, so the subtraction cannot wrap, whereas offset + size might. With 100
// bytes and offset 96, a request for 8 finds only 4 left and ends in the error jump before
// anything is copied.
void read_from_source(png_structp png, png_bytep data, png_size_t size) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->size - source->offset < size) png_error(png, "truncated image");
    std::memcpy(data, source->data + source->offset, size);
    source->offset += size;
}

// OpenCV's PNG settings for the parameters of imencode: the fast setting (sub filter, zlib's
// fastest level, run-length matching) unless a level or a strategy is asked for. False for a
// parameter the codec library reads otherwise.
struct Settings {
    int level = -1;  // -1: the fast setting
    int strategy = Z_RLE;
};

// Pairs apply in order, and a compression level resets the strategy to zlib's default. Level then
// strategy keeps both; strategy then level loses the strategy. A strategy alone leaves level at
// -1, so the sub filter and fastest level stay. Values are clamped, not refused: level 12 becomes
// 9.
bool read_settings(const std::vector<int>& params, Settings& settings) {
    if (params.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < params.size(); i += 2) {
        if (params[i] == cv::IMWRITE_PNG_COMPRESSION) {
            settings.strategy = Z_DEFAULT_STRATEGY;
            settings.level = std::clamp(params[i + 1], 0, Z_BEST_COMPRESSION);
        } else if (params[i] == cv::IMWRITE_PNG_STRATEGY) {
            settings.strategy = std::clamp(params[i + 1], 0, Z_FIXED);
        } else {
            return false;
        }
    }
    return true;
}

bool encode_rows(const cv::Mat& image, const Settings& settings, png_bytep* rows, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    Sink sink{&out};
    // Every libpng error below lands here, including those raised by write_to_sink. png and info
    // are set before setjmp and not changed until they are destroyed, so their values still hold
    // after the jump.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, write_to_sink, flush_sink);
    if (settings.level >= 0) {
        png_set_compression_level(png, settings.level);
    } else {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, Z_BEST_SPEED);
    }
    png_set_compression_strategy(png, settings.strategy);
    const int channels = image.channels();
    // encode_png has admitted only 1, 3 or 4 channels, so the last arm means 4.
    const int colour = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8, colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // OpenCV keeps colour as BGR and PNG stores RGB, so libpng swaps while writing rows; grey rows
    // are unaffected.
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decode_rows(png_structp png, png_infop info, Source& source, cv::Mat& image, std::vector<png_bytep>& rows,
                 bool& handled) {
    // A jump returns false and leaves the structs to decode_png, which destroys them on every
    // path. The caller also owns image, rows and handled, so what was stored in them before the
    // jump remains valid.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, &source, read_from_source);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    const bool simple =
        depth == 8 && interlace == PNG_INTERLACE_NONE &&
        (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGBA) &&
        png_get_valid(png, info, PNG_INFO_tRNS) == 0 && width > 0 && height > 0 &&
        width <= static_cast<png_uint_32>(std::numeric_limits<int>::max()) &&
        height <= static_cast<png_uint_32>(std::numeric_limits<int>::max());
    if (!simple) return false;
    // Set before any allocation or pixel work: an error up to here means "not handled", one after
    // it means "failed".
    handled = true;
    const int type = colour == PNG_COLOR_TYPE_GRAY ? CV_8UC1 : colour == PNG_COLOR_TYPE_RGB ? CV_8UC3 : CV_8UC4;
    // The pixel memory is had in the caller's frame: a failure to get it is no libpng error.
    image.create(static_cast<int>(height), static_cast<int>(width), type);
    rows.resize(height);
    // Rows are decoded directly into the matrix, so it must not be reallocated before
    // png_read_image ends.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.ptr(static_cast<int>(y));
    if (colour != PNG_COLOR_TYPE_GRAY) png_set_bgr(png);
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

PngResult encode_png(const cv::Mat& image, const std::vector<int>& params, std::vector<std::uint8_t>& out) {
    Settings settings;
    const int channels = image.channels();
    if (image.empty() || image.dims != 2 || image.depth() != CV_8U ||
        (channels != 1 && channels != 3 && channels != 4) || !read_settings(params, settings)) {
        return PngResult::kNotHandled;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.rows));
    // libpng's row type is not const, but it copies each row into its own buffer before
    // transforming it.
    for (int y = 0; y < image.rows; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.ptr(y));
    std::vector<std::uint8_t> bytes;
    if (!encode_rows(image, settings, rows.data(), bytes)) return PngResult::kFailed;
    out = std::move(bytes);
    return PngResult::kDone;
}

PngResult write_png_file(const std::string& path, const cv::Mat& image, const std::vector<int>& params) {
    std::vector<std::uint8_t> bytes;
    // Encoding comes before the file is opened, so an image that is refused or fails leaves an
    // existing file as it was.
    const PngResult encoded = encode_png(image, params, bytes);
    if (encoded != PngResult::kDone) return encoded;
    const auto target = utils::StringUtils::u8str_to_path(path);
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (out && out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) &&
            out.flush()) {
            // Closing can itself fail on the last write, so the stream state is tested once more
            // afterwards.
            out.close();
            if (out) return PngResult::kDone;
        }
    }
    // Reached with the stream already destroyed, as some platforms refuse to remove an open file.
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove(target, ec);
    return PngResult::kFailed;
}

PngResult decode_png(const std::uint8_t* data, std::size_t size, cv::Mat& out) {
    // The size test must come first, since png_sig_cmp reads eight bytes.
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return PngResult::kNotHandled;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return PngResult::kFailed;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngResult::kFailed;
    }
    Source source{data, size, 0};
    cv::Mat image;
    std::vector<png_bytep> rows;
    bool handled = false;
    bool ok = false;
    // Allocation failures come from decode_rows itself, not from inside libpng, so they arrive as
    // ordinary exceptions and still pass through the one cleanup below.
    try {
        ok = decode_rows(png, info, source, image, rows, handled);
    } catch (const std::bad_alloc&) {
        ok = false;
    } catch (const cv::Exception&) {
        ok = false;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    // handled is tested before ok, so a broken header is left to the codec library while broken
    // pixel data is a failure.
    if (!handled) return PngResult::kNotHandled;
    if (!ok) return PngResult::kFailed;
    out = std::move(image);
    return PngResult::kDone;
}

PngResult read_png_file(const std::string& path, cv::Mat& out) {
    std::ifstream in(utils::StringUtils::u8str_to_path(path), std::ios::binary);
    if (!in) return PngResult::kNotHandled;
    // Eight bytes are enough to turn away other formats without loading the whole file.
    png_byte signature[8] = {};
    if (!in.read(reinterpret_cast<char*>(signature), sizeof signature) || png_sig_cmp(signature, 0, 8) != 0) {
        return PngResult::kNotHandled;
    }
    // The signature has already been consumed from the stream, so it is put back in front for
    // decode_png.
    std::vector<std::uint8_t> bytes(signature, signature + sizeof signature);
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return PngResult::kNotHandled;
    return decode_png(bytes.data(), bytes.size(), out);
}

}  // namespace quarnel::base
