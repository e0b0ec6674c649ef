// Steps of the unruled-table recogniser: the word boxes and their currency readings, the choice
// of a currency sign's number, grid scoring, cell-box clean-up, column blocks and header cells,
// and the split of spanning cells whose words line up in columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tables/stream_table_internal.h"
#include "tables/table_recognizers.h"

namespace {

using namespace olvan::common;
using namespace qeltable::detail;
using qeltable::QELTable;
using qeltable::StreamTableRectCandidate;

// A span of glyphs 5 points wide and 10 high from (x, top); blanks are 2.5 wide.
TextSpan span_of(const std::u32string& text, float x, float top) {
    // The span's text is left unset, so whatever the tests below read from a span comes from its
    // glyphs and boxes.
    TextSpan span;
    for (char32_t u : text) {
        Char c;
        c.unicode = static_cast<int32_t>(u);
        const float w = u == U' ' ? 2.5f : 5.0f;
        c.box = Rect(x, top, x + w, top + 10);
        x += w;
        span.chars.push_back(c);
        span.bbox.union_rect(c.box);
    }
    return span;
}

// A span of several pieces placed where given (glyphs as above).
TextSpan pieces(const std::vector<std::pair<std::u32string, float>>& parts, float top) {
    TextSpan span;
    for (const auto& [text, x] : parts) {
        const TextSpan piece = span_of(text, x, top);
        // The glyphs stay in one span while the box covers the gap too: "Total" at 0 and "16.70"
        // at 100 give a box from 0 to 125, and only the glyph boxes show the 75 points between
        // them.
        span.chars.insert(span.chars.end(), piece.chars.begin(), piece.chars.end());
        span.bbox.union_rect(piece.bbox);
    }
    return span;
}

std::vector<std::string> names(const std::vector<StreamTableRectCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
}

// The pointer reaches into the list, so it must not be used after the list is filled again; a
// missing name gives null.
const StreamTableRectCandidate* named(const std::vector<StreamTableRectCandidate>& list, const std::string& name) {
    for (const auto& c : list) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// ---- Word boxes ----

TEST(StreamWordsTest, TextAndNumbersGiveOnlyTheSemanticReadingAndTheGlyphGapWords) {
    const std::vector<TextSpan> spans{span_of(U"Item", 0, 0), span_of(U"12.50", 100, 0), span_of(U"Paper", 0, 20),
                                      span_of(U"4.20", 100, 20)};
    std::vector<Rect> text_boxes;
    std::vector<StreamTableRectCandidate> list;
    const std::vector<Rect> words =
        QELTable::get_stream_table_word_rects(Rect(0, 0, 200, 40), spans, &text_boxes, &list);
    // No currency sign occurs here, so there is no second semantic reading to offer, and the
    // glyph-gap words equal the semantic ones and add no entry of their own.
    ASSERT_EQ(names(list), std::vector<std::string>{"semantic-prefix"});
    EXPECT_FLOAT_EQ(list[0].score, 1.0f);
    EXPECT_EQ(words.size(), 4u);
    EXPECT_EQ(text_boxes.size(), 4u);
    EXPECT_EQ(words[1], spans[1].bbox);  // reading order: row by row, left to right

    // Two words far apart inside one span: the glyph-gap words differ, "visual-gap" follows.
    std::vector<TextSpan> apart = spans;
    apart.push_back(pieces({{U"Total", 0}, {U"16.70", 100}}, 40));
    // The list still holds the entry of the first call. The exact comparison that follows
    // therefore also shows that a call replaces the contents and does not append to them.
    QELTable::get_stream_table_word_rects(Rect(0, 0, 200, 60), apart, nullptr, &list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"semantic-prefix", "visual-gap"}));
}

TEST(StreamWordsTest, DollarSignJustBeforeAnAmountJoinsItInThePrefixReading) {
    // The sign covers 100 to 105 and the eight glyphs of the amount 106 to 146, which leaves a gap
    // of one point. Joined they make one box from 100 to 146; kept apart they make two, hence 2
    // boxes with "Rent" in one reading and 3 in the other.
    const std::vector<TextSpan> spans{span_of(U"Rent", 0, 0), pieces({{U"$", 100}, {U"1,250.00", 106}}, 0)};
    std::vector<StreamTableRectCandidate> list;
    QELTable::get_stream_table_word_rects(Rect(0, 0, 300, 40), spans, nullptr, &list);
    const auto* prefix = named(list, "semantic-prefix");
    const auto* independent = named(list, "semantic-independent");
    ASSERT_TRUE(prefix && independent);
    EXPECT_FLOAT_EQ(prefix->score, 1.0f);
    ASSERT_EQ(prefix->rects.size(), 2u);
    EXPECT_FLOAT_EQ(prefix->rects[1].left, 100.0f);
    EXPECT_FLOAT_EQ(prefix->rects[1].right, 146.0f);
    ASSERT_EQ(independent->rects.size(), 3u);
    EXPECT_EQ(independent->rects[1], Rect(100, 0, 105, 10));

    // A sign whose box overlaps the amount stays apart: the prefix reading attaches nothing and
    // equals the independent one, which takes its place with the better score.
    const std::vector<TextSpan> overlapping{span_of(U"Rent", 0, 0), pieces({{U"$", 100}, {U"1,250.00", 104}}, 0)};
    QELTable::get_stream_table_word_rects(Rect(0, 0, 300, 40), overlapping, nullptr, &list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].name, "semantic-independent");
    EXPECT_FLOAT_EQ(list[0].score, 1.0f);
    EXPECT_EQ(list[0].rects.size(), 3u);
}

TEST(StreamWordsTest, OutputsAreOptionalAndUntouchedWithoutWords) {
    const std::vector<TextSpan> spans{span_of(U"Item", 0, 0), span_of(U"12.50", 100, 0)};
    std::vector<Rect> boxes;
    std::vector<StreamTableRectCandidate> list;
    // The same input with and without the output pointers: passing null must not change the words
    // returned.
    const auto with = QELTable::get_stream_table_word_rects(Rect(0, 0, 200, 40), spans, &boxes, &list);
    const auto without = QELTable::get_stream_table_word_rects(Rect(0, 0, 200, 40), spans, nullptr, nullptr);
    EXPECT_EQ(with, without);

    // Both outputs start with a recognisable entry. The region lies far from the words, which end
    // at 125, so the call finds nothing and must neither clear nor fill them.
    std::vector<Rect> kept_boxes{Rect(1, 1, 2, 2)};
    std::vector<StreamTableRectCandidate> kept_list{{"mine", {}, 0.5f}};
    EXPECT_TRUE(
        QELTable::get_stream_table_word_rects(Rect(500, 500, 600, 600), spans, &kept_boxes, &kept_list).empty());
    EXPECT_EQ(kept_boxes.size(), 1u);
    ASSERT_EQ(kept_list.size(), 1u);
    EXPECT_EQ(kept_list[0].name, "mine");
}

TEST(StreamWordsTest, CurrencyMatchChoiceByMode) {
    struct Case {
        const char* name;
        CurrencyMatch prefix, suffix;
        AttachmentMode mode;
        // Null means that both sides match and neither is clearly better. With no match on either
        // side the prefix entry still comes back, so a non-null result alone does not prove that a
        // number was found.
        int expect;  // 0 none, 1 prefix entry, 2 suffix entry
        bool suffix_flag;
    };
    const CurrencyMatch none{};
    // The close cases turn on the second value divided by the fourth. "Within 0.12" compares 2 /
    // 10 = 0.2 with 1 / 10 = 0.1, too small a difference to decide. "Reach below 1" compares 0.5 /
    // 1 with 5 / 10, a tie at 0.5; dividing by the reach of 0.5 itself would give 1 and break the
    // tie.
    const Case cases[] = {
        {"prefix mode returns an unmatched prefix", none, {3, 1, 1, 10}, AttachmentMode::prefix, 1, false},
        {"suffix mode returns an unmatched suffix", {3, 1, 1, 10}, none, AttachmentMode::suffix, 2, true},
        {"mixed, neither side", none, none, AttachmentMode::mixed, 1, false},
        {"mixed, prefix only", {3, 1, 1, 10}, none, AttachmentMode::mixed, 1, false},
        {"mixed, suffix only", none, {3, 1, 1, 10}, AttachmentMode::mixed, 2, true},
        {"mixed, suffix clearly better", {3, 2, 1, 10}, {4, 1, 3, 10}, AttachmentMode::mixed, 2, true},
        {"mixed, within 0.12", {3, 2, 1, 10}, {4, 1, 1, 10}, AttachmentMode::mixed, 0, false},
        {"mixed, prefix clearly better", {3, 0, 2, 8}, {4, 4, 1, 8}, AttachmentMode::mixed, 1, false},
        {"mixed, aligned counts above 4 count as 4", {3, 1, 4, 10}, {4, 1, 9, 10}, AttachmentMode::mixed, 0, false},
        {"mixed, reach below 1 divides by 1", {3, 0.5f, 1, 0.5f}, {4, 5, 1, 10}, AttachmentMode::mixed, 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<CurrencyMatch> prefix{c.prefix};
        const std::vector<CurrencyMatch> suffix{c.suffix};
        // The flag starts as true, so the cases that expect false show that the function writes
        // it, also when it returns null.
        bool flag = true;
        const CurrencyMatch* m = choose_currency_match(prefix, suffix, 0, c.mode, flag);
        // Addresses are compared, not values: the result has to point into the caller's vectors,
        // which must therefore outlive it.
        const CurrencyMatch* expected = c.expect == 1 ? &prefix[0] : c.expect == 2 ? &suffix[0] : nullptr;
        EXPECT_EQ(m, expected) << c.name;
        EXPECT_EQ(flag, c.suffix_flag) << c.name;
    }
}

// ---- Scoring and clean-up ----

TableObject one_cell_table() {
    TableObject t;
    t.rect = Rect(0, 0, 100, 50);
    t.rows = 1;
    t.cols = 1;
    t.row_heights = {50};
    t.col_widths = {100};
    // Cell positions count from 1 and give first row, last row, first column, last column. The
    // cell's box is the whole table, matching the one row of 50 and the one column of 100.
    t.cell_positions.push_back({CellPosition{1, 1, 1, 1}, Rect(0, 0, 100, 50)});
    return t;
}

TEST(StreamScoreTest, OneCellHoldingEveryWord) {
    const std::vector<Rect> words{{5, 5, 20, 15}, {30, 5, 50, 15}, {5, 25, 20, 35}, {30, 25, 50, 35}};
    const StreamCandidateEvaluation e = evaluate_stream_candidate(one_cell_table(), words);
    EXPECT_FLOAT_EQ(e.centred_share, 1.0f);
    EXPECT_FLOAT_EQ(e.contained_share, 1.0f);
    EXPECT_FLOAT_EQ(e.sparse_column_share, 1.0f);
    EXPECT_FLOAT_EQ(e.sparse_row_excess, 0.0f);
    // The expected total is 3.75 + 0.375 = 4.125; the public scoring function must return the same
    // number as the detailed evaluation.
    EXPECT_FLOAT_EQ(e.score, 3.75f + 1.5f / 4.0f);
    EXPECT_FLOAT_EQ(QELTable::score_table_candidate(one_cell_table(), words), e.score);
    // Nothing to explain, or no grid: the lowest score.
    EXPECT_EQ(evaluate_stream_candidate(one_cell_table(), {}).score, -3.4028235e38f);
    // The value is the lowest finite float, so a search for the greatest score passes over such a
    // table as soon as another one scores higher.
    EXPECT_EQ(evaluate_stream_candidate(TableObject(), words).score, -3.4028235e38f);
}

TEST(StreamScoreTest, WordInTwoOverlappingCellsCountsForTheFirst) {
    TableObject t = one_cell_table();
    t.cols = 2;
    t.col_widths = {50, 50};
    t.cell_positions = {{CellPosition{1, 1, 1, 1}, Rect(0, 0, 60, 50)},
                        {CellPosition{1, 1, 2, 2}, Rect(40, 0, 100, 50)}};
    // The word's centre (50, 15) lies in both cells, which share the strip from 40 to 60. Counting
    // it for both would give two occupied cells and two centred words for one word, and shares of
    // 2 instead of 1.
    const StreamCandidateEvaluation e = evaluate_stream_candidate(t, {Rect(45, 10, 55, 20)});
    EXPECT_FLOAT_EQ(e.occupied_per_word, 1.0f);
    EXPECT_FLOAT_EQ(e.centred_share, 1.0f);
}

TEST(StreamScoreTest, ManyCellsGiveTheSameCountsAsAFullScan) {
    // A 12 x 12 grid with overlapping and inverted cells, words everywhere and outside.
    TableObject t;
    t.rect = Rect(0, 0, 240, 240);
    t.rows = t.cols = 12;
    t.row_heights.assign(12, 20);
    t.col_widths.assign(12, 20);
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 12; ++c) {
            const float x = 20.0f * c, y = 20.0f * r;
            // Some cells reach 9 points into their right and lower neighbours, so a word's centre
            // there can lie in several cells and the order of the cells decides which one gets it.
            const float grow = (r * 7 + c) % 5 == 0 ? 9.0f : 0.0f;
            t.cell_positions.push_back(
                {CellPosition{r + 1, r + 1, c + 1, c + 1}, Rect(x, y, x + 20 + grow, y + 20 + grow)});
        }
    }
    t.cell_positions.push_back({CellPosition{1, 1, 1, 1}, Rect(50, 90, 40, 80)});  // inverted: holds nothing
    std::vector<Rect> words;
    for (int i = 0; i < 400; ++i) {
        // The remainders scatter the words over -10 to 249 across and -15 to 254 down, in a fixed
        // pattern that is the same on each run. The first word, centred at (-7, -12.5), lies
        // outside the table.
        const float x = static_cast<float>((i * 37) % 260) - 10.0f;
        const float y = static_cast<float>((i * 53) % 270) - 15.0f;
        words.emplace_back(x, y, x + 6 + static_cast<float>(i % 9), y + 5 + static_cast<float>(i % 4));
    }
    int centred = 0, contained = 0;
    // One flag for each cell, so a cell holding many words still counts once as occupied.
    std::vector<bool> occupied(t.cell_positions.size(), false);
    for (const Rect& w : words) {
        const float cx = (w.left + w.right) / 2.0f, cy = (w.top + w.bottom) / 2.0f;
        // This plain scan is the reference: the first cell in list order that holds the word's
        // centre takes the word, and the break stops later overlapping cells from counting it
        // again.
        for (std::size_t i = 0; i < t.cell_positions.size(); ++i) {
            const Rect& c = t.cell_positions[i].second;
            if (!c.contains(cx, cy)) continue;
            occupied[i] = true;
            ++centred;
            // Containment is judged only against the cell that took the centre, with 2 points of
            // tolerance on each side. A centred word may thus still count as not contained.
            contained +=
                (w.left >= c.left - 2 && w.right <= c.right + 2 && w.top >= c.top - 2 && w.bottom <= c.bottom + 2);
            break;
        }
    }
    const StreamCandidateEvaluation e = evaluate_stream_candidate(t, words);
    EXPECT_FLOAT_EQ(e.centred_share, static_cast<float>(centred) / 400.0f);
    EXPECT_FLOAT_EQ(e.contained_share, static_cast<float>(contained) / 400.0f);
    EXPECT_FLOAT_EQ(e.occupied_per_word,
                    static_cast<float>(std::count(occupied.begin(), occupied.end(), true)) / 400.0f);
    EXPECT_LT(centred, 400);  // some words lie outside every cell
}

TEST(StreamCleanupTest, SliversHugeBoxesAndOverlapsGoTheRestReadsInOrder) {
    std::vector<Rect> one{Rect(0, 0, 50, 2)};
    QELTable::cleanup_cell_rects(Rect(0, 0, 100, 100), one);
    EXPECT_EQ(one.size(), 1u);  // a single box is left alone

    // What goes: the box to (95, 95), which fills about 90% of the region; the strip 2 points high
    // at y 50; the second copy of the box at (10, 40); and the box 2 points wide inside it. The
    // three left change places, because (30, 10) was given before (10, 10).
    std::vector<Rect> boxes{Rect(30, 10, 40, 20), Rect(0, 0, 95, 95),   Rect(10, 10, 20, 20), Rect(0, 50, 50, 52),
                            Rect(10, 40, 20, 50), Rect(10, 40, 20, 50), Rect(12, 42, 14, 48)};
    QELTable::cleanup_cell_rects(Rect(0, 0, 100, 100), boxes);
    EXPECT_EQ(boxes, (std::vector<Rect>{Rect(10, 10, 20, 20), Rect(30, 10, 40, 20), Rect(10, 40, 20, 50)}));
}

TEST(StreamCleanupTest, ReadingOrderIsSafeWhenRowsOverlapInChains) {
    // Each box overlaps the next on y: no strict order exists for "same line, then left".
    std::vector<Rect> chain;
    // Tops are 4 apart and boxes 9 high, so box 0 shares a line with boxes 1 and 2 but not with
    // box 3, which starts at 12. "Same line" is thus not transitive, and std::sort with such a
    // comparison would have undefined behaviour.
    for (int i = 0; i < 300; ++i) {
        const float x = static_cast<float>((i * 37) % 400);
        const float y = static_cast<float>(i) * 4.0f;
        chain.emplace_back(x, y, x + 30, y + 9);
    }
    std::vector<Rect> cleaned = chain;
    QELTable::cleanup_cell_rects(Rect(0, 0, 5000, 5000), cleaned);
    EXPECT_FALSE(cleaned.empty());
    auto same_row = [](const Rect& a, const Rect& b) { return a.top < b.bottom && b.top < a.bottom; };
    // The return type is spelled out because a lambda without it would return a copy of the box
    // instead of a reference to it.
    auto self = [](const Rect& r) -> const Rect& { return r; };
    std::vector<Rect> sorted = chain;
    sort_rows_then_left(sorted, self, same_row);
    std::vector<Rect> again(chain.rbegin(), chain.rend());
    sort_rows_then_left(again, self, same_row);
    EXPECT_EQ(sorted, again);  // the same order whatever order the boxes came in
    // Within one line a box further left may come first although it starts lower, so tops may step
    // back, but by no more than one box height.
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1].top, sorted[i].top + 9.0f);

    // Two plain rows come out row by row, left to right.
    std::vector<Rect> rows{Rect(50, 20, 60, 30), Rect(0, 0, 10, 10), Rect(50, 1, 60, 11), Rect(0, 21, 10, 31)};
    sort_rows_then_left(
        rows, [](const Rect& r) -> const Rect& { return r; },
        [](const Rect& a, const Rect& b) { return a.top < b.bottom && b.top < a.bottom; });
    // In the second line the box at top 21 comes before the one at top 20: they overlap on y, so
    // the left edge decides and not the top.
    EXPECT_EQ(rows,
              (std::vector<Rect>{Rect(0, 0, 10, 10), Rect(50, 1, 60, 11), Rect(0, 21, 10, 31), Rect(50, 20, 60, 30)}));
}

// ---- Column blocks ----

TEST(StreamBlocksTest, TwoLineHeaderStaysWholeBodyBlocksBecomeWords) {
    // One column: a two-line header, a rule under it, then three body lines.
    const std::vector<Rect> words{{0, 0, 60, 8}, {0, 10, 60, 18}, {0, 30, 40, 38}, {0, 50, 40, 58}, {0, 70, 40, 78}};
    int lines = 0;
    std::vector<Block> blocks = get_blocks_from_word_rect(words, lines);
    EXPECT_EQ(lines, 5);
    // All five words overlap on x, so they form a single block, whatever the gaps between the
    // lines.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].line_count, 5);
    // The rule at 24 lies between the header's bottom at 18 and the first body line at 30, so it
    // marks where the header ends.
    const std::vector<Line> rule{Line{0, 24, 100, 24}};
    // The header is judged by its depth within the table, wherever the table stands on the page.
    const std::vector<Block> cells = refine_stream_blocks(blocks, rule, lines, 80.0f);
    std::vector<Rect> boxes;
    for (const auto& b : cells) boxes.push_back(b.rect);
    EXPECT_EQ(boxes,
              (std::vector<Rect>{Rect(0, 0, 60, 18), Rect(0, 30, 40, 38), Rect(0, 50, 40, 58), Rect(0, 70, 40, 78)}));
}

TEST(StreamBlocksTest, SubColumnsUnderOneHeaderWordTakeEveryWordOnce) {
    // "Amount" over "USD" and "EUR", then a row of two numbers.
    const std::vector<Rect> words{
        {100, 0, 160, 8}, {100, 12, 125, 20}, {135, 12, 160, 20}, {100, 24, 125, 32}, {135, 24, 160, 32}};
    int lines = 0;
    std::vector<Block> blocks = get_blocks_from_word_rect(words, lines);
    // The header word runs from 100 to 160 and so overlaps both sub-columns, 100 to 125 and 135 to
    // 160. It ties them into one block, which the refinement has to take apart again.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].kind, 2);  // units share lines: two columns run together
    const std::vector<Block> cells = refine_stream_blocks(blocks, {}, lines, 32.0f);
    std::size_t units = 0;
    std::vector<Rect> boxes;
    for (const auto& b : cells) {
        units += b.units.size();
        boxes.push_back(b.rect);
    }
    // Five words went in, so a total of five units, together with the pairwise check below,
    // catches a word that was lost or handed to two cells.
    EXPECT_EQ(units, 5u);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i] == boxes[j]) << i << " " << j;
    }
    // The header word stands alone; no box runs across the two sub-columns below it.
    for (const Rect& b : boxes) {
        // The header word ends at 8, so this picks the boxes below it. Each must end by 125 or
        // start from 135, the two sides of the gap between the sub-columns.
        if (b.top >= 12) {
            EXPECT_TRUE(b.right <= 125 || b.left >= 135);
        }
    }
}

// ---- Spanning cells over aligned columns ----

TEST(StreamSpanSplitTest, MedianAndRowBottoms) {
    // The input need not be sorted. With an even count the upper of the two middle values is
    // taken: 1, 2, 3, 4 gives 3 and not 2.5. An empty list gives 0.
    EXPECT_FLOAT_EQ(median_stream_value({3, 1, 2, 4}), 3.0f);
    EXPECT_FLOAT_EQ(median_stream_value({}), 0.0f);
    TableObject t;
    // The table stands at (100, 100) but its cells count from its own corner, so the expected
    // bottoms are 10 and 30, not 110 and 130.
    t.rect = Rect(100, 100, 200, 130);
    t.rows = 2;
    t.cell_positions = {{CellPosition{1, 1, 1, 1}, Rect(0, 0, 50, 10)},
                        {CellPosition{2, 2, 1, 1}, Rect(0, 10, 50, 30)}};
    const auto bottoms = source_stream_row_bottoms(t);
    ASSERT_TRUE(bottoms.has_value());
    EXPECT_EQ(*bottoms, (std::vector<float>{10.0f, 30.0f}));
    // Row 1 would end where it starts.
    t.cell_positions = {{CellPosition{1, 1, 1, 1}, Rect(0, 0, 50, 0.0005f)},
                        {CellPosition{2, 2, 1, 1}, Rect(0, 0.0005f, 50, 30)}};
    // A row only 0.0005 high counts as having no height, and then no bottoms are returned at all,
    // not just those of the sound rows.
    EXPECT_FALSE(source_stream_row_bottoms(t).has_value());
    // A cell outside the rows gives no bottoms either.
    t.cell_positions.push_back({CellPosition{3, 3, 1, 1}, Rect(0, 30, 50, 40)});
    EXPECT_FALSE(source_stream_row_bottoms(t).has_value());
}

// Four rows, columns ending at 60, 140, 220 and 300; row 2 has one cell over columns 2..4.
TableObject spanning_table() {
    TableObject t;
    t.rect = Rect(0, 0, 300, 80);
    t.rows = 4;
    t.cols = 4;
    t.row_heights = {20, 20, 20, 20};
    t.col_widths = {60, 80, 80, 80};
    // The edges are the running sums of the column widths: 60, 60 + 80 = 140, then 220 and 300.
    const float edges[5] = {0, 60, 140, 220, 300};
    for (int r = 1; r <= 4; ++r) {
        const float top = 20.0f * static_cast<float>(r - 1);
        // With the wide cell, row 2 has two entries instead of four, so the table holds 4 + 2 + 4
        // + 4 = 14 cells, the wide one at index 5.
        if (r == 2) {
            t.cell_positions.push_back({CellPosition{2, 2, 1, 1}, Rect(0, top, 60, top + 20)});
            t.cell_positions.push_back({CellPosition{2, 2, 2, 4}, Rect(60, top, 300, top + 20)});
            continue;
        }
        for (int c = 1; c <= 4; ++c) {
            t.cell_positions.push_back({CellPosition{r, r, c, c}, Rect(edges[c - 1], top, edges[c], top + 20)});
        }
    }
    return t;
}

std::vector<Rect> aligned_words() {
    std::vector<Rect> words;
    // Every row has the same four words, and the inner column edges 60, 140 and 220 fall into the
    // gaps 40 to 90, 130 to 170 and 210 to 250. No word crosses an edge, which is what lets the
    // wide cell be split.
    for (int r = 0; r < 4; ++r) {
        const float top = 20.0f * static_cast<float>(r) + 5;
        for (auto [l, rr] : {std::pair{5.0f, 40.0f}, {90.0f, 130.0f}, {170.0f, 210.0f}, {250.0f, 290.0f}}) {
            words.emplace_back(l, top, rr, top + 10);
        }
    }
    return words;
}

TEST(StreamSpanSplitTest, SpanningCellSplitsWhereEveryRowAgreesOnTheColumns) {
    TableObject t = spanning_table();
    split_source_spanning_stream_cells(t, aligned_words());
    // One cell becomes three, so 14 grow to 16. The pieces take the place of the wide cell at
    // indexes 5 to 7, which keeps the list in row and column order.
    ASSERT_EQ(t.cell_positions.size(), 16u);
    EXPECT_EQ(t.cell_positions[5], (std::pair{CellPosition{2, 2, 2, 2}, Rect(60, 20, 140, 40)}));
    EXPECT_EQ(t.cell_positions[6], (std::pair{CellPosition{2, 2, 3, 3}, Rect(140, 20, 220, 40)}));
    EXPECT_EQ(t.cell_positions[7], (std::pair{CellPosition{2, 2, 4, 4}, Rect(220, 20, 300, 40)}));

    // A word of the spanning cell's own row crossing a boundary keeps the cell whole.
    TableObject crossed = spanning_table();
    std::vector<Rect> words = aligned_words();
    // The added word lies inside row 2, which runs from 20 to 40, and covers 120 to 160, across
    // the edge at 140. A split there would cut it in two.
    words.emplace_back(120, 26, 160, 34);
    split_source_spanning_stream_cells(crossed, words);
    EXPECT_EQ(crossed.cell_positions.size(), 14u);

    // Two rows are never split.
    TableObject two = spanning_table();
    two.rows = 2;
    two.row_heights = {20, 20};
    two.cell_positions.resize(5);
    const auto before = two.cell_positions;
    split_source_spanning_stream_cells(two, aligned_words());
    EXPECT_EQ(two.cell_positions, before);
}

}  // namespace
