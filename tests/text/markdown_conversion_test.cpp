// Whole documents to Markdown through the conversion functions: the host's layout types title
// regions, which become "#" headings; ruled tables become HTML tables; pictures are linked into
// "images/" and travel in the package; every page ends with its marker; and a real Markdown reader
// (pandoc) reads the output without error, its words matching the PDF's as pdftotext reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "quarnel_conversion_sdk.h"
#include "reader_support.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

const std::string kHeadings = std::string(QEL_TEST_DATA_DIR) + "/t01_headings.pdf";
const std::string kTable = std::string(QEL_TEST_DATA_DIR) + "/t03_table_ruled.pdf";

using qel_test::read_file;

// The host's layout pair: one canned answer per page, in page order.
struct Host {
    static inline std::vector<std::string> answers;
    static inline std::size_t next = 0;
    static bool request(const char*) { return true; }
    static const char* result() {
        static std::string current;
        current = next < answers.size() ? answers[next] : std::string("{\"objects\": []}");
        ++next;
        return current.c_str();
    }
};

// Pixels of the host's request image per page point: the page raster is 1536 pixels on its
// longer side (Letter pages).
constexpr float kPx = 1536.0f / 792.0f;

std::string region(const char* type, float left, float top, float right, float bottom) {
    char buffer[256];
    std::snprintf(
        buffer, sizeof buffer,
        R"({"type": "%s", "confidence": 0.95, "rect": {"left": %.1f, "top": %.1f, "right": %.1f, "bottom": %.1f}})",
        type, left * kPx, top * kPx, right * kPx, bottom * kPx);
    return buffer;
}

// The word bag of an HTML text: tags dropped, the entities pandoc writes decoded, and its
// typographic quotes, dashes and ellipses read back as the plain characters they came from.
std::map<std::string, int> html_words(std::string html) {
    // Inline elements sit inside words ("(" before a link); block elements end them.
    html = std::regex_replace(html, std::regex("</?(a|em|strong|span|sup|sub|code)\\b[^>]*>"), "");
    html = std::regex_replace(html, std::regex("<[^>]*>"), " ");
    const std::pair<const char*, const char*> replacements[] = {
        {"&lt;", "<"},          {"&gt;", ">"},           {"&quot;", "\""},       {"&#39;", "'"},
        {"&amp;", "&"},         {"\xE2\x80\x99", "'"},   {"\xE2\x80\x98", "'"},  {"\xE2\x80\x9C", "\""},
        {"\xE2\x80\x9D", "\""}, {"\xE2\x80\xA6", "..."}, {"\xE2\x80\x93", "--"}, {"\xE2\x80\x94", "---"},
    };
    for (const auto& [from, to] : replacements) {
        for (std::size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + std::strlen(to))) {
            html.replace(at, std::strlen(from), to);
        }
    }
    return qel_test::word_bag_of(html);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class MarkdownConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    void SetUp() override {
        Host::answers.clear();
        Host::next = 0;
    }
    qel_test::TempFolder dir{"qel_md_doc_conv_"};
};

}  // namespace

TEST_F(MarkdownConversion, TitlesTablesPicturesAndPageMarkersArriveInOnePackage) {
    // Page 1: the document title and the first section heading; page 2: the next heading.
    Host::answers = {
        std::string(R"({"objects": [)") + region("title", 86, 72, 422, 106) + ", " +
            region("title", 86, 130, 180, 152) + "]}",
        std::string(R"({"objects": [)") + region("title", 86, 71, 175, 93) + "]}",
    };
    CConvertCallback cb{};
    cb.ai_layout = &Host::request;
    cb.ai_layout_result = &Host::result;
    ConvertOptions o;
    o.enable_ai_layout = true;
    o.include_images = true;
    const fs::path out = dir.path / "headings.md";
    ASSERT_EQ(QELPDFConversion::StartPDFToMarkdown(kHeadings.c_str(), "", out.c_str(), o, &cb), 0);
    EXPECT_FALSE(fs::exists(out));  // never a bare Markdown file
    const auto entries = qel_test::read_zip_entries(dir.path / "headings.zip");
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "headings.md");
    const std::string& text = entries[0].data;
    EXPECT_NE(text.find("# Harbour Operations Review  \n"), std::string::npos) << text;
    EXPECT_NE(text.find("# 1 Overview  \n"), std::string::npos);
    EXPECT_NE(text.find("# 2 Findings  \n"), std::string::npos);
    EXPECT_EQ(text.find("# 1.1 Scope"), std::string::npos);  // not typed as a title
    // One marker and one rule per page.
    EXPECT_EQ(count(text, "[page1]"), 1u);
    EXPECT_EQ(count(text, "[page2]"), 1u);
    EXPECT_EQ(count(text, "\n___  \n"), 2u);
    EXPECT_LT(text.find("[page1]"), text.find("# 2 Findings"));
    // Every picture the text links into images/ is in the package, and every packaged picture is
    // linked.
    const std::regex link("src=\"(images/[^\"]+)\"");
    std::vector<std::string> linked;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
        linked.push_back((*it)[1]);
    }
    std::vector<std::string> packaged;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        packaged.push_back(entries[i].name);
        EXPECT_FALSE(entries[i].data.empty()) << entries[i].name;
    }
    EXPECT_FALSE(linked.empty());
    std::sort(linked.begin(), linked.end());
    std::sort(packaged.begin(), packaged.end());
    EXPECT_EQ(linked, packaged);

    // A ruled table becomes an HTML table with its merged row.
    const fs::path table_out = dir.path / "table.md";
    ASSERT_EQ(QELPDFConversion::StartPDFToMarkdown(kTable.c_str(), "", table_out.c_str(), ConvertOptions{}, nullptr),
              0);
    const auto table_entries = qel_test::read_zip_entries(dir.path / "table.zip");
    ASSERT_FALSE(table_entries.empty());
    const std::string& table_text = table_entries[0].data;
    EXPECT_EQ(count(table_text, "<table>"), 2u);  // the document has two ruled tables
    EXPECT_NE(table_text.find("<p style=\"\">Region</p>"), std::string::npos) << table_text;
    EXPECT_NE(table_text.find("<td colspan=\"5\" rowspan=\"1\""), std::string::npos);
    EXPECT_NE(table_text.find("East and West combined"), std::string::npos);
}

TEST_F(MarkdownConversion, PandocReadsTheOutputAndItsWordsMatchThePdf) {
    if (!qel_test::have_programs({"pandoc", "pdftotext"})) {
        GTEST_SKIP() << "pandoc or pdftotext is not installed (scripts/setup.sh installs both)";
    }
    for (const std::string& pdf : {kHeadings, kTable}) {
        const std::string stem = fs::path(pdf).stem().string();
        const fs::path out = dir.path / (stem + ".md");
        ASSERT_EQ(QELPDFConversion::StartPDFToMarkdown(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);
        const auto entries = qel_test::read_zip_entries(dir.path / (stem + ".zip"));
        ASSERT_FALSE(entries.empty()) << stem;
        const fs::path extracted = dir.path / ("read-" + stem + ".md");
        std::ofstream(extracted, std::ios::binary) << entries[0].data;

        std::string html;
        const fs::path errors = dir.path / ("pandoc-" + stem + ".err");
        ASSERT_EQ(qel_test::run_shell(
                      "pandoc -f markdown -t html '" + extracted.string() + "' 2>'" + errors.string() + "'", &html),
                  0)
            << read_file(errors);
        EXPECT_EQ(read_file(errors), "") << stem;
        // Nothing of the markup shows as text, and no picture or marker is read as code.
        EXPECT_EQ(html.find("<code>"), std::string::npos) << stem;
        EXPECT_EQ(html.find("&lt;img"), std::string::npos) << stem;

        std::string reference;
        ASSERT_EQ(qel_test::run_shell("pdftotext -raw '" + pdf + "' -", &reference), 0);
        const auto want = qel_test::word_bag_of(reference);
        const auto got = html_words(html);
        std::string diff;
        const double f1 = want.empty() || got.empty() ? 0.0 : qel_test::word_f1(want, got, diff);
        EXPECT_GE(f1, 0.98) << stem;
        std::printf("%s: word F1 %.4f against pdftotext -raw\n", stem.c_str(), f1);
    }
}
