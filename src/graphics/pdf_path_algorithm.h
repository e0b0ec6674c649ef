#pragma once
// Candidate table borders among a page's vector paths: clusters of crossing horizontal and
// vertical rules that look like a ruled grid.

#include <vector>

#include "model/path.h"

namespace quarnel::base {

class PDFPathAlgorithm {
public:
    // Crossing tolerance in points.
    static constexpr float kCrossTolerance = 3.0f;

    // Groups of crossing rules that pass the grid test (at least four rules, top and bottom rules
    // of the group's width, verticals within them, three rows or columns). `paths` is sorted in
    // place (top, then left). Each group's box is the caller's to compute from its paths.
    static std::vector<olvan::common::PathGroup> find_table_borders(std::vector<olvan::common::PathObject>& paths);
    // One greedy pass joining groups whose rules cross.
    static std::vector<olvan::common::PathGroup> merge_connected_table_borders(
        const std::vector<olvan::common::PathGroup>& groups);
};

}  // namespace quarnel::base
