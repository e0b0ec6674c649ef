// Table-cell helpers: completing a recognised grid, its table type and its cells' validity.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "model/table.h"
#include "model/text_object.h"
#include "model/text_span.h"

namespace quarnel::utils {

using olvan::common::CellPosition;
using olvan::common::Rect;
using olvan::common::TableObject;

namespace {

// Equality is exact on all four sides, with no tolerance. Of two neighbours with the same span,
// one whose box differs in a single side is not a repeat, and check_table_cell then refuses the
// grid for it instead of dropping it.
bool same_cell(const std::pair<CellPosition, Rect>& a, const std::pair<CellPosition, Rect>& b) {
    return a.first == b.first && a.second.left == b.second.left && a.second.top == b.second.top &&
           a.second.right == b.second.right && a.second.bottom == b.second.bottom;
}

}  // namespace

// Works on a copy and stores it at the last step, so a refused table keeps its cell list as it
// was. After true, every grid slot is covered and the list runs by start row, then start column.
bool QELAlgorithm::check_table_cell(TableObject& table) {
    if (!TableObject::grid_size_acceptable(table.rows, table.cols)) return false;
    const auto rows = static_cast<std::size_t>(table.rows);
    const auto cols = static_cast<std::size_t>(table.cols);
    // Longer size lists are accepted and their surplus ignored; shorter ones would be read past
    // their end when the boxes of missing cells are built.
    if (table.row_heights.size() < rows || table.col_widths.size() < cols) return false;

    std::vector<std::pair<CellPosition, Rect>> cells;
    cells.reserve(table.cell_positions.size());
    for (const auto& cell : table.cell_positions) {
        if (!cells.empty() && same_cell(cells.back(), cell)) continue;
        cells.push_back(cell);
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Spans are 1-based with inclusive ends: in a grid of 3 rows a cell from row 2 to row 3
        // passes, and one that ends at row 4 refuses the grid.
        const CellPosition& p = cells[i].first;
        if (i > 0 && p.start_row == cells[i - 1].first.start_row && p.start_col == cells[i - 1].first.start_col) {
            return false;
        }
        // A cell outside the grid has no slot to mark: the grid is refused rather than guessed.
        if (p.start_row < 1 || p.start_row > p.end_row || p.end_row > table.rows || p.start_col < 1 ||
            p.start_col > p.end_col || p.end_col > table.cols) {
            return false;
        }
    }

    // One mark per slot, shifted to 0-based: a cell over rows 1 to 2 in column 2 marks
    // covered[0][1] and covered[1][1]. The range checks above keep these indexes in bounds.
    std::vector<std::vector<uint8_t>> covered(rows, std::vector<uint8_t>(cols, 0));
    for (const auto& [p, box] : cells) {
        for (int32_t r = p.start_row; r <= p.end_row; ++r) {
            for (int32_t c = p.start_col; c <= p.end_col; ++c) covered[r - 1][c - 1] = 1;
        }
    }
    // Filler boxes are measured from the grid's own top left corner, taken as zero: with column
    // widths 50 and 70, a missing cell in column 2 runs from 50 to 120.
    int64_t top = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        int64_t left = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            if (!covered[r][c]) {
                const auto row = static_cast<int32_t>(r + 1);
                const auto col = static_cast<int32_t>(c + 1);
                cells.push_back(
                    {CellPosition{row, row, col, col}, Rect(static_cast<float>(left), static_cast<float>(top),
                                                            static_cast<float>(left + table.col_widths[c]),
                                                            static_cast<float>(top + table.row_heights[r]))});
            }
            left += table.col_widths[c];
        }
        top += table.row_heights[r];
    }
    // The fillers were appended behind the given cells; sorting moves each to its place in reading
    // order.
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        if (a.first.start_row != b.first.start_row) return a.first.start_row < b.first.start_row;
        return a.first.start_col < b.first.start_col;
    });
    table.cell_positions = std::move(cells);
    return true;
}

}  // namespace quarnel::utils

namespace quarnel::utils {

// Folds ASCII letters only, so the locale has no say, and compares the whole name. A name outside
// the three listed gives kUnstandardTable.
olvan::common::ObjectType QELAlgorithm::recognized_table_type_from_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "std" || lower == "table_std" || lower == "table_with_line") return olvan::common::kStandardTable;
    return olvan::common::kUnstandardTable;
}

// Marks first and compacts afterwards, because five parallel lists must lose the same indexes.
// Returns how many cells were dropped.
std::size_t QELAlgorithm::remove_invalid_table_cells(TableObject& table) {
    const std::size_t count = table.cell_positions.size();
    if (count == 0 || table.rows < 1 || table.cols < 1) return 0;
    std::vector<uint8_t> keep(count, 0);
    std::size_t removed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [p, box] = table.cell_positions[i];
        const bool ok = p.start_row >= 1 && p.start_row <= p.end_row && p.end_row <= table.rows && p.start_col >= 1 &&
                        p.start_col <= p.end_col && p.end_col <= table.cols && box.is_valid();
        keep[i] = ok ? 1 : 0;
        if (!ok) ++removed;
    }
    if (removed == 0) return 0;
    // Keeps the order of the survivors: with marks 1, 0, 1 the third entry moves to the second
    // slot and the list shrinks to two. An entry already in place is skipped, since moving an
    // object onto itself may empty it.
    auto compact = [&](auto& list) {
        if (list.size() != count) return;  // a list out of step with the cells is left as it is
        std::size_t out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!keep[i]) continue;
            if (out != i) list[out] = std::move(list[i]);
            ++out;
        }
        list.resize(out);
    };
    // The per-cell lists first: their length is compared with the cell count before the removal.
    compact(table.cell_backgrounds);
    compact(table.cell_inner_rects);
    compact(table.cell_texts);
    compact(table.cell_borders);
    compact(table.cell_positions);
    return removed;
}

// Discards the border records there were and makes one per cell, so the cell list must be final
// before this call.
void QELAlgorithm::restore_recognized_table_borders(TableObject& table) {
    table.cell_borders.assign(table.cell_positions.size(), olvan::common::CellBorderInfo{});
    table.physical_cell_borders.clear();
    for (auto& record : table.cell_borders) {
        for (auto* side : {&record.left, &record.right, &record.top, &record.bottom}) {
            side->width = 0.5f;
            side->style = olvan::common::kBorderSingle;
        }
    }
}

}  // namespace quarnel::utils
