// Whole sample documents to Word in both layouts (page layout and free layout): every package
// passes the zip check, every part is well-formed XML, python-docx opens it and LibreOffice
// renders it with as many pages as the source PDF.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

const char* const kSamples[] = {"t01_headings", "t02_lists", "t03_table_ruled", "t06_toc", "t10_cjk"};

std::string sample(const std::string& name) { return std::string(QEL_TEST_DATA_DIR) + "/" + name + ".pdf"; }

int source_page_count(const std::string& pdf) { return qel_test::page_count(pdf); }

class WordDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordDocuments, SamplesInBothLayoutsAreValidPackagesThatReadersOpenWithTheSourcePageCount) {
    std::vector<fs::path> written;
    for (const char* name : kSamples) {
        for (int layout : {0, 1}) {
            const fs::path out = dir.path / (std::string(name) + (layout == 1 ? "_free" : "_page") + ".docx");
            ConvertOptions o;
            o.include_images = true;
            o.page_layout_mode = layout;
            ASSERT_EQ(QELPDFConversion::StartPDFToWord(sample(name).c_str(), "", out.c_str(), o, nullptr), 0)
                << name << " layout " << layout;
            ASSERT_TRUE(fs::exists(out)) << out;
            EXPECT_EQ(docx_test::run("unzip -tq " + out.string() + " >/dev/null"), 0) << out;
            const auto entries = docx_test::read_zip(out);
            ASSERT_FALSE(entries.empty()) << out;
            bool has_document = false;
            for (const auto& [entry, data] : entries) {
                has_document = has_document || entry == "word/document.xml";
                const bool xml = entry.ends_with(".xml") || entry.ends_with(".rels");
                if (!xml) continue;
                pugi::xml_document doc;
                EXPECT_TRUE(doc.load_string(data.c_str())) << out << ": " << entry;
            }
            EXPECT_TRUE(has_document) << out;
            if (docx_test::have_python_docx()) {
                const std::string dump = docx_test::python_docx_dump(out);
                EXPECT_NE(dump.find("P|"), std::string::npos) << out;
            } else {
                ADD_FAILURE() << "python3-docx is not installed (scripts/setup.sh installs it)";
            }
            written.push_back(out);
        }
    }
    if (!docx_test::have_libreoffice()) {
        GTEST_SKIP() << "LibreOffice is not installed; the page counts were not checked";
    }
    const auto pages = docx_test::libreoffice_page_counts(written, dir.path);
    for (const auto& file : written) {
        const std::string stem = file.stem().string();
        const std::string name = stem.substr(0, stem.rfind('_'));
        EXPECT_EQ(pages.at(stem), source_page_count(sample(name))) << stem;
    }
}

namespace {

// A full page of 10-point text with a displayed formula in its middle: six rows gathered by a
// tall brace that is built, as typesetters build it, from thirty pieces 3.2 points high at a
// 2.99-point pitch (a Type 3 glyph whose ink is that high and 1.1 points wide, its advance taking
// the rows' text to 8.86 points right of it).
void write_formula_page(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int text_font = b.add_standard_font("Times-Roman");
    const int piece = b.add_stream("", "886 0 0 0 110 320 d1 0 0 110 320 re f");
    const int brace_font = b.add_object(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 110 320] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /braceleft " +
        std::to_string(piece) +
        " 0 R >> /Encoding << /Type /Encoding /Differences [123 /braceleft] >> /FirstChar 123 "
        "/LastChar 123 /Widths [886] /Resources << >> >>");
    std::string c;
    auto line = [&c](double x, double y, const std::string& s) {
        c += "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + s + ") Tj ET\n";
    };
    const std::string words = "The rows of the formula below are gathered by one tall brace as usual";
    double y = 710;
    for (int i = 0; i < 20; ++i, y -= 12) line(72, y, words);
    const char* const rows[] = {"(0, 1, f)   if i = 0", "(f, 0, 1)   if i = 1", "(1, 0, f)   if i = 2",
                                "(1, f, 0)   if i = 3", "(f, 1, 0)   if i = 4", "(0, f, 1)   if i = 5"};
    for (int r = 0; r < 6; ++r) line(214.86, 460 - 15.54 * r, rows[r]);
    line(170, 420, "F :=");
    for (int k = 0; k < 30; ++k) {
        c += "BT /F2 10 Tf 206 " + std::to_string(372.5 + 2.99 * k) + " Td ({) Tj ET\n";
    }
    y = 350;
    for (int i = 0; i < 25; ++i, y -= 12) line(72, y, words);
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources =
        "<< /Font << /F1 " + std::to_string(text_font) + " 0 R /F2 " + std::to_string(brace_font) + " 0 R >> >>";
    b.add_page(p);
    ASSERT_TRUE(b.write(path));
}

}  // namespace

// In free layout the pieces of a tall brace stand beside the formula's rows instead of each
// taking a line of the flow, so the page prints as one page with every row.
TEST_F(WordDocuments, FreeLayoutFormulaWithATallBraceKeepsItsPage) {
    const fs::path source = dir.path / "formula.pdf";
    write_formula_page(source.string());
    const fs::path out = dir.path / "formula.docx";
    ConvertOptions o;
    o.page_layout_mode = 1;
    ASSERT_EQ(QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    // The document's text without blanks (runs cut a row apart where its spacing changes).
    docx_test::Xml xml(docx_test::zip_part(out, "word/document.xml"));
    std::string text;
    for (const auto& t : xml.doc.select_nodes("//w:body//w:t")) {
        for (const char ch : std::string(t.node().text().get()))
            if (ch != ' ') text += ch;
    }
    for (const char* row : {"(0,1,f)ifi=0", "(0,f,1)ifi=5", "F:="}) EXPECT_NE(text.find(row), std::string::npos) << row;
    if (!docx_test::have_libreoffice()) {
        GTEST_SKIP() << "LibreOffice is not installed; the page count was not checked";
    }
    EXPECT_EQ(docx_test::libreoffice_page_counts({out}, dir.path).at("formula"), 1);
}
