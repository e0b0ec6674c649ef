// An index set in two columns, converted to Word in page layout and printed: a bold term whose
// italic page numbers run on over two more lines keeps them italic and upright-weight (a bold
// letter heading of the other column stands on the same row as one of them), and an entry that
// stands beside a larger letter heading of the other column keeps its own size on its own line,
// with its leader and page number on that line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "quarnel_conversion_sdk.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

constexpr double kSize = 9.0;
constexpr double kPitch = 11.0;
// The two columns: entries start at the left edge and their page numbers end at the right one.
constexpr double kLeft[2] = {72.0, 190.0};
constexpr double kRight[2] = {170.0, 288.0};
constexpr double kRunOnIndent = 15.0;

const std::string kDash = "\xE2\x80\x93";

// The width of page numbers in Times-Italic: digits and the en dash half an em, comma and space a
// quarter.
double times_italic_width(const std::string& s) {
    double w = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, kDash.size(), kDash) == 0) i += kDash.size() - 1;
        w += s[i] == ',' || s[i] == ' ' ? 0.25 : 0.5;
    }
    return w * kSize;
}

// The text in the PDF's WinAnsi encoding.
std::string win_ansi(std::string s) {
    for (std::size_t at; (at = s.find(kDash)) != std::string::npos;) s.replace(at, kDash.size(), "\\226");
    return s;
}

enum Font { kCourier = 1, kBold = 2, kItalic = 3, kRoman = 4, kHeading = 5 };

struct Row {
    int column;
    int row;            // counted from the top, kPitch apart
    Font term_font;     // kHeading: a letter heading of 14 points, no leader nor numbers
    const char* term;   // empty: a line of run-on page numbers
    const char* pages;  // italic, flush with the column's right edge
};

// Left: plain entries, a bold term whose numbers run on over two lines, a letter heading. Right:
// entries with two page numbers, each followed by one with a single number; a letter heading on
// the row of the bold term's first run-on line, and the left column's heading on the row of an
// entry after a two-number entry.
const std::vector<Row> kRows = {
    {0, 0, kCourier, "alpha", "3"},
    {0, 1, kCourier, "beta", "5, 7"},
    {0, 2, kBold, "cmyk", "4, 5, 8\xE2\x80\x93"},
    {0, 3, kItalic, "", "10, 12, 17, 19, 24, 42,"},
    {0, 4, kItalic, "", "46, 48, 51, 52, 55, 59"},
    {0, 5, kCourier, "delta", "9"},
    {0, 6, kCourier, "gamma", "11"},
    {0, 8, kHeading, "F", ""},
    {0, 10, kCourier, "fetch", "20"},
    {0, 11, kCourier, "format", "5"},
    {1, 0, kCourier, "read.csv", "10, 32"},
    {1, 1, kCourier, "read.dbf", "24"},
    {1, 3, kHeading, "D", ""},
    {1, 5, kCourier, "read.delim", "10, 32"},
    {1, 6, kCourier, "read.epi", "15"},
    {1, 7, kCourier, "read.DIF", "11, 32"},
    {1, 8, kCourier, "read.dta", "16"},
    {1, 9, kCourier, "read.fwf", "11"},
    {1, 10, kCourier, "read.mtp", "15"},
    {1, 11, kCourier, "read.octave", "16"},
};

double baseline(const Row& r) { return 700.0 - kPitch * r.row; }

bool write_index_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int courier = b.add_standard_font("Courier");
    const int bold = b.add_standard_font("Helvetica-Bold");
    const int italic = b.add_standard_font("Times-Italic");
    const int roman = b.add_standard_font("Times-Roman");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = "0 g\n";
    char op[512];
    for (const Row& r : kRows) {
        const double y = baseline(r);
        const double left = kLeft[r.column];
        const double right = kRight[r.column];
        if (r.term_font == kHeading) {
            // A heading's baseline stands a little below its row's: its glyphs reach from the
            // row's top to below the entry's baseline beside it.
            std::snprintf(op, sizeof op, "BT /F2 14 Tf %.1f %.1f Td (%s) Tj ET\n", left + 40.0, y - 5.5, r.term);
            c += op;
            continue;
        }
        const double pages_x = right - times_italic_width(r.pages);
        if (*r.term != 0) {
            const double term_width = r.term_font == kBold ? 0.6 * kSize * 4 : 0.6 * kSize * std::strlen(r.term);
            std::snprintf(op, sizeof op, "BT /F%d %.0f Tf %.1f %.1f Td (%s) Tj ET\n", r.term_font == kBold ? 2 : 1,
                          kSize, left, y, r.term);
            c += op;
            // Leader dots a half em apart from after the term to before the numbers.
            std::string dots;
            for (double x = left + term_width + 6.0; x + 6.0 < pages_x; x += 4.5) dots += ". ";
            std::snprintf(op, sizeof op, "BT /F4 %.0f Tf %.1f %.1f Td (%s) Tj ET\n", kSize, left + term_width + 6.0, y,
                          dots.c_str());
            c += op;
        }
        std::snprintf(op, sizeof op, "BT /F3 %.0f Tf %.2f %.1f Td (%s) Tj ET\n", kSize,
                      *r.term != 0 ? pages_x : std::max(pages_x, left + kRunOnIndent), y, win_ansi(r.pages).c_str());
        c += op;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(courier) + " 0 R /F2 " + std::to_string(bold) + " 0 R /F3 " +
                  std::to_string(italic) + " 0 R /F4 " + std::to_string(roman) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::PlacedWord;

// The word of that text in the column nearest to `near_y`; null when none.
const Word* find_word(const std::vector<Word>& words, const std::string& text, double near_y, int column) {
    const Word* best = nullptr;
    for (const Word& w : words) {
        if (w.text != text || w.cx < kLeft[column] - 3.0 || w.cx > kRight[column] + 3.0) continue;
        if (best == nullptr || std::fabs(w.cy - near_y) < std::fabs(best->cy - near_y)) best = &w;
    }
    return best;
}

class WordIndexEntries : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordIndexEntries, RunOnNumbersKeepTheirWeightAndEntriesBesideHeadingsTheirLine) {
    const fs::path source = dir.path / "index.pdf";
    ASSERT_TRUE(write_index_pdf(source));
    const fs::path docx = dir.path / "index.docx";
    ConvertOptions o;
    o.page_layout_mode = 0;
    o.enable_ai_layout = false;
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", docx.c_str(), o, nullptr), 0);

    docx_test::Xml xml(docx_test::zip_part(docx, "word/document.xml"));
    // Every run of page numbers is written italic and not bold, the bold term's run-on lines too.
    for (const char* number : {"4", "10", "46", "59", "16"}) {
        SCOPED_TRACE(number);
        const std::string run = std::string("//w:r[not(ancestor::mc:Fallback)][w:t[contains(., '") + number + "')]]";
        ASSERT_GE(xml.count(run.c_str()), 1u);
        EXPECT_EQ(xml.count((run + "[w:rPr/w:b]").c_str()), 0u) << "a number set bold";
        EXPECT_GE(xml.count((run + "[w:rPr/w:i]").c_str()), 1u) << "a number not italic";
    }
    EXPECT_GE(xml.count("//w:r[not(ancestor::mc:Fallback)][w:t[starts-with(., 'cmyk')]][w:rPr/w:b]"), 1u)
        << "the term is bold";
    // The entries beside the other column's headings are not raised runs of the heading's size.
    for (const char* term : {"read.dta", "read.dbf", "read.DIF"}) {
        SCOPED_TRACE(term);
        const std::string run = std::string("//w:r[not(ancestor::mc:Fallback)][w:t[starts-with(., '") + term + "')]]";
        ASSERT_EQ(xml.count(run.c_str()), 1u);
        EXPECT_EQ(xml.count((run + "[w:rPr/w:vertAlign]").c_str()), 0u);
        EXPECT_EQ(xml.attr((run + "/w:rPr/w:sz/@w:val").c_str()), "18");
    }

    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    qel_test::libreoffice_to_pdf({docx}, dir.path, 240, dir.path / "printed");
    const std::vector<Word> src = qel_test::placed_words(source);
    const std::vector<Word> out = qel_test::placed_words(dir.path / "printed" / "index.pdf");
    ASSERT_FALSE(out.empty());
    // Each term and the last page number of its line at the source's place; the run-on lines'
    // first and last numbers too.
    for (const Row& r : kRows) {
        if (r.term_font == kHeading) continue;
        const std::string pages = r.pages;
        const std::string first = pages.substr(0, pages.find(' '));
        const std::string last = pages.substr(pages.rfind(' ') + 1);
        std::vector<std::string> words = {last};
        if (*r.term != 0) words.push_back(r.term);
        if (*r.term == 0) words.push_back(first);
        for (const std::string& w : words) {
            SCOPED_TRACE(w);
            const double y = 792.0 - baseline(r) - 3.0;
            const Word* a = find_word(src, w, y, r.column);
            const Word* b = find_word(out, w, y, r.column);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr) << "missing in the print";
            EXPECT_NEAR(b->cx, a->cx, 6.0);
            EXPECT_NEAR(b->cy, a->cy, 6.0);
        }
    }
}

namespace {

// A wide two-column index whose leader dots a typesetter boxed one by one on a page-wide grid
// wider than a dot and a blank of their face: each dot is set at its own place, the first at the
// first grid place clear of the term, the last before the page numbers, which end flush with the
// column's right edge.
constexpr double kGridPitch = 5.53;
constexpr double kGridLeft[2] = {40.0, 316.0};
constexpr double kGridRight[2] = {290.0, 566.0};

struct GridEntry {
    int column;
    int row;
    const char* term;   // Courier
    const char* pages;  // Times-Italic
};

const std::vector<GridEntry> kGridEntries = {
    {0, 0, "alpha", "3"},
    {0, 1, "colortbl", "9, 10, 29, 58"},
    {0, 2, "x", "12"},
    {0, 3, "definecolor", "7"},
    {1, 0, "read.csv", "10, 32"},
    {1, 1, "usenames", "7, 44, 62"},
    {1, 2, "svgnames*", "7, 9"},
    {1, 3, "tcidvi", "42"},
};

double grid_baseline(const GridEntry& e) { return 700.0 - 11.0 * e.row; }

struct GridDots {
    int first = 0, last = 0;  // grid places
};

GridDots grid_dots(const GridEntry& e) {
    const double term_end = kGridLeft[e.column] + 0.6 * kSize * static_cast<double>(std::strlen(e.term));
    const double pages_x = kGridRight[e.column] - times_italic_width(e.pages);
    return {static_cast<int>(std::ceil((term_end + 4.0) / kGridPitch)),
            static_cast<int>(std::floor((pages_x - 5.0) / kGridPitch))};
}

bool write_grid_index_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int courier = b.add_standard_font("Courier");
    const int italic = b.add_standard_font("Times-Italic");
    const int roman = b.add_standard_font("Times-Roman");
    quarnel::engine::PdfBuilder::PageSpec p;
    std::string c = "0 g\n";
    char op[512];
    for (const GridEntry& e : kGridEntries) {
        const double y = grid_baseline(e);
        std::snprintf(op, sizeof op, "BT /F1 %.0f Tf %.1f %.1f Td (%s) Tj ET\n", kSize, kGridLeft[e.column], y, e.term);
        c += op;
        const GridDots d = grid_dots(e);
        std::snprintf(op, sizeof op, "BT /F3 %.0f Tf %.2f %.1f Td (.) Tj", kSize, d.first * kGridPitch, y);
        c += op;
        std::snprintf(op, sizeof op, " %.2f 0 Td (.) Tj", kGridPitch);
        for (int k = d.first + 1; k <= d.last; ++k) c += op;
        c += " ET\n";
        std::snprintf(op, sizeof op, "BT /F2 %.0f Tf %.2f %.1f Td (%s) Tj ET\n", kSize,
                      kGridRight[e.column] - times_italic_width(e.pages), y, e.pages);
        c += op;
    }
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(courier) + " 0 R /F2 " + std::to_string(italic) + " 0 R /F3 " +
                  std::to_string(roman) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// The dots of the line at `cy` in the column, left to right.
std::vector<Word> grid_dots_near(const std::vector<Word>& words, double cy, int column) {
    std::vector<Word> dots;
    for (const Word& w : words) {
        if (w.text != "." || std::fabs(w.cy - cy) > 3.0) continue;
        if (w.cx < kGridLeft[column] - 3.0 || w.cx > kGridRight[column] + 3.0) continue;
        dots.push_back(w);
    }
    std::sort(dots.begin(), dots.end(), [](const Word& a, const Word& b) { return a.cx < b.cx; });
    return dots;
}

// The word of that text in the grid index's column nearest to `near_y`; null when none.
const Word* grid_word(const std::vector<Word>& words, const std::string& text, double near_y, int column) {
    const Word* best = nullptr;
    for (const Word& w : words) {
        if (w.text != text || w.cx < kGridLeft[column] - 3.0 || w.cx > kGridRight[column] + 3.0) continue;
        if (best == nullptr || std::fabs(w.cy - near_y) < std::fabs(best->cy - near_y)) best = &w;
    }
    return best;
}

}  // namespace

TEST_F(WordIndexEntries, LeaderDotsBoxedOnAGridPrintAtTheirSourcePlaces) {
    const fs::path source = dir.path / "grid.pdf";
    ASSERT_TRUE(write_grid_index_pdf(source));
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    const fs::path docx = dir.path / "grid.docx";
    ConvertOptions o;
    o.page_layout_mode = 0;
    o.enable_ai_layout = false;
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", docx.c_str(), o, nullptr), 0);
    qel_test::libreoffice_to_pdf({docx}, dir.path, 240, dir.path / "printed");
    const std::vector<Word> src = qel_test::placed_words(source);
    const std::vector<Word> out = qel_test::placed_words(dir.path / "printed" / "grid.pdf");
    ASSERT_FALSE(out.empty());
    for (const GridEntry& e : kGridEntries) {
        SCOPED_TRACE(e.term);
        const double y = 792.0 - grid_baseline(e) - 3.0;
        const Word* term = grid_word(out, e.term, y, e.column);
        ASSERT_NE(term, nullptr) << "term missing in the print";
        EXPECT_NEAR(term->cy, y, 6.0);
        const std::string pages = e.pages;
        const Word* last = grid_word(out, pages.substr(pages.rfind(' ') + 1), term->cy, e.column);
        ASSERT_NE(last, nullptr) << "page number missing in the print";
        EXPECT_NEAR(last->cy, term->cy, 3.0) << "the page number wrapped onto another line";
        const std::vector<Word> a = grid_dots_near(src, y, e.column);
        const std::vector<Word> b = grid_dots_near(out, term->cy, e.column);
        const GridDots d = grid_dots(e);
        ASSERT_EQ(a.size(), static_cast<std::size_t>(d.last - d.first + 1));
        // Every dot is kept, each within 6 points of its own: the first where the grid starts
        // it, not right after the term; the last where the source ends the leader. The page
        // numbers after the dots must not be pushed onto the next line.
        ASSERT_EQ(b.size(), a.size()) << "dots lost or added";
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(b[k].cx, a[k].cx, 6.0) << "dot " << k << " of " << a.size();
        }
    }
}
