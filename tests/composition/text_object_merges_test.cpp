// Merges of text blocks split apart by the layout detection, and the tests they stand on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../layout/line_fixtures.h"
#include "composition/text_object_merges.h"
#include "layout/algorithm.h"
#include "lists/list_utils.h"

namespace {

using namespace line_test;
using namespace quarnel::utils;

TextLine make_line(std::vector<TextSpan> spans) {
    TextLine l;
    l.is_horizon = true;
    l.spans = std::move(spans);
    for (const auto& s : l.spans) l.bbox.union_rect(s.bbox);
    return l;
}

// Paints every glyph of the line as part of one source text object, in order from `order`.
void set_source(TextLine& line, uint32_t object, int32_t order) {
    for (auto& s : line.spans)
        for (auto& c : s.chars) {
            c.source_object_id = object;
            c.source_paint_order = order;
        }
}

PageObject block(std::vector<TextLine> lines, int number = -1) {
    auto text = std::make_unique<TextObject>();
    for (const auto& l : lines) text->rect.union_rect(l.bbox);
    text->lines = std::move(lines);
    PageObject o(kParagraph, text->rect, 0.9f, number);
    o.content = std::move(text);
    return o;
}

struct InlineCase {
    const char* name;
    float right_x;  // left of the right fragment; the left one ends at x = 60 (size 10)
    bool same_source;
    size_t expected_blocks;
};

TEST(TextObjectMerges, InlineFragmentsOfOneRow) {
    const InlineCase cases[] = {
        {"touching", 61.0f, false, 1},
        {"wide gap, other source", 71.0f, false, 2},
        {"wide gap, same source", 71.0f, true, 1},
        {"overlap of 0.3 em", 57.0f, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLine a = make_line({span("Hello", 35, 100)});
        TextLine b = make_line({span("world", c.right_x, 100)});
        if (c.same_source) {
            set_source(a, 3, 7);
            set_source(b, 3, 7);
        }
        std::vector<PageObject> objects;
        objects.push_back(block({b}));
        objects.push_back(block({a}));
        merge_adjacent_horizontal_inline_text_objects(objects, nullptr);
        ASSERT_EQ(objects.size(), c.expected_blocks);
        if (c.expected_blocks == 1) {
            const TextObject& t = *objects[0].get_text();
            ASSERT_EQ(t.lines.size(), 1u);
            EXPECT_FLOAT_EQ(objects[0].rect.left, 35.0f);
            EXPECT_FLOAT_EQ(objects[0].rect.right, c.right_x + 25.0f);
        }
    }
}

TEST(TextObjectMerges, InlineFragmentsKeptApartByAVerticalRule) {
    std::vector<PageObject> objects;
    objects.push_back(block({make_line({span("Hello", 35, 100)})}));
    objects.push_back(block({make_line({span("world", 62, 100)})}));
    PathObject rule;
    rule.line_width = 0.5f;
    rule.shape_type = kShapeLine;
    rule.commands = {PathCommand{kPathMoveTo, {{61, 90}}}, PathCommand{kPathLineTo, {{61, 120}}}};
    const std::vector<const PathObject*> paths{&rule};
    std::vector<PageObject> unruled = objects;
    merge_adjacent_horizontal_inline_text_objects(unruled, nullptr);
    EXPECT_EQ(unruled.size(), 1u);
    merge_adjacent_horizontal_inline_text_objects(objects, &paths);
    EXPECT_EQ(objects.size(), 2u);
}

struct FlowCase {
    const char* name;
    std::string last_text;  // last line of the first block
    float next_top;         // top of the next block's first line (lines 14 apart before it)
    float next_left;
    size_t expected_blocks;
};

TEST(TextObjectMerges, ParagraphFlowContinuesInTheNextBlock) {
    const FlowCase cases[] = {
        {"continues at the line advance", "and the text goes", 128, 50, 1},
        {"one line further down", "and the text goes", 142, 50, 2},
        {"indented away from the block", "and the text goes", 128, 80, 2},
        {"sentence ends", "and the text ends.", 128, 50, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> objects;
        objects.push_back(
            block({make_line({span("A paragraph starts", 50, 100)}), make_line({span(c.last_text, 50, 114)})}));
        objects.push_back(block({make_line({span("on the next line", c.next_left, c.next_top)})}));
        const Rect column(40, 50, 400, 700);
        merge_adjacent_horizontal_text_flow_objects(objects, &column, nullptr, nullptr);
        ASSERT_EQ(objects.size(), c.expected_blocks);
        if (c.expected_blocks == 1) {
            const TextObject& t = *objects[0].get_text();
            ASSERT_EQ(t.lines.size(), 3u);
            EXPECT_FALSE(t.lines[1].is_line_break);
            EXPECT_FLOAT_EQ(objects[0].rect.bottom, c.next_top + 10.0f);
        }
    }
}

TEST(TextObjectMerges, ParagraphFlowNeverJoinsRecognisedAndNativeText) {
    std::vector<PageObject> objects;
    objects.push_back(
        block({make_line({span("A paragraph starts", 50, 100)}), make_line({span("and goes", 50, 114)})}));
    TextLine ocr = make_line({span("on the next line", 50, 128)});
    ocr.spans[0].is_ocr = true;
    objects.push_back(block({ocr}));
    const Rect column(40, 50, 400, 700);
    merge_adjacent_horizontal_text_flow_objects(objects, &column, nullptr, nullptr);
    EXPECT_EQ(objects.size(), 2u);
}

TEST(TextObjectMerges, VerticalBlocksOfDifferentNumbersStayApart) {
    auto vertical_block = [](float top, int number) {
        TextLine l = make_line({span("AB", 100, top)});
        l.spans[0].direction = 2;
        l.is_horizon = false;
        return block({l}, number);
    };
    std::vector<PageObject> objects;
    objects.push_back(vertical_block(100, 1));
    objects.push_back(vertical_block(112, 2));
    EXPECT_FALSE(should_merge_adjacent_vertical_text_objects(objects[0], objects[1]));
    objects[1].number = 1;
    EXPECT_TRUE(should_merge_adjacent_vertical_text_objects(objects[0], objects[1]));
    merge_adjacent_vertical_text_objects(objects);
    EXPECT_EQ(objects.size(), 1u);
}

TEST(TextObjectMergeTests, Measurements) {
    TextObject t;
    for (float top : {100.0f, 114.0f, 114.0f, 128.0f}) {
        TextLine l = make_line({make_span({"x", 50, top, 10, 0, false})});
        t.lines.push_back(l);
    }
    EXPECT_FLOAT_EQ(median_line_advance(t), 14.0f);
    t.lines.resize(1);
    EXPECT_FLOAT_EQ(median_line_advance(t), 0.0f);

    auto tall = [](float h) {
        TextLine l;
        l.bbox = Rect(0, 0, 50, h);
        return l;
    };
    EXPECT_TRUE(source_line_box_scales_are_compatible(tall(9), tall(12)));
    EXPECT_FALSE(source_line_box_scales_are_compatible(tall(8), tall(12)));
    EXPECT_FALSE(is_continuable_line_end(0x3002));
    EXPECT_TRUE(is_continuable_line_end(L','));
    EXPECT_TRUE(QELAlgorithm::is_space_delimited_character(0x00D7));
    EXPECT_FALSE(QELAlgorithm::is_space_delimited_character(L'1'));

    // One Latin word: from the first origin to the last letter's right edge; two words: to the
    // second word's first origin.
    EXPECT_FLOAT_EQ(first_source_wrap_unit_advance(make_line({span("word", 10, 0)})), 20.0f);
    EXPECT_FLOAT_EQ(first_source_wrap_unit_advance(make_line({span("ab cd", 10, 0)})), 15.0f);
}

TEST(TextObjectMergeTests, TabPositionedGapOfALine) {
    struct Case {
        float second_left;  // the first span ends at x = 60, size 10
        bool expected;
    };
    for (const Case& c : {Case{81.0f, true}, Case{80.0f, false}, Case{70.0f, false}}) {
        SCOPED_TRACE(c.second_left);
        const TextLine l = make_line({span("Item", 40, 0), span("text", c.second_left, 0)});
        EXPECT_EQ(lineHasTabPositionedGap(l, nullptr), c.expected);
    }
    // The marker is taken off before the test: "1." then a wide gap to the text is a tab gap of
    // the marker, not of the text.
    const TextLine numbered = make_line({span("1.", 0, 0), span("Item", 40, 0), span("text", 62, 0)});
    MatchResult match;
    match.matched = true;
    match.format = numfmt::decimal;
    match.content_start = 2;
    EXPECT_TRUE(lineHasTabPositionedGap(numbered, nullptr));
    EXPECT_FALSE(lineHasTabPositionedGap(numbered, &match));
    EXPECT_EQ(numbered.spans.size(), 3u);
}

}  // namespace
