// The setters of a run's Word width controls: what they write stays within what Word stores, and
// the run's frozen plan loses its measures but keeps the face it is bound to.

#include <gtest/gtest.h>

#include <limits>

#include "../layout/line_fixtures.h"
#include "formats/word/fitting/word_run_metrics.h"

namespace {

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

}  // namespace
