// The paint snapshot of a page's output paths: records and their blockers, the support
// geometry of each path, and the proofs between two supports with their bounded work.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/docx_paint_snapshot.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

using namespace quarnel::conversion::docx;
using olvan::common::ClipPath;
using olvan::common::PathCommand;
using olvan::common::PathComponents;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;

namespace {

namespace eng = quarnel::engine;
namespace fs = std::filesystem;

constexpr int32_t kMove = olvan::common::kPathMoveTo;
constexpr int32_t kLine = olvan::common::kPathLineTo;
constexpr int32_t kCubic = olvan::common::kPathCubicTo;
constexpr int32_t kClose = olvan::common::kPathClose;

// Source objects 1..n of the given kinds, painted in that order.
quarnel::base::PdfPageObjectIndex index_of(const std::vector<eng::ObjectKind>& kinds) {
    eng::PageObjects list;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        eng::PageObject o;
        // Ids start at 1 because a path with source id 0 counts as having no owner. The paint
        // order of a source is its position in the list, so source 2 has paint order 1.
        o.source_id = static_cast<uint32_t>(k + 1);
        o.index_path = {static_cast<uint32_t>(k)};
        o.kind = kinds[k];
        // The boxes are 5 wide and start 10 apart, so no two source objects overlap.
        o.box = {10.0f * k, 10, 10.0f * k + 5, 15};
        o.filled = true;
        if (kinds[k] == eng::ObjectKind::Image) o.image_width = o.image_height = 8;
        list.objects.push_back(o);
    }
    list.complete = true;
    eng::PageGeometry g;
    g.width = 612;
    g.height = 792;
    // Flips y about the page height: y 10 becomes 792 - 10 = 782. The flip is its own inverse,
    // which is why page_to_user below has the same numbers.
    g.user_to_page = {1, 0, 0, -1, 0, 792};
    g.user_to_display = {1, 0, 0, 1, 0, 0};
    g.page_to_user = {1, 0, 0, -1, 0, 792};
    return quarnel::base::PdfPageObjectIndex(list, g, 1, {});
}

// Takes the box of all points, control points of curves included. For the circles built here that
// is also the box of the curve itself, as the handles do not reach past the radius.
Rect box_of(const std::vector<PathCommand>& commands) {
    // Starts inside out, so the first finite point sets all four sides. Without any finite point
    // the box stays inverted.
    Rect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& c : commands) {
        for (const Point& p : c.points) {
            // Leaves the box finite when a test plants a NaN, so that the coordinate and not a
            // broken box is what the snapshot has to notice.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            r.left = std::min(r.left, p.x);
            r.top = std::min(r.top, p.y);
            r.right = std::max(r.right, p.x);
            r.bottom = std::max(r.bottom, p.y);
        }
    }
    return r;
}

// A path with one source and one fragment. Fill and stroke are set separately because the proofs
// treat a filled region and a bare outline differently.
PathObject path_of(std::vector<PathCommand> commands, bool filled = true, bool stroked = false) {
    PathObject p;
    p.commands = std::move(commands);
    // Reads the member and not the parameter, which has been moved from by now.
    p.bounds = box_of(p.commands);
    p.is_filled = filled;
    p.is_stroked = stroked;
    p.line_width = stroked ? 1.0f : 0.0f;
    p.source_id = 1;
    p.fragment_count = 1;
    return p;
}

// Needs at least one point. Closing adds a close command and not a repeated first point, so a
// closed polygon has as many vertices as points given.
std::vector<PathCommand> polygon(const std::vector<Point>& points, bool close = true) {
    std::vector<PathCommand> c{{kMove, {points[0]}}};
    for (std::size_t k = 1; k < points.size(); ++k) c.push_back({kLine, {points[k]}});
    if (close) c.push_back({kClose, {}});
    return c;
}

std::vector<PathCommand> rect(float l, float t, float r, float b) { return polygon({{l, t}, {r, t}, {r, b}, {l, b}}); }

// A circle of four quarter arcs, starting at its rightmost point.
std::vector<PathCommand> circle(float cx, float cy, float radius) {
    // With handles of this length the middle of each cubic lies on the circle at 45 degrees. For a
    // radius of 10 the handles are about 5.52 long.
    const float k = 0.5522847f * radius;
    return {{kMove, {{cx + radius, cy}}},
            {kCubic, {{cx + radius, cy + k}, {cx + k, cy + radius}, {cx, cy + radius}}},
            {kCubic, {{cx - k, cy + radius}, {cx - radius, cy + k}, {cx - radius, cy}}},
            {kCubic, {{cx - radius, cy - k}, {cx - k, cy - radius}, {cx, cy - radius}}},
            {kCubic, {{cx + k, cy - radius}, {cx + radius, cy - k}, {cx + radius, cy}}},
            {kClose, {}}};
}

// Takes a snapshot where only geometry matters. The source index is empty and there are no
// provenance events, so tests using this helper look at supports, proofs and clip blockers and
// leave ownership alone.
SourcePathPaintSnapshot snapshot_of(std::vector<PathObject> paths) {
    PathComponents components;
    // The object index is the paint order, so numbering by position makes record k belong to
    // paths[k]. The proofs below address paths by that index.
    for (std::size_t k = 0; k < paths.size(); ++k) paths[k].object_index = static_cast<int32_t>(k);
    components.shapes = std::move(paths);
    // Static, so that the ledger outlives every snapshot returned from here. It stays empty.
    static const quarnel::base::PathSourceLineageLedger ledger;
    const auto index = index_of({});
    return SourcePathPaintSnapshot(components, {}, index, ledger);
}

// Compares each axis on its own with a tolerance of 0.001, since the sample points come out of
// float arithmetic.
bool near(const Point& p, float x, float y) { return std::fabs(p.x - x) < 1e-3f && std::fabs(p.y - y) < 1e-3f; }

}  // namespace

// Covers the classification of a single path. A path gets either a model with its vertices or the
// kind none with a reason; a path that is clipped away gets the empty kind, which needs no reason.
TEST(SupportGeometry, EachPathGetsTheExactModelItAllowsOrAReason) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The path is a plain rectangle, so it is the curved clip alone that rules out an exact model.
    PathObject clipped_curve = path_of(rect(0, 0, 10, 10));
    clipped_curve.clip_paths = {ClipPath{circle(5, 5, 5), olvan::common::kClipFillWinding}};
    clipped_curve.clip_state = olvan::common::kClipApplied;
    // The clip from 20 to 30 misses the circle, which ends at 10, so nothing of the path is
    // visible.
    PathObject clipped_out = path_of(circle(5, 5, 5));
    clipped_out.clip_paths = {ClipPath{rect(20, 20, 30, 30), olvan::common::kClipFillWinding}};
    clipped_out.clip_state = olvan::common::kClipEmpty;
    // The last line returns to the start before the close. The repeated corner has to be dropped,
    // leaving four vertices and a rectangle, not a polygon of five.
    PathObject repeated_corner = path_of({{kMove, {{0, 0}}},
                                          {kLine, {{10, 0}}},
                                          {kLine, {{10, 10}}},
                                          {kLine, {{0, 10}}},
                                          {kLine, {{0, 0}}},
                                          {kClose, {}}});
    std::vector<PathCommand> two_rects = rect(0, 0, 10, 10);
    // The second rectangle brings its own move command, which starts a second subpath.
    for (const auto& c : rect(20, 0, 30, 10)) two_rects.push_back(c);
    std::vector<PathCommand> kind6 = rect(0, 0, 10, 10);
    // Inserted after the move, so the unknown command is at position 1 and the first line at
    // position 2.
    kind6.insert(kind6.begin() + 1, PathCommand{6, {{1, 1}}});
    std::vector<PathCommand> kind6_nan = kind6;
    // The NaN sits in the line that follows the unknown command. The case expects the non-finite
    // reason, so bad coordinates take precedence over the unknown command although that comes
    // earlier in the path.
    kind6_nan[2].points[0].x = nan;

    struct Case {
        const char* what;
        PathObject path;
        SupportGeometryKind kind;
        SupportGeometryReason reason;
        std::size_t vertices;
        bool filled_region;
    };
    // The polygon with two vertices on (10, 0) keeps both, because they are not neighbours. A line
    // back to its own start has no extent, so it fails instead of becoming a segment. The stroked
    // triangle keeps its vertices but has no filled region.
    const Case cases[] = {
        {"rectangle", path_of(rect(0, 0, 10, 10)), kSupportRectangle, kSupportReasonNone, 4, true},
        {"rectangle with its first corner repeated", repeated_corner, kSupportRectangle, kSupportReasonNone, 4, true},
        {"rotated square", path_of(polygon({{5, 0}, {10, 5}, {5, 10}, {0, 5}})), kSupportPolygon, kSupportReasonNone, 4,
         true},
        {"two vertices on one corner", path_of(polygon({{0, 0}, {10, 0}, {10, 10}, {10, 0}})), kSupportPolygon,
         kSupportReasonNone, 4, true},
        {"open line", path_of(polygon({{0, 0}, {10, 5}}, false)), kSupportSegment, kSupportReasonNone, 2, false},
        {"line to its own start", path_of(polygon({{3, 3}, {3, 3}}, false)), kSupportNone, kSupportConstructionFailed,
         0, false},
        {"unfilled triangle", path_of(polygon({{0, 0}, {10, 0}, {5, 8}}), false, true), kSupportPolygon,
         kSupportReasonNone, 3, false},
        {"two rectangles in one path", path_of(two_rects), kSupportNone, kSupportMultipleSubpaths, 0, false},
        {"stroked curve", path_of(circle(5, 5, 5), false, true), kSupportNone, kSupportCurveNotFilled, 0, false},
        {"unknown command", path_of(kind6), kSupportNone, kSupportUnsupportedCommand, 0, false},
        {"NaN before an unknown command", path_of(kind6_nan), kSupportNone, kSupportNonFiniteCoordinate, 0, false},
        {"curved clip", clipped_curve, kSupportNone, kSupportClipComplex, 0, false},
        {"clipped out", clipped_out, kSupportEmpty, kSupportReasonNone, 0, false},
    };
    for (const Case& c : cases) {
        const SourcePathPaintSnapshot s = snapshot_of({c.path});
        ASSERT_EQ(s.records.size(), 1u) << c.what;
        // support_geometries runs parallel to records, and the record repeats the kind and carries
        // the reason.
        const auto& g = s.support_geometries[0];
        const auto& r = s.records[0];
        EXPECT_EQ(g.kind, c.kind) << c.what;
        EXPECT_EQ(r.support_kind, c.kind) << c.what;
        EXPECT_EQ(r.support_reason, c.reason) << c.what;
        EXPECT_EQ(g.vertices.size(), c.vertices) << c.what;
        EXPECT_EQ(g.filled_region, c.filled_region) << c.what;
        // A clip too complex to model must also block the path for painting, while the other
        // reasons must not raise this blocker.
        const bool clip_blocked =
            std::find(r.blockers.begin(), r.blockers.end(), kPaintClipGeometryComplex) != r.blockers.end();
        EXPECT_EQ(clip_blocked, c.reason == kSupportClipComplex) << c.what;
        // The clipped-out source path was a circle, so zero subpaths and no cubic show that the
        // record describes what remains after clipping.
        if (c.kind == kSupportEmpty) {
            EXPECT_EQ(r.subpath_count, 0u);
            EXPECT_FALSE(r.has_cubic);
        }
    }
}

TEST(SupportGeometry, AFilledCircleKeepsOnlyInteriorPointsClearOfItsBoundary) {
    const SourcePathPaintSnapshot s = snapshot_of({path_of(circle(50, 50, 10))});
    const auto& g = s.support_geometries[0];
    ASSERT_EQ(g.kind, kSupportCurve);
    // One segment for each arc. The last arc ends at the starting point, so closing adds none.
    EXPECT_EQ(g.segments.size(), 4u);
    EXPECT_TRUE(s.records[0].has_cubic);
    EXPECT_EQ(s.records[0].subpath_count, 1u);
    // Halfway between the centre and each arc's midpoint; the centre and the point halfway to the
    // start lie at the height of segment ends and are dropped.
    const float h = 10.0f * std::sqrt(0.5f) * 0.5f;
    // The offset h is 10 * 0.7071 * 0.5, about 3.54, so the first sample is near (53.54, 53.54).
    // The samples follow the order of the arcs.
    ASSERT_EQ(g.samples.size(), 4u);
    EXPECT_TRUE(near(g.samples[0], 50 + h, 50 + h));
    EXPECT_TRUE(near(g.samples[1], 50 - h, 50 + h));
    EXPECT_TRUE(near(g.samples[2], 50 - h, 50 - h));
    EXPECT_TRUE(near(g.samples[3], 50 + h, 50 - h));
    // The hull of the control points is the octagon around the circle.
    EXPECT_EQ(g.control_hull.size(), 8u);
}

// Six paths with different defects go in out of paint order. The test checks their sorting, the
// blockers each one gets, and the comparison of clips.
TEST(PaintSnapshot, RecordsFollowPaintOrderAndCarryTheirBlockers) {
    // Sources: 1-3 paths, 4 an image.
    const auto index =
        index_of({eng::ObjectKind::Path, eng::ObjectKind::Path, eng::ObjectKind::Path, eng::ObjectKind::Image});
    PathComponents paths;
    // Builds the same square with a chosen owner, fragment position and paint order, so the
    // records differ by their bookkeeping and not by their shape.
    auto own = [](uint32_t source, uint32_t fragment, uint32_t count, int32_t order) {
        PathObject p = path_of(rect(0, 0, 10, 10));
        p.source_id = source;
        p.fragment_index = fragment;
        p.fragment_count = count;
        p.object_index = order;
        return p;
    };
    PathObject nobody = own(0, 0, 0, 9);
    // Fragment index 2 of a count of 2 is out of range, as valid indexes are 0 and 1.
    PathObject invalid = own(2, 2, 2, 3);
    // Source 4 is an image in the index and has no provenance event either, so this path collects
    // two blockers.
    PathObject image = own(4, 0, 1, 4);
    PathObject clip_a = own(3, 0, 1, 7);
    clip_a.clip_paths = {ClipPath{rect(0, 0, 5, 0.0f), olvan::common::kClipFillWinding}};
    clip_a.clip_state = olvan::common::kClipApplied;
    // Listed with paint orders 5, 9, 3, 4 and 7, so the snapshot has to sort them.
    paths.shapes = {own(1, 0, 1, 5), nobody, invalid, image, clip_a};
    PathObject clip_b = own(3, 0, 1, 5);
    clip_b.clip_paths = {ClipPath{rect(0, -0.0f, 5, -0.0f), olvan::common::kClipFillWinding}};
    clip_b.clip_state = olvan::common::kClipApplied;
    // Has the same paint order, 5, as the first shape, which makes a tie between the two lists.
    paths.line_segments = {clip_b};

    std::vector<SourcePathProvenanceEvent> events(3);
    for (uint32_t k = 0; k < 3; ++k) {
        events[k].source_id = k + 1;
        events[k].accounted = events[k].provenance_exact = events[k].passed_through = true;
    }
    events.push_back(events[2]);  // two events for source 3
    // The second event for source 3 makes its provenance ambiguous, and it is also what puts
    // source 3 among the consumed ids.
    events.back().consumed_without_source_paths = true;
    quarnel::base::PathSourceLineageLedger ledger;
    const SourcePathPaintSnapshot s(paths, events, index, ledger);

    ASSERT_EQ(s.records.size(), 6u);
    std::vector<uint32_t> order;
    std::vector<bool> from_lines;
    for (const auto& r : s.records) {
        // The records are sorted by this index and not by min_paint_order, which comes from the
        // source index and runs 1, none, 0 over the first three records.
        order.push_back(r.content_index);
        from_lines.push_back(r.from_line_segments);
    }
    // Equal paint orders keep collection order: the first list's path comes first.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 4, 5, 5, 7, 9}));
    EXPECT_EQ(from_lines, (std::vector<bool>{false, false, false, true, false, false}));
    using B = std::vector<SourcePathPaintBlocker>;
    EXPECT_EQ(s.records[0].blockers, B{kPaintSourceFragmentIncomplete});  // {2, 2, 2} is out of range
    // The source id is kept even though the fragment is rejected, so the record can still be
    // traced to its source.
    EXPECT_EQ(s.records[0].source_ids, std::vector<uint32_t>{2});
    EXPECT_EQ(s.records[0].min_paint_order, 1u);
    EXPECT_EQ(s.records[1].blockers, (B{kPaintSourceIndexRecordNotPath, kPaintProvenanceEventMissing}));
    // The largest 32-bit value stands for no paint order. Here the indexed source is not a path;
    // the last record gets it because it has no source at all.
    EXPECT_EQ(s.records[1].min_paint_order, 0xFFFFFFFFu);
    EXPECT_TRUE(s.records[2].blockers.empty());
    EXPECT_EQ(s.records[2].min_paint_order, 0u);
    EXPECT_EQ(s.records[3].blockers, B{kPaintProvenanceIncomplete});  // source 3 has two events
    EXPECT_EQ(s.records[5].blockers, B{kPaintSourceOwnershipMissing});
    EXPECT_TRUE(s.records[5].source_fragments.empty());
    EXPECT_EQ(s.records[5].max_paint_order, 0xFFFFFFFFu);
    // Clips that differ only in the sign of a zero are the same clip.
    EXPECT_EQ(s.records[3].clip_signature, s.records[4].clip_signature);
    // A nonzero hash shows that the clip was really hashed, so the equality below is not just two
    // unset values.
    EXPECT_NE(s.records[3].clip_signature_hash, 0u);
    EXPECT_EQ(s.records[3].clip_signature_hash, s.records[4].clip_signature_hash);
    EXPECT_EQ(s.consumed_source_ids, std::vector<uint32_t>{3});
    // Both clipped paths are in the applied state, not the empty one, so no source counts as
    // clipped out.
    EXPECT_TRUE(s.clipped_out_source_ids.empty());

    EXPECT_STREQ(source_path_paint_blocker_to_string(kPaintClipGeometryComplex), "clip_geometry_complex");
    // A value without a name gives a fixed text, so callers can print the result for any number.
    EXPECT_STREQ(source_path_paint_blocker_to_string(static_cast<SourcePathPaintBlocker>(14)), "unknown");
}

// The relation is 0 when nothing is proven, 1 for disjoint and 2 for overlapping. A 0 must not be
// read as disjoint: a caller that needs certainty has to treat it as a possible overlap.
TEST(SupportProofs, OnlyWhatIsProvenIsAnsweredDisjointOrOverlapping) {
    PathObject clipped_out = path_of(rect(0, 0, 10, 10));
    clipped_out.clip_paths = {ClipPath{rect(20, 20, 30, 30), olvan::common::kClipFillWinding}};
    clipped_out.clip_state = olvan::common::kClipEmpty;
    struct Case {
        const char* what;
        PathObject a, b;
        uint8_t relation;
        // Tells which proof decided: 1 for an empty support, 2 for boxes apart, 3 for a curve, 4
        // for straight edges. It is 0 when the curve cases stay undecided, but stroked outlines
        // tested edge by edge report 4 with relation 0.
        uint8_t method;
    };
    // Filled rectangles sharing an edge count as overlapping. The triangles' boxes share the
    // square from 2 to 10, but one triangle has x + y up to 10 and the other from 12, so they are
    // disjoint. The circle meets the rectangle at (60, 50) alone, which is too little to prove
    // either answer.
    const Case cases[] = {
        {"filled rectangles sharing an edge", path_of(rect(0, 0, 10, 10)), path_of(rect(10, 0, 20, 10)), 2, 4},
        {"a rectangle inside another", path_of(rect(0, 0, 30, 30)), path_of(rect(10, 10, 20, 20)), 2, 4},
        {"nested stroked frames that do not touch", path_of(rect(0, 0, 30, 30), false, true),
         path_of(rect(10, 10, 20, 20), false, true), 0, 4},
        {"triangles whose boxes overlap", path_of(polygon({{0, 0}, {10, 0}, {0, 10}})),
         path_of(polygon({{10, 10}, {10, 2}, {2, 10}})), 1, 4},
        {"a stroked line beside a polygon", path_of(polygon({{0, 0}, {10, 0}}, false), false, true),
         path_of(polygon({{20, 20}, {30, 20}, {25, 30}})), 0, 4},
        {"a clipped-out path", clipped_out, path_of(rect(0, 0, 10, 10)), 1, 1},
        {"filled boxes apart", path_of(rect(0, 0, 10, 10)), path_of(rect(20, 0, 30, 10)), 1, 2},
        {"a circle deep in a rectangle", path_of(circle(50, 50, 10)), path_of(rect(30, 30, 70, 70)), 2, 3},
        {"a circle touching a rectangle at one point", path_of(circle(50, 50, 10)), path_of(rect(60, 40, 80, 60)), 0,
         0},
        {"a circle and a line", path_of(circle(50, 50, 10)), path_of(polygon({{40, 50}, {60, 50}}, false), false, true),
         0, 0},
    };
    for (const Case& c : cases) {
        const SourcePathPaintSnapshot s = snapshot_of({c.a, c.b});
        SourcePathSupportProof proof;
        SourcePathSupportProofWork work;
        EXPECT_EQ(s.support_relation(0, 1, &proof, &work), c.relation) << c.what;
        EXPECT_EQ(proof.method, c.method) << c.what;
        // The relation must not depend on the order of the two paths. The proof and work arguments
        // may be left out.
        EXPECT_EQ(s.support_relation(1, 0), c.relation) << c.what;
    }

    // Circle 0 spans 5 to 15 on both axes and circle 4 spans 9 to 19, so they overlap. Circles 2
    // and 3 lie far apart, but their stroke reaches beyond the hull of the curve, so the hulls
    // prove nothing for them.
    const SourcePathPaintSnapshot circles =
        snapshot_of({path_of(circle(10, 10, 5)), path_of(circle(40, 10, 5)), path_of(circle(40, 40, 5), true, true),
                     path_of(circle(80, 80, 5), true, true), path_of(circle(14, 14, 5))});
    EXPECT_TRUE(circles.curve_hulls_are_proven_disjoint(0, 1));
    EXPECT_FALSE(circles.curve_hulls_are_proven_disjoint(2, 3));  // stroked
    EXPECT_FALSE(circles.curve_hulls_are_proven_disjoint(0, 4));  // overlapping
    SourcePathSupportProof proof;
    // Filled with leftover values, so the checks below show that an invalid index resets both
    // outputs instead of leaving an earlier result in them.
    proof.method = 9;
    SourcePathSupportProofWork work;
    work.crossing_evaluations = 5;
    // The record count is the first index out of range.
    EXPECT_EQ(circles.support_relation(0, circles.records.size(), &proof, &work), 0);
    EXPECT_EQ(proof.method, 0);
    EXPECT_EQ(work.crossing_evaluations, 0u);
}

// Bounded work means that a proof may give up. It must then answer 0, not guess.
TEST(SupportProofs, TheWorkOfAProofDoesNotGrowWithTheSquareOfThePaths) {
    // Two long zigzag outlines over the same box: every edge of one is in the other's box.
    const auto zigzag = [](float top, std::size_t teeth) {
        // An outline with n teeth has n + 3 vertices and as many edges. Two outlines of 100 teeth
        // give 103 * 103 = 10,609 edge pairs, two of 4,000 teeth about 16 million.
        std::vector<Point> points;
        for (std::size_t k = 0; k <= teeth; ++k) {
            points.push_back({static_cast<float>(k), top + (k % 2 == 0 ? 0.0f : 1.0f)});
        }
        // Two corners below the teeth close the outline, which gives it straight vertical sides.
        points.push_back({static_cast<float>(teeth), top + 3});
        points.push_back({0, top + 3});
        return polygon(points);
    };
    struct Case {
        std::size_t teeth;
        bool decided;
    };
    // The toothed edges run 0.5 apart and do not cross, but the left sides share the line x = 0
    // from y 0.5 to y 3, so the outlines do meet. With 100 teeth this must be found; with 4,000
    // the proof must stop undecided.
    for (const Case c : {Case{100, true}, Case{4000, false}}) {
        const SourcePathPaintSnapshot s =
            snapshot_of({path_of(zigzag(0, c.teeth), false, true), path_of(zigzag(0.5f, c.teeth), false, true)});
        SourcePathSupportProofWork work;
        const uint8_t relation = s.support_relation(0, 1, nullptr, &work);
        EXPECT_LE(work.edge_pair_tests, SourcePathPaintSnapshot::kMaxEdgePairTests) << c.teeth;
        EXPECT_EQ(relation != 0, c.decided) << c.teeth;
        if (c.decided) {
            EXPECT_EQ(relation, 2);
        }
    }

    // A filled curve of many segments: certifying its interior costs a bounded number of passes.
    std::vector<PathCommand> wavy{{kMove, {{0, 0}}}};
    const std::size_t arcs = 3000;
    for (std::size_t k = 0; k < arcs; ++k) {
        const float x = static_cast<float>(k);
        // Each arc is a hump one unit wide that rises to y -0.75, the control points at -1 not
        // being reached.
        wavy.push_back({kCubic, {{x + 0.3f, -1}, {x + 0.6f, -1}, {x + 1, 0}}});
    }
    // Straight sides down to y 50 make this a filled area that holds the whole rectangle from (10,
    // 10) to (2000, 40).
    wavy.push_back({kLine, {{static_cast<float>(arcs), 50}}});
    wavy.push_back({kLine, {{0, 50}}});
    wavy.push_back({kClose, {}});
    const SourcePathPaintSnapshot curve = snapshot_of({path_of(wavy), path_of(rect(10, 10, 2000, 40))});
    const auto& g = curve.support_geometries[0];
    ASSERT_EQ(g.kind, kSupportCurve);
    EXPECT_FALSE(g.samples.empty());
    // Certifying one candidate point may visit every segment once, so the cost is linear in the
    // number of segments.
    EXPECT_LE(g.certification_evaluations, SourcePathPaintSnapshot::kMaxInteriorCandidates * g.segments.size());
    SourcePathSupportProofWork work;
    EXPECT_EQ(curve.support_relation(0, 1, nullptr, &work), 2);
    // Each candidate witness is tested against both paths, hence the factor of two.
    EXPECT_LE(work.fill_tests, 2 * SourcePathPaintSnapshot::kMaxWitnessCandidates);
}

TEST(SupportProofs, OnlyPathsWhoseBoxesMeetArePairedForProof) {
    // A page of 2,500 small squares on a grid, none touching, and one large square over a corner
    // of the grid.
    std::vector<PathObject> paths;
    for (int row = 0; row < 50; ++row) {
        for (int column = 0; column < 50; ++column) {
            const float x = 10.0f * column, y = 10.0f * row;
            // Squares of 4 on a step of 10 leave gaps of 6. The index of a square is row * 50 +
            // column, so the four at the corner are 0, 1, 50 and 51.
            paths.push_back(path_of(rect(x, y, x + 4, y + 4)));
        }
    }
    // Ends at 12, which cuts into the squares starting at 10 and stays clear of those starting at
    // 20.
    paths.push_back(path_of(rect(-1, -1, 12, 12)));
    const SourcePathPaintSnapshot s = snapshot_of(paths);
    // Starts as true, so the check below shows that the call clears it when the limit is not
    // reached.
    bool truncated = true;
    uint64_t box_tests = 0;
    const auto pairs = s.support_candidate_pairs(1000, &truncated, &box_tests);
    EXPECT_FALSE(truncated);
    // The large square covers the four squares of the corner; no other boxes meet.
    const uint64_t big = paths.size() - 1;
    // Pairs have the lower index first and come sorted.
    EXPECT_EQ(pairs, (std::vector<std::pair<uint64_t, uint64_t>>{{0, big}, {1, big}, {50, big}, {51, big}}));
    const uint64_t n = paths.size();
    // With 2,501 paths the limit is 250,100 box tests, less than a tenth of testing all pairs.
    EXPECT_LT(box_tests, 100 * n);  // all pairs would be n (n - 1) / 2, about 3.1 million
    // Four pairs exist, so a limit of 2 returns two of them and reports that the list was cut.
    EXPECT_EQ(s.support_candidate_pairs(2, &truncated).size(), 2u);
    EXPECT_TRUE(truncated);
}

// From a real conversion: the page's paths as the Word format captured them.
TEST(PaintSnapshot, ACapturedPageProvesWhichOfItsPathsOverlap) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "squares.pdf";
    {
        quarnel::engine::PdfBuilder b;
        // The returned number is the object number of the font, needed for the reference in the
        // page resources.
        const int font = b.add_standard_font("Helvetica");
        quarnel::engine::PdfBuilder::PageSpec p;
        // The first two squares share the area from x 150 to 200 and y 550 to 600, and the third
        // lies apart. The text is not a path and must not add a record.
        p.content =
            "0.9 0.1 0.1 rg 100 500 100 100 re f\n"
            "0.1 0.2 0.9 rg 150 550 100 100 re f\n"
            "0.1 0.6 0.1 rg 400 200 50 50 re f\n"
            "0 0 0 rg BT /F1 12 Tf 100 700 Td (Three squares) Tj ET\n";
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        b.add_page(p);
        ASSERT_TRUE(b.write(source.string()));
    }
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    const quarnel::base::InternalConvertOptions options{o};
    Docx word(source.string(), "", (dir.path / "squares.docx").string(), options);
    ASSERT_EQ(word.parse_document_original_data(), 0);
    ASSERT_EQ(word.process_pages(), 0);
    // Read between processing and preparation, while the snapshot exists. The pointer must not be
    // used after the preparation below.
    const SourcePathPaintSnapshot* s = word.get_page_paint_snapshot(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->records.size(), 3u);
    for (const SourcePathPaintRecord& r : s->records) {
        EXPECT_TRUE(r.blockers.empty()) << r.record_index;
        EXPECT_EQ(r.support_kind, kSupportRectangle) << r.record_index;
        // The squares are the first objects painted, so their paint orders are 0, 1 and 2, the
        // same as their record indexes.
        EXPECT_EQ(r.min_paint_order, r.record_index) << "records follow the paint order";
    }
    EXPECT_EQ(s->support_relation(0, 1), kSupportOverlapping);
    EXPECT_EQ(s->support_relation(0, 2), kSupportDisjoint);
    EXPECT_EQ(s->support_relation(1, 2), kSupportDisjoint);
    // Just the pair that overlaps is a candidate; the third square's box meets neither of the
    // others.
    EXPECT_EQ(s->support_candidate_pairs(10), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}}));
    // The snapshot is given back once the document is prepared for saving.
    ASSERT_EQ(word.prepare_document_for_save(), 0);
    EXPECT_EQ(word.get_page_paint_snapshot(0), nullptr);
}
