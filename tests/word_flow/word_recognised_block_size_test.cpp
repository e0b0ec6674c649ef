// How Word sizes and writes a block of recognised lines, against the plain fitting.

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

// Word's rules for a recognised block differ between a paragraph and a table cell: a paragraph
// keeps each line's median size, a cell caps the block by its height; the plain fitting asks
// for none of it.
TEST(WordRecognisedBlockSize, RulesOfAParagraphAndACell) {
    struct Case {
        bool in_cell;
        bool keep_median, bounded;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, false, true}}) {
        font::ParagraphContext context;
        context.in_table_cell = c.in_cell;
        const font::RecognisedLineRules rules = kWord.recognised_line_rules(context);
        EXPECT_EQ(rules.keep_line_median, c.keep_median) << c.in_cell;
        EXPECT_TRUE(rules.keep_frozen_latin_runs);
        EXPECT_TRUE(rules.line_heights);
        EXPECT_EQ(kWord.recognised_block_bounded(context), c.bounded) << c.in_cell;

        const font::LineFittingPhases plain;
        const font::RecognisedLineRules none = plain.recognised_line_rules(context);
        EXPECT_FALSE(none.keep_line_median || none.keep_frozen_latin_runs || none.line_heights);
        EXPECT_FALSE(plain.recognised_block_bounded(context));
    }
}

// The recogniser's raised and lowered glyphs are read at their line's size: Word writes the
// recognised runs of a block level and leaves the PDF's own text raised; without Word's
// phases every run keeps its position.
TEST(WordRecognisedBlockSize, RecognisedRunsLoseRaisedAndLowered) {
    auto block = [] {
        std::vector<TextLine> lines(1);
        TextSpan raised = line_test::span("x2", 10.0f, 0.0f, 10.0f);
        raised.is_ocr = true;
        raised.ocr_block_id = 3;
        raised.style.superscript = true;
        TextSpan lowered = raised;
        lowered.style.superscript = false;
        lowered.style.subscript = true;
        TextSpan own = line_test::span("n", 30.0f, 0.0f, 10.0f);
        own.style.superscript = true;
        lines[0].spans = {raised, lowered, own};
        lines[0].bbox = olvan::common::Rect(10.0f, 0.0f, 35.0f, 10.0f);
        lines[0].is_horizon = true;
        return lines;
    };
    const olvan::common::Rect box(10.0f, 0.0f, 35.0f, 10.0f);
    std::vector<TextLine> word = block();
    font::RecognisedFittingInputs inputs;
    inputs.kind = font::OcrOutputKind::word;
    inputs.phases = &kWord;
    font::fit_recognised_block_lines(word, box, {}, inputs, nullptr, nullptr);
    EXPECT_FALSE(word[0].spans[0].style.superscript);
    EXPECT_FALSE(word[0].spans[1].style.subscript);
    EXPECT_TRUE(word[0].spans[2].style.superscript);

    std::vector<TextLine> plain = block();
    inputs.kind = font::OcrOutputKind::other;
    inputs.phases = nullptr;
    font::fit_recognised_block_lines(plain, box, {}, inputs, nullptr, nullptr);
    EXPECT_TRUE(plain[0].spans[0].style.superscript);
    EXPECT_TRUE(plain[0].spans[1].style.subscript);
    EXPECT_TRUE(plain[0].spans[2].style.superscript);
}

}  // namespace
