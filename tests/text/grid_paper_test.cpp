// Running text written over squared paper (a worksheet's answer area): the paper's rules form a
// grid, but the words run on across its column rules, so the page keeps its paragraphs in plain
// text and HTML instead of a table of word pieces; a ruled table of the same cell size beside it
// stays a table. A numbered listing over finer squared paper keeps its lines too: the grid first
// found there has two columns (numbers and code), and the paper's rules split it further.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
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

// A numbered listing in the shape of a package's source printed over squared paper of 9 pt cells
// (a line number, then the code in `face` at its indent level; level -1: a numbered empty line).
struct ListingLine {
    int level;
    const char* text;
};
const ListingLine kListing[] = {
    {0, R"(\gridlinesunderatypew*)"},
    {-1, ""},
    {0, R"(%% gri dlin esun der at ypewrite rl istinggr)"},
    {0, R"(\grid@linesund)"},
    {1, R"(\grid@linesund)"},
    {2, R"(\gridlinesund{eratypewri}{%)"},
    {3, R"(gri dli nesunde raty pewriter lis tinggrid, linesu nderat ype writer)"},
    {2, R"(\gr)"},
    {1, R"(\gr@idlinesunderaty)"},
    {0, R"(\gr)"},
    {-1, ""},
    {0, R"(\grid@linesund)"},
    {1, R"(\gr@idlinesunderaty)"},
    {0, R"(\gr)"},
    {-1, ""},
    {0, R"(%% gr idli nesun de raty pe writ erlisti ng gri dl inesu nd eratypewri)"},
    {0, R"(%% g ridlinesun-der atyp ewriterl)"},
    {0, R"(\@gridlinesundera{typewrit})"},
    {1, R"({\gr@idlinesunderatypewriterlisti})"},
    {1, R"({\gr@idlinesunderatypewriterlistin%)"},
};

std::string escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\' || ch == '(' || ch == ')') out.push_back('\\');
        out.push_back(ch);
    }
    return out;
}

std::string listing_over_squared_paper() {
    std::string c = "q 1 0 0 1 72 720 cm 0.91 0.93 0.95 RG 0.4 w\n";
    for (int r = 0; r <= 72; ++r) c += "72 " + number(-648 + 9 * r) + " m 468 " + number(-648 + 9 * r) + " l\n";
    for (int k = 0; k <= 44; ++k) c += number(72 + 9 * k) + " -648 m " + number(72 + 9 * k) + " 0 l\n";
    c += "S 0.74 0.79 0.86 RG 72 -648 m 72 0 l 468 0 l 468 -648 l h S Q\n";
    c += "BT /F2 6.97 Tf 144 710 Td ";
    int n = 58;
    for (const ListingLine& l : kListing) {
        c += "[(" + std::to_string(n++) + ")]TJ ";
        if (l.level < 0) {
            c += "0 -10.96 Td ";
            continue;
        }
        const double indent = 10.63 + 9.41 * l.level;
        std::string words = "[(";
        for (char ch : escaped(l.text)) words += ch == ' ' ? std::string(")-525(") : std::string(1, ch);
        c += "/F1 8.97 Tf " + number(indent) + " 0 Td " + words + ")]TJ /F2 6.97 Tf " + number(-indent) + " -10.96 Td ";
    }
    return c + "ET\n";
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

    fs::path write_listing(const std::string& face) {
        quarnel::engine::PdfBuilder b;
        const int code = b.add_standard_font(face);
        const int numbers = b.add_standard_font("Helvetica");
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = listing_over_squared_paper();
        p.resources = "<< /Font << /F1 " + std::to_string(code) + " 0 R /F2 " + std::to_string(numbers) + " 0 R >> >>";
        b.add_page(p);
        const fs::path pdf = dir.path / ("listing-" + face + ".pdf");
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

TEST_F(GridPaper, ListingOverFineSquaredPaperKeepsItsLinesWhole) {
    // The first grid has a column of numbers and one of code; the rules of the paper then cut the
    // code column into cells two or three letters wide, in a typewriter face as in another.
    for (const char* face : {"Courier-Bold", "Helvetica"}) {
        SCOPED_TRACE(face);
        const fs::path pdf = write_listing(face);
        ASSERT_FALSE(pdf.empty());
        const fs::path txt = dir.path / (std::string(face) + ".txt");
        ConvertOptions o;
        ASSERT_EQ(QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", txt.c_str(), o, nullptr), 0);
        const std::string text = read_file(txt);
        for (const ListingLine& l : kListing) {
            if (l.level < 0) continue;
            EXPECT_NE(text.find(l.text), std::string::npos) << l.text << "\n" << text;
        }
    }
}
