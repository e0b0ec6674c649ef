// A run's Word width controls: what the setters write stays within what Word stores, and the run's
// frozen plan loses its measures but keeps the face it is bound to; the scales Word stores for a
// fitted factor; the width Word renders a run at.

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

#include "../layout/line_fixtures.h"
#include "formats/word/fitting/word_run_metrics.h"

namespace {

using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextSpan;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TextSpan planned_run() {
    TextSpan span = line_test::span("Ab", 10.0f, 10.0f);
    span.font_plan.frozen = true;
    span.font_plan.finalized = true;
    span.font_plan.face = "face";
    return span;
}

TEST(WordRunMetrics, ScalesAndSpacingsStayWithinWordLimits) {
    struct Case {
        int scale;
        float spacing;
        int want_scale;
        float want_spacing;
    };
    for (const Case& c :
         {Case{0, 1.0f, 1, 1.0f}, Case{1000, 0.5f, 600, 0.5f}, Case{-5, kNaN, 1, 0.0f}, Case{250, kInf, 250, 0.0f}}) {
        TextSpan span = planned_run();
        font::apply_docx_horizontal_metrics(span, c.scale, c.spacing, true);
        EXPECT_EQ(span.style.horizontal_scale, c.want_scale) << c.scale;
        EXPECT_FLOAT_EQ(span.style.char_spacing, c.want_spacing) << c.scale;
        EXPECT_TRUE(span.style.spacing_fixed);
        // The measured part of the plan is gone; the bound face stays.
        EXPECT_FALSE(span.font_plan.finalized);
        EXPECT_TRUE(span.font_plan.frozen);
        EXPECT_EQ(span.font_plan.face, "face");
    }
}

// A spacing set alone keeps the run's scale (100 for a run without one), and clearing it leaves
// no spacing; either way the plan's measures go and the tracking flag is what was asked.
TEST(WordRunMetrics, SpacingAloneKeepsTheRunsScale) {
    struct Case {
        int own_scale;
        int want_scale;
    };
    for (const Case& c : {Case{-5, 100}, Case{0, 100}, Case{80, 80}, Case{900, 600}}) {
        TextSpan span = planned_run();
        span.style.horizontal_scale = c.own_scale;
        font::apply_docx_character_spacing(span, 0.25f, false);
        EXPECT_EQ(span.style.horizontal_scale, c.want_scale) << c.own_scale;
        EXPECT_FLOAT_EQ(span.style.char_spacing, 0.25f) << c.own_scale;
        EXPECT_FALSE(span.style.spacing_fixed);
        EXPECT_FALSE(span.font_plan.finalized);

        span.font_plan.finalized = true;
        font::clear_docx_character_spacing(span, true);
        EXPECT_EQ(span.style.horizontal_scale, c.want_scale) << c.own_scale;
        EXPECT_FLOAT_EQ(span.style.char_spacing, 0.0f) << c.own_scale;
        EXPECT_TRUE(span.style.spacing_fixed);
        EXPECT_FALSE(span.font_plan.finalized);
    }
}

TEST(WordRunMetrics, StoredScales) {
    const TextSpan span = planned_run();
    for (const auto& [factor, scale, want] : std::vector<std::tuple<float, int, int>>{{7.0f, 100, 600},
                                                                                      {0.0f, 0, 1},
                                                                                      {kNaN, 250, 250},
                                                                                      {kInf, 900, 600},
                                                                                      {-1.0f, 80, 80},
                                                                                      {1.234f, 0, 123},
                                                                                      {0.001f, 100, 1}}) {
        EXPECT_EQ(font::serialize_docx_horizontal_scale(span, factor, scale), want) << factor << " " << scale;
    }
    EXPECT_FLOAT_EQ(font::effective_docx_horizontal_scale(span, 0), 0.01f);
    EXPECT_FLOAT_EQ(font::effective_docx_horizontal_scale(span, 150), 1.5f);
    EXPECT_FLOAT_EQ(font::effective_docx_horizontal_scale(span, 700), 6.0f);
}

// The rendered width of a run in a face given by its 72-point advances (no font file: the
// advances themselves): no chars gives the run's box width; scales outside Word's range are
// clamped; spacing follows every char, or with word-gap tracking every gap only; a repeated
// source char counts once.
TEST(WordRunMetrics, RenderedWidth) {
    FontInfo face;
    face.char_metrics['A'].advance = 36.0f;
    face.char_metrics[' '].advance = 18.0f;
    TextSpan empty;
    empty.bbox = Rect{0.0f, 0.0f, 40.0f, 10.0f};
    EXPECT_FLOAT_EQ(font::predict_docx_rendered_width(empty, face), 40.0f);

    struct Case {
        const char* text;
        int scale;
        float spacing;
        bool gaps_only;
        float want;
    };
    for (const Case& c : {Case{"A", 0, 0.0f, false, 36.0f}, Case{"A", 800, 0.0f, false, 216.0f},
                          Case{"A", 100, 1.0f, true, 36.0f}, Case{"A", 100, 1.0f, false, 37.0f},
                          Case{"A A", 100, 0.5f, true, 90.5f}, Case{"A A", 50, 0.5f, false, 46.5f}}) {
        TextSpan run = line_test::span(c.text, 0.0f, 0.0f, 72.0f);
        for (std::size_t i = 0; i < run.chars.size(); ++i) run.chars[i].source_index = static_cast<int32_t>(i);
        run.style.horizontal_scale = c.scale;
        run.style.char_spacing = c.spacing;
        run.style.spacing_fixed = c.gaps_only;
        EXPECT_FLOAT_EQ(font::predict_docx_rendered_width(run, face), c.want) << c.text << " " << c.scale;
    }
    TextSpan ligature = line_test::span("AA", 0.0f, 0.0f, 72.0f);
    ligature.chars[0].source_index = 4;
    ligature.chars[1].source_index = 4;
    ligature.style.char_spacing = 1.0f;
    // Both letters are measured; the repeated char takes no spacing of its own.
    EXPECT_FLOAT_EQ(font::predict_docx_rendered_width(ligature, face), 73.0f);
}

}  // namespace
