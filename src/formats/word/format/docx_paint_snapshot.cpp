/*
 * Turns the shapes and line segments of a page into paint records with a matching support
 * geometry, then answers how two of those supports relate. The constructor orders the paths,
 * copies paint attributes, checks source ids against the index, the provenance events and the
 * ledger, and notes what is missing as blockers on the record. It then builds the geometry as a
 * segment, rectangle, polygon or curve. Records and geometries share one index, which the query
 * methods take as their argument. Those queries read the finished vectors: support_candidate_pairs
 * narrows the pairs by box, support_relation classifies one pair, and
 * curve_hulls_are_proven_disjoint offers a separate proof for two curves.
 */
#include "formats/word/format/docx_paint_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "formats/word/format/docx_ownership.h"
#include "formats/word/package/vector_path_shapes.h"

namespace quarnel::conversion::docx {

using base::PathSourceFragmentReference;
using olvan::common::ClipPath;
using olvan::common::PathCommand;
using olvan::common::PathComponents;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using Geometry = SourcePathPaintSnapshot::SupportGeometry;
using Segment = SourcePathPaintSnapshot::SupportGeometry::Segment;

// The name is looked up by the enumerator's numeric value, so the array has to keep the order of
// the enum. A value past the end yields "unknown" instead of reading beyond the array.
const char* source_path_paint_blocker_to_string(SourcePathPaintBlocker blocker) {
    static constexpr const char* kNames[] = {
        "source_ownership_missing",   "lineage_entry_missing",       "finalized_fragments_missing",
        "source_fragment_incomplete", "source_index_record_missing", "source_index_record_not_path",
        "paint_order_missing",        "provenance_event_missing",    "provenance_incomplete",
        "source_fragment_consumed",   "visual_bounds_incomplete",    "clip_geometry_not_applied",
        "clip_geometry_failed",       "clip_geometry_complex",
    };
    return blocker < std::size(kNames) ? kNames[blocker] : "unknown";
}

namespace {

// Starting value for the search for the lowest paint order. Orders are accepted only when not
// negative, so a real one replaces it.
constexpr uint32_t kNoOrder = 0xFFFFFFFFu;

// Keeps a blocker once per record, in the order of first discovery, so callers may report the same
// problem for several sources without checking first.
void add_blocker(SourcePathPaintRecord& record, SourcePathPaintBlocker blocker) {
    if (std::find(record.blockers.begin(), record.blockers.end(), blocker) == record.blockers.end()) {
        record.blockers.push_back(blocker);
    }
}

bool finite_point(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Exact comparison with no tolerance: 0.0 equals -0.0, and a NaN coordinate makes a point unequal
// even to itself.
bool same_point(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// ---- Clip signature -------------------------------------------------------------------------

uint64_t float_word(float v) {
    // NaNs collapse to one word and both zeros to 0, so clips differing only in such bit patterns
    // get the same signature. Other values keep their bits: 1.0f becomes 0x3F800000.
    if (std::isnan(v)) return 0x7FC00000u;
    if (v == 0.0f) return 0;
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Flattens the clips into words that can be compared directly. A count precedes each list, so two
// different nestings cannot flatten to the same sequence. One clip holding a single one-point move
// gives seven words: 1, the fill rule, 1, the kind, 1, x, y.
std::vector<uint64_t> clip_signature_of(const std::vector<ClipPath>& clips) {
    std::vector<uint64_t> words;
    words.push_back(clips.size());
    for (const ClipPath& clip : clips) {
        words.push_back(static_cast<uint32_t>(clip.fill_rule));
        words.push_back(clip.commands.size());
        for (const PathCommand& c : clip.commands) {
            words.push_back(static_cast<uint64_t>(static_cast<int64_t>(c.kind)));
            words.push_back(c.points.size());
            for (const Point& p : c.points) {
                words.push_back(float_word(p.x));
                words.push_back(float_word(p.y));
            }
        }
    }
    return words;
}

// FNV-1a over the words. Equal hashes do not prove equal clips, which is why the record keeps the
// full word list next to the hash.
uint64_t fnv1a64(const std::vector<uint64_t>& words) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const uint64_t w : words) {
        // Bytes are taken from the low end by shifting, so the hash does not depend on the byte
        // order of the machine.
        for (int k = 0; k < 8; ++k) {
            hash ^= (w >> (8 * k)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

// ---- Support geometry -----------------------------------------------------------------------

using Real = long double;

// Accepts a single straight subpath: one move, then lines, with a close allowed only as the last
// command. Move (0,0), lines to (4,0), (4,3) and (0,0) give three points and closed = true. After
// a false return, points may hold a partial list, so callers discard it.
bool parse_linear_commands(const std::vector<PathCommand>& commands, std::vector<Point>& points, bool& closed) {
    points.clear();
    closed = false;
    if (commands.empty()) return false;
    const PathCommand& first = commands.front();
    if (first.kind != olvan::common::kPathMoveTo || first.points.size() != 1 || !finite_point(first.points[0])) {
        return false;
    }
    points.push_back(first.points[0]);
    for (std::size_t k = 1; k < commands.size(); ++k) {
        const PathCommand& c = commands[k];
        if (c.kind == olvan::common::kPathLineTo && c.points.size() == 1 && finite_point(c.points[0])) {
            points.push_back(c.points[0]);
        } else if (c.kind == olvan::common::kPathClose && c.points.empty() && k + 1 == commands.size()) {
            closed = true;
        } else {
            return false;
        }
    }
    // A last point equal to the first closes the ring just as a close command does. It is dropped
    // so that the wrap-around edge does not have zero length. The size check keeps a lone point
    // from being compared with itself.
    if (points.size() >= 2 && same_point(points.back(), points.front())) {
        points.pop_back();
        closed = true;
    }
    return true;
}

// Point at t = 0.5. For a cubic the weights are 1/8, 3/8, 3/8 and 1/8, so control heights 0, 4, 4,
// 0 give 3.
Point curve_midpoint(const Segment& s) {
    if (!s.cubic) {
        return {static_cast<float>(s.start.x + (static_cast<Real>(s.end.x) - s.start.x) * 0.5L),
                static_cast<float>(s.start.y + (static_cast<Real>(s.end.y) - s.start.y) * 0.5L)};
    }
    const auto mid = [](Real a, Real b, Real c, Real d) {
        return static_cast<float>(0.125L * a + 0.375L * b + 0.375L * c + 0.125L * d);
    };
    return {mid(s.start.x, s.control1.x, s.control2.x, s.end.x), mid(s.start.y, s.control1.y, s.control2.y, s.end.y)};
}

// Adds the piece together with its midpoint as a sample. The finiteness checks come first, so a
// rejected piece leaves g as it was.
bool append_curve_segment(Geometry& g, const Segment& s) {
    if (!finite_point(s.start) || !finite_point(s.end)) return false;
    if (s.cubic && (!finite_point(s.control1) || !finite_point(s.control2))) return false;
    g.segments.push_back(s);
    g.samples.push_back(curve_midpoint(s));
    return true;
}

// Sorts by x, then y, and removes repeats, which is the input form convex_hull relies on.
// Coordinates must be finite, because NaN would break the ordering that std::sort requires.
std::vector<Point> unique_control_points(std::vector<Point> points) {
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
    points.erase(std::unique(points.begin(), points.end(), same_point), points.end());
    return points;
}

// Twice the signed area of the triangle a, b, p: zero when the three are collinear, with the sign
// telling on which side of a to b the point p lies. Operands are widened before subtracting so
// float rounding does not enter.
Real cross3(const Point& a, const Point& b, const Point& p) {
    return (static_cast<Real>(b.x) - a.x) * (static_cast<Real>(p.y) - a.y) -
           (static_cast<Real>(b.y) - a.y) * (static_cast<Real>(p.x) - a.x);
}

// Monotone chain: one pass builds the lower side, a reverse pass the upper side. Input must be
// sorted and free of repeats. The <= 0 test also drops collinear points, so (0,0), (1,0), (2,0)
// reduce to the two end points.
std::vector<Point> convex_hull(const std::vector<Point>& sorted) {
    if (sorted.size() <= 2) return sorted;
    std::vector<Point> lower, upper;
    for (const Point& p : sorted) {
        while (lower.size() >= 2 && cross3(lower[lower.size() - 2], lower.back(), p) <= 0) lower.pop_back();
        lower.push_back(p);
    }
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        while (upper.size() >= 2 && cross3(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
        upper.push_back(*it);
    }
    // The last point of either chain is the first point of the other, so both are removed before
    // joining; otherwise the hull would contain repeated corners.
    lower.pop_back();
    upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

// True when the four vertices are the four corners of their own box, visited along its sides in
// either direction.
bool is_axis_rectangle(const std::vector<Point>& v) {
    if (v.size() != 4) return false;
    float min_x = v[0].x, max_x = v[0].x, min_y = v[0].y, max_y = v[0].y;
    for (const Point& p : v) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    // With no width or no height, a vertex would match both the minimum and the maximum, and the
    // corner numbers below would be ambiguous.
    if (min_x == max_x || min_y == max_y) return false;
    bool used[4] = {false, false, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& a = v[i];
        const Point& b = v[(i + 1) % 4];
        // Consecutive vertices must share x or y. This turns down a bow-tie order, which visits
        // the right corners but joins some of them by diagonals.
        if (same_point(a, b) || (a.x != b.x && a.y != b.y)) return false;
        if ((a.x != min_x && a.x != max_x) || (a.y != min_y && a.y != max_y)) return false;
        // Corner number: 1 for the right side plus 2 for the larger y. The ring (0,0), (4,0),
        // (4,3), (0,3) yields 0, 1, 3, 2; a repeated number means that a corner was visited twice.
        const int corner = (a.x == max_x ? 1 : 0) + (a.y == max_y ? 2 : 0);
        if (used[corner]) return false;
        used[corner] = true;
    }
    return true;
}

// Converts commands to boundary pieces and closes open subpaths with a straight piece, since
// filling treats them as closed. Drawing without a preceding move fails. A false return can leave
// some pieces behind, which the caller clears.
bool build_curve_segments(Geometry& g, const std::vector<PathCommand>& commands) {
    Point current, start;
    bool open = false;
    for (const PathCommand& c : commands) {
        if (c.kind == olvan::common::kPathMoveTo && c.points.size() == 1) {
            // A new move ends the previous subpath. If that one stopped away from its start, the
            // missing side is added before start is overwritten.
            if (open && !same_point(current, start) && !append_curve_segment(g, {false, current, {}, {}, start})) {
                return false;
            }
            start = current = c.points[0];
            open = true;
            g.samples.push_back(c.points[0]);
        } else if (c.kind == olvan::common::kPathLineTo && c.points.size() == 1 && open) {
            if (!append_curve_segment(g, {false, current, {}, {}, c.points[0]})) return false;
            current = c.points[0];
        } else if (c.kind == olvan::common::kPathCubicTo && c.points.size() == 3 && open) {
            if (!append_curve_segment(g, {true, current, c.points[0], c.points[1], c.points[2]})) return false;
            current = c.points[2];
        } else if (c.kind == olvan::common::kPathClose && c.points.empty() && open) {
            // The closing side is added only when it has length. Clearing open afterwards makes a
            // further line or curve fail until another move arrives.
            if (!same_point(current, start) && !append_curve_segment(g, {false, current, {}, {}, start})) return false;
            open = false;
            current = start;
        } else {
            return false;
        }
    }
    if (open && !same_point(current, start) && !append_curve_segment(g, {false, current, {}, {}, start})) return false;
    // Moves alone produce samples but no pieces, and such a path has no region to describe.
    return !g.segments.empty();
}

// Cubic Bézier value in one coordinate: t = 0 returns a and t = 1 returns d.
Real bernstein(Real t, Real a, Real b, Real c, Real d) {
    const Real u = 1 - t;
    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

Real segment_y(const Segment& s, Real t) {
    return s.cubic ? bernstein(t, s.start.y, s.control1.y, s.control2.y, s.end.y)
                   : s.start.y + t * (static_cast<Real>(s.end.y) - s.start.y);
}

Real segment_x(const Segment& s, Real t) {
    return s.cubic ? bernstein(t, s.start.x, s.control1.x, s.control2.x, s.end.x)
                   : s.start.x + t * (static_cast<Real>(s.end.x) - s.start.x);
}

// Whether `q` lies inside the fill with a margin: not within eps of the boundary, its ray not
// within eps of a piece's end height.
bool interior_candidate_holds(const Geometry& g, const Point& q, uint64_t& evaluations) {
    // The margin is 64 float epsilons, 2^-17, times the largest of 1, |x| and |y|. At q = (1024,
    // 0) that is 1024 / 131072 = 0.0078125.
    const Real eps = std::max({Real{1}, std::fabs(static_cast<Real>(q.x)), std::fabs(static_cast<Real>(q.y))}) *
                     std::ldexp(Real{1}, -23) * 64;
    const Real qx = q.x, qy = q.y;
    int64_t winding = 0;
    bool parity = false;
    bool near_end = false;
    for (const Segment& s : g.segments) {
        // Counts visited pieces, including those visited for candidates that are rejected
        // afterwards, as a measure of the work spent.
        ++evaluations;
        // Parameters that cut the piece where its height turns, so that y runs one way between
        // neighbours and the horizontal ray meets each part at most once.
        std::vector<Real> params{0, 1};
        if (s.cubic) {
            const Real y0 = s.start.y, y1 = s.control1.y, y2 = s.control2.y, y3 = s.end.y;
            // Coefficients of the derivative of y as a*t^2 + b*t + c. Heights 0, 4, 4, 0 give a =
            // 0, b = -24, c = 12, hence the linear case below and one turning point at t = 0.5.
            const Real a = 3 * (-y0 + 3 * y1 - 3 * y2 + y3);
            const Real b = 2 * (3 * y0 - 6 * y1 + 3 * y2);
            const Real c = 3 * y1 - 3 * y0;
            if (a != 0) {
                const Real d = b * b - 4 * a * c;
                // A negative discriminant means that the height has no turning point, so the curve
                // stays in one part.
                if (d >= 0) {
                    const Real r = std::sqrt(d);
                    for (const Real t : {(-b - r) / (2 * a), (r - b) / (2 * a)}) {
                        if (t > 0 && t < 1) params.push_back(t);
                    }
                }
            } else if (b != 0) {
                const Real t = -c / b;
                if (t > 0 && t < 1) params.push_back(t);
            }
        }
        // The order of the two roots depends on the sign of a, and a double root appears twice.
        // After sorting and removing repeats, neighbours bound parts of non-zero parameter length.
        std::sort(params.begin(), params.end());
        params.erase(std::unique(params.begin(), params.end()), params.end());
        for (std::size_t k = 0; k + 1 < params.size(); ++k) {
            Real ta = params[k], tb = params[k + 1];
            const Real ya = segment_y(s, ta), yb = segment_y(s, tb);
            if (ya != yb) {
                const Real lo = std::min(ya, yb), hi = std::max(ya, yb);
                if (!(lo - eps <= qy && qy <= hi + eps)) continue;
                // Close to the end height of a part, the crossing could be counted for both
                // adjoining parts or for neither. The flag makes the final answer false, so such a
                // candidate is not certified.
                if (qy <= lo + eps || qy >= hi - eps) {
                    near_end = true;
                    continue;
                }
                const bool rising = ya < yb;
                // Bisection for the parameter at which the part reaches qy. It relies on the
                // height running one way between ta and tb; 48 halvings shrink the parameter range
                // by a factor of 2^48.
                for (int step = 0; step < 48; ++step) {
                    const Real m = (ta + tb) / 2;
                    if ((qy <= segment_y(s, m)) != rising) {
                        ta = m;
                    } else {
                        tb = m;
                    }
                }
                const Real x = segment_x(s, (ta + tb) / 2);
                // A crossing this close to q puts q practically on the boundary, where its side
                // cannot be told reliably.
                if (std::fabs(x - qx) <= eps) return false;
                // The ray runs towards larger x, so crossings to the left are ignored. A rising
                // crossing adds one to the winding and a falling one subtracts one, while parity
                // flips for both.
                if (x > qx) {
                    winding += rising ? 1 : -1;
                    parity = !parity;
                }
            } else {
                // A part with equal end heights is level. It adds no crossing, but q must not lie
                // on it, within the margin.
                const Real xa = segment_x(s, ta), xb = segment_x(s, tb);
                if (std::fabs(qy - ya) <= eps && qx >= std::min(xa, xb) - eps && qx <= std::max(xa, xb) + eps) {
                    return false;
                }
            }
        }
    }
    const bool inside = g.even_odd ? parity : winding != 0;
    return !near_end && inside;
}

// Replaces the boundary samples with points certified to lie inside the fill. Boundary points are
// pulled halfway towards the centre of the box: with centre (4,4), the sample (0,4) becomes (2,4).
// The segments, the bounds and the fill rule must already be set.
void certify_interior_samples(Geometry& g) {
    const Point c{(g.bounds.left + g.bounds.right) * 0.5f, (g.bounds.top + g.bounds.bottom) * 0.5f};
    std::vector<Point> candidates{c};
    for (const Point& s : g.samples) candidates.push_back({(s.x + c.x) * 0.5f, (s.y + c.y) * 0.5f});
    // A long boundary keeps an even spread of candidates, not all of them: each costs a pass
    // over every segment.
    if (candidates.size() > SourcePathPaintSnapshot::kMaxInteriorCandidates) {
        std::vector<Point> spread;
        const std::size_t n = SourcePathPaintSnapshot::kMaxInteriorCandidates;
        // Integer scaling spreads the picks evenly: with 2n candidates it takes indexes 0, 2, 4
        // and so on. Index 0, the centre of the box, is therefore kept.
        for (std::size_t k = 0; k < n; ++k) spread.push_back(candidates[k * candidates.size() / n]);
        candidates = std::move(spread);
    }
    g.samples.clear();
    for (const Point& q : candidates) {
        if (!interior_candidate_holds(g, q, g.certification_evaluations)) continue;
        // Different boundary points can land on the same candidate. The linear search stays short
        // because the candidate count was capped above.
        if (std::none_of(g.samples.begin(), g.samples.end(), [&](const Point& p) { return same_point(p, q); })) {
            g.samples.push_back(q);
        }
    }
}

// Smallest box around the points. The list must not be empty, since the first point seeds the
// result.
Rect box_of(const std::vector<Point>& points) {
    Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        r.left = std::min(r.left, p.x);
        r.right = std::max(r.right, p.x);
        r.top = std::min(r.top, p.y);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

bool finite_coordinate(float v) { return std::isfinite(v); }

// Derives the support from the commands and writes the kind, the reason, the counts and clip
// blockers back to the record. The record's clip_state and clipped_out must be filled in
// beforehand. If construction stops early, the support kind is not set, but the fields gathered so
// far remain.
Geometry build_support_geometry(const PathObject& path, SourcePathPaintRecord& record) {
    Geometry g;
    // A path that is clipped away paints nothing, so its commands are not inspected and the
    // subpath counts are not filled in.
    if (record.clipped_out) {
        g.kind = kSupportEmpty;
        record.support_kind = kSupportEmpty;
        return g;
    }
    // The path's own box is stored first, so that a path whose shape cannot be built may still be
    // compared by box. The successful branches replace it with one computed from their points.
    g.bounds = path.bounds;
    const Rect& b = path.bounds;
    // Non-finite or inverted boxes are invalid, while one with zero width or height passes, as an
    // upright or level line needs.
    g.bounds_valid = finite_coordinate(b.left) && finite_coordinate(b.top) && finite_coordinate(b.right) &&
                     finite_coordinate(b.bottom) && b.right >= b.left && b.bottom >= b.top;
    g.stroked = path.is_stroked;
    g.line_width = path.line_width;

    bool non_finite = false, unsupported = false, has_cubic = false, open = false;
    uint64_t subpaths = 0, closed = 0;
    for (const PathCommand& c : path.commands) {
        for (const Point& p : c.points) {
            if (!finite_point(p)) non_finite = true;
        }
        switch (c.kind) {
            case olvan::common::kPathMoveTo:
                ++subpaths;
                open = true;
                break;
            case olvan::common::kPathLineTo:
                break;
            case olvan::common::kPathCubicTo:
                has_cubic = true;
                break;
            case olvan::common::kPathClose:
                // A close counts only when it ends a subpath begun by a move, so repeated closes
                // do not raise the number.
                if (open) ++closed;
                open = false;
                break;
            default:
                unsupported = true;
        }
    }
    g.subpath_count = record.subpath_count = subpaths;
    record.closed_subpath_count = closed;
    record.has_cubic = has_cubic;

    // Records the reason and returns a copy of g as filled in so far. The checks below run in
    // order, so the stored reason is the first that applies, even if several do.
    const auto stop = [&](SupportGeometryReason reason) {
        record.support_reason = reason;
        return g;
    };
    if (non_finite) return stop(kSupportNonFiniteCoordinate);
    if (unsupported) return stop(kSupportUnsupportedCommand);
    // With the clip still pending, the commands alone do not tell which area is painted, so no
    // shape is claimed.
    if (record.clip_state == olvan::common::kClipKept) {
        add_blocker(record, kPaintClipGeometryNotApplied);
        return stop(kSupportClipNotApplied);
    }
    if (record.clip_state == olvan::common::kClipUnrepresentable) {
        add_blocker(record, kPaintClipGeometryFailed);
        return stop(kSupportClipFailed);
    }
    // The clips are checked for form only: straight, closed and with at least three points. The
    // support itself is built from path.commands.
    for (const ClipPath& clip : path.clip_paths) {
        std::vector<Point> points;
        bool clip_closed = false;
        if (!parse_linear_commands(clip.commands, points, clip_closed) || !clip_closed || points.size() < 3) {
            add_blocker(record, kPaintClipGeometryComplex);
            return stop(kSupportClipComplex);
        }
    }

    if (has_cubic) {
        // A curve's support is modelled as a filled region, so a path with cubics but no fill has
        // nothing to build here.
        if (!path.is_filled) return stop(kSupportCurveNotFilled);
        if (!g.bounds_valid) return stop(kSupportConstructionFailed);
        if (!build_curve_segments(g, path.commands)) {
            g.segments.clear();
            g.samples.clear();
            return stop(kSupportConstructionFailed);
        }
        // Adds the centre of the path's own box as a further starting point. It can differ from
        // the centre of the control-point box, which certify_interior_samples computes itself.
        g.samples.push_back({(b.left + b.right) * 0.5f, (b.top + b.bottom) * 0.5f});
        g.kind = kSupportCurve;
        g.filled_region = true;
        g.even_odd = path.even_odd;
        std::vector<Point> controls;
        for (const Segment& s : g.segments) {
            controls.push_back(s.start);
            if (s.cubic) {
                controls.push_back(s.control1);
                controls.push_back(s.control2);
            }
            controls.push_back(s.end);
        }
        // A Bézier curve stays within the hull of its control points, so this box encloses it,
        // though it may be too large: heights 0, 4, 4, 0 reach only 3 while the box extends to 4.
        // It has to be computed before controls is moved away.
        g.bounds = box_of(controls);
        g.bounds_valid = true;
        g.control_points = unique_control_points(std::move(controls));
        g.control_hull = convex_hull(g.control_points);
        // Runs last because it reads the segments, the fill rule and the new bounds, and
        // overwrites the raw boundary samples.
        certify_interior_samples(g);
        record.support_kind = kSupportCurve;
        return g;
    }

    // The vertex list describes a single ring, so straight paths with several subpaths stop here.
    // The curve branch has no such limit, since its pieces carry their own end points.
    if (subpaths >= 2) return stop(kSupportMultipleSubpaths);
    bool is_closed = false;
    if (!parse_linear_commands(path.commands, g.vertices, is_closed)) {
        g.vertices.clear();
        return stop(kSupportConstructionFailed);
    }
    if (is_closed) {
        // Closing can leave fewer than three points, for instance after a line out and back, and
        // that encloses no area.
        if (g.vertices.size() < 3) {
            g.vertices.clear();
            return stop(kSupportConstructionFailed);
        }
        g.kind = is_axis_rectangle(g.vertices) ? kSupportRectangle : kSupportPolygon;
    } else if (g.vertices.size() == 2 && !same_point(g.vertices[0], g.vertices[1])) {
        // An open straight path is supported only as one segment between two distinct points; a
        // longer open line ends in the failure branch.
        g.kind = kSupportSegment;
    } else {
        g.vertices.clear();
        return stop(kSupportConstructionFailed);
    }
    g.bounds = box_of(g.vertices);
    g.bounds_valid = true;
    g.filled_region = is_closed && path.is_filled;
    g.even_odd = path.even_odd;
    record.support_kind = g.kind;
    return g;
}

// ---- Construction ---------------------------------------------------------------------------

struct PathReference {
    // Borrowed from the PathComponents given to the constructor and used only while the records
    // are being built.
    const PathObject* path = nullptr;
    bool from_line_segments = false;
    uint64_t path_index = 0;
    uint64_t collection_order = 0;
};

// Gathers both collections in one list sorted by object index. Shapes with indexes 5 and 2 and a
// line segment with index 5 come out as shape 2, shape 5, segment 5.
std::vector<PathReference> collect_path_references(const PathComponents& paths) {
    std::vector<PathReference> refs;
    refs.reserve(paths.shapes.size() + paths.line_segments.size());
    uint64_t order = 0;
    for (std::size_t k = 0; k < paths.shapes.size(); ++k) refs.push_back({&paths.shapes[k], false, k, order++});
    for (std::size_t k = 0; k < paths.line_segments.size(); ++k) {
        refs.push_back({&paths.line_segments[k], true, k, order++});
    }
    std::stable_sort(refs.begin(), refs.end(), [](const PathReference& a, const PathReference& b) {
        // Compared as unsigned, the same conversion that fills content_index. The collection order
        // settles ties, so the result is fully determined by the input.
        const auto ka = static_cast<uint32_t>(a.path->object_index);
        const auto kb = static_cast<uint32_t>(b.path->object_index);
        return ka != kb ? ka < kb : a.collection_order < b.collection_order;
    });
    return refs;
}

// The path's fragments and source ids; false when it has none to check further.
void collect_source_fragments(const PathObject& path, const base::PathSourceLineageLedger& ledger,
                              SourcePathPaintRecord& record) {
    // Stays null when the path carries no lineage id; the comparison with the ledger's source list
    // below is skipped in that case.
    const base::PathSourceLineageEntry* entry = nullptr;
    if (path.lineage_id != 0) {
        entry = ledger.find(path.lineage_id);
        if (entry == nullptr) {
            add_blocker(record, kPaintLineageEntryMissing);
            return;
        }
        record.source_fragments = entry->fragments;
        if (record.source_fragments.empty()) {
            add_blocker(record, kPaintFinalizedFragmentsMissing);
            return;
        }
    } else {
        if (path.source_id == 0) {
            add_blocker(record, kPaintSourceOwnershipMissing);
            return;
        }
        // Without lineage, the path's own fields supply the one known fragment. That cannot
        // account for a composite path, hence the blocker on the next line.
        record.source_fragments = {{path.source_id, path.fragment_index, path.fragment_count}};
        if (path.is_composite) add_blocker(record, kPaintSourceFragmentIncomplete);
    }
    // An invalid fragment is reported but stays in the list. Ids of 0 are left out, so source_ids
    // holds real ids only.
    for (const PathSourceFragmentReference& f : record.source_fragments) {
        if (!f.valid()) add_blocker(record, kPaintSourceFragmentIncomplete);
        if (f.source_id != 0) record.source_ids.push_back(f.source_id);
    }
    std::sort(record.source_ids.begin(), record.source_ids.end());
    record.source_ids.erase(std::unique(record.source_ids.begin(), record.source_ids.end()), record.source_ids.end());
    if (entry != nullptr) {
        // The ledger's own id list must name the same set as its fragments. Both sides are sorted
        // and freed of repeats, so {7, 3, 7} matches {3, 7}.
        std::vector<uint32_t> resolved = entry->source_ids;
        std::sort(resolved.begin(), resolved.end());
        resolved.erase(std::unique(resolved.begin(), resolved.end()), resolved.end());
        if (resolved != record.source_ids) add_blocker(record, kPaintSourceFragmentIncomplete);
    }
    // A fragment listed twice marks the record incomplete. Sorting brings equal fragments together
    // for adjacent_find, and working on a copy leaves the record's order alone.
    std::vector<PathSourceFragmentReference> sorted = record.source_fragments;
    std::sort(sorted.begin(), sorted.end(), fragment_less);
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        add_blocker(record, kPaintSourceFragmentIncomplete);
    }
}

}  // namespace

// Adds one record and one geometry per path, in the same order, so that index k means the same
// path in both vectors. A path with problems is not dropped; its record carries blockers instead.
SourcePathPaintSnapshot::SourcePathPaintSnapshot(const PathComponents& paths,
                                                 const std::vector<SourcePathProvenanceEvent>& events,
                                                 const base::PdfPageObjectIndex& index,
                                                 const base::PathSourceLineageLedger& ledger) {
    const std::vector<PathReference> refs = collect_path_references(paths);
    // Source id -> its event; null where two events name the id.
    std::map<uint32_t, const SourcePathProvenanceEvent*> event_of;
    for (const SourcePathProvenanceEvent& e : events) {
        const auto [it, inserted] = event_of.emplace(e.source_id, &e);
        // A repeated id sets the entry to null, and it stays null for further repeats. The lookup
        // below then reports incomplete provenance instead of picking one of the rival events.
        if (!inserted) it->second = nullptr;
        if (e.consumed_without_source_paths) consumed_source_ids.push_back(e.source_id);
    }
    std::sort(consumed_source_ids.begin(), consumed_source_ids.end());
    consumed_source_ids.erase(std::unique(consumed_source_ids.begin(), consumed_source_ids.end()),
                              consumed_source_ids.end());

    records.reserve(refs.size());
    support_geometries.reserve(refs.size());
    for (std::size_t k = 0; k < refs.size(); ++k) {
        const PathObject& path = *refs[k].path;
        SourcePathPaintRecord r;
        r.record_index = k;
        r.from_line_segments = refs[k].from_line_segments;
        r.path_index = refs[k].path_index;
        r.content_index = static_cast<uint32_t>(path.object_index);
        r.bounds = path.bounds;
        const PathVisualBounds visual = compute_path_visual_bounds(path);
        r.visual_bounds = visual.bounds;
        r.visual_bounds_complete = visual.complete;
        if (!visual.complete) add_blocker(r, kPaintVisualBoundsIncomplete);
        r.filled = path.is_filled;
        r.fill_color = path.fill_color;
        r.even_odd = path.even_odd;
        r.stroked = path.is_stroked;
        r.stroke_color = path.stroke_color;
        r.line_width = path.line_width;
        r.advanced = path.is_advanced;
        r.advanced_reason = path.advanced_reason;
        r.soft_mask = path.aux_state != 0;
        r.blend_mode = path.blend_mode;
        r.clip_state = path.clip_state;
        // Without clip paths the signature stays empty, and clipped_out is not derived from the
        // clip state.
        if (!path.clip_paths.empty()) {
            r.clipped_out = path.clip_state == olvan::common::kClipEmpty;
            r.clip_signature = clip_signature_of(path.clip_paths);
            r.clip_signature_hash = fnv1a64(r.clip_signature);
        }
        r.command_count = path.commands.size();
        // Fills r.source_ids, which the loop below and the final pass over clipped sources depend
        // on.
        collect_source_fragments(path, ledger, r);

        // The limits start crossed so that the first known order sets both. Without source ids
        // orders_known begins as false, and these starting values do not reach the record.
        uint32_t lo = kNoOrder, hi = 0;
        bool orders_known = !r.source_ids.empty();
        for (const uint32_t id : r.source_ids) {
            // One source without a usable order withholds the whole range, since a minimum and
            // maximum over part of the sources would mislead. Sources at orders 4 and 9 give 4 and
            // 9.
            const base::PdfSourceObjectRecord* source = index.find_record(id);
            if (source == nullptr) {
                add_blocker(r, kPaintSourceIndexRecordMissing);
                orders_known = false;
            } else if (source->type != base::PdfSourceObjectType::kPath) {
                add_blocker(r, kPaintSourceIndexRecordNotPath);
                orders_known = false;
            } else if (source->paint_order < 0) {
                add_blocker(r, kPaintOrderMissing);
                orders_known = false;
            } else {
                lo = std::min(lo, static_cast<uint32_t>(source->paint_order));
                hi = std::max(hi, static_cast<uint32_t>(source->paint_order));
            }
            // Checked independently of the index record, so one source can contribute a blocker
            // from both. Consumption is considered only once the provenance itself is in order.
            const auto it = event_of.find(id);
            if (it == event_of.end()) {
                add_blocker(r, kPaintProvenanceEventMissing);
            } else if (it->second == nullptr || !it->second->passed_through || !it->second->provenance_exact ||
                       it->second->ambiguous) {
                add_blocker(r, kPaintProvenanceIncomplete);
            } else if (it->second->consumption_count > 0) {
                add_blocker(r, kPaintSourceFragmentConsumed);
            }
        }
        if (orders_known) {
            r.min_paint_order = lo;
            r.max_paint_order = hi;
        }
        // This call also writes support fields and blockers into r, so it has to come before r is
        // moved into records.
        support_geometries.push_back(build_support_geometry(path, r));
        records.push_back(std::move(r));
    }

    // A source counts as clipped out only if each record that names it is. One record that still
    // paints turns the flag to false for good.
    std::map<uint32_t, bool> all_clipped_out;
    for (const SourcePathPaintRecord& r : records) {
        for (const uint32_t id : r.source_ids) {
            const auto [it, inserted] = all_clipped_out.emplace(id, r.clipped_out);
            if (!inserted) it->second = it->second && r.clipped_out;
        }
    }
    // The map iterates by ascending key, so the list comes out sorted and without repeats.
    for (const auto& [id, out] : all_clipped_out) {
        if (out) clipped_out_source_ids.push_back(id);
    }
}

// ---- Proofs between two supports ----------------------------------------------------------
// Straight geometry is decided by exact orientation tests in extended precision; curved geometry
// only through outward-rounded interval arithmetic. Whatever cannot be shown stays undecided.
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One representable step outwards covers the rounding error of a single operation, which is at
// most half a step. Applied after each operation, it keeps the exact result inside the interval.
double down(double v) { return std::nextafter(v, -kInf); }
double up(double v) { return std::nextafter(v, kInf); }

// A range that encloses an exact value, with lo not above hi. Its width grows with each operation,
// which can leave a sign open but does not make it wrong.
struct Interval {
    double lo = 0.0;
    double hi = 0.0;
};

// The smallest difference pairs a.lo with b.hi. For [1, 2] minus [0, 1] the result is [0, 2],
// widened by one step at either end.
Interval sub(Interval a, Interval b) { return {down(a.lo - b.hi), up(a.hi - b.lo)}; }

// Negative factors can swap which ends give the extremes, so the four end products are compared:
// [-1, 2] times [3, 4] gives -3, -4, 6, 8 and so [-4, 8] before widening.
Interval mul(Interval a, Interval b) {
    const double p[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    return {down(*std::min_element(std::begin(p), std::end(p))), up(*std::max_element(std::begin(p), std::end(p)))};
}

Interval add(Interval a, Interval b) { return {down(a.lo + b.lo), up(a.hi + b.hi)}; }

// Written as a negation so that NaN limits count as containing zero, which makes callers treat the
// value as undetermined.
bool contains_zero(Interval v) { return !(v.lo > 0.0 || v.hi < 0.0); }

// A point known to lie within a small box. Repeated halving of a curve rounds coordinates, and the
// box records how far off they may be.
struct ProofPoint {
    double x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
    bool operator==(const ProofPoint&) const = default;
};

// A float converts to double exactly, so an input point starts as a box without extent.
ProofPoint proof_point(const Point& p) { return {p.x, p.x, p.y, p.y}; }

struct ProofSegment {
    bool cubic = false;
    ProofPoint start, control1, control2, end;
};

// What one piece contributes to the ray count; the default value means undecided. Winding and
// parity are kept apart because they answer different fill rules: two rising crossings give
// winding 2 but even parity.
struct CrossingResult {
    bool decided = false;
    int64_t winding = 0;
    bool parity = false;
};

bool is_curve(const Geometry& g) { return g.kind == kSupportCurve; }

// A segment has one edge, whereas a ring has as many as it has vertices because the last one leads
// back to the first.
uint64_t edge_count(const Geometry& g) {
    if (g.kind == kSupportSegment) return g.vertices.size() >= 2 ? 1 : 0;
    return g.vertices.size();
}

std::pair<Point, Point> edge_at(const Geometry& g, uint64_t i) {
    if (g.kind == kSupportSegment) return {g.vertices[0], g.vertices[1]};
    return {g.vertices[i], g.vertices[(i + 1) % g.vertices.size()]};
}

Real cross(Real ux, Real uy, Real vx, Real vy) { return ux * vy - uy * vx; }

Real orientation(const Point& a, const Point& b, const Point& p) {
    return cross(static_cast<Real>(b.x) - a.x, static_cast<Real>(b.y) - a.y, static_cast<Real>(p.x) - a.x,
                 static_cast<Real>(p.y) - a.y);
}

// Decides whether p lies on the segment a to b, but only once the three points are known to be
// collinear.
bool in_closed_box(const Point& p, const Point& a, const Point& b) {
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

int sign(Real v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Opposite signs on both segments mean a true crossing. The second test catches contact at an end
// point and collinear overlap, where an orientation is zero.
bool segments_touch(const Point& p1, const Point& p2, const Point& q1, const Point& q2) {
    const Real o1 = orientation(p1, p2, q1), o2 = orientation(p1, p2, q2);
    const Real o3 = orientation(q1, q2, p1), o4 = orientation(q1, q2, p2);
    if (sign(o1) * sign(o2) < 0 && sign(o3) * sign(o4) < 0) return true;
    return (o1 == 0 && in_closed_box(q1, p1, p2)) || (o2 == 0 && in_closed_box(q2, p1, p2)) ||
           (o3 == 0 && in_closed_box(p1, q1, q2)) || (o4 == 0 && in_closed_box(p2, q1, q2));
}

// Limits are inclusive, so an edge that merely touches the box is kept for the contact test.
bool edge_meets_box(const std::pair<Point, Point>& e, const olvan::common::Rect& box) {
    return std::max(e.first.x, e.second.x) >= box.left && std::min(e.first.x, e.second.x) <= box.right &&
           std::max(e.first.y, e.second.y) >= box.top && std::min(e.first.y, e.second.y) <= box.bottom;
}

bool point_in_polygon(const Point& p, const Geometry& g) {
    const auto& v = g.vertices;
    if (v.empty()) return false;
    bool parity = false;
    int64_t winding = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Point& a = v[i];
        const Point& b = v[(i + 1) % v.size()];
        const Real c = (static_cast<Real>(b.x) - a.x) * (static_cast<Real>(p.y) - a.y) -
                       (static_cast<Real>(b.y) - a.y) * (static_cast<Real>(p.x) - a.x);
        // The half-open comparison assigns a vertex at the ray's height to just one of two edges
        // passing through it, so the crossing is not counted twice.
        if ((p.y < a.y) != (p.y < b.y)) {
            if (b.y > a.y ? c > 0 : c < 0) parity = !parity;
        }
        // In the square (0,0), (4,0), (4,4), (0,4), the point (1,1) sees the right side with c =
        // 12 and gets winding 1. The left side runs down with c = 4, which is not negative, so
        // nothing is taken away.
        if (a.y <= p.y && p.y < b.y && c > 0) ++winding;
        if (b.y <= p.y && p.y < a.y && c < 0) --winding;
    }
    return g.even_odd ? parity : winding != 0;
}

// Straight geometry: touching counts as sharing a point. Edges outside the other geometry's
// box cannot touch it and are not tested; when the remaining pairs exceed the limit the answer
// stays undecided.
uint8_t exact_support_relation(const Geometry& a, const Geometry& b, SourcePathSupportProofWork* work) {
    std::vector<std::pair<Point, Point>> ea, eb;
    for (uint64_t i = 0; i < edge_count(a); ++i) {
        if (edge_meets_box(edge_at(a, i), b.bounds)) ea.push_back(edge_at(a, i));
    }
    for (uint64_t i = 0; i < edge_count(b); ++i) {
        if (edge_meets_box(edge_at(b, i), a.bounds)) eb.push_back(edge_at(b, i));
    }
    // Checked before the first pair is tested, so hitting the limit costs no edge tests.
    if (static_cast<uint64_t>(ea.size()) * eb.size() > SourcePathPaintSnapshot::kMaxEdgePairTests) {
        return kSupportUndecided;
    }
    for (const auto& p : ea) {
        for (const auto& q : eb) {
            if (work != nullptr) ++work->edge_pair_tests;
            if (segments_touch(p.first, p.second, q.first, q.second)) return kSupportOverlapping;
        }
    }
    // With no boundary contact, one outline lies either wholly inside or wholly outside the
    // other's region, so testing a single vertex settles it.
    if (a.filled_region && !b.vertices.empty() && point_in_polygon(b.vertices[0], a)) return kSupportOverlapping;
    if (b.filled_region && !a.vertices.empty() && point_in_polygon(a.vertices[0], b)) return kSupportOverlapping;
    // The tests ran on outlines without line width. A stroke reaches beyond its outline, so the
    // absence of contact does not prove the painted areas apart.
    if (a.stroked || b.stroked) return kSupportUndecided;
    return kSupportDisjoint;
}

// Contribution of a straight piece to a ray from q towards larger x. The side test reads only
// y_lo, which suffices because the end points come from proof_point and have no extent.
CrossingResult straight_crossing(const ProofSegment& s, const ProofPoint& q) {
    const auto side = [&](double y) { return y > q.y_lo ? 1 : (y < q.y_lo ? -1 : 0); };
    const int s0 = side(s.start.y_lo), s3 = side(s.end.y_lo);
    // An end point exactly at the ray's height would need a rule shared with the neighbouring
    // piece, so the result is left undecided.
    if (s0 == 0 || s3 == 0) return {};
    if (s0 == s3) return {true, 0, false};
    const Interval dx = sub({s.end.x_lo, s.end.x_hi}, {s.start.x_lo, s.start.x_hi});
    const Interval dy = sub({s.end.y_lo, s.end.y_hi}, {s.start.y_lo, s.start.y_hi});
    const Interval qy = sub({q.y_lo, q.y_hi}, {s.start.y_lo, s.start.y_hi});
    const Interval qx = sub({q.x_lo, q.x_hi}, {s.start.x_lo, s.start.x_hi});
    // Interval form of the orientation of q against the piece. For (4,0) to (4,4) and q = (1,1) it
    // is 0*1 - 4*(-3) = 12: positive on a rising piece, so the crossing lies to the right and
    // counts as +1.
    const Interval c = sub(mul(dx, qy), mul(dy, qx));
    if (contains_zero(c)) return {};
    const bool increasing = s0 < s3;
    if (increasing ? c.lo > 0 : c.hi < 0) return {true, increasing ? 1 : -1, true};
    return {true, 0, false};
}

// Halves before adding, so two large coordinates do not overflow, and rounds outwards to keep the
// exact midpoint inside the box.
ProofPoint midpoint_of(const ProofPoint& u, const ProofPoint& v) {
    return {down(u.x_lo * 0.5 + v.x_lo * 0.5), up(u.x_hi * 0.5 + v.x_hi * 0.5), down(u.y_lo * 0.5 + v.y_lo * 0.5),
            up(u.y_hi * 0.5 + v.y_hi * 0.5)};
}

// De Casteljau split at t = 0.5. Both halves use the same mid box, so they meet without a gap.
std::pair<ProofSegment, ProofSegment> split_proof_segment(const ProofSegment& s) {
    const ProofPoint m01 = midpoint_of(s.start, s.control1);
    const ProofPoint m12 = midpoint_of(s.control1, s.control2);
    const ProofPoint m23 = midpoint_of(s.control2, s.end);
    const ProofPoint m012 = midpoint_of(m01, m12);
    const ProofPoint m123 = midpoint_of(m12, m23);
    const ProofPoint mid = midpoint_of(m012, m123);
    return {{true, s.start, m01, m012, mid}, {true, mid, m123, m23, s.end}};
}

bool same_proof_segment(const ProofSegment& x, const ProofSegment& y) {
    if (x.cubic != y.cubic || !(x.start == y.start) || !(x.end == y.end)) return false;
    return !x.cubic || (x.control1 == y.control1 && x.control2 == y.control2);
}

// Counts ray crossings of a cubic by halving it until the parts are simple enough to decide. One
// undecided part makes the whole result undecided, so a decided answer rests on proofs for all the
// parts it used.
CrossingResult certified_cubic_crossings(const ProofSegment& s, const ProofPoint& q, int depth,
                                         SourcePathSupportProofWork* work) {
    if (work != nullptr) {
        ++work->crossing_evaluations;
        work->max_subdivision_depth = std::max(work->max_subdivision_depth, static_cast<uint32_t>(depth));
    }
    const ProofPoint* pts[] = {&s.start, &s.control1, &s.control2, &s.end};
    double min_x = kInf, max_x = -kInf, min_y = kInf, max_y = -kInf;
    for (const ProofPoint* p : pts) {
        if (!std::isfinite(p->x_lo) || !std::isfinite(p->x_hi) || !std::isfinite(p->y_lo) || !std::isfinite(p->y_hi) ||
            p->x_lo > p->x_hi || p->y_lo > p->y_hi) {
            return {};
        }
        min_x = std::min(min_x, p->x_lo);
        max_x = std::max(max_x, p->x_hi);
        min_y = std::min(min_y, p->y_lo);
        max_y = std::max(max_y, p->y_hi);
    }
    // The curve stays inside the box of its control points. A box wholly above, below or to the
    // left of q cannot be met by a ray towards larger x.
    if (q.y_lo > max_y || q.y_hi < min_y || q.x_lo > max_x) return {true, 0, false};

    const auto rising = [](const ProofPoint& a, const ProofPoint& b) { return down(b.y_lo - a.y_hi) > 0; };
    const auto falling = [](const ProofPoint& a, const ProofPoint& b) { return up(b.y_hi - a.y_lo) < 0; };
    // Control heights that strictly rise or fall make the curve's height run one way, so it meets
    // the ray's height at most once.
    const bool increasing = rising(s.start, s.control1) && rising(s.control1, s.control2) && rising(s.control2, s.end);
    const bool decreasing =
        falling(s.start, s.control1) && falling(s.control1, s.control2) && falling(s.control2, s.end);
    const auto side = [&](const ProofPoint& p) { return p.y_lo > q.y_lo ? 1 : (q.y_lo > p.y_hi ? -1 : 0); };
    const int start_side = side(s.start), end_side = side(s.end);
    if ((increasing || decreasing) && start_side != 0 && end_side != 0) {
        if (start_side == end_side) return {true, 0, false};
        // The ends lie on opposite sides, so there is exactly one crossing, and with the whole box
        // right of q it lies on the ray. If the box reaches back over q, the curve is split
        // further.
        if (min_x > q.x_hi) return {true, increasing ? 1 : -1, true};
    }
    // Bounds the recursion for points on or very near the curve, where halving would not lead to a
    // decision.
    if (depth >= 24) return {};
    const auto [first, second] = split_proof_segment(s);
    // When a half equals its parent, rounding has stopped the progress and further splits would
    // repeat the same work.
    if (same_proof_segment(first, s) || same_proof_segment(second, s)) return {};
    const ProofPoint& mid = first.end;
    // The joint may lie at the ray's height, and a crossing there could not be assigned clearly to
    // one half.
    if (!(q.y_lo > mid.y_hi) && !(mid.y_lo > q.y_lo)) return {};
    const CrossingResult a = certified_cubic_crossings(first, q, depth + 1, work);
    if (!a.decided) return {};
    const CrossingResult b = certified_cubic_crossings(second, q, depth + 1, work);
    if (!b.decided) return {};
    return {true, a.winding + b.winding, a.parity != b.parity};
}

ProofSegment proof_segment(const Segment& s) {
    return {s.cubic, proof_point(s.start), proof_point(s.control1), proof_point(s.control2), proof_point(s.end)};
}

// 0 outside, 1 inside, 2 undecided.
uint8_t certified_point_in_fill(const Point& p, const Geometry& g, SourcePathSupportProofWork* work) {
    // Without a filled region there is no inside to prove, so the answer is undecided, not
    // outside.
    if (!g.filled_region) return 2;
    const ProofPoint q = proof_point(p);
    int64_t winding = 0;
    bool parity = false;
    // Folds one piece into the running totals and reports false for an undecided piece, on which
    // both loops give up.
    const auto take = [&](const CrossingResult& r) {
        if (!r.decided) return false;
        winding += r.winding;
        if (r.parity) parity = !parity;
        return true;
    };
    if (is_curve(g)) {
        for (const Segment& s : g.segments) {
            const ProofSegment ps = proof_segment(s);
            if (!take(s.cubic ? certified_cubic_crossings(ps, q, 0, work) : straight_crossing(ps, q))) return 2;
        }
    } else {
        if (g.vertices.size() < 3) return 0;
        for (std::size_t i = 0; i < g.vertices.size(); ++i) {
            const Segment edge{false, g.vertices[i], {}, {}, g.vertices[(i + 1) % g.vertices.size()]};
            if (!take(straight_crossing(proof_segment(edge), q))) return 2;
        }
    }
    return (g.even_odd ? parity : winding != 0) ? 1 : 0;
}

// Since 0.0 and -0.0 compare equal, both must produce the same hash; otherwise the set could hold
// the same point twice.
struct PointIdentityHash {
    std::size_t operator()(const Point& p) const {
        const std::size_t hx = p.x == 0.0f ? 0 : std::hash<float>{}(p.x);
        const std::size_t hy = p.y == 0.0f ? 0 : std::hash<float>{}(p.y);
        return hx ^ (hy + 0x9E3779B9u + (hx << 6) + (hx >> 2));
    }
};

struct PointIdentityEqual {
    bool operator()(const Point& a, const Point& b) const { return a.x == b.x && a.y == b.y; }
};

using PointSet = std::unordered_set<Point, PointIdentityHash, PointIdentityEqual>;

void append_unique_point(std::vector<Point>& points, PointSet& seen, const Point& p) {
    // NaN does not equal itself, so the set could not recognise it as a repeat. Non-finite points
    // would be of no use as witnesses anyway.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (seen.insert(p).second) points.push_back(p);
}

// Offers points on the boundary itself: piece ends and midpoints. They are added last, after the
// candidates more likely to lie inside.
void append_boundary_contact_candidates(const Geometry& g, std::vector<Point>& points, PointSet& seen) {
    if (is_curve(g)) {
        for (const Segment& s : g.segments) {
            append_unique_point(points, seen, s.start);
            append_unique_point(points, seen, curve_midpoint(s));
            append_unique_point(points, seen, s.end);
        }
        return;
    }
    for (std::size_t i = 0; i < g.vertices.size(); ++i) {
        const Point& v = g.vertices[i];
        const Point& n = g.vertices[(i + 1) % g.vertices.size()];
        append_unique_point(points, seen, v);
        append_unique_point(points, seen, {(v.x + n.x) * 0.5f, (v.y + n.y) * 0.5f});
    }
}

// Looks for one point proven inside both fills. True proves a common area, while false means
// merely that no such point was found, not that the shapes are apart.
bool has_certified_common_fill_witness(const Geometry& a, const Geometry& b, SourcePathSupportProofWork* work) {
    if (!a.filled_region || !b.filled_region || !a.bounds_valid || !b.bounds_valid) return false;
    const auto per = [](const Geometry& g) {
        return g.samples.size() + g.vertices.size() + (is_curve(g) ? 3 * g.segments.size() : 2 * g.vertices.size());
    };
    // Upper limit for the number of candidates, so neither container grows while filling. The 3
    // stands for the centre of the shared box and the two box centres; a four-vertex ring without
    // samples adds 4 + 8 = 12.
    const std::size_t most = 3 + per(a) + per(b);
    std::vector<Point> points;
    points.reserve(most);
    PointSet seen;
    seen.max_load_factor(1.0f);
    seen.reserve(most);

    const float il = std::max(a.bounds.left, b.bounds.left), ir = std::min(a.bounds.right, b.bounds.right);
    const float it = std::max(a.bounds.top, b.bounds.top), ib = std::min(a.bounds.bottom, b.bounds.bottom);
    // The centre of the shared box comes first, since the number of candidates tried is capped and
    // they are tried in the order added.
    if (il <= ir && it <= ib) append_unique_point(points, seen, {(il + ir) * 0.5f, (it + ib) * 0.5f});
    for (const Point& p : a.samples) append_unique_point(points, seen, p);
    for (const Point& p : b.samples) append_unique_point(points, seen, p);
    for (const Geometry* g : {&a, &b}) {
        const Point c{(g->bounds.left + g->bounds.right) * 0.5f, (g->bounds.top + g->bounds.bottom) * 0.5f};
        append_unique_point(points, seen, c);
        for (const Point& v : g->vertices) append_unique_point(points, seen, {(v.x + c.x) * 0.5f, (v.y + c.y) * 0.5f});
    }
    append_boundary_contact_candidates(a, points, seen);
    append_boundary_contact_candidates(b, points, seen);

    const auto inside_box = [](const Point& p, const olvan::common::Rect& r) {
        return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
    };
    std::vector<Point> kept;
    for (const Point& p : points) {
        // Both boxes enclose their shapes, so a point outside either one cannot be a witness and
        // would only use up the cap.
        if (inside_box(p, a.bounds) && inside_box(p, b.bounds)) kept.push_back(p);
    }
    if (work != nullptr) work->witness_candidates += static_cast<uint32_t>(kept.size());
    // Each candidate costs a pass over both boundaries: only the first ones in the order above
    // are tried.
    const std::size_t tried = std::min(kept.size(), SourcePathPaintSnapshot::kMaxWitnessCandidates);
    for (std::size_t k = 0; k < tried; ++k) {
        if (work != nullptr) ++work->fill_tests;
        // Only the answer 1 counts. An undecided point is passed over just like one outside, and
        // the second fill is not tested for it.
        if (certified_point_in_fill(kept[k], a, work) != 1) continue;
        if (work != nullptr) ++work->fill_tests;
        if (certified_point_in_fill(kept[k], b, work) == 1) return true;
    }
    return false;
}

// Separating-axis test on two control hulls. Curves lie within their hulls, so a gap between the
// projections proves them apart. False means unproven.
bool control_point_sets_are_certifiably_disjoint(const std::vector<Point>& pa, const std::vector<Point>& pb,
                                                 const std::vector<Point>& ha, const std::vector<Point>& hb) {
    if (pa.size() < 3 || pb.size() < 3) return false;
    const auto project = [](const std::vector<Point>& set, Interval nx, Interval ny) {
        Interval range{kInf, -kInf};
        for (const Point& p : set) {
            const Interval v = add(mul({p.x, p.x}, nx), mul({p.y, p.y}, ny));
            range.lo = std::min(range.lo, v.lo);
            range.hi = std::max(range.hi, v.hi);
        }
        return range;
    };
    // Edge normals suffice as axes: two separate convex polygons in the plane can be split along
    // an edge of one of them.
    for (const std::vector<Point>* hull : {&ha, &hb}) {
        for (std::size_t i = 0; i < hull->size(); ++i) {
            const Point& hi = (*hull)[i];
            const Point& hj = (*hull)[(i + 1) % hull->size()];
            // The normal of the edge. For (0,0) to (4,0) it is (0,-4): points with y from 0 to 1
            // project to -4..0 and points with y from 2 to 3 to -12..-8, which do not meet.
            const Interval nx = sub({hj.y, hj.y}, {hi.y, hi.y});
            const Interval ny = sub({hi.x, hi.x}, {hj.x, hj.x});
            // An axis whose two components cannot be told from zero has no direction, so it is
            // skipped.
            if (contains_zero(nx) && contains_zero(ny)) continue;
            const Interval ra = project(pa, nx, ny);
            const Interval rb = project(pb, nx, ny);
            if (rb.lo > ra.hi || ra.lo > rb.hi) return true;
        }
    }
    return false;
}

// Strict comparison, so boxes that share an edge or corner are not reported as apart.
bool boxes_strictly_apart(const olvan::common::Rect& a, const olvan::common::Rect& b) {
    return b.left > a.right || a.left > b.right || b.top > a.bottom || a.top > b.bottom;
}

}  // namespace

// Runs the cheap checks first and stops at the first that applies. The proof's method names it: 1
// for an empty support, 2 for separate boxes, 3 for a common fill point, 4 for edge tests. Method
// 4 is set before the edge tests run, so it can accompany an undecided answer. Both outputs are
// reset even for an index out of range.
uint8_t SourcePathPaintSnapshot::support_relation(uint64_t a, uint64_t b, SourcePathSupportProof* proof,
                                                  SourcePathSupportProofWork* work) const {
    if (proof != nullptr) *proof = {};
    if (work != nullptr) *work = {};
    if (a >= support_geometries.size() || b >= support_geometries.size()) return kSupportUndecided;
    const Geometry& ga = support_geometries[a];
    const Geometry& gb = support_geometries[b];
    const auto method = [&](uint8_t m) {
        if (proof != nullptr) proof->method = m;
    };
    if (ga.kind == kSupportEmpty || gb.kind == kSupportEmpty) {
        method(1);
        return kSupportDisjoint;
    }
    // Strokes are excluded because they paint beyond these bounds. The check comes before the one
    // for missing shapes, so a path known only by its box can still be proven disjoint.
    if (ga.bounds_valid && gb.bounds_valid && !ga.stroked && !gb.stroked &&
        boxes_strictly_apart(ga.bounds, gb.bounds)) {
        method(2);
        return kSupportDisjoint;
    }
    if (ga.kind == kSupportNone || gb.kind == kSupportNone) return kSupportUndecided;
    if (!is_curve(ga) && !is_curve(gb)) {
        method(4);
        return exact_support_relation(ga, gb, work);
    }
    // With a curve involved, this method can prove overlap but not separation beyond the box test;
    // curve_hulls_are_proven_disjoint has to be asked separately.
    if (has_certified_common_fill_witness(ga, gb, work)) {
        method(3);
        return kSupportOverlapping;
    }
    return kSupportUndecided;
}

// True is a proof of separation. False covers everything else: an index out of range, a straight
// shape, a stroke, or hulls that could not be separated.
bool SourcePathPaintSnapshot::curve_hulls_are_proven_disjoint(uint64_t a, uint64_t b) const {
    if (a >= support_geometries.size() || b >= support_geometries.size()) return false;
    const Geometry& ga = support_geometries[a];
    const Geometry& gb = support_geometries[b];
    if (!is_curve(ga) || !is_curve(gb) || ga.stroked || gb.stroked) return false;
    return control_point_sets_are_certifiably_disjoint(ga.control_points, gb.control_points, ga.control_hull,
                                                       gb.control_hull);
}

// Lists index pairs whose visual boxes meet, smaller index first and without repeats, as input for
// closer tests. Empty supports are left out, and a record with incomplete bounds is paired with
// every other non-empty one.
std::vector<std::pair<uint64_t, uint64_t>> SourcePathPaintSnapshot::support_candidate_pairs(std::size_t limit,
                                                                                            bool* truncated,
                                                                                            uint64_t* box_tests) const {
    if (truncated != nullptr) *truncated = false;
    if (box_tests != nullptr) *box_tests = 0;
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    std::vector<uint64_t> boxed, unboxed;
    for (uint64_t k = 0; k < records.size(); ++k) {
        if (support_geometries[k].kind == kSupportEmpty) continue;  // paints nothing
        (records[k].visual_bounds_complete ? boxed : unboxed).push_back(k);
    }
    const auto box = [&](uint64_t k) -> const olvan::common::Rect& { return records[k].visual_bounds; };
    // Equal left edges are ordered by index, so the sweep, and with it the choice of pairs under a
    // limit, is repeatable.
    std::sort(boxed.begin(), boxed.end(),
              [&](uint64_t x, uint64_t y) { return box(x).left != box(y).left ? box(x).left < box(y).left : x < y; });
    const auto emit = [&](uint64_t x, uint64_t y) {
        // Truncation is reported only when a further pair is turned away, so a result with exactly
        // limit pairs counts as complete.
        if (pairs.size() >= limit) {
            if (truncated != nullptr) *truncated = true;
            return false;
        }
        pairs.emplace_back(std::min(x, y), std::max(x, y));
        return true;
    };
    // Sweep from left to right, keeping the boxes whose right edge the sweep has not passed.
    std::vector<uint64_t> active;
    bool full = false;
    for (const uint64_t k : boxed) {
        const olvan::common::Rect& r = box(k);
        // Later boxes start no further left, so one that ends before this left edge can be dropped
        // for good. Spans 0..4, 3..6 and 5..8 lose the first at the third box, leaving pairs (0,1)
        // and (1,2) if the heights meet.
        active.erase(std::remove_if(active.begin(), active.end(), [&](uint64_t j) { return box(j).right < r.left; }),
                     active.end());
        for (const uint64_t j : active) {
            if (box_tests != nullptr) ++*box_tests;
            // The sweep has already established that the spans meet in x, so only the heights are
            // compared. Touching edges count as meeting.
            if (box(j).top <= r.bottom && r.top <= box(j).bottom && !emit(j, k)) {
                full = true;
                break;
            }
        }
        if (full) break;
        active.push_back(k);
    }
    // A record without a trustworthy box may meet any other.
    for (std::size_t u = 0; u < unboxed.size() && !full; ++u) {
        for (uint64_t k = 0; k < records.size() && !full; ++k) {
            if (k == unboxed[u] || support_geometries[k].kind == kSupportEmpty) continue;
            const bool other_unboxed = !records[k].visual_bounds_complete;
            if (other_unboxed && k < unboxed[u]) continue;  // that pair was emitted already
            full = !emit(unboxed[u], k);
        }
    }
    // Pairs arrive in sweep order. Sorting gives callers a stable order, but after truncation the
    // list holds the pairs found first, not those with the lowest indexes.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace quarnel::conversion::docx
