// Overlapping page spans: one run painted as several overlapping text objects becomes one span.

#include <gtest/gtest.h>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
using quarnel::utils::QELAlgorithm;

TEST(OverlappingSpans, RepaintedRunFoldsIntoOneSpan) {
    struct Case {
        const char* what;
        void (*change)(TextSpan&);
        std::size_t spans_after;
    };
    const Case cases[] = {
        {"same run painted twice", [](TextSpan&) {}, 1},
        {"another font", [](TextSpan& s) { s.source_font_identity = "Other"; }, 2},
        {"another style", [](TextSpan& s) { s.style.bold = true; }, 2},
        {"rotated by a little", [](TextSpan& s) { s.angle = 0.0005f; }, 2},
        {"a leading tab", [](TextSpan& s) { s.is_tab = true; }, 2},
        {"recognised text", [](TextSpan& s) { s.is_ocr = true; }, 2},
    };
    for (const Case& c : cases) {
        TextSpan first = span("word", 0, 100);
        TextSpan second = make_span({"word", 0.3f, 100.1f, 10});
        c.change(second);
        std::vector<TextSpan> spans{first, second};
        QELAlgorithm::merge_overlapping_textspans(spans);
        ASSERT_EQ(spans.size(), c.spans_after) << c.what;
        if (c.spans_after == 1) {
            EXPECT_EQ(spans[0].chars.size(), 8u) << c.what;
            // Glyphs come out left to right.
            for (std::size_t i = 1; i < spans[0].chars.size(); ++i) {
                EXPECT_LE(spans[0].chars[i - 1].box.left, spans[0].chars[i].box.left);
            }
        }
    }
}

TEST(OverlappingSpans, PartialOverlapMovesOnlyCentredGlyphs) {
    // "abcdef" [0,30] and "xyz" [27,42]: only x (centre 29.5) lies in the larger box.
    std::vector<TextSpan> spans{span("abcdef", 0, 100), span("xyz", 27, 100)};
    QELAlgorithm::merge_overlapping_textspans(spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].chars.size(), 7u);
    EXPECT_EQ(spans[1].chars.size(), 2u);
    EXPECT_FLOAT_EQ(spans[1].bbox.left, 32.0f);
}

TEST(OverlappingSpans, RunsAboveAndBoxesGrownByAFoldAreMet) {
    // A repaint set a little higher than the run it repaints is met as well as one set lower.
    {
        std::vector<TextSpan> spans{span("word", 0, 100), make_span({"word", 0.3f, 99.9f, 10})};
        QELAlgorithm::merge_overlapping_textspans(spans);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].chars.size(), 8u);
    }
    // "abcdef" [0,30] x [100,110] takes the tall x of "xyz" [27,42] and reaches down to 119: the
    // narrow "q" below its old box now lies inside it and folds into it too.
    TextSpan xyz = span("xyz", 27, 100);
    xyz.chars[0].box.bottom = 119;
    xyz.bbox = union_char_boxes(xyz.chars);
    TextSpan q = make_span({"q", 31, 100, 10, 1});  // the tail of a glyph on the baseline of the row
    q.chars[0].box.top = 111;
    q.chars[0].box.bottom = 118;
    q.bbox = q.chars[0].box;
    std::vector<TextSpan> spans{span("abcdef", 0, 100), xyz, q};
    QELAlgorithm::merge_overlapping_textspans(spans);
    ASSERT_EQ(spans.size(), 2u);
    ASSERT_EQ(spans[0].chars.size(), 8u);
    EXPECT_EQ(spans[0].chars[6].unicode, 'x');
    EXPECT_EQ(spans[0].chars[7].unicode, 'q');
    EXPECT_EQ(spans[1].chars.size(), 2u);
}

TEST(OverlappingSpans, GlyphsOfEachSpanComeOutInReadingOrder) {
    // Unrelated spans (nothing folds) still have their glyphs put in order: on one line by left
    // edge, on two lines the upper line first.
    struct Case {
        const char* what;
        std::vector<Rect> boxes;  // the glyphs a, b, c as listed
        std::string order;
    };
    const Case cases[] = {
        {"in order", {Rect(0, 100, 5, 110), Rect(5, 100, 10, 110), Rect(10, 100, 15, 110)}, "abc"},
        {"one line, out of order", {Rect(10, 100, 15, 110), Rect(0, 100, 5, 110), Rect(5, 100, 10, 110)}, "bca"},
        {"two lines, lefts going on", {Rect(0, 100, 5, 110), Rect(2, 120, 7, 130), Rect(5, 100, 10, 110)}, "acb"},
        {"a raised glyph on the line", {Rect(0, 100, 5, 110), Rect(5, 97, 10, 107), Rect(10, 100, 15, 110)}, "abc"},
    };
    for (const Case& c : cases) {
        TextSpan s = span("abc", 0, 100);
        for (std::size_t i = 0; i < 3; ++i) {
            s.chars[i].box = c.boxes[i];
            s.chars[i].origin = Point{c.boxes[i].left, c.boxes[i].bottom};
        }
        s.bbox = union_char_boxes(s.chars);
        std::vector<TextSpan> spans{s, span("far", 300, 500)};
        QELAlgorithm::merge_overlapping_textspans(spans);
        ASSERT_EQ(spans.size(), 2u) << c.what;
        std::string order;
        for (const Char& ch : spans[0].chars) order.push_back(static_cast<char>(ch.unicode));
        EXPECT_EQ(order, c.order) << c.what;
    }
}

TEST(OverlappingSpans, MaxRectStartsFromTheFirstValidBox) {
    std::vector<Char> chars(3);
    chars[0].box = Rect();  // invalid: replaced by the next box
    chars[1].box = Rect(10, 10, 20, 20);
    chars[2].box = Rect(30, 5, 40, 15);
    EXPECT_EQ(QELAlgorithm::get_max_rect(chars, &Char::box), Rect(10, 5, 40, 20));
    EXPECT_EQ(QELAlgorithm::get_max_rect(std::vector<Char>(), &Char::box), Rect());
}

}  // namespace
