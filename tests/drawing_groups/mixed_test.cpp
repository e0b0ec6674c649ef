// Mixed groups of one picture and one drawing: which two outputs, whether they can share one
// slot of Word's stacking order, and the predicates of pictures painted next to paths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/word/drawings/source_drawing_group_mixed.h"
#include "support.h"

using namespace drawing_group_test;
using namespace quarnel::conversion::docx;

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Leaves the id, the paint orders and the box of the child at their defaults, so a test built on
// it depends on the kind and the output tokens alone.
SourceDrawingChildPlan child(SourceDrawingChildKind kind, std::vector<uint64_t> tokens) {
    SourceDrawingChildPlan c;
    c.kind = kind;
    c.output_tokens = std::move(tokens);
    return c;
}

// A page with a drawing and a floating picture, both anchored in front of the text.
struct PictureAndDrawing {
    // The page holds the whole state under test. Tests change its records, manifest and anchors in
    // place and then hand page.state to the code they examine.
    Page page;
    uint64_t drawing = 0;
    uint64_t picture = 0;

    // With `form`, both are painted by one form XObject; with `picture_only`, the form holds the
    // picture alone and the path is painted outside it.
    explicit PictureAndDrawing(bool form = false, bool picture_only = false) {
        // The picture stacks above the drawing with a gap of 0x400 between the two values. Tests
        // put a third output at 0x0F000600 to land between them.
        const int32_t drawing_z = 0x0F000400, picture_z = 0x0F000800;
        // An id of 0 stands for no form, so objects added with it as their parent lie at the top
        // level of the page.
        const uint32_t f = form ? page.add(eng::ObjectKind::Form, box(90, 90, 210, 210)) : 0;
        // A form's children follow it in the page's object list.
        const uint32_t i0 = picture_only ? page.add(eng::ObjectKind::Image, box(110, 110, 190, 190), f) : 0;
        // In the picture_only layout the path is added after the form's picture and gets parent 0,
        // which leaves the picture as the form's one child.
        const uint32_t p = page.add(eng::ObjectKind::Path, box(100, 100, 200, 200), picture_only ? 0 : f);
        const uint32_t i = picture_only ? i0 : page.add(eng::ObjectKind::Image, box(110, 110, 190, 190), f);
        // The four numbers are the path's box in EMU, 12700 to the point: 100 * 12700 = 1270000
        // and 200 * 12700 = 2540000.
        drawing = page.add_drawing({{whole(p)}}, {1270000, 1270000, 2540000, 2540000}, drawing_z);
        // The token has 1 in its upper half and the page's running sequence number in its lower
        // half. Taking the number also advances the counter, so the next token built from it
        // differs.
        picture = (uint64_t{1} << 32) | page.state.next_token_sequence++;
        SourceOutputOwnershipRecord r;
        r.token = picture;
        r.kind = kOutputPageImage;
        r.page_number = 1;
        // Both flags start out true so that a test can clear one of them and see the reason that
        // belongs to it.
        r.complete = r.selection_exact = true;
        r.source_ids = {i};
        r.image_source_ids = {i};
        // Appended after the drawing was added, so the picture's record is the last one and the
        // drawing's the first. The cases of OutputSlot reach them through back() and front() and
        // depend on this order.
        page.state.records.push_back(r);
        SourceOutputManifestRecord m;
        m.token = picture;
        m.page_number = 1;
        m.kind = kOutputPageImage;
        m.placement = kPlacementBody;
        m.container = kContainerFloatingPageImage;
        m.z_domain = 1;
        m.z = picture_z;
        m.anchored = m.emittable = true;
        page.state.manifest.push_back(m);
        // The anchor repeats the stacking value of the manifest record and its place in front of
        // the text, so the two descriptions of the picture agree until a test changes one.
        page.add_anchor(picture, kAnchorPicture, picture_z, false);
    }

    SourceDrawingGroupPlan plan() const {
        SourceDrawingGroupPlan g;
        g.children = {child(SourceDrawingChildKind::kPicture, {picture}),
                      child(SourceDrawingChildKind::kVectorPath, {drawing})};
        return g;
    }
    // Returns a reference into the manifest vector, which a push_back can invalidate. Tests that
    // append a record therefore copy this one by value first. An unknown token throws, which fails
    // the test instead of changing nothing.
    SourceOutputManifestRecord& manifest(uint64_t token) {
        for (auto& m : page.state.manifest) {
            if (m.token == token) return m;
        }
        throw std::runtime_error("no manifest record");
    }
};

}  // namespace

// A selection needs exactly one picture child and at least one path child, with one token shared
// by the path children and different from the picture's. Three path children of token 9 are fine,
// while tokens 9 and 10 are refused.
TEST(MixedGroupEvidence, TokenSelection) {
    using K = SourceDrawingChildKind;
    struct Case {
        const char* name;
        std::vector<SourceDrawingChildPlan> children;
        std::vector<std::string> earlier;
        std::vector<std::string> reasons;  // empty: the selection succeeds
    } cases[] = {
        {"one picture, three children of one drawing",
         {child(K::kPicture, {7}), child(K::kVectorPath, {9}), child(K::kVectorPath, {9}), child(K::kVectorPath, {9})},
         {},
         {}},
        {"two picture children of one token",
         {child(K::kPicture, {7}), child(K::kPicture, {7}), child(K::kVectorPath, {9})},
         {},
         {"mixed-group-picture-token-not-unique"}},
        {"paths of two drawings",
         {child(K::kPicture, {7}), child(K::kVectorPath, {9}), child(K::kVectorPath, {10})},
         {},
         {"mixed-group-path-token-not-unique"}},
        {"a rendered child",
         {child(K::kPicture, {7}), child(K::kVectorPath, {9}), child(K::kRasterPaths, {9})},
         {},
         {"mixed-group-child-representation-unsupported"}},
        {"no paths", {child(K::kPicture, {7})}, {}, {"mixed-group-path-token-not-unique"}},
        {"one output on both sides",
         {child(K::kPicture, {7}), child(K::kVectorPath, {7})},
         {},
         {"mixed-group-output-token-invalid"}},
        {"a list that already holds a refusal",
         {child(K::kPicture, {7}), child(K::kVectorPath, {9})},
         {"earlier"},
         {"earlier"}},
    };
    for (const auto& c : cases) {
        SourceDrawingGroupPlan plan;
        plan.children = c.children;
        // Starts with the marks 1 and 2, which no child carries, so a refusal that wrote to the
        // selection would show.
        MixedGroupTokenSelection selection{1, 2};
        std::vector<std::string> reasons = c.earlier;
        const bool ok = collect_mixed_group_tokens(plan, selection, reasons);
        EXPECT_EQ(ok, c.reasons.empty()) << c.name;
        // Compares the whole list, so a refusal must add its one reason and nothing else, and a
        // list that came in with "earlier" must come back unchanged.
        EXPECT_EQ(reasons, c.reasons) << c.name;
        if (ok) {
            EXPECT_EQ(selection.picture_token, 7u) << c.name;
            EXPECT_EQ(selection.path_token, 9u) << c.name;
        } else if (!c.reasons.empty() && c.reasons[0] != "mixed-group-output-token-invalid") {
            EXPECT_EQ(selection.picture_token, 1u) << c.name;  // left as it was
        }
    }
}

TEST(MixedGroupEvidence, OutputSlot) {
    struct Case {
        const char* name;
        // Each change is applied to a fresh fixture that would pass as it stands, so the expected
        // reason comes from that change alone.
        std::function<void(PictureAndDrawing&)> change;
        const char* reason;  // null: the slot is proven
    } cases[] = {
        {"both in front, nothing between", [](PictureAndDrawing&) {}, nullptr},
        {"another anchored output at the lower stacking value",
         [](PictureAndDrawing& t) {
             // The copy keeps the drawing's stacking value, the lower end of the group's range. A
             // foreign output at that same value counts as interleaving, so the range includes its
             // ends.
             SourceOutputManifestRecord m = t.manifest(t.drawing);
             m.token = 999;
             t.page.state.manifest.push_back(m);
             t.page.add_anchor(999, kAnchorPicture, m.z, false);
         },
         "mixed-group-external-layer-interleaving"},
        {"the picture behind the text", [](PictureAndDrawing& t) { t.manifest(t.picture).behind_text = true; },
         "mixed-group-output-plane-mismatch"},
        {"the picture's pixels not proven",
         [](PictureAndDrawing& t) { t.page.state.records.back().selection_exact = false; },
         "mixed-group-image-ownership-incomplete"},
        {"the drawing's ownership incomplete",
         [](PictureAndDrawing& t) { t.page.state.records.front().complete = false; },
         "mixed-group-path-ownership-incomplete"},
        {"the picture inline in a paragraph",
         [](PictureAndDrawing& t) { t.manifest(t.picture).container = kContainerInlineSpanImage; },
         "mixed-group-image-container-unsupported"},
        {"no manifest record of the picture", [](PictureAndDrawing& t) { t.manifest(t.picture).token = 12345; },
         "mixed-group-output-manifest-not-unique"},
        {"both behind the text, a third behind-text output between them",
         [](PictureAndDrawing& t) {
             t.manifest(t.picture).behind_text = true;
             t.manifest(t.drawing).behind_text = true;
             SourceOutputManifestRecord m = t.manifest(t.drawing);
             m.token = 999;
             // 0x0F000600 lies between the drawing's 0x0F000400 and the picture's 0x0F000800. The
             // case adds no anchor for token 999, so the refusal has to come from the manifest.
             m.z = 0x0F000600;
             t.page.state.manifest.push_back(m);
             // Behind the text the front-plane inventory is not asked: an incomplete one is no reason.
             t.page.state.body_inventory.complete = false;
         },
         "mixed-group-external-layer-interleaving"},
    };
    for (const auto& c : cases) {
        PictureAndDrawing t;
        c.change(t);
        SourceDrawingGroupPlan plan = t.plan();
        validate_mixed_group_output_slot(plan, t.page.state);
        if (c.reason == nullptr) {
            // The streamed text is evaluated only when the expectation fails, which is when
            // blockers has a first element to read.
            EXPECT_TRUE(plan.blockers.empty()) << c.name << ": " << plan.blockers[0];
        } else {
            // Looks for the reason anywhere in the list, because one change may give rise to
            // further reasons as well.
            EXPECT_TRUE(has(plan.blockers, c.reason)) << c.name;
            EXPECT_FALSE(has(plan.blockers, "mixed-group-front-plane-anchor-inventory-inexact")) << c.name;
        }
    }
    // A plan that already carries a refusal is not examined further.
    PictureAndDrawing t;
    // This change alone would add the plane mismatch reason, as a case above shows. Finding
    // nothing but "earlier" afterwards proves that the check returned at once.
    t.manifest(t.picture).behind_text = true;
    SourceDrawingGroupPlan plan = t.plan();
    plan.blockers = {"earlier"};
    validate_mixed_group_output_slot(plan, t.page.state);
    EXPECT_EQ(plan.blockers, (std::vector<std::string>{"earlier"}));
}

// Ranges are adjacent when one ends exactly one step before the other begins, on either side: 4 +
// 1 = 5 and 9 + 1 = 10 pass. A gap (4 to 6) fails, and so does a shared order (9 and 9). A range
// without a paint order is adjacent to nothing.
TEST(MixedGroupEvidence, PaintAdjacencyBoxesAndSources) {
    struct Range {
        uint32_t child_first, child_last, plan_first, plan_last;
        bool adjacent;
    } ranges[] = {
        {3, 4, 5, 9, true},
        {3, 4, 6, 9, false},
        {10, 12, 5, 9, true},
        {9, 12, 5, 9, false},
        {0, 0, 1, 3, true},
        {kNoPaintOrder, kNoPaintOrder, 5, 9, false},
        {3, 4, kNoPaintOrder, kNoPaintOrder, false},
    };
    for (const auto& r : ranges) {
        SourceDrawingChildPlan c;
        c.paint_order_first = r.child_first;
        c.paint_order_last = r.child_last;
        SourceDrawingGroupPlan p;
        p.paint_order_first = r.plan_first;
        p.paint_order_last = r.plan_last;
        EXPECT_EQ(paint_ranges_are_adjacent(c, p), r.adjacent)
            << r.child_first << "-" << r.child_last << " / " << r.plan_first << "-" << r.plan_last;
    }

    const quarnel::base::PdfSourceObjectBBox outer{0, 0, 100, 100};
    EXPECT_TRUE(source_bbox_contains(outer, {0, 0, 100, 100}));  // shared edges count
    EXPECT_TRUE(source_bbox_contains(outer, {10, 20, 30, 40}));
    EXPECT_FALSE(source_bbox_contains(outer, {10, 20, 101, 40}));
    // All four numbers lie within the outer box, but the left edge 50 is beyond the right edge 40,
    // so a plain comparison of limits is not enough.
    EXPECT_FALSE(source_bbox_contains(outer, {50, 50, 40, 60}));  // not a box

    Page page;
    const uint32_t top = page.add(eng::ObjectKind::Path, box(0, 0, 10, 10));
    const uint32_t form = page.add(eng::ObjectKind::Form, box(0, 0, 50, 50));
    const uint32_t inside = page.add(eng::ObjectKind::Path, box(0, 0, 10, 10), form);
    const auto index = page.index();
    const auto records = detail::record_map(index);
    ASSERT_TRUE(index.valid());
    // The sources must be a non-empty list of known objects, none of them a form and none inside
    // one. A single id that breaks this, such as the unknown 77, fails the whole list.
    EXPECT_TRUE(leaf_sources_are_top_level({top}, records));
    EXPECT_FALSE(leaf_sources_are_top_level({top, inside}, records));
    EXPECT_FALSE(leaf_sources_are_top_level({form}, records));
    EXPECT_FALSE(leaf_sources_are_top_level({}, records));
    EXPECT_FALSE(leaf_sources_are_top_level({top, 77}, records));
}

TEST(MixedGroupEvidence, PicturesOfThePage) {
    // The alpha argument takes effect with four channels only. The other images are filled with
    // 255 throughout, so their answer depends on the channel count.
    auto image = [](int channels, uint8_t alpha) {
        olvan::common::ImageObject im;
        im.pixel_width = 3;
        im.pixel_height = 2;
        im.channels = channels;
        im.pixel_layout = channels == 1 ? 0 : channels == 3 ? 1 : 2;
        // required_bytes() is asked after size, channels and layout are set, since the buffer has
        // to match them. Three by two pixels of four channels take 24 bytes.
        im.pixels.assign(static_cast<std::size_t>(im.required_bytes()), 255);
        // Pixel 4 is row 1, column 1 of a three pixel wide image, and its alpha is byte 19.
        // Placing the one lower value in the interior catches a scan that looks at the first pixel
        // or the first row alone.
        if (channels == 4) im.pixels[4 * 4 + 3] = alpha;  // the second pixel of the second row
        return im;
    };
    EXPECT_TRUE(image_pixels_are_proven_opaque(image(3, 0)));
    EXPECT_TRUE(image_pixels_are_proven_opaque(image(1, 0)));
    EXPECT_TRUE(image_pixels_are_proven_opaque(image(4, 255)));
    EXPECT_FALSE(image_pixels_are_proven_opaque(image(4, 254)));
    // Every byte is 255 here and the answer is still no: two channels are not taken as proof of
    // opacity.
    EXPECT_FALSE(image_pixels_are_proven_opaque(image(2, 255)));

    olvan::common::Page page;
    olvan::common::ImageObject a = image(3, 0);
    a.output_token = 41;
    olvan::common::ImageObject b = image(3, 0);
    b.output_token = 42;
    page.images = {a, b};
    const auto* found = find_unique_body_image_output(&page, 42);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->output_token, 42u);
    EXPECT_EQ(find_unique_body_image_output(&page, 0), nullptr);
    EXPECT_EQ(find_unique_body_image_output(nullptr, 42), nullptr);
    EXPECT_EQ(find_unique_body_image_output(&page, 43), nullptr);
    page.images.push_back(b);  // two pictures carry one token
    // Two matches give null just as no match does, so a caller never gets an arbitrary one of two
    // pictures.
    EXPECT_EQ(find_unique_body_image_output(&page, 42), nullptr);
}

// A plan arises only where one form holds both the picture and the path. The other two layouts
// yield no plan at all, which differs from a plan that is returned with blockers.
TEST(MixedGroupPlanner, FormFiguresOfAPictureAndPaths) {
    struct Case {
        const char* name;
        bool form, picture_only;
        std::size_t plans;
    } cases[] = {{"a form of a path and a picture", true, false, 1},
                 {"a form of the picture only", true, true, 0},
                 {"no form", false, false, 0}};
    for (const auto& c : cases) {
        PictureAndDrawing t(c.form, c.picture_only);
        const auto index = t.page.index();
        ASSERT_TRUE(index.valid()) << c.name;
        const SourceDrawingPaintView view = make_source_drawing_paint_view(t.page.state, index, nullptr);
        SourceDrawingCompileInput input;
        // The input stores plain pointers, so the index, the view and the page state must stay
        // alive until the last planning call of this pass.
        input.object_index = &index;
        input.paint_view = &view;
        input.ownership = &t.page.state;
        input.page_number = 1;
        const SourceDrawingPathClaimCache claims(view, t.page.state);
        const auto plans = plan_source_drawing_group_mixed_output_page(input, claims);
        ASSERT_EQ(plans.size(), c.plans) << c.name;
        if (plans.empty()) continue;
        const SourceDrawingGroupPlan& g = plans[0];
        EXPECT_EQ(g.kind, SourceDrawingUnitKind::kFormSubtree);
        EXPECT_TRUE(g.accepted) << c.name << ": " << (g.blockers.empty() ? "" : g.blockers[0]);
        EXPECT_EQ(g.output_objects_before, 2u);

        // A third output stacked between the two keeps the group from being accepted.
        t.page.add_anchor(999, kAnchorPicture, 0x0F000600, false);
        // Copied by value because the push_back below may move the manifest's storage. The view
        // and the claims are reused for the second call, since this step adds an anchor and a
        // manifest record but no ownership record.
        SourceOutputManifestRecord m = t.manifest(t.picture);
        m.token = 999;
        m.z = 0x0F000600;
        t.page.state.manifest.push_back(m);
        const auto refused = plan_source_drawing_group_mixed_output_page(input, claims);
        // The refused group is still returned, with accepted false and its reason, so callers have
        // to test accepted rather than count plans.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_FALSE(refused[0].accepted);
        EXPECT_TRUE(has(refused[0].blockers, "mixed-group-external-layer-interleaving"));
    }
}
