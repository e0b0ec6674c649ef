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

// A word of the page's text layer, in pixels of the page picture it stands for.
struct LayoutWord {
    cv::Rect box;  // from the top of its tallest letters to the bottom of its lowest
    int baseline = 0;
    float em = 0.0f;  // font size in pixels
    bool bold = false;
    std::string text;
};

// A page as its text layer and drawings give it: the layout is read from these without a
// picture of the page.
struct LayoutPage {
    int width = 0;
    int height = 0;
    std::vector<LayoutWord> words;
    std::vector<cv::Rect> rules;
    std::vector<cv::Rect> pictures;
};

// Regions of a page from its own words, rules and picture areas, top to bottom.
std::vector<LayoutRegion> analyse_page_words(const LayoutPage& page, LayoutMemory& memory);

// Regions of a greyscale page picture, top to bottom.
std::vector<LayoutRegion> analyse_page_layout(const cv::Mat& grey, LayoutMemory& memory,
                                              const LayoutTextReader& read_text);

}  // namespace vistrel
