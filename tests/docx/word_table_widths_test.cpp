// A ruled table narrower than the text width, set in from the left margin, with columns of three
// different widths and a note set flush right in its last column: Word must draw the table with
// the source's column widths and left edge, in page layout and in free layout. A table spread to
// the text width, or columns widened by cell margins, moves every column after the first and
// the flush-right notes away from their place.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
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
constexpr double kTableLeft = 150.0;
constexpr double kTableTop = 150.0;
constexpr double kWidths[] = {64.0, 170.0, 118.0};  // 352 points of a 468-point text width
constexpr int kRows = 5;
constexpr double kPitch = 14.0;
constexpr double kFontSize = 9.0;
constexpr double kPad = 4.0;

// Helvetica advance widths (thousandths of the size) of the characters the notes use.
double helvetica_width(const std::string& s) {
    static const std::map<char, int> w = {{'(', 333}, {')', 333}, {'i', 222}, {'n', 556}, {'t', 278}, {'e', 556},
                                          {'g', 556}, {'r', 333}, {'u', 556}, {'m', 833}, {'b', 556}, {'d', 556},
                                          {'c', 500}, {'a', 556}, {'l', 222}, {'s', 500}, {'o', 556}, {'x', 500}};
    double total = 0.0;
    for (char c : s) total += w.at(c);
    return total * kFontSize / 1000.0;
}

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

double column_left(int k) {
    double x = kTableLeft;
    for (int i = 0; i < k; ++i) x += kWidths[i];
    return x;
}

// Row r (from 1): a label, two words of text and a note flush right in the last column.
std::string label(int r) { return "Key" + std::to_string(r); }
std::string middle(int r) { return "Value" + std::to_string(r) + " text"; }
const char* const kNotes[] = {"(integer)", "(number)", "(decimal)", "(colour)", "(list)"};

std::string table_page() {
    std::string c = "0.6 w\n";
    const double right = column_left(3);
    const double bottom = kTableTop + kPitch * kRows;
    for (int r = 0; r <= kRows; ++r) {
        const double y = kPageHeight - (kTableTop + kPitch * r);
        c += num(kTableLeft) + " " + num(y) + " m " + num(right) + " " + num(y) + " l S\n";
    }
    for (int k = 0; k <= 3; ++k) {
        const double x = column_left(k);
        c += num(x) + " " + num(kPageHeight - kTableTop) + " m " + num(x) + " " + num(kPageHeight - bottom) + " l S\n";
    }
    for (int r = 1; r <= kRows; ++r) {
        const double baseline = kPageHeight - (kTableTop + kPitch * r) + 4.0;
        const std::string note = kNotes[r - 1];
        const double note_x = right - kPad - helvetica_width(note);
        c += "BT /F1 9 Tf " + num(column_left(0) + kPad) + " " + num(baseline) + " Td (" + label(r) + ") Tj ET\n";
        c += "BT /F1 9 Tf " + num(column_left(1) + kPad) + " " + num(baseline) + " Td (" + middle(r) + ") Tj ET\n";
        c += "BT /F1 9 Tf " + num(note_x) + " " + num(baseline) + " Td (" + note + ") Tj ET\n";
    }
    return c;
}

bool write_table_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = table_page();
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

struct Centre {
    double x = 0.0, y = 0.0;
};

// Centre of every word of page 1, by its text (the first one of each text).
std::map<std::string, Centre> word_centres(const fs::path& pdf) {
    std::map<std::string, Centre> out;
    for (const auto& w : qel_test::placed_words(pdf, 1, 1)) out.emplace(w.text, Centre{w.cx, w.cy});
    return out;
}

// The x positions (points) of the vertical rules of page 1 that run down at least `min_run`
// points between y0 and y1, from a grey render at 144 dpi: runs of dark columns become one rule
// at their middle.
std::vector<double> vertical_rules(const fs::path& pdf, const fs::path& folder, double y0, double y1, double min_run) {
    const fs::path stem = folder / "rules";
    qel_test::run("pdftoppm -f 1 -l 1 -r 144 -gray -singlefile " + qel_test::shell_quote(pdf.string()) + " " +
                  qel_test::shell_quote(stem.string()));
    std::ifstream in(stem.string() + ".pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (magic != "P5" || !in) return {};
    const double scale = 2.0;  // pixels per point
    const int top = static_cast<int>(y0 * scale), bottom = std::min(height, static_cast<int>(y1 * scale));
    std::vector<bool> dark(static_cast<std::size_t>(width), false);
    for (int x = 0; x < width; ++x) {
        int run = 0, best = 0;
        for (int y = std::max(0, top); y < bottom; ++y) {
            run = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] <
                          128
                      ? run + 1
                      : 0;
            best = std::max(best, run);
        }
        dark[static_cast<std::size_t>(x)] = best >= min_run * scale;
    }
    std::vector<double> rules;
    for (int x = 0; x < width;) {
        if (!dark[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        int end = x;
        while (end + 1 < width && dark[static_cast<std::size_t>(end + 1)]) ++end;
        rules.push_back((x + end + 1) / 2.0 / scale);
        x = end + 1;
    }
    return rules;
}

struct Layout {
    const char* name;
    bool free;
};

class WordTableWidths : public ::testing::TestWithParam<Layout> {};

TEST_P(WordTableWidths, TableKeepsItsSourceColumnsLeftEdgeAndFlushRightNotes) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext", "pdftoppm"})) {
        GTEST_SKIP() << "LibreOffice, pdftotext or pdftoppm missing";
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path pdf = dir.path / "widths.pdf";
    const fs::path docx = dir.path / "widths.docx";
    ASSERT_TRUE(write_table_pdf(pdf));
    ASSERT_EQ(docx_test::convert_with_layout_model(pdf, docx, dir.path, GetParam().free ? 1 : 0), 0);

    // Word read back: one table of three grid columns of the source widths, a fixed layout, a
    // table width that is the sum of the columns and no cell margins widening the columns.
    docx_test::Xml xml(docx_test::zip_part(docx, "word/document.xml"));
    const pugi::xml_node table = xml.node("(//w:tbl)[1]");
    ASSERT_TRUE(table) << "no Word table";
    std::vector<double> grid;
    for (pugi::xml_node g = table.child("w:tblGrid").child("w:gridCol"); g; g = g.next_sibling("w:gridCol")) {
        grid.push_back(g.attribute("w:w").as_double() / 20.0);
    }
    ASSERT_EQ(grid.size(), std::size(kWidths));
    for (std::size_t k = 0; k < grid.size(); ++k) EXPECT_NEAR(grid[k], kWidths[k], 1.5) << "column " << k + 1;
    const pugi::xml_node props = table.child("w:tblPr");
    EXPECT_STREQ(props.child("w:tblW").attribute("w:type").value(), "dxa");
    EXPECT_NEAR(props.child("w:tblW").attribute("w:w").as_double() / 20.0, column_left(3) - kTableLeft, 2.0);
    EXPECT_STREQ(props.child("w:tblLayout").attribute("w:type").value(), "fixed");
    for (const char* side : {"w:start", "w:end", "w:left", "w:right"}) {
        const pugi::xml_node m = props.child("w:tblCellMar").child(side);
        if (m) {
            EXPECT_EQ(m.attribute("w:w").as_int(), 0) << side;
        }
    }

    // Printed by LibreOffice: the four column rules and every word within 6 points of their place.
    qel_test::libreoffice_to_pdf({docx}, dir.path, 300, dir.path / "printed");
    const fs::path printed = dir.path / "printed" / "widths.pdf";
    const auto rules =
        vertical_rules(printed, dir.path, kTableTop - 20.0, kTableTop + kPitch * kRows + 20.0, kPitch * kRows * 0.6);
    std::string missing_rules;
    for (int k = 0; k <= 3; ++k) {
        bool found = false;
        for (double x : rules) found = found || std::fabs(x - column_left(k)) <= 6.0;
        if (!found) missing_rules += num(column_left(k)) + " ";
    }
    std::string seen;
    for (double x : rules) seen += num(x) + " ";
    EXPECT_TRUE(missing_rules.empty()) << "no printed rule near x = " << missing_rules << "(rules at " << seen << ")";

    const auto source = word_centres(pdf);
    const auto print = word_centres(printed);
    ASSERT_FALSE(print.empty()) << "LibreOffice printed nothing";
    std::string off;
    for (int r = 1; r <= kRows; ++r) {
        for (const std::string& word : {label(r), "Value" + std::to_string(r), std::string(kNotes[r - 1])}) {
            const auto s = source.find(word);
            ASSERT_NE(s, source.end()) << word;
            const auto p = print.find(word);
            if (p == print.end()) {
                off += word + " (missing) ";
            } else if (std::fabs(p->second.x - s->second.x) > 6.0 || std::fabs(p->second.y - s->second.y) > 6.0) {
                off += word + " (" + num(p->second.x - s->second.x) + ", " + num(p->second.y - s->second.y) + ") ";
            }
        }
    }
    EXPECT_TRUE(off.empty()) << "words out of place: " << off;
}

INSTANTIATE_TEST_SUITE_P(Layouts, WordTableWidths, ::testing::Values(Layout{"page", false}, Layout{"free", true}),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
