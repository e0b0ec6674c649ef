// The JPEG round trip of the page raster, on libjpeg directly.
//
// The page raster the layout analysis reads has been through a baseline JPEG encoding and back
// (the compression marks are part of what the analysis was tuned on). It is made here with
// libjpeg itself, the same encoding and decoding the image codecs would do, so that a conversion
// that writes no image file never opens the codec library and its long chain of format
// libraries.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace quarnel::base {

// `image` (8-bit grey, BGR or BGRA; alpha is dropped) encoded as a baseline JPEG of `quality`
// (1-100, 4:2:0 for colour) and decoded again: 8-bit BGR for colour input, grey for grey
// input. Empty for an empty or unsupported image, or when libjpeg reports an error.
cv::Mat jpeg_round_trip(const cv::Mat& image, int quality);

// The rows of an image handed to the encoder a band at a time: writes rows `first` to
// `first + count - 1` into `rows`, packed (3 bytes a pixel, BGR, or 1 for grey).
using JpegRowSource = std::function<void(int first, int count, std::uint8_t* rows)>;

// The same round trip of a `width` x `height` image of `channels` 3 (BGR) or 1 (grey) whose rows
// come from `source`, so that the image need not be held whole before the encoding.
cv::Mat jpeg_round_trip(int width, int height, int channels, const JpegRowSource& source, int quality);
// The same, decoded into `pixels` as packed rows, written once without a second buffer. False
// (and `pixels` empty) when the image cannot be encoded or the memory cannot be had.
bool jpeg_round_trip(int width, int height, int channels, const JpegRowSource& source, int quality,
                     std::vector<std::uint8_t>& pixels);

// `image` (8-bit grey, BGR or BGRA; alpha is dropped) as a baseline JPEG of `quality` (clamped
// to 1-100) into `out`: the bytes of the image codecs' JPEG of that quality. False (and `out`
// untouched) for an empty or unsupported image, or when libjpeg reports an error.
bool encode_jpeg(const cv::Mat& image, int quality, std::vector<std::uint8_t>& out);

}  // namespace quarnel::base
