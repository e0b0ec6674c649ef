// The Word flow of a page: line spacing from the source pitch, Word line boxes, spacer paragraphs
// for vertical gaps, margins shared by pages of one size, blocks cut at a section band, and text
// blocks that hold several paragraphs cut into one block per paragraph.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/word/fitting/word_cell_text.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"
#include "word_flow_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

// One paragraph of `count` lines of size `size`, the first at `top`, each `pitch` below the last.
PageObject paragraph(float top, int count, float pitch, float size = 12.0f, float left = 72.0f) {
    std::vector<std::pair<std::string, float>> lines;
    for (int i = 0; i < count; ++i) lines.push_back({"line" + std::to_string(i), top + pitch * i});
    return text_block(lines, left, kParagraph, size);
}

TEST(WordFlow, LineBoxExtentsShareTheSpareHeightByRule) {
    struct Case {
        int32_t rule;
        int64_t ascent, descent, height;
        int64_t above, below;
    };
    const Case cases[] = {
        {kLineSpacingMultiple, 200, 50, 200, 160, 40},
        {kLineSpacingExact, 200, 50, 200, 175, 25},
        {kLineSpacingSingle, 200, 50, 240, 195, 45},
        {kLineSpacingExact, 200, 50, 251, 200, 51},  // an odd spare twip goes below
    };
    for (const Case& c : cases) {
        const auto ext = quarnel::core::resolve_docx_word_line_box_extents(c.rule, c.ascent, c.descent, c.height);
        ASSERT_TRUE(ext.has_value()) << c.rule << " " << c.height;
        EXPECT_EQ(ext->above_twips, c.above) << c.rule << " " << c.height;
        EXPECT_EQ(ext->below_twips, c.below) << c.rule << " " << c.height;
    }
    EXPECT_FALSE(quarnel::core::resolve_docx_word_line_box_extents(kLineSpacingExact, 200, 50, 0).has_value());
    EXPECT_FALSE(quarnel::core::resolve_docx_word_line_box_extents(kLineSpacingExact, -1, 50, 240).has_value());
}

TEST(WordFlow, BodyParagraphTakesItsSourcePitchAsExactSpacing) {
    struct Case {
        int lines;
        float pitch;
        float expected;
    };
    // Three lines 14.4 apart keep 14.4; a lone line takes its box height (glyph boxes of 12).
    const Case cases[] = {{3, 14.4f, 14.4f}, {5, 13.0f, 13.0f}, {1, 0.0f, 12.0f}};
    for (const Case& c : cases) {
        PageObject block = paragraph(100.0f, c.lines, c.pitch);
        TextObject* text = block.get_text();
        text->line_spacing_rule = kLineSpacingMultiple;
        WordPageLayout::apply_docx_line_spacing_after_font_metrics(text, true);
        EXPECT_EQ(text->line_spacing_rule, kLineSpacingExact) << c.lines;
        EXPECT_NEAR(text->line_spacing, c.expected, 0.026f) << c.lines;
    }
    // An inline overlay (a stacked fraction) needs Word's own line height.
    PageObject block = paragraph(100.0f, 2, 14.4f);
    block.get_text()->lines[0].spans[0].overlays.emplace_back();
    WordPageLayout::apply_docx_line_spacing_after_font_metrics(block.get_text(), true);
    EXPECT_EQ(block.get_text()->line_spacing_rule, kLineSpacingSingle);
    EXPECT_FLOAT_EQ(block.get_text()->line_spacing, 1.0f);
}

// The frame box of a paragraph Word places in a floating frame: grown about its centre to its
// tallest run, widened to the width its fitted text needs (whole twips, rounded up), and nothing
// for turned text.
TEST(WordFrameText, FrameBoxGrowsToItsTallestRunAndToTheWidthItsTextNeeds) {
    struct Case {
        const char* name;
        float source_size;
        float required;
        bool turned_lines;
        float text_angle;
        Rect want;
    };
    const Case cases[] = {
        {"as it is", 12.0f, 30.0f, false, 0.0f, Rect{72.0f, 100.0f, 122.0f, 120.0f}},
        {"tall run", 30.0f, 0.0f, false, 0.0f, Rect{72.0f, 95.0f, 122.0f, 125.0f}},
        {"wider text", 12.0f, 100.01f, false, 0.0f, Rect{72.0f, 100.0f, 172.05f, 120.0f}},
        {"unusable width", 12.0f, std::nanf(""), false, 0.0f, Rect{72.0f, 100.0f, 122.0f, 120.0f}},
        {"turned lines", 12.0f, 100.0f, true, 0.0f, Rect{}},
        {"turned block", 12.0f, 100.0f, false, 0.5f, Rect{}},
    };
    for (const Case& c : cases) {
        PageObject block = paragraph(102.0f, 1, 0.0f);
        TextObject& text = *block.get_text();
        text.rect = Rect{72.0f, 100.0f, 122.0f, 120.0f};
        text.lines[0].spans[0].source_font_size = c.source_size;
        text.lines[0].is_horizon = !c.turned_lines;
        text.text_angle = c.text_angle;
        const Rect r = quarnel::core::resolve_docx_horizontal_text_frame_rect_after_font_metrics(text, c.required);
        EXPECT_NEAR(r.left, c.want.left, 1e-3f) << c.name;
        EXPECT_NEAR(r.top, c.want.top, 1e-3f) << c.name;
        EXPECT_NEAR(r.right, c.want.right, 1e-3f) << c.name;
        EXPECT_NEAR(r.bottom, c.want.bottom, 1e-3f) << c.name;
    }
}

// A frame paragraph takes exact spacing from its source pitch, its frame box is widened to its
// text and moved so that the first Word baseline is the source one, tall enough for every line;
// recognised text shares its box out among its lines and keeps its box where it is.
TEST(WordFrameText, FrameParagraphTakesFrameSpacingAndSitsOnItsSourceBaseline) {
    PageObject block = paragraph(100.0f, 2, 14.4f);  // 12-point glyphs, baselines 109.6 and 124
    word_flow_test::freeze_word_plans(block);
    TextObject& text = *block.get_text();
    text.line_spacing_rule = kLineSpacingMultiple;
    const float left = text.rect.left;
    WordPageLayout::apply_docx_text_frame_line_spacing_after_font_metrics(&text, 300.0f);
    EXPECT_EQ(text.line_spacing_rule, kLineSpacingExact);
    EXPECT_NEAR(text.line_spacing, 14.4f, 0.026f);
    const Rect& frame = text.text_frame_rect;
    ASSERT_TRUE(frame.is_valid());
    EXPECT_NEAR(frame.left, left, 1e-3f);
    EXPECT_NEAR(frame.right, left + 300.0f, 1e-3f);
    // Glyphs rise 9.6 and drop 2.4 points; the 2.4 points an exact 14.4-point line has to spare
    // are shared above and below, so the line box rises 10.8 points above the baseline.
    EXPECT_NEAR(frame.top, 109.6f - 10.8f, 0.06f);
    EXPECT_GE(frame.bottom - frame.top, 2.0f * 14.4f - 1e-3f);

    PageObject scan = paragraph(100.0f, 3, 10.0f, 9.0f);
    TextObject& recognised = *scan.get_text();
    recognised.rect = Rect{72.0f, 100.0f, 200.0f, 131.0f};
    for (TextLine& line : recognised.lines) line.spans[0].is_ocr = true;
    WordPageLayout::apply_docx_text_frame_line_spacing_after_font_metrics(&recognised, 0.0f);
    EXPECT_EQ(recognised.line_spacing_rule, kLineSpacingExact);
    EXPECT_LE(recognised.line_spacing, 10.3f + 1e-3f);  // floor(31 * 20 / 3) twips at most
    EXPECT_FLOAT_EQ(recognised.text_frame_rect.top, 100.0f);
    EXPECT_FLOAT_EQ(recognised.text_frame_rect.bottom, 131.0f);

    WordPageLayout::apply_docx_text_frame_line_spacing_after_font_metrics(nullptr, 10.0f);  // no text: nothing
}

// The page flow pass gives a paragraph in a frame of its own (a frame that is no text column)
// its Word box: grown from its source box when it had none, kept as wide as it was when it had
// one, and moved so that its first Word baseline is the source baseline. A frame that is a text
// column gives its paragraphs no box of their own: they flow down the frame.
TEST(WordFrameText, PageFlowPassBoxesTheTextOfFramesThatAreNoColumns) {
    struct Case {
        const char* name;
        bool column;
        float box_width;  // of a box set before the pass, 0 for none
    };
    const Case cases[] = {{"no box yet", false, 0.0f}, {"box set before", false, 300.0f}, {"a column", true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageObject block = paragraph(100.0f, 2, 14.4f);  // 12-point glyphs, baselines 109.6 and 124
        word_flow_test::freeze_word_plans(block);
        TextObject& source = *block.get_text();
        source.line_spacing_rule = kLineSpacingMultiple;
        const Rect box = source.rect;
        if (c.box_width > 0.0f) source.text_frame_rect = Rect{box.left, 300.0f, box.left + c.box_width, 330.0f};
        Page page;
        page.width = 612.0f;
        page.height = 792.0f;
        FatObject frame;
        frame.is_single_column = c.column;
        frame.outer_rect = Rect{box.left - 10.0f, box.top - 10.0f, box.right + 10.0f, box.bottom + 10.0f};
        frame.objects.push_back(std::move(block));
        page.fat_objects.push_back(std::move(frame));
        WordPageLayout::materialize_docx_flow_spacers(page);
        const TextObject* text = nullptr;
        for (const PageObject& b : page.fat_objects[0].objects) {
            if (b.get_text() != nullptr && !b.get_text()->is_flow_spacer) text = b.get_text();
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->line_spacing_rule, kLineSpacingExact);
        EXPECT_NEAR(text->line_spacing, 14.4f, 0.026f);
        const Rect& r = text->text_frame_rect;
        if (c.column) {
            EXPECT_FALSE(r.is_valid());
            continue;
        }
        ASSERT_TRUE(r.is_valid());
        EXPECT_NEAR(r.left, box.left, 1e-3f);
        EXPECT_NEAR(r.right, c.box_width > 0.0f ? box.left + c.box_width : box.right, 0.051f);
        // The exact 14.4-point line box rises 10.8 points above the baseline (see above).
        EXPECT_NEAR(r.top, 109.6f - 10.8f, 0.06f);
        EXPECT_GE(r.bottom - r.top, 2.0f * 14.4f - 1e-3f);
    }
}

// A column holding a 12-point one-line paragraph and, 30 points below its box, `next`.
Column gap_column(PageObject next) {
    Column column;
    column.rect = Rect{72.0f, 100.0f, 540.0f, 700.0f};
    column.objects.push_back(paragraph(100.0f, 1, 0.0f));
    column.objects.push_back(std::move(next));
    for (PageObject& b : column.objects) {
        word_flow_test::freeze_word_plans(b);
        if (TextObject* t = b.get_text()) WordPageLayout::apply_docx_line_spacing_after_font_metrics(t, true);
    }
    return column;
}

TEST(WordFlow, ThirtyPointGapBetweenTwelvePointLinesBecomesSpacers) {
    struct Case {
        const char* name;
        bool table;
        std::vector<float> spacers;
        float before;
    };
    const Case cases[] = {
        {"paragraph", false, {12.0f, 12.0f}, 6.0f},
        {"table", true, {12.0f, 12.0f, 6.0f}, 0.0f},  // a table never takes the rest as space before
    };
    for (const Case& c : cases) {
        PageObject next = paragraph(142.0f, 1, 0.0f);
        if (c.table) {
            next = PageObject(kStandardTable, Rect{72.0f, 142.0f, 540.0f, 200.0f}, 0.9f);
            next.get_table()->rect = next.rect;
        }
        Column column = gap_column(std::move(next));
        int64_t position = 2000;  // the column top, twips
        quarnel::core::materialize_docx_column_flow_spacers(column, nullptr, {}, true, nullptr, &position);
        std::vector<float> spacers;
        const PageObject* last = nullptr;
        for (const PageObject& b : column.objects) {
            const TextObject* t = b.get_text();
            if (t != nullptr && t->is_flow_spacer) {
                EXPECT_EQ(t->line_spacing_rule, kLineSpacingExact);
                spacers.push_back(t->line_spacing);
            }
            last = &b;
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(column.objects.size(), 2 + c.spacers.size()) << c.name;
        ASSERT_EQ(spacers.size(), c.spacers.size()) << c.name;
        for (std::size_t i = 0; i < spacers.size(); ++i) EXPECT_NEAR(spacers[i], c.spacers[i], 0.001f) << c.name;
        const float before = last->get_text() ? last->get_text()->space_before : last->content->space_before;
        EXPECT_NEAR(before, c.before, 0.001f) << c.name;
        // The first paragraph already starts at the column top: nothing before it.
        EXPECT_FALSE(column.objects[0].get_text()->is_flow_spacer);
        EXPECT_NEAR(column.objects[0].get_text()->space_before, 0.0f, 0.001f);
    }
}

// A table of contents below the 12-point paragraph: entries of 10-point text (glyph boxes from the
// line top, baselines 8 below), exact 12-point lines, their tops `pitch` apart from 142. The
// parser left the box gaps as the entries' own spaces.
PageObject contents(float pitch) {
    PageObject block(kCatalogue, Rect{72.0f, 142.0f, 540.0f, 142.0f + 3 * pitch}, 0.9f);
    CatalogueObject* cat = block.get_catalogue();
    for (int i = 0; i < 3; ++i) {
        PageObject line = paragraph(142.0f + pitch * i, 1, 0.0f, 10.0f);
        CatalogueObject::CatalogueBody entry;
        entry.text = *line.get_text();
        entry.text.line_spacing_rule = kLineSpacingExact;
        entry.text.line_spacing = 12.0f;
        entry.text.space_before = pitch - 10.0f;
        cat->entries.push_back(std::move(entry));
    }
    cat->rect = block.rect;
    return block;
}

TEST(WordFlow, ContentsEntriesKeepTheirSourcePitchInTheFlow) {
    for (float pitch : {12.0f, 18.0f}) {
        SCOPED_TRACE(pitch);
        Column column = gap_column(contents(pitch));
        int64_t position = 2000;  // the column top, twips
        quarnel::core::materialize_docx_column_flow_spacers(column, nullptr, {}, true, nullptr, &position);
        float flow = 112.0f;  // the first paragraph's 12-point line box ends here
        const CatalogueObject* cat = nullptr;
        for (const PageObject& b : column.objects) {
            const TextObject* t = b.get_text();
            if (t != nullptr && t->is_flow_spacer) flow += t->line_spacing;
            if (b.get_catalogue() != nullptr) cat = b.get_catalogue();
        }
        ASSERT_NE(cat, nullptr);
        // The first entry's own space is the flow's, not added to it: its first baseline (the
        // spare 2 points of its line box shared above and below, 9 above the baseline) lands on
        // the source one at 150.
        const float first_before = cat->entries[0].text.space_before;
        EXPECT_FLOAT_EQ(first_before, cat->space_before);
        EXPECT_NEAR(flow + first_before + 9.0f, 150.0f, 0.051f);
        // Line boxes of 12 at the source pitch: the rest of the pitch stands between them.
        EXPECT_NEAR(cat->entries[1].text.space_before, pitch - 12.0f, 0.051f);
        EXPECT_NEAR(cat->entries[2].text.space_before, pitch - 12.0f, 0.051f);
    }
}

TEST(WordFlow, BlocksAtAbsurdPlacesGiveABoundedFlow) {
    // A damaged file can put a block at any height: the flow neither wraps around nor fills the
    // gap with millions of spacers.
    for (float top : {4.0e17f, 1.0e12f, 3.0e38f}) {
        SCOPED_TRACE(top);
        Column column = gap_column(paragraph(top, 1, 0.0f));
        int64_t position = 2000;
        quarnel::core::materialize_docx_column_flow_spacers(column, nullptr, {}, true, nullptr, &position);
        EXPECT_GE(position, 2000);
        std::size_t spacers = 0;
        for (const PageObject& b : column.objects) {
            const TextObject* t = b.get_text();
            if (t == nullptr || !t->is_flow_spacer) continue;
            ++spacers;
            EXPECT_TRUE(std::isfinite(t->line_spacing) && t->line_spacing > 0.0f);
        }
        EXPECT_LE(spacers, 201u);
        EXPECT_EQ(column.objects.size(), 2 + spacers);
    }
}

TEST(WordFlow, FlowBudgetCapsTheGaps) {
    Column column = gap_column(paragraph(142.0f, 1, 0.0f));
    int64_t position = 2000;
    int64_t budget = 300;  // room for the first line (240) and 60 twips more
    quarnel::core::materialize_docx_column_flow_spacers(column, nullptr, {}, true, &budget, &position);
    for (const PageObject& b : column.objects) EXPECT_FALSE(b.get_text()->is_flow_spacer);
    EXPECT_EQ(budget, 0);
}

TEST(WordFlow, PageBudgetReservesRoomPerSectionAndColumn) {
    Page page;
    page.height = 792.0f;
    page.margin_top = page.margin_bottom = 72.0f;
    page.sections.resize(1);
    page.sections[0].columns.resize(1);
    int64_t budget = 0;
    ASSERT_TRUE(quarnel::core::resolve_docx_page_flow_budget_twips(page, budget));
    EXPECT_EQ(budget, 12954);
    page.sections.resize(2);
    for (auto& s : page.sections) s.columns.resize(2);
    ASSERT_TRUE(quarnel::core::resolve_docx_page_flow_budget_twips(page, budget));
    EXPECT_EQ(budget, 12948);
}

Page margin_page(float width, float left, float right, int lines) {
    Page page;
    page.width = width;
    page.height = 842.0f;
    page.margin_left = left;
    page.margin_right = right;
    Section section;
    section.rect = Rect{left, 72.0f, width - right, 770.0f};
    Column column;
    column.rect = section.rect;
    column.objects.push_back(paragraph(80.0f, lines, 14.0f, 12.0f, left));
    section.columns.push_back(std::move(column));
    page.sections.push_back(std::move(section));
    return page;
}

TEST(WordFlow, PagesOfOneSizeShareTheirMargins) {
    std::vector<Page> pages;
    pages.push_back(margin_page(595.0f, 56.7f, 60.0f, 3));
    pages.push_back(margin_page(595.0f, 70.9f, 50.0f, 3));
    pages.push_back(margin_page(842.0f, 40.0f, 45.0f, 3));  // another sheet size
    pages.push_back(margin_page(400.0f, 30.0f, 80.0f, 1));  // a title sheet: one-line blocks only
    Page empty = margin_page(595.0f, 90.0f, 90.0f, 1);
    empty.sections[0].columns[0].objects.clear();
    pages.push_back(std::move(empty));
    WordPageLayout::unify_docx_page_margins(pages);

    EXPECT_NEAR(pages[0].margin_left, pages[1].margin_left, 0.001f);
    EXPECT_NEAR(pages[0].margin_left, 56.7f, 0.03f);
    EXPECT_NEAR(pages[0].margin_right, 50.0f, 0.03f);
    EXPECT_NEAR(pages[1].margin_right, 50.0f, 0.03f);
    EXPECT_NEAR(pages[4].margin_left, 56.7f, 0.03f);  // no content of its own, but its size has
    // The second page's text keeps its place: its left indent takes the difference.
    EXPECT_NEAR(pages[1].sections[0].columns[0].objects[0].get_text()->left_indent, 14.2f, 0.03f);
    EXPECT_NEAR(pages[1].sections[0].rect.left, pages[1].margin_left, 0.001f);
    EXPECT_NEAR(pages[1].sections[0].columns[0].rect.left, pages[1].margin_left, 0.001f);
    EXPECT_NEAR(pages[2].margin_left, 40.0f, 0.03f);
    EXPECT_NEAR(pages[2].margin_right, 45.0f, 0.03f);
    EXPECT_NEAR(pages[3].margin_left, 30.0f, 0.03f);
    EXPECT_NEAR(pages[3].margin_right, 30.0f, 0.03f);
}

TEST(WordFlow, OneLinePagesCentreTheirTextAreaOnlyWhenThatLeavesRoom) {
    struct Case {
        float left, right;
        float expected_right;
    };
    // A sheet 612 wide whose blocks are all one line: the right margin follows the left one
    // while the text area keeps an inch; a flow that starts past that (its text in frames)
    // keeps its own right margin instead of a text area of no width.
    const Case cases[] = {
        {72.0f, 100.0f, 72.0f}, {270.0f, 250.0f, 270.0f}, {319.0f, 251.0f, 251.0f}, {306.6f, 231.5f, 231.5f}};
    for (const Case& c : cases) {
        std::vector<Page> pages;
        pages.push_back(margin_page(612.0f, c.left, c.right, 1));
        WordPageLayout::unify_docx_page_margins(pages);
        EXPECT_NEAR(pages[0].margin_left, c.left, 0.03f) << c.left;
        EXPECT_NEAR(pages[0].margin_right, c.expected_right, 0.03f) << c.left;
        EXPECT_GT(pages[0].width - pages[0].margin_left - pages[0].margin_right, 0.0f) << c.left;
    }
}

TEST(WordFlow, BandCutKeepsEveryLine) {
    Column band;
    // Lines of 12 at 100, 112 and 124; the cut passes through the second line's centre zone.
    const float B = 118.4f;
    band.rect = Rect{72.0f, 90.0f, 540.0f, B};
    std::vector<PageObject> blocks;
    blocks.push_back(paragraph(100.0f, 3, 12.0f));
    blocks.push_back(image_block(Rect{300.0f, 100.0f, 400.0f, 200.0f}, 7));
    PageObject table(kStandardTable, Rect{72.0f, 110.0f, 200.0f, 300.0f}, 0.9f);
    blocks.push_back(std::move(table));
    Page page;
    WordPageLayout::cut_and_remove_object(blocks, band, &page);

    std::size_t lines = 0;
    int paragraphs = 0;
    for (const PageObject& b : blocks) {
        if (const TextObject* t = b.get_text()) {
            ++paragraphs;
            lines += t->lines.size();
            EXPECT_EQ(b.type, kParagraph);
        }
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(paragraphs, 2);
    ASSERT_EQ(blocks.size(), 3u);  // the picture stays, the table leaves the flow
    EXPECT_NE(blocks[0].get_image(), nullptr);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    EXPECT_FALSE(page.fat_objects[0].is_single_column);
    EXPECT_NE(page.fat_objects[0].objects[0].get_table(), nullptr);
}

TEST(WordFlow, BandCutWithAllLinesAboveKeepsOneParagraph) {
    Column band;
    band.rect = Rect{72.0f, 90.0f, 540.0f, 130.0f};
    std::vector<PageObject> blocks;
    blocks.push_back(paragraph(100.0f, 2, 12.0f));
    blocks[0].rect.bottom = 160.0f;  // the box reaches below, its lines do not
    WordPageLayout::cut_and_remove_object(blocks, band, nullptr);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].get_text()->lines.size(), 2u);
    EXPECT_FLOAT_EQ(blocks[0].rect.bottom, 129.0f);
}

// ---- text blocks holding several paragraphs ----

struct LineSpec {
    std::string text;
    float left, top, size;
};

PageObject block_of(const std::vector<LineSpec>& specs, int number = -1) {
    auto text = std::make_unique<TextObject>();
    for (const LineSpec& l : specs) {
        TextLine line;
        line.spans.push_back(line_test::span(l.text, l.left, l.top, l.size));
        line.bbox = line.spans.back().bbox;
        text->rect.union_rect(line.bbox);
        text->lines.push_back(std::move(line));
    }
    PageObject block(kParagraph, text->rect, 0.9f, number);
    text->number = number;
    block.content = std::move(text);
    return block;
}

// The texts of each block's lines, one block per entry.
std::vector<std::vector<std::string>> pieces_of(const std::vector<PageObject>& blocks) {
    std::vector<std::vector<std::string>> out;
    for (const PageObject& b : blocks) {
        out.emplace_back();
        if (const TextObject* t = b.get_text()) {
            for (const TextLine& l : t->lines) out.back().push_back(l.get_text());
        }
    }
    return out;
}

const std::string kLong = "a long body line of text that runs on";  // 37 glyphs

TEST(WordFlowSplit, ParagraphsInOneBlockAreCutApart) {
    using Pieces = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::vector<LineSpec> lines;
        Pieces expected;
    };
    const Case cases[] = {
        {"heading over body",
         {{"Title", 72, 60, 24}, {"b1", 72, 100, 10}, {"b2", 72, 112, 10}, {"b3", 72, 124, 10}},
         {{"Title"}, {"b1", "b2", "b3"}}},
        {"two equal headings alone", {{"H1", 72, 60, 24}, {"H2", 72, 88, 24}}, {{"H1", "H2"}}},
        // 12-point lines 14.4 apart, then a 30-point blank gap.
        {"blank gap",
         {{"p1", 72, 100, 12}, {"p2", 72, 114.4f, 12}, {"q1", 72, 158.8f, 12}, {"q2", 72, 173.2f, 12}},
         {{"p1", "p2"}, {"q1", "q2"}}},
        {"label and value on one row", {{"Name:", 72, 100, 10}, {"value", 200, 100, 10}}, {{"Name:", "value"}}},
        {"first-line indents",
         {{"i0", 92, 100, 10},
          {"l1", 72, 112, 10},
          {"l2", 72, 124, 10},
          {"i3", 92, 136, 10},
          {"l4", 72, 148, 10},
          {"i5", 92, 160, 10},
          {"l6", 72, 172, 10}},
         {{"i0", "l1", "l2"}, {"i3", "l4"}, {"i5", "l6"}}},
        {"one indented line after the first is no pattern",
         {{"i0", 92, 100, 10},
          {"l1", 72, 112, 10},
          {"l2", 72, 124, 10},
          {"l3", 72, 136, 10},
          {"l4", 72, 148, 10},
          {"i5", 92, 160, 10},
          {"i6", 92, 172, 10}},
         {{"i0", "l1", "l2", "l3", "l4", "i5", "i6"}}},
        // Entries at the margin, their further lines set in; an entry's last line ends short.
        {"hanging entries",
         {{"e0", 72, 100, 10},
          {"end", 92, 112, 10},
          {"e2", 72, 124, 10},
          {kLong, 92, 136, 10},
          {"end", 92, 148, 10},
          {"e5", 72, 160, 10},
          {kLong, 92, 172, 10}},
         {{"e0", "end"}, {"e2", kLong, "end"}, {"e5", kLong}}},
        // A command list whose descriptions are set full width: no entry ends short, but each
        // line back at the margin opens an entry that goes on set in.
        {"hanging entries ending full width",
         {{"e0", 72, 100, 10},
          {kLong, 92, 112, 10},
          {kLong, 92, 124, 10},
          {"e3", 72, 136, 10},
          {kLong, 92, 148, 10},
          {"e5", 72, 160, 10},
          {kLong, 92, 172, 10},
          {kLong, 92, 184, 10}},
         {{"e0", kLong, kLong}, {"e3", kLong}, {"e5", kLong, kLong}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> blocks;
        blocks.push_back(block_of(c.lines));
        const bool split = WordPageLayout::split_docx_flow_text_objects(blocks, nullptr);
        EXPECT_EQ(split, c.expected.size() > 1);
        EXPECT_EQ(pieces_of(blocks), c.expected);
    }
}

// Paragraphs set at the margin and one indent, with no gap between them, as few as two in a
// block. 5-point glyphs: a full line ends at x 277, whether it starts at the margin (72) or at
// the indent (92).
TEST(WordFlowSplit, FewParagraphsToldApartByTheirIndentsAreCutApart) {
    using Pieces = std::vector<std::vector<std::string>>;
    const std::string full = kLong + " end";  // 41 glyphs from the margin
    struct Case {
        const char* name;
        std::vector<LineSpec> lines;
        Pieces expected;
    };
    const Case cases[] = {
        {"two paragraphs with indented first lines",
         {{kLong, 92, 100, 10},
          {full, 72, 112, 10},
          {"short", 72, 124, 10},
          {kLong, 92, 136, 10},
          {full, 72, 148, 10},
          {"short", 72, 160, 10}},
         {{kLong, full, "short"}, {kLong, full, "short"}}},
        {"two paragraphs of two lines",
         {{kLong, 92, 100, 10}, {"short", 72, 112, 10}, {kLong, 92, 124, 10}, {"short", 72, 136, 10}},
         {{kLong, "short"}, {kLong, "short"}}},
        // The block opens inside a paragraph that started above it.
        {"an indented paragraph after the end of one",
         {{full, 72, 100, 10},
          {full, 72, 112, 10},
          {"short", 72, 124, 10},
          {kLong, 92, 136, 10},
          {full, 72, 148, 10},
          {"short", 72, 160, 10}},
         {{full, full, "short"}, {kLong, full, "short"}}},
        {"three hanging entries of two lines",
         {{full, 72, 100, 10},
          {"one", 92, 112, 10},
          {full, 72, 124, 10},
          {"two", 92, 136, 10},
          {full, 72, 148, 10},
          {"six", 92, 160, 10}},
         {{full, "one"}, {full, "two"}, {full, "six"}}},
        {"two hanging entries",
         {{full, 72, 100, 10}, {kLong, 92, 112, 10}, {"one", 92, 124, 10}, {full, 72, 136, 10}, {"two", 92, 148, 10}},
         {{full, kLong, "one"}, {full, "two"}}},
        // Ragged lines and a short last line under one indented first line are one paragraph.
        {"ragged lines of one paragraph",
         {{kLong, 92, 100, 10},
          {"ragged", 72, 112, 10},
          {full, 72, 124, 10},
          {"a ragged line", 72, 136, 10},
          {full, 72, 148, 10},
          {"last", 72, 160, 10}},
         {{kLong, "ragged", full, "a ragged line", full, "last"}}},
        // The last line of a justified paragraph may run full: a line set in after it that runs
        // full and goes on at the margin still opens a paragraph, even as the block's only one.
        {"an indented line after a full line",
         {{kLong, 92, 100, 10}, {full, 72, 112, 10}, {kLong, 92, 124, 10}, {"short", 72, 136, 10}},
         {{kLong, full}, {kLong, "short"}}},
        {"one indented line among full lines",
         {{full, 72, 100, 10}, {full, 72, 112, 10}, {kLong, 92, 124, 10}, {full, 72, 136, 10}, {"short", 72, 148, 10}},
         {{full, full}, {kLong, full, "short"}}},
        // After a full line, a line set in that ends the block may be the last line of a
        // hanging entry: no first line.
        // Three lines: the end of a paragraph of two lines and the first line of the next.
        {"a paragraph of two lines and one set in after it",
         {{full, 72, 100, 10}, {"short", 72, 112, 10}, {"the next one", 92, 124, 10}},
         {{full, "short"}, {"the next one"}}},
        // Two notes at the foot of a page, each mark set in: the first note runs on at the margin.
        {"two notes of three lines",
         {{kLong, 92, 100, 10}, {"short", 72, 112, 10}, {"the next note", 92, 124, 10}},
         {{kLong, "short"}, {"the next note"}}},
        {"an indented last line after a full line",
         {{full, 72, 100, 10}, {full, 72, 112, 10}, {kLong, 92, 124, 10}},
         {{full, full, kLong}}},
        {"indented lines in a row",
         {{kLong, 92, 100, 10},
          {full, 72, 112, 10},
          {"short", 72, 124, 10},
          {kLong, 92, 136, 10},
          {kLong, 92, 148, 10},
          {"short", 72, 160, 10}},
         {{kLong, full, "short", kLong, kLong, "short"}}},
        // Lines of a listing end short: its indents open no paragraph.
        {"a listing",
         {{"for (i = 0; i < n; ++i) {", 72, 100, 10},
          {"sum += i;", 92, 112, 10},
          {"}", 72, 124, 10},
          {"return sum;", 72, 136, 10}},
         {{"for (i = 0; i < n; ++i) {", "sum += i;", "}", "return sum;"}}},
        // Three lefts: no two-level pattern.
        {"three lefts",
         {{kLong, 92, 100, 10}, {"short", 72, 112, 10}, {full, 82, 124, 10}, {"short", 72, 136, 10}},
         {{kLong, "short", full, "short"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> blocks;
        blocks.push_back(block_of(c.lines));
        const bool split = WordPageLayout::split_docx_flow_text_objects(blocks, nullptr);
        EXPECT_EQ(split, c.expected.size() > 1);
        EXPECT_EQ(pieces_of(blocks), c.expected);
    }
}

TEST(WordFlowSplit, PiecesShareANewNumberAndOneLinePiecesKeepTheirHeight) {
    std::vector<PageObject> blocks;
    blocks.push_back(block_of({{"Title", 72, 60, 24}, {"b1", 72, 100, 10}, {"b2", 72, 112, 10}}));
    blocks.push_back(block_of({{"kept", 72, 200, 10}}, 7));
    blocks.push_back(block_of({{"Next", 72, 300, 24}, {"c1", 72, 340, 10}, {"c2", 72, 352, 10}}));
    blocks[2].get_text()->line_spacing = 30.0f;
    blocks[2].get_text()->space_before = 12.0f;
    ASSERT_TRUE(WordPageLayout::split_docx_flow_text_objects(blocks, nullptr));
    ASSERT_EQ(blocks.size(), 5u);
    const int numbers[] = {8, 8, 7, 9, 9};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(blocks[i].number, numbers[i]) << i;
        EXPECT_EQ(blocks[i].get_text()->number, numbers[i]) << i;
    }
    const TextObject& heading = *blocks[3].get_text();
    EXPECT_EQ(heading.line_spacing_rule, kLineSpacingExact);
    EXPECT_FLOAT_EQ(heading.line_spacing, 24.0f);
    EXPECT_FLOAT_EQ(heading.lines[0].spans[0].style.line_height, 24.0f);
    EXPECT_FLOAT_EQ(heading.space_before, 0.0f);
    const TextObject& body = *blocks[4].get_text();
    EXPECT_FLOAT_EQ(body.line_spacing, 0.0f);
    EXPECT_FLOAT_EQ(blocks[4].rect.top, 340.0f);
    EXPECT_FLOAT_EQ(blocks[4].rect.bottom, 362.0f);
    EXPECT_FLOAT_EQ(body.rect.top, 340.0f);
}

TEST(WordFlowSplit, RotatedBlocksAndBlocksWithPicturesPassUnchangedAndLinesAreReordered) {
    const std::vector<LineSpec> heading_and_body = {{"Title", 72, 60, 24}, {"b1", 72, 100, 10}, {"b2", 72, 112, 10}};
    std::vector<PageObject> blocks;
    blocks.push_back(block_of(heading_and_body));
    blocks[0].get_text()->text_angle = 0.5f;
    blocks.push_back(block_of(heading_and_body));
    blocks[1].get_text()->inline_images.emplace_back();
    // Read out of order: the second line first.
    blocks.push_back(block_of({{"second", 72, 112, 10}, {"first", 72, 100, 10}}));
    EXPECT_FALSE(WordPageLayout::split_docx_flow_text_objects(blocks, nullptr));
    EXPECT_EQ(pieces_of(blocks), (std::vector<std::vector<std::string>>{
                                     {"Title", "b1", "b2"}, {"Title", "b1", "b2"}, {"first", "second"}}));
    std::vector<PageObject> none;
    EXPECT_FALSE(WordPageLayout::split_docx_flow_text_objects(none, nullptr));
}

// ---- where lines end in the Word fonts ----

TEST(WordFlow, NativeLinesLearnWhereTheyEndInTheWordFonts) {
    Page page;
    // Lines of 10-point glyphs from x 72 (origins at the glyph lefts): plain, recognised,
    // rotated, vertical, and one the measure cannot tell.
    PageObject block = block_of({{"plain", 72, 100, 10},
                                 {"ocr", 72, 112, 10},
                                 {"turned", 72, 124, 10},
                                 {"down", 72, 136, 10},
                                 {"unknown", 72, 148, 10}});
    auto& lines = block.get_text()->lines;
    lines[1].spans[0].is_ocr = true;
    lines[2].angle = 0.5f;
    lines[3].is_horizon = false;
    page.objects.push_back(std::move(block));
    const auto measure = [](const TextLine& line) { return line.get_text() == "unknown" ? 0.0f : 100.0f; };
    WordPageLayout::expand_docx_native_text_flow_rects(page, measure);
    const auto& out = page.objects[0].get_text()->lines;
    const float expected[] = {172.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i].native_right, expected[i]) << out[i].get_text();
}

}  // namespace

namespace {

// A spacer paragraph of `points` height across a column.
PageObject spacer_of(float y, float points) {
    Column column;
    column.rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
    const PageObject next = paragraph(y + points, 1, 0.0f);
    return quarnel::core::make_docx_flow_spacer_object(column, next, quarnel::core::make_docx_flow_spacer_context(next),
                                                       y, points);
}

// Sections of one column each, holding a spacer of each height given.
std::vector<Section> spacer_sections(const std::vector<float>& heights) {
    std::vector<Section> sections(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        sections[i].columns.resize(1);
        sections[i].columns[0].objects.push_back(spacer_of(100.0f + 50.0f * static_cast<float>(i), heights[i]));
    }
    return sections;
}

float spacer_height(const Section& section) { return section.columns[0].objects[0].get_text()->line_spacing; }

}  // namespace

TEST(WordFlowFit, OverflowShrinksSpacersFromTheLastSectionUpAndNeverBelowOnePoint) {
    struct Case {
        const char* name;
        std::vector<float> spacers;  // points
        int64_t overflow;
        std::vector<float> after;
        int64_t left;
    };
    const Case cases[] = {
        {"one spacer gives 300 twips", {20.0f}, 300, {5.0f}, 0},
        {"a spacer keeps one point", {20.0f}, 1000, {1.0f}, 620},
        {"the last section gives first", {20.0f, 20.0f}, 500, {14.0f, 1.0f}, 0},
        {"no overflow", {20.0f}, 0, {20.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Section> sections = spacer_sections(c.spacers);
        EXPECT_EQ(quarnel::core::rebalance_docx_section_flow_overflow(sections, c.overflow), c.left);
        for (std::size_t i = 0; i < sections.size(); ++i) EXPECT_FLOAT_EQ(spacer_height(sections[i]), c.after[i]);
    }
}

TEST(WordFlowFit, SpaceBeforeShrinksWhenItCanGiveWhatIsAsked) {
    std::vector<Section> sections(1);
    sections[0].columns.resize(1);
    PageObject block = paragraph(200.0f, 1, 0.0f);
    block.get_text()->space_before = 10.0f;
    sections[0].columns[0].objects.push_back(std::move(block));
    const auto account = quarnel::core::account_docx_column_flow(sections[0].columns[0]);
    EXPECT_EQ(account.shrinkable_twips, 200);
    EXPECT_EQ(quarnel::core::rebalance_docx_section_flow_overflow(sections, 150), 0);
    EXPECT_FLOAT_EQ(sections[0].columns[0].objects[0].get_text()->space_before, 2.5f);
}

TEST(WordFlowFit, APageThatWouldSpillGivesItsWhitespaceAndKeepsItsMargins) {
    struct Case {
        const char* name;
        float spacer;  // points above 45 lines at a 14 pt pitch (630 pt) on a 648 pt body
        bool fits;
    };
    const Case cases[] = {
        {"room enough", 10.0f, true},
        {"the spacer gives the overflow", 40.0f, true},
        {"text alone overflows", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.height = 792.0f;
        page.margin_top = page.margin_bottom = 72.0f;
        page.sections.resize(1);
        page.sections[0].rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
        page.sections[0].columns.resize(1);
        Column& column = page.sections[0].columns[0];
        column.rect = page.sections[0].rect;
        column.objects.push_back(spacer_of(72.0f, c.spacer));
        column.objects.push_back(paragraph(72.0f + c.spacer + 10.0f, c.fits ? 45 : 50, 14.0f));
        WordPageLayout::fit_docx_page_flow_to_export_sections(page);
        int64_t budget = 0;
        ASSERT_TRUE(quarnel::core::resolve_docx_page_flow_budget_twips(page, budget));
        const auto account = quarnel::core::account_docx_column_flow(column);
        EXPECT_EQ(account.flow_twips <= budget, c.fits) << account.flow_twips << " of " << budget;
        EXPECT_GE(column.objects[0].get_text()->line_spacing, 1.0f);
        EXPECT_FLOAT_EQ(page.margin_bottom, 72.0f);  // no table grew: the margin stays
    }
}

namespace {

// A formula line of `text` at 10 pt whose glyph boxes are `height` high: a tall brace is built
// from pieces a few points high drawn from a 10-point font.
TextLine formula_line(const std::string& text, float left, float top, float height) {
    TextLine line;
    line.is_horizon = true;
    line.spans.push_back(line_test::span(text, left, top, 10.0f));
    TextSpan& span = line.spans.back();
    for (auto& c : span.chars) {
        c.source_index = page_layout_test::next_glyph_id();
        c.box.bottom = c.box.top + height;
    }
    span.bbox.bottom = span.bbox.top + height;
    line.bbox = span.bbox;
    return line;
}

PageObject formula_block(const std::vector<TextLine>& lines) {
    auto text = std::make_unique<TextObject>();
    for (const TextLine& line : lines) {
        text->rect.union_rect(line.bbox);
        text->lines.push_back(line);
    }
    text->type = kParagraph;
    PageObject block(kParagraph, text->rect, 0.9f);
    block.content = std::move(text);
    return block;
}

}  // namespace

// Delimiter pieces stack at their own pitch: a lone piece keeps its box as its exact line, in the
// flow and in a table cell, where any other line is raised to its type size.
TEST(WordFlowFormula, DelimiterPiecesKeepTheirBoxAsTheirLine) {
    struct Case {
        const char* text;
        float height;
        float expected;
    };
    const Case cases[] = {
        {"{", 3.2f, 3.2f},    // a brace extension piece
        {"|", 3.0f, 3.0f},    // a bar piece
        {"{", 10.0f, 10.0f},  // a whole brace
        {"a", 3.2f, 10.0f},   // a letter is no piece
        {"{a", 3.2f, 10.0f},  // nor a brace with text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.height));
        PageObject block = formula_block({formula_line(c.text, 100.0f, 200.0f, c.height)});
        WordPageLayout::apply_docx_line_spacing_after_font_metrics(block.get_text(), true);
        EXPECT_EQ(block.get_text()->line_spacing_rule, kLineSpacingExact);
        EXPECT_NEAR(block.get_text()->line_spacing, c.expected, 0.026f);
        EXPECT_NEAR(quarnel::core::resolve_docx_cell_exact_line_height(*block.get_text()), c.expected, 0.001f);
    }
    // Two pieces 3 points apart in one cell paragraph keep that pitch; a row beside them lifts
    // the paragraph to its type size.
    PageObject stack =
        formula_block({formula_line("{", 100.0f, 200.0f, 3.2f), formula_line("{", 100.0f, 203.0f, 3.2f)});
    EXPECT_NEAR(quarnel::core::resolve_docx_cell_exact_line_height(*stack.get_text()), 3.0f, 0.001f);
    stack.get_text()->lines.push_back(formula_line("if i = 1", 110.0f, 206.0f, 10.0f));
    EXPECT_NEAR(quarnel::core::resolve_docx_cell_exact_line_height(*stack.get_text()), 10.0f, 0.001f);
}

// The pieces of a brace beside a formula's rows leave the flow for boxes at their source places,
// whole blocks or lines of a block that also holds a row; delimiters with nothing beside them stay.
TEST(WordFlowFormula, DelimitersBesideTheRowsLeaveTheFlow) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.margin_top = page.margin_bottom = 72.0f;
    page.sections.resize(1);
    page.sections[0].rect = Rect{72.0f, 72.0f, 540.0f, 720.0f};
    page.sections[0].columns.resize(1);
    Column& column = page.sections[0].columns[0];
    column.rect = page.sections[0].rect;
    column.objects.push_back(formula_block({formula_line("(0, 1, f) if i = 0", 120.0f, 100.0f, 10.0f)}));
    column.objects.push_back(
        formula_block({formula_line("{", 110.0f, 98.0f, 3.2f), formula_line("{", 110.0f, 104.0f, 3.2f)}));
    column.objects.push_back(formula_block({formula_line("{", 110.0f, 110.0f, 3.2f),
                                            formula_line("(f, 0, 1) if i = 1", 120.0f, 112.0f, 10.0f),
                                            formula_line("(1, f, 0) if i = 2", 120.0f, 124.0f, 10.0f)}));
    column.objects.push_back(formula_block({formula_line("}", 72.0f, 200.0f, 10.0f)}));  // a code line
    column.objects.push_back(formula_block({formula_line("{", 72.0f, 230.0f, 3.2f)}));   // a stray piece
    for (PageObject& b : column.objects) WordPageLayout::apply_docx_line_spacing_after_font_metrics(b.get_text(), true);
    const auto before = page_layout_test::inventory_of_blocks(page);

    quarnel::core::lift_docx_formula_delimiters_to_frames(page);

    EXPECT_EQ(page_layout_test::inventory_of_blocks(page), before) << "a glyph was lost or doubled";
    std::vector<std::string> flow;
    for (const PageObject& b : column.objects) {
        std::string t;
        for (const TextLine& l : b.get_text()->lines) t += (t.empty() ? "" : "/") + l.spans[0].text;
        flow.push_back(t);
    }
    EXPECT_EQ(flow,
              (std::vector<std::string>{"(0, 1, f) if i = 0", "(f, 0, 1) if i = 1/(1, f, 0) if i = 2", "}", "{"}));
    // The block that gave its piece keeps its rows at their own pitch and place.
    const TextObject& rows = *column.objects[1].get_text();
    EXPECT_NEAR(rows.line_spacing, 12.0f, 0.026f);
    EXPECT_FLOAT_EQ(rows.rect.top, 112.0f);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    const FatObject& frame = page.fat_objects[0];
    EXPECT_FALSE(frame.is_single_column);
    ASSERT_EQ(frame.objects.size(), 2u);
    EXPECT_FLOAT_EQ(frame.objects[0].get_text()->rect.top, 98.0f);
    EXPECT_EQ(frame.objects[0].get_text()->lines.size(), 2u);
    EXPECT_FLOAT_EQ(frame.objects[1].get_text()->rect.top, 110.0f);
    EXPECT_FLOAT_EQ(frame.objects[1].get_text()->rect.bottom, 113.2f);

    // A page without such a formula keeps its flow and gets no frame.
    Page plain;
    plain.sections.resize(1);
    plain.sections[0].columns.resize(1);
    plain.sections[0].columns[0].objects.push_back(paragraph(100.0f, 3, 14.0f));
    quarnel::core::lift_docx_formula_delimiters_to_frames(plain);
    EXPECT_EQ(plain.sections[0].columns[0].objects.size(), 1u);
    EXPECT_TRUE(plain.fat_objects.empty());
}
