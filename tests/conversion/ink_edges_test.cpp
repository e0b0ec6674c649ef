// Recognised lines over a page picture snap their left and right edges to the ink around them.

#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>

#include "conversion/converter_pages_ink_edges.h"
#include "model/text_object.h"

namespace {

using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

// One block holding one line with the given box, recognised text unless `pdf`.
std::vector<PageObject> block_with_line(const Rect& box, bool ocr = true, float angle = 0.0f, bool horizontal = true) {
    TextSpan span;
    span.is_ocr = ocr;
    span.bbox = box;
    TextLine line;
    line.bbox = box;
    line.angle = angle;
    line.is_horizon = horizontal;
    line.spans.push_back(span);
    auto text = std::make_unique<TextObject>();
    text->lines.push_back(line);
    text->rect = box;
    std::vector<PageObject> objects(1);
    objects[0].content = std::move(text);
    return objects;
}

const Rect& line_box(std::vector<PageObject>& objects) { return objects[0].get_text()->lines[0].bbox; }

}  // namespace

TEST(SearchableTextEdges, LinesTakeTheInkAroundThem) {
    // White page with ink in columns 95-209 on rows 100-109: the line box 100-200 x 100-110
    // searches 15 points to each side and snaps to 95-210.
    cv::Mat page(300, 400, CV_8UC1, cv::Scalar(255));
    page(cv::Rect(95, 100, 115, 10)).setTo(0);
    auto objects = block_with_line(Rect{100.0f, 100.0f, 200.0f, 110.0f});
    quarnel::common::align_searchable_text_edges(objects, page);
    EXPECT_FLOAT_EQ(line_box(objects).left, 95.0f);
    EXPECT_FLOAT_EQ(line_box(objects).right, 210.0f);
    EXPECT_FLOAT_EQ(line_box(objects).top, 100.0f);
    EXPECT_FLOAT_EQ(objects[0].rect.right, 210.0f);  // the block takes its text's new rectangle

    // Lines that keep their boxes: mixed with PDF text, rotated, vertical.
    for (auto objects2 : {block_with_line(Rect{100.0f, 100.0f, 200.0f, 110.0f}, false),
                          block_with_line(Rect{100.0f, 100.0f, 200.0f, 110.0f}, true, 0.01f),
                          block_with_line(Rect{100.0f, 100.0f, 200.0f, 110.0f}, true, 0.0f, false)}) {
        quarnel::common::align_searchable_text_edges(objects2, page);
        EXPECT_FLOAT_EQ(line_box(objects2).left, 100.0f);
        EXPECT_FLOAT_EQ(line_box(objects2).right, 200.0f);
    }

    // Ink wholly left of the line leaves it unchanged.
    cv::Mat left(300, 400, CV_8UC1, cv::Scalar(255));
    left(cv::Rect(90, 100, 8, 10)).setTo(0);
    auto beside = block_with_line(Rect{100.0f, 100.0f, 200.0f, 110.0f});
    quarnel::common::align_searchable_text_edges(beside, left);
    EXPECT_FLOAT_EQ(line_box(beside).left, 100.0f);
}

TEST(SearchableTextEdges, LoneSpecksAreNoInkAndColourThresholdsHold) {
    // A single dark pixel in a column is ink only next to a denser column or in a run of four.
    cv::Mat page(300, 400, CV_8UC1, cv::Scalar(255));
    page(cv::Rect(120, 100, 60, 10)).setTo(0);
    page.at<uint8_t>(105, 100) = 0;                                // isolated speck: ignored
    for (int x = 185; x < 189; ++x) page.at<uint8_t>(105, x) = 0;  // run of four: ink
    auto objects = block_with_line(Rect{110.0f, 100.0f, 180.0f, 110.0f});
    quarnel::common::align_searchable_text_edges(objects, page);
    EXPECT_FLOAT_EQ(line_box(objects).left, 120.0f);
    EXPECT_FLOAT_EQ(line_box(objects).right, 189.0f);

    // Three channels: a pixel summing to 509 is dark, 510 is not.
    cv::Mat colour(300, 400, CV_8UC3, cv::Scalar(255, 255, 255));
    colour(cv::Rect(120, 100, 60, 10)).setTo(cv::Scalar(170, 170, 169));
    colour(cv::Rect(180, 100, 10, 10)).setTo(cv::Scalar(170, 170, 170));
    auto coloured = block_with_line(Rect{110.0f, 100.0f, 170.0f, 110.0f});
    quarnel::common::align_searchable_text_edges(coloured, colour);
    EXPECT_FLOAT_EQ(line_box(coloured).left, 120.0f);
    EXPECT_FLOAT_EQ(line_box(coloured).right, 180.0f);

    // A text without lines gets an empty rectangle.
    std::vector<PageObject> empty(1);
    empty[0].content = std::make_unique<TextObject>();
    empty[0].get_text()->rect = Rect{1.0f, 1.0f, 5.0f, 5.0f};
    quarnel::common::align_searchable_text_edges(empty, page);
    EXPECT_FLOAT_EQ(empty[0].get_text()->rect.right, 0.0f);
}
