// Cell borders and backgrounds from the page's paths: ruling lines, double rules, filled bands,
// stroked polylines and cell fills, and the paths leaving the page once used.

#include <gtest/gtest.h>

#include <vector>

#include "table_cells_test_support.h"
#include "tables/table_parser.h"

namespace {

using namespace table_cells_test;
using olvan::common::BorderInfo;
using olvan::common::kBorderDotted;
using olvan::common::kBorderDouble;
using olvan::common::kBorderNone;
using olvan::common::kBorderSingle;
using quarnel::core::TableParser;

// Runs the passes of TableParser that match page paths to the cells of small hand-made grids. Each
// pass takes the table and a list of paths, writes borders into the table where it finds them,
// erases the paths it has used and reports each erased path with a reason code to an optional
// callback. The tests therefore check three things together: the cell styles, what is left in the
// list, and the log. Paths carry a tag in object_index, which shows which ones stayed or left.
constexpr int kBorder = quarnel::core::kConsumedAsTableBorder;
constexpr int kBackground = quarnel::core::kConsumedAsTableBackground;
constexpr int kInnerLine = quarnel::core::kConsumedAsTableInnerLine;
constexpr int kInnerPoint = quarnel::core::kConsumedAsTableInnerPoint;

// The rules of a fully ruled 2 x 2 grid at (100, 100), cells 100 x 20.
std::vector<PathObject> grid_rules() {
    // Three horizontal rules get tags 0 to 2 and three vertical ones 3 to 5. Each runs the whole
    // width or height of the table, so a single rule serves the sides of several cells.
    std::vector<PathObject> lines;
    int tag = 0;
    for (float y : {100.0f, 120.0f, 140.0f})
        lines.push_back(make_rule(100, y, 300, y, 0.5f, Color{0, 0, 0, 255}, tag++));
    for (float x : {100.0f, 200.0f, 300.0f})
        lines.push_back(make_rule(x, 100, x, 140, 0.5f, Color{0, 0, 0, 255}, tag++));
    return lines;
}

TEST(TableCellStyle, RuledGridGetsEveryBorderAndTheRulesLeaveThePage) {
    TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    std::vector<PathObject> lines = grid_rules();
    PathObject dot;  // a point mark inside the table
    dot.shape_type = olvan::common::kShapeDot;
    dot.bounds = Rect(150, 110, 151, 111);
    dot.object_index = 99;
    lines.push_back(dot);
    // Far from the table, this rule must come through untouched; its tag 50 identifies it at the
    // end.
    PathObject outside = make_rule(400, 500, 500, 500, 0.5f, Color{0, 0, 0, 255}, 50);
    lines.push_back(outside);
    ConsumedLog log;
    TableParser::match_table_cell_style(t, lines, log.callback());

    ASSERT_EQ(t.cell_borders.size(), 4u);
    for (const auto& b : t.cell_borders) {
        for (const BorderInfo* e : {&b.left, &b.top, &b.right, &b.bottom}) {
            EXPECT_EQ(e->style, kBorderSingle);
            EXPECT_FLOAT_EQ(e->width, 0.5f);
            EXPECT_EQ(e->color, (Color{0, 0, 0, 255}));
        }
        // Horizontal and vertical rules must not set a diagonal.
        EXPECT_EQ(b.tl2br.style, kBorderNone);
    }
    ASSERT_EQ(t.physical_cell_borders.size(), 4u);
    // Cells are stored row by row, so index 3 is the bottom right cell. The physical borders are a
    // second list, filled by the same call.
    EXPECT_EQ(t.physical_cell_borders[3].bottom.style, kBorderSingle);
    // Six rules are reported six times, although inner rules border cells on both sides: the log
    // counts paths, not cell sides.
    EXPECT_EQ(log.count(kBorder), 6);
    EXPECT_EQ(log.count(kInnerPoint), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].object_index, 50);
}

// A second rule is drawn to the right of the shared side at x = 200. At a gap of 2 the pair reads
// as a double border, at 3.5 as a single one. A merged cell anywhere in the table turns the double
// reading off, even though the gap is 2 and the side checked belongs to the unmerged top row.
TEST(TableCellStyle, DoubleRuleOnASharedSideOfASimpleGrid) {
    struct Case {
        float gap;
        bool merged_cell;
        olvan::common::CellBorderStyle expected;
    };
    for (const Case& c :
         {Case{2.0f, false, kBorderDouble}, Case{3.5f, false, kBorderSingle}, Case{2.0f, true, kBorderSingle}}) {
        SCOPED_TRACE(c.gap);
        TableObject t = make_grid(100, 100, 2, 2, 20, 100);
        if (c.merged_cell) {
            // The bottom row becomes one merged cell: not a simple grid.
            t.cell_positions[2].first.end_col = 2;
            t.cell_positions[2].second.right = 300;
            // The merged cell now covers the place of the fourth, so that one goes, and its
            // background with it, to keep one background per cell.
            t.cell_positions.erase(t.cell_positions.begin() + 3);
            t.cell_backgrounds.pop_back();
        }
        std::vector<PathObject> lines = grid_rules();
        lines.push_back(make_rule(200 + c.gap, 100, 200 + c.gap, 140, 0.5f, Color{0, 0, 0, 255}, 20));
        ConsumedLog log;
        TableParser::match_table_cell_style(t, lines, log.callback());
        EXPECT_EQ(t.cell_borders[0].right.style, c.expected);
        // The width stays that of one line; the gap is not added to a double border.
        EXPECT_FLOAT_EQ(t.cell_borders[0].right.width, 0.5f);
        EXPECT_TRUE(lines.empty());  // the second line is used or swept
    }
}

TEST(TableCellStyle, DoubleRuleLinesAreBothConsumedAsBorders) {
    TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    std::vector<PathObject> lines = grid_rules();
    lines.push_back(make_rule(202, 100, 202, 140, 0.5f, Color{0, 0, 0, 255}, 20));
    ConsumedLog log;
    TableParser::match_table_cell_style(t, lines, log.callback());
    // Six grid rules and the second line of the pair. The second line counts as a border and not
    // as an inner line, because it is part of the double rule.
    EXPECT_EQ(log.count(kBorder), 7);
    EXPECT_EQ(log.count(kInnerLine), 0);
    // The cell on the other side of the pair gets the same style.
    EXPECT_EQ(t.cell_borders[1].left.style, kBorderDouble);
}

TEST(TableCellStyle, LongEdgeRuleDrawsTheTopButStaysOnThePage) {
    TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    std::vector<PathObject> lines;
    // The rule runs from 50 to 350 while the table spans 100 to 300, so it sticks out by 50 at
    // both ends. It may style the top row's cells, but it belongs to more than the table and must
    // not be erased or logged.
    lines.push_back(make_rule(50, 100, 350, 100, 0.5f, Color{0, 0, 0, 255}, 7));
    ConsumedLog log;
    TableParser::match_table_cell_style(t, lines, log.callback());
    EXPECT_EQ(t.cell_borders[0].top.style, kBorderSingle);
    EXPECT_EQ(t.cell_borders[1].top.style, kBorderSingle);
    EXPECT_EQ(t.cell_borders[2].top.style, kBorderNone);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(log.entries.empty());
}

// A line counts as invisible when its colour is close to the cell's background, here 205 against
// 200 in each colour channel. Such a line gives no border, even when it lies exactly on the side.
TEST(TableCellStyle, InvisibleLineNeverTakesOrReplacesASide) {
    TableObject t = make_grid(100, 100, 1, 1, 20, 100);
    t.cell_backgrounds[0] = Color{200, 200, 200, 255};
    std::vector<PathObject> grey{make_rule(100, 120, 200, 120, 0.5f, Color{205, 205, 205, 255}, 1)};
    TableParser::match_table_cell_style(t, grey, {});
    EXPECT_EQ(t.cell_borders[0].bottom.style, kBorderNone);

    // The black line is 1.5 off the side and the grey one exactly on it and later in the list.
    // Neither the better position nor the later turn lets the grey line replace the visible one.
    std::vector<PathObject> both{make_rule(100, 121.5f, 200, 121.5f, 0.5f, Color{0, 0, 0, 255}, 1),
                                 make_rule(100, 120, 200, 120, 0.5f, Color{205, 205, 205, 255}, 2)};
    TableParser::match_table_cell_style(t, both, {});
    EXPECT_EQ(t.cell_borders[0].bottom.color, (Color{0, 0, 0, 255}));
}

TEST(TableCellStyle, DottedLineGivesDottedStyle) {
    TableObject t = make_grid(100, 100, 1, 1, 20, 100);
    PathObject dotted = make_rule(100, 120, 200, 120, 1.0f);
    // The dotted style comes from the path's shape type.
    dotted.shape_type = olvan::common::kShapeDottedLine;
    dotted.is_stroked = true;
    std::vector<PathObject> lines{dotted};
    TableParser::match_table_cell_style(t, lines, {});
    EXPECT_EQ(t.cell_borders[0].bottom.style, kBorderDotted);
    EXPECT_TRUE(lines.empty());
}

// The sweep handles two lists in one call, lines first and then shapes, which is also the order of
// the log. From the shapes it takes dots only: the filled rectangle lies inside the table as well,
// but stays.
TEST(TableInnerSweep, LinesAndDotsInsideTheTableLeaveOnlyNearTheTable) {
    TableObject t = make_grid(100, 100, 1, 1, 20, 100);
    std::vector<PathObject> lines{make_rule(110, 110, 150, 110, 0.5f, Color{}, 1),
                                  make_rule(110, 135, 150, 135, 0.5f, Color{}, 2)};  // 15 below
    PathObject dot;
    dot.shape_type = olvan::common::kShapeDot;
    dot.bounds = Rect(120, 105, 121, 106);
    dot.object_index = 3;
    PathObject rect = make_filled_rect(Rect(120, 105, 130, 115), Color{}, 4);
    std::vector<PathObject> shapes{dot, rect};
    ConsumedLog log;
    TableParser::remove_overlapping_line_and_points(t, lines, shapes, log.callback());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].object_index, 2);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].object_index, 4);
    EXPECT_EQ(log.entries, (std::vector<std::pair<int32_t, int>>{{1, kInnerLine}, {3, kInnerPoint}}));
}

// A Word-style 2 x 2 table at (100, 100) with cells 100 x 20: one 0.75-point band per cell side,
// 0.75-point squares at the joints.
std::vector<PathObject> word_bands() {
    // Six horizontal bands get tags 0 to 5, six vertical ones 6 to 11 and the nine joints 112 to
    // 120. Bands stop half a thickness short of the grid points, so they meet the joints without
    // overlapping: the first top band runs from 100.375 to 199.625 and the joint before it ends at
    // 100.375.
    std::vector<PathObject> shapes;
    int tag = 0;
    const float h = 0.375f;
    for (float y : {100.0f, 120.0f, 140.0f}) {
        for (float x : {100.0f, 200.0f})
            shapes.push_back(make_filled_rect(Rect(x + h, y - h, x + 100 - h, y + h), Color{}, tag++));
    }
    for (float x : {100.0f, 200.0f, 300.0f}) {
        for (float y : {100.0f, 120.0f})
            shapes.push_back(make_filled_rect(Rect(x - h, y + h, x + h, y + 20 - h), Color{}, tag++));
    }
    for (float x : {100.0f, 200.0f, 300.0f}) {
        for (float y : {100.0f, 120.0f, 140.0f})
            shapes.push_back(make_filled_rect(Rect(x - h, y - h, x + h, y + h), Color{}, 100 + tag++));
    }
    return shapes;
}

TEST(FilledTableBorders, WordStyleBandsBecomeBordersAndLeaveWithTheirJoints) {
    TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    std::vector<PathObject> shapes = word_bands();
    // It lies wholly inside the first cell and along none of its sides, so it is content and must
    // stay.
    shapes.push_back(make_filled_rect(Rect(120, 105, 180, 115), Color{200, 0, 0, 255}, 500));  // a coloured box
    ConsumedLog log;
    TableParser::match_filled_table_cell_borders(t, shapes, log.callback());
    for (const auto& b : t.cell_borders) {
        for (const BorderInfo* e : {&b.left, &b.top, &b.right, &b.bottom}) {
            EXPECT_EQ(e->style, kBorderSingle);
            EXPECT_FLOAT_EQ(e->width, 0.75f);
        }
    }
    EXPECT_EQ(t.physical_cell_borders[0].left.style, kBorderSingle);
    // Twelve bands and nine joints: a joint gives no side of its own but leaves under the same
    // reason as the bands it connects.
    EXPECT_EQ(log.count(kBorder), 12 + 9);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].object_index, 500);
}

TEST(FilledTableBorders, BandCrossingCellTextStaysUnlessItFramesTheTable) {
    TableObject t = make_grid(100, 100, 1, 1, 20, 100);
    olvan::common::TextObject text;
    olvan::common::TextLine line;
    line.spans.push_back(make_span("123", 150, 104));
    text.lines.push_back(line);
    // The pass compares bands with the text in the cells, so the text has to be in place before
    // the call.
    t.cell_texts.push_back({text});
    // A strike-through band across the digits, lying on no cell side.
    std::vector<PathObject> shapes{make_filled_rect(Rect(148, 108.75f, 168, 109.25f), Color{}, 1)};
    TableParser::match_filled_table_cell_borders(t, shapes, {});
    EXPECT_EQ(shapes.size(), 1u);
    // With no band accepted, this pass leaves the border list empty instead of filling it with
    // blank entries. Code that reads a cell's border after it must check for that first, as the
    // tests below do.
    EXPECT_TRUE(t.cell_borders.empty());

    // A frame whose top band crosses the glyphs of a first line set right under it: the three
    // clean sides make a frame, so the crossing band is kept as the top border.
    TableObject framed = make_grid(100, 100, 1, 1, 20, 100);
    olvan::common::TextObject high;
    olvan::common::TextLine high_line;
    high_line.spans.push_back(make_span("AB", 150, 99.5f, 3.0f, 3.0f));
    high.lines.push_back(high_line);
    framed.cell_texts.push_back({high});
    std::vector<PathObject> frame{make_filled_rect(Rect(100, 99.5f, 200, 100.5f), Color{}, 1),
                                  make_filled_rect(Rect(100, 119.5f, 200, 120.5f), Color{}, 2),
                                  make_filled_rect(Rect(99.5f, 100, 100.5f, 120), Color{}, 3),
                                  make_filled_rect(Rect(199.5f, 100, 200.5f, 120), Color{}, 4)};
    TableParser::match_filled_table_cell_borders(framed, frame, {});
    EXPECT_EQ(framed.cell_borders[0].top.style, kBorderSingle);
    EXPECT_TRUE(frame.empty());
}

// On a cell 10 high, a band 3 thick centred on the bottom edge is a border and one 4 thick is not.
// The third case is thin enough, but its near-white colour rules it out. A refused band stays in
// the list.
TEST(FilledTableBorders, ThicknessLimitAndBackgroundColour) {
    struct Case {
        float thickness;
        Color color;
        bool border;
    };
    for (const Case& c : {Case{3.0f, Color{0, 0, 0, 255}, true}, Case{4.0f, Color{0, 0, 0, 255}, false},
                          Case{1.0f, Color{250, 250, 250, 255}, false}}) {
        SCOPED_TRACE(c.thickness);
        TableObject t = make_grid(100, 100, 1, 1, 10, 100);
        std::vector<PathObject> shapes{
            make_filled_rect(Rect(100, 110 - c.thickness * 0.5f, 200, 110 + c.thickness * 0.5f), c.color, 1)};
        TableParser::match_filled_table_cell_borders(t, shapes, {});
        EXPECT_EQ(!t.cell_borders.empty() && t.cell_borders[0].bottom.style == kBorderSingle, c.border);
        EXPECT_EQ(shapes.empty(), c.border);
    }
}

// Both bands are 5.5 thick and centred on the top edge at y = 100. The first covers 15 of the
// cell's 100 width and is refused, the second covers all of it and is accepted. Since 4 was too
// thick for the cell 10 high above, the limit is not one fixed thickness for all tables.
TEST(FilledTableBorders, AThickBandAlongPartOfItsSideIsASwatchNotABorder) {
    // A 5.5-point colour swatch on the top edge of a tall cell, before a colour's name, and a band
    // of the same thickness along the whole edge (a coloured header rule).
    struct Case {
        float left, right;
        bool border;
    };
    for (const Case& c : {Case{102, 117, false}, Case{100, 200, true}}) {
        SCOPED_TRACE(c.right - c.left);
        TableObject t = make_grid(100, 100, 1, 1, 60, 100);
        std::vector<PathObject> shapes{
            make_filled_rect(Rect(c.left, 97.25f, c.right, 102.75f), Color{205, 133, 0, 255}, 1)};
        TableParser::match_filled_table_cell_borders(t, shapes, {});
        EXPECT_EQ(!t.cell_borders.empty() && t.cell_borders[0].top.style == kBorderSingle, c.border);
        EXPECT_EQ(shapes.empty(), c.border);
    }
}

// A square leaves only together with bands that meet at it. Here the one accepted band runs along
// the bottom at y = 120, while the square sits on the corner at y = 100, so nothing connects them.
TEST(FilledTableBorders, LoneJointSquareStays) {
    TableObject t = make_grid(100, 100, 1, 1, 20, 100);
    std::vector<PathObject> shapes{make_filled_rect(Rect(99.5f, 99.5f, 100.5f, 100.5f), Color{}, 1),
                                   make_filled_rect(Rect(100, 119.5f, 200, 120.5f), Color{}, 2)};
    TableParser::match_filled_table_cell_borders(t, shapes, {});
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].object_index, 1);
}

// Builds a stroked path with a move to the first point and a line to each later one. The list must
// not be empty, since pts[0] seeds the bounds. The bounds enclose the points alone, without half
// the line width. With close set, a close command without points is added at the end.
PathObject polyline(const std::vector<Point>& pts, bool close, int tag) {
    PathObject p;
    p.object_index = tag;
    p.shape_type = olvan::common::kShapeGenericPath;
    p.is_stroked = true;
    p.line_width = 1.0f;
    Rect b(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        p.commands.push_back(PathCommand{i == 0 ? olvan::common::kPathMoveTo : olvan::common::kPathLineTo, {pts[i]}});
        b.left = std::min(b.left, pts[i].x);
        b.top = std::min(b.top, pts[i].y);
        b.right = std::max(b.right, pts[i].x);
        b.bottom = std::max(b.bottom, pts[i].y);
    }
    if (close) p.commands.push_back(PathCommand{olvan::common::kPathClose, {}});
    p.bounds = b;
    return p;
}

TEST(StrokedCompositeBorders, OpenRectangleAroundACellIsItsFrame) {
    // The fifth point repeats the first, so the outline is complete without a close command.
    const std::vector<Point> ring{{100, 100}, {200, 100}, {200, 120}, {100, 120}, {100, 100}};
    TableObject t = make_grid(100, 100, 1, 1, 20, 100);
    std::vector<PathObject> shapes{polyline(ring, false, 1)};
    ConsumedLog log;
    TableParser::match_stroked_composite_table_borders(t, shapes, log.callback());
    EXPECT_TRUE(shapes.empty());
    // One path gives four sides but is erased and logged once.
    EXPECT_EQ(log.count(kBorder), 1);
    for (const BorderInfo* e :
         {&t.cell_borders[0].left, &t.cell_borders[0].top, &t.cell_borders[0].right, &t.cell_borders[0].bottom}) {
        EXPECT_EQ(e->style, kBorderSingle);
        EXPECT_FLOAT_EQ(e->width, 1.0f);
    }

    // The same ring with a close command is refused by this pass and stays in the list. The border
    // list is filled all the same, so reading the first cell's style works and gives none.
    TableObject closed = make_grid(100, 100, 1, 1, 20, 100);
    std::vector<PathObject> closed_shapes{polyline(ring, true, 1)};
    TableParser::match_stroked_composite_table_borders(closed, closed_shapes, {});
    EXPECT_EQ(closed_shapes.size(), 1u);
    EXPECT_EQ(closed.cell_borders[0].top.style, kBorderNone);
}

// A path is taken or refused as a whole. The L has steps along the top and right edges of the
// table, yet its two steps are too few, and so it gives no border at all. The dashed ring would
// pass by its geometry.
TEST(StrokedCompositeBorders, RefusedShapes) {
    TableObject t = make_grid(100, 100, 1, 2, 20, 50);
    std::vector<PathObject> shapes{
        polyline({{100, 100}, {200, 100}, {200, 120}}, false, 1),                           // L: two steps
        polyline({{100, 100}, {200, 100}, {200, 120}, {100, 120}, {100, 100}}, false, 2)};  // dashed
    shapes[1].dash_array = {3.0f, 2.0f};
    // A step through the middle of a cell: no cell side there.
    shapes.push_back(polyline({{100, 100}, {175, 100}, {175, 120}, {100, 120}}, false, 3));
    TableParser::match_stroked_composite_table_borders(t, shapes, {});
    EXPECT_EQ(shapes.size(), 3u);
    for (const auto& b : t.cell_borders) EXPECT_EQ(b.top.style, kBorderNone);
}

// The cell backgrounds are input here: a fill leaves only where the cells under it already hold
// its colour, because the table then draws it itself. Shape 1 covers cells 0 and 1, both 217 grey.
// Shape 2 has the same grey, but cell 2 was not given it, so erasing the shape would lose the
// shading.
TEST(TableCellBackground, HeaderShadingLeavesThePage) {
    TableObject t = make_grid(100, 100, 2, 2, 20, 100);
    t.cell_backgrounds[0] = t.cell_backgrounds[1] = Color{217, 217, 217, 255};
    t.cell_backgrounds[3] = Color{255, 255, 255, 0};  // paper
    std::vector<PathObject> shapes{
        make_filled_rect(Rect(100, 100, 300, 120), Color{217, 217, 217, 255}, 1),  // header shading
        make_filled_rect(Rect(100, 120, 200, 140), Color{217, 217, 217, 255}, 2),  // grey over white
        make_filled_rect(Rect(90, 90, 310, 150), Color{255, 255, 255, 255}, 3),    // under the table
        make_filled_rect(Rect(200, 120, 300, 140), Color{255, 255, 255, 255}, 4),  // white over paper
        make_filled_rect(Rect(300, 100, 320, 120), Color{217, 217, 217, 255}, 5),  // touches an edge
    };
    ConsumedLog log;
    TableParser::match_table_cell_background(t, shapes, log.callback());
    EXPECT_EQ(log.entries, (std::vector<std::pair<int32_t, int>>{{1, kBackground}}));
    EXPECT_EQ(shapes.size(), 4u);
}

}  // namespace
