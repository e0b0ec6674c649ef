#pragma once
// The library's own picture of a page at 96 dpi in grey: the reference the similarity benches
// score a rendered output against.

#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"

namespace qel_bench {

// Draws page `page` (from 1) of `pdf` with the library's image format into
// `folder`/reference_<page>.png and reads it back in grey into `grey` (empty when unreadable);
// false when the library could not draw it.
inline bool library_page_image(const std::string& pdf, int page, const std::filesystem::path& folder, cv::Mat& grey) {
    quarnel::base::ConvertOptions options;
    options.image_type = 3;  // png
    options.image_scale = 96.0f / 72.0f;
    std::snprintf(options.page_ranges, sizeof options.page_ranges, "%d", page);
    const std::filesystem::path reference = folder / ("reference_" + std::to_string(page) + ".png");
    std::filesystem::remove(reference);
    grey.release();
    if (quarnel::conversion::QELPDFConversion::StartPDFToImage(pdf.c_str(), "", reference.c_str(), options, nullptr) !=
        0) {
        return false;
    }
    grey = cv::imread(reference.string(), cv::IMREAD_GRAYSCALE);
    return true;
}

}  // namespace qel_bench
