#pragma once
// Searchable text over a page picture: lines of recognised text take the left and right edges
// of the ink around them in the page image.

#include <vector>

#include "model/page_object.h"

namespace cv {
class Mat;
}

namespace quarnel::common {

// Every text of the blocks (paragraphs, table cells, list markers and bodies, table-of-contents
// entries): each horizontal, unrotated line made only of recognised text takes the horizontal
// extent of the dark pixels around it (searched up to 1.5 line heights, 6-20 points, to each
// side; one point above and below) when that ink overlaps the line; then each text's rectangle
// is the union of its lines. Line boxes are in points, taken as pixels of `image` (one pixel per
// point). Lines mixing recognised and PDF text, rotated and vertical lines keep their boxes.
void align_searchable_text_edges(std::vector<olvan::common::PageObject>& objects, const cv::Mat& image);

}  // namespace quarnel::common
