// Char conversion, span text and trimming over hand-made text-layer records.

#include <gtest/gtest.h>

#include <cmath>

#include "pdf/pdf_text_font_names.h"
#include "pdf/pdf_text_utils.h"

using namespace quarnel::base;
using olvan::common::Char;
using olvan::common::TextSpan;
using quarnel::utils::PDFUtils;

namespace {

struct OneChar {
    PdfFontFacts font;
    PdfTextObjectFacts object;
    PdfCharInfo info;
    OneChar(const std::string& base, uint32_t code, uint32_t unicode, int type = kPdfCharNormal) {
        font.base_name = base;
        font.ascent = 800;
        font.descent = -200;
        object.font = &font;
        object.font_size = 10;
        info.type = type;
        info.char_code = code;
        info.unicode = unicode;
        info.text_object = &object;
        info.char_box = {10, 700, 16, 708};
        info.loose_box = {10, 698, 17, 710};
        info.origin_x = 10;
        info.origin_y = 700;
    }
};

Char with_unicode(int32_t u) {
    Char c;
    c.unicode = u;
    c.char_code = u;
    return c;
}

}  // namespace

// A run's source font: its font object and the name it was set in; the name alone without a
// font object.
TEST(TextPdfUtils, SourceFontIdentityNamesTheFontObjectAndTheName) {
    PdfFontFacts twelve, none, largest;
    twelve.object_number = 12;
    largest.object_number = 4294967295u;
    const struct {
        const PdfFontFacts* font;
        const char* name;
        const char* identity;
    } cases[] = {
        {nullptr, "Times-Roman", "Times-Roman"},
        {nullptr, "", ""},
        {&twelve, "Times-Roman", "pdf-font-object:12|name:Times-Roman"},
        {&twelve, "", "pdf-font-object:12"},
        {&none, "ABCDEF+Some Very Long Face Name-BoldItalic",
         "pdf-font-object:0|name:ABCDEF+Some Very Long Face Name-BoldItalic"},
        {&largest, "x", "pdf-font-object:4294967295|name:x"},
    };
    for (const auto& c : cases) EXPECT_EQ(source_font_identity(c.font, c.name), c.identity) << c.name;
}

TEST(TextPdfUtils, FontSizeRoundsToHalfPoints) {
    struct Case {
        float b, d, expected;
    };
    const Case cases[] = {{0, 1.045f, 10.5f}, {0, 1.035f, 10.0f}, {1, 0, 10.0f}, {0, 0.995f, 10.0f}};
    for (const auto& c : cases) {
        OneChar one("Helvetica", 65, 65);
        one.info.matrix = {1, c.b, 0, c.d, 0, 0};
        EXPECT_FLOAT_EQ(PDFUtils::get_font_size(one.info), c.expected) << c.b << " " << c.d;
    }
    OneChar none("Helvetica", 65, 65);
    none.info.text_object = nullptr;
    EXPECT_EQ(PDFUtils::get_font_size(none.info), 0.0f);
}

TEST(TextPdfUtils, UnicodeRepair) {
    // A Differences name beats a guessed value without ToUnicode, but not a mapped one.
    OneChar fi("Helvetica", 1, 'x');
    fi.font.glyph_names[1] = "fi";
    EXPECT_EQ(PDFUtils::normalized_text_unicode(fi.info), static_cast<wchar_t>(0xFB01));
    fi.font.has_to_unicode = true;
    EXPECT_EQ(PDFUtils::normalized_text_unicode(fi.info), L'x');
    fi.info.unicode = 0;
    EXPECT_EQ(PDFUtils::normalized_text_unicode(fi.info), static_cast<wchar_t>(0xFB01));

    // Computer Modern symbols win even over a ToUnicode value.
    OneChar minus("ABCDEF+CMSY10", 0, 'A');
    minus.font.has_to_unicode = true;
    EXPECT_EQ(PDFUtils::normalized_text_unicode(minus.info), static_cast<wchar_t>(0x2212));

    // A Hanyang syllable becomes its jamo; the char keeps the first.
    OneChar old_hangul("HYGothic-Medium", 5, 0xE0BC);
    EXPECT_EQ(PDFUtils::normalized_text_unicodes(old_hangul.info), (std::vector<wchar_t>{0x115F, 0x1161, 0x11AE}));
    EXPECT_EQ(PDFUtils::get_text_char({}, old_hangul.info, 792).unicode, 0x115F);

    // The pieces of a tall brace read as the standard brace pieces, whether the font's ToUnicode
    // gives them the private-use codes of symbol fonts or the extension font's table names them.
    struct PieceCase {
        const char* font;
        uint32_t code, unicode;
        bool to_unicode;
        wchar_t expected;
    };
    const PieceCase pieces[] = {
        {"Symbol", 0xEF, 0xF8F4, true, 0x23AA},       // brace extension
        {"Symbol", 0xEC, 0xF8F1, true, 0x23A7},       // left brace top
        {"Symbol", 0xFE, 0xF8FE, true, 0x23AD},       // right brace bottom
        {"Symbol", 0xE6, 0xF8EB, true, 0x239B},       // left parenthesis top
        {"Symbol", 0x41, 0xF8E4, true, 0xF8E4},       // a private code outside the pieces
        {"ABCDEF+CMEX10", 62, 0xF8F4, true, 0x23AA},  // brace extension
        {"ABCDEF+CMEX10", 56, 0, false, 0x23A7},      // left brace top, no ToUnicode
        {"ABCDEF+CMEX10", 60, 0, false, 0x23A8},      // left brace middle
        {"ABCDEF+CMEX10", 66, 0, false, 0x239C},      // left parenthesis extension
        {"ABCDEF+CMEX10", 8, 0, false, L'{'},         // a whole small brace stays one
    };
    for (const auto& c : pieces) {
        OneChar one(c.font, c.code, c.unicode);
        one.font.has_dictionary = true;
        one.font.has_to_unicode = c.to_unicode;
        EXPECT_EQ(PDFUtils::normalized_text_unicode(one.info), c.expected) << c.font << " " << c.code;
    }

    // Pieces keep their value.
    OneChar piece("ABCDEF+CMSY10", 0, 'i', kPdfCharPiece);
    EXPECT_EQ(PDFUtils::normalized_text_unicode(piece.info), L'i');
}

TEST(TextPdfUtils, TextCharGeometryAndFlags) {
    OneChar c("Helvetica", 2, 2);
    const Char ch = PDFUtils::get_text_char({}, c.info, 792);
    EXPECT_EQ(ch.unicode, 0x2D);  // U+0002 shown as a hyphen
    EXPECT_FLOAT_EQ(ch.box.left, 10);
    EXPECT_FLOAT_EQ(ch.box.top, 792 - 708);
    EXPECT_FLOAT_EQ(ch.box.bottom, 792 - 700);
    EXPECT_FLOAT_EQ(ch.origin.y, 92);
    EXPECT_FLOAT_EQ(ch.loose_right, 17);
    EXPECT_FLOAT_EQ(ch.ascent, 8);
    EXPECT_FLOAT_EQ(ch.descent, -2);

    OneChar not_unicode("Helvetica", 2, 2, kPdfCharNotUnicode);
    EXPECT_EQ(PDFUtils::get_text_char({}, not_unicode.info, 792).unicode, 2);
    OneChar hyphen("Helvetica", '-', '-', kPdfCharHyphen);
    EXPECT_TRUE(PDFUtils::get_text_char({}, hyphen.info, 792).is_generated_hyphen);
    OneChar no_loose("Helvetica", 65, 65);
    no_loose.info.loose_box = {};
    EXPECT_TRUE(std::isnan(PDFUtils::get_text_char({}, no_loose.info, 792).loose_right));
}

TEST(TextPdfUtils, SpanTextSkipsWhatUtf8CannotHold) {
    TextSpan span;
    span.text = "old";
    PDFUtils::set_span_text(span);
    EXPECT_EQ(span.text, "old");  // no chars: unchanged
    for (int32_t u : {0x41, 0, 0xE9, 0x4F60, 0x1F600, 0xD800, 0xDFFF, 0x110000, -5, 0x42}) {
        span.chars.push_back(with_unicode(u));
    }
    PDFUtils::set_span_text(span);
    EXPECT_EQ(span.text,
              "A\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x98\x80"
              "B");
}

TEST(TextPdfUtils, CleanupSpanChars) {
    const auto make = [](std::initializer_list<int32_t> us) {
        std::vector<Char> v;
        for (int32_t u : us) v.push_back(with_unicode(u));
        return v;
    };
    auto chars = make({0, ' ', 'a', ' ', '\t', ' ', 0x3000});
    chars[0].char_code = -1;
    auto keep = chars;
    olvan::common::cleanup_span_chars(keep, true, true, true);
    EXPECT_EQ(keep.size(), 6u);  // only the placeholder goes
    olvan::common::cleanup_span_chars(chars, true, true, false);
    ASSERT_EQ(chars.size(), 3u);  // a, space, tab: a trailing tab stays
    EXPECT_EQ(chars[0].unicode, 'a');
    EXPECT_EQ(chars[2].unicode, '\t');
    auto blanks = make({' ', 0x3000, ' '});
    olvan::common::cleanup_span_chars(blanks, true, false, false);
    EXPECT_TRUE(blanks.empty());
}

TEST(TextPdfUtils, ClipVisibility) {
    PdfTextObjectFacts o;
    o.bbox = {0, 0, 10, 10};
    EXPECT_TRUE(PDFUtils::is_visible_text(&o));
    o.has_clip = true;
    o.clip_box = {20, 0, 30, 10};
    EXPECT_FALSE(PDFUtils::is_visible_text(&o));
    o.clip_box = {10, 0, 30, 10};  // touching only
    EXPECT_FALSE(PDFUtils::is_visible_text(&o));
    o.clip_box = {5, 5, 30, 30};
    EXPECT_TRUE(PDFUtils::is_visible_text(&o));
}
