// The unruled-table predictor and the unruled branch of the engine selection: long rules widen
// the table, cells come back in page points, and text without recurring gaps is no table.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tables/table_parser.h"
#include "tables/table_recognizers.h"

namespace {

using namespace olvan::common;
using qeltable::QELTable;
using quarnel::core::TableParser;
using quarnel::core::TablePredictionResult;
using quarnel::core::TableRecognitionStatus;

// Two rows and two columns of words, in page points.
std::vector<Rect> two_by_two() {
    return {Rect(120, 140, 160, 150), Rect(220, 140, 260, 150), Rect(120, 160, 160, 170), Rect(220, 160, 260, 170)};
}

TEST(StreamPredictTest, LongRuleAboveTheWordsRaisesTheTopAndCellsEndInPagePoints) {
    // The image is 300 x 200 pixels and the region 300 x 200 points from (100, 100), so pixel (x,
    // y) is page point (x + 100, y + 100). The drawn rule therefore runs from 110 to 390 at height
    // 110, while the words alone cover 120 to 260 across and 140 to 170 down.
    cv::Mat image(200, 300, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::line(image, cv::Point(10, 10), cv::Point(290, 10), cv::Scalar(0, 0, 0), 2);
    TableObject t;
    t.rect = Rect(100, 100, 400, 300);
    ASSERT_TRUE(QELTable::predict_stream_table(image, two_by_two(), {}, {}, t));
    EXPECT_EQ(t.type, kUnstandardTable);
    EXPECT_NEAR(t.rect.top, 110.0f, 4.0f);
    EXPECT_NEAR(t.rect.left, 110.0f, 4.0f);  // the rule as the image shows it
    EXPECT_NEAR(t.rect.right, 390.0f, 4.0f);
    // No rule lies below the words, so the bottom stays exactly at that of the last word.
    EXPECT_FLOAT_EQ(t.rect.bottom, 170.0f);
    EXPECT_EQ(t.rows, 2);
    EXPECT_EQ(t.cols, 2);
    // The index used at the end relies on cells coming row by row: 0 and 1 are row 1, 2 and 3 are
    // row 2.
    ASSERT_EQ(t.cell_positions.size(), 4u);
    for (const auto& [p, box] : t.cell_positions) {
        EXPECT_GE(box.left, t.rect.left - 0.5f);
        EXPECT_LE(box.right, t.rect.right + 0.5f);
        EXPECT_GE(box.top, t.rect.top - 0.5f);
        EXPECT_LE(box.bottom, t.rect.bottom + 0.5f);
    }
    // The word at (120, 160) lies in the cell of row 2, column 1.
    EXPECT_TRUE(t.cell_positions[2].second.contains(140, 165));
}

TEST(StreamPredictTest, ShortRulesWidenNothingAndTooLittleInputIsNoTable) {
    cv::Mat image(200, 300, CV_8UC3, cv::Scalar(255, 255, 255));
    // This rule is 20 pixels long in a 300-pixel image, against 280 in the test above, so the
    // table keeps the box of its words.
    cv::line(image, cv::Point(150, 10), cv::Point(170, 10), cv::Scalar(0, 0, 0), 2);
    TableObject t;
    t.rect = Rect(100, 100, 400, 300);
    ASSERT_TRUE(QELTable::predict_stream_table(image, two_by_two(), {}, {}, t));
    EXPECT_FLOAT_EQ(t.rect.top, 140.0f);
    EXPECT_FLOAT_EQ(t.rect.left, 120.0f);

    // One table serves both refused calls, so a write by either of them would show in the checks
    // at the end.
    TableObject untouched;
    untouched.rect = Rect(100, 100, 400, 300);
    EXPECT_FALSE(QELTable::predict_stream_table(image, {Rect(120, 140, 160, 150)}, {}, {}, untouched));
    EXPECT_FALSE(QELTable::predict_stream_table(cv::Mat(), two_by_two(), {}, {}, untouched));
    EXPECT_EQ(untouched.rect, Rect(100, 100, 400, 300));
    EXPECT_EQ(untouched.rows, 0);
}

// A span of 5-point glyphs, blanks 2.5 wide, 10 high.
TextSpan span_of(const std::string& text, float x, float top) {
    TextSpan span;
    span.text = text;
    for (char ch : text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        const float w = ch == ' ' ? 2.5f : 5.0f;
        c.box = Rect(x, top, x + w, top + 10);
        x += w;
        span.chars.push_back(c);
        span.bbox.union_rect(c.box);
    }
    return span;
}

TablePredictionResult predict(const std::vector<TextSpan>& spans, const Rect& box) {
    Object region;
    region.type = kStandardTable;
    region.confidence = 1.0f;
    region.rect = box;
    // The page is blank, so no ruling can help: only the words and their places differ between the
    // cases below.
    const cv::Mat page(792, 612, CV_8UC3, cv::Scalar(255, 255, 255));
    return TableParser::table_predict(region, page, spans, nullptr, nullptr, "", nullptr, 1.0f);
}

TEST(StreamEngineTest, UnruledRegionGivesATableOnlyWhereGapsRecur) {
    std::vector<TextSpan> grid;
    const char* const cells[3][3] = {{"Item", "Count", "Price"}, {"Paper", "500", "4.20"}, {"Toner", "2", "61.00"}};
    for (int r = 0; r < 3; ++r) {
        // Columns start at 100, 220 and 340. The widest words have five glyphs, so "Paper" ends at
        // 125 and at least 95 points stay clear before the next column in each row.
        for (int c = 0; c < 3; ++c) grid.push_back(span_of(cells[r][c], 100.0f + 120.0f * c, 200.0f + 20.0f * r));
    }
    const TablePredictionResult table = predict(grid, Rect(90, 190, 500, 260));
    EXPECT_EQ(table.status, TableRecognitionStatus::usable);
    // The region went in as kStandardTable; the type that comes back shows that the unruled branch
    // made the table.
    EXPECT_EQ(table.table.type, kUnstandardTable);
    EXPECT_EQ(table.table.rows, 3);
    EXPECT_EQ(table.table.cols, 3);

    // Prose: every line one run of words, no gap recurs.
    std::vector<TextSpan> prose;
    for (int r = 0; r < 4; ++r)
        prose.push_back(span_of("the figures of each office were checked twice", 100, 200.0f + 14.0f * r));
    const TablePredictionResult text = predict(prose, Rect(90, 190, 500, 260));
    EXPECT_NE(text.status, TableRecognitionStatus::usable);
    // A refused region comes back with its own box and no rows, not with a half-built grid.
    EXPECT_EQ(text.table.rect, Rect(90, 190, 500, 260));
    EXPECT_EQ(text.table.rows, 0);

    // One word.
    const TablePredictionResult one = predict({span_of("Total", 100, 200)}, Rect(90, 190, 500, 260));
    EXPECT_EQ(one.status, TableRecognitionStatus::empty);
}

TEST(StreamEngineTest, HostileBoxesGiveNoTableAndNoCrash) {
    std::vector<TextSpan> spans;
    for (int i = 0; i < 60; ++i) {
        TextSpan s;
        Char c;
        c.unicode = i % 3 == 0 ? '$' : '7';
        const float f = static_cast<float>(i);
        // NaN makes every ordered comparison false, and widths near 1e30 swamp ordinary
        // coordinates, so sorting, clustering and size limits all meet values they cannot order or
        // use. Every third glyph is a dollar sign, which puts such boxes before the currency
        // matching as well.
        c.box = i % 2 ? Rect(NAN, f, 1e30f, NAN) : Rect(-1e30f, f * 3, 1e30f, f * 3 + 5);
        s.chars.push_back(c);
        s.bbox = i % 4 ? Rect(f, f, f + 1e30f, f + 5) : Rect(NAN, NAN, NAN, NAN);
        spans.push_back(s);
    }
    const TablePredictionResult result = predict(spans, Rect(0, 0, 600, 600));
    EXPECT_NE(result.status, TableRecognitionStatus::usable);
}

}  // namespace
