/*
 * Renders selected page objects through a session that keeps its own open document and one cached
 * page with its index. A render runs in stages: request and fingerprint checks, a check of the
 * selection against the caller's index, page loading, the same state and ancestor checks against
 * the session's own index, then resolving, drawing and copying. Early stages need no page, so a
 * bad request costs little and leaves the cache alone. Failures come back as a status with a short
 * text, and exceptions from opening, loading, drawing or allocating the bitmap are turned into
 * such results. A mutex is held for the whole render because every call shares the document and
 * the cached page.
 */
#include "pdf/pdf_source_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace quarnel::base {

namespace eng = quarnel::engine;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot make a duration negative.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts from a fresh result, so no boxes, counts or timings go back with the failure. Compare
// fail(), which keeps what has been filled in so far.
PdfSourceRenderResult make_failure(PdfSourceRenderStatus status, std::string text) {
    PdfSourceRenderResult r;
    r.status = status;
    r.failure = std::move(text);
    return r;
}

// Marks an already started result as failed and keeps its boxes, page_matched, page_cache_hit and
// timings for the caller.
void fail(PdfSourceRenderResult& prepared, PdfSourceRenderStatus status, const char* text) {
    prepared.status = status;
    prepared.failure = text;
}

bool finite_box(const PdfSourceObjectBBox& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

// Half-open pixel box: x1 and y1 lie one past the last visible column and row, so x1 - x0 is the
// width.
struct AlphaBounds {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool found = false;
};

// 0 copied; 1 unusable raster; 2 allocation failed; 3 nothing visible.
int copy_bitmap_with_nonempty_alpha(const eng::Raster& raster, cv::Mat& out, AlphaBounds& bounds) {
    if (raster.width <= 0 || raster.height <= 0 || raster.channels != 4) return 1;
    const std::size_t row_bytes = static_cast<std::size_t>(raster.width) * 4;
    // A stride of 0 means tightly packed rows.
    const std::size_t stride = raster.stride != 0 ? raster.stride : row_bytes;
    // The last row needs only its pixels, not its padding. With width 10, height 3 and stride 64
    // the buffer must hold 64 * 2 + 40 = 168 bytes; asking for 192 would turn away a usable
    // raster.
    if (stride < row_bytes || raster.pixels.size() < stride * static_cast<std::size_t>(raster.height - 1) + row_bytes) {
        return 1;
    }
    try {
        out.create(raster.height, raster.width, CV_8UC4);
    } catch (const std::exception&) {
        out.release();
        return 2;
    }
    // The minimums start past the far edge and the maximums at -1, so the first visible pixel sets
    // all four, and max_x still at -1 afterwards means that no pixel had alpha.
    int min_x = raster.width, min_y = raster.height, max_x = -1, max_y = -1;
    for (int y = 0; y < raster.height; ++y) {
        const std::uint8_t* src = raster.pixels.data() + stride * static_cast<std::size_t>(y);
        // Rows are copied one by one because the source stride may differ from the row step of the
        // cv::Mat.
        std::memcpy(out.ptr(y), src, row_bytes);
        for (int x = 0; x < raster.width; ++x) {
            if (src[4 * x + 3] != 0) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        }
    }
    if (max_x < 0) {
        // Drops the fully transparent copy, so an empty result carries no bitmap.
        out.release();
        return 3;
    }
    // The + 1 turns the last visible index into an exclusive edge: visible columns 3 to 7 give x0
    // = 3 and x1 = 8.
    bounds = {min_x, min_y, max_x + 1, max_y + 1, true};
    return 0;
}

}  // namespace

// Opening errors do not leave the constructor as std::exception: they are stored in open_failure_,
// and each later render() reports them as kDocumentUnavailable. The fingerprint taken here is what
// render() compares with the one in the caller's index.
PdfSourceRenderSession::PdfSourceRenderSession(const std::string& path, const std::string& password) {
    file_fingerprint_ = make_pdf_source_file_fingerprint(path);
    eng::OpenResult result;
    try {
        document_ = eng::Document::open(path, password, &result);
    } catch (const std::exception& e) {
        // A throwing open leaves document_ as it was, not open, so both kinds of failure meet in
        // the check below.
        result.message = e.what();
    }
    if (!document_.is_open()) {
        open_failure_ = result.message.empty() ? "document-open-failed" : "document-open-failed: " + result.message;
        return;
    }
    // A negative count becomes 0, which makes the range check in render() reject every page index.
    page_count_ = std::max(0, document_.page_count());
}

// The body runs before the members are destroyed, so the cached page and its index are gone before
// document_ closes.
PdfSourceRenderSession::~PdfSourceRenderSession() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_page_cache_locked();
}

// Call with mutex_ held. Page, index and page number are reset together, since render() takes them
// as describing the same page.
void PdfSourceRenderSession::clear_page_cache_locked() {
    cached_index_.reset();
    cached_page_ = eng::Page();
    cached_page_index_ = -1;
}

// Rounds outward, so that partly covered edge pixels stay inside. With x0 = 10.2, x1 = 20.1 and
// scale 2 the edges 20.4 and 40.2 become 20 and 41, giving x = 20 and width 21. On false, out is
// left untouched.
bool PdfSourceRenderSession::calculate_pixel_bounds(const PdfSourceObjectBBox& box, float scale, PixelBounds& out) {
    const double s = scale;
    const double x = std::floor(static_cast<double>(box.x0) * s);
    const double y = std::floor(static_cast<double>(box.y0) * s);
    const double right = std::ceil(static_cast<double>(box.x1) * s);
    const double bottom = std::ceil(static_cast<double>(box.y1) * s);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(right) || !std::isfinite(bottom)) return false;
    constexpr double kMin = -2147483648.0, kMax = 2147483647.0;
    // The range is checked while the values are still doubles, because casting a double that does
    // not fit to int32 is undefined behaviour. x and y need no upper test: the width and height
    // tests below put them under right and bottom.
    if (x < kMin || y < kMin || right > kMax || bottom > kMax) return false;
    const double w = right - x, h = bottom - y;
    if (!(w > 0) || !(h > 0) || w > kMax || h > kMax) return false;
    out = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(w),
           static_cast<std::int32_t>(h)};
    return true;
}

// Finds the lowest and highest selected paint order, then looks for an unselected record between
// them. With orders 4 and 7 selected, an unselected record at 5 fails, while one at 8 does not
// matter. Records with paint order -1 are skipped in the scan but may not be selected. An empty
// list passes, as its range is empty.
std::string PdfSourceRenderSession::validate_contiguous_selection(const PdfPageObjectIndex& index,
                                                                  const std::vector<std::uint32_t>& ids) {
    std::int32_t low = std::numeric_limits<std::int32_t>::max(), high = -1;
    std::unordered_set<std::uint32_t> selected(ids.begin(), ids.end());
    for (std::uint32_t id : ids) {
        const PdfSourceObjectRecord* r = index.find_record(id);
        if (r == nullptr || r->paint_order == -1) return "non-contiguous-paint-order";
        low = std::min(low, r->paint_order);
        high = std::max(high, r->paint_order);
    }
    for (const auto& r : index.records()) {
        if (r.paint_order != -1 && r.paint_order >= low && r.paint_order <= high && selected.count(r.source_id) == 0) {
            return "non-contiguous-paint-order";
        }
    }
    return {};
}

// Returns the reason for the first flag found in this order, or empty text when the record carries
// none of them.
std::string PdfSourceRenderSession::validate_leaf_graphics_state(const PdfSourceObjectRecord& r) {
    if (PdfPageObjectIndex::has_flag(r, kSoftMask)) return "source-soft-mask";
    if (PdfPageObjectIndex::has_flag(r, kNonNormalBlend)) return "source-non-normal-blend";
    if (PdfPageObjectIndex::has_flag(r, kPatternPaint)) return "source-pattern-paint";
    if (PdfPageObjectIndex::has_flag(r, kTextClip)) return "source-text-clip";
    if (PdfPageObjectIndex::has_flag(r, kOverprint)) return "source-overprint";
    return {};
}

// Walks from the record up to the page, where the parent id is 0, and adds each accepted form to
// activation. Forms accepted before a failure stay in the set, so the caller must not use it
// unless the returned text is empty.
std::string PdfSourceRenderSession::collect_ancestor_forms(const PdfSourceObjectRecord& record,
                                                           const PdfPageObjectIndex& index,
                                                           const std::unordered_set<std::uint32_t>& selected,
                                                           std::unordered_set<std::uint32_t>& activation) {
    std::uint32_t parent = record.parent_source_id;
    std::size_t guard = 0;
    while (parent != 0) {
        const PdfSourceObjectRecord* a = index.find_record(parent);
        // An acyclic chain cannot have more steps than there are records, so the guard ends a walk
        // through a parent loop that would otherwise never finish.
        if (a == nullptr || a->type != PdfSourceObjectType::kForm || ++guard > index.records().size()) {
            return "invalid-parent-chain";
        }
        if (PdfPageObjectIndex::has_flag(*a, kSoftMask)) return "ancestor-form-soft-mask";
        if (PdfPageObjectIndex::has_flag(*a, kNonNormalBlend)) return "ancestor-form-non-normal-blend";
        if (PdfPageObjectIndex::has_flag(*a, kVisibleText)) return "ancestor-form-visible-text";
        if (PdfPageObjectIndex::has_flag(*a, kTextClip)) return "ancestor-form-text-clip";
        if (PdfPageObjectIndex::has_flag(*a, kOverprint)) return "ancestor-form-overprint";
        if (PdfPageObjectIndex::has_flag(*a, kKnockoutGroup)) return "knockout-transparency-group";
        if (PdfPageObjectIndex::has_flag(*a, kIsolatedGroup)) {
            for (const auto& r : index.records()) {
                // A record lies inside the form when its index_path is longer and begins with the
                // form's path: [2, 0] is inside [2], while [3, 0] and [2] itself are not.
                if (r.index_path.size() <= a->index_path.size() ||
                    !std::equal(a->index_path.begin(), a->index_path.end(), r.index_path.begin())) {
                    continue;
                }
                const bool needed = r.type == PdfSourceObjectType::kPath || r.type == PdfSourceObjectType::kImage ||
                                    r.type == PdfSourceObjectType::kShading;
                // An isolated group is accepted only when every path, image and shading in it, at
                // any depth, is selected.
                if (needed && selected.count(r.source_id) == 0) return "isolated-transparency-group-incomplete";
            }
        } else if (PdfPageObjectIndex::has_flag(*a, kTransparencyGroup)) {
            return "non-isolated-transparency-group";
        }
        activation.insert(a->source_id);
        parent = a->parent_source_id;
    }
    return {};
}

PdfSourceRenderResult PdfSourceRenderSession::render(const PdfSourceRenderRequest& request,
                                                     const PdfPageObjectIndex& index) {
    using S = PdfSourceRenderStatus;
    std::lock_guard<std::mutex> lock(mutex_);

    if (!document_.is_open()) {
        return make_failure(S::kDocumentUnavailable, open_failure_.empty() ? "document-open-failed" : open_failure_);
    }
    if (!std::isfinite(request.scale) || !(request.scale > 0.0f))
        return make_failure(S::kInvalidRequest, "invalid-scale");
    if (request.page_index < 0 || request.page_index >= page_count_) {
        return make_failure(S::kInvalidRequest, "invalid-page-index");
    }
    if (request.source_ids.empty()) return make_failure(S::kInvalidRequest, "empty-selection");
    if (!index.valid()) return make_failure(S::kIndexUnavailable, "invalid-source-index");
    if (!index.file_fingerprint().valid || !file_fingerprint_.valid) {
        return make_failure(S::kIndexUnavailable, "source-file-fingerprint-unavailable");
    }
    if (!(index.file_fingerprint() == file_fingerprint_)) {
        return make_failure(S::kSourceMismatch, "source-file-fingerprint-mismatch");
    }

    // Sorted and without duplicates, so { 7, 3, 7 } becomes { 3, 7 } and resolved_object_count
    // counts distinct objects.
    std::vector<std::uint32_t> ids = request.source_ids;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const std::unordered_set<std::uint32_t> selected(ids.begin(), ids.end());
    // An enum with a fixed underlying type can hold any uint8_t value, so the number itself is
    // tested before the policy is used.
    const auto policy = static_cast<std::uint8_t>(request.selection_policy);
    if (policy > 1) return make_failure(S::kInvalidRequest, "non-contiguous-paint-order");
    if (request.selection_policy == PdfSourceSelectionPolicy::kRequireContiguous) {
        std::string why = validate_contiguous_selection(index, ids);
        if (!why.empty()) return make_failure(S::kUnsupportedSelection, why);
    }

    PdfSourceObjectBBox united{};
    bool first = true;
    for (std::uint32_t id : ids) {
        const PdfSourceObjectRecord* r = index.find_record(id);
        // Reached for an unknown id under kAllowGaps. With kRequireContiguous the check above has
        // already refused it as kUnsupportedSelection.
        if (r == nullptr) return make_failure(S::kInvalidRequest, "unknown-source-id");
        if (r->type == PdfSourceObjectType::kText)
            return make_failure(S::kUnsupportedSelection, "text-source-selected");
        if (r->type == PdfSourceObjectType::kForm)
            return make_failure(S::kUnsupportedSelection, "form-source-selected");
        if (!finite_box(r->bbox) || r->bbox.is_empty())
            return make_failure(S::kUnsupportedSelection, "source-bbox-empty");
        std::string why = validate_leaf_graphics_state(*r);
        if (!why.empty()) return make_failure(S::kUnsupportedSelection, why);
        // The forms found here are thrown away: this pass only wants the verdict, and the set that
        // counts is built later from the session's own index.
        std::unordered_set<std::uint32_t> ignored;
        why = collect_ancestor_forms(*r, index, selected, ignored);
        if (!why.empty()) return make_failure(S::kUnsupportedSelection, why);
        if (first) {
            united = r->bbox;
            first = false;
        } else {
            united.x0 = std::min(united.x0, r->bbox.x0);
            united.y0 = std::min(united.y0, r->bbox.y0);
            united.x1 = std::max(united.x1, r->bbox.x1);
            united.y1 = std::max(united.y1, r->bbox.y1);
        }
    }

    const PdfSourceObjectBBox out_box = request.output_bbox ? *request.output_bbox : united;
    if (!finite_box(out_box) || out_box.is_empty()) return make_failure(S::kInvalidRequest, "invalid-output-bbox");
    // A given box may be larger than the selection's union or equal to it, but may not cut into it
    // on any side.
    if (request.output_bbox &&
        (out_box.x0 > united.x0 || out_box.y0 > united.y0 || out_box.x1 < united.x1 || out_box.y1 < united.y1)) {
        return make_failure(S::kInvalidRequest, "output-bbox-clips-selection");
    }
    PixelBounds px;
    if (!calculate_pixel_bounds(out_box, request.scale, px))
        return make_failure(S::kInvalidRequest, "output-size-overflow");
    // Besides 32768 pixels a side there is an area limit of 0x4000000 = 67108864 pixels, which
    // 8192 x 8192 just meets. At 4 bytes a pixel that is 256 MiB.
    if (px.width < 1 || px.height < 1 || px.width > 32768 || px.height > 32768 ||
        static_cast<std::int64_t>(px.width) * px.height > 0x4000000) {
        return make_failure(S::kUnsupportedSelection, "output-size-limit");
    }

    PdfSourceRenderResult prepared;
    prepared.output_bbox = out_box;
    // The whole-pixel box taken back to display space, which is the area the bitmap really covers.
    // It can be a little larger than output_bbox: x = 20 and width 21 at scale 2 give 10 to 20.5.
    prepared.pixel_bbox = {static_cast<float>(px.x / static_cast<double>(request.scale)),
                           static_cast<float>(px.y / static_cast<double>(request.scale)),
                           static_cast<float>((static_cast<double>(px.x) + px.width) / request.scale),
                           static_cast<float>((static_cast<double>(px.y) + px.height) / request.scale)};
    const auto prepare_start = Clock::now();

    try {
        if (cached_page_.is_loaded() && cached_page_index_ == request.page_index && cached_index_) {
            prepared.page_cache_hit = true;
        } else {
            // Cleared before loading, so that a throw or a failed load cannot leave the old page
            // beside a new index. The page number is set last, once page and index both exist.
            clear_page_cache_locked();
            cached_page_ = document_.load_page(request.page_index);
            if (!cached_page_.is_loaded()) {
                clear_page_cache_locked();
                fail(prepared, S::kPageLoadFailed, "page-load-failed");
                prepared.page_prepare_ms = ms_since(prepare_start);
                return prepared;
            }
            cached_index_ = std::make_unique<PdfPageObjectIndex>(cached_page_, file_fingerprint_);
            cached_page_index_ = request.page_index;
        }
    } catch (const std::exception&) {
        clear_page_cache_locked();
        fail(prepared, S::kPageLoadFailed, "page-load-failed");
        return prepared;
    }

    // Runs on a cache hit too, since each call may bring a different index. A mismatch also
    // empties the cache, so the next call loads the page afresh.
    if (!cached_page_.is_loaded() || !cached_index_ || !index.matches_page(*cached_index_)) {
        clear_page_cache_locked();
        fail(prepared, S::kSourceMismatch, "page-fingerprint-mismatch");
        prepared.page_prepare_ms = ms_since(prepare_start);
        return prepared;
    }
    prepared.page_matched = true;
    prepared.page_prepare_ms = ms_since(prepare_start);

    const eng::PageObjects& objects = cached_page_.objects();
    if (objects.page_group && !objects.page_group_isolated) {
        fail(prepared, S::kUnsupportedSelection, "page-non-isolated-transparency-group");
        return prepared;
    }
    if (objects.page_group_knockout) {
        fail(prepared, S::kUnsupportedSelection, "page-knockout-transparency-group");
        return prepared;
    }

    // Starts with the selected leaves and gains their ancestor forms in the loop below, this time
    // as recorded in the session's own index.
    std::unordered_set<std::uint32_t> activation(ids.begin(), ids.end());
    for (std::uint32_t id : ids) {
        const PdfSourceObjectRecord* r = cached_index_->find_record(id);
        if (r == nullptr) return make_failure(S::kSourceMismatch, "source-resolve-failed");
        std::string why = validate_leaf_graphics_state(*r);
        if (!why.empty()) return make_failure(S::kUnsupportedSelection, why);
        why = collect_ancestor_forms(*r, *cached_index_, selected, activation);
        if (!why.empty()) return make_failure(S::kUnsupportedSelection, why);
    }

    const eng::PageGeometry& geometry = cached_page_.geometry();
    std::vector<std::uint32_t> engine_ids;
    for (std::uint32_t id : ids) {
        // The caller's index is resolved against the objects of the loaded page, and the engine's
        // own id for each object is what the drawing filter receives.
        const eng::PageObject* o = index.resolve_and_validate(objects, geometry, id);
        if (o == nullptr) {
            fail(prepared, S::kSourceMismatch, "source-resolve-failed");
            return prepared;
        }
        engine_ids.push_back(o->source_id);
        ++prepared.resolved_object_count;
    }
    // Only the ancestor forms are left to check here. They must resolve as well, but they are not
    // added to engine_ids.
    for (std::uint32_t id : activation) {
        if (selected.count(id) != 0) continue;
        if (index.resolve_and_validate(objects, geometry, id) == nullptr) {
            fail(prepared, S::kSourceMismatch, "ancestor-resolve-failed");
            return prepared;
        }
    }

    const auto render_start = Clock::now();
    eng::RenderOptions options;
    options.width = px.width;
    options.height = px.height;
    // Scales first, then moves the pixel origin to 0. With scale 2 and px.x = 20, display x 10.2
    // lands at 20.4 - 20 = 0.4 in the bitmap.
    options.page_to_pixels =
        eng::Matrix::scale(request.scale, request.scale).then(eng::Matrix::translate(-px.x, -px.y));
    options.format = eng::PixelFormat::BGRA;
    options.transparent = true;
    options.annotations = false;
    options.widgets = false;
    options.only_sources = engine_ids;
    eng::Raster raster;
    try {
        raster = cached_page_.render(options);
    } catch (const std::exception&) {
        // An empty raster sends an exception down the same failure path as a render that produced
        // nothing.
        raster = eng::Raster();
    }
    if (raster.empty()) {
        fail(prepared, S::kBitmapFailed, "bitmap-create-failed");
        prepared.render_ms = ms_since(render_start);
        return prepared;
    }
    AlphaBounds alpha;
    const int copied = copy_bitmap_with_nonempty_alpha(raster, prepared.bitmap, alpha);
    prepared.render_ms = ms_since(render_start);
    if (copied == 1) {
        fail(prepared, S::kBitmapFailed, "bitmap-copy-failed");
        return prepared;
    }
    if (copied == 2) {
        fail(prepared, S::kBitmapFailed, "bitmap-allocation-failed");
        return prepared;
    }
    if (copied == 3) {
        fail(prepared, S::kEmptyOutput, "empty-alpha");
        return prepared;
    }
    const double s = request.scale;
    // Bitmap pixels go back to display space by adding the origin and dividing by the scale: px.x
    // = 20 and alpha.x0 = 3 at scale 2 give 11.5.
    prepared.alpha_bbox = {static_cast<float>((px.x + alpha.x0) / s), static_cast<float>((px.y + alpha.y0) / s),
                           static_cast<float>((px.x + alpha.x1) / s), static_cast<float>((px.y + alpha.y1) / s)};
    prepared.bitmap_bytes = static_cast<std::uint64_t>(px.width) * static_cast<std::uint64_t>(px.height) * 4;
    prepared.status = S::kRendered;
    prepared.failure.clear();
    return prepared;
}

}  // namespace quarnel::base
