/*
 * Checks the text helpers at byte level: UTF-8 validation, conversion between encodings, path
 * bytes, XML cleaning, link schemes, percent encoding and the FNV-1a hash. The helpers treat
 * malformed input differently, and the tests hold each to its own way: conversion to wide text
 * throws, conversion to UTF-16 and XML cleaning put in U+FFFD, and str_to_u8str reads the bytes in
 * a legacy encoding. is_valid_utf8 is tested first and then serves to judge the output of other
 * helpers. All helpers are called without an object.
 */
#include "utils/string_utils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/text_span.h"
#include "utils/hash_utils.h"

namespace {

using quarnel::utils::HashUtils;
using quarnel::utils::StringUtils;

TEST(UtilsStringUtf8, ValidityRejectsOverlongSurrogatesAndOutOfRange) {
    // The second byte decides several cases: after 0xED it may go up to 0x9F, since 0xA0 would
    // start the surrogates, and after 0xF4 up to 0x8F. F4 90 80 80 decodes to 0x100000 + 0x10000 =
    // 0x110000, one past the last code point.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},               // U+00E9
        {"\xE4\xBD\xA0", true},           // U+4F60
        {"\xF0\x9F\x98\x80", true},       // U+1F600
        {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
        {"\xED\x9F\xBF", true},           // U+D7FF, just below the surrogates
        {"\xC0\x80", false},              // overlong NUL
        {"\xC1\xBF", false},              // overlong
        {"\xE0\x80\xAF", false},          // overlong '/'
        {"\xF0\x8F\xBF\xBF", false},      // overlong U+FFFF
        {"\xED\xA0\x80", false},          // encoded surrogate U+D800
        {"\xED\xBF\xBF", false},          // encoded surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},      // U+110000
        {"\xF7\xBF\xBF\xBF", false},      // far above U+10FFFF
        {"\xE2\x82", false},              // truncated
        {"\x80", false},                  // continuation as lead
        {"\xF8\x88\x80\x80\x80", false},  // five-byte form
        {"a\xC3", false},                 // truncated at the end
        {"\xC3\x28", false},              // bad continuation
    };
    for (const auto& c : cases) {
        // PrintToString escapes the bytes, so that malformed text stays readable in a failure
        // message.
        EXPECT_EQ(StringUtils::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(UtilsStringLegacy, ConvertsLegacyEncodings) {
    EXPECT_EQ(StringUtils::str_to_u8str(""), "");
    EXPECT_EQ(StringUtils::str_to_u8str("caf\xC3\xA9"), "caf\xC3\xA9");
    // 0xC4 announces a two-byte UTF-8 sequence, but 0xE3 is no continuation byte, so the text is
    // not UTF-8 and is read as a legacy encoding.
    EXPECT_EQ(StringUtils::str_to_u8str("\xC4\xE3"), "\xE4\xBD\xA0");  // GB18030 for U+4F60
    // A lone 0xE9 is incomplete in the multi-byte encodings; ISO-8859-1 reads it as U+00E9.
    EXPECT_EQ(StringUtils::str_to_u8str("\xE9"), "\xC3\xA9");
}

TEST(UtilsStringLegacy, MalformedUtf8IsNotPassedThrough) {
    // Overlong and surrogate forms are not taken for UTF-8: passed through, they would make later
    // strict conversions throw.
    for (const std::string& bad : {std::string("\xC0\x80", 2), std::string("x\xED\xA0\x80y")}) {
        const std::string converted = StringUtils::str_to_u8str(bad);
        EXPECT_TRUE(StringUtils::is_valid_utf8(converted)) << testing::PrintToString(converted);
        EXPECT_NO_THROW(StringUtils::utf8_to_wide(converted));
    }
}

TEST(UtilsStringWide, RoundTripsAndStrictErrors) {
    // The expected values need a 32-bit wchar_t, where U+1F600 is one element and not a surrogate
    // pair.
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xC3\xA9", std::wstring(1, wchar_t(0xE9))},
        {"\xE4\xB8\xAD", std::wstring(1, wchar_t(0x4E2D))},
        {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
        {"\xF4\x8F\xBF\xBF", std::wstring(1, wchar_t(0x10FFFF))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::utf8_to_wide(c.utf8), c.wide);
        EXPECT_EQ(StringUtils::wide_to_utf8(c.wide), c.utf8);
    }
    for (const std::string& bad : {std::string("\xC0\x80", 2), std::string("\xED\xA0\x80"),
                                   std::string("\xF4\x90\x80\x80"), std::string("\xE2\x82"), std::string("\xFF")}) {
        EXPECT_THROW(StringUtils::utf8_to_wide(bad), std::range_error) << testing::PrintToString(bad);
    }
    // A 32-bit wchar_t can hold values that are no characters, so encoding has to refuse both
    // those above 0x10FFFF and lone surrogates.
    EXPECT_THROW(StringUtils::wide_to_utf8(std::wstring(1, wchar_t(0x110000))), std::range_error);
    EXPECT_THROW(StringUtils::wide_to_utf8(std::wstring(1, wchar_t(0xD800))), std::range_error);

    // A null pointer is taken as empty text.
    EXPECT_EQ(StringUtils::wstr_to_str(nullptr), "");
    const wchar_t text[] = {0x4E2D, L'a', 0};
    // The literal is split because 'a' is a hexadecimal digit and would otherwise be read as part
    // of the escape \xAD.
    EXPECT_EQ(StringUtils::wstr_to_str(text),
              "\xE4\xB8\xAD"
              "a");
}

TEST(UtilsStringUtf16, DecodesAndReplacesBadBytes) {
    using Units = std::vector<std::uint16_t>;
    // The result always carries a closing 0 unit, even for empty text, so its size is one more
    // than the text's units. U+1F600 becomes a pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten
    // bits give 0xD83D and lower ten 0xDE00. Malformed sequences yield one U+FFFD for each bad
    // byte, so a truncated E2 82 gives two.
    const struct {
        std::string utf8;
        Units units;
    } cases[] = {
        {"", {0}},
        {"A", {0x0041, 0}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}},
        {"\xFF", {0xFFFD, 0}},
        {"\xE2\x82", {0xFFFD, 0xFFFD, 0}},
        {"a\xC3\xA9", {0x61, 0xE9, 0}},
        {std::string("\xC0\x80", 2), {0xFFFD, 0xFFFD, 0}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0}},
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0}},
        // A bad continuation byte: the lead is replaced, the next byte read again as a lead.
        {"\xC3"
         "A",
         {0xFFFD, 0x41, 0}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::utf8_to_utf16(c.utf8), c.units) << testing::PrintToString(c.utf8);
    }
}

TEST(UtilsStringSpan, WideTextStopsAtFirstZero) {
    olvan::common::TextSpan span;
    for (int cp : {0x4E2D, 0x41, 0x1F600}) {
        olvan::common::Char ch;
        ch.unicode = cp;
        span.chars.push_back(ch);
    }
    EXPECT_EQ(StringUtils::get_span_wstring(span), (std::wstring{wchar_t(0x4E2D), L'A', wchar_t(0x1F600)}));
    // The zero ends the text: the third character is still in the span but no longer in the
    // result.
    span.chars[1].unicode = 0;
    EXPECT_EQ(StringUtils::get_span_wstring(span), std::wstring(1, wchar_t(0x4E2D)));
    EXPECT_EQ(StringUtils::get_span_wstring(olvan::common::TextSpan{}), L"");
}

TEST(UtilsStringPath, KeepsBytesUnchanged) {
    // The second text is not valid UTF-8. File names on POSIX systems are plain bytes, so
    // converting or repairing them would name a different file.
    for (const std::string& text :
         {std::string("/tmp/\xE6\x8A\xA5\xE5\x91\x8A.pdf"), std::string("rel/\xFF\xFE.pdf"), std::string("")}) {
        const auto p = StringUtils::u8str_to_path(text);
        EXPECT_EQ(p.native(), text);
        EXPECT_EQ(StringUtils::path_to_u8str(p), text);
    }
}

TEST(UtilsHash, Fnv1a64KnownValues) {
    // The hash is returned as 16 lowercase hexadecimal digits, and empty input gives the FNV-1a
    // offset basis unchanged. A single zero byte must differ from it: the XOR changes nothing, but
    // the multiplication still takes place.
    const struct {
        std::string data;
        const char* hex;
    } cases[] = {
        {"", "cbf29ce484222325"},          {"a", "af63dc4c8601ec8c"}, {std::string(1, '\0'), "af63bd4c8601b7df"},
        {"foobar", "85944171f73967e8"},     // four bytes per step plus a tail
        {"123456789", "06d5573923c6cdfc"},  // leading zero kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HashUtils::fnv1a_64(c.data), c.hex) << testing::PrintToString(c.data);
    }
}

TEST(UtilsString, CleanXmlTextDropsForbiddenCharactersAndRepairsUtf8) {
    // Two kinds of fault are handled differently: well-formed characters that XML 1.0 forbids are
    // dropped, while each malformed byte is replaced by U+FFFD. Tab, line feed and carriage return
    // are the C0 controls that stay.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain \t\n\r text", "plain \t\n\r text"},
        {"a\x01"
         "b\x1f"
         "c",
         "abc"},                                           // C0 controls
        {std::string("a\0b", 3), "ab"},                    // NUL
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},            // U+FFFE, U+FFFF
        {"\xC3\xA9\xE4\xB8\xAD", "\xC3\xA9\xE4\xB8\xAD"},  // well-formed non-ASCII kept
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                     // stray byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // truncated at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::clean_xml_text(c.in), c.out) << testing::PrintToString(c.in);
        // The quick check must agree with the cleaning itself: it is true exactly when cleaning
        // would change nothing.
        EXPECT_EQ(StringUtils::is_clean_xml_text(c.in), c.in == c.out);
        EXPECT_TRUE(StringUtils::is_valid_utf8(StringUtils::clean_xml_text(c.in)));
    }
}

TEST(UtilsString, SafeLinkTargetsAreWebAndMailSchemesOnly) {
    // The scheme is compared without regard to case.
    for (const char* ok : {"http://a.example", "HTTPS://a.example/x?y=1&z", "mailto:a@b.c"}) {
        EXPECT_TRUE(StringUtils::is_safe_link_target(ok)) << ok;
    }
    // A target without a scheme is refused too, so relative paths and bare host names fail, as
    // does "http:" with nothing after it.
    for (const char* bad : {"", "javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "vbscript:x",
                            "www.example.com", "http:", "../a.html", ":x"}) {
        EXPECT_FALSE(StringUtils::is_safe_link_target(bad)) << bad;
    }
}

TEST(UtilsString, PercentEncodeKeepsOnlyPlainBytes) {
    struct Case {
        // A string_view with an explicit length can carry a zero byte inside the text, which the
        // second case needs.
        std::string_view text, reserved;
        bool keep_non_ascii;
        const char* want;
    };
    // Space, controls and 0x7F are encoded in every case, and `reserved` adds further characters,
    // here the brackets. '%', '<' and '>' stay as they are when not listed there. The flag decides
    // about bytes above 0x7F: the two bytes of U+00E9 either stay or become "%C3%A9".
    const Case cases[] = {
        {"a b\tc", "", true, "a%20b%09c"},
        {std::string_view("x\x7Fy\0z", 5), "", true, "x%7Fy%00z"},
        {"caf\xC3\xA9", "", false, "caf%C3%A9"},
        {"caf\xC3\xA9", "", true, "caf\xC3\xA9"},
        {"(a)[b]<c>%", "()[]", true, "%28a%29%5Bb%5D<c>%"},
        {"", "()", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::percent_encode(c.text, c.reserved, c.keep_non_ascii), c.want) << c.want;
    }
}

}  // namespace
