// The page layout driver: sections of an empty page, dropped blocks, page-number dots, and the
// promise that every block of a page ends in one section, frame or band.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "composition/page_layout.h"
#include "layout_needs_cases.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;

// The loop runs the same empty page through three sets of format needs, because the fallback
// section must not depend on the output format. SCOPED_TRACE puts the format's name into a failure
// message, which the shared assertions would not show.
TEST(PageLayoutDriver, EmptyPageGetsOneSectionAndColumnAtTheDefaultMargins) {
    for (const auto& [name, needs] :
         {std::pair{"Word", qel_test::kWordFlowNeeds}, std::pair{"HTML", qel_test::kFlowingNeeds},
          std::pair{"text", qel_test::kRunningTextNeeds}}) {
        SCOPED_TRACE(name);
        Page page = letter_page();
        PageLayout::process_page_layout(needs, page, false, nullptr, nullptr);
        // A fatal check, since the next line indexes sections[0]; a failure here leaves the whole
        // test, so the formats after it are not run.
        ASSERT_EQ(page.sections.size(), 1u);
        const Section& section = page.sections[0];
        EXPECT_EQ(section.column_count, 1);
        ASSERT_EQ(section.columns.size(), 1u);
        // The margins are 63.6 at the sides and 50.8 at top and bottom, so on a 612 by 792 page
        // the rect ends at x 548.4 and y 741.2.
        const Rect expected(63.6f, 50.8f, 612.0f - 63.6f, 792.0f - 50.8f);
        EXPECT_EQ(section.rect, expected);
        EXPECT_EQ(section.columns[0].rect, expected);
        EXPECT_TRUE(section.columns[0].objects.empty());
        // The default margins go into the section alone; the page's content rect stays zero
        // because no block gave it an extent.
        EXPECT_TRUE(page.content_rect.is_zero());
        EXPECT_TRUE(page.fat_objects.empty());
    }
}

TEST(PageLayoutDriver, DegenerateBlocksAreDroppedButImagesNeverAre) {
    Page page = letter_page();
    page.objects.push_back(image_block(Rect(), 7));                                  // invalid rect, kept
    page.objects.push_back(PageObject(kStandardTable, Rect(), 0.9f));                // invalid rect, dropped
    page.objects.push_back(PageObject(kParagraph, Rect(100, 100, 200, 120), 0.9f));  // no lines, dropped
    page.objects.push_back(text_block({{"Kept", 100}}, 100));
    PageLayout::process_page_layout(qel_test::kFlowingNeeds, page, false, nullptr, nullptr);

    Inventory inv = inventory_of_blocks(page);
    // A lost picture reads as 0 here, because operator[] inserts a zero count for an id that is
    // missing.
    EXPECT_EQ(inv.pictures[7], 1);
    EXPECT_EQ(inv.glyphs.size(), 4u);
    // The inventory counts glyphs and pictures but no tables, so the dropped table has to be
    // looked for by hand in the columns and frames.
    int tables = 0;
    for (const auto& s : page.sections)
        for (const auto& c : s.columns)
            for (const auto& b : c.objects) tables += b.get_table() != nullptr;
    for (const auto& f : page.fat_objects)
        for (const auto& b : f.objects) tables += b.get_table() != nullptr;
    EXPECT_EQ(tables, 0);
    // The image stands in no column: it ends as a frame of its own.
    ASSERT_EQ(page.fat_objects.size(), 1u);
    EXPECT_TRUE(page.fat_objects[0].is_single_column);
}

TEST(PageLayoutDriver, DemotedMarginBlocksBecomeParagraphs) {
    Page page = letter_page();
    page.objects.push_back(text_block({{"12", 760}}, 300, kPageNumber));
    page.objects.push_back(text_block({{"Report", 20}}, 300, kHeader));
    // The third argument is true here and false in the other tests of this file; with it set, the
    // page number and the header must go into the flow instead of the bands.
    PageLayout::process_page_layout(qel_test::kFlowingNeeds, page, true, nullptr, nullptr);
    for (const auto& s : page.sections)
        for (const auto& c : s.columns)
            for (const auto& b : c.objects) EXPECT_EQ(b.type, kParagraph);
    EXPECT_TRUE(page.headers.empty());
    EXPECT_TRUE(page.footers.empty());
}

TEST(PageLayoutDriver, PageWideAndPageHighPicturesDoNotWidenTheContent) {
    struct Case {
        const char* name;
        // A banner from 2 to 610 leaves 2 points free on each side and must still count as
        // page-wide, while the picture from 20 to 90 is ordinary content and pulls the left margin
        // out to 20.
        Rect picture;
        float margin_left;  // expected
    };
    // The text covers x 100..150; margins follow the content's horizontal extent.
    const Case cases[] = {
        {"page background", Rect(0, 0, 612, 792), 100.0f},
        {"full-width banner", Rect(2, 300, 610, 400), 100.0f},
        {"narrow picture at the left edge", Rect(20, 300, 90, 400), 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = letter_page();
        page.objects.push_back(text_block({{"Body text!", 200}}, 100));
        page.objects.push_back(image_block(c.picture, 1));
        PageLayout::process_page_layout(qel_test::kFlowingNeeds, page, false, nullptr, nullptr);
        EXPECT_FLOAT_EQ(page.margin_left, c.margin_left);
        EXPECT_FLOAT_EQ(page.sections.front().rect.left, c.margin_left);
        // The right margin is measured from the page's right edge, 612 - 150 = 462. It is the same
        // in all three cases, since the narrow picture ends at 90, left of the text's end.
        EXPECT_FLOAT_EQ(page.margin_right, 612.0f - 150.0f);
    }
}

// The cases fix both limits of the merge. On the right, a dot at 326 is 16 points from the
// number's end at 310 and joins, while one at 327 is 17 away and does not. The two left dots both
// end at 298, so the width of 5 alone keeps the last one out.
TEST(PageLayoutDriver, MiddleDotsBesideAPageNumberJoinIt) {
    struct Case {
        const char* name;
        float dot_x;
        float dot_width;
        bool joins;
        bool before;  // the dot's spans come first
    };
    // The number "12" covers x 300..310, y 760..770.
    const Case cases[] = {
        {"left, touching", 295.0f, 3.0f, true, true},
        {"right, 16 away", 326.0f, 3.0f, true, false},
        {"right, 17 away", 327.0f, 3.0f, false, false},
        {"left, 5 wide", 293.0f, 5.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = letter_page();
        page.objects.push_back(text_block({{"12", 760}}, 300, kPageNumber));
        page.objects.push_back(dot_block(c.dot_x, 763.0f, c.dot_width));
        PageLayout::merge_page_number_dots(page);
        // A joined dot's block is taken out of the list, so one block is left; a refused dot stays
        // as a block of its own.
        ASSERT_EQ(page.objects.size(), c.joins ? 1u : 2u);
        const TextObject& number = *page.objects[0].get_text();
        if (!c.joins) {
            EXPECT_EQ(number.lines[0].spans.size(), 1u);
            continue;
        }
        ASSERT_EQ(number.lines[0].spans.size(), 2u);
        // 0xB7 is the Unicode middle dot. Its span stands before or after the number's span to
        // match the reading order from left to right.
        EXPECT_EQ(number.lines[0].spans[c.before ? 0 : 1].chars[0].unicode, 0xB7);
        EXPECT_LE(page.objects[0].rect.left, std::min(300.0f, c.dot_x));
        EXPECT_GE(page.objects[0].rect.right, std::max(310.0f, c.dot_x + c.dot_width));
    }
}

TEST(PageLayoutDriver, DotsOnBothSidesJoinOneNumber) {
    Page page = letter_page();
    // The right dot is listed first and the left one last, so the span order checked below has to
    // come from the x positions and not from the order of the blocks.
    page.objects.push_back(dot_block(320.0f, 763.0f));
    page.objects.push_back(text_block({{"12", 760}}, 300, kPageNumber));
    page.objects.push_back(dot_block(290.0f, 763.0f));
    PageLayout::merge_page_number_dots(page);
    ASSERT_EQ(page.objects.size(), 1u);
    const TextLine& line = page.objects[0].get_text()->lines[0];
    ASSERT_EQ(line.spans.size(), 3u);
    EXPECT_EQ(line.spans[0].chars[0].box.left, 290.0f);
    EXPECT_EQ(line.spans[1].text, "12");
    EXPECT_EQ(line.spans[2].chars[0].box.left, 320.0f);
}

TEST(PageLayoutDriver, EveryBlockEndsInOneSectionFrameOrBand) {
    for (const bool word : {true, false}) {
        for (auto& [name, fixture] : layout_fixtures()) {
            SCOPED_TRACE(name + (word ? " (Word without its steps)" : " (HTML)"));
            // The layout moves blocks out of the page it is given, so it works on a copy, and the
            // inventory has to be taken before the call. Glyphs are matched by source index and
            // code point, which lets them be found again after their boxes have moved.
            Page page = fixture;
            const Inventory before = inventory_of_blocks(page);
            PageLayout::process_page_layout(word ? qel_test::kWordFlowNeeds : qel_test::kFlowingNeeds, page, false,
                                            nullptr, nullptr);
            expect_every_block_placed_once(page, before);
        }
    }
}

}  // namespace
