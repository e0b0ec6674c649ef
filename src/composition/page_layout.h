#pragma once
// Page layout of one analysed page: header and footer bands, sections of columns, reading order
// within each column, per-block layout by the element parsers, frames, margins and scaling.
// `PageLayout` is a class of static functions without state; the per-paragraph steps it shares
// with the paragraph parser are inherited from `ParagraphLayoutSteps`.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/page_model.h"
#include "paragraphs/page_layout.h"

// Driver, frames and Word steps.
#include <functional>
#include <optional>

#include "layout/algorithm.h"

namespace quarnel::core {

struct DocxTabAdvancePredictor;

class PageLayout : public ParagraphLayoutSteps {
public:
    // ---- Sections, columns, header and footer bands, margins, x-area helpers ----

    // Horizontal extents in whole points, (left, right).
    using XArea = std::pair<int, int>;
    // Recognised-line ink: OCR line id -> inked area of that line.
    using InkMap = std::unordered_map<std::uint64_t, olvan::common::Rect>;

    // Two boxes belong to one column of text: they overlap horizontally (strictly for two valid
    // boxes, touching counts otherwise) and either lie one above the other or one's horizontal
    // centre falls inside the other.
    static bool rects_share_layout_column(const olvan::common::Rect& a, const olvan::common::Rect& b);
    // Adds `rect` (ignored when invalid) to the column boxes, merged with every box it shares a
    // column with; the merged box is appended at the end.
    static void layout_column_rect_union(std::vector<olvan::common::Rect>& boxes, const olvan::common::Rect& rect);
    // Sorts the areas and cuts overlapping neighbours at their integer midpoint. An area that
    // lies inside its predecessor is merged into it, and empty or inverted areas are dropped,
    // so the result is ascending, non-overlapping and every area has left <= right.
    static void normalize_layout_x_area_overlaps(std::vector<XArea>& areas);
    // (areas[k-1].right, areas[k].left) for every neighbour pair, in the given order.
    static std::vector<XArea> get_gaps_from_columns(const std::vector<XArea>& areas);
    // An index or contents region set in columns on a Word page: short entries over several
    // columns, most ending in page numbers flush with their column's right edge, parted by
    // gutters that no text crosses over the region's whole height. `columns` holds one rect
    // per column (left to right, the region's height).
    struct IndexColumnRegion {
        olvan::common::Rect rect;
        std::vector<olvan::common::Rect> columns;
    };
    static std::optional<IndexColumnRegion> find_index_column_region(
        const std::vector<olvan::common::PageObject>& objects);
    // Cuts every text object of the region whose lines run over a gutter into one object per
    // column it reaches (each line keeps the spans standing in that column). With
    // `entries_as_text` the contents blocks and lists of the region become texts first, so that
    // every entry ends up a text of its own (page layout places each block where it stands).
    static void split_objects_at_index_gutters(std::vector<olvan::common::PageObject>& objects,
                                               const IndexColumnRegion& region, bool entries_as_text = false);
    // A run of the region read as raised beside a taller run of another column (an entry read as
    // one line with a letter heading of the next column) is set back on its line at its own size
    // where it does not stand raised on its own line. The cut at the gutters does this too.
    static void lower_index_runs_raised_across_gutters(std::vector<olvan::common::PageObject>& objects,
                                                       const IndexColumnRegion& region);
    // Whether at least a third of the text lines of the region (and no fewer than four per
    // column) end an entry with leader dots and a page number.
    static bool index_lines_end_in_leaders(const std::vector<olvan::common::PageObject>& objects,
                                           const IndexColumnRegion& region);
    // A horizontal cut at `y` would run through `block`, whose rect is exactly one of `rects`.
    static bool section_cut_crosses_block(int y, const std::vector<olvan::common::Rect>& rects,
                                          const olvan::common::PageObject& block);
    // Reading order of section blocks: on one line by left edge, otherwise by top edge. The
    // comparison is not a strict weak order, so the sort is the bounded stable one.
    static void sort_section_blocks(std::vector<olvan::common::PageObject>& blocks);
    // Blocks ascending by the left edge of their rect (stable; NaN last).
    static void sort_blocks_by_left(std::vector<olvan::common::PageObject>& blocks);
    // A section whose columns are the column groups of `column`'s blocks (rects only); a
    // default section for a column without blocks. `page` is not read.
    static olvan::common::Section create_section(int column_count, const olvan::common::Column& column,
                                                 float previous_bottom, olvan::common::Page* page);

    // Column groups of rect-only blocks: blocks sharing a column are clustered, then groups
    // that do not overlap vertically are stacked when nothing lies beside them.
    static std::vector<olvan::common::PageObject> group_by_columns(
        const std::vector<olvan::common::PageObject>& blocks);
    // Rows of blocks that overlap vertically (a row grows while blocks join it).
    static std::vector<std::vector<olvan::common::PageObject>> group_by_rows(
        std::vector<olvan::common::PageObject>& blocks);
    // A band of blocks: its column groups, left to right, and their union.
    static olvan::common::Column get_prepare_column_object(const std::vector<olvan::common::PageObject>& blocks);
    // One block covering all blocks (a copy of the first with the union rect).
    static std::vector<olvan::common::PageObject> union_all_objects(
        const std::vector<olvan::common::PageObject>& blocks);
    // The x areas of a band's blocks, merged by column and normalised.
    static std::vector<XArea> get_x_pairs_from_layout_column(const olvan::common::Column& column);
    // No gap of one area list lies inside an area of the other.
    static bool is_mergeable(const std::vector<XArea>& a, const std::vector<XArea>& b);
    // Merges consecutive bands that share one column structure. A band joins the run before it
    // when no gap between its areas runs through an area of the run and none of its areas runs
    // through a gutter of the run, whether it fills every column of the run or only some; bands
    // without blocks, gaps of a few points (a list marker, a page number beside a column), thin
    // bands (a line or a sliver of one) and gaps filled only by a line on one side break no run.
    // Runs of narrow columns (symbols beside their names) keep to bands of as many areas. With
    // `band_blocks` (the blocks each band was made from, one list per band) a band whose grouping
    // stacked blocks of different columns into one is matched by those blocks, and merged runs
    // are regrouped from them.
    static void merge_columns(std::vector<olvan::common::Column>& bands);
    static void merge_columns(std::vector<olvan::common::Column>& bands,
                              const std::vector<std::vector<olvan::common::PageObject>>& band_blocks);
    // Blocks inside the band or cut by its bottom line move out of `blocks`, order kept.
    static std::vector<olvan::common::PageObject> filter_and_remove_slashed(
        std::vector<olvan::common::PageObject>& blocks, const olvan::common::Rect& band);
    // Blocks inside the band move out of `blocks`, order kept.
    static std::vector<olvan::common::PageObject> filter_and_remove_contained(
        std::vector<olvan::common::PageObject>& blocks, const olvan::common::Rect& band);
    // X areas occupied at `y` by the blocks of the three lists.
    static std::vector<XArea> get_x_areas_from_rects_and_y_gap(const std::vector<olvan::common::PageObject>& a,
                                                               const std::vector<olvan::common::PageObject>& b,
                                                               const std::vector<olvan::common::PageObject>& c, int y);
    // Divides the page body into sections (horizontal bands, top to bottom) of columns (rects
    // only) and appends them to `sections`. Headers, footers, rotated text and floating figures
    // take no part. May append nothing; the driver then adds one section covering the page.
    static void get_page_sections(olvan::common::ConvertType type, olvan::common::Page& page);

    // Page margins and the content rect from `content_rect` (the extent of the body content),
    // the header band and the footer band; defaults (63.6, 50.8, 63.6, 50.8) when the page has
    // no section, no body block or no valid content rect.
    static void update_page_margin(olvan::common::Page& page);
    // Lays the blocks of one column out in order through their element parsers, from
    // `running_bottom` (the bottom of the flow above); returns the new running bottom.
    static float process_column_layout(olvan::common::ConvertType type, olvan::common::Column& column,
                                       float running_bottom, const InkMap* ink_map);

    // Header and footer blocks that Word would paint under earlier body content become
    // paragraphs (body, frames and columns).
    static void duplicate_header_footer(olvan::common::Page& page);
    // Computes the header and footer bands and moves their text and image blocks into
    // `headers` / `footers`; each block moves at most once.
    static void process_header_footer(olvan::common::Page& page);
    // The footer band of a page: its top and the union of the blocks below it.
    struct DocxFooterBandTemplate {
        float page_width = 0.0f;
        float page_height = 0.0f;
        float band_top = 0.0f;
        olvan::common::Rect band_rect;
    };
    static std::optional<DocxFooterBandTemplate> get_docx_footer_band_template(const olvan::common::Page& page);
    // Word: pages without a footer band take the band of a page of the same size, by retyping
    // their matching low blocks (confidence 0 or less) as footers.
    static void propagate_docx_footer_bands(std::vector<olvan::common::Page>& pages);
    // The header/footer occlusion test with path groups rasterised to tell whether they paint.
    static bool would_be_occluded_in_header_footer_story(const olvan::common::Page& page,
                                                         const olvan::common::PageObject& block);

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
    // Word, once per page just before saving: list item bodies take the indents and tab stops of
    // their numbering level (relative to the column's left edge, as the level's are), paragraphs
    // Word places by position (in frames of their own, rotated or vertical text) lose their flow
    // spacing, and every space is rounded to whole twips.
    static void finalize_docx_export_layout(olvan::common::Page& page);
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

    // ---- Page layout driver, column filling, figure frames, frame layout and scaling ----

    // Function the Word output measures the text of one line with (points).
    using LineWidthMeasure = std::function<float(const olvan::common::TextLine&)>;

    // The page's final structure from its flat block list: degenerate blocks dropped, header
    // and footer material in `headers` / `footers`, the body flow as `sections` of laid-out
    // `columns`, floating frames laid out, margins and `content_rect` set, and for Word the
    // page numbers moved to the margins and oversize pages scaled. Every page gets at least one
    // section with one column. `demote_margin_objects` turns header, footer and page-number
    // blocks into paragraphs first. `ink` and `measure_line_width` may be null (and are for
    // every format but Word).
    static void process_page_layout(olvan::common::ConvertType type, olvan::common::Page& page,
                                    bool demote_margin_objects, const quarnel::utils::OcrLineInkMap* ink,
                                    const LineWidthMeasure* measure_line_width);

    // A lone middle dot (at most 4 x 4 points) beside a page number (vertically within 6 points,
    // at most 16 points away) joins the number's first line, on its side.
    static void merge_page_number_dots(olvan::common::Page& page);
    // `content_rect` from the body blocks (full-width or full-height images left out), the
    // margins from it, then the section and column edges placed between the margins.
    static void place_page_sections(olvan::common::ConvertType type, olvan::common::Page& page);
    // Word: the columns widened to the ink of the blocks centred in them, never past their
    // neighbours or the section.
    static void widen_docx_columns_to_pen_extents(olvan::common::Page& page);

    // Moves every block into the first column that holds its centre (a block that is no image
    // and stands in no column goes to the nearest one), sorts each column by top and lays it
    // out. For Word, pictures standing in the flow and the short caption under each of them
    // become frames of their own. Image blocks that no column holds stay in `objects`.
    static void fill_page_columns(olvan::common::ConvertType type, olvan::common::Page& page,
                                  const quarnel::utils::OcrLineInkMap* ink);
    // Image blocks left in `objects` join the first column they touch, without layout.
    static void attach_leftover_page_images(olvan::common::Page& page);
    // Image blocks still left in `objects` become single-column frames, without layout.
    static void frame_leftover_page_images(olvan::common::Page& page);

    // Word: the bottom margin lowered so that the text of every frame lies above it.
    static void fit_docx_bottom_margin_to_frames(olvan::common::Page& page);
    // Lays out every frame: as one column inside its outer rect when its blocks stack one under
    // the other, else each block inside its own rect.
    static void layout_page_fat_objects(olvan::common::ConvertType type, olvan::common::Page& page,
                                        const quarnel::utils::OcrLineInkMap* ink);
    // Word: a page whose longer side exceeds the largest Word page is scaled down, with
    // everything placed on it (the blocks no column took included).
    static void scale_docx_oversize_page(olvan::common::Page& page);
    // Word: the alignment and right space of every text block of every column.
    static void resolve_docx_column_text_layout(olvan::common::Page& page);
    // Lays one block out in `column` below `previous_bottom` through its element parser (a
    // list's space before is set first); images and blocks without content are left alone.
    static void layout_block(const olvan::common::Rect& column, float previous_bottom, olvan::common::ConvertType type,
                             olvan::common::PageObject& block);

    // The page's straight line segments, as the block merges take them (a path may veto a merge).
    static std::vector<const olvan::common::PathObject*> page_line_paths(const olvan::common::Page& page);

    // Largest page side Word accepts, in points.
    static constexpr float kDocxMaxPageSide = 1583.9146f;

    // ---- Word, PowerPoint and OCR-only steps called by the driver ----
    // Until the Word layout passes land, each of these answers "no change": the passes that
    // report a change report none, the tests answer the neutral value, and the blocks, lines and
    // frames they are given are left as they are.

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

    // ---- Word column text: alignment and right space (page_layout_column_text.cpp) ----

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

// Word: the text object has tabs (a span after a tab, or a tab char).
bool has_docx_tab_semantics(const olvan::common::TextObject& text);

// Word: the right space that lets the text after the last tab of the last line fit on that line:
// the text starts at one of the paragraph's tab stops (within half a point) and `measure` gives
// its width in the Word fonts; when the column minus the right space is narrower than stop plus
// width, the right space is lowered to make room. Any failing step keeps the current right space.
float resolve_docx_terminal_tab_right_space(const olvan::common::TextObject& text, const olvan::common::Rect& column,
                                            const std::function<float(const olvan::common::TextSpan&)>& measure);

// Page sheet size in twips (rounded half away from zero); ordered by width, then height.
struct PageSheetKey {
    std::int32_t width_twips = 0;
    std::int32_t height_twips = 0;
    static PageSheetKey of(float width, float height);
    auto operator<=>(const PageSheetKey&) const = default;
};

}  // namespace quarnel::core
