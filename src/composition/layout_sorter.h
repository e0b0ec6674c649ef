#pragma once
// Reading order of text areas by recursive XY-cut.
//
// A set of boxes is cut into horizontal bands wherever the vertical gap between them exceeds a
// threshold, each band into columns wherever the horizontal gap exceeds it, each column into bands
// again, until a cut finds nothing to separate. Read depth-first, the leaves are the text areas in
// reading order: bands top to bottom, columns left to right within a band.

#include <utility>
#include <vector>

#include "model/page_model.h"

namespace quarnel::core {

// One node of the cut tree. An inner node has one child per band (ascending); a leaf holds copies
// of its objects in input order. A node built from no objects has neither.
struct SortNode {
    olvan::common::Rect rect{99999.0f, 99999.0f, -99999.0f, -99999.0f};
    std::vector<SortNode> children;
    std::vector<olvan::common::Object> objects;
};

class LayoutSorter {
public:
    // The cut tree of `objects`, cut first into horizontal bands (across the y axis). Gaps larger
    // than `gap` points separate; a gap of exactly `gap` does not. The objects are not changed.
    static SortNode FindYGap(std::vector<olvan::common::Object>& objects, int gap);
    // The same, cut first into columns (across the x axis).
    static SortNode FindXGap(std::vector<olvan::common::Object>& objects, int gap);
};

// Orders the (start, end) intervals by start and merges, in place, every interval that overlaps,
// touches or lies within `gap` of the band before it. Returns a copy of the bands, ascending.
std::vector<std::pair<float, float>> FindGap(std::vector<std::pair<float, float>>& intervals, int gap);

// Appends, depth-first, the union box of the objects of every leaf under `node`.
void get_all_child_node_rect(const SortNode& node, std::vector<olvan::common::Rect>& out);

}  // namespace quarnel::core
