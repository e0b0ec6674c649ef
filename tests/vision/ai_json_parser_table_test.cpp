// The host's table JSON.

#include <gtest/gtest.h>

#include <string>

#include "vision/ai_json_parser.h"

namespace {

using namespace olvan::common;
using quarnel::utils::AIJsonParser;

TEST(AIJsonTableTest, GridCellsAndColoursAreRead) {
    const char* json = R"({"type": "Table_STD", "position": [10, 20, 110, 20, 110, 80, 10, 80],
        "rows": 2, "cols": 2, "angle": 0.25, "height_of_rows": [30, 30], "width_of_cols": [50, "x"],
        "table_cells": [
          {"start_row": 1, "end_row": 1, "start_col": 1, "end_col": 2, "position": [0, 0, 100, 0, 100, 30, 0, 30],
           "cell_background_color_r": 255, "cell_background_color_g": 0, "cell_background_color_b": 0},
          {"start_row": 2, "end_row": 2, "start_col": 1, "end_col": 1, "position": [0, 30, 50, 30, 50, 60, 0, 60]},
          {"start_row": 2, "end_row": 2, "start_col": 2, "end_col": 2, "position": [1, 2, 3]},
          "not a cell"]})";
    TableObject t;
    ASSERT_TRUE(AIJsonParser::parse_table_result(json, t));
    EXPECT_EQ(t.type_name, "Table_STD");
    EXPECT_EQ(t.type, kStandardTable);
    EXPECT_EQ(t.rect, Rect(10, 20, 110, 80));
    EXPECT_EQ(t.rows, 2);
    EXPECT_EQ(t.cols, 2);
    EXPECT_FLOAT_EQ(t.angle, 0.25f);
    EXPECT_EQ(t.row_heights, (std::vector<int32_t>{30, 30}));
    EXPECT_EQ(t.col_widths, (std::vector<int32_t>{50, 0}));  // a value that is no number: 0
    EXPECT_EQ(t.recognizer_text, json);
    // Cells without a usable position are left out whole: the per-cell lists stay in step.
    ASSERT_EQ(t.cell_positions.size(), 2u);
    ASSERT_EQ(t.cell_backgrounds.size(), 2u);
    ASSERT_EQ(t.cell_inner_rects.size(), 2u);
    EXPECT_EQ(t.cell_positions[0].first, (CellPosition{1, 1, 1, 2}));
    EXPECT_EQ(t.cell_positions[1].second, Rect(0, 30, 50, 60));
    // The host's colour keys are read in the order b, g, r.
    EXPECT_EQ(t.cell_backgrounds[0], (Color{0, 0, 255, 255}));
    // A cell that names no colour has no background, not a black one.
    EXPECT_EQ(t.cell_backgrounds[1].a, 0);
}

TEST(AIJsonTableTest, PartialAndBrokenResults) {
    TableObject t;
    ASSERT_TRUE(AIJsonParser::parse_table_result(R"({"rows": 3, "cols": 4, "type": "table"})", t));
    EXPECT_EQ(t.rows, 0);  // rows and cols only come with an angle
    EXPECT_EQ(t.type, kUnstandardTable);
    EXPECT_TRUE(t.rect.is_zero());
    EXPECT_FALSE(AIJsonParser::parse_table_result(nullptr, t));
    EXPECT_FALSE(AIJsonParser::parse_table_result("[1, 2]", t));
    EXPECT_FALSE(AIJsonParser::parse_table_result("{\"rows\": ", t));
    // Deep nesting is refused without exhausting the stack.
    const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    TableObject d;
    EXPECT_TRUE(AIJsonParser::parse_table_result(deep.c_str(), d));
    EXPECT_EQ(d.rows, 0);
    // Numbers out of the 32-bit range are no values.
    TableObject big;
    ASSERT_TRUE(AIJsonParser::parse_table_result(R"({"rows": 1e12, "cols": 2, "angle": 0})", big));
    EXPECT_EQ(big.rows, 0);
    EXPECT_EQ(big.cols, 2);
}

}  // namespace
