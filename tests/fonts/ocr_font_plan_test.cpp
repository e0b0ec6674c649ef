// Sizes of recognised text: the medians the block size is chosen by, the language of a
// document's recognised characters, and lines that give nothing to size by.

#include <gtest/gtest.h>

#include <limits>

#include "fonts/fitting/ocr_font_plan.h"

namespace {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

TEST(OcrFontSizes, WeightedAndPlainMedians) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<std::pair<float, int>> samples;
        float expected;
    };
    const Case cases[] = {
        {{{12, 3}, {10, 1}, {nan, 5}, {9, -1}}, 12.0f},  // running weight 1 then 4 of 4: half is 2
        {{{10, 1}, {12, 1}}, 10.0f},                     // equal weights: the lower
        {{{10, 1}, {12, 2}}, 12.0f},
        {{}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(font::weighted_median_positive(c.samples), c.expected);
    EXPECT_FLOAT_EQ(font::median_positive({3, nan, -1, 1, 2, 10}), 2.5f);
    EXPECT_FLOAT_EQ(font::median_positive({0, -2}), 0.0f);
}

TEST(OcrFontSizes, DocumentLanguageFromItsCharacters) {
    struct Case {
        font::CodepointHistogram histogram;
        int32_t expected;
    };
    const Case cases[] = {
        {{{0x3042, 2.0f}, {0x4E00, 10.0f}}, 5},                 // kana take the ideographs to Japanese
        {{{0xAC00, 2.0f}, {0x3042, 2.0f}, {0x4E00, 1.0f}}, 5},  // a tie goes to Japanese
        {{{'a', 3.0f}, {0x0E01, 3.0f}}, 13},                    // equal weights: the earlier in priority
        {{}, 0},
        {{{0x0416, 1.0f}, {'a', 0.5f}}, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(font::auto_ocr_language(c.histogram), c.expected);
}

// A searchable-PDF line with no characters, or a box of no height, has nothing to size by: it
// keeps its size instead of taking a size from a division by zero.
TEST(OcrFontSizes, EmptyOrFlatLinesKeepTheirSize) {
    font::OcrDocumentFontPlan plan;
    plan.language = 3;
    for (const Rect box : {Rect{10, 10, 200, 10}, Rect{10, 10, 10, 30}}) {
        TextLine line;
        line.bbox = box;
        TextSpan span;
        span.is_ocr = true;
        span.style.font_size = 9.0f;
        span.bbox = box;
        line.spans.push_back(span);
        font::adjust_ocr_textline(line, font::OcrOutputKind::searchable_pdf, plan, {}, false);
        EXPECT_FLOAT_EQ(line.spans[0].style.font_size, 9.0f);
        EXPECT_TRUE(std::isfinite(line.spans[0].style.char_spacing));
    }
}

}  // namespace
