// Contour analysis of filled paths: whether their subpaths can be written as they are, and the
// polygon union that rebuilds their filled area when they cannot. Every test works on contour
// boxes with one tolerance.

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

#include "formats/word/package/vector_path_shapes.h"

namespace quarnel::conversion::docx {

using olvan::common::kPathClose;
using olvan::common::kPathCubicTo;
using olvan::common::kPathLineTo;
using olvan::common::kPathMoveTo;

namespace {

// Slack in path units for all box tests and for deciding whether a subpath ends where it began.
// Changing it moves closing, containment and overlap results together.
constexpr float kTolerance = 0.25f;
// Clipper works on integer coordinates, so points are multiplied by this on the way in and divided
// by it on the way out. One path unit is 128 steps, which makes kTolerance 32 steps.
constexpr double kClipperScale = 128.0;

// One subpath reduced to its two ends, its box and a vertex count. The box means something only
// once has_points is set.
struct ParityContour {
    Point first_point;
    Point last_point;
    Rect bounds;
    // Counts the move and each drawing command, so a cubic adds one, not three.
    uint64_t vertex_count = 0;
    bool has_points = false;
    bool closed = false;
};

// The slack widens a on each side, so two nearly equal boxes lie in each other: 0..10 and
// 0.2..10.2 pass both ways. Callers must handle that double answer.
bool lies_in(const Rect& a, const Rect& b) {  // b in a
    return b.left >= a.left - kTolerance && b.top >= a.top - kTolerance && b.right <= a.right + kTolerance &&
           b.bottom <= a.bottom + kTolerance;
}

// The boxes must share more than the tolerance on both axes. Spans 0..10 and 9.8..20 share only
// 0.2 and count as apart. A box inside another normally passes too, so callers that need to tell
// nesting from crossing ask lies_in first.
bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.right - kTolerance && b.left + kTolerance < a.right && a.top < b.bottom - kTolerance &&
           b.top + kTolerance < a.bottom;
}

void grow(ParityContour& c, const Point& p) {
    if (!c.has_points) {
        // The first point replaces the box instead of widening it, so the default Rect values have
        // no influence on the result.
        c.bounds = Rect(p.x, p.y, p.x, p.y);
        c.has_points = true;
        return;
    }
    c.bounds.left = std::min(c.bounds.left, p.x);
    c.bounds.top = std::min(c.bounds.top, p.y);
    c.bounds.right = std::max(c.bounds.right, p.x);
    c.bounds.bottom = std::max(c.bounds.bottom, p.y);
}

// Checks the contour being read and moves it to the list. With nothing started it succeeds without
// adding anything, which covers the first move of a path. On failure the caller gives up on the
// whole path.
bool finish_parity_contour(std::vector<ParityContour>& out, ParityContour& current, bool& started,
                           bool implicit_close) {
    if (!started) return true;
    if (!current.closed && current.has_points) {
        // Ends that meet within the tolerance on both axes count as closed even without a close
        // command.
        if (std::fabs(current.first_point.x - current.last_point.x) <= kTolerance &&
            std::fabs(current.first_point.y - current.last_point.y) <= kTolerance) {
            current.closed = true;
        } else if (implicit_close) {
            // Filling joins the last point to the first anyway, so an open subpath may pass as
            // closed when the caller allows it.
            current.closed = true;
        }
    }
    const Rect& b = current.bounds;
    // A contour needs at least three vertices and a box with both width and height. A move
    // followed by a single cubic counts two and is refused. The negated comparisons also refuse a
    // box with a NaN side.
    if (!current.closed || current.vertex_count <= 2 || !(b.right > b.left) || !(b.bottom > b.top)) return false;
    out.push_back(current);
    current = {};
    started = false;
    return true;
}

// Each move begins a contour, and the next move or the end of the commands finishes it. One
// malformed command or refused contour fails the whole path, and out may then already hold the
// earlier contours, so it must not be used after false.
bool collect_closed_contours(const std::vector<PathCommand>& commands, std::vector<ParityContour>& out,
                             bool implicit_close) {
    ParityContour current;
    bool started = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const PathCommand& c = commands[i];
        switch (c.kind) {
            case kPathMoveTo:
                if (c.points.size() != 1) return false;
                // The previous contour has to be stored before its state is overwritten below.
                if (!finish_parity_contour(out, current, started, implicit_close)) return false;
                current = {};
                current.first_point = current.last_point = c.points[0];
                grow(current, c.points[0]);
                current.vertex_count = 1;
                started = true;
                break;
            case kPathLineTo:
                if (c.points.size() != 1 || !started) return false;
                current.last_point = c.points[0];
                grow(current, c.points[0]);
                ++current.vertex_count;
                break;
            case kPathCubicTo:
                if (c.points.size() != 3 || !started) return false;
                // Control points go into the box too. A cubic stays within the hull of its four
                // points, so the box can be larger than the curve but not smaller, and an overlap
                // found later may be one of boxes only.
                for (const Point& p : c.points) grow(current, p);
                current.last_point = c.points[2];
                ++current.vertex_count;
                break;
            case kPathClose:
                if (!c.points.empty() || i == 0) return false;
                // Only marks the contour. It is stored when the next move arrives or the commands
                // end.
                current.closed = true;
                break;
            default:
                return false;
        }
    }
    // The last contour has no move after it to finish it. An empty command list ends here with
    // success and no contours.
    return finish_parity_contour(out, current, started, implicit_close);
}

// Shared by the two can_ checks that take no diagnostics. The number of contours found must equal
// the caller's subpath count n.
bool collect_for(const PathObject& path, uint64_t n, std::vector<ParityContour>& out) {
    out.reserve(n);
    // Open subpaths are closed silently only when there is no stroke, because a stroke would show
    // the difference between an open and a closed outline.
    return collect_closed_contours(path.commands, out, path.is_filled && !path.is_stroked) && out.size() == n;
}

// Nesting depths of the contours; false when two contours overlap or lie in each other.
bool contour_depths(const std::vector<ParityContour>& contours, std::vector<int>& depth, bool& contained) {
    // A depth counts all boxes around a contour, not just the nearest one: three boxes nested in a
    // row get 0, 1 and 2. Each pair is visited once, and both directions are tested in that visit.
    depth.assign(contours.size(), 0);
    contained = false;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        for (std::size_t j = i + 1; j < contours.size(); ++j) {
            const bool j_in_i = lies_in(contours[i].bounds, contours[j].bounds);
            const bool i_in_j = lies_in(contours[j].bounds, contours[i].bounds);
            // Two nearly equal boxes give no answer to which one is the outer, so no depth can be
            // assigned.
            if (j_in_i && i_in_j) return false;
            if (j_in_i) {
                ++depth[j];
                contained = true;
            } else if (i_in_j) {
                ++depth[i];
                contained = true;
            } else if (overlap(contours[i].bounds, contours[j].bounds)) {
                return false;
            }
        }
    }
    return true;
}

// Turns the collected points into one integer polygon for Clipper. Fewer than three points fail
// the whole path, while a call with nothing started succeeds and adds nothing.
bool finish_clipper_subpath(ClipperLib::Paths& subpaths, std::vector<std::pair<double, double>>& current,
                            bool& started) {
    if (!started) return true;
    if (current.size() < 3) return false;
    // The start point is repeated only when the outline does not already end near it.
    if (std::fabs(current.back().first - current.front().first) > kTolerance ||
        std::fabs(current.back().second - current.front().second) > kTolerance) {
        current.push_back(current.front());
    }
    ClipperLib::Path p;
    p.reserve(current.size());
    for (const auto& [x, y] : current) {
        // Rounds to the nearest step: 10.3 becomes 1318 and comes back as 10.296875, so a
        // coordinate shifts by at most 1/256 of a unit.
        p.emplace_back(static_cast<ClipperLib::cInt>(std::llround(x * kClipperScale)),
                       static_cast<ClipperLib::cInt>(std::llround(y * kClipperScale)));
    }
    subpaths.push_back(std::move(p));
    // The next subpath takes its start from the front of this list, so leftover points would join
    // two subpaths.
    current.clear();
    started = false;
    return true;
}

}  // namespace

// Accepts outlines with holes one level deep. An outer box around two separate holes has depths 0,
// 1, 1 and passes. Boxes that merely lie side by side fail, because nothing is contained, and
// can_split_disjoint_subpath_fill covers those.
bool can_use_same_path_parity_fill(const PathObject& path, uint64_t n) {
    if (n < 2 || n > 64 || !path.is_filled) return false;
    std::vector<ParityContour> contours;
    if (!collect_for(path, n, contours)) return false;
    std::vector<int> depth;
    bool contained = false;
    if (!contour_depths(contours, depth, contained)) return false;
    // A depth of 2 means a contour inside a hole, which this check does not admit.
    if (std::any_of(depth.begin(), depth.end(), [](int d) { return d > 1; })) return false;
    return contained;
}

// Accepts a path only when the boxes of every pair are apart, within the tolerance. No contour can
// then be a hole in another, so each can be filled by itself.
bool can_split_disjoint_subpath_fill(const PathObject& path, uint64_t n) {
    if (n < 2 || n > 64 || !path.is_filled) return false;
    std::vector<ParityContour> contours;
    if (!collect_for(path, n, contours)) return false;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        for (std::size_t j = i + 1; j < contours.size(); ++j) {
            const Rect& a = contours[i].bounds;
            const Rect& b = contours[j].bounds;
            if (lies_in(a, b) || lies_in(b, a) || overlap(a, b)) return false;
        }
    }
    return true;
}

// Describes the path in text labels and pair counts. The functions below branch on the exact text
// of blocker, so a renamed label must be changed there too. The cheap facts come first, then the
// early exits, then the topology, and the remaining labels are derived from it.
VectorPathFillRuleDiagnostics build_fill_rule_diagnostics(const PathObject& path, uint64_t n) {
    VectorPathFillRuleDiagnostics d;
    d.valid = true;
    d.even_odd = path.even_odd;
    d.filled = path.is_filled;
    d.stroked = path.is_stroked;
    d.subpath_count = n;
    d.command_count = path.commands.size();
    bool lines = false, curves = false, unsupported = false;
    for (const PathCommand& c : path.commands) {
        // The range test relies on the move and close kinds being the lowest and highest of the
        // supported ones. One kind outside it decides the label, so the scan can stop.
        if (c.kind < kPathMoveTo || c.kind > kPathClose) {
            unsupported = true;
            break;
        }
        lines = lines || c.kind == kPathLineTo;
        curves = curves || c.kind == kPathCubicTo;
    }
    d.segment_kinds = unsupported       ? "unsupported-command"
                      : lines && curves ? "line-and-curve"
                      : curves          ? "curve-only"
                      : lines           ? "line-only"
                                        : "empty";
    d.paint = path.is_filled && path.is_stroked ? "fill-and-stroke"
              : path.is_filled                  ? "fill-only"
              : path.is_stroked                 ? "stroke-only"
                                                : "none";
    // An early exit puts one text into all five labels, so none stays unset. Fields filled before
    // the exit keep their values.
    const auto early = [&d](const char* text) {
        d.blocker = d.topology = d.overlap_class = d.complexity = d.boolean_need = text;
        return d;
    };
    if (!path.is_filled) return early("not-filled");
    if (n <= 1) return early("single-subpath");
    if (n > 192) {
        // The returned copy is dropped here because boolean_need still gets its own label. The
        // limit of 192 bounds the pairwise loops below to 18336 pairs, and
        // build_fill_rule_boolean_path uses the same limit.
        early("too-many-contours");
        d.boolean_need = "needs-complexity-budget";
        return d;
    }
    std::vector<ParityContour> contours;
    contours.reserve(n);
    if (!collect_closed_contours(path.commands, contours, path.is_filled && !path.is_stroked)) {
        return early("open-or-invalid-contour");
    }
    // Set before the comparison so that a mismatch still reports how many contours were found.
    d.contour_count = contours.size();
    if (contours.size() != n) return early("contour-count-mismatch");

    std::vector<int> depth(contours.size(), 0);
    bool contained = false;
    d.topology.clear();
    // Same pair tests as contour_depths, but the reason for stopping is kept. An empty topology
    // means nothing has been found yet, and the first pair that is ambiguous or overlapping names
    // it and ends both loops.
    for (std::size_t i = 0; i < contours.size() && d.topology.empty(); ++i) {
        for (std::size_t j = i + 1; j < contours.size(); ++j) {
            const bool j_in_i = lies_in(contours[i].bounds, contours[j].bounds);
            const bool i_in_j = lies_in(contours[j].bounds, contours[i].bounds);
            if (j_in_i && i_in_j) {
                d.topology = "ambiguous-containment";
                break;
            }
            if (j_in_i || i_in_j) {
                ++depth[j_in_i ? j : i];
                contained = true;
            } else if (overlap(contours[i].bounds, contours[j].bounds)) {
                d.topology = "overlapping-contours";
                break;
            }
        }
    }
    if (d.topology.empty()) {
        if (std::any_of(depth.begin(), depth.end(), [](int v) { return v > 1; })) {
            d.topology = "multi-level-nested-contours";
        } else if (!contained) {
            d.topology = "disjoint-contours";
        } else if (std::count(depth.begin(), depth.end(), 0) == 1) {
            // Depth 0 marks an outer contour. Depths 0, 1, 1 give a single outer with holes, and
            // 0, 1, 0, 1 give several outers.
            d.topology = "single-outer-with-contained-holes";
        } else {
            d.topology = "multiple-outer-with-holes";
        }
    }
    // These two topologies name no obstacle by themselves, so the blocker becomes a general label.
    // build_fill_rule_boolean_path accepts that label but not the two topology names.
    d.blocker = (d.topology == "single-outer-with-contained-holes" || d.topology == "disjoint-contours")
                    ? "unknown-fill-rule-blocker"
                    : d.topology;
    // The loop above may have stopped early, so all pairs are visited again, and each one lands in
    // exactly one counter.
    for (std::size_t i = 0; i < contours.size(); ++i) {
        for (std::size_t j = i + 1; j < contours.size(); ++j) {
            const bool a = lies_in(contours[i].bounds, contours[j].bounds);
            const bool b = lies_in(contours[j].bounds, contours[i].bounds);
            if (a && b) {
                ++d.identical_pairs;
            } else if (a || b) {
                ++d.containment_pairs;
            } else if (overlap(contours[i].bounds, contours[j].bounds)) {
                ++d.overlap_pairs;
            } else {
                ++d.disjoint_pairs;
            }
        }
    }
    const bool overlapping = d.topology == "overlapping-contours";
    if (overlapping) {
        // Containment outranks the number of overlaps. Three contours with one overlapping pair
        // and no nesting give "single-overlap-pair".
        d.overlap_class = d.containment_pairs > 0                          ? "overlap-with-containment"
                          : (d.contour_count == 2 && d.overlap_pairs == 1) ? "two-contour-overlap"
                          : d.overlap_pairs == 1                           ? "single-overlap-pair"
                                                                           : "multi-overlap-pairs";
    } else {
        d.overlap_class = d.topology;
    }
    const bool curvy = d.segment_kinds == "curve-only" || d.segment_kinds == "line-and-curve";
    if (d.blocker == "overlapping-contours") {
        // Two line-only squares at 0..10 and 5..15 on both axes, filled without a stroke, have one
        // overlapping pair. They get "limited-line-fill-overlap" here and "needs-polygon-boolean"
        // below.
        if (d.segment_kinds == "line-only" && d.paint == "fill-only" && d.contour_count <= 2 && d.overlap_pairs == 1) {
            d.complexity = "limited-line-fill-overlap";
        } else if (d.segment_kinds == "line-only" && d.overlap_pairs < 4 && d.contour_count < 5) {
            d.complexity = "limited-line-overlap";
        } else {
            d.complexity = curvy ? "curve-overlap" : "general-overlap";
        }
        // The first matching condition wins, so a stroked path is labelled for its stroke even
        // when it also has curves or nested contours.
        d.boolean_need = path.is_stroked                                 ? "needs-boolean-and-stroke-order"
                         : curvy                                         ? "needs-curve-boolean"
                         : d.overlap_class == "overlap-with-containment" ? "needs-overlap-and-hole-boolean"
                         : d.complexity == "limited-line-fill-overlap"   ? "needs-polygon-boolean"
                                                                         : "needs-general-boolean";
    } else {
        d.complexity = d.blocker;
        d.boolean_need = d.blocker;
    }
    return d;
}

// Decides whether overlapping contours may be painted one after another. Full opacity is required
// because a translucent colour would show twice where they overlap. Even-odd is refused because it
// leaves doubly covered area empty, which separate fills would paint. Nested or identical pairs
// are refused because an inner contour may be a hole.
bool can_split_opaque_overlapping_nonzero_subpath_fill(const PathObject& path, uint64_t n,
                                                       const VectorPathFillRuleDiagnostics& d) {
    return path.is_filled && !path.is_stroked && !path.even_odd && n >= 2 && n <= 64 &&
           static_cast<uint32_t>(path.fill_color.a) >= 255 && d.blocker == "overlapping-contours" &&
           d.contour_count == n && d.overlap_pairs > 0 && d.containment_pairs == 0 && d.identical_pairs == 0;
}

bool can_admit_thin_open_fill_outline_as_nonzero(const PathObject& path, uint64_t n,
                                                 const VectorPathFillRuleDiagnostics& d) {
    if (!path.is_filled || path.is_stroked || n < 2 || n > 64 || path.even_odd) return false;
    // Without a stroke, open subpaths are closed silently, so this label here comes from a
    // malformed command, too few vertices or a flat box.
    if (d.blocker != "open-or-invalid-contour") return false;
    Rect painted;
    if (!path_painted_bounds_for_rect_clip_noop(path, painted)) return false;
    const float w = painted.right - painted.left;
    const float h = painted.bottom - painted.top;
    const float lo = std::min(w, h);
    const float hi = std::max(w, h);
    // The short side must be above zero, at most 1 unit, and at most an eightieth of the long
    // side: 0.5 by 40 passes and 0.5 by 39 does not. Without the first test, a box of no height
    // would pass.
    return lo > 0 && lo * 80 <= hi && lo <= 1.0f;
}

// Flattens the path to polygons, unites them under the path's own fill rule and writes the result
// as closed outlines of straight lines. The diagnostics must have been built from the same path
// and n, since their blocker decides whether the work starts.
bool build_fill_rule_boolean_path(const PathObject& path, uint64_t n, const VectorPathFillRuleDiagnostics& d,
                                  FillRuleBooleanPath& out) {
    static const char* const accepted[] = {
        "single-subpath",       "unknown-fill-rule-blocker", "multiple-outer-with-holes",
        "overlapping-contours", "ambiguous-containment",     "multi-level-nested-contours"};
    if (!path.is_filled || n < 1 || n > 192 || path.is_stroked) return false;
    if (std::find(std::begin(accepted), std::end(accepted), d.blocker) == std::end(accepted)) return false;

    ClipperLib::Paths subjects;
    std::vector<std::pair<double, double>> current;
    bool started = false;
    for (const PathCommand& c : path.commands) {
        if (c.kind == kPathMoveTo && c.points.size() == 1) {
            if (!finish_clipper_subpath(subjects, current, started)) return false;
            current.emplace_back(c.points[0].x, c.points[0].y);
            started = true;
        } else if (c.kind == kPathLineTo && c.points.size() == 1) {
            if (!started) return false;
            current.emplace_back(c.points[0].x, c.points[0].y);
        } else if (c.kind == kPathCubicTo && c.points.size() == 3) {
            if (!started || current.empty()) return false;
            // The start point is copied, not referenced, because the appends below can reallocate
            // the list.
            const auto [x0, y0] = current.back();
            const double x1 = c.points[0].x, y1 = c.points[0].y, x2 = c.points[1].x, y2 = c.points[1].y;
            const double x3 = c.points[2].x, y3 = c.points[2].y;
            // The curve becomes 20 straight pieces. Its start is already in the list, so k begins
            // at 1, and k = 20 gives t = 1, which lands exactly on the end point.
            for (int k = 1; k <= 20; ++k) {
                const double t = k / 20.0;
                const double u = 1.0 - t;
                const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, e = t * t * t;
                current.emplace_back(a * x0 + b * x1 + cc * x2 + e * x3, a * y0 + b * y1 + cc * y2 + e * y3);
            }
        } else if (c.kind == kPathClose && c.points.empty()) {
            if (!started || current.empty()) return false;
            // Repeating the start here means finish_clipper_subpath finds the outline closed and
            // adds no second copy.
            if (std::fabs(current.back().first - current.front().first) > kTolerance ||
                std::fabs(current.back().second - current.front().second) > kTolerance) {
                current.push_back(current.front());
            }
        } else {
            return false;
        }
    }
    if (!finish_clipper_subpath(subjects, current, started)) return false;
    if (subjects.empty()) return false;

    ClipperLib::Clipper clipper;
    clipper.AddPaths(subjects, ClipperLib::ptSubject, true);
    ClipperLib::Paths solution;
    // The rule must be the path's own: where two contours of the same direction overlap, non-zero
    // keeps the shared area and even-odd removes it.
    const ClipperLib::PolyFillType rule = path.even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    if (!clipper.Execute(ClipperLib::ctUnion, solution, rule, rule)) return false;

    // Cleared only after the union succeeded, so the failures above leave the caller's value as it
    // was.
    out = {};
    const auto to_point = [](const ClipperLib::IntPoint& p) {
        return Point{static_cast<float>(p.X / kClipperScale), static_cast<float>(p.Y / kClipperScale)};
    };
    for (ClipperLib::Path& polygon : solution) {
        if (polygon.size() <= 2) continue;
        const Point first = to_point(polygon.front());
        const Point last = to_point(polygon.back());
        // The closing command draws the last edge, so a final vertex that coincides with the first
        // is dropped. The size is checked again because that can leave fewer than three.
        if (std::fabs(last.x - first.x) <= kTolerance && std::fabs(last.y - first.y) <= kTolerance) polygon.pop_back();
        if (polygon.size() <= 2) continue;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point p = to_point(polygon[i]);
            out.commands.push_back({i == 0 ? 0 : 1, {p}});
            if (!out.has_bounds) {
                out.bounds = Rect(p.x, p.y, p.x, p.y);
                out.has_bounds = true;
            } else {
                out.bounds = Rect(std::min(out.bounds.left, p.x), std::min(out.bounds.top, p.y),
                                  std::max(out.bounds.right, p.x), std::max(out.bounds.bottom, p.y));
            }
        }
        out.commands.push_back({3, {}});
        ++out.contour_count;
    }
    // An empty or flat result counts as failure. By then out has been overwritten, so callers must
    // go by the return value.
    return !out.commands.empty() && out.has_bounds && out.bounds.right > out.bounds.left &&
           out.bounds.bottom > out.bounds.top;
}

}  // namespace quarnel::conversion::docx
