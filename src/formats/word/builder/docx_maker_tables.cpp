// Tables of the Word builder: a recognised table becomes a Word table in the body (followed by a
// collapsed paragraph) or in a floating frame, with its column widths, merged cells, fills,
// borders reconciled between neighbouring cells, cell paragraphs, cell pictures and row heights.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/word/builder/docx_maker.h"
#include "formats/word/policy/table_row_height_policy.h"
#include "layout/algorithm.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::BorderInfo;
using olvan::common::CellBorderInfo;
using olvan::common::Color;
using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextObject;
using qeldocx::model::Paragraph;
using qeldocx::model::Table;
using qeldocx::model::TableCell;

namespace {

// Background assumed where no cell covers a grid slot or no background was recorded.
const Color kWhite{255, 255, 255, 255};

std::string strip_hash(std::string s) {
    if (!s.empty() && s.front() == '#') s.erase(0, 1);
    return s;
}

// The grid area of a cell, 0-based and inclusive, clamped to the grid; false when the cell does
// not start inside the grid.
struct Area {
    int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
};

// Turns the 1-based inclusive position of cell i into an Area. In a table of 5 rows, rows 2 to 9
// become r0 = 1 and r1 = 4. A cell whose end lies before its start is refused too. The area is
// written even when the result is false, so callers must test the result before using it.
bool cell_area(const TableObject& table, std::size_t i, Area& area) {
    const auto& p = table.cell_positions[i].first;
    area.r0 = p.start_row - 1;
    area.c0 = p.start_col - 1;
    area.r1 = std::min(p.end_row, table.rows) - 1;
    area.c1 = std::min(p.end_col, table.cols) - 1;
    return area.r0 >= 0 && area.c0 >= 0 && area.r0 < table.rows && area.c0 < table.cols && area.r1 >= area.r0 &&
           area.c1 >= area.c0;
}

// The per-slot records are stored row by row and indexed without further checks elsewhere, so both
// lists must hold exactly rows * cols entries.
bool grid_records_usable(const TableObject& table) {
    const std::size_t n = static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.cols);
    return table.physical_cell_rects.size() == n && table.physical_cell_borders.size() == n;
}

// Finds the background by position, not by index: the centre of the slot is looked up in the
// cells' boxes, so each slot under a merged cell gets that cell's colour. A slot from x = 10 to x
// = 30 is tested at x = 20. The first box that contains the point wins.
Color grid_slot_background(const TableObject& table, int r, int c) {
    const std::size_t index =
        static_cast<std::size_t>(r) * static_cast<std::size_t>(table.cols) + static_cast<std::size_t>(c);
    if (index >= table.physical_cell_rects.size()) return kWhite;
    const Rect& slot = table.physical_cell_rects[index];
    const float x = (slot.left + slot.right) * 0.5f;
    const float y = (slot.top + slot.bottom) * 0.5f;
    const std::size_t n = std::min(table.cell_positions.size(), table.cell_backgrounds.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (table.cell_positions[i].second.contains(x, y)) return table.cell_backgrounds[i];
    }
    return kWhite;
}

// A drawn line counts as visible only if its colour stands out from the backgrounds on both sides;
// a white line between a white and a grey cell does not.
bool edge_visible(const BorderInfo& edge, const Color& a, const Color& b) {
    if (!edge.is_drawn()) return false;
    return !utils::QELAlgorithm::is_colors_similar(edge.color, a, 15, 0.9f) &&
           !utils::QELAlgorithm::is_colors_similar(edge.color, b, 15, 0.9f);
}

// Both flags are taken before anything is copied, so at most one side is overwritten. When both
// edges or neither are visible, each keeps its own record.
void reconcile_pair(BorderInfo& first, BorderInfo& second, const Color& a, const Color& b) {
    const bool v1 = edge_visible(first, a, b);
    const bool v2 = edge_visible(second, a, b);
    if (v1 && !v2) second = first;
    if (v2 && !v1) first = second;
}

// Rewrites the table's border records so that two neighbours agree on the line between them. It
// needs grid_records_usable to hold, since slot() does no range check, and must run before
// borders_from_grid reads the records.
void reconcile_shared_edges(TableObject& table) {
    const int rows = table.rows;
    const int cols = table.cols;
    auto slot = [&](int r, int c) -> CellBorderInfo& {
        return table.physical_cell_borders[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                           static_cast<std::size_t>(c)];
    };
    // Starts at row 1 because each step pairs a row with the one above it; the table's outer edges
    // have no partner and stay as recorded.
    for (int r = 1; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            reconcile_pair(slot(r - 1, c).bottom, slot(r, c).top, grid_slot_background(table, r - 1, c),
                           grid_slot_background(table, r, c));
        }
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 1; c < cols; ++c) {
            reconcile_pair(slot(r, c - 1).right, slot(r, c).left, grid_slot_background(table, r, c - 1),
                           grid_slot_background(table, r, c));
        }
    }
}

bool all_none(const CellBorderInfo& b) {
    return !b.left.is_drawn() && !b.right.is_drawn() && !b.top.is_drawn() && !b.bottom.is_drawn() &&
           !b.tl2br.is_drawn() && !b.tr2bl.is_drawn();
}

// Writes the four sides as explicitly none instead of leaving them unset. write_borders starts
// from this state and then lays the drawn sides over it. Diagonals are not touched.
void set_none_sides(TableCell& cell) {
    cell.setLeftBorder(olvan::common::kBorderNone, 0.5, "auto");
    cell.setTopBorder(olvan::common::kBorderNone, 0.5, "auto");
    cell.setRightBorder(olvan::common::kBorderNone, 0.5, "auto");
    cell.setBottomBorder(olvan::common::kBorderNone, 0.5, "auto");
}

void write_borders(TableCell& cell, const CellBorderInfo& record, const Color& background) {
    set_none_sides(cell);
    // Rounds to quarter points with a floor of half a point: 0.7 becomes 2.8, then 3, then 0.75
    // pt, while 0.3 becomes 0.25 and is raised to 0.5 pt.
    auto width = [](const BorderInfo& b) { return std::max(0.5, std::roundf(b.width * 4.0f) * 0.25); };
    auto color = [&](const BorderInfo& b) {
        return strip_hash(utils::QELAlgorithm::color_to_hex_string(b.color, background));
    };
    if (record.left.is_drawn()) cell.setLeftBorder(record.left.style, width(record.left), color(record.left));
    if (record.top.is_drawn()) cell.setTopBorder(record.top.style, width(record.top), color(record.top));
    if (record.right.is_drawn()) cell.setRightBorder(record.right.style, width(record.right), color(record.right));
    if (record.bottom.is_drawn()) cell.setBottomBorder(record.bottom.style, width(record.bottom), color(record.bottom));
    if (record.tl2br.is_drawn()) cell.setTl2brBorder(record.tl2br.style, width(record.tl2br), color(record.tl2br));
    if (record.tr2bl.is_drawn()) cell.setTr2blBorder(record.tr2bl.style, width(record.tr2bl), color(record.tr2bl));
}

// Widths within 0.05 of each other count as equal, so small measuring differences do not split a
// line into different ones.
bool same_edge(const BorderInfo& a, const BorderInfo& b) {
    return a.style == b.style && a.color == b.color && std::fabs(a.width - b.width) < 0.05f;
}

// Top or bottom edge of a cell across its columns: the best drawn edge, kept only when every
// column agrees with it.
BorderInfo choose_span_edge(const TableObject& table, int row, int first, int last, bool top) {
    const BorderInfo* best = nullptr;
    bool consistent = true;
    for (int c = first; c <= last; ++c) {
        const auto& rec =
            table.physical_cell_borders[static_cast<std::size_t>(row) * static_cast<std::size_t>(table.cols) +
                                        static_cast<std::size_t>(c)];
        const BorderInfo& edge = top ? rec.top : rec.bottom;
        if (edge.is_drawn()) {
            // The smaller distance wins, and coverage decides only on an equal distance: distance
            // 1 with coverage 0.5 beats distance 2 with coverage 0.9.
            if (best == nullptr || edge.distance < best->distance ||
                (edge.distance == best->distance && edge.coverage > best->coverage)) {
                best = &edge;
            }
        }
        if (best != nullptr && !same_edge(edge, *best)) consistent = false;
    }
    return best != nullptr && consistent ? *best : BorderInfo{};
}

// Builds the borders of one grid row of a cell: left from its first column, right from its last,
// top and bottom across the span. For a cell merged over rows this covers the given row only; the
// rows below are handled as continuations. The index serves just to find the background. False
// means the cell was not touched and the caller should fall back on borders_from_cell_record.
bool borders_from_grid(const TableObject& table, TableCell& cell, int row, int first, int last, std::size_t index) {
    if (!grid_records_usable(table) || row < 0 || first < 0 || row >= table.rows || last < first ||
        last >= table.cols) {
        return false;
    }
    const std::size_t cols = static_cast<std::size_t>(table.cols);
    CellBorderInfo local;
    local.left =
        table.physical_cell_borders[static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(first)].left;
    local.right =
        table.physical_cell_borders[static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(last)].right;
    local.top = choose_span_edge(table, row, first, last, true);
    local.bottom = choose_span_edge(table, row, first, last, false);
    const Color background = index < table.cell_backgrounds.size() ? table.cell_backgrounds[index] : kWhite;
    write_borders(cell, local, background);
    return true;
}

// Fallback for tables without usable grid records. It applies the whole record of the recognised
// cell, diagonals included, and leaves the Word cell as it is when the index has no record.
void borders_from_cell_record(const TableObject& table, TableCell& cell, long long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.cell_borders.size()) return;
    const std::size_t k = static_cast<std::size_t>(index);
    const Color background = k < table.cell_backgrounds.size() ? table.cell_backgrounds[k] : kWhite;
    write_borders(cell, table.cell_borders[k], background);
}

// The Word grid of a table in twips. The recognised column widths are the source's when there is
// a positive one for every column. Else the columns run between the table's sides and the cells'
// edges (a cell's left edge starts its first column, its right edge ends its last); an edge no
// cell gives is shared out evenly between its known neighbours. A table without a grid of its own
// is spread by Word over the whole text width, which moves every column but the first.
std::vector<int32_t> grid_twips(const TableObject& table) {
    const int cols = table.cols;
    std::vector<int32_t> out;
    if (cols <= 0) return out;
    const std::size_t n = static_cast<std::size_t>(cols);
    // Widths are in points, 20 twips each, so 72 becomes 1440. The product is formed in 64 bits
    // and capped, as a huge width would overflow int32_t.
    if (table.col_widths.size() == n &&
        std::all_of(table.col_widths.begin(), table.col_widths.end(), [](int32_t w) { return w > 0; })) {
        for (int32_t w : table.col_widths) {
            out.push_back(static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(w) * 20, INT32_MAX)));
        }
        return out;
    }
    // n columns have n + 1 edges, numbered from 0 at the left side of the table. Several cells may
    // report the same edge, so positions are summed here and averaged below.
    std::vector<double> sum(n + 1, 0.0);
    std::vector<int> count(n + 1, 0);
    for (const auto& [p, box] : table.cell_positions) {
        // Written as a negated comparison so that a box with NaN sides is skipped along with empty
        // and reversed ones.
        if (!(box.right > box.left)) continue;
        // A cell over columns 2 to 3 gives its left side to edge 1 and its right side to edge 3.
        // Edge 2 lies inside it and must come from another cell or be interpolated.
        if (p.start_col >= 1 && p.start_col <= cols) {
            sum[static_cast<std::size_t>(p.start_col - 1)] += box.left;
            ++count[static_cast<std::size_t>(p.start_col - 1)];
        }
        if (p.end_col >= 1 && p.end_col <= cols && p.end_col >= p.start_col) {
            sum[static_cast<std::size_t>(p.end_col)] += box.right;
            ++count[static_cast<std::size_t>(p.end_col)];
        }
    }
    std::vector<double> edge(n + 1, 0.0);
    std::vector<bool> known(n + 1, false);
    for (std::size_t k = 0; k <= n; ++k) {
        if (count[k] > 0) {
            edge[k] = sum[k] / count[k];
            known[k] = true;
        }
    }
    // The table's own rectangle, when it has a width, overrules what the cells say about the two
    // outer edges.
    if (table.rect.right > table.rect.left) {
        edge[0] = table.rect.left;
        edge[n] = table.rect.right;
        known[0] = known[n] = true;
    }
    // Interpolation needs a known edge at both ends. The empty result tells the caller that there
    // is no grid, and the cells then get no width either.
    if (!known[0] || !known[n]) return out;
    for (std::size_t k = 1; k < n; ++k) {
        if (known[k]) continue;
        // Looking ahead cannot run past the end because edge n is known, and edge k - 1 is known
        // by the time k is reached. With edges 0 and 3 at 0 and 90, edge 1 becomes 30, and edge 2
        // then follows from 30 and 90 as 60.
        std::size_t next = k + 1;
        while (!known[next]) ++next;
        const double step = (edge[next] - edge[k - 1]) / static_cast<double>(next - (k - 1));
        edge[k] = edge[k - 1] + step;
        known[k] = true;
    }
    bool increasing = true;
    // Averaged edges can cross or nearly coincide. If any column comes out narrower than one
    // point, all inner edges are dropped for an even split; a table with less than one point per
    // column gets no grid at all.
    for (std::size_t k = 0; k < n; ++k) increasing = increasing && edge[k + 1] - edge[k] >= 1.0;
    if (!increasing) {
        if (edge[n] - edge[0] < static_cast<double>(n)) return out;
        for (std::size_t k = 1; k < n; ++k) {
            edge[k] = edge[0] + (edge[n] - edge[0]) * static_cast<double>(k) / static_cast<double>(n);
        }
    }
    // Each width is the difference of two converted edges, not a converted width, so conversion
    // errors do not add up across the columns. The lower bound of 1 keeps a column from vanishing.
    for (std::size_t k = 0; k < n; ++k) {
        const int64_t twips = static_cast<int64_t>(utils::points_to_twips(edge[k + 1])) -
                              static_cast<int64_t>(utils::points_to_twips(edge[k]));
        out.push_back(static_cast<int32_t>(std::clamp<int64_t>(twips, 1, INT32_MAX)));
    }
    return out;
}

}  // namespace

// Places a table in the body flow. The source rectangle is filed under the address of the new Word
// table. The collapsed paragraph behind the table becomes the current one, so that later content
// does not continue in a paragraph before the table. A table with no rows or columns, or with a
// grid too large to accept, leaves the document unchanged.
void DocxMaker::make_table(TableObject* table) {
    if (table == nullptr || table->cols <= 0 || table->rows <= 0) return;
    if (!TableObject::grid_size_acceptable(table->rows, table->cols)) return;
    Table& model = document.appendTable(table->rows, table->cols);
    table_source_rects[&model] =
        SourceOutputRect{table->rect.left, table->rect.top, table->rect.right, table->rect.bottom};
    make_table_by_simple_table_object(model, table);
    Paragraph& after = document.appendParagraph();
    after.style = collapsed_paragraph_style();
    current_paragraph = &after;
}

// Places a table that belongs to a FatObject. In a single-column one with an open text frame it
// joins the flow of that frame; otherwise it gets a floating frame of its own on the anchor
// paragraph. With neither a frame nor an anchor, nothing is written.
void DocxMaker::make_table(const FatObject& fat, TableObject* table) {
    if (table == nullptr || table->cols <= 0 || table->rows <= 0) return;
    if (!TableObject::grid_size_acceptable(table->rows, table->cols)) return;
    Table* model = nullptr;
    if (fat.is_single_column && current_text_frame != nullptr) {
        // At the start of the frame, or with no current paragraph, a collapsed paragraph goes in
        // ahead of the table and becomes the current one.
        if (previous_fat_member == nullptr || current_paragraph == nullptr) {
            Paragraph& p = current_text_frame->appendParagraph();
            p.style = collapsed_paragraph_style();
            current_paragraph = &p;
        }
        fat_frame_fresh = false;
        model = &current_text_frame->appendTable(table->rows, table->cols);
    } else if (anchor_paragraph != nullptr) {
        // The frame holds the whole table: rows that grow with their content (a formula taller
        // in Word than in the source) would otherwise leave the last rows outside the frame,
        // where they are not shown.
        qeldocx::model::RectEmu box = docx_rect_emu(table->rect);
        const int64_t needed = estimate_docx_table_height_twips(*table) * utils::kEmuPerTwip;
        // The frame only grows, and only downwards, so the table's top stays at its source
        // position. At 635 EMU per twip, an estimated height of 2000 twips needs 1,270,000 EMU.
        if (needed > box.y1 - box.y0) box.y1 = box.y0 + needed;
        qeldocx::model::TextFrame* frame = append_text_frame(*anchor_paragraph, box, false, "", "", false);
        if (frame != nullptr) model = &frame->appendTable(table->rows, table->cols);
    }
    if (model != nullptr) make_table_by_simple_table_object(*model, table);
}

// Fills an already appended Word table from the recognised one; both make_table overloads end
// here. The steps depend on their order: merges come before cell contents, border reconciliation
// before any border is written, and the bookmark after every visible cell has a paragraph. The
// source table is changed on the way, in its border records and in the wrap types of its pictures.
void DocxMaker::make_table_by_simple_table_object(Table& target, TableObject* table) {
    if (table == nullptr) return;
    const int rows = std::min<int>(table->rows, static_cast<int>(target.rows.size()));
    const int cols = std::min<int>(table->cols, target.columnCount());
    if (rows <= 0 || cols <= 0) return;
    // Null stands for a position outside the Word table, whose size may differ from the recognised
    // one; callers skip such cells.
    auto model_cell = [&](int r, int c) -> TableCell* {
        if (r < 0 || c < 0 || r >= static_cast<int>(target.rows.size())) return nullptr;
        auto& row = target.rows[static_cast<std::size_t>(r)];
        if (c >= row.columnCount()) return nullptr;
        return &row.cells[static_cast<std::size_t>(c)];
    };

    // 1. Table properties.
    const std::vector<int32_t> grid = grid_twips(*table);
    target.setTableColumnWidthsTwips(grid);
    target.setAlignment(olvan::common::kAlignLeft);
    target.setTableLeftIndent(utils::points_to_twips(table->left_indent), "dxa");
    // Word pads cells at the left and right by default, which would narrow the text area and shift
    // the text from its source position.
    target.setCellMarginLeft(0, "dxa");
    target.setCellMarginRight(0, "dxa");
    target.setOutsideBorders(olvan::common::kBorderNone, 0.5, "auto");

    // 2. Merges. A cell that does not start inside the grid is left out (its text cannot be
    // placed in any Word cell).
    const std::size_t n = table->cell_positions.size();
    // Both lists run parallel to cell_positions. An area may be used only where inside is true.
    std::vector<Area> areas(n);
    std::vector<bool> inside(n, false);
    for (std::size_t i = 0; i < n; ++i) inside[i] = cell_area(*table, i, areas[i]);
    for (std::size_t i = 0; i < n; ++i) {
        if (!inside[i]) continue;
        const Area& a = areas[i];
        for (int t = a.c0; t <= a.c1; ++t) {
            for (int u = a.r0; u < a.r1; ++u) {
                bool taken = false;
                // Stops the downward merge where another cell starts in the next row and covers
                // this column. If a cell claims rows 1 to 3 but another starts in row 3, only rows
                // 1 and 2 are joined and the other cell keeps its place.
                for (std::size_t j = 0; j < n && !taken; ++j) {
                    if (j == i) continue;
                    const auto& p = table->cell_positions[j].first;
                    taken = p.start_row - 1 == u + 1 && p.start_col - 1 <= t && t <= p.end_col - 1;
                }
                if (taken) break;
                target.mergeCells(u, t, u + 1, t);
            }
        }
        for (int c = a.c0 + 1; c <= a.c1; ++c) target.mergeCells(a.r0, a.c0, a.r0, c);
    }

    // 3. Cell index by origin, first cell wins.
    std::unordered_map<uint64_t, std::size_t> by_origin;
    by_origin.reserve(n);
    // Packs the row into the high and the column into the low 32 bits, so (1, 2) and (2, 1) get
    // different keys. Going through uint32_t keeps a sign from spreading into the other half.
    auto origin_key = [](int r, int c) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(r)) << 32) | static_cast<uint32_t>(c);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (inside[i]) by_origin.emplace(origin_key(areas[i].r0, areas[i].c0), i);
    }

    // 4. Border consistency.
    const bool grid_usable = grid_records_usable(*table);
    if (grid_usable) {
        const bool none_drawn =
            std::all_of(table->physical_cell_borders.begin(), table->physical_cell_borders.end(), all_none);
        // With no line in any record, each cell not swallowed by a horizontal merge is marked
        // borderless at once. This also reaches Word cells for which no recognised cell exists,
        // which the cell loop never visits.
        if (none_drawn) {
            for (auto& row : target.rows) {
                for (auto& cell : row.cells) {
                    if (!cell.hMerged) set_none_sides(cell);
                }
            }
        }
        // Must come before the cell loop and the continuation pass, as both read these records
        // through borders_from_grid.
        reconcile_shared_edges(*table);
    } else if (n > 0 && table->cell_borders.size() >= n &&
               std::all_of(table->cell_borders.begin(), table->cell_borders.begin() + static_cast<std::ptrdiff_t>(n),
                           all_none)) {
        for (auto& row : target.rows) {
            for (auto& cell : row.cells) {
                if (!cell.hMerged) set_none_sides(cell);
            }
        }
    }

    // Pictures on the table that fit no cell, and the paragraphs they cover.
    std::vector<const ImageObject*> residual;
    for (const ImageObject& image : table->images) {
        if (docx_table_image_needs_residual_emission(*table, image)) residual.push_back(&image);
    }
    // True when the picture overlaps the text of any cell. The answer decides both whether a cell
    // keeps its fill and whether the picture goes behind the text.
    auto covers_text = [&](const ImageObject& image) {
        for (const auto& cell : table->cell_texts) {
            for (const TextObject& t : cell) {
                if (t.rect.intersect(image.rect, 0.0f)) return true;
            }
        }
        return false;
    };
    // Shared by the cell loop and the residual pass, so that a picture placed in a cell is not
    // written a second time.
    std::vector<bool> image_placed(table->images.size(), false);

    // 5. Cells.
    for (std::size_t i = 0; i < n; ++i) {
        if (!inside[i]) continue;
        const Area& a = areas[i];
        TableCell* cell = model_cell(a.r0, a.c0);
        if (cell == nullptr) continue;
        const Rect& box = table->cell_positions[i].second;
        // A residual picture that overlaps text is sent behind it, where a cell fill would hide
        // the picture. Cells it touches therefore get no fill.
        bool covered_by_image = false;
        for (const ImageObject* image : residual) {
            if (covers_text(*image) && box.intersect(image->rect, 0.0f)) covered_by_image = true;
        }
        if (i < table->cell_backgrounds.size() && table->cell_backgrounds[i].a != 0 && !covered_by_image) {
            cell->setFillColor(
                strip_hash(utils::QELAlgorithm::color_to_hex_string(table->cell_backgrounds[i], true, false)));
        }
        // A spanning cell is as wide as its columns together: 1440 and 720 twips give 2160. The
        // sum is kept in 64 bits because single columns may already be near INT32_MAX. With an
        // empty grid it stays 0 and no width is set.
        int64_t width = 0;
        for (int c = a.c0; c <= a.c1 && static_cast<std::size_t>(c) < grid.size(); ++c) {
            width += grid[static_cast<std::size_t>(c)];
        }
        if (width > 0) cell->setWidth(static_cast<int>(std::min<int64_t>(width, INT32_MAX)), "dxa");
        if (!borders_from_grid(*table, *cell, a.r0, a.c0, a.c1, i)) {
            borders_from_cell_record(*table, *cell, static_cast<long long>(i));
        }
        // The cell is rebuilt from one collapsed paragraph. The first text takes over that
        // paragraph instead of adding another, and a cell without text keeps it as its required
        // content.
        cell->blocks.clear();
        Paragraph& first = cell->appendParagraph();
        first.style = collapsed_paragraph_style();
        if (i < table->cell_texts.size()) {
            const auto& texts = table->cell_texts[i];
            // Word does not show the content of a cell that continues a vertical merge. A cell
            // with text of its own therefore starts a new merge, and without a merge root the
            // continuation pass leaves its borders alone.
            if (!texts.empty() && cell->vMerge == TableCell::Continue) {
                cell->vMerge = TableCell::Restart;
                cell->mergeRoot.reset();
            }
            for (std::size_t k = 0; k < texts.size(); ++k) {
                Paragraph& p = k == 0 ? first : cell->appendParagraph();
                set_paragraph_style(p, texts[k]);
                set_paragraph_text(p, texts[k], true);
                for (const auto& line : texts[k].lines) {
                    for (float x : line.metrics) {
                        p.appendTabStop(utils::points_to_twips(x), olvan::common::kLeaderNone,
                                        qeldocx::model::TabAlignment::Left);
                    }
                }
            }
        }
        // A picture goes into the first cell that accepts it, never into several.
        for (std::size_t m = 0; m < table->images.size(); ++m) {
            if (image_placed[m] || !should_emit_docx_table_image_in_cell(*table, table->images[m], i)) continue;
            image_placed[m] = true;
            table->images[m].wrap_type = olvan::common::kWrapInFrontOfText;
            make_image(&table->images[m], kContainerTableCell, nullptr, 0.0f);
        }
    }

    // 6. Residual pictures.
    for (std::size_t m = 0; m < table->images.size(); ++m) {
        ImageObject& image = table->images[m];
        if (image_placed[m] || !docx_table_image_needs_residual_emission(*table, image)) continue;
        // A picture over text goes behind it so the text stays readable; one that overlaps no text
        // can lie in front, where no fill covers it.
        image.wrap_type = covers_text(image) ? olvan::common::kWrapBehindText : olvan::common::kWrapInFrontOfText;
        make_image(&image, kContainerTableCell, nullptr, 0.0f);
    }

    // 7. Borders of vertical-merge continuations.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            TableCell* cell = model_cell(r, c);
            // Only cells that still point to a merge root are handled. Their lines come from their
            // own grid row, while the background is that of the root cell, found through its
            // origin. A root that matches no recognised cell leaves the borders unchanged.
            if (cell == nullptr || cell->hMerged || !cell->mergeRoot) continue;
            const auto it = by_origin.find(origin_key(cell->mergeRoot->first, cell->mergeRoot->second));
            if (it == by_origin.end()) continue;
            // Last column of the span, kept inside the grid: c = 1 with a colSpan of 3 in a table
            // of 3 columns gives 2, not 3. A colSpan below 1 counts as 1.
            const int last = std::min(c + std::max(cell->colSpan, 1) - 1, table->cols - 1);
            if (!borders_from_grid(*table, *cell, r, c, last, it->second)) {
                borders_from_cell_record(*table, *cell, static_cast<long long>(it->second));
            }
        }
    }

    // 8. A merge start without a top line takes its bottom line.
    for (std::size_t i = 0; i < n && i < table->cell_texts.size(); ++i) {
        if (!inside[i] || table->cell_texts[i].empty()) continue;
        TableCell* cell = model_cell(areas[i].r0, areas[i].c0);
        if (cell == nullptr || cell->vMerge != TableCell::Restart) continue;
        // A side may be absent in two ways, not enabled or enabled with the style none, and both
        // have to be tested. The cell loop must have written the borders by now.
        const bool top_missing = !cell->topBorder.enabled || cell->topBorder.style == olvan::common::kBorderNone;
        const bool bottom_drawn = cell->bottomBorder.enabled && cell->bottomBorder.style != olvan::common::kBorderNone;
        if (top_missing && bottom_drawn) {
            cell->setTopBorder(cell->bottomBorder.style, cell->bottomBorder.width, cell->bottomBorder.color);
        }
    }

    // 9. Every visible cell holds a paragraph.
    for (auto& row : target.rows) {
        for (auto& cell : row.cells) {
            // Word treats a table cell without a block as damaged content. Cells hidden by a
            // horizontal merge are left out.
            if (!cell.hMerged && cell.blocks.empty()) cell.appendParagraph().style = collapsed_paragraph_style();
        }
    }
    // A link destination on the table lands at its first cell's first paragraph.
    if (table->is_bookmark_target && !target.rows.empty()) {
        for (auto& cell : target.rows.front().cells) {
            // Skips to the first visible cell whose first block is a paragraph; the kind check is
            // what makes the cast below valid. The break keeps the bookmark name from being
            // written twice. If the first row has no such cell, no bookmark is set.
            if (cell.hMerged || cell.blocks.empty() || !cell.blocks.front() ||
                cell.blocks.front()->kind() != qeldocx::model::kBlockParagraph) {
                continue;
            }
            append_bookmark(static_cast<Paragraph&>(*cell.blocks.front()),
                            docx_bookmark_name(page_index, table->bookmark_x, table->bookmark_y));
            break;
        }
    }

    // 10. Row heights. A row whose content was measured to fit keeps its source height exactly, so
    // that a long table of short rows holds the source pitch; any other row takes its source
    // height as a minimum and grows with what it holds, so nothing is clipped. The height is the
    // full source pitch: the row's bottom line is drawn inside it, not added below it.
    const auto decisions = resolve_docx_table_row_height_decisions(*table);
    // Heights and rules are filled in step, one pair per decision, and the table setter takes them
    // as parallel lists. Rule 0 means exact; any other value means at least.
    std::vector<int> heights;
    std::vector<Table::RowHeightRule> rules;
    for (const auto& d : decisions) {
        heights.push_back(d.height);
        rules.push_back(d.rule == 0 ? Table::Exact : Table::AtLeast);
    }
    target.setTableRowHeightsPt(heights, rules);
}

}  // namespace quarnel::conversion::docx
