// Running text written over squared paper (a worksheet's answer area): the paper's rules form a
// grid, but the words run on across its column rules, so the page keeps its paragraphs in plain
// text and HTML instead of a table of word pieces; a ruled table of the same cell size beside it
// stays a table.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "file_text.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

using qel_test::read_file;

const char* const kLines[] = {
    "Lorem ipsum dolor sit amet, consectetuer adipiscing elit. Ut purus elit, vestibulum",
    "ut, placerat ac, adipiscing vitae, felis. Curabitur dictum gravida mauris. Nam arcu",
    "libero, nonummy eget, consectetuer id, vulputate a, magna. Donec vehicula augue eu",
    "neque. Pellentesque habitant morbi tristique senectus et netus et malesuada fames.",
};

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Rules of `cols` x `rows` cells of `w` x `h` points whose top left corner is (x0, y0), PDF
// coordinates.
std::string grid(double x0, double y0, int cols, int rows, double w, double h) {
    std::string c;
    for (int k = 0; k <= cols; ++k) {
        const double x = x0 + k * w;
        c += number(x) + " " + number(y0) + " m " + number(x) + " " + number(y0 - rows * h) + " l S\n";
    }
    for (int r = 0; r <= rows; ++r) {
        const double y = y0 - r * h;
        c += number(x0) + " " + number(y) + " m " + number(x0 + cols * w) + " " + number(y) + " l S\n";
    }
    return c;
}

std::string line(double x, double y, double size, const std::string& text) {
    return "BT /F1 " + number(size) + " Tf " + number(x) + " " + number(y) + " Td (" + text + ") Tj ET\n";
}

class GridPaper : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    fs::path write_page() {
        const double pitch = 14.17;  // 5 mm squares
        const double left = 72, top = 720;
        std::string c = "0.6 0.6 0.9 RG 0.4 w\n" + grid(left, top, 30, 6, pitch, pitch);
        c += "0 0 0.6 rg\n";
        for (int i = 0; i < 4; ++i) c += line(left + 2, top - (i + 1) * pitch - 3.5 - pitch * 0.5, 10, kLines[i]);
        // A ruled price list below, with cells of the same size: a table.
        const double ttop = 520;
        c += "0 0 0 RG 0.8 w\n" + grid(left, ttop, 3, 3, 6 * pitch, 2 * pitch);
        const char* const cells[3][3] = {{"Item", "Count", "Price"}, {"Paper", "500", "4.20"}, {"Toner", "2", "61.00"}};
        c += "0 0 0 rg\n";
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                c += line(left + k * 6 * pitch + 4, ttop - (r + 1) * 2 * pitch + 9, 10, cells[r][k]);
            }
        }
        quarnel::engine::PdfBuilder b;
        const int helvetica = b.add_standard_font("Helvetica");
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = c;
        p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R >> >>";
        b.add_page(p);
        const fs::path pdf = dir.path / "worksheet.pdf";
        return b.write(pdf.string()) ? pdf : fs::path();
    }

    qel_test::TempFolder dir{"qel_grid_paper_"};
};

}  // namespace

TEST_F(GridPaper, TextOverSquaredPaperStaysWholeLinesWhileARuledTableStaysATable) {
    const fs::path pdf = write_page();
    ASSERT_FALSE(pdf.empty());
    ConvertOptions o;
    const fs::path txt = dir.path / "worksheet.txt";
    ASSERT_EQ(QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", txt.c_str(), o, nullptr), 0);
    const std::string text = read_file(txt);
    for (const char* l : kLines) EXPECT_NE(text.find(l), std::string::npos) << l << "\n" << text;

    const fs::path html = dir.path / "worksheet.html";
    ASSERT_EQ(QELPDFConversion::StartPDFToHtml(pdf.c_str(), "", html.c_str(), o, nullptr), 0);
    const std::string page = read_file(html);
    int tables = 0;
    for (std::size_t at = page.find("<table"); at != std::string::npos; at = page.find("<table", at + 1)) ++tables;
    EXPECT_EQ(tables, 1) << "only the price list is a table";
    EXPECT_EQ(page.find(">Lor<"), std::string::npos);
    EXPECT_NE(page.find("consectetuer"), std::string::npos);
}
