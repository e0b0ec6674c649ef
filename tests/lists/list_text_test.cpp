// Dotted numbers, text routines, and the quantity and date tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/list_utils.h"

using namespace quarnel::utils;
namespace F = quarnel::utils::numfmt;

TEST(DottedNumbers, Segments) {
    struct Case {
        std::string text;
        bool ok;
        std::vector<int> segments;
    };
    const std::vector<Case> cases = {
        {"1.2.3", true, {1, 2, 3}},
        {"１．２", true, {1, 2}},
        {" 4. 5 Title", true, {4, 5}},
        {"3.1.2 Scope", true, {3, 1, 2}},
        {"1.2 3", true, {1, 23}},
        {"\xE3\x80\x80"
         "7.8",
         true,
         {7, 8}},
        {"1.", false, {}},
        {"1", false, {}},
        {".1", false, {}},
        {"1..2", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> seg = {99};
        EXPECT_EQ(parseDottedDecimalSegments(c.text, seg), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seg, c.segments) << c.text;
        }
        EXPECT_EQ(parseDottedNumberingSegments(c.text), c.segments) << c.text;
    }
    EXPECT_TRUE(parseDottedNumberingSegments("3 Scope").empty());
}

TEST(DottedNumbers, OverlongSegmentIsUnreadableNotWrapped) {
    std::vector<int> seg;
    EXPECT_FALSE(parseDottedDecimalSegments("1.99999999999", seg));
    EXPECT_FALSE(parseDottedDecimalSegments("2147483648.1", seg));
    EXPECT_TRUE(parseDottedDecimalSegments("2147483647.1", seg));
    EXPECT_EQ(seg, (std::vector<int>{2147483647, 1}));
    // A full-width run as well.
    EXPECT_FALSE(parseDottedDecimalSegments("1．９９９９９９９９９９９", seg));
    EXPECT_EQ(parseTokenValue(F::decimal, "1.99999999999"), 0);
    EXPECT_TRUE(parseDottedNumberingSegments("1.2.99999999999999999999").empty());
}

TEST(TextRoutines, BlanksDigitsAndNormalisation) {
    EXPECT_EQ(normalizeDottedTokenAscii("１２．０５"), "12.05");
    EXPECT_EQ(normalizeDottedTokenAscii("1. 2"), "1.2");
    EXPECT_EQ(normalizeDottedTokenAscii("1\xE3\x80\x80"
                                        "2"),
              "12");

    const std::string fw = "a\xEF\xBC\x91";  // "a１"
    int v = -1;
    EXPECT_TRUE(isFullWidthDigitAt(fw, 1, &v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(isFullWidthDigitAt(std::string("a\xEF\xBC"), 1, &v));  // cut short
    EXPECT_TRUE(isFullWidthDotAt("．", 0));
    EXPECT_FALSE(isFullWidthDotAt("\xEF\xBC", 0));

    std::size_t pos = 0;
    skipSpaces(" \t\xE3\x80\x80x", pos);
    EXPECT_EQ(pos, 5u);
    pos = 0;
    skipSpaces("\xC2\xA0x", pos);  // a no-break space is no blank here
    EXPECT_EQ(pos, 0u);

    EXPECT_TRUE(startsWithUtf8("年度", 0, "年"));
    EXPECT_TRUE(startsWithUtf8("abc", 3, ""));
    EXPECT_FALSE(startsWithUtf8("abc", 4, ""));
    EXPECT_FALSE(startsWithUtf8("ab", 1, "bc"));
}

TEST(QuantityTest, UnitsAndPlurals) {
    struct Case {
        std::string text;
        std::size_t pos;
        bool plural;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"2 cups flour", 1, false, true},
        {"1 1/2 tsp salt", 1, false, true},
        {"5, kg", 1, false, true},
        {"20 ℃", 2, false, true},
        {"1.5 kg", 3, false, true},
        {"3 apples", 1, true, true},
        {"3 apples", 1, false, false},
        {"4 glass", 1, true, false},
        {"4 glass", 1, false, false},
        {"2 Steps", 1, true, true},
        {"7", 1, false, false},
        {"1 ℃abc", 1, false, false},
        {"1 Introduction", 1, false, false},
        {"3：cm", 1, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLikelyQuantityAfterToken(c.text, c.pos, c.plural), c.expected) << c.text << " plural=" << c.plural;
}

namespace {

MatchResult decimalAtStart(const std::string& token, const std::string& content, int value, int token_end) {
    MatchResult m;
    m.matched = true;
    m.format = F::decimal;
    m.token = token;
    m.value = value;
    m.content = content;
    m.token_start = 0;
    m.token_end = token_end;
    return m;
}

}  // namespace

TEST(DateTest, YearsMonthsAndRanges) {
    NumberingOptions o = MakeListNumberingOptions();
    struct Case {
        std::string line, token, content;
        int value;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"2021年度报告", "2021", "年度报告", 2021, true},
        {"12月", "12", "月", 12, true},
        {"3日", "3", "日", 3, true},
        {"1号", "1", "号", 1, true},
        {"100年", "100", "年", 100, true},
        {"32日", "32", "日", 32, false},
        {"2019-2020 Annual report", "2019", "2020 Annual report", 2019, true},
        {"2019 Annual report", "2019", "Annual report", 2019, false},
        {"2020.05.01 Minutes", "2020", "05.01 Minutes", 2020, true},
        {"2020.05 Minutes", "2020", "05 Minutes", 2020, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLikelyDateLikeDecimalLineStart(
                      c.line, decimalAtStart(c.token, c.content, c.value, static_cast<int>(c.token.size())), &o),
                  c.expected)
            << c.line;

    // Window, switch, format, position and value.
    EXPECT_TRUE(isLikelyDateLikeDecimalLineStart("1999-2000 items", decimalAtStart("1999", "2000 items", 1999, 4), &o));
    o.year_max = 1990;
    EXPECT_FALSE(
        isLikelyDateLikeDecimalLineStart("1999-2000 items", decimalAtStart("1999", "2000 items", 1999, 4), &o));
    o = MakeListNumberingOptions();
    o.reject_years = false;
    EXPECT_FALSE(isLikelyDateLikeDecimalLineStart("12月", decimalAtStart("12", "月", 12, 2), &o));
    EXPECT_FALSE(isLikelyDateLikeDecimalLineStart("12月", decimalAtStart("12", "月", 12, 2), nullptr));
    o = MakeListNumberingOptions();
    MatchResult roman = decimalAtStart("12", "月", 12, 2);
    roman.format = F::upperRoman;
    EXPECT_FALSE(isLikelyDateLikeDecimalLineStart("12月", roman, &o));
    MatchResult zero = decimalAtStart("12", "月", 0, 2);
    EXPECT_FALSE(isLikelyDateLikeDecimalLineStart("12月", zero, &o));
    MatchResult inside = decimalAtStart("12", "月", 12, 5);
    inside.token_start = 3;
    EXPECT_FALSE(isLikelyDateLikeDecimalLineStart("on 12月", inside, &o));
}
