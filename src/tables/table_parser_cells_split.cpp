// Rows and columns of an image-recognised grid split at the page's ruling lines, and column
// boundaries moved onto nearby vertical rules.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/pdf_path.h"
#include "tables/table_parser.h"
#include "tables/table_parser_cells_internal.h"

namespace quarnel::core {

using olvan::common::CellPosition;
using olvan::common::Char;
using olvan::common::Color;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextSpan;
using quarnel::base::PDFPath;
using namespace table_cells;

namespace {

// Adds up the first count - 1 sizes from `start`, giving count + 1 edges. The last size is not
// added: `end` itself closes the list, so rounding in the integer sizes cannot shift the outer
// edge. With start 10, end 61 and sizes 20 and 30 the result is 10, 30, 61. A count of zero or
// less, or too few sizes, gives an empty list, which the split methods take as "leave the table
// alone".
std::vector<float> boundaries(float start, float end, const std::vector<int32_t>& sizes, int32_t count) {
    std::vector<float> out;
    if (count <= 0 || sizes.size() < static_cast<std::size_t>(count)) return out;
    out.reserve(static_cast<std::size_t>(count) + 1);
    out.push_back(start);
    float running = start;
    for (int32_t i = 0; i + 1 < count; ++i) {
        running += static_cast<float>(sizes[static_cast<std::size_t>(i)]);
        out.push_back(running);
    }
    out.push_back(end);
    return out;
}

std::vector<float> column_boundaries(const TableObject& t) {
    if (!t.rect.is_valid()) return {};
    return boundaries(t.rect.left, t.rect.right, t.col_widths, t.cols);
}

// The upper median of the positive heights: 12 and 20 give 20. Without a positive height it is 10,
// so the distances scaled from it still have a base. nth_element reorders the local copy, not the
// table.
float median_row_height(const TableObject& t) {
    std::vector<int32_t> positive;
    for (int32_t h : t.row_heights) {
        if (h > 0) positive.push_back(h);
    }
    if (positive.empty()) return 10.0f;
    const auto mid = positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2);
    std::nth_element(positive.begin(), mid, positive.end());
    return static_cast<float>(*mid);
}

// Twice the line width, never below 1 point: a width of 1.5 gives 3. It serves both as the slant a
// rule may have and as the band beside a rule in which text counts for neither side.
float rule_tolerance(const PathObject& p) {
    return std::max(2.0f * std::max(PDFPath::get_line_width_for_line_segment(p), 0.5f), 1.0f);
}

bool is_line_kind(const PathObject& p) {
    return p.shape_type == olvan::common::kShapeLine || p.shape_type == olvan::common::kShapeDottedLine;
}

// The first two end points of a line segment, when they form a vertical (or, with `horizontal`, a
// horizontal) line.
bool axis_line(const PathObject& p, bool horizontal, Point* a, Point* b) {
    if (!is_line_kind(p)) return false;
    const std::vector<Point> ends = PDFPath::get_endpoints_for_line_segment(p);
    if (ends.size() < 2) return false;
    const float across = horizontal ? std::fabs(ends[0].y - ends[1].y) : std::fabs(ends[0].x - ends[1].x);
    // Written as a negated comparison so that a NaN coordinate also rejects the segment. `a` and
    // `b` are set only when the result is true.
    if (!(across <= rule_tolerance(p))) return false;
    *a = ends[0];
    *b = ends[1];
    return true;
}

// Distinct positions (within 2 points) of the rules across the table's other axis that pass
// through `at`.
int crossing_rule_count(const TableObject& t, const std::vector<PathObject>& paths, float at, bool vertical_rules) {
    std::vector<float> seen;
    const Rect& r = t.rect;
    for (const PathObject& p : paths) {
        Point a, b;
        // The flag is inverted because axis_line asks for horizontal lines, while this function is
        // told whether to count vertical ones.
        if (!axis_line(p, !vertical_rules, &a, &b)) continue;
        const float pos = vertical_rules ? (a.x + b.x) * 0.5f : (a.y + b.y) * 0.5f;
        const float lo = vertical_rules ? r.left : r.top, hi = vertical_rules ? r.right : r.bottom;
        if (pos < lo - 2.0f || pos > hi + 2.0f) continue;
        const float from = vertical_rules ? std::min(a.y, b.y) : std::min(a.x, b.x);
        const float to = vertical_rules ? std::max(a.y, b.y) : std::max(a.x, b.x);
        // The rule must reach the split position itself, give or take 2 points; one that ends
        // higher up or further left is no evidence for this split.
        if (at < from - 2.0f || at > to + 2.0f) continue;
        // A position is compared with the first one kept of each group, not with a mean. Rules at
        // 100, 101.5 and 103 count as two: 101.5 joins 100, but 103 is 3 points from it.
        const bool known = std::any_of(seen.begin(), seen.end(), [&](float s) { return std::fabs(s - pos) <= 2.0f; });
        if (!known) seen.push_back(pos);
    }
    return static_cast<int>(seen.size());
}

// Visits the characters that have a valid box and are not white space. `fn` returns true to end
// the whole walk, across spans too, and false to go on.
template <typename Fn>
void for_each_ink_char(const std::vector<TextSpan>& spans, Fn&& fn) {
    for (const TextSpan& s : spans) {
        for (const Char& c : s.chars) {
            if (!c.box.is_valid() || is_white_space(c.unicode)) continue;
            if (fn(c)) return;
        }
    }
}

bool text_on_both_sides(const TableObject& t, const std::vector<TextSpan>& spans, float y, float upper, float lower,
                        float tol) {
    bool above = false, below = false;
    for_each_ink_char(spans, [&](const Char& c) {
        const float cx = center_x(c), cy = center_y(c);
        // Only characters centred strictly between the two neighbouring boundaries count, so text
        // in other rows cannot justify cutting this one.
        if (cx < t.rect.left || cx > t.rect.right || !(cy > upper && cy < lower)) return false;
        if (cy < y - tol) above = true;
        if (cy > y + tol) below = true;
        return above && below;
    });
    return above && below;
}

// Column counterpart of text_on_both_sides, with evidence tallied by row so that one row with text
// on both sides is not enough in a taller table. `row_bottoms` must run from top to bottom, since
// the first bottom at or below a character's centre picks its row.
bool text_on_both_sides_in_rows(const TableObject& t, const std::vector<TextSpan>& spans,
                                const std::vector<float>& row_bottoms, float x, float left_bound, float right_bound,
                                float tol) {
    const std::size_t rows = row_bottoms.size();
    if (rows == 0) return false;
    std::vector<uint8_t> left(rows, 0), right(rows, 0);
    for_each_ink_char(spans, [&](const Char& c) {
        const float cx = center_x(c), cy = center_y(c);
        if (cy < t.rect.top || cy > t.rect.bottom || !(cx > left_bound && cx < right_bound)) return false;
        // Used when the centre lies below every listed bottom, so the index stays in range.
        std::size_t row = rows - 1;
        for (std::size_t i = 0; i < rows; ++i) {
            if (row_bottoms[i] >= cy) {
                row = i;
                break;
            }
        }
        if (cx < x - tol) left[row] = 1;
        if (cx > x + tol) right[row] = 1;
        // Never stops early, because the rows on each side have to be counted over all the text.
        return false;
    });
    // Two rows are needed on each side, or one in a one-row table. They need not be the same rows:
    // left text in rows 1 and 2 with right text in rows 2 and 3 passes.
    const auto need = static_cast<std::ptrdiff_t>(std::min<std::size_t>(rows, 2));
    return std::count(left.begin(), left.end(), 1) >= need && std::count(right.begin(), right.end(), 1) >= need;
}

// First i >= 1 with `a` < n[i] - 1 (start) or `b` <= n[i] + 1 (end); else the last, at least 1.
int32_t first_slot_after(const std::vector<float>& n, float v, bool end) {
    for (std::size_t i = 1; i < n.size(); ++i) {
        // The 1 point of slack works in opposite directions, so an edge shared by two cells ends
        // one slot and starts the next. With n = 0, 20, 50 the value 20 gives slot 1 as an end and
        // slot 2 as a start.
        if (end ? v <= n[i] + 1.0f : v < n[i] - 1.0f) return static_cast<int32_t>(i);
    }
    return std::max<int32_t>(1, static_cast<int32_t>(n.size()) - 1);
}

// Rounds each interval by itself and keeps it at 1 or more, so the sum can drift from the true
// extent: edges 0, 10.4, 20.8 give 10 and 10. The list has one entry fewer than the edges, and the
// callers take its length as the new row or column count.
std::vector<int32_t> sizes_from(const std::vector<float>& n) {
    std::vector<int32_t> out;
    for (std::size_t i = 1; i < n.size(); ++i) {
        out.push_back(std::max(1, static_cast<int32_t>(std::round(n[i] - n[i - 1]))));
    }
    return out;
}

// One new cell: its position and box, and the cell it was cut from (its colour and inner box
// go with it).
struct CutCell {
    CellPosition pos;
    Rect rect;
    // Index into the table's cell list as it was before the cut.
    std::size_t source = 0;
};

// Replaces the cells by `cut`, ordered by start row then start column, keeping the per-cell
// lists that were complete in step.
void replace_cells(TableObject& t, std::vector<CutCell>& cut) {
    // Stable, so pieces that share a start slot stay in the order in which they were cut.
    std::stable_sort(cut.begin(), cut.end(), [](const CutCell& a, const CutCell& b) {
        return std::make_pair(a.pos.start_row, a.pos.start_col) < std::make_pair(b.pos.start_row, b.pos.start_col);
    });
    const std::size_t old_count = t.cell_positions.size();
    auto carry = [&](auto& list) {
        // A list whose length differs from the old cell count cannot be matched by index, so it is
        // left as it was.
        if (list.size() != old_count) return;
        std::remove_reference_t<decltype(list)> next;
        next.reserve(cut.size());
        // Every piece gets a copy of its source's entry: a cell cut in two passes its text, colour
        // and borders to both halves.
        for (const CutCell& c : cut) next.push_back(list[c.source]);
        list = std::move(next);
    };
    carry(t.cell_backgrounds);
    carry(t.cell_inner_rects);
    carry(t.cell_texts);
    carry(t.cell_borders);
    t.cell_positions.clear();
    for (const CutCell& c : cut) t.cell_positions.emplace_back(c.pos, c.rect);
}

}  // namespace

std::vector<float> TableParser::get_absolute_row_boundaries(const TableObject& table) {
    if (!table.rect.is_valid()) return {};
    return boundaries(table.rect.top, table.rect.bottom, table.row_heights, table.rows);
}

// Resolves an overlap between a cell that spans several rows of column 1 and one-row cells in
// those rows that claim columns 1 and 2. The one-row cell is reduced to column 2 and its box
// starts where the tall cell ends: tall 0 to 50 and wide 0 to 120 leave the wide one at 50 to 120.
void TableParser::clip_first_column_overlaps(TableObject& table) {
    if (table.cols <= 1) return;
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        // A copy, whereas `b` below is a reference, because only the one-row cell is changed.
        const auto [a, a_rect] = table.cell_positions[i];
        if (a.start_col != 1 || a.end_col != 1 || !(a.start_row < a.end_row) || !a_rect.is_valid()) continue;
        for (std::size_t j = 0; j < table.cell_positions.size(); ++j) {
            if (j == i) continue;
            auto& [b, b_rect] = table.cell_positions[j];
            if (b.start_row != b.end_row || b.start_col != 1 || b.end_col != 2) continue;
            if (b.start_row < a.start_row || b.start_row > a.end_row || !b_rect.is_valid()) continue;
            // The tall cell's right edge must fall strictly inside the other box, so that box
            // keeps a positive width after the clip.
            if (!(b_rect.left < a_rect.right && a_rect.right < b_rect.right)) continue;
            b.start_col = b.end_col = 2;
            b_rect.left = a_rect.right;
        }
    }
}

// Works in three stages: check that the grid is simple enough, collect the y of each line that
// deserves a new boundary, then rebuild heights, row count and cells from old and new boundaries
// together. Each early return comes before the first write, so a table that fails a check or gains
// no line stays unchanged.
void TableParser::split_table_rows_by_path_lines(TableObject& table, const std::vector<PathObject>& paths,
                                                 const std::vector<TextSpan>& spans) {
    const std::vector<float> r = get_absolute_row_boundaries(table);
    if (r.size() < 2 || table.cell_positions.empty() || table.rows <= 0 || table.cols <= 0) return;
    // Has to come before the coverage array, whose size is rows times columns.
    if (!TableObject::grid_size_acceptable(table.rows, table.cols)) return;

    // Only a simple grid of one-row cells that covers every slot once is split.
    std::vector<uint8_t> covered(static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.cols), 0);
    bool multi_column = false;
    for (const auto& [p, box] : table.cell_positions) {
        if (!box.is_valid() || p.start_row != p.end_row || p.start_row < 1 || p.start_row > table.rows ||
            p.start_col < 1 || p.start_col > p.end_col || p.end_col > table.cols) {
            return;
        }
        multi_column = multi_column || p.start_col != p.end_col;
        for (int32_t c = p.start_col; c <= p.end_col; ++c) {
            uint8_t& slot = covered[static_cast<std::size_t>(p.start_row - 1) * static_cast<std::size_t>(table.cols) +
                                    static_cast<std::size_t>(c - 1)];
            if (slot) return;
            slot = 1;
        }
    }
    if (std::find(covered.begin(), covered.end(), 0) != covered.end()) return;
    if (multi_column) {
        // Boundaries can fall out of order when the heights add up past the table's bottom, as the
        // last edge is the bottom itself. With cells that span columns such a grid is not split.
        for (std::size_t i = 1; i < r.size(); ++i) {
            if (!(r[i] > r[i - 1])) return;
        }
    }

    const Rect& t = table.rect;
    // The thresholds scale with the typical row. A median of 20 gives a merge distance of 4 and a
    // minimum gap of 7; the limits keep very small or very large rows within workable distances.
    const float m = median_row_height(table);
    const float merge_distance = std::clamp(0.2f * m, 2.0f, 6.0f);
    const float min_gap = std::max(0.35f * m, 4.0f);
    const float width = std::max(1.0f, t.right - t.left);
    const float edge_tol = std::clamp(0.02f * width, 3.0f, 10.0f);
    // Crossing vertical rules needed when the text does not confirm the line: 2 for a single
    // column, otherwise 3.
    const int rule_evidence = std::min(table.cols + 1, 3);

    std::vector<float> accepted;
    for (const PathObject& p : paths) {
        float y = 0.0f, x0 = 0.0f, x1 = 0.0f;
        if (!get_horizontal_line_range(p, &y, &x0, &x1)) continue;
        if (!(t.top + 3.0f < y && y < t.bottom - 3.0f)) continue;
        // A line this close to a boundary is taken as that boundary drawn on the page, not as a
        // new one. The negation makes a NaN distance skip the line as well.
        if (std::any_of(r.begin(), r.end(), [&](float b) { return !(std::fabs(y - b) > merge_distance); })) continue;
        // Only the part inside the table counts, and it has to cover 85 percent of the width.
        if (!(std::min(x1, t.right) - std::max(x0, t.left) >= 0.85f * width)) continue;
        // With cells that span columns the line must also come close to both side edges, which the
        // 85 percent alone would not ensure.
        if (multi_column &&
            !(std::max(t.left, x0) <= t.left + edge_tol && std::min(t.right, x1) >= t.right - edge_tol)) {
            continue;
        }
        // upper_bound finds the first boundary beyond y, so r[k - 1] <= y < r[k] names the row to
        // be cut; 0 or the list size would mean y is outside the grid.
        const auto k = static_cast<std::size_t>(std::upper_bound(r.begin(), r.end(), y) - r.begin());
        if (k == 0 || k >= r.size()) continue;
        // Both new rows must keep the minimum gap. With a gap of 7, a row 12 high can never be
        // cut.
        if (!(y - r[k - 1] >= min_gap && r[k] - y >= min_gap)) continue;
        const float tol = rule_tolerance(p);
        // Either kind of evidence is enough: text above and below the line within this row, or
        // enough vertical rules passing through y.
        if (!text_on_both_sides(table, spans, y, r[k - 1], r[k], tol) &&
            crossing_rule_count(table, paths, y, true) < rule_evidence) {
            continue;
        }
        // Double strokes within 2 points make one boundary; the first in path order is kept.
        if (std::any_of(accepted.begin(), accepted.end(), [&](float a) { return !(std::fabs(a - y) > 2.0f); }))
            continue;
        accepted.push_back(y);
    }
    if (accepted.empty()) return;

    std::vector<float> n = r;
    n.insert(n.end(), accepted.begin(), accepted.end());
    std::sort(n.begin(), n.end());
    table.row_heights = sizes_from(n);
    table.rows = static_cast<int32_t>(table.row_heights.size());

    std::vector<float> sorted_lines = accepted;
    std::sort(sorted_lines.begin(), sorted_lines.end());
    std::vector<CutCell> cut;
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const auto& [p, box] = table.cell_positions[i];
        std::vector<float> pieces{box.top};
        for (float y : sorted_lines) {
            // Each cell is cut by its own box, so a line within 3 points of its edge leaves no
            // thin strip.
            if (y > box.top + 3.0f && y < box.bottom - 3.0f) pieces.push_back(y);
        }
        pieces.push_back(box.bottom);
        for (std::size_t j = 1; j < pieces.size(); ++j) {
            CutCell c;
            c.pos = p;
            // Slots are looked up in the new boundaries. Rows 100 to 140 and 140 to 160 with a
            // line at 120 give n = 100, 120, 140, 160: the pieces of the first cell get rows 1 and
            // 2, and the cell below moves from row 2 to row 3.
            c.pos.start_row = first_slot_after(n, pieces[j - 1], false);
            c.pos.end_row = first_slot_after(n, pieces[j], true);
            c.rect = Rect(box.left, pieces[j - 1], box.right, pieces[j]);
            c.source = i;
            cut.push_back(c);
        }
    }
    replace_cells(table, cut);
}

// A vertical rule can do one of two things here: near an inner boundary it pulls that boundary
// onto itself, further away it can open a new column. Unlike the row split it does not require
// one-row cells or full coverage, so cells with unusual positions are handled when the pieces are
// built.
void TableParser::split_table_columns_by_path_lines(TableObject& table, const std::vector<PathObject>& paths,
                                                    const std::vector<TextSpan>& spans) {
    const std::vector<float> c = column_boundaries(table);
    if (c.size() < 2 || table.cell_positions.empty()) return;
    const Rect& t = table.rect;
    const float m = median_row_height(table);
    // With a median row height of 20 the snap distance is 8 and the minimum gap 12, so a rule 10
    // points from an inner boundary neither moves it nor adds a column.
    const float snap = std::clamp(0.4f * m, 3.0f, 8.0f);
    const float min_gap = std::max(0.6f * m, 6.0f);
    const float half_height = 0.5f * (t.bottom - t.top);
    const int rule_evidence = std::min(table.rows + 1, 3);
    std::vector<float> row_bottoms;
    {
        float running = t.top;
        for (int32_t i = 0; i < table.rows && static_cast<std::size_t>(i) < table.row_heights.size(); ++i) {
            running += static_cast<float>(table.row_heights[static_cast<std::size_t>(i)]);
            // The last row ends at the table's bottom, not at the running sum, as in boundaries().
            row_bottoms.push_back(i + 1 == table.rows ? t.bottom : running);
        }
    }
    const Rect area(std::max(t.left - 20.0f, 0.0f), std::max(t.top - 20.0f, 0.0f), t.right + 20.0f, t.bottom + 20.0f);

    std::vector<std::vector<float>> snapped(c.size());
    std::vector<float> accepted;
    for (const PathObject& p : paths) {
        // A path must lie wholly within 20 points around the table, which leaves out rules that
        // run on far beyond it.
        if (!area.contain_rect(p.bounds)) continue;
        Point a, b;
        if (!axis_line(p, false, &a, &b)) continue;
        const float x = (a.x + b.x) * 0.5f;
        if (!(t.left + 3.0f < x && x < t.right - 3.0f)) continue;
        const float overlap = std::min(t.bottom, std::max(a.y, b.y)) - std::max(t.top, std::min(a.y, b.y));
        if (!(overlap >= half_height)) continue;
        if (c.size() > 2) {
            // 0 can stand for "none found" because the outer edges, index 0 and the last, are
            // never candidates.
            std::size_t nearest = 0;
            float best = 0.0f;
            for (std::size_t k = 1; k + 1 < c.size(); ++k) {
                const float d = std::fabs(c[k] - x);
                if (nearest == 0 || d < best) {
                    nearest = k;
                    best = d;
                }
            }
            // Snapping needs no evidence from text or crossing rules, as the column is already
            // there. A rule that snaps is used up and cannot also add a column.
            if (nearest != 0 && best <= snap) {
                snapped[nearest].push_back(x);
                continue;
            }
        }
        const auto k = static_cast<std::size_t>(std::upper_bound(c.begin(), c.end(), x) - c.begin());
        if (k == 0 || k >= c.size()) continue;
        if (!(x - c[k - 1] >= min_gap && c[k] - x >= min_gap)) continue;
        const float tol = rule_tolerance(p);
        if (!text_on_both_sides_in_rows(table, spans, row_bottoms, x, c[k - 1], c[k], tol) &&
            crossing_rule_count(table, paths, x, false) < rule_evidence) {
            continue;
        }
        if (std::any_of(accepted.begin(), accepted.end(), [&](float v) { return !(std::fabs(v - x) > 2.0f); }))
            continue;
        accepted.push_back(x);
    }

    std::vector<float> moved = c;
    int replaced = 0;
    if (moved.size() > 2) {
        const float gap2 = std::max(0.35f * m, 4.0f);
        // Runs from left to right, so the left neighbour is already at its new place while the
        // right one is still at its old place. A move that would leave less than gap2 on either
        // side is dropped and the old boundary stays.
        for (std::size_t k = 1; k + 1 < moved.size(); ++k) {
            std::vector<float>& cand = snapped[k];
            if (cand.empty()) continue;
            std::sort(cand.begin(), cand.end());
            const float mk = cand[cand.size() / 2];
            if (mk - moved[k - 1] >= gap2 && moved[k + 1] - mk >= gap2) {
                // A rule exactly on the boundary is no change, so by itself it does not cause a
                // rebuild.
                if (mk != moved[k]) ++replaced;
                moved[k] = mk;
            }
        }
    }
    if (accepted.empty() && replaced == 0) return;

    std::vector<float> n = moved;
    n.insert(n.end(), accepted.begin(), accepted.end());
    std::sort(n.begin(), n.end());
    table.col_widths = sizes_from(n);
    table.cols = static_cast<int32_t>(table.col_widths.size());

    std::vector<float> sorted_lines = accepted;
    std::sort(sorted_lines.begin(), sorted_lines.end());
    std::vector<CutCell> cut;
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const auto& [p, box] = table.cell_positions[i];
        float lo = box.left, hi = box.right;
        // Cells with a usable column range take their edges from the moved boundaries, so
        // neighbours follow a shift together. Others keep the edges of their own box.
        if (p.start_col >= 1 && p.start_col <= p.end_col && static_cast<std::size_t>(p.end_col) < moved.size()) {
            lo = moved[static_cast<std::size_t>(p.start_col - 1)];
            hi = moved[static_cast<std::size_t>(p.end_col)];
        }
        std::vector<float> pieces{lo};
        for (float x : sorted_lines) {
            if (x > lo + 3.0f && x < hi - 3.0f) pieces.push_back(x);
        }
        pieces.push_back(hi);
        for (std::size_t j = 1; j < pieces.size(); ++j) {
            CutCell cell;
            cell.pos = p;
            cell.pos.start_col = first_slot_after(n, pieces[j - 1], false);
            cell.pos.end_col = first_slot_after(n, pieces[j], true);
            cell.rect = Rect(pieces[j - 1], box.top, pieces[j], box.bottom);
            cell.source = i;
            cut.push_back(cell);
        }
    }
    replace_cells(table, cut);
}

}  // namespace quarnel::core
