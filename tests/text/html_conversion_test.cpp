// Whole documents to HTML through the conversion function: the ruled-table sample comes out as
// HTML tables holding the truth file's cell texts with their spans, page layout places its lines
// absolutely and free layout lets them flow, and a real browser (Chromium, headless) prints a
// page-layout page to a picture of the page's size that is not blank.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "fixtures.h"
#include "formats/html/html_writer.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "reader_support.h"
#include "text_fixtures.h"
#include "truth_reader.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

const std::string kTable = std::string(QEL_TEST_DATA_DIR) + "/t03_table_ruled.pdf";
const char* const kTableSample = "t03_table_ruled";

using qel_test::read_file;

std::string text_of(const pugi::xml_node& node) {
    std::string out;
    for (const auto& s : node.select_nodes(".//span")) {
        if (!out.empty()) out += " ";
        out += s.node().text().get();
    }
    return out;
}

class HtmlConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    qel_test::TempFolder dir{"qel_html_conv_"};
};

// The first program of these names found on the PATH; empty when none is.
std::string find_program(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::vector<std::string> folders;
    for (std::string d; std::getline(dirs, d, ':');) folders.push_back(d);
    for (const auto& name : names) {
        for (const auto& d : folders) {
            const fs::path p = fs::path(d) / name;
            if (access(p.c_str(), X_OK) == 0) return p.string();
        }
    }
    return {};
}

// Headless Chromium on a written page with a private profile below `dir`: `action` is
// "--screenshot='...' --window-size=W,H" or "--print-to-pdf='...'". Its log is in
// dir/chromium.log.
int run_chromium(const std::string& chromium, const fs::path& dir, const fs::path& page, const std::string& action) {
    std::string command = "timeout 120 '" + chromium +
                          "' --headless --disable-gpu --hide-scrollbars"
                          " --no-first-run --user-data-dir='" +
                          (dir / "profile").string() + "'";
    if (geteuid() == 0) command += " --no-sandbox";
    command += " " + action + " 'file://" + page.string() + "' > '" + (dir / "chromium.log").string() + "' 2>&1";
    return std::system(command.c_str());
}

}  // namespace

TEST_F(HtmlConversion, RuledTablesBecomeHtmlTablesWithTheirCellTexts) {
    const fs::path out = dir.path / "t03.html";
    ASSERT_EQ(QELPDFConversion::StartPDFToHtml(kTable.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);
    pugi::xml_document html;
    ASSERT_TRUE(html.load_file(out.c_str()));

    std::vector<std::vector<std::string>> expected;
    for (const qel_test::TruthBlock& b : qel_test::truth_of_kind(qel_test::read_truth(kTableSample), "table")) {
        std::vector<std::string> cells;
        for (const auto& row : b.rows) {
            for (const std::string& c : row) {
                if (!c.empty()) cells.push_back(c);
            }
        }
        expected.push_back(cells);
    }
    const auto tables = html.select_nodes("//table");
    ASSERT_EQ(tables.size(), expected.size());
    std::size_t k = 0;
    for (const auto& t : tables) {
        std::vector<std::string> cells;
        for (const auto& td : t.node().select_nodes(".//td")) {
            const std::string s = text_of(td.node());
            if (!s.empty()) cells.push_back(s);
        }
        EXPECT_EQ(cells, expected[k]) << "table " << k;
        // Placed on the page in page layout.
        EXPECT_EQ(std::string(t.node().attribute("style").value()).rfind("position: absolute;", 0), 0u);
        ++k;
    }
    // "East and West combined" spans the five columns; "Finance" two rows.
    EXPECT_EQ(text_of(html.select_node("//td[@colspan='5']").node()), "East and West combined");
    EXPECT_EQ(text_of(html.select_node("//td[@rowspan='2']").node()), "Finance");
    // The heading is a line placed at its place on the page.
    const auto heading = html.select_node("/html/body/div/p[1]").node();
    EXPECT_EQ(text_of(heading), "Quarterly Freight Volumes");
    EXPECT_EQ(std::string(heading.attribute("style").value()).rfind("position: absolute; left: ", 0), 0u);
}

TEST_F(HtmlConversion, FreeLayoutFlowsTheBlocks) {
    const fs::path out = dir.path / "free.html";
    ConvertOptions o;
    o.page_layout_mode = 1;
    ASSERT_EQ(QELPDFConversion::StartPDFToHtml(kTable.c_str(), "", out.c_str(), o, nullptr), 0);
    const std::string text = read_file(out);
    EXPECT_EQ(text.find("position: absolute"), std::string::npos);
    pugi::xml_document html;
    ASSERT_TRUE(html.load_file(out.c_str()));
    // Blocks follow one another in the body: heading, paragraph, table, paragraph, heading, table,
    // paragraph.
    std::vector<std::string> kinds;
    for (const auto& n : html.child("html").child("body").children()) {
        if (n.type() == pugi::node_element && std::string(n.name()) != "a") kinds.emplace_back(n.name());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"p", "p", "table", "p", "p", "table", "p"}));
    // The paragraphs read as the truth file's, with no words glued at former line ends.
    std::vector<std::string> expected;
    for (const qel_test::TruthBlock& b : qel_test::read_truth(kTableSample)) {
        if (b.kind != "table") expected.push_back(b.text);
    }
    std::vector<std::string> paragraphs;
    for (const auto& p : html.select_nodes("/html/body/p")) {
        std::string joined;
        for (const auto& span : p.node().select_nodes(".//span")) joined += span.node().text().get();
        paragraphs.push_back(joined);
    }
    EXPECT_EQ(paragraphs, expected);
}

TEST_F(HtmlConversion, ChromiumPrintsAPageLayoutPageOfThePageSize) {
    const std::string chromium = find_program({"chromium", "chromium-browser"});
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    const fs::path out = dir.path / "page.html";
    ASSERT_EQ(QELPDFConversion::StartPDFToHtml(kTable.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);

    // The page is 612 x 792 points, 816 x 1056 CSS pixels, inside a 1-pixel frame after the
    // body's 8-pixel margin: a window of 834 x 1074 pixels shows exactly the framed page.
    const int width = 816, height = 1056, margin = 8;
    const fs::path shot = dir.path / "page.png";
    ASSERT_EQ(run_chromium(chromium, dir.path, out,
                           "--window-size=" + std::to_string(width + 2 * margin + 2) + "," +
                               std::to_string(height + 2 * margin + 2) + " --screenshot='" + shot.string() + "'"),
              0)
        << read_file(dir.path / "chromium.log");
    const cv::Mat picture = cv::imread(shot.string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.cols, width + 2 * margin + 2);
    EXPECT_EQ(picture.rows, height + 2 * margin + 2);

    // The page frame: its four sides are drawn where a page of this size puts them.
    const auto dark_share_col = [&](int x) {
        return cv::countNonZero(picture.col(x).rowRange(margin, margin + height) < 128) / static_cast<double>(height);
    };
    const auto dark_share_row = [&](int y) {
        return cv::countNonZero(picture.row(y).colRange(margin, margin + width) < 128) / static_cast<double>(width);
    };
    EXPECT_GT(dark_share_col(margin), 0.95);
    EXPECT_GT(dark_share_col(margin + width + 1), 0.95);
    EXPECT_GT(dark_share_row(margin), 0.95);
    EXPECT_GT(dark_share_row(margin + height + 1), 0.95);

    // Not blank: the inside of the page holds text and table rules.
    const cv::Mat inside = picture(cv::Rect(margin + 1, margin + 1, width, height));
    const double ink = cv::countNonZero(inside < 160) / static_cast<double>(inside.total());
    EXPECT_GT(ink, 0.01);
    // The title's line (72 pt = 96 px from the left, near 100 pt = 133 px from the top) has ink.
    EXPECT_GT(cv::countNonZero(inside.rowRange(128, 160).colRange(110, 400) < 128), 50);
}

// A slide's white title painted over its title-bar picture is shown over the bar, not under it.
TEST_F(HtmlConversion, ChromiumShowsTextOverThePicturePaintedBeforeIt) {
    const std::string chromium = find_program({"chromium", "chromium-browser"});
    const fs::path slide = dir.path / "slide.pdf";
    ASSERT_TRUE(qel_fixtures::write_slide_pdf(slide.string()));
    const fs::path out = dir.path / "slide.html";
    ConvertOptions options;
    options.include_images = true;
    ASSERT_EQ(QELPDFConversion::StartPDFToHtml(slide.c_str(), "", out.c_str(), options, nullptr), 0);
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    // 363 x 272 points are 484 x 363 CSS pixels, framed, after the body's 8-pixel margin.
    const int margin = 9;
    const fs::path shot = dir.path / "slide.png";
    ASSERT_EQ(run_chromium(chromium, dir.path, out, "--window-size=520,400 --screenshot='" + shot.string() + "'"), 0)
        << read_file(dir.path / "chromium.log");
    const cv::Mat picture = cv::imread(shot.string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(picture.empty());
    // The bar (top 30 points = 40 pixels) is dark right of the title ...
    const cv::Mat bar_end = picture(cv::Rect(margin + 360, margin + 5, 100, 30));
    EXPECT_GT(cv::countNonZero(bar_end < 100), 100 * 30 * 9 / 10);
    // ... and the title's white letters (from x 12 points = 16 pixels) stand out on it.
    const cv::Mat title = picture(cv::Rect(margin + 16, margin + 8, 200, 24));
    EXPECT_GT(cv::countNonZero(title > 200), 300) << "the title is hidden under the bar";
    EXPECT_GT(cv::countNonZero(title < 100), 1000) << "the bar is missing behind the title";
}

// A picture placed far off its page (left 2188 pt, top -1837 pt on a 363 pt page) is cut off at
// the page: the document keeps its width, so Chromium prints the page at its own scale.
TEST_F(HtmlConversion, PicturesOffThePageDoNotShrinkThePrint) {
    using namespace text_fixtures;
    const std::string chromium = find_program({"chromium", "chromium-browser"});
    if (chromium.empty() || !qel_test::have_programs({"pdftotext"})) {
        GTEST_SKIP() << "chromium or poppler-utils not installed";
    }
    PageObject line = text_block({"Measured"}, kParagraph, Rect{40, 40, 160, 64});
    line.get_text()->lines[0].bbox = Rect{40, 40, 160, 64};
    line.get_text()->lines[0].spans[0].style.font_size = 24.0f;
    Page page = page_of({std::move(line)});
    page.width = 363.0f;
    page.height = 272.0f;
    for (int i = 0; i < 4; ++i) {
        const float left = 2188.0f + 40.0f * static_cast<float>(i);
        page.sections[0].columns[0].objects.push_back(picture_block(Rect{left, -1837.0f, left + 30.0f, -1807.0f}));
    }
    const fs::path out = dir.path / "far.html";
    quarnel::base::ConvertOptions options;
    ASSERT_EQ(qelhtml::HtmlWriter(out.string(), options).write({page}), 0);
    const fs::path printed = dir.path / "far.pdf";
    ASSERT_EQ(run_chromium(chromium, dir.path, out, "--print-to-pdf='" + printed.string() + "'"), 0)
        << read_file(dir.path / "chromium.log");
    std::string boxes;
    ASSERT_EQ(qel_test::run("pdftotext -bbox '" + printed.string() + "' -", &boxes), 0);
    const std::regex word(R"re(yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">Measured<)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(boxes, m, word)) << boxes;
    // A 24-point line prints some 24 points high; shrunk to fit the pictures it would be far less.
    const double height = std::stod(m[2]) - std::stod(m[1]);
    EXPECT_GT(height, 20.0) << boxes;
}

TEST_F(HtmlConversion, BookmarksBecomeTheNavigationOfEveryLayoutThatAsksForIt) {
    const std::string toc = std::string(QEL_TEST_DATA_DIR) + "/t06_toc.pdf";
    const std::vector<std::string> titles{"Contents",  "1 Introduction", "1.1 Purpose", "1.2 Background",
                                          "2 Network", "2.1 Routes",     "3 Finance",   "4 Outlook"};
    const std::vector<std::string> pages{"1", "2", "2", "3", "4", "4", "6", "6"};
    {  // Frameset: the navigation page links into the content page's page anchors.
        ConvertOptions o;
        o.html_output_mode = 1;
        const fs::path out = dir.path / "nav.html";
        ASSERT_EQ(QELPDFConversion::StartPDFToHtml(toc.c_str(), "", out.c_str(), o, nullptr), 0);
        pugi::xml_document nav;
        ASSERT_TRUE(nav.load_file((dir.path / "nav" / "navigation.htm").c_str()));
        std::vector<std::string> got_titles, got_links;
        for (const auto& a : nav.select_nodes("/html/body/a")) {
            got_titles.emplace_back(a.node().text().get());
            got_links.emplace_back(a.node().attribute("href").value());
        }
        EXPECT_EQ(got_titles, titles);
        for (std::size_t i = 0; i < pages.size() && i < got_links.size(); ++i) {
            EXPECT_EQ(got_links[i], "content.htm#bookmark" + std::to_string(std::stoi(pages[i]) - 1));
        }
        pugi::xml_document content;
        ASSERT_TRUE(content.load_file((dir.path / "nav" / "content.htm").c_str()));
        EXPECT_EQ(content.select_nodes("/html/body/div/a[@name]").size(), 7u);
    }
    {  // Split with navigation: the output file holds the links to the seven page files.
        ConvertOptions o;
        o.html_output_mode = 3;
        const fs::path out = dir.path / "both.html";
        ASSERT_EQ(QELPDFConversion::StartPDFToHtml(toc.c_str(), "", out.c_str(), o, nullptr), 0);
        pugi::xml_document nav;
        ASSERT_TRUE(nav.load_file(out.c_str()));
        std::vector<std::string> links;
        for (const auto& a : nav.select_nodes("/html/body/a")) links.emplace_back(a.node().attribute("href").value());
        ASSERT_EQ(links.size(), pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(links[i], "both/part" + pages[i] + ".htm");
        for (int p = 1; p <= 7; ++p) {
            EXPECT_TRUE(fs::exists(dir.path / "both" / ("part" + std::to_string(p) + ".htm"))) << p;
        }
    }
}
