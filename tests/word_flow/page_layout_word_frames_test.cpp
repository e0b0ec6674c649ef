// Word picture and caption frames in the columns, Word frames of blocks at their own places, the
// Word bottom margin and the scaling of oversize pages.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../layout/paragraph_fixtures.h"
#include "composition/pdf_layout.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout_needs_cases.h"
#include "page_layout_fixtures.h"

namespace {

const quarnel::core::WordPageLayoutSteps kWordSteps;

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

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

FatObject frame_of(std::vector<PageObject> blocks) {
    FatObject frame;
    for (auto& b : blocks) frame.outer_rect.union_rect(b.rect);
    frame.objects = std::move(blocks);
    return frame;
}

Page page_with_frame(FatObject frame) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.fat_objects.push_back(std::move(frame));
    return page;
}

// A text block of `n` lines from `top`, 12 points apart, at x 100..
PageObject lines_block(int n, float top, float left = 100.0f) {
    std::vector<std::pair<std::string, float>> lines;
    for (int i = 0; i < n; ++i) lines.emplace_back("Caption words here", top + 12.0f * i);
    return text_block(lines, left);
}

TEST(PageLayoutFrames, WordPicturesInTheFlowAndTheirCaptionsBecomeFrames) {
    struct Case {
        const char* name;
        int lines;
        float gap;  // caption top - picture bottom
        bool framed;
    };
    // A candidate must overlap the picture (the overlap share is measured only for blocks that
    // intersect it), so of the gap range [-4, 32] only [-4, 0) frames a caption.
    const Case cases[] = {
        {"three lines, overlapping by 4", 3, -4.0f, true},
        {"one line, overlapping by 1", 1, -1.0f, true},
        {"overlapping by 5", 1, -5.0f, false},
        {"10 below, not touching", 1, 10.0f, false},
        {"four lines", 4, -2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = page_with_columns({Rect(50, 50, 550, 700)});
        page.objects.push_back(image_block(Rect(90, 100, 300, 200), 1, kWrapTopAndBottom));
        page.objects.push_back(lines_block(c.lines, 200.0f + c.gap));
        PageLayout::fill_page_columns(qel_test::kWordFlowNeeds, page, nullptr, &kWordSteps);
        ASSERT_GE(page.fat_objects.size(), 1u);
        const FatObject& picture = page.fat_objects[0];
        EXPECT_FALSE(picture.is_single_column);
        EXPECT_EQ(picture.outer_rect, Rect(90, 100, 300, 200));
        EXPECT_EQ(picture.objects.at(0).get_image()->wrap_type, kWrapInFrontOfText);
        EXPECT_EQ(page.fat_objects.size(), c.framed ? 2u : 1u);
        EXPECT_EQ(page.sections[0].columns[0].objects.size(), c.framed ? 0u : 1u);
        if (c.framed) {
            EXPECT_FALSE(page.fat_objects[1].is_single_column);
        }
    }
}

TEST(PageLayoutFrames, TwoPicturesWithTwoCaptionsGiveTwoCaptionFrames) {
    Page page = page_with_columns({Rect(50, 50, 550, 700)});
    page.objects.push_back(image_block(Rect(90, 100, 300, 200), 1, kWrapTopAndBottom));
    page.objects.push_back(lines_block(1, 198));
    page.objects.push_back(image_block(Rect(90, 300, 300, 400), 2, kWrapTopAndBottom));
    page.objects.push_back(lines_block(2, 398));
    PageLayout::fill_page_columns(qel_test::kWordFlowNeeds, page, nullptr, &kWordSteps);
    ASSERT_EQ(page.fat_objects.size(), 4u);
    int captions = 0;
    for (const FatObject& frame : page.fat_objects) {
        const TextObject* text = frame.objects.at(0).get_text();
        if (text == nullptr) continue;
        ++captions;
        EXPECT_EQ(frame.objects.at(0).rect, frame.outer_rect);
        EXPECT_EQ(text->lines.size(), frame.outer_rect.top < 300 ? 1u : 2u);
    }
    EXPECT_EQ(captions, 2);
    EXPECT_TRUE(page.sections[0].columns[0].objects.empty());
}

TEST(PageLayoutFrames, TwoBlocksUnderOnePictureFoldIntoOneFrameThatHoldsBoth) {
    Page page = page_with_columns({Rect(50, 50, 550, 700)});
    page.objects.push_back(image_block(Rect(90, 100, 300, 200), 1, kWrapTopAndBottom));
    page.objects.push_back(lines_block(1, 197));
    page.objects.push_back(lines_block(2, 199));
    PageLayout::fill_page_columns(qel_test::kWordFlowNeeds, page, nullptr, &kWordSteps);
    ASSERT_EQ(page.fat_objects.size(), 2u);
    const FatObject& caption = page.fat_objects[1];
    const TextObject* text = caption.objects.at(0).get_text();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->lines.size(), 3u);
    EXPECT_LT(text->lines[0].bbox.top, text->lines[1].bbox.top);  // reading order kept
    EXPECT_LT(text->lines[1].bbox.top, text->lines[2].bbox.top);
    EXPECT_LE(caption.outer_rect.top, 197.0f);
    EXPECT_GE(caption.outer_rect.bottom, 221.0f);
}

TEST(PageLayoutFrames, ACaptionInTheNextColumnMatchesAPictureFramedBefore) {
    // The picture's centre lies in the left column; the caption's centre in the right one.
    Page page = page_with_columns({Rect(50, 50, 300, 700), Rect(300, 50, 550, 700)});
    page.objects.push_back(image_block(Rect(150, 100, 340, 200), 1, kWrapTopAndBottom));
    page.objects.push_back(text_block({{"Fig 1", 198}}, 305));
    PageLayout::fill_page_columns(qel_test::kWordFlowNeeds, page, nullptr, &kWordSteps);
    EXPECT_EQ(page.fat_objects.size(), 2u);
}

// A Word frame of blocks at their own places judges a wide paragraph against the page's text area;
// where the paragraph stands out of that area (the area taken from other blocks), the column
// still holds the whole paragraph: its lines do not read as set flush right.
TEST(PageLayoutFrames, WordWideParagraphInAFrameIsJudgedInAColumnThatHoldsIt) {
    // The end of one paragraph and a short one after it, set from the left: a full line, then
    // lines that end short of it but still right of the narrow area.
    const std::vector<std::pair<float, float>> edges = {{154, 507}, {169, 497}, {154, 431}, {169, 319}};
    for (const float content_right : {296.0f, 510.0f}) {
        SCOPED_TRACE(content_right);
        std::vector<PageObject> blocks;
        blocks.push_back(text_block({{"Term", 100}}, 90));  // on the paragraph's first row
        TextObject body = paragraph_test::block_lr(edges);
        PageObject paragraph(kParagraph, body.rect, 0.9f);
        paragraph.content = std::make_unique<TextObject>(std::move(body));
        blocks.push_back(std::move(paragraph));
        Page page = page_with_frame(frame_of(std::move(blocks)));
        page.content_rect = Rect(150, 50, content_right, 700);
        PageLayout::layout_page_fat_objects(qel_test::kWordFlowNeeds, page, nullptr, &kWordSteps);
        const FatObject& frame = page.fat_objects[0];
        ASSERT_FALSE(frame.is_single_column);
        const TextObject* laid = nullptr;
        for (const PageObject& b : frame.objects) {
            if (b.get_text() != nullptr && b.get_text()->lines.size() == edges.size()) laid = b.get_text();
        }
        ASSERT_NE(laid, nullptr);
        EXPECT_TRUE(laid->horizontal_alignment == kAlignLeft || laid->horizontal_alignment == kAlignJustify)
            << laid->horizontal_alignment;
    }
}

TEST(PageLayoutFrames, WordBottomMarginMakesRoomForFrameText) {
    Page page = page_with_frame(frame_of({}));
    page.fat_objects[0].objects.push_back(text_block({{"Low text", 760}}, 100));
    page.fat_objects[0].objects.push_back(image_block(Rect(100, 700, 200, 790), 1));  // pictures do not count
    page.margin_bottom = 50.8f;
    WordPageLayout::fit_docx_bottom_margin_to_frames(page);
    EXPECT_FLOAT_EQ(page.margin_bottom, 792.0f - 770.0f);

    page.margin_bottom = 10.0f;  // already below the text: kept
    WordPageLayout::fit_docx_bottom_margin_to_frames(page);
    EXPECT_FLOAT_EQ(page.margin_bottom, 10.0f);
}

TEST(PageLayoutScaling, OversizeWordPagesScaleEverythingPlacedOnThem) {
    Page page = page_with_columns({Rect(100, 100, 1400, 1900)});
    page.width = 1584.0f;
    page.height = 2000.0f;
    page.margin_left = 100.0f;
    page.content_rect = Rect(100, 100, 1400, 1900);
    page.sections[0].space_above = 40.0f;
    page.sections[0].columns[0].objects.push_back(text_block({{"In the column", 200}}, 200));
    page.headers.push_back(text_block({{"Header", 20}}, 200));
    page.fat_objects.push_back(frame_of({}));
    page.fat_objects[0].outer_rect = Rect(1000, 1000, 1200, 1200);
    page.objects.push_back(image_block(Rect(1500, 1500, 1580, 1580), 1));  // leftover picture
    ImageObject picture;
    picture.rect = Rect(0, 0, 1000, 1000);
    page.images.push_back(picture);
    PathGroup group;
    group.bounds = Rect(0, 0, 500, 500);
    page.paths.groups.push_back(group);

    WordPageLayout::scale_docx_oversize_page(page);
    const float f = 1583.9146f / 2000.0f;
    EXPECT_FLOAT_EQ(page.height, 1583.9146f);
    EXPECT_FLOAT_EQ(page.margin_left, 100.0f * f);
    EXPECT_FLOAT_EQ(page.sections[0].space_above, 40.0f * f);
    EXPECT_FLOAT_EQ(page.sections[0].columns[0].rect.bottom, 1900.0f * f);
    EXPECT_FLOAT_EQ(page.sections[0].columns[0].objects[0].rect.top, 200.0f * f);
    EXPECT_FLOAT_EQ(page.headers[0].rect.top, 20.0f * f);
    EXPECT_FLOAT_EQ(page.fat_objects[0].outer_rect.left, 1000.0f * f);
    EXPECT_FLOAT_EQ(page.images[0].rect.right, 1000.0f * f);
    EXPECT_FLOAT_EQ(page.paths.groups[0].bounds.right, 500.0f * f);
    EXPECT_FLOAT_EQ(page.objects[0].rect.left, 1500.0f * f);  // the leftover picture too
    EXPECT_EQ(page.content_rect, Rect(100, 100, 1400, 1900));

    // The leftover picture's frame lands on the scaled page.
    PageLayout::frame_leftover_page_images(page);
    EXPECT_LE(page.fat_objects.back().outer_rect.right, page.width);
}

TEST(PageLayoutScaling, PagesWithinTheWordLimitKeepTheirSize) {
    for (float side : {792.0f, 1583.9146f}) {
        Page page;
        page.width = 612.0f;
        page.height = side;
        page.margin_top = 50.0f;
        WordPageLayout::scale_docx_oversize_page(page);
        EXPECT_EQ(page.height, side);
        EXPECT_EQ(page.margin_top, 50.0f);
    }
}

}  // namespace
