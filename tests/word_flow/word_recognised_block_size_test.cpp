// How Word writes the one size of a block of recognised lines, against the plain unification.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "../layout/line_fixtures.h"
#include "fonts/fitting/ocr_font_plan.h"
#include "formats/word/fitting/word_line_fitting_phases.h"

namespace {

using olvan::common::TextLine;
using olvan::common::TextSpan;

const font::WordLineFittingPhases kWord;

TEST(WordRecognisedBlockSize, HalfPointsSlotsAndLineHeights) {
    struct SizeCase {
        float measured, written;
    };
    for (const SizeCase& c :
         {SizeCase{10.3f, 10.5f}, SizeCase{10.2f, 10.0f}, SizeCase{10.25f, 10.5f}, SizeCase{0.1f, 0.5f}}) {
        EXPECT_FLOAT_EQ(kWord.recognised_block_size(c.measured), c.written) << c.measured;
    }
    // Word spaces every char (its spacing follows the char); the plain rule the gaps between them.
    EXPECT_EQ(kWord.recognised_spacing_slots(5), 5);
    EXPECT_EQ(font::LineFittingPhases().recognised_spacing_slots(5), 4);

    struct HeightCase {
        float size, normal_extent, face_line_height, want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const HeightCase& c : {HeightCase{10.0f, 14.0f, 11.5f, 14.0f}, HeightCase{10.0f, 0.0f, 11.5f, 11.5f},
                                HeightCase{10.0f, nan, 11.5f, 11.5f}, HeightCase{10.0f, 8.0f, 11.5f, 10.0f},
                                HeightCase{10.0f, 0.0f, 0.0f, 10.0f}}) {
        TextSpan span;
        span.style.font_size = c.size;
        span.style.line_height = 99.0f;
        kWord.after_recognised_block_size(span, c.normal_extent, c.face_line_height);
        EXPECT_FLOAT_EQ(span.style.line_height, c.want) << c.normal_extent << " " << c.face_line_height;
    }
}

// Two recognised lines measured at 10.3 pt, their faces unknown: the block takes that size, and
// with Word's phases it is written at 10.5 pt, each run as tall as its line's box; the plain
// unification keeps 10.3 pt and the runs' own line heights.
TEST(WordRecognisedBlockSize, TheBlockSizeIsWrittenAsWordWritesIt) {
    auto block = [] {
        std::vector<TextLine> lines(2);
        for (int i = 0; i < 2; ++i) {
            TextSpan span = line_test::span("abc", 10.0f, 20.0f * static_cast<float>(i), 10.3f);
            span.is_ocr = true;
            span.style.line_height = 99.0f;
            lines[i].spans = {span};
            lines[i].bbox =
                olvan::common::Rect(10.0f, 20.0f * static_cast<float>(i), 25.0f, 20.0f * static_cast<float>(i) + 14.0f);
            lines[i].is_horizon = true;
        }
        return lines;
    };
    std::vector<TextLine> plain = block();
    font::unify_ocr_block_fontsize(plain, font::OcrOutputKind::other, {}, 0.5f, nullptr);
    std::vector<TextLine> word = block();
    font::unify_ocr_block_fontsize(word, font::OcrOutputKind::word, {}, 0.5f, nullptr, &kWord);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(plain[i].spans[0].style.font_size, 10.3f);
        EXPECT_FLOAT_EQ(plain[i].spans[0].style.line_height, 99.0f);
        EXPECT_FLOAT_EQ(word[i].spans[0].style.font_size, 10.5f);
        EXPECT_FLOAT_EQ(word[i].spans[0].style.line_height, 14.0f);
    }
}

}  // namespace
