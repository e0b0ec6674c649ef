// Bullet glyphs and symbol fonts; marker alignment, level geometry and the OCR Roman-numeral repair.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/fitting/font_adjuster.h"
#include "list_parser_fixture.h"
#include "lists/list_utils.h"

using namespace quarnel::utils;
using namespace olvan::common;

// Font names reach the list code with subset prefixes, spaces and style words.
// NormalizeFontNameForList drops the prefix and punctuation but keeps the style, so
// "ABCDEF+Wingdings-Regular" becomes "wingdingsregular" and symbol detection has to accept a key
// with a suffix. A name without ASCII letters, or nothing but a prefix, gives an empty key, which
// must not count as a symbol font.
TEST(BulletFonts, KeysAndSymbolFonts) {
    struct Case {
        std::string name, key;
        bool symbol;
    };
    const std::vector<Case> cases = {
        {"ABCDEF+Wingdings", "wingdings", true},
        // Subset prefix and style suffix of an embedded font: still Wingdings.
        {"ABCDEF+Wingdings-Regular", "wingdingsregular", true},
        {"Wingdings 2", "wingdings2", true},
        {"ZapfDingbats", "zapfdingbats", true},
        {"Segoe UI Symbol", "segoeuisymbol", true},
        {"SymbolMT", "symbolmt", true},
        {"Times New Roman", "timesnewroman", false},
        {"\xE5\xAE\x8B\xE4\xBD\x93", "", false},
        {"ABC+", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeFontNameForList(c.name), c.key) << c.name;
        EXPECT_EQ(IsSymbolFontForList(c.name), c.symbol) << c.name;
    }
    // Unlike the list key above, this family key also loses the style word, so the two kinds of
    // key are not interchangeable.
    EXPECT_EQ(font::FontAdjuster::symbol_family_key("Wingdings-Regular"), "wingdings");
    EXPECT_EQ(font::FontAdjuster::symbol_family_key("ABCDEF+Wingdings"), "wingdings");
    EXPECT_TRUE(font::FontAdjuster::is_symbol_charset_family("ABCDEF+Wingdings3"));
    EXPECT_FALSE(font::FontAdjuster::is_symbol_charset_family("Arial"));
}

// A private-use code has no meaning without its font, so the same 0xF06C maps to a black circle
// under Symbol and Wingdings but comes back untouched under Arial.
TEST(BulletFonts, PrivateUseBulletsAndWingdingsCodes) {
    EXPECT_EQ(NormalizeListBulletCodepoint(0xF06C, "Symbol"), 0x25CFu);
    EXPECT_EQ(NormalizeListBulletCodepoint(0xF06C, "ABCDEF+Wingdings-Regular"), 0x25CFu);
    EXPECT_EQ(NormalizeListBulletCodepoint(0xF06C, "Arial"), 0xF06Cu);
    // A symbol font does not guarantee a mapping: codes without a bullet equivalent are returned
    // as they are, so callers can still receive a private-use value.
    EXPECT_EQ(NormalizeListBulletCodepoint(0xF0FC, "Wingdings"), 0xF0FCu);
    EXPECT_EQ(NormalizeListBulletCodepoint(0xF0D8, "Wingdings"), 0x27A7u);
    // The single-byte codes of the Wingdings and Dingbats families are their private-use glyphs;
    // Symbol's "l" is a Greek letter.
    EXPECT_EQ(NormalizeListBulletCodepoint('l', "ZapfDingbats"), 0x25CFu);
    // 'n' is 0x6E, the single-byte form of 0xF06E. A byte with no bullet glyph, such as 'a' below,
    // has to stay a letter.
    EXPECT_EQ(NormalizeListBulletCodepoint('n', "Wingdings"), 0x25A0u);
    EXPECT_EQ(NormalizeListBulletCodepoint('l', "Symbol"), static_cast<uint32_t>('l'));
    EXPECT_EQ(NormalizeListBulletCodepoint('a', "Wingdings"), static_cast<uint32_t>('a'));
    // Encoding is not an exact inverse of normalising: 0x26AB encodes to 0xF06C, which normalises
    // to 0x25CF. Code points without an entry, such as 0x2022, pass through.
    EXPECT_EQ(EncodeWingdingsListBulletCodepoint(0x26AB), 0xF06Cu);
    EXPECT_EQ(EncodeWingdingsListBulletCodepoint(0x2713), 0xF0FCu);
    EXPECT_EQ(EncodeWingdingsListBulletCodepoint(0x2022), 0x2022u);
    EXPECT_EQ(NormalizeListBulletText("\xEF\x81\xAC"
                                      "abc",
                                      "Wingdings"),
              "\xE2\x97\x8F"
              "abc");
    EXPECT_EQ(NormalizeListBulletText("\xEF\x81\xAC"
                                      "abc",
                                      "Times New Roman"),
              "\xEF\x81\xAC"
              "abc");
    // Malformed UTF-8 must come back byte for byte. A lead byte at the end has no continuation
    // bytes to read, and a stray continuation byte starts no sequence.
    EXPECT_EQ(NormalizeListBulletText("x\xEF", "Wingdings"), "x\xEF");
    EXPECT_EQ(NormalizeListBulletText("\x80\xEF\x81", "Wingdings"), "\x80\xEF\x81");
}

TEST(BulletFonts, BulletSetAndCodePointClasses) {
    const NumberingOptions options = MakeListNumberingOptions();
    // An empty set and null options both reject even U+2022. There is no built-in fallback here,
    // unlike collectMultibyteTokens, which still finds that bullet with null options.
    NumberingOptions none = options;
    none.bullet_chars.clear();
    EXPECT_TRUE(IsSafeSingleLineUnorderedBullet(0x2022, "Arial", &options));
    EXPECT_TRUE(IsSafeSingleLineUnorderedBullet(0xFFED, "Arial", &options));  // half-width ■
    EXPECT_TRUE(IsSafeSingleLineUnorderedBullet(0xF06E, "Wingdings", &options));
    EXPECT_FALSE(IsSafeSingleLineUnorderedBullet(0xF06E, "Arial", &options));
    EXPECT_FALSE(IsSafeSingleLineUnorderedBullet(0x2022, "Arial", &none));
    EXPECT_FALSE(IsSafeSingleLineUnorderedBullet(0x2022, "Arial", nullptr));
    EXPECT_FALSE(IsSafeSingleLineUnorderedBullet(0, "Arial", &options));
    // 0x110000 is one past the last Unicode code point, so it cannot be encoded and looked up in
    // the set.
    EXPECT_FALSE(IsSafeSingleLineUnorderedBullet(0x110000, "Arial", &options));
    EXPECT_FALSE(IsSafeSingleLineUnorderedBullet('A', "Arial", &options));
    NumberingOptions one = options;
    one.bullet_chars = "\xE2\x80\xA2";  // a code point matching only the lead byte is no bullet
    EXPECT_FALSE(IsSafeSingleLineUnorderedBullet(0xE2, "Arial", &one));
    EXPECT_TRUE(IsPairedDelimiterCodepoint(0x300C));
    EXPECT_TRUE(IsPairedDelimiterCodepoint(0xFF08));
    // The CJK brackets are not one unbroken range: 0x3012 falls in the gap between U+3011 and
    // U+3014, and 0x301C comes right after U+301B.
    EXPECT_FALSE(IsPairedDelimiterCodepoint(0x3012));
    EXPECT_FALSE(IsPairedDelimiterCodepoint(0x301C));
    EXPECT_TRUE(IsTextualScriptCodepoint(0x3042));
    EXPECT_TRUE(IsTextualScriptCodepoint(0xAC00));
    EXPECT_FALSE(IsTextualScriptCodepoint(0x3000));
    EXPECT_FALSE(IsTextualScriptCodepoint('A'));
}

// Alignment is inferred by comparing how far the first values and the second values of the markers
// spread; the steadier edge wins. The 0.25 case uses exact binary fractions (spreads 0.5 and
// 0.25), so float rounding cannot tip it.
TEST(MarkerGeometry, AlignmentAndSameLevel) {
    const std::vector<ListMarkerGeometry> flush_right = {
        {100.0f, 108.0f, 112.0f}, {100.0f, 108.0f, 112.0f}, {95.0f, 108.0f, 112.0f}};
    // The first values spread by 5 (95 to 100) and the second by 0, hence Right. One marker alone
    // has no spread to compare and stays Undecided.
    EXPECT_EQ(inferListMarkerAlignment(flush_right), ListMarkerAlignment::Right);
    EXPECT_EQ(inferListMarkerAlignment({{100, 108, 112}}), ListMarkerAlignment::Undecided);
    EXPECT_EQ(inferListMarkerAlignment({{100, 108, 112}, {100, 113, 117}}), ListMarkerAlignment::Left);
    // Spreads differing by exactly 0.25 decide nothing.
    EXPECT_EQ(inferListMarkerAlignment({{100.0f, 108.0f, 0}, {100.5f, 108.25f, 0}}), ListMarkerAlignment::Undecided);
    const ListMarkerGeometry a{100, 108, 112};
    // The first values differ by 10, more than 6, but the second ones agree. That is enough while
    // the alignment is Undecided; with Left the first values must agree, so the same pair fails.
    EXPECT_TRUE(isSameListLevelGeometry(a, {90, 108, 114}, ListMarkerAlignment::Undecided, 6, 6));
    EXPECT_FALSE(isSameListLevelGeometry(a, {90, 108, 114}, ListMarkerAlignment::Left, 6, 6));
    // Identical marker edges do not suffice: the third values differ by 7, just over 6.
    EXPECT_FALSE(isSameListLevelGeometry(a, {100, 108, 119}, ListMarkerAlignment::Undecided, 6, 6));
    std::string out;
    // appendUtf8 adds to the string without clearing it; the calls cover encodings of three, one
    // and four bytes.
    appendUtf8(U'\u25CF', out);
    appendUtf8(U'A', out);
    appendUtf8(U'\U0001F600', out);
    EXPECT_EQ(out,
              "\xE2\x97\x8F"
              "A"
              "\xF0\x9F\x98\x80");
}

// The repair joins spaced letters when they form a valid numeral in one case. "I I I I" fails
// because four is IV, "X i" mixes cases, and "III" has nothing to join, so it reports no change.
TEST(MarkerGeometry, SpacedOcrRomanHeading) {
    struct Case {
        std::u32string text;
        bool ocr;
        bool changed;
        std::string after;
    };
    const std::vector<Case> cases = {
        {U"I I I", true, true, "III"},        {U"I I", true, true, "II"},   {U"x i v", true, true, "xiv"},
        {U"I I A", true, false, "I I A"},     {U"III", true, false, "III"}, {U"IV", true, false, "IV"},
        {U"I I I I", true, false, "I I I I"}, {U"X i", true, false, "X i"}, {U"I I I", false, false, "I I I"},
    };
    for (const Case& c : cases) {
        TextLine line = list_fixture::text_line(c.text, 72, 100);
        line.spans[0].is_ocr = c.ocr;
        EXPECT_EQ(normalize_spaced_ocr_roman_heading(line), c.changed) << c.after;
        EXPECT_EQ(line.get_text(), c.after);
        if (c.changed) {
            // ocr_text has to follow the repaired line text, or later readers of the span would
            // see the spaced form again.
            EXPECT_EQ(line.spans[0].ocr_text, c.after);
        }
    }
    // A numeral split over two spans is left alone, even though both spans are OCR text.
    TextLine two = list_fixture::make_line({{U"I I", "Arial", 72}, {U" I", "Arial", 90}}, 100);
    for (TextSpan& s : two.spans) s.is_ocr = true;
    EXPECT_FALSE(normalize_spaced_ocr_roman_heading(two));
}
