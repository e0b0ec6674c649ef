// Path-group rasters.

#include "graphics/pdf_path_render.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "graphics/cv_utils.h"
#include "pdf/engine/engine.h"
#include "utils/logger.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::Color;
using olvan::common::ImageObject;
using olvan::common::kPathClose;
using olvan::common::kPathCubicTo;
using olvan::common::kPathLineTo;
using olvan::common::kPathMoveTo;
using olvan::common::PathCommand;
using olvan::common::PathGroup;
using olvan::common::PathObject;
using olvan::common::Rect;

namespace {

// Largest raster drawn, in pixels, whatever the scale asks for.
constexpr double kMaxPixels = static_cast<double>(1u << 28);

// Guards the indexing in to_segments, which reads points[0] of a move or line and hands on all the
// points of a cubic. Unknown kinds fail, and so does a close that carries points.
bool well_formed(const PathCommand& c) {
    switch (c.kind) {
        case kPathMoveTo:
        case kPathLineTo:
            return c.points.size() == 1;
        case kPathCubicTo:
            return c.points.size() == 3;
        case kPathClose:
            return c.points.empty();
        default:
            return false;
    }
}

// Stroke width in pixels: at least 0.3 of a point, a hairline one point.
float stroke_pixels(const PathObject& p, float scale) {
    // At scale 2 a width of 0.1 gives max(0.6, 0.2) = 0.6 pixels and a width of 1 gives 2. A width
    // of zero, below zero or NaN fails the comparison and is drawn as the hairline, 2 pixels here.
    return p.line_width > 0.0f ? std::max(0.3f * scale, p.line_width * scale) : scale;
}

// Turns page-model commands into the engine's flat segment list, still in page units. A malformed
// command is dropped on its own and the rest are kept, so callers must be ready for an empty
// result.
std::vector<eng::PathSegment> to_segments(const std::vector<PathCommand>& commands) {
    std::vector<eng::PathSegment> segs;
    for (const auto& c : commands) {
        if (!well_formed(c)) continue;
        auto point = [](const olvan::common::Point& p) { return eng::Point{p.x, p.y}; };
        if (c.kind == kPathMoveTo) {
            segs.push_back({eng::PathSegment::MoveTo, point(c.points[0]), false});
        } else if (c.kind == kPathLineTo) {
            // A line or curve needs a current point, so whatever comes before the first usable
            // move is dropped. The list therefore begins with a MoveTo whenever it is not empty.
            if (segs.empty()) continue;
            segs.push_back({eng::PathSegment::LineTo, point(c.points[0]), false});
        } else if (c.kind == kPathCubicTo) {
            if (segs.empty()) continue;
            // One cubic becomes three BezierTo entries in a row: two control points, then the end
            // point.
            for (const auto& p : c.points) segs.push_back({eng::PathSegment::BezierTo, point(p), false});
        } else if (!segs.empty()) {
            // Closing adds no segment. It marks the last one, so a rectangle written as a move,
            // three lines and a close stays four segments long, a form upright_rectangle accepts.
            segs.back().close = true;
        }
    }
    return segs;
}

// Half-open pixel range: x1 and y1 lie one past the last column and row, so x1 - x0 is the mask
// width. The default value is empty.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Pixel box of the segments under `m`, widened by `margin` pixels, within the canvas.
PixelBox pixel_box(const std::vector<eng::PathSegment>& segs, const eng::Matrix& m, double margin, int w, int h) {
    // The limits start inverted, so if no point is finite l stays above r and the empty box is
    // returned. Curve control points are measured like end points; a Bezier curve stays inside the
    // hull of its points, so the box still holds it.
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    for (const auto& s : segs) {
        const eng::Point p = m.apply(s.p);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
    if (l > r) return {};
    PixelBox box;
    // With margin 2, a left edge at 10.4 becomes floor(8.4) = 8 and a right edge at 20.2 becomes
    // ceil(22.2) = 23. Clamping before the cast keeps huge coordinates within int, and a shape
    // wholly off the canvas ends with equal edges, which is an empty box.
    box.x0 = static_cast<int>(std::clamp(std::floor(l - margin), 0.0, static_cast<double>(w)));
    box.y0 = static_cast<int>(std::clamp(std::floor(t - margin), 0.0, static_cast<double>(h)));
    box.x1 = static_cast<int>(std::clamp(std::ceil(r + margin), 0.0, static_cast<double>(w)));
    box.y1 = static_cast<int>(std::clamp(std::ceil(b + margin), 0.0, static_cast<double>(h)));
    return box;
}

// Paints `colour` through an alpha mask (and the clip mask, when there is one; both cover `box`)
// over the premultiplied canvas.
void composite(cv::Mat& canvas, const PixelBox& box, const eng::Raster& mask, const cv::Mat& clip, const Color& c) {
    if (mask.empty()) return;
    const int alpha = std::clamp(c.a, 0, 255);
    // Stored in blue, green, red order to match the channel order of the canvas pixels.
    const int rgb[3] = {std::clamp(c.b, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.r, 0, 255)};
    for (int y = box.y0; y < box.y1; ++y) {
        // The mask and clip rows start at the corner of the box, while the canvas is indexed from
        // its own origin; hence the subtraction of box.y0 here and box.x0 below.
        const uint8_t* m = mask.pixels.data() + mask.stride * static_cast<size_t>(y - box.y0);
        uint8_t* d = canvas.ptr<uint8_t>(y);
        const uint8_t* cl = clip.empty() ? nullptr : clip.ptr<uint8_t>(y - box.y0);
        for (int x = box.x0; x < box.x1; ++x) {
            // Effective alpha is coverage times colour alpha, rounded down: coverage 128 with
            // alpha 128 gives 16384 / 255 = 64. The clip scales it once more.
            int sa = m[x - box.x0] * alpha / 255;
            if (cl) sa = sa * cl[x - box.x0] / 255;
            if (sa == 0) continue;
            uint8_t* px = d + 4 * x;
            if (sa == 255) {  // the blend below gives the colour itself, opaque
                px[0] = static_cast<uint8_t>(rgb[0]);
                px[1] = static_cast<uint8_t>(rgb[1]);
                px[2] = static_cast<uint8_t>(rgb[2]);
                px[3] = 255;
                continue;
            }
            // Source-over on premultiplied values. With sa 64, a colour of 200 over a stored 100
            // gives 50 + 74 = 124. The colour channels must be blended with the same sa as the
            // alpha below, so that no channel exceeds its pixel's alpha.
            for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(rgb[k] * sa / 255 + px[k] * (255 - sa) / 255);
            px[3] = static_cast<uint8_t>(sa + px[3] * (255 - sa) / 255);
        }
    }
}

// True when painting through the masks would leave any pixel of `box` not fully transparent:
// the pixels `composite` would touch.
bool paints_any(const PixelBox& box, const eng::Raster& mask, const cv::Mat& clip, const Color& c) {
    if (mask.empty()) return false;
    const int alpha = std::clamp(c.a, 0, 255);
    if (alpha == 0) return false;
    for (int y = box.y0; y < box.y1; ++y) {
        const uint8_t* m = mask.pixels.data() + mask.stride * static_cast<size_t>(y - box.y0);
        const uint8_t* cl = clip.empty() ? nullptr : clip.ptr<uint8_t>(y - box.y0);
        for (int x = box.x0; x < box.x1; ++x) {
            // Must stay the same truncating arithmetic as in composite, or the probe and the real
            // drawing could disagree. Coverage 1 with alpha 254 gives 254 / 255 = 0, which counts
            // as unpainted in both.
            int sa = m[x - box.x0] * alpha / 255;
            if (cl) sa = sa * cl[x - box.x0] / 255;
            if (sa != 0) return true;
        }
    }
    return false;
}

// Pixel rectangles for the probe: l, t, r, b.
struct PixelRect {
    double l = 0, t = 0, r = 0, b = 0;
};

// The rectangle `segs` fill under `m` when they are one upright rectangle.
bool upright_rectangle(const std::vector<eng::PathSegment>& segs, const eng::Matrix& m, PixelRect& out) {
    // Four segments describe a rectangle whose last side is implied by the fill; five must come
    // back to the first corner, which is checked below. The size limit also keeps the index within
    // corners.
    if (segs.size() < 4 || segs.size() > 5 || segs[0].type != eng::PathSegment::MoveTo) return false;
    eng::Point corners[5];
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto& s = segs[i];
        if (i > 0 && s.type != eng::PathSegment::LineTo) return false;
        if (s.close && i + 1 != segs.size()) return false;  // one subpath only
        corners[i] = m.apply(s.p);
        if (!std::isfinite(corners[i].x) || !std::isfinite(corners[i].y)) return false;
    }
    // Coordinates are compared exactly. A shape that is off by a rounding error is merely not
    // recognised, and the caller then falls back to rendering masks.
    if (segs.size() == 5 && (corners[4].x != corners[0].x || corners[4].y != corners[0].y)) return false;
    // Each side runs along x or along y, the sides turning each time.
    for (std::size_t i = 0; i < 4; ++i) {
        const eng::Point& a = corners[i];
        const eng::Point& b = corners[(i + 1) % 4];
        const eng::Point& c = corners[(i + 2) % 4];
        const bool along_x = a.y == b.y && a.x != b.x;
        const bool along_y = a.x == b.x && a.y != b.y;
        if (!along_x && !along_y) return false;
        // After a side along x the next must run along y, and the other way round. For (0,0),
        // (10,0), (10,5), (0,5) every turn passes; a path that doubles back along its own side
        // fails.
        if (along_x ? !(b.x == c.x && b.y != c.y) : !(b.y == c.y && b.x != c.x)) return false;
    }
    out.l = std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    out.r = std::max({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    out.t = std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    out.b = std::max({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    return true;
}

// The part of an undashed stroke of one straight upright segment that any cap covers.
bool upright_stroke(const std::vector<eng::PathSegment>& segs, const eng::Matrix& m, double width, PixelRect& out) {
    if (segs.size() != 2 || segs[0].type != eng::PathSegment::MoveTo || segs[1].type != eng::PathSegment::LineTo ||
        segs[0].close || segs[1].close || !(width > 0.0)) {
        return false;
    }
    const eng::Point a = m.apply(segs[0].p);
    const eng::Point b = m.apply(segs[1].p);
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
    // The area is widened only across the line, by half the stroke width on each side. Along the
    // line it stops at the end points, where a butt cap stops too. A segment of zero length
    // matches neither branch and is refused.
    const double half = width / 2.0;
    if (a.y == b.y && a.x != b.x) {
        out = PixelRect{std::min(a.x, b.x), a.y - half, std::max(a.x, b.x), a.y + half};
    } else if (a.x == b.x && a.y != b.y) {
        out = PixelRect{a.x - half, std::min(a.y, b.y), a.x + half, std::max(a.y, b.y)};
    } else {
        return false;
    }
    return true;
}

// True when the path certainly paints a pixel of the w x h canvas: an upright box (filled, or a
// straight undashed stroke) and upright box clips whose overlap holds a whole pixel, which takes
// full coverage from every mask, so any alpha above zero shows.
bool surely_paints(const PathObject& p, const std::vector<eng::PathSegment>& segs, const eng::Matrix& m, float scale,
                   int w, int h) {
    // False means "not proven", not "paints nothing"; paint_paths then renders the masks to find
    // out. A path with a visible fill is judged by that fill alone, even if it is stroked as well.
    PixelRect area;
    if (p.is_filled && std::clamp(p.fill_color.a, 0, 255) > 0) {
        if (!upright_rectangle(segs, m, area)) return false;
    } else if (p.is_stroked && std::clamp(p.stroke_color.a, 0, 255) > 0 && p.dash_array.empty()) {
        if (!upright_stroke(segs, m, static_cast<double>(stroke_pixels(p, scale)), area)) return false;
    } else {
        return false;
    }
    for (const auto& c : p.clip_paths) {
        PixelRect clip;
        if (!upright_rectangle(to_segments(c.commands), m, clip)) return false;
        // Boxes that do not overlap leave an inverted area, such as l = 20 and r = 10. It needs no
        // separate check because the final test fails for it.
        area = PixelRect{std::max(area.l, clip.l), std::max(area.t, clip.t), std::min(area.r, clip.r),
                         std::min(area.b, clip.b)};
    }
    area = PixelRect{std::max(area.l, 0.0), std::max(area.t, 0.0), std::min(area.r, static_cast<double>(w)),
                     std::min(area.b, static_cast<double>(h))};
    // Looks for a whole pixel column and row inside the area. From 10.2 to 12.1 gives 11 + 1 <=
    // 12, so pixel 11 is fully covered; from 10.2 to 11.9 gives 12 <= 11, which fails although the
    // area is wider than one pixel.
    return std::ceil(area.l) + 1.0 <= std::floor(area.r) && std::ceil(area.t) + 1.0 <= std::floor(area.b);
}

// The raster of `paths` within `bounds` at `scale`: with a canvas, paints it (premultiplied)
// and tells whether anything was painted; without one, only tells whether anything would be,
// stopping at the first path that paints (painting over never clears a pixel's alpha).
struct PaintFrame {
    // Canvas size in pixels and the map from page units to those pixels. Both are filled in by
    // paint_frame and hold usable values only when it returned true.
    int w = 0, h = 0;
    eng::Matrix to_pixels;
};

// Works out the canvas for `bounds`, with one extra unit on each axis: a box 99 units wide at
// scale 2 gives 200 pixels. Drawing and probing both take their frame from here, so they agree on
// the size.
bool paint_frame(Rect bounds, float scale, bool as_group, PaintFrame& frame) {
    const float fw = scale * ((bounds.right - bounds.left) + 1.0f);
    const float fh = scale * ((bounds.bottom - bounds.top) + 1.0f);
    if (!std::isfinite(fw) || !std::isfinite(fh) || fw < 1.0f || fh < 1.0f) return false;
    if (static_cast<double>(fw) * static_cast<double>(fh) > kMaxPixels) {
        log_debug("Render path objects to mat failed. reason=raster-too-large w={} h={}", fw, fh);
        return false;
    }
    // The casts are in range: both sides are at least 1 and their product is within kMaxPixels, so
    // neither side alone can exceed that limit.
    frame.w = static_cast<int>(fw);
    frame.h = static_cast<int>(fh);
    // A group is shifted so that the corner of its bounds lands on pixel (0, 0); otherwise the
    // page origin stays there. With bounds.left 50 and scale 2, x = 60 maps to 20 for a group and
    // to 120 without the shift.
    const float ox = as_group ? bounds.left : 0.0f, oy = as_group ? bounds.top : 0.0f;
    frame.to_pixels = eng::Matrix{scale, 0, 0, scale, -ox * scale, -oy * scale};
    return true;
}

// Paths are painted in list order, later ones over earlier ones. Each is reduced to its own pixel
// box, gets one combined clip mask for that box, and then has its fill and its stroke put through
// it.
bool paint_paths(const std::vector<PathObject>& paths, const PaintFrame& frame, float scale, cv::Mat* canvas) {
    const int w = frame.w, h = frame.h;
    const eng::Matrix& to_pixels = frame.to_pixels;
    bool painted = false;
    for (const PathObject& p : paths) {
        if (!p.is_filled && !p.is_stroked) continue;
        const auto segs = to_segments(p.commands);
        if (segs.empty()) continue;
        const float sw = stroke_pixels(p, scale);
        // A sharp mitre join can reach well past the path's points, so the stroke width is
        // multiplied by the mitre limit. A stroke of 2 pixels with limit 10 gets a margin of 22,
        // where the last 2 pixels are spare room for edge smoothing.
        const double margin = (p.is_stroked ? sw * std::max(1.0f, p.miter_limit) : 0.0) + 2.0;
        const PixelBox box = pixel_box(segs, to_pixels, margin, w, h);
        if (box.empty()) continue;
        // Cheap geometric test before any mask is rendered, used only by the probe. It takes the
        // clip paths into account itself, so it can run before they are rasterised.
        if (canvas == nullptr && surely_paints(p, segs, to_pixels, scale, w, h)) return true;
        // Moves the corner of the box to (0, 0), so the masks need to be only as large as the box
        // and not the whole canvas.
        const eng::Matrix sub = to_pixels.then(eng::Matrix::translate(-box.x0, -box.y0));
        const int bw = box.x1 - box.x0, bh = box.y1 - box.y0;

        // Clip paths: the intersection of their coverages over the path's box.
        cv::Mat clip;
        bool clipped_away = false;
        for (const auto& c : p.clip_paths) {
            const auto clip_segs = to_segments(c.commands);
            eng::Raster m;
            if (!clip_segs.empty()) {
                m = eng::render_path_alpha(clip_segs, sub, bw, bh, true, c.fill_rule == olvan::common::kClipFillEvenOdd,
                                           nullptr);
            }
            // A clip without usable segments or without a mask lets nothing through, so the whole
            // path is skipped. It must not be confused with an empty `clip`, which means that no
            // clipping applies.
            if (m.empty()) {
                clipped_away = true;
                break;
            }
            cv::Mat view(bh, bw, CV_8UC1, m.pixels.data(), m.stride);
            if (clip.empty()) {
                // The view only borrows the pixels of `m`, which is destroyed at the end of this
                // iteration, so the first mask has to be copied. Later masks are multiplied into
                // that copy.
                clip = view.clone();
            } else {
                // The factor brings the product back to the 0 to 255 range: two coverages of 128
                // combine to about 64, while 255 leaves the other mask as it was.
                cv::multiply(clip, view, clip, 1.0 / 255.0);
            }
        }
        if (clipped_away) continue;

        if (p.is_filled) {
            const eng::Raster mask = eng::render_path_alpha(segs, sub, bw, bh, true, p.even_odd, nullptr);
            if (canvas != nullptr) {
                composite(*canvas, box, mask, clip, p.fill_color);
            } else if (paints_any(box, mask, clip, p.fill_color)) {
                return true;
            }
        }
        // The stroke comes after the fill so that it lies on top where the two overlap.
        if (p.is_stroked) {
            eng::StrokeStyle style;
            // stroke_pixels returned pixels, but the style is given in page units, since `sub`
            // already carries the scale. A width of 0.1 at scale 2 was raised to 0.6 pixels and
            // goes in as 0.3.
            style.width = sw / scale;
            style.cap = p.line_cap;
            style.join = p.line_join;
            style.miter = p.miter_limit;
            style.dashes = p.dash_array;
            style.dash_phase = p.dash_phase;
            const eng::Raster mask = eng::render_path_alpha(segs, sub, bw, bh, false, false, &style);
            if (canvas != nullptr) {
                composite(*canvas, box, mask, clip, p.stroke_color);
            } else if (paints_any(box, mask, clip, p.stroke_color)) {
                return true;
            }
        }
    }
    // A probe that gets this far has found no visible pixel, so this returns false.
    if (canvas == nullptr) return painted;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = canvas->ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* px = d + 4 * x;
            // Skips untouched pixels and with them the division by a zero alpha. Whether anything
            // was painted is read from the finished canvas, so it must have started fully
            // transparent.
            if (px[3] == 0) continue;
            painted = true;
            if (px[3] == 255) continue;  // already straight
            // Turns premultiplied colour back into straight colour. A stored 50 with alpha 64
            // becomes 12750 / 64 = 199; the 200 it came from is not quite regained because both
            // steps round down.
            for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(std::min(255, px[k] * 255 / px[3]));
        }
    }
    return painted;
}

// The clipped part of a group and its scale; false when nothing of it lies inside `clip`.
bool clipped_group_frame(const PathGroup& group, const Rect& clip, unsigned long max_bytes, Rect& b, double& s) {
    b = Rect(std::max(group.bounds.left, clip.left), std::max(group.bounds.top, clip.top),
             std::min(group.bounds.right, clip.right), std::min(group.bounds.bottom, clip.bottom));
    // Written as negated comparisons so that NaN edges are refused too. Boxes that only touch have
    // no overlap and are refused as well.
    if (!(b.right > b.left) || !(b.bottom > b.top)) return false;
    // The scale that fills the budget, with the one-point margin the raster adds on each axis.
    const double wd = static_cast<double>(b.right - b.left) + 1.0;
    const double hd = static_cast<double>(b.bottom - b.top) + 1.0;
    s = PDFPathRender::kMinScale;
    // Four bytes per pixel: for 100 by 100 units and a budget of 4,000,000 bytes the root is
    // sqrt(100) = 10. The budget can only lower the starting scale, and a budget of 0 means no
    // limit.
    if (max_bytes != 0) s = std::min(s, std::sqrt(static_cast<double>(max_bytes) / (wd * hd * 4.0)));
    // A tight budget can push a side below one pixel, for example 0.005 * 101 = 0.505. That is
    // refused here, in line with the minimum size in paint_frame.
    return std::isfinite(s) && s * wd >= 1.0 && s * hd >= 1.0;
}

}  // namespace

// A strict yes-or-no test that gives up at the first path with a property it does not accept:
// special blending, a translucent, dashed or hairline stroke, clipping, advanced state or
// malformed geometry. One such path rejects the whole group.
bool PDFPathRender::can_preserve_path_group_semantics(const PathGroup& group) {
    if (group.paths.empty()) return false;
    const float w = group.bounds.right - group.bounds.left;
    const float h = group.bounds.bottom - group.bounds.top;
    // Both sides must be positive, so a group made of a single horizontal rule whose bounds have
    // no height is rejected.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0.0f) || !(h > 0.0f)) return false;
    for (const auto& p : group.paths) {
        if (!(p.blend_mode.empty() || p.blend_mode == "normal" || p.blend_mode == "Normal")) return false;
        if (p.is_stroked &&
            (p.stroke_color.a != 255 || !(p.line_width > 0.0f) || !p.dash_array.empty() || p.dash_phase != 0.0f)) {
            return false;
        }
        if (p.commands.empty() || (p.clip_state != 0 && p.clip_state != 2) || !p.clip_paths.empty()) return false;
        if (p.is_advanced || p.advanced_reason != 0 || p.aux_state != 0) return false;
        for (const auto& c : p.commands) {
            if (!well_formed(c)) return false;
            for (const auto& pt : c.points) {
                if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return false;
            }
        }
    }
    return true;
}

cv::Mat PDFPathRender::render_path_objects_to_mat(const PathGroup& group, float scale) {
    return render_path_objects_to_mat(group.paths, group.bounds, scale, true);
}

// Returns an empty Mat both when the frame is refused and when no pixel ends up visible, so
// callers need only one check. The result has four channels with straight alpha, because
// paint_paths converts the canvas before it returns.
cv::Mat PDFPathRender::render_path_objects_to_mat(const std::vector<PathObject>& paths, Rect bounds, float scale,
                                                  bool as_group) {
    PaintFrame frame;
    if (!paint_frame(bounds, scale, as_group, frame)) return {};
    cv::Mat canvas(frame.h, frame.w, CV_8UC4, cv::Scalar(0, 0, 0, 0));  // premultiplied while painting
    if (!paint_paths(paths, frame, scale, &canvas)) return {};
    return canvas;
}

ImageObject PDFPathRender::render_path_group_to_image_object(const PathGroup& group) {
    return render_path_group_to_image_object(group, kDefaultMaxBytes, 1.0f);
}

// Starts from the larger of the requested scale and kMinScale and shrinks to fit the budget, but
// never below the requested scale, itself at least 0.1. That floor wins over max_bytes, so the
// raster can be larger than the budget.
ImageObject PDFPathRender::render_path_group_to_image_object(const PathGroup& group, unsigned long max_bytes,
                                                             float scale) {
    ImageObject image;
    const float s0 = std::max(scale, 0.1f);
    float s = std::max(s0, kMinScale);
    if (max_bytes != 0 && std::isfinite(s)) {
        const double wd = static_cast<double>(group.bounds.right - group.bounds.left) + 1.0;
        const double hd = static_cast<double>(group.bounds.bottom - group.bounds.top) + 1.0;
        if (std::isfinite(wd) && std::isfinite(hd) && wd > 0 && hd > 0) {
            const double W = std::max(std::ceil(wd * s), 1.0);
            const double H = std::max(std::ceil(hd * s), 1.0);
            const double bytes = W * H * 4.0;
            if (bytes > static_cast<double>(max_bytes)) {
                // Bytes grow with the square of the scale, hence the root: 4,000,000 bytes against
                // a budget of 1,000,000 gives sqrt(0.25) = 0.5, which halves the scale.
                s = std::max(static_cast<float>(std::sqrt(static_cast<double>(max_bytes) / bytes) * s), s0);
            }
        }
    }
    const cv::Mat raster = render_path_objects_to_mat(group.paths, group.bounds, s, true);
    if (raster.empty()) return image;
    utils::QelCVUtils::mat_to_image_object(raster, image, Rect(0, 0, 0, 0));
    image.from_vector_source = true;
    // The rectangle stays in page units, whatever scale the pixels were drawn at.
    image.rect = group.bounds;
    image.source_paint_order = group.paint_order;
    return image;
}

// Draws only the overlap of the group and `clip`, which becomes both the frame and the image's
// rectangle. Path parts outside it fall off the canvas. An image without pixels comes back when
// there is no overlap or nothing visible.
ImageObject PDFPathRender::render_clipped_path_group_to_image_object(const PathGroup& group, const Rect& clip,
                                                                     unsigned long max_bytes) {
    Rect b;
    double s = 0.0;
    if (!clipped_group_frame(group, clip, max_bytes, b, s)) return {};
    ImageObject image;
    const cv::Mat raster = render_path_objects_to_mat(group.paths, b, static_cast<float>(s), true);
    if (raster.empty()) return image;
    utils::QelCVUtils::mat_to_image_object(raster, image, Rect(0, 0, 0, 0));
    image.from_vector_source = true;
    image.rect = b;
    image.source_paint_order = group.paint_order;
    return image;
}

// Answers now whether the clipped group would show anything and how large it would be, but leaves
// the drawing to draw_pixels. The probe allocates no canvas, and nullopt stands for the cases in
// which drawing would give no raster.
std::optional<ImageObject> PDFPathRender::defer_clipped_path_group_to_image_object(const PathGroup& group,
                                                                                   const Rect& clip,
                                                                                   unsigned long max_bytes) {
    Rect b;
    double s = 0.0;
    if (!clipped_group_frame(group, clip, max_bytes, b, s)) return std::nullopt;
    PaintFrame frame;
    if (!paint_frame(b, static_cast<float>(s), true, frame)) return std::nullopt;
    if (!paint_paths(group.paths, frame, static_cast<float>(s), nullptr)) return std::nullopt;
    ImageObject image;
    image.channels = 4;
    // The size comes from the same frame calculation that the later drawing uses. Changing one
    // path without the other would make the announced size differ from the drawn one.
    image.pixel_width = frame.w;
    image.pixel_height = frame.h;
    image.from_vector_source = true;
    image.rect = b;
    image.source_paint_order = group.paint_order;
    // The callback may run after the caller's group is gone, so it shares ownership of a copy;
    // `clip` and the budget are captured by value. The copy is made only once the probe has
    // succeeded.
    auto kept = std::make_shared<const PathGroup>(group);
    image.draw_pixels =
        std::make_shared<const std::function<void(ImageObject&)>>([kept, clip, max_bytes](ImageObject& target) {
            // Each call renders afresh and replaces only the pixel data and its storage fields.
            // The target's rectangle, paint order and other fields are left as they are at that
            // moment.
            ImageObject drawn = render_clipped_path_group_to_image_object(*kept, clip, max_bytes);
            target.channels = drawn.channels;
            target.pixel_width = drawn.pixel_width;
            target.pixel_height = drawn.pixel_height;
            target.pixel_layout = drawn.pixel_layout;
            target.pixels = std::move(drawn.pixels);
            target.is_spilled = drawn.is_spilled;
            target.spill_path = std::move(drawn.spill_path);
            target.spill_handle = std::move(drawn.spill_handle);
        });
    return image;
}

}  // namespace quarnel::base
