// Cell borders drawn as thin filled rectangles (one band per cell side, small squares at the
// joints), as word processors often write them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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
using quarnel::utils::QELAlgorithm;
using namespace table_borders;

namespace {

// Turns thin filled rectangles near a table into cell borders and takes the used ones out of the
// shape list. Shapes are sorted into horizontal bands, vertical bands and squares, and the long
// bands decide whether an outer frame exists, which rules on bands over text and on outer edge
// tolerance. The remaining bands go onto the sides of the logical cells, then of the physical
// ones. Both passes and the closing sweep over squares share flags indexed like the shape list.
// Cell texts and backgrounds are read here, so they have to be filled in before.
enum BandKind : int32_t { kHorizontalBand = 0, kVerticalBand = 1, kSquare = 2 };
enum EdgeBit : uint32_t { kTopBit = 1, kBottomBit = 2, kLeftBit = 4, kRightBit = 8 };

struct FilledBorderBand {
    // Points into the shape list, so that list must not grow, shrink or be reordered while bands
    // are in use.
    const PathObject* path = nullptr;
    std::size_t index = 0;  // in the shape list
    int32_t kind = kHorizontalBand;
    Point start;
    Point end;
    float thickness = 0.0f;
    bool text = false;       // crosses cell text
    uint32_t side_bits = 0;  // outer table edges its group of bands covers
};

// Accepts a plain rectangle outline: one move, lines, and at most one close, in four to six
// commands. The bounds test is written as a negated condition so that NaN coordinates fail it too.
bool qualifies_as_band(const PathObject& p) {
    if (!p.is_filled || p.is_stroked || p.shape_type != olvan::common::kShapeRectangle) return false;
    const Rect& b = p.bounds;
    if (!(b.left < b.right && b.top < b.bottom && std::min(b.left, b.right) >= -1.0f && b.top >= -1.0f)) return false;
    if (p.is_advanced || p.aux_state != 0 || p.is_composite) return false;
    if (p.commands.size() < 4 || p.commands.size() > 6) return false;
    int moves = 0, closes = 0;
    for (const auto& c : p.commands) {
        if (c.kind == olvan::common::kPathMoveTo) {
            ++moves;
        } else if (c.kind == olvan::common::kPathClose) {
            ++closes;
        } else if (c.kind != olvan::common::kPathLineTo) {
            return false;
        }
    }
    return moves == 1 && closes <= 1;
}

bool is_blank_code(int32_t u) { return u == 0 || u == 9 || u == 32 || u == 160 || u == 0x3000; }

// Compares the overlap with the smaller of the two areas, so a long band is not excused by its
// size. For a 6 by 10 character under a band 200 long the limit is 0.2 * 60 = 12: a band 3 thick
// covers 18 and counts as crossing, one 1 thick covers 6 and does not. With no cell texts no band
// crosses.
bool crosses_cell_text(const TableObject& table, const Rect& bounds) {
    const float bounds_area = bounds.width() * bounds.height();
    for (const auto& texts : table.cell_texts) {
        for (const auto& text : texts) {
            for (const auto& line : text.lines) {
                for (const auto& span : line.spans) {
                    for (const auto& ch : span.chars) {
                        if (is_blank_code(ch.unicode) || !ch.box.is_valid()) continue;
                        const float least = std::min(ch.box.width() * ch.box.height(), bounds_area);
                        if (!(least > 0.0f)) continue;
                        if (overlap_area(ch.box, bounds) >= 0.2f * least) return true;
                    }
                }
            }
        }
    }
    return false;
}

// Position of the band's centre line on the axis it does not run along. Squares have no start or
// end set, so callers leave them out first.
float across(const FilledBorderBand& b) { return b.kind == kHorizontalBand ? b.start.y : b.start.x; }
float along_start(const FilledBorderBand& b) { return b.kind == kHorizontalBand ? b.start.x : b.start.y; }
float along_end(const FilledBorderBand& b) { return b.kind == kHorizontalBand ? b.end.x : b.end.y; }

// The bands of B's kind, colour and thickness lying on the edge cover at least 75% of it.
bool covers_edge(const std::vector<FilledBorderBand>& bands, const FilledBorderBand& b, float c, float from, float to,
                 bool skip_text) {
    const float g = across(b);
    // The centre line may be off the edge by half the thickness plus 2.5, which lets a band lie
    // wholly beside the edge.
    if (std::fabs(g - c) > 0.5f * b.thickness + 2.5f) return false;
    if (!(from < to)) return false;
    std::vector<std::pair<float, float>> intervals;
    for (const FilledBorderBand& q : bands) {
        if (skip_text && q.text) continue;
        if (q.kind != b.kind || !channels_within(q.path->fill_color, b.path->fill_color, 15)) continue;
        const float qc = across(q);
        // Pieces of one rule must be in line with each other as well as near the edge; otherwise
        // two parallel rules would add up to one covered edge.
        if (std::fabs(qc - g) > 0.75f || std::fabs(qc - c) > 0.5f * q.thickness + 2.5f) continue;
        if (std::min(q.thickness, b.thickness) / std::max(q.thickness, b.thickness) < 0.65f) continue;
        const float lo = std::max(from, along_start(q));
        const float hi = std::min(to, along_end(q));
        if (lo < hi) intervals.emplace_back(lo, hi);
    }
    if (intervals.empty()) return false;
    // Sorting by start lets one pass merge overlapping pieces, so doubled bands are not counted
    // twice.
    std::sort(intervals.begin(), intervals.end());
    float total = 0.0f;
    float s = intervals[0].first, e = intervals[0].second;
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        // Gaps up to 0.75 are bridged and count as covered. On an edge from 0 to 100, pieces 0 to
        // 40 and 40.5 to 80 merge into 80, a share of 0.8, which is enough.
        if (intervals[i].first <= e + 0.75f) {
            e = std::max(e, intervals[i].second);
        } else {
            total += e - s;
            s = intervals[i].first;
            e = intervals[i].second;
        }
    }
    total += e - s;
    return total / (to - from) >= 0.75f;
}

struct SideContext {
    const TableObject* table = nullptr;
    // Widens the distance allowed on outer table edges in band_to_side.
    bool outer_frame = false;
};

// Writes band B onto one cell side when it lies on it and improves on what the side holds.
void band_to_side(const SideContext& ctx, FilledBorderBand& b, float a, float from, float to, BorderInfo& e,
                  std::vector<uint8_t>& consumed) {
    const Rect& tr = ctx.table->rect;
    const float d = std::fabs(across(b) - a);
    // Stays 0 for an inner side; otherwise names the table edge this cell side lies on.
    uint32_t bit = 0;
    if (b.kind == kHorizontalBand) {
        if (std::fabs(a - tr.top) <= 0.75f) {
            bit = kTopBit;
        } else if (std::fabs(a - tr.bottom) <= 0.75f) {
            bit = kBottomBit;
        }
    } else {
        if (std::fabs(a - tr.left) <= 0.75f) {
            bit = kLeftBit;
        } else if (std::fabs(a - tr.right) <= 0.75f) {
            bit = kRightBit;
        }
    }
    // The wider tolerance needs all three: an outer side, a detected frame, and a band whose group
    // covers that very edge. A band 1 thick may then be 3 away from the side instead of 1.75.
    const float tolerance = bit != 0 && ctx.outer_frame && (b.side_bits & bit) ? 2.5f : 1.25f;
    const float length = along_end(b) - along_start(b);
    if (d > 0.5f * b.thickness + tolerance || to - from <= 0.0f || length <= 0.0f) return;
    const float ov = std::max(std::min(to, along_end(b)) - std::max(from, along_start(b)), 0.0f);
    const float cov = ov / (to - from);
    // Either half of the band lies on this side or half of the side is covered, and never less
    // than a tenth of the side. A rule 300 long over three cells of 100 has only a third of its
    // length on each, but covers each side fully and passes.
    if (cov < 0.1f || std::max(ov / length, cov) < 0.5f) return;
    // A thick band along a small part of its side is a drawing there (a colour swatch before a
    // name), not a rule: taken as the side's border it would push the cell's text down by its width.
    if (b.thickness > 3.0f && cov < 0.5f) return;
    // The held border stays unless this band is thicker by more than 0.25, is nearer, or is
    // equally near with more coverage. The result therefore does not simply follow the order of
    // the shapes.
    const bool keep = e.style != olvan::common::kBorderNone && b.thickness <= e.width + 0.25f && e.distance <= d &&
                      !(std::fabs(d - e.distance) < 0.001f && static_cast<double>(cov) > e.coverage);
    if (keep) {
        // The band repeats the border already found: it goes with it.
        if (e.style == olvan::common::kBorderSingle && channels_within(e.color, b.path->fill_color, 15)) {
            consumed[b.index] = 1;
        }
        return;
    }
    // Distance and coverage are stored with the border because later candidates for this side are
    // compared against them. A band that is replaced here keeps its consumed flag.
    e.width = b.thickness;
    e.color = b.path->fill_color;
    e.style = olvan::common::kBorderSingle;
    e.distance = d;
    e.coverage = cov;
    consumed[b.index] = 1;
}

// Tries each band on both parallel sides of each cell, so a rule between two neighbours can be
// written to both. The borders vector must already have an entry for each rectangle, as both are
// indexed by i.
void bands_to_cells(const SideContext& ctx, std::vector<FilledBorderBand>& bands, const std::vector<Rect>& rects,
                    std::vector<CellBorderInfo>& borders, std::vector<uint8_t>& consumed) {
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& cell = rects[i];
        if (!cell.is_valid()) continue;
        const Color* bg = background_by_overlap(*ctx.table, cell);
        for (FilledBorderBand& b : bands) {
            if (b.kind == kSquare) continue;
            // A band in the colour of the cell's own background would not show as a line there, so
            // it is skipped for this cell only and may still border another.
            if (bg != nullptr && QELAlgorithm::is_colors_similar(b.path->fill_color, *bg, 15, 0.9f)) continue;
            const float extent = b.kind == kVerticalBand ? cell.width() : cell.height();
            // A band may take up to a quarter of the cell's size across it, with 3 always allowed.
            // A cell 20 high accepts horizontal bands up to 5 thick, one 10 high up to 3.
            if (b.thickness > std::max(0.25f * extent, 3.0f)) continue;
            if (b.kind == kVerticalBand) {
                band_to_side(ctx, b, cell.left, cell.top, cell.bottom, borders[i].left, consumed);
                band_to_side(ctx, b, cell.right, cell.top, cell.bottom, borders[i].right, consumed);
            } else {
                band_to_side(ctx, b, cell.top, cell.left, cell.right, borders[i].top, consumed);
                band_to_side(ctx, b, cell.bottom, cell.left, cell.right, borders[i].bottom, consumed);
            }
        }
    }
}

// The centre must be near an edge line, and the square must also reach the rectangle along that
// line; being level with an edge but far off to the side is not enough.
bool square_on_rect_edge(const Rect& sq, float cx, float cy, const Rect& r, float tol) {
    const bool x_overlap = sq.right >= r.left - tol && sq.left <= r.right + tol;
    const bool y_overlap = sq.bottom >= r.top - tol && sq.top <= r.bottom + tol;
    if (x_overlap && (std::fabs(cy - r.top) <= tol || std::fabs(cy - r.bottom) <= tol)) return true;
    return y_overlap && (std::fabs(cx - r.left) <= tol || std::fabs(cx - r.right) <= tol);
}

bool touches(const Rect& a, const Rect& b, float tol) {
    return a.left <= b.right + tol && b.left <= a.right + tol && a.top <= b.bottom + tol && b.top <= a.bottom + tol;
}

}  // namespace

void TableParser::match_filled_table_cell_borders(TableObject& table, std::vector<PathObject>& shapes,
                                                  const TablePathConsumer& on_consumed) {
    // Only bands lying entirely in this margin around the table are considered, so a page-wide
    // rule crossing the table is left alone.
    const Rect near_area = grown_rect(table.rect, 7.0f);
    std::vector<FilledBorderBand> bands;
    bands.reserve(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const PathObject& p = shapes[i];
        if (!qualifies_as_band(p)) continue;
        const Rect& b = p.bounds;
        const float w = b.width(), h = b.height();
        const float thickness = std::min(w, h);
        // The negated comparison also drops a NaN thickness.
        if (!(thickness > 0.0f) || !std::isfinite(thickness) || thickness > 6.0f) continue;
        FilledBorderBand band;
        band.path = &p;
        band.index = i;
        band.thickness = thickness;
        // A side ratio of 1.5 separates bands from squares. A 5 by 4 shape becomes a square, while
        // 8 by 6 is neither long enough for a band nor small enough for a square and is dropped.
        if (w >= 1.5f * h) {
            band.kind = kHorizontalBand;
            band.start = Point{b.left, b.center_y()};
            band.end = Point{b.right, b.center_y()};
        } else if (h >= 1.5f * w) {
            band.kind = kVerticalBand;
            band.start = Point{b.center_x(), b.top};
            band.end = Point{b.center_x(), b.bottom};
        } else if (std::max(w, h) <= 6.0f) {
            band.kind = kSquare;
        } else {
            continue;
        }
        if (!inside_inclusive(near_area, b)) continue;
        band.text = crosses_cell_text(table, b);
        bands.push_back(band);
    }

    // The outer frame: bands of one colour and thickness covering three or more outer edges,
    // without help from bands that cross text.
    uint32_t frame_mask = 0;
    // Two tallies are kept: side_bits counts text-crossing bands too, so they can later be
    // recognised as part of the frame, while frame_mask ignores them, so highlights cannot create
    // a frame. This has to run before the bands are filtered.
    for (FilledBorderBand& b : bands) {
        if (b.kind == kSquare) continue;
        struct Edge {
            float c, from, to;
            uint32_t bit;
        };
        const Rect& r = table.rect;
        const Edge edges[2] = {
            b.kind == kHorizontalBand ? Edge{r.top, r.left, r.right, kTopBit} : Edge{r.left, r.top, r.bottom, kLeftBit},
            b.kind == kHorizontalBand ? Edge{r.bottom, r.left, r.right, kBottomBit}
                                      : Edge{r.right, r.top, r.bottom, kRightBit},
        };
        for (const Edge& e : edges) {
            if (covers_edge(bands, b, e.c, e.from, e.to, false)) b.side_bits |= e.bit;
            if (!b.text && covers_edge(bands, b, e.c, e.from, e.to, true)) frame_mask |= e.bit;
        }
    }
    const bool outer_frame = __builtin_popcount(frame_mask) >= 3;

    // Bands crossing text are highlights or underlines, unless they frame the table.
    bands.erase(std::remove_if(bands.begin(), bands.end(),
                               [&](const FilledBorderBand& b) { return b.text && !(outer_frame && b.side_bits != 0); }),
                bands.end());
    // Leaves both the table and the shape list unchanged.
    if (bands.empty()) return;

    // Sized by shapes rather than bands, because bands have just been erased and their positions
    // no longer match; the stored index still does.
    std::vector<uint8_t> consumed(shapes.size(), 0);
    SideContext ctx{&table, outer_frame};
    std::vector<Rect> logical_rects;
    logical_rects.reserve(table.cell_positions.size());
    // Keeps the order of the cell positions, so entry i of the borders belongs to cell i.
    for (const auto& cell : table.cell_positions) logical_rects.push_back(cell.second);
    // Resizing keeps entries that already exist, so borders found earlier compete with the bands.
    table.cell_borders.resize(logical_rects.size());
    bands_to_cells(ctx, bands, logical_rects, table.cell_borders, consumed);
    table.physical_cell_borders.resize(table.physical_cell_rects.size());
    // A band used by either pass is flagged, so one that fits only a physical cell also leaves the
    // shape list.
    bands_to_cells(ctx, bands, table.physical_cell_rects, table.physical_cell_borders, consumed);

    // Joint squares go with the consumed bands they touch; a chain of them over several sweeps.
    bool changed = true;
    // Each further sweep needs at least one newly flagged square, so the loop ends. Repeating is
    // needed because a square may touch only another square that comes later in the list.
    while (changed) {
        changed = false;
        for (const FilledBorderBand& sq : bands) {
            if (sq.kind != kSquare || consumed[sq.index]) continue;
            const Rect& sb = sq.path->bounds;
            const float half = std::max(sb.width(), sb.height()) * 0.5f;
            // Half the square's size is added since the test uses its centre: a 4 by 4 square gets
            // 1.25 + 2 = 3.25.
            const float tol = 1.25f + half;
            const float cx = sb.center_x(), cy = sb.center_y();
            bool on_edge = false;
            for (const Rect& r : logical_rects) {
                if (square_on_rect_edge(sb, cx, cy, r, tol)) {
                    on_edge = true;
                    break;
                }
            }
            for (std::size_t k = 0; !on_edge && k < table.physical_cell_rects.size(); ++k) {
                on_edge = square_on_rect_edge(sb, cx, cy, table.physical_cell_rects[k], tol);
            }
            // With a frame, the table's own outline serves as a fallback with a wider margin,
            // matching the looser outer tolerance for bands.
            if (!on_edge && outer_frame) on_edge = square_on_rect_edge(sb, cx, cy, table.rect, half + 2.5f);
            if (!on_edge) continue;
            for (const FilledBorderBand& other : bands) {
                // Squares are never written as borders; they leave only next to something already
                // consumed, of like colour. Small marks standing alone on a cell edge therefore
                // stay in the shape list.
                if (!consumed[other.index] || other.index == sq.index) continue;
                if (!channels_within(other.path->fill_color, sq.path->fill_color, 15)) continue;
                if (!touches(other.path->bounds, sb, 0.75f)) continue;
                consumed[sq.index] = 1;
                changed = true;
                break;
            }
        }
    }
    // Must come last, since it changes the list that the bands point into.
    remove_marked(shapes, consumed, kConsumedAsTableBorder, on_consumed);
}

}  // namespace quarnel::core
