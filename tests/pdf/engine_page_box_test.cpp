// Page boxes that cannot frame a page (empty, not numbers, absurdly large, inverted) are replaced
// by a sound one, and the page's text keeps its place on the page.
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace {

using namespace engine_test;

class PageBoxTest : public EngineTest {
protected:
    // Pages with the given /MediaBox values (empty: a 595 x 842 page), each with a line of text at
    // (72, 700) in user space and an optional CropBox.
    std::string pages(const std::string& name, const std::vector<std::string>& media_boxes,
                      const std::string& extra = "") {
        eng::PdfBuilder b;
        const int font = b.add_standard_font("Helvetica");
        for (const std::string& box : media_boxes) {
            eng::PdfBuilder::PageSpec p;
            p.width = 595;
            p.height = 842;
            p.raw_media_box = box;
            p.content = "BT /F1 12 Tf 72 700 Td (Boxed words stay) Tj ET";
            p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
            p.extra_entries = extra;
            b.add_page(p);
        }
        const std::string path = file(name);
        EXPECT_TRUE(b.write(path));
        return path;
    }

    static std::string text_of(const eng::Page& page) {
        std::string out;
        for (const auto& c : page.text_page().chars) {
            if (c.unicode > 0 && c.unicode < 128) out += static_cast<char>(c.unicode);
        }
        return out;
    }
};

TEST_F(PageBoxTest, UnsoundMediaBoxesAreReplacedAndTheTextStaysOnThePage) {
    struct Case {
        const char* name;
        std::string box;
        double width, height;  // the page the repair gives
    };
    const std::string huge = "[0 0 " + std::string(31, '9') + " " + std::string(31, '9') + "]";
    const std::vector<Case> cases = {
        {"zero", "[0 0 0 0]", 595, 842},     // the other pages' size (the content fits it)
        {"nan", "[0 0 nan 842]", 595, 842},  // not a number
        {"huge", huge, 595, 842},
        {"far", "[1000000 1000000 1000612 1000792]", 595, 842},  // far from everything
        {"short", "[0 0 612]", 595, 842},
        {"inverted", "[612 792 0 0]", 612, 792},  // sound once its corners are ordered: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first page is the hostile one; two sound pages give the usual size.
        const std::string path = pages(std::string(c.name) + ".pdf", {c.box, "", ""});
        eng::Document doc = open(path);
        ASSERT_EQ(doc.page_count(), 3);
        eng::Page page = doc.load_page(0);
        ASSERT_TRUE(page);
        EXPECT_NEAR(page.geometry().width, c.width, 0.5);
        EXPECT_NEAR(page.geometry().height, c.height, 0.5);
        EXPECT_EQ(text_of(page), "Boxed words stay");
        const auto& chars = page.text_page().chars;
        ASSERT_FALSE(chars.empty());
        // The text lies inside the page's boxes.
        const eng::Point o = chars.front().origin;
        for (const eng::Rect& box : {page.geometry().media_box, page.geometry().crop_box}) {
            EXPECT_LT(box.x0, o.x);
            EXPECT_GT(box.x1, o.x);
            EXPECT_LT(box.y0, o.y);
            EXPECT_GT(box.y1, o.y);
        }
    }
}

// A lone page with an empty box and content larger than a Letter page takes the bounds of its
// content; a CropBox that shows nothing of a sound MediaBox is dropped.
TEST_F(PageBoxTest, ContentBoundsAndEmptyCropBoxes) {
    {
        eng::PdfBuilder b;
        eng::PdfBuilder::PageSpec p;
        p.raw_media_box = "[0 0 0 0]";
        p.content = "0 0 1 rg 100 100 1000 1500 re f";
        b.add_page(p);
        const std::string path = file("wide.pdf");
        ASSERT_TRUE(b.write(path));
        eng::Document doc = open(path);
        eng::Page page = doc.load_page(0);
        ASSERT_TRUE(page);
        EXPECT_NEAR(page.geometry().width, 1000 + 72, 1);
        EXPECT_NEAR(page.geometry().height, 1500 + 72, 1);
    }
    {
        const std::string path = pages("crop.pdf", {"[0 0 612 792]"}, "/CropBox [700 700 700 700]");
        eng::Document doc = open(path);
        eng::Page page = doc.load_page(0);
        ASSERT_TRUE(page);
        EXPECT_NEAR(page.geometry().width, 612, 0.5);
        EXPECT_NEAR(page.geometry().height, 792, 0.5);
        EXPECT_EQ(text_of(page), "Boxed words stay");
    }
}

}  // namespace
