/*
 * Shared tools for planning drawing groups: comparisons of ids and fragments, box tests, lookups,
 * stable unit ids and the checks that decide on a plan. finalize_group orders the children,
 * derives the totals, has the geometry claims validated and looks for foreign objects in the
 * group's paint range. The anchor and document content checks compare a plan with what Word places
 * on the page. The validate functions only append to the blockers; the accepted flag is set by
 * finalize_group and withdrawn by block_group.
 */
#include "formats/word/drawings/source_drawing_group_common.h"

#include "formats/word/format/docx_ownership.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

namespace quarnel::conversion::docx {

using base::PathSourceFragmentReference;
using base::PdfPageObjectIndex;
using base::PdfSourceObjectBBox;
using base::PdfSourceObjectRecord;
using base::PdfSourceObjectType;

// The names are part of the ids made by stable_unit_id, so a changed name changes the ids of that
// kind. The atomic picture planner spells its kind's name in a constant of its own, which has to
// match the one here.
const char* source_drawing_group_unit_kind_to_string(SourceDrawingUnitKind kind) {
    switch (kind) {
        case SourceDrawingUnitKind::kSinglePathSource:
            return "single_path_source";
        case SourceDrawingUnitKind::kPathDependencyComponent:
            return "path_dependency_component";
        case SourceDrawingUnitKind::kFormSubtree:
            return "form_subtree";
        case SourceDrawingUnitKind::kLeafImagePathRun:
            return "leaf_image_path_run";
        case SourceDrawingUnitKind::kAtomicFallbackPictureRun:
            return "atomic_fallback_picture_run";
    }
    // The switch has no default, which lets a compiler warn about a kind without a name. A value
    // outside the enum ends here.
    return "unknown";
}

// The ids are compared as text, so a plan of page 10 comes before one of page 2.
void sort_source_drawing_plans(std::vector<SourceDrawingGroupPlan>& plans) {
    std::sort(plans.begin(), plans.end(),
              [](const SourceDrawingGroupPlan& a, const SourceDrawingGroupPlan& b) { return a.unit_id < b.unit_id; });
}

namespace detail {

// std::unique drops only equal neighbours, so the sort has to come first.
void normalize_strings(std::vector<std::string>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The count is compared too: fragment 0 of 2 and fragment 0 of 3 are cuts of a different division
// and not equal.
bool fragment_equal(const PathSourceFragmentReference& a, const PathSourceFragmentReference& b) {
    return a.source_id == b.source_id && a.fragment_index == b.fragment_index && a.fragment_count == b.fragment_count;
}

// The second list must be sorted by fragment_less for the binary search; the first may be in any
// order. An empty list on either side gives false.
bool fragment_sets_intersect(const std::vector<PathSourceFragmentReference>& a,
                             const std::vector<PathSourceFragmentReference>& b) {
    if (a.empty() || b.empty()) return false;
    for (const auto& f : a) {
        if (std::binary_search(b.begin(), b.end(), f, fragment_less)) return true;
    }
    return false;
}

// Works on copies, as it reorders them. Order and repeats don't count, so 5, 3, 3 equals 3, 5.
bool source_id_sets_equal(std::vector<uint32_t> a, std::vector<uint32_t> b) {
    normalize_source_ids(a);
    normalize_source_ids(b);
    return a == b;
}

bool fragment_sets_equal(std::vector<PathSourceFragmentReference> a, std::vector<PathSourceFragmentReference> b) {
    normalize_fragments(a);
    normalize_fragments(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!fragment_equal(a[i], b[i])) return false;
    }
    return true;
}

// Null means that the record is no path drawing or has no exact partition. An exact drawing
// without fragments gives a pointer to an empty vector, so callers must test both. The pointer
// lives as long as the record.
const std::vector<PathSourceFragmentReference>* exact_emitted_path_fragments(const SourceOutputOwnershipRecord& r) {
    return r.kind == kOutputPathDrawing && r.partition_exact ? &r.emitted_fragments : nullptr;
}

// Null stands for no record as well as for several, so a caller never works with an arbitrary one
// of two duplicates. The pointer refers into the state.
const SourceOutputOwnershipRecord* unique_ownership_record(const SourcePageOutputOwnershipState& state,
                                                           uint64_t token) {
    const SourceOutputOwnershipRecord* found = nullptr;
    for (const auto& r : state.records) {
        if (r.token != token) continue;
        if (found != nullptr) return nullptr;
        found = &r;
    }
    return found;
}

// Follows the same rule as unique_ownership_record: a second manifest record with the token gives
// null.
const SourceOutputManifestRecord* unique_manifest_record(const SourcePageOutputOwnershipState& state, uint64_t token) {
    const SourceOutputManifestRecord* found = nullptr;
    for (const auto& r : state.manifest) {
        if (r.token != token) continue;
        if (found != nullptr) return nullptr;
        found = &r;
    }
    return found;
}

namespace {
// Infinity is above the largest float, and a comparison with NaN is false, so both are refused by
// the one test.
bool finite(float v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }
}  // namespace

// The comparisons are strict, so a rectangle without width or height is not valid.
bool rect_valid(const olvan::common::Rect& r) {
    return finite(r.left) && finite(r.top) && finite(r.right) && finite(r.bottom) && r.left < r.right &&
           r.top < r.bottom;
}

// Rectangles that only touch overlap, such as 0 to 10 and 10 to 20. An invalid one overlaps
// nothing here, whereas source_bboxes_may_overlap answers true for an invalid box.
bool rects_overlap(const olvan::common::Rect& a, const olvan::common::Rect& b) {
    return rect_valid(a) && rect_valid(b) && a.right >= b.left && a.left <= b.right && a.bottom >= b.top &&
           a.top <= b.bottom;
}

PdfSourceObjectBBox to_source_bbox(const olvan::common::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Matches just these spellings; a record that names no mode is taken as normal.
bool record_has_normal_blend(const SourceDrawingPaintRecord& record) {
    return record.blend_mode.empty() || record.blend_mode == "normal" || record.blend_mode == "Normal";
}

// emplace keeps the first record of an id and ignores later ones. The values point into the index,
// which must outlive the map and leave its records in place.
RecordMap record_map(const PdfPageObjectIndex& index) {
    RecordMap map;
    map.reserve(index.records().size());
    for (const auto& r : index.records()) map.emplace(r.source_id, &r);
    return map;
}

// Climbs the parent chain and keeps the last form it meets, which is the outermost. A path in form
// 5 that lies in form 2 gives 2, a form without a parent gives itself, and 0 means that no form
// was met.
uint32_t top_level_form_ancestor(uint32_t source_id, const RecordMap& records) {
    uint32_t result = 0;
    std::unordered_set<uint32_t> visited;
    for (uint32_t current = source_id; current != 0;) {
        // Ends the climb when parents form a loop, which would never reach 0.
        if (!visited.insert(current).second) break;
        const auto it = records.find(current);
        // An unknown parent also ends the climb, and the outermost form found so far stands.
        if (it == records.end()) break;
        if (it->second->type == PdfSourceObjectType::kForm) result = current;
        current = it->second->parent_source_id;
    }
    return result;
}

bool source_bbox_valid(const PdfSourceObjectBBox& b) {
    return finite(b.x0) && finite(b.y0) && finite(b.x1) && finite(b.y1) && !b.is_empty();
}

// The first valid box is copied instead of merged. Otherwise a box that starts at zeros would pull
// the union to the origin: 10 to 20 would become 0 to 20. An invalid box changes nothing and gives
// false.
bool extend_bbox(PdfSourceObjectBBox& accumulated, const PdfSourceObjectBBox& add, bool& has_value) {
    if (!source_bbox_valid(add)) return false;
    if (has_value) {
        accumulated.x0 = std::min(accumulated.x0, add.x0);
        accumulated.y0 = std::min(accumulated.y0, add.y0);
        accumulated.x1 = std::max(accumulated.x1, add.x1);
        accumulated.y1 = std::max(accumulated.y1, add.y1);
    } else {
        accumulated = add;
        has_value = true;
    }
    return true;
}

// Lists the records by paint order for lookups by range. Forms are left out, as the interleaving
// check passes over them anyway, and negative orders must go before the cast to unsigned. The
// entries point into the index, which has to outlive this object.
PaintOrderIndex::PaintOrderIndex(const PdfPageObjectIndex& index) {
    sorted_.reserve(index.records().size());
    for (const auto& r : index.records()) {
        if (r.type == PdfSourceObjectType::kForm || r.paint_order < 0) continue;
        sorted_.push_back({static_cast<uint32_t>(r.paint_order), &r});
    }
    std::stable_sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
}

}  // namespace detail

namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t fnv_step(uint64_t hash, uint64_t value) { return (hash ^ value) * kFnvPrime; }

// The digits are gathered lowest first and reversed at the end, so 47 is collected as f, 2 and
// returned as 2f. Zero needs its own branch, because the loop would return an empty string.
std::string hex(uint64_t v) {
    static const char* digits = "0123456789abcdef";
    if (v == 0) return "0";
    std::string out;
    while (v != 0) {
        out.push_back(digits[v & 15]);
        v >>= 4;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Maps a negative order to the one value callers test for, instead of letting the cast make a
// large number that looks real.
uint32_t paint_order_of(const PdfSourceObjectRecord& r) {
    return r.paint_order < 0 ? kNoPaintOrder : static_cast<uint32_t>(r.paint_order);
}

// Boxes that share only an edge or a corner meet. Validity is not tested, so callers do that
// first.
bool boxes_meet(const PdfSourceObjectBBox& a, const PdfSourceObjectBBox& b) {
    return b.x1 >= a.x0 && a.x1 >= b.x0 && b.y1 >= a.y0 && b.y0 <= a.y1;
}

}  // namespace

// The hash depends on the order of the ids, so the same sources give the same id only if they are
// passed in a fixed order, such as sorted. Output tokens play no part.
std::string stable_unit_id(int page_number, SourceDrawingUnitKind kind, const std::vector<uint32_t>& source_ids) {
    uint64_t hash = kFnvBasis;
    for (uint32_t id : source_ids) hash = fnv_step(hash, id);
    return "source-drawing-p" + std::to_string(page_number) + "-" + source_drawing_group_unit_kind_to_string(kind) +
           "-" + hex(hash);
}

// The tokens appear in the text and in the hash, the source ids in the hash only. On page 2,
// anchor 7 with paths 8 and 9 gives source-drawing-p2-leaf_image_path_run-7-8-9- followed by the
// hash.
std::string stable_leaf_unit_id(int page_number, const std::vector<uint32_t>& source_ids, uint64_t anchor_token,
                                const std::vector<uint64_t>& path_tokens) {
    uint64_t hash = kFnvBasis;
    for (uint32_t id : source_ids) hash = fnv_step(hash, id);
    hash = fnv_step(hash, anchor_token);
    std::string id =
        "source-drawing-p" + std::to_string(page_number) + "-leaf_image_path_run-" + std::to_string(anchor_token);
    for (uint64_t t : path_tokens) {
        hash = fnv_step(hash, t);
        id += "-" + std::to_string(t);
    }
    return id + "-" + hex(hash);
}

// An id counts as its own descendant, because it is compared before the step to its parent, and
// this holds even if the map doesn't know it. A loop or an unknown parent ends the search with
// false.
bool source_is_descendant_of(uint32_t id, uint32_t ancestor, const detail::RecordMap& records) {
    if (id == 0) return false;
    std::unordered_set<uint32_t> visited;
    for (uint32_t current = id;;) {
        if (!visited.insert(current).second) return false;
        if (current == ancestor) return true;
        const auto it = records.find(current);
        if (it == records.end()) return false;
        current = it->second->parent_source_id;
        if (current == 0) return false;
    }
}

// A box that can't be judged gives true, since nothing proves the two apart.
bool source_bboxes_may_overlap(const PdfSourceObjectBBox& a, const PdfSourceObjectBBox& b) {
    if (!detail::source_bbox_valid(a) || !detail::source_bbox_valid(b)) return true;
    return boxes_meet(a, b);
}

// Errs towards an overlap: an invalid box, be it the argument's or that of any visible text on the
// page, gives true. Text without the visible flag is passed over.
bool source_bbox_overlaps_visible_text(const PdfSourceObjectBBox& box, const PdfPageObjectIndex& index) {
    if (!detail::source_bbox_valid(box)) return true;
    for (const auto& r : index.records()) {
        if (r.type != PdfSourceObjectType::kText || !PdfPageObjectIndex::has_flag(r, base::kVisibleText)) continue;
        if (!detail::source_bbox_valid(r.bbox)) return true;
        if (boxes_meet(box, r.bbox)) return true;
    }
    return false;
}

namespace {
using GeometryKey = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;
GeometryKey geometry_key(const SourceDrawingGeometryClaim& c) {
    return {c.output_token, c.shape_index, c.geometry_begin, c.geometry_end};
}
}  // namespace

// Proves that the plan takes the path drawings it touches as a whole: the claims of its children
// must equal the partitions recorded for the claimed tokens. Ranges are compared as they are, not
// by what they cover. Claims of 0 to 4 and 4 to 6 match a record of those two, but not one of 0 to
// 6, nor one that also holds 6 to 9.
void validate_group_geometry_claims(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& ownership) {
    std::set<uint64_t> tokens;
    // A multiset keeps repeats, so a range claimed twice doesn't pass for one recorded once.
    std::multiset<GeometryKey> claimed;
    for (const auto& child : plan.children) {
        for (const auto& claim : child.geometry_claims) {
            if (!claim.valid()) {
                plan.blockers.emplace_back("group-geometry-claim-invalid");
                continue;
            }
            tokens.insert(claim.output_token);
            claimed.insert(geometry_key(claim));
        }
    }
    std::multiset<GeometryKey> expected;
    for (uint64_t token : tokens) {
        const SourceOutputOwnershipRecord* record = nullptr;
        for (const auto& r : ownership.records) {
            if (r.token == token) {
                record = &r;
                break;
            }
        }
        if (record == nullptr || record->kind != kOutputPathDrawing || !record->complete || !record->partition_exact) {
            plan.blockers.emplace_back("group-output-ownership-incomplete");
            // The token's claims are then left without a counterpart, so the comparison at the end
            // fails as well.
            continue;
        }
        for (const auto& p : record->path_shape_partitions) {
            if (p.exact && p.range_begin < p.range_end) {
                expected.insert({token, p.shape_index, p.range_begin, p.range_end});
            } else {
                plan.blockers.emplace_back("group-output-partition-incomplete");
            }
        }
    }
    if (expected != claimed) plan.blockers.emplace_back("group-geometry-claim-not-exact");
}

// Recomputes ids, paint range and object counts from the children, runs the checks and sets
// accepted. Blockers already in the plan are kept and count against it. The two geometry counts
// are added to what the plan holds, so the function suits one call on a fresh plan. The paint
// index and the work counter may be null.
void finalize_group(SourceDrawingGroupPlan& plan, const PdfPageObjectIndex& index,
                    const SourcePageOutputOwnershipState& ownership, const detail::PaintOrderIndex* paint_index,
                    SourceDrawingPlanningWork* work) {
    auto child_less = [](const SourceDrawingChildPlan& a, const SourceDrawingChildPlan& b) {
        if (a.paint_order_first != b.paint_order_first) return a.paint_order_first < b.paint_order_first;
        if (a.paint_order_last != b.paint_order_last) return a.paint_order_last < b.paint_order_last;
        return a.child_id < b.child_id;
    };
    std::stable_sort(plan.children.begin(), plan.children.end(), child_less);

    plan.source_ids.clear();
    plan.paint_order_first = kNoPaintOrder;
    plan.paint_order_last = 0;
    bool has_box = false;
    for (const auto& child : plan.children) {
        plan.source_ids.insert(plan.source_ids.end(), child.source_ids.begin(), child.source_ids.end());
        plan.paint_order_first = std::min(plan.paint_order_first, child.paint_order_first);
        plan.paint_order_last = std::max(plan.paint_order_last, child.paint_order_last);
        if (!detail::extend_bbox(plan.source_bbox, child.source_bbox, has_box)) {
            plan.blockers.emplace_back("child-bbox-invalid");
        }
        if (child.kind == SourceDrawingChildKind::kBlocked) plan.blockers.emplace_back("child-blocked");
        if (!child.blockers.empty()) plan.blockers.emplace_back("child-evidence-incomplete");
    }
    normalize_source_ids(plan.source_ids);

    validate_group_geometry_claims(plan, ownership);

    std::set<uint64_t> all_tokens;
    std::set<uint64_t> picture_tokens;
    std::set<OutputShapeKey> shape_keys;
    std::set<GeometryKey> geometry_keys;
    std::set<GeometryKey> vector_geometry_keys;
    std::map<OutputShapeKey, std::set<std::string>> raster_keys;
    std::set<OutputShapeKey> vector_shape_keys;
    bool any_raster = false;
    bool any_vector = false;
    uint64_t after = 0;
    for (const auto& child : plan.children) {
        const bool vector = child.kind == SourceDrawingChildKind::kVectorPath;
        const bool raster = child.kind == SourceDrawingChildKind::kRasterPaths;
        any_vector = any_vector || vector;
        any_raster = any_raster || raster;
        // Children of other kinds, blocked ones among them, don't count as objects that will be
        // written.
        if (vector || raster || child.kind == SourceDrawingChildKind::kPicture) ++after;
        all_tokens.insert(child.output_tokens.begin(), child.output_tokens.end());
        if (child.kind == SourceDrawingChildKind::kPicture) {
            picture_tokens.insert(child.output_tokens.begin(), child.output_tokens.end());
        }
        for (const auto& claim : child.geometry_claims) {
            if (claim.output_token == 0) continue;
            all_tokens.insert(claim.output_token);
            const OutputShapeKey key{claim.output_token, claim.shape_index};
            shape_keys.insert(key);
            geometry_keys.insert(geometry_key(claim));
            if (vector) {
                vector_shape_keys.insert(key);
                vector_geometry_keys.insert(geometry_key(claim));
            }
            if (raster) raster_keys[key].insert(child.child_id);
        }
    }
    for (const auto& [key, ids] : raster_keys) {
        // A shape turned into a raster must belong to one child only. If a second raster child or
        // a vector child claimed part of it, the shape would be drawn in two places. Sharing a
        // shape among vector children alone is allowed.
        if (vector_shape_keys.count(key) != 0 || ids.size() != 1)
            plan.blockers.emplace_back("group-output-shape-split");
    }
    // Before grouping, each picture output and each claimed shape counts as one object; afterwards
    // each written child does. Three shapes merged into one raster child go from 3 to 1.
    plan.output_objects_before = picture_tokens.size() + shape_keys.size();
    plan.output_objects_after = after;
    // The set holds a range once however many children claim it, so ranges 0 to 4 and 6 to 9 add 7
    // in total.
    for (const auto& [t, s, b, e] : geometry_keys) plan.claimed_geometry_count += e - b;
    for (const auto& [t, s, b, e] : vector_geometry_keys) plan.vector_geometry_count += e - b;

    if (!any_raster) {
        // Without a raster it is enough to join two outputs or to lower the count. A single output
        // whose two shapes become two children stays at 2 and is blocked.
        if (all_tokens.size() < 2 && plan.output_objects_before <= plan.output_objects_after) {
            plan.blockers.emplace_back("no-top-level-object-reduction");
        }
    } else {
        // With a raster, joining outputs is not enough: the count has to fall, and a vector child
        // has to remain beside the raster.
        if (plan.output_objects_before <= plan.output_objects_after)
            plan.blockers.emplace_back("no-word-object-reduction");
        if (!any_vector) plan.blockers.emplace_back("whole-unit-raster-not-hybrid");
    }

    // The group is written in one place, so a foreign object painted within its range would end up
    // before or after all of it. In a group of orders 10 to 20, foreign text at 15 blocks and text
    // at 21 does not.
    if (plan.paint_order_first != kNoPaintOrder) {
        auto check = [&](const PdfSourceObjectRecord& r) {
            if (r.type == PdfSourceObjectType::kForm) return;
            const uint32_t order = paint_order_of(r);
            if (order == kNoPaintOrder || order < plan.paint_order_first || order > plan.paint_order_last) return;
            // Both lists must be sorted for the search. The source ids were normalized above, but
            // the covered ones have to arrive sorted.
            if (std::binary_search(plan.source_ids.begin(), plan.source_ids.end(), r.source_id) ||
                std::binary_search(plan.covered_source_ids.begin(), plan.covered_source_ids.end(), r.source_id)) {
                return;
            }
            switch (r.type) {
                case PdfSourceObjectType::kPath:
                    plan.blockers.emplace_back("external-path-interleaving");
                    break;
                case PdfSourceObjectType::kText:
                    plan.blockers.emplace_back("external-text-interleaving");
                    break;
                default:
                    plan.blockers.emplace_back("external-graphic-interleaving");
                    break;
            }
        };
        // The index holds neither forms nor records without an order, and check ignores those as
        // well, so nothing it would report is lacking there. Without the index, the records of the
        // whole page are visited.
        if (paint_index != nullptr) {
            paint_index->for_each_in(plan.paint_order_first, plan.paint_order_last, work, check);
        } else {
            for (const auto& r : index.records()) {
                if (work != nullptr) ++work->record_visits;
                check(r);
            }
        }
    }
    detail::normalize_strings(plan.blockers);
    std::stable_sort(plan.children.begin(), plan.children.end(), child_less);
    // A plan without children is refused even if no check found a blocker.
    plan.accepted = !plan.children.empty() && plan.blockers.empty();
}

// Takes back the acceptance together with adding the reason, so the flag and the list can't
// disagree after the call.
void block_group(SourceDrawingGroupPlan& plan, std::string reason) {
    plan.blockers.push_back(std::move(reason));
    detail::normalize_strings(plan.blockers);
    plan.accepted = false;
}

// ---- Anchor inventory ----

namespace {

// A prediction of the body: its placement is the page body and it is an anchor of the body.
bool is_body_anchor(const WordAnchorBarrierPredictionRecord& p) { return p.layer.scope == 1 && p.rect_known; }

}  // namespace

// Checks that the given outputs can become one object in front of the text: each needs exactly one
// exact body anchor, and no foreign front anchor may lie from z_low to z_high, ends included. For
// 5 to 9, a foreign anchor at 9 blocks and one at 10 does not. The caller supplies the reason
// strings.
void validate_front_plane_anchor_inventory(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& state,
                                           const std::vector<uint64_t>& tokens, int32_t z_low, int32_t z_high,
                                           const char* inexact, const char* cross_stack, const char* interleaving) {
    // An incomplete inventory may lack the very anchor that interleaves, so going through the rest
    // would prove nothing.
    if (!state.body_inventory.complete) {
        plan.blockers.emplace_back(inexact);
        return;
    }
    std::map<uint64_t, int> counts;
    // Starting at 0 lets a token without any prediction show up in the count at the end.
    for (uint64_t t : tokens) counts[t] = 0;
    for (const auto& p : state.anchor_predictions) {
        if (!is_body_anchor(p)) continue;
        // A foreign anchor of inexact order blocks too, since it can't be shown to lie outside the
        // range.
        if (!p.order_exact) {
            plan.blockers.emplace_back(inexact);
            continue;
        }
        if (!word_layer_fact_has_exact_anchor_order(p.layer)) {
            plan.blockers.emplace_back(inexact);
            continue;
        }
        const auto it = counts.find(p.token);
        if (p.token != 0 && it != counts.end()) {
            ++it->second;
            if (p.layer.z_domain != 1) plan.blockers.emplace_back(inexact);
            continue;
        }
        // Anchors behind the text can't come between objects in front of it. This has to be tested
        // before the domain, or one of them in another domain would block the plan.
        if (word_layer_fact_is_behind_text(p.layer)) continue;
        if (p.layer.z_domain != 1) {
            // A z value of another domain can't be compared with the range, so the anchor blocks
            // wherever it lies.
            plan.blockers.emplace_back(cross_stack);
        } else if (word_layer_fact_is_in_front_of_text(p.layer)) {
            if (z_low <= p.layer.z && p.layer.z <= z_high) plan.blockers.emplace_back(interleaving);
        } else {
            plan.blockers.emplace_back(inexact);
        }
    }
    for (const auto& [token, count] : counts) {
        // 0 means that no exact anchor was found, 2 or more that the anchor is ambiguous. Both
        // give the same string, so the first case ends the loop.
        if (count != 1) {
            plan.blockers.emplace_back(inexact);
            break;
        }
    }
}

// Looks at document content on the page that the group's box may touch. Content with a proven
// place in the stack gets the interleaving reason, and content with any doubt gets the inexact
// one, so either blocks the plan.
void validate_document_content_plane_migration(SourceDrawingGroupPlan& plan,
                                               const SourcePageOutputOwnershipState& state, const char* inexact,
                                               const char* interleaving) {
    for (const auto& d : state.document_content) {
        if (d.page_number != state.page_number) continue;
        const auto& r = d.rect;
        const auto& b = plan.source_bbox;
        // Only two valid boxes can prove that they lie apart. A shared edge still counts as
        // contact, and an invalid box on either side leads on to a blocker.
        if (detail::source_bbox_valid(b) && r.left < r.right && r.top < r.bottom &&
            (r.right < b.x0 || b.x1 < r.left || r.bottom < b.y0 || b.y1 < r.top)) {
            continue;
        }
        const WordLayerFact& f = d.layer;
        const bool proven = f.scope_known && f.container_known && f.z_domain_known && f.plane_known && f.scope == 1 &&
                            f.container == kContainerFlowTable && f.z_domain == 3;
        if (proven && f.plane == 2 && d.rect_known && d.rect_valid) {
            plan.blockers.emplace_back(interleaving);
        } else {
            plan.blockers.emplace_back(inexact);
        }
    }
}

// One inexact body anchor, or an incomplete inventory, withdraws the accepted plans of the whole
// page, wherever the anchor lies. Plans refused earlier keep their reasons and don't get this one.
void require_exact_page_anchor_inventory(SourceDrawingPagePlan& page_plan,
                                         const SourcePageOutputOwnershipState& state) {
    bool exact = state.body_inventory.complete;
    for (const auto& p : state.anchor_predictions) {
        if (!exact) break;
        if (!is_body_anchor(p)) continue;
        exact = p.order_exact && p.rect_exact && word_layer_fact_has_exact_anchor_order(p.layer);
    }
    if (exact) return;
    for (auto& plan : page_plan.groups) {
        if (!plan.accepted) continue;
        block_group(plan, "page-word-anchor-inventory-inexact");
    }
}

}  // namespace quarnel::conversion::docx
