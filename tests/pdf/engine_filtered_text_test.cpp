// Renders of chosen objects leave out the glyph layout of text they cannot paint, and draw the
// same pixels as when every text show is laid out.
#include <cstdint>

#include "engine_test_support.h"

namespace engine_test {
namespace {

using eng::ObjectKind;

// Four text shows (Tj, TJ, ' and "), then a blue square path and a 4x4 grey image.
const char* kShows = "BT /F1 12 Tf 14 TL 10 80 Td (Hello) Tj [(Wor) -200 (ld)] TJ (next) ' 1 0.5 (quote) \" ET ";
const char* kPictures = "0 0 1 rg 120 20 40 40 re f q 40 0 0 40 20 10 cm /Im1 Do Q";

// Resets the switch even when an assertion leaves the test early.
struct ShortcutOff {
    ShortcutOff() { eng::testing::set_text_shows_left_out_enabled(false); }
    ~ShortcutOff() { eng::testing::set_text_shows_left_out_enabled(true); }
};

std::uint32_t first_of_kind(const eng::Page& page, ObjectKind kind) {
    for (const eng::PageObject& o : page.objects().objects) {
        if (o.kind == kind) return o.source_id;
    }
    return 0;
}

eng::RenderOptions transparent_render() {
    eng::RenderOptions o;
    o.width = 400;
    o.height = 200;
    o.format = eng::PixelFormat::BGRA;
    o.transparent = true;
    o.annotations = false;
    o.widgets = false;
    return o;
}

class FilteredTextTest : public EngineTest {
protected:
    eng::Page page_with(const std::string& name, const std::string& content, const std::string& extra = "") {
        eng::PdfBuilder b;
        const int font = b.add_standard_font("Helvetica");
        const int image = b.add_image(4, 4, 1, std::vector<std::uint8_t>(16, 128));
        eng::PdfBuilder::PageSpec p;
        p.width = 200;
        p.height = 100;
        p.content = content;
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(image) +
                      " 0 R >> " + extra + " >>";
        b.add_page(p);
        const std::string path = file(name);
        EXPECT_TRUE(b.write(path));
        doc_ = open(path);
        return doc_.load_page(0);
    }

    eng::Document doc_;
};

TEST_F(FilteredTextTest, RendersOfChosenObjectsMatchTheFullLayoutAndLeaveOutOnlyUnpaintableShows) {
    struct Case {
        const char* name;
        std::string content;
        std::string resources;
        bool with_text;          // the filter lets the first text show through
        bool exclude_text_kind;  // a render of everything but the text (and the path)
        std::uint64_t shows_left_out;
    };
    const std::string fill = kShows;
    const Case cases[] = {
        {"image alone", fill + kPictures, "", false, false, 4},
        {"everything but text", fill + kPictures, "", false, true, 4},
        {"text chosen as well", fill + kPictures, "", true, false, 0},
        // Text that clips the image after it, is shown invisible, paints a shading through itself
        // or sits in a group of a blend mode sends calls past every filter: none is left out.
        {"clipping text", "BT /F1 40 Tf 7 Tr 15 15 Td (WW) Tj ET " + std::string(kPictures), "", false, false, 0},
        {"invisible text", "BT /F1 12 Tf 3 Tr 10 80 Td (hidden) Tj ET " + std::string(kPictures), "", false, false, 0},
        {"shaded text", "/Pattern cs /P1 scn BT /F1 30 Tf 10 60 Td (Sh) Tj ET " + std::string(kPictures),
         "/Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >> >> >> >>",
         false, false, 0},
        {"multiplied text", "/M gs BT /F1 30 Tf 10 60 Td (Mu) Tj ET " + std::string(kPictures),
         "/ExtGState << /M << /BM /Multiply >> >>", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Page page = page_with(std::string(c.name) + ".pdf", c.content, c.resources);
        const std::uint32_t image = first_of_kind(page, ObjectKind::Image);
        const std::uint32_t path = first_of_kind(page, ObjectKind::Path);
        ASSERT_NE(image, 0u);
        ASSERT_NE(path, 0u);
        eng::RenderOptions o = transparent_render();
        if (c.exclude_text_kind) {
            o.exclude_kinds = 1u << static_cast<unsigned>(ObjectKind::Text);
            o.exclude_sources = {path};
        } else {
            o.only_sources = {image};
            if (c.with_text) o.only_sources.push_back(first_of_kind(page, ObjectKind::Text));
        }

        const std::uint64_t before = eng::testing::text_shows_left_out();
        const eng::Raster quick = page.render(o);
        EXPECT_EQ(eng::testing::text_shows_left_out() - before, c.shows_left_out);
        eng::Raster full;
        {
            ShortcutOff off;
            full = page.render(o);
        }
        ASSERT_FALSE(full.empty());
        ASSERT_EQ(quick.pixels.size(), full.pixels.size());
        EXPECT_TRUE(quick.pixels == full.pixels);

        // The image is drawn at its place (page 20..60 x 50..90 in y-down points, twice as many
        // pixels), and nothing of the square beside it.
        auto alpha = [&](int x, int y) { return quick.pixels[quick.stride * y + x * 4 + 3]; };
        if (c.content.find("7 Tr") == std::string::npos) {
            EXPECT_EQ(alpha(80, 140), 255);
        }
        EXPECT_EQ(alpha(280, 120), 0);
    }
}

TEST_F(FilteredTextTest, ObjectsAfterLeftOutShowsKeepTheirIds) {
    // Were a left-out show not counted, the id of the square would name the image (or nothing).
    eng::Page page = page_with("ids.pdf", std::string(kShows) + kPictures);
    eng::RenderOptions o = transparent_render();
    o.only_sources = {first_of_kind(page, ObjectKind::Path)};
    const std::uint64_t before = eng::testing::text_shows_left_out();
    const eng::Raster r = page.render(o);
    ASSERT_GT(eng::testing::text_shows_left_out(), before);
    ASSERT_FALSE(r.empty());
    auto pixel = [&](int x, int y) { return &r.pixels[r.stride * y + x * 4]; };
    // The square covers page x 120..160, y-down 40..80: pixels 240..320 x 80..160, blue.
    const std::uint8_t* inside = pixel(280, 120);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[2], 0);
    EXPECT_EQ(pixel(80, 140)[3], 0);  // no image
}

}  // namespace
}  // namespace engine_test
