// Word line spacing once the fonts are frozen: the first Word baseline of a paragraph, its auto
// line height, paths that hold a line to its box, the pitch of a list's items, the line spacing
// of a title in a frame of its own, frames widened to their text, and a list of many items whose
// baselines the flow keeps on the source ones.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_flow_measures.h"
#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"
#include "word_flow_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::WordPageLayout;

PageObject one_line(float top, float size = 12.0f, const std::string& s = "word", ObjectType type = kParagraph) {
    PageObject block = text_block({{s, top}}, 72.0f, type, size);
    word_flow_test::freeze_word_plans(block);
    return block;
}

TEST(WordLineSpacing, FirstWordBaselineOffsetAndInkTopShift) {
    PageObject block = one_line(100.0f);  // Word box 9.6 above, 2.4 below; source baseline 9.6 down
    TextObject& text = *block.get_text();
    struct Case {
        int32_t rule;
        float spacing;
        int64_t offset;
    };
    const Case cases[] = {
        {kLineSpacingSingle, 1.0f, 192},
        {kLineSpacingExact, 16.0f, 232},    // 80 spare twips shared
        {kLineSpacingMultiple, 0.5f, 192},  // h = 120 < 240: extents shrink in proportion
    };
    for (const Case& c : cases) {
        text.line_spacing_rule = c.rule;
        text.line_spacing = c.spacing;
        int64_t offset = 0;
        ASSERT_TRUE(quarnel::core::resolve_first_word_baseline_offset_twips(text, offset)) << c.rule;
        // multiple below the natural height: 120 * 192 / 240.
        EXPECT_EQ(offset, c.rule == kLineSpacingMultiple ? 96 : c.offset) << c.rule;
    }
    text.line_spacing_rule = kLineSpacingExact;
    text.line_spacing = 16.0f;
    // The first Word baseline 11.6 below the box top, the source one 9.6 below the line top.
    EXPECT_NEAR(quarnel::core::resolve_docx_flow_ink_top_shift(text), 2.0f, 1e-3f);
    text.line_spacing_rule = 9;
    int64_t offset = 0;
    EXPECT_FALSE(quarnel::core::resolve_first_word_baseline_offset_twips(text, offset));
}

TEST(WordLineSpacing, AutoLineHeightVotesByCharsAndFallsBackToTheDominantHeight) {
    PageObject block = text_block({{"longer words here", 100.0f}, {"x", 120.0f}}, 72.0f, kParagraph, 10.0f);
    TextObject& text = *block.get_text();
    word_flow_test::freeze_word_plans(text);
    text.lines[1].spans[0].style.font_size = 20.0f;
    word_flow_test::freeze_word_plan(text.lines[1].spans[0]);
    EXPECT_NEAR(quarnel::core::resolve_docx_auto_line_height(text), 10.0f, 1e-3f);  // 17 chars beat 1
    // Plans measured for another size (the size changed by 0.3 afterwards) give no Word line box.
    for (TextLine& line : text.lines) line.spans[0].style.font_size += 0.3f;
    for (TextLine& line : text.lines) line.spans[0].style.line_height = 13.0f;
    EXPECT_NEAR(quarnel::core::resolve_docx_auto_line_height(text), 13.0f, 1e-3f);
}

TEST(WordLineSpacing, OneLineHuggedByASourcePathKeepsItsLineHeight) {
    struct Case {
        const char* name;
        Rect path;
        bool hugs;
    };
    // The line box is 72..96 x 100..112.
    const Case cases[] = {
        {"underline in the lower half", Rect{72.0f, 110.0f, 96.0f, 110.5f}, true},
        {"box around the line", Rect{71.0f, 99.0f, 97.0f, 113.0f}, true},
        {"rule wholly below", Rect{72.0f, 113.0f, 96.0f, 113.5f}, false},
        {"rule far wider", Rect{0.0f, 110.0f, 400.0f, 110.5f}, false},
    };
    for (const Case& c : cases) {
        PageObject block = one_line(100.0f);
        TextObject& text = *block.get_text();
        text.space_before = 3.33f;
        olvan::common::PathComponents paths;
        olvan::common::PathObject p;
        p.bounds = c.path;
        paths.line_segments.push_back(p);
        WordPageLayout::apply_docx_line_spacing_after_font_metrics(&text, &paths, true);
        if (c.hugs) {
            EXPECT_EQ(text.line_spacing_rule, kLineSpacingExact) << c.name;
            EXPECT_FLOAT_EQ(text.line_spacing, 12.0f) << c.name;
            EXPECT_FLOAT_EQ(text.space_before, 3.33f) << c.name;  // not rounded to whole twips
        } else {
            EXPECT_FLOAT_EQ(text.space_before, 3.35f) << c.name;  // the paragraph decision, finalised
        }
    }
}

// A list of `n` one-line items, 10-point text, baselines `pitch` apart from 108; bodies at
// single spacing as the layout leaves them.
PageObject single_items(int n, float pitch) {
    PageObject block(kOrderedList, Rect{72.0f, 100.0f, 540.0f, 100.0f + pitch * static_cast<float>(n)}, 0.9f);
    auto list = std::make_unique<ListObject>();
    for (int i = 0; i < n; ++i) {
        const float top = 100.0f + pitch * static_cast<float>(i);
        PageObject b = text_block({{"item " + std::to_string(i), top}}, 96.0f, kParagraph, 10.0f);
        word_flow_test::freeze_word_plans(b);
        b.get_text()->line_spacing_rule = kLineSpacingSingle;
        b.get_text()->line_spacing = 1.0f;
        list->item_texts.push_back(*b.get_text());
        PageObject m = text_block({{std::to_string(i + 1) + ".", top}}, 72.0f, kParagraph, 10.0f);
        word_flow_test::freeze_word_plans(m);
        list->marker_texts.push_back(*m.get_text());
        list->item_infos.emplace_back();
        list->item_infos.back().level = 0;
    }
    list->rect = block.rect;
    block.content = std::move(list);
    return block;
}

TEST(WordListSpacing, RepresentativeAdvanceIsTheLowerMedianOfUsableAdvances) {
    EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_flow_representative_line_advance({12.0f, 0.0f, 13.0f, NAN, 11.0f}),
                    12.0f);
    EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_flow_representative_line_advance({}), 0.0f);
    EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_flow_representative_line_advance({-1.0f, INFINITY}), 0.0f);
}

TEST(WordListSpacing, ItemsAtOnePitchTakeTheFactorOfTheirWordLineHeight) {
    struct Case {
        float pitch;
        int32_t rule;
        float value;
    };
    // Word line height of the items: 8 + 2 = 10 points.
    const Case cases[] = {{10.0f, kLineSpacingSingle, 1.0f}, {12.0f, kLineSpacingMultiple, 1.2f}};
    for (const Case& c : cases) {
        PageObject block = single_items(3, c.pitch);
        ListObject& list = *block.get_list();
        WordPageLayout::apply_docx_list_line_spacing_after_font_metrics(&list);
        for (const TextObject& body : list.item_texts) {
            EXPECT_EQ(body.line_spacing_rule, c.rule) << c.pitch;
            EXPECT_NEAR(body.line_spacing, c.value, 1e-3f) << c.pitch;
        }
    }
}

TEST(WordListSpacing, NoDecisionAcrossABreakALevelChangeOrAnItemParagraph) {
    auto undecided = [](const ListObject& list) {
        for (const auto& d : quarnel::core::resolve_docx_list_body_line_spacing_after_font_metrics(list)) {
            if (d.has_value) return false;
        }
        return true;
    };
    PageObject gap = single_items(3, 13.0f);
    // The third item one blank line lower: advance 26 against 13.
    for (TextLine& line : gap.get_list()->item_texts[2].lines) {
        line.bbox.top += 13.0f;
        line.bbox.bottom += 13.0f;
        for (TextSpan& s : line.spans) {
            for (auto& ch : s.chars) ch.origin.y += 13.0f;
        }
    }
    EXPECT_TRUE(undecided(*gap.get_list()));
    PageObject levels = single_items(3, 13.0f);
    levels.get_list()->item_infos[1].level = 1;
    EXPECT_TRUE(undecided(*levels.get_list()));
    PageObject paragraphs = single_items(3, 13.0f);
    paragraphs.get_list()->trailing_blocks.resize(3);
    paragraphs.get_list()->trailing_blocks[1].push_back(paragraphs.get_list()->item_texts[0]);
    EXPECT_TRUE(undecided(*paragraphs.get_list()));
    PageObject turned = single_items(3, 13.0f);
    turned.get_list()->item_texts[0].text_angle = 0.3f;
    EXPECT_TRUE(undecided(*turned.get_list()));
    EXPECT_FALSE(undecided(*single_items(3, 13.0f).get_list()));
}

TEST(WordListSpacing, ExactlySpacedListRecordsItsFlowHeight) {
    PageObject block = single_items(3, 10.0f);
    ListObject& list = *block.get_list();
    for (TextObject& body : list.item_texts) {
        body.line_spacing_rule = kLineSpacingExact;
        body.line_spacing = 12.0f;
        body.space_before = 6.0f;
        body.lines.push_back(body.lines[0]);
    }
    const float right = list.rect.right;
    WordPageLayout::apply_docx_list_line_spacing_after_font_metrics(&list);
    EXPECT_FLOAT_EQ(list.frame_rect.top, 100.0f);
    EXPECT_FLOAT_EQ(list.frame_rect.bottom, 190.0f);  // 3 x (6 + 24)
    EXPECT_FLOAT_EQ(list.frame_rect.right, right);
    // A box the fitting widened for its bodies keeps its width.
    list.frame_rect.right = right + 30.0f;
    WordPageLayout::apply_docx_list_line_spacing_after_font_metrics(&list);
    EXPECT_FLOAT_EQ(list.frame_rect.bottom, 190.0f);
    EXPECT_FLOAT_EQ(list.frame_rect.right, right + 30.0f);
}

TEST(WordFrameText, TitleInABoxOfItsOwnTakesTheLineThatKeepsItsBaseline) {
    // Word ascent 15, descent 5 (a 20-point title at 0.75 / 0.25), source baseline 12 below the
    // box top: a box of 18 points needs a line of 100 + 480 - 300 = 280 twips.
    struct Case {
        float height;
        float want;  // 0: the fallback
    };
    for (const Case& c : {Case{18.0f, 14.0f}, Case{20.0f, 0.0f}}) {
        PageObject block = text_block({{"Title", 100.0f}}, 72.0f, kTitle, 20.0f);
        TextObject& text = *block.get_text();
        for (auto& ch : text.lines[0].spans[0].chars) ch.origin.y = 112.0f;
        word_flow_test::freeze_word_plans(text, {0.75f, 0.25f, 0.0f, 0.5f, -0.1f});
        for (auto& span : text.lines[0].spans) span.source_font_size = 0.0f;
        text.rect = Rect{72.0f, 100.0f, 200.0f, 100.0f + c.height};
        text.text_frame_rect = text.rect;
        const auto d = quarnel::core::resolve_docx_text_frame_line_spacing_after_font_metrics(text);
        ASSERT_TRUE(d.has_value);
        EXPECT_EQ(d.rule, kLineSpacingExact);
        if (c.want > 0.0f) {
            EXPECT_NEAR(d.value, c.want, 1e-3f) << c.height;
        } else {
            EXPECT_GT(std::fabs(d.value - 14.0f), 0.5f) << c.height;
        }
    }
}

TEST(WordFrameText, OneColumnFrameWidensTheBoxTheWriterUses) {
    struct Case {
        const char* name;
        Rect inner;
        float required;
        float outer_right, inner_right;
    };
    const Case cases[] = {
        {"no inner box", Rect{}, 100.01f, 172.05f, 0.0f},
        {"inner box", Rect{80.0f, 110.0f, 150.0f, 180.0f}, 100.01f, 272.0f, 180.05f},
        {"narrow enough", Rect{}, 50.0f, 272.0f, 0.0f},
    };
    for (const Case& c : cases) {
        olvan::common::FatObject frame;
        frame.is_single_column = true;
        frame.outer_rect = Rect{72.0f, 100.0f, c.inner.is_valid() ? 272.0f : 132.0f, 200.0f};
        if (!c.inner.is_valid() && c.required < 60.0f) frame.outer_rect.right = 272.0f;
        frame.inner_rect = c.inner;
        WordPageLayout::apply_docx_single_column_text_frame_width_after_font_metrics(&frame, c.required);
        EXPECT_NEAR(frame.outer_rect.right, c.outer_right, 1e-3f) << c.name;
        EXPECT_NEAR(frame.inner_rect.right, c.inner_right, 1e-3f) << c.name;
    }
    WordPageLayout::apply_docx_single_column_text_frame_width_after_font_metrics(nullptr, 10.0f);
}

// Ten items of three lines each, 10-point text at a 13-point pitch throughout: after the line
// spacing and the flow, every Word baseline of the list stands within a point of its source
// baseline.
TEST(WordListSpacing, TenThreeLineItemsKeepEveryBaselineOnTheSourcePitch) {
    constexpr int kItems = 10, kLines = 3;
    constexpr float kPitch = 13.0f, kTop = 200.0f;
    PageObject block(kOrderedList, Rect{72.0f, kTop, 540.0f, kTop + kPitch * kItems * kLines}, 0.9f);
    auto list = std::make_unique<ListObject>();
    std::vector<float> source;
    for (int i = 0; i < kItems; ++i) {
        std::vector<std::pair<std::string, float>> lines;
        for (int l = 0; l < kLines; ++l) {
            const float top = kTop + kPitch * static_cast<float>(i * kLines + l);
            lines.push_back({"body text of item " + std::to_string(i), top});
            source.push_back(top + 8.0f);  // glyph baselines at 0.8 of the size
        }
        PageObject b = text_block(lines, 96.0f, kParagraph, 10.0f);
        word_flow_test::freeze_word_plans(b);
        b.get_text()->line_spacing_rule = kLineSpacingMultiple;
        b.get_text()->line_spacing = 1.0f;
        list->item_texts.push_back(*b.get_text());
        PageObject m = text_block({{std::to_string(i + 1) + ".", kTop + kPitch * static_cast<float>(i * kLines)}},
                                  72.0f, kParagraph, 10.0f);
        word_flow_test::freeze_word_plans(m);
        list->marker_texts.push_back(*m.get_text());
        list->item_infos.emplace_back();
        list->item_infos.back().level = 0;
    }
    list->rect = block.rect;
    block.content = std::move(list);
    const quarnel::core::WordPageLayoutSteps steps;
    steps.apply_list_line_spacing_after_font_metrics(block.get_list());

    olvan::common::Column column;
    column.rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
    column.objects.push_back(std::move(block));
    int64_t position = 72 * 20;
    quarnel::core::materialize_docx_column_flow_spacers(column, nullptr, {}, true, nullptr, &position);

    // Walk the Word flow: spacers, then each body's space before and its line boxes.
    double y = 72.0;
    std::vector<double> word;
    for (const PageObject& b : column.objects) {
        if (const TextObject* t = b.get_text(); t != nullptr && t->is_flow_spacer) {
            y += t->line_spacing;
            continue;
        }
        const ListObject* l = b.get_list();
        ASSERT_NE(l, nullptr);
        for (std::size_t i = 0; i < l->item_texts.size(); ++i) {
            const TextObject& body = l->item_texts[i];
            y += body.space_before;
            for (const TextLine& line : body.lines) {
                const auto box = quarnel::core::resolve_docx_line_box_leading(&body, &line, &l->marker_texts[i]);
                ASSERT_TRUE(box.valid);
                word.push_back(y + static_cast<double>(box.above) / 20.0);
                y += static_cast<double>(box.box) / 20.0;
            }
        }
    }
    ASSERT_EQ(word.size(), source.size());
    for (std::size_t k = 0; k < word.size(); ++k) EXPECT_NEAR(word[k], source[k], 1.0) << "line " << k;
}

}  // namespace

namespace {

// A list in a box of its own (a page laid out by position) moves its box so that the first Word
// baseline lands on the source one: 10-point items at an exact 13-point pitch put the baseline
// 8 + 1.5 points below the box top, the source baseline stands at 108.
TEST(WordListSpacing, BoxedListSitsOnItsFirstSourceBaseline) {
    PageObject block = single_items(3, 13.0f);
    for (TextObject& body : block.get_list()->item_texts) {
        body.line_spacing_rule = kLineSpacingExact;
        body.line_spacing = 13.0f;
    }
    olvan::common::Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    olvan::common::FatObject frame;
    frame.is_single_column = false;
    frame.outer_rect = block.rect;
    frame.objects.push_back(std::move(block));
    page.fat_objects.push_back(std::move(frame));
    WordPageLayout::materialize_docx_flow_spacers(page);
    const ListObject& list = *page.fat_objects[0].objects[0].get_list();
    EXPECT_NEAR(list.frame_rect.top, 108.0f - 9.5f, 0.051f);
    EXPECT_NEAR(list.frame_rect.bottom - list.frame_rect.top, list.rect.bottom - list.rect.top, 0.051f);
    EXPECT_NEAR(list.item_texts[1].space_before, 0.0f, 0.051f);
}

}  // namespace
