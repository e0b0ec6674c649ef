/*
 * Runs the PDF engine for the whole process and keeps one open document with its current page for
 * each thread. Engine start and stop pass through an atomic three-value state, while a
 * mutex-guarded count of users decides when the installed-font catalogue may be rebuilt or
 * cleared. The functions work on thread-local state: loading a document drops the previous one,
 * loading a page drops the previous page, and text facts and page images are cached until the page
 * closes. Renders go either straight to a matrix or through a reused buffer and a JPEG round trip.
 * Destinations and outlines are read from untrusted object graphs, so those walks carry visited
 * sets and limits.
 */
#include "pdf/pdf_manager.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "fonts/font_data_base.h"
#include "fonts/font_file_enumerator.h"
#include "fonts/font_scanner.h"
#include "fonts/ft_library.h"
#include "pdf/image_codecs.h"
#include "pdf/jpeg_round_trip.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/widget_appearance_repair.h"
#include "utils/logger.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::Outline;

namespace {

// ---------------------------------------------------------------------------------------------
// Process-wide engine state: 0 not started, 1 busy (starting or stopping), 2 started.
// ---------------------------------------------------------------------------------------------
std::atomic<int> g_lib_state{0};

// Holders of the installed-font catalogue (FontCatalogueUse). A release clears the catalogue,
// and a start rebuilds it, only while it has none; the count and those two changes share one
// lock, so a document opened meanwhile waits for a complete catalogue.
std::mutex g_catalogue_mutex;
int g_catalogue_users = 0;

// Font directories handed to the engine start, kept while the engine runs.
std::vector<std::string>& font_path_storage() {
    // A function-local static is built on the first call, so no order of static initialisation
    // across source files matters. The returned reference is to the one shared list.
    static std::vector<std::string> storage;
    return storage;
}

// Waits until the state is no longer busy.
int wait_while_busy() {
    // The acquire load pairs with the release stores in init and release, so a thread that sees
    // state 2 or 0 also sees the engine changes made before that store.
    int s = g_lib_state.load(std::memory_order_acquire);
    while (s == 1) {
        // Spinning with a yield takes no lock, so a waiting thread uses processor time for as long
        // as another thread is starting or stopping the engine.
        std::this_thread::yield();
        s = g_lib_state.load(std::memory_order_acquire);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Installed fonts for the engine's font loader
// ---------------------------------------------------------------------------------------------
std::string lower_letters(const std::string& s) { return FontScanner::normalize_name(s); }

// How far `name`, read as its lower-cased ASCII letters (what lower_letters gives), matches
// `key` from the start: the number of key characters matched, and whether the letters ended
// there. No copy is made: the catalogue is walked on every font the engine looks up.
struct LetterMatch {
    // Counts characters of the key, not of the name: spaces, digits and punctuation skipped in the
    // name add nothing here.
    std::size_t matched = 0;
    // Stays false when the scan stopped early, either on a differing letter or on a further letter
    // after the whole key was matched.
    bool name_ended = false;
};

// For the name "Noto Serif CJK SC" and the key "notoserifcjk" the scan matches 12 letters, then
// meets the S of "SC" and returns with name_ended false. That counts as a prefix match but not as
// equality. For "DejaVu Sans 2" and "dejavusans" the digit is skipped, the name ends, and both
// tests hold.
LetterMatch match_letters(const std::string& name, const std::string& key) {
    LetterMatch m;
    std::size_t i = 0;
    for (; i < name.size(); ++i) {
        // The cast to unsigned keeps bytes above 127 out of the letter range, so the bytes of
        // UTF-8 characters outside ASCII are skipped like punctuation.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z') continue;
        // The size test must come first: once the key is used up, a further letter in the name
        // ends the scan before the key is indexed past its last character.
        if (m.matched == key.size() || key[m.matched] != static_cast<char>(c)) return m;
        ++m.matched;
    }
    m.name_ended = true;
    return m;
}

// lower_letters(name) == key.
bool letters_equal(const std::string& name, const std::string& key) {
    // Both conditions are needed. Without name_ended, "Arial Narrow" would equal "arial"; without
    // the length test, "Ari" would equal "arial".
    const LetterMatch m = match_letters(name, key);
    return m.name_ended && m.matched == key.size();
}

// lower_letters(name) starts with `prefix`.
bool letters_start_with(const std::string& name, const std::string& prefix) {
    // An empty prefix matches any name, because zero matched characters equal its size.
    return match_letters(name, prefix).matched == prefix.size();
}

// Family of a PDF base font name: subset prefix, style suffix and metric aliases resolved.
std::string wanted_family(const std::string& base_name) {
    // "ABCDEF+Arial-BoldMT" loses its seven-character subset tag, is cut at the hyphen to "Arial",
    // lower-cased to "arial" and mapped to "liberationsans". A family outside the alias table
    // comes back as its plain lower-case letters, and a name without ASCII letters comes back
    // empty.
    std::string name = base_name;
    const auto plus = name.find('+');
    // A subset tag is six characters and a plus sign, so a plus at another position belongs to the
    // font name and is kept.
    if (plus != std::string::npos && plus == 6) name = name.substr(7);
    // The comma separates the style in names such as "Arial,Bold", the hyphen in names such as
    // "Arial-Bold". Cutting at whichever comes first leaves the family alone.
    const auto cut = name.find_first_of(",-");
    std::string family = lower_letters(cut == std::string::npos ? name : name.substr(0, cut));
    static const std::pair<const char*, const char*> kAliases[] = {
        {"helvetica", "liberationsans"},
        {"arial", "liberationsans"},
        {"arialmt", "liberationsans"},
        {"timesnewroman", "liberationserif"},
        {"times", "liberationserif"},
        {"timesnewromanps", "liberationserif"},
        {"timesnewromanpsmt", "liberationserif"},
        {"timesroman", "liberationserif"},
        {"courier", "liberationmono"},
        {"couriernew", "liberationmono"},
        {"couriernewpsmt", "liberationmono"},
    };
    // The aliases are compared whole, after normalisation, so "arialnarrow" is not taken for
    // "arial" and keeps its own family.
    for (const auto& [from, to] : kAliases) {
        if (family == from) return to;
    }
    return family;
}

// The fourteen standard PDF fonts: the engine carries exact metric clones of them, so a
// non-embedded standard font keeps the widths every PDF producer assumed.
bool is_standard14_name(const std::string& base_name) {
    static const char* const kNames[] = {"Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
                                         "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                         "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
                                         "Symbol",      "ZapfDingbats"};
    // Removes the tag so that "ABCDEF+Helvetica" counts as a standard font. The comparison after
    // it is exact and case-sensitive: "Helvetica,Bold" does not match here and goes through the
    // alias table of wanted_family instead.
    std::string name = base_name;
    if (name.size() > 7 && name[6] == '+') name = name.substr(7);
    for (const char* n : kNames) {
        if (name == n) return true;
    }
    return false;
}

// Picks the installed face of the wanted family whose style is closest to the query, and returns
// an empty reference when there is none. It reads the catalogue without a lock, which relies on
// the caller being counted through FontCatalogueUse while a document is open.
eng::FontFileRef find_installed_font(const eng::SystemFontQuery& query) {
    // This must precede the family lookup: "Helvetica-Bold" would otherwise resolve through the
    // aliases to an installed Liberation Sans instead of the engine's own clone.
    if (is_standard14_name(query.name)) return {};
    const auto& fonts = olvan::font::FontDataBase::get_instance().font_infos;
    const std::string family = wanted_family(query.name);
    // An empty key would equal every family name that has no ASCII letters, so a font name without
    // letters must stop here rather than pick an unrelated face.
    if (family.empty()) return {};
    const olvan::common::FontInfo* best = nullptr;
    int best_score = -1;
    for (const auto& f : fonts) {
        // The stored normalised name is tried first because it is a plain comparison; the
        // letter-by-letter walk over the displayed family name runs when that fails.
        if (f.normalized_family_name != family && !letters_equal(f.family_name, family)) continue;
        // Weight counts more than slant. For a bold italic query a bold upright face scores 2, a
        // regular italic one scores 1 and an exact match scores 3.
        const int score = (f.bold == query.bold ? 2 : 0) + (f.italic == query.italic ? 1 : 0);
        // The strict comparison keeps the first of several equal faces, and the starting score of
        // -1 lets a face that matches neither weight nor slant (score 0) still be chosen over
        // none.
        if (score > best_score) {
            best = &f;
            best_score = score;
        }
    }
    if (best == nullptr || best->file_path.empty()) return {};
    eng::FontFileRef ref;
    ref.path = best->file_path;
    ref.face_index = best->face_index;
    return ref;
}

// Returns the first non-bold Noto CJK face of the wanted kind, serif or sans. Failing that, it
// returns the first sans CJK face of any weight or Droid Sans Fallback, whichever the catalogue
// lists earlier, and an empty reference when neither is installed.
eng::FontFileRef find_cjk_font(const eng::CjkFontQuery& query) {
    const auto& fonts = olvan::font::FontDataBase::get_instance().font_infos;
    static const std::string kSerif = "notoserifcjk";
    static const std::string kSans = "notosanscjk";
    static const std::string kDroid = "droidsansfallback";
    const std::string& wanted = query.serif ? kSerif : kSans;
    const olvan::common::FontInfo* fallback = nullptr;
    for (const auto& f : fonts) {
        // Only the start of the name is compared because the families carry a regional ending, as
        // in "Noto Sans CJK JP". The query's region plays no part here, so catalogue order decides
        // between regional variants.
        if (letters_start_with(f.family_name, wanted) && !f.bold) {
            eng::FontFileRef ref;
            ref.path = f.file_path;
            ref.face_index = f.face_index;
            return ref;
        }
        // The fallback is remembered while the scan goes on, since a face of the wanted kind may
        // still follow. A bold sans face is accepted here although the test above refuses it.
        if (fallback == nullptr && (letters_start_with(f.family_name, kSans) || letters_equal(f.family_name, kDroid))) {
            fallback = &f;
        }
    }
    if (fallback == nullptr) return {};
    eng::FontFileRef ref;
    ref.path = fallback->file_path;
    ref.face_index = fallback->face_index;
    return ref;
}

// ---------------------------------------------------------------------------------------------
// Thread-local document state
// ---------------------------------------------------------------------------------------------
// Memory for the page render buffer straight from the system: a buffer of several megabytes
// that lives while a document is open would otherwise sit inside the thread's heap, which keeps
// what is freed around it resident after the conversion.
class MappedPixels {
public:
    MappedPixels() = default;
    MappedPixels(const MappedPixels&) = delete;
    MappedPixels& operator=(const MappedPixels&) = delete;
    ~MappedPixels() { release(); }
    // At least `bytes` bytes (contents undefined); null when the system has none.
    std::uint8_t* reserve(std::size_t bytes) {
        // The mapping grows but does not shrink, so a smaller page after a larger one reuses the
        // memory without a system call, and the pixels of the earlier page are still in it.
        if (bytes <= size_) return data_;
        // The old mapping goes before the new one is requested, so the two never exist at the same
        // time. Earlier pointers into the buffer become invalid at this step.
        release();
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, not null. After the release above the object is
        // empty, so a later reserve simply tries again.
        if (p == MAP_FAILED) return nullptr;
        data_ = static_cast<std::uint8_t*>(p);
        size_ = bytes;
        return data_;
    }
    void release() {
        if (data_ != nullptr) ::munmap(data_, size_);
        // Clearing both members makes a second release harmless and makes the next reserve map new
        // memory instead of returning the old address.
        data_ = nullptr;
        size_ = 0;
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Everything one thread knows about its open document or image. An opened image fills the page
// size, the rectangle and page_hd_image while `doc` and `page` stay unloaded, so code must not
// take a filled image as proof of a loaded page.
struct ThreadState {
    eng::Document doc;
    eng::Page page;
    int total_page_count = 0;
    // Counted from 1 once a page or image is loaded, unlike the zero-based argument of load_page.
    int current_page_index = 0;
    float page_width = 0.0f;
    float page_height = 0.0f;
    std::array<float, 4> page_rect{};  // left, bottom, right, top
    // The cached page raster; for an opened image file it is the image itself and the sole copy,
    // which cannot be drawn again once it has been released.
    cv::Mat page_hd_image;
    // The page raster is drawn here before its JPEG round trip: one buffer serves every page of
    // the open document instead of fresh memory for each.
    cv::Mat render_buffer;  // a header over render_memory
    MappedPixels render_memory;
    font::FontManager font_manager;
    // Source ids by text-layer character index for the current page; attach_page_text_source_order
    // uses them up and clears the list.
    std::vector<std::uint32_t> text_char_source_ids;
    eng::OpenStatus last_open_status = eng::OpenStatus::Ok;
    // Keeps its value after the document is closed; get_document_serial therefore checks that a
    // document is open before it returns the number.
    std::uint64_t document_serial = 0;
    FontCatalogueUse catalogue_use;  // held while `doc` is open
    std::function<bool()> cancel_poll;
    bool collect_page_fonts = true;
    // The current page's text-layer snapshot once it was asked for.
    std::unique_ptr<PdfTextPageFacts> page_facts;
    // The open document's named destinations, read on the first link that names one.
    BookmarkTraversalContext named_destinations;
};

// Serial numbers of opened documents, unique in the process.
std::atomic<std::uint64_t> g_document_serials{0};

ThreadState& tls() {
    // Each thread gets its own state on its first call, so the functions below need no locking for
    // it, and a document opened on one thread is not visible to another.
    thread_local ThreadState state;
    return state;
}

// Drops everything derived from the current page in one place; a new per-page field has to be
// cleared here, or the next page would show the old page's value. The current page number is left
// alone, which lets close_page log it afterwards.
void reset_page_state(ThreadState& s) {
    s.page = eng::Page();
    s.page_width = 0.0f;
    s.page_height = 0.0f;
    s.page_rect = {};
    s.page_hd_image.release();
    s.text_char_source_ids.clear();
    s.page_facts.reset();
}

// The options of a page render of the current page.
eng::RenderOptions page_render_options(int width, int height, bool no_smooth_images) {
    eng::RenderOptions options;
    options.width = width;
    options.height = height;
    options.format = eng::PixelFormat::BGR;
    options.annotations = true;
    options.widgets = true;
    options.no_smooth_images = no_smooth_images;
    return options;
}

// False for a render size whose pixel buffer cannot be addressed.
bool renderable_size(const eng::RenderOptions& options) {
    // The limit is 2^28 pixels, which 16384 by 16384 just meets. Widening to long long before the
    // multiplication keeps two large int sides from overflowing, and the sign tests also reject
    // the -1 that to_pixels returns.
    return options.width > 0 && options.height > 0 &&
           static_cast<long long>(options.width) * options.height <= (1LL << 28);
}

// Truncates a non-negative finite product to a pixel count; -1 when not representable.
int to_pixels(float value) {
    // The range is checked before the cast because converting a float outside the range of int is
    // undefined behaviour. The fraction is dropped: 1085.4 becomes 1085.
    if (!std::isfinite(value) || value < 0.0f || value > 1.0e6f) return -1;
    return static_cast<int>(value);
}

// Whole points of a page side; -1 for a side no int holds (a hostile /MediaBox or /UserUnit).
int page_points(double value) {
    // A side of 595.28 points gives 595. A refused side becomes -1, turns into a negative product
    // in draw_page_at and is then rejected by to_pixels.
    if (!std::isfinite(value) || value < 0.0 || value > 1.0e9) return -1;
    return static_cast<int>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ScopedPdfDocument
// ---------------------------------------------------------------------------------------------
ScopedPdfDocument& ScopedPdfDocument::operator=(ScopedPdfDocument&& other) noexcept {
    if (this == &other) return *this;
    // The incoming document is taken out of `other` first, so that the comparison and the close
    // below work on a local owner.
    eng::Document incoming = std::move(other.doc_);
    // The old document is closed before catalogue_use_ is replaced, so its hold on the font
    // catalogue lasts until it no longer needs fonts. When both handles share one implementation
    // the close is skipped, since it would shut the document being moved in.
    if (doc_.is_open() && doc_.impl() != incoming.impl()) doc_.close();
    doc_ = std::move(incoming);
    catalogue_use_ = std::move(other.catalogue_use_);
    return *this;
}

// Counts one more holder and returns the object that gives the count back. Taking the mutex also
// makes the caller wait while init rebuilds the catalogue under the same lock.
FontCatalogueUse FontCatalogueUse::acquire() {
    std::lock_guard<std::mutex> lock(g_catalogue_mutex);
    ++g_catalogue_users;
    FontCatalogueUse use;
    use.held_ = true;
    return use;
}

void FontCatalogueUse::reset() noexcept {
    // The early return makes a repeated reset harmless, and an object that holds nothing never
    // touches the mutex or the count.
    if (!held_) return;
    std::lock_guard<std::mutex> lock(g_catalogue_mutex);
    --g_catalogue_users;
    held_ = false;
}

FontCatalogueUse& FontCatalogueUse::operator=(FontCatalogueUse&& other) noexcept {
    if (this == &other) return *this;
    // Gives back the hold this object already has; overwriting held_ without it would leave the
    // count too high for good, and release would never clear the catalogue. The hold of `other` is
    // then transferred without changing the count.
    reset();
    held_ = other.held_;
    other.held_ = false;
    return *this;
}

int FontCatalogueUse::holders() {
    std::lock_guard<std::mutex> lock(g_catalogue_mutex);
    return g_catalogue_users;
}

// ---------------------------------------------------------------------------------------------
// Engine start and stop
// ---------------------------------------------------------------------------------------------
void PDFManager::init() {
    // One thread wins the change from 0 to 1 and does the start. A failed exchange writes the
    // actual state into `expected`: 2 means the engine already runs, 1 means another thread is
    // busy, so this one waits and tries again, because that start may have failed and left 0.
    while (true) {
        int expected = 0;
        if (g_lib_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) break;
        if (expected == 2) return;
        wait_while_busy();
    }

    bool ok = false;
    try {
        // The directories are stored before the start, and a failed start empties the list again
        // further down.
        font_path_storage() = FontFileEnumerator::font_directories();
        eng::EngineConfig config;
        config.find_system_font = find_installed_font;
        config.find_cjk_font = find_cjk_font;
        if (eng::start(config)) {
            // Documents of an earlier run may still be open on other threads and read the
            // catalogue; it is only rebuilt when nobody can be reading it.
            std::lock_guard<std::mutex> lock(g_catalogue_mutex);
            // An empty catalogue is loaded even while holders are counted, since they have no
            // entries to lose. The lock is held during the load, so acquire() does not return
            // before the catalogue is complete.
            if (g_catalogue_users == 0 || olvan::font::FontDataBase::get_instance().font_infos.empty()) {
                font::FontManager::load_font_info();
            }
            ok = true;
        }
    } catch (const std::exception& e) {
        log_error("PDF engine start failed. reason={}", e.what());
        // An exception can leave the engine partly started, so it is shut down before the state
        // goes back to 0 and another init may begin.
        eng::release();
    } catch (...) {
        log_error("PDF engine start failed. reason={}", "unknown");
        eng::release();
    }
    if (!ok) {
        font_path_storage().clear();
        g_lib_state.store(0, std::memory_order_release);
        log_error("PDF engine start failed. state={}", 0);
        return;
    }
    // Published last, after the catalogue is loaded: a caller that sees 2 returns from init at
    // once and starts using both.
    g_lib_state.store(2, std::memory_order_release);
}

void PDFManager::release() {
    {
        // The calling thread's own document is closed while the engine is still running, and its
        // hold on the catalogue is given back, so it does not keep the clearing below from
        // happening.
        ScopedPdfDocument doc = take_document();
        // closed when `doc` goes out of scope
    }
    // Frees the FreeType library of the calling thread alone, after that thread's document and
    // page fonts are gone. It runs even when the engine was never started.
    olvan::font::release_thread_ft_library();

    while (true) {
        int expected = 2;
        if (g_lib_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) break;
        // Nothing is running, either because no start took place or because another thread has
        // just finished the stop.
        if (expected == 0) return;
        wait_while_busy();
    }
    eng::release();
    // Conversions still running on other threads read the catalogue; it is left for them and
    // replaced by the next start instead.
    {
        std::lock_guard<std::mutex> lock(g_catalogue_mutex);
        if (g_catalogue_users == 0) {
            olvan::font::FontDataBase::get_instance().clear();
        } else {
            log_debug("PDF engine released with documents still open. catalogue_users={}", g_catalogue_users);
        }
    }
    g_lib_state.store(0, std::memory_order_release);
}

int PDFManager::engine_state() { return g_lib_state.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------------------
// Documents
// ---------------------------------------------------------------------------------------------
namespace {
// The reason an open failed, worded for the person reading the log.
const char* open_failure_reason(eng::OpenStatus status, const std::string& password) {
    // Turns the status into log text. The password is only tested for being empty, to tell a
    // missing password from a wrong one; its value is not logged.
    switch (status) {
        case eng::OpenStatus::FileNotFound:
            return "file not found or not readable";
        case eng::OpenStatus::NotAPdf:
            return "damaged or not a PDF";
        case eng::OpenStatus::PasswordNeeded:
            return password.empty() ? "encrypted, a password is needed" : "encrypted, wrong password";
        case eng::OpenStatus::OutOfMemory:
            return "out of memory";
        default:
            return "cannot be read";
    }
}
}  // namespace

// Opens a PDF for this thread and returns 0, or 2 on failure with the reason kept for
// last_open_status. The previous document is closed first in either case, so a failed open leaves
// the thread without a document.
int PDFManager::load_document(const std::string& path, const std::string& password) {
    { ScopedPdfDocument previous = take_document(); }
    ThreadState& s = tls();
    if (path.empty()) {
        s.last_open_status = eng::OpenStatus::EmptyPath;
        log_warning("Open PDF skipped. reason=empty_path");
        return 2;
    }
    eng::OpenResult result;
    eng::Document doc;
    // The engine looks installed fonts up while it opens and reads the document.
    s.catalogue_use = FontCatalogueUse::acquire();
    try {
        doc = eng::Document::open(path, password, &result);
    } catch (const std::exception& e) {
        result.status = eng::OpenStatus::Failed;
        result.message = e.what();
    }
    if (!doc.is_open()) {
        // Without a document there is nothing left to read the catalogue for; keeping the hold
        // would stop a release from clearing it.
        s.catalogue_use.reset();
        // A document that did not open must not leave the status Ok, so that combination is
        // recorded as Failed.
        s.last_open_status = result.ok() ? eng::OpenStatus::Failed : result.status;
        std::error_code ec;
        // The overload with an error code does not throw; a path that cannot be examined simply
        // counts as not being a folder.
        const bool folder = std::filesystem::is_directory(path, ec);
        log_error("Open PDF failed. path={}, reason={}", path,
                  folder ? "a folder, not a PDF file" : open_failure_reason(s.last_open_status, password));
        return 2;
    }
    s.last_open_status = eng::OpenStatus::Ok;
    s.doc = std::move(doc);
    // The increment comes before the value is read, so the first serial is 1, and 0 stays free to
    // mean that no document is open.
    s.document_serial = ++g_document_serials;
    // A poll set before the document was opened takes effect here; one set later is passed on by
    // set_cancel_poll.
    s.doc.set_content_limits(eng::ContentLimits{s.cancel_poll, 0});
    s.total_page_count = std::max(0, s.doc.page_count());
    log_debug("Open PDF succeeded. path={}, page_count={}", path, s.total_page_count);
    return 0;
}

// Opens an image file in place of a PDF, treating it as one page on which a pixel is one unit. No
// page object exists, so get_page returns null and the page count stays 0, while size, rectangle
// and raster are available.
int PDFManager::load_document(const std::string& path) {
    { ScopedPdfDocument previous = take_document(); }
    ThreadState& s = tls();
    log_debug("Open image started. path={}", path);
    cv::Mat image;
    try {
        // An empty path skips the read and leaves the matrix empty, so it fails through the same
        // branch as an unreadable file.
        if (!path.empty()) image = quarnel::utils::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        image.release();
    }
    if (image.empty()) {
        log_error("Open image failed. path={}", path);
        return 2;
    }
    s.page_hd_image = image;
    s.page_height = static_cast<float>(image.rows);
    s.page_width = static_cast<float>(image.cols);
    s.current_page_index = 1;
    s.page_rect = {0.0f, 0.0f, static_cast<float>(image.cols), static_cast<float>(image.rows)};
    return 0;
}

eng::OpenStatus PDFManager::last_open_status() { return tls().last_open_status; }

void PDFManager::set_collect_page_fonts(bool collect) { tls().collect_page_fonts = collect; }

void PDFManager::set_cancel_poll(std::function<bool()> poll) {
    ThreadState& s = tls();
    s.cancel_poll = std::move(poll);
    // A document that is already open keeps its own copy of the limits, so it has to be given the
    // new poll explicitly.
    if (s.doc.is_open()) s.doc.set_content_limits(eng::ContentLimits{s.cancel_poll, 0});
}

// Hands the thread's document and its catalogue hold to the caller and clears all that was derived
// from them. The document lives on until the returned object is destroyed, which is how
// load_document and close_document close it: they let the result go out of scope.
ScopedPdfDocument PDFManager::take_document() {
    ThreadState& s = tls();
    // The page goes first, while the document it came from is still in place.
    if (s.page.is_loaded()) close_page();
    ScopedPdfDocument result(std::move(s.doc), std::move(s.catalogue_use));
    s.doc = eng::Document();
    s.total_page_count = 0;
    s.page_hd_image = cv::Mat();
    // The matrix is just a header over render_memory, so it is dropped before the memory is
    // unmapped; the other order would leave it pointing at unmapped pages for a moment.
    s.render_buffer = cv::Mat();
    s.render_memory.release();
    s.font_manager.clear();
    // The cached destinations refer to objects of the document being handed over, and a later
    // document must not be answered from them.
    s.named_destinations = BookmarkTraversalContext{};
    reset_page_state(s);
    return result;
}

void PDFManager::close_document() { ScopedPdfDocument doc = take_document(); }

std::uint64_t PDFManager::get_document_serial() {
    const ThreadState& s = tls();
    return s.doc.is_open() ? s.document_serial : 0;
}

int PDFManager::get_page_count() { return tls().total_page_count; }

const eng::Document* PDFManager::get_document() {
    ThreadState& s = tls();
    return s.doc.is_open() ? &s.doc : nullptr;
}

eng::ObjRef PDFManager::find_named_destination(const std::string& name) {
    ThreadState& s = tls();
    if (!s.doc.is_open()) return {};
    // The thread's context is passed in so that the name tree is read on the first lookup that
    // needs it and reused for every later link of the same document.
    return quarnel::base::find_named_destination(s.doc, name, s.named_destinations);
}

// Moves the manager out of the thread's state, so the page fonts collected so far go to the caller
// and the thread's own manager is left without them. Use get_font_manager_ref to look at them in
// place.
font::FontManager PDFManager::get_font_manager() { return font::FontManager(std::move(tls().font_manager)); }

font::FontManager& PDFManager::get_font_manager_ref() { return tls().font_manager; }

FT_Library PDFManager::get_ft_library() { return olvan::font::thread_ft_library(); }

// ---------------------------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------------------------
const eng::Page* PDFManager::load_page(int page_index, bool repair_widgets) {
    ThreadState& s = tls();
    const int page_number = page_index + 1;
    if (page_index < 0 || !s.doc.is_open() || page_index >= s.total_page_count) {
        log_warning("Load page skipped. requested_page={}, page_count={}", page_number, s.total_page_count);
        return nullptr;
    }
    log_debug("Load page started. page={}", page_number);
    // A page still loaded is closed first; only one page per thread is current.
    if (s.page.is_loaded()) close_page();

    eng::Page page;
    std::string error;
    try {
        page = s.doc.load_page(page_index, &error);
    } catch (const std::exception& e) {
        page = eng::Page();
        error = e.what();
    }
    if (!page.is_loaded()) {
        log_error("Load page failed. page={}", page_number);
        return nullptr;
    }
    s.page = std::move(page);
    // The repair changes the page before its text facts are built below; those facts are cached,
    // so a repair made afterwards would not show in them.
    if (repair_widgets) repair_malformed_widget_appearances(&s.page, page_number);

    const eng::PageGeometry& g = s.page.geometry();
    s.page_height = static_cast<float>(g.height);
    s.page_width = static_cast<float>(g.width);
    if (s.collect_page_fonts) {
        try {
            // Also fills the cached text snapshot, which later calls of get_page_text_facts reuse.
            // A failure costs the page its fonts but does not make the load fail.
            if (const PdfTextPageFacts* facts = get_page_text_facts()) s.font_manager.load_page_font(*facts);
        } catch (const std::exception& e) {
            log_warning("Page fonts not collected. page={}, reason={}", page_number, e.what());
        }
    }
    s.current_page_index = page_number;
    // The crop box wins over the media box. A page with neither gets a rectangle from the origin
    // with its width and height.
    const eng::Rect* box = g.has_crop_box ? &g.crop_box : (g.has_media_box ? &g.media_box : nullptr);
    if (box != nullptr) {
        s.page_rect = {static_cast<float>(box->x0), static_cast<float>(box->y0), static_cast<float>(box->x1),
                       static_cast<float>(box->y1)};
    } else {
        s.page_rect = {0.0f, 0.0f, s.page_width, s.page_height};
    }
    return &s.page;
}

void PDFManager::close_page() {
    ThreadState& s = tls();
    if (s.page.is_loaded()) close_page(&s.page);
}

void PDFManager::close_page(const eng::Page* page) {
    if (page == nullptr) return;
    ThreadState& s = tls();
    // The argument only serves as a null check: whichever page is passed, it is the thread's
    // current page that is reset. The reset destroys the object the pointer refers to when that is
    // the current page, so the pointer is not used afterwards.
    reset_page_state(s);
    log_debug("Close page completed. page={}", s.current_page_index);
}

const PdfTextPageFacts* PDFManager::get_page_text_facts() {
    ThreadState& s = tls();
    if (!s.page.is_loaded()) return nullptr;
    // Built on the first request for each page and kept until reset_page_state, so repeated
    // callers share one snapshot and must not hold the pointer beyond the page.
    if (!s.page_facts) s.page_facts = std::make_unique<PdfTextPageFacts>(build_text_page_facts(s.page));
    return s.page_facts.get();
}

const eng::Page* PDFManager::get_page() {
    ThreadState& s = tls();
    return s.page.is_loaded() ? &s.page : nullptr;
}

float PDFManager::get_page_width() { return tls().page_width; }
float PDFManager::get_page_height() { return tls().page_height; }
int PDFManager::get_current_page_index() { return tls().current_page_index; }
std::array<float, 4> PDFManager::get_page_rect() { return tls().page_rect; }

cv::Mat PDFManager::render_page_image(int width, int height, bool no_smooth_images) {
    ThreadState& s = tls();
    if (!s.page.is_loaded()) return {};
    return render_page_mat(s.page, page_render_options(width, height, no_smooth_images), 3,
                           s.doc.is_open() ? &s.doc : nullptr);
}

cv::Mat raster_as_mat(const eng::Raster& raster) {
    const int type = raster.channels == 4 ? CV_8UC4 : (raster.channels == 1 ? CV_8UC1 : CV_8UC3);
    const size_t step =
        raster.stride != 0 ? static_cast<size_t>(raster.stride) : static_cast<size_t>(cv::Mat::AUTO_STEP);
    // The matrix borrows the raster's pixels and must not outlive it. The const_cast is there
    // because cv::Mat takes a plain pointer; callers have to treat the result as read-only. A
    // stride of 0 means rows without padding.
    return cv::Mat(raster.height, raster.width, type, const_cast<std::uint8_t*>(raster.pixels.data()), step);
}

// Draws a page into `out` with 1, 3 or 4 channels and returns false when the size is refused, the
// engine throws or nothing was drawn. The contents of `out` are not meaningful after false.
// `options` is a copy, so the changes made by the suppression do not reach the caller.
bool render_page_mat(const eng::Page& page, eng::RenderOptions options, int channels, const eng::Document* document,
                     cv::Mat& out) {
    if (!renderable_size(options)) {
        return false;
    }
    // A render in the pixel format asked for draws straight into the matrix.
    const bool direct = (channels == 3 && options.format == eng::PixelFormat::BGR) ||
                        (channels == 4 && options.format == eng::PixelFormat::BGRA);
    eng::Raster raster;
    bool drawn = false;
    try {
        // cv::Mat::create keeps the existing buffer when size and type already match, so a caller
        // that passes the same matrix again avoids a new allocation.
        if (direct) out.create(options.height, options.width, channels == 4 ? CV_8UC4 : CV_8UC3);
        auto draw = [&](const eng::RenderOptions& o) {
            if (direct) {
                drawn = page.render_into(o, out.data, out.step[0]);
            } else {
                raster = page.render(o);
                // The size is compared because the result is used as exactly the requested width
                // and height; a raster of another size counts as not drawn.
                drawn = !raster.empty() && raster.width == o.width && raster.height == o.height;
            }
        };
        if (options.annotations || options.widgets) {
            // The suppression object has to live through the draw call, so the drawing happens
            // inside its scope. Renders without annotations and widgets skip it.
            ScopedSyntheticWidgetSuppression suppression(&page, document);
            suppression.apply(options);
            draw(options);
        } else {
            draw(options);
        }
    } catch (const std::exception& e) {
        log_warning("Page render failed. width={}, height={}, reason={}", options.width, options.height, e.what());
        return false;
    }
    if (!drawn) {
        log_debug("bitmap buffer is null.");
        return false;
    }
    if (direct) return true;
    const cv::Mat view = raster_as_mat(raster);
    if (raster.channels == channels) {
        // The clone is needed: `view` only borrows from `raster`, which is destroyed when the
        // function returns.
        out = view.clone();
    } else if (channels == 1) {
        cv::cvtColor(view, out, raster.channels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    } else if (channels == 3) {
        cv::cvtColor(view, out, raster.channels == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
    } else {
        cv::cvtColor(view, out, raster.channels == 3 ? cv::COLOR_BGR2BGRA : cv::COLOR_GRAY2BGRA);
    }
    return true;
}

namespace {

// The current page drawn at `scale` pixels per point into the thread's render buffer, as the
// engine draws it (premultiplied BGRA on white: compose_on_white gives the BGR of a page render);
// null when it cannot be drawn.
const cv::Mat* draw_page_at(ThreadState& s, float scale) {
    if (!s.page.is_loaded()) return nullptr;
    const int w = page_points(s.page.geometry().width);
    const int h = page_points(s.page.geometry().height);
    // For a page of 595 by 842 points and a scale of 1536/842 the width is 595 * 1.8242 = 1085.4,
    // cut to 1085. A product that is negative or too large becomes -1 and is refused by the size
    // check.
    eng::RenderOptions options =
        page_render_options(to_pixels(static_cast<float>(w) * scale), to_pixels(static_cast<float>(h) * scale), false);
    if (!renderable_size(options)) {
        return nullptr;
    }
    bool drawn = false;
    try {
        const std::size_t bytes =
            static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height) * 4;
        // Four bytes per pixel: 1085 by 1536 takes 6,666,240 bytes. The next draw on this thread
        // reuses the same memory, so the returned matrix has to be consumed before that.
        std::uint8_t* memory = s.render_memory.reserve(bytes);
        if (memory == nullptr) {
            log_warning("Page render failed. width={}, height={}, reason=out of memory", options.width, options.height);
            return nullptr;
        }
        s.render_buffer = cv::Mat(options.height, options.width, CV_8UC4, memory);
        ScopedSyntheticWidgetSuppression suppression(&s.page, s.doc.is_open() ? &s.doc : nullptr);
        suppression.apply(options);
        drawn = s.page.render_premultiplied(options, s.render_buffer.data, s.render_buffer.step[0]);
    } catch (const std::exception& e) {
        log_warning("Page render failed. width={}, height={}, reason={}", options.width, options.height, e.what());
        return nullptr;
    }
    if (!drawn) {
        log_debug("bitmap buffer is null.");
        return nullptr;
    }
    return &s.render_buffer;
}

// The JPEG round trip of a page drawn by draw_page_at, fed to the encoder a band at a time in
// the BGR of a page render: the BGR page is never held whole.
quarnel::base::JpegRowSource composed_rows(const cv::Mat& drawn) {
    // The lambda keeps a reference to the matrix, so the matrix must outlive the returned row
    // source. Here it is the thread's render_buffer, which does.
    return [&drawn](int first, int count, std::uint8_t* rows) {
        // Output rows are packed at three bytes per pixel, while the source rows are found through
        // ptr() and have four.
        const std::size_t row_bytes = static_cast<std::size_t>(drawn.cols) * 3;
        for (int i = 0; i < count; ++i)
            eng::compose_on_white(drawn.ptr(first + i), rows + row_bytes * static_cast<std::size_t>(i), drawn.cols);
    };
}

// The page raster as the analysis reads it: through a JPEG of quality 85 and back.
cv::Mat drawn_round_trip(const cv::Mat* drawn) {
    if (drawn == nullptr) return {};
    try {
        return quarnel::base::jpeg_round_trip(drawn->cols, drawn->rows, 3, composed_rows(*drawn), 85);
    } catch (const cv::Exception&) {
        return {};
    }
}

// The scale that gives the current page 1536 pixels on its longer side; 0 for a page of no size.
float hd_scale(const ThreadState& s) {
    // A side that page_points refuses counts as -1, so a page with two such sides gives 0 and is
    // not drawn. The callers test for 0 before drawing.
    const int longer = std::max(page_points(s.page.geometry().width), page_points(s.page.geometry().height));
    return longer > 0 ? 1536.0f / static_cast<float>(longer) : 0.0f;
}

}  // namespace

cv::Mat render_page_mat(const eng::Page& page, eng::RenderOptions options, int channels,
                        const eng::Document* document) {
    cv::Mat out;
    if (!render_page_mat(page, std::move(options), channels, document, out)) return {};
    return out;
}

void PDFManager::render_page_image() {
    ThreadState& s = tls();
    if (!s.page.is_loaded()) return;
    const float scale = hd_scale(s);
    // A page that cannot be drawn leaves the cached image empty, and get_page_hd_image then tries
    // again on its next call.
    s.page_hd_image = drawn_round_trip(scale > 0.0f ? draw_page_at(s, scale) : nullptr);
}

cv::Mat& PDFManager::get_page_hd_image() {
    ThreadState& s = tls();
    if (s.page_hd_image.empty() && s.page.is_loaded()) render_page_image();
    return s.page_hd_image;
}

// Gives the caller the page raster as packed bytes and keeps no copy. With a loaded page the
// raster can be drawn again later; with an opened image file the pixels are gone after the first
// successful call, and a second call returns false.
bool PDFManager::take_page_hd_image(std::vector<std::uint8_t>& pixels, int& width, int& height, int& channels) {
    ThreadState& s = tls();
    pixels.clear();
    width = height = channels = 0;
    if (!s.page_hd_image.empty()) {
        const cv::Mat& cached = s.page_hd_image;
        if (cached.depth() != CV_8U) return false;
        // Counts pixel bytes alone, leaving out any padding between matrix rows, which is why the
        // copy below goes row by row.
        const std::size_t row = static_cast<std::size_t>(cached.cols) * cached.elemSize();
        try {
            pixels.reserve(row * static_cast<std::size_t>(cached.rows));
            for (int y = 0; y < cached.rows; ++y) pixels.insert(pixels.end(), cached.ptr(y), cached.ptr(y) + row);
        } catch (const std::bad_alloc&) {
            pixels.clear();
            return false;
        }
        width = cached.cols;
        height = cached.rows;
        channels = cached.channels();
        s.page_hd_image.release();
        return true;
    }
    if (!s.page.is_loaded()) return false;
    const float scale = hd_scale(s);
    const cv::Mat* drawn = scale > 0.0f ? draw_page_at(s, scale) : nullptr;
    // With nothing cached, the round trip writes straight into the caller's vector, which avoids
    // holding a matrix and a vector of the same picture at once.
    if (drawn == nullptr ||
        !quarnel::base::jpeg_round_trip(drawn->cols, drawn->rows, 3, composed_rows(*drawn), 85, pixels)) {
        return false;
    }
    width = drawn->cols;
    height = drawn->rows;
    channels = 3;
    return true;
}

// With a loaded page this draws afresh at `scale` pixels per point and leaves the cached image
// alone. With an opened image it resizes that image instead.
cv::Mat PDFManager::get_page_hd_image(float scale) {
    ThreadState& s = tls();
    if (s.page.is_loaded()) {
        if (!std::isfinite(scale) || scale <= 0.0f) return {};
        return drawn_round_trip(draw_page_at(s, scale));
    }
    // For scale 1 or an unusable scale the stored image itself is returned. cv::Mat shares its
    // pixels between copies, so writing to this result changes the cached image too.
    if (scale == 1.0f || !(scale > 0.0f) || !std::isfinite(scale) || s.page_hd_image.empty()) return s.page_hd_image;
    cv::Mat resized;
    try {
        cv::resize(s.page_hd_image, resized, cv::Size(), scale, scale, scale > 1.0f ? cv::INTER_CUBIC : cv::INTER_AREA);
    } catch (const cv::Exception&) {
        return {};
    }
    return resized;
}

// ---------------------------------------------------------------------------------------------
// Page content collection
// ---------------------------------------------------------------------------------------------
void get_obj_page_map_from_kids(std::unordered_map<std::uint32_t, std::int32_t>& map, const eng::ObjRef& kids) {
    // Depth-first over the tree with an explicit stack of (array, next position); an
    // intermediate node is walked once however often the tree refers to it.
    constexpr std::size_t kMaxDepth = 4096;
    std::unordered_set<int> walked_nodes;
    struct Level {
        eng::ObjRef array;
        int next = 0;
    };
    std::vector<Level> stack;
    if (kids.kind() != eng::ObjKind::Array) return;
    stack.push_back({kids, 0});
    while (!stack.empty()) {
        // This reference is dead after the push_back below, which may move the vector's storage;
        // the position is therefore advanced before anything is pushed.
        Level& level = stack.back();
        if (level.next >= level.array.array_length()) {
            stack.pop_back();
            continue;
        }
        eng::ObjRef item = level.array.at(level.next++);
        if (item.kind() != eng::ObjKind::Dict) continue;
        eng::ObjRef sub = item.get("Kids");
        if (!sub.is_null()) {
            const int number = item.object_number();
            // Direct dictionaries have no object number and cannot be recorded, so for them the
            // depth limit is what bounds the descent.
            if (number > 0 && !walked_nodes.insert(number).second) continue;
            if (sub.kind() == eng::ObjKind::Array && stack.size() < kMaxDepth) stack.push_back({sub, 0});
            continue;
        }
        const auto number = static_cast<std::uint32_t>(std::max(0, item.object_number()));
        // The size is read before the insertion, so it equals the index of the new page. An object
        // number met again keeps its first index.
        if (map.find(number) == map.end()) map.emplace(number, static_cast<std::int32_t>(map.size()));
    }
}

void PDFManager::get_obj_page_map_for_document(olvan::common::Document& doc) {
    const eng::Document* d = get_document();
    if (d == nullptr) return;
    try {
        eng::ObjRef pages = d->catalog().get("Pages");
        if (pages.kind() != eng::ObjKind::Dict) return;
        get_obj_page_map_from_kids(doc.page_index_by_object, pages.get("Kids"));
    } catch (const std::exception& e) {
        log_warning("Page tree not read. reason={}", e.what());
    }
}

// Gives each character the id and paint order of the text object it came from, going from
// source_index to the recorded source id and on to the index record. Characters without a valid
// index, a text record or a paint order keep their values.
void PDFManager::attach_page_text_source_order(olvan::common::Page& page, const PdfPageObjectIndex& index) {
    ThreadState& s = tls();
    const auto& sources = s.text_char_source_ids;
    for (auto* list : {&page.spans, &page.other_spans}) {
        for (auto& span : *list) {
            for (auto& ch : span.chars) {
                if (ch.source_index < 0 || static_cast<std::size_t>(ch.source_index) >= sources.size()) continue;
                const std::uint32_t id = index.find_source_id(sources[static_cast<std::size_t>(ch.source_index)]);
                const PdfSourceObjectRecord* record = index.find_record(id);
                if (record == nullptr || record->type != PdfSourceObjectType::kText || record->paint_order == -1)
                    continue;
                ch.source_object_id = id;
                ch.source_paint_order = record->paint_order;
            }
        }
    }
    // The list is used once; a second call finds it empty and changes nothing until it is filled
    // again.
    s.text_char_source_ids.clear();
}

std::unique_ptr<PdfPageObjectIndex> PDFManager::create_page_object_index(const PdfSourceFileFingerprint& fingerprint) {
    const eng::Page* page = get_page();
    if (page == nullptr) return nullptr;
    return std::make_unique<PdfPageObjectIndex>(*page, fingerprint);
}

std::vector<std::uint32_t>& PDFManager::text_char_source_ids() { return tls().text_char_source_ids; }

// ---------------------------------------------------------------------------------------------
// Outlines
// ---------------------------------------------------------------------------------------------
bool mark_bookmark_visited(BookmarkTraversalContext& ctx, std::uint64_t node, std::size_t depth) {
    // The limit is tested before the insertion, so a node refused for the limit is not marked as
    // visited. False tells the caller to stop its whole sibling list, not just to skip this node.
    if (ctx.nodes >= kBookmarkMaxNodes) {
        log_debug("PDF bookmark traversal stopped. reason=node-limit depth={} nodes={}", depth, ctx.nodes);
        return false;
    }
    if (ctx.visited.insert(node).second) {
        ++ctx.nodes;
        return true;
    }
    log_debug("PDF bookmark traversal stopped. reason=cycle-or-duplicate depth={} nodes={}", depth, ctx.nodes);
    return false;
}

void get_bookmarks(const eng::Document& doc, eng::OutlineNode parent, std::vector<Outline>& out,
                   BookmarkTraversalContext& ctx, std::size_t depth) {
    if (depth >= kBookmarkMaxDepth) {
        log_debug("PDF bookmark traversal stopped. reason=depth-limit depth={} nodes={}", depth, ctx.nodes);
        return;
    }
    // A parent of 0 stands for the root of the outline, and 0 is also what ends the sibling loop.
    eng::OutlineNode node = parent == 0 ? doc.outline_first() : doc.outline_first_child(parent);
    for (std::size_t i = 0; node != 0; ++i) {
        // The context is shared by all levels, so a child that links back to an ancestor is caught
        // as well as a loop among siblings. Items already collected stay in `out`.
        if (!mark_bookmark_visited(ctx, node, depth)) return;
        Outline item;
        item.page_index = doc.outline_page(node);
        item.title = doc.outline_title(node);
        get_bookmarks(doc, node, item.children, ctx, depth + 1);
        out.push_back(std::move(item));
        node = doc.outline_next(node);
        // Tested after the item is stored and the next one fetched, so exactly
        // kBookmarkMaxSiblings items are kept, and the message appears only if more would follow.
        if (i + 1 >= kBookmarkMaxSiblings) {
            if (node != 0) {
                log_debug("PDF bookmark traversal stopped. reason=sibling-limit depth={} nodes={}", depth, ctx.nodes);
            }
            return;
        }
    }
}

namespace {

// Every entry of a name tree, the first of a name kept (bounded, cycle-safe).
void read_name_tree(const eng::ObjRef& root, std::unordered_map<std::string, eng::ObjRef>& out) {
    std::vector<eng::ObjRef> stack{root};
    std::unordered_set<int> seen;
    std::size_t steps = 0;
    // The step count bounds trees made of direct nodes, which have no object number and so escape
    // the `seen` set.
    while (!stack.empty() && ++steps < 100000) {
        eng::ObjRef node = stack.back();
        stack.pop_back();
        if (node.kind() != eng::ObjKind::Dict) continue;
        const int number = node.object_number();
        if (number > 0 && !seen.insert(number).second) continue;
        eng::ObjRef names = node.get("Names");
        if (names.kind() == eng::ObjKind::Array) {
            // Names holds key and value in turn; a last key without a value is left out by the i +
            // 1 test.
            for (int i = 0; i + 1 < names.array_length(); i += 2) {
                eng::ObjRef key = names.at(i);
                const std::string k = key.kind() == eng::ObjKind::Name ? key.as_name() : key.as_string();
                // emplace does not overwrite, so the first entry of a repeated name stays.
                out.emplace(k, names.at(i + 1));
            }
        }
        eng::ObjRef kids = node.get("Kids");
        if (kids.kind() == eng::ObjKind::Array) {
            // Pushed in reverse so that the stack yields the kids from left to right, which is
            // what makes the first entry in tree order the one that is kept.
            for (int i = kids.array_length() - 1; i >= 0; --i) stack.push_back(kids.at(i));
        }
    }
}

// A destination by name: the catalogue's /Dests, else the /Names /Dests tree, read once per walk
// (each item searching the whole tree again makes a long outline quadratic).
eng::ObjRef lookup_named_dest(const eng::Document& doc, const std::string& name, BookmarkTraversalContext& ctx) {
    eng::ObjRef catalog = doc.catalog();
    eng::ObjRef dests = catalog.get("Dests");
    eng::ObjRef found;
    if (dests.kind() == eng::ObjKind::Dict) found = dests.get(name);
    if (found.is_null()) {
        if (!ctx.named_dests_read) {
            // Set before the tree is read, so a document without such a tree is not searched again
            // for each unknown name.
            ctx.named_dests_read = true;
            eng::ObjRef tree = catalog.get("Names").get("Dests");
            if (tree.kind() == eng::ObjKind::Dict) read_name_tree(tree, ctx.named_dests);
        }
        const auto it = ctx.named_dests.find(name);
        if (it != ctx.named_dests.end()) found = it->second;
    }
    // A named destination may be the array itself or a dictionary holding it under D; callers get
    // the inner value in both cases.
    if (found.kind() == eng::ObjKind::Dict) found = found.get("D");
    return found;
}

int explicit_dest_page(const eng::Document& doc, const eng::ObjRef& array, const std::vector<int>& page_numbers) {
    if (array.kind() != eng::ObjKind::Array || array.array_length() == 0) return -1;
    eng::ObjRef first = array.at(0);
    if (first.kind() == eng::ObjKind::Dict) {
        const int number = first.object_number();
        // The position in page_numbers is the page index. The search runs from the end, so a page
        // object listed more than once gives its last position: for 5, 9, 5 the number 5 yields 2.
        for (std::size_t i = page_numbers.size(); i-- > 0;) {
            if (number > 0 && page_numbers[i] == number) return static_cast<int>(i);
        }
        return doc.page_index_of_object(number);
    }
    if (first.kind() == eng::ObjKind::Int) {
        const long long v = first.as_int();
        // A destination may give the page as an integer, taken here as a zero-based index. The
        // range is checked before the narrowing cast, and -1 passes as the value for no page.
        if (v < -1 || v > 0x7FFFFFFF) return -1;
        return static_cast<int>(v);
    }
    return -1;
}

int dest_page(const eng::Document& doc, const eng::ObjRef& dest, BookmarkTraversalContext& ctx) {
    // The page list is fetched once per context, because an outline asks for the page of each of
    // its items.
    if (!ctx.pages_listed) {
        ctx.page_numbers = doc.page_object_numbers();
        ctx.pages_listed = true;
    }
    switch (dest.kind()) {
        case eng::ObjKind::String:
        case eng::ObjKind::Name: {
            const std::string name = dest.kind() == eng::ObjKind::Name ? dest.as_name() : dest.as_string();
            return explicit_dest_page(doc, lookup_named_dest(doc, name, ctx), ctx.page_numbers);
        }
        case eng::ObjKind::Array:
            return explicit_dest_page(doc, dest, ctx.page_numbers);
        default:
            return -1;
    }
}

std::uint64_t dict_identity(const eng::ObjRef& item, std::uint64_t& direct_counter) {
    const int number = item.object_number();
    if (number > 0) return static_cast<std::uint64_t>(number);
    // Direct dictionaries cannot be met twice by reference; give each its own identity.
    return (1ull << 40) + direct_counter++;
}

}  // namespace

eng::ObjRef find_named_destination(const eng::Document& doc, const std::string& name, BookmarkTraversalContext& ctx) {
    return lookup_named_dest(doc, name, ctx);
}

void get_outline(std::vector<Outline>& out, const eng::ObjRef& parent, const eng::Document& doc,
                 BookmarkTraversalContext& ctx, std::size_t depth) {
    if (depth >= kBookmarkMaxDepth) {
        log_debug("PDF bookmark traversal stopped. reason=depth-limit depth={} nodes={}", depth, ctx.nodes);
        return;
    }
    // Kept across calls and never reset, so direct items at different levels of the recursion do
    // not receive the same identity.
    static thread_local std::uint64_t direct_counter = 0;
    eng::ObjRef item = parent.get("First");
    for (std::size_t i = 0;; ++i) {
        if (item.kind() != eng::ObjKind::Dict) return;
        eng::ObjRef type = item.get("Type");
        const bool is_outlines = type.kind() == eng::ObjKind::Name && type.as_name() == "Outlines";
        // An item without a Parent dictionary ends the sibling list here, unless its Type is
        // Outlines; the items before it are kept.
        if (!is_outlines && item.get("Parent").kind() != eng::ObjKind::Dict) return;
        if (!mark_bookmark_visited(ctx, dict_identity(item, direct_counter), depth)) return;

        Outline node;
        node.title = item.get("Title").as_text();
        eng::ObjRef action = item.get("A");
        eng::ObjRef dest = item.get("Dest");
        // An action takes precedence: when it has no D entry the page is -1, even if the item also
        // has a Dest.
        if (action.kind() == eng::ObjKind::Dict) {
            eng::ObjRef d = action.get("D");
            node.page_index = d.is_null() ? -1 : dest_page(doc, d, ctx);
        } else if (!dest.is_null()) {
            node.page_index = dest_page(doc, dest, ctx);
        }
        if (item.get("First").kind() == eng::ObjKind::Dict) get_outline(node.children, item, doc, ctx, depth + 1);
        out.push_back(std::move(node));
        item = item.get("Next");
        if (i + 1 >= kBookmarkMaxSiblings) {
            if (item.kind() == eng::ObjKind::Dict) {
                log_debug("PDF bookmark traversal stopped. reason=sibling-limit depth={} nodes={}", depth, ctx.nodes);
            }
            return;
        }
    }
}

std::vector<Outline> PDFManager::get_outlines() {
    std::vector<Outline> result;
    const eng::Document* doc = get_document();
    if (doc == nullptr) return result;
    try {
        // Each walk gets its own context, so nodes counted during the first do not use up the
        // limits of the second.
        BookmarkTraversalContext ctx;
        get_bookmarks(*doc, 0, result, ctx, 0);
        // The engine's own outline reader is preferred; the dictionaries are walked directly when
        // it yields no entry at all.
        if (!result.empty()) return result;
        eng::ObjRef outlines = doc->catalog().get("Outlines");
        if (outlines.kind() == eng::ObjKind::Dict) {
            BookmarkTraversalContext fallback;
            get_outline(result, outlines, *doc, fallback, 0);
        }
    } catch (const std::exception& e) {
        log_warning("Outline not read. reason={}", e.what());
    }
    // After an exception the entries completed before it are still returned.
    return result;
}

}  // namespace quarnel::base
