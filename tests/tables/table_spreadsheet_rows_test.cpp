// Spreadsheet grid steps: rows of stacked text lines split into one row per line, and the small
// defects of a scanned table's grid mended (or the table left exactly as it was).

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tables/table_parser.h"

namespace {

using namespace olvan::common;
using quarnel::core::TableParser;

// Only the box is set, with no text lines, and its x range is 5..50 whatever the column: the row
// splitting tests tell lines apart by their vertical bands alone.
TextObject block_at(float top, float bottom) {
    TextObject t;
    t.rect = Rect(5, top, 50, bottom);
    return t;
}

// Four columns 100 wide; every row 30 high unless given; each cell holds the blocks listed.
struct RowSpec {
    int32_t height = 30;
    std::vector<int> blocks;  // per column: number of stacked lines (lines 10 high, 5 apart)
};

TableObject stacked_table(const std::vector<RowSpec>& rows) {
    TableObject t;
    t.rows = static_cast<int32_t>(rows.size());
    t.cols = static_cast<int32_t>(rows[0].blocks.size());
    float top = 0;
    for (const RowSpec& r : rows) {
        t.row_heights.push_back(r.height);
        for (int c = 0; c < t.cols; ++c) {
            const int row = static_cast<int>(t.row_heights.size());
            t.cell_positions.push_back({CellPosition{row, row, c + 1, c + 1},
                                        Rect(100.0f * c, top, 100.0f * (c + 1), top + static_cast<float>(r.height))});
            std::vector<TextObject> blocks;
            const int n = r.blocks[static_cast<std::size_t>(c)];
            // Lines spread evenly over the row: the gaps between them lie at equal shares.
            const float pitch = static_cast<float>(r.height) / static_cast<float>(n);
            for (int k = 0; k < n; ++k) {
                // A line takes the middle half of its share. Two lines in a 30 high row have a
                // pitch of 15 and bands 3.75..11.25 and 18.75..26.25, so the gap between them is
                // centred on 15, where the row is expected to split.
                const float line_top = top + pitch * static_cast<float>(k) + pitch * 0.25f;
                blocks.push_back(block_at(line_top, line_top + pitch * 0.5f));
            }
            t.cell_texts.push_back(blocks);
            t.cell_backgrounds.push_back(Color{255, 255, 255, 0});
        }
        top += static_cast<float>(r.height);
    }
    for (int c = 0; c < t.cols; ++c) t.col_widths.push_back(100);
    t.rect = Rect(0, 0, 100.0f * static_cast<float>(t.cols), top);
    return t;
}

// Three stacked cells of four are enough. Each gives two entries next to each other, so the list
// no longer runs row by row: 3 * 2 + 1 = 7. The one-line cell is not cut.
TEST(StackedRowSplitTest, RowOfTwoLineCellsBecomesTwoRows) {
    TableObject t = stacked_table({{30, {2, 2, 2, 1}}});
    EXPECT_EQ(TableParser::split_stacked_table_rows(t), 1);
    EXPECT_EQ(t.rows, 2);
    EXPECT_EQ(t.row_heights, (std::vector<int32_t>{15, 15}));
    ASSERT_EQ(t.cell_positions.size(), 7u);
    EXPECT_EQ(t.cell_positions[0].first, (CellPosition{1, 1, 1, 1}));
    EXPECT_EQ(t.cell_positions[1].first, (CellPosition{2, 2, 1, 1}));
    EXPECT_FLOAT_EQ(t.cell_positions[0].second.bottom, 15.0f);
    EXPECT_FLOAT_EQ(t.cell_positions[1].second.top, 15.0f);
    EXPECT_EQ(t.cell_positions[6].first, (CellPosition{1, 2, 4, 4}));  // the one-line cell spans both
    ASSERT_EQ(t.cell_texts.size(), 7u);
    EXPECT_EQ(t.cell_texts[1].size(), 1u);
    EXPECT_EQ(t.cell_backgrounds.size(), 7u);
    EXPECT_TRUE(t.physical_cell_rects.empty());
}

// In the first case every cell is stacked and the row still stays, as two cells are too few. In
// the second only one cell in four is stacked.
TEST(StackedRowSplitTest, RowsThatAreNotStackedStay) {
    struct Case {
        const char* name;
        std::vector<RowSpec> rows;
    };
    const Case cases[] = {
        {"two cells only", {{30, {3, 3}}}},
        {"one stacked cell of four", {{30, {2, 1, 1, 1}}}},
        {"one line each", {{30, {1, 1, 1, 1}}}},
    };
    for (const Case& c : cases) {
        TableObject t = stacked_table(c.rows);
        const auto before = t.cell_positions;
        EXPECT_EQ(TableParser::split_stacked_table_rows(t), 0) << c.name;
        EXPECT_EQ(t.cell_positions, before) << c.name;
    }
    // Lines whose bands overlap are one line.
    TableObject overlap = stacked_table({{30, {2, 2, 2, 2}}});
    // The second block of the first cell now runs from 5 to 26.25 and overlaps the first
    // (3.75..11.25). The other three cells still show two bands, as many as split the row in the
    // test above, yet this one cell keeps the row whole.
    overlap.cell_texts[0][1].rect.top = 5;
    EXPECT_EQ(TableParser::split_stacked_table_rows(overlap), 0);
}

TEST(StackedRowSplitTest, LowRowKeepsAPointPerLineAndRowsSplitTopFirst) {
    // Three lines share a height of 2, less than one point each; every new row still gets 1, so
    // the heights add up to 3, more than the row had.
    TableObject low = stacked_table({{2, {3, 3, 3, 3}}});
    EXPECT_EQ(TableParser::split_stacked_table_rows(low), 1);
    EXPECT_EQ(low.row_heights, (std::vector<int32_t>{1, 1, 1}));

    // The first and third rows split and the middle one only moves down: 30 gives 15 + 15, 20
    // stays, 40 gives 20 + 20. Row numbers below a split shift with it, so old row 3 ends as rows
    // 4 and 5.
    TableObject two = stacked_table({{30, {2, 2, 2, 2}}, {20, {1, 1, 1, 1}}, {40, {2, 2, 2, 2}}});
    EXPECT_EQ(TableParser::split_stacked_table_rows(two), 2);
    EXPECT_EQ(two.rows, 5);
    EXPECT_EQ(two.row_heights, (std::vector<int32_t>{15, 15, 20, 20, 20}));
    EXPECT_EQ(two.cell_positions.back().first, (CellPosition{5, 5, 4, 4}));
}

TEST(StackedRowSplitTest, ColourCodedTables) {
    TableObject t = stacked_table({{30, {1, 1, 1, 1}}});
    EXPECT_FALSE(TableParser::is_colour_coded_table(t));
    // The cells begin white with alpha 0, which makes no colour code; two opaque, different
    // colours among the four cells are enough.
    t.cell_backgrounds[0] = Color{200, 30, 30, 255};
    t.cell_backgrounds[1] = Color{30, 200, 30, 255};
    EXPECT_TRUE(TableParser::is_colour_coded_table(t));
}

// A 10 x 10 grid of 10-point unit cells over a white raster at one pixel per point.
TableObject unit_grid() {
    TableObject t;
    t.rect = Rect(0, 0, 100, 100);
    t.rows = t.cols = 10;
    t.row_heights.assign(10, 10);
    t.col_widths.assign(10, 10);
    for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 10; ++c) {
            t.cell_positions.push_back(
                {CellPosition{r, r, c, c}, Rect(10.0f * (c - 1), 10.0f * (r - 1), 10.0f * c, 10.0f * r)});
            t.cell_texts.emplace_back();
            t.cell_backgrounds.push_back(Color{255, 255, 255, 0});
        }
    }
    // Comes last, when the grid is complete. Mending needs the unit cells, as the last test shows
    // by clearing them.
    t.build_physical_cells();
    return t;
}

// Only a cell covering exactly this one slot matches. The same index goes from all three lists,
// which run in parallel; physical_cell_rects is left as built. Without a match nothing changes.
void remove_cell(TableObject& t, int row, int col) {
    for (std::size_t i = 0; i < t.cell_positions.size(); ++i) {
        if (t.cell_positions[i].first == CellPosition{row, row, col, col}) {
            t.cell_positions.erase(t.cell_positions.begin() + static_cast<std::ptrdiff_t>(i));
            t.cell_texts.erase(t.cell_texts.begin() + static_cast<std::ptrdiff_t>(i));
            t.cell_backgrounds.erase(t.cell_backgrounds.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

TEST(ScanGridRepairTest, OneEmptySlotIsFilledTwoAreTooMany) {
    const cv::Mat white(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    TableObject t = unit_grid();
    remove_cell(t, 4, 5);
    EXPECT_TRUE(TableParser::repair_small_scan_table_grid_anomalies(t, white, 1.0f));
    ASSERT_EQ(t.cell_positions.size(), 100u);
    // The filled cell is appended, not put back at its old index. Row 4, column 5 of 10-point
    // cells is x 40..50, y 30..40.
    EXPECT_EQ(t.cell_positions.back().first, (CellPosition{4, 4, 5, 5}));
    EXPECT_EQ(t.cell_positions.back().second, Rect(40, 30, 50, 40));
    EXPECT_EQ(t.cell_backgrounds.back().a, 0);  // paper is no colour
    EXPECT_EQ(t.cell_texts.size(), 100u);

    TableObject two = unit_grid();
    remove_cell(two, 4, 5);
    remove_cell(two, 6, 5);
    const auto before = two.cell_positions;
    EXPECT_FALSE(TableParser::repair_small_scan_table_grid_anomalies(two, white, 1.0f));
    EXPECT_EQ(two.cell_positions, before);
}

// Column 1: one cell over rows 1..3 and one over rows 3..5 claim slot (3, 1).
TableObject overlapping_grid() {
    TableObject t = unit_grid();
    // Five unit cells go and two merged ones come, 97 entries in all. Rows 1..3 end at 30 and rows
    // 3..5 begin at 20, so the band 20..30 belongs to both.
    for (int r = 1; r <= 5; ++r) remove_cell(t, r, 1);
    t.cell_positions.push_back({CellPosition{1, 3, 1, 1}, Rect(0, 0, 10, 30)});
    t.cell_positions.push_back({CellPosition{3, 5, 1, 1}, Rect(0, 20, 10, 50)});
    for (int i = 0; i < 2; ++i) {
        t.cell_texts.emplace_back();
        t.cell_backgrounds.push_back(Color{255, 255, 255, 0});
    }
    return t;
}

TEST(ScanGridRepairTest, DarkRuleUnderTheSlotClosesTheUpperCell) {
    cv::Mat page(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    // Slot (3, 1) covers y 20..30, so a rule at 30 is its lower edge: the upper cell keeps row 3,
    // and the lower one shrinks to rows 4..5 with its top moved from 20 to 30.
    cv::line(page, cv::Point(0, 30), cv::Point(10, 30), cv::Scalar(0, 0, 0), 2);
    TableObject t = overlapping_grid();
    EXPECT_TRUE(TableParser::repair_small_scan_table_grid_anomalies(t, page, 1.0f));
    EXPECT_EQ(t.cell_positions[t.cell_positions.size() - 2].first, (CellPosition{1, 3, 1, 1}));
    EXPECT_EQ(t.cell_positions.back().first, (CellPosition{4, 5, 1, 1}));
    EXPECT_FLOAT_EQ(t.cell_positions.back().second.top, 30.0f);
    EXPECT_GT(TableParser::scan_horizontal_line_ratio(page, 1.0f, 0, 10, 30), 0.25f);
    EXPECT_FLOAT_EQ(TableParser::scan_horizontal_line_ratio(page, 1.0f, 0, 10, 20), 0.0f);

    // No rule either way: undecided, the table stays as it was.
    const cv::Mat white(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    TableObject undecided = overlapping_grid();
    const auto before = undecided.cell_positions;
    EXPECT_FALSE(TableParser::repair_small_scan_table_grid_anomalies(undecided, white, 1.0f));
    EXPECT_EQ(undecided.cell_positions, before);
}

TEST(ScanGridRepairTest, CellsOutsideTheGridOrMissingUnitCellsLeaveItAlone) {
    const cv::Mat white(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    TableObject t = unit_grid();
    remove_cell(t, 4, 5);
    // Column 11 lies outside the ten columns. Slot (4, 5) is empty too, a gap that is filled in
    // the first repair test, but this one stray cell stops any change.
    t.cell_positions[0].first.end_col = 11;
    const auto before = t.cell_positions;
    EXPECT_FALSE(TableParser::repair_small_scan_table_grid_anomalies(t, white, 1.0f));
    EXPECT_EQ(t.cell_positions, before);

    TableObject no_units = unit_grid();
    remove_cell(no_units, 4, 5);
    no_units.physical_cell_rects.clear();
    EXPECT_FALSE(TableParser::repair_small_scan_table_grid_anomalies(no_units, white, 1.0f));
}

}  // namespace
