#pragma once
// Leaf image-path runs: a floating picture and the one drawing of paths painted right before or
// right after it, on it, written together as one DrawingML group. The drawing side is first
// proven to be a self-contained leaf (a path bundle): every shape of the drawing accounted for by
// the page's output paths, its source paths its own, its ownership, partitions and predicted
// output exact, and nothing foreign painted between its paths. The picture side and the pair
// are then checked against the page's predicted outputs and anchors.

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "formats/word/drawings/source_drawing_group_common.h"

namespace quarnel::conversion::docx {

// The drawing side of a leaf run: one drawing of the page by its token, with the evidence that
// it is a self-contained leaf. `plan` is internal (no id, no kind); it is clean when its
// blockers are empty.
struct LeafPathBundle {
    uint64_t token = 0;
    // Null when two or more drawings of the page carry the token.
    const qeldocx::model::DrawingPathGroupProperties* group = nullptr;
    // The token's one drawing ownership record / predicted output; null for none or several.
    const SourceOutputOwnershipRecord* ownership = nullptr;
    const SourceOutputManifestRecord* manifest = nullptr;
    // Output paths of the page attributed to this token alone; ascending, unique.
    std::vector<std::size_t> path_records;
    SourceDrawingGroupPlan plan;
    bool has_compound_children = false;
};

using LeafFragmentKey = std::tuple<uint32_t, uint32_t, uint32_t>;

struct LeafPathEvidenceIndex {
    std::map<uint64_t, LeafPathBundle> bundles;
    // Which outputs' ownership evidence names each source fragment and each source object.
    std::map<LeafFragmentKey, std::set<uint64_t>> fragment_tokens;
    std::map<uint32_t, std::set<uint64_t>> source_tokens;
};

// The bundles of every drawing of the page. `children` are the editable output-shape children of
// every output path of the page; they are consumed. The input must hold the object index, paint
// view and ownership state, and drawing lists of equal length.
LeafPathEvidenceIndex build_leaf_path_bundles(const SourceDrawingCompileInput& input,
                                              std::vector<SourceDrawingChildPlan> children,
                                              const DmlOutputShapeIndex& shapes);

// One plan of kind leaf_image_path_run for every pair of a picture and a clean bundle that were
// examined, accepted or refused, in discovery order. The input must be complete (object index,
// paint view with records, enabled ownership, page, drawing lists of equal length).
std::vector<SourceDrawingGroupPlan> build_leaf_image_path_output_groups(const SourceDrawingCompileInput& input,
                                                                        const DmlOutputShapeIndex& shapes,
                                                                        const SourceDrawingPathClaimCache& claims);

// The leaf runs of the page sorted by unit id; empty without the page's evidence.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_leaf_output_page(
    const SourceDrawingCompileInput& input, const DmlOutputShapeIndex& shapes,
    const SourceDrawingPathClaimCache& claims);

}  // namespace quarnel::conversion::docx
