// Page text of small generated PDFs, read through the engine layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "layout/algorithm.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/pdf_text_extract.h"
#include "pdf/pdf_text_font_names.h"
#include "utils/string_utils.h"

namespace eng = quarnel::engine;
using namespace quarnel::base;
using olvan::common::TextSpan;

namespace {

struct PageText {
    PdfTextPageFacts facts;
    std::vector<TextSpan> spans;
    std::string joined() const {
        std::string out;
        for (const auto& s : spans) {
            if (!out.empty()) out += "|";
            out += s.text;
        }
        return out;
    }
    // The text layer's own reading: every char in index order, generated ones included.
    std::string layer_text() const {
        std::string out;
        for (const auto& c : facts.chars) quarnel::utils::StringUtils::append_utf8(out, c.unicode);
        return out;
    }
};

class TextPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(eng::start()); }

    PageText read(eng::PdfBuilder& b, const std::string& content, const std::string& resources, int rotate = 0,
                  const PageFontLookup& lookup = {}) {
        eng::PdfBuilder::PageSpec spec;
        spec.content = content;
        spec.resources = resources;
        spec.rotate = rotate;
        b.add_page(spec);
        const auto path = std::filesystem::temp_directory_path() /
                          ("qel_text_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pdf");
        EXPECT_TRUE(b.write(path.string()));
        eng::Document doc = eng::Document::open(path.string(), "");
        EXPECT_TRUE(doc.is_open());
        PageText out;
        if (!doc.is_open()) return out;
        eng::Page page = doc.load_page(0);
        out.facts = build_text_page_facts(page);
        out.spans = extract_page_text(out.facts, lookup, nullptr);
        std::filesystem::remove(path);
        return out;
    }

    PageText helvetica(const std::string& content) {
        eng::PdfBuilder b;
        const int f = b.add_standard_font("Helvetica");
        return read(b, content, "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    }

    // A Type0 font with Identity-H and a ToUnicode map of CID -> the given code points, from CID
    // `first_cid` on; `widths` holds the descendant's width entries.
    static int add_cid_font(eng::PdfBuilder& b, const std::string& base, const std::vector<uint32_t>& unicodes,
                            bool vertical = false, unsigned first_cid = 1, const std::string& widths = "/DW 1000") {
        std::string cmap =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Q def "
            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
            std::to_string(unicodes.size()) + " beginbfchar\n";
        char buf[64];
        for (size_t i = 0; i < unicodes.size(); ++i) {
            std::snprintf(buf, sizeof buf, "<%04X> <%04X>\n", static_cast<unsigned>(i + first_cid), unicodes[i]);
            cmap += buf;
        }
        cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
        const int tu = b.add_stream("", cmap);
        const int desc = b.add_object("<< /Type /FontDescriptor /FontName /" + base +
                                      " /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 "
                                      "/Descent -120 /CapHeight 700 /StemV 80 >>");
        const int cid = b.add_object("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + base +
                                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                     " /FontDescriptor " +
                                     std::to_string(desc) + " 0 R " + widths + " >>");
        return b.add_object("<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding /" +
                            (vertical ? "Identity-V" : "Identity-H") + " /DescendantFonts [" + std::to_string(cid) +
                            " 0 R] /ToUnicode " + std::to_string(tu) + " 0 R >>");
    }
};

}  // namespace

TEST_F(TextPages, WordsOfALineWithSpaces) {
    // One operator with a wide kerning gap: the text layer's space joins the words in one span.
    const auto one = helvetica("BT /F1 12 Tf 72 700 Td [(Hello) -600 (world)] TJ ET");
    EXPECT_EQ(one.joined(), "Hello world");
    // One operator per word: one span per text object, each keeping the space that follows it.
    const auto t = helvetica("BT /F1 12 Tf 72 700 Td (Hello) Tj 40 0 Td (world) Tj 40 0 Td (again) Tj ET");
    EXPECT_EQ(t.joined(), "Hello |world |again");
    ASSERT_FALSE(t.spans.empty());
    EXPECT_FLOAT_EQ(t.spans[0].angle, 0.0f);
    EXPECT_NEAR(t.spans[0].style.font_size, 12.0f, 0.01f);
}

TEST_F(TextPages, LineEndHyphenIsSplitOff) {
    // "conver-" ends a line and "sion" starts the next: the hyphen becomes a span of its own,
    // marked as a line-end hyphen, and the word part keeps its letters.
    const auto t = helvetica("BT /F1 12 Tf 72 700 Td (The conver-) Tj 0 -14 Td (sion works) Tj ET");
    const TextSpan* hyphen = nullptr;
    const TextSpan* word = nullptr;
    for (const auto& s : t.spans) {
        if (s.text == "-") hyphen = &s;
        if (s.text.find("conver") != std::string::npos) word = &s;
    }
    ASSERT_NE(hyphen, nullptr) << t.joined();
    ASSERT_NE(word, nullptr) << t.joined();
    EXPECT_TRUE(hyphen->style.is_line_end_hyphen);
    EXPECT_FALSE(word->style.is_line_end_hyphen);
    EXPECT_EQ(word->text.back(), 'r') << word->text;
    EXPECT_LE(word->bbox.right, hyphen->bbox.left + 0.5f);
    EXPECT_NE(t.joined().find("sion"), std::string::npos);
}

TEST_F(TextPages, LigatureBecomesTwoChars) {
    eng::PdfBuilder b;
    const int f = b.add_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
        "/BaseEncoding /WinAnsiEncoding /Differences [1 /fi 2 /fl] >> >>");
    const auto t = read(b, "BT /F1 12 Tf 72 700 Td (\\001nd \\002at) Tj ET",
                        "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    ASSERT_EQ(t.spans.size(), 1u);
    EXPECT_EQ(t.spans[0].text, "find flat");
}

TEST_F(TextPages, InvisibleTextIsAbsentAndStylesAreRead) {
    const auto t = helvetica(
        "BT /F1 12 Tf 72 700 Td 3 Tr (hidden) Tj ET "
        "BT /F1 12 Tf 72 650 Td 2 Tr (heavy) Tj ET "
        "BT /F1 12 Tf 1 0 0.3 1 72 600 Tm 0 Tr (slanted) Tj ET");
    EXPECT_EQ(t.joined(), "heavy|slanted");
    ASSERT_EQ(t.spans.size(), 2u);
    EXPECT_TRUE(t.spans[0].style.bold);
    EXPECT_FALSE(t.spans[0].style.italic);
    EXPECT_TRUE(t.spans[1].style.italic);
    EXPECT_FALSE(t.spans[1].style.bold);
}

TEST_F(TextPages, RotatedLineRunsUpwards) {
    const auto t = helvetica("BT /F1 12 Tf 0 1 -1 0 100 300 Tm (upwards) Tj ET");
    ASSERT_EQ(t.spans.size(), 1u);
    EXPECT_EQ(t.spans[0].text, "upwards");
    EXPECT_NEAR(t.spans[0].angle, 3.0f * 3.14159265f / 2.0f, 1e-3);
}

TEST_F(TextPages, SymbolFontBullet) {
    eng::PdfBuilder b;
    const int f = b.add_standard_font("Helvetica");
    const int s = b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    const auto t = read(b, "BT /F2 12 Tf 72 700 Td (\\267) Tj /F1 12 Tf 20 0 Td (Item) Tj ET",
                        "<< /Font << /F1 " + std::to_string(f) + " 0 R /F2 " + std::to_string(s) + " 0 R >> >>");
    EXPECT_EQ(t.joined().substr(0, 3), "\xE2\x80\xA2");  // U+2022
    EXPECT_NE(t.joined().find("Item"), std::string::npos);
}

TEST_F(TextPages, CjkWithoutSpuriousSpaces) {
    eng::PdfBuilder b;
    const int f = add_cid_font(b, "SimSun", {0x4E2D, 0x6587, 0x6D4B, 0x8BD5});
    const auto t = read(b, "BT /F1 12 Tf 72 700 Td <0001000200030004> Tj ET",
                        "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    EXPECT_EQ(t.joined(), "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95");
}

TEST_F(TextPages, HanyangSyllableBecomesJamo) {
    eng::PdfBuilder b;
    const int f = add_cid_font(b, "HYGothic-Medium", {0xE0BC});
    const auto t =
        read(b, "BT /F1 12 Tf 72 700 Td <0001> Tj ET", "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    ASSERT_EQ(t.spans.size(), 1u);
    ASSERT_EQ(t.spans[0].chars.size(), 3u);
    EXPECT_EQ(t.spans[0].chars[0].unicode, 0x115F);
    EXPECT_EQ(t.spans[0].chars[1].unicode, 0x1161);
    EXPECT_EQ(t.spans[0].chars[2].unicode, 0x11AE);
    EXPECT_TRUE(t.spans[0].chars[2].keep);
    EXPECT_FLOAT_EQ(t.spans[0].chars[2].box.left, t.spans[0].chars[0].box.right);
}

TEST_F(TextPages, LegacyEncodedFontNameIsDecoded) {
    eng::PdfBuilder b;
    // "SongTi" in GBK bytes (CB CE CC E5) as the base font name of a GB1 font.
    const int f = add_cid_font(b, "#CB#CE#CC#E5", {0x4E2D});
    const auto t =
        read(b, "BT /F1 12 Tf 72 700 Td <0001> Tj ET", "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    ASSERT_FALSE(t.facts.fonts.empty());
    PdfFontFacts font = *t.facts.fonts.front();
    font.descendant_ordering = "GB1";
    font.has_descendant = true;
    // Decoded to the native family name, which stands for its Windows family.
    EXPECT_EQ(source_font_name(&font), "simsun");
}

TEST_F(TextPages, VerticalCjkColumn) {
    eng::PdfBuilder b;
    const int f = add_cid_font(b, "SimSun", {0x7AD6, 0x6392, 0x6587, 0x5B57, 0x6D4B}, true);
    const auto t = read(b, "BT /F1 12 Tf 300 700 Td <00010002000300040005> Tj ET",
                        "<< /Font << /F1 " + std::to_string(f) + " 0 R >> >>");
    // One span holding the column top to bottom: the glyph origins share x and move down.
    ASSERT_EQ(t.spans.size(), 1u);
    const auto& chars = t.spans[0].chars;
    ASSERT_EQ(chars.size(), 5u);
    EXPECT_EQ(t.spans[0].text, "\xE7\xAB\x96\xE6\x8E\x92\xE6\x96\x87\xE5\xAD\x97\xE6\xB5\x8B");
    for (size_t i = 1; i < chars.size(); ++i) {
        EXPECT_NEAR(chars[i].origin.x, chars[0].origin.x, 0.01f);
        EXPECT_GT(chars[i].origin.y, chars[i - 1].origin.y);
    }
    // Each glyph fills about one em cell of the column, so the column reads as vertical.
    for (const auto& c : chars) {
        EXPECT_LE(c.box.right - c.box.left, 12.5f) << c.box.left << " " << c.box.right;
        EXPECT_LE(c.box.bottom - c.box.top, 12.5f) << c.box.top << " " << c.box.bottom;
    }
    EXPECT_EQ(quarnel::utils::QELAlgorithm::cal_text_span_orientation(t.spans[0], 1), 2);
}

// Word spacing, glyph names, marked-content text and blank glyph boxes, one generated page per
// row. F1 is Helvetica; F2 a math extension font whose code 80 is named "summationtext"; F3
// Helvetica whose code 32 shows a "w"; F4 a TeX math symbol font without glyph names, whose chars
// come from its code table; F6 Helvetica with ligatures named by their letters; F7 a Type 3 font with an oversized box;
// F8 a Type 0 icon font (Identity-H); F9 a subset-like font whose space is named only by its
// ToUnicode map; F10 an Identity-H font whose ToUnicode map names no space.
TEST_F(TextPages, TextFidelityCases) {
    struct Row {
        const char* name;
        int rotate;
        const char* content;
        const char* expected;  // spans joined by "|"; null: not checked
        std::function<void(const PageText&)> extra;
    };
    const Row rows[] = {
        {"made-up space on a rotated line keeps its place", 0, "BT /F1 12 Tf 0 1 -1 0 100 300 Tm [(a)-400(b)] TJ ET",
         "a b", nullptr},
        {"rotated sentence", 0,
         "BT /F1 12 Tf 0 1 -1 0 100 200 Tm [(There)-333(is)-333(information)-333(overload)] TJ ET",
         "There is information overload", nullptr},
        // a line set against the page's left edge: its first glyph's origin is at x = 0, and the
        // space after it still comes after it, not at the end of the span
        {"made-up spaces after a glyph at the left edge of the page", 0,
         "BT /F1 12 Tf 0 700 Td [(x)-318(x)-318(x)] TJ ET", "x x x", nullptr},
        {"made-up spaces of an upside-down line", 0,
         "BT /F1 12 Tf -1 0 0 -1 300 500 Tm [(toward)-400(home)-400(again)] TJ ET", "toward home again", nullptr},
        {"narrow scaling keeps a word whole", 0, "BT /F1 12 Tf 70 Tz 72 700 Td (Spacing) Tj ET", "Spacing", nullptr},
        {"narrow scaling keeps a kerned gap", 0, "BT /F1 12 Tf 80 Tz 72 700 Td [(two)-300(words)] TJ ET", "two words",
         nullptr},
        {"wide scaling keeps a kerned gap", 0, "BT /F1 12 Tf 120 Tz 72 700 Td [(two)-300(words)] TJ ET", "two words",
         nullptr},
        // the space made for a kerned gap sits where the glyph before it ends on the page, also
        // when the page's transformation scales the text (a slide drawn at half size)
        {"kerned gap in text drawn at half size", 0,
         "q 0.518 0 0 0.518 0 0 cm BT /F1 24 Tf 144 1300 Td [(Main)-313(title)] TJ ET Q", "Main title", nullptr},
        {"kerned gap in text drawn at twice the size", 0,
         "q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td [(Main)-313(title)] TJ ET Q", "Main title", nullptr},
        {"wide scaling keeps a word whole", 0, "BT /F1 12 Tf 120 Tz 72 700 Td (Scaled) Tj ET", "Scaled", nullptr},
        {"letter-spaced heading is one word", 0, "BT /F1 12 Tf 3 Tc 72 700 Td (HEADING) Tj ET", "HEADING", nullptr},
        // char spacing counts by the mean of the text's x and y scales, the threshold (half of
        // Helvetica's 278-unit space, 1.67 points at 12) by the x scale: at 50% scaling 1.2 points
        // count 1.5 times and part two letters, at 200% 1.8 points count 0.75 times and do not
        {"char spacing at half width parts two letters", 0, "BT /F1 12 Tf 50 Tz 1.2 Tc 72 700 Td (AB) Tj ET", "A B",
         nullptr},
        {"char spacing at double width keeps two letters together", 0,
         "BT /F1 12 Tf 200 Tz 1.8 Tc 72 700 Td (AB) Tj ET", "AB", nullptr},

        // a listing in fixed columns moves every glyph by about the same number
        {"fixed-column listing is one word", 0, "BT /F1 12 Tf 72 700 Td [(s)-120(i)-121(g)-120(m)-120(a)] TJ ET",
         "sigma", nullptr},
        {"fixed-column listing keeps its word gap", 0,
         "BT /F1 12 Tf 72 700 Td [(c)-120(o)-120(d)-120(e)-700(x)-120(y)] TJ ET", "code xy", nullptr},
        {"thin spaces of a formula stay", 0, "BT /F1 12 Tf 72 700 Td [(1)-167(,)-167(.)-167(.)-167(,)-167(n)] TJ ET",
         "1 , . . , n", nullptr},
        // a listing line justified by letter spacing, each word spaced its own way, after the
        // line's number set as one string and with a kern pulling "To" together
        {"letter-spaced justified line keeps its words", 0,
         "BT /F1 8 Tf 72 700 Td [(13)-1387(T)-187(h)-187(i)-187(s)-939(i)-187(s)-939(c)-116(o)-115(n)-115(c)-115(e)"
         "-115(p)-115(t)-832(o)-80(n)-80(e)-250(.)-801(T)8(o)-779(f)-150(i)-150(n)-150(d)] TJ ET",
         "13 This is concept one. To find", nullptr},
        {"letter-spaced digits keep the gaps of one-digit words", 0,
         "BT /F1 8 Tf 72 700 Td [(1)-100(0)-400(2)-400(3)-400(4)] TJ ET", "10 2 3 4", nullptr},
        {"dot leader keeps its dots apart", 0, "BT /F1 12 Tf 72 700 Td [(.)-167(.)-167(.)-167(.)] TJ ET", ". . . .",
         nullptr},
        // an index line: dots at one spacing, then the page number set against the margin at a
        // smaller gap (the smallest number, no base for a listing's columns); and a listing
        // line of dots then a letter at the dots' own padding, which stays one word
        {"dot leader then its page number", 0,
         "BT /F1 12 Tf 72 700 Td [(.)-162(.)-162(.)-162(.)-162(.)-162(.)-100(3)] TJ ET", ". . . . . . 3", nullptr},
        {"fixed-column dots before a letter stay one word", 0,
         "BT /F1 12 Tf 72 700 Td [(.)-110(.)-110(.)-110(.)-110(x)-110(y)] TJ ET", "....xy", nullptr},
        {"dot leader spread by char spacing keeps its dots apart", 0, "BT /F1 12 Tf 6 Tc 72 700 Td (....) Tj ET",
         ". . . .", nullptr},
        // code 32 shows a "w" here: the word spacing that follows it separates two words
        {"word spacing after a code 32 glyph", 0, "BT /F3 12 Tf 4 Tw 72 700 Td (fe Nath) Tj ET", "few Nath", nullptr},
        // the same code of two fonts on one page reads as each font names it
        {"one code, two fonts", 0,
         "BT /F1 12 Tf 72 700 Td (a b) Tj 0 -30 Td /F3 12 Tf (a b) Tj 0 -30 Td /F1 12 Tf (a b) Tj ET", "a b|awb|a b",
         nullptr},
        // F9 names its space only in its ToUnicode map (code 1, 320 units wide) while its
        // encoding, left at the standard one, still calls the 1000-unit-wide glyph of code 32 a
        // space: gaps are judged against half the named space (1.92 points at 12), so 130 units
        // (1.56 points) stay inside the word
        {"space named by the ToUnicode map sets the gap", 0, "BT /F9 12 Tf 72 700 Td [(ab)-130(cd)] TJ ET", "abcd",
         nullptr},
        {"space named by the ToUnicode map: a wider gap parts words", 0, "BT /F9 12 Tf 72 700 Td [(ab)-200(cd)] TJ ET",
         "ab cd", nullptr},
        // F10 is a CID-keyed font of the Identity encoding whose ToUnicode map names no space and
        // whose default width is 280: the space is CID 0's width, so gaps are judged against 140
        // units (1.68 points at 12) and 130 units stay inside the word
        {"Identity font without a named space judges gaps by its default width", 0,
         "BT /F10 12 Tf 72 700 Td [<00010002>-130<00030004>] TJ ET", "abcd", nullptr},
        {"Identity font without a named space: a wider gap parts words", 0,
         "BT /F10 12 Tf 72 700 Td [<00010002>-200<00030004>] TJ ET", "ab cd", nullptr},
        // F11 has no space glyph (its codes 32 and 160 show a w): the width of the glyph after a gap tells
        // (a tenth of an em for the digit 2), but never less than a kern of 0.15 em: the X and the
        // 2 of the LaTeX2e logo stay one word while a narrow word space still parts two words
        {"font without a space glyph: a kern of 0.15 em stays inside the word", 0,
         "BT /F11 12 Tf 72 700 Td [(X)-150(2)] TJ ET", "X2", nullptr},
        {"font without a space glyph: a tight line's word spaces of 0.15 em part words", 0,
         "BT /F11 12 Tf 72 700 Td [(a)-150(tightly)-149(set)-150(line)] TJ ET", "a tightly set line", nullptr},
        {"font without a space glyph: a gap just over 0.15 em parts words", 0,
         "BT /F11 12 Tf 72 700 Td [(the)-155(2)-155(words)] TJ ET", "the 2 words", nullptr},
        {"letter-spaced words keep their gap", 0, "BT /F1 12 Tf 2 Tc 72 700 Td [(LETTER) -700 (SPACED)] TJ ET",
         "LETTER SPACED", nullptr},
        // the text layer joins the objects of one line with a space, whichever way the line runs
        {"two objects on a rotated line", 0,
         "BT /F1 12 Tf 0 1 -1 0 100 300 Tm (Hello) Tj 0 1 -1 0 100 340 Tm (World) Tj ET", nullptr,
         [](const PageText& t) { EXPECT_EQ(t.layer_text(), "Hello World"); }},
        {"two objects on a page turned by 90 degrees", 90, "BT /F1 12 Tf 72 700 Td (Hello) Tj 40 0 Td (World) Tj ET",
         nullptr, [](const PageText& t) { EXPECT_EQ(t.layer_text(), "Hello World"); }},
        {"two objects on an upright line", 0, "BT /F1 12 Tf 72 700 Td (Hello) Tj 40 0 Td (World) Tj ET", "Hello |World",
         [](const PageText& t) { EXPECT_EQ(t.layer_text(), "Hello World"); }},
        {"unknown glyph name of a math font", 0, "BT /F2 12 Tf 72 700 Td (P) Tj ET", "\xE2\x88\x91",
         [](const PageText& t) {
             ASSERT_EQ(t.spans.size(), 1u);
             EXPECT_EQ(t.spans[0].chars.at(0).unicode, 0x2211);
         }},
        {"actual text replaces its glyphs", 0,
         "BT /F1 12 Tf 72 700 Td /Span << /ActualText (ffi) >> BDC (XYZ) Tj EMC ( rest) Tj ET", "ffi| rest",
         [](const PageText& t) {
             ASSERT_FALSE(t.spans.empty());
             const auto& chars = t.spans[0].chars;
             ASSERT_GE(chars.size(), 3u);
             // the first char covers the three glyphs it replaces; the others are its pieces
             EXPECT_GT(chars[0].box.right - chars[0].box.left, 15.0f);
             EXPECT_EQ(chars[1].box.left, chars[0].box.left);
         }},
        // the symbol font's angle brackets are the mathematical ones, its code 110 the backslash
        // of a command name and its code 15 the bullet of a list
        {"TeX symbol font: angle brackets and backslash", 0, "BT /F4 10 Tf 72 700 Td (h\\156i) Tj ET",
         "\xE2\x9F\xA8\\\xE2\x9F\xA9", nullptr},
        {"TeX symbol font: list bullet and open bullet", 0, "BT /F4 10 Tf 72 700 Td (\\017) Tj 0 -12 Td (\\016) Tj ET",
         "\xE2\x80\xA2|\xE2\x97\xA6", nullptr},
        // "spec" ends at 93.12; a bracket one italic correction (0.135 em) later closes the word,
        // one word space (0.25 em) later it stands apart
        {"italic correction before a closing bracket", 0,
         "BT /F1 10 Tf 72 700 Td (spec) Tj ET BT /F4 10 Tf 94.47 700 Td (i) Tj ET", "spec|\xE2\x9F\xA9", nullptr},
        {"word space before a closing bracket", 0,
         "BT /F1 10 Tf 72 700 Td (spec) Tj ET BT /F4 10 Tf 95.62 700 Td (i) Tj ET", "spec |\xE2\x9F\xA9", nullptr},
        // a page shown in miniature: lines 1.8 points apart keep their words
        {"text of one and a half points keeps its lines apart", 0,
         "BT /F1 1.5 Tf 72 700 Td (Hello, here is some text) Tj 0 -1.8 Td (that should look like this) Tj "
         "0 -1.8 Td (if you read it all) Tj ET",
         "Hello, here is some text|that should look like this|if you read it all", nullptr},
        // a watermark turned across the page, drawn first as a long and a shorter text at one
        // place: the lines of the page keep their word spaces
        {"lines beside a turned watermark keep their spaces", 0,
         "q 0.7071 0.7071 -0.7071 0.7071 150 300 cm BT /F1 40 Tf 0 0 Td (DRAFT COPY) Tj ET "
         "BT /F1 40 Tf 0 0 Td (DRAFT) Tj ET Q "
         "BT /F1 10 Tf 300 600 Td [(Lorem)-477(ipsum)-477(dolor)] TJ ET BT /F1 10 Tf 160 380 Td (sit amet) Tj ET",
         nullptr,
         [](const PageText& t) {
             const std::string all = t.joined();
             EXPECT_NE(all.find("Lorem ipsum dolor"), std::string::npos) << all;
         }},
        // the page is 612 points wide: a line set flush with its right edge, whose last glyph
        // crosses it by a fraction of a point, keeps its text; a line set beyond the edge does not
        {"a line whose last glyph crosses the page edge keeps its text", 0,
         "BT /F1 10 Tf 592.2 700 Td (wide) Tj ET BT /F1 10 Tf 640 650 Td (outside) Tj ET", "wide",
         [](const PageText& t) {
             ASSERT_FALSE(t.facts.chars.empty());
             EXPECT_GT(t.facts.chars[3].char_box.right, 612.0f);
         }},
        // a table row of a double-page spread runs off the page: the glyphs on the page stay
        {"a line running off the page keeps its glyphs on the page", 0,
         "BT /F1 10 Tf 540 650 Td (1972 1973 1974 1975 1976 1977 1978 1979 1980) Tj ET", nullptr,
         [](const PageText& t) {
             ASSERT_EQ(t.spans.size(), 1u);
             EXPECT_EQ(t.spans[0].text.rfind("1972 1973 1974", 0), 0u) << t.spans[0].text;
             EXPECT_EQ(t.spans[0].text.find("1980"), std::string::npos) << t.spans[0].text;
             EXPECT_LT(t.spans[0].bbox.left, 612.0f);
             EXPECT_EQ(t.spans[0].char_count, static_cast<int>(t.spans[0].chars.size()));
         }},
        // a mark painted later inside the first words' box stretches their content range over
        // the words after the formula: their made-up spaces stay with them
        {"spaces after a formula stay with their words", 0,
         "BT /F1 10 Tf 72 700 Td (subset of) Tj ET BT /F1 10 Tf 125 700 Td (C) Tj ET BT /F1 7 Tf 132 698.5 Td (i) Tj "
         "ET "
         "BT /F1 10 Tf 136 700 Td [(.)-519(Note)-358(that)-358(the)] TJ ET BT /F1 10 Tf 80 697 Td (^) Tj ET",
         nullptr,
         [](const PageText& t) {
             const std::string all = t.joined();
             EXPECT_NE(all.find(". Note that the"), std::string::npos) << all;
         }},
        // the same with a mark painted over the line above: the spaces of the lower line
        // stay on their baseline
        {"spaces of a line stay off the line above", 0,
         "BT /F1 10 Tf 72 700 Td (first line of text) Tj ET BT /F1 10 Tf 72 689 Td [(second)-500(line)-500(words)] TJ "
         "ET "
         "BT /F1 10 Tf 100 700 Td (!) Tj ET",
         nullptr,
         [](const PageText& t) {
             const std::string all = t.joined();
             EXPECT_NE(all.find("second line words"), std::string::npos) << all;
         }},
        // F6 names code 27 "f_i" and code 28 "f_f_l.alt": ligatures named by their letters
        {"ligature glyph named by its letters", 0, "BT /F6 12 Tf 72 700 Td (\\033le \\034y) Tj ET", "file ffly",
         nullptr},
        // a tightly cropped figure: the first letter pokes a fraction of a point past the
        // left edge, the tall letters of the top line past the top edge
        {"glyphs poking past the left and top edges stay", 0,
         "BT /F1 12 Tf -1.5 700 Td (luamesh) Tj ET BT /F1 12 Tf 72 784 Td (Hello) Tj ET", nullptr,
         [](const PageText& t) {
             const std::string all = t.joined();
             EXPECT_NE(all.find("luamesh"), std::string::npos) << all;
             EXPECT_NE(all.find("Hello"), std::string::npos) << all;
         }},
        // F7: a Type 3 bitmap font declaring a box of 1000 units under a unit font matrix,
        // used at 0.1 points: its glyphs (4 by 7 points) keep boxes of their own height, so
        // lines 12 points apart stay apart
        {"Type 3 font with an oversized box keeps its lines apart", 0,
         "BT /F7 0.1 Tf 72 700 Td (AAB) Tj 0 -12 Td (BA) Tj ET", "AAB|BA",
         [](const PageText& t) {
             for (const auto& s : t.spans) EXPECT_LT(s.bbox.bottom - s.bbox.top, 12.0f) << s.text;
         }},
        // a page painted twice (two versions of a page laid over each other): the glyphs of
        // the copy fall on the first one's and read once, with one made-up space in the gap
        // between the words, not after the next glyph
        {"made-up spaces of text painted twice share their gap", 0,
         "BT /F1 12 Tf 72 700 Td [(Matrix)-333(Overview)] TJ ET BT /F1 12 Tf 72 600 Td (Elsewhere) Tj ET "
         "BT /F3 12 Tf 72 700 Td [(Matrix)-333(Overview)] TJ ET",
         nullptr,
         [](const PageText& t) {
             float x_right = 0.0f, o_left = 1e9f;
             int spaces = 0;
             for (const auto& s : t.spans) {
                 for (const auto& c : s.chars) {
                     if (c.unicode == 'x') x_right = std::max(x_right, c.box.right);
                     if (c.unicode == 'O') o_left = std::min(o_left, c.origin.x);
                 }
             }
             for (const auto& s : t.spans) {
                 for (size_t k = 0; k < s.chars.size(); ++k) {
                     const auto& c = s.chars[k];
                     if (c.unicode != 0x20) continue;
                     ++spaces;
                     EXPECT_LT(c.box.left, o_left) << t.joined();
                     EXPECT_GE(c.box.left, x_right - 0.5f) << t.joined();
                     if (k > 0) {
                         EXPECT_NE(s.chars[k - 1].unicode, 'O') << t.joined();
                     }
                 }
             }
             EXPECT_EQ(spaces, 1) << t.layer_text();
             EXPECT_EQ(t.joined().find("Matrix Overview"), t.joined().rfind("Matrix Overview")) << t.joined();
             EXPECT_NE(t.joined().find("Matrix Overview"), std::string::npos) << t.joined();
         }},
        // a line of large letters whose rectangle takes a small line set over it: a made-up
        // space of the small line starts after its own glyph, not after a large letter
        // reaching past the next word
        {"a made-up space starts after a glyph of its own line", 0,
         "BT /F1 40 Tf 72 700 Td (WWW) Tj ET BT /F1 10 Tf 100 712 Td [(ab)-333(cd)] TJ ET", nullptr,
         [](const PageText& t) {
             const std::string all = t.joined();
             // the glyphs interleave, so the space opens the piece of "cd"
             EXPECT_NE(all.find("|ab|"), std::string::npos) << all;
             EXPECT_NE(all.find("| cd|"), std::string::npos) << all;
         }},
        {"a real space has the height of the font", 0, "BT /F1 12 Tf 72 700 Td (a b) Tj ET", "a b",
         [](const PageText& t) {
             ASSERT_EQ(t.spans.size(), 1u);
             const auto& space = t.spans[0].chars.at(1);
             ASSERT_EQ(space.unicode, 0x20);
             EXPECT_GT(space.box.bottom - space.box.top, 9.0f);
             EXPECT_GT(space.box.right - space.box.left, 2.0f);
         }},
        // F8 is an icon font whose ToUnicode map gives U+FFFD for its glyph 0xE6: the text keeps
        // the replacement character, not the glyph number read as a letter ("\u00E6")
        // a block of lines set at 20 degrees: the upright box around each line also covers
        // parts of its neighbours, whose letters stay on their own lines
        {"lines set at a slant keep their words", 0,
         "q 0.9397 0.342 -0.342 0.9397 100 400 cm BT /F1 10 Tf 0 0 Td (Rue des Mots and more) Tj "
         "0 -12 Td (Second line of text) Tj 0 -12 Td (Third line here) Tj ET Q",
         "Rue des Mots and more|Second line of text|Third line here", nullptr},
        // the same block run across a large numeral drawn before it at the same slant
        {"lines set at a slant across a large glyph keep their words", 0,
         "q 0.9397 0.342 -0.342 0.9397 100 400 cm BT /F1 150 Tf -30 -20 Td (6) Tj ET "
         "BT /F1 10 Tf 0 0 Td (Rue des Mots and more) Tj 0 -12 Td (Second line of text) Tj ET Q",
         nullptr,
         [](const PageText& t) {
             const std::string all = t.joined();
             EXPECT_NE(all.find("Rue des Mots and more"), std::string::npos) << all;
             EXPECT_NE(all.find("Second line of text"), std::string::npos) << all;
         }},
        // the spaces of an actual text stay between its words, and a math font's code table
        // does not reread its first letter by the glyph's code ("<" of CMSY10 is U+211C)
        {"actual text with spaces keeps its word order", 0,
         "BT /F1 12 Tf 72 700 Td (The ) Tj /Span << /ActualText (set of reals) >> BDC (R) Tj EMC ( is big) Tj ET",
         "The |set of reals| is big", nullptr},
        {"actual text over a math symbol keeps its letters", 0,
         "BT /F4 10 Tf 72 700 Td /Span << /ActualText (set) >> BDC (<) Tj EMC ET", "set", nullptr},
        // "cmd{" is followed in the content by a number far along the line (a section
        // reference), then by "arg}" drawn right where "cmd{" ends: the made-up space that the
        // far number gave "cmd{" does not split the word
        {"a space filled by a glyph drawn later goes", 0,
         "BT /F1 10 Tf 72 700 Td (cmd{) Tj ET BT /F1 10 Tf 400 696.5 Td (9.2) Tj ET "
         "BT /F1 10 Tf 94.23 700 Td (arg}) Tj ET",
         "cmd{|arg}|9.2", nullptr},
        // a margin note set partly beyond the page's left edge: the glyphs on the page stay (the
        // e, which crosses the edge, shows in part and stays too)
        {"line starting beyond the left edge keeps its part on the page", 0,
         "BT /F1 10 Tf -25 700 Td (abcdefghij klmnop) Tj ET BT /F1 10 Tf 100 700 Td (is a note.) Tj ET", nullptr,
         [](const PageText& t) {
             const std::string all = t.joined();
             EXPECT_EQ(all.rfind("efghij klmnop", 0), 0u) << all;
             EXPECT_NE(all.find("|is a note."), std::string::npos) << all;
         }},
        // accents a typesetter draws as glyphs of their own, centred over their letters (a
        // dieresis over u, an acute over a dotless i), compose with them; an accent standing
        // beside a letter stays as it is
        {"accents drawn over letters compose with them", 0,
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (fu) Tj 1 0 0 1 75.895 700 Tm (\\250) Tj 1 0 0 1 80.34 700 Tm (r "
         "f) Tj 1 0 0 1 89.67 700 Tm (i) Tj 1 0 0 1 89.115 700 Tm (\\264) Tj 1 0 0 1 91.89 700 Tm (sica "
         "\\250 u) Tj ET",
         nullptr,
         [](const PageText& t) {
             std::string all = t.joined();
             std::erase(all, '|');  // the pieces of the line, each drawn by its own operator
             EXPECT_EQ(all, "f\u00FCr f\u00EDsica \u00A8 u");
         }},
        {"glyph mapped to the replacement character keeps it", 0, "BT /F8 12 Tf 72 700 Td <00E600E7> Tj ET",
         "\xEF\xBF\xBD\xC3\xA7", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        eng::PdfBuilder b;
        const int f1 = b.add_standard_font("Helvetica");
        const int f2 = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /CMEX10 /Encoding << /Type /Encoding "
            "/Differences [80 /summationtext] >> >>");
        const int f3 = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
            "/BaseEncoding /WinAnsiEncoding /Differences [32 /w] >> >>");
        const int d4 = b.add_object(
            "<< /Type /FontDescriptor /FontName /CMSY10 /Flags 4 /FontBBox [-29 -960 1116 775] /ItalicAngle 0 "
            "/Ascent 750 /Descent -250 /CapHeight 683 /StemV 40 >>");
        std::string widths;  // codes 14 to 110: bullets 500, angle brackets 389, backslash 500
        for (int code = 14; code <= 110; ++code) widths += code == 104 || code == 105 ? "389 " : "500 ";
        const int f4 =
            b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /CMSY10 /FirstChar 14 /LastChar 110 /Widths [" +
                         widths + "] /FontDescriptor " + std::to_string(d4) + " 0 R >>");
        const int f6 = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
            "/BaseEncoding /WinAnsiEncoding /Differences [27 /f_i /f_f_l.alt] >> >>");
        const int g7 = b.add_stream("", "50 0 0 0 40 70 d1 0 0 40 70 re f");
        const int f7 = b.add_object(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [1 0 0 1 0 0] "
            "/CharProcs << /A " +
            std::to_string(g7) + " 0 R /B " + std::to_string(g7) +
            " 0 R >> /Encoding << /Type /Encoding /Differences [65 /A /B] >> /FirstChar 65 "
            "/LastChar 66 /Widths [50 50] /Resources << >> >>");
        const int f8 = add_cid_font(b, "FontAwesome", {0xFFFD, 0xE7}, false, 0xE6);
        std::string widths9 = "320";  // codes 1 to 122: the space at code 1, a wide glyph at 32, letters 500
        for (int code = 2; code <= 122; ++code) widths9 += code == 32 ? " 1000" : " 500";
        const int tu9 =
            b.add_stream("",
                         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /S def "
                         "1 begincodespacerange <00> <FF> endcodespacerange\n2 beginbfchar\n<01> <0020>\n<20> <2014>\n"
                         "endbfchar\n1 beginbfrange\n<61> <7A> <0061>\nendbfrange endcmap CMapName currentdict /CMap "
                         "defineresource pop end end");
        const int f9 = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 122 "
            "/Widths [" +
            widths9 + "] /ToUnicode " + std::to_string(tu9) + " 0 R >>");
        const int f10 =
            add_cid_font(b, "IdentitySans", {'a', 'b', 'c', 'd'}, false, 1, "/DW 280 /W [1 [500 500 500 500]]");
        const int f11 = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
            "/BaseEncoding /WinAnsiEncoding /Differences [32 /w 160 /w] >> >>");
        const auto t = read(b, row.content,
                            "<< /Font << /F1 " + std::to_string(f1) + " 0 R /F2 " + std::to_string(f2) + " 0 R /F3 " +
                                std::to_string(f3) + " 0 R /F4 " + std::to_string(f4) + " 0 R /F6 " +
                                std::to_string(f6) + " 0 R /F7 " + std::to_string(f7) + " 0 R /F8 " +
                                std::to_string(f8) + " 0 R /F9 " + std::to_string(f9) + " 0 R /F10 " +
                                std::to_string(f10) + " 0 R /F11 " + std::to_string(f11) + " 0 R >> >>",
                            row.rotate);
        if (row.expected) {
            EXPECT_EQ(t.joined(), row.expected);
        }
        if (row.extra) row.extra(t);
    }
}

// One word painted again and again at one place: the page draws a form that draws a form ... that
// shows "Hi", each form drawing the next `fanout` times. The font has no name, so the text layer
// takes no copy for a copy of another (every text object gets a face of its own). A few copies are
// all kept, as the page paints them; of thousands a few dozen are: the steps that compare chars
// with the chars of their line would each be quadratic in them.
TEST_F(TextPages, AWordStackedAtOnePlaceKeepsAFewCopies) {
    struct Row {
        const char* name;
        std::vector<int> fanout;  // per form, outermost first
        int least, most;          // copies of the word the page's spans hold
    };
    const Row rows[] = {
        {"three copies", {3}, 3, 3},
        {"thirty-two copies, all shown", {32}, 32, 32},
        {"thirty-three copies, the last one not shown", {33}, 32, 32},
        {"a thousand copies", {10, 10, 10}, 1, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        eng::PdfBuilder b;
        const eng::Rect page_box{0, 0, 612, 792};
        int inner = b.add_form("BT /F1 12 Tf 72 700 Td (Hi) Tj ET", page_box,
                               "<< /Font << /F1 << /Type /Font /Subtype /Type1 >> >> >>");
        for (auto level = row.fanout.rbegin(); level != row.fanout.rend(); ++level) {
            std::string draws;
            for (int k = 0; k < *level; ++k) draws += "q /X Do Q ";
            inner = b.add_form(draws, page_box, "<< /XObject << /X " + std::to_string(inner) + " 0 R >> >>");
        }
        const auto t = read(b, "/X Do", "<< /XObject << /X " + std::to_string(inner) + " 0 R >> >>");
        int copies = 0, second_letters = 0;
        for (const auto& s : t.spans) {
            copies += static_cast<int>(std::count(s.text.begin(), s.text.end(), 'H'));
            second_letters += static_cast<int>(std::count(s.text.begin(), s.text.end(), 'i'));
        }
        EXPECT_GE(copies, row.least) << t.joined();
        EXPECT_LE(copies, row.most) << t.joined().substr(0, 200);
        EXPECT_EQ(second_letters, copies) << t.joined().substr(0, 200);
    }
}

// Copies count as one stack only within one 1/64 pt square: copies a hair either side of the
// square edge at x = 0 (one side's coordinates below zero) are two stacks, each kept whole.
TEST_F(TextPages, CopiesEitherSideOfASquareEdgeAreTwoStacks) {
    struct Row {
        const char* name;
        std::vector<double> xs;  // one copy of the word at each
        int shown;
    };
    const std::vector<double> left(20, -0.004), right(20, 0.004), one_place(40, 0.004);
    std::vector<double> both = left;
    both.insert(both.end(), right.begin(), right.end());
    const Row rows[] = {
        {"forty copies in one square", one_place, 32},
        {"twenty copies either side of the edge", both, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        eng::PdfBuilder b;
        std::string content;
        char buf[96];
        for (double x : row.xs) {
            std::snprintf(buf, sizeof buf, "BT /F1 12 Tf %.3f 700 Td (Hi) Tj ET ", x);
            content += buf;
        }
        const auto t = read(b, content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 >> >> >>");
        int copies = 0;
        for (const auto& s : t.spans) copies += static_cast<int>(std::count(s.text.begin(), s.text.end(), 'H'));
        EXPECT_EQ(copies, row.shown) << t.joined().substr(0, 200);
    }
}

// Runs one after another in two fonts, at two sizes, filled and stroked: each run takes the page
// font found for its own font, size and style, whatever the run before it asked for.
TEST_F(TextPages, EachRunTakesThePageFontOfItsOwnFontSizeAndStyle) {
    eng::PdfBuilder b;
    const int helvetica = b.add_standard_font("Helvetica");
    const int times = b.add_standard_font("Times-Roman");
    const std::string of_helvetica = "pdf-font-object:" + std::to_string(helvetica) + "|";
    const std::string of_times = "pdf-font-object:" + std::to_string(times) + "|";
    const PageFontLookup lookup = [&](bool bold, bool italic, float size,
                                      const std::string& identity) -> std::optional<PageFontMatch> {
        std::string face = identity.rfind(of_helvetica, 0) == 0 ? "H" : identity.rfind(of_times, 0) == 0 ? "T" : "?";
        if (bold) face += "b";
        if (italic) face += "i";
        return PageFontMatch{face + std::to_string(std::lround(size)), olvan::common::kFontLanguageLatin, 50.0f + size};
    };
    const auto t = read(
        b,
        "BT /F1 12 Tf 72 700 Td (Alpha) Tj ET BT /F2 12 Tf 72 680 Td (Beta) Tj ET "
        "BT /F1 12 Tf 72 660 Td (Gamma) Tj ET BT /F1 20 Tf 72 630 Td (Delta) Tj ET "
        "BT /F1 20 Tf 72 600 Td 2 Tr (Echo) Tj ET BT /F2 20 Tf 72 570 Td 0 Tr (Foxtrot) Tj ET "
        "BT /F2 12 Tf 72 550 Td (Golf) Tj ET",
        "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(times) + " 0 R >> >>", 0, lookup);
    struct Row {
        const char* word;
        const char* family;
        const std::string& identity_start;
        float size;
    };
    const Row rows[] = {
        {"Alpha", "H12", of_helvetica, 12}, {"Beta", "T12", of_times, 12},      {"Gamma", "H12", of_helvetica, 12},
        {"Delta", "H20", of_helvetica, 20}, {"Echo", "Hb20", of_helvetica, 20}, {"Foxtrot", "T20", of_times, 20},
        {"Golf", "T12", of_times, 12},
    };
    ASSERT_EQ(t.spans.size(), std::size(rows)) << t.joined();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const auto it = std::find_if(t.spans.begin(), t.spans.end(),
                                     [&](const TextSpan& s) { return s.text.rfind(row.word, 0) == 0; });
        ASSERT_NE(it, t.spans.end()) << t.joined();
        EXPECT_EQ(it->style.font_name, row.family);
        EXPECT_EQ(it->style.installed_family, row.family);
        EXPECT_EQ(it->source_font_identity.rfind(row.identity_start, 0), 0u) << it->source_font_identity;
        EXPECT_NEAR(it->style.line_height, (50.0f + row.size) * row.size / 72.0f, 0.01f);
    }
}

// A line of many words, each its own text object, drawn out of order: every word's rectangle
// finds its own glyphs among the many of the line that lie on either side of it.
TEST_F(TextPages, EveryRunOfALongLineFindsItsOwnGlyphs) {
    constexpr int kWords = 40;
    const int order[] = {7, 31, 0, 22, 15, 39, 3, 28, 11, 19};  // drawn first, the others after
    std::vector<bool> drawn(kWords, false);
    std::string content;
    const auto draw = [&](int w) {
        char buf[96];
        // words of two letters, 14 pt apart: "Aa" at 20, "Bb" at 34, ...
        std::snprintf(buf, sizeof buf, "BT /F1 10 Tf %d 700 Td (%c%c) Tj ET ", 20 + 14 * w, 'A' + w % 26,
                      'a' + (w * 7) % 26);
        content += buf;
        drawn[static_cast<size_t>(w)] = true;
    };
    for (int w : order) draw(w);
    for (int w = kWords - 1; w >= 0; --w) {
        if (!drawn[static_cast<size_t>(w)]) draw(w);
    }
    const auto t = helvetica(content);
    std::string expected;
    for (int w = 0; w < kWords; ++w) {
        if (!expected.empty()) expected += "|";
        expected += static_cast<char>('A' + w % 26);
        expected += static_cast<char>('a' + (w * 7) % 26);
    }
    std::vector<TextSpan> by_left = t.spans;
    std::sort(by_left.begin(), by_left.end(),
              [](const TextSpan& a, const TextSpan& b) { return a.bbox.left < b.bbox.left; });
    std::string got;
    for (const auto& s : by_left) {
        if (!got.empty()) got += "|";
        std::string word = s.text;
        while (!word.empty() && word.back() == ' ') word.pop_back();
        got += word;
    }
    EXPECT_EQ(got, expected) << t.joined();
}

// A line of words of very different sizes on one baseline (their glyph tops many points apart),
// drawn out of order, and a line just below it: each word's rectangle takes its own glyphs and
// none of the neighbouring words' or the next line's.
TEST_F(TextPages, WordsOfMixedSizesOnOneLineFindTheirOwnGlyphs) {
    struct Word {
        int size;
        double x;
        const char* text;
    } words[] = {{30, 300, "Big"}, {8, 72, "tiny"}, {18, 200, "mid"}, {8, 360, "end"}, {30, 100, "Top"}};
    std::string content;
    for (const Word& w : words) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "BT /F1 %d Tf %g 700 Td (%s) Tj ET ", w.size, w.x, w.text);
        content += buf;
    }
    content += "BT /F1 8 Tf 72 690 Td (below) Tj ET";
    const auto t = helvetica(content);
    std::vector<std::string> got;
    for (const auto& s : t.spans) {
        std::string word = s.text;
        while (!word.empty() && word.back() == ' ') word.pop_back();
        if (!word.empty()) got.push_back(word);
    }
    std::sort(got.begin(), got.end());
    const std::vector<std::string> expected = {"Big", "Top", "below", "end", "mid", "tiny"};
    EXPECT_EQ(got, expected) << t.joined();
}

TEST_F(TextPages, ARectangleThatTakesNoGlyphLeavesTheOtherRunsAsTheyWere) {
    // A selection rectangle over an empty part of the page, put among the others, gives no run;
    // the runs around it keep their glyphs, text, box and first index. One text object per line,
    // and lines made of several objects.
    const std::vector<std::string> pages = {
        "BT /F1 12 Tf 72 700 Td (first line) Tj 0 -20 Td (second line) Tj 0 -20 Td (third) Tj ET",
        "BT /F1 12 Tf 72 700 Td (first) Tj ( line) Tj 0 -20 Td (second) Tj ( line) Tj ET",
    };
    for (const std::string& content : pages) {
        PageText t = helvetica(content);
        ASSERT_GE(t.spans.size(), 2u) << t.joined();
        ASSERT_GE(t.facts.rects.size(), 1u);
        const PdfBox empty_place{300.0f, 400.0f, 360.0f, 412.0f};  // nothing is painted there
        t.facts.rects.insert(t.facts.rects.begin() + 1, empty_place);
        t.facts.rects.insert(t.facts.rects.begin(), empty_place);
        const std::vector<TextSpan> spans = extract_page_text(t.facts, {}, nullptr);
        ASSERT_EQ(spans.size(), t.spans.size()) << content;
        for (size_t i = 0; i < spans.size(); ++i) {
            SCOPED_TRACE(t.spans[i].text);
            EXPECT_EQ(spans[i].text, t.spans[i].text);
            EXPECT_EQ(spans[i].chars.size(), t.spans[i].chars.size());
            EXPECT_EQ(spans[i].first_source_index, t.spans[i].first_source_index);
            EXPECT_EQ(spans[i].bbox, t.spans[i].bbox);
            ASSERT_GE(spans[i].first_source_index, 0);
            // The first index names the run's first glyph.
            EXPECT_EQ(static_cast<uint32_t>(spans[i].chars.front().unicode),
                      t.facts.chars[static_cast<size_t>(spans[i].first_source_index)].unicode);
        }
    }
}

// Each char carries the fill it was painted with, as bytes: runs of one colour after another, a
// colour met again after another, and a grey half way between the channel's steps.
TEST_F(TextPages, EachCharCarriesItsOwnFill) {
    const auto t = helvetica(
        "BT /F1 12 Tf 72 700 Td 1 0 0 rg (Re) Tj 0 0 1 rg (Bl) Tj 1 0 0 rg (Rd) Tj 0.5 g (Gy) Tj "
        "0 0.2 1 rg (Mx) Tj ET");
    struct Expected {
        char letter;
        uint8_t r, g, b;
    };
    const Expected expected[] = {{'R', 255, 0, 0},  {'e', 255, 0, 0}, {'B', 0, 0, 255},     {'l', 0, 0, 255},
                                 {'R', 255, 0, 0},  {'d', 255, 0, 0}, {'G', 128, 128, 128}, {'y', 128, 128, 128},
                                 {'M', 0, 51, 255}, {'x', 0, 51, 255}};
    std::vector<const PdfCharInfo*> letters;
    for (const PdfCharInfo& c : t.facts.chars) {
        if (c.unicode > 0x20) letters.push_back(&c);
    }
    ASSERT_EQ(letters.size(), std::size(expected)) << t.layer_text();
    for (size_t i = 0; i < letters.size(); ++i) {
        SCOPED_TRACE(std::string(1, expected[i].letter) + " at " + std::to_string(i));
        const PdfCharInfo& c = *letters[i];
        EXPECT_EQ(c.unicode, static_cast<uint32_t>(expected[i].letter));
        EXPECT_TRUE(c.has_fill);
        EXPECT_EQ(c.fill_r, expected[i].r);
        EXPECT_EQ(c.fill_g, expected[i].g);
        EXPECT_EQ(c.fill_b, expected[i].b);
        EXPECT_EQ(c.fill_a, 255);
    }
}
