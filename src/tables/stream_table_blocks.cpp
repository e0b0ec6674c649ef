// Column blocks of an unruled table's words and the cell boxes made from them: words that sit
// under one another chain into columns, columns are cut at horizontal rulings and split where
// their words share lines, header cells that wrap stay whole and body cells become words.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "layout/algorithm.h"
#include "model/safe_sort.h"
#include "tables/stream_table_internal.h"

namespace qeltable::detail {

using olvan::common::Line;
using olvan::common::Rect;
using quarnel::utils::QELAlgorithm;

namespace {

// Valid boxes that merely touch count as apart, since a bottom of 10 against a top of 10 fails the
// strict test. Once either box is invalid, touching is enough, so a box without extent can still
// share a row.
bool overlap_y(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.top < b.bottom && b.top < a.bottom;
    return a.top <= b.bottom && b.top <= a.bottom;
}

template <typename T, typename RectOf>
void sort_box_reading_order(std::vector<T>& items, RectOf rect_of) {
    sort_rows_then_left(items, rect_of, overlap_y);
}

// refine_stream_blocks blanks used slots with clear() and leaves them in the list. It counts on
// this pass to take them out, so a default Rect has to test as invalid.
void drop_invalid_blocks(std::vector<Block>& blocks) {
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const Block& b) { return !b.rect.is_valid(); }),
                 blocks.end());
}

void sort_blocks_in_reading_order(std::vector<Block>& blocks) {
    sort_box_reading_order(blocks, [](const Block& b) -> const Rect& { return b.rect; });
}

// The unit is copied, and succ() then derives the box, a line count of 1 and a mean gap of 0 from
// it.
Block single_unit_block(const Unit& u) {
    Block b;
    b.units.push_back(u);
    b.succ();
    return b;
}

// The only unit on the line just above unit `index` that overlaps it horizontally: its index,
// -1 when none, -2 when more than one.
int only_one_overlap_on_line_above(const std::vector<Unit>& units, int index) {
    if (index <= 0 || index >= static_cast<int>(units.size())) return -1;
    const Unit& u = units[static_cast<std::size_t>(index)];
    int result = -1;
    for (int j = index - 1; j >= 0; --j) {
        const Unit& o = units[static_cast<std::size_t>(j)];
        if (o.line == u.line) continue;
        if (o.line < u.line - 1) return result;
        if (overlaps_horizontally(o.rect, u.rect)) {
            if (result >= 0) return -2;
            result = j;
        }
    }
    return result;
}

// The only unvisited unit on the line just below unit `cur` that overlaps it.
int only_one_overlap_on_line_below(const std::vector<Unit>& units, int cur) {
    const Unit& u = units[static_cast<std::size_t>(cur)];
    int result = -1;
    for (int j = cur + 1; j < static_cast<int>(units.size()); ++j) {
        const Unit& o = units[static_cast<std::size_t>(j)];
        if (o.line == u.line) continue;
        if (o.line > u.line + 1) break;
        // Visited units are skipped here but not in the upward search. A word below two others is
        // therefore still seen as having two above it after one of them has joined a chain.
        if (o.visited) continue;
        if (overlaps_horizontally(o.rect, u.rect)) {
            if (result >= 0) return -2;
            result = j;
        }
    }
    return result;
}

// Sub-columns of the bands of a block whose units share lines.
std::vector<Block> split_into_sub_columns(std::vector<Block>& bands) {
    std::vector<Block> result;
    for (Block& p : bands) {
        std::vector<Unit>& units = p.units;
        const int n = static_cast<int>(units.size());
        // The units arrive with the flag still set from the ruling pass. Without this reset no
        // start would be found and the band would yield nothing.
        for (Unit& u : units) u.visited = false;
        Block remainder;
        for (;;) {
            int start = -1;
            for (int i = 0; i < n; ++i) {
                if (!units[static_cast<std::size_t>(i)].visited) {
                    start = i;
                    break;
                }
            }
            if (start < 0) break;
            Block chain = single_unit_block(units[static_cast<std::size_t>(start)]);
            units[static_cast<std::size_t>(start)].visited = true;
            int cur = start;
            bool clean = false;
            for (;;) {
                // A band of one unit skips this turn, finds nothing below and ends as a clean
                // chain of its own.
                if (cur > 0 && cur == n - 1) {
                    // At the band's last unit the walk turns back up to the unit above it (already
                    // in the chain); the last unit is never added a second time.
                    units[static_cast<std::size_t>(cur)].visited = true;
                    const int up = only_one_overlap_on_line_above(units, cur);
                    if (up < 0) break;
                    cur = up;
                    continue;
                }
                const int down = only_one_overlap_on_line_below(units, cur);
                // A link needs agreement from both sides: one word below the current one, and one
                // word above that one. A caption over two words, or a word under two captions,
                // breaks the chain.
                const int rc = down >= 0 ? only_one_overlap_on_line_above(units, down) : -1;
                // rc is also -1 when several words lie below, so down has to be tested as well.
                // Nothing below (-1) is a clean end, several below (-2) is a fork.
                if (down == -1 && rc == -1) {
                    clean = true;
                    break;
                }
                if (rc < 0) break;
                units[static_cast<std::size_t>(down)].visited = true;
                chain.units.push_back(units[static_cast<std::size_t>(down)]);
                cur = down;
            }
            // A chain of two or more words stays a column even if a fork ended it, as long as it
            // is not the whole band. A word that meets a fork at once goes to the remainder, which
            // gathers such words of the band into one block.
            if (clean || (chain.units.size() >= 2 && chain.units.size() < units.size())) {
                chain.succ();
                result.push_back(std::move(chain));
            } else {
                remainder.units.push_back(units[static_cast<std::size_t>(start)]);
            }
        }
        // With no forked words succ() leaves a default box, and the drop below removes this block.
        remainder.succ();
        result.push_back(std::move(remainder));
    }
    drop_invalid_blocks(result);
    sort_blocks_in_reading_order(result);
    return result;
}

}  // namespace

// This is the shared test for standing in one column. Valid boxes 0 to 10 and 10 to 20 are apart,
// while an invalid box overlaps when it just touches.
bool overlaps_horizontally(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.right > b.left && b.right > a.left;
    return a.right >= b.left && b.right >= a.left;
}

// A line count of 0 marks a block as used up; get_blocks_from_word_rect skips and later erases
// blocks by that mark.
void Block::clear() {
    units.clear();
    rect = Rect();
    kind = 0;
    line_count = 0;
    mean_gap = 0;
}

// The box, kind, line count and mean gap all derive from the units, so this must run again after
// the units change. It also reorders them, which makes earlier unit indices stale.
void Block::succ() {
    if (units.empty()) {
        rect = Rect();
        kind = 0;
        line_count = 0;
        mean_gap = 0;
        score = 0.0;
        return;
    }
    sort_box_reading_order(units, [](const Unit& u) -> const Rect& { return u.rect; });
    kind = 1;
    int64_t sum = 0;
    for (std::size_t j = 1; j < units.size(); ++j) {
        // One pair of neighbours on the same line is enough to set kind 2, and later pairs do not
        // set it back.
        if (QELAlgorithm::is_same_line(units[j].rect, units[j - 1].rect, true)) {
            kind = 2;
        } else {
            const double gap = std::fabs(static_cast<double>(units[j - 1].rect.bottom) - units[j].rect.top);
            // Gaps that are not finite count as 0, and the cap of 2.0e9 keeps the mean within
            // int32_t. The sum is truncated at each step: two gaps of 3.6 give 3, then 6.
            const double total = static_cast<double>(sum) + (std::isfinite(gap) ? gap : 0.0);
            sum = static_cast<int64_t>(std::min(total, 2.0e9));
        }
    }
    int32_t lo = units.front().line, hi = units.front().line;
    for (const Unit& u : units) {
        lo = std::min(lo, u.line);
        hi = std::max(hi, u.line);
    }
    line_count = hi - lo + 1;
    mean_gap = line_count > 1 ? static_cast<int32_t>(sum / (line_count - 1)) : 0;
    rect = Rect();
    for (const Unit& u : units) {
        if (u.rect.is_valid()) rect.union_rect(u.rect);
    }
}

std::vector<Block> get_blocks_from_word_rect(const std::vector<Rect>& words, int& line_total) {
    std::vector<Unit> units;
    units.reserve(words.size());
    int n = 1;
    Rect head;
    for (const Rect& w : words) {
        Unit u;
        u.rect = w;
        u.line = n;
        // Words are compared with the first valid word of the line, not with the previous one, so
        // a slow vertical drift cannot stretch a line. Numbering starts at 1, and an empty word
        // list still reports a total of 1.
        if (head.is_valid()) {
            if (!QELAlgorithm::is_same_line(head, w, true)) {
                ++n;
                u.line = n;
                head = w;
            }
        } else {
            head = w;
        }
        units.push_back(u);
    }
    line_total = n;

    std::vector<Block> blocks;
    for (int s = static_cast<int>(units.size()) - 1; s >= 0; --s) {
        if (units[static_cast<std::size_t>(s)].visited) continue;
        Block block;
        int cur = s;
        for (;;) {
            Unit& u = units[static_cast<std::size_t>(cur)];
            u.visited = true;
            block.units.push_back(u);
            int next = -1;
            // The nearest overlapping word earlier in the list is preferred; later words are tried
            // when none is left there. Each step marks a word visited, so the walk ends.
            for (int j = cur - 1; j >= 0; --j) {
                const Unit& o = units[static_cast<std::size_t>(j)];
                if (!o.visited && overlaps_horizontally(o.rect, u.rect)) {
                    next = j;
                    break;
                }
            }
            if (next < 0) {
                for (int j = cur + 1; j < static_cast<int>(units.size()); ++j) {
                    const Unit& o = units[static_cast<std::size_t>(j)];
                    if (!o.visited && overlaps_horizontally(o.rect, u.rect)) {
                        next = j;
                        break;
                    }
                }
            }
            if (next < 0) break;
            cur = next;
        }
        block.succ();
        blocks.push_back(std::move(block));
    }

    // A chain follows one neighbour at a time, so two chains can still share horizontal space.
    // They are folded into the earlier block, and succ() widens its box before the next block is
    // tested.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].line_count == 0) continue;
        for (std::size_t k = i + 1; k < blocks.size(); ++k) {
            if (blocks[k].line_count == 0 || !overlaps_horizontally(blocks[i].rect, blocks[k].rect)) continue;
            blocks[i].units.insert(blocks[i].units.end(), blocks[k].units.begin(), blocks[k].units.end());
            blocks[i].succ();
            blocks[k].clear();
        }
    }
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.line_count == 0; }),
                 blocks.end());
    olvan::common::safe_stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return olvan::common::float_key_less(a.rect.left, b.rect.left);
    });
    return blocks;
}

std::vector<Block> refine_stream_blocks(std::vector<Block> blocks, const std::vector<Line>& h_lines, int line_total,
                                        float table_height) {
    // Step 1: bands at horizontal rulings.
    const std::size_t column_blocks = blocks.size();
    // Results are appended to the same vector, so the loop stops at the original count. The block
    // is moved out first because an append may reallocate the storage.
    for (std::size_t b = 0; b < column_blocks; ++b) {
        Block block = std::move(blocks[b]);
        blocks[b].clear();
        for (Unit& u : block.units) u.visited = false;
        std::vector<Block> bands;
        std::size_t cut = 0;
        for (const Line& h : h_lines) {
            const float x1 = std::min(h.x1, h.x2);
            const float x2 = std::max(h.x1, h.x2);
            Block band;
            bool stopped = false;
            std::size_t stop_at = 0;
            for (std::size_t i = 0; i < block.units.size(); ++i) {
                Unit& u = block.units[i];
                if (u.visited) continue;
                // The ruling may fall short of the word by up to 10 on either side. A word from
                // 100 to 200 is covered by a ruling from 108 to 195 that lies below its bottom.
                if (u.rect.left + 10.0f >= x1 && x2 >= u.rect.right - 10.0f && h.y1 > u.rect.bottom) {
                    u.visited = true;
                    band.units.push_back(u);
                    continue;
                }
                stopped = true;
                stop_at = i;
                break;
            }
            // A ruling with all remaining words above it separates nothing, so its band is
            // dropped. The cut has not moved, so those words still reach the rest block.
            if (!stopped) continue;
            band.succ();
            if (band.line_count != 0) {
                bands.push_back(std::move(band));
                cut = stop_at;
            }
        }
        Block rest;
        rest.units.assign(block.units.begin() + static_cast<std::ptrdiff_t>(std::min(cut, block.units.size())),
                          block.units.end());
        rest.succ();
        // The kind is read before the move. It comes from the last band, yet it decides for all
        // bands of the column whether they are split.
        const int32_t kind = rest.kind;
        if (rest.line_count != 0) bands.push_back(std::move(rest));
        if (kind == 2) {
            std::vector<Block> sub = split_into_sub_columns(bands);
            for (Block& s : sub) blocks.push_back(std::move(s));
        } else {
            for (Block& s : bands) blocks.push_back(std::move(s));
        }
    }
    drop_invalid_blocks(blocks);

    // Step 3: header blocks. Depth is measured within the table.
    int64_t gap_sum = 0;
    int64_t gap_count = 0;
    for (const Block& b : blocks) {
        if (b.mean_gap != 0) {
            gap_sum += b.mean_gap;
            ++gap_count;
        }
    }
    // The division is between integers: mean gaps of 5 and 8 give 6. Blocks with a zero gap stay
    // out of the average.
    const float m = gap_count > 0 ? static_cast<float>(gap_sum / gap_count) : 0.0f;
    const float depth_extent = table_height > 0.0f ? table_height : 1.0f;
    float header_bottom = 0.0f;
    double lowest_score = 1.0;
    for (Block& b : blocks) {
        b.kind = 1;
        double score = 0.0;
        // A block of one line keeps score 0 and so stays kind 1, whatever its position.
        if (b.line_count != 1) {
            const auto g = static_cast<float>(b.mean_gap);
            const double bonus = (0.5f * m > g) ? 0.1 : (g > 2.0f * m ? 0.0 : 0.05);
            const float lines_q = static_cast<float>(b.line_count) / static_cast<float>(std::max(line_total, 1));
            const float depth = b.rect.bottom / depth_extent;
            // Few lines, a high position and tight spacing raise the score. With m 10, a block of
            // 2 lines out of 20, gap 4 and bottom at 50 of 500 gets 0.09 + 0.72 + 0.1 = 0.91,
            // which makes it a header.
            score = 0.1 * static_cast<double>(1.0f - lines_q) + 0.8 * static_cast<double>(1.0f - depth) + bonus;
            b.score = score;
        }
        // Once a header is known, a block starting below it must beat the weakest header score so
        // far, which is stricter than 0.7. Blocks beside it still face the plain limit.
        if (header_bottom != 0.0f && b.rect.top > header_bottom) {
            if (score > lowest_score) b.kind = 2;
        } else if (score > 0.7) {
            b.kind = 2;
            header_bottom = std::max(header_bottom, b.rect.bottom);
            lowest_score = std::min(lowest_score, score);
        }
    }

    // Step 4: body blocks of several lines become their words.
    const std::size_t present = blocks.size();
    for (std::size_t i = 0; i < present; ++i) {
        // Headers of several lines stay whole, and so do blocks of one line even when they hold
        // several words.
        if (blocks[i].line_count < 2 || blocks[i].kind != 1) continue;
        std::vector<Unit> units = std::move(blocks[i].units);
        blocks[i].clear();
        for (const Unit& u : units) blocks.push_back(single_unit_block(u));
    }
    drop_invalid_blocks(blocks);
    sort_blocks_in_reading_order(blocks);
    return blocks;
}

}  // namespace qeltable::detail
