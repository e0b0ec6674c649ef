#pragma once
// The Word format: stage 3 prepares the analysed pages for Word (page-number series of the
// headers and footers, the final Word flow of each page), stage 4 writes them through the Word
// document builder, one .docx for the document or, with one file per page,
// "<input stem>.docx", "<input stem>(1).docx", ... in the output folder.
//
// Results of stage 4: 0 written; 1 the conversion was cancelled (nothing is left at the output
// path); 4 there was nothing to write (no pages); 8 a file could not be written (nothing is
// left behind for it); 60 the document was not prepared.
//
// A page whose written body breaks the expected layout of its drawings is written once more
// without drawing grouping: no drawing groups, tokens, suppression or contracts, and the page's
// vector path groups as they were before any grouping.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "composition/page_number_types.h"
#include "conversion/converter.h"
#include "formats/word/builder/word_output_records.h"
#include "formats/word/drawings/source_drawing_group_compiler.h"
#include "formats/word/fitting/font_pair_scales.h"
#include "formats/word/flow/word_page_layout.h"
#include "formats/word/format/docx_paint_snapshot.h"
#include "formats/word/format/word_tuning.h"
#include "formats/word/package/docx_model.h"

namespace quarnel::conversion::docx {

// The page-number series of the headers and footers, found by the neutral detector.
using core::FooterPageNumCandidate;
using core::PageNumMatchKind;
using core::PageNumSeries;
using core::PageNumValueFormat;

class DocxMaker;

// What a page's vector output weighs: DrawingML groups by their shapes, geometries and points,
// pictures by 2 each.
struct PathPageOutputLoad {
    uint64_t weighted_load = 0;
    uint64_t shape_count = 0;
    uint64_t output_count = 0;
};

// The load of what was added to a page after the given counts (layout carriers do not count).
PathPageOutputLoad measure_path_page_output_load(const olvan::common::Page& page, std::size_t images_before,
                                                 const std::vector<olvan::common::ImageObject>& visuals,
                                                 std::size_t visuals_before,
                                                 const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups,
                                                 std::size_t groups_before);
// More than 4096 weighted, 128 shapes or 128 outputs.
bool path_page_overloaded(const PathPageOutputLoad& load);
// The cheaper redo of overloaded pages runs unless QELPDF_DOCX_PATH_SVG_OVERLOAD_FALLBACK is
// exactly "0", "false" or "off"; read on every call.
bool path_overload_fallback_enabled();

class Docx : public quarnel::common::Converter {
public:
    // What the format asks of the pipeline.
    static common::FormatTraits format_traits();

    struct PageNumberSeriesContext {
        std::vector<PageNumSeries> series;
    };

    Docx(const std::string& input, const std::string& password, const std::string& output,
         const base::InternalConvertOptions& options);
    ~Docx() override;

    int prepare_document_for_save() override;
    int save_document() override;

    // Word places pictures, paper colours and buried objects by their paint order on the page.
    // Nothing after the line fitting needs every page's body glyphs at once.
    bool packs_fitted_glyphs() const override { return true; }
    // Nor does anything before the layout read a page's body runs without its glyphs.
    bool packs_read_runs() const override { return true; }
    void remove_merged_pages_for_format(const std::vector<unsigned long>& removed) override;
    void apply_page_layout_scale_for_format(int page_index, float scale) override;
    // Keeps the page's source-object index for the stacking of its drawings.
    void capture_page_source_objects_for_format(const olvan::common::Page& page, int page_position,
                                                std::unique_ptr<base::PdfPageObjectIndex> index) override;
    // Keeps a copy of the page's final paths for the page hook and gives every page picture its
    // output token.
    void capture_page_paths_for_format(olvan::common::Page& page, int page_position,
                                       const std::vector<base::PathSourceConsumptionEvent>& consumption_events,
                                       std::unique_ptr<base::PathSourceLineageLedger> ledger) override;
    // All path groups of the page as drawings or pictures, all or nothing; an overloaded page is
    // redone with pictures per stacking plane when that is lighter.
    int try_handle_page_paths_for_format(olvan::common::Page& page, int page_position,
                                         const std::vector<olvan::common::Object>& regions) override;
    // The kept paths lose what the page's paper colour buried, as the page's own paths do.
    void drop_buried_source_paths_for_format(int page_index, unsigned int paint_order_bound) override;
    // Each path group becomes a DrawingML group of custom-geometry shapes, or (0) a picture.
    int try_handle_path_group_for_format(olvan::common::Page& page, const olvan::common::PathGroup& group,
                                         int page_index, int path_position,
                                         const std::vector<olvan::common::Object>& detections) override;

    // Writes every page into one file; with `keep_pages` the pages come back to the converter.
    bool save_all_pages_document(const std::string& output_path, const PageNumberSeriesContext& context,
                                 const std::string& language, bool keep_pages);
    // The expected body of every page whose outputs a drawing group replaced; pages without
    // replacements are not checked.
    std::vector<WordBodyEmissionContract> make_word_body_emission_contracts() const;
    // The output bookkeeping of each prepared page, in page order (filled as drawing groups are
    // committed).
    std::vector<SourcePageOutputOwnershipState>& get_source_page_states() { return source_page_states; }
    // The paint snapshot of the page at `position`, built when its paths were captured with a
    // source-object index and a lineage ledger; null otherwise and once the document is
    // prepared for saving (the drawing grouping reads it before then).
    const SourcePathPaintSnapshot* get_page_paint_snapshot(std::size_t position) const {
        return position < paint_snapshots.size() ? paint_snapshots[position].get() : nullptr;
    }
    // How many files were written a second time, without drawing grouping, because an emitted
    // page body broke its expected contract.
    int get_contract_retry_count() const { return contract_retries; }
    // Per prepared page, in page order: its drawing-group candidates with their reasons and
    // whether a group was committed.
    const std::vector<SourceDrawingPageReport>& get_drawing_group_reports() const { return drawing_group_reports; }
    // The document language tag: the page fonts' language, the OCR language, the text tally.
    std::string resolve_document_language_tag();

    // Tag of a page-font language: "zh-CN", "zh-TW", "ko-KR", "ja-JP", "th-TH", else "en-US".
    static std::string font_language_tag(int font_language);

    // Runs of consecutive pages that hold nothing but a linked table of contents become one
    // catalogue on the run's first page (its head, marked as the start of a merged run); the
    // other pages of the run are left without sections.
    static void merge_catalogue_pages(std::vector<olvan::common::Page>& pages);

    // The switches this conversion runs with (the starting thread's tuning).
    const WordTuning& word_tuning() const { return tuning; }

    // The width Word renders one run at; 0 for a kept blank without width, -1 when no installed
    // face is found.
    float measure_docx_span_width(const olvan::common::TextSpan& span) const;
    // The predicted width of a line set in the Word fonts, in points; 0 when it cannot be
    // predicted.
    float measure_docx_line_width(const olvan::common::TextLine& line) const;

protected:
    // The document passes: final faces, document-wide sizes and font-pair scales, line fitting,
    // contents merged, list chains fitted to their markers, each page's flow from its source.
    int run_document_passes() override;
    // Every run names the installed face Word will use; on the final pass its plan is frozen.
    bool resolve_document_text_span_fonts(bool final_pass) override;
    int begin_document_layout() override;
    void prepare_pages_for_layout() override;
    void before_page_paths(olvan::common::Page& page, int page_index) override;
    void after_page_paths(olvan::common::Page& page) override;
    void before_page_layout(olvan::common::Page& page) override;
    void after_page_layout(olvan::common::Page& page) override;
    void run_page_layout(olvan::common::Page& page) override;
    void configure_text_fitting(core::PageFittingOptions& fitting) override;
    const olvan::common::FontInfo* text_fitting_face(const olvan::common::TextSpan& span) override;

private:
    // The Word steps of the page layout and the line fitting (lines measured in the Word fonts).
    std::unique_ptr<core::WordPageLayoutSteps> word_layout_steps;

    // Pages without sections leave the document, with their detections and the format's
    // records of them.
    void remove_pages_without_sections();
    // The recognised lines of one kind on the page share one size, the largest their lines
    // support at which enough of them fit their source widths (from the page's OCR line
    // registries; a page without recognised lines is left alone).
    void resolve_ocr_shared_fontsizes(olvan::common::Page& page);
    // Fits one level of a list chain to the markers the page passes recorded for it.
    void resolve_docx_list_marker_chain_level(const std::vector<olvan::common::ListObject*>& chain_lists,
                                              std::size_t level, olvan::common::ListLevelStyle& chain_level);
    // The runs of a paragraph whose lines stand closer than its glyphs are tall take the size at
    // which their face's line height keeps the paragraph's line pitch (flow columns and
    // page-level blocks).
    void cap_docx_font_sizes_to_line_pitch(olvan::common::Page& page);
    // Over the laid-out pages before their lines are fitted: the width ratios of the flow runs of
    // page `page` per font pair (source font, Word face, size, style, script, source scale) join
    // `docx_font_pair_samples`; the finalisation turns each pair's median ratio into the scale of
    // `docx_font_pair_scales`, which every flow paragraph's runs of that pair take.
    void collect_docx_font_pair_widths(const olvan::common::Page& page);
    void finalize_docx_font_pair_scales();
    // The document's one paper colour (Word has one background for the whole document).
    void resolve_document_page_backdrop();
    static constexpr std::uint32_t kNoPaintOrder = std::numeric_limits<std::uint32_t>::max();
    // The first paint order of the text of page `index`, wherever it is held now: in the page's
    // runs, in its text blocks, or packed away.
    std::uint32_t first_text_paint_order(std::size_t index);
    int drop_document_page_backdrop(olvan::common::Page& page, int page_index);
    void restore_docx_generated_space_tabs(olvan::common::Page& page);
    void place_docx_pictures(olvan::common::Page& page);
    void adjust_frames_to_path_frames(olvan::common::Page& page);

    // Pictures the page paints over earlier visible text go in front of the text.
    void reconcile_source_body_image_layer_planes();
    // Header and footer pictures get their placement in the page's output records.
    void mark_header_footer_output_placements();
    // Each page's predicted Word outputs, stored in its output records; where a picture or a
    // drawing in front of the text overlaps one behind it that the page paints later, it goes
    // behind the text too (unless QELPDF_DOCX_LAYER_ARBITRATE starts with "0";
    // QELPDF_DOCX_LAYER_AUDIT logs the conflicts left).
    void build_source_output_manifest();
    // Tokens of the pictures painted over earlier text: they stay in front.
    std::unordered_set<uint64_t> collect_front_plane_pinned_tokens(std::size_t position) const;
    // Puts the outputs marked in `demote` behind the text; returns how many changed.
    std::size_t apply_layer_plane_demotions(std::size_t position,
                                            const std::vector<WordAnchorBarrierPredictionRecord>& predictions,
                                            const std::vector<bool>& demote);
    // Plans every page's drawing groups (kept until they are applied).
    void build_source_drawing_group_plans();
    // Materializes and commits the plans that can replace outputs, page by page, all or nothing;
    // then lets the planning data go.
    void apply_source_drawing_group_output();
    // Every output token a committed group replaced.
    void rebuild_suppressed_source_output_tokens();
    // Sets up a builder with everything but the pages (first attempt or retry).
    void set_up_maker(DocxMaker& maker, const PageNumberSeriesContext& context, bool retry) const;
    // The contract of the page at `position` in a file of its own, when it has one.
    std::vector<WordBodyEmissionContract> page_emission_contracts(std::size_t position) const;
    // The cheaper redo of an overloaded page; true when it adopted or merged anything.
    bool run_path_overload_fallback(olvan::common::Page& page, const std::vector<olvan::common::PathGroup>& groups,
                                    std::vector<qeldocx::model::DrawingPathGroupProperties>& G,
                                    std::vector<uint64_t>& T, std::vector<olvan::common::ImageObject>& V,
                                    SourcePageOutputOwnershipState* state,
                                    const std::vector<olvan::common::Object>& regions,
                                    const base::PdfPageObjectIndex* index);

    std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>> drawing_path_groups_for_pages;
    std::vector<std::vector<uint64_t>> drawing_path_group_tokens_for_pages;
    std::vector<std::vector<qeldocx::model::DrawingGroupProperties>> drawing_groups_for_pages;
    std::vector<std::vector<uint64_t>> drawing_group_tokens_for_pages;
    std::vector<std::vector<olvan::common::ImageObject>> path_visual_images_for_pages;
    std::vector<std::vector<qeldocx::model::VmlPathShapeProperties>> vml_path_shapes_for_pages;
    std::vector<std::optional<std::vector<qeldocx::model::DrawingPathGroupProperties>>> pre_patch_drawing_path_groups;
    std::unordered_set<uint64_t> suppressed_output_tokens;
    std::vector<SourcePageOutputOwnershipState> source_page_states;
    // Per page: the source-object index (until the document is prepared), and the page's paths
    // as captured for the page hook, which moves them out (an entry never captured is empty).
    struct CapturedPagePaths {
        bool captured = false;
        olvan::common::Rect sheet;  // the page's box, for the paper colour's drop
        olvan::common::PathComponents paths;
    };
    std::vector<std::unique_ptr<base::PdfPageObjectIndex>> source_object_indexes;
    // Per page: its paths as extracted, kept from the source-object capture to the path capture,
    // and the paint snapshot made at the path capture.
    std::vector<olvan::common::PathComponents> source_page_paths;
    std::vector<std::unique_ptr<SourcePathPaintSnapshot>> paint_snapshots;
    std::vector<CapturedPagePaths> captured_page_paths;
    std::vector<std::unique_ptr<SourceDrawingPaintView>> drawing_paint_views;
    std::vector<SourceDrawingPagePlan> drawing_group_plans;
    std::vector<SourceDrawingPageReport> drawing_group_reports;
    std::unique_ptr<PageNumberSeriesContext> page_number_series_context;
    bool save_cancelled = false;
    int contract_retries = 0;
    WordTuning tuning = thread_word_tuning();
    // Whether line-end punctuation may hang past the text edge, judged from the source: -1 no
    // evidence, 1 it hangs, 0 it stays inside.
    int32_t hanging_punctuation_decision = -1;
    // The font-pair ratios of the document's flow runs and the scales made from them.
    font::DocxFontPairSamples docx_font_pair_samples;
    font::DocxFontPairScales docx_font_pair_scales;
    // The list markers the line fitting recorded (per list, per level), read by the marker
    // fitting of the second list-chain run; cleared around the list-chain runs.
    core::ListMarkerEvidenceMap list_marker_evidence;
    olvan::common::Color page_backdrop_color{0, 0, 0, 0};
    bool page_backdrop_present = false;
    bool page_backdrop_resolved = false;
};

}  // namespace quarnel::conversion::docx
