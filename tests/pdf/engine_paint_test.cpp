// Painting that is not plain paths: shadings, shading and tiling patterns; widget appearances.
#include "engine_test_support.h"

namespace engine_test {
namespace {

TEST_F(EngineTest, ShadingsAndPatternFillsAreRecordedWithTheirKinds) {
    eng::PdfBuilder b;
    int axial = b.add_object(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    int radial = b.add_object(
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 50] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 0] /N 1 >> >>");
    int shading_pattern =
        b.add_object("<< /Type /Pattern /PatternType 2 /Shading " + std::to_string(radial) + " 0 R >>");
    int tiling = b.add_stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
        "/XStep 10 /YStep 10 /Resources << >>",
        "0 0 0 rg 0 0 5 5 re f 2 2 m 8 8 l S");
    eng::PdfBuilder::PageSpec p;
    p.content =
        "q 0 0 200 100 re W n /Sh1 sh Q "
        "/Pattern cs /P1 scn 0 200 100 100 re f "
        "/Pattern cs /T1 scn 200 200 100 100 re f";
    p.resources = "<< /Shading << /Sh1 " + std::to_string(axial) + " 0 R >> /Pattern << /P1 " +
                  std::to_string(shading_pattern) + " 0 R /T1 " + std::to_string(tiling) + " 0 R >> >>";
    b.add_page(p);
    std::string path = file("shade.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const auto& po = page.objects();
    EXPECT_TRUE(po.complete) << po.error;
    // the tile's own rectangle and line are not page objects
    ASSERT_EQ(po.objects.size(), 3u);
    const auto& sh = po.objects[0];
    EXPECT_EQ(sh.kind, eng::ObjectKind::Shading);
    EXPECT_EQ(sh.shading_type, 2);
    EXPECT_EQ(sh.shading_object_number, axial);
    EXPECT_EQ(sh.resource_name, "Sh1");
    // the shading fills the clip: its box is the clipped area (page space, y down)
    EXPECT_NEAR(sh.box.x0, 0, 0.5);
    EXPECT_NEAR(sh.box.x1, 200, 0.5);
    EXPECT_NEAR(sh.box.y1, 792, 0.5);
    EXPECT_NEAR(sh.box.y0, 692, 0.5);
    for (int i : {1, 2}) {
        const auto& o = po.objects[static_cast<std::size_t>(i)];
        EXPECT_EQ(o.kind, eng::ObjectKind::Path) << i;
        EXPECT_TRUE(o.filled) << i;
        EXPECT_TRUE(o.fill_pattern) << i;
        EXPECT_EQ(o.paint_order, i);
    }
    // the shading paints red at its start and blue at its end
    eng::RenderOptions ro;
    ro.width = 612;
    ro.height = 792;
    eng::Raster r = page.render(ro);
    auto px = [&](int x, int y) {
        return &r.pixels[r.stride * static_cast<std::size_t>(792 - y) + static_cast<std::size_t>(x) * 3];
    };
    EXPECT_GT(px(2, 50)[2], 200);
    EXPECT_LT(px(2, 50)[0], 60);
    EXPECT_GT(px(197, 50)[0], 200);
    EXPECT_LT(px(197, 50)[2], 60);
    EXPECT_EQ(px(300, 50)[0], 255);  // outside the clip
    // without shadings the shading object leaves white behind
    ro.exclude_kinds = 1u << static_cast<unsigned>(eng::ObjectKind::Shading);
    eng::Raster no_sh = page.render(ro);
    EXPECT_EQ(no_sh.pixels[no_sh.stride * (792 - 50) + 100 * 3], 255);
}

// A text field with a stale appearance (index 0), one without any (index 1), and a link (2).
std::string widget_pdf(eng::PdfBuilder& b) {
    int helv = b.add_standard_font("Helvetica");
    int stale = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv " +
                                 std::to_string(helv) + " 0 R >> >>",
                             "/Tx BMC BT /Helv 10 Tf 2 5 Td (Stale) Tj ET EMC");
    int page = b.reserve();
    int w1 = b.add_object(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (first) /V (Hello) /DA (/Helv 10 Tf 0 g) "
        "/Rect [50 700 250 720] /F 4 /P " +
        std::to_string(page) + " 0 R /AP << /N " + std::to_string(stale) + " 0 R >> >>");
    int w2 = b.add_object(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (second) /V (World) /DA (/Helv 10 Tf 0 g) "
        "/Rect [50 600 250 620] /F 4 /P " +
        std::to_string(page) + " 0 R >>");
    b.set_catalog_extra("/AcroForm << /Fields [" + std::to_string(w1) + " 0 R " + std::to_string(w2) +
                        " 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> >>");
    eng::PdfBuilder::PageSpec p;
    p.annots = "[" + std::to_string(w1) + " 0 R " + std::to_string(w2) +
               " 0 R << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (x) >> >> ]";
    b.add_page(p, page);
    return "";
}

std::string text_of(const eng::ObjRef& stream) {
    auto bytes = stream.stream_bytes();
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(EngineTest, WidgetAppearanceIsRegeneratedAndCanBeRolledBack) {
    eng::PdfBuilder b;
    widget_pdf(b);
    std::string path = file("widgets.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    auto normal = [&](int i) { return page.dict().get("Annots").at(i).get("AP").get("N"); };
    eng::ObjRef stale = normal(0);
    ASSERT_EQ(stale.kind(), eng::ObjKind::Stream);
    EXPECT_TRUE(normal(1).is_null());
    // the widget without an appearance is hidden before
    eng::RenderOptions ro;
    ro.width = 612;
    ro.height = 792;
    auto dark_in = [&](const eng::Raster& r, int x0, int x1, int ytop) {
        int dark = 0;
        for (int y = 792 - ytop; y < 792 - ytop + 20; ++y)
            for (int x = x0; x < x1; ++x)
                dark += r.pixels[r.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3] < 128;
        return dark;
    };
    EXPECT_EQ(dark_in(page.render(ro), 50, 250, 620), 0);

    struct Case {
        int index;
        bool ok;
        const char* text;  // expected in the new appearance
    } cases[] = {{0, true, "(Hello) Tj"}, {1, true, "(World) Tj"}, {2, false, nullptr}, {7, false, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(page.regenerate_widget_appearance(c.index), c.ok) << c.index;
        if (!c.text) continue;
        eng::ObjRef n = normal(c.index);
        ASSERT_EQ(n.kind(), eng::ObjKind::Stream) << c.index;
        EXPECT_NE(text_of(n).find(c.text), std::string::npos) << text_of(n);
    }
    EXPECT_NE(normal(0).object_number(), stale.object_number());
    // with its regenerated appearance the field draws its value
    EXPECT_GT(dark_in(page.render(ro), 50, 250, 620), 10);
    // the appearance taken before stays readable and can be put back
    EXPECT_NE(text_of(stale).find("(Stale) Tj"), std::string::npos);
    ASSERT_TRUE(page.replace_widget_normal_appearance(0, stale));
    EXPECT_EQ(text_of(normal(0)), text_of(stale));
    // the regenerated appearances survive a save
    std::string saved = file("widgets-saved.pdf");
    ASSERT_TRUE(d.save(saved));
    eng::Document again = open(saved);
    eng::Page p2 = again.load_page(0);
    EXPECT_NE(text_of(p2.dict().get("Annots").at(1).get("AP").get("N")).find("(World) Tj"), std::string::npos);
}

// The engine's store of loaded resources is smaller than the pictures of a long document: each
// page must still draw its own picture once the pictures of the pages before have been let go,
// and a picture larger than the whole store must draw as well (twice on its page, and again
// when its page is opened a second time).
TEST_F(EngineTest, PagesDrawTheirOwnPicturesPastTheStoreBound) {
    struct Rgb {
        int r, g, b;
    };
    auto colour_of = [](int page) { return Rgb{(page * 37 + 20) % 256, (page * 91 + 60) % 256, 250 - page * 3}; };
    auto solid = [](int w, int h, Rgb c) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
        for (std::size_t i = 0; i < px.size(); i += 3) {
            px[i] = static_cast<std::uint8_t>(c.r);
            px[i + 1] = static_cast<std::uint8_t>(c.g);
            px[i + 2] = static_cast<std::uint8_t>(c.b);
        }
        return px;
    };
    constexpr int kPages = 64;  // 64 pictures of 300 x 300 decode to about 17 MB
    eng::PdfBuilder b;
    {
        // page 0: one picture of 2,200 x 2,000 (13 MB decoded), drawn left and right
        int big = b.add_image(2200, 2000, 3, solid(2200, 2000, colour_of(0)));
        eng::PdfBuilder::PageSpec p;
        p.content = "q 300 0 0 792 0 0 cm /Im Do Q q 300 0 0 792 312 0 cm /Im Do Q";
        p.resources = "<< /XObject << /Im " + std::to_string(big) + " 0 R >> >>";
        b.add_page(p);
    }
    for (int i = 1; i < kPages; ++i) {
        int img = b.add_image(300, 300, 3, solid(300, 300, colour_of(i)));
        eng::PdfBuilder::PageSpec p;
        p.content = "q 612 0 0 792 0 0 cm /Im Do Q";
        p.resources = "<< /XObject << /Im " + std::to_string(img) + " 0 R >> >>";
        b.add_page(p);
    }
    std::string path = file("pictures.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    ASSERT_EQ(d.page_count(), kPages);

    eng::RenderOptions ro;
    ro.width = 61;
    ro.height = 79;
    auto expect_colour_at = [&](const eng::Raster& r, int x, int y, Rgb c, int page) {
        ASSERT_FALSE(r.empty()) << page;
        const std::uint8_t* px = &r.pixels[r.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3];
        EXPECT_NEAR(px[2], c.r, 2) << "page " << page << " at " << x;
        EXPECT_NEAR(px[1], c.g, 2) << "page " << page << " at " << x;
        EXPECT_NEAR(px[0], c.b, 2) << "page " << page << " at " << x;
    };
    auto check_big_page = [&] {
        eng::Page page = d.load_page(0);
        eng::Raster r = page.render(ro);
        expect_colour_at(r, 15, 40, colour_of(0), 0);
        expect_colour_at(r, 46, 40, colour_of(0), 0);
        expect_colour_at(r, 30, 40, Rgb{255, 255, 255}, 0);  // the gap between the two
    };
    check_big_page();
    for (int i = 1; i < kPages; ++i) {
        eng::Page page = d.load_page(i);
        expect_colour_at(page.render(ro), 30, 40, colour_of(i), i);
    }
    check_big_page();
    // and the first small pictures again, long since pushed out
    for (int i = 1; i < 4; ++i) {
        eng::Page page = d.load_page(i);
        expect_colour_at(page.render(ro), 30, 40, colour_of(i), i);
    }
}

}  // namespace
}  // namespace engine_test
