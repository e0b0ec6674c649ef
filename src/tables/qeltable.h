#pragma once
// Image-based table recognisers: the cell grid of a ruled table from the raster of its region.

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "model/page_model.h"

namespace qeltable {

// One named set of word boxes of an unruled table region, with its score.
struct StreamTableRectCandidate {
    std::string name;
    std::vector<olvan::common::Rect> rects;
    float score = 0.0f;
};

class QELTable {
public:
    // Cell grid of a ruled table from `image`, the crop of the table region at one pixel per
    // point: rows, columns, their sizes and every cell with its span, in page coordinates
    // (shifted by the table's left and top). `table` comes in fresh with its `rect` set. True
    // when a grid of at least two cells was found and every grid slot is covered once.
    static bool predict_std_table(const cv::Mat& image, olvan::common::TableObject& table);
    // Row and column boundaries, spans and boxes (relative to the table's top-left corner) of
    // cell boxes given in reading order; appended to `cell_positions`.
    static void parse_table_cells(const std::vector<olvan::common::Rect>& cells, olvan::common::TableObject& table);

    // ---- Unruled ("stream") tables (qeltable_stream.cpp) ----
    // Word boxes of an unruled region, with the merged text boxes and the named candidate sets
    // (each output may be null). No recogniser for unruled tables is in this build yet: no
    // candidate is produced and the outputs are left untouched.
    static std::vector<olvan::common::Rect> get_stream_table_word_rects(
        const olvan::common::Rect& region, const std::vector<olvan::common::TextSpan>& spans,
        std::vector<olvan::common::Rect>* text_boxes, std::vector<StreamTableRectCandidate>* candidates);
    // Cell grid of an unruled table from its word boxes; false (table untouched) while no
    // recogniser for unruled tables is in this build.
    static bool predict_stream_table(const cv::Mat& image, const std::vector<olvan::common::Rect>& words,
                                     const std::vector<StreamTableRectCandidate>& candidates,
                                     const std::vector<olvan::common::Rect>& text_boxes,
                                     olvan::common::TableObject& table);
    // How well a grid explains a set of word boxes (higher is better); 0 while unscored.
    static float score_table_candidate(const olvan::common::TableObject& table,
                                       const std::vector<olvan::common::Rect>& word_boxes);
};

namespace detail {

// Snaps the outer cell edges onto the table's own extent (0, 0, target width, target height)
// when the outermost cells were closed only by the artificial frame drawn along the crop's
// border (`frame_mask`, `frame_thickness` pixels) and cover each side without gaps. True when
// the cells changed.
bool normalize_standard_cell_contours_for_frame(const cv::Mat& frame_mask, int frame_thickness, float target_width,
                                                float target_height, std::vector<olvan::common::Rect>& cells);
// The intervals cover [start, end]: the first starts within one pixel of `start`, none starts
// more than `max_gap` past the reach of those before it, and they reach `end` within one pixel.
bool edge_intervals_are_continuous(std::vector<std::pair<float, float>> intervals, float start, float end,
                                   float max_gap = 1.0f);

}  // namespace detail

}  // namespace qeltable
