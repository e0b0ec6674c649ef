#pragma once
// Turns the accepted drawing-group plans of one page into replacements of the outputs the Word
// format wrote, all or nothing: a patch is ready with every replacement, or empty with its
// reasons; only a ready patch is committed, and a commit changes everything or nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/formats/source_drawing_group_plan_types.h"
#include "output/docx/docx_model.h"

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

struct SourceDrawingOutputPatch {
    bool ready = false;
    uint64_t path_group_objects_before = 0;
    uint64_t path_group_objects_after = 0;
    std::vector<DrawingPathGroupReplacement> path_group_replacements;
    std::vector<std::string> reasons;  // sorted, unique once the patch is returned
    // Accepted plans this build cannot write yet, and why; they leave the page as it is and do not
    // keep the other replacements from being ready.
    std::vector<std::string> deferred;
};

// What a commit changes: the page's drawings with their tokens and its output records.
struct SourcePageOutputState {
    std::vector<qeldocx::model::DrawingPathGroupProperties>* drawing_path_groups = nullptr;
    std::vector<uint64_t>* drawing_path_group_tokens = nullptr;
    SourcePageOutputOwnershipState* ownership = nullptr;
};

uint64_t count_drawing_path_group_geometry(const qeldocx::model::DrawingPathGroupProperties& group);
qeldocx::model::RectEmu union_source_drawing_group_rects(const qeldocx::model::RectEmu& a,
                                                         const qeldocx::model::RectEmu& b);

// `session` may be null: nothing that needs rendering is materialized then.
SourceDrawingOutputPatch materialize_source_drawing_group_page(const SourceDrawingCompileInput& input,
                                                               const SourceDrawingPagePlan& plan,
                                                               base::PdfSourceRenderSession* session);

// Applies a ready patch to the page; false (and nothing changed) when it does not fit the page.
bool commit_source_drawing_group_patch(SourceDrawingOutputPatch patch, const SourcePageOutputState& target);

}  // namespace quarnel::conversion::docx
