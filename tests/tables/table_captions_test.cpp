// The table's top edge against its first ruling line, and captions taken out of the table.

#include <gtest/gtest.h>

#include <vector>

#include "table_cells_test_support.h"
#include "tables/table_parser.h"

namespace {

using namespace table_cells_test;
using olvan::common::Object;
using quarnel::core::TableParser;

// Tests how a table is separated from its caption. Detected caption boxes near the table are
// collected, the table's top is moved down to its first ruling line, and caption text is taken out
// either of the region's loose spans or of the first row's cells. The steps share a
// TableCaptionState, which holds the caption boxes, whether a ruling line was found and the height
// at which the caption ends. The tests for taking text out fill that state by hand, so they do not
// depend on the earlier steps.
Object detection(olvan::common::ObjectType type, const Rect& r) { return Object(type, r, 0.9f); }

// The table's top is at 100. The first box ends at 89, 11 above it and within the allowance of 12;
// the second ends at 87 and is too far. The third runs from 260 to 360 and shares only 40 of its
// 100 width with the table. The last is placed well but is a paragraph, and type counts too.
TEST(TableCaptions, CaptionBoxesJustAboveAndOverTheTable) {
    const TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    const Object region(olvan::common::kStandardTable, t.rect, 1.0f);
    const std::vector<Object> detections{
        detection(olvan::common::kTableCaption, Rect(100, 79, 300, 89)),  // 11 above: allowance 12
        detection(olvan::common::kTableTitle, Rect(100, 77, 300, 87)),    // 13 above
        detection(olvan::common::kTableTitle, Rect(260, 85, 360, 95)),    // 40% of the narrower width
        detection(olvan::common::kParagraph, Rect(100, 85, 300, 95)),
    };
    const std::vector<Rect> captions = TableParser::collect_table_caption_rects(t, region, &detections);
    EXPECT_EQ(captions, (std::vector<Rect>{Rect(100, 79, 300, 89)}));
    // Without detections the result is empty, not an error.
    EXPECT_TRUE(TableParser::collect_table_caption_rects(t, region, nullptr).empty());
}

TEST(TableCaptions, RuleBelowTheTopMovesItOnTheImageRoute) {
    struct Case {
        float below;
        float top;
        int32_t first_row;
    };
    for (const Case& c : {Case{0.8f, 100.0f, 20}, Case{1.5f, 101.5f, 18}}) {
        SCOPED_TRACE(c.below);
        TableObject t = make_grid(100, 100, 2, 2, 20, 100);
        TableParser::TableCaptionState state;
        TableParser::fix_table_top_and_captions(t, {make_rule(100, 100 + c.below, 300, 100 + c.below)}, {}, false,
                                                state);
        // Without text in the table a rule counts only more than 1 below the top.
        EXPECT_EQ(state.border_found, c.below > 1.0f);
        EXPECT_FLOAT_EQ(t.rect.top, c.top);
        // Moving the top by 1.5 leaves 18.5 of the first row, and the whole-number height becomes
        // 18, not 19.
        EXPECT_EQ(t.row_heights[0], c.first_row);
        EXPECT_FLOAT_EQ(t.cell_positions[0].second.top, c.top);
        // Only the first row shrinks; the second keeps its top.
        EXPECT_FLOAT_EQ(t.cell_positions[2].second.top, 120.0f);
    }
}

TEST(TableCaptions, RecogniserTableMovesOnlyUnderAFilledBarOnItsTop) {
    struct Case {
        bool bar;
        bool pattern;
        float top;
    };
    // The rule at 104 is the same in all three cases. It moves the top only when a plain bar lies
    // across the old top at 100; with a pattern fill, or with no bar, the table stays where the
    // recogniser put it.
    for (const Case& c : {Case{true, false, 104.0f}, Case{true, true, 100.0f}, Case{false, false, 100.0f}}) {
        TableObject t = make_grid(100, 100, 2, 2, 20, 100);
        std::vector<PathObject> paths{make_rule(100, 104, 300, 104)};
        if (c.bar) {
            PathObject bar = make_filled_rect(Rect(100, 99, 300, 101));
            // The bar has the geometry of a filled rectangle but the shape type of a line.
            bar.shape_type = olvan::common::kShapeLine;
            bar.is_advanced = c.pattern;
            paths.push_back(bar);
        }
        TableParser::TableCaptionState state;
        TableParser::fix_table_top_and_captions(t, paths, {}, true, state);
        EXPECT_FLOAT_EQ(t.rect.top, c.top);
        EXPECT_EQ(state.border_found, c.top != 100.0f);
    }
}

TEST(TableCaptions, CaptionInsideTheFirstRowBelongsToIt) {
    const TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    // 10 high, centred in the first row band (100..120): 80% inside is owned, 79% is not.
    EXPECT_TRUE(TableParser::is_caption_owned_by_first_table_row(Rect(150, 98, 250, 108), t));
    EXPECT_FALSE(TableParser::is_caption_owned_by_first_table_row(Rect(150, 97.9f, 250, 107.9f), t));
}

TEST(TableCaptions, CaptionTextLeavesTheRegionSpansWithItsSpaces) {
    TableObject t = make_grid(100, 130, 2, 2, 20, 100);
    TableParser::TableCaptionState state;
    // The box ends at x = 136, before the word "Name", so the first span has to be split and not
    // moved whole.
    state.captions = {Rect(100, 100, 136, 112)};
    state.caption_y = 130;
    // A title span that runs on into a word outside the caption box, and one row word.
    std::vector<TextSpan> spans{make_span("Table 1 Name", 100, 101), make_span("Age", 210, 133)};
    std::vector<TextSpan> free_spans;
    TableParser::take_captions_out_of_spans(spans, state, free_spans);
    // The split leaves a remainder in place of the original span, so the count stays at two.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].text, " Name");  // the space before a word that stays, stays
    EXPECT_EQ(spans[1].text, "Age");
    ASSERT_EQ(free_spans.size(), 1u);
    EXPECT_EQ(free_spans[0].text, "Table 1");  // the space between caption words leaves
}

TEST(TableCaptions, CaptionTextLeavesFirstRowCellsAndTheTopFollowsTheRule) {
    TableObject t = make_grid(100, 100, 2, 1, 30, 200);
    olvan::common::TextObject block;
    olvan::common::TextLine caption_line, row_line;
    caption_line.spans.push_back(make_span("Table", 110, 101));
    row_line.spans.push_back(make_span("Name", 110, 116));
    // The lines are finished before they go into the block, because the assignment below copies
    // them.
    caption_line.cleanup();
    row_line.cleanup();
    block.lines = {caption_line, row_line};
    block.cleanup();
    t.cell_texts = {{block}, {}};
    TableParser::TableCaptionState state;
    state.captions = {Rect(105, 100, 200, 111)};
    state.border_found = true;
    // The rule lies between the caption line at 101 and the row's text at 116, so the new top cuts
    // off the one and keeps the other.
    state.caption_y = 113;
    std::vector<TextSpan> free_spans;
    EXPECT_TRUE(TableParser::take_captions_out_of_first_row(t, state, free_spans));
    ASSERT_EQ(free_spans.size(), 1u);
    EXPECT_EQ(free_spans[0].text, "Table");
    // The block stays in the cell with its remaining line; only the caption line leaves it.
    ASSERT_EQ(t.cell_texts[0].size(), 1u);
    EXPECT_EQ(t.cell_texts[0][0].get_text(), "Name");
    EXPECT_FLOAT_EQ(t.rect.top, 113.0f);
    // The top moves from 100 to 113, which takes 13 off the first row's 30.
    EXPECT_EQ(t.row_heights[0], 17);
    // The physical rectangles must follow the new top as well, or they would still cover the
    // caption.
    ASSERT_EQ(t.physical_cell_rects.size(), 2u);
    EXPECT_FLOAT_EQ(t.physical_cell_rects[0].top, 113.0f);
}

}  // namespace
