// One source path that the writer put into consecutive shapes of one drawing is written back as
// one compound shape: its paths keep each their own fill and line, and the drawing keeps its
// place and token.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/word/drawings/source_drawing_group_compiler.h"
#include "formats/word/drawings/source_drawing_group_materializer.h"
#include "support.h"

using namespace drawing_group_test;
using namespace quarnel::conversion::docx;

namespace {

using C = model::DrawingPathCommand;

// A square of `size` EMU drawn on its shape's own box.
model::DrawingPathGeometry square(int64_t size) {
    model::DrawingPathGeometry g;
    g.width = g.height = size;
    g.commands = {{C::MoveTo, {{0, 0}}},
                  {C::LineTo, {{size, 0}}},
                  {C::LineTo, {{size, size}}},
                  {C::LineTo, {{0, size}}},
                  {C::Close, {}}};
    return g;
}

// One drawing of two shapes: the first fills a square, the second paints `second` over the
// right half. `one_source` makes both pieces of one source path, else each is a path of its own.
struct TwoShapes {
    enum class Second { kLine, kOtherFill };
    Page page;
    uint64_t token = 0;
    quarnel::base::PdfPageObjectIndex index;
    SourceDrawingPaintView view;

    TwoShapes(bool one_source, Second second) : index(make(one_source, second)) {
        view = make_source_drawing_paint_view(page.state, index, nullptr);
    }

    quarnel::base::PdfPageObjectIndex make(bool one_source, Second second) {
        const uint32_t p = page.add(eng::ObjectKind::Path, box(100, 592, 200, 692));
        const uint32_t q = one_source ? p : page.add(eng::ObjectKind::Path, box(150, 592, 200, 692));
        const quarnel::base::PathSourceFragmentReference a{p, 0, one_source ? 2u : 1u};
        const quarnel::base::PathSourceFragmentReference b{q, one_source ? 1u : 0u, one_source ? 2u : 1u};
        token = page.add_drawing({{a}, {b}}, {1270000, 1270000, 2540000, 2540000}, 0x0F000400);
        auto& shapes = page.groups.back().shapes;
        shapes[0].fillColor = "#2040C0";
        shapes[0].paths[0] = square(1270000);
        shapes[0].paths[0].stroke = false;
        shapes[1].rect = {1905000, 1270000, 2540000, 1905000};
        shapes[1].paths[0] = square(635000);
        if (second == Second::kLine) {
            shapes[1].filled = false;
            shapes[1].stroked = true;
            shapes[1].strokeColor = "#C04020";
            shapes[1].strokeWidth = 2;
            shapes[1].paths[0].fill = model::PathFill::None;
        } else {
            shapes[1].fillColor = "#20C040";
            shapes[1].paths[0].stroke = false;
        }
        return page.index();
    }

    SourceDrawingCompileInput input() const {
        SourceDrawingCompileInput in;
        in.object_index = &index;
        in.paint_view = &view;
        in.ownership = &page.state;
        in.drawing_path_groups = &page.groups;
        in.drawing_path_group_tokens = &page.tokens;
        in.page_number = 1;
        in.page_index = 0;
        return in;
    }

    std::vector<SourceDrawingGroupPlan> compound_plans() const {
        std::vector<SourceDrawingGroupPlan> out;
        for (auto& g : plan_source_drawing_group_output_page(input())) {
            if (g.unit_id.find("-compound-vector-") != std::string::npos) out.push_back(std::move(g));
        }
        return out;
    }
};

}  // namespace

TEST(DrawingGroupCompound, OnlyPiecesOfOneSourcePathInOneDrawingMakeACompoundShape) {
    // Two paths of their own in the two shapes are two shapes, whatever their paint.
    const TwoShapes apart(false, TwoShapes::Second::kLine);
    EXPECT_TRUE(apart.compound_plans().empty());

    const TwoShapes one(true, TwoShapes::Second::kLine);
    const auto plans = one.compound_plans();
    ASSERT_EQ(plans.size(), 1u);
    const SourceDrawingGroupPlan& g = plans[0];
    EXPECT_EQ(g.unit_id, "source-drawing-p1-compound-vector-" + std::to_string(one.token) + "-0");
    EXPECT_TRUE(g.accepted);
    EXPECT_EQ(g.output_objects_before, 2u);
    EXPECT_EQ(g.output_objects_after, 1u);
    ASSERT_EQ(g.children.size(), 1u);
    EXPECT_TRUE(g.children[0].compound);
    EXPECT_EQ(g.children[0].child_id.rfind("editable-compound-", 0), 0u);
    EXPECT_EQ(g.claimed_geometry_count, 2u);
}

TEST(DrawingGroupCompound, TheFillAndTheLineOfOnePathBecomeOneShapeAndTheDrawingKeepsItsToken) {
    const TwoShapes t(true, TwoShapes::Second::kLine);
    SourceDrawingPagePlan plan;
    plan.groups = plan_source_drawing_group_output_page(t.input());
    SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
    ASSERT_TRUE(patch.ready) << (patch.reasons.empty() ? "" : patch.reasons[0]);
    ASSERT_EQ(patch.vector_replacements.size(), 1u);
    const auto& written = patch.vector_replacements[0].group;
    ASSERT_EQ(written.shapes.size(), 1u);
    const auto& shape = written.shapes[0];
    EXPECT_TRUE(shape.filled && shape.stroked);
    EXPECT_EQ(shape.fillColor, "#2040C0");
    EXPECT_EQ(shape.strokeColor, "#C04020");
    EXPECT_EQ(shape.strokeWidth, 2);
    ASSERT_EQ(shape.paths.size(), 2u);
    // The square fills and has no line; the half square is a line over its own place.
    EXPECT_EQ(shape.paths[0].fill, model::PathFill::Norm);
    EXPECT_FALSE(shape.paths[0].stroke);
    EXPECT_EQ(shape.paths[1].fill, model::PathFill::None);
    EXPECT_TRUE(shape.paths[1].stroke);
    EXPECT_EQ(shape.paths[1].width, 1270000);
    EXPECT_EQ(shape.paths[1].commands[0].points[0].x, 635000);
    EXPECT_EQ(shape.paths[1].commands[0].points[0].y, 0);
    EXPECT_EQ(shape.paths[1].commands[2].points[0].x, 1270000);
    EXPECT_EQ(shape.paths[1].commands[2].points[0].y, 635000);
    EXPECT_EQ(count_drawing_path_group_geometry(written), count_drawing_path_group_geometry(t.page.groups[0]));

    // A mixed group may not take the drawing the compound shape rewrites.
    SourceDrawingVectorMaterializationState state;
    std::vector<std::string> reasons;
    ASSERT_TRUE(initialize_source_drawing_group_vector_materialization(t.input(), plan, state, reasons));
    EXPECT_TRUE(state.has_pending_compound(t.token));

    auto groups = t.page.groups;
    auto tokens = t.page.tokens;
    SourcePageOutputOwnershipState owned = t.page.state;
    ASSERT_TRUE(commit_source_drawing_group_patch(std::move(patch), {&groups, &tokens, &owned}));
    EXPECT_EQ(tokens, t.page.tokens);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].shapes.size(), 1u);
    // Both pieces are now read from the one shape, one path after the other.
    const auto& parts = owned.records[0].path_shape_partitions;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].shape_index, 0u);
    EXPECT_EQ(parts[1].shape_index, 0u);
    EXPECT_EQ(parts[0].range_begin, 0u);
    EXPECT_EQ(parts[1].range_begin, 1u);
    EXPECT_EQ(parts[1].range_end, 2u);
    EXPECT_TRUE(ownership_covers_drawing_group(owned.records[0], groups[0]));
}

TEST(DrawingGroupCompound, ShapesWhosePaintsDifferAreLeftAsTheyAreWithTheirReason) {
    const TwoShapes t(true, TwoShapes::Second::kOtherFill);
    SourceDrawingPagePlan plan;
    plan.groups = plan_source_drawing_group_output_page(t.input());
    ASSERT_EQ(t.compound_plans().size(), 1u);
    const SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
    EXPECT_FALSE(patch.ready);
    EXPECT_TRUE(patch.vector_replacements.empty());
    EXPECT_NE(std::find(patch.deferred.begin(), patch.deferred.end(), "compound-vector-fill-differs"),
              patch.deferred.end());
}
