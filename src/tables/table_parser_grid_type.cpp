// Ruled or unruled: the rules seen in a table region's raster and among the page's line paths.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "graphics/pdf_path.h"
#include "tables/table_parser.h"

namespace quarnel::core {

using olvan::common::Line;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;

namespace {

// Decides whether a region is a ruled grid by weighing lines found in its raster together with the
// page's line paths. Nearly collinear path lines are merged first, then joined to the raster's
// lines. Both the paths alone and the joined set are filtered by length and tested for crossings.
// The joined set must pass, and in addition either one shape must span most of the crop or the
// paths must pass by themselves.
struct LineEvidence {
    std::vector<Rect> horizontal;
    std::vector<Rect> vertical;
    int32_t crossings = 0;
    // Stays 0 when too few lines survive the length filter, so ruled, not a comparison of the two
    // counts, is the verdict.
    int32_t required = 0;
    bool ruled = false;
};

LineEvidence build_line_evidence(float h_min, float v_min, const std::vector<Rect>& horizontal,
                                 const std::vector<Rect>& vertical) {
    LineEvidence e;
    for (const Rect& h : horizontal) {
        if (std::fabs(h.right - h.left) >= h_min) e.horizontal.push_back(h);
    }
    for (const Rect& v : vertical) {
        if (std::fabs(v.bottom - v.top) >= v_min) e.vertical.push_back(v);
    }
    const std::size_t nh = e.horizontal.size();
    const std::size_t nv = e.vertical.size();
    // Fewer than two of either, or a bare frame, is no grid.
    if (nh < 2 || nv < 2 || (nh == 2 && nv == 2)) return e;
    for (const Rect& h : e.horizontal) {
        const float hy = (h.top + h.bottom) / 2.0f;
        for (const Rect& v : e.vertical) {
            const float vx = (v.left + v.right) / 2.0f;
            // A slack of 3 lets lines that just miss each other count as crossing. A horizontal at
            // y 50 from x 0 to 100 still meets a vertical at x 102 that ends at y 48.
            if (vx >= std::min(h.left, h.right) - 3.0f && vx <= std::max(h.left, h.right) + 3.0f &&
                hy >= std::min(v.top, v.bottom) - 3.0f && hy <= std::max(v.top, v.bottom) + 3.0f) {
                ++e.crossings;
            }
        }
    }
    // The smallest set that gets here, 2 by 3 lines, has 6 pairs and all must cross. A set of 4 by
    // 5 has 20 pairs and needs only 6.
    e.required = static_cast<int32_t>(std::min<std::size_t>(nh * nv, 6));
    e.ruled = e.crossings >= e.required;
    return e;
}

// Widens the first line whose centre lies within 2 of the new one's, else appends it.
void merge_horizontal(std::vector<Rect>& lines, const Rect& line) {
    const float y = (line.top + line.bottom) / 2.0f;
    for (Rect& l : lines) {
        // The kept line does not move to a mean position, so later lines are compared with the
        // first one's centre. Widening also closes any gap between two pieces.
        if (std::fabs((l.top + l.bottom) / 2.0f - y) <= 2.0f) {
            l.left = std::min(l.left, line.left);
            l.right = std::max(l.right, line.right);
            return;
        }
    }
    lines.push_back(line);
}

// The same merge turned by a right angle: lines are matched by the x of their centres and extended
// in top and bottom.
void merge_vertical(std::vector<Rect>& lines, const Rect& line) {
    const float x = (line.left + line.right) / 2.0f;
    for (Rect& l : lines) {
        if (std::fabs((l.left + l.right) / 2.0f - x) <= 2.0f) {
            l.top = std::min(l.top, line.top);
            l.bottom = std::max(l.bottom, line.bottom);
            return;
        }
    }
    lines.push_back(line);
}

}  // namespace

olvan::common::ObjectType TableParser::classify_table_type(const cv::Mat& crop, const Rect& region,
                                                           const std::vector<PathObject>* paths) {
    if (crop.empty() || crop.rows < 8 || crop.cols < 8) return olvan::common::kUnstandardTable;
    cv::Mat grey;
    if (crop.channels() == 3) {
        cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    } else if (crop.channels() == 4) {
        cv::cvtColor(crop, grey, cv::COLOR_BGRA2GRAY);
    } else {
        grey = crop.clone();
    }
    cv::Mat binary;
    // The image is inverted so that dark ink becomes bright. With the constant -2 a pixel must
    // exceed the mean of its 15 by 15 surroundings by more than 2, which leaves evenly toned areas
    // black.
    cv::adaptiveThreshold(~grey, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, -2);
    // Closing bridges small breaks and the dilation after it thickens what remains, so that a
    // frame with gaps can come out as one outer contour.
    cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::dilate(binary, binary, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    double largest = 0.0;
    for (const auto& c : contours) {
        const cv::Rect b = cv::boundingRect(c);
        // The bounding box is measured, not the inked area, so a thin frame counts in full. A
        // frame of 180 by 90 in a crop of 200 by 100 gives 0.81.
        largest = std::max(largest, static_cast<double>(b.width) * static_cast<double>(b.height));
    }
    const double coverage = largest / (static_cast<double>(crop.cols) * static_cast<double>(crop.rows));

    std::vector<Line> image_h, image_v;
    quarnel::utils::QelCVUtils::get_lines_from_image(crop, image_h, image_v);

    std::vector<Rect> path_h, path_v;
    if (paths && !paths->empty() && region.is_valid()) {
        for (const PathObject& path : *paths) {
            if (path.shape_type != olvan::common::kShapeLine && path.shape_type != olvan::common::kShapeDottedLine) {
                continue;
            }
            const std::vector<Point> ends = quarnel::base::PDFPath::get_endpoints_for_line_segment(path);
            if (ends.size() < 2) continue;
            const float width = quarnel::base::PDFPath::get_line_width_for_line_segment(path);
            const float w = std::max(2.0f * std::max(width, 0.5f), 1.0f);
            const Point& a = ends[0];
            const Point& b = ends[1];
            // Tested before the vertical case, so a stub short enough to pass both tests is taken
            // as horizontal.
            if (std::fabs(a.y - b.y) <= w) {
                const float y = (a.y + b.y) / 2.0f;
                // A rule on the region's edge may lie up to 2 outside it and still count.
                if (y < region.top - 2.0f || y > region.bottom + 2.0f) continue;
                const float left = std::max(region.left, std::min(a.x, b.x));
                const float right = std::min(region.right, std::max(a.x, b.x));
                if (!(left < right)) continue;
                // Stored relative to the region's corner and without thickness: a rule at y 120 in
                // a region starting at 100 becomes 20.
                merge_horizontal(path_h, Rect(left - region.left, y - region.top, right - region.left, y - region.top));
            } else if (std::fabs(a.x - b.x) <= w) {
                const float x = (a.x + b.x) / 2.0f;
                if (x < region.left - 2.0f || x > region.right + 2.0f) continue;
                const float top = std::max(region.top, std::min(a.y, b.y));
                const float bottom = std::min(region.bottom, std::max(a.y, b.y));
                if (!(top < bottom)) continue;
                merge_vertical(path_v, Rect(x - region.left, top - region.top, x - region.left, bottom - region.top));
            }
        }
    }

    // Shorter lines, such as underlines or strokes of letters, are no evidence of a grid. A crop
    // 400 wide asks for 72, while one 50 wide falls back to the floor of 12.
    const float h_min = std::max(12.0f, 0.18f * static_cast<float>(crop.cols));
    const float v_min = std::max(12.0f, 0.18f * static_cast<float>(crop.rows));
    std::vector<Rect> merged_h, merged_v;
    for (const Line& l : image_h) merged_h.emplace_back(l.x1, l.y1, l.x2, l.y2);
    for (const Line& l : image_v) merged_v.emplace_back(l.x1, l.y1, l.x2, l.y2);
    // Merging keeps a rule that both the raster and the paths show from being counted twice.
    for (const Rect& l : path_h) merge_horizontal(merged_h, l);
    for (const Rect& l : path_v) merge_vertical(merged_v, l);

    const LineEvidence from_paths = build_line_evidence(h_min, v_min, path_h, path_v);
    const LineEvidence merged = build_line_evidence(h_min, v_min, merged_h, merged_v);
    // Coverage alone is not enough, since a picture or shaded box can fill the crop too, so
    // crossing lines are required in either case.
    if ((coverage >= 0.65 || from_paths.ruled) && merged.ruled) return olvan::common::kStandardTable;
    return olvan::common::kUnstandardTable;
}

}  // namespace quarnel::core
