#pragma once
// Table recognition: turns a table region of a page into a table object of the page model.
// `TableParser` is a class of static functions without state; one call works on one region of
// one page on the caller's thread.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "layout/algorithm.h"
#include "model/analysis_options.h"
#include "model/layout_needs.h"
#include "model/page_model.h"

namespace quarnel::core {

// Why table recognition took a vector path out of the page (the text-stroke and bullet passes
// use 4 and 5).
inline constexpr int kConsumedAsTableBorder = 0;
inline constexpr int kConsumedAsTableBackground = 1;
inline constexpr int kConsumedAsTableInnerLine = 2;
inline constexpr int kConsumedAsTableInnerPoint = 3;

using TablePathConsumer = quarnel::utils::QELAlgorithm::PathConsumer;

// Host table recognition: the request takes the path of a table image, the result returns the
// host's JSON for it.
using HostTableRequest = bool (*)(const char*);
using HostTableResult = const char* (*)();

// Outcome of one table recognition.
enum class TableRecognitionStatus : int32_t {
    usable = 0,   // the grid passed the output check
    empty = 1,    // nothing recognised (or the host returned no result)
    failed = 2,   // an engine did not run
    invalid = 3,  // a grid came back incomplete, inconsistent or not covering the text
};

struct TablePredictionResult {
    TableRecognitionStatus status = TableRecognitionStatus::empty;
    olvan::common::TableObject table;
};

class TableParser {
public:
    // The single entry of table recognition, called once per standard or unstandard table
    // region. A recognised table is appended to the page's objects; a region that yields no
    // table gives its spans back to the page's free span pool (`page.spans`). Always true.
    // After the call `spans` holds nothing usable: every span went to a cell or to the pool.
    static bool parse(const olvan::common::Object& region, const quarnel::base::TableParseOptions& options,
                      olvan::common::Page& page, std::vector<olvan::common::TextSpan>& spans, HostTableRequest ai_table,
                      HostTableResult ai_table_result, const std::string& temp_dir,
                      const std::vector<olvan::common::Object>* detections, const TablePathConsumer& on_consumed);

    // The raster a region is recognised on and its pixels per point: on the model route the
    // page raster at most 1536 pixels on its longer side (shared when it already has that
    // size), else the table-rule raster at scale 1.
    static cv::Mat analysis_image_for_route(olvan::common::Page& page, bool model_route, float& scale);

    // ---- Engine selection, table type and output check (table_parser_grid_engine.cpp,
    //      table_parser_grid_type.cpp) ----

    // One table grid for `region` from the host's recogniser (both callbacks given), the vision
    // library (neither given) or the rule-based recognisers (region confidence of 1 or more).
    // `page_image` is the page raster at `scale` pixels per point; result boxes are in points.
    static TablePredictionResult table_predict(const olvan::common::Object& region, const cv::Mat& page_image,
                                               const std::vector<olvan::common::TextSpan>& spans,
                                               HostTableRequest ai_table, HostTableResult ai_table_result,
                                               const std::string& temp_dir,
                                               const std::vector<olvan::common::PathObject>* paths, float scale);
    // Grades a finished grid: usable, empty or invalid (never failed).
    static TableRecognitionStatus classify_table_recognition_output(const olvan::common::TableObject& table);
    // Maps a model's grid from crop pixels back to points (`inverse_scale` points per pixel);
    // host results are relative to the crop (`offset_by_region`). Row heights and column
    // widths become whole points summing to the table's height and width.
    static void normalize_ai_table_geometry(olvan::common::TableObject& table, const olvan::common::Rect& region,
                                            float inverse_scale, bool offset_by_region);
    // Ruled (standard_table) or unruled (unstandard_table) from the rules seen in the crop (one
    // pixel per point) and the page's line paths inside `region`.
    static olvan::common::ObjectType classify_table_type(const cv::Mat& crop, const olvan::common::Rect& region,
                                                         const std::vector<olvan::common::PathObject>* paths);
    // Every span whose centre lies in the table lies in one of its cells.
    static bool table_cells_cover_spans(const olvan::common::TableObject& table,
                                        const std::vector<olvan::common::TextSpan>& spans);
    // rows x cols one-slot cells.
    static bool is_full_unit_grid(const olvan::common::TableObject& table);

    // ---- Result validation (table_parser_grid_checks.cpp) ----

    // The grid is self-consistent (sizes add up to the box, cells sit on the boundaries and
    // cover every slot once) and agrees with the text of `spans`.
    static bool is_table_structure_consistent(const olvan::common::TableObject& table,
                                              const std::vector<olvan::common::TextSpan>& spans);
    // Interior column rules run through words of `spans` (letters with no white between them
    // on either side of a rule, on two lines or more): squared or lined paper drawn under running
    // text, not a table, whose cell text never runs on across a cell rule inside a word.
    static bool grid_runs_through_words(const olvan::common::TableObject& table,
                                        const std::vector<olvan::common::TextSpan>& spans);
    // Boxes of the visible glyphs (or of spans without glyph boxes) whose centres lie in the
    // table.
    static std::vector<olvan::common::Rect> collect_source_glyph_rects(
        const olvan::common::Rect& table_rect, const std::vector<olvan::common::TextSpan>& spans);
    // The same white gap recurs in two or more text rows of the glyph boxes.
    static bool has_repeated_source_column_separator(const std::vector<olvan::common::Rect>& glyphs);

    // ---- Numeric cell fragments and scan backgrounds (table_parser_grid_checks.cpp) ----

    // Joins a one- or two-character numeric tail set just below a long number into the block
    // above; then drops blocks left without lines or a valid box. A null list is allowed.
    static void merge_split_numeric_tail_fragments(std::vector<olvan::common::TextObject>* blocks);
    // A background sampled from a scanned page that is plain paper (near-neutral and light).
    static bool scan_cell_background_is_paper(const olvan::common::Color& color);
    static bool is_numeric_cell_fragment(const std::wstring& text);
    static std::wstring trim_wtext(std::wstring text);

    // ---- Cell texts, captions, ruling-path splits, borders, backgrounds and layout ----
    // (table_parser_cells*.cpp, table_parser_borders*.cpp, table_layout*.cpp)

    // Captions found above a table and the table's corrected top edge.
    struct TableCaptionState {
        std::vector<olvan::common::Rect> captions;  // caption boxes still taken out of the table
        bool border_found = false;                  // a ruling line fixed the top edge
        float caption_y = 0.0f;                     // text above this y may be caption text
    };

    // Caption boxes: table titles and captions among the page's layout detections that sit
    // just above the table and overlap it horizontally. Empty without detections.
    static std::vector<olvan::common::Rect> collect_table_caption_rects(
        const olvan::common::TableObject& table, const olvan::common::Object& region,
        const std::vector<olvan::common::Object>* detections);
    // Moves the table's top edge onto its first ruling line (a recogniser's table only when a
    // thin filled bar confirms the old edge), drops the caption boxes that the first row owns
    // and settles where caption text ends. `state.captions` comes in from
    // collect_table_caption_rects.
    static void fix_table_top_and_captions(olvan::common::TableObject& table,
                                           const std::vector<olvan::common::PathObject>& segment_paths,
                                           const std::vector<olvan::common::TextSpan>& spans, bool model_route,
                                           TableCaptionState& state);
    // Moves caption text out of the region's spans into `free_spans` (the page's span pool).
    static void take_captions_out_of_spans(std::vector<olvan::common::TextSpan>& spans, const TableCaptionState& state,
                                           std::vector<olvan::common::TextSpan>& free_spans);
    // Moves caption text out of the first-row cells' texts into `free_spans`; when any left,
    // the top edge follows the found border and the unit grid is rebuilt. True when text left.
    static bool take_captions_out_of_first_row(olvan::common::TableObject& table, const TableCaptionState& state,
                                               std::vector<olvan::common::TextSpan>& free_spans);
    static bool adjust_ai_table_top_for_independent_fill_rule(olvan::common::TableObject* table, float border_y,
                                                              const std::vector<olvan::common::PathObject>& paths);
    static bool is_caption_owned_by_first_table_row(const olvan::common::Rect& caption,
                                                    const olvan::common::TableObject& table);

    // Grid clean-up by the page's ruling lines (tables of the image recognisers): a first-column
    // cell that runs into the second column is clipped, rows are split at horizontal rules and
    // columns at vertical ones (or their boundaries moved onto nearby rules).
    static void clip_first_column_overlaps(olvan::common::TableObject& table);
    static void split_table_rows_by_path_lines(olvan::common::TableObject& table,
                                               const std::vector<olvan::common::PathObject>& paths,
                                               const std::vector<olvan::common::TextSpan>& spans);
    static void split_table_columns_by_path_lines(olvan::common::TableObject& table,
                                                  const std::vector<olvan::common::PathObject>& paths,
                                                  const std::vector<olvan::common::TextSpan>& spans);
    // The table's top, each row's bottom but the last, then its bottom; empty for a grid
    // without a valid box or row heights.
    static std::vector<float> get_absolute_row_boundaries(const olvan::common::TableObject& table);

    // Cell texts. Spans whose glyphs lie in several cells of `grid` (the table as it was when
    // its unit grid was first built) are cut at the cell edges.
    static void split_spans_at_cell_edges(std::vector<olvan::common::TextSpan>& spans,
                                          const olvan::common::TableObject& grid);
    // Builds every cell's text blocks from `spans` (the spans taken leave the list), applies the
    // page's underlines, strike-outs, highlights and links to them, and gives every cell the
    // recogniser did not colour a background sampled from the page raster (transparent white
    // with `ocr_model`: a recognised scan has no trustworthy colour of its own).
    static void fill_table_cells(olvan::common::TableObject& table, std::vector<olvan::common::TextSpan>& spans,
                                 olvan::common::Page& page, bool ocr_model, const TablePathConsumer& on_consumed);
    // Spans no cell took: one lying mostly in one cell joins it, every other goes to the page's
    // span pool. `spans` is left empty.
    static void place_leftover_table_spans(olvan::common::TableObject& table,
                                           std::vector<olvan::common::TextSpan>& spans, olvan::common::Page& page);

    // Borders from ruling lines (double rules included) of `lines`, the page's line segments;
    // the lines used and every line or dot left inside the table leave the list.
    static void match_table_cell_style(olvan::common::TableObject& table, std::vector<olvan::common::PathObject>& lines,
                                       const TablePathConsumer& on_consumed);
    // Removes the line segments (from `lines`) and dots (from `shapes`) lying inside the table.
    static void remove_overlapping_line_and_points(const olvan::common::TableObject& table,
                                                   std::vector<olvan::common::PathObject>& lines,
                                                   std::vector<olvan::common::PathObject>& shapes,
                                                   const TablePathConsumer& on_consumed);
    // Borders from thin filled rectangles of `shapes` and the joint squares between them.
    static void match_filled_table_cell_borders(olvan::common::TableObject& table,
                                                std::vector<olvan::common::PathObject>& shapes,
                                                const TablePathConsumer& on_consumed);
    // Borders from stroked polylines of horizontal and vertical steps that draw cell sides.
    static void match_stroked_composite_table_borders(olvan::common::TableObject& table,
                                                      std::vector<olvan::common::PathObject>& shapes,
                                                      const TablePathConsumer& on_consumed);
    // Removes the fills that paint a cell's background colour (the table paints it now).
    static void match_table_cell_background(olvan::common::TableObject& table,
                                            std::vector<olvan::common::PathObject>& shapes,
                                            const TablePathConsumer& on_consumed);
    // Lays the table out in its column: distance from the object above and the column's left
    // edge, cell boxes inset by one point, and every cell paragraph laid out and aligned inside
    // its cell (with a consensus between body cells of one column). Laying out again gives the
    // same result.
    static void process_layout(const olvan::common::Rect& column, float previous_bottom,
                               const olvan::common::LayoutNeeds& needs, olvan::common::TableObject* table);

    // ---- Spreadsheet grid steps (table_parser_stacked_rows.cpp, table_parser_scan_repair.cpp) ----

    // A row whose cells mostly hold several stacked text blocks (a table without inner
    // horizontal rules) becomes one row per block, cell by cell; cells with fewer blocks and
    // cells spanning the row stretch over the new rows. Rows are split one at a time from the
    // top until none can be. Returns the number of rows split.
    static int split_stacked_table_rows(olvan::common::TableObject& table);
    // Most backgrounds of the cells are coloured (a colour-coded table keeps its rows).
    static bool is_colour_coded_table(const olvan::common::TableObject& table);
    // Small defects of a scanned table's grid (a few slots no cell covers, a slot claimed by two
    // stacked cells) are mended: an overlap is decided by a dark rule in `page_image` at the
    // slot's top or bottom edge, empty slots get one-slot cells with a sampled background. More
    // defects than a few, or any that cannot be resolved, leave the table exactly as it was.
    // `raster_scale` is points per pixel of the raster. True when the grid changed.
    static bool repair_small_scan_table_grid_anomalies(olvan::common::TableObject& table, const cv::Mat& page_image,
                                                       float raster_scale);
    // Share of dark pixels (grey below 180) in the 3-point band around `y` from `x0` to `x1`.
    static float scan_horizontal_line_ratio(const cv::Mat& image, float raster_scale, float x0, float x1, float y);

private:
    // Moves every span of `spans`, in order, to the end of the page's free span pool.
    static void give_back_spans(olvan::common::Page& page, std::vector<olvan::common::TextSpan>& spans);
};

}  // namespace quarnel::core
