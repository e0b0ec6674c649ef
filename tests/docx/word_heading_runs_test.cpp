// A numbered heading whose words are set in two fonts, with no blank glyphs between them (the
// text layer infers the blanks from the gaps), in Word: the number stands apart at a tab, and
// every word keeps the blank that parts it from the next one where the font changes. Read by
// python-docx and printed by LibreOffice, "The" and "cmyk" stay two words, and so do options set
// in one font with commas of another between them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// "6.3.3", a wide gap, "The" in Helvetica-Bold, "cmyk" in Courier-Bold and "model" in
// Helvetica-Bold again, each a few points after the last (12 pt: "The" is 21.3 wide, "cmyk"
// 28.8); then two body lines.
bool write_heading_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int bold = b.add_standard_font("Helvetica-Bold");
    const int mono = b.add_standard_font("Courier-Bold");
    const int body = b.add_standard_font("Helvetica");
    std::string c = "0 g\n";
    c += "BT /F1 12 Tf 72 700 Td [(6.3.3) -1944 (The)] TJ ET\n";
    c += "BT /F2 12 Tf 147.2 700 Td (cmyk) Tj ET\n";
    c += "BT /F1 12 Tf 179.8 700 Td (model) Tj ET\n";
    // A list of options in Courier with Helvetica commas between them in one text object, no
    // blank glyph after a comma: 10 pt, a comma 2.78 wide, each option 3.8 points after it.
    c += "BT /F3 10 Tf 72 688 Td (Five options:) Tj ET\n";
    c += "BT 138 688 Td";
    double step = 0.0;  // from the start of the last run to the start of the next
    for (const char* option : {"-O0", "-O", "-Os"}) {
        const double width = 6.0 * static_cast<double>(std::strlen(option));
        char run[160];
        std::snprintf(run, sizeof run, " /F2 10 Tf %.2f 0 Td (%s) Tj /F3 10 Tf %.2f 0 Td (,) Tj", step, option, width);
        c += run;
        step = 2.78 + 3.8;
    }
    c += " ET\n";
    c += "BT /F3 10 Tf 72 676 Td (The simple vector complement does not yield useful results here.) Tj ET\n";
    c += "BT /F3 10 Tf 72 664 Td (Therefore we first convert to another model and back.) Tj ET\n";
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(bold) + " 0 R /F2 " + std::to_string(mono) + " 0 R /F3 " +
                  std::to_string(body) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// The text of every paragraph python-docx reads in the body, text boxes included (page layout
// sets its paragraphs in frames), one line each; the fallback copy of a box is left out.
std::string paragraph_texts(const fs::path& docx) {
    const char* script = R"PY(
import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
fallback = '{http://schemas.openxmlformats.org/markup-compatibility/2006}Fallback'
for p in d.element.body.iter(qn('w:p')):
    if any(a.tag == fallback for a in p.iterancestors()):
        continue
    print(''.join(t.text or '' for t in p.iter(qn('w:t'))))
)PY";
    const fs::path py = docx.parent_path() / "texts.py";
    std::ofstream(py) << script;
    std::string out;
    EXPECT_EQ(qel_test::run(docx_test::system_python() + " " + py.string() + " " + docx.string(), &out), 0);
    return out;
}

class WordHeadingRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    fs::path convert(const fs::path& source, int layout_mode) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        EXPECT_EQ(docx_test::convert_with_layout_model(source, out, dir.path, layout_mode), 0);
        return out;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordHeadingRuns, WordsInTwoFontsKeepTheBlankBetweenThem) {
    if (!docx_test::have_python_docx()) GTEST_SKIP() << "python-docx is not installed";
    const fs::path source = dir.path / "heading.pdf";
    ASSERT_TRUE(write_heading_pdf(source));
    std::map<std::string, int> in_source;
    for (const auto& w : qel_test::placed_words(source, 1, 1)) ++in_source[w.text];
    ASSERT_EQ(in_source["The"], 2);  // the heading's and the body's
    ASSERT_EQ(in_source["cmyk"], 1);
    ASSERT_EQ(in_source["-O,"], 1);

    const bool print = docx_test::have_libreoffice();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "page layout" : "free layout");
        const fs::path docx = convert(source, mode);
        const std::string text = paragraph_texts(docx);
        EXPECT_NE(text.find("The cmyk model"), std::string::npos) << text;
        EXPECT_EQ(text.find("Thecmyk"), std::string::npos) << text;
        EXPECT_NE(text.find("-O0, -O, -Os,"), std::string::npos) << text;
        if (!print) continue;
        const fs::path printed = dir.path / ("printed" + std::to_string(mode));
        fs::create_directories(printed);
        fs::create_directories(dir.path / "lo");
        qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
        const fs::path pdf = printed / (docx.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf));
        std::map<std::string, int> words;
        for (const auto& w : qel_test::placed_words(pdf, 1, 1)) ++words[w.text];
        EXPECT_EQ(words["The"], 2);
        EXPECT_EQ(words["cmyk"], 1);
        EXPECT_EQ(words["Thecmyk"], 0);
        for (const char* option : {"-O0,", "-O,", "-Os,"}) EXPECT_EQ(words[option], 1) << option;
    }
}
