#include "pdf/jpeg_round_trip.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace quarnel::base {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// frame that set `jump` (a frame holding no object whose destructor the jump would skip).
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

void on_message(j_common_ptr) {}

// What the encoder reads: `height` rows `stride` bytes apart at `rows`, or rows handed over a
// band at a time by `source` (packed into `band`, which holds kBand rows).
constexpr int kBand = 16;
struct RowInput {
    int width = 0, height = 0;
    int components = 3;                 // bytes a pixel
    J_COLOR_SPACE space = JCS_EXT_BGR;  // BGR, BGRX or grey
    const unsigned char* rows = nullptr;
    std::size_t stride = 0;
    const JpegRowSource* source = nullptr;
    unsigned char* band = nullptr;
};

// Encodes the input into `*out`/`*size` (malloc'ed by libjpeg; the caller frees it). False on a
// libjpeg error.
bool encode(const RowInput& input, int quality, unsigned char** out, unsigned long* size) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = on_error;
    error.mgr.output_message = on_message;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(input.width);
    info.image_height = static_cast<JDIMENSION>(input.height);
    info.input_components = input.components;
    info.in_color_space = input.space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // A band of rows at a time: the colour conversion reads the rows in place.
    const std::size_t row_bytes = static_cast<std::size_t>(input.width) * static_cast<std::size_t>(input.components);
    JSAMPROW band[kBand];
    while (info.next_scanline < info.image_height) {
        const JDIMENSION first = info.next_scanline;
        const int count = static_cast<int>(std::min<JDIMENSION>(kBand, info.image_height - first));
        if (input.source) (*input.source)(static_cast<int>(first), count, input.band);
        for (int i = 0; i < count; ++i) {
            band[i] =
                input.source
                    ? input.band + row_bytes * static_cast<std::size_t>(i)
                    : const_cast<unsigned char*>(input.rows + input.stride * (first + static_cast<JDIMENSION>(i)));
        }
        // All rows given are taken: the encoder buffers what it cannot code yet.
        jpeg_write_scanlines(&info, band, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Where decoded rows go: `height` rows `stride` bytes apart at `rows`, or appended to `packed`
// (which must have the room reserved).
struct RowSink {
    unsigned char* rows = nullptr;
    std::size_t stride = 0;
    std::vector<std::uint8_t>* packed = nullptr;
};

// Decodes `data` into the sink as BGR or grey rows, which must be the size of the encoded image.
// False on a libjpeg error or another size.
bool decode(const unsigned char* data, unsigned long size, bool colour, const RowSink& sink, int width, int height) {
    const int components = colour ? 3 : 1;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    // Packed output goes through a band that stays in the cache: the image is written once. The
    // band is had before the jump point, so that an error frees it.
    unsigned char* const band = sink.packed ? static_cast<unsigned char*>(std::malloc(row_bytes * kBand)) : nullptr;
    if (sink.packed && band == nullptr) return false;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = on_error;
    error.mgr.output_message = on_message;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        std::free(band);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height ||
        info.output_components != components) {
        jpeg_destroy_decompress(&info);
        std::free(band);
        return false;
    }
    JSAMPROW rows[kBand];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const int count = static_cast<int>(std::min<JDIMENSION>(kBand, info.output_height - first));
        for (int i = 0; i < count; ++i)
            rows[i] = band ? band + row_bytes * static_cast<std::size_t>(i)
                           : sink.rows + sink.stride * (first + static_cast<JDIMENSION>(i));
        const JDIMENSION got = jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count));
        if (band) sink.packed->insert(sink.packed->end(), band, band + row_bytes * got);
    }
    std::free(band);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Encodes the input and decodes it into the sink (BGR for colour, grey for grey); false when it
// cannot.
bool round_trip(RowInput input, int quality, const RowSink& sink) {
    unsigned char* band = nullptr;
    if (input.source) {
        band = static_cast<unsigned char*>(
            std::malloc(static_cast<std::size_t>(input.width) * static_cast<std::size_t>(input.components) * kBand));
        if (band == nullptr) return false;
        input.band = band;
    }
    unsigned char* encoded = nullptr;
    unsigned long encoded_size = 0;
    bool ok = encode(input, quality < 1 ? 1 : (quality > 100 ? 100 : quality), &encoded, &encoded_size);
    std::free(band);
    ok = ok && encoded != nullptr &&
         decode(encoded, encoded_size, input.components != 1, sink, input.width, input.height);
    std::free(encoded);
    return ok;
}

bool acceptable(int width, int height) {
    return width > 0 && height > 0 && width <= 65500 && height <= 65500;  // the JPEG size limit
}

bool acceptable(const cv::Mat& image) {
    if (image.empty() || image.depth() != CV_8U || image.dims != 2) return false;
    const int channels = image.channels();
    if (channels != 1 && channels != 3 && channels != 4) return false;
    return acceptable(image.cols, image.rows);
}

RowInput source_input(int width, int height, int channels, const JpegRowSource& source) {
    RowInput input;
    input.width = width;
    input.height = height;
    input.components = channels;
    input.space = channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    input.source = &source;
    return input;
}

// Decoded rows written straight into `output`, which has the image's size.
RowSink mat_sink(cv::Mat& output) {
    RowSink sink;
    sink.rows = output.data;
    sink.stride = output.step[0];
    return sink;
}

}  // namespace

bool encode_jpeg(const cv::Mat& image, int quality, std::vector<std::uint8_t>& out) {
    if (!acceptable(image)) return false;
    RowInput input;
    input.width = image.cols;
    input.height = image.rows;
    input.components = image.channels();
    input.space = input.components == 3 ? JCS_EXT_BGR : (input.components == 4 ? JCS_EXT_BGRX : JCS_GRAYSCALE);
    input.rows = image.data;
    input.stride = image.step[0];
    unsigned char* encoded = nullptr;
    unsigned long encoded_size = 0;
    const bool ok = encode(input, std::clamp(quality, 1, 100), &encoded, &encoded_size) && encoded != nullptr;
    if (ok) {
        try {
            out.assign(encoded, encoded + encoded_size);
        } catch (const std::bad_alloc&) {
            std::free(encoded);
            return false;
        }
    }
    std::free(encoded);
    return ok;
}

cv::Mat jpeg_round_trip(const cv::Mat& image, int quality) {
    if (!acceptable(image)) return {};
    RowInput input;
    input.width = image.cols;
    input.height = image.rows;
    input.components = image.channels();
    input.space = input.components == 3 ? JCS_EXT_BGR : (input.components == 4 ? JCS_EXT_BGRX : JCS_GRAYSCALE);
    input.rows = image.data;
    input.stride = image.step[0];
    cv::Mat output(image.rows, image.cols, input.components == 1 ? CV_8UC1 : CV_8UC3);
    if (!round_trip(input, quality, mat_sink(output))) return {};
    return output;
}

cv::Mat jpeg_round_trip(int width, int height, int channels, const JpegRowSource& source, int quality) {
    if (!acceptable(width, height) || (channels != 1 && channels != 3) || !source) return {};
    cv::Mat output(height, width, channels == 1 ? CV_8UC1 : CV_8UC3);
    if (!round_trip(source_input(width, height, channels, source), quality, mat_sink(output))) return {};
    return output;
}

bool jpeg_round_trip(int width, int height, int channels, const JpegRowSource& source, int quality,
                     std::vector<std::uint8_t>& pixels) {
    pixels.clear();
    if (!acceptable(width, height) || (channels != 1 && channels != 3) || !source) return false;
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
    RowSink sink;
    sink.packed = &pixels;
    try {
        pixels.reserve(bytes);
        if (round_trip(source_input(width, height, channels, source), quality, sink) && pixels.size() == bytes) {
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    pixels.clear();
    return false;
}

}  // namespace quarnel::base
