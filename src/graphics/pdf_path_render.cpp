// Path-group rasters and their SVG description.

#include "graphics/pdf_path_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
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

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string colour(const Color& c) { return utils::QELAlgorithm::color_to_hex_string(c, false, false); }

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

// Stroke width in pixels as the SVG text writes it.
float stroke_pixels(const PathObject& p, float scale) {
    return p.line_width > 0.0f ? std::max(0.3f * scale, p.line_width * scale) : scale;
}

std::string svg_data(const std::vector<PathCommand>& commands, bool absolute, float ox, float oy, float scale) {
    auto X = [&](float x) { return num(absolute ? x * scale : (x - ox) * scale); };
    auto Y = [&](float y) { return num(absolute ? y * scale : (y - oy) * scale); };
    std::string d;
    for (const auto& c : commands) {
        if (!well_formed(c)) continue;  // malformed commands are skipped
        switch (c.kind) {
            case kPathMoveTo:
                d += "M " + X(c.points[0].x) + " " + Y(c.points[0].y) + " ";
                break;
            case kPathLineTo:
                d += "L " + X(c.points[0].x) + " " + Y(c.points[0].y) + " ";
                break;
            case kPathCubicTo:
                d += "C " + X(c.points[0].x) + " " + Y(c.points[0].y) + ", " + X(c.points[1].x) + " " +
                     Y(c.points[1].y) + ", " + X(c.points[2].x) + " " + Y(c.points[2].y) + " ";
                break;
            case kPathClose:
                d += "Z ";
                break;
            default:
                break;
        }
    }
    return d;
}

// The path wrapped in one group per clip path, the clip paths defined ahead of it.
std::string clipped_element(const PathObject& path, const std::string& element, bool absolute, float ox, float oy,
                            float scale, int& clip_counter) {
    if (path.clip_paths.empty()) return element;
    std::string defs = "<defs>";
    std::string open, close;
    for (const auto& clip : path.clip_paths) {
        const std::string id = "clip" + std::to_string(++clip_counter);
        defs += "<clipPath id=\"" + id + "\"><path d=\"" + svg_data(clip.commands, absolute, ox, oy, scale) +
                "\" clip-rule=\"" + (clip.fill_rule == olvan::common::kClipFillWinding ? "nonzero" : "evenodd") +
                "\"/></clipPath>";
        open += "<g clip-path=\"url(#" + id + ")\">";
        close += "</g>";
    }
    defs += "</defs>";
    return defs + open + element + close;
}

std::string svg_document(const std::vector<PathObject>& paths, int width, int height, float scale, bool absolute,
                         float ox, float oy, const char* indent) {
    const int w = static_cast<int>(static_cast<float>(width) * scale);
    const int h = static_cast<int>(static_cast<float>(height) * scale);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                      std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">\n";
    int clip_counter = 0;
    for (const auto& p : paths) {
        svg += indent;
        svg += clipped_element(p, PDFPathRender::pathobject_to_svg_path(p, absolute, ox, oy, scale), absolute, ox, oy,
                               scale, clip_counter);
        svg += "\n";
    }
    svg += "</svg>";
    return svg;
}

std::vector<eng::PathSegment> to_segments(const std::vector<PathCommand>& commands) {
    std::vector<eng::PathSegment> segs;
    for (const auto& c : commands) {
        if (!well_formed(c)) continue;
        auto point = [](const olvan::common::Point& p) { return eng::Point{p.x, p.y}; };
        if (c.kind == kPathMoveTo) {
            segs.push_back({eng::PathSegment::MoveTo, point(c.points[0]), false});
        } else if (c.kind == kPathLineTo) {
            if (segs.empty()) continue;
            segs.push_back({eng::PathSegment::LineTo, point(c.points[0]), false});
        } else if (c.kind == kPathCubicTo) {
            if (segs.empty()) continue;
            for (const auto& p : c.points) segs.push_back({eng::PathSegment::BezierTo, point(p), false});
        } else if (!segs.empty()) {
            segs.back().close = true;
        }
    }
    return segs;
}

struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Pixel box of the segments under `m`, widened by `margin` pixels, within the canvas.
PixelBox pixel_box(const std::vector<eng::PathSegment>& segs, const eng::Matrix& m, double margin, int w, int h) {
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
    const int rgb[3] = {std::clamp(c.b, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.r, 0, 255)};
    for (int y = box.y0; y < box.y1; ++y) {
        const uint8_t* m = mask.pixels.data() + mask.stride * static_cast<size_t>(y - box.y0);
        uint8_t* d = canvas.ptr<uint8_t>(y);
        const uint8_t* cl = clip.empty() ? nullptr : clip.ptr<uint8_t>(y - box.y0);
        for (int x = box.x0; x < box.x1; ++x) {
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
            for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(rgb[k] * sa / 255 + px[k] * (255 - sa) / 255);
            px[3] = static_cast<uint8_t>(sa + px[3] * (255 - sa) / 255);
        }
    }
}

}  // namespace

bool PDFPathRender::can_preserve_path_group_semantics(const PathGroup& group) {
    if (group.paths.empty()) return false;
    const float w = group.bounds.right - group.bounds.left;
    const float h = group.bounds.bottom - group.bounds.top;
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

std::string PDFPathRender::pathobject_to_svg_path(const PathObject& path, bool absolute, float ox, float oy,
                                                  float scale) {
    std::string s = "<path d=\"" + svg_data(path.commands, absolute, ox, oy, scale) + "\" ";
    if (path.is_filled) {
        s += "fill=\"" + colour(path.fill_color) + "\" fill-opacity=\"" + num(path.fill_color.a / 255.0) + "\" ";
    } else {
        s += "fill=\"none\" ";
    }
    if (path.is_stroked) {
        s += "stroke=\"" + colour(path.stroke_color) + "\" ";
        if (path.stroke_color.a != 255) s += "stroke-opacity=\"" + num(path.stroke_color.a / 255.0) + "\" ";
        s += "stroke-width=\"" + num(stroke_pixels(path, scale)) + "\" ";
        s += std::string("stroke-linecap=\"") +
             (path.line_cap == 1   ? "round"
              : path.line_cap == 2 ? "square"
                                   : "butt") +
             "\" ";
        s += std::string("stroke-linejoin=\"") +
             (path.line_join == 1   ? "round"
              : path.line_join == 2 ? "bevel"
                                    : "miter") +
             "\" ";
        s += "stroke-miterlimit=\"" + num(path.miter_limit) + "\" ";
        if (!path.dash_array.empty()) {
            std::string dashes;
            for (float d : path.dash_array) dashes += (dashes.empty() ? "" : " ") + num(d * scale);
            s += "stroke-dasharray=\"" + dashes + "\" ";
            if (path.dash_phase != 0.0f) s += "stroke-dashoffset=\"" + num(path.dash_phase * scale) + "\" ";
        }
    } else {
        s += "stroke=\"none\" ";
    }
    s += std::string("fill-rule=\"") + (path.even_odd ? "evenodd" : "nonzero") + "\"/>";
    return s;
}

std::string PDFPathRender::wrap_path_group_to_svg(const PathGroup& group, int width, int height, float scale) {
    return svg_document(group.paths, width, height, scale, false, group.bounds.left, group.bounds.top, "");
}

std::string PDFPathRender::wrap_path_objects_to_svg(const std::vector<PathObject>& paths, int width, int height,
                                                    float scale) {
    return svg_document(paths, width, height, scale, true, 0.0f, 0.0f, "  ");
}

cv::Mat PDFPathRender::render_path_objects_to_mat(const PathGroup& group, float scale) {
    return render_path_objects_to_mat(group.paths, group.bounds, scale, true);
}

cv::Mat PDFPathRender::render_path_objects_to_mat(const std::vector<PathObject>& paths, Rect bounds, float scale,
                                                  bool as_group) {
    const float fw = scale * ((bounds.right - bounds.left) + 1.0f);
    const float fh = scale * ((bounds.bottom - bounds.top) + 1.0f);
    if (!std::isfinite(fw) || !std::isfinite(fh) || fw < 1.0f || fh < 1.0f) return {};
    if (static_cast<double>(fw) * static_cast<double>(fh) > kMaxPixels) {
        log_debug("Render path objects to mat failed. reason=raster-too-large w={} h={}", fw, fh);
        return {};
    }
    const int w = static_cast<int>(fw), h = static_cast<int>(fh);
    const float ox = as_group ? bounds.left : 0.0f, oy = as_group ? bounds.top : 0.0f;
    const eng::Matrix to_pixels{scale, 0, 0, scale, -ox * scale, -oy * scale};

    cv::Mat canvas(h, w, CV_8UC4, cv::Scalar(0, 0, 0, 0));  // premultiplied while painting
    for (const PathObject& p : paths) {
        if (!p.is_filled && !p.is_stroked) continue;
        const auto segs = to_segments(p.commands);
        if (segs.empty()) continue;
        const float sw = stroke_pixels(p, scale);
        const double margin = (p.is_stroked ? sw * std::max(1.0f, p.miter_limit) : 0.0) + 2.0;
        const PixelBox box = pixel_box(segs, to_pixels, margin, w, h);
        if (box.empty()) continue;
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
            if (m.empty()) {
                clipped_away = true;
                break;
            }
            cv::Mat view(bh, bw, CV_8UC1, m.pixels.data(), m.stride);
            if (clip.empty()) {
                clip = view.clone();
            } else {
                cv::multiply(clip, view, clip, 1.0 / 255.0);
            }
        }
        if (clipped_away) continue;

        if (p.is_filled) {
            composite(canvas, box, eng::render_path_alpha(segs, sub, bw, bh, true, p.even_odd, nullptr), clip,
                      p.fill_color);
        }
        if (p.is_stroked) {
            eng::StrokeStyle style;
            style.width = sw / scale;
            style.cap = p.line_cap;
            style.join = p.line_join;
            style.miter = p.miter_limit;
            style.dashes = p.dash_array;
            style.dash_phase = p.dash_phase;
            composite(canvas, box, eng::render_path_alpha(segs, sub, bw, bh, false, false, &style), clip,
                      p.stroke_color);
        }
    }
    bool painted = false;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = canvas.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* px = d + 4 * x;
            if (px[3] == 0) continue;
            painted = true;
            if (px[3] == 255) continue;  // already straight
            for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(std::min(255, px[k] * 255 / px[3]));
        }
    }
    if (!painted) return {};
    return canvas;
}

ImageObject PDFPathRender::render_path_group_to_image_object(const PathGroup& group) {
    return render_path_group_to_image_object(group, kDefaultMaxBytes, 1.0f);
}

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
                s = std::max(static_cast<float>(std::sqrt(static_cast<double>(max_bytes) / bytes) * s), s0);
            }
        }
    }
    const cv::Mat raster = render_path_objects_to_mat(group.paths, group.bounds, s, true);
    if (raster.empty()) return image;
    utils::QelCVUtils::mat_to_image_object(raster, image, Rect(0, 0, 0, 0));
    image.from_vector_source = true;
    image.rect = group.bounds;
    image.source_paint_order = group.paint_order;
    return image;
}

ImageObject PDFPathRender::render_clipped_path_group_to_image_object(const PathGroup& group, const Rect& clip,
                                                                     unsigned long max_bytes) {
    const Rect b(std::max(group.bounds.left, clip.left), std::max(group.bounds.top, clip.top),
                 std::min(group.bounds.right, clip.right), std::min(group.bounds.bottom, clip.bottom));
    if (!(b.right > b.left) || !(b.bottom > b.top)) return {};
    // The scale that fills the budget, with the one-point margin the raster adds on each axis.
    const double wd = static_cast<double>(b.right - b.left) + 1.0;
    const double hd = static_cast<double>(b.bottom - b.top) + 1.0;
    double s = kMinScale;
    if (max_bytes != 0) s = std::min(s, std::sqrt(static_cast<double>(max_bytes) / (wd * hd * 4.0)));
    if (!std::isfinite(s) || s * wd < 1.0 || s * hd < 1.0) return {};
    ImageObject image;
    const cv::Mat raster = render_path_objects_to_mat(group.paths, b, static_cast<float>(s), true);
    if (raster.empty()) return image;
    utils::QelCVUtils::mat_to_image_object(raster, image, Rect(0, 0, 0, 0));
    image.from_vector_source = true;
    image.rect = b;
    image.source_paint_order = group.paint_order;
    return image;
}

}  // namespace quarnel::base
