// Cell grid of an unruled table from its word boxes: text lines joined into rows, column spans
// from the words that stand in one column, one cell per run of words, row labels that run on
// cut back, and stacked header captions joined into spanning cells.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/safe_sort.h"
#include "tables/stream_table_internal.h"
#include "tables/table_recognizers.h"

namespace qeltable {

using olvan::common::CellPosition;
using olvan::common::Line;
using olvan::common::Rect;
using olvan::common::TableObject;

namespace {

struct FilteredHLine {
    float y = 0.0f, left = 0.0f, right = 0.0f;
};
struct FilteredVLine {
    float x = 0.0f, top = 0.0f, bottom = 0.0f;
};
// Both lists come out of the filters sorted by position with neighbours at least 3 apart. The
// ruling searches rely on that order to stop early.
struct StreamLineEvidence {
    std::vector<FilteredHLine> h_lines;
    std::vector<FilteredVLine> v_lines;
};
// Rows and columns count from 1, and each bound is the far edge of its row or column. With
// row_bounds {20, 45}, row 1 runs from top to 20 and row 2 from 20 to 45. The bounds must be
// filled before the accessors are called.
struct StreamGrid {
    float top = 0.0f, bottom = 0.0f, left = 0.0f, right = 0.0f;
    std::vector<int32_t> row_bounds;
    std::vector<int32_t> col_bounds;

    float row_upper(int32_t r) const {
        return r <= 1 ? top : static_cast<float>(row_bounds[static_cast<std::size_t>(r - 2)]);
    }
    float row_lower(int32_t r) const { return static_cast<float>(row_bounds[static_cast<std::size_t>(r - 1)]); }
    float col_left(int32_t c) const {
        return c <= 1 ? left : static_cast<float>(col_bounds[static_cast<std::size_t>(c - 2)]);
    }
    float col_right(int32_t c) const { return static_cast<float>(col_bounds[static_cast<std::size_t>(c - 1)]); }
};
// rect follows the grid edges, while text_rect is the box of the words themselves and drives the
// header tests. merged is set by set_row_span and later adds to the row height.
struct StreamCell {
    CellPosition position;
    Rect rect;
    Rect text_rect;
    bool merged = false;
};
struct CellY {
    float center_y = 0.0f, top = 0.0f, bottom = 0.0f, left = 0.0f, right = 0.0f;
};
// The same record serves first for text lines and then for rows built from them. It has to start
// from a real word, because the zeros of a default one would win the minimums in absorb.
struct Cluster {
    float top = 0.0f, bottom = 0.0f, min_center_y = 0.0f, max_center_y = 0.0f, left = 0.0f, right = 0.0f;
    int32_t word_count = 0;

    void absorb(const Cluster& o) {
        top = std::min(top, o.top);
        bottom = std::max(bottom, o.bottom);
        min_center_y = std::min(min_center_y, o.min_center_y);
        max_center_y = std::max(max_center_y, o.max_center_y);
        left = std::min(left, o.left);
        right = std::max(right, o.right);
        word_count += o.word_count;
    }
};
// In this one row the edge between col and col + 1 lies at x instead of at the shared column
// bound.
struct LocalBoundary {
    int32_t row = 0, col = 0;
    float x = 0.0f;
};

// The list is taken by value because nth_element reorders it. For an even count the higher middle
// value is returned, so {1, 2, 3, 4} gives 3, and an empty list gives 0.
float upper_median(std::vector<float> v) {
    if (v.empty()) return 0.0f;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end(), olvan::common::float_key_less);
    return *mid;
}

// Clamping before the cast keeps the conversion to int32_t defined, and a value that is not finite
// becomes 0. Fractions are cut off, so 27.9 becomes 27.
int32_t trunc_bound(float v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -1.0e9f, 1.0e9f));
}

bool overlap_x(const Rect& a, const Rect& b) { return detail::overlaps_horizontally(a, b); }

// First bound >= v (1-based), else the last.
int32_t bound_lookup(const std::vector<int32_t>& bounds, float v) {
    // With bounds {20, 45} the value 20 gives 1, 20.5 gives 2 and 60 also gives 2. An empty list
    // would give 0, which is no usable row or column, so callers fill the bounds first.
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (static_cast<float>(bounds[i]) >= v) return static_cast<int32_t>(i) + 1;
    }
    return static_cast<int32_t>(bounds.size());
}

// Overlap of a rule's extent with [lo, hi] beats max(2, a quarter of the span).
bool rule_spans(float line_lo, float line_hi, float lo, float hi) {
    // A span of 100 needs more than 25 of shared length. A span of 6 needs more than 2, because
    // the fixed minimum takes over.
    return std::min(hi, line_hi) - std::max(lo, line_lo) > std::max(2.0f, 0.25f * (hi - lo));
}

std::vector<FilteredHLine> filter_h_lines(const std::vector<Line>& lines, const std::vector<Rect>& words,
                                          float min_length) {
    std::vector<FilteredHLine> out;
    for (const Line& l : lines) {
        const float left = std::min(l.x1, l.x2);
        const float right = std::max(l.x1, l.x2);
        const float length = right - left;
        const float y = l.y1;
        // The negated form also rejects a length that is NaN.
        if (!(length >= min_length)) continue;
        bool covered = false;
        for (const Rect& w : words) {
            // A line that runs along one word, within 1 of its box, is dropped when that word
            // covers at least 70% of its length. A line of 100 under a word of 75 goes, while a
            // ruling under a whole row of short words stays.
            if (w.top - 1.0f <= y && y <= w.bottom + 1.0f && length > 0.0f &&
                (std::min(w.right, right) - std::max(w.left, left)) / length >= 0.7f) {
                covered = true;
                break;
            }
        }
        if (!covered) out.push_back({y, left, right});
    }
    olvan::common::safe_stable_sort(out.begin(), out.end(), [](const FilteredHLine& a, const FilteredHLine& b) {
        return olvan::common::float_key_less(a.y, b.y);
    });
    std::vector<FilteredHLine> kept;
    for (const auto& l : out) {
        // Lines less than 3 apart count as one ruling, and the longer one stands for both. As the
        // input is sorted, replacing the last entry keeps the result in order.
        if (!kept.empty() && l.y - kept.back().y < 3.0f) {
            if (l.right - l.left > kept.back().right - kept.back().left) kept.back() = l;
            continue;
        }
        kept.push_back(l);
    }
    return kept;
}

// The same steps as for horizontal lines with the axes exchanged: length is measured in y, and x
// is taken from the first end point.
std::vector<FilteredVLine> filter_v_lines(const std::vector<Line>& lines, const std::vector<Rect>& words,
                                          float min_length) {
    std::vector<FilteredVLine> out;
    for (const Line& l : lines) {
        const float top = std::min(l.y1, l.y2);
        const float bottom = std::max(l.y1, l.y2);
        const float length = bottom - top;
        const float x = l.x1;
        if (!(length >= min_length)) continue;
        bool covered = false;
        for (const Rect& w : words) {
            // The word has to cover 70% of the line's height, so a ruling that passes several text
            // lines is kept even where it touches a word.
            if (w.left - 1.0f <= x && x <= w.right + 1.0f && length > 0.0f &&
                (std::min(w.bottom, bottom) - std::max(w.top, top)) / length >= 0.7f) {
                covered = true;
                break;
            }
        }
        if (!covered) out.push_back({x, top, bottom});
    }
    olvan::common::safe_stable_sort(out.begin(), out.end(), [](const FilteredVLine& a, const FilteredVLine& b) {
        return olvan::common::float_key_less(a.x, b.x);
    });
    std::vector<FilteredVLine> kept;
    for (const auto& l : out) {
        if (!kept.empty() && l.x - kept.back().x < 3.0f) {
            if (l.bottom - l.top > kept.back().bottom - kept.back().top) kept.back() = l;
            continue;
        }
        kept.push_back(l);
    }
    return kept;
}

// ---- Rows and word segments ----

float median_word_height(const std::vector<Rect>& words) {
    std::vector<float> heights;
    for (const Rect& w : words) heights.push_back(w.height());
    const float m0 = upper_median(heights);
    std::vector<float> ordinary;
    for (float h : heights) {
        // Words more than half again as tall as the first median are left out of the second.
        // Heights 10, 10, 12 and 40 give 12 first, then 10 from the three that remain. The result
        // is at least 1, so later limits built on it cannot become zero.
        if (h <= 1.5f * m0) ordinary.push_back(h);
    }
    float m = m0;
    if (10 * ordinary.size() >= 3 * words.size() && !ordinary.empty()) m = upper_median(ordinary);
    return std::max(1.0f, m);
}

// Both ends are exclusive, and an empty horizontal range gives false. The early break needs
// h_lines sorted by y.
bool rule_between(const StreamLineEvidence& ev, float y0, float y1, float lo, float hi) {
    if (!(lo < hi)) return false;
    for (const auto& l : ev.h_lines) {
        if (l.y >= y1) break;
        if (l.y > y0 && rule_spans(l.left, l.right, lo, hi)) return true;
    }
    return false;
}

// Words become text lines by their centres, lines become rows, and rows give the bounds. The words
// are then dealt out again by those bounds and joined into segments, which come back row by row
// from left to right. That order is what build_columns_and_cells expects.
std::vector<Rect> build_rows(const std::vector<Rect>& words, const StreamLineEvidence& ev, StreamGrid& grid,
                             float& h_out) {
    const float h = median_word_height(words);
    h_out = h;
    std::vector<CellY> used;
    for (const Rect& w : words) {
        // Tall words would bridge several text lines, so they are kept out of the row search. If
        // fewer than 30% of the words would remain, all are used.
        if (w.height() <= 1.5f * h) used.push_back({(w.top + w.bottom) / 2.0f, w.top, w.bottom, w.left, w.right});
    }
    if (10 * used.size() < 3 * words.size()) {
        used.clear();
        for (const Rect& w : words) used.push_back({(w.top + w.bottom) / 2.0f, w.top, w.bottom, w.left, w.right});
    }
    olvan::common::safe_stable_sort(used.begin(), used.end(), [](const CellY& a, const CellY& b) {
        return olvan::common::float_key_less(a.center_y, b.center_y);
    });

    std::vector<Cluster> lines;
    for (std::size_t i = 0; i < used.size(); ++i) {
        const CellY& w = used[i];
        const Cluster one{w.top, w.bottom, w.center_y, w.center_y, w.left, w.right, 1};
        bool open_new = lines.empty();
        if (!open_new) {
            const CellY& p = used[i - 1];
            // A ruling between two neighbouring words separates them even when their centres are
            // close, but only where the two share some horizontal extent.
            if (w.center_y > p.center_y && !ev.h_lines.empty()) {
                const float lo = std::max(w.left, p.left);
                const float hi = std::min(w.right, p.right);
                if (rule_between(ev, p.center_y, w.center_y, lo, hi)) open_new = true;
            }
            // The distance is taken from the lowest centre of the line so far. With h 10, centres
            // 100 and 104 share a line, and 110 starts a new one because 6 exceeds 5.5.
            if (w.center_y - lines.back().max_center_y > 0.55f * h) open_new = true;
        }
        if (open_new) {
            lines.push_back(one);
        } else {
            lines.back().absorb(one);
        }
    }

    // Two text lines belong to one row when no ruling parts them, their boxes meet within 1, at
    // least one is narrower than 75% of the table, and their centres are at most 1.35 h apart. Two
    // wide lines therefore stay separate rows however close they are.
    auto stacked = [&](const Cluster& cur, const Cluster& next) {
        if (cur.max_center_y < next.min_center_y && !ev.h_lines.empty()) {
            const float lo = std::max(cur.left, next.left);
            const float hi = std::min(cur.right, next.right);
            if (rule_between(ev, cur.max_center_y, next.min_center_y, lo, hi)) return false;
        }
        if (!(cur.bottom + 1.0f >= next.top)) return false;
        const float wide = 0.75f * grid.right;
        if (!(cur.right - cur.left < wide || next.right - next.left < wide)) return false;
        return next.min_center_y - cur.max_center_y <= 1.35f * h;
    };
    std::vector<Cluster> rows;
    for (std::size_t i = 0; i < lines.size();) {
        Cluster row = lines[i];
        std::size_t j = i;
        // Each line is compared with the one directly above it, not with the whole row, so a cell
        // wrapped over many lines can keep growing.
        while (j + 1 < lines.size() && stacked(lines[j], lines[j + 1])) {
            row.absorb(lines[j + 1]);
            ++j;
        }
        rows.push_back(row);
        i = j + 1;
    }

    // Counts the ordinary words that a cut at y would pass through, with a margin of 1 at the top
    // and bottom. Tall words are ignored, since they may span several rows.
    auto crossings = [&](float y) {
        int n = 0;
        for (const Rect& w : words) {
            if (w.height() <= 1.5f * h && w.top + 1.0f < y && y < w.bottom - 1.0f) ++n;
        }
        return n;
    };
    grid.row_bounds.clear();
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Cluster& prev = rows[i - 1];
        const Cluster& cur = rows[i];
        bool ruled = false;
        float b = 0.0f;
        if (cur.top > prev.bottom && !ev.h_lines.empty()) {
            const float lo = std::max(prev.left, cur.left);
            const float hi = std::min(prev.right, cur.right);
            if (lo < hi) {
                const float mid = (prev.bottom + cur.top) / 2.0f;
                const FilteredHLine* best = nullptr;
                for (const auto& l : ev.h_lines) {
                    // Only rulings strictly inside the gap and long enough for the shared extent
                    // qualify. The one nearest the middle of the gap wins.
                    if (!(l.y > prev.bottom && l.y < cur.top) || !rule_spans(l.left, l.right, lo, hi)) continue;
                    if (!best || std::fabs(l.y - mid) < std::fabs(best->y - mid)) best = &l;
                }
                if (best && best->y > 0.0f) {
                    b = best->y;
                    ruled = true;
                }
            }
        }
        if (!ruled) {
            // When the two rows overlap there is no gap to halve, so the middle between their
            // facing centres is used. Centres 45 and 57 give 51.
            b = prev.bottom < cur.top ? (prev.bottom + cur.top) / 2.0f : (prev.max_center_y + cur.min_center_y) / 2.0f;
        }
        // A cut through a word is moved just below the upper row or just above the lower one,
        // provided that spot lies between the centres and crosses nothing. If neither spot works,
        // the first choice stands.
        if (crossings(b) > 0) {
            const float alternatives[2] = {prev.bottom + 1.0f, cur.top - 1.0f};
            const float* chosen = nullptr;
            // The values are taken by reference, because chosen has to point into the array after
            // the loop body ends.
            for (const float& c : alternatives) {
                if (!(prev.max_center_y < c && c < cur.min_center_y) || crossings(c) != 0) continue;
                if (!chosen || std::fabs(c - b) < std::fabs(*chosen - b)) chosen = &c;
            }
            if (chosen) b = *chosen;
        }
        grid.row_bounds.push_back(trunc_bound(b));
    }
    grid.row_bounds.push_back(trunc_bound(grid.bottom));
    // Bounds must not fall from one row to the next, because bound_lookup returns the first match
    // and the row heights are differences. A bound below its predecessor is raised to it, which
    // leaves a row of height 0.
    for (std::size_t i = 1; i < grid.row_bounds.size(); ++i) {
        grid.row_bounds[i] = std::max(grid.row_bounds[i], grid.row_bounds[i - 1]);
    }

    const std::size_t row_count = grid.row_bounds.size();
    std::vector<std::vector<Rect>> per_row(row_count);
    for (const Rect& w : words) {
        // Each word, tall ones included, goes to the row that holds its bottom edge. The list has
        // at least the table's bottom bound, so the index cannot go below 0.
        per_row[static_cast<std::size_t>(bound_lookup(grid.row_bounds, w.bottom) - 1)].push_back(w);
    }
    std::vector<Rect> segments;
    for (auto& row : per_row) {
        olvan::common::safe_stable_sort(row.begin(), row.end(), [](const Rect& a, const Rect& b) {
            return olvan::common::float_key_less(a.left, b.left);
        });
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Words up to 4 apart form one segment: after a right edge of 50, a word at 53 joins
            // and one at 55 starts a new segment. The check on i keeps the first word of a row
            // from joining the row above.
            if (i > 0 && row[i].left <= segments.back().right + 4.0f) {
                segments.back().union_rect(row[i]);
            } else {
                segments.push_back(row[i]);
            }
        }
    }
    return segments;
}

// ---- Columns and cells ----

// Row of a segment by the bound lookup of its bottom.
int32_t segment_row(const StreamGrid& grid, const Rect& s) { return bound_lookup(grid.row_bounds, s.bottom); }

// Segments that could stand for a single column define the spans, the spans define the column
// bounds, and each segment is then placed as a cell. Without such a segment it returns false, with
// cells untouched.
bool build_columns_and_cells(const std::vector<Rect>& segments, const StreamLineEvidence& ev, StreamGrid& grid,
                             std::vector<StreamCell>& cells) {
    const auto rows = static_cast<int32_t>(grid.row_bounds.size());
    std::vector<int32_t> seg_row(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) seg_row[i] = segment_row(grid, segments[i]);

    // A segment is an anchor when it overlaps at most one segment of every other row. The
    // segments of a row are disjoint runs in left-to-right order, so with valid boxes the ones a
    // segment overlaps are a contiguous range found by two binary searches.
    std::vector<std::vector<std::size_t>> by_row(static_cast<std::size_t>(rows) + 1);
    bool all_valid = true;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        by_row[static_cast<std::size_t>(seg_row[i])].push_back(i);
        all_valid = all_valid && segments[i].is_valid();
    }
    // Both binary searches need the right and left edges to rise along the row. One invalid box or
    // one touching pair switches the whole table to the plain count.
    for (const auto& row : by_row) {
        for (std::size_t k = 1; k < row.size() && all_valid; ++k) {
            const Rect& a = segments[row[k - 1]];
            const Rect& b = segments[row[k]];
            all_valid = a.right < b.left;
        }
    }
    std::vector<std::size_t> anchors;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Rect& s = segments[i];
        bool anchor = true;
        for (int32_t r = 1; r <= rows && anchor; ++r) {
            if (r == seg_row[i]) continue;
            const auto& row = by_row[static_cast<std::size_t>(r)];
            std::size_t count = 0;
            if (all_valid) {
                const auto lo = std::partition_point(row.begin(), row.end(),
                                                     [&](std::size_t j) { return !(segments[j].right > s.left); });
                const auto hi =
                    std::partition_point(lo, row.end(), [&](std::size_t j) { return segments[j].left < s.right; });
                count = static_cast<std::size_t>(hi - lo);
            } else {
                for (std::size_t j : row) count += overlap_x(s, segments[j]) ? 1 : 0;
            }
            // A caption over two columns overlaps two segments of some other row and drops out
            // here. Otherwise it would pull both columns into one span.
            anchor = count <= 1;
        }
        if (anchor) anchors.push_back(i);
    }
    if (anchors.empty()) return false;

    std::vector<Rect> spans;
    if (anchors.size() == 1) {
        spans.push_back(segments[anchors[0]]);
    } else {
        std::vector<bool> grouped(anchors.size(), false);
        for (std::size_t start = 0; start < anchors.size(); ++start) {
            if (grouped[start]) continue;
            std::vector<std::size_t> members{start};
            grouped[start] = true;
            // Grouping is transitive: if A overlaps B and B overlaps C, all three share a span
            // even when A and C are apart. The passes repeat until one adds nothing.
            for (bool added = true; added;) {
                added = false;
                for (std::size_t k = 0; k < anchors.size(); ++k) {
                    if (grouped[k]) continue;
                    for (std::size_t m : members) {
                        if (overlap_x(segments[anchors[k]], segments[anchors[m]])) {
                            members.push_back(k);
                            grouped[k] = true;
                            added = true;
                            // The push may reallocate members, so the loop over it has to end
                            // right here.
                            break;
                        }
                    }
                }
            }
            Rect span;
            for (std::size_t m : members) span.union_rect(segments[anchors[m]]);
            spans.push_back(span);
        }
        olvan::common::safe_stable_sort(spans.begin(), spans.end(), [](const Rect& a, const Rect& b) {
            return olvan::common::float_key_less(a.right, b.right);
        });
    }

    // Spans that are only a header word floating over the gap between two real columns.
    if (spans.size() > 2 && rows > 2) {
        // Columns are marked by each segment's vertical centre, and a wide segment marks every
        // span it overlaps.
        std::vector<std::vector<bool>> occupied(spans.size(),
                                                std::vector<bool>(static_cast<std::size_t>(rows) + 1, false));
        for (std::size_t c = 0; c < spans.size(); ++c) {
            for (const Rect& s : segments) {
                if (overlap_x(s, spans[c])) {
                    occupied[c][static_cast<std::size_t>(bound_lookup(grid.row_bounds, (s.top + s.bottom) / 2.0f))] =
                        true;
                }
            }
        }
        // t is the number of top rows treated as header and m the number of body rows needed as
        // proof. With 12 rows, t is 2 and m is 4.
        const auto t = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(0.15f * static_cast<float>(rows))));
        const auto m = std::max<int32_t>(2, static_cast<int32_t>(std::ceil(0.3f * static_cast<float>(rows))));
        std::vector<bool> remove(spans.size(), false);
        // The first and last spans are never candidates, because the test needs a neighbour on
        // both sides.
        for (std::size_t c = 1; c + 1 < spans.size(); ++c) {
            bool any = false, header_only = true;
            for (int32_t r = 1; r <= rows; ++r) {
                if (!occupied[c][static_cast<std::size_t>(r)]) continue;
                any = true;
                if (r > t) header_only = false;
            }
            if (!any || !header_only) continue;
            const Rect& prev = spans[c - 1];
            const Rect& next = spans[c + 1];
            // The span has to lie fully inside the gap; one that touches a neighbour is kept.
            if (!(prev.right < spans[c].left && spans[c].right < next.left)) continue;
            int32_t support = 0;
            for (int32_t r = t + 1; r <= rows; ++r) {
                // A body row counts as support when it has text in both neighbouring columns,
                // which shows that they are real.
                if (occupied[c - 1][static_cast<std::size_t>(r)] && occupied[c + 1][static_cast<std::size_t>(r)])
                    ++support;
            }
            if (support < m) continue;
            bool ruled = false;
            for (const auto& v : ev.v_lines) {
                // A vertical ruling on either side of the span marks it as a column of its own and
                // keeps it.
                if (v.x > 0.0f &&
                    ((prev.right < v.x && v.x < spans[c].left) || (spans[c].right < v.x && v.x < next.left))) {
                    ruled = true;
                }
            }
            if (!ruled) remove[c] = true;
        }
        std::vector<Rect> kept;
        for (std::size_t c = 0; c < spans.size(); ++c) {
            if (!remove[c]) kept.push_back(spans[c]);
        }
        spans = std::move(kept);
    }

    grid.col_bounds.clear();
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const Rect& a = spans[i - 1];
        const Rect& b = spans[i];
        const float mid = (a.right + b.left) / 2.0f;
        float bound = mid;
        // The bound is the middle of the gap unless a vertical ruling stands in it, in which case
        // the ruling nearest the middle wins. Spans that touch or overlap have no gap to search
        // and keep the middle value.
        if (a.right < b.left) {
            const FilteredVLine* best = nullptr;
            for (const auto& v : ev.v_lines) {
                if (!(a.right < v.x && v.x < b.left) || !(v.x > 0.0f)) continue;
                if (!best || std::fabs(v.x - mid) < std::fabs(best->x - mid)) best = &v;
            }
            if (best) bound = best->x;
        }
        grid.col_bounds.push_back(trunc_bound(bound));
    }
    grid.col_bounds.push_back(trunc_bound(grid.right));
    const auto cols = static_cast<int32_t>(grid.col_bounds.size());

    cells.clear();
    for (const Rect& s : segments) {
        int32_t row = 1;
        float best = 0.0f;
        // The row is the one with the greatest vertical overlap, which for a tall segment can
        // differ from the row of its bottom edge. On a tie the upper row stays, and with no
        // overlap at all the result is row 1.
        for (int32_t r = 1; r <= rows; ++r) {
            const float overlap = std::min(grid.row_lower(r), s.bottom) - std::max(grid.row_upper(r), s.top);
            if (r == 1) {
                best = std::max(0.0f, overlap);
            } else if (overlap > best) {
                best = overlap;
                row = r;
            }
        }
        StreamCell cell;
        cell.position.start_row = cell.position.end_row = row;
        cell.position.start_col = bound_lookup(grid.col_bounds, s.left);
        cell.position.end_col = bound_lookup(grid.col_bounds, s.right);
        if (cell.position.end_col < cell.position.start_col) cell.position.end_col = cell.position.start_col;
        cell.rect.left = grid.col_left(cell.position.start_col);
        cell.rect.top = grid.row_upper(row);
        cell.rect.right = cell.position.end_col == cols ? grid.right : grid.col_right(cell.position.end_col);
        // The last row takes the exact table bottom here rather than the truncated bound, so a
        // height of 300.7 is not cut to 300.
        cell.rect.bottom = row == rows ? grid.bottom : grid.row_lower(row);
        cell.text_rect = s;
        cells.push_back(cell);
    }

    // Row labels in the first column that run on into columns other cells of the row hold.
    std::vector<LocalBoundary> local;
    // The column under the middle of the text, held within the cell's own columns.
    auto centre_col = [&](const StreamCell& c) {
        const int32_t k = bound_lookup(grid.col_bounds, (c.text_rect.left + c.text_rect.right) / 2.0f);
        return std::clamp(k, c.position.start_col, c.position.end_col);
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        StreamCell& c = cells[i];
        if (c.position.start_col >= c.position.end_col) continue;
        std::vector<bool> covered(static_cast<std::size_t>(cols) + 2, false);
        for (std::size_t j = 0; j < cells.size(); ++j) {
            const StreamCell& o = cells[j];
            if (j == i || o.position.start_row != c.position.start_row) continue;
            for (int32_t k = std::max(o.position.start_col, c.position.start_col);
                 k <= std::min(o.position.end_col, c.position.end_col); ++k) {
                // Marks the columns of this cell that another cell of the same row also claims.
                covered[static_cast<std::size_t>(k)] = true;
            }
        }
        // Only a label that starts in column 1, has its centre there and shares that column with
        // no other cell is cut back.
        if (c.position.start_col != 1 || centre_col(c) != 1 || covered[1]) continue;
        int32_t k = 0;
        // k is the first column taken by another cell. A label over columns 1 to 3 with a value in
        // column 3 gives k = 3 and is cut to columns 1 and 2.
        for (int32_t col = 2; col <= c.position.end_col; ++col) {
            if (covered[static_cast<std::size_t>(col)]) {
                k = col;
                break;
            }
        }
        if (k == 0) continue;
        std::vector<float> values;
        for (std::size_t j = 0; j < cells.size(); ++j) {
            const StreamCell& o = cells[j];
            if (j == i || o.position.start_row != c.position.start_row) continue;
            if (centre_col(o) == k && o.position.start_col <= c.position.end_col) {
                // The candidate edge is halfway between the end of the label and the start of the
                // neighbouring text, so the long label keeps room in its own row.
                values.push_back((c.text_rect.right + o.text_rect.left) / 2.0f);
            }
        }
        if (!values.empty()) {
            const float m = upper_median(values);
            const float lo = grid.col_left(k - 1);
            const float hi = grid.col_right(k);
            // The edge must stay more than 4 inside the two columns it divides. If it does not,
            // the shared column bound remains in force.
            if (lo + 4.0f < m && m < hi - 4.0f) local.push_back({c.position.start_row, k - 1, m});
        }
        c.position.start_col = 1;
        c.position.end_col = k - 1;
    }
    // The column ranges may have changed, so the side edges are taken from the grid again. This
    // has to come before the local edges, which it would otherwise overwrite.
    for (StreamCell& c : cells) {
        c.rect.left = grid.col_left(c.position.start_col);
        c.rect.right = grid.col_right(c.position.end_col);
    }
    for (const LocalBoundary& b : local) {
        for (StreamCell& c : cells) {
            if (c.position.start_row != b.row) continue;
            // The cell on the left and the cell on the right of the local edge both move to it, so
            // they still meet without a gap or overlap.
            if (c.position.end_col == b.col) c.rect.right = b.x;
            if (c.position.start_col == b.col + 1) c.rect.left = b.x;
        }
    }
    return true;
}

// ---- Stacked header cells ----

void merge_stacked_header_cells(std::vector<StreamCell>& cells, const StreamGrid& grid, const StreamLineEvidence& ev,
                                float m) {
    const auto rows = static_cast<int32_t>(grid.row_bounds.size());
    const auto cols = static_cast<int32_t>(grid.col_bounds.size());
    // The limits scale with the median text height m. For m = 10, text is tall from 14.5, must
    // cover 3 of a row, may leave a gap of 4.5, and stacked centres may be 15 apart.
    const float tall = 1.45f * m;
    const float row_cover = std::max(0.3f * m, 1.5f);
    const float gap_tol = std::max(0.45f * m, 1.5f);
    const float near = 1.5f * m;

    std::vector<std::vector<bool>> occupied(static_cast<std::size_t>(rows) + 1,
                                            std::vector<bool>(static_cast<std::size_t>(cols) + 1, false));
    for (const auto& c : cells) {
        const int32_t r = std::clamp(c.position.start_row, 1, rows);
        for (int32_t k = std::max(c.position.start_col, 1); k <= std::min(c.position.end_col, cols); ++k) {
            occupied[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = true;
        }
    }
    // The body begins at the first row with column 1 filled and at least half the columns taken,
    // rounded up and never fewer than 2. Five columns need 3. If no row qualifies, the whole table
    // counts as header.
    const int32_t need = std::max(2, (cols + 1) / 2);
    int32_t body_start = rows + 1;
    for (int32_t r = 1; r <= rows; ++r) {
        const auto& row = occupied[static_cast<std::size_t>(r)];
        if (!row[1]) continue;
        if (std::count(row.begin() + 1, row.end(), true) >= need) {
            body_start = r;
            break;
        }
    }
    // Joining needs at least two header rows above the body.
    if (body_start < 3) return;

    // Tests for a ruling between two heights across the full columns of the cell, not just its
    // text. An empty height range counts as not crossed.
    auto rule_crosses = [&](const StreamCell& c, float y0, float y1) {
        if (y0 >= y1 || ev.h_lines.empty()) return false;
        const float x0 = grid.col_left(c.position.start_col);
        const float x1 = grid.col_right(c.position.end_col);
        if (!(x0 < x1)) return false;
        for (const auto& l : ev.h_lines) {
            if (l.y >= y1) break;
            if (l.y > y0 && rule_spans(l.left, l.right, x0, x1)) return true;
        }
        return false;
    };
    // The row range, the outer edges and the merged flag change together, so a cell's rect always
    // matches its rows after a join.
    auto set_row_span = [&](StreamCell& c, int32_t first, int32_t last) {
        c.position.start_row = first;
        c.position.end_row = last;
        c.rect.top = grid.row_upper(first);
        c.rect.bottom = grid.row_lower(last);
        c.merged = true;
    };
    auto text_h = [](const StreamCell& c) { return c.text_rect.bottom - c.text_rect.top; };
    auto centre = [](const StreamCell& c) { return (c.text_rect.top + c.text_rect.bottom) / 2.0f; };

    // Pass 1: tall captions over several header rows.
    for (StreamCell& c : cells) {
        if (c.position.start_row >= body_start || text_h(c) < tall) continue;
        int32_t first = 0, last = 0;
        for (int32_t r = 1; r < body_start; ++r) {
            const float cover =
                std::min(c.text_rect.bottom, grid.row_lower(r)) - std::max(c.text_rect.top, grid.row_upper(r));
            // A row counts only if the text reaches far enough into it, so a slight overhang does
            // not extend the caption. At least two such rows are needed, and a ruling through the
            // text prevents the span.
            if (cover >= row_cover) {
                if (first == 0) first = r;
                last = r;
            }
        }
        if (first > 0 && first < last && !rule_crosses(c, c.text_rect.top, c.text_rect.bottom)) {
            set_row_span(c, first, last);
        }
    }

    // Pass 2: cells stacked in the same columns.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < cells.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < cells.size() && !joined; ++j) {
                const bool i_upper = centre(cells[i]) <= centre(cells[j]);
                const std::size_t ui = i_upper ? i : j;
                const std::size_t li = i_upper ? j : i;
                StreamCell& upper = cells[ui];
                const StreamCell& lower = cells[li];
                // The column ranges must be identical and both cells must start above the body. A
                // spanning caption is thus never joined with the narrower captions below it.
                if (upper.position.start_col != lower.position.start_col ||
                    upper.position.end_col != lower.position.end_col || upper.position.start_row >= body_start ||
                    lower.position.start_row >= body_start) {
                    continue;
                }
                // Rows can already overlap here because the first pass may have stretched a tall
                // caption over the row of the other cell.
                const bool overlap = upper.position.start_row <= lower.position.end_row &&
                                     lower.position.start_row <= upper.position.end_row;
                bool adjacent = false;
                if (!overlap && lower.position.start_row == upper.position.end_row + 1) {
                    const float gap = std::max(0.0f, lower.text_rect.top - upper.text_rect.bottom);
                    // Beyond a small gap, either the centres must be close or one text must be
                    // tall. Two stacked lines next to a single line have a distant centre, so the
                    // height test admits them.
                    adjacent = gap <= gap_tol && (centre(lower) - centre(upper) <= near || text_h(upper) >= tall ||
                                                  text_h(lower) >= tall);
                }
                if (!(overlap || adjacent) || rule_crosses(upper, centre(upper), centre(lower))) continue;
                const int32_t first = std::min(upper.position.start_row, lower.position.start_row);
                const int32_t last = std::max(upper.position.end_row, lower.position.end_row);
                upper.text_rect = Rect(std::min(upper.text_rect.left, lower.text_rect.left),
                                       std::min(upper.text_rect.top, lower.text_rect.top),
                                       std::max(upper.text_rect.right, lower.text_rect.right),
                                       std::max(upper.text_rect.bottom, lower.text_rect.bottom));
                set_row_span(upper, first, last);
                // The erase comes last, because it invalidates the references to both cells.
                cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(li));
                joined = true;
            }
        }
    }

    // Pass 3: a tall caption reaching up one row beside cells that span two rows.
    std::vector<int32_t> continuing(static_cast<std::size_t>(rows) + 1, 0);
    for (int32_t r = 1; r < body_start - 1; ++r) {
        for (const auto& c : cells) {
            if (c.position.start_row <= r && r < c.position.end_row) ++continuing[static_cast<std::size_t>(r)];
        }
    }
    for (StreamCell& c : cells) {
        const int32_t r = c.position.start_row;
        if (!(1 < r && r == c.position.end_row && r < body_start)) continue;
        // At least two cells must already cross the edge above this row, which shows that the two
        // rows act as one header level.
        if (continuing[static_cast<std::size_t>(r - 1)] < 2 || text_h(c) < tall) continue;
        // A cell above that covers all of this cell's columns is its parent caption, and
        // stretching upwards would run into it.
        const bool blocked = std::any_of(cells.begin(), cells.end(), [&](const StreamCell& o) {
            return o.position.start_row < r && o.position.end_row >= r - 1 &&
                   o.position.start_col <= c.position.start_col && o.position.end_col >= c.position.end_col;
        });
        if (blocked) continue;
        // The text has to begin near the top of its row; text placed lower does not look cut off
        // by the row edge.
        if (std::max(0.0f, c.text_rect.top - grid.row_upper(r)) > gap_tol) continue;
        if (rule_crosses(c, grid.row_upper(r - 1), centre(c))) continue;
        set_row_span(c, r - 1, r);
    }
}

}  // namespace

// The type is set before the first early return, so it holds even when no words or no columns are
// found. In those cases the row count, column count and cells of the table stay as they were.
void QELTable::parse_stream_table_cells(const std::vector<Rect>& words, TableObject& table,
                                        const std::vector<Line>& h_lines, const std::vector<Line>& v_lines,
                                        bool merge_headers) {
    table.type = olvan::common::kUnstandardTable;
    if (words.empty()) return;
    const float width = table.rect.right - table.rect.left;
    const float height = table.rect.bottom - table.rect.top;
    StreamLineEvidence ev;
    // Short lines are no evidence for the grid. In a table 300 wide a horizontal line needs a
    // length of 120, while vertical ones need half the table height, and both at least 20.
    ev.h_lines = filter_h_lines(h_lines, words, std::max(0.4f * width, 20.0f));
    ev.v_lines = filter_v_lines(v_lines, words, std::max(0.5f * height, 20.0f));
    StreamGrid grid;
    // The grid starts at 0, so words and lines must be given relative to the table's top left
    // corner, not to the page.
    grid.top = 0.0f;
    grid.bottom = height;
    grid.left = 0.0f;
    grid.right = width;

    float h = 1.0f;
    const std::vector<Rect> segments = build_rows(words, ev, grid, h);
    std::vector<StreamCell> cells;
    if (!build_columns_and_cells(segments, ev, grid, cells)) return;

    // A single row or column leaves nothing to stack, so the header step is skipped.
    if (merge_headers && cells.size() >= 2 && grid.row_bounds.size() >= 2 && grid.col_bounds.size() >= 2) {
        std::vector<float> heights;
        for (const auto& c : cells) {
            if (c.text_rect.is_valid()) heights.push_back(c.text_rect.bottom - c.text_rect.top);
        }
        if (!heights.empty()) merge_stacked_header_cells(cells, grid, ev, std::max(upper_median(heights), 1.0f));
    }

    olvan::common::safe_stable_sort(cells.begin(), cells.end(), [](const StreamCell& a, const StreamCell& b) {
        if (a.position.start_row != b.position.start_row) return a.position.start_row < b.position.start_row;
        return a.position.start_col < b.position.start_col;
    });
    std::vector<StreamCell> unique;
    for (const auto& c : cells) {
        // Sorting has placed cells with the same start row and column side by side. The first of
        // them is kept, so each start position appears once in the table.
        if (!unique.empty() && unique.back().position.start_row == c.position.start_row &&
            unique.back().position.start_col == c.position.start_col) {
            continue;
        }
        unique.push_back(c);
    }

    table.type = olvan::common::kUnstandardTable;
    table.rows = static_cast<int32_t>(grid.row_bounds.size());
    table.cols = static_cast<int32_t>(grid.col_bounds.size());
    table.cell_positions.clear();
    for (const auto& c : unique) table.cell_positions.emplace_back(c.position, c.rect);
    // Turns far edges into sizes, with the first measured from the origin and not allowed below 0.
    // Bounds {20, 45, 45} from origin 0 give 20, 25 and 0.
    auto diffs = [](const std::vector<int32_t>& bounds, float origin) {
        std::vector<int32_t> out(bounds.size());
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            if (i == 0) {
                const int32_t v = bounds[0] - trunc_bound(origin);
                out[0] = v > 0 ? v : 0;
            } else {
                out[i] = bounds[i] - bounds[i - 1];
            }
        }
        return out;
    };
    table.row_heights = diffs(grid.row_bounds, grid.top);
    table.col_widths = diffs(grid.col_bounds, grid.left);
    std::vector<bool> bumped(table.row_heights.size() + 1, false);
    for (const auto& c : unique) {
        const int32_t r = c.position.start_row;
        // A row in which a merged cell starts grows by 2 once, however many merged cells start
        // there. The added height is not carried into the cell boxes.
        if (c.merged && r >= 1 && r <= table.rows && !bumped[static_cast<std::size_t>(r)]) {
            bumped[static_cast<std::size_t>(r)] = true;
            table.row_heights[static_cast<std::size_t>(r - 1)] += 2;
        }
    }
}

}  // namespace qeltable
