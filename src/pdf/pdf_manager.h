#pragma once
// The library's single door to the PDF engine: engine start and stop for the process, and per
// thread the document being converted, its current page and the caches that go with it.
//
// Every operation is static and works on the calling thread's state, so several threads can
// convert their own documents at the same time. Results: 0 opened / 2 not opened, a null page,
// an empty image; each failure writes one log line.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <opencv2/core.hpp>

#include "model/page.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_page_object_index.h"
#include "pdf/pdf_text_glyphs.h"

typedef struct FT_LibraryRec_* FT_Library;

namespace quarnel::base {

// An 8-bit matrix over an engine raster's pixels (1, 3 or 4 channels, its row stride); no copy, so
// the raster must outlive the view.
cv::Mat raster_as_mat(const engine::Raster& raster);

// Renders `page` at exactly the size of `options` into an owning 8-bit matrix of `channels`
// channels (1 grey, 3 BGR, 4 BGRA), converted straight from the engine's buffer. When annotations
// or form fields are drawn, fields without an appearance stay hidden unless the document asks for
// appearances to be generated (`document`: the page's document; null: the thread's). Empty on
// failure, with a log line.
cv::Mat render_page_mat(const engine::Page& page, engine::RenderOptions options, int channels,
                        const engine::Document* document = nullptr);
// The same into `out`, whose memory is drawn into when it has the size and type already (a
// header over the caller's memory included). False on failure, with a log line.
bool render_page_mat(const engine::Page& page, engine::RenderOptions options, int channels,
                     const engine::Document* document, cv::Mat& out);

// A hold on the installed-font catalogue: while any hold lives, an engine release leaves the
// catalogue in place and an engine start does not rebuild it under the holder's feet. Every
// document opened through PDFManager holds one, and hands it on with the document.
class FontCatalogueUse {
public:
    FontCatalogueUse() = default;
    static FontCatalogueUse acquire();
    FontCatalogueUse(FontCatalogueUse&& other) noexcept : held_(other.held_) { other.held_ = false; }
    FontCatalogueUse& operator=(FontCatalogueUse&& other) noexcept;
    FontCatalogueUse(const FontCatalogueUse&) = delete;
    FontCatalogueUse& operator=(const FontCatalogueUse&) = delete;
    ~FontCatalogueUse() { reset(); }
    void reset() noexcept;
    // Holds alive in the process.
    static int holders();

private:
    bool held_ = false;
};

// Move-only owner of an open engine document; closes it when destroyed.
class ScopedPdfDocument {
public:
    ScopedPdfDocument() = default;
    explicit ScopedPdfDocument(quarnel::engine::Document document, FontCatalogueUse use = {})
        : doc_(std::move(document)), catalogue_use_(std::move(use)) {}
    ScopedPdfDocument(ScopedPdfDocument&& other) noexcept
        : doc_(std::move(other.doc_)), catalogue_use_(std::move(other.catalogue_use_)) {}
    ScopedPdfDocument& operator=(ScopedPdfDocument&& other) noexcept;
    ScopedPdfDocument(const ScopedPdfDocument&) = delete;
    ScopedPdfDocument& operator=(const ScopedPdfDocument&) = delete;
    ~ScopedPdfDocument() = default;

    explicit operator bool() const { return doc_.is_open(); }
    quarnel::engine::Document& get() { return doc_; }
    const quarnel::engine::Document& get() const { return doc_; }
    // Hands the document on; this owner is empty afterwards.
    quarnel::engine::Document release() { return std::move(doc_); }

private:
    quarnel::engine::Document doc_;
    FontCatalogueUse catalogue_use_;
};

// Visited nodes and admitted count of one outline walk.
struct BookmarkTraversalContext {
    std::unordered_set<std::uint64_t> visited;
    std::size_t nodes = 0;
    // Read once per walk on first need: the page dictionaries' object numbers and the document's
    // named destinations (name tree entries, the first entry of a name kept).
    bool pages_listed = false;
    std::vector<int> page_numbers;
    bool named_dests_read = false;
    std::unordered_map<std::string, quarnel::engine::ObjRef> named_dests;
};

inline constexpr std::size_t kBookmarkMaxDepth = 64;
inline constexpr std::size_t kBookmarkMaxSiblings = 500;
inline constexpr std::size_t kBookmarkMaxNodes = 10000;

// Admits an outline node: false (with a Debug line) when the node limit is reached or the node
// was seen before in this walk.
bool mark_bookmark_visited(BookmarkTraversalContext& ctx, std::uint64_t node, std::size_t depth);

// The destination named `name` (the catalogue's /Dests, else the /Names /Dests tree, read once
// per context); a dictionary's /D entry is followed. Null when there is none.
quarnel::engine::ObjRef find_named_destination(const quarnel::engine::Document& doc, const std::string& name,
                                               BookmarkTraversalContext& ctx);

// Outline walk through the engine's outline nodes (parent 0 = the top level).
void get_bookmarks(const quarnel::engine::Document& doc, quarnel::engine::OutlineNode parent,
                   std::vector<olvan::common::Outline>& out, BookmarkTraversalContext& ctx, std::size_t depth);

// Outline walk over the outline dictionaries themselves (fallback).
void get_outline(std::vector<olvan::common::Outline>& out, const quarnel::engine::ObjRef& parent,
                 const quarnel::engine::Document& doc, BookmarkTraversalContext& ctx, std::size_t depth);

// Page-tree walk from a "Kids" array: every leaf page gets the map's size at the time it is met
// (depth first); a node met a second time (a tree that contains itself) is not walked again.
void get_obj_page_map_from_kids(std::unordered_map<std::uint32_t, std::int32_t>& map,
                                const quarnel::engine::ObjRef& kids);

class PDFManager {
public:
    // ---- Engine (process-wide) ----
    // Starts the engine once per process and builds the installed-font catalogue. Concurrent
    // callers wait while another thread starts or stops it. A failed start leaves the engine
    // stopped (state 0), so a later call tries again.
    static void init();
    // Closes the calling thread's document and FreeType library, then stops the engine. Documents
    // other threads still have open keep working until they are closed.
    static void release();
    // 0 not started, 1 starting or stopping, 2 started.
    static int engine_state();

    // ---- The thread's document ----
    // Opens a PDF (0) or fails (2). Any document the thread had open is closed first.
    static int load_document(const std::string& path, const std::string& password);
    // Opens an image file as a one-page source (0) or fails (2).
    static int load_document(const std::string& path);
    // Why the last PDF open on this thread failed (Ok after a success).
    static quarnel::engine::OpenStatus last_open_status();
    // The calling thread's cancel poll: asked while page content runs (renders, text), so a long
    // page stops when the conversion is cancelled. Applies to the open document and every later
    // one of the thread until replaced; an empty function removes it.
    static void set_cancel_poll(std::function<bool()> poll);
    // Whether load_page collects the page's fonts into the thread's font manager (the default). A
    // caller that only renders pages (the image format) turns it off: the fonts, and the text page
    // they are read from, are then never built.
    static void set_collect_page_fonts(bool collect);
    // Hands the open document to the caller and resets the thread's document state.
    static ScopedPdfDocument take_document();
    static void close_document();
    // Page count of the open PDF; 0 when none (or an image source) is open.
    static int get_page_count();
    // A number that tells apart every PDF opened in the process (0 when none is open): caches that
    // key on object numbers belong to one of them.
    static std::uint64_t get_document_serial();
    // The open PDF, null when none.
    static const quarnel::engine::Document* get_document();
    // The destination named `name` in the open PDF, as find_named_destination gives it. The
    // document's name tree is read once while the document stays open, not once per page of
    // links. Null when there is none or no PDF is open.
    static quarnel::engine::ObjRef find_named_destination(const std::string& name);

    // Moves the thread's font manager out (the thread keeps an empty one).
    static font::FontManager get_font_manager();
    // The thread's font manager itself.
    static font::FontManager& get_font_manager_ref();
    // The thread's FreeType library, created on first use; null when FreeType cannot start.
    static FT_Library get_ft_library();

    // ---- Pages ----
    // Loads the 0-based page as the thread's current page; null on failure.
    static const quarnel::engine::Page* load_page(int page_index, bool repair_widgets = true);
    static void close_page();
    static void close_page(const quarnel::engine::Page* page);
    static const quarnel::engine::Page* get_page();
    // The text-layer snapshot of the current page, made once per loaded page (the page fonts
    // and the page's text are read from the same one); null without a current page.
    static const PdfTextPageFacts* get_page_text_facts();
    static float get_page_width();
    static float get_page_height();
    // 1-based number of the page loaded last (1 for an image source).
    static int get_current_page_index();
    // Crop box, else media box, else (0, 0, width, height): left, bottom, right, top.
    static std::array<float, 4> get_page_rect();

    // The current page in exactly width x height BGR pixels; empty when not possible.
    static cv::Mat render_page_image(int width, int height, bool no_smooth_images);
    // Renders the analysis image (1536 pixels on the longer side) into the thread's cache.
    static void render_page_image();
    // The analysis image, rendered on first request.
    static cv::Mat& get_page_hd_image();
    // The analysis image moved out as packed rows (BGR): the thread keeps no copy of it. When none
    // is cached it is rendered and decoded straight into `pixels`. False (and `pixels` empty) when
    // there is no page or it cannot be drawn.
    static bool take_page_hd_image(std::vector<std::uint8_t>& pixels, int& width, int& height, int& channels);
    // A new image of the page at `scale` pixels per point (an image source scaled by `scale`).
    static cv::Mat get_page_hd_image(float scale);

    // ---- Page content collection ----
    // Fills `doc.page_index_by_object` from the page tree of the open PDF.
    static void get_obj_page_map_for_document(olvan::common::Document& doc);
    // Sets each char's source object id and paint order from the index, then empties the
    // per-char source list.
    static void attach_page_text_source_order(olvan::common::Page& page, const PdfPageObjectIndex& index);
    // Index of the current page; null when no page is loaded.
    static std::unique_ptr<PdfPageObjectIndex> create_page_object_index(const PdfSourceFileFingerprint& fingerprint);

    // ---- Outlines ----
    static std::vector<olvan::common::Outline> get_outlines();

    // ---- Page text ----
    // Engine source id of the text object of each extracted char, indexed by Char::source_index
    // (0 none). Filled by the page text extraction, consumed by attach_page_text_source_order.
    static std::vector<std::uint32_t>& text_char_source_ids();
    // (declarations of the page text extraction go here)
    // Replaces page.spans by the spans of the current page, in reading order. `document` is not
    // read. Fills text_char_source_ids().
    static void get_page_text(olvan::common::Page& page, olvan::common::Document& document);
    // Decides horizontal (1) or vertical (2) reading for the page and sets every span's direction.
    static int cal_orietation(std::vector<olvan::common::TextSpan>& spans, std::vector<olvan::common::Object>& regions);
    // True when the current page looks like a scan: little real text, much painted area.
    static bool is_image_page();
    // Repairs spans whose glyphs have no Unicode value (OCR of the page image, else list symbols).
    static void update_span(void* ocr_handle, olvan::common::Page& page);
    // Reads the text of a small crop of the page image with an OCR handle (empty when nothing is
    // read). The vision adapter, which sits above PDF reading, installs it; without one glyphs
    // without Unicode are only matched to list symbols.
    using GlyphOcrFn = std::string (*)(void* ocr_handle, const cv::Mat& crop);
    static void set_glyph_ocr(GlyphOcrFn fn);
    // A copy of a crop as the glyph reader takes it: a crop whose larger side is under 50 pixels
    // is enlarged twice (bicubic), since the reader finds no letters in so few pixels.
    static cv::Mat enhance_image_for_ocr(const cv::Mat& crop);
    // Rebuilds the current page's map of glyphs without Unicode to list symbols.
    static void cal_list_symbol();
    static std::unordered_map<wchar_t, CharMap> get_no_unicode_map();
};

}  // namespace quarnel::base
