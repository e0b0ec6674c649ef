// Figures set against the right edge of their table cells keep that edge in Word: the text layer
// gives every run the line height of its face, so a one-row cell paragraph is known as one row
// and the cell's right alignment rule applies to it. Checked on a PDF written here (no
// hand-set boxes): the paragraph XML of the written package is read back.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

namespace eng = quarnel::engine;

// Helvetica advance widths (thousandths of an em) of the glyphs the figures use.
double helvetica_width(const std::string& text, int size) {
    double w = 0;
    for (char ch : text) w += (ch == '.' || ch == ',') ? 278 : 556;
    return w * size / 1000.0;
}

std::string show(int size, double x, double y, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /F1 %d Tf %.2f %.2f Td (", size, x, y);
    return head + text + ") Tj ET\n";
}

// A ruled table of four rows: an item name set at the left of column 1, a count set at the left
// of column 2, and a price set against the right edge of column 3 (3 points in).
const char* const kRows[4][3] = {
    {"Item", "Count", "Price"}, {"Paper", "500", "4.20"}, {"Toner", "2", "61.00"}, {"Stapler", "1", "1,212.50"}};

bool write_figures_table_pdf(const std::string& path) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const double left = 72, top = 700, col = 150, row = 24;
    std::string c = show(16, 72, 730, "Price list");
    for (int r = 0; r < 4; ++r) {
        const double y = top - (r + 1) * row + 8;
        c += show(11, left + 6, y, kRows[r][0]);
        c += show(11, left + col + 6, y, kRows[r][1]);
        const double right = left + 3 * col - 3;
        c += show(11, r == 0 ? left + 2 * col + 6 : right - helvetica_width(kRows[r][2], 11), y, kRows[r][2]);
    }
    c += "0 0 0 RG 0.8 w\n";
    char line[96];
    for (int r = 0; r <= 4; ++r) {
        std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l S\n", left, top - r * row, left + 3 * col,
                      top - r * row);
        c += line;
    }
    for (int k = 0; k <= 3; ++k) {
        std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l S\n", left + k * col, top, left + k * col,
                      top - 4 * row);
        c += line;
    }
    eng::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// The justification of the innermost paragraph that shows `text` ("" when it has none; "?" when
// no paragraph shows it). A paragraph holding a text box holds further paragraphs: it is passed.
std::string paragraph_justification(const pugi::xml_document& doc, const std::string& text) {
    for (const pugi::xpath_node& n : doc.select_nodes("//w:p")) {
        if (n.node().select_node(".//w:p")) continue;
        std::string shown;
        for (const pugi::xpath_node& t : n.node().select_nodes(".//w:t")) shown += t.node().text().get();
        if (shown.find(text) == std::string::npos) continue;
        return n.node().child("w:pPr").child("w:jc").attribute("w:val").as_string();
    }
    return "?";
}

class CellFigures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(CellFigures, AFigureAgainstTheCellsRightEdgeIsRightAlignedAndLeftSetTextStaysLeft) {
    const std::string pdf = (dir.path / "figures.pdf").string();
    ASSERT_TRUE(write_figures_table_pdf(pdf));
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout == 0 ? "page layout" : "free layout");
        const fs::path out = dir.path / (layout == 0 ? "page.docx" : "free.docx");
        ConvertOptions o;
        o.page_layout_mode = layout;
        ASSERT_EQ(QELPDFConversion::StartPDFToWord(pdf.c_str(), "", out.c_str(), o, nullptr), 0);
        std::string body;
        for (const auto& [entry, data] : docx_test::read_zip(out)) {
            if (entry == "word/document.xml") body = data;
        }
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(body.c_str()));
        for (const char* figure : {"4.20", "61.00", "1,212.50"}) {
            const std::string jc = paragraph_justification(doc, figure);
            EXPECT_TRUE(jc == "right" || jc == "end") << figure << ": " << jc;
        }
        for (const char* name : {"Paper", "Toner", "Stapler"}) {
            const std::string jc = paragraph_justification(doc, name);
            EXPECT_TRUE(jc == "" || jc == "left" || jc == "start") << name << ": " << jc;
        }
    }
}
