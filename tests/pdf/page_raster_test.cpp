// The page raster: renders into the caller's rows, the premultiplied drawing composed on white a
// band at a time, and the analysis image streamed through the JPEG round trip, each against the
// whole-raster path it replaces.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "document_test_support.h"
#include "pdf/jpeg_round_trip.h"
#include "pdf/pdf_manager.h"

namespace {

namespace eng = quarnel::engine;
using quarnel::base::PDFManager;
using namespace document_test;

// One page with text, a filled path, a picture with a soft mask and a transparency group
// (isolated, half opaque, multiply blend) over them: the painters whose coverage and alpha
// differ.
std::string mixed_page(const TempDir& dir) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::vector<std::uint8_t> samples(24 * 16 * 3), mask(24 * 16);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i * 37) % 251);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>((i * 11) % 256);
    const int image = b.add_image(24, 16, 3, samples, mask);
    const int group =
        b.add_form("0 0 1 rg 20 20 160 60 re f 1 0 0 rg 60 40 m 180 120 l 100 130 l h f", eng::Rect{0, 0, 200, 150},
                   "<< >>", "/Group << /S /Transparency /I true /CS /DeviceRGB >>");
    eng::PdfBuilder::PageSpec page;
    page.width = 300;
    page.height = 400;
    page.content =
        "BT /F1 14 Tf 30 360 Td (Raster of a mixed page, quite small glyphs) Tj ET "
        "0.2 0.6 0.3 rg 40 250 m 260 270 l 150 330 l h f "
        "q 120 0 0 80 150 150 cm /Im1 Do Q "
        "q /GS1 gs 1 0 0 1 50 100 cm /Fm1 Do Q "
        "0 0 0 RG 0.7 w 10 10 m 290 390 l S";
    page.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(image) +
                     " 0 R /Fm1 " + std::to_string(group) +
                     " 0 R >> /ExtGState << /GS1 << /ca 0.5 /CA 0.5 /BM /Multiply >> >> >>";
    b.add_page(page);
    const std::string path = dir.file("mixed.pdf");
    EXPECT_TRUE(b.write(path));
    return path;
}

cv::Mat as_mat(const eng::Raster& r) {
    return cv::Mat(r.height, r.width, r.channels == 4 ? CV_8UC4 : CV_8UC3, const_cast<std::uint8_t*>(r.pixels.data()),
                   r.stride);
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Composing on white lifts each colour by what the alpha lacks, saturating; an opaque pixel is
// kept. Every row length from one pixel up, so that each pixel position of the wide steps and
// the tail is met, and no byte past the row is written.
TEST(ComposeOnWhite, LiftsColoursByTheMissingAlpha) {
    const std::uint8_t cases[][4] = {{10, 20, 30, 255},  {0, 0, 0, 0},        {117, 117, 117, 254},
                                     {255, 250, 3, 254}, {128, 64, 200, 128}, {1, 2, 3, 4},
                                     {255, 255, 255, 0}, {90, 180, 45, 200},  {7, 8, 9, 255}};
    constexpr int kCases = static_cast<int>(sizeof cases / sizeof cases[0]);
    for (int count = 1; count <= 3 * kCases; ++count) {
        SCOPED_TRACE(count);
        std::vector<std::uint8_t> bgra, expected;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* c = cases[(i * 5) % kCases];
            bgra.insert(bgra.end(), c, c + 4);
            for (int k = 0; k < 3; ++k) expected.push_back(static_cast<std::uint8_t>(std::min(255, c[k] + 255 - c[3])));
        }
        std::vector<std::uint8_t> bgr(expected.size() + 1, 0xA5);
        eng::compose_on_white(bgra.data(), bgr.data(), count);
        EXPECT_EQ(bgr.back(), 0xA5);
        bgr.pop_back();
        EXPECT_EQ(bgr, expected);
    }
}

class PageRasterTest : public ::testing::Test {
protected:
    void SetUp() override { PDFManager::init(); }
    void TearDown() override { PDFManager::close_document(); }
    TempDir dir;
};

TEST_F(PageRasterTest, RendersIntoCallerRowsAndComposedBandsMatchTheRender) {
    eng::OpenResult opened;
    eng::Document doc = eng::Document::open(mixed_page(dir), "", &opened);
    ASSERT_TRUE(opened.ok()) << opened.message;
    eng::Page page = doc.load_page(0);
    eng::RenderOptions o;
    o.width = 375;  // not a multiple of anything the painters like
    o.height = 500;

    o.format = eng::PixelFormat::BGR;
    const eng::Raster bgr = page.render(o);
    o.format = eng::PixelFormat::BGRA;
    const eng::Raster bgra = page.render(o);
    ASSERT_FALSE(bgr.empty());
    ASSERT_FALSE(bgra.empty());

    // The drawing as the engine makes it, composed on white row by row, is the BGR render; where
    // the drawing is opaque it is the BGRA render's colour too.
    cv::Mat drawn(o.height, o.width, CV_8UC4);
    ASSERT_TRUE(page.render_premultiplied(o, drawn.data, drawn.step[0]));
    cv::Mat composed(o.height, o.width, CV_8UC3);
    int opaque = 0, mismatched_opaque = 0;
    for (int y = 0; y < o.height; ++y) {
        eng::compose_on_white(drawn.ptr(y), composed.ptr(y), o.width);
        for (int x = 0; x < o.width; ++x) {
            const std::uint8_t* d = drawn.ptr(y) + 4 * x;
            const std::uint8_t* s = bgra.pixels.data() + bgra.stride * y + 4 * x;
            if (d[3] != 255) continue;
            ++opaque;
            mismatched_opaque += d[0] != s[0] || d[1] != s[1] || d[2] != s[2] || s[3] != 255;
        }
    }
    EXPECT_TRUE(same_pixels(composed, as_mat(bgr)));
    EXPECT_GT(opaque, o.width * o.height / 2);
    EXPECT_EQ(mismatched_opaque, 0);
    // Something of each kind was drawn: the page is not white where the group, the picture and
    // the text are.
    EXPECT_LT(cv::mean(as_mat(bgr)(cv::Rect(90, 215, 140, 130)))[2], 250.0);  // group and picture
    EXPECT_LT(cv::mean(as_mat(bgr)(cv::Rect(35, 40, 300, 18)))[1], 250.0);    // text line

    // Into the caller's rows, packed or with padding, the same pixels as the render.
    for (int padding : {0, 13}) {
        SCOPED_TRACE(padding);
        cv::Mat rows(o.height, o.width * 3 + padding, CV_8UC1, cv::Scalar(7));
        o.format = eng::PixelFormat::BGR;
        ASSERT_TRUE(page.render_into(o, rows.data, rows.step[0]));
        EXPECT_TRUE(same_pixels(cv::Mat(o.height, o.width, CV_8UC3, rows.data, rows.step[0]), as_mat(bgr)));
        cv::Mat rows4(o.height, o.width * 4 + padding, CV_8UC1, cv::Scalar(7));
        o.format = eng::PixelFormat::BGRA;
        ASSERT_TRUE(page.render_into(o, rows4.data, rows4.step[0]));
        EXPECT_TRUE(same_pixels(cv::Mat(o.height, o.width, CV_8UC4, rows4.data, rows4.step[0]), as_mat(bgra)));
    }

    // What cannot be drawn into is refused.
    cv::Mat small(o.height, o.width * 3 - 1, CV_8UC1);
    o.format = eng::PixelFormat::BGR;
    EXPECT_FALSE(page.render_into(o, small.data, small.step[0]));  // rows too short
    EXPECT_FALSE(page.render_into(o, nullptr, static_cast<std::size_t>(o.width) * 3));
    o.format = eng::PixelFormat::Gray;
    EXPECT_FALSE(page.render_into(o, drawn.data, drawn.step[0]));
    o.format = eng::PixelFormat::BGRA;
    EXPECT_FALSE(page.render_premultiplied(o, small.data, small.step[0]));
    o.width = 0;
    EXPECT_FALSE(page.render_premultiplied(o, drawn.data, drawn.step[0]));
}

// The analysis image goes through the JPEG encoder a band at a time and can be taken by the
// caller without a copy; every route gives the pixels of the whole BGR render sent through the
// round trip.
TEST_F(PageRasterTest, AnalysisImageStreamedAndTakenEqualsTheWholeRasterRoundTrip) {
    ASSERT_EQ(PDFManager::load_document(mixed_page(dir), ""), 0);
    ASSERT_NE(PDFManager::load_page(0, true), nullptr);
    // 300 x 400 points: 1152 x 1536 pixels.
    eng::RenderOptions o;
    o.width = 1152;
    o.height = 1536;
    o.format = eng::PixelFormat::BGR;
    const eng::Raster whole = PDFManager::get_page()->render(o);
    ASSERT_FALSE(whole.empty());
    const cv::Mat expected = quarnel::base::jpeg_round_trip(as_mat(whole), 85);
    ASSERT_EQ(expected.size(), cv::Size(1152, 1536));

    // Taken without a cached copy: rendered and decoded straight into the caller's pixels.
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(PDFManager::take_page_hd_image(pixels, width, height, channels));
    EXPECT_EQ(width, 1152);
    EXPECT_EQ(height, 1536);
    EXPECT_EQ(channels, 3);
    EXPECT_TRUE(same_pixels(cv::Mat(height, width, CV_8UC3, pixels.data()), expected));

    // The cached image is the same, and taking it moves it out of the cache.
    const cv::Mat cached = PDFManager::get_page_hd_image().clone();
    EXPECT_TRUE(same_pixels(cached, expected));
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(PDFManager::take_page_hd_image(again, width, height, channels));
    EXPECT_EQ(again, pixels);
    EXPECT_TRUE(PDFManager::get_page_hd_image().data != nullptr);  // rendered anew on request
    EXPECT_TRUE(same_pixels(PDFManager::get_page_hd_image(), expected));

    // A scaled copy takes the same route at its own size.
    o.width = 576;
    o.height = 768;
    const cv::Mat half = PDFManager::get_page_hd_image(768.0f / 400.0f);
    EXPECT_TRUE(same_pixels(half, quarnel::base::jpeg_round_trip(as_mat(PDFManager::get_page()->render(o)), 85)));

    // Without a page there is nothing to take.
    PDFManager::close_page();
    EXPECT_FALSE(PDFManager::take_page_hd_image(pixels, width, height, channels));
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(width, 0);
}

}  // namespace
