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

    // ---- Unruled ("stream") tables (stream_table*.cpp) ----
    // Word boxes of an unruled region (page points, reading order): the first of several named
    // candidate sets that read its currency signs differently. `candidates` receives them all,
    // `text_boxes` the span boxes of the region merged by rows (both may be null, and are left
    // untouched when the region yields no word). Empty when no span of the region has text.
    static std::vector<olvan::common::Rect> get_stream_table_word_rects(
        const olvan::common::Rect& region, const std::vector<olvan::common::TextSpan>& spans,
        std::vector<olvan::common::Rect>* text_boxes, std::vector<StreamTableRectCandidate>* candidates);
    // Cell grid of an unruled table from its word boxes. `image` is the region's crop at one
    // pixel per point, its top-left pixel at the top-left corner of `table.rect`; its ruling
    // lines widen the table and separate rows. True when a grid was kept: `table` then holds its
    // box, rows, columns, sizes and cells in page points. False with `table` untouched for fewer
    // than two words or an empty image, else when no box set gives a grid.
    static bool predict_stream_table(const cv::Mat& image, const std::vector<olvan::common::Rect>& words,
                                     const std::vector<StreamTableRectCandidate>& candidates,
                                     const std::vector<olvan::common::Rect>& text_boxes,
                                     olvan::common::TableObject& table);
    // How well a grid explains a set of word boxes (higher is better; the lowest float for an
    // empty grid or no boxes).
    static float score_table_candidate(const olvan::common::TableObject& table,
                                       const std::vector<olvan::common::Rect>& word_boxes);
    // Candidate cell boxes made disjoint and reasonably sized (slivers, boxes covering most of
    // `region` and the smaller of two overlapping boxes go), then put into reading order.
    static void cleanup_cell_rects(const olvan::common::Rect& region, std::vector<olvan::common::Rect>& rects);
    // Grid of an unruled table from boxes relative to the table's top-left corner (at least two)
    // and the ruling segments of its region (same frame): rows, columns, their sizes and one
    // cell per run of words, cells relative to the table's corner. `merge_headers` joins
    // captions stacked over several header rows into spanning cells. Sets the table type to
    // unruled; leaves the grid as it was when no box can shape a column.
    static void parse_stream_table_cells(const std::vector<olvan::common::Rect>& words,
                                         olvan::common::TableObject& table,
                                         const std::vector<olvan::common::Line>& h_lines,
                                         const std::vector<olvan::common::Line>& v_lines, bool merge_headers);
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
