// Page scanning: the page contents run through the engine's run processor, with some operator
// callbacks replaced so that every painting operator becomes one page object (one text object
// per text-showing operator), and a device that records what is painted.
//
// The same hooked processor serves the filtered renders: a filtering device forwards only the
// painting calls of the chosen source ids to the draw device.
//
// Frames of hook and device callbacks hold no object with a destructor: an engine error raised
// by an original operator unwinds through them with a longjmp. All C++ work happens in helpers
// that catch their own exceptions and only set `failed`.
#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>

#include "pdf/engine/engine_internal.h"

namespace quarnel::engine::detail {
namespace {

struct GState {
    fz_matrix ctm = fz_identity;  // user space of the page
    float line_width = 1;
    float font_size = 0;
    int font_obj = 0;
    pdf_font_desc* font = nullptr;  // borrowed from the run processor's state
    int render_mode = 0;
    float fill_alpha = 1, stroke_alpha = 1;
    int blend = 0;
    bool soft_mask = false;
    bool op_fill = false, op_stroke = false;
    int opm = 0;
    float hscale = 1;
    float char_space = 0;
    float word_space = 0;
};

struct ClipEntry {
    ClipPath path;
    bool counts = true;    // pop_clip pairs
    bool pending = false;  // text clip of a text block still open: it takes effect at ET
    // The same path as a clip already in force (forms nested in forms of one box each set theirs):
    // it clips nothing more, and the objects under it do not record it again.
    bool repeats = false;
};

bool same_points(const std::vector<PathSegment>& a, const std::vector<PathSegment>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const PathSegment& x, const PathSegment& y) {
               return x.type == y.type && x.close == y.close && x.p.x == y.p.x && x.p.y == y.p.y;
           });
}

// An equal path clip is in force already: the same box, fill rule and points.
bool repeats_clip_in_force(const std::vector<ClipEntry>& clips, const ClipPath& path) {
    if (path.is_text || path.segments.empty()) return false;
    for (const ClipEntry& c : clips) {
        if (c.pending || c.path.is_text || c.path.even_odd != path.even_odd) continue;
        const Rect& a = c.path.box;
        const Rect& b = path.box;
        if (a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 || a.y1 != b.y1) continue;
        if (same_points(c.path.segments.get(), path.segments.get())) return true;
    }
    return false;
}

struct RawGlyph {
    int object = -1;  // text object index
    TextChar ch;
};

// Bounds of one page scan. A page past them (a form drawn by forms that each draw it many times,
// a long clip path kept by every object under it) is recorded up to the bound and reported
// incomplete; its remaining contents are not run.
constexpr std::size_t kMaxPageObjects = 1000000;
constexpr std::size_t kMaxClipRecords = 4000000;
// Chars of one page's text (a dense page of small print holds some 20,000).
constexpr std::size_t kMaxPageChars = 2000000;
std::atomic<std::size_t> g_max_page_chars{kMaxPageChars};
std::atomic<std::size_t> g_max_page_objects{kMaxPageObjects};
std::atomic<std::size_t> g_max_clip_records{kMaxClipRecords};

struct Scanner {
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    fz_matrix page_ctm = fz_identity;
    fz_matrix page_to_user = fz_identity;
    fz_rect page_rect = fz_empty_rect;  // page space
    bool page_upright = true;           // page_to_user has no turn or slant
    bool recording = true;
    bool failed = false;
    bool over_budget = false;  // a bound above was reached: the rest of the page is skipped
    // A drawing of a page whose scan stopped at a bound ends after the objects the scan recorded,
    // so it shows what the analysis saw and costs what the scan cost (0: no such end).
    std::size_t stop_after = 0;
    std::size_t clip_records = 0;
    fz_cookie* cookie = nullptr;  // the run's: its abort flag ends the page's content stream
    // filter mode
    fz_device* target = nullptr;
    const RenderFilter* filter = nullptr;
    const PageObjects* recorded = nullptr;  // kinds by id, from the recording run
    int drop_tile_depth = 0;
    int forwarded_tiles = 0;  // tiles open in the target
    // No text of the run can reach the target: its shows are left out (see leaves_out_show).
    bool text_shows_unpainted = false;
    bool last_pattern_stroke = false;  // the latest pattern paint was a stroke
    // originals of the replaced operators
    pdf_processor orig{};
    // state
    std::vector<GState> gs;
    std::vector<pdf_obj*> resources;
    std::vector<std::uint32_t> form_stack;     // ids of open forms
    std::vector<std::uint32_t> child_counter;  // per open holder
    std::vector<fz_matrix> holder_matrix;      // per open holder (absolute)
    std::uint32_t current_id = 0;
    int current_text = -1;
    bool current_glyphs_done = false;
    int mask_depth = 0;
    bool in_text_block = false;  // between BT and ET
    int next_paint_order = 0;
    int text_ops = 0;
    std::vector<ClipEntry> clips;
    // pending text operator codes (decoded in the hook)
    struct OpCode {
        std::uint32_t code;
        int cid;
        float adjust;  // TJ adjustment before the code (NaN none)
    };
    std::vector<OpCode> op_codes;
    float pending_adjust = NAN;
    int op_adjust_count = 0;
    // marked content: per open BMC/BDC, the index of its actual-text run or -1
    std::vector<int> marked;
    int open_actual_text = -1;
    // space widths by font (thousandths of an em)
    std::map<const pdf_font_desc*, float> space_widths;
    // The CID of each code of a font whose codes are single bytes, looked up at its first use
    // (kUnknownCid until then); the font is kept until the scan ends (see glyph_spaces).
    static constexpr int kUnknownCid = std::numeric_limits<int>::min();
    std::unordered_map<const pdf_font_desc*, std::unique_ptr<std::array<int, 256>>> byte_cids;
    const pdf_font_desc* last_byte_font = nullptr;
    std::array<int, 256>* last_byte_cids = nullptr;
    std::size_t glyph_cursor = 0;
    // outputs
    TextPage* text = nullptr;
    // The index in text->fonts of each font object met (a page of thousands of text objects
    // would look through every font before it for each of them).
    std::unordered_map<int, int> font_of_object;
    PageObjects* objects = nullptr;
    std::vector<std::pair<std::uint32_t, fz_image*>>* images = nullptr;
    // Glyph bounds (glyph space) by font and glyph: a page shows the same glyphs many times. Each
    // font measured is kept until the scan ends, so that no other font takes its address.
    struct FontGlyphBounds {
        fz_context* ctx = nullptr;
        std::unordered_map<const fz_font*, std::unordered_map<int, fz_rect>> by_font;
        std::vector<fz_font*> kept;
        const fz_font* last_font = nullptr;
        std::unordered_map<int, fz_rect>* last = nullptr;

        FontGlyphBounds() = default;
        FontGlyphBounds(const FontGlyphBounds&) = delete;
        FontGlyphBounds& operator=(const FontGlyphBounds&) = delete;
        ~FontGlyphBounds() {
            for (fz_font* f : kept) fz_drop_font(ctx, f);
        }
        // The glyphs measured in `font` (the font is kept from its first look-up on).
        std::unordered_map<int, fz_rect>& of(fz_context* c, fz_font* font) {
            if (font == last_font && last != nullptr) return *last;
            auto [it, added] = by_font.try_emplace(font);
            if (added) {
                kept.reserve(kept.size() + 1);
                ctx = c;
                kept.push_back(fz_keep_font(c, font));
            }
            last_font = font;
            last = &it->second;
            return it->second;
        }
    };
    FontGlyphBounds glyph_bounds;
    // What a glyph is in glyph space (its box, its cell, its advance), by font, glyph and
    // writing mode: only the placement differs from one showing of a glyph to the next. Each
    // font description met is kept until the scan ends, as the fonts of the bounds above are.
    struct GlyphSpaceKey {
        const pdf_font_desc* desc;
        const fz_font* font;
        int cid;
        int gid;
        int wmode;
        bool operator==(const GlyphSpaceKey&) const = default;
    };
    struct GlyphSpaceKeyHash {
        std::size_t operator()(const GlyphSpaceKey& k) const noexcept {
            std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.desc);
            h = h * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(k.font);
            h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.cid);
            h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.gid);
            h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.wmode);
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    struct GlyphSpace {
        fz_rect box = fz_empty_rect;   // the tight box
        fz_rect cell = fz_empty_rect;  // the loose box (unused when it is the tight one)
        bool cell_is_box = false;
        float advance = 0;       // along the writing direction
        bool box_known = false;  // (for a measure that failed on the way)
        // The box the engine bounds the glyph by (fz_bound_glyph under no matrix), from which the
        // bounds of a text object are worked out as the engine works them out.
        fz_rect engine_box = fz_empty_rect;
        bool engine_box_known = false;
    };
    struct GlyphSpaces {
        fz_context* ctx = nullptr;
        std::unordered_map<GlyphSpaceKey, GlyphSpace, GlyphSpaceKeyHash> facts;
        // The glyphs met last, by a cheap hash of their key: a page shows few glyphs many times.
        struct Recent {
            GlyphSpaceKey key{};
            const GlyphSpace* space = nullptr;  // (into `facts`, whose entries stay put)
        };
        static constexpr std::size_t kRecent = 256;
        std::array<Recent, kRecent> recent{};
        static std::size_t recent_slot(const GlyphSpaceKey& k) {
            const auto h = static_cast<std::uint32_t>(k.gid) * 0x9E3779B1u ^ static_cast<std::uint32_t>(k.cid) ^
                           static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(k.font) >> 4);
            return (h ^ (h >> 16)) & (kRecent - 1);
        }
        std::vector<pdf_font_desc*> kept;
        const pdf_font_desc* last_kept = nullptr;
        GlyphSpaces() = default;
        GlyphSpaces(const GlyphSpaces&) = delete;
        GlyphSpaces& operator=(const GlyphSpaces&) = delete;
        ~GlyphSpaces() {
            for (pdf_font_desc* d : kept) pdf_drop_font(ctx, d);
        }
        // Keeps `desc` until the scan ends (the fonts are kept by the bounds).
        void keep(fz_context* c, pdf_font_desc* desc) {
            if (desc == nullptr || desc == last_kept) return;
            if (std::find(kept.begin(), kept.end(), desc) == kept.end()) {
                kept.reserve(kept.size() + 1);
                ctx = c;
                kept.push_back(pdf_keep_font(c, desc));
            }
            last_kept = desc;
        }
    };
    GlyphSpaces glyph_spaces;
};

thread_local Scanner* t_scanner = nullptr;

Scanner* S() { return t_scanner; }
GState& top(Scanner* s) { return s->gs.back(); }

// ------------------------------- object records ----------------------------------------------
// Starts a record for an object painted by the current operator. Returns its id, 0 when inside
// a soft mask (mask contents are not page objects) or on failure.
std::uint32_t begin_object(Scanner* s, ObjectKind kind) noexcept {
    if (s->mask_depth > 0 || s->over_budget) return 0;
    if (s->objects->objects.size() >= g_max_page_objects.load(std::memory_order_relaxed) ||
        (s->stop_after > 0 && s->objects->objects.size() >= s->stop_after) ||
        (s->recording && s->clip_records + s->clips.size() > g_max_clip_records.load(std::memory_order_relaxed))) {
        s->over_budget = true;
        s->failed = true;
        if (s->cookie) s->cookie->abort = 1;
        return 0;
    }
    const std::size_t before = s->objects->objects.size();
    try {
        std::uint32_t id = static_cast<std::uint32_t>(before) + 1;
        if (s->recording) {
            s->clip_records += s->clips.size();
            // (filled where it stays: an object is large, and a page has thousands)
            PageObject& o = s->objects->objects.emplace_back();
            o.source_id = id;
            o.kind = kind;
            o.parent_id = s->form_stack.empty() ? 0 : s->form_stack.back();
            o.index_path.reserve(s->child_counter.size());
            for (std::size_t i = 0; i < s->child_counter.size(); ++i) {
                std::uint32_t v = s->child_counter[i];
                if (i + 1 < s->child_counter.size()) v = v - 1;  // enclosing holders: their open child
                o.index_path.push_back(v);
            }
            if (kind != ObjectKind::Form) {
                o.paint_order = o.first_paint_order = o.last_paint_order = s->next_paint_order;
            }
            const GState& g = top(s);
            o.fill_alpha = g.fill_alpha;
            o.stroke_alpha = g.stroke_alpha;
            o.blend = static_cast<BlendMode>(std::clamp(g.blend, 0, 15));
            o.soft_mask = g.soft_mask;
            o.overprint_fill = g.op_fill;
            o.overprint_stroke = g.op_stroke;
            o.overprint_mode = g.opm;
            fz_matrix hm = s->holder_matrix.empty() ? fz_identity : s->holder_matrix.back();
            o.holder_matrix = to_matrix(hm);
            o.matrix = to_matrix(fz_concat(g.ctm, fz_invert_matrix(hm)));
            o.box = Rect{0, 0, 0, 0};
            if (!s->clips.empty()) {
                Rect box{-1e9, -1e9, 1e9, 1e9};
                for (const auto& c : s->clips) {
                    if (c.pending) continue;
                    o.has_clip = true;
                    if (!c.repeats) o.clips.push_back(c.path);
                    if (c.path.is_text) o.text_clip = true;
                    box = box.intersected(c.path.box);
                }
                o.clip_box = box;
            }
        } else {
            s->objects->objects.emplace_back();  // ids only
        }
        if (kind != ObjectKind::Form) ++s->next_paint_order;
        if (!s->child_counter.empty()) ++s->child_counter.back();
        // forms: close of the range is done at end_form
        for (std::uint32_t f : s->form_stack) {
            if (!s->recording || kind == ObjectKind::Form) break;
            PageObject& fo = s->objects->objects[f - 1];
            if (fo.first_paint_order < 0) fo.first_paint_order = s->next_paint_order - 1;
            fo.last_paint_order = s->next_paint_order - 1;
        }
        return id;
    } catch (...) {
        if (s->objects->objects.size() > before) s->objects->objects.pop_back();  // (half filled)
        s->failed = true;
        return 0;
    }
}

PageObject* current_object(Scanner* s) {
    if (!s->recording || s->current_id == 0 || s->current_id > s->objects->objects.size()) return nullptr;
    return &s->objects->objects[s->current_id - 1];
}

void add_box(Scanner* s, fz_rect r) noexcept {
    PageObject* o = current_object(s);
    if (!o || fz_is_empty_rect(r)) return;
    if (fz_is_infinite_rect(r)) r = s->page_rect;
    Rect b = to_rect(r);
    if (o->box.x0 == 0 && o->box.y0 == 0 && o->box.x1 == 0 && o->box.y1 == 0)
        o->box = b;
    else
        o->box = o->box.united(b);
}

// ------------------------------- path walking ------------------------------------------------
struct PathCollect {
    std::vector<PathSegment>* out;
    fz_matrix m;
    fz_point start;
    fz_point last;
    bool ok;
};

void pc_push(PathCollect* pc, PathSegment::Type t, float x, float y, bool close) {
    if (!pc->ok) return;
    try {
        fz_point p = fz_transform_point(fz_make_point(x, y), pc->m);
        pc->out->push_back(PathSegment{t, Point{p.x, p.y}, close});
    } catch (...) {
        pc->ok = false;
    }
}

void pw_moveto(fz_context*, void* arg, float x, float y) {
    auto* pc = static_cast<PathCollect*>(arg);
    pc->start = pc->last = fz_make_point(x, y);
    pc_push(pc, PathSegment::MoveTo, x, y, false);
}
void pw_lineto(fz_context*, void* arg, float x, float y) {
    auto* pc = static_cast<PathCollect*>(arg);
    pc->last = fz_make_point(x, y);
    pc_push(pc, PathSegment::LineTo, x, y, false);
}
void pw_curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
    auto* pc = static_cast<PathCollect*>(arg);
    pc_push(pc, PathSegment::BezierTo, x1, y1, false);
    pc_push(pc, PathSegment::BezierTo, x2, y2, false);
    pc_push(pc, PathSegment::BezierTo, x3, y3, false);
    pc->last = fz_make_point(x3, y3);
}
void pw_closepath(fz_context*, void* arg) {
    auto* pc = static_cast<PathCollect*>(arg);
    if (!pc->ok || pc->out->empty()) return;
    if (pc->last.x == pc->start.x && pc->last.y == pc->start.y) {
        pc->out->back().close = true;
    } else {
        pc_push(pc, PathSegment::LineTo, pc->start.x, pc->start.y, true);
    }
    pc->last = pc->start;
}
// `re`: start, then up the left side first, as the file gives x, y, x+w, y+h.
void pw_rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
    auto* pc = static_cast<PathCollect*>(arg);
    pc_push(pc, PathSegment::MoveTo, x1, y1, false);
    pc_push(pc, PathSegment::LineTo, x1, y2, false);
    pc_push(pc, PathSegment::LineTo, x2, y2, false);
    pc_push(pc, PathSegment::LineTo, x2, y1, false);
    pc_push(pc, PathSegment::LineTo, x1, y1, true);
    pc->start = pc->last = fz_make_point(x1, y1);
}

const fz_path_walker kWalker = {pw_moveto, pw_lineto, pw_curveto, pw_closepath, nullptr, nullptr, nullptr, pw_rectto};

// Segments of a path mapped through m. Engine errors are caught here.
bool walk_path(fz_context* ctx, const fz_path* path, fz_matrix m, std::vector<PathSegment>* out) {
    PathCollect pc{out, m, {0, 0}, {0, 0}, true};
    bool ok = guarded(ctx, [&] { fz_walk_path(ctx, path, &kWalker, &pc); });
    return ok && pc.ok;
}

// ------------------------------- device: recording -------------------------------------------
struct RecDevice {
    fz_device super;
    Scanner* s;
};

Scanner* DS(fz_device* dev) { return reinterpret_cast<RecDevice*>(dev)->s; }

Color make_color(fz_context* ctx, fz_colorspace* cs, const float* color, float alpha) {
    Color c;
    float rgb[3];
    if (color_to_rgb(ctx, cs, color, rgb)) {
        c.r = rgb[0];
        c.g = rgb[1];
        c.b = rgb[2];
        c.valid = true;
    }
    c.a = alpha;
    return c;
}

void record_path(Scanner* s, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs, const float* color,
                 float alpha, const fz_stroke_state* stroke) noexcept {
    PageObject* o = current_object(s);
    if (!o) return;
    try {
        if (o->kind == ObjectKind::Path && o->segments.empty()) {
            // object space: undo the object's own matrix (the CTM at the operator)
            fz_matrix to_user = fz_concat(ctm, s->page_to_user);
            fz_matrix inv = fz_invert_matrix(fz_concat(to_fz(o->matrix), to_fz(o->holder_matrix)));
            if (!walk_path(s->ctx, path, fz_concat(to_user, inv), &o->segments)) s->failed = true;
        }
        if (stroke) {
            o->stroked = true;
            o->stroke = make_color(s->ctx, cs, color, alpha);
            o->stroke_style.width = stroke->linewidth;
            o->stroke_style.cap = stroke->start_cap;
            o->stroke_style.join = stroke->linejoin;
            o->stroke_style.miter = stroke->miterlimit;
            o->stroke_style.dash_phase = stroke->dash_phase;
            o->stroke_style.dashes.assign(stroke->dash_list, stroke->dash_list + std::min(stroke->dash_len, 32));
        } else {
            o->filled = true;
            o->even_odd = even_odd != 0;
            o->fill = make_color(s->ctx, cs, color, alpha);
        }
    } catch (...) {
        s->failed = true;
    }
}

fz_rect bound_path_safe(fz_context* ctx, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm) {
    fz_rect r = fz_empty_rect;
    if (!guarded(ctx, [&] { r = fz_bound_path(ctx, path, stroke, ctm); })) return fz_empty_rect;
    return r;
}

void dev_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) return;
    add_box(s, bound_path_safe(ctx, path, nullptr, ctm));
    record_path(s, path, even_odd, ctm, cs, color, alpha, nullptr);
}

void dev_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) return;
    add_box(s, bound_path_safe(ctx, path, stroke, ctm));
    record_path(s, path, 0, ctm, cs, color, alpha, stroke);
}

void push_clip(Scanner* s, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor, bool is_text,
               fz_rect text_bounds) noexcept {
    try {
        ClipEntry e;
        e.path.even_odd = even_odd != 0;
        e.path.is_text = is_text;
        fz_rect b = is_text ? text_bounds : (path ? bound_path_safe(s->ctx, path, nullptr, ctm) : scissor);
        if (fz_is_infinite_rect(b)) b = scissor;
        e.path.box = to_rect(fz_intersect_rect(b, scissor));
        if (path && !is_text) {
            std::vector<PathSegment> points;
            walk_path(s->ctx, path, fz_concat(ctm, s->page_to_user), &points);
            e.path.segments = SharedSegments(std::move(points));
        }
        e.pending = is_text && s->in_text_block;
        e.repeats = s->recording && repeats_clip_in_force(s->clips, e.path);
        s->clips.push_back(std::move(e));
    } catch (...) {
        s->failed = true;
    }
}

// A clip inside a path-painting operator is how a pattern (tiling or shading) paints that path:
// the path is filled or stroked with the pattern, whose own contents are no page objects.
void record_pattern_paint(Scanner* s, const fz_path* path, int even_odd, fz_matrix ctm, const fz_stroke_state* stroke,
                          fz_rect scissor) noexcept {
    PageObject* o = current_object(s);
    if (!o || s->mask_depth > 0 || o->kind != ObjectKind::Path) return;
    fz_rect b = fz_intersect_rect(bound_path_safe(s->ctx, path, stroke, ctm), scissor);
    add_box(s, b);
    record_path(s, path, even_odd, ctm, nullptr, nullptr, 1, stroke);
    s->last_pattern_stroke = stroke != nullptr;
    if (stroke) {
        o->stroke_pattern = true;
        o->stroke.valid = false;
    } else {
        o->fill_pattern = true;
        o->fill.valid = false;
    }
}

void dev_clip_path(fz_context*, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
    Scanner* s = DS(dev);
    push_clip(s, path, even_odd, ctm, scissor, false, fz_empty_rect);
    record_pattern_paint(s, path, even_odd, ctm, nullptr, scissor);
}

void dev_clip_stroke_path(fz_context*, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor) {
    Scanner* s = DS(dev);
    push_clip(s, path, 0, ctm, scissor, false, fz_empty_rect);
    record_pattern_paint(s, path, 0, ctm, stroke, scissor);
}

void dev_pop_clip(fz_context*, fz_device* dev) {
    Scanner* s = DS(dev);
    if (!s->clips.empty()) s->clips.pop_back();
}

// Text: glyphs of the current text object.
// Records the glyphs; true when it also put their bounds, as fz_bound_text gives them without a
// stroke, into `bounds` (when asked for them).
bool record_text(Scanner* s, const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                 int mode, fz_rect* bounds) noexcept;

fz_rect bound_text_safe(fz_context* ctx, const fz_text* text, const fz_stroke_state* st, fz_matrix ctm) {
    fz_rect r = fz_empty_rect;
    if (!guarded(ctx, [&] { r = fz_bound_text(ctx, text, st, ctm); })) return fz_empty_rect;
    return r;
}

// The bounds of a text operator, recording its glyphs: the union of its glyphs' boxes that the
// recording made is finished as fz_bound_text finishes it (the stroke's reach, then a unit more
// each way for the engine's glyph placement), so that each glyph is bounded once; the engine is
// asked when the recording had none.
fz_rect record_and_bound_text(Scanner* s, const fz_text* text, const fz_stroke_state* st, fz_matrix ctm,
                              fz_colorspace* cs, const float* color, float alpha, int mode) {
    fz_rect bbox = fz_empty_rect;
    if (!record_text(s, text, ctm, cs, color, alpha, mode, &bbox)) return bound_text_safe(s->ctx, text, st, ctm);
    if (fz_is_empty_rect(bbox)) return bbox;
    if (st && !guarded(s->ctx, [&] { bbox = fz_adjust_rect_for_stroke(s->ctx, bbox, st, ctm); })) return fz_empty_rect;
    bbox.x0 -= 1;
    bbox.y0 -= 1;
    bbox.x1 += 1;
    bbox.y1 += 1;
    return bbox;
}

void dev_fill_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) return;
    add_box(s, record_and_bound_text(s, text, nullptr, ctm, cs, color, alpha, 0));
}
void dev_stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state* st, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) return;
    add_box(s, record_and_bound_text(s, text, st, ctm, cs, color, alpha, 1));
}
void dev_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    Scanner* s = DS(dev);
    s->objects->text_reaches_every_render = true;  // see PageObjects
    fz_rect b = bound_text_safe(ctx, text, nullptr, ctm);
    push_clip(s, nullptr, 0, ctm, scissor, true, b);
    if (s->mask_depth > 0) return;
    add_box(s, b);
    record_text(s, text, ctm, nullptr, nullptr, 1, 2, nullptr);
}
void dev_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                          fz_matrix ctm, fz_rect scissor) {
    Scanner* s = DS(dev);
    s->objects->text_reaches_every_render = true;  // see PageObjects
    fz_rect b = bound_text_safe(ctx, text, st, ctm);
    push_clip(s, nullptr, 0, ctm, scissor, true, b);
    if (s->mask_depth > 0) return;
    add_box(s, b);
    record_text(s, text, ctm, nullptr, nullptr, 1, 2, nullptr);
}
void dev_ignore_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    Scanner* s = DS(dev);
    s->objects->text_reaches_every_render = true;  // see PageObjects
    if (s->mask_depth > 0) return;
    add_box(s, record_and_bound_text(s, text, nullptr, ctm, nullptr, nullptr, 1, 3));
}

void dev_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) return;
    PageObject* o = current_object(s);
    if (!o) return;
    fz_rect r = fz_empty_rect;
    if (!guarded(ctx, [&] { r = fz_bound_shade(ctx, shade, ctm); })) r = fz_empty_rect;
    if (!s->clips.empty())
        r = fz_intersect_rect(r, fz_make_rect(float(o->clip_box.x0), float(o->clip_box.y0), float(o->clip_box.x1),
                                              float(o->clip_box.y1)));
    if (o->kind == ObjectKind::Shading) {
        add_box(s, r);
        o->fill_alpha = alpha;
    }
    // a path painted with a shading pattern: the shading fills the clip of that paint
    if (o->kind == ObjectKind::Path && (o->fill_pattern || o->stroke_pattern)) {
        if (s->last_pattern_stroke)
            o->stroke_shading_pattern = true;
        else
            o->fill_shading_pattern = true;
    }
}

void dev_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) return;
    PageObject* o = current_object(s);
    if (!o) return;
    (void)ctx;
    (void)image;
    add_box(s, fz_transform_rect(fz_unit_rect, ctm));
    if (o->kind == ObjectKind::Image) o->fill_alpha = alpha;
}

void dev_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                         const float* color, float alpha, fz_color_params) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) return;
    PageObject* o = current_object(s);
    if (!o) return;
    (void)image;
    add_box(s, fz_transform_rect(fz_unit_rect, ctm));
    if (o->kind == ObjectKind::Image) o->fill = make_color(ctx, cs, color, alpha);
}

void dev_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect scissor) {
    Scanner* s = DS(dev);
    push_clip(s, nullptr, 0, ctm, scissor, false, fz_empty_rect);
    if (!s->clips.empty()) {
        fz_rect b = fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), scissor);
        s->clips.back().path.box = to_rect(b);
    }
}

void dev_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    Scanner* s = DS(dev);
    ++s->mask_depth;
}
void dev_end_mask(fz_context*, fz_device* dev) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) --s->mask_depth;
    // end_mask turns the mask into a clip that pop_clip removes
    try {
        ClipEntry e;
        e.path.box = Rect{-1e9, -1e9, 1e9, 1e9};
        s->clips.push_back(std::move(e));
        s->clips.back().path.box = to_rect(s->page_rect);
    } catch (...) {
        s->failed = true;
    }
    PageObject* o = current_object(s);
    if (o) o->soft_mask = true;
}

void dev_begin_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int blend, float) {
    Scanner* s = DS(dev);
    PageObject* o = current_object(s);
    if (o && s->mask_depth == 0 && o->kind != ObjectKind::Form && blend != 0)
        o->blend = static_cast<BlendMode>(std::clamp(blend, 0, 15));
}
void dev_end_group(fz_context*, fz_device*) {}

int dev_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    Scanner* s = DS(dev);
    PageObject* o = current_object(s);
    (void)o;          // the path painted with the tile was recorded at its clip
    ++s->mask_depth;  // tile contents are not page objects
    return 0;
}
void dev_end_tile(fz_context*, fz_device* dev) {
    Scanner* s = DS(dev);
    if (s->mask_depth > 0) --s->mask_depth;
}

fz_device* new_record_device(fz_context* ctx, Scanner* s) {
    RecDevice* dev = fz_new_derived_device(ctx, RecDevice);
    dev->s = s;
    dev->super.fill_path = dev_fill_path;
    dev->super.stroke_path = dev_stroke_path;
    dev->super.clip_path = dev_clip_path;
    dev->super.clip_stroke_path = dev_clip_stroke_path;
    dev->super.fill_text = dev_fill_text;
    dev->super.stroke_text = dev_stroke_text;
    dev->super.clip_text = dev_clip_text;
    dev->super.clip_stroke_text = dev_clip_stroke_text;
    dev->super.ignore_text = dev_ignore_text;
    dev->super.fill_shade = dev_fill_shade;
    dev->super.fill_image = dev_fill_image;
    dev->super.fill_image_mask = dev_fill_image_mask;
    dev->super.clip_image_mask = dev_clip_image_mask;
    dev->super.pop_clip = dev_pop_clip;
    dev->super.begin_mask = dev_begin_mask;
    dev->super.end_mask = dev_end_mask;
    dev->super.begin_group = dev_begin_group;
    dev->super.end_group = dev_end_group;
    dev->super.begin_tile = dev_begin_tile;
    dev->super.end_tile = dev_end_tile;
    return &dev->super;
}

// ------------------------------- device: filtering -------------------------------------------
struct FilterDevice {
    fz_device super;
    Scanner* s;
    fz_device* target;
};

FilterDevice* FD(fz_device* dev) { return reinterpret_cast<FilterDevice*>(dev); }

bool allowed(Scanner* s) {
    if (s->over_budget) return false;    // past where the scan stopped
    if (s->mask_depth > 0) return true;  // mask contents always reach the target
    if (s->drop_tile_depth > 0) return false;
    const RenderFilter* f = s->filter;
    std::uint32_t id = s->current_id;
    if (id == 0) return f->allowed.empty();
    if (f->exclude_kinds && s->recorded && id <= s->recorded->objects.size()) {
        const PageObject& o = s->recorded->objects[id - 1];
        if (f->exclude_kinds & (1u << static_cast<unsigned>(o.kind))) return false;
    }
    if (f->allowed.empty()) return true;
    return id < f->allowed.size() && f->allowed[id] != 0;
}

void fd_fill_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m, fz_colorspace* cs,
                  const float* c, float a, fz_color_params cp) {
    if (allowed(FD(dev)->s)) fz_fill_path(ctx, FD(dev)->target, p, eo, m, cs, c, a, cp);
}
void fd_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                    fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    if (allowed(FD(dev)->s)) fz_stroke_path(ctx, FD(dev)->target, p, st, m, cs, c, a, cp);
}
void fd_clip_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m, fz_rect sc) {
    fz_clip_path(ctx, FD(dev)->target, p, eo, m, sc);
}
void fd_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                         fz_rect sc) {
    fz_clip_stroke_path(ctx, FD(dev)->target, p, st, m, sc);
}
void fd_fill_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_colorspace* cs, const float* c,
                  float a, fz_color_params cp) {
    if (allowed(FD(dev)->s)) fz_fill_text(ctx, FD(dev)->target, t, m, cs, c, a, cp);
}
void fd_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                    fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    if (allowed(FD(dev)->s)) fz_stroke_text(ctx, FD(dev)->target, t, st, m, cs, c, a, cp);
}
void fd_clip_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_rect sc) {
    fz_clip_text(ctx, FD(dev)->target, t, m, sc);
}
void fd_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                         fz_rect sc) {
    fz_clip_stroke_text(ctx, FD(dev)->target, t, st, m, sc);
}
void fd_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m) {
    fz_ignore_text(ctx, FD(dev)->target, t, m);
}
void fd_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* sh, fz_matrix m, float a, fz_color_params cp) {
    if (allowed(FD(dev)->s)) fz_fill_shade(ctx, FD(dev)->target, sh, m, a, cp);
}
void fd_fill_image(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix m, float a, fz_color_params cp) {
    if (allowed(FD(dev)->s)) fz_fill_image(ctx, FD(dev)->target, img, m, a, cp);
}
void fd_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix m, fz_colorspace* cs, const float* c,
                        float a, fz_color_params cp) {
    if (allowed(FD(dev)->s)) fz_fill_image_mask(ctx, FD(dev)->target, img, m, cs, c, a, cp);
}
void fd_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix m, fz_rect sc) {
    fz_clip_image_mask(ctx, FD(dev)->target, img, m, sc);
}
void fd_pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, FD(dev)->target); }
void fd_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int lum, fz_colorspace* cs, const float* bc,
                   fz_color_params cp) {
    ++FD(dev)->s->mask_depth;
    fz_begin_mask(ctx, FD(dev)->target, area, lum, cs, bc, cp);
}
void fd_end_mask(fz_context* ctx, fz_device* dev) {
    Scanner* s = FD(dev)->s;
    if (s->mask_depth > 0) --s->mask_depth;
    fz_end_mask(ctx, FD(dev)->target);
}
void fd_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int iso, int ko, int bm,
                    float a) {
    fz_begin_group(ctx, FD(dev)->target, area, cs, iso, ko, bm, a);
}
void fd_end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, FD(dev)->target); }
int fd_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xs, float ys, fz_matrix m,
                  int id) {
    Scanner* s = FD(dev)->s;
    if (s->drop_tile_depth > 0 || !allowed(s)) {
        ++s->drop_tile_depth;
        return 1;  // "cached": the caller skips the tile contents
    }
    const int cached = fz_begin_tile_id(ctx, FD(dev)->target, area, view, xs, ys, m, id);
    ++s->forwarded_tiles;
    return cached;
}
void fd_end_tile(fz_context* ctx, fz_device* dev) {
    Scanner* s = FD(dev)->s;
    if (s->drop_tile_depth > 0) {
        --s->drop_tile_depth;
        return;
    }
    if (s->forwarded_tiles > 0) --s->forwarded_tiles;
    fz_end_tile(ctx, FD(dev)->target);
}

fz_device* new_filter_device(fz_context* ctx, Scanner* s, fz_device* target) {
    FilterDevice* dev = fz_new_derived_device(ctx, FilterDevice);
    dev->s = s;
    dev->target = target;
    dev->super.fill_path = fd_fill_path;
    dev->super.stroke_path = fd_stroke_path;
    dev->super.clip_path = fd_clip_path;
    dev->super.clip_stroke_path = fd_clip_stroke_path;
    dev->super.fill_text = fd_fill_text;
    dev->super.stroke_text = fd_stroke_text;
    dev->super.clip_text = fd_clip_text;
    dev->super.clip_stroke_text = fd_clip_stroke_text;
    dev->super.ignore_text = fd_ignore_text;
    dev->super.fill_shade = fd_fill_shade;
    dev->super.fill_image = fd_fill_image;
    dev->super.fill_image_mask = fd_fill_image_mask;
    dev->super.clip_image_mask = fd_clip_image_mask;
    dev->super.pop_clip = fd_pop_clip;
    dev->super.begin_mask = fd_begin_mask;
    dev->super.end_mask = fd_end_mask;
    dev->super.begin_group = fd_begin_group;
    dev->super.end_group = fd_end_group;
    dev->super.begin_tile = fd_begin_tile;
    dev->super.end_tile = fd_end_tile;
    return &dev->super;
}

// ------------------------------- text recording ----------------------------------------------
// Bounds of a glyph in glyph space (1 = one em). A font loaded without per-glyph bounds (the
// engine's built-in CJK faces, for one) answers every glyph with its whole font box, several ems
// wide; for those the glyph's outline is measured instead. Either is measured once per glyph of
// the page.
fz_rect glyph_bounds(Scanner* s, fz_font* font, int gid) noexcept {
    fz_context* ctx = s->ctx;
    if (gid < 0) return fz_empty_rect;
    try {
        std::unordered_map<int, fz_rect>& measured = s->glyph_bounds.of(ctx, font);
        auto it = measured.find(gid);
        if (it != measured.end()) return it->second;
        if (font->use_glyph_bbox || !font->ft_face) {
            // The font's own glyph boxes (a failed look-up is asked again next time).
            fz_rect r = fz_empty_rect;
            if (!guarded(ctx, [&] { r = fz_bound_glyph(ctx, font, gid, fz_identity); })) return fz_empty_rect;
            measured.emplace(gid, r);
            return r;
        }
        fz_rect r = fz_empty_rect;
        fz_path* path = nullptr;
        bool ok = guarded(ctx, [&] {
            path = fz_outline_glyph(ctx, font, gid, fz_identity);
            if (path) r = fz_bound_path(ctx, path, nullptr, fz_identity);
        });
        fz_drop_path(ctx, path);
        if (!ok) r = fz_empty_rect;
        measured.emplace(gid, r);
        return r;
    } catch (...) {
        return fz_empty_rect;
    }
}

// Whether the font's ToUnicode map itself maps the glyph `cid` to the replacement character.
bool explicit_replacement(const pdf_font_desc* font, int cid) noexcept {
    if (!font || !font->to_unicode || cid < 0) return false;
    int out[8];
    const int n = pdf_lookup_cmap_full(font->to_unicode, static_cast<unsigned>(cid), out);
    return n == 1 && out[0] == 0xFFFD;
}

// The engine's affine arithmetic, written out so that the hot paths of the scan make no call for
// each point and box of every glyph: each sum is formed in the engine's order, so the results
// are the engine's bit for bit (the build contracts no multiply-add).
inline bool is_upright(const fz_matrix& m) { return std::fabs(m.b) < FLT_EPSILON && std::fabs(m.c) < FLT_EPSILON; }

inline fz_point apply(const fz_matrix& m, float x, float y) {
    return fz_point{x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f};
}

// `one` then `two`, as fz_concat.
inline fz_matrix concat(const fz_matrix& one, const fz_matrix& two) {
    return fz_matrix{one.a * two.a + one.b * two.c,         one.a * two.b + one.b * two.d,
                     one.c * two.a + one.d * two.c,         one.c * two.b + one.d * two.d,
                     one.e * two.a + one.f * two.c + two.e, one.e * two.b + one.f * two.d + two.f};
}

// The union of two boxes, as fz_union_rect.
inline fz_rect union_rect(fz_rect a, const fz_rect& b) {
    if (!fz_is_valid_rect(b)) return a;
    if (!fz_is_valid_rect(a)) return b;
    if (fz_is_infinite_rect(a)) return a;
    if (fz_is_infinite_rect(b)) return b;
    if (a.x0 > b.x0) a.x0 = b.x0;
    if (a.y0 > b.y0) a.y0 = b.y0;
    if (a.x1 < b.x1) a.x1 = b.x1;
    if (a.y1 < b.y1) a.y1 = b.y1;
    return a;
}

// The box of `r` under `m`, as fz_transform_rect gives it, bit for bit, `upright` telling whether
// `m` has no turn or slant (as nearly every glyph of a page has): such a box is worked out here.
// Any other matrix, and a box with an edge that is not a number (whose sign the order of the
// additions decides), go to the engine.
inline fz_rect transform_rect(fz_rect r, const fz_matrix& m, bool upright) {
    if (!upright || fz_is_infinite_rect(r)) return fz_transform_rect(r, m);
    fz_rect o = r;
    if (m.a < 0) std::swap(o.x0, o.x1);
    if (m.d < 0) std::swap(o.y0, o.y1);
    const fz_point p0 = apply(m, o.x0, o.y0), p1 = apply(m, o.x1, o.y1);
    if (std::isnan(p0.x) || std::isnan(p0.y) || std::isnan(p1.x) || std::isnan(p1.y)) return fz_transform_rect(r, m);
    return fz_rect{p0.x, p0.y, p1.x, p1.y};
}

// Measures the glyph in glyph space; false when the engine failed (`out` then holds what was
// measured before the failure, as the glyph's facts are).
bool measure_glyph(fz_context* ctx, fz_font* font, int gid, fz_rect glyph_box, pdf_font_desc* desc, int cid, int wmode,
                   Scanner::GlyphSpace& out) {
    out = Scanner::GlyphSpace{};
    return guarded(ctx, [&] {
        float adv = 0;
        if (desc && cid >= 0) {
            pdf_hmtx h = pdf_lookup_hmtx(ctx, desc, cid);
            adv = h.w / 1000.0f;
        } else if (gid >= 0) {
            adv = fz_advance_glyph(ctx, font, gid, 0);
        }
        out.advance = adv;
        // Vertical writing: the glyph is placed at the pen minus its vertical origin and the pen
        // moves down by the vertical advance; the char's cell spans that advance below the origin.
        bool vertical = wmode == 1 && desc && cid >= 0;
        pdf_vmtx v{};
        if (vertical) {
            v = pdf_lookup_vmtx(ctx, desc, cid);
            out.advance = std::fabs(v.w / 1000.0f);
        }
        fz_rect g = gid >= 0 ? glyph_box : fz_empty_rect;
        if (fz_is_infinite_rect(g) || !std::isfinite(g.x0)) g = fz_empty_rect;
        if (g.y1 - g.y0 < 0.001f || fz_is_empty_rect(g)) {
            // no outline (a space): the glyph's advance across the font's height, the ascent and
            // descent it declares kept within the extent of ordinary letters (faces often declare
            // their line spacing there, which would carry a line's box past its letters), or that
            // extent when the font declares none
            if (g.x1 <= g.x0) {
                g.x0 = 0;
                g.x1 = adv;
            }
            constexpr float kLetterTop = 0.75f, kLetterBottom = -0.25f;
            const float top = desc ? desc->ascent / 1000.0f : 0.0f, bottom = desc ? desc->descent / 1000.0f : 0.0f;
            const bool declared = std::isfinite(top) && std::isfinite(bottom) && top > 0 && bottom <= 0;
            g.y0 = declared ? std::max(bottom, kLetterBottom) : kLetterBottom;
            g.y1 = declared ? std::min(top, kLetterTop) : kLetterTop;
        }
        if (g.x1 - g.x0 < 1e-5f) g.x1 = g.x0 + adv;
        out.box = g;
        out.box_known = true;
        float asc = fz_font_ascender(ctx, font);
        float desc_ = fz_font_descender(ctx, font);
        if (vertical) {
            float top = v.y / 1000.0f;
            out.cell = fz_make_rect(0, top - std::fabs(v.w / 1000.0f), adv, top);
        } else if (asc == desc_) {
            out.cell_is_box = true;
        } else {
            out.cell = fz_make_rect(0, desc_, adv, asc);
        }
    });
}

// What the glyph is in glyph space, measured at its first showing on the page and kept for the
// others. Null when the engine failed to measure it: `failed` then holds what was measured on the
// way, which is not kept (the next showing measures it again).
const Scanner::GlyphSpace* glyph_space(Scanner* s, fz_font* font, int gid, pdf_font_desc* desc, int cid, int wmode,
                                       Scanner::GlyphSpace& failed) noexcept {
    const Scanner::GlyphSpaceKey key{desc, font, cid, gid, wmode};
    Scanner::GlyphSpaces::Recent& recent = s->glyph_spaces.recent[Scanner::GlyphSpaces::recent_slot(key)];
    if (recent.space && recent.key == key) return recent.space;
    try {
        auto& facts = s->glyph_spaces.facts;
        if (auto it = facts.find(key); it != facts.end()) {
            recent = {key, &it->second};
            return &it->second;
        }
        // (A glyph met before was bounded then: only a glyph measured now needs its bounds.)
        const fz_rect glyph_box = glyph_bounds(s, font, gid);
        Scanner::GlyphSpace g;
        if (!measure_glyph(s->ctx, font, gid, glyph_box, desc, cid, wmode, g)) {
            failed = g;
            return nullptr;
        }
        if (gid >= 0)
            g.engine_box_known =
                guarded(s->ctx, [&] { g.engine_box = fz_bound_glyph(s->ctx, font, gid, fz_identity); });
        // The font and its description stay until the scan ends: no other takes their address.
        (void)s->glyph_bounds.of(s->ctx, font);
        s->glyph_spaces.keep(s->ctx, desc);
        const Scanner::GlyphSpace* kept = &facts.emplace(key, g).first->second;
        recent = {key, kept};
        return kept;
    } catch (...) {
        failed = Scanner::GlyphSpace{};
        return nullptr;
    }
}

bool record_text(Scanner* s, const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                 int mode, fz_rect* bounds) noexcept {
    if (!s->recording || s->current_text < 0) return false;
    try {
        TextObject& obj = s->text->objects[static_cast<std::size_t>(s->current_text)];
        if (mode == 0 && color) obj.fill = make_color(s->ctx, cs, color, alpha);
        if (mode == 1 && color) obj.stroke = make_color(s->ctx, cs, color, alpha);
        if (s->current_glyphs_done) {
            // the same glyphs again (fill then stroke): only the colour is new
            for (int i = obj.first_char; i >= 0 && i < obj.first_char + obj.char_count; ++i) {
                if (mode == 1) s->text->chars[static_cast<std::size_t>(i)].stroke = obj.stroke;
            }
            return false;
        }
        s->current_glyphs_done = true;
        const GState& g = top(s);
        obj.first_char = static_cast<int>(s->text->chars.size());
        std::size_t glyphs = 0;
        for (const fz_text_span* span = text->head; span; span = span->next)
            glyphs += static_cast<std::size_t>(span->len);
        if (s->text->chars.size() + glyphs > g_max_page_chars.load(std::memory_order_relaxed)) {
            // A page past the bound keeps the text recorded so far; the rest is not run.
            obj.char_count = 0;
            s->over_budget = true;
            s->failed = true;
            if (s->cookie) s->cookie->abort = 1;
            return false;
        }
        // Room for every glyph of the operator at once: the chars of a page grow by whole
        // operators, and each object's items are those of its own glyphs.
        if (s->text->chars.capacity() < s->text->chars.size() + glyphs)
            s->text->chars.reserve(std::max(s->text->chars.size() + glyphs, 2 * s->text->chars.capacity()));
        obj.items.reserve(obj.items.size() + glyphs);
        // the union of the engine's glyph boxes, as fz_bound_text makes it (every glyph shown)
        fz_rect box = fz_empty_rect;
        bool box_known = bounds != nullptr;
        const fz_matrix& to_user = s->page_to_user;
        const float size = g.font_size != 0 ? g.font_size : 1;
        Scanner::GlyphSpace failed;  // (what a glyph that could not be measured had)
        for (const fz_text_span* span = text->head; span; span = span->next) {
            // The glyphs of a span share the turn and scale of their matrices (on the device and
            // in user space); only the pen position moves from one to the next.
            const fz_matrix& trm = span->trm;
            fz_matrix device_trm = concat(fz_matrix{trm.a, trm.b, trm.c, trm.d, 0, 0}, ctm);
            const bool device_upright = is_upright(device_trm);
            fz_matrix um = concat(device_trm, to_user);  // the matrix in user space
            const Matrix unsized{um.a / size, um.b / size, um.c / size, um.d / size, 0, 0};
            const bool vertical = span->wmode == 1;
            for (int i = 0; i < span->len; ++i) {
                const fz_text_item& it = span->items[i];
                int cid = -1;
                std::uint32_t code = kNoCharCode;
                if (it.gid >= 0 || it.ucs < 0) {
                    if (s->glyph_cursor < s->op_codes.size()) {
                        code = s->op_codes[s->glyph_cursor].code;
                        cid = s->op_codes[s->glyph_cursor].cid;
                        ++s->glyph_cursor;
                    }
                } else if (!s->text->chars.empty() && static_cast<int>(s->text->chars.size()) > obj.first_char) {
                    // one glyph, several code points: the extra ones share the glyph
                    TextChar prev = s->text->chars.back();
                    prev.unicode = static_cast<std::uint32_t>(it.ucs);
                    prev.glyph_id = -1;
                    s->text->chars.push_back(prev);
                    continue;
                }
                device_trm.e = it.x * ctm.a + it.y * ctm.c + ctm.e;
                device_trm.f = it.x * ctm.b + it.y * ctm.d + ctm.f;
                um.e = device_trm.e * to_user.a + device_trm.f * to_user.c + to_user.e;
                um.f = device_trm.e * to_user.b + device_trm.f * to_user.d + to_user.f;
                const Scanner::GlyphSpace* gs = glyph_space(s, span->font, it.gid, g.font, cid, span->wmode, failed);
                fz_rect tight = fz_empty_rect, loose = fz_empty_rect;
                if (gs) {
                    tight = transform_rect(gs->box, device_trm, device_upright);
                    loose = gs->cell_is_box ? tight : transform_rect(gs->cell, device_trm, device_upright);
                } else if (failed.box_known) {
                    tight = fz_transform_rect(failed.box, device_trm);
                }
                const float advance = gs ? gs->advance : failed.advance;
                if (box_known && it.gid >= 0) {
                    if (gs && gs->engine_box_known)
                        box = union_rect(box, transform_rect(gs->engine_box, device_trm, device_upright));
                    else
                        box_known = false;
                }
                // (room for it was made above)
                TextChar& ch = s->text->chars.emplace_back();
                ch.char_code = code;
                if (code != kNoCharCode && s->glyph_cursor > 0 && s->glyph_cursor <= s->op_codes.size())
                    ch.adjust_before = s->op_codes[s->glyph_cursor - 1].adjust;
                ch.glyph_id = it.gid;
                ch.unicode = it.ucs > 0 ? static_cast<std::uint32_t>(it.ucs) : 0;
                // The engine reports the replacement character for a glyph it has no Unicode for; a
                // ToUnicode map that itself maps the glyph to U+FFFD is a mapping, not a missing one: the
                // text keeps that character instead of the char code (which would read as a letter).
                if (ch.unicode == 0xFFFD && !explicit_replacement(g.font, cid)) ch.unicode = 0;
                if (ch.unicode == 0) {
                    ch.type = CharType::NoUnicode;
                    ch.unicode = code != kNoCharCode ? code : 0;
                }
                const fz_point o = apply(device_trm, 0, 0);
                const fz_point uo = apply(to_user, o.x, o.y);
                ch.origin = Point{uo.x, uo.y};
                ch.box = to_rect(transform_rect(tight, to_user, s->page_upright));
                ch.loose_box = to_rect(transform_rect(loose, to_user, s->page_upright));
                // matrix without the font size (user space)
                ch.matrix = unsized;
                ch.matrix.e = um.e;
                ch.matrix.f = um.f;
                ch.font_size = g.font_size;
                ch.vertical_writing = vertical;
                ch.advance = advance * std::fabs(g.font_size) * (vertical ? 1.0f : g.hscale);
                ch.font = obj.font;
                ch.fill = obj.fill;
                ch.stroke = obj.stroke;
                ch.render_mode = obj.render_mode;
                ch.text_object = obj.index;
                obj.box = obj.box.united(ch.box);
                // item facts
                if (code != kNoCharCode) {
                    TextItem& item = obj.items.emplace_back();
                    item.char_code = code;
                    item.glyph_id = it.gid;
                    item.origin = ch.origin;
                    const fz_point a0 = apply(um, 0, 0), a1 = apply(um, advance, 0);
                    item.advance = std::hypot(a1.x - a0.x, a1.y - a0.y);
                    if (ch.type != CharType::NoUnicode) item.unicode.push_back(ch.unicode);
                } else if (!obj.items.empty() && it.ucs > 0) {
                    obj.items.back().unicode.push_back(static_cast<char32_t>(it.ucs));
                }
            }
        }
        obj.char_count = static_cast<int>(s->text->chars.size()) - obj.first_char;
        if (obj.char_count == 0) obj.first_char = -1;
        if (box_known) *bounds = box;
        return box_known;
    } catch (...) {
        s->failed = true;
        return false;
    }
}

// ------------------------------- hooks -------------------------------------------------------
// Each hook: C++ bookkeeping in noexcept helpers, then the original operator (which may raise
// an engine error), then more bookkeeping. Locals are plain values only.

void note_push(Scanner* s) noexcept {
    try {
        GState g = s->gs.back();
        s->gs.push_back(g);
    } catch (...) {
        s->failed = true;
    }
}
void note_pop(Scanner* s) noexcept {
    if (s->gs.size() > 1) s->gs.pop_back();
}

void h_BT(fz_context* ctx, pdf_processor* proc) {
    Scanner* s = S();
    s->in_text_block = true;
    s->orig.op_BT(ctx, proc);
}
// Text clips of the block (modes 4-7) take effect here, for what follows the block.
void h_ET(fz_context* ctx, pdf_processor* proc) {
    Scanner* s = S();
    s->orig.op_ET(ctx, proc);
    s->in_text_block = false;
    for (auto& c : s->clips) c.pending = false;
}

void h_q(fz_context* ctx, pdf_processor* proc) {
    Scanner* s = S();
    note_push(s);
    s->orig.op_q(ctx, proc);
}
void h_Q(fz_context* ctx, pdf_processor* proc) {
    Scanner* s = S();
    note_pop(s);
    s->orig.op_Q(ctx, proc);
}
void h_cm(fz_context* ctx, pdf_processor* proc, float a, float b, float c, float d, float e, float f) {
    Scanner* s = S();
    top(s).ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), top(s).ctm);
    s->orig.op_cm(ctx, proc, a, b, c, d, e, f);
}
void h_w(fz_context* ctx, pdf_processor* proc, float w) {
    Scanner* s = S();
    top(s).line_width = w;
    s->orig.op_w(ctx, proc, w);
}
void h_Tf(fz_context* ctx, pdf_processor* proc, const char* name, pdf_font_desc* font, float size) {
    Scanner* s = S();
    GState& g = top(s);
    g.font_size = size;
    g.font = font;
    g.font_obj = 0;
    if (!s->resources.empty() && name) {
        pdf_obj* f = pdf_dict_gets(ctx, pdf_dict_get(ctx, s->resources.back(), PDF_NAME(Font)), name);
        g.font_obj = pdf_to_num(ctx, f);
    }
    s->orig.op_Tf(ctx, proc, name, font, size);
}
void h_Tr(fz_context* ctx, pdf_processor* proc, int mode) {
    Scanner* s = S();
    top(s).render_mode = mode;
    s->orig.op_Tr(ctx, proc, mode);
}
void h_Tz(fz_context* ctx, pdf_processor* proc, float scale) {
    Scanner* s = S();
    top(s).hscale = scale / 100.0f;
    s->orig.op_Tz(ctx, proc, scale);
}
void h_Tc(fz_context* ctx, pdf_processor* proc, float cs) {
    Scanner* s = S();
    top(s).char_space = cs;
    s->orig.op_Tc(ctx, proc, cs);
}
void h_Tw(fz_context* ctx, pdf_processor* proc, float ws) {
    Scanner* s = S();
    top(s).word_space = ws;
    s->orig.op_Tw(ctx, proc, ws);
}
void h_gs_ca(fz_context* ctx, pdf_processor* proc, float a) {
    Scanner* s = S();
    top(s).fill_alpha = a;
    s->orig.op_gs_ca(ctx, proc, a);
}
void h_gs_CA(fz_context* ctx, pdf_processor* proc, float a) {
    Scanner* s = S();
    top(s).stroke_alpha = a;
    s->orig.op_gs_CA(ctx, proc, a);
}
void h_gs_BM(fz_context* ctx, pdf_processor* proc, const char* bm) {
    Scanner* s = S();
    top(s).blend = fz_lookup_blendmode(bm);
    s->orig.op_gs_BM(ctx, proc, bm);
}
void h_gs_SMask(fz_context* ctx, pdf_processor* proc, pdf_obj* smask, pdf_obj* res, float* bc, int lum) {
    Scanner* s = S();
    top(s).soft_mask = smask != nullptr;
    s->orig.op_gs_SMask(ctx, proc, smask, res, bc, lum);
}
void h_gs_OP(fz_context* ctx, pdf_processor* proc, int b) {
    Scanner* s = S();
    top(s).op_stroke = b != 0;
    if (s->orig.op_gs_OP) s->orig.op_gs_OP(ctx, proc, b);
}
void h_gs_op(fz_context* ctx, pdf_processor* proc, int b) {
    Scanner* s = S();
    top(s).op_fill = b != 0;
    if (s->orig.op_gs_op) s->orig.op_gs_op(ctx, proc, b);
}
void h_gs_OPM(fz_context* ctx, pdf_processor* proc, int i) {
    Scanner* s = S();
    top(s).opm = i;
    if (s->orig.op_gs_OPM) s->orig.op_gs_OPM(ctx, proc, i);
}

// Paths: one object per painting operator.
#define PATH_HOOK(NAME)                                    \
    void h_##NAME(fz_context* ctx, pdf_processor* proc) {  \
        Scanner* s = S();                                  \
        std::uint32_t prev = s->current_id;                \
        s->current_id = begin_object(s, ObjectKind::Path); \
        s->orig.op_##NAME(ctx, proc);                      \
        s->current_id = prev;                              \
    }
PATH_HOOK(S)
PATH_HOOK(s)
PATH_HOOK(F)
PATH_HOOK(f)
PATH_HOOK(fstar)
PATH_HOOK(B)
PATH_HOOK(Bstar)
PATH_HOOK(b)
PATH_HOOK(bstar)
#undef PATH_HOOK

// Decodes the codes of a string with the current font (as the run processor does).
// The char code (a cid of the font) that the text layer takes for the font's space: the lowest
// code its ToUnicode map sends to U+0020, else the lowest code whose encoding glyph reads as
// U+0020 (for a CID-keyed font of the Identity encoding, code 0); -1 when none has one. The
// ToUnicode map goes first because a subset font often moves its space away from code 32 and
// names it only there, while the encoding it leaves out (standard by default) still calls code 32
// a space. A ToUnicode space at code 0 does not count (the text layer takes code 0 for "none" and
// asks the encoding).
int space_cid(const pdf_font_desc* font) {
    if (const pdf_cmap* m = font->to_unicode) {
        long lowest = -1;
        auto take = [&](unsigned long low, unsigned long high, unsigned long out) {
            if (out <= 0x20 && 0x20 <= out + (high - low)) {
                const long code = static_cast<long>(low + (0x20 - out));
                if (lowest < 0 || code < lowest) lowest = code;
            }
        };
        for (int i = 0; i < m->rlen; ++i) take(m->ranges[i].low, m->ranges[i].high, m->ranges[i].out);
        for (int i = 0; i < m->xlen; ++i) take(m->xranges[i].low, m->xranges[i].high, m->xranges[i].out);
        if (lowest > 0 && lowest <= std::numeric_limits<int>::max()) return static_cast<int>(lowest);
    }
    if (font->cid_to_ucs) {
        for (std::size_t i = 0; i < font->cid_to_ucs_len; ++i)
            if (font->cid_to_ucs[i] == 0x20) return static_cast<int>(i);
    }
    // A CID-keyed font of the Identity encoding (no table of its characters to search): the text
    // layer takes code 0, so the width of CID 0, most often the font's default width, is the space.
    if (const pdf_cmap* e = font->encoding;
        e && e->codespace_len > 0 && e->codespace[0].n >= 2 && std::strncmp(e->cmap_name, "Identity-", 9) == 0)
        return 0;
    return -1;
}

// Advance of the font's space glyph (thousandths of an em), 0 when it has none; once per font.
float space_width_of(Scanner* s, pdf_font_desc* font) noexcept {
    if (!font) return 0;
    try {
        auto it = s->space_widths.find(font);
        if (it != s->space_widths.end()) return it->second;
        float w = 0;
        int cid = space_cid(font);
        if (cid >= 0) {
            fz_context* ctx = s->ctx;
            if (!guarded(ctx, [&] { w = static_cast<float>(pdf_lookup_hmtx(ctx, font, cid).w); })) w = 0;
        }
        if (!std::isfinite(w) || w < 0) w = 0;
        s->space_widths.emplace(font, w);
        return w;
    } catch (...) {
        return 0;
    }
}

// Marked content: an /ActualText on a BDC names the text of the glyphs up to its EMC. An inner
// one inside an open run is ignored (the outer text covers it).
void open_marked(Scanner* s, const char* text) noexcept {
    try {
        int run = -1;
        if (text && s->recording && s->open_actual_text < 0) {
            ActualTextRun r;
            r.first_char = static_cast<int>(s->text->chars.size());
            r.text = utf8_to_u32(text);
            s->text->actual_texts.push_back(std::move(r));
            run = static_cast<int>(s->text->actual_texts.size()) - 1;
            s->open_actual_text = run;
        }
        s->marked.push_back(run);
    } catch (...) {
        s->failed = true;
    }
}
void close_marked(Scanner* s) noexcept {
    if (s->marked.empty()) return;
    int run = s->marked.back();
    s->marked.pop_back();
    if (run < 0 || static_cast<std::size_t>(run) >= s->text->actual_texts.size()) return;
    ActualTextRun& r = s->text->actual_texts[static_cast<std::size_t>(run)];
    r.char_count = static_cast<int>(s->text->chars.size()) - r.first_char;
    s->open_actual_text = -1;
}
void h_BMC(fz_context* ctx, pdf_processor* proc, const char* tag) {
    Scanner* s = S();
    open_marked(s, nullptr);
    s->orig.op_BMC(ctx, proc, tag);
}
void h_BDC(fz_context* ctx, pdf_processor* proc, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
    Scanner* s = S();
    pdf_obj* actual = pdf_dict_get(ctx, cooked, PDF_NAME(ActualText));
    open_marked(s, pdf_is_string(ctx, actual) ? pdf_to_text_string(ctx, actual) : nullptr);
    s->orig.op_BDC(ctx, proc, tag, raw, cooked);
}
void h_EMC(fz_context* ctx, pdf_processor* proc) {
    Scanner* s = S();
    close_marked(s);
    s->orig.op_EMC(ctx, proc);
}

void decode_codes(Scanner* s, fz_context* ctx, const unsigned char* buf, std::size_t len) noexcept {
    pdf_font_desc* font = top(s).font;
    if (!font || !font->encoding) return;
    try {
        const unsigned char* p = buf;
        const unsigned char* end = buf + len;
        const pdf_cmap* e = font->encoding;
        if (e->codespace_len == 1 && e->codespace[0].n == 1 && e->codespace[0].low == 0 &&
            e->codespace[0].high == 0xFF) {
            // Every byte is a code of its own (as the cmap decodes it): each code's CID is looked up
            // once per page.
            if (font != s->last_byte_font) {
                auto it = s->byte_cids.find(font);
                if (it == s->byte_cids.end()) {
                    s->glyph_spaces.keep(ctx, font);  // (first: the table never outlives its font)
                    auto cids = std::make_unique<std::array<int, 256>>();
                    cids->fill(Scanner::kUnknownCid);
                    it = s->byte_cids.emplace(font, std::move(cids)).first;
                }
                s->last_byte_font = font;
                s->last_byte_cids = it->second.get();
            }
            std::array<int, 256>& cids = *s->last_byte_cids;
            for (; p < end; ++p) {
                int& cid = cids[*p];
                if (cid == Scanner::kUnknownCid) cid = pdf_lookup_cmap(font->encoding, *p);
                if (cid >= 0) {
                    s->op_codes.push_back(Scanner::OpCode{*p, cid, s->pending_adjust});
                    s->pending_adjust = NAN;
                }
            }
            return;
        }
        while (p < end) {
            unsigned int cpt = 0;
            int w =
                pdf_decode_cmap(font->encoding, const_cast<unsigned char*>(p), const_cast<unsigned char*>(end), &cpt);
            if (w <= 0) break;
            p += w;
            int cid = pdf_lookup_cmap(font->encoding, cpt);
            if (cid >= 0) {
                s->op_codes.push_back(Scanner::OpCode{cpt, cid, s->pending_adjust});
                s->pending_adjust = NAN;
            }
        }
    } catch (...) {
        s->failed = true;
    }
}

void decode_array(Scanner* s, fz_context* ctx, pdf_obj* array) {
    // engine calls: pdf_array_* do not raise for valid objects
    int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = pdf_array_get(ctx, array, i);
        if (pdf_is_string(ctx, item)) {
            decode_codes(s, ctx, reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, item)),
                         pdf_to_str_len(ctx, item));
        } else if (pdf_is_number(ctx, item)) {
            float v = pdf_to_real(ctx, item);
            s->pending_adjust = (std::isnan(s->pending_adjust) ? 0.0f : s->pending_adjust) + v;
            ++s->op_adjust_count;
        }
    }
}

bool array_has_text(fz_context* ctx, pdf_obj* array) {
    int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = pdf_array_get(ctx, array, i);
        if (pdf_is_string(ctx, item) && pdf_to_str_len(ctx, item) > 0) return true;
    }
    return false;
}

// Starts a text object record; returns false when the operator shows nothing.
void begin_text_op(Scanner* s) noexcept {
    s->op_codes.clear();
    s->pending_adjust = NAN;
    s->op_adjust_count = 0;
    s->glyph_cursor = 0;
    s->current_glyphs_done = false;
    s->current_text = -1;
    if (s->recording) {
        const GState& g = top(s);
        // A blend mode or soft mask opens a group (and a mask) around the text for every render.
        if (g.render_mode >= 3 || g.blend != 0 || g.soft_mask || (g.font && g.font->font && g.font->font->t3procs)) {
            s->objects->text_reaches_every_render = true;
        }
    }
    std::uint32_t id = begin_object(s, ObjectKind::Text);
    s->current_id = id;
    if (id == 0 || !s->recording) return;
    try {
        const GState& g = top(s);
        TextObject obj;
        obj.index = static_cast<int>(s->text->objects.size());
        obj.source_id = id;
        obj.render_mode = g.render_mode;
        obj.font_size = g.font_size;
        obj.fill_alpha = g.fill_alpha;
        obj.stroke_alpha = g.stroke_alpha;
        obj.char_space = g.char_space;
        // word spacing applies to the single-byte code 32 only
        obj.word_space =
            g.font && g.font->encoding && g.font->encoding->codespace_len > 0 && g.font->encoding->codespace[0].n == 1
                ? g.word_space
                : 0.0f;
        obj.horizontal_scale = g.hscale;
        obj.space_width = space_width_of(s, g.font);
        obj.box = Rect{};
        // font index in the text page's font list
        int fi = -1;
        if (g.font_obj != 0) {
            const auto known = s->font_of_object.find(g.font_obj);
            if (known != s->font_of_object.end()) fi = known->second;
        }
        if (fi < 0) {
            TextFont tf;
            tf.object_number = g.font_obj;
            tf.identity = "pdf-font-object:" + std::to_string(g.font_obj);
            if (g.font && g.font->font) tf.base_name = fz_font_name(s->ctx, g.font->font);
            tf.type3 = g.font && g.font->font && g.font->font->t3procs;
            s->text->fonts.push_back(tf);
            fi = static_cast<int>(s->text->fonts.size()) - 1;
            if (g.font_obj != 0) s->font_of_object[g.font_obj] = fi;
        }
        obj.font = fi;
        obj.matrix = to_matrix(g.ctm);
        s->text->objects.push_back(std::move(obj));
        s->current_text = static_cast<int>(s->text->objects.size()) - 1;
        PageObject* o = current_object(s);
        if (o) {
            o->text_object = s->current_text;
            o->render_mode = g.render_mode;
            o->font_object_number = g.font_obj;
            o->font_size = g.font_size;
        }
    } catch (...) {
        s->failed = true;
    }
}

void end_text_op(Scanner* s) noexcept {
    if (s->recording && s->current_text >= 0) {
        try {
            TextObject& obj = s->text->objects[static_cast<std::size_t>(s->current_text)];
            obj.adjustment_count = s->op_adjust_count;
            PageObject* o = current_object(s);
            if (o) {
                o->char_count = obj.char_count;
                o->char_codes.reserve(o->char_codes.size() + obj.items.size());
                o->text.clear();
                o->text.reserve(obj.items.size());
                for (const auto& it : obj.items) {
                    o->char_codes.push_back(it.char_code);
                    if (it.unicode.size() == 1 && it.unicode[0] < 0x80)
                        o->text.push_back(static_cast<char>(it.unicode[0]));  // (most text is ASCII)
                    else
                        append_utf8(o->text, it.unicode);
                }
                o->fill = obj.fill;
                o->stroke = obj.stroke;
                if (!obj.items.empty()) {
                    // the text object's matrix: the first glyph's (Tm x CTM) in user space
                    const TextChar& c0 = s->text->chars[static_cast<std::size_t>(obj.first_char)];
                    obj.matrix = c0.matrix;
                    o->matrix = c0.matrix;
                }
                if (o->has_clip) {
                    obj.has_clip = true;
                    obj.clip_box = to_rect(fz_transform_rect(fz_make_rect(float(o->clip_box.x0), float(o->clip_box.y0),
                                                                          float(o->clip_box.x1), float(o->clip_box.y1)),
                                                             s->page_to_user));
                }
            }
        } catch (...) {
            s->failed = true;
        }
    }
    s->current_text = -1;
    s->current_id = 0;
}

// Forces the run processor to hand the accumulated text to the device now.
void flush_text(Scanner* s, fz_context* ctx, pdf_processor* proc) { s->orig.op_w(ctx, proc, top(s).line_width); }

std::atomic<std::uint64_t> g_text_shows_left_out{0};
std::atomic<bool> g_leave_out_text_shows{true};

// A filtering run need not lay out the glyphs of a text show that cannot reach its target: a
// text object the filter refuses, outside a soft mask (whose contents always pass) and outside a
// tile the target draws, on a page whose text sends nothing past the filter: text that clips
// (also to paint a pattern or shading through itself), is shown invisible, is drawn in a group
// (a blend mode or soft mask) or with Type 3 glyphs passes some calls to every render, and a
// left-out show would also leave the text position behind for them. The
// show is counted as an object all the same, so the ids stay in step with the recording run.
bool leaves_out_show(Scanner* s) noexcept {
    if (!s->text_shows_unpainted || s->recording || s->current_id == 0 || s->mask_depth > 0 || s->forwarded_tiles > 0 ||
        s->drop_tile_depth > 0 || allowed(s)) {
        return false;
    }
    g_text_shows_left_out.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void h_Tj(fz_context* ctx, pdf_processor* proc, char* str, size_t len) {
    Scanner* s = S();
    if (len == 0) {
        s->orig.op_Tj(ctx, proc, str, len);
        return;
    }
    begin_text_op(s);
    decode_codes(s, ctx, reinterpret_cast<const unsigned char*>(str), len);
    if (!leaves_out_show(s)) {
        s->orig.op_Tj(ctx, proc, str, len);
        flush_text(s, ctx, proc);
    }
    end_text_op(s);
}
void h_squote(fz_context* ctx, pdf_processor* proc, char* str, size_t len) {
    Scanner* s = S();
    if (len == 0) {
        s->orig.op_squote(ctx, proc, str, len);
        return;
    }
    begin_text_op(s);
    decode_codes(s, ctx, reinterpret_cast<const unsigned char*>(str), len);
    if (!leaves_out_show(s)) {
        s->orig.op_squote(ctx, proc, str, len);
        flush_text(s, ctx, proc);
    }
    end_text_op(s);
}
void h_dquote(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* str, size_t len) {
    Scanner* s = S();
    top(s).char_space = ac;
    top(s).word_space = aw;
    if (len == 0) {
        s->orig.op_dquote(ctx, proc, aw, ac, str, len);
        return;
    }
    begin_text_op(s);
    decode_codes(s, ctx, reinterpret_cast<const unsigned char*>(str), len);
    if (!leaves_out_show(s)) {
        s->orig.op_dquote(ctx, proc, aw, ac, str, len);
        flush_text(s, ctx, proc);
    }
    end_text_op(s);
}
void h_TJ(fz_context* ctx, pdf_processor* proc, pdf_obj* array) {
    Scanner* s = S();
    if (!array_has_text(ctx, array)) {
        s->orig.op_TJ(ctx, proc, array);
        return;
    }
    begin_text_op(s);
    decode_array(s, ctx, array);
    if (!leaves_out_show(s)) {
        s->orig.op_TJ(ctx, proc, array);
        flush_text(s, ctx, proc);
    }
    end_text_op(s);
}

void fill_image_facts(Scanner* s, fz_context* ctx, fz_image* image, int objnum, const char* name) noexcept {
    PageObject* o = current_object(s);
    if (!o) return;
    try {
        o->image_object_number = objnum;
        o->resource_name = name ? name : "";
        if (image) {
            o->image_width = image->w;
            o->image_height = image->h;
            o->image_bpc = image->bpc;
            o->image_components = image->n;
            o->image_mask = image->imagemask != 0;
            o->image_soft_mask = image->mask != nullptr;
            o->image_colorspace = image->colorspace ? fz_colorspace_name(ctx, image->colorspace) : "";
            s->images->push_back({o->source_id, fz_keep_image(ctx, image)});
        }
    } catch (...) {
        s->failed = true;
    }
}

int resource_number(fz_context* ctx, Scanner* s, pdf_obj* key_type, const char* name) {
    if (s->resources.empty() || !name) return 0;
    pdf_obj* o = pdf_dict_gets(ctx, pdf_dict_get(ctx, s->resources.back(), key_type), name);
    return pdf_to_num(ctx, o);
}

void h_Do_image(fz_context* ctx, pdf_processor* proc, const char* name, fz_image* image) {
    Scanner* s = S();
    std::uint32_t prev = s->current_id;
    s->current_id = begin_object(s, ObjectKind::Image);
    if (s->recording && s->current_id)
        fill_image_facts(s, ctx, image, resource_number(ctx, s, PDF_NAME(XObject), name), name);
    s->orig.op_Do_image(ctx, proc, name, image);
    s->current_id = prev;
}

void h_BI(fz_context* ctx, pdf_processor* proc, fz_image* image, const char* csname) {
    Scanner* s = S();
    std::uint32_t prev = s->current_id;
    s->current_id = begin_object(s, ObjectKind::Image);
    if (s->recording && s->current_id) fill_image_facts(s, ctx, image, 0, "");
    s->orig.op_BI(ctx, proc, image, csname);
    s->current_id = prev;
}

void fill_shade_facts(Scanner* s, fz_shade* shade, int objnum, const char* name) noexcept {
    PageObject* o = current_object(s);
    if (!o) return;
    try {
        o->shading_type = shade ? shade->type : 0;
        o->shading_object_number = objnum;
        o->resource_name = name ? name : "";
    } catch (...) {
        s->failed = true;
    }
}

void h_sh(fz_context* ctx, pdf_processor* proc, const char* name, fz_shade* shade) {
    Scanner* s = S();
    std::uint32_t prev = s->current_id;
    s->current_id = begin_object(s, ObjectKind::Shading);
    if (s->recording && s->current_id)
        fill_shade_facts(s, shade, resource_number(ctx, s, PDF_NAME(Shading), name), name);
    s->orig.op_sh(ctx, proc, name, shade);
    s->current_id = prev;
}

struct FormFacts {
    int objnum;
    int group, isolated, knockout;
    fz_rect bbox;
    fz_matrix matrix;
    pdf_obj* resources;
};

void enter_form(Scanner* s, std::uint32_t id, const FormFacts& f, const char* name) noexcept {
    try {
        PageObject* o = id ? (s->recording ? &s->objects->objects[id - 1] : nullptr) : nullptr;
        if (o) {
            o->form_object_number = f.objnum;
            o->group = f.group != 0;
            o->isolated = f.isolated != 0;
            o->knockout = f.knockout != 0;
            o->form_bbox = to_rect(f.bbox);
            o->resource_name = name ? name : "";
            fz_matrix abs = fz_concat(f.matrix, top(s).ctm);
            o->box = to_rect(fz_transform_rect(fz_transform_rect(f.bbox, abs), s->page_ctm));
        }
        GState g = s->gs.back();
        g.ctm = fz_concat(f.matrix, g.ctm);
        s->gs.push_back(g);
        s->resources.push_back(f.resources ? f.resources : (s->resources.empty() ? nullptr : s->resources.back()));
        if (id) {
            s->form_stack.push_back(id);
            s->child_counter.push_back(0);
            s->holder_matrix.push_back(g.ctm);
        }
    } catch (...) {
        s->failed = true;
    }
}

void leave_form(Scanner* s, std::uint32_t id) noexcept {
    if (s->gs.size() > 1) s->gs.pop_back();
    if (!s->resources.empty()) s->resources.pop_back();
    if (id) {
        if (!s->form_stack.empty()) s->form_stack.pop_back();
        if (!s->child_counter.empty()) s->child_counter.pop_back();
        if (!s->holder_matrix.empty()) s->holder_matrix.pop_back();
    }
}

void h_Do_form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form, pdf_obj* page_resources) {
    Scanner* s = S();
    charge_form_or_abort(ctx, form);
    FormFacts f{};
    f.objnum = pdf_to_num(ctx, form);
    pdf_obj* group = pdf_dict_get(ctx, form, PDF_NAME(Group));
    f.group = pdf_name_eq(ctx, pdf_dict_get(ctx, group, PDF_NAME(S)), PDF_NAME(Transparency));
    f.isolated = pdf_to_bool(ctx, pdf_dict_get(ctx, group, PDF_NAME(I)));
    f.knockout = pdf_to_bool(ctx, pdf_dict_get(ctx, group, PDF_NAME(K)));
    f.bbox = pdf_dict_get_rect(ctx, form, PDF_NAME(BBox));
    f.matrix = pdf_dict_get_matrix(ctx, form, PDF_NAME(Matrix));
    f.resources = pdf_dict_get(ctx, form, PDF_NAME(Resources));
    std::uint32_t prev = s->current_id;
    std::uint32_t id = begin_object(s, ObjectKind::Form);
    if (s->over_budget) return;
    enter_form(s, id, f, name);
    s->current_id = 0;
    // An engine error inside the form leaves the stacks to the caller's reset.
    s->orig.op_Do_form(ctx, proc, name, form, page_resources);
    leave_form(s, id);
    s->current_id = prev;
}

void install_hooks(pdf_processor* proc, Scanner* s) {
    s->orig = *proc;
    proc->op_BT = h_BT;
    proc->op_ET = h_ET;
    proc->op_q = h_q;
    proc->op_Q = h_Q;
    proc->op_cm = h_cm;
    proc->op_w = h_w;
    proc->op_Tf = h_Tf;
    proc->op_Tr = h_Tr;
    proc->op_Tz = h_Tz;
    proc->op_Tc = h_Tc;
    proc->op_Tw = h_Tw;
    proc->op_gs_ca = h_gs_ca;
    proc->op_gs_CA = h_gs_CA;
    proc->op_gs_BM = h_gs_BM;
    proc->op_gs_SMask = h_gs_SMask;
    proc->op_gs_OP = h_gs_OP;
    proc->op_gs_op = h_gs_op;
    proc->op_gs_OPM = h_gs_OPM;
    proc->op_S = h_S;
    proc->op_s = h_s;
    proc->op_F = h_F;
    proc->op_f = h_f;
    proc->op_fstar = h_fstar;
    proc->op_B = h_B;
    proc->op_Bstar = h_Bstar;
    proc->op_b = h_b;
    proc->op_bstar = h_bstar;
    proc->op_Tj = h_Tj;
    proc->op_TJ = h_TJ;
    proc->op_squote = h_squote;
    proc->op_dquote = h_dquote;
    proc->op_Do_image = h_Do_image;
    proc->op_BI = h_BI;
    proc->op_sh = h_sh;
    proc->op_Do_form = h_Do_form;
    proc->op_BMC = h_BMC;
    proc->op_BDC = h_BDC;
    proc->op_EMC = h_EMC;
}

// Runs the page contents with the hooked processor into `dev`. Engine calls only.
int run_contents(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, Scanner* s, char* message,
                 std::size_t msize) {
    pdf_processor* proc = nullptr;
    EngineError err;
    bool ok = guarded(
        ctx,
        [&] {
            pdf_obj* resources = pdf_page_resources(ctx, page);
            pdf_obj* contents = pdf_page_contents(ctx, page);
            fz_rect mediabox;
            fz_matrix page_ctm;
            pdf_page_transform(ctx, page, &mediabox, &page_ctm);
            fz_matrix full = fz_concat(page_ctm, ctm);
            s->resources.push_back(resources);
            proc = pdf_new_run_processor(ctx, dev, full, "View", nullptr, nullptr, nullptr);
            install_hooks(proc, s);
            pdf_process_contents(ctx, proc, page->doc, resources, contents, s->cookie);
            pdf_close_processor(ctx, proc);
        },
        &err);
    pdf_drop_processor(ctx, proc);
    if (!ok) std::snprintf(message, msize, "%s", err.message);
    return ok ? 1 : 0;
}

void init_scanner(Scanner& s, const PageImpl& page) {
    s.ctx = page.ctx();
    s.doc = page.doc->doc;
    s.page_ctm = page.page_ctm;
    s.page_to_user = fz_invert_matrix(page.page_ctm);
    s.page_upright = is_upright(s.page_to_user);
    s.page_rect = fz_make_rect(0, 0, float(page.geometry.width), float(page.geometry.height));
    s.gs.assign(1, GState{});
    s.child_counter.assign(1, 0);
    s.holder_matrix.clear();
}

}  // namespace

std::atomic<std::uint64_t> g_page_scans{0};

bool scan_page(const PageImpl& page, TextPage& text, PageObjects& objects,
               std::vector<std::pair<std::uint32_t, fz_image*>>& images) {
    g_page_scans.fetch_add(1, std::memory_order_relaxed);
    Scanner s;
    init_scanner(s, page);
    s.recording = true;
    s.text = &text;
    for (std::size_t i = 0; i < text.fonts.size(); ++i) {
        if (text.fonts[i].object_number != 0) s.font_of_object[text.fonts[i].object_number] = static_cast<int>(i);
    }
    s.objects = &objects;
    s.images = &images;
    // Room for what the page scanned before held (up to a bound, so that one huge page does not
    // make every later one hold as much).
    DocumentImpl& doc = *page.doc;
    constexpr std::size_t kMostReservedObjects = 1 << 14, kMostReservedChars = 1 << 16;
    try {
        objects.objects.reserve(std::min(doc.last_scan_objects.load(std::memory_order_relaxed), kMostReservedObjects));
        text.objects.reserve(
            std::min(doc.last_scan_text_objects.load(std::memory_order_relaxed), kMostReservedObjects));
        text.chars.reserve(std::min(doc.last_scan_chars.load(std::memory_order_relaxed), kMostReservedChars));
    } catch (...) {
        // (the scan grows them as it goes)
    }
    fz_context* ctx = s.ctx;
    ContentGuard guard;
    if (!begin_content_run(guard, page)) {
        objects.error = "page content stopped";
        return true;
    }
    s.cookie = &guard.cookie;
    fz_device* record = nullptr;
    fz_device* dev = nullptr;
    char message[512] = {0};
    if (!guarded(ctx, [&] {
            record = new_record_device(ctx, &s);
            dev = new_guard_device(ctx, record, &guard);
        }))
        dev = nullptr;
    if (!dev) {
        fz_drop_device(ctx, record);
        objects.error = "out of memory";
        return true;
    }
    Scanner* saved = t_scanner;
    t_scanner = &s;
    const ActiveGuard active(&guard);
    int ok = run_contents(ctx, page.page, dev, fz_identity, &s, message, sizeof message);
    t_scanner = saved;
    guarded(ctx, [&] { fz_close_device(ctx, dev); });
    fz_drop_device(ctx, dev);
    fz_drop_device(ctx, record);
    end_content_run(guard, page, "scan");
    doc.last_scan_objects.store(objects.objects.size(), std::memory_order_relaxed);
    doc.last_scan_text_objects.store(text.objects.size(), std::memory_order_relaxed);
    doc.last_scan_chars.store(text.chars.size(), std::memory_order_relaxed);
    objects.complete = ok && !s.failed && guard.stop == ContentStop::None;
    if (!ok) objects.error = message;
    if (guard.stop != ContentStop::None) objects.error = "page content stopped";
    if (s.over_budget) {
        objects.error = "page contents too complex: recorded " + std::to_string(objects.objects.size()) +
                        " objects and " + std::to_string(text.chars.size()) + " chars";
        detail::engine_log(EngineLogLevel::Warning, objects.error);
    }
    // page group
    pdf_obj* page_obj = page.page->obj;
    guarded(ctx, [&] {
        pdf_obj* group = pdf_dict_get(ctx, page_obj, PDF_NAME(Group));
        objects.page_group = pdf_name_eq(ctx, pdf_dict_get(ctx, group, PDF_NAME(S)), PDF_NAME(Transparency));
        objects.page_group_isolated = pdf_to_bool(ctx, pdf_dict_get(ctx, group, PDF_NAME(I)));
        objects.page_group_knockout = pdf_to_bool(ctx, pdf_dict_get(ctx, group, PDF_NAME(K)));
    });
    // Objects that painted nothing keep an empty box at the origin; forms cover their contents.
    for (auto& o : objects.objects) {
        if (o.kind == ObjectKind::Form) continue;
        if (o.box.x0 == 0 && o.box.y0 == 0 && o.box.x1 == 0 && o.box.y1 == 0) continue;
    }
    return !s.over_budget;
}

namespace {

// No text object of the page passes the filter.
bool filter_refuses_text(const RenderFilter& filter, const PageObjects& objects) {
    if (filter.exclude_kinds & (1u << static_cast<unsigned>(ObjectKind::Text))) return true;
    if (filter.allowed.empty()) return false;
    for (std::size_t id = 1; id < filter.allowed.size(); ++id) {
        if (filter.allowed[id] == 0) continue;
        if (id > objects.objects.size() || objects.objects[id - 1].kind == ObjectKind::Text) return false;
    }
    return true;
}

}  // namespace

bool run_filtered(const PageImpl& page, fz_device* target, fz_matrix ctm, const RenderFilter& filter, fz_cookie* cookie,
                  std::string* error) {
    Scanner s;
    init_scanner(s, page);
    s.cookie = cookie;
    s.recording = false;
    s.filter = &filter;
    s.recorded = &page.objects;
    if (page.too_complex) s.stop_after = page.objects.objects.size();
    s.text_shows_unpainted = g_leave_out_text_shows.load(std::memory_order_relaxed) && !page.too_complex &&
                             page.objects.complete && !page.objects.text_reaches_every_render &&
                             filter_refuses_text(filter, page.objects);
    PageObjects ids;  // ids are counted in step with the recording run
    TextPage dummy;
    s.objects = &ids;
    s.text = &dummy;
    fz_context* ctx = s.ctx;
    fz_device* dev = nullptr;
    if (!guarded(ctx, [&] { dev = new_filter_device(ctx, &s, target); })) dev = nullptr;
    if (!dev) return false;
    Scanner* saved = t_scanner;
    t_scanner = &s;
    char message[512] = {0};
    int ok = run_contents(ctx, page.page, dev, ctm, &s, message, sizeof message);
    t_scanner = saved;
    guarded(ctx, [&] { fz_close_device(ctx, dev); });
    fz_drop_device(ctx, dev);
    if (!ok && error) *error = message;
    return ok != 0;
}

}  // namespace quarnel::engine::detail

namespace quarnel::engine::testing {

std::uint64_t text_shows_left_out() { return detail::g_text_shows_left_out.load(std::memory_order_relaxed); }

std::uint64_t page_scans() { return detail::g_page_scans.load(std::memory_order_relaxed); }

void set_text_shows_left_out_enabled(bool enabled) { detail::g_leave_out_text_shows = enabled; }

void set_page_scan_limits(std::size_t max_objects, std::size_t max_clip_records) {
    detail::g_max_page_objects = max_objects ? max_objects : detail::kMaxPageObjects;
    detail::g_max_clip_records = max_clip_records ? max_clip_records : detail::kMaxClipRecords;
}

void set_page_char_limit(std::size_t max_chars) {
    detail::g_max_page_chars = max_chars ? max_chars : detail::kMaxPageChars;
}

}  // namespace quarnel::engine::testing
