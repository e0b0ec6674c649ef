// The page selection grammar: pages, ranges, open ranges and what is refused, on a document of
// five pages.

#include "utils/page_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using quarnel::utils::parse_page_selection;

// The pages come back 0-based while the texts count from 1, so "2,4-5" gives 1, then 3 and 4.
TEST(PageSelection, AcceptedTexts) {
    struct Case {
        const char* text;
        std::vector<int> pages;  // 0-based
    };
    // An empty or blank text selects the whole document, and blanks around numbers, dashes and
    // commas are ignored. Leading zeros are accepted too.
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4}},
        {" \t", {0, 1, 2, 3, 4}},
        {"3", {2}},
        {"2,4-5", {1, 3, 4}},
        {"1-1", {0}},
        {"3,1", {2, 0}},            // the order of the text
        {"3,3,2-3", {2, 2, 1, 2}},  // repeats kept
        {"2-", {1, 2, 3, 4}},       // open range: to the last page
        {"5-", {4}},
        {"1,4-", {0, 3, 4}},
        {" 1 , 3 - 4 ,5 - ", {0, 2, 3, 4}},
        {"02-03", {1, 2}},
        {"4-9", {3, 4}},  // a range end past the last page stops there
        {"1-99999999999", {0, 1, 2, 3, 4}},
    };
    for (const Case& k : cases) {
        const auto s = parse_page_selection(k.text, 5);
        EXPECT_TRUE(s.ok()) << '"' << k.text << "\": " << s.error;
        EXPECT_EQ(s.pages, k.pages) << '"' << k.text << '"';
    }
}

TEST(PageSelection, RefusedTextsSayWhy) {
    struct Case {
        const char* text;
        const char* reason;  // part of the message
    };
    // A range is clipped only at its end: "4-9" is accepted on five pages, but "6-9" is refused
    // because its start is already past the last page. A blank inside a number is not skipped, so
    // "1 2" is no page.
    const Case cases[] = {
        {"x", "\"x\" is not a page"},
        {"1,x", "\"x\" is not a page"},
        {"2a", "\"2a\" is not a page"},
        {"1 2", "\"1 2\" is not a page"},
        {"-3", "\"-3\" is not a page"},
        {"+2", "\"+2\" is not a page"},
        {"1-2-3", "\"1-2-3\" is not a page"},
        {"1-x", "\"1-x\" is not a page"},
        {"1;2", "\"1;2\" is not a page"},
        {"1,,2", "empty"},
        {"1,", "empty"},
        {",1", "empty"},
        {" , ", "empty"},
        {"0", "\"0\" names page 0"},
        {"0-2", "\"0-2\" names page 0"},
        {"2-0", "\"2-0\" names page 0"},
        {"3-1", "\"3-1\" runs backwards"},
        {"6", "\"6\" names page 6, but the document has 5 pages"},
        {"007", "\"007\" names page 7"},
        {"6-9", "names page 6"},
        {"6-", "names page 6"},
        {"2,9", "\"9\" names page 9"},
        {"99999999999", "names a page, but the document has 5 pages"},
    };
    for (const Case& k : cases) {
        const auto s = parse_page_selection(k.text, 5);
        EXPECT_FALSE(s.ok()) << '"' << k.text << '"';
        // One bad item voids the whole selection: in "2,9" page 2 is fine, yet no pages may be
        // returned along with the error.
        EXPECT_TRUE(s.pages.empty()) << '"' << k.text << '"';
        EXPECT_NE(s.error.find(k.reason), std::string::npos) << '"' << k.text << "\": " << s.error;
    }
}

TEST(PageSelection, DocumentsWithoutPagesOrWithOne) {
    // The empty text normally means every page, but with a zero or negative page count it is an
    // error instead of an empty success.
    for (int count : {0, -3}) {
        const auto s = parse_page_selection("", count);
        EXPECT_FALSE(s.ok()) << count;
        EXPECT_NE(s.error.find("no pages"), std::string::npos) << s.error;
    }
    // On a single page the open range starts and ends at the same page.
    EXPECT_EQ(parse_page_selection("1-", 1).pages, std::vector<int>{0});
    EXPECT_NE(parse_page_selection("2", 1).error.find("has 1 page"), std::string::npos);
}

TEST(PageSelection, HugeRangeEndDoesNotWalkPastThePageCount) {
    const auto start = std::chrono::steady_clock::now();
    // 2147483647 is the largest 32-bit signed int, so a loop counting up to it inclusively would
    // also overflow its counter.
    const auto s = parse_page_selection("1-2147483647", 3);
    // Walking two billion numbers takes seconds; the bounded loop takes microseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(s.pages, (std::vector<int>{0, 1, 2}));
}

}  // namespace
