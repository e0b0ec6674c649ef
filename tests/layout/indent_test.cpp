// First-line and hanging indents, the choice of the indent baseline and vertical alignment.

#include <gtest/gtest.h>

#include <limits>

#include "layout/align_utils.h"
#include "paragraph_fixtures.h"

namespace {

using namespace paragraph_test;
using quarnel::utils::AlignSettings;
using quarnel::utils::QelAlignUtils;

// Feeds text blocks described by the left and right edge of each line to the indent measurement,
// then tests the baseline it rests on from plain lists of line starts. A baseline takes two steps:
// one call picks a method for the starts, and a second computes the value with that method stored
// in the settings. The last test places a content box in a cell and reads the vertical alignment
// from the gaps above and below.
struct IndentCase {
    const char* name;
    std::vector<std::pair<float, float>> edges;
    float first_line;
    float hanging;
};

TEST(Indents, FirstLineAndHangingIndents) {
    // In the last case the closing line is 60 wide against 280 for the line before it, so the
    // baseline is 120 and the hanging indent 120 - 100 = 20; counting the start at 140 would give
    // a mean of 130 and an indent of 30. Starts 3.9 apart still count as aligned, while 10 apart
    // is an indent.
    const std::vector<IndentCase> cases = {
        {"one line", {{130, 400}}, 0, 0},
        {"two lines, first 10 right", {{110, 400}, {100, 300}}, 10, 0},
        {"two lines, first 10 left", {{100, 400}, {110, 300}}, 0, 10},
        {"two lines, 3.9 apart", {{103.9f, 400}, {100, 300}}, 0, 0},
        {"first-line indent of a body paragraph", {{124, 500}, {100, 500}, {100, 500}, {100, 500}, {100, 260}}, 24, 0},
        {"bibliography entry with a hanging indent", {{100, 500}, {118, 500}, {118, 500}, {118, 330}}, 0, 18},
        // The short last line (below 0.85 of the interior lines) stays out of the baseline.
        {"short last line starting further in", {{100, 400}, {120, 400}, {140, 200}}, 0, 20},
    };
    for (const auto& c : cases) {
        const auto r = QelAlignUtils::compute_indents(block_lr(c.edges), kAlignLeft, AlignSettings{});
        EXPECT_NEAR(r.first_line_indent, c.first_line, 1e-3f) << c.name;
        EXPECT_NEAR(r.hanging_indent, c.hanging, 1e-3f) << c.name;
    }
}

TEST(Indents, ShortLastLineAtTheLimitStillCounts) {
    // Interior width 300; the last line at exactly 0.85 of it keeps its start in the baseline.
    const TextObject limit = block_lr({{100, 400}, {120, 420}, {140, 395}});
    // One unit narrower than the block above: 394 - 140 = 254 falls under 0.85 x 300 = 255, so the
    // start at 140 leaves the baseline and 120 stands alone.
    const TextObject shorter = block_lr({{100, 400}, {120, 420}, {140, 394}});
    const auto at = QelAlignUtils::compute_indents(limit, kAlignLeft, AlignSettings{});
    const auto below = QelAlignUtils::compute_indents(shorter, kAlignLeft, AlignSettings{});
    EXPECT_NEAR(at.hanging_indent, 30.0f, 1e-3f);  // mean of 120 and 140
    EXPECT_NEAR(below.hanging_indent, 20.0f, 1e-3f);
}

TEST(Indents, LinesWithoutGlyphOriginsAreMeasuredByTheirBoxes) {
    // Recognised text carries no usable origins; native text whose origins are missing falls
    // back to the boxes the same way.
    for (bool ocr : {true, false}) {
        // The block is built anew on each pass because the loop below overwrites its origins. Its
        // first line starts 20 to the right of the other two.
        TextObject text = block_lr({{120, 400}, {100, 400}, {100, 400}});
        for (auto& line : text.lines) {
            line.spans[0].is_ocr = ocr;
            // NaN marks the origin as missing while the glyph box keeps its place, so the expected
            // 20 can only come from the boxes.
            for (auto& c : line.spans[0].chars) c.origin.x = std::numeric_limits<float>::quiet_NaN();
        }
        const auto r = QelAlignUtils::compute_indents(text, kAlignLeft, AlignSettings{});
        EXPECT_NEAR(r.first_line_indent, 20.0f, 1e-3f) << ocr;
        EXPECT_EQ(r.hanging_indent, 0.0f) << ocr;
    }
}

// The starts serve twice: the selector must answer with the given method, and that method must
// then yield the given baseline.
struct MethodCase {
    const char* name;
    std::vector<float> starts;
    int32_t method;
    float baseline;
};

TEST(Indents, BaselineMethodChoice) {
    // The outliers 150 and 80 must not pull the baseline: a mean of the first list would be about
    // 91.9 instead of 72.5. The uniform list gives (72 + 73 + 74 + 73.5) / 4 = 73.125.
    const std::vector<MethodCase> cases = {
        {"histogram mode", {72, 72.5f, 73, 150}, quarnel::utils::kIndentHistogramMode, 72.5f},
        {"minimum of the leading cluster", {72, 72.2f, 72.5f, 73, 80}, quarnel::utils::kIndentMinimum, 72},
        {"median", {72, 74, 76, 78, 80}, quarnel::utils::kIndentMedian, 76},
        {"uniform starts: mean", {72, 73, 74, 73.5f}, quarnel::utils::kIndentMean, 73.125f},
        {"two starts: mean", {72, 90}, quarnel::utils::kIndentMean, 81},
    };
    const AlignSettings defaults;
    for (const auto& c : cases) {
        const int32_t method = QelAlignUtils::select_indent_baseline_method_local(c.starts, defaults);
        EXPECT_EQ(method, c.method) << c.name;
        // A copy takes the chosen method, so the defaults handed to the selector stay the same for
        // every case.
        AlignSettings chosen = defaults;
        chosen.indent_baseline_method = method;
        EXPECT_NEAR(QelAlignUtils::compute_indent_baseline_local(c.starts, chosen), c.baseline, 1e-4f) << c.name;
    }
}

TEST(Indents, BaselineMethods) {
    AlignSettings s;
    const std::vector<float> starts = {10, 1, 2, 3, 4, 5, 6, 7, 8, 100};
    s.indent_baseline_method = quarnel::utils::kIndentTrimmedMean;
    // With 1 and 100 cut off, the other eight values sum to 45, and 45 / 8 = 5.625.
    EXPECT_FLOAT_EQ(QelAlignUtils::compute_indent_baseline_local(starts, s), 5.625f);  // 2..10 of 1..100
    s.indent_baseline_method = quarnel::utils::kIndentMinimum;
    EXPECT_FLOAT_EQ(QelAlignUtils::compute_indent_baseline_local(starts, s), 1.0f);
    // No method has this number. The result 10 equals the first start as listed, not the mean,
    // which is 14.6.
    s.indent_baseline_method = 42;
    EXPECT_FLOAT_EQ(QelAlignUtils::compute_indent_baseline_local(starts, s), 10.0f);
    // An empty list yields 0 even while the unknown method is still set.
    EXPECT_FLOAT_EQ(QelAlignUtils::compute_indent_baseline_local({}, s), 0.0f);
}

struct VerticalCase {
    const char* name;
    Rect cell, content;
    AlignmentType expected;
};

TEST(VerticalAlignment, ContentInCell) {
    const Rect cell(0, 0, 100, 100);
    // The centred case has gaps of 35 above and 40 below, so a difference of 5 still counts as
    // centred. The top and bottom cases have gaps of 2 against 80.
    const std::vector<VerticalCase> cases = {
        {"zero-height cell", Rect(0, 10, 100, 10), Rect(10, 20, 50, 30), kAlignNone},
        {"content with no width", cell, Rect(10, 20, 10, 30), kAlignNone},
        {"centred", cell, Rect(10, 35, 90, 60), kAlignCenter},
        {"equal gaps", cell, Rect(10, 20, 90, 80), kAlignCenter},
        {"at the top", cell, Rect(10, 2, 90, 20), kAlignTop},
        {"at the bottom", cell, Rect(10, 80, 90, 98), kAlignBottom},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quarnel::utils::compute_vertical_alignment(c.cell, c.content), c.expected) << c.name;
    }
    // The cast selects the overload that takes a pointer to a text block.
    EXPECT_EQ(quarnel::utils::compute_vertical_alignment(cell, static_cast<const TextObject*>(nullptr)), kAlignNone);
    TextObject empty;
    // As a bare content box this rect gives top alignment in the table above; a block without
    // lines gives none, whatever its rect.
    empty.rect = Rect(10, 2, 90, 20);
    EXPECT_EQ(quarnel::utils::compute_vertical_alignment(cell, &empty), kAlignNone);
}

}  // namespace
