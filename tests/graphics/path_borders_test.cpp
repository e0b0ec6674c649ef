// Table-border candidates among the rules of a page.

#include <cmath>
#include <string>
#include <vector>

#include "graphics/pdf_page_content.h"
#include "graphics/pdf_path.h"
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

// The merge of connected groups against a plain reading of its rule: walking the groups in order,
// each open group takes in every later group one of whose horizontal or vertical rules crosses a rule
// of the other direction in it, and grows as it goes. Rule directions here come from the endpoints.
char direction(const PathObject& p) {
    if (p.commands.size() != 2) return 'x';
    const Point a = p.commands[0].points[0], b = p.commands[1].points[0];
    if (a.y == b.y && a.x != b.x) return 'h';
    if (a.x == b.x && a.y != b.y) return 'v';
    return 'x';
}

bool reference_connected(const oc::PathGroup& a, const oc::PathGroup& b) {
    for (const auto& pa : a.paths)
        for (const auto& pb : b.paths) {
            const char da = direction(pa), db = direction(pb);
            if (da == 'x' || db == 'x' || da == db) continue;
            const Point x = quarnel::base::PDFPath::get_intersection_point(pa, pb, PDFPathAlgorithm::kCrossTolerance);
            if (x.x >= 0.0f && x.y >= 0.0f) return true;
        }
    return false;
}

std::vector<oc::PathGroup> reference_merge(const std::vector<oc::PathGroup>& groups) {
    std::vector<oc::PathGroup> out;
    std::vector<bool> used(groups.size(), false);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (used[i]) continue;
        oc::PathGroup merged = groups[i];
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            if (used[j] || !reference_connected(merged, groups[j])) continue;
            merged.paths.insert(merged.paths.end(), groups[j].paths.begin(), groups[j].paths.end());
            used[j] = true;
        }
        out.push_back(merged);
    }
    return out;
}

TEST(PathBorderTest, MergeOfConnectedGroupsMatchesReference) {
    std::vector<oc::PathGroup> groups;
    auto add = [&](std::vector<PathObject> paths) {
        oc::PathGroup g;
        g.paths = std::move(paths);
        groups.push_back(std::move(g));
    };
    // Rules of two grids cut into groups in an order that only joins through a later group, filled
    // squares and diagonals in between that join nothing.
    const auto a = grid(0, 0, 2, 2), b = grid(200, 0, 3, 1);
    for (int i = 0; i < 40; ++i) add({filled_rect(400 + i * 3.5f, 300, 401.2f + i * 3.5f, 301.2f)});
    add({a[0], a[1]});
    add({b[4], b[5]});
    add({stroked({move(10, 10), line(60, 70)})});
    add({a[3]});
    add({b[0]});
    add({a[2], stroked({move(300, 300), line(300, 340)})});
    add({stroked({move(-30, 200), line(0, 200)}), a[4], a[5]});
    add({b[1], b[2], b[3]});
    add({stroked({move(200, 40), line(200, 80)})});
    // Reaches the grid's left rule only within the crossing tolerance.
    add({stroked({move(-30, 40), line(-1.5f, 40)}), stroked({move(-20, 30), line(-20, 50)})});
    for (int i = 0; i < 40; ++i) add({stroked({move(500 + i * 3.0f, 0), line(501 + i * 3.0f, 2)})});
    add({stroked({move(299, 320), line(340, 320)})});

    const auto want = reference_merge(groups);
    const auto got = PDFPathAlgorithm::merge_connected_table_borders(groups);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_LT(want.size(), groups.size());  // the fixture does join groups
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].paths.size(), want[i].paths.size()) << "group " << i;
        for (std::size_t k = 0; k < want[i].paths.size(); ++k) {
            EXPECT_EQ(got[i].paths[k].bounds.left, want[i].paths[k].bounds.left) << "group " << i << " path " << k;
            EXPECT_EQ(got[i].paths[k].bounds.top, want[i].paths[k].bounds.top) << "group " << i << " path " << k;
            EXPECT_EQ(got[i].paths[k].bounds.right, want[i].paths[k].bounds.right) << "group " << i << " path " << k;
            EXPECT_EQ(got[i].paths[k].bounds.bottom, want[i].paths[k].bounds.bottom) << "group " << i << " path " << k;
        }
    }
}

}  // namespace
