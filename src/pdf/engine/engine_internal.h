// Internal structures of the engine layer. Included only by src/pdf/engine/*.cpp.
//
// Rule for every function here that calls the parser: no object with a destructor may be alive
// in a frame that an engine error (a longjmp) can cross. Engine calls that may raise run inside
// guarded() (below), which holds the only setjmp; the values they produce are assigned to the
// caller's locals through the lambda's references. C++ containers are filled outside the guarded
// bodies or from callbacks that catch their own exceptions.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/engine/engine.h"

namespace quarnel::engine::detail {

// The engine's locks of one independent context (and of its clones).
struct ContextLocks;

struct BaseContext {
    std::unique_ptr<ContextLocks> locks;
    fz_context* ctx = nullptr;
    EngineConfig config;
    BaseContext();
    ~BaseContext();
};

// An engine error caught by guarded().
struct EngineError {
    int code = 0;  // FZ_ERROR_*
    char message[256] = {0};
};

template <class Body>
bool run_body_noexcept(Body& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        return false;
    }
}

// Runs `body` (a lambda) under an engine error guard, in a frame of its own that is never
// inlined, and reports whether it finished. Whatever the body assigns lives in the caller's
// frame and is reached through the lambda's references, so it keeps its value when an engine
// error unwinds the body: no local of the caller is live across the setjmp, which keeps
// optimised builds correct. The body must not own objects with destructors (an engine error
// skips them); a C++ exception leaving it is turned into an engine error.
template <class Body>
[[gnu::noinline]] bool guarded(fz_context* ctx, Body&& body, EngineError* error = nullptr) {
    fz_try(ctx) {
        if (!run_body_noexcept(body)) fz_throw(ctx, FZ_ERROR_GENERIC, "exception in an engine call");
    }
    fz_catch(ctx) {
        if (error) {
            error->code = fz_caught(ctx);
            std::snprintf(error->message, sizeof error->message, "%s", fz_caught_message(ctx));
        }
        return false;
    }
    return true;
}

// An engine context of its own for one document (or one task): it shares no store, glyph cache
// or lock with the contexts of other documents, so conversions on other threads never wait for
// it. Keeps the base (the configuration) alive.
struct ContextHandle {
    std::shared_ptr<BaseContext> base;
    std::unique_ptr<ContextLocks> locks;
    fz_context* ctx = nullptr;
    ContextHandle() = default;
    ContextHandle(const ContextHandle&) = delete;
    ContextHandle& operator=(const ContextHandle&) = delete;
    ~ContextHandle();
    bool ok() const { return ctx != nullptr; }
};

// A new independent context configured like the running engine's base; null when the engine is
// not started.
std::unique_ptr<ContextHandle> acquire_context();
// This thread's context for short tasks whose engine objects all die within the task (path
// masks): made at the first call after each engine start and reused; null when the engine is not
// started. Never kept by the caller past the task.
fz_context* thread_task_context();
void engine_log(EngineLogLevel level, const std::string& text);

struct DocumentImpl {
    std::unique_ptr<ContextHandle> context;
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    fz_buffer* memory = nullptr;  // for documents opened from memory
    std::string path;
    bool repaired = false;
    int page_count = 0;
    mutable std::mutex sha_mutex;
    mutable bool sha_done = false;
    mutable std::array<std::uint8_t, 32> sha{};
    std::vector<std::uint8_t> memory_bytes;
    // Unicode -> char code maps of the document's fonts by font object number, shared by the font
    // handles of every page (a two-byte font's map walks all its codes once per document).
    std::mutex reverse_maps_mutex;
    std::unordered_map<int, std::shared_ptr<const std::unordered_map<std::uint32_t, std::uint32_t>>> reverse_maps;
    // The first char code of a two-byte font whose text is one code point, by font object number
    // (high half) and code point (low half); under the same lock.
    std::unordered_map<std::uint64_t, std::uint32_t> first_codes;
    // Embedded font programs by the object number of their stream, shared by the fonts of every
    // page (one decoding and one copy per document, and a stable address that per-program caches
    // can key on), up to kMaxCachedFontProgramBytes in all.
    std::mutex font_programs_mutex;
    std::unordered_map<int, std::shared_ptr<const std::vector<std::uint8_t>>> font_programs;
    std::size_t font_program_bytes = 0;
    static constexpr std::size_t kMaxCachedFontProgramBytes = 64u << 20;
    // The sizes of the page scanned last (page objects, text objects, chars): the next scan starts
    // with room for as many, as the pages of one document are much alike.
    std::atomic<std::size_t> last_scan_objects{0}, last_scan_text_objects{0}, last_scan_chars{0};
    // Limits of every run of the document's page content (set by the thread that owns it).
    std::function<bool()> cancel_poll;
    std::uint64_t work_budget = 0;  // 0: the default
    ~DocumentImpl();
};

struct PageImpl {
    std::shared_ptr<DocumentImpl> doc;
    pdf_page* page = nullptr;
    int index = 0;
    int object_number = 0;
    PageGeometry geometry;
    fz_matrix page_ctm = fz_identity;  // user -> page space
    mutable bool scanned = false;
    mutable TextPage text;
    mutable PageObjects objects;
    mutable std::vector<PageFont> fonts;
    mutable bool fonts_done = false;
    // The scan stopped at its bounds: rendering runs through the same bounded pass.
    mutable bool too_complex = false;
    // engine objects kept for image decoding: source id -> image
    mutable std::vector<std::pair<std::uint32_t, fz_image*>> images;
    // How the last content run ended; a run past the work budget stops every later run at once.
    mutable ContentStop stop = ContentStop::None;
    mutable bool over_work_budget = false;
    ~PageImpl();
    fz_context* ctx() const { return doc->ctx; }
    void scan() const;
};

struct FontImpl {
    std::shared_ptr<DocumentImpl> doc;
    pdf_font_desc* font = nullptr;
    pdf_obj* dict = nullptr;
    // Unicode -> first char code whose mapping is exactly that code point; built on first use.
    mutable std::once_flag reverse_once;
    mutable std::shared_ptr<const std::unordered_map<std::uint32_t, std::uint32_t>> reverse_map;
    ~FontImpl();
};

// Object reference helpers.
struct Access {
    static ObjRef make(const std::shared_ptr<DocumentImpl>& doc, pdf_obj* obj);
    static void set_font(FontHandle& h, std::shared_ptr<FontImpl> impl) { h.impl_ = std::move(impl); }
    // The engine object of a reference when it belongs to `doc`; null otherwise.
    static void* raw(const ObjRef& r, const DocumentImpl* doc) { return r.doc_.get() == doc ? r.obj_ : nullptr; }
};
inline ObjRef make_objref(const std::shared_ptr<DocumentImpl>& doc, pdf_obj* obj) { return Access::make(doc, obj); }

// Conversions.
inline Matrix to_matrix(fz_matrix m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }
inline fz_matrix to_fz(const Matrix& m) {
    return fz_make_matrix(float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f));
}
inline Rect to_rect(fz_rect r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Converts a colour of any colour space to RGB (0..1). Returns false on failure.
bool color_to_rgb(fz_context* ctx, fz_colorspace* cs, const float* color, float out[3]);

// Limits of one run of a page's content (engine_guard.cpp). Every painting call that reaches the
// guard device counts one unit of work and every repetition of a pattern tile at least one (more
// for large tiles); past the budget, or when the cancel poll (asked every few dozen
// milliseconds of work) answers true, the run stops: the cookie's abort flag ends the page's
// content stream and the device raises an abort that unwinds every nested stream.
struct ContentGuard {
    fz_cookie cookie{};
    const std::function<bool()>* poll = nullptr;
    std::uint64_t budget = 0;
    std::uint64_t work = 0;
    std::uint64_t next_clock_check = 0;
    std::chrono::steady_clock::time_point last_poll{};
    // Device area the tiles are repeated over; infinite when tiles are not repeated (a recording).
    fz_rect device_area = fz_infinite_rect;
    ContentStop stop = ContentStop::None;
    // Adds work; false when the run must stop (the cookie's abort flag is then set).
    bool charge(double units) noexcept;
};
// Prepares a guard for a run of `page`; false when the page is already known to be past its
// budget (the guard then says so and nothing should run).
bool begin_content_run(ContentGuard& guard, const PageImpl& page);
// Records how the run ended on the page and writes one log line when it stopped early.
void end_content_run(const ContentGuard& guard, const PageImpl& page, const char* what);
// Makes `guard` the one that forms run on this thread are charged to, for the life of the object.
class ActiveGuard {
public:
    explicit ActiveGuard(ContentGuard* guard);
    ~ActiveGuard();
    ActiveGuard(const ActiveGuard&) = delete;
    ActiveGuard& operator=(const ActiveGuard&) = delete;

private:
    ContentGuard* previous_;
};
// Charges running `form` (one unit, and one per few bytes of its content) to the active guard;
// raises the abort when the run must stop. Engine calls only.
void charge_form_or_abort(fz_context* ctx, pdf_obj* form);
// Makes a run processor charge every form it runs to the active guard.
void install_form_charging(pdf_processor* proc);
// Runs the page's contents for display like the engine does, with every form charged to the
// active guard. Engine calls only; engine errors are passed on.
void run_page_contents_charged(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, fz_cookie* cookie);
// A device that forwards every call to `target` and charges it to the guard. Closing it closes
// `target`; the caller drops `target` after it.
fz_device* new_guard_device(fz_context* ctx, fz_device* target, ContentGuard* guard);

// Replaces page boxes that cannot frame the page (empty, not finite, absurdly large) in the page
// dictionary of the open document, with a log line (engine_page_box.cpp). Engine errors are caught.
void repair_page_boxes(fz_context* ctx, const DocumentImpl& doc, pdf_page* page, int index);

// Page scanning (engine_scan.cpp): runs the page contents through a hooked run processor and
// a recording device, filling text and objects. False when the page went past the scan's bounds
// (its objects are then recorded only up to them).
bool scan_page(const PageImpl& page, TextPage& text, PageObjects& objects,
               std::vector<std::pair<std::uint32_t, fz_image*>>& images);
// Char model inference over the raw glyph chars (engine_textpage.cpp); `objects` gives which
// text objects the page draws itself (not through forms) for the line-flow estimate.
void build_char_model(TextPage& text, const PageGeometry& geometry, const PageObjects& objects);

// Filter used by rendering: decides per painting call whether it reaches the draw device.
struct RenderFilter {
    std::vector<std::uint8_t> allowed;  // indexed by source id; empty = all
    std::uint32_t exclude_kinds = 0;
};
// Runs the page contents through the hooked processor into `dev`, dropping painting calls the
// filter refuses. Returns false on failure (error in `error`).
bool run_filtered(const PageImpl& page, fz_device* dev, fz_matrix ctm, const RenderFilter& filter, fz_cookie* cookie,
                  std::string* error);

struct RawTarget {
    int page = -1;
    float x = NAN, y = NAN;
    char uri[1024] = {0};
};
// Resolves the /Dest or /A of an outline item or link annotation; page -1 when the target is
// not a page of the document. Engine errors are caught.
void resolve_target(fz_context* ctx, pdf_document* doc, pdf_obj* item, RawTarget* t);

std::u32string utf8_to_u32(const std::string& s);
// Appends `s` as UTF-8 (a value that is no code point as U+FFFD).
void append_utf8(std::string& out, std::u32string_view s);

}  // namespace quarnel::engine::detail
