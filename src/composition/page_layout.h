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

#include "model/layout_needs.h"
#include "model/page_model.h"
#include "paragraphs/page_layout.h"

// Driver and frames.
#include <functional>
#include <optional>

#include "layout/algorithm.h"

namespace quarnel::core {

class PageLayoutSteps;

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
    // take no part (floating figures do when `needs` keeps figures in the flow). May append
    // nothing; the driver then adds one section covering the page. `steps` (may be null) adds the
    // format's own steps.
    static void get_page_sections(const olvan::common::LayoutNeeds& needs, olvan::common::Page& page,
                                  const PageLayoutSteps* steps = nullptr);

    // Page margins and the content rect from `content_rect` (the extent of the body content),
    // the header band and the footer band; defaults (63.6, 50.8, 63.6, 50.8) when the page has
    // no section, no body block or no valid content rect.
    static void update_page_margin(olvan::common::Page& page);
    // Lays the blocks of one column out in order through their element parsers, from
    // `running_bottom` (the bottom of the flow above); returns the new running bottom.
    // `steps` (may be null) adds the format's own steps.
    static float process_column_layout(const olvan::common::LayoutNeeds& needs, olvan::common::Column& column,
                                       float running_bottom, const InkMap* ink_map,
                                       const PageLayoutSteps* steps = nullptr);

    // Header and footer blocks that Word would paint under earlier body content become
    // paragraphs (body, frames and columns).
    static void duplicate_header_footer(olvan::common::Page& page);
    // Computes the header and footer bands and moves their text and image blocks into
    // `headers` / `footers`; each block moves at most once.
    static void process_header_footer(olvan::common::Page& page);
    // The header/footer occlusion test with path groups rasterised to tell whether they paint.
    static bool would_be_occluded_in_header_footer_story(const olvan::common::Page& page,
                                                         const olvan::common::PageObject& block);

    // ---- Page layout driver, column filling, figure frames, frame layout and scaling ----

    // The page's final structure from its flat block list: degenerate blocks dropped, header
    // and footer material in `headers` / `footers`, the body flow as `sections` of laid-out
    // `columns`, floating frames laid out, margins and `content_rect` set. Every page gets at
    // least one section with one column. `demote_margin_objects` turns header, footer and
    // page-number blocks into paragraphs first. `needs` is what the output asks of the analysis
    // (the element parsers read it). `ink` and `steps` may be null; `steps` are the format's own
    // steps, run at their places in the driver and in the column and frame layout.
    static void process_page_layout(const olvan::common::LayoutNeeds& needs, olvan::common::Page& page,
                                    bool demote_margin_objects, const quarnel::utils::OcrLineInkMap* ink,
                                    const PageLayoutSteps* steps);

    // A lone middle dot (at most 4 x 4 points) beside a page number (vertically within 6 points,
    // at most 16 points away) joins the number's first line, on its side.
    static void merge_page_number_dots(olvan::common::Page& page);
    // `content_rect` from the body blocks (full-width or full-height images left out; a block
    // reaches as far as `steps` says its ink does), the margins from it, then the section and
    // column edges placed between the margins.
    static void place_page_sections(const olvan::common::LayoutNeeds& needs, olvan::common::Page& page,
                                    const PageLayoutSteps* steps = nullptr);

    // Moves every block into the first column that holds its centre (a block that is no image
    // and stands in no column goes to the nearest one), sorts each column by top and lays it
    // out. `steps` may take blocks out of a column before its layout (frames of their own).
    // Image blocks that no column holds stay in `objects`.
    static void fill_page_columns(const olvan::common::LayoutNeeds& needs, olvan::common::Page& page,
                                  const quarnel::utils::OcrLineInkMap* ink, const PageLayoutSteps* steps = nullptr);
    // Image blocks left in `objects` join the first column they touch, without layout.
    static void attach_leftover_page_images(olvan::common::Page& page);
    // Image blocks still left in `objects` become single-column frames, without layout.
    static void frame_leftover_page_images(olvan::common::Page& page);
    // A frame of its own for one block, moved in.
    static olvan::common::FatObject make_block_frame(olvan::common::PageObject&& block, bool single_column);
    // The order in which a reader takes the blocks of a frame whose blocks keep their own places
    // (a whole page set as positioned boxes): the blocks are grouped into sections of columns as
    // the body flow groups a page (rects only, nothing of the frame changes), then read section by
    // section, column by column, each column top to bottom; a block in no column reads with the
    // nearest. Indices into `frame.objects`; a single-column frame reads in its own order. With
    // `columns`, each block's column (by block index: blocks of one column share a number, blocks
    // in no column share another; all one number when the frame has no columns).
    static std::vector<std::size_t> frame_reading_order(const olvan::common::FatObject& frame, float page_width,
                                                        float page_height, std::vector<std::size_t>* columns = nullptr);

    // Lays out every frame: as one column inside its outer rect when its blocks stack one under
    // the other, else each block inside its own rect.
    static void layout_page_fat_objects(const olvan::common::LayoutNeeds& needs, olvan::common::Page& page,
                                        const quarnel::utils::OcrLineInkMap* ink,
                                        const PageLayoutSteps* steps = nullptr);
    // Lays one block out in `column` below `previous_bottom` through its element parser (a
    // list's space before is set first); images and blocks without content are left alone.
    static void layout_block(const olvan::common::Rect& column, float previous_bottom,
                             const olvan::common::LayoutNeeds& needs, olvan::common::PageObject& block);

    // The page's straight line segments, as the block merges take them (a path may veto a merge).
    static std::vector<const olvan::common::PathObject*> page_line_paths(const olvan::common::Page& page);
};

}  // namespace quarnel::core
