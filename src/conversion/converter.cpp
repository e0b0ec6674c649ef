/*
 * Holds what converters of all formats share: settling the options, output path and OCR setup on
 * construction, releasing them on destruction, and the bookkeeping for cancelling, progress and
 * page limits. The conversion routine constructs a converter, may hand it an open document, sets
 * the host's callbacks and runs the stages until one returns a non-zero code. The step functions
 * with empty bodies do nothing, and those that return a result code report success, so a run
 * passes through them unchanged. Cancelling is recorded in two flags that the final progress
 * report checks.
 */
#include "conversion/converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "conversion/ocr_line_registry.h"
#include "fonts/font_fallback_base.h"
#include "graphics/pdf_image.h"
#include "layout/algorithm.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "vision/vistrel_model.h"

namespace quarnel::common {

using base::ConvertOptions;
using base::InternalConvertOptions;
using olvan::common::Document;
using olvan::common::Object;
using olvan::common::Page;
using quarnel::base::PDFManager;
using utils::FileManager;
using utils::QELAlgorithm;

std::mutex Converter::mutex_;

namespace {

// The pages' own pictures may be kept only by a format that lays its text over the page picture.
void limit_source_pages(const FormatTraits& traits, ConvertOptions& o) {
    // Without both the trait and the option the request is dropped without a log line.
    if (!(traits.layout.text_over_page_picture && o.layout_flag_3)) o.keep_source_pages = false;
}

}  // namespace

// The order of the steps counts. The format's own adjustment comes after the general limit and so
// has the last word on it, and before the scale check, so a scale it sets is checked as well. A
// filesystem error thrown while the output is settled becomes the "not written" code in the
// conversion routine.
Converter::Converter(const std::string& input_path, const std::string& password, const std::string& output_path_arg,
                     const FormatTraits& format, const InternalConvertOptions& opts)
    : traits(format), options(opts) {
    document.input_path = input_path;
    document.password = password;

    limit_source_pages(traits, options);
    if (traits.adjust_options != nullptr) traits.adjust_options(options);

    // The render scale reaches integer pixel sizes later: keep it finite and in range.
    const float scale = base::sanitize_image_scale(options.image_scale);
    // NaN is unequal to every number and is therefore replaced too. The trait decides only about
    // the warning; the corrected scale is used either way.
    if (scale != options.image_scale || std::isnan(options.image_scale)) {
        if (traits.reports_image_scale) {
            log_warning("Image scale adjusted. requested={}, used={}", options.image_scale, scale);
        }
        options.image_scale = scale;
    }

    file_manager.set_input_file(input_path);
    output_path = file_manager.set_output_directory(options, traits.output_naming, output_path_arg);

    // Derived after the format's adjustment, so its changes to the OCR switch or mode are taken
    // into account and a value set for this field earlier is overwritten.
    options.ocr_updates_pdf_text = options.enable_ocr && (options.ocr_mode == 0 || options.ocr_mode == 2);

    if (options.enable_ocr) {
        // std::min would let a negative count through, and the range below would end before it
        // starts. The check stands ahead of creating the OCR model because a constructor that
        // throws runs no destructor to release it.
        if (options.ocr_language_count < 0) {
            throw std::length_error("negative OCR language count");
        }
        const int count = std::min(options.ocr_language_count, base::kMaxOcrLanguages);
        std::vector<int32_t> languages(options.ocr_languages, options.ocr_languages + count);
        // Has to be recorded before the default language is filled in; afterwards the list is
        // never empty.
        ocr_languages_given = !languages.empty();
        if (languages.empty()) {
            languages.push_back(base::kDefaultOcrLanguage);
            // The default goes into the options as well, so code that reads the languages there
            // sees the same one as the OCR model.
            options.ocr_language_count = 1;
            options.ocr_languages[0] = base::kDefaultOcrLanguage;
        }

        fontfallback::FontQuery query;
        query.family.reset();
        query.weight = 400;
        query.italic = false;
        query.generic_family = fontfallback::GenericFamily::SansSerif;
        // Only the first language chooses the fallback font, even when several are given. Finding
        // none is no error: the font file then keeps its earlier value.
        query.languages = {
            static_cast<fontfallback::Language>(QELAlgorithm::ocr_language_to_ff_language(languages.front()))};
        if (auto found = fontfallback::ResolveFontFallback(query)) {
            if (!found->file_path.empty()) ocr_fallback_font_file = found->file_path;
        }

        // The conversion's own OCR model for its languages; without a vision model the handle
        // stays null and OCR finds no text (a host OCR pair needs none).
        std::vector<model::OCRLanguage> wanted(languages.begin(), languages.end());
        (void)model::VistrelModel::get_instance().create_ocr_model(&ocr_handle, wanted);
        // Glyphs without Unicode in the PDF's text are read with it too.
        PDFManager::set_glyph_ocr(
            [](void* handle, const cv::Mat& crop) { return model::VistrelModel::get_instance().ocr(handle, crop); });
    }
}

// The thread's cache of image rasters serves one conversion; its memory and spill files go with
// the converter, and so does a document handed over that stage 1 never took.
Converter::~Converter() {
    if (adopted_document) PDFManager::close_document();
    base::PDFImage::clear_source_raster_cache();
    model::VistrelModel::get_instance().release_ocr_model(&ocr_handle);
    // Done while `this` still identifies the converter: once its memory is freed, a new converter
    // may get the same address.
    release_ocr_source_line_registries(this);
}

// Success makes the conversion routine go straight on to saving; a non-zero code from here would
// end the run before that.
int Converter::prepare_document_for_save() { return base::kSuccess; }
int Converter::run_document_passes() { return base::kSuccess; }

int Converter::begin_document_layout() { return base::kSuccess; }

void Converter::prepare_pages_for_layout() {}

void Converter::before_page_paths(Page&, int) {}

void Converter::after_page_paths(Page&) {}

void Converter::before_page_layout(Page&) {}

void Converter::after_page_layout(Page&) {}

bool Converter::resolve_document_text_span_fonts(bool) { return true; }

int Converter::take_laid_out_page(std::size_t) { return base::kSuccess; }

// An rvalue reference that isn't used moves nothing, so the caller's outlines stay as they are.
void Converter::set_outlines(std::vector<olvan::common::Outline>&&) {}
void Converter::drop_buried_source_paths_for_format(int, unsigned int) {}
// For a class with `format_traits()` the conversion routine reads the same trait before the PDF is
// opened, to decide whether to take the file's fingerprint, so the two answers have to agree.
bool Converter::needs_pdf_source_object_index() const { return traits.reads_source_objects; }
// The index is passed by value, so its ownership ends here and it is destroyed when the call is
// over. The same holds for the ledger in the next function.
void Converter::capture_page_source_objects_for_format(const Page&, int, std::unique_ptr<base::PdfPageObjectIndex>) {}
void Converter::capture_page_paths_for_format(Page&, int, const std::vector<base::PathSourceConsumptionEvent>&,
                                              std::unique_ptr<base::PathSourceLineageLedger>) {}
void Converter::remove_merged_pages_for_format(const std::vector<unsigned long>&) {}
int Converter::try_handle_page_paths_for_format(Page&, int, const std::vector<Object>&) { return 0; }
int Converter::try_handle_path_group_for_format(Page&, const olvan::common::PathGroup&, int, int,
                                                const std::vector<Object>&) {
    return 0;
}
void Converter::apply_page_layout_scale_for_format(int, float) {}

// Without a host function nothing is ever cancelled. The flags stay set once the host has said
// yes, and they suppress the final progress report.
bool Converter::poll_cancel() {
    if (cancel != nullptr && cancel()) {
        running = false;
        cancelled = true;
        return true;
    }
    return false;
}

// Each page is listed and logged once, with the first reason given. A list that isn't empty turns
// an otherwise successful run into the page limit code.
void Converter::note_page_limit(int page_number, const char* why) {
    if (std::find(pages_past_limits.begin(), pages_past_limits.end(), page_number) != pages_past_limits.end()) return;
    pages_past_limits.push_back(page_number);
    log_warning("Page {} {}. page={}", page_number, why, page_number);
}

bool Converter::save_step_cancelled(std::size_t done, std::size_t total) {
    return utils::page_step_cancelled(done, total, [this] { return poll_cancel(); });
}

// Pages are written early only in unbroken order: with two written, index 2 may go now, while
// index 3 has to wait for it.
bool Converter::writes_laid_out_page_now(std::size_t index) const {
    return !options.split_pages && index == pages_written_early && index < document.pages.size();
}

// Call it once for each page, after its output is written: the page's content is released here,
// and the raised count lets the next index through.
void Converter::laid_out_page_written(std::size_t index) {
    olvan::common::release_page_content(document.pages[index]);
    ++pages_written_early;
}

// Mode 3 reads every page by OCR, mode 0 none, and the other modes only picture pages. For a
// picture page, mode 2 thus gives true and mode 0 false.
bool Converter::reads_page_by_ocr(const ConvertOptions& o, bool picture_page) {
    if (!o.enable_ocr) return false;
    if (o.ocr_mode == 3) return true;
    return o.ocr_mode != 0 && picture_page;
}

void Converter::report_conversion_complete() {
    if (progress == nullptr || !running || cancelled || selected_pages.empty()) return;
    const int n = static_cast<int>(selected_pages.size());
    progress(n, n);
}

// A picture counts as one page without being opened. A PDF is loaded and closed again on each
// call, as the count isn't kept.
int Converter::get_page_count() const {
    if (FileManager::is_image(document.input_path)) return 1;
    PDFManager::load_document(document.input_path, document.password);
    const int count = PDFManager::get_page_count();
    PDFManager::close_document();
    return count;
}

// Counts anew on each call. Only tables in the columns of sections are seen, not those directly in
// a page's block list or in its frames.
bool Converter::have_table() {
    table_count = 0;
    for (const Page& page : document.pages) {
        for (const auto& section : page.sections) {
            for (const auto& column : section.columns) {
                for (const auto& object : column.objects) {
                    if (object.get_table() != nullptr) ++table_count;
                }
            }
        }
    }
    return table_count > 0;
}

std::string Converter::get_temp_directory() const {
    return utils::StringUtils::path_to_u8str(utils::StringUtils::u8str_to_path(file_manager.get_temp_directory()));
}

void Converter::collect_bookmarks(Document& doc) {
    if (doc.link_targets.empty()) return;
    for (Page& page : doc.pages) {
        // Link targets are keyed by 0-based page while `page_index` starts at 1: the page with
        // index 3 looks up key 2.
        auto it = doc.link_targets.find(page.page_index - 1);
        if (it == doc.link_targets.end()) continue;
        // Points are appended to those the page already has, so a second call for the same
        // document would add them twice.
        page.bookmark_points.insert(page.bookmark_points.end(), it->second.begin(), it->second.end());
        // Tying each point to the first object below it is part of the layout passes.
    }
}

}  // namespace quarnel::common
