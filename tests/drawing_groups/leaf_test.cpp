// Leaf runs: a floating picture and the one drawing of paths painted right next to it, on it,
// planned as one group; the path bundles they rest on; and the refusals that keep either output
// out of a run.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "figure.h"
#include "formats/word/drawings/source_drawing_group_leaf_planner.h"

using namespace drawing_group_test;
using namespace quarnel::conversion::docx;

namespace {

// An entry has to equal the string in full. A longer reason that merely contains it does not
// count, so a renamed blocker code makes the checks below fail.
bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Puts the blockers on one line for failure messages. The separator is added once something has
// been written, so one entry comes out unchanged and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

// The results point into the plan's own groups, so the caller must keep the plan alive and leave
// its groups vector unchanged while using them. Units of other kinds on the page are skipped,
// which lets the tests count runs without caring what else was planned.
std::vector<const SourceDrawingGroupPlan*> leaf_plans(const SourceDrawingPagePlan& plan) {
    std::vector<const SourceDrawingGroupPlan*> out;
    for (const auto& g : plan.groups) {
        if (g.kind == SourceDrawingUnitKind::kLeafImagePathRun) out.push_back(&g);
    }
    return out;
}

// Goes through the bundle steps by hand, without the page planner, so a test can read a drawing's
// blockers even when no run came of it. It reads the figure as it is at the call, so changes to
// the figure must come first. The completeness flag is not looked at here; the blockers in the
// returned index are what the tests check.
LeafPathEvidenceIndex bundles_of(const LeafFigure& t) {
    const SourceDrawingCompileInput in = t.input();
    const SourceDrawingPathClaimCache claims(t.view, t.page.state);
    bool complete = false;
    const DmlOutputShapeIndex shapes = build_dml_output_shape_index(in, complete);
    // These are positions in the view's records, 0 to size - 1, not source ids. Passing them all
    // offers every record of the page for a child.
    std::vector<uint64_t> all(t.view.records.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<SourceDrawingChildPlan> children;
    uint64_t counter = 0;
    append_editable_output_shape_children(all, {}, t.view, t.page.state, claims, children, counter);
    return build_leaf_path_bundles(in, std::move(children), shapes);
}

}  // namespace

TEST(LeafRuns, APictureAndTheDrawingPaintedOnItArePlannedAsOneRun) {
    for (const char* order : {"IP", "IPP", "PI"}) {
        LeafFigure t(order);
        const SourceDrawingPagePlan plan = t.plan();
        const auto leaves = leaf_plans(plan);
        ASSERT_EQ(leaves.size(), 1u) << order;
        const SourceDrawingGroupPlan& g = *leaves[0];
        EXPECT_TRUE(g.accepted) << order << ": " << joined(g.blockers);
        EXPECT_TRUE(source_drawing_plan_opens_commit(g)) << order;
        // The picture and one child per shape of the drawing, in paint order.
        const std::size_t shapes = t.page.groups[0].shapes.size();
        ASSERT_EQ(g.children.size(), shapes + 1) << order;
        // Holds because the picture is first or last in these orders. For "PI" the drawing has one
        // shape at index 0, so the picture is child 1, the shape count. An order such as "PIP"
        // would need another rule.
        const std::size_t picture_at = std::string(order).find('I') == 0 ? 0 : shapes;
        EXPECT_EQ(g.children[picture_at].child_id, "leaf-picture-" + std::to_string(t.picture)) << order;
        EXPECT_EQ(g.children[picture_at].kind, SourceDrawingChildKind::kPicture) << order;
        EXPECT_EQ(g.output_objects_before, shapes + 1) << order;
        EXPECT_EQ(g.paint_order_first, 0u) << order;
        // Each letter paints one object, so the last paint position is the object count less one:
        // "IPP" has three objects, and its range is 0 to 2.
        EXPECT_EQ(g.paint_order_last, shapes) << order;
        const std::string prefix = "source-drawing-p1-leaf_image_path_run-" + std::to_string(t.picture) + "-" +
                                   std::to_string(t.drawings[0]) + "-";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The picture's token comes before the drawing's even for "PI", and what follows the
        // last dash is left open.
        EXPECT_EQ(g.unit_id.rfind(prefix, 0), 0u) << g.unit_id;
    }
    // Only with the page's pictures and drawings known.
    LeafFigure t;
    SourceDrawingCompileInput in = t.input();
    in.page = nullptr;
    const SourceDrawingPathClaimCache claims(t.view, t.page.state);
    bool complete = false;
    const DmlOutputShapeIndex shapes = build_dml_output_shape_index(in, complete);
    // The same shapes and claims are used for both calls, and only the input's page differs. The
    // empty result here and the single run below therefore come down to that pointer.
    EXPECT_TRUE(plan_source_drawing_group_leaf_output_page(in, shapes, claims).empty());
    in = t.input();
    EXPECT_EQ(plan_source_drawing_group_leaf_output_page(in, shapes, claims).size(), 1u);
}

// Each case breaks one thing in a fresh figure and then plans it. The outcome is no run at all, a
// run that is refused with a given reason, or an accepted run; the accepted cases sit beside
// similar refused ones to show where the rule stops.
TEST(LeafRuns, TheRefusalsThatMatter) {
    struct Case {
        const char* name;
        const char* order;
        std::function<void(LeafFigure&)> change;
        // With a run: its reason (null: accepted). Without one: the first drawing's bundle reason.
        bool run;
        const char* reason;
    } cases[] = {
        {"text painted between the drawing's paths", "IPTP", nullptr, false, "external-text-interleaving"},
        {"a path no output shows painted between them", "IPXP", nullptr, false, "external-path-interleaving"},
        {"that path clipped away entirely", "IPXP",
         [](LeafFigure& t) { t.view.clipped_out_source_ids = {t.sources[2]}; }, true, nullptr},
        {"text painted between the picture and the drawing", "ITP", nullptr, false, nullptr},
        {"the drawing's path shown by a second output too", "IP",
         [](LeafFigure& t) {
             // The drawing's ownership record is the first and the picture's the last. A copy
             // under token 999 gives the same sources a second owner, which here prevents the run,
             // while the same change to the picture's record below leaves a run that is refused.
             SourceOutputOwnershipRecord other = t.page.state.records.front();
             other.token = 999;
             t.page.state.records.push_back(other);
             t.refresh();
         },
         false, "leaf-path-source-shared-between-tokens"},
        {"the picture's source shown by a second output too", "IP",
         [](LeafFigure& t) {
             SourceOutputOwnershipRecord other = t.page.state.records.back();
             other.token = 999;
             other.kind = kOutputPathVisual;
             t.page.state.records.push_back(other);
         },
         true, "leaf-image-source-shared-between-outputs"},
        {"the drawing's shapes carry its paths inexactly", "IPP",
         [](LeafFigure& t) { t.page.state.records.front().path_shape_partitions[1].fragments.clear(); }, false,
         "leaf-path-partition-source-incomplete"},
        {"no predicted output of the drawing", "IP", [](LeafFigure& t) { t.manifest(t.drawings[0])->token = 999; },
         false, "leaf-path-manifest-incomplete"},
        {"the picture predicted in the column, written on the page", "IP",
         [](LeafFigure& t) { t.manifest(t.picture)->container = kContainerBodyPageObject; }, true,
         "leaf-image-output-manifest-incomplete"},
        {"the picture predicted inline", "IP", [](LeafFigure& t) { t.manifest(t.picture)->z_domain = 2; }, true,
         "leaf-image-inline-slot-required"},
        {"another output stacked between the two", "IP",
         [](LeafFigure& t) {
             // The copy keeps the picture's container and plane, so its height alone places it
             // between the two outputs. The later case that uses the same height with no token and
             // nothing to emit is accepted.
             SourceOutputManifestRecord m = *t.manifest(t.picture);
             m.token = 999;
             m.z = kPictureZ + 0x200;
             t.page.state.manifest.push_back(m);
         },
         true, "leaf-image-path-external-layer-interleaving"},
        {"an output that writes nothing stacked between them", "IP",
         [](LeafFigure& t) {
             SourceOutputManifestRecord m = *t.manifest(t.picture);
             m.token = 0;
             m.kind = kOutputPathVisual;
             m.z = kPictureZ + 0x200;
             m.emittable = false;
             t.page.state.manifest.push_back(m);
         },
         true, nullptr},
        {"the page's anchors not all known", "IP", [](LeafFigure& t) { t.page.state.body_inventory.complete = false; },
         true, "leaf-front-plane-anchor-inventory-inexact"},
        {"the picture behind the text, the drawing in front", "IP",
         [](LeafFigure& t) { t.manifest(t.picture)->behind_text = true; }, true,
         "leaf-image-path-output-plane-migration-direction-unsupported"},
        {"a picture that lets the page show through", "IP",
         [](LeafFigure& t) {
             // Channels and layout are set before the byte count is asked for, so that the buffer
             // fits the new format. With every byte at 128 the alpha is partial whichever channel
             // holds it.
             auto& im = t.model.images[0];
             im.channels = 4;
             im.pixel_layout = 2;
             im.pixels.assign(static_cast<std::size_t>(im.required_bytes()), 128);
         },
         true, "leaf-image-path-support-proof-pending"},
        {"one picture between two drawings", "PIQ", nullptr, true, "leaf-output-token-shared"},
        // Behind the text ("b"): the front anchors are not asked, the outputs stacked between are.
        {"both behind the text, the anchors not all known: only the page's own check refuses", "bIP",
         [](LeafFigure& t) { t.page.state.body_inventory.complete = false; }, true,
         "page-word-anchor-inventory-inexact"},
        {"both behind the text, another behind-text output between", "bIP",
         [](LeafFigure& t) {
             SourceOutputManifestRecord m = *t.manifest(t.picture);
             m.token = 999;
             m.z = kPictureZ + 0x200;
             t.page.state.manifest.push_back(m);
         },
         true, "leaf-image-path-external-layer-interleaving"},
    };
    for (const auto& c : cases) {
        const bool behind = c.order[0] == 'b';
        // The leading b is a flag and not a painted object, so it is cut off: "bIP" builds the
        // figure "IP" with behind set to true.
        LeafFigure t(behind ? c.order + 1 : c.order, behind);
        if (c.change) c.change(t);
        const SourceDrawingPagePlan plan = t.plan();
        const auto leaves = leaf_plans(plan);
        if (!c.run) {
            EXPECT_TRUE(leaves.empty()) << c.name;
            // A case without a reason checks just that no run exists. Text between the picture and
            // the drawing is such a case, as it names no blocker to look for in the bundle.
            if (c.reason != nullptr) {
                const LeafPathEvidenceIndex index = bundles_of(t);
                const auto& b = index.bundles.at(t.drawings[0]);
                EXPECT_TRUE(has(b.plan.blockers, c.reason)) << c.name << ": " << joined(b.plan.blockers);
            }
            continue;
        }
        // Without this check an empty list would skip the loop below and the case would pass
        // unnoticed. Being an assertion, it also ends the whole test, so later cases do not run
        // after it fails.
        ASSERT_FALSE(leaves.empty()) << c.name;
        for (const SourceDrawingGroupPlan* g : leaves) {
            if (c.reason == nullptr) {
                EXPECT_TRUE(g->accepted) << c.name << ": " << joined(g->blockers);
                continue;
            }
            EXPECT_FALSE(g->accepted) << c.name;
            // Other blockers may stand beside the expected one. With "PIQ" every run found must
            // carry the reason, not just one of them.
            EXPECT_TRUE(has(g->blockers, c.reason)) << c.name << ": " << joined(g->blockers);
            if (behind) {
                EXPECT_FALSE(has(g->blockers, "leaf-front-plane-anchor-inventory-inexact")) << c.name;
            }
            EXPECT_FALSE(source_drawing_plan_opens_commit(*g)) << c.name;
        }
    }
}

TEST(LeafRuns, PathBundlesProveTheirDrawing) {
    // A clean bundle: every shape a child, sources and paint range its own; a path no output
    // shows that is clipped away belongs to it without a child.
    LeafFigure t("IPXP");
    // The sources follow the order string: 0 is the picture, 1 and 3 are the drawing's paths, and
    // 2 is the path no output shows. Without this line that path would block the bundle as
    // interleaving.
    t.view.clipped_out_source_ids = {t.sources[2]};
    LeafPathEvidenceIndex index = bundles_of(t);
    ASSERT_EQ(index.bundles.size(), 1u);
    const LeafPathBundle& b = index.bundles.at(t.drawings[0]);
    EXPECT_TRUE(b.plan.blockers.empty()) << joined(b.plan.blockers);
    EXPECT_EQ(b.plan.children.size(), 2u);
    EXPECT_EQ(b.path_records, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(b.plan.source_ids, (std::vector<uint32_t>{t.sources[1], t.sources[3]}));
    EXPECT_EQ(b.plan.covered_source_ids, (std::vector<uint32_t>{t.sources[2]}));
    EXPECT_EQ(b.plan.paint_order_first, 1u);
    // The range runs from 1 to 3 and so spans the clipped path at 2, which is listed as covered
    // and not among the bundle's own sources.
    EXPECT_EQ(b.plan.paint_order_last, 3u);
    // The source index also holds the picture's source, although the picture has no bundle. That
    // is how an output outside the drawing can be seen to share a source.
    EXPECT_EQ(index.source_tokens.at(t.sources[0]), (std::set<uint64_t>{t.picture}));

    struct Case {
        const char* name;
        std::function<void(LeafFigure&)> change;
        std::vector<std::string> reasons;  // among the bundle's
    } cases[] = {
        {"two drawings with one token",
         [](LeafFigure& t) {
             // Groups and tokens are parallel lists, so both grow together. The token then names
             // two places on the page, which accounts for the second reason.
             t.page.groups.push_back(t.page.groups[0]);
             t.page.tokens.push_back(t.page.tokens[0]);
         },
         {"leaf-path-output-token-not-unique", "leaf-path-output-location-incomplete"}},
        {"emission not proven",
         [](LeafFigure& t) {
             t.page.state.records.front().partition_exact = false;
             t.refresh();
         },
         {"leaf-path-output-emission-unproven"}},
        {"two ownership records of the drawing",
         [](LeafFigure& t) {
             t.page.state.records.push_back(t.page.state.records.front());
             t.refresh();
         },
         {"leaf-path-ownership-not-unique", "leaf-path-ownership-incomplete"}},
        {"a source also named by an output without a token",
         [](LeafFigure& t) {
             // A token of 0 still counts as another owner of the source, so the sharing is
             // reported just as it is for token 999 in the test above.
             SourceOutputOwnershipRecord other = t.page.state.records.front();
             other.token = 0;
             t.page.state.records.push_back(other);
         },
         {"leaf-path-source-shared-between-tokens"}},
        {"placed against the paragraph",
         [](LeafFigure& t) { t.page.groups[0].relativeFromV = "paragraph"; },
         {"leaf-path-output-group-unsupported"}},
        {"a shape its paths do not cover",
         [](LeafFigure& t) { t.page.groups[0].shapes.push_back(t.page.groups[0].shapes[0]); },
         {"leaf-path-output-shape-coverage-incomplete", "leaf-path-geometry-coverage-not-exact"}},
    };
    for (const auto& c : cases) {
        LeafFigure f("IP");
        c.change(f);
        const LeafPathEvidenceIndex i = bundles_of(f);
        const auto& bundle = i.bundles.at(f.drawings[0]);
        // All the listed reasons must be present, and others may be too. One fault can raise
        // several, as a repeated ownership record does.
        for (const auto& r : c.reasons) {
            EXPECT_TRUE(has(bundle.plan.blockers, r))
                << c.name << ": " << r << " not in " << joined(bundle.plan.blockers);
        }
        // The blockers come in sorted order, whatever order the checks ran in. Equal neighbours
        // would still pass, so this does not prove that they are unique.
        EXPECT_TRUE(std::is_sorted(bundle.plan.blockers.begin(), bundle.plan.blockers.end())) << c.name;
    }
}
