// Word's list items whose lines stand apart: laid out with the list, each line becomes a
// paragraph of its own and the item leaves the numbering; other outputs keep the item.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lists/list_parser_fixture.h"
#include "formats/word/analysis/word_analysis_steps.h"
#include "layout_needs_cases.h"
#include "lists/list_parser.h"

using qel_test::kFlowingNeeds;
using qel_test::kTextLayerNeeds;
using qel_test::kWordFlowNeeds;
using namespace olvan::common;
using namespace quarnel::core;
using namespace list_fixture;

TEST(WordListLayout, LevelsItemsAndTheWordSplitLaidOutTwice) {
    LayoutNeeds word = kWordFlowNeeds;
    word.steps = &word_analysis_steps();
    auto make = []() {
        ListObject list;
        list.level_styles.resize(1);
        list.level_styles[0].num_fmt = kNumFmtDecimal;
        const std::vector<std::u32string> markers = {U"9. ", U"10. "};
        for (std::size_t i = 0; i < 2; ++i) {
            TextObject marker;
            const float x = i == 0 ? 77.0f : 72.0f;  // flush right at the dot
            marker.lines.push_back(text_line(markers[i], x, 100.0f + 40.0f * i));
            TextObject body;
            body.lines.push_back(text_line(U"short", 90, 100.0f + 40.0f * i));
            body.rect = body.lines[0].bbox;
            list.marker_texts.push_back(marker);
            list.item_texts.push_back(body);
            ListItemInfo info;
            info.level = 0;
            info.number = static_cast<int>(9 + i);
            info.marker_kind = kNumFmtDecimal;
            list.item_infos.push_back(info);
        }
        // A third item whose lines stand far apart: Word splits it.
        TextObject marker;
        marker.lines.push_back(text_line(U"11. ", 72, 200));
        TextObject body;
        body.lines = {text_line(U"one", 90, 200), text_line(U"two", 90, 240), text_line(U"six", 90, 280)};
        body.rect = Rect{90, 200, 105, 290};
        list.marker_texts.push_back(marker);
        list.item_texts.push_back(body);
        ListItemInfo info;
        info.level = 0;
        info.number = 11;
        info.marker_kind = kNumFmtDecimal;
        list.item_infos.push_back(info);
        return list;
    };
    const Rect column{50, 40, 550, 800};
    ListObject list = make();
    ListParser::process_layout(column, 60.0f, word, &list);
    EXPECT_EQ(list.level_styles[0].marker_alignment, kAlignRight);
    EXPECT_TRUE(list.level_styles[0].layout_applied);
    EXPECT_FLOAT_EQ(list.level_styles[0].text_indent, 40.0f);
    // Items are list paragraphs; the split item has become a plain paragraph.
    EXPECT_EQ(list.item_texts[0].type, kOrderedList);
    EXPECT_EQ(list.item_texts[1].type, kOrderedList);
    EXPECT_EQ(list.item_texts[2].type, kParagraph);
    ASSERT_EQ(list.trailing_blocks.size(), 3u);
    EXPECT_EQ(list.trailing_blocks[2].size(), 2u);
    EXPECT_EQ(list.item_infos[2].level, -1);
    EXPECT_EQ(list.item_texts[2].get_text(), "11. one ");
    // A second layout keeps the detached lines and gives the same result.
    ListObject again = list;
    ListParser::process_layout(column, 60.0f, word, &again);
    ASSERT_EQ(again.trailing_blocks.size(), 3u);
    EXPECT_EQ(again.trailing_blocks[2].size(), 2u);
    EXPECT_EQ(again.item_texts[2].get_text(), "11. one ");
    EXPECT_FLOAT_EQ(again.level_styles[0].text_indent, list.level_styles[0].text_indent);
    EXPECT_FLOAT_EQ(again.item_texts[0].left_indent, list.item_texts[0].left_indent);
    EXPECT_EQ(again.item_texts[0].tab_stops, list.item_texts[0].tab_stops);
    // Searchable PDF keeps the item geometry: a tab stop after the marker.
    ListObject pdf = make();
    ListParser::process_layout(column, 60.0f, kTextLayerNeeds, &pdf);
    EXPECT_FALSE(pdf.item_texts[0].tab_stops.empty());
    EXPECT_TRUE(pdf.trailing_blocks[2].empty());
    // A list whose counts differ measures level 0 from its first item alone.
    ListObject odd = make();
    odd.item_infos.pop_back();
    ListParser::process_layout(column, 60.0f, kFlowingNeeds, &odd);
    EXPECT_TRUE(odd.level_styles[0].layout_applied);
    ListParser::process_layout(column, 0.0f, word, nullptr);
}
