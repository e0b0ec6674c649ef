// Stacked fractions inside a line: the glyphs of a struck-out run on two baselines become one
// run carrying the fraction (numerator, denominator, brackets) for the Word writer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/fitting/line_fitting.h"
#include "formats/word/fitting/inline_math_fractions.h"

namespace {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

// Rows of a fixture line: the text row, and the numerator and denominator rows of a fraction
// standing in it (their boxes just touch, as a numerator's and denominator's do over a bar).
enum Row { text_row, upper_row, lower_row, overlapping_row, deep_row };

struct Glyph {
    char32_t cp;
    float x;
    Row row = text_row;
};

Char glyph(const Glyph& g) {
    Char c;
    c.unicode = static_cast<int32_t>(g.cp);
    float top = 10.0f, bottom = 22.0f, baseline = 20.0f;
    if (g.row == upper_row) top = 4.0f, bottom = 14.0f, baseline = 13.0f;
    if (g.row == lower_row) top = 14.0f, bottom = 24.0f, baseline = 23.0f;
    if (g.row == overlapping_row) top = 12.0f, bottom = 26.0f, baseline = 25.0f;
    if (g.row == deep_row) top = 15.0f, bottom = 25.0f, baseline = 24.0f;
    c.box = Rect{g.x, top, g.x + 5.0f, bottom};
    c.origin = {g.x, baseline};
    return c;
}

TextSpan span(const std::vector<Glyph>& glyphs, const std::string& font, bool struck = false, float size = 11.0f) {
    TextSpan s;
    s.style.font_name = font;
    s.style.font_size = size;
    s.style.strike_out = struck;
    s.style.underline = struck;  // decorations the fraction must not keep
    Rect box{};
    for (const Glyph& g : glyphs) {
        s.chars.push_back(glyph(g));
        const Rect& b = s.chars.back().box;
        box = box.is_valid() ? Rect{std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                                    std::max(box.bottom, b.bottom)}
                             : b;
    }
    s.bbox = box;
    s.char_count = static_cast<int32_t>(s.chars.size());
    s.rebuild_text();
    return s;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.spans = std::move(spans);
    line.bbox = Rect{0.0f, 4.0f, 200.0f, 24.0f};
    return line;
}

const olvan::common::TextInlineOverlay* fraction_of(const TextSpan& s) {
    for (const auto& o : s.overlays) {
        if (o.overlay_kind == 2) return &o;
    }
    return nullptr;
}

// 'x = ( a b ) + 1' with 'a' over 'b': the line keeps its text around one fraction run.
TEST(InlineMathFraction, BracketedFractionBecomesOneRunInTheTextFont) {
    TextLine line = line_of({
        span({{'x', 0}, {' ', 5}, {'=', 10}, {' ', 15}}, "Times"),
        span({{'(', 20}}, "CMR", true, 8.0f),
        span({{'a', 26, upper_row}}, "CMR", true, 8.0f),
        span({{'b', 26, lower_row}, {')', 32}}, "CMR", true, 8.0f),
        span({{' ', 37}}, "CMSY", false, 6.0f),
        span({{'+', 42}, {' ', 47}, {'1', 52}}, "Times"),
    });
    ASSERT_TRUE(font::materialize_one_inline_math_fraction(line));
    ASSERT_EQ(line.spans.size(), 4u);  // the struck spans left without chars are gone
    EXPECT_EQ(line.spans[0].text, "x = ");
    EXPECT_EQ(line.spans[2].text, " ");
    EXPECT_EQ(line.spans[3].text, "+ 1");

    const TextSpan& f = line.spans[1];
    const auto* overlay = fraction_of(f);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->overlay_texts[0], "a");
    EXPECT_EQ(overlay->overlay_texts[1], "b");
    EXPECT_EQ(overlay->overlay_texts[2], "(");
    EXPECT_EQ(overlay->overlay_texts[3], ")");
    EXPECT_EQ(f.chars.size(), 4u);
    EXPECT_FLOAT_EQ(f.bbox.left, 20.0f);
    EXPECT_FLOAT_EQ(f.bbox.right, 37.0f);
    EXPECT_FALSE(f.style.strike_out);
    EXPECT_FALSE(f.style.underline);
    EXPECT_EQ(f.style.font_name, "Times");  // the nearest text outside the fraction
    EXPECT_FLOAT_EQ(f.style.font_size, 11.0f);
    EXPECT_FLOAT_EQ(f.source_font_size, 11.0f);
    EXPECT_EQ(overlay->overlay_style.font_name, "Times");
    // The lone space after it is set in the fraction's font.
    EXPECT_EQ(line.spans[2].style.font_name, "Times");
    EXPECT_FLOAT_EQ(line.spans[2].style.font_size, 11.0f);
    // Nothing is left to build.
    EXPECT_FALSE(font::materialize_one_inline_math_fraction(line));
}

// Struck-out runs that hold no fraction stay as they are, and the call says so.
TEST(InlineMathFraction, RunsWithoutTwoStackedRowsYieldNothing) {
    struct Case {
        const char* name;
        std::vector<Glyph> glyphs;
    };
    const std::vector<Case> cases = {
        {"one baseline", {{'a', 20}, {'b', 26}, {'c', 32}}},
        {"rows overlap vertically", {{'a', 20, upper_row}, {'b', 20, overlapping_row}}},
        {"rows side by side", {{'a', 20, upper_row}, {'b', 30, lower_row}}},
        {"not struck out", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextSpan> spans{span({{'x', 0}}, "Times")};
        if (c.glyphs.empty()) {
            spans.push_back(span({{'a', 20, upper_row}, {'b', 20, lower_row}}, "CMR", false));
        } else {
            spans.push_back(span(c.glyphs, "CMR", true));
        }
        TextLine line = line_of(spans);
        const TextLine before = line;
        EXPECT_FALSE(font::materialize_one_inline_math_fraction(line));
        ASSERT_EQ(line.spans.size(), before.spans.size());
        EXPECT_EQ(line.spans[1].text, before.spans[1].text);
        EXPECT_EQ(line.spans[1].style.strike_out, before.spans[1].style.strike_out);
    }
}

// Of three rows the pair that overlaps most across is the fraction; brackets that do not pair
// stay in the line and the fraction has none.
TEST(InlineMathFraction, WidestOverlapWinsAndUnpairedBracketsStay) {
    TextLine line = line_of({
        span({{'x', 0}}, "Times"),
        span({{'(', 14},
              {'p', 20, upper_row},
              {'q', 25, upper_row},
              {'r', 22, lower_row},
              {'s', 27, lower_row},
              {'t', 40},
              {']', 50}},
             "CMR", true),
    });
    ASSERT_TRUE(font::materialize_one_inline_math_fraction(line));
    const TextSpan* f = nullptr;
    std::string rest;
    for (const TextSpan& s : line.spans) {
        if (fraction_of(s) != nullptr) {
            f = &s;
        } else {
            rest += s.text;
            EXPECT_FALSE(s.style.strike_out);
        }
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fraction_of(*f)->overlay_texts[0], "pq");
    EXPECT_EQ(fraction_of(*f)->overlay_texts[1], "rs");
    EXPECT_EQ(fraction_of(*f)->overlay_texts[2], "");
    EXPECT_EQ(fraction_of(*f)->overlay_texts[3], "");
    EXPECT_EQ(rest, "x(t]");

    // Rows 'pq' over 'rs' overlap by 8 pt, 'pq' over 't' not at all; with two lower rows that
    // overlap the upper one equally, the one with more glyphs is the denominator.
    TextLine tie = line_of({
        span({{'x', 0}}, "Times"),
        span({{'p', 20, upper_row}, {'u', 20, lower_row}, {'v', 40, deep_row}, {'w', 20, deep_row}}, "CMR", true),
    });
    // 'p' over 'u' and 'p' over 'w v' overlap 5 pt each ('u' and 'w v' overlap vertically, so
    // they are no pair); 'w v' has more glyphs.
    ASSERT_TRUE(font::materialize_one_inline_math_fraction(tie));
    for (const TextSpan& s : tie.spans) {
        if (const auto* o = fraction_of(s)) {
            EXPECT_EQ(o->overlay_texts[0], "p");
            EXPECT_EQ(o->overlay_texts[1], "wv");
        }
    }
}

// Two fractions on one line take two calls; each one's neighbouring spaces take its own font,
// not the first fraction's.
TEST(InlineMathFraction, EachFractionSetsTheSpacesBesideItInItsOwnFont) {
    TextLine line = line_of({
        span({{'u', 0}}, "Alpha"),
        span({{'a', 10, upper_row}, {'b', 10, lower_row}}, "CMR", true),
        span({{' ', 16}}, "Zed"),
        span({{'v', 20}}, "Alpha"),
        span({{'w', 60}}, "Beta", false, 14.0f),
        span({{' ', 66}}, "Zed"),
        span({{'c', 70, upper_row}, {'d', 70, lower_row}}, "CMR", true),
        span({{'y', 80}}, "Beta", false, 14.0f),
    });
    ASSERT_TRUE(font::materialize_one_inline_math_fraction(line));
    ASSERT_TRUE(font::materialize_one_inline_math_fraction(line));
    EXPECT_FALSE(font::materialize_one_inline_math_fraction(line));
    ASSERT_EQ(line.spans.size(), 8u);
    ASSERT_NE(fraction_of(line.spans[1]), nullptr);
    ASSERT_NE(fraction_of(line.spans[6]), nullptr);
    EXPECT_EQ(line.spans[1].style.font_name, "Alpha");
    EXPECT_EQ(line.spans[6].style.font_name, "Beta");
    EXPECT_EQ(line.spans[2].style.font_name, "Alpha");
    EXPECT_EQ(line.spans[5].style.font_name, "Beta");
    EXPECT_FLOAT_EQ(line.spans[5].style.font_size, 14.0f);
    EXPECT_FLOAT_EQ(line.spans[5].source_font_size, 14.0f);
}

}  // namespace
