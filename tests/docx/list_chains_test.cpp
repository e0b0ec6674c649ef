// Word list chains: which list blocks on later pages, columns or frames continue a list, and so
// share its numbering.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/word/policy/list_chains.h"
#include "model/page_model.h"

using namespace olvan::common;
using quarnel::common::are_docx_list_levels_compatible;
using quarnel::common::assign_docx_list_chain_ids;

namespace {

// One list entry as the tests write it. path holds the numbers from level 0 down to the item
// itself, so {1, 4, {2, 4}} is item 4 at level 1 beneath item 2. The tables fill it by position,
// so the field order matters, and an entry without fmt is decimal.
struct Item {
    int level;
    int number;
    std::vector<int32_t> path;
    LevelNumFmt fmt = kNumFmtDecimal;
};

// items must not be empty: the style loop runs at least once and reads items.front(). The object
// is built as an ordered list so that get_list() has a list to return, and the requested type is
// written over it afterwards.
PageObject list_block(const std::vector<Item>& items, ObjectType type = kOrderedList,
                      const std::string& font = "Arial") {
    PageObject object(kOrderedList, Rect(72, 100, 300, 200), 1.0f, -1);
    ListObject& list = *object.get_list();
    list.type = type;
    list.marker_font_name = font;
    int deepest = 0;
    for (const Item& i : items) {
        ListItemInfo info;
        info.level = i.level;
        info.number = i.number;
        info.marker_kind = i.fmt;
        info.numbering_values = i.path;
        list.item_infos.push_back(info);
        deepest = std::max(deepest, i.level);
    }
    // Styles are laid down from level 0 to the deepest level used, gaps included, so that a block
    // holding just level 1 items still has its style at index 1. They all take the format of the
    // first item.
    for (int l = 0; l <= deepest; ++l) {
        ListLevelStyle level;
        level.num_fmt = items.front().fmt;
        // Levels count from 0 but the placeholders from 1: level 0 gives "%1." and level 1 gives
        // "%2.". A bullet level has fixed text with no placeholder.
        level.level_text = items.front().fmt == kNumFmtBullet ? "\xE2\x80\xA2" : "%" + std::to_string(l + 1) + ".";
        level.font_ascii = font;
        list.level_styles.push_back(level);
    }
    return object;
}

// One page per block, each block alone in the page's single column.
Document pages_of(std::vector<PageObject> blocks) {
    Document document;
    for (PageObject& block : blocks) {
        Page page;
        page.sections.emplace_back();
        page.sections.back().columns.emplace_back();
        page.sections.back().columns.back().objects.push_back(std::move(block));
        document.pages.push_back(std::move(page));
    }
    return document;
}

// Chain ids are written into the lists themselves, so the document is changed and then read back
// in page order. This relies on the layout from pages_of: each page must have one section, one
// column and a list as its first object.
std::vector<int> chains_of(Document& document) {
    assign_docx_list_chain_ids(document, false, {});
    std::vector<int> out;
    for (Page& page : document.pages) out.push_back(page.sections[0].columns[0].objects[0].get_list()->chain_id);
    return out;
}

}  // namespace

TEST(WordListChains, BlocksJoinWhenTheirFirstNumberFollowsTheChainsLast) {
    struct Case {
        const char* name;
        std::vector<std::vector<Item>> blocks;
        std::vector<int> chains;
    };
    // In the third case the first block leaves level 0 at 2 and level 1 at 4; the next block
    // starts at level 0 with 3, which is 2 + 1, and joins. The fourth case drops the level 0 item,
    // so the same 3 has no predecessor, although the path {2, 4} mentions a 2.
    const std::vector<Case> cases = {
        {"3 then 4 continues, then 1 restarts",
         {{{0, 1, {1}}, {0, 2, {2}}, {0, 3, {3}}}, {{0, 4, {4}}, {0, 5, {5}}}, {{0, 1, {1}}}},
         {0, 0, 1}},
        {"2 then 2.1 opens the next level", {{{0, 1, {1}}, {0, 2, {2}}}, {{1, 1, {2, 1}}, {1, 2, {2, 2}}}}, {0, 0}},
        {"2.4 then 3 returns to the outer level", {{{0, 2, {2}}, {1, 4, {2, 4}}}, {{0, 3, {3}}}}, {0, 0}},
        {"a chain opened at level 1 is not open at level 0", {{{1, 4, {2, 4}}}, {{0, 3, {3}}}}, {0, 1}},
        {"a gap in the numbers starts a new chain", {{{0, 1, {1}}, {0, 2, {2}}}, {{0, 4, {4}}}}, {0, 1}},
        {"bullets never continue by value",
         {{{0, 0, {}, kNumFmtBullet}, {0, 0, {}, kNumFmtBullet}}, {{0, 0, {}, kNumFmtBullet}}},
         {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<PageObject> blocks;
        for (const auto& items : c.blocks) blocks.push_back(list_block(items));
        Document document = pages_of(std::move(blocks));
        EXPECT_EQ(chains_of(document), c.chains) << c.name;
    }
}

// The numbers run on from 1 to 2 in both documents, so what splits the chains is the list type in
// the first and the marker font in the second.
TEST(WordListChains, KindsFontsAndFormatsMustMatch) {
    // An unordered list never continues an ordered one, nor a list in another bullet font.
    {
        Document document = pages_of({list_block({{0, 1, {1}}}), list_block({{0, 2, {2}}}, kUnorderedList)});
        EXPECT_EQ(chains_of(document), (std::vector<int>{0, 1}));
    }
    {
        Document document = pages_of({list_block({{0, 1, {1}}}, kUnorderedList, "Symbol"),
                                      list_block({{0, 2, {2}}}, kUnorderedList, "Wingdings")});
        EXPECT_EQ(chains_of(document), (std::vector<int>{0, 1}));
    }
    // The font names agree once the subset tag before the plus sign and the letter case are
    // ignored.
    ListLevelStyle a, b;
    a.font_ascii = "ABCDEF+SimSun";
    b.font_ascii = "simsun";
    a.font_size_half_points = 21.0f;
    b.font_size_half_points = 21.005f;
    EXPECT_TRUE(are_docx_list_levels_compatible(a, b));
    // Sizes have a small tolerance: a difference of 0.005 half-points passed above, one of 0.02 is
    // too much.
    b.font_size_half_points = 21.02f;
    EXPECT_FALSE(are_docx_list_levels_compatible(a, b));
    // A size of 0 and an empty font name count as unknown and do not conflict with the values in
    // a. Bold has no such unknown state, so the flag set below is enough to separate the levels.
    b.font_size_half_points = 0.0f;
    b.font_ascii.clear();
    EXPECT_TRUE(are_docx_list_levels_compatible(a, b));
    b.bold = true;
    EXPECT_FALSE(are_docx_list_levels_compatible(a, b));
}

TEST(WordListChains, TheMostRecentOpenChainWinsAndLevelsReachTheCallback) {
    // Two chains open at level 0 that the block could both continue: the later one takes it.
    Document document = pages_of({list_block({{0, 1, {1}}, {0, 2, {2}}}), list_block({{0, 1, {1}}, {0, 2, {2}}}),
                                  list_block({{0, 3, {3}}, {1, 1, {3, 1}}})});
    // The vector keeps the order of the calls, so the comparison below also fixes that chains are
    // visited by id and levels from the outermost inwards.
    std::vector<std::pair<std::size_t, std::size_t>> calls;  // (lists in the chain, level)
    assign_docx_list_chain_ids(document, true,
                               [&](const std::vector<ListObject*>& lists, std::size_t level, ListLevelStyle&) {
                                   calls.emplace_back(lists.size(), level);
                               });
    std::vector<int> chains;
    // Read directly rather than through chains_of, which would assign the ids again without a
    // callback.
    for (Page& page : document.pages) chains.push_back(page.sections[0].columns[0].objects[0].get_list()->chain_id);
    EXPECT_EQ(chains, (std::vector<int>{0, 1, 1}));
    // Chain 0: one list, one level; chain 1: two lists, the second adding level 1.
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {2, 0}, {2, 1}}));
}
