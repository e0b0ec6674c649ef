// Lines that only start like list items, in Word: references led by initials ("R. A. Becker",
// "K. Kline", "L. Lamport"), verbatim lines "First verbatim line.", "Second ...", "Third ...",
// and a sentence "I must draw ...". None of them becomes a numbered paragraph, no word is cut
// off, and printed by LibreOffice every word stands where the source sets it. Beside them a
// list numbered in words, its bodies set apart, prints its own words "First", "Second",
// "Third", not the symbols a reader's numbering would put in their place.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "vision/vistrel_model.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

struct Line {
    const char* font;  // F1 Helvetica, F2 Courier
    double x;
    const char* text;
    double gap_before;  // extra space above the line
};

const std::vector<Line> kReferences = {
    {"F1", 72, "R. A. Becker and J. M. Chambers (1988) The New S Language. A Programming", 0},
    {"F1", 72, "Environment for Data Analysis and Graphics. Wadsworth and Brooks.", 0},
    {"F1", 72, "J. Bowman and S. Emberson (1996) The Practical SQL Handbook.", 0},
    {"F1", 72, "K. Kline and D. Kline (2001) SQL in a Nutshell. O'Reilly.", 0},
    {"F1", 72, "L. Lamport (1994) A Document Preparation System. Addison-Wesley.", 0},
    {"F1", 72, "M. Henning and S. Vinoski (1999) Advanced CORBA Programming.", 0},
};
const std::vector<Line> kVerbatim = {
    {"F2", 90, "First verbatim line.", 24},
    {"F2", 90, "Second verbatim line.", 0},
    {"F2", 90, "Third verbatim line.", 0},
};
const std::vector<Line> kSentence = {
    {"F1", 72, "I must draw a clear distinction between what I call here a formal table,", 24},
    {"F1", 72, "which is a set of values in rows and columns, and an informal one.", 0},
};

// A list numbered in words: the word at 72, its body at 140.
struct Step {
    const char* word;
    const char* body;
};
const std::vector<Step> kSteps = {
    {"First", "Preheat the oven"}, {"Second", "Mix the flour"}, {"Third", "Bake one hour"}};

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool write_markers_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    const int courier = b.add_standard_font("Courier");
    std::string c = "0 g\n";
    double y = 720;
    auto put = [&](const char* font, double x, const std::string& text) {
        char head[96];
        std::snprintf(head, sizeof head, "BT /%s 10 Tf %.1f %.1f Td (", font, x, y);
        c += head + escaped(text) + ") Tj ET\n";
    };
    for (const auto* block : {&kReferences, &kVerbatim, &kSentence}) {
        for (const Line& l : *block) {
            y -= l.gap_before;
            put(l.font, l.x, l.text);
            y -= 12;
        }
    }
    y -= 24;
    for (const Step& s : kSteps) {
        put("F1", 72, s.word);
        put("F1", 140, s.body);
        y -= 14;
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(courier) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

std::string unblanked(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

struct Paragraph {
    bool numbered = false;
    std::string text;
};

// Every paragraph of the package as python-docx reads it, text boxes included (their fallback
// copies left out): whether it is numbered, and its own text.
std::vector<Paragraph> paragraphs_of(const fs::path& docx) {
    const char* script = R"PY(
import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
def owner(node):
    node = node.getparent()
    while node is not None and node.tag != qn('w:p'):
        node = node.getparent()
    return node
def in_fallback(node):
    while node is not None:
        if node.tag.endswith('}Fallback'):
            return True
        node = node.getparent()
    return False
for p in d.element.body.iter(qn('w:p')):
    if in_fallback(p):
        continue
    text = ''.join(t.text or '' for t in p.iter(qn('w:t')) if owner(t) is p)
    ppr = p.find(qn('w:pPr'))
    numbered = ppr is not None and ppr.find(qn('w:numPr')) is not None
    print(('N|' if numbered else 'P|') + text)
)PY";
    const fs::path py = docx.parent_path() / "paragraphs.py";
    std::ofstream(py) << script;
    std::string out;
    EXPECT_EQ(docx_test::run(docx_test::system_python() + " " + py.string() + " " + docx.string(), &out), 0);
    std::vector<Paragraph> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2 || line[1] != '|') continue;
        result.push_back({line[0] == 'N', line.substr(2)});
    }
    return result;
}

class WordFalseMarkers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // Converted in page layout as the command line converts to Word: regions read by the
    // library's own layout model.
    fs::path convert(const fs::path& source) {
        const fs::path out = dir.path / (source.stem().string() + ".docx");
        EXPECT_EQ(docx_test::convert_with_layout_model(source, out, dir.path, 0), 0);
        return out;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordFalseMarkers, NoLineIsNumberedAndNoWordIsLost) {
    if (!docx_test::have_python_docx()) GTEST_SKIP() << "python-docx is not installed";
    const fs::path source = dir.path / "markers.pdf";
    ASSERT_TRUE(write_markers_pdf(source));
    const std::vector<Paragraph> paragraphs = paragraphs_of(convert(source));
    ASSERT_FALSE(paragraphs.empty());
    for (const auto* block : {&kReferences, &kVerbatim, &kSentence}) {
        for (const Line& l : *block) {
            const std::string want = unblanked(l.text);
            bool whole = false;
            for (const Paragraph& p : paragraphs) {
                const std::string got = unblanked(p.text);
                if (got.find(want) != std::string::npos) whole = true;
                // The line's words after its first one, in a numbered paragraph: the first word
                // became a number.
                const std::string rest = unblanked(std::string(l.text).substr(std::string(l.text).find(' ') + 1));
                EXPECT_FALSE(p.numbered && got.find(rest) != std::string::npos)
                    << "numbered: \"" << p.text << "\" from \"" << l.text << "\"";
            }
            EXPECT_TRUE(whole) << "\"" << l.text << "\" is not kept whole";
        }
    }
}

TEST_F(WordFalseMarkers, PrintedWordsStayInPlace) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "markers.pdf";
    ASSERT_TRUE(write_markers_pdf(source));
    const std::vector<qel_test::PlacedWord> want = qel_test::placed_words(source, 1, 1);
    ASSERT_FALSE(want.empty());

    const fs::path docx = convert(source);
    const fs::path printed = dir.path / "printed";
    fs::create_directories(printed);
    fs::create_directories(dir.path / "lo");
    qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
    const fs::path pdf = printed / (docx.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(qel_test::page_count(pdf), 1);
    std::vector<qel_test::PlacedWord> got = qel_test::placed_words(pdf, 1, 1);

    // Each source word pairs with a printed word of the same text within 6 points, each printed
    // word used once.
    for (const qel_test::PlacedWord& w : qel_test::words_out_of_place(want, got)) {
        ADD_FAILURE() << "\"" << w.text << "\" not printed near (" << w.cx << ", " << w.cy << ")";
    }
}

namespace {

// A display equation with cases between two paragraphs, over a numbered list: the symbol font's
// brace pieces lead the case rows ("1   if x = 1", "x - [x]   if x != 1"), the formula's left
// side and its number "(7)" stand on the middle row.
bool write_cases_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int times = b.add_standard_font("Times-Roman");
    const int italic = b.add_standard_font("Times-Italic");
    const int symbol = b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    std::string c = "0 g\n";
    auto put = [&](const char* font, double x, double y, const std::string& text) {
        char head[96];
        std::snprintf(head, sizeof head, "BT /%s 10 Tf %.1f %.1f Td (", font, x, y);
        c += head + escaped(text) + ") Tj ET\n";
    };
    put("F1", 72, 720, "This is the general scheme of the colour series, which every step of the algorithm");
    put("F1", 72, 708, "follows; it yields a valid colour with parameters from the unit interval each time.");
    const double top = 690;
    put("F3", 322, top + 2, "\xEC");   // brace top
    put("F3", 322, top - 6, "\xED");   // brace middle
    put("F3", 322, top - 14, "\xEE");  // brace bottom
    put("F1", 330, top, "1");
    put("F2", 369, top, "if x = 1");
    put("F2", 110, top - 7, "U(x1, . . . , xm) = (u(x1), . . . , u(xm)),  u(x) =");
    put("F1", 421, top - 7, "(7)");
    put("F2", 330, top - 15, "x - [x]");
    put("F2", 369, top - 15, "if x != 1");
    put("F1", 72, 650, "Thus, every step of the algorithm yields a valid colour with parameters from the");
    put("F1", 72, 638, "interval [0, 1]. Now the methods use different schemes to calculate the step:");
    double y = 616;
    for (std::size_t i = 0; i < kSteps.size(); ++i, y -= 12) {
        put("F1", 80, y, std::to_string(i + 1) + ".");
        put("F1", 96, y, std::string(kSteps[i].body) + " and wait a little while");
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(times) + " 0 R /F2 " + std::to_string(italic) + " 0 R /F3 " +
                  std::to_string(symbol) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

}  // namespace

// The rows of the equation are no list items (no brace piece or case value becomes a marker), and
// the numbered list under it keeps its three items.
TEST_F(WordFalseMarkers, CasesOfAnEquationAreNoListBesideANumberedList) {
    if (!docx_test::have_python_docx()) GTEST_SKIP() << "python-docx is not installed";
    const fs::path source = dir.path / "cases.pdf";
    ASSERT_TRUE(write_cases_pdf(source));
    const std::vector<Paragraph> paragraphs = paragraphs_of(convert(source));
    std::size_t steps = 0;
    bool first_row = false, last_row = false;
    for (const Paragraph& p : paragraphs) {
        const std::string text = unblanked(p.text);
        if (text.find("ifx=1") != std::string::npos) first_row = true;
        if (text.find("ifx!=1") != std::string::npos) last_row = true;
        if (text.find("ifx") != std::string::npos) {
            EXPECT_FALSE(p.numbered) << "numbered: \"" << p.text << "\"";
        }
        for (const Step& s : kSteps)
            if (p.numbered && text.find(unblanked(s.body)) != std::string::npos) ++steps;
    }
    EXPECT_TRUE(first_row && last_row) << "a row of the equation is lost";
    EXPECT_EQ(steps, kSteps.size());
}
