// Word frames after the fonts are frozen: a frame whose text is wider in the Word face than its
// source box is widened through the steps the line fitting calls, the turn of a frame's text is
// held within the range Word writes, and a block that leaves the flow keeps its room.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../layout/line_fixtures.h"
#include "composition/page_line_fitting.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;

TEST(WordFrameWidths, TextWiderInTheWordFaceWidensItsOneColumnFrame) {
    // "wide text" in a box 45 points wide (10-point glyphs at 5 points each); set in the Word
    // face every glyph takes 8 points: 72 points.
    PageObject block = text_block({{"wide text", 100.0f}}, 72.0f);
    const TextObject& text = *block.get_text();
    ASSERT_NEAR(text.rect.right - text.rect.left, 45.0f, 1e-3f);
    const auto word_face = [](const TextSpan& span) { return 8.0f * static_cast<float>(span.chars.size()); };
    const quarnel::core::WordPageLayoutSteps steps;
    const float required = steps.text_frame_required_width_after_font_metrics(text, word_face);
    EXPECT_NEAR(required, 72.0f, 1e-3f);

    struct Case {
        const char* name;
        Rect inner;
        float outer_right, inner_right;
    };
    const Case cases[] = {
        {"the frame's own box", Rect{}, 144.0f, 0.0f},
        {"the inner box the writer sets the text in", Rect{72.0f, 100.0f, 117.0f, 110.0f}, 117.0f, 144.0f},
    };
    for (const Case& c : cases) {
        olvan::common::FatObject frame;
        frame.is_single_column = true;
        frame.outer_rect = Rect{72.0f, 100.0f, 117.0f, 110.0f};
        frame.inner_rect = c.inner;
        steps.widen_single_column_text_frame_after_font_metrics(&frame, required);
        EXPECT_NEAR(frame.outer_rect.right, c.outer_right, 1e-3f) << c.name;
        EXPECT_NEAR(frame.inner_rect.right, c.inner_right, 1e-3f) << c.name;
    }
    // A face that sets the text narrower than its box leaves the box as it is.
    const auto narrow = [](const TextSpan& span) { return 2.0f * static_cast<float>(span.chars.size()); };
    olvan::common::FatObject frame;
    frame.is_single_column = true;
    frame.outer_rect = Rect{72.0f, 100.0f, 117.0f, 110.0f};
    steps.widen_single_column_text_frame_after_font_metrics(
        &frame, steps.text_frame_required_width_after_font_metrics(text, narrow));
    EXPECT_NEAR(frame.outer_rect.right, 117.0f, 1e-3f);
}

// A text in a frame of several boxes takes the width its lines need in the Word fonts when
// every line but its last ends in a forced break; a text that wraps keeps its source box (more
// room would let a line take in the first word of the next), and so does a justified one.
TEST(WordFrameWidths, TextsOfBrokenLinesInAFrameOfSeveralBoxesTakeTheirWidth) {
    const auto measure = [](const TextSpan& span) { return 10.0f * static_cast<float>(span.chars.size()); };
    const quarnel::core::WordPageLayoutSteps steps;
    // A run of 10-point glyphs 5 points apart.
    const auto line_of = [](const std::string& run, float x, float top) {
        TextLine line;
        line.spans.push_back(line_test::span(run, x, top));
        line.bbox = line.spans.back().bbox;
        line.is_horizon = true;
        return line;
    };
    struct Case {
        const char* name;
        bool broken;
        olvan::common::AlignmentType alignment;
        bool widened;
    };
    const Case cases[] = {
        {"broken lines", true, olvan::common::kAlignLeft, true},
        {"wrapping lines", false, olvan::common::kAlignLeft, false},
        {"broken justified lines", true, olvan::common::kAlignJustify, false},
    };
    for (const Case& c : cases) {
        olvan::common::Page page;
        page.width = 600.0f;
        page.height = 800.0f;
        olvan::common::FatObject frame;
        frame.is_single_column = false;
        frame.outer_rect = Rect{300.0f, 300.0f, 340.0f, 330.0f};
        TextObject text;
        text.lines.push_back(line_of("frame", 300.0f, 302.0f));  // five glyphs of 5 points
        text.lines[0].is_line_break = c.broken;
        text.lines.push_back(line_of("framework", 300.0f, 314.0f));
        text.rect = text.lines[0].bbox;
        text.rect.union_rect(text.lines[1].bbox, false);
        text.horizontal_alignment = c.alignment;
        PageObject block;
        block.content = std::make_unique<TextObject>(std::move(text));
        frame.objects.push_back(std::move(block));
        page.fat_objects.push_back(std::move(frame));
        quarnel::core::PageFittingOptions options;
        options.word = true;
        options.layout_steps = &steps;
        options.measure_rendered_width = measure;
        quarnel::core::fit_page_text_lines(page, options,
                                           [](const TextSpan&) -> const olvan::common::FontInfo* { return nullptr; });
        const TextObject& fitted = *page.fat_objects[0].objects[0].get_text();
        const Rect& box = fitted.text_frame_rect.is_valid() ? fitted.text_frame_rect : fitted.rect;
        if (c.widened) {
            EXPECT_GE(box.right - box.left, 90.0f - 1e-3f) << c.name;
        } else {
            EXPECT_LT(box.right - box.left, 90.0f) << c.name;
        }
    }
}

TEST(WordFrameWidths, TextTurnsAreReadModuloATurnAndHeldAt359Degrees) {
    constexpr float kPi = 3.14159265f;
    const struct {
        float angle, first_line, want;
    } cases[] = {
        {kPi / 2.0f, 0.0f, kPi / 2.0f},
        {-kPi / 2.0f, 0.0f, 1.5f * kPi},          // a quarter turn back
        {0.0f, kPi, kPi},                         // the first line's turn when the block has none
        {2.0f * kPi - 0.005f, 0.0f, 6.2657313f},  // 359.7 degrees
        {2.0f * kPi - 0.0005f, 0.0f, 0.0f},       // upright
        {6.3f, 0.0f, 6.3f - 2.0f * kPi},          // past a full turn
    };
    for (const auto& c : cases) {
        PageObject block = text_block({{"turned", 100.0f}}, 72.0f);
        TextObject& text = *block.get_text();
        text.text_angle = c.angle;
        text.lines.front().angle = c.first_line;
        EXPECT_NEAR(quarnel::core::resolve_docx_frame_text_angle(text), c.want, 1e-4f) << c.angle;
    }
}

}  // namespace

namespace {

// A page number that leaves the body after the flow was spaced leaves a spacer as tall as its
// Word line and its space before; a block that takes no room in the flow leaves nothing.
TEST(WordFlowStandIn, AMovedBlockLeavesItsRoom) {
    olvan::common::Column column;
    column.rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
    PageObject number = text_block({{"iv", 100.0f}}, 300.0f);
    TextObject& text = *number.get_text();
    text.line_spacing_rule = kLineSpacingExact;
    text.line_spacing = 9.1f;
    text.space_before = 3.0f;
    const auto kept = quarnel::core::make_docx_flow_stand_in(column, number);
    ASSERT_TRUE(kept.has_value());
    const TextObject* spacer = kept->get_text();
    ASSERT_NE(spacer, nullptr);
    EXPECT_TRUE(spacer->is_flow_spacer);
    EXPECT_NEAR(spacer->line_spacing, 12.1f, 1e-3f);
    EXPECT_NEAR(kept->rect.top, 97.0f, 1e-3f);
    EXPECT_NEAR(kept->rect.left, 72.0f, 1e-3f);

    PageObject turned = text_block({{"iv", 100.0f}}, 300.0f);
    turned.get_text()->text_angle = 1.5708f;
    EXPECT_FALSE(quarnel::core::make_docx_flow_stand_in(column, turned).has_value());
}

}  // namespace
