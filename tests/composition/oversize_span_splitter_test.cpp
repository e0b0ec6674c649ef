// Drop capitals and large initials taken out of their paragraphs into frames of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composition/oversize_span_splitter.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::OversizeSpanSplitter;

// A paragraph of three 10-point lines whose first line starts with `initial` set at `size`.
Page drop_cap_page(const std::string& initial, float size, float angle = 0.0f) {
    Page page;
    PageObject block = text_block({{"he committee met on the first day of", 100.0f},
                                   {"the month and agreed on the budget.", 114.0f},
                                   {"Every office reports its figures.", 128.0f}},
                                  100.0f);
    TextObject* text = block.get_text();
    TextLine& first = text->lines[0];
    first.spans.insert(first.spans.begin(), line_test::span(initial, 72.0f, 100.0f, size));
    first.bbox.union_rect(first.spans[0].bbox);
    text->rect.union_rect(first.bbox);
    text->text_angle = angle;
    page.objects.push_back(block);
    return page;
}

}  // namespace

// A 36-point initial leaves its paragraph for a frame of its own, the paragraph keeping the rest
// of its first line with a new box; an initial too small, too long, or in a rotated paragraph stays.
TEST(OversizeSpanSplitter, ADropCapitalGetsItsOwnFrame) {
    Page page = drop_cap_page("T", 36.0f);
    OversizeSpanSplitter::split_to_fat(page);
    ASSERT_EQ(page.fat_objects.size(), 1u);
    const FatObject& frame = page.fat_objects[0];
    ASSERT_EQ(frame.objects.size(), 1u);
    const TextObject* cap = frame.objects[0].get_text();
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->get_text(), "T");
    EXPECT_FLOAT_EQ(frame.outer_rect.top, 100.0f);
    EXPECT_FLOAT_EQ(frame.outer_rect.left, 72.0f);
    ASSERT_EQ(page.objects.size(), 1u);
    const TextObject* body = page.objects[0].get_text();
    ASSERT_EQ(body->lines.size(), 3u);
    EXPECT_EQ(body->lines[0].spans.size(), 1u);
    EXPECT_FLOAT_EQ(body->lines[0].bbox.left, 100.0f);
    EXPECT_FLOAT_EQ(body->lines[0].bbox.bottom, 110.0f);
    EXPECT_FLOAT_EQ(page.objects[0].rect.left, 100.0f);

    struct Case {
        const char* name;
        std::string initial;
        float size;
        float angle;
    };
    for (const Case& c : {Case{"below 18 points", "T", 17.0f, 0.0f}, Case{"four characters", "THEY", 36.0f, 0.0f},
                          Case{"rotated paragraph", "T", 36.0f, 0.01f}}) {
        Page other = drop_cap_page(c.initial, c.size, c.angle);
        OversizeSpanSplitter::split_to_fat(other);
        EXPECT_TRUE(other.fat_objects.empty()) << c.name;
        EXPECT_EQ(other.objects[0].get_text()->lines[0].spans.size(), 2u) << c.name;
        EXPECT_FLOAT_EQ(other.objects[0].rect.left, 72.0f) << c.name;
    }

    // A paragraph that is nothing but one large letter is no drop capital.
    Page single;
    single.objects.push_back(text_block({{"A", 100.0f}}, 72.0f, kParagraph, 48.0f));
    OversizeSpanSplitter::split_to_fat(single);
    EXPECT_TRUE(single.fat_objects.empty());
    EXPECT_EQ(single.objects.size(), 1u);
}
