// Whole sample documents to Word in both layouts (page layout and free layout): every package
// passes the zip check, every part is well-formed XML, python-docx opens it and LibreOffice
// renders it with as many pages as the source PDF.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "docx_test_support.h"
#include "model/convert_options.h"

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
