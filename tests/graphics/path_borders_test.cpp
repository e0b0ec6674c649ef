// Table-border candidates among the rules of a page.

#include <string>
#include <vector>

#include "graphics/pdf_page_content.h"
#include "graphics/pdf_path_algorithm.h"
#include "path_test_support.h"

namespace {

using namespace path_test;
using quarnel::base::PdfPageContent;
using quarnel::base::PDFPathAlgorithm;
namespace oc = olvan::common;

std::vector<PathObject> grid(float left, float top, int rows, int cols, float cell = 40.0f) {
    std::vector<PathObject> out;
    const float right = left + cols * cell, bottom = top + rows * cell;
    for (int r = 0; r <= rows; ++r) out.push_back(stroked({move(left, top + r * cell), line(right, top + r * cell)}));
    for (int c = 0; c <= cols; ++c) out.push_back(stroked({move(left + c * cell, top), line(left + c * cell, bottom)}));
    return out;
}

TEST_F(PathPageTest, RuledThreeByThreeGridIsABorderCandidate) {
    std::string content = "0.8 w ";
    for (int i = 0; i <= 3; ++i) {
        const int y = 600 - i * 30, x = 100 + i * 80;
        content += "100 " + std::to_string(y) + " m 340 " + std::to_string(y) + " l S ";
        content += std::to_string(x) + " 600 m " + std::to_string(x) + " 510 l S ";
    }
    // A lone box elsewhere is no table.
    content += "400 100 100 50 re S";
    const eng::Page* p = open_page(content);
    ASSERT_NE(p, nullptr);
    oc::Page page;
    page.width = 612;
    page.height = 792;
    PdfPageContent::get_page_paths(page, nullptr, nullptr, false);
    std::vector<PathObject> paths = page.paths.line_segments;
    ASSERT_EQ(paths.size(), 12u);
    const auto borders = PDFPathAlgorithm::find_table_borders(paths);
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(borders[0].paths.size(), 8u);
    oc::Rect box;
    for (const auto& r : borders[0].paths) box.union_rect(r.bounds, true);
    EXPECT_NEAR(box.left, 100.0f, 0.5f);
    EXPECT_NEAR(box.right, 340.0f, 0.5f);
    EXPECT_NEAR(box.top, 192.0f, 0.5f);
    EXPECT_NEAR(box.bottom, 282.0f, 0.5f);
}

TEST(PathBorderTest, GridTests) {
    struct Case {
        const char* name;
        std::vector<PathObject> paths;
        size_t groups;
    };
    std::vector<Case> cases;
    cases.push_back({"a rectangle of four rules has two rows and two columns", grid(0, 0, 1, 1), 0});
    cases.push_back({"a 2 x 2 grid", grid(0, 0, 2, 2), 1});
    {
        auto g = grid(0, 0, 2, 2);
        g[0] = stroked({move(5, 0), line(80, 0)});  // top rule shorter by 5
        cases.push_back({"short top rule", g, 0});
    }
    {
        auto g = grid(0, 0, 2, 2);
        g[3] = stroked({move(0, 0), line(0, 90)});  // a vertical 10 past the bottom rule
        cases.push_back({"vertical past the bottom rule", g, 0});
    }
    {
        // Two halves that share only a crossing at (80, 40).
        auto left = grid(0, 0, 2, 2);
        auto right = grid(80, 40, 2, 2);
        left.insert(left.end(), right.begin(), right.end());
        cases.push_back({"halves meeting at one crossing", left, 1});
    }
    {
        auto g = grid(0, 0, 2, 2);
        g.push_back(stroked({move(200, 0), line(250, 50)}));  // a diagonal joins nothing
        cases.push_back({"diagonal apart", g, 1});
    }
    for (auto& c : cases) {
        EXPECT_EQ(PDFPathAlgorithm::find_table_borders(c.paths).size(), c.groups) << c.name;
    }
    // The caller's vector comes back sorted by top, then left.
    auto g = grid(0, 0, 2, 2);
    PDFPathAlgorithm::find_table_borders(g);
    for (size_t i = 1; i < g.size(); ++i) EXPECT_LE(g[i - 1].bounds.top, g[i].bounds.top);
}

}  // namespace
