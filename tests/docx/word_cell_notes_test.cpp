// A ruled table of two columns, as a manual sets its terms: the second column holds a text and a
// note set flush right on the same row, twice in one cell, and a lowered index in the text. In
// page layout each word must print where the page has it, as LibreOffice shows the package, and
// the indices below the baseline.

#include <gtest/gtest.h>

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

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// One word of 10 pt text (5 pt a glyph) with its baseline at `base` points from the page top.
std::string word_at(double x, double base, const std::string& text, double size = 10.0) {
    std::string escaped;
    for (char c : text) {
        if (c == '(' || c == ')') escaped += '\\';
        escaped += c;
    }
    return "BT /F1 " + num(size) + " Tf " + num(x) + " " + num(792.0 - base) + " Td (" + escaped + ") Tj ET\n";
}

// Words set one by one from x, a blank of 3.3 pt between them, as TeX sets a line.
std::string words_from(double x, double base, const std::vector<std::string>& words) {
    std::string c;
    for (const std::string& w : words) {
        c += word_at(x, base, w);
        x += 5.0 * static_cast<double>(w.size()) + 3.3;
    }
    return c;
}

// A note set flush right against x = 480.
std::string note_at(double base, const std::string& note) {
    return word_at(480.0 - 5.0 * static_cast<double>(note.size()), base, note);
}

constexpr double kFirstRow = 130.0;  // baseline of the first body row
constexpr double kPitch = 11.0;

std::string cell_notes_page() {
    std::string c;
    // Every cell is filled, the rows alternately grey and all but white, as a table with
    // coloured rows draws them: one fill a cell, the row's height.
    const double alpha_top = kFirstRow - 8.0, beta_top = alpha_top + 2.0 * kPitch + 1.0;
    const double fills[][3] = {{alpha_top, 2.0 * kPitch + 1.0, 0.94}, {beta_top, kPitch + 1.0, 0.996}};
    for (const auto& f : fills) {
        const std::string shade = num(f[2]) + " g ";
        const std::string y = num(792.0 - f[0] - f[1]), h = num(f[1]);
        c += shade + "78 " + y + " 68 " + h + " re f\n" + shade + "146 " + y + " 336 " + h + " re f\n0 g\n";
    }
    c += word_at(80.0, 110.0, "Element");
    c += word_at(150.0, 110.0, "Replacement");
    // Row "alpha": two rows of text in one cell, each with its note.
    c += word_at(80.0, kFirstRow, "alpha");
    c += words_from(150.0, kFirstRow, {"any", "value", "named", "'first'"});
    c += note_at(kFirstRow, "(main)");
    c += words_from(150.0, kFirstRow + kPitch, {"another", "value"});
    c += note_at(kFirstRow + kPitch, "(side)");
    // Row "beta": a text whose index is set smaller and lowered, then its note.
    const double beta = kFirstRow + 2.0 * kPitch + 1.0;
    c += word_at(80.0, beta, "beta");
    c += words_from(150.0, beta, {"the", "list", "id"});  // "id" ends at 201.6
    c += word_at(201.6, beta + 2.0, "1", 7.0);
    c += word_at(205.1, beta, ",id");
    c += word_at(220.1, beta + 2.0, "2", 7.0);
    c += note_at(beta, "(list)");
    // Rules: above the heads, under them and under the table.
    const double rules[][2] = {{98.0, 0.8}, {114.0, 0.4}, {beta + 4.0, 0.8}};
    for (const auto& r : rules) {
        c += num(r[1]) + " w 78 " + num(792.0 - r[0]) + " m 482 " + num(792.0 - r[0]) + " l S\n";
    }
    c += words_from(80.0, beta + 30.0, {"A", "line", "of", "body", "text", "follows", "the", "table."});
    return c;
}

bool write_cell_notes_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    std::string widths;
    for (int i = 32; i <= 126; ++i) widths += "500 ";
    const int font = b.add_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = cell_notes_page();
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

using Word = qel_test::PlacedWord;

}  // namespace

TEST(WordCellNotes, PageLayoutKeepsEachNoteOnItsRowAndEachWordInPlace) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path pdf = dir.path / "cell_notes.pdf";
    const fs::path docx = dir.path / "cell_notes.docx";
    ASSERT_TRUE(write_cell_notes_pdf(pdf));
    ASSERT_EQ(docx_test::convert_with_layout_model(pdf, docx, dir.path, 0), 0);
    qel_test::libreoffice_to_pdf({docx}, dir.path, 300, dir.path / "printed");
    const std::vector<Word> printed = qel_test::placed_words(dir.path / "printed" / "cell_notes.pdf", 1, 1);
    ASSERT_FALSE(printed.empty()) << "LibreOffice printed nothing";

    std::string lost;
    int table_words = 0;
    std::vector<bool> used(printed.size(), false);
    for (const Word& w : qel_test::placed_words(pdf, 1, 1)) {
        if (w.cy > kFirstRow + 4.0 * kPitch) continue;  // the table only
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
    EXPECT_EQ(table_words, 19);
    EXPECT_TRUE(lost.empty()) << "out of place: " << lost;

    // The indices print below their row's baseline, as the page sets them (their centres 2.9 pt
    // under the row's, where a smaller run on the baseline has it 1 pt under).
    auto centre_of = [&](const std::string& text) {
        for (const Word& v : printed) {
            if (v.text == text) return v.cy;
        }
        return std::nan("");
    };
    const double row = centre_of("list");
    for (const char* index : {"1", "2"}) EXPECT_GT(centre_of(index) - row, 2.0) << index;
}
