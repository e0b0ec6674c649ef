// Path extraction from generated PDF pages, clipping and decomposition.

#include <cmath>
#include <string>
#include <vector>

#include "path_test_support.h"

namespace {

using namespace path_test;
using quarnel::base::PathSourceDropEvent;
using quarnel::base::PathSourceLineageLedger;
using quarnel::base::PDFPath;
using quarnel::base::PDFPathUtils;
namespace oc = olvan::common;

using PathExtractTest = PathPageTest;

// A form takes its number after everything inside it: the first rule is 0, the form's two rules
// are 1 and 2, the form itself is 3, and the last rule is therefore 4.
TEST_F(PathExtractTest, PaintOrderCountsFormsAfterTheirContents) {
    eng::PdfBuilder b;
    const int form = b.add_form("0 0 m 10 10 l S 20 0 m 30 10 l S", {0, 0, 100, 100}, "<< >>");
    ASSERT_NE(open_page("10 10 m 50 10 l S /Fx Do 10 200 m 50 200 l S",
                        "<< /XObject << /Fx " + std::to_string(form) + " 0 R >> >>", &b),
              nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].object_index, 0);
    EXPECT_EQ(paths[1].object_index, 1);
    EXPECT_EQ(paths[2].object_index, 2);
    EXPECT_EQ(paths[3].object_index, 4);
    // Counts paths only, so the form that used up number 3 is left out. A null page gives -1,
    // which keeps it apart from a page with 0 paths.
    EXPECT_EQ(PDFPathUtils::get_path_count_for_pdf_page(PDFManager::get_page()), 4);
    EXPECT_EQ(PDFPathUtils::get_path_count_for_pdf_page(nullptr), -1);
    for (const auto& p : paths) {
        // Extraction leaves the lineage fields at 0; a source id and fragment numbers are given to
        // a path only in later steps.
        EXPECT_EQ(p.source_id, 0u);
        EXPECT_EQ(p.fragment_count, 0u);
        EXPECT_EQ(p.shape_type, oc::kShapeLine);
    }
}

// Order matters here: (10, 10) is doubled to (20, 20) by the form and then moved to (120, 120) by
// the page. The other way round it would end at (220, 220).
TEST_F(PathExtractTest, FormMatrixAppliesBeforeThePageMatrix) {
    eng::PdfBuilder b;
    const int form = b.add_form("10 10 m 40 10 l S", {0, 0, 100, 100}, "<< >>", "/Matrix [2 0 0 2 0 0]");
    ASSERT_NE(open_page("1 0 0 1 100 100 cm /Fx Do", "<< /XObject << /Fx " + std::to_string(form) + " 0 R >> >>", &b),
              nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].commands.size(), 2u);
    EXPECT_NEAR(paths[0].commands[0].points[0].x, 120.0f, 1e-3);
    // PDF measures y upwards from the bottom, page space downwards from the top, so 120 becomes
    // 792 - 120 = 672.
    EXPECT_NEAR(paths[0].commands[0].points[0].y, 792.0f - 120.0f, 1e-3);
    EXPECT_NEAR(paths[0].commands[1].points[0].x, 180.0f, 1e-3);
    // The width of 1 is stretched by the form's scale.
    EXPECT_NEAR(paths[0].line_width, 2.0f, 1e-4);
}

// The matrix scales x by 3 and leaves y alone. The horizontal line is expected to take the full
// factor of 3, so width 2 becomes 6; an average of both axes would give 4.
TEST_F(PathExtractTest, StrokeWidthAndDashesScaleWithTheMatrix) {
    ASSERT_NE(open_page("3 0 0 1 0 0 cm 2 w [3 1] 2 d 2 J 1 j 10 100 m 50 100 l S"), nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 1u);
    const PathObject& p = paths[0];
    EXPECT_TRUE(p.is_stroked);
    EXPECT_FALSE(p.is_filled);
    EXPECT_NEAR(p.line_width, 6.0f, 1e-4);
    ASSERT_EQ(p.dash_array.size(), 2u);
    EXPECT_NEAR(p.dash_array[0], 9.0f, 1e-4);
    EXPECT_NEAR(p.dash_array[1], 3.0f, 1e-4);
    // The phase is a length along the line like the dashes, so it scales with them: 2 * 3 = 6. Cap
    // and join are plain codes and pass through unscaled.
    EXPECT_NEAR(p.dash_phase, 6.0f, 1e-4);
    EXPECT_EQ(p.line_cap, 2);
    EXPECT_EQ(p.line_join, 1);
}

TEST_F(PathExtractTest, RotatedPathBoundsCoverEveryCorner) {
    // A 100 x 20 rectangle turned by 30 degrees: its box must hold all four mapped corners.
    const float c = std::cos(3.14159265f / 6), s = std::sin(3.14159265f / 6);
    // Operands in PDF order, cos sin -sin cos, followed by the shift to (200, 300).
    const std::string cm = std::to_string(c) + " " + std::to_string(s) + " " + std::to_string(-s) + " " +
                           std::to_string(c) + " 200 300 cm";
    ASSERT_NE(open_page(cm + " 0 0 100 20 re f"), nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 1u);
    // Mapping just two opposite corners would not do: (0, 0) and (100, 20) land at x = 200 and
    // about 276.6, while the true box runs from 190 to about 286.6.
    const oc::Rect& box = paths[0].bounds;
    for (const auto& cmd : paths[0].commands) {
        for (const auto& pt : cmd.points) {
            EXPECT_LE(box.left, pt.x + 1e-3f);
            EXPECT_GE(box.right, pt.x - 1e-3f);
            EXPECT_LE(box.top, pt.y + 1e-3f);
            EXPECT_GE(box.bottom, pt.y - 1e-3f);
        }
    }
    // The corner (0, 20) lands left of the origin corner.
    EXPECT_NEAR(box.left, 200.0f - 20.0f * s, 0.01f);
    // The right edge comes from the corner (100, 0): 200 + 100 * cos 30 is about 286.6.
    EXPECT_NEAR(box.right, 200.0f + 100.0f * c, 0.01f);
}

TEST_F(PathExtractTest, FormOpacityReachesThePathOnce) {
    // A transparency group at ca 0.5 around an opaque fill, and a plain form under ca 0.5 whose
    // fill inherits the alpha: both paint at half opacity.
    eng::PdfBuilder b;
    // The fill inside is opaque, so any transparency found on its path must have come from the
    // group around it.
    const int group = b.add_form("0 0 1 rg 0 0 50 50 re f", {0, 0, 100, 100}, "<< >>", "/Group << /S /Transparency >>");
    const int plain = b.add_form("1 0 0 rg 0 0 50 50 re f", {0, 0, 100, 100}, "<< >>");
    // Each use sits in its own q/Q pair, so the first opacity setting and the shift by 200 do not
    // carry over to anything else.
    ASSERT_NE(open_page("q /GS1 gs /Fg Do Q q 1 0 0 1 200 0 cm /GS1 gs /Fp Do Q",
                        "<< /ExtGState << /GS1 << /ca 0.5 >> >> /XObject << /Fg " + std::to_string(group) +
                            " 0 R /Fp " + std::to_string(plain) + " 0 R >> >>",
                        &b),
              nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 2u);
    // Half of 255 is 127.5, which ends as 127 on the group route and as 128 on the inherited one.
    // Opacity applied twice would give about 64.
    EXPECT_EQ(paths[0].fill_color.a, 127);
    EXPECT_EQ(paths[0].fill_color.b, 255);
    EXPECT_EQ(paths[1].fill_color.a, 128);  // its own alpha 0.5, rounded
    EXPECT_EQ(paths[1].fill_color.r, 255);
}

TEST_F(PathExtractTest, CompositingMakesPathsAdvanced) {
    eng::PdfBuilder b;
    // PatternType 1 is a tiling pattern. The form's fill and the shading below stand for the other
    // ways a path can need compositing.
    const int tiling = b.add_stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
        "/Resources << >>",
        "0 0 5 5 re f");
    // PatternType 2 is a shading pattern, here an axial blend from red to blue.
    const int shading = b.add_object(
        "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>");
    // The form sets no blend mode itself; Multiply is in force only where the page paints the
    // group.
    const int multiply = b.add_form("0 0 50 50 re f", {0, 0, 100, 100}, "<< >>", "/Group << /S /Transparency >>");
    // The pattern colours are set outside any q/Q pair, so P2 is still the current fill when the
    // Multiply paints follow. Only the final rg returns to a plain colour, and Q has ended
    // Multiply by then.
    ASSERT_NE(open_page("/Pattern cs /P1 scn 10 10 100 100 re f "
                        "/Pattern cs /P2 scn 10 300 100 100 re f "
                        "q /GSm gs 1 0 0 1 300 300 cm /Fm Do Q "
                        "q /GSm gs 300 10 50 50 re f Q "
                        "0 0 1 rg 400 10 50 50 re f",
                        "<< /Pattern << /P1 " + std::to_string(tiling) + " 0 R /P2 " + std::to_string(shading) +
                            " 0 R >> /ExtGState << /GSm << /BM /Multiply >> >> /XObject << /Fm " +
                            std::to_string(multiply) + " 0 R >> >>",
                        &b),
              nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths[0].advanced_reason, oc::kAdvancedPattern);
    EXPECT_EQ(paths[1].advanced_reason, oc::kAdvancedShading);
    EXPECT_EQ(paths[2].advanced_reason, oc::kAdvancedBlendMode);  // inherited from the group
    EXPECT_EQ(paths[2].blend_mode, "Multiply");
    // The fill colour is still pattern P2 at this point, so a blend mode takes precedence over a
    // pattern when both apply.
    EXPECT_EQ(paths[3].advanced_reason, oc::kAdvancedBlendMode);  // its own
    EXPECT_EQ(paths[4].advanced_reason, oc::kAdvancedNone);
    // The flag has to agree with the reason: set for the four composited paths, clear for the
    // plain fill.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(paths[static_cast<size_t>(i)].is_advanced) << i;
    EXPECT_FALSE(paths[4].is_advanced);
    EXPECT_EQ(paths[4].blend_mode, "Normal");
}

TEST_F(PathExtractTest, ClippedEvenOddDonutKeepsItsHole) {
    // Outer and inner squares drawn the same way round: only the even-odd rule leaves the hole.
    // The clip rectangle cuts the right half away.
    ASSERT_NE(open_page("100 100 180 300 re W n 100 100 m 300 100 l 300 300 l 100 300 l h "
                        "150 150 m 250 150 l 250 250 l 150 250 l h 0 0 1 rg f*"),
              nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 1u);
    const PathObject& p = paths[0];
    EXPECT_EQ(p.clip_state, oc::kClipApplied);
    // A path extracted from a page still lists its clip after the cut, whereas
    // get_clipped_path_object called directly returns an empty list.
    EXPECT_EQ(p.clip_paths.size(), 1u);
    EXPECT_TRUE(p.even_odd);
    // The clip at x = 280 cuts the outer square but passes clear of the inner one, which ends at
    // 250, so the ring and the hole remain two separate outlines.
    EXPECT_EQ(subpaths(p), 2);
    // Clipped outlines carry no close command, so code that reads them must not wait for one.
    for (const auto& c : p.commands) EXPECT_NE(c.kind, oc::kPathClose);
    // Page space: the donut spans x 100..300 and y 492..692; the clip x 100..280.
    EXPECT_NEAR(p.bounds.left, 100.0f, 0.01f);
    EXPECT_NEAR(p.bounds.right, 280.0f, 0.01f);
    // The centre (200, 200) in PDF space is (200, 592) here. The point at x = 290 lies within the
    // outer square, which reaches 300, but beyond the clip.
    EXPECT_FALSE(covers(p, 200.0f, 592.0f));  // the hole
    EXPECT_TRUE(covers(p, 125.0f, 592.0f));   // the ring
    EXPECT_FALSE(covers(p, 290.0f, 592.0f));  // clipped away
}

TEST_F(PathExtractTest, PathOutsideItsClipKeepsItsGeometryWithStateEmpty) {
    // The clip is not wrapped in q/Q, so it holds for both paths: the line lies wholly outside it,
    // the triangle wholly inside.
    ASSERT_NE(open_page("0 0 50 50 re W n 100 100 m 200 100 l S 0 0 m 10 10 l 5 0 l f"), nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].clip_state, oc::kClipEmpty);
    EXPECT_EQ(paths[0].commands.size(), 2u);  // unclipped geometry kept
    // A path that lies entirely within its clip is still marked as applied, so this state does not
    // mean that anything was cut off.
    EXPECT_EQ(paths[1].clip_state, oc::kClipApplied);
}

// ---------------------------------------------------------------------------------------------
// Clipping of page-model paths
// ---------------------------------------------------------------------------------------------

oc::ClipPath rect_clip(float l, float t, float r, float b, int32_t rule = oc::kClipFillWinding) {
    // Page-space corners, with t above b, walked once around and closed explicitly. The rule
    // belongs to the clip alone and says nothing about how the clipped path is filled.
    return oc::ClipPath{{move(l, t), line(r, t), line(r, b), line(l, b), close()}, rule};
}

// The squares overlap in 50..100 on both axes, and the result is that overlap as one outline.
TEST(PathClipTest, FilledSquareByOverlappingSquare) {
    PathObject p = filled_rect(0, 0, 100, 100);
    p.clip_paths = {rect_clip(50, 50, 150, 150)};
    const PathObject r = PDFPathUtils::get_clipped_path_object(p);
    EXPECT_EQ(r.clip_state, oc::kClipApplied);
    // The clip is now part of the geometry, so the list is emptied and a second call would have
    // nothing left to cut.
    EXPECT_TRUE(r.clip_paths.empty());
    ASSERT_FALSE(r.commands.empty());
    EXPECT_EQ(r.commands[0].kind, oc::kPathMoveTo);
    for (size_t i = 1; i < r.commands.size(); ++i) EXPECT_EQ(r.commands[i].kind, oc::kPathLineTo);
    EXPECT_EQ(r.bounds, (oc::Rect{50, 50, 100, 100}));
}

TEST(PathClipTest, StrokeOnlyCases) {
    // state is the raw clip_state: in these rows 2 goes with surviving pieces, 3 with nothing left
    // inside the clips, and 4 with a path or clip that cannot be used. runs is the number of
    // separate pieces.
    struct Case {
        const char* name;
        PathObject path;
        std::vector<oc::ClipPath> clips;
        int state;
        int runs;
    };
    // The slanted edge is x + y = 200, so a line at y = 50 stays inside from x = 0 to 150.
    const oc::ClipPath triangle{{move(0, 0), line(200, 0), line(0, 200), close()}, oc::kClipFillWinding};
    // In the second row the path drops out at (50, 100), runs along y = 150 outside the clip and
    // comes back at (80, 100), hence two runs. In the third row the two clips share no area, so
    // nothing can survive both.
    std::vector<Case> cases = {
        {"line through rectangle", stroked({move(0, 50), line(200, 50)}), {rect_clip(10, 10, 100, 100)}, 2, 1},
        {"leaves and re-enters",
         stroked({move(0, 50), line(50, 50), line(50, 150), line(80, 150), line(80, 50), line(90, 50)}),
         {rect_clip(10, 10, 100, 100)},
         2,
         2},
        {"disjoint rectangles",
         stroked({move(0, 50), line(200, 50)}),
         {rect_clip(0, 0, 10, 10), rect_clip(20, 20, 30, 30)},
         3,
         0},
        {"diagonal clip edge", stroked({move(0, 50), line(200, 50)}), {triangle}, 2, 1},
        {"first command is a line", stroked({line(0, 50), line(200, 50)}), {rect_clip(10, 10, 100, 100)}, 4, 0},
        {"clip without commands", stroked({move(0, 50), line(200, 50)}), {oc::ClipPath{}}, 4, 0},
    };
    for (auto& c : cases) {
        c.path.clip_paths = c.clips;
        // With state 3 the result has no runs, although a page path outside its clip still shows
        // its two commands; the unclipped geometry is thus kept by extraction, not by this call.
        const PathObject r = PDFPathUtils::get_clipped_path_object(c.path);
        EXPECT_EQ(r.clip_state, c.state) << c.name;
        EXPECT_EQ(subpaths(r), c.runs) << c.name;
    }
    // The exact pieces of the first and the diagonal case.
    PathObject p = stroked({move(0, 50), line(200, 50)});
    p.clip_paths = {rect_clip(10, 10, 100, 100)};
    PathObject r = PDFPathUtils::get_clipped_path_object(p);
    ASSERT_EQ(r.commands.size(), 2u);
    // The cuts fall on the clip's sides x = 10 and x = 100 and are compared exactly, since
    // axis-parallel edges meet here at whole numbers.
    EXPECT_EQ(r.commands[0].points[0], (Point{10, 50}));
    EXPECT_EQ(r.commands[1].points[0], (Point{100, 50}));
    // The same path serves again with another clip, which relies on the first call having left its
    // commands as they were.
    p.clip_paths = {triangle};
    r = PDFPathUtils::get_clipped_path_object(p);
    ASSERT_EQ(r.commands.size(), 2u);
    // Only the length is checked, without regard to which end comes first, and with a small
    // tolerance for the cut on the slanted edge.
    EXPECT_NEAR(std::fabs(r.commands[1].points[0].x - r.commands[0].points[0].x), 150.0f, 0.02f);
}

TEST(PathClipTest, ClosedRectangleInsideItsClipAndCurves) {
    PathObject rect = stroked({move(20, 20), line(80, 20), line(80, 80), line(20, 80), close()});
    rect.clip_paths = {rect_clip(0, 0, 100, 100)};
    PathObject r = PDFPathUtils::get_clipped_path_object(rect);
    // The close becomes a real line back to the start: one move and four lines, with the first
    // point repeated at the end.
    ASSERT_EQ(r.commands.size(), 5u);
    EXPECT_EQ(r.commands.back().points[0], r.commands.front().points[0]);
    EXPECT_EQ(r.shape_type, oc::kShapeRectangle);

    PathObject curve = stroked({move(10, 10), cubic({20, 40}, {60, 40}, {70, 10})});
    curve.clip_paths = {rect_clip(0, 0, 100, 100)};
    r = PDFPathUtils::get_clipped_path_object(curve);
    // Clipping a stroke flattens its curves even when nothing is cut: the cubic turns into 20
    // lines after the move, and the last one ends exactly on the curve's end point.
    ASSERT_EQ(r.commands.size(), 21u);
    EXPECT_EQ(r.commands.back().points[0], (Point{70, 10}));

    // A clipped vertical line of width 2 gets its box widened by half the width.
    PathObject vertical = stroked({move(50, 0), line(50, 200)}, 2.0f);
    vertical.clip_paths = {rect_clip(0, 10, 100, 100)};
    r = PDFPathUtils::get_clipped_path_object(vertical);
    // Width 2 adds 1 on either side of x = 50, giving 49 to 51. The ends stay at the cuts, 10 and
    // 100, because the box is not widened along the line.
    EXPECT_EQ(r.bounds, (oc::Rect{49, 10, 51, 100}));
}

TEST(PathClipTest, FilledPathUsesItsOwnFillRule) {
    // Two squares the same way round, one inside the other, clipped by an even-odd clip.
    PathObject donut;
    donut.is_filled = true;
    donut.commands = {move(0, 0),   line(100, 0), line(100, 100), line(0, 100), close(),
                      move(25, 25), line(75, 25), line(75, 75),   line(25, 75), close()};
    donut.bounds = {0, 0, 100, 100};
    // The clip is larger than the path, so it cuts nothing and leaves the fill rule as the only
    // influence. It is even-odd on purpose: if its rule were used for the path, the non-zero case
    // would show a hole.
    donut.clip_paths = {rect_clip(-10, -10, 110, 110, oc::kClipFillEvenOdd)};
    donut.even_odd = false;
    PathObject nonzero = PDFPathUtils::get_clipped_path_object(donut);
    // Both squares wind the same way, so the centre has winding number 2: non-zero fills it, while
    // even-odd treats it as outside.
    EXPECT_TRUE(covers(nonzero, 50, 50));  // non-zero: the inner square is filled too
    donut.even_odd = true;
    PathObject evenodd = PDFPathUtils::get_clipped_path_object(donut);
    EXPECT_FALSE(covers(evenodd, 50, 50));
    // The point (10, 50) lies between the two squares and is enclosed once, so the ring must stay
    // filled.
    EXPECT_TRUE(covers(evenodd, 10, 50));
}

// ---------------------------------------------------------------------------------------------
// Decomposition
// ---------------------------------------------------------------------------------------------

TEST_F(PathExtractTest, StrokedRectangleBecomesFourLines) {
    ASSERT_NE(open_page("2 w 100 100 200 50 re S"), nullptr);
    const auto paths = page_paths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].shape_type, oc::kShapeRectangle);
    PathObject source = paths[0];
    // Extraction leaves the source id at 0, so one is set by hand to show that all four sides
    // inherit it. The fragment count of 1 must be replaced by 4.
    source.source_id = 9;
    source.fragment_count = 1;
    const auto lines = PDFPathUtils::decompose_for_base_path_objects({source}, nullptr);
    ASSERT_EQ(lines.size(), 4u);
    int horizontal = 0, vertical = 0;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        const PathObject& l = lines[i];
        EXPECT_EQ(l.shape_type, oc::kShapeLine);
        ASSERT_EQ(l.commands.size(), 2u);
        EXPECT_EQ(l.source_id, 9u);
        EXPECT_EQ(l.fragment_index, i);
        EXPECT_EQ(l.fragment_count, 4u);
        const auto type = PDFPath::get_line_segment_type(l);
        // Each comparison adds 0 or 1, so the two counters end up as the number of sides in each
        // direction.
        horizontal += type == oc::kSegmentHorizontal;
        vertical += type == oc::kSegmentVertical;
        if (type == oc::kSegmentHorizontal) {
            // The side itself has no height; the 2 comes from the stroke width being included in
            // its bounds.
            EXPECT_FLOAT_EQ(l.bounds.height(), 2.0f);
        }
    }
    EXPECT_EQ(horizontal, 2);
    EXPECT_EQ(vertical, 2);
}

TEST(PathDecomposeTest, SubpathsFillsAndDrops) {
    // The first subpath is an L of two segments, the second a single line.
    PathObject two = stroked({move(0, 0), line(10, 0), line(10, 10), move(50, 50), line(60, 50)});
    // A generic path is cut only where a new subpath starts, not into single segments as a
    // rectangle is: the L keeps its 3 commands and the line its 2.
    two.shape_type = oc::kShapeGenericPath;
    two.source_id = 4;
    auto out = PDFPathUtils::decompose_for_base_path_objects({two}, nullptr);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].commands.size(), 3u);
    EXPECT_EQ(out[1].commands.size(), 2u);
    EXPECT_EQ(out[1].fragment_index, 1u);
    EXPECT_EQ(out[1].fragment_count, 2u);

    PathObject filled = filled_rect(0, 0, 100, 50);
    out = PDFPathUtils::decompose_for_base_path_objects({filled}, nullptr);
    ASSERT_EQ(out.size(), 1u);
    // A filled rectangle is an area and not four rules, so it stays whole with all 5 commands.
    EXPECT_EQ(out[0].commands.size(), 5u);

    PathObject curve = stroked({move(0, 0), cubic({10, 10}, {20, 10}, {30, 0}), line(40, 0)});
    curve.shape_type = oc::kShapeGenericPath;
    out = PDFPathUtils::decompose_for_base_path_objects({curve}, nullptr);
    ASSERT_EQ(out.size(), 1u);
    // Decomposition keeps curves as they are, unlike clipping, which flattens them. The line after
    // the curve also stays in the same fragment.
    EXPECT_EQ(out[0].commands[1].kind, oc::kPathCubicTo);

    // A move followed by a close has no segment to draw, so the path yields no fragment at all.
    PathObject empty = stroked({move(5, 5), close()});
    empty.shape_type = oc::kShapeLine;
    empty.bounds = oc::Rect{5, 5, 5, 5};
    empty.source_id = 7;
    PathSourceLineageLedger ledger;
    EXPECT_TRUE(PDFPathUtils::decompose_for_base_path_objects({empty}, &ledger).empty());
    ASSERT_EQ(ledger.drop_events().size(), 1u);
    // The loss is recorded under the path's own source id, 7.
    EXPECT_EQ(ledger.drop_events()[0], (PathSourceDropEvent{7, quarnel::base::kDropExtraction}));
    // The ledger is optional: without one the path is dropped just the same, but unrecorded.
    EXPECT_TRUE(PDFPathUtils::decompose_for_base_path_objects({empty}, nullptr).empty());

    // A dropped path of two merged sources records both.
    ASSERT_EQ(ledger.append_merge(3, 0, 5, 0), 1u);
    // Points the path at the merge just recorded and clears its own source id, so the sources can
    // be found only through the ledger.
    empty.lineage_id = 1;
    empty.source_id = 0;
    PDFPathUtils::decompose_for_base_path_objects({empty}, &ledger);
    // Events accumulate across calls: the earlier one for source 7 stays first, then sources 3 and
    // 5 follow in the order they were merged.
    ASSERT_EQ(ledger.drop_events().size(), 3u);
    EXPECT_EQ(ledger.drop_events()[1].source_id, 3u);
    EXPECT_EQ(ledger.drop_events()[2].source_id, 5u);
}

}  // namespace
