#pragma once
// Page layout analysis of the stand-in vision library: typed regions of a page picture found from
// its ink alone (text lines and their sizes, marker and column alignment, leader dots, rules and
// large pictures), with the recogniser asked only for the few short texts that decide a kind
// (caption words).

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace vistrel {

struct LayoutRegion {
    std::string label;  // "title", "paragraph", "unordered_list", "unstandard_table", ...
    cv::Rect box;
    float score = 0.9f;
};

// Running lines of the pages analysed before on the same handle: a line at the same place near
// the top or bottom of several pages is a running head or foot.
struct LayoutMemory {
    std::vector<cv::Rect> band_lines;
    int pages = 0;
};

// Reads the text inside a box of the analysed picture; may answer empty.
using LayoutTextReader = std::function<std::string(const cv::Rect&)>;

// Regions of a greyscale page picture, top to bottom.
std::vector<LayoutRegion> analyse_page_layout(const cv::Mat& grey, LayoutMemory& memory,
                                              const LayoutTextReader& read_text);

}  // namespace vistrel
