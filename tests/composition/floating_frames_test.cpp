// Floating frames: the whole-page frame of PowerPoint and Word page layout, and the picture
// frames of Word free layout with the blocks, margin blocks and pictures they take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composition/floating_frames.h"
#include "composition/pdf_layout.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PDFLayout;
namespace ff = quarnel::core::floating_frames;

// A page picture; `id` kept in pixel_width, `layer` its paint order.
ImageObject picture(const Rect& rect, int id, int layer = 0) {
    // Width and height in pixels play no part in these tests, so only the tag, box, paint order
    // and wrap are filled in.
    ImageObject image;
    image.rect = rect;
    // The tag follows a picture when it moves into a frame, which the box could not do: two
    // pictures in one test share the same rect.
    image.pixel_width = id;
    image.source_paint_order = layer;
    // Every picture starts in front of the text, so a later kWrapBehindText shows that the framing
    // step changed it.
    image.wrap_type = olvan::common::kWrapInFrontOfText;
    return image;
}

// The page is 600 by 800 points, 480000 square points, which is the base for the 0.6 size limit
// passed in the tests.
Page blank_page() {
    Page page;
    page.width = 600.0f;
    page.height = 800.0f;
    return page;
}

// A one-line paragraph whose box is exactly `rect`, drawn at `size` points.
PageObject paragraph_at(const Rect& rect, const std::string& text, float size = 10.0f, ObjectType type = kParagraph) {
    PageObject block = text_block({{text, rect.top}}, rect.left, type, size);
    // Both the block and its text get the rect, so the font size has no effect on the box. A test
    // can thus give a 250-point font to a box 10 points high.
    block.rect = rect;
    block.get_text()->rect = rect;
    return block;
}

// Ids come out in list order and text blocks are skipped, so this says nothing about where
// pictures stand among the text.
std::vector<int> picture_ids(const std::vector<PageObject>& blocks) {
    std::vector<int> ids;
    for (const auto& b : blocks)
        if (b.get_image()) ids.push_back(b.get_image()->pixel_width);
    return ids;
}

std::vector<std::string> texts(const std::vector<PageObject>& blocks) {
    std::vector<std::string> out;
    // The checked at(0) throws on a block without lines or spans, so such a block fails the test
    // instead of being read out of bounds.
    for (const auto& b : blocks)
        if (b.get_text()) out.push_back(b.get_text()->lines.at(0).spans.at(0).text);
    return out;
}

// Passes false where the whole-page tests pass true, so frames are built around pictures. Without
// figures, no detections reach the call.
void free_layout(Page& page, const std::vector<Rect>* figures = nullptr) {
    PDFLayout::process_fat_object(&page, &page.objects, false, 0.6f, figures, false);
}

TEST(FloatingFrames, WholePageFrameTakesEveryBodyBlockAndLeavesMarginsAndPictures) {
    struct Case {
        const char* name;
        bool word_page_layout;
        bool single_column;
    };
    for (const Case& c : {Case{"powerpoint", false, true}, Case{"word page layout", true, false}}) {
        SCOPED_TRACE(c.name);
        Page page = blank_page();
        page.objects.push_back(paragraph_at(Rect(50, 100, 200, 112), "one"));
        page.objects.push_back(paragraph_at(Rect(60, 300, 400, 312), "two"));
        page.headers.push_back(paragraph_at(Rect(50, 10, 100, 20), "head"));
        page.images.push_back(picture(Rect(10, 10, 100, 100), 1));
        page.images.push_back(picture(Rect(10, 10, 10, 100), 2));  // zero width
        // The page's own list is passed as the source, so blocks that go into the frame leave
        // page.objects, as the empty check below confirms.
        PDFLayout::process_fat_object(&page, &page.objects, true, 0.6f, nullptr, c.word_page_layout);

        ASSERT_EQ(page.fat_objects.size(), 1u);
        const FatObject& frame = page.fat_objects[0];
        EXPECT_EQ(frame.is_single_column, c.single_column);
        EXPECT_EQ(texts(frame.objects), (std::vector<std::string>{"one", "two"}));
        // Union of the two body boxes: left min(50, 60), top 100, right max(200, 400), bottom 312.
        // The header at top 10 and the picture at 10 do not widen it.
        EXPECT_EQ(frame.outer_rect, Rect(50, 100, 400, 312));
        EXPECT_EQ(frame.inner_rect, Rect(0, 0, 0, 0));
        EXPECT_TRUE(page.objects.empty());
        EXPECT_EQ(page.headers.size(), 1u);
        ASSERT_EQ(page.images.size(), 1u);  // the degenerate picture is gone
        EXPECT_EQ(page.images[0].pixel_width, 1);
    }
}

// With no blocks to unite, the frame still appears once, with a zero rect instead of an inverted
// or unset one.
TEST(FloatingFrames, WholePageFrameOfAnEmptyPageIsStillAppended) {
    Page page = blank_page();
    PDFLayout::process_fat_object(&page, &page.objects, true, 0.6f, nullptr, false);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    EXPECT_TRUE(page.fat_objects[0].objects.empty());
    EXPECT_EQ(page.fat_objects[0].outer_rect, Rect(0, 0, 0, 0));
}

TEST(FloatingFrames, PictureFrameTakesTheBlocksMarginBlocksAndPicturesOnIt) {
    Page page = blank_page();
    page.objects.push_back(paragraph_at(Rect(110, 110, 200, 122), "on"));
    page.objects.push_back(paragraph_at(Rect(50, 500, 200, 512), "off"));
    // This box lies wholly inside the picture, so its table type alone keeps it out of the frame.
    page.objects.push_back(paragraph_at(Rect(120, 200, 300, 260), "table", 10.0f, kStandardTable));
    page.objects.push_back(paragraph_at(Rect(97.6f, 97.6f, 302.4f, 140), "slack"));  // 2.4 out: joins
    page.objects.push_back(paragraph_at(Rect(97.4f, 150, 200, 160), "too far"));     // 2.6 out: stays
    // The box is just 10 points high and inside the picture. What exceeds the region's height of
    // 200 is the 250-point font size.
    page.objects.push_back(paragraph_at(Rect(150, 280, 250, 290), "huge", 250.0f));  // taller than region
    // Margin blocks go by their centre, not their box: this one sticks out 40 points to the right,
    // and its centre lies exactly on the top edge, which counts as inside.
    page.headers.push_back(paragraph_at(Rect(250, 95, 340, 105), "head"));           // centre (295, 100) inside
    page.footers.push_back(paragraph_at(Rect(280, 400, 340, 410), "foot"));          // centre outside
    page.images.push_back(picture(Rect(100, 100, 300, 300), 1, 5));
    page.images.push_back(picture(Rect(120, 130, 180, 190), 2, 6));  // inside
    page.images.push_back(picture(Rect(250, 250, 350, 350), 3, 7));  // overlaps only
    page.images.push_back(picture(Rect(100, 100, 300, 300), 4, 8));  // same rect: not taken
    page.images.push_back(picture(Rect(130, 130, 150, 150), 5, 9));  // inside, an annotation
    page.images.back().is_annotation = true;
    free_layout(page);

    // Picture 4 covers the same area but yields no second frame: the blocks left on the page are
    // ones this region refuses.
    ASSERT_EQ(page.fat_objects.size(), 1u);
    const FatObject& frame = page.fat_objects[0];
    EXPECT_TRUE(frame.is_single_column);
    // Body blocks keep their page order and the margin block follows them.
    EXPECT_EQ(texts(frame.objects), (std::vector<std::string>{"on", "slack", "head"}));
    EXPECT_EQ(picture_ids(frame.objects), (std::vector<int>{2, 1}));  // contained, then its own
    // The frame's own picture comes last in the list and is set behind the text, so the blocks on
    // it stay visible.
    EXPECT_EQ(frame.objects.back().get_image()->wrap_type, olvan::common::kWrapBehindText);
    // Each edge comes from a different member or the picture: left 97.6 from "slack", top 95 and
    // right 340 from "head", bottom 300 from the picture.
    EXPECT_EQ(frame.outer_rect, Rect(97.6f, 95, 340, 300));
    EXPECT_EQ(texts(page.objects), (std::vector<std::string>{"off", "table", "too far", "huge"}));
    EXPECT_TRUE(page.headers.empty());
    EXPECT_EQ(page.footers.size(), 1u);
    ASSERT_EQ(page.images.size(), 3u);
    EXPECT_EQ(page.images[0].pixel_width, 3);
    EXPECT_EQ(page.images[0].wrap_type, olvan::common::kWrapBehindText);  // it overlapped the frame
    EXPECT_EQ(page.images[1].pixel_width, 4);
    EXPECT_EQ(page.images[2].pixel_width, 5);
}

TEST(FloatingFrames, PicturesThatFormNoFrame) {
    {
        SCOPED_TRACE("larger than 60 % of the page");
        Page page = blank_page();
        page.objects.push_back(paragraph_at(Rect(110, 110, 200, 122), "on"));
        // 600 by 600 is 360000 square points, 75 % of the page, so the text on it stays an
        // ordinary block.
        page.images.push_back(picture(Rect(0, 0, 600, 600), 1));
        free_layout(page);
        EXPECT_TRUE(page.fat_objects.empty());
        EXPECT_EQ(page.objects.size(), 1u);
        EXPECT_EQ(page.images.size(), 1u);
    }
    {
        SCOPED_TRACE("no block on it, smaller pictures inside stay");
        Page page = blank_page();
        page.objects.push_back(paragraph_at(Rect(10, 700, 90, 712), "away"));
        page.images.push_back(picture(Rect(100, 100, 300, 300), 1));
        // A contained picture does not count as content: without a block on the larger one,
        // neither picture moves.
        page.images.push_back(picture(Rect(120, 120, 140, 140), 2));
        free_layout(page);
        EXPECT_TRUE(page.fat_objects.empty());
        EXPECT_EQ(page.images.size(), 2u);
    }
    {
        SCOPED_TRACE("composited or annotation");
        Page page = blank_page();
        page.objects.push_back(paragraph_at(Rect(110, 110, 200, 122), "on"));
        page.images.push_back(picture(Rect(100, 100, 300, 300), 1));
        // The two pictures carry one flag each, so either flag alone is enough to rule a picture
        // out.
        page.images.back().has_transparency = true;
        page.images.push_back(picture(Rect(100, 100, 300, 300), 2));
        page.images.back().is_annotation = true;
        free_layout(page);
        EXPECT_TRUE(page.fat_objects.empty());
        EXPECT_EQ(page.images.size(), 2u);
    }
    {
        SCOPED_TRACE("a block with a negative left near the page edge");
        Page page = blank_page();
        // The left edge is just 1.5 points outside the picture, less than the 2.4 accepted
        // elsewhere, so the negative coordinate is what keeps the block out.
        page.objects.push_back(paragraph_at(Rect(-0.5f, 10, 50, 20), "edge"));
        page.images.push_back(picture(Rect(1, 5, 100, 100), 1));
        free_layout(page);
        EXPECT_TRUE(page.fat_objects.empty());
    }
}

TEST(FloatingFrames, NestedPicturesFrameFromTheBackmost) {
    Page page = blank_page();
    page.objects.push_back(paragraph_at(Rect(110, 110, 200, 122), "outer text"));
    page.objects.push_back(paragraph_at(Rect(160, 210, 230, 222), "inner text"));
    // The inner picture is listed first but has the higher paint order, so list order and paint
    // order disagree on purpose. Had it been framed first, it would have taken "inner text" into a
    // frame of its own.
    page.images.push_back(picture(Rect(150, 200, 250, 250), 2, 9));  // inner, painted later
    page.images.push_back(picture(Rect(100, 100, 300, 300), 1, 3));  // outer, painted first
    free_layout(page);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    EXPECT_EQ(texts(page.fat_objects[0].objects), (std::vector<std::string>{"outer text", "inner text"}));
    // The inner picture joins as a member ahead of the outer one, so no picture is left to start a
    // second frame.
    EXPECT_EQ(picture_ids(page.fat_objects[0].objects), (std::vector<int>{2, 1}));
    EXPECT_TRUE(page.images.empty());
}

TEST(FloatingFrames, FigureDetectionWidensTheCaptureRegion) {
    // Both detections enclose the picture at 100 to 300; they differ in how far right they reach,
    // 400 against 500.
    const std::vector<Rect> figures = {Rect(90, 90, 400, 400), Rect(80, 80, 500, 500)};
    {
        SCOPED_TRACE("the smaller enclosing detection captures the caption beside the picture");
        Page page = blank_page();
        page.objects.push_back(paragraph_at(Rect(310, 150, 390, 162), "caption"));
        // At 410 to 490 this block fits the larger detection but not the smaller one, so it would
        // join if the larger were used.
        page.objects.push_back(paragraph_at(Rect(410, 150, 490, 162), "outside the smaller"));
        page.images.push_back(picture(Rect(100, 100, 300, 300), 1));
        free_layout(page, &figures);
        ASSERT_EQ(page.fat_objects.size(), 1u);
        EXPECT_EQ(texts(page.fat_objects[0].objects), (std::vector<std::string>{"caption"}));
    }
    {
        SCOPED_TRACE("a larger picture inside the detection: the picture's own rect is the region");
        Page page = blank_page();
        page.objects.push_back(paragraph_at(Rect(310, 150, 390, 162), "caption"));
        page.images.push_back(picture(Rect(100, 100, 150, 150), 1, 1));
        // At 230 by 235 it outsizes the 50 by 50 picture. Its transparency bars it from a frame of
        // its own, yet it still stops the smaller picture from claiming the detection.
        page.images.push_back(picture(Rect(160, 160, 390, 395), 2, 2));  // larger, composited
        page.images.back().has_transparency = true;
        free_layout(page, &figures);
        // The region shrinks to 100 to 150, and the caption starting at x 310, captured in the
        // case above, is now off it.
        EXPECT_TRUE(page.fat_objects.empty());
        EXPECT_EQ(page.objects.size(), 1u);
    }
}

TEST(FloatingFrames, MarginBlocksMoveByTheirCentreKeepingTheOrderOfTheRest) {
    std::vector<PageObject> source;
    source.push_back(paragraph_at(Rect(0, 0, 20, 10), "a"));  // centre (10, 5): on the edge
    source.push_back(paragraph_at(Rect(50, 50, 70, 60), "b"));
    source.push_back(paragraph_at(Rect(5, 5, 15, 15), "c"));
    std::vector<PageObject> members;
    // Centres decide: "a" (10, 5) is on the corner and "c" (10, 10) on the left edge, both counted
    // as inside, while "b" (60, 55) is out. Taken blocks are appended to members and removed from
    // source in the same call.
    ff::append_header_footer_in_rect(Rect(10, 5, 40, 40), source, members);
    EXPECT_EQ(texts(members), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(texts(source), (std::vector<std::string>{"b"}));
}

}  // namespace
