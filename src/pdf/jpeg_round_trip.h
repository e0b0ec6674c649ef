// The JPEG round trip of the page raster, on libjpeg directly.
//
// The page raster the layout analysis reads has been through a baseline JPEG encoding and back
// (the compression marks are part of what the analysis was tuned on). It is made here with
// libjpeg itself, the same encoding and decoding the image codecs would do, so that a conversion
// that writes no image file never opens the codec library and its long chain of format
// libraries.
#pragma once

#include <opencv2/core.hpp>

namespace quarnel::base {

// `image` (8-bit grey, BGR or BGRA; alpha is dropped) encoded as a baseline JPEG of `quality`
// (1-100, 4:2:0 for colour) and decoded again: 8-bit BGR for colour input, grey for grey
// input. Empty for an empty or unsupported image, or when libjpeg reports an error.
cv::Mat jpeg_round_trip(const cv::Mat& image, int quality);

}  // namespace quarnel::base
