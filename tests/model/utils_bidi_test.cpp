#include "utils/bidi_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cases write Hebrew letters as capitals: 'A' stands for alef (U+05D0), 'B' for bet and so
// on; everything else is itself.
std::vector<char32_t> hebrew(const std::u32string& text) {
    std::vector<char32_t> out;
    for (char32_t c : text) out.push_back(c >= U'A' && c <= U'Z' ? 0x05D0 + (c - U'A') : c);
    return out;
}

TEST(UtilsBidi, PageOrderTurnsIntoReadingOrder) {
    const struct {
        const char* what;
        std::u32string page;     // left to right, as the glyphs stand
        std::u32string reading;  // as a reader reads it
    } cases[] = {
        {"one word", U"CBA", U"ABC"},
        {"words of a right-to-left line", U"FED CBA", U"ABC DEF"},
        {"a number inside", U"FED 2019 CBA", U"ABC 2019 DEF"},
        {"a decimal number inside", U"FED 12.5 CBA", U"ABC 12.5 DEF"},
        {"a Latin word and the number after it", U"ZYX abc 123 CBA", U"ABC abc 123 XYZ"},
        {"two numbers apart", U"34 12 CBA", U"ABC 12 34"},
        {"brackets mirror", U"(FED) CBA", U"ABC (DEF)"},
        {"a Hebrew word in a Latin line", U"see CBA here", U"see ABC here"},
        {"a Hebrew phrase in a Latin line", U"see FED CBA now", U"see ABC DEF now"},
        {"a Latin line stays", U"abc (1) [x] 2.5", U"abc (1) [x] 2.5"},
        {"blanks at the ends stay on their side", U" FED CBA", U" ABC DEF"},
        {"a blank after a word cut from a line", U"CBA  ", U"ABC  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quarnel::utils::visual_to_logical(hebrew(c.page)), hebrew(c.reading)) << c.what;
    }
}

TEST(UtilsBidi, ArabicLettersAndDigits) {
    // "salam" drawn left to right, then the year 1398 in Extended Arabic-Indic digits before it
    // on the page: the letters read right to left, the digits left to right after them.
    const std::vector<char32_t> page = {0x06F1, 0x06F3, 0x06F9, 0x06F8, U' ', 0x0645, 0x0627, 0x0644, 0x0633};
    const std::vector<char32_t> reading = {0x0633, 0x0644, 0x0627, 0x0645, U' ', 0x06F1, 0x06F3, 0x06F9, 0x06F8};
    EXPECT_EQ(quarnel::utils::visual_to_logical(page), reading);
    // Presentation forms are right-to-left letters too.
    EXPECT_EQ(quarnel::utils::visual_to_logical({0xFEE1, 0xFE8E, 0xFEE0, 0xFEB3}),
              (std::vector<char32_t>{0xFEB3, 0xFEE0, 0xFE8E, 0xFEE1}));
}

TEST(UtilsBidi, BaseDirectionFollowsTheMajorityOfLetters) {
    EXPECT_TRUE(quarnel::utils::right_to_left_base(hebrew(U"ABC de")));
    EXPECT_FALSE(quarnel::utils::right_to_left_base(hebrew(U"AB cde")));
    EXPECT_FALSE(quarnel::utils::right_to_left_base(hebrew(U"123 ()")));
}

}  // namespace
