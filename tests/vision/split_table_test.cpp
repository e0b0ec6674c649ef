// A ruled table that runs on from one page to the next stays two tables in the formats that keep
// the page: each page's part where it stands, with its own rows, whether the tables come from the
// page's rules alone or from the stand-in's page layout.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"
#include "vision/vistrel_model.h"
#include "vision_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;
using quarnel::model::VistrelModel;
using namespace vision_test;

// Builds one PDF text run whose font name, F1 or F2, must be a key of the resources dictionary in
// write_split_table_pdf. The text goes into the PDF string unescaped, so it must hold no backslash
// and no unbalanced parenthesis. Only the operators pass through the fixed buffer; the text is
// appended outside it and may have any length.
std::string text_at(double x, double y, int size, const std::string& text, bool bold = false) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /%s %d Tf %.2f %.2f Td (", bold ? "F2" : "F1", size, x, y);
    return head + text + ") Tj ET\n";
}

// The stroke takes its colour and width from the graphics state, so the caller has to emit the RG
// and w operators before the first line.
std::string line(double x1, double y1, double x2, double y2) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.1f %.1f m %.1f %.1f l S\n", x1, y1, x2, y2);
    return buffer;
}

// Page 1: a heading, body text and the table's first ten rows down to the foot of the page;
// page 2: rows 11 to 16 at its top, then a paragraph.
bool write_split_table_pdf(const std::string& path) {
    eng::PdfBuilder b;
    const int regular = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    const std::string resources =
        "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
    const char* const body = "The berths report their ships and the hours they waited, month by month.";
    // Counts on across both pages: page one uses 1 to 10, so the first row of page two is berth
    // 11.
    int berth = 1;
    for (int page = 0; page < 2; ++page) {
        std::string c;
        double top = 740;
        if (page == 0) {
            c += text_at(72, 720, 18, "Berth statistics", true);
            for (int i = 0; i < 14; ++i) c += text_at(72, 690 - 15 * i, 11, body);
            top = 450;
        }
        const int rows = page == 0 ? 10 : 6;
        for (int r = 0; r < rows; ++r, ++berth) {
            // PDF y grows upwards, so rows descend by subtraction. The baseline lies 14 below the
            // row's upper rule and 6 above its lower one: row 0 on page one has rules at 450 and
            // 430 and its text at 436.
            const double base = top - 20 * r - 14;
            c += text_at(80, base, 10, "Berth " + std::to_string(berth));
            c += text_at(200, base, 10, std::to_string(120 + berth));
            c += text_at(320, base, 10, std::to_string(40 + berth));
            c += text_at(440, base, 10, std::to_string(berth % 7) + ".5");
        }
        c += "0 0 0 RG 0.8 w\n";
        for (int r = 0; r <= rows; ++r) c += line(72, top - 20 * r, 540, top - 20 * r);
        // Five verticals bound four columns; the last, at 72 + 117 * 4 = 540, meets the right end
        // of the horizontal rules, so the grid is closed.
        for (int k = 0; k <= 4; ++k) c += line(72 + 117 * k, top, 72 + 117 * k, top - 20 * rows);
        if (page == 1) {
            for (int i = 0; i < 4; ++i) c += text_at(72, top - 20 * rows - 40 - 15 * i, 11, body);
        }
        eng::PdfBuilder::PageSpec p;
        p.content = c;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path);
}

// The tables of a written page, each as the text of its cells run together; Word's fallback
// copies of text boxes are left out.
std::vector<std::string> tables_in(std::string xml, const std::string& open, const std::string& close) {
    // The match is lazy so that each fallback ends at its own closing tag; a greedy one would also
    // delete whatever stands between the first and the last fallback.
    xml = std::regex_replace(xml, std::regex("<mc:Fallback>[\\s\\S]*?</mc:Fallback>"), "");
    std::vector<std::string> tables;
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const size_t end = xml.find(close, at);
        if (end == std::string::npos) break;
        // Tags become spaces instead of vanishing, which keeps neighbouring cells apart: "Berth 1"
        // beside "121" reads "Berth 1 121". The searches in expect_two_parts rely on that space.
        const std::string inner = std::regex_replace(xml.substr(at, end - at), std::regex("<[^>]*>"), " ");
        tables.push_back(std::regex_replace(inner, std::regex("\\s+"), " "));
    }
    return tables;
}

// The parameter is the value of enable_ai_layout: true runs with the page layout, false with the
// rules alone.
class SplitTable : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    void SetUp() override {
        reset_no_model();
        // The model is set for both parameter values, so the two runs differ in the option and not
        // in the set-up.
        ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("split_table_layout"), -1), 0);
        pdf = temp_root() / "split_table.pdf";
        // The tests of one process share the temporary root, so the input is written once and then
        // reused.
        if (!fs::exists(pdf)) {
            ASSERT_TRUE(write_split_table_pdf(pdf.string()));
        }
    }
    void TearDown() override { reset_no_model(); }

    // The prefix keeps the two parameter runs from writing to the same output file.
    fs::path out(const std::string& name) const { return temp_root() / ((GetParam() ? "layout_" : "rules_") + name); }
    ConvertOptions options() const {
        ConvertOptions o;
        o.enable_ai_layout = GetParam();
        return o;
    }
    fs::path pdf;
};

void expect_two_parts(const std::vector<std::string>& tables) {
    // The fatal check leaves this helper at once, so the indexing below never runs on a shorter
    // list.
    ASSERT_EQ(tables.size(), 2u);
    // The trailing space makes the number exact: "Berth 1 " does not match inside "Berth 10", so
    // row 1 cannot be confirmed by row 10.
    EXPECT_NE(tables[0].find("Berth 1 "), std::string::npos) << tables[0];
    EXPECT_NE(tables[0].find("Berth 10 "), std::string::npos) << tables[0];
    EXPECT_EQ(tables[0].find("Berth 11 "), std::string::npos) << tables[0];
    EXPECT_NE(tables[1].find("Berth 11 "), std::string::npos) << tables[1];
    EXPECT_NE(tables[1].find("Berth 16 "), std::string::npos) << tables[1];
    EXPECT_EQ(tables[1].find("Berth 10 "), std::string::npos) << tables[1];
}

TEST_P(SplitTable, WordPageLayoutKeepsEachPagesPart) {
    const fs::path docx = out("split.docx");
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(pdf.c_str(), "", docx.c_str(), options(), nullptr), 0);
    std::string xml;
    for (const auto& e : qel_test::read_zip_entries(docx)) {
        if (e.name == "word/document.xml") xml = e.data;
    }
    ASSERT_FALSE(xml.empty());
    // The opening tag is given with its bracket, as "<w:tbl" alone would also match tags such as
    // "<w:tblPr>" and inflate the count.
    expect_two_parts(tables_in(xml, "<w:tbl>", "</w:tbl>"));
}

TEST_P(SplitTable, HtmlKeepsEachPagesPart) {
    const fs::path html = out("split.html");
    ASSERT_EQ(QELPDFConversion::StartPDFToHtml(pdf.c_str(), "", html.c_str(), options(), nullptr), 0);
    expect_two_parts(tables_in(qel_test::read_file(html), "<table", "</table>"));
}

INSTANTIATE_TEST_SUITE_P(RulesAndLayout, SplitTable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Layout" : "Rules"; });

}  // namespace
