// A ruled table of many short rows at a tight pitch, as a colour chart or a long reference table
// sets them: in page layout every Word row must keep the source pitch, so that the rows far down
// the table stay where they are on the page (a row that grows by half a point moves the fortieth
// row twenty points down).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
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
constexpr double kTableTop = 100.0;
constexpr double kTableLeft = 100.0;
constexpr double kColumnWidth = 90.0;
constexpr int kRows = 40;
constexpr int kColumns = 3;
constexpr double kPitch = 10.0;  // points per row, 8-point text

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// The label of row r (from 1) in its first column; the other columns hold numbers.
std::string label(int r) { return "R" + std::to_string(r) + "C1"; }

// A full grid of half-point rules, one line of 8-point Helvetica per cell.
std::string ruled_table_page() {
    std::string c = "0.5 w\n";
    const double right = kTableLeft + kColumnWidth * kColumns;
    const double bottom = kTableTop + kPitch * kRows;
    for (int r = 0; r <= kRows; ++r) {
        const double y = kPageHeight - (kTableTop + kPitch * r);
        c += num(kTableLeft) + " " + num(y) + " m " + num(right) + " " + num(y) + " l S\n";
    }
    for (int k = 0; k <= kColumns; ++k) {
        const double x = kTableLeft + kColumnWidth * k;
        c += num(x) + " " + num(kPageHeight - kTableTop) + " m " + num(x) + " " + num(kPageHeight - bottom) + " l S\n";
    }
    for (int r = 1; r <= kRows; ++r) {
        const double baseline = kPageHeight - (kTableTop + kPitch * r) + 2.2;
        for (int k = 0; k < kColumns; ++k) {
            const std::string text =
                k == 0 ? label(r) : std::to_string(r * 7 + k) + "." + std::to_string((r * 3 + k) % 10);
            c += "BT /F1 8 Tf " + num(kTableLeft + kColumnWidth * k + 3.0) + " " + num(baseline) + " Td (" + text +
                 ") Tj ET\n";
        }
    }
    return c;
}

bool write_ruled_table_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = ruled_table_page();
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path.string());
}

// Vertical centre of every word of page 1, by its text (the first one of each text).
std::map<std::string, double> word_centres(const fs::path& pdf) {
    std::map<std::string, double> out;
    for (const auto& w : qel_test::placed_words(pdf, 1, 1)) out.emplace(w.text, w.cy);
    return out;
}

struct Row {
    int twips = -1;
    std::string rule;
    std::string first_text;
};

// The rows of the first table of the document part, in order.
std::vector<Row> table_rows(const std::string& document) {
    docx_test::Xml xml(document);
    std::vector<Row> rows;
    const pugi::xml_node table = xml.node("(//w:tbl)[1]");
    for (pugi::xml_node tr = table.child("w:tr"); tr; tr = tr.next_sibling("w:tr")) {
        Row row;
        const pugi::xml_node h = tr.child("w:trPr").child("w:trHeight");
        if (h) {
            row.twips = h.attribute("w:val").as_int(-1);
            row.rule = h.attribute("w:hRule").value();
        }
        row.first_text = tr.select_node(".//w:t").node().text().get();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(WordTableRows, PageLayoutKeepsTheSourcePitchOfManyShortRuledRows) {
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path pdf = dir.path / "short_rows.pdf";
    const fs::path docx = dir.path / "short_rows.docx";
    ASSERT_TRUE(write_ruled_table_pdf(pdf));
    ASSERT_EQ(docx_test::convert_with_layout_model(pdf, docx, dir.path, 0), 0);

    // Word read back: one row per source row, each held at its source height exactly (the
    // text of every row was measured to fit), the bottom rule inside the height.
    const std::vector<Row> rows = table_rows(docx_test::zip_part(docx, "word/document.xml"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    long total = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r + 1));
        EXPECT_EQ(rows[r].first_text, label(static_cast<int>(r) + 1));
        EXPECT_EQ(rows[r].rule, "exact");
        if (r + 1 < rows.size()) {
            EXPECT_EQ(rows[r].twips, std::lround(kPitch * 20.0));
        }
        total += rows[r].twips;
    }
    EXPECT_NEAR(static_cast<double>(total) / 20.0, kPitch * kRows, 6.0);

    // Printed by LibreOffice: every row, down to the last, within 6 points of its source place.
    qel_test::libreoffice_to_pdf({docx}, dir.path, 300, dir.path / "printed");
    const auto source = word_centres(pdf);
    const auto printed = word_centres(dir.path / "printed" / "short_rows.pdf");
    ASSERT_FALSE(printed.empty()) << "LibreOffice printed nothing";
    std::string off;
    for (int r = 1; r <= kRows; ++r) {
        const auto s = source.find(label(r));
        const auto p = printed.find(label(r));
        ASSERT_NE(s, source.end());
        if (p == printed.end() || std::fabs(p->second - s->second) > 6.0) {
            off += label(r) + (p == printed.end() ? " (missing) " : " (" + num(p->second - s->second) + ") ");
        }
    }
    EXPECT_TRUE(off.empty()) << "rows out of place: " << off;
}
