#pragma once
// Turns the accepted drawing-group plans of one page into replacements of the outputs the Word
// format wrote, all or nothing: a patch is ready with every replacement, or empty with its
// reasons; only a ready patch is committed, and a commit changes everything or nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/word/drawings/source_drawing_group_plan_types.h"
#include "formats/word/package/docx_model.h"

namespace quarnel::base {
class PdfSourceRenderSession;
}

namespace quarnel::conversion::docx {

// Several drawings of a page written as one: `group` takes the place of the first of
// `replaced_tokens` and the others are dropped.
struct DrawingPathGroupReplacement {
    std::vector<uint64_t> replaced_tokens;
    qeldocx::model::DrawingPathGroupProperties group;
    std::string unit_id;
};

// A floating picture and a drawing of paths written as one DrawingML group: the picture and the
// drawing's shapes are its children, in the stacking order the two had, each at its own place.
// The group takes the drawing's place among the page's drawings' stacking; both outputs go.
struct DrawingGroupReplacement {
    uint64_t picture_token = 0;
    uint64_t path_token = 0;
    qeldocx::model::DrawingGroupProperties group;
    std::string unit_id;
};

// A run of pictures painted from paths, stacked one on the other, written as one DrawingML group
// of the same pictures, each at its place and in their stacking order; all of them go.
struct AtomicPictureDrawingGroupReplacement {
    std::vector<uint64_t> replaced_tokens;  // in stacking order, lowest first
    qeldocx::model::DrawingGroupProperties group;
    std::string unit_id;
};

// A drawing whose shapes, pieces of one source path each, are written as one compound shape:
// `group` takes the place of the drawing of `token`, which keeps its token. `merged_shapes`
// are the shape indices of the old drawing that became the compound shape at the first of them.
struct VectorDrawingGroupReplacement {
    uint64_t token = 0;
    std::vector<uint64_t> merged_shapes;  // ascending, consecutive
    qeldocx::model::DrawingPathGroupProperties group;
    std::string unit_id;
};

// Drawings of paths of which some paths are painted as one picture rendered from the source page,
// written as one DrawingML group of the remaining shapes and the pictures, in their stacking
// order; the group takes the place of the lowest drawing and every one of `replaced_tokens` goes.
struct HybridDrawingGroupReplacement {
    std::vector<uint64_t> replaced_tokens;  // ascending
    qeldocx::model::DrawingGroupProperties group;
    std::string unit_id;
};

struct SourceDrawingOutputPatch {
    bool ready = false;
    uint64_t path_group_objects_before = 0;
    uint64_t path_group_objects_after = 0;
    std::vector<DrawingPathGroupReplacement> path_group_replacements;
    std::vector<DrawingGroupReplacement> drawing_group_replacements;
    std::vector<AtomicPictureDrawingGroupReplacement> atomic_picture_replacements;
    std::vector<HybridDrawingGroupReplacement> hybrid_replacements;
    std::vector<VectorDrawingGroupReplacement> vector_replacements;
    std::vector<std::string> reasons;  // sorted, unique once the patch is returned
    // Accepted plans left out of the patch, and why (a contested output, a group that could not
    // be written); they leave their outputs as they are and do not keep the other replacements
    // from being ready. Sorted, unique.
    std::vector<std::string> deferred;
};

// What a commit changes: the page's drawings and drawing groups with their tokens, and its
// output records. The drawing groups are needed only by a patch that holds drawing groups.
struct SourcePageOutputState {
    std::vector<qeldocx::model::DrawingPathGroupProperties>* drawing_path_groups = nullptr;
    std::vector<uint64_t>* drawing_path_group_tokens = nullptr;
    SourcePageOutputOwnershipState* ownership = nullptr;
    std::vector<qeldocx::model::DrawingGroupProperties>* drawing_groups = nullptr;
    std::vector<uint64_t>* drawing_group_tokens = nullptr;
};

uint64_t count_drawing_path_group_geometry(const qeldocx::model::DrawingPathGroupProperties& group);
qeldocx::model::RectEmu union_source_drawing_group_rects(const qeldocx::model::RectEmu& a,
                                                         const qeldocx::model::RectEmu& b);

// The one drawing of the page that carries `token`; null with `reason` set otherwise
// ("mixed-group-path-output-index-incomplete", "mixed-group-path-token-location-missing",
// "mixed-group-path-token-location-not-unique"); `reason` is left alone on success.
const qeldocx::model::DrawingPathGroupProperties* locate_source_drawing_group_path_output(
    const SourceDrawingCompileInput& input, uint64_t token, std::string& reason);

// The group of an accepted plan of one floating picture and one drawing of paths; false with a
// reason when the two cannot be written as one group that looks as they did.
bool materialize_source_drawing_group_mixed_group(const SourceDrawingCompileInput& input,
                                                  const SourceDrawingGroupPlan& plan,
                                                  DrawingGroupReplacement& replacement, std::string& reason);

// The predicted output is a picture painted from paths that floats on this page's body on its
// own and can be written.
bool is_supported_atomic_picture_manifest(const SourceOutputManifestRecord& record,
                                          const SourcePageOutputOwnershipState& state);

// The group of a ready run of pictures painted from paths; false with a reason when the pictures
// cannot be written as one group that looks as they did.
bool materialize_source_drawing_group_atomic_picture_group(const SourceDrawingCompileInput& input,
                                                           const SourceDrawingGroupPlan& plan,
                                                           AtomicPictureDrawingGroupReplacement& replacement,
                                                           std::string& reason);

// Which outputs of the page the vector and hybrid groups have taken: a mixed group is not offered
// an output one of them holds.
struct SourceDrawingVectorMaterializationState {
    bool initialized = false;
    std::vector<uint64_t> pending_compound_tokens;  // sorted
    std::vector<uint64_t> hybrid_tokens;            // sorted once finalised
    std::vector<uint64_t> vector_tokens;            // sorted once finalised

    bool has_pending_compound(uint64_t token) const;
    bool materialized_hybrid(uint64_t token) const;
    bool materialized_vector(uint64_t token) const;
};

// The compound shape of the accepted compound vector plan `plan` (one compound child over
// consecutive shapes of one drawing); false with a reason when the shapes cannot be written as
// one that paints as they did.
bool materialize_source_drawing_group_compound_vector(const SourceDrawingCompileInput& input,
                                                      const SourceDrawingGroupPlan& plan,
                                                      VectorDrawingGroupReplacement& replacement, std::string& reason);

// The group of an accepted hybrid plan, its rendered children drawn by `session` from the source
// page; false with a reason when a child cannot be rendered or the group cannot be written so
// that it stacks as the drawings did.
bool materialize_source_drawing_group_hybrid_group(const SourceDrawingCompileInput& input,
                                                   const SourceDrawingGroupPlan& plan,
                                                   base::PdfSourceRenderSession& session,
                                                   HybridDrawingGroupReplacement& replacement, std::string& reason);

// An accepted plan of editable shapes and paths rendered as a picture.
bool is_hybrid_source_drawing_plan(const SourceDrawingGroupPlan& plan);
// An accepted plan of the vector planner: one compound child over several shapes of one drawing.
bool is_compound_vector_source_drawing_plan(const SourceDrawingGroupPlan& plan);

// Prepares the state for the page; false, with reasons, when the page's drawings cannot be found
// by their tokens.
bool initialize_source_drawing_group_vector_materialization(const SourceDrawingCompileInput& input,
                                                            const SourceDrawingPagePlan& plan,
                                                            SourceDrawingVectorMaterializationState& state,
                                                            std::vector<std::string>& reasons);
// Adds the page's groups of several drawings to the patch, or reasons. A group with a child that
// is no drawing of paths needs its pictures rendered: without a session on an open document it
// is left out with its reason.
void materialize_source_drawing_group_vector_groups(const SourceDrawingCompileInput& input,
                                                    const SourceDrawingPagePlan& plan,
                                                    base::PdfSourceRenderSession* session,
                                                    SourceDrawingVectorMaterializationState& state,
                                                    SourceDrawingOutputPatch& patch);
// Checks the replacements against the state and the page; false leaves the patch not ready.
bool finalize_source_drawing_group_vector_materialization(const SourceDrawingCompileInput& input,
                                                          SourceDrawingVectorMaterializationState& state,
                                                          SourceDrawingOutputPatch& patch);

// `session` may be null: nothing that needs rendering is materialized then.
SourceDrawingOutputPatch materialize_source_drawing_group_page(const SourceDrawingCompileInput& input,
                                                               const SourceDrawingPagePlan& plan,
                                                               base::PdfSourceRenderSession* session);

// Applies a ready patch to the page; false (and nothing changed) when it does not fit the page.
bool commit_source_drawing_group_patch(SourceDrawingOutputPatch patch, const SourcePageOutputState& target);

}  // namespace quarnel::conversion::docx
