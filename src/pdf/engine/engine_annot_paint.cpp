// Whether an annotation's normal appearance paints anything but text.
#include "pdf/engine/engine_internal.h"

namespace quarnel::engine {

using detail::guarded;

namespace {

// A device that notes any painting other than text; clips and text are passed over.
struct NonTextDevice {
    // Must stay the first member: mark() casts the fz_device pointer back to NonTextDevice, which
    // holds only while both share one address.
    fz_device super;
    int painted;
};

void mark(fz_device* dev) { reinterpret_cast<NonTextDevice*>(dev)->painted = 1; }

void nt_fill_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*, const float*, float,
                  fz_color_params) {
    mark(dev);
}
void nt_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                    const float*, float, fz_color_params) {
    mark(dev);
}
void nt_fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) { mark(dev); }
void nt_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params) { mark(dev); }
void nt_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                        fz_color_params) {
    mark(dev);
}

// Engine calls only; `painted` lives in the caller's frame. The run is charged to `guard`, which
// stops an appearance that does not end.
void run_appearance(fz_context* ctx, pdf_page* page, int annotation_index, detail::ContentGuard* guard, int* found,
                    int* painted) {
    // The index counts entries of the page's /Annots array, so the annotation is found by
    // comparing objects and not by its position in the engine's own list. If none matches, `found`
    // stays 0.
    pdf_obj* target = pdf_array_get(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Annots)), annotation_index);
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
        if (pdf_objcmp_resolve(ctx, pdf_annot_obj(ctx, a), target) != 0) continue;
        *found = 1;
        NonTextDevice* dev = fz_new_derived_device(ctx, NonTextDevice);
        dev->painted = 0;
        dev->super.fill_path = nt_fill_path;
        dev->super.stroke_path = nt_stroke_path;
        dev->super.fill_shade = nt_fill_shade;
        dev->super.fill_image = nt_fill_image;
        dev->super.fill_image_mask = nt_fill_image_mask;
        fz_device* charged = nullptr;
        // fz_try is built on setjmp, so without fz_var the value assigned inside the block could
        // be lost by the time fz_always drops it.
        fz_var(charged);
        fz_try(ctx) {
            charged = detail::new_guard_device(ctx, &dev->super, guard);
            pdf_run_annot(ctx, a, charged, fz_identity, &guard->cookie);
            fz_close_device(ctx, charged);
            *painted = dev->painted;
        }
        fz_always(ctx) {
            // The guard device was built over `dev`, so it goes first. It is still null if its
            // creation threw, which fz_drop_device accepts.
            fz_drop_device(ctx, charged);
            fz_drop_device(ctx, &dev->super);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
        return;
    }
}

}  // namespace

// False covers more than "text only": a missing page, a negative or unmatched index, a refused run
// and an engine error give it too.
bool Page::annotation_paints_non_text(int annotation_index) const {
    if (!impl_ || annotation_index < 0) return false;
    fz_context* ctx = impl_->ctx();
    detail::ContentGuard guard;
    if (!detail::begin_content_run(guard, *impl_)) return false;
    int found = 0, painted = 0;
    pdf_page* page = impl_->page;
    detail::ContentGuard* g = &guard;
    const bool ok = guarded(ctx, [&] { run_appearance(ctx, page, annotation_index, g, &found, &painted); });
    // Reached after a failed run as well, because guarded() reports an engine error as its return
    // value; this pairs with begin_content_run.
    detail::end_content_run(guard, *impl_, "annotation appearance scan");
    // A run cut short by the guard counts as false even if something had been painted before the
    // stop.
    return ok && guard.stop == ContentStop::None && found != 0 && painted != 0;
}

}  // namespace quarnel::engine
