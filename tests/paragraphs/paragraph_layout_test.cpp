// Paragraph blocks from region lines, their layout in a column, layout evidence and line spacing.

#include <gtest/gtest.h>

#include "../layout/paragraph_fixtures.h"
#include "layout_needs_cases.h"
#include "paragraphs/page_layout.h"
#include "paragraphs/text_parser.h"

namespace {

using olvan::common::LayoutNeeds;
using qel_test::kFlowingNeeds;
using qel_test::kSheetNeeds;
using qel_test::kTextLayerNeeds;
using qel_test::kWordFlowNeeds;
using namespace paragraph_test;
using quarnel::core::ParagraphLayoutSteps;
using quarnel::core::TextParser;

// The region type decides the box of the block: a paragraph or ordered list shrinks to the union
// of its lines, an unordered list or formula keeps the region's rectangle, and a title without
// lines gets an empty one. No case may drop the block.
TEST(ParagraphBlocks, ParseBuildsOneBlockPerRegion) {
    struct Case {
        ObjectType type;
        bool with_lines;
        Rect expected_rect;
    };
    const Rect region_rect(90, 90, 300, 140);
    const std::vector<Case> cases = {
        {kParagraph, true, Rect(100, 100, 250, 124)},
        {kOrderedList, true, Rect(100, 100, 250, 124)},
        {kUnorderedList, true, region_rect},
        {kFormula, true, region_rect},
        {kTitle, false, Rect()},
    };
    for (const auto& c : cases) {
        // The last argument is the region's number, which has to come back as the block's number
        // below.
        Object region(c.type, region_rect, 0.9f, 4);
        std::vector<TextLine> lines;
        if (c.with_lines) lines = {line_lr(100, 250, 100), line_lr(100, 200, 114)};
        std::vector<PageObject> objects;
        EXPECT_TRUE(TextParser::parse(region, objects, lines));
        // parse takes the lines over, so a caller must not expect to find them in its vector
        // afterwards.
        EXPECT_TRUE(lines.empty());
        ASSERT_EQ(objects.size(), 1u);
        const PageObject& object = objects[0];
        EXPECT_EQ(object.type, c.type);
        const TextObject* text = object.get_text();
        ASSERT_NE(text, nullptr) << c.type;
        EXPECT_EQ(text->rect, c.expected_rect) << c.type;
        EXPECT_EQ(object.rect, c.expected_rect) << c.type;
        EXPECT_EQ(text->lines.size(), c.with_lines ? 2u : 0u);
        EXPECT_EQ(text->number, 4);
        // Alignment is left undecided here; the layout calls tested further down settle it.
        EXPECT_EQ(text->horizontal_alignment, kAlignNone);
        EXPECT_EQ(text->vertical_alignment, kAlignNone);
    }
}

// One line counts as one row while its box is not much taller than its line height: 16 over 10
// passes and 16.5 over 10 does not. Two lines fail even at normal height, and with a line height
// of 0 the box is not judged.
TEST(ParagraphBlocks, SingleVisualRow) {
    auto block = [](float line_height, float box_height, int lines) {
        std::vector<TextLine> rows;
        for (int i = 0; i < lines; ++i) rows.push_back(line_lr(100, 300, 100 + 20.0f * i));
        TextObject t = block_of(rows);
        // The box is stretched apart from the line height, because the ratio of the two is what is
        // being tested.
        for (auto& l : t.lines) {
            l.bbox.bottom = l.bbox.top + box_height;
            for (auto& s : l.spans) s.style.line_height = line_height;
        }
        t.rect = Rect(100, 100, 300, 100 + 20.0f * (lines - 1) + box_height);
        return t;
    };
    EXPECT_TRUE(TextParser::is_single_visual_row(block(10, 16, 1)));
    EXPECT_FALSE(TextParser::is_single_visual_row(block(10, 16.5f, 1)));
    EXPECT_FALSE(TextParser::is_single_visual_row(block(10, 10, 2)));
    EXPECT_TRUE(TextParser::is_single_visual_row(block(0, 40, 1)));  // no line height to judge by
}

TEST(ParagraphBlocks, ProcessLayoutSetsSpaceBeforeAndLineSpacingOutsideWord) {
    const Rect column(100, 50, 500, 800);
    // The block starts at 100. A previous bottom of 80 leaves a space of 20; 120 overlaps the
    // block and must give 0, not -20.
    for (float previous_bottom : {80.0f, 120.0f}) {
        TextObject word = block_lr({{100, 500}, {100, 500}, {100, 300}});
        // A copy that gets the line clean-up alone is the reference, so the test does not depend
        // on which spacing values the clean-up leaves.
        TextObject cleaned = word;
        cleaned.cleanup(false);
        TextParser::process_layout(column, previous_bottom, kWordFlowNeeds, &word, false);
        EXPECT_FLOAT_EQ(word.space_before, std::max(0.0f, 100.0f - previous_bottom));
        // Word keeps the spacing the line clean-up left; it is decided from font metrics later.
        EXPECT_EQ(word.line_spacing_rule, cleaned.line_spacing_rule);
        EXPECT_EQ(word.line_spacing, cleaned.line_spacing);
        // The first two lines fill the column from 100 to 500 and the last one stops short, which
        // reads as justified.
        EXPECT_EQ(word.horizontal_alignment, kAlignJustify);
    }
    TextObject html = block_lr({{100, 500}, {100, 500}, {100, 300}});
    TextParser::process_layout(column, 90.0f, kFlowingNeeds, &html, false);
    EXPECT_EQ(html.line_spacing_rule, kLineSpacingExact);
    EXPECT_FLOAT_EQ(html.line_spacing, 14.0f);
    // The gap of 100 - 90 = 10, plus the first line's height of 10, minus the pitch of 14, gives
    // 6. An exact pitch already holds 4 points above the first line, which would otherwise be
    // counted twice.
    EXPECT_FLOAT_EQ(html.space_before, 10.0f + 10.0f - 14.0f);
    // A null block must be accepted; the check is that the call returns.
    TextParser::process_layout(column, 0.0f, kFlowingNeeds, nullptr, false);
}

// One row given by its left and right edges, in a column that runs from 0 to 500.
struct RightCase {
    const char* name;
    LayoutNeeds needs;
    ObjectType block_type;
    float left, right;
    AlignmentType expected;
    bool tabbed = false;  // the row's cells stand at tab stops
};

// The row from 290 to 490 has 290 points free on its left and 10 on its right. From 30 to 495 it
// is 465 wide, 0.93 of the column, and so wide a row says nothing about its side. The remaining
// cases each take away one condition: the gap, the block type, the format or the absence of tab
// stops.
TEST(HorizontalLayout, WordSingleRowPushedRightBecomesRightAligned) {
    const Rect column(0, 50, 500, 800);
    const std::vector<RightCase> cases = {
        {"Word, right gap 10, left gap 290", kWordFlowNeeds, kParagraph, 290, 490, kAlignRight},
        {"Word, left gap 20", kWordFlowNeeds, kParagraph, 20, 220, kAlignLeft},
        {"Word, list block", kWordFlowNeeds, kOrderedList, 290, 490, kAlignLeft},
        {"Word, wider than 0.92 of the column", kWordFlowNeeds, kParagraph, 30, 495, kAlignLeft},
        {"other format", kFlowingNeeds, kParagraph, 290, 490, kAlignLeft},
        // Set from the right, the row would move its stops by the slack its width leaves.
        {"Word, a row of cells at tab stops", kWordFlowNeeds, kParagraph, 290, 490, kAlignLeft, true},
    };
    for (const auto& c : cases) {
        TextObject text = block_lr({{c.left, c.right}}, c.block_type);
        // The stops are set before the layout because it reads them when it chooses the side.
        if (c.tabbed) text.tab_stops = {320.0f, 400.0f};
        TextParser::parse_horizontal_layout(column, c.needs, &text, false);
        EXPECT_EQ(text.horizontal_alignment, c.expected) << c.name;
    }
}

// The value from 2 to 98 takes 96 of the cell's 100 points. Its margins are equal, but so small
// that they do not show centring, so it becomes left-aligned and the flag records the full width.
// From 30 to 80 the margins are 30 and 20, which still passes for centred.
TEST(HorizontalLayout, ExcelCellValueFillingItsCellIsLeftWithTheFillFlag) {
    const Rect cell(0, 0, 100, 30);
    TextObject value = block_of({line_of({filled_span(2, 98, 5)})});
    TextParser::parse_horizontal_layout(cell, kSheetNeeds, &value, true);
    EXPECT_EQ(value.horizontal_alignment, kAlignLeft);
    EXPECT_TRUE(value.fills_width);
    TextObject centred = block_of({line_of({filled_span(30, 80, 5)})});
    TextParser::parse_horizontal_layout(cell, kSheetNeeds, &centred, true);
    EXPECT_EQ(centred.horizontal_alignment, kAlignCenter);
    EXPECT_FALSE(centred.fills_width);
}

TEST(HorizontalLayout, WordCentredRecognisedTextThatWrapsIsJustified) {
    // Three centred lines; the first line's successor would not have fitted after it.
    const Rect column(100, 50, 500, 800);
    // Both rounds use the same geometry, so a different result can come from the recognised flag
    // alone.
    for (bool ocr : {true, false}) {
        // 71, 58 and 12 glyphs of 5 points centred near 300; "alongside" (45) needs more than the
        // 25 points left after the first line.
        TextObject text = block_of(
            {line_of({span_at("wrapping words of a centred block of text that ends near the right side", 120, 100)}),
             line_of({span_at("alongside another row of words in it that is a bit shorter", 150, 114)}),
             line_of({span_at("a short tail", 270, 128)})});
        for (auto& l : text.lines) {
            for (auto& s : l.spans) {
                s.is_ocr = ocr;
                s.ocr_line_id = ocr ? 1 : 0;
            }
        }
        TextParser::parse_horizontal_layout(column, kWordFlowNeeds, &text, false);
        EXPECT_EQ(text.horizontal_alignment, ocr ? kAlignJustify : kAlignCenter) << ocr;
    }
}

// Calls the last step directly with no alignment found. The first line starts at 112 and the block
// at 100, which gives an indent of 12; the third line at 120 does not change that.
TEST(HorizontalLayout, NoAlignmentBecomesLeftWithTheFirstLineIndent) {
    const Rect column(100, 50, 500, 800);
    TextObject text = block_lr({{112, 300}, {100, 450}, {120, 350}});
    ParagraphLayoutSteps::apply_paragraph_layout_evidence(column, kFlowingNeeds, kAlignNone, kAlignNone, 0, 0, 0, 0,
                                                          100, 450, false, false, &text);
    EXPECT_EQ(text.horizontal_alignment, kAlignLeft);
    EXPECT_FLOAT_EQ(text.first_line_indent, 12.0f);

    // Here the first line starts at 100 and the others at 118, so the offset of 18 is reported as
    // a hanging indent instead.
    TextObject hanging = block_lr({{100, 450}, {118, 450}, {118, 300}});
    ParagraphLayoutSteps::apply_paragraph_layout_evidence(column, kFlowingNeeds, kAlignNone, kAlignNone, 0, 0, 0, 0,
                                                          100, 450, false, false, &hanging);
    EXPECT_FLOAT_EQ(hanging.hanging_indent, 18.0f);
}

// The glyphs start at 203 and the box at 200. Measured from the column's left edge at 100, the
// left indent is therefore 103 and not 100.
TEST(HorizontalLayout, WordSpacesComeFromTheGlyphExtent) {
    const Rect column(100, 50, 500, 800);
    TextObject centred = block_lr({{200, 400}});
    ParagraphLayoutSteps::apply_paragraph_layout_evidence(column, kWordFlowNeeds, kAlignCenter, kAlignNone, 100, 100, 5,
                                                          0, 203, 397, true, true, &centred);
    EXPECT_EQ(centred.left_indent, 0.0f);  // one centred OCR line: no spaces
    EXPECT_EQ(centred.right_indent, 0.0f);
    EXPECT_EQ(centred.first_line_indent, 0.0f);
    EXPECT_TRUE(centred.fills_width);

    TextObject left = block_lr({{200, 400}, {200, 380}});
    // Negative infinity stands for a right glyph edge that was not found. The block's right edge
    // at 400 is used in its place, which leaves 500 - 400 = 100.
    ParagraphLayoutSteps::apply_paragraph_layout_evidence(column, kWordFlowNeeds, kAlignLeft, kAlignNone, 100, 100, 0,
                                                          0, 203, -std::numeric_limits<float>::infinity(), false, false,
                                                          &left);
    EXPECT_FLOAT_EQ(left.left_indent, 103.0f);
    EXPECT_FLOAT_EQ(left.right_indent, 100.0f);  // the block's own right when no glyph edge is known
}

TEST(HorizontalLayout, TabStopsOnlyForLeftParagraphs) {
    const Rect column(100, 50, 500, 800);
    // "Name      Value" on one line becomes a tabbed row with a stop; a justified block gets none.
    TextObject row = block_of({line_of({span_at("Name", 100, 100), span_at("Value", 200, 100)})});
    TextParser::parse_horizontal_layout(column, kFlowingNeeds, &row, false);
    EXPECT_EQ(row.horizontal_alignment, kAlignLeft);
    // "Value" stands at 200 and the left edge at 100, so the stop is 100: stops are distances from
    // that edge, not page positions.
    EXPECT_EQ(row.tab_stops, (std::set<float>{100.0f}));
    // The tab is stored on the span that follows it.
    EXPECT_EQ(row.lines[0].spans[1].tab_count, 1);

    // The same two words, but a third span carries the row on to 500 and the next two lines fill
    // the column. The block is justified, and the gap after "Name" must not leave a stop behind.
    TextObject justified =
        block_of({line_of({span_at("Name", 100, 100), span_at("Value", 200, 100), filled_span(230, 500, 100)}),
                  line_lr(100, 500, 114), line_lr(100, 500, 128), line_lr(100, 200, 142)});
    TextParser::parse_horizontal_layout(column, kFlowingNeeds, &justified, false);
    EXPECT_EQ(justified.horizontal_alignment, kAlignJustify);
    EXPECT_TRUE(justified.tab_stops.empty());
}

// The pitch is divided by the single line of 12: 18 gives 1.5, and 14 gives 1.1667, which is
// rounded to 1.17. 12 gives 1.0 and 10 gives 0.83, and both are raised to the lower limit of 1.02.
TEST(LineSpacing, MultipleOfTheSingleLineFromLineCentres) {
    struct Case {
        const char* name;
        float pitch;
        float expected;
    };
    const std::vector<Case> cases = {
        {"1.5-spaced", 18.0f, 1.5f},
        {"14 apart over 12", 14.0f, 1.17f},
        {"single spaced never below 1.02", 12.0f, 1.02f},
        {"tighter than single", 10.0f, 1.02f},
    };
    for (const auto& c : cases) {
        std::vector<TextLine> lines;
        for (int i = 0; i < 3; ++i) lines.push_back(line_lr(100, 400, 100 + c.pitch * i));
        TextObject text = block_of(lines);
        for (auto& l : text.lines) {
            for (auto& s : l.spans) {
                // With these two values on the spans the result is a multiple; the next test
                // leaves them out and gets an exact pitch.
                s.visual_size = 10.0f;
                s.style.line_height = 12.0f;
            }
        }
        ParagraphLayoutSteps::resolve_paragraph_line_spacing(&text, kFlowingNeeds);
        EXPECT_EQ(text.line_spacing_rule, kLineSpacingMultiple) << c.name;
        EXPECT_NEAR(text.line_spacing, c.expected, 1e-5f) << c.name;
    }
}

TEST(LineSpacing, ExactPitchWithoutSizeHints) {
    // Three 10-point lines 14 apart: pitch 14; the space before absorbs the first line's leading.
    TextObject text = block_lr({{100, 400}, {100, 400}, {100, 300}});
    text.space_before = 10.0f;
    ParagraphLayoutSteps::resolve_paragraph_line_spacing(&text, kFlowingNeeds);
    EXPECT_EQ(text.line_spacing_rule, kLineSpacingExact);
    EXPECT_FLOAT_EQ(text.line_spacing, 14.0f);
    EXPECT_FLOAT_EQ(text.space_before, 6.0f);  // 10 + 10 - 14

    // A single line has no pitch to measure, so its height serves as the spacing and the space
    // before stays as it was.
    TextObject one = block_lr({{100, 400}});
    one.space_before = 3.0f;
    ParagraphLayoutSteps::resolve_paragraph_line_spacing(&one, kFlowingNeeds);
    EXPECT_EQ(one.line_spacing_rule, kLineSpacingExact);
    EXPECT_FLOAT_EQ(one.line_spacing, 10.0f);  // the block's height
    EXPECT_FLOAT_EQ(one.space_before, 3.0f);

    // The space before would be 0 + 10 - 14 = -4. It is held at 0 and half of the missing 4 points
    // comes off the pitch, giving 12.
    TextObject tight = block_lr({{100, 400}, {100, 400}});
    tight.space_before = 0.0f;
    ParagraphLayoutSteps::resolve_paragraph_line_spacing(&tight, kFlowingNeeds);
    EXPECT_FLOAT_EQ(tight.line_spacing, 14.0f - 4.0f / 2.0f);  // negative space folded into the pitch
    EXPECT_FLOAT_EQ(tight.space_before, 0.0f);

    TextObject word = block_lr({{100, 400}, {100, 400}});
    ParagraphLayoutSteps::resolve_paragraph_line_spacing(&word, kWordFlowNeeds);
    // For Word this step writes no spacing at all.
    EXPECT_EQ(word.line_spacing, 0.0f);
}

// An unknown centre keeps its place in the count. 10, 24 and 52 stand at positions 0, 1 and 3,
// which fits 14 per line; closing the gap would give 21. Centres that run upwards give a positive
// advance too, and one known centre is not enough, so the result is 0.
TEST(LineSpacing, LeastSquaresAdvance) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(quarnel::utils::resolve_uniform_line_advance_from_centers({10, 24, nan, 52}), 14.0f);
    EXPECT_FLOAT_EQ(quarnel::utils::resolve_uniform_line_advance_from_centers({50, 36, 22}), 14.0f);
    EXPECT_EQ(quarnel::utils::resolve_uniform_line_advance_from_centers({10, nan}), 0.0f);
}

}  // namespace

namespace {

// Two lines in one band (centres 10 below `top`) whose baselines lie 10 points apart: "main
// text" from x and "raised" 50 points further on, one row for the band test, two visual rows.
std::vector<TextLine> raised_row(float x, float top) {
    TextSpan main = span_at("main text", x, top);
    // This box runs from top to top + 20 and the raised one from top + 4 to top + 16, so both are
    // centred at top + 10. The origins still differ, and they are what sets the two rows apart.
    for (auto& c : main.chars) c.box.bottom = top + 20.0f;
    // The box of the span has to be rebuilt after its characters change, or it would keep the old
    // height.
    main.bbox = union_char_boxes(main.chars);
    TextSpan raised = span_at("raised", x + 50.0f, top + 4.0f);
    for (auto& c : raised.chars) {
        c.box.bottom = top + 16.0f;
        c.origin.y = top - 2.0f;
    }
    raised.bbox = union_char_boxes(raised.chars);
    return {line_of({main}), line_of({raised})};
}

TEST(ParagraphBlocks, WordKeepsARaisedRowThatSharesTheBandOfItsLine) {
    // Word keeps the two visual rows apart; other formats join them.
    auto make = []() { return block_of(raised_row(100, 100)); };
    const Rect column(100, 50, 500, 800);
    // process_layout changes the block in place, so each format starts from a new one.
    TextObject word = make();
    TextParser::process_layout(column, 0.0f, kWordFlowNeeds, &word, false);
    EXPECT_EQ(word.lines.size(), 2u);
    TextObject html = make();
    TextParser::process_layout(column, 0.0f, kFlowingNeeds, &html, false);
    EXPECT_EQ(html.lines.size(), 1u);
}

TEST(ParagraphBlocks, PlainTextCleansTheLinesAndMeasuresOnlyRecognisedText) {
    // Lines centred in the column over three rows, then a raised row in the band of the last: the
    // clean-up every format but Word runs joins the last two, and the full layout finds a centred
    // paragraph. Plain text writes only the text: it gets the joined lines and no measures, but
    // recognised text, whose fitting reads them, is measured as for any format.
    auto make = [](bool recognised) {
        // These two lines are centred at 300, the middle of the column. The raised pair joins to a
        // row from about 250 to 330, close enough to keep the block centred.
        TextObject block = block_lr({{150, 450}, {200, 400}});
        for (TextLine& line : raised_row(250, 128)) block.lines.push_back(std::move(line));
        // Lines added after the block was built are not in its rectangle, so it is widened by
        // hand.
        block.rect.union_rect(block.lines[2].bbox);
        block.rect.union_rect(block.lines[3].bbox);
        for (auto& line : block.lines) {
            for (auto& span : line.spans) span.is_ocr = recognised;
        }
        return block;
    };
    const Rect column(0, 50, 600, 800);
    LayoutNeeds plain = qel_test::kTextOnlyNeeds;
    // Pins the premise: if this kind of output asked for paragraph geometry, the comparison below
    // would test something else.
    ASSERT_FALSE(plain.paragraph_geometry);
    for (bool recognised : {false, true}) {
        SCOPED_TRACE(recognised ? "recognised" : "read from the page");
        TextObject full = make(recognised);
        TextParser::process_layout(column, 80.0f, kFlowingNeeds, &full, false);
        // The reference must have found an alignment and a space, or the undecided alignment and
        // zero expected of plain text would prove nothing.
        ASSERT_EQ(full.horizontal_alignment, kAlignCenter);
        ASSERT_GT(full.space_before, 0.0f);

        TextObject text = make(recognised);
        TextParser::process_layout(column, 80.0f, plain, &text, false);
        // Four lines went in, so three show that the raised row was joined. It is fatal because
        // the loop below indexes both blocks.
        ASSERT_EQ(text.lines.size(), 3u);
        ASSERT_EQ(text.lines.size(), full.lines.size());
        for (std::size_t i = 0; i < text.lines.size(); ++i) {
            EXPECT_EQ(text.lines[i].get_text(), full.lines[i].get_text()) << i;
            EXPECT_EQ(text.lines[i].bbox, full.lines[i].bbox) << i;
        }
        EXPECT_EQ(text.rect, full.rect);
        if (recognised) {
            EXPECT_EQ(text.horizontal_alignment, full.horizontal_alignment);
            EXPECT_FLOAT_EQ(text.space_before, full.space_before);
            EXPECT_EQ(text.line_spacing_rule, full.line_spacing_rule);
            EXPECT_FLOAT_EQ(text.line_spacing, full.line_spacing);
        } else {
            EXPECT_EQ(text.horizontal_alignment, kAlignNone);
            EXPECT_FLOAT_EQ(text.space_before, 0.0f);
            EXPECT_TRUE(text.tab_stops.empty());
        }
    }
}

}  // namespace

namespace {

// Runs the full layout for four columns and five kinds of output, 20 combinations in all. The
// exact result is left open; the block must keep some lines and its tab stops must be finite.
TEST(ParagraphBlocks, DamagedGeometryIsLaidOutWithoutFailing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A normal column, a default one, one whose left and right are not numbers, and one of zero
    // width.
    const std::vector<Rect> columns = {Rect(100, 50, 500, 800), Rect(), Rect(nan, 0, nan, 10), Rect(0, 0, 0, 0)};
    for (const Rect& column : columns) {
        for (const LayoutNeeds& needs :
             {kWordFlowNeeds, kSheetNeeds, kFlowingNeeds, kTextLayerNeeds, qel_test::kTextOnlyNeeds}) {
            TextObject text = block_lr({{100, 500}, {120, 480}, {100, 300}, {100, 500}, {140, 460}});
            text.lines[1].spans[0].chars[2].origin.x = nan;
            // The left edge lies to the right of the right edge, both infinite, so widths taken
            // from this box are not finite either.
            text.lines[1].spans[0].chars[3].box = Rect(inf, 0, -inf, 1);
            text.lines[2].bbox = Rect(nan, nan, nan, nan);
            text.lines[3].spans.push_back(TextSpan{});  // a span without chars
            text.lines.push_back(TextLine{});           // a line without spans
            // Index 4 is still the fifth original line, since the empty line was added behind it.
            text.lines[4].spans[0].style.font_size = 0.0f;
            // The last argument follows sheet_cells, so that the sheet case is laid out as a table
            // cell.
            TextParser::process_layout(column, 10.0f, needs, &text, needs.sheet_cells);
            EXPECT_FALSE(text.lines.empty());
            for (float stop : text.tab_stops) EXPECT_TRUE(std::isfinite(stop));
        }
    }
}

}  // namespace
