// Completing a recognised table grid.

#include <gtest/gtest.h>

#include "layout/algorithm.h"
#include "model/table.h"

namespace {

using namespace olvan::common;
using quarnel::utils::QELAlgorithm;

// Counts and size lists are passed separately so that a case can make them disagree, such as two
// columns with one width. The cell list stays empty for the test to fill.
TableObject grid(int32_t rows, int32_t cols, std::vector<int32_t> heights, std::vector<int32_t> widths) {
    TableObject t;
    t.rows = rows;
    t.cols = cols;
    t.row_heights = std::move(heights);
    t.col_widths = std::move(widths);
    return t;
}

TEST(CheckTableCell, FreeSlotsGetCellsFromTheGridAndTheListIsSorted) {
    TableObject t = grid(2, 2, {10, 20}, {30, 40});
    // A position reads first row, last row, first column, last column, counted from 1 with both
    // ends included: this cell covers row 1 across columns 1 and 2, leaving the two slots of row 2
    // free.
    t.cell_positions = {{CellPosition{1, 1, 1, 2}, Rect(0, 0, 70, 10)}};
    ASSERT_TRUE(QELAlgorithm::check_table_cell(t));
    ASSERT_EQ(t.cell_positions.size(), 3u);
    EXPECT_EQ(t.cell_positions[0].first, (CellPosition{1, 1, 1, 2}));
    EXPECT_EQ(t.cell_positions[1].first, (CellPosition{2, 2, 1, 1}));
    // Edges are running sums of the sizes: row 2 runs from 10 to 10 + 20 = 30, column 1 from 0 to
    // 30 and column 2 from 30 to 30 + 40 = 70.
    EXPECT_EQ(t.cell_positions[1].second, Rect(0, 10, 30, 30));
    EXPECT_EQ(t.cell_positions[2].first, (CellPosition{2, 2, 2, 2}));
    EXPECT_EQ(t.cell_positions[2].second, Rect(30, 10, 70, 30));

    // Cells given out of order end sorted by row, then column.
    TableObject u = grid(2, 2, {10, 10}, {10, 10});
    // The second cell takes column 1 over both rows, so only row 1, column 2 is free; its new cell
    // has to land between the two given ones.
    u.cell_positions = {{CellPosition{2, 2, 2, 2}, Rect(10, 10, 20, 20)},
                        {CellPosition{1, 2, 1, 1}, Rect(0, 0, 10, 20)}};
    ASSERT_TRUE(QELAlgorithm::check_table_cell(u));
    ASSERT_EQ(u.cell_positions.size(), 3u);
    EXPECT_EQ(u.cell_positions[0].first, (CellPosition{1, 2, 1, 1}));
    EXPECT_EQ(u.cell_positions[1].first, (CellPosition{1, 1, 2, 2}));
    EXPECT_EQ(u.cell_positions[2].first, (CellPosition{2, 2, 2, 2}));
}

TEST(CheckTableCell, DuplicatesAndRepeatedStarts) {
    const std::pair<CellPosition, Rect> a{CellPosition{1, 1, 1, 1}, Rect(0, 0, 10, 10)};
    // Same position as a but a right edge of 9, so the pairs differ as a whole.
    const std::pair<CellPosition, Rect> a_other_box{CellPosition{1, 1, 1, 1}, Rect(0, 0, 9, 10)};
    const std::pair<CellPosition, Rect> b{CellPosition{1, 1, 2, 2}, Rect(10, 0, 20, 10)};

    TableObject exact = grid(1, 2, {10}, {10, 10});
    exact.cell_positions = {a, a, b};
    ASSERT_TRUE(QELAlgorithm::check_table_cell(exact));
    // The identical pair collapses to one, and with b both slots are taken, so nothing is added.
    EXPECT_EQ(exact.cell_positions.size(), 2u);

    TableObject repeated = grid(1, 2, {10}, {10, 10});
    repeated.cell_positions = {a, a_other_box, b};
    EXPECT_FALSE(QELAlgorithm::check_table_cell(repeated));
    EXPECT_EQ(repeated.cell_positions.size(), 3u);  // unchanged

    // The same two starts with another cell between them are accepted.
    TableObject apart = grid(1, 2, {10}, {10, 10});
    // Input order matters: sorting before looking for repeats would put the two starts side by
    // side and refuse this table as well.
    apart.cell_positions = {a, b, a_other_box};
    EXPECT_TRUE(QELAlgorithm::check_table_cell(apart));
}

TEST(CheckTableCell, RefusesGridsItCannotMark) {
    struct Case {
        const char* name;
        TableObject table;
        CellPosition cell;
    };
    // The last case asks for 2^20 by 2^20 = 2^40 slots, more than a 32-bit product can hold.
    const std::vector<Case> cases = {
        {"row 0 (counting from 0)", grid(2, 2, {10, 10}, {10, 10}), CellPosition{0, 0, 1, 1}},
        {"column past the grid", grid(2, 2, {10, 10}, {10, 10}), CellPosition{1, 1, 2, 3}},
        {"row past the grid", grid(2, 2, {10, 10}, {10, 10}), CellPosition{2, 3, 1, 1}},
        {"reversed span", grid(2, 2, {10, 10}, {10, 10}), CellPosition{2, 1, 1, 1}},
        {"widths shorter than the grid", grid(2, 2, {10, 10}, {10}), CellPosition{1, 1, 1, 1}},
        {"negative rows", grid(-1, 2, {}, {10, 10}), CellPosition{1, 1, 1, 1}},
        {"grid too large", grid(1 << 20, 1 << 20, {}, {}), CellPosition{1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        TableObject t = c.table;
        t.cell_positions = {{c.cell, Rect(0, 0, 10, 10)}};
        EXPECT_FALSE(QELAlgorithm::check_table_cell(t)) << c.name;
        // A refused table gets no filled-in cells; completing the 2 by 2 grid around cell 1, 1
        // would have given four.
        EXPECT_EQ(t.cell_positions.size(), 1u) << c.name;
    }
}

}  // namespace
