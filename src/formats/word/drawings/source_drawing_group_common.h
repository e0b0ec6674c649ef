#pragma once
// What every drawing-group planner shares: set and box helpers, unit ids, group finalisation,
// the checks against the page's predicted Word anchors, the page's output-shape index and path
// claim cache, and the child builders.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/word/drawings/source_drawing_group_plan_types.h"
#include "formats/word/format/docx_ownership.h"

namespace quarnel::conversion::docx {

namespace detail {

void normalize_strings(std::vector<std::string>& values);
bool fragment_equal(const base::PathSourceFragmentReference& a, const base::PathSourceFragmentReference& b);
// `b` must be normalised.
bool fragment_sets_intersect(const std::vector<base::PathSourceFragmentReference>& a,
                             const std::vector<base::PathSourceFragmentReference>& b);
bool source_id_sets_equal(std::vector<uint32_t> a, std::vector<uint32_t> b);
bool fragment_sets_equal(std::vector<base::PathSourceFragmentReference> a,
                         std::vector<base::PathSourceFragmentReference> b);
// The emitted fragments of a drawing whose emission is proven; null otherwise.
const std::vector<base::PathSourceFragmentReference>* exact_emitted_path_fragments(
    const SourceOutputOwnershipRecord& record);
const SourceOutputOwnershipRecord* unique_ownership_record(const SourcePageOutputOwnershipState& state, uint64_t token);
const SourceOutputManifestRecord* unique_manifest_record(const SourcePageOutputOwnershipState& state, uint64_t token);
bool rect_valid(const olvan::common::Rect& r);
bool rects_overlap(const olvan::common::Rect& a, const olvan::common::Rect& b);
base::PdfSourceObjectBBox to_source_bbox(const olvan::common::Rect& r);
bool record_has_normal_blend(const SourceDrawingPaintRecord& record);
using RecordMap = std::unordered_map<uint32_t, const base::PdfSourceObjectRecord*>;
RecordMap record_map(const base::PdfPageObjectIndex& index);
uint32_t top_level_form_ancestor(uint32_t source_id, const RecordMap& records);
bool source_bbox_valid(const base::PdfSourceObjectBBox& box);
bool extend_bbox(base::PdfSourceObjectBBox& accumulated, const base::PdfSourceObjectBBox& add, bool& has_value);

// The page's painted objects (not forms) by paint order, for walks over a paint range.
class PaintOrderIndex {
public:
    explicit PaintOrderIndex(const base::PdfPageObjectIndex& index);
    // Calls `visit(record)` for every record painted in [first, last], in paint order; counts the
    // records visited into `work` when given.
    template <class Visit>
    void for_each_in(uint32_t first, uint32_t last, SourceDrawingPlanningWork* work, Visit&& visit) const {
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), first,
                                   [](const Entry& e, uint32_t v) { return e.order < v; });
        for (; it != sorted_.end() && it->order <= last; ++it) {
            if (work != nullptr) ++work->record_visits;
            visit(*it->record);
        }
    }

private:
    struct Entry {
        uint32_t order = 0;
        const base::PdfSourceObjectRecord* record = nullptr;
    };
    std::vector<Entry> sorted_;
};

}  // namespace detail

// Unit ids and finalisation.
std::string stable_unit_id(int page_number, SourceDrawingUnitKind kind, const std::vector<uint32_t>& source_ids);
std::string stable_leaf_unit_id(int page_number, const std::vector<uint32_t>& source_ids, uint64_t anchor_token,
                                const std::vector<uint64_t>& path_tokens);
bool source_is_descendant_of(uint32_t id, uint32_t ancestor, const detail::RecordMap& records);
bool source_bboxes_may_overlap(const base::PdfSourceObjectBBox& a, const base::PdfSourceObjectBBox& b);
bool source_bbox_overlaps_visible_text(const base::PdfSourceObjectBBox& box, const base::PdfPageObjectIndex& index);
void validate_group_geometry_claims(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& ownership);
// `paint_index` may be null (then every record of `index` is walked for interleaving).
void finalize_group(SourceDrawingGroupPlan& plan, const base::PdfPageObjectIndex& index,
                    const SourcePageOutputOwnershipState& ownership,
                    const detail::PaintOrderIndex* paint_index = nullptr, SourceDrawingPlanningWork* work = nullptr);
// Appends `reason`, normalises the blockers and clears `accepted`.
void block_group(SourceDrawingGroupPlan& plan, std::string reason);

// Checks against the page's predicted anchors.
void validate_front_plane_anchor_inventory(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& state,
                                           const std::vector<uint64_t>& tokens, int32_t z_low, int32_t z_high,
                                           const char* inexact, const char* cross_stack, const char* interleaving);
void validate_document_content_plane_migration(SourceDrawingGroupPlan& plan,
                                               const SourcePageOutputOwnershipState& state, const char* inexact,
                                               const char* interleaving);
void require_exact_page_anchor_inventory(SourceDrawingPagePlan& page_plan, const SourcePageOutputOwnershipState& state);

// One emitted DrawingML shape of the page.
struct DmlOutputShapeRecord {
    uint64_t output_token = 0;
    uint64_t shape_index = 0;
    uint64_t group_position = 0;  // position of its drawing among the page's drawings
    uint64_t geometry_count = 0;
    qeldocx::model::RectEmu rect;
};
using OutputShapeKey = std::pair<uint64_t, uint64_t>;
using DmlOutputShapeIndex = std::map<OutputShapeKey, DmlOutputShapeRecord>;

// `complete` (preset false by the caller) says whether the index names every shape once.
DmlOutputShapeIndex build_dml_output_shape_index(const SourceDrawingCompileInput& input, bool& complete);

// The geometry claims of each paint record on the emitted shapes, worked out on first use.
class SourceDrawingPathClaimCache {
public:
    SourceDrawingPathClaimCache(const SourceDrawingPaintView& snapshot,
                                const SourcePageOutputOwnershipState& ownership);
    const std::vector<SourceDrawingGeometryClaim>& claims_for(uint64_t record) const;
    const std::vector<std::string>& blockers_for(uint64_t record) const;

private:
    struct Entry {
        bool ready = false;
        std::vector<SourceDrawingGeometryClaim> claims;
        std::vector<std::string> blockers;
    };
    const Entry& entry(uint64_t record) const;

    const SourceDrawingPaintView& snapshot_;
    const SourcePageOutputOwnershipState& ownership_;
    // The one ownership record of each token (null where a token has several).
    std::unordered_map<uint64_t, const SourceOutputOwnershipRecord*> by_token_;
    mutable std::vector<Entry> entries_;
    std::vector<SourceDrawingGeometryClaim> no_claims_;
    std::vector<std::string> invalid_index_;
};

OutputShapeKey output_shape_key(const SourceDrawingGeometryClaim& claim);
std::vector<OutputShapeKey> output_shape_keys(const std::vector<SourceDrawingGeometryClaim>& claims);
bool single_output_shape_key(const SourceDrawingChildPlan& child, OutputShapeKey& key);
bool claims_cover_complete_output_shapes(const std::vector<SourceDrawingGeometryClaim>& claims,
                                         const SourcePageOutputOwnershipState& ownership);
bool ownership_covers_drawing_group(const SourceOutputOwnershipRecord& record,
                                    const qeldocx::model::DrawingPathGroupProperties& group);

// Child builders.
void append_editable_output_shape_children(const std::vector<uint64_t>& records, const std::vector<uint64_t>& skip,
                                           const SourceDrawingPaintView& snapshot,
                                           const SourcePageOutputOwnershipState& ownership,
                                           const SourceDrawingPathClaimCache& claims,
                                           std::vector<SourceDrawingChildPlan>& children, uint64_t& counter);
// Children in emitted output order (by their first claimed shape).
void coalesce_editable_children_in_output_order(std::vector<SourceDrawingChildPlan>& children,
                                                const SourceDrawingPaintView& snapshot,
                                                const DmlOutputShapeIndex& shapes);
SourceDrawingChildPlan make_path_child(const std::vector<uint64_t>& records, const SourceDrawingPaintView& snapshot,
                                       const SourcePageOutputOwnershipState& ownership,
                                       const SourceDrawingPathClaimCache& claims, std::string child_id, bool raster,
                                       std::optional<OutputShapeKey> key);

// A picture output taken into a group as it is.
SourceDrawingChildPlan make_picture_child(const SourceOutputOwnershipRecord& record,
                                          const base::PdfPageObjectIndex& index, std::string child_id);

// The group of one form XObject's outputs (its paths' editable shapes and the pictures wholly
// inside it), finalised; `records` are its paint records.
SourceDrawingGroupPlan build_form_group(const base::PdfSourceObjectRecord& form, const std::vector<uint64_t>& records,
                                        const SourceDrawingPaintView& snapshot,
                                        const SourcePageOutputOwnershipState& ownership,
                                        const SourceDrawingPathClaimCache& claims,
                                        const base::PdfPageObjectIndex& index, const detail::RecordMap& record_map,
                                        int page_number, const detail::PaintOrderIndex* paint_index = nullptr,
                                        SourceDrawingPlanningWork* work = nullptr);

// Multi-token vector evaluation of a path unit, and the refusal of tokens two units share.
void evaluate_multi_token_vector_group(SourceDrawingGroupPlan& plan, const SourceDrawingCompileInput& input);
void reject_shared_vector_group_tokens(std::vector<SourceDrawingGroupPlan>& plans);

}  // namespace quarnel::conversion::docx
