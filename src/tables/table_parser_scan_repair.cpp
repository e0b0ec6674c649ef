// Small defects of a scanned table's grid: slots no cell covers get one-slot cells, and a slot
// claimed by two stacked cells goes to the side the page's dark rule does not close.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
#include "tables/table_parser.h"
#include "utils/logger.h"

namespace quarnel::core {

using olvan::common::CellPosition;
using olvan::common::Color;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextObject;
using quarnel::utils::QELAlgorithm;
using quarnel::utils::QelCVUtils;

namespace {

// Mends a scanned table's grid when only a few slots are wrong. It counts how many cells cover
// each slot, settles overlaps by comparing how dark the slot's top and bottom edges are, fills the
// uncovered slots, and counts again. The work is all or nothing: if any step leaves a doubt, the
// saved cells come back and the answer is false. Table coordinates are divided by the raster scale
// before the page image is read.
Rect to_pixels(Rect r, float raster_scale) {
    if (raster_scale != 0.0f && raster_scale != 1.0f) r.scale(1.0f / raster_scale);
    return r;
}

}  // namespace

// Returns the share of dark pixels, 0 to 1, in a band 3 units tall centred on y. An empty crop or
// an unexpected channel count gives 0, which callers read as no rule.
float TableParser::scan_horizontal_line_ratio(const cv::Mat& image, float raster_scale, float x0, float x1, float y) {
    const Rect band = to_pixels(Rect(x0, y - 1.5f, x1, y + 1.5f), raster_scale);
    const cv::Mat crop = QelCVUtils::image_crop(image, band);
    if (crop.empty()) return 0.0f;
    cv::Mat grey;
    if (crop.channels() == 4) {
        cv::cvtColor(crop, grey, cv::COLOR_BGRA2GRAY);
    } else if (crop.channels() == 3) {
        cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    } else if (crop.channels() == 1) {
        grey = crop;
    } else {
        return 0.0f;
    }
    const double area = static_cast<double>(grey.cols) * static_cast<double>(grey.rows);
    if (area < 1.0) return 0.0f;
    const cv::Mat dark = grey < 180;
    // A rule one pixel thick across a band three pixels tall gives about 0.33, so even a thin
    // full-width rule passes the 0.25 asked for below.
    return static_cast<float>(static_cast<double>(cv::countNonZero(dark)) / area);
}

bool TableParser::repair_small_scan_table_grid_anomalies(TableObject& table, const cv::Mat& page_image,
                                                         float raster_scale) {
    // Cells, texts and backgrounds are parallel lists and must agree in length. Dividing the limit
    // by the columns caps the grid at 100000 slots without a product that could overflow: 4
    // columns allow 25000 rows.
    if (table.rows < 1 || table.cols < 1 || table.cell_texts.size() != table.cell_positions.size() ||
        table.cell_backgrounds.size() != table.cell_positions.size() || table.rows > 100000 / table.cols) {
        return false;
    }
    const auto rows = static_cast<std::size_t>(table.rows);
    const auto cols = static_cast<std::size_t>(table.cols);
    const std::size_t slots = rows * cols;
    if (table.physical_cell_rects.size() != slots) return false;

    const std::vector<std::pair<CellPosition, Rect>> saved = table.cell_positions;
    const std::size_t saved_count = saved.size();
    // One slot in a hundred may be wrong, but at least 1 and at most 4: 50 slots allow 1, 250
    // allow 2 and 1000 allow 4.
    const std::size_t budget = std::clamp<std::size_t>(slots / 100, 1, 4);
    std::vector<uint16_t> counters(slots, 0);
    std::vector<std::size_t> empty_slots;
    std::vector<std::size_t> overlapped_slots;

    // Rebuilds the counters and both slot lists from the current cells, so it must run again after
    // each change to them. It returns false when a cell lies outside the grid.
    auto count_slot_coverage = [&]() {
        std::fill(counters.begin(), counters.end(), 0);
        empty_slots.clear();
        overlapped_slots.clear();
        for (const auto& [p, box] : table.cell_positions) {
            if (p.start_row < 1 || p.end_row < p.start_row || p.end_row > table.rows || p.start_col < 1 ||
                p.end_col < p.start_col || p.end_col > table.cols) {
                return false;
            }
            for (int32_t r = p.start_row; r <= p.end_row; ++r) {
                for (int32_t c = p.start_col; c <= p.end_col; ++c) {
                    // Rows and columns count from 1 and slots from 0, row by row: with 5 columns,
                    // row 2 and column 3 is slot 7.
                    uint16_t& n = counters[static_cast<std::size_t>(r - 1) * cols + static_cast<std::size_t>(c - 1)];
                    // Stops at the top value, because wrapping round to 0 would make a crowded
                    // slot look empty.
                    if (n < 65535) ++n;
                }
            }
        }
        for (std::size_t s = 0; s < slots; ++s) {
            if (counters[s] == 0) empty_slots.push_back(s);
            if (counters[s] >= 2) overlapped_slots.push_back(s);
        }
        return true;
    };
    // Cells may have been edited in place and are replaced whole. Texts and backgrounds are only
    // ever appended to, so cutting them back to the old length is enough.
    auto restore_saved_cells = [&]() {
        table.cell_positions = saved;
        table.cell_texts.resize(saved_count);
        table.cell_backgrounds.resize(saved_count);
    };

    if (!count_slot_coverage() || empty_slots.size() > budget || overlapped_slots.size() > budget ||
        (empty_slots.empty() && overlapped_slots.empty())) {
        return false;
    }

    std::size_t corrections = 0;
    while (!overlapped_slots.empty() && corrections < budget) {
        const std::size_t slot = overlapped_slots.front();
        // Only a clash of exactly two cells can be settled by choosing a side.
        if (counters[slot] != 2) break;
        const auto row = static_cast<int32_t>(slot / cols) + 1;
        const auto col = static_cast<int32_t>(slot % cols) + 1;
        std::vector<std::size_t> covering;
        for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
            const CellPosition& p = table.cell_positions[i].first;
            if (p.start_row <= row && row <= p.end_row && p.start_col <= col && col <= p.end_col) covering.push_back(i);
        }
        if (covering.size() != 2) break;
        std::size_t upper = covering[0];
        std::size_t lower = covering[1];
        if (table.cell_positions[upper].first.start_row > table.cell_positions[lower].first.start_row) {
            std::swap(upper, lower);
        }
        CellPosition& up = table.cell_positions[upper].first;
        CellPosition& lo = table.cell_positions[lower].first;
        // The two cells must have the same columns and share just this row, the upper one ending
        // in it and the lower one starting in it. Otherwise moving one edge would not part them.
        if (up.end_row != row || lo.start_row != row || up.start_col != lo.start_col || up.end_col != lo.end_col) break;
        const Rect& box = table.physical_cell_rects[slot];
        const float top = scan_horizontal_line_ratio(page_image, raster_scale, box.left, box.right, box.top);
        const float bottom = scan_horizontal_line_ratio(page_image, raster_scale, box.left, box.right, box.bottom);
        // A rule below the slot and none above means it belongs to the upper cell. With bottom
        // 0.33 and top 0.05, cells on rows 1-2 and 2-3 become 1-2 and 3-3. The lower cell must
        // reach past this row, or it would be left with no rows.
        if (bottom >= 0.25f && bottom - top >= 0.15f && lo.end_row > row) {
            lo.start_row = row + 1;
            table.cell_positions[lower].second.top = box.bottom;
        } else if (top >= 0.25f && top - bottom >= 0.15f && up.start_row < row) {
            // The mirror case: the rule is above the slot, so the upper cell gives the row up,
            // provided it started earlier.
            up.end_row = row - 1;
            table.cell_positions[upper].second.bottom = box.top;
        } else {
            break;
        }
        ++corrections;
        // Moving an edge frees this row in all the columns the cells share, so the next overlap
        // must come from a new count.
        if (!count_slot_coverage()) break;
    }
    if (!overlapped_slots.empty() || empty_slots.size() > budget) {
        restore_saved_cells();
        return false;
    }
    // A copy, because the final count rewrites empty_slots while the number of filled slots is
    // still needed after it.
    const std::vector<std::size_t> to_fill = empty_slots;
    for (const std::size_t slot : to_fill) {
        const Rect& box = table.physical_cell_rects[slot];
        if (!box.is_valid()) {
            restore_saved_cells();
            return false;
        }
        const auto row = static_cast<int32_t>(slot / cols) + 1;
        const auto col = static_cast<int32_t>(slot % cols) + 1;
        // Each new cell adds one entry to all three lists, which keeps their indices matched. Its
        // text is empty.
        table.cell_positions.emplace_back(CellPosition{row, row, col, col}, box);
        table.cell_texts.emplace_back();
        Color colour =
            QelCVUtils::sample_scan_cell_background(QelCVUtils::image_crop(page_image, to_pixels(box, raster_scale)));
        // A colour that is just the page's own paper is made fully transparent, so the new cell
        // does not carry a fill.
        if (QELAlgorithm::is_near_white(colour, 15, 0.9f) || scan_cell_background_is_paper(colour)) colour.a = 0;
        table.cell_backgrounds.push_back(colour);
    }
    // Final check that each slot now has exactly one cell. It also catches a failed count inside
    // the correction loop, which leaves both lists empty.
    if (!count_slot_coverage() || !empty_slots.empty() || !overlapped_slots.empty()) {
        restore_saved_cells();
        return false;
    }
    log_debug("Repaired scan table grid topology: rows={}, cols={}, corrected_overlaps={}, added_cells={}", table.rows,
              table.cols, corrections, to_fill.size());
    return corrections > 0 || !to_fill.empty();
}

}  // namespace quarnel::core
