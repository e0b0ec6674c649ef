// Word page passes through the conversion function: a coloured paper becomes the document's
// background instead of a page picture.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "docx_test_support.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

std::string body_lines(double top, int count) {
    std::string c;
    double y = top;
    for (int line = 0; line < count; ++line, y -= 16) {
        c += "0 g BT /F1 11 Tf 72 " + std::to_string(y) +
             " Td (The figures of this section are compared with those of last year.) Tj ET\n";
    }
    return c;
}

// Pages of body text laid on a full-page fill of `paper` (0..255 per channel), one colour per
// page; a thin rule drawn before the paper pokes out below it when `rule_outside`.
bool write_paper_pdf(const std::string& path, const std::vector<std::array<int, 3>>& papers,
                     bool rule_outside = false) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    for (const auto& paper : papers) {
        quarnel::engine::PdfBuilder::PageSpec p;
        std::string c;
        if (rule_outside) c += "0 0 1 rg 100 2 400 6 re f\n";
        c += std::to_string(paper[0] / 255.0) + " " + std::to_string(paper[1] / 255.0) + " " +
             std::to_string(paper[2] / 255.0) + " rg 0 " + (rule_outside ? "10" : "0") + " 612 792 re f\n";
        c += body_lines(700, 8);
        p.content = c;
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
    }
    return b.write(path);
}

struct Output {
    std::string document;
    std::size_t media = 0;
};

class WordPagePasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    Output convert(const fs::path& source, int layout_mode = 0) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        ConvertOptions o;
        o.include_images = true;
        o.page_layout_mode = layout_mode;
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
        Output result;
        for (const auto& [name, data] : docx_test::read_zip(out)) {
            if (name == "word/document.xml") result.document = data;
            if (name.rfind("word/media/", 0) == 0) ++result.media;
        }
        return result;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordPagePasses, OnePaperColourOnEveryPageBecomesTheDocumentBackground) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> papers;
        bool rule_outside;
        const char* background;  // expected w:background colour, empty for none
    };
    const std::vector<Case> cases = {
        {"grey", {{230, 230, 230}, {230, 230, 230}}, false, "E6E6E6"},
        {"paper_white", {{253, 254, 255}}, false, ""},
        {"two_colours", {{230, 230, 230}, {200, 230, 230}}, false, ""},
        {"rule_under_the_paper_edge", {{230, 230, 230}}, true, ""},
    };
    for (const Case& c : cases) {
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(write_paper_pdf(source.string(), c.papers, c.rule_outside));
        const Output out = convert(source);
        docx_test::Xml xml(out.document);
        std::string colour = xml.attr("//w:background/@w:color");
        for (char& ch : colour) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(colour, c.background) << c.name;
        EXPECT_NE(out.document.find("compared with those"), std::string::npos) << c.name;
        if (*c.background != '\0') {
            EXPECT_EQ(out.media, 0u) << c.name << ": the paper still became a page picture";
        }
    }
}
