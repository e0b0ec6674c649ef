// Joining list blocks that follow one another in a column: the level each block takes from where
// its marker stands, and the runs of one-item lists (one region per item) that become one list
// with nested levels, or stay apart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_parser_fixture.h"
#include "lists/list_parser.h"
#include "lists/list_parser_internal.h"

using namespace olvan::common;
using namespace list_fixture;
using quarnel::core::DecideJoinedListLevel;
using quarnel::core::ListMarkerPlace;
using quarnel::core::ListParser;
using quarnel::core::OpenListLevels;

namespace {

// Left, top, right and bottom of the column. The markers at 72 and 90 lie well inside it.
const Rect kColumn{50.0f, 40.0f, 550.0f, 800.0f};

// A bullet has no counter, so its number is 0 and the glyph takes the place of the level text.
ListMarkerPlace bullet(float x, const char* glyph = "\xE2\x80\xA2") { return {x, kNumFmtBullet, glyph, 0}; }
ListMarkerPlace decimal(float x, int number, const char* text = "%1.") { return {x, kNumFmtDecimal, text, number}; }
// The number is the position in the alphabet, 1 for "a", so letters can be checked for sequence in
// the same way as decimals.
ListMarkerPlace letter(float x, int number, const char* text = "%1)") { return {x, kNumFmtLowerLetter, text, number}; }

// The blocks the parser makes of each line read as a region of its own.
std::vector<PageObject> blocks_of(const std::vector<TextLine>& lines) {
    // All lines append to the same vector, so the blocks stand in reading order, which joining
    // neighbours depends on.
    std::vector<PageObject> objects;
    for (const TextLine& line : lines) {
        std::vector<TextLine> one = {line};
        // The region is the box of this one line, so no block can take in the line before or after
        // it.
        Object region(kParagraph, line.bbox, 0.9f, 7);
        // EXPECT is used because the fatal ASSERT macros work only in functions that return void.
        EXPECT_TRUE(ListParser::parse(region, objects, kColumn, one, false)) << line.get_text();
    }
    return objects;
}

std::vector<int> levels_of(const ListObject& list) {
    std::vector<int> out;
    for (const ListItemInfo& info : list.item_infos) out.push_back(info.level);
    return out;
}

}  // namespace

TEST(ListJoinLevels, MarkerIndentDecidesTheLevel) {
    const char* dash = "\xE2\x80\x93";
    struct Case {
        const char* name;
        // The open levels from the outermost to the innermost; the index of an entry is its level.
        OpenListLevels open;
        ListMarkerPlace place;
        int want;
    };
    // The result is the level the block joins at, and -1 means that it starts a list of its own.
    // With one level open, 0 continues that level and 1 opens a new one below it. At an equal
    // indent the marker must also fit: after number 1 comes 2, while 1 or 3 gives -1.
    const std::vector<Case> cases = {
        {"dash right of a bullet nests", {bullet(72)}, bullet(90, dash), 1},
        {"bullet back at the outer indent", {bullet(72), bullet(90, dash)}, bullet(72), 0},
        {"second dash at the dash indent", {bullet(72), bullet(90, dash)}, bullet(90, dash), 1},
        {"within the indent tolerance", {bullet(72)}, bullet(73.5f), 0},
        {"left of every open level", {bullet(72)}, bullet(60), -1},
        {"other bullet at the same indent", {bullet(72)}, bullet(72, dash), -1},
        {"next number at the same indent", {decimal(72, 1)}, decimal(72, 2), 0},
        {"number restarting at the same indent", {decimal(72, 2)}, decimal(72, 1), -1},
        {"number skipping at the same indent", {decimal(72, 1)}, decimal(72, 3), -1},
        {"letters under a number", {decimal(72, 1)}, letter(90, 1), 1},
        {"letters that do not restart under a number", {decimal(72, 1)}, letter(90, 3), -1},
        {"letter continuing a nested level written as the second",
         {decimal(72, 1), letter(90, 1, "%2)")},
         letter(90, 2),
         1},
        {"number back out of letters", {decimal(72, 1), letter(90, 2)}, decimal(72, 2), 0},
        {"nothing open", {}, bullet(72), -1},
    };
    // The tolerance is 2 points, so the bullet at 73.5 still counts as standing at 72.
    for (const Case& c : cases) EXPECT_EQ(DecideJoinedListLevel(c.open, c.place, 2.0f), c.want) << c.name;
}

TEST(ListJoin, OneItemBlocksBecomeOneListWithNestedLevels) {
    std::vector<PageObject> objects = blocks_of({
        text_line(U"\u2022 Confirm the budget", 72, 100),
        text_line(U"\u2013 Compare actual cost", 90, 114),
        text_line(U"\u2013 Record every transfer", 90, 128),
        text_line(U"\u2022 Review the contracts", 72, 142),
        text_line(U"\u2013 Check renewal dates", 90, 156),
        text_line(U"\u2022 Collect the records", 72, 170),
    });
    // Six separate blocks must exist before the call, otherwise the single list below would prove
    // nothing about the joining.
    ASSERT_EQ(objects.size(), 6u);
    ListParser::join_adjacent_lists(objects);
    ASSERT_EQ(objects.size(), 1u);
    const ListObject* list = objects[0].get_list();
    ASSERT_NE(list, nullptr);
    // The fourth item returns to level 0 and the fifth opens level 1 again, so going back out must
    // not close the list.
    EXPECT_EQ(levels_of(*list), (std::vector<int>{0, 1, 1, 0, 1, 0}));
    ASSERT_EQ(list->item_texts.size(), 6u);
    ASSERT_EQ(list->marker_texts.size(), 6u);
    EXPECT_EQ(list->item_texts[4].get_text(), "Check renewal dates");
    // One style per level, not per item: the three dashes share the second entry, although a
    // bullet stands between them.
    ASSERT_EQ(list->level_styles.size(), 2u);
    EXPECT_EQ(list->level_styles[0].level_text, "\xE2\x80\xA2");
    EXPECT_EQ(list->level_styles[1].level_text, "\xE2\x80\x93");
    // The joined block must cover all its lines, from the first at 100 to the last at 170.
    EXPECT_LE(objects[0].rect.top, 100.0f);
    EXPECT_GE(objects[0].rect.bottom, 170.0f);
}

TEST(ListJoin, LetteredBlocksNestUnderNumbersWithTheirOwnCounter) {
    std::vector<PageObject> objects = blocks_of({
        text_line(U"1. Open the audit file", 72, 100),
        text_line(U"a) Attach the agreement", 90, 114),
        text_line(U"b) Attach the results", 90, 128),
        text_line(U"2. Send the draft", 72, 142),
        text_line(U"a) Archive the papers", 90, 156),
    });
    ListParser::join_adjacent_lists(objects);
    ASSERT_EQ(objects.size(), 1u);
    const ListObject* list = objects[0].get_list();
    ASSERT_NE(list, nullptr);
    // The second "a)" restarts its counter, which is allowed because the "2." above it opened a
    // new parent item.
    EXPECT_EQ(levels_of(*list), (std::vector<int>{0, 1, 1, 0, 1}));
    // The outer count goes on past the letters: the fourth item is number 2, not 4.
    EXPECT_EQ(list->item_infos[3].number, 2);
    ASSERT_EQ(list->level_styles.size(), 2u);
    EXPECT_EQ(list->level_styles[1].num_fmt, kNumFmtLowerLetter);
    // The letters count on their own level, not the numbers'.
    EXPECT_EQ(list->level_styles[1].level_text, "%2)");
}

TEST(ListJoin, BlocksApartOrBrokenStaySeparate) {
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        bool paragraph_between;
        // Counts all objects on the page, so the first case expects 3: two lists and the paragraph
        // between them.
        std::size_t want_blocks;
    };
    const std::vector<Case> cases = {
        {"a paragraph between", {text_line(U"\u2022 One", 72, 100), text_line(U"\u2022 Two", 72, 114)}, true, 3},
        {"a wide gap", {text_line(U"\u2022 One", 72, 100), text_line(U"\u2022 Two", 72, 160)}, false, 2},
        {"a numbered list restarting", {text_line(U"1. One", 72, 100), text_line(U"1. Again", 72, 114)}, false, 2},
        {"a later block further left",
         {text_line(U"\u2022 One", 90, 100), text_line(U"\u2022 Two", 72, 114)},
         false,
         2},
    };
    for (const Case& c : cases) {
        std::vector<PageObject> objects = blocks_of(c.lines);
        ASSERT_EQ(objects.size(), 2u) << c.name;
        if (c.paragraph_between) {
            // Without this paragraph the two bullets, 14 points apart at one indent, would be
            // close enough to join; it goes between them in the vector because order there is what
            // makes blocks neighbours.
            PageObject paragraph(kParagraph, Rect{72, 114, 500, 128});
            objects.insert(objects.begin() + 1, std::move(paragraph));
        }
        ListParser::join_adjacent_lists(objects);
        EXPECT_EQ(objects.size(), c.want_blocks) << c.name;
        for (const PageObject& o : objects) {
            if (const ListObject* list = o.get_list()) {
                // Each list that stays apart must still hold its single item at level 0, so a
                // refused join leaves the blocks unchanged.
                EXPECT_EQ(levels_of(*list), (std::vector<int>{0})) << c.name;
            }
        }
    }
}
