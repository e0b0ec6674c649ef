// Column filling, picture and caption frames, frame layout, the Word bottom margin and page
// scaling.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../layout/paragraph_fixtures.h"
#include "composition/page_layout.h"
#include "composition/pdf_layout.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;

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

int picture_id(const PageObject& block) { return block.get_image() ? block.get_image()->pixel_width : -1; }

std::string first_text(const PageObject& block) {
    return block.get_text() ? block.get_text()->lines.at(0).spans.at(0).text : std::string();
}

TEST(PageLayoutColumns, BlocksGoToTheColumnOfTheirCentreElseTheNearest) {
    // Columns 50..250 and 350..550; the gap 250..350 belongs to no column.
    Page page = page_with_columns({Rect(50, 50, 250, 700), Rect(350, 50, 550, 700)});
    page.objects.push_back(text_block({{"right", 100}}, 400));
    page.objects.push_back(text_block({{"left", 100}}, 60));
    page.objects.push_back(text_block({{"gap-left", 300}}, 290));      // centre x 310: nearer the right column
    page.objects.push_back(text_block({{"gap", 400}}, 280));           // centre x 290: nearer the left column
    page.objects.push_back(image_block(Rect(280, 500, 360, 560), 1));  // in the gap, touches the right column
    page.objects.push_back(image_block(Rect(560, 500, 600, 560), 2));  // touches no column
    PageLayout::fill_page_columns(kConvertHtml, page, nullptr);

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
    EXPECT_EQ(page.objects[0].content, nullptr);

    PageLayout::frame_leftover_page_images(page);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    EXPECT_TRUE(page.fat_objects[0].is_single_column);
    EXPECT_EQ(page.fat_objects[0].outer_rect, Rect(560, 500, 600, 560));
    EXPECT_EQ(picture_id(page.fat_objects[0].objects.at(0)), 2);
    EXPECT_EQ(page.objects[1].content, nullptr);
}

TEST(PageLayoutColumns, ACentreOnTheBorderGoesToTheEarlierColumn) {
    Page page = page_with_columns({Rect(50, 50, 300, 700), Rect(300, 50, 550, 700)});
    page.objects.push_back(text_block({{"ab", 100}}, 295));  // two glyphs of 5: centre x 300
    PageLayout::fill_page_columns(kConvertHtml, page, nullptr);
    EXPECT_EQ(page.sections[0].columns[0].objects.size(), 1u);
    EXPECT_TRUE(page.sections[0].columns[1].objects.empty());
}

TEST(PageLayoutColumns, ColumnsAreSortedByTop) {
    Page page = page_with_columns({Rect(50, 50, 550, 700)});
    page.objects.push_back(text_block({{"third", 300}}, 60));
    page.objects.push_back(text_block({{"first", 100}}, 60));
    page.objects.push_back(text_block({{"second", 200}}, 60));
    PageLayout::fill_page_columns(kConvertHtml, page, nullptr);
    const auto& blocks = page.sections[0].columns[0].objects;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(first_text(blocks[0]), "first");
    EXPECT_EQ(first_text(blocks[1]), "second");
    EXPECT_EQ(first_text(blocks[2]), "third");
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
        PageLayout::fill_page_columns(kConvertDocx, page, nullptr);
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
    PageLayout::fill_page_columns(kConvertDocx, page, nullptr);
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
    PageLayout::fill_page_columns(kConvertDocx, page, nullptr);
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
    PageLayout::fill_page_columns(kConvertDocx, page, nullptr);
    EXPECT_EQ(page.fat_objects.size(), 2u);
}

TEST(PageLayoutFrames, OtherFormatsStartAColumnBesideAFlowPictureAtItsTop) {
    Page page = page_with_columns({Rect(50, 50, 250, 700), Rect(250, 50, 400, 700), Rect(400, 50, 550, 700)});
    page.objects.push_back(text_block({{"Intro", 100}}, 60));
    page.objects.push_back(image_block(Rect(60, 150, 240, 300), 1, kWrapTopAndBottom));
    page.objects.push_back(text_block({{"Beside", 160}}, 260));
    page.objects.push_back(text_block({{"Third", 400}}, 410));
    PageLayout::fill_page_columns(kConvertHtml, page, nullptr);
    const auto& columns = page.sections[0].columns;
    ASSERT_EQ(columns[0].objects.size(), 2u);
    // The picture stays in the flow for HTML; the next column starts at its top.
    EXPECT_FLOAT_EQ(columns[1].objects.at(0).get_text()->space_before, 10.0f);
    // The column after that starts at the lowest bottom reached before the second column.
    EXPECT_FLOAT_EQ(columns[2].objects.at(0).get_text()->space_before, 100.0f);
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

TEST(PageLayoutFrames, StackedFramesAreLaidOutAsOneColumn) {
    std::vector<PageObject> blocks;
    blocks.push_back(text_block({{"First block", 100}}, 100));
    blocks.push_back(text_block({{"Second block", 130}}, 100));
    Page page = page_with_frame(frame_of(std::move(blocks)));
    PageLayout::layout_page_fat_objects(kConvertHtml, page, nullptr);
    const FatObject& frame = page.fat_objects[0];
    EXPECT_TRUE(frame.is_single_column);
    EXPECT_FLOAT_EQ(frame.objects[0].get_text()->space_before, 0.0f);
    EXPECT_FLOAT_EQ(frame.objects[1].get_text()->space_before, 20.0f);  // 130 - 110
}

TEST(PageLayoutFrames, FramesThatAreNoStackLayEachBlockOutInItsOwnRect) {
    struct Case {
        const char* name;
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
             v.push_back(image_block(Rect(90, 90, 400, 200), 1));
             v.push_back(text_block({{"On the picture", 100}}, 100));
             v.push_back(text_block({{"Also on it", 130}}, 100));
             return v;
         },
         true},
        {"picture under part of the text",
         [] {
             std::vector<PageObject> v;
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
        PageLayout::layout_page_fat_objects(kConvertHtml, page, nullptr);
        const FatObject& frame = page.fat_objects[0];
        EXPECT_EQ(frame.is_single_column, c.single);
        if (!c.single) {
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
    table.get_table()->rect = table.rect;
    blocks.push_back(std::move(table));
    Page page = page_with_frame(frame_of(std::move(blocks)));
    PageLayout::layout_page_fat_objects(kConvertHtml, page, nullptr);
    ASSERT_TRUE(page.fat_objects[0].is_single_column);
    const TableObject* laid = page.fat_objects[0].objects.at(1).get_table();
    ASSERT_NE(laid, nullptr);
    EXPECT_FLOAT_EQ(laid->space_before, 15.0f);  // 125 - 110
}

// A Word frame of blocks at their own places judges a wide paragraph against the page's text area;
// where the paragraph stands out of that area (the area taken from other blocks), the column
// still holds the whole paragraph: its lines do not read as set flush right.
TEST(PageLayoutFrames, WordWideParagraphInAFrameIsJudgedInAColumnThatHoldsIt) {
    // The end of one paragraph and a short one after it, set from the left: full lines, then
    // short lines that still end right of the narrow area.
    const std::vector<std::pair<float, float>> edges = {{154, 502}, {169, 507}, {154, 431}, {169, 319}};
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
        PageLayout::layout_page_fat_objects(kConvertDocx, page, nullptr);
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
    PageLayout::fit_docx_bottom_margin_to_frames(page);
    EXPECT_FLOAT_EQ(page.margin_bottom, 792.0f - 770.0f);

    page.margin_bottom = 10.0f;  // already below the text: kept
    PageLayout::fit_docx_bottom_margin_to_frames(page);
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

    PageLayout::scale_docx_oversize_page(page);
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
        PageLayout::scale_docx_oversize_page(page);
        EXPECT_EQ(page.height, side);
        EXPECT_EQ(page.margin_top, 50.0f);
    }
}

}  // namespace

namespace {

using olvan::common::FatObject;

// A frame of a paragraph and a picture at `picture`; the frame's outer rect is their union.
FatObject frame_with(const Rect& picture, const Rect& text, bool vector_drawing, bool with_text = true) {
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
            EXPECT_FLOAT_EQ(f.inner_rect.left, f.outer_rect.left) << c.name;
            EXPECT_FLOAT_EQ(f.inner_rect.bottom, f.outer_rect.bottom) << c.name;
        } else {
            EXPECT_TRUE(f.inner_rect.is_zero()) << c.name;
        }
    }
    quarnel::core::PDFLayout::adjust_fat_object_rects_with_path_frames(nullptr);
}
