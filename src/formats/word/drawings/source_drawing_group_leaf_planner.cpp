// Leaf image-path runs: the path bundles of a page's drawings and the pairs of a picture with the
// drawing painted next to it.

#include "formats/word/drawings/source_drawing_group_leaf_planner.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "formats/word/drawings/source_drawing_group_mixed.h"
#include "formats/word/format/docx_ownership.h"

namespace quarnel::conversion::docx {

using base::PathSourceFragmentReference;
using base::PdfSourceObjectRecord;
using base::PdfSourceObjectType;

namespace {

// The fragment count is part of the key, so fragment 0 of 1 and fragment 0 of 2 of one source are
// different pieces and never match each other.
LeafFragmentKey key_of(const PathSourceFragmentReference& f) {
    return {f.source_id, f.fragment_index, f.fragment_count};
}

// A token without a bundle is ignored, so callers may pass the token of any output, a picture's
// included. Repeated reasons may pile up here; they are normalized before the plan is judged.
void add_leaf_bundle_blocker(LeafPathEvidenceIndex& index, uint64_t token, const char* reason) {
    const auto it = index.bundles.find(token);
    if (it != index.bundles.end()) it->second.plan.blockers.emplace_back(reason);
}

// A top-level path of the page: a path record that no form XObject paints.
bool top_level_path(uint32_t id, const detail::RecordMap& records) {
    // An id that is missing from the map, or mapped to null, counts as not top level, so a source
    // the index does not know blocks a bundle instead of passing.
    const auto it = records.find(id);
    return it != records.end() && it->second != nullptr && it->second->type == PdfSourceObjectType::kPath &&
           detail::top_level_form_ancestor(id, records) == 0;
}

// A null set means no output names the object. That is not sole ownership, so the answer is false,
// the same as for a shared one.
bool token_set_is(const std::set<uint64_t>* set, uint64_t token) {
    return set != nullptr && set->size() == 1 && *set->begin() == token;
}

// Null stands for "no output names this key". The pointer refers into the map and is only good
// while that entry stays there.
template <class Map, class Key>
const std::set<uint64_t>* tokens_of(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Step 10.1 of a bundle with its drawing: one child per shape of the drawing, in shape order.
void take_shape_children(LeafPathBundle& b, std::map<uint64_t, SourceDrawingChildPlan>& by_shape) {
    SourceDrawingGroupPlan& plan = b.plan;
    const uint64_t n = b.group->shapes.size();
    // Counted before the loop, which erases what it takes. The comparison with n at the end then
    // also catches children of shapes the drawing does not have: with 2 shapes and children stored
    // for 0, 1 and 5, the loop finds nothing missing, but 3 != 2 blocks the plan.
    const std::size_t stored = by_shape.size();
    std::vector<uint64_t> records;
    for (uint64_t k = 0; k < n; ++k) {
        const auto it = by_shape.find(k);
        if (it == by_shape.end()) {
            plan.blockers.emplace_back("leaf-path-output-shape-coverage-incomplete");
            continue;
        }
        // The child is moved out of by_shape, so each stored child can serve one plan only.
        SourceDrawingChildPlan child = std::move(it->second);
        by_shape.erase(it);
        OutputShapeKey key;
        // The child has to stand for this very shape, come from this output alone, be a plain
        // vector path and carry no blocker of its own. One that fails is still added, so the plan
        // keeps its sources and box, but the blocker keeps the plan from being accepted.
        const bool exact = single_output_shape_key(child, key) && key == OutputShapeKey{b.token, k} &&
                           child.output_tokens.size() == 1 && child.output_tokens[0] == b.token &&
                           child.kind == SourceDrawingChildKind::kVectorPath && child.blockers.empty();
        if (!exact) plan.blockers.emplace_back("leaf-path-output-shape-evidence-incomplete");
        records.insert(records.end(), child.path_records.begin(), child.path_records.end());
        plan.children.push_back(std::move(child));
    }
    // The children together must use the same output paths that were attributed to the bundle.
    // Since b.path_records is compared element by element, it must already be sorted and free of
    // duplicates, which step 9 of build_leaf_path_bundles sees to.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second range as the first one has.
    const bool same_records = records.size() == b.path_records.size() &&
                              std::equal(records.begin(), records.end(), b.path_records.begin(),
                                         [](uint64_t a, std::size_t c) { return a == static_cast<uint64_t>(c); });
    if (stored != n || !same_records) plan.blockers.emplace_back("leaf-path-output-shape-coverage-incomplete");
}

// Step 10.5: nothing foreign painted inside the bundle's paint range. Paths that paint nothing
// belong to the bundle without a child. The walk ends at the first foreign object painted in the
// range: the bundle is refused then, and a long range of foreign objects costs one step.
void check_bundle_interleaving(SourceDrawingGroupPlan& plan, const SourceDrawingPaintView& view,
                               const detail::PaintOrderIndex& paint_index, SourceDrawingPlanningWork* work) {
    // A plan without children still holds the starting value kNoPaintOrder as its first order and
    // is refused here, before the range is walked.
    if (plan.paint_order_first == kNoPaintOrder || plan.paint_order_last == kNoPaintOrder) {
        plan.blockers.emplace_back("leaf-path-paint-range-incomplete");
        return;
    }
    auto paints_nothing = [&](uint32_t id) {
        // Both lists of the paint view must be sorted by id, or the binary search misses entries
        // and an invisible path is taken for a foreign one.
        return std::binary_search(view.empty_paint_source_ids.begin(), view.empty_paint_source_ids.end(), id) ||
               std::binary_search(view.clipped_out_source_ids.begin(), view.clipped_out_source_ids.end(), id);
    };
    bool foreign = false;
    paint_index.for_each_in(plan.paint_order_first, plan.paint_order_last, work, [&](const PdfSourceObjectRecord& r) {
        if (foreign || r.type == PdfSourceObjectType::kForm) return;
        // The bundle's own objects are no obstacle. The search needs plan.source_ids normalized,
        // so the caller does that before this check.
        if (std::binary_search(plan.source_ids.begin(), plan.source_ids.end(), r.source_id)) return;
        switch (r.type) {
            case PdfSourceObjectType::kText:
                plan.blockers.emplace_back("external-text-interleaving");
                foreign = true;
                break;
            case PdfSourceObjectType::kPath:
                if (paints_nothing(r.source_id)) {
                    // The id is recorded as covered instead of blocking. With a paint range of 4
                    // to 9, an unpainted path at 6 ends up in covered_source_ids, while a text at
                    // 7 refuses the bundle. build_leaf_image_path_output_groups copies these ids
                    // into its own plan.
                    plan.covered_source_ids.push_back(r.source_id);
                } else {
                    plan.blockers.emplace_back("external-path-interleaving");
                    foreign = true;
                }
                break;
            default:
                plan.blockers.emplace_back("external-graphic-interleaving");
                foreign = true;
                break;
        }
    });
    normalize_source_ids(plan.covered_source_ids);
}

}  // namespace

// Blockers gather on each bundle through all steps, and a bundle is usable only if none is left at
// the end. The index keeps pointers into the drawing groups, ownership records and manifest of the
// input, so it must not outlive them. The input pointers are dereferenced unchecked;
// plan_source_drawing_group_leaf_output_page tests them first.
LeafPathEvidenceIndex build_leaf_path_bundles(const SourceDrawingCompileInput& input,
                                              std::vector<SourceDrawingChildPlan> children,
                                              const DmlOutputShapeIndex& shapes) {
    LeafPathEvidenceIndex index;
    const auto& groups = *input.drawing_path_groups;
    const auto& group_tokens = *input.drawing_path_group_tokens;
    const SourcePageOutputOwnershipState& state = *input.ownership;
    const SourceDrawingPaintView& view = *input.paint_view;
    const int32_t page = state.page_number;

    // 1. One bundle per drawing token.
    for (std::size_t g = 0; g < groups.size() && g < group_tokens.size(); ++g) {
        const uint64_t token = group_tokens[g];
        // Token 0 names no output here, so such a drawing gets no bundle.
        if (token == 0) continue;
        const auto [it, added] = index.bundles.try_emplace(token);
        LeafPathBundle& b = it->second;
        if (added) {
            b.token = token;
            b.group = &groups[g];
        } else {
            // Two drawings under one token leave no way to tell which one is meant. The null group
            // also makes step 6 report an incomplete location and step 10 take no children.
            b.group = nullptr;
            b.plan.blockers.emplace_back("leaf-path-output-token-not-unique");
        }
    }

    // 2. Which outputs name each source object and fragment.
    std::map<uint64_t, int> ownership_seen;
    for (const SourceOutputOwnershipRecord& r : state.records) {
        // Fragments proven to be emitted take precedence; the record's wider source_fragments are
        // used only when there is no such proof. A path drawing without it is blocked below, yet
        // its sources are still indexed so that conflicts with other outputs show.
        const auto* exact = detail::exact_emitted_path_fragments(r);
        const std::vector<PathSourceFragmentReference>& fragments = exact != nullptr ? *exact : r.source_fragments;
        std::vector<uint32_t> ids = r.source_ids;
        const std::vector<uint32_t> fragment_ids = fragment_source_ids(fragments);
        // For a path drawing the fragments alone decide which sources it owns, and its own
        // source_ids are set aside. Other kinds count both lists.
        if (r.kind == kOutputPathDrawing) {
            ids = fragment_ids;
            if (exact == nullptr) add_leaf_bundle_blocker(index, r.token, "leaf-path-output-emission-unproven");
        }
        ids.insert(ids.end(), fragment_ids.begin(), fragment_ids.end());
        normalize_source_ids(ids);
        // Outputs of every kind are entered, not just path drawings. That is how step 4 notices a
        // source claimed by a picture and a drawing, and how the picture loop later tests that a
        // picture has its sources to itself.
        for (const uint32_t id : ids) index.source_tokens[id].insert(r.token);
        for (const auto& f : fragments) index.fragment_tokens[key_of(f)].insert(r.token);
        if (r.kind != kOutputPathDrawing || r.token == 0) continue;
        const auto b = index.bundles.find(r.token);
        if (b == index.bundles.end()) continue;
        // The count is needed because a null pointer alone cannot tell "none yet" from
        // "ambiguous". With three records for one token, the first sets the pointer, the second
        // clears it, and the third must not set it again.
        if (++ownership_seen[r.token] == 1) {
            b->second.ownership = &r;
        } else {
            b->second.ownership = nullptr;
            b->second.plan.blockers.emplace_back("leaf-path-ownership-not-unique");
        }
    }

    // 3. The predicted output of each bundle.
    std::map<uint64_t, int> manifest_seen;
    for (const SourceOutputManifestRecord& m : state.manifest) {
        const auto b = index.bundles.find(m.token);
        if (b == index.bundles.end()) continue;
        // Counted as in step 2, so that a third entry cannot restore a pointer the second one
        // cleared.
        if (++manifest_seen[m.token] == 1) {
            b->second.manifest = &m;
        } else {
            b->second.manifest = nullptr;
            b->second.plan.blockers.emplace_back("leaf-path-manifest-not-unique");
        }
    }

    // 4. Sources and fragments two outputs name belong to neither.
    for (const auto& [id, tokens] : index.source_tokens) {
        // If source 12 is named by tokens 3 and 8, the bundles of both are blocked. A token that
        // belongs to a picture has no bundle, so there only the drawing's side is marked.
        if (tokens.size() < 2) continue;
        for (const uint64_t t : tokens) add_leaf_bundle_blocker(index, t, "leaf-path-source-shared-between-tokens");
    }
    for (const auto& [fragment, tokens] : index.fragment_tokens) {
        if (tokens.size() < 2) continue;
        for (const uint64_t t : tokens) add_leaf_bundle_blocker(index, t, "leaf-path-fragment-shared-between-tokens");
    }

    // 5.
    const detail::RecordMap records = detail::record_map(*input.object_index);

    // 6. The evidence of each bundle's drawing.
    for (auto& [token, b] : index.bundles) {
        auto& blockers = b.plan.blockers;
        if (b.group == nullptr) {
            // Only drawings made purely of DrawingML shapes and positioned relative to the page on
            // both axes qualify; a single VML shape rules the drawing out.
            blockers.emplace_back("leaf-path-output-location-incomplete");
        } else if (b.group->shapes.empty() || !b.group->vmlShapes.empty() || b.group->relativeFromH != "page" ||
                   b.group->relativeFromV != "page") {
            blockers.emplace_back("leaf-path-output-group-unsupported");
        }
        if (b.ownership == nullptr) {
            blockers.emplace_back("leaf-path-ownership-incomplete");
        } else {
            const SourceOutputOwnershipRecord& o = *b.ownership;
            const auto* exact = detail::exact_emitted_path_fragments(o);
            bool sound = o.token == token && o.kind == kOutputPathDrawing && o.page_number == page && o.complete &&
                         exact != nullptr && !exact->empty() && o.blockers.empty();
            // The source ids are looked up only once the record itself holds up, because exact may
            // be null before that. One path painted inside a form is enough to make the ownership
            // incomplete.
            if (sound) {
                const auto ids = fragment_source_ids(*exact);
                sound = !ids.empty() &&
                        std::all_of(ids.begin(), ids.end(), [&](uint32_t id) { return top_level_path(id, records); });
            }
            if (!sound) blockers.emplace_back("leaf-path-ownership-incomplete");
            if (b.group != nullptr) {
                if (exact == nullptr) {
                    blockers.emplace_back("leaf-path-output-emission-unproven");
                } else {
                    std::vector<uint32_t> u;
                    std::vector<PathSourceFragmentReference> p;
                    // Shared by all partitions of the record, so a fragment listed twice is found
                    // whether the repeat is in one partition or in two. If the drawing emits
                    // fragments 0 and 1 of source 5, one partition for each passes; two partitions
                    // that both list fragment 0 overlap.
                    std::set<LeafFragmentKey> seen;
                    for (const auto& part : o.path_shape_partitions) {
                        const bool part_sound =
                            part.exact && !part.source_ids.empty() && !part.fragments.empty() &&
                            detail::source_id_sets_equal(part.source_ids, fragment_source_ids(part.fragments));
                        if (!part_sound) blockers.emplace_back("leaf-path-partition-source-incomplete");
                        u.insert(u.end(), part.source_ids.begin(), part.source_ids.end());
                        p.insert(p.end(), part.fragments.begin(), part.fragments.end());
                        for (const auto& f : part.fragments) {
                            if (!seen.insert(key_of(f)).second) {
                                blockers.emplace_back("leaf-path-partition-fragment-overlap");
                            }
                        }
                    }
                    // The partitions joined together must give back the emitted sources and
                    // fragments with nothing missing and nothing added.
                    if (!detail::source_id_sets_equal(u, fragment_source_ids(*exact)) ||
                        !detail::fragment_sets_equal(p, *exact)) {
                        blockers.emplace_back("leaf-path-partition-ownership-not-exact");
                    }
                    if (!ownership_covers_drawing_group(o, *b.group)) {
                        blockers.emplace_back("leaf-path-geometry-coverage-not-exact");
                    }
                }
            }
        }
        const SourceOutputManifestRecord* q = b.manifest;
        // The drawing must be predicted as an anchored body object in the drawing layer, outside
        // the text flow. A missing or ambiguous manifest entry arrives here as null and is blocked
        // the same way.
        if (q == nullptr || q->token != token || q->page_number != page || q->kind != kOutputPathDrawing ||
            q->placement != kPlacementBody || q->container != kContainerDrawingLayer || q->z_domain != 1 ||
            !q->anchored || q->in_text_flow) {
            blockers.emplace_back("leaf-path-manifest-incomplete");
        }
        detail::normalize_strings(blockers);
    }

    // 7. The output paths of each bundle: attributed to one token alone, with sources of their own.
    std::map<LeafFragmentKey, std::pair<uint64_t, std::size_t>> fragment_claims;
    for (std::size_t i = 0; i < view.records.size(); ++i) {
        const SourceDrawingPaintRecord& r = view.records[i];
        if (r.clipped_out) continue;
        // Tokens are gathered through the source ids and through the fragments, so a path whose
        // two kinds of evidence point to different outputs shows up with more than one token.
        std::set<uint64_t> t;
        for (const uint32_t id : r.source_ids) {
            if (const auto* s = tokens_of(index.source_tokens, id)) t.insert(s->begin(), s->end());
        }
        for (const auto& f : r.source_fragments) {
            if (const auto* s = tokens_of(index.fragment_tokens, key_of(f))) t.insert(s->begin(), s->end());
        }
        if (t.empty()) continue;
        // An ambiguous path is added to no bundle, so besides this blocker its sources are missing
        // from the sums of step 9.
        if (t.size() > 1) {
            for (const uint64_t token : t) add_leaf_bundle_blocker(index, token, "leaf-path-record-source-ambiguous");
            continue;
        }
        const uint64_t token = *t.begin();
        const auto found = index.bundles.find(token);
        // The one owner may be something other than a path drawing, such as a picture; such paths
        // are not collected.
        if (found == index.bundles.end()) continue;
        LeafPathBundle& b = found->second;
        // The path is attributed even if the checks below fail; the blocker they add then refuses
        // the whole bundle, not just this path.
        b.path_records.push_back(i);
        // The record's ids and fragments must describe the same sources, and the loops below
        // require each of them to belong to this token alone. They stop at the first failure
        // through own.
        bool own = !r.source_ids.empty() && !r.source_fragments.empty() &&
                   detail::source_id_sets_equal(r.source_ids, fragment_source_ids(r.source_fragments));
        for (std::size_t k = 0; own && k < r.source_ids.size(); ++k) {
            own = token_set_is(tokens_of(index.source_tokens, r.source_ids[k]), token) &&
                  top_level_path(r.source_ids[k], records);
        }
        for (std::size_t k = 0; own && k < r.source_fragments.size(); ++k) {
            own = token_set_is(tokens_of(index.fragment_tokens, key_of(r.source_fragments[k])), token);
        }
        if (!own) b.plan.blockers.emplace_back("leaf-path-record-source-incomplete");
        if (r.min_paint_order == kNoPaintOrder || r.max_paint_order == kNoPaintOrder ||
            r.min_paint_order > r.max_paint_order) {
            b.plan.blockers.emplace_back("leaf-path-paint-range-incomplete");
        }
        for (const auto& f : r.source_fragments) {
            // The first path to name a fragment keeps the claim. If paths 4 and 9 both carry it,
            // the bundle of path 9 is blocked. A fragment repeated within one path has the same
            // index and passes.
            const auto [claim, added] = fragment_claims.try_emplace(key_of(f), token, i);
            if (!added && claim->second.second != i) {
                b.plan.blockers.emplace_back("leaf-path-fragment-record-ambiguous");
            }
        }
    }

    // 8. The editable children by the one shape each stands for.
    std::map<uint64_t, std::map<uint64_t, SourceDrawingChildPlan>> by_shape;
    for (SourceDrawingChildPlan& child : children) {
        OutputShapeKey key;
        // A child that does not map to exactly one output shape is left out. If its drawing needed
        // it, take_shape_children reports the gap as incomplete coverage.
        if (!single_output_shape_key(child, key)) continue;
        auto& slot = by_shape[key.first];
        // The first child of a shape stays in its slot and the drawing is blocked, so which of the
        // two was kept cannot affect an accepted plan.
        if (slot.count(key.second) != 0) {
            add_leaf_bundle_blocker(index, key.first, "leaf-path-output-shape-not-unique");
            continue;
        }
        slot.emplace(key.second, std::move(child));
    }
    children.clear();

    // 9. The bundle's output paths carry exactly what its drawing emits.
    for (auto& [token, b] : index.bundles) {
        std::vector<uint32_t> s;
        std::vector<PathSourceFragmentReference> q;
        for (const std::size_t i : b.path_records) {
            if (i >= view.records.size()) {
                b.plan.blockers.emplace_back("leaf-path-record-index-invalid");
                continue;
            }
            const auto& r = view.records[i];
            s.insert(s.end(), r.source_ids.begin(), r.source_ids.end());
            q.insert(q.end(), r.source_fragments.begin(), r.source_fragments.end());
        }
        // Null for a missing or ambiguous ownership record as well as for an unproven emission.
        // Both must fail the comparison below, which is why null is tested before exact is
        // dereferenced.
        const auto* exact = b.ownership == nullptr ? nullptr : detail::exact_emitted_path_fragments(*b.ownership);
        if (exact == nullptr || b.path_records.empty() ||
            !detail::source_id_sets_equal(s, fragment_source_ids(*exact)) || !detail::fragment_sets_equal(q, *exact)) {
            b.plan.blockers.emplace_back("leaf-path-record-ownership-not-exact");
        }
        // take_shape_children compares this list element by element with a sorted one, so it has
        // to be put in order before step 10.
        std::sort(b.path_records.begin(), b.path_records.end());
        b.path_records.erase(std::unique(b.path_records.begin(), b.path_records.end()), b.path_records.end());
    }

    // 10. The bundle plans.
    const detail::PaintOrderIndex paint_index(*input.object_index);
    for (auto& [token, b] : index.bundles) {
        SourceDrawingGroupPlan& plan = b.plan;
        // A token no child was stored for gets an empty map here, and each shape of the drawing is
        // then reported as missing.
        if (b.group != nullptr) take_shape_children(b, by_shape[token]);
        // Starting values for the minimum and maximum below. If no child is added, the first order
        // stays kNoPaintOrder and check_bundle_interleaving refuses the plan.
        plan.paint_order_first = kNoPaintOrder;
        plan.paint_order_last = 0;
        bool has_box = false;
        for (const SourceDrawingChildPlan& child : plan.children) {
            plan.source_ids.insert(plan.source_ids.end(), child.source_ids.begin(), child.source_ids.end());
            plan.paint_order_first = std::min(plan.paint_order_first, child.paint_order_first);
            plan.paint_order_last = std::max(plan.paint_order_last, child.paint_order_last);
            if (!detail::extend_bbox(plan.source_bbox, child.source_bbox, has_box)) {
                plan.blockers.emplace_back("child-bbox-invalid");
            }
        }
        // Must come before check_bundle_interleaving, which searches these ids by bisection to
        // tell the bundle's own objects from foreign ones.
        normalize_source_ids(plan.source_ids);
        const auto* exact = b.ownership == nullptr ? nullptr : detail::exact_emitted_path_fragments(*b.ownership);
        // Compares the sources the children bring with those the drawing emits. Step 9 did this
        // for the output paths; here it shows that turning paths into children lost or added none.
        if (exact == nullptr || !detail::source_id_sets_equal(plan.source_ids, fragment_source_ids(*exact))) {
            plan.blockers.emplace_back("leaf-path-source-closure-not-exact");
        }
        validate_group_geometry_claims(plan, state);
        check_bundle_interleaving(plan, view, paint_index, input.work);
        detail::normalize_strings(plan.blockers);
        b.has_compound_children = false;
        if (plan.blockers.empty()) {
            // Coalescing is tried on a copy, only to learn whether it would produce a compound
            // child. The plan keeps one child per shape, which the shape count in
            // build_leaf_image_path_output_groups relies on.
            std::vector<SourceDrawingChildPlan> copy = plan.children;
            coalesce_editable_children_in_output_order(copy, view, shapes);
            b.has_compound_children =
                std::any_of(copy.begin(), copy.end(), [](const SourceDrawingChildPlan& c) { return c.compound; });
        }
    }
    return index;
}

namespace {

// Keeps the two output tokens beside the plan, so that runs competing for one output can be found
// after all pairs are built.
struct LeafOutputCandidate {
    uint64_t picture_token = 0;
    uint64_t path_token = 0;
    SourceDrawingGroupPlan plan;
};

// Step 6.6: the two outputs can be stacked as one, on the picture's plane.
void check_leaf_layer_plane(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& state,
                            const base::PdfPageObjectIndex& index, const SourceOutputManifestRecord& m,
                            const SourceOutputManifestRecord* q, uint64_t picture, uint64_t path) {
    if (q == nullptr) {
        plan.blockers.emplace_back("leaf-image-path-output-plane-migration-required");
        return;
    }
    // On a shared plane no output has to change sides of the text; it is enough that nothing else
    // is stacked between the two. Outputs in front of the text go through the anchor inventory
    // check as well.
    if (m.behind_text == q->behind_text) {
        const int32_t lo = std::min(m.z, q->z);
        const int32_t hi = std::max(m.z, q->z);
        if (!m.behind_text) {
            validate_front_plane_anchor_inventory(
                plan, state, {picture, path}, lo, hi, "leaf-front-plane-anchor-inventory-inexact",
                "leaf-front-plane-cross-stack-order-unproven", "leaf-image-path-external-layer-interleaving");
        }
        // An output the body will not hold (nothing the builder can write) stands between nothing.
        for (const SourceOutputManifestRecord& other : state.manifest) {
            // Both ends of the range count. With the picture at z 3 and the drawing at z 7,
            // another emittable body output at 3, 5 or 7 on the same plane blocks the run, while
            // one at 9 does not.
            if (other.token == picture || other.token == path || !other.emittable ||
                other.page_number != state.page_number || other.placement != kPlacementBody || other.z_domain != 1 ||
                other.behind_text != m.behind_text || other.z < lo || other.z > hi) {
                continue;
            }
            plan.blockers.emplace_back("leaf-image-path-external-layer-interleaving");
            break;
        }
        return;
    }
    if (!m.behind_text) {
        // The drawing would move from behind the text to the picture's plane in front of it.
        validate_output_plane_migration(plan, state, index, m, picture, path, "leaf-image-path-output-plane-migration");
        return;
    }
    // Reached when the picture is behind the text and the drawing in front of it. Joining them on
    // the picture's plane would put the drawing behind the text, so the pair is refused.
    plan.blockers.emplace_back("leaf-image-path-output-plane-migration-direction-unsupported");
}

}  // namespace

std::vector<SourceDrawingGroupPlan> build_leaf_image_path_output_groups(const SourceDrawingCompileInput& input,
                                                                        const DmlOutputShapeIndex& shapes,
                                                                        const SourceDrawingPathClaimCache& claims) {
    const SourcePageOutputOwnershipState& state = *input.ownership;
    const SourceDrawingPaintView& view = *input.paint_view;
    const base::PdfPageObjectIndex& object_index = *input.object_index;

    // 1-2. The editable children of every output path, and the drawings' bundles.
    std::vector<uint64_t> all(view.records.size());
    // Every output path of the page is offered as a source of children; build_leaf_path_bundles
    // then sorts them out by drawing and shape.
    std::iota(all.begin(), all.end(), uint64_t{0});
    std::vector<SourceDrawingChildPlan> children;
    uint64_t counter = 0;
    append_editable_output_shape_children(all, {}, view, state, claims, children, counter);
    const LeafPathEvidenceIndex evidence = build_leaf_path_bundles(input, std::move(children), shapes);

    // 3.
    const detail::RecordMap records = detail::record_map(object_index);
    const detail::PaintOrderIndex paint_index(object_index);

    // 4-6. Each picture with each clean bundle painted right next to it.
    std::vector<LeafOutputCandidate> candidates;
    for (const SourceOutputOwnershipRecord& r : state.records) {
        // The pointer comparison demands that this record be the only one for its token, so two
        // records with one token are both skipped. The selection must also be exact and each
        // source lie outside any form.
        if (r.kind != kOutputPageImage || detail::unique_ownership_record(state, r.token) != &r || !r.complete ||
            !r.selection_exact || !leaf_sources_are_top_level(r.source_ids, records)) {
            continue;
        }
        const uint64_t picture = r.token;
        // A shared picture source does not end the loop. The result is kept and becomes a blocker
        // further down, so the pair still appears among the plans with its reason.
        bool exclusive = picture != 0 && !r.source_ids.empty() && !evidence.source_tokens.empty();
        for (std::size_t k = 0; exclusive && k < r.source_ids.size(); ++k) {
            exclusive = token_set_is(tokens_of(evidence.source_tokens, r.source_ids[k]), picture);
        }
        const SourceDrawingChildPlan picture_child =
            make_picture_child(r, object_index, "leaf-picture-" + std::to_string(picture));
        const SourceOutputManifestRecord* m = detail::unique_manifest_record(state, picture);
        if (m == nullptr || !picture_child.picture_exact || m->kind != kOutputPageImage ||
            m->page_number != state.page_number || m->placement != kPlacementBody) {
            continue;
        }
        for (const auto& [path, bundle] : evidence.bundles) {
            // Pairs that fail here leave no candidate at all, unlike those refused later, which
            // keep their blockers. Overlap of the boxes is only a first filter; the support check
            // below asks for full containment.
            if (!bundle.plan.blockers.empty() || bundle.has_compound_children ||
                !paint_ranges_are_adjacent(picture_child, bundle.plan) ||
                !source_bboxes_may_overlap(picture_child.source_bbox, bundle.plan.source_bbox)) {
                continue;
            }
            LeafOutputCandidate c;
            c.picture_token = picture;
            c.path_token = path;
            SourceDrawingGroupPlan& plan = c.plan;
            plan.kind = SourceDrawingUnitKind::kLeafImagePathRun;
            plan.covered_source_ids = bundle.plan.covered_source_ids;
            // The picture comes first and the drawing's shapes follow in shape order.
            plan.children.push_back(picture_child);
            plan.children.insert(plan.children.end(), bundle.plan.children.begin(), bundle.plan.children.end());
            finalize_group(plan, object_index, state, &paint_index, input.work);

            // Benefit: one picture and one drawing, every shape of the drawing a child.
            MixedGroupTokenSelection selection;
            // The detailed reasons of the token selection are dropped; a failure shows as the
            // single benefit blocker below.
            std::vector<std::string> scratch;
            const bool selected = collect_mixed_group_tokens(plan, selection, scratch);
            // A drawing of 3 shapes must give exactly 4 children, the picture and one for each
            // shape. At least two output objects must be there beforehand, or grouping would save
            // nothing.
            if (!selected || selection.picture_token != picture || picture == path || picture == 0 || path == 0 ||
                selection.path_token != path || bundle.group == nullptr ||
                plan.children.size() != bundle.group->shapes.size() + 1 || plan.output_objects_before < 2) {
                plan.blockers.emplace_back("leaf-image-path-benefit-unproven");
            }
            if (!picture_output_location_proven(input.page, *m, picture)) {
                plan.blockers.emplace_back("leaf-image-output-manifest-incomplete");
            }
            if (m->z_domain != 1) plan.blockers.emplace_back("leaf-image-inline-slot-required");
            if (m->in_text_flow) plan.blockers.emplace_back("leaf-image-paragraph-flow-migration-required");
            if (m->container != kContainerFloatingPageImage && m->container != kContainerBodyPageObject) {
                plan.blockers.emplace_back("leaf-image-container-migration-unproven");
            }
            check_leaf_layer_plane(plan, state, object_index, *m, bundle.manifest, picture, path);
            const olvan::common::ImageObject* image = find_unique_body_image_output(input.page, picture);
            // The picture must be found once in the body, have pixels proven opaque, and its box
            // must enclose the drawing's box completely. If any of this is missing, the picture
            // does not count as a full support for the drawing.
            if (image == nullptr || !image_pixels_are_proven_opaque(*image) ||
                !source_bbox_contains(picture_child.source_bbox, bundle.plan.source_bbox)) {
                plan.blockers.emplace_back("leaf-image-path-support-proof-pending");
            }
            detail::normalize_strings(plan.blockers);
            if (!exclusive) {
                plan.blockers.emplace_back("leaf-image-source-shared-between-outputs");
                detail::normalize_strings(plan.blockers);
            }
            // Built after finalize_group, because the id depends on the plan's source ids as well
            // as on the page and both tokens.
            plan.unit_id = stable_leaf_unit_id(input.page_number, plan.source_ids, picture, {path});
            plan.accepted = plan.blockers.empty();
            candidates.push_back(std::move(c));
        }
    }

    // 7. An output two accepted runs want is given to neither.
    std::map<uint64_t, int> uses;
    // Only accepted runs compete, so a refused pair cannot take an output away from a sound one.
    for (const auto& c : candidates) {
        if (!c.plan.accepted) continue;
        ++uses[c.picture_token];
        ++uses[c.path_token];
    }
    // The counts stay fixed while runs are refused, so the outcome does not depend on their order.
    // With accepted pairs 4-6, 4-9 and 5-9, tokens 4 and 9 are each used twice and all three are
    // refused, even though 5-9 would be free once 4-9 is gone.
    for (auto& c : candidates) {
        if (c.plan.accepted && (uses[c.picture_token] > 1 || uses[c.path_token] > 1)) {
            c.plan.blockers.emplace_back("leaf-output-token-shared");
            c.plan.accepted = false;
        }
    }

    // 8.
    std::vector<SourceDrawingGroupPlan> result;
    result.reserve(candidates.size());
    // Refused candidates are returned too, with accepted false and their blockers; callers must
    // test accepted before using a plan.
    for (auto& c : candidates) result.push_back(std::move(c.plan));
    return result;
}

std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_leaf_output_page(
    const SourceDrawingCompileInput& input, const DmlOutputShapeIndex& shapes,
    const SourceDrawingPathClaimCache& claims) {
    // The builders below dereference these pointers without a test and pair groups with tokens by
    // position, so any missing input or a difference in length gives an empty result. An empty
    // list therefore means either nothing to plan from or no pair found.
    if (input.object_index == nullptr || !input.object_index->valid() || input.paint_view == nullptr ||
        input.paint_view->records.empty() || input.ownership == nullptr || !input.ownership->enabled ||
        input.page == nullptr || input.drawing_path_groups == nullptr || input.drawing_path_group_tokens == nullptr ||
        input.drawing_path_groups->size() != input.drawing_path_group_tokens->size()) {
        return {};
    }
    std::vector<SourceDrawingGroupPlan> plans = build_leaf_image_path_output_groups(input, shapes, claims);
    // The plans come in the order of ownership records and bundle tokens and are sorted here
    // before they leave the planner.
    sort_source_drawing_plans(plans);
    return plans;
}

}  // namespace quarnel::conversion::docx
