// Page facts: text page and objects (through the scan), rendering, annotations, links, fonts,
// image pixels.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "pdf/engine/engine_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarnel::engine {

using detail::EngineError;
using detail::guarded;
using detail::PageImpl;

namespace {
std::atomic<std::uint64_t> g_max_raster_pixels{kMaxRasterPixels};
}  // namespace

std::uint64_t max_raster_pixels() { return g_max_raster_pixels.load(std::memory_order_relaxed); }

void testing::set_max_raster_pixels(std::uint64_t pixels) { g_max_raster_pixels = pixels ? pixels : kMaxRasterPixels; }

namespace detail {

void PageImpl::scan() const {
    if (scanned) return;
    scanned = true;
    text = TextPage{};
    objects = PageObjects{};
    too_complex = !scan_page(*this, text, objects, images);
    build_char_model(text, geometry, objects);
}

}  // namespace detail

Page::Page() = default;
Page::~Page() = default;
Page::Page(Page&&) noexcept = default;
Page& Page::operator=(Page&&) noexcept = default;

int Page::index() const { return impl_ ? impl_->index : -1; }
int Page::object_number() const { return impl_ ? impl_->object_number : 0; }

const PageGeometry& Page::geometry() const {
    static const PageGeometry empty;
    return impl_ ? impl_->geometry : empty;
}

ObjRef Page::dict() const {
    if (!impl_) return {};
    return detail::make_objref(impl_->doc, impl_->page->obj);
}

const TextPage& Page::text_page() const {
    static const TextPage empty;
    if (!impl_) return empty;
    impl_->scan();
    if (!impl_->fonts_done) (void)fonts();
    return impl_->text;
}

bool Page::is_scanned() const { return impl_ && impl_->scanned; }

ContentStop Page::content_stop() const { return impl_ ? impl_->stop : ContentStop::None; }
bool Page::passed_limits() const { return impl_ && (impl_->over_work_budget || impl_->too_complex); }

const PageObjects& Page::objects() const {
    static const PageObjects empty;
    if (!impl_) return empty;
    impl_->scan();
    return impl_->objects;
}

// ------------------------------- rasters -----------------------------------------------------
namespace {

// A packed raster of `width` x `height` pixels of `channels` bytes, every byte `fill`; false when
// the memory cannot be had.
bool allocate_raster(Raster& r, int width, int height, int channels, std::uint8_t fill) {
    r.width = width;
    r.height = height;
    r.channels = channels;
    r.stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    try {
        r.pixels.assign(r.stride * static_cast<std::size_t>(height), fill);
    } catch (...) {
        r = Raster{};
        return false;
    }
    return true;
}

// Turns the premultiplied BGRA rows into straight alpha where a pixel is partly covered.
void unpremultiply_rows(std::uint8_t* pixels, int width, int height, std::size_t stride) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = pixels + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, d += 4) {
            const unsigned a = d[3];
            if (a == 0 || a == 255) continue;
            d[0] = static_cast<std::uint8_t>(std::min(255u, (d[0] * 255u + a / 2) / a));
            d[1] = static_cast<std::uint8_t>(std::min(255u, (d[1] * 255u + a / 2) / a));
            d[2] = static_cast<std::uint8_t>(std::min(255u, (d[2] * 255u + a / 2) / a));
        }
    }
}

// Where a render draws: premultiplied BGRA rows of the caller.
struct RenderTarget {
    unsigned char* pixels = nullptr;
    int stride = 0;
    bool filled = false;  // the rows already hold the background (else the render clears them)
};

struct RenderJob {
    const PageImpl* page;
    const RenderOptions* opt;
    const detail::RenderFilter* filter;  // null: no filter
    int annot_only;                      // -1: page render; else /Annots index
    fz_matrix ctm;
    AppearanceState state = AppearanceState::Normal;  // of the one annotation drawn alone
};

// Draws one annotation in the appearance asked for: the engine draws the down appearance of an
// annotation that is hot and active, the rollover one of one that is only hot. The annotation
// is put back at rest afterwards, also when the drawing failed.
void run_annot_in_state(fz_context* ctx, pdf_annot* a, fz_device* dev, fz_matrix ctm, fz_cookie* cookie,
                        AppearanceState state) {
    if (state == AppearanceState::Normal) {
        pdf_run_annot(ctx, a, dev, ctm, cookie);
        return;
    }
    const int hot = pdf_annot_hot(ctx, a), active = pdf_annot_active(ctx, a);
    pdf_set_annot_hot(ctx, a, 1);
    pdf_set_annot_active(ctx, a, state == AppearanceState::Down ? 1 : 0);
    fz_try(ctx) { pdf_run_annot(ctx, a, dev, ctm, cookie); }
    fz_always(ctx) {
        pdf_set_annot_active(ctx, a, active);
        pdf_set_annot_hot(ctx, a, hot);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

int annot_index_of(fz_context* ctx, pdf_page* page, pdf_obj* obj) {
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; ++i)
        if (pdf_objcmp_resolve(ctx, pdf_array_get(ctx, annots, i), obj) == 0) return i;
    return -1;
}

bool has_normal_ap(fz_context* ctx, pdf_obj* obj) {
    pdf_obj* n = pdf_dict_getp(ctx, obj, "AP/N");
    if (pdf_is_stream(ctx, n)) return true;
    if (pdf_is_dict(ctx, n)) {
        pdf_obj* as = pdf_dict_get(ctx, obj, PDF_NAME(AS));
        if (as) return pdf_is_stream(ctx, pdf_dict_get(ctx, n, as));
        return pdf_dict_len(ctx, n) > 0;
    }
    return false;
}

bool need_appearances(fz_context* ctx, pdf_document* doc) {
    return pdf_to_bool(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/NeedAppearances"));
}

// Runs the annotations / widgets of the job. Engine calls only.
void run_annots(fz_context* ctx, const RenderJob& job, fz_device* dev, fz_cookie* cookie) {
    pdf_page* page = job.page->page;
    bool hide = job.opt->hide_widgets_without_appearance && !need_appearances(ctx, page->doc);
    if (job.annot_only >= 0 || job.opt->annotations) {
        for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
            if (job.annot_only >= 0 && annot_index_of(ctx, page, pdf_annot_obj(ctx, a)) != job.annot_only) continue;
            run_annot_in_state(ctx, a, dev, job.ctm, cookie, job.state);
        }
    }
    if (job.annot_only >= 0 || job.opt->widgets) {
        for (pdf_annot* a = pdf_first_widget(ctx, page); a; a = pdf_next_widget(ctx, a)) {
            pdf_obj* obj = pdf_annot_obj(ctx, a);
            if (job.annot_only >= 0 && annot_index_of(ctx, page, obj) != job.annot_only) continue;
            if (hide && !has_normal_ap(ctx, obj)) continue;
            run_annot_in_state(ctx, a, dev, job.ctm, cookie, job.state);
        }
    }
}

// Draws the job into a new pixmap through the guard device. A run that the guard stopped gives
// no pixmap; a run that failed on an error of the content gives the part drawn so far.
fz_pixmap* render_raw(fz_context* ctx, const RenderJob& job, int w, int h, bool transparent, const RenderTarget& target,
                      detail::ContentGuard* guard, char* message, std::size_t msize) {
    fz_pixmap* pix = nullptr;
    fz_device* draw = nullptr;
    fz_device* dev = nullptr;
    int saved_aa = fz_aa_level(ctx);
    EngineError err;
    // A page whose scan stopped at its bounds is drawn through the same bounded pass (an empty
    // filter lets every object through), so its drawing ends where the scan did. The filter lives
    // here: an engine error leaving the guarded body would skip its destructor.
    const detail::RenderFilter everything;
    const detail::ActiveGuard active(guard);
    bool ok = guarded(
        ctx,
        [&] {
            // The pixmap only borrows the rows: dropping it leaves them to the caller.
            pix = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), w, h, nullptr, 1, target.stride, target.pixels);
            if (target.filled) {
            } else if (transparent) {
                fz_clear_pixmap(ctx, pix);
            } else {
                fz_clear_pixmap_with_value(ctx, pix, 255);
            }
            if (job.opt->no_antialias) fz_set_aa_level(ctx, 0);
            draw = fz_new_draw_device(ctx, fz_identity, pix);
            if (job.opt->no_smooth_images) fz_enable_device_hints(ctx, draw, FZ_DONT_INTERPOLATE_IMAGES);
            guard->device_area = fz_make_rect(0, 0, static_cast<float>(w), static_cast<float>(h));
            dev = detail::new_guard_device(ctx, draw, guard);
            if (job.annot_only < 0) {
                const detail::RenderFilter* filter = job.filter              ? job.filter
                                                     : job.page->too_complex ? &everything
                                                                             : nullptr;
                if (filter) {
                    std::string* none = nullptr;
                    if (!detail::run_filtered(*job.page, dev, job.ctm, *filter, &guard->cookie, none))
                        fz_throw(ctx, FZ_ERROR_GENERIC, "page contents failed");
                } else {
                    detail::run_page_contents_charged(ctx, job.page->page, dev, job.ctm, &guard->cookie);
                }
            }
            run_annots(ctx, job, dev, &guard->cookie);
            fz_close_device(ctx, dev);
        },
        &err);
    fz_drop_device(ctx, dev);
    fz_drop_device(ctx, draw);
    fz_set_aa_level(ctx, saved_aa);
    if (guard->stop != ContentStop::None) {
        fz_drop_pixmap(ctx, pix);
        return nullptr;
    }
    // a partly drawn page is still returned: the contents failed part-way
    if (!ok) std::snprintf(message, msize, "%s", err.message);
    return pix;
}

// Renders the job under the page's content limits into the target; false when nothing can be
// drawn.
bool guarded_render(fz_context* ctx, const RenderJob& job, int w, int h, bool transparent, const RenderTarget& target,
                    char* message, std::size_t msize) {
    detail::ContentGuard guard;
    if (!detail::begin_content_run(guard, *job.page)) {
        std::snprintf(message, msize, "%s", "page content stopped before the render");
        return false;
    }
    fz_pixmap* pix = render_raw(ctx, job, w, h, transparent, target, &guard, message, msize);
    detail::end_content_run(guard, *job.page, job.annot_only < 0 ? "render" : "annotation render");
    if (!pix && guard.stop != ContentStop::None) std::snprintf(message, msize, "%s", "page content stopped");
    fz_drop_pixmap(ctx, pix);
    return pix != nullptr;
}

}  // namespace

namespace {

// Draws the page into the target, premultiplied BGRA of options.width x options.height. False
// when nothing could be drawn.
bool render_page_into(const PageImpl& impl, const RenderOptions& opt, const RenderTarget& target) {
    fz_context* ctx = impl.ctx();
    Matrix m = opt.page_to_pixels ? *opt.page_to_pixels
                                  : Matrix::scale(impl.geometry.width > 0 ? opt.width / impl.geometry.width : 1,
                                                  impl.geometry.height > 0 ? opt.height / impl.geometry.height : 1);
    detail::RenderFilter filter;
    bool use_filter = !opt.only_sources.empty() || !opt.exclude_sources.empty() || opt.exclude_kinds != 0;
    if (use_filter) {
        impl.scan();
        std::size_t n = impl.objects.objects.size();
        const auto& objs = impl.objects.objects;
        filter.exclude_kinds = opt.exclude_kinds;
        if (!opt.only_sources.empty() || !opt.exclude_sources.empty()) {
            filter.allowed.assign(n + 1, opt.only_sources.empty() ? 1 : 0);
            auto mark = [&](std::uint32_t id, std::uint8_t v) {
                if (id == 0 || id > n) return;
                filter.allowed[id] = v;
                // a form's contents follow it in id order
                if (objs[id - 1].kind == ObjectKind::Form) {
                    for (std::size_t k = id; k < n; ++k) {
                        std::uint32_t p = objs[k].parent_id;
                        bool inside = false;
                        while (p != 0) {
                            if (p == id) {
                                inside = true;
                                break;
                            }
                            p = objs[p - 1].parent_id;
                        }
                        if (!inside) break;
                        filter.allowed[k + 1] = v;
                    }
                }
            };
            for (auto id : opt.only_sources) mark(id, 1);
            for (auto id : opt.exclude_sources) mark(id, 0);
        }
    }
    RenderJob job{&impl, &opt, use_filter ? &filter : nullptr, -1, detail::to_fz(m)};
    char message[512] = {0};
    bool transparent = opt.transparent && opt.format == PixelFormat::BGRA;
    if (!guarded_render(ctx, job, opt.width, opt.height, transparent, target, message, sizeof message)) {
        detail::engine_log(EngineLogLevel::Debug, std::string("render failed: ") + message);
        return false;
    }
    return true;
}

// Draws the page as `format` into `height` rows `stride` bytes apart: BGRA with straight
// alpha drawn in place; BGR composed on white from a premultiplied BGRA drawing. The drawing
// is always made with alpha, so that BGR keeps the values of that composition.
bool render_page_as(const PageImpl& impl, const RenderOptions& opt, std::uint8_t* pixels, std::size_t stride,
                    bool filled) {
    if (opt.format == PixelFormat::BGRA) {
        if (!render_page_into(impl, opt, RenderTarget{pixels, static_cast<int>(stride), filled})) return false;
        unpremultiply_rows(pixels, opt.width, opt.height, stride);
        return true;
    }
    const std::size_t drawn_stride = static_cast<std::size_t>(opt.width) * 4;
    std::unique_ptr<std::uint8_t[]> drawn(new (std::nothrow)
                                              std::uint8_t[drawn_stride * static_cast<std::size_t>(opt.height)]);
    if (!drawn) return false;
    if (!render_page_into(impl, opt, RenderTarget{drawn.get(), static_cast<int>(drawn_stride), false})) return false;
    for (int y = 0; y < opt.height; ++y) {
        compose_on_white(drawn.get() + drawn_stride * static_cast<std::size_t>(y),
                         pixels + stride * static_cast<std::size_t>(y), opt.width);
    }
    return true;
}

// The row stride of a render into the caller's rows is usable.
bool usable_stride(const RenderOptions& options, std::size_t stride, int channels) {
    const std::size_t row = static_cast<std::size_t>(options.width) * static_cast<std::size_t>(channels);
    return stride >= row && stride <= static_cast<std::size_t>(INT_MAX);
}

bool usable_size(const RenderOptions& options) {
    return options.width > 0 && options.height > 0 &&
           static_cast<double>(options.width) * options.height <= max_raster_pixels();
}

}  // namespace

// Each colour is lifted by what the alpha lacks, saturating at 255: an opaque pixel keeps its
// colour as it is.
void compose_on_white(const std::uint8_t* bgra, std::uint8_t* bgr, int count) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time; each store writes a byte past its pixel, which the next one (or the
    // next four) overwrites, so the vector loop stops a pixel short of the end.
    const __m128i colour_bytes = _mm_set1_epi32(0x00ffffff);
    for (; x + 5 <= count; x += 4, bgra += 16, bgr += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra));
        const __m128i lift = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(v, 24));
        const __m128i spread = _mm_and_si128(
            _mm_or_si128(lift, _mm_or_si128(_mm_slli_epi32(lift, 8), _mm_slli_epi32(lift, 16))), colour_bytes);
        alignas(16) std::uint32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_adds_epu8(v, spread));
        std::memcpy(bgr, &out[0], 4);
        std::memcpy(bgr + 3, &out[1], 4);
        std::memcpy(bgr + 6, &out[2], 4);
        std::memcpy(bgr + 9, &out[3], 4);
    }
#endif
    for (; x < count; ++x, bgra += 4, bgr += 3) {
        const unsigned lift = 255u - bgra[3];
        bgr[0] = static_cast<std::uint8_t>(std::min(255u, bgra[0] + lift));
        bgr[1] = static_cast<std::uint8_t>(std::min(255u, bgra[1] + lift));
        bgr[2] = static_cast<std::uint8_t>(std::min(255u, bgra[2] + lift));
    }
}

Raster Page::render(const RenderOptions& options) const {
    if (!impl_ || !usable_size(options)) return {};
    RenderOptions opt = options;
    if (opt.format == PixelFormat::Gray) opt.format = PixelFormat::BGR;
    const bool alpha = opt.format == PixelFormat::BGRA;
    Raster r;
    // BGRA is drawn in place, on its background.
    if (!allocate_raster(r, opt.width, opt.height, alpha ? 4 : 3, opt.transparent ? 0 : 255)) return {};
    if (!render_page_as(*impl_, opt, r.pixels.data(), r.stride, alpha)) return {};
    return r;
}

bool Page::render_into(const RenderOptions& options, std::uint8_t* pixels, std::size_t stride) const {
    if (!impl_ || !pixels || !usable_size(options)) return false;
    if (options.format != PixelFormat::BGR && options.format != PixelFormat::BGRA) return false;
    if (!usable_stride(options, stride, static_cast<int>(options.format))) return false;
    return render_page_as(*impl_, options, pixels, stride, false);
}

bool Page::render_premultiplied(const RenderOptions& options, std::uint8_t* pixels, std::size_t stride) const {
    if (!impl_ || !pixels || !usable_size(options) || !usable_stride(options, stride, 4)) return false;
    RenderOptions opt = options;
    opt.format = PixelFormat::BGRA;
    opt.transparent = false;
    return render_page_into(*impl_, opt, RenderTarget{pixels, static_cast<int>(stride), false});
}

Raster Page::render_annotation(int annotation_index, const Matrix& page_to_pixels, int width, int height,
                               AppearanceState state) const {
    if (!impl_ || width <= 0 || height <= 0 || annotation_index < 0) return {};
    if (static_cast<double>(width) * height > max_raster_pixels()) return {};
    RenderOptions opt;
    opt.format = PixelFormat::BGRA;
    opt.transparent = true;
    opt.hide_widgets_without_appearance = true;
    RenderJob job{impl_.get(), &opt, nullptr, annotation_index, detail::to_fz(page_to_pixels), state};
    char message[512] = {0};
    fz_context* ctx = impl_->ctx();
    Raster r;
    if (!allocate_raster(r, width, height, 4, 0)) return {};
    if (!guarded_render(ctx, job, width, height, true, RenderTarget{r.pixels.data(), static_cast<int>(r.stride), true},
                        message, sizeof message)) {
        return {};
    }
    unpremultiply_rows(r.pixels.data(), width, height, r.stride);
    return r;
}

// ------------------------------- annotations -------------------------------------------------
namespace {

Color color_from_array(fz_context* ctx, pdf_obj* arr) {
    Color c;
    int n = pdf_array_len(ctx, arr);
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && i < 4; ++i) v[i] = pdf_to_real(ctx, pdf_array_get(ctx, arr, i));
    if (n == 1) {
        c.r = c.g = c.b = v[0];
        c.valid = true;
    } else if (n == 3) {
        c.r = v[0];
        c.g = v[1];
        c.b = v[2];
        c.valid = true;
    } else if (n == 4) {
        c.r = (1 - v[0]) * (1 - v[3]);
        c.g = (1 - v[1]) * (1 - v[3]);
        c.b = (1 - v[2]) * (1 - v[3]);
        c.valid = true;
    }
    return c;
}

std::string text_of(fz_context* ctx, pdf_obj* o) {
    const char* s = pdf_to_text_string(ctx, o);
    return s ? s : "";
}

std::string bytes_of(fz_context* ctx, pdf_obj* o) {
    if (pdf_is_name(ctx, o)) return pdf_to_name(ctx, o);
    size_t len = 0;
    const char* s = pdf_to_string(ctx, o, &len);
    return s ? std::string(s, len) : std::string();
}

pdf_obj* inherited(fz_context* ctx, pdf_obj* field, pdf_obj* key) {
    for (int depth = 0; field && depth < 32; ++depth) {
        pdf_obj* v = pdf_dict_get(ctx, field, key);
        if (v) return v;
        pdf_obj* parent = pdf_dict_get(ctx, field, PDF_NAME(Parent));
        if (parent == field) break;
        field = parent;
    }
    return nullptr;
}

// The field's full name: the /T parts from the root down, joined by dots. The parts are read
// first so that no string is alive while the engine may raise an error.
std::string full_name(fz_context* ctx, pdf_obj* field) {
    const char* parts[32];
    int n = 0;
    for (int depth = 0; field && depth < 32; ++depth) {
        pdf_obj* t = pdf_dict_get(ctx, field, PDF_NAME(T));
        if (t) parts[n++] = pdf_to_text_string(ctx, t);
        pdf_obj* parent = pdf_dict_get(ctx, field, PDF_NAME(Parent));
        if (parent == field) break;
        field = parent;
    }
    std::string name;
    for (int i = n - 1; i >= 0; --i) {
        if (!name.empty()) name += '.';
        name += parts[i] ? parts[i] : "";
    }
    return name;
}

// Reads one annotation dictionary. Engine calls: run guarded by the caller; the output
// record lives in the caller's frame.
void read_annotation(fz_context* ctx, pdf_obj* a, Annotation* out) {
    out->object_number = pdf_to_num(ctx, a);
    out->subtype = pdf_to_name(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)));
    fz_rect r = pdf_to_rect(ctx, pdf_dict_get(ctx, a, PDF_NAME(Rect)));
    out->rect = detail::to_rect(r);
    pdf_obj* qp = pdf_dict_get(ctx, a, PDF_NAME(QuadPoints));
    int qn = pdf_array_len(ctx, qp);
    for (int i = 0; i < qn; ++i) out->quad_points.push_back(pdf_to_real(ctx, pdf_array_get(ctx, qp, i)));
    out->color = color_from_array(ctx, pdf_dict_get(ctx, a, PDF_NAME(C)));
    out->interior_color = color_from_array(ctx, pdf_dict_get(ctx, a, PDF_NAME(IC)));
    pdf_obj* ca = pdf_dict_get(ctx, a, PDF_NAME(CA));
    out->opacity = ca ? pdf_to_real(ctx, ca) : 1.0f;
    out->contents = text_of(ctx, pdf_dict_get(ctx, a, PDF_NAME(Contents)));
    out->default_appearance = bytes_of(ctx, inherited(ctx, a, PDF_NAME(DA)));
    // Rich text is inherited like the default appearance: a markup reply or a grouped note may
    // keep it on its parent.
    pdf_obj* rc = inherited(ctx, a, PDF_NAME(RC));
    if (pdf_is_stream(ctx, rc)) {
        fz_buffer* b = pdf_load_stream(ctx, rc);
        unsigned char* d = nullptr;
        size_t len = fz_buffer_storage(ctx, b, &d);
        out->rich_text.assign(reinterpret_cast<char*>(d), len);
        fz_drop_buffer(ctx, b);
    } else {
        out->rich_text = text_of(ctx, rc);
    }
    out->default_style = text_of(ctx, pdf_dict_get(ctx, a, PDF_NAME(DS)));
    out->flags = pdf_to_int(ctx, pdf_dict_get(ctx, a, PDF_NAME(F)));
    pdf_obj* ap = pdf_dict_get(ctx, a, PDF_NAME(AP));
    out->has_normal_appearance = pdf_dict_get(ctx, ap, PDF_NAME(N)) != nullptr;
    out->has_rollover_appearance = pdf_dict_get(ctx, ap, PDF_NAME(R)) != nullptr;
    out->has_down_appearance = pdf_dict_get(ctx, ap, PDF_NAME(D)) != nullptr;
    pdf_obj* bs = pdf_dict_get(ctx, a, PDF_NAME(BS));
    if (bs && pdf_dict_get(ctx, bs, PDF_NAME(W)))
        out->border_width = pdf_to_real(ctx, pdf_dict_get(ctx, bs, PDF_NAME(W)));
    out->is_widget = out->subtype == "Widget";
    if (out->is_widget) {
        out->field_type = pdf_to_name(ctx, inherited(ctx, a, PDF_NAME(FT)));
        out->field_flags = pdf_to_int(ctx, inherited(ctx, a, PDF_NAME(Ff)));
        out->field_name = full_name(ctx, a);
        out->field_value = bytes_of(ctx, inherited(ctx, a, PDF_NAME(V)));
        out->has_rich_value = false;
        int depth = 0;
        for (pdf_obj* f = a; f && !out->has_rich_value && depth < 32;
             f = pdf_dict_get(ctx, f, PDF_NAME(Parent)), ++depth) {
            if (pdf_dict_gets(ctx, f, "RV")) out->has_rich_value = true;
            if (pdf_dict_get(ctx, f, PDF_NAME(Parent)) == f) break;
        }
        pdf_obj* aa = inherited(ctx, a, PDF_NAME(AA));
        out->has_format_or_calculate = pdf_dict_get(ctx, aa, PDF_NAME(F)) || pdf_dict_get(ctx, aa, PDF_NAME(C));
    }
}

}  // namespace

std::vector<Annotation> Page::annotations() const {
    std::vector<Annotation> out;
    if (!impl_) return out;
    fz_context* ctx = impl_->ctx();
    pdf_obj* page_obj = impl_->page->obj;
    int n = 0;
    if (!guarded(ctx, [&] { n = pdf_array_len(ctx, pdf_dict_get(ctx, page_obj, PDF_NAME(Annots))); })) n = 0;
    for (int i = 0; i < n && i < 100000; ++i) {
        Annotation a;
        bool is_dict = false;
        bool ok = guarded(ctx, [&] {
            pdf_obj* obj = pdf_array_get(ctx, pdf_dict_get(ctx, page_obj, PDF_NAME(Annots)), i);
            is_dict = pdf_is_dict(ctx, obj);
            if (is_dict) read_annotation(ctx, obj, &a);
        });
        if (!ok || !is_dict) continue;
        a.index = i;
        a.page_rect = impl_->geometry.user_to_page.apply(a.rect);
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<Link> Page::links() const {
    std::vector<Link> out;
    if (!impl_) return out;
    fz_context* ctx = impl_->ctx();
    pdf_obj* page_obj = impl_->page->obj;
    int n = 0;
    if (!guarded(ctx, [&] { n = pdf_array_len(ctx, pdf_dict_get(ctx, page_obj, PDF_NAME(Annots))); })) n = 0;
    int count = impl_->doc->page_count;
    for (int i = 0; i < n && i < 100000; ++i) {
        pdf_obj* a = nullptr;
        int is_link = 0;
        fz_rect r = fz_empty_rect;
        if (!guarded(ctx, [&] {
                a = pdf_array_get(ctx, pdf_dict_get(ctx, page_obj, PDF_NAME(Annots)), i);
                is_link = pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)), PDF_NAME(Link));
                r = pdf_to_rect(ctx, pdf_dict_get(ctx, a, PDF_NAME(Rect)));
            }))
            continue;
        if (!is_link) continue;
        detail::RawTarget t;
        detail::resolve_target(ctx, impl_->doc->doc, a, &t);
        Link link;
        link.rect = detail::to_rect(r);
        // link areas are mapped through the page matrix like every other annotation
        link.page_rect = impl_->geometry.user_to_page.apply(link.rect);
        if (t.uri[0]) {
            link.uri = t.uri;
        } else {
            if (t.page < 0 || t.page >= count) continue;  // a link to an unknown page is dropped
            link.target_page = t.page;
            if (std::isfinite(t.x) && std::isfinite(t.y)) {
                link.has_point = true;
                link.target_point = {t.x, t.y};
            }
        }
        out.push_back(std::move(link));
    }
    return out;
}

namespace {

// Regenerates the normal appearance of one widget. The engine synthesises appearances only for a
// document with changes and only for annotations that ask for it, so the current normal
// appearance is first taken out of the widget (that is the change), then the widget asks for a
// new one. When no new appearance comes out, the old one is put back. Engine calls only.
void regenerate_raw(fz_context* ctx, pdf_page* page, int index, int* found, int* regenerated) {
    pdf_obj* old_n = nullptr;
    pdf_obj* obj = nullptr;
    bool ok = guarded(ctx, [&] {
        for (pdf_annot* a = pdf_first_widget(ctx, page); a; a = pdf_next_widget(ctx, a)) {
            obj = pdf_annot_obj(ctx, a);
            if (annot_index_of(ctx, page, obj) != index) continue;
            *found = 1;
            pdf_obj* ap = pdf_dict_get(ctx, obj, PDF_NAME(AP));
            if (pdf_is_dict(ctx, ap) && pdf_dict_get(ctx, ap, PDF_NAME(N))) {
                old_n = pdf_keep_obj(ctx, pdf_dict_get(ctx, ap, PDF_NAME(N)));
                pdf_dict_del(ctx, ap, PDF_NAME(N));
            } else {
                pdf_dict_put_dict(ctx, obj, PDF_NAME(AP), 1);
            }
            pdf_annot_request_resynthesis(ctx, a);
            pdf_update_annot(ctx, a);
            *regenerated = pdf_is_stream(ctx, pdf_dict_getp(ctx, obj, "AP/N"));
            break;
        }
    });
    if ((!ok || !*regenerated) && old_n && obj) {
        guarded(ctx, [&] {
            pdf_obj* ap = pdf_dict_get(ctx, obj, PDF_NAME(AP));
            if (!pdf_is_dict(ctx, ap)) ap = pdf_dict_put_dict(ctx, obj, PDF_NAME(AP), 1);
            pdf_dict_put(ctx, ap, PDF_NAME(N), old_n);
        });
    }
    if (!ok) *regenerated = 0;
    pdf_drop_obj(ctx, old_n);
}

}  // namespace

bool Page::regenerate_widget_appearance(int annotation_index) const {
    if (!impl_ || annotation_index < 0) return false;
    int found = 0, regenerated = 0;
    regenerate_raw(impl_->ctx(), impl_->page, annotation_index, &found, &regenerated);
    if (found && !regenerated)
        detail::engine_log(EngineLogLevel::Debug,
                           "widget appearance not regenerated: annotation " + std::to_string(annotation_index));
    return regenerated != 0;
}

namespace {
int replace_ap_raw(fz_context* ctx, pdf_document* doc, pdf_page* page, int index, pdf_obj* old) {
    int replaced = 0;
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    fz_buffer* buf = nullptr;
    bool ok = guarded(ctx, [&] {
        pdf_obj* annot = pdf_array_get(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Annots)), index);
        if (pdf_is_dict(ctx, annot) && pdf_is_stream(ctx, old)) {
            buf = pdf_load_stream(ctx, old);
            dict = pdf_copy_dict(ctx, old);
            pdf_dict_del(ctx, dict, PDF_NAME(Filter));
            pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
            ref = pdf_add_object(ctx, doc, dict);
            pdf_update_stream(ctx, doc, ref, buf, 0);
            pdf_obj* ap = pdf_dict_get(ctx, annot, PDF_NAME(AP));
            if (!pdf_is_dict(ctx, ap)) ap = pdf_dict_put_dict(ctx, annot, PDF_NAME(AP), 1);
            pdf_dict_put(ctx, ap, PDF_NAME(N), ref);
            replaced = 1;
        }
    });
    pdf_drop_obj(ctx, dict);
    pdf_drop_obj(ctx, ref);
    fz_drop_buffer(ctx, buf);
    return ok && replaced;
}
}  // namespace

bool Page::replace_widget_normal_appearance(int annotation_index, const ObjRef& old_stream) const {
    if (!impl_ || annotation_index < 0) return false;
    // the ObjRef must belong to this document
    pdf_obj* old = static_cast<pdf_obj*>(detail::Access::raw(old_stream, impl_->doc.get()));
    if (!old) return false;
    return replace_ap_raw(impl_->ctx(), impl_->doc->doc, impl_->page, annotation_index, old) != 0;
}

// ------------------------------- path alpha --------------------------------------------------
Raster render_path_alpha(const std::vector<PathSegment>& segments, const Matrix& to_pixels, int width, int height,
                         bool fill, bool even_odd, const StrokeStyle* stroke) {
    if (width <= 0 || height <= 0 || static_cast<double>(width) * height > max_raster_pixels()) return {};
    fz_context* ctx = detail::thread_task_context();
    if (!ctx) return {};
    fz_path* path = nullptr;
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_stroke_state* st = nullptr;
    Raster r;
    if (!allocate_raster(r, width, height, 1, 0)) return {};
    bool ok = guarded(ctx, [&] {
        path = fz_new_path(ctx);
        std::size_t i = 0;
        while (i < segments.size()) {
            const PathSegment& s = segments[i];
            if (s.type == PathSegment::MoveTo) {
                fz_moveto(ctx, path, float(s.p.x), float(s.p.y));
            } else if (s.type == PathSegment::LineTo) {
                fz_lineto(ctx, path, float(s.p.x), float(s.p.y));
            } else if (i + 2 < segments.size()) {
                const PathSegment& b = segments[i + 1];
                const PathSegment& c = segments[i + 2];
                fz_curveto(ctx, path, float(s.p.x), float(s.p.y), float(b.p.x), float(b.p.y), float(c.p.x),
                           float(c.p.y));
                i += 2;
                if (c.close) fz_closepath(ctx, path);
                ++i;
                continue;
            }
            if (s.close) fz_closepath(ctx, path);
            ++i;
        }
        // Drawn straight into the raster's cleared pixels; the pixmap only borrows them.
        pix = fz_new_pixmap_with_data(ctx, nullptr, width, height, nullptr, 1, width, r.pixels.data());
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        float black = 0;
        if (fill)
            fz_fill_path(ctx, dev, path, even_odd, detail::to_fz(to_pixels), fz_device_gray(ctx), &black, 1,
                         fz_default_color_params);
        if (stroke) {
            st = fz_new_stroke_state_with_dash_len(ctx,
                                                   static_cast<int>(std::min<std::size_t>(stroke->dashes.size(), 32)));
            st->linewidth = stroke->width;
            st->start_cap = st->end_cap = st->dash_cap = static_cast<fz_linecap>(std::clamp(stroke->cap, 0, 2));
            st->linejoin = static_cast<fz_linejoin>(std::clamp(stroke->join, 0, 2));
            st->miterlimit = stroke->miter;
            st->dash_phase = stroke->dash_phase;
            st->dash_len = static_cast<int>(std::min<std::size_t>(stroke->dashes.size(), 32));
            for (int k = 0; k < st->dash_len; ++k) st->dash_list[k] = stroke->dashes[static_cast<std::size_t>(k)];
            fz_stroke_path(ctx, dev, path, st, detail::to_fz(to_pixels), fz_device_gray(ctx), &black, 1,
                           fz_default_color_params);
        }
        fz_close_device(ctx, dev);
    });
    fz_drop_device(ctx, dev);
    fz_drop_path(ctx, path);
    fz_drop_stroke_state(ctx, st);
    const bool drawn = ok && pix;
    fz_drop_pixmap(ctx, pix);
    if (!drawn) return {};
    return r;
}

}  // namespace quarnel::engine
