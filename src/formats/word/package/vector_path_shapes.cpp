/*
 * Turns painted path objects into vector shapes, and then into Word drawing records. A path that
 * cannot be carried over faithfully is refused with a named fallback reason. The group planner
 * runs the converter on each path that is not clipped away, applies the size limits and marks
 * where a run of equally painted shapes must be cut. The mapper then takes the resulting shapes in
 * order and merges each run into one child drawing with coordinates relative to that child.
 * Planner and mapper compare shapes by the same paint key, so the planner's count of children
 * agrees with what the mapper builds only while both keep using that key and the break mark.
 */
#include "formats/word/package/vector_path_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/word/builder/word_output_records.h"

namespace quarnel::conversion::docx {

using olvan::common::kClipApplied;
using olvan::common::kClipEmpty;
using olvan::common::kClipUnrepresentable;
using olvan::common::kPathClose;
using olvan::common::kPathCubicTo;
using olvan::common::kPathLineTo;
using olvan::common::kPathMoveTo;

// The table is indexed by the numeric value of the reason, so its entries must stay in the order
// of the enum; a reason inserted in one place only shifts the names after it.
const char* path_fallback_reason_name(PathFallbackReason reason) {
    static const char* const names[] = {"none",
                                        "empty-group",
                                        "empty-commands",
                                        "too-many-paths",
                                        "too-many-segments",
                                        "too-many-page-shapes",
                                        "too-many-child-shapes",
                                        "complex-clip",
                                        "nested-clip",
                                        "soft-mask",
                                        "blend-mode",
                                        "pattern-fill",
                                        "gradient-unsupported",
                                        "even-odd-uncertain",
                                        "self-intersecting-fill",
                                        "compound-hole-uncertain",
                                        "glyph-outline-suspected",
                                        "coordinate-overflow",
                                        "unsupported-paint",
                                        "unsupported-transform",
                                        "advanced-path",
                                        "unsupported-command",
                                        "invalid-geometry"};
    const auto i = static_cast<int32_t>(reason);
    // Values outside the table, negative ones included, get a name instead of an out-of-bounds
    // read.
    if (i < 0 || i >= static_cast<int32_t>(std::size(names))) return "unknown";
    return names[i];
}

namespace {

// NaN fails the finite test, and the limit applies to both signs.
bool is_safe(float v) { return std::isfinite(v) && std::fabs(v) <= kVectorCoordinateLimit; }

// The first point replaces whatever the box held, so callers may pass an unset box as long as the
// flag starts false.
void grow(Rect& box, bool& any, const Point& p) {
    if (!any) {
        box = Rect(p.x, p.y, p.x, p.y);
        any = true;
        return;
    }
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
}

// The comparison is strict: a horizontal or vertical line has no area until its stroke widens the
// box, and a NaN edge gives false.
bool has_area(const Rect& r) { return r.right > r.left && r.bottom > r.top; }

Rect inflate(const Rect& r, float d) { return Rect(r.left - d, r.top - d, r.right + d, r.bottom + d); }

// Zero stands both for a close and for an unknown kind, so the kind's range has to be tested
// separately, as well_formed does.
std::size_t expected_points(int32_t kind) {
    switch (kind) {
        case kPathMoveTo:
        case kPathLineTo:
            return 1;
        case kPathCubicTo:
            return 3;
        default:
            return 0;
    }
}

bool well_formed(const PathCommand& c) {
    return c.kind >= kPathMoveTo && c.kind <= kPathClose && c.points.size() == expected_points(c.kind);
}

// Two segments in a row, with no move or close between them.
bool path_has_line_join(const std::vector<PathCommand>& commands) {
    // Move, line, line has a join; move, line, close does not, because the close resets the flag.
    bool previous_segment = false;
    for (const PathCommand& c : commands) {
        const bool segment = c.kind == kPathLineTo || c.kind == kPathCubicTo;
        if (segment && previous_segment) return true;
        previous_segment = segment;
    }
    return false;
}

// How far the stroke reaches beyond the outline.
double stroke_extent(const PathObject& path) {
    if (!path.is_stroked) return 0.0;
    // The same 0.3 floor is used for the stroke width written to the shape, so a hairline gets
    // bounds that match what is drawn. The full width is used, not half of it, which makes the
    // reach generous.
    const double w = std::max(0.3, static_cast<double>(path.line_width));
    double factor = path.line_cap == 2 ? 1.5 : 1.0;
    // A miter tip can reach far past its corner, so the limit becomes the factor, capped at 20.
    // With width 2, a miter join and limit 10 the reach is 2 * 10 = 20; with no join and cap 2 it
    // is 2 * 1.5 = 3.
    if (path.line_join == 0 && path_has_line_join(path.commands)) {
        const double m = (std::isfinite(path.miter_limit) && path.miter_limit > 0) ? path.miter_limit : 10.0;
        factor = std::max(factor, std::min(20.0, m));
    }
    return w * factor;
}

// Takes the bounding box of all the clip's points, curve control points included, whatever the
// outline looks like. The result only counts when true is returned.
bool box_of_clip(const olvan::common::ClipPath& clip, Rect& out) {
    bool any = false;
    for (const PathCommand& c : clip.commands) {
        for (const Point& p : c.points) grow(out, any, p);
    }
    return any && has_area(out);
}

bool has_rect_corner_point(const std::vector<Point>& points, const Rect& rect, float x, float y) {
    const Rect grown = inflate(rect, 1.0f);
    return std::any_of(points.begin(), points.end(), [&](const Point& p) {
        return std::fabs(p.x - x) <= 1.0f && std::fabs(p.y - y) <= 1.0f && p.x >= grown.left && p.x <= grown.right &&
               p.y >= grown.top && p.y <= grown.bottom;
    });
}

// A clip drawn as one closed polygon whose points sit on the corners of its box.
bool rect_of_clip(const olvan::common::ClipPath& clip, Rect& out) {
    // Any curve or malformed command rules the clip out at once. A triangle (0,0), (10,0), (10,10)
    // with a line back to (0,0) and a close passes the counts, with one move, three lines and four
    // points, but fails below because no point lies near the corner (0,10).
    int moves = 0, lines = 0, closes = 0;
    std::vector<Point> points;
    for (const PathCommand& c : clip.commands) {
        if (c.kind == kPathMoveTo && c.points.size() == 1) {
            ++moves;
        } else if (c.kind == kPathLineTo && c.points.size() == 1) {
            ++lines;
        } else if (c.kind == kPathClose && c.points.empty()) {
            ++closes;
        } else {
            return false;
        }
        points.insert(points.end(), c.points.begin(), c.points.end());
    }
    if (moves != 1 || lines < 3 || closes < 1 || points.size() < 4) return false;
    bool any = false;
    for (const Point& p : points) grow(out, any, p);
    if (!has_area(out)) return false;
    return has_rect_corner_point(points, out, out.left, out.top) &&
           has_rect_corner_point(points, out, out.right, out.top) &&
           has_rect_corner_point(points, out, out.right, out.bottom) &&
           has_rect_corner_point(points, out, out.left, out.bottom);
}

// The clip boxes, intersected, hold the painted path (within one point).
template <typename BoxOf>
bool clips_contain_painted_path(const PathObject& path, BoxOf box_of) {
    // Needs at least one clip path, since otherwise the clip box is never set. The caller checks
    // this first.
    Rect clip;
    bool first = true;
    for (const auto& c : path.clip_paths) {
        Rect b;
        // One clip without a usable box defeats the whole test, because its effect on the path
        // would be unknown.
        if (!box_of(c, b)) return false;
        if (first) {
            clip = b;
            first = false;
        } else {
            clip = Rect(std::max(clip.left, b.left), std::max(clip.top, b.top), std::min(clip.right, b.right),
                        std::min(clip.bottom, b.bottom));
        }
        // Clips that do not overlap leave no area, so nothing could be contained in them.
        if (!has_area(clip)) return false;
    }
    Rect painted;
    // The painted bounds include the reach of the stroke, so a line whose centre is inside the
    // clip but whose edge is not can still fail.
    if (!path_painted_bounds_for_rect_clip_noop(path, painted)) return false;
    // With a clip edge at 10, a painted left edge of 9.5 passes (10.5 >= 10) and one of 8.5 fails
    // (9.5 < 10).
    return painted.left + 1 >= clip.left && painted.top + 1 >= clip.top && painted.right <= clip.right + 1 &&
           painted.bottom <= clip.bottom + 1;
}

double opacity_of(int32_t alpha) {
    // A negative alpha becomes a huge unsigned number and is capped at 255, so -1 yields full
    // opacity, as 300 does.
    const auto a = static_cast<uint32_t>(alpha);
    return std::min<uint32_t>(a, 255) / 255.0;
}

void set_convert_fallback(VectorPathConvertResult& r, PathFallbackReason reason, const std::string& detail) {
    r.fallback_reason = reason;
    r.fallback_detail = detail.empty() ? path_fallback_reason_name(reason) : detail;
}

// Kind 3 is the close in the zero-based numbering of the output commands, and it carries no
// points.
void append_vector_close_path(std::vector<VectorPathCommand>& out) { out.push_back({3, {}}); }

// Copies the commands and, on request, closes every subpath left open. For example move, line,
// line, move, line, line, close gains one close before the second move and none at the end. On
// false the output may already hold some commands, so the caller must discard it.
bool append_vector_path_commands(const std::vector<PathCommand>& commands, bool close_subpaths,
                                 std::vector<VectorPathCommand>& out) {
    bool started = false;
    bool closed = true;
    for (const PathCommand& c : commands) {
        if (close_subpaths) {
            if (c.kind == kPathMoveTo) {
                if (started && !closed) append_vector_close_path(out);
                started = true;
            } else if ((c.kind == kPathLineTo || c.kind == kPathCubicTo) && !started) {
                // A segment before the first move has no starting point, so there is no subpath to
                // close.
                return false;
            }
            // Only a close counts as closed; a segment that follows a close without a new move
            // opens the outline again and gets its own close later.
            closed = c.kind == kPathClose;
        }
        // The kinds are shifted so that a move is 0; the mapper's table of point counts relies on
        // this numbering.
        out.push_back({c.kind - kPathMoveTo, c.points});
    }
    if (close_subpaths && started && !closed) append_vector_close_path(out);
    return true;
}

// Rounding to thousandths lets values that differ only by float noise compare equal: 0.5001 and
// 0.5004 both give 500. The input must be finite, as the cast has no meaning for NaN.
int64_t milli(double v) { return static_cast<int64_t>(std::round(v * 1000.0)); }

int64_t opacity_milli(double v) {
    // NaN is handled apart because clamp would let it through to the integer cast.
    const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    return static_cast<int64_t>(c * 1000.0 + 0.5);
}

}  // namespace

// Checks curve control points as well as end points; an empty list passes.
bool vector_command_coordinates_are_safe(const std::vector<VectorPathCommand>& commands) {
    for (const auto& c : commands) {
        for (const Point& p : c.points) {
            if (!is_safe(p.x) || !is_safe(p.y)) return false;
        }
    }
    return true;
}

bool rect_coordinates_are_safe(const Rect& r) {
    return is_safe(r.left) && is_safe(r.top) && is_safe(r.right) && is_safe(r.bottom);
}

// Gives the best box it can and reports separately whether it can be relied on: the flag starts
// true and is only ever cleared. Points that are not finite are left out, but the others still
// shape the box.
PathVisualBounds compute_path_visual_bounds(const PathObject& path) {
    PathVisualBounds out;
    out.complete = true;
    Rect box;
    bool any = false;
    for (const PathCommand& c : path.commands) {
        for (const Point& p : c.points) {
            if (std::isfinite(p.x) && std::isfinite(p.y)) {
                grow(box, any, p);
            } else {
                out.complete = false;
            }
        }
    }
    if (!any) {
        // With no usable point the path's own stored bounds are the only estimate left, so the
        // result is marked incomplete.
        out.bounds = path.bounds;
        out.complete = false;
        return out;
    }
    if (!std::isfinite(box.left) || !std::isfinite(box.top) || !std::isfinite(box.right) ||
        !std::isfinite(box.bottom)) {
        out.complete = false;
        out.bounds = box;
        return out;
    }
    double extent = 0.0;
    if (path.is_stroked) {
        // An unusable width leaves the box at the bare outline rather than spreading NaN into its
        // edges.
        if (!std::isfinite(path.line_width)) {
            out.complete = false;
        } else {
            extent = stroke_extent(path);
            if (!std::isfinite(extent)) {
                out.complete = false;
                extent = 0.0;
            }
        }
    }
    out.bounds = inflate(box, static_cast<float>(extent));
    const Rect& b = out.bounds;
    // Widening can push an edge past the float range, so the edges are tested again. A flat,
    // unstroked line also ends as incomplete, for lack of area.
    out.complete = out.complete && std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) &&
                   std::isfinite(b.bottom) && has_area(b);
    return out;
}

// Stricter than the visual bounds above: one malformed command fails the whole path. It does not
// test points for being finite, so that must be settled before the call, as convert does. A
// stroked line from (0,0) to (10,0) of width 1 gives -1..11 by -1..1, while the same line without
// a stroke returns false.
bool path_painted_bounds_for_rect_clip_noop(const PathObject& path, Rect& out) {
    if (path.commands.empty()) return false;
    Rect box;
    bool any = false;
    for (const PathCommand& c : path.commands) {
        if (!well_formed(c)) return false;
        for (const Point& p : c.points) grow(box, any, p);
    }
    if (!any) return false;
    out = inflate(box, static_cast<float>(stroke_extent(path)));
    return has_area(out);
}

namespace {

// A move not followed by a segment or a close starts a subpath that paints nothing.
bool is_lone_move(const std::vector<PathCommand>& commands, std::size_t i) {
    // In move, move, line only the first move is lone. A move followed by a close is kept.
    return commands[i].kind == kPathMoveTo && (i + 1 == commands.size() || commands[i + 1].kind == kPathMoveTo);
}

}  // namespace

// The checks run in a fixed order and the first that fails sets the reason, so moving one changes
// what is reported. The ok flag is set only at the very end, after the shape is complete.
VectorPathConvertResult VectorPathConverter::convert(const PathObject& path, int overlay_order, bool allow_rect_clip,
                                                     bool allow_clip_noop) const {
    // Lone moves paint nothing: the path is weighed and written without them.
    for (std::size_t i = 0; i < path.commands.size(); ++i) {
        // The recursion goes one level deep: each move that is kept is followed by a command that
        // is kept too, so the filtered path has no lone moves. Removing them also keeps the later
        // subpath count from including empty subpaths.
        if (!is_lone_move(path.commands, i)) continue;
        PathObject drawn = path;
        drawn.commands.clear();
        for (std::size_t k = 0; k < path.commands.size(); ++k) {
            if (!is_lone_move(path.commands, k)) drawn.commands.push_back(path.commands[k]);
        }
        return convert(drawn, overlay_order, allow_rect_clip, allow_clip_noop);
    }
    VectorPathConvertResult result;
    // A path made only of moves also ends here, once they have been filtered out.
    if (path.commands.empty()) {
        set_convert_fallback(result, kFallbackEmptyCommands, "");
        return result;
    }

    // Coordinate limits, before any analysis.
    bool safe = rect_coordinates_are_safe(path.bounds);
    for (const PathCommand& c : path.commands) {
        for (const Point& p : c.points) safe = safe && is_safe(p.x) && is_safe(p.y);
    }
    for (const auto& clip : path.clip_paths) {
        for (const PathCommand& c : clip.commands) {
            for (const Point& p : c.points) safe = safe && is_safe(p.x) && is_safe(p.y);
        }
    }
    // Stroke values matter only when a stroke is painted, so a bad width on a fill-only path does
    // not refuse it. A width of 0 is allowed and later raised to 0.3.
    if (path.is_stroked) {
        safe = safe && is_safe(path.line_width) && path.line_width >= 0 && is_safe(path.dash_phase) &&
               is_safe(path.miter_limit);
        for (float d : path.dash_array) safe = safe && is_safe(d) && d >= 0;
    }
    if (!safe) {
        set_convert_fallback(result, kFallbackCoordinateOverflow, "");
        return result;
    }
    // Refused even when the clip list is empty, since the state says a clip existed that the list
    // cannot express.
    if (path.clip_state == kClipUnrepresentable) {
        set_convert_fallback(result, kFallbackComplexClip, "clip-geometry-failed");
        return result;
    }

    bool applied_clip_noop = false;
    bool rect_clip_noop = false;
    // The shape carries no clip, so the path is accepted only if dropping its clips changes
    // nothing beyond the tolerance. The bounding box test needs its option and an applied clip
    // state; the rectangle test is tried only when that one did not succeed.
    if (!path.clip_paths.empty()) {
        if (allow_clip_noop && path.clip_state == kClipApplied)
            applied_clip_noop = clips_contain_painted_path(path, box_of_clip);
        if (allow_rect_clip && !applied_clip_noop) rect_clip_noop = clips_contain_painted_path(path, rect_of_clip);
        if (!applied_clip_noop && !rect_clip_noop) {
            set_convert_fallback(result, kFallbackComplexClip, "");
            return result;
        }
    }

    // Advanced paint is refused whatever the reason; the switch only picks the name that is
    // reported.
    if (path.is_advanced) {
        switch (path.advanced_reason) {
            case olvan::common::kAdvancedPattern:
                set_convert_fallback(result, kFallbackPatternFill, "");
                break;
            case olvan::common::kAdvancedShading:
                set_convert_fallback(result, kFallbackGradientUnsupported, "");
                break;
            case olvan::common::kAdvancedSoftMask:
                set_convert_fallback(result, kFallbackSoftMask, "");
                break;
            case olvan::common::kAdvancedBlendMode:
                set_convert_fallback(result, kFallbackBlendMode, "");
                break;
            default:
                set_convert_fallback(result, kFallbackAdvancedPath, "");
                break;
        }
        return result;
    }
    if (!path.is_filled && !path.is_stroked) {
        set_convert_fallback(result, kFallbackUnsupportedPaint, "");
        return result;
    }

    // Fill strategy: copy the subpaths, split them, or rebuild the filled area.
    const auto n = static_cast<uint64_t>(std::count_if(path.commands.begin(), path.commands.end(),
                                                       [](const PathCommand& c) { return c.kind == kPathMoveTo; }));
    // A single filled subpath may fall back to a plain copy where several subpaths would be
    // refused.
    const bool single = n == 1 && path.is_filled;
    const bool same_parity = can_use_same_path_parity_fill(path, n);
    const bool split_disjoint = can_split_disjoint_subpath_fill(path, n);
    bool rebuilt = false;
    bool opaque = false;
    FillRuleBooleanPath rebuild;
    // Reached by even-odd fills that neither shortcut covers. A single stroked subpath is left
    // out: a rebuild replaces the commands, and the stroke is drawn along those same commands.
    if (path.is_filled && path.even_odd && !same_parity && !split_disjoint && !(single && path.is_stroked)) {
        result.fill_rule_diagnostics = build_fill_rule_diagnostics(path, n);
        if (build_fill_rule_boolean_path(path, n, result.fill_rule_diagnostics, rebuild)) {
            rebuilt = true;
            // Diagnostics explain a failed rebuild, so a successful one clears them.
            result.fill_rule_diagnostics = {};
        } else if (!single) {
            // A single subpath does not stop here when its rebuild fails: it goes on with its own
            // commands and the even-odd rule, and keeps the diagnostics.
            set_convert_fallback(result, kFallbackEvenOddUncertain, result.fill_rule_diagnostics.blocker);
            return result;
        }
    } else if (path.is_filled && !path.even_odd && n >= 2 && !same_parity && !split_disjoint) {
        result.fill_rule_diagnostics = build_fill_rule_diagnostics(path, n);
        opaque = can_split_opaque_overlapping_nonzero_subpath_fill(path, n, result.fill_rule_diagnostics);
        const bool thin = can_admit_thin_open_fill_outline_as_nonzero(path, n, result.fill_rule_diagnostics);
        // Either admission lets the original commands through unchanged; only when both refuse is
        // the filled area rebuilt, and only when that fails too is the path given up.
        if (!opaque && !thin) {
            if (!build_fill_rule_boolean_path(path, n, result.fill_rule_diagnostics, rebuild)) {
                set_convert_fallback(result, kFallbackCompoundHoleUncertain, result.fill_rule_diagnostics.blocker);
                return result;
            }
            rebuilt = true;
        }
        result.fill_rule_diagnostics = {};
    }
    // A fill treats an open subpath as closed anyway, so writing the close leaves it unchanged.
    // With a stroke it would draw an extra edge, which is why stroked paths are excluded.
    const bool close_subpaths =
        !rebuilt && n >= 2 && path.is_filled && !path.is_stroked && (split_disjoint || opaque || same_parity);

    VectorPathShape shape;
    Rect geometry;
    bool any = false;
    if (rebuilt) {
        // Only the commands are moved out; the bounds and the contour count of the rebuild are
        // still read afterwards.
        shape.commands = std::move(rebuild.commands);
        geometry = rebuild.bounds;
        any = rebuild.has_bounds;
    } else {
        for (const PathCommand& c : path.commands) {
            // Tested ahead of the point count so that an unknown kind gets its own reason instead
            // of being reported as bad geometry.
            if (c.kind < kPathMoveTo || c.kind > kPathClose) {
                set_convert_fallback(result, kFallbackUnsupportedCommand, "");
                return result;
            }
            if (!well_formed(c)) {
                set_convert_fallback(result, kFallbackInvalidGeometry, "");
                return result;
            }
            // Control points are included, so the box can be larger than the curve itself but
            // never cuts it off.
            for (const Point& p : c.points) grow(geometry, any, p);
        }
        shape.commands.reserve(path.commands.size() + (close_subpaths ? n : 0));
        if (!append_vector_path_commands(path.commands, close_subpaths, shape.commands)) {
            set_convert_fallback(result, kFallbackInvalidGeometry, "");
            return result;
        }
    }
    if (!any) {
        set_convert_fallback(result, kFallbackInvalidGeometry, "");
        return result;
    }
    // The limits were checked on the source path, but a rebuild can produce points of its own.
    if (!vector_command_coordinates_are_safe(shape.commands)) {
        set_convert_fallback(result, kFallbackCoordinateOverflow, "");
        return result;
    }
    // Area is judged after the stroke is added, so a straight stroked line passes and a flat fill
    // does not.
    const Rect visual = inflate(geometry, static_cast<float>(stroke_extent(path)));
    if (!has_area(visual)) {
        set_convert_fallback(result, kFallbackInvalidGeometry, "");
        return result;
    }
    // Points just inside the limit can be pushed over it by the stroke's reach.
    if (!rect_coordinates_are_safe(visual)) {
        set_convert_fallback(result, kFallbackCoordinateOverflow, "");
        return result;
    }

    shape.visual_bounds = visual;
    shape.geometry_bounds = geometry;
    shape.placement_bounds = visual;
    shape.paint_index = path.object_index;
    shape.overlay_order = overlay_order;
    shape.last_overlay_order = overlay_order;
    shape.subpath_count = rebuilt ? rebuild.contour_count : n;
    shape.filled = path.is_filled;
    shape.fill_color = path.fill_color;
    shape.fill_opacity = path.is_filled ? opacity_of(path.fill_color.a) : 1.0;
    // Rebuilt contours are written with rule 0 even if the source was even-odd; the single-subpath
    // flag below is off for them as well.
    shape.fill_rule = (path.even_odd && !rebuilt) ? 1 : 0;
    shape.stroked = path.is_stroked;
    shape.stroke_color = path.stroke_color;
    shape.stroke_opacity = path.is_stroked ? opacity_of(path.stroke_color.a) : 1.0;
    shape.stroke_width = path.is_stroked ? std::max(0.3f, path.line_width) : 0.0f;
    shape.dash_array = path.dash_array;
    shape.dash_phase = path.dash_phase;
    // Unknown caps and joins become 0, which the mapper turns into a flat cap and a miter join.
    shape.line_cap = (path.line_cap == 1 || path.line_cap == 2) ? path.line_cap : 0;
    shape.line_join = (path.line_join == 1 || path.line_join == 2) ? path.line_join : 0;
    shape.miter_limit = (std::isfinite(path.miter_limit) && path.miter_limit > 0) ? path.miter_limit : 10.0f;
    shape.even_odd = shape.fill_rule == 1;
    shape.even_odd_single_subpath = path.even_odd && path.is_filled && n == 1 && !rebuilt;
    shape.boolean_rebuilt = rebuilt;
    // Tells the mapper to keep all subpaths in one geometry. Split at each move, an inner contour
    // would be filled by itself instead of cutting a hole.
    shape.single_geometry = same_parity || rebuilt;
    shape.rect_clip_noop = rect_clip_noop;
    shape.applied_clip_noop = applied_clip_noop;
    shape.has_soft_mask = path.aux_state != 0;
    // An empty mode is spelled out so that it and an explicit "normal" give the same paint key.
    shape.blend_mode = path.blend_mode.empty() ? "normal" : path.blend_mode;
    result.shape = std::move(shape);
    result.ok = true;
    return result;
}

// Group export ---------------------------------------------------------------------------------

VectorPathPaintKey make_vector_path_paint_key(const VectorPathShape& s) {
    // Fields that have no visible effect keep their defaults, so two unfilled shapes with
    // different fill colours still match and can be merged.
    VectorPathPaintKey k;
    k.filled = s.filled;
    k.stroked = s.stroked;
    if (s.filled) {
        k.fill_color = s.fill_color;
        k.fill_opacity_milli = opacity_milli(s.fill_opacity);
    }
    if (s.stroked) {
        k.stroke_color = s.stroke_color;
        k.stroke_opacity_milli = opacity_milli(s.stroke_opacity);
        k.stroke_width_milli = milli(s.stroke_width);
        for (float d : s.dash_array) k.dash_milli.push_back(milli(d));
        k.dash_phase_milli = milli(s.dash_phase);
        k.line_cap = s.line_cap;
        k.line_join = s.line_join;
        // The limit affects only miter joins; comparing it for round or bevel joins would split
        // runs for no visible gain.
        if (s.line_join == 0) k.miter_limit_milli = milli(s.miter_limit);
    }
    k.fill_rule = s.fill_rule;
    k.paint_tag = s.paint_tag;
    k.blend_mode = s.blend_mode;
    return k;
}

namespace {

// Shapes converted before the failure are dropped, so a refused group never returns part of its
// drawing.
void set_group_fallback(VectorPathGroupResult& r, PathFallbackReason reason, const std::string& detail) {
    r.fallback_reason = reason;
    r.fallback_detail = detail.empty() ? path_fallback_reason_name(reason) : detail;
    r.shapes.clear();
}

}  // namespace

// Works on all or nothing: one path that cannot be converted, or one limit exceeded, refuses the
// whole group. The page count passed in covers shapes that are already on the page.
VectorPathGroupResult VectorPathExportPlanner::convert_group(const PathGroup& group, int order_base,
                                                             uint64_t page_shape_count,
                                                             const VectorPathExportOptions& options) const {
    VectorPathGroupResult result;
    result.export_mode = options.export_mode;
    if (group.paths.empty()) {
        set_group_fallback(result, kFallbackEmptyGroup, "");
        return result;
    }
    if (group.paths.size() > options.max_paths_per_group) {
        set_group_fallback(result, kFallbackTooManyPaths, "");
        return result;
    }
    if (page_shape_count >= options.max_shapes_per_page) {
        set_group_fallback(result, kFallbackTooManyPageShapes, "");
        return result;
    }
    result.shapes.reserve(group.paths.size());
    const VectorPathConverter converter;
    uint64_t total_commands = 0;
    uint64_t children = 0;
    uint64_t child_paths = 0;
    uint64_t child_commands = 0;
    bool have_key = false;
    VectorPathPaintKey previous;
    for (std::size_t i = 0; i < group.paths.size(); ++i) {
        const PathObject& path = group.paths[i];
        // An empty clip hides the path entirely, so it is skipped before it counts towards any
        // limit. Its index is not reused, which leaves a gap in the overlay order.
        if (options.allow_clip_noop && !path.clip_paths.empty() && path.clip_state == kClipEmpty) {
            ++result.skipped_paths;
            continue;
        }
        const uint64_t c = path.commands.size();
        // Counts the source commands, before lone moves are removed, so oversized input is stopped
        // ahead of the costly analysis.
        if (c > options.max_commands_per_path || total_commands + c > options.max_commands_per_group) {
            set_group_fallback(result, kFallbackTooManySegments, "");
            return result;
        }
        total_commands += c;
        // The sum is done unsigned so that a large base wraps instead of overflowing a signed int.
        const int order = static_cast<int>(static_cast<uint32_t>(order_base) + static_cast<uint32_t>(i));
        VectorPathConvertResult converted =
            converter.convert(path, order, options.allow_rect_clip, options.allow_clip_noop);
        if (!converted.ok) {
            set_group_fallback(result, converted.fallback_reason, converted.fallback_detail);
            result.fill_rule_diagnostics = std::move(converted.fill_rule_diagnostics);
            return result;
        }
        VectorPathShape& shape = converted.shape;
        // The index in the original group, skipped paths included; the mapper reports it as the
        // source of each merged shape.
        shape.group_path_index = i;
        VectorPathPaintKey key = make_vector_path_paint_key(shape);
        const uint64_t shape_commands = shape.commands.size();
        bool new_child = true;
        // An equal key joins the current child unless that child is full. With a limit of 2 paths,
        // five equal shapes make children of 2, 2 and 1, and the third and fifth carry the break
        // mark. Without the mark the mapper would merge all five.
        if (have_key && key == previous) {
            if (child_paths >= options.max_paths_per_child_shape ||
                child_commands + shape_commands > options.max_commands_per_child_shape) {
                shape.run_break = true;
            } else {
                new_child = false;
            }
        } else {
            previous = std::move(key);
            have_key = true;
        }
        if (new_child) {
            // Tested before the child is counted, so reaching the limit exactly is allowed.
            if (children + 1 > options.max_child_shapes_per_group) {
                set_group_fallback(result, kFallbackTooManyChildShapes, "max_child_shapes_per_group");
                return result;
            }
            // With 8 shapes on the page and a limit of 10, two children fit and the third is
            // refused, as 2 + 1 + 8 = 11.
            if (children + 1 + page_shape_count > options.max_shapes_per_page) {
                set_group_fallback(result, kFallbackTooManyPageShapes, "max_shapes_per_page");
                return result;
            }
            ++children;
            child_paths = 0;
            child_commands = 0;
        }
        ++child_paths;
        child_commands += shape_commands;
        if (child_paths > options.max_paths_per_child_shape) {
            set_group_fallback(result, kFallbackTooManyPaths, "");
            return result;
        }
        // Catches a single shape that is too large by itself: starting a new child cannot help
        // there, and added closes or a rebuild may have raised its command count.
        if (child_commands > options.max_commands_per_child_shape) {
            set_group_fallback(result, kFallbackTooManySegments, "");
            return result;
        }
        result.shapes.push_back(std::move(shape));
    }
    // A group whose paths were all skipped ends here as ok with no shapes, and the mapper refuses
    // an empty list, so the caller has to tell the two cases apart.
    result.ok = true;
    return result;
}

// Mapping to the document model ----------------------------------------------------------------

std::string color_to_hex(const Color& c) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out = "#";
    for (int32_t v : {c.r, c.g, c.b}) {
        // The unsigned cast makes a negative channel huge, so it is capped at 255 rather than set
        // to 0.
        const uint32_t u = std::min<uint32_t>(static_cast<uint32_t>(v), 255);
        out += digits[u >> 4];
        out += digits[u & 15];
    }
    return out;
}

namespace {

using qeldocx::model::DrawingPathCommand;
using qeldocx::model::DrawingPathGeometry;
using qeldocx::model::DrawingPathShapeProperties;
using qeldocx::model::DrawingPointEmu;
using qeldocx::model::RectEmu;

// One point is 12700 EMU, and the fraction is cut off towards zero. The 32-bit step holds only up
// to about 169,093 points either way, so coordinates must already be within that range.
int64_t emu(float v) { return static_cast<int32_t>(static_cast<double>(v) * 12700.0); }

RectEmu rect_emu(const Rect& r) { return {emu(r.left), emu(r.top), emu(r.right), emu(r.bottom)}; }

Rect unite(const Rect& a, const Rect& b) {
    return Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom));
}

// Picks the nearest preset from the number of entries and, for two or three, from their lengths.
// At width 1, [1, 2] is a dot (1 <= 1.5), [5, 2] a long dash (5 >= 5) and [3, 3] a plain dash. The
// exact lengths are passed on separately.
qeldocx::model::PresetDash dash_of(const VectorPathShape& s) {
    using qeldocx::model::PresetDash;
    const std::size_t d = s.dash_array.size();
    if (!s.stroked || d == 0) return PresetDash::Solid;
    if (d >= 6) return PresetDash::LgDashDotDot;
    if (d >= 4) return PresetDash::DashDot;
    // Must come before the ratio test below, which reads the second entry.
    if (d == 1) return PresetDash::Dash;
    if (s.dash_array[0] <= 1.5f * std::max(0.1f, s.stroke_width)) return PresetDash::Dot;
    if (s.dash_array[0] >= 2.5f * s.dash_array[1]) return PresetDash::LgDash;
    return PresetDash::Dash;
}

// Called with the first shape of a run. The others share its paint key, so its paint stands for
// them all, to within the key's rounding.
void paint_child(DrawingPathShapeProperties& child, const VectorPathShape& s) {
    child.filled = s.filled;
    child.fillColor = s.filled ? color_to_hex(s.fill_color) : std::string();
    child.fillOpacity = s.filled ? s.fill_opacity : 1.0;
    child.stroked = s.stroked;
    child.strokeColor = s.stroked ? color_to_hex(s.stroke_color) : "#000000";
    child.strokeOpacity = s.stroked ? s.stroke_opacity : 1.0;
    child.strokeWidth = s.stroked ? s.stroke_width : 0.0;
    child.dash = dash_of(s);
    if (s.stroked) child.dashLengths.assign(s.dash_array.begin(), s.dash_array.end());
    child.dashPhase = s.stroked ? s.dash_phase : 0.0;
    // A phase of 0.001 or less counts as none, and without dashes a phase has no meaning.
    child.hasDashPhase = s.stroked && !s.dash_array.empty() && std::fabs(s.dash_phase) > 0.001f;
    child.cap = s.line_cap == 2   ? qeldocx::model::LineCap::Square
                : s.line_cap == 1 ? qeldocx::model::LineCap::Round
                                  : qeldocx::model::LineCap::Flat;
    child.join = s.line_join == 2   ? qeldocx::model::LineJoin::Bevel
                 : s.line_join == 1 ? qeldocx::model::LineJoin::Round
                                    : qeldocx::model::LineJoin::Miter;
    child.miterLimit = s.miter_limit;
}

}  // namespace

// Each child is one run of neighbouring shapes, and shapes are never reordered, so what was
// painted later stays on top. On a refusal the properties may be partly filled and must not be
// used.
DrawingPathGroupMapResult DrawingPathGroupMapper::map(const std::vector<VectorPathShape>& shapes) const {
    DrawingPathGroupMapResult result;
    auto& props = result.properties;
    if (shapes.empty()) {
        result.refusal_reason = "empty-shapes";
        return result;
    }
    Rect all = shapes.front().visual_bounds;
    for (const VectorPathShape& s : shapes) {
        if (!has_area(s.visual_bounds)) {
            result.refusal_reason = "invalid-rect";
            return result;
        }
        all = unite(all, s.visual_bounds);
    }
    props.rect = rect_emu(all);
    // The whole group takes its stacking height from its first shape.
    props.relativeHeight = word_overlay_z_order(shapes[0].paint_index, shapes[0].overlay_order);
    props.shapes.reserve(shapes.size());
    result.child_source_indices.reserve(shapes.size());
    result.child_geometry_ranges.reserve(shapes.size());

    std::size_t s = 0;
    while (s < shapes.size()) {
        const VectorPathPaintKey key = make_vector_path_paint_key(shapes[s]);
        // A break mark on the shape that starts the run is ignored, since a child begins there
        // anyway. Equal shapes separated by a different one stay in separate children.
        std::size_t e = s + 1;
        while (e < shapes.size() && !shapes[e].run_break && make_vector_path_paint_key(shapes[e]) == key) ++e;
        Rect box = shapes[s].visual_bounds;
        for (std::size_t i = s; i < e; ++i) box = unite(box, shapes[i].visual_bounds);
        DrawingPathShapeProperties child;
        child.rect = rect_emu(box);
        paint_child(child, shapes[s]);
        std::vector<uint64_t> sources;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (std::size_t i = s; i < e; ++i) {
            const VectorPathShape& shape = shapes[i];
            // Together with the size after the shape is done, this gives a half-open range: shapes
            // with 2 and 1 geometries are recorded as (0, 2) and (2, 3).
            const uint64_t before = child.paths.size();
            DrawingPathGeometry geometry;
            const auto start_geometry = [&] {
                geometry = {};
                // Every geometry spans the full child box, not its own outline, because its points
                // are measured from the corner of that box and would otherwise be scaled.
                geometry.width = std::max<int64_t>(0, child.rect.x1 - child.rect.x0);
                geometry.height = std::max<int64_t>(0, child.rect.y1 - child.rect.y0);
                geometry.fill = shape.filled ? qeldocx::model::PathFill::Norm : qeldocx::model::PathFill::None;
                geometry.stroke = shape.stroked;
            };
            start_geometry();
            for (std::size_t k = 0; k < shape.commands.size(); ++k) {
                const VectorPathCommand& c = shape.commands[k];
                static const std::size_t need[] = {1, 1, 3, 0};
                // The kind is range-checked first, as it is then used as an index into the table.
                if (c.command_kind < 0 || c.command_kind > 3 || c.points.size() != need[c.command_kind]) {
                    result.refusal_reason = "unsupported-shape";
                    return result;
                }
                // Each later move starts a new geometry, so two closed subpaths become two
                // entries, or one if the shape asks for a single geometry.
                if (c.command_kind == 0 && k > 0 && !shape.single_geometry && !geometry.commands.empty()) {
                    child.paths.push_back(std::move(geometry));
                    start_geometry();
                }
                DrawingPathCommand out;
                out.type = static_cast<DrawingPathCommand::Type>(c.command_kind);
                for (const Point& p : c.points) out.points.push_back({emu(p.x - box.left), emu(p.y - box.top)});
                geometry.commands.push_back(std::move(out));
            }
            if (!geometry.commands.empty()) child.paths.push_back(std::move(geometry));
            // A shape with no commands adds no geometry and would leave an empty range, so it is
            // refused.
            if (child.paths.size() == before) {
                result.refusal_reason = "unsupported-shape";
                return result;
            }
            // Sources and ranges grow together, one entry per shape, so the same position in both
            // lists describes the same shape.
            sources.push_back(shape.group_path_index);
            ranges.emplace_back(before, child.paths.size());
        }
        props.shapes.push_back(std::move(child));
        result.child_source_indices.push_back(std::move(sources));
        result.child_geometry_ranges.push_back(std::move(ranges));
        s = e;
    }
    result.ok = true;
    return result;
}

}  // namespace quarnel::conversion::docx
