// The Word export finishing of a page: list item bodies take their numbering level's indents,
// positioned paragraphs lose their flow spacing, lists in boxes of their own keep their item
// pitch, and the export content is settled once (a section of labels hanging beside their
// paragraphs becomes paragraphs with hanging labels).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "composition/page_layout.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout_needs_cases.h"
#include "model/catalogue.h"
#include "page_layout_fixtures.h"
#include "word_flow_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

ListLevelStyle level(float body, float hanging, float first_line = 0.0f, float tab = 0.0f) {
    ListLevelStyle s;
    s.num_fmt = kNumFmtDecimal;
    s.text_indent = body;
    s.marker_gap = hanging;
    s.tab_width = first_line;
    s.tab_position = tab;
    return s;
}

// A numbered list of one-line 12-point items, `pitch` apart from `top`, bodies at x 108; every
// body comes with the indents and spacing the list parser measured (to be replaced).
PageObject numbered_list(int items, float top, float pitch, std::vector<int32_t> levels = {}) {
    auto list = std::make_unique<ListObject>();
    list->type = kOrderedList;
    list->level_styles = {level(36.0f, 18.0f), level(72.0f, 18.0f)};
    for (int i = 0; i < items; ++i) {
        const float y = top + pitch * static_cast<float>(i);
        PageObject marker = text_block({{std::to_string(i + 1) + ".", y}}, 90.0f, kParagraph, 12.0f);
        PageObject body = text_block({{"item" + std::to_string(i), y}}, 108.0f, kParagraph, 12.0f);
        TextObject b = std::move(*body.get_text());
        b.left_indent = 0.0f;
        b.hanging_indent = 0.0f;
        b.space_before = 3.85f;
        b.space_after = 2.0f;
        b.line_spacing_rule = kLineSpacingExact;
        b.line_spacing = pitch;
        list->item_texts.push_back(std::move(b));
        list->marker_texts.push_back(std::move(*marker.get_text()));
        ListItemInfo info;
        info.level = i < static_cast<int>(levels.size()) ? levels[static_cast<std::size_t>(i)] : 0;
        info.numbering_values = {i + 1};
        info.marker_kind = kNumFmtDecimal;
        list->item_infos.push_back(info);
        list->rect.union_rect(list->item_texts.back().rect);
        list->rect.union_rect(list->marker_texts.back().rect);
    }
    PageObject block(kOrderedList, list->rect, 0.9f);
    block.content = std::move(list);
    return block;
}

TEST(WordExport, NumberedBodiesTakeTheirLevelIndents) {
    struct Case {
        ListLevelStyle style;
        float left, hanging, first_line;
        bool forced_hanging;
    };
    // A hanging level keeps its hanging indent; a level without one gives its first-line indent.
    const Case cases[] = {
        {level(36.0f, 18.0f), 36.0f, 18.0f, 0.0f, true},
        {level(54.0f, 0.0f, 9.0f), 54.0f, 0.0f, 9.0f, false},
    };
    for (const Case& c : cases) {
        PageObject block = numbered_list(2, 100.0f, 14.5f);
        ListObject& list = *block.get_list();
        list.level_styles = {c.style};
        WordPageLayout::finalize_docx_list_paragraph_layout(list, false, false);
        for (const TextObject& body : list.item_texts) {
            EXPECT_FLOAT_EQ(body.left_indent, c.left);
            EXPECT_FLOAT_EQ(body.hanging_indent, c.hanging);
            EXPECT_FLOAT_EQ(body.first_line_indent, c.first_line);
            EXPECT_EQ(body.force_hanging_indent, c.forced_hanging);
            EXPECT_EQ(body.force_first_line_indent, !c.forced_hanging);
            EXPECT_FLOAT_EQ(body.space_after, 0.0f);
        }
        // The space between items stays the flow's business.
        EXPECT_FLOAT_EQ(list.item_texts[1].space_before, 3.85f);
    }
}

TEST(WordExport, ItemLevelPicksTheLevelStyleWithinRange) {
    // Levels 0, 1 and an out-of-range 5 (the deepest level serves); a negative level falls back
    // to the depth of the item's numbers.
    PageObject block = numbered_list(4, 100.0f, 14.5f, {0, 1, 5, -1});
    ListObject& list = *block.get_list();
    list.item_infos[3].numbering_values = {1, 2};
    WordPageLayout::finalize_docx_list_paragraph_layout(list, false, false);
    const float expected[] = {36.0f, 72.0f, 72.0f, 72.0f};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(list.item_texts[i].left_indent, expected[i]) << i;
}

TEST(WordExport, AlignmentAndRightSpaceOfListBodies) {
    PageObject block = numbered_list(3, 100.0f, 14.5f);
    ListObject& list = *block.get_list();
    list.item_texts[0].horizontal_alignment = kAlignCenter;
    list.item_texts[0].right_indent = 20.0f;
    list.item_texts[1].horizontal_alignment = kAlignRight;
    list.item_texts[1].right_indent = -4.0f;
    list.item_texts[2].lines.push_back(list.item_texts[2].lines.front());  // two lines
    list.item_texts[2].right_indent = 12.0f;
    WordPageLayout::finalize_docx_list_paragraph_layout(list, false, false);
    EXPECT_EQ(list.item_texts[0].horizontal_alignment, kAlignLeft);
    EXPECT_FLOAT_EQ(list.item_texts[0].right_indent, 0.0f);  // one centred line: no right space
    EXPECT_EQ(list.item_texts[1].horizontal_alignment, kAlignLeft);
    EXPECT_FLOAT_EQ(list.item_texts[1].right_indent, 0.0f);  // never negative
    EXPECT_FLOAT_EQ(list.item_texts[2].right_indent, 12.0f);
}

TEST(WordExport, UnnumberedItemKeepsItsOwnIndents) {
    PageObject block = numbered_list(2, 100.0f, 14.5f);
    ListObject& list = *block.get_list();
    ListItemInfo& info = list.item_infos[1];
    info.level = -1;
    info.numbering_values.clear();
    info.marker_kind = kNumFmtNone;
    list.item_texts[1].left_indent = 30.0f;
    WordPageLayout::finalize_docx_list_paragraph_layout(list, true, false);
    EXPECT_FLOAT_EQ(list.item_texts[1].left_indent, 30.0f);
    EXPECT_FLOAT_EQ(list.item_texts[1].space_before, 0.0f);
    EXPECT_FLOAT_EQ(list.item_texts[1].space_after, 0.0f);
    EXPECT_FLOAT_EQ(list.item_texts[0].left_indent, 36.0f);
}

TEST(WordExport, PositionedParagraphLosesFlowSpacing) {
    PageObject block = text_block({{" a ", 100.0f}, {"b\t", 112.0f}}, 72.0f);
    TextObject& text = *block.get_text();
    text.space_before = 6.0f;
    text.space_after = 4.0f;
    text.left_indent = 10.0f;
    text.right_indent = 8.0f;
    text.hanging_indent = 14.0f;
    TextObject horizontal = text;
    WordPageLayout::finalize_docx_positioned_paragraph(horizontal, true);
    EXPECT_FLOAT_EQ(horizontal.space_before, 0.0f);
    EXPECT_FLOAT_EQ(horizontal.space_after, 0.0f);
    EXPECT_FLOAT_EQ(horizontal.right_indent, 0.0f);
    EXPECT_FLOAT_EQ(horizontal.left_indent, 14.0f);  // the hanging indent stands in for the left
    EXPECT_EQ(horizontal.lines[0].spans[0].text, " a ");

    // Vertical lines: left-aligned and the blanks around each span's text dropped.
    for (TextLine& line : text.lines) line.is_horizon = false;
    text.horizontal_alignment = kAlignCenter;
    WordPageLayout::finalize_docx_positioned_paragraph(text, false);
    EXPECT_FLOAT_EQ(text.left_indent, 0.0f);
    EXPECT_EQ(text.horizontal_alignment, kAlignLeft);
    EXPECT_EQ(text.lines[0].spans[0].text, "a");
    EXPECT_EQ(text.lines[1].spans[0].text, "b");
}

// A flowing paragraph's measured left indent is its leftmost line's: Word starts the first line
// at the left indent less the hanging indent, so the export moves the left indent to the later
// lines' edge. A paragraph with a first-line indent, or with no hanging indent, keeps its own.
TEST(WordExport, FlowingParagraphsTakeTheirHangingIndentIntoTheLeftIndent) {
    struct Case {
        const char* name;
        float left, hanging, first_line;
        float expected_left;
    };
    const std::vector<Case> cases = {
        {"hanging entry at the column edge", 0.0f, 31.0f, 0.0f, 31.0f},
        {"hanging entry set in", 12.0f, 20.0f, 0.0f, 32.0f},
        {"first-line indent", 12.0f, 0.0f, 18.0f, 12.0f},
        {"flush paragraph", 5.0f, 0.0f, 0.0f, 5.0f},
    };
    for (const Case& c : cases) {
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        Section section;
        section.columns.emplace_back();
        PageObject block = text_block({{"term body", 100.0f}, {"more body", 112.0f}}, 72.0f);
        TextObject& text = *block.get_text();
        text.left_indent = c.left;
        text.hanging_indent = c.hanging;
        text.first_line_indent = c.first_line;
        section.columns[0].objects.push_back(std::move(block));
        page.sections.push_back(std::move(section));
        WordPageLayout::finalize_docx_export_layout(page);
        const TextObject& out = *page.sections[0].columns[0].objects[0].get_text();
        EXPECT_FLOAT_EQ(out.left_indent, c.expected_left) << c.name;
        EXPECT_FLOAT_EQ(out.hanging_indent, c.hanging) << c.name;
    }
}

TEST(WordExport, PageFinishingReachesColumnsAndFramesAndRunsOnce) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.margin_left = 72.0f;  // Word's column starts where the source column does
    Section section;
    Column column;
    column.rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
    column.objects.push_back(numbered_list(2, 100.0f, 14.5f));
    section.columns.push_back(std::move(column));
    page.sections.push_back(std::move(section));
    FatObject frame;
    frame.is_single_column = false;
    frame.outer_rect = Rect{72.0f, 300.0f, 540.0f, 400.0f};
    frame.objects.push_back(numbered_list(2, 310.0f, 14.5f));
    page.fat_objects.push_back(std::move(frame));

    WordPageLayout::finalize_docx_export_layout(page);
    for (const ListObject* list :
         {page.sections[0].columns[0].objects[0].get_list(), page.fat_objects[0].objects[0].get_list()}) {
        for (const TextObject& body : list->item_texts) {
            EXPECT_FLOAT_EQ(body.left_indent, 36.0f);
            EXPECT_FLOAT_EQ(body.hanging_indent, 18.0f);
        }
    }
    EXPECT_FALSE(page.export_content_ready);
    quarnel::core::materialize_docx_export_content(page);
    EXPECT_TRUE(page.export_content_ready);
}

// A page whose only body content is `list` in a box of its own.
Page page_with_boxed_list(PageObject list) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.sections.emplace_back();
    FatObject frame;
    frame.is_single_column = false;
    frame.outer_rect = Rect{72.0f, 300.0f, 540.0f, 400.0f};
    word_flow_test::freeze_word_plans(list);
    frame.objects.push_back(std::move(list));
    page.fat_objects.push_back(std::move(frame));
    return page;
}

TEST(WordExport, ListInABoxOfItsOwnKeepsItsItemPitch) {
    // Items 14.5 apart with exact 14.5 spacing: no space may stand between them, whatever the
    // parser measured before the fonts were known.
    Page page = page_with_boxed_list(numbered_list(3, 310.0f, 14.5f));
    WordPageLayout::materialize_docx_flow_spacers(page);
    const ListObject& list = *page.fat_objects[0].objects[0].get_list();
    EXPECT_NEAR(list.item_texts[1].space_before, 0.0f, 0.051f);
    EXPECT_NEAR(list.item_texts[2].space_before, 0.0f, 0.051f);

    // A 20-point pitch leaves 5.5 points between the 14.5-point line boxes.
    PageObject spaced = numbered_list(2, 310.0f, 20.0f);
    for (TextObject& body : spaced.get_list()->item_texts) body.line_spacing = 14.5f;
    Page wide = page_with_boxed_list(std::move(spaced));
    WordPageLayout::materialize_docx_flow_spacers(wide);
    EXPECT_NEAR(wide.fat_objects[0].objects[0].get_list()->item_texts[1].space_before, 5.5f, 0.051f);
}

// ---- label sections ----

// A page (margin 72) with a heading band of two columns: the label `label` at 72 and, at
// `body_left`, a flow spacer and the heading "Escapes"; then a one-column section.
Page page_with_label_section(const std::string& label, float body_left) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.margin_left = page.margin_right = 72.0f;
    Section band;
    band.column_count = 2;
    Column labels, bodies;
    labels.rect = Rect{72.0f, 100.0f, 88.0f, 112.0f};
    labels.objects.push_back(text_block({{label, 100.0f}}, 72.0f, kParagraph, 10.0f));
    bodies.rect = Rect{body_left, 90.0f, 540.0f, 112.0f};
    PageObject spacer(kParagraph, Rect{body_left, 90.0f, 540.0f, 100.0f}, 0.9f);
    auto spacer_text = std::make_unique<TextObject>();
    spacer_text->is_flow_spacer = true;
    spacer.content = std::move(spacer_text);
    bodies.objects.push_back(std::move(spacer));
    bodies.objects.push_back(text_block({{"Escapes", 100.0f}}, body_left, kParagraph, 10.0f));
    band.columns.push_back(std::move(labels));
    band.columns.push_back(std::move(bodies));
    page.sections.push_back(std::move(band));
    Section body;
    Column column;
    column.rect = Rect{72.0f, 120.0f, 540.0f, 700.0f};
    column.objects.push_back(text_block({{"Many OSes", 120.0f}}, 90.0f));
    body.columns.push_back(std::move(column));
    page.sections.push_back(std::move(body));
    return page;
}

TEST(WordExport, LabelSectionBecomesParagraphsWithHangingLabels) {
    struct Case {
        const char* name;
        std::string label;
        float body_left;
        bool hangs;  // else the label stands in a box of its own beside the flowing heading
    };
    const Case cases[] = {
        {"item number", "11.", 90.0f, true},
        {"letter in brackets", "(a)", 100.0f, true},
        {"body too far from the label", "11.", 200.0f, false},
        {"label touching the body", "11.", 74.0f, false},
        {"word, not a label", "Note:", 90.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = page_with_label_section(c.label, c.body_left);
        quarnel::core::materialize_docx_export_content(page);
        const Section& band = page.sections[0];
        // Either way the band is no longer written as columns; the next section is.
        ASSERT_EQ(band.export_mode, kSectionExportFlow);
        EXPECT_EQ(page.sections[1].export_mode, kSectionExportColumns);
        EXPECT_FALSE(band.section_break_after);  // the next section has one column
        // The spacer that places the heading's line stays before it; the label's own column goes.
        ASSERT_EQ(band.flow_objects.size(), 2u);
        EXPECT_TRUE(band.flow_objects[0].get_text()->is_flow_spacer);
        const TextObject& heading = *band.flow_objects[1].get_text();
        ASSERT_EQ(heading.lines.size(), 1u);
        const auto& spans = heading.lines[0].spans;
        if (!c.hangs) {
            ASSERT_EQ(spans.size(), 1u);
            EXPECT_EQ(spans[0].text, "Escapes");
            // Written from the margin, the heading keeps its place at the body column's left.
            EXPECT_FLOAT_EQ(heading.left_indent, c.body_left - 72.0f);
            ASSERT_EQ(page.fat_objects.size(), 1u);
            const FatObject& box = page.fat_objects[0];
            EXPECT_FALSE(box.is_single_column);
            ASSERT_EQ(box.objects.size(), 1u);
            const TextObject& label = *box.objects[0].get_text();
            EXPECT_EQ(label.lines[0].spans[0].text, c.label);
            EXPECT_FLOAT_EQ(label.text_frame_rect.left, 72.0f);
            continue;
        }
        EXPECT_TRUE(page.fat_objects.empty());
        ASSERT_EQ(spans.size(), 2u);
        EXPECT_EQ(spans[0].text, c.label);
        EXPECT_EQ(spans[1].text, "Escapes");
        EXPECT_EQ(spans[1].tab_count, 1);
        // The first line starts at the label (72, the margin); the text at the body's left.
        const float hanging = c.body_left - 72.0f;
        EXPECT_FLOAT_EQ(heading.hanging_indent, hanging);
        EXPECT_FLOAT_EQ(heading.left_indent - heading.hanging_indent, 0.0f);
        EXPECT_EQ(heading.tab_stops.count(hanging), 1u);

        // A page is settled once.
        Page again = page;
        again.sections[0].flow_objects.clear();
        quarnel::core::materialize_docx_export_content(again);
        EXPECT_TRUE(again.sections[0].flow_objects.empty());
    }
}

TEST(WordExport, BandsOfRealColumnsStayColumns) {
    // Two columns of three lines each, and a band whose side column holds a list: both stay.
    Page page = page_with_label_section("11.", 320.0f);
    Column& left = page.sections[0].columns[0];
    left.rect.right = 300.0f;
    left.objects[0] = text_block({{"a", 100.0f}, {"b", 112.0f}, {"c", 124.0f}}, 72.0f);
    Column& right = page.sections[0].columns[1];
    right.objects[1] = text_block({{"d", 100.0f}, {"e", 112.0f}, {"f", 124.0f}}, 320.0f);
    Section listed = page.sections[0];
    listed.columns[0].objects[0] = PageObject(kOrderedList, Rect{72.0f, 100.0f, 88.0f, 112.0f}, 0.9f);
    page.sections.push_back(std::move(listed));
    quarnel::core::materialize_docx_export_content(page);
    EXPECT_EQ(page.sections[0].export_mode, kSectionExportColumns);
    EXPECT_EQ(page.sections[2].export_mode, kSectionExportColumns);
    EXPECT_TRUE(page.fat_objects.empty());
}

TEST(WordExport, LabelSectionTestNeedsANarrowLabelColumnOfVisibleLabels) {
    struct Case {
        const char* name;
        std::string label;
        float label_right;
        bool expected;
    };
    const Case cases[] = {
        {"digits", "3.", 88.0f, true},
        {"label column wider than 0.45 of the body", "3.", 300.0f, false},
        {"symbol glyph", "\xE2\x96\xA0", 88.0f, false},  // a black square: a drawing, not a label
        {"blank", " ", 88.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = page_with_label_section(c.label, 320.0f);
        page.sections[0].columns[0].rect.right = c.label_right;
        page.sections[0].columns[1].rect.left = 320.0f;
        EXPECT_EQ(quarnel::core::can_make_docx_short_hanging_section(page.sections[0]), c.expected);
    }
}

}  // namespace

// The page finishing gives every paragraph its Word indents: a hanging paragraph's left indent
// where its later lines start (its first line hanging back to where the source starts it), a
// first line set back left of the paragraph read as hanging, single centred lines and untabbed
// right-aligned lines free of the indents Word would centre or align them within (a left indent
// below zero, room a right-aligned line needs left of its box, stays), and single
// left lines free of a right indent that could only wrap them early; in a column and in a box
// its text flows in alike. A right-aligned paragraph of several lines keeps both indents, so
// that Word wraps its lines where the source breaks them.
TEST(WordExport, PageFinishingGivesParagraphsTheirWordIndents) {
    struct Case {
        const char* name;
        float left, first_line, hanging, right;
        AlignmentType alignment;
        int lines;
        bool tabbed;
        float word_left, word_right;
    };
    const Case cases[] = {
        {"hanging by 24", 10.0f, 0.0f, 24.0f, 30.0f, kAlignLeft, 2, false, 34.0f, 30.0f},
        {"first line set back by 15", 10.0f, -15.0f, 0.0f, 30.0f, kAlignJustify, 3, false, 25.0f, 30.0f},
        {"first-line indent", 10.0f, 12.0f, 0.0f, 30.0f, kAlignLeft, 2, false, 10.0f, 30.0f},
        {"no indent", 10.0f, 0.0f, 0.0f, 30.0f, kAlignLeft, 2, false, 10.0f, 30.0f},
        {"single left line", 10.0f, 0.0f, 0.0f, 30.0f, kAlignLeft, 1, false, 10.0f, 0.0f},
        {"single line past the right edge", 10.0f, 0.0f, 0.0f, -4.0f, kAlignLeft, 1, false, 10.0f, -4.0f},
        {"centred line", 40.0f, 0.0f, 0.0f, 30.0f, kAlignCenter, 1, false, 0.0f, 0.0f},
        {"right-aligned line", 200.0f, 0.0f, 0.0f, 30.0f, kAlignRight, 1, false, 0.0f, 30.0f},
        // A number right-aligned in a cell narrower than itself: the room left of the cell stays.
        {"right-aligned line reaching left of its box", -2.55f, 0.0f, 0.0f, 0.0f, kAlignRight, 1, false, -2.55f, 0.0f},
        {"right-aligned tabbed line", 200.0f, 0.0f, 0.0f, 30.0f, kAlignRight, 1, true, 200.0f, 30.0f},
        {"right-aligned lines", 200.0f, 0.0f, 0.0f, 30.0f, kAlignRight, 3, false, 200.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&c](float top) {
            std::vector<std::pair<std::string, float>> lines;
            for (int i = 0; i < c.lines; ++i) lines.push_back({"words of line " + std::to_string(i), top + 12.0f * i});
            PageObject block = text_block(lines, 100.0f, kParagraph, 10.0f);
            TextObject& t = *block.get_text();
            t.left_indent = c.left;
            t.right_indent = c.right;
            t.first_line_indent = c.first_line;
            t.hanging_indent = c.hanging;
            t.horizontal_alignment = c.alignment;
            if (c.tabbed) t.lines[0].spans[0].tab_count = 1;
            return block;
        };
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        page.sections.emplace_back();
        page.sections[0].columns.emplace_back();
        page.sections[0].columns[0].rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
        page.sections[0].columns[0].objects.push_back(make(100.0f));
        FatObject frame;  // a box of one column: its paragraphs flow inside it
        frame.outer_rect = Rect{72.0f, 300.0f, 540.0f, 400.0f};
        frame.objects.push_back(make(310.0f));
        page.fat_objects.push_back(std::move(frame));
        page.objects.push_back(make(500.0f));  // a block outside the sections

        WordPageLayout::finalize_docx_export_layout(page);
        for (const TextObject* out : {page.sections[0].columns[0].objects[0].get_text(),
                                      page.fat_objects[0].objects[0].get_text(), page.objects[0].get_text()}) {
            EXPECT_FLOAT_EQ(out->left_indent, c.word_left);
            EXPECT_FLOAT_EQ(out->right_indent, c.word_right);
            EXPECT_FLOAT_EQ(out->hanging_indent, c.hanging);
        }
    }
}

// Header and footer distances: where the page shows a running head or foot, the header and
// footer stand where the source's head and foot do (the head's top, the room below the foot's
// lowest block), whether they are the page's bands or body blocks recognised as its running head
// and foot; a flowing page keeps them 1 mm inside its margins (LibreOffice's least header room),
// its bottom margin giving the footer that room where the body leaves it. Without a head or foot
// they stand 0.4 cm inside the margins. The bottom margin comes down to a band foot.
TEST(WordExport, HeaderAndFooterDistancesStandWhereTheHeadAndFootDo) {
    enum Bands { kInBands, kRecognisedInFrame, kPlainInFrame };
    struct Case {
        const char* name;
        float margin_top, margin_bottom;
        float footer_bottom;  // 0: no footer
        float want_bottom, want_header, want_footer;
        bool ocr = false, full_height = false;
        float header_top = 30.0f;  // 0: no header
        bool flowing = false;      // the body flows in a section's column
        Bands bands = kInBands;
        float body_bottom = 112.0f;  // the flowing body's lowest line
    };
    constexpr float kRoom = 2.834646f;  // 1 mm
    const Case cases[] = {
        {"foot 20 above the edge", 72.0f, 50.0f, 772.0f, 20.0f, 30.0f, 20.0f},
        {"foot above the bottom margin", 72.0f, 50.0f, 700.0f, 50.0f, 30.0f, 92.0f},
        {"no head, no foot", 72.0f, 50.0f, 0.0f, 50.0f, 60.661417f, 38.661417f, false, false, 0.0f},
        {"head below the top margin", 24.0f, 50.0f, 0.0f, 50.0f, 30.0f, 38.661417f},
        {"foot at the very edge", 72.0f, 50.0f, 792.0f, 50.0f, 30.0f, 38.661417f},
        {"margins narrower than the gap", 8.0f, 6.0f, 0.0f, 6.0f, 0.0f, 0.0f, false, false, 0.0f},
        // A page placed by position keeps its running head and foot among its blocks.
        {"head and foot recognised in a frame", 50.8f, 20.0f, 772.0f, 20.0f, 30.0f, 20.0f, false, false, 30.0f, false,
         kRecognisedInFrame},
        {"plain blocks at the top and foot of a frame", 50.8f, 20.0f, 772.0f, 20.0f, 39.461417f, 8.661417f, false,
         false, 30.0f, false, kPlainInFrame},
        // A full-height OCR page keeps no bottom margin; its footer distance comes from the
        // measured one. Either flag alone changes nothing.
        {"full-height OCR page", 72.0f, 50.0f, 0.0f, 0.0f, 30.0f, 38.661417f, true, true},
        {"full-height OCR page with a foot", 72.0f, 50.0f, 772.0f, 0.0f, 30.0f, 20.0f, true, true},
        {"OCR page", 72.0f, 50.0f, 0.0f, 50.0f, 30.0f, 38.661417f, true, false},
        {"full height without OCR", 72.0f, 50.0f, 0.0f, 50.0f, 30.0f, 38.661417f, false, true},
        // A flowing body keeps its edges: the bottom margin leaves the footer its room above the
        // foot, and a head too near the top margin gives way.
        {"flowing, foot 20 above the edge", 72.0f, 50.0f, 772.0f, 20.0f + kRoom, 30.0f, 20.0f, false, false, 30.0f,
         true},
        // A foot standing above the margin the body was spaced in raises the margin by the
        // footer's room at most: the body's Word flow may run down beside or past it.
        {"flowing, foot above the bottom margin", 72.0f, 50.0f, 700.0f, 50.0f + kRoom, 30.0f, 50.0f, false, false,
         30.0f, true},
        {"flowing, head below the top margin", 24.0f, 50.0f, 0.0f, 50.0f, 24.0f - kRoom, 38.661417f, false, false,
         30.0f, true},
        {"flowing, body down to the foot", 72.0f, 50.0f, 772.0f, 20.7f, 30.0f, 20.7f - kRoom, false, false, 30.0f, true,
         kInBands, 771.0f},
        {"flowing, no head, no foot", 72.0f, 50.0f, 0.0f, 50.0f, 60.661417f, 38.661417f, false, false, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        page.margin_top = c.margin_top;
        page.margin_bottom = c.margin_bottom;
        page.needs_ocr = c.ocr;
        page.full_height_flag = c.full_height;
        const bool framed = c.bands != kInBands;
        FatObject frame;  // a page placed by position: one frame of all its blocks
        frame.is_single_column = false;
        if (c.footer_bottom > 0.0f) {
            PageObject foot = text_block({{"Page 3", c.footer_bottom - 9.0f}}, 290.0f, kParagraph, 9.0f);
            foot.rect.bottom = c.footer_bottom;
            foot.get_text()->rect.bottom = c.footer_bottom;
            if (c.bands == kRecognisedInFrame) foot.type = kFooter;
            (framed ? frame.objects : page.footers).push_back(std::move(foot));
        }
        if (c.header_top > 0.0f) {
            PageObject head = text_block({{"Running head", c.header_top}}, 72.0f, kParagraph, 9.0f);
            head.get_text()->space_after = 5.0f;
            head.get_text()->left_indent = 12.0f;
            if (c.bands == kRecognisedInFrame) head.type = kHeader;
            (framed ? frame.objects : page.headers).push_back(std::move(head));
        }
        if (framed) {
            frame.objects.push_back(text_block({{"Body text", 100.0f}}, 72.0f));
            frame.outer_rect = Rect{72.0f, c.header_top, 540.0f, c.footer_bottom};
            page.fat_objects.push_back(std::move(frame));
        }
        if (c.flowing) {
            page.sections.emplace_back();
            page.sections[0].rect = Rect{72.0f, c.margin_top, 540.0f, 792.0f - c.margin_bottom};
            page.sections[0].columns.emplace_back();
            page.sections[0].columns[0].rect = page.sections[0].rect;
            page.sections[0].columns[0].objects.push_back(text_block({{"Body text", c.body_bottom - 10.0f}}, 72.0f));
        }
        WordPageLayout::finalize_docx_export_layout(page);
        EXPECT_NEAR(page.margin_bottom, c.want_bottom, 1e-3f);
        EXPECT_NEAR(page.header_distance, c.want_header, 1e-3f);
        EXPECT_NEAR(page.footer_distance, c.want_footer, 1e-3f);
        // A running head is placed by position: no flow spacing, no indent.
        if (c.header_top > 0.0f && !framed) {
            EXPECT_FLOAT_EQ(page.headers.back().get_text()->space_after, 0.0f);
            EXPECT_FLOAT_EQ(page.headers.back().get_text()->left_indent, 0.0f);
        }
    }
}

namespace {

Column column_at(float left, float right, std::vector<PageObject> objects = {}) {
    Column c;
    c.rect = Rect(left, 72.0f, right, 720.0f);
    c.objects = std::move(objects);
    return c;
}

}  // namespace

// Word columns in whole twips from the left margin; a column that runs into the next ends where
// its content ends; a line whose measured end overruns the edge widens its column by no more than
// an em.
TEST(WordExport, ExportColumnLayoutInWholeTwips) {
    {
        const std::vector<Column> columns = {column_at(72.0f, 290.0f), column_at(300.0f, 520.0f)};
        const auto layout = quarnel::core::resolve_docx_export_column_layout(columns, 70.0f);
        ASSERT_EQ(layout.size(), 2u);
        EXPECT_EQ(layout[0].width_twips, 4360);
        EXPECT_EQ(layout[0].space_after_twips, 200);
        EXPECT_EQ(layout[1].width_twips, 4400);
        EXPECT_EQ(layout[1].space_after_twips, 0);
        EXPECT_EQ(layout[0].start_twips, 1400);
        EXPECT_EQ(layout[1].start_twips, 5960);
        EXPECT_EQ(layout[0].offset_twips, -40);
        EXPECT_EQ(layout[1].offset_twips, -40);
        EXPECT_FLOAT_EQ(layout[0].right, 290.0f);
    }
    {
        // The first column's box reaches past the second's left; its text ends at 280.
        PageObject text = text_block({{"words of the first column", 100.0f}}, 72.0f);
        text.rect.right = 280.0f;
        const std::vector<Column> columns = {column_at(72.0f, 310.0f, {std::move(text)}), column_at(300.0f, 520.0f)};
        const auto layout = quarnel::core::resolve_docx_export_column_layout(columns, 72.0f);
        EXPECT_FLOAT_EQ(layout[0].right, 280.0f);
        EXPECT_EQ(layout[0].space_after_twips, 400);
    }
    {
        // A left-aligned last line measured 30 points past the edge in the Word fonts (size 10):
        // the column widens by one em, and never past the next column's left.
        PageObject text = text_block({{"a line that overruns", 100.0f}}, 72.0f);
        text.get_text()->horizontal_alignment = kAlignLeft;
        text.get_text()->lines[0].native_right = 320.0f;
        const std::vector<Column> columns = {column_at(72.0f, 290.0f, {std::move(text)}), column_at(300.0f, 520.0f)};
        const auto layout = quarnel::core::resolve_docx_export_column_layout(columns, 72.0f);
        EXPECT_FLOAT_EQ(layout[0].right, 300.0f);
        EXPECT_EQ(layout[0].space_after_twips, 0);
    }
    EXPECT_TRUE(quarnel::core::resolve_docx_export_column_layout({}, 72.0f).empty());
}

TEST(WordExport, ListIndentsMoveWithTheExportColumn) {
    PageObject block = numbered_list(2, 100.0f, 14.0f);
    ListObject& list = *block.get_list();
    list.level_styles[0].tab_position = 20.0f;
    list.item_texts[0].tab_stops = {30.0f, 60.0f};
    quarnel::core::rebase_docx_list_to_export_column(list, -40);  // Word's column starts 2 pt left
    EXPECT_FLOAT_EQ(list.level_styles[0].text_indent, 38.0f);
    EXPECT_FLOAT_EQ(list.level_styles[0].tab_position, 22.0f);
    EXPECT_FLOAT_EQ(list.level_styles[1].tab_position, 0.0f);  // no tab stays none
    EXPECT_EQ(list.item_texts[0].tab_stops, (std::set<float>{32.0f, 62.0f}));
}

// A label beside a body paragraph, then a single-column section whose paragraphs continue the
// body: they join the body column, and the emptied section goes. A paragraph that starts left of
// the body, or far below it, stays where it is.
TEST(WordExport, LabelSectionTakesBackTheParagraphsThatContinueItsBody) {
    struct Case {
        const char* name;
        float next_left, next_top;
        bool joins;
    };
    const Case cases[] = {
        {"continues the body", 112.0f, 126.0f, true},
        {"starts at the margin", 72.0f, 126.0f, false},
        {"far below", 112.0f, 200.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        Section label;
        label.column_count = 2;
        label.columns = {column_at(72.0f, 102.0f, {text_block({{"(iv)", 100.0f}}, 72.0f)}),
                         column_at(112.0f, 520.0f, {text_block({{"First paragraph of the item", 100.0f}}, 112.0f)})};
        label.columns[1].objects.push_back(text_block({{"and its second line", 112.0f}}, 112.0f));
        label.rect = Rect(72.0f, 100.0f, 520.0f, 122.0f);
        Section next;
        next.columns = {column_at(72.0f, 520.0f,
                                  {text_block({{"continued text", c.next_top}}, c.next_left),
                                   text_block({{"more continued text", c.next_top + 12.0f}}, c.next_left)})};
        page.sections = {std::move(label), std::move(next)};
        quarnel::core::normalize_docx_export_sections(page);
        if (c.joins) {
            ASSERT_EQ(page.sections.size(), 1u);
            EXPECT_EQ(page.sections[0].columns[1].objects.size(), 4u);
            EXPECT_NEAR(page.sections[0].rect.bottom, page.sections[0].columns[1].objects.back().rect.bottom, 1e-3f);
        } else {
            ASSERT_EQ(page.sections.size(), 2u);
            EXPECT_EQ(page.sections[0].columns[1].objects.size(), 2u);
            EXPECT_EQ(page.sections[1].columns[0].objects.size(), 2u);
        }
    }
}

namespace {

// A contents block of one-line 10-point entries with the flow's spacing (single lines, space
// before and after); `tops` are the source line tops.
PageObject contents_block(const std::vector<float>& tops) {
    auto catalogue = std::make_unique<CatalogueObject>();
    for (std::size_t i = 0; i < tops.size(); ++i) {
        PageObject line = text_block({{"Entry " + std::to_string(i) + " 7", tops[i]}}, 90.0f, kParagraph, 10.0f);
        CatalogueBody entry;
        entry.text = std::move(*line.get_text());
        entry.text.horizontal_alignment = kAlignJustify;
        entry.text.line_spacing_rule = kLineSpacingSingle;
        entry.text.line_spacing = 1.0f;
        entry.text.space_before = i == 0 ? 14.0f : 3.0f;
        entry.text.space_after = 2.5f;
        entry.page_number = 7;
        entry.page_label = L"7";
        catalogue->rect.union_rect(entry.text.rect);
        catalogue->entries.push_back(std::move(entry));
    }
    PageObject block(kCatalogue, catalogue->rect, 0.9f);
    block.content = std::move(catalogue);
    // A Word face taller than the type (ascent 0.9, descent 0.3 of the size): an exact line of
    // the type size sets the baseline higher in its box than a single line does.
    word_flow_test::freeze_word_plans(block, {0.9f, 0.3f, 0.0f, 0.7f, -0.15f});
    return block;
}

}  // namespace

// Contents entries are left-aligned lines of exact height with no space after, each later entry
// as far below the one above as in the source. The flow placed the first entry's line already:
// its space before changes only by what the exact height moves its baseline within its line box.
TEST(WordExport, ContentsEntriesTakeExactHeightsAndTheSourceGaps) {
    struct Case {
        const char* name;
        std::vector<float> tops;
        std::vector<float> heights;  // wanted exact line heights
        std::vector<float> gaps;     // wanted space before of the entries after the first
        float first_before;
    };
    // The flow's single line is the face's 12 points with the baseline 9 below its top; an exact
    // 10-point line takes half the 2-point deficit from above, so the baseline rises 1 point in
    // its box and the first entry gets that point back as space before (2 points from an 8-point
    // line).
    const Case cases[] = {
        {"even pitch", {200.0f, 216.0f, 232.0f}, {10.0f, 10.0f, 10.0f}, {6.0f, 6.0f}, 15.0f},
        {"a wider gap before a part", {200.0f, 214.0f, 240.0f}, {10.0f, 10.0f, 10.0f}, {4.0f, 16.0f}, 15.0f},
        // Set closer than their type size: the entries keep the source's pitch, so the next one
        // stands where the source has it instead of a point lower, and the drift does not add up.
        {"lines closer than their height", {200.0f, 208.0f}, {8.0f, 10.0f}, {0.0f}, 16.0f},
        // Far closer than one line: no pitch of the entry, which keeps its type size.
        {"lines overlapping", {200.0f, 207.0f}, {10.0f, 10.0f}, {0.0f}, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageObject block = contents_block(c.tops);
        WordPageLayout::finalize_docx_export_object(block, false, false);
        const CatalogueObject& out = *block.get_catalogue();
        ASSERT_EQ(out.entries.size(), c.tops.size());
        for (std::size_t i = 0; i < out.entries.size(); ++i) {
            SCOPED_TRACE(i);
            const TextObject& t = out.entries[i].text;
            EXPECT_EQ(t.horizontal_alignment, kAlignLeft);
            EXPECT_EQ(t.line_spacing_rule, kLineSpacingExact);
            EXPECT_FLOAT_EQ(t.line_spacing, c.heights[i]);
            EXPECT_FLOAT_EQ(t.space_after, 0.0f);
            if (i > 0) {
                EXPECT_NEAR(t.space_before, c.gaps[i - 1], 0.05f);
            }
        }
        EXPECT_NEAR(out.entries.front().text.space_before, c.first_before, 0.05f);
        for (const CatalogueBody& e : out.entries) EXPECT_EQ(e.entry_level, 1);
    }
}

// A bare number on the line of some text makes no column of its own (a page number beside a
// running line, a few numbers), but a column of four or more line numbers counting up by one step
// (every line, or every fifth line in multiples of five) stays a column, which the export writes
// as numbered rows.
TEST(WordSections, BareNumbersBesideTextMakeNoColumnButALineNumberColumnDoes) {
    static const quarnel::core::WordPageLayoutSteps steps;
    struct Case {
        const char* name;
        std::vector<int> numbered_rows;  // rows (0-based) with a margin number; its value is row + 1
        std::size_t want_columns;
        int rows = 15;           // rows of text, each a block of its own
        bool one_block = false;  // or all in one block
    };
    const Case cases[] = {
        {"no numbers", {}, 1},
        {"every fifth line", {4, 9, 14}, 1},
        {"every line", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 2},
        {"three lines only", {0, 1, 2}, 1},
        {"every fifth line of one block, three numbers", {4, 9, 14}, 1, 20, true},
        {"every fifth line of one block", {4, 9, 14, 19}, 2, 20, true},
        {"every third line of one block off its multiples", {0, 3, 6, 9}, 1, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        std::vector<std::pair<std::string, float>> rows;
        for (int row = 0; row < c.rows; ++row) {
            const float top = 100.0f + 14.0f * static_cast<float>(row);
            if (c.one_block) {
                rows.emplace_back("body text of the row " + std::to_string(row), top);
            } else {
                page.objects.push_back(text_block({{"body text of the row " + std::to_string(row), top}}, 90.0f));
            }
        }
        if (c.one_block) page.objects.push_back(text_block(rows, 90.0f));
        for (const int row : c.numbered_rows) {
            const float top = 100.0f + 14.0f * static_cast<float>(row);
            page.objects.push_back(text_block({{std::to_string(row + 1), top}}, 60.0f));
        }
        PageLayout::get_page_sections(qel_test::kWordFlowNeeds, page, &steps);
        ASSERT_EQ(page.sections.size(), 1u);
        EXPECT_EQ(page.sections[0].columns.size(), c.want_columns);
    }
}

// A picture standing as a paragraph of the flow keeps its place in the column, with the text
// above and below it; a picture drawn from paths, a stand-in that only keeps a drawing's place,
// a picture the writer leaves out and one without pixels leave the column as frames in front of
// the text, as the page writer places them, so the flow keeps no room for what it never writes.
TEST(WordColumns, OnlyPicturesOfTheirOwnKeepTheirPlaceInTheFlow) {
    static const quarnel::core::WordPageLayoutSteps steps;
    struct Case {
        const char* name;
        bool vector = false, carrier = false, suppressed = false, pixels = true;
        bool stays;
    };
    const Case cases[] = {
        {"a picture", false, false, false, true, true},         {"drawn from paths", true, false, false, true, false},
        {"a drawing's place", true, true, false, false, false}, {"left out", false, false, true, true, false},
        {"no pixels", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        Column column;
        column.rect = Rect(72, 72, 540, 720);
        column.objects.push_back(text_block({{"The text above the picture", 100.0f}}, 72.0f));
        PageObject figure = image_block(Rect(156, 130, 456, 310), 1, kWrapTopAndBottom);
        ImageObject& image = *figure.get_image();
        image.from_vector_source = c.vector;
        image.is_layout_carrier = c.carrier;
        image.suppressed = c.suppressed;
        if (c.pixels) {
            image.is_spilled = true;
            image.spill_path = "picture.bin";
        }
        column.objects.push_back(std::move(figure));
        column.objects.push_back(text_block({{"The text below the picture", 330.0f}}, 72.0f));
        std::vector<Rect> frames;
        steps.prepare_column_blocks(column, page, frames, {}, nullptr);
        const auto in_column = std::find_if(column.objects.begin(), column.objects.end(),
                                            [](const PageObject& b) { return b.get_image() != nullptr; });
        if (c.stays) {
            ASSERT_NE(in_column, column.objects.end());
            EXPECT_EQ(in_column->get_image()->wrap_type, kWrapTopAndBottom);
            EXPECT_EQ(in_column - column.objects.begin(), 1) << "between the texts";
            EXPECT_TRUE(page.fat_objects.empty());
        } else {
            EXPECT_EQ(in_column, column.objects.end());
            ASSERT_EQ(page.fat_objects.size(), 1u);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(page.fat_objects[0].objects.at(0).get_image()->wrap_type, kWrapInFrontOfText);
        }
    }
}
