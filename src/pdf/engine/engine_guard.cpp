// Limits of a run of page content: a work budget and a cancel poll, enforced by a device that
// sits in front of the real one (the draw device of a render, the recording device of a scan).
//
// The engine's interpreter checks the cookie's abort flag only between the operators of the page's
// own content stream, and repeats a pattern tile inside the draw device without looking at it at
// all. So the guard charges every painting call, and a tile by the number of repetitions the draw
// device would paint, before the call is forwarded; when the run must stop it sets the abort flag
// and raises an abort error, which every nested content stream passes on.
#include <algorithm>
#include <cmath>

#include "pdf/engine/engine_internal.h"

namespace quarnel::engine::detail {

namespace {

// Units between two looks at the clock, and the time between two cancel polls.
constexpr std::uint64_t kClockCheckEvery = 256;
constexpr auto kPollInterval = std::chrono::milliseconds(25);
// Pixels of a tile that count as one more unit of its repetition.
constexpr double kTilePixelsPerUnit = 4096.0;

const char* stop_reason(ContentStop stop) {
    switch (stop) {
        case ContentStop::Cancelled:
            return "cancelled";
        case ContentStop::WorkBudget:
            return "work budget exceeded";
        default:
            return "none";
    }
}

}  // namespace

bool ContentGuard::charge(double units) noexcept {
    if (stop != ContentStop::None) return false;
    if (!(units >= 0)) units = static_cast<double>(budget);  // NaN: as much as is left
    const double left = static_cast<double>(budget) - static_cast<double>(work);
    if (units > left) {
        work = budget;
        stop = ContentStop::WorkBudget;
        cookie.abort = 1;
        return false;
    }
    work += static_cast<std::uint64_t>(units);
    if (poll && *poll && work >= next_clock_check) {
        next_clock_check = work + kClockCheckEvery;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_poll >= kPollInterval) {
            last_poll = now;
            bool cancel = false;
            try {
                cancel = (*poll)();
            } catch (...) {
                cancel = false;
            }
            if (cancel) {
                stop = ContentStop::Cancelled;
                cookie.abort = 1;
                return false;
            }
        }
    }
    return true;
}

namespace {
std::atomic<std::uint64_t> g_default_work_budget{kDefaultContentWorkBudget};
}  // namespace

bool begin_content_run(ContentGuard& guard, const PageImpl& page) {
    const DocumentImpl& doc = *page.doc;
    guard.budget = doc.work_budget ? doc.work_budget : g_default_work_budget.load(std::memory_order_relaxed);
    guard.poll = doc.cancel_poll ? &doc.cancel_poll : nullptr;
    guard.last_poll = std::chrono::steady_clock::now();
    guard.next_clock_check = kClockCheckEvery;
    if (page.over_work_budget) {
        guard.stop = ContentStop::WorkBudget;
        guard.cookie.abort = 1;
        page.stop = ContentStop::WorkBudget;
        return false;
    }
    // A cancel that came before the run needs no content at all.
    if (guard.poll) {
        bool cancel = false;
        try {
            cancel = (*guard.poll)();
        } catch (...) {
            cancel = false;
        }
        if (cancel) {
            guard.stop = ContentStop::Cancelled;
            guard.cookie.abort = 1;
            page.stop = ContentStop::Cancelled;
            return false;
        }
    }
    return true;
}

void end_content_run(const ContentGuard& guard, const PageImpl& page, const char* what) {
    page.stop = guard.stop;
    if (guard.stop == ContentStop::None) return;
    if (guard.stop == ContentStop::WorkBudget) {
        if (page.over_work_budget) return;  // said once for the page
        page.over_work_budget = true;
    }
    // The caller reports the page's failure; this line is for tracing.
    engine_log(EngineLogLevel::Debug, std::string("page ") + std::to_string(page.index + 1) + ": " + what +
                                          " stopped: " + stop_reason(guard.stop) + " after " +
                                          std::to_string(guard.work) + " work units");
}

// ------------------------------- the guard device --------------------------------------------
namespace {

struct GuardDevice {
    fz_device super;
    fz_device* target;
    ContentGuard* guard;
};

GuardDevice* GD(fz_device* dev) { return reinterpret_cast<GuardDevice*>(dev); }

// Charges the call; raises the abort when the run must stop. The callers' frames own nothing.
void charge_or_abort(fz_context* ctx, fz_device* dev, double units) {
    if (!GD(dev)->guard->charge(units)) fz_throw(ctx, FZ_ERROR_ABORT, "page content stopped");
}

// A text call costs one unit and two per glyph it shows (a glyph takes about as long to draw as
// two other painting calls).
double text_units(const fz_text* text) {
    double units = 1;
    for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next) units += 2.0 * span->len;
    return units;
}

void gd_close(fz_context* ctx, fz_device* dev) { fz_close_device(ctx, GD(dev)->target); }

void gd_fill_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m, fz_colorspace* cs,
                  const float* c, float a, fz_color_params cp) {
    charge_or_abort(ctx, dev, 1);
    fz_fill_path(ctx, GD(dev)->target, p, eo, m, cs, c, a, cp);
}
void gd_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                    fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    charge_or_abort(ctx, dev, 1);
    fz_stroke_path(ctx, GD(dev)->target, p, st, m, cs, c, a, cp);
}
void gd_clip_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m, fz_rect sc) {
    charge_or_abort(ctx, dev, 1);
    fz_clip_path(ctx, GD(dev)->target, p, eo, m, sc);
}
void gd_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                         fz_rect sc) {
    charge_or_abort(ctx, dev, 1);
    fz_clip_stroke_path(ctx, GD(dev)->target, p, st, m, sc);
}
void gd_fill_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_colorspace* cs, const float* c,
                  float a, fz_color_params cp) {
    charge_or_abort(ctx, dev, text_units(t));
    fz_fill_text(ctx, GD(dev)->target, t, m, cs, c, a, cp);
}
void gd_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                    fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    charge_or_abort(ctx, dev, text_units(t));
    fz_stroke_text(ctx, GD(dev)->target, t, st, m, cs, c, a, cp);
}
void gd_clip_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_rect sc) {
    charge_or_abort(ctx, dev, text_units(t));
    fz_clip_text(ctx, GD(dev)->target, t, m, sc);
}
void gd_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                         fz_rect sc) {
    charge_or_abort(ctx, dev, text_units(t));
    fz_clip_stroke_text(ctx, GD(dev)->target, t, st, m, sc);
}
void gd_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m) {
    charge_or_abort(ctx, dev, text_units(t));
    fz_ignore_text(ctx, GD(dev)->target, t, m);
}
void gd_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* sh, fz_matrix m, float a, fz_color_params cp) {
    charge_or_abort(ctx, dev, 1);
    fz_fill_shade(ctx, GD(dev)->target, sh, m, a, cp);
}
void gd_fill_image(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix m, float a, fz_color_params cp) {
    charge_or_abort(ctx, dev, 1);
    fz_fill_image(ctx, GD(dev)->target, img, m, a, cp);
}
void gd_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix m, fz_colorspace* cs, const float* c,
                        float a, fz_color_params cp) {
    charge_or_abort(ctx, dev, 1);
    fz_fill_image_mask(ctx, GD(dev)->target, img, m, cs, c, a, cp);
}
void gd_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix m, fz_rect sc) {
    charge_or_abort(ctx, dev, 1);
    fz_clip_image_mask(ctx, GD(dev)->target, img, m, sc);
}
// Closing calls are never refused: they keep the target's stacks balanced.
void gd_pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, GD(dev)->target); }
void gd_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int lum, fz_colorspace* cs, const float* bc,
                   fz_color_params cp) {
    charge_or_abort(ctx, dev, 1);
    fz_begin_mask(ctx, GD(dev)->target, area, lum, cs, bc, cp);
}
void gd_end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, GD(dev)->target); }
void gd_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int iso, int ko, int bm,
                    float a) {
    charge_or_abort(ctx, dev, 1);
    fz_begin_group(ctx, GD(dev)->target, area, cs, iso, ko, bm, a);
}
void gd_end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, GD(dev)->target); }

// The repetitions a draw device paints for a tile over `area` (pattern space), limited to the
// device area, weighted by the tile's size in pixels.
double tile_units(const ContentGuard& g, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm) {
    if (fz_is_infinite_rect(g.device_area)) return 1;  // the tile is not repeated
    fz_rect visible = fz_intersect_rect(area, fz_transform_rect(g.device_area, fz_invert_matrix(ctm)));
    const double w = static_cast<double>(visible.x1) - visible.x0;
    const double h = static_cast<double>(visible.y1) - visible.y0;
    if (!(w > 0) || !(h > 0)) return 1;
    const double xs = std::fabs(static_cast<double>(xstep));
    const double ys = std::fabs(static_cast<double>(ystep));
    const double nx = xs > 0 ? std::floor(w / xs) + 2 : 1;
    const double ny = ys > 0 ? std::floor(h / ys) + 2 : 1;
    const fz_rect tile = fz_transform_rect(view, ctm);
    double pixels = (static_cast<double>(tile.x1) - tile.x0) * (static_cast<double>(tile.y1) - tile.y0);
    if (!(pixels > 0) || !std::isfinite(pixels)) pixels = 0;
    const double units = nx * ny * (1.0 + pixels / kTilePixelsPerUnit);
    return std::isfinite(units) ? units : -1;  // -1: all that is left
}

int gd_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xs, float ys, fz_matrix m,
                  int id) {
    charge_or_abort(ctx, dev, tile_units(*GD(dev)->guard, area, view, xs, ys, m));
    return fz_begin_tile_id(ctx, GD(dev)->target, area, view, xs, ys, m, id);
}
void gd_end_tile(fz_context* ctx, fz_device* dev) { fz_end_tile(ctx, GD(dev)->target); }
void gd_render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, GD(dev)->target, set, clear);
}
void gd_set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
    fz_set_default_colorspaces(ctx, GD(dev)->target, cs);
}
void gd_begin_layer(fz_context* ctx, fz_device* dev, const char* name) { fz_begin_layer(ctx, GD(dev)->target, name); }
void gd_end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, GD(dev)->target); }

}  // namespace

// ------------------------------- forms ------------------------------------------------------
namespace {

thread_local ContentGuard* t_active_guard = nullptr;

// Running a form costs as much as drawing some dozens of glyphs (its state saved and restored,
// its clip, its resources and its content stream read), and one more unit per few bytes of its
// content (reading its operators).
constexpr double kFormUnits = 64.0;
constexpr double kFormBytesPerUnit = 4.0;

}  // namespace

ActiveGuard::ActiveGuard(ContentGuard* guard) : previous_(t_active_guard) { t_active_guard = guard; }
ActiveGuard::~ActiveGuard() { t_active_guard = previous_; }

void charge_form_or_abort(fz_context* ctx, pdf_obj* form) {
    ContentGuard* guard = t_active_guard;
    if (!guard) return;
    const double length =
        static_cast<double>(std::max<std::int64_t>(0, pdf_to_int64(ctx, pdf_dict_get(ctx, form, PDF_NAME(Length)))));
    if (!guard->charge(kFormUnits + length / kFormBytesPerUnit)) fz_throw(ctx, FZ_ERROR_ABORT, "page content stopped");
}

namespace {

using DoFormFn = void (*)(fz_context*, pdf_processor*, const char*, pdf_obj*, pdf_obj*);
thread_local DoFormFn t_run_Do_form = nullptr;

void charged_Do_form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form, pdf_obj* resources) {
    charge_form_or_abort(ctx, form);
    t_run_Do_form(ctx, proc, name, form, resources);
}

}  // namespace

void install_form_charging(pdf_processor* proc) {
    if (proc->op_Do_form == charged_Do_form) return;
    t_run_Do_form = proc->op_Do_form;
    proc->op_Do_form = charged_Do_form;
}

// As the engine runs a page's contents for display (default colour spaces, the page's
// transparency group), with every form charged to the active guard before it runs.
void run_page_contents_charged(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) {
    pdf_processor* proc = nullptr;
    fz_default_colorspaces* default_cs = nullptr;
    fz_colorspace* colorspace = nullptr;
    fz_var(proc);
    fz_var(default_cs);
    fz_var(colorspace);
    fz_try(ctx) {
        default_cs = pdf_load_default_colorspaces(ctx, page->doc, page);
        if (default_cs) fz_set_default_colorspaces(ctx, dev, default_cs);
        fz_rect mediabox;
        fz_matrix page_ctm;
        pdf_page_transform(ctx, page, &mediabox, &page_ctm);
        ctm = fz_concat(page_ctm, ctm);
        mediabox = fz_transform_rect(mediabox, ctm);
        pdf_obj* resources = pdf_page_resources(ctx, page);
        pdf_obj* contents = pdf_page_contents(ctx, page);
        if (page->transparency) {
            pdf_obj* group = pdf_page_group(ctx, page);
            if (group) {
                pdf_obj* cs = pdf_dict_get(ctx, group, PDF_NAME(CS));
                if (cs) {
                    fz_try(ctx) { colorspace = pdf_load_colorspace(ctx, cs); }
                    fz_catch(ctx) { colorspace = nullptr; }
                }
            } else {
                colorspace = fz_keep_colorspace(ctx, fz_default_output_intent(ctx, default_cs));
            }
            fz_begin_group(ctx, dev, mediabox, colorspace, 1, 0, 0, 1);
        }
        proc = pdf_new_run_processor(ctx, dev, ctm, "View", nullptr, default_cs, cookie);
        install_form_charging(proc);
        pdf_process_contents(ctx, proc, page->doc, resources, contents, cookie);
        pdf_close_processor(ctx, proc);
        if (page->transparency) fz_end_group(ctx, dev);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, proc);
        fz_drop_colorspace(ctx, colorspace);
        fz_drop_default_colorspaces(ctx, default_cs);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

fz_device* new_guard_device(fz_context* ctx, fz_device* target, ContentGuard* guard) {
    GuardDevice* dev = fz_new_derived_device(ctx, GuardDevice);
    dev->target = target;
    dev->guard = guard;
    // The interpreter reads the hints and flags of the device it is given.
    dev->super.hints = target->hints;
    dev->super.flags = target->flags;
    dev->super.close_device = gd_close;
    dev->super.fill_path = gd_fill_path;
    dev->super.stroke_path = gd_stroke_path;
    dev->super.clip_path = gd_clip_path;
    dev->super.clip_stroke_path = gd_clip_stroke_path;
    dev->super.fill_text = gd_fill_text;
    dev->super.stroke_text = gd_stroke_text;
    dev->super.clip_text = gd_clip_text;
    dev->super.clip_stroke_text = gd_clip_stroke_text;
    dev->super.ignore_text = gd_ignore_text;
    dev->super.fill_shade = gd_fill_shade;
    dev->super.fill_image = gd_fill_image;
    dev->super.fill_image_mask = gd_fill_image_mask;
    dev->super.clip_image_mask = gd_clip_image_mask;
    dev->super.pop_clip = gd_pop_clip;
    dev->super.begin_mask = gd_begin_mask;
    dev->super.end_mask = gd_end_mask;
    dev->super.begin_group = gd_begin_group;
    dev->super.end_group = gd_end_group;
    dev->super.begin_tile = gd_begin_tile;
    dev->super.end_tile = gd_end_tile;
    dev->super.render_flags = gd_render_flags;
    dev->super.set_default_colorspaces = gd_set_default_colorspaces;
    dev->super.begin_layer = gd_begin_layer;
    dev->super.end_layer = gd_end_layer;
    return &dev->super;
}

}  // namespace quarnel::engine::detail

namespace quarnel::engine::testing {

void set_default_work_budget(std::uint64_t units) {
    detail::g_default_work_budget = units ? units : kDefaultContentWorkBudget;
}

}  // namespace quarnel::engine::testing
