#pragma once
// The vector paths of a page: extraction in paint order, line segments (ruling lines with their
// end points, widths, colours and orientation) and the merge of collinear rules.

#include <functional>
#include <unordered_set>
#include <vector>

#include "graphics/pdf_path_utils.h"
#include "model/path.h"

namespace quarnel::engine {
class Page;
}

namespace quarnel::base {

using olvan::common::Color;
using olvan::common::LineSegmentType;
using olvan::common::Point;

// Union-find over indices with path compression.
class UnionFind {
public:
    explicit UnionFind(size_t n);
    int find(int i);
    // Points the root of b's set at the root of a's set.
    void join(int a, int b);

private:
    std::vector<int> parent_;
};

class PDFPath {
public:
    // Every path object of the page (forms included) as a page-model path, classified; with
    // `recompose`, runs of short dashes become dotted lines and the list is stable-sorted by
    // paint order (unsigned), else it comes in walk order. `source_id_of` may be empty.
    static std::vector<PathObject> get_path_objects_from_page(const quarnel::engine::Page* page, bool recompose,
                                                              const PDFPathUtils::SourceIdFn& source_id_of,
                                                              std::unordered_set<unsigned>* lost_sources,
                                                              PathSourceLineageLedger* ledger);

    // ---- Line segments ----
    static std::vector<Point> get_endpoints_for_line_segment(const PathObject& path);
    // -1 for a path that is not line-like.
    static float get_line_width_for_line_segment(const PathObject& path);
    static Color get_line_color_for_line_segment(const PathObject& path);
    // -1 when not measurable.
    static float get_line_length_for_line_segment(const PathObject& path);
    static LineSegmentType get_line_segment_type(const PathObject& path);
    static std::vector<PathObject> get_horizontal_line_segments(const std::vector<PathObject>& paths,
                                                                bool include_dotted);
    static std::vector<PathObject> get_vertical_line_segments(const std::vector<PathObject>& paths,
                                                              bool include_dotted);
    static std::vector<PathObject> get_line_segments(const std::vector<PathObject>& paths, bool decompose,
                                                     bool horizontal_only);
    // The shapes list: oblique or degenerate lines and every other path that is not advanced.
    static std::vector<PathObject> get_path_without_line_segments(const std::vector<PathObject>& paths);
    // Unstable sort by top then left (truncated to integers unless `exact`).
    static void sort_path_objects_for_h_default(std::vector<PathObject>& paths, bool exact);
    // Crossing of a vertical and a horizontal line allowing `tolerance` at their ends; (-1, -1)
    // when they do not cross.
    static Point get_intersection_point(const PathObject& a, const PathObject& b, float tolerance);

    // ---- Merging ----
    static std::vector<PathObject> remove_duplicate_line_segments(const std::vector<PathObject>& lines, float tolerance,
                                                                  std::unordered_set<unsigned>* lost_sources,
                                                                  PathSourceLineageLedger* ledger);
    // Horizontal and vertical rules, each set of overlapping collinear pieces of equal paint
    // rebuilt as one two-point line (dotted lines pass unchanged).
    static std::vector<PathObject> merge_line_segments(const std::vector<PathObject>& paths, float tolerance,
                                                       std::unordered_set<unsigned>* lost_sources,
                                                       PathSourceLineageLedger* ledger);
};

bool needs_merge_line_segments(const PathObject& a, const PathObject& b, bool horizontal, float tolerance);
void remove_duplicate_line_segments_for_axis(const std::vector<PathObject>& lines, std::vector<PathObject>& out,
                                             float tolerance, LineSegmentType axis,
                                             std::unordered_set<unsigned>* lost_sources,
                                             PathSourceLineageLedger* ledger);

}  // namespace quarnel::base
