// Pages that repeat or pile up their rules: the merge of collinear rules keeps the sets a plain
// pairwise walk would make, in the same order, while copies of one rule cost one test; the page's
// bounds of paths and of rule comparisons leave the rest out and mark the page.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "graphics/pdf_path_algorithm.h"
#include "path_test_support.h"
#include "pdf/page_limits.h"

namespace {

using namespace path_test;
using quarnel::base::needs_merge_line_segments;
using quarnel::base::PageLimit;
using quarnel::base::PageLimits;
using quarnel::base::PageLimitScope;
using quarnel::base::PDFPath;
namespace oc = olvan::common;

// A stroked straight rule with the box extraction gives it (its points widened by half its width).
PathObject rule(float x0, float y0, float x1, float y1, float w, oc::Color c) {
    PathObject p = stroked({move(x0, y0), line(x1, y1)}, w);
    p.stroke_color = c;
    p.bounds =
        Rect{std::min(x0, x1) - w / 2, std::min(y0, y1) - w / 2, std::max(x0, x1) + w / 2, std::max(y0, y1) + w / 2};
    return p;
}

struct Expected {
    float low, high, across;
    bool operator==(const Expected&) const = default;
};

// The merge of one axis as its contract states it: every pair tested, i ascending then j
// ascending, the root of j's set pointed at the root of i's; groups in the order of their roots,
// each one line from its lowest to its highest end at the place of its longest member.
std::vector<Expected> pairwise_merge(const std::vector<PathObject>& lines, bool horizontal) {
    std::vector<int> parent(lines.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int i) {
        while (parent[static_cast<size_t>(i)] != i) i = parent[static_cast<size_t>(i)];
        return i;
    };
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (find(i) != find(j) && needs_merge_line_segments(lines[static_cast<size_t>(i)],
                                                                lines[static_cast<size_t>(j)], horizontal, 1.0f)) {
                parent[static_cast<size_t>(find(j))] = find(i);
            }
        }
    }
    std::vector<Expected> out;
    for (int root = 0; root < n; ++root) {
        float low = 0, high = 0, across = 0, best = -1;
        bool any = false;
        for (int m = 0; m < n; ++m) {
            if (find(m) != root) continue;
            const auto ends = PDFPath::get_endpoints_for_line_segment(lines[static_cast<size_t>(m)]);
            const float a = horizontal ? ends[0].x : ends[0].y, b = horizontal ? ends[1].x : ends[1].y;
            low = any ? std::min({low, a, b}) : std::min(a, b);
            high = any ? std::max({high, a, b}) : std::max(a, b);
            any = true;
            const float length = std::hypot(ends[0].x - ends[1].x, ends[0].y - ends[1].y);
            if (length > best) {
                best = length;
                across = horizontal ? (ends[0].y + ends[1].y) / 2 : (ends[0].x + ends[1].x) / 2;
            }
        }
        if (any) out.push_back({low, high, across});
    }
    return out;
}

std::vector<Expected> placed(const std::vector<PathObject>& merged, bool horizontal) {
    std::vector<Expected> out;
    for (const PathObject& p : merged) {
        const Point a = p.commands.at(0).points.at(0), b = p.commands.at(1).points.at(0);
        out.push_back(horizontal ? Expected{a.x, b.x, a.y} : Expected{a.y, b.y, a.x});
    }
    return out;
}

// Rules on a few rows and columns close together, of a few widths and two colours, a third of
// them exact copies of earlier ones: many sets, chains that join sets made earlier, and roots that
// move.
std::vector<PathObject> crowded_rules(unsigned seed, int count) {
    std::mt19937 rng(seed);
    const float places[] = {100.0f, 100.5f, 101.0f, 103.0f, 160.0f};
    const float widths[] = {0.5f, 1.0f, 1.6f, 2.0f};
    const oc::Color colours[] = {{0, 0, 0, 255}, {255, 0, 0, 255}};
    std::vector<PathObject> out;
    for (int i = 0; i < count; ++i) {
        if (!out.empty() && rng() % 3 == 0) {
            out.push_back(out[rng() % out.size()]);
            continue;
        }
        const float at = places[rng() % 5], from = 5.0f * static_cast<float>(rng() % 60);
        const float to = from + 5.0f + 5.0f * static_cast<float>(rng() % 20);
        const float w = widths[rng() % 4];
        const oc::Color c = colours[rng() % 2];
        out.push_back(rng() % 2 ? rule(from, at, to, at, w, c) : rule(at, from, at, to, w, c));
    }
    return out;
}

TEST(PathMergeOrderTest, SetsAndTheirOrderAreThoseOfThePairwiseWalk) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const std::vector<PathObject> lines = crowded_rules(seed, 300);
        const auto horizontal = PDFPath::get_horizontal_line_segments(lines, true);
        const auto vertical = PDFPath::get_vertical_line_segments(lines, true);
        std::vector<Expected> expected = pairwise_merge(horizontal, true);
        const size_t rows = expected.size();
        for (const Expected& e : pairwise_merge(vertical, false)) expected.push_back(e);

        const auto merged = PDFPath::merge_line_segments(lines, 1.0f, nullptr, nullptr);
        ASSERT_EQ(merged.size(), expected.size()) << "seed " << seed;
        std::vector<Expected> got = placed({merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(rows)}, true);
        for (const Expected& e : placed({merged.begin() + static_cast<std::ptrdiff_t>(rows), merged.end()}, false)) {
            got.push_back(e);
        }
        EXPECT_EQ(got, expected) << "seed " << seed;
    }
}

TEST(PathMergeOrderTest, CopiesOfOneRuleDrawnByRepeatedFormsMergeIntoOne) {
    // Two hundred thousand copies of each side of one box: a pairwise walk would test 4e10 pairs.
    std::vector<PathObject> lines;
    const PathObject top = rule(10, 10, 110, 10, 1, {0, 0, 0, 255});
    const PathObject left = rule(10, 10, 10, 110, 1, {0, 0, 0, 255});
    for (int i = 0; i < 200000; ++i) {
        lines.push_back(top);
        lines.push_back(left);
    }
    const auto merged = PDFPath::merge_line_segments(lines, 1.0f, nullptr, nullptr);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(placed({merged[0]}, true), (std::vector<Expected>{{10, 110, 10}}));
    EXPECT_EQ(placed({merged[1]}, false), (std::vector<Expected>{{10, 110, 10}}));
}

TEST(PathMergeOrderTest, PiecesSideBySideOnOneRowAreNotAllComparedWithEachOther) {
    // A hatching of 100 rows of 2,000 short pieces each, apart from each other: every piece stays
    // a line of its own, and the comparisons stay far below the page's limit.
    std::vector<PathObject> pieces;
    for (int row = 0; row < 100; ++row) {
        for (int i = 0; i < 2000; ++i) {
            const float x = 10.0f * static_cast<float>(i), y = 5.0f * static_cast<float>(row);
            pieces.push_back(rule(x, y, x + 5, y, 1, {0, 0, 0, 255}));
        }
    }
    PageLimitScope scope(1);
    EXPECT_EQ(PDFPath::merge_line_segments(pieces, 1.0f, nullptr, nullptr).size(), pieces.size());
    EXPECT_FALSE(scope.passed());
}

TEST(PathMergeOrderTest, TableBordersOfAPageOfManyLoneRulesAreFoundWithoutTestingEveryGroup) {
    // A ruled table, then two hundred thousand short rules that cross nothing, each a group of its
    // own: a walk over every group for every rule would look at 2e10 groups.
    const oc::Color black{0, 0, 0, 255};
    std::vector<PathObject> paths;
    for (int i = 0; i < 4; ++i) {
        const float at = 20.0f + 20.0f * static_cast<float>(i);
        paths.push_back(rule(20, at, 80, at, 1, black));
        paths.push_back(rule(at, 20, at, 80, 1, black));
    }
    for (int i = 0; i < 200000; ++i) {
        const float x = 100.0f + 8.0f * static_cast<float>(i % 500), y = 100.0f + 6.0f * static_cast<float>(i / 500);
        paths.push_back(rule(x, y, x + 3, y, 1, black));
    }
    const auto borders = quarnel::base::PDFPathAlgorithm::find_table_borders(paths);
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(borders[0].paths.size(), 8u);
}

class PageLimitTest : public PathPageTest {
protected:
    void TearDown() override {
        quarnel::base::testing::set_page_limits(PageLimits{});
        PathPageTest::TearDown();
    }
};

TEST_F(PageLimitTest, RuleComparisonsPastTheLimitLeaveTheRestUnmergedAndMarkThePage) {
    // Twenty overlapping pieces of one rule, each a little longer than the one before.
    std::vector<PathObject> pieces;
    for (int i = 0; i < 20; ++i) pieces.push_back(rule(0, 50, 10.0f + static_cast<float>(i), 50, 1, {0, 0, 0, 255}));
    {
        PageLimitScope scope(3);
        EXPECT_EQ(PDFPath::merge_line_segments(pieces, 1.0f, nullptr, nullptr).size(), 1u);
        EXPECT_FALSE(scope.passed());
    }
    PageLimits limits;
    limits.merge_tests = 5;
    quarnel::base::testing::set_page_limits(limits);
    std::vector<int> record;
    {
        PageLimitScope scope(3, &record);
        const auto merged = PDFPath::merge_line_segments(pieces, 1.0f, nullptr, nullptr);
        EXPECT_GT(merged.size(), 1u);
        EXPECT_LT(merged.size(), pieces.size());
        EXPECT_TRUE(scope.passed(PageLimit::kMergeTests));
        EXPECT_FALSE(scope.passed(PageLimit::kPaths));
    }
    EXPECT_EQ(record, (std::vector<int>{3}));
}

TEST_F(PageLimitTest, PathsPastTheLimitAreLeftOutOfThePage) {
    std::string content = "1 w";
    for (int i = 0; i < 30; ++i)
        content += " 10 " + std::to_string(20 + 10 * i) + " m 200 " + std::to_string(20 + 10 * i) + " l S";
    ASSERT_NE(open_page(content), nullptr);
    PageLimits limits;
    limits.paths = 12;
    quarnel::base::testing::set_page_limits(limits);
    std::vector<int> record;
    {
        PageLimitScope scope(1, &record);
        const auto paths = page_paths();
        ASSERT_EQ(paths.size(), 12u);
        // The first ones painted are kept.
        EXPECT_FLOAT_EQ(paths.front().commands.at(0).points.at(0).y, 792.0f - 20.0f);
        EXPECT_TRUE(scope.passed(PageLimit::kPaths));
    }
    EXPECT_EQ(record, (std::vector<int>{1}));
    quarnel::base::testing::set_page_limits(PageLimits{});
    EXPECT_EQ(page_paths().size(), 30u);
}

TEST_F(PathPageTest, FormsNestedInFormsOfOneBoxClipTheirPathsOnce) {
    // Three forms of one box, each drawing the next; the innermost strokes a rule across it.
    eng::PdfBuilder b;
    const int inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300]", "1 w 0 150 m 400 150 l S");
    const int middle = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /XObject << /F " +
                                        std::to_string(inner) + " 0 R >> >>",
                                    "/F Do");
    const int outer = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /XObject << /F " +
                                       std::to_string(middle) + " 0 R >> >>",
                                   "/F Do");
    ASSERT_NE(open_page("/F Do", "<< /XObject << /F " + std::to_string(outer) + " 0 R >> >>", &b), nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].clip_paths.size(), 1u);
    // The clip still cuts the rule at the box's right edge.
    EXPECT_LE(paths[0].bounds.right, 301.0f);
}

}  // namespace
