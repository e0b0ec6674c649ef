// The cell grid of unruled tables from word boxes: rows from text lines (wrapped cells, rules
// between lines), columns from the words that stand in one column (titles over several columns,
// header words floating over a gap, rules between columns), row labels cut back at the cell
// beside them, and stacked header captions joined into spanning cells.

#include <gtest/gtest.h>

#include <vector>

#include "tables/table_recognizers.h"

namespace {

using namespace olvan::common;
using qeltable::QELTable;

TableObject table_of(float width, float height) {
    TableObject t;
    t.rect = Rect(0, 0, width, height);
    return t;
}

TableObject grid(const std::vector<Rect>& words, float width, float height, const std::vector<Line>& h = {},
                 const std::vector<Line>& v = {}, bool merge = false) {
    TableObject t = table_of(width, height);
    QELTable::parse_stream_table_cells(words, t, h, v, merge);
    return t;
}

const std::pair<CellPosition, Rect>* cell_at(const TableObject& t, int row, int col) {
    for (const auto& c : t.cell_positions) {
        if (c.first.start_row <= row && row <= c.first.end_row && c.first.start_col <= col && col <= c.first.end_col) {
            return &c;
        }
    }
    return nullptr;
}

TEST(StreamGridTest, TitleOverThreeColumnsShapesNoColumnAndSpansThem) {
    std::vector<Rect> words{{0, 0, 300, 10}};
    for (float y : {20.0f, 40.0f, 60.0f, 80.0f}) {
        for (auto [l, r] : {std::pair{0.0f, 80.0f}, {120.0f, 200.0f}, {240.0f, 300.0f}})
            words.emplace_back(l, y, r, y + 10);
    }
    const TableObject t = grid(words, 300, 100);
    EXPECT_EQ(t.type, kUnstandardTable);
    EXPECT_EQ(t.rows, 5);
    EXPECT_EQ(t.cols, 3);
    EXPECT_EQ(t.col_widths, (std::vector<int32_t>{100, 120, 80}));
    EXPECT_EQ(t.row_heights, (std::vector<int32_t>{15, 20, 20, 20, 25}));
    ASSERT_FALSE(t.cell_positions.empty());
    EXPECT_EQ(t.cell_positions[0].first, (CellPosition{1, 1, 1, 3}));
    EXPECT_EQ(t.cell_positions.size(), 13u);
}

TEST(StreamGridTest, HeaderWordFloatingOverAGapIsNoColumnUnlessARuleSaysSo) {
    std::vector<Rect> words{{0, 0, 50, 10}, {70, 0, 90, 10}, {110, 0, 200, 10}};
    for (float y : {20.0f, 40.0f, 60.0f, 80.0f}) {
        words.emplace_back(0, y, 50, y + 10);
        words.emplace_back(110, y, 200, y + 10);
    }
    EXPECT_EQ(grid(words, 200, 100).cols, 2);
    const TableObject ruled = grid(words, 200, 100, {}, {Line{60, 0, 60, 100}});
    EXPECT_EQ(ruled.cols, 3);
    ASSERT_EQ(ruled.col_widths.size(), 3u);
    EXPECT_EQ(ruled.col_widths[0], 60);  // the bound sits on the rule
}

TEST(StreamGridTest, ColumnBoundPrefersTheRuleNearestTheMiddleOfTheGap) {
    const std::vector<Rect> words{{0, 0, 50, 10}, {60, 0, 100, 10}, {0, 20, 50, 30}, {60, 20, 100, 30}};
    EXPECT_EQ(grid(words, 100, 30).col_widths, (std::vector<int32_t>{55, 45}));
    const TableObject ruled = grid(words, 100, 30, {}, {Line{52, 0, 52, 30}, Line{56, 0, 56, 30}});
    EXPECT_EQ(ruled.col_widths, (std::vector<int32_t>{56, 44}));
}

TEST(StreamGridTest, RowLabelRunningIntoTheNextColumnIsCutBackWithABoundaryOfItsRow) {
    const std::vector<Rect> words{{5, 0, 90, 10},     {110, 0, 120, 10}, {180, 0, 300, 10},  {5, 20, 170, 30},
                                  {180, 20, 220, 30}, {5, 40, 90, 50},   {110, 40, 120, 50}, {180, 40, 300, 50}};
    const TableObject t = grid(words, 300, 50);
    ASSERT_EQ(t.cols, 3);
    EXPECT_EQ(t.col_widths, (std::vector<int32_t>{100, 50, 150}));
    const auto* label = cell_at(t, 2, 1);
    const auto* number = cell_at(t, 2, 3);
    ASSERT_TRUE(label && number);
    EXPECT_EQ(label->first, (CellPosition{2, 2, 1, 2}));
    EXPECT_FLOAT_EQ(label->second.right, 175.0f);
    EXPECT_FLOAT_EQ(number->second.left, 175.0f);
    // Other rows keep the grid's bound.
    EXPECT_FLOAT_EQ(cell_at(t, 1, 3)->second.left, 150.0f);

    // A label whose text centre lies beyond the first column stays a spanning cell.
    std::vector<Rect> centred = words;
    centred[3] = Rect(40, 20, 170, 30);
    const TableObject s = grid(centred, 300, 50);
    ASSERT_NE(cell_at(s, 2, 1), nullptr);
    EXPECT_EQ(cell_at(s, 2, 1)->first, (CellPosition{2, 2, 1, 3}));
}

TEST(StreamGridTest, WrappedCellIsOneRowUnlessARuleRunsBetweenItsLines) {
    const std::vector<Rect> words{
        {0, 100, 40, 110}, {100, 100, 140, 110}, {0, 111, 40, 121}, {0, 140, 40, 150}, {100, 140, 140, 150}};
    EXPECT_EQ(grid(words, 200, 160).rows, 2);
    EXPECT_EQ(grid(words, 200, 160, {Line{0, 110.5f, 200, 110.5f}}).rows, 3);
    // Two touching lines that both fill most of the width are two rows.
    const std::vector<Rect> wide{{0, 100, 80, 110}, {90, 100, 170, 110}, {0, 111, 80, 121}, {90, 111, 170, 121}};
    EXPECT_EQ(grid(wide, 200, 130).rows, 2);
}

TEST(StreamGridTest, WordsThreePointsApartAreOneSegmentFivePointsApartTwo) {
    auto words_with_gap = [](float gap) {
        return std::vector<Rect>{
            {0, 0, 20, 10}, {20 + gap, 0, 40, 10}, {100, 0, 140, 10}, {0, 20, 40, 30}, {100, 20, 140, 30}};
    };
    EXPECT_EQ(grid(words_with_gap(3), 140, 30).cols, 2);
    EXPECT_EQ(grid(words_with_gap(5), 140, 30).cols, 3);
}

// Four columns; two header lines over columns 2..4, then two body rows.
std::vector<Rect> stacked_header_words(float second_line_top) {
    std::vector<Rect> words;
    for (float x : {60.0f, 120.0f, 180.0f}) {
        words.emplace_back(x, 2, x + 40, 12);
        words.emplace_back(x, second_line_top, x + 40, second_line_top + 10);
    }
    for (float y : {40.0f, 60.0f}) {
        for (float x : {0.0f, 60.0f, 120.0f, 180.0f}) words.emplace_back(x, y, x + 40, y + 10);
    }
    return words;
}

TEST(StreamGridTest, StackedHeaderCaptionsJoinIntoCellsSpanningBothHeaderRows) {
    const std::vector<Rect> words = stacked_header_words(14);
    const TableObject plain = grid(words, 220, 70);
    ASSERT_EQ(plain.rows, 4);
    ASSERT_EQ(plain.cols, 4);
    EXPECT_EQ(cell_at(plain, 1, 2)->first, (CellPosition{1, 1, 2, 2}));

    const TableObject merged = grid(words, 220, 70, {}, {}, true);
    ASSERT_EQ(merged.rows, 4);
    ASSERT_EQ(merged.cols, 4);
    for (int c = 2; c <= 4; ++c) {
        ASSERT_NE(cell_at(merged, 1, c), nullptr);
        EXPECT_EQ(cell_at(merged, 1, c)->first, (CellPosition{1, 2, c, c}));
        EXPECT_FLOAT_EQ(cell_at(merged, 1, c)->second.top, 0.0f);
    }
    // Three merged cells start in row 1: its height grows by 2 once.
    EXPECT_EQ(merged.row_heights[0], plain.row_heights[0] + 2);
    EXPECT_EQ(merged.row_heights[1], plain.row_heights[1]);
    // The body keeps its one-row cells.
    EXPECT_EQ(cell_at(merged, 3, 1)->first, (CellPosition{3, 3, 1, 1}));

    // Lines further apart than the gap tolerance stay separate rows of the header.
    const TableObject apart = grid(stacked_header_words(17), 220, 70, {}, {}, true);
    EXPECT_EQ(cell_at(apart, 1, 2)->first, (CellPosition{1, 1, 2, 2}));
}

TEST(StreamGridTest, TallCaptionSpansTheHeaderRowsItCoversUnlessARuleCrossesIt) {
    std::vector<Rect> words{{60, 0, 100, 30}};
    for (float x : {120.0f, 180.0f}) {
        words.emplace_back(x, 2, x + 40, 12);
        words.emplace_back(x, 17, x + 40, 27);
    }
    for (float y : {40.0f, 60.0f}) {
        for (float x : {0.0f, 60.0f, 120.0f, 180.0f}) words.emplace_back(x, y, x + 40, y + 10);
    }
    const TableObject t = grid(words, 220, 70, {}, {}, true);
    ASSERT_EQ(t.cols, 4);
    ASSERT_NE(cell_at(t, 1, 2), nullptr);
    EXPECT_EQ(cell_at(t, 1, 2)->first, (CellPosition{1, 2, 2, 2}));
    const TableObject ruled = grid(words, 220, 70, {Line{0, 14, 220, 14}}, {}, true);
    ASSERT_NE(cell_at(ruled, 2, 2), nullptr);
    EXPECT_EQ(cell_at(ruled, 2, 2)->first, (CellPosition{2, 2, 2, 2}));
}

TEST(StreamGridTest, HeaderOfOneRowIsLeftAlone) {
    // Row 2 already has a label in column 1: the header band is one row, nothing is joined.
    std::vector<Rect> words = stacked_header_words(14);
    words.emplace_back(0, 14, 40, 24);
    const TableObject t = grid(words, 220, 70, {}, {}, true);
    for (const auto& [p, box] : t.cell_positions) EXPECT_EQ(p.start_row, p.end_row);
}

}  // namespace
