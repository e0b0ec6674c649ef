// Ruled-table grid from the raster of the table region: the rule network is thresholded, the
// cell interiors are its hole contours, and their boxes give the row and column boundaries.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "layout/algorithm.h"
#include "model/safe_sort.h"
#include "tables/table_recognizers.h"
#include "utils/logger.h"

namespace qeltable {

using olvan::common::CellPosition;
using olvan::common::Rect;
using olvan::common::TableObject;
using quarnel::utils::QELAlgorithm;

namespace {

// Finds the cells of a ruled table in the picture of its region and turns them into rows, columns
// and spans. predict_std_table masks the pixels darker than their surroundings, closes the mask
// with an artificial frame and collects contour boxes, which cleanup_std_cell_contours reduces to
// disjoint cells in reading order. normalize_standard_cell_contours_for_frame may then stretch the
// outer cells to the table's edge, and parse_table_cells derives the grid from the right and
// bottom edges. All these steps work relative to the crop; the shift onto the page has to come
// last.
struct StdCellContour {
    Rect rect;
    double fill_ratio = 0.0;
};

// Boxes of a contour list are valid while not removed (all-zero after removal).
bool contour_box_valid(const Rect& r) {
    return r.left < r.right && r.top < r.bottom && r.left >= -1.0f && r.right >= -1.0f && r.top >= -1.0f;
}

double box_area(const Rect& r) { return static_cast<double>(r.width()) * static_cast<double>(r.height()); }

// Shared edges count as inside, so two equal boxes contain each other.
bool inside_inclusive(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// One box per cell: frames and slivers dropped, overlapping boxes resolved in favour of the more
// rectangular (then the larger) one, and the rest put into reading order.
std::vector<Rect> cleanup_std_cell_contours(const cv::Size& image_size, std::vector<StdCellContour> contours) {
    const double image_area = static_cast<double>(image_size.width) * static_cast<double>(image_size.height);
    contours.erase(std::remove_if(contours.begin(), contours.end(),
                                  [image_area](const StdCellContour& c) {
                                      // The area limit removes the outline around the whole rule
                                      // network. In a 100 x 100 image a 93 x 93 box (8649) goes,
                                      // while a 92 x 92 one (8464) stays.
                                      return c.rect.width() <= 3.0f || c.rect.height() <= 3.0f ||
                                             box_area(c.rect) > 0.85 * image_area;
                                  }),
                   contours.end());
    // With the largest first, b is never larger than a in the loop below, so among similarly
    // filled boxes the smaller one gives way.
    olvan::common::safe_stable_sort(
        contours.begin(), contours.end(),
        [](const StdCellContour& a, const StdCellContour& b) { return box_area(a.rect) > box_area(b.rect); });
    for (std::size_t i = 0; i < contours.size(); ++i) {
        StdCellContour& a = contours[i];
        // The validity test in the condition ends the inner loop as soon as a itself has been
        // removed.
        for (std::size_t j = i + 1; j < contours.size() && contour_box_valid(a.rect); ++j) {
            StdCellContour& b = contours[j];
            if (!contour_box_valid(b.rect)) continue;
            if (!a.rect.intersect(b.rect, 0.0f) && !inside_inclusive(a.rect, b.rect)) continue;
            StdCellContour* loser = nullptr;
            // Fill ratios 0.70 and 0.95 differ enough for the better filled box to win whatever
            // its size; 0.85 and 0.95 do not, and area decides. At equal area a is dropped, so
            // exactly one of two duplicates remains.
            if (std::fabs(a.fill_ratio - b.fill_ratio) > 0.15) {
                loser = (a.fill_ratio < b.fill_ratio) ? &a : &b;
            } else {
                loser = (box_area(b.rect) < box_area(a.rect)) ? &b : &a;
            }
            // An all-zero box fails contour_box_valid, which marks the removal without shifting
            // the indices of the running loops.
            loser->rect = Rect();
        }
    }
    std::vector<Rect> cells;
    for (const auto& c : contours) {
        if (contour_box_valid(c.rect)) cells.push_back(c.rect);
    }
    // parse_table_cells compares each cell with the one before it, so it depends on this order.
    olvan::common::safe_stable_sort(cells.begin(), cells.end(), [](const Rect& a, const Rect& b) {
        if (QELAlgorithm::is_same_line(a, b, true)) return a.left < b.left;
        return a.top < b.top;
    });
    return cells;
}

// Ascending boundaries from the sorted edge values: a value more than 3 past its neighbour
// starts a new boundary, a closer one raises the last.
std::vector<int32_t> boundaries_of(std::vector<float> edges) {
    std::vector<int32_t> out;
    if (edges.empty()) return out;
    olvan::common::safe_stable_sort(edges.begin(), edges.end(), olvan::common::float_key_less);
    out.push_back(static_cast<int32_t>(edges.front()));
    for (std::size_t i = 1; i < edges.size(); ++i) {
        const auto v = static_cast<int32_t>(edges[i]);
        // The comparison is with the previous edge, not with the start of the group, so close
        // edges chain: 100, 102, 104, 120 give the boundaries 104 and 120.
        if (edges[i] > edges[i - 1] + 3.0f) {
            out.push_back(v);
        } else {
            out.back() = std::max(out.back(), v);
        }
    }
    return out;
}

// 1 + index of the first boundary above `v` (or at least `v` when `inclusive`); `count` when none.
int32_t slot_after(const std::vector<int32_t>& bounds, int32_t v, bool inclusive) {
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        // With bounds 50 and 100, a cell ending at 50 ends in slot 1 (inclusive), while one
        // starting at 50 starts in slot 2 (exclusive).
        if (inclusive ? bounds[i] >= v : bounds[i] > v) return static_cast<int32_t>(i) + 1;
    }
    return static_cast<int32_t>(bounds.size());
}

// Width of the run of non-zero pixels from one end of a line of the mask.
int band_from_start(const cv::Mat& mask, bool row, int index) {
    const int n = row ? mask.cols : mask.rows;
    for (int i = 0; i < n; ++i) {
        if ((row ? mask.at<uint8_t>(index, i) : mask.at<uint8_t>(i, index)) == 0) return i;
    }
    return n;
}

// Counterpart of band_from_start, measured from the far end. A line without any zero pixel gives
// its full length.
int band_from_end(const cv::Mat& mask, bool row, int index) {
    const int n = row ? mask.cols : mask.rows;
    int count = 0;
    for (int i = n - 1; i >= 0; --i) {
        if ((row ? mask.at<uint8_t>(index, i) : mask.at<uint8_t>(i, index)) == 0) break;
        ++count;
    }
    return count;
}

}  // namespace

namespace detail {

bool edge_intervals_are_continuous(std::vector<std::pair<float, float>> intervals, float start, float end,
                                   float max_gap) {
    // The negated comparison also turns down NaN limits.
    if (intervals.empty() || !(start < end)) return false;
    olvan::common::safe_stable_sort(intervals.begin(), intervals.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    if (intervals.front().first > start + 1.0f) return false;
    // The furthest end so far, not the end of the previous interval: a short interval nested in a
    // long one must not open a false gap.
    float reach = intervals.front().second;
    for (const auto& [lo, hi] : intervals) {
        // With intervals 0 to 40 and 43 to 100, a max_gap of 1 fails because 43 is past 41, while
        // a max_gap of 4 passes.
        if (lo > reach + max_gap) return false;
        reach = std::max(reach, hi);
    }
    return reach >= end - 1.0f;
}

bool normalize_standard_cell_contours_for_frame(const cv::Mat& frame_mask, int frame_thickness, float target_width,
                                                float target_height, std::vector<Rect>& cells) {
    if (frame_mask.empty() || frame_mask.type() != CV_8UC1 || frame_mask.cols < 3 || frame_mask.rows < 3) return false;
    if (frame_thickness <= 0 || !std::isfinite(target_width) || !std::isfinite(target_height) ||
        !(target_width > 0.0f) || !(target_height > 0.0f) || cells.empty()) {
        return false;
    }
    // The middle row and column stay clear of the frame's corners, so the runs found there are the
    // thickness of its four sides. They are measured because OpenCV centres a thick outline on its
    // path, and part of it falls outside the image.
    const int mid_row = frame_mask.rows / 2;
    const int mid_col = frame_mask.cols / 2;
    const int left_band = band_from_start(frame_mask, true, mid_row);
    const int right_band = band_from_end(frame_mask, true, mid_row);
    const int top_band = band_from_start(frame_mask, false, mid_col);
    const int bottom_band = band_from_end(frame_mask, false, mid_col);
    for (int band : {left_band, right_band, top_band, bottom_band}) {
        // A side that is missing or thicker than the drawn frame means the mask is not the
        // expected one.
        if (band < 1 || band > frame_thickness) return false;
    }
    if (std::abs(left_band - right_band) > 1 || std::abs(top_band - bottom_band) > 1) return false;
    const float inner_left = static_cast<float>(left_band);
    const float inner_top = static_cast<float>(top_band);
    const float inner_right = static_cast<float>(frame_mask.cols - right_band);
    const float inner_bottom = static_cast<float>(frame_mask.rows - bottom_band);

    Rect all = cells.front();
    for (const Rect& c : cells) {
        if (!contour_box_valid(c)) return false;
        all.left = std::min(all.left, c.left);
        all.top = std::min(all.top, c.top);
        all.right = std::max(all.right, c.right);
        all.bottom = std::max(all.bottom, c.bottom);
    }
    // The cells together must fill the frame's opening to within a pixel. The tolerance is needed
    // because OpenCV traces a hole along the set pixels around it: with a band of 3 the opening
    // starts at 3, but the contour lies at 2. A table whose own outer rules hold its cells further
    // inside is left as it is.
    if (std::fabs(all.left - inner_left) > 1.0f || std::fabs(all.top - inner_top) > 1.0f ||
        std::fabs(all.right - inner_right) > 1.0f || std::fabs(all.bottom - inner_bottom) > 1.0f) {
        return false;
    }
    std::vector<std::pair<float, float>> left_side, right_side, top_side, bottom_side;
    for (const Rect& c : cells) {
        // A cell can lie on several sides; a corner cell adds an interval to two of them, and a
        // cell across the full width to both left and right.
        if (std::fabs(c.left - all.left) <= 1.0f) left_side.emplace_back(c.top, c.bottom);
        if (std::fabs(c.right - all.right) <= 1.0f) right_side.emplace_back(c.top, c.bottom);
        if (std::fabs(c.top - all.top) <= 1.0f) top_side.emplace_back(c.left, c.right);
        if (std::fabs(c.bottom - all.bottom) <= 1.0f) bottom_side.emplace_back(c.left, c.right);
    }
    // Neighbouring cells along a side are apart by the width of the rule between them: one
    // pixel for a hairline, more for a rule rendered over two pixel rows and then dilated. Up to
    // a thick frame's width that is a rule, not a missing cell.
    const float max_gap = frame_thickness > 1 ? static_cast<float>(frame_thickness - 1) : 1.0f;
    if (!edge_intervals_are_continuous(left_side, all.top, all.bottom, max_gap) ||
        !edge_intervals_are_continuous(right_side, all.top, all.bottom, max_gap) ||
        !edge_intervals_are_continuous(top_side, all.left, all.right, max_gap) ||
        !edge_intervals_are_continuous(bottom_side, all.left, all.right, max_gap)) {
        return false;
    }
    const long width = std::lroundf(target_width);
    const long height = std::lroundf(target_height);
    // A target below half a point rounds to 0 and would collapse the outer cells.
    if (width < 1 || height < 1) return false;
    std::vector<Rect> snapped = cells;
    for (Rect& c : snapped) {
        // Each edge is judged against the extent before snapping, and inner edges keep their
        // place. With an extent of 2 to 298 and a target width of 300, a left edge at 2 becomes 0
        // and a right edge at 298 becomes 300.
        if (std::fabs(c.left - all.left) <= 1.0f) c.left = 0.0f;
        if (std::fabs(c.top - all.top) <= 1.0f) c.top = 0.0f;
        if (std::fabs(c.right - all.right) <= 1.0f) c.right = static_cast<float>(width);
        if (std::fabs(c.bottom - all.bottom) <= 1.0f) c.bottom = static_cast<float>(height);
    }
    cells = std::move(snapped);
    quarnel::log_debug(
        "Standard table contour frame normalized: image={}x{}, inner=({}, {}, {}, {}), target={}x{}, cells={}",
        frame_mask.cols, frame_mask.rows, inner_left, inner_top, inner_right, inner_bottom, width, height,
        cells.size());
    return true;
}

}  // namespace detail

void QELTable::parse_table_cells(const std::vector<Rect>& cells, TableObject& table) {
    table.type = olvan::common::kStandardTable;
    // Only the far edges define the grid: the near edge of a row or column is the boundary before
    // it, or 0 for the first.
    std::vector<float> bottoms, rights;
    for (const Rect& c : cells) {
        bottoms.push_back(c.bottom);
        rights.push_back(c.right);
    }
    // The bounds are whole pixels, which is why the edges of each cell are truncated the same way
    // before they are looked up.
    const std::vector<int32_t> row_bounds = boundaries_of(bottoms);
    const std::vector<int32_t> col_bounds = boundaries_of(rights);
    table.rows = static_cast<int32_t>(row_bounds.size());
    table.cols = static_cast<int32_t>(col_bounds.size());
    const float width = table.rect.width();
    const float height = table.rect.height();
    for (const Rect& c : cells) {
        const auto left = static_cast<int32_t>(c.left);
        const auto top = static_cast<int32_t>(c.top);
        const auto right = static_cast<int32_t>(c.right);
        const auto bottom = static_cast<int32_t>(c.bottom);
        CellPosition p;
        // Start edges look for a boundary strictly beyond them and end edges accept an equal one,
        // so neighbours sharing an edge get adjacent slots. An end edge slightly short of its
        // boundary still finds it, since a boundary is the largest edge of its group.
        p.start_row = slot_after(row_bounds, top, false);
        p.end_row = slot_after(row_bounds, bottom, true);
        p.start_col = slot_after(col_bounds, left, false);
        p.end_col = slot_after(col_bounds, right, true);
        // The left neighbour already owns the shared column.
        if (!table.cell_positions.empty() && p.start_col < p.end_col &&
            p.start_col == table.cell_positions.back().first.end_col) {
            // Merging close edges can raise a boundary past this cell's left edge, which then
            // falls into the neighbour's last column. The start moves on only while the cell has
            // another column left, so a span never becomes empty.
            ++p.start_col;
        }
        Rect box;
        // Boxes are rebuilt from the boundaries, which closes the gaps left by the rules. Slots
        // are 1-based and a column starts where the one before ends, hence the - 2: with bounds
        // 50, 100, 160, column 2 runs from index 0 (50) to index 1 (100).
        box.left = p.start_col <= 1 ? 0.0f : static_cast<float>(col_bounds[static_cast<std::size_t>(p.start_col - 2)]);
        box.top = p.start_row <= 1 ? 0.0f : static_cast<float>(row_bounds[static_cast<std::size_t>(p.start_row - 2)]);
        // The last column and row end at the table's real size, which may have a fraction that the
        // whole-number bounds lack.
        box.right =
            p.end_col == table.cols ? width : static_cast<float>(col_bounds[static_cast<std::size_t>(p.end_col - 1)]);
        box.bottom =
            p.end_row == table.rows ? height : static_cast<float>(row_bounds[static_cast<std::size_t>(p.end_row - 1)]);
        table.cell_positions.emplace_back(p, box);
    }
    auto to_sizes = [](std::vector<int32_t> bounds) {
        // Runs from the back so that each step still subtracts an untouched boundary: 50, 100, 160
        // become 50, 50, 60. The first value already is a size, counted from 0.
        for (std::size_t i = bounds.size(); i-- > 1;) bounds[i] -= bounds[i - 1];
        return bounds;
    };
    table.row_heights = to_sizes(row_bounds);
    table.col_widths = to_sizes(col_bounds);
}

bool QELTable::predict_std_table(const cv::Mat& image, TableObject& table) {
    if (image.empty()) return false;
    const cv::Mat work = image.clone();
    cv::Mat grey;
    if (work.channels() == 1) {
        grey = work;
    } else if (work.channels() == 4) {
        cv::cvtColor(work, grey, cv::COLOR_BGRA2GRAY);
    } else {
        cv::cvtColor(work, grey, cv::COLOR_BGR2GRAY);
    }
    // Dark ink becomes bright, so that the rules are the set pixels in the mask.
    const cv::Mat inverted = ~grey;
    cv::Mat binary;
    // With the constant at -3 a pixel is set only when it exceeds the mean of its 5 x 5
    // surroundings by more than 3. Evenly shaded areas therefore stay empty, while a thin rule
    // stands out even on a tinted background.
    cv::adaptiveThreshold(inverted, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 5, -3);
    // Grows the lines by one pixel on each side, which closes gaps of up to two pixels that would
    // otherwise join neighbouring cells.
    cv::dilate(binary, binary, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    // A crop with a side under 50 pixels gets a thin frame, so that the frame does not eat into
    // its few pixels.
    const int frame_thickness = std::min(binary.cols, binary.rows) < 50 ? 1 : 5;
    cv::Mat frame = cv::Mat::zeros(binary.size(), CV_8U);
    cv::rectangle(frame, cv::Rect(0, 0, binary.cols, binary.rows), cv::Scalar(255), frame_thickness, cv::LINE_8, 0);
    // The frame closes outer cells whose table has no border of its own. It is also kept as a
    // separate mask, from which its real thickness is measured later.
    cv::bitwise_or(binary, frame, binary);

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // RETR_CCOMP returns outer outlines as well as holes and the hierarchy is not consulted, so
    // outlines of rules and text come along too. The size limits and the overlap rules in the
    // cleanup have to sort them out.
    cv::findContours(binary, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    std::vector<StdCellContour> found;
    for (const auto& contour : contours) {
        const cv::Rect box = cv::minAreaRect(contour).boundingRect();
        const double area = static_cast<double>(box.width) * static_cast<double>(box.height);
        // Drops specks: a 7 x 7 box (49) goes, an 8 x 7 one (56) stays.
        if (area < 51.0) continue;
        StdCellContour c;
        // Near 1 for an upright rectangle and lower for ragged or slanted shapes; the cleanup uses
        // it to choose between overlapping boxes.
        c.fill_ratio = cv::contourArea(contour, false) / std::max(1.0, area);
        c.rect = Rect(static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.x + box.width),
                      static_cast<float>(box.y + box.height));
        found.push_back(c);
    }
    std::vector<Rect> cells = cleanup_std_cell_contours(binary.size(), std::move(found));
    if (cells.size() < 2) return false;
    // The result is not needed: when the frame does not fit, the cells stay unchanged and are
    // parsed as found.
    detail::normalize_standard_cell_contours_for_frame(frame, frame_thickness, table.rect.width(), table.rect.height(),
                                                       cells);
    parse_table_cells(cells, table);
    // Orders by grid slot instead of pixel position, now that the slots are known.
    olvan::common::safe_stable_sort(table.cell_positions.begin(), table.cell_positions.end(),
                                    [](const auto& a, const auto& b) {
                                        if (a.first.start_row != b.first.start_row) {
                                            return a.first.start_row < b.first.start_row;
                                        }
                                        return a.first.start_col < b.first.start_col;
                                    });
    // The grid has already been written into the table here, so after this failure the table holds
    // cells still relative to its corner.
    if (!QELAlgorithm::check_table_cell(table)) return false;
    for (auto& [p, box] : table.cell_positions) {
        box.left += table.rect.left;
        box.right += table.rect.left;
        box.top += table.rect.top;
        box.bottom += table.rect.top;
    }
    return true;
}

}  // namespace qeltable
