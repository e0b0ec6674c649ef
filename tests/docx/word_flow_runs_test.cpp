// Word flow lines through the conversion function: the runs of one line in one font (here two
// colours of Helvetica) are written with one scale and one spacing, taken from their joint
// source width, so that Word sets the line as wide as the source did.

#include <gtest/gtest.h>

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

// A paragraph of `lines` lines of 11-point Helvetica set with 0.4 points of character spacing,
// each line a black part and a red part in one text object.
bool write_two_colour_paragraph_pdf(const std::string& path, int lines) {
    static const char* kBlack[] = {"The figures of this section ", "Every station reported its ",
                                   "The harbour office counted ", "Freight and passenger lines "};
    static const char* kRed[] = {"are compared with last year", "readings before the deadline",
                                 "more vessels than in spring", "shared the same new timetable"};
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c;
    double y = 700;
    for (int i = 0; i < lines; ++i, y -= 15) {
        c += "BT 0.4 Tc /F1 11 Tf 72 " + std::to_string(y) + " Td 0 g (" + kBlack[i % 4] + ") Tj 1 0 0 rg (" +
             kRed[i % 4] + ") Tj ET\n";
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

struct WordRun {
    std::string text;
    std::string scale;    // w:w, empty for 100
    std::string spacing;  // w:spacing, empty for none
    bool red = false;
};

std::vector<WordRun> runs_of(const std::string& document) {
    docx_test::Xml xml(document);
    std::vector<WordRun> out;
    for (const auto& node : xml.doc.select_nodes("//w:body//w:r[w:t]")) {
        const pugi::xml_node r = node.node();
        WordRun run;
        for (const auto& t : r.select_nodes("w:t")) run.text += t.node().text().get();
        run.scale = r.select_node("w:rPr/w:w/@w:val").attribute().value();
        run.spacing = r.select_node("w:rPr/w:spacing/@w:val").attribute().value();
        const std::string colour = r.select_node("w:rPr/w:color/@w:val").attribute().value();
        run.red = colour == "FF0000" || colour == "ff0000";
        out.push_back(run);
    }
    return out;
}

class WordFlowRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordFlowRuns, RunsOfOneFontOnALineShareScaleAndSpacing) {
    const fs::path source = dir.path / "two_colours.pdf";
    ASSERT_TRUE(write_two_colour_paragraph_pdf(source.string(), 4));
    const fs::path out = dir.path / "two_colours.docx";
    ConvertOptions o;
    o.page_layout_mode = 1;  // a flowing paragraph
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    const std::vector<WordRun> runs = runs_of(docx_test::zip_part(out, "word/document.xml"));
    // Every black part is followed by its red part; both carry the same scale and spacing.
    int pairs = 0;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        if (runs[i].red || !runs[i + 1].red) continue;
        SCOPED_TRACE(runs[i].text + "|" + runs[i + 1].text);
        ++pairs;
        EXPECT_EQ(runs[i].scale, runs[i + 1].scale);
        EXPECT_EQ(runs[i].spacing, runs[i + 1].spacing);
    }
    EXPECT_GE(pairs, 3);
}
