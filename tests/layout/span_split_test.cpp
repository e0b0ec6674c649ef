// Span splitting: rows inside one span, rotated lines, oversize edge glyphs, intruding spans
// and vertical rules between glyphs.

#include <gtest/gtest.h>

#include <cmath>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
using quarnel::utils::QELAlgorithm;
namespace qu = quarnel::utils;

// Pairs of glyphs of height 10 and advance 8; `tops` gives each glyph's top.
TextSpan span_of_rows(const std::string& text, const std::vector<float>& tops) {
    TextSpan s;
    s.style.font_size = 10;
    for (std::size_t i = 0; i < text.size(); ++i) {
        Char c;
        c.unicode = text[i];
        const float x = 10.0f + 8.0f * static_cast<float>(i % 2);
        c.box = Rect(x, tops[i], x + 8, tops[i] + 10);
        c.origin = Point{x, tops[i] + 8};
        c.ascent = 8;
        c.descent = -2;
        c.source_index = static_cast<int32_t>(i);
        s.chars.push_back(c);
    }
    s.text = text;
    s.bbox = union_char_boxes(s.chars);
    return s;
}

std::vector<std::string> texts(const std::vector<TextSpan>& spans) {
    std::vector<std::string> out;
    for (const auto& s : spans) out.push_back(s.text);
    return out;
}

TEST(VisualRowSplit, TwoBaselinesBecomeTwoPieces) {
    const TextSpan two_rows = span_of_rows("abcd", {100, 100, 120, 120});
    auto pieces = qu::split_span_by_internal_visual_rows(two_rows);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(texts(pieces), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(pieces[1].first_source_index, 2);
    // Five points apart is one row.
    EXPECT_TRUE(qu::split_span_by_internal_visual_rows(span_of_rows("abcd", {100, 100, 105, 105})).empty());
    // Exactly 1.55 typical heights tall is examined (and here not separate); just below is not.
    TextSpan tall = span_of_rows("abcd", {100, 100, 105.5f, 105.5f});
    EXPECT_FLOAT_EQ(tall.bbox.height(), 15.5f);
    EXPECT_TRUE(qu::split_span_by_internal_visual_rows(tall).empty());
}

// Tiny print: rows of 2-point glyphs are parted from 3 points apart (the least row tolerance);
// closer, the glyphs stand on one row.
TEST(VisualRowSplit, TinyPrintRowsFromTheLeastTolerance) {
    const auto tiny_rows = [](float apart) {
        TextSpan s = span_of_rows("abcd", {100, 100, 100 + apart, 100 + apart});
        for (Char& c : s.chars) {
            c.box.bottom = c.box.top + 2.0f;
            c.origin.y = c.box.top + 1.6f;
        }
        s.bbox = union_char_boxes(s.chars);
        return s;
    };
    EXPECT_EQ(texts(qu::split_span_by_internal_visual_rows(tiny_rows(3.2f))), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_TRUE(qu::split_span_by_internal_visual_rows(tiny_rows(2.4f)).empty());
}

TEST(VisualRowSplit, OcrAndTopDownSpans) {
    // Recognised text goes by box centres: glyph origins all on one line do not hold it together.
    TextSpan ocr = span_of_rows("abcd", {100, 100, 120, 120});
    for (auto& c : ocr.chars) c.origin.y = 108;
    EXPECT_TRUE(qu::split_span_by_internal_visual_rows(ocr).empty());
    ocr.is_ocr = true;
    EXPECT_EQ(qu::split_span_by_internal_visual_rows(ocr).size(), 2u);

    // A top-down span is cut only into runs of different source objects.
    TextSpan stack = span_of_rows("abcd", {100, 100, 120, 120});
    stack.direction = 2;
    for (auto& c : stack.chars) c.source_object_id = 4;
    EXPECT_TRUE(qu::split_span_by_internal_visual_rows(stack).empty());
    stack.chars[2].source_object_id = stack.chars[3].source_object_id = 5;
    auto pieces = qu::split_span_by_internal_visual_rows(stack);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].direction, 1);
}

TEST(VisualRowSplit, PiecesKeepTheRunAndShareItsExtras) {
    TextSpan s = span_of_rows("abcd", {100, 100, 120, 120});
    s.angle = 0.0f;
    s.is_tab = true;
    s.tab_count = 1;
    s.style.bold = true;
    s.source_font_identity = "F1";
    TextInlineOverlay upper, lower;
    upper.overlay_rect = Rect(10, 101, 20, 109);
    lower.overlay_rect = Rect(10, 121, 20, 129);
    s.overlays = {lower, upper};
    auto pieces = qu::split_span_by_internal_visual_rows(s);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].is_tab);
    EXPECT_EQ(pieces[0].tab_count, 1);
    EXPECT_FALSE(pieces[1].is_tab);
    EXPECT_EQ(pieces[1].tab_count, 0);
    for (const auto& p : pieces) {
        EXPECT_TRUE(p.style.bold);
        EXPECT_EQ(p.source_font_identity, "F1");
        ASSERT_EQ(p.overlays.size(), 1u);
    }
    EXPECT_EQ(pieces[0].overlays[0].overlay_rect, upper.overlay_rect);
    EXPECT_EQ(pieces[1].overlays[0].overlay_rect, lower.overlay_rect);
}

TEST(RotatedSplit, TwoLinesAcrossTheAxisKeepTheAngle) {
    const float angle = 5.7595865f;  // rising at 30 degrees
    const float s = std::sin(angle), c = std::cos(angle);
    TextSpan span;
    span.angle = angle;
    span.style.font_size = 8;
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 4; ++i) {
            const float along = 6.0f * static_cast<float>(i);
            const float across = 100.0f + 14.0f * static_cast<float>(line);
            // The baseline runs along (c, s) on the page (y down), as the page text gives it:
            // along = x c + y s, across = y c - x s.
            Char ch;
            ch.unicode = 'a' + line * 4 + i;
            ch.origin = Point{along * c - across * s, along * s + across * c};
            ch.box = Rect(ch.origin.x, ch.origin.y - 8, ch.origin.x + 6, ch.origin.y);
            span.chars.push_back(ch);
        }
    }
    span.bbox = union_char_boxes(span.chars);
    auto pieces = qu::split_rotated_span_by_projected_lines(span);
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& p : pieces) {
        EXPECT_FLOAT_EQ(p.angle, angle);
        EXPECT_EQ(p.chars.size(), 4u);
    }
    EXPECT_EQ(pieces[0].text, "abcd");
    // The pass tries the rotated split first.
    std::vector<TextSpan> list{span};
    qu::split_spans_by_internal_visual_rows(list);
    EXPECT_EQ(list.size(), 2u);
}

TEST(OversizeEdgeSplit, OnlyOneOversizeGlyphAtAnEdge) {
    auto make = [](const std::vector<float>& heights) {
        TextSpan s;
        s.style.font_size = 10;
        float x = 0;
        for (std::size_t i = 0; i < heights.size(); ++i) {
            Char c;
            c.unicode = 'A' + static_cast<int>(i);
            c.box = Rect(x, 130 - heights[i], x + 8, 130);
            c.origin = Point{x, 128};
            s.chars.push_back(c);
            x += 8;
        }
        s.bbox = union_char_boxes(s.chars);
        return s;
    };
    auto leading = qu::split_oversize_edge_char(make({30, 10, 10}));
    EXPECT_EQ(texts(leading), (std::vector<std::string>{"A", "BC"}));
    auto trailing = qu::split_oversize_edge_char(make({10, 10, 30}));
    EXPECT_EQ(texts(trailing), (std::vector<std::string>{"AB", "C"}));
    EXPECT_TRUE(qu::split_oversize_edge_char(make({30, 30, 10, 10})).empty());
    EXPECT_TRUE(qu::split_oversize_edge_char(make({10, 30, 10})).empty());
    EXPECT_TRUE(qu::split_oversize_edge_char(make({18, 10, 10})).empty());  // not above 1.8 x 10
    // The typical glyph is the upper median: 17 of 10, 10, 17, 17 and 30 (30 is not above 30.6),
    // 10 of 10, 10, 10, 17 and 30.
    EXPECT_TRUE(qu::split_oversize_edge_char(make({30, 10, 10, 17, 17})).empty());
    EXPECT_EQ(texts(qu::split_oversize_edge_char(make({30, 10, 10, 10, 17}))), (std::vector<std::string>{"A", "BCDE"}));
}

// The pass over a list cuts each span by the split that fits it and keeps the others whole.
TEST(OversizeEdgeSplit, PassCutsRowsAndEdgesAndKeepsTheRest) {
    TextSpan capital;
    capital.style.font_size = 10;
    for (int i = 0; i < 3; ++i) {
        Char c;
        c.unicode = 'A' + i;
        const float x = 8.0f * static_cast<float>(i);
        c.box = Rect(x, i == 0 ? 100 : 120, x + 8, 130);
        c.origin = Point{x, 128};
        capital.chars.push_back(c);
    }
    capital.bbox = union_char_boxes(capital.chars);
    TextSpan top_down = span_of_rows("abcd", {100, 100, 120, 120});
    top_down.direction = 2;  // cut by rows only when each row is a text object of its own
    std::vector<TextSpan> list{span_of_rows("abcd", {100, 100, 120, 120}), capital,
                               span_of_rows("efgh", {100, 100, 105, 105}), top_down};
    qu::split_spans_by_internal_visual_rows(list);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"ab", "cd", "A", "BC", "efgh", "abcd"}));
}

TEST(IntrusionSplit, SpanCutAroundAFormulaOverItsBlanks) {
    // "ab    cd" with a formula painted over the blanks between the words.
    TextSpan words = make_span({"ab    cd", 0, 100, 10, 5});  // glyphs of 5: [0,40]
    TextSpan formula = make_span({"x", 12, 100, 10, 6});      // [12,18]
    std::vector<TextSpan> spans{words, formula};
    QELAlgorithm::split_spans_by_internal_intrusion(spans);
    // Left of the formula, under it (to 3 points past its right edge) and right of it.
    EXPECT_EQ(texts(spans), (std::vector<std::string>{"ab", "  ", "  cd", "x"}));
    // A single span is returned untouched.
    std::vector<TextSpan> one{words};
    QELAlgorithm::split_spans_by_internal_intrusion(one);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, words.text);
}

TEST(IntrusionSplit, EdgesAndCoveredPlaces) {
    TextSpan words = make_span({"ab    cd", 0, 100, 10, 5});
    // Within 0.5 of the container's edge: never a cut.
    std::vector<TextSpan> edge{words, make_span({"x", 0.3f, 100, 10, 6})};
    QELAlgorithm::split_spans_by_internal_intrusion(edge);
    EXPECT_EQ(edge.size(), 2u);
    // Over a visible glyph the container really covers the place.
    std::vector<TextSpan> covered{words, make_span({"x", 2, 100, 10, 4})};
    QELAlgorithm::split_spans_by_internal_intrusion(covered);
    EXPECT_EQ(covered.size(), 2u);
}

TEST(IntrusionSplit, WordPaintedAroundAnInterleavedGlyph) {
    // "ab" painted by objects 1 and 3; a glyph painted by object 2 sits between them, same size.
    TextSpan word = make_span({"ab", 0, 100, 10, 10});
    word.chars[1].box = Rect(20, 100, 30, 110);
    word.chars[1].origin = Point{20, 108};
    word.bbox = union_char_boxes(word.chars);
    word.chars[0].source_object_id = 1;
    word.chars[0].source_paint_order = 1;
    word.chars[1].source_object_id = 3;
    word.chars[1].source_paint_order = 3;
    TextSpan inner = make_span({"x", 12, 100, 10, 6});
    inner.chars[0].source_object_id = 2;
    inner.chars[0].source_paint_order = 2;
    EXPECT_TRUE(qu::source_order_interleaves_horizontal_span_gap(word, inner));
    std::vector<TextSpan> spans{word, inner};
    QELAlgorithm::split_spans_by_internal_intrusion(spans);
    EXPECT_EQ(texts(spans), (std::vector<std::string>{"a", "b", "x"}));
    // Painted after both glyphs: no interleaving.
    inner.chars[0].source_paint_order = 4;
    EXPECT_FALSE(qu::source_order_interleaves_horizontal_span_gap(word, inner));
}

// A logo: "dard L" and a lowered "TE" in one run, a smaller raised "A" kerned into the gap
// after the L so that its box overlaps the L's ink box.
TEST(IntrusionSplit, RaisedLetterKernedIntoAGapCutsAtTheAdvanceBoundary) {
    TextSpan host = make_span({"dard ", 74.2f, 100, 10, 4.4f});  // ends at 96.2
    const struct {
        char ch;
        float origin, left, right, top;
    } glyphs[] = {{'L', 96.06f, 96.39f, 101.86f, 100},
                  {'T', 103.08f, 103.43f, 109.9f, 100},
                  {'E', 108.61f, 108.94f, 115.11f, 102}};
    for (const auto& g : glyphs) {
        Char c;
        c.unicode = g.ch;
        c.char_code = g.ch;
        c.box = Rect(g.left, g.top, g.right, g.top + 7);
        c.origin = Point{g.origin, g.top + 7};
        host.chars.push_back(c);
    }
    host.text = "dard LTE";
    host.bbox = union_char_boxes(host.chars);
    TextSpan raised = make_span({"A", 99.0f, 100, 7, 5.25f});  // [99.0, 104.25], 7 points
    raised.chars[0].origin.x = 98.69f;
    raised.chars[0].loose_right = 104.57f;
    std::vector<TextSpan> spans{host, raised};
    QELAlgorithm::split_spans_by_internal_intrusion(spans);
    EXPECT_EQ(texts(spans), (std::vector<std::string>{"dard L", "TE", "A"}));

    // The same smaller letter centred on the T (an accent painted over it) does not cut the run.
    TextSpan over_t = make_span({"A", 104.0f, 100, 7, 5.25f});
    std::vector<TextSpan> covered{host, over_t};
    QELAlgorithm::split_spans_by_internal_intrusion(covered);
    EXPECT_EQ(texts(covered), (std::vector<std::string>{"dard LTE", "A"}));
}

TEST(IntrusionSplit, BlankOverrunningTheNextGlyphIsShortened) {
    // "a b" and a "d" at 7 listed last: a space reaching past 7 ends at the nearest glyph edge
    // beyond its own left (d's, not the next glyph's in the list).
    struct Case {
        float reach;
        float right_after;
    };
    for (const Case c : {Case{14, 7}, Case{9, 7}, Case{6, 6}}) {
        TextSpan s = make_span({"a bd", 0, 100, 10, 5});
        s.chars[1].box.right = c.reach;
        s.chars[3].box = Rect(7, 100, 12, 110);
        s.bbox = union_char_boxes(s.chars);
        std::vector<TextSpan> spans{s, make_span({"z", 200, 100, 10})};
        QELAlgorithm::split_spans_by_internal_intrusion(spans);
        EXPECT_FLOAT_EQ(spans[0].chars[1].box.right, c.right_after) << c.reach;
    }
}

TEST(VerticalRule, SeparatesGlyphsOnBothSides) {
    PathObject rule;
    rule.shape_type = kShapeLine;
    rule.line_width = 2;
    rule.commands = {PathCommand{kPathMoveTo, {{100, 0}}}, PathCommand{kPathLineTo, {{100, 200}}}};
    auto glyph = [](float l, float r) {
        Char c;
        c.unicode = 'a';
        c.box = Rect(l, 50, r, 60);
        return c;
    };
    EXPECT_TRUE(qu::vertical_path_separates(glyph(90, 98.9f), glyph(101.1f, 110), rule));
    EXPECT_FALSE(qu::vertical_path_separates(glyph(90, 99.5f), glyph(101, 110), rule));
    EXPECT_FALSE(qu::vertical_path_separates(glyph(101.1f, 110), glyph(90, 98.9f), rule));  // order matters
    PathObject flat = rule;
    flat.commands = {PathCommand{kPathMoveTo, {{0, 55}}}, PathCommand{kPathLineTo, {{200, 55}}}};
    EXPECT_FALSE(qu::vertical_path_separates(glyph(90, 98.9f), glyph(101.1f, 110), flat));
    // A thin filled rectangle stands for its centre line.
    PathObject bar;
    bar.shape_type = kShapeLine;
    bar.bounds = Rect(99.5f, 0, 100.5f, 200);
    bar.commands = {PathCommand{kPathMoveTo, {{99.5f, 0}}}, PathCommand{kPathLineTo, {{100.5f, 0}}},
                    PathCommand{kPathLineTo, {{100.5f, 200}}}, PathCommand{kPathLineTo, {{99.5f, 200}}},
                    PathCommand{kPathClose, {}}};
    EXPECT_EQ(bar.line_segment_type(), kSegmentVertical);
    EXPECT_FLOAT_EQ(bar.line_segment_width(), 1.0f);
    EXPECT_TRUE(qu::vertical_path_separates(glyph(90, 99), glyph(101, 110), bar));
}

}  // namespace
