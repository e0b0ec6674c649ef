// Cell borders drawn as one stroked polyline of horizontal and vertical steps (a whole grid or a
// run of cell sides in one path).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tables/table_parser.h"
#include "tables/table_parser_borders_internal.h"

namespace quarnel::core {

using olvan::common::BorderInfo;
using olvan::common::CellBorderInfo;
using olvan::common::PathObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using namespace table_borders;

namespace {

// Reads a stroked path as a chain of horizontal and vertical steps and turns it into cell borders,
// all or nothing. Each path is split into segments, then matched against the physical and the
// logical cells without touching the table; only if the deciding pass explains the whole path are
// the planned borders written and the path marked for removal. Later paths are matched against
// borders written by earlier ones, so the order of the shapes matters.
struct StrokedCompositeBorderSegment {
    uint8_t kind = 0;  // 0 vertical, 1 horizontal
    float coordinate = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
};

enum StrokedCompositeBorderSide : int { kSideLeft = 0, kSideTop = 1, kSideRight = 2, kSideBottom = 3 };

// A planned write to one cell side, held back until the whole path is accepted. With improves set
// it may replace a border that is already there.
struct StrokedCompositeBorderAssignment {
    std::size_t cell = 0;
    StrokedCompositeBorderSide side = kSideLeft;
    float distance = 0.0f;
    float coverage = 0.0f;
    bool improves = false;
};

// A template so that the same mapping serves run_pass, which reads const borders, and apply, which
// writes them.
template <typename Borders>
auto& side_entry(Borders& b, StrokedCompositeBorderSide side) {
    switch (side) {
        case kSideLeft:
            return b.left;
        case kSideTop:
            return b.top;
        case kSideRight:
            return b.right;
        default:
            return b.bottom;
    }
}

bool finite_point(const olvan::common::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The path's axis-parallel steps, or nothing when it is not a stroked polyline of them that lies
// on the table.
bool composite_segments(const PathObject& p, const Rect& table_rect, std::vector<StrokedCompositeBorderSegment>& out,
                        float& reach) {
    // The caller reuses this vector from path to path, so steps of the previous one must go first.
    out.clear();
    if (!p.is_stroked || p.is_filled) return false;
    const Rect& b = p.bounds;
    if (!(b.left < b.right && b.top < b.bottom && std::min(b.left, b.right) >= -1.0f && b.top >= -1.0f)) return false;
    if (p.is_advanced || p.aux_state != 0 || p.is_composite || !p.dash_array.empty()) return false;
    const float w = p.line_width;
    if (!std::isfinite(w) || w < 0.0f || w > 6.0f) return false;
    // The lower limit is one move plus three lines; the upper one bounds the matching work per
    // path.
    if (p.commands.size() < 4 || p.commands.size() > 64) return false;
    if (p.clip_state == olvan::common::kClipEmpty || p.clip_state == olvan::common::kClipUnrepresentable) return false;
    const auto& first = p.commands.front();
    if (first.kind != olvan::common::kPathMoveTo || first.points.size() != 1 || !finite_point(first.points[0])) {
        return false;
    }
    // How far a step may lean and still count as straight: half the line width, kept between 0.25
    // and 0.5. A width of 0.8 gives 0.4, a hairline of 0 gives 0.25.
    const float t = std::max(std::min(std::max(w, 0.5f) * 0.5f, 0.5f), 0.1f);
    olvan::common::Point prev = first.points[0];
    bool has_vertical = false, has_horizontal = false;
    for (std::size_t i = 1; i < p.commands.size(); ++i) {
        const auto& c = p.commands[i];
        // After the first move only lines are allowed, so a second subpath, a curve or a close
        // command rejects the path.
        if (c.kind != olvan::common::kPathLineTo || c.points.size() != 1 || !finite_point(c.points[0])) return false;
        const olvan::common::Point cur = c.points[0];
        const float dx = std::fabs(cur.x - prev.x), dy = std::fabs(cur.y - prev.y);
        StrokedCompositeBorderSegment s;
        // Exactly one direction may exceed the tolerance. A slanted step, or one too short in both
        // directions, rejects the whole path rather than being skipped.
        if (dx <= t && dy > t) {
            s.kind = 0;
            s.coordinate = (prev.x + cur.x) * 0.5f;
            s.start = std::min(prev.y, cur.y);
            s.end = std::max(prev.y, cur.y);
            has_vertical = true;
        } else if (dx > t && dy <= t) {
            s.kind = 1;
            s.coordinate = (prev.y + cur.y) * 0.5f;
            s.start = std::min(prev.x, cur.x);
            s.end = std::max(prev.x, cur.x);
            has_horizontal = true;
        } else {
            return false;
        }
        out.push_back(s);
        prev = cur;
    }
    if (out.size() < 3 || !has_vertical || !has_horizontal) return false;
    reach = std::max(w, 0.5f) * 0.5f + 2.5f;
    return inside_inclusive(grown_rect(table_rect, reach), b);
}

// When ok is false the assignments are empty, so a partial match can never be applied.
struct PassResult {
    bool ok = false;
    std::vector<StrokedCompositeBorderAssignment> assignments;
};

// For each step, gathers the stretches that lie on cell sides and plans borders for sides that
// need them, then checks that these stretches cover the step. The borders are only read, so a
// failure at the last step leaves nothing to undo.
PassResult run_pass(const std::vector<StrokedCompositeBorderSegment>& segments, const std::vector<Rect>& rects,
                    const std::vector<CellBorderInfo>& borders, const PathObject& path, float u) {
    PassResult result;
    const float stroke_w = std::max(path.line_width, 0.5f);
    std::vector<std::pair<float, float>> intervals;
    for (const StrokedCompositeBorderSegment& s : segments) {
        intervals.clear();
        auto try_side = [&](std::size_t cell, StrokedCompositeBorderSide side, float a, float from, float to) {
            if (from >= to) return;
            const float g = std::fabs(s.coordinate - a);
            if (g > u) return;
            const float l = std::max(from, s.start), r = std::min(to, s.end);
            if (l >= r) return;
            const BorderInfo& e = side_entry(borders[cell], side);
            const float ew = std::max(e.width, 0.5f);
            // The side already shows this line: at least half covered, like colour, and widths
            // within a ratio of 0.65. Widths below 0.5 are raised to 0.5 first, which also keeps
            // the division away from zero.
            const bool compatible =
                (e.style == olvan::common::kBorderSingle || e.style == olvan::common::kBorderDouble) &&
                e.coverage >= 0.5 && channels_within(e.color, path.stroke_color, 15) &&
                std::min(stroke_w, ew) / std::max(stroke_w, ew) >= 0.65f;
            const float c = std::min((r - l) / (to - from), 1.0f);
            // The step has to reach both ends of the side within u, so a step that stops halfway
            // along an empty side neither fills it nor counts as lying on it.
            const bool spans = s.end >= to - u && s.start <= from + u;
            // Only a weak single border, less than half covered and more than 0.25 farther away,
            // gives way, and only to a line of like colour that covers at least 0.9 of the side.
            const bool improves = c >= 0.9f && e.style == olvan::common::kBorderSingle && spans && e.coverage < 0.5 &&
                                  e.distance > g + 0.25f && channels_within(e.color, path.stroke_color, 15);
            if (!(improves || compatible || (e.style == olvan::common::kBorderNone && spans))) return;
            // Recorded before the return below, because a side that already has this border still
            // explains part of the step.
            intervals.emplace_back(l, r);
            if (compatible && !improves) return;  // the side already shows this line
            result.assignments.push_back({cell, side, g, c, improves});
        };
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const Rect& cell = rects[i];
            if (!cell.is_valid()) continue;
            if (s.kind == 1) {
                try_side(i, kSideTop, cell.top, cell.left, cell.right);
                try_side(i, kSideBottom, cell.bottom, cell.left, cell.right);
            } else {
                try_side(i, kSideLeft, cell.left, cell.top, cell.bottom);
                try_side(i, kSideRight, cell.right, cell.top, cell.bottom);
            }
        }
        // Every step of the path must lie on cell sides.
        std::sort(intervals.begin(), intervals.end());
        // Walks the sorted stretches and moves reach forward, allowing gaps up to u. For a step
        // from 0 to 100 with u = 3, stretches 0 to 49 and 51 to 100 carry it to 100; a second one
        // starting at 55 would stop it at 49. A step no longer than u passes without any stretch.
        float reach = s.start;
        for (const auto& [lo, hi] : intervals) {
            if (reach >= s.end - u) break;
            if (hi <= reach) continue;
            if (lo > reach + u) break;
            reach = hi;
        }
        if (!(reach >= s.end - u)) {
            // One uncovered step fails the pass for the whole path, including steps matched before
            // it.
            result.assignments.clear();
            return result;
        }
    }
    result.ok = true;
    return result;
}

void apply(const PassResult& pass, std::vector<CellBorderInfo>& borders, const PathObject& path) {
    for (const StrokedCompositeBorderAssignment& a : pass.assignments) {
        BorderInfo& e = side_entry(borders[a.cell], a.side);
        // Two steps can plan the same empty side. The first one written fills it and the next is
        // skipped here, whereas improving assignments overwrite.
        if (e.style != olvan::common::kBorderNone && !a.improves) continue;
        e.width = std::max(path.line_width, 0.5f);
        e.color = path.stroke_color;
        e.style = olvan::common::kBorderSingle;
        e.distance = a.distance;
        e.coverage = a.coverage;
    }
}

}  // namespace

void TableParser::match_stroked_composite_table_borders(TableObject& table, std::vector<PathObject>& shapes,
                                                        const TablePathConsumer& on_consumed) {
    // Both border lists need one entry per cell before run_pass indexes them; entries already
    // present are kept.
    table.cell_borders.resize(table.cell_positions.size());
    table.physical_cell_borders.resize(table.physical_cell_rects.size());
    std::vector<Rect> logical_rects;
    logical_rects.reserve(table.cell_positions.size());
    for (const auto& cell : table.cell_positions) logical_rects.push_back(cell.second);

    std::vector<uint8_t> accepted(shapes.size(), 0);
    std::vector<StrokedCompositeBorderSegment> segments;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const PathObject& path = shapes[i];
        float u = 0.0f;
        if (!composite_segments(path, table.rect, segments, u)) continue;
        PassResult physical, logical;
        if (!table.physical_cell_rects.empty()) {
            physical = run_pass(segments, table.physical_cell_rects, table.physical_cell_borders, path, u);
        }
        if (!logical_rects.empty()) logical = run_pass(segments, logical_rects, table.cell_borders, path, u);
        // Physical cells decide whenever the table has them, and the logical pass decides only
        // without them. If the physical pass fails, the logical result is dropped even when it
        // matched.
        const bool accept = table.physical_cell_rects.empty() ? logical.ok : physical.ok;
        if (!accept) continue;
        if (physical.ok) apply(physical, table.physical_cell_borders, path);
        // A logical mismatch, for instance where a step runs through a merged cell, does not block
        // the path; the logical borders are then left as they were.
        if (logical.ok) apply(logical, table.cell_borders, path);
        accepted[i] = 1;
    }
    // Removal waits until the loop is over, so the indexes in accepted still match the shape list.
    remove_marked(shapes, accepted, kConsumedAsTableBorder, on_consumed);
}

}  // namespace quarnel::core
