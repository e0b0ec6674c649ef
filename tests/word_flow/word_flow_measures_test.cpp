// Word flow measures: which blocks flow, their spaces before, the source ink of a line, block
// heights in twips, the Word line metrics frozen from the runs' plans, the line-box leadings and
// the measures the flow spacers gather for one block.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_flow_measures.h"
#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"
#include "word_flow_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::DocxFrozenLineMetrics;
using quarnel::core::DocxLineBoxLeading;
using quarnel::core::WordPageLayout;
using quarnel::utils::OcrLineInkMap;

// One 12-point line "word" with its top at `top` (glyph boxes top..top+12, baseline top+9.6).
PageObject one_line(float top, float size = 12.0f, const std::string& s = "word") {
    return text_block({{s, top}}, 72.0f, kParagraph, size);
}

TEST(WordFlowMeasures, FlowBlocksAreTextListsTablesAndPicturesInTheirOwnParagraph) {
    PageObject blank = one_line(100.0f, 12.0f, "   ");
    EXPECT_TRUE(quarnel::core::is_docx_flow_object(blank));  // blanks still take a line
    PageObject overlay = one_line(100.0f, 12.0f, "   ");
    overlay.get_text()->lines[0].spans[0].overlays.emplace_back();
    EXPECT_FALSE(quarnel::core::is_docx_flow_object(overlay));  // blanks and a drawn-in fraction only
    PageObject nbsp = one_line(100.0f, 12.0f, " ");
    nbsp.get_text()->lines[0].spans[0].text = "\xC2\xA0";  // U+00A0 is bytes above 0x20
    nbsp.get_text()->lines[0].spans[0].overlays.emplace_back();
    nbsp.get_text()->lines[0].spans.push_back(nbsp.get_text()->lines[0].spans[0]);
    nbsp.get_text()->lines[0].spans[1].overlays.clear();
    EXPECT_TRUE(quarnel::core::is_docx_flow_object(nbsp));
    PageObject empty(kParagraph, Rect{72.0f, 100.0f, 200.0f, 120.0f}, 0.9f);
    empty.content = std::make_unique<TextObject>();
    EXPECT_TRUE(quarnel::core::is_docx_flow_object(empty));
    EXPECT_EQ(quarnel::core::estimate_docx_flow_object_height_twips(empty, false), 400);  // its rect
    EXPECT_TRUE(quarnel::core::is_docx_flow_object(image_block(Rect{72, 100, 200, 200}, 1, kWrapTopAndBottom)));
    EXPECT_FALSE(quarnel::core::is_docx_flow_object(image_block(Rect{72, 100, 200, 200}, 1, kWrapBehindText)));
}

PageObject list_of(int items, float top, float pitch, int lines_per_item = 1) {
    PageObject block(kOrderedList, Rect{72.0f, top, 540.0f, top + pitch * items * lines_per_item}, 0.9f);
    auto list = std::make_unique<ListObject>();
    for (int i = 0; i < items; ++i) {
        std::vector<std::pair<std::string, float>> body;
        for (int l = 0; l < lines_per_item; ++l)
            body.push_back({"item" + std::to_string(i) + "line" + std::to_string(l),
                            top + pitch * static_cast<float>(i * lines_per_item + l)});
        PageObject b = text_block(body, 96.0f, kParagraph, 10.0f);
        list->item_texts.push_back(*b.get_text());
        PageObject m = text_block({{std::to_string(i + 1) + ".", top + pitch * static_cast<float>(i * lines_per_item)}},
                                  72.0f, kParagraph, 10.0f);
        list->marker_texts.push_back(*m.get_text());
        list->item_infos.emplace_back();
        list->item_infos.back().level = 0;
    }
    list->rect = block.rect;
    block.content = std::move(list);
    return block;
}

TEST(WordFlowMeasures, ListSpaceBeforeIsItsFirstBodyWithLinesAndSettingWritesBoth) {
    PageObject block = list_of(2, 100.0f, 14.0f);
    ListObject& list = *block.get_list();
    list.item_texts[0].lines.clear();
    list.item_texts[1].space_before = 7.0f;
    list.space_before = 3.0f;
    EXPECT_FLOAT_EQ(quarnel::core::get_docx_flow_before_space(block), 7.0f);
    quarnel::core::set_docx_flow_before_space(block, 4.5f);
    EXPECT_FLOAT_EQ(list.item_texts[1].space_before, 4.5f);
    EXPECT_FLOAT_EQ(list.space_before, 4.5f);
    EXPECT_FLOAT_EQ(block.space_before, 4.5f);
    quarnel::core::clear_docx_flow_before_space(block);
    EXPECT_FLOAT_EQ(quarnel::core::get_docx_flow_before_space(block), 0.0f);
    // The list's own text without lines never pulls its top below the list's rect top.
    EXPECT_LE(quarnel::core::get_docx_flow_top(block), block.rect.top);
}

TEST(WordFlowMeasures, SourceInkOfALine) {
    const OcrLineInkMap ink = {{7, Rect{70.0f, 98.0f, 200.0f, 111.0f}}};
    struct Case {
        const char* name;
        bool ocr;
        uint64_t ink_id;
        bool mixed;
        float source_size;
        Rect want;
        bool glyphs;
    };
    const Rect box{72.0f, 100.0f, 96.0f, 112.0f};
    const Case cases[] = {
        {"recognised line mapped", true, 7, false, 0.0f, Rect{70.0f, 98.0f, 200.0f, 111.0f}, false},
        {"recognised line without ink", true, 8, false, 0.0f, box, false},
        {"recognised and native runs", true, 7, true, 0.0f, box, false},
        // Em boxes of the glyphs: bottom = baseline + 2.4, top = bottom - the source size.
        {"native with source size", false, 0, false, 14.0f, Rect{72.0f, 98.0f, 96.0f, 112.0f}, true},
        {"native without source size", false, 0, false, 0.0f, box, false},
    };
    for (const Case& c : cases) {
        PageObject block = one_line(100.0f, 12.0f, "word");
        TextLine& line = block.get_text()->lines[0];
        line.spans[0].is_ocr = c.ocr;
        line.spans[0].ocr_line_id = c.ink_id;
        line.spans[0].source_font_size = c.source_size;
        if (c.mixed) {
            TextSpan native = line.spans[0];
            native.is_ocr = false;
            native.ocr_line_id = 0;
            line.spans.push_back(native);
        }
        bool glyphs = !c.glyphs;
        const Rect r = quarnel::core::get_text_line_source_ink_rect(line, ink, &glyphs);
        EXPECT_NEAR(r.left, c.want.left, 1e-3f) << c.name;
        EXPECT_NEAR(r.top, c.want.top, 1e-3f) << c.name;
        EXPECT_NEAR(r.right, c.want.right, 1e-3f) << c.name;
        EXPECT_NEAR(r.bottom, c.want.bottom, 1e-3f) << c.name;
        EXPECT_EQ(glyphs, c.glyphs) << c.name;
    }
}

TEST(WordFlowMeasures, ListHeightCountsLaterSpacesBeforeAndAtLeastOnePointLines) {
    PageObject block = list_of(3, 100.0f, 14.0f);
    ListObject& list = *block.get_list();
    for (TextObject& body : list.item_texts) {
        body.line_spacing_rule = kLineSpacingExact;
        body.line_spacing = 14.0f;
        body.space_before = 2.0f;
    }
    // The first body's space before is the flow's: 280 + (40 + 280) * 2.
    EXPECT_EQ(quarnel::core::estimate_docx_flow_object_height_twips(block, false), 920);
    for (TextObject& body : list.item_texts) body.line_spacing = 0.4f;
    EXPECT_EQ(quarnel::core::estimate_docx_flow_object_height_twips(block, false), 20 + 60 + 60);
    // A rule Word does not know fails the walk: the rect height.
    list.item_texts[1].line_spacing_rule = 7;
    EXPECT_EQ(quarnel::core::estimate_docx_flow_object_height_twips(block, false), 840);
}

TEST(WordFlowMeasures, FrozenLineMetricsOverTheRunsWithText) {
    PageObject block = one_line(100.0f, 12.0f, "word");
    TextLine& line = block.get_text()->lines[0];
    word_flow_test::freeze_word_plans(*block.get_text());
    DocxFrozenLineMetrics m = DocxFrozenLineMetrics::start();
    ASSERT_TRUE(quarnel::core::resolve_docx_frozen_line_metrics(line, m));
    EXPECT_EQ(m.box_ascent, 192);
    EXPECT_EQ(m.box_descent, 48);
    EXPECT_EQ(m.em_ascent, 240 - 48);
    EXPECT_EQ(m.ink_ascent, 168);
    EXPECT_EQ(m.ink_descent, -36);
    EXPECT_TRUE(m.has_ink);
    // A run of blanks gives box metrics but no ink.
    TextLine blanks = line;
    for (auto& c : blanks.spans[0].chars) c.unicode = ' ';
    blanks.spans[0].text = "    ";
    word_flow_test::freeze_word_plan(blanks.spans[0]);
    DocxFrozenLineMetrics b = DocxFrozenLineMetrics::start();
    ASSERT_TRUE(quarnel::core::resolve_docx_frozen_line_metrics(blanks, b));
    EXPECT_FALSE(b.has_ink);
    // Runs without text: no metrics. A plan measured for another size: none either.
    TextLine no_text = line;
    no_text.spans[0].text.clear();
    DocxFrozenLineMetrics n = DocxFrozenLineMetrics::start();
    EXPECT_FALSE(quarnel::core::resolve_docx_frozen_line_metrics(no_text, n));
    TextLine resized = line;
    resized.spans[0].style.font_size += 0.3f;
    DocxFrozenLineMetrics r = DocxFrozenLineMetrics::start();
    EXPECT_FALSE(quarnel::core::resolve_docx_frozen_line_metrics(resized, r));
}

TEST(WordFlowMeasures, LineBoxLeadingByRule) {
    PageObject block = one_line(100.0f, 12.0f, "word");
    TextObject& text = *block.get_text();
    word_flow_test::freeze_word_plans(text, {0.8f, 0.2f, 0.1f, 0.7f, -0.15f});  // a 1.2-point line gap
    struct Case {
        int32_t rule;
        float spacing;
        int64_t box, above;
    };
    const Case cases[] = {
        {kLineSpacingMultiple, 0.0f, 264, 204},  // no factor: single spacing, 240/240
        {kLineSpacingMultiple, 2.0f, 528, 204},  // grows below
        {kLineSpacingMultiple, 0.5f, 132, 102},  // shrinks in proportion
        {kLineSpacingSingle, 1.0f, 264, 204},   {kLineSpacingExact, 14.0f, 280, 212},  // the spare 16 twips shared
    };
    for (const Case& c : cases) {
        text.line_spacing_rule = c.rule;
        text.line_spacing = c.spacing;
        const DocxLineBoxLeading l = quarnel::core::resolve_docx_line_box_leading(&text, &text.lines[0], nullptr);
        ASSERT_TRUE(l.valid) << c.rule << " " << c.spacing;
        EXPECT_EQ(l.box, c.box) << c.rule << " " << c.spacing;
        EXPECT_EQ(l.above, c.above) << c.rule << " " << c.spacing;
        EXPECT_EQ(l.below, c.box - c.above) << c.rule << " " << c.spacing;
        EXPECT_EQ(l.above_ink, c.above - 168) << c.rule << " " << c.spacing;
        EXPECT_EQ(l.above_em, c.above - 192) << c.rule << " " << c.spacing;
    }
    text.text_angle = 0.5f;
    EXPECT_FALSE(quarnel::core::resolve_docx_line_box_leading(&text, &text.lines[0], nullptr).valid);
    EXPECT_FALSE(quarnel::core::resolve_docx_line_box_leading(nullptr, &text.lines[0], nullptr).valid);
}

TEST(WordFlowMeasures, SpacerContextWithoutInkOrBaseline) {
    // No frozen plans: the first line's top leading is what its line height adds to its visible
    // height, and it is present; the last line's is 0.
    PageObject block = one_line(100.0f, 10.0f, "word");
    TextObject& text = *block.get_text();
    text.line_spacing_rule = kLineSpacingExact;
    text.line_spacing = 13.0f;
    const auto ctx = quarnel::core::make_docx_flow_spacer_context(block, {}, false);
    EXPECT_TRUE(ctx.has_top_leading);
    EXPECT_EQ(ctx.top_leading_twips, 60);
    EXPECT_TRUE(ctx.has_bottom_leading);
    EXPECT_EQ(ctx.bottom_leading_twips, 0);
    EXPECT_FALSE(ctx.has_ink_top_inset);
    EXPECT_TRUE(ctx.is_text_like);
    // A spacer paragraph in a column without a valid rect takes the block's width.
    olvan::common::Column column;
    const PageObject spacer = quarnel::core::make_docx_flow_spacer_object(column, block, ctx, 90.0f, 6.0f);
    const TextObject& st = *spacer.get_text();
    EXPECT_TRUE(st.is_flow_spacer);
    EXPECT_FLOAT_EQ(st.rect.left, block.rect.left);
    EXPECT_FLOAT_EQ(st.rect.right, block.rect.right);
    EXPECT_FLOAT_EQ(st.line_spacing, 6.0f);
    EXPECT_TRUE(st.lines[0].spans[0].text.empty());
    EXPECT_EQ(st.lines[0].spans[0].style.font_name, text.lines[0].spans[0].style.font_name);
}

TEST(WordFlowMeasures, LoneRecognisedGlyphReportsHowFarItsInkOverflows) {
    // A drop-cap digit read by the recogniser: its ink is 40 points tall, its Word line box
    // leaves 12 x 0.85 = 10.2 points of ink room.
    const OcrLineInkMap ink = {{3, Rect{72.0f, 100.0f, 100.0f, 140.0f}}};
    auto make = [](const std::string& s, bool ocr) {
        PageObject block = one_line(100.0f, 12.0f, s);
        TextObject& text = *block.get_text();
        word_flow_test::freeze_word_plans(text);
        text.line_spacing_rule = kLineSpacingExact;
        text.line_spacing = 12.0f;
        if (ocr) {
            text.lines[0].spans[0].is_ocr = true;
            text.lines[0].spans[0].ocr_line_id = 3;
        }
        return block;
    };
    const auto lone = quarnel::core::make_docx_flow_spacer_context(make("7", true), ink, true);
    ASSERT_TRUE(lone.has_tail_gap);
    EXPECT_EQ(lone.tail_gap_twips, 800 - 204);
    EXPECT_FALSE(quarnel::core::make_docx_flow_spacer_context(make("77", true), ink, true).has_tail_gap);
    EXPECT_FALSE(quarnel::core::make_docx_flow_spacer_context(make("7", false), ink, true).has_tail_gap);
    EXPECT_FALSE(quarnel::core::make_docx_flow_spacer_context(make("7", true), {}, true).has_tail_gap);
    EXPECT_FALSE(quarnel::core::make_docx_flow_spacer_context(make("7", true), ink, false).has_tail_gap);
}

}  // namespace

// A picture taller than its line gives the line room only where the line grows with what it
// holds: an exact line keeps its height (the reader cuts the picture), so the flow after it
// does not move down by the picture's height.
TEST(WordFlowMeasures, PictureInALineGrowsOnlyLinesThatAreNotExact) {
    struct Case {
        const char* name;
        int rule;
        bool grows;
    };
    for (const Case& c : {Case{"exact", kLineSpacingExact, false}, Case{"multiple", kLineSpacingMultiple, true}}) {
        PageObject block = one_line(100.0f, 12.0f, "heading");
        TextObject& text = *block.get_text();
        text.line_spacing_rule = c.rule;
        text.line_spacing = c.rule == kLineSpacingExact ? 14.0f : 1.0f;
        for (TextSpan& span : text.lines[0].spans) {
            span.font_plan.ascent_a = 9.6f;
            span.font_plan.gap_a = 0.0f;
        }
        const std::int64_t plain = quarnel::core::estimate_docx_flow_object_height_twips(block, false);
        olvan::common::ImageObject picture;
        picture.rect = Rect{200.0f, 96.0f, 230.0f, 126.0f};  // 30 pt tall, on the line
        text.inline_images.push_back(picture);
        const std::int64_t pictured = quarnel::core::estimate_docx_flow_object_height_twips(block, false);
        if (c.grows) {
            EXPECT_GT(pictured, plain) << c.name;
        } else {
            EXPECT_EQ(pictured, plain) << c.name;
            EXPECT_EQ(pictured, 280) << c.name;
        }
    }
}

namespace {

void recognise(TextObject& text) {
    for (TextLine& line : text.lines) {
        for (TextSpan& span : line.spans) span.is_ocr = true;
    }
}

}  // namespace

// Recognised flow: the block's first and last paragraphs both take exact spacing and both hold
// recognised text; a block of one paragraph is both. A table has no last paragraph.
TEST(WordFlowMeasures, RecognisedFlowNeedsExactSpacedRecognisedTextAtBothEnds) {
    struct Case {
        const char* name;
        bool first_ocr, last_ocr;
        int32_t first_rule, last_rule;
        bool expected;
    };
    const Case cases[] = {
        {"both ends recognised, exact", true, true, kLineSpacingExact, kLineSpacingExact, true},
        {"first end native", false, true, kLineSpacingExact, kLineSpacingExact, false},
        {"last end native", true, false, kLineSpacingExact, kLineSpacingExact, false},
        {"first end spaced by a factor", true, true, kLineSpacingMultiple, kLineSpacingExact, false},
        {"last end single spaced", true, true, kLineSpacingExact, kLineSpacingSingle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageObject list = list_of(3, 100.0f, 14.0f);
        ListObject& l = *list.get_list();
        if (c.first_ocr) recognise(l.item_texts.front());
        if (c.last_ocr) recognise(l.item_texts.back());
        l.item_texts.front().line_spacing_rule = c.first_rule;
        l.item_texts.back().line_spacing_rule = c.last_rule;
        EXPECT_EQ(quarnel::core::make_docx_flow_spacer_context(list, {}, false).is_ocr_flow, c.expected);
        // The item between the ends plays no part.
        recognise(l.item_texts[1]);
        l.item_texts[1].line_spacing_rule = kLineSpacingMultiple;
        EXPECT_EQ(quarnel::core::make_docx_flow_spacer_context(list, {}, false).is_ocr_flow, c.expected);
    }
    // One paragraph is both ends.
    PageObject text = one_line(100.0f);
    text.get_text()->line_spacing_rule = kLineSpacingExact;
    EXPECT_FALSE(quarnel::core::make_docx_flow_spacer_context(text, {}, false).is_ocr_flow);
    recognise(*text.get_text());
    EXPECT_TRUE(quarnel::core::make_docx_flow_spacer_context(text, {}, false).is_ocr_flow);
    text.get_text()->line_spacing_rule = kLineSpacingMultiple;
    EXPECT_FALSE(quarnel::core::make_docx_flow_spacer_context(text, {}, false).is_ocr_flow);
    // A recognised first body whose lines are gone is no end: the next body with lines is.
    PageObject gone = list_of(2, 100.0f, 14.0f);
    ListObject& g = *gone.get_list();
    recognise(g.item_texts[0]);
    g.item_texts[0].lines.clear();
    EXPECT_FALSE(quarnel::core::make_docx_flow_spacer_context(gone, {}, false).is_ocr_flow);
    recognise(g.item_texts[1]);
    EXPECT_TRUE(quarnel::core::make_docx_flow_spacer_context(gone, {}, false).is_ocr_flow);
}
