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

}  // namespace
