// Span and line geometry predicates: same line, orientation, sizes, baselines, visual rows,
// inline scripts, rotated spans and the span merge tests.

#include <gtest/gtest.h>

#include <cmath>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
using quarnel::utils::QELAlgorithm;
namespace qu = quarnel::utils;

// Pins the limits of the geometry tests that decide whether spans belong to one line, row or run,
// mostly with pairs of values just inside and just outside a limit. The spans come from the
// fixture, which sets the baseline at top + 0.8 x size and makes a glyph half the size wide unless
// told otherwise. Later tests build on the earlier notions: rows compare baselines or centres, and
// merging adds gaps, sizes, angle and flow. Several tables also run with the arguments swapped,
// since these relations must be symmetric.
TEST(SameLine, GapAndCentreRules) {
    struct Case {
        Rect a, b;
        bool horizontal;
        bool same;
        const char* what;
    };
    const Case cases[] = {
        {{0, 0, 10, 100}, {0, 100.2f, 10, 100.4f}, true, true, "valid boxes 0.2 apart"},
        {{0, 0, 10, 100}, {0, 100.3f, 10, 100.5f}, true, false, "valid boxes 0.3 apart"},
        {{0, 0, 10, 100}, {5, 100.3f, 5, 100.5f}, true, true, "invalid box: a gap of 0.3 passes"},
        {{0, 0, 10, 100}, {5, 100.4f, 5, 100.6f}, true, false, "invalid box: more than 0.3 apart"},
        {{0, 0, 10, 10}, {20, 9.5f, 30, 11.5f}, true, false, "centres 5.5 apart, 0.55 x 10 = 5.5"},
        {{0, 0, 10, 10}, {20, 9.4f, 30, 11.4f}, true, true, "centres 5.4 apart"},
        {{100, 0, 110, 50}, {101, 60, 111, 90}, false, true, "vertical lines on the x extents"},
        {{100, 0, 110, 50}, {120, 60, 130, 90}, false, false, "vertical lines apart"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QELAlgorithm::is_same_line(c.a, c.b, c.horizontal), c.same) << c.what;
        EXPECT_EQ(QELAlgorithm::is_same_line(c.b, c.a, c.horizontal), c.same) << "swapped: " << c.what;
        // The page model's line clean-up answers the same.
        EXPECT_EQ(is_same_line(c.a, c.b, c.horizontal), c.same) << "model: " << c.what;
    }
}

TEST(LineOrientation, RatiosAndSmallBoxes) {
    // The fields a and b are the width-to-height ratios from which a box counts as horizontal and
    // down to which it counts as vertical.
    struct Case {
        Rect r;
        float a, b;
        int orientation;
        bool horizontal;
    };
    // 100 x 20 has ratio 5 and is horizontal, 20 x 100 has 0.2 and is vertical, and 50 x 40 has
    // 1.25, between the limits. Passing 0 for both ratios selects the defaults, under which 0.25
    // is no longer vertical though it would be under 0.625.
    const Case cases[] = {
        {{0, 0, 9, 100}, 1.6f, 0.625f, 0, true},  // a side below 10: undetermined, horizontal
        {{0, 0, 100, 20}, 1.6f, 0.625f, 1, true}, {{0, 0, 20, 100}, 1.6f, 0.625f, 2, false},
        {{0, 0, 50, 40}, 1.6f, 0.625f, 0, true},   // between the ratios
        {{0, 0, 20, 100}, 0.0f, 0.0f, 2, false},   // defaults 1.6 and 0.2: 0.2 is vertical
        {{0, 0, 25, 100}, 0.0f, 0.0f, 0, true},    // 0.25 is neither
        {{10, 10, 5, 40}, 1.6f, 0.625f, 0, true},  // invalid box
    };
    // The yes-or-no form has no undetermined answer: orientation 0 reads as horizontal, and only 2
    // gives false.
    for (const Case& c : cases) {
        EXPECT_EQ(QELAlgorithm::cal_text_line_orientation_by_rect(c.r, c.a, c.b), c.orientation) << c.r.right;
        EXPECT_EQ(QELAlgorithm::is_text_line_horizontal_by_rect(c.r, c.a, c.b), c.horizontal) << c.r.right;
    }
}

TEST(SpanSizes, EffectiveSizeAndCompatibility) {
    // The steps below take away one source of the size at a time: first the style's font size,
    // then the visual size, then the box, after which 0 is left.
    TextSpan s = span("ab", 0, 0, 10);
    EXPECT_FLOAT_EQ(qu::effective_span_font_size(s), 10.0f);
    s.style.font_size = 0.0f;
    s.visual_size = 7.0f;
    EXPECT_FLOAT_EQ(qu::effective_span_font_size(s), 7.0f);
    // NaN must be passed over like a missing size, otherwise it would spread into every comparison
    // made with the result.
    s.visual_size = NAN;
    EXPECT_FLOAT_EQ(qu::effective_span_font_size(s), 10.0f);  // the box height
    s.bbox = Rect();
    EXPECT_FLOAT_EQ(qu::effective_span_font_size(s), 0.0f);

    struct Case {
        float a, b;
        bool compatible;
    };
    // The limit is no single ratio: 5 against 6.5 fails at 1.3, while 20 against 29 passes at
    // 1.45. A size of 0 is compatible with anything.
    const Case cases[] = {{5, 6.5f, false}, {5, 5.9f, true}, {20, 29, true},
                          {20, 31, false},  {10, 16, false}, {0, 30, true}};
    for (const Case& c : cases) {
        // Far apart, so no inline-script relation.
        TextSpan a = span("ab", 0, 0, c.a > 0 ? c.a : 10);
        TextSpan b = span("cd", 500, 0, c.b);
        // Set after the span is built, so that the case with size 0 still has glyphs and a box of
        // height 10.
        a.style.font_size = c.a;
        EXPECT_EQ(qu::span_font_sizes_compatible(a, b), c.compatible) << c.a << " vs " << c.b;
    }
    // A superscript beside its host is exempt.
    TextSpan host = span("x", 0, 100, 12);
    // The superscript touches the right edge of its host at 6 and spans 98 to 104, overlapping the
    // host's 100 to 112. Without that relation a size of 12 against 6 would be too far apart.
    TextSpan sup = span("2", 6, 98, 6);
    EXPECT_TRUE(qu::span_font_sizes_compatible(host, sup));
}

TEST(SpanAngles, FoldedAgreement) {
    // The angles are almost a full turn apart as numbers, but folded they differ by only about
    // 0.0005.
    EXPECT_TRUE(qu::angles_agree(6.2831f, 0.0004f));
    EXPECT_TRUE(qu::angles_agree(-3.14159f, 3.14159f));
    EXPECT_FALSE(qu::angles_agree(0.0f, 0.01f));
    // The limit itself, 0.001, still counts as unrotated, and the sign of the angle plays no part.
    EXPECT_FALSE(qu::is_rotated_angle(0.001f));
    EXPECT_TRUE(qu::is_rotated_angle(-0.0011f));
}

TEST(SpanBaseline, MedianOfVisibleGlyphs) {
    float y = 0;
    TextSpan s = span("abc", 0, 100, 10);
    ASSERT_TRUE(qu::get_span_baseline_y(s, &y));
    EXPECT_FLOAT_EQ(y, 108.0f);
    // The span does have a baseline; the call fails because there is nowhere to write it.
    EXPECT_FALSE(qu::get_span_baseline_y(s, nullptr));

    // A glyph far below the box (more than the size) is left out; a blank one too.
    s.chars[1].origin.y = 140.0f;
    // The box ends at 110, so the second glyph at 140 is 30 below it against a size of 10. With
    // the blank third glyph out as well, only the first one's 108 remains.
    s.chars[2].origin.y = 150.0f;
    s.chars[2].unicode = ' ';
    ASSERT_TRUE(qu::get_span_baseline_y(s, &y));
    EXPECT_FLOAT_EQ(y, 108.0f);

    TextSpan bare = make_span({"abc", 0, 100, 10, 0, false});
    EXPECT_FALSE(qu::get_span_baseline_y(bare, &y));  // no font metrics
    TextSpan ocr = span("abc", 0, 100, 10);
    // The glyphs still carry ascent and descent here, so the flag alone takes the baseline away.
    ocr.is_ocr = true;
    EXPECT_FALSE(qu::get_span_baseline_y(ocr, &y));
}

TEST(SpanBaseline, GlyphsThatDoNotCountNeverSplitTheBaseline) {
    // "abc" stands on 108; each case moves glyphs (index, baseline) and may take a glyph's
    // metrics or make it a blank. Only glyphs that count decide between one baseline and the
    // median of several.
    struct Move {
        // Names the glyph to move and its new baseline; metrics false clears its ascent and
        // descent, and blank true turns it into a space.
        std::size_t index;
        float y;
        bool metrics;
        bool blank;
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
        float baseline;
    };
    // The strays at 112 lie only 2 below the box, too near to be dropped for distance, so it is
    // the blank or the missing metrics that excludes them. In the last case 106 and 108 remain,
    // and the upper of the two is the median.
    const Case cases[] = {
        {"three baselines", {{1, 104, true, false}, {2, 106, true, false}}, 106},
        {"a blank first, lower", {{0, 112, true, true}}, 108},
        {"a glyph without metrics last, lower", {{2, 112, false, false}}, 108},
        {"a glyph without metrics first, then two baselines", {{0, 100, false, false}, {2, 106, true, false}}, 108},
    };
    for (const Case& c : cases) {
        TextSpan s = span("abc", 0, 100, 10);
        for (const Move& m : c.moves) {
            Char& ch = s.chars[m.index];
            ch.origin.y = m.y;
            if (!m.metrics) ch.ascent = ch.descent = 0.0f;
            if (m.blank) ch.unicode = ' ';
        }
        float y = 0;
        ASSERT_TRUE(qu::get_span_baseline_y(s, &y)) << c.what;
        EXPECT_FLOAT_EQ(y, c.baseline) << c.what;
    }
}

TEST(SpanBaseline, AxisOfGroupFallsBack) {
    float y = 0;
    bool from_baselines = true;
    std::vector<TextSpan> spans{span("ab", 0, 100, 10), span("cd", 20, 102, 10), span("ef", 40, 104, 10)};
    // The axis comes from the first source that has one: span baselines, then the centres of the
    // span boxes, then the rect passed in. The flag tells the caller whether it was the baselines.
    ASSERT_TRUE(qu::get_spans_axis_y(spans, Rect(), &y, &from_baselines));
    EXPECT_TRUE(from_baselines);
    EXPECT_FLOAT_EQ(y, 110.0f);  // upper median of 108, 110, 112

    std::vector<TextSpan> bare{make_span({"ab", 0, 100, 10, 0, false}), make_span({"cd", 20, 110, 10, 0, false})};
    ASSERT_TRUE(qu::get_spans_axis_y(bare, Rect(), &y, &from_baselines));
    EXPECT_FALSE(from_baselines);
    EXPECT_FLOAT_EQ(y, 115.0f);  // upper median of the centres 105 and 115

    // A default span has neither glyphs nor a box, so the rect from 50 to 70 supplies its centre,
    // 60. With an empty rect as well, the call fails.
    std::vector<TextSpan> boxless(1);
    ASSERT_TRUE(qu::get_spans_axis_y(boxless, Rect(0, 50, 10, 70), &y, &from_baselines));
    EXPECT_FLOAT_EQ(y, 60.0f);
    EXPECT_FALSE(from_baselines);
    EXPECT_FALSE(qu::get_spans_axis_y(boxless, Rect(), &y, &from_baselines));
}

TEST(InlineScript, SmallRunBesideItsHost) {
    TextSpan host = span("x", 0, 100, 12);  // [0,6] x [100,112]
    struct Case {
        TextSpan other;
        bool related;
        const char* what;
    };
    // The host's advance is 6 and its right edge lies at 6, so a script starting at 12 is just
    // within reach and one at 14 is not. The one at top 90 ends at 97, above the host's top at
    // 100.
    const Case cases[] = {
        {span("2", 6, 97, 7), true, "touching superscript"},
        {span("2", 12, 104, 7), true, "subscript one advance away"},
        {span("2", 14, 104, 7), false, "subscript more than one advance away"},
        {span("2", 6, 90, 7), false, "no vertical overlap"},
        {span("y", 6, 100, 12), false, "equal sizes"},
    };
    for (const Case& c : cases) {
        // Either argument may be the host; the roles must follow from the spans and not from their
        // order.
        EXPECT_EQ(qu::spans_have_inline_script_relationship(host, c.other), c.related) << c.what;
        EXPECT_EQ(qu::spans_have_inline_script_relationship(c.other, host), c.related) << "swapped: " << c.what;
    }
    TextSpan vertical = span("2", 6, 97, 7);
    // Same place and size as the touching superscript that passes above; only the flow differs.
    vertical.direction = 2;
    EXPECT_FALSE(qu::spans_have_inline_script_relationship(host, vertical));
}

TEST(VisualRow, BaselinesOrCentresWithinTolerance) {
    const TextSpan a = span("ab", 0, 100, 10);
    // Baselines on both sides: tolerance 8 (0.8 x 10).
    EXPECT_TRUE(qu::is_same_horizontal_visual_row(a, span("cd", 30, 102, 10)));
    // A row below is not the same line at all.
    EXPECT_FALSE(qu::is_same_horizontal_visual_row(a, span("cd", 30, 112, 10)));
    // Without metrics the centres decide with 0.65 x size (at least 3).
    const TextSpan bare = make_span({"cd", 30, 104, 10, 0, false});
    EXPECT_TRUE(qu::is_same_horizontal_visual_row(a, bare));  // centres 4 apart, 6.5 allowed

    // Group overloads: the group's rect decides the line, its axis the row.
    std::vector<TextSpan> group{span("ab", 0, 100, 10), span("cd", 20, 100, 10)};
    // The union of the two spans, 0 to 10 and 20 to 30 across.
    const Rect group_rect(0, 100, 30, 110);
    EXPECT_TRUE(qu::is_same_horizontal_visual_row(group, group_rect, span("ef", 40, 101, 10)));
    // The span starts at 111, below the group's bottom edge at 110, so the line test already
    // rejects it.
    EXPECT_FALSE(qu::is_same_horizontal_visual_row(group, group_rect, span("ef", 40, 111, 10)));
    std::vector<TextSpan> other{span("gh", 100, 101, 10)};
    EXPECT_TRUE(qu::is_same_horizontal_visual_row(group, group_rect, other, Rect(100, 101, 110, 111)));
    // Same spans as in the passing call above: without a valid group rect the answer is no, even
    // though the baselines would agree.
    EXPECT_FALSE(qu::is_same_horizontal_visual_row(group, Rect(), other, Rect(100, 101, 110, 111)));
}

TEST(VisualRow, OcrRunsOfOneRow) {
    TextSpan a = make_span({"word", 0, 100, 10, 0, false});
    TextSpan b = make_span({"next", 30, 101, 10, 0, false});
    EXPECT_FALSE(qu::docx_ocr_spans_can_share_visual_row(a, b));  // not recognised text
    a.is_ocr = true;
    // Only the line id is set on this span and only the flag on the other, so either mark is
    // enough to count as recognised text.
    b.ocr_line_id = 3;
    EXPECT_TRUE(qu::docx_ocr_spans_can_share_visual_row(a, b));
    // Spans 96 to 114, so its centre is 105 like that of the first run; the refusal comes from the
    // sizes and not from the position.
    TextSpan tall = make_span({"next", 30, 96, 18, 0, false});
    tall.is_ocr = true;
    EXPECT_FALSE(qu::docx_ocr_spans_can_share_visual_row(a, tall));  // sizes 10 and 18
}

TEST(FirstVisibleOrigin, SkipsNarrowBlankSetOnly) {
    TextLine line;
    line.spans.push_back(span("_", 0, 0, 10));
    // The ideographic space is skipped, so the origin comes from the next span at 20.
    line.spans[0].chars[0].unicode = 0x3000;
    line.spans.push_back(span("a", 20, 0, 10));
    float x = -1;
    ASSERT_TRUE(QELAlgorithm::get_first_visible_text_origin_x(line, &x));
    EXPECT_FLOAT_EQ(x, 20.0f);
    // A no-break space is not in the skipped set and counts as visible text, which gives the
    // origin 0 of the first span.
    line.spans[0].chars[0].unicode = 0x00A0;
    ASSERT_TRUE(QELAlgorithm::get_first_visible_text_origin_x(line, &x));
    EXPECT_FLOAT_EQ(x, 0.0f);
    TextObject block;
    // The block's first line has no spans; the search must go on to the next line instead of
    // failing there.
    block.lines.push_back(TextLine());
    block.lines.push_back(line);
    ASSERT_TRUE(QELAlgorithm::get_first_visible_text_origin_x(block, &x));
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FALSE(QELAlgorithm::get_first_visible_text_origin_x(TextLine(), &x));
}

TEST(SpanMerge, PageSpanPairs) {
    const TextSpan a = span("abcd", 0, 100, 10);  // [0,20], advance 5
    struct Case {
        TextSpan b;
        bool merge;
        const char* what;
    };
    // Sizes 10 and 7 still merge when the runs touch, while 10 and 6 do not, although the size
    // check tested earlier exempts scripts.
    const Case cases[] = {
        {span("ef", 24, 100, 10), true, "gap 4 below the advance floor 5"},
        {span("ef", 25, 100, 10), false, "gap 5 is not below 5"},
        {span("ef", 24, 100, 20), false, "sizes 10 and 20"},
        {span("ef", 24, 112, 10), false, "next row"},
        {span("2", 20, 97, 7), true, "superscript touching"},
        {span("2", 20, 97, 6), false, "scripts get no size exemption here: 6 beside 10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QELAlgorithm::should_merge_spans(a, c.b), c.merge) << c.what;
        EXPECT_EQ(QELAlgorithm::should_merge_spans(c.b, a), c.merge) << "swapped: " << c.what;
    }
    // On the axis of a vertical flow the tops and heights decide.
    TextSpan v1 = make_span({"ab", 100, 0, 10, 10});
    // Starts at the same place as the first run because the fixture only lays glyphs out from left
    // to right; the loop below moves them into a column.
    TextSpan v2 = make_span({"cd", 100, 0, 10, 10});
    for (auto* s : {&v1, &v2}) s->direction = 2;
    // Stack the second run's glyphs under the first.
    for (std::size_t i = 0; i < v2.chars.size(); ++i) {
        v2.chars[i].box = Rect(100, 24 + 10.0f * i, 110, 34 + 10.0f * i);
    }
    v2.bbox = union_char_boxes(v2.chars);
    // Only the box is made upright, from 0 to 20; the second run's box starts at 24, which leaves
    // the gap of 4 on the vertical axis.
    v1.bbox = Rect(100, 0, 110, 20);
    EXPECT_TRUE(qu::should_merge_spans_on_axis(v1, v2, false));  // gap 4
    EXPECT_TRUE(qu::should_merge_spans_by_object_flow(v1, v2));
    // Starts at the same 24 as the second run, but keeps the default flow, so the flow rule
    // refuses it.
    TextSpan h = span("xy", 100, 24, 10);
    EXPECT_FALSE(qu::should_merge_spans_by_object_flow(v1, h));  // flows 2 and 1
}

TEST(SpanMerge, RotatedSpansGoByTheirAxis) {
    // Two runs on a baseline rising at 30 degrees, the second continuing the first.
    const float angle = 5.7595865f;
    auto rotated = [&](const std::string& text, float start) {
        TextSpan s;
        s.angle = angle;
        s.style.font_size = 10;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Glyph origins are 5 apart along the baseline, whatever the angle.
            const float along = start + 5.0f * static_cast<float>(i);
            Char c;
            c.unicode = text[i];
            c.ascent = 8;
            c.descent = -2;
            // The baseline runs along (cos, sin) of the angle on the page (y down), as the page
            // text gives it: along = x cos + y sin, across = y cos - x sin = 100.
            c.origin =
                Point{along * std::cos(angle) - 100 * std::sin(angle), along * std::sin(angle) + 100 * std::cos(angle)};
            // The boxes stay upright around the slanted origins, so the span box says little about
            // the gap along the baseline.
            c.box = Rect(c.origin.x, c.origin.y - 8, c.origin.x + 5, c.origin.y + 2);
            s.chars.push_back(c);
        }
        s.bbox = union_char_boxes(s.chars);
        return s;
    };
    const TextSpan a = rotated("abcd", 0);   // along 0..15
    const TextSpan b = rotated("ef", 19);    // gap 4
    // The last origin of the first run is at 15, so this one starts 40 - 15 = 25 further on.
    const TextSpan far = rotated("ef", 40);  // gap 25
    // Turns the origins back onto the text's own axes, undoing the construction above: positions
    // along run from 0 to 15, and across they all lie at 100.
    const auto p = qu::project_span_to_rotated_axis(a);
    ASSERT_TRUE(p.valid);
    EXPECT_NEAR(p.min_along, 0.0f, 1e-3);
    EXPECT_NEAR(p.max_along, 15.0f, 1e-3);
    EXPECT_NEAR(p.median_across, 100.0f, 1e-3);
    // The extent between the first and last origin is divided by the number of glyphs, 15 / 4, and
    // not by the three steps between them.
    EXPECT_NEAR(p.mean_advance, 3.75f, 1e-3);
    EXPECT_TRUE(QELAlgorithm::should_merge_spans(a, b));
    EXPECT_FALSE(QELAlgorithm::should_merge_spans(a, far));
    // Keeps the glyphs and boxes of the run that merged, so only the changed angle can cause the
    // refusal.
    TextSpan flat = b;
    flat.angle = 0.0f;
    EXPECT_FALSE(QELAlgorithm::should_merge_spans(a, flat));  // angles disagree
}

TEST(ObjectMergeDirection, VotesThenUnionShape) {
    TextSpan h1 = span("ab", 0, 0, 10);
    TextSpan v1 = span("c", 0, 20, 10);
    v1.direction = 2;
    // Two votes against one settle the direction, before any box is looked at.
    EXPECT_TRUE(qu::resolve_line_is_horizon_for_object_merge({h1, h1, v1}));
    EXPECT_FALSE(qu::resolve_line_is_horizon_for_object_merge({v1, v1, h1}));
    // Tie: a tall union is vertical, a wide or small one horizontal.
    TextSpan v2 = v1;
    // Together with the 10 x 10 box below, the union is 10 wide and 200 high, so the tied vote
    // goes to vertical.
    v2.bbox = Rect(0, 100, 10, 200);
    TextSpan h2 = h1;
    h2.bbox = Rect(0, 0, 10, 10);
    EXPECT_FALSE(qu::resolve_line_is_horizon_for_object_merge({h2, v2}));
    // With no spans there are neither votes nor a shape, and horizontal is the default.
    EXPECT_TRUE(qu::resolve_line_is_horizon_for_object_merge({}));

    TextLine vertical_line;
    vertical_line.is_horizon = false;
    vertical_line.spans.push_back(v1);
    vertical_line.bbox = Rect(0, 0, 10, 80);
    TextLine empty_line;  // no spans: no vote
    EXPECT_FALSE(qu::resolve_object_is_horizon_for_object_merge({vertical_line, empty_line}));
}

}  // namespace
