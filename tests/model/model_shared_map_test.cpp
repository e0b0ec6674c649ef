#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "model/font_info.h"
#include "model/shared_map.h"

using namespace olvan::common;

namespace {

using Table = SharedMap<uint32_t, float>;

// Each way of writing leaves the copy taken before it as it was, and the writer sees its write.
TEST(SharedMap, WritesNeverReachOtherCopies) {
    struct Case {
        const char* name;
        void (*write)(Table&);
        std::map<uint32_t, float> after;
    };
    const Case cases[] = {
        {"subscript", [](Table& t) { t['a'] = 9.0f; }, {{'a', 9.0f}, {'b', 2.0f}}},
        {"emplace new", [](Table& t) { t.emplace('c', 3.0f); }, {{'a', 1.0f}, {'b', 2.0f}, {'c', 3.0f}}},
        {"try_emplace old", [](Table& t) { t.try_emplace('a', 7.0f); }, {{'a', 1.0f}, {'b', 2.0f}}},
        {"hint", [](Table& t) { t.emplace_hint(t.begin(), 'z', 4.0f); }, {{'a', 1.0f}, {'b', 2.0f}, {'z', 4.0f}}},
        {"erase", [](Table& t) { t.erase('a'); }, {{'b', 2.0f}}},
        {"clear", [](Table& t) { t.clear(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table original{{'a', 1.0f}, {'b', 2.0f}};
        const Table copy = original;
        c.write(original);
        EXPECT_EQ(original.map(), c.after);
        EXPECT_EQ(copy.map(), (std::map<uint32_t, float>{{'a', 1.0f}, {'b', 2.0f}}));
        // and the other way round: the copy written, the original kept
        Table second{{'a', 1.0f}, {'b', 2.0f}};
        Table written = second;
        c.write(written);
        EXPECT_EQ(written.map(), c.after);
        EXPECT_EQ(second.map(), (std::map<uint32_t, float>{{'a', 1.0f}, {'b', 2.0f}}));
    }
}

TEST(SharedMap, EmptyTableReadsAsEmpty) {
    const Table none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.find('a'), none.end());
    EXPECT_EQ(none.count('a'), 0u);
    EXPECT_THROW((void)none.at('a'), std::out_of_range);
}

// A face record copied for a run keeps its own metrics when the record it came from changes.
TEST(SharedMap, CopiedFaceRecordsAreIndependent) {
    FontInfo record;
    record.char_metrics['A'].advance = 40.0f;
    record.normalized_advances['A'] = 40.0f;
    FontInfo run = record;
    run.codepoint_counts['A'] += 1.0f;
    run.char_metrics['A'].advance = 41.0f;
    record.normalized_advances['B'] = 38.0f;
    EXPECT_FLOAT_EQ(record.char_metrics.at('A').advance, 40.0f);
    EXPECT_TRUE(record.codepoint_counts.empty());
    EXPECT_EQ(run.normalized_advances.size(), 1u);
    FontInfo installed;
    installed.attribute_copy(run);
    EXPECT_FLOAT_EQ(installed.char_metrics.at('A').advance, 41.0f);
}

}  // namespace
