// Source-flow order: paint-order continuity, cuts where the flow jumps, visual orders, rows of
// continuous flow and the vertical rules drawn across one flow.

#include <gtest/gtest.h>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
namespace qu = quarnel::utils;

// A word painted by text object `object` at paint order `order`.
TextSpan painted(const std::string& text, float x, float top, uint32_t object, int32_t order) {
    TextSpan s = span(text, x, top);
    for (auto& c : s.chars) {
        c.source_object_id = object;
        c.source_paint_order = order;
    }
    return s;
}

PathObject vertical_rule(float x, float y0, float y1, float width = 1.0f) {
    PathObject p;
    p.shape_type = kShapeLine;
    p.line_width = width;
    p.commands = {PathCommand{kPathMoveTo, {{x, y0}}}, PathCommand{kPathLineTo, {{x, y1}}}};
    p.bounds = Rect(x - width / 2, y0, x + width / 2, y1);
    return p;
}

TEST(SourceFlow, PaintedBetweenBreaksTheFlow) {
    const TextSpan a = painted("a", 0, 100, 1, 3);
    const TextSpan b = painted("b", 10, 100, 2, 7);
    const TextSpan same = painted("c", 10, 100, 1, 3);
    const std::vector<uint32_t> with_middle{3, 5, 7};
    const std::vector<uint32_t> without{3, 7};
    EXPECT_TRUE(qu::source_sequence_is_discontinuous(&a.chars[0], &b.chars[0], with_middle, nullptr, nullptr));
    EXPECT_FALSE(qu::source_sequence_is_discontinuous(&a.chars[0], &b.chars[0], without, nullptr, nullptr));
    EXPECT_FALSE(qu::source_sequence_is_discontinuous(&a.chars[0], &same.chars[0], with_middle, nullptr, nullptr));
    EXPECT_FALSE(qu::source_sequence_is_discontinuous(nullptr, &b.chars[0], with_middle, nullptr, nullptr));
    // A vertical rule between the glyphs breaks even one object's flow.
    const std::vector<PathObject> rules{vertical_rule(7.5f, 90, 120)};
    EXPECT_TRUE(qu::source_sequence_is_discontinuous(&a.chars[0], &same.chars[0], without, &rules, nullptr));

    std::vector<TextSpan> spans{painted("x", 0, 100, 1, 3), painted("y", 0, 200, 9, 5), painted("z", 0, 300, 2, 7)};
    EXPECT_EQ(qu::collect_text_paint_orders(spans), with_middle);
}

TEST(SourceFlow, SpansCutWhereTheFlowJumps) {
    TextSpan s = painted("abcd", 0, 100, 1, 3);
    s.chars[2].source_object_id = s.chars[3].source_object_id = 2;
    s.chars[2].source_paint_order = s.chars[3].source_paint_order = 7;
    s.is_tab = true;
    std::vector<TextSpan> spans{s, TextSpan()};
    qu::split_spans_by_discontinuous_source_flow(spans, {3, 5, 7}, nullptr, nullptr);
    ASSERT_EQ(spans.size(), 2u);  // the empty span is gone
    EXPECT_EQ(spans[0].text, "ab");
    EXPECT_EQ(spans[1].text, "cd");
    EXPECT_TRUE(spans[0].is_tab);
    EXPECT_FALSE(spans[1].is_tab);
}

TEST(SourceFlow, VisualOrders) {
    struct Case {
        float top_b;
        const char* first;
    };
    // Tops less than 5 apart share a row and go by left; 5 or more go by top.
    for (const Case& c : {Case{104.9f, "a"}, Case{105.0f, "b"}}) {
        std::vector<TextSpan> spans{span("a", 10, c.top_b), span("b", 50, 100)};
        qu::sort_spans_in_visual_order(spans);
        EXPECT_EQ(spans[0].text, c.first) << c.top_b;
    }

    // Overlapping spans of one row come out in source order.
    TextSpan late = span("late", 0, 100);
    TextSpan early = span("early", 5, 100);
    late.chars[0].source_index = 10;
    early.chars[0].source_index = 7;
    std::vector<TextSpan> overlapping{late, early};
    qu::sort_spans_in_visual_order(overlapping);
    EXPECT_EQ(overlapping[0].text, "early");
}

TEST(SourceFlow, SharedRowsByBaselines) {
    EXPECT_TRUE(qu::source_flow_spans_share_visual_row(span("a", 0, 100), span("b", 20, 103)));
    EXPECT_FALSE(qu::source_flow_spans_share_visual_row(span("a", 0, 100), span("b", 20, 104)));
    TextSpan ocr = span("b", 20, 140);
    ocr.is_ocr = true;  // no baseline: always passes
    EXPECT_TRUE(qu::source_flow_spans_share_visual_row(span("a", 0, 100), ocr));

    // A span without a baseline is placed at the mean baseline of its text object.
    TextSpan with = painted("ab", 0, 100, 4, 4);
    TextSpan without = painted("cd", 200, 80, 4, 4);
    for (auto& c : without.chars) c.ascent = c.descent = 0;
    TextSpan between = painted("ef", 100, 95, 5, 5);
    std::vector<TextSpan> spans{with, without, between};
    qu::sort_source_flow_spans_in_visual_order(spans);
    EXPECT_EQ(spans[0].text, "ef");  // baseline 103
    EXPECT_EQ(spans[1].text, "ab");  // 108, then "cd" placed at 108 and ordered after by left
    EXPECT_EQ(spans[2].text, "cd");
}

TEST(SourceFlow, RowsOfContinuousFlow) {
    const std::vector<TextSpan> spans{painted("one", 0, 100, 1, 1), painted("two", 18, 100, 2, 2),
                                      painted("far", 36, 100, 4, 4)};
    const std::vector<uint32_t> orders{1, 2, 3, 4};  // object 3 painted elsewhere
    auto groups = qu::group_source_continuous_visual_rows(spans, orders, nullptr, nullptr);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[1][0].text, "far");
}

TEST(SourceFlowPaths, RuleAcrossOneFlowIsExplained) {
    // Three lines of one text object, each crossed by the same rule at x = 17.
    std::vector<TextSpan> spans;
    for (int row = 0; row < 3; ++row) spans.push_back(painted("abcdef", 0, 100.0f + 12.0f * row, 1, 1));
    for (auto& s : spans) {
        for (std::size_t i = 3; i < s.chars.size(); ++i) {
            s.chars[i].box.left += 4;
            s.chars[i].box.right += 4;
            s.chars[i].origin.x += 4;
        }
        s.bbox = union_char_boxes(s.chars);
    }
    const std::vector<PathObject> rules{vertical_rule(17, 95, 140)};
    const std::vector<uint32_t> orders{1};
    const auto context = qu::build_source_flow_path_context(spans, &rules, orders);
    EXPECT_EQ(context.crossings.size(), 3u);
    const Char& left = spans[1].chars[2];
    const Char& right = spans[1].chars[3];
    EXPECT_TRUE(context.contains(left, right, rules[0]));
    EXPECT_FALSE(qu::source_sequence_is_discontinuous(&left, &right, orders, &rules, &context));
    EXPECT_TRUE(qu::source_sequence_is_discontinuous(&left, &right, orders, &rules, nullptr));

    // The same rule crossing one line only is not explained.
    const std::vector<PathObject> short_rule{vertical_rule(17, 98, 112)};
    EXPECT_TRUE(qu::build_source_flow_path_context(spans, &short_rule, orders).crossings.empty());
    EXPECT_TRUE(qu::build_source_flow_path_context(spans, nullptr, orders).crossings.empty());
}

TEST(SourceFlowPaths, ConsecutiveRowsAndGlyphOverlap) {
    auto row = [](float top, int32_t order, uint32_t object) {
        static std::vector<TextSpan> keep;  // the rows point at these glyphs
        keep.push_back(painted("ab", 0, top, object, order));
        qu::SourceFlowPathRow r;
        r.rect = keep.back().bbox;
        r.first = &keep.back().chars[0];
        r.last = &keep.back().chars[1];
        return r;
    };
    const std::vector<uint32_t> orders{4, 5, 6};
    EXPECT_FALSE(qu::source_flow_path_rows_are_consecutive(row(100, 4, 1), row(112, 6, 2), orders));
    EXPECT_TRUE(qu::source_flow_path_rows_are_consecutive(row(100, 4, 1), row(112, 5, 2), orders));
    EXPECT_FALSE(qu::source_flow_path_rows_are_consecutive(row(100, 5, 2), row(112, 4, 1), orders));
    EXPECT_FALSE(qu::source_flow_path_rows_are_consecutive(row(100, 4, 1), row(125, 5, 2), orders));  // gap 15 > 10
}

}  // namespace
