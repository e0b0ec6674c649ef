#pragma once
// Page-model fixtures of the cell, border and layout tests: grids, ruling lines, filled bands
// and spans built directly, without a PDF.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/page_model.h"

namespace table_cells_test {

using olvan::common::CellPosition;
using olvan::common::Char;
using olvan::common::Color;
using olvan::common::PathCommand;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextSpan;

// A grid of `rows` x `cols` one-slot cells with equal row heights and column widths, its unit
// grid built and every cell white.
inline TableObject make_grid(float left, float top, int rows, int cols, int row_h, int col_w) {
    TableObject t;
    t.rows = rows;
    t.cols = cols;
    t.rect = Rect(left, top, left + static_cast<float>(cols * col_w), top + static_cast<float>(rows * row_h));
    t.row_heights.assign(static_cast<std::size_t>(rows), row_h);
    t.col_widths.assign(static_cast<std::size_t>(cols), col_w);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const float l = left + static_cast<float>(c * col_w), tp = top + static_cast<float>(r * row_h);
            t.cell_positions.push_back({CellPosition{r + 1, r + 1, c + 1, c + 1},
                                        Rect(l, tp, l + static_cast<float>(col_w), tp + static_cast<float>(row_h))});
            t.cell_backgrounds.push_back(Color{255, 255, 255, 255});
        }
    }
    t.build_physical_cells();
    return t;
}

// A stroked straight rule from (x0, y0) to (x1, y1).
inline PathObject make_rule(float x0, float y0, float x1, float y1, float width = 0.5f,
                            Color color = Color{0, 0, 0, 255}, int32_t tag = -1) {
    PathObject p;
    p.object_index = tag;
    p.shape_type = olvan::common::kShapeLine;
    p.is_stroked = true;
    p.stroke_color = color;
    p.line_width = width;
    p.commands.push_back(PathCommand{olvan::common::kPathMoveTo, {Point{x0, y0}}});
    p.commands.push_back(PathCommand{olvan::common::kPathLineTo, {Point{x1, y1}}});
    const float h = width * 0.5f;
    p.bounds = Rect(std::min(x0, x1) - (x0 == x1 ? h : 0.0f), std::min(y0, y1) - (y0 == y1 ? h : 0.0f),
                    std::max(x0, x1) + (x0 == x1 ? h : 0.0f), std::max(y0, y1) + (y0 == y1 ? h : 0.0f));
    return p;
}

// A filled rectangle drawn as move, three line-tos and a close.
inline PathObject make_filled_rect(const Rect& r, Color color = Color{0, 0, 0, 255}, int32_t tag = -1) {
    PathObject p;
    p.object_index = tag;
    p.shape_type = olvan::common::kShapeRectangle;
    p.is_filled = true;
    p.fill_color = color;
    p.bounds = r;
    p.commands.push_back(PathCommand{olvan::common::kPathMoveTo, {Point{r.left, r.top}}});
    p.commands.push_back(PathCommand{olvan::common::kPathLineTo, {Point{r.right, r.top}}});
    p.commands.push_back(PathCommand{olvan::common::kPathLineTo, {Point{r.right, r.bottom}}});
    p.commands.push_back(PathCommand{olvan::common::kPathLineTo, {Point{r.left, r.bottom}}});
    p.commands.push_back(PathCommand{olvan::common::kPathClose, {}});
    return p;
}

// A span of one char per code unit of `text` (ASCII), each `advance` wide, on the line whose top
// is `top`, of the given font size.
inline TextSpan make_span(const std::string& text, float left, float top, float size = 10.0f, float advance = 5.0f) {
    TextSpan s;
    s.style.font_size = size;
    s.style.line_height = size;
    float x = left;
    for (char c : text) {
        Char ch;
        ch.unicode = static_cast<unsigned char>(c);
        ch.box = Rect(x, top, x + advance, top + size);
        ch.origin = Point{x, top + size * 0.8f};
        ch.ascent = size * 0.8f;
        ch.descent = -size * 0.2f;
        s.chars.push_back(ch);
        x += advance;
    }
    s.cleanup();
    s.rebuild_text();
    return s;
}

// Consumption log: (tag, reason) per reported path, in order.
struct ConsumedLog {
    std::vector<std::pair<int32_t, int>> entries;
    std::function<void(const PathObject&, int)> callback() {
        return [this](const PathObject& p, int reason) { entries.emplace_back(p.object_index, reason); };
    }
    int count(int reason) const {
        int n = 0;
        for (const auto& e : entries) n += e.second == reason ? 1 : 0;
        return n;
    }
};

}  // namespace table_cells_test
