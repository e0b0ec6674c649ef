// Word: page numbers leave the body for the bands, OCR margin text is trimmed to its words, and
// the horizontal extent a block's glyphs cover.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

PageObject recognised(PageObject block) {
    for (auto& line : block.get_text()->lines) {
        for (auto& span : line.spans) span.is_ocr = true;
    }
    return block;
}

std::vector<std::string> texts(const std::vector<PageObject>& blocks) {
    std::vector<std::string> out;
    for (const PageObject& b : blocks) out.push_back(b.get_text() ? b.get_text()->get_text() : "?");
    return out;
}

}  // namespace

// Page numbers go to the band of their half of the page, once: a number the band already holds at
// an overlapping place is not repeated. OCR text standing on a page number's row follows it;
// text read from the PDF on that row, and the body, stay.
TEST(PageLayoutMarginObjects, PageNumbersAndTheirRowLeaveTheBody) {
    Page page;
    page.width = 612;
    page.height = 792;
    page.objects.push_back(text_block({{"Body text of the page", 300}}, 72));
    page.objects.push_back(text_block({{"7", 750}}, 300, kPageNumber));
    page.objects.push_back(recognised(text_block({{"Annual report", 750}}, 72)));
    page.objects.push_back(text_block({{"Draft", 750}}, 450));
    page.objects.push_back(text_block({{"ii", 30}}, 300, kPageNumber));
    page.headers.push_back(text_block({{"ii", 30}}, 300));
    WordPageLayout::relocate_docx_page_numbers(page);
    EXPECT_EQ(texts(page.objects), (std::vector<std::string>{"Body text of the page", "Draft"}));
    EXPECT_EQ(texts(page.footers), (std::vector<std::string>{"7", "Annual report"}));
    EXPECT_EQ(texts(page.headers), (std::vector<std::string>{"ii"}));
}

// OCR margin text loses the blanks around its words and its box shrinks to them; the same line
// read from the PDF, and OCR blocks of two lines, are left alone.
TEST(PageLayoutMarginObjects, RecognisedMarginTextIsTrimmedToItsWords) {
    std::vector<PageObject> bands;
    bands.push_back(recognised(text_block({{"  Chapter 2  ", 30}}, 100)));
    bands.push_back(text_block({{"  Chapter 2  ", 30}}, 100));
    bands.push_back(recognised(text_block({{"  one ", 30}, {" two ", 44}}, 100)));
    WordPageLayout::trim_ocr_margin_text_boundaries(bands);
    EXPECT_EQ(bands[0].get_text()->get_text(), "Chapter 2");
    EXPECT_FLOAT_EQ(bands[0].rect.left, 110.0f);
    EXPECT_FLOAT_EQ(bands[0].rect.right, 155.0f);
    EXPECT_EQ(bands[1].get_text()->get_text(), "  Chapter 2  ");
    EXPECT_FLOAT_EQ(bands[1].rect.left, 100.0f);
    EXPECT_EQ(bands[2].get_text()->lines[0].spans[0].text, "  one ");
}

// The extent a block's glyphs cover: a glyph drawn left of its pen starts it at its box, a loose
// right edge past the box ends it there; pictures and rotated text have none.
TEST(PageLayoutMarginObjects, PenExtentCoversTheGlyphsAsDrawn) {
    PageObject block = text_block({{"Wide", 100}}, 100);
    TextSpan& span = block.get_text()->lines[0].spans[0];
    span.chars.front().box.left = 98.0f;  // the first glyph overhangs its pen origin at 100
    span.chars.back().loose_right = 125.0f;
    const auto extent = WordPageLayout::docx_object_pen_extent(block);
    ASSERT_TRUE(extent.has_value());
    EXPECT_FLOAT_EQ(extent->first, 98.0f);
    EXPECT_FLOAT_EQ(extent->second, 125.0f);

    PageObject rotated = text_block({{"Wide", 100}}, 100);
    rotated.get_text()->text_angle = 0.5f;
    EXPECT_FALSE(WordPageLayout::docx_object_pen_extent(rotated).has_value());
    EXPECT_FALSE(WordPageLayout::docx_object_pen_extent(image_block(Rect(0, 0, 10, 10), 1)).has_value());
}
