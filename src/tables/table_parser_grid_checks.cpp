// Checks of a recognised grid against itself and the page's text, and the numeric-fragment and
// scan-background helpers of the cell steps.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include "model/safe_sort.h"
#include "tables/table_parser.h"

namespace quarnel::core {

using olvan::common::Color;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// One line of text: `top` and `bottom` enclose the boxes in `rects` and grow as boxes join.
struct SourceRowGeometry {
    float top = 0.0f;
    float bottom = 0.0f;
    std::vector<Rect> rects;
};

// An x range left white in several text lines. `left` and `right` hold only the part shared by its
// gaps, `count` the number of lines, and `last_row` the line that was counted last.
struct SourceGapBand {
    float left = 0.0f;
    float right = 0.0f;
    int32_t count = 0;
    float last_row = -1.0f;
};

bool centre_inside(const Rect& outer, const Rect& r) {
    const float cx = (r.left + r.right) * 0.5f;
    const float cy = (r.top + r.bottom) * 0.5f;
    return outer.contains(cx, cy);
}

// Sorts by vertical centre and puts each box into the first row it overlaps in y, which then
// grows: 0 to 10 and 8 to 18 form one row from 0 to 18. Boxes that merely touch stay apart, and
// rows that come to overlap through growth are not joined.
std::vector<SourceRowGeometry> group_source_rows(std::vector<Rect> rects) {
    olvan::common::safe_stable_sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        const float ca = (a.top + a.bottom) * 0.5f;
        const float cb = (b.top + b.bottom) * 0.5f;
        if (ca != cb) return ca < cb;
        return a.left < b.left;
    });
    std::vector<SourceRowGeometry> rows;
    for (const Rect& box : rects) {
        bool placed = false;
        for (auto& row : rows) {
            if (box.top < row.bottom && row.top < box.bottom) {
                row.top = std::min(row.top, box.top);
                row.bottom = std::max(row.bottom, box.bottom);
                row.rects.push_back(box);
                placed = true;
                break;
            }
        }
        if (!placed) rows.push_back({box.top, box.bottom, {box}});
    }
    // Growth can raise a row's top above that of an earlier row, so the order is restored at the
    // end.
    olvan::common::safe_stable_sort(
        rows.begin(), rows.end(), [](const SourceRowGeometry& a, const SourceRowGeometry& b) { return a.top < b.top; });
    return rows;
}

// Index of the first boundary slot (0-based) whose end lies beyond `v`, else the last slot.
std::size_t slot_of(const std::vector<double>& bounds, double v) {
    // Needs at least two bounds, or n - 1 would wrap around. The caller ensures this by requiring
    // at least one row and one column.
    const std::size_t n = bounds.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        // A value on a boundary belongs to the next slot: with 0, 20, 50 the value 20 gives slot
        // 1, and so does 60, past the end.
        if (v < bounds[i + 1]) return i;
    }
    return n - 1;
}

}  // namespace

// Gives the boxes of the text that belongs to the table, judged by centre, so a glyph that pokes
// over the edge still counts on the side where its centre lies.
std::vector<Rect> TableParser::collect_source_glyph_rects(const Rect& table_rect, const std::vector<TextSpan>& spans) {
    std::vector<Rect> out;
    for (const TextSpan& span : spans) {
        if (!span.bbox.intersect(table_rect, 0.0f)) continue;
        bool any = false;
        for (const auto& c : span.chars) {
            if (std::iswspace(static_cast<wint_t>(c.unicode))) continue;
            if (!c.box.is_valid() || !centre_inside(table_rect, c.box)) continue;
            out.push_back(c.box);
            any = true;
        }
        // A span with no usable character box is represented by its whole box, so its text still
        // has a place in the checks.
        if (!any && span.bbox.is_valid() && centre_inside(table_rect, span.bbox)) out.push_back(span.bbox);
    }
    return out;
}

// Looks for a white gap, at least one median glyph height wide, that recurs at overlapping x
// positions in two or more text lines. is_table_structure_consistent uses this to doubt a
// single-column result.
bool TableParser::has_repeated_source_column_separator(const std::vector<Rect>& glyphs) {
    std::vector<float> heights;
    for (const Rect& r : glyphs) {
        if (r.is_valid()) heights.push_back(r.height());
    }
    if (heights.empty()) return false;
    const std::size_t mid = heights.size() / 2;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(mid), heights.end());
    const float m = heights[mid];
    if (!(m > 0.0f)) return false;

    std::vector<SourceRowGeometry> rows = group_source_rows(glyphs);
    std::vector<SourceGapBand> bands;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        auto& boxes = rows[k].rects;
        olvan::common::safe_stable_sort(boxes.begin(), boxes.end(),
                                        [](const Rect& a, const Rect& b) { return a.left < b.left; });
        // The furthest right edge so far, not that of the previous box. With boxes 0 to 10, 2 to 5
        // and 24 to 30 the gap starts at 10; measured from 5 it would look wider than it is.
        float reach = boxes.front().right;
        for (std::size_t i = 1; i < boxes.size(); ++i) {
            const Rect& box = boxes[i];
            if (box.left - reach >= m) {
                const float gap_left = reach;
                const float gap_right = box.left;
                SourceGapBand* best = nullptr;
                float best_overlap = 0.0f;
                for (auto& band : bands) {
                    // A band takes at most one gap per text line, so two gaps in the same line
                    // cannot pass for a repetition.
                    if (band.last_row == static_cast<float>(k)) continue;
                    const float overlap = std::min(band.right, gap_right) - std::max(band.left, gap_left);
                    if (overlap > 0.0f && overlap > best_overlap) {
                        best = &band;
                        best_overlap = overlap;
                    }
                }
                if (best) {
                    // The band shrinks to the common part: gaps 50 to 80 and 60 to 90 leave 60 to
                    // 80, and a later gap has to overlap that.
                    best->left = std::max(best->left, gap_left);
                    best->right = std::min(best->right, gap_right);
                    ++best->count;
                    best->last_row = static_cast<float>(k);
                } else {
                    bands.push_back({gap_left, gap_right, 1, static_cast<float>(k)});
                }
            }
            reach = std::max(reach, box.right);
        }
    }
    return std::any_of(bands.begin(), bands.end(), [](const SourceGapBand& b) { return b.count > 1; });
}

// Runs from cheap to costly checks and fails at the first mismatch: list sizes, summed extents,
// cell boxes, coverage, glyph positions, and finally two checks tied to the table's type. Later
// steps index arrays with values that earlier ones have bounded, so the order matters.
bool TableParser::is_table_structure_consistent(const TableObject& table, const std::vector<TextSpan>& spans) {
    if (!table.rect.is_valid() || table.rows <= 0 || table.cols <= 0) return false;
    // Bounded before the occupancy grid is allocated.
    if (!TableObject::grid_size_acceptable(table.rows, table.cols)) return false;
    const auto rows = static_cast<std::size_t>(table.rows);
    const auto cols = static_cast<std::size_t>(table.cols);
    if (table.row_heights.size() != rows || table.col_widths.size() != cols || table.cell_positions.empty()) {
        return false;
    }
    std::vector<double> ys{table.rect.top};
    for (int32_t h : table.row_heights) {
        // Sizes of at least 1 keep the boundaries strictly increasing, which slot_of relies on.
        if (h < 1) return false;
        ys.push_back(ys.back() + h);
    }
    std::vector<double> xs{table.rect.left};
    for (int32_t w : table.col_widths) {
        if (w < 1) return false;
        xs.push_back(xs.back() + w);
    }
    // Allows half a point of rounding for each integer size, plus 1: ten rows may be off by 6
    // points.
    const double tol_y = static_cast<double>(table.rows) * 0.5 + 1.0;
    const double tol_x = static_cast<double>(table.cols) * 0.5 + 1.0;
    if (std::fabs(ys.back() - table.rect.bottom) > tol_y || std::fabs(xs.back() - table.rect.right) > tol_x) {
        return false;
    }

    std::vector<int32_t> owner(rows * cols, -1);
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const auto& [p, box] = table.cell_positions[i];
        if (!box.is_valid()) return false;
        // The ranges must hold before the positions are used as indices just below.
        if (p.start_row < 1 || p.start_row > p.end_row || p.end_row > table.rows) return false;
        if (p.start_col < 1 || p.start_col > p.end_col || p.end_col > table.cols) return false;
        // Positions count from 1 and the end is inclusive, while the boundaries count from 0. A
        // cell in columns 2 to 3 therefore lies between xs[1] and xs[3].
        if (std::fabs(box.left - xs[p.start_col - 1]) > tol_x || std::fabs(box.right - xs[p.end_col]) > tol_x ||
            std::fabs(box.top - ys[p.start_row - 1]) > tol_y || std::fabs(box.bottom - ys[p.end_row]) > tol_y) {
            return false;
        }
        for (int32_t r = p.start_row; r <= p.end_row; ++r) {
            for (int32_t c = p.start_col; c <= p.end_col; ++c) {
                int32_t& slot = owner[static_cast<std::size_t>(r - 1) * cols + static_cast<std::size_t>(c - 1)];
                // A slot that already has an owner means two cells overlap.
                if (slot != -1) return false;
                slot = static_cast<int32_t>(i);
            }
        }
    }
    // Together with the overlap test this gives each slot exactly one owner, so the lookup for the
    // glyphs below never meets -1.
    if (std::find(owner.begin(), owner.end(), -1) != owner.end()) return false;

    const std::vector<Rect> glyphs = collect_source_glyph_rects(table.rect, spans);
    for (const Rect& g : glyphs) {
        const double gx = (g.left + g.right) * 0.5;
        const double gy = (g.top + g.bottom) * 0.5;
        const std::size_t r = slot_of(ys, gy);
        const std::size_t c = slot_of(xs, gx);
        const Rect& cell = table.cell_positions[static_cast<std::size_t>(owner[r * cols + c])].second;
        if (gx < cell.left - tol_x || gx > cell.right + tol_x || gy < cell.top - tol_y || gy > cell.bottom + tol_y) {
            return false;
        }
    }
    if (table.type == olvan::common::kUnstandardTable && table.cols == 1 &&
        has_repeated_source_column_separator(glyphs)) {
        return false;
    }
    // A one-row grid of the type named here is refused when its text forms more than one line. The
    // name is lowered for ASCII letters only, which is enough for the search.
    if (table.rows == 1 && table.cols > 1) {
        std::string name = table.type_name;
        for (char& ch : name) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        if (name.find("rimless") != std::string::npos && group_source_rows(glyphs).size() > 1) return false;
    }
    return true;
}

// Tells whether the inner column boundaries cut through words, a sign that the columns do not fit
// the text. It looks at neighbouring letters in each span and asks whether a boundary falls
// between their centres.
bool TableParser::grid_runs_through_words(const TableObject& table, const std::vector<TextSpan>& spans) {
    if (table.cols < 2 || !table.rect.is_valid()) return false;
    std::vector<double> inner;
    double x = table.rect.left;
    // The last width is left out, since its end is the table's right edge and not an inner
    // boundary.
    for (std::size_t i = 0; i + 1 < table.col_widths.size(); ++i) {
        x += table.col_widths[i];
        inner.push_back(x);
    }
    if (inner.empty()) return false;
    const auto letter = [](int32_t u) { return u > 0 && std::iswalpha(static_cast<wint_t>(u)) != 0; };
    int32_t cuts = 0;
    int32_t spans_cut = 0;
    for (const TextSpan& span : spans) {
        if (span.direction == 2 || std::fabs(span.angle) > 0.01f || !span.bbox.intersect(table.rect, 0.0f)) continue;
        bool cut_here = false;
        for (std::size_t i = 1; i < span.chars.size(); ++i) {
            const auto& a = span.chars[i - 1];
            const auto& b = span.chars[i];
            if (!letter(a.unicode) || !letter(b.unicode) || !a.box.is_valid() || !b.box.is_valid()) continue;
            if (!centre_inside(table.rect, a.box) || !centre_inside(table.rect, b.box)) continue;
            // Letters of one word: no more than a sliver of white between them.
            const float height = std::max(a.box.height(), b.box.height());
            // Overlapping letters give a negative gap and pass as one word. For letters 10 high, a
            // gap above 1.2 separates words.
            if (b.box.left - a.box.right > 0.12f * height) continue;
            const double from = (a.box.left + a.box.right) * 0.5;
            const double to = (b.box.left + b.box.right) * 0.5;
            // A pair counts once, even if several boundaries lie between the two centres.
            if (std::any_of(inner.begin(), inner.end(), [&](double r) { return r > from && r < to; })) {
                ++cuts;
                cut_here = true;
            }
        }
        if (cut_here) ++spans_cut;
    }
    // Both limits must be met, so a single heading that runs across many columns is not enough.
    return cuts >= 4 && spans_cut >= 2;
}

std::wstring TableParser::trim_wtext(std::wstring text) {
    std::size_t begin = 0;
    while (begin < text.size() && std::iswspace(static_cast<wint_t>(text[begin]))) ++begin;
    // For text made up of white space `begin` is already at the end, so the loop below does not
    // run and the result is empty.
    std::size_t end = text.size();
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Accepts text with at least one digit whose other characters are white space or among the listed
// code points. "1,250" passes, "12a" fails, and empty text or signs without a digit fail too.
bool TableParser::is_numeric_cell_fragment(const std::wstring& text) {
    if (text.empty()) return false;
    bool digit = false;
    for (wchar_t ch : text) {
        if (std::iswdigit(static_cast<wint_t>(ch))) {
            digit = true;
            continue;
        }
        if (std::iswspace(static_cast<wint_t>(ch))) continue;
        switch (static_cast<uint32_t>(ch)) {
            case 0x24:
            case 0x25:
            case 0x28:
            case 0x29:
            case 0x2B:
            case 0x2C:
            case 0x2D:
            case 0x2E:
            case 0x2F:
            case 0x3A:
            case 0x5B:
            case 0x5D:
            case 0xA3:
            case 0xA4:
            case 0xA5:
            case 0x20AC:
            case 0x2212:
            case 0xFF05:
                continue;
            default:
                return false;
        }
    }
    return digit;
}

// Joins a number whose last one or two characters ended up in the block below, such as "1,234,5"
// above "67". Only neighbours in the list are compared, so the blocks have to come in reading
// order.
void TableParser::merge_split_numeric_tail_fragments(std::vector<TextObject>* blocks) {
    if (!blocks || blocks->size() < 2) return;
    for (std::size_t i = 1; i < blocks->size(); ++i) {
        TextObject& upper = (*blocks)[i - 1];
        TextObject& lower = (*blocks)[i];
        if (!upper.rect.is_valid() || !lower.rect.is_valid()) continue;
        const std::wstring u = trim_wtext(upper.get_wtext(false));
        const std::wstring l = trim_wtext(lower.get_wtext(false));
        // The upper part needs at least 6 characters and the lower at most 2, so two short numbers
        // in stacked lines are not joined.
        if (u.size() < 6 || l.empty() || l.size() > 2) continue;
        if (!is_numeric_cell_fragment(u) || !is_numeric_cell_fragment(l)) continue;
        const float gap = lower.rect.top - upper.rect.bottom;
        // The blocks may overlap by up to 2 points, and their right edges must agree within 16.
        if (gap < -2.0f || std::fabs(lower.rect.right - upper.rect.right) > 16.0f) continue;
        // The distance allowed grows with the taller block: two blocks 10 high may be up to 19
        // points apart.
        if (gap > std::max(lower.rect.height(), upper.rect.height()) * 1.5f + 4.0f) continue;
        upper.merge(&lower, false);
    }
    // Drops each block that has no valid box or no lines, whether or not a merge took place.
    blocks->erase(std::remove_if(blocks->begin(), blocks->end(),
                                 [](const TextObject& b) { return !b.rect.is_valid() || b.lines.empty(); }),
                  blocks->end());
}

// Treats a colour as paper when it is both nearly grey and bright. (250, 245, 240) passes with a
// spread of 10 and a luma of about 0.96; (255, 255, 200) fails on its spread of 55, and a pure
// grey passes from 217 upwards.
bool TableParser::scan_cell_background_is_paper(const Color& color) {
    const int spread = std::max({color.r, color.g, color.b}) - std::min({color.r, color.g, color.b});
    const double luma = (0.299 * color.r + 0.587 * color.g + 0.114 * color.b) / 255.0;
    return spread <= 16 && luma >= 0.85;
}

}  // namespace quarnel::core
