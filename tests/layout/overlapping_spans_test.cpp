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

TEST(OverlappingSpans, MaxRectStartsFromTheFirstValidBox) {
    std::vector<Char> chars(3);
    chars[0].box = Rect();  // invalid: replaced by the next box
    chars[1].box = Rect(10, 10, 20, 20);
    chars[2].box = Rect(30, 5, 40, 15);
    EXPECT_EQ(QELAlgorithm::get_max_rect(chars, &Char::box), Rect(10, 5, 40, 20));
    EXPECT_EQ(QELAlgorithm::get_max_rect(std::vector<Char>(), &Char::box), Rect());
}

}  // namespace
