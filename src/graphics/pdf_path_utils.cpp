// Path extraction from the engine's page objects, classification and decomposition.

#include "graphics/pdf_path_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "pdf/engine/engine.h"
#include "pdf/page_limits.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::Color;
using olvan::common::kPathClose;
using olvan::common::kPathCubicTo;
using olvan::common::kPathLineTo;
using olvan::common::kPathMoveTo;
using olvan::common::Point;
using olvan::common::Rect;

namespace {

// Infinities and NaN become 0 before the clamp, since NaN passes through a clamp unchanged and has
// no defined rounding. Finite values are limited to 0..1 and rounded to nearest: 0.5 gives 127.5,
// which becomes 128.
int32_t to_channel(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

Color to_color(const eng::Color& c) {
    return Color{to_channel(c.r), to_channel(c.g), to_channel(c.b), to_channel(c.a)};
}

// Larger singular value of the linear part: how far the matrix stretches a length at most.
double max_stretch(const eng::Matrix& m) {
    // With j the sum of the squared entries, the result is sqrt((j + sqrt(j² - 4·det²)) / 2). For
    // a scale of 2 by 3, j is 13 and det is 6, so the inner root is 5 and the result is sqrt(9) =
    // 3. The max with 0 keeps rounding from putting a negative number under the root when both
    // scales are equal.
    const double j = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    const double det = m.a * m.d - m.b * m.c;
    const double s = std::sqrt((j + std::sqrt(std::max(j * j - 4.0 * det * det, 0.0))) / 2.0);
    // A matrix with non-finite entries counts as stretch 0, so widths and dashes multiplied by it
    // do not turn into NaN through the stretch.
    return std::isfinite(s) ? s : 0.0;
}

// The mapping is done on the engine's own point type and narrowed to float only at the end.
Point to_point(const eng::Matrix& m, const eng::Point& p) {
    const eng::Point q = m.apply(p);
    return Point{static_cast<float>(q.x), static_cast<float>(q.y)};
}

// Engine segments (LineTo/BezierTo/MoveTo points with close flags) as page-model commands. An
// incomplete cubic (fewer than two more Bézier points) is skipped; a trailing one is dropped but
// its close flag still closes the figure. `strict` refuses both instead (clip paths).
bool segments_to_commands(const std::vector<eng::PathSegment>& segs, const eng::Matrix& m,
                          std::vector<PathCommand>& out, bool strict) {
    const size_t n = segs.size();
    for (size_t i = 0; i < n; ++i) {
        const eng::PathSegment& s = segs[i];
        bool emitted = false;
        if (s.type == eng::PathSegment::LineTo || s.type == eng::PathSegment::MoveTo) {
            out.push_back(
                PathCommand{s.type == eng::PathSegment::LineTo ? kPathLineTo : kPathMoveTo, {to_point(m, s.p)}});
            emitted = true;
        } else if (s.type == eng::PathSegment::BezierTo) {
            // A cubic takes three consecutive points. With five segments and a cubic point at
            // index 3, index 5 would be needed but does not exist, so the point is a leftover of a
            // cut-off curve.
            if (i + 2 >= n) {
                if (strict) return false;
                // Dropped; the close test below still runs for the last point read.
                if (s.close) out.push_back(PathCommand{kPathClose, {}});
                continue;
            }
            // Just this point is passed over; the loop then tries the next one as the possible
            // start of a cubic or as a line or move.
            if (segs[i + 1].type != eng::PathSegment::BezierTo || segs[i + 2].type != eng::PathSegment::BezierTo) {
                if (strict) return false;
                continue;
            }
            out.push_back(
                PathCommand{kPathCubicTo, {to_point(m, s.p), to_point(m, segs[i + 1].p), to_point(m, segs[i + 2].p)}});
            // Moves i to the end point of the curve, so the close test below reads the flag of the
            // third point and not that of the first control point.
            i += 2;
            emitted = true;
        } else {
            if (strict) return false;
            continue;
        }
        // The close flag sits on the last point of a figure in the engine's form; here it becomes
        // a command of its own that follows the segment it closes.
        if (emitted && segs[i].close) out.push_back(PathCommand{kPathClose, {}});
    }
    return true;
}

// Reason a path object needs rasterising: soft mask 3, blend 4, shading pattern 2, other
// pattern 1 (the fill is examined before the stroke).
int32_t resolve_advanced_path_reason(const eng::PageObject* object) {
    if (object == nullptr) return olvan::common::kAdvancedNone;
    // The first match wins, so an object with both a soft mask and a special blend mode reports
    // the soft mask alone.
    if (object->soft_mask) return olvan::common::kAdvancedSoftMask;
    if (object->blend != eng::BlendMode::Normal) return olvan::common::kAdvancedBlendMode;
    if (object->fill_pattern) {
        return object->fill_shading_pattern ? olvan::common::kAdvancedShading : olvan::common::kAdvancedPattern;
    }
    if (object->stroke_pattern) {
        return object->stroke_shading_pattern ? olvan::common::kAdvancedShading : olvan::common::kAdvancedPattern;
    }
    return olvan::common::kAdvancedNone;
}

// Gives a box of no width or no height some extent on that axis alone. A horizontal line at y 10
// with stroke width 2 gets top 9 and bottom 11 while left and right stay put; an unstroked path
// gets half a unit on both sides.
void widen_degenerate(Rect& r, const PathObject& path) {
    const float h = path.is_stroked ? path.line_width / 2.0f : 0.5f;
    if (r.left == r.right) {
        r.left -= h;
        r.right += h;
    }
    if (r.top == r.bottom) {
        r.top -= h;
        r.bottom += h;
    }
}

// Smallest and largest x and y of every point; left > right when there is none.
Rect points_bounds(const std::vector<PathCommand>& commands) {
    // Starting from inverted infinities means the first point sets all four sides, and no points
    // leave left > right, which callers test for. Control points of cubics count too, so the box
    // holds the curve but may be larger than it. A NaN coordinate is passed over because the
    // running value is the first argument of min and max.
    float l = std::numeric_limits<float>::infinity(), t = l;
    float r = -l, b = -l;
    for (const auto& c : commands) {
        for (const auto& p : c.points) {
            l = std::min(l, p.x);
            t = std::min(t, p.y);
            r = std::max(r, p.x);
            b = std::max(b, p.y);
        }
    }
    return Rect{l, t, r, b};
}

// MoveTo and Close alone paint no segment, so a piece made of just those is treated as empty by
// the decomposition.
bool has_drawing_command(const PathObject& path) {
    for (const auto& c : path.commands) {
        if (c.kind == kPathLineTo || c.kind == kPathCubicTo) return true;
    }
    return false;
}

// A lineage id takes precedence and may stand for several sources; the path's own source id is
// used when there is no lineage. Composite paths without a lineage, and ids that resolve to
// nothing, are not recorded. A null ledger turns recording off.
void record_path_drop(const PathObject& path, PathSourceLineageLedger* ledger, PathSourceDropReason reason) {
    if (ledger == nullptr) return;
    std::vector<uint32_t> ids;
    if (path.lineage_id != 0) {
        ids = ledger->resolve_source_ids(path.lineage_id);
        if (ids.empty()) return;
    } else {
        if (path.source_id == 0 || path.is_composite) return;
        ids.push_back(path.source_id);
    }
    ledger->record_dropped_sources(ids, reason);
}

}  // namespace

// Path without points: a zero Rect, not the inverted infinite box. Unlike the bounds set during
// extraction, the stroke width is added just on an axis that has no extent.
Rect command_bounds(const PathObject& path) {
    Rect box = points_bounds(path.commands);
    if (box.left > box.right || box.top > box.bottom) return Rect{};
    widen_degenerate(box, path);
    return box;
}

// Stability matters: paths with equal paint keys keep the order they came in.
void stable_sort_paths_by_layer(std::vector<PathObject>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const PathObject& a, const PathObject& b) { return paint_key(a) < paint_key(b); });
}

// ---------------------------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------------------------

std::vector<ClipPath> PDFPathUtils::extract_clip_path_from_page_object(const eng::PageObject& object,
                                                                       const eng::PageGeometry& geometry,
                                                                       bool* failed) {
    // The flag separates the two empty results: no clip at all, and a clip that could not be
    // converted. Callers that pass null cannot tell them apart.
    if (failed) *failed = false;
    std::vector<ClipPath> clips;
    if (!object.has_clip) return clips;
    // Clip paths are in user space of the page (the clips of the enclosing forms included). Text
    // clips and the clips a soft mask or an image mask sets are not path clips. A clip equal to
    // one kept already clips nothing more (forms nested in forms of one box repeat theirs): it is
    // kept once.
    for (const eng::ClipPath& clip : object.clips) {
        if (clip.is_text || clip.segments.empty()) continue;
        ClipPath out;
        out.fill_rule = clip.even_odd ? olvan::common::kClipFillEvenOdd : olvan::common::kClipFillWinding;
        // Strict conversion, because a clip with a segment left out would have another shape. One
        // bad clip discards those already collected, so the caller gets the complete set or none.
        if (!segments_to_commands(clip.segments.get(), geometry.user_to_page, out.commands, true)) {
            if (failed) *failed = true;
            return {};
        }
        if (std::find(clips.begin(), clips.end(), out) == clips.end()) clips.push_back(std::move(out));
    }
    return clips;
}

PathObject PDFPathUtils::extract_path_from_page_object(const eng::PageObject& object,
                                                       const eng::PageGeometry& geometry) {
    PathObject path;
    // Object space -> user space -> page space.
    const eng::Matrix combined = object.matrix.then(object.holder_matrix).then(geometry.user_to_page);

    bool clip_failed = false;
    // Clips take only the page transform, as they are in user space already; the path's points
    // below also need the object and holder matrices.
    path.clip_paths = extract_clip_path_from_page_object(object, geometry, &clip_failed);
    path.clip_state = clip_failed ? olvan::common::kClipUnrepresentable
                                  : (path.clip_paths.empty() ? olvan::common::kClipNone : olvan::common::kClipKept);

    // The result is ignored on purpose of the non-strict mode: it skips unreadable segments and
    // keeps the rest of the path.
    segments_to_commands(object.segments, combined, path.commands, false);

    path.is_filled = object.filled;
    if (path.is_filled) {
        path.fill_color = to_color(object.fill);
        path.even_odd = object.even_odd;
    }
    path.is_stroked = object.stroked;
    if (path.is_stroked) {
        // A stroke has one width in the page model, so an uneven scale is reduced to its largest
        // stretch. A width of 2 under a scale of 2 by 3 becomes 6.
        const double s = max_stretch(combined);
        path.stroke_color = to_color(object.stroke);
        path.line_width = static_cast<float>(object.stroke_style.width * s);
        // Dashes are lengths along the path: they scale with the matrix like the width.
        path.dash_array.reserve(object.stroke_style.dashes.size());
        for (float d : object.stroke_style.dashes) path.dash_array.push_back(static_cast<float>(d * s));
        path.dash_phase = static_cast<float>(object.stroke_style.dash_phase * s);
        const int cap = object.stroke_style.cap;
        const int join = object.stroke_style.join;
        // Caps and joins other than 1 and 2 fall back to 0, so later code sees just the values 0
        // to 2.
        path.line_cap = (cap == 1 || cap == 2) ? cap : 0;
        path.line_join = (join == 1 || join == 2) ? join : 0;
        path.miter_limit = object.stroke_style.miter;
    }

    // Box: every point mapped to page space (so a rotated path keeps all its corners), widened by
    // half the stroke width; the engine's painted box when the path has no points.
    path.bounds = points_bounds(path.commands);
    // Inverted bounds mean no point was read. The engine's box is then taken as it is, without
    // adding the stroke width.
    if (path.bounds.left > path.bounds.right) {
        path.bounds = Rect{static_cast<float>(object.box.x0), static_cast<float>(object.box.y0),
                           static_cast<float>(object.box.x1), static_cast<float>(object.box.y1)};
    } else if (path.is_stroked) {
        const float h = path.line_width / 2.0f;
        path.bounds = Rect{path.bounds.left - h, path.bounds.top - h, path.bounds.right + h, path.bounds.bottom + h};
    }

    path.advanced_reason = resolve_advanced_path_reason(&object);
    path.is_advanced = path.advanced_reason != olvan::common::kAdvancedNone;
    path.aux_state = object.soft_mask ? 1 : 0;
    path.blend_mode = eng::blend_mode_name(object.blend);

    // Clipping comes last, when the path has its colours, stroke, bounds and blend state, because
    // the clipped object is returned in its place. If no commands come back, the unclipped path is
    // returned with the clip state that the attempt reported.
    if (!clip_failed && !path.clip_paths.empty()) {
        PathObject clipped = get_clipped_path_object(path);
        if (!clipped.commands.empty()) {
            clipped.object_index = path.object_index;
            // The clips stay attached to the clipped path as well; the state kClipApplied tells
            // readers that the commands have already been cut by them.
            clipped.clip_paths = path.clip_paths;
            clipped.clip_state = olvan::common::kClipApplied;
            return clipped;
        }
        path.clip_state = clipped.clip_state;
    }
    return path;
}

// Null is answered with false before the object is dereferenced.
bool PDFPathUtils::is_advanced_fpdf_path(const eng::PageObject* object, const InheritedCompositingState& inherited) {
    return object != nullptr && is_advanced_path_object(*object, inherited);
}

// Appends the paths of one holder, nested forms included, to `out` and numbers them by paint
// order. Each path and other leaf takes one counter step, and a form takes its step after its
// contents. With the counter at 0, path A, form F holding B and C, then path D give A 0, B 1, C 2,
// F 3 and D 4. The counter is a reference, so a caller can go on numbering from where this walk
// ends.
void PDFPathUtils::get_path_objects_from_obj_holder(const eng::PageObjects& objects, uint32_t holder_id,
                                                    std::vector<PathObject>& out, const eng::PageGeometry& geometry,
                                                    float opacity, int& paint_counter, const SourceIdFn& source_id_of,
                                                    const InheritedCompositingState& inherited) {
    // The objects are in depth-first pre-order: a holder's contents follow it directly. The walk
    // keeps the open forms on its own stack, so deep nesting costs no recursion.
    struct Open {
        uint32_t id;
        float opacity;
        InheritedCompositingState inherited;
    };
    std::vector<Open> open;
    open.push_back(Open{holder_id, opacity, inherited});
    const auto& list = objects.objects;
    size_t i = 0;
    if (holder_id != 0) {
        // A holder id is the form's position in the list plus one, and 0 stands for the top level.
        // An id past the end or one that is not a form adds nothing and leaves the counter alone.
        if (holder_id > list.size() || list[holder_id - 1].kind != eng::ObjectKind::Form) return;
        i = holder_id;  // the first object after the form
    }
    for (; i < list.size(); ++i) {
        const eng::PageObject& object = list[i];
        // Close the forms this object is not inside of: each takes the counter step after its
        // contents.
        while (open.size() > 1 && object.parent_id != open.back().id) {
            // Several forms may end at once, so this repeats until the object's parent is on top;
            // the bottom entry, the starting holder, is not popped.
            open.pop_back();
            ++paint_counter;
        }
        if (object.parent_id != open.back().id) {
            // Since contents follow their form directly, the first object outside the starting
            // form ends the walk. At the top level there is no such end, so a stray object is
            // skipped without a counter step.
            if (open.size() == 1 && holder_id != 0) break;  // past the holder's contents
            continue;                                       // not attached to a known holder
        }
        const Open& holder = open.back();
        if (object.kind == eng::ObjectKind::Path) {
            if (out.size() >= page_limit(PageLimit::kPaths)) {
                note_page_limit_passed(PageLimit::kPaths);
                // The step is taken even for a path that is left out, so objects behind it keep
                // the same paint numbers.
                ++paint_counter;
                continue;
            }
            PathObject path = extract_path_from_page_object(object, geometry);
            // The group's mode fills in only where the path itself blends normally; a mode of its
            // own stays. A reason already found, such as a soft mask, is not overwritten by the
            // blend reason.
            if (!blend_mode_is_normal(holder.inherited.blend_mode) && blend_mode_is_normal(path.blend_mode)) {
                path.blend_mode = holder.inherited.blend_mode;
                if (!path.is_advanced) {
                    path.advanced_reason = olvan::common::kAdvancedBlendMode;
                    path.is_advanced = true;
                }
            }
            if (source_id_of) {
                path.source_id = source_id_of(object);
                path.fragment_index = 0;
                // A path starts as the single fragment of its source; a source id of 0 means
                // unknown, and then it counts as no fragment.
                path.fragment_count = path.source_id != 0 ? 1 : 0;
            }
            differentiate_path_object(path, kShapeTolerance);
            path.object_index = paint_counter;
            // The cast cuts off the fraction, unlike the rounding of the channels: alpha 255 in a
            // group of opacity 0.5 becomes 127.
            path.fill_color.a = static_cast<int32_t>(static_cast<float>(path.fill_color.a) * holder.opacity);
            path.stroke_color.a = static_cast<int32_t>(static_cast<float>(path.stroke_color.a) * holder.opacity);
            out.push_back(std::move(path));
            ++paint_counter;
        } else if (object.kind == eng::ObjectKind::Form) {
            // The new entry copies the holder's state before the push below, which can move the
            // stack's storage and leave `holder` dangling. Opacities multiply down the nesting: a
            // group of 0.5 inside one of 0.5 gives 0.25.
            Open next{object.source_id, holder.opacity, holder.inherited};
            const std::string mode = eng::blend_mode_name(object.blend);
            if (object.group) {
                // A transparency group paints its contents at its own alpha and blend mode;
                // without a group the contents inherit both through the graphics state and
                // report them themselves.
                next.opacity *= std::clamp(object.fill_alpha, 0.0f, 1.0f);
                // A group with normal blending keeps the mode handed down from an outer group
                // rather than resetting it.
                if (!blend_mode_is_normal(mode)) next.inherited.blend_mode = mode;
            }
            open.push_back(std::move(next));
        } else {
            ++paint_counter;
        }
    }
    // Forms still open when the list ends have had no following object to close them, so their
    // counter steps are taken here.
    while (open.size() > 1) {
        open.pop_back();
        ++paint_counter;
    }
}

// The list is flat, so paths inside forms are counted too. The page limit on extracted paths plays
// no part here.
int PDFPathUtils::get_path_count(const eng::PageObjects& objects) {
    int count = 0;
    for (const auto& o : objects.objects) {
        if (o.kind == eng::ObjectKind::Path) ++count;
    }
    return count;
}

int PDFPathUtils::get_path_count_for_pdf_page(const eng::Page* page) {
    // -1 marks a missing or unloaded page, which keeps it apart from a loaded page with 0 paths.
    if (page == nullptr || !page->is_loaded()) return -1;
    return get_path_count(page->objects());
}

// ---------------------------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------------------------

bool PDFPathUtils::is_continuous_straight_line(const PathObject& path) { return path.is_continuous_straight_line(); }

// Sets shape_type from the commands alone. A path that fits none of the shapes keeps the
// shape_type it came with, so early returns change nothing.
void PDFPathUtils::differentiate_path_object(PathObject& path, float tolerance) {
    using olvan::common::kShapeDot;
    using olvan::common::kShapeLine;
    using olvan::common::kShapeRectangle;
    if (is_continuous_straight_line(path)) {
        path.shape_type = kShapeLine;
        return;
    }
    const auto& c = path.commands;
    const size_t n = c.size();
    // A rectangle has at most six commands: a MoveTo, four LineTo and a Close. Paths of two or
    // three commands are tested as lines below.
    if (n > 6 || n < 2) return;
    if (n <= 3) {
        if (c[0].kind == kPathMoveTo && c[1].kind == kPathLineTo) path.shape_type = kShapeLine;
        return;
    }
    // At least four commands are left at this point, so c[3] exists.
    if (c[0].kind != kPathMoveTo || c[1].kind != kPathLineTo || c[2].kind != kPathLineTo || c[3].kind != kPathLineTo) {
        return;
    }
    for (size_t k = 0; k < 4; ++k) {
        if (c[k].points.empty()) return;
    }
    const Point p0 = c[0].points[0], p1 = c[1].points[0], p2 = c[2].points[0], p3 = c[3].points[0];
    auto near = [](float a, float b) { return std::fabs(a - b) < 0.001f; };
    // The first and third sides must both be vertical or both horizontal. M(0,0) L(0,10) L(20,10)
    // L(20,0) passes with x 0 on the first side and x 20 on the third; a rectangle turned by 30
    // degrees fails.
    if (!((near(p0.x, p1.x) && near(p2.x, p3.x)) || (near(p0.y, p1.y) && near(p2.y, p3.y)))) return;
    if (n >= 5) {
        const PathCommand& c4 = c[4];
        if (c4.kind == kPathLineTo && !c4.points.empty()) {
            const Point q = c4.points[0];
            // When the fourth side is drawn explicitly, the second and fourth sides get the same
            // test. In the example above, ending with L(0,0), they lie at y 10 and y 0.
            if (!((near(p1.y, p2.y) && near(p3.y, q.y)) || (near(p1.x, p2.x) && near(p3.x, q.x)))) return;
        } else if (c4.kind != kPathClose) {
            return;
        }
    }
    // The outline may start along either axis, so the width is on p0-p3 or on p0-p1, and the
    // larger one is taken. The example gives max(20, 0) = 20 for w and max(10, 0) = 10 for h.
    const float w = std::max(std::fabs(p0.x - p3.x), std::fabs(p0.x - p1.x));
    const float h = std::max(std::fabs(p0.y - p1.y), std::fabs(p0.y - p3.y));
    const bool thin_w = w < tolerance;
    const bool thin_h = h < tolerance;
    // A filled box that is narrow on one axis is how many documents draw rules, so it counts as a
    // line; narrow on both axes it is a dot.
    if (thin_w && thin_h) {
        path.shape_type = kShapeDot;
    } else if (thin_w || thin_h) {
        path.shape_type = kShapeLine;
    } else {
        path.shape_type = kShapeRectangle;
    }
}

// ---------------------------------------------------------------------------------------------
// Decomposition
// ---------------------------------------------------------------------------------------------

std::vector<PathObject> PDFPathUtils::decompose_simple_rectangle_to_lines(const PathObject& path) {
    std::vector<PathObject> edges;
    // Filled rectangles are refused because four separate edges would lose the fill. An empty
    // result means the path was not split.
    if (path.shape_type != olvan::common::kShapeRectangle || path.is_filled || path.commands.size() < 5) return edges;
    bool have_current = false;
    Point current{}, start{};
    auto emit = [&](Point a, Point b) {
        // Skips edges of no length. When a LineTo has already returned to the start, the Close
        // that follows would add such an edge; without that LineTo, the Close supplies the fourth
        // side.
        if (std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f) return;
        PathObject edge = path.clone_with_same_properties();
        edge.shape_type = olvan::common::kShapeLine;
        edge.commands.push_back(PathCommand{kPathMoveTo, {a}});
        edge.commands.push_back(PathCommand{kPathLineTo, {b}});
        // An upright edge has no width of its own, so its box comes from the stroke: x 0 with line
        // width 2 gives -1 to 1.
        edge.bounds = command_bounds(edge);
        differentiate_path_object(edge, kShapeTolerance);
        edges.push_back(std::move(edge));
    };
    for (const auto& c : path.commands) {
        if (c.kind == kPathMoveTo) {
            // A malformed command gives up the whole split, including edges made so far, so no
            // partial outline is returned.
            if (c.points.size() != 1) return {};
            current = start = c.points[0];
            have_current = true;
        } else if (c.kind == kPathLineTo) {
            if (c.points.size() != 1 || !have_current) return {};
            emit(current, c.points[0]);
            current = c.points[0];
        } else if (c.kind == kPathClose && have_current) {
            emit(current, start);
            current = start;
        }
    }
    assign_semantic_fragment_ids(edges);
    return edges;
}

// Turns each path into base pieces: lines, filled and advanced paths stay whole, while the others
// are cut at subpath borders and plain rectangles further into edges. A path that leaves nothing
// in the output is reported to the ledger, if there is one.
std::vector<PathObject> PDFPathUtils::decompose_for_base_path_objects(const std::vector<PathObject>& paths,
                                                                      PathSourceLineageLedger* ledger) {
    std::vector<PathObject> out;
    out.reserve(paths.size());
    for (const PathObject& path : paths) {
        const bool keep_whole = path.shape_type == olvan::common::kShapeLine ||
                                path.shape_type == olvan::common::kShapeDottedLine || path.is_filled ||
                                path.is_advanced;
        if (keep_whole) {
            const float area = path.bounds.width() * path.bounds.height();
            if (out.size() >= page_limit(PageLimit::kPaths)) {
                note_page_limit_passed(PageLimit::kPaths);
                record_path_drop(path, ledger, kDropExtraction);
            } else if (has_drawing_command(path) || area != 0.0f) {
                out.push_back(path);
            } else {
                record_path_drop(path, ledger, kDropExtraction);
            }
            continue;
        }
        bool emitted = false;
        PathObject piece = path.clone_with_same_properties();
        auto flush = [&]() {
            // A piece holding just a MoveTo ends here, so repeated MoveTo commands leave no empty
            // paths behind.
            if (!has_drawing_command(piece)) return;
            // A path of very many subpaths is kept to the page's bound of paths.
            if (out.size() >= page_limit(PageLimit::kPaths)) {
                note_page_limit_passed(PageLimit::kPaths);
                return;
            }
            piece.bounds = command_bounds(piece);
            differentiate_path_object(piece, kShapeTolerance);
            if (piece.shape_type == olvan::common::kShapeRectangle && !piece.is_filled && piece.commands.size() >= 5) {
                std::vector<PathObject> edges = decompose_simple_rectangle_to_lines(piece);
                if (!edges.empty()) emitted = true;
                for (auto& e : edges) out.push_back(std::move(e));
            } else {
                // The piece is moved from, so the loop below must assign a fresh one before adding
                // commands, which it does right after a flush.
                out.push_back(std::move(piece));
                emitted = true;
            }
        };
        for (const PathCommand& c : path.commands) {
            if (c.kind == kPathLineTo || c.kind == kPathCubicTo) {
                piece.commands.push_back(c);
            } else if (c.kind == kPathMoveTo || c.kind == kPathClose) {
                if (piece.commands.empty()) {
                    piece.commands.push_back(c);
                    continue;
                }
                // The Close belongs to the subpath it ends, while a MoveTo belongs to the next
                // one. M L L Close M L thus gives two pieces, M L L Close and M L.
                if (c.kind == kPathClose) piece.commands.push_back(PathCommand{kPathClose, {}});
                flush();
                piece = path.clone_with_same_properties();
                if (c.kind == kPathMoveTo) piece.commands.push_back(c);
            }
        }
        // The last subpath has no MoveTo behind it to trigger a flush.
        if (!piece.commands.empty()) flush();
        // One piece in the output is enough for the source to count as kept; a drop is recorded
        // only when none was emitted.
        if (!emitted) record_path_drop(path, ledger, kDropExtraction);
    }
    // Runs once over the complete list, after the last piece has been added, so pieces of one
    // source can be numbered together.
    assign_semantic_fragment_ids(out);
    return out;
}

}  // namespace quarnel::base
