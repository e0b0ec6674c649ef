/*
 * Reads vector paths as rules and lines, scales and copies them, groups those that touch, and
 * builds and parses bookmark names. The line queries share one convention: a line shape of two or
 * three commands is a stroked segment, while one of four or more is usually treated as a thin
 * filled outline. The segment's direction is worked out from its endpoints, which in turn depend
 * on the straight-line test.
 */
#include "model/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace olvan::common {

namespace {
void scale_commands(std::vector<PathCommand>& commands, float s) {
    for (auto& cmd : commands) {
        for (auto& p : cmd.points) {
            p.x *= s;
            p.y *= s;
        }
    }
}

// Keeps six significant digits without trailing zeros: 72 gives "72" and 100.5 gives "100.5".
// Coordinates that differ only beyond the sixth digit give the same text.
std::string format_g(float value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
    return buf;
}
}  // namespace

// The miter limit is left alone because it is a ratio of lengths, which scaling does not change.
void PathObject::scale(float s) {
    bounds.scale(s);
    line_width *= s;
    dash_phase *= s;
    for (auto& d : dash_array) d *= s;
    scale_commands(commands, s);
    for (auto& clip : clip_paths) scale_commands(clip.commands, s);
}

// Compares how two paths are painted, not where they lie: bounds, commands, shape type and source
// identity play no part. Numbers are compared exactly, so widths 1 and 1.001 differ.
bool PathObject::is_same_properties(const PathObject& o) const {
    return clip_state == o.clip_state && is_advanced == o.is_advanced && advanced_reason == o.advanced_reason &&
           aux_state == o.aux_state && blend_mode == o.blend_mode && is_stroked == o.is_stroked &&
           stroke_color == o.stroke_color && line_width == o.line_width && dash_array == o.dash_array &&
           dash_phase == o.dash_phase && line_cap == o.line_cap && line_join == o.line_join &&
           miter_limit == o.miter_limit && is_filled == o.is_filled && fill_color == o.fill_color &&
           even_odd == o.even_odd;
}

// Bounds, commands and clip paths stay at their defaults, so the result has no outline until the
// caller supplies one. A property added to is_same_properties belongs here too, or a clone may no
// longer match its source.
PathObject PathObject::clone_with_same_properties() const {
    PathObject p;
    p.object_index = object_index;
    p.source_id = source_id;
    p.fragment_index = fragment_index;
    p.fragment_count = fragment_count;
    p.lineage_id = lineage_id;
    p.is_composite = is_composite;
    p.min_paint_order = min_paint_order;
    p.max_paint_order = max_paint_order;
    p.has_paint_order = has_paint_order;
    p.shape_type = shape_type;
    p.clip_state = clip_state;
    p.is_advanced = is_advanced;
    p.advanced_reason = advanced_reason;
    p.aux_state = aux_state;
    p.blend_mode = blend_mode;
    p.is_stroked = is_stroked;
    p.stroke_color = stroke_color;
    p.line_width = line_width;
    p.dash_array = dash_array;
    p.dash_phase = dash_phase;
    p.line_cap = line_cap;
    p.line_join = line_join;
    p.miter_limit = miter_limit;
    p.is_filled = is_filled;
    p.fill_color = fill_color;
    p.even_odd = even_odd;
    return p;
}

namespace {

// Checking for points as well as the kind lets callers read points[0] directly.
bool is_path_point_command(const PathCommand& c, int32_t kind) { return c.kind == kind && !c.points.empty(); }

float point_distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

bool PathObject::is_continuous_straight_line() const {
    const auto& cmds = commands;
    const std::size_t n = cmds.size();
    // A bare move and line has only two commands and is turned down here; the callers handle that
    // case by its command count.
    if (n < 3 || !is_path_point_command(cmds[0], kPathMoveTo) || !is_path_point_command(cmds[1], kPathLineTo)) {
        return false;
    }
    const Point p0 = cmds[0].points[0];
    const Point p1 = cmds[1].points[0];
    bool vertical;
    // The first two points fix the axis, with exact comparison, so a slightly slanted line is
    // refused. If both points coincide, vertical wins and the points checked below must share x.
    if (p0.x == p1.x) {
        vertical = true;
    } else if (p0.y == p1.y) {
        vertical = false;
    } else {
        return false;
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const PathCommand& c = cmds[k];
        if (c.kind == kPathClose) continue;
        if (!is_path_point_command(c, kPathLineTo)) return false;
        if (vertical ? c.points[0].x != p0.x : c.points[0].y != p0.y) return false;
    }
    return true;
}

std::vector<Point> PathObject::line_segment_endpoints() const {
    if (is_continuous_straight_line()) {
        // The points may double back, so the extremes are taken rather than the first and last.
        // Move (5,0), line (5,20), line (5,10), close gives (5,0) and (5,20).
        Point lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
        Point hi{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
        for (const auto& c : commands) {
            if ((c.kind != kPathMoveTo && c.kind != kPathLineTo) || c.points.empty()) continue;
            lo.x = std::min(lo.x, c.points[0].x);
            lo.y = std::min(lo.y, c.points[0].y);
            hi.x = std::max(hi.x, c.points[0].x);
            hi.y = std::max(hi.y, c.points[0].y);
        }
        return {lo, hi};
    }
    const Rect& b = bounds;
    switch (shape_type) {
        case kShapeDot:
            return {Point{b.left, b.top}, Point{b.right, b.bottom}};
        case kShapeDottedLine:
            // The segment is the centre line along the longer side: a box 2 wide and 100 high
            // starting at the origin gives (1,0) to (1,100). A square box counts as horizontal.
            if (b.bottom - b.top > b.right - b.left) {
                return {Point{(b.left + b.right) / 2, b.top}, Point{(b.left + b.right) / 2, b.bottom}};
            }
            return {Point{b.left, (b.top + b.bottom) / 2}, Point{b.right, (b.top + b.bottom) / 2}};
        case kShapeLine: {
            const std::size_t n = commands.size();
            // These ends keep the order in which they were drawn, unlike the sorted ends of the
            // straight-line case.
            if (n == 2 || n == 3) {
                if (commands[0].points.empty() || commands[1].points.empty()) return {};
                return {commands[0].points[0], commands[1].points[0]};
            }
            if (n >= 4) {
                // The outline's thickness is collapsed to its middle: a box from x 10 to 12 and y
                // 0 to 50 gives (11,0) to (11,50).
                const float w = std::fabs(b.right - b.left);
                const float h = std::fabs(b.bottom - b.top);
                if (h > w) return {Point{b.left + w / 2, b.top}, Point{b.left + w / 2, b.bottom}};
                return {Point{b.left, b.top + h / 2}, Point{b.right, b.top + h / 2}};
            }
            return {};
        }
        default:
            return {};
    }
}

LineSegmentType PathObject::line_segment_type() const {
    if (!is_line_like_shape(shape_type)) return kSegmentNotALine;
    const std::vector<Point> ends = line_segment_endpoints();
    // An empty result means no segment could be read from the path.
    if (ends.size() != 2) return kSegmentNotALine;
    const float dx = std::fabs(ends[1].x - ends[0].x);
    const float dy = std::fabs(ends[1].y - ends[0].y);
    // Spans under 0.001 count as flat, so (0,5) to (40,5.0005) is still horizontal. A segment that
    // short in both directions is not a line.
    if (dy < 0.001f && dx > 0.001f) return kSegmentHorizontal;
    if (dx < 0.001f && dy > 0.001f) return kSegmentVertical;
    if (dx > 0.001f && dy > 0.001f) return kSegmentOblique;
    return kSegmentNotALine;
}

float PathObject::line_segment_width() const {
    switch (shape_type) {
        case kShapeDot:
        case kShapeDottedLine:
            return std::min(bounds.right - bounds.left, bounds.bottom - bounds.top);
        case kShapeLine: {
            const std::size_t n = commands.size();
            // The straight-line test comes first because such a path can have four or more
            // commands yet no second side to measure; its thickness is the pen's.
            if (is_continuous_straight_line() || n == 2 || n == 3) return line_width;
            if (n >= 4) {
                if (commands[0].points.empty() || commands[1].points.empty() || commands[3].points.empty())
                    return -1.0f;
                const Point p0 = commands[0].points[0];
                // Commands 1 and 3 hold the corners next to the first one, so the shorter distance
                // is the thickness. Corners (0,0), (100,0), (100,2), (0,2) give 100 and 2, hence
                // 2. Distances also work for a rotated outline. A result of -1 means no width is
                // known.
                return std::min(point_distance(p0, commands[1].points[0]), point_distance(p0, commands[3].points[0]));
            }
            return -1.0f;
        }
        default:
            return -1.0f;
    }
}

Color PathObject::line_segment_color() const {
    if (shape_type == kShapeDottedLine) return stroke_color;
    if (shape_type == kShapeLine) {
        const std::size_t n = commands.size();
        if (n == 2 || n == 3) return stroke_color;
        if (n >= 4) return fill_color;
    }
    // A dot takes its stroke colour only when it is stroked and not filled.
    if (shape_type == kShapeDot) return is_filled || !is_stroked ? fill_color : stroke_color;
    return Color{0, 0, 0, 255};
}

// Page 3 at (72, 100.5) becomes "_bookmark_3_72_100.5". bookmark_name_page relies on this prefix
// and on the page coming first.
std::string make_bookmark_name(int32_t page, float x, float y) {
    return "_bookmark_" + std::to_string(page) + "_" + format_g(x) + "_" + format_g(y);
}

int64_t bookmark_name_page(const std::string& anchor) {
    static const std::string kPrefix = "_bookmark_";
    // An anchor shorter than the prefix simply compares unequal here, giving -1.
    if (anchor.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
    int64_t page = -1;
    for (std::size_t i = kPrefix.size(); i < anchor.size() && anchor[i] >= '0' && anchor[i] <= '9'; ++i) {
        // The -1 start marks that no digit was seen, and max turns it into 0 for the first one:
        // "12_" goes from -1 to 1 to 12.
        page = std::max<int64_t>(page, 0) * 10 + (anchor[i] - '0');
        // Stopping here keeps a long run of digits from overflowing the integer.
        if (page > 1000000000) return -1;
    }
    return page;
}

// Grouping is transitive: if A meets B and B meets C, all three share a set even when A and C are
// apart. Each path appears in exactly one set, alone if it meets nothing. The key is the index of
// some member, not necessarily the lowest: joining 0 with 2 and then 1 with 2 leaves 1 as the
// root.
std::unordered_map<int, std::vector<int>> union_find_path_object_for_overlap(const std::vector<PathObject>& paths,
                                                                             float tolerance) {
    const std::size_t n = paths.size();
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) {
            int& up = parent[static_cast<std::size_t>(i)];
            // Each step points the node at its grandparent, which shortens the chain for later
            // lookups.
            up = parent[static_cast<std::size_t>(up)];
            i = up;
        }
        return i;
    };
    // Path i meets path j (i < j) when i's box meets j's box widened by the tolerance.
    auto meet = [&](std::size_t a, std::size_t b) {
        // The sweep passes pairs in left-edge order. Restoring index order means the same box is
        // widened however the pair was found.
        const std::size_t i = std::min(a, b), j = std::max(a, b);
        const Rect& rj = paths[j].bounds;
        const Rect widened{rj.left - tolerance, rj.top - tolerance, rj.right + tolerance, rj.bottom + tolerance};
        const int ri = find(static_cast<int>(i)), rjr = find(static_cast<int>(j));
        if (ri != rjr && paths[i].bounds.intersect(widened, 0.0f)) parent[static_cast<std::size_t>(rjr)] = ri;
    };
    // A page holds thousands of rules: boxes in left-edge order meet only boxes that start within
    // their right edge and the tolerance; a box with an edge that is not a number, or inverted, is
    // weighed against every other.
    std::vector<std::size_t> swept, irregular;
    // A NaN edge would also break the strict ordering that the sort below requires.
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& b = paths[i].bounds;
        (std::isfinite(b.left) && std::isfinite(b.right) && b.left <= b.right ? swept : irregular).push_back(i);
    }
    std::stable_sort(swept.begin(), swept.end(),
                     [&](std::size_t a, std::size_t b) { return paths[a].bounds.left < paths[b].bounds.left; });
    // The slack keeps the cut on the safe side of the rounding of the widened edges.
    const float reach = std::fabs(tolerance) + 0.5f;
    for (std::size_t k = 0; k < swept.size(); ++k) {
        const float limit = paths[swept[k]].bounds.right + reach;
        // Boxes are sorted by left edge, so the first one past the limit ends the scan. With a
        // right edge of 100 and a tolerance of 2, a box starting at 103 lies beyond 102.5.
        for (std::size_t m = k + 1; m < swept.size() && !(paths[swept[m]].bounds.left > limit); ++m) {
            meet(swept[k], swept[m]);
        }
    }
    for (std::size_t k = 0; k < irregular.size(); ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            // Two irregular boxes meet twice, which does no harm since joined sets are skipped.
            if (i != irregular[k]) meet(irregular[k], i);
        }
    }
    std::unordered_map<int, std::vector<int>> sets;
    // Indexes are added in ascending order, so each set's members come out sorted.
    for (std::size_t i = 0; i < n; ++i) sets[find(static_cast<int>(i))].push_back(static_cast<int>(i));
    return sets;
}

}  // namespace olvan::common
