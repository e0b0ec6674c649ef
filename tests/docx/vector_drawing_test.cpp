// Page vector paths as Word drawings: path conversion and its refusals, the fill-rule analysis,
// the group limits and paint runs, the mapping to the document model and its XML, and a bar
// chart converted end to end (read back and rendered by LibreOffice).
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../pdf/document_test_support.h"
#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/docx_path_stacking.h"
#include "formats/word/format/word_tuning.h"
#include "formats/word/package/serializer.h"
#include "formats/word/package/vector_path_shapes.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_page_object_index.h"

namespace fs = std::filesystem;
using namespace quarnel::conversion::docx;
using olvan::common::ClipPath;
using olvan::common::kPathClose;
using olvan::common::kPathCubicTo;
using olvan::common::kPathLineTo;
using olvan::common::kPathMoveTo;

namespace {

void add_square(std::vector<PathCommand>& c, float x, float y, float size, bool close = true) {
    c.push_back({kPathMoveTo, {{x, y}}});
    c.push_back({kPathLineTo, {{x + size, y}}});
    c.push_back({kPathLineTo, {{x + size, y + size}}});
    c.push_back({kPathLineTo, {{x, y + size}}});
    if (close) c.push_back({kPathClose, {}});
}

PathObject filled(std::vector<PathCommand> commands, bool even_odd = false, int alpha = 255) {
    PathObject p;
    p.commands = std::move(commands);
    p.is_filled = true;
    p.fill_color = {10, 20, 30, alpha};
    p.even_odd = even_odd;
    p.bounds = Rect(0, 0, 100, 100);
    return p;
}

PathObject stroked_line(std::vector<Point> points, float width) {
    PathObject p;
    p.commands.push_back({kPathMoveTo, {points[0]}});
    for (std::size_t i = 1; i < points.size(); ++i) p.commands.push_back({kPathLineTo, {points[i]}});
    p.is_stroked = true;
    p.line_width = width;
    p.bounds = Rect(0, 0, 100, 100);
    return p;
}

VectorPathConvertResult convert(const PathObject& p, bool rect_clip = false, bool clip_noop = true) {
    return VectorPathConverter().convert(p, 0, rect_clip, clip_noop);
}

}  // namespace

TEST(VectorPathConversion, RefusalsNameTheReason) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        PathObject path;
        PathFallbackReason reason;
        std::string detail;
    };
    std::vector<Case> cases;
    PathObject empty = filled({});
    cases.push_back({"no commands", empty, kFallbackEmptyCommands, "empty-commands"});
    PathObject far = stroked_line({{0, 0}, {160000.5f, 0}}, 1);
    cases.push_back({"beyond the coordinate limit", far, kFallbackCoordinateOverflow, "coordinate-overflow"});
    PathObject dash = stroked_line({{0, 0}, {10, 0}}, 1);
    dash.dash_array = {-0.5f};
    cases.push_back({"negative dash", dash, kFallbackCoordinateOverflow, "coordinate-overflow"});
    PathObject miter = stroked_line({{0, 0}, {10, 0}}, 1);
    miter.miter_limit = inf;
    cases.push_back({"infinite miter limit", miter, kFallbackCoordinateOverflow, "coordinate-overflow"});
    PathObject failed_clip = stroked_line({{0, 0}, {10, 0}}, 1);
    failed_clip.clip_state = olvan::common::kClipUnrepresentable;
    cases.push_back({"clip geometry failed", failed_clip, kFallbackComplexClip, "clip-geometry-failed"});
    PathObject blend = stroked_line({{0, 0}, {10, 0}}, 1);
    blend.is_advanced = true;
    blend.advanced_reason = olvan::common::kAdvancedBlendMode;
    cases.push_back({"blend mode", blend, kFallbackBlendMode, "blend-mode"});
    PathObject shading = blend;
    shading.advanced_reason = olvan::common::kAdvancedShading;
    cases.push_back({"shading", shading, kFallbackGradientUnsupported, "gradient-unsupported"});
    PathObject unpainted = stroked_line({{0, 0}, {10, 0}}, 1);
    unpainted.is_stroked = false;
    cases.push_back({"neither filled nor stroked", unpainted, kFallbackUnsupportedPaint, "unsupported-paint"});
    PathObject bad = stroked_line({{0, 0}, {10, 0}}, 1);
    bad.commands.push_back({kPathCubicTo, {{1, 1}}});
    cases.push_back({"cubic with one point", bad, kFallbackInvalidGeometry, "invalid-geometry"});
    for (const Case& c : cases) {
        const auto r = convert(c.path);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.fallback_reason, c.reason) << c.name;
        EXPECT_EQ(r.fallback_detail, c.detail) << c.name;
    }
    // The limit itself and a negative zero dash pass.
    PathObject edge = filled({});
    add_square(edge.commands, 159990.0f, 159990.0f, 10.0f);
    EXPECT_TRUE(convert(edge).ok);
    PathObject zero_dash = stroked_line({{0, 0}, {10, 0}}, 1);
    zero_dash.dash_array = {-0.0f, 2.0f};
    EXPECT_TRUE(convert(zero_dash).ok);
}

TEST(VectorPathConversion, StrokeExtentGrowsThePaintedBox) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        float width;
        int cap;
        float miter;
        float grow;
    };
    const Case cases[] = {
        {"thin line, butt caps", {{10, 10}, {50, 10}}, 0.0f, 0, 10, 0.3f},
        {"thin line, square caps", {{10, 10}, {50, 10}}, 0.0f, 2, 10, 0.45f},
        {"polyline, miter 50", {{10, 10}, {50, 10}, {50, 40}}, 1.0f, 0, 50, 20.0f},
        {"polyline, miter 0", {{10, 10}, {50, 10}, {50, 40}}, 1.0f, 0, 0, 10.0f},
        {"single segment, miter 50", {{10, 10}, {50, 10}}, 1.0f, 0, 50, 1.0f},
    };
    for (const Case& c : cases) {
        PathObject p = stroked_line(c.points, c.width);
        p.line_cap = c.cap;
        p.miter_limit = c.miter;
        const auto r = convert(p);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_NEAR(r.shape.visual_bounds.left, 10 - c.grow, 1e-4) << c.name;
        EXPECT_NEAR(r.shape.visual_bounds.top, 10 - c.grow, 1e-4) << c.name;
        EXPECT_NEAR(r.shape.stroke_width, std::max(0.3f, c.width), 1e-6) << c.name;
        const PathVisualBounds v = compute_path_visual_bounds(p);
        EXPECT_TRUE(v.complete) << c.name;
        EXPECT_NEAR(v.bounds.right, r.shape.visual_bounds.right, 1e-4) << c.name;
    }
}

TEST(VectorPathConversion, ClipsAreAcceptedOnlyWhenProvenHarmless) {
    PathObject p = filled({});
    add_square(p.commands, 20, 20, 10);
    p.clip_state = olvan::common::kClipKept;
    ClipPath rect;
    add_square(rect.commands, 0, 0, 100);
    p.clip_paths = {rect};
    EXPECT_TRUE(convert(p, true, false).ok) << "a rectangle holding the path";
    EXPECT_TRUE(convert(p, true, false).shape.rect_clip_noop);
    EXPECT_EQ(convert(p, false, false).fallback_reason, kFallbackComplexClip);

    ClipPath curved;
    curved.commands = {{kPathMoveTo, {{0, 0}}}, {kPathCubicTo, {{100, 0}, {100, 100}, {0, 100}}}, {kPathClose, {}}};
    p.clip_paths = {curved};
    EXPECT_EQ(convert(p, true, false).fallback_detail, "complex-clip");

    ClipPath small;
    add_square(small.commands, 22, 22, 4);
    p.clip_paths = {small};
    EXPECT_EQ(convert(p, true, false).fallback_reason, kFallbackComplexClip) << "a clip that cuts the path";
}

TEST(VectorPathFillRule, SubpathLayoutsChooseHowTheyAreWritten) {
    // Even-odd square with a square hole: one geometry, both subpaths closed.
    PathObject hole = filled({}, true);
    add_square(hole.commands, 0, 0, 100, false);
    add_square(hole.commands, 25, 25, 50, false);
    auto r = convert(hole);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.shape.single_geometry);
    EXPECT_EQ(r.shape.fill_rule, 1);
    EXPECT_FALSE(r.shape.boolean_rebuilt);
    int closes = 0;
    for (const auto& c : r.shape.commands) closes += c.command_kind == 3;
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(r.fill_rule_diagnostics.valid);

    // Two squares side by side: one geometry each.
    PathObject apart = filled({});
    add_square(apart.commands, 0, 0, 10);
    add_square(apart.commands, 20, 0, 10);
    r = convert(apart);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.shape.single_geometry);
    EXPECT_TRUE(can_split_disjoint_subpath_fill(apart, 2));

    // Overlapping half-transparent squares are rebuilt into one outline.
    PathObject overlap = filled({}, false, 128);
    add_square(overlap.commands, 0, 0, 10);
    add_square(overlap.commands, 5, 5, 10);
    r = convert(overlap);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.shape.boolean_rebuilt);
    EXPECT_EQ(r.shape.subpath_count, 1u);
    EXPECT_NEAR(r.shape.geometry_bounds.right, 15, 0.01);
    // Opaque, the same squares are written one by one.
    overlap.fill_color.a = 255;
    r = convert(overlap);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.shape.boolean_rebuilt);

    // Three nested squares and two identical ones.
    PathObject nested = filled({}, true);
    add_square(nested.commands, 0, 0, 90);
    add_square(nested.commands, 10, 10, 70);
    add_square(nested.commands, 20, 20, 50);
    EXPECT_FALSE(can_use_same_path_parity_fill(nested, 3));
    EXPECT_EQ(build_fill_rule_diagnostics(nested, 3).topology, "multi-level-nested-contours");
    PathObject twins = filled({}, true);
    add_square(twins.commands, 0, 0, 10);
    add_square(twins.commands, 0, 0, 10);
    const auto d = build_fill_rule_diagnostics(twins, 2);
    EXPECT_EQ(d.topology, "ambiguous-containment");
    EXPECT_EQ(d.identical_pairs, 1u);

    // A contour that is a single segment fails the collection.
    PathObject open = filled({{kPathMoveTo, {{0, 0}}},
                              {kPathLineTo, {{5, 5}}},
                              {kPathMoveTo, {{10, 10}}},
                              {kPathLineTo, {{20, 10}}},
                              {kPathLineTo, {{20, 20}}}});
    EXPECT_EQ(build_fill_rule_diagnostics(open, 2).blocker, "open-or-invalid-contour");
    EXPECT_EQ(convert(open).fallback_reason, kFallbackCompoundHoleUncertain);

    // Moves that start no segment paint nothing: two squares between such moves are written as
    // the two squares alone.
    for (const bool even_odd : {false, true}) {
        PathObject moves = filled({{kPathMoveTo, {{50, 50}}}}, even_odd);
        add_square(moves.commands, 0, 0, 10);
        moves.commands.push_back({kPathMoveTo, {{60, 60}}});
        add_square(moves.commands, 20, 0, 10);
        moves.commands.push_back({kPathMoveTo, {{70, 70}}});
        r = convert(moves);
        ASSERT_TRUE(r.ok) << even_odd << " " << r.fallback_detail;
        int starts = 0;
        for (const auto& c : r.shape.commands) starts += c.command_kind == 0;
        EXPECT_EQ(starts, 2) << even_odd;
        EXPECT_NEAR(r.shape.geometry_bounds.right, 30, 0.01) << even_odd;
        EXPECT_NEAR(r.shape.geometry_bounds.bottom, 10, 0.01) << even_odd;
    }
}

TEST(VectorPathFillRule, ACircleIsFlattenedIntoOneContour) {
    const float k = 0.5523f * 10;
    PathObject circle = filled({{kPathMoveTo, {{10, 0}}},
                                {kPathCubicTo, {{10, k}, {k, 10}, {0, 10}}},
                                {kPathCubicTo, {{-k, 10}, {-10, k}, {-10, 0}}},
                                {kPathCubicTo, {{-10, -k}, {-k, -10}, {0, -10}}},
                                {kPathCubicTo, {{k, -10}, {10, -k}, {10, 0}}},
                                {kPathClose, {}}});
    VectorPathFillRuleDiagnostics d = build_fill_rule_diagnostics(circle, 1);
    FillRuleBooleanPath out;
    ASSERT_TRUE(build_fill_rule_boolean_path(circle, 1, d, out));
    EXPECT_EQ(out.contour_count, 1u);
    EXPECT_NEAR(out.bounds.left, -10, 0.05);
    EXPECT_NEAR(out.bounds.bottom, 10, 0.05);
}

TEST(VectorPathGroups, LimitsAndPaintRuns) {
    const VectorPathExportOptions options;
    const VectorPathExportPlanner planner;
    PathGroup many;
    many.paths.assign(4097, stroked_line({{0, 0}, {10, 0}}, 1));
    EXPECT_EQ(planner.convert_group(many, 0, 0, options).fallback_detail, "too-many-paths");

    PathGroup two;
    two.paths = {stroked_line({{0, 0}, {10, 0}}, 1), stroked_line({{0, 5}, {10, 5}}, 2)};
    EXPECT_EQ(planner.convert_group(two, 0, 4096, options).fallback_detail, "too-many-page-shapes");
    EXPECT_EQ(planner.convert_group(two, 0, 4095, options).fallback_detail, "max_shapes_per_page");
    EXPECT_TRUE(planner.convert_group(two, 0, 4094, options).ok);

    PathGroup big;
    for (int i = 0; i < 3; ++i) {
        PathObject p = stroked_line({{0, 0}, {10, 0}}, 1);
        while (p.commands.size() < 12000) p.commands.push_back({kPathLineTo, {{float(p.commands.size() % 50), 1}}});
        big.paths.push_back(p);
    }
    auto r = planner.convert_group(big, 0, 0, options);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.shapes[1].run_break);
    EXPECT_TRUE(r.shapes[2].run_break);
    EXPECT_EQ(DrawingPathGroupMapper().map(r.shapes).properties.shapes.size(), 2u);
    big.paths[0].commands.resize(16385, {kPathLineTo, {{1, 1}}});
    EXPECT_EQ(planner.convert_group(big, 0, 0, options).fallback_reason, kFallbackTooManySegments);

    // Stroke widths compare in thousandths.
    for (auto [a, b, children] : {std::tuple{1.0004f, 1.0006f, 2u}, {1.0001f, 1.0004f, 1u}}) {
        PathGroup g;
        g.paths = {stroked_line({{0, 0}, {10, 0}}, a), stroked_line({{0, 5}, {10, 5}}, b)};
        r = planner.convert_group(g, 0, 0, options);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(DrawingPathGroupMapper().map(r.shapes).properties.shapes.size(), children) << a << " " << b;
    }

    // A clipped-away path is skipped and the others keep their places.
    PathGroup clipped;
    clipped.paths = two.paths;
    clipped.paths.insert(clipped.paths.begin(), stroked_line({{0, 9}, {10, 9}}, 1));
    clipped.paths[0].clip_paths.resize(1);
    clipped.paths[0].clip_state = olvan::common::kClipEmpty;
    r = planner.convert_group(clipped, 0, 0, options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.skipped_paths, 1u);
    ASSERT_EQ(r.shapes.size(), 2u);
    EXPECT_EQ(r.shapes[0].group_path_index, 1u);
}

TEST(VectorPathMapping, PointsColoursAndDashes) {
    EXPECT_EQ(color_to_hex({255, 0, 128, 255}), "#FF0080");
    EXPECT_EQ(color_to_hex({300, -5, 0, 255}), "#FFFF00");

    VectorPathShape s;
    s.filled = true;
    s.fill_color = {255, 0, 128, 255};
    s.visual_bounds = s.geometry_bounds = Rect(10.5f, 20.25f, 30.5f, 40.25f);
    s.commands = {{0, {{15.5f, 25.25f}}}, {1, {{30.5f, 40.25f}}}, {1, {{10.5f, 40.25f}}}, {3, {}}};
    s.paint_index = 2;
    s.overlay_order = 5;
    const auto m = DrawingPathGroupMapper().map({s});
    ASSERT_TRUE(m.ok);
    const auto& child = m.properties.shapes.at(0);
    EXPECT_EQ(child.rect.x0, 133350);
    EXPECT_EQ(child.rect.y0, 257175);
    EXPECT_EQ(child.rect.x1, 387350);
    EXPECT_EQ(child.rect.y1, 511175);
    EXPECT_EQ(child.paths.at(0).commands.at(0).points.at(0).x, 63500);
    EXPECT_EQ(child.paths.at(0).commands.at(0).points.at(0).y, 63500);
    EXPECT_EQ(child.fillColor, "#FF0080");
    EXPECT_EQ(child.strokeColor, "#000000");
    EXPECT_EQ(child.strokeWidth, 0);
    EXPECT_EQ(m.properties.relativeHeight, 251660293);

    using qeldocx::model::PresetDash;
    struct DashCase {
        std::vector<float> dash;
        float width;
        PresetDash want;
    };
    const DashCase dashes[] = {{{3}, 1, PresetDash::Dash},
                               {{1, 2}, 1, PresetDash::Dot},
                               {{6, 2}, 1, PresetDash::LgDash},
                               {{4, 2}, 1, PresetDash::Dash},
                               {{3, 1, 1, 1}, 1, PresetDash::DashDot},
                               {{3, 1, 1, 1, 1, 1}, 1, PresetDash::LgDashDotDot},
                               {{0.4f, 1}, 0.3f, PresetDash::Dot}};
    for (const DashCase& c : dashes) {
        VectorPathShape d = s;
        d.stroked = true;
        d.stroke_width = c.width;
        d.dash_array = c.dash;
        d.dash_phase = 0.002f;
        const auto dm = DrawingPathGroupMapper().map({d});
        EXPECT_EQ(dm.properties.shapes.at(0).dash, c.want) << c.dash.size() << " " << c.dash[0];
        EXPECT_TRUE(dm.properties.shapes.at(0).hasDashPhase);
    }
}

TEST(VectorPathMapping, SubpathsBecomeGeometriesInTheXml) {
    PathObject apart = filled({});
    add_square(apart.commands, 0, 0, 10);
    add_square(apart.commands, 20, 0, 10);
    PathGroup g;
    g.paths = {apart};
    auto planned = VectorPathExportPlanner().convert_group(g, 0, 0, {});
    ASSERT_TRUE(planned.ok);
    auto m = DrawingPathGroupMapper().map(planned.shapes);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.child_geometry_ranges.at(0).at(0), (std::pair<uint64_t, uint64_t>{0, 2}));
    planned.shapes[0].single_geometry = true;
    EXPECT_EQ(DrawingPathGroupMapper().map(planned.shapes).properties.shapes.at(0).paths.size(), 1u);

    qeldocx::model::Doc doc;
    doc.appendParagraph().appendDrawingPathGroup(m.properties);
    docx_test::Xml x(docx_test::part_text(qeldocx::serialize::buildPackage(doc), "word/document.xml"));
    // The two squares stand apart, so they are written as two outlines of one a:path.
    EXPECT_EQ(x.count("//wps:wsp/wps:spPr/a:custGeom/a:pathLst/a:path"), 1u);
    EXPECT_EQ(x.count("//a:path/a:moveTo"), 2u);
    EXPECT_EQ(x.attr("(//a:path/a:moveTo)[2]/a:pt/@x"), "254000");
    EXPECT_EQ(x.attr("//wps:spPr/a:solidFill/a:srgbClr/@val"), "0A141E");
}

namespace {

// Four bars in a frame with a caption over the tallest bar.
bool write_bar_chart_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::string c = "0 0 0 RG 1 w 100 400 m 100 650 l 450 650 l S\n";
    const char* colours[] = {"0.9 0.1 0.1", "0.1 0.6 0.1", "0.1 0.2 0.9", "0.9 0.6 0.1"};
    const int heights[] = {120, 200, 80, 160};
    for (int i = 0; i < 4; ++i) {
        c += std::string(colours[i]) + " rg " + std::to_string(130 + i * 80) + " 400 50 " + std::to_string(heights[i]) +
             " re f\n";
    }
    c += "0 0 0 rg BT /F1 12 Tf 215 500 Td (Sales) Tj ET\n";
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// Three outlined, filled boxes with labels, joined by arrows (a line and a filled head).
bool write_flowchart_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::string c;
    for (int i = 0; i < 3; ++i) {
        const int top = 700 - i * 150;
        c += "0.85 0.9 1 rg 0 0 0 RG 1.5 w 230 " + std::to_string(top - 60) + " 150 60 re B\n";
        c += "0 0 0 rg BT /F1 14 Tf 260 " + std::to_string(top - 35) + " Td (Step " + std::to_string(i + 1) +
             ") Tj ET\n";
        if (i < 2) {
            const int y = top - 60;
            c += "1.2 w 305 " + std::to_string(y) + " m 305 " + std::to_string(y - 82) + " l S\n";
            c += "300 " + std::to_string(y - 82) + " m 305 " + std::to_string(y - 90) + " l 310 " +
                 std::to_string(y - 82) + " l h f\n";
        }
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

std::string convert_to_document_xml(const fs::path& source, const fs::path& out) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    fs::create_directories(out.parent_path());
    EXPECT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    std::string document;
    for (const auto& [name, data] : docx_test::read_zip(out)) {
        if (name == "word/document.xml") document = data;
        EXPECT_NE(name.rfind("word/media/", 0), 0u) << "a picture was written: " << name;
    }
    return document;
}

}  // namespace

TEST(VectorDrawingConversion, AFlowchartStaysVector) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "flow.pdf";
    ASSERT_TRUE(write_flowchart_pdf(source.string()));
    docx_test::Xml x(convert_to_document_xml(source, dir.path / "out" / "flow.docx"));
    EXPECT_EQ(x.count("//pic:pic"), 0u);
    // Boxes: filled and outlined; arrow shafts: outlined only; heads: filled (paths of one paint
    // may share a shape, and paths of one shape an a:path: outlines are counted).
    EXPECT_GE(
        x.count("//wps:wsp/wps:spPr[a:custGeom][a:solidFill][a:ln/a:solidFill]/a:custGeom/a:pathLst/a:path/a:moveTo"),
        3u);
    EXPECT_GE(x.count("//wps:wsp/wps:spPr[a:custGeom][a:noFill][a:ln]/a:custGeom/a:pathLst/a:path/a:moveTo"), 2u);
    for (const char* label : {"Step 1", "Step 2", "Step 3"}) {
        const std::string q = std::string("//w:t[contains(., '") + label + "')]";
        EXPECT_GE(x.count(q.c_str()), 1u) << label;
    }
}

TEST(VectorDrawingConversion, ABarChartStaysVector) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "chart.pdf";
    const fs::path out = dir.path / "out" / "chart.docx";
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(write_bar_chart_pdf(source.string()));
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    std::string document;
    for (const auto& [name, data] : docx_test::read_zip(out)) {
        if (name == "word/document.xml") document = data;
        EXPECT_NE(name.rfind("word/media/", 0), 0u) << "a picture was written: " << name;
    }
    docx_test::Xml x(document);
    EXPECT_GE(x.count("//wpg:wgp/wps:wsp/wps:spPr/a:custGeom"), 4u);
    EXPECT_EQ(x.count("//pic:pic"), 0u);
    std::vector<unsigned long> fills;
    for (const auto& n : x.doc.select_nodes("//wps:spPr/a:solidFill/a:srgbClr")) {
        fills.push_back(std::stoul(n.node().attribute("val").value(), nullptr, 16));
    }
    for (unsigned long colour : {0xE51A1Aul, 0x1A991Aul, 0x1A33E5ul, 0xE5991Aul}) {
        const bool found = std::any_of(fills.begin(), fills.end(), [&](unsigned long f) {
            for (int shift : {0, 8, 16}) {
                if (std::abs(static_cast<int>((f >> shift) & 255) - static_cast<int>((colour >> shift) & 255)) > 2) {
                    return false;
                }
            }
            return true;
        });
        EXPECT_TRUE(found) << std::hex << colour;
    }
    EXPECT_NE(document.find("Sales"), std::string::npos);

    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) GTEST_SKIP();
    const fs::path rendered = dir.path / "rendered";
    fs::create_directories(rendered);
    qel_test::libreoffice_to_pdf({out}, dir.path / "out", 240, rendered);
    ASSERT_EQ(docx_test::run("pdftoppm -r 36 -png -singlefile '" + (rendered / "chart.pdf").string() + "' '" +
                             (dir.path / "render").string() + "'"),
              0);
    const cv::Mat page = cv::imread((dir.path / "render.png").string());
    ASSERT_FALSE(page.empty());
    // Each bar's colour covers its middle (36 pixels per inch: half a pixel per point).
    const double ppp = page.cols / 612.0;
    const cv::Vec3b want[] = {{26, 26, 230}, {26, 153, 26}, {230, 51, 26}, {26, 153, 230}};
    const int heights[] = {120, 200, 80, 160};
    // The caption stays at its place and visible over the bar it is printed on.
    std::string words;
    ASSERT_EQ(docx_test::run("pdftotext -bbox '" + (rendered / "chart.pdf").string() + "' -", &words), 0);
    const auto at = words.find(">Sales<");
    ASSERT_NE(at, std::string::npos);
    const auto tag = words.rfind("<word", at);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(words.c_str() + tag, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                          &x1, &y1),
              4);
    EXPECT_NEAR(x0, 215, 6);
    EXPECT_NEAR(y1, 792 - 500, 6);
    cv::Mat ink;
    cv::cvtColor(
        page(cv::Rect(static_cast<int>(x0 * ppp), static_cast<int>(y0 * ppp),
                      std::max(1, static_cast<int>((x1 - x0) * ppp)), std::max(1, static_cast<int>((y1 - y0) * ppp)))),
        ink, cv::COLOR_BGR2GRAY);
    double darkest = 255;
    cv::minMaxLoc(ink, &darkest);
    EXPECT_LT(darkest, 70) << "the caption is hidden";
    for (int i = 0; i < 4; ++i) {
        const int x = static_cast<int>((155 + i * 80) * ppp);
        const int y = static_cast<int>((792 - 400 - heights[i] / 2.0) * ppp);
        const cv::Vec3b got = page.at<cv::Vec3b>(y, x);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[i][k], 40) << "bar " << i << " channel " << k;
    }
}

namespace {

// A grid of small filled squares far apart, one path group each, and no text.
bool write_square_grid_pdf(const std::string& path, int columns, int rows) {
    quarnel::engine::PdfBuilder b;
    std::string c;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            c += std::to_string((x % 5) * 0.2) + " 0.3 " + std::to_string((y % 4) * 0.25) + " rg " +
                 std::to_string(40 + x * 26) + " " + std::to_string(60 + y * 34) + " 6 6 re f\n";
        }
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    b.add_page(p);
    return b.write(path);
}

struct WordParts {
    std::size_t pictures = 0;
    std::size_t drawings = 0;  // top-level DrawingML drawings of paths
    std::size_t paths = 0;     // outlines: paths of one kind may share one a:path
};

WordParts convert_and_count(const fs::path& source, const fs::path& out) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    fs::create_directories(out.parent_path());
    EXPECT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    WordParts parts;
    for (const auto& [name, data] : docx_test::read_zip(out)) {
        if (name != "word/document.xml") continue;
        docx_test::Xml x(data);
        parts.pictures = x.count("//pic:pic");
        // Path drawings in either form: DrawingML groups and shapes, or VML groups and shapes.
        parts.drawings = x.count("//a:graphicData[wpg:wgp or wps:wsp/wps:spPr/a:custGeom]") +
                         x.count("//w:r/w:pict/v:group | //w:r/w:pict/v:shape[@path]");
        parts.paths = x.count("//wps:wsp/wps:spPr/a:custGeom/a:pathLst/a:path/a:moveTo");
        for (const auto& n : x.doc.select_nodes("//w:r/w:pict//v:shape[@path]")) {
            const std::string path = n.node().attribute("path").value();
            parts.paths += static_cast<std::size_t>(std::count(path.begin(), path.end(), 'm'));
        }
    }
    return parts;
}

qeldocx::model::DrawingPathGroupProperties one_shape_group(std::size_t points) {
    qeldocx::model::DrawingPathGroupProperties g;
    g.shapes.emplace_back();
    g.shapes[0].paths.emplace_back();
    g.shapes[0].paths[0].commands.emplace_back();
    g.shapes[0].paths[0].commands[0].points.resize(points);
    return g;
}

}  // namespace

// The weight of a page's new vector output, counted from the recorded lengths on; layout
// carriers never count, fallback pictures count twice.
TEST(PathPageLoad, WeighsWhatWasAddedAfterTheSnapshot) {
    olvan::common::Page page;
    page.images.resize(1);  // a picture the page had before
    std::vector<qeldocx::model::DrawingPathGroupProperties> groups(2, one_shape_group(9));  // before
    for (int i = 0; i < 10; ++i) groups.push_back(one_shape_group(4));
    for (int i = 0; i < 3; ++i) {
        olvan::common::ImageObject picture;
        picture.from_vector_source = true;
        page.images.push_back(picture);
    }
    olvan::common::ImageObject carrier;
    carrier.from_vector_source = true;
    carrier.is_layout_carrier = true;
    page.images.push_back(carrier);
    std::vector<olvan::common::ImageObject> planes(1);

    PathPageOutputLoad load = measure_path_page_output_load(page, 1, planes, 1, groups, 2);
    EXPECT_EQ(load.weighted_load, 10u * (1 + 12 + 4 + 5) + 2u * 3);
    EXPECT_EQ(load.shape_count, 10u);
    EXPECT_EQ(load.output_count, 13u);
    // A plane picture of the overload redo counts like a fallback picture.
    load = measure_path_page_output_load(page, 1, planes, 0, groups, 2);
    EXPECT_EQ(load.weighted_load, 228u);
    EXPECT_EQ(load.output_count, 14u);

    struct Case {
        PathPageOutputLoad load;
        bool overloaded;
    };
    for (const Case& c :
         {Case{{4096, 128, 128}, false}, Case{{4097, 0, 0}, true}, Case{{0, 129, 0}, true}, Case{{0, 0, 129}, true}}) {
        EXPECT_EQ(path_page_overloaded(c.load), c.overloaded)
            << c.load.weighted_load << " " << c.load.shape_count << " " << c.load.output_count;
    }
}

namespace {

// A dashed plot frame (dashes of 6 pt, gaps of 3 pt, 1 pt wide) and a dotted curve under it
// (round dots every 4 pt, 2 pt wide), with a caption.
bool write_dashed_plot_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::string c = "0 0 0 RG 1 w [6 3] 0 d 100 400 m 400 400 l 400 600 l S\n";
    c += "0.2 0.2 0.8 RG 2 w 1 J [0 4] 0 d 100 300 m 200 360 300 240 400 300 c S\n";
    c += "0 0 0 rg BT /F1 12 Tf 100 200 Td (Dashed plot) Tj ET\n";
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// Dash lengths are the source's, in proportion to the stroke width, not a preset that scales
// with the width alone: LibreOffice draws 6 pt dashes with 3 pt gaps along the frame.
TEST(VectorDrawingConversion, DashesKeepTheirLengths) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "dashed.pdf";
    ASSERT_TRUE(write_dashed_plot_pdf(source.string()));
    const fs::path out = dir.path / "out" / "dashed.docx";
    docx_test::Xml x(convert_to_document_xml(source, out));
    EXPECT_EQ(x.count("//pic:pic"), 0u);
    EXPECT_EQ(x.count("//a:ln/a:custDash/a:ds[@d='600000'][@sp='300000']"), 1u);
    // A dash of no length is a dot of the caps alone.
    EXPECT_EQ(x.count("//a:ln[@cap='rnd']/a:custDash/a:ds[@d='1'][@sp='200000']"), 1u);

    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) GTEST_SKIP();
    const fs::path rendered = dir.path / "rendered";
    fs::create_directories(rendered);
    qel_test::libreoffice_to_pdf({out}, dir.path / "out", 240, rendered);
    ASSERT_EQ(docx_test::run("pdftoppm -r 144 -gray -png -singlefile '" + (rendered / "dashed.pdf").string() + "' '" +
                             (dir.path / "render").string() + "'"),
              0);
    const cv::Mat page = cv::imread((dir.path / "render.png").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty());
    const double ppp = page.cols / 612.0;
    // Along the frame's top edge (y 400 in the PDF), away from its ends: the darkest row near it.
    const int x0 = static_cast<int>(130 * ppp), x1 = static_cast<int>(370 * ppp);
    int best_row = -1;
    int best_ink = 0;
    for (int y = static_cast<int>((792 - 404) * ppp); y <= static_cast<int>((792 - 396) * ppp); ++y) {
        int ink = 0;
        for (int xx = x0; xx < x1; ++xx) ink += page.at<uint8_t>(y, xx) < 128 ? 1 : 0;
        if (ink > best_ink) {
            best_ink = ink;
            best_row = y;
        }
    }
    ASSERT_GE(best_row, 0) << "no frame drawn";
    std::vector<int> on, off;
    int run = 0;
    bool dark = page.at<uint8_t>(best_row, x0) < 128;
    for (int xx = x0 + 1; xx < x1; ++xx) {
        const bool d = page.at<uint8_t>(best_row, xx) < 128;
        if (d == dark) {
            ++run;
            continue;
        }
        (dark ? on : off).push_back(run + 1);
        run = 0;
        dark = d;
    }
    ASSERT_GE(on.size(), 10u);
    ASSERT_GE(off.size(), 10u);
    std::sort(on.begin(), on.end());
    std::sort(off.begin(), off.end());
    EXPECT_NEAR(on[on.size() / 2] / ppp, 6.0, 1.0);
    EXPECT_NEAR(off[off.size() / 2] / ppp, 3.0, 1.0);
}

// 300 separate squares are too many outputs for one page: they become one picture behind the
// text, unless the redo is switched off by exactly "0", "false" or "off".
TEST(PathPageLoad, AnOverloadedPageIsRedoneAsAPlanePictureUnlessSwitchedOff) {
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "grid.pdf";
    ASSERT_TRUE(write_square_grid_pdf(source.string(), 20, 15));
    struct Case {
        const char* value;  // null: unset
        bool redone;
    };
    const Case cases[] = {{nullptr, true}, {"off", false}, {"0", false}, {"OFF", true}, {"", true}, {"0 ", true}};
    int n = 0;
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            unsetenv("QELPDF_DOCX_PATH_SVG_OVERLOAD_FALLBACK");
        } else {
            setenv("QELPDF_DOCX_PATH_SVG_OVERLOAD_FALLBACK", c.value, 1);
        }
        const WordParts parts = convert_and_count(source, dir.path / ("out" + std::to_string(n++)) / "grid.docx");
        const std::string label = c.value == nullptr ? "unset" : std::string("'") + c.value + "'";
        if (c.redone) {
            // One picture per stacking plane; a square alone on its plane stays a drawing.
            EXPECT_GE(parts.pictures, 1u) << label;
            EXPECT_LE(parts.pictures + parts.drawings, 3u) << label;
        } else {
            EXPECT_EQ(parts.pictures, 0u) << label;
            EXPECT_EQ(parts.paths, 300u) << label;
        }
    }
    unsetenv("QELPDF_DOCX_PATH_SVG_OVERLOAD_FALLBACK");
}

// Every drawing of a converted page has its own token, shows every fragment of its source paths
// through its shapes, and no source path is owned by two outputs or by none; the drawings
// written are the drawings recorded.
TEST(PathPageLoad, EachDrawingOwnsItsSourcePathsOnce) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    struct Case {
        const char* name;
        bool (*write)(const std::string&);
        std::size_t source_paths;  // painted by the fixture
    };
    const Case cases[] = {{"chart", write_bar_chart_pdf, 5}, {"flow", write_flowchart_pdf, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        docx_test::TempFolder dir;
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        const fs::path out = dir.path / (std::string(c.name) + ".docx");
        ASSERT_TRUE(c.write(source.string()));
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        const quarnel::base::InternalConvertOptions options{o};
        Docx word(source.string(), "", out.string(), options);
        ASSERT_EQ(word.parse_document_original_data(), 0);
        ASSERT_EQ(word.process_pages(), 0);
        auto& states = word.get_source_page_states();
        ASSERT_EQ(states.size(), 1u);
        const SourcePageOutputOwnershipState& state = states[0];
        EXPECT_TRUE(state.enabled);
        EXPECT_EQ(state.page_number, 1);
        std::vector<uint64_t> tokens;
        std::vector<uint32_t> owned;
        std::size_t drawings = 0;
        for (const SourceOutputOwnershipRecord& r : state.records) {
            EXPECT_EQ(r.token >> 32, 1u);
            EXPECT_NE(r.token & 0xFFFFFFFFu, 0u);
            tokens.push_back(r.token);
            if (r.kind == kOutputPathDrawing) {
                ++drawings;
                EXPECT_TRUE(r.complete);
                EXPECT_TRUE(r.partition_exact);
                EXPECT_TRUE(r.unemitted_fragments.empty());
                EXPECT_EQ(r.emitted_fragments, r.source_fragments);
            }
            if (r.kind == kOutputPathDrawing || r.kind == kOutputPathVisual) {
                owned.insert(owned.end(), r.source_ids.begin(), r.source_ids.end());
            }
        }
        std::sort(tokens.begin(), tokens.end());
        EXPECT_EQ(std::adjacent_find(tokens.begin(), tokens.end()), tokens.end()) << "a token handed out twice";
        std::sort(owned.begin(), owned.end());
        EXPECT_EQ(std::adjacent_find(owned.begin(), owned.end()), owned.end()) << "a source path owned twice";
        EXPECT_EQ(owned.size(), c.source_paths) << "a source path owned by no output";

        // The page's predicted outputs name each drawing by its token.
        ASSERT_EQ(word.prepare_document_for_save(), 0);
        std::vector<uint64_t> drawing_tokens;
        std::vector<uint64_t> predicted;
        for (const SourceOutputOwnershipRecord& r : word.get_source_page_states()[0].records) {
            if (r.kind == kOutputPathDrawing) drawing_tokens.push_back(r.token);
        }
        for (const SourceOutputManifestRecord& r : word.get_source_page_states()[0].manifest) {
            if (r.kind == kOutputPathDrawing) predicted.push_back(r.token);
        }
        std::sort(drawing_tokens.begin(), drawing_tokens.end());
        std::sort(predicted.begin(), predicted.end());
        EXPECT_EQ(predicted, drawing_tokens);
        ASSERT_EQ(word.save_document(), 0);
        for (const auto& [name, data] : docx_test::read_zip(out)) {
            if (name == "word/document.xml") {
                // Drawings next to each other in the stacking order may be written as one;
                // each keeps its paths.
                EXPECT_GE(docx_test::Xml(data).count("//a:custGeom/a:pathLst/a:path"), drawings);
            }
        }
    }
}

// With the Word tuning's drawings off, the chart's groups become pictures; by default they are shapes.
TEST(VectorDrawingConversion, TheSwitchOffPicturesEveryGroup) {
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "chart.pdf";
    ASSERT_TRUE(write_bar_chart_pdf(source.string()));
    int n = 0;
    for (const bool vector : {true, false}) {
        quarnel::conversion::docx::WordTuning tuning;
        tuning.vector_drawings = vector;
        const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
        const WordParts parts = convert_and_count(source, dir.path / ("out" + std::to_string(n++)) / "chart.docx");
        if (vector) {
            EXPECT_EQ(parts.pictures, 0u);
            EXPECT_GE(parts.paths, 4u);
        } else {
            EXPECT_GE(parts.pictures, 1u);
            EXPECT_EQ(parts.paths, 0u);
        }
    }
}

// LibreOffice shows the chart and the flowchart drawn as shapes at least as close to the source
// as with every group pictured (the Word tuning's drawings off): the mean grey difference from
// the source, both drawn by pdftoppm at 72 dpi, is no larger. The words are in place either way.
TEST(VectorDrawingConversion, DrawingsLookAtLeastAsCloseAsPictures) {
    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) GTEST_SKIP();
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    struct Case {
        const char* name;
        bool (*write)(const std::string&);
        const char* word;
    };
    const Case cases[] = {{"chart", write_bar_chart_pdf, "Sales"}, {"flow", write_flowchart_pdf, "Step"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        docx_test::TempFolder dir;
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(c.write(source.string()));
        auto draw = [&](const fs::path& pdf, const std::string& stem) {
            const fs::path png = dir.path / stem;
            EXPECT_EQ(
                docx_test::run("pdftoppm -r 72 -gray -png -singlefile '" + pdf.string() + "' '" + png.string() + "'"),
                0);
            return cv::imread(png.string() + ".png", cv::IMREAD_GRAYSCALE);
        };
        const cv::Mat original = draw(source, "source");
        ASSERT_FALSE(original.empty());
        double difference[2] = {0, 0};
        for (int mode = 0; mode < 2; ++mode) {
            quarnel::conversion::docx::WordTuning tuning;
            tuning.vector_drawings = mode == 0;
            const std::string stem = std::string(c.name) + (mode == 0 ? "_drawn" : "_pictured");
            const fs::path out = dir.path / stem / (std::string(c.name) + ".docx");
            WordParts parts;
            {
                const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
                parts = convert_and_count(source, out);
            }
            EXPECT_EQ(parts.pictures == 0, mode == 0) << stem;
            const fs::path rendered = dir.path / stem / "rendered";
            fs::create_directories(rendered);
            qel_test::libreoffice_to_pdf({out}, dir.path / stem, 240, rendered);
            const fs::path pdf = rendered / (std::string(c.name) + ".pdf");
            std::string text;
            ASSERT_EQ(docx_test::run("pdftotext '" + pdf.string() + "' -", &text), 0) << stem;
            EXPECT_NE(text.find(c.word), std::string::npos) << stem;
            const cv::Mat page = draw(pdf, stem + "_page");
            ASSERT_FALSE(page.empty()) << stem;
            const int w = std::min(page.cols, original.cols), h = std::min(page.rows, original.rows);
            cv::Mat diff;
            cv::absdiff(page(cv::Rect(0, 0, w, h)), original(cv::Rect(0, 0, w, h)), diff);
            difference[mode] = cv::mean(diff)[0];
        }
        EXPECT_LE(difference[0], difference[1] + 0.05) << "drawn " << difference[0] << ", pictured " << difference[1];
    }
}

// The body a converted page of drawings emits matches the contract predicted for it; a
// prediction that no longer matches (one drawing's stacking value changed) makes the file be
// written a second time without drawing grouping, still with every drawing.
TEST(BodyContract, APageMatchesItsPredictionAndAMismatchIsWrittenAgain) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced mismatch" : "as predicted");
        docx_test::TempFolder dir;
        const fs::path source = dir.path / "squares.pdf";
        const fs::path out = dir.path / "squares.docx";
        ASSERT_TRUE(write_square_grid_pdf(source.string(), 3, 2));
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        const quarnel::base::InternalConvertOptions options{o};
        Docx word(source.string(), "", out.string(), options);
        ASSERT_EQ(word.parse_document_original_data(), 0);
        ASSERT_EQ(word.process_pages(), 0);
        ASSERT_EQ(word.prepare_document_for_save(), 0);
        SourcePageOutputOwnershipState& state = word.get_source_page_states()[0];
        EXPECT_TRUE(state.body_inventory.complete) << ::testing::PrintToString(state.body_inventory.reasons);
        std::size_t drawings = 0;
        for (WordAnchorBarrierPredictionRecord& p : state.anchor_predictions) {
            if (p.kind != kAnchorDrawingPathGroup) continue;
            if (forced && drawings == 0) p.layer.z += 1;
            ++drawings;
        }
        EXPECT_EQ(drawings, 6u);
        EXPECT_TRUE(make_expected_word_body_emission_contract(state).exact);
        // A page's contract is checked once one of its outputs was replaced.
        state.replacements.push_back({});
        ASSERT_EQ(word.save_document(), 0);
        EXPECT_EQ(word.get_contract_retry_count(), forced ? 1 : 0);
        for (const auto& [name, data] : docx_test::read_zip(out)) {
            if (name == "word/document.xml") {
                // One square each: drawings written as one keep every square's path.
                EXPECT_EQ(docx_test::Xml(data).count("//a:custGeom/a:pathLst/a:path"), drawings);
            }
        }
    }
}

namespace {

// One page: `content` drawn with Helvetica as /F1.
bool write_one_page_pdf(const std::string& path, const std::string& content) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// The behindDoc values of the page's drawings, in document order.
std::vector<std::string> drawing_planes(const docx_test::Xml& x) {
    std::vector<std::string> planes;
    for (const auto& n : x.doc.select_nodes("//wp:anchor[.//a:custGeom]")) {
        planes.emplace_back(n.node().attribute("behindDoc").value());
    }
    return planes;
}

const char* const kWords = "BT /F1 20 Tf 100 600 Td (Crossed words here) Tj ET\n";
// A red zigzag across the words' line, thick enough to hide what lies under it.
const char* const kZigzag = "1 0 0 RG 4 w 90 598 m 160 614 l 230 598 l 300 614 l 330 606 l S\n";

}  // namespace

// Where a drawing stands against the text it overlaps follows the page's paint order: a box
// painted before the words goes behind them, a stroke painted after them in front; a stroke
// over turned words, which Word holds in a text frame whose stacking is not known before the
// document is laid out, goes behind as a picture of it would.
TEST(VectorDrawingStacking, TheSourcePaintOrderChoosesThePlane) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    struct Case {
        const char* name;
        std::string content;
        const char* behind;
    };
    const Case cases[] = {
        {"box-before-words", std::string("0.8 0.9 1 rg 80 585 270 45 re f\n0 0 0 rg ") + kWords, "1"},
        {"stroke-after-words", std::string("0 0 0 rg ") + kWords + kZigzag, "0"},
        {"stroke-after-turned-words",
         "0 0 0 rg BT /F1 20 Tf 0.866 0.5 -0.5 0.866 120 420 Tm (Turned words here) Tj ET\n"
         "1 0 0 RG 4 w 110 440 m 180 455 l 250 480 l 300 505 l S\n",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        docx_test::TempFolder dir;
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(write_one_page_pdf(source.string(), c.content));
        const std::string document =
            convert_to_document_xml(source, dir.path / "out" / (std::string(c.name) + ".docx"));
        const docx_test::Xml x(document);
        const auto planes = drawing_planes(x);
        ASSERT_EQ(planes.size(), 1u);
        EXPECT_EQ(planes[0], c.behind);
        EXPECT_EQ(x.count("//pic:pic"), 0u);
    }
}

// In LibreOffice's rendering the words stay readable on the box painted under them, and the
// stroke painted over them hides the glyphs it crosses.
TEST(VectorDrawingStacking, LibreOfficeShowsTheSourceStacking) {
    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) GTEST_SKIP();
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path out = dir.path / "out";
    const fs::path box = dir.path / "box.pdf";
    const fs::path stroke = dir.path / "stroke.pdf";
    // A dark box under white-free black words, and a solid red bar over the words.
    ASSERT_TRUE(write_one_page_pdf(box.string(), std::string("0.6 0.8 1 rg 80 585 270 45 re f\n0 0 0 rg ") + kWords));
    ASSERT_TRUE(write_one_page_pdf(
        stroke.string(), std::string("0 0 0 rg ") + kWords + "1 0 0 RG 8 w 90 606 m 200 607 l 330 606 l S\n"));
    convert_to_document_xml(box, out / "box.docx");
    convert_to_document_xml(stroke, out / "stroke.docx");
    const fs::path rendered = dir.path / "rendered";
    fs::create_directories(rendered);
    qel_test::libreoffice_to_pdf({out / "box.docx", out / "stroke.docx"}, out, 240, rendered);
    for (const char* name : {"box", "stroke"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(
            docx_test::run("pdftoppm -r 72 -png -singlefile '" + (rendered / (std::string(name) + ".pdf")).string() +
                           "' '" + (dir.path / name).string() + "'"),
            0);
        const cv::Mat page = cv::imread((dir.path / (std::string(name) + ".png")).string());
        ASSERT_FALSE(page.empty());
        const double ppp = page.cols / 612.0;
        // The words' middle band, from x 100 to 300 and 7 pt above the baseline.
        const cv::Mat band = page(cv::Rect(static_cast<int>(100 * ppp), static_cast<int>((792 - 608) * ppp),
                                           static_cast<int>(200 * ppp), std::max(1, static_cast<int>(3 * ppp))));
        int black = 0;
        int red = 0;
        for (int y = 0; y < band.rows; ++y) {
            for (int x = 0; x < band.cols; ++x) {
                const cv::Vec3b p = band.at<cv::Vec3b>(y, x);
                if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++black;
                if (p[2] > 180 && p[1] < 90 && p[0] < 90) ++red;
            }
        }
        if (std::string(name) == "box") {
            EXPECT_GT(black, band.cols / 10) << "the words are hidden by the box";
        } else {
            EXPECT_EQ(black, 0) << "glyphs show through the stroke";
            EXPECT_GT(red, band.total() * 9 / 10);
        }
    }
}

namespace {

namespace eng = quarnel::engine;

// A page's source objects, each painted in list order and boxed in page space (y down).
struct SourcePage {
    eng::PageObjects list;

    void add(eng::ObjectKind kind, eng::Rect box) {
        eng::PageObject o;
        o.source_id = static_cast<uint32_t>(list.objects.size() + 1);
        o.index_path = {static_cast<uint32_t>(list.objects.size())};
        o.kind = kind;
        o.box = box;
        o.filled = true;
        o.fill = {0, 0, 0, 1, true};
        if (kind == eng::ObjectKind::Text) o.char_count = 5;
        if (kind == eng::ObjectKind::Image) o.image_width = o.image_height = 8;
        list.objects.push_back(o);
    }
    quarnel::base::PdfPageObjectIndex index() const {
        list_complete();
        eng::PageGeometry g;
        g.width = 612;
        g.height = 792;
        g.user_to_page = {1, 0, 0, -1, 0, 792};
        g.user_to_display = {1, 0, 0, 1, 0, 0};
        g.page_to_user = {1, 0, 0, -1, 0, 792};
        return quarnel::base::PdfPageObjectIndex(list, g, 1, {});
    }
    void list_complete() const { const_cast<eng::PageObjects&>(list).complete = true; }
};

PathGroup group_of_source(uint32_t source_id, const Rect& bounds) {
    PathObject p = stroked_line({{bounds.left, bounds.top}, {bounds.right, bounds.bottom}}, 1);
    p.source_id = source_id;
    p.bounds = bounds;
    PathGroup g;
    g.paths = {p};
    g.bounds = bounds;
    return g;
}

olvan::common::Page letter_page() {
    olvan::common::Page page;
    page.width = 612;
    page.height = 792;
    return page;
}

}  // namespace

// A drawing painted before the words its box overlaps goes behind them, unless the output
// shows no words there and the opaque picture painted under the drawing floats in front of
// the text: the drawing then follows the picture there, or the picture would hide it.
TEST(VectorDrawingStacking, ADrawingFollowsAnOpaquePictureInFrontWhereNoWordsShow) {
    // Source: picture (order 0), drawing (1), words (2) over both.
    SourcePage src;
    src.add(eng::ObjectKind::Image, {100, 100, 300, 300});
    src.add(eng::ObjectKind::Path, {150, 150, 250, 250});
    src.add(eng::ObjectKind::Text, {160, 190, 240, 210});
    const auto index = src.index();
    ASSERT_TRUE(index.valid());
    const Rect bounds(150, 150, 250, 250);
    const PathGroup group = group_of_source(2, bounds);

    olvan::common::ImageObject picture;
    picture.rect = Rect(100, 100, 300, 300);
    picture.channels = 3;
    picture.has_paint_order = true;
    picture.min_paint_order = picture.max_paint_order = 0;

    olvan::common::TextSpan words;
    words.text = "words";
    words.bbox = Rect(160, 190, 240, 210);
    olvan::common::Char glyph;
    glyph.unicode = 'w';
    glyph.box = words.bbox;
    words.chars = {glyph};

    struct Case {
        const char* what;
        std::function<void(olvan::common::Page&)> change;
        bool front;
        const char* reason;
    };
    const Case cases[] = {
        {"no words shown, opaque picture", [](olvan::common::Page&) {}, true, "source-order-front-reconciled"},
        {"the words are shown", [&](olvan::common::Page& p) { p.spans = {words}; }, false,
         "path-before-overlapping-text-behind"},
        {"picture with alpha", [](olvan::common::Page& p) { p.images[0].channels = 4; }, false,
         "path-before-overlapping-text-behind"},
        {"picture painted after the drawing",
         [](olvan::common::Page& p) { p.images[0].min_paint_order = p.images[0].max_paint_order = 5; }, false,
         "path-before-overlapping-text-behind"},
        {"a paragraph lies on the picture",
         [](olvan::common::Page& p) { p.objects.emplace_back(olvan::common::kParagraph, Rect(110, 260, 290, 290)); },
         false, "path-before-overlapping-text-behind"},
        {"a floating frame lies on the picture",
         [](olvan::common::Page& p) {
             p.fat_objects.emplace_back();
             p.fat_objects.back().outer_rect = Rect(280, 280, 400, 400);
         },
         false, "path-before-overlapping-text-behind"},
    };
    for (const Case& c : cases) {
        olvan::common::Page page = letter_page();
        page.images = {picture};
        c.change(page);
        const PathStackingDecision d = decide_path_group_stacking(bounds, group, 0, page, {}, &index, {});
        EXPECT_EQ(d.behind_text, !c.front) << c.what;
        EXPECT_STREQ(d.reason, c.reason) << c.what;
    }
}

// The pictures a drawing overlaps are evidence wherever the page keeps them: in its own list,
// as a block of the page, inside a floating frame or in a column. A picture painted after the
// drawing keeps it behind; one painted before lets it go in front.
TEST(VectorDrawingStacking, PicturesInBlocksFramesAndColumnsAreStackingEvidence) {
    // Source: picture A (order 0), the drawing (1), picture B (2).
    SourcePage src;
    src.add(eng::ObjectKind::Image, {100, 100, 300, 300});
    src.add(eng::ObjectKind::Path, {150, 150, 250, 250});
    src.add(eng::ObjectKind::Image, {100, 100, 300, 300});
    const auto index = src.index();
    ASSERT_TRUE(index.valid());
    const Rect bounds(150, 150, 250, 250);
    const PathGroup group = group_of_source(2, bounds);

    auto picture = [](int32_t order) {
        olvan::common::ImageObject image;
        image.rect = Rect(100, 100, 300, 300);
        image.channels = 3;
        image.has_paint_order = true;
        image.min_paint_order = image.max_paint_order = order;
        return image;
    };
    auto block = [&](int32_t order) {
        olvan::common::PageObject o(olvan::common::kFigure, Rect(100, 100, 300, 300));
        *o.get_image() = picture(order);
        return o;
    };
    using Place = std::function<void(olvan::common::Page&, int32_t)>;
    const std::pair<const char*, Place> places[] = {
        {"page list", [&](olvan::common::Page& p, int32_t order) { p.images.push_back(picture(order)); }},
        {"page block", [&](olvan::common::Page& p, int32_t order) { p.objects.push_back(block(order)); }},
        {"floating frame",
         [&](olvan::common::Page& p, int32_t order) {
             p.fat_objects.emplace_back();
             p.fat_objects.back().outer_rect = Rect(400, 400, 500, 500);  // clear of the drawing
             p.fat_objects.back().objects.push_back(block(order));
         }},
        {"column",
         [&](olvan::common::Page& p, int32_t order) {
             p.sections.emplace_back();
             p.sections.back().columns.emplace_back();
             p.sections.back().columns.back().objects.push_back(block(order));
         }},
    };
    for (const auto& [where, put] : places) {
        olvan::common::Page later = letter_page();
        put(later, 2);
        const PathStackingDecision after = decide_path_group_stacking(bounds, group, 0, later, {}, &index, {});
        EXPECT_EQ(after.image_overlaps, 1u) << where;
        EXPECT_TRUE(after.behind_text) << where;
        EXPECT_STREQ(after.reason, "image-overlap-fallback-behind") << where;
        EXPECT_EQ(after.image_order.earliest_after, 2u) << where;
        EXPECT_TRUE(after.image_order.all_after) << where;

        olvan::common::Page earlier = letter_page();
        put(earlier, 0);
        const PathStackingDecision before = decide_path_group_stacking(bounds, group, 0, earlier, {}, &index, {});
        EXPECT_EQ(before.image_overlaps, 1u) << where;
        EXPECT_FALSE(before.behind_text) << where;
        EXPECT_STREQ(before.reason, "path-after-overlapping-images-front") << where;
        EXPECT_EQ(before.image_order.latest_before, 0u) << where;
    }
    const PathStackingDecision none = decide_path_group_stacking(bounds, group, 0, letter_page(), {}, &index, {});
    EXPECT_EQ(none.image_overlaps, 0u);
    EXPECT_STREQ(none.reason, "fallback-equivalent-anchor-behind");
}

// The record keeps what the decision was made from: the bounds, the group's paint range, the
// first and last paint order of the pictures over it, and the stacking a picture of the group
// would take. Invalid bounds give the fallback plane and nothing else.
TEST(VectorDrawingStacking, TheDecisionRecordsItsBoundsAndPictureEvidence) {
    // Source: pictures at orders 0 and 1, the drawing (2), a picture at 3.
    SourcePage src;
    src.add(eng::ObjectKind::Image, {100, 100, 200, 200});
    src.add(eng::ObjectKind::Image, {180, 180, 300, 300});
    src.add(eng::ObjectKind::Path, {150, 150, 250, 250});
    src.add(eng::ObjectKind::Image, {400, 400, 500, 500});
    const auto index = src.index();
    const Rect bounds(150, 150, 250, 250);
    const PathGroup group = group_of_source(3, bounds);
    olvan::common::Page page = letter_page();
    for (auto [order, rect] : {std::pair{0, Rect(100, 100, 200, 200)}, std::pair{1, Rect(180, 180, 300, 300)},
                               std::pair{3, Rect(400, 400, 500, 500)}}) {
        olvan::common::ImageObject image;
        image.rect = rect;
        image.channels = 3;
        image.has_paint_order = true;
        image.min_paint_order = image.max_paint_order = order;
        page.images.push_back(image);
    }
    const PathStackingDecision d = decide_path_group_stacking(bounds, group, 0, page, {}, &index, {});
    EXPECT_EQ(d.bounds.left, 150.0f);
    EXPECT_EQ(d.bounds.bottom, 250.0f);
    EXPECT_TRUE(d.fallback_behind_text);
    EXPECT_EQ(d.image_overlaps, 2u);  // the picture at 400, 400 lies clear of the drawing
    EXPECT_EQ(d.image_order.path_first, 2u);
    EXPECT_EQ(d.image_order.path_last, 2u);
    EXPECT_EQ(d.image_order.image_first, 0u);
    EXPECT_EQ(d.image_order.image_last, 1u);
    EXPECT_EQ(d.image_order.latest_before, 1u);
    EXPECT_EQ(d.image_order.earliest_after, 0xFFFFFFFFu);
    EXPECT_TRUE(d.image_order.resolved);
    EXPECT_TRUE(d.image_order.all_before);
    EXPECT_FALSE(d.image_order.all_after);
    EXPECT_STREQ(d.reason, "path-after-overlapping-images-front");

    // A picture without any paint order leaves the evidence unresolved.
    page.images[1].has_paint_order = false;
    const PathStackingDecision unresolved = decide_path_group_stacking(bounds, group, 0, page, {}, &index, {});
    EXPECT_FALSE(unresolved.image_order.resolved);
    EXPECT_FALSE(unresolved.image_order.all_before);
    EXPECT_STREQ(unresolved.reason, "image-overlap-fallback-behind");

    for (const Rect& bad : {Rect(150, 150, 150, 250), Rect(-5, 150, 250, 250)}) {
        const PathStackingDecision b = decide_path_group_stacking(bad, group, 0, page, {}, &index, {});
        EXPECT_EQ(b.plane, 3u);
        EXPECT_TRUE(b.behind_text);
        EXPECT_TRUE(b.fallback_behind_text);
        EXPECT_STREQ(b.reason, "invalid-bounds-fallback-plane");
        EXPECT_EQ(b.image_overlaps, 0u);
        EXPECT_EQ(b.bounds.left, bad.left);
    }
}

// Every decision leaves one Debug line with its reason; the line never carries the page's
// words.
TEST(VectorDrawingStacking, EachDecisionLogsItsReasonWithoutTheWords) {
    SourcePage src;
    src.add(eng::ObjectKind::Path, {150, 150, 250, 250});
    src.add(eng::ObjectKind::Text, {160, 190, 240, 210});
    const auto index = src.index();
    const Rect bounds(150, 150, 250, 250);
    olvan::common::Page page = letter_page();
    page.page_index = 7;
    olvan::common::TextSpan words;
    words.text = "Confidential";
    words.bbox = Rect(160, 190, 240, 210);
    page.spans = {words};
    document_test::LogCapture log;
    const PathStackingDecision d =
        decide_path_group_stacking(bounds, group_of_source(1, bounds), 0, page, {}, &index, {});
    EXPECT_STREQ(d.reason, "path-before-overlapping-text-behind");
    const auto lines = log.matching("reason=path-before-overlapping-text-behind");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("page=7"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("Confidential"), std::string::npos) << lines[0];
}

// A drawing painted after all the words it overlaps stays in front of them only when it is
// also above every anchored text frame over it, which needs the frame's Word stacking to be
// known exactly.
TEST(VectorDrawingStacking, AnchoredTextFramesKeepADrawingBehindUnlessItIsProvenAbove) {
    // Source: words (order 0), then the drawing (1).
    SourcePage src;
    src.add(eng::ObjectKind::Text, {160, 190, 240, 210});
    src.add(eng::ObjectKind::Path, {150, 150, 250, 250});
    const auto index = src.index();
    ASSERT_TRUE(index.valid());
    const Rect bounds(150, 150, 250, 250);
    const PathGroup group = group_of_source(2, bounds);
    // The drawing's Word stacking value, from its paint order 1 at running order 0.
    const int32_t drawing_z = checked_word_overlay_z_order(1, 0).value();

    auto frame = [](double left, double top, int32_t z) {
        WordAnchorBarrierPredictionRecord a;
        a.kind = kAnchorTextFrame;
        a.rect = {left, top, left + 100, top + 40};
        a.rect_known = a.order_exact = a.rect_exact = true;
        a.layer = {1, kContainerBodyPageObject, 1, 3, z, true, true, true, true, true};
        return a;
    };
    WordAnchorBarrierPredictionRecord unsure = frame(170, 180, 0);
    unsure.order_exact = false;
    WordAnchorBarrierPredictionRecord unknown_z = frame(170, 180, 0);
    unknown_z.layer.z_known = false;
    WordAnchorBarrierPredictionRecord behind_plane = frame(170, 180, 0);
    behind_plane.layer.plane = 1;

    struct Case {
        const char* what;
        std::vector<WordAnchorBarrierPredictionRecord> anchors;
        bool front;
    };
    const Case cases[] = {
        {"no frame", {}, true},
        {"a frame elsewhere", {frame(400, 400, drawing_z + 1)}, true},
        {"a frame touching only an edge", {frame(250, 180, drawing_z + 1)}, true},
        {"an exact frame below", {frame(170, 180, drawing_z - 1)}, true},
        {"an exact frame at the same height", {frame(170, 180, drawing_z)}, false},
        {"one exact frame below, one above", {frame(170, 180, drawing_z - 1), frame(160, 200, drawing_z + 5)}, false},
        {"a frame of doubtful order", {unsure}, false},
        {"a frame whose height is unknown", {unknown_z}, false},
        {"a frame behind the text", {behind_plane}, false},
    };
    for (const Case& c : cases) {
        const olvan::common::Page page = letter_page();
        const PathStackingDecision d = decide_path_group_stacking(bounds, group, 0, page, {}, &index, c.anchors);
        EXPECT_EQ(d.behind_text, !c.front) << c.what;
        EXPECT_STREQ(d.reason,
                     c.front ? "path-after-overlapping-text-front" : "path-after-anchored-word-text-unresolved-behind")
            << c.what;
    }
}

// The page hook draws the paths as they were captured, not as the page holds them later, and
// takes them only once; a page never captured is declined untouched. The paper colour's drop
// reaches the captured paths too.
TEST(PathPageHook, TheHookDrawsThePathsAsCapturedAndTakesThemOnce) {
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    const quarnel::base::InternalConvertOptions options{o};
    auto square = [](float x, float y, float size, int32_t order) {
        std::vector<PathCommand> c;
        add_square(c, x, y, size);
        PathObject p = filled(c);
        p.bounds = Rect(x, y, x + size, y + size);
        p.has_paint_order = true;
        p.min_paint_order = p.max_paint_order = order;
        return p;
    };
    auto carriers = [](const olvan::common::Page& page) {
        std::vector<Rect> boxes;
        for (const auto& image : page.images) {
            if (image.is_layout_carrier) boxes.push_back(image.rect);
        }
        return boxes;
    };
    {
        Docx word("in.pdf", "", "out.docx", options);
        olvan::common::Page page = letter_page();
        page.page_index = 1;
        page.paths.shapes = {square(200, 200, 50, 0)};
        EXPECT_EQ(word.try_handle_page_paths_for_format(page, 0, {}), 0) << "never captured";
        EXPECT_TRUE(page.images.empty());

        word.capture_page_paths_for_format(page, 0, {}, nullptr);
        page.paths = {};  // what the page holds afterwards does not matter
        EXPECT_EQ(word.try_handle_page_paths_for_format(page, 0, {}), 1);
        const std::vector<Rect> drawn = carriers(page);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_NEAR(drawn[0].left, 200.0f, 1.5f);
        EXPECT_NEAR(drawn[0].right, 250.0f, 1.5f);

        EXPECT_EQ(word.try_handle_page_paths_for_format(page, 0, {}), 1) << "a second call finds no paths";
        EXPECT_EQ(carriers(page).size(), 1u);
    }
    {
        // A coloured sheet (order 1) over a buried square (0), then a square on it (2).
        Docx word("in.pdf", "", "out.docx", options);
        olvan::common::Page page = letter_page();
        page.page_index = 1;
        PathObject sheet = square(0, 0, 612, 1);
        sheet.bounds = Rect(0, 0, 612, 792);
        sheet.fill_color = {200, 230, 255, 255};
        page.paths.shapes = {square(50, 50, 20, 0), sheet, square(200, 200, 50, 2)};
        word.capture_page_paths_for_format(page, 0, {}, nullptr);
        word.drop_buried_source_paths_for_format(0, 1);
        EXPECT_EQ(word.try_handle_page_paths_for_format(page, 0, {}), 1);
        const std::vector<Rect> drawn = carriers(page);
        ASSERT_EQ(drawn.size(), 1u) << "the sheet and what it buried are gone";
        EXPECT_NEAR(drawn[0].left, 200.0f, 1.5f);
        EXPECT_NEAR(drawn[0].bottom, 250.0f, 1.5f);
    }
}

namespace {

// A large heading over a paragraph of body text: their Word frames grow to hold their lines. A
// label turned by a quarter turn runs up the left margin.
bool write_heading_and_body_pdf(const std::string& path, bool turned_label) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::string c = "0 0 0 rg BT /F1 24 Tf 72 700 Td (Quarterly figures) Tj ET\n";
    if (turned_label) c += "BT /F1 10 0 0 10 0 0 Tm 0 1 -1 0 40 300 Tm (Draft for the board) Tj ET\n";
    const char* lines[] = {"The figures of the quarter are set out below for every region,",
                           "with the totals of the year so far and the change against the",
                           "same quarter of the year before."};
    for (int i = 0; i < 3; ++i) {
        c += "BT /F1 11 Tf 72 " + std::to_string(660 - 14 * i) + " Td (" + lines[i] + ") Tj ET\n";
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// Text frames come out taller than the text's box on the page (a line needs 1.2 of its font size
// in Word): the predicted frames are the grown ones, so the page matches its contract and is
// written once; a prediction that leaves a frame at a smaller height is caught and written again.
// Word turns a turned label's frame about its own centre: its box is not known before the page is
// built, so that page's contract is never exact and the page is written again, label and all.
TEST(BodyContract, GrownTextFramesMatchTheirContract) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    struct Case {
        const char* name;
        bool turned_label;
        bool forced;
    };
    for (const Case& k : {Case{"as predicted", false, false}, Case{"frame left short", false, true},
                          Case{"turned label", true, false}}) {
        SCOPED_TRACE(k.name);
        const bool forced = k.forced;
        docx_test::TempFolder dir;
        const fs::path source = dir.path / "heading.pdf";
        const fs::path out = dir.path / "heading.docx";
        ASSERT_TRUE(write_heading_and_body_pdf(source.string(), k.turned_label));
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        const quarnel::base::InternalConvertOptions options{o};
        Docx word(source.string(), "", out.string(), options);
        ASSERT_EQ(word.parse_document_original_data(), 0);
        ASSERT_EQ(word.process_pages(), 0);
        ASSERT_EQ(word.prepare_document_for_save(), 0);
        SourcePageOutputOwnershipState& state = word.get_source_page_states()[0];
        WordAnchorBarrierPredictionRecord* heading = nullptr;
        for (WordAnchorBarrierPredictionRecord& p : state.anchor_predictions) {
            if (p.kind != kAnchorTextFrame) continue;
            // The heading's frame: the one at the top of the page (PDF y 700 of 792).
            if (p.rect.top < 100.0 && (heading == nullptr || p.rect.top < heading->rect.top)) heading = &p;
        }
        ASSERT_NE(heading, nullptr);
        EXPECT_GE(heading->rect.bottom - heading->rect.top, 24.0 * 1.2 - 0.01);
        const WordBodyEmissionContract contract = make_expected_word_body_emission_contract(state);
        EXPECT_EQ(contract.exact, !k.turned_label);
        EXPECT_EQ(std::count(contract.reasons.begin(), contract.reasons.end(),
                             "fat-text-frame-transform-requires-docx-layout"),
                  k.turned_label ? 1 : 0);
        if (forced) heading->rect.bottom -= 2.0;
        state.replacements.push_back({});
        ASSERT_EQ(word.save_document(), 0);
        EXPECT_EQ(word.get_contract_retry_count(), forced || k.turned_label ? 1 : 0);
        bool heading_written = false;
        bool label_turned = false;
        for (const auto& [name, data] : docx_test::read_zip(out)) {
            if (name != "word/document.xml") continue;
            heading_written = data.find("Quarterly figures") != std::string::npos;
            label_turned = data.find(" rot=\"") != std::string::npos;
        }
        EXPECT_TRUE(heading_written);
        EXPECT_TRUE(label_turned || !k.turned_label);
    }
}

// A page of too many paths is redone as a picture painted from them; the builder writes it as a
// one-picture drawing group, and so does the prediction: the page is written once.
TEST(BodyContract, APicturePaintedFromPathsMatchesItsContract) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "grid.pdf";
    const fs::path out = dir.path / "grid.docx";
    ASSERT_TRUE(write_square_grid_pdf(source.string(), 20, 15));
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    const quarnel::base::InternalConvertOptions options{o};
    Docx word(source.string(), "", out.string(), options);
    ASSERT_EQ(word.parse_document_original_data(), 0);
    ASSERT_EQ(word.process_pages(), 0);
    ASSERT_EQ(word.prepare_document_for_save(), 0);
    SourcePageOutputOwnershipState& state = word.get_source_page_states()[0];
    std::size_t groups = 0;
    for (const WordAnchorBarrierPredictionRecord& p : state.anchor_predictions) {
        if (p.kind != kAnchorDrawingGroup) continue;
        EXPECT_EQ(p.layer.container, kContainerDrawingLayer);
        ++groups;
    }
    EXPECT_GE(groups, 1u);
    state.replacements.push_back({});
    ASSERT_EQ(word.save_document(), 0);
    EXPECT_EQ(word.get_contract_retry_count(), 0);
}
