// Page renders of the calling thread's current PDF page and the page analysis image.
#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"

namespace quarnel::utils {

namespace eng = quarnel::engine;
using quarnel::base::PDFManager;

namespace {

// Limits for analysis_image_size: the longer side in pixels, the largest scale for PDF pages and
// for image input, and the total pixel count. The cap of 1 means image input is never enlarged,
// and the budget equals 8192 by 4096 pixels.
constexpr float kAnalysisLongestSide = 8000.0f;
constexpr float kAnalysisScaleCapPdf = 4.0f;
constexpr float kAnalysisScaleCapImage = 1.0f;
constexpr double kAnalysisPixelBudget = 33554432.0;
// Result of prepare_page_analysis_image when no usable picture could be made; 0 means success.
constexpr int kAnalysisImageFailed = 86;

// White, opaque BGRA render of the page with annotations and form fields (form fields without an
// appearance stay hidden unless the document asks for appearances to be generated).
cv::Mat render_page_bgra(const eng::Page& page, int width, int height, bool no_antialias, std::uint32_t exclude_kinds,
                         bool grey = false) {
    if (width <= 0 || height <= 0) return {};
    eng::RenderOptions options;
    options.width = width;
    options.height = height;
    options.format = eng::PixelFormat::BGRA;
    options.transparent = false;
    options.annotations = true;
    options.widgets = true;
    options.no_antialias = no_antialias;
    // Image smoothing is switched off together with antialiasing, so a hard-edged render has no
    // blended pixels from either.
    options.no_smooth_images = no_antialias;
    options.exclude_kinds = exclude_kinds;
    return quarnel::base::render_page_mat(page, options, grey ? 1 : 4, PDFManager::get_document());
}

// Turns a kind into its bit in the exclusion mask, so value 3 gives 8. Kinds must stay below 32
// for the shift to be defined.
std::uint32_t kind_bit(eng::ObjectKind kind) { return 1u << static_cast<unsigned>(kind); }

// A path of the table-rule render: rules and frames are drawn, free-form drawings are not. The
// device box is that of the path's points (with half the stroke width around a stroked path).
bool is_rule_like_path(const eng::PageObject& object, const eng::Matrix& user_to_pixels) {
    // One or two points can't form a free-form drawing, so such a path counts as a rule without
    // being measured.
    if (object.segments.size() < 3) return true;
    const eng::Matrix to_pixels = object.matrix.then(user_to_pixels);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool first = true;
    for (const eng::PathSegment& s : object.segments) {
        const eng::Point p = to_pixels.apply(s.p);
        // The first point seeds the box. Starting from the zeros instead would stretch every box
        // to the origin.
        if (first) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            first = false;
        } else {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    if (object.stroked) {
        // The square root of the determinant is the mean scale of the matrix. Scales of 2 and 8
        // give 4, so a stroke width of 3 widens the box by 6 on each side.
        const double scale = std::sqrt(std::fabs(to_pixels.a * to_pixels.d - to_pixels.b * to_pixels.c));
        const double half = 0.5 * object.stroke_style.width * scale;
        x0 -= half;
        x1 += half;
        y0 -= half;
        y1 += half;
    }
    const double width = std::ceil(x1) - std::floor(x0);
    const double height = std::ceil(y1) - std::floor(y0);
    // Marks of at most 9 by 9 pixels are kept whatever their shape. Rounding outwards comes first:
    // 10.2 to 18.7 spans 10 to 19, a width of 9.
    if (width <= 9.0 && height < 10.0) return true;

    // The shape test uses the path's own coordinates and exact equality. A rectangle (0,0),
    // (10,0), (10,5), (0,5) has two distinct x and two distinct y values, so both repeat and it is
    // kept.
    std::set<double> xs;
    std::set<double> ys;
    bool x_repeats = false;
    bool y_repeats = false;
    for (const eng::PathSegment& s : object.segments) {
        if (!xs.insert(s.p.x).second) x_repeats = true;
        if (!ys.insert(s.p.y).second) y_repeats = true;
    }
    // At least 31 distinct values on both axes mark a drawing, even if some repeat. A long ruled
    // grid with few distinct values on one axis still passes.
    if (xs.size() >= 31 && ys.size() > 30) return false;
    // Straight rules and frames reuse a coordinate. A path like (0,0), (3,1), (5,7) repeats none
    // and is left out.
    if (!x_repeats && !y_repeats) return false;
    return true;
}

}  // namespace

// Returns 0 by 0 for sizes or scales that are not positive and finite, and otherwise at least 1 by
// 1. The side cap is applied before the pixel limit.
cv::Size QelCVUtils::export_page_size(float width, float height, float image_scale) {
    if (!std::isfinite(image_scale) || !(image_scale > 0.0f)) return {0, 0};
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0f) || !(height > 0.0f)) {
        return {0, 0};
    }
    const float fw = width * image_scale;
    const float fh = height * image_scale;
    // Two finite floats can still multiply to infinity, so the products are checked again.
    if (!std::isfinite(fw) || !std::isfinite(fh)) return {0, 0};
    // Truncated sizes, kept in floating point until the cap has brought them into range.
    double w = std::trunc(static_cast<double>(fw));
    double h = std::trunc(static_cast<double>(fh));
    if (std::max(w, h) > kMaxExportSide) {
        if (w > h) {
            // The shorter side is computed before the longer one is overwritten, because the ratio
            // needs the old value. For 40000 by 10000 the ratio is 0.5 and the height becomes
            // 5000.
            h = std::trunc(static_cast<double>((20000.0f / static_cast<float>(w)) * static_cast<float>(h)));
            w = kMaxExportSide;
        } else {
            w = std::trunc(static_cast<double>((20000.0f / static_cast<float>(h)) * static_cast<float>(w)));
            h = kMaxExportSide;
        }
    }
    // The engine draws at most max_raster_pixels(): a larger request is scaled down to the
    // largest size within it, so the page is drawn smaller rather than not at all.
    const double limit = static_cast<double>(eng::max_raster_pixels());
    if (w * h > limit) {
        // Area grows with the square of the scale, hence the root: a request four times over the
        // limit has both sides halved.
        const double f = std::sqrt(limit / (w * h));
        w = std::floor(w * f);
        h = std::floor(h * f);
        // Rounding in the factor could leave the product just above the limit, so the width steps
        // down by one. As w is already reduced, w + 1 is the previous width and the height follows
        // in proportion.
        while (w * h > limit) {
            w = std::max(1.0, w - 1.0);
            h = std::max(1.0, std::floor(h * (w / (w + 1.0))));
        }
    }
    // A page with a size is never rendered with no pixels at all.
    return {std::max(1, static_cast<int>(w)), std::max(1, static_cast<int>(h))};
}

// The size, and the path layer used for thickening, come from the thread's current page in
// PDFManager, so the page passed in must be that same page.
cv::Mat QelCVUtils::export_pages_as_image(const eng::Page* page, const quarnel::base::ConvertOptions& options) {
    if (page == nullptr || !page->is_loaded()) return {};
    const cv::Size size =
        export_page_size(PDFManager::get_page_width(), PDFManager::get_page_height(), options.image_scale);
    if (size.width <= 0 || size.height <= 0) {
        log_warning("Image page size unusable. width={}, height={}, scale={}", PDFManager::get_page_width(),
                    PDFManager::get_page_height(), options.image_scale);
        return {};
    }
    // The warning compares against the truncated request and allows one pixel of slack, so
    // ordinary rounding isn't reported as a reduction.
    const double asked_w =
        std::trunc(static_cast<double>(PDFManager::get_page_width()) * static_cast<double>(options.image_scale));
    if (asked_w > static_cast<double>(size.width) + 1.0) {
        log_warning(
            "Image page scaled down to fit the raster limit. page={}, scale={}, "
            "used_scale={}, width={}, height={}",
            PDFManager::get_current_page_index(), options.image_scale,
            static_cast<double>(size.width) / PDFManager::get_page_width(), size.width, size.height);
    }

    // Without thickening a grey or black-and-white page is converted straight from the render.
    const bool grey_render = options.image_color_mode != 0 && !options.thicken_lines;
    cv::Mat image = render_page_bgra(*page, size.width, size.height, false, 0, grey_render);
    if (image.empty()) return {};

    if (options.thicken_lines) {
        cv::Mat path = render_path_page(static_cast<float>(size.width), static_cast<float>(size.height));
        // The mask is applied only if it matches pixel for pixel. If the path render failed, the
        // page goes out with its lines at normal width.
        if (path.size() == image.size() && path.type() == image.type()) {
            const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2), cv::Point(-1, -1));
            // Erosion takes the minimum under a 2 by 2 window, so dark lines on white grow by one
            // pixel. In the bitwise AND that follows, white (255) leaves the page pixel as it is
            // and black (0) makes it black.
            cv::erode(path, path, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                      cv::morphologyDefaultBorderValue());
            cv::bitwise_and(image, path, image);
        }
    }

    // Mode 0 returns BGRA, mode 1 a single grey channel, and other values continue to black and
    // white.
    if (options.image_color_mode == 0) return image;
    cv::Mat grey;
    if (grey_render) {
        grey = std::move(image);
    } else {
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
        // The colour raster is no longer needed, so its memory is released before the next one is
        // allocated.
        image.release();
    }
    if (options.image_color_mode == 1) return grey;
    cv::Mat bw;
    // The comparison is strict: a grey value equal to the threshold becomes 0, and only brighter
    // ones become 255.
    cv::threshold(grey, bw, kBlackWhiteThreshold, 255.0, cv::THRESH_BINARY);
    return bw;
}

cv::Mat QelCVUtils::render_path_page(float width, float height) {
    const eng::Page* page = PDFManager::get_page();
    if (page == nullptr || !std::isfinite(width) || !std::isfinite(height)) return {};
    const double w = std::trunc(static_cast<double>(width));
    const double h = std::trunc(static_cast<double>(height));
    // The upper bound keeps the conversions to int in range. Sizes that truncate to zero are
    // refused.
    if (w < 1.0 || h < 1.0 || w > 1e6 || h > 1e6) return {};
    // Text, images and shadings are left out everywhere, inside forms too; paths keep hard edges.
    const std::uint32_t exclude =
        kind_bit(eng::ObjectKind::Text) | kind_bit(eng::ObjectKind::Image) | kind_bit(eng::ObjectKind::Shading);
    return render_page_bgra(*page, static_cast<int>(w), static_cast<int>(h), true, exclude);
}

namespace {

// The page and options of the table rule raster; false when there is none to draw. `blank` is
// set when the page has nothing the raster draws (no rule, frame or form among the objects of a
// page read whole): the raster is then plain opaque white and needs no run of the page.
bool table_path_render(const eng::Page*& page, eng::RenderOptions& options, bool& blank) {
    blank = false;
    page = PDFManager::get_page();
    if (page == nullptr) return false;
    const float pw = PDFManager::get_page_width();
    const float ph = PDFManager::get_page_height();
    if (!std::isfinite(pw) || !std::isfinite(ph) || !(pw > 0.0f) || !(ph > 0.0f)) return false;
    // Partial units round up so the page edge isn't cut off: 595.3 by 841.9 gives 596 by 842. The
    // matrix below then stretches the page slightly to fill those whole pixels.
    const double cw = std::ceil(static_cast<double>(pw));
    const double ch = std::ceil(static_cast<double>(ph));
    if (cw > 1e5 || ch > 1e5) return false;
    const int w = static_cast<int>(cw);
    const int h = static_cast<int>(ch);

    // Starting from fresh options also drops any source exclusions left by an earlier call.
    options = eng::RenderOptions{};
    options.width = w;
    options.height = h;
    options.format = eng::PixelFormat::BGRA;
    options.transparent = false;
    options.annotations = false;
    options.widgets = false;

    // Among the page-level objects only paths and forms are drawn (a form whole), and of the
    // paths only those that look like rules or frames.
    const eng::Matrix user_to_pixels = page->geometry().user_to_page.then(
        eng::Matrix::scale(static_cast<double>(w) / pw, static_cast<double>(h) / ph));
    try {
        const eng::PageObjects& objects = page->objects();
        bool drawn = false;
        for (const eng::PageObject& o : objects.objects) {
            // Objects inside a form have a parent and are skipped, because the form is drawn as
            // one piece and they are not judged separately.
            if (o.parent_id != 0) continue;
            switch (o.kind) {
                case eng::ObjectKind::Form:
                    drawn = true;
                    break;
                case eng::ObjectKind::Path:
                    if (is_rule_like_path(o, user_to_pixels)) {
                        drawn = true;
                    } else {
                        // Exclusion goes by source id, so single paths can be dropped while other
                        // paths on the page are still drawn.
                        options.exclude_sources.push_back(o.source_id);
                    }
                    break;
                default:
                    options.exclude_sources.push_back(o.source_id);
                    break;
            }
        }
        // An incomplete object list may lack a rule, so it never counts as blank. The size test
        // keeps the blank shortcut from producing a raster larger than the engine would draw.
        blank = !drawn && objects.complete &&
                static_cast<double>(w) * static_cast<double>(h) <= static_cast<double>(eng::max_raster_pixels());
    } catch (const std::exception& e) {
        log_warning("Table rule render skipped. reason={}", e.what());
        return false;
    }
    return true;
}

}  // namespace

cv::Mat QelCVUtils::render_table_path() {
    const eng::Page* page = nullptr;
    eng::RenderOptions options;
    bool blank = false;
    if (!table_path_render(page, options, blank)) return {};
    if (blank) return cv::Mat(options.height, options.width, CV_8UC4, cv::Scalar::all(255));
    return quarnel::base::render_page_mat(*page, options, 4);
}

// Does the work of render_table_path but draws straight into a vector that is then moved on. A
// width still at 0 marks failure throughout.
void QelCVUtils::render_table_path_into(ImageObject& image, std::vector<uint8_t>* reuse) {
    std::vector<uint8_t> pixels;
    // Swapping takes over the caller's storage, so its capacity can save an allocation. The
    // caller's vector is left empty.
    if (reuse != nullptr) pixels.swap(*reuse);
    pixels.clear();
    const eng::Page* page = nullptr;
    eng::RenderOptions options;
    int width = 0;
    int height = 0;
    bool blank = false;
    if (table_path_render(page, options, blank)) {
        try {
            // Widening before the multiplication matters: sides of 100000 need 40000000000 bytes,
            // far beyond an int.
            const std::size_t bytes =
                static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height) * 4;
            if (blank) {
                pixels.assign(bytes, 255);
                width = options.width;
                height = options.height;
            } else {
                pixels.resize(bytes);
                cv::Mat out(options.height, options.width, CV_8UC4, pixels.data());
                // The matrix only wraps the vector. Had the renderer given it new storage, the
                // vector would not hold the picture, so the pointers are compared before the size
                // is accepted.
                if (quarnel::base::render_page_mat(*page, options, 4, nullptr, out) && out.data == pixels.data()) {
                    width = options.width;
                    height = options.height;
                }
            }
        } catch (const std::bad_alloc&) {
        }
    }
    if (width == 0) pixels.clear();
    // This runs after a failure too, with no pixels and a size of 0 by 0.
    pixels_to_image_object(std::move(pixels), width, height, 4, image, Rect{});
}

// Draws the rule image on first demand. The flag is cleared before rendering, so a failed attempt
// isn't repeated. The pixels come from the thread's current page, which must be the one described
// by the argument.
void QelCVUtils::ensure_table_rule_image(olvan::common::Page& page) {
    if (!page.table_rule_pending) return;
    page.table_rule_pending = false;
    render_table_path_into(page.table_rule_image);
}

// Gives the page picture at one pixel per page unit. An analysis image of 2380 by 3368 for a 595
// by 842 page is reduced to 595 by 842, and a scale of exactly 1 needs no resampling.
olvan::common::ImageObject QelCVUtils::get_page_image_object(const olvan::common::Page& page) {
    if (page.image_scale == 1.0f) return page.page_image;
    ImageObject image;
    const cv::Mat view = image_object_to_mat_view(page.page_image);
    if (view.empty() || !std::isfinite(page.width) || !std::isfinite(page.height)) return image;
    const double w = std::trunc(static_cast<double>(page.width));
    const double h = std::trunc(static_cast<double>(page.height));
    if (w < 1.0 || h < 1.0 || w > 1e6 || h > 1e6) return image;
    cv::Mat resized;
    cv::resize(view, resized, cv::Size(static_cast<int>(w), static_cast<int>(h)), 0, 0, cv::INTER_LINEAR);
    image.type = olvan::common::kFigure;
    image.number = -1;
    image.confidence = 0.0f;
    mat_to_image_object(resized, image, Rect{});
    // The rectangle is set after the conversion, which was given an empty one, and it keeps the
    // fractional page size that the pixel size has lost.
    image.rect = Rect{0.0f, 0.0f, page.width, page.height};
    return image;
}

AnalysisImageSize QelCVUtils::analysis_image_size(float width, float height, bool image_input) {
    AnalysisImageSize size;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(height > 0.0f) || !(width > 0.0f)) return size;
    const float longer = std::max(width, height);
    const float cap = image_input ? kAnalysisScaleCapImage : kAnalysisScaleCapPdf;
    // A 595 by 842 PDF page could be scaled by 9.5 to reach 8000 but is capped at 4, giving 2380
    // by 3368. A 10000 by 5000 image gets 0.8.
    float scale = std::min(kAnalysisLongestSide / longer, cap);
    const double pixels = static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(scale) *
                          static_cast<double>(scale);
    if (pixels > kAnalysisPixelBudget) {
        // The root turns the excess in area into a factor per side. An 8000 by 8000 image has
        // 64000000 pixels, so its factor is about 0.724 and it becomes 5793 by 5793.
        scale = scale * static_cast<float>(std::sqrt(kAnalysisPixelBudget / pixels));
    }
    // An infinite side makes the scale 0 and is caught here.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return size;
    const double w = std::round(static_cast<double>(width) * scale);
    const double h = std::round(static_cast<double>(height) * scale);
    size.scale = scale;
    size.width = std::max(1, static_cast<int>(std::min(w, 1e6)));
    size.height = std::max(1, static_cast<int>(std::min(h, 1e6)));
    size.ok = true;
    return size;
}

// Replaces the page picture with one of the analysis size: image input is resampled, and a PDF
// page is rendered from the thread's current page, which must match the argument.
int QelCVUtils::prepare_page_analysis_image(olvan::common::Page& page, bool image_input) {
    const AnalysisImageSize size = analysis_image_size(page.width, page.height, image_input);
    if (!size.ok) return kAnalysisImageFailed;
    // Stored as the inverse, in page units per pixel: a scale of 4 gives 0.25, so multiplying a
    // pixel position by it leads back to page coordinates. It is set even if the picture then
    // fails.
    page.image_scale = 1.0f / size.scale;
    const Rect place{0.0f, 0.0f, page.width, page.height};

    if (image_input) {
        const cv::Mat view = image_object_to_mat_view(page.page_image);
        if (view.empty()) return kAnalysisImageFailed;
        if (view.cols == size.width && view.rows == size.height) return 0;
        cv::Mat resized;
        // The view reads the page's own pixels, so the result goes to a separate matrix before
        // that image is replaced. Area averaging suits this step because image input is never
        // enlarged.
        cv::resize(view, resized, cv::Size(size.width, size.height), 0, 0, cv::INTER_AREA);
        mat_to_image_object(resized, page.page_image, place);
        return 0;
    }

    const cv::Mat rendered = PDFManager::render_page_image(size.width, size.height, false);
    if (rendered.empty()) return kAnalysisImageFailed;
    mat_to_image_object(rendered, page.page_image, place);
    return 0;
}

}  // namespace quarnel::utils
