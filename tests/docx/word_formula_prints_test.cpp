// Formulas in table cells in Word page layout, printed by LibreOffice: a cell holding stacked
// fractions keeps every glyph of them on its row, and the rows keep their pitch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "quarnel_conversion_sdk.h"
#include "vision/vistrel_model.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPageHeight = 792.0;

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// One run of text at (x, baseline) in points from the page's top left corner; brackets are
// escaped.
std::string text_at(const char* font, double size, double x, double baseline, const std::string& text) {
    std::string escaped;
    for (char ch : text) {
        if (ch == '(' || ch == ')') escaped += '\\';
        escaped += ch;
    }
    return "BT /" + std::string(font) + " " + num(size) + " Tf " + num(x) + " " + num(kPageHeight - baseline) +
           " Td (" + escaped + ") Tj ET\n";
}

std::string rule(double x0, double y0, double x1, double y1) {
    return num(x0) + " " + num(kPageHeight - y0) + " m " + num(x1) + " " + num(kPageHeight - y1) + " l S\n";
}

bool write_pdf(const fs::path& path, const std::string& content) {
    quarnel::engine::PdfBuilder b;
    const int times = b.add_standard_font("Times-Roman");
    const int italic = b.add_standard_font("Times-Italic");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /F1 " + std::to_string(times) + " 0 R /F2 " + std::to_string(italic) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// A ruled table of five rows 16 points apart whose second column holds "(1/2, 1/2)" twice and
// "(L+1)/2" once as stacked fractions (numerators raised, denominators lowered, a bar between),
// plain values in the other rows.
constexpr double kTableTop = 150.0;
constexpr double kTablePitch = 16.0;
constexpr int kTableRows = 5;

std::string fraction(double x, double base, const std::string& top, const std::string& under) {
    std::string c;
    c += text_at("F1", 7, x, base - 4.0, top);
    c += text_at("F1", 7, x, base + 3.5, under);
    c += "0.4 w " + rule(x, base - 2.6, x + 3.6 * static_cast<double>(std::max(top.size(), under.size())), base - 2.6);
    return c;
}

std::string fraction_table_page() {
    std::string c = "0.5 w\n";
    const double left = 100.0, split = 180.0, right = 330.0;
    for (int r = 0; r <= kTableRows; ++r)
        c += rule(left, kTableTop + kTablePitch * r, right, kTableTop + kTablePitch * r);
    for (double x : {left, split, right}) c += rule(x, kTableTop, x, kTableTop + kTablePitch * kTableRows);
    const char* labels[kTableRows] = {"rgb", "cmy", "gray", "RGB", "HTML"};
    for (int r = 0; r < kTableRows; ++r) {
        const double base = kTableTop + kTablePitch * r + 11.0;
        c += text_at("F1", 10, left + 4.0, base, labels[r]);
        const double x = split + 10.0;
        switch (r) {
            case 0:
            case 1:
                c += text_at("F1", 10, x, base, "(");
                c += fraction(x + 4.0, base, "1", "2");
                c += text_at("F1", 10, x + 9.0, base, ",");
                c += fraction(x + 13.0, base, "1", "2");
                c += text_at("F1", 10, x + 18.0, base, ")");
                break;
            case 3:
                c += text_at("F1", 10, x, base, "(");
                c += fraction(x + 4.0, base, "L+1", "2");
                c += text_at("F1", 10, x + 17.0, base, ", 0)");
                break;
            default:
                c += text_at("F1", 10, x, base, r == 2 ? "(0, 0, 0)" : "808080");
        }
    }
    c += text_at("F1", 10, 100, kTableTop + kTablePitch * kTableRows + 30.0, "Table 7 ends here");
    return c;
}

// Converts in page layout with the library's own layout model and prints the package.
fs::path convert_and_print(const fs::path& pdf, const docx_test::TempFolder& dir) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    const fs::path docx = dir.path / (pdf.stem().string() + ".docx");
    EXPECT_EQ(docx_test::convert_with_layout_model(pdf, docx, dir.path, 0), 0);
    qel_test::libreoffice_to_pdf({docx}, dir.path, 300, dir.path / "printed");
    return dir.path / "printed" / (pdf.stem().string() + ".pdf");
}

// The printed word nearest a source word of the same text, or null.
const qel_test::PlacedWord* nearest(const std::vector<qel_test::PlacedWord>& words, const qel_test::PlacedWord& w) {
    const qel_test::PlacedWord* best = nullptr;
    double d = 1e9;
    for (const auto& p : words) {
        if (p.text != w.text) continue;
        const double e = std::hypot(p.cx - w.cx, p.cy - w.cy);
        if (e < d) {
            d = e;
            best = &p;
        }
    }
    return best;
}

// The source words (those holding a letter or a digit, left of `skip_from` or right of
// `skip_to`) that the print shows more than 6 points away from their place, or not at all.
std::string misplaced(const fs::path& source, const fs::path& printed, double skip_from = 0.0, double skip_to = 0.0) {
    const auto src = qel_test::placed_words(source, 1, 1);
    const auto out = qel_test::placed_words(printed, 1, 1);
    if (out.empty()) return "nothing printed";
    std::string off;
    for (const auto& w : src) {
        bool word = false;
        for (unsigned char ch : w.text) word = word || std::isalnum(ch);
        if (!word || (w.cx > skip_from && w.cx < skip_to)) continue;
        const qel_test::PlacedWord* p = nearest(out, w);
        if (p == nullptr || std::hypot(p->cx - w.cx, p->cy - w.cy) > 6.0) {
            off += w.text + (p == nullptr ? " (missing) " : " (" + num(p->cx - w.cx) + "," + num(p->cy - w.cy) + ") ");
        }
    }
    return off;
}

}  // namespace

TEST(WordFormulaPrints, ATableCellKeepsEveryGlyphOfItsStackedFractionsOnItsRow) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    docx_test::TempFolder dir;
    const fs::path pdf = dir.path / "fractions.pdf";
    ASSERT_TRUE(write_pdf(pdf, fraction_table_page()));
    const fs::path printed = convert_and_print(pdf, dir);
    // The rows keep their pitch: the labels and the plain values stay at their places. (The
    // text layer reads a numerator and the denominator under it as one word, which a line of
    // runs cannot show; the fractions are checked glyph by glyph below.)
    EXPECT_EQ(misplaced(pdf, printed, 185.0, 240.0), "");
    // Every numerator and denominator is printed on its row: none of the fractions' glyphs is
    // lost, none pushed to a line of its own.
    const auto out = qel_test::placed_words(printed, 1, 1);
    std::string cells;
    for (const auto& w : out) {
        if (!(w.cx > 185.0 && w.cx < 240.0 && w.cy > kTableTop && w.cy < kTableTop + kTablePitch * kTableRows))
            continue;
        cells += w.text;
        const double row = std::floor((w.cy - kTableTop) / kTablePitch);
        const double centre = kTableTop + kTablePitch * row + 8.0;
        EXPECT_LT(std::fabs(w.cy - centre), 7.0) << w.text << " stands off its row";
    }
    std::size_t ones = 0, twos = 0, l = 0;
    for (char ch : cells) {
        ones += ch == '1';
        twos += ch == '2';
        l += ch == 'L';
    }
    EXPECT_EQ(ones, 5u) << cells;
    EXPECT_EQ(twos, 5u) << cells;
    EXPECT_EQ(l, 1u) << cells;
}
