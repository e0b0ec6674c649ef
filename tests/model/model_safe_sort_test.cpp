#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/safe_sort.h"

using namespace olvan::common;

namespace {

// An element whose default construction can be made to fail as if memory ran out; the merge
// sort default-constructs its scratch buffer, so this drives it onto its in-place path.
struct Item {
    static inline bool fail_default = false;
    int key = 0;
    int id = 0;
    Item() {
        if (fail_default) throw std::bad_alloc();
    }
    Item(int k, int i) : key(k), id(i) {}
};

std::vector<Item> items(const std::vector<int>& keys) {
    std::vector<Item> out;
    for (std::size_t i = 0; i < keys.size(); ++i) out.emplace_back(keys[i], static_cast<int>(i));
    return out;
}

std::vector<std::pair<int, int>> pairs(const std::vector<Item>& v) {
    std::vector<std::pair<int, int>> out;
    for (const auto& it : v) out.emplace_back(it.key, it.id);
    return out;
}

}  // namespace

TEST(SafeSort, WithoutMemoryForBuffersStillSortsStably) {
    const std::vector<int> keys = {3, 1, 2, 1, 3, 0, 2};
    auto by_key = [](const Item& a, const Item& b) { return a.key < b.key; };

    auto expected = items(keys);
    safe_stable_sort(expected, by_key);

    auto v = items(keys);
    Item::fail_default = true;
    EXPECT_NO_THROW(safe_stable_sort(v, by_key));
    Item::fail_default = false;
    EXPECT_EQ(pairs(v), pairs(expected));
    EXPECT_EQ(pairs(v), (std::vector<std::pair<int, int>>{{0, 5}, {1, 1}, {1, 3}, {2, 2}, {2, 6}, {3, 0}, {3, 4}}));
}

TEST(SafeSort, InPlacePathStaysInBoundsForHostileComparisons) {
    // Comparisons that are not orders at all: "less" both ways, and a band that is not
    // transitive. Every element must survive exactly once.
    std::vector<int> v;
    for (int i = 0; i < 300; ++i) v.push_back((i * 37) % 101);
    const auto sorted_copy = [](std::vector<int> x) {
        std::sort(x.begin(), x.end());
        return x;
    };
    const std::vector<int> reference = sorted_copy(v);

    auto always = v;
    safe_insertion_sort(always.begin(), always.end(), [](int, int) { return true; });
    EXPECT_EQ(sorted_copy(always), reference);

    auto band = v;
    safe_insertion_sort(band.begin(), band.end(), [](int a, int b) { return a + 5 < b || (a % 7) < (b % 7); });
    EXPECT_EQ(sorted_copy(band), reference);
}

// Large records are merged by position and moved once; the order must be the one the merge of the
// records themselves gives, for strict and for non-strict comparisons alike.
TEST(SafeSort, LargeRecordsSortLikeSmallOnes) {
    struct Big {
        int key = 0;
        int id = 0;
        char payload[200] = {};
    };
    struct Small {
        int key = 0;
        int id = 0;
    };
    const auto strict = [](const auto& a, const auto& b) { return a.key < b.key; };
    const auto non_strict = [](const auto& a, const auto& b) { return a.key <= b.key + 1; };
    for (int round = 0; round < 2; ++round) {
        std::vector<Big> big;
        std::vector<Small> small;
        for (int i = 0; i < 301; ++i) {
            const int key = (i * 37) % 11;
            big.push_back(Big{key, i, {}});
            small.push_back(Small{key, i});
        }
        if (round == 0) {
            safe_stable_sort(big, strict);
            safe_stable_sort(small, strict);
        } else {
            safe_stable_sort(big, non_strict);
            safe_stable_sort(small, non_strict);
        }
        ASSERT_EQ(big.size(), small.size());
        for (size_t i = 0; i < big.size(); ++i) {
            EXPECT_EQ(big[i].id, small[i].id) << "round " << round << " at " << i;
        }
    }
}

// Records mostly in order already (a page's runs as they were read): the ones out of place move to
// where the merge puts them, with their contents, and the others stay as they are.
TEST(SafeSort, LargeRecordsMostlyInOrderKeepTheirContents) {
    struct Big {
        int key = 0;
        int id = 0;
        std::string text;
        char payload[200] = {};
    };
    struct Case {
        const char* name;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"in order", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"one record late", {1, 2, 4, 5, 6, 3, 7, 8}},
        {"two swapped at the ends", {8, 2, 3, 4, 5, 6, 7, 1}},
        {"equal keys keep their order", {2, 1, 2, 1, 3, 3, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Big> big;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            Big b;
            b.key = c.keys[i];
            b.id = static_cast<int>(i);
            b.text = "record " + std::to_string(i) + " with a text longer than a short string";
            b.payload[199] = static_cast<char>('a' + i);
            big.push_back(std::move(b));
        }
        // The expected order: by key, equal keys by their place.
        std::vector<int> expected(c.keys.size());
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return c.keys[static_cast<size_t>(a)] < c.keys[static_cast<size_t>(b)]; });
        safe_stable_sort(big, [](const Big& a, const Big& b) { return a.key < b.key; });
        ASSERT_EQ(big.size(), expected.size());
        for (size_t i = 0; i < big.size(); ++i) {
            const int id = expected[i];
            EXPECT_EQ(big[i].id, id) << "at " << i;
            EXPECT_EQ(big[i].text, "record " + std::to_string(id) + " with a text longer than a short string");
            EXPECT_EQ(big[i].payload[199], static_cast<char>('a' + id));
        }
    }
}
