#pragma once
// Working records and steps of the unruled ("stream") table recogniser, shared by its source
// files and open to the tests. Nothing here is part of the library's interface.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/page_model.h"
#include "model/safe_sort.h"

namespace qeltable::detail {

// ---- Word boxes: currency signs and the number they belong to ----

// The best number on one side of one currency sign.
struct CurrencyMatch {
    int32_t token_index = -1;   // number token it would join; -1 none
    float gap = 3.4028235e38f;  // distance to it
    int32_t aligned_count = 0;  // numbers right-aligned with it (itself included)
    float reach = 0.0f;         // largest gap allowed for this sign
};

enum class AttachmentMode : int32_t { independent = 0, prefix = 1, suffix = 2, mixed = 3 };

// Which of the two matches of sign `index` a candidate set uses: the one after the sign
// (`prefix`), the one before it (`suffix`), or in `mixed` mode the clearly better one (null when
// neither is clearly better). `suffix_chosen` tells which list the answer came from.
const CurrencyMatch* choose_currency_match(const std::vector<CurrencyMatch>& prefix_matches,
                                           const std::vector<CurrencyMatch>& suffix_matches, std::size_t index,
                                           AttachmentMode mode, bool& suffix_chosen);

// Sorts boxes into reading order: rows top to bottom (a box joins the row of the first box it
// shares a row with, `same_row` deciding), each row left to right. A strict order whatever
// `same_row` answers, so it is safe with tolerance tests that chain.
template <typename T, typename RectOf, typename SameRow>
void sort_rows_then_left(std::vector<T>& items, RectOf rect_of, SameRow same_row);

// ---- Scoring ----

struct StreamCandidateEvaluation {
    float score = -3.4028235e38f;
    float centred_share = 0.0f;
    float contained_share = 0.0f;
    float occupied_per_word = 0.0f;
    float grid_fill = 0.0f;
    float narrow_column_share = 0.0f;
    float sparse_column_share = 0.0f;
    float irregular_row_share = 0.0f;
    float sparse_row_excess = 0.0f;
};

// How well the grid of `table` explains the word boxes (same frame as its cells).
StreamCandidateEvaluation evaluate_stream_candidate(const olvan::common::TableObject& table,
                                                    const std::vector<olvan::common::Rect>& word_boxes);

// ---- Column blocks of the words ----

struct Unit {
    bool visited = false;
    int32_t line = 0;
    olvan::common::Rect rect;
};

struct Block {
    olvan::common::Rect rect;
    int32_t kind = 0;  // 1 one column, 2 units share a line; after the header pass 2 = header
    int32_t line_count = 0;
    int32_t mean_gap = 0;
    double score = 0.0;
    std::vector<Unit> units;

    // Recomputes the summary (box, kind, line count, mean gap) from the units.
    void succ();
    void clear();
};

bool overlaps_horizontally(const olvan::common::Rect& a, const olvan::common::Rect& b);

// Column blocks of the words (table frame), left to right; `line_total` gets the number of
// visual lines.
std::vector<Block> get_blocks_from_word_rect(const std::vector<olvan::common::Rect>& words, int& line_total);

// Column blocks turned into cell boxes: cut at horizontal rulings, split into sub-columns where
// units share lines, header cells kept whole, body blocks broken into words; reading order.
// `table_height` is the height of the table frame.
std::vector<Block> refine_stream_blocks(std::vector<Block> blocks, const std::vector<olvan::common::Line>& h_lines,
                                        int line_total, float table_height);

// ---- Spanning cells over columns whose words line up ----

std::optional<std::vector<float>> source_stream_row_bottoms(const olvan::common::TableObject& table);
float median_stream_value(std::vector<float> values);
void split_source_spanning_stream_cells(olvan::common::TableObject& table,
                                        const std::vector<olvan::common::Rect>& word_boxes);

// ---- Template definitions ----

template <typename T, typename RectOf, typename SameRow>
void sort_rows_then_left(std::vector<T>& items, RectOf rect_of, SameRow same_row) {
    if (items.size() < 2) return;
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto key_less = [&](std::size_t a, std::size_t b) {
        const olvan::common::Rect& ra = rect_of(items[a]);
        const olvan::common::Rect& rb = rect_of(items[b]);
        using olvan::common::float_key_less;
        if (float_key_less(ra.top, rb.top)) return true;
        if (float_key_less(rb.top, ra.top)) return false;
        if (float_key_less(ra.left, rb.left)) return true;
        if (float_key_less(rb.left, ra.left)) return false;
        return a < b;
    };
    std::sort(order.begin(), order.end(), key_less);  // strict: top, left, index
    std::vector<std::size_t> result;
    result.reserve(order.size());
    std::size_t head = order[0];
    std::vector<std::size_t> row;
    auto flush = [&]() {
        std::sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
            const float la = rect_of(items[a]).left;
            const float lb = rect_of(items[b]).left;
            if (olvan::common::float_key_less(la, lb)) return true;
            if (olvan::common::float_key_less(lb, la)) return false;
            return a < b;
        });
        result.insert(result.end(), row.begin(), row.end());
        row.clear();
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (!row.empty() && !same_row(rect_of(items[head]), rect_of(items[i]))) flush();
        if (row.empty()) head = i;
        row.push_back(i);
    }
    flush();
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (std::size_t i : result) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

}  // namespace qeltable::detail
