// Terms set in the margin beside their body in Word (a command list: each command name stands
// left of the text that describes it, on the text's first line). Printed by LibreOffice, every
// term and every body line stays where the source sets it, in page layout and in free layout:
// the term does not run into its body line, and the body lines below it, and the paragraphs
// after it, keep their own indents.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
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

// Body text in Helvetica 10: every digit, and each of the letters a b d e g h n o p q u, 5.56
// points wide, a space 2.78, so a line's natural width is known here and a word spacing (Tw) stretches a full line to
// the right edge. Terms in Courier 9: every letter 5.4 points wide.
constexpr double kDigit = 5.56, kSpace = 2.78, kCourier = 5.4;
constexpr double kRightX = 510;

struct Line {
    const char* term;  // set in the margin, ending `term_gap` points left of the line; or null
    double term_gap;
    double x;           // where the body line starts
    const char* first;  // the line's first word, of four letters, which no other line holds
    int words;          // words of four digits after it
    bool full;          // stretched to the right edge
};

// The first command list: three terms stacked beside one paragraph whose body starts 11 points
// right of them, and a paragraph after it with an indented first line. The second: a term right
// before its body (a gap of a wide blank), the body, an unindented remark paragraph at the body's
// edge, and one more term with its body.
const std::vector<Line> kLines = {
    {"toprule", 11, 154, "bean", 13, true},    {"midrule", 11, 154, "done", 13, true},
    {"bottomrule", 11, 154, "hung", 13, true}, {nullptr, 0, 154, "open", 13, true},
    {nullptr, 0, 154, "node", 6, false},       {nullptr, 0, 169, "bend", 12, true},
    {nullptr, 0, 154, "huge", 13, true},       {nullptr, 0, 154, "band", 6, false},
    {nullptr, 0, 0, nullptr, 0, false},  // a blank line between the lists
    {"pagecolor", 5, 145, "pond", 13, true},   {nullptr, 0, 145, "dune", 13, true},
    {nullptr, 0, 145, "hand", 6, false},       {nullptr, 0, 145, "gone", 13, true},
    {nullptr, 0, 145, "bone", 13, true},       {nullptr, 0, 145, "hood", 6, false},
    {"nopagecolor", 5, 145, "hope", 13, true}, {nullptr, 0, 145, "dean", 6, false},
};

// Four-digit words of the digits 1 to 4 that differ from line to line.
std::string body_words(std::size_t line, int count) {
    std::string s;
    for (int k = 0; k < count; ++k) {
        std::string w;
        for (int d = 0; d < 4; ++d) w += static_cast<char>('1' + (line * 11 + k * 7 + d * 3 + (k * d) % 5) % 4);
        s += " " + w;
    }
    return s;
}

bool write_terms_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int body = b.add_standard_font("Helvetica");
    const int mono = b.add_standard_font("Courier");
    std::string c = "0 g\n";
    double y = 720;
    for (std::size_t i = 0; i < kLines.size(); ++i, y -= 12) {
        const Line& line = kLines[i];
        if (line.first == nullptr) continue;
        char head[160];
        if (line.term != nullptr) {
            const std::string term = line.term;
            const double x = line.x - line.term_gap - kCourier * static_cast<double>(term.size());
            std::snprintf(head, sizeof head, "BT /F2 9 Tf 0 Tw %.2f %.1f Td (", x, y);
            c += head + term + ") Tj ET\n";
        }
        const std::string text = line.first + body_words(i, line.words);
        const double natural = (4.0 * (line.words + 1)) * kDigit + line.words * kSpace;
        const double tw = line.full ? (kRightX - line.x - natural) / line.words : 0.0;
        std::snprintf(head, sizeof head, "BT /F1 10 Tf %.4f Tw %.1f %.1f Td (", tw, line.x, y);
        c += head + text + ") Tj ET\n";
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(body) + " 0 R /F2 " + std::to_string(mono) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::WordPlace;

class WordMarginTerms : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // Converted as the command line converts to Word: regions read by the library's own layout
    // model.
    fs::path convert(const fs::path& source, int layout_mode) {
        const fs::path out = dir.path / (source.stem().string() + std::to_string(layout_mode) + ".docx");
        EXPECT_EQ(docx_test::convert_with_layout_model(source, out, dir.path, layout_mode), 0);
        return out;
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordMarginTerms, TermsAndBodyLinesPrintAtTheirPlace) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "terms.pdf";
    ASSERT_TRUE(write_terms_pdf(source));
    const std::map<std::string, Word> placed = qel_test::words_by_text(source);
    std::vector<std::string> checked;
    for (const Line& line : kLines) {
        if (line.term != nullptr) checked.emplace_back(line.term);
        if (line.first != nullptr) checked.emplace_back(line.first);
    }
    for (const std::string& w : checked) ASSERT_EQ(placed.count(w) ? placed.at(w).count : 0, 1) << w;

    for (const int mode : {0, 1}) {
        const fs::path docx = convert(source, mode);
        const fs::path printed = dir.path / ("printed" + std::to_string(mode));
        fs::create_directories(printed);
        fs::create_directories(dir.path / "lo");
        qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
        const fs::path pdf = printed / (docx.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << "layout " << mode;
        EXPECT_EQ(qel_test::page_count(pdf), 1) << "layout " << mode;
        const std::map<std::string, Word> got = qel_test::words_by_text(pdf);
        for (const std::string& w : checked) {
            const auto it = got.find(w);
            ASSERT_NE(it, got.end()) << w << " not printed, layout " << mode;
            const Word& want = placed.at(w);
            EXPECT_LE(std::hypot(it->second.cx - want.cx, it->second.cy - want.cy), 6.0)
                << w << " printed at (" << it->second.cx << ", " << it->second.cy << ") instead of (" << want.cx << ", "
                << want.cy << "), layout " << mode;
        }
    }
}
