// The content the Word builder writes: paragraphs and run styles, bookmarks and hyperlinks,
// tables with merges, borders and pictures, lists with numbering instances, tables of contents
// with their styles, and the policies behind them (row heights, table-of-contents styles,
// document language). Pages are built here and saved through the builder; the package's
// document.xml is then read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/converter.h"
#include "docx_test_support.h"
#include "format_traits_of.h"
#include "formats/word/builder/docx_maker.h"
#include "formats/word/flow/catalogue_style_policy.h"
#include "formats/word/policy/table_row_height_policy.h"
#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "utils/string_utils.h"

using namespace olvan::common;
using quarnel::conversion::docx::DocxMaker;
namespace cd = quarnel::conversion::docx;

namespace {

// The character count is the byte length of the UTF-8 text, so a span of two zero-width spaces
// counts 6, and the per-glyph boxes in chars stay empty. A test whose result depends on glyph
// geometry has to fill chars itself, as the tab stop test does.
TextSpan span_of(const std::string& text, float size = 10.0f) {
    TextSpan s;
    s.text = text;
    s.style.font_name = "Arial";
    s.style.font_size = size;
    s.char_count = static_cast<int32_t>(text.size());
    return s;
}

// A line ends softly unless hard_break is passed; the flag is what makes the writer put a w:br
// after the line's text.
TextLine line_of(std::vector<TextSpan> spans, bool hard_break = false) {
    TextLine l;
    l.spans = std::move(spans);
    l.is_line_break = hard_break;
    return l;
}

// The rectangle is given as left, top, right, bottom in points from the page's upper left corner.
// Tests that don't depend on position take the default, so several blocks on one page may share
// the same place.
TextObject text_of(std::vector<TextLine> lines, Rect rect = Rect(72, 72, 300, 90)) {
    TextObject t;
    t.lines = std::move(lines);
    t.rect = rect;
    return t;
}

// The wrapper takes its own copy of the rectangle and of the content. A test can therefore go on
// changing or reusing the object it passed in, but such a change no longer reaches the page:
// finish the content first, then wrap it.
template <class T>
PageObject block_of(ObjectType type, const T& content) {
    PageObject o(type, content.rect);
    o.content = std::make_unique<T>(content);
    return o;
}

// The index counts from 1, while bookmark names count pages from 0: a destination on page_of(...,
// 3) is named "_bookmark_2_...". Tests that spell out an anchor have to allow for this step.
Page page_of(std::vector<PageObject> objects, int index = 1) {
    Page p;
    p.page_index = index;
    p.width = 612;
    p.height = 792;
    p.margin_left = p.margin_right = p.margin_top = p.margin_bottom = 36;
    Section s;
    Column c;
    // The column fills the page inside its 36-point margins: 612 - 36 = 576 and 792 - 36 = 756.
    // Keep the two in step when either changes.
    c.rect = Rect(36, 36, 576, 756);
    c.objects = std::move(objects);
    s.columns.push_back(std::move(c));
    p.sections.push_back(std::move(s));
    return p;
}

// Saves the pages and returns the package's document.xml (and numbering.xml, styles.xml).
struct Saved {
    std::string document;
    std::string numbering;
    std::string styles;
    // Kept beside the strings because file points into this folder, and some tests hand the file
    // to Python or LibreOffice after save has returned.
    docx_test::TempFolder dir;
    std::filesystem::path file;
};

// Results go out through a parameter because ASSERT_TRUE needs a function returning void. A failed
// assertion leaves this helper but not the calling test, which then goes on with empty strings. A
// part that the package does not contain also leaves its string empty.
void save(std::vector<Page> pages, Saved& out, std::string language = "en-US") {
    DocxMaker maker;
    maker.set_temp_path(out.dir.path.string() + "/");
    maker.set_pages(pages);
    out.file = out.dir.path / "out.docx";
    ASSERT_TRUE(maker.save(out.file.string(), language));
    for (auto& [name, data] : docx_test::read_zip(out.file)) {
        if (name == "word/document.xml") out.document = data;
        if (name == "word/numbering.xml") out.numbering = data;
        if (name == "word/styles.xml") out.styles = data;
    }
}

}  // namespace

// ---- Runs and paragraphs ----

TEST(WordText, RunStylesFollowTheSpanStyle) {
    DocxMaker maker;
    // Set directly, since this test calls set_text_style without going through save, where the
    // other tests pass the language. It differs from the "en-US" expected of the latin-only run,
    // so that case shows the run's own script deciding.
    maker.language = "zh-CN";
    struct Case {
        const char* what;
        Style style;
        bool latin_only;
        // std::function lets lambdas of different types sit in one vector; each one looks at just
        // the properties its case is about.
        std::function<void(const qeldocx::model::RunStyle&)> check;
    };
    Style red;
    red.font_name = "Arial";
    // Alpha 128 of 255 is about 0.502. The colour and the opacity are written apart: the text
    // keeps pure "ff0000" and is not blended with the page.
    red.text_color = Color{255, 0, 0, 128};
    // The styles are built as a chain, red to shaded to raised, with sup and chinese both copied
    // from raised. A change to an early one carries over into those after it.
    Style shaded = red;
    shaded.text_color = Color{0, 0, 0, 255};
    shaded.has_background = true;
    // Run shading has no transparency of its own, so the fill is blended with white: red and green
    // become 255 - 128 = 127, or 7f, and blue stays at 255, giving "7f7fff".
    shaded.background_color = Color{0, 0, 255, 128};
    Style raised = shaded;
    raised.has_background = false;
    // Word states a run's position in half points: 3.25 points is 6.5 half points, which is
    // rounded to 7.
    raised.baseline_shift = 3.25f;
    // The shift of 3.25 points is still set here. The superscript flag wins and the position is
    // left out, otherwise the run would be raised twice.
    Style sup = raised;
    sup.superscript = true;
    Style chinese = raised;
    // A hundredth of a half point rounds to nothing, so the run must carry no position at all, not
    // a position of zero.
    chinese.baseline_shift = 0.005f;
    chinese.language = kFontLanguageSimplifiedChinese;
    const std::vector<Case> cases = {
        {"half transparent red", red, false,
         [](const auto& rs) {
             EXPECT_EQ(rs.color.value_or(""), "ff0000");
             // The assertion guards the dereference below: reading an empty optional would be
             // undefined behaviour.
             ASSERT_TRUE(rs.opacity.has_value());
             EXPECT_NEAR(*rs.opacity, 128.0 / 255.0, 1e-9);
         }},
        {"background blended on white", shaded, false,
         [](const auto& rs) {
             EXPECT_EQ(rs.shadingFill.value_or(""), "7f7fff");
             EXPECT_FALSE(rs.opacity.has_value());
         }},
        {"raised run", raised, false, [](const auto& rs) { EXPECT_EQ(rs.position.value_or(0), 7); }},
        {"superscript", sup, false,
         [](const auto& rs) {
             EXPECT_FALSE(rs.position.has_value());
             EXPECT_EQ(rs.vertAlign, qeldocx::model::RunStyle::Superscript);
         }},
        {"chinese run", chinese, false,
         [](const auto& rs) {
             EXPECT_FALSE(rs.position.has_value());
             EXPECT_FALSE(rs.lang.has_value());
             EXPECT_EQ(rs.langEastAsia.value_or(""), "zh-CN");
             EXPECT_EQ(rs.eastAsiaFont.value_or(""), "Arial");
         }},
        {"latin-only recognised run", raised, true,
         [](const auto& rs) {
             EXPECT_EQ(rs.lang.value_or(""), "en-US");
             EXPECT_FALSE(rs.langEastAsia.has_value());
             EXPECT_FALSE(rs.eastAsiaFont.has_value());
             EXPECT_EQ(rs.hint.value_or(""), "default");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh run for each case, so that a property left over from the case before cannot
        // satisfy or upset a check.
        qeldocx::model::Text run;
        maker.set_text_style(run, c.style, 100, 0, 0, true, c.latin_only, true, 0.0f);
        c.check(run.style);
    }
}

TEST(WordText, ParagraphPropertiesTabStopsAndAlignment) {
    DocxMaker maker;
    // Tab stops 50 and 400 on a 300-point block with a right indent: capped by the last line's
    // tab-led text (3 chars in boxes 6 wide: W = 18, cap = 281).
    TextSpan a = span_of("a");
    TextSpan b = span_of("bcd");
    // One tab stands before "bcd", which makes it the text led by the last tab. Its width is what
    // limits how far right the last stop may lie.
    b.tab_count = 1;
    for (int i = 0; i < 3; ++i) {
        // The boxes are 100 to 106, 106 to 112 and 112 to 118. Their sum of 18 is what the block's
        // width is reduced by: 300 - 18 - 1 = 281 points.
        Char ch;
        ch.unicode = 'b' + i;
        ch.box = Rect(100 + 6 * i, 72, 106 + 6 * i, 82);
        b.chars.push_back(ch);
    }
    TextObject t = text_of({line_of({a, b})}, Rect(0, 0, 300, 20));
    t.tab_stops = {50.0f, 400.0f};
    // A right indent above zero is what switches the cap on; with the indent at zero further down,
    // the same stop at 400 is written uncapped.
    t.right_indent = 10.0f;
    t.horizontal_alignment = kAlignNone;
    qeldocx::model::Paragraph p;
    maker.set_paragraph_style(p, t);
    // The size is asserted first because the next lines index the vector.
    ASSERT_EQ(p.style.tabStops.size(), 2u);
    // Positions are in twips, 20 to the point: 50 points make 1000. This stop lies below the cap
    // and is left alone, while the one at 400 comes down to 281 points, or 5620.
    EXPECT_EQ(p.style.tabStops[0].position, 1000);
    EXPECT_EQ(p.style.tabStops[1].position, 5620);
    // A glyph without a box counts as an em (10 points): W = 6 + 10 + 6, cap = 277.
    t.lines[0].spans[1].chars[1].box = Rect{};
    // The same paragraph is styled again and again in this test. Each call has to replace the
    // earlier tab stops, not add to them, or the size would be 4 here.
    maker.set_paragraph_style(p, t);
    ASSERT_EQ(p.style.tabStops.size(), 2u);
    EXPECT_EQ(p.style.tabStops[1].position, 5540);
    // The box is put back so that the steps below start from the measured text again. The
    // alignment checked next still comes from the call before this line.
    t.lines[0].spans[1].chars[1].box = Rect(106, 72, 112, 82);
    // The fallback in value_or differs from the expected value on purpose: an alignment that was
    // not set at all would fail the check. A block without an alignment is written as left
    // aligned.
    EXPECT_EQ(p.style.alignment.value_or(kAlignJustify), kAlignLeft);
    t.right_indent = 0.0f;
    t.horizontal_alignment = kAlignJustify;
    maker.set_paragraph_style(p, t);
    ASSERT_EQ(p.style.tabStops.size(), 2u);
    // With no right indent the stop stays where the source had it, 400 points or 8000 twips,
    // outside the 300-point block.
    EXPECT_EQ(p.style.tabStops[1].position, 8000);
    EXPECT_EQ(p.style.alignment.value_or(kAlignLeft), kAlignJustify);
    // Exact line spacing as measured; a pitch far below the font size (never measured) becomes
    // single spacing so the lines do not stack.
    t.line_spacing_rule = 0;
    t.line_spacing = 12.0f;
    maker.set_paragraph_style(p, t);
    EXPECT_EQ(p.style.lineRule, qeldocx::model::LineSpacingRule::Exact);
    // Under the exact rule the value is in twips, so 12 points give 240. The 240 checked after the
    // next change is a different unit: under the automatic rule it counts 240ths of a line and
    // means single spacing.
    EXPECT_EQ(p.style.line.value_or(0), 240);
    t.line_spacing = 1.0f;
    maker.set_paragraph_style(p, t);
    EXPECT_EQ(p.style.lineRule, qeldocx::model::LineSpacingRule::Auto);
    EXPECT_EQ(p.style.line.value_or(0), 240);
    // A block without spans: the paragraph mark is Times New Roman at 10 points.
    TextObject empty = text_of({TextLine{}});
    maker.set_paragraph_style(p, empty);
    ASSERT_TRUE(p.style.runStyle.has_value());
    EXPECT_EQ(p.style.runStyle->asciiFont.value_or(""), "Times New Roman");
    EXPECT_EQ(p.style.runStyle->sizePt.value_or(0), 10.0);
}

TEST(WordText, LinksGroupByTargetAndWrappedLinesKeepTheirBlanks) {
    TextSpan l1 = span_of("Visit ");
    l1.style.hyperlink = true;
    l1.style.hyperlink_uri = "https://example.org";
    // Both spans carry the same address and stand side by side, so they share one w:hyperlink
    // holding two runs. The internal link has an anchor instead of a relationship id and gets an
    // element of its own.
    TextSpan l2 = span_of("our site");
    l2.style.hyperlink = true;
    l2.style.hyperlink_uri = "https://example.org";
    TextSpan l3 = span_of("section 2");
    l3.style.internal_link = true;
    l3.style.link_anchor = "_bookmark_1_72_700";
    // Two zero-width spaces (U+200B) in UTF-8. They stand at the end of the line that has the hard
    // break, the place where such blanks are dropped.
    TextSpan zw = span_of("\xE2\x80\x8B\xE2\x80\x8B");
    // XML 1.0 does not allow the characters 0x01 and 0x0B, so one left in a run would make
    // document.xml unreadable. In the literal, \x01 ends before the "l" because that is no hex
    // digit; a word starting with a to f would be swallowed by the escape.
    TextObject t = text_of({line_of({l1, l2, l3, zw}, true), line_of({span_of("second"), span_of("\x01line\x0b")})});
    Saved s;
    save({page_of({block_of(kParagraph, t)})}, s);
    docx_test::Xml xml(s.document);
    EXPECT_EQ(xml.count("//w:hyperlink"), 2u);
    EXPECT_EQ(xml.count("//w:hyperlink[@r:id]/w:r"), 2u);
    EXPECT_EQ(xml.attr("//w:hyperlink[2]/@w:anchor"), "_bookmark_1_72_700");
    // The zero-width spaces before the hard break are dropped; control characters are removed.
    EXPECT_EQ(s.document.find("\xE2\x80\x8B"), std::string::npos);
    // The angle brackets on both sides show that the word fills its text element alone, with
    // nothing left of the control characters around it.
    EXPECT_NE(s.document.find(">line<"), std::string::npos);
    // The hard break after the first line is the one w:br; the end of the second line ends the
    // paragraph and adds none.
    EXPECT_EQ(xml.count("//w:br"), 1u);
}

TEST(WordText, BookmarkTargetsGetNamedBookmarksOnce) {
    TextObject t = text_of({line_of({span_of("Heading")})});
    t.is_bookmark_target = true;
    t.bookmark_x = 72.0f;
    t.bookmark_y = 700.5f;
    // Copied with the same coordinates on the same page, so both blocks would get the same name.
    // Word needs bookmark names to be unique, hence one start mark for the two.
    TextObject again = t;  // the same destination bound twice
    Saved s;
    save({page_of({block_of(kParagraph, t), block_of(kParagraph, again)}, 3)}, s);
    docx_test::Xml xml(s.document);
    ASSERT_EQ(xml.count("//w:bookmarkStart"), 1u);
    // The name is made of the page number counted from 0, then x and y with no trailing zeros:
    // page 3, 72.0 and 700.5 become "2_72_700.5".
    EXPECT_EQ(xml.attr("//w:bookmarkStart/@w:name"), "_bookmark_2_72_700.5");
    // Very small and very large coordinates come out in exponent form. Links and targets must both
    // get their names by the same formatting, or a link would point at a name that does not exist.
    EXPECT_EQ(cd::docx_bookmark_name(1, 0.00001f, 1500000.0f), "_bookmark_0_1e-05_1.5e+06");
}

// ---- Tables ----

namespace {

// Makes the bare grid with its corner at (72, 100), rows of 20 points and columns of 100, but no
// cells. Cells come from add_cell, and tests that set borders must call build_physical_cells
// themselves.
TableObject grid_table(int rows, int cols) {
    TableObject t;
    t.rows = rows;
    t.cols = cols;
    t.rect = Rect(72, 100, 72 + 100.0f * cols, 100 + 20.0f * rows);
    t.row_heights.assign(static_cast<std::size_t>(rows), 20);
    t.col_widths.assign(static_cast<std::size_t>(cols), 100);
    return t;
}

// Rows and columns count from 1 and both ends are included. The call (1, 2, 1, 2) covers two rows
// and two columns and gives a box from 72 to 272 across and from 100 to 140 down.
void add_cell(TableObject& t, int r0, int r1, int c0, int c1, const std::string& text) {
    CellPosition p{r0, r1, c0, c1};
    const Rect box(72 + 100.0f * (c0 - 1), 100 + 20.0f * (r0 - 1), 72 + 100.0f * c1, 100 + 20.0f * r1);
    t.cell_positions.emplace_back(p, box);
    std::vector<TextObject> texts;
    // An empty text gives a cell without text blocks, which is not the same as a cell holding a
    // blank block.
    if (!text.empty())
        texts.push_back(
            text_of({line_of({span_of(text)})}, Rect(box.left + 2, box.top + 2, box.left + 40, box.top + 12)));
    // cell_texts runs parallel to cell_positions, so an entry is added for an empty cell as well;
    // skipping it would shift the texts of the cells that follow.
    t.cell_texts.push_back(std::move(texts));
}

}  // namespace

TEST(WordTables, SpansBecomeGridSpanAndVerticalMergesAndCellsOutsideTheGridAreSkipped) {
    TableObject t = grid_table(3, 3);
    // The first five cells tile the grid without a gap or overlap: 4 slots for "merged", 2 for
    // "side" and one each for the other three make 9.
    add_cell(t, 1, 2, 1, 2, "merged");
    add_cell(t, 1, 1, 3, 3, "c");
    add_cell(t, 3, 3, 1, 1, "low");
    add_cell(t, 3, 3, 2, 2, "");
    add_cell(t, 2, 3, 3, 3, "side");
    // This cell must be left out on its own, without harming the table: the column count, the
    // spans and the remaining texts below are checked with it present.
    add_cell(t, 7, 7, 9, 9, "outside");  // a recogniser's cell past the grid
    Saved s;
    save({page_of({block_of(kStandardTable, t)})}, s);
    docx_test::Xml xml(s.document);
    ASSERT_EQ(xml.count("//w:tbl"), 1u);
    EXPECT_EQ(xml.count("//w:tbl/w:tblGrid/w:gridCol"), 3u);
    EXPECT_EQ(xml.attr("//w:tr[1]/w:tc[1]/w:tcPr/w:gridSpan/@w:val"), "2");
    EXPECT_EQ(xml.attr("//w:tr[1]/w:tc[1]/w:tcPr/w:vMerge/@w:val"), "restart");
    // In row 2 the merged cell still needs a w:tc of its own that continues the merge. A w:vMerge
    // with no value means "continue", so both spellings are accepted.
    EXPECT_EQ(xml.count("//w:tr[2]/w:tc[1]/w:tcPr/w:vMerge[not(@w:val) or @w:val='continue']"), 1u);
    // The merged cell is as wide as its two columns together, 200 points or 4000 twips.
    EXPECT_EQ(xml.attr("//w:tr[1]/w:tc[1]/w:tcPr/w:tcW/@w:w"), "4000");
    EXPECT_EQ(s.document.find("outside"), std::string::npos);
    EXPECT_NE(s.document.find("side"), std::string::npos);
    // Outer table borders are none; every row is a minimum height.
    EXPECT_EQ(xml.attr("//w:tblPr/w:tblBorders/w:top/@w:val"), "none");
    for (const auto& node : xml.doc.select_nodes("//w:trHeight")) {
        // A minimum height lets Word enlarge a row whose text is set taller than in the source; an
        // exact height would cut the text off.
        EXPECT_STREQ(node.node().attribute("w:hRule").value(), "atLeast");
    }
}

TEST(WordTables, AGridBorderReconcilesWithItsNeighbourAndAPictureGoesIntoOneCellOnly) {
    TableObject t = grid_table(2, 2);
    add_cell(t, 1, 1, 1, 1, "");
    add_cell(t, 1, 1, 2, 2, "");
    add_cell(t, 2, 2, 1, 1, "");
    add_cell(t, 2, 2, 2, 2, "");
    // The physical cells are built from the cells added above, and the border slots indexed below
    // exist once this has run. Hence the order: cells, then this call, then borders.
    ASSERT_TRUE(t.build_physical_cells());
    BorderInfo line;
    line.style = kBorderSingle;
    // Word measures border widths in eighths of a point: 0.8 is 6.4 eighths, written as 6.
    line.width = 0.8f;
    // Slots are numbered row by row, so 0 is the upper left one. The line is set on one side of
    // the shared edge alone, and the writer has to put it on both cells: as the bottom of the
    // upper one and the top of the lower one.
    t.physical_cell_borders[0].bottom = line;  // upper left slot's bottom, lower top is none
    // A picture lying on the shared edge of both upper cells, within 10 points of each.
    ImageObject picture;
    // The columns meet at x = 172, so the picture from 165 to 180 reaches into both cells, and its
    // 15 points of height fit within the row from 100 to 120.
    picture.rect = Rect(165, 103, 180, 118);
    picture.channels = 3;
    picture.pixel_width = picture.pixel_height = 4;
    // 4 by 4 pixels with 3 channels need 48 bytes; the buffer has to match the sizes set above.
    picture.pixels.assign(48, 200);
    t.images.push_back(picture);
    // The test for a single cell accepts the picture in both cells. That it is drawn once is
    // therefore the work of the writer, which must remember what it has placed; the last check
    // counts one drawing.
    ASSERT_TRUE(cd::should_emit_docx_table_image_in_cell(t, picture, 0));
    ASSERT_TRUE(cd::should_emit_docx_table_image_in_cell(t, picture, 1));
    Saved s;
    save({page_of({block_of(kStandardTable, t)})}, s);
    docx_test::Xml xml(s.document);
    EXPECT_EQ(xml.attr("//w:tr[2]/w:tc[1]/w:tcPr/w:tcBorders/w:top/@w:val"), "single");
    EXPECT_EQ(xml.attr("//w:tr[2]/w:tc[1]/w:tcPr/w:tcBorders/w:top/@w:sz"), "6");
    EXPECT_EQ(xml.attr("//w:tr[1]/w:tc[1]/w:tcPr/w:tcBorders/w:bottom/@w:val"), "single");
    EXPECT_EQ(xml.count("//w:drawing"), 1u);
}

TEST(WordTables, PicturePredicates) {
    TableObject t = grid_table(1, 2);
    add_cell(t, 1, 1, 1, 1, "text");
    add_cell(t, 1, 1, 2, 2, "");
    ImageObject narrow;
    // Too narrow to count as a picture: it lies inside the second cell, yet it is refused both
    // there and for the pass over leftover pictures, so it is not drawn.
    narrow.rect = Rect(200, 105, 206, 115);  // 6 points wide
    EXPECT_FALSE(cd::should_emit_docx_table_image_in_cell(t, narrow, 1));
    EXPECT_FALSE(cd::docx_table_image_needs_residual_emission(t, narrow));
    ImageObject over_text;
    // 32 points tall against a row of 20, so no cell can hold it and it is left for the residual
    // pass. It is placed behind the text there, since in front it would cover the words of the
    // first cell.
    over_text.rect = Rect(70, 98, 120, 130);  // over the first cell's text, too tall for a cell
    EXPECT_TRUE(cd::docx_table_image_needs_residual_emission(t, over_text));
    EXPECT_EQ(cd::decide_residual_table_image_wrap(t, over_text), kWrapBehindText);
}

TEST(WordTables, GridColumnsHaveTheSourceWidthsEvenWhenTheRecognisedWidthsAreUnusable) {
    // Two rows of three columns with edges at 72, 132.5, 282 and 392 points; the second row's
    // first two cells are one merged cell. Without a grid of its own a Word table spreads over
    // the whole text width, so unusable recognised widths must give way to the cells' edges.
    const float edges[] = {72.0f, 132.5f, 282.0f, 392.0f};
    // The gaps are 60.5, 149.5 and 110 points; times 20 that is 1210, 2990 and 2200. The half
    // points show that the widths come from the edges and not from whole-point column widths.
    const int expected_grid[] = {1210, 2990, 2200};  // twips between the edges
    const struct {
        const char* name;
        // The three cases are a list that is missing, one shorter than the column count, and one
        // of the right length with an entry no column can have. All three must lead to the same
        // grid.
        std::vector<int32_t> col_widths;
    } cases[] = {
        {"no widths", {}},
        {"too few widths", {60, 260}},
        {"a zero width", {60, 0, 110}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableObject t;
        t.rows = 2;
        t.cols = 3;
        t.rect = Rect(edges[0], 100, edges[3], 140);
        t.row_heights = {20, 20};
        t.col_widths = c.col_widths;
        // Like add_cell, but for uneven columns and one row at a time. Columns count from 1, so c0
        // - 1 is the left edge and c1 the right one: columns 1 to 2 run from 72 to 282.
        auto add = [&](int r, int c0, int c1, const char* text) {
            const Rect box(edges[c0 - 1], 100.0f + 20.0f * static_cast<float>(r - 1), edges[c1],
                           100.0f + 20.0f * static_cast<float>(r));
            t.cell_positions.emplace_back(CellPosition{r, r, c0, c1}, box);
            t.cell_texts.push_back(
                {text_of({line_of({span_of(text)})}, Rect(box.left + 2, box.top + 2, box.left + 30, box.top + 12))});
        };
        add(1, 1, 1, "a");
        add(1, 2, 2, "b");
        add(1, 3, 3, "c");
        // This row has no cell that ends at 132.5. The edge between the first two columns can be
        // learned from row 1 alone, so the widths have to be gathered over all rows.
        add(2, 1, 2, "wide");
        add(2, 3, 3, "d");
        Saved s;
        save({page_of({block_of(kStandardTable, t)})}, s);
        docx_test::Xml xml(s.document);
        ASSERT_EQ(xml.count("//w:tbl/w:tblGrid/w:gridCol"), 3u);
        for (int k = 0; k < 3; ++k) {
            // XPath counts from 1, the array from 0.
            const std::string path = "//w:tblGrid/w:gridCol[" + std::to_string(k + 1) + "]/@w:w";
            EXPECT_EQ(xml.attr(path.c_str()), std::to_string(expected_grid[k])) << "column " << k + 1;
        }
        // The three columns add up to 6400 twips, the 320 points between the outer edges.
        EXPECT_EQ(xml.attr("//w:tblPr/w:tblW/@w:w"), "6400");
        EXPECT_EQ(xml.attr("//w:tblPr/w:tblW/@w:type"), "dxa");
        // Under the fixed layout Word keeps the given widths. With automatic layout it would fit
        // the columns to their contents and the grid would be lost.
        EXPECT_EQ(xml.attr("//w:tblPr/w:tblLayout/@w:type"), "fixed");
        EXPECT_EQ(xml.attr("//w:tr[1]/w:tc[2]/w:tcPr/w:tcW/@w:w"), "2990");
        EXPECT_EQ(xml.attr("//w:tr[2]/w:tc[1]/w:tcPr/w:tcW/@w:w"), "4200");  // the merged cell
        // The merged cell takes a single w:tc, so the third column's cell is the second one in
        // this row.
        EXPECT_EQ(xml.attr("//w:tr[2]/w:tc[2]/w:tcPr/w:tcW/@w:w"), "2200");
    }
}

// ---- Row heights ----

TEST(WordTableRowHeights, DecisionsFallBackForUnusableTablesAndRowsWithoutRuling) {
    TableObject bad = grid_table(2, 2);
    // One height for two rows: the table's sizes contradict each other, so no row can be judged
    // and rule 1 is given as the fallback.
    bad.row_heights = {20};
    for (const auto& d : cd::resolve_docx_table_row_height_decisions(bad)) {
        EXPECT_EQ(d.rule, 1);
        EXPECT_EQ(d.reason, cd::invalid_table);
    }
    TableObject outside = grid_table(2, 2);
    // The physical cells are built while the table is still sound. The cell added next ends at row
    // 3 of a table with 2 rows, and that one cell makes the reason invalid_cell for the rows.
    ASSERT_TRUE(outside.build_physical_cells());
    add_cell(outside, 1, 3, 1, 1, "");
    for (const auto& d : cd::resolve_docx_table_row_height_decisions(outside)) EXPECT_EQ(d.reason, cd::invalid_cell);

    TableObject ruled = grid_table(2, 2);
    ASSERT_TRUE(ruled.build_physical_cells());
    BorderInfo line;
    line.style = kBorderSingle;
    // Slots 0 and 1 form the first row of the two-column table, so its top is ruled over the full
    // width while the second row gets no line.
    ruled.physical_cell_borders[0].top = line;
    ruled.physical_cell_borders[1].top = line;
    auto d = cd::resolve_docx_table_row_height_decisions(ruled);
    ASSERT_EQ(d.size(), 2u);
    // An empty row under a ruled line gets rule 0; the next test shows a row of this kind saved as
    // "exact". With no text in it, nothing can be cut off.
    EXPECT_EQ(d[0].rule, 0);
    EXPECT_EQ(d[0].reason, cd::ruled_empty_row);
    EXPECT_EQ(d[1].reason, cd::unruled_empty_row);
    // Two 20-point rows, a 0.5-point top border and no growth.
    ruled.physical_cell_borders[0].top.width = 0.5f;
    ruled.physical_cell_borders[1].top.width = 0.5f;
    // The rows give 40 points or 800 twips and the border 10 more. The border is set on both cells
    // of the row but counts once, for it is one line across the table.
    EXPECT_EQ(cd::estimate_docx_table_height_twips(ruled), 810);
}

TEST(WordTableRowHeights, RowsKeepTheirDecidedRuleAndTheirWholeSourceHeight) {
    // Row 1: empty, ruled along its top and with a 1-point rule along its bottom, so it is held
    // exactly. Row 2: text the policy could not measure, so it may grow. Both are 20 points.
    TableObject t = grid_table(2, 2);
    add_cell(t, 1, 1, 1, 1, "");
    add_cell(t, 1, 1, 2, 2, "");
    add_cell(t, 2, 2, 1, 1, "unmeasured");
    add_cell(t, 2, 2, 2, 2, "");
    ASSERT_TRUE(t.build_physical_cells());
    BorderInfo line;
    line.style = kBorderSingle;
    line.width = 1.0f;
    // The first row's two slots get a line above and below. The lower line is also the upper edge
    // of row 2, so the rows share it.
    for (int c = 0; c < 2; ++c) {
        t.physical_cell_borders[static_cast<std::size_t>(c)].top = line;
        t.physical_cell_borders[static_cast<std::size_t>(c)].bottom = line;
    }
    Saved s;
    save({page_of({block_of(kStandardTable, t)})}, s);
    docx_test::Xml xml(s.document);
    // Makes sure that the bottom rule was really written. Without it the heights below would be
    // right for a table that has no rule to take room.
    ASSERT_EQ(xml.attr("//w:tr[1]/w:tc[1]/w:tcPr/w:tcBorders/w:bottom/@w:val"), "single");
    const struct {
        const char* row;
        const char* rule;
    } expected[] = {{"//w:tr[1]/w:trPr/w:trHeight", "exact"}, {"//w:tr[2]/w:trPr/w:trHeight", "atLeast"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        const pugi::xml_node h = xml.node(e.row);
        EXPECT_STREQ(h.attribute("w:hRule").value(), e.rule);
        // 20 points are 400 twips. Taking the 1-point rule off the height would give 380, and the
        // rows below would move up by a point.
        EXPECT_EQ(h.attribute("w:val").as_int(), 400);  // the bottom rule is drawn inside the row
    }
}

TEST(WordTableRowHeights, AFloatingTableFrameMakesRoomForRowsThatGrow) {
    // Two 20-point rows; the first holds three lines set at exactly 15 points, so in Word it
    // takes 45 points and the table 65: a frame of the source's 40 points would hide the second.
    TableObject t = grid_table(2, 1);
    add_cell(t, 1, 1, 1, 1, "");
    add_cell(t, 2, 2, 1, 1, "last row");
    TextObject tall = text_of({line_of({span_of("one")}), line_of({span_of("two")}), line_of({span_of("three")})},
                              Rect(74, 101, 150, 119));
    // Rule 0 means that line_spacing is an exact distance in points, so the height the text will
    // need can be worked out: three lines of 15 points, against the 18 points of its source
    // rectangle.
    tall.line_spacing_rule = 0;
    tall.line_spacing = 15.0f;
    // Replaces the empty list that add_cell left for the first cell; its position entry stays as
    // it is.
    t.cell_texts[0] = {tall};
    // The column is left empty because the table goes into fat_objects. Placed in the column too,
    // it would be written twice.
    Page page = page_of({});
    olvan::common::FatObject frame;
    frame.outer_rect = t.rect;
    frame.is_single_column = false;  // the table gets a frame of its own
    frame.objects.push_back(block_of(kStandardTable, t));
    page.fat_objects.push_back(std::move(frame));
    Saved s;
    save({std::move(page)}, s);
    docx_test::Xml xml(s.document);
    // Picks the anchored drawing that contains a table, so a table written in the normal flow is
    // reported by the assertion below.
    const pugi::xml_node anchor = xml.node("//wp:anchor[.//w:tbl]");
    ASSERT_TRUE(anchor) << "the table is not in a floating frame";
    // Drawing sizes are in EMU, 12700 to the point.
    const double height_pt = anchor.child("wp:extent").attribute("cy").as_double() / 12700.0;
    // The lower bound makes room for the grown table, 45 + 20 points. The upper one keeps the
    // frame from being made far too tall, which would push into whatever follows it.
    EXPECT_GE(height_pt, 65.0);
    EXPECT_LE(height_pt, 70.0);
    EXPECT_EQ(xml.count("//wp:anchor//w:tbl//w:t[.='last row']"), 1u);
}

TEST(WordLineHeights, DominantAndRecognisedLineHeights) {
    // The text and the count are given the same length, so a run weighs the same whether a height
    // is voted for by characters or by bytes.
    auto run = [](float h, int chars) {
        TextSpan s = span_of(std::string(static_cast<std::size_t>(chars), 'x'));
        s.style.line_height = h;
        s.char_count = chars;
        return s;
    };
    TextObject t = text_of({line_of({run(13.8f, 5), run(16.1f, 5), run(13.8f, 1)})});
    // Runs of equal height are added up, even when they are not neighbours: 13.8 has 5 + 1 = 6
    // characters against 5 for 16.1.
    EXPECT_FLOAT_EQ(quarnel::utils::resolve_dominant_metric_single_line_height(t), 13.8f);
    t = text_of({line_of({run(13.8f, 5), run(16.1f, 5)})});
    // Without the sixth character it is 5 against 5, and 16.1 is taken, the taller of the two and
    // the one that comes later.
    EXPECT_FLOAT_EQ(quarnel::utils::resolve_dominant_metric_single_line_height(t), 16.1f);

    TextSpan ocr = span_of("word", 11.0f);
    ocr.is_ocr = true;
    // The ink measurements count once the font plan is finished; the last check clears finalized
    // and gets the font size instead.
    ocr.font_plan.frozen = ocr.font_plan.finalized = true;
    ocr.font_plan.ink_high = 9.93f;
    ocr.font_plan.ink_low = -2.1f;
    std::vector<TextLine> lines = {line_of({ocr})};
    // From the lowest to the highest ink is 9.93 + 2.1 = 12.03 points, or 240.6 twips. On whole
    // twips that is 241, which is 12.05 points.
    EXPECT_NEAR(quarnel::conversion::docx::resolve_docx_ocr_exact_line_height(lines, 0.0f), 12.05f, 1e-4);
    // A second argument above the ink height wins: 14 against 12.05. The 0 in the call before
    // leaves the ink to decide.
    EXPECT_NEAR(quarnel::conversion::docx::resolve_docx_ocr_exact_line_height(lines, 14.0f), 14.0f, 1e-6);
    lines[0].spans[0].font_plan.finalized = false;  // unmeasured: the font size
    EXPECT_NEAR(quarnel::conversion::docx::resolve_docx_ocr_exact_line_height(lines, 0.0f), 11.0f, 1e-6);
}

// ---- Lists ----

namespace {

ListLevelStyle level_style(LevelNumFmt fmt, const std::string& text) {
    ListLevelStyle l;
    l.num_fmt = fmt;
    l.level_text = text;
    l.start_value = 1;
    return l;
}

// A list of items "text" at the given levels; numbered items carry their numbers.
ListObject list_of(ObjectType type, const std::vector<std::pair<int, std::string>>& items,
                   std::vector<ListLevelStyle> levels, const std::vector<std::vector<int32_t>>& segments = {}) {
    // item_infos, item_texts and marker_texts are filled side by side and must keep one entry per
    // item. The levels passed in have to hold at least one style and the item levels must not be
    // negative, since both are used as an index here.
    ListObject list;
    list.type = type;
    list.rect = Rect(72, 100, 400, 100 + 14.0f * static_cast<float>(items.size()));
    list.level_styles = std::move(levels);
    // The number runs through the whole list whatever the level: items at levels 0, 1, 1, 0 get 1,
    // 2, 3, 4. Tests that need the numbers of the source set them afterwards.
    int number = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        ListItemInfo info;
        info.level = items[i].first;
        // An item deeper than the styles given takes the kind of the last one: level 3 with two
        // styles uses style 1.
        info.marker_kind = list.level_styles[static_cast<std::size_t>(std::min<int>(
                                                 info.level, static_cast<int>(list.level_styles.size()) - 1))]
                               .num_fmt;
        info.number = ++number;
        info.sequence = 1;
        // The paths may be left out or be shorter than the list; the items beyond them then have
        // no dotted number.
        if (i < segments.size()) info.numbering_values = segments[i];
        list.item_infos.push_back(info);
        list.item_texts.push_back(text_of({line_of({span_of(items[i].second)})}));
        list.marker_texts.push_back(
            text_of({line_of({span_of(type == kUnorderedList ? "\xE2\x80\xA2" : std::to_string(number) + ".")})}));
    }
    return list;
}

// Paragraphs without numbering are passed over, so the size of the result tells how many items
// were really written as list items. The order is that of the document, on which the tests'
// indexes depend.
std::vector<std::pair<std::string, std::string>> numbered_paragraphs(const docx_test::Xml& xml) {
    std::vector<std::pair<std::string, std::string>> out;  // (numId, ilvl)
    for (const auto& n : xml.doc.select_nodes("//w:p/w:pPr/w:numPr")) {
        out.emplace_back(n.node().child("w:numId").attribute("w:val").value(),
                         n.node().child("w:ilvl").attribute("w:val").value());
    }
    return out;
}

}  // namespace

TEST(WordLists, ItemsAreNumberedParagraphsWithLevelsAndSubLevelsRestart) {
    ListObject bullets = list_of(kUnorderedList, {{0, "one"}, {1, "one a"}, {1, "one b"}, {0, "two"}},
                                 {level_style(kNumFmtBullet, "\xE2\x80\xA2"), level_style(kNumFmtBullet, "-")});
    // list_of puts the round bullet on every item. The nested ones are changed to "-" to agree
    // with the style of their level, since a glyph that differs from its level would get an
    // instance of its own.
    bullets.marker_texts[1] = text_of({line_of({span_of("-")})});
    bullets.marker_texts[2] = text_of({line_of({span_of("-")})});
    ListObject numbered = list_of(kOrderedList, {{0, "first"}, {1, "sub a"}, {1, "sub b"}, {0, "second"}, {1, "sub c"}},
                                  {level_style(kNumFmtDecimal, "%1."), level_style(kNumFmtLowerLetter, "%2)")});
    Saved s;
    save({page_of({block_of(kUnorderedList, bullets), block_of(kOrderedList, numbered)})}, s);
    docx_test::Xml xml(s.document);
    const auto numbers = numbered_paragraphs(xml);
    // 4 bullet items at indexes 0 to 3 and 5 numbered ones at 4 to 8; the index comparisons below
    // rest on this.
    ASSERT_EQ(numbers.size(), 9u);
    const std::vector<std::string> levels = {"0", "1", "1", "0", "0", "1", "1", "0", "1"};
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i].second, levels[i]) << i;
    // The bullet list keeps one instance; the numbered list's sub-levels restart on new
    // instances under each parent, the parents stay on the base instance.
    EXPECT_EQ(numbers[0].first, numbers[1].first);
    EXPECT_EQ(numbers[0].first, numbers[3].first);
    EXPECT_NE(numbers[4].first, numbers[0].first);
    EXPECT_EQ(numbers[4].first, numbers[7].first);
    // "sub a" and "sub b" share an instance that is not their parent's, and "sub c" under "second"
    // gets another. Continuing on the same one would letter it c) instead of a).
    EXPECT_NE(numbers[5].first, numbers[4].first);
    EXPECT_EQ(numbers[5].first, numbers[6].first);
    EXPECT_NE(numbers[8].first, numbers[5].first);
    docx_test::Xml numbering(s.numbering);
    // One instance for the bullets, one for the numbered parents and one for each of the two
    // groups of sub-levels make 4.
    EXPECT_GE(numbering.count("//w:num"), 4u);
    EXPECT_EQ(numbering.count("//w:lvl[w:numFmt/@w:val='bullet']"), 2u);
}

TEST(WordLists, DottedNumbersFollowTheSourceAndABulletGlyphGetsItsOwnInstance) {
    ListObject dotted = list_of(kOrderedList, {{0, "a"}, {1, "b"}, {1, "c"}},
                                {level_style(kNumFmtDecimal, "%1."), level_style(kNumFmtDecimal, "%1.%2")},
                                {{1}, {1, 1}, {1, 3}});  // 1, 1.1, 1.3: a skipped number
    ListObject glyphs = list_of(kUnorderedList, {{0, "x"}, {0, "y"}}, {level_style(kNumFmtBullet, "\xE2\x80\xA2")});
    glyphs.marker_texts[1] = text_of({line_of({span_of("\xE2\x96\xA0")})});  // a square
    Saved s;
    save({page_of({block_of(kOrderedList, dotted), block_of(kUnorderedList, glyphs)})}, s);
    docx_test::Xml xml(s.document);
    const auto numbers = numbered_paragraphs(xml);
    ASSERT_EQ(numbers.size(), 5u);
    // 1 and 1.1 follow from plain counting and share an instance. After 1.1 a reader would count
    // 1.2, so the item that says 1.3 moves to a new instance whose second level starts at 3.
    EXPECT_EQ(numbers[0].first, numbers[1].first);
    EXPECT_NE(numbers[2].first, numbers[1].first);
    // The style names a round bullet but this item's marker is a square; one level of an instance
    // can show one glyph, hence the second instance.
    EXPECT_NE(numbers[4].first, numbers[3].first);
    docx_test::Xml numbering(s.numbering);
    // The lookup relies on the writer giving each instance an abstract numbering whose id is one
    // less than its own: numId 3 is described by abstractNumId 2. Other tests below use the same
    // step.
    const std::string restart = "//w:abstractNum[@w:abstractNumId='" + std::to_string(std::stoi(numbers[2].first) - 1) +
                                "']/w:lvl[@w:ilvl='1']/w:start/@w:val";
    EXPECT_EQ(numbering.attr(restart.c_str()), "3");
    EXPECT_NE(s.numbering.find("\xE2\x96\xA0"), std::string::npos);
}

// Items numbered in words keep their own words: a reader's "chicago" numbering would print "*",
// "†", "‡" for "First", "Second", "Third", its "ordinalText" its own spelling.
TEST(WordLists, ANumberInWordsPrintsTheItemsOwnWord) {
    for (const LevelNumFmt fmt : {kNumFmtChicago, kNumFmtOrdinalText, kNumFmtCardinalText}) {
        ListObject words = list_of(kOrderedList, {{0, "open"}, {0, "read"}, {0, "close"}}, {level_style(fmt, "%1")});
        const char* own[] = {"First", "Second", "Third"};
        // Takes the place of the markers "1.", "2.", "3." made by list_of; the words are what must
        // come out in the numbering.
        for (std::size_t i = 0; i < 3; ++i) words.marker_texts[i] = text_of({line_of({span_of(own[i])})});
        Saved s;
        save({page_of({block_of(kOrderedList, words)})}, s);
        docx_test::Xml xml(s.document);
        const auto numbers = numbered_paragraphs(xml);
        ASSERT_EQ(numbers.size(), 3u) << fmt;
        docx_test::Xml numbering(s.numbering);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string abstract = std::to_string(std::stoi(numbers[i].first) - 1);
            const std::string lvl = "//w:abstractNum[@w:abstractNumId='" + abstract + "']/w:lvl[@w:ilvl='0']";
            // The word itself is the text of the level, and the level is a bullet, so the reader
            // prints it as it stands and counts nothing. As the three words differ, each item is
            // looked up through its own instance.
            EXPECT_EQ(numbering.attr((lvl + "/w:lvlText/@w:val").c_str()), own[i]) << fmt;
            EXPECT_EQ(numbering.attr((lvl + "/w:numFmt/@w:val").c_str()), "bullet") << fmt;
        }
    }
}

// Contents entries that start in the middle of an outline: the list parser gives each level the
// first number it meets there (2, 2, 3), yet a level that restarts under a new parent counts
// from 1 again. What LibreOffice prints must be every entry's own number.
TEST(WordLists, AnOutlineStartedMidwayPrintsEachEntrysOwnNumber) {
    // The check needs a real layout of the numbers, so it is skipped where LibreOffice or
    // pdftotext is missing. The tests above cover the written XML without them.
    if (!docx_test::have_libreoffice() || !qel_test::have_programs({"pdftotext"})) GTEST_SKIP() << "no LibreOffice";
    struct Case {
        const char* what;
        // One path for each entry: {2, 3, 1} is the third-level entry 2.3.1. The length gives the
        // level and the last value the item's own number.
        std::vector<std::vector<int32_t>> paths;
    };
    const std::vector<Case> cases = {
        {"deep first", {{2, 2, 3}, {2, 3}, {2, 3, 1}, {2, 3, 2}, {3}, {3, 1}}},
        {"second level first", {{4, 2}, {4, 3}, {4, 3, 1}, {5}, {5, 1}, {5, 1, 1}}},
        {"skips", {{1, 1}, {1, 3}, {1, 3, 2}, {2}, {2, 2}}},
    };
    // Entries are found in the printed text by title, so there must be at least as many titles as
    // paths, and none may be contained in another.
    const std::vector<std::string> titles = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
    for (const Case& c : cases) {
        std::vector<std::pair<int, std::string>> items;
        for (std::size_t i = 0; i < c.paths.size(); ++i)
            items.emplace_back(static_cast<int>(c.paths[i].size()) - 1, titles[i]);
        std::vector<ListLevelStyle> levels = {level_style(kNumFmtDecimal, "%1"), level_style(kNumFmtDecimal, "%1.%2"),
                                              level_style(kNumFmtDecimal, "%1.%2.%3")};
        // The starts the list parser takes from the first entry, deeper levels from the first
        // entry's path as well.
        const std::vector<int32_t>& first = c.paths.front();
        // For {2, 2, 3} the three levels start at 2, 2 and 3. For {4, 2} the third level keeps its
        // start of 1. In the first case the later 2.3.1 must still print 1, although its level was
        // given a start of 3.
        for (std::size_t l = 0; l < first.size(); ++l) levels[l].start_value = first[l];
        ListObject list = list_of(kOrderedList, items, levels, c.paths);
        for (std::size_t i = 0; i < c.paths.size(); ++i) {
            // list_of numbered the items 1, 2, 3 and so on through all levels; here each gets the
            // last value of its path, as a parser would read it.
            list.item_infos[i].number = c.paths[i].back();
            list.item_infos[i].sequence = c.paths[i].back();
        }
        Saved s;
        save({page_of({block_of(kOrderedList, list)})}, s);
        qel_test::libreoffice_to_pdf({s.file}, s.dir.path, 240);
        std::string text;
        ASSERT_EQ(
            qel_test::run(
                "pdftotext -layout " + qel_test::shell_quote((s.dir.path / "pdf" / "out.pdf").string()) + " -", &text),
            0)
            << c.what;
        // Each printed line without its blanks: the marker, then the title.
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // The distance between number and title depends on the layout, so blanks are removed
            // and the line for {2, 3, 1} with "charlie" is compared as "2.3.1charlie".
            line.erase(std::remove_if(line.begin(), line.end(), [](char ch) { return std::isspace(ch); }), line.end());
            if (!line.empty()) lines.push_back(line);
        }
        for (std::size_t i = 0; i < c.paths.size(); ++i) {
            std::string expected;
            for (int32_t n : c.paths[i]) expected += (expected.empty() ? "" : ".") + std::to_string(n);
            const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(titles[i]) != std::string::npos;
            });
            // A missing title stops the test here, before the iterator is dereferenced; the whole
            // printed text is added to the message.
            ASSERT_NE(at, lines.end()) << c.what << ": " << titles[i] << "\n" << text;
            // The whole line is compared, so a wrong number fails and so does one printed twice or
            // with something after the title.
            EXPECT_EQ(*at, expected + titles[i]) << c.what << "\n" << text;
        }
    }
}

TEST(WordLists, ListsOfOneChainShareTheirNumberingAcrossPages) {
    ListObject first = list_of(kOrderedList, {{0, "a"}, {0, "b"}}, {level_style(kNumFmtDecimal, "%1.")});
    ListObject second = list_of(kOrderedList, {{0, "c"}}, {level_style(kNumFmtDecimal, "%1.")});
    // The shared chain id joins the two lists although they lie on different pages. It merely
    // happens to be 4, like the number below; the two are not related.
    first.chain_id = second.chain_id = 4;
    first.item_infos[0].number = 4;  // the chain starts at 4
    // The same level style as the others but no chain id set: looking alike must not be enough to
    // continue the count, so "d" gets its own instance.
    ListObject alone = list_of(kOrderedList, {{0, "d"}}, {level_style(kNumFmtDecimal, "%1.")});
    Saved s;
    save({page_of({block_of(kOrderedList, first)}, 1),
          page_of({block_of(kOrderedList, second), block_of(kOrderedList, alone)}, 2)},
         s);
    docx_test::Xml xml(s.document);
    const auto numbers = numbered_paragraphs(xml);
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[0].first, numbers[2].first);
    EXPECT_NE(numbers[3].first, numbers[0].first);
    docx_test::Xml numbering(s.numbering);
    const std::string start = "//w:abstractNum[@w:abstractNumId='" + std::to_string(std::stoi(numbers[0].first) - 1) +
                              "']/w:lvl[@w:ilvl='0']/w:start/@w:val";
    // The level style says 1, yet 4 is written: the start comes from the first item's number in
    // the chain.
    EXPECT_EQ(numbering.attr(start.c_str()), "4");
}

TEST(WordLists, AListDestinationIsBookmarkedOnceAndItemsWithoutMarkersArePlain) {
    ListObject list = list_of(kOrderedList, {{0, "a"}, {0, "b"}, {0, "c"}}, {level_style(kNumFmtDecimal, "%1.")});
    list.is_bookmark_target = true;
    list.bookmark_x = 72;
    list.bookmark_y = 650;
    // Changed after list_of has run, since that function uses the level as an index and could not
    // take -1. The item keeps its text and is written as a paragraph without numbering.
    list.item_infos[2].level = -1;
    list.item_infos[2].marker_kind = kNumFmtNone;
    // The copy carries the bookmark along, so the same destination is met again in the second
    // list.
    ListObject plain = list;  // the same list without levels falls back to plain paragraphs
    plain.level_styles.clear();
    Saved s;
    save({page_of({block_of(kOrderedList, list), block_of(kOrderedList, plain)})}, s);
    docx_test::Xml xml(s.document);
    // "a" and "b" of the first list; its third item has no level, and the three items of the
    // second list have no styles to be numbered by.
    EXPECT_EQ(numbered_paragraphs(xml).size(), 2u);
    // One destination, several paragraphs: the name is written once.
    EXPECT_EQ(xml.count("//w:bookmarkStart[@w:name='_bookmark_0_72_650']"), 1u);
}

// ---- Tables of contents ----

namespace {

// An entry is given as title, page, anchor and left indent. Levels are not set here:
// finalize_docx_catalogue_style_contract works them out from the indents, and tests that depend on
// them have to call it before saving.
CatalogueObject toc_of(const std::vector<std::tuple<std::string, int, std::string, float>>& entries) {
    CatalogueObject toc;
    toc.rect = Rect(72, 100, 540, 300);
    for (const auto& [title, page, anchor, indent] : entries) {
        CatalogueObject::CatalogueBody e;
        e.title = quarnel::utils::StringUtils::utf8_to_wide(title);
        e.page_number = page;
        e.page_label = std::to_wstring(page);
        e.entry_aux_text = anchor;
        e.leader = kLeaderDot;
        TextSpan t = span_of(title);
        TextSpan p = span_of(std::to_string(page));
        e.text = text_of({line_of({t, p})});
        e.text.left_indent = indent;
        // The last stop, 410.5 points, is the one that becomes the right tab for the page number,
        // at 8210 twips.
        e.text.tab_stops = {100.0f, 410.5f};
        toc.entries.push_back(std::move(e));
    }
    return toc;
}

}  // namespace

TEST(WordToc, NumberedTitlesKeepTheirOwnScaleAndStartAtTheirStop) {
    // "1<gap>Package options . . . 9": the narrow number is fitted hard, the title and the dots
    // each to their own glyphs; the title must not take the number's scale nor lose its gap.
    // A page number set right after its dots (no tab of its own) leaves every stop to the title.
    struct Case {
        std::string number, title;
        int number_scale, title_scale;
        float title_stop;
        // Tells whether the page number has a tab before it. If it has not, the entry's single
        // stop belongs to the title and must not be taken for the page number's.
        bool label_tabbed;
    };
    const std::vector<Case> cases = {{"1", "Package options", 66, 106, 22.6f, true},
                                     {"12", "Color harmony", 80, 97, 24.0f, true},
                                     {"2.4.2", "Additional sets", 95, 102, 36.0f, true},
                                     {"2.1.1", "Help options", 95, 105, 30.0f, false},
                                     {"Appendix B", "Reserved Words", 118, 115, 60.0f, false}};
    CatalogueObject toc;
    toc.rect = Rect(72, 100, 540, 300);
    for (const auto& c : cases) {
        CatalogueObject::CatalogueBody e;
        e.title = quarnel::utils::StringUtils::utf8_to_wide(c.number + " " + c.title + " . . . .");
        e.page_number = 9;
        e.page_label = L"9";
        // Set by hand, because this test does not run the pass that derives levels; the paragraphs
        // are later looked up by the style TOC1.
        e.entry_level = 1;
        e.leader = kLeaderDot;
        TextSpan number = span_of(c.number);
        number.bbox = Rect(72, 100, 80, 110);
        number.font_plan.scale_percent = c.number_scale;
        TextSpan title = span_of(c.title);
        title.is_tab = true;
        title.tab_count = 1;
        // The title's left edge agrees with its stop, which is measured from the column's left
        // edge at 72: for 22.6 it lies at 94.6.
        title.bbox = Rect(72 + c.title_stop, 100, 160, 110);
        title.font_plan.scale_percent = c.title_scale;
        TextSpan dots = span_of(". . . .");
        dots.bbox = Rect(165, 100, 300, 110);
        // A scale that no number or title in the cases has, so the check would notice if the dots'
        // scale spilled over onto the title.
        dots.font_plan.scale_percent = 150;
        TextSpan page = span_of("9");
        page.is_tab = c.label_tabbed;
        page.tab_count = c.label_tabbed ? 1 : 0;
        page.bbox = c.label_tabbed ? Rect(330, 100, 335, 110) : Rect(302, 100, 307, 110);
        e.text = text_of({line_of({number, title, dots, page})});
        e.text.tab_stops = {c.title_stop};
        // The page number's box starts at 330, which is 258 points from the column's left edge.
        if (c.label_tabbed) e.text.tab_stops.insert(258.0f);
        toc.entries.push_back(std::move(e));
    }
    Saved s;
    save({page_of({block_of(kCatalogue, toc)})}, s);
    docx_test::Xml xml(s.document);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        // The parentheses make the position count over the whole document. Without them it would
        // count among the children of each parent.
        const std::string p = "(//w:p[w:pPr/w:pStyle/@w:val='TOC1'])[" + std::to_string(i + 1) + "]";
        // The dots of the source are gone from the run: the tab's leader draws them now, and a
        // single blank is left after the title.
        const std::string title_run = p + "//w:r[w:t='" + c.title + " ']";
        ASSERT_EQ(xml.count(title_run.c_str()), 1u);
        EXPECT_EQ(xml.attr((title_run + "/w:rPr/w:w/@w:val").c_str()), std::to_string(c.title_scale));
        EXPECT_EQ(xml.count((title_run + "/w:tab").c_str()), 1u);  // the title follows a tab
        EXPECT_EQ(xml.attr((p + "//w:r[w:t='" + c.number + "']/w:rPr/w:w/@w:val").c_str()),
                  std::to_string(c.number_scale));
        EXPECT_EQ(xml.attr((p + "/w:pPr/w:tabs/w:tab[@w:val='left']/@w:pos").c_str()),
                  std::to_string(static_cast<int>(std::lround(c.title_stop * 20.0f))));
        // A second left stop would send the title, or the page number after it, to the wrong
        // place.
        EXPECT_EQ(xml.count((p + "/w:pPr/w:tabs/w:tab[@w:val='left']").c_str()), 1u);
        // The right tab ends the page number where the source does (the column starts at 72).
        const float page_right = c.label_tabbed ? 335.0f : 307.0f;
        // 335 - 72 = 263 points give 5260 twips, and 307 - 72 = 235 give 4700 for the entries
        // whose page number follows the dots at once.
        EXPECT_EQ(xml.attr((p + "/w:pPr/w:tabs/w:tab[@w:val='right']/@w:pos").c_str()),
                  std::to_string(static_cast<int>(std::lround((page_right - 72.0f) * 20.0f))));
    }
}

TEST(WordToc, AnUprightEntryUnderABoldLevelStyleIsNotDrawnBold) {
    // Two bold entries make the level's style bold: the upright entry of the same level (an
    // index's plain entries beside its bold ones) must say so, or Word draws it bold and wider.
    CatalogueObject toc = toc_of({{"Getting started", 1, "_bookmark_1_72_720", 0.0f},
                                  {"Compile", 2, "_bookmark_2_72_720", 0.0f},
                                  {"close.socket", 3, "_bookmark_3_72_720", 0.0f}});
    // Both spans, title and page number, are made bold in two of the three entries, so bold wins
    // the vote for the level.
    for (std::size_t i = 0; i < 2; ++i) {
        for (auto& span : toc.entries[i].text.lines.front().spans) span.style.bold = true;
    }
    // Must run before the save: it fills level_styles_docx, from which the style TOC1 gets its
    // bold.
    quarnel::core::finalize_docx_catalogue_style_contract(toc);
    ASSERT_FALSE(toc.level_styles_docx.empty());
    ASSERT_TRUE(toc.level_styles_docx.front().style.bold);
    Saved s;
    save({page_of({block_of(kCatalogue, toc)})}, s);
    docx_test::Xml styles(s.styles);
    // A w:b without a value means bold, so the style is bold and passes this on to each run that
    // does not object.
    ASSERT_EQ(styles.count("//w:style[@w:styleId='TOC1']/w:rPr/w:b[not(@w:val)]"), 1u);
    docx_test::Xml xml(s.document);
    const char* upright = "//w:p[w:pPr/w:pStyle/@w:val='TOC1'][.//w:t='close.socket']";
    ASSERT_EQ(xml.count(upright), 1u);
    // The value "0" turns off what the style would hand down. Leaving w:b out would not do,
    // because the run would then inherit bold.
    EXPECT_EQ(xml.attr((std::string(upright) + "//w:r[w:t='close.socket']/w:rPr/w:b/@w:val").c_str()), "0");
    // The page number stands outside the link, as a direct child of the paragraph, and needs the
    // same override as the title.
    EXPECT_EQ(xml.attr((std::string(upright) + "/w:r[w:t='3']/w:rPr/w:b/@w:val").c_str()), "0");
    const char* bold = "//w:p[w:pPr/w:pStyle/@w:val='TOC1'][.//w:t='Compile']//w:r[w:t='Compile']/w:rPr/w:b";
    ASSERT_EQ(xml.count(bold), 1u);
    // The bold entry repeats its bold without a value; an empty result means that the attribute is
    // absent, not that it is switched off.
    EXPECT_EQ(xml.attr((std::string(bold) + "/@w:val").c_str()), "");
    if (docx_test::have_python_docx()) {
        // A reader resolves the upright entry's runs as not bold.
        const std::string py = R"PY(
import sys, docx
from docx.text.run import Run
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    for e in p._p.xpath(".//w:r"):  # the title runs sit in the entry's link
        r = Run(e, p)
        if r.text.strip() in ("close.socket", "Compile"):
            print(r.text.strip(), r.bold)
)PY";
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before Python reads it.
        std::ofstream(s.dir.path / "b.py") << py;
        std::string out;
        ASSERT_EQ(docx_test::run(
                      docx_test::system_python() + " " + (s.dir.path / "b.py").string() + " " + s.file.string(), &out),
                  0);
        EXPECT_NE(out.find("close.socket False"), std::string::npos) << out;
        EXPECT_NE(out.find("Compile True"), std::string::npos) << out;
    }
}

TEST(WordToc, AnIndexRowAcrossColumnsKeepsItsPartsWithoutATitleStop) {
    // "Goethe, Johann", a gutter, "\\xcolorcmd . . . 8": a name opens the row, no section number,
    // and the page number follows its dots directly; the row is written part by part.
    CatalogueObject toc;
    toc.rect = Rect(72, 100, 540, 300);
    CatalogueObject::CatalogueBody e;
    e.title = L"Goethe, Johann \\xcolorcmd . . . .";
    // The parts joined together give the title exactly, blanks included. They follow the spans in
    // order, without the page number.
    e.title_parts = {L"Goethe, Johann ", L"\\xcolorcmd", L" . . . ."};
    e.page_number = 8;
    e.page_label = L"8";
    e.entry_level = 1;
    e.leader = kLeaderDot;
    TextSpan name = span_of("Goethe, Johann");
    name.bbox = Rect(72, 100, 150, 110);
    TextSpan term = span_of("\\xcolorcmd");
    term.is_tab = true;
    term.tab_count = 1;
    term.bbox = Rect(200, 100, 250, 110);
    TextSpan dots = span_of(". . . .");
    dots.bbox = Rect(252, 100, 290, 110);
    TextSpan page = span_of("8");
    page.bbox = Rect(292, 100, 297, 110);
    e.text = text_of({line_of({name, term, dots, page})});
    // The stop matches the second part, 200 - 72 = 128 points. It belongs to a column of the index
    // and is not the place where a title starts after a section number, so no left tab may be
    // written for it.
    e.text.tab_stops = {128.0f};
    toc.entries.push_back(std::move(e));
    Saved s;
    save({page_of({block_of(kCatalogue, toc)})}, s);
    docx_test::Xml xml(s.document);
    const std::string p = "//w:p[w:pPr/w:pStyle/@w:val='TOC1']";
    ASSERT_EQ(xml.count(p.c_str()), 1u);
    EXPECT_EQ(xml.count((p + "/w:pPr/w:tabs/w:tab[@w:val='left']").c_str()), 0u);
    EXPECT_EQ(xml.count((p + "//w:r[w:t='Goethe, Johann ']").c_str()), 1u);
    // The doubled backslash is C++ spelling for a single one; XPath has no escapes, so the text is
    // compared with one backslash.
    EXPECT_EQ(xml.count((p + "//w:r[w:t='\\xcolorcmd']").c_str()), 1u);
}

TEST(WordToc, LeaderDotsAtAStopOfTheirOwnKeepAWordSpaceWhenTheRowIsWrittenPartByPart) {
    // "\\odbcClose", a gap, dots set at a stop of their own, "22" close after the dots: no
    // section number and no tab before the page, so the row is written part by part, at no
    // stops; the dots keep a word space from the title instead of being glued to it.
    for (const bool tabbed : {true, false}) {
        SCOPED_TRACE(tabbed ? "dots after a tab" : "dots after a blank");
        CatalogueObject toc;
        toc.rect = Rect(72, 100, 540, 300);
        CatalogueObject::CatalogueBody e;
        e.title = L"odbcClose . . . .";
        // In the tabbed form the parts have no blank between them, as the gap was a tab. The
        // writer drops that tab and must put a blank in its place; in the other form the blank is
        // already there and must not be doubled.
        e.title_parts = {tabbed ? L"odbcClose" : L"odbcClose ", L". . . ."};
        e.page_number = 22;
        e.page_label = L"22";
        e.entry_level = 1;
        e.leader = kLeaderDot;
        TextSpan name = span_of(tabbed ? "odbcClose" : "odbcClose ");
        name.bbox = Rect(72, 100, 120, 110);
        TextSpan dots = span_of(". . . .");
        dots.is_tab = tabbed;
        dots.tab_count = tabbed ? 1 : 0;
        // The dots start 54 points from the column's left edge at 72, the stop set further down.
        dots.bbox = Rect(126, 100, 160, 110);
        TextSpan page = span_of("22");
        page.bbox = Rect(165, 100, 175, 110);
        e.text = text_of({line_of({name, dots, page})});
        if (tabbed) e.text.tab_stops = {54.0f};
        toc.entries.push_back(std::move(e));
        Saved s;
        save({page_of({block_of(kCatalogue, toc)})}, s);
        docx_test::Xml xml(s.document);
        const std::string p = "//w:p[w:pPr/w:pStyle/@w:val='TOC1']";
        ASSERT_EQ(xml.count(p.c_str()), 1u);
        EXPECT_EQ(xml.count((p + "/w:pPr/w:tabs/w:tab[@w:val='left']").c_str()), 0u);
        std::string text;
        for (const auto& t : xml.doc.select_nodes((p + "//w:t").c_str())) text += t.node().text().get();
        // Both forms must read the same: one blank before the dots, and the number directly after
        // them as in the source.
        EXPECT_EQ(text, "odbcClose . . . .22");
    }
}

TEST(WordToc, LinkedEntriesFormAContentControlAndTheirHeadingsGetHeadingStyles) {
    CatalogueObject toc = toc_of({{"Introduction", 2, "_bookmark_1_72_720", 0.0f},
                                  {"Purpose", 2, "_bookmark_1_90_600", 18.0f},
                                  {"Network", 4, "_bookmark_3_72_720", 0.0f}});
    // Marks the entries as links; the content control and the heading styles checked below are for
    // a table of contents with this flag.
    toc.entries_linked = true;
    quarnel::core::finalize_docx_catalogue_style_contract(toc);
    // The indents 0, 18 and 0 make two levels, so "Network" shares the style of "Introduction".
    ASSERT_EQ(toc.level_styles_docx.size(), 2u);
    // The coordinates on page 2 give the name "_bookmark_1_72_720", the anchor of the first entry.
    // This match by name is what ties a heading to its entry and thereby to its level.
    TextObject h1 = text_of({line_of({span_of("Introduction", 16)})});
    h1.is_bookmark_target = true;
    h1.bookmark_x = 72;
    h1.bookmark_y = 720;
    TextObject h2 = text_of({line_of({span_of("Purpose", 13)})});
    h2.is_bookmark_target = true;
    h2.bookmark_x = 90;
    h2.bookmark_y = 600;
    // Placed on page 1 ahead of the contents, at a destination no entry names, although its words
    // are those of the second heading. Matching by words would wrongly make it a heading.
    TextObject early = h2;  // a heading written before its table of contents stays plain
    early.bookmark_y = 500;
    Saved s;
    save({page_of({block_of(kParagraph, early), block_of(kCatalogue, toc)}, 1),
          page_of({block_of(kParagraph, h1), block_of(kParagraph, h2)}, 2)},
         s);
    docx_test::Xml xml(s.document);
    ASSERT_EQ(xml.count("//w:sdt"), 1u);
    EXPECT_EQ(xml.count("//w:sdt//w:hyperlink[@w:anchor]"), 3u);
    EXPECT_EQ(xml.attr("//w:sdt//w:p[1]/w:pPr/w:pStyle/@w:val"), "TOC1");
    EXPECT_EQ(xml.attr("//w:sdt//w:p[2]/w:pPr/w:pStyle/@w:val"), "TOC2");
    EXPECT_EQ(xml.attr("//w:sdt//w:p[1]/w:pPr/w:tabs/w:tab/@w:pos"), "8210");
    EXPECT_EQ(xml.attr("//w:sdt//w:p[1]/w:pPr/w:tabs/w:tab/@w:leader"), "dot");
    // The entries' bookmarks exist and their paragraphs carry the heading styles.
    EXPECT_EQ(xml.attr("//w:p[w:bookmarkStart/@w:name='_bookmark_1_72_720']/w:pPr/w:pStyle/@w:val"), "Heading1");
    EXPECT_EQ(xml.attr("//w:p[w:bookmarkStart/@w:name='_bookmark_1_90_600']/w:pPr/w:pStyle/@w:val"), "Heading2");
    // The bookmark of the early block is named for page 0 and y 500; its paragraph must have no
    // style at all.
    EXPECT_EQ(xml.count("//w:p[w:bookmarkStart/@w:name='_bookmark_0_90_500']/w:pPr/w:pStyle"), 0u);
    docx_test::Xml styles(s.styles);
    EXPECT_EQ(styles.count("//w:style[@w:styleId='TOC1']"), 1u);
    EXPECT_EQ(styles.count("//w:style[@w:styleId='TOC2']"), 1u);
    EXPECT_EQ(styles.count("//w:style[@w:styleId='Heading1']"), 1u);
    // python-docx reads the headings with their styles.
    if (docx_test::have_python_docx()) {
        const std::string py = R"PY(
import sys, docx
d = docx.Document(sys.argv[1])
# The styles part names no default paragraph style, so unstyled paragraphs have none here.
print(";".join(p.style.name for p in d.paragraphs if p.style is not None and p.style.name.startswith("Heading")))
)PY";
        std::ofstream(s.dir.path / "h.py") << py;
        std::string out;
        ASSERT_EQ(docx_test::run(
                      docx_test::system_python() + " " + (s.dir.path / "h.py").string() + " " + s.file.string(), &out),
                  0);
        // The order in the output shows that the headings come in reading order, and the early
        // paragraph does not appear among them.
        EXPECT_NE(out.find("Heading 1;Heading 2"), std::string::npos) << out;
    }
}

// The writer asks for each page before it reads it (its glyphs may wait elsewhere until then):
// an entry finds its heading on a later page whose glyphs are handed over only when asked for,
// and a page that cannot be had fails the save.
TEST(WordToc, ALaterPageIsAskedForBeforeItsHeadingIsMatchedAndARefusedPageFailsTheSave) {
    // These glyphs stand for those that a page may lack until it is asked for; the heading below
    // has its text but no chars.
    std::vector<Char> held;
    for (const char ch : std::string("Introduction")) {
        Char c;
        c.unicode = ch;
        held.push_back(c);
    }
    // Builds new pages on each call, since a run with glyphs handed over changes them. The entry
    // has no anchor, so its heading must be found by its words.
    const auto pages_without_heading_glyphs = [] {
        TextObject heading = text_of({line_of({span_of("Introduction", 16)})}, Rect(72, 100, 300, 120));
        std::vector<Page> pages;
        pages.push_back(page_of({block_of(kCatalogue, toc_of({{"Introduction", 2, "", 0.0f}}))}, 1));
        pages.push_back(page_of({block_of(kParagraph, heading)}, 2));
        return pages;
    };
    const auto heading_run = [](Page& page) -> TextSpan& {
        return page.sections[0].columns[0].objects[0].get_text()->lines[0].spans[0];
    };

    for (const bool hand_over : {true, false}) {
        SCOPED_TRACE(hand_over ? "glyphs handed over" : "glyphs never come");
        std::vector<Page> pages = pages_without_heading_glyphs();
        std::vector<std::size_t> asked;
        docx_test::TempFolder dir;
        DocxMaker maker;
        maker.set_temp_path(dir.path.string() + "/");
        // The position counts from 0, so 1 is the second page. The page is passed by reference and
        // filled in place; the test for empty chars keeps a repeated request from filling it
        // again. Returning true means the page can be used.
        maker.set_page_access([&](std::size_t position, Page& page) {
            asked.push_back(position);
            if (hand_over && position == 1 && heading_run(page).chars.empty()) heading_run(page).chars = held;
            return true;
        });
        maker.set_pages(pages);
        const auto file = dir.path / "out.docx";
        ASSERT_TRUE(maker.save(file.string(), "en-US"));
        // Page 2 is asked for while page 1's contents are written, before its own turn.
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked[0], 0u);
        EXPECT_EQ(asked[1], 1u);
        std::string document;
        for (auto& [name, data] : docx_test::read_zip(file)) {
            if (name == "word/document.xml") document = data;
        }
        docx_test::Xml xml(document);
        // The link is there when the glyphs arrived in time. Without them the save still succeeds
        // and the entry stays plain text, not a link with an empty target.
        EXPECT_EQ(xml.count("//w:hyperlink[@w:anchor!='']"), hand_over ? 1u : 0u);
    }

    std::vector<Page> pages = pages_without_heading_glyphs();
    docx_test::TempFolder dir;
    DocxMaker maker;
    maker.set_temp_path(dir.path.string() + "/");
    // The first page is granted and the second refused, so the failure comes after writing has
    // begun.
    maker.set_page_access([](std::size_t position, Page&) { return position != 1; });
    maker.set_pages(pages);
    const auto file = dir.path / "refused.docx";
    EXPECT_FALSE(maker.save(file.string(), "en-US"));
    // A refused page must not leave a partial document behind under the final name.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(WordToc, StylePolicyLevelsFromIndentsAndVotedStyles) {
    // Indents within a fraction of a point count as the same level: 0 and 0.3 are level 1, 18 is
    // level 2 and 36 level 3.
    CatalogueObject toc = toc_of({{"A", 1, "", 0.0f}, {"B", 2, "", 0.3f}, {"C", 3, "", 18.0f}, {"D", 4, "", 36.0f}});
    toc.entries[0].text.line_spacing_rule = 0;
    toc.entries[0].text.line_spacing = 13.6f;
    toc.entries[1].text.line_spacing = 13.6f;
    toc.entries[2].text.line_spacing_rule = 1;
    toc.entries[2].text.line_spacing = 1.15f;
    toc.entries[3].text.lines[0].spans[0].style.bold = true;
    // Makes the bold title longer than the upright page number beside it, so the title decides how
    // the level looks.
    toc.entries[3].text.lines[0].spans[0].text = "Dddddd";
    quarnel::core::finalize_docx_catalogue_style_contract(toc);
    const std::vector<int> levels = {1, 1, 2, 3};
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(toc.entries[i].entry_level, levels[i]) << i;
    ASSERT_EQ(toc.level_styles_docx.size(), 3u);
    EXPECT_EQ(toc.level_styles_docx[0].line_rule_auto, 0);
    // 13.6 points would be 272 twips; 280 is 14 whole points.
    EXPECT_EQ(toc.level_styles_docx[0].line_value, 280);
    EXPECT_EQ(toc.level_styles_docx[1].line_rule_auto, 2);
    // A multiple is given in 240ths of a line: 1.15 times 240 is 276.
    EXPECT_EQ(toc.level_styles_docx[1].line_value, 276);
    EXPECT_EQ(toc.level_styles_docx[1].left_indent_twips, 360);
    EXPECT_TRUE(toc.level_styles_docx[2].style.bold);
    EXPECT_FALSE(toc.level_styles_docx[0].style.bold);
    // Without page references nothing changes.
    CatalogueObject none = toc_of({{"A", -1, "", 0.0f}});
    // toc_of turns the page number into a label, here "-1", so the label has to be cleared for the
    // entry to be without a page reference.
    none.entries[0].page_label.clear();
    quarnel::core::finalize_docx_catalogue_style_contract(none);
    EXPECT_TRUE(none.level_styles_docx.empty());
    EXPECT_EQ(none.entries[0].entry_level, -1);
}

// ---- Document language ----

TEST(WordLanguage, DominantScriptOfTheDocument) {
    using quarnel::utils::QELAlgorithm;
    auto page_with = [](const std::string& text, FontLanguage font_language, bool ocr) {
        TextSpan s = span_of(text);
        s.style.language = font_language;
        s.is_ocr = ocr;
        return page_of({block_of(kParagraph, text_of({line_of({s})}))});
    };
    std::string words;
    // 400 letters, against which the 30 and the 150 Chinese characters below are weighed. Each of
    // those takes 3 bytes, so counting bytes would distort the comparison.
    for (int i = 0; i < 100; ++i) words += "word ";
    std::string han30;
    for (int i = 0; i < 30; ++i) han30 += "\xE4\xB8\xAD";
    std::string han150 = han30 + han30 + han30 + han30 + han30;
    // Starts as true, so that the false checked after the call for an empty document must have
    // been written by the call.
    bool found = true;
    EXPECT_EQ(QELAlgorithm::resolve_document_text_language({}, kFontLanguageReserved5, &found), kFontLanguageLatin);
    EXPECT_FALSE(found);
    // A few Chinese characters in a Latin text do not change the language: 30 against 400 letters
    // stay Latin, while 150 in the next case turn the document Chinese.
    EXPECT_EQ(QELAlgorithm::resolve_document_text_language({page_with(words + han30, kFontLanguageLatin, false)},
                                                           kFontLanguageLatin, &found),
              kFontLanguageLatin);
    EXPECT_TRUE(found);
    EXPECT_EQ(QELAlgorithm::resolve_document_text_language({page_with(words + han150, kFontLanguageLatin, false)},
                                                           kFontLanguageLatin, nullptr),
              kFontLanguageSimplifiedChinese);
    // The same characters serve Chinese and Japanese, so here the language of the font decides
    // between them.
    EXPECT_EQ(QELAlgorithm::resolve_document_text_language({page_with(han30, kFontLanguageJapanese, false)},
                                                           kFontLanguageLatin, nullptr),
              kFontLanguageJapanese);
    // The same text and font language, but from recognition: the font language is not relied on
    // and the language passed in as second argument is returned.
    EXPECT_EQ(QELAlgorithm::resolve_document_text_language({page_with(han30, kFontLanguageJapanese, true)},
                                                           kFontLanguageKorean, nullptr),
              kFontLanguageKorean);
}

// ---- Bookmark binding ----

namespace {

// Makes the inherited binding step callable from the tests through the using declaration, so it
// can be run on a page without converting a document. The save does nothing, as these tests look
// at the page alone.
class BindingConverter : public quarnel::common::Converter {
public:
    BindingConverter()
        : Converter("", "", "", qel_test::traits_of(kConvertDocx), quarnel::base::InternalConvertOptions{}) {}
    int save_document() override { return 0; }
    using Converter::bind_bookmarks_for_objects;
};

}  // namespace

TEST(WordBookmarks, EachDestinationMarksTheFirstBlockWhoseBottomLiesBelowIt) {
    TextObject top = text_of({line_of({span_of("top")})}, Rect(72, 72, 300, 90));
    TextObject middle = text_of({line_of({span_of("middle")})}, Rect(72, 300, 300, 320));
    ListObject list = list_of(kOrderedList, {{0, "item"}}, {level_style(kNumFmtDecimal, "%1.")});
    list.rect = Rect(72, 500, 300, 520);
    // The blocks are deliberately not in order from top to bottom, so finding the first block
    // below a destination has to go by position and not by the order in the column.
    Page page = page_of({block_of(kParagraph, middle), block_of(kOrderedList, list), block_of(kParagraph, top)});
    // Destinations are measured from the bottom edge of the page and blocks from the top, so y is
    // turned over: 792 - 480 = 312, which is above the bottom of "middle" at 320.
    page.bookmark_points = {Point{72, 792}, Point{90, 480}, Point{80, 100}, Point{10, 10}};
    BindingConverter converter;
    converter.bind_bookmarks_for_objects(page);
    const auto& objects = page.sections[0].columns[0].objects;
    // y 792 (the top of the page) binds the topmost block; y 480 (312 from the top) the middle
    // paragraph, whose bottom lies below it; y 100 (692 from the top) lies below every block.
    EXPECT_TRUE(objects[2].is_bookmark_target);
    EXPECT_EQ(objects[2].get_text()->bookmark_y, 792.0f);
    EXPECT_TRUE(objects[0].get_text()->is_bookmark_target);
    EXPECT_EQ(objects[0].get_text()->bookmark_x, 90.0f);
    // The list ends at 520, above the two lowest destinations at 692 and 782, and the others found
    // a block higher up. It must stay unmarked on the wrapper and on the content.
    EXPECT_FALSE(objects[1].is_bookmark_target);
    EXPECT_FALSE(objects[1].get_list()->is_bookmark_target);
}

// Several destinations on one block: the block keeps the last, the others become its aliases
// (each once, however many links name it), and a destination below every block binds nothing.
TEST(WordBookmarks, DestinationsSharingABlockBecomeAliasesOfTheOneItCarries) {
    TextObject top = text_of({line_of({span_of("top")})}, Rect(72, 72, 300, 90));
    TextObject low = text_of({line_of({span_of("low")})}, Rect(72, 300, 300, 320));
    Page page = page_of({block_of(kParagraph, top), block_of(kParagraph, low)});
    // 792 - y from the top: 72, 80 and 85 fall on "top", 200 on "low", 700 below every block.
    page.bookmark_points = {Point{72, 720}, Point{60, 712}, Point{72, 720},
                            Point{90, 592}, Point{50, 707}, Point{10, 92}};
    BindingConverter converter;
    converter.bind_bookmarks_for_objects(page);
    const auto& objects = page.sections[0].columns[0].objects;
    // (50, 707) is the last destination to fall on "top", so it replaces the two before it. "low"
    // is bound from 200, well above its top edge, since just its bottom at 320 is compared.
    EXPECT_EQ(objects[0].get_text()->bookmark_x, 50.0f);
    EXPECT_EQ(objects[1].get_text()->bookmark_x, 90.0f);
    using Alias = std::pair<Point, Point>;
    // A pair holds the destination the block carries, then the alias. (72, 720) was given twice
    // but appears once, and the pairs name the final destination, not the one carried when the
    // alias was met.
    EXPECT_EQ(page.bookmark_aliases,
              (std::vector<Alias>{{Point{50, 707}, Point{60, 712}}, {Point{50, 707}, Point{72, 720}}}));
}

// Every destination of a page gets its bookmark: aliases beside the one their block carries, a
// table's at its first cell, and one that no written block took at the page's start.
TEST(WordBookmarks, EveryDestinationOfAPageGetsItsBookmark) {
    TextObject t = text_of({line_of({span_of("Heading")})});
    t.is_bookmark_target = true;
    t.bookmark_x = 72.0f;
    t.bookmark_y = 700.0f;
    TableObject table = grid_table(1, 2);
    add_cell(table, 1, 1, 1, 1, "cell");
    add_cell(table, 1, 1, 2, 2, "other");
    table.is_bookmark_target = true;
    table.bookmark_x = 80.0f;
    table.bookmark_y = 600.0f;
    // The blocks are bound by hand in the state that the binding step leaves behind, so the writer
    // is tested apart from it.
    Page page = page_of({block_of(kParagraph, t), block_of(kStandardTable, table)}, 1);
    // The four points are the alias, the heading's own, the table's and one at the foot of the
    // page that no block carries.
    page.bookmark_points = {Point{60, 710}, Point{72, 700}, Point{80, 600}, Point{10, 5}};
    page.bookmark_aliases = {{Point{72, 700}, Point{60, 710}}};
    Saved s;
    save({page}, s);
    docx_test::Xml xml(s.document);
    // The heading's paragraph has its own bookmark and that of the alias, so links to either place
    // lead to it.
    EXPECT_EQ(xml.count("//w:p[w:r/w:t='Heading']/w:bookmarkStart"), 2u);
    EXPECT_EQ(xml.count("//w:p[w:r/w:t='Heading']/w:bookmarkStart[@w:name='_bookmark_0_60_710']"), 1u);
    EXPECT_EQ(xml.count("//w:tc[1]/w:p/w:bookmarkStart[@w:name='_bookmark_0_80_600']"), 1u);
    EXPECT_EQ(xml.count("//w:bookmarkStart[@w:name='_bookmark_0_10_5']"), 1u);
    // Names stay unique.
    EXPECT_EQ(xml.count("//w:bookmarkStart"), 4u);
}

TEST(WordHeadings, TitleBlocksTakeTheHeadingStyleOfTheirSizeRank) {
    // The kind is set on the text as well as on the wrapper, so that the two agree that the block
    // is a title.
    const auto title = [](const std::string& words, float size, float top) {
        TextObject t = text_of({line_of({span_of(words, size)})}, Rect(72, top, 300, top + size));
        t.type = kTitle;
        return block_of(kTitle, t);
    };
    Saved s;
    // Sizes ranked over the whole document: 20 is level 1 on both pages, 14 level 2.
    save({page_of({title("Annual review", 20, 72), block_of(kParagraph, text_of({line_of({span_of("Body", 10)})})),
                   title("Costs", 14, 200)},
                  1),
          page_of({title("Outlook", 20, 72), title("Staff", 14, 120)}, 2)},
         s);
    docx_test::Xml xml(s.document);
    const std::vector<std::pair<std::string, std::string>> want{
        {"Annual review", "Heading1"}, {"Costs", "Heading2"}, {"Outlook", "Heading1"}, {"Staff", "Heading2"}};
    for (const auto& [words, style] : want) {
        const std::string path = "//w:p[w:r/w:t='" + words + "']/w:pPr/w:pStyle/@w:val";
        EXPECT_EQ(xml.attr(path.c_str()), style) << words;
    }
    // The body text is smaller than the titles but is no title block, so it is not ranked and gets
    // no style.
    EXPECT_EQ(xml.count("//w:p[w:r/w:t='Body']/w:pPr/w:pStyle"), 0u);
    // The styles carry the outline levels a reader's navigation shows.
    docx_test::Xml styles(s.styles);
    // Outline levels count from 0, heading styles from 1.
    EXPECT_EQ(styles.attr("//w:style[@w:styleId='Heading1']/w:pPr/w:outlineLvl/@w:val"), "0");
    EXPECT_EQ(styles.attr("//w:style[@w:styleId='Heading2']/w:pPr/w:outlineLvl/@w:val"), "1");
}

// An entry's page label goes to the right tab: an entry measured as set right keeps its title at
// its indent, and the tab draws a leader only where the line had one that is not kept as text
// (a title still ending in its dots, or an entry set without leaders, gets a bare tab).
TEST(WordToc, EntriesKeepTheirTitlesAtTheIndentAndDrawNoSecondLeader) {
    const struct {
        const char* name;
        const char* title;
        CatalogueTabType leader;
        AlignmentType alignment;
        // The entry measured as set right expects "start" as well: with right alignment the whole
        // line would move to the right and its tab would no longer separate title and page number.
        const char* jc;      // expected paragraph alignment
        const char* dotted;  // expected tab leader, "" for none
    } cases[] = {
        {"dots taken out", "Introduction", kLeaderDot, kAlignLeft, "start", "dot"},
        {"dots kept in the title", "Introduction . . . . . . .", kLeaderDot, kAlignLeft, "start", ""},
        {"no leader", "Introduction", kLeaderNone, kAlignLeft, "start", ""},
        {"measured as set right", "Introduction", kLeaderDot, kAlignRight, "start", "dot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second entry is an ordinary one, so the level's style is not settled by the changed
        // entry alone.
        CatalogueObject toc = toc_of({{c.title, 2, "", 0.0f}, {"Network", 4, "", 0.0f}});
        toc.entries[0].leader = c.leader;
        toc.entries[0].text.horizontal_alignment = c.alignment;
        quarnel::core::finalize_docx_catalogue_style_contract(toc);
        Saved s;
        save({page_of({block_of(kCatalogue, toc)}, 1)}, s);
        docx_test::Xml xml(s.document);
        // Takes the first paragraph with a tab stop, which is the entry changed above.
        const std::string p = "(//w:p[w:pPr/w:tabs/w:tab])[1]";
        EXPECT_EQ(xml.attr((p + "/w:pPr/w:jc/@w:val").c_str()), c.jc);
        // An absent attribute reads as an empty string, so "" in the table means that the tab has
        // no leader.
        EXPECT_EQ(xml.attr((p + "/w:pPr/w:tabs/w:tab/@w:leader").c_str()), c.dotted);
    }
}
