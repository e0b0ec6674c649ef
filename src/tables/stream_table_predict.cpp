// Grid of an unruled table: several box sets (cell boxes from column blocks, the named word-box
// candidates, the text boxes) each give a grid, the grid that explains the text best wins, its
// stacked header is joined and spanning cells whose words line up in columns are split.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
#include "tables/stream_table_internal.h"
#include "tables/table_recognizers.h"

namespace qeltable {

using olvan::common::CellPosition;
using olvan::common::Line;
using olvan::common::Rect;
using olvan::common::TableObject;

namespace detail {

// Takes its argument by value because nth_element reorders it. An even count gives the upper of
// the two middle values: {1, 2, 3, 4} returns 3. An empty list gives 0, which a caller can't tell
// from a real zero, so callers check for emptiness first.
float median_stream_value(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end(), olvan::common::float_key_less);
    return *mid;
}

// Derives row boundaries from cell edges in the table frame, where the top is 0. Bucket i collects
// estimates of the line between row i and row i + 1: bottoms of cells ending in row i and tops of
// cells starting in row i + 1. With bottoms 20 and 21 and a top of 22, the boundary is 21. One
// invalid cell or empty bucket gives nullopt, so no partial list comes back.
std::optional<std::vector<float>> source_stream_row_bottoms(const TableObject& table) {
    if (!table.rect.is_valid() || table.rows <= 0 || table.cell_positions.empty()) return std::nullopt;
    const auto rows = static_cast<std::size_t>(table.rows);
    const float height = table.rect.bottom - table.rect.top;
    std::vector<std::vector<float>> buckets(rows + 1);
    buckets[0].push_back(0.0f);
    buckets[rows].push_back(height);
    for (const auto& [p, box] : table.cell_positions) {
        if (!box.is_valid() || p.start_row < 1 || p.end_row < p.start_row || p.end_row > table.rows)
            return std::nullopt;
        buckets[static_cast<std::size_t>(p.start_row - 1)].push_back(box.top);
        buckets[static_cast<std::size_t>(p.end_row)].push_back(box.bottom);
    }
    std::vector<float> bottoms;
    float previous = 0.0f;
    for (std::size_t i = 1; i <= rows; ++i) {
        if (buckets[i].empty()) return std::nullopt;
        // The last boundary is the table height itself, not a median, so the rows end exactly at
        // the table's lower edge.
        const float bottom = i == rows ? height : median_stream_value(buckets[i]);
        // Boundaries must be finite, strictly increasing and inside the table. The caller picks
        // the first bottom at or below a word's centre, which needs this order.
        if (!std::isfinite(bottom) || !(bottom > previous + 0.001f) || bottom > height + 0.001f) return std::nullopt;
        bottoms.push_back(bottom);
        previous = bottom;
    }
    return bottoms;
}

namespace {

// Union of the words whose centres fall in one row and column slot. The flag is set when one of
// those words itself runs across an inner column edge; the slot then no longer counts as evidence
// for a split.
struct VisualCellEvidence {
    Rect box;
    bool crosses_column = false;
};

// The edge or centre line that the slots of one column share best. `support` counts the rows
// within `tolerance` of `anchor`.
struct StreamColumnAnchorProfile {
    int32_t alignment = 0;  // 0 left edges, 1 centres, 2 right edges
    float anchor = 0.0f;
    float tolerance = 0.0f;
    int32_t support = 0;
};

float aligned_x(const Rect& r, int32_t alignment) {
    return alignment == 0 ? r.left : alignment == 1 ? (r.left + r.right) / 2.0f : r.right;
}

}  // namespace

// Splits a one-row spanning cell only where the rest of the table shows that its columns are
// really separate. Words are binned into slots, each column gets an alignment profile, each column
// edge collects votes from the rows, and a cell is split when its own row agrees too. Word boxes
// must be in the table frame, like the cells. Every early return leaves the table untouched.
void split_source_spanning_stream_cells(TableObject& table, const std::vector<Rect>& word_boxes) {
    const int32_t rows = table.rows;
    const int32_t cols = table.cols;
    // Fewer than three rows can never reach the minimum support of 3 used below. The width and
    // height lists are checked because the column count indexes into the widths.
    if (rows < 3 || cols < 2 || table.col_widths.size() < static_cast<std::size_t>(cols) ||
        table.row_heights.size() < static_cast<std::size_t>(rows) || word_boxes.empty() ||
        !TableObject::grid_size_acceptable(rows, cols)) {
        return;
    }
    const bool has_spanning = std::any_of(table.cell_positions.begin(), table.cell_positions.end(), [](const auto& c) {
        return c.first.start_row == c.first.end_row && c.first.start_col < c.first.end_col;
    });
    if (!has_spanning) return;
    const std::optional<std::vector<float>> bottoms = source_stream_row_bottoms(table);
    if (!bottoms) return;

    const auto ncols = static_cast<std::size_t>(cols);
    const auto nrows = static_cast<std::size_t>(rows);
    std::vector<float> right_edges(ncols);
    float running = 0.0f;
    for (std::size_t c = 0; c < ncols; ++c) {
        running += static_cast<float>(table.col_widths[c]);
        right_edges[c] = running;
    }
    // The summed widths need not add up to the table width, so the last edge is taken from the
    // table box.
    right_edges[ncols - 1] = table.rect.right - table.rect.left;

    std::vector<VisualCellEvidence> slots(nrows * ncols);
    // crossed[r][k] says that a word in row r runs over the edge between columns k and k + 1 (from
    // 0), hence one entry fewer than there are columns.
    std::vector<std::vector<bool>> crossed(nrows, std::vector<bool>(ncols - 1, false));
    std::vector<float> heights;
    auto slot = [&](std::size_t r, std::size_t c) -> VisualCellEvidence& { return slots[r * ncols + c]; };
    for (const Rect& w : word_boxes) {
        if (!w.is_valid()) continue;
        const float cy = (w.top + w.bottom) / 2.0f;
        const float cx = (w.left + w.right) / 2.0f;
        // A word goes to the slot holding its centre, so a slight overhang doesn't move it. A
        // centre below the last bottom, or right of the last edge, falls into the last row or
        // column.
        std::size_t r = nrows - 1;
        for (std::size_t i = 0; i < nrows; ++i) {
            if ((*bottoms)[i] >= cy) {
                r = i;
                break;
            }
        }
        std::size_t c = ncols - 1;
        for (std::size_t i = 0; i < ncols; ++i) {
            if (right_edges[i] >= cx) {
                c = i;
                break;
            }
        }
        VisualCellEvidence& s = slot(r, c);
        if (!s.box.is_valid()) {
            s.box = w;
        } else {
            s.box.union_rect(w);
        }
        heights.push_back(w.height());
        for (std::size_t k = 0; k + 1 < ncols; ++k) {
            const float x = right_edges[k];
            // A word must pass the edge by more than 1 on both sides to cross it. With the edge at
            // 100, a word from 98.5 to 130 crosses and one from 99.5 to 130 doesn't.
            if (w.left < x - 1.0f && w.right > x + 1.0f) {
                crossed[r][k] = true;
                s.crosses_column = true;
            }
        }
    }
    if (heights.empty()) return;
    float h = median_stream_value(heights);

    int evidence_rows = 0;
    for (std::size_t r = 0; r < nrows; ++r) {
        bool any = false;
        for (std::size_t c = 0; c < ncols; ++c) any = any || slot(r, c).box.is_valid();
        evidence_rows += any ? 1 : 0;
    }
    // An alignment or a gap must be seen in 30% of the rows that hold words, and in at least
    // three: 12 such rows need 4, and 5 rows still need 3.
    const int min_support = std::max(3, static_cast<int>(std::ceil(0.3 * evidence_rows)));
    if (evidence_rows < min_support) return;

    h = std::max(h, 1.0f);
    std::vector<StreamColumnAnchorProfile> profiles(ncols);
    for (std::size_t c = 0; c < ncols; ++c) {
        const float width = right_edges[c] - (c == 0 ? 0.0f : right_edges[c - 1]);
        // The tolerance grows with word height but is capped by column width, so tall text in a
        // narrow column can't make everything look aligned. Height 10 and width 50 give min(6, 4)
        // = 4.
        const float tolerance = std::min(std::max(0.6f * h, 1.5f), std::clamp(0.08f * width, 2.0f, 8.0f));
        StreamColumnAnchorProfile best;
        best.tolerance = tolerance;
        float best_spread = FLT_MAX;
        // Tries left edges, centres and right edges. The most supporting rows win, then the
        // smaller mean distance from the median; on a full tie the earlier alignment stays, so
        // left is preferred.
        for (int32_t alignment : {0, 1, 2}) {
            std::vector<float> xs;
            for (std::size_t r = 0; r < nrows; ++r) {
                if (slot(r, c).box.is_valid()) xs.push_back(aligned_x(slot(r, c).box, alignment));
            }
            if (xs.empty()) continue;
            const float m = median_stream_value(xs);
            int32_t support = 0;
            double distance = 0.0;
            for (float x : xs) {
                if (std::fabs(x - m) <= tolerance) {
                    ++support;
                    distance += std::fabs(x - m);
                }
            }
            const float spread = support > 0 ? static_cast<float>(distance / support) : FLT_MAX;
            if (support > best.support || (support == best.support && spread < best_spread)) {
                best = {alignment, m, tolerance, support};
                best_spread = spread;
            }
        }
        profiles[c] = best;
    }
    // True when the slot has words, none of them crosses a column edge, and it sits on an anchor
    // that enough rows support. It also guarantees a valid box, which slot_gap relies on.
    auto aligned_evidence = [&](std::size_t r, std::size_t c) {
        const VisualCellEvidence& s = slot(r, c);
        const StreamColumnAnchorProfile& p = profiles[c];
        return s.box.is_valid() && !s.crosses_column && p.support >= min_support &&
               std::fabs(aligned_x(s.box, p.alignment) - p.anchor) <= p.tolerance;
    };
    // Smallest gap that counts as a column break: a quarter of the median word height, but at
    // least 1.5.
    const float g = std::max(0.25f * h, 1.5f);
    // Call only after both slots are known to hold words; an empty slot has no meaningful edges.
    auto slot_gap = [&](std::size_t r, std::size_t k) { return slot(r, k + 1).box.left - slot(r, k).box.right; };
    // An edge may split cells only if enough rows show aligned words on both sides, a wide enough
    // gap and no word over it. One row's wide word spacing is therefore not enough.
    std::vector<bool> may_split(ncols - 1, false);
    for (std::size_t k = 0; k + 1 < ncols; ++k) {
        const float x = right_edges[k];
        int votes = 0;
        for (std::size_t r = 0; r < nrows; ++r) {
            if (!aligned_evidence(r, k) || !aligned_evidence(r, k + 1) || crossed[r][k]) continue;
            if (slot(r, k).box.right <= x + 1.0f && slot_gap(r, k) >= g && slot(r, k + 1).box.left >= x - 1.0f) ++votes;
        }
        may_split[k] = votes >= min_support;
    }

    // Cells are rebuilt in a separate list, so the table changes only if at least one split
    // succeeds.
    std::vector<std::pair<CellPosition, Rect>> cells;
    cells.reserve(table.cell_positions.size() + ncols);
    bool split_any = false;
    for (const auto& cell : table.cell_positions) {
        const CellPosition& p = cell.first;
        // Splitting is all or nothing. A cell over columns 2 to 4 needs aligned words in all three
        // columns and an open gap at both inner edges; one empty column keeps it whole, as a real
        // heading over several columns would be.
        bool split = p.start_row == p.end_row && p.start_row >= 1 && p.start_row <= rows && p.start_col >= 1 &&
                     p.start_col < p.end_col && p.end_col <= cols;
        if (split) {
            const auto r = static_cast<std::size_t>(p.start_row - 1);
            for (int32_t c = p.start_col; c <= p.end_col && split; ++c) {
                split = aligned_evidence(r, static_cast<std::size_t>(c - 1));
            }
            for (int32_t k = p.start_col; k < p.end_col && split; ++k) {
                const auto kk = static_cast<std::size_t>(k - 1);
                split = may_split[kk] && !crossed[r][kk] && slot_gap(r, kk) >= g;
            }
        }
        if (!split) {
            cells.push_back(cell);
            continue;
        }
        split_any = true;
        for (int32_t c = p.start_col; c <= p.end_col; ++c) {
            const auto ci = static_cast<std::size_t>(c - 1);
            // The pieces keep the cell's top and bottom but take their sides from the column
            // edges, so they meet without gaps.
            Rect box(ci == 0 ? 0.0f : right_edges[ci - 1], cell.second.top, right_edges[ci], cell.second.bottom);
            cells.emplace_back(CellPosition{p.start_row, p.start_row, c, c}, box);
        }
    }
    if (!split_any) return;
    // Restores row, then column order, since cells may have been replaced by several pieces.
    olvan::common::safe_stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        if (a.first.start_row != b.first.start_row) return a.first.start_row < b.first.start_row;
        return a.first.start_col < b.first.start_col;
    });
    table.cell_positions = std::move(cells);
}

}  // namespace detail

namespace {

using detail::evaluate_stream_candidate;
using detail::StreamCandidateEvaluation;

// Callers judge a parse by the grid it left behind, not by a return value.
bool usable(const TableObject& t) { return t.rows > 0 && t.cols > 0 && !t.cell_positions.empty(); }

// Every competing grid starts from the same box, so the grids and their scores are comparable.
TableObject fresh_table(const Rect& box) {
    TableObject t;
    t.type = olvan::common::kStandardTable;
    t.rect = box;
    return t;
}

// Moves boxes from page coordinates into a frame whose origin is (dx, dy).
std::vector<Rect> shifted(const std::vector<Rect>& boxes, float dx, float dy) {
    std::vector<Rect> out;
    out.reserve(boxes.size());
    for (const Rect& r : boxes) out.emplace_back(r.left - dx, r.top - dy, r.right - dx, r.bottom - dy);
    return out;
}

}  // namespace

// On entry `table.rect` gives the page position of the image's top left corner; it is then
// replaced by the computed table box. Words, candidates and text boxes come in page coordinates,
// lines in image coordinates, and one image pixel counts as one page unit. All grids are built in
// a frame with its origin at the new box, and cells go back to the page only at the end. A false
// return may still have changed `table`.
bool QELTable::predict_stream_table(const cv::Mat& image, const std::vector<Rect>& words,
                                    const std::vector<StreamTableRectCandidate>& candidates,
                                    const std::vector<Rect>& text_boxes, TableObject& table) {
    if (words.size() < 2 || image.empty()) return false;

    // Step 1: the table box, widened by long rulings that are not underlines.
    std::vector<Line> h_lines;
    std::vector<Line> v_lines;
    quarnel::utils::QelCVUtils::get_lines_from_image(image, h_lines, v_lines);
    const float ox = table.rect.left;
    const float oy = table.rect.top;
    const auto iw = static_cast<float>(image.cols);
    const auto ih = static_cast<float>(image.rows);
    Rect box = words.front();
    for (const Rect& w : words) box.union_rect(w);
    // Set from the width of the words alone, before rulings widen the box: 400 wide needs a line
    // of 80, 100 wide falls back to 30.
    const float h_threshold = std::max(30.0f, 0.2f * (box.right - box.left));
    for (const Line& l : h_lines) {
        const float xlo = std::min(l.x1, l.x2) + ox;
        const float xhi = std::max(l.x1, l.x2) + ox;
        const float y = l.y1 + oy;
        if (xhi - xlo < h_threshold) continue;
        // A line lying wholly within one word's box, give or take 1, is taken for an underline or
        // a stroke of the text and must not widen the table.
        const bool in_word = std::any_of(words.begin(), words.end(), [&](const Rect& b) {
            return b.top - 1.0f <= y && y <= b.bottom + 1.0f && b.left - 1.0f <= xlo && xhi <= b.right + 1.0f;
        });
        if (in_word) continue;
        box.left = std::min(box.left, xlo);
        box.right = std::max(box.right, xhi);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    // Computed after the horizontal rulings were applied, so it uses the height they may have
    // extended.
    const float v_threshold = std::max(30.0f, 0.2f * (box.bottom - box.top));
    for (const Line& l : v_lines) {
        const float ylo = std::min(l.y1, l.y2) + oy;
        const float yhi = std::max(l.y1, l.y2) + oy;
        const float x = l.x1 + ox;
        if (yhi - ylo < v_threshold) continue;
        const bool in_word = std::any_of(words.begin(), words.end(), [&](const Rect& b) {
            return b.left - 1.0f <= x && x <= b.right + 1.0f && b.top - 1.0f <= ylo && yhi <= b.bottom + 1.0f;
        });
        if (in_word) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, ylo);
        box.bottom = std::max(box.bottom, yhi);
    }
    // Rulings and words may reach past the image; the table box may not.
    box.left = std::max(box.left, ox);
    box.top = std::max(box.top, oy);
    box.right = std::min(box.right, ox + iw);
    box.bottom = std::min(box.bottom, oy + ih);
    table.rect = box;
    // Carries lines from the image frame straight to the table frame. With the image at 50 and the
    // box at 60, dx is -10: a line at image x 15 moves to 5, which is page x 65 either way.
    const float dx = ox - box.left;
    const float dy = oy - box.top;
    if (dx != 0.0f || dy != 0.0f) {
        for (auto* lines : {&h_lines, &v_lines}) {
            for (Line& l : *lines) {
                l.x1 += dx;
                l.x2 += dx;
                l.y1 += dy;
                l.y2 += dy;
            }
        }
    }
    const std::vector<Rect> frame_words = shifted(words, box.left, box.top);

    // Step 2: candidates in the frame.
    std::vector<StreamTableRectCandidate> frame_candidates;
    for (const auto& c : candidates) {
        if (c.rects.size() >= 2) frame_candidates.push_back({c.name, shifted(c.rects, box.left, box.top), c.score});
    }
    // With no usable candidate, the plain words compete instead. Score 1 means no confidence
    // penalty, and the name matches neither of the special cases in step 7.
    if (frame_candidates.empty()) frame_candidates.push_back({"semantic-prefix", frame_words, 1.0f});

    // Step 3: reference boxes.
    std::vector<Rect> reference =
        text_boxes.empty() ? frame_candidates.front().rects : shifted(text_boxes, box.left, box.top);

    // Step 4: cell boxes from the column blocks.
    int line_total = 1;
    // Fills `line_total`, which the refinement below needs, so this call comes first.
    std::vector<detail::Block> blocks = detail::get_blocks_from_word_rect(frame_words, line_total);
    blocks = detail::refine_stream_blocks(std::move(blocks), h_lines, line_total, box.bottom - box.top);
    std::vector<Rect> cell_boxes;
    for (const auto& b : blocks) cell_boxes.push_back(b.rect);

    // Step 5: clean-up.
    const Rect frame(0.0f, 0.0f, box.right - box.left, box.bottom - box.top);
    cleanup_cell_rects(frame, cell_boxes);
    std::vector<StreamTableRectCandidate> scored;
    // Copied, because the clean-up changes the boxes in place. The size is tested again
    // afterwards, on the cleaned set.
    for (auto c : frame_candidates) {
        cleanup_cell_rects(frame, c.rects);
        if (c.rects.size() >= 2) scored.push_back(std::move(c));
    }
    cleanup_cell_rects(frame, reference);

    // Points into `cell_boxes`, `scored` or `reference`. None of them may be resized from here
    // until step 9 has parsed the winner again.
    const std::vector<Rect>* best_source = nullptr;
    bool have_cell_grid = false;
    if (cell_boxes.size() >= 2) {
        parse_stream_table_cells(cell_boxes, table, h_lines, v_lines, false);
        if (usable(table)) {
            best_source = &cell_boxes;
            have_cell_grid = true;
        }
    }

    if (have_cell_grid) {
        // Step 7: the named candidates and the text boxes contest the cell-box grid.
        if (!scored.empty() && reference.size() >= 2) {
            // The first candidate serves as a second yardstick beside the reference boxes, so the
            // cell grid and the text grid are scored on identical terms.
            const StreamTableRectCandidate& first = scored.front();
            float best = (evaluate_stream_candidate(table, reference).score +
                          evaluate_stream_candidate(table, first.rects).score) *
                         0.5f;
            TableObject t0 = fresh_table(box);
            parse_stream_table_cells(reference, t0, h_lines, v_lines, false);
            const float text_score =
                (evaluate_stream_candidate(t0, reference).score + evaluate_stream_candidate(t0, first.rects).score) *
                0.5f;
            // Bounds how many columns a finer grid may bring: 2 columns allow up to 5, 4 allow up
            // to 8. It is fixed before the loop and doesn't follow later winners.
            const int32_t max_cols = std::max(table.cols, t0.cols);
            const int32_t col_limit = std::max(max_cols + 3, 2 * max_cols);
            bool strong_accept = false;
            for (const auto& c : scored) {
                TableObject t = fresh_table(box);
                parse_stream_table_cells(c.rects, t, h_lines, v_lines, false);
                if (!usable(t)) continue;
                const StreamCandidateEvaluation er = evaluate_stream_candidate(t, reference);
                const StreamCandidateEvaluation ec = evaluate_stream_candidate(t, c.rects);
                // Averages the fit to the reference and to the candidate's own boxes, then takes
                // off up to a quarter for low confidence: a score of 0.6 costs 0.1.
                const float s = (er.score + ec.score) * 0.5f - 0.25f * (1.0f - c.score);
                bool strong = false;
                // Exception for a grid with more columns than both starting grids. It must fit its
                // own boxes almost perfectly, with no narrow or sparse column; it may then win
                // although its score is up to 0.12 lower.
                if (c.name == "visual-gap" && t.cols > max_cols && t.cols <= col_limit && t.rows >= t0.rows &&
                    ec.centred_share >= 0.95f && ec.contained_share >= 0.9f && ec.occupied_per_word >= 0.85f &&
                    ec.narrow_column_share == 0.0f && ec.sparse_column_share == 0.0f &&
                    ec.irregular_row_share <= 0.1f) {
                    strong = ec.score + 0.12f >= std::max(text_score, best);
                }
                // Exception for one or two extra columns at the same row count. It is measured
                // against the current winner in `table`, which an earlier candidate may already
                // have replaced.
                if (c.name == "visual-currency-prefix" && c.score >= 0.75f && t.rows == table.rows &&
                    table.cols < t.cols && t.cols <= table.cols + 2 && er.centred_share >= 0.95f &&
                    er.occupied_per_word >= 0.85f && ec.centred_share >= 0.95f && ec.contained_share >= 0.95f &&
                    ec.occupied_per_word >= 0.95f && ec.narrow_column_share == 0.0f && ec.sparse_column_share == 0.0f &&
                    ec.irregular_row_share <= 0.1f) {
                    strong = s + 0.05f >= best;
                }
                // An ordinary winner must lead by more than 0.05, so near ties keep the current
                // grid. At best = 0.70 it needs more than 0.75, while a strong one can get in
                // below 0.70.
                if (s > best + 0.05f || strong) {
                    table = std::move(t);
                    // A strong winner may have a low `s`; keeping the higher of its two scores
                    // stops the bar from dropping for those that follow.
                    best = strong ? std::max(ec.score, s) : s;
                    best_source = &c.rects;
                    strong_accept = strong;
                }
            }
            // The text-box grid comes last and needs a larger lead over a strong winner: from 0.70
            // it must exceed 0.82 instead of 0.75.
            const float margin = strong_accept ? 0.12f : 0.05f;
            if (usable(t0) && text_score > best + margin) {
                table = std::move(t0);
                best_source = &reference;
            }
        }
    } else {
        // Step 8: free contest.
        float best = -FLT_MAX;
        // Without a cell grid to defend, the best weighted score wins with no margin, and on a tie
        // the earlier set stays. A set's own boxes weigh three quarters: 0.8 on its own and 0.4 on
        // the reference give 0.7. Candidate confidence plays no part here.
        auto try_box_set = [&](const std::vector<Rect>& set) {
            if (set.size() < 2) return;
            TableObject t = fresh_table(box);
            parse_stream_table_cells(set, t, h_lines, v_lines, false);
            if (!usable(t)) return;
            const StreamCandidateEvaluation e1 = evaluate_stream_candidate(t, set);
            const StreamCandidateEvaluation e2 = reference.size() >= 2 ? evaluate_stream_candidate(t, reference) : e1;
            const float x = 0.75f * e1.score + 0.25f * e2.score;
            if (best >= x) return;
            table = std::move(t);
            // `set` refers to a vector declared outside this lambda, so the pointer stays valid
            // after the call.
            best_source = &set;
            best = x;
        };
        for (const auto& c : scored) try_box_set(c.rects);
        try_box_set(reference);
        if (!best_source) return false;
    }

    // Step 9: the winner again, with the stacked header joined.
    {
        TableObject t = fresh_table(box);
        parse_stream_table_cells(*best_source, t, h_lines, v_lines, true);
        // The new parse replaces the winner only if it keeps the same rows and columns; otherwise
        // the grid that won the contest stands.
        if (t.rows == table.rows && t.cols == table.cols && !t.cell_positions.empty()) table = std::move(t);
    }

    // Step 10: spanning cells whose words line up in columns.
    for (const auto& c : scored) {
        // Only the cleaned boxes of this candidate serve as evidence. This must follow step 9,
        // whose new parse would discard the split cells.
        if (c.name == "visual-gap") {
            detail::split_source_spanning_stream_cells(table, c.rects);
            break;
        }
    }

    // Step 11: cells into page points.
    const bool ok = quarnel::utils::QELAlgorithm::check_table_cell(table);
    // `table.rect` is already in page coordinates, so only the cells move. If the check fails,
    // they stay in the table frame.
    if (ok) {
        for (auto& cell : table.cell_positions) {
            cell.second.left += box.left;
            cell.second.right += box.left;
            cell.second.top += box.top;
            cell.second.bottom += box.top;
        }
    }
    return ok;
}

}  // namespace qeltable
