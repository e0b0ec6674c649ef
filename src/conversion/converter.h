#pragma once
// The abstract base of every output format. One converter exists per conversion call: the
// conversion routine creates it, hands it the host's callbacks, drives it through four virtual
// stages (parse the document, process the pages, prepare for save, save) and destroys it.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "composition/page_line_fitting.h"
#include "conversion/format_traits.h"
#include "conversion/page_files.h"
#include "conversion/page_glyphs.h"
#include "graphics/pdf_path_utils.h"
#include "model/convert_options.h"
#include "model/layout_needs.h"
#include "model/page_model.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_page_object_index.h"
#include "utils/atomic_file.h"
#include "utils/file_manager.h"
#include "utils/work_status.h"

namespace quarnel::base {
class ScopedPdfDocument;
}

namespace cv {
class Mat;
}

namespace quarnel::utils {
// Whether Word should let line-end punctuation hang past the text edge, judged from the source:
// -1 no evidence, 1 it hangs, 0 it stays inside.
int32_t source_line_end_punctuation_hanging_decision(const std::vector<olvan::common::Page>& pages);
// The same decision over pages whose content is held packed between passes: `open_page(page,
// true)` opens a page before it is read and `open_page(page, false)` packs it again.
int32_t source_line_end_punctuation_hanging_decision(std::vector<olvan::common::Page>& pages,
                                                     const std::function<void(olvan::common::Page&, bool)>& open_page);
// The evidence of one page for that decision: adds its lines whose end mark hangs past the
// text edge to `hanging` and those whose mark stays inside to `inside`.
void count_line_end_punctuation(const olvan::common::Page& page, int& hanging, int& inside);
// The decision from the counts of every page.
int32_t line_end_punctuation_hanging_decision(int hanging, int inside);
}  // namespace quarnel::utils

namespace quarnel::common {

class Converter {
public:
    using CancelFn = bool (*)();
    using ProgressFn = void (*)(int, int);
    using RequestFn = bool (*)(const char*);
    using ResultFn = const char* (*)();

    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    virtual ~Converter();

    // Stage 1: the input becomes the document's pages (image input: one page; PDF: the selected
    // pages in selection order), with cancel polling and progress reports.
    virtual int parse_document_original_data();
    // Stage 2: `process_page` on every page in document order, then (Word) the document passes.
    // 0 done; 1 the host cancelled (the remaining pages are left as they are and nothing is to
    // be saved); 60 a format's path hook failed, or the Word span fonts could not be resolved.
    virtual int process_pages();
    // Stage 3: format preparation before saving (nothing in the base).
    virtual int prepare_document_for_save();
    // Stage 4: the format writes its output.
    virtual int save_document() = 0;

    // Format hooks of stages 1 and 2; the base versions take nothing. The outline is read and
    // handed over only when the format's traits say it reads it.
    virtual void set_outlines(std::vector<olvan::common::Outline>&& outlines);
    virtual void drop_buried_source_paths_for_format(int page_index, unsigned int paint_order_bound);
    // The source-object index is wanted (the base answers the format's traits).
    virtual bool needs_pdf_source_object_index() const;
    // Receives the source-object index of each converted page (its position among the converted
    // pages) before the PDF page is closed; only called when the format asks for the index.
    virtual void capture_page_source_objects_for_format(const olvan::common::Page& page, int page_position,
                                                        std::unique_ptr<base::PdfPageObjectIndex> index);
    // Receives each converted page's path lineage ledger (null when the format does not ask for
    // the source-object index) and the source paths layout intake consumed, after layout intake.
    virtual void capture_page_paths_for_format(olvan::common::Page& page, int page_position,
                                               const std::vector<base::PathSourceConsumptionEvent>& consumption_events,
                                               std::unique_ptr<base::PathSourceLineageLedger> ledger);
    virtual void remove_merged_pages_for_format(const std::vector<unsigned long>& removed);
    // 1: the format took the page's paths; 0: it did not; 2: it failed.
    virtual int try_handle_page_paths_for_format(olvan::common::Page& page, int page_index,
                                                 const std::vector<olvan::common::Object>& detections);
    // 1: the format took the group; 0: it did not (the group is rasterised); 2: it failed.
    virtual int try_handle_path_group_for_format(olvan::common::Page& page, const olvan::common::PathGroup& group,
                                                 int page_index, int path_position,
                                                 const std::vector<olvan::common::Object>& detections);
    virtual void apply_page_layout_scale_for_format(int page_index, float scale);
    // Which glyphs of the laid-out pages stage 4 reads: all of them, only the first and last
    // glyph of each run, or none. The others go as soon as a page is laid out (a long document
    // would otherwise hold them all).
    enum class SaveGlyphs { kAll, kRunEdges, kNone };
    virtual SaveGlyphs glyphs_read_at_save() const { return SaveGlyphs::kAll; }
    // True when nothing between a page's layout and its save reads the page's glyphs: they then
    // wait packed from the layout to the save, which takes each page's back with
    // `restore_packed_glyphs` just before it writes the page.
    virtual bool packs_glyphs_until_save() const { return false; }
    // Word: true when the body glyphs of a laid-out page wait packed from then on (the header
    // and footer bands and the list markers keep theirs); each later step over the pages takes a
    // page's back while it works on it, and the writer takes each page's just before it writes it.
    virtual bool packs_fitted_glyphs() const { return false; }
    // Word: true when the body runs of a read page wait packed beside its packed glyphs until
    // its layout (each step before it that reads the page takes them back with the glyphs).
    virtual bool packs_read_runs() const { return false; }
    // Stage 2 hands over each page once it is laid out, by its position in the document's page
    // list, in document order (Word: after its document passes never). A format whose writer
    // needs nothing from the other pages to write one may write it there and let the page go;
    // 0, or a code that ends stage 2.
    virtual int take_laid_out_page(std::size_t index);

    void set_progress(ProgressFn fn) { progress = fn; }
    void set_cancel(CancelFn fn) { cancel = fn; }
    void set_ai_ocr_callback(RequestFn request, ResultFn result) {
        ai_ocr = request;
        ai_ocr_result = result;
    }
    void set_ai_layout_callback(RequestFn request, ResultFn result) {
        ai_layout = request;
        ai_layout_result = result;
    }
    void set_ai_table_callback(RequestFn request, ResultFn result) {
        ai_table = request;
        ai_table_result = result;
    }

    // The final progress report (n, n) after a successful save: only when a progress function is
    // set, the run was neither stopped nor cancelled and pages were selected.
    void report_conversion_complete();

    // 1 for an image input, else the page count of the PDF (0 when it cannot be opened).
    int get_page_count() const;

    // The page selection of `options` resolved against `page_count`: 0 with the pages, or 80
    // (pages left empty) with an Error line that says why the text was refused.
    static int resolve_page_selection(const base::ConvertOptions& options, int page_count, std::vector<int>& pages);

    // The conversion routine opened the input PDF on this thread: stage 1 reads that document
    // instead of opening it again, and closes it. A converter that never runs stage 1 closes it
    // when it goes. `before_open`: the file's fingerprint the routine took before it opened the
    // document (not valid when it took none); with it a format that indexes the source objects
    // needs no open of its own to take its fingerprints around.
    void adopt_open_document(const base::PdfSourceFileFingerprint& before_open = {}) {
        adopted_document = true;
        adopted_fingerprint = before_open;
    }

    // Counts the table blocks of every column of every section; true when there is one.
    bool have_table();

    // The conversion's temporary folder (UTF-8).
    std::string get_temp_directory() const;

    // Appends each page's internal-link destinations to its bookmarks.
    void collect_bookmarks(olvan::common::Document& document);

    // Read-only views for the format classes and for tests.
    // What the format asks of the pipeline, and what the analysis must produce for it.
    const FormatTraits& format_traits() const { return traits; }
    const olvan::common::LayoutNeeds& layout_needs() const { return traits.layout; }
    const base::InternalConvertOptions& get_options() const { return options; }
    const std::string& get_output_path() const { return output_path; }
    // The output files this conversion wrote and keeps, under the names they were published with
    // (HTML: the page the reader opens; its pictures and parts lie in the folder beside it).
    const std::vector<std::string>& get_written_files() const { return written_files; }
    const olvan::common::Document& get_document() const { return document; }
    bool is_cancelled() const { return cancelled; }
    const std::string& get_ocr_fallback_font_file() const { return ocr_fallback_font_file; }
    // The fonts of the pages read in stage 1 (handed over when every page was taken in).
    const font::FontManager& get_font_manager() const { return font_manager; }

    // True when a page is read by OCR instead of its text layer: OCR on and either every page is
    // read by OCR (ocr_mode 3) or the page is a picture (an image input, or a PDF page that
    // consists of an image) and ocr_mode is not 0.
    static bool reads_page_by_ocr(const base::ConvertOptions& options, bool picture_page);

    // Lets a picture's pixels go until the save where the format allows: plain text never reads
    // them (they go, the box stays); the writers that read each picture once, when they write it
    // (Word and OFD for pictures without alpha), have them wait in a temporary file, read back
    // transparently (`FormatTraits::picture_wait`). Other formats keep them in memory.
    static void release_picture_pixels_until_save(olvan::common::ImageObject& image, FormatTraits::PictureWait wait);

    // Serialises the page loading and rendering of the image format (taken by polling, so that a
    // waiting conversion still answers its cancel function).
    static std::mutex mutex_;

protected:
    Converter(const std::string& input_path, const std::string& password, const std::string& output_path,
              const FormatTraits& traits, const base::InternalConvertOptions& options);

    // Hooks of stage 2 for the format's own steps; the base versions take nothing.
    // Before the page loop: once over the read pages, before and after the document's OCR faces
    // and bookmarks are settled.
    virtual int begin_document_layout();
    virtual void prepare_pages_for_layout();
    // One page, before its paths are offered to the format (its glyphs are unpacked by then
    // only for `after_page_paths`), before its layout, and after it.
    virtual void before_page_paths(olvan::common::Page& page, int page_index);
    virtual void after_page_paths(olvan::common::Page& page);
    virtual void before_page_layout(olvan::common::Page& page);
    virtual void after_page_layout(olvan::common::Page& page);
    // Lays out one page (header and footer bands, sections of columns, frames and margins).
    virtual void run_page_layout(olvan::common::Page& page);
    // Sets the format's part of the text fitting of a page and the face a run is fitted in.
    virtual void configure_text_fitting(core::PageFittingOptions& fitting);
    virtual const olvan::common::FontInfo* text_fitting_face(const olvan::common::TextSpan& span);
    // True when the format lays the page's text over its own picture at the ink of the page
    // image (the recognised lines are then moved onto the ink they read).
    virtual bool aligns_text_to_page_ink() const { return false; }
    // True when pages are laid out as cells of sheets, which take the page's drawings themselves
    // and keep the page-level images beside them.
    virtual bool lays_out_pages_as_cells() const { return false; }

    // The PDF route of stage 1. With `keep`, pages are loaded without form-field repair and the
    // opened document is handed to `*keep` on success instead of being closed.
    int parse_pdf_original_data(base::ScopedPdfDocument* keep = nullptr);
    // The image route of stage 1.
    int parse_image_input();
    // The pages of the thread's open PDF that stage 1 reads: the selection the conversion
    // routine resolved, else the options' text resolved here. 0; 4 when no document with pages
    // is open; 80 when the text is refused.
    int select_pages_of_open_document();
    // OCR intake of one page whose text is read from its raster.
    int parse_image_original_data(olvan::common::Page& page);
    // Layout intake, the last step of stage 1 for one page: the page's layout regions (rule-based,
    // the host's layout JSON or the vision model) into `detections`, then its blocks built from
    // them. Paths consumed by text decoration and tables are recorded in `consumption_events`
    // (when given) through `lineage` (may be null). `layout_image` is a ready page raster of
    // 1536 pixels on its longer side for the vision model (null when there is none).
    void process_page_image_operations(olvan::common::Page& page, std::vector<olvan::common::Object>& detections,
                                       std::vector<base::PathSourceConsumptionEvent>* consumption_events,
                                       const base::PathSourceLineageLedger* lineage,
                                       const olvan::common::ImageObject* layout_image);
    // The page analysis image for OCR and the vision analysis: 0 (also when no analysis is
    // asked for), 86 when it cannot be made, or the result of the OCR preprocessing.
    int prepare_page_analysis_image(olvan::common::Page& page);
    // Orientation and dewarp of the analysis image before OCR.
    int preprocess_ocr_image(olvan::common::Page& page);
    // Page width and height (and the raster's rectangle) from the raster size after it changed.
    void update_page_geometry_from_background(olvan::common::Page& page) const;
    // OCR pages after layout intake: figure regions cut out of the raster as images, the OCR
    // text they show taken out of the text flow.
    void process_ocr_image(olvan::common::Page& page, std::vector<olvan::common::Object>& detections);
    // Word: lines the recogniser skipped inside paragraph regions, read again from the region.
    void recover_docx_ocr_layout_gaps(olvan::common::Page& page, const std::vector<olvan::common::Object>& detections);
    // The host's OCR of the raster (written privately for the request, deleted afterwards).
    bool read_host_ocr(const cv::Mat& raster, std::vector<olvan::common::TextSpan>& spans);
    // Adds the code points of the recognised spans from `first` on to the document's counts.
    void count_ocr_codepoints(const std::vector<olvan::common::TextSpan>& spans, size_t first);
    // Chooses the output font of every text span; false when a font plan cannot be frozen in the
    // final pass. The base chooses none (the runs keep their source fonts).
    virtual bool resolve_document_text_span_fonts(bool final_pass);

    // Puts back the glyphs page `index` (its position in the document's page list) holds packed
    // until the save; true also when it holds none. False, with an Error line, when they cannot
    // be read back.
    bool restore_packed_glyphs(std::size_t index);
    // Word's document passes before the layout while the glyphs wait packed: `open` true puts
    // page `page`'s glyphs back, false packs them again. A page whose glyphs cannot be read
    // back marks the conversion failed (`packed_glyphs_lost`).
    void visit_packed_page(olvan::common::Page& page, bool open);
    bool packed_glyphs_lost = false;
    // The same for a page that another owner holds now (the Word writer): puts the glyphs page
    // `index` holds packed back into `page`; false, with an Error line, when they cannot be read.
    bool restore_packed_glyphs_into(std::size_t index, olvan::common::Page& page);
    // Packs the body glyphs of laid-out page `index` (`packs_fitted_glyphs`), and with
    // `fitted_runs_packed` the records of its body runs beside them.
    void pack_fitted_page(std::size_t index);
    // For a pass that only reads a fitted page's runs, not its glyphs: `open` puts copies of the
    // body runs page `index` holds packed into `page` (its glyphs stay packed; the block stays
    // as it is) and says whether there were any; `open` false, after a true, drops the copies.
    // A block that cannot be read back marks the conversion failed (`packed_glyphs_lost`).
    bool view_packed_runs(std::size_t index, olvan::common::Page& page, bool open);
    // The same for a pass that only reads a page's body runs with their glyphs.
    bool view_packed_page(std::size_t index, olvan::common::Page& page, bool open);
    // Once Word's passes take a page's runs back before they read them (`view_packed_runs`, or
    // the whole page), a fitted page packs its body runs with its glyphs.
    bool fitted_runs_packed = false;
    // Packs the body runs of page `index` beside its packed glyphs when they are due.
    void pack_runs_if_due(std::size_t index);
    // The same for a read page and its block (`packs_read_runs`).
    void pack_read_runs(PackedPageGlyphs& block, olvan::common::Page& page) const;
    // Puts back the glyphs of every page that holds some packed; false when one cannot be read.
    bool restore_all_packed_glyphs();
    // True once the laid-out pages' body glyphs wait packed.
    bool fitted_glyphs_packed = false;
    // Pages (from the first) laid out while the document was read (`lays_out_while_reading`).
    std::size_t pages_laid_out = 0;

    // Polls the host's cancel function; a true answer stops the run.
    bool poll_cancel();

public:
    // Page `page_number` (from 1) was cut short: its content went past a work or size limit, or
    // it could not be read and was left out (one Warning line per page). A run that otherwise
    // succeeds then ends with code 12.
    void note_page_limit(int page_number,
                         const char* why = "passed its work or size limits; what lay past them is left out");
    // Pages (1-based) that passed their limits of paths, glyphs, objects, rule comparisons or
    // reading work, or could not be read: their output lacks what lay past them.
    const std::vector<int>& get_pages_past_limits() const { return pages_past_limits; }

protected:
    // One step of a save that writes the document page by page: tells the host's status function
    // that `done` of `total` pages are written, then polls the cancel function (true: stop).
    bool save_step_cancelled(std::size_t done, std::size_t total);
    // A format whose writer needs nothing from the other pages to write one (or collects what
    // it needs as it goes) writes each page into its one output as soon as the page is laid out
    // (`take_laid_out_page`), and the page lets go of what it holds: a long document is never
    // held whole. True when page `index` is the next one to write that way (one output for the
    // document; one file per page waits for the save).
    bool writes_laid_out_page_now(std::size_t index) const;
    // Page `index` is in the output: it keeps only its number, size, margins and direction.
    void laid_out_page_written(std::size_t index);
    // Laid-out `page` (at `index` in the document) waits for the save with its glyphs packed
    // (what `packs_glyphs_until_save` asks for every page; a format that writes its pages as
    // they are laid out asks it for a page it cannot write then).
    void pack_glyphs_until_save(olvan::common::Page& page, std::size_t index);
    // True when a run of `page` links ("_bookmark_<page from 0>_...", as a page link or a link
    // address) to a selected page not read yet: a writer that names a link's target by the
    // pages the document holds cannot write the page before every page is read.
    bool links_to_a_page_not_read(olvan::common::Page& page) const;
    // The pages, from the first, written as they were laid out; the save writes the rest.
    std::size_t pages_written_early = 0;
    // One file per page of the document in the output folder, named after the input
    // (conversion/page_files.h); the host's cancel is polled before each page.
    int save_page_files(const base::PageFileSave& save, const base::PageFileWriter& write,
                        std::vector<std::string>& written);

    // Stage 2, one page (`page_number` counts from 1 in the document's page list): takes back
    // its packed glyphs, offers its paths to the format and rasterises the groups not taken (with images on, not for
    // searchable PDF), turns its images into figure blocks, lays it out and releases its
    // stage-1 material (and its glyphs when the save does not read them). With `defer_text_fitting` (Word) text-line
    // fitting, formula images and bookmark binding are left to the document passes. 0 done, 1 cancelled, 60 a path hook
    // failed (the page is then left part-way), 100 its packed glyphs could not be restored.
    int process_page(olvan::common::Page& page, int page_number, bool defer_text_fitting);
    // Stage 2 for page `index` of the document's page list: `process_page` within the page's
    // limits, then (unless the text fitting waits) the format takes the laid-out page. 0, or
    // the code of the step that failed.
    int lay_out_page(std::size_t index, bool defer_text_fitting);
    // The face a run is fitted in: its plan's installed face; else, with `family_first`, the
    // installed face of its output family; else the look-up under its source name, with what
    // metrics it has.
    const olvan::common::FontInfo* fitting_face(bool family_first, const olvan::common::TextSpan& span);
    // The plan face `fitting_face` found last, by its catalogue place: the runs of a block come
    // in long stretches of one face.
    struct LastPlanFace {
        std::string id;
        std::size_t index = 0;
        bool known = false;
    };
    LastPlanFace last_plan_face;
    // The source font of a run: its identity, else its source name.
    const olvan::common::FontInfo* source_face(const olvan::common::TextSpan& span);
    // The path hand-off of one page: 0, or 60 when a hook failed.
    int offer_page_paths(olvan::common::Page& page, int page_index,
                         const std::vector<olvan::common::Object>& detections);
    // Every image not suppressed becomes a figure block, in paint order; one whose centre lies in
    // a header or footer region joins that band unless it is page-level or an image painted
    // before it covers more than 80 % of it. The page's image list is emptied.
    void images_to_figure_blocks(olvan::common::Page& page, const std::vector<olvan::common::Object>& detections);
    // Figure blocks of page-level images go back to the page's image list (paint order).
    void return_page_level_images(olvan::common::Page& page);
    // Page-level images (annotation appearances) stay beside the flow.
    bool keeps_page_images() const;

    // Floating frames of the page body (formats whose layout asks for them).
    void build_floating_frames(olvan::common::Page& page, const std::vector<olvan::common::Object>& detections);
    void process_textline_layout(olvan::common::Page& page);
    void process_formula_for_image(olvan::common::Page& page);
    void bind_bookmarks_for_objects(olvan::common::Page& page);
    void rebuild_ocr_document_font_plan();
    // The format's passes over the whole document after every page is laid out (stage 2's last
    // step); 0 when done. The base has none.
    virtual int run_document_passes();

    bool running = true;
    bool image_input = false;
    // The thread's open document was handed over by the conversion routine and is not yet
    // taken by stage 1.
    bool adopted_document = false;
    base::PdfSourceFileFingerprint adopted_fingerprint;
    bool cancelled = false;
    int32_t current_page_index = 0;
    int32_t table_count = 0;
    FormatTraits traits;
    std::string output_path;
    std::string ocr_fallback_font_file;
    bool ocr_languages_given = false;
    base::InternalConvertOptions options;
    utils::FileManager file_manager;
    // Where this thread's writers published the files they were given paths for (read with
    // utils::PublishNotes::final_path); lives as long as the converter.
    utils::PublishNotes publish_notes;
    // See get_written_files.
    std::vector<std::string> written_files;
    // See note_page_limit.
    std::vector<int> pages_past_limits;
    font::FontManager font_manager;
    // Code points the OCR document face lacks -> the units it shows instead (empty until the OCR
    // document font plan names a face).
    std::unordered_map<uint32_t, std::vector<uint32_t>> ocr_compatibility_units;
    // How often each code point was recognised, over every OCR page (the OCR font plan's input).
    std::unordered_map<uint32_t, float> ocr_codepoint_counts;
    // The one face the document's recognised text is written in (unresolved until stage 2).
    font::OcrDocumentFontPlan ocr_font_plan;
    // The sizes a document-wide pass gave the recognised body lines.
    font::OcrDocumentSizeRecord ocr_document_sizes;
    olvan::common::Document document;
    std::vector<int> selected_pages;
    std::vector<std::vector<olvan::common::Object>> page_detections;
    // Plain text, JSON, OFD and Word without OCR: the glyphs of each read page (by position),
    // packed until the page is laid out (Word's passes before the layout take each page's back
    // for their visit and pack them again), and for the formats that pack them until the save
    // (OFD, Markdown, RTF, PowerPoint, HTML) again from its layout to its save; empty for the
    // other formats.
    std::vector<PackedPageGlyphs> page_glyphs;
    // How much of `page_glyphs` may wait unpacked.
    GlyphWaitBudget glyph_wait;
    CancelFn cancel = nullptr;
    ProgressFn progress = nullptr;
    RequestFn ai_ocr = nullptr;
    ResultFn ai_ocr_result = nullptr;
    RequestFn ai_layout = nullptr;
    ResultFn ai_layout_result = nullptr;
    RequestFn ai_table = nullptr;
    ResultFn ai_table_result = nullptr;
    void* ocr_handle = nullptr;
    // Size and digest of the input file, valid only when the format asked for the source-object
    // index and the file did not change while it was opened.
    base::PdfSourceFileFingerprint source_fingerprint;
};

}  // namespace quarnel::common
