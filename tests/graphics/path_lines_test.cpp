// Line segments, dotted lines, merging of rules, source lineage and overlap groups.

#include <string>
#include <vector>

#include "path_test_support.h"

namespace {

using namespace path_test;
using quarnel::base::PathComponents;
using quarnel::base::PathSourceFragmentReference;
using quarnel::base::PathSourceLineageLedger;
using quarnel::base::PDFPath;
using quarnel::base::PDFPathUtils;
namespace oc = olvan::common;

// Gives a path the provenance of a single page object: a nonzero id owns one whole fragment, 0 of
// 1, while id 0 means no source and so gets a fragment count of 0. The order goes to object_index,
// which the merge and the grouping read as paint order.
PathObject with_source(PathObject p, uint32_t id, int32_t order) {
    p.source_id = id;
    p.fragment_index = 0;
    p.fragment_count = id != 0 ? 1 : 0;
    p.object_index = order;
    return p;
}

TEST(PathLineTest, KindsEndPointsWidthsAndColours) {
    const oc::Color red{255, 0, 0, 255};
    // A plain stroked rule is the base case: its width and colour come from the stroke, and its
    // length is the distance between its points, 200 - 10 = 190.
    PathObject rule = stroked({move(10, 50), line(200, 50)}, 1.5f);
    rule.stroke_color = red;
    EXPECT_EQ(rule.shape_type, oc::kShapeLine);
    EXPECT_EQ(PDFPath::get_line_segment_type(rule), oc::kSegmentHorizontal);
    EXPECT_FLOAT_EQ(PDFPath::get_line_width_for_line_segment(rule), 1.5f);
    EXPECT_EQ(PDFPath::get_line_color_for_line_segment(rule), red);
    EXPECT_FLOAT_EQ(PDFPath::get_line_length_for_line_segment(rule), 190.0f);

    // A filled box 100 wide and 0.5 high reads as a line. Its ends lie on the middle of its
    // height, (100 + 100.5) / 2 = 100.25, its width is that height, and its colour is the fill's,
    // since there is no stroke to take one from.
    const PathObject thin = filled_rect(0, 100, 100, 100.5f, red);
    EXPECT_EQ(thin.shape_type, oc::kShapeLine);
    const auto ends = PDFPath::get_endpoints_for_line_segment(thin);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], (Point{0, 100.25f}));
    EXPECT_EQ(ends[1], (Point{100, 100.25f}));
    EXPECT_FLOAT_EQ(PDFPath::get_line_width_for_line_segment(thin), 0.5f);
    EXPECT_EQ(PDFPath::get_line_color_for_line_segment(thin), red);

    // The size of a small filled box decides its kind: 2 by 2 is still a dot, 3 by 3 is already a
    // rectangle.
    EXPECT_EQ(filled_rect(0, 0, 2, 2).shape_type, oc::kShapeDot);
    EXPECT_EQ(filled_rect(0, 0, 3, 3).shape_type, oc::kShapeRectangle);
    // A filled dot keeps its own colour.
    EXPECT_EQ(PDFPath::get_line_color_for_line_segment(filled_rect(0, 0, 2, 2, red)), red);

    // The last command of a polyline is not examined: an L-shape reads as an oblique line.
    const PathObject bent = stroked({move(0, 0), line(50, 0), line(50, 30)});
    EXPECT_EQ(bent.shape_type, oc::kShapeLine);
    EXPECT_EQ(PDFPath::get_line_segment_type(bent), oc::kSegmentOblique);
    // Although its shape type is a line, the bent path has to land on the side without line
    // segments; otherwise it would be missing from both results.
    ASSERT_EQ(PDFPath::get_path_without_line_segments({bent}).size(), 1u);
    EXPECT_TRUE(PDFPath::get_line_segments({bent}, false, true).empty());
}

TEST(PathLineTest, IntersectionsAndContainment) {
    const PathObject h = stroked({move(0, 50), line(100, 50)});
    const PathObject v = stroked({move(50, 0), line(50, 100)});
    const PathObject short_v = stroked({move(102, 0), line(102, 49)});
    // The two lines may come in either order; the crossing point is the same.
    EXPECT_EQ(PDFPath::get_intersection_point(v, h, 3.0f), (Point{50, 50}));
    EXPECT_EQ(PDFPath::get_intersection_point(h, v, 3.0f), (Point{50, 50}));
    // Parallel rules have no crossing, which is reported as the point (-1, -1) and not as an empty
    // result, so callers must compare with that value.
    EXPECT_EQ(PDFPath::get_intersection_point(h, stroked({move(0, 60), line(100, 60)}), 3.0f), (Point{-1, -1}));
    // Reaches the rule's end only with the tolerance: x 102 lies within 100 + 3, y 49 + 3 > 50.
    EXPECT_EQ(PDFPath::get_intersection_point(short_v, h, 3.0f), (Point{102, 50}));
    // With a tolerance of 0.5 both reaches fail: x 102 lies beyond 100.5, and y 49 + 0.5 stays
    // short of 50.
    EXPECT_EQ(PDFPath::get_intersection_point(short_v, h, 0.5f), (Point{-1, -1}));
    // Containment counts equal edges as inside, so a box contains itself.
    EXPECT_TRUE((oc::Rect{0, 0, 10, 10}).contain_rect(oc::Rect{0, 0, 10, 10}));
}

TEST(PathDottedTest, RunsOfDashesBecomeDottedLines) {
    // Draws dashes 2 long whose starts are 3 apart, so the usual gap is 1. The defaults of -1
    // match no index, which leaves out the wider gap and the odd colour unless a case asks for
    // them.
    auto dashes = [](int count, float gap_at = -1, oc::Color odd = {0, 0, 0, 255}, int odd_at = -1) {
        std::vector<PathObject> out;
        float x = 10;
        for (int i = 0; i < count; ++i) {
            // The extra 2.5 is added before the dash is placed, so the gap in front of dash gap_at
            // is 1 + 2.5 = 3.5.
            if (i == gap_at) x += 2.5f;
            PathObject d = stroked({move(x, 100.4f), line(x + 2, 100.4f)}, 0.5f);
            if (i == odd_at) d.stroke_color = odd;
            // Source ids start at 1 because 0 stands for no source; paint order starts at 0.
            out.push_back(with_source(d, static_cast<uint32_t>(i + 1), i));
            x += 3;
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<PathObject> paths;
        size_t expected;
    };
    // The first three cases fix the minimum at 20 dashes. The last two show that it does not apply
    // to each run: a gap before dash 15 of 30 leaves two runs of 15, and a red dash 15 leaves runs
    // of 15 and 14 around it, yet each run still becomes one line.
    std::vector<Case> cases = {
        {"25 dashes", dashes(25), 1},
        {"19 dashes stay apart", dashes(19), 19},
        {"20 dashes", dashes(20), 1},
        {"a gap of 3.5 splits the run", dashes(30, 15), 2},
        {"a dash of another colour", dashes(30, -1, {255, 0, 0, 255}, 15), 3},
    };
    // The call rewrites the vector it is given, so the cases are walked by non-const reference and
    // their size is read afterwards.
    for (auto& c : cases) {
        std::unordered_set<unsigned> lost;
        PDFPathUtils::recompose_paths_for_secondary_path(c.paths, &lost, nullptr);
        EXPECT_EQ(c.paths.size(), c.expected) << c.name;
    }
    // The composed line: kind 15, the latest paint order, all dashes' commands; its sources are
    // lost without a ledger and recorded with one.
    auto run = dashes(25);
    std::unordered_set<unsigned> lost;
    PDFPathUtils::recompose_paths_for_secondary_path(run, &lost, nullptr);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].shape_type, oc::kShapeDottedLine);
    // The dashes have paint orders 0 to 24 and the line takes the highest. Each dash brings its
    // move and its line, so 25 dashes give 50 commands.
    EXPECT_EQ(run[0].object_index, 24);
    EXPECT_EQ(run[0].commands.size(), 50u);
    EXPECT_EQ(lost.size(), 25u);
    EXPECT_EQ(PDFPath::get_line_segment_type(run[0]), oc::kSegmentHorizontal);

    // The run is built again because the call above has already replaced its dashes with the
    // composed line.
    run = dashes(25);
    PathSourceLineageLedger ledger;
    PDFPathUtils::recompose_paths_for_secondary_path(run, nullptr, &ledger);
    ASSERT_EQ(run.size(), 1u);
    // A lineage id of 0 means no entry, so a nonzero one shows that the ledger took the 25
    // sources.
    EXPECT_NE(run[0].lineage_id, 0u);
    EXPECT_EQ(ledger.resolve_source_ids(run[0].lineage_id).size(), 25u);
    // A dotted line passes the merge unchanged, ahead of the rebuilt lines of its axis.
    run.push_back(stroked({move(0, 300), line(100, 300)}));
    const auto merged = PDFPath::merge_line_segments(run, 1.0f, nullptr, nullptr);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].shape_type, oc::kShapeDottedLine);
    EXPECT_EQ(merged[0].commands.size(), 50u);
}

TEST_F(PathPageTest, DashedRuleOfManyPiecesBecomesOneDottedLine) {
    // Thirty separate strokes, 2 long and starting every 3 points from x 50, reach the same
    // composing step through real page content.
    std::string content = "0.5 w ";
    for (int i = 0; i < 30; ++i) {
        const int x = 50 + i * 3;
        content += std::to_string(x) + " 400 m " + std::to_string(x + 2) + " 400 l S ";
    }
    ASSERT_NE(open_page(content), nullptr);
    const auto paths = page_paths(true);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].shape_type, oc::kShapeDottedLine);
    // The box runs from the first dash's start to the last one's end, 50 + 87 + 2 = 139, widened
    // on both sides by half the stroke width of 0.5.
    EXPECT_FLOAT_EQ(paths[0].bounds.left, 50.0f - 0.25f);
    EXPECT_FLOAT_EQ(paths[0].bounds.right, 50.0f + 29 * 3 + 2 + 0.25f);
}

TEST(PathMergeTest, CollinearPiecesMerge) {
    struct Case {
        const char* name;
        std::vector<PathObject> lines;
        size_t expected;
    };
    // The three pieces lie on one row and share only their end points, at x 50 and x 120.
    const PathObject a = stroked({move(0, 100), line(50, 100)}, 1.0f);
    const PathObject b = stroked({move(50, 100), line(120, 100)}, 1.0f);
    const PathObject c = stroked({move(120, 100), line(200, 100)}, 1.0f);
    PathObject red = a;
    red.stroke_color = {255, 0, 0, 255};
    // Width is judged differently by axis. Horizontal rules merge when their widths differ by 0.5,
    // but at 0.8 they do so only if one contains the other. The vertical pair at 0.8 merges
    // although 0 to 50 and 20 to 80 merely overlap. Colour splits even rules in the same place,
    // and a rule of zero width is dropped altogether.
    const std::vector<Case> cases = {
        {"three touching pieces", {a, b, c}, 1},
        {"widths 0.5 apart", {a, stroked({move(20, 100), line(80, 100)}, 1.5f)}, 1},
        {"widths 0.8 apart, not contained", {a, stroked({move(20, 100), line(80, 100)}, 1.8f)}, 2},
        {"widths 0.8 apart, contained", {stroked({move(0, 100), line(200, 100)}, 1.8f), a}, 1},
        {"vertical widths 0.8 apart",
         {stroked({move(10, 0), line(10, 50)}, 1.0f), stroked({move(10, 20), line(10, 80)}, 1.8f)},
         1},
        {"different colours", {a, red}, 2},
        {"zero width is no rule", {stroked({move(0, 10), line(50, 10)}, 0.0f)}, 0},
        {"far apart", {a, stroked({move(100, 100), line(150, 100)}, 1.0f)}, 2},
    };
    for (const auto& cs : cases) {
        EXPECT_EQ(PDFPath::merge_line_segments(cs.lines, 1.0f, nullptr, nullptr).size(), cs.expected) << cs.name;
    }
    // The paint orders 3, 7 and 5 are out of step with the positions, so the expected 7 can only
    // come from taking the highest, not the first or the last piece.
    std::vector<PathObject> pieces = {with_source(a, 1, 3), with_source(b, 2, 7), with_source(c, 3, 5)};
    PathSourceLineageLedger ledger;
    const auto merged = PDFPath::merge_line_segments(pieces, 1.0f, nullptr, &ledger);
    ASSERT_EQ(merged.size(), 1u);
    const PathObject& m = merged[0];
    EXPECT_EQ(m.commands[0].points[0], (Point{0, 100}));
    EXPECT_EQ(m.commands[1].points[0], (Point{200, 100}));
    EXPECT_EQ(m.object_index, 7);
    // The box is widened by half the line width across the rule, 100 ± 0.5, but not along it,
    // where it keeps the ends 0 and 200.
    EXPECT_EQ(m.bounds, (oc::Rect{0, 99.5f, 200, 100.5f}));
    // Once several sources are joined, the path names none of them itself: source_id is cleared,
    // is_composite is set, and the ids are reached through lineage_id.
    EXPECT_EQ(m.source_id, 0u);
    EXPECT_TRUE(m.is_composite);
    EXPECT_EQ(ledger.resolve_source_ids(m.lineage_id), (std::vector<uint32_t>{1, 2, 3}));

    // A lone dot comes out as a two-point line across its box in the dot's colour.
    const auto dot =
        PDFPath::merge_line_segments({filled_rect(10, 10, 12, 11, {0, 128, 0, 255})}, 1.0f, nullptr, nullptr);
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot[0].shape_type, oc::kShapeLine);
    EXPECT_EQ(dot[0].stroke_color, (oc::Color{0, 128, 0, 255}));
    // The width is the height of the dot's box, 11 - 10 = 1.
    EXPECT_FLOAT_EQ(dot[0].line_width, 1.0f);
}

TEST_F(PathPageTest, TwoCollinearRulesMergeWithTheirLineage) {
    // Two rules touch at x 250 on one row, with a filled square painted between them, so the merge
    // must join paths that are not neighbours in paint order.
    ASSERT_NE(open_page("1 w 100 500 m 250 500 l S 0 0 1 rg 300 300 50 50 re f 1 w 250 500 m 400 500 l S"), nullptr);
    auto index = PDFManager::create_page_object_index({});
    ASSERT_NE(index, nullptr);
    // The lambda holds index by reference, so index has to stay alive while the page's paths are
    // read.
    auto source_of = [&](const eng::PageObject& o) { return index->find_source_id(&o); };
    PathSourceLineageLedger ledger;
    std::unordered_set<unsigned> lost;
    const auto paths = PDFPath::get_path_objects_from_page(PDFManager::get_page(), true, source_of, &lost, &ledger);
    ASSERT_EQ(paths.size(), 3u);
    const auto merged = PDFPath::merge_line_segments(paths, 1.0f, &lost, &ledger);
    // The square is not a line segment, so the merge leaves it out of its result and one rule
    // remains.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(merged[0].commands[0].points[0].x, 100.0f, 1e-3);
    EXPECT_NEAR(merged[0].commands[1].points[0].x, 400.0f, 1e-3);
    EXPECT_EQ(merged[0].object_index, 2);
    const auto ids = ledger.resolve_source_ids(merged[0].lineage_id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{paths[0].source_id, paths[2].source_id}));
    // With a ledger to record them in, joined sources are not reported as lost.
    EXPECT_TRUE(lost.empty());
}

// ---------------------------------------------------------------------------------------------
// Lineage
// ---------------------------------------------------------------------------------------------

TEST(PathLineageTest, LedgerEntries) {
    PathSourceLineageLedger ledger;
    // The arguments form two sides, each a source id followed by a lineage id, and a side fills
    // one of the two. A result of 0 means that nothing was added, here because the first side is
    // empty.
    EXPECT_EQ(ledger.append_merge(0, 0, 7, 0), 0u);
    // The first side names both source 3 and entry 2, which does not exist yet, so it is refused.
    // Refusals use up no id: the next valid merge gets 1.
    EXPECT_EQ(ledger.append_merge(3, 2, 7, 0), 0u);
    EXPECT_EQ(ledger.append_merge(3, 0, 7, 0), 1u);
    // Entry 1 already holds source 3. Merging them still makes a new entry, but resolving it lists
    // 3 once.
    EXPECT_EQ(ledger.append_merge(0, 1, 3, 0), 2u);
    // A side that points at an entry the ledger does not hold is refused.
    EXPECT_EQ(ledger.append_merge(0, 5, 7, 0), 0u);
    EXPECT_EQ(ledger.resolve_source_ids(2), (std::vector<uint32_t>{3, 7}));
    // This has to come before the fragments are finalized below, as that creates entry 3.
    EXPECT_TRUE(ledger.resolve_source_ids(3).empty());
    EXPECT_TRUE(ledger.resolve_source_ids(0).empty());

    // The fragments must cover the sources of entry 2, which are 3 and 7. This list lacks 7, and
    // so does the next, which also repeats a fragment.
    EXPECT_EQ(ledger.finalize_fragments(2, {{3, 0, 1}}), 0u);
    EXPECT_EQ(ledger.finalize_fragments(2, {{3, 0, 1}, {3, 0, 1}}), 0u);
    // Fragment indexes count from 0, so 2 of 2 is out of range.
    EXPECT_EQ(ledger.finalize_fragments(2, {{7, 0, 2}, {3, 2, 2}}), 0u);  // invalid reference
    // One valid fragment for each source is enough, even if the others of that source are not
    // listed. The entry then keeps its fragments sorted by source, whatever order they came in.
    const uint32_t final_id = ledger.finalize_fragments(2, {{7, 0, 2}, {3, 1, 2}});
    ASSERT_EQ(final_id, 3u);
    const auto* e = ledger.find(final_id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->source_ids, (std::vector<uint32_t>{3, 7}));
    EXPECT_EQ(e->fragments, (std::vector<PathSourceFragmentReference>{{3, 1, 2}, {7, 0, 2}}));

    ledger.record_dropped_sources({0, 4, 4}, quarnel::base::kDropNotKept);
    EXPECT_EQ(ledger.drop_events().size(), 2u);

    // The ledger already holds three entries, so the limit is reached and a merge that is valid in
    // itself returns 0. It is set last because it would block the steps above.
    ledger.set_entry_limit_for_testing(3);
    EXPECT_EQ(ledger.append_merge(1, 0, 2, 0), 0u);
}

TEST(PathLineageTest, CombiningProvenance) {
    // Two pieces of one source stay that source.
    PathObject a = with_source(stroked({move(0, 0), line(10, 0)}), 5, 1);
    // The copy is taken first, so that both halves carry source 5 and differ only in their
    // fragment numbers, 0 and 1 of 2.
    PathObject b = a;
    a.fragment_index = 0;
    a.fragment_count = 2;
    b.fragment_index = 1;
    b.fragment_count = 2;
    // No ledger is needed while both sides share a source: the target keeps its own id and
    // fragment numbers, and no lineage entry is made.
    EXPECT_TRUE(PDFPathUtils::combine_source_provenance(a, b, nullptr, nullptr));
    EXPECT_EQ(a.source_id, 5u);
    EXPECT_EQ(a.fragment_index, 0u);
    EXPECT_EQ(a.fragment_count, 2u);
    EXPECT_EQ(a.lineage_id, 0u);

    // Two sources without a ledger: both lost, no source left.
    PathObject c = with_source(stroked({move(0, 0), line(10, 0)}), 8, 2);
    std::unordered_set<unsigned> lost;
    // The first argument is the target and is changed; c keeps its source 8 and is used again
    // below. The result is false because two different sources could not be recorded.
    EXPECT_FALSE(PDFPathUtils::combine_source_provenance(a, c, nullptr, &lost));
    EXPECT_EQ(lost, (std::unordered_set<unsigned>{5, 8}));
    EXPECT_TRUE(PDFPathUtils::source_object_ids(a, nullptr).empty());

    // With a ledger the target points at a merge entry.
    PathObject d = with_source(stroked({move(0, 0), line(10, 0)}), 5, 1);
    PathSourceLineageLedger ledger;
    EXPECT_TRUE(PDFPathUtils::combine_source_provenance(d, c, &ledger, nullptr));
    EXPECT_EQ(d.lineage_id, 1u);
    EXPECT_EQ(d.source_id, 0u);
    EXPECT_TRUE(d.is_composite);
    EXPECT_EQ(PDFPathUtils::source_object_ids(d, &ledger), (std::vector<uint32_t>{5, 8}));
    EXPECT_TRUE(PDFPathUtils::source_fragments(d, &ledger).empty());  // a merge entry has none

    // A detached source counts for nothing of its own.
    PathObject e = with_source(stroked({move(0, 0), line(10, 0)}), 5, 1);
    // The source id is still 5 and there is no lineage, so it is the flag alone that makes the
    // lookup return nothing.
    e.is_composite = true;
    EXPECT_TRUE(PDFPathUtils::source_object_ids(e, nullptr).empty());
}

TEST(PathLineageTest, FragmentNumberingAndSummaries) {
    PathComponents components;
    PathObject edge = with_source(stroked({move(0, 0), line(10, 0)}), 4, 0);
    // One source appears four times over two lists. Numbering runs through the shapes first and
    // then the line segments, so the shapes get 0 and 1, the segments 2 and 3, and all four a
    // count of 4.
    components.shapes = {edge, edge};
    components.line_segments = {edge, edge};
    PDFPathUtils::assign_semantic_fragment_ids(components);
    EXPECT_EQ(components.shapes[1].fragment_index, 1u);
    EXPECT_EQ(components.line_segments[1].fragment_index, 3u);
    EXPECT_EQ(components.line_segments[1].fragment_count, 4u);
    auto summary = PDFPathUtils::summarize_source_fragments(components);
    ASSERT_EQ(summary.count(4), 1u);
    // Complete means that each index from 0 up to the count is present, here 0 to 3.
    EXPECT_TRUE(summary[4].complete);

    // Only fragment 1 of 2 reaches the lists: not complete; two paths claiming 0 of 1: inconsistent.
    PathComponents partial;
    PathObject half = edge;
    half.fragment_index = 1;
    half.fragment_count = 2;
    partial.shapes = {half};
    EXPECT_FALSE(PDFPathUtils::summarize_source_fragments(partial)[4].complete);
    PathComponents twice;
    // The lists above took copies, so edge itself still says 0 of 1, and both paths make the same
    // claim.
    twice.shapes = {edge, edge};
    EXPECT_TRUE(PDFPathUtils::summarize_source_fragments(twice)[4].inconsistent);

    // With the ledger: a path of sources 3 and 7 gets a final fragment entry.
    PathSourceLineageLedger ledger;
    PathComponents mixed;
    PathObject merged = stroked({move(0, 0), line(10, 0)});
    // Source 3 reaches the lists twice, through this merged path and through lone, while source 7
    // comes from the merged path alone.
    merged.lineage_id = ledger.append_merge(3, 0, 7, 0);
    merged.is_composite = true;
    PathObject lone = with_source(stroked({move(0, 0), line(10, 0)}), 3, 1);
    PathObject orphan = stroked({move(0, 0), line(10, 0)});
    orphan.lineage_id = 40;  // no entry of the ledger
    mixed.shapes = {lone, orphan};
    mixed.line_segments = {merged};
    PDFPathUtils::finalize_semantic_fragment_ids(mixed, ledger);
    EXPECT_EQ(mixed.shapes[0].source_id, 3u);
    EXPECT_EQ(mixed.shapes[0].fragment_count, 2u);
    // A lineage id the ledger cannot find is cleared, but the path stays composite, so it is not
    // taken for one with a source of its own.
    EXPECT_EQ(mixed.shapes[1].lineage_id, 0u);
    EXPECT_TRUE(mixed.shapes[1].is_composite);
    const auto refs = PDFPathUtils::source_fragments(mixed.line_segments[0], &ledger);
    // Shapes are numbered before line segments, so lone takes fragment 0 of 2 of source 3 and the
    // merged path takes 1 of 2, along with the one fragment of source 7.
    EXPECT_EQ(refs, (std::vector<PathSourceFragmentReference>{{3, 1, 2}, {7, 0, 1}}));
    // The merged path's fragments are held in its ledger entry, so the summary needs the ledger to
    // find the second fragment of source 3.
    auto with_ledger = PDFPathUtils::summarize_source_fragments(mixed, ledger);
    EXPECT_TRUE(with_ledger[3].complete);
    EXPECT_TRUE(with_ledger[7].complete);
}

// ---------------------------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------------------------

TEST(PathGroupTest, OverlapAndPaintOrderMakeGroups) {
    const float page_area = 612.0f * 792.0f;
    auto rect = [](float l, float t, float r, float b, int32_t order) {
        PathObject p = filled_rect(l, t, r, b);
        p.object_index = order;
        return p;
    };
    PathComponents components;
    // The boxes overlap between 40 and 50 and their paint orders are neighbours, so they form one
    // group. They are listed in reverse to show that the group sorts its paths and takes the
    // lowest order as its own.
    components.shapes = {rect(0, 0, 50, 50, 5), rect(40, 40, 90, 90, 4)};
    auto groups = PDFPathUtils::get_path_groups_for_page(components, page_area);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].paint_order, 4);
    EXPECT_EQ(groups[0].paths[0].object_index, 4);
    // The group's box is the union of its paths, 0 to 90, widened by 1 point on each side.
    EXPECT_EQ(groups[0].bounds, (oc::Rect{-1, -1, 91, 91}));

    // The same boxes now have orders 6 and 4. The missing 5 between them keeps them apart despite
    // the overlap, and the groups come out in paint order.
    components.shapes = {rect(0, 0, 50, 50, 6), rect(40, 40, 90, 90, 4)};
    groups = PDFPathUtils::get_path_groups_for_page(components, page_area);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].paint_order, 4);
    EXPECT_EQ(groups[1].paint_order, 6);

    // Side by side: a gap of 3 points keeps them apart, 1.5 joins them.
    components.shapes = {rect(0, 0, 50, 50, 1), rect(53, 0, 100, 50, 2)};
    EXPECT_EQ(PDFPathUtils::get_path_groups_for_page(components, page_area).size(), 2u);
    // This fits the 1-point margin seen above: the left box reaches to 51 and the right one now
    // starts at 50.5, whereas at 53 it would start at 52.
    components.shapes = {rect(0, 0, 50, 50, 1), rect(51.5f, 0, 100, 50, 2)};
    EXPECT_EQ(PDFPathUtils::get_path_groups_for_page(components, page_area).size(), 1u);

    // A page-sized background stays alone; a path the clip removed is in no group.
    PathObject gone = rect(10, 10, 20, 20, 3);
    // Its box and its order, 3, would otherwise put it in the second group, so that group's size
    // shows that the clip state keeps it out.
    gone.clip_state = oc::kClipEmpty;
    components.shapes = {rect(0, 0, 612, 792, 0), rect(10, 10, 20, 20, 1), gone};
    components.line_segments = {stroked({move(10, 15), line(30, 15)})};
    // The order 2 follows the small box's 1, which lets a line segment join a shape from the other
    // list; the rule at y 15 runs through that box.
    components.line_segments[0].object_index = 2;
    groups = PDFPathUtils::get_path_groups_for_page(components, page_area);
    ASSERT_EQ(groups.size(), 2u);
    // The background overlaps the small box and comes just before it in paint order, so only its
    // size against the page area keeps it alone.
    EXPECT_EQ(groups[0].paths.size(), 1u);
    EXPECT_EQ(groups[1].paths.size(), 2u);

    EXPECT_TRUE(PDFPathUtils::get_path_groups_for_page(PathComponents{}, page_area).empty());
    // This step looks at distance alone. The first and third boxes are 1 point apart, within the
    // tolerance of 2, and join although their orders are 0 and 2; the second is 80 points away and
    // stays alone.
    const auto sets = oc::union_find_path_object_for_overlap(
        {rect(0, 0, 10, 10, 0), rect(100, 0, 110, 10, 1), rect(11, 0, 20, 10, 2)}, 2.0f);
    EXPECT_EQ(sets.size(), 2u);
}

}  // namespace
