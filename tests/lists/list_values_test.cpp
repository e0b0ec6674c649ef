// Token values, Roman validators, and the format constants against the page model's names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/list_utils.h"

using namespace quarnel::utils;
namespace F = quarnel::utils::numfmt;

TEST(ListFormats, ConstantsCarryTheModelsNames) {
    const std::vector<std::pair<LevelNumFmt, std::string>> names = {
        {F::decimal, "decimal"},
        {F::upperRoman, "upperRoman"},
        {F::lowerRoman, "lowerRoman"},
        {F::upperLetter, "upperLetter"},
        {F::lowerLetter, "lowerLetter"},
        {F::ordinal, "ordinal"},
        {F::cardinalText, "cardinalText"},
        {F::ordinalText, "ordinalText"},
        {F::hex, "hex"},
        {F::chicago, "chicago"},
        {F::ideographDigital, "ideographDigital"},
        {F::japaneseCounting, "japaneseCounting"},
        {F::aiueo, "aiueo"},
        {F::iroha, "iroha"},
        {F::decimalFullWidth, "decimalFullWidth"},
        {F::decimalHalfWidth, "decimalHalfWidth"},
        {F::decimalEnclosedCircle, "decimalEnclosedCircle"},
        {F::aiueoFullWidth, "aiueoFullWidth"},
        {F::irohaFullWidth, "irohaFullWidth"},
        {F::decimalZero, "decimalZero"},
        {F::bullet, "bullet"},
        {F::ganada, "ganada"},
        {F::chosung, "chosung"},
        {F::decimalEnclosedFullstop, "decimalEnclosedFullstop"},
        {F::decimalEnclosedParen, "decimalEnclosedParen"},
        {F::decimalEnclosedCircleChinese, "decimalEnclosedCircleChinese"},
        {F::ideographTraditional, "ideographTraditional"},
        {F::ideographLegalTraditional, "ideographLegalTraditional"},
        {F::chineseCounting, "chineseCounting"},
        {F::chineseCountingThousand, "chineseCountingThousand"},
        {F::russianLower, "russianLower"},
        {F::russianUpper, "russianUpper"},
        {F::none, "none"},
        {F::numberInDash, "numberInDash"},
        {F::hebrew1, "hebrew1"},
        {F::hebrew2, "hebrew2"},
        {F::arabicAlpha, "arabicAlpha"},
        {F::arabicAbjad, "arabicAbjad"},
        {F::hindiNumbers, "hindiNumbers"},
        {F::thaiLetters, "thaiLetters"},
        {F::thaiNumbers, "thaiNumbers"},
        {F::thaiCounting, "thaiCounting"}};
    for (const auto& [value, name] : names) {
        EXPECT_EQ(olvan::common::ListLevelStyle::NumFmtToString(value), name);
    }
}

struct ValueCase {
    LevelNumFmt format;
    std::string token;
    int32_t value;
};

class TokenValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TokenValue, Reads) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(parseTokenValue(c.format, c.token), c.value)
        << olvan::common::ListLevelStyle::NumFmtToString(c.format) << " '" << c.token << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, TokenValue,
    ::testing::Values(ValueCase{F::decimal, "007", 7}, ValueCase{F::decimal, "2147483647", 2147483647},
                      ValueCase{F::decimal, "2147483648", 0}, ValueCase{F::decimal, "999999999999", 0},
                      ValueCase{F::decimal, "1.2.3", 3}, ValueCase{F::decimal, "3.", 0},
                      ValueCase{F::decimal, " 12", 0}, ValueCase{F::decimal, "１２", 0},
                      ValueCase{F::decimal, "１．２", 2}, ValueCase{F::decimal, "", 0}, ValueCase{F::ordinal, "12", 12},
                      ValueCase{F::ordinal, "12th", 0}, ValueCase{F::decimalZero, "012", 12},
                      ValueCase{F::decimalEnclosedFullstop, "3.", 0}, ValueCase{F::numberInDash, "-4-", 0},
                      ValueCase{F::numberInDash, "4", 4}, ValueCase{F::decimalFullWidth, "１２", 12},
                      ValueCase{F::decimalFullWidth, "12", 0}, ValueCase{F::decimalFullWidth, "１2", 0},
                      ValueCase{F::decimalEnclosedParen, "(12)", 12},
                      ValueCase{F::decimalEnclosedParen, "（１２）", 12},
                      ValueCase{F::decimalEnclosedParen, "(1 2)", 12}, ValueCase{F::decimalEnclosedParen, "( 3 )", 3},
                      ValueCase{F::decimalEnclosedParen, "(一)", 1}, ValueCase{F::decimalEnclosedParen, "(三)", 3},
                      ValueCase{F::decimalEnclosedParen, "(十)", 0}, ValueCase{F::decimalEnclosedParen, "(a)", 0},
                      ValueCase{F::decimalEnclosedParen, "()", 0}, ValueCase{F::decimalEnclosedParen, "12", 12},
                      ValueCase{F::decimalEnclosedParen, "(99999999999)", 0}));

INSTANTIATE_TEST_SUITE_P(
    RomanLettersWords, TokenValue,
    ::testing::Values(ValueCase{F::upperRoman, "XIV", 14}, ValueCase{F::lowerRoman, "XIV", 14},
                      ValueCase{F::upperRoman, "xiv", 14}, ValueCase{F::upperRoman, "Ⅻ", 12},
                      ValueCase{F::lowerRoman, "ⅻ", 12}, ValueCase{F::upperRoman, "ⅩⅠ", 11},
                      ValueCase{F::upperRoman, "Ⅿ", 0}, ValueCase{F::upperRoman, "Ⅼ", 0},
                      ValueCase{F::upperRoman, "X.", 0}, ValueCase{F::upperRoman, "IIII", 4},
                      ValueCase{F::upperRoman, "IC", 99}, ValueCase{F::upperRoman, "MMMMCMXCIX", 4999},
                      ValueCase{F::upperLetter, "C", 3}, ValueCase{F::lowerLetter, "C", 3},
                      ValueCase{F::upperLetter, "c", 3}, ValueCase{F::upperLetter, "AB", 0},
                      ValueCase{F::upperLetter, "1", 0}, ValueCase{F::cardinalText, "Twelve", 12},
                      ValueCase{F::cardinalText, "twelfth", 0}, ValueCase{F::ordinalText, "twelfth", 12},
                      ValueCase{F::ordinalText, "twelve", 12}, ValueCase{F::ordinalText, "twenty-one", 0},
                      ValueCase{F::chicago, "Third", 3}, ValueCase{F::cardinalText, "THREE", 3},
                      ValueCase{F::hex, "1F", 0}, ValueCase{F::bullet, "•", 0}));

INSTANTIATE_TEST_SUITE_P(
    Scripts, TokenValue,
    ::testing::Values(
        // kana
        ValueCase{F::aiueo, "あ", 1}, ValueCase{F::aiueo, "ん", 46}, ValueCase{F::aiueo, "ア", 0},
        ValueCase{F::aiueoFullWidth, "ア", 1}, ValueCase{F::aiueoFullWidth, "あ", 0}, ValueCase{F::iroha, "い", 1},
        ValueCase{F::iroha, "の", 25}, ValueCase{F::iroha, "ゑ", 42}, ValueCase{F::iroha, "す", 46},
        ValueCase{F::iroha, "ゐ", 0}, ValueCase{F::iroha, "ん", 0}, ValueCase{F::irohaFullWidth, "ス", 46},
        // circled
        ValueCase{F::decimalEnclosedCircle, "③", 3}, ValueCase{F::decimalEnclosedCircle, "⑳", 20},
        ValueCase{F::decimalEnclosedCircle, "㉑", 0}, ValueCase{F::decimalEnclosedCircleChinese, "㈠", 1},
        ValueCase{F::decimalEnclosedCircleChinese, "㈩", 10}, ValueCase{F::decimalEnclosedCircleChinese, "①", 0},
        // Hangul
        ValueCase{F::ganada, "가", 1}, ValueCase{F::ganada, "하", 14}, ValueCase{F::ganada, "갸", 0},
        ValueCase{F::chosung, "ㄱ", 1}, ValueCase{F::chosung, "ㅎ", 14}, ValueCase{F::chosung, "ㄲ", 0},
        // CJK numerals
        ValueCase{F::chineseCounting, "十", 10}, ValueCase{F::chineseCounting, "十五", 15},
        ValueCase{F::chineseCounting, "二十三", 23}, ValueCase{F::chineseCounting, "一百零五", 105},
        ValueCase{F::chineseCounting, "九千九百九十九", 9999}, ValueCase{F::ideographLegalTraditional, "壹拾贰", 12},
        ValueCase{F::chineseCounting, "壹", 1}, ValueCase{F::ideographTraditional, "三千", 3000},
        ValueCase{F::chineseCounting, "一二", 2}, ValueCase{F::chineseCounting, "十十", 20},
        ValueCase{F::chineseCounting, "万", 0}, ValueCase{F::chineseCounting, "〇", 0},
        ValueCase{F::chineseCounting, "十 二", 0},
        // Cyrillic, Hebrew
        ValueCase{F::russianLower, "а", 1}, ValueCase{F::russianLower, "я", 32}, ValueCase{F::russianLower, "ё", 0},
        ValueCase{F::russianLower, "А", 0}, ValueCase{F::russianUpper, "А", 1}, ValueCase{F::russianUpper, "а", 0},
        ValueCase{F::hebrew1, "א", 1}, ValueCase{F::hebrew2, "כ", 11}, ValueCase{F::hebrew1, "ת", 22},
        ValueCase{F::hebrew1, "ך", 0},
        // Arabic
        ValueCase{F::arabicAlpha, "ب", 2}, ValueCase{F::arabicAlpha, "ج", 5}, ValueCase{F::arabicAlpha, "ف", 20},
        ValueCase{F::arabicAlpha, "ي", 28}, ValueCase{F::arabicAlpha, "٣", 3}, ValueCase{F::arabicAlpha, "١٢", 12},
        ValueCase{F::arabicAlpha, "١ب", 0}, ValueCase{F::arabicAbjad, "ج", 3}, ValueCase{F::arabicAbjad, "١", 0},
        // Devanagari, Thai
        ValueCase{F::hindiNumbers, "१२", 12}, ValueCase{F::hindiNumbers, "12", 0}, ValueCase{F::thaiNumbers, "๑๒", 12},
        ValueCase{F::thaiLetters, "ก", 1}, ValueCase{F::thaiLetters, "ฮ", 46}, ValueCase{F::thaiLetters, "๑", 0},
        ValueCase{F::thaiLetters, "กข", 0}, ValueCase{F::thaiCounting, "๑", 0}));

TEST(TokenValue, LongDigitRunsInOtherScriptsHaveNoValue) {
    std::string hindi, thai, arabic;
    for (int i = 0; i < 12; ++i) {
        hindi += "९";
        thai += "๙";
        arabic += "٩";
    }
    EXPECT_EQ(parseTokenValue(F::hindiNumbers, hindi), 0);
    EXPECT_EQ(parseTokenValue(F::thaiNumbers, thai), 0);
    EXPECT_EQ(parseTokenValue(F::arabicAlpha, arabic), 0);
}

TEST(RomanValidators, AcceptOnlyStandardForms) {
    for (const char* ok : {"XIV", "MMMM", "MMMMCMXCIX", "MMMDCCCLXXXVIII", "I", "CD", "XC"})
        EXPECT_TRUE(isValidUpperRoman(ok)) << ok;
    for (const char* bad : {"IIII", "IC", "VX", "iv", "", "MMMMDCCCLXXXVIII", "XM", "IL"})
        EXPECT_FALSE(isValidUpperRoman(bad)) << bad;
    EXPECT_TRUE(isValidLowerRoman("xiv"));
    for (const char* bad : {"XIV", "xIv", "x1", ""}) EXPECT_FALSE(isValidLowerRoman(bad)) << bad;
}
