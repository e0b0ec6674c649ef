/*
 * Lays out a table's physical cells from its outer box and whole-point row and column sizes, and
 * rescales a table in place, with sizes kept whole by truncation.
 */
#include "model/table.h"

#include <cmath>
#include <limits>

namespace olvan::common {

namespace {
// Multiplies a whole-point length and truncates toward zero, saturating at the int range.
int32_t scale_truncate(int32_t value, float factor) {
    const double v = static_cast<double>(value) * static_cast<double>(factor);
    // Zero times infinity gives NaN, which has no defined conversion to an integer; the range
    // checks below guard the final cast for the same reason.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(v));
}
}  // namespace

bool TableObject::build_physical_cells() {
    // Clearing before the checks is what leaves both vectors empty on every false return.
    physical_cell_rects.clear();
    physical_cell_borders.clear();
    // Must precede the casts to size_t and the reserve, since a negative count would turn huge.
    if (!grid_size_acceptable(rows, cols)) return false;
    if (row_heights.size() < static_cast<std::size_t>(rows) || col_widths.size() < static_cast<std::size_t>(cols)) {
        return false;
    }
    std::vector<Rect> cells;
    cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    float y = rect.top;
    for (int32_t i = 0; i < rows; ++i) {
        // The last row takes up whatever the whole-point heights miss: heights 10 and 10 in a box
        // from 0 to 21.5 give rows 0-10 and 10-21.5.
        const float bottom = (i == rows - 1) ? rect.bottom : y + static_cast<float>(row_heights[i]);
        float x = rect.left;
        for (int32_t j = 0; j < cols; ++j) {
            const float right = (j == cols - 1) ? rect.right : x + static_cast<float>(col_widths[j]);
            cells.emplace_back(x, y, right, bottom);
            x += static_cast<float>(col_widths[j]);
        }
        y += static_cast<float>(row_heights[i]);
    }
    physical_cell_rects = std::move(cells);
    physical_cell_borders.assign(physical_cell_rects.size(), CellBorderInfo{});
    return true;
}

void TableObject::scale(float factor) {
    scale_base(factor);
    region_text.scale(factor);
    for (auto& cell : cell_texts) {
        for (auto& block : cell) block.scale(factor);
    }
    for (auto& r : cell_inner_rects) r.scale(factor);
    // Each size truncates separately, so sums can drift: three rows of 15 scaled by 1.5 become 22
    // each, 66 in total instead of 67.5.
    for (auto& h : row_heights) h = scale_truncate(h, factor);
    for (auto& w : col_widths) w = scale_truncate(w, factor);
    for (auto& [pos, box] : cell_positions) box.scale(factor);
}

}  // namespace olvan::common
