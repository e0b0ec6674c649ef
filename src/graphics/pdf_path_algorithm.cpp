// Table-border finding over the page's ruling lines.

#include "graphics/pdf_path_algorithm.h"

#include <cmath>
#include <limits>
#include <set>

#include "graphics/pdf_path.h"

namespace quarnel::base {

using olvan::common::kSegmentHorizontal;
using olvan::common::kSegmentVertical;
using olvan::common::PathGroup;
using olvan::common::PathObject;

namespace {

bool crosses(const PathObject& a, const PathObject& b) {
    const Point p = PDFPath::get_intersection_point(a, b, PDFPathAlgorithm::kCrossTolerance);
    return p.x >= 0.0f && p.y >= 0.0f;
}

bool group_has_crossing(const PathGroup& group, const PathObject& path, olvan::common::LineSegmentType other) {
    for (const auto& member : group.paths) {
        if (PDFPath::get_line_segment_type(member) == other && crosses(path, member)) return true;
    }
    return false;
}

int32_t truncated(float v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::fmax(std::fmin(v, 2147483520.0f), -2147483520.0f));
}

// True when the group is not a ruled grid and is removed.
bool fails_border_test(const PathGroup& group) {
    if (group.paths.size() < 4) return true;
    const auto verticals = PDFPath::get_vertical_line_segments(group.paths, true);
    const auto horizontals = PDFPath::get_horizontal_line_segments(group.paths, true);
    if (verticals.empty() || horizontals.empty()) return true;
    const PathObject* top = nullptr;
    const PathObject* bottom = nullptr;
    float longest = 0.0f;
    std::set<int32_t> rows, columns;
    for (const auto& h : horizontals) {
        if (top == nullptr || h.bounds.top < top->bounds.top) top = &h;
        if (bottom == nullptr || h.bounds.bottom > bottom->bounds.bottom) bottom = &h;
        longest = std::fmax(longest, PDFPath::get_line_length_for_line_segment(h));
        rows.insert(truncated((h.bounds.top + h.bounds.bottom) / 2));
    }
    float v_top = std::numeric_limits<float>::infinity(), v_bottom = -v_top;
    for (const auto& v : verticals) {
        v_top = std::fmin(v_top, v.bounds.top);
        v_bottom = std::fmax(v_bottom, v.bounds.bottom);
        columns.insert(truncated((v.bounds.left + v.bounds.right) / 2));
    }
    const float t = PDFPathAlgorithm::kCrossTolerance;
    const float top_width = top->bounds.right - top->bounds.left;
    const float bottom_width = bottom->bounds.right - bottom->bounds.left;
    if (std::fabs(top_width - bottom_width) > t || std::fabs(top_width - longest) > t ||
        std::fabs(bottom_width - longest) > t || v_bottom - bottom->bounds.bottom > t || top->bounds.top - v_top > t) {
        return true;
    }
    return columns.size() < 3 && rows.size() < 3;
}

}  // namespace

bool PDFPathAlgorithm::is_connected_table_border(const PathGroup& a, const PathGroup& b) {
    for (const auto& pa : a.paths) {
        const auto ta = PDFPath::get_line_segment_type(pa);
        if (ta != kSegmentVertical && ta != kSegmentHorizontal) continue;
        const auto want = ta == kSegmentVertical ? kSegmentHorizontal : kSegmentVertical;
        if (group_has_crossing(b, pa, want)) return true;
    }
    return false;
}

std::vector<PathGroup> PDFPathAlgorithm::merge_connected_table_borders(const std::vector<PathGroup>& groups) {
    std::vector<PathGroup> out;
    std::vector<bool> used(groups.size(), false);
    for (size_t i = 0; i < groups.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        PathGroup merged = groups[i];
        for (size_t j = i + 1; j < groups.size(); ++j) {
            if (used[j] || !is_connected_table_border(merged, groups[j])) continue;
            merged.paths.insert(merged.paths.end(), groups[j].paths.begin(), groups[j].paths.end());
            used[j] = true;
        }
        out.push_back(std::move(merged));
    }
    return out;
}

std::vector<PathGroup> PDFPathAlgorithm::find_table_borders(std::vector<PathObject>& paths) {
    PDFPath::sort_path_objects_for_h_default(paths, true);
    std::vector<PathGroup> groups;
    for (const auto& path : paths) {
        const auto type = PDFPath::get_line_segment_type(path);
        PathGroup* target = nullptr;
        if (type == kSegmentVertical || type == kSegmentHorizontal) {
            const auto other = type == kSegmentVertical ? kSegmentHorizontal : kSegmentVertical;
            for (auto& g : groups) {
                if (group_has_crossing(g, path, other)) {
                    target = &g;
                    break;
                }
            }
        }
        if (target != nullptr) {
            target->paths.push_back(path);
        } else {
            PathGroup g;
            g.paint_order = -1;
            g.paths.push_back(path);
            groups.push_back(std::move(g));
        }
    }
    std::vector<PathGroup> kept;
    for (auto& g : merge_connected_table_borders(groups)) {
        if (!fails_border_test(g)) kept.push_back(std::move(g));
    }
    return kept;
}

}  // namespace quarnel::base
