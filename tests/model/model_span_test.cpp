#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/text_span_cleanup.h"
#include "model_fixtures.h"

using namespace olvan::common;
using model_test::make_char;
using model_test::make_span;

namespace {
std::u32string code_points(const TextSpan& s) {
    std::u32string out;
    for (const auto& c : s.chars) out.push_back(static_cast<char32_t>(c.unicode));
    return out;
}
}  // namespace

TEST(TextSpanCleanup, DropsEmptyAndDegenerateGlyphs) {
    TextSpan s;
    s.chars.push_back(make_char('A', 0, 0, 6, 10));
    Char empty;  // code, unicode and aux code all 0
    s.chars.push_back(empty);
    Char kept_empty;
    kept_empty.keep = true;
    kept_empty.box = Rect(100, 0, 100, 10);
    kept_empty.origin = {100, 10};
    s.chars.push_back(kept_empty);
    s.chars.push_back(make_char('x', 20, 0, 20, 10));  // invalid box, too narrow
    s.chars.push_back(make_char(' ', 30, 0, 30, 10));  // blank with invalid box stays
    Char aux_only = make_char(0, 40, 0, 46, 10);
    aux_only.char_code = 0;
    aux_only.aux_code = 5;  // not empty: the second code is set
    s.chars.push_back(aux_only);
    s.text = "keep me";
    s.cleanup();
    EXPECT_EQ(code_points(s), (std::u32string{U'A', U' ', 0, 0}));
    EXPECT_EQ(s.char_count, 4);
    EXPECT_EQ(s.bbox, Rect(0, 0, 46, 10));
    EXPECT_EQ(s.text, "keep me");  // text is the caller's business
}

TEST(TextSpanCleanup, EmptySpanHasZeroBox) {
    TextSpan s;
    s.bbox = Rect(1, 1, 2, 2);
    s.cleanup();
    EXPECT_EQ(s.bbox, Rect());
    EXPECT_EQ(s.char_count, 0);
}

TEST(TextSpanCleanup, RunInOrderGetsTheUnionOfItsValidBoxes) {
    // Runs that need neither dropping nor ordering: the box is the union of the valid glyph
    // boxes, else the last glyph's box, never the box the run had before.
    struct Case {
        const char* what;
        std::vector<Char> chars;
        Rect box;
    } cases[] = {
        {"letters", {make_char('a', 0, 2, 6, 10), make_char('b', 6, 0, 12, 9)}, Rect(0, 0, 12, 10)},
        {"a blank without a box between",
         {make_char('a', 0, 0, 6, 10), make_char(' ', 8, 0, 8, 10), make_char('b', 10, 1, 16, 11)},
         Rect(0, 0, 16, 11)},
        {"blanks without a box only", {make_char(' ', 0, 0, 0, 10), make_char(' ', 4, 2, 4, 12)}, Rect(4, 2, 4, 12)},
    };
    for (const Case& c : cases) {
        TextSpan s;
        s.chars = c.chars;
        s.bbox = Rect(-50, -50, 50, 50);
        s.cleanup();
        EXPECT_EQ(code_points(s).size(), c.chars.size()) << c.what;
        EXPECT_EQ(s.char_count, static_cast<int32_t>(c.chars.size())) << c.what;
        EXPECT_EQ(s.bbox, c.box) << c.what;
    }
}

TEST(TextSpanCleanup, HorizontalOrderUsesBoxLeftForSpaces) {
    TextSpan s;
    Char space = make_char(' ', 4, 0, 8, 10);
    space.origin.x = 12;  // origin past the next glyph
    s.chars.push_back(make_char('b', 10, 0, 16, 10));
    s.chars.push_back(space);
    s.chars.push_back(make_char('a', 0, 0, 4, 10));
    s.cleanup();
    EXPECT_EQ(code_points(s), U"a b");
}

// The letters of a ligature share its glyph's box and origin: they keep the order they were
// painted in (their source positions) whatever order pieces of the run came back in, both when
// the run needs a full sort and when only its last glyph is out of place.
TEST(TextSpanCleanup, GlyphsAtOnePositionKeepTheirPaintOrder) {
    auto glyph = [](char32_t cp, float left, float right, int32_t source) {
        Char c = make_char(static_cast<int32_t>(cp), left, 0, right, 10);
        c.source_index = source;
        return c;
    };
    TextSpan full;  // "find": the i of the ligature came back before its f
    full.chars = {glyph('i', 10, 16, 3), glyph('n', 16, 22, 4), glyph('d', 22, 28, 5), glyph('f', 10, 16, 2),
                  glyph(' ', 0, 4, 1)};
    full.cleanup();
    EXPECT_EQ(code_points(full), U" find");
    TextSpan last;  // "define": only the f is out of place
    last.chars = {glyph('d', 0, 6, 1),   glyph('e', 6, 12, 2),  glyph('i', 12, 18, 4),
                  glyph('n', 18, 24, 5), glyph('e', 24, 30, 6), glyph('f', 12, 18, 3)};
    last.cleanup();
    EXPECT_EQ(code_points(last), U"define");
}

TEST(TextSpanCleanup, VerticalAndRotatedOrders) {
    // Vertical by direction: top-down regardless of x.
    TextSpan v;
    v.direction = 2;
    v.chars.push_back(make_char('2', 0, 20, 10, 30));
    v.chars.push_back(make_char('1', 5, 0, 15, 10));
    v.cleanup();
    EXPECT_EQ(code_points(v), U"12");

    // Undecided direction with a tall box counts as vertical.
    TextSpan tall;
    tall.direction = 0;
    tall.chars.push_back(make_char('2', 0, 30, 10, 40));
    tall.chars.push_back(make_char('1', 2, 0, 12, 10));
    tall.cleanup();  // first cleanup sets the box
    tall.cleanup();
    EXPECT_EQ(code_points(tall), U"12");

    // Rotated by 90 degrees: along +y.
    TextSpan r;
    r.angle = static_cast<float>(M_PI / 2);
    r.chars.push_back(make_char('b', 0, 20, 10, 30));
    r.chars.push_back(make_char('a', 50, 0, 60, 10));
    r.cleanup();
    EXPECT_EQ(code_points(r), U"ab");
}

TEST(TextSpanCleanup, ThaiMarksFollowTheirBase) {
    // Consonants KO KAI (U+0E01) at x 0 and x 10; a tone mark (U+0E48) over the second and a
    // vowel mark (U+0E34) over the first, given in scrambled order.
    TextSpan s;
    s.chars.push_back(make_char(0x0E48, 11, -8, 15, -2));
    s.chars.push_back(make_char(0x0E01, 10, 0, 18, 10));
    s.chars.push_back(make_char(0x0E34, 1, -6, 6, -1));
    s.chars.push_back(make_char(0x0E01, 0, 0, 8, 10));
    s.cleanup();
    EXPECT_EQ(code_points(s), (std::u32string{0x0E01, 0x0E34, 0x0E01, 0x0E48}));

    // Two marks on one base: top first.
    TextSpan t;
    t.chars.push_back(make_char(0x0E48, 1, -4, 6, -1));
    t.chars.push_back(make_char(0x0E34, 1, -9, 6, -5));
    t.chars.push_back(make_char(0x0E01, 0, 0, 8, 10));
    t.cleanup();
    EXPECT_EQ(code_points(t), (std::u32string{0x0E01, 0x0E34, 0x0E48}));
}

TEST(TextSpanCleanup, AThaiMarkAnywhereInTheRunOrdersItTheThaiWay) {
    // A Latin letter at x 0, then KO KAI at x 10 and x 20 with a vowel mark over the first whose
    // advance starts before its base's: by advance the mark would go first. Wherever it stands
    // among glyphs otherwise in order or out of it, it follows its base.
    const Char latin = make_char('a', 0, 20, 6, 30);
    const Char first = make_char(0x0E01, 10, 20, 18, 30);
    Char mark = make_char(0x0E34, 11, 14, 16, 19);
    mark.origin.x = 9;
    const Char second = make_char(0x0E01, 20, 20, 28, 30);
    const std::vector<Char> listings[] = {
        {mark, latin, first, second},  // first of all
        {latin, mark, first, second},  // among glyphs in order
        {latin, first, mark, second},  // where the order breaks
        {latin, second, first, mark},  // after the order broke
    };
    for (const auto& chars : listings) {
        TextSpan s;
        s.chars = chars;
        s.cleanup();
        EXPECT_EQ(code_points(s), (std::u32string{U'a', 0x0E01, 0x0E34, 0x0E01}));
    }
}

TEST(TextSpanCleanup, OnlyMarksAndHostileOrderStayInBounds) {
    // Overlapping marks only (no base): the pairwise rule is not a strict order; the sort
    // must still keep every char.
    TextSpan s;
    for (int i = 0; i < 200; ++i) {
        const float x = static_cast<float>((i * 37) % 50);
        s.chars.push_back(make_char(0x0E48, x, static_cast<float>((i * 11) % 7), x + 5, 20));
    }
    s.cleanup();
    EXPECT_EQ(s.chars.size(), 200u);
    EXPECT_EQ(s.char_count, 200);
}

TEST(TextSpanSplit, CutsAtRectEdges) {
    TextSpan s = make_span("abcdefghij", 0, 0);  // 10 glyphs of 6 pt: 0..60
    s.style.bold = true;
    s.tab_count = 2;
    s.ocr_line_id = 7;
    s.angle = 0.0f;
    s.is_tab = true;
    s.first_source_index = 4;

    // Cut 18..36: centres 3,9,15 left; 21,27,33,39 (<= 36+3) middle; 45,51,57 right.
    const auto pieces = s.split(Rect(18, -5, 36, 20));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].chars.size(), 3u);
    EXPECT_EQ(pieces[1].chars.size(), 4u);
    EXPECT_EQ(pieces[2].chars.size(), 3u);
    EXPECT_EQ(pieces[1].bbox, Rect(18, 0, 42, 10));
    for (const auto& p : pieces) {
        EXPECT_TRUE(p.style.bold);
        EXPECT_EQ(p.tab_count, 2);
        EXPECT_EQ(p.ocr_line_id, 7u);
        EXPECT_EQ(p.is_tab, &p == &pieces.front());  // the leading tab stays in front
        EXPECT_EQ(p.first_source_index, -1);
        EXPECT_TRUE(p.text.empty());
        EXPECT_EQ(p.char_count, 0);
    }
    EXPECT_EQ(s.chars.size(), 10u);  // unchanged
}

TEST(TextSpanSplit, PiecesKeepRotationDirectionAndOcrOrigin) {
    // Upside-down run (angle pi): reading order runs right to left, "abcd" from x 30 down to 0.
    TextSpan s;
    s.angle = static_cast<float>(M_PI);
    s.direction = 2;
    s.is_ocr = true;
    const char32_t text[] = {U'a', U'b', U'c', U'd'};
    for (int i = 0; i < 4; ++i) {
        const float x = 30.0f - 10.0f * static_cast<float>(i);
        s.chars.push_back(make_char(static_cast<int32_t>(text[i]), x, 0, x + 6, 10));
    }
    s.cleanup();
    ASSERT_EQ(code_points(s), U"abcd");

    auto pieces = s.split(Rect(8, -5, 28, 20));  // centres 33 | 23, 13 | 3
    ASSERT_EQ(pieces.size(), 3u);
    for (auto& p : pieces) {
        EXPECT_FLOAT_EQ(p.angle, static_cast<float>(M_PI));
        EXPECT_EQ(p.direction, 2);
        EXPECT_TRUE(p.is_ocr);
    }
    // Cleaning the middle piece keeps the run's own reading order.
    pieces[1].cleanup();
    EXPECT_EQ(code_points(pieces[1]), U"bc");
}

TEST(TextSpanSplit, OverlaysGoWithTheCoveringPiece) {
    TextSpan s = make_span("abcdefghij", 0, 0);  // glyph centres 3, 9, ..., 57
    auto overlay_at = [](float left, float right, const char* label) {
        TextInlineOverlay o;
        o.overlay_rect = Rect(left, 0, right, 10);
        o.overlay_texts[0] = label;
        return o;
    };
    s.overlays = {overlay_at(0, 4, "left"), overlay_at(20, 30, "middle"), overlay_at(45, 55, "right"),
                  overlay_at(-30, -10, "far left")};

    // Left, middle and right pieces each take the overlay over them.
    const auto three = s.split(Rect(18, -5, 36, 20));
    ASSERT_EQ(three.size(), 3u);
    ASSERT_EQ(three[0].overlays.size(), 2u);  // "left" and, nearest to it, "far left"
    EXPECT_EQ(three[0].overlays[0].overlay_texts[0], "left");
    EXPECT_EQ(three[0].overlays[1].overlay_texts[0], "far left");
    ASSERT_EQ(three[1].overlays.size(), 1u);
    EXPECT_EQ(three[1].overlays[0].overlay_texts[0], "middle");
    ASSERT_EQ(three[2].overlays.size(), 1u);
    EXPECT_EQ(three[2].overlays[0].overlay_texts[0], "right");

    // No left piece: an overlay left of the rect goes to the nearest piece that exists.
    const auto two = s.split(Rect(-10, -5, 20, 20));  // middle 0..24, right 24..60
    ASSERT_EQ(two.size(), 2u);
    std::vector<std::string> middle;
    for (const auto& o : two[0].overlays) middle.push_back(o.overlay_texts[0]);
    EXPECT_EQ(middle, (std::vector<std::string>{"left", "far left"}));
    std::size_t total = 0;
    for (const auto& p : two) total += p.overlays.size();
    EXPECT_EQ(total, s.overlays.size());  // none lost, none doubled
}

TEST(TextSpanSplit, WholeCopyOrNothing) {
    const TextSpan s = make_span("abc", 10, 0);  // 10..28, height 10
    const auto inside = s.split(Rect(5, 0, 30, 10));
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].chars.size(), 3u);
    EXPECT_TRUE(s.split(Rect(5, 6, 30, 40)).empty());     // overlap height 4 < 5
    EXPECT_TRUE(s.split(Rect(100, 0, 130, 10)).empty());  // no overlap at all
    // Only a right piece and a middle piece.
    const auto two = s.split(Rect(0, 0, 13, 10));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].chars.size(), 1u);
}

TEST(TextSpanMerge, ReconcilesProvenance) {
    TextSpan a = make_span("ab", 0, 0);
    TextSpan b = make_span("cd", 12, 0);
    a.ocr_line_id = 1;
    a.ocr_text = "line one";
    b.ocr_line_id = 2;
    a.ocr_block_id = 0;
    b.ocr_block_id = 9;
    a.source_font_identity = "F1";
    b.source_font_identity = "F2";
    a.source_horizontal_scale = 0;
    b.source_horizontal_scale = 90;
    a.source_font_size = 10;
    b.source_font_size = 10;
    a.visual_size = -1;
    b.visual_size = 11;
    b.overlays.push_back(TextInlineOverlay{});
    a.font_plan.frozen = true;
    a.font_plan.face = "face-a";
    b.font_plan.frozen = true;
    b.font_plan.face = "face-b";
    a.style.bold = true;

    a.merge(b);
    EXPECT_EQ(a.ocr_line_id, 0u);
    EXPECT_TRUE(a.ocr_text.empty());
    EXPECT_EQ(a.ocr_block_id, 9u);
    EXPECT_TRUE(a.source_font_identity.empty());
    EXPECT_EQ(a.source_horizontal_scale, 90);
    EXPECT_EQ(a.source_font_size, 10.0f);
    EXPECT_EQ(a.visual_size, 11.0f);
    EXPECT_EQ(a.font_plan, ResolvedFontPlanSnapshot{});
    EXPECT_EQ(a.overlays.size(), 1u);
    EXPECT_EQ(code_points(a), U"abcd");
    EXPECT_EQ(a.char_count, 4);
    EXPECT_EQ(a.bbox, Rect(0, 0, 24, 10));
    EXPECT_TRUE(a.style.bold);
    EXPECT_TRUE(b.chars.empty());
    EXPECT_TRUE(b.overlays.empty());
    EXPECT_EQ(b.bbox, Rect());
}

TEST(TextSpanMerge, UnfrozenTakesPlanAndEmptyOtherStopsEarly) {
    TextSpan a = make_span("ab", 0, 0);
    TextSpan b;
    b.font_plan.frozen = true;
    b.font_plan.face = "f";
    b.source_font_identity = "F2";
    b.bbox = Rect(1, 1, 2, 2);
    a.merge(b);
    EXPECT_TRUE(a.font_plan.frozen);
    EXPECT_EQ(a.font_plan.face, "f");
    EXPECT_TRUE(a.source_font_identity.empty());  // stopped before the chars step
    EXPECT_EQ(b.bbox, Rect(1, 1, 2, 2));
}

TEST(TextSpanSplitAtBoundary, CutsBetweenAdvancesNotInkBoxes) {
    // A logo run "LTE": the L's ink reaches past where a raised letter was kerned in, the T's
    // advance starts after it. Origins 96.06, 103.08, 108.61; the E ends at 115.11.
    TextSpan s;
    s.style.italic = true;
    s.is_tab = true;
    const struct {
        char32_t cp;
        float origin, left, right;
    } glyphs[] = {
        {U'L', 96.06f, 96.39f, 101.86f}, {U'T', 103.08f, 103.43f, 109.90f}, {U'E', 108.61f, 108.94f, 115.11f}};
    for (const auto& g : glyphs) {
        Char c = make_char(static_cast<int32_t>(g.cp), g.left, 0, g.right, 7);
        c.origin = {g.origin, 7};
        s.chars.push_back(c);
    }
    s.bbox = union_char_boxes(s.chars);
    const struct {
        float x;
        std::u32string first, second;
        float boundary;
    } cases[] = {
        {101.6f, U"L", U"TE", 103.08f},  // nearer the T's start than the L's: cut before the T
        {100.0f, U"L", U"TE", 103.08f},  // just past the middle of the L's advance
        {107.0f, U"LT", U"E", 108.61f},
        {99.0f, U"", U"", 0.0f},   // before the middle of the L's advance: the run's start
        {114.0f, U"", U"", 0.0f},  // nearest the run's end
    };
    for (const auto& c : cases) {
        float boundary = 0.0f;
        const auto pieces = s.split_at_glyph_boundary(c.x, &boundary);
        if (c.first.empty()) {
            EXPECT_TRUE(pieces.empty()) << c.x;
            continue;
        }
        ASSERT_EQ(pieces.size(), 2u) << c.x;
        EXPECT_EQ(code_points(pieces[0]), c.first) << c.x;
        EXPECT_EQ(code_points(pieces[1]), c.second) << c.x;
        EXPECT_FLOAT_EQ(boundary, c.boundary);
        EXPECT_EQ(pieces[0].bbox, union_char_boxes(pieces[0].chars));
        EXPECT_TRUE(pieces[0].style.italic && pieces[1].style.italic);
        EXPECT_TRUE(pieces[0].is_tab);
        EXPECT_FALSE(pieces[1].is_tab);
    }
    // Without origins the box lefts stand for the advance starts.
    TextSpan no_origin = s;
    for (auto& c : no_origin.chars) c.origin.x = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(no_origin.split_at_glyph_boundary(102.0f).size(), 2u);
    // Rotated and vertical runs are not cut this way.
    TextSpan rotated = s;
    rotated.angle = 0.5f;
    EXPECT_TRUE(rotated.split_at_glyph_boundary(101.6f).empty());
    TextSpan vertical = s;
    vertical.direction = 2;
    EXPECT_TRUE(vertical.split_at_glyph_boundary(101.6f).empty());
}

namespace {

// `got` holds what a full clean-up of the same glyphs makes of them: the same glyphs in the same
// order, the same box and count.
void expect_full_cleanup(const TextSpan& got, const TextSpan& full) {
    EXPECT_EQ(code_points(got), code_points(full));
    EXPECT_EQ(got.bbox, full.bbox);
    EXPECT_EQ(got.char_count, full.char_count);
}

}  // namespace

// A span that takes one glyph at a time is tidied as a full cleanup would tidy it: the same
// glyphs in the same order, the same box and count, whatever the appended glyph is (in order,
// out of order, dropped, of a box that is no box) and however the span reads.
TEST(TextSpanCleanup, CleanupAfterOneAppendedGlyphIsTheFullCleanup) {
    Char empty;                                         // dropped
    Char no_box = make_char('x', 20, 0, 20, 10);        // dropped: invalid and narrow
    Char blank_no_box = make_char(' ', 30, 0, 30, 10);  // kept, adds no box
    Char far_up = make_char('q', 40, -30, 46, -20);
    struct Case {
        const char* name;
        int direction;
        float angle;
        std::vector<Char> start;
        std::vector<Char> appended;
    } cases[] = {
        {"in order",
         1,
         0.0f,
         {make_char('a', 0, 0, 6, 10)},
         {make_char('b', 7, 0, 13, 10), make_char('c', 14, 0, 20, 12)}},
        {"out of order",
         1,
         0.0f,
         {make_char('b', 10, 0, 16, 10)},
         {make_char('a', 0, 0, 6, 10), make_char('c', 20, 0, 26, 10), make_char('B', 12, 1, 14, 9)}},
        {"dropped and boxless", 1, 0.0f, {make_char('a', 0, 0, 6, 10)}, {empty, no_box, blank_no_box, far_up}},
        {"out of order among boxless glyphs",
         1,
         0.0f,
         {blank_no_box},
         {make_char('a', 0, 0, 6, 10), make_char(' ', 8, 0, 8, 10), make_char('b', 2, -4, 5, 14), empty,
          make_char('c', 1, 2, 3, 4)}},
        {"from empty", 0, 0.0f, {}, {blank_no_box, make_char('a', 0, 0, 6, 10), make_char('b', 7, 0, 13, 10)}},
        {"undecided, tall",
         0,
         0.0f,
         {make_char('1', 0, 0, 6, 10)},
         {make_char('2', 1, 12, 7, 22), make_char('0', 0, -12, 6, -2), make_char('3', 30, 24, 36, 34)}},
        {"vertical",
         2,
         0.0f,
         {make_char('2', 0, 20, 10, 30)},
         {make_char('1', 5, 0, 15, 10), make_char('3', 0, 40, 10, 50)}},
        {"rotated",
         0,
         static_cast<float>(M_PI / 2),
         {make_char('b', 0, 20, 10, 30)},
         {make_char('a', 50, 0, 60, 10), make_char('c', 0, 40, 10, 50)}},
        {"thai",
         1,
         0.0f,
         {make_char(0x0E01, 0, 0, 8, 10)},
         {make_char(0x0E01, 10, 0, 18, 10), make_char(0x0E48, 11, -8, 15, -2), make_char(0x0E34, 1, -6, 6, -1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSpan step;
        step.direction = c.direction;
        step.angle = c.angle;
        step.chars = c.start;
        step.cleanup();
        TextSpan full = step;
        for (const Char& added : c.appended) {
            step.chars.push_back(added);
            step.cleanup_after_append();
            full.chars.push_back(added);
            full.cleanup();
            expect_full_cleanup(step, full);
        }
    }
}

TEST(TextSpanCleanup, CleanupAfterInsertedGlyphsIsTheFullCleanup) {
    // Each step puts a block of glyphs at the front or back of a cleaned run and cleans it with
    // what the last clean-up left known; the run must come out as a full clean-up makes it, edge
    // bits included (a zero of either sign is kept as the full union keeps it).
    Char empty;                                   // dropped
    Char no_box = make_char('x', 20, 0, 20, 10);  // dropped: invalid and narrow
    Char minus_zero = make_char('m', -0.0f, 0, 3, 10);
    Char plus_zero = make_char('p', 0.0f, 0, 2, 10);
    struct Step {
        bool at_front;
        std::vector<Char> block;
    };
    struct Case {
        const char* name;
        int direction;
        float angle;
        std::vector<Char> start;
        std::vector<Step> steps;
    } cases[] = {
        {"glyphs appended in order, one at a time",
         1,
         0.0f,
         {make_char('a', 0, 0, 6, 10)},
         {{false, {make_char('b', 7, 0, 13, 10)}},
          {false, {make_char(' ', 13, 0, 15, 10), make_char('c', 15, 0, 21, 12)}}}},
        {"glyphs put in front in order",
         1,
         0.0f,
         {make_char('c', 20, 0, 26, 10)},
         {{true, {make_char('b', 10, 0, 16, 11)}},
          {true, {make_char('a', 0, -1, 6, 10), make_char(' ', 6, 0, 10, 10)}}}},
        {"a block that falls among the others",
         1,
         0.0f,
         {make_char('a', 0, 0, 6, 10), make_char('c', 20, 0, 26, 10)},
         {{false, {make_char('b', 10, 0, 16, 10)}}, {true, {make_char('d', 30, 0, 36, 10)}}}},
        {"dropped glyphs in the block",
         1,
         0.0f,
         {make_char('a', 0, 0, 6, 10)},
         {{false, {empty, no_box}}, {true, {empty}}}},
        {"zeros of both signs at the left edge",
         1,
         0.0f,
         {plus_zero},
         {{true, {minus_zero}}, {false, {make_char('q', 5, 0, 9, 10)}}, {true, {minus_zero}}}},
        {"a run that grows tall turns to the order by tops",
         0,
         0.0f,
         {make_char('1', 0, 0, 6, 10)},
         {{false, {make_char('2', 0, 12, 6, 22)}}, {false, {make_char('0', 0, -12, 6, -2)}}}},
        {"vertical", 2, 0.0f, {make_char('1', 0, 0, 10, 10)}, {{false, {make_char('2', 0, 12, 10, 22)}}}},
        {"rotated",
         0,
         static_cast<float>(M_PI / 2),
         {make_char('b', 0, 20, 10, 30)},
         {{false, {make_char('a', 50, 0, 60, 10)}}, {true, {make_char('c', 0, 40, 10, 50)}}}},
        {"a Thai mark in the block",
         1,
         0.0f,
         {make_char(0x0E01, 0, 0, 8, 10), make_char(0x0E01, 10, 0, 18, 10)},
         {{false, {make_char(0x0E34, 1, -6, 6, -1)}}, {false, {make_char('a', 20, 0, 26, 10)}}}},
    };
    const auto same_bits = [](const Rect& a, const Rect& b) {
        return std::signbit(a.left) == std::signbit(b.left) && std::signbit(a.right) == std::signbit(b.right) && a == b;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSpan step;
        step.direction = c.direction;
        step.angle = c.angle;
        step.chars = c.start;
        SpanCharOrder known = cleanup_span(step);
        TextSpan full = step;
        for (const Step& s : c.steps) {
            const auto at = [&](TextSpan& span) { return s.at_front ? span.chars.begin() : span.chars.end(); };
            step.chars.insert(at(step), s.block.begin(), s.block.end());
            known = cleanup_span_after_insert(step, s.block.size(), s.at_front, known);
            full.chars.insert(at(full), s.block.begin(), s.block.end());
            full.cleanup();
            EXPECT_EQ(code_points(step), code_points(full));
            EXPECT_TRUE(same_bits(step.bbox, full.bbox));
            EXPECT_EQ(step.char_count, full.char_count);
        }
    }
}

// A span cleaned again from what its last clean-up left known, after losing glyphs at its ends
// or none, comes out as a full clean-up makes it: the same glyphs in the same order, the same
// box and count, also when the order it is read in changed (a run whose box turned tall) or
// nothing could be known (a run sorted in full, rotated, or with Thai marks).
TEST(TextSpanCleanup, CleanupAgainIsTheFullCleanup) {
    Char empty;                                         // dropped
    Char blank_no_box = make_char(' ', 30, 0, 30, 10);  // kept, adds no box
    struct Step {
        std::size_t from_front;
        std::size_t from_back;
        int direction;  // -1: left as it is
    };
    struct Case {
        const char* name;
        int direction;
        float angle;
        std::vector<Char> start;
        std::vector<Step> steps;
    } cases[] = {
        {"in order, unchanged and then trimmed",
         1,
         0.0f,
         {make_char(' ', -4, 0, 0, 10), make_char('a', 0, 0, 6, 10), make_char('b', 7, -2, 13, 12),
          make_char(' ', 13, 0, 16, 10)},
         {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {0, 0, -1}}},
        {"dropped and sorted at first",
         1,
         0.0f,
         {make_char('c', 20, 0, 26, 10), empty, make_char('a', 0, 0, 6, 10), make_char('b', 10, 0, 16, 10),
          make_char('d', 30, 0, 36, 14)},
         {{0, 0, -1}, {0, 1, -1}}},
        {"the last glyph moved in at first",
         1,
         0.0f,
         {make_char('a', 0, 0, 6, 10), make_char('c', 20, 0, 26, 10), make_char('b', 10, 0, 16, 10)},
         {{0, 0, -1}, {1, 0, -1}}},
        {"boxless glyphs at the end",
         1,
         0.0f,
         {make_char('a', 0, 0, 6, 10), blank_no_box, blank_no_box},
         {{0, 0, -1}, {0, 1, -1}, {1, 0, -1}}},
        {"no valid box at all", 1, 0.0f, {blank_no_box, make_char(' ', 40, 0, 40, 10)}, {{0, 0, -1}, {0, 1, -1}}},
        {"undecided, read by tops once tall",
         0,
         0.0f,
         {make_char('1', 0, 0, 6, 10), make_char('2', 0, 12, 6, 22), make_char('3', 0, 24, 6, 34)},
         {{0, 0, -1}, {0, 0, 1}, {0, 0, 2}}},
        {"vertical", 2, 0.0f, {make_char('1', 0, 0, 10, 10), make_char('2', 0, 12, 10, 22)}, {{0, 0, -1}, {1, 0, -1}}},
        {"rotated",
         0,
         static_cast<float>(M_PI / 2),
         {make_char('b', 0, 20, 10, 30), make_char('a', 50, 0, 60, 10), make_char('c', 0, 40, 10, 50)},
         {{0, 0, -1}, {0, 1, -1}}},
        {"thai",
         1,
         0.0f,
         {make_char(0x0E01, 0, 0, 8, 10), make_char(0x0E34, 1, -6, 6, -1), make_char(0x0E01, 10, 0, 18, 10)},
         {{0, 0, -1}, {0, 1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSpan again;
        again.direction = c.direction;
        again.angle = c.angle;
        again.chars = c.start;
        TextSpan full = again;
        SpanCleanState state;
        cleanup_span_again(again, state);
        full.cleanup();
        for (const Step& step : c.steps) {
            for (TextSpan* span : {&again, &full}) {
                span->chars.erase(span->chars.begin(),
                                  span->chars.begin() + static_cast<std::ptrdiff_t>(step.from_front));
                span->chars.erase(span->chars.end() - static_cast<std::ptrdiff_t>(step.from_back), span->chars.end());
                if (step.direction >= 0) span->direction = step.direction;
            }
            cleanup_span_again(again, state);
            full.cleanup();
            expect_full_cleanup(again, full);
            EXPECT_EQ(state.count, again.chars.size());
            EXPECT_EQ(state.box, again.bbox);
        }
    }
}

namespace {

// The text of a span is the UTF-8 of its code points in reading order: NUL, negative values,
// surrogates and values above U+10FFFF leave nothing; a right-to-left run drawn left to right
// reads from its right end. A rebuilt text replaces whatever the span held before.
TEST(TextSpanText, RebuiltFromTheCodePoints) {
    struct Case {
        const char* what;
        std::vector<int32_t> code_points;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ASCII", {'a', 'b', 'c'}, "abc"},
        {"no code point", {'a', 0, -1, 'b'}, "ab"},
        {"two bytes between ASCII",
         {'a', 0xE9, 'b'},
         "a\xC3\xA9"
         "b"},
        {"three and four bytes", {0x20AC, 0x1F600}, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"no UTF-8 form", {'a', 0xD800, 0x110000, 'b'}, "ab"},
        {"Hebrew drawn left to right", {0x05D0, 0x05D1}, "\xD7\x91\xD7\x90"},
        {"none", {}, ""},
    };
    for (const Case& c : cases) {
        TextSpan span;
        for (const int32_t cp : c.code_points) {
            Char ch;
            ch.unicode = cp;
            span.chars.push_back(ch);
        }
        span.text = "a longer text the span held before";
        span.rebuild_text();
        EXPECT_EQ(span.text, c.text) << c.what;
    }
}

}  // namespace
