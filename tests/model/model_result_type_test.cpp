/*
 * Checks the page model's fixed tables and starting values: object type names in both directions,
 * the fallbacks for unknown types and labels, the fields of a fresh Object, the Wingdings letter
 * table and the list number format names. Each test stands alone and shares no state with the
 * others.
 */
#include <gtest/gtest.h>

#include "model/page_model.h"

using namespace olvan::common;

TEST(ObjectTypeNames, TablesRoundTrip) {
    ASSERT_EQ(object_map.size(), 21u);
    ASSERT_EQ(robject_map.size(), 21u);
    // With the size fixed at 21, finding each value 0 to 20 proves the table has no other keys.
    // Two types sharing a name would fail the way back, since a name leads to one type.
    for (int v = 0; v <= 20; ++v) {
        const auto type = static_cast<ObjectType>(v);
        const std::string& name = object_map.at(type);
        EXPECT_EQ(robject_map.at(name), type);
        EXPECT_EQ(object_type_name(type), name);
    }
    EXPECT_EQ(object_map.at(kUnknow), "unknow");
    EXPECT_EQ(robject_map.count("unknown"), 0u);
    EXPECT_EQ(object_type_name(static_cast<ObjectType>(99)), "unknow");
}

TEST(ObjectTypeNames, DetectionLookups) {
    EXPECT_EQ(object_type_from_label("figure_caption"), kFigureCaption);
    // An unmatched label falls back to kParagraph, not to kUnknow as an out-of-range type's name
    // does.
    EXPECT_EQ(object_type_from_label("no such label"), kParagraph);
}

TEST(ObjectTest, Defaults) {
    Object o;
    EXPECT_EQ(o.number, -1);
    EXPECT_EQ(o.source_paint_order, -1);
    EXPECT_EQ(o.confidence, 0.0f);
    EXPECT_EQ(o.type, kUnknow);
    EXPECT_EQ(o.rect, Rect());
    EXPECT_EQ(o.horizontal_alignment, kAlignNone);
    EXPECT_EQ(o.vertical_alignment, kAlignNone);
    EXPECT_EQ(o.left_indent + o.right_indent + o.space_before + o.space_after, 0.0f);
    EXPECT_FALSE(o.is_bookmark_target);
    EXPECT_EQ(o.bookmark_x, -1.0f);
    EXPECT_EQ(o.bookmark_y, -1.0f);
}

TEST(WingdingsMapping, LettersToSymbols) {
    EXPECT_EQ(kWingdingsAlphaMapping.size(), 52u);
    EXPECT_EQ(kWingdingsAlphaMapping.at('l'), "\u25CF");
    EXPECT_EQ(kWingdingsAlphaMapping.at('n'), "\u25A0");
    EXPECT_EQ(kWingdingsAlphaMapping.at('u'), "\u25C6");
    EXPECT_EQ(kWingdingsAlphaMapping.at('B'), "\U0001F44C");
    EXPECT_EQ(kWingdingsAlphaMapping.at('B').size(), 4u);
    // The letters a to i map to consecutive code points, U+264B to U+2653, built here as three
    // UTF-8 bytes: 'a' gives E2 99 8B.
    for (char c = 'a'; c <= 'i'; ++c) {
        const std::u32string expected(1, static_cast<char32_t>(0x264B + (c - 'a')));
        std::string utf8;
        const char32_t cp = expected[0];
        utf8 += static_cast<char>(0xE0 | (cp >> 12));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        EXPECT_EQ(kWingdingsAlphaMapping.at(c), utf8) << c;
    }
    for (char c : std::string("0123456789.-* ")) EXPECT_EQ(kWingdingsAlphaMapping.count(c), 0u) << c;
    // A character without an entry, here the digit, passes through unchanged.
    EXPECT_EQ(map_wingdings_letters("l1"), "\u25CF1");
}

TEST(LevelNumFmtTest, NamesAndValues) {
    struct Case {
        int value;
        const char* name;
    } cases[] = {
        {0, "decimal"},       {23, "bullet"}, {37, "chineseCounting"}, {38, "chineseCountingThousand"}, {46, "none"},
        {58, "thaiCounting"}, {59, "none"},   {255, "none"},
    };
    // 59 and 255 give the same name as 46, "none".
    for (const auto& c : cases) {
        EXPECT_EQ(ListLevelStyle::NumFmtToString(static_cast<LevelNumFmt>(c.value)), c.name) << c.value;
    }
}
