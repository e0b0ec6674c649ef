// Clipping of page-model paths by their clip paths, on Clipper 1.
//
// Clipper 1 works on 64-bit integer coordinates: points are scaled by 128, so results lie on a
// grid of 1/128 point. Curves are flattened first (20 points per cubic).

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "graphics/pdf_path_utils.h"

namespace quarnel::base {

using olvan::common::kPathClose;
using olvan::common::kPathCubicTo;
using olvan::common::kPathLineTo;
using olvan::common::kPathMoveTo;
using olvan::common::Point;

namespace {

// A power of two, so dividing a grid value by it is exact in a double. A point that has been
// through Clipper once therefore comes back as the same integer for the next clip, and several
// clips in a row add no drift from the conversion itself.
constexpr double kGrid = 128.0;
constexpr int kCubicSteps = 20;
// Serves two units: a distance in points when coordinates are compared, and a slack on the line
// parameter t (0 to 1) in `clip_polyline_to_rect`.
constexpr double kEps = 1e-6;
// Coordinates beyond this (in points) cannot be clipped: their grid values would leave the range
// Clipper 1 accepts.
constexpr double kMaxCoordinate = 1e12;

// Working point in page points. A double holds every grid value up to kMaxCoordinate * kGrid
// (1.28e14) exactly; the floats of the page model could not, so narrowing waits until the result
// commands are built.
struct PointD {
    double x = 0, y = 0;
};
using PolylineD = std::vector<PointD>;
using PathsD = std::vector<PolylineD>;

// Evaluates the Bernstein form at t = i/steps. p0 is left out because the caller's polyline
// already ends there; adding it would repeat a point. At i = steps the weights are exactly 0, 0,
// 0, 1, so the last sample is p3 itself and the next command continues from the true end point.
// Halfway, the weights are 0.125, 0.375, 0.375, 0.125.
std::vector<PointD> sample_cubic_bezier_to_path_d(const PointD& p0, const PointD& p1, const PointD& p2,
                                                  const PointD& p3, int steps) {
    std::vector<PointD> out;
    if (steps <= 0) return out;
    out.reserve(static_cast<size_t>(steps));
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double u = 1.0 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back(PointD{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return out;
}

PointD to_d(const Point& p) { return PointD{static_cast<double>(p.x), static_cast<double>(p.y)}; }

// Commands as polylines: a move starts one, lines add a point, a cubic adds 20 samples and a
// close repeats the first point. False for anything malformed (a first command that is not a
// move, a wrong point count, an unknown kind, a non-finite or huge point).
bool export_path_object_to_paths_d(const std::vector<olvan::common::PathCommand>& commands, PathsD& out) {
    out.clear();
    PolylineD current;
    bool started = false;
    for (size_t i = 0; i < commands.size(); ++i) {
        const auto& c = commands[i];
        // Checked for every kind before anything is stored, since a NaN or infinity has no integer
        // value for `to_clipper` to round to.
        for (const auto& p : c.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kMaxCoordinate ||
                std::fabs(p.y) > kMaxCoordinate) {
                return false;
            }
        }
        if (c.kind == kPathMoveTo) {
            if (c.points.size() != 1) return false;
            // A new move is what ends the previous polyline. A move directly followed by another
            // leaves a polyline of one point, which users of the result must expect.
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
            current.push_back(to_d(c.points[0]));
            started = true;
        } else if (c.kind == kPathLineTo) {
            if (c.points.size() != 1 || !started) return false;
            current.push_back(to_d(c.points[0]));
        } else if (c.kind == kPathCubicTo) {
            if (c.points.size() != 3 || !started || current.empty()) return false;
            // The samples go to a vector of their own, so `current` is not resized while its last
            // point is still being read as the curve's start.
            auto pts = sample_cubic_bezier_to_path_d(current.back(), to_d(c.points[0]), to_d(c.points[1]),
                                                     to_d(c.points[2]), kCubicSteps);
            current.insert(current.end(), pts.begin(), pts.end());
        } else if (c.kind == kPathClose) {
            if (!c.points.empty() || !started || current.empty()) return false;
            // The polyline stays open for more commands: a line after the close continues from the
            // repeated first point, which is where a closed subpath leaves the pen. Move (0,0),
            // lines to (10,0) and (10,10), then close gives four points ending in (0,0).
            current.push_back(current.front());
        } else {
            return false;
        }
    }
    // The last polyline has no move after it to flush it. An empty command list ends up here with
    // nothing and is reported as false, like a malformed one.
    if (!current.empty()) out.push_back(std::move(current));
    return !out.empty();
}

// Rounds to the nearest grid value, so a coordinate moves by at most 1/256 point: 10.3 * 128 =
// 1318.4 becomes 1318, which reads back as 10.296875.
ClipperLib::Paths to_clipper(const PathsD& paths) {
    ClipperLib::Paths out;
    out.reserve(paths.size());
    for (const auto& poly : paths) {
        ClipperLib::Path p;
        p.reserve(poly.size());
        for (const auto& pt : poly) {
            p.emplace_back(static_cast<ClipperLib::cInt>(std::llround(pt.x * kGrid)),
                           static_cast<ClipperLib::cInt>(std::llround(pt.y * kGrid)));
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Keeps the paths as Clipper gives them. A closed ring does not repeat its first point, unlike a
// closed polyline from `export_path_object_to_paths_d`.
PathsD from_clipper(const ClipperLib::Paths& paths) {
    PathsD out;
    out.reserve(paths.size());
    for (const auto& poly : paths) {
        PolylineD p;
        p.reserve(poly.size());
        for (const auto& pt : poly) p.push_back(PointD{pt.X / kGrid, pt.Y / kGrid});
        out.push_back(std::move(p));
    }
    return out;
}

// Any value other than winding is read as even-odd.
ClipperLib::PolyFillType clip_fill_type(int32_t fill_rule) {
    return fill_rule == olvan::common::kClipFillWinding ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
}

// The clip path as an axis-aligned rectangle (min x, min y, max x, max y), when it is one.
bool clip_as_rectangle(const ClipPath& clip, double box[4]) {
    const auto& c = clip.commands;
    if (c.empty() || c[0].kind != kPathMoveTo) return false;
    std::vector<PointD> pts;
    int lines = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        if (i == 0) {
            // the move
        } else if (c[i].kind == kPathLineTo) {
            // Three lines leave the last edge implied, with or without a close; four must draw it
            // explicitly. A close is accepted only as the last command, so a second subpath always
            // fails the test.
            ++lines;
        } else if (c[i].kind == kPathClose && i + 1 == c.size()) {
            if (!c[i].points.empty()) return false;
            continue;
        } else {
            return false;
        }
        if (c[i].points.size() != 1) return false;
        const Point p = c[i].points[0];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        pts.push_back(to_d(p));
    }
    if (lines != 3 && lines != 4) return false;
    if (pts.size() == 5) {
        // With four lines the fifth point must return to the first. It is then removed so that
        // exactly four corners remain to be matched.
        if (std::fabs(pts[4].x - pts[0].x) > kEps || std::fabs(pts[4].y - pts[0].y) > kEps) return false;
        pts.pop_back();
    }
    double minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    for (const auto& p : pts) {
        minx = std::min(minx, p.x);
        maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    // A clip without width or height is not treated as a rectangle here.
    if (maxx - minx <= kEps || maxy - miny <= kEps) return false;
    const PointD corners[4] = {{minx, miny}, {maxx, miny}, {maxx, maxy}, {minx, maxy}};
    bool met[4] = {false, false, false, false};
    for (const auto& p : pts) {
        int hit = -1;
        for (int k = 0; k < 4; ++k) {
            // Each corner can be claimed once. For (0,0), (10,0), (10,10), (10,0) the fourth point
            // finds its corner taken, so three distinct corners never pass as a rectangle.
            if (!met[k] && std::fabs(p.x - corners[k].x) <= kEps && std::fabs(p.y - corners[k].y) <= kEps) {
                hit = k;
                break;
            }
        }
        if (hit < 0) return false;
        met[hit] = true;
    }
    // Meeting all four corners is not enough, the order counts too: (0,0), (10,10), (10,0), (0,10)
    // touches each corner but its first edge is a diagonal, which makes a bow-tie. The modulo also
    // tests the edge from the last point back to the first.
    for (size_t i = 0; i < pts.size(); ++i) {
        const PointD& a = pts[i];
        const PointD& b = pts[(i + 1) % pts.size()];
        const bool zero = std::fabs(a.x - b.x) <= kEps && std::fabs(a.y - b.y) <= kEps;
        const bool horizontal =
            std::fabs(a.y - b.y) <= kEps && (std::fabs(a.y - miny) <= kEps || std::fabs(a.y - maxy) <= kEps);
        const bool vertical =
            std::fabs(a.x - b.x) <= kEps && (std::fabs(a.x - minx) <= kEps || std::fabs(a.x - maxx) <= kEps);
        if (!zero && !horizontal && !vertical) return false;
    }
    box[0] = minx;
    box[1] = miny;
    box[2] = maxx;
    box[3] = maxy;
    return true;
}

bool differs(const PointD& a, const PointD& b) { return std::fabs(a.x - b.x) > kEps || std::fabs(a.y - b.y) > kEps; }

// Liang-Barsky clipping of one polyline by a rectangle: maximal runs of connected visible
// segments, near-duplicate points removed.
void clip_polyline_to_rect(const PolylineD& line, const double box[4], PathsD& out) {
    PolylineD piece;
    auto end_piece = [&]() {
        // A piece needs two points to draw anything. Clearing it either way lets the next visible
        // segment start afresh.
        if (piece.size() >= 2) out.push_back(piece);
        piece.clear();
    };
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const PointD p = line[i], q = line[i + 1];
        const double dx = q.x - p.x, dy = q.y - p.y;
        double t0 = 0, t1 = 1;
        bool reject = false;
        // left, right, top, bottom: p + t*d must stay within [min, max]
        const double ps[4] = {-dx, dx, -dy, dy};
        const double qs[4] = {p.x - box[0], box[2] - p.x, p.y - box[1], box[3] - p.y};
        for (int k = 0; k < 4 && !reject; ++k) {
            // The segment runs parallel to this side, so there is no crossing to compute and the
            // division would blow up. It is kept or dropped as a whole; one lying on the side
            // itself is kept.
            if (std::fabs(ps[k]) <= kEps) {
                if (qs[k] < -kEps) reject = true;
            } else {
                const double r = qs[k] / ps[k];
                if (ps[k] < 0) {  // entering
                    if (r > t1 + kEps) {
                        reject = true;
                    } else {
                        t0 = std::max(t0, r);
                    }
                } else {  // leaving
                    if (r < t0 - kEps) {
                        reject = true;
                    } else {
                        t1 = std::min(t1, r);
                    }
                }
            }
            if (!reject && t1 + kEps < t0) reject = true;
        }
        if (!reject) {
            // The tolerances above let t0 pass 1 or t1 fall below 0 by up to kEps; clamping keeps
            // both ends on the segment.
            t0 = std::clamp(t0, 0.0, 1.0);
            t1 = std::clamp(t1, 0.0, 1.0);
            const PointD a{p.x + t0 * dx, p.y + t0 * dy};
            const PointD b{p.x + t1 * dx, p.y + t1 * dy};
            // A segment that only touches the box in one point has nothing visible and ends the
            // run.
            if (!differs(a, b)) reject = true;
            if (!reject) {
                // The run goes on only when this segment starts where the last one stopped. If the
                // line left the box and comes back elsewhere, `a` differs from the stored exit
                // point, and joining them would draw a stroke along the edge that the source never
                // had.
                if (piece.empty() || differs(a, piece.back())) {
                    end_piece();
                    piece.push_back(a);
                }
                if (differs(b, piece.back())) piece.push_back(b);
                continue;
            }
        }
        end_piece();
    }
    end_piece();
}

}  // namespace

// Flattens the commands to polylines, narrows them by one clip after another, then writes them
// back as moves and lines only, so curves and close commands do not survive. Without clip paths
// the flattened geometry passes through and still gets the applied state. The input is not
// changed; failure is told through `clip_state`, not by an exception from Clipper.
PathObject PDFPathUtils::get_clipped_path_object(const PathObject& path) {
    PathObject result = path.clone_with_same_properties();
    // Drops commands the clone may hold, so a caller never sees unclipped geometry under the
    // unrepresentable state. Bounds stay as they were in the clone.
    auto fail = [&]() {
        result.commands.clear();
        result.clip_state = olvan::common::kClipUnrepresentable;
        return result;
    };
    PathsD subject;
    if (!export_path_object_to_paths_d(path.commands, subject)) return fail();

    try {
        // The fill decides alone: a path both filled and stroked is clipped as an area too.
        // Stroke-only paths must not take this branch, since Clipper would close each line and
        // return regions instead of strokes.
        if (path.is_filled) {
            // Polygons: the subject under its own fill rule, the clip under its own.
            ClipperLib::PolyFillType subject_fill = path.even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
            // Each round feeds its result to the next as subject, so what remains lies inside
            // every clip. Once nothing is left, later rounds stay empty. The Clipper object is
            // made anew because it keeps the paths added to it.
            for (const ClipPath& clip : path.clip_paths) {
                PathsD clip_d;
                if (!export_path_object_to_paths_d(clip.commands, clip_d)) return fail();
                ClipperLib::Clipper clipper;
                clipper.AddPaths(to_clipper(subject), ClipperLib::ptSubject, true);
                clipper.AddPaths(to_clipper(clip_d), ClipperLib::ptClip, true);
                ClipperLib::Paths solution;
                // Execute reports failure by returning false as well as by throwing, so both ways
                // have to end in `fail`.
                if (!clipper.Execute(ClipperLib::ctIntersection, solution, subject_fill,
                                     clip_fill_type(clip.fill_rule))) {
                    return fail();
                }
                subject = from_clipper(solution);
                // The solution's outers and holes are oriented oppositely: either rule reads it.
                subject_fill = ClipperLib::pftNonZero;
            }
        } else {
            std::vector<std::array<double, 4>> boxes;
            bool all_rects = true;
            for (const ClipPath& clip : path.clip_paths) {
                std::array<double, 4> b{};
                // One clip that is not a rectangle sends all of them through Clipper, and the
                // boxes gathered so far go unused.
                if (!clip_as_rectangle(clip, b.data())) {
                    all_rects = false;
                    break;
                }
                boxes.push_back(b);
            }
            if (all_rects && !boxes.empty()) {
                double box[4] = {boxes[0][0], boxes[0][1], boxes[0][2], boxes[0][3]};
                // Rectangles intersect to a rectangle: 0,0,10,10 with 5,5,20,20 gives 5,5,10,10.
                // Disjoint ones cross over, as 0,0,10,10 with 12,0,20,10 gives 12,0,10,10, and the
                // size test below then leaves no pieces. This route does not round to the grid.
                for (const auto& b : boxes) {
                    box[0] = std::max(box[0], b[0]);
                    box[1] = std::max(box[1], b[1]);
                    box[2] = std::min(box[2], b[2]);
                    box[3] = std::min(box[3], b[3]);
                }
                PathsD pieces;
                if (box[2] > box[0] && box[3] > box[1]) {
                    for (const auto& line : subject) {
                        if (line.size() >= 2) clip_polyline_to_rect(line, box, pieces);
                    }
                }
                subject = std::move(pieces);
            } else {
                for (const ClipPath& clip : path.clip_paths) {
                    PathsD clip_d;
                    if (!export_path_object_to_paths_d(clip.commands, clip_d)) return fail();
                    ClipperLib::Clipper clipper;
                    clipper.AddPaths(to_clipper(clip_d), ClipperLib::ptClip, true);
                    ClipperLib::Paths open_subject = to_clipper(subject);
                    for (const auto& p : open_subject) {
                        // The `false` marks the line as open; Clipper 1 accepts open paths only as
                        // subject. A lone move has a single point and no segment to clip.
                        if (p.size() >= 2) clipper.AddPath(p, ClipperLib::ptSubject, false);
                    }
                    // Clipper 1 throws if open paths are clipped into a plain path list, so the
                    // result has to go through a PolyTree and the open lines be taken out of it.
                    ClipperLib::PolyTree tree;
                    // Open lines enclose no area, so the subject rule passed here has no effect;
                    // the clip's rule decides what is inside.
                    if (!clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero,
                                         clip_fill_type(clip.fill_rule))) {
                        return fail();
                    }
                    ClipperLib::Paths open;
                    ClipperLib::OpenPathsFromPolyTree(tree, open);
                    subject = from_clipper(open);
                }
            }
        }
    } catch (...) {
        // Clipper 1 refuses coordinates out of its range by throwing.
        return fail();
    }

    for (const auto& line : subject) {
        // Guards the read of `line[0]`.
        if (line.empty()) continue;
        result.commands.push_back(
            PathCommand{kPathMoveTo, {Point{static_cast<float>(line[0].x), static_cast<float>(line[0].y)}}});
        for (size_t i = 1; i < line.size(); ++i) {
            result.commands.push_back(
                PathCommand{kPathLineTo, {Point{static_cast<float>(line[i].x), static_cast<float>(line[i].y)}}});
        }
    }
    differentiate_path_object(result, kShapeTolerance);
    // Being clipped away entirely is a valid outcome, kept apart from `fail` by its own state. The
    // bounds are reset so that the old extent does not linger on a path with no commands.
    if (result.commands.empty()) {
        result.clip_state = olvan::common::kClipEmpty;
        result.bounds = olvan::common::Rect{};
        return result;
    }
    // Set after classification, so the caller gets the bounds of the clipped commands, widened
    // where the remaining line has no width or height.
    result.bounds = command_bounds(result);
    result.clip_state = olvan::common::kClipApplied;
    return result;
}

}  // namespace quarnel::base
