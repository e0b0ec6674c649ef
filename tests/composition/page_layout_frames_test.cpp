// Column filling, picture and caption frames, frame layout, the Word bottom margin and page
// scaling.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../layout/paragraph_fixtures.h"
#include "composition/page_layout.h"
#include "composition/pdf_layout.h"
#include "layout_needs_cases.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;

// Builds the sections by hand so that column filling can be tested without the steps that find
// columns. The section's rect is the union of its columns, and column_count is not set here, so
// fill_page_columns has to bring it in line with the columns.
Page page_with_columns(const std::vector<Rect>& columns) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    Section section;
    for (const Rect& r : columns) {
        Column column;
        column.rect = r;
        section.columns.push_back(column);
        section.rect.union_rect(r);
    }
    page.sections.push_back(section);
    return page;
}

// Relies on image_block keeping the id in pixel_width. Blocks without a picture give -1, which
// none of the ids used here equals.
int picture_id(const PageObject& block) { return block.get_image() ? block.get_image()->pixel_width : -1; }

// Gives an empty string for a block without text; a text without lines or spans makes at() throw,
// which fails the test instead of reading past the end.
std::string first_text(const PageObject& block) {
    return block.get_text() ? block.get_text()->lines.at(0).spans.at(0).text : std::string();
}

// Follows the blocks through three steps that have to run in this order: text goes to columns,
// then pictures touching a column are attached to it, then the pictures still left become frames.
TEST(PageLayoutColumns, BlocksGoToTheColumnOfTheirCentreElseTheNearest) {
    // Columns 50..250 and 350..550; the gap 250..350 belongs to no column.
    Page page = page_with_columns({Rect(50, 50, 250, 700), Rect(350, 50, 550, 700)});
    page.objects.push_back(text_block({{"right", 100}}, 400));
    page.objects.push_back(text_block({{"left", 100}}, 60));
    // Eight glyphs of 5 points cover 290..330, so the centre 310 is 40 points from the right
    // column and 60 from the left one.
    page.objects.push_back(text_block({{"gap-left", 300}}, 290));      // centre x 310: nearer the right column
    page.objects.push_back(text_block({{"gap", 400}}, 280));           // centre x 290: nearer the left column
    // Reaches 10 points into the right column (350..360) although its centre, 320, lies in the
    // gap; for pictures the overlap decides in the attach step.
    page.objects.push_back(image_block(Rect(280, 500, 360, 560), 1));  // in the gap, touches the right column
    page.objects.push_back(image_block(Rect(560, 500, 600, 560), 2));  // touches no column
    PageLayout::fill_page_columns(qel_test::kFlowingNeeds, page, nullptr);

    // These references are read again after the attach step below, so they show what that step
    // adds to the columns.
    const auto& left = page.sections[0].columns[0].objects;
    const auto& right = page.sections[0].columns[1].objects;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(first_text(left[0]), "left");
    EXPECT_EQ(first_text(left[1]), "gap");
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(first_text(right[0]), "right");
    EXPECT_EQ(first_text(right[1]), "gap-left");
    EXPECT_EQ(page.sections[0].column_count, 2);
    ASSERT_EQ(page.objects.size(), 2u);  // only the two pictures wait for the leftover steps

    PageLayout::attach_leftover_page_images(page);
    ASSERT_EQ(right.size(), 3u);
    EXPECT_EQ(picture_id(right[2]), 1);
    // An attached picture leaves an emptied block behind instead of being erased, so the list
    // keeps its length and the second picture is still at index 1.
    EXPECT_EQ(page.objects[0].content, nullptr);

    // Runs after the attach step, when the first picture already has its column; that is why one
    // frame is made and not two.
    PageLayout::frame_leftover_page_images(page);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    EXPECT_TRUE(page.fat_objects[0].is_single_column);
    EXPECT_EQ(page.fat_objects[0].outer_rect, Rect(560, 500, 600, 560));
    EXPECT_EQ(picture_id(page.fat_objects[0].objects.at(0)), 2);
    EXPECT_EQ(page.objects[1].content, nullptr);
}

TEST(PageLayoutColumns, ACentreOnTheBorderGoesToTheEarlierColumn) {
    Page page = page_with_columns({Rect(50, 50, 300, 700), Rect(300, 50, 550, 700)});
    // The glyphs cover 295..305, which puts the centre exactly on the edge both columns share at
    // 300. The block must land in one column and not in both.
    page.objects.push_back(text_block({{"ab", 100}}, 295));  // two glyphs of 5: centre x 300
    PageLayout::fill_page_columns(qel_test::kFlowingNeeds, page, nullptr);
    EXPECT_EQ(page.sections[0].columns[0].objects.size(), 1u);
    EXPECT_TRUE(page.sections[0].columns[1].objects.empty());
}

TEST(PageLayoutColumns, ColumnsAreSortedByTop) {
    Page page = page_with_columns({Rect(50, 50, 550, 700)});
    // Added in the order 300, 100, 200, so neither the order of insertion nor its reverse would
    // pass.
    page.objects.push_back(text_block({{"third", 300}}, 60));
    page.objects.push_back(text_block({{"first", 100}}, 60));
    page.objects.push_back(text_block({{"second", 200}}, 60));
    PageLayout::fill_page_columns(qel_test::kFlowingNeeds, page, nullptr);
    const auto& blocks = page.sections[0].columns[0].objects;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(first_text(blocks[0]), "first");
    EXPECT_EQ(first_text(blocks[1]), "second");
    EXPECT_EQ(first_text(blocks[2]), "third");
}

TEST(PageLayoutFrames, OtherFormatsStartAColumnBesideAFlowPictureAtItsTop) {
    Page page = page_with_columns({Rect(50, 50, 250, 700), Rect(250, 50, 400, 700), Rect(400, 50, 550, 700)});
    page.objects.push_back(text_block({{"Intro", 100}}, 60));
    // The wrap type puts this picture in the flow as a block of the first column; image_block
    // would otherwise make it lie behind the text.
    page.objects.push_back(image_block(Rect(60, 150, 240, 300), 1, kWrapTopAndBottom));
    page.objects.push_back(text_block({{"Beside", 160}}, 260));
    page.objects.push_back(text_block({{"Third", 400}}, 410));
    PageLayout::fill_page_columns(qel_test::kFlowingNeeds, page, nullptr);
    const auto& columns = page.sections[0].columns;
    ASSERT_EQ(columns[0].objects.size(), 2u);
    // The picture stays in the flow for HTML; the next column starts at its top.
    EXPECT_FLOAT_EQ(columns[1].objects.at(0).get_text()->space_before, 10.0f);
    // The column after that starts at the lowest bottom reached before the second column.
    EXPECT_FLOAT_EQ(columns[2].objects.at(0).get_text()->space_before, 100.0f);
}

// The union is taken before the blocks are moved into the frame, since the vector is empty of them
// afterwards. The flag is_single_column is left for the layout to decide.
FatObject frame_of(std::vector<PageObject> blocks) {
    FatObject frame;
    for (auto& b : blocks) frame.outer_rect.union_rect(b.rect);
    frame.objects = std::move(blocks);
    return frame;
}

// The page has no sections and no loose blocks, so the frame layout is tested on the frame alone.
Page page_with_frame(FatObject frame) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.fat_objects.push_back(std::move(frame));
    return page;
}

TEST(PageLayoutFrames, StackedFramesAreLaidOutAsOneColumn) {
    std::vector<PageObject> blocks;
    blocks.push_back(text_block({{"First block", 100}}, 100));
    blocks.push_back(text_block({{"Second block", 130}}, 100));
    Page page = page_with_frame(frame_of(std::move(blocks)));
    PageLayout::layout_page_fat_objects(qel_test::kFlowingNeeds, page, nullptr);
    const FatObject& frame = page.fat_objects[0];
    EXPECT_TRUE(frame.is_single_column);
    // The first block starts at the frame's own top, so nothing is left above it.
    EXPECT_FLOAT_EQ(frame.objects[0].get_text()->space_before, 0.0f);
    EXPECT_FLOAT_EQ(frame.objects[1].get_text()->space_before, 20.0f);  // 130 - 110
}

// Each case varies one thing that decides whether a frame is a stack: the number of blocks, a
// rotation, blocks sharing a row, or how much of the text a picture holds. The expected flag is
// checked for all cases, the spacing just for those that are no stack.
TEST(PageLayoutFrames, FramesThatAreNoStackLayEachBlockOutInItsOwnRect) {
    struct Case {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to; every case builds
        // its blocks when its turn comes.
        std::vector<PageObject> (*blocks)();
        bool single;
    };
    const Case cases[] = {
        {"one block",
         [] {
             std::vector<PageObject> v;
             v.push_back(text_block({{"Alone", 100}}, 100));
             return v;
         },
         true},
        {"rotated first block",
         [] {
             std::vector<PageObject> v;
             v.push_back(text_block({{"Turned", 100}}, 100));
             // By their places alone (100..110 and 130..140) the two blocks would be a stack; the
             // angle of the first one is what rules it out.
             v[0].get_text()->text_angle = 1.5708f;
             v.push_back(text_block({{"Upright", 130}}, 100));
             return v;
         },
         false},
        {"two blocks on one row",
         [] {
             std::vector<PageObject> v;
             v.push_back(text_block({{"Left", 100}}, 100));
             v.push_back(text_block({{"Right", 100}}, 300));
             return v;
         },
         false},
        {"picture holding all the text",
         [] {
             std::vector<PageObject> v;
             // The picture covers y 90..200 and so holds both texts, which end at 110 and 140. It
             // then acts as a background, and the texts on it can still be one stack.
             v.push_back(image_block(Rect(90, 90, 400, 200), 1));
             v.push_back(text_block({{"On the picture", 100}}, 100));
             v.push_back(text_block({{"Also on it", 130}}, 100));
             return v;
         },
         true},
        {"picture under part of the text",
         [] {
             std::vector<PageObject> v;
             // The picture ends at 120, so it holds the first text but not the second at 230, and
             // the frame is no stack.
             v.push_back(image_block(Rect(90, 90, 400, 120), 1));
             v.push_back(text_block({{"On the picture", 100}}, 100));
             v.push_back(text_block({{"Below it", 230}}, 100));
             return v;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = page_with_frame(frame_of(c.blocks()));
        PageLayout::layout_page_fat_objects(qel_test::kFlowingNeeds, page, nullptr);
        const FatObject& frame = page.fat_objects[0];
        EXPECT_EQ(frame.is_single_column, c.single);
        if (!c.single) {
            // Without a stack there is no block above to measure from, so every text must have
            // zero space before it; pictures in the frame are skipped because they have no text
            // object.
            for (const PageObject& b : frame.objects)
                if (b.get_text()) {
                    EXPECT_FLOAT_EQ(b.get_text()->space_before, 0.0f);
                }
        }
    }
}

TEST(PageLayoutFrames, TablesInAStackedFrameStartBelowTheBlockAbove) {
    std::vector<PageObject> blocks;
    blocks.push_back(text_block({{"Table 1: figures", 100}}, 100));
    PageObject table(kStandardTable, Rect(100, 125, 400, 200), 0.9f);
    // The table object has a rect of its own beside the block's, and both are set to the same box
    // so that they agree whichever one is read.
    table.get_table()->rect = table.rect;
    blocks.push_back(std::move(table));
    Page page = page_with_frame(frame_of(std::move(blocks)));
    PageLayout::layout_page_fat_objects(qel_test::kFlowingNeeds, page, nullptr);
    ASSERT_TRUE(page.fat_objects[0].is_single_column);
    const TableObject* laid = page.fat_objects[0].objects.at(1).get_table();
    ASSERT_NE(laid, nullptr);
    EXPECT_FLOAT_EQ(laid->space_before, 15.0f);  // 125 - 110
}

}  // namespace

namespace {

using olvan::common::FatObject;

// A frame of a paragraph and a picture at `picture`; the frame's outer rect is their union.
FatObject frame_with(const Rect& picture, const Rect& text, bool vector_drawing, bool with_text = true) {
    // The paragraph has no lines, since the step under test is about rects. With `with_text` false
    // the `text` rect is ignored and the frame's outer rect is the picture's.
    FatObject frame;
    PageObject image(kFigure, picture, 1.0f);
    image.get_image()->rect = picture;
    image.get_image()->from_vector_source = vector_drawing;
    frame.objects.push_back(image);
    frame.outer_rect = picture;
    if (with_text) {
        PageObject paragraph(kParagraph, text, 1.0f);
        frame.objects.push_back(paragraph);
        frame.outer_rect.union_rect(text);
    }
    return frame;
}

}  // namespace

// A frame whose text lies on a rectangle drawn around it gets the drawing's box as its inner
// rect; text sticking out of the drawing, a photograph, or a frame of pictures only keep theirs.
TEST(PageLayoutFrames, AFrameDrawnAroundItsTextTakesTheDrawingsBox) {
    // In the first case the text lies inside the box, so the outer rect equals it. In the second
    // the text ends at 301 and widens the outer rect by one point past the drawing, which is
    // enough to refuse it.
    const Rect box(100, 100, 300, 200);
    struct Case {
        const char* name;
        FatObject frame;
        bool snapped;
    };
    const Case cases[] = {
        {"text inside a drawn box", frame_with(box, Rect(110, 110, 290, 190), true), true},
        {"text one point out of the box", frame_with(box, Rect(110, 110, 301, 190), true), false},
        {"a photograph with a caption", frame_with(box, Rect(110, 110, 290, 190), false), false},
        {"pictures only", frame_with(box, Rect(), true, false), false},
    };
    for (const Case& c : cases) {
        Page page;
        page.fat_objects.push_back(c.frame);
        quarnel::core::PDFLayout::adjust_fat_object_rects_with_path_frames(&page);
        const FatObject& f = page.fat_objects[0];
        if (c.snapped) {
            // The outer rect is the drawing's box in this case, so comparing the two rects also
            // shows that the inner one took the drawing's edges.
            EXPECT_FLOAT_EQ(f.inner_rect.left, f.outer_rect.left) << c.name;
            EXPECT_FLOAT_EQ(f.inner_rect.bottom, f.outer_rect.bottom) << c.name;
        } else {
            EXPECT_TRUE(f.inner_rect.is_zero()) << c.name;
        }
    }
    // A null page must be accepted and left alone; the test passes if the call returns.
    quarnel::core::PDFLayout::adjust_fat_object_rects_with_path_frames(nullptr);
}

namespace {

// A page-wide frame of blocks at their own places, as the positioned formats get it: blocks in
// top order, the two columns' paragraphs side by side on shared rows.
FatObject whole_page_frame(std::vector<PageObject> blocks) {
    // The blocks must come in top order, as the caller lists them. The flag is set to false
    // because frame_reading_order treats a single stack differently, as the end of the test below
    // shows.
    FatObject frame;
    frame.is_single_column = false;
    for (const PageObject& b : blocks) frame.outer_rect.union_rect(b.rect);
    frame.objects = std::move(blocks);
    return frame;
}

// The order holds indexes into frame.objects, and at() catches one that is out of range. Tables
// are named by hand because first_text gives an empty string for them.
std::vector<std::string> read_in_order(const FatObject& frame, const std::vector<std::size_t>& order) {
    std::vector<std::string> out;
    for (const std::size_t i : order) {
        const PageObject& b = frame.objects.at(i);
        out.push_back(b.get_table() != nullptr ? "table" : first_text(b));
    }
    return out;
}

}  // namespace

TEST(PageLayoutFrames, APageFrameReadsColumnByColumnBandByBand) {
    std::vector<PageObject> blocks;
    blocks.push_back(text_block({{"Title across the page", 60}}, 200, kTitle, 18));
    // The first pair spells out std::string so that "L" + name below joins strings.
    for (const auto& [name, top] : {std::pair{std::string("1"), 100.0f}, {"2", 140.0f}}) {
        blocks.push_back(text_block({{"L" + name + " left text", top}, {"more", top + 12}}, 72));
        blocks.push_back(text_block({{"R" + name + " right text", top}, {"more", top + 12}}, 330));
    }
    // The table spans 72..540, over both columns, and so ends the band above it: both columns down
    // to it are read before it, and the rows from 290 on start a new band.
    blocks.emplace_back(kStandardTable, Rect(72, 190, 540, 260), 0.9f);  // a table across both columns
    blocks.push_back(text_block({{"L3 left text", 290}, {"more", 302}}, 72));
    blocks.push_back(text_block({{"R3 right text", 290}, {"more", 302}}, 330));
    FatObject frame = whole_page_frame(std::move(blocks));

    // By top alone the list would read L1, R1, L2, R2. Column by column the indexes are 0, 1, 3,
    // 2, 4, then the table 5, then 6 and 7.
    const std::vector<std::string> expected = {"Title across the page", "L1 left text",  "L2 left text",
                                               "R1 right text",         "R2 right text", "table",
                                               "L3 left text",          "R3 right text"};
    EXPECT_EQ(read_in_order(frame, PageLayout::frame_reading_order(frame, 612.0f, 792.0f)), expected);

    // A frame of one stack keeps its own order.
    frame.is_single_column = true;
    // The blocks are unchanged and just the flag differs, so the expected order is now 0 to 7 as
    // stored, with R1 at index 2 before L2 at 3.
    std::vector<std::size_t> same(frame.objects.size());
    for (std::size_t i = 0; i < same.size(); ++i) same[i] = i;
    EXPECT_EQ(PageLayout::frame_reading_order(frame, 612.0f, 792.0f), same);
}
