// Page objects in paint order, rendering with filters, annotations and links.
#include <array>
#include <cmath>

#include "engine_test_support.h"

namespace engine_test {
namespace {

using eng::ObjectKind;

// The walk lists a form before its contents, so source ids run 1 to 8 in paint order and
// `objects[i]` has id `i + 1`. A parent id of 0 means the page itself. Forms have ids but paint
// nothing themselves, hence their paint order of -1.
TEST_F(EngineTest, FormInsideFormHasParentsAndPaintOrder) {
    eng::PdfBuilder b;
    int font = b.add_standard_font("Helvetica");
    std::string fonts = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    // Built before the outer form, whose resources must name this form's object number.
    int inner = b.add_form("0 0 1 rg 0 0 10 10 re f BT /F1 8 Tf 0 0 Td (in) Tj ET", {0, 0, 50, 50}, fonts);
    // The /Matrix moves the outer form's contents, the inner form included, by (100, 100); the box
    // and `holder_matrix` checks below rest on that shift.
    int outer =
        b.add_form("1 0 0 rg 0 0 20 20 re f /Inner Do 0 0 m 30 30 l S", {0, 0, 100, 100},
                   "<< /XObject << /Inner " + std::to_string(inner) + " 0 R >> >>", "/Matrix [1 0 0 1 100 100]");
    eng::PdfBuilder::PageSpec p;
    p.content = "0 g 10 10 5 5 re f /Outer Do 300 300 m 310 310 l S";
    p.resources = "<< /XObject << /Outer " + std::to_string(outer) + " 0 R >> >>";
    b.add_page(p);
    std::string path = file("forms.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const auto& objs = page.objects();
    EXPECT_TRUE(objs.complete);
    struct Want {
        ObjectKind kind;
        std::uint32_t parent;
        int paint, first, last;
        std::vector<std::uint32_t> path;
    } want[] = {
        {ObjectKind::Path, 0, 0, 0, 0, {0}},       {ObjectKind::Form, 0, -1, 1, 4, {1}},
        {ObjectKind::Path, 2, 1, 1, 1, {1, 0}},    {ObjectKind::Form, 2, -1, 2, 3, {1, 1}},
        {ObjectKind::Path, 4, 2, 2, 2, {1, 1, 0}}, {ObjectKind::Text, 4, 3, 3, 3, {1, 1, 1}},
        {ObjectKind::Path, 2, 4, 4, 4, {1, 2}},    {ObjectKind::Path, 0, 5, 5, 5, {2}},
    };
    // Must be an assertion that stops the test: the loop and the fixed indices below read the list
    // without further bounds checks.
    ASSERT_EQ(objs.objects.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const auto& o = objs.objects[i];
        EXPECT_EQ(o.source_id, i + 1);
        EXPECT_EQ(o.kind, want[i].kind) << i;
        EXPECT_EQ(o.parent_id, want[i].parent) << i;
        // A form covers the range of paint orders drawn inside it. The outer form spans 1 to 4
        // (red square, blue square, text, line) and the inner one 2 to 3. For a painted object,
        // first and last both equal its own order.
        EXPECT_EQ(o.paint_order, want[i].paint) << i;
        EXPECT_EQ(o.first_paint_order, want[i].first) << i;
        EXPECT_EQ(o.last_paint_order, want[i].last) << i;
        // Zero-based positions from the page down to the object. The text "in" is {1, 1, 1}:
        // second object of the page, second in the outer form, second in the inner one.
        EXPECT_EQ(o.index_path, want[i].path) << i;
    }
    // the inner square sits at (100,100) in user space: page space y = 792 - 110 .. 792 - 100
    const auto& sq = objs.objects[4];
    EXPECT_NEAR(sq.box.x0, 100, 0.01);
    EXPECT_NEAR(sq.box.y1, 692, 0.01);
    // The segments stay in the form's own coordinates (0 to 10), and `holder_matrix` carries the
    // shift that places them on the page.
    EXPECT_NEAR(sq.holder_matrix.e, 100, 1e-6);
    EXPECT_TRUE(sq.fill.valid);
    EXPECT_NEAR(sq.fill.b, 1, 1e-6);
    EXPECT_EQ(objs.objects[3].form_object_number, inner);
    // `re` as five points, object space
    ASSERT_EQ(sq.segments.size(), 5u);
    // The corners run up the left edge first: (0,0), (0,10), then the right side with x = 10, and
    // a fifth point that closes the path.
    EXPECT_EQ(sq.segments[0].type, eng::PathSegment::MoveTo);
    EXPECT_NEAR(sq.segments[1].p.x, 0, 1e-6);
    EXPECT_NEAR(sq.segments[1].p.y, 10, 1e-6);
    EXPECT_NEAR(sq.segments[3].p.x, 10, 1e-6);
    EXPECT_TRUE(sq.segments[4].close);
    EXPECT_EQ(objs.objects[5].text, "in");
    EXPECT_EQ(objs.objects[5].font_object_number, font);
}

// Each q ... Q pair keeps its state from leaking into the next object, so each entry can be
// checked for just the setting made in its own pair.
TEST_F(EngineTest, CompositingIsFlagged) {
    eng::PdfBuilder b;
    std::vector<std::uint8_t> px(4 * 4 * 3, 200), mask(16, 0);
    for (int i = 0; i < 8; ++i) mask[static_cast<std::size_t>(i)] = 255;  // top half opaque
    int img = b.add_image(4, 4, 3, px, mask);
    int group =
        b.add_form("0 0 1 rg 0 0 50 50 re f", {0, 0, 50, 50}, "", "/Group << /S /Transparency /I true /K true >>");
    eng::PdfBuilder::PageSpec p;
    // The clip line puts two rectangles into one path before `W* n`. The `n` paints nothing, so
    // the path appears only as the clip of the fill after it and adds no object of its own.
    p.content =
        "q 100 0 0 100 50 50 cm /Im Do Q "
        "q /GSm gs 1 0 0 rg 200 200 50 50 re f Q "
        "q [3 2] 1 d 4 w 2 J 1 j 0 0 m 100 0 l S Q "
        "q 0 0 100 100 re 20 20 60 60 re W* n 0 g 0 0 200 200 re f Q "
        "/Grp Do";
    // /ca sets the alpha of fills, which is why the check below reads `fill_alpha`.
    p.resources = "<< /XObject << /Im " + std::to_string(img) + " 0 R /Grp " + std::to_string(group) +
                  " 0 R >> /ExtGState << /GSm << /BM /Multiply /ca 0.5 >> >> >>";
    b.add_page(p);
    std::string path = file("comp.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    const auto& objs = page.objects().objects;
    // Four painted objects, the group form, and the square inside the group.
    ASSERT_GE(objs.size(), 6u);
    const auto& image = objs[0];
    EXPECT_EQ(image.kind, ObjectKind::Image);
    EXPECT_EQ(image.image_object_number, img);
    EXPECT_TRUE(image.image_soft_mask);
    EXPECT_EQ(image.image_width, 4);
    const auto& mul = objs[1];
    EXPECT_EQ(mul.blend, eng::BlendMode::Multiply);
    EXPECT_FLOAT_EQ(mul.fill_alpha, 0.5f);
    const auto& dashed = objs[2];
    EXPECT_TRUE(dashed.stroked);
    EXPECT_FLOAT_EQ(dashed.stroke_style.width, 4);
    EXPECT_EQ(dashed.stroke_style.dashes, (std::vector<float>{3, 2}));
    EXPECT_FLOAT_EQ(dashed.stroke_style.dash_phase, 1);
    EXPECT_EQ(dashed.stroke_style.cap, 2);
    EXPECT_EQ(dashed.stroke_style.join, 1);
    const auto& clipped = objs[3];
    EXPECT_TRUE(clipped.has_clip);
    ASSERT_EQ(clipped.clips.size(), 1u);
    EXPECT_TRUE(clipped.clips[0].even_odd);
    // Two rectangles of five points each, held as a single even-odd clip path.
    EXPECT_EQ(clipped.clips[0].segments.size(), 10u);
    // The fill reaches x = 200, but the clip's outer rectangle ends at 100.
    EXPECT_NEAR(clipped.clip_box.x1, 100, 0.01);
    const auto& grp = objs[4];
    EXPECT_EQ(grp.kind, ObjectKind::Form);
    EXPECT_TRUE(grp.group);
    EXPECT_TRUE(grp.isolated);
    EXPECT_TRUE(grp.knockout);
}

// Mean absolute difference of two BGR rasters of one size.
double mean_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // `b` must be at least as long as `a`, since both are indexed up to the length of `a`; the
    // caller checks width, height and channels first.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

// Reads a binary PPM (P6) as BGR.
bool read_ppm(const std::string& path, int* w, int* h, std::vector<std::uint8_t>* bgr) {
    // If the tool wrote no file, the magic stays empty and the function returns false, so the
    // calling test stops there instead of comparing nothing.
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> *w >> *h >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general could swallow pixel bytes that happen to have such values.
    in.get();
    if (magic != "P6" || *w <= 0) return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(*w) * *h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    bgr->resize(rgb.size());
    // PPM stores red first and the engine's three-channel rasters store blue first, so the outer
    // two bytes of each pixel change places.
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        (*bgr)[i] = rgb[i + 2];
        (*bgr)[i + 1] = rgb[i + 1];
        (*bgr)[i + 2] = rgb[i];
    }
    // False when the file held fewer bytes than its header promised.
    return bool(in);
}

TEST_F(EngineTest, RenderHasExactSizeAndMatchesTheCommandLineTool) {
    const std::string path = file("table.pdf");
    ASSERT_TRUE(qel_fixtures::write_ruled_table_pdf(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    std::string ppm = file("page.ppm");
    // At 72 dpi one pixel is one point. The size the tool chose is then asked of the engine, so
    // that the two rasters can be compared byte by byte.
    run("mutool draw -q -r 72 -o '" + ppm + "' '" + path + "' 1 2>/dev/null");
    int w = 0, h = 0;
    std::vector<std::uint8_t> tool;
    ASSERT_TRUE(read_ppm(ppm, &w, &h, &tool));
    eng::RenderOptions ro;
    ro.width = w;
    ro.height = h;
    eng::Raster r = page.render(ro);
    ASSERT_EQ(r.width, w);
    ASSERT_EQ(r.height, h);
    ASSERT_EQ(r.channels, 3);
    // Allows an average difference of under 2 levels out of 255 per channel.
    EXPECT_LT(mean_diff(r.pixels, tool), 2.0);
    // odd exact sizes are honoured
    ro.width = 301;
    ro.height = 97;
    eng::Raster odd = page.render(ro);
    EXPECT_EQ(odd.width, 301);
    EXPECT_EQ(odd.height, 97);
    // 301 * 3 = 903 bytes per row is not a multiple of four, so this also shows that rows are
    // packed without padding.
    EXPECT_EQ(odd.pixels.size(), 301u * 97u * 3u);
}

int dark_pixels(const eng::Raster& r) {
    int n = 0;
    // Steps by whole pixels for either three or four channels; a fourth channel is not looked at.
    for (std::size_t i = 0; i + 2 < r.pixels.size(); i += static_cast<std::size_t>(r.channels))
        if (r.pixels[i] < 128 && r.pixels[i + 1] < 128 && r.pixels[i + 2] < 128) ++n;
    return n;
}

TEST_F(EngineTest, RenderWithoutTextAndWithChosenObjectsOnly) {
    std::string path = one_page("mix.pdf", "BT /F1 40 Tf 20 20 Td (TEXT) Tj ET 0 g 150 10 40 40 re f", "", 200, 60);
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    eng::RenderOptions ro;
    ro.width = 200;
    ro.height = 60;
    int all = dark_pixels(page.render(ro));
    // A bit mask with one bit per kind, the bit's position being the enum value.
    ro.exclude_kinds = 1u << static_cast<unsigned>(ObjectKind::Text);
    int no_text = dark_pixels(page.render(ro));
    EXPECT_NEAR(no_text, 40 * 40, 100);  // the square alone
    EXPECT_GT(all, no_text + 200);
    // only the text, on a transparent background with straight alpha
    eng::RenderOptions only;
    only.width = 200;
    only.height = 60;
    only.format = eng::PixelFormat::BGRA;
    only.transparent = true;
    // The text is the first object in the content, so its source id is 1.
    only.only_sources = {1};
    eng::Raster t = page.render(only);
    ASSERT_EQ(t.channels, 4);
    int opaque_in_square = 0, opaque = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            std::uint8_t a = t.pixels[t.stride * y + x * 4 + 3];
            if (a > 200) {
                ++opaque;
                // The square covers x 150 to 190 and, with y down on a page 60 high, y 10 to 50.
                // The window is two pixels smaller on each side to keep clear of its edges.
                if (x >= 152 && x < 188 && y >= 12 && y < 48) ++opaque_in_square;
            }
        }
    // Shows that the text was drawn; without this, a blank raster would pass the check on the
    // square.
    EXPECT_GT(opaque, 200);
    EXPECT_EQ(opaque_in_square, 0);
}

TEST_F(EngineTest, LinksAnnotationsAndWidgets) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p1;
    // The link on the first page names the second page's object number before that page exists, so
    // the number is reserved here and filled by `add_page(p2, page2)`.
    int page2 = b.reserve();
    int ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "0 0 1 rg 0 0 100 20 re f");
    p1.annots =
        "[ << /Type /Annot /Subtype /Link /Rect [72 700 172 720] /Border [0 0 0] /Dest [" + std::to_string(page2) +
        " 0 R /XYZ 50 600 0] >> "
        "<< /Type /Annot /Subtype /Link /Rect [72 600 172 620] /Dest [77 0 R /Fit] >> "
        "<< /Type /Annot /Subtype /Link /Rect [72 500 172 520] /A << /S /URI /URI (https://example.org/x) >> >> "
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [300 300 400 320] /F 4 /DA (/Helv 9 Tf 0 g) "
        ">> "
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (shown) /V (Two) /DA (/Helv 9 Tf 0 g) /Rect [300 200 400 220] /F "
        "4 /AP << /N " +
        std::to_string(ap) + " 0 R >> >> ]";
    b.add_page(p1);
    int helv = b.add_standard_font("Helvetica");
    b.set_catalog_extra("/AcroForm << /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> >>");
    eng::PdfBuilder::PageSpec p2;
    // With a rotated target page, the link's point is right only if it went through that page's
    // own transform, not a plain flip of y.
    p2.rotate = 90;
    b.add_page(p2, page2);
    std::string path = file("links.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    ASSERT_EQ(d.page_count(), 2);
    eng::Page page = d.load_page(0);
    auto links = page.links();
    ASSERT_EQ(links.size(), 2u);  // the link to object 77 (no page) is dropped
    EXPECT_EQ(links[0].target_page, 1);
    EXPECT_NEAR(links[0].page_rect.y0, 792 - 720, 0.01);
    ASSERT_TRUE(links[0].has_point);
    // (50, 600) on the rotated second page, in its page space
    eng::Page second = d.load_page(1);
    eng::Point want = second.geometry().user_to_page.apply(eng::Point{50, 600});
    EXPECT_NEAR(links[0].target_point.x, want.x, 0.5);
    EXPECT_NEAR(links[0].target_point.y, want.y, 0.5);
    EXPECT_EQ(links[1].uri, "https://example.org/x");
    auto annots = page.annotations();
    // Annotations keep the link that `links()` dropped, so the widgets sit at indices 3 and 4
    // here.
    ASSERT_EQ(annots.size(), 5u);
    EXPECT_TRUE(annots[3].is_widget);
    EXPECT_EQ(annots[3].field_type, "Tx");
    EXPECT_EQ(annots[3].field_value, "Ann");
    EXPECT_EQ(annots[3].default_appearance, "/Helv 9 Tf 0 g");
    EXPECT_FALSE(annots[3].has_normal_appearance);
    EXPECT_TRUE(annots[4].has_normal_appearance);
    // the widget without an appearance draws nothing; the one with one draws its blue box
    eng::RenderOptions ro;
    ro.width = 612;
    ro.height = 792;
    eng::Raster r = page.render(ro);
    auto px = [&](int x, int y) {
        return &r.pixels[r.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3];
    };
    EXPECT_EQ(px(350, 792 - 310)[0], 255);
    EXPECT_EQ(px(350, 792 - 310)[2], 255);  // white: hidden
    EXPECT_GT(px(350, 792 - 210)[0], 200);  // blue
    EXPECT_LT(px(350, 792 - 210)[2], 50);
    ro.widgets = false;
    eng::Raster nw = page.render(ro);
    // Reads the red byte: 255 on white paper, near 0 if the blue box were still drawn.
    EXPECT_EQ(nw.pixels[nw.stride * (792 - 210) + 350 * 3 + 2], 255);
    // one annotation alone, transparent
    eng::Raster one = page.render_annotation(4, eng::Matrix{}, 612, 792);
    ASSERT_EQ(one.channels, 4);
    EXPECT_EQ(one.pixels[one.stride * (792 - 210) + 350 * 4 + 3], 255);
    EXPECT_EQ(one.pixels[one.stride * 10 + 10 * 4 + 3], 0);
    // an appearance put back from a kept copy (the rollback of a regeneration)
    eng::ObjRef before = page.dict().get("Annots").at(4).get("AP").get("N");
    ASSERT_EQ(before.kind(), eng::ObjKind::Stream);
    auto old_bytes = before.stream_bytes();
    // Widget 3 had no normal appearance; it is given the stream of widget 4, and the bytes read
    // back through the page dictionary must match.
    EXPECT_TRUE(page.replace_widget_normal_appearance(3, before));
    EXPECT_EQ(page.dict().get("Annots").at(3).get("AP").get("N").stream_bytes(), old_bytes);
    EXPECT_FALSE(page.regenerate_widget_appearance(0));  // a link is no widget
}

// An annotation drawn alone shows the appearance asked for: normal, rollover or down; one
// without the state asked for shows its normal appearance, and the page keeps drawing the normal.
TEST_F(EngineTest, AnnotationAppearancesOfEachState) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p;
    const char* box = "/Type /XObject /Subtype /Form /BBox [0 0 100 20]";
    const int red = b.add_stream(box, "1 0 0 rg 0 0 100 20 re f");
    const int green = b.add_stream(box, "0 1 0 rg 0 0 100 20 re f");
    const int blue = b.add_stream(box, "0 0 1 rg 0 0 100 20 re f");
    // The first annotation has a different colour for each state; the second has only /N, to
    // exercise the fallback to the normal appearance.
    p.annots = "[ << /Type /Annot /Subtype /Square /Rect [100 700 200 720] /F 4 /AP << /N " + std::to_string(red) +
               " 0 R /R " + std::to_string(green) + " 0 R /D " + std::to_string(blue) +
               " 0 R >> >> << /Type /Annot /Subtype /Square /Rect [100 600 200 620] /F 4 /AP << /N " +
               std::to_string(red) + " 0 R >> >> ]";
    b.add_page(p);
    const std::string path = file("appearances.pdf");
    ASSERT_TRUE(b.write(path));
    eng::Document d = open(path);
    eng::Page page = d.load_page(0);
    // BGRA at a point inside the annotation's box (page space, y down).
    auto colour = [&](int index, eng::AppearanceState state, int y) {
        const eng::Raster r = page.render_annotation(index, eng::Matrix{}, 612, 792, state);
        // An EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(r.channels, 4);
        // x = 150 is the middle of both boxes. The callers' y values are their middles too: 792 -
        // 710 = 82 and 792 - 610 = 182.
        const std::uint8_t* px = &r.pixels[r.stride * static_cast<std::size_t>(y) + 150 * 4];
        return std::array<int, 4>{px[0], px[1], px[2], px[3]};
    };
    using S = eng::AppearanceState;
    // The bytes are in BGRA order, so {0, 0, 255, 255} is opaque red and {255, 0, 0, 255} opaque
    // blue.
    EXPECT_EQ(colour(0, S::Normal, 82), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(colour(0, S::Rollover, 82), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(colour(0, S::Down, 82), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(colour(1, S::Down, 182), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(colour(0, S::Normal, 82), (std::array<int, 4>{0, 0, 255, 255}));  // back at rest
}

}  // namespace
}  // namespace engine_test
