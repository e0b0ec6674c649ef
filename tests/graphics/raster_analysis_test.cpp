// Colours, backgrounds, rules and OCR ink measured on page rasters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"

namespace {

using namespace olvan::common;
using quarnel::utils::QelCVUtils;

TEST(RasterColourTest, MainColourIsTheLargestClusterAndRepeatable) {
    EXPECT_EQ(QelCVUtils::get_main_color(cv::Mat()), (Color{0, 0, 0, 255}));
    cv::Mat m(20, 20, CV_8UC3, cv::Scalar(200, 100, 50));  // BGR
    m(cv::Rect(0, 0, 20, 5)).setTo(cv::Scalar(0, 0, 0));
    const Color c = QelCVUtils::get_main_color(m);
    EXPECT_NEAR(c.r, 50, 3);
    EXPECT_NEAR(c.g, 100, 3);
    EXPECT_NEAR(c.b, 200, 3);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(QelCVUtils::get_main_color(m), c);
    // The caller's random generator is left as it was.
    cv::theRNG().state = 12345;
    QelCVUtils::get_main_color(m);
    EXPECT_EQ(cv::theRNG().state, 12345u);
    cv::Mat one(1, 1, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    const Color p = QelCVUtils::get_main_color(one);
    EXPECT_NEAR(p.r, 30, 3);
    EXPECT_NEAR(p.b, 10, 3);
}

// Crops seen before give the result a first sight gives (the clustering is remembered by the
// pixels): each crop is measured on a fresh thread, then all of them in turn on one thread.
TEST(RasterColourTest, MainColourRememberedOnlyForTheSamePixels) {
    cv::Mat page(200, 300, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    page(cv::Rect(0, 100, 300, 100)).setTo(cv::Scalar(30, 140, 220, 255));
    page(cv::Rect(50, 20, 40, 8)).setTo(cv::Scalar(0, 0, 0, 255));
    std::vector<cv::Mat> crops = {
        page(cv::Rect(0, 0, 30, 10)),     // white
        page(cv::Rect(100, 40, 10, 30)),  // white, same count, other shape
        page(cv::Rect(0, 120, 30, 10)),   // one fill colour
        page(cv::Rect(40, 10, 60, 30)),   // mostly white with black ink
        page(cv::Rect(40, 10, 30, 60)),   // as many pixels, other shape, white over the fill
        page(cv::Rect(40, 10, 60, 30)).clone(),
    };
    cv::Mat changed = crops[3].clone();
    changed.at<cv::Vec4b>(29, 59) = cv::Vec4b(30, 140, 220, 255);
    crops.push_back(changed);
    cv::Mat grey(10, 30, CV_8UC1, cv::Scalar(255));
    crops.push_back(grey);

    std::vector<Color> fresh;
    for (const cv::Mat& crop : crops) {
        Color c;
        std::thread([&] { c = QelCVUtils::get_main_color(crop); }).join();
        fresh.push_back(c);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < crops.size(); ++i) {
            EXPECT_EQ(QelCVUtils::get_main_color(crops[i]), fresh[i]) << "crop " << i << " pass " << pass;
        }
    }
    EXPECT_NE(fresh[0], fresh[2]);
}

TEST(RasterColourTest, ScanCellBackgroundLeavesTheInkOut) {
    EXPECT_EQ(QelCVUtils::sample_scan_cell_background(cv::Mat()), (Color{255, 255, 255, 255}));
    cv::Mat cell(30, 60, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::putText(cell, "Ab", {5, 25}, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0, 0, 0), 2);
    EXPECT_EQ(QelCVUtils::sample_scan_cell_background(cell), (Color{255, 255, 255, 255}));
    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(200));
    EXPECT_EQ(QelCVUtils::sample_scan_cell_background(grey), (Color{200, 200, 200, 255}));
}

TEST(RasterRulesTest, LongThinContoursBecomeLines) {
    cv::Mat m(300, 310, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::line(m, {10, 50}, {300, 50}, cv::Scalar(0, 0, 0), 1);
    cv::line(m, {150, 10}, {150, 290}, cv::Scalar(0, 0, 0), 1);
    m(cv::Rect(20, 200, 5, 5)).setTo(cv::Scalar(0, 0, 0));  // a dot is no rule
    std::vector<Line> h{Line{1, 2, 3, 4}}, v;
    QelCVUtils::get_lines_from_image(m, h, v);
    ASSERT_EQ(h.size(), 1u);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NEAR(h[0].y1, 50.5f, 1.0f);
    EXPECT_NEAR(h[0].x1, 10.0f, 1.0f);
    EXPECT_NEAR(h[0].x2, 301.0f, 1.0f);
    EXPECT_NEAR(v[0].x1, 150.5f, 1.0f);
    // A block of ink 30 wide and 10 high is not a rule (3h is not below w); 31 wide is.
    for (const auto& [width, lines] : {std::pair{30, 0u}, std::pair{31, 1u}}) {
        cv::Mat b(100, 60, CV_8UC1, cv::Scalar(255));
        b(cv::Rect(10, 40, width, 10)).setTo(0);
        QelCVUtils::get_lines_from_image(b, h, v);
        EXPECT_EQ(h.size(), lines) << width;
    }
}

TEST(RasterBackgroundTest, TextIsPaintedOutAndRulesAndNeighboursStay) {
    // Rules are runs of at least 1/30 of the page: text strokes here are shorter.
    cv::Mat page(600, 900, CV_8UC3, cv::Scalar(230, 240, 250));
    cv::putText(page, "Hello", {20, 40}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(20, 20, 20), 2);
    cv::putText(page, "Other", {20, 80}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(20, 20, 20), 2);
    cv::line(page, {0, 50}, {899, 50}, cv::Scalar(0, 0, 0), 1);
    const cv::Mat out = QelCVUtils::extract_background(page, {{Rect(15, 20, 90, 45)}});
    ASSERT_EQ(out.channels(), 3);
    auto dark = [](const cv::Mat& m, cv::Rect r) {
        cv::Mat g;
        cv::cvtColor(m(r), g, cv::COLOR_BGR2GRAY);
        return cv::countNonZero(g < 128);
    };
    EXPECT_GT(dark(page, {15, 20, 75, 25}), 50);
    EXPECT_LT(dark(out, {15, 20, 75, 25}), 5);
    EXPECT_EQ(dark(out, {15, 62, 75, 22}), dark(page, {15, 62, 75, 22}));  // the next line stays
    EXPECT_GT(dark(out, {0, 49, 900, 3}), 850);                            // the rule stays
    // Invalid groups or groups off the image change nothing; 4 channels come back as 3.
    cv::Mat bgra;
    cv::cvtColor(page, bgra, cv::COLOR_BGR2BGRA);
    const cv::Mat same = QelCVUtils::extract_background(bgra, {{Rect(), Rect(1000, 1000, 1100, 1100)}});
    ASSERT_EQ(same.channels(), 3);
    EXPECT_EQ(cv::norm(same, page, cv::NORM_INF), 0.0);
    EXPECT_EQ(QelCVUtils::extract_background(page, {}).data, page.data);
}

TEST(RasterInkTest, PixelRectsAndClusters) {
    const cv::Mat m(50, 100, CV_8UC1, cv::Scalar(255));
    EXPECT_EQ(QelCVUtils::image_rect_for_source_rect(Rect(10.2f, 5, 20, 15), m), cv::Rect(10, 5, 10, 10));
    EXPECT_EQ(QelCVUtils::image_rect_for_source_rect(Rect(-30, 5, -20, 15), m), cv::Rect());
    cv::Mat words = m.clone();
    words(cv::Rect(10, 20, 20, 10)).setTo(0);
    words(cv::Rect(50, 20, 30, 10)).setTo(0);
    std::vector<Rect> clusters;
    ASSERT_TRUE(QelCVUtils::measure_ocr_line_ink_clusters(words, Rect(0, 10, 100, 40), clusters));
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0], Rect(10, 20, 30, 30));
    EXPECT_EQ(clusters[1], Rect(50, 20, 80, 30));
    EXPECT_FALSE(QelCVUtils::measure_ocr_line_ink_clusters(words, Rect(0, 10, 7, 40), clusters));
    EXPECT_FALSE(QelCVUtils::measure_ocr_line_ink_clusters(words, Rect(0, 10, 100, 13), clusters));
}

TextSpan ocr_span(uint64_t line, std::vector<Rect> glyphs, Color text) {
    TextSpan s;
    s.is_ocr = true;
    s.ocr_line_id = line;
    s.style.text_color = text;
    for (const Rect& g : glyphs) {
        Char c;
        c.unicode = 'x';
        c.box = g;
        s.chars.push_back(c);
        s.bbox.union_rect(g, false);
    }
    return s;
}

TEST(RasterInkTest, LineInkAndThickness) {
    cv::Mat m(60, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    // Three glyphs whose ink is 12 pixels high inside boxes 20 high.
    for (int i = 0; i < 3; ++i) m(cv::Rect(20 + i * 20, 24, 10, 12)).setTo(cv::Scalar(0, 0, 0));
    const std::vector<TextSpan> spans{
        ocr_span(7, {Rect(18, 20, 32, 40), Rect(38, 20, 52, 40), Rect(58, 20, 72, 40)}, Color{0, 0, 0, 255}),
        // Text colour equal to the paper: no ink, no sample.
        ocr_span(8, {Rect(100, 20, 120, 40), Rect(125, 20, 140, 40)}, Color{255, 255, 255, 255})};
    std::unordered_map<uint64_t, Point> axes{{7, Point{1, 0}}};
    std::unordered_map<uint64_t, Rect> ink;
    std::unordered_map<uint64_t, float> extents;
    QelCVUtils::measure_ocr_line_ink_rects(m, spans, axes, ink, extents);
    ASSERT_TRUE(ink.count(7));
    EXPECT_EQ(ink[7], Rect(20, 24, 70, 36));
    ASSERT_TRUE(extents.count(7));
    EXPECT_NEAR(extents[7], 12.0f, 1.0f);
    EXPECT_FALSE(ink.count(8));
    EXPECT_FALSE(extents.count(8));
    // A line whose glyphs are cut by the raster edge (with an axis) gets extent 0.
    cv::Mat edge(40, 40, CV_8UC3, cv::Scalar(255, 255, 255));
    edge(cv::Rect(30, 10, 10, 12)).setTo(cv::Scalar(0, 0, 0));
    std::unordered_map<uint64_t, Point> edge_axes{{9, Point{1, 0}}};
    ink.clear();
    extents.clear();
    QelCVUtils::measure_ocr_line_ink_rects(
        edge, {ocr_span(9, {Rect(28, 8, 48, 28), Rect(48, 8, 60, 28)}, Color{0, 0, 0, 255})}, edge_axes, ink, extents);
    ASSERT_TRUE(extents.count(9));
    EXPECT_EQ(extents[9], 0.0f);
}

// Ink in a glyph's cell that is no part of the glyph is left out of the line's ink: a thin rule
// crossing every cell, and a speck above the glyph, outside its box, in a taller line box.
TEST(RasterInkTest, RulesAndStraySpecksStayOutOfTheLineInk) {
    cv::Mat m(60, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    for (int i = 0; i < 3; ++i) m(cv::Rect(20 + i * 20, 24, 10, 12)).setTo(cv::Scalar(0, 0, 0));
    m(cv::Rect(0, 38, 200, 1)).setTo(cv::Scalar(0, 0, 0));
    m(cv::Rect(40, 10, 2, 2)).setTo(cv::Scalar(0, 0, 0));
    TextSpan span =
        ocr_span(7, {Rect(18, 20, 32, 40), Rect(38, 20, 52, 40), Rect(58, 20, 72, 40)}, Color{0, 0, 0, 255});
    span.reference_box = Rect(18, 8, 72, 40);
    std::unordered_map<uint64_t, Point> axes{{7, Point{1, 0}}};
    std::unordered_map<uint64_t, Rect> ink;
    std::unordered_map<uint64_t, float> extents;
    QelCVUtils::measure_ocr_line_ink_rects(m, {span}, axes, ink, extents);
    ASSERT_TRUE(ink.count(7));
    EXPECT_EQ(ink[7], Rect(20, 24, 70, 36));
    ASSERT_TRUE(extents.count(7));
    EXPECT_NEAR(extents[7], 12.0f, 1.0f);
}

// The boxes of closed ink, worked band by band, are the boxes of closing and labelling the whole
// raster: strokes a closing joins (across rows and at the raster's edges), bands that lie just
// far enough apart to be worked apart, and scattered specks.
TEST(RasterInkTest, ClosedInkBoxesMatchTheWholeRaster) {
    const auto whole = [](const cv::Mat& ink, int radius) {
        cv::Mat closed, labels, stats, centroids;
        cv::morphologyEx(ink, closed, cv::MORPH_CLOSE,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1)));
        const int n = cv::connectedComponentsWithStats(closed, labels, stats, centroids, 8, CV_32S);
        std::vector<cv::Rect> boxes;
        for (int i = 1; i < n; ++i) {
            boxes.emplace_back(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                               stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        }
        return boxes;
    };
    const auto sorted = [](std::vector<cv::Rect> boxes) {
        std::sort(boxes.begin(), boxes.end(), [](const cv::Rect& a, const cv::Rect& b) {
            return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
        });
        return boxes;
    };
    struct Case {
        const char* name;
        int radius;
        std::vector<cv::Rect> strokes;
    };
    const Case cases[] = {
        {"gap of two rows closed", 1, {{10, 10, 20, 3}, {10, 15, 20, 3}}},
        {"gap of three rows kept", 1, {{10, 10, 20, 3}, {10, 16, 20, 3}}},
        {"bands just apart", 2, {{5, 5, 10, 4}, {5, 20, 10, 4}, {40, 31, 6, 2}}},
        {"ink on every edge", 2, {{0, 0, 8, 2}, {92, 0, 8, 3}, {0, 77, 3, 3}, {95, 78, 5, 2}, {50, 79, 2, 1}}},
        {"one column apart", 3, {{20, 40, 1, 20}, {25, 40, 1, 20}, {60, 40, 1, 20}}},
        {"nothing", 2, {}},
    };
    for (const Case& c : cases) {
        cv::Mat ink(80, 100, CV_8UC1, cv::Scalar(0));
        for (const cv::Rect& r : c.strokes) ink(r).setTo(255);
        EXPECT_EQ(sorted(QelCVUtils::closed_ink_component_boxes(ink, c.radius)), sorted(whole(ink, c.radius)))
            << c.name;
    }
    cv::Mat specks(300, 240, CV_8UC1, cv::Scalar(0));
    cv::RNG rng(7);
    for (int i = 0; i < 400; ++i) {
        const int y = rng.uniform(0, 300);
        specks(cv::Rect(rng.uniform(0, 238), y < 100 ? y : 200 + y / 3, rng.uniform(1, 3), 1)).setTo(255);
    }
    for (const int radius : {1, 2, 4}) {
        EXPECT_EQ(sorted(QelCVUtils::closed_ink_component_boxes(specks, radius)), sorted(whole(specks, radius)))
            << "specks, radius " << radius;
    }
    // Two strokes a closing of radius 1 joins: one box over both.
    cv::Mat pair(20, 30, CV_8UC1, cv::Scalar(0));
    pair(cv::Rect(3, 4, 10, 2)).setTo(255);
    pair(cv::Rect(3, 7, 10, 2)).setTo(255);
    EXPECT_EQ(QelCVUtils::closed_ink_component_boxes(pair, 1), std::vector<cv::Rect>{cv::Rect(3, 4, 10, 5)});
}

}  // namespace
