#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model_fixtures.h"

using namespace olvan::common;
using model_test::make_char;
using model_test::make_line;
using model_test::make_span;

namespace {
TextSpan span_with_box(float l, float t, float r, float b, int direction, float angle = 0.0f) {
    TextSpan s;
    s.chars.push_back(make_char('x', l, t, r, b));
    s.bbox = Rect(l, t, r, b);
    s.direction = direction;
    s.angle = angle;
    return s;
}
}  // namespace

TEST(SameLineTest, CentreDistanceAgainstExtent) {
    EXPECT_TRUE(is_same_line(Rect(0, 0, 10, 10), Rect(20, 5, 30, 15), true));    // 5 < 5.5
    EXPECT_FALSE(is_same_line(Rect(0, 0, 10, 10), Rect(20, 6, 30, 16), true));   // 6 >= 5.5
    EXPECT_FALSE(is_same_line(Rect(0, 0, 10, 10), Rect(20, 10, 30, 20), true));  // touching, valid
    EXPECT_TRUE(is_same_line(Rect(0, 0, 10, 10), Rect(2, 30, 9, 40), false));    // same column
}

TEST(TextLineTest, OrientationVotes) {
    struct Case {
        std::vector<TextSpan> spans;
        bool expect;
    };
    const float rot = 0.5f;
    std::vector<Case> cases = {
        // One rotated span of two meets the half rule.
        {{span_with_box(0, 0, 10, 40, 2, rot), span_with_box(0, 50, 10, 90, 2)}, true},
        // One rotated of three: votes decide (two vertical votes).
        {{span_with_box(0, 0, 10, 40, 2, rot), span_with_box(0, 50, 10, 90, 2), span_with_box(0, 95, 10, 120, 2)},
         false},
        // Undecided spans vote by shape: 10x40 vertical.
        {{span_with_box(0, 0, 10, 40, 0)}, false},
        {{span_with_box(0, 0, 40, 10, 0)}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TextLine l;
        l.spans = cases[i].spans;
        l.is_horizon = !cases[i].expect;  // make sure the rule, not the old value, decides
        EXPECT_EQ(l.resolve_is_horizon(), cases[i].expect) << i;
    }
    // A 20x20 span does not vote; the line keeps its value.
    TextLine keep;
    keep.spans = {span_with_box(0, 0, 20, 20, 0)};
    keep.bbox = Rect(0, 0, 20, 20);
    keep.is_horizon = false;
    EXPECT_FALSE(keep.resolve_is_horizon());
}

TEST(TextLineTest, EmptyLooksAtFirstSpanOnly) {
    TextLine a;
    a.spans.push_back(make_span("a", 0, 0));
    a.spans.push_back(TextSpan{});
    EXPECT_FALSE(a.empty());
    TextLine b;
    b.spans.push_back(TextSpan{});
    b.spans.push_back(make_span("b", 0, 0));
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(TextLine{}.empty());
}

TEST(TextLineTest, CleanupDropsUnusableSpansAndOrders) {
    TextLine l;
    l.angle = 0.25f;
    TextSpan bad;
    bad.chars.push_back(make_char('q', 0, 0, 0, 0));
    bad.bbox = Rect();
    l.spans.push_back(bad);
    l.cleanup();
    EXPECT_TRUE(l.spans.empty());
    EXPECT_EQ(l.bbox, Rect());
    EXPECT_EQ(l.angle, 0.25f);  // kept

    TextLine m;
    m.aux_value = 5;
    m.spans.push_back(make_span("world", 40, 0));
    m.spans.push_back(make_span("hello ", 0, 0));
    m.spans[0].direction = 0;
    m.cleanup();
    EXPECT_EQ(m.get_text(), "hello world");
    EXPECT_EQ(m.get_wtext(), L"hello world");
    EXPECT_EQ(m.bbox, Rect(0, 0, 70, 10));
    EXPECT_EQ(m.aux_value, 0);
    EXPECT_TRUE(std::all_of(m.spans.begin(), m.spans.end(), [](const TextSpan& s) { return s.direction == 1; }));
}

// The states kept through a line's clean-up follow their spans when unusable spans leave the
// line and the others are put in order, so that cleaning the line again from them, after a
// span lost a glyph at an end, comes out as the plain clean-up. A list of another length than
// the spans is not read.
TEST(TextLineTest, CleanupKeepingOrderFollowsTheSpans) {
    TextSpan unusable;
    unusable.chars.push_back(make_char('q', 0, 0, 0, 0));
    TextLine kept;
    kept.spans = {make_span("world", 40, 0), unusable, make_span(" hello", -6, 0, 12.0f)};
    std::vector<SpanCleanState> states;
    cleanup_line_keeping_order(kept, states);
    ASSERT_EQ(kept.get_wtext(), L" helloworld");
    ASSERT_EQ(states.size(), kept.spans.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].count, kept.spans[i].chars.size());
        EXPECT_EQ(states[i].box, kept.spans[i].bbox);
    }
    TextLine plain = kept;
    for (TextLine* line : {&kept, &plain}) line->spans[0].chars.erase(line->spans[0].chars.begin());
    cleanup_line_keeping_order(kept, states);
    plain.cleanup();
    EXPECT_EQ(kept.get_wtext(), L"helloworld");
    EXPECT_EQ(kept.bbox, plain.bbox);
    ASSERT_EQ(kept.spans.size(), plain.spans.size());
    for (std::size_t i = 0; i < kept.spans.size(); ++i) EXPECT_EQ(kept.spans[i].bbox, plain.spans[i].bbox);
    EXPECT_EQ(kept.spans[0].bbox, Rect(0, 0, 30, 12));

    // Stale states of another length: the spans are cleaned up in full (read, the state would
    // leave the glyphs of "ab" as they stand).
    TextSpan unsorted;
    unsorted.chars = {make_char('b', 6, 0, 12, 10), make_char('a', 0, 0, 6, 10)};
    unsorted.bbox = Rect(0, 0, 12, 10);
    TextLine swapped;
    swapped.spans = {unsorted, make_span("cd", 20, 0)};
    std::vector<SpanCleanState> stale(1);
    stale[0] = SpanCleanState{SpanCharOrder::kByAdvance, 2, unsorted.bbox};
    cleanup_line_keeping_order(swapped, stale);
    EXPECT_EQ(swapped.get_wtext(), L"abcd");
    EXPECT_EQ(stale.size(), 2u);
}

TEST(TextObjectTest, CleanupJoinsLinesOnOneRow) {
    TextObject block;
    block.lines.push_back(make_line("right", 60, 0));
    block.lines.push_back(make_line("second", 0, 20));
    block.lines.push_back(make_line("left", 0, 1));
    block.lines[0].spans[0].style.line_height = 14.0f;
    block.cleanup(false);
    ASSERT_EQ(block.lines.size(), 2u);
    EXPECT_EQ(block.lines[0].get_text(), "leftright");
    EXPECT_EQ(block.lines[1].get_text(), "second");
    EXPECT_EQ(block.line_spacing, 14.0f);
    EXPECT_EQ(block.rect, Rect(0, 0, 90, 30));
    EXPECT_EQ(block.get_text(true), "leftright\nsecond\n");
    const std::string text = block.get_text(true);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(TextObjectTest, JoinGapLimitAndNoJoinFlag) {
    auto build = [] {
        TextObject b;
        b.lines.push_back(make_line("a", 0, 0));    // 0..6
        b.lines.push_back(make_line("b", 126, 0));  // 120 points after a's right edge
        return b;
    };
    TextObject limited = build();
    limited.cleanup(true);
    EXPECT_EQ(limited.lines.size(), 2u);
    TextObject unlimited = build();
    unlimited.cleanup(false);
    EXPECT_EQ(unlimited.lines.size(), 1u);

    TextObject flagged = build();
    flagged.lines[0].spans[0].style.aux_flag_0 = true;
    flagged.cleanup(false);
    EXPECT_EQ(flagged.lines.size(), 2u);
}

TEST(TextObjectTest, MergeIntoEmptyAndJoinSameLines) {
    TextObject empty;
    TextObject other;
    other.lines.push_back(make_line("x", 0, 0));
    other.rect = Rect(0, 0, 6, 10);
    empty.merge(&other, false);
    EXPECT_EQ(empty.lines.size(), 1u);
    EXPECT_EQ(empty.rect, Rect(0, 0, 6, 10));
    EXPECT_TRUE(other.lines.empty());
    EXPECT_EQ(other.rect, Rect());

    TextObject base;
    base.lines.push_back(make_line("ab", 0, 0));
    base.rect = base.lines[0].bbox;
    TextObject more;
    more.lines.push_back(make_line("cd", 20, 0));
    more.lines.push_back(make_line("ef", 0, 30));
    base.merge(&more, true);
    ASSERT_EQ(base.lines.size(), 2u);
    EXPECT_EQ(base.lines[0].get_text(), "abcd");
    EXPECT_EQ(base.rect, Rect(0, 0, 32, 40));
}

TEST(TextObjectTest, MergeIntoUncleanedBlockKeepsItsLines) {
    // A block that has lines but no box yet: its own text must survive the merge, with the
    // other's lines after it, and the joining of same-row lines is not attempted.
    TextObject target;
    target.lines.push_back(make_line("ab", 0, 0));
    ASSERT_FALSE(target.rect.is_valid());
    TextObject other;
    other.lines.push_back(make_line("cd", 20, 0));
    other.lines.push_back(make_line("ef", 0, 30));
    other.cleanup();
    target.merge(&other, true);
    std::vector<std::string> texts;
    for (const auto& l : target.lines) texts.push_back(l.get_text());
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(target.rect, Rect(0, 0, 32, 40));
    EXPECT_TRUE(other.lines.empty());
    EXPECT_EQ(other.rect, Rect());
}

TEST(TextObjectTest, PaintOrderRange) {
    TextObject block;
    TextLine line;
    TextSpan spaces = make_span("  ", 0, 0);
    line.spans.push_back(spaces);
    block.lines.push_back(line);
    block.recompute_source_paint_order();
    EXPECT_FALSE(block.has_paint_order);
    EXPECT_EQ(block.min_paint_order, -1);

    TextSpan marked = make_span("A", 20, 0);
    marked.chars[0].source_object_id = 3;
    marked.chars[0].source_paint_order = 7;
    block.lines[0].spans.push_back(marked);
    block.recompute_source_paint_order();
    EXPECT_TRUE(block.has_paint_order);
    EXPECT_EQ(block.min_paint_order, 7);
    EXPECT_EQ(block.max_paint_order, 7);

    // An unmarked visible char makes the range incomplete.
    block.lines[0].spans.push_back(make_span("B", 40, 0));
    block.recompute_source_paint_order();
    EXPECT_FALSE(block.has_paint_order);
}

TEST(TextObjectTest, RemoveCharsInRect) {
    TextObject block;
    TextLine line;
    line.spans.push_back(make_span("abc", 0, 0));   // 0..18
    line.spans.push_back(make_span("def", 30, 0));  // 30..48
    line.cleanup();
    block.lines.push_back(line);
    const Rect box_before = block.lines[0].bbox;

    block.remove_chars_in_rect(Rect(-1, -1, 5, 20));  // 'a' (centre 3) only
    ASSERT_EQ(block.lines[0].spans.size(), 2u);
    EXPECT_EQ(block.lines[0].spans[0].chars.size(), 2u);

    block.remove_chars_in_rect(Rect(29, -1, 50, 11));  // covers "def" whole
    ASSERT_EQ(block.lines[0].spans.size(), 1u);
    EXPECT_EQ(block.lines[0].bbox, box_before);

    block.remove_chars_in_rect(Rect(0, 0, 0, 0));  // invalid region: nothing
    EXPECT_EQ(block.lines[0].spans[0].chars.size(), 2u);
}

TEST(TextObjectTest, CleanupOrderIsSafeForManyOverlappingLines) {
    // Many lines whose same-row relation is not transitive: ordering must keep them all.
    TextObject block;
    for (int i = 0; i < 300; ++i) {
        const float top = static_cast<float>(i % 17) * 3.0f;
        block.lines.push_back(make_line("w", static_cast<float>((i * 53) % 400), top, 4.0f + (i % 5)));
    }
    std::size_t chars_before = 0;
    for (const auto& l : block.lines) chars_before += l.spans[0].chars.size();
    block.cleanup(false);
    std::size_t chars_after = 0;
    for (const auto& l : block.lines) {
        for (const auto& s : l.spans) chars_after += s.chars.size();
    }
    EXPECT_EQ(chars_after, chars_before);
}

namespace {

// A line of one 6-point glyph per byte on a baseline turned by `angle` (page coordinates, y
// down), its first origin at (x, y); glyph boxes are the upright boxes around the turned glyphs.
TextLine turned_line(const std::string& text, float x, float y, float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    TextSpan s;
    s.angle = angle;
    s.style.font_size = 10.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const float ox = x + 6.0f * static_cast<float>(i) * cs, oy = y + 6.0f * static_cast<float>(i) * sn;
        // corners: origin, end of advance, and both 10 points up the turned frame
        const float xs[4] = {ox, ox + 6 * cs, ox + 10 * sn, ox + 6 * cs + 10 * sn};
        const float ys[4] = {oy, oy + 6 * sn, oy - 10 * cs, oy + 6 * sn - 10 * cs};
        Char c = make_char(static_cast<unsigned char>(text[i]), *std::min_element(xs, xs + 4),
                           *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
        c.origin = Point{ox, oy};
        s.chars.push_back(c);
    }
    s.text = text;
    s.cleanup();
    TextLine l;
    l.spans.push_back(std::move(s));
    l.cleanup();
    return l;
}

}  // namespace

TEST(TextObjectTest, TurnedLinesStayApartAndReadTopFirstWhicheverWayTheyTurn) {
    // Three long lines 14 points apart across a turned frame, given last first: their upright
    // boxes overlap, and turned clockwise each starts left of the line before it.
    for (const float degrees : {-40.0f, -20.0f, 20.0f, 40.0f}) {
        const float a = degrees * 3.14159265f / 180.0f;
        TextObject block;
        const std::vector<std::string> texts = {"the first line of it", "then the second line", "the third line"};
        for (int i = 2; i >= 0; --i) {
            const float d = 14.0f * static_cast<float>(i);
            block.lines.push_back(
                turned_line(texts[static_cast<std::size_t>(i)], 200.0f - d * std::sin(a), 400.0f + d * std::cos(a), a));
        }
        block.cleanup(false);
        ASSERT_EQ(block.lines.size(), 3u) << degrees;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(block.lines[i].get_text(), texts[i]) << degrees;
    }
    // Two runs on one turned baseline still read along it.
    const float a = -0.35f;
    TextObject row;
    row.lines.push_back(turned_line("end", 200.0f + 30.0f * std::cos(a), 400.0f + 30.0f * std::sin(a), a));
    row.lines.push_back(turned_line("start", 200.0f, 400.0f, a));
    row.cleanup(false);
    ASSERT_EQ(row.lines.size(), 1u);
    EXPECT_EQ(row.lines[0].get_text(), "startend");
}
