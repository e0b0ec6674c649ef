// Stage 1 collects a page's content besides its text: images, annotation marks and pictures,
// links and FreeText paragraphs, as the options ask.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "format_traits_of.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;

namespace {

// Runs stage 1 alone on a small PDF built at run time and checks which content besides plain text
// reaches the page, once with images and annotations asked for and once with default options.
// StageOne turns the save step into a no-op, so its output path only serves the constructor, and
// it asks for the source-object index. The fixture makes a fresh directory and initialises the
// library before a converter is built; the test then writes the PDF there, parses it and reads the
// resulting document.
class StageOne : public quarnel::common::Converter {
public:
    StageOne(const std::string& input, const ConvertOptions& o)
        : Converter(input, "", "/tmp/qel_intake_content_unused", qel_test::traits_of(olvan::common::kConvertDocx),
                    InternalConvertOptions(o)) {}
    int save_document() override { return 0; }
    bool needs_pdf_source_object_index() const override { return true; }
};

// One page: a picture, a highlighted word, a web link, a link to page 2, an ink stroke and a
// FreeText note; a second empty page.
std::string write_fixture(const fs::path& dir) {
    eng::PdfBuilder b;
    std::vector<std::uint8_t> px(64 * 64 * 3, 90);
    const int img = b.add_image(64, 64, 3, px);
    // The page link in the annotations needs the second page's object number before that page
    // exists, so the number is reserved here and handed to add_page at the end.
    const int second = b.reserve();
    // Both forms are as large as the rectangles of their annotations, 50 x 50 for the ink at
    // 300-350 and 100 x 20 for the note at 300-400 x 700-720, so their appearances are drawn
    // unscaled.
    const int ink = b.add_form("1 0 0 RG 2 w 0 0 m 50 50 l S", {0, 0, 50, 50}, "");
    const int note = b.add_form("BT /Helv 11 Tf 2 4 Td (Note) Tj ET", {0, 0, 100, 20},
                                "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    eng::PdfBuilder::PageSpec p;
    p.content = "BT /F1 12 Tf 72 700 Td (Highlighted words) Tj ET q 128 0 0 128 72 400 cm /I Do Q";
    p.resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /I " +
                  std::to_string(img) + " 0 R >> >>";
    p.annots =
        "[ << /Type /Annot /Subtype /Highlight /Rect [72 695 200 712] "
        "/QuadPoints [72 712 200 712 72 695 200 695] /C [1 1 0] >> "
        "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /A << /S /URI /URI (https://example.org) >> >> "
        "<< /Type /Annot /Subtype /Link /Rect [72 560 200 580] /Dest [" +
        std::to_string(second) +
        " 0 R /XYZ 0 792 0] >> "
        "<< /Type /Annot /Subtype /Ink /Rect [300 300 350 350] /AP << /N " +
        std::to_string(ink) +
        " 0 R >> >> "
        "<< /Type /Annot /Subtype /FreeText /Rect [300 700 400 720] /Contents (Note) /DA (/Helv 11 Tf 1 0 0 rg) "
        "/AP << /N " +
        std::to_string(note) + " 0 R >> >> ]";
    b.add_page(p);
    b.add_page(eng::PdfBuilder::PageSpec{}, second);
    const std::string path = (dir / "content.pdf").string();
    // A failed write yields an empty path, which the test asserts against before it converts
    // anything.
    return b.write(path) ? path : std::string();
}

class IntakeContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_intake_content_XXXXXX";
        // mkdtemp replaces the X's in place, so the template has to be a writable array; a failure
        // here ends SetUp and the test body is skipped.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove_all("/tmp/qel_intake_content_unused");
    }
    fs::path dir;
};

TEST_F(IntakeContentTest, PagesCarryImagesAnnotationsLinksAndFreeText) {
    const std::string pdf = write_fixture(dir);
    ASSERT_FALSE(pdf.empty());
    ConvertOptions o;
    o.include_images = true;
    o.include_annotations = true;
    StageOne c(pdf, o);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    const auto& pages = c.get_document().pages;
    ASSERT_EQ(pages.size(), 2u);
    const olvan::common::Page& page = pages[0];
    int content = 0, annotation = 0;
    for (const auto& image : page.images) {
        if (image.is_annotation) {
            ++annotation;
        } else {
            ++content;
            EXPECT_FALSE(image.source_ids.empty());  // traced to its source object
            EXPECT_TRUE(image.provenance_exact);
        }
    }
    EXPECT_EQ(content, 1);
    EXPECT_EQ(annotation, 1);  // the ink stroke; the FreeText note is read as text
    // The highlight arrives as a fill and is not counted among the annotation pictures.
    ASSERT_EQ(page.fills.size(), 1u);
    ASSERT_EQ(page.hyperlinks.size(), 2u);
    EXPECT_EQ(page.hyperlinks[0].uri, "https://example.org");
    // Page indexes count from 0, so the link to the second page holds 1, and link_targets uses the
    // same number as its key.
    EXPECT_EQ(page.hyperlinks[1].dest_page, 1);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    EXPECT_EQ(c.get_document().link_targets.count(1), 1u);

    // without the options only the text and the FreeText frame come in
    StageOne plain(pdf, ConvertOptions{});
    ASSERT_EQ(plain.parse_document_original_data(), 0);
    const olvan::common::Page& bare = plain.get_document().pages.at(0);
    EXPECT_TRUE(bare.images.empty());
    EXPECT_TRUE(bare.hyperlinks.empty());
    EXPECT_TRUE(bare.fills.empty());
    EXPECT_EQ(bare.fat_objects.size(), 1u);
}

}  // namespace
