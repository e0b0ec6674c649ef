#pragma once
// The Word page flow inside the page layout: the steps the layout driver, the column and frame
// layout and the line fitting run for Word (`WordPageLayoutSteps`, handed to the pipeline by the
// Word format), and the Word statics of the page layout they and the Word document passes call
// (`WordPageLayout`): page numbers to the margins, clause lists and margin line numbers rebuilt,
// code listings and flow texts split, pictures and captions framed, oversize pages scaled, the
// column text's alignment and right space, the line spacing after the fonts are frozen and the
// export finishing of each page.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "composition/page_layout.h"
#include "composition/page_layout_steps.h"
#include "formats/word/fitting/word_line_fitting_phases.h"
#include "formats/word/fitting/word_list_item_layout.h"
#include "model/page_model.h"

namespace quarnel::core {

struct DocxTabAdvancePredictor;

class WordPageLayout : public PageLayout {
public:
    // The footer band of a page: its top and the union of the blocks below it.
    struct DocxFooterBandTemplate {
        float page_width = 0.0f;
        float page_height = 0.0f;
        float band_top = 0.0f;
        olvan::common::Rect band_rect;
    };

    // Function the Word output measures the text of one line with (points).
    using LineWidthMeasure = std::function<float(const olvan::common::TextLine&)>;

    // Largest page side Word accepts, in points.
    static constexpr float kDocxMaxPageSide = 1583.9146f;

    static std::optional<DocxFooterBandTemplate> get_docx_footer_band_template(const olvan::common::Page& page);

    // Word: pages without a footer band take the band of a page of the same size, by retyping
    // their matching low blocks (confidence 0 or less) as footers.
    static void propagate_docx_footer_bands(std::vector<olvan::common::Page>& pages);

    // Word export helpers: shifts a paragraph's indents (and, for a left shift, its tab stops).
    static void rebase_docx_text_margin(olvan::common::TextObject& text, float left_delta, float right_delta);

    // Calls `visitor` for every paragraph of a block (text; table cells; catalogue own text and
    // entries; list own text, markers, bodies and item paragraphs).
    static void visit_docx_text_objects(olvan::common::PageObject& block,
                                        const std::function<void(olvan::common::TextObject&)>& visitor);

    // The export finishing of one Word paragraph: indents folded into the spaces, one-line
    // centred and right-aligned spaces cleared, spacing rounded, inline math boxes heightened.
    static void finish_docx_export_paragraph(olvan::common::TextObject& text);

    // Word spacing rounded to whole twips; line spacing made usable for its rule.
    static void finalize_docx_paragraph_spacing(olvan::common::TextObject& text);

    // Word, after the fonts are frozen: the paragraph's line spacing from its source line pitch
    // (exact), spacing rounded to whole twips. Null text and spacer paragraphs are left alone.
    static void apply_docx_line_spacing_after_font_metrics(olvan::common::TextObject* text, bool use_ink_ascent);
    // The same, first holding a one-line paragraph that a source path hugs to its line height.
    static void apply_docx_line_spacing_after_font_metrics(olvan::common::TextObject* text,
                                                           const olvan::common::PathComponents* paths,
                                                           bool use_ink_ascent);
    // Word, after the fonts are frozen: the item bodies of a list take the line spacing that
    // keeps the source pitch across items, and the list records how tall it then is
    // (`flow_rect`). Null is left alone.
    static void apply_docx_list_line_spacing_after_font_metrics(olvan::common::ListObject* list);
    // Word: a one-column text frame whose text needs more than its box in the Word fonts is
    // widened to `required_width` (whole twips, rounded up); the box the writer uses (the inner
    // one when set) widens.
    static void apply_docx_single_column_text_frame_width_after_font_metrics(olvan::common::FatObject* frame,
                                                                             float required_width);

    // Word, after the fonts are frozen, for a paragraph in a floating frame: its frame box
    // (`text_frame_rect`) grows to its tallest run and to `required_width`, it takes the frame
    // line spacing, and the box then moves so that its first Word baseline lands on the source
    // baseline. Null text is left alone.
    static void apply_docx_text_frame_line_spacing_after_font_metrics(olvan::common::TextObject* text,
                                                                      float required_width);

    // Word: the pages of one sheet size share the smallest left and right margins of the pages of
    // that size that hold content; the first and last columns' text moves inwards by the
    // difference so that nothing moves on the page. A size whose pages hold only one-line blocks
    // gets equal left and right margins.
    static void unify_docx_page_margins(std::vector<olvan::common::Page>& pages);

    // Word: every vertical gap between the flow blocks of the page's columns and single-column
    // frames becomes spacer paragraphs of the neighbouring text's line height and a space before,
    // so that each block's first Word line lands on its source line; the gaps are capped by the
    // flow height the page has between its margins.
    static void materialize_docx_flow_spacers(olvan::common::Page& page);
    // The same with the page's recognised line ink (keyed by OCR line id).
    static void materialize_docx_flow_spacers(olvan::common::Page& page, const quarnel::utils::OcrLineInkMap& ink);

    // Word, once per page just before saving: list item bodies take the indents and tab stops of
    // their numbering level (relative to the column's left edge, as the level's are), paragraphs
    // Word places by position (in frames of their own, rotated or vertical text) lose their flow
    // spacing, and every space is rounded to whole twips.
    static void finalize_docx_export_layout(olvan::common::Page& page);
    // Word, contents entries of a finished page: exact line heights, the source's gaps as space
    // before, no space after; then the level styles from the finished entries.
    static void finalize_docx_catalogue_entries(olvan::common::CatalogueObject& catalogue);

    // Word: when the page's estimated flow (or its lowest flow block) runs past the bottom margin,
    // the whitespace of its sections shrinks, from the last section upwards, so that the page does
    // not spill onto a second one; what tables growing past their source height still owe is taken
    // from the bottom margin.
    static void fit_docx_page_flow_to_export_sections(olvan::common::Page& page);

    // One list's item bodies and item paragraphs: level indents for numbered items, the flow
    // spacing of the items cleared; `clear_after` also clears the space after unnumbered items,
    // `positioned` treats the bodies of a list without levels as positioned paragraphs.
    static void finalize_docx_list_paragraph_layout(olvan::common::ListObject& list, bool clear_after, bool positioned);

    // A paragraph Word places by position: no spacing and no indents (with `hanging_as_left` its
    // hanging indent becomes its left indent); vertical text is left-aligned and loses the blanks
    // around its span texts.
    static void finalize_docx_positioned_paragraph(olvan::common::TextObject& text, bool hanging_as_left);

    static void finalize_docx_export_object(olvan::common::PageObject& block, bool in_frame, bool positioned);

    // Word: the columns widened to the ink of the blocks centred in them, never past their
    // neighbours or the section.
    static void widen_docx_columns_to_pen_extents(olvan::common::Page& page);

    // Word: the bottom margin lowered so that the text of every frame lies above it.
    static void fit_docx_bottom_margin_to_frames(olvan::common::Page& page);

    // Word: a page whose longer side exceeds the largest Word page is scaled down, with
    // everything placed on it (the blocks no column took included).
    static void scale_docx_oversize_page(olvan::common::Page& page);

    // Word: the alignment and right space of every text block of every column.
    static void resolve_docx_column_text_layout(olvan::common::Page& page);

    // Word: a justified text of a frame whose lines end more than an em apart in the source is
    // set flush left (Word would stretch its short lines to the frame's right edge), as a text of
    // a column is once laid out.
    static void resolve_docx_frame_text_alignment(olvan::common::Page& page);

    // Word: page numbers leave the body for the header or footer list of their half.
    static void relocate_docx_page_numbers(olvan::common::Page& page);

    // OCR margin text of a header or footer list trimmed to its ink.
    static void trim_ocr_margin_text_boundaries(std::vector<olvan::common::PageObject>& blocks);

    // Word: lists that are really margin line numbers become paragraphs.
    static void downgrade_docx_line_number_lists(std::vector<olvan::common::PageObject>& blocks);

    // Word clause-list rebuilds; each reports whether it changed the blocks.
    static bool try_rebuild_docx_dotted_clause_group(std::vector<olvan::common::PageObject>& blocks,
                                                     const olvan::common::Rect& flow_rect);

    static bool try_promote_docx_confirmed_dotted_clause(std::vector<olvan::common::PageObject>& blocks,
                                                         const olvan::common::Rect& flow_rect);

    static bool try_rebuild_docx_decimal_parent(std::vector<olvan::common::PageObject>& blocks,
                                                const olvan::common::Rect& flow_rect);

    static bool reclassify_docx_numbered_titles(std::vector<olvan::common::PageObject>& blocks,
                                                const olvan::common::Rect& flow_rect);

    // Word: oversize spans (drop capitals) leave their paragraphs for frames of their own.
    static void split_oversize_spans_to_frames(olvan::common::Page& page);

    // Word: native lines keep the right edge their text reaches in the Word fonts.
    static void expand_docx_native_text_flow_rects(olvan::common::Page& page,
                                                   const std::function<float(const olvan::common::TextLine&)>& measure);

    // Word paragraph space clamps used while a paragraph's lines are fitted to the Word fonts
    // (points; a null pointer leaves that value alone):
    // a text reaching past the column edge gets the (possibly negative) right space it needs;
    static void expand_docx_paragraph_right_space_for_source_extent(float* right_space, float column_right,
                                                                    float source_right);

    // recognised flow text ends where its ink ends (the right space may grow or turn negative);
    static void apply_docx_ocr_flow_right_space(float* right_space, float column_right, float ink_right, bool ocr_flow);

    // the left space never reaches past `left_limit` (and never below 0); it is never raised;
    static void clamp_docx_paragraph_left_space(float* left_space, float left_limit);

    // both spaces held within their limits (a limit that is no number counts as 0); a current
    // value that is negative or no number stays.
    static void constrain_docx_paragraph_boundary_spaces(float* left_space, float* right_space, float left_limit,
                                                         float right_limit);

    // Word: a short recognised caption of East Asian characters read as one line turned by a
    // quarter turn beside a table becomes an upright line of characters stacked top-down.
    static void normalize_docx_ocr_upright_vertical_captions(olvan::common::Page& page);

    // Word: the horizontal extent of a block's ink (left, right), when it differs from its rect.
    static std::optional<std::pair<float, float>> docx_object_pen_extent(const olvan::common::PageObject& block);

    // Word: flow text blocks that hold several paragraphs are split; true when a block was split.
    static bool split_docx_flow_text_objects(std::vector<olvan::common::PageObject>& blocks,
                                             const quarnel::utils::OcrLineInkMap* ink);

    // Word: a line of a code listing (its runs set in a fixed-pitch face, a leading line number
    // aside).
    static bool is_docx_code_line(const olvan::common::TextLine& line);

    // Word: each line of a code listing leaves its block for a paragraph of its own (type
    // code); the prose read into the same block stays one paragraph. True when a block changed.
    static bool split_docx_code_listing_objects(std::vector<olvan::common::PageObject>& blocks);

    // Word: a term set in the margin on the first line of its body gets a tab before the body.
    static void mark_docx_margin_term_tabs(std::vector<olvan::common::PageObject>& blocks);

    // Word: blocks that reach below a section band are cut at its bottom.
    static void cut_and_remove_object(std::vector<olvan::common::PageObject>& blocks, const olvan::common::Column& band,
                                      olvan::common::Page* page);

    // Word: whether a block counts when the columns of a section are detected (a margin line
    // number beside text does not).
    static bool is_docx_section_column_evidence(const olvan::common::PageObject& block,
                                                const std::vector<olvan::common::PageObject>& blocks);

    // Word paragraphs built from a section's margin labels (export content):
    // one numbered row: the number's spans (when given), one tab and the row's text (a number
    // the text repeats at its front is cut), a tab stop at `tab_position`, the left indent from
    // the row's place (never left of `column_left`); only the first row keeps the space before
    // and only the last the space after;
    static olvan::common::TextObject materialize_docx_line_number_paragraph(const olvan::common::TextObject& source,
                                                                            const olvan::common::TextLine& body_line,
                                                                            const olvan::common::TextLine* number_line,
                                                                            const olvan::common::Rect& row_rect,
                                                                            float column_left, float tab_position,
                                                                            bool first_row, bool last_row);
    // a missing margin number `number`, in the first run of `template_line`, placed on `geometry_line`;
    static olvan::common::TextLine materialize_docx_inferred_line_number(const olvan::common::TextLine& template_line,
                                                                         const olvan::common::TextLine& geometry_line,
                                                                         int number);
    // a label and its paragraph as one paragraph hanging by `hanging`: the label's first-line
    // runs, one tab and the paragraph's text; the left indent is the label's place from
    // `column_left`. Empty when either has no first line with runs;
    static std::optional<olvan::common::TextObject> materialize_docx_hanging_pair(
        const olvan::common::PageObject& marker, const olvan::common::PageObject& body, float column_left,
        float hanging, float tab_position);
    // a list body with the first-line runs of `prefix` in front of its text (no tab).
    static olvan::common::TextObject materialize_docx_prefixed_list_body(const olvan::common::TextObject& body,
                                                                         const olvan::common::TextObject& prefix);

    // Word: a paragraph read as set flush right whose lines start at the column's left edge and
    // at least an em right of it, and end together far left of the column's right edge (a term
    // with its description hung under it, both ending at one place by chance), is set from the
    // left with the indents of its lines. True when so.
    static bool set_docx_hanging_text_flush_left(olvan::common::TextObject& text, const olvan::common::Rect& column);
    // Word: a justified paragraph of three or more lines becomes left-aligned when its line ends,
    // trimmed of trailing blanks, look left-aligned in the column; any other alignment, and a
    // paragraph with tabs, inline pictures, turned or recognised lines, keeps its own.
    static olvan::common::AlignmentType resolve_docx_column_text_alignment(const olvan::common::TextObject& text,
                                                                           const olvan::common::Rect& column);

    // Word: the right space that makes Word wrap a flow paragraph of two or more lines where the
    // source wrapped it: a text reaching past the column gets the negative room it needs; a
    // left-aligned or justified one with a positive right space keeps column right minus the
    // right edge its lines reach (in the Word fonts when measured). Else its own right space.
    static float resolve_docx_column_text_right_space(const olvan::common::TextObject& text, float column_right);

    // Word, after the fonts are fitted: the right space of every upright, left-aligned or
    // justified flow text of a column from the right edge its lines reach, trailing blanks
    // excluded; a left-aligned paragraph's closing lines get one em of room within the column.
    static void refresh_docx_flow_right_space_to_column(const olvan::common::Rect& column,
                                                        std::vector<olvan::common::PageObject>& objects);

    // Word, after the fonts are fitted: room for the text after the last tab of the last line
    // (see `resolve_docx_terminal_tab_right_space`). Null text or an empty measure does nothing.
    static void apply_docx_terminal_tab_capacity_after_font_metrics(olvan::common::TextObject* text,
                                                                    const olvan::common::Rect& column,
                                                                    const DocxTabAdvancePredictor& predictor);
};

// The Word steps of the page layout and line fitting. `measure_line_width` (may be empty) gives
// the width of a line in the Word fonts; native lines then keep the right edge their text reaches.
class WordPageLayoutSteps final : public PageLayoutSteps {
public:
    using LineWidthMeasure = WordPageLayout::LineWidthMeasure;
    explicit WordPageLayoutSteps(LineWidthMeasure measure_line_width = {});

    void prepare_body_blocks(olvan::common::Page& page, const quarnel::utils::OcrLineInkMap* ink) const override;
    bool reads_index_columns() const override { return true; }
    bool is_section_column_evidence(const olvan::common::PageObject& block,
                                    const std::vector<olvan::common::PageObject>& blocks) const override;
    void cut_band_blocks(std::vector<olvan::common::PageObject>& blocks, const olvan::common::Column& band,
                         olvan::common::Page* page) const override;
    std::optional<std::pair<float, float>> object_pen_extent(const olvan::common::PageObject& block) const override;
    void after_sections_placed(olvan::common::Page& page) const override;
    void prepare_column_blocks(olvan::common::Column& column, olvan::common::Page& page,
                               std::vector<olvan::common::Rect>& frame_rects, const quarnel::utils::PathList& paths,
                               const quarnel::utils::OcrLineInkMap* ink) const override;
    bool split_flow_blocks(std::vector<olvan::common::PageObject>& blocks,
                           const quarnel::utils::OcrLineInkMap* ink) const override;
    float heading_extent(const std::vector<olvan::common::PageObject>& blocks, std::size_t index) const override;
    void after_text_layout(const olvan::common::Rect& column, const quarnel::utils::OcrLineInkMap* ink,
                           olvan::common::TextObject& text) const override;
    void prepare_frame_blocks(olvan::common::FatObject& frame, const quarnel::utils::OcrLineInkMap* ink,
                              const quarnel::utils::PathList& paths) const override;
    olvan::common::Rect frame_block_column(const olvan::common::Page& page, const olvan::common::PageObject& block,
                                           const olvan::common::Rect& column) const override;
    void after_columns_filled(olvan::common::Page& page) const override;
    void after_frames_laid_out(olvan::common::Page& page) const override;
    const font::LineFittingPhases* line_fitting_phases() const override { return &line_phases_; }
    void refresh_tab_stops(const olvan::common::Rect& box, olvan::common::TextObject& text, bool allow_ocr_tab_gaps,
                           bool first_walk, bool table_cell) const override;
    void join_flowing_lines(std::vector<olvan::common::TextLine>& lines) const override;
    void normalize_symbol_bullets(std::vector<olvan::common::TextLine>& lines) const override;
    void after_lines_fitted(std::vector<olvan::common::TextLine>& lines) const override;
    void after_boxed_list_fitted(olvan::common::ListObject& list,
                                 const std::function<float(const olvan::common::TextSpan&)>& measure) const override;
    float single_column_frame_source_width(
        const olvan::common::FatObject& frame,
        const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& source_face)
        const override;
    void after_single_column_frame_fitted(
        olvan::common::FatObject& frame, float source_width,
        const std::function<float(const olvan::common::TextSpan&)>& measure) const override;
    float list_body_fitting_indent(const olvan::common::TextObject& body, const olvan::common::TextObject* marker,
                                   float indent) const override;
    // The markers the source shows are recorded in `evidence` for the list marker pass (null:
    // not recorded).
    void record_list_markers_in(ListMarkerEvidenceMap* evidence) { marker_evidence_ = evidence; }
    void note_list_marker(const olvan::common::ListObject& list, std::size_t level,
                          const olvan::common::TextObject& marker, float text_left) const override;
    void fit_list_marker_tab(const olvan::common::ListObject& list, std::size_t item,
                             const olvan::common::TextObject& marker, olvan::common::ListLevelStyle& level,
                             const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>&
                                 marker_face) const override;
    olvan::common::Rect cell_fitting_box(const olvan::common::TableObject& table,
                                         const olvan::common::CellPosition& position,
                                         const olvan::common::Rect& cell) const override;
    void build_inline_fractions(std::vector<olvan::common::TextLine>& lines) const override;
    void separate_touching_words(std::vector<olvan::common::TextLine>& lines) const override;
    void refresh_flow_right_space_to_column(const olvan::common::Rect& column,
                                            std::vector<olvan::common::PageObject>& blocks) const override;
    void apply_line_spacing_after_font_metrics(olvan::common::TextObject* text, bool use_ink_ascent) const override;
    void apply_line_spacing_after_font_metrics(olvan::common::TextObject* text,
                                               const olvan::common::PathComponents* paths,
                                               bool use_ink_ascent) const override;
    void apply_list_line_spacing_after_font_metrics(olvan::common::ListObject* list) const override;
    void apply_text_frame_line_spacing_after_font_metrics(olvan::common::TextObject* text,
                                                          float required_width) const override;
    float text_frame_required_width_after_font_metrics(
        const olvan::common::TextObject& text,
        const std::function<float(const olvan::common::TextSpan&)>& measure) const override;
    void widen_single_column_text_frame_after_font_metrics(olvan::common::FatObject* frame,
                                                           float required_width) const override;
    void fit_cell_text_sizes(const olvan::common::Rect& box, std::vector<olvan::common::TextObject>& texts,
                             bool one_row) const override;
    void set_cell_line_heights(const olvan::common::Rect& cell, std::vector<olvan::common::TextObject>& texts,
                               bool one_row) const override;
    void apply_terminal_tab_capacity_after_font_metrics(olvan::common::TextObject* text,
                                                        const olvan::common::Rect& column,
                                                        const DocxTabAdvancePredictor& predictor) const override;

private:
    LineWidthMeasure measure_line_width_;
    font::WordLineFittingPhases line_phases_;
    ListMarkerEvidenceMap* marker_evidence_ = nullptr;
};

// Word: the text object has tabs (a span after a tab, or a tab char).
bool has_docx_tab_semantics(const olvan::common::TextObject& text);

// Word: the right space that lets the text after the last tab of the last line fit on that line:
// the text starts at one of the paragraph's tab stops (within half a point) and `measure` gives
// its width in the Word fonts; when the column minus the right space is narrower than stop plus
// width, the right space is lowered to make room. Any failing step keeps the current right space.
float resolve_docx_terminal_tab_right_space(const olvan::common::TextObject& text, const olvan::common::Rect& column,
                                            const std::function<float(const olvan::common::TextSpan&)>& measure);

// Word export content of line-number and label sections.
// The number of a margin line-number block: its runs hold 1 to 6 ASCII digits and white space.
std::optional<int> get_docx_margin_line_number(const olvan::common::PageObject& block);
// A two-column section whose narrow left column numbers the rows of its right column: at least
// four numbers, each the previous plus one, beside the text they number.
bool is_docx_line_number_margin_section(const olvan::common::Section& section);
// The text lines of the blocks (list items, paragraphs, contents), spacer paragraphs left out.
std::size_t count_docx_text_lines(const std::vector<olvan::common::PageObject>& blocks);
// The label written in front of a list item's text: its numbering path ("3. ", "1.2 "), else its
// marker's text and a space; empty when it has neither.
std::string docx_list_label(const olvan::common::ListObject& list, std::size_t item);
// The only item of a list numbered in words gets its marker in front of its text.
void materialize_docx_list_prefixes(std::vector<olvan::common::PageObject>* blocks);
// A line-number section (and the single-column sections before it that its numbers also number)
// as paragraphs of number, tab and text, into `out`. False (and `out` untouched) when the
// section is no line-number section.
bool materialize_docx_line_number_section(const std::vector<const olvan::common::Section*>& preceding,
                                          const olvan::common::Section& section, float margin_left,
                                          std::vector<olvan::common::PageObject>* out);

// Page sheet size in twips (rounded half away from zero); ordered by width, then height.
struct PageSheetKey {
    std::int32_t width_twips = 0;
    std::int32_t height_twips = 0;
    static PageSheetKey of(float width, float height);
    auto operator<=>(const PageSheetKey&) const = default;
};
}  // namespace quarnel::core
