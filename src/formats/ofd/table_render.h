#pragma once
// Tables on an OFD page: a grid of column widths and row heights, merged cells, backgrounds,
// outer and inner borders (neighbouring cells' wishes reconciled by priority and width), plain
// cell text laid out by the page content writer, and rich cell text (styled runs, lists, tabs,
// underline and strike-out) laid out here.
//
// Lengths are millimetres on the page (y down); font sizes and paragraph measures are points.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/ofd/ofd_document.h"
#include "model/geometry.h"

namespace qelofd {

// One run of rich cell text. Character fields apply to the run; paragraph fields are taken from
// the run that supplies a paragraph's first token.
struct RichTextSpan {
    std::string text;           // "\n" ends a paragraph, tab jumps to the next stop
    int32_t draw_param_id = 0;  // 0 or less: the cell's
    int32_t font_id = 0;        // 0 or less: the cell's
    double font_size_pt = 0;    // 0 or less: the cell's
    bool underline = false;
    bool strikeout = false;
    bool bold = false;
    bool italic = false;
    double left_indent_pt = 0;
    double right_indent_pt = 0;
    double tab_interval_pt = 0;  // 0 or less: 12.7 mm
    std::vector<double> tab_stops_pt;
    int32_t list_kind = 0;  // 0 none, 1 bulleted, 2 numbered
    int32_t list_start = 1;
    double marker_gap_pt = 6.0;
    double first_line_indent_pt = 0;
    double space_before_pt = 0;
    double space_after_pt = 0;
};

// One table. Cells are numbered row by row (r × C + c); per-cell lists are indexed by the
// top-left cell of a merged area and may be shorter than the cell count.
struct TableSpec {
    olvan::common::Rect box_mm;  // left and top place the grid
    std::vector<double> col_widths_mm;
    std::vector<double> row_heights_mm;
    std::vector<std::string> cell_texts;
    std::vector<std::vector<RichTextSpan>> cell_rich_spans;
    double font_size_pt = 10.0;
    int32_t font_id = 1;
    int32_t text_draw_param_id = 1;
    int32_t h_align = 0;
    int32_t v_align = 0;
    double line_height_pt = 0;
    double padding_mm = 1.0;
    bool clip_text = true;
    int32_t background_draw_param_id = 0;
    std::vector<int32_t> cell_background_draw_param_ids;
    int32_t border_draw_param_id = 1;
    int32_t outer_border_draw_param_id = 0;
    int32_t inner_border_draw_param_id = 0;
    std::vector<int32_t> row_spans;
    std::vector<int32_t> col_spans;
    std::vector<int32_t> cell_text_draw_param_ids;
    std::vector<int32_t> cell_font_ids;
    std::vector<double> cell_font_sizes_pt;
    std::vector<int32_t> cell_h_aligns;
    std::vector<int32_t> cell_v_aligns;
    std::vector<double> cell_paddings_mm;
    std::vector<int32_t> cell_clip_text;
    std::vector<int32_t> cell_border_top_ids;
    std::vector<int32_t> cell_border_right_ids;
    std::vector<int32_t> cell_border_bottom_ids;
    std::vector<int32_t> cell_border_left_ids;
    const std::map<int, DrawParamSpec>* draw_param_specs = nullptr;
};

namespace internal {

void RenderTable(std::shared_ptr<OfdDocument::Page> page, const TableSpec& spec);
// The drawing parameter of an inner border between two cells' wishes a and b (below 1: not set).
int32_t ResolveBorderConflict(const TableSpec& spec, int32_t a, int32_t b, int32_t fallback);

}  // namespace internal
}  // namespace qelofd
