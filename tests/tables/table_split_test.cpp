// Rows and columns of a recognised grid split at the page's ruling lines.

#include <gtest/gtest.h>

#include <vector>

#include "table_cells_test_support.h"
#include "tables/table_parser.h"

namespace {

using namespace table_cells_test;
using quarnel::core::TableParser;

// Three rows of 20, 20 and 40 points (median row height 20), two columns of 100, at (100, 100).
TableObject three_rows() {
    // A row's height, the bottoms of its cells and the table's bottom must agree: 100 + 20 + 20 +
    // 40 = 180. Cells lie in row order, so row 3 holds entries 4 and 5, and entry 4 gets the
    // colour.
    TableObject t = make_grid(100, 100, 3, 2, 20, 100);
    t.row_heights[2] = 40;
    t.rect.bottom = 180;
    for (auto& [pos, rect] : t.cell_positions) {
        if (pos.start_row == 3) rect.bottom = 180;
    }
    t.cell_backgrounds[4] = Color{1, 2, 3, 255};
    return t;
}

TEST(TableRowSplit, RuleInsideATallRowSplitsItWhenTextLiesOnBothSides) {
    struct Case {
        float y;         // of the rule
        float coverage;  // of the table width
        bool text;       // text above and below the rule in the row
        bool split;
    };
    const Case cases[] = {
        {148, 1.0f, true, true},    // 8 below the row's top
        {145, 1.0f, true, false},   // 5 below: inside the minimum gap of 7
        {160, 0.8f, true, false},   // does not cover 85% of the width
        {160, 1.0f, false, false},  // no text, no crossing rules
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        TableObject t = three_rows();
        // At coverage 0.8 the rule runs from 100 to 260, 160 of the table's 200.
        std::vector<PathObject> paths{make_rule(100, c.y, 100 + 200 * c.coverage, c.y)};
        std::vector<TextSpan> spans;
        if (c.text) {
            spans.push_back(make_span("up", 110, c.y - 7, 4, 4));
            spans.push_back(make_span("down", 110, c.y + 5, 4, 4));
        }
        TableParser::split_table_rows_by_path_lines(t, paths, spans);
        if (!c.split) {
            EXPECT_EQ(t.rows, 3);
            EXPECT_EQ(t.cell_positions.size(), 6u);
            continue;
        }
        EXPECT_EQ(t.rows, 4);
        // Only the cut row changes: 148 - 140 = 8 and 180 - 148 = 32. Its two cells become four,
        // the upper pieces at entries 4 and 5 and the lower at 6 and 7.
        EXPECT_EQ(t.row_heights, (std::vector<int32_t>{20, 20, 8, 32}));
        ASSERT_EQ(t.cell_positions.size(), 8u);
        EXPECT_EQ(t.cell_positions[4].first, (CellPosition{3, 3, 1, 1}));
        EXPECT_EQ(t.cell_positions[4].second, Rect(100, 140, 200, 148));
        EXPECT_EQ(t.cell_positions[6].first, (CellPosition{4, 4, 1, 1}));
        EXPECT_EQ(t.cell_positions[6].second, Rect(100, 148, 200, 180));
        ASSERT_EQ(t.cell_backgrounds.size(), 8u);  // the colour goes with both pieces
        EXPECT_EQ(t.cell_backgrounds[4], (Color{1, 2, 3, 255}));
        EXPECT_EQ(t.cell_backgrounds[6], (Color{1, 2, 3, 255}));
    }
}

// The same full-width rule at 160 without text leaves the grid alone in the cases above; here the
// three vertical rules at the column edges, running past it from 100 to 180, make the difference.
TEST(TableRowSplit, CrossingVerticalRulesAreEvidenceEnough) {
    TableObject t = three_rows();
    std::vector<PathObject> paths{make_rule(100, 160, 300, 160)};
    for (float x : {100.0f, 200.0f, 300.0f}) paths.push_back(make_rule(x, 100, x, 180));
    TableParser::split_table_rows_by_path_lines(t, paths, {});
    EXPECT_EQ(t.rows, 4);
}

TEST(TableRowSplit, GridWithARowSpanIsLeftAlone) {
    TableObject t = three_rows();
    t.cell_positions[0].first.end_row = 2;  // rows 1-2 of column 1 merged
    t.cell_positions[0].second.bottom = 140;
    // Entry 2 is row 2 of column 1, which the merged cell now covers; left in, the slot would be
    // claimed twice. The rule and texts below lie in row 3, outside the merged cell, and still
    // nothing is split.
    t.cell_positions.erase(t.cell_positions.begin() + 2);
    std::vector<TextSpan> spans{make_span("up", 110, 153, 4, 4), make_span("down", 110, 165, 4, 4)};
    const auto before = t.cell_positions;
    TableParser::split_table_rows_by_path_lines(t, {make_rule(100, 160, 300, 160)}, spans);
    EXPECT_EQ(t.cell_positions, before);
}

// The boundary is at 200. A rule at 204 is 4 away, still within the snap distance, and moves it:
// 104 and 96. One at 230 cuts the second column into 30 and 70, with the texts at 210 and 250 on
// either side of it.
TEST(TableColumnSplit, NearbyRuleMovesTheBoundaryFartherOneAddsAColumn) {
    // Two rows of 10 (snap distance 4, minimum gap 6), columns of 100 and 100 at x 100.
    struct Case {
        float x;
        std::vector<int32_t> widths;
    };
    for (const Case& c : {Case{204, {104, 96}}, Case{230, {100, 30, 70}}}) {
        SCOPED_TRACE(c.x);
        TableObject t = make_grid(100, 100, 2, 2, 10, 100);
        std::vector<TextSpan> spans;
        for (float y : {101.0f, 111.0f}) {
            spans.push_back(make_span("a", 210, y, 6, 4));
            spans.push_back(make_span("b", 250, y, 6, 4));
        }
        TableParser::split_table_columns_by_path_lines(t, {make_rule(c.x, 100, c.x, 120)}, spans);
        EXPECT_EQ(t.col_widths, c.widths);
        EXPECT_EQ(t.cols, static_cast<int32_t>(c.widths.size()));
        EXPECT_EQ(t.cell_positions.size(), 2u * c.widths.size());
        EXPECT_EQ(t.cell_positions[0].second.right, c.widths.size() == 2 ? c.x : 200.0f);
        EXPECT_EQ(t.cell_positions.back().first, (CellPosition{2, 2, t.cols, t.cols}));
    }
}

// The first rule covers 9 of the table's 20 points of height, the second all of them. Both calls
// start from the same single column, as the first changes nothing.
TEST(TableColumnSplit, ShortRuleIsIgnored) {
    TableObject t = make_grid(100, 100, 2, 1, 10, 200);
    std::vector<TextSpan> spans{make_span("a", 110, 101, 6, 4), make_span("b", 250, 101, 6, 4),
                                make_span("a", 110, 111, 6, 4), make_span("b", 250, 111, 6, 4)};
    TableParser::split_table_columns_by_path_lines(t, {make_rule(200, 100, 200, 109)}, spans);
    EXPECT_EQ(t.cols, 1);
    TableParser::split_table_columns_by_path_lines(t, {make_rule(200, 100, 200, 120)}, spans);
    EXPECT_EQ(t.cols, 2);
    EXPECT_EQ(t.cell_positions[1].first, (CellPosition{1, 1, 2, 2}));
}

TEST(TableGridClip, FirstColumnCellRunningIntoTheSecondIsClipped) {
    TableObject t = make_grid(100, 100, 2, 3, 20, 50);
    t.cell_positions[0].first.end_row = 2;  // column 1 spans both rows, 50 wide
    // After this, entry 3 is the cell of row 2, column 2 (150..200). It is then widened to start
    // at 120, inside the merged cell's column (100..150); the clip moves its start back to column
    // 2 and 150.
    t.cell_positions.erase(t.cell_positions.begin() + 3);
    // A row-2 cell recognised as columns 1-2 starting under the merged cell.
    t.cell_positions[3].first = CellPosition{2, 2, 1, 2};
    t.cell_positions[3].second = Rect(120, 120, 200, 140);
    TableParser::clip_first_column_overlaps(t);
    EXPECT_EQ(t.cell_positions[3].first, (CellPosition{2, 2, 2, 2}));
    EXPECT_EQ(t.cell_positions[3].second.left, 150.0f);
}

// One boundary more than there are rows: the top, then each running sum of the heights. Two
// heights for three rows give an empty list, not a shorter one.
TEST(TableRowBoundaries, FromRowHeights) {
    TableObject t = three_rows();
    EXPECT_EQ(TableParser::get_absolute_row_boundaries(t), (std::vector<float>{100, 120, 140, 180}));
    t.row_heights.pop_back();
    EXPECT_TRUE(TableParser::get_absolute_row_boundaries(t).empty());
}

}  // namespace
