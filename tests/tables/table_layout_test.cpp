// A table laid out in its column: distances, cell boxes, paragraph order and alignment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_needs_cases.h"
#include "table_cells_test_support.h"
#include "tables/table_layout.h"
#include "tables/table_parser.h"

namespace {

using qel_test::kFlowingNeeds;
using namespace table_cells_test;
using olvan::common::TextLine;
using olvan::common::TextObject;
using quarnel::core::TableParser;

TextObject paragraph(const std::string& text, float left, float top) {
    TextLine line;
    line.spans.push_back(make_span(text, left, top));
    line.cleanup();
    TextObject p;
    p.lines.push_back(line);
    p.cleanup();
    return p;
}

// The grid starts at (100, 100). A previous bottom of 97 leaves a space of 3; one of 105 lies
// below the table's top, and the -5 becomes 0. The left indent has no such floor: a column
// starting at 105 gives 100 - 105 = -5.
TEST(TableLayout, DistancesFromTheObjectAboveAndTheColumnEdge) {
    struct Case {
        float previous_bottom;
        float column_left;
        float space_before;
        float left;
    };
    for (const Case& c : {Case{97, 100, 3, 0}, Case{105, 100, 0, 0}, Case{90, 105, 10, -5}}) {
        TableObject t = make_grid(100, 100, 1, 1, 20, 100);
        t.cell_texts.resize(1);
        TableParser::process_layout(Rect(c.column_left, 0, 500, 800), c.previous_bottom, kFlowingNeeds, &t);
        EXPECT_FLOAT_EQ(t.space_before, c.space_before);
        EXPECT_FLOAT_EQ(t.left_indent, c.left);
    }
}

// The inset is one point on each side: 10..110 becomes 11..109 and 20..40 becomes 21..39. Layout
// writes into the table it is given, so insetting again on the second pass would give 12..108.
TEST(TableLayout, CellBoxesAreInsetOnceAndASecondLayoutChangesNothing) {
    TableObject t;
    t.rows = t.cols = 1;
    t.rect = Rect(10, 20, 110, 40);
    t.cell_positions.push_back({CellPosition{}, Rect(10, 20, 110, 40)});
    t.cell_texts.push_back({paragraph("Total", 15, 25)});
    TableParser::process_layout(Rect(0, 0, 500, 800), 0, kFlowingNeeds, &t);
    EXPECT_EQ(t.cell_positions[0].second, Rect(11, 21, 109, 39));
    const TableObject once = t;
    TableParser::process_layout(Rect(0, 0, 500, 800), 0, kFlowingNeeds, &t);
    EXPECT_EQ(t.cell_positions[0].second, Rect(11, 21, 109, 39));
    EXPECT_EQ(t.cell_texts[0][0].horizontal_alignment, once.cell_texts[0][0].horizontal_alignment);
    EXPECT_FLOAT_EQ(t.cell_texts[0][0].left_indent, once.cell_texts[0][0].left_indent);
    EXPECT_EQ(t.cell_texts[0][0].vertical_alignment, once.cell_texts[0][0].vertical_alignment);
}

// Indents are measured from the inset box, not from the grid: the text runs from 171 to 196, so
// 171 - 101 = 70 and 201 - 196 = 5. From the grid's 100..202 they would be 71 and 6.
TEST(TableLayout, SingleRowNearTheRightEdgeIsRightAligned) {
    // Inset cell 101..201 (100 wide); "12345" is 25 wide.
    TableObject t = make_grid(100, 100, 1, 1, 20, 102);
    t.cell_texts = {{paragraph("12345", 171, 105)}};  // 70 from the left, 5 from the right
    TableParser::process_layout(Rect(0, 0, 500, 800), 0, kFlowingNeeds, &t);
    const TextObject& p = t.cell_texts[0][0];
    EXPECT_EQ(p.horizontal_alignment, olvan::common::kAlignRight);
    EXPECT_FLOAT_EQ(p.left_indent, 70.0f);
    EXPECT_FLOAT_EQ(p.right_indent, 5.0f);
}

// The input order is the reverse of the wanted one. "right" and "left" share the top 110, so their
// left edges decide; "below" starts 30 lower and comes last although its left edge equals that of
// "left".
TEST(TableLayout, ParagraphsSideBySideAreOrderedLeftToRightStackedTopToBottom) {
    TableObject t = make_grid(100, 100, 1, 1, 60, 200);
    t.cell_texts = {{paragraph("below", 110, 140), paragraph("right", 200, 110), paragraph("left", 110, 110)}};
    TableParser::process_layout(Rect(0, 0, 500, 800), 0, kFlowingNeeds, &t);
    ASSERT_EQ(t.cell_texts[0].size(), 3u);
    EXPECT_EQ(t.cell_texts[0][0].get_text(), "left");
    EXPECT_EQ(t.cell_texts[0][1].get_text(), "right");
    EXPECT_EQ(t.cell_texts[0][2].get_text(), "below");
}

TEST(TableLayout, ContentInTheUpperPartOfATallCellIsTopAligned) {
    TableObject t = make_grid(100, 100, 1, 1, 60, 200);
    t.cell_texts = {{paragraph("top", 110, 103)}};
    TableParser::process_layout(Rect(0, 0, 500, 800), 0, kFlowingNeeds, &t);
    EXPECT_EQ(t.cell_texts[0][0].vertical_alignment, olvan::common::kAlignTop);
}

// A header row and three body rows of one column, 200 wide (inset 198).
TableObject column_of_three(const std::vector<float>& lefts) {
    TableObject t = make_grid(100, 100, 4, 1, 20, 200);
    // With fewer than three values in lefts the remaining body cells keep an empty paragraph list.
    // Text tops lie 5 below their row's top: 105 for the header, then 125, 145 and 165.
    t.cell_texts.resize(4);
    t.cell_texts[0] = {paragraph("Head", 102, 105)};
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        t.cell_texts[i + 1] = {paragraph("abcd", lefts[i], 125 + 20 * static_cast<float>(i))};
    }
    return t;
}

TEST(TableLayout, BodyCellsOfAColumnFollowTheirMajorityAlignment) {
    // "abcd" is 20 wide; at 275 it ends 4 before the inset right edge (299): right-aligned.
    struct Case {
        std::vector<float> lefts;
        olvan::common::AlignmentType third;
    };
    // The first body text is at 275 in all three cases and ends right-aligned even in the second,
    // where two left-aligned cells outvote it. In the first case the lone text at 103 takes the
    // alignment of the other two.
    for (const Case& c : {Case{{275, 275, 103}, olvan::common::kAlignRight},  // 2 of 3 right
                          Case{{275, 103, 103}, olvan::common::kAlignLeft},   // 2 of 3 left
                          Case{{275, 103}, olvan::common::kAlignLeft}}) {     // 1 : 1, no consensus
        TableObject t = column_of_three(c.lefts);
        TableParser::process_layout(Rect(0, 0, 500, 800), 0, kFlowingNeeds, &t);
        // The header is entry 0, so this is the index of the last body cell with text. For two
        // values it is 2; entry 3 is empty there and has no [0].
        const std::size_t last = c.lefts.size();
        EXPECT_EQ(t.cell_texts[last][0].horizontal_alignment, c.third);
        EXPECT_EQ(t.cell_texts[1][0].horizontal_alignment, olvan::common::kAlignRight);  // turns back to right
        EXPECT_EQ(t.cell_texts[0][0].horizontal_alignment, olvan::common::kAlignLeft);   // header keeps its own
    }
}

}  // namespace

// The lines a cell paragraph shows: its text lines plus its forced breaks, or as many as the
// distinct recognised source lines it was joined from when those are more.
TEST(TableCellText, VisualLineCountCountsRecognisedSourceLines) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint64_t>> lines;  // the recognised line id of each run, per line
        int breaks;                                // LF chars in the first run
        std::size_t want;
    };
    // The larger of the two counts wins, and the result is at least 1. Ids 7, 7, 8 are two sources
    // on three lines, giving 3; ids 4, 5 on one line with two breaks give max(1 + 2, 2) = 3.
    for (const Case& c :
         {Case{"no lines", {}, 0, 1}, Case{"pdf text", {{0}, {0}}, 0, 2},
          Case{"three lines from two source lines", {{7}, {7}, {8}}, 0, 3},
          Case{"one line joined from three", {{4, 5, 6}}, 0, 3}, Case{"breaks outnumber source lines", {{4, 5}}, 2, 3},
          Case{"the same id twice", {{9, 9}}, 0, 1}}) {
        TextObject text;
        for (const auto& ids : c.lines) {
            TextLine line;
            for (uint64_t id : ids) {
                olvan::common::TextSpan span;
                span.ocr_line_id = id;
                span.chars.emplace_back();
                span.chars.back().unicode = 'a';
                line.spans.push_back(span);
            }
            text.lines.push_back(line);
        }
        // The breaks go into the first run of the first line, so a case with breaks must have one;
        // the case without lines has 0 breaks.
        for (int b = 0; b < c.breaks; ++b) {
            Char lf;
            lf.unicode = 10;
            text.lines[0].spans[0].chars.push_back(lf);
        }
        EXPECT_EQ(quarnel::utils::resolve_docx_visual_line_count(text), c.want) << c.name;
    }
}
