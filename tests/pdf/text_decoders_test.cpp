// Legacy code pages, Computer Modern math glyphs and Hanyang private-use syllables.

#include <gtest/gtest.h>

#include <string>

#include "pdf/computer_modern_encoding.h"
#include "pdf/hanyang_pua_mapping.h"
#include "pdf/legacy_text_decoder.h"

using namespace quarnel::utils;

// Feeds tables of inputs to three independent text decoders and compares each result exactly. A
// refused input shows as an empty string from the legacy code page decoder and as nullopt from the
// Computer Modern and Hanyang ones, so the tables mix hits with refusals. The two lookup decoders
// also have their static tables checked directly: no zero entry in the Computer Modern ones, and
// strict key order, value ranges and row counts in the Hanyang one.
TEST(TextLegacyDecoder, DecodesAndRefuses) {
    struct Case {
        std::string bytes;
        LegacyTextEncoding encoding;
        std::string expected;
    };
    // The two inputs with a NUL inside are built with an explicit length, because a plain literal
    // would end at the NUL. Decoding stops there: the seven-byte input gives the same text as its
    // first four bytes, and an input that starts with NUL gives nothing. A lead byte without its
    // trail byte also gives nothing, not a partial character.
    const Case cases[] = {
        {"\xC4\xE3\xBA\xC3", LegacyTextEncoding::GB18030, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {std::string("\xC4\xE3\xBA\xC3\0\x41\x42", 7), LegacyTextEncoding::GB18030, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"\xA7\x41", LegacyTextEncoding::BIG5, "\xE4\xBD\xA0"},
        {"\x82\xA0", LegacyTextEncoding::SHIFT_JIS, "\xE3\x81\x82"},
        {"\xB0\xA1", LegacyTextEncoding::EUC_KR, "\xEA\xB0\x80"},
        {std::string("\0\x41", 2), LegacyTextEncoding::GB18030, ""},
        {"\xC4", LegacyTextEncoding::GB18030, ""},
        {"", LegacyTextEncoding::BIG5, ""},
        {"AB", static_cast<LegacyTextEncoding>(4), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_legacy_text(c.bytes, c.encoding), c.expected) << static_cast<int>(c.encoding);
    }
}

TEST(TextComputerModern, TableLookups) {
    struct Case {
        const char* font;
        const char* glyph;
        uint32_t code;
        std::optional<wchar_t> expected;
    };
    // The font name matches in any case and with a subset prefix. A glyph name takes precedence
    // over the code: "C3" with code 99 reads entry 3. A glyph name that cannot be used does not
    // fall back to the code: "C128" with code 0 is refused, although code 0 without a glyph name
    // gives U+2212.
    const Case cases[] = {
        {"ABCDEF+CMEX10", "", 0, L'\x0028'},
        {"ABCDEF+CMEX10", "", 128, std::nullopt},
        {"CMR10", "", 0, std::nullopt},
        {"Times-Roman", "", 0, std::nullopt},  // no "cm": asked twice, then a maths face again
        {"Times-Roman", "", 0, std::nullopt},
        {"cmsy7", "", 0, static_cast<wchar_t>(0x2212)},
        {"CMSY10", "", 0, static_cast<wchar_t>(0x2212)},
        {"cmsy7", "C3", 99, static_cast<wchar_t>(0x2217)},
        {"CMSY10", "C65", 0, static_cast<wchar_t>(0x1D49C)},
        {"CMSY10", "c65", 0, std::nullopt},
        {"CMSY10", "C0128", 0, std::nullopt},
        {"CMSY10", "C128", 0, std::nullopt},
        {"CMSY10", "Cx", 0, std::nullopt},
        {"CMSY10", "C", 0, std::nullopt},
        {"XCMEX-CMSY", "", 1, static_cast<wchar_t>(0x0029)},  // both names: the extension table
        {"CMMathSymbols", "", 127, static_cast<wchar_t>(0x2660)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_computer_modern_glyph(c.font, c.glyph, c.code), c.expected)
            << c.font << " " << c.glyph << " " << c.code;
    }
    for (uint32_t v : CMEX_UNICODE) EXPECT_NE(v, 0u);
    for (uint32_t v : CMSY_UNICODE) EXPECT_NE(v, 0u);
}

TEST(TextHanyang, TableShapeAndRows) {
    const auto table = hanyang_pua_table();
    ASSERT_EQ(table.size(), 5660u);
    int three = 0, two = 0, one = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            // Strictly ascending keys rule out duplicates as well as disorder, which is what a
            // binary search over the rows would rely on.
            ASSERT_LT(table[i - 1].key, table[i].key) << i;
        }
        // Rows are classed by their last filled slot, so a row with a third jamo counts as three
        // without a look at the second.
        const auto& j = table[i].jamo;
        if (j[2])
            ++three;
        else if (j[1])
            ++two;
        else if (j[0])
            ++one;
        for (uint16_t v : j) {
            if (v == 0) continue;
            EXPECT_TRUE((v >= 0x1100 && v <= 0x11FF) || (v >= 0xA960 && v <= 0xA97F) || (v >= 0xD7B0 && v <= 0xD7FB))
                << std::hex << v;
        }
    }
    // The three counts add up to 5660, the size of the table, so no row is left without a jamo.
    EXPECT_EQ(three, 3888);
    EXPECT_EQ(two, 1411);
    EXPECT_EQ(one, 361);
}

TEST(TextHanyang, Decoding) {
    struct Case {
        const char* font;
        uint32_t cp;
        std::optional<std::wstring> expected;
    };
    // The refusals sit next to the hits: 0xE0BB and 0xF8F8 are one step outside the first and last
    // mapped code points used here, 0xF000 lies between them, and 0x1E0BC equals 0xE0BC in its low
    // 16 bits, so a code point cut to 16 bits would wrongly match. "Hypothetical" shows that the
    // letters "Hy" alone do not make a Hanyang font.
    const Case cases[] = {
        {"XYZABC+HYSinMyeongJo-Medium", 0xE0BC, std::wstring{0x115F, 0x1161, 0x11AE}},
        {"HYGothic-Medium", 0xE0BD, std::wstring{0x115F, 0x1161, 0xD7CD}},
        {"Haansoft Batang", 0xE0C6, std::wstring{0x115F, 0x11A3}},
        {"HCR Hancom", 0xE698, std::wstring{0x111E, 0x1174, 0x11BA}},
        {"\xED\x95\x9C\xEC\x96\x91\xEC\x8B\xA0\xEB\xAA\x85\xEC\xA1\xB0", 0xE699, std::wstring{0x111E, 0x1175}},
        {"HYGothic-Medium", 0xF350, std::wstring{0x110E, 0x119E, 0x11BC}},
        {"HYGothic-Medium", 0xF784, std::wstring{0x115F}},
        {"HYGothic-Medium", 0xF8F7, std::wstring{0x11F9}},
        {"Hypothetical", 0xE0BC, std::nullopt},
        {"HYGothic-Medium", 0xE0BB, std::nullopt},
        {"HYGothic-Medium", 0xF8F8, std::nullopt},
        {"HYGothic-Medium", 0x41, std::nullopt},
        {"HYGothic-Medium", 0xF000, std::nullopt},
        {"HYGothic-Medium", 0x1E0BC, std::nullopt},
        {"Arial", 0xE0BC, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_hanyang_pua(c.font, c.cp), c.expected) << c.font << " " << std::hex << c.cp;
    }
}
