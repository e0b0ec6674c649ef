// Span clean-up after extraction: gaps, line-end hyphens, reading order and overlaps.

#include <gtest/gtest.h>

#include "layout/algorithm.h"
#include "pdf/pdf_text_extract.h"

using namespace quarnel::base;
using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

// A horizontal span whose chars sit at the given left edges (6 pt wide, 10 pt high).
TextSpan span_at(const std::string& text, std::vector<float> lefts, float top = 100, int first_index = 0,
                 float height = 10) {
    TextSpan s;
    for (size_t i = 0; i < text.size(); ++i) {
        Char c;
        c.unicode = static_cast<unsigned char>(text[i]);
        c.char_code = c.unicode;
        c.box = {lefts[i], top, lefts[i] + 6, top + height};
        c.origin = {lefts[i], top + 8};
        c.descent = -2;
        c.source_index = first_index + static_cast<int>(i);
        s.chars.push_back(c);
    }
    s.cleanup(true);
    s.style.font_size = 10;
    return s;
}

std::vector<std::string> texts(const std::vector<TextSpan>& spans) {
    std::vector<std::string> out;
    for (const auto& s : spans) out.push_back(s.text);
    return out;
}

}  // namespace

TEST(TextSpanCleanup, GapSplitPiecesGetTheirText) {
    // "ab", a 40 pt gap, "12", another gap, "cd": three spans, each with its own text.
    std::vector<TextSpan> spans{span_at("ab12cd", {0, 6, 52, 58, 120, 126})};
    finish_page_spans(spans);
    EXPECT_EQ(texts(spans), (std::vector<std::string>{"ab", "12", "cd"}));
    for (const auto& s : spans) EXPECT_EQ(s.char_count, static_cast<int>(s.chars.size()));
}

TEST(TextSpanCleanup, LineEndHyphenSplitOff) {
    TextSpan s = span_at("con-", {0, 6, 12, 18});
    s.chars.back().is_generated_hyphen = true;
    std::vector<TextSpan> spans{s};
    finish_page_spans(spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].text, "con");
    EXPECT_EQ(spans[1].text, "-");
    EXPECT_TRUE(spans[1].style.is_line_end_hyphen);
    EXPECT_FALSE(spans[0].style.is_line_end_hyphen);

    TextSpan lone = span_at("-", {0});
    lone.chars[0].is_generated_hyphen = true;
    EXPECT_FALSE(split_hyphen(lone).style.is_line_end_hyphen);  // one char: never split
    EXPECT_EQ(lone.chars.size(), 1u);
}

TEST(TextSpanCleanup, ReadingOrderAndDuplicates) {
    std::vector<TextSpan> spans{span_at("zz", {300, 306}, 200, 10), span_at("bb", {100, 106}, 100, 4),
                                span_at("aa", {0, 6}, 100, 0)};
    finish_page_spans(spans);
    EXPECT_EQ(texts(spans), (std::vector<std::string>{"aa", "bb", "zz"}));

    // The same word drawn twice 0.3 pt apart: one span remains, covering both.
    std::vector<TextSpan> twice{span_at("wordwide", {0, 6, 12, 18, 24, 30, 36, 42}, 100, 0),
                                span_at("wordwide", {0.3f, 6.3f, 12.3f, 18.3f, 24.3f, 30.3f, 36.3f, 42.3f}, 100, 8)};
    finish_page_spans(twice);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_FLOAT_EQ(twice[0].bbox.left, 0);
    EXPECT_FLOAT_EQ(twice[0].bbox.right, 48.3f);
}

TEST(TextSpanCleanup, TrimmingNeverDropsAChar) {
    // A short span within a taller, longer span's width on the same line whose centres lie
    // outside each other: trimming must not erase it (with its chars) from the page.
    std::vector<TextSpan> spans{span_at("xy", {0, 6}, 100, 0),
                                span_at("LONGERTEXT", {0, 6, 12, 18, 24, 30, 36, 42, 48, 54}, 105.5f, 2, 20)};
    finish_page_spans(spans);
    size_t chars = 0;
    for (const auto& s : spans) chars += s.chars.size();
    EXPECT_EQ(chars, 12u);

    // Partly overlapping spans with different texts are trimmed to abut.
    std::vector<TextSpan> abut{span_at("abcd", {0, 6, 12, 18}, 100, 0), span_at("efgh", {20, 26, 32, 38}, 100, 4)};
    finish_page_spans(abut);
    ASSERT_EQ(abut.size(), 2u);
    EXPECT_FLOAT_EQ(abut[0].bbox.right, 20);
}

TEST(TextSpanCleanup, BlankSpansTabsAndSqueezedSpaces) {
    TextSpan tab = span_at("\t", {0});
    TextSpan word = span_at("a\tb", {50, 56, 62}, 100, 3);
    // A zero-descent space overlapping the previous glyph by more than half its width.
    TextSpan squeezed = span_at("x y", {100, 106, 112}, 100, 10);
    squeezed.chars[1].descent = 0;
    squeezed.chars[1].box = {103, 100, 108, 110};
    std::vector<TextSpan> spans{tab, word, squeezed};
    finish_page_spans(spans);
    EXPECT_EQ(texts(spans), (std::vector<std::string>{"a b", "xy"}));
}

TEST(TextSpanCleanup, MadeUpSpacesOfATurnedLineStay) {
    // A line running up the page (a turned table's header): glyph boxes lie left of the baseline
    // at x = 100, the made-up spaces between the words have no width across the page and no
    // descent. Measured along the line they fill the gaps, so they stay; a space squeezed into a
    // glyph along the line still goes.
    const auto turned = [](const std::string& text, std::vector<float> bottoms, int squeezed) {
        TextSpan s;
        s.angle = 3.0f * 3.14159265f / 2.0f;
        for (size_t i = 0; i < text.size(); ++i) {
            Char c;
            c.unicode = static_cast<unsigned char>(text[i]);
            c.char_code = c.unicode;
            c.origin = {100, bottoms[i]};
            c.descent = -2;
            c.box = {93, bottoms[i] - 6, 101, bottoms[i]};
            if (text[i] == ' ') {
                c.descent = 0;
                c.keep = true;
                c.box = {100, bottoms[i] - (static_cast<int>(i) == squeezed ? 6.0f : 12.0f), 100.001f, bottoms[i]};
            }
            s.chars.push_back(c);
        }
        s.cleanup(true);
        s.style.font_size = 11;
        return s;
    };
    std::vector<TextSpan> header{turned("ab cd", {300, 294, 288, 276, 270}, -1)};
    finish_page_spans(header);
    EXPECT_EQ(texts(header), (std::vector<std::string>{"ab cd"}));
    std::vector<TextSpan> tight{turned("ab cd", {300, 294, 288, 285, 279}, 2)};
    finish_page_spans(tight);
    EXPECT_EQ(texts(tight), (std::vector<std::string>{"abcd"}));
}

TEST(TextSpanCleanup, MadeUpSpaceBeforeAnOverhangingItalicStays) {
    // "th ff" in italics: the made-up space runs from the end of "h" to the pen position of the
    // ligature, whose ink hangs 1.6 points back under the space. The overhang does not squeeze
    // the space out; a space whose next glyph's pen starts inside it still goes.
    const auto line = [](float pen, float ink_left) {
        TextSpan s;
        const auto add = [&s](int32_t u, float origin, Rect box, float descent) {
            Char c;
            c.unicode = u;
            c.char_code = u;
            c.origin = {origin, 110};
            c.box = box;
            c.descent = descent;
            if (u == ' ') c.keep = true;
            s.chars.push_back(c);
        };
        add('t', 100, {100, 102, 103.5f, 110}, -2);
        add('h', 103.5f, {103.5f, 101, 109, 110}, -2);
        add(' ', 109, {109, 101, 112, 110}, 0);
        add(0xFB00, pen, {ink_left, 101, ink_left + 10, 112}, -2);
        s.cleanup(true);
        s.style.font_size = 10;
        return std::vector<TextSpan>{s};
    };
    auto italic = line(112, 110.4f);
    finish_page_spans(italic);
    EXPECT_EQ(texts(italic), (std::vector<std::string>{"th \xEF\xAC\x80"}));
    auto squeezed = line(109.5f, 109.5f);
    finish_page_spans(squeezed);
    EXPECT_EQ(texts(squeezed), (std::vector<std::string>{"th\xEF\xAC\x80"}));
}

TEST(TextSameLine, ExtentsAndCentres) {
    using quarnel::utils::QELAlgorithm;
    struct Case {
        olvan::common::Rect a, b;
        bool same;
    };
    const Case cases[] = {
        {{0, 100, 50, 110}, {60, 101, 90, 111}, true},      // one line, slightly shifted
        {{0, 100, 50, 110}, {60, 110.3f, 90, 120}, false},  // touching rows: centres 10 apart
        {{0, 100, 50, 110}, {60, 110.4f, 90, 112}, false},  // more than 0.3 apart
        {{0, 100, 50, 120}, {60, 112, 90, 118}, true},      // a superscript-sized box inside the line
        {{0, 100, 50, 110}, {60, 104, 90, 114}, true},      // centres 4 apart, 0.55 x 10 = 5.5
        {{0, 100, 50, 110}, {60, 106, 90, 116}, false},     // centres 6 apart
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QELAlgorithm::is_same_line(c.a, c.b, true), c.same) << c.b.top;
        EXPECT_EQ(QELAlgorithm::is_same_line(c.b, c.a, true), c.same) << "symmetric " << c.b.top;
    }
    // Vertical lines compare the horizontal extents.
    EXPECT_TRUE(QELAlgorithm::is_same_line({100, 0, 110, 50}, {101, 60, 111, 90}, false));
    EXPECT_FALSE(QELAlgorithm::is_same_line({100, 0, 110, 50}, {120, 60, 130, 90}, false));
}

// A span of blanks joins the span the text layer read just before it (by char index, wherever it
// stands in the list) when the span read just after it lies on that line, further right.
TEST(TextSpanCleanup, BlankSpansJoinTheSpanReadBeforeThem) {
    struct Row {
        const char* name;
        std::vector<TextSpan> spans;
        const char* joined;  // the span that ends with the blank; null: none does
    };
    const Row rows[] = {
        {"the next span on the line",
         {span_at("ab", {0, 6}, 100, 0), span_at(" ", {12}, 100, 2), span_at("cd", {30, 36}, 100, 3)},
         "ab "},
        {"read before, listed after",
         {span_at("cd", {30, 36}, 100, 3), span_at(" ", {12}, 100, 2), span_at("ab", {0, 6}, 100, 0)},
         "ab "},
        {"of the spans read before, the one read last",
         {span_at("ab", {0, 6}, 100, 0), span_at("gh", {60, 66}, 100, 10), span_at("ef", {200, 206}, 100, 12),
          span_at(" ", {212}, 100, 14), span_at("ij", {230, 236}, 100, 15)},
         "ef "},
        {"the next span on another line",
         {span_at("ab", {0, 6}, 100, 0), span_at(" ", {12}, 100, 2), span_at("cd", {30, 36}, 300, 3)},
         nullptr},
        {"the next span to the left",
         {span_at("ab", {100, 106}, 100, 0), span_at(" ", {112}, 100, 2), span_at("cd", {0, 6}, 100, 3)},
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<TextSpan> spans = row.spans;
        finish_page_spans(spans);
        const std::vector<std::string> got = texts(spans);
        std::string ending;
        for (const std::string& t : got) {
            if (t.size() > 1 && t.back() == ' ') ending = t;
        }
        EXPECT_EQ(ending, row.joined ? row.joined : "");
    }
}
