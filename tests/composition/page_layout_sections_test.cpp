// Sections and columns of a page: the column and x-area helpers, column grouping and band
// merging, and the section sweep over a page's blocks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../layout/line_fixtures.h"
#include "composition/page_layout.h"
#include "layout_needs_cases.h"

namespace {

using namespace line_test;
using quarnel::core::PageLayout;
using XAreas = std::vector<std::pair<int, int>>;

// A paragraph block of `lines` lines of text 10 points high, 12 points apart, filling the box
// (left, top) .. (right, ...).
PageObject paragraph(float left, float top, float right, int lines, ObjectType type = kParagraph) {
    // The block's rect is built up from the line boxes, so its bottom follows from the line count:
    // 10 lines from top 100 put the last line at 208 and end the block at 218.
    auto text = std::make_unique<TextObject>();
    for (int i = 0; i < lines; ++i) {
        TextLine l;
        // Width becomes a character count at 5 points a character, with the fraction dropped: 50
        // to 290 gives 48 characters. A width below 5 would give an empty string.
        const int chars = static_cast<int>((right - left) / 5.0f);
        l.spans.push_back(span(std::string(static_cast<std::size_t>(chars), 'a'), left, top + 12.0f * i));
        l.bbox = l.spans.back().bbox;
        text->rect.union_rect(l.bbox);
        text->lines.push_back(std::move(l));
    }
    // The rect is read and the type set while `text` still owns the object. Both must come before
    // the move into `o.content`, which leaves `text` null.
    PageObject o(type, text->rect, 0.9f, -1);
    text->type = type;
    o.content = std::move(text);
    return o;
}

// A bare rectangle without content, enough for the geometry helpers. Tests that send such boxes
// through the section sweep first give them the type kParagraph.
PageObject box(float l, float t, float r, float b) {
    PageObject o;
    o.type = kFat;
    o.rect = Rect(l, t, r, b);
    return o;
}

// The default page is 600 by 800 points, so the usual test columns at 50..290 and 310..550 lie
// inside it with a 20 point gutter between them.
Page page_of(std::vector<PageObject> objects, float width = 600.0f, float height = 800.0f) {
    Page page;
    page.width = width;
    page.height = height;
    page.objects = std::move(objects);
    return page;
}

// ---- column test, column boxes, x areas ----

TEST(PageLayoutHelpers, ColumnTestOfTwoBoxes) {
    struct Case {
        const char* name;
        Rect a, b;
        bool expected;
    };
    // Overlap in x alone is not enough. A centre must also fall inside the other box: 40..60 has
    // its centre 50 inside 0..100, while 90..300 has its centre at 195 and the other box's centre
    // 50 lies left of 90. The second row holds a box whose bottom, 15, is above its top, 20, and
    // expects true where the valid touching pair gives false.
    const Case cases[] = {
        {"touching side by side", Rect(0, 0, 50, 10), Rect(50, 0, 100, 10), false},
        {"touching, one invalid", Rect(0, 0, 50, 10), Rect(50, 20, 100, 15), true},
        {"stacked, touching edge", Rect(0, 0, 50, 10), Rect(10, 10, 60, 20), true},
        {"overlapping, centre inside", Rect(0, 0, 100, 10), Rect(40, 5, 60, 15), true},
        {"overlapping, no centre inside", Rect(0, 0, 100, 10), Rect(90, 5, 300, 15), false},
        {"apart horizontally", Rect(0, 0, 50, 10), Rect(60, 20, 100, 30), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageLayout::rects_share_layout_column(c.a, c.b), c.expected) << c.name;
    }
}

TEST(PageLayoutHelpers, ColumnBoxUnion) {
    std::vector<Rect> boxes{Rect(0, 0, 100, 10), Rect(200, 0, 300, 10)};
    PageLayout::layout_column_rect_union(boxes, Rect(5, 2, 5, 1));  // invalid: nothing
    ASSERT_EQ(boxes.size(), 2u);
    // The new box spans 10..90, inside the x range of the first box, so the two become one with
    // bottom 30. The joined box ends up last in the vector, which is why the untouched box at 200
    // is expected at index 0.
    PageLayout::layout_column_rect_union(boxes, Rect(10, 20, 90, 30));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], Rect(200, 0, 300, 10));
    EXPECT_EQ(boxes[1], Rect(0, 0, 100, 30));
}

TEST(PageLayoutHelpers, XAreasAreSortedAndNeverOverlapOrInvert) {
    struct Case {
        const char* name;
        XAreas in, out;
    };
    // Areas come out ordered by left edge. For the overlap, 10..50 and 40..90 share 40..50, whose
    // midpoint is 45: the first area then ends at 45 and the second starts at 46, so the two no
    // longer share a coordinate.
    const Case cases[] = {
        {"overlap cut at the midpoint", {{40, 90}, {10, 50}}, {{10, 45}, {46, 90}}},
        // An area inside its predecessor is taken in whole, not cut into (0, 55) and an inverted (56, 20).
        {"area inside its predecessor", {{0, 100}, {10, 20}}, {{0, 100}}},
        {"inverted area dropped", {{10, 50}, {80, 60}, {100, 120}}, {{10, 50}, {100, 120}}},
        {"duplicates", {{10, 50}, {10, 50}}, {{10, 50}}},
        {"apart", {{100, 120}, {10, 50}}, {{10, 50}, {100, 120}}},
    };
    for (const auto& c : cases) {
        // The cases are const and the helper rewrites its argument in place, so it works on a
        // copy.
        XAreas areas = c.in;
        PageLayout::normalize_layout_x_area_overlaps(areas);
        EXPECT_EQ(areas, c.out) << c.name;
        for (const auto& a : areas) EXPECT_LE(a.first, a.second) << c.name;
    }
    // A gap runs from the right end of one area to the left end of the next. Areas cut at a
    // midpoint therefore still yield a gap one unit wide, here 45..46, and a single area yields
    // none.
    EXPECT_EQ(PageLayout::get_gaps_from_columns({{10, 45}, {46, 90}, {120, 200}}), (XAreas{{45, 46}, {90, 120}}));
    EXPECT_TRUE(PageLayout::get_gaps_from_columns({{10, 45}}).empty());
}

TEST(PageLayoutHelpers, SectionCutTestAndReadingOrder) {
    // The cut at 20 lies between top 10.5 and bottom 40.7 and crosses the block, while the cut at
    // 10 lies above it. The third check uses a block whose right edge, 101, matches no entry in
    // `rects`: it is not counted although the cut at 20 runs through it.
    const std::vector<Rect> rects{Rect(0, 10.5f, 100, 40.7f)};
    EXPECT_TRUE(PageLayout::section_cut_crosses_block(20, rects, box(0, 10.5f, 100, 40.7f)));
    EXPECT_FALSE(PageLayout::section_cut_crosses_block(10, rects, box(0, 10.5f, 100, 40.7f)));
    EXPECT_FALSE(PageLayout::section_cut_crosses_block(20, rects, box(0, 10.5f, 101, 40.7f)));

    // Same-line blocks by left edge, otherwise by top; the comparison is not transitive, and
    // sorting many such blocks must stay in bounds.
    std::vector<PageObject> blocks{box(300, 100, 400, 110), box(0, 50, 100, 60), box(0, 100, 100, 110)};
    PageLayout::sort_section_blocks(blocks);
    EXPECT_EQ(blocks[0].rect.top, 50);
    EXPECT_EQ(blocks[1].rect.left, 0);
    EXPECT_EQ(blocks[2].rect.left, 300);
    std::vector<PageObject> many;
    // The remainders scatter left edges over 0..499 and tops over 0..96, with heights from 8 to
    // 12, so many blocks overlap their neighbours in y only partly. One block can then share a
    // line with two others that do not share a line with each other, and std::sort has undefined
    // behaviour when its comparison is inconsistent in that way.
    for (int i = 0; i < 400; ++i)
        many.push_back(box(float((i * 37) % 500), float((i * 13) % 97), float((i * 37) % 500 + 20),
                           float((i * 13) % 97 + 8 + i % 5)));
    PageLayout::sort_section_blocks(many);
    // Just the count is checked, since a non-transitive comparison settles no single correct
    // order.
    EXPECT_EQ(many.size(), 400u);
}

TEST(PageLayoutHelpers, SectionFromColumn) {
    // With no blocks the section still reports one column although its column list is empty, and
    // its space above stays 0 despite the 10.0f passed in. Code that loops up to column_count
    // cannot assume `columns` has that many entries.
    const auto empty = PageLayout::create_section(3, Column{}, 10.0f, nullptr);
    EXPECT_EQ(empty.column_count, 1);
    EXPECT_TRUE(empty.columns.empty());
    EXPECT_TRUE(empty.rect.is_zero());
    EXPECT_EQ(empty.space_above, 0.0f);

    Column c;
    // The first and third boxes stack at 50..290 and form one column from 100 to 700 beside the
    // box at 310..550. The space above is the section's top less the third argument: 100 - 90 =
    // 10.
    c.objects = {box(50, 100, 290, 300), box(310, 100, 550, 700), box(50, 310, 290, 700)};
    const auto s = PageLayout::create_section(2, c, 90.0f, nullptr);
    EXPECT_EQ(s.column_count, 2);
    ASSERT_EQ(s.columns.size(), 2u);
    EXPECT_EQ(s.columns[0].rect, Rect(50, 100, 290, 700));
    EXPECT_EQ(s.columns[1].rect, Rect(310, 100, 550, 700));
    // The columns carry their rectangles but no blocks at this stage, so a caller cannot read a
    // column's content from a section built this way.
    EXPECT_TRUE(s.columns[0].objects.empty());
    EXPECT_EQ(s.rect, Rect(50, 100, 550, 700));
    EXPECT_EQ(s.space_above, 10.0f);
}

// ---- column grouping and band merging ----

TEST(PageLayoutColumns, GroupingRejoinsStackedColumnGroups) {
    // Two side-by-side columns whose left column broke into pieces around a wide block of the
    // right column's height.
    const std::vector<PageObject> blocks{box(50, 100, 290, 200), box(310, 100, 550, 400), box(50, 300, 290, 400),
                                         box(50, 210, 200, 290)};
    auto groups = PageLayout::group_by_columns(blocks);
    ASSERT_EQ(groups.size(), 2u);
    // Sorting by left edge fixes which group is which before the checks by index, so the test does
    // not depend on the order in which grouping returns them.
    PageLayout::sort_blocks_by_left(groups);
    EXPECT_EQ(groups[0].rect, Rect(50, 100, 290, 400));
    EXPECT_EQ(groups[1].rect, Rect(310, 100, 550, 400));
    EXPECT_EQ(groups[0].type, kUnknow);
    EXPECT_EQ(PageLayout::group_by_columns({box(1, 2, 3, 4)}).size(), 1u);
}

TEST(PageLayoutColumns, RowsAndMergeability) {
    // The first two boxes overlap in y, 0..10 against 5..15, and share a row. The third starts at
    // 40, below both, and opens a second one.
    std::vector<PageObject> blocks{box(0, 0, 10, 10), box(20, 5, 30, 15), box(0, 40, 10, 50)};
    const auto rows = PageLayout::group_by_rows(blocks);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[1].size(), 1u);
    // Intervals may differ in their ends as long as they pair up: 60..280 lies in 50..290 and
    // 320..540 in 310..550. One interval of 50..550 covers both columns and pairs with neither,
    // and two empty lists count as mergeable.
    EXPECT_TRUE(PageLayout::is_mergeable({{50, 290}, {310, 550}}, {{60, 280}, {320, 540}}));
    EXPECT_FALSE(PageLayout::is_mergeable({{50, 550}}, {{50, 290}, {310, 550}}));
    EXPECT_TRUE(PageLayout::is_mergeable({}, {}));
}

TEST(PageLayoutColumns, BandMerging) {
    auto band = [](std::vector<PageObject> blocks) { return PageLayout::get_prepare_column_object(blocks); };
    {
        // Two two-column bands merge into one band of two column groups.
        std::vector<Column> bands{band({box(50, 100, 290, 300), box(310, 100, 550, 300)}),
                                  band({box(50, 310, 290, 700), box(310, 310, 550, 700)})};
        // Merging edits the vector in place: bands that join leave one entry, whose rect covers
        // them all, here 100..300 and 310..700 giving 100..700. Indexes into the vector taken
        // before the call no longer hold afterwards.
        PageLayout::merge_columns(bands);
        ASSERT_EQ(bands.size(), 1u);
        ASSERT_EQ(bands[0].objects.size(), 2u);
        EXPECT_EQ(bands[0].objects[0].rect, Rect(50, 100, 290, 700));
        EXPECT_EQ(bands[0].rect, Rect(50, 100, 550, 700));
    }
    {
        // A full-width band and a two-column band stay apart.
        std::vector<Column> bands{band({box(50, 50, 550, 80)}),
                                  band({box(50, 100, 290, 700), box(310, 100, 550, 700)})};
        PageLayout::merge_columns(bands);
        ASSERT_EQ(bands.size(), 2u);
    }
    {
        // A band without intervals is not output when the next band starts a new run; the last
        // band always is.
        std::vector<Column> bands{band({box(5, 5, 1, 1)}), band({box(50, 100, 550, 200)})};
        PageLayout::merge_columns(bands);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_EQ(bands[0].rect, Rect(50, 100, 550, 200));
    }
    {
        // One band whose blocks are each alone in their row collapses into one block.
        std::vector<Column> bands{band({box(50, 100, 290, 200), box(310, 300, 550, 400)})};
        // The rows are 100..200 and 300..400, so nothing stands side by side within this one band,
        // and the result is the union of both blocks. The staggered bands in the next test end
        // differently: there the columns show up across several bands and are kept apart.
        PageLayout::merge_columns(bands);
        ASSERT_EQ(bands[0].objects.size(), 1u);
        EXPECT_EQ(bands[0].objects[0].rect, Rect(50, 100, 550, 400));
    }
}

TEST(PageLayoutColumns, BandsOfOneColumnStructureRejoin) {
    auto band = [](std::vector<PageObject> blocks) { return PageLayout::get_prepare_column_object(blocks); };
    // Both columns get the same top and bottom, so the cases below vary just the heights and what
    // stands between the bands. The gutter is 290..310 throughout.
    const auto two_columns = [&](float top, float bottom) {
        return band({box(50, top, 290, bottom), box(310, top, 550, bottom)});
    };
    struct Case {
        const char* name;
        std::vector<Column> bands;
        std::size_t expected_bands;
    };
    // The expected number is the count of bands left after merging. What decides most cases is
    // whether a block spans the gutter: 320..540 stays in the right column and lets its neighbours
    // join, while 50..550 crosses 290..310 and splits the run, even at a height of 10. In the last
    // case, 50..150 and 200..290 both lie inside the left column, so their own gap at 150..200
    // does not match the run's gutter.
    const std::vector<Case> cases{
        {"a band filling only the right column",
         {two_columns(100, 200), band({box(320, 210, 540, 230)}), two_columns(240, 400)},
         1},
        {"a line filling only the left column first", {band({box(50, 60, 120, 72)}), two_columns(100, 400)}, 1},
        {"narrow columns of different counts",
         {band({box(50, 60, 60, 90), box(80, 60, 200, 90)}), band({box(80, 100, 200, 130)}),
          band({box(50, 140, 60, 170), box(80, 140, 200, 170)})},
         3},
        {"a band without blocks", {two_columns(100, 200), band({}), two_columns(240, 400)}, 1},
        {"a list marker and a page number set a few points apart",
         {band({box(50, 60, 120, 70), box(540, 60, 550, 70)}), two_columns(100, 200),
          band({box(50, 210, 55, 220), box(60, 210, 290, 220), box(310, 210, 550, 220)}), two_columns(240, 400)},
         1},
        {"a running head whose page number stands beyond the right column's short first line",
         {band({box(73, 93, 186, 102), box(488, 94, 498, 101)}),
          band({box(83, 128, 220, 137), box(317, 128, 427, 137)}),
          band({box(94, 140, 266, 211), box(306, 140, 493, 211)})},
         1},
        {"slivers of a line set in pieces",
         {two_columns(100, 200), band({box(306, 205, 358, 206), box(407, 205, 475, 207)}), two_columns(210, 400)},
         1},
        {"a full-width band between",
         {two_columns(100, 200), band({box(50, 210, 550, 230)}), two_columns(240, 400)},
         3},
        {"a full-width line between",
         {two_columns(100, 200), band({box(50, 210, 550, 220)}), two_columns(240, 400)},
         3},
        {"a full-width line above two columns cut line by line",
         {band({box(50, 50, 550, 60)}), two_columns(100, 112), two_columns(114, 126), two_columns(128, 140)},
         2},
        {"a one-column run and a two-column band", {band({box(50, 100, 550, 200)}), two_columns(240, 400)}, 2},
        {"a two-column band inside one column of the run",
         {two_columns(100, 200), band({box(50, 210, 150, 230), box(200, 210, 290, 230)})},
         2},
    };
    // Each case is copied because merging rewrites the bands and the list is const.
    for (Case c : cases) {
        PageLayout::merge_columns(c.bands);
        EXPECT_EQ(c.bands.size(), c.expected_bands) << c.name;
    }

    // Two columns joined across bands keep apart also when no block of one shares a row with a
    // block of the other.
    std::vector<Column> staggered{band({box(50, 100, 290, 150)}), band({box(310, 160, 550, 200)}),
                                  band({box(50, 210, 290, 250)}), band({box(310, 260, 550, 300)})};
    PageLayout::merge_columns(staggered);
    ASSERT_EQ(staggered.size(), 1u);
    ASSERT_EQ(staggered[0].objects.size(), 2u);
    EXPECT_EQ(staggered[0].objects[0].rect, Rect(50, 100, 290, 250));
    EXPECT_EQ(staggered[0].objects[1].rect, Rect(310, 160, 550, 300));

    // A band whose grouping stacked a block of each column into one box spanning the gutter joins
    // by the blocks it was made from, and the run is regrouped from those blocks.
    const std::vector<std::vector<PageObject>> blocks{{box(50, 100, 290, 200), box(310, 100, 550, 200)},
                                                      {box(320, 210, 540, 220), box(50, 225, 120, 235)},
                                                      {box(50, 240, 290, 400), box(310, 240, 550, 400)}};
    std::vector<Column> bands;
    for (const auto& b : blocks) bands.push_back(band(b));
    // The middle band's blocks sit at 210..220 and 225..235, share no row and collapse into one
    // box. This check makes sure the case is really reached, because a band of two groups would
    // not need the source blocks to join.
    ASSERT_EQ(bands[1].objects.size(), 1u);  // the stacked box
    PageLayout::merge_columns(bands, blocks);
    ASSERT_EQ(bands.size(), 1u);
    ASSERT_EQ(bands[0].objects.size(), 2u);
    EXPECT_EQ(bands[0].objects[0].rect, Rect(50, 100, 290, 400));
    EXPECT_EQ(bands[0].objects[1].rect, Rect(310, 100, 550, 400));

    // When the run starts with such a band, a full-width line below the columns still stays apart.
    const std::vector<std::vector<PageObject>> masthead{{box(50, 50, 160, 90), box(320, 95, 550, 100)},
                                                        {box(50, 110, 290, 400), box(310, 110, 550, 400)},
                                                        {box(50, 420, 500, 430)}};
    bands.clear();
    for (const auto& b : masthead) bands.push_back(band(b));
    ASSERT_EQ(bands[0].objects.size(), 1u);
    PageLayout::merge_columns(bands, masthead);
    ASSERT_EQ(bands.size(), 2u);
    // Two groups here show that the first band was regrouped from its blocks and did not keep its
    // collapsed box.
    EXPECT_EQ(bands[0].objects.size(), 2u);
    EXPECT_EQ(bands[1].rect, Rect(50, 420, 500, 430));
}

// ---- the section sweep ----

TEST(PageLayoutSections, EmptyOrMarginOnlyPageGetsNoSection) {
    Page empty = page_of({});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, empty);
    EXPECT_TRUE(empty.sections.empty());

    // Both blocks lie inside the page and have valid boxes, so it is their header and footer types
    // that keep them from forming a section.
    Page margins = page_of({paragraph(50, 20, 300, 1, kHeader), paragraph(50, 770, 300, 1, kFooter)});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, margins);
    EXPECT_TRUE(margins.sections.empty());
}

TEST(PageLayoutSections, SingleColumnOfParagraphsIsOneSection) {
    // The paragraphs end at 134, 196 and 232, which leaves gaps of 16 and 14 points. Vertical
    // space between blocks of the same width does not start a new section.
    Page page = page_of({paragraph(50, 100, 550, 3), paragraph(50, 150, 550, 4), paragraph(50, 210, 550, 2)});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 1u);
    ASSERT_EQ(page.sections[0].columns.size(), 1u);
    EXPECT_EQ(page.sections[0].columns[0].rect.left, 50.0f);
    EXPECT_EQ(page.sections[0].columns[0].rect.right, 550.0f);
}

TEST(PageLayoutSections, TwoColumnPageIsOneSectionOfTwoColumns) {
    // The left column breaks between 218 and 230, while the right block runs unbroken from 100 to
    // 398. The break must not split the section, since the right column continues beside it.
    Page page = page_of({paragraph(50, 100, 290, 10), paragraph(310, 100, 550, 25), paragraph(50, 230, 290, 14)});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 1u);
    const auto& s = page.sections[0];
    ASSERT_EQ(s.columns.size(), 2u);
    EXPECT_EQ(s.columns[0].rect.left, 50.0f);
    EXPECT_EQ(s.columns[0].rect.right, 290.0f);
    EXPECT_EQ(s.columns[1].rect.left, 310.0f);
    EXPECT_EQ(s.columns[1].rect.right, 550.0f);
}

TEST(PageLayoutSections, TwoColumnsOfItemsEndingAtManyHeightsAreOneSection) {
    // Paragraphs and list items of two columns (a changelog page) that begin and end at many
    // different heights, under a running head whose page number stands right of the right column.
    const float boxes[][4] = {
        {74, 93, 186, 103},   {488, 94, 498, 101},  {74, 125, 142, 138},  {74, 161, 179, 171},  {306, 162, 490, 172},
        {74, 181, 274, 236},  {317, 174, 475, 184}, {317, 186, 457, 195}, {297, 202, 345, 211}, {306, 218, 486, 227},
        {317, 230, 334, 239}, {74, 241, 274, 262},  {306, 244, 479, 252}, {74, 265, 274, 308},  {297, 269, 384, 279},
        {297, 288, 365, 295}, {306, 304, 488, 311}, {317, 316, 419, 325}, {74, 328, 142, 337},  {297, 332, 337, 341},
        {74, 349, 274, 405},  {306, 348, 486, 357}, {318, 360, 421, 369}, {297, 386, 384, 396}, {297, 404, 365, 412},
        {74, 411, 101, 415},  {306, 420, 488, 429}, {74, 436, 154, 445},  {317, 432, 495, 454}, {74, 456, 258, 464},
        {317, 456, 486, 466}, {84, 468, 146, 477},  {297, 472, 345, 481}, {306, 488, 497, 497}, {74, 496, 117, 507},
        {306, 502, 480, 511}, {74, 516, 160, 526},  {306, 516, 468, 525}, {74, 535, 129, 544},  {297, 532, 345, 541},
        {83, 556, 88, 557},   {94, 551, 239, 561},  {306, 548, 464, 557}, {317, 560, 386, 567}, {94, 566, 129, 571},
        {83, 578, 242, 587},  {94, 590, 266, 611},  {297, 586, 384, 595}, {297, 604, 365, 612}, {83, 616, 268, 636},
        {306, 620, 485, 629}, {317, 632, 493, 654}, {74, 654, 160, 664},  {306, 658, 493, 667}, {74, 674, 142, 681},
        {317, 670, 442, 679}, {83, 690, 274, 699},  {297, 686, 345, 695}, {94, 702, 224, 724},  {306, 702, 487, 711},
        {317, 714, 451, 723}};
    std::vector<PageObject> objects;
    for (const auto& b : boxes) {
        // The line count is estimated at 11 points a line and held to at least one: 181..236 is 55
        // points high and gives 5 lines, while the sliver at 556..557 would give none.
        PageObject o = paragraph(b[0], b[1], b[2], std::max(1, static_cast<int>((b[3] - b[1]) / 11.0f)));
        o.rect = Rect(b[0], b[1], b[2], b[3]);
        objects.push_back(std::move(o));
    }
    Page page = page_of(std::move(objects), 612.0f, 792.0f);
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 1u);
    const auto& s = page.sections[0];
    ASSERT_EQ(s.columns.size(), 2u);
    // The limits follow from the data: no left block reaches past 274 and no right block starts
    // before 297. Columns that kept to these limits have not absorbed a block from the other side.
    EXPECT_LE(s.columns[0].rect.right, 275.0f);
    EXPECT_GE(s.columns[1].rect.left, 297.0f);
}

TEST(PageLayoutSections, FullWidthTitleAboveTwoColumnsGivesTwoSections) {
    // The title spans 50..550 and ends at 72, above the columns that start at 100. It covers the
    // gutter, so it cannot share a section with them.
    Page page = page_of({paragraph(50, 50, 550, 2, kTitle), paragraph(50, 100, 290, 10), paragraph(310, 100, 550, 25),
                         paragraph(50, 230, 290, 14)});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 2u);
    EXPECT_EQ(page.sections[0].columns.size(), 1u);
    EXPECT_EQ(page.sections[1].columns.size(), 2u);
    EXPECT_LE(page.sections[0].rect.bottom, page.sections[1].rect.top);
}

TEST(PageLayoutSections, TitleBetweenTwoColumnBandsGivesThreeSections) {
    // The title at 200..222 separates columns ending at 168 from columns starting at 250. The
    // bands above and below have identical column edges, yet they must not be joined across it.
    Page page = page_of({paragraph(50, 50, 290, 10), paragraph(310, 50, 550, 10), paragraph(50, 200, 550, 2, kTitle),
                         paragraph(50, 250, 290, 10), paragraph(310, 250, 550, 10)});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 3u);
    EXPECT_EQ(page.sections[0].columns.size(), 2u);
    EXPECT_EQ(page.sections[1].columns.size(), 1u);
    EXPECT_EQ(page.sections[2].columns.size(), 2u);
}

TEST(PageLayoutSections, FloatingFiguresAndRotatedTextTakeNoPart) {
    // Each extra block stands clear of the paragraph at 50..290: the figure starts at 300, the
    // rotated texts lie at 10..30 and 560..580. Any of them taken into the sweep would add a
    // column and break the expected count of one.
    PageObject figure(kFigure, Rect(300, 300, 550, 500), 0.9f);
    PageObject rotated = paragraph(10, 100, 30, 3);
    rotated.get_text()->text_angle = 1.5708f;
    PageObject rotated_lines = paragraph(560, 100, 580, 3);
    rotated_lines.get_text()->lines[0].angle = 1.5708f;  // no angle of its own: its first line's
    Page page = page_of({paragraph(50, 100, 290, 30), figure, rotated, rotated_lines});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 1u);
    EXPECT_EQ(page.sections[0].columns.size(), 1u);
    // HTML keeps floating figures in the flow.
    Page html = page_of({paragraph(50, 100, 290, 30), figure});
    PageLayout::get_page_sections(qel_test::kFlowingNeeds, html);
    ASSERT_EQ(html.sections.size(), 1u);
    // The same figure now takes part and makes the second column, so it is the needs passed in
    // that decide, not the figure's position or type alone.
    EXPECT_EQ(html.sections[0].columns.size(), 2u);
}

TEST(PageLayoutSections, NarrowBlocksWidenAndMarginLeftStartsTheBand) {
    // The paragraph is nominally 5 points wide, from 100 to 105, but its column comes out 15
    // points wide.
    Page page = page_of({paragraph(100, 100, 105, 3)});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 1u);
    EXPECT_EQ(page.sections[0].columns[0].rect.right - page.sections[0].columns[0].rect.left, 15.0f);

    Page margin = page_of({paragraph(100, 100, 300, 3)});
    margin.margin_left = 72.0f;
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, margin);
    ASSERT_EQ(margin.sections.size(), 1u);
    // The text starts at 100, yet the column starts at the page's left margin of 72. A column's
    // left edge is therefore not always the left edge of a block.
    EXPECT_EQ(margin.sections[0].columns[0].rect.left, 72.0f);
}

TEST(PageLayoutSections, BlocksOutsideThePageAndThinPages) {
    // Every block thinner than a point at one y: a y set of one value makes no band.
    Page thin = page_of({box(50, 100.2f, 300, 100.7f), box(320, 100.1f, 500, 100.9f)});
    // The replacement is built from `o.rect` before the assignment overwrites `o`, so the
    // coordinates survive the change of type.
    for (auto& o : thin.objects) o = PageObject(kParagraph, o.rect, 0.9f);
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, thin);
    EXPECT_TRUE(thin.sections.empty());

    // A block reaching beyond the page's right edge joins a band only at the last y.
    Page page = page_of({paragraph(50, 100, 290, 3), paragraph(310, 100, 650, 3)});
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    ASSERT_EQ(page.sections.size(), 1u);
    EXPECT_EQ(page.sections[0].columns.size(), 2u);
    // The page is 600 wide and the block ends at 650. The section keeps the full extent and is not
    // clipped to the page.
    EXPECT_EQ(page.sections[0].rect.right, 650.0f);
}

TEST(PageLayoutSections, HostileCoordinatesStayDefined) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Layout x areas are pairs of int, and converting NaN, an infinity or a value such as 1e30 to
    // int is undefined in C++. The ordinary paragraph at the end gives the sweep something valid
    // to find among these.
    Page page =
        page_of({box(nan, 10, 100, 20), box(0, -inf, inf, 30), box(50, 1e30f, 60, 2e30f), paragraph(50, 100, 300, 2)});
    for (auto& o : page.objects) {
        if (!o.content) o.type = kParagraph;
    }
    PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
    // The check asks for at least one section without fixing how many, since the odd boxes may
    // affect the division.
    EXPECT_FALSE(page.sections.empty());
}

}  // namespace

namespace {

// The line tops are independent of the box `r`, so a test can place a list whose box begins well
// above its first line. The lines are 10 points high, take the box's full width and all go into a
// single item.
PageObject list_block(Rect r, std::vector<float> line_tops) {
    PageObject o(kOrderedList, r, 0.9f);
    TextObject item;
    for (float t : line_tops) {
        TextLine line;
        line.bbox = Rect(r.left, t, r.right, t + 10);
        item.lines.push_back(line);
    }
    o.get_list()->item_texts.push_back(item);
    return o;
}

TEST(PageLayoutSections, ListsAreNotCutBetweenTheirLines) {
    // The column structure changes at y = 250, where a paragraph starts beside a list whose box
    // reaches up into the full-width paragraph above.
    {
        // Every line of the list lies below the cut: the whole list moves below it.
        Page page = page_of(
            {box(50, 100, 550, 200), list_block(Rect(50, 150, 290, 400), {300, 312, 380}), box(310, 250, 550, 400)});
        // The plain boxes become paragraphs here. Testing for missing content leaves the list
        // alone, since replacing it would lose the line boxes the cut depends on.
        for (auto& o : page.objects) {
            if (!o.content) o = PageObject(kParagraph, o.rect, 0.9f);
        }
        PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
        ASSERT_EQ(page.sections.size(), 2u);
        EXPECT_EQ(page.sections[0].columns.size(), 1u);
        ASSERT_EQ(page.sections[1].columns.size(), 2u);
        // The list's box started at 150, but its first line is at 300, below the cut at 250. Its
        // column therefore begins at 250 and the empty upper part of the box is given up.
        EXPECT_EQ(page.sections[1].columns[0].rect, Rect(50, 250, 290, 400));
    }
    {
        // A line of the list lies above the cut: the band grows over the list instead of cutting it.
        Page page = page_of({box(50, 100, 550, 200), list_block(Rect(50, 150, 290, 400), {180, 300, 312, 380}),
                             box(310, 250, 550, 400)});
        for (auto& o : page.objects) {
            if (!o.content) o = PageObject(kParagraph, o.rect, 0.9f);
        }
        PageLayout::get_page_sections(qel_test::kRunningTextNeeds, page);
        ASSERT_EQ(page.sections.size(), 1u);
        // The line at 180 lies above 250, so moving the list down would leave that line outside
        // its box. The single section instead runs from the paragraph's top at 100 to the list's
        // bottom at 400.
        EXPECT_EQ(page.sections[0].rect, Rect(50, 100, 550, 400));
    }
}

}  // namespace
