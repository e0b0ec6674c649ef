#include "composition/layout_sorter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/safe_sort.h"

namespace quarnel::core {

using olvan::common::Object;
using olvan::common::Rect;

namespace {

using Interval = std::pair<float, float>;

// Past this depth a node keeps its objects as one leaf: a staircase of thousands of boxes must
// not exhaust the stack.
constexpr int kMaxCutDepth = 256;

// The extent of a box on one axis, low end first, so that a box given upside down still lands in
// the band it covers.
Interval extent(const Rect& r, bool y_axis) {
    const float a = y_axis ? r.top : r.left;
    const float b = y_axis ? r.bottom : r.right;
    return a <= b ? Interval{a, b} : Interval{b, a};
}

bool meets(const Interval& box, const Interval& band) { return box.first <= band.second && band.first <= box.second; }

SortNode cut(std::vector<Object>& objects, int gap, bool y_axis, int depth) {
    SortNode node;
    std::vector<Interval> intervals;
    intervals.reserve(objects.size());
    for (const Object& o : objects) {
        const Interval iv = extent(o.rect, y_axis);
        // A box without a finite extent meets no band; it adds nothing to a leaf's box either.
        if (std::isfinite(iv.first) && std::isfinite(iv.second)) intervals.push_back(iv);
    }
    const std::vector<Interval> bands = FindGap(intervals, gap);
    if (bands.empty()) return node;

    std::vector<std::vector<Object>> parts(bands.size());
    for (const Object& o : objects) {
        const Interval iv = extent(o.rect, y_axis);
        for (std::size_t b = 0; b < bands.size(); ++b) {
            if (meets(iv, bands[b])) parts[b].push_back(o);
        }
    }
    bool splits = bands.size() > 1 && depth < kMaxCutDepth;
    for (const auto& part : parts) {
        // A cut must make every part smaller, or the recursion would not end.
        if (part.size() >= objects.size()) splits = false;
    }
    if (!splits) {
        for (const Object& o : objects) {
            if (meets(extent(o.rect, y_axis), {bands.front().first, bands.back().second})) node.objects.push_back(o);
        }
        return node;
    }
    node.children.reserve(parts.size());
    for (auto& part : parts) node.children.push_back(cut(part, gap, !y_axis, depth + 1));
    return node;
}

}  // namespace

std::vector<std::pair<float, float>> FindGap(std::vector<std::pair<float, float>>& intervals, int gap) {
    // A stable sort that stays in bounds: equal starts keep their order, and a NaN start (which
    // no comparison orders) cannot send the sort outside the list.
    olvan::common::safe_stable_sort(intervals, [](const Interval& a, const Interval& b) {
        return olvan::common::float_key_less(a.first, b.first);
    });
    const float reach = static_cast<float>(gap);
    std::size_t current = 0;
    std::size_t kept = intervals.empty() ? 0 : 1;
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        Interval& c = intervals[current];
        const Interval& n = intervals[i];
        const bool overlap = !(n.second < c.first || c.second < n.first);
        if (overlap || n.first <= c.second + reach) {
            c.first = std::min(c.first, n.first);
            c.second = std::max(c.second, n.second);
        } else {
            current = kept;
            intervals[kept++] = n;
        }
    }
    intervals.resize(kept);
    return intervals;
}

SortNode LayoutSorter::FindYGap(std::vector<Object>& objects, int gap) { return cut(objects, gap, true, 0); }

SortNode LayoutSorter::FindXGap(std::vector<Object>& objects, int gap) { return cut(objects, gap, false, 0); }

void get_all_child_node_rect(const SortNode& node, std::vector<Rect>& out) {
    for (const SortNode& child : node.children) get_all_child_node_rect(child, out);
    if (!node.objects.empty() && node.children.empty()) {
        Rect box;
        for (const Object& o : node.objects) box.union_rect(o.rect);
        out.push_back(box);
    }
}

}  // namespace quarnel::core
