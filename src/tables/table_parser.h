#pragma once
// Table recognition: turns a table region of a page into a table object of the page model.
// `TableParser` is a class of static functions without state; one call works on one region of
// one page on the caller's thread.

#include <string>
#include <vector>

#include "conversion/convert_options.h"
#include "layout/qel_algorithm.h"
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

class TableParser {
public:
    // The single entry of table recognition, called once per standard or unstandard table
    // region. A recognised table is appended to the page's objects; a region that yields no
    // table gives its spans back to the page's free span pool (`page.spans`). Always true.
    // After the call `spans` holds nothing usable: every span went to a cell or to the pool.
    static bool parse(const olvan::common::Object& region, const quarnel::base::ConvertOptions& options,
                      olvan::common::Page& page, std::vector<olvan::common::TextSpan>& spans,
                      HostTableRequest ai_table, HostTableResult ai_table_result, const std::string& temp_dir,
                      const std::vector<olvan::common::Object>* detections, const TablePathConsumer& on_consumed);

    // ---- Cell texts, captions, ruling-path splits, borders, backgrounds and layout ----
    // (table_parser_cells*.cpp, table_parser_borders*.cpp, table_layout*.cpp)

    // Borders from ruling lines (double rules included) of `lines`, the page's line segments;
    // the lines used and every line or dot left inside the table leave the list.
    static void match_table_cell_style(olvan::common::TableObject& table,
                                       std::vector<olvan::common::PathObject>& lines,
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

private:
    // Moves every span of `spans`, in order, to the end of the page's free span pool.
    static void give_back_spans(olvan::common::Page& page, std::vector<olvan::common::TextSpan>& spans);
};

}  // namespace quarnel::core
