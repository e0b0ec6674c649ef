// A table drawn with rules above and below only, in a font that is not embedded and whose widths
// make every glyph half an em wide, is not recognised as a cell grid: its rows reach Word as
// one-line texts. In free layout each row must keep its cells at their columns, as LibreOffice
// shows the package.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// `text` set at `x`, its top at `top` points from the top of a 792 pt page.
std::string text_at(double x, double top, const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '(' || c == ')') escaped += '\\';
        escaped += c;
    }
    return "BT /F1 10 Tf " + num(x) + " " + num(792.0 - top - 7.2) + " Td (" + escaped + ") Tj ET\n";
}

// Words set one by one, as TeX sets them: a booktabs table (top rule, a rule under the spanning
// head, a rule under the column heads, bottom rule) between two paragraphs. The Armadillo row
// has one em between its first and second cells.
std::string rule_table_page() {
    struct Placed {
        double x, top;
        const char* text;
    };
    const Placed cells[] = {
        {298.26, 313.9, "Item"},     {252.78, 330.66, "Animal"}, {308.21, 330.66, "Description"},
        {369.92, 330.66, "Price"},   {395.55, 330.66, "($)"},    {252.78, 347.61, "Gnat"},
        {308.21, 347.61, "per"},     {325.68, 347.61, "gram"},   {385.59, 347.61, "13.65"},
        {308.21, 359.57, "each"},    {390.57, 359.57, "0.01"},   {252.78, 371.52, "Gnu"},
        {308.21, 371.52, "stuffed"}, {385.59, 371.52, "92.50"},  {252.78, 383.48, "Emu"},
        {308.21, 383.48, "stuffed"}, {385.59, 383.48, "33.33"},  {252.78, 395.43, "Armadillo"},
        {308.21, 395.43, "frozen"},  {390.57, 395.43, "8.99"},
    };
    std::string c;
    c += text_at(168.6, 280.0, "A short paragraph of body text sits above the table and runs the full width of");
    c += text_at(168.6, 292.0, "the text block so that the page has a column to flow in, as a manual does.");
    for (const Placed& p : cells) c += text_at(p.x, p.top, p.text);
    const double rules[][4] = {{252.78, 309.26, 408.28, 0.797},
                               {252.78, 326.26, 358.96, 0.299},
                               {252.78, 343.12, 408.28, 0.498},
                               {252.78, 408.05, 408.28, 0.797}};
    for (const auto& r : rules) {
        c += num(r[3]) + " w " + num(r[0]) + " " + num(792.0 - r[1]) + " m " + num(r[2]) + " " + num(792.0 - r[1]) +
             " l S\n";
    }
    c += text_at(168.6, 425.0, "Another paragraph of body text follows the table, again across the whole");
    c += text_at(168.6, 437.0, "width of the text block, and closes the page of this small example.");
    return c;
}

bool write_rule_table_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    std::string widths;
    for (int i = 32; i <= 126; ++i) widths += "500 ";
    const int font = b.add_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = rule_table_page();
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::PlacedWord;

std::vector<Word> words_of(const fs::path& pdf) { return qel_test::placed_words(pdf, 1, 1); }

}  // namespace

TEST(WordRuleTables, FreeLayoutKeepsEveryCellOfARuleOnlyTableAtItsColumn) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path pdf = dir.path / "rule_table.pdf";
    const fs::path docx = dir.path / "rule_table.docx";
    ASSERT_TRUE(write_rule_table_pdf(pdf));
    ASSERT_EQ(docx_test::convert_with_layout_model(pdf, docx, dir.path, 1), 0);
    qel_test::libreoffice_to_pdf({docx}, dir.path, 300, dir.path / "printed");
    const std::vector<Word> printed = words_of(dir.path / "printed" / "rule_table.pdf");
    ASSERT_FALSE(printed.empty()) << "LibreOffice printed nothing";

    // Only the table's words: the paragraphs around it are set justified, which moves their
    // words by other rules.
    std::string lost;
    int table_words = 0;
    std::vector<bool> used(printed.size(), false);
    for (const Word& w : words_of(pdf)) {
        if (w.cy < 305.0 || w.cy > 410.0) continue;
        ++table_words;
        bool found = false;
        for (std::size_t i = 0; i < printed.size() && !found; ++i) {
            const Word& v = printed[i];
            if (used[i] || v.text != w.text || std::hypot(v.cx - w.cx, v.cy - w.cy) > 6.0) continue;
            used[i] = true;
            found = true;
        }
        if (!found) lost += w.text + " ";
    }
    EXPECT_EQ(table_words, 19);  // "Price" and "($)" touch: pdftotext reads one word
    EXPECT_TRUE(lost.empty()) << "out of place: " << lost;
}
