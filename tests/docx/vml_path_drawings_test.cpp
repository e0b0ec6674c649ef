// Path drawings written as VML shapes: the form a reader builds fastest, used wherever VML shows
// the drawing as the DrawingML shapes would (a group stays a group), with DrawingML kept for what
// VML cannot show. A page of table rules and a figure of many strokes converts with every stroke
// kept at its place, opens in python-docx and prints in LibreOffice with the strokes where the
// source has them.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../pdf/document_test_support.h"
#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/package/serializer.h"
#include "model/convert_options.h"

namespace {

namespace fs = std::filesystem;
using namespace qeldocx::model;
using docx_test::Xml;

constexpr int64_t kPt = 12700;

DrawingPathGeometry segment(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t w, int64_t h) {
    DrawingPathGeometry g;
    g.width = w;
    g.height = h;
    g.fill = PathFill::None;
    g.commands = {{DrawingPathCommand::MoveTo, {{x0, y0}}}, {DrawingPathCommand::LineTo, {{x1, y1}}}};
    return g;
}

DrawingPathShapeProperties rule_shape(RectEmu rect, const char* colour, double width) {
    DrawingPathShapeProperties s;
    s.rect = rect;
    s.stroked = true;
    s.strokeColor = colour;
    s.strokeWidth = width;
    s.paths.push_back(segment(0, rect.height() / 2, rect.width(), rect.height() / 2, rect.width(), rect.height()));
    return s;
}

DrawingPathGroupProperties legacy_drawing(std::vector<DrawingPathShapeProperties> shapes, bool behind = true) {
    DrawingPathGroupProperties d;
    d.shapes = std::move(shapes);
    d.rect = d.shapes.front().rect;
    for (const auto& s : d.shapes) d.rect = d.rect.united(s.rect);
    d.relativeHeight = 251660000;
    d.behindDoc = behind;
    d.legacyShapes = true;
    return d;
}

std::string document_xml(const Doc& doc) {
    return docx_test::part_text(qeldocx::serialize::buildPackage(doc), "word/document.xml");
}

std::string written(const DrawingPathGroupProperties& d) {
    Doc doc;
    doc.appendParagraph().appendDrawingPathGroup(d);
    return document_xml(doc);
}

}  // namespace

// A drawing of two shapes is one VML group in the drawing's EMU, placed on the page in points,
// each shape at its offset with its path in its own units; behind the text it stacks below zero.
TEST(VmlPathDrawings, AGroupOfShapesIsOneVmlGroupPlacedAsTheDrawing) {
    const DrawingPathShapeProperties top = rule_shape({72 * kPt, 100 * kPt, 172 * kPt, 102 * kPt}, "#000000", 1.0);
    const DrawingPathShapeProperties low = rule_shape({72 * kPt, 140 * kPt, 272 * kPt, 142 * kPt}, "#ff0000", 0.4);
    for (const bool behind : {true, false}) {
        SCOPED_TRACE(behind ? "behind" : "in front");
        const Xml x(written(legacy_drawing({top, low}, behind)));
        EXPECT_EQ(x.count("//w:drawing"), 0u);
        ASSERT_EQ(x.count("//w:r/w:pict/v:group"), 1u);
        EXPECT_EQ(x.attr("//v:group/@coordsize"), std::to_string(200 * kPt) + "," + std::to_string(42 * kPt));
        const std::string style = x.attr("//v:group/@style");
        EXPECT_NE(style.find("margin-left:72.000pt;margin-top:100.000pt;width:200.000pt;height:42.000pt;"),
                  std::string::npos)
            << style;
        EXPECT_NE(style.find("mso-position-horizontal-relative:page;mso-position-vertical-relative:page;"),
                  std::string::npos);
        EXPECT_NE(style.find(behind ? "z-index:-251660000" : "z-index:251660000"), std::string::npos) << style;
        EXPECT_EQ(x.attr("//v:group/w10:wrap/@type"), "none");
        ASSERT_EQ(x.count("//v:group/v:shape"), 2u);
        EXPECT_EQ(x.attr("(//v:group/v:shape)[2]/@style"), "position:absolute;left:0;top:" + std::to_string(40 * kPt) +
                                                               ";width:" + std::to_string(200 * kPt) +
                                                               ";height:" + std::to_string(2 * kPt));
        EXPECT_EQ(x.attr("(//v:group/v:shape)[2]/@coordsize"),
                  std::to_string(200 * kPt) + "," + std::to_string(2 * kPt));
        EXPECT_EQ(x.attr("(//v:group/v:shape)[2]/@path"),
                  "m0," + std::to_string(kPt) + "l" + std::to_string(200 * kPt) + "," + std::to_string(kPt) + "e");
        EXPECT_EQ(x.attr("(//v:group/v:shape)[2]/@strokecolor"), "#ff0000");
        EXPECT_EQ(x.attr("(//v:group/v:shape)[2]/@filled"), "false");
        EXPECT_EQ(x.attr("(//v:group/v:shape)[2]/v:stroke/@weight"), "0.400pt");
    }
    // One shape alone is written without a group, at its own box.
    const Xml one(written(legacy_drawing({low})));
    EXPECT_EQ(one.count("//v:group"), 0u);
    ASSERT_EQ(one.count("//w:r/w:pict/v:shape"), 1u);
    EXPECT_NE(one.attr("//v:shape/@style").find("margin-left:72.000pt;margin-top:140.000pt;width:200.000pt;"),
              std::string::npos);
}

// The paint of a shape in VML: fill and its opacity, the stroke's width, opacity, named dash,
// ends and joins; curves and closes in the path.
TEST(VmlPathDrawings, PaintAndPathCommandsAreWrittenInVml) {
    DrawingPathShapeProperties s = rule_shape({0, 0, 10 * kPt, 10 * kPt}, "#112233", 2.0);
    s.filled = true;
    s.fillColor = "#00FF00";
    s.fillOpacity = 0.5;
    s.strokeOpacity = 0.25;
    s.cap = LineCap::Round;
    s.join = LineJoin::Miter;
    s.miterLimit = 4;
    DrawingPathGeometry& g = s.paths[0];
    g.fill = PathFill::Norm;
    g.commands.push_back({DrawingPathCommand::CubicBezierTo, {{1, 2}, {3, 4}, {5, 6}}});
    g.commands.push_back({DrawingPathCommand::Close, {}});
    g.commands.push_back({DrawingPathCommand::MoveTo, {{7, 8}}});
    g.commands.push_back({DrawingPathCommand::LineTo, {{9, 10}}});
    g.commands.push_back({DrawingPathCommand::Close, {}});
    const Xml x(written(legacy_drawing({s})));
    EXPECT_EQ(x.attr("//v:shape/@path"), "m0," + std::to_string(5 * kPt) + "l" + std::to_string(10 * kPt) + "," +
                                             std::to_string(5 * kPt) + "c1,2,3,4,5,6xm7,8l9,10xe");
    EXPECT_EQ(x.attr("//v:shape/@fillcolor"), "#00FF00");
    EXPECT_EQ(x.attr("//v:shape/v:fill/@opacity"), "0.500");
    EXPECT_EQ(x.attr("//v:shape/v:stroke/@weight"), "2.000pt");
    EXPECT_EQ(x.attr("//v:shape/v:stroke/@opacity"), "0.250");
    EXPECT_EQ(x.count("//v:shape/v:stroke/@dashstyle"), 0u) << "solid";
    EXPECT_EQ(x.attr("//v:shape/v:stroke/@endcap"), "round");
    EXPECT_EQ(x.attr("//v:shape/v:stroke/@joinstyle"), "miter");
    EXPECT_EQ(x.attr("//v:shape/v:stroke/@miterlimit"), "4.000");

    DrawingPathShapeProperties preset = rule_shape({0, 0, 10 * kPt, 10 * kPt}, "#000000", 1.0);
    preset.dash = PresetDash::LgDash;
    preset.join = LineJoin::Bevel;
    const Xml p(written(legacy_drawing({preset})));
    EXPECT_EQ(p.attr("//v:shape/v:stroke/@dashstyle"), "longdash");
    EXPECT_EQ(p.attr("//v:shape/v:stroke/@joinstyle"), "bevel");
    EXPECT_EQ(p.attr("//v:shape/v:stroke/@endcap"), "flat");
    EXPECT_EQ(p.count("//v:shape/v:stroke/@opacity"), 0u) << "opaque";
    EXPECT_EQ(p.count("//v:shape/v:fill"), 0u) << "not filled";

    // A fill alone closes its open outlines, as DrawingML fills them; strokes stay open.
    DrawingPathShapeProperties fill = preset;
    fill.stroked = false;
    fill.filled = true;
    fill.fillColor = "#FF0000";
    fill.paths[0].fill = PathFill::Norm;
    fill.paths[0].commands.push_back({DrawingPathCommand::LineTo, {{0, 0}}});
    fill.paths[0].commands.push_back({DrawingPathCommand::MoveTo, {{1, 1}}});
    fill.paths[0].commands.push_back({DrawingPathCommand::LineTo, {{2, 2}}});
    fill.paths[0].commands.push_back({DrawingPathCommand::LineTo, {{1, 2}}});
    const std::string mid = std::to_string(5 * kPt);
    EXPECT_EQ(Xml(written(legacy_drawing({fill}))).attr("//v:shape/@path"),
              "m0," + mid + "l" + std::to_string(10 * kPt) + "," + mid + "l0,0xm1,1l2,2l1,2xe");
    EXPECT_EQ(p.attr("//v:shape/@path"), "m0," + mid + "l" + std::to_string(10 * kPt) + "," + mid + "e");
    // Filled and stroked, an open outline is written as its closed fill under its open stroke.
    DrawingPathShapeProperties both = fill;
    both.stroked = true;
    const Xml b(written(legacy_drawing({both})));
    ASSERT_EQ(b.count("//v:group/v:shape"), 2u);
    EXPECT_EQ(b.attr("(//v:shape)[1]/@filled"), "true");
    EXPECT_EQ(b.attr("(//v:shape)[1]/@stroked"), "false");
    EXPECT_EQ(b.attr("(//v:shape)[1]/@path"),
              "m0," + mid + "l" + std::to_string(10 * kPt) + "," + mid + "l0,0xm1,1l2,2l1,2xe");
    EXPECT_EQ(b.attr("(//v:shape)[2]/@filled"), "false");
    EXPECT_EQ(b.attr("(//v:shape)[2]/@stroked"), "true");
    EXPECT_EQ(b.attr("(//v:shape)[2]/@path"),
              "m0," + mid + "l" + std::to_string(10 * kPt) + "," + mid + "l0,0m1,1l2,2l1,2e");
}

// What VML cannot show as DrawingML does keeps the DrawingML form, drawing by drawing: the
// source's dash lengths (LibreOffice draws them solid in VML) or phase, fills one VML path would join under one fill
// rule, a path that leaves the shape's fill or stroke out, another fill mode, paths in other units, a wrap, a relation
// VML has no name for, and a drawing with fallback shapes of its own; a drawing not asked for VML stays DrawingML.
TEST(VmlPathDrawings, WhatVmlCannotShowStaysDrawingMl) {
    const RectEmu box{0, 0, 20 * kPt, 20 * kPt};
    const auto square = [&](int64_t x, int64_t side) {
        DrawingPathGeometry g;
        g.width = g.height = 20 * kPt;
        g.stroke = false;
        g.commands = {{DrawingPathCommand::MoveTo, {{x, 0}}},
                      {DrawingPathCommand::LineTo, {{x + side, 0}}},
                      {DrawingPathCommand::LineTo, {{x + side, side}}},
                      {DrawingPathCommand::Close, {}}};
        return g;
    };
    DrawingPathShapeProperties fills;
    fills.rect = box;
    fills.filled = true;
    fills.fillColor = "#808080";
    struct Case {
        const char* name;
        std::function<void(DrawingPathGroupProperties&)> change;
        bool vml;
    };
    const Case cases[] = {
        {"fills apart", [&](DrawingPathGroupProperties& d) { d.shapes[0] = fills; }, true},
        {"overlapping fills",
         [&](DrawingPathGroupProperties& d) {
             d.shapes[0] = fills;
             d.shapes[0].paths.push_back(square(5 * kPt, 10 * kPt));
         },
         false},
        {"dash lengths",
         [](DrawingPathGroupProperties& d) {
             d.shapes[0].dashLengths = {4, 2};
         },
         false},
        {"a dash phase",
         [](DrawingPathGroupProperties& d) {
             d.shapes[0].hasDashPhase = true;
             d.shapes[0].dashPhase = 1;
         },
         false},
        {"a path leaving the stroke out",
         [](DrawingPathGroupProperties& d) {
             d.shapes[0].paths.push_back(d.shapes[0].paths[0]);
             d.shapes[0].paths[0].stroke = false;
         },
         false},
        {"another fill mode", [](DrawingPathGroupProperties& d) { d.shapes[0].paths[0].fill = PathFill::Darken; },
         false},
        {"paths in other units",
         [](DrawingPathGroupProperties& d) {
             d.shapes[0].paths.push_back(d.shapes[0].paths[0]);
             d.shapes[0].paths[1].width /= 2;
         },
         false},
        {"square wrap", [](DrawingPathGroupProperties& d) { d.wrap = GroupWrap::Square; }, false},
        {"a character relation", [](DrawingPathGroupProperties& d) { d.relativeFromH = "character"; }, false},
        {"fallback shapes",
         [](DrawingPathGroupProperties& d) {
             d.vmlShapes.emplace_back();
             d.vmlShapes[0].path = "m0,0l1,1e";
         },
         false},
        {"not asked", [](DrawingPathGroupProperties& d) { d.legacyShapes = false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingPathGroupProperties d = legacy_drawing({rule_shape(box, "#000000", 1.0)});
        fills.paths = {square(0, 4 * kPt), square(10 * kPt, 4 * kPt)};
        c.change(d);
        const Xml x(written(d));
        EXPECT_EQ(x.count("//w:r/w:pict/v:shape"), c.vml ? 1u : 0u);
        EXPECT_EQ(x.count("//mc:Choice/w:drawing | //w:r/w:drawing"), c.vml ? 0u : 1u);
    }
}

namespace {

struct Stroke {
    double x0, y0, x1, y1;  // PDF points, y up
};

// Table rules (two heavy, nine light, six columns) and a figure: a fan of 24 strokes and a frame
// of four strokes around it.
std::vector<Stroke> write_rules_and_figure_pdf(const std::string& path) {
    std::vector<Stroke> strokes;
    std::string c;
    const auto line = [&](const char* paint, Stroke s) {
        std::ostringstream o;
        o << paint << " " << s.x0 << " " << s.y0 << " m " << s.x1 << " " << s.y1 << " l S\n";
        c += o.str();
        strokes.push_back(s);
    };
    for (int i = 0; i <= 10; ++i) {
        const double y = 720 - i * 20;
        line(i == 0 || i == 10 ? "0 0 0 RG 1.2 w" : "0 0 0 RG 0.4 w", {72, y, 540, y});
    }
    for (int i = 0; i < 6; ++i) {
        const double x = 72 + i * 93.6;
        line("0 0 0 RG 0.4 w", {x, 720, x, 520});
    }
    for (int i = 0; i < 24; ++i) {
        const double a = i * 3.14159265358979 / 24;
        line("0 0 0.8 RG 0.8 w", {306, 250, 306 + 100 * std::cos(a), 250 + 100 * std::sin(a)});
    }
    line("0.8 0 0 RG 1 w", {190, 230, 422, 230});
    line("0.8 0 0 RG 1 w", {422, 230, 422, 370});
    line("0.8 0 0 RG 1 w", {422, 370, 190, 370});
    line("0.8 0 0 RG 1 w", {190, 370, 190, 230});
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    b.add_page(p);
    return b.write(path) ? strokes : std::vector<Stroke>{};
}

double number_after(const std::string& style, const std::string& key) {
    const auto at = style.find(key + ":");
    return at == std::string::npos ? 0.0 : std::atof(style.c_str() + at + key.size() + 1);
}

struct PagePoint {
    double x, y;  // points, y down
};

// Every point of the VML path drawings on the page, and the count of their outlines.
std::vector<PagePoint> vml_page_points(const Xml& x, std::size_t& outlines) {
    std::vector<PagePoint> out;
    outlines = 0;
    const auto read_shape = [&](pugi::xml_node shape, double ox, double oy, double sx, double sy) {
        int cw = 1, ch = 1;
        std::sscanf(shape.attribute("coordsize").value(), "%d,%d", &cw, &ch);
        const std::string path = shape.attribute("path").value();
        outlines += static_cast<std::size_t>(std::count(path.begin(), path.end(), 'm'));
        const double w = number_after(shape.attribute("style").value(), "width");
        const double h = number_after(shape.attribute("style").value(), "height");
        std::vector<double> numbers;
        std::string number;
        for (char ch2 : path + ' ') {
            if (std::isdigit(static_cast<unsigned char>(ch2)) || ch2 == '-') {
                number += ch2;
            } else if (!number.empty()) {
                numbers.push_back(std::atof(number.c_str()));
                number.clear();
            }
        }
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
            out.push_back({ox + sx * numbers[i] * w / cw, oy + sy * numbers[i + 1] * h / ch});
        }
    };
    for (const auto& n : x.doc.select_nodes("//w:r/w:pict/v:shape[@path]")) {
        const std::string style = n.node().attribute("style").value();
        read_shape(n.node(), number_after(style, "margin-left"), number_after(style, "margin-top"), 1.0, 1.0);
    }
    for (const auto& n : x.doc.select_nodes("//w:r/w:pict/v:group")) {
        const std::string style = n.node().attribute("style").value();
        int cw = 1, ch = 1;
        std::sscanf(n.node().attribute("coordsize").value(), "%d,%d", &cw, &ch);
        const double sx = number_after(style, "width") / cw, sy = number_after(style, "height") / ch;
        for (pugi::xml_node shape : n.node().children("v:shape")) {
            const std::string s = shape.attribute("style").value();
            read_shape(shape, number_after(style, "margin-left") + sx * number_after(s, "left"),
                       number_after(style, "margin-top") + sy * number_after(s, "top"), sx, sy);
        }
    }
    return out;
}

}  // namespace

// The rules and the figure come out as VML drawings holding every stroke: one outline per source
// stroke, their points spanning the source's strokes; python-docx opens the package and
// LibreOffice prints ink along every stroke and none between the rules.
TEST(VmlPathDrawings, RulesAndAFigureOfManyStrokesKeepEveryStroke) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "strokes.pdf";
    const std::vector<Stroke> strokes = write_rules_and_figure_pdf(source.string());
    ASSERT_FALSE(strokes.empty());
    const fs::path out = dir.path / "out" / "strokes.docx";
    fs::create_directories(out.parent_path());
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    const Xml x(docx_test::zip_part(out, "word/document.xml"));
    EXPECT_EQ(x.count("//pic:pic"), 0u);
    EXPECT_EQ(x.count("//a:custGeom"), 0u) << "every drawing fits VML";
    std::size_t outlines = 0;
    const std::vector<PagePoint> points = vml_page_points(x, outlines);
    EXPECT_EQ(outlines, strokes.size());
    ASSERT_FALSE(points.empty());
    // The drawn points span the strokes (the frame's four corners, the rules' ends).
    double sx0 = 1e9, sy0 = 1e9, sx1 = -1e9, sy1 = -1e9, px0 = 1e9, py0 = 1e9, px1 = -1e9, py1 = -1e9;
    for (const Stroke& s : strokes) {
        sx0 = std::min({sx0, s.x0, s.x1}), sx1 = std::max({sx1, s.x0, s.x1});
        sy0 = std::min({sy0, 792 - s.y0, 792 - s.y1}), sy1 = std::max({sy1, 792 - s.y0, 792 - s.y1});
    }
    for (const PagePoint& p : points) {
        px0 = std::min(px0, p.x), px1 = std::max(px1, p.x), py0 = std::min(py0, p.y), py1 = std::max(py1, p.y);
    }
    EXPECT_NEAR(px0, sx0, 1.0);
    EXPECT_NEAR(px1, sx1, 1.0);
    EXPECT_NEAR(py0, sy0, 1.0);
    EXPECT_NEAR(py1, sy1, 1.0);

    if (docx_test::have_python_docx()) {
        EXPECT_EQ(docx_test::run(docx_test::system_python() + " -c 'import docx,sys; docx.Document(sys.argv[1])' '" +
                                 out.string() + "'"),
                  0);
    }
    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) GTEST_SKIP();
    const fs::path rendered = dir.path / "rendered";
    fs::create_directories(rendered);
    qel_test::libreoffice_to_pdf({out}, dir.path / "out", 240, rendered);
    ASSERT_EQ(docx_test::run("pdftoppm -r 144 -gray -png -singlefile '" + (rendered / "strokes.pdf").string() + "' '" +
                             (dir.path / "render").string() + "'"),
              0);
    const cv::Mat page = cv::imread((dir.path / "render.png").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty());
    const double ppp = page.cols / 612.0;
    // The darkest pixel within 1.5 pt of a page point.
    const auto ink_near = [&](double x, double y) {
        int darkest = 255;
        const int r = static_cast<int>(std::ceil(1.5 * ppp));
        const int cx = static_cast<int>(x * ppp), cy = static_cast<int>(y * ppp);
        for (int yy = std::max(0, cy - r); yy <= std::min(page.rows - 1, cy + r); ++yy) {
            for (int xx = std::max(0, cx - r); xx <= std::min(page.cols - 1, cx + r); ++xx) {
                darkest = std::min<int>(darkest, page.at<uint8_t>(yy, xx));
            }
        }
        return darkest;
    };
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        for (const double t : {0.3, 0.7}) {
            const double x = s.x0 + t * (s.x1 - s.x0), y = 792 - (s.y0 + t * (s.y1 - s.y0));
            EXPECT_LT(ink_near(x, y), 170) << "stroke " << i << " at " << x << "," << y;
        }
    }
    // Nothing between the rules, in the middle of the table's cells.
    for (int i = 0; i < 10; ++i) EXPECT_GT(ink_near(120, 792 - (710 - i * 20.0)), 230) << "cell row " << i;
}
