// Cell borders from the page's ruling lines (double rules included), the sweep of lines and dots
// left inside a table, and cell backgrounds from the page's fills.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/pdf_path.h"
#include "layout/algorithm.h"
#include "tables/table_parser.h"
#include "tables/table_parser_borders_internal.h"

namespace quarnel::core {

using olvan::common::BorderInfo;
using olvan::common::CellBorderInfo;
using olvan::common::Color;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TableObject;
using quarnel::base::PDFPath;
using quarnel::utils::QELAlgorithm;

namespace table_borders {

// Left and top stop at zero while right and bottom grow without limit, so near the page origin the
// growth is one-sided: a left edge of 12 grown by 20 becomes 0, not -8.
Rect grown_rect(const Rect& r, float by) {
    return Rect(std::max(r.left - by, 0.0f), std::max(r.top - by, 0.0f), r.right + by, r.bottom + by);
}

// Shared edges count as inside, and the whole inner box must fit; a rule that sticks out on one
// side fails the test.
bool inside_inclusive(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Each channel, alpha included, must pass on its own, so a large difference in one channel is not
// evened out by equality in the others.
bool channels_within(const Color& a, const Color& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

// Boxes that merely touch have no area in common. The negated comparisons also turn a NaN width or
// height into 0 instead of letting it through.
float overlap_area(const Rect& a, const Rect& b) {
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
    return w * h;
}

// Returns the background of the logical cell that shares the largest area with `cell`, or null
// when none overlaps it; on equal areas the earlier cell wins. The pointer goes into
// `table.cell_backgrounds`, so that vector must not be resized while the result is in use.
const Color* background_by_overlap(const TableObject& table, const Rect& cell) {
    const std::size_t count = std::min(table.cell_backgrounds.size(), table.cell_positions.size());
    const Color* best = nullptr;
    float best_area = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float area = overlap_area(table.cell_positions[i].second, cell);
        if (area > best_area) {
            best_area = area;
            best = &table.cell_backgrounds[i];
        }
    }
    return best;
}

// Compacts the list in place and keeps the order of the paths that stay. With marks 0, 1, 0 the
// third path moves into slot 1 and the size becomes 2. Paths beyond the end of `marked` are kept.
// Positions change, so indices gathered before this call no longer fit the list afterwards.
void remove_marked(std::vector<PathObject>& paths, const std::vector<uint8_t>& marked, int reason,
                   const TablePathConsumer& on_consumed) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i < marked.size() && marked[i]) {
            // The callback sees the path while it is still intact: writes only go to slots at or
            // before `i`, and a removed slot is overwritten by later paths at the earliest.
            if (on_consumed) on_consumed(paths[i], reason);
            continue;
        }
        // The test avoids moving a path onto itself while nothing has been removed yet.
        if (out != i) paths[out] = std::move(paths[i]);
        ++out;
    }
    paths.resize(out);
}

}  // namespace table_borders

using namespace table_borders;

namespace {

// The values serve as indices into the edge and coordinate arrays of `run` and into the first half
// of a `SideMap`, so their order must match those arrays.
enum Side : int { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
constexpr int kParallel = 4;  // side + kParallel: the second line of a double rule

// Whatever is not left, top or right yields the bottom entry, so pass a plain side here and not
// one shifted by `kParallel`.
BorderInfo& side_entry(CellBorderInfo& b, int side) {
    switch (side) {
        case kLeft:
            return b.left;
        case kTop:
            return b.top;
        case kRight:
            return b.right;
        default:
            return b.bottom;
    }
}

bool is_vertical_side(int side) { return side == kLeft || side == kRight; }

// One ruling line that may draw a cell side.
struct Candidate {
    // Ties the candidate back to its source path. It holds only as long as the line list is
    // neither reordered nor shortened, which is why removal waits until both matching passes are
    // done.
    std::size_t index = 0;  // in the page's line list
    bool has_endpoints = false;
    Point p0;
    Point p1;
    float width = 0.5f;  // capped at 6, 0.5 for a hairline
    // The uncapped width as read from the path. It may be zero or less, so `double_rule` clamps it
    // to 0.5 to 6 before comparing widths.
    float raw_width = 0.0f;
    Color color;
    int style = olvan::common::kBorderSingle;
    bool dotted = false;
    bool solid_line = false;  // shape kind 13
};

using SideMap = std::array<int, 8>;  // candidate index per side and per parallel side; -1 none

// Input and result of one matching pass. The pointers own nothing; `borders` and `backgrounds`
// must have one entry per rectangle, and a null background switches the colour rules off for that
// cell.
struct CellPass {
    const std::vector<Rect>* rects = nullptr;
    std::vector<CellBorderInfo>* borders = nullptr;
    std::vector<SideMap> maps;
    std::vector<const Color*> backgrounds;
};

// Matches candidates to cell sides. It keeps a reference to the candidate list, which must outlive
// it, and the indices stored in the maps refer to that list. The same matcher runs over logical
// and physical cells, so both get borders by the same rules.
class StyleMatcher {
public:
    StyleMatcher(const std::vector<Candidate>& candidates, bool simple_grid, float tolerance)
        : candidates_(candidates), simple_grid_(simple_grid), tolerance_(tolerance) {}

    // Every candidate is offered to all four sides of every cell, so one long rule can draw many
    // sides, including both sides of an edge shared by neighbouring cells. The best match per side
    // is held in the border entry itself and replaced as better lines turn up.
    void run(CellPass& pass) {
        const std::vector<Rect>& rects = *pass.rects;
        pass.maps.assign(rects.size(), SideMap{-1, -1, -1, -1, -1, -1, -1, -1});
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const Rect& c = rects[i];
            CellBorderInfo& borders = (*pass.borders)[i];
            SideMap& map = pass.maps[i];
            const Color* bg = pass.backgrounds[i];
            const std::array<std::array<Point, 2>, 4> edges = {{
                {Point{c.left, c.bottom}, Point{c.left, c.top}},
                {Point{c.left, c.top}, Point{c.right, c.top}},
                {Point{c.right, c.top}, Point{c.right, c.bottom}},
                {Point{c.right, c.bottom}, Point{c.left, c.bottom}},
            }};
            const std::array<float, 4> coords = {c.left, c.top, c.right, c.bottom};
            for (std::size_t k = 0; k < candidates_.size(); ++k) {
                const Candidate& cand = candidates_[k];
                if (!cand.has_endpoints) continue;
                for (int side = kLeft; side <= kBottom; ++side) {
                    const auto& e = edges[static_cast<std::size_t>(side)];
                    const bool overlap =
                        is_vertical_side(side)
                            ? QELAlgorithm::isVerticalOverlap(cand.p0, cand.p1, e[0], e[1], tolerance_)
                            : QELAlgorithm::isHorizontalOverlap(cand.p0, cand.p1, e[0], e[1], tolerance_);
                    if (!overlap) continue;
                    match_side(cand, static_cast<int>(k), side, e[0], e[1], coords[static_cast<std::size_t>(side)], bg,
                               side_entry(borders, side), map);
                }
            }
            // Double rules are sought only after all candidates have competed, because the search
            // starts from the line that finally won the side.
            for (int side = kLeft; side <= kBottom; ++side) {
                const auto& e = edges[static_cast<std::size_t>(side)];
                double_rule(side, e[0], e[1], coords[static_cast<std::size_t>(side)], rects, side_entry(borders, side),
                            map);
            }
        }
    }

private:
    void match_side(const Candidate& cand, int k, int side, const Point& a, const Point& b, float c, const Color* bg,
                    BorderInfo& e, SideMap& map) const {
        const float cov = static_cast<float>(QELAlgorithm::coveredRate(cand.p0, cand.p1, a, b, 0.001));
        // Lines that cover under a tenth of the side are ignored, such as a rule of the next cell
        // that just reaches past the corner.
        if (cov < 0.1f) return;
        const bool vertical = is_vertical_side(side);
        // The nearer of the two ends counts, so a slightly slanted line is measured where it comes
        // closest to the edge.
        const float d = vertical ? std::min(std::fabs(cand.p0.x - c), std::fabs(cand.p1.x - c))
                                 : std::min(std::fabs(cand.p0.y - c), std::fabs(cand.p1.y - c));
        bool replace = false;
        bool decided = false;
        if (bg != nullptr) {
            const bool fresh_similar = QELAlgorithm::is_colors_similar(cand.color, *bg, 15, 0.9f);
            if (e.style == olvan::common::kBorderNone) {
                // A line of the cell's own colour would not show.
                if (fresh_similar) return;
            } else {
                const bool old_similar = QELAlgorithm::is_colors_similar(e.color, *bg, 15, 0.9f);
                // A visible line displaces one that blends into the background even when it lies
                // farther away; the branch below is the mirror case and keeps the visible line.
                if (old_similar && !fresh_similar) {
                    replace = true;
                    decided = true;
                } else if (fresh_similar && !old_similar) {
                    return;
                }
            }
        }
        if (!decided) {
            // The strict comparisons let the earlier candidate keep the side when both distance
            // and coverage are equal, so the result depends on the order of the line list.
            replace = d < e.distance || (d == e.distance && static_cast<double>(cov) > e.coverage);
        }
        if (!replace) return;
        e.width = cand.width;
        e.color = cand.color;
        e.style = static_cast<olvan::common::CellBorderStyle>(cand.style);
        e.distance = d;
        e.coverage = cov;
        map[static_cast<std::size_t>(side)] = k;
    }

    // Looks at the edges of all cells of the pass, not just the current one; this lets
    // `double_rule` tell whether a line belongs more closely to another edge. An empty list gives
    // FLT_MAX.
    static float nearest_edge_distance(float v, bool vertical, const std::vector<Rect>& rects) {
        float best = FLT_MAX;
        for (const Rect& r : rects) {
            if (vertical) {
                best = std::min({best, std::fabs(v - r.left), std::fabs(v - r.right)});
            } else {
                best = std::min({best, std::fabs(v - r.top), std::fabs(v - r.bottom)});
            }
        }
        return best;
    }

    // A line with equal extents in both directions, a zero-length one included, passes as
    // horizontal and as vertical.
    static bool runs_along(const Candidate& c, bool vertical) {
        const float dx = std::fabs(c.p1.x - c.p0.x);
        const float dy = std::fabs(c.p1.y - c.p0.y);
        return vertical ? dx <= dy : dy <= dx;
    }

    // Looks for a second line beside the one that won the side and, if it finds one, turns the
    // border into a double rule. Candidates must agree in colour, direction and width, and among
    // those that pass the closest is taken. Color, distance and coverage in `e` stay those of the
    // first line.
    void double_rule(int side, const Point& a, const Point& b, float c, const std::vector<Rect>& rects, BorderInfo& e,
                     SideMap& map) const {
        // Only grids of one-slot cells qualify, and the first line must be solid in style and
        // cover three quarters of the side, so a short stub cannot start a double rule.
        if (!simple_grid_ || e.style != olvan::common::kBorderSingle || e.coverage < 0.75) return;
        const int matched = map[static_cast<std::size_t>(side)];
        if (matched < 0) return;
        const Candidate& m = candidates_[static_cast<std::size_t>(matched)];
        const bool vertical = is_vertical_side(side);
        if (!m.has_endpoints || !runs_along(m, vertical)) return;
        const float m_pos = vertical ? (m.p0.x + m.p1.x) * 0.5f : (m.p0.y + m.p1.y) * 0.5f;
        const float wm = std::max(std::min(m.raw_width, 6.0f), 0.5f);
        // The first line has to lie practically on the edge: for a width of 1 its centre may be at
        // most 1.5 away, which is stricter than the tolerance used for single borders.
        if (std::fabs(m_pos - c) > wm * 0.5f + 1.0f) return;

        float best_gap = FLT_MAX;
        int best = -1;
        float best_width = 0.0f;
        for (std::size_t k = 0; k < candidates_.size(); ++k) {
            const Candidate& p = candidates_[k];
            if (static_cast<int>(k) == matched || !p.solid_line) continue;
            if (!channels_within(p.color, m.color, 15)) continue;
            if (!p.has_endpoints || !runs_along(p, vertical)) continue;
            const float o = vertical ? (p.p0.x + p.p1.x) * 0.5f : (p.p0.y + p.p1.y) * 0.5f;
            // Drops a line that lies closer to some other cell edge. At 3.0 from this edge and 2.0
            // from another, 3.0 exceeds 2.25 and the line is skipped; without this, the next row's
            // rule could be paired in a narrow row.
            if (std::fabs(o - c) > nearest_edge_distance(o, vertical, rects) + 0.25f) continue;
            if (QELAlgorithm::coveredRate(p.p0, p.p1, a, b, 0.001) < 0.75) continue;
            const float wp = std::max(std::min(p.raw_width, 6.0f), 0.5f);
            // The thinner line must be at least half as wide as the thicker one.
            if (std::min(wp, wm) / std::max(wp, wm) < 0.5f) continue;
            const float s = std::fabs(o - m_pos);
            const float wmax = std::max(wp, wm);
            // `s` is measured between centres, so half of both widths is taken off to get the
            // white gap. Two lines of width 1 need centres at least 1.15 apart; anything closer is
            // treated as one stroke drawn twice or overlapping.
            if (s - (wm + wp) * 0.5f < std::max(0.15f * wmax, 0.15f)) continue;
            // The upper limit is 3 for thin lines and at most 4 for thicker ones: two hairlines of
            // 0.5 pair up to 3.0 apart, two lines of width 1 up to 4.0.
            if (s > std::min(std::max(4.0f * wmax, 3.0f), 4.0f)) continue;
            if (!(s < best_gap)) continue;
            best_gap = s;
            best = static_cast<int>(k);
            best_width = wp;
        }
        if (best < 0) return;
        e.style = olvan::common::kBorderDouble;
        // This is the width of the thicker single line, not the span of both lines with the gap.
        e.width = std::max(best_width, wm);
        // Recording the second line as well lets the caller take both strokes out of the page;
        // otherwise it could be drawn again beside the double border.
        map[static_cast<std::size_t>(side + kParallel)] = best;
    }

    const std::vector<Candidate>& candidates_;
    bool simple_grid_;
    float tolerance_;
};

// The product is formed in 64 bits so that large row and column counts cannot overflow. Any merged
// cell makes the grid non-simple and thereby turns double rules off.
bool is_simple_grid(const TableObject& table) {
    if (table.rows <= 0 || table.cols <= 0) return false;
    if (static_cast<int64_t>(table.cell_positions.size()) != int64_t{table.rows} * table.cols) return false;
    for (const auto& [pos, rect] : table.cell_positions) {
        if (pos.start_row != pos.end_row || pos.start_col != pos.end_col) return false;
    }
    return true;
}

bool is_line_kind(const PathObject& p) {
    return p.shape_type == olvan::common::kShapeLine || p.shape_type == olvan::common::kShapeDottedLine;
}

bool is_point_kind(const PathObject& p) {
    return p.shape_type == olvan::common::kShapeDot || p.shape_type == olvan::common::kShape12;
}

}  // namespace

// A path goes only if its whole bounds fit in the table grown by 2, so rules running on beyond the
// table stay. `lines` and `shapes` may be the same list, as in the call from
// `match_table_cell_style`.
void TableParser::remove_overlapping_line_and_points(const TableObject& table, std::vector<PathObject>& lines,
                                                     std::vector<PathObject>& shapes,
                                                     const TablePathConsumer& on_consumed) {
    const Rect area(std::max(table.rect.left - 2.0f, 0.0f), std::max(table.rect.top - 2.0f, 0.0f),
                    table.rect.right + 2.0f, table.rect.bottom + 2.0f);
    std::vector<uint8_t> marked(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        marked[i] = is_line_kind(lines[i]) && inside_inclusive(area, lines[i].bounds) ? 1 : 0;
    }
    remove_marked(lines, marked, kConsumedAsTableInnerLine, on_consumed);
    // The marks are sized anew after the first removal. When both arguments are one list it has
    // just become shorter, and marks made earlier would point at the wrong paths.
    marked.assign(shapes.size(), 0);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        marked[i] = is_point_kind(shapes[i]) && inside_inclusive(area, shapes[i].bounds) ? 1 : 0;
    }
    remove_marked(shapes, marked, kConsumedAsTableInnerPoint, on_consumed);
}

// Works in four steps: collect candidate lines in and around the table, derive a matching
// tolerance from how well they fit its box, match them to logical and then physical cells, and
// finally remove the lines used. The last sweep must follow the border removal so that drawn
// borders are reported as borders and only the rest as inner lines.
void TableParser::match_table_cell_style(TableObject& table, std::vector<PathObject>& lines,
                                         const TablePathConsumer& on_consumed) {
    const bool simple = is_simple_grid(table);
    const Rect& tr = table.rect;
    const Rect area = grown_rect(tr, 20.0f);

    std::vector<Candidate> candidates;
    std::vector<uint8_t> on_edge(lines.size(), 0);
    float min_left = 2147483648.0f, min_top = 2147483648.0f, max_right = 0.0f, max_bottom = 0.0f;
    bool any_inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PathObject& path = lines[i];
        const std::vector<Point> ends = PDFPath::get_endpoints_for_line_segment(path);
        const float raw_width = PDFPath::get_line_width_for_line_segment(path);
        bool take = false;
        if (inside_inclusive(area, path.bounds)) {
            take = true;
            any_inside = true;
            min_left = std::min(min_left, path.bounds.left);
            min_top = std::min(min_top, path.bounds.top);
            max_right = std::max(max_right, path.bounds.right);
            max_bottom = std::max(max_bottom, path.bounds.bottom);
        } else if (ends.size() >= 2) {
            // A rule along an outer edge that runs on beyond the table still draws that edge.
            const float tol = std::max(std::max(raw_width, 0.5f) * 0.5f + 1.0f, 3.0f);
            const float dx = std::fabs(ends[0].x - ends[1].x);
            const float dy = std::fabs(ends[0].y - ends[1].y);
            if (dy <= tol && dx > dy) {
                const float y = (ends[0].y + ends[1].y) * 0.5f;
                const float lo = std::min(ends[0].x, ends[1].x), hi = std::max(ends[0].x, ends[1].x);
                const float cover =
                    std::max(std::min(tr.right, hi) - std::max(tr.left, lo), 0.0f) / std::max(tr.right - tr.left, 1.0f);
                // The rule must lie on the top or bottom edge and cover 85 percent of the table's
                // width. For a table from 100 to 300, a rule from 50 to 280 covers 180 of 200, or
                // 0.9, and is taken.
                take = (std::fabs(y - tr.top) <= tol || std::fabs(y - tr.bottom) <= tol) && cover >= 0.85f;
            } else if (dx <= tol && dy > dx) {
                const float x = (ends[0].x + ends[1].x) * 0.5f;
                const float lo = std::min(ends[0].y, ends[1].y), hi = std::max(ends[0].y, ends[1].y);
                const float cover =
                    std::max(std::min(tr.bottom, hi) - std::max(tr.top, lo), 0.0f) / std::max(tr.bottom - tr.top, 1.0f);
                take = (std::fabs(x - tr.left) <= tol || std::fabs(x - tr.right) <= tol) && cover >= 0.85f;
            }
            // Such a rule reaches outside the table, so it is marked to draw the edge here and yet
            // stay in the page's line list for the part beyond.
            if (take) on_edge[i] = 1;
        }
        if (!take) continue;
        Candidate c;
        c.index = i;
        c.has_endpoints = ends.size() >= 2;
        if (c.has_endpoints) {
            c.p0 = ends[0];
            c.p1 = ends[1];
        }
        c.raw_width = raw_width;
        c.width = std::min(raw_width, 6.0f);
        if (!(c.width > 0.0f)) c.width = 0.5f;
        c.color = PDFPath::get_line_color_for_line_segment(path);
        c.dotted = path.shape_type == olvan::common::kShapeDottedLine;
        c.solid_line = path.shape_type == olvan::common::kShapeLine;
        // Path kinds other than line and dotted line also give a single border, but with
        // `solid_line` unset they cannot become the second line of a double rule.
        c.style = c.dotted ? olvan::common::kBorderDotted : olvan::common::kBorderSingle;
        candidates.push_back(c);
    }

    // The slack follows the largest gap between the box around the inside lines and the table's
    // box, capped at 5. Lines that miss the box by at most 1.2 give a tolerance of 4.2, an exact
    // fit gives 3. Without lines inside there is nothing to measure, so the full 5 applies and the
    // tolerance is 8.
    float slack = 5.0f;
    if (any_inside) {
        slack = std::min(5.0f, std::max({std::fabs(min_left - tr.left), std::fabs(min_top - tr.top),
                                         std::fabs(max_right - tr.right), std::fabs(max_bottom - tr.bottom)}));
    }
    const float tolerance = 3.0f + slack;
    StyleMatcher matcher(candidates, simple, tolerance);

    std::vector<Rect> logical_rects;
    logical_rects.reserve(table.cell_positions.size());
    for (const auto& cell : table.cell_positions) logical_rects.push_back(cell.second);
    // Resizing keeps entries that already exist, so a border set before this call competes with
    // the new lines through its stored distance.
    table.cell_borders.resize(logical_rects.size());
    CellPass logical;
    logical.rects = &logical_rects;
    logical.borders = &table.cell_borders;
    for (std::size_t i = 0; i < logical_rects.size(); ++i) {
        // Cells beyond the end of the background list get null. The pointers refer to the table's
        // own vector, which must keep its size until both passes are over.
        logical.backgrounds.push_back(i < table.cell_backgrounds.size() ? &table.cell_backgrounds[i] : nullptr);
    }
    matcher.run(logical);

    CellPass physical;
    if (!table.physical_cell_rects.empty()) {
        table.physical_cell_borders.resize(table.physical_cell_rects.size());
        physical.rects = &table.physical_cell_rects;
        physical.borders = &table.physical_cell_borders;
        // Physical cells have no backgrounds of their own here, so each borrows that of the
        // logical cell it overlaps most.
        for (const Rect& r : table.physical_cell_rects) physical.backgrounds.push_back(background_by_overlap(table, r));
        matcher.run(physical);
    }

    // A line is used if either pass still holds it for a side at the end; one that was displaced
    // by a better match is not in the maps. If there are no physical cells, that pass has no maps
    // and adds nothing.
    std::vector<uint8_t> consumed(lines.size(), 0);
    for (const CellPass* pass : {&logical, &physical}) {
        for (const SideMap& map : pass->maps) {
            for (int k : map) {
                if (k < 0) continue;
                const std::size_t index = candidates[static_cast<std::size_t>(k)].index;
                if (!on_edge[index]) consumed[index] = 1;
            }
        }
    }
    remove_marked(lines, consumed, kConsumedAsTableBorder, on_consumed);
    // The line list is passed in both roles, so dots in it are swept too. Rules marked in
    // `on_edge` survive: their bounds did not fit the table grown by 20, so they cannot fit it
    // grown by 2.
    remove_overlapping_line_and_points(table, lines, lines, on_consumed);
}

// One cell is enough to claim a fill: it must intersect the fill and have a similar background
// colour. A fill across several cells therefore goes as soon as one of them matches. Cells without
// a background entry are left out, and the marks are applied in one go at the end so that indices
// stay valid during the search.
void TableParser::match_table_cell_background(TableObject& table, std::vector<PathObject>& shapes,
                                              const TablePathConsumer& on_consumed) {
    const Rect& tr = table.rect;
    const std::size_t cells = std::min(table.cell_positions.size(), table.cell_backgrounds.size());
    std::vector<uint8_t> matched(shapes.size(), 0);
    for (std::size_t p = 0; p < shapes.size(); ++p) {
        const Rect& b = shapes[p].bounds;
        // A fill under the whole table is the page's or a frame's, not a cell's.
        if (b.left <= tr.left && b.top <= tr.top && b.right >= tr.right && b.bottom >= tr.bottom) continue;
        for (std::size_t i = 0; i < cells && !matched[p]; ++i) {
            if (!table.cell_positions[i].second.intersect(b, 0.0f)) continue;
            if (QELAlgorithm::is_colors_similar(shapes[p].fill_color, table.cell_backgrounds[i], 15, 0.9f)) {
                matched[p] = 1;
            }
        }
    }
    remove_marked(shapes, matched, kConsumedAsTableBackground, on_consumed);
}

}  // namespace quarnel::core
