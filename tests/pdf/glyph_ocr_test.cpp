// Glyphs without Unicode read by OCR from the page image: the crop handed to the reader is
// enlarged when it is too small for the reader to find letters in.

#include <gtest/gtest.h>

#include <vector>

#include "pdf/pdf_manager.h"

namespace {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::Rect;
using olvan::common::TextSpan;
using quarnel::base::PDFManager;

std::vector<cv::Size> g_seen;

// A reader that, like a real recogniser, needs a letter at least 24 pixels high to read it.
std::string reader_needing_24_rows(void*, const cv::Mat& crop) {
    g_seen.push_back(crop.size());
    return crop.rows >= 24 ? "A" : "";
}

TEST(GlyphOcr, SmallCropsAreEnlargedBeforeReading) {
    Page page;
    page.image_scale = 1.0f;
    page.page_image.pixel_width = 200;
    page.page_image.pixel_height = 120;
    page.page_image.channels = 1;
    page.page_image.pixels.assign(200 * 120, 255);
    const Rect boxes[] = {Rect{20, 20, 30, 30}, Rect{20, 60, 90, 100}};  // a small glyph, a large one
    for (const Rect& box : boxes) {
        TextSpan span;
        span.has_unmapped_glyphs = true;
        span.bbox = box;
        Char c;
        c.unicode = 0xE000;
        c.box = box;
        span.chars.push_back(c);
        page.spans.push_back(span);
    }
    g_seen.clear();
    int handle = 0;
    PDFManager::set_glyph_ocr(&reader_needing_24_rows);
    PDFManager::update_span(&handle, page);
    PDFManager::set_glyph_ocr(nullptr);
    ASSERT_EQ(g_seen.size(), 2u);
    // The small glyph's crop (13 x 15 pixels with its margins) is read at twice its size and
    // gives its letter; the large one is read as cut.
    EXPECT_EQ(g_seen[0], cv::Size(26, 30));
    EXPECT_EQ(page.spans[0].text, "A");
    EXPECT_EQ(page.spans[0].chars.at(0).unicode, 'A');
    EXPECT_EQ(g_seen[1], cv::Size(80, 47));

    const cv::Mat tiny(10, 40, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat enlarged = PDFManager::enhance_image_for_ocr(tiny);
    EXPECT_EQ(enlarged.size(), cv::Size(80, 20));
    EXPECT_EQ(enlarged.type(), tiny.type());
    const cv::Mat wide(10, 50, CV_8UC1, cv::Scalar(7));
    const cv::Mat same = PDFManager::enhance_image_for_ocr(wide);
    EXPECT_EQ(same.size(), wide.size());
    EXPECT_NE(same.data, wide.data);  // a copy, never the caller's pixels
    EXPECT_TRUE(PDFManager::enhance_image_for_ocr(cv::Mat()).empty());
}

std::string reads_nothing(void*, const cv::Mat&) { return ""; }

// When the reader gives nothing back, a glyph without Unicode whose outline is no list symbol
// becomes a kept blank: its raw code names no letter of the text.
TEST(GlyphOcr, UnreadGlyphsWithoutASymbolBecomeKeptBlanks) {
    Page page;
    page.image_scale = 1.0f;
    page.page_image.pixel_width = 120;
    page.page_image.pixel_height = 60;
    page.page_image.channels = 1;
    page.page_image.pixels.assign(120 * 60, 255);
    TextSpan span;
    span.has_unmapped_glyphs = true;
    span.bbox = Rect{10, 10, 40, 30};
    for (int32_t code : {0xE041, 0xF8FF}) {
        Char c;
        c.unicode = code;
        c.char_code = code;
        c.box = span.bbox;
        span.chars.push_back(c);
    }
    span.text = "\xEE\x81\x81\xEF\xA3\xBF";
    page.spans.push_back(span);
    int handle = 0;
    PDFManager::set_glyph_ocr(&reads_nothing);
    PDFManager::update_span(&handle, page);
    PDFManager::set_glyph_ocr(nullptr);
    const TextSpan& out = page.spans.at(0);
    ASSERT_EQ(out.chars.size(), 2u);
    for (const Char& c : out.chars) {
        EXPECT_EQ(c.unicode, 0x20);
        EXPECT_TRUE(c.keep);
    }
    EXPECT_EQ(out.text, "  ");
}

}  // namespace
