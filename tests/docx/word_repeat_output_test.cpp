// The same document converted again with the same options gives the same Word file: a contents
// list whose entries end in leader dots and page numbers, read by the layout model, written in
// page and in free layout, converted over and over in one process, byte for byte the same
// package parts each time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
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

struct Entry {
    const char* number;  // empty for an unnumbered entry
    const char* title;
    const char* page;
    int level;
};

// A contents list over two pages as a typesetter sets one: numbers, titles at their level's
// indent, each followed in its own string by spaced leader dots, then the page number ending at
// the right margin.
const std::vector<Entry> kEntries = {
    {"", "Acknowledgements", "1", 0},
    {"1", "Introduction", "3", 0},
    {"1.1", "Imports", "3", 1},
    {"1.1.1", "Encodings", "4", 2},
    {"1.2", "Export to text files", "6", 1},
    {"1.3", "XML", "8", 1},
    {"2", "Spreadsheet-like data", "9", 0},
    {"2.1", "Variations on read.table", "9", 1},
    {"2.2", "Fixed-width-format files", "13", 1},
    {"2.3", "Data Interchange Format", "14", 1},
    {"3", "Importing from other statistical systems", "15", 0},
    {"3.1", "EpiInfo, Minitab, S-PLUS, SAS, SPSS", "15", 1},
    {"3.1.1", "Octave", "17", 2},
    {"4", "Relational databases", "19", 0},
    {"4.1", "Why use a database?", "19", 1},
    {"4.2", "Overview of RDBMSs", "20", 1},
    {"4.2.1", "SQL queries", "21", 2},
    {"4.2.2", "Data types", "23", 2},
    {"5", "Binary files", "25", 0},
    {"5.1", "Binary data formats", "25", 1},
    {"5.2", "dBase files (DBF)", "26", 1},
};

// Times 10: a digit is half an em.
constexpr double kSize = 10.0;
constexpr double kRight = 540.0;

// The PDF string of `text` with its backslashes and parentheses escaped.
std::string pdf_string(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool write_contents_pdf(const fs::path& path) {
    quarnel::engine::PdfBuilder b;
    const int roman = b.add_standard_font("Times-Roman");
    const int bold = b.add_standard_font("Times-Bold");
    const std::string resources =
        "<< /Font << /F1 " + std::to_string(roman) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
    const std::size_t per_page = 14;
    for (std::size_t first = 0; first < kEntries.size(); first += per_page) {
        quarnel::engine::PdfBuilder::PageSpec p;
        std::string c = "0 g\n";
        char line[512];
        // The folio of a front-matter page, then the list's heading on the first page.
        std::snprintf(line, sizeof line, "BT /F1 10 Tf 300 750 Td (%s) Tj ET\n", first == 0 ? "i" : "ii");
        c += line;
        double y = 700;
        if (first == 0) {
            c += "BT /F2 20 Tf 72 700 Td (Table of Contents) Tj ET\n";
            y = 660;
        }
        for (std::size_t i = first; i < kEntries.size() && i < first + per_page; ++i) {
            const Entry& e = kEntries[i];
            const int font = e.level == 0 ? 2 : 1;
            const double number_x = 72 + 14.0 * e.level;
            const double title_x = number_x + (e.level == 0 ? 18.0 : 24.0 + 6.0 * e.level);
            if (e.number[0] != '\0') {
                std::snprintf(line, sizeof line, "BT /F%d %.0f Tf %.1f %.1f Td (%s) Tj ET\n", font, kSize, number_x, y,
                              e.number);
                c += line;
            }
            // The title and its leader in one string, the dots a blank apart, up to a little
            // before the page number.
            const double page_width = 0.5 * kSize * std::string(e.page).size();
            std::string title = pdf_string(e.title) + " ";
            const std::size_t dots = 70 - std::string(e.title).size() - 4 * static_cast<std::size_t>(e.level);
            for (std::size_t k = 0; k < dots / 2; ++k) title += " .";
            std::snprintf(line, sizeof line, "BT /F%d %.0f Tf %.1f %.1f Td (%s) Tj ET\n", font, kSize,
                          e.number[0] != '\0' ? title_x : number_x, y, title.c_str());
            c += line;
            std::snprintf(line, sizeof line, "BT /F%d %.0f Tf %.1f %.1f Td (%s) Tj ET\n", font, kSize,
                          kRight - page_width, y, e.page);
            c += line;
            y -= e.level == 0 ? 26 : 14;
        }
        p.content = c;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path.string());
}

class WordRepeatOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // The parts of one more conversion of `source` in archive order; none when it failed.
    std::vector<std::pair<std::string, std::string>> convert(const fs::path& source, int layout_mode, int run) {
        const fs::path out = dir.path / (source.stem().string() + "_" + std::to_string(layout_mode) + "_" +
                                         std::to_string(run) + ".docx");
        ConvertOptions o;
        o.page_layout_mode = layout_mode;
        o.enable_ai_layout = true;
        if (QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr) != 0) return {};
        return docx_test::read_zip(out);
    }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordRepeatOutput, ContentsListGivesTheSameDocumentEveryTime) {
    const docx_test::StandInLayoutModel model(dir.path / "model");
    ASSERT_TRUE(model.loaded);
    const fs::path source = dir.path / "contents.pdf";
    ASSERT_TRUE(write_contents_pdf(source));
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "page layout" : "free layout");
        const auto first = convert(source, mode, 0);
        ASSERT_FALSE(first.empty());
        const auto document = std::find_if(first.begin(), first.end(),
                                           [](const auto& part) { return part.first == "word/document.xml"; });
        ASSERT_NE(document, first.end());
        // The list was read as contents: its entries are in the contents styles.
        EXPECT_NE(document->second.find("w:pStyle w:val=\"TOC2\""), std::string::npos);
        for (int run = 1; run < 4; ++run) {
            SCOPED_TRACE(run);
            const auto again = convert(source, mode, run);
            ASSERT_EQ(again.size(), first.size());
            for (std::size_t i = 0; i < first.size(); ++i) {
                SCOPED_TRACE(first[i].first);
                EXPECT_EQ(again[i].first, first[i].first);
                // Whole parts compared as bytes: a printed difference would fill the log.
                EXPECT_TRUE(again[i].second == first[i].second);
            }
        }
    }
}
