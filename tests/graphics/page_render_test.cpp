// Page renders: the image-output render (size, cap, colour modes, line thickening), the
// table-rule render, the page analysis image and the analysis raster at page size.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fixtures.h"
#include "graphics/cv_utils.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using quarnel::base::ConvertOptions;
using quarnel::base::PDFManager;
using quarnel::utils::QelCVUtils;

namespace {

class PageRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PDFManager::init(); }
    void SetUp() override {
        char pattern[] = "/tmp/qel_render_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        PDFManager::close_document();
        fs::remove_all(dir_);
    }

    // Writes a one-page PDF and makes its page the thread's current page.
    const eng::Page* open_page(const std::string& content, double width, double height,
                               const std::string& resources = "", eng::PdfBuilder* builder = nullptr) {
        eng::PdfBuilder local;
        eng::PdfBuilder& b = builder ? *builder : local;
        eng::PdfBuilder::PageSpec p;
        p.width = width;
        p.height = height;
        p.content = content;
        p.resources = resources;
        b.add_page(p);
        const std::string path = (dir_ / "page.pdf").string();
        if (!b.write(path)) return nullptr;
        if (PDFManager::load_document(path, "") != 0) return nullptr;
        return PDFManager::load_page(0, true);
    }

    fs::path dir_;
};

// Columns of row `y` darker than mid grey.
std::vector<int> dark_columns(const cv::Mat& grey, int y) {
    std::vector<int> out;
    for (int x = 0; x < grey.cols; ++x) {
        if (grey.at<uint8_t>(y, x) < 128) out.push_back(x);
    }
    return out;
}

cv::Mat to_grey(const cv::Mat& m) {
    cv::Mat g;
    if (m.channels() == 4) {
        cv::cvtColor(m, g, cv::COLOR_BGRA2GRAY);
    } else if (m.channels() == 3) {
        cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    } else {
        g = m;
    }
    return g;
}

TEST(ExportPageSize, ScaleTruncationTheLongSideCapAndThePixelLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float w, h, scale;
        int px_w, px_h;
    };
    const Case cases[] = {
        {595, 842, 2.0f, 1190, 1684},
        // Past the 20000-pixel side the side is capped; past the engine's pixel limit (2^28) the
        // page is scaled down further to the largest size within it.
        {595, 842, 23.0f, 13685, 19366},
        {595, 842, 30.0f, 13772, 19490},
        {842, 595, 30.0f, 19490, 13772},
        {1000, 1000, 25.0f, 16384, 16384},
        {14400, 14400, 2.0f, 16384, 16384},  // a 200-inch page at 144 dpi
        {612, 792, 26.0f, 14402, 18638},     // Letter at scale 26
        {612.7f, 792.9f, 1.0f, 612, 792},
        {0.2f, 100, 1.0f, 1, 100},  // never a side of no pixels
        {595, 842, 0.0f, 0, 0},
        {595, 842, -2.0f, 0, 0},
        {595, 842, nan, 0, 0},
        {595, 842, inf, 0, 0},
        {595, 842, 1e38f, 0, 0},  // the product overflows
        {0, 842, 1.0f, 0, 0},
        {nan, 842, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        const cv::Size s = QelCVUtils::export_page_size(c.w, c.h, c.scale);
        EXPECT_EQ(s.width, c.px_w) << c.w << "x" << c.h << "@" << c.scale;
        EXPECT_EQ(s.height, c.px_h) << c.w << "x" << c.h << "@" << c.scale;
    }
}

TEST_F(PageRenderTest, ExportRendersAtTheScaledSizeInEveryColourMode) {
    // Left half grey 172, right half grey 173 (as close as the renderer gets), a black bar.
    const std::string content = "0.6745 g 0 0 300 100 re f 0.6784 g 300 0 300 100 re f 0 g 100 40 400 20 re f";
    const eng::Page* page = open_page(content, 600, 100);
    ASSERT_NE(page, nullptr);
    ConvertOptions o;
    o.image_scale = 2.0f;

    o.image_color_mode = 0;
    const cv::Mat colour = QelCVUtils::export_pages_as_image(page, o);
    ASSERT_EQ(colour.type(), CV_8UC4);
    ASSERT_EQ(colour.size(), cv::Size(1200, 200));
    std::vector<cv::Mat> planes;
    cv::split(colour, planes);
    double amin = 0;
    cv::minMaxLoc(planes[3], &amin);
    EXPECT_EQ(amin, 255.0);  // opaque everywhere

    o.image_color_mode = 1;
    const cv::Mat grey = QelCVUtils::export_pages_as_image(page, o);
    ASSERT_EQ(grey.type(), CV_8UC1);
    ASSERT_EQ(grey.size(), cv::Size(1200, 200));
    EXPECT_EQ(grey.at<uint8_t>(100, 300), 0);  // the bar

    for (int mode : {2, -1, 7}) {
        o.image_color_mode = mode;
        const cv::Mat bw = QelCVUtils::export_pages_as_image(page, o);
        ASSERT_EQ(bw.type(), CV_8UC1);
        ASSERT_EQ(bw.size(), grey.size());
        for (int y = 0; y < bw.rows; y += 7) {
            for (int x = 0; x < bw.cols; x += 7) {
                const uint8_t v = bw.at<uint8_t>(y, x);
                ASSERT_TRUE(v == 0 || v == 255);
                ASSERT_EQ(v, grey.at<uint8_t>(y, x) > 172 ? 255 : 0) << x << "," << y;
            }
        }
    }
}

TEST_F(PageRenderTest, WhiteBackgroundAndRefusedScales) {
    const eng::Page* page = open_page("", 50, 40);
    ASSERT_NE(page, nullptr);
    ConvertOptions o;
    o.image_scale = 1.0f;
    const cv::Mat m = QelCVUtils::export_pages_as_image(page, o);
    ASSERT_EQ(m.size(), cv::Size(50, 40));
    EXPECT_EQ(m.at<cv::Vec4b>(20, 25), cv::Vec4b(255, 255, 255, 255));
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        o.image_scale = bad;
        EXPECT_TRUE(QelCVUtils::export_pages_as_image(page, o).empty()) << bad;
    }
    EXPECT_TRUE(QelCVUtils::export_pages_as_image(nullptr, o).empty());
}

TEST_F(PageRenderTest, ThickeningWidensVectorRulesOnly) {
    // A one-pixel black rule at x = 50 (rows 10 to 90) and, beside it, a grey picture.
    eng::PdfBuilder b;
    std::vector<uint8_t> samples(20 * 20);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * 37) & 0xFF);
    const int img = b.add_image(20, 20, 1, samples);
    const std::string resources = "<< /XObject << /Im1 " + std::to_string(img) + " 0 R >> >>";
    const std::string content = "0 G 1 w 50.5 10 m 50.5 90 l S q 20 0 0 20 120 40 cm /Im1 Do Q";
    const eng::Page* page = open_page(content, 200, 100, resources, &b);
    ASSERT_NE(page, nullptr);
    ConvertOptions o;
    o.image_scale = 1.0f;
    o.image_color_mode = 1;
    const cv::Mat plain = QelCVUtils::export_pages_as_image(page, o);
    o.thicken_lines = true;
    const cv::Mat thick = QelCVUtils::export_pages_as_image(page, o);
    ASSERT_EQ(plain.size(), thick.size());
    EXPECT_EQ(dark_columns(plain, 20), std::vector<int>({50}));
    EXPECT_EQ(dark_columns(thick, 20), std::vector<int>({50, 51}));
    // The picture area is the same with and without thickening.
    const cv::Rect picture(122, 42, 16, 16);
    EXPECT_EQ(cv::norm(plain(picture), thick(picture), cv::NORM_INF), 0.0);
}

TEST_F(PageRenderTest, TableRuleRenderKeepsRulesAndFramesOnly) {
    const std::string content =
        "0 G 2 w "
        "20 700 m 300 700 l S "                                 // a rule
        "20 500 200 100 re S "                                  // a frame
        "350 100 m 361 123 l 377 147 l 392 171 l 405 199 l S "  // a zigzag: no shared x or y
        "500 50 m 503 52 l 506 55 l S "                         // small: drawn whatever its shape
        "BT /F1 24 Tf 300 400 Td (Text) Tj ET";
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    ASSERT_NE(open_page(content, 612.3, 792, resources, &b), nullptr);
    const cv::Mat m = QelCVUtils::render_table_path();
    ASSERT_EQ(m.size(), cv::Size(613, 792));
    const cv::Mat g = to_grey(m);
    auto ink = [&](int x0, int y0, int x1, int y1) {  // page space (y down)
        double mn = 0;
        cv::minMaxLoc(g(cv::Rect(x0, y0, x1 - x0, y1 - y0)), &mn);
        return mn < 128;
    };
    EXPECT_TRUE(ink(100, 88, 200, 96));     // the rule at y = 792 - 700
    EXPECT_TRUE(ink(18, 188, 24, 296));     // the frame's left side
    EXPECT_FALSE(ink(345, 585, 410, 695));  // the zigzag
    EXPECT_TRUE(ink(497, 734, 510, 745));   // the small path
    EXPECT_FALSE(ink(295, 360, 400, 395));  // the text

    // Drawn straight into an image object's pixels, the same raster, in the memory lent for it
    // when that is large enough.
    olvan::common::ImageObject rules;
    std::vector<uint8_t> lent;
    lent.reserve(613 * 792 * 4 + 100);
    const uint8_t* lent_data = lent.data();
    QelCVUtils::render_table_path_into(rules, &lent);
    EXPECT_TRUE(lent.empty());
    ASSERT_EQ(rules.channels, 4);
    ASSERT_EQ(rules.pixel_width, 613);
    ASSERT_EQ(rules.pixel_height, 792);
    EXPECT_EQ(rules.pixels.data(), lent_data);
    EXPECT_EQ(cv::norm(QelCVUtils::image_object_to_mat_view(rules), m, cv::NORM_INF), 0.0);

    // A page whose rule raster waits gets the same raster when it is first read, and only once;
    // a page that does not wait is left alone.
    olvan::common::Page waiting;
    waiting.table_rule_pending = true;
    QelCVUtils::ensure_table_rule_image(waiting);
    EXPECT_FALSE(waiting.table_rule_pending);
    ASSERT_EQ(waiting.table_rule_image.pixel_width, 613);
    EXPECT_EQ(cv::norm(QelCVUtils::image_object_to_mat_view(waiting.table_rule_image), m, cv::NORM_INF), 0.0);
    const uint8_t* drawn = waiting.table_rule_image.pixels.data();
    QelCVUtils::ensure_table_rule_image(waiting);
    EXPECT_EQ(waiting.table_rule_image.pixels.data(), drawn);
    olvan::common::Page ready;
    QelCVUtils::ensure_table_rule_image(ready);
    EXPECT_TRUE(ready.table_rule_image.pixels.empty());
}

// A page with nothing the rule raster draws gives plain opaque white, the same raster the
// engine draws with everything left out; a rule inside a form is still drawn.
TEST_F(PageRenderTest, TableRuleRenderOfAPageWithoutRules) {
    const std::string text_and_picture = "BT /F1 24 Tf 300 400 Td (Text) Tj ET q 50 0 0 50 100 100 cm /Im1 Do Q";
    const std::string zigzag = " 0 G 2 w 350 100 m 361 123 l 377 147 l 392 171 l 405 199 l S";
    struct Case {
        std::string content;
        bool ink;
    };
    const std::vector<Case> cases = {{text_and_picture, false},
                                     {text_and_picture + zigzag, false},
                                     {text_and_picture + zigzag + " q 1 0 0 1 100 600 cm /Fm1 Do Q", true}};
    for (const Case& c : cases) {
        eng::PdfBuilder b;
        const int font = b.add_standard_font("Helvetica");
        const int img = b.add_image(2, 2, 1, {0, 80, 160, 240});
        const int form = b.add_form("0 G 3 w 10 50 m 190 50 l S", eng::Rect{0, 0, 200, 100}, "");
        const std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " +
                                      std::to_string(img) + " 0 R /Fm1 " + std::to_string(form) + " 0 R >> >>";
        ASSERT_NE(open_page(c.content, 612.3, 792, resources, &b), nullptr);
        const cv::Mat m = QelCVUtils::render_table_path();
        ASSERT_EQ(m.size(), cv::Size(613, 792));
        ASSERT_EQ(m.type(), CV_8UC4);
        double lowest = 0;
        cv::minMaxLoc(m.reshape(1), &lowest);
        EXPECT_EQ(lowest < 128, c.ink) << c.content;
        EXPECT_EQ(lowest == 255.0, !c.ink);
        if (c.content == text_and_picture) {
            const cv::Mat engine = QelCVUtils::render_path_page(613, 792);
            ASSERT_EQ(engine.size(), m.size());
            EXPECT_EQ(cv::norm(engine, m, cv::NORM_INF), 0.0);
        }
        olvan::common::ImageObject rules;
        QelCVUtils::render_table_path_into(rules);
        ASSERT_EQ(rules.pixel_width, 613);
        ASSERT_EQ(rules.pixel_height, 792);
        EXPECT_EQ(cv::norm(QelCVUtils::image_object_to_mat_view(rules), m, cv::NORM_INF), 0.0);
    }
}

TEST_F(PageRenderTest, TableRuleRenderRoundsThePageUp) {
    ASSERT_NE(open_page("", 100.2, 50.9), nullptr);
    EXPECT_EQ(QelCVUtils::render_table_path().size(), cv::Size(101, 51));
    PDFManager::close_document();
    EXPECT_TRUE(QelCVUtils::render_table_path().empty());
    // Without a page the object is left with no raster, as from an empty matrix.
    olvan::common::ImageObject rules;
    rules.pixels.assign(12, 1);
    QelCVUtils::render_table_path_into(rules);
    EXPECT_TRUE(rules.pixels.empty());
    EXPECT_EQ(rules.pixel_width, 0);
    EXPECT_EQ(rules.channels, 1);
}

// The page image taken from the reader is its analysis image, in the memory lent for it; the
// reader keeps no copy, and without a page nothing is taken.
TEST_F(PageRenderTest, PageImageTakenFromTheReader) {
    ASSERT_NE(open_page("0 0 1 rg 100 100 300 200 re f", 612, 792), nullptr);
    const cv::Mat expected = PDFManager::get_page_hd_image().clone();
    ASSERT_EQ(expected.size(), cv::Size(1186, 1536));
    PDFManager::get_page_hd_image().release();
    olvan::common::ImageObject page_image;
    std::vector<uint8_t> lent;
    lent.reserve(1186 * 1536 * 3);
    const uint8_t* lent_data = lent.data();
    const olvan::common::Rect place{1.0f, 2.0f, 3.0f, 4.0f};
    QelCVUtils::take_page_image_object(page_image, place, &lent);
    EXPECT_EQ(page_image.pixels.data(), lent_data);
    ASSERT_EQ(page_image.channels, 3);
    EXPECT_EQ(page_image.pixel_layout, 1);
    EXPECT_EQ(page_image.rect.right, 3.0f);
    EXPECT_EQ(cv::norm(QelCVUtils::image_object_to_mat_view(page_image), expected, cv::NORM_INF), 0.0);

    // From the reader's cache, which goes.
    ASSERT_FALSE(PDFManager::get_page_hd_image().empty());
    olvan::common::ImageObject again;
    QelCVUtils::take_page_image_object(again, olvan::common::Rect{});
    EXPECT_EQ(again.pixels, page_image.pixels);

    PDFManager::close_document();
    QelCVUtils::take_page_image_object(again, olvan::common::Rect{});
    EXPECT_TRUE(again.pixels.empty());
    EXPECT_EQ(again.pixel_width, 0);
}

TEST(AnalysisImageSize, SideRulePixelBudgetAndCaps) {
    struct Case {
        float w, h;
        bool image;
        int px_w, px_h;
        float scale;
    };
    const Case cases[] = {
        {612, 792, false, 2448, 3168, 4.0f},         {2384, 3370, false, 4872, 6887, 2.0437f},
        {14400, 14400, false, 5793, 5793, 0.40228f}, {3000, 2000, true, 3000, 2000, 1.0f},
        {10000, 5000, true, 8000, 4000, 0.8f},       {8000, 8000, true, 5793, 5793, 0.72408f},
        {0.2f, 5000, false, 1, 8000, 1.6f},
    };
    for (const Case& c : cases) {
        const auto s = QelCVUtils::analysis_image_size(c.w, c.h, c.image);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.width, c.px_w) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.px_h) << c.w << "x" << c.h;
        EXPECT_NEAR(s.scale, c.scale, 1e-4) << c.w << "x" << c.h;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [w, h] : {std::pair{0.0f, 0.0f}, {nan, 10.0f}, {10.0f, -1.0f}, {inf, 10.0f}}) {
        EXPECT_FALSE(QelCVUtils::analysis_image_size(w, h, false).ok) << w << "x" << h;
    }
}

TEST_F(PageRenderTest, AnalysisImageOfAPdfPageAndOfAnImageInput) {
    ASSERT_NE(open_page("0 g 100 100 50 50 re f", 612, 792), nullptr);
    olvan::common::Page page;
    page.width = 612;
    page.height = 792;
    ASSERT_EQ(QelCVUtils::prepare_page_analysis_image(page, false), 0);
    EXPECT_EQ(page.page_image.pixel_width, 2448);
    EXPECT_EQ(page.page_image.pixel_height, 3168);
    EXPECT_FLOAT_EQ(page.image_scale, 0.25f);
    EXPECT_EQ(page.page_image.rect, (olvan::common::Rect{0, 0, 612, 792}));

    // The analysis raster at page size.
    const auto at_page = QelCVUtils::get_page_image_object(page);
    EXPECT_EQ(at_page.pixel_width, 612);
    EXPECT_EQ(at_page.pixel_height, 792);
    EXPECT_EQ(at_page.rect, (olvan::common::Rect{0, 0, 612, 792}));

    // An image input at its size is neither resized nor copied.
    olvan::common::Page picture;
    picture.width = 300;
    picture.height = 200;
    QelCVUtils::mat_to_image_object(cv::Mat(200, 300, CV_8UC3, cv::Scalar(1, 2, 3)), picture.page_image,
                                    olvan::common::Rect{0, 0, 300, 200});
    const uint8_t* before = picture.page_image.pixels.data();
    ASSERT_EQ(QelCVUtils::prepare_page_analysis_image(picture, true), 0);
    EXPECT_EQ(picture.page_image.pixels.data(), before);
    EXPECT_FLOAT_EQ(picture.image_scale, 1.0f);
    const auto same = QelCVUtils::get_page_image_object(picture);
    EXPECT_EQ(same.pixel_width, 300);

    // A picture that could not be read, and a page without a size.
    olvan::common::Page unreadable;
    unreadable.width = 300;
    unreadable.height = 200;
    EXPECT_EQ(QelCVUtils::prepare_page_analysis_image(unreadable, true), 86);
    olvan::common::Page no_size;
    EXPECT_EQ(QelCVUtils::prepare_page_analysis_image(no_size, false), 86);
}

TEST_F(PageRenderTest, ScanAndPhotoBecomeAnalysisImages) {
    ASSERT_TRUE(qel_fixtures::write_scan_png((dir_ / "scan.png").string()));
    ASSERT_TRUE(qel_fixtures::write_photo_jpg((dir_ / "photo.jpg").string()));
    for (const char* name : {"scan.png", "photo.jpg"}) {
        const cv::Mat loaded = QelCVUtils::load_image((dir_ / name).string());
        ASSERT_FALSE(loaded.empty()) << name;
        olvan::common::Page page;
        page.width = static_cast<float>(loaded.cols);
        page.height = static_cast<float>(loaded.rows);
        QelCVUtils::mat_to_image_object(loaded, page.page_image, olvan::common::Rect{0, 0, page.width, page.height});
        ASSERT_EQ(QelCVUtils::prepare_page_analysis_image(page, true), 0) << name;
        EXPECT_EQ(page.page_image.pixel_width, loaded.cols);
        EXPECT_EQ(page.page_image.channels, 3);
        EXPECT_FLOAT_EQ(page.image_scale, 1.0f);
    }
}

}  // namespace
