// Word flow lines through the conversion function: the runs of one line in one font (here two
// colours of Helvetica) are written with one scale and one spacing, taken from their joint
// source width, so that Word sets the line as wide as the source did; and runs cut apart for
// their word gaps that end up alike are written as one run again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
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

// With word-gap spacing the runs of a flow paragraph are cut at their gaps; where a gap and the
// words beside it end up with the same scale and spacing they are one run again, so no two
// neighbouring runs of a paragraph are written with the same properties.
TEST_F(WordFlowRuns, AlikeNeighbouringRunsAreWrittenAsOne) {
    const fs::path source = dir.path / "plain.pdf";
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c;
    double y = 700;
    for (const char* line : {"The figures of this section are compared with those of last year and",
                             "the year before, station by station, from the harbour to the hills.",
                             "Every station reported its readings before the end of the month."}) {
        c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
        y -= 14;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    ASSERT_TRUE(b.write(source.string()));

    const char* before = std::getenv("QELPDF_DOCX_WORD_GAPS");
    const std::string saved = before != nullptr ? before : "";
    setenv("QELPDF_DOCX_WORD_GAPS", "1", 1);
    const fs::path out = dir.path / "plain.docx";
    ConvertOptions o;
    o.page_layout_mode = 1;
    const int rc = QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr);
    if (before != nullptr) {
        setenv("QELPDF_DOCX_WORD_GAPS", saved.c_str(), 1);
    } else {
        unsetenv("QELPDF_DOCX_WORD_GAPS");
    }
    ASSERT_EQ(rc, 0);

    docx_test::Xml xml(docx_test::zip_part(out, "word/document.xml"));
    std::string text;
    int runs = 0;
    for (const auto& para : xml.doc.select_nodes("//w:body//w:p")) {
        std::string previous;
        bool first = true;
        for (const auto& node : para.node().select_nodes("w:r[w:t]")) {
            const pugi::xml_node r = node.node();
            std::ostringstream props;
            r.child("w:rPr").print(props, "", pugi::format_raw);
            const std::string now = props.str();
            const std::string t = r.child("w:t").text().get();
            text += t;
            ++runs;
            if (!first) {
                EXPECT_NE(now, previous) << "alike neighbouring runs before \"" << t << "\"";
            }
            previous = now;
            first = false;
        }
    }
    EXPECT_NE(text.find("station by station"), std::string::npos);
    EXPECT_GT(runs, 0);
}
