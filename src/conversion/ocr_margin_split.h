#pragma once
// Word: recognised lines of a page's running margins cut where their ink shows the wide gap
// between a running head and its page number.

#include <vector>

#include <opencv2/core.hpp>

#include "conversion/ocr_line_registry.h"
#include "model/text_span.h"

namespace quarnel::common {

// Every OCR span of `spans` (raster pixels) that lies in the top or bottom quarter of a page
// `page_height` pixels high, runs along a nearly horizontal axis, and begins or ends with a page
// number ("Chapter 3  12") is measured on `raster`: when its ink shows as many gaps as the text
// has word boundaries, and some of them are structural (wider than the line's ink height and, on
// longer lines, than 2.5 times the median gap, and more than twice every other gap), the span is
// cut there. Each piece is moved onto its own ink (a shift of at most three ink heights; a long
// piece is also stretched to its ink, by at most a factor of two), and every piece after the
// first starts with one tab. A span is cut completely or not at all.
void split_docx_ocr_spans_at_structural_ink_gaps(std::vector<olvan::common::TextSpan>& spans, const cv::Mat& raster,
                                                 const OcrLineAxisMap& axes, float page_height);

}  // namespace quarnel::common
