// Spreadsheet rows of a table drawn without inner horizontal rules: a grid row whose cells hold
// one text block per visual line becomes one row per line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "layout/algorithm.h"
#include "tables/table_parser.h"

namespace quarnel::core {

using olvan::common::CellPosition;
using olvan::common::Color;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextObject;
using quarnel::utils::QELAlgorithm;

namespace {

// Cuts one grid row into several when its cells carry one text block for each printed line.
// split_stacked_table_rows takes the first row that plan_row_split accepts, lets apply_row_split
// rewrite the table, then starts over with fresh row boundaries until no row qualifies or the grid
// would become too large. The planner only reads the table and hands over a RowSplit, so a row it
// refuses stays unchanged. Cell positions, texts and backgrounds are parallel lists and must keep
// the same length and order. is_colour_coded_table is a separate test on the backgrounds.
struct RowSplit {
    int32_t row = 0;               // 1-based
    int32_t parts = 0;             // K
    std::vector<float> bounds;     // K + 1 sub-row boundaries
    std::vector<int32_t> heights;  // K sub-row heights
};

// Cells reaching into a neighbouring row have no say in the plan and are not cut.
bool single_row_of(const CellPosition& p, int32_t r) { return p.start_row == r && p.end_row == r; }

std::optional<RowSplit> plan_row_split(const TableObject& table, const std::vector<float>& b, int32_t r) {
    int n = 0;
    std::size_t k_max = 1;
    int m = 0;
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        if (!single_row_of(table.cell_positions[i].first, r)) continue;
        ++n;
        const std::size_t blocks = table.cell_texts[i].size();
        k_max = std::max(k_max, blocks);
        if (blocks >= 2) ++m;
    }
    // At least half of the row's own cells must be stacked: 2 of 4 are enough, but 2 of 5 are not,
    // since 2 * 2 is less than 5.
    if (n < 3 || k_max < 2 || 2 * m < n) return std::nullopt;
    // A cell cannot hold more lines than a grid may have rows.
    if (k_max > static_cast<std::size_t>(TableObject::kMaxGridSide)) return std::nullopt;
    const auto k = static_cast<int32_t>(k_max);
    const float top = b[static_cast<std::size_t>(r - 1)];
    const float bottom = b[static_cast<std::size_t>(r)];
    // Written as a negation so that a NaN boundary is refused too.
    if (!(bottom > top)) return std::nullopt;

    // Band j is the vertical reach of line j over the cells with exactly k_max blocks. Cells with
    // fewer blocks are left out, because their block j need not sit on line j.
    std::vector<std::optional<std::pair<float, float>>> bands(k_max);
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        if (!single_row_of(table.cell_positions[i].first, r) || table.cell_texts[i].size() != k_max) continue;
        for (std::size_t j = 0; j < k_max; ++j) {
            const Rect& box = table.cell_texts[i][j].rect;
            if (!box.is_valid()) continue;
            if (!bands[j]) {
                bands[j] = std::pair{box.top, box.bottom};
            } else {
                bands[j]->first = std::min(bands[j]->first, box.top);
                bands[j]->second = std::max(bands[j]->second, box.bottom);
            }
        }
    }
    for (const auto& band : bands) {
        // A line without a valid box in these cells has no position to cut at.
        if (!band) return std::nullopt;
    }
    RowSplit split;
    split.row = r;
    split.parts = k;
    split.bounds.push_back(top);
    for (std::size_t j = 1; j < k_max; ++j) {
        const float p = bands[j - 1]->second;
        const float c = bands[j]->first;
        // Touching or overlapping bands leave no free space for a cut; blocks not listed from top
        // to bottom are refused here as well. Bands 10 to 20 and 24 to 34 are cut at 22.
        if (c <= p) return std::nullopt;
        const float mid = (c + p) / 2.0f;
        // Keeps the boundaries strictly ascending and inside the row.
        if (mid >= bottom || mid <= split.bounds.back()) return std::nullopt;
        split.bounds.push_back(mid);
    }
    split.bounds.push_back(bottom);

    const int32_t h = table.row_heights[static_cast<std::size_t>(r - 1)];
    // Each sub-row needs a height of at least 1, so a row of height 2 cut into 3 counts as 3.
    const int32_t total = std::max(k, h);
    const float extent = split.bounds.back() - split.bounds.front();
    if (!(extent > 0.0f)) return std::nullopt;
    int32_t remaining = total;
    for (int32_t i = 0; i + 1 < k; ++i) {
        const float share =
            (split.bounds[static_cast<std::size_t>(i) + 1] - split.bounds[static_cast<std::size_t>(i)]) / extent *
            static_cast<float>(total);
        const long rounded = std::isfinite(share) ? std::lroundf(share) : 1L;
        // Holds back 1 for each sub-row still to come. With total 3 and bounds 0, 8, 9, 10 the
        // first share rounds to 2 but is held to 3 - 2 = 1, and all three sub-rows get 1.
        const int32_t hi = remaining - (k - 1 - i);
        const auto v = static_cast<int32_t>(std::clamp<long>(rounded, 1L, std::max<long>(1L, hi)));
        split.heights.push_back(v);
        remaining -= v;
    }
    // The last sub-row takes what rounding left over, so the heights add up to the total.
    split.heights.push_back(std::max(1, remaining));
    return split;
}

void apply_row_split(TableObject& table, const RowSplit& s) {
    const int32_t r = s.row;
    const int32_t k = s.parts;
    std::vector<int32_t> heights(table.row_heights.begin(), table.row_heights.begin() + (r - 1));
    heights.insert(heights.end(), s.heights.begin(), s.heights.end());
    heights.insert(heights.end(), table.row_heights.begin() + r, table.row_heights.end());

    std::vector<std::pair<CellPosition, Rect>> cells;
    std::vector<std::vector<TextObject>> texts;
    std::vector<Color> colours;
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const auto& [p, box] = table.cell_positions[i];
        // Only cells with exactly one block per sub-row are cut; the row's other cells are
        // stretched over all sub-rows below.
        if (single_row_of(p, r) && table.cell_texts[i].size() == static_cast<std::size_t>(k)) {
            for (int32_t j = 0; j < k; ++j) {
                Rect piece = box;
                if (box.is_valid()) {
                    piece.top =
                        j == 0 ? box.top : std::clamp(s.bounds[static_cast<std::size_t>(j)], box.top, box.bottom);
                    piece.bottom = j == k - 1
                                       ? box.bottom
                                       : std::clamp(s.bounds[static_cast<std::size_t>(j) + 1], box.top, box.bottom);
                    // A cut outside the cell's own box would leave an empty piece; the piece then
                    // keeps the whole box.
                    if (!(piece.bottom > piece.top)) piece = box;
                }
                cells.emplace_back(CellPosition{r + j, r + j, p.start_col, p.end_col}, piece);
                texts.push_back({table.cell_texts[i][static_cast<std::size_t>(j)]});
                colours.push_back(table.cell_backgrounds[i]);
            }
            continue;
        }
        CellPosition moved = p;
        // With r = 2 and k = 3, a cell in row 3 moves to row 5, one in rows 1 to 2 grows to 1 to
        // 4, and an uncut cell of row 2 covers 2 to 4.
        if (moved.start_row > r) moved.start_row += k - 1;
        if (moved.end_row >= r) moved.end_row += k - 1;
        cells.emplace_back(moved, box);
        texts.push_back(std::move(table.cell_texts[i]));
        colours.push_back(table.cell_backgrounds[i]);
    }
    table.rows += k - 1;
    table.row_heights = std::move(heights);
    table.cell_positions = std::move(cells);
    table.cell_texts = std::move(texts);
    table.cell_backgrounds = std::move(colours);
    // These were made for the grid before the split and no longer match the new cell list.
    table.cell_borders.clear();
    table.physical_cell_borders.clear();
    table.physical_cell_rects.clear();
}

}  // namespace

bool TableParser::is_colour_coded_table(const TableObject& table) {
    int n = 0;
    int coloured = 0;
    for (const Color& c : table.cell_backgrounds) {
        // Fully transparent backgrounds count as unpainted and stay out of the ratio.
        if (c.a == 0) continue;
        ++n;
        if (!QELAlgorithm::is_near_white(c, 12, 0.92f)) ++coloured;
    }
    // At least two coloured cells, making up a quarter of the painted ones: 2 of 8 pass, 2 of 9 do
    // not.
    return n > 0 && coloured >= 2 && 4 * coloured >= n;
}

int TableParser::split_stacked_table_rows(TableObject& table) {
    int splits = 0;
    // The loop ends by itself: after a split the pieces hold one block each and the uncut cells
    // span several rows, so the new rows cannot qualify again.
    for (;;) {
        if (table.rows < 1 || table.cols < 1 || table.row_heights.size() < static_cast<std::size_t>(table.rows) ||
            table.cell_texts.size() != table.cell_positions.size() ||
            table.cell_backgrounds.size() != table.cell_positions.size()) {
            return splits;
        }
        const std::vector<float> b = get_absolute_row_boundaries(table);
        if (b.size() != static_cast<std::size_t>(table.rows) + 1) return splits;
        std::optional<RowSplit> split;
        for (int32_t r = 1; r <= table.rows && !split; ++r) split = plan_row_split(table, b, r);
        if (!split) return splits;
        // The grid never grows past what a table may hold.
        if (!TableObject::grid_size_acceptable(static_cast<int64_t>(table.rows) + split->parts - 1, table.cols)) {
            return splits;
        }
        apply_row_split(table, *split);
        ++splits;
    }
}

}  // namespace quarnel::core
