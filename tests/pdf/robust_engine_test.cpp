// Hostile page contents through the engine layer: values and shapes that must not overflow,
// copy without bound or run without end.

#include <string>

#include "engine_test_support.h"

namespace {

using engine_test::EngineTest;
namespace eng = quarnel::engine;

class RobustEngineTest : public EngineTest {
protected:
    void TearDown() override {
        eng::testing::set_page_scan_limits(0, 0);
        EngineTest::TearDown();
    }
};

// A /Differences run starting at the largest int (or below zero) names no one-byte code: it is
// dropped without counting past the end of int, and the codes after it keep their names.
TEST_F(RobustEngineTest, DifferencesOutsideOneByteCodesAreDropped) {
    eng::PdfBuilder b;
    const int font = b.add_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
        "/WinAnsiEncoding /Differences [2147483647 /A /B -3 /C /D /E /F 65 /G 255 /H /I] >> >>");
    eng::PdfBuilder::PageSpec p;
    p.content = "BT /F1 12 Tf 72 700 Td (AB) Tj ET";
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    const std::string path = file("differences.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document doc = open(path);
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    ASSERT_EQ(page.fonts().size(), 1u);
    const std::vector<std::pair<int, std::string>> expected = {{0, "F"}, {65, "G"}, {255, "H"}};
    EXPECT_EQ(page.fonts()[0].differences, expected);
}

// Every object under a clip keeps that clip; its points are stored once, not once per object.
TEST_F(RobustEngineTest, ClipPointsAreSharedByTheObjectsUnderTheClip) {
    std::string content = "0 0 m";
    for (int i = 0; i < 2000; ++i)
        content += " " + std::to_string(i % 600) + " " + std::to_string((i * 7) % 790) + " l";
    content += " h W n";
    for (int i = 0; i < 50; ++i) content += " 10 10 5 5 re f";
    eng::Document doc = open(one_page("clip.pdf", content));
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    const auto& objs = page.objects().objects;
    ASSERT_EQ(objs.size(), 50u);
    ASSERT_EQ(objs[0].clips.size(), 1u);
    EXPECT_EQ(objs[0].clips[0].segments.size(), 2002u);
    for (const auto& o : objs) {
        ASSERT_EQ(o.clips.size(), 1u);
        EXPECT_EQ(o.clips[0].segments.get().data(), objs[0].clips[0].segments.get().data());
    }
}

// A form that draws a form ten times, seven levels deep, paints ten million objects. The scan stops
// at its bound, says so, and rendering ends where the scan did.
TEST_F(RobustEngineTest, FormFanOutStopsAtTheScanBound) {
    eng::testing::set_page_scan_limits(2000, 0);
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    int inner = b.add_form("BT /F1 12 Tf 10 10 Td (x) Tj ET 0 0 1 1 re f", {0, 0, 612, 792},
                           "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "/X Do ";
    for (int level = 0; level < 7; ++level) {
        inner = b.add_form(ten, {0, 0, 612, 792}, "<< /XObject << /X " + std::to_string(inner) + " 0 R >> >>");
    }
    eng::PdfBuilder::PageSpec p;
    p.content = "/X Do";
    p.resources = "<< /XObject << /X " + std::to_string(inner) + " 0 R >> >>";
    b.add_page(p);
    const std::string path = file("fanout.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document doc = open(path);
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    const auto& objects = page.objects();
    EXPECT_FALSE(objects.complete);
    EXPECT_NE(objects.error.find("too complex"), std::string::npos) << objects.error;
    EXPECT_LE(objects.objects.size(), 2000u);
    EXPECT_GT(objects.objects.size(), 1000u);

    eng::RenderOptions r;
    r.width = 61;
    r.height = 79;
    // Unbounded, the drawing would run ten million forms.
    const eng::Raster raster = page.render(r);
    EXPECT_EQ(raster.width, 61);
}

// Forms nested in forms of one box each set that box as their clip: an object under them records
// it once, and a clip of another box is kept beside it.
TEST_F(RobustEngineTest, AClipRepeatedByNestedFormsIsRecordedOnce) {
    eng::PdfBuilder b;
    int form = b.add_form("10 10 20 20 re f", {0, 0, 612, 792}, "<< >>");
    for (int level = 0; level < 4; ++level)
        form = b.add_form("/X Do", {0, 0, 612, 792}, "<< /XObject << /X " + std::to_string(form) + " 0 R >> >>");
    const int narrower =
        b.add_form("/X Do", {0, 0, 300, 300}, "<< /XObject << /X " + std::to_string(form) + " 0 R >> >>");
    eng::PdfBuilder::PageSpec p;
    p.content = "/X Do /N Do";
    p.resources = "<< /XObject << /X " + std::to_string(form) + " 0 R /N " + std::to_string(narrower) + " 0 R >> >>";
    b.add_page(p);
    const std::string path = file("nested_clips.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document doc = open(path);
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    std::vector<const eng::PageObject*> squares;
    for (const auto& o : page.objects().objects)
        if (o.kind == eng::ObjectKind::Path) squares.push_back(&o);
    ASSERT_EQ(squares.size(), 2u);
    EXPECT_TRUE(squares[0]->has_clip);
    EXPECT_EQ(squares[0]->clips.size(), 1u);
    EXPECT_EQ(squares[1]->clips.size(), 2u);
    EXPECT_FLOAT_EQ(squares[1]->clip_box.x1 - squares[1]->clip_box.x0, 300.0f);
}

// A page whose scan stopped at its bound of clip records (every square under two clips) is drawn
// up to the squares the scan recorded, not on to the bound of objects.
TEST_F(RobustEngineTest, DrawingEndsWhereTheScanStoppedOnItsClipRecords) {
    eng::testing::set_page_scan_limits(0, 100);
    std::string content = "0 0 612 792 re W n 0 0 612 400 re W n";
    for (int i = 0; i < 100; ++i) content += " " + std::to_string(5 * i + 1) + " 100 3 3 re f";
    eng::Document doc = open(one_page("clipped_squares.pdf", content));
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    const std::size_t recorded = page.objects().objects.size();
    EXPECT_FALSE(page.objects().complete);
    ASSERT_GT(recorded, 10u);
    ASSERT_LT(recorded, 80u);
    eng::RenderOptions r;
    r.width = 612;
    r.height = 792;
    const eng::Raster raster = page.render(r);
    ASSERT_FALSE(raster.empty());
    // The square's middle, in the raster (y down).
    auto dark = [&](std::size_t square) {
        const int x = static_cast<int>(5 * square + 2);
        const int y = 792 - 102;
        const std::uint8_t* px = raster.pixels.data() + static_cast<std::size_t>(y) * raster.stride +
                                 static_cast<std::size_t>(x) * static_cast<std::size_t>(raster.channels);
        return px[0] < 128;
    };
    EXPECT_TRUE(dark(0));
    EXPECT_TRUE(dark(recorded - 1));
    EXPECT_FALSE(dark(recorded + 5));
    EXPECT_FALSE(dark(95));
}

}  // namespace
