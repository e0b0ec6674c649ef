// Runs of pictures painted from paths: the evidence of each picture, the cut of a page's
// pictures into runs by the predicted Word stacking, and a run planned from a page and committed.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "figure.h"
#include "formats/word/drawings/source_drawing_group_atomic_picture_evidence.h"
#include "formats/word/drawings/source_drawing_group_compiler.h"
#include "formats/word/drawings/source_drawing_group_materializer.h"
#include "support.h"

using namespace drawing_group_test;
using namespace quarnel::conversion::docx;

namespace {

using Strings = std::vector<std::string>;

// A candidate picture of form 7 at stacking value `z`, painted at [paint, paint].
SourceDrawingAtomicPictureEvidence picture(uint64_t token, uint32_t paint, int32_t z, bool behind = false) {
    // Gives evidence with no reason against it, so that a case below spoils one thing at a time.
    // The box moves 10 to the right per token and is 50 wide: token 1 covers 10..60 across, token
    // 3 covers 30..80, and each covers 10..60 down. The source id is the token plus 100, so a list
    // of ids can't pass for a list of tokens.
    SourceDrawingAtomicPictureEvidence e;
    e.output_token = token;
    e.form_scope_id = 7;
    e.source_ids = {static_cast<uint32_t>(100 + token)};
    // The source is shown by this output alone. A token here that isn't in the run, as the case
    // with 50 adds, means that grouping would take just a part of what the source shows.
    e.related_output_tokens = {token};
    e.paint_order_first = e.paint_order_last = paint;
    e.output_bbox = {10.0f * static_cast<float>(token), 10, 10.0f * static_cast<float>(token) + 50, 60};
    e.z_order = z;
    e.behind_text = behind;
    e.anchor_exact = e.has_image = true;
    return e;
}

// The page's side of a picture: the same token and stacking value as in picture(), seen as an
// anchor among anchors. Candidates carry form 7 as their evidence does, other anchors form 0. The
// flags for what is exact or known all start as true, so a case proves the effect of one of them
// by switching it off.
SourceDrawingAtomicPictureBarrierInput anchor(uint64_t token, int32_t z, bool candidate, bool behind = false) {
    SourceDrawingAtomicPictureBarrierInput b;
    b.output_token = token;
    b.form_scope_id = candidate ? 7 : 0;
    b.z_order = z;
    b.z_order_exact = b.layer_kind_known = b.plane_known = true;
    b.layer_kind = 1;
    b.behind_text = behind;
    b.is_candidate = candidate;
    b.anchor_key = "manifest-" + std::to_string(token);
    return b;
}

// Three candidates at z 10, 20, 30 of the plane in front of the text, painted 1, 2, 3.
struct Stack {
    // Evidence is found by token, while the barriers are a plain list in any order that also holds
    // anchors with no evidence. A case that changes a form, a plane or a stacking value has to
    // change it on both sides, or it tests a disagreement between the two instead of the change
    // itself.
    std::map<uint64_t, SourceDrawingAtomicPictureEvidence> evidence;
    std::vector<SourceDrawingAtomicPictureBarrierInput> barriers;
    Stack() {
        for (uint64_t t = 1; t <= 3; ++t) {
            // Token 2, for example, is painted at 2 and stands at z 20 here, and its barrier on
            // the next line gets the same 20.
            evidence[t] = picture(t, static_cast<uint32_t>(t), static_cast<int32_t>(10 * t));
            barriers.push_back(anchor(t, static_cast<int32_t>(10 * t), true));
        }
    }
};

// The token lists of the plans and their blockers, in plan order.
struct Seen {
    std::vector<std::vector<uint64_t>> runs;
    std::vector<Strings> blockers;
};

// Sorts a copy of the plans by their token lists. The planner orders its plans by unit id, which
// ends in a hash, so the order it returns says nothing about the pictures; the lists compare
// element by element, which puts {1, 2} before {3} and keeps the expected tables readable.
Seen seen(const std::vector<SourceDrawingGroupPlan>& plans) {
    Seen s;
    auto sorted = plans;
    std::sort(sorted.begin(), sorted.end(), [](const SourceDrawingGroupPlan& a, const SourceDrawingGroupPlan& b) {
        return a.atomic_picture_tokens < b.atomic_picture_tokens;
    });
    for (const auto& p : sorted) {
        // Runs and blockers are pushed in step: entry i of one belongs to entry i of the other.
        s.runs.push_back(p.atomic_picture_tokens);
        s.blockers.push_back(p.blockers);
    }
    return s;
}

// Expected on a run of one picture: one anchor before and one after, so a group would save
// nothing. A picture that is cut off from its neighbours therefore carries this blocker besides
// the reason for the cut.
const char* kOne = "atomic-picture-no-anchor-reduction";

}  // namespace

// The run with nothing against it, checked field by field; the cases of the next test then look at
// the token lists and blockers alone. Three anchors become one, which gives 1 object after and a
// reduction of 2.
TEST(AtomicPictureRuns, ThreeStackedCandidatesOfOneFormBecomeOneReadyRun) {
    const Stack r;
    // The last argument is the page number, which comes back in the unit id as "-p4-".
    const auto plans = plan_atomic_fallback_picture_groups(r.evidence, r.barriers, 4);
    // Fatal on purpose, because plans[0] is read right after it.
    ASSERT_EQ(plans.size(), 1u);
    const SourceDrawingGroupPlan& p = plans[0];
    EXPECT_EQ(p.kind, SourceDrawingUnitKind::kAtomicFallbackPictureRun);
    EXPECT_TRUE(p.accepted && p.atomic_picture_run && p.atomic_picture_ready);
    // The text after the check is evaluated on failure only, when there is at least one blocker,
    // so blockers[0] isn't read from an empty list.
    EXPECT_TRUE(p.blockers.empty()) << p.blockers[0];
    EXPECT_EQ(p.atomic_picture_tokens, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(p.atomic_token_count, 3u);
    EXPECT_EQ(p.atomic_objects_after, 1u);
    EXPECT_EQ(p.atomic_object_reduction, 2u);
    EXPECT_EQ(p.atomic_relative_height_min, 10);
    EXPECT_EQ(p.atomic_relative_height_max, 30);
    EXPECT_EQ(p.source_ids, (std::vector<uint32_t>{101, 102, 103}));
    EXPECT_EQ(p.paint_order_first, 1u);
    EXPECT_EQ(p.paint_order_last, 3u);
    // The union of the three boxes: 10..80 across, 10..60 down.
    EXPECT_EQ(p.source_bbox.x0, 10.0f);
    EXPECT_EQ(p.source_bbox.x1, 80.0f);
    ASSERT_EQ(p.children.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Children are numbered from 0 in paint order while the tokens start at 1:
        // "atomic-picture-0" holds token 1.
        EXPECT_EQ(p.children[i].child_id, "atomic-picture-" + std::to_string(i));
        EXPECT_EQ(p.children[i].kind, SourceDrawingChildKind::kAtomicPicture);
        EXPECT_TRUE(p.children[i].member_exact);
        EXPECT_EQ(p.children[i].output_tokens, (std::vector<uint64_t>{i + 1}));
    }
    // FNV-1a over whole values: the tokens in paint order, then the source ids.
    uint64_t h = 0xcbf29ce484222325ull;
    // Each step mixes the value in first and multiplies after, in unsigned arithmetic that wraps
    // at 64 bits. The order of the six values matters: the same numbers in another order give
    // another id.
    for (const uint64_t v : {1ull, 2ull, 3ull, 101ull, 102ull, 103ull}) h = (h ^ v) * 0x100000001b3ull;
    char tail[32];
    // Lower-case hexadecimal without leading zeros, as the unit id has it. A 64-bit value needs 16
    // digits at most, so 32 characters leave room for the end mark.
    std::snprintf(tail, sizeof tail, "%llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(p.unit_id, std::string("source-drawing-p4-atomic_fallback_picture_run-") + tail);
    EXPECT_TRUE(source_drawing_plan_opens_commit(p));
}

// Each case starts from a fresh Stack, changes it and compares the runs and their blockers whole.
// A change in the stacking splits the run, while a doubt about paint order, boxes or sources
// leaves the run in one piece and blocks it. In both, each picture with evidence still turns up in
// a plan, so nothing drops out without a reason.
TEST(AtomicPictureRuns, TheStackingCutsRunsAndEveryPictureGetsAPlan) {
    struct Case {
        const char* name;
        std::function<void(Stack&)> change;
        // When barrier 2 stops being a candidate, for example, 1 and 3 are no longer neighbours
        // and 2 still has its evidence: three runs of one picture each.
        std::vector<std::vector<uint64_t>> runs;  // by first token
        // One list per run, in the order of `runs`. An empty list is a run that is accepted; the
        // names in a list are in alphabetical order and are compared exactly.
        std::vector<Strings> blockers;
    } cases[] = {
        {"nothing to plan",
         [](Stack& r) {
             r.evidence.clear();
             r.barriers.clear();
         },
         {},
         {}},
        {"a single candidate",
         [](Stack& r) {
             // Both sides shrink together. With the barriers of 2 and 3 left in place, the page
             // would still show two candidates without evidence.
             r.evidence.erase(2), r.evidence.erase(3);
             r.barriers.resize(1);
         },
         {{1}},
         {{kOne}}},
        {"another anchor between two candidates",
         [](Stack& r) { r.barriers[1].is_candidate = false; },
         {{1}, {2}, {3}},
         {{kOne}, {"atomic-picture-anchor-order-not-indexed", kOne}, {kOne}}},
        {"another anchor at a candidate's stacking value",
         [](Stack& r) { r.barriers.push_back(anchor(9, 20, false)); },
         {{1}, {2}, {3}},
         {{kOne}, {"atomic-picture-external-anchor-interleaving", kOne}, {kOne}}},
        {"two candidates at one stacking value",
         [](Stack& r) {
             // The tie is made on both sides, so that barrier and evidence agree and the tie
             // itself is what blocks. It falls on both 2 and 3, since neither can be put under the
             // other; picture 1 at z 10 is then left alone.
             r.barriers[2].z_order = 20;
             r.evidence[3].z_order = 20;
         },
         {{1}, {2}, {3}},
         {{kOne}, {kOne, "atomic-picture-z-order-not-strict"}, {kOne, "atomic-picture-z-order-not-strict"}}},
        {"another form from the third picture on",
         [](Stack& r) { r.barriers[2].form_scope_id = r.evidence[3].form_scope_id = 8; },
         {{1, 2}, {3}},
         {{}, {kOne}}},
        {"an anchor of unknown plane on the page",
         [](Stack& r) {
             // At z 99 the anchor lies over the whole run, so it cuts nothing. Its plane is
             // unknown, though, and with that its place relative to the run can't be proven: one
             // whole run, blocked.
             auto b = anchor(9, 99, false);
             b.plane_known = false;
             r.barriers.push_back(b);
         },
         {{1, 2, 3}},
         {{"atomic-picture-cross-stack-order-unproven"}}},
        {"touching paint ranges",
         [](Stack& r) {
             // The ranges become 1..5, 5..9 and 10..10. The first two share the value 5, so
             // neither is strictly before the other, though their stacking values 10 and 20 still
             // are in order.
             r.evidence[1].paint_order_last = 5;
             r.evidence[2].paint_order_first = 5;
             r.evidence[2].paint_order_last = 9;
             r.evidence[3].paint_order_first = r.evidence[3].paint_order_last = 10;
         },
         {{1, 2, 3}},
         {{"atomic-picture-paint-order-not-strict"}}},
        {"a source also shown by a drawing outside the run",
         [](Stack& r) {
             // Token 50 belongs to no picture of the run, so the source of picture 2 is shown
             // inside and outside the group at once.
             r.evidence[2].related_output_tokens = {2, 50};
         },
         {{1, 2, 3}},
         {{"atomic-picture-source-partially-selected"}}},
        {"a picture with a reason of its own stays alone with it",
         [](Stack& r) {
             // The reason comes with the picture itself. It is carried over to the picture's own
             // plan, next to the blocker for the inexact anchor and the one for a run of one,
             // while 1 and 2 still form an accepted run without it.
             r.evidence[3].reasons = {"atomic-picture-form-has-soft-mask"};
             r.evidence[3].anchor_exact = false;
             r.barriers[2].is_candidate = false;
         },
         {{1, 2}, {3}},
         {{}, {"atomic-picture-child-evidence-incomplete", "atomic-picture-form-has-soft-mask", kOne}}},
        {"a picture without a valid box",
         [](Stack& r) {
             // Left and right edge are both 5, a box without width. The stacking is untouched, so
             // the run stays whole; the box then fails as evidence of the picture, as part of the
             // group's frame and as a box.
             r.evidence[2].output_bbox = {5, 5, 5, 9};
         },
         {{1, 2, 3}},
         {{"atomic-picture-child-evidence-incomplete", "atomic-picture-group-bbox-incomplete",
           "atomic-picture-output-bbox-invalid"}}},
        {"pictures on the two planes never share a run",
         [](Stack& r) { r.barriers[2].behind_text = r.evidence[3].behind_text = true; },
         {{1, 2}, {3}},
         {{}, {kOne}}},
    };
    for (const auto& c : cases) {
        Stack r;
        c.change(r);
        const auto plans = plan_atomic_fallback_picture_groups(r.evidence, r.barriers, 1);
        // The promised order is by unit id. It has to be checked on the planner's own list, before
        // seen() sorts a copy in another way.
        EXPECT_TRUE(std::is_sorted(plans.begin(), plans.end(), [](const auto& a, const auto& b) {
            return a.unit_id < b.unit_id;
        })) << c.name;
        const Seen s = seen(plans);
        EXPECT_EQ(s.runs, c.runs) << c.name;
        EXPECT_EQ(s.blockers, c.blockers) << c.name;
        // Acceptance and blockers have to agree in both directions: no accepted plan with a
        // blocker, and no refused plan without one to explain it.
        for (const auto& p : plans) EXPECT_EQ(p.accepted, p.blockers.empty()) << c.name;
    }
}

// The barriers alone can arrive in another order, since the evidence is a map and is walked by
// token in either case. An id that followed the list would give one page two names for one group.
TEST(AtomicPictureRuns, TheSamePicturesGetTheSameIdWhateverTheirOrderOfArrival) {
    Stack a, b;
    std::reverse(b.barriers.begin(), b.barriers.end());
    const auto x = plan_atomic_fallback_picture_groups(a.evidence, a.barriers, 2);
    const auto y = plan_atomic_fallback_picture_groups(b.evidence, b.barriers, 2);
    ASSERT_EQ(x.size(), 1u);
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(x[0].unit_id, y[0].unit_id);
    // Source id 103 becomes 200 while tokens, stacking and paint order stay, so there is still one
    // run and its id has to differ through the source ids alone.
    b.evidence[3].source_ids = {200};
    EXPECT_NE(plan_atomic_fallback_picture_groups(b.evidence, b.barriers, 2)[0].unit_id, x[0].unit_id);
}

namespace {

// The plans of the page's path pictures, by the compiler, with the page's anchor check.
std::vector<SourceDrawingGroupPlan> atomic_plans(const PathPictures& t) {
    // Plans the page in the same way as the commit tests do and keeps the runs of path pictures.
    // The anchor check works on the whole page plan and comes before the selection, so that what
    // it finds against a run is already among the blockers the tests read.
    SourceDrawingPagePlan p;
    p.groups = plan_source_drawing_group_output_page(t.input());
    require_exact_page_anchor_inventory(p, t.page.state);
    std::vector<SourceDrawingGroupPlan> out;
    for (auto& g : p.groups) {
        // Moved out, not copied: p is local and its groups aren't read again.
        if (g.atomic_picture_run) out.push_back(std::move(g));
    }
    return out;
}

bool has(const Strings& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

}  // namespace

TEST(AtomicPictureEvidence, ThePagesPathPicturesArePlannedAsOneReadyRun) {
    const PathPictures t;
    const auto plans = atomic_plans(t);
    ASSERT_EQ(plans.size(), 1u);
    // Unlike a plain blockers[0], this message allows for a run that isn't ready and yet has no
    // blocker to show.
    EXPECT_TRUE(plans[0].atomic_picture_ready) << (plans[0].blockers.empty() ? "" : plans[0].blockers[0]);
    EXPECT_EQ(plans[0].atomic_picture_tokens, t.tokens);
    EXPECT_TRUE(source_drawing_plan_opens_commit(plans[0]));
    // Without a page, or without the output records, nothing is planned.
    SourceDrawingCompileInput in = t.input();
    // One input is taken away at a time. The input is then made anew, so that the second check
    // runs with the page in place and fails for the ownership records alone.
    in.page = nullptr;
    EXPECT_TRUE(build_atomic_fallback_picture_groups(in).empty());
    in = t.input();
    in.ownership = nullptr;
    EXPECT_TRUE(build_atomic_fallback_picture_groups(in).empty());
}

// Each case spoils the second of the three pictures. It must then show up in a plan of its own
// with the expected reasons, and no plan at all may be accepted: the first and the third don't
// close up into a run over the gap.
TEST(AtomicPictureEvidence, APictureThatCannotBeProvenStaysAloneWithItsReasons) {
    namespace dx = quarnel::conversion::docx;
    struct Case {
        const char* name;
        std::function<void(PathPictures&)> change;
        Strings reasons;  // all expected on the middle picture's plan (others may be there too)
    } cases[] = {
        {"two output records for the picture",
         [](PathPictures& t) { t.page.state.records.push_back(t.page.state.records[1]); },
         {"atomic-picture-ownership-not-unique"}},
        {"an unresolved record",
         [](PathPictures& t) { t.page.state.records[1].complete = false; },
         {"atomic-picture-output-ownership-incomplete"}},
        {"a fragment another output shows too",
         [](PathPictures& t) {
             // A copy of the picture's record under another token and kind. The two outputs now
             // name the same fragments, which is a different fault from two records under one
             // token, as in the first case.
             auto r = t.page.state.records[1];
             // 4294967296 + 99 = 4294967395, a token that is meant to match none of the pictures.
             r.token = (uint64_t{1} << 32) | 99;
             r.kind = dx::kOutputPathDrawing;
             t.page.state.records.push_back(r);
         },
         {"atomic-picture-fragment-shared-between-outputs"}},
        {"no predicted output",
         [](PathPictures& t) { t.page.state.manifest.erase(t.page.state.manifest.begin() + 1); },
         {"atomic-picture-manifest-not-unique", "atomic-picture-output-order-missing"}},
        {"predicted in the page's column",
         [](PathPictures& t) { t.page.state.manifest[1].container = dx::kContainerBodyPageObject; },
         {"atomic-picture-manifest-unsupported"}},
        {"a prediction at another stacking value",
         [](PathPictures& t) { t.page.state.anchor_predictions[1].layer.z += 1; },
         {"atomic-picture-anchor-prediction-inexact"}},
        {"no anchor prediction (the two others are no run: nothing shows what lies between them)",
         [](PathPictures& t) {
             auto& a = t.page.state.anchor_predictions;
             a.erase(a.begin() + 1);
         },
         {"atomic-picture-anchor-prediction-not-unique"}},
        {"the picture written in the page's column",
         [](PathPictures& t) {
             olvan::common::PageObject o(olvan::common::kFigure, t.model.images[1].rect);
             o.content = std::make_unique<olvan::common::ImageObject>(t.model.images[1]);
             t.model.sections[0].columns[0].objects.push_back(std::move(o));
         },
         {"mixed-group-image-container-not-atomic"}},
        {"the picture twice on the page",
         [](PathPictures& t) {
             // The picture also stays in the model's list of images, so its token is found in two
             // places.
             t.model.fat_objects.resize(1);
             olvan::common::PageObject o(olvan::common::kFigure, t.model.images[1].rect);
             o.content = std::make_unique<olvan::common::ImageObject>(t.model.images[1]);
             t.model.fat_objects[0].objects.push_back(std::move(o));
         },
         {"mixed-group-image-token-location-not-unique"}},
        {"a picture not painted from paths",
         [](PathPictures& t) { t.model.images[1].from_vector_source = false; },
         {"atomic-picture-image-location-incomplete"}},
        {"no picture on the page",
         [](PathPictures& t) { t.model.images[1].output_token = 0; },
         {"mixed-group-image-token-location-missing"}},
    };
    for (const auto& c : cases) {
        PathPictures t;
        c.change(t);
        const auto plans = atomic_plans(t);
        const uint64_t middle = t.tokens[1];
        const SourceDrawingGroupPlan* own = nullptr;
        for (const auto& p : plans) {
            EXPECT_FALSE(p.accepted) << c.name;  // the run is broken in two runs of one, or refused
            // Matches the plan that holds the middle picture and nothing else; a longer run with
            // it inside doesn't count. The pointer stays valid because `plans` isn't changed
            // afterwards.
            if (p.atomic_picture_tokens == std::vector<uint64_t>{middle}) own = &p;
        }
        ASSERT_NE(own, nullptr) << c.name;
        // Only looks for the listed reasons, since one spoiled record can bring others along. The
        // order of the blockers is checked apart from that.
        for (const auto& r : c.reasons) EXPECT_TRUE(has(own->blockers, r)) << c.name << ": " << r;
        EXPECT_TRUE(std::is_sorted(own->blockers.begin(), own->blockers.end())) << c.name;
    }
}

// A property of the form counts against each picture painted in it, so a refusal shows as three
// plans of one picture, each with the reason. An isolated group is the exception that leaves the
// run whole; the same group without isolation is refused.
TEST(AtomicPictureEvidence, TheFormOfTheRunMustPaintAsThePicturesDo) {
    namespace dx = quarnel::conversion::docx;
    struct Case {
        const char* name;
        std::function<void(eng::PageObject&)> form;
        const char* reason;  // on every picture's plan; null: the run stays ready
    } cases[] = {
        {"soft mask", [](eng::PageObject& f) { f.soft_mask = true; }, "atomic-picture-form-has-soft-mask"},
        {"blend", [](eng::PageObject& f) { f.blend = eng::BlendMode::Multiply; },
         "atomic-picture-form-has-non-normal-blend"},
        {"text clip", [](eng::PageObject& f) { f.has_clip = f.text_clip = true; }, "atomic-picture-form-has-text-clip"},
        {"knockout", [](eng::PageObject& f) { f.knockout = true; }, "atomic-picture-form-is-knockout-group"},
        {"non-isolated group", [](eng::PageObject& f) { f.group = true; }, "atomic-picture-form-is-nonisolated-group"},
        {"isolated group", [](eng::PageObject& f) { f.group = f.isolated = true; }, nullptr},
    };
    for (const auto& c : cases) {
        PathPictures t;
        c.form(t.page.list.objects[0]);  // the form that holds the three paths
        // The index and the view were built when the figure was made, before the form was changed.
        // They are built again in this order, because the view is made from the index.
        t.index = t.page.index();
        t.view = dx::make_source_drawing_paint_view(t.page.state, t.index, nullptr);
        const auto plans = atomic_plans(t);
        if (c.reason == nullptr) {
            ASSERT_EQ(plans.size(), 1u) << c.name;
            EXPECT_TRUE(plans[0].accepted) << c.name;
            continue;
        }
        ASSERT_EQ(plans.size(), 3u) << c.name;
        for (const auto& p : plans) EXPECT_TRUE(has(p.blockers, c.reason)) << c.name;
    }
    // Visible text of the form would be painted under a group in front of the text.
    PathPictures t;
    // Here too the page changes after its index was made, so both steps of the rebuild follow
    // before planning.
    t.page.add(eng::ObjectKind::Text, box(100, 600, 140, 612), 1);
    t.index = t.page.index();
    t.view = dx::make_source_drawing_paint_view(t.page.state, t.index, nullptr);
    for (const auto& p : atomic_plans(t)) {
        EXPECT_TRUE(has(p.blockers, "atomic-picture-visible-text-not-above-group"));
    }
}

// 256 KiB shared by 5000 pictures is about 52 bytes for each, less than a call usually needs. A
// planner that went one call deeper per picture would run out of stack here, so the work has to go
// through loops.
TEST(AtomicPictureEvidence, AThousandsLongRunPlansOnASmallStack) {
    const PathPictures t(5000);
    std::vector<SourceDrawingGroupPlan> plans;
    // The lambda only fills `plans`; the checks come after it, back on the test's own stack.
    run_on_small_stack(256 * 1024, [&] { plans = atomic_plans(t); });
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_TRUE(plans[0].atomic_picture_ready);
    EXPECT_EQ(plans[0].atomic_picture_tokens, t.tokens);
}
