// Image-page detection: from the page objects alone, whether a page is essentially one picture
// (little real text, a third of the page painted) and so better read by OCR.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"

namespace {

using quarnel::base::PDFManager;
namespace eng = quarnel::engine;
using namespace document_test;

// A Letter page (612 x 792: a quarter of the longer side is 198 points, a third of the area
// 161,568 square points). /F1 Helvetica, /Im1 a grey picture, /Fm1 a form with `form` as content.
struct PageCase {
    const char* name;
    std::string content;
    std::string form;  // empty: no form
    std::string form_resources;
    bool image_page;
};

// 40 letters of Helvetica at 12 points: about 230 points wide, more than a quarter of 792.
const std::string kLongLine = "(Scanned letter text recognised by OCR here) Tj";
std::string text(const std::string& show, double x = 72, double y = 700, const std::string& mode = "") {
    return "BT /F1 12 Tf " + mode + std::to_string(x) + " " + std::to_string(y) + " Td " + show + " ET\n";
}
std::string picture(double x, double y, double w, double h) {
    return "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " " + std::to_string(x) + " " + std::to_string(y) +
           " cm /Im1 Do Q\n";
}
const std::string kFullPicture = picture(0, 0, 612, 792);

bool write_case(const std::string& path, const PageCase& c) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const int image = b.add_image(2, 2, 1, {40, 200, 200, 40});
    const std::string fonts = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
    const std::string images = "/XObject << /Im1 " + std::to_string(image) + " 0 R";
    std::string xobjects = images;
    if (!c.form.empty()) {
        const int form =
            b.add_form(c.form, {0, 0, 612, 792}, "<< " + fonts + " " + images + " >> " + c.form_resources + " >>");
        xobjects += " /Fm1 " + std::to_string(form) + " 0 R";
    }
    eng::PdfBuilder::PageSpec p;
    p.content = c.content;
    p.resources = "<< " + fonts + " " + xobjects + " >> /ExtGState << /Faint << /ca 0.05 >> /Half << /ca 0.5 >> >> >>";
    b.add_page(p);
    return b.write(path);
}

TEST(ImagePageDetection, TextExtentCoverageAndWhatCountsAsText) {
    PDFManager::init();
    TempDir dir;
    const std::string faint = "/ExtGState << /Faint << /ca 0.05 >> /Half << /ca 0.5 >> >>";
    const PageCase cases[] = {
        {"no objects", "", "", "", false},
        {"vector paths only", "0 0 1 rg 0 0 612 792 re f 0 0 0 RG 72 72 m 540 720 l S\n", "", "", true},
        {"full picture only", kFullPicture, "", "", true},
        // A scan with its OCR layer at page level: invisible text still counts there.
        {"invisible layer over a scan", kFullPicture + text(kLongLine, 72, 700, "3 Tr "), "", "", false},
        {"visible long line over a scan", kFullPicture + text(kLongLine), "", "", false},
        // The same layer inside a form: invisible or nearly transparent text is not text.
        {"invisible layer in a form", kFullPicture + "/Fm1 Do\n", text(kLongLine, 72, 700, "3 Tr "), faint, true},
        {"faint fill in a form", kFullPicture + "/Fm1 Do\n", "/Faint gs " + text(kLongLine), faint, true},
        {"faint stroke in a form", kFullPicture + "/Fm1 Do\n",
         "/Faint gs 0 0 0 RG " + text(kLongLine, 72, 700, "1 Tr "), "/ExtGState << /Faint << /CA 0.05 >> >>", true},
        {"half-transparent fill in a form", kFullPicture + "/Fm1 Do\n", "/Half gs " + text(kLongLine), faint, false},
        // Text drawn first and covered by a picture painted after it counts nothing.
        {"long line under a later picture", text(kLongLine) + kFullPicture, "", "", true},
        {"long line beside a later picture", text(kLongLine) + picture(300, 0, 312, 300), "", "", false},
        // Short real text (a page number): a picture over a third of the page decides.
        {"page number, picture over a third", text("(7) Tj", 300, 40) + picture(0, 200, 612, 300), "", "", true},
        {"page number, picture under a third", text("(7) Tj", 300, 40) + picture(0, 200, 612, 200), "", "", false},
        {"only spaces are no text", text("(   ) Tj") + picture(0, 0, 100, 100), "", "", true},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("page.pdf");
        ASSERT_TRUE(write_case(path, c));
        ASSERT_EQ(PDFManager::load_document(path, ""), 0);
        ASSERT_NE(PDFManager::load_page(0, false), nullptr);
        EXPECT_EQ(PDFManager::is_image_page(), c.image_page);
        PDFManager::close_document();
    }
    EXPECT_FALSE(PDFManager::is_image_page());  // no page loaded
}

}  // namespace
