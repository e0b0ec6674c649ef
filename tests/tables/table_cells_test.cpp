// Cell texts: spans cut at cell edges, text blocks per cell, background colours sampled from the
// page raster, and the spans no cell took.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/cv_utils.h"
#include "table_cells_test_support.h"
#include "tables/table_parser.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using namespace table_cells_test;
using olvan::common::Page;
using olvan::common::TextObject;
using quarnel::core::TableParser;

std::string cell_text(const TableObject& t, std::size_t i) {
    std::string out;
    for (const TextObject& block : t.cell_texts[i]) {
        if (!out.empty()) out += "|";
        out += block.get_text();
    }
    return out;
}

// A 4 x 3 grid at (100, 100), rows of 20, columns of 100, whose header row is one merged cell.
TableObject merged_header_grid() {
    TableObject t = make_grid(100, 100, 4, 3, 20, 100);
    t.cell_positions.erase(t.cell_positions.begin() + 1, t.cell_positions.begin() + 3);
    t.cell_positions[0].first = CellPosition{1, 1, 1, 3};
    t.cell_positions[0].second = Rect(100, 100, 400, 120);
    t.cell_backgrounds.clear();
    return t;
}

TEST(TableCellText, EveryCellOfARuledTableWithAMergedHeaderGetsItsText) {
    TableObject t = merged_header_grid();
    std::vector<TextSpan> spans{make_span("Quarterly results", 200, 105)};
    const char* words[3][3] = {{"Name", "Q1", "Q2"}, {"North", "12", "15"}, {"South", "9", "11"}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) spans.push_back(make_span(words[r][c], 105 + 100 * c, 125 + 20 * r));
    }
    // One span written across two cells: "Total 12" with its number in the second column.
    spans.push_back(make_span("Total 12", 170, 185, 10, 5));
    t.rows = 5;
    t.row_heights.push_back(20);
    t.rect.bottom = 200;
    for (int c = 0; c < 3; ++c) {
        t.cell_positions.push_back(
            {CellPosition{5, 5, c + 1, c + 1}, Rect(100 + 100.0f * c, 180, 200 + 100.0f * c, 200)});
    }
    t.build_physical_cells();
    Page page;
    TableObject grid = t;
    TableParser::split_spans_at_cell_edges(spans, grid);
    TableParser::fill_table_cells(t, spans, page, false, {});
    TableParser::place_leftover_table_spans(t, spans, page);

    ASSERT_EQ(t.cell_texts.size(), 13u);
    EXPECT_EQ(cell_text(t, 0), "Quarterly results");
    const std::vector<std::string> expected{"Name", "Q1", "Q2", "North", "12", "15", "South", "9", "11"};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(cell_text(t, i + 1), expected[i]);
    EXPECT_EQ(cell_text(t, 10), "Total");
    EXPECT_EQ(cell_text(t, 11), "12");  // the space went with this cell and was trimmed
    EXPECT_EQ(cell_text(t, 12), "");
    EXPECT_TRUE(spans.empty());
    EXPECT_TRUE(page.spans.empty());
    EXPECT_EQ(t.cell_backgrounds.size(), 13u);
}

TEST(TableCellText, SpanWithBoxlessCharsOutsideIsNotCut) {
    TableObject t = make_grid(100, 100, 1, 2, 20, 100);
    TextSpan s = make_span("ab", 120, 105);
    olvan::common::Char boxless;
    boxless.unicode = 'c';
    s.chars.push_back(boxless);  // no box: it takes part in no cell
    std::vector<TextSpan> spans{s};
    TableParser::split_spans_at_cell_edges(spans, t);
    EXPECT_EQ(spans.size(), 1u);
}

TEST(TableCellText, ColumnEdgeThroughAWordLeavesItWholeInTheCellOfItsCentre) {
    // Two cells meeting at x = 200. A number whose glyphs straddle that edge (a two-digit day of
    // a calendar whose single days stand flush right, so the column edge the grid draws runs
    // between its digits) goes whole to the cell that holds its middle; a span is still cut
    // where a blank parts its words.
    struct Case {
        const char* text;
        float left;
        const char* first;
        const char* second;
    };
    for (const Case& c : {Case{"13", 196, "", "13"}, Case{"13", 192, "13", ""}, Case{"Day 13", 176, "Day", "13"},
                          Case{"9 10", 191, "9", "10"}}) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.left));
        TableObject t = make_grid(100, 100, 1, 2, 20, 100);
        std::vector<TextSpan> spans{make_span(c.text, c.left, 105)};
        Page page;
        TableObject grid = t;
        TableParser::split_spans_at_cell_edges(spans, grid);
        TableParser::fill_table_cells(t, spans, page, false, {});
        ASSERT_EQ(t.cell_texts.size(), 2u);
        EXPECT_EQ(cell_text(t, 0), c.first);
        EXPECT_EQ(cell_text(t, 1), c.second);
    }
}

TEST(TableCellText, WideGapKeepsEachLineAsItsOwnBlock) {
    struct Case {
        float gap;
    };
    // Spans 3 points apart at a 10-point size stay in one paragraph; 12 apart (1.2 x 10) make
    // every line a block of its own.
    for (const Case& c : {Case{3}, Case{12}}) {
        SCOPED_TRACE(c.gap);
        TableObject t = make_grid(100, 100, 1, 1, 40, 200);
        std::vector<TextSpan> spans{make_span("ab", 110, 105), make_span("cd", 120 + c.gap, 105),
                                    make_span("ef", 110, 120), make_span("gh", 120 + c.gap, 120)};
        Page page;
        TableParser::fill_table_cells(t, spans, page, false, {});
        ASSERT_EQ(t.cell_texts[0].size(), c.gap < 12 ? 1u : 2u);
        EXPECT_EQ(t.cell_texts[0][0].lines.size(), c.gap < 12 ? 2u : 1u);
    }
}

TEST(TableCellText, BackgroundsFromTheRuleRasterAndNoneFromAnEmptyCrop) {
    TableObject t = make_grid(10, 10, 1, 2, 20, 40);
    t.cell_positions.push_back({CellPosition{1, 1, 3, 3}, Rect(500, 500, 520, 520)});  // outside the raster
    t.cell_backgrounds.clear();
    Page page;
    cv::Mat raster(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(raster, cv::Rect(10, 10, 40, 20), cv::Scalar(200, 180, 160), cv::FILLED);  // BGR
    quarnel::utils::QelCVUtils::mat_to_image_object_in_memory(raster, page.table_rule_image, Rect());
    std::vector<TextSpan> spans;
    TableParser::fill_table_cells(t, spans, page, false, {});
    ASSERT_EQ(t.cell_backgrounds.size(), 3u);
    EXPECT_NEAR(t.cell_backgrounds[0].r, 160, 3);
    EXPECT_NEAR(t.cell_backgrounds[0].b, 200, 3);
    EXPECT_EQ(t.cell_backgrounds[0].a, 255);
    EXPECT_NEAR(t.cell_backgrounds[1].g, 255, 3);
    EXPECT_EQ(t.cell_backgrounds[2].a, 0);  // nothing to sample: no colour, not black

    TableObject recognised = make_grid(10, 10, 1, 2, 20, 40);
    recognised.cell_backgrounds = {Color{1, 2, 3, 255}};
    TableParser::fill_table_cells(recognised, spans, page, true, {});
    EXPECT_EQ(recognised.cell_backgrounds, (std::vector<Color>{Color{1, 2, 3, 255}, Color{255, 255, 255, 0}}));
}

TEST(TableCellText, ScanPaperIsNoCellColour) {
    struct Case {
        cv::Scalar bgr;
        bool transparent;
    };
    for (const Case& c : {Case{cv::Scalar(238, 242, 240), true}, Case{cv::Scalar(200, 230, 200), false}}) {
        TableObject t = make_grid(0, 0, 1, 1, 20, 40);
        t.cell_backgrounds.clear();
        Page page;
        page.needs_ocr = true;
        page.image_scale = 0.5f;  // two pixels per point
        cv::Mat raster(100, 100, CV_8UC3, c.bgr);
        quarnel::utils::QelCVUtils::mat_to_image_object_in_memory(raster, page.page_image, Rect());
        std::vector<TextSpan> spans;
        TableParser::fill_table_cells(t, spans, page, false, {});
        ASSERT_EQ(t.cell_backgrounds.size(), 1u);
        EXPECT_EQ(t.cell_backgrounds[0].a == 0, c.transparent);
    }
}

TEST(TableCellText, LeftoverSpansJoinTheCellTheyMostlyLieIn) {
    TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    t.cell_texts.resize(4);
    t.cell_texts[0] = {[] {
        TextObject b;
        olvan::common::TextLine line;
        line.spans.push_back(make_span("Name", 105, 105));
        line.cleanup();
        b.lines.push_back(line);
        b.cleanup();
        return b;
    }()};
    Page page;
    std::vector<TextSpan> spans{
        make_span("ab", 150, 105),               // same line as "Name": merged into its block
        make_span("cdefghij", 176, 125, 10, 5),  // 60% in cell 3, 40% in cell 4
        make_span("xy", 190, 115, 10, 10),       // a quarter in each of four cells
        make_span("far", 500, 500),              // outside the table
    };
    TableParser::place_leftover_table_spans(t, spans, page);
    EXPECT_EQ(t.cell_texts[0].size(), 1u);
    EXPECT_EQ(t.cell_texts[0][0].lines.size(), 2u);
    ASSERT_EQ(t.cell_texts[2].size(), 1u);
    EXPECT_EQ(t.cell_texts[2][0].get_text(), "cdefghij");
    ASSERT_EQ(page.spans.size(), 2u);
    EXPECT_EQ(page.spans[0].text, "xy");
    EXPECT_EQ(page.spans[1].text, "far");
}

}  // namespace
