// PNG encoding and decoding on libpng directly, for the images the library writes and reads
// back itself.
//
// Pictures that wait in temporary files, the page images of a JSON package and the pictures of
// every format are PNG. Encoding them here, with the very calls and settings of OpenCV's PNG
// codec on the same libpng, gives the same bytes without opening OpenCV's codec library, whose
// chain of format libraries (GDAL, GDCM, PROJ and over seventy more) costs every conversion
// about 30 MB of resident memory. What these functions do not handle they say so, and the
// caller hands the image to the codec library as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace quarnel::base {

// What a call did: the image was encoded or decoded, the input is one these functions leave to
// the codec library, or libpng failed on it.
enum class PngResult { kDone, kNotHandled, kFailed };

// `image` (8-bit grey, BGR or BGRA; rows need not be packed) as PNG into `out`, with OpenCV's
// `params` of imencode: empty, or IMWRITE_PNG_COMPRESSION and IMWRITE_PNG_STRATEGY pairs. Other
// depths, channel counts or parameters are not handled (`out` untouched).
PngResult encode_png(const cv::Mat& image, const std::vector<int>& params, std::vector<std::uint8_t>& out);

// `image` encoded as `encode_png` does, written to the file at `path` (UTF-8), replacing it as
// OpenCV's imwrite does. kFailed when the file cannot be written (nothing is left of it then).
PngResult write_png_file(const std::string& path, const cv::Mat& image, const std::vector<int>& params);

// The PNG in the `size` bytes at `data` decoded as OpenCV's IMREAD_UNCHANGED reads it: grey, BGR or BGRA as the
// file holds it. Handled: 8-bit grey, RGB and RGBA without interlacing or a transparency chunk;
// anything else, including bytes that are no PNG, is not handled (`out` untouched).
PngResult decode_png(const std::uint8_t* data, std::size_t size, cv::Mat& out);

// The same for the file at `path` (UTF-8); a file that cannot be read is not handled.
PngResult read_png_file(const std::string& path, cv::Mat& out);

}  // namespace quarnel::base
