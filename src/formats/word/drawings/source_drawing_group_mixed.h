#pragma once
// Mixed drawing groups: one picture output and one drawing of paths joined into one group. The
// evidence they need (which two outputs, whether the two can share one slot of Word's stacking
// order) and the small predicates of pictures painted next to paths; and the page planner of
// form figures that hold both.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/word/drawings/source_drawing_group_common.h"

namespace quarnel::conversion::docx {

struct MixedGroupTokenSelection {
    uint64_t picture_token = 0;  // the one token of the plan's picture children
    uint64_t path_token = 0;     // the one token of the plan's vector path children
};

// The two tokens of `plan`; appends the refusals to `blockers` and leaves `selection` as it was
// when `blockers` is not empty after the children were read (whatever put entries there).
bool collect_mixed_group_tokens(const SourceDrawingGroupPlan& plan, MixedGroupTokenSelection& selection,
                                std::vector<std::string>& blockers);
// The two outputs can share one slot: both proven, both anchored in the body of this page, on one
// plane, with no other anchored output of that plane stacked between them. Appends refusals to
// the plan's blockers; a plan that already has blockers is not examined.
void validate_mixed_group_output_slot(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& state);
// The same for a form figure of the page `input` describes, where the picture may also float from
// the page's column (its place proven there), and a drawing behind the text may rise to the
// plane of a picture in front of it when nothing it would cover or pass proves it must not.
void validate_mixed_form_output_slot(SourceDrawingGroupPlan& plan, const SourceDrawingCompileInput& input);

// The picture stands where its predicted output `m` says: the one image of the page with its
// token, in the container the prediction names.
bool picture_output_location_proven(const olvan::common::Page* page, const SourceOutputManifestRecord& m,
                                    uint64_t token);
// The drawing of `path` would move from behind the text to the plane of the picture `m` in front
// of it, at the picture's place in the stacking order: it must cover no visible text and pass
// no other output of the page. Refusals are `prefix` with "-visible-text-overlap",
// "-document-content-inventory-inexact", "-document-content-interleaving", "-inventory-inexact",
// "-cross-stack-order-unproven" or "-external-layer-interleaving".
void validate_output_plane_migration(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& state,
                                     const base::PdfPageObjectIndex& index, const SourceOutputManifestRecord& m,
                                     uint64_t picture, uint64_t path, const std::string& prefix);

// Every id names a source object that is neither a form nor inside one; false for none.
bool leaf_sources_are_top_level(const std::vector<uint32_t>& ids, const detail::RecordMap& records);
// The child is painted right before or right after the plan (no gap, no overlap).
bool paint_ranges_are_adjacent(const SourceDrawingChildPlan& child, const SourceDrawingGroupPlan& plan);
// The one picture of the page's columns, floating frames or page pictures carrying `token`; null
// for none or several.
const olvan::common::ImageObject* find_unique_body_image_output(const olvan::common::Page* page, uint64_t token);
// No pixel lets anything beneath show through.
bool image_pixels_are_proven_opaque(const olvan::common::ImageObject& image);
// Both boxes valid and `inner` inside `outer` (shared edges count).
bool source_bbox_contains(const base::PdfSourceObjectBBox& outer, const base::PdfSourceObjectBBox& inner);

// The form figures of the page that hold both pictures and editable paths, each with its slot
// checked; sorted by unit id. Empty without the page's evidence.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_mixed_output_page(
    const SourceDrawingCompileInput& input, const SourceDrawingPathClaimCache& claims);

}  // namespace quarnel::conversion::docx
