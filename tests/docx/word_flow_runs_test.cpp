// Word flow lines through the conversion function: runs cut apart for their word gaps that end
// up alike are written as one run again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

class WordFlowRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    docx_test::TempFolder dir;
};

}  // namespace

// The runs of a flow paragraph are cut at their word gaps; where a gap and the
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

    const fs::path out = dir.path / "plain.docx";
    ConvertOptions o;
    o.page_layout_mode = 1;
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);

    // Blank runs keep their text (a word gap of its own).
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(docx_test::zip_part(out, "word/document.xml").c_str(),
                                pugi::parse_default | pugi::parse_ws_pcdata));
    std::string text;
    int runs = 0;
    for (const auto& para : doc.select_nodes("//w:body//w:p")) {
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
    EXPECT_NE(text.find("station by station"), std::string::npos) << text;
    EXPECT_GT(runs, 0);
}
