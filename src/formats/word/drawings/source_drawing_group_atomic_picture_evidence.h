#pragma once
// The evidence of every picture a page's Word output paints from source paths, gathered from the
// page's output records, its source objects and its page model, and the runs it allows.

#include <vector>

#include "formats/word/drawings/source_drawing_group_atomic_picture_planner.h"

namespace quarnel::conversion::docx {

// The run plans of the page's path pictures (sorted by unit id); none without an object index,
// output records or a page.
std::vector<SourceDrawingGroupPlan> build_atomic_fallback_picture_groups(const SourceDrawingCompileInput& input);

}  // namespace quarnel::conversion::docx
