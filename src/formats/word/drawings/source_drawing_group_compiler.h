#pragma once
// The drawing-group plan of one page, and what the Word format keeps to show it: every candidate
// the planners built, kept or dropped, with its reasons, and the page's own reasons.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/word/drawings/source_drawing_group_common.h"

namespace quarnel::conversion::docx {

// One candidate group as the page report shows it.
struct SourceDrawingUnitSummary {
    std::string unit_id;
    bool kept = false;  // in the page plan (false: dropped by a planner's keep filter)
    bool accepted = false;
    bool vector_certified = false;
    uint64_t children = 0;
    uint64_t objects_before = 0;
    uint64_t objects_after = 0;
    std::vector<uint64_t> tokens;
    std::vector<std::string> blockers;
    std::vector<std::string> vector_reasons;
};

struct SourceDrawingPageReport {
    int32_t page_number = 0;
    bool planned = false;
    bool materialized = false;
    bool committed = false;
    std::vector<std::string> reasons;  // the page's own: what kept planners or the commit from running
    std::vector<SourceDrawingUnitSummary> units;
};

SourceDrawingUnitSummary summarize_source_drawing_plan(const SourceDrawingGroupPlan& plan, bool kept);

// The page's plans sorted by unit id. With `report`, the candidates the planners dropped and the
// page's own reasons are recorded there.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_output_page(const SourceDrawingCompileInput& input,
                                                                          SourceDrawingPageReport* report = nullptr);

// Form-subtree and path units of the page, sorted by unit id.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_page(const SourceDrawingCompileInput& input,
                                                                   const DmlOutputShapeIndex& shapes,
                                                                   const SourceDrawingPathClaimCache& claims,
                                                                   SourceDrawingPageReport* report = nullptr);

std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_hybrid_output_page(
    const SourceDrawingCompileInput& input, const DmlOutputShapeIndex& shapes,
    const SourceDrawingPathClaimCache& claims, SourceDrawingPageReport* report = nullptr);

// One compound vector group for each drawing of the page whose paths, read back from its shapes,
// merge into one compound shape across several of them; sorted by unit id. Needs a complete
// shape index.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_vector_output_page(
    const SourceDrawingCompileInput& input, const DmlOutputShapeIndex& shapes,
    const SourceDrawingPathClaimCache& claims);

// A plan the Word format may hand to materialization: accepted, no child rendered as a
// picture, and something to replace (a certified multi-token vector group, a picture child or a
// compound vector child).
bool source_drawing_plan_opens_commit(const SourceDrawingGroupPlan& plan);

}  // namespace quarnel::conversion::docx
