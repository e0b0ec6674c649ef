// Page boxes that cannot frame a page (empty, not finite, absurdly large or far away) are
// replaced before the page is measured, so that every later step sees a sound page: the next
// sound box of the page, else the bounds of what the page draws, else the size most pages of the
// document have. The replacement is written into the page dictionary of the open document.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "pdf/engine/engine_internal.h"

namespace quarnel::engine::detail {

namespace {

// Sides and coordinates past these are not a page (the largest page a PDF reader is asked to show
// is some 200 inches; the limit leaves room for far larger posters and maps).
constexpr double kMaxPageSide = 200000.0;
constexpr double kMaxPageCoordinate = 1000000.0;
constexpr double kMinPageSide = 1.0;
// Pages whose sizes are read to find the document's usual size.
constexpr int kUsualSizeSample = 64;
// Work a run for the bounds of the page's content may spend.
constexpr std::uint64_t kBoundsWorkBudget = 2'000'000;
// Room left around the content when its bounds become the page.
constexpr float kContentMargin = 36.0f;

struct RawBox {
    bool present = false;  // an array of four entries
    bool numbers = false;  // all four are numbers
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Reads a box entry without the engine's normalising (which turns what is not a number into 0).
// Engine calls only.
RawBox read_box(fz_context* ctx, pdf_obj* array) {
    RawBox b;
    if (!pdf_is_array(ctx, array) || pdf_array_len(ctx, array) < 4) return b;
    b.present = true;
    double v[4];
    b.numbers = true;
    for (int i = 0; i < 4; ++i) {
        pdf_obj* o = pdf_array_get(ctx, array, i);
        if (!pdf_is_number(ctx, o)) b.numbers = false;
        v[i] = pdf_to_real(ctx, o);
    }
    b.x0 = std::min(v[0], v[2]);
    b.x1 = std::max(v[0], v[2]);
    b.y0 = std::min(v[1], v[3]);
    b.y1 = std::max(v[1], v[3]);
    if (std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]) || std::isnan(v[3])) b.numbers = false;
    return b;
}

bool sound(double x0, double y0, double x1, double y1) {
    const double c[4] = {x0, y0, x1, y1};
    for (double v : c) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxPageCoordinate) return false;
    }
    const double w = x1 - x0, h = y1 - y0;
    return w >= kMinPageSide && h >= kMinPageSide && w <= kMaxPageSide && h <= kMaxPageSide;
}

bool sound(const RawBox& b) { return b.present && b.numbers && sound(b.x0, b.y0, b.x1, b.y1); }

fz_rect to_fz_rect(const RawBox& b) {
    return fz_make_rect(static_cast<float>(b.x0), static_cast<float>(b.y0), static_cast<float>(b.x1),
                        static_cast<float>(b.y1));
}

std::string describe(const RawBox& b) {
    if (!b.present) return "missing";
    if (!b.numbers) return "not four numbers";
    char text[160];
    std::snprintf(text, sizeof text, "[%g %g %g %g]", b.x0, b.y0, b.x1, b.y1);
    return text;
}

// The width and height most of the first pages of the document have (sound media boxes only);
// false when none has one. Engine calls only.
bool usual_size(fz_context* ctx, pdf_document* doc, int page_count, float* w, float* h) {
    std::map<std::pair<int, int>, int> counts;
    const int n = std::min(page_count, kUsualSizeSample);
    for (int i = 0; i < n; ++i) {
        RawBox b;
        if (!guarded(ctx, [&] {
                pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
                b = read_box(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
            }))
            continue;
        if (!sound(b)) continue;
        ++counts[{static_cast<int>(std::lround(b.x1 - b.x0)), static_cast<int>(std::lround(b.y1 - b.y0))}];
    }
    int best = 0;
    for (const auto& [size, count] : counts) {
        if (count > best) {
            best = count;
            *w = static_cast<float>(size.first);
            *h = static_cast<float>(size.second);
        }
    }
    return best > 0;
}

// Bounds in user space of what the page's content draws, run under a small work budget; empty
// when it draws nothing or cannot be run. Engine calls only.
fz_rect content_bounds(fz_context* ctx, pdf_page* page, const DocumentImpl& doc) {
    fz_rect bounds = fz_empty_rect;
    ContentGuard guard;
    guard.budget = kBoundsWorkBudget;
    guard.poll = doc.cancel_poll ? &doc.cancel_poll : nullptr;
    guard.last_poll = std::chrono::steady_clock::now();
    fz_device* bbox = nullptr;
    fz_device* dev = nullptr;
    pdf_processor* proc = nullptr;
    ActiveGuard active(&guard);
    const bool ok = guarded(ctx, [&] {
        bbox = fz_new_bbox_device(ctx, &bounds);
        dev = new_guard_device(ctx, bbox, &guard);
        proc = pdf_new_run_processor(ctx, dev, fz_identity, "View", nullptr, nullptr, &guard.cookie);
        install_form_charging(proc);
        pdf_process_contents(ctx, proc, page->doc, pdf_page_resources(ctx, page), pdf_page_contents(ctx, page),
                             &guard.cookie);
        pdf_close_processor(ctx, proc);
        fz_close_device(ctx, dev);
    });
    guarded(ctx, [&] {
        pdf_drop_processor(ctx, proc);
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, bbox);
    });
    if (!ok && guard.stop == ContentStop::None) return fz_empty_rect;
    if (fz_is_infinite_rect(bounds) || !sound(bounds.x0, bounds.y0, bounds.x1, bounds.y1)) return fz_empty_rect;
    return bounds;
}

}  // namespace

void repair_page_boxes(fz_context* ctx, const DocumentImpl& doc, pdf_page* page, int index) {
    RawBox media, crop, trim, art, bleed;
    if (!guarded(ctx, [&] {
            media = read_box(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(MediaBox)));
            crop = read_box(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(CropBox)));
            trim = read_box(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(TrimBox)));
            art = read_box(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(ArtBox)));
            bleed = read_box(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(BleedBox)));
        }))
        return;
    const std::string page_name = "page " + std::to_string(index + 1);
    if (!sound(media)) {
        fz_rect box = fz_empty_rect;
        std::string from;
        for (const auto& [candidate, name] : {std::pair<const RawBox*, const char*>{&crop, "its CropBox"},
                                              {&trim, "its TrimBox"},
                                              {&art, "its ArtBox"},
                                              {&bleed, "its BleedBox"}}) {
            if (sound(*candidate)) {
                box = to_fz_rect(*candidate);
                from = name;
                break;
            }
        }
        if (fz_is_empty_rect(box)) {
            float w = 612, h = 792;
            const bool usual = usual_size(ctx, page->doc, doc.page_count, &w, &h);
            const fz_rect usual_box = fz_make_rect(0, 0, w, h);
            const fz_rect drawn = content_bounds(ctx, page, doc);
            if (!fz_is_empty_rect(drawn) && fz_contains_rect(usual_box, drawn)) {
                box = usual_box;
                from = usual ? "the document's usual page size (the content fits it)"
                             : "a Letter page (the content fits it)";
            } else if (!fz_is_empty_rect(drawn)) {
                box = fz_expand_rect(drawn, kContentMargin);
                from = "the bounds of its content";
            } else {
                box = usual_box;
                from = usual ? "the document's usual page size" : "a Letter page";
            }
        }
        guarded(ctx, [&] { pdf_dict_put_rect(ctx, page->obj, PDF_NAME(MediaBox), box); });
        char text[160];
        std::snprintf(text, sizeof text, "[%g %g %g %g]", box.x0, box.y0, box.x1, box.y1);
        engine_log(EngineLogLevel::Warning, page_name + ": the MediaBox (" + describe(media) +
                                                ") cannot frame a page; using " + text + " from " + from);
        media.present = media.numbers = true;
        media.x0 = box.x0;
        media.y0 = box.y0;
        media.x1 = box.x1;
        media.y1 = box.y1;
    }
    if (crop.present) {
        const bool overlaps = sound(crop) && sound(std::max(crop.x0, media.x0), std::max(crop.y0, media.y0),
                                                   std::min(crop.x1, media.x1), std::min(crop.y1, media.y1));
        if (!overlaps) {
            // Without a CropBox the page shows its MediaBox.
            guarded(ctx, [&] {
                if (pdf_dict_get(ctx, page->obj, PDF_NAME(CropBox))) {
                    pdf_dict_del(ctx, page->obj, PDF_NAME(CropBox));
                } else {
                    pdf_dict_put_rect(ctx, page->obj, PDF_NAME(CropBox), to_fz_rect(media));
                }
            });
            engine_log(EngineLogLevel::Warning, page_name + ": the CropBox (" + describe(crop) +
                                                    ") shows nothing of the page; using its MediaBox");
        }
    }
}

}  // namespace quarnel::engine::detail
