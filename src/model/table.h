#pragma once
// Table blocks: grid, logical cells with texts, colours and borders.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/image_object.h"
#include "model/object.h"
#include "model/path.h"
#include "model/text_object.h"

namespace olvan::common {

// Grid span of a logical cell: rows and columns count from 1 (the first row is row 1), both
// ends inclusive, as the recognisers, the host table JSON and the writers use them.
struct CellPosition {
    int32_t start_row = 1;
    int32_t end_row = 1;
    int32_t start_col = 1;
    int32_t end_col = 1;

    int32_t row_span() const { return end_row - start_row + 1; }
    int32_t col_span() const { return end_col - start_col + 1; }
    bool operator==(const CellPosition&) const = default;
};

enum CellBorderStyle : int32_t {
    kBorderSingle = 0,
    kBorderDotted = 1,
    kBorderDashed = 2,
    kBorderDotDash = 3,
    kBorderDouble = 4,
    kBorderWave = 5,
    kBorderNone = 6,  // not drawn
};

// How many border styles there are: the values 0 .. kCellBorderStyleCount - 1.
inline constexpr int32_t kCellBorderStyleCount = 7;

struct BorderInfo {
    float width = 0.0f;
    Color color;
    CellBorderStyle style = kBorderNone;
    float distance = std::numeric_limits<float>::max();  // matching evidence; max = unset
    double coverage = 0.0;                               // matching evidence

    bool is_drawn() const { return style != kBorderNone; }
    bool operator==(const BorderInfo&) const = default;
};

struct CellBorderInfo {
    BorderInfo left;
    BorderInfo right;
    BorderInfo top;
    BorderInfo bottom;
    BorderInfo tl2br;  // diagonal, kept at its default
    BorderInfo tr2bl;  // diagonal, kept at its default

    bool operator==(const CellBorderInfo&) const = default;
};

struct LineSegment {
    Point start;
    Point end;

    bool operator==(const LineSegment&) const = default;
};

// Logical cells are parallel arrays: cell_positions, cell_backgrounds, cell_inner_rects,
// cell_texts and cell_borders hold one entry per cell in the same order.
class TableObject : public Object {
public:
    int32_t rows = 0;
    int32_t cols = 0;
    float angle = 0.0f;
    std::string type_name;
    std::string recognizer_text;
    std::string recognizer_text_alt;
    TextObject region_text;
    std::vector<int32_t> row_heights;  // whole points
    std::vector<int32_t> col_widths;   // whole points
    std::vector<Color> cell_backgrounds;
    std::vector<Rect> cell_inner_rects;
    std::vector<Fill> fills;
    std::vector<Stroke> strokes;
    std::vector<Hyperlink> hyperlinks;
    std::vector<ImageObject> images;
    std::vector<std::vector<TextObject>> cell_texts;
    std::vector<std::pair<CellPosition, Rect>> cell_positions;
    std::vector<Rect> physical_cell_rects;  // rows x cols, row-major
    std::vector<LineSegment> recognized_lines_first;
    std::vector<LineSegment> recognized_lines_second;
    std::vector<CellBorderInfo> cell_borders;
    std::vector<CellBorderInfo> physical_cell_borders;
    bool cell_boxes_inset = false;  // the table layout has inset the cell boxes by 1 point

    TableObject() { type = kStandardTable; }
    TableObject(const TableObject&) = default;
    TableObject(TableObject&&) noexcept = default;
    TableObject& operator=(const TableObject&) = default;
    TableObject& operator=(TableObject&&) noexcept = default;
    ~TableObject() override = default;

    // Largest grid accepted from outside (host JSON, recognisers) before any rows x cols
    // structure is allocated: a side of at most kMaxGridSide and at most kMaxGridSlots slots.
    static constexpr int32_t kMaxGridSide = 4096;
    static constexpr int64_t kMaxGridSlots = int64_t{1} << 20;
    static bool grid_size_acceptable(int64_t rows, int64_t cols) {
        return rows >= 1 && cols >= 1 && rows <= kMaxGridSide && cols <= kMaxGridSide && rows * cols <= kMaxGridSlots;
    }

    int32_t cell_count() const { return static_cast<int32_t>(cell_positions.size()); }

    // Builds physical_cell_rects from rect, row_heights and col_widths (the last row and
    // column end at the table's edges) and resets physical_cell_borders to the same count.
    // Returns false and leaves both empty when the grid is empty or too large, or the
    // vectors are shorter than the grid.
    bool build_physical_cells();

    void scale(float factor);
};

}  // namespace olvan::common
