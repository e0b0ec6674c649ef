// Overlapping page spans: one run painted as several overlapping text objects becomes one span.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "layout/algorithm.h"
#include "line_fixtures.h"
#include "model/safe_sort.h"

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
        // A comma and a hyphen each on the letter's line but, low and flat, not on one line
        // with each other: the hyphen, whose top is higher, goes before the comma.
        {"a comma and a hyphen apart", {Rect(0, 100, 5, 110), Rect(6, 108, 7, 111), Rect(8, 105, 10, 105.5f)}, "acb"},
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

TEST(OverlappingSpans, GlyphOrderIsTheStableSortsForEveryArrangement) {
    // Most runs need no sorting and are let through untouched; whichever way a run's glyphs are
    // listed, they must come out exactly as the stable sort by the glyph order puts them (on one
    // line by left edge, else by top), which is no strict weak order when hyphens, full stops
    // and raised marks are about. Letters stand on [100, 110].
    const Rect letter(0, 100, 5, 110);
    const auto at = [](const Rect& r, float x) { return Rect(r.left + x, r.top, r.right + x, r.bottom); };
    const Rect hyphen(0, 104, 3, 105);
    const Rect stop(0, 108.5f, 1.5f, 110);
    const Rect comma(0, 108, 1.5f, 111.5f);
    const Rect raised(0, 96, 4, 103);
    const Rect lowered(0, 106, 4, 113);
    const Rect turned(0, 80, 5, 110);  // a glyph of a run set upright beside the line
    struct Case {
        const char* what;
        std::vector<Rect> boxes;  // in reading order
        float angle;
    };
    std::vector<Case> cases = {
        {"letters", {letter, at(letter, 5), at(letter, 10), at(letter, 15)}, 0.0f},
        {"a hyphen and a full stop", {letter, at(hyphen, 5), at(letter, 8), at(stop, 13), at(letter, 16)}, 0.0f},
        {"a full stop before a hyphen", {letter, at(stop, 5), at(letter, 8), at(hyphen, 13), at(letter, 16)}, 0.0f},
        {"a comma, a full stop and a hyphen", {at(comma, 0), at(stop, 2), at(hyphen, 4), at(letter, 8)}, 0.0f},
        // The full stop and the hyphen are each on one line with the small glyph between them,
        // not with each other.
        {"a small glyph between a full stop and a hyphen",
         {stop, Rect(2, 103, 5, 109), at(hyphen, 6), at(lowered, 10)},
         0.0f},
        {"raised and lowered marks", {letter, at(raised, 5), at(letter, 9), at(lowered, 14), at(raised, 14)}, 0.0f},
        {"a turned glyph", {letter, at(turned, 5), at(letter, 10), at(stop, 15)}, 0.0f},
        {"two lines", {letter, at(letter, 5), Rect(0, 112, 5, 122), Rect(5, 112, 10, 122)}, 0.0f},
        {"one left edge", {letter, letter, at(stop, 0), at(hyphen, 0)}, 0.0f},
        {"a glyph without height", {letter, Rect(5, 105, 8, 105), at(letter, 8)}, 0.0f},
        {"a box not a number", {letter, Rect(5, std::nanf(""), 8, 110), at(letter, 8)}, 0.0f},
        {"a rotated run", {at(letter, 10), letter, at(stop, 5)}, 0.3f},
    };
    // A dotted leader: more flat glyphs than are compared pair by pair, with a hyphen at its end.
    Case leader{"a dotted leader", {letter}, 0.0f};
    for (int k = 0; k < 70; ++k) leader.boxes.push_back(at(stop, 5.0f + 2.0f * static_cast<float>(k)));
    leader.boxes.push_back(at(hyphen, 146));
    leader.boxes.push_back(at(letter, 150));
    cases.push_back(leader);
    const auto glyph_before = [](const Char& a, const Char& b) {
        if (is_same_line(a.box, b.box, true)) return a.box.left < b.box.left;
        return a.box.top < b.box.top;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> listing(c.boxes.size());
        for (std::size_t i = 0; i < listing.size(); ++i) listing[i] = i;
        std::vector<std::vector<std::size_t>> listings;
        if (listing.size() <= 6) {
            do listings.push_back(listing);
            while (std::next_permutation(listing.begin(), listing.end()));
        } else {
            listings.push_back(listing);
            std::swap(listing[1], listing[listing.size() - 2]);
            listings.push_back(listing);
            std::reverse(listing.begin(), listing.end());
            listings.push_back(listing);
        }
        for (const auto& order : listings) {
            TextSpan s;
            s.angle = c.angle;
            for (std::size_t i : order) {
                Char ch;
                ch.unicode = static_cast<int32_t>(0x100 + i);
                ch.char_code = ch.unicode;
                ch.box = c.boxes[i];
                ch.origin = Point{c.boxes[i].left, 110};
                s.chars.push_back(ch);
            }
            s.bbox = union_valid_char_boxes(s.chars);
            std::vector<Char> expected = s.chars;
            if (c.angle == 0.0f) safe_stable_sort(expected, glyph_before);
            std::vector<TextSpan> spans{s, span("far", 300, 500)};
            QELAlgorithm::merge_overlapping_textspans(spans);
            ASSERT_EQ(spans.size(), 2u);
            const TextSpan& out = spans[0].chars[0].unicode >= 0x100 ? spans[0] : spans[1];
            ASSERT_EQ(out.chars.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out.chars[i].unicode, expected[i].unicode);
        }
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
