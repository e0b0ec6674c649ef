// Process-wide engine state, contexts, logging and small shared helpers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <thread>

#include "pdf/engine/engine_internal.h"
#include "pdf/engine/engine_lock.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace quarnel::engine {

namespace detail {
namespace {}  // namespace

// Every engine allocation, reference count, glyph and font access takes one of these locks.
// Contexts made apart (one per document) have a set of their own, shared only with their clones,
// so that conversions on different threads do not queue on one process-wide set.
struct ContextLocks {
    // Indexed by the lock number the engine passes in, hence one entry for each number below
    // FZ_LOCK_MAX.
    EngineLock locks[FZ_LOCK_MAX];
};

namespace {

// `user` is the ContextLocks pointer that new_base_context put into the engine's lock table.
void lock_fn(void* user, int lock) { static_cast<ContextLocks*>(user)->locks[lock].lock(); }
void unlock_fn(void* user, int lock) { static_cast<ContextLocks*>(user)->locks[lock].unlock(); }

// 0 is stopped, 1 is a start or release in progress, 2 is running. start() and release() claim the
// 1 by compare-exchange, so only one thread at a time changes the engine.
std::atomic<int> g_state{0};
// Set by the testing hook and cleared by the next start that reads it, so it fails one start and
// not the ones after.
std::atomic<bool> g_fail_next_start{false};
std::mutex g_base_mutex;              // guards g_base
std::shared_ptr<BaseContext> g_base;  // the running engine's base
std::atomic<int> g_open_documents{0};

// Messages of the engine itself go to the configured sink; never to stderr.
void warning_cb(void* user, const char* message) {
    auto* base = static_cast<BaseContext*>(user);
    // The engine calls this from C code, which a C++ exception must not pass through; a sink that
    // throws merely loses the message.
    try {
        std::string text = message ? message : "";
        if (base && base->config.log) {
            base->config.log(EngineLogLevel::Debug, text);
        } else {
            QEL_LOG_DEBUG("PDF engine: {}", text);
        }
    } catch (...) {
    }
}

// Builds an engine font from what the catalogue returned. Engine calls only; no destructors.
fz_font* font_from_ref(fz_context* ctx, const char* name, const std::string* path, int index,
                       const std::vector<std::uint8_t>* bytes) {
    fz_font* font = nullptr;
    fz_buffer* buf = nullptr;
    // use_glyph_bbox = 1: glyph bounds come from each glyph's outline; without it every glyph of
    // the face is bounded by the whole font box (several ems wide for CJK faces).
    bool ok = guarded(ctx, [&] {
        // Bytes in memory win over a path. With neither, nothing is loaded and the result is null,
        // the same as for a load error.
        if (bytes && !bytes->empty()) {
            buf = fz_new_buffer_from_copied_data(ctx, bytes->data(), bytes->size());
            font = fz_new_font_from_buffer(ctx, name, buf, index, 1);
        } else if (path && !path->empty()) {
            font = fz_new_font_from_file(ctx, name, path->c_str(), index, 1);
        }
    });
    // Drops the local reference only; a font made from the buffer keeps its own.
    fz_drop_buffer(ctx, buf);
    return ok ? font : nullptr;
}

BaseContext* base_of(fz_context* ctx) { return static_cast<BaseContext*>(fz_user_context(ctx)); }

// Removes the tag of an embedded subset: "ABCDEF+Arial" becomes "Arial". The tag must be six
// capitals, and something must follow the plus sign, so "ABCDEF+" with its seven characters is
// left as it is.
std::string strip_subset(const char* name) {
    std::string s = name ? name : "";
    if (s.size() > 7 && s[6] == '+') {
        bool all_upper = true;
        for (int i = 0; i < 6; ++i) all_upper = all_upper && s[i] >= 'A' && s[i] <= 'Z';
        if (all_upper) s = s.substr(7);
    }
    return s;
}

// The three system-font hooks share this: `ask` calls the caller's catalogue (C++, every
// exception caught) and fills the file reference; the engine then loads what it names. The
// reference lives on the heap, so no object with a destructor sits in this frame while the
// engine works.
template <class Ask>
fz_font* load_from_catalogue(fz_context* ctx, const char* name, Ask&& ask) {
    BaseContext* base = base_of(ctx);
    auto* ref = new (std::nothrow) FontFileRef();
    // Null tells the engine that no system font was found; errors and exceptions in this function
    // end the same way.
    if (!ref) return nullptr;
    bool found = false;
    try {
        // `base` is null until the user context has been set on a new context, so it is tested
        // before the configuration is read.
        found = base && ask(base->config, ref) && ref->valid();
    } catch (...) {
        found = false;
    }
    fz_font* font = nullptr;
    if (found) font = font_from_ref(ctx, name, &ref->path, ref->face_index, ref->bytes.get());
    // Always reached, since font_from_ref catches engine errors itself and no jump leaves this
    // frame early.
    delete ref;
    return font;
}

fz_font* load_system_font(fz_context* ctx, const char* name, int bold, int italic, int needs_exact_metrics) {
    return load_from_catalogue(ctx, name, [&](const EngineConfig& config, FontFileRef* ref) {
        if (!config.find_system_font) return false;
        SystemFontQuery q;
        // The catalogue is asked without the subset tag, but the font is still created under the
        // full name the engine passed.
        q.name = strip_subset(name);
        q.bold = bold != 0;
        q.italic = italic != 0;
        q.needs_exact_metrics = needs_exact_metrics != 0;
        *ref = config.find_system_font(q);
        return true;
    });
}

fz_font* load_cjk_font(fz_context* ctx, const char* name, int ordering, int serif) {
    return load_from_catalogue(ctx, name, [&](const EngineConfig& config, FontFileRef* ref) {
        if (!config.find_cjk_font) return false;
        *ref = config.find_cjk_font(CjkFontQuery{ordering, serif != 0});
        return true;
    });
}

fz_font* load_fallback_font(fz_context* ctx, int script, int language, int serif, int bold, int italic) {
    // The engine gives no font name in this hook, so "fallback" serves as the label of the loaded
    // font.
    return load_from_catalogue(ctx, "fallback", [&](const EngineConfig& config, FontFileRef* ref) {
        if (!config.find_fallback_font) return false;
        *ref = config.find_fallback_font(FallbackFontQuery{script, language, serif != 0, bold != 0, italic != 0});
        return true;
    });
}

// A new context with the lock set `locks` (which must outlive it and its clones).
fz_context* new_base_context(ContextLocks* locks, std::size_t store) {
    // The engine copies this table, so it may be a local; the ContextLocks it points to is not
    // copied and has to live on.
    const fz_locks_context lock_functions = {locks, lock_fn, unlock_fn};
    fz_context* ctx = fz_new_context(nullptr, &lock_functions, store);
    if (!ctx) return nullptr;
    bool ok = guarded(ctx, [&] {
        fz_register_document_handlers(ctx);
        fz_install_load_system_font_funcs(ctx, load_system_font, load_cjk_font, load_fallback_font);
    });
    // A context without its handlers or font hooks is not handed out; it is dropped and the caller
    // sees null.
    if (!ok) {
        fz_drop_context(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

BaseContext::BaseContext() : locks(std::make_unique<ContextLocks>()) {}

BaseContext::~BaseContext() {
    // Dropping the context still takes the engine's locks. It happens in the destructor body
    // because members, the lock set among them, are destroyed only after the body ends.
    if (ctx) fz_drop_context(ctx);
}

ContextHandle::~ContextHandle() {
    if (ctx) fz_drop_context(ctx);
    ctx = nullptr;
}

// Makes an independent context with its own locks and store, not a clone of the base. Null means
// that the engine is not running or that the context could not be made.
std::unique_ptr<ContextHandle> acquire_context() {
    std::shared_ptr<BaseContext> base;
    {
        std::lock_guard<std::mutex> lock(g_base_mutex);
        // Only the pointer is copied under the mutex; the slower context set-up runs outside it.
        // The copy keeps the base alive if release() comes in between.
        base = g_base;
    }
    if (!base) return nullptr;
    auto handle = std::make_unique<ContextHandle>();
    // The handle must own the base: the font hooks and the log callback reach the configuration
    // through the raw pointers set below.
    handle->base = base;
    handle->locks = std::make_unique<ContextLocks>();
    handle->ctx = new_base_context(handle->locks.get(), base->config.store_limit_bytes);
    if (!handle->ctx) return nullptr;
    fz_set_user_context(handle->ctx, base.get());
    fz_set_warning_callback(handle->ctx, warning_cb, base.get());
    fz_set_error_callback(handle->ctx, warning_cb, base.get());
    return handle;
}

// Returns the calling thread's cached context, which the cache owns: callers must not drop it or
// pass it to another thread. It can be replaced by a later call after a restart. The cached handle
// also keeps its base alive until it is replaced or the thread ends.
fz_context* thread_task_context() {
    thread_local std::unique_ptr<ContextHandle> cached;
    std::shared_ptr<BaseContext> base;
    {
        std::lock_guard<std::mutex> lock(g_base_mutex);
        base = g_base;
    }
    if (!base) return nullptr;
    // A restarted engine may carry another configuration: the context follows the running base.
    if (!cached || cached->base != base) cached = acquire_context();
    return cached ? cached->ctx : nullptr;
}

// Uses the configured sink, or the program's logger when no engine runs or no sink is set. If the
// sink throws, the message is dropped and not repeated in the logger.
void engine_log(EngineLogLevel level, const std::string& text) {
    std::shared_ptr<BaseContext> base;
    {
        std::lock_guard<std::mutex> lock(g_base_mutex);
        base = g_base;
    }
    try {
        if (base && base->config.log) {
            base->config.log(level, text);
            return;
        }
    } catch (...) {
        return;
    }
    switch (level) {
        case EngineLogLevel::Debug:
            QEL_LOG_DEBUG("{}", text);
            break;
        case EngineLogLevel::Info:
            QEL_LOG_INFO("{}", text);
            break;
        case EngineLogLevel::Warning:
            QEL_LOG_WARNING("{}", text);
            break;
        case EngineLogLevel::Error:
            QEL_LOG_ERROR("{}", text);
            break;
    }
}

// This pair must stay balanced, once for each document, or open_document_count() drifts.
void document_opened() { g_open_documents.fetch_add(1); }
void document_closed() { g_open_documents.fetch_sub(1); }

// Leaves `out` black and returns false when the space or the colour is null or the conversion
// fails, so `out` can be read in every case.
bool color_to_rgb(fz_context* ctx, fz_colorspace* cs, const float* color, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!cs || !color) return false;
    bool ok = guarded(
        ctx, [&] { fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), out, nullptr, fz_default_color_params); });
    // Values written before a failed conversion are reset to 0, and so are NaN and infinity, which
    // clamp would not handle usefully. The rest is held to 0 to 1.
    for (int i = 0; i < 3; ++i) out[i] = ok && std::isfinite(out[i]) ? std::clamp(out[i], 0.0f, 1.0f) : 0.0f;
    return ok;
}

// Never fails: what cannot be decoded becomes U+FFFD. A bad lead byte or a sequence cut off by the
// end of the string advances by one byte. E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
std::u32string utf8_to_u32(const std::string& s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        int len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
            // Rejects overlong forms: C0 80 would decode to 0 and becomes a single U+FFFD for both
            // bytes.
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
            // Surrogates are no characters in UTF-8, so three-byte forms of D800 to DFFF are
            // replaced along with overlong ones.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void append_utf8(std::string& out, std::u32string_view s) {
    for (char32_t cp : s) {
        // A code point the helper refuses is written as U+FFFD, so no input character vanishes
        // silently.
        if (!quarnel::utils::StringUtils::append_utf8(out, cp)) quarnel::utils::StringUtils::append_utf8(out, 0xFFFD);
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
bool start(const EngineConfig& config) {
    using namespace detail;
    // Waits until this thread has moved the state from 0 to 1. The weak exchange may also fail
    // with the state still 0, and the loop then simply tries again.
    for (;;) {
        int expected = 0;
        if (g_state.compare_exchange_weak(expected, 1, std::memory_order_acq_rel)) break;
        // Already running: the call succeeds, but the `config` passed this time is ignored.
        if (expected == 2) return true;
        std::this_thread::yield();
    }
    bool ok = false;
    try {
        if (!g_fail_next_start.exchange(false)) {
            auto base = std::make_shared<BaseContext>();
            base->config = config;
            base->ctx = new_base_context(base->locks.get(), config.store_limit_bytes);
            if (base->ctx) {
                fz_set_user_context(base->ctx, base.get());
                fz_set_warning_callback(base->ctx, warning_cb, base.get());
                fz_set_error_callback(base->ctx, warning_cb, base.get());
                // The base is published last, once its context and callbacks are complete, so
                // acquire_context never sees a half-built one.
                std::lock_guard<std::mutex> lock(g_base_mutex);
                g_base = std::move(base);
                ok = true;
            }
        }
    } catch (...) {
        ok = false;
    }
    // Must be reached on every path after the claim, because other callers of start() and
    // release() spin while the state is 1. That is why exceptions are caught above. Going back to
    // 0 allows another try.
    g_state.store(ok ? 2 : 0, std::memory_order_release);
    if (!ok) detail::engine_log(EngineLogLevel::Error, "PDF engine start failed.");
    return ok;
}

void release() {
    using namespace detail;
    // The mirror of start(): claims 2 to 1, waits out a change in progress, and returns at once if
    // the engine is already stopped.
    for (;;) {
        int expected = 2;
        if (g_state.compare_exchange_weak(expected, 1, std::memory_order_acq_rel)) break;
        if (expected == 0) return;
        std::this_thread::yield();
    }
    {
        // Documents hold their own reference: the base goes when the last of them closes.
        std::lock_guard<std::mutex> lock(g_base_mutex);
        g_base.reset();
    }
    g_state.store(0, std::memory_order_release);
}

// The cast relies on EngineState having the same values as g_state: 0, 1 and 2.
EngineState state() { return static_cast<EngineState>(detail::g_state.load(std::memory_order_acquire)); }

int open_document_count() { return detail::g_open_documents.load(); }

namespace testing {
void fail_next_start() { detail::g_fail_next_start.store(true); }
}  // namespace testing

// ---------------------------------------------------------------------------------------------
// Geometry
Rect Rect::intersected(const Rect& o) const {
    // Rectangles that do not meet give an inverted result, not an empty one at zero: x ranges 0 to
    // 10 and 20 to 30 yield x0 = 20 and x1 = 10.
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

// Maps all four corners and takes their bounds, because rotation or skew can make any corner the
// outermost. The result is the enclosing upright box, which may be larger than the mapped shape.
Rect Matrix::apply(const Rect& r) const {
    Point p[4] = {apply(Point{r.x0, r.y0}), apply(Point{r.x1, r.y0}), apply(Point{r.x0, r.y1}),
                  apply(Point{r.x1, r.y1})};
    Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const Point& q : p) {
        out.x0 = std::min(out.x0, q.x);
        out.y0 = std::min(out.y0, q.y);
        out.x1 = std::max(out.x1, q.x);
        out.y1 = std::max(out.y1, q.y);
    }
    return out;
}

// Applies this matrix first and `n` second, and the order matters: scaling by 2 then moving by 5
// gives e = 5, while moving first gives e = 5 * 2 = 10.
Matrix Matrix::then(const Matrix& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,       c * n.a + d * n.c,
            c * n.b + d * n.d, e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
}

Matrix Matrix::inverted() const {
    double det = a * d - b * c;
    // A matrix with no inverse yields a default-constructed one, so callers that must know the
    // difference have to test the determinant themselves.
    if (det == 0 || !std::isfinite(det)) return {};
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The offset is taken back through the inverted linear part: scale 2 with e = 10 has ia = 0.5
    // and gives e = -5.
    return {ia, ib, ic, id, -(e * ia + f * ic), -(e * ib + f * id)};
}

// The table must follow the order of BlendMode. The cast to unsigned turns a negative value into a
// large one, so a single comparison sends both kinds of out-of-range value to "Normal".
const char* blend_mode_name(BlendMode mode) {
    static const char* names[] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                  "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                  "Hue",        "Saturation", "Color",     "Luminosity"};
    auto i = static_cast<unsigned>(mode);
    return i < 16 ? names[i] : "Normal";
}

// ---------------------------------------------------------------------------------------------
std::array<std::uint8_t, 32> sha256(const void* data, std::size_t size) {
    // The hash functions need no engine context, so this works before start() too.
    fz_sha256 state;
    fz_sha256_init(&state);
    fz_sha256_update(&state, static_cast<const unsigned char*>(data), size);
    std::array<std::uint8_t, 32> out{};
    fz_sha256_final(&state, out.data());
    return out;
}

// Reads in blocks of 64 KiB, so memory use does not grow with the file. An empty file gives the
// digest of no data; nullopt means that opening or reading failed.
std::optional<std::array<std::uint8_t, 32>> sha256_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    fz_sha256 state;
    fz_sha256_init(&state);
    std::vector<unsigned char> buf(1 << 16);
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) fz_sha256_update(&state, buf.data(), n);
    // fread returns 0 at the end and on an error alike, so the stream is asked, and before it is
    // closed. Otherwise a partial read would pass as a full digest.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    std::array<std::uint8_t, 32> out{};
    fz_sha256_final(&state, out.data());
    return out;
}

// Gives 64 lower-case digits, high half of each byte first: 0xAF becomes "af".
std::string to_hex(const std::array<std::uint8_t, 32>& digest) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (auto b : digest) {
        s.push_back(hex[b >> 4]);
        s.push_back(hex[b & 15]);
    }
    return s;
}

// Returns 0 for an empty or unknown name, so callers can treat 0 as "no value"; "A" gives 0x41.
std::uint32_t unicode_from_glyph_name(const std::string& name) {
    if (name.empty()) return 0;
    int u = fz_unicode_from_glyph_name(name.c_str());
    // The engine answers a name it does not know with the replacement character: that is no value.
    return u > 0 && u != 0xFFFD ? static_cast<std::uint32_t>(u) : 0;
}

}  // namespace quarnel::engine
