// The space before each item of a list in the Word flow: it puts the item's first baseline at the
// source distance below the last baseline of the item before, whether the glyphs carry their
// font's ascent and descent or not (fonts whose descriptor reports none still draw on their
// origins), and falls back to the line boxes when no baseline is known at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_flow_measures.h"
#include "page_layout_fixtures.h"
#include "word_flow_fixtures.h"

namespace {

using namespace page_layout_test;

enum class Glyphs { kWithMetrics, kWithoutMetrics, kNone };

// Items of 1, 3 and 2 lines of 10-point text, each line 13.55 points below the last and 5.42
// more between two items; the bodies at the exact 13.55 spacing the line spacing gave them and
// the space before the list parser measured between their boxes.
PageObject list_of(Glyphs glyphs) {
    constexpr float kPitch = 13.55f, kGap = 5.42f, kSize = 10.0f;
    const int counts[] = {1, 3, 2};
    PageObject block(kUnorderedList, Rect{72.0f, 100.0f, 540.0f, 200.0f}, 0.9f);
    auto list = std::make_unique<ListObject>();
    float top = 100.0f, previous_bottom = 0.0f;
    for (int i = 0; i < 3; ++i) {
        TextObject body;
        for (int l = 0; l < counts[i]; ++l) {
            TextLine line;
            line.is_horizon = true;
            line_test::SpanSpec spec{"item " + std::to_string(i) + " line " + std::to_string(l), 96.0f, top, kSize};
            spec.metrics = glyphs == Glyphs::kWithMetrics;
            TextSpan span = line_test::make_span(spec);
            if (glyphs == Glyphs::kNone) span.chars.clear();
            // The source line height the reader gives the runs.
            span.style.line_height = 1.15f * kSize;
            line.bbox = span.bbox;
            line.spans.push_back(std::move(span));
            body.rect.union_rect(line.bbox);
            body.lines.push_back(std::move(line));
            top += kPitch;
        }
        top += kGap;
        word_flow_test::freeze_word_plans(body);
        body.line_spacing_rule = kLineSpacingExact;
        body.line_spacing = kPitch;
        body.space_before = i == 0 ? 0.0f : body.rect.top - previous_bottom;
        previous_bottom = body.rect.bottom;
        list->item_texts.push_back(std::move(body));
        PageObject marker = text_block({{"-", list->item_texts.back().rect.top}}, 80.0f, kParagraph, kSize);
        word_flow_test::freeze_word_plans(marker);
        list->marker_texts.push_back(*marker.get_text());
        list->item_infos.emplace_back();
    }
    list->rect = block.rect;
    block.content = std::move(list);
    return block;
}

TEST(WordListItemSpacing, ItemsTakeTheSourceDistanceBetweenTheirBaselines) {
    // Between two items at one exact line height, the space before is the baseline distance
    // less one line: 13.55 + 5.42 - 13.55.
    const struct {
        const char* name;
        Glyphs glyphs;
    } cases[] = {
        {"glyphs with ascent and descent", Glyphs::kWithMetrics},
        {"glyphs whose font reports no ascent or descent", Glyphs::kWithoutMetrics},
        {"runs without glyphs: from the line boxes", Glyphs::kNone},
    };
    for (const auto& c : cases) {
        olvan::common::Column column;
        column.rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
        column.objects.push_back(list_of(c.glyphs));
        quarnel::core::materialize_docx_column_flow_spacers(column, nullptr, {}, true, nullptr, nullptr);
        const ListObject* list = column.objects.back().get_list();
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_NEAR(list->item_texts[1].space_before, 5.42f, 0.06f) << c.name;
        EXPECT_NEAR(list->item_texts[2].space_before, 5.42f, 0.06f) << c.name;
    }
}

TEST(WordListItemSpacing, AGlyphWithoutMetricsCountsOnlyWhenNoneHasThem) {
    TextLine line;
    line_test::SpanSpec plain{"abc", 72.0f, 100.0f, 10.0f};
    plain.metrics = false;
    line.spans.push_back(line_test::make_span(plain));
    float baseline = 0.0f;
    ASSERT_TRUE(quarnel::core::resolve_docx_source_line_baseline(line, baseline));
    EXPECT_FLOAT_EQ(baseline, 108.0f);
    // A run whose glyphs carry metrics decides; the others are placeholders.
    line.spans.front().chars[0].origin.y = 130.0f;
    line.spans.front().chars[1].origin.y = 130.0f;
    line.spans.push_back(line_test::make_span({"de", 90.0f, 100.0f, 10.0f}));
    ASSERT_TRUE(quarnel::core::resolve_docx_source_line_baseline(line, baseline));
    EXPECT_FLOAT_EQ(baseline, 108.0f);
    line.spans.clear();
    EXPECT_FALSE(quarnel::core::resolve_docx_source_line_baseline(line, baseline));
}

}  // namespace
