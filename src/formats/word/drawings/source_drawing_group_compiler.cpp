/*
 * Turns one page's paint records, object index and emitted drawings into a sorted list of group
 * plans, and reports units it turns down. The widest entry point builds the path claim cache and
 * the output-shape index once and passes both to the hybrid, vector, leaf and mixed planners, then
 * merges their results. Verdicts travel inside the plans: a failed check adds a blocker and clears
 * the accepted flag, and a later step reads that flag to keep or drop the unit. The claim cache
 * holds references to the paint view and the ownership state, so both must outlive the planning
 * calls.
 */
#include "formats/word/drawings/source_drawing_group_compiler.h"

#include <algorithm>
#include <map>
#include <set>

#include "formats/word/drawings/source_drawing_group_atomic_picture_evidence.h"
#include "formats/word/drawings/source_drawing_group_leaf_planner.h"
#include "formats/word/drawings/source_drawing_group_mixed.h"
#include "formats/word/drawings/source_drawing_group_path_planner.h"

namespace quarnel::conversion::docx {

// `kept` is the caller's decision and is stored beside the plan's own verdict, since the two can
// differ: a unit with rendered children only may be accepted and still not be kept by the hybrid
// planner.
SourceDrawingUnitSummary summarize_source_drawing_plan(const SourceDrawingGroupPlan& plan, bool kept) {
    SourceDrawingUnitSummary s;
    s.unit_id = plan.unit_id;
    s.kept = kept;
    s.accepted = plan.accepted;
    // The vector verdict alone is not enough. The hybrid closure check can clear `accepted`
    // afterwards and leave the vector flags as they were, so all three are read together.
    s.vector_certified = plan.accepted && plan.multi_token_vector_evaluated && plan.multi_token_vector_accepted;
    s.children = plan.children.size();
    s.objects_before = plan.output_objects_before;
    s.objects_after = plan.output_objects_after;
    s.tokens = plan.atomic_picture_run ? plan.atomic_picture_tokens : plan.vector_output_tokens;
    if (plan.kind == SourceDrawingUnitKind::kLeafImagePathRun) {
        // A leaf run's outputs: its picture and its drawing.
        std::set<uint64_t> tokens;
        // The set merges tokens that several children share and puts them in ascending order:
        // children with {7, 3} and {7} give {3, 7}. The result replaces the tokens chosen above.
        for (const auto& c : plan.children) tokens.insert(c.output_tokens.begin(), c.output_tokens.end());
        s.tokens.assign(tokens.begin(), tokens.end());
    }
    s.blockers = plan.blockers;
    s.vector_reasons = plan.vector_reasons;
    return s;
}

namespace {

void note(SourceDrawingPageReport* report, const char* reason) {
    if (report != nullptr) report->reasons.emplace_back(reason);
}

bool has_child(const SourceDrawingGroupPlan& plan, SourceDrawingChildKind kind) {
    return std::any_of(plan.children.begin(), plan.children.end(),
                       [&](const SourceDrawingChildPlan& c) { return c.kind == kind; });
}

// The hybrid check compares z values between manifest records, which only makes sense within one z
// domain and for anchored body drawings outside the text flow. A record that fails any of these
// conditions cannot take part in that comparison.
bool unchanged_drawing_slot(const SourceOutputManifestRecord& m) {
    return m.kind == kOutputPathDrawing && m.placement == kPlacementBody && m.container == kContainerDrawingLayer &&
           m.z_domain == 1 && m.anchored && !m.in_text_flow && m.emittable;
}

// The hybrid output closure of a unit with editable and rendered children.
void check_hybrid_closure(SourceDrawingGroupPlan& plan, const SourceDrawingCompileInput& input) {
    // The check stops at the first failure, and block_group then clears `accepted`, which is how
    // the caller learns of it. The stages build on each other: tokens are paired with drawings,
    // claims are gathered per token, each drawing is tested, and only then are the collected
    // sources and the z band compared with the rest of the page.
    const auto* groups = input.drawing_path_groups;
    const auto* tokens = input.drawing_path_group_tokens;
    // The two lists are parallel, token i belonging to drawing i, so differing lengths leave the
    // pairing without meaning and would let the loop below index past the end of the shorter one.
    if (input.ownership == nullptr || groups == nullptr || tokens == nullptr || groups->size() != tokens->size()) {
        block_group(plan, "hybrid-output-input-incomplete");
        return;
    }
    const SourcePageOutputOwnershipState& state = *input.ownership;
    std::map<uint64_t, const qeldocx::model::DrawingPathGroupProperties*> by_token;
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        if (!by_token.emplace((*tokens)[i], &(*groups)[i]).second) {
            block_group(plan, "hybrid-output-token-not-unique");
            return;
        }
    }
    // Claims are pooled over all children before coverage is tested, because one drawing's shapes
    // may be spread over several of them. If one child claims shape 0 of token 5 and another
    // claims shape 1, the pooled list can cover a two-shape drawing although neither child does
    // alone. Claims with token 0 are left out, so a unit that has nothing else ends as an empty
    // set.
    std::map<uint64_t, std::vector<SourceDrawingGeometryClaim>> claims;
    for (const auto& c : plan.children) {
        for (const auto& g : c.geometry_claims) {
            if (g.output_token != 0) claims[g.output_token].push_back(g);
        }
    }
    if (claims.empty()) {
        block_group(plan, "hybrid-output-token-set-empty");
        return;
    }
    std::vector<uint64_t> unit_tokens;
    std::vector<uint32_t> sources;
    bool behind = false;
    int32_t z_low = 0;
    int32_t z_high = 0;
    const qeldocx::model::DrawingPathGroupProperties* first = nullptr;
    for (const auto& [token, list] : claims) {
        unit_tokens.push_back(token);
        const auto g = by_token.find(token);
        const SourceOutputOwnershipRecord* o = detail::unique_ownership_record(state, token);
        const SourceOutputManifestRecord* m = detail::unique_manifest_record(state, token);
        // The order of these tests matters: the lookup and both record pointers are checked before
        // anything reads through them. A token must have exactly one drawing, one ownership record
        // and one manifest record to get past this point.
        if (g == by_token.end() || o == nullptr || m == nullptr || !o->complete || !o->blockers.empty() ||
            o->kind != kOutputPathDrawing || !o->partition_exact || !ownership_covers_drawing_group(*o, *g->second) ||
            !claims_cover_complete_output_shapes(list, state)) {
            block_group(plan, "hybrid-output-ownership-incomplete");
            return;
        }
        // Sources are collected from what each drawing really emitted, not from the children's
        // claims, so the comparison after the loop is an independent check on the plan.
        const auto ids = fragment_source_ids(o->emitted_fragments);
        sources.insert(sources.end(), ids.begin(), ids.end());
        // The manifest's z and text plane have to agree with the drawing's own values, because the
        // band below is computed from the manifest while the drawing is what carries them in the
        // output. A drawing with VML shapes is refused here as well.
        if (!unchanged_drawing_slot(*m) || m->z != g->second->relativeHeight ||
            m->behind_text != g->second->behindDoc || !g->second->vmlShapes.empty()) {
            block_group(plan, "hybrid-output-slot-incomplete");
            return;
        }
        // The first drawing, the one with the lowest token, sets the plane; later ones must share
        // its text side, both reference frames and its wrap, and they widen the band. Heights 12,
        // 9 and 15 give a band from 9 to 15.
        if (first == nullptr) {
            first = g->second;
            behind = m->behind_text;
            z_low = z_high = m->z;
        } else {
            z_low = std::min(z_low, m->z);
            z_high = std::max(z_high, m->z);
            if (m->behind_text != behind || g->second->relativeFromH != first->relativeFromH ||
                g->second->relativeFromV != first->relativeFromV || g->second->wrap != first->wrap) {
                block_group(plan, "hybrid-output-plane-mismatch");
                return;
            }
        }
    }
    // Equality is needed in both directions. A source that the drawings emit but the plan lacks
    // would be replaced without being accounted for, and a planned source that no drawing emits
    // would have no output behind it.
    if (!detail::source_id_sets_equal(sources, plan.source_ids)) {
        block_group(plan, "hybrid-output-source-set-not-exact");
        return;
    }
    // Replacing a band of drawings by one unit leaves no place for a foreign anchor between them.
    // Both ends count: with a band from 9 to 15, another anchored body object in the same plane at
    // 12 or 15 blocks the unit, while one at 16 does not.
    for (const auto& m : state.manifest) {
        if (std::find(unit_tokens.begin(), unit_tokens.end(), m.token) != unit_tokens.end()) continue;
        if (m.page_number == state.page_number && m.placement == kPlacementBody && m.z_domain == 1 && m.anchored &&
            m.behind_text == behind && m.z >= z_low && m.z <= z_high) {
            block_group(plan, "hybrid-output-layer-interleaving");
            return;
        }
    }
    // Only units in front of the text get this further check against the page's anchors. It works
    // through the blocker list, so the list is normalised afterwards and any entry in it clears
    // `accepted`.
    if (!behind) {
        validate_front_plane_anchor_inventory(plan, state, unit_tokens, z_low, z_high,
                                              "hybrid-front-plane-inventory-inexact",
                                              "hybrid-cross-stack-order-unproven", "hybrid-output-layer-interleaving");
        detail::normalize_strings(plan.blockers);
        if (!plan.blockers.empty()) plan.accepted = false;
    }
}

}  // namespace

// Units come from two sources: records inside a single top-level form become one unit per form,
// and the remaining ones go to the path planner. Missing evidence gives an empty list, not an
// error.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_page(const SourceDrawingCompileInput& input,
                                                                   const DmlOutputShapeIndex& shapes,
                                                                   const SourceDrawingPathClaimCache& claims,
                                                                   SourceDrawingPageReport* report) {
    std::vector<SourceDrawingGroupPlan> plans;
    if (input.object_index == nullptr || !input.object_index->valid() || input.paint_view == nullptr ||
        input.ownership == nullptr || input.paint_view->records.empty()) {
        return plans;
    }
    const auto records = detail::record_map(*input.object_index);
    std::map<uint32_t, std::vector<uint64_t>> by_form;
    std::vector<uint64_t> free_records;
    const auto& snapshot = *input.paint_view;
    for (uint64_t i = 0; i < snapshot.records.size(); ++i) {
        const auto& r = snapshot.records[i];
        if (r.clipped_out) continue;
        uint32_t form = 0;
        // A record belongs to a form only if all its sources lead to the same top-level form.
        // Ancestors 40 and 40 put it under form 40; 40 and 52 make it free, and so does an
        // ancestor of 0 or an empty source list.
        bool shared = !r.source_ids.empty();
        for (std::size_t k = 0; k < r.source_ids.size() && shared; ++k) {
            const uint32_t f = detail::top_level_form_ancestor(r.source_ids[k], records);
            if (k == 0) form = f;
            if (f != form) shared = false;
        }
        if (shared && form != 0) {
            by_form[form].push_back(i);
        } else {
            free_records.push_back(i);
        }
    }
    plans = plan_source_drawing_group_path_units(input, shapes, free_records, claims);
    for (auto& plan : plans) evaluate_multi_token_vector_group(plan, input);
    // A form whose outputs are all editable drawings is weighed as one vector group as well: it
    // replaces them only where the same proof holds.
    const detail::PaintOrderIndex paint_index(*input.object_index);
    for (const auto& [form, list] : by_form) {
        const auto it = records.find(form);
        if (it == records.end()) continue;
        // Handing over the paint-order index, built once for the page, spares each form a walk
        // over every object record when its paint range is examined for interleaving.
        SourceDrawingGroupPlan plan =
            build_form_group(*it->second, list, snapshot, *input.ownership, claims, *input.object_index, records,
                             input.page_number, &paint_index, input.work);
        // The test is also true for a plan without children, so such a form goes through the
        // vector evaluation too. One picture or rendered child is enough to skip it.
        if (std::all_of(plan.children.begin(), plan.children.end(), [](const SourceDrawingChildPlan& c) {
                return c.kind == SourceDrawingChildKind::kVectorPath;
            })) {
            evaluate_multi_token_vector_group(plan, input);
        }
        plans.push_back(std::move(plan));
    }
    // This has to wait until path units and form units are in the same list, since a token may be
    // shared by one of each.
    reject_shared_vector_group_tokens(plans);
    sort_source_drawing_plans(plans);
    return plans;
}

std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_hybrid_output_page(
    const SourceDrawingCompileInput& input, const DmlOutputShapeIndex& shapes,
    const SourceDrawingPathClaimCache& claims, SourceDrawingPageReport* report) {
    std::vector<SourceDrawingGroupPlan> units = plan_source_drawing_group_page(input, shapes, claims, report);
    std::vector<SourceDrawingGroupPlan> kept;
    for (auto& unit : units) {
        // The closure check runs before the keep test below because it may clear `accepted`. Units
        // without both rendered and editable children have no such mix to prove and skip it.
        if (unit.accepted && has_child(unit, SourceDrawingChildKind::kRasterPaths) &&
            has_child(unit, SourceDrawingChildKind::kVectorPath)) {
            check_hybrid_closure(unit, input);
        }
        const bool hybrid = has_child(unit, SourceDrawingChildKind::kRasterPaths) &&
                            has_child(unit, SourceDrawingChildKind::kVectorPath) &&
                            !has_child(unit, SourceDrawingChildKind::kPicture) &&
                            !has_child(unit, SourceDrawingChildKind::kBlocked);
        // Form figures of pictures and paths are the mixed planner's to report.
        const bool mixed = unit.kind == SourceDrawingUnitKind::kFormSubtree &&
                           has_child(unit, SourceDrawingChildKind::kPicture) &&
                           has_child(unit, SourceDrawingChildKind::kVectorPath);
        // A picture-and-path form without a vector verdict is neither kept nor reported here, so
        // that the mixed planner can speak for it once. Other units that fail the test are
        // summarised as not kept, even if they are accepted.
        if (unit.accepted && (unit.multi_token_vector_accepted || hybrid)) {
            kept.push_back(std::move(unit));
        } else if (report != nullptr && !mixed) {
            report->units.push_back(summarize_source_drawing_plan(unit, false));
        }
    }
    return kept;
}

// Looks for drawings in which several shapes can become one. Each merged child turns into a plan
// of its own, while shapes that stay single produce none, so a drawing may yield no plan or
// several.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_vector_output_page(
    const SourceDrawingCompileInput& input, const DmlOutputShapeIndex& shapes,
    const SourceDrawingPathClaimCache& claims) {
    std::vector<SourceDrawingGroupPlan> plans;
    if (input.object_index == nullptr || !input.object_index->valid() || input.paint_view == nullptr ||
        input.paint_view->records.empty() || input.ownership == nullptr || !input.ownership->enabled ||
        input.drawing_path_groups == nullptr || input.drawing_path_group_tokens == nullptr) {
        return plans;
    }
    const auto& snapshot = *input.paint_view;
    std::vector<uint64_t> records;
    for (uint64_t i = 0; i < snapshot.records.size(); ++i) {
        if (!snapshot.records[i].clipped_out) records.push_back(i);
    }
    std::vector<SourceDrawingChildPlan> editable;
    uint64_t counter = 0;
    append_editable_output_shape_children(records, {}, snapshot, *input.ownership, claims, editable, counter);

    // Each drawing by its token; a token that is missing or given twice leaves the page alone.
    std::map<uint64_t, const qeldocx::model::DrawingPathGroupProperties*> groups;
    const auto& tokens = *input.drawing_path_group_tokens;
    // Giving up here returns an empty list, as no plan has been added yet. The loop stops at the
    // end of the shorter list, so an unpaired token or drawing is not looked at.
    for (std::size_t i = 0; i < tokens.size() && i < input.drawing_path_groups->size(); ++i) {
        if (tokens[i] == 0 || !groups.emplace(tokens[i], &(*input.drawing_path_groups)[i]).second) return plans;
    }
    // The children of each drawing by the one shape each was read from; two for one shape and the
    // drawing cannot be told apart.
    std::map<uint64_t, std::map<uint64_t, SourceDrawingChildPlan>> by_token;
    std::set<uint64_t> conflicted;
    for (const SourceDrawingChildPlan& child : editable) {
        OutputShapeKey key;
        // A child that does not come from exactly one shape is left out. Its drawing then has
        // fewer children than shapes and is dropped by the count test below.
        if (!single_output_shape_key(child, key)) continue;
        if (!by_token[key.first].emplace(key.second, child).second) conflicted.insert(key.first);
    }
    for (auto& [token, children] : by_token) {
        if (conflicted.count(token) != 0) continue;
        const auto g = groups.find(token);
        if (g == groups.end() || g->second->shapes.size() != children.size()) continue;
        std::vector<SourceDrawingChildPlan> ordered;
        bool whole = true;
        // Equal counts do not yet prove that every shape is present, so indexes are looked up one
        // by one from 0. A three-shape drawing with children for 0, 1 and 3 passes the count but
        // fails at 2 and is skipped. The walk also puts the children in shape order before they
        // are merged.
        for (uint64_t k = 0; k < children.size() && whole; ++k) {
            const auto c = children.find(k);
            if (c == children.end()) {
                whole = false;
            } else {
                ordered.push_back(std::move(c->second));
            }
        }
        if (!whole) continue;
        coalesce_editable_children_in_output_order(ordered, snapshot, shapes);
        for (SourceDrawingChildPlan& child : ordered) {
            if (!child.compound) continue;
            // Several claims may fall on the same shape, so the distinct keys are what counts.
            // Claims on shapes 2, 0 and 2 of token 5 leave (5, 0) and (5, 2): two objects before
            // and one after. A compound child within one shape saves nothing and is passed over.
            std::vector<OutputShapeKey> keys = output_shape_keys(child.geometry_claims);
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            if (keys.size() <= 1) continue;
            SourceDrawingGroupPlan plan;
            plan.kind = SourceDrawingUnitKind::kPathDependencyComponent;
            plan.accepted = true;
            // The plan is filled by hand from its only child, so these copies must be taken before
            // the child is moved into the plan below.
            plan.source_ids = child.source_ids;
            plan.paint_order_first = child.paint_order_first;
            plan.paint_order_last = child.paint_order_last;
            plan.source_bbox = child.source_bbox;
            plan.output_objects_before = keys.size();
            plan.output_objects_after = 1;
            plan.claimed_geometry_count = plan.vector_geometry_count = child.claimed_geometry_count;
            // The lowest claimed shape index is part of the id, so two merged runs of one drawing
            // stay apart. Page 3, token 17 and first shape 4 give
            // "source-drawing-p3-compound-vector-17-4".
            plan.unit_id = "source-drawing-p" + std::to_string(input.page_number) + "-compound-vector-" +
                           std::to_string(token) + "-" + std::to_string(keys.front().second);
            plan.children.push_back(std::move(child));
            plans.push_back(std::move(plan));
        }
    }
    // The order is that of the id text, not of its numbers: an id ending in "-17-10" comes before
    // one ending in "-17-4". It is stable from run to run, which is what matters here.
    std::sort(plans.begin(), plans.end(),
              [](const SourceDrawingGroupPlan& a, const SourceDrawingGroupPlan& b) { return a.unit_id < b.unit_id; });
    return plans;
}

// Runs every planner for the page in a fixed order. The order counts for the mixed planner, which
// comes last so that its units can be compared with those already taken.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_output_page(const SourceDrawingCompileInput& input,
                                                                          SourceDrawingPageReport* report) {
    std::vector<SourceDrawingGroupPlan> plans;
    if (input.object_index == nullptr) {
        note(report, "page-source-index-missing");
        return plans;
    }
    // Runs of pictures painted from paths open the list: they need no paint record.
    if (input.ownership != nullptr && input.ownership->enabled && input.page != nullptr &&
        input.object_index->valid()) {
        plans = build_atomic_fallback_picture_groups(input);
    }
    // Picture runs found above are still returned from here and from the next exit; only the
    // planners that need paint records are skipped.
    if (input.paint_view == nullptr || input.ownership == nullptr || !input.ownership->enabled ||
        !input.object_index->valid()) {
        note(report, "page-source-evidence-missing");
        return plans;
    }
    if (input.paint_view->records.empty()) {
        note(report, "page-has-no-output-paths");
        return plans;
    }
    const SourceDrawingPathClaimCache claims(*input.paint_view, *input.ownership);
    bool complete = false;
    const DmlOutputShapeIndex shapes = build_dml_output_shape_index(input, complete);
    // The hybrid, vector and leaf planners all work from the shape index, so none of them runs on
    // an incomplete one. The mixed planner takes only the claims and therefore runs in either
    // case.
    if (complete) {
        for (auto& p : plan_source_drawing_group_hybrid_output_page(input, shapes, claims, report)) {
            plans.push_back(std::move(p));
        }
        // Drawings whose shapes merge into compound shapes.
        for (auto& p : plan_source_drawing_group_vector_output_page(input, shapes, claims)) {
            plans.push_back(std::move(p));
        }
        // Runs of a picture and the drawing painted next to it, refused ones with their reasons.
        for (auto& leaf : plan_source_drawing_group_leaf_output_page(input, shapes, claims)) {
            plans.push_back(std::move(leaf));
        }
    } else {
        note(report, "output-shape-index-incomplete");
    }
    // Form figures of pictures and paths; a unit the hybrid planner kept is not offered twice.
    for (auto& mixed : plan_source_drawing_group_mixed_output_page(input, claims)) {
        // The unit id is the only link between the two planners' results, and the plan already in
        // the list wins. A refused mixed unit is reported here because the hybrid planner left it
        // out of its own report.
        const bool known = std::any_of(plans.begin(), plans.end(),
                                       [&](const SourceDrawingGroupPlan& p) { return p.unit_id == mixed.unit_id; });
        if (known) continue;
        if (mixed.accepted) {
            plans.push_back(std::move(mixed));
        } else if (report != nullptr) {
            report->units.push_back(summarize_source_drawing_plan(mixed, false));
        }
    }
    // Plans were appended planner by planner, so one last sort is needed to bring them into a
    // common order.
    sort_source_drawing_plans(plans);
    return plans;
}

// Decides whether a plan is reason enough on its own to open a commit, which asks for more than
// acceptance. A rendered child rules it out even if the vector verdict is positive.
bool source_drawing_plan_opens_commit(const SourceDrawingGroupPlan& plan) {
    if (!plan.accepted || plan.children.empty() || !plan.blockers.empty()) return false;
    if (has_child(plan, SourceDrawingChildKind::kRasterPaths)) return false;
    if (plan.multi_token_vector_evaluated && plan.multi_token_vector_accepted) return true;
    if (plan.atomic_picture_run && plan.atomic_picture_ready) return true;
    // Without a vector or picture-run verdict, at least one child must be a picture or a compound
    // path. An accepted plan made up only of plain, unmerged vector paths therefore gives false.
    return std::any_of(plan.children.begin(), plan.children.end(), [](const SourceDrawingChildPlan& c) {
        return c.kind == SourceDrawingChildKind::kPicture || c.kind == SourceDrawingChildKind::kAtomicPicture ||
               (c.kind == SourceDrawingChildKind::kVectorPath && c.compound);
    });
}

}  // namespace quarnel::conversion::docx
