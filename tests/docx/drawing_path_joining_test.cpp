// Path drawings written with fewer objects: drawings next to each other in the stacking order as
// one, shapes of one paint as one shape of several paths, nothing written for what paints nothing;
// every path keeps its place on the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "docx_test_support.h"
#include "formats/word/package/drawing_path_joining.h"
#include "formats/word/package/serializer.h"

namespace {

using namespace qeldocx::model;
using docx_test::part_text;
using docx_test::Xml;
using qeldocx::serialize::buildPackage;
using qeldocx::serialize::detail::join_path_drawings;
using qeldocx::serialize::detail::path_shape_ink_bounds;
using qeldocx::serialize::detail::shape_path_runs;

constexpr int64_t kPt = 12700;

// A shape holding one straight stroke from (x0,y) to (x1,y) on the page, its box padded by the
// stroke's width as the path mapper pads it.
DrawingPathShapeProperties stroke(int64_t x0, int64_t x1, int64_t y, const char* colour, double widthPt = 1.0) {
    DrawingPathShapeProperties s;
    const int64_t pad = static_cast<int64_t>(widthPt * kPt);
    s.rect = {x0 - pad, y - pad, x1 + pad, y + pad};
    s.stroked = true;
    s.strokeColor = colour;
    s.strokeWidth = widthPt;
    DrawingPathGeometry g;
    g.width = s.rect.width();
    g.height = s.rect.height();
    g.commands = {{DrawingPathCommand::MoveTo, {{pad, pad}}}, {DrawingPathCommand::LineTo, {{x1 - x0 + pad, pad}}}};
    s.paths.push_back(g);
    return s;
}

// A filled square of side `side` at (x,y).
DrawingPathShapeProperties square(int64_t x, int64_t y, int64_t side, const char* colour, double opacity = 1.0) {
    DrawingPathShapeProperties s;
    s.rect = {x, y, x + side, y + side};
    s.filled = true;
    s.fillColor = colour;
    s.fillOpacity = opacity;
    DrawingPathGeometry g;
    g.width = g.height = side;
    g.stroke = false;
    g.commands = {{DrawingPathCommand::MoveTo, {{0, 0}}},
                  {DrawingPathCommand::LineTo, {{side, 0}}},
                  {DrawingPathCommand::LineTo, {{side, side}}},
                  {DrawingPathCommand::LineTo, {{0, side}}},
                  {DrawingPathCommand::Close, {}}};
    s.paths.push_back(g);
    return s;
}

DrawingPathGroupProperties drawing(std::vector<DrawingPathShapeProperties> shapes, int32_t height, bool behind = true) {
    DrawingPathGroupProperties d;
    d.shapes = std::move(shapes);
    d.rect = d.shapes.empty() ? RectEmu{} : d.shapes.front().rect;
    for (const auto& s : d.shapes) d.rect = d.rect.united(s.rect);
    d.relativeHeight = height;
    d.behindDoc = behind;
    return d;
}

// Every path of the shapes as its page points, with the shape's paint, sorted.
std::vector<std::string> page_paths(const std::vector<DrawingPathShapeProperties>& shapes) {
    std::vector<std::string> out;
    for (const auto& s : shapes) {
        for (const auto& p : s.paths) {
            std::string text = (s.filled ? s.fillColor : "-") + "/" + (s.stroked ? s.strokeColor : "-") + ":";
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::toupper(ch); });
            const double sx = p.width > 0 ? static_cast<double>(s.rect.width()) / p.width : 1.0;
            const double sy = p.height > 0 ? static_cast<double>(s.rect.height()) / p.height : 1.0;
            for (const auto& c : p.commands) {
                for (const auto& pt : c.points) {
                    text += " " + std::to_string(std::llround(s.rect.x0 + pt.x * sx)) + "," +
                            std::to_string(std::llround(s.rect.y0 + pt.y * sy));
                }
            }
            out.push_back(text);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string document_xml(const Doc& doc) { return part_text(buildPackage(doc), "word/document.xml"); }

}  // namespace

// Shapes of one paint join the latest shape of that paint they can reach without passing over a
// shape of another paint that they overlap (a translucent paint only where it stays clear of
// that shape); every path keeps its page points.
TEST(PathDrawingJoining, ShapesOfOnePaintShareAShapeUnlessTheyWouldPassOverAnother) {
    struct Case {
        const char* name;
        std::vector<DrawingPathShapeProperties> shapes;  // in stacking order
        std::vector<std::size_t> want;                   // paths of each written shape, in order
    };
    const int64_t y = 100 * kPt;
    const Case cases[] = {
        {"a rule of dashes and gaps that only touch",
         {stroke(0, 10 * kPt, y, "#0000FF"), stroke(10 * kPt, 20 * kPt, y, "#FFFF00"),
          stroke(20 * kPt, 30 * kPt, y, "#0000FF"), stroke(30 * kPt, 40 * kPt, y, "#FFFF00")},
         {2, 2}},
        {"a shape of another paint over the later one",
         {square(0, 0, 10 * kPt, "#FF0000"), square(5 * kPt, 0, 20 * kPt, "#0000FF"),
          square(15 * kPt, 0, 10 * kPt, "#FF0000")},
         {1, 1, 1}},
        {"a shape of another paint beside, not over",
         {square(0, 0, 10 * kPt, "#FF0000"), square(50 * kPt, 0, 20 * kPt, "#0000FF"),
          square(15 * kPt, 0, 10 * kPt, "#ff0000")},
         {2, 1}},
        {"translucent paint that overlaps stays apart",
         {square(0, 0, 10 * kPt, "#FF0000", 0.5), square(5 * kPt, 0, 10 * kPt, "#FF0000", 0.5)},
         {1, 1}},
        {"translucent paint that stays clear shares",
         {square(0, 0, 10 * kPt, "#FF0000", 0.5), square(20 * kPt, 0, 10 * kPt, "#FF0000", 0.5),
          square(40 * kPt, 0, 10 * kPt, "#FF0000", 0.25)},
         {2, 1}},
        {"another stroke width stays apart",
         {stroke(0, 10 * kPt, y, "#000000", 1.0), stroke(20 * kPt, 30 * kPt, y, "#000000", 2.0)},
         {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawingPathGroupProperties d = drawing(c.shapes, 1000);
        const DrawingPathGroupProperties joined = join_path_drawings({&d});
        std::vector<std::size_t> got;
        for (const auto& s : joined.shapes) got.push_back(s.paths.size());
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(page_paths(joined.shapes), page_paths(c.shapes));
        for (const auto& s : joined.shapes) {
            for (const auto& p : s.paths) {
                EXPECT_EQ(p.width, s.rect.width());
                EXPECT_EQ(p.height, s.rect.height());
            }
        }
    }
}

// What paints nothing is left out; a drawing of nothing else has no shapes.
TEST(PathDrawingJoining, WhatPaintsNothingIsLeftOut) {
    DrawingPathShapeProperties bare = square(0, 0, kPt, "#FF0000");
    bare.filled = false;
    DrawingPathShapeProperties clear = square(0, 0, kPt, "#FF0000", 0.0);
    DrawingPathShapeProperties unpainted_path = square(0, 0, kPt, "#FF0000");
    unpainted_path.paths[0].fill = PathFill::None;
    DrawingPathShapeProperties no_commands = square(0, 0, kPt, "#FF0000");
    no_commands.paths[0].commands = {{DrawingPathCommand::Close, {}}};
    for (const auto& nothing : {bare, clear, unpainted_path, no_commands}) {
        EXPECT_FALSE(qeldocx::serialize::detail::path_shape_paints(nothing));
        const DrawingPathGroupProperties alone = drawing({nothing}, 1000);
        EXPECT_TRUE(join_path_drawings({&alone}).shapes.empty());
        const DrawingPathGroupProperties with = drawing({nothing, square(5 * kPt, 0, kPt, "#00FF00")}, 1000);
        ASSERT_EQ(join_path_drawings({&with}).shapes.size(), 1u);
        EXPECT_EQ(join_path_drawings({&with}).shapes[0].fillColor, "#00FF00");
    }
    Doc doc;
    const DrawingPathGroupProperties alone = drawing({bare}, 1000);
    doc.appendParagraph().appendDrawingPathGroup(alone);
    EXPECT_EQ(Xml(document_xml(doc)).count("//w:drawing"), 0u);
}

// The ink of a stroke reaches half its width past its points: across a straight flat-ended
// segment only, every way past square caps (further) and miter joins (by the miter limit).
TEST(PathDrawingJoining, InkBoundsFollowTheStrokesReach) {
    const int64_t half = kPt / 2;
    DrawingPathShapeProperties flat = stroke(0, 10 * kPt, 0, "#000000");  // points at kPt..11kPt, kPt
    EXPECT_EQ(path_shape_ink_bounds(flat).x0, kPt);
    EXPECT_EQ(path_shape_ink_bounds(flat).x1, 11 * kPt);
    EXPECT_EQ(path_shape_ink_bounds(flat).y0, kPt - half);
    EXPECT_EQ(path_shape_ink_bounds(flat).y1, kPt + half);
    DrawingPathShapeProperties capped = flat;
    capped.cap = LineCap::Square;
    EXPECT_LT(path_shape_ink_bounds(capped).x0, kPt - half);
    DrawingPathShapeProperties bent = flat;
    bent.paths[0].commands.push_back({DrawingPathCommand::LineTo, {{0, 10 * kPt}}});
    bent.miterLimit = 4;
    EXPECT_EQ(path_shape_ink_bounds(bent).y1, 10 * kPt + 4 * half);
    bent.join = LineJoin::Round;
    EXPECT_EQ(path_shape_ink_bounds(bent).y1, 10 * kPt + half);
    DrawingPathShapeProperties filled = square(3 * kPt, 0, 2 * kPt, "#000000");
    EXPECT_EQ(path_shape_ink_bounds(filled).x0, 0) << "in the shape's own box";
    EXPECT_EQ(path_shape_ink_bounds(filled).x1, 2 * kPt);
}

namespace {

// One path of a shape whose box is (0,0)-(100pt,100pt): a polyline through `points` (page
// points in pt), closed when `close`.
DrawingPathGeometry polyline(std::vector<std::pair<int, int>> points, bool close = false,
                             PathFill fill = PathFill::None, bool stroke = true) {
    DrawingPathGeometry g;
    g.width = g.height = 100 * kPt;
    g.fill = fill;
    g.stroke = stroke;
    for (std::size_t i = 0; i < points.size(); ++i) {
        g.commands.push_back({i == 0 ? DrawingPathCommand::MoveTo : DrawingPathCommand::LineTo,
                              {{points[i].first * kPt, points[i].second * kPt}}});
    }
    if (close) g.commands.push_back({DrawingPathCommand::Close, {}});
    return g;
}

DrawingPathGeometry box(int x, int y, int side, bool stroke = false) {
    return polyline({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}, true, PathFill::Norm, stroke);
}

}  // namespace

// The paths of one shape are written as few a:path elements as keep the look: strokes of one
// opaque paint all share one, crossing or not; fills share one only while their outlines stay
// clear of each other (the fill rule would decide their overlap); a path joins the latest a:path
// of its kind, never passing over a path of another kind that it overlaps, and keeps its own
// a:path when it does not start with a move or is in other units.
TEST(PathDrawingJoining, PathsOfAShapeShareAnAPathWhereTheLookHolds) {
    DrawingPathShapeProperties rules;  // a grid of table rules, 0.4 pt wide
    rules.rect = {0, 0, 100 * kPt, 100 * kPt};
    rules.stroked = true;
    rules.strokeWidth = 0.4;
    DrawingPathShapeProperties fills = rules;
    fills.stroked = false;
    fills.filled = true;
    fills.fillColor = "#808080";
    DrawingPathShapeProperties both = fills;  // filled and outlined 2 pt, round joins
    both.stroked = true;
    both.strokeWidth = 2.0;
    both.join = LineJoin::Round;
    DrawingPathShapeProperties thin = both;
    thin.strokeWidth = 0.4;
    DrawingPathShapeProperties translucent = rules;
    translucent.strokeOpacity = 0.5;

    DrawingPathGeometry no_move = polyline({{0, 50}, {100, 50}});
    no_move.commands.front().type = DrawingPathCommand::LineTo;
    DrawingPathGeometry other_units = polyline({{0, 60}, {100, 60}});
    other_units.width = 50 * kPt;

    struct Case {
        const char* name;
        DrawingPathShapeProperties shape;
        std::vector<DrawingPathGeometry> paths;
        std::vector<std::vector<std::size_t>> want;
    };
    const Case cases[] = {
        {"rules that cross and touch",
         rules,
         {polyline({{0, 10}, {100, 10}}), polyline({{0, 20}, {100, 20}}), polyline({{10, 0}, {10, 100}}),
          polyline({{50, 0}, {50, 100}})},
         {{0, 1, 2, 3}}},
        {"translucent rules that cross keep apart",
         translucent,
         {polyline({{0, 10}, {100, 10}}), polyline({{0, 20}, {100, 20}}), polyline({{10, 0}, {10, 100}})},
         {{0, 1}, {2}}},
        {"fills apart share, an overlapping fill does not",
         fills,
         {box(0, 0, 10), box(20, 0, 10), box(25, 5, 10), box(40, 0, 10)},
         {{0, 1}, {2, 3}}},
        {"outlined fills whose strokes reach each other keep apart",
         both,
         {box(0, 0, 10, true), box(11, 0, 10, true), box(40, 0, 10, true)},
         {{0}, {1, 2}}},
        {"a rule does not pass under a fill it crosses",
         thin,
         {polyline({{0, 10}, {100, 10}}), box(40, 0, 30), polyline({{0, 20}, {100, 20}}),
          polyline({{0, 90}, {100, 90}})},
         {{0}, {1}, {2, 3}}},
        {"a rule passes a fill it stays clear of",
         thin,
         {polyline({{0, 10}, {100, 10}}), box(40, 40, 20), polyline({{0, 90}, {100, 90}})},
         {{0, 2}, {1}}},
        {"a path not starting with a move and one in other units keep apart",
         rules,
         {polyline({{0, 10}, {100, 10}}), no_move, polyline({{0, 30}, {100, 30}}), other_units,
          polyline({{0, 70}, {100, 70}})},
         {{0, 2, 4}, {1}, {3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingPathShapeProperties shape = c.shape;
        shape.paths = c.paths;
        EXPECT_EQ(shape_path_runs(shape), c.want);
    }
}

// Written, a shape of many rules and strokes keeps every outline with its points: the a:path
// elements hold, together, every move and every point of the model's paths in their units.
TEST(PathDrawingJoining, SharedAPathsKeepEveryOutlineAndPoint) {
    DrawingPathShapeProperties shape;
    shape.rect = {10 * kPt, 10 * kPt, 110 * kPt, 110 * kPt};
    shape.stroked = true;
    shape.strokeWidth = 0.5;
    std::vector<std::string> want;
    for (int i = 0; i <= 20; ++i) {
        shape.paths.push_back(polyline({{0, i * 5}, {100, i * 5}}));
        shape.paths.push_back(polyline({{i * 5, 0}, {i * 5, 100}}));
    }
    shape.paths.push_back(polyline({{0, 0}, {50, 100}, {100, 0}}, true));
    for (const auto& p : shape.paths) {
        for (const auto& c : p.commands) {
            for (const auto& pt : c.points) want.push_back(std::to_string(pt.x) + "," + std::to_string(pt.y));
        }
    }
    Doc doc;
    doc.appendParagraph().appendDrawingPathGroup(drawing({shape}, 1000));
    const Xml x(document_xml(doc));
    EXPECT_EQ(x.count("//a:custGeom/a:pathLst/a:path"), 1u);
    EXPECT_EQ(x.count("//a:path/a:moveTo"), shape.paths.size());
    EXPECT_EQ(x.count("//a:path/a:close"), 1u);
    EXPECT_EQ(x.attr("//a:path/@w"), std::to_string(100 * kPt));
    std::vector<std::string> got;
    for (std::size_t i = 1; i <= want.size(); ++i) {
        const std::string at = "(//a:path//a:pt)[" + std::to_string(i) + "]";
        got.push_back(x.attr((at + "/@x").c_str()) + "," + x.attr((at + "/@y").c_str()));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(x.count("//a:path//a:pt"), want.size());
}

// Drawings of one paragraph join when nothing else of their plane and page stacks between them:
// an object of the same plane between them on the same page keeps them apart, one on the next
// page (after a section break whose next section starts a page) or in the other plane does not. The joined drawing
// stands at the lowest stacking value.
TEST(PathDrawingJoining, DrawingsNextInTheStackingOrderAreWrittenAsOne) {
    struct Case {
        const char* name;
        bool other;         // another drawing at 250 in a paragraph of its own
        bool other_behind;  // its plane
        bool section;       // after a section break
        SectionType next;   // how the section after the break starts
        std::size_t want;   // drawings written for the three at 100, 200 and 300
    };
    const Case cases[] = {
        {"nothing between", false, true, false, NextPage, 1},
        {"an object of the plane between", true, true, false, NextPage, 2},
        {"an object of the other plane between", true, false, false, NextPage, 1},
        {"an object of the plane between on the next page", true, true, true, NextPage, 1},
        {"an object of the plane between after a continuous break", true, true, true, Continuous, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        Paragraph& p = doc.appendParagraph();
        for (int i = 0; i < 3; ++i) {
            p.appendDrawingPathGroup(
                drawing({square(i * 20 * kPt, 0, 10 * kPt, i == 1 ? "#00FF00" : "#FF0000")}, 100 * (i + 1)));
        }
        if (c.other) {
            if (c.section) {
                doc.appendSectionBreak();
                doc.finalSectionSetup = doc.pageSetup;
                doc.finalSectionSetup->sectionType = c.next;
            }
            doc.appendParagraph().appendDrawingPathGroup(
                drawing({square(0, 50 * kPt, 10 * kPt, "#0000FF")}, 250, c.other_behind));
        }
        const Xml x(document_xml(doc));
        // The other drawing is written alone in its paragraph.
        EXPECT_EQ(x.count("(//w:body/w:p)[1]//w:drawing"), c.want);
        EXPECT_EQ(x.count("(//w:body/w:p)[1]//a:custGeom/a:pathLst/a:path/a:moveTo"), 3u);
        EXPECT_EQ(x.attr("(//w:body/w:p)[1]//w:drawing[1]/wp:anchor/@relativeHeight"), "100");
        if (c.want == 1) {
            // Two red squares share a shape below the green one: they do not overlap it.
            EXPECT_EQ(x.count("(//w:body/w:p)[1]//wpg:wgp/wps:wsp"), 2u);
            EXPECT_EQ(x.attr("(//w:body/w:p)[1]//wpg:wgp/wps:wsp[1]//a:srgbClr/@val"), "FF0000");
            // ... and, standing apart, one a:path of two outlines.
            EXPECT_EQ(x.count("(//w:body/w:p)[1]//wpg:wgp/wps:wsp[1]//a:path"), 1u);
            EXPECT_EQ(x.count("(//w:body/w:p)[1]//wpg:wgp/wps:wsp[1]//a:path/a:moveTo"), 2u);
        }
    }
}

// A drawing of one shape is written as that shape, not as a group of one: placed and sized as
// the shape, its path in the shape's own units.
TEST(PathDrawingJoining, AOneShapeDrawingIsWrittenWithoutAGroup) {
    Doc doc;
    DrawingPathGroupProperties d = drawing({square(30 * kPt, 40 * kPt, 10 * kPt, "#123456")}, 100);
    d.rect = {0, 0, 100 * kPt, 100 * kPt};  // the drawing's box may be larger than its shape
    doc.appendParagraph().appendDrawingPathGroup(d);
    const Xml x(document_xml(doc));
    EXPECT_EQ(x.count("//wpg:wgp"), 0u);
    EXPECT_EQ(x.attr("//wp:anchor/a:graphic/a:graphicData/@uri"),
              "http://schemas.microsoft.com/office/word/2010/wordprocessingShape");
    EXPECT_STREQ(x.node("//wp:anchor/wp:positionH/wp:posOffset").text().get(), std::to_string(30 * kPt).c_str());
    EXPECT_STREQ(x.node("//wp:anchor/wp:positionV/wp:posOffset").text().get(), std::to_string(40 * kPt).c_str());
    EXPECT_EQ(x.attr("//wp:anchor/wp:extent/@cx"), std::to_string(10 * kPt));
    EXPECT_EQ(x.attr("//a:graphicData/wps:wsp/wps:spPr/a:xfrm/a:off/@x"), "0");
    EXPECT_EQ(x.attr("//a:graphicData/wps:wsp/wps:spPr/a:xfrm/a:ext/@cx"), std::to_string(10 * kPt));
    EXPECT_EQ(x.attr("//a:path/@w"), std::to_string(10 * kPt));
    EXPECT_EQ(x.attr("(//a:path/a:lnTo)[2]/a:pt/@x"), std::to_string(10 * kPt));
    EXPECT_EQ(x.attr("//wps:spPr/a:solidFill/a:srgbClr/@val"), "123456");
}
