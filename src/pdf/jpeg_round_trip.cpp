#include "pdf/jpeg_round_trip.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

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

[[noreturn]] void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void on_message(j_common_ptr) {}

// Encodes `rows` (height rows of width * components bytes, RGB or grey) into `*out`/`*size`
// (malloc'ed by libjpeg; the caller frees it). False on a libjpeg error.
bool encode(const unsigned char* rows, int width, int height, int components, int quality,
            unsigned char** out, unsigned long* size) {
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
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(rows + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// Decodes `data` into `pixels` (`height` rows of `width` pixels, BGR or grey, packed), which
// must be the size of the encoded image. False on a libjpeg error or another size.
bool decode(const unsigned char* data, unsigned long size, bool colour, unsigned char* pixels,
            int width, int height, int* found_width, int* found_height) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = on_error;
  error.mgr.output_message = on_message;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  *found_width = static_cast<int>(info.output_width);
  *found_height = static_cast<int>(info.output_height);
  const int components = colour ? 3 : 1;
  if (*found_width != width || *found_height != height || info.output_components != components) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

cv::Mat jpeg_round_trip(const cv::Mat& image, int quality) {
  if (image.empty() || image.depth() != CV_8U || image.dims != 2) return {};
  const int channels = image.channels();
  if (channels != 1 && channels != 3 && channels != 4) return {};
  if (image.cols > 65500 || image.rows > 65500) return {};  // past the JPEG size limit
  const bool colour = channels != 1;
  // The encoder reads RGB rows (grey stays grey), packed.
  cv::Mat input;
  if (channels == 3) {
    cv::cvtColor(image, input, cv::COLOR_BGR2RGB);
  } else if (channels == 4) {
    cv::cvtColor(image, input, cv::COLOR_BGRA2RGB);
  } else {
    input = image.isContinuous() ? image : image.clone();
  }
  unsigned char* encoded = nullptr;
  unsigned long encoded_size = 0;
  const bool ok = encode(input.data, input.cols, input.rows, colour ? 3 : 1,
                         quality < 1 ? 1 : (quality > 100 ? 100 : quality), &encoded, &encoded_size);
  input.release();
  cv::Mat output;
  if (ok && encoded != nullptr) {
    output.create(image.rows, image.cols, colour ? CV_8UC3 : CV_8UC1);
    int width = 0;
    int height = 0;
    if (!decode(encoded, encoded_size, colour, output.data, image.cols, image.rows, &width, &height)) {
      output.release();
    }
  }
  std::free(encoded);
  return output;
}

}  // namespace quarnel::base
