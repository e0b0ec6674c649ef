#include "composition/layout_sorter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using olvan::common::Object;
using olvan::common::Rect;
using quarnel::core::FindGap;
using quarnel::core::get_all_child_node_rect;
using quarnel::core::LayoutSorter;
using quarnel::core::SortNode;

namespace {

using Bands = std::vector<std::pair<float, float>>;

// Lines of `count` rows, 10 points high at a pitch of 14, from `top`, between `left` and `right`.
void add_lines(std::vector<Object>& out, float left, float right, float top, int count) {
    for (int i = 0; i < count; ++i) {
        Object o;
        o.rect = Rect(left, top + 14.0f * i, right, top + 14.0f * i + 10.0f);
        out.push_back(o);
    }
}

std::vector<Rect> leaves(std::vector<Object> objects, int gap) {
    std::vector<Rect> out;
    get_all_child_node_rect(LayoutSorter::FindYGap(objects, gap), out);
    return out;
}

size_t leaf_objects(const SortNode& node) {
    size_t n = node.children.empty() ? node.objects.size() : 0;
    for (const auto& c : node.children) n += leaf_objects(c);
    return n;
}

std::string str(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

}  // namespace

TEST(LayoutSorterTest, FindGapMergesIntervalsIntoBands) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Bands in;
        int gap;
        Bands want;
    } cases[] = {
        {"empty", {}, 10, {}},
        {"gap equal to the threshold merges", {{0, 10}, {20, 30}}, 10, {{0, 30}}},
        {"gap past the threshold separates", {{0, 10}, {20.5f, 30}}, 10, {{0, 10}, {20.5f, 30}}},
        {"out of order is sorted first", {{20, 30}, {0, 10}}, 5, {{0, 10}, {20, 30}}},
        {"touching merges whatever the threshold", {{0, 10}, {10, 20}}, -100, {{0, 20}}},
        {"contained merges whatever the threshold", {{0, 10}, {5, 8}}, -100, {{0, 10}}},
        {"a chain merges into one band", {{0, 10}, {12, 20}, {22, 30}, {50, 60}}, 5, {{0, 30}, {50, 60}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindGap(c.in, c.gap), c.want);
        EXPECT_EQ(c.in, c.want);  // merged in place too
    }
    // A NaN start is ordered, not read past: the sort stays in bounds and every number is kept.
    Bands odd{{nan, 5}, {40, 50}, {0, 10}, {nan, nan}, {20, 30}};
    const Bands got = FindGap(odd, 5);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<float, float>{0, 10}));
    EXPECT_EQ(got[1], (std::pair<float, float>{20, 30}));
}

TEST(LayoutSorterTest, CutTreeGivesTextAreasInReadingOrder) {
    // Columns: left 50-250, right 300-500; lines 10 high at a pitch of 14 (gap 4), threshold 12.
    const Rect heading(50, 40, 500, 60);
    struct Case {
        const char* name;
        std::vector<Object> objects;
        std::vector<Rect> want;
    };
    std::vector<Case> cases;
    {
        Case c{"two columns alone stay one area: no column cut without a band cut", {}, {}};
        add_lines(c.objects, 50, 250, 100, 5);
        add_lines(c.objects, 300, 500, 100, 5);
        c.want = {Rect(50, 100, 500, 166)};
        cases.push_back(c);
    }
    {
        Case c{"full-width heading above two columns", {}, {}};
        c.objects.push_back(Object(olvan::common::kUnknow, heading));
        add_lines(c.objects, 50, 250, 100, 5);
        add_lines(c.objects, 300, 500, 100, 3);
        c.want = {heading, Rect(50, 100, 250, 166), Rect(300, 100, 500, 138)};
        cases.push_back(c);
    }
    {
        Case c{"nested cut: the left column has two paragraphs, a footer spans both", {}, {}};
        add_lines(c.objects, 300, 500, 100, 6);  // right column given first
        c.objects.push_back(Object(olvan::common::kUnknow, heading));
        add_lines(c.objects, 50, 250, 100, 2);
        add_lines(c.objects, 50, 250, 150, 2);
        c.objects.push_back(Object(olvan::common::kUnknow, Rect(50, 250, 500, 262)));
        c.want = {heading, Rect(50, 100, 250, 124), Rect(50, 150, 250, 174), Rect(300, 100, 500, 180),
                  Rect(50, 250, 500, 262)};
        cases.push_back(c);
    }
    {
        Case c{"a box given upside down stays in the band it covers", {}, {}};
        c.objects.push_back(Object(olvan::common::kUnknow, heading));
        c.objects.push_back(Object(olvan::common::kUnknow, Rect(50, 110, 250, 100)));
        // It gets a leaf of its own below the heading; the leaf box, a union of valid boxes only,
        // stays empty.
        c.want = {heading, Rect()};
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = leaves(c.objects, 12);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(str(got[i]), str(c.want[i])) << "leaf " << i;
    }
}

TEST(LayoutSorterTest, EveryBoxLandsInExactlyOneLeaf) {
    std::vector<Object> objects;
    EXPECT_TRUE(LayoutSorter::FindYGap(objects, 10).children.empty());
    EXPECT_TRUE(LayoutSorter::FindYGap(objects, 10).objects.empty());
    EXPECT_TRUE(leaves(objects, 10).empty());

    // A grid of blocks in three columns and four bands, plus lines that straddle a gutter.
    for (int band = 0; band < 4; ++band) {
        for (int col = 0; col < 3; ++col)
            add_lines(objects, 40.0f + 180 * col, 200.0f + 180 * col, 60.0f + 200 * band, 7);
    }
    add_lines(objects, 150, 300, 900, 3);
    const SortNode tree = LayoutSorter::FindYGap(objects, 12);
    EXPECT_EQ(leaf_objects(tree), objects.size());
    const auto got = leaves(objects, 12);
    EXPECT_EQ(got.size(), 13u);
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        // Within a band, left to right; bands from top to bottom.
        const bool same_band = got[i].top == got[i - 1].top;
        EXPECT_TRUE(same_band ? got[i].left > got[i - 1].left : got[i].top > got[i - 1].top) << i;
    }

    // A box with a NaN edge cannot be placed and is the only one left out.
    objects.push_back(Object(olvan::common::kUnknow, Rect(std::nanf(""), 0, 10, 10)));
    EXPECT_EQ(leaf_objects(LayoutSorter::FindYGap(objects, 12)), objects.size() - 1);
}

TEST(LayoutSorterTest, DeeplyNestedCutsDoNotExhaustTheStack) {
    // A spiral: a full-width strip on top, a full-height strip on the left, and the same again in
    // what is left, so every cut peels one strip off. The depth is bounded and no box is lost.
    std::vector<Object> objects;
    const float size = 100000.0f;
    for (int i = 0; i < 3000; ++i) {
        const float o = 20.0f * static_cast<float>(i);
        objects.push_back(Object(olvan::common::kUnknow, Rect(o, o, size, o + 10)));
        objects.push_back(Object(olvan::common::kUnknow, Rect(o, o + 20, o + 10, size)));
    }
    const SortNode tree = LayoutSorter::FindYGap(objects, 5);
    EXPECT_EQ(leaf_objects(tree), objects.size());
    std::vector<Rect> got;
    get_all_child_node_rect(tree, got);
    ASSERT_GT(got.size(), 2u);
    EXPECT_EQ(str(got[0]), str(objects[0].rect));  // the outermost top strip comes first
    EXPECT_EQ(str(got[1]), str(objects[1].rect));  // then the outermost left strip
}
