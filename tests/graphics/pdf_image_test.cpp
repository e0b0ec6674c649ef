// Image-like content of a page: the collection walk, single-object rasters and their cache, crops
// and group renders, annotation marks, links and pictures, FreeText paragraphs, and the page
// content collection that puts them into the page model.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "graphics/pdf_image.h"
#include "graphics/pdf_page_content.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_page_object_index.h"
#include "pdf/pdf_text_utils.h"
#include "utils/logger.h"

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using olvan::common::ImageObject;
using olvan::common::Rect;
using quarnel::base::ImageLike;
using quarnel::base::PDFImage;
using quarnel::base::PDFManager;
using quarnel::base::PdfPageContent;
using quarnel::utils::PDFUtils;

namespace {

// Writes small PDFs, opens them and checks what their images, shadings, blended paths,
// annotations, links and FreeText notes become in the page model. A test fills an eng::PdfBuilder,
// open() saves and loads it, and then collect() gives the raw walk or PdfPageContent the finished
// model. Both read PDFManager's current page, so a page has to be loaded first. The raster cache
// is shared static state, cleared around each fixture test so that exact entry and reuse counts
// hold. PDF coordinates count y upwards and the model counts it downwards, hence expected values
// such as 792 - 730.
class PdfImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PDFManager::init(); }
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qel_pdf_image_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        PDFImage::clear_source_raster_cache();
    }
    // Runs after a failed test body too, so neither an open document nor cached rasters carry over
    // to the next test.
    void TearDown() override {
        PDFManager::close_document();
        PDFImage::clear_source_raster_cache();
        fs::remove_all(dir_);
    }

    // Writes the builder's PDF and opens its page `index` as the thread's current page.
    const eng::Page* open(eng::PdfBuilder& b, int index = 0) {
        // The file name is the same for each call, so a second open() within one test overwrites
        // the first PDF.
        const std::string path = (dir_ / "doc.pdf").string();
        if (!b.write(path)) return nullptr;
        // load_document returns 0 on success. A failed write or load gives a null page, which
        // callers catch with ASSERT_NE before they use it.
        if (PDFManager::load_document(path, "") != 0) return nullptr;
        return PDFManager::load_page(index, true);
    }

    // The page size is left at the builder's default, and expectations such as 792 - 730 depend on
    // that default height. Tests that need another size or a rotation change the returned spec
    // before adding it.
    static eng::PdfBuilder::PageSpec page(const std::string& content, const std::string& resources = "",
                                          const std::string& annots = "") {
        eng::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = resources;
        p.annots = annots;
        return p;
    }

    // Collection walk of the current page with its index.
    std::vector<ImageLike> collect(bool detect_transparency, bool skip_paths = false) {
        const eng::Page* p = PDFManager::get_page();
        // A default fingerprint is enough here because the index is built and used within one
        // test.
        index_ = std::make_unique<quarnel::base::PdfPageObjectIndex>(*p, quarnel::base::PdfSourceFileFingerprint{});
        std::vector<ImageLike> items;
        // Passed by reference and raised by the walk for objects that give no item as well, so it
        // ends one past the last paint order and not at the number of items.
        unsigned long counter = 0;
        PDFImage::get_image_objects(*p, counter,
                                    Rect(0, 0, PDFManager::get_page_width(), PDFManager::get_page_height()), skip_paths,
                                    index_.get(), items, detect_transparency);
        counter_ = counter;
        return items;
    }

    fs::path dir_;
    // Kept as a member so that it outlives collect(): a test can hand the same index to
    // get_page_images afterwards. The next collect() replaces it, and pointers to the old index
    // end there.
    std::unique_ptr<quarnel::base::PdfPageObjectIndex> index_;
    unsigned long counter_ = 0;
};

// Bytes go in as R, G, B triples, row by row, while the page model gives pixels back as B, G, R.
// Red put in at position 0 is therefore read at position 2 in the tests.
std::vector<std::uint8_t> solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < w * h; ++i) {
        px.push_back(r);
        px.push_back(g);
        px.push_back(b);
    }
    return px;
}

// A JPEG XObject of w x h pixels, a horizontal gradient.
int add_jpeg(eng::PdfBuilder& b, int w, int h) {
    // OpenCV holds colours as B, G, R, so blue is 40, red is 200 and green carries the gradient.
    // At width 64 green runs from 0 in the first column to 63 * 255 / 64 = 251 in the last.
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(40, static_cast<uchar>(x * 255 / w), 200);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", m, bytes);
    // The stream holds the finished JPEG bytes, so the dictionary has to name DCTDecode and the
    // same width and height that were encoded.
    return b.add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                        std::string(bytes.begin(), bytes.end()));
}

// For the single pair B and 5 the result is "<< /XObject << /B 5 0 R >> >>". An empty list still
// gives a well-formed, empty dictionary.
std::string xobjects(const std::vector<std::pair<std::string, int>>& named) {
    std::string s = "<< /XObject << ";
    for (const auto& [name, num] : named) s += "/" + name + " " + std::to_string(num) + " 0 R ";
    return s + ">> >>";
}

// ---------------------------------------------------------------------------------------------
// Collection walk
// ---------------------------------------------------------------------------------------------

TEST_F(PdfImageTest, WalkNumbersFormContentsBeforeTheFormAndRaisesTinyImages) {
    eng::PdfBuilder b;
    // Shown at 60 x 30 points, exactly one point per pixel, so there is nothing to enlarge.
    const int big = b.add_image(60, 30, 3, solid(60, 30, 200, 0, 0));
    const int tiny = b.add_image(40, 30, 3, solid(40, 30, 0, 200, 0));
    const int form =
        b.add_form("q 20 0 0 20 0 0 cm /T Do Q q 20 0 0 20 30 0 cm /T Do Q", {0, 0, 100, 100}, xobjects({{"T", tiny}}));
    // image, form with two images, a pattern-free path, a tiny image shown 200 x 150
    b.add_page(
        page("q 60 0 0 30 10 700 cm /B Do Q q 1 0 0 1 100 500 cm /F Do Q 0 0 1 rg 10 10 50 50 re f "
             "q 200 0 0 150 300 100 cm /T Do Q",
             xobjects({{"B", big}, {"T", tiny}, {"F", form}})));
    ASSERT_NE(open(b), nullptr);
    const std::vector<ImageLike> items = collect(false);
    // The items are the big image, the two inside the form and the tiny one. The form and the
    // plain path take paint orders without giving items, which is how four items go with a counter
    // of 6.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].paint_order, 0u);
    EXPECT_EQ(items[1].paint_order, 1u);
    EXPECT_EQ(items[2].paint_order, 2u);
    EXPECT_EQ(items[3].paint_order, 5u);  // the form used 3, the plain path 4
    EXPECT_EQ(counter_, 6u);
    // One form was entered to reach this image, so its chain has one link.
    EXPECT_EQ(items[1].form_chain.size(), 1u);
    EXPECT_EQ(items[0].image_width, 60);  // 60 x 30 keeps its pixels
    EXPECT_EQ(items[0].image_height, 30);
    EXPECT_EQ(items[3].image_width, 200);  // 40 x 30 shown 200 x 150
    EXPECT_EQ(items[3].image_height, 150);
    for (const ImageLike& item : items) {
        EXPECT_EQ(item.kind, quarnel::base::kImageLikeImage);
        EXPECT_TRUE(item.record_matched);
        EXPECT_NE(item.source_id, 0u);
        EXPECT_FALSE(item.isolate);
    }
    EXPECT_NEAR(items[0].bounds.left, 10.0f, 0.01f);
    // The image is placed at y 700 with height 30, so its upper edge is at 730 and lies 62 points
    // below the top of the page.
    EXPECT_NEAR(items[0].bounds.top, 792.0f - 730.0f, 0.01f);
    EXPECT_EQ(PDFImage::get_image_count_for_pdf_page(PDFManager::get_page()), 4);
    // A missing page gives -1, which keeps it apart from a page without images, where the count is
    // 0.
    EXPECT_EQ(PDFImage::get_image_count_for_pdf_page(nullptr), -1);
}

TEST_F(PdfImageTest, WalkSkipsObjectsOffThePageAndTakesIsolatedImageGroupsWhole) {
    eng::PdfBuilder b;
    const int img = b.add_image(8, 8, 3, solid(8, 8, 10, 20, 30));
    // The /I true entry makes this an isolated transparency group. Its contents are one image, so
    // with detection on it can stand as one form record.
    const int group = b.add_form("q 50 0 0 50 0 0 cm /I Do Q", {0, 0, 50, 50}, xobjects({{"I", img}}),
                                 "/Group << /S /Transparency /I true >>");
    const int gs = b.add_object("<< /ca 0.5 >>");
    b.add_page(
        page("q 50 0 0 50 -500 -500 cm /I Do Q q 1 0 0 1 100 100 cm /G Do Q "
             "q /A gs 1 0 0 rg 300 300 50 50 re f Q q /A gs 50 0 0 50 400 400 cm /I Do Q",
             "<< /XObject << /I " + std::to_string(img) + " 0 R /G " + std::to_string(group) +
                 " 0 R >> /ExtGState << /A " + std::to_string(gs) + " 0 R >> >>"));
    ASSERT_NE(open(b), nullptr);
    std::vector<ImageLike> items = collect(true);
    ASSERT_EQ(items.size(), 2u);  // the off-page image gives nothing; the plain path is no record
    EXPECT_EQ(items[0].kind, quarnel::base::kImageLikeForm);
    // Order 0 went to the off-page image. Skipped objects still use up a number, so the order
    // remains the place in the page's painting sequence.
    EXPECT_EQ(items[0].paint_order, 1u);
    EXPECT_FALSE(items[0].isolate);
    EXPECT_EQ(items[1].kind, quarnel::base::kImageLikeImage);
    EXPECT_TRUE(items[1].isolate);  // fill alpha 0.5
    // without transparency detection the group is walked into and nothing is isolated
    items = collect(false);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, quarnel::base::kImageLikeImage);
    // The number is the same as before but now belongs to the image inside the group, since
    // contents are numbered before their form.
    EXPECT_EQ(items[0].paint_order, 1u);
    // The same image with alpha 0.5 was isolated in the first walk, so the flag comes from
    // transparency detection and not from the placement.
    EXPECT_FALSE(items[1].isolate);
}

TEST(PdfImageHelpers, BlendNamesOverlapGroupsAndProvenance) {
    // An empty name counts as normal, and the comparison respects case, as PDF names do.
    EXPECT_TRUE(quarnel::base::blend_mode_is_normal(""));
    EXPECT_TRUE(quarnel::base::blend_mode_is_normal("Normal"));
    EXPECT_TRUE(quarnel::base::blend_mode_is_normal("Compatible"));
    EXPECT_FALSE(quarnel::base::blend_mode_is_normal("NORMAL"));
    EXPECT_FALSE(quarnel::base::blend_mode_is_normal("Multiply"));

    // Top and bottom are fixed at 10 and 20, so the horizontal gap alone decides the grouping. The
    // id doubles as source order, which lets the later checks read both from one number.
    auto item = [](float l, float r, std::uint32_t id) {
        ImageLike i;
        i.bounds = Rect(l, 10, r, 20);
        i.source_id = id;
        i.record_matched = true;
        i.source_order_first = static_cast<std::int32_t>(id);
        i.source_order_last = static_cast<std::int32_t>(id);
        i.source_order_valid = true;
        return i;
    };
    // gap 2 joins, gap 4 does not; chains join transitively; groups follow their first items
    const auto groups =
        quarnel::base::overlap_groups({item(0, 10, 5), item(50, 60, 3), item(12, 20, 5), item(64, 70, 9)});
    // The first item (0 to 10) and the third (12 to 20) form group 0 although another item stands
    // between them in the list. The items at 50 to 60 and 64 to 70 stay alone, so input neighbours
    // are not assumed to be page neighbours.
    ASSERT_EQ(groups.size(), 3u);  // 60 to 64 is a gap of 4
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[1].size(), 1u);
    EXPECT_EQ(groups[2].size(), 1u);
    ImageObject image;
    quarnel::base::apply_image_group_source_provenance(image, groups[0]);
    // Both members carry id 5, which is listed once. The lost duplicate is also why the provenance
    // no longer counts as exact.
    EXPECT_EQ(image.source_ids, (std::vector<std::uint32_t>{5}));
    // The bit is masked out before the comparison because other status bits may be set beside it.
    EXPECT_EQ(image.provenance_status & 4, 4);  // a duplicate id
    EXPECT_FALSE(image.provenance_exact);
    EXPECT_EQ(image.source_kind_bits & 8, 8);
    ImageObject two;
    std::vector<ImageLike> pair{item(0, 10, 5), item(5, 15, 3)};
    quarnel::base::apply_image_group_source_provenance(two, pair);
    // The items come in as 5 and 3 and the ids go out sorted, so the list does not depend on the
    // order of the group.
    EXPECT_EQ(two.source_ids, (std::vector<std::uint32_t>{3, 5}));
    EXPECT_TRUE(two.provenance_exact);
    EXPECT_EQ(two.min_paint_order, 3);
    EXPECT_EQ(two.max_paint_order, 5);
    // One member without a valid order is enough to drop the whole range. The call reuses an image
    // that already holds 3 and 5, so it has to overwrite the old values with -1 and not merely
    // skip them.
    pair[1].source_order_valid = false;
    quarnel::base::apply_image_group_source_provenance(two, pair);
    EXPECT_FALSE(two.has_paint_order);
    EXPECT_EQ(two.min_paint_order, -1);

    // pixel boxes round the edges outwards to whole points
    const cv::Rect box = quarnel::base::pixel_box(Rect(10.4f, 20.6f, 30.2f, 40.1f), 1.0f, 100, 100);
    // Left 10.4 and top 20.6 go down to 10 and 20, right 30.2 and bottom 40.1 go up to 31 and 41,
    // which gives 21 x 21. Rounding to the nearest point would cut off part of the object.
    EXPECT_EQ(box, cv::Rect(10, 20, 21, 21));
}

// ---------------------------------------------------------------------------------------------
// Images into the page model
// ---------------------------------------------------------------------------------------------

TEST_F(PdfImageTest, JpegComesOutOpaqueWithThreeChannelsAtItsPlacedBox) {
    eng::PdfBuilder b;
    const int jpeg = add_jpeg(b, 64, 48);
    b.add_page(page("q 200 0 0 150 100 500 cm /J Do Q", xobjects({{"J", jpeg}})));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    model.width = 612;
    model.height = 792;
    olvan::common::Document doc;
    PdfPageContent::get_page_images(model, doc, true, true, nullptr);
    ASSERT_EQ(model.images.size(), 1u);
    const ImageObject& image = model.images[0];
    EXPECT_EQ(image.channels, 3);
    // The image is shown at 200 x 150 points, but its raster keeps the 64 x 48 pixels of the
    // source.
    EXPECT_EQ(image.pixel_width, 64);  // its own resolution
    EXPECT_EQ(image.pixel_height, 48);
    EXPECT_NEAR(image.rect.left, 100.0f, 0.01f);
    // Placed at y 500 with height 150, the image ends at 650, so its top is 142 points down the
    // page.
    EXPECT_NEAR(image.rect.top, 792.0f - 650.0f, 0.01f);
    EXPECT_NEAR(image.rect.right, 300.0f, 0.01f);
    EXPECT_NEAR(image.rect.bottom, 792.0f - 500.0f, 0.01f);
    EXPECT_TRUE(image.single_source);
    EXPECT_EQ(image.source_kind_bits, 1);
    // the gradient runs left to right in the decoded pixels
    const cv::Mat m(image.pixel_height, image.pixel_width, CV_8UC3, const_cast<std::uint8_t*>(image.pixels.data()));
    // Green starts as 2 * 255 / 64 = 7 in column 2 and 239 in column 60. JPEG is lossy, so the
    // test compares their order and not exact values.
    EXPECT_LT(m.at<cv::Vec3b>(24, 2)[1], m.at<cv::Vec3b>(24, 60)[1]);
}

TEST_F(PdfImageTest, SoftMaskedImageKeepsStraightAlphaInFourChannels) {
    eng::PdfBuilder b;
    // One alpha byte per pixel: the left 32 columns get 128 and the right 32 get 255, which is why
    // columns 10 and 50 are read below.
    std::vector<std::uint8_t> mask(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) mask[y * 64 + x] = x < 32 ? 128 : 255;
    const int img = b.add_image(64, 64, 3, solid(64, 64, 255, 0, 0), mask);
    b.add_page(page("q 160 0 0 160 100 100 cm /I Do Q", xobjects({{"I", img}})));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_images(model, doc, true, true, nullptr);
    ASSERT_EQ(model.images.size(), 1u);
    const ImageObject& image = model.images[0];
    ASSERT_EQ(image.channels, 4);
    ASSERT_EQ(image.pixel_width, 64);
    const cv::Mat m(image.pixel_height, image.pixel_width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()));
    const cv::Vec4b half = m.at<cv::Vec4b>(30, 10);
    const cv::Vec4b full = m.at<cv::Vec4b>(30, 50);
    EXPECT_NEAR(half[3], 128, 2);
    // With alpha multiplied in, red would be about 255 * 128 / 255 = 128. A bound of 250 therefore
    // tells straight alpha from premultiplied alpha.
    EXPECT_GE(half[2], 250);  // straight red, not red times alpha
    EXPECT_LE(half[0], 5);
    EXPECT_EQ(full[3], 255);
    EXPECT_GE(full[2], 250);
}

TEST_F(PdfImageTest, ShadingAndMultiplyBlendedPathBecomeImages) {
    eng::PdfBuilder b;
    // An axial shading from red at x 100 to blue at x 300. The sh operator paints the whole clip
    // area, so the rectangle clipped before it gives the item its bounds.
    const int shading = b.add_object(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 300 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    const int gs = b.add_object("<< /BM /Multiply >>");
    b.add_page(
        page("0 g BT /F1 12 Tf 72 750 Td (Title) Tj ET "
             "q 100 100 200 200 re W n /S sh Q "
             "q /M gs 0 1 0 rg 400 400 100 60 re f Q",
             "<< /Shading << /S " + std::to_string(shading) + " 0 R >> /ExtGState << /M " + std::to_string(gs) +
                 " 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
    ASSERT_NE(open(b), nullptr);
    // This walk also fills index_, which is passed to get_page_images further down, so it has to
    // come first.
    const std::vector<ImageLike> items = collect(true);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, quarnel::base::kImageLikeShading);
    EXPECT_EQ(items[1].kind, quarnel::base::kImageLikePath);
    // The blend mode is what turns this fill into an image-like item. A plain filled path gives no
    // record, as the walk tests above show.
    EXPECT_TRUE(items[1].blended);
    EXPECT_NEAR(items[0].bounds.left, 100.0f, 0.5f);  // cut by its clip
    EXPECT_NEAR(items[0].bounds.right, 300.0f, 0.5f);

    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_images(model, doc, true, true, index_.get());
    ASSERT_EQ(model.images.size(), 2u);
    const ImageObject& sh = model.images[0];
    const ImageObject& path = model.images[1];
    EXPECT_FALSE(sh.from_vector_source);
    EXPECT_TRUE(path.from_vector_source);
    EXPECT_NEAR(path.rect.left, 400.0f, 0.5f);
    // The path spans y 400 to 460, so its top is 332 points down the page.
    EXPECT_NEAR(path.rect.top, 792.0f - 460.0f, 0.5f);
    EXPECT_TRUE(path.provenance_exact);
    // the shading goes red to blue from left to right
    const cv::Mat m(sh.pixel_height, sh.pixel_width, sh.channels == 4 ? CV_8UC4 : CV_8UC3,
                    const_cast<std::uint8_t*>(sh.pixels.data()));
    const int row = sh.pixel_height / 2;
    // Samples lie two pixels in from either side, clear of the smoothed edge. The step uses the
    // channel count because the shading may come out with three or four channels.
    const uchar* left = m.ptr<uchar>(row) + 2 * m.channels();
    const uchar* right = m.ptr<uchar>(row) + (sh.pixel_width - 3) * m.channels();
    EXPECT_GT(left[2], 200);
    EXPECT_GT(right[0], 200);
    // the path crop is green and shows none of the page's text
    const cv::Mat pm(path.pixel_height, path.pixel_width, CV_8UC4, const_cast<std::uint8_t*>(path.pixels.data()));
    // The crop has an alpha channel and the middle of a plain filled box should be fully covered,
    // so anything below 255 would mean that coverage was lost.
    const cv::Vec4b c = pm.at<cv::Vec4b>(path.pixel_height / 2, path.pixel_width / 2);
    EXPECT_GT(c[1], 200);
    EXPECT_EQ(c[3], 255);
}

TEST_F(PdfImageTest, TranslucentShadingIsDrawnAloneWithoutWhatLiesUnderIt) {
    eng::PdfBuilder b;
    // Both end colours are the same blue, so the expected colour does not depend on where a pixel
    // is sampled.
    const int shading = b.add_object(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> >>");
    const int gs = b.add_object("<< /ca 0.5 /CA 0.5 >>");
    b.add_page(
        page("0 g BT /F1 40 Tf 110 140 Td (XXXX) Tj ET 1 0 0 rg 120 120 20 20 re f "
             "q /H gs 100 100 200 100 re W n /S sh Q "
             "q 100 400 200 100 re W n /S sh Q",
             "<< /Shading << /S " + std::to_string(shading) + " 0 R >> /ExtGState << /H " + std::to_string(gs) +
                 " 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_images(model, doc, true, true, nullptr);
    // The first shading is painted under the half-transparent state. The second comes after Q has
    // restored the state, so it is opaque and serves as the counterpart at the end of the test.
    ASSERT_EQ(model.images.size(), 2u);
    const ImageObject& alone = model.images[0];
    EXPECT_TRUE(alone.has_transparency);
    // The clip covers y 100 to 200, so the picture starts 592 points down the page.
    EXPECT_NEAR(alone.rect.top, 792.0f - 200.0f, 0.5f);
    ASSERT_EQ(alone.channels, 4);
    const cv::Mat m(alone.pixel_height, alone.pixel_width, CV_8UC4, const_cast<std::uint8_t*>(alone.pixels.data()));
    // every pixel is the translucent blue: neither the text nor the red square under it shows
    for (int y = 2; y < m.rows - 2; y += 3) {
        for (int x = 2; x < m.cols - 2; x += 3) {
            const cv::Vec4b px = m.at<cv::Vec4b>(y, x);
            // Alpha 0.5 is 127.5 of 255, so the tolerance takes either rounding. ASSERT stops at
            // the first wrong pixel, which keeps a broken render from filling the log with
            // thousands of failures.
            ASSERT_NEAR(px[3], 128, 2) << x << "," << y;
            ASSERT_GE(px[0], 250);
            ASSERT_LE(px[2], 5);
        }
    }
    const ImageObject& rest = model.images[1];
    EXPECT_FALSE(rest.has_transparency);
    EXPECT_NEAR(rest.rect.top, 792.0f - 500.0f, 0.5f);
}

TEST_F(PdfImageTest, LogoRepeatedOnThreePagesIsDrawnOnce) {
    eng::PdfBuilder b;
    const int logo = b.add_image(32, 32, 3, solid(32, 32, 0, 0, 255));
    // All three pages refer to the same image object at the same size and place, which is what
    // lets one raster serve them.
    for (int i = 0; i < 3; ++i) b.add_page(page("q 64 0 0 64 20 700 cm /L Do Q", xobjects({{"L", logo}})));
    const std::string log_path = (dir_ / "debug.log").string();
    quarnel::LogConfig config = quarnel::get_log_config();
    // Kept so that the caller's logging settings can be put back once the log file has been read.
    const quarnel::LogConfig saved = config;
    config.level = quarnel::LogLevel::Debug;
    config.console = false;
    config.file_path = log_path;
    quarnel::set_log_config(config);
    quarnel::shutdown_logger();

    ASSERT_NE(open(b), nullptr);
    std::vector<ImageObject> images;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(PDFManager::load_page(i, true), nullptr);
        olvan::common::Page model;
        olvan::common::Document doc;
        PdfPageContent::get_page_images(model, doc, true, true, nullptr);
        ASSERT_EQ(model.images.size(), 1u);
        images.push_back(model.images[0]);
    }
    // The first page draws the logo and the next two take it from the cache: one entry, two
    // reuses. Both are read before the cache is cleared below.
    EXPECT_EQ(PDFImage::source_raster_entries(), 1u);
    EXPECT_EQ(PDFImage::source_raster_reuses(), 2u);
    EXPECT_EQ(images[2].pixels, images[0].pixels);
    // Releasing the cache is what writes the summary line that the loop below looks for.
    PDFImage::clear_source_raster_cache();
    quarnel::shutdown_logger();
    std::string content;
    // The line may reach the file with a delay, so the file is read again up to 100 times, 20 ms
    // apart. After about 2 seconds the search gives up and the check at the end fails with the log
    // text.
    for (int attempt = 0; attempt < 100 && content.find("Source raster cache") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(log_path);
        std::stringstream ss;
        ss << in.rdbuf();
        content = ss.str();
    }
    quarnel::set_log_config(saved);
    quarnel::shutdown_logger();
    EXPECT_NE(content.find("Source raster cache released. entries=1, reused=2, spilled=0"), std::string::npos)
        << content;
}

// A long document of pictures that each appear once does not keep them all: the cache lets go
// of its oldest rasters past its memory, and a picture that comes back is drawn again the same;
// a logo used on every page stays.
TEST_F(PdfImageTest, CacheLetsGoOfItsOldestRastersButKeepsTheOnesInUse) {
    eng::PdfBuilder b;
    // One picture is 600 x 600 x 3 = 1,080,000 bytes, so twelve of them come to about 13 MB.
    constexpr int kPictures = 12;  // about 1 MB of pixels each
    const int logo = b.add_image(32, 32, 3, solid(32, 32, 0, 0, 255));
    std::vector<int> pictures;
    // The content is the same text on each page. Only the resources change what /P stands for, so
    // the placement cannot explain a cache miss.
    const std::string content = "q 300 0 0 300 20 400 cm /P Do Q q 64 0 0 64 20 700 cm /L Do Q";
    for (int i = 0; i < kPictures; ++i) {
        // Red rises by 10 from picture to picture, from 0 to 110, so a raster handed out for the
        // wrong picture would differ in its pixels.
        pictures.push_back(b.add_image(600, 600, 3, solid(600, 600, static_cast<std::uint8_t>(10 * i), 90, 160)));
        b.add_page(page(content, xobjects({{"P", pictures.back()}, {"L", logo}})));
    }
    // A thirteenth page shows the first picture again after eleven others have passed through the
    // cache.
    b.add_page(page(content, xobjects({{"P", pictures.front()}, {"L", logo}})));
    ASSERT_NE(open(b), nullptr);
    std::vector<ImageObject> drawn;
    for (int i = 0; i <= kPictures; ++i) {
        ASSERT_NE(PDFManager::load_page(i, true), nullptr);
        olvan::common::Page model;
        olvan::common::Document doc;
        PdfPageContent::get_page_images(model, doc, true, true, nullptr);
        ASSERT_EQ(model.images.size(), 2u) << i;
        // The picture is found by its larger raster and not by its position, so the test does not
        // depend on the order of the images in the model.
        const bool first_larger = model.images[0].pixel_width > model.images[1].pixel_width;
        if (i == 0 || i == kPictures) drawn.push_back(model.images[first_larger ? 0 : 1]);
    }
    // Thirteen different rasters were needed, twelve pictures and the logo, so fewer than twelve
    // entries proves that some were dropped. The twelve reuses are the logo on the pages after the
    // first; had the first picture still been cached on the last page, there would be thirteen.
    EXPECT_LT(PDFImage::source_raster_entries(), static_cast<std::size_t>(kPictures));
    // The logo on every page after the first; the first picture had gone when it came back.
    EXPECT_EQ(PDFImage::source_raster_reuses(), static_cast<std::uint64_t>(kPictures));
    // Without this check two empty rasters would pass the comparison that follows.
    ASSERT_FALSE(drawn[0].pixels.empty());
    EXPECT_EQ(drawn[1].pixels, drawn[0].pixels);
    PDFImage::clear_source_raster_cache();
}

TEST_F(PdfImageTest, CachedRastersNeverCrossIntoAnotherDocument) {
    // Two files whose image has the same object number, size and placement but other pixels.
    std::vector<std::vector<std::uint8_t>> colours{solid(64, 64, 255, 0, 0), solid(64, 64, 0, 0, 255)};
    std::vector<std::uint8_t> first_pixels;
    // Both rounds build the file with the same calls, so object numbers, sizes and even the path
    // agree. The document is then the one thing left to tell the two rasters apart.
    for (int round = 0; round < 2; ++round) {
        eng::PdfBuilder b;
        const int img = b.add_image(64, 64, 3, colours[round]);
        b.add_page(page("q 64 0 0 64 20 700 cm /L Do Q", xobjects({{"L", img}})));
        ASSERT_NE(open(b), nullptr);
        olvan::common::Page model;
        olvan::common::Document doc;
        PdfPageContent::get_page_images(model, doc, true, true, nullptr);
        ASSERT_EQ(model.images.size(), 1u);
        const std::vector<std::uint8_t>& px = model.images[0].pixels;
        ASSERT_GE(px.size(), 3u);
        if (round == 0) {
            EXPECT_GE(px[2], 250);  // red (B, G, R)
            first_pixels = px;
        } else {
            EXPECT_GE(px[0], 250);  // blue: drawn anew, not the first file's raster
            EXPECT_NE(px, first_pixels);
        }
        // The cache is not cleared by the test between the rounds, so keeping the files apart is
        // left to the library.
        PDFManager::close_document();
    }
}

TEST_F(PdfImageTest, PageOfTooManyPathsKeepsItsRulesAsOneImage) {
    eng::PdfBuilder b;
    const int gs = b.add_object("<< /BM /Multiply >>");
    std::string content = "q /M gs 0 0 1 rg 300 300 50 50 re f Q ";
    // The y positions repeat after 700 rules and stay between 10 and 709, so all 10,001 lines lie
    // on the page and count as painted paths.
    for (int i = 0; i < 10001; ++i)
        content += "0 0 0 RG 10 " + std::to_string(10 + i % 700) + " m 200 " + std::to_string(10 + i % 700) + " l S\n";
    b.add_page(page(content, "<< /ExtGState << /M " + std::to_string(gs) + " 0 R >> >>"));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    model.width = 612;
    model.height = 792;
    olvan::common::Document doc;
    PdfPageContent::get_page_images(model, doc, true, true, nullptr);
    EXPECT_TRUE(model.too_many_paths);
    // the blended path is not collected as a picture; the rules come as one page image, last
    ASSERT_EQ(model.images.size(), 1u);
    const ImageObject& rules = model.images.back();
    EXPECT_EQ(rules.rect, Rect(0, 0, 612, 792));
    // One pixel per point and no extra point: 612 for a width of 612, unlike a path group picture,
    // which covers one point more.
    EXPECT_EQ(rules.pixel_width, 612);
    EXPECT_EQ(rules.pixel_height, 792);
}

TEST_F(PdfImageTest, SixHundredImagesAreRenderedInOverlapGroups) {
    eng::PdfBuilder b;
    const int dot = b.add_image(4, 4, 3, solid(4, 4, 0, 0, 0));
    std::string content;
    // 20 rows of 30 images 10 points wide, 2 points apart: each row is one overlap group
    for (int row = 0; row < 20; ++row) {
        for (int col = 0; col < 30; ++col) {
            // A step of 12 points with images 10 wide leaves a gap of 2, which still joins. Rows
            // start 30 apart and are 10 high, so the gap of 20 keeps them separate.
            content +=
                "q 10 0 0 10 " + std::to_string(20 + col * 12) + " " + std::to_string(20 + row * 30) + " cm /D Do Q ";
        }
    }
    b.add_page(page(content, xobjects({{"D", dot}})));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_images(model, doc, true, true, nullptr);
    // One picture for each row instead of 600 single ones.
    ASSERT_EQ(model.images.size(), 20u);
    for (const ImageObject& image : model.images) {
        EXPECT_EQ(image.source_kind_bits & 8, 8);
        // The last image starts 29 * 12 = 348 points after the first and is 10 wide, so a row
        // measures 358 points.
        EXPECT_NEAR(image.rect.width(), 29 * 12 + 10, 0.5f);
        EXPECT_NEAR(image.pixel_width, 29 * 12 + 10 + 1, 2);  // page crop at one pixel per point
    }
}

// ---------------------------------------------------------------------------------------------
// Annotations
// ---------------------------------------------------------------------------------------------

TEST_F(PdfImageTest, MarkupAnnotationsBecomeFillsAndStrokes) {
    eng::PdfBuilder b;
    // Eight numbers describe one quadrilateral, here in the order upper left, upper right, lower
    // left, lower right.
    const std::string quad = "/QuadPoints [100 700 200 700 100 690 200 690]";
    b.add_page(page("", "",
                    "[ << /Type /Annot /Subtype /Highlight /Rect [100 690 200 700] " + quad +
                        " /C [1 1 0] /CA 0.5 >>"
                        " << /Type /Annot /Subtype /Underline /Rect [100 600 200 602] "
                        "/QuadPoints [100 602 200 602 100 600 200 600] /C [0.5] >>"
                        " << /Type /Annot /Subtype /StrikeOut /Rect [100 500 200 510] "
                        "/QuadPoints [100 510 200 510 100 500 200 500 300 510 400 510 300 500 400 500] /C [0 0 1 0] >>"
                        " << /Type /Annot /Subtype /Squiggly /Rect [100 400 200 410] "
                        "/QuadPoints [100 410 200 410 100 400 200 400] /C [0 0 1] >>"
                        " << /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [1 2 3] >> ]"));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_annots(model, doc);
    ASSERT_EQ(model.fills.size(), 1u);  // the short quadrilateral list is ignored
    // An opacity of 0.5 gives 127.5, which is cut to 127 and not rounded up; the grey underline
    // below behaves the same way.
    EXPECT_EQ(model.fills[0].color, (olvan::common::Color{255, 255, 0, 127}));
    EXPECT_NEAR(model.fills[0].rect.top, 92.0f, 0.01f);
    EXPECT_NEAR(model.fills[0].rect.bottom, 102.0f, 0.01f);
    // The strike-out lists sixteen numbers, which are two quadrilaterals, and each gives its own
    // stroke. That makes four strokes out of three annotations.
    ASSERT_EQ(model.strokes.size(), 4u);  // underline, two strike-outs, squiggly
    const olvan::common::Stroke& u = model.strokes[0];
    EXPECT_EQ(u.shape_type, olvan::common::kShapeUnderline);
    EXPECT_NEAR(u.width, 2.0f, 0.01f);
    EXPECT_NEAR(u.start.x, 100.0f, 0.01f);
    // The start takes the quadrilateral's lower edge, 792 - 600 = 192, and the end its upper edge,
    // 792 - 602 = 190, so the two points differ in y.
    EXPECT_NEAR(u.start.y, 192.0f, 0.01f);  // lower left, y down
    EXPECT_NEAR(u.end.y, 190.0f, 0.01f);
    // The number of colour components chooses the colour space: one is grey, three are RGB and
    // four are CMYK, and this test has a case of each.
    EXPECT_EQ(u.color, (olvan::common::Color{127, 127, 127, 255}));
    EXPECT_EQ(model.strokes[1].shape_type, olvan::common::kShapeStrikeOut);
    EXPECT_EQ(model.strokes[1].color, (olvan::common::Color{255, 255, 0, 255}));  // CMYK yellow
    EXPECT_NEAR(model.strokes[2].rect.left, 300.0f, 0.01f);
    EXPECT_EQ(model.strokes[3].shape_type, olvan::common::kShapeSquiggly);
    EXPECT_EQ(model.strokes[3].color, (olvan::common::Color{0, 0, 255, 255}));
    EXPECT_TRUE(model.images.empty());  // marks with quadrilaterals are not drawn
}

TEST_F(PdfImageTest, LinksKeepSafeTargetsAndResolvePages) {
    eng::PdfBuilder b;
    // The links on the first page name the second page by object number, so the number is reserved
    // before that page exists and filled by the later add_page call.
    const int second = b.reserve();
    auto link = [](const std::string& rect, const std::string& target) {
        return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /Border [0 0 0] " + target + " >> ";
    };
    b.add_page(page("", "",
                    "[ " + link("72 700 172 720", "/A << /S /URI /URI (https://example.com/x) >>") +
                        link("72 650 172 670", "/Dest [" + std::to_string(second) + " 0 R /XYZ 72.9 700.2 0]") +
                        link("72 600 172 620", "/A << /S /GoTo /D [" + std::to_string(second) + " 0 R /Fit] >>") +
                        link("72 550 172 570", "/A << /S /URI /URI (javascript:alert\\(1\\)) >>") +
                        link("72 500 172 520", "/A << /S /URI /URI (file:///etc/passwd) >>") +
                        link("72 450 172 470", "/Dest [7 /XYZ 10 20 0]") +
                        link("72 400 172 420", "/A << /S /Launch /F (x.exe) >>") +
                        link("72 350 172 370", "/Dest [" + std::to_string(second + 100) + " 0 R /XYZ 1 2 0]") + "]"));
    b.add_page(page(""), second);
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    // Fills the document's table from page objects to page indexes. It has to run before the
    // annotations are read, because the links name their target page by object.
    PDFManager::get_obj_page_map_for_document(doc);
    PdfPageContent::get_page_annots(model, doc);
    // Three of eight links survive: the web address and the two that reach the second page.
    // Dropped are the javascript and file addresses, the launch action, page number 7 of a
    // two-page file and a reference to an object that is no page.
    ASSERT_EQ(model.hyperlinks.size(), 3u);
    EXPECT_EQ(model.hyperlinks[0].uri, "https://example.com/x");
    // -1 stands for no page and marks a link that leads out of the document.
    EXPECT_EQ(model.hyperlinks[0].dest_page, -1);
    EXPECT_NEAR(model.hyperlinks[0].rect.top, 72.0f, 0.01f);
    EXPECT_EQ(model.hyperlinks[1].dest_page, 1);
    // The position 72.9 and 700.2 is cut to whole points, not rounded. The y value also stays in
    // PDF coordinates: it is 700 and not 792 - 700.
    EXPECT_EQ(model.hyperlinks[1].dest_x, 72.0f);
    EXPECT_EQ(model.hyperlinks[1].dest_y, 700.0f);
    EXPECT_EQ(model.hyperlinks[2].dest_page, 1);
    // A /Fit destination names no position, so x falls back to 0.
    EXPECT_EQ(model.hyperlinks[2].dest_x, 0.0f);
    // Targets are grouped by page index. Both internal links lead to page 1, so there is one key
    // with two entries.
    ASSERT_EQ(doc.link_targets.size(), 1u);
    EXPECT_EQ(doc.link_targets[1].size(), 2u);
    EXPECT_TRUE(model.images.empty());  // links are not drawn
}

// Named destinations are read from the document's name tree once and serve the links of every
// page; a document opened later answers from its own names, never from the previous one's.
TEST_F(PdfImageTest, NamedLinkTargetsResolveOnEveryPageAndBelongToTheirDocument) {
    auto named_link = [](const std::string& name) {
        return "[ << /Type /Annot /Subtype /Link /Rect [72 700 172 720] /Dest (" + name + ") >> ]";
    };
    struct Case {
        int page;
        int target;  // -1: no link
    };
    // The gtest ASSERT macros return without a value, so the helper returns nothing. A fatal
    // failure leaves the helper but not the test that called it.
    const auto links_of = [&](const std::vector<Case>& cases) {
        // One document model serves all cases of a call, as it would for a whole file read page by
        // page.
        olvan::common::Document doc;
        PDFManager::get_obj_page_map_for_document(doc);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.page);
            ASSERT_NE(PDFManager::load_page(c.page, true), nullptr);
            olvan::common::Page model;
            PdfPageContent::get_page_annots(model, doc);
            if (c.target < 0) {
                EXPECT_TRUE(model.hyperlinks.empty());
            } else {
                ASSERT_EQ(model.hyperlinks.size(), 1u);
                EXPECT_EQ(model.hyperlinks[0].dest_page, c.target);
            }
            // Closed after each case so that the next one starts from its own freshly loaded page.
            PDFManager::close_page();
        }
    };
    eng::PdfBuilder first;
    const int first_last = first.reserve();
    first.add_page(page("", "", named_link("end")));
    first.add_page(page("", "", named_link("start")));
    first.add_page(page("", "", named_link("missing")));
    first.add_page(page(""), first_last);
    // Names in a PDF name tree are sorted, so "end" comes before "start". One target is given as a
    // page object and the other as a plain page number, which covers both forms.
    const int first_tree =
        first.add_object("<< /Names [(end) [" + std::to_string(first_last) + " 0 R /Fit] (start) [0 /Fit]] >>");
    first.set_catalog_extra("/Names << /Dests " + std::to_string(first_tree) + " 0 R >>");
    // "end" names the last page, "start" the first (by number).
    ASSERT_NE(open(first), nullptr);
    // open() leaves page 0 loaded; it is closed so that the helper starts without a current page.
    PDFManager::close_page();
    // Page 0 is asked twice, before and after a name that does not exist, so a failed lookup must
    // not spoil later answers.
    links_of({{0, 3}, {1, 0}, {2, -1}, {0, 3}});

    // The same names, other pages: "end" now names the second page and "start" is gone.
    eng::PdfBuilder second;
    // The last page is reserved before the second one, so object numbers and page order disagree.
    // The index must therefore come from the page sequence.
    const int second_last = second.reserve();
    const int second_two = second.reserve();
    second.add_page(page("", "", named_link("end")));
    second.add_page(page("", "", named_link("start")), second_two);
    second.add_page(page(""), second_last);
    const int second_tree = second.add_object("<< /Names [(end) [" + std::to_string(second_two) + " 0 R /Fit]] >>");
    second.set_catalog_extra("/Names << /Dests " + std::to_string(second_tree) + " 0 R >>");
    ASSERT_NE(open(second), nullptr);
    PDFManager::close_page();
    // Names left over from the first document would give page 3 for "end" and a link to page 0 for
    // "start", so both cases would notice them.
    links_of({{0, 1}, {1, -1}});
}

TEST_F(PdfImageTest, LinkAreasFollowThePageRotation) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p = page("", "",
                                       "[ << /Type /Annot /Subtype /Link /Rect [100 100 200 120] "
                                       "/A << /S /URI /URI (http://a.example) >> >> ]");
    p.rotate = 90;
    b.add_page(p);
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_annots(model, doc);
    ASSERT_EQ(model.hyperlinks.size(), 1u);
    const Rect& r = model.hyperlinks[0].rect;
    // The area is 100 wide and 20 high in the file. A quarter turn swaps the sides, and without it
    // the link would not lie over its visible text.
    EXPECT_NEAR(r.width(), 20.0f, 0.01f);  // turned with the page
    EXPECT_NEAR(r.height(), 100.0f, 0.01f);
    EXPECT_LE(r.right, PDFManager::get_page_width() + 0.01f);
}

TEST_F(PdfImageTest, InkAnnotationIsDrawnAsAnImageAboveThePage) {
    eng::PdfBuilder b;
    const int ap = b.add_form("0 0 1 RG 3 w 0 0 m 100 50 l S", {0, 0, 100, 50}, "");
    b.add_page(page("0 0 0 rg 10 10 20 20 re f", "",
                    "[ << /Type /Annot /Subtype /Ink /Rect [100 100 200 150] /InkList [[100 100 200 150]] "
                    "/AP << /N " +
                        std::to_string(ap) +
                        " 0 R >> >> "
                        "<< /Type /Annot /Subtype /Square /Rect [300 300 310 310] /AP << /N " +
                        std::to_string(b.add_form("", {0, 0, 10, 10}, "")) + " 0 R >> >> ]"));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_annots(model, doc);
    ASSERT_EQ(model.images.size(), 1u);  // the empty square appearance makes no image
    const ImageObject& image = model.images[0];
    // Marks the picture as an annotation, and the wrapping below places it in front of the text.
    EXPECT_TRUE(image.is_annotation);
    EXPECT_EQ(image.wrap_type, olvan::common::kWrapInFrontOfText);
    EXPECT_EQ(image.channels, 4);
    // The rectangle is 100 x 50 points, so 2.5 pixels per point give 250 x 125.
    EXPECT_EQ(image.pixel_width, 250);  // 2.5 pixels per point
    EXPECT_EQ(image.pixel_height, 125);
    // The single path on the page has order 0, so the next free number puts the picture on top of
    // it.
    EXPECT_EQ(image.source_paint_order, 1);  // above the page's one object
    EXPECT_NEAR(image.rect.top, 792.0f - 150.0f, 0.01f);
    EXPECT_TRUE(model.strokes.empty());  // ink makes no mark
}

TEST_F(PdfImageTest, AnnotationPixmapScaleIsBounded) {
    eng::PdfBuilder b;
    const int ap = b.add_form("1 0 0 rg 0 0 20000 10 re f", {0, 0, 20000, 10}, "");
    eng::PdfBuilder::PageSpec p = page(
        "", "",
        "[ << /Type /Annot /Subtype /Square /Rect [0 0 20000 10] /AP << /N " + std::to_string(ap) + " 0 R >> >> ]");
    p.width = 20000;
    p.height = 100;
    b.add_page(p);
    ASSERT_NE(open(b), nullptr);
    // The rectangle is in page-model coordinates with y downwards: on a page 100 points high, 90
    // to 100 is the strip at y 0 to 10 in the file.
    const cv::Mat m = PDFImage::make_annot_pixmap(*PDFManager::get_page(), 0, Rect(0, 90, 20000, 100));
    // The usual 2.5 pixels per point would need 50,000 columns. The width is held at 32,768
    // instead, a scale of 1.6384, and the 10 points of height become 16.4, rounded up to 17 rows.
    EXPECT_EQ(m.cols, 32768);  // scale 32768 / 20000
    EXPECT_EQ(m.rows, 17);
    // Left and right are equal, so there is no area to draw and the matrix is empty.
    EXPECT_TRUE(PDFImage::make_annot_pixmap(*PDFManager::get_page(), 0, Rect(5, 5, 5, 10)).empty());
}

// ---------------------------------------------------------------------------------------------
// FreeText
// ---------------------------------------------------------------------------------------------

TEST(FreeTextStyle, DefaultAppearanceAndRichText) {
    struct Case {
        const char* da;
        const char* rc;
        olvan::common::Color color;
        float size;
        const char* font;
    };
    // The default appearance gives font, size and colour in either order, and a colour in the rich
    // text wins over it. Rich text that does not parse, or a colour with bad digits, leaves the
    // appearance colour in place. The short form #0f0 means 00ff00, and size 0 becomes 12.
    const Case cases[] = {
        {"/Helv 9 Tf 0 0 1 rg", "", {0, 0, 255, 255}, 9.0f, "Helv"},
        {"/Helv 9 Tf 0.5 g", "", {127, 127, 127, 255}, 9.0f, "Helv"},
        {"0 0 0 1 k /Cour 14 Tf", "", {0, 0, 0, 255}, 14.0f, "Cour"},
        {"/Helv 0 Tf 1 0 0 rg", "", {255, 0, 0, 255}, 12.0f, "Helv"},  // auto size
        {"/Helv 9 Tf 1 0 0 rg",
         "<body><p><span style=\"color:#00FF00\">x</span></p></body>",
         {0, 255, 0, 255},
         9.0f,
         "Helv"},
        {"/Helv 9 Tf 1 0 0 rg", "<body><span style=\"color:#zz00ff\">x</span></body>", {255, 0, 0, 255}, 9.0f, "Helv"},
        {"/Helv 9 Tf 1 0 0 rg", "<body><span style=\"color:#0f0\">x</span></body>", {0, 255, 0, 255}, 9.0f, "Helv"},
        {"/Helv 9 Tf 1 0 0 rg", "<not xml", {255, 0, 0, 255}, 9.0f, "Helv"},
    };
    for (const Case& c : cases) {
        // A new style for each case, so that a value that was not set cannot be hidden by the case
        // before.
        olvan::common::Style style;
        PDFUtils::get_freetext_style(c.da, c.rc, style);
        EXPECT_EQ(style.text_color, c.color) << c.da << " " << c.rc;
        EXPECT_EQ(style.font_size, c.size) << c.da;
        EXPECT_EQ(style.font_name, c.font);
        EXPECT_EQ(style.installed_family, c.font);
        EXPECT_EQ(style.source_font_name, c.font);
    }
    olvan::common::Style untouched;
    untouched.font_size = 7.0f;
    // Without a font operator the whole string is ignored, its red colour included, so the style
    // keeps what it held before the call.
    PDFUtils::get_freetext_style("1 0 0 rg", "", untouched);  // no font operator
    EXPECT_EQ(untouched.font_size, 7.0f);
    EXPECT_EQ(untouched.text_color, olvan::common::Color{});
}

TEST_F(PdfImageTest, FreeTextBecomesAParagraphFrameUnlessItsAppearancePaints) {
    eng::PdfBuilder b;
    const std::string fonts = "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    // The rectangle at the end is used as a clip and closed with n, which paints nothing, so this
    // appearance still counts as plain text.
    const int text_ap = b.add_form("BT /Helv 10 Tf 2 5 Td (AB) Tj ET 0 0 100 20 re W n", {0, 0, 100, 20}, fonts);
    // Here the rectangle is filled with f. The appearance paints more than text, and a paragraph
    // alone would lose the yellow box.
    const int boxed_ap =
        b.add_form("1 1 0 rg 0 0 100 20 re f BT /Helv 10 Tf 2 5 Td (CD) Tj ET", {0, 0, 100, 20}, fonts);
    b.add_page(page("", "",
                    "[ << /Type /Annot /Subtype /FreeText /Rect [100 700 200 720] /Contents (AB) "
                    "/DA (/Helv 10 Tf 0 0 1 rg) /AP << /N " +
                        std::to_string(text_ap) +
                        " 0 R >> >> "
                        "<< /Type /Annot /Subtype /FreeText /Rect [100 600 200 620] /Contents (CD) "
                        "/DA (/Helv 10 Tf 0 g) /AP << /N " +
                        std::to_string(boxed_ap) + " 0 R >> >> ]"));
    ASSERT_NE(open(b), nullptr);
    const eng::Page& p = *PDFManager::get_page();
    const auto annotations = p.annotations();
    ASSERT_EQ(annotations.size(), 2u);
    EXPECT_FALSE(PDFUtils::freetext_appearance_has_painted_non_text(p, annotations[0]));
    EXPECT_TRUE(PDFUtils::freetext_appearance_has_painted_non_text(p, annotations[1]));

    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_freetext(model, doc);
    // The plain note gives the frame. The boxed one is left out here and turns up as a picture at
    // the end, so neither note appears twice or goes missing.
    ASSERT_EQ(model.fat_objects.size(), 1u);
    const olvan::common::FatObject& frame = model.fat_objects[0];
    ASSERT_EQ(frame.objects.size(), 1u);
    EXPECT_TRUE(frame.inner_rect.is_zero());
    // The annotation reaches up to y 720, so the frame starts 72 points down the page.
    EXPECT_NEAR(frame.outer_rect.top, 72.0f, 0.01f);
    const olvan::common::TextObject* text = frame.objects[0].get_text();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->lines.size(), 1u);
    const olvan::common::TextSpan& span = text->lines[0].spans.at(0);
    EXPECT_EQ(span.text, "AB");
    EXPECT_EQ(span.char_count, 2);
    EXPECT_EQ(span.style.font_size, 10.0f);
    EXPECT_EQ(span.style.text_color, (olvan::common::Color{0, 0, 255, 255}));
    ASSERT_EQ(span.chars.size(), 2u);
    // The 100-point width is shared evenly between two characters, 50 each, and not taken from the
    // font's widths. The second one therefore starts at 100 + 50 = 150.
    EXPECT_NEAR(span.chars[0].box.width(), 50.0f, 0.01f);
    EXPECT_NEAR(span.chars[1].origin.x, 150.0f, 0.01f);
    // The origin's y equals the top of the annotation rectangle and not a text baseline.
    EXPECT_NEAR(span.chars[1].origin.y, 72.0f, 0.01f);

    // the painted one is drawn as an annotation picture, the plain one is not
    PdfPageContent::get_page_annots(model, doc);
    ASSERT_EQ(model.images.size(), 1u);
    EXPECT_NEAR(model.images[0].rect.top, 792.0f - 620.0f, 0.01f);
}

// A reply or grouped note may keep its rich text on the parent annotation; the colour it names
// wins over the default appearance just as when the note carries it itself.
TEST_F(PdfImageTest, FreeTextRichTextIsInheritedFromItsParent) {
    eng::PdfBuilder b;
    // The parent is a separate object, hidden through /F 2 and missing from the page's annotation
    // list, so it can add its rich text but no text of its own.
    const int parent = b.add_object(
        "<< /Type /Annot /Subtype /FreeText /Rect [0 0 1 1] /F 2 "
        "/RC (<body><p><span style=\"color:#00FF00\">EF</span></p></body>) >>");
    const int own = b.add_object("<< /Type /Annot /Subtype /FreeText /Rect [0 0 1 1] /F 2 >>");
    const std::string fonts = "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    const int ap = b.add_form("BT /Helv 10 Tf 2 5 Td (EF) Tj ET", {0, 0, 100, 20}, fonts);
    // Both notes use the same red default appearance, so a difference in colour can only come from
    // the parent.
    const std::string note =
        "/Subtype /FreeText /Contents (EF) /DA (/Helv 10 Tf 1 0 0 rg) /AP << /N " + std::to_string(ap) + " 0 R >>";
    b.add_page(page("", "",
                    "[ << /Type /Annot /Rect [100 700 200 720] " + note + " /Parent " + std::to_string(parent) +
                        " 0 R >> << /Type /Annot /Rect [100 600 200 620] " + note + " /Parent " + std::to_string(own) +
                        " 0 R >> ]"));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_freetext(model, doc);
    // Both notes end up as objects of one frame, so the frame's object list and not the number of
    // frames tells how many notes there are.
    ASSERT_EQ(model.fat_objects.size(), 1u);
    std::vector<olvan::common::Color> colors;
    for (const olvan::common::PageObject& object : model.fat_objects[0].objects) {
        const olvan::common::TextObject* text = object.get_text();
        ASSERT_NE(text, nullptr);
        colors.push_back(text->lines.at(0).spans.at(0).style.text_color);
    }
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0], (olvan::common::Color{0, 255, 0, 255}));  // from the parent's rich text
    EXPECT_EQ(colors[1], (olvan::common::Color{255, 0, 0, 255}));  // parent without rich text: appearance
}

TEST_F(PdfImageTest, PageWithoutContentGivesNothing) {
    eng::PdfBuilder b;
    b.add_page(page(""));
    ASSERT_NE(open(b), nullptr);
    olvan::common::Page model;
    olvan::common::Document doc;
    PdfPageContent::get_page_freetext(model, doc);
    PdfPageContent::get_page_images(model, doc, true, true, nullptr);
    PdfPageContent::get_page_annots(model, doc);
    EXPECT_TRUE(model.fat_objects.empty());
    EXPECT_TRUE(model.images.empty());
    EXPECT_TRUE(model.hyperlinks.empty());
    EXPECT_FALSE(model.too_many_paths);
    // A page that exists but has no images counts 0, whereas a null page counts -1.
    EXPECT_EQ(PDFImage::get_image_count_for_pdf_page(PDFManager::get_page()), 0);
    PDFManager::close_page();
    // No page is current after close_page, so the call has to return without touching the model,
    // which is still empty from the calls above.
    PdfPageContent::get_page_images(model, doc, true, true, nullptr);  // no page: nothing
    EXPECT_TRUE(model.images.empty());
}

}  // namespace
