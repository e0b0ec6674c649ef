// The margin rebase and the export finishing of Word paragraphs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../layout/line_fixtures.h"
#include "formats/word/flow/word_page_layout.h"

namespace {

// Runs the Word margin and finishing helpers on small hand-built blocks and reads the results back
// from the same objects, which the helpers change in place. The block builder supplies one-line
// paragraphs, while the table case fills a cell paragraph directly. Finishing is reached through
// the visitor, so a single test covers both which paragraphs are visited and what happens to them.
const quarnel::core::WordPageLayoutSteps kWordSteps;

using namespace line_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;
using XAreas = std::vector<std::pair<int, int>>;

// A paragraph block of `lines` lines of text 10 points high, 12 points apart, filling the box
// (left, top) .. (right, ...).
PageObject paragraph(float left, float top, float right, int lines, ObjectType type = kParagraph) {
    auto text = std::make_unique<TextObject>();
    for (int i = 0; i < lines; ++i) {
        TextLine l;
        // Glyphs are 5 points wide, so a box from 100 to 200 gets 20 characters; a width that is
        // no multiple of 5 ends short of `right`.
        const int chars = static_cast<int>((right - left) / 5.0f);
        l.spans.push_back(span(std::string(static_cast<std::size_t>(chars), 'a'), left, top + 12.0f * i));
        l.bbox = l.spans.back().bbox;
        text->rect.union_rect(l.bbox);
        text->lines.push_back(std::move(l));
    }
    // The box is read from `text` before the content is moved out of it below.
    PageObject o(type, text->rect, 0.9f, -1);
    text->type = type;
    o.content = std::move(text);
    return o;
}

// ---- column test, column boxes, x areas ----

TEST(PageLayoutHelpers, WordMarginRebaseAndExportFinishing) {
    TextObject t;
    t.tab_stops = {10.0f, 20.0f};
    WordPageLayout::rebase_docx_text_margin(t, 0.0f, 5.0f);
    EXPECT_EQ(t.tab_stops, (std::set<float>{10.0f, 20.0f}));
    EXPECT_EQ(t.right_indent, 5.0f);
    // A left shift moves the tab stops along with the indent: -10 turns 10 and 20 into 0 and 10.
    WordPageLayout::rebase_docx_text_margin(t, -10.0f, 0.0f);
    EXPECT_EQ(t.tab_stops, (std::set<float>{0.0f, 10.0f}));
    EXPECT_EQ(t.left_indent, -10.0f);

    auto one_line_right = [](bool tab) {
        PageObject o = paragraph(100, 100, 200, 1);
        TextObject* text = o.get_text();
        text->horizontal_alignment = kAlignRight;
        text->left_indent = 30.0f;
        text->space_before = 3.333f;
        text->lines[0].spans[0].tab_count = tab ? 1 : 0;
        WordPageLayout::visit_docx_text_objects(o, WordPageLayout::finish_docx_export_paragraph);
        return *text;
    };
    EXPECT_EQ(one_line_right(true).left_indent, 30.0f);
    EXPECT_EQ(one_line_right(false).left_indent, 0.0f);
    // Spaces land on twentieths of a point: 3.333 * 20 = 66.66, rounded to 67, gives 3.35.
    EXPECT_FLOAT_EQ(one_line_right(false).space_before, 3.35f);

    // A table's own paragraph is not finished; its cell paragraphs are.
    PageObject table(kStandardTable, Rect(0, 0, 100, 100));
    TableObject* tab = table.get_table();
    tab->cell_texts.resize(1);
    tab->cell_texts[0].resize(1);
    tab->cell_texts[0][0].space_before = -4.0f;
    int visits = 0;
    WordPageLayout::visit_docx_text_objects(table, [&](TextObject& x) {
        ++visits;
        WordPageLayout::finish_docx_export_paragraph(x);
    });
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(tab->cell_texts[0][0].space_before, 0.0f);

    // The narrower sheet sorts first although it is taller.
    EXPECT_LT(quarnel::core::PageSheetKey::of(595.3f, 841.9f), quarnel::core::PageSheetKey::of(612.0f, 792.0f));
    EXPECT_EQ(quarnel::core::PageSheetKey::of(612.0f, 792.0f).width_twips, 12240);
}

}  // namespace
