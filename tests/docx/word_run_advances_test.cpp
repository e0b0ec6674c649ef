// Runs of a line in Word take the room their glyphs' advances take in the source, not the
// narrower extent of their ink: a line made of many short runs (parentheses, digits, commas, a
// subscript, in two fonts, each placed where the previous one's advance ends) prints with its
// last word where the source sets it.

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

// Widths of the standard fonts, in thousandths of the size: the ink of each of these glyphs is
// well inside its advance (a comma's ink is a third of its advance, a "1"'s under a half).
struct Glyph {
    char code;
    double helvetica;
    double times;
};
constexpr Glyph kGlyphs[] = {
    {'(', 333, 333}, {')', 333, 333}, {',', 278, 250}, {'1', 556, 500}, {'2', 556, 500}, {'3', 556, 500},
    {' ', 278, 250}, {'x', 500, 500}, {'a', 556, 444}, {'e', 556, 444}, {'n', 556, 500}, {'o', 556, 500},
    {'t', 278, 278}, {'s', 500, 389}, {'r', 333, 333}, {'d', 556, 500}, {'b', 556, 500}, {'z', 500, 444},
};

double advance(char code, bool times, double size) {
    for (const Glyph& g : kGlyphs) {
        if (g.code == code) return (times ? g.times : g.helvetica) * size / 1000.0;
    }
    ADD_FAILURE() << "no width for '" << code << "'";
    return 0;
}

// One run: its text, its font (Times or Helvetica) and whether it is a lowered index.
struct Run {
    const char* text;
    bool times;
    bool index;
};

// The line of short runs: pairs in parentheses, each opened and closed in Times, its digits in
// Helvetica, its comma in Times, with a lowered index after the second digit; a word ends it.
std::vector<Run> short_runs() {
    std::vector<Run> runs = {{"notes ", false, false}};
    const char* first[] = {"1", "2", "3", "1", "2", "3", "1"};
    const char* second[] = {"2", "3", "1", "3", "1", "2", "2"};
    for (std::size_t i = 0; i < std::size(first); ++i) {
        runs.push_back({"(", true, false});
        runs.push_back({first[i], false, false});
        runs.push_back({",", true, false});
        runs.push_back({second[i], false, false});
        runs.push_back({"3", false, true});
        runs.push_back({") ", true, false});
    }
    runs.push_back({"zebra", false, false});
    return runs;
}

constexpr double kSize = 10, kIndexSize = 7, kLeft = 72;

// Three lines that stand apart, each a block of its own: a line of words, the line of short runs,
// a line of words. Every run of the middle line is placed with its own text position where the
// advance of the one before it ends, as a typesetter writes them; the Times runs between the
// pairs (") (") hold a blank inside, so no font-pair scale sets their width.
bool write_runs_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    const int times = b.add_standard_font("Times-Roman");
    std::string c = "0 g\n";
    char head[160];
    std::snprintf(head, sizeof head, "BT /F1 %.0f Tf %.1f %.1f Td (", kSize, kLeft, 760.0);
    c += head + std::string("bread and notes on the stones and bones to sort") + ") Tj ET\n";
    double x = kLeft;
    for (const Run& r : short_runs()) {
        const double size = r.index ? kIndexSize : kSize;
        const double y = r.index ? 708 - 2.5 : 708;
        std::snprintf(head, sizeof head, "BT /F%d %.0f Tf %.3f %.2f Td (", r.times ? 2 : 1, size, x, y);
        std::string shown;
        for (const char* p = r.text; *p != 0; ++p) {
            if (*p == '(' || *p == ')') shown += '\\';
            shown += *p;
        }
        c += head + shown + ") Tj ET\n";
        for (const char* p = r.text; *p != 0; ++p) x += advance(*p, r.times, size);
    }
    std::snprintf(head, sizeof head, "BT /F1 %.0f Tf %.1f %.1f Td (", kSize, kLeft, 660.0);
    c += head + std::string("the end of the notes") + ") Tj ET\n";
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(times) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// Three lines of bracketed names, one font for the names on each line (Helvetica, its oblique,
// Courier), the brackets and the words between them in Times. The source sets a narrow gap after
// each name, before its closing bracket, with no blank there (a typesetter's italic correction,
// "(notes )"): 0.6, 1.1 and 1.3 points (the reading takes a wider gap for a blank). A reader
// splits the word at the wider two gaps, not at the first; so must the print.
constexpr double kInnerGaps[] = {0.6, 1.1, 1.3};
const char* const kNames[] = {"notes", "bread", "stones"};

// Fonts F1 Helvetica, F2 Times, F3 Courier, F4 Helvetica-Oblique (Helvetica's widths).
double courier_or(char code, int font, double size) {
    return font == 3 ? 600 * size / 1000.0 : advance(code, font == 2, size);
}

bool write_inner_gaps_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    const int times = b.add_standard_font("Times-Roman");
    const int courier = b.add_standard_font("Courier");
    const int oblique = b.add_standard_font("Helvetica-Oblique");
    std::string c = "0 g\n";
    char head[160];
    double y = 720;
    for (int font : {1, 4, 3}) {
        double x = kLeft;
        auto put = [&](int f, const std::string& text) {
            std::snprintf(head, sizeof head, "BT /F%d %.0f Tf %.3f %.2f Td (", f, kSize, x, y);
            std::string shown;
            for (char ch : text) {
                if (ch == '(' || ch == ')') shown += '\\';
                shown += ch;
            }
            c += head + shown + ") Tj ET\n";
            for (char ch : text) x += courier_or(ch, f == 4 ? 1 : f, kSize);
        };
        put(2, "see ");
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            put(2, "(");
            put(font, kNames[i]);
            x += kInnerGaps[i];
            put(2, i + 1 < std::size(kNames) ? ") and " : ")");
        }
        y -= 12;
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(times) + " 0 R /F3 " +
                  std::to_string(courier) + " 0 R /F4 " + std::to_string(oblique) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// Widths of Times-Roman and Times-Italic, in thousandths of the size, for the rows of cases.
struct TimesGlyph {
    char code;
    double roman;
    double italic;
};
constexpr TimesGlyph kTimesGlyphs[] = {
    {'a', 444, 500}, {'b', 500, 500}, {'d', 500, 500}, {'e', 444, 444}, {'f', 333, 278}, {'g', 500, 500},
    {'i', 278, 278}, {'l', 278, 278}, {'n', 500, 500}, {'o', 500, 500}, {'r', 333, 389}, {'s', 389, 389},
    {'t', 278, 278}, {'u', 500, 500}, {'x', 500, 444}, {'y', 500, 444}, {'z', 444, 389}, {'=', 564, 675},
    {'+', 564, 675}, {'>', 564, 675}, {'-', 333, 333}, {'h', 500, 500}, {'w', 722, 667}, {'c', 444, 444},
    {'p', 500, 500}, {'.', 250, 250}, {' ', 250, 250}, {'m', 778, 722}, {'v', 500, 444}, {'k', 500, 444},
    {'T', 611, 556},
};

double times_width(const std::string& text, bool italic, double size) {
    double w = 0;
    for (char code : text) {
        bool found = false;
        for (const TimesGlyph& g : kTimesGlyphs) {
            if (g.code != code) continue;
            w += (italic ? g.italic : g.roman) * size / 1000.0;
            found = true;
        }
        if (!found) ADD_FAILURE() << "no Times width for '" << code << "'";
    }
    return w;
}

// The gaps before and after the variable of each row of cases, in points at 10 pt: a medium
// space before it, or one wide enough for a tab (the variable then starts at its own stop), and
// a typesetter's quad or wider before the condition (the relations keep their thick spaces).
struct CaseGaps {
    double before, after;
};
constexpr CaseGaps kCaseGaps[] = {{2.22, 6.0}, {2.22, 10.0}, {2.22, 14.0}, {20.0, 10.0}};

// A line of words, four rows of cases ("u + f", a gap, "if x = red > blue = z", the
// variables and colours in Times-Italic) and a line of words, each word placed on its own as a
// typesetter places them: no blank is drawn anywhere, the text layer infers every one.
bool write_cases_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int roman = b.add_standard_font("Times-Roman");
    const int italic = b.add_standard_font("Times-Italic");
    std::string c = "0 g\n";
    char head[160];
    auto put = [&](bool it, double x, double y, const std::string& text) {
        std::snprintf(head, sizeof head, "BT /F%d %.0f Tf %.3f %.2f Td (", it ? 2 : 1, kSize, x, y);
        c += head + text + ") Tj ET\n";
        return x + times_width(text, it, kSize);
    };
    auto words = [&](double y, const std::vector<const char*>& list) {
        double x = kLeft;
        for (const char* w : list) x = put(false, x, y, w) + times_width(" ", false, kSize);
    };
    words(760, {"The", "cases", "below", "set", "their", "conditions", "apart", "from", "the", "values."});
    const char* values[] = {"u", "v", "w", "u"};
    const char* vars[] = {"f", "g", "h", "b"};
    const char* colours[][2] = {{"red", "blue"}, {"blue", "green"}, {"green", "red"}, {"red", "green"}};
    constexpr double kThick = 2.78, kMedium = 2.22;
    double y = 730;
    for (std::size_t r = 0; r < std::size(kCaseGaps); ++r) {
        double x = 200;
        x = put(true, x, y, values[r]) + kMedium;
        x = put(false, x, y, "+") + kCaseGaps[r].before;
        x = put(true, x, y, vars[r]) + kCaseGaps[r].after;
        x = put(false, x, y, "if") + kThick;
        x = put(true, x, y, "x") + kThick;
        x = put(false, x, y, "=") + kThick;
        x = put(true, x, y, colours[r][0]) + kThick;
        x = put(false, x, y, ">") + kThick;
        x = put(true, x, y, colours[r][1]) + kThick;
        x = put(false, x, y, "=") + kThick;
        put(true, x, y, "z");
        y -= 15.5;
    }
    words(y - 20, {"The", "text", "goes", "on", "after", "the", "cases."});
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(roman) + " 0 R /F2 " + std::to_string(italic) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::WordPlace;

class WordRunAdvances : public ::testing::Test {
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

TEST_F(WordRunAdvances, ALineOfShortRunsEndsWhereTheSourceEndsIt) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "runs.pdf";
    ASSERT_TRUE(write_runs_pdf(source));
    const std::map<std::string, Word> placed = qel_test::words_by_text(source);
    ASSERT_EQ(placed.count("zebra") ? placed.at("zebra").count : 0, 1);
    ASSERT_EQ(placed.count("bread") ? placed.at("bread").count : 0, 1);

    const fs::path docx = convert(source, 0);
    const fs::path printed = dir.path / "printed";
    fs::create_directories(printed);
    fs::create_directories(dir.path / "lo");
    qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
    const fs::path pdf = printed / (docx.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(qel_test::page_count(pdf), 1);
    const std::map<std::string, Word> got = qel_test::words_by_text(pdf);
    // The line's first word and the line after it stay, and the last word of the short runs'
    // line ends where the source ends it.
    for (const char* w : {"bread", "zebra", "end"}) {
        const auto it = got.find(w);
        ASSERT_NE(it, got.end()) << w << " not printed";
        const Word& want = placed.at(w);
        EXPECT_LE(std::hypot(it->second.cx - want.cx, it->second.cy - want.cy), 6.0)
            << w << " printed at (" << it->second.cx << ", " << it->second.cy << ") instead of (" << want.cx << ", "
            << want.cy << ")";
    }
}

// Printed by a reader, the bracketed names split where the source's do ("(bread" and ")" apart
// after a gap of 1.2 points and more, "(notes)" one word after 0.6) and each piece stands where
// the source sets it; the package holds no blank the source lacks.
TEST_F(WordRunAdvances, GapsInsideWordsStayGapsInThePrint) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "gaps.pdf";
    ASSERT_TRUE(write_inner_gaps_pdf(source));
    const std::vector<qel_test::PlacedWord> want = qel_test::placed_words(source, 1, 1);
    // The source reads as meant: the narrowest gap joins, the others split.
    const std::map<std::string, Word> placed = qel_test::words_by_text(source);
    ASSERT_EQ(placed.count("(notes)") ? placed.at("(notes)").count : 0, 3);
    ASSERT_EQ(placed.count("(bread") ? placed.at("(bread").count : 0, 3);

    const fs::path docx = convert(source, 0);
    const std::string body = docx_test::zip_part(docx, "word/document.xml");
    for (const char* name : kNames) EXPECT_EQ(body.find(std::string(name) + " )"), std::string::npos) << name;
    const fs::path printed = dir.path / "printed";
    fs::create_directories(printed);
    fs::create_directories(dir.path / "lo");
    qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
    const fs::path pdf = printed / (docx.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    const std::vector<qel_test::PlacedWord> got = qel_test::placed_words(pdf, 1, 1);
    for (const qel_test::PlacedWord& w : qel_test::words_out_of_place(want, got)) {
        ADD_FAILURE() << "\"" << w.text << "\" not printed near (" << w.cx << ", " << w.cy << ")";
    }
}

// Printed by a reader, each row of cases keeps the gap before its condition and the thick
// spaces around its relations: every word of the page stands where the source sets it.
TEST_F(WordRunAdvances, WideGapsInARowOfCasesKeepTheirWidthsInThePrint) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path source = dir.path / "cases.pdf";
    ASSERT_TRUE(write_cases_pdf(source));
    const std::vector<qel_test::PlacedWord> want = qel_test::placed_words(source, 1, 1);
    ASSERT_GE(want.size(), 40u);

    const fs::path docx = convert(source, 0);
    const fs::path printed = dir.path / "printed";
    fs::create_directories(printed);
    fs::create_directories(dir.path / "lo");
    qel_test::libreoffice_to_pdf({docx}, dir.path / "lo", 240, printed);
    const fs::path pdf = printed / (docx.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(qel_test::page_count(pdf), 1);
    const std::vector<qel_test::PlacedWord> got = qel_test::placed_words(pdf, 1, 1);
    for (const qel_test::PlacedWord& w : qel_test::words_out_of_place(want, got)) {
        // pdftotext reads "u+" as one word in the source (no blank is drawn between them) and
        // the inferred blank splits it in the print: a reader sees the same text there.
        if (w.text.size() == 2 && w.text[1] == '+') continue;
        ADD_FAILURE() << "\"" << w.text << "\" not printed near (" << w.cx << ", " << w.cy << ")";
    }
}
