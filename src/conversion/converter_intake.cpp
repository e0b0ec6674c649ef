// Stage 1 of the converter: document intake. An image input becomes one page read by OCR; a PDF
// (the one the conversion routine opened, or opened here) gives its selected pages, and every
// selected page is read (text, page rasters, source-object index), analysed and appended in
// selection order, with cancel polling and progress reports.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "conversion/converter.h"
#include "graphics/cv_utils.h"
#include "graphics/pdf_page_content.h"
#include "graphics/pdf_path_utils.h"
#include "pdf/page_limits.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"
#include "utils/page_selection.h"
#include "vision/vistrel_model.h"

namespace quarnel::common {

using base::ConvertOptions;
using olvan::common::ImageObject;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PathObject;
using olvan::common::Rect;
using olvan::common::TextSpan;
using quarnel::base::PathSourceConsumptionEvent;
using quarnel::base::PathSourceLineageLedger;
using quarnel::base::PDFManager;
using quarnel::base::PdfPageContent;
using quarnel::base::PdfPageObjectIndex;
using quarnel::base::PdfSourceFileFingerprint;
using quarnel::base::ScopedPdfDocument;
using utils::FileManager;
using utils::QelCVUtils;

namespace {

// Moves a font manager with its face chooser set aside: the manager's own move copies the chooser,
// whose caches grow with the document. The chooser moves on with the rest; `from` keeps an empty
// one.
void move_font_manager(font::FontManager& to, font::FontManager& from) {
    font::FontAdjuster chooser;
    std::swap(chooser, from.adjuster);
    to = std::move(from);
    std::swap(to.adjuster, chooser);
}

// Longer side in pixels of the page raster every PDF page gets first.
constexpr float kPageRasterSide = 1536.0f;
// Use factor that spills any raster, whatever its size.
constexpr uint64_t kAlwaysSpill = QelCVUtils::kSpillThreshold;
// Longer side in pixels of the full-page raster kept by searchable PDF and OFD.
constexpr float kFullPageRasterSide = 2048.0f;

std::string text_field(const char (&field)[base::kOptionTextSize]) {
    return std::string(field, strnlen(field, base::kOptionTextSize));
}

bool any_analysis(const ConvertOptions& o) { return o.enable_ocr || o.enable_ai_layout || o.enable_ai_table; }

// OCR turns or dewarps the analysis image before reading it.
bool ocr_preprocessing(const ConvertOptions& o) { return o.enable_ocr && (o.auto_orientation || o.dewarp); }

// Moves every span whose angle is not exactly 0 (NaN included) to `rotated`, keeping the order
// of both lists.
// A single glyph turned half a turn that still stands on its baseline, its ink above it, is an
// upright letter painted mirrored (the reversed E of a logo): it reads with its line. A longer
// mirrored run (a reflected phrase) keeps its own frame, which reads it in painting order.
bool mirrored_upright(const TextSpan& span) {
    if (!(std::fabs(std::fabs(span.angle) - 3.14159265f) < 0.01f) || span.chars.size() != 1) return false;
    for (const auto& c : span.chars) {
        const float h = c.box.bottom - c.box.top;
        if (!c.box.is_valid() || !(h > 0.0f) || !std::isfinite(c.origin.y)) return false;
        if (!(c.box.bottom <= c.origin.y + 0.35f * h && c.box.top < c.origin.y - 0.5f * h)) return false;
    }
    return true;
}

void partition_rotated_spans(std::vector<TextSpan>& spans, std::vector<TextSpan>& rotated) {
    // The upright spans move up in place, in their order: only the turned ones are taken out.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        TextSpan& span = spans[i];
        if (mirrored_upright(span)) {
            // Read left to right: each glyph starts at the left of its ink, its advance unknown.
            span.angle = 0.0f;
            for (auto& c : span.chars) {
                c.origin.x = c.box.left;
                c.loose_right = std::numeric_limits<float>::quiet_NaN();
            }
        }
        if (span.angle == 0.0f) {
            if (kept != i) spans[kept] = std::move(span);
            ++kept;
        } else {
            rotated.push_back(std::move(span));
        }
    }
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(kept), spans.end());
}

// Shapes in paint order; an unknown order (-1, all bits set as unsigned) sorts last and equal
// orders keep their sequence.
void sort_shapes_by_paint_order(std::vector<PathObject>& shapes) {
    std::stable_sort(shapes.begin(), shapes.end(), [](const PathObject& a, const PathObject& b) {
        return static_cast<uint32_t>(a.object_index) < static_cast<uint32_t>(b.object_index);
    });
}

void release_image(ImageObject& image) {
    QelCVUtils::clear_image_object_data(image);
    image.rect = Rect{};
}

// A long document keeps every page from its reading to its layout, so the pixels of its
// pictures would all be held at once. Plain text never reads them, and JSON and OFD only when
// they write their package: the pictures of the page's own list lose theirs (plain text) or wait
// in temporary files read back transparently (JSON, HTML, Word, OFD). A picture with an alpha channel keeps its pixels
// until the page is laid out, which looks at them to tell whether it hides a header or a footer.
void release_read_picture_pixels(Page& page, FormatTraits::PictureWait wait) {
    for (ImageObject& image : page.images) {
        if (image.channels != 4) Converter::release_picture_pixels_until_save(image, wait);
    }
}

// Closes the thread's document on the way out of the PDF route unless told otherwise.
class DocumentGuard {
public:
    ~DocumentGuard() {
        if (armed_) PDFManager::close_document();
    }
    void disarm() { armed_ = false; }

private:
    bool armed_ = true;
};

// The host's cancel reaches the page reader while the pages are read: a long page's content
// stops as soon as it is asked for.
class EngineCancelScope {
public:
    explicit EngineCancelScope(std::function<bool()> poll) { PDFManager::set_cancel_poll(std::move(poll)); }
    ~EngineCancelScope() { PDFManager::set_cancel_poll({}); }
    EngineCancelScope(const EngineCancelScope&) = delete;
    EngineCancelScope& operator=(const EngineCancelScope&) = delete;
};

}  // namespace

int Converter::parse_document_original_data() {
    if (!FileManager::is_image(document.input_path)) return parse_pdf_original_data(nullptr);
    return parse_image_input();
}

int Converter::parse_image_input() {
    if (poll_cancel()) return base::kCancelled;
    image_input = true;

    // An unreadable picture leaves the raster empty; the analysis image or the OCR intake below
    // refuses it.
    PDFManager::load_document(document.input_path);

    Page page;
    page.page_index = 1;
    page.width = PDFManager::get_page_width();
    page.height = PDFManager::get_page_height();
    QelCVUtils::mat_to_image_object(PDFManager::get_page_hd_image(), page.page_image, Rect{});

    if (const int rc = prepare_page_analysis_image(page); rc != 0) return rc;
    if (!options.enable_ocr) {
        // A picture carries no text layer: without OCR its page converts without any text.
        log_warning(
            "The picture has no text layer; its page is converted without text. OCR (enable_ocr, "
            "qelpdf --ocr) reads it. path={}",
            document.input_path);
    }
    if (const int rc = parse_image_original_data(page); rc != 0) return rc;

    std::vector<Object> detections;
    process_page_image_operations(page, detections, nullptr, nullptr, nullptr);

    if (layout_needs().text_over_page_picture) {
        if (options.include_images && ((options.keep_source_pages && options.layout_flag_3) || !options.enable_ocr)) {
            page.images.push_back(page.page_image);
        }
    }

    page_detections.push_back(std::move(detections));
    document.pages.push_back(std::move(page));
    return base::kSuccess;
}

int Converter::prepare_page_analysis_image(Page& page) {
    if (!any_analysis(options)) return base::kSuccess;
    // The layout model alone reads the page at its own 1536-pixel side, which the page raster
    // already has: a sharper render would only be scaled down again.
    const ConvertOptions& o = options;
    const bool layout_only = o.enable_ai_layout && !o.enable_ocr && !o.enable_ai_table && !o.formula_as_image;
    if (layout_only && !image_input && QelCVUtils::has_image_data(page.page_image)) return base::kSuccess;
    if (const int rc = QelCVUtils::prepare_page_analysis_image(page, image_input); rc != 0) {
        return rc;
    }
    return preprocess_ocr_image(page);
}

int Converter::resolve_page_selection(const ConvertOptions& options, int page_count, std::vector<int>& pages) {
    const std::string text = text_field(options.page_ranges);
    utils::PageSelection selection = utils::parse_page_selection(text, page_count);
    pages = std::move(selection.pages);
    if (selection.ok()) return base::kSuccess;
    log_error("Page selection refused: {}. page_ranges=\"{}\", page_count={}", selection.error, text, page_count);
    return base::kInvalidArgument;
}

int Converter::select_pages_of_open_document() {
    const int page_count = PDFManager::get_page_count();
    if (page_count < 1) {
        log_error("Open PDF produced no pages. path={}", document.input_path);
        return base::kNothingToConvert;
    }
    if (options.selected_pages.empty()) {
        return resolve_page_selection(options, page_count, selected_pages);
    }
    selected_pages = options.selected_pages;
    return base::kSuccess;
}

int Converter::parse_pdf_original_data(ScopedPdfDocument* keep) {
    // A document the conversion routine opened is this stage's to close from here on.
    const bool adopted = std::exchange(adopted_document, false);
    const PdfSourceFileFingerprint taken_before_open = std::exchange(adopted_fingerprint, PdfSourceFileFingerprint{});
    if (poll_cancel()) {
        if (adopted) PDFManager::close_document();
        return base::kCancelled;
    }
    const std::string& path = document.input_path;
    const bool wants_index = needs_pdf_source_object_index();

    // The source-object index needs the file's fingerprint taken around an open: the routine's,
    // when it took the first one before it opened the document, else an open of this stage's own.
    const bool reopen = !adopted || (wants_index && !taken_before_open.valid);
    PdfSourceFileFingerprint first;
    if (wants_index) first = reopen ? base::make_pdf_source_file_fingerprint(path) : taken_before_open;

    if (reopen) PDFManager::load_document(path, document.password);
    DocumentGuard guard;
    const EngineCancelScope engine_cancel([this] { return poll_cancel(); });

    source_fingerprint = PdfSourceFileFingerprint{};
    if (wants_index) {
        const PdfSourceFileFingerprint second = base::make_pdf_source_file_fingerprint(path);
        if (first.valid && second.valid && first == second) {
            source_fingerprint = second;
        } else {
            log_debug("Source object fingerprint unavailable. reason=file-changed-during-open path={}", path);
        }
    }

    if (traits.reads_outlines) set_outlines(PDFManager::get_outlines());

    if (const int rc = select_pages_of_open_document(); rc != base::kSuccess) return rc;
    log_info("PDF document opened for conversion. path={}, page_count={}, selected_pages={}", path,
             PDFManager::get_page_count(), selected_pages.size());

    document.pages.reserve(selected_pages.size());
    page_detections.reserve(selected_pages.size());

    const ConvertOptions& o = options;
    const bool searchable = layout_needs().text_layer_only;
    const bool keeps_full_page =
        layout_needs().text_over_page_picture && o.keep_source_pages && o.layout_flag_3 && o.include_images;

    // Without a pass across pages before the layout, each page is laid out as soon as it is read
    // (the font records it is fitted with are the reader's, the pages before it included); its
    // glyphs then never wait.
    const bool lay_out_now = traits.lays_out_while_reading && !o.enable_ocr && keep == nullptr;
    pages_laid_out = 0;
    const bool packs_glyphs = (traits.packs_read_glyphs || packs_glyphs_until_save()) && !o.enable_ocr && !lay_out_now;
    page_glyphs.clear();
    glyph_wait.reset();
    if (packs_glyphs) page_glyphs.reserve(selected_pages.size());
    const GlyphPacking glyph_packing = traits.compact_glyphs ? GlyphPacking::varint : GlyphPacking::deflate;

    // The memory of a page's rasters serves the next page's once the page lets go of them:
    // fresh memory for each would be cleared by the system page by page. Only memory that the
    // next page takes is kept.
    std::vector<uint8_t> spare_page_pixels;
    std::vector<uint8_t> spare_rule_pixels;
    const bool page_image_taken = !any_analysis(o);
    // Without analysis steps the page raster is read only by the JSON package and by formulas
    // kept as pictures; it is drawn (and sent through its JPEG round trip) only for them.
    const bool reads_page_raster_without_analysis =
        o.formula_as_image || (traits.writes_page_rasters && o.include_images);
    const bool reads_page_raster = any_analysis(o) || reads_page_raster_without_analysis;
    const auto recycle = [](ImageObject& image, std::vector<uint8_t>& spare, bool taken) {
        if (taken && !image.is_spilled && image.pixels.capacity() > spare.capacity()) {
            spare.swap(image.pixels);
            spare.clear();
        }
        release_image(image);
    };

    // A page that cannot be read (a damaged object) is left out; the others still convert.
    std::vector<int> unreadable;
    const std::vector<int> wanted = selected_pages;
    for (const int u : wanted) {
        if (poll_cancel()) return base::kCancelled;
        const base::PageLimitScope limits(u + 1, &pages_past_limits);

        if (PDFManager::load_page(u, keep == nullptr) == nullptr) {
            log_error("Load page failed during conversion. page={}", u + 1);
            note_page_limit(u + 1, "cannot be read (a damaged page) and is left out");
            unreadable.push_back(u);
            continue;
        }

        Page page;
        page.page_index = u + 1;
        page.width = PDFManager::get_page_width();
        page.height = PDFManager::get_page_height();
        const float longer = std::max(page.width, page.height);
        if (!(longer > 0.0f)) {
            log_error("Invalid page size during conversion. page={} w={} h={}", u + 1, page.width, page.height);
            return base::kNothingToConvert;
        }
        const Rect page_rect{0.0f, 0.0f, page.width, page.height};

        // The page raster (longer side 1536 pixels), and a copy of it for layout intake before
        // the analysis image replaces it.
        // Only the vision model reads that copy (a host's layout function gets the analysis
        // image): without it no second page raster is held.
        const bool ocr_route = o.enable_ocr && (o.ocr_mode == 3 || (o.ocr_mode != 0 && PDFManager::is_image_page()));
        const bool vision_layout = o.enable_ai_layout && !(ai_layout != nullptr && ai_layout_result != nullptr);
        ImageObject raw_page_image;
        // Layout reading alone reads a page with a text layer from its words, rules and
        // pictures: its raster is drawn only for a page without text, once the text is read
        // (the page stays open for that), or where a format keeps it.
        const bool layout_alone = vision_layout && !o.enable_ocr && !o.enable_ai_table && !o.formula_as_image &&
                                  !image_input && !searchable && !reads_page_raster_without_analysis;
        bool raster_deferred = false;
        if (layout_alone && !PDFManager::is_image_page()) {
            raster_deferred = true;
            page.image_scale = 1.0f / (kPageRasterSide / longer);
        } else if (!(searchable && o.keep_source_pages && any_analysis(o))) {
            // Without analysis steps the page takes the reader's raster itself, so that a page
            // is held once while it is read; the analysis steps read the reader's cache, which
            // then keeps its own copy. A page read by OCR takes it only for the vision model's
            // copy: the analysis image replaces it before anything reads it, and the reader
            // draws it only if a later step asks for it.
            const bool copy_for_vision = vision_layout && !ocr_preprocessing(o);
            if (any_analysis(o)) {
                if (!ocr_route || copy_for_vision) {
                    QelCVUtils::mat_to_image_object(PDFManager::get_page_hd_image(), page.page_image, Rect{});
                }
            } else if (reads_page_raster) {
                QelCVUtils::take_page_image_object(page.page_image, Rect{}, &spare_page_pixels);
            }
            page.image_scale = 1.0f / (kPageRasterSide / longer);
            if (copy_for_vision) raw_page_image = page.page_image;
        }

        // With OCR on, a page the recogniser does not read is analysed on the page raster, as
        // without OCR: the finer analysis image serves the recogniser, the glyph reading of text
        // without character codes, the table and formula steps, the OCR preprocessing and the
        // formats that keep the analysis raster.
        const bool fine_analysis = !o.enable_ocr || ocr_route || options.ocr_updates_pdf_text || o.enable_ai_table ||
                                   o.formula_as_image || ocr_preprocessing(o) || searchable ||
                                   traits.keeps_analysis_raster;
        if (fine_analysis && !raster_deferred) {
            if (const int rc = prepare_page_analysis_image(page); rc != 0) {
                // A drawing stopped by a cancel is the cancel.
                if (cancelled || poll_cancel()) return base::kCancelled;
                // A page whose drawing passed its work budget has no analysis image: it is given
                // up, and the other pages still convert.
                const quarnel::engine::Page* source = PDFManager::get_page();
                if (rc != base::kAnalysisImageFailed || source == nullptr || !source->passed_limits()) return rc;
                note_page_limit(u + 1, "passed its work budget while it was drawn and is left out");
                unreadable.push_back(u);
                PDFManager::close_page();
                continue;
            }
        }

        if (keeps_full_page && !ocr_preprocessing(o)) {
            ImageObject full;
            QelCVUtils::mat_to_image_object(PDFManager::get_page_hd_image(kFullPageRasterSide / longer), full,
                                            page_rect);
            if (QelCVUtils::has_image_data(full)) page.images.push_back(std::move(full));
        }

        std::unique_ptr<PdfPageObjectIndex> index;
        std::unique_ptr<PathSourceLineageLedger> ledger;
        std::vector<PathSourceConsumptionEvent> consumption_events;
        if (ocr_route) {
            page.needs_ocr = true;
            if (const int rc = parse_image_original_data(page); rc != 0) return rc;
            if (wants_index) {
                index = PDFManager::create_page_object_index(source_fingerprint);
                ledger = std::make_unique<PathSourceLineageLedger>();
            }
        } else {
            // The page tree does not change while the document is open: one walk serves all
            // pages.
            if (document.page_index_by_object.empty()) {
                PDFManager::get_obj_page_map_for_document(document);
            }
            PDFManager::get_page_text(page, document);
            if (options.ocr_updates_pdf_text) PDFManager::update_span(ocr_handle, page);
            std::vector<Object> no_regions;
            if (PDFManager::cal_orietation(page.spans, no_regions) != 1) {
                page.is_horizontal_text = false;
            }
            page.other_spans.clear();
            partition_rotated_spans(page.spans, page.other_spans);

            PdfPageContent::get_page_freetext(page, document);

            if (wants_index) {
                index = PDFManager::create_page_object_index(source_fingerprint);
                ledger = std::make_unique<PathSourceLineageLedger>();
                if (index) PDFManager::attach_page_text_source_order(page, *index);
            }

            // Plain text writes no picture and, without OCR reading the text inside pictures,
            // never looks at their pixels: each picture would be drawn alone only to be let go.
            const bool pictures_read = traits.reads_pictures || o.enable_ocr;
            if (o.include_images && pictures_read) {
                // Pages laid out as cells leave the page's drawings to the cell layout.
                const bool keep_vector_paths = !lays_out_pages_as_cells();
                const bool detect_transparency = !(searchable && o.keep_source_pages);
                PdfPageContent::get_page_images(page, document, keep_vector_paths, detect_transparency, index.get());
            } else if (!pictures_read) {
                // Text is still judged by what lies under it (white type on a photograph).
                PdfPageContent::get_page_picture_areas(page);
            }
            if (o.include_annotations) PdfPageContent::get_page_annots(page, document);

            // A page of more than 10,000 paths keeps only the raster of its rules.
            if (!page.too_many_paths) {
                PdfPageContent::get_page_paths(page, index.get(), ledger.get(), traits.drops_page_backdrops);
            }
        }

        page.page_image.rect = page_rect;

        if (keeps_full_page && o.enable_ocr && ocr_preprocessing(o)) {
            ImageObject full = page.page_image;
            full.rect = page_rect;
            page.images.push_back(std::move(full));
        }

        page.spans.shrink_to_fit();
        page.other_spans.shrink_to_fit();
        page.paths.shapes.shrink_to_fit();
        page.paths.line_segments.shrink_to_fit();
        sort_shapes_by_paint_order(page.paths.shapes);

        if (o.layout_flag_3) page.too_many_paths = true;

        // Without OCR (which draws its own rule raster) the rules are drawn only for a page
        // whose tables are read, while its source page stays open for the analysis.
        const bool lazy_rules = !searchable && !o.enable_ocr;
        if (lazy_rules) {
            page.table_rule_pending = true;
        } else if (!searchable) {
            QelCVUtils::render_table_path_into(page.table_rule_image, &spare_rule_pixels);
        }

        if (wants_index) {
            if (index) index->release_live_object_lookup();
            capture_page_source_objects_for_format(page, static_cast<int>(document.pages.size()), std::move(index));
        }

        const auto note_limits = [&] {
            const quarnel::engine::Page* source = PDFManager::get_page();
            if (source != nullptr && source->passed_limits()) note_page_limit(u + 1);
        };
        if (!lazy_rules) {
            note_limits();
            PDFManager::close_page();
        }

        if (raster_deferred && !model::page_has_text_layer(page)) {
            QelCVUtils::mat_to_image_object(PDFManager::get_page_hd_image(), page.page_image, Rect{});
            page.page_image.rect = page_rect;
            raw_page_image = page.page_image;
        }

        std::vector<Object> detections;
        process_page_image_operations(page, detections, ledger ? &consumption_events : nullptr, ledger.get(),
                                      QelCVUtils::has_image_data(raw_page_image) ? &raw_page_image : nullptr);
        raw_page_image = ImageObject{};
        if (lazy_rules) {
            page.table_rule_pending = false;
            note_limits();
            PDFManager::close_page();
        }
        capture_page_paths_for_format(page, static_cast<int>(document.pages.size()), consumption_events,
                                      std::move(ledger));

        page_detections.push_back(std::move(detections));
        recycle(page.table_rule_image, spare_rule_pixels, !searchable && !lazy_rules);
        release_read_picture_pixels(page, traits.picture_wait);

        if (poll_cancel()) return base::kCancelled;

        // The analysis raster stays only where the format reads it later: JSON, and searchable
        // PDF or OFD with OCR (a searchable PDF that keeps its source pages excepted).
        // JSON stores it only in its package, and reads it back once at the save: until then it
        // waits in a temporary file, so that a long document does not hold every page raster.
        if (searchable && o.keep_source_pages) {
            QelCVUtils::clear_image_object_data(page.page_image);
        } else if (traits.writes_page_rasters) {
            // A raster that cannot wait in a file (a full temporary folder) waits in memory: the
            // package needs it.
            if (!o.include_images) {
                recycle(page.page_image, spare_page_pixels, page_image_taken);
            } else {
                QelCVUtils::spill_image_object_data(page.page_image, kAlwaysSpill);
            }
        } else if (!(layout_needs().text_over_page_picture && o.enable_ocr)) {
            recycle(page.page_image, spare_page_pixels, page_image_taken);
        }

        // Plain text, JSON and OFD have no steps across pages before the layout, and Word's
        // take each page's glyphs back for their visit: a page's glyphs wait packed until then.
        // Plain text holds no page pictures or document model while its pages wait: its glyphs
        // take the quicker packing.
        if (packs_glyphs) {
            page_glyphs.push_back(glyph_wait.pack(page, glyph_packing));
            pack_read_runs(page_glyphs.back(), page);
        }
        document.pages.push_back(std::move(page));
        const int done = static_cast<int>(document.pages.size());
        const int total = static_cast<int>(selected_pages.size());
        if (progress != nullptr && done < total) progress(done, total);
        utils::report_work_status(utils::WorkPhase::kReadingPages, done, total);

        if (lay_out_now) {
            // The page is laid out with the reader's fonts, lent for the page and handed back. The
            // conversion's own font manager holds nothing the reading needs until every page is
            // read (it takes the reader's at the end), so a move each way does.
            font::FontManager& reader_fonts = PDFManager::get_font_manager_ref();
            move_font_manager(font_manager, reader_fonts);
            const int rc = lay_out_page(document.pages.size() - 1, false);
            move_font_manager(reader_fonts, font_manager);
            if (rc != base::kSuccess) return rc;
            pages_laid_out = document.pages.size();
        }
    }

    if (!unreadable.empty()) {
        if (document.pages.empty()) {
            log_error("No selected page can be read or drawn. path={}", path);
            return base::kNothingToConvert;
        }
        // The selection names the pages the document holds from here on.
        std::vector<int> kept;
        for (const int u : wanted) {
            if (std::find(unreadable.begin(), unreadable.end(), u) == unreadable.end()) kept.push_back(u);
        }
        selected_pages = std::move(kept);
    }

    font_manager = PDFManager::get_font_manager();
    if (!(traits.resolves_recognised_fonts_late && o.enable_ocr)) {
        resolve_document_text_span_fonts(false);
        if (packed_glyphs_lost) return base::kUnexpectedException;
    }

    if (keep != nullptr) {
        // The writer that keeps the document asks no cancel of this stage's.
        PDFManager::set_cancel_poll({});
        *keep = PDFManager::take_document();
        guard.disarm();
    }
    return base::kSuccess;
}

}  // namespace quarnel::common
