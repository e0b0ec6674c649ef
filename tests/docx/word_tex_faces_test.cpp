// Word output of a page set in TeX's fonts on a machine whose fonts include TrueType faces of
// TeX's fonts laid out in TeX's encodings (as LyX installs them): such a face is never named for
// the text, and the document is the one written without it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../fonts/tex_face.h"
#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "fonts/font_data_base.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_font.h"

namespace fs = std::filesystem;

namespace {

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", v);
    return text;
}

// A Type1 font without a program: TeX's name, the advances of its 10 pt design for the codes
// 0-127 (those not given 500) and the glyph names of the codes the page uses.
int add_tex_font(quarnel::engine::PdfBuilder& b, const std::string& name, int flags,
                 const std::vector<std::pair<int, int>>& advances, const std::string& differences) {
    std::vector<int> widths(128, 500);
    for (const auto& [code, width] : advances) widths[static_cast<size_t>(code)] = width;
    std::string w = "[";
    for (int width : widths) w += std::to_string(width) + " ";
    w += "]";
    const int descriptor =
        b.add_object("<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
                     " /FontBBox [-40 -250 1009 750] /ItalicAngle 0 /Ascent 694 /Descent -194 "
                     "/CapHeight 683 /StemV 69 >>");
    return b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FirstChar 0 /LastChar 127 /Widths " +
                        w + " /Encoding << /Differences [" + differences + "] >> /FontDescriptor " +
                        std::to_string(descriptor) + " 0 R >>");
}

// A TeX manual's page: a contents list whose leader dots are the full stops of the maths italic
// (its code 58), then a paragraph with a formula: letters and a lambda in the maths italic, the
// minus of the maths symbols (code 0), the text and signs in the roman.
bool write_tex_page(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int roman =
        add_tex_font(b, "CMR10", 4, {{32, 333}, {46, 278}, {40, 389}, {41, 389}, {61, 778}, {105, 278}}, "46 /period");
    const int italic = add_tex_font(b, "CMMI10", 4, {{58, 278}, {21, 583}}, "21 /lambda 58 /period");
    const int symbols = add_tex_font(b, "CMSY10", 4, {{0, 778}}, "0 /minus");
    const auto advance = [](char c) { return c == ' ' ? 3.33 : c == '.' ? 2.78 : c == 'i' ? 2.78 : 5.0; };
    std::string c = "BT /F1 14 Tf 72 740 Td (Contents) Tj ET\n";
    const char* entries[][2] = {{"1 Introduction", "1"}, {"2 The method", "3"}, {"2.1 The model", "4"},
                                {"2.2 Its limits", "7"}, {"3 Results", "9"},    {"4 Discussion", "12"}};
    double y = 710;
    for (const auto& entry : entries) {
        c += "BT /F1 10 Tf 72 " + num(y) + " Td (" + entry[0] + ") Tj ET\n";
        double x = 72;
        for (const char* p = entry[0]; *p; ++p) x += advance(*p);
        for (double dot = x + 8; dot < 520; dot += 4.44) {
            c += "BT /F2 10 Tf " + num(dot) + " " + num(y) + " Td <3A> Tj ET\n";
        }
        const double label = 540 - 5.0 * static_cast<double>(std::string(entry[1]).size());
        c += "BT /F1 10 Tf " + num(label) + " " + num(y) + " Td (" + entry[1] + ") Tj ET\n";
        y -= 16;
    }
    y -= 20;
    // "The rate is x = l - y for the sample." with maths x, y and lambda.
    double x = 72;
    const auto text = [&](const std::string& s) {
        c += "BT /F1 10 Tf " + num(x) + " " + num(y) + " Td (" + s + ") Tj ET\n";
        for (char ch : s) x += advance(ch);
    };
    const auto maths = [&](const std::string& font, const std::string& hex, double width) {
        c += "BT /" + font + " 10 Tf " + num(x) + " " + num(y) + " Td <" + hex + "> Tj ET\n";
        x += width;
    };
    text("The rate is ");
    maths("F2", "78", 5.72);
    text(" = ");
    maths("F2", "15", 5.83);
    x += 2.22;
    maths("F3", "00", 7.78);
    x += 2.22;
    maths("F2", "79", 4.90);
    text(" for the sample.");
    quarnel::engine::PdfBuilder::PageSpec page;
    page.content = c;
    page.resources = "<< /Font << /F1 " + std::to_string(roman) + " 0 R /F2 " + std::to_string(italic) + " 0 R /F3 " +
                     std::to_string(symbols) + " 0 R >> >>";
    b.add_page(page);
    return b.write(path.string());
}

class WordTexFaces : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    // The document part of the page converted in `layout` (0 page layout, 1 free layout).
    std::string document(const fs::path& source, int layout, const std::string& name) {
        const fs::path out = dir.path / (name + ".docx");
        quarnel::base::ConvertOptions o;
        o.page_layout_mode = layout;
        EXPECT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr),
                  0);
        return docx_test::zip_part(out, "word/document.xml");
    }
    docx_test::TempFolder dir;
};

bool listed(const std::string& family) {
    for (const auto& face : olvan::font::FontDataBase::get_font_info()) {
        if (face.family_name == family) return true;
    }
    return false;
}

}  // namespace

TEST_F(WordTexFaces, InstalledTexEncodedFacesLeaveTheDocumentAsItIs) {
    const fs::path source = dir.path / "tex-page.pdf";
    ASSERT_TRUE(write_tex_page(source));
    const std::string without[2] = {document(source, 0, "page"), document(source, 1, "free")};
    ASSERT_NE(without[0].find("Introduction"), std::string::npos);

    const fs::path home = dir.path / "home";
    fs::create_directories(home / ".fonts");
    for (const char* family : {"cmmi10", "cmsy10", "cmr10", "Quarnel Control"}) {
        const auto bytes = fonts_test::tex_encoded_face(family);
        ASSERT_FALSE(bytes.empty());
        fonts_test::write_file((home / ".fonts" / (std::string(family) + ".ttf")).string(), bytes);
    }
    {
        const fonts_test::HomeOverride user(home.string());
        font::FontManager::load_font_info();
        // The folder is read (its face of another name is listed), its TeX faces are not.
        EXPECT_TRUE(listed("Quarnel Control"));
        EXPECT_FALSE(listed("cmmi10"));
        const std::regex tex_face(R"re(w:(ascii|hAnsi|cs|eastAsia)="(cm|CM)[a-zA-Z]*[0-9]*")re");
        for (int layout : {0, 1}) {
            const std::string with = document(source, layout, "with-" + std::to_string(layout));
            EXPECT_FALSE(std::regex_search(with, tex_face)) << "layout " << layout;
            EXPECT_TRUE(with == without[layout]) << "layout " << layout << ": the document differs";
        }
    }
    font::FontManager::load_font_info();  // the machine's own catalogue for the tests after this one
    EXPECT_FALSE(listed("Quarnel Control"));
}
