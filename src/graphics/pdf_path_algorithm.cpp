// Table-border finding over the page's ruling lines.

#include "graphics/pdf_path_algorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <vector>

#include "graphics/pdf_path.h"
#include "pdf/page_limits.h"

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

using olvan::common::LineSegmentType;

// The box that holds a segment's endpoints widened by the crossing tolerance on every side: a
// crossing point of two segments lies in both boxes, so segments whose boxes are apart never cross.
// Empty for a path without two endpoints, which crosses nothing.
struct ReachBox {
    float left = 0.0f, top = 0.0f, right = -1.0f, bottom = -1.0f;

    bool empty() const { return !(left <= right && top <= bottom); }
    bool meets(const ReachBox& o) const {
        return !empty() && !o.empty() && !(right < o.left || o.right < left || bottom < o.top || o.bottom < top);
    }
    void add(const ReachBox& o) {
        if (o.empty()) return;
        if (empty()) {
            *this = o;
            return;
        }
        left = std::fmin(left, o.left);
        top = std::fmin(top, o.top);
        right = std::fmax(right, o.right);
        bottom = std::fmax(bottom, o.bottom);
    }
};

ReachBox reach_of(const PathObject& path) {
    ReachBox b;
    const auto ends = PDFPath::get_endpoints_for_line_segment(path);
    if (ends.size() != 2) return b;
    const float t = PDFPathAlgorithm::kCrossTolerance;
    b.left = std::fmin(ends[0].x, ends[1].x) - t;
    b.right = std::fmax(ends[0].x, ends[1].x) + t;
    b.top = std::fmin(ends[0].y, ends[1].y) - t;
    b.bottom = std::fmax(ends[0].y, ends[1].y) + t;
    return b;
}

// A group with the segment type and reach of each member, taken once: a page of many paths would
// ask for them again for every pair of groups.
struct TypedGroup {
    PathGroup group;
    std::vector<LineSegmentType> types;
    std::vector<ReachBox> reaches;
    ReachBox reach;  // of the horizontal and vertical members
    bool has_vertical = false;
    bool has_horizontal = false;

    void add(const PathObject& path, LineSegmentType type) {
        add(path, type, type == kSegmentVertical || type == kSegmentHorizontal ? reach_of(path) : ReachBox{});
    }
    void add(const PathObject& path, LineSegmentType type, const ReachBox& r) {
        group.paths.push_back(path);
        types.push_back(type);
        reaches.push_back(r);
        reach.add(r);
        has_vertical = has_vertical || type == kSegmentVertical;
        has_horizontal = has_horizontal || type == kSegmentHorizontal;
    }
    bool has(LineSegmentType type) const {
        return (type == kSegmentVertical && has_vertical) || (type == kSegmentHorizontal && has_horizontal);
    }
};

TypedGroup typed(const PathGroup& group) {
    TypedGroup t;
    t.group.paint_order = group.paint_order;
    t.group.bounds = group.bounds;
    t.group.paths.reserve(group.paths.size());
    for (const auto& p : group.paths) t.add(p, PDFPath::get_line_segment_type(p));
    return t;
}

// `path` is horizontal or vertical, `reach` its reach; `other` the opposite direction. `tests`,
// when given, counts the members looked at.
bool group_has_crossing(const TypedGroup& group, const PathObject& path, const ReachBox& reach, LineSegmentType other,
                        std::size_t* tests = nullptr) {
    if (!group.has(other) || !group.reach.meets(reach)) return false;
    if (tests != nullptr) *tests += group.types.size();
    for (std::size_t i = 0; i < group.types.size(); ++i) {
        if (group.types[i] == other && group.reaches[i].meets(reach) && crosses(path, group.group.paths[i]))
            return true;
    }
    return false;
}

bool connected(const TypedGroup& a, const TypedGroup& b, std::size_t* tests = nullptr) {
    if (!((a.has_vertical && b.has_horizontal) || (a.has_horizontal && b.has_vertical))) return false;
    if (!a.reach.meets(b.reach)) return false;
    for (std::size_t i = 0; i < a.types.size(); ++i) {
        const auto ta = a.types[i];
        if (ta != kSegmentVertical && ta != kSegmentHorizontal) continue;
        const auto want = ta == kSegmentVertical ? kSegmentHorizontal : kSegmentVertical;
        if (group_has_crossing(b, a.group.paths[i], a.reaches[i], want, tests)) return true;
    }
    return false;
}

// The groups with rules filed by the grid cells their reach covers; a reach of too many cells, or
// of coordinates that are no finite numbers, is filed apart and met by every query.
class ReachGrid {
public:
    explicit ReachGrid(const std::vector<TypedGroup>& groups) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const TypedGroup& g = groups[i];
            if (!(g.has_vertical || g.has_horizontal) || g.reach.empty()) continue;
            int x0, y0, x1, y1;
            if (!cells(g.reach, &x0, &y0, &x1, &y1)) {
                wide_.push_back(i);
                continue;
            }
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) cells_[key(x, y)].push_back(i);
        }
    }

    // Adds to `out` the filed groups after `after` whose cells `box` covers.
    void query(const ReachBox& box, std::size_t after, std::set<std::size_t>& out) const {
        for (std::size_t i : wide_)
            if (i > after) out.insert(i);
        int x0, y0, x1, y1;
        if (box.empty()) return;
        if (!cells(box, &x0, &y0, &x1, &y1)) {
            for (const auto& [k, list] : cells_)
                for (std::size_t i : list)
                    if (i > after) out.insert(i);
            return;
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const auto it = cells_.find(key(x, y));
                if (it == cells_.end()) continue;
                for (std::size_t i : it->second)
                    if (i > after) out.insert(i);
            }
    }

private:
    static constexpr float kCell = 24.0f;
    static constexpr float kSpan = 1.0e6f;  // beyond this the box is filed apart
    static constexpr int kMaxCells = 4096;

    static bool cells(const ReachBox& b, int* x0, int* y0, int* x1, int* y1) {
        if (!(std::fabs(b.left) < kSpan && std::fabs(b.right) < kSpan && std::fabs(b.top) < kSpan &&
              std::fabs(b.bottom) < kSpan))
            return false;
        *x0 = static_cast<int>(std::floor(b.left / kCell));
        *x1 = static_cast<int>(std::floor(b.right / kCell));
        *y0 = static_cast<int>(std::floor(b.top / kCell));
        *y1 = static_cast<int>(std::floor(b.bottom / kCell));
        return static_cast<long long>(*x1 - *x0 + 1) * (*y1 - *y0 + 1) <= kMaxCells;
    }
    static long long key(int x, int y) {
        return (static_cast<long long>(x) << 32) ^ static_cast<long long>(static_cast<uint32_t>(y));
    }

    std::unordered_map<long long, std::vector<std::size_t>> cells_;
    std::vector<std::size_t> wide_;
};

// The groups being gathered, filed by the grid cells their reach covers, each filed again as its
// reach grows; a reach of too many cells, or of coordinates that are no finite numbers, is filed
// apart and met by every query.
class GrowingReachGrid {
public:
    // Files group `i` (numbered in order of creation) with its reach as it is now.
    void file(std::size_t i, const ReachBox& reach) {
        if (filed_.size() <= i) filed_.resize(i + 1);
        Filed& f = filed_[i];
        if (f.wide || reach.empty()) return;
        int x0, y0, x1, y1;
        if (!cells(reach, &x0, &y0, &x1, &y1)) {
            f.wide = true;
            wide_.push_back(i);
            return;
        }
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (f.any && x >= f.x0 && x <= f.x1 && y >= f.y0 && y <= f.y1) continue;
                cells_[key(x, y)].push_back(i);
            }
        }
        f = Filed{x0, y0, x1, y1, true, false};
    }

    // The filed groups whose cells `box` covers, in ascending order.
    std::vector<std::size_t> query(const ReachBox& box) const {
        std::vector<std::size_t> out(wide_.begin(), wide_.end());
        int x0, y0, x1, y1;
        if (box.empty()) return out;
        if (!cells(box, &x0, &y0, &x1, &y1)) {
            for (const auto& [k, list] : cells_) out.insert(out.end(), list.begin(), list.end());
        } else {
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const auto it = cells_.find(key(x, y));
                    if (it != cells_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
                }
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    struct Filed {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool any = false, wide = false;
    };
    static constexpr float kCell = 24.0f;
    static constexpr float kSpan = 1.0e6f;
    static constexpr int kMaxCells = 4096;

    static bool cells(const ReachBox& b, int* x0, int* y0, int* x1, int* y1) {
        if (!(std::fabs(b.left) < kSpan && std::fabs(b.right) < kSpan && std::fabs(b.top) < kSpan &&
              std::fabs(b.bottom) < kSpan))
            return false;
        *x0 = static_cast<int>(std::floor(b.left / kCell));
        *x1 = static_cast<int>(std::floor(b.right / kCell));
        *y0 = static_cast<int>(std::floor(b.top / kCell));
        *y1 = static_cast<int>(std::floor(b.bottom / kCell));
        return static_cast<long long>(*x1 - *x0 + 1) * (*y1 - *y0 + 1) <= kMaxCells;
    }
    static long long key(int x, int y) {
        return (static_cast<long long>(x) << 32) ^ static_cast<long long>(static_cast<uint32_t>(y));
    }

    std::unordered_map<long long, std::vector<std::size_t>> cells_;
    std::vector<std::size_t> wide_;
    std::vector<Filed> filed_;
};

// Walks the groups in order; each open group takes in every later group that connects to it as it
// has grown so far. A later group can connect only where its reach meets the reach of a group
// already taken in, so only the groups the grid finds there are tried, in their order. Past the
// page's limit of rule comparisons no more groups are joined.
std::vector<PathGroup> merge_connected(std::vector<TypedGroup> groups) {
    std::vector<PathGroup> out;
    std::vector<bool> used(groups.size(), false);
    const ReachGrid grid(groups);
    const std::size_t max_tests = page_limit(PageLimit::kMergeTests);
    std::size_t tests = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        TypedGroup merged = std::move(groups[i]);
        if (!(merged.has_vertical || merged.has_horizontal)) {
            out.push_back(std::move(merged.group));
            continue;
        }
        std::set<std::size_t> next;
        grid.query(merged.reach, i, next);
        while (!next.empty()) {
            const std::size_t j = *next.begin();
            next.erase(next.begin());
            if (used[j] || tests > max_tests) continue;
            if (!connected(merged, groups[j], &tests)) {
                if (tests > max_tests) note_page_limit_passed(PageLimit::kMergeTests);
                continue;
            }
            for (std::size_t k = 0; k < groups[j].types.size(); ++k)
                merged.add(groups[j].group.paths[k], groups[j].types[k], groups[j].reaches[k]);
            used[j] = true;
            grid.query(groups[j].reach, j, next);
        }
        out.push_back(std::move(merged.group));
    }
    return out;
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

std::vector<PathGroup> PDFPathAlgorithm::merge_connected_table_borders(const std::vector<PathGroup>& groups) {
    std::vector<TypedGroup> t;
    t.reserve(groups.size());
    for (const auto& g : groups) t.push_back(typed(g));
    return merge_connected(std::move(t));
}

std::vector<PathGroup> PDFPathAlgorithm::find_table_borders(std::vector<PathObject>& paths) {
    PDFPath::sort_path_objects_for_h_default(paths, true);
    // Each rule joins the first group it crosses. Only groups whose reach meets the rule's can be
    // crossed: the grid finds those. Past the page's limit of rule comparisons every further rule
    // starts a group of its own.
    std::vector<TypedGroup> groups;
    GrowingReachGrid grid;
    const std::size_t max_tests = page_limit(PageLimit::kMergeTests);
    std::size_t tests = 0;
    for (const auto& path : paths) {
        const auto type = PDFPath::get_line_segment_type(path);
        std::size_t target = groups.size();
        const bool rule = type == kSegmentVertical || type == kSegmentHorizontal;
        const ReachBox reach = rule ? reach_of(path) : ReachBox{};
        if (rule && tests <= max_tests) {
            const auto other = type == kSegmentVertical ? kSegmentHorizontal : kSegmentVertical;
            for (std::size_t i : grid.query(reach)) {
                if (group_has_crossing(groups[i], path, reach, other, &tests)) {
                    target = i;
                    break;
                }
            }
            if (tests > max_tests) note_page_limit_passed(PageLimit::kMergeTests);
        }
        if (target < groups.size()) {
            groups[target].add(path, type, reach);
        } else {
            TypedGroup g;
            g.group.paint_order = -1;
            g.add(path, type, reach);
            groups.push_back(std::move(g));
        }
        grid.file(target, groups[target].reach);
    }
    std::vector<PathGroup> found;
    found.reserve(groups.size());
    for (auto& g : groups) found.push_back(std::move(g.group));
    std::vector<PathGroup> kept;
    for (auto& g : merge_connected_table_borders(found)) {
        if (!fails_border_test(g)) kept.push_back(std::move(g));
    }
    return kept;
}

}  // namespace quarnel::base
