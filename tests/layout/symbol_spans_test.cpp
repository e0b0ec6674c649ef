// Symbol spans: white text over nothing, short and blank spans folded into a neighbour.

#include <gtest/gtest.h>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
using quarnel::utils::QELAlgorithm;

std::vector<std::string> texts(const Page& page) {
    std::vector<std::string> out;
    for (const auto& s : page.spans) out.push_back(s.text);
    return out;
}

TEST(SymbolSpans, WhiteTextOverNothing) {
    struct Case {
        Color color;
        bool over_shape;
        bool ocr;
        bool kept;
        const char* what;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, false, false, false, "white on the page"},
        {{250, 250, 250, 255}, false, false, false, "near white"},
        {{230, 255, 255, 255}, false, false, true, "red 25 away is not white"},
        {{255, 255, 255, 255}, true, false, true, "white over a filled rectangle"},
        {{255, 255, 255, 255}, false, true, true, "recognised text turns black"},
    };
    for (const Case& c : cases) {
        Page page;
        page.spans.push_back(span("hidden words", 0, 100));
        page.spans[0].style.text_color = c.color;
        page.spans[0].is_ocr = c.ocr;
        if (c.over_shape) {
            PathObject box;
            box.bounds = Rect(-5, 95, 100, 115);
            page.paths.shapes.push_back(box);
        }
        QELAlgorithm::process_symbol_span(page);
        ASSERT_EQ(page.spans.size(), c.kept ? 1u : 0u) << c.what;
        if (c.ocr) {
            EXPECT_EQ(page.spans[0].style.text_color, (Color{0, 0, 0, 255}));
        }
    }
}

// A run that takes short runs one after the other reads as all the glyphs it took, also when it
// is itself a short run that goes on to join another.
TEST(SymbolSpans, RunsTakenInTurnReadAsEveryGlyphTaken) {
    const struct {
        std::vector<TextSpan> spans;
        std::vector<std::string> texts;
    } cases[] = {
        {{span("*", 0, 100), span("word", 5, 100), span("!", 25, 100)}, {"*word!"}},
        {{span("a", 0, 100), span("bc", 5, 100), span("defg", 15, 100)}, {"abcdefg"}},
        {{span("a", 0, 100), span("word", 5, 100), span("b", 0, 200), span("line", 5, 200)}, {"aword", "bline"}},
        // A word space between the pieces stays a blank, the piece before or after the run.
        {{span("*", 0, 100), span("word", 10, 100)}, {"* word"}},
        {{span("word", 0, 100), span("!", 25, 100)}, {"word !"}},
        {{span("(", 0, 100), span("word", 10, 100), span(")", 35, 100)}, {"( word )"}},
    };
    for (const auto& c : cases) {
        Page page;
        page.spans = c.spans;
        QELAlgorithm::process_symbol_span(page);
        EXPECT_EQ(texts(page), c.texts);
    }
}

TEST(SymbolSpans, ShortSpansJoinTheirNeighbour) {
    Page page;
    page.spans = {span("*", 0, 100), span("word", 5, 100)};
    QELAlgorithm::process_symbol_span(page);
    EXPECT_EQ(texts(page), (std::vector<std::string>{"*word"}));

    // A glyph of a third span in the gap keeps them apart.
    Page gap;
    gap.spans = {span("*", 0, 100), span("word", 20, 100), span("x", 10, 100)};
    gap.spans[2].style.bold = true;  // not a target itself
    QELAlgorithm::process_symbol_span(gap);
    EXPECT_EQ(gap.spans.size(), 3u);

    // Four visible chars, another style, or a rotation: never merged.
    for (auto change : {+[](TextSpan& s) {
                            s.chars.push_back(s.chars[0]);
                            s.chars.push_back(s.chars[0]);
                            s.chars.push_back(s.chars[0]);
                        },
                        +[](TextSpan& s) { s.style.font_name = "Other"; }, +[](TextSpan& s) { s.angle = 0.2f; }}) {
        Page p;
        p.spans = {span("*", 0, 100), span("word", 5, 100)};
        change(p.spans[0]);
        QELAlgorithm::process_symbol_span(p);
        EXPECT_EQ(p.spans.size(), 2u);
    }
}

TEST(SymbolSpans, OnlyAGlyphInTheGapKeepsPiecesApart) {
    // "*" at [0, 5] and "word" at [20, 40] on one line, the gap between them (5, 20); a glyph of
    // a third span (bold: it joins neither) at the box given.
    struct Case {
        const char* what;
        Rect box;
        bool other_face;
        bool apart;
    };
    const Case cases[] = {
        {"centred in the gap", Rect(10, 100, 15, 110), false, true},
        {"beginning in the gap, reaching under the word", Rect(17, 100, 27, 110), false, true},
        // From over the "*" to past the start of the word, its centre beyond the gap.
        {"another face spanning the whole gap", Rect(3, 102, 40, 108), true, true},
        {"the same face spanning the whole gap", Rect(3, 102, 40, 108), false, false},
        {"on the line past the word", Rect(45, 100, 50, 110), false, false},
        {"above the gap", Rect(10, 80, 15, 90), false, false},
    };
    for (const Case& c : cases) {
        Page page;
        page.spans = {span("*", 0, 100), span("word", 20, 100), span("x", 0, 100)};
        TextSpan& third = page.spans[2];
        third.style.bold = true;
        if (c.other_face) third.style.font_name = "Other";
        third.chars[0].box = c.box;
        third.chars[0].origin = Point{c.box.left, c.box.bottom};
        third.bbox = c.box;
        QELAlgorithm::process_symbol_span(page);
        EXPECT_EQ(page.spans.size(), c.apart ? 3u : 2u) << c.what;
    }
}

TEST(SymbolSpans, BlankSpans) {
    Page page;
    // Ten narrow spaces [0, 20], then a word 2 points further.
    page.spans = {make_span({"          ", 0, 100, 10, 2}), span("word", 22, 100)};
    QELAlgorithm::process_symbol_span(page);
    ASSERT_EQ(page.spans.size(), 1u);
    EXPECT_EQ(page.spans[0].chars.size(), 14u);

    Page tiny;
    tiny.spans = {make_span({" ", 300, 100, 1.5f, 1.5f}), make_span({" ", 400, 100, 3, 1.5f})};
    tiny.spans[1].chars[0].box = Rect(400, 100, 401.5f, 103);
    tiny.spans[1].bbox = tiny.spans[1].chars[0].box;
    QELAlgorithm::process_symbol_span(tiny);
    ASSERT_EQ(tiny.spans.size(), 1u);
    EXPECT_FLOAT_EQ(tiny.spans[0].bbox.left, 400.0f);
}

}  // namespace
