/*
 * Checks how the drawings of a page are grouped into units, from small set and box rules up to the
 * planning of whole pages. Most tests build a Page, take its object index, derive a paint view
 * from the page state and hand pointers to these to a planner or validator. The outcome is read
 * from a plan: its children, its paint range, its blockers and the accepted flag. Other tests feed
 * hand-made records to the graph and finalisation steps, to reach cases a page would not easily
 * give. Two tests run on a small stack, and one of them also counts work, so that size limits are
 * covered as well as results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/word/drawings/source_drawing_group_compiler.h"
#include "formats/word/drawings/source_drawing_group_path_planner.h"
#include "formats/word/format/docx_anchors.h"
#include "support.h"

using namespace drawing_group_test;
using namespace quarnel::conversion::docx;
using quarnel::base::PathSourceFragmentReference;
using quarnel::base::PdfSourceObjectBBox;
using quarnel::base::PdfSourceObjectRecord;
using quarnel::base::PdfSourceObjectType;

namespace {

bool has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// The box is the same for all children made here, so it cannot decide a test. Output tokens are
// copied from the claims in order, one per claim, and a token claimed twice is listed twice.
SourceDrawingChildPlan child(std::string id, SourceDrawingChildKind kind, uint32_t first, uint32_t last,
                             std::vector<SourceDrawingGeometryClaim> claims = {}) {
    SourceDrawingChildPlan c;
    c.child_id = std::move(id);
    c.kind = kind;
    c.paint_order_first = first;
    c.paint_order_last = last;
    c.source_bbox = {0, 0, 10, 10};
    c.geometry_claims = std::move(claims);
    // Reads the claims from the child, because the parameter has been moved from by now.
    for (const auto& g : c.geometry_claims) c.output_tokens.push_back(g.output_token);
    return c;
}

// One whole source object painted at a single order, with a complete box and a fill. Tests that
// need a range of orders raise max_paint_order afterwards.
SourceDrawingPaintRecord paint(uint32_t source, uint32_t order, olvan::common::Rect bounds, uint64_t token = 0) {
    SourceDrawingPaintRecord r;
    r.source_fragments = {whole(source)};
    r.source_ids = {source};
    r.min_paint_order = r.max_paint_order = order;
    r.visual_bounds = bounds;
    r.visual_bounds_complete = true;
    r.filled = true;
    r.output_token = token;
    return r;
}

}  // namespace

TEST(DrawingGroupSets, NormalFormsAndBoxRules) {
    std::vector<uint32_t> ids{5, 2, 5, 0};
    normalize_source_ids(ids);
    // Sorted with duplicates removed. The other tests write their expected id lists in this form.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 2, 5}));

    EXPECT_TRUE(fragment_less({3, 0, 2}, {3, 1, 2}));
    EXPECT_TRUE(fragment_less({3, 1, 2}, {4, 0, 1}));
    // The largest 32-bit id must sort last. Compared as a signed number it would be -1 and come
    // first.
    EXPECT_TRUE(fragment_less({4, 0, 1}, {0xFFFFFFFFu, 0, 1}));
    // An empty set meets nothing, whichever side it stands on, while two empty id sets are equal
    // below.
    EXPECT_FALSE(detail::fragment_sets_intersect({}, {{1, 0, 1}}));
    EXPECT_FALSE(detail::fragment_sets_intersect({{1, 0, 1}}, {}));
    EXPECT_TRUE(detail::source_id_sets_equal({}, {}));
    // Compared as sets, so the repeated 1 and the different order do not matter.
    EXPECT_TRUE(detail::source_id_sets_equal({1, 1, 2}, {2, 1}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Overlap includes shared edges and allows no tolerance: 10 against 10 meets, 10 against
    // 10.001 does not. A box without width or with a NaN edge overlaps nothing, even where its
    // other edges lie inside the first box.
    struct Case {
        olvan::common::Rect a, b;
        bool overlap;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, true},        // a shared edge
        {{0, 0, 10, 10}, {10.001f, 0, 20, 10}, false},  // just apart
        {{0, 0, 10, 10}, {0, 0, 0, 10}, false},         // no width
        {{0, 0, 10, 10}, {nan, 0, 20, 10}, false},      // not a number
        {{0, 0, 10, 10}, {2, 2, 3, 3}, true},           // inside
    };
    for (const auto& c : cases) EXPECT_EQ(detail::rects_overlap(c.a, c.b), c.overlap) << c.b.left;
    EXPECT_FALSE(detail::rect_valid({0, 0, 0, 5}));

    SourceDrawingPaintRecord r;
    // Just these spellings are taken as normal, the empty name included. The loop below shows that
    // the comparison does not ignore case in general, since "NORMAL" is refused.
    for (const char* name : {"", "normal", "Normal"}) {
        r.blend_mode = name;
        EXPECT_TRUE(detail::record_has_normal_blend(r)) << name;
    }
    for (const char* name : {"NORMAL", "Multiply"}) {
        r.blend_mode = name;
        EXPECT_FALSE(detail::record_has_normal_blend(r)) << name;
    }

    // Starts with leftover values while has_value is false, to show that the flag and not the
    // content of acc decides whether there is a box yet.
    PdfSourceObjectBBox acc{1, 1, 2, 2};
    bool has_value = false;
    // A box of no width is refused and must leave both the box and the flag untouched.
    EXPECT_FALSE(detail::extend_bbox(acc, {3, 0, 3, 5}, has_value));
    EXPECT_FALSE(has_value);
    EXPECT_EQ(acc, (PdfSourceObjectBBox{1, 1, 2, 2}));
    EXPECT_TRUE(detail::extend_bbox(acc, {5, 5, 6, 6}, has_value));
    EXPECT_TRUE(detail::extend_bbox(acc, {0, 7, 1, 8}, has_value));
    // The first accepted box replaces the leftover one instead of joining it, otherwise the top
    // would be 1. Joining {5, 5, 6, 6} with {0, 7, 1, 8} then gives {0, 5, 6, 8}.
    EXPECT_EQ(acc, (PdfSourceObjectBBox{0, 5, 6, 8}));
}

// Path 9 lies in form 7, which lies in form 3, while forms 20 and 21 name each other as parent.
// The walks up the parents must give the outermost form for the chain and must end on the loop.
TEST(DrawingGroupSets, OutermostFormAndDescendantsEndOnLoops) {
    PdfSourceObjectRecord form3, form7, path, loop_a, loop_b;
    form3.source_id = 3;
    form3.type = PdfSourceObjectType::kForm;
    form7.source_id = 7;
    form7.parent_source_id = 3;
    form7.type = PdfSourceObjectType::kForm;
    path.source_id = 9;
    path.parent_source_id = 7;
    loop_a.source_id = 20;
    loop_a.parent_source_id = 21;
    loop_a.type = PdfSourceObjectType::kForm;
    loop_b.source_id = 21;
    loop_b.parent_source_id = 20;
    loop_b.type = PdfSourceObjectType::kForm;
    // The map holds pointers to the local records, so these have to outlive it.
    detail::RecordMap map{{3, &form3}, {7, &form7}, {9, &path}, {20, &loop_a}, {21, &loop_b}};
    EXPECT_EQ(detail::top_level_form_ancestor(9, map), 3u);
    // An outermost form is its own answer. Id 0 and an id the map does not hold both give 0,
    // meaning no form.
    EXPECT_EQ(detail::top_level_form_ancestor(3, map), 3u);
    EXPECT_EQ(detail::top_level_form_ancestor(0, map), 0u);
    EXPECT_EQ(detail::top_level_form_ancestor(55, map), 0u);
    EXPECT_NE(detail::top_level_form_ancestor(20, map), 0u);  // ends, whichever form it names
    EXPECT_TRUE(source_is_descendant_of(9, 3, map));
    // A source counts as its own descendant, except for 0, which names no object.
    EXPECT_TRUE(source_is_descendant_of(9, 9, map));
    EXPECT_FALSE(source_is_descendant_of(0, 0, map));
    EXPECT_FALSE(source_is_descendant_of(20, 3, map));
}

TEST(DrawingGroupIds, StableIdsHashWholeValuesAndSortByBytes) {
    // With no ids the hash stays at its starting value, the same number that the formula below
    // begins with. Page and kind go into the readable part of the id and not into the hash.
    EXPECT_EQ(stable_unit_id(1, SourceDrawingUnitKind::kSinglePathSource, {}),
              "source-drawing-p1-single_path_source-cbf29ce484222325");
    // (0xcbf29ce484222325 ^ 5) * 0x100000001b3 mod 2^64
    EXPECT_EQ(stable_unit_id(3, SourceDrawingUnitKind::kFormSubtree, {5}),
              "source-drawing-p3-form_subtree-af63b84c8601af60");
    EXPECT_STREQ(source_drawing_group_unit_kind_to_string(SourceDrawingUnitKind::kLeafImagePathRun),
                 "leaf_image_path_run");
    // A value outside the known kinds yields a fixed text, so a report can still be written for
    // it.
    EXPECT_STREQ(source_drawing_group_unit_kind_to_string(static_cast<SourceDrawingUnitKind>(5)), "unknown");
    std::vector<SourceDrawingGroupPlan> plans(2);
    plans[0].unit_id = stable_unit_id(2, SourceDrawingUnitKind::kSinglePathSource, {1});
    plans[1].unit_id = stable_unit_id(10, SourceDrawingUnitKind::kSinglePathSource, {1});
    sort_source_drawing_plans(plans);
    // Ids are ordered as text, where "p10" comes before "p2" because '1' sorts before '2'. Code
    // that needs pages in numeric order cannot rely on this sort. The rfind call tests for a
    // prefix.
    EXPECT_EQ(plans[0].unit_id.rfind("source-drawing-p10-", 0), 0u);
}

TEST(DrawingGroupFinalisation, RefusalsAndOrder) {
    Page page;
    // The text is added between the two paths, so a unit of both paths has it inside its paint
    // range.
    const uint32_t a = page.add(eng::ObjectKind::Path, box(0, 0, 10, 10));
    const uint32_t text = page.add(eng::ObjectKind::Text, box(50, 50, 60, 60));
    const uint32_t b = page.add(eng::ObjectKind::Path, box(0, 0, 10, 10));
    const uint64_t t1 = page.add_drawing({{whole(a)}}, {0, 0, 127000, 127000}, 0x0F000000);
    const uint64_t t2 = page.add_drawing({{whole(b)}}, {0, 0, 127000, 127000}, 0x0F000400);
    const auto index = page.index();
    ASSERT_TRUE(index.valid());

    {  // no children
        // Without children the range stays empty, marked by first being kNoPaintOrder and last
        // being 0, so it must not be read as a range that starts at 0.
        SourceDrawingGroupPlan plan;
        finalize_group(plan, index, page.state);
        EXPECT_FALSE(plan.accepted);
        EXPECT_TRUE(has(plan.blockers, "no-top-level-object-reduction"));
        EXPECT_EQ(plan.paint_order_first, kNoPaintOrder);
        EXPECT_EQ(plan.paint_order_last, 0u);
        EXPECT_EQ(plan.output_objects_before, 0u);
        EXPECT_EQ(plan.output_objects_after, 0u);
    }
    {  // two outputs, the text between them painted outside the unit; children by id at equal orders
        SourceDrawingGroupPlan plan;
        // Both children cover orders 0 to 2, which leaves the id to decide. As text
        // "editable-shape-10" sorts before "editable-shape-9", so the child added second comes
        // first after finalising.
        plan.children.push_back(child("editable-shape-9", SourceDrawingChildKind::kVectorPath, 0, 2, {{t2, 0, 0, 1}}));
        plan.children.push_back(child("editable-shape-10", SourceDrawingChildKind::kVectorPath, 0, 2, {{t1, 0, 0, 1}}));
        plan.children[0].source_ids = {b};
        plan.children[1].source_ids = {a};
        finalize_group(plan, index, page.state);
        EXPECT_EQ(plan.children[0].child_id, "editable-shape-10");
        // The whole list is compared: the uncovered text is the only objection to this unit.
        EXPECT_EQ(plan.blockers, (std::vector<std::string>{"external-text-interleaving"}));
        EXPECT_FALSE(plan.accepted);
        // Finalising does not drop reasons already in the plan, so the old one is cleared before
        // the second run. Listing the text as covered makes it part of the unit, and the
        // interleaving reason no longer applies.
        plan.blockers.clear();
        plan.covered_source_ids = {text};
        finalize_group(plan, index, page.state);
        EXPECT_TRUE(plan.accepted) << plan.blockers.size();
        EXPECT_EQ(plan.output_objects_before, 2u);
        EXPECT_EQ(plan.output_objects_after, 2u);
    }
    {  // one output's shape claimed twice, by a raster and a vector child
        SourceDrawingGroupPlan plan;
        // Both children claim the very same shape of one output. It would then be drawn once as
        // pixels and once as a path, so the unit is refused for the split and for the inexact
        // claim.
        plan.children.push_back(child("r", SourceDrawingChildKind::kRasterPaths, 0, 0, {{t1, 0, 0, 1}}));
        plan.children.push_back(child("v", SourceDrawingChildKind::kVectorPath, 0, 0, {{t1, 0, 0, 1}}));
        finalize_group(plan, index, page.state);
        EXPECT_TRUE(has(plan.blockers, "group-output-shape-split"));
        EXPECT_TRUE(has(plan.blockers, "group-geometry-claim-not-exact"));
    }
    {  // an invalid claim, and a blocked child
        SourceDrawingGroupPlan plan;
        // The first claim has token 0, which names no output. The blocked child is a second,
        // independent reason, and both have to be reported.
        plan.children.push_back(child("x", SourceDrawingChildKind::kBlocked, 0, 0, {{0, 0, 0, 1}, {t1, 0, 1, 1}}));
        finalize_group(plan, index, page.state);
        EXPECT_TRUE(has(plan.blockers, "group-geometry-claim-invalid"));
        EXPECT_TRUE(has(plan.blockers, "child-blocked"));
        EXPECT_FALSE(plan.accepted);
    }
}

// Own outputs are named by token, and any other front anchor inside the stacking range is an
// intruder. The three strings passed in are the reasons to report, so callers can use their own
// names.
TEST(DrawingGroupAnchors, FrontPlaneInventory) {
    Page page;
    page.add_anchor(100, kAnchorPicture, 50, false);
    page.add_anchor(200, kAnchorPicture, 70, false);  // foreign, in front
    page.add_anchor(300, kAnchorPicture, 60, true);   // foreign, behind: never matters
    struct Case {
        int32_t low, high;
        // Both ends of the range count: the foreign anchor at 70 is hit by 50-70 and by 70-80 but
        // not by 40-69. The last range does contain 60, which belongs to the anchor behind the
        // text and is ignored.
        bool interleaved;
    } cases[] = {{50, 70, true}, {70, 80, true}, {40, 69, false}};
    for (const auto& c : cases) {
        SourceDrawingGroupPlan plan;
        validate_front_plane_anchor_inventory(plan, page.state, {100}, c.low, c.high, "inexact", "cross", "between");
        EXPECT_EQ(has(plan.blockers, "between"), c.interleaved) << c.low << "-" << c.high;
        EXPECT_FALSE(has(plan.blockers, "inexact"));
    }
    SourceDrawingGroupPlan missing;
    // Token 999 has no anchor, so the place of the group's own outputs is not fully known and the
    // inventory counts as inexact.
    validate_front_plane_anchor_inventory(missing, page.state, {100, 999}, 0, 1, "inexact", "cross", "between");
    EXPECT_TRUE(has(missing.blockers, "inexact"));

    page.state.body_inventory.complete = false;
    SourceDrawingGroupPlan plan;
    validate_front_plane_anchor_inventory(plan, page.state, {100}, 50, 70, "inexact", "cross", "between");
    // The range 50-70 would also hold the intruder at 70, yet the one reason is "inexact": an
    // incomplete inventory ends the check before any comparison.
    EXPECT_EQ(plan.blockers, (std::vector<std::string>{"inexact"}));

    SourceDrawingPagePlan page_plan;
    page_plan.groups.resize(2);
    page_plan.groups[0].accepted = true;
    page_plan.groups[0].children.resize(1);
    // This group was refused earlier. The page check must not add its own reason, so the report
    // keeps the first cause.
    page_plan.groups[1].blockers = {"already-refused"};
    require_exact_page_anchor_inventory(page_plan, page.state);
    EXPECT_FALSE(page_plan.groups[0].accepted);
    EXPECT_EQ(page_plan.groups[0].blockers, (std::vector<std::string>{"page-word-anchor-inventory-inexact"}));
    EXPECT_EQ(page_plan.groups[1].blockers, (std::vector<std::string>{"already-refused"}));
}

// A floating frame of turned text beside a group: Word places the turned frame itself, so the
// group cannot be proven to stay above or below it and is refused; an upright frame is known.
TEST(DrawingGroupAnchors, TurnedFrameBesideAGroupRefusesIt) {
    // The two passes differ in the angle alone, so the different outcome cannot come from the
    // position of the frame.
    for (const float angle : {0.0f, 0.6f}) {
        olvan::common::Page model;
        olvan::common::FatObject frame;
        frame.outer_rect = olvan::common::Rect(300, 50, 500, 200);
        olvan::common::TextObject text;
        text.rect = olvan::common::Rect(310, 60, 480, 90);
        text.text_angle = angle;
        olvan::common::TextLine line;
        olvan::common::TextSpan span;
        span.text = "Beside";
        span.style.font_size = 10.0f;
        span.bbox = line.bbox = text.rect;
        line.spans.push_back(span);
        text.lines.push_back(line);
        olvan::common::PageObject object;
        // The rectangle is copied before the text is moved into the object on the next line.
        object.rect = text.rect;
        object.content = std::make_unique<olvan::common::TextObject>(std::move(text));
        frame.objects.push_back(std::move(object));
        model.fat_objects.push_back(std::move(frame));

        SourcePageOutputOwnershipState state;
        state.enabled = true;
        state.page_number = 1;
        state.body_inventory.complete = true;
        int32_t counter = 0;
        state.anchor_predictions = make_predicted_word_anchor_barriers(model, {}, {}, 1, counter);
        // The frame must yield exactly one predicted anchor. With none, the upright pass would
        // succeed without testing anything.
        ASSERT_EQ(state.anchor_predictions.size(), 1u);

        SourceDrawingPagePlan page_plan;
        page_plan.groups.resize(1);
        page_plan.groups[0].accepted = true;
        page_plan.groups[0].children.resize(1);
        // The group ends at 280 and the frame starts at 300, so the boxes as given do not meet.
        // The turned frame still refuses the group, because its final place is not known from its
        // rectangle.
        page_plan.groups[0].source_bbox = {40, 40, 280, 260};
        require_exact_page_anchor_inventory(page_plan, state);
        EXPECT_EQ(page_plan.groups[0].accepted, angle == 0.0f) << angle;
        EXPECT_EQ(page_plan.groups[0].blockers.empty(), angle == 0.0f) << angle;
    }
}

// A component here is a set of records that stays connected when any one of them is removed. An
// articulation record is one whose removal splits the graph, so a chain has them and a closed
// triangle has none.
TEST(DrawingGroupGraph, ChainsHaveArticulationsAndTrianglesDoNot) {
    SourceDrawingPaintView s;
    for (uint32_t i = 0; i < 3; ++i) s.records.push_back(paint(i + 1, i, {0, 0, 10, 10}));
    const std::vector<uint64_t> all{0, 1, 2};
    // Keys are record pairs with the lower one first. The value 2 makes a pair dependent and 1
    // makes it independent, so this is the chain 0-1-2 with no link between its ends.
    s.proven_relations = {{{0, 1}, 2}, {{1, 2}, 2}, {{0, 2}, 1}};
    std::vector<GraphEdge> edges;
    ASSERT_TRUE(build_path_graph(all, s, edges));
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_EQ(edges[0].reason, "fill-occlusion");
    // Edges are ordered by record pair, so this is the pair 0-2. The independent pair is kept with
    // its reason but does not connect anything.
    EXPECT_EQ(edges[1].reason, "proven-independent");
    EXPECT_FALSE(edges[1].dependent);
    BiconnectedResult chain = biconnected_components(all, edges);
    EXPECT_EQ(chain.articulation_records, (std::vector<uint64_t>{1}));
    // The components are the pairs 0-1 and 1-2, and record 1 belongs to both. Components may
    // therefore overlap in articulation records.
    EXPECT_EQ(chain.components.size(), 2u);

    // Making the last pair dependent closes the triangle. The edge list is reused, since building
    // the graph replaces its content, as the single edge further down confirms.
    s.proven_relations[{0, 2}] = 2;
    ASSERT_TRUE(build_path_graph(all, s, edges));
    BiconnectedResult triangle = biconnected_components(all, edges);
    EXPECT_TRUE(triangle.articulation_records.empty());
    ASSERT_EQ(triangle.components.size(), 1u);
    EXPECT_EQ(triangle.components[0], all);

    // Apart on the page, but one source fragment: shared lineage.
    SourceDrawingPaintView apart;
    // Records 0 and 1 name the same source fragment and lie far apart, so geometry gives no link
    // between them. The third has a source of its own and stays without an edge.
    apart.records.push_back(paint(1, 0, {0, 0, 10, 10}));
    apart.records.push_back(paint(1, 1, {100, 100, 110, 110}));
    apart.records.push_back(paint(2, 2, {200, 200, 210, 210}));
    ASSERT_TRUE(build_path_graph(all, apart, edges));
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].reason, "shared-lineage");
    EXPECT_TRUE(edges[0].dependent);
}

TEST(DrawingGroupGraph, DeepChainOfDependentPathsNeedsNoDeepStack) {
    // A stack of 256 KiB divided by 200000 records leaves about 1.3 bytes for each, so a search
    // that recurses once per record cannot finish.
    constexpr uint64_t n = 200000;
    SourceDrawingPaintView s;
    std::vector<uint64_t> records;
    std::vector<GraphEdge> edges;
    for (uint64_t i = 0; i < n; ++i) {
        records.push_back(i);
        if (i + 1 < n) {
            GraphEdge e;
            e.first_record = i;
            e.second_record = i + 1;
            e.reason = "fill-occlusion";
            e.relation = 2;
            e.dependent = true;
            edges.push_back(e);
        }
    }
    BiconnectedResult result;
    run_on_small_stack(256 * 1024, [&] { result = biconnected_components(records, edges); });
    // In a chain each of the n - 1 links is a component of its own, and every record except the
    // two ends is an articulation.
    EXPECT_EQ(result.components.size(), n - 1);
    EXPECT_EQ(result.articulation_records.size(), n - 2);
}

TEST(DrawingGroupPathUnits, BondsBarriersAndPaintRanges) {
    Page page;
    // 1 and 2 are one object's two pieces, far apart; a text object is painted after them.
    const uint32_t p1 = page.add(eng::ObjectKind::Path, box(0, 0, 10, 10));
    // The text that follows is painted after this path and before the last one. It lies outside
    // the first unit's paint range, so it does not act as a barrier there.
    const uint32_t p2 = page.add(eng::ObjectKind::Path, box(300, 300, 310, 310));
    const uint32_t text = page.add(eng::ObjectKind::Text, box(400, 400, 450, 410));
    const uint32_t p3 = page.add(eng::ObjectKind::Path, box(500, 500, 510, 510));
    (void)text;
    // The first drawing holds piece 0 of the first path and the whole second path. The next
    // drawing holds piece 1 of the first path, which is what ties the two outputs together.
    page.add_drawing({{{p1, 0, 2}}, {{p2, 0, 1}}}, {0, 0, 127000, 127000}, 0x0F000000);
    page.add_drawing({{{p1, 1, 2}}}, {0, 0, 127000, 127000}, 0x0F000400);
    page.add_drawing({{whole(p3)}}, {0, 0, 127000, 127000}, 0x0F000800);
    const auto index = page.index();
    ASSERT_TRUE(index.valid());
    const SourceDrawingPaintView snapshot = make_source_drawing_paint_view(page.state, index, nullptr);
    // One record per shape: two from the first drawing and one from each of the others.
    ASSERT_EQ(snapshot.records.size(), 4u);
    SourceDrawingCompileInput input;
    input.object_index = &index;
    input.paint_view = &snapshot;
    input.ownership = &page.state;
    input.drawing_path_groups = &page.groups;
    input.drawing_path_group_tokens = &page.tokens;
    input.page_number = 1;
    const SourceDrawingPathClaimCache claims(snapshot, page.state);
    bool complete = false;
    const DmlOutputShapeIndex shapes = build_dml_output_shape_index(input, complete);
    EXPECT_TRUE(complete);
    auto plans = plan_source_drawing_group_path_units(input, shapes, {0, 1, 2, 3}, claims);
    ASSERT_EQ(plans.size(), 2u);
    // The object split over two drawings binds them into one unit of two outputs.
    EXPECT_EQ(plans[0].kind, SourceDrawingUnitKind::kPathDependencyComponent);
    EXPECT_EQ(plans[0].source_ids, (std::vector<uint32_t>{p1, p2}));
    EXPECT_TRUE(plans[0].accepted) << (plans[0].blockers.empty() ? "" : plans[0].blockers[0]);
    EXPECT_EQ(plans[1].kind, SourceDrawingUnitKind::kSinglePathSource);
    // The last path has a drawing to itself, so grouping it would not reduce the number of
    // objects. It is still returned, with its reason.
    EXPECT_TRUE(has(plans[1].blockers, "no-top-level-object-reduction"));

    // One output naming two paths binds them; a text painted between them is a barrier.
    Page between;
    const uint32_t q1 = between.add(eng::ObjectKind::Path, box(0, 0, 10, 10));
    between.add(eng::ObjectKind::Text, box(400, 400, 450, 410));
    const uint32_t q2 = between.add(eng::ObjectKind::Path, box(300, 300, 310, 310));
    between.add_drawing({{whole(q1)}}, {0, 0, 127000, 127000}, 0x0F000000);
    between.add_drawing({{whole(q2)}}, {0, 0, 127000, 127000}, 0x0F000400);
    // The second drawing's record now names the first path as well, in both fragment lists. This
    // has to happen before the view and the claims are built from the state.
    between.state.records[1].emitted_fragments.push_back(whole(q1));  // one output names both
    between.state.records[1].source_fragments.push_back(whole(q1));
    const auto index2 = between.index();
    const SourceDrawingPaintView snapshot2 = make_source_drawing_paint_view(between.state, index2, nullptr);
    input.object_index = &index2;
    input.paint_view = &snapshot2;
    input.ownership = &between.state;
    const SourceDrawingPathClaimCache claims2(snapshot2, between.state);
    plans = plan_source_drawing_group_path_units(input, shapes, {0, 1}, claims2);
    ASSERT_EQ(plans.size(), 1u);
    // The unit runs from the first path to the second and the text is painted between them. The
    // bond is kept and the unit refused, rather than split in two at the text.
    EXPECT_TRUE(has(plans[0].blockers, "closure-text-barrier"));
    EXPECT_EQ(plans[0].source_ids, (std::vector<uint32_t>{q1, q2}));
    EXPECT_FALSE(plans[0].accepted);
}

// Ranges that share an order are joined, and ranges that merely follow each other are not: 3-5 and
// 5-8 give one unit, 3-5 and 6-8 give two. A range nested in another, 5-6 in 3-9, is joined too.
TEST(DrawingGroupPathUnits, TouchingPaintRangesMergeAndGapsDoNot) {
    struct Case {
        uint32_t a0, a1, b0, b1;
        std::size_t units;
    } cases[] = {{3, 5, 5, 8, 1}, {3, 5, 6, 8, 2}, {3, 9, 5, 6, 1}};
    for (const auto& c : cases) {
        Page page;
        for (int i = 0; i < 10; ++i) page.add(eng::ObjectKind::Path, box(i * 20.0, 0, i * 20.0 + 10, 10));
        const auto index = page.index();
        SourceDrawingPaintView s;
        // Two paths far apart, of different objects, each spanning a paint range.
        SourceDrawingPaintRecord a = paint(100, c.a0, {0, 0, 10, 10});
        // The sources differ and the boxes lie 300 apart, so the paint range is the one thing that
        // can join the two records.
        a.max_paint_order = c.a1;
        SourceDrawingPaintRecord b = paint(200, c.b0, {300, 300, 310, 310});
        b.max_paint_order = c.b1;
        s.records = {a, b};
        SourceDrawingCompileInput input;
        input.object_index = &index;
        input.paint_view = &s;
        input.ownership = &page.state;
        input.page_number = 1;
        const SourceDrawingPathClaimCache claims(s, page.state);
        const auto plans = plan_source_drawing_group_path_units(input, {}, {0, 1}, claims);
        EXPECT_EQ(plans.size(), c.units) << c.a0 << "-" << c.a1 << " " << c.b0 << "-" << c.b1;
    }
}

TEST(DrawingGroupPathUnits, FiftyThousandPathsPlanInBoundedWorkOnASmallStack) {
    constexpr uint32_t n = 50000;
    Page page;
    std::vector<std::vector<PathSourceFragmentReference>> paths;
    for (uint32_t i = 0; i < n; ++i) {
        // The grid has 250 columns and 200 rows. Boxes 2.5 wide at steps of 2.4, and 4 high at
        // steps of 3.9, overlap their direct neighbours by 0.1 and reach no further.
        const float x = static_cast<float>(i % 250) * 2.4f;
        const float y = static_cast<float>(i / 250) * 3.9f;
        page.add(eng::ObjectKind::Path, box(x, y, x + 2.5f, y + 4));
    }
    // One drawing per 50 paths, one shape per path.
    for (uint32_t g = 0; g < n / 50; ++g) {
        std::vector<std::vector<PathSourceFragmentReference>> group;
        // Relies on the page numbering its objects from 1 in the order they are added, so drawing
        // g holds the ids g * 50 + 1 to g * 50 + 50.
        for (uint32_t i = 0; i < 50; ++i) group.push_back({whole(g * 50 + i + 1)});
        page.add_drawing(group, {0, 0, 127000, 127000}, 0x0F000000 + static_cast<int32_t>(g));
    }
    const auto index = page.index();
    ASSERT_TRUE(index.valid());
    const SourceDrawingPaintView snapshot = make_source_drawing_paint_view(page.state, index, nullptr);
    ASSERT_EQ(snapshot.records.size(), n);
    SourceDrawingPlanningWork work;
    SourceDrawingCompileInput input;
    input.object_index = &index;
    input.paint_view = &snapshot;
    input.ownership = &page.state;
    input.drawing_path_groups = &page.groups;
    input.drawing_path_group_tokens = &page.tokens;
    input.page_number = 1;
    // The planner adds its steps to these counters. They measure work independently of the speed
    // of the machine, which a time limit could not do.
    input.work = &work;
    std::vector<SourceDrawingGroupPlan> plans;
    run_on_small_stack(256 * 1024, [&] { plans = plan_source_drawing_group_output_page(input); });
    // Paths that only touch their neighbours: the work stays a small multiple of the path count,
    // far below the n * n of comparing every pair.
    const uint64_t spent = work.pair_tests + work.search_steps + work.record_visits + work.closure_passes;
    // The limit is 40 * 50000 = 2 million steps, against 2.5 billion for n * n.
    EXPECT_LT(spent, uint64_t{40} * n);
    // Guards against a pass with counters that were never filled.
    EXPECT_GT(work.pair_tests, 0u);

    // Paths that all overlap: the bound stops the page and refuses its paths as one unit.
    Page heap;
    // With one box for all paths every pair overlaps, so a search by position cannot rule out any
    // pair and the work bound has to step in.
    for (uint32_t i = 0; i < n; ++i) heap.add(eng::ObjectKind::Path, box(0, 0, 100, 100));
    for (uint32_t g = 0; g < n / 50; ++g) {
        std::vector<std::vector<PathSourceFragmentReference>> group;
        for (uint32_t i = 0; i < 50; ++i) group.push_back({whole(g * 50 + i + 1)});
        heap.add_drawing(group, {0, 0, 127000, 127000}, 0x0F000000 + static_cast<int32_t>(g));
    }
    const auto heap_index = heap.index();
    const SourceDrawingPaintView heap_snapshot = make_source_drawing_paint_view(heap.state, heap_index, nullptr);
    SourceDrawingPlanningWork heap_work;
    // Every pointer that describes the page is set anew, and the counters are fresh, so the steps
    // of the first page do not count towards the second.
    input.object_index = &heap_index;
    input.paint_view = &heap_snapshot;
    input.ownership = &heap.state;
    input.drawing_path_groups = &heap.groups;
    input.drawing_path_group_tokens = &heap.tokens;
    input.work = &heap_work;
    SourceDrawingPageReport report;
    run_on_small_stack(256 * 1024, [&] { plans = plan_source_drawing_group_output_page(input, &report); });
    const uint64_t heap_spent = heap_work.pair_tests + heap_work.search_steps + heap_work.record_visits;
    // The budget is checked while planning runs, so a linear share of 40 steps per path is allowed
    // on top of it.
    EXPECT_LT(heap_spent, kPathPlanningWorkBudget + uint64_t{40} * n);
    // The refused unit appears in the report and not among the plans, so the reason can be read
    // only by a caller that passes a report.
    EXPECT_TRUE(plans.empty());
    ASSERT_EQ(report.units.size(), 1u);
    EXPECT_EQ(report.units[0].blockers, (std::vector<std::string>{"path-planning-work-bound-exceeded"}));
}

namespace {

// Needs at least one point, since the first becomes the move command. The path is either filled or
// stroked with a width of 1, never both.
olvan::common::PathObject polygon_path(uint32_t source, const std::vector<olvan::common::Point>& points,
                                       bool filled = true) {
    olvan::common::PathObject p;
    p.commands.push_back({olvan::common::kPathMoveTo, {points[0]}});
    for (std::size_t k = 1; k < points.size(); ++k) p.commands.push_back({olvan::common::kPathLineTo, {points[k]}});
    p.commands.push_back({olvan::common::kPathClose, {}});
    // Starts inside out, so the first point sets all four edges. Coordinates must stay within a
    // billion of zero for this to work.
    p.bounds = {1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& q : points) {
        p.bounds = {std::min(p.bounds.left, q.x), std::min(p.bounds.top, q.y), std::max(p.bounds.right, q.x),
                    std::max(p.bounds.bottom, q.y)};
    }
    p.is_filled = filled;
    p.is_stroked = !filled;
    p.line_width = filled ? 0.0f : 1.0f;
    p.source_id = source;
    p.fragment_count = 1;
    return p;
}

}  // namespace

TEST(DrawingGroupPaintView, CurvedFillsWhoseControlHullsLieApartShareNoPaint) {
    // Two curved corners of one square, bulging towards each other: their boxes overlap, the
    // hulls of their control points do not; and a third whose curve reaches into the first's fill.
    Page page;
    // The first shape's points all satisfy x + y <= 10 and the second's x + y >= 14, so the hulls
    // are apart although both boxes cover the square from 2 to 10.
    const uint32_t a = page.add(eng::ObjectKind::Path, box(0, 0, 10, 10));
    const uint32_t b = page.add(eng::ObjectKind::Path, box(2, 2, 12, 12));
    const uint32_t c = page.add(eng::ObjectKind::Path, box(1, 1, 12, 12));
    for (uint32_t id : {a, b, c}) page.add_drawing({{whole(id)}}, {0, 0, 127000, 127000}, 0x0F000000 + id);
    const auto index = page.index();
    ASSERT_TRUE(index.valid());
    using olvan::common::Point;
    auto corner = [](uint32_t source, Point p0, Point p1, Point c1, Point c2, Point p2) {
        olvan::common::PathObject p = polygon_path(source, {p0, p1, p2});
        // Replaces the commands by ones with a cubic side, while the bounds, the fill and the
        // source id set by polygon_path stay. Those bounds come from the three corners, and the
        // control points used here lie within them.
        p.commands = {{olvan::common::kPathMoveTo, {p0}},
                      {olvan::common::kPathLineTo, {p1}},
                      {olvan::common::kPathCubicTo, {c1, c2, p2}},
                      {olvan::common::kPathClose, {}}};
        return p;
    };
    olvan::common::PathComponents paths;
    paths.shapes = {corner(a, {0, 0}, {10, 0}, {7, 3}, {3, 7}, {0, 10}),
                    corner(b, {12, 12}, {2, 12}, {6, 10}, {10, 6}, {12, 2}),
                    corner(c, {12, 12}, {1, 12}, {3, 3}, {3, 3}, {12, 1})};
    for (std::size_t k = 0; k < paths.shapes.size(); ++k) paths.shapes[k].object_index = static_cast<int32_t>(k);
    const quarnel::base::PathSourceLineageLedger ledger;
    const SourcePathPaintSnapshot snapshot(paths, {}, index, ledger);
    const SourceDrawingPaintView view = make_source_drawing_paint_view(page.state, index, &snapshot);
    ASSERT_EQ(view.records.size(), 3u);
    EXPECT_EQ(snapshot.support_relation(0, 1), 0);  // the supports alone leave it open
    // The view goes further than the snapshot: 0 means open and 1 means proven apart, and the
    // comparison of the control hulls settles the pair. The answer does not depend on the order of
    // the two records.
    EXPECT_EQ(view.support_relation(0, 1), 1);
    EXPECT_EQ(view.support_relation(1, 0), 1);
    // The third's fill reaches into the first's: never answered apart.
    EXPECT_NE(view.support_relation(0, 2), 1);
}

TEST(DrawingGroupPaintView, RelationsComeFromThePagePathsSupports) {
    // Two triangles in opposite corners of one square (their boxes overlap, their fills do not),
    // a square over both, and a stroked outline elsewhere; one drawing per path, and a drawing
    // of a path the snapshot does not hold.
    Page page;
    const uint32_t a = page.add(eng::ObjectKind::Path, box(0, 0, 10, 10));
    const uint32_t b = page.add(eng::ObjectKind::Path, box(2, 2, 10, 10));
    const uint32_t c = page.add(eng::ObjectKind::Path, box(5, 5, 15, 15));
    const uint32_t d = page.add(eng::ObjectKind::Path, box(100, 100, 120, 120));
    const uint32_t e = page.add(eng::ObjectKind::Path, box(8, 8, 30, 30));
    for (uint32_t id : {a, b, c, d, e}) page.add_drawing({{whole(id)}}, {0, 0, 127000, 127000}, 0x0F000000 + id);
    const auto index = page.index();
    ASSERT_TRUE(index.valid());
    olvan::common::PathComponents paths;
    // The first triangle has x + y <= 10 and the second x + y >= 12, so their fills are 2 apart in
    // that sum while their boxes overlap.
    paths.shapes = {polygon_path(a, {{0, 0}, {10, 0}, {0, 10}}), polygon_path(b, {{10, 2}, {10, 10}, {2, 10}}),
                    polygon_path(c, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}),
                    polygon_path(d, {{100, 100}, {120, 100}, {120, 120}}, false)};
    // Four shapes are given for five drawings, so the last drawing has no page path to draw on.
    for (std::size_t k = 0; k < paths.shapes.size(); ++k) paths.shapes[k].object_index = static_cast<int32_t>(k);
    const quarnel::base::PathSourceLineageLedger ledger;
    const SourcePathPaintSnapshot snapshot(paths, {}, index, ledger);

    const SourceDrawingPaintView view = make_source_drawing_paint_view(page.state, index, &snapshot);
    // Without a snapshot the view can answer 1 for boxes that lie apart and must leave the
    // overlapping pairs below at 0.
    const SourceDrawingPaintView boxes_only = make_source_drawing_paint_view(page.state, index, nullptr);
    ASSERT_EQ(view.records.size(), 5u);
    struct Case {
        uint64_t x, y;
        // The codes are 0 for open, 1 for apart and 2 for shared paint. The square begins at (5,
        // 5), which lies on the first triangle's long side since 5 + 5 = 10, and that is enough
        // for 2.
        uint8_t with_snapshot, boxes;
    } cases[] = {
        {0, 1, 1, 0},                // boxes meet, fills are apart
        {0, 2, 2, 0},                // the square covers a corner of the first triangle
        {1, 2, 2, 0}, {0, 3, 1, 1},  // far apart either way
        {2, 4, 0, 0},                // the last drawing's path is not in the snapshot: its box is all there is
    };
    for (const auto& k : cases) {
        EXPECT_EQ(view.support_relation(k.x, k.y), k.with_snapshot) << k.x << "-" << k.y;
        EXPECT_EQ(view.support_relation(k.y, k.x), k.with_snapshot) << k.y << "-" << k.x;
        EXPECT_EQ(boxes_only.support_relation(k.x, k.y), k.boxes) << k.x << "-" << k.y;
    }
    // The paint of each record is its page path's: the outline is stroked, not filled.
    EXPECT_EQ(view.records[3].snapshot_records, (std::vector<uint64_t>{3}));
    EXPECT_FALSE(view.records[3].filled);
    EXPECT_TRUE(view.records[3].stroked);
    EXPECT_TRUE(view.records[0].filled);
    EXPECT_TRUE(view.records[4].snapshot_records.empty());
    EXPECT_TRUE(view.records[4].filled);  // unknown paint counts as filled
    // A relation settled for the pair wins over the snapshot.
    SourceDrawingPaintView settled = view;
    // The view itself answers 1 for this pair. The settled value is stored under the lower record
    // first and is found when the pair is asked the other way round.
    settled.proven_relations[{0, 1}] = 2;
    EXPECT_EQ(settled.support_relation(1, 0), 2);
}
