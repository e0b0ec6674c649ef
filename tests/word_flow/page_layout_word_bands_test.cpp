// Word footer bands shared by the pages of one size.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../layout/line_fixtures.h"
#include "formats/word/flow/word_page_layout.h"
#include "paragraphs/text_parser.h"

namespace {

// Checks that a footer found on one page is handed to blocks at the same place on the other pages
// of equal size. The test builds three 600 by 800 pages, reads the band template from the first,
// then runs the propagation over all three and compares the block types it leaves.
const quarnel::core::WordPageLayoutSteps kWordSteps;

using namespace line_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

PageObject paragraph(float left, float top, int lines, ObjectType type = kParagraph, const std::string& word = "text") {
    auto text = std::make_unique<TextObject>();
    for (int i = 0; i < lines; ++i) {
        TextLine l;
        l.spans.push_back(span(word + " " + std::to_string(i), left, top + 12.0f * i));
        l.bbox = l.spans.back().bbox;
        text->rect.union_rect(l.bbox);
        text->lines.push_back(std::move(l));
    }
    // The rect is read from the text here, so the union over the lines must be finished and the
    // text not yet moved into the block.
    PageObject o(type, text->rect, 0.9f, -1);
    text->type = type;
    o.content = std::move(text);
    return o;
}

Page page_of(std::vector<PageObject> objects) {
    Page page;
    page.width = 600.0f;
    page.height = 800.0f;
    page.objects = std::move(objects);
    return page;
}

TEST(PageLayoutBands, WordFooterBandsPropagateToPagesOfTheSameSize) {
    std::vector<Page> pages(3);
    pages[0] = page_of({paragraph(280, 770, 1, kFooter), paragraph(50, 100, 2)});
    pages[1] = page_of({paragraph(282, 771, 1), paragraph(50, 100, 2)});
    pages[2] = page_of({paragraph(282, 771, 1), paragraph(50, 100, 2)});
    // The confidence alone separates the two later pages: both blocks stand at 771, one point
    // below the band top of 770, and only the one at 0.0 may turn into a footer.
    pages[1].objects[0].confidence = 0.0f;
    pages[2].objects[0].confidence = 0.8f;  // a detected paragraph keeps its type
    const auto t = WordPageLayout::get_docx_footer_band_template(pages[0]);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->band_top, 770.0f);
    WordPageLayout::propagate_docx_footer_bands(pages);
    EXPECT_EQ(pages[1].objects[0].type, kFooter);
    EXPECT_EQ(pages[1].objects[1].type, kParagraph);
    EXPECT_EQ(pages[2].objects[0].type, kParagraph);
}

}  // namespace
