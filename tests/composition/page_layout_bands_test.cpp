// Header and footer bands, page margins and the layout of one column.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../layout/line_fixtures.h"
#include "composition/page_layout.h"
#include "layout_needs_cases.h"
#include "paragraphs/text_parser.h"

namespace {

using namespace line_test;
using quarnel::core::PageLayout;

PageObject paragraph(float left, float top, int lines, ObjectType type = kParagraph, const std::string& word = "text") {
    auto text = std::make_unique<TextObject>();
    for (int i = 0; i < lines; ++i) {
        TextLine l;
        l.spans.push_back(span(word + " " + std::to_string(i), left, top + 12.0f * i));
        l.bbox = l.spans.back().bbox;
        text->rect.union_rect(l.bbox);
        text->lines.push_back(std::move(l));
    }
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

std::vector<std::string> texts(const std::vector<PageObject>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) out.push_back(b.get_text() ? b.get_text()->get_text(false) : std::string("<image>"));
    return out;
}

TEST(PageLayoutBands, RunningHeadersAndFootersLeaveTheBody) {
    Page page = page_of({paragraph(50, 20, 1, kHeader, "Journal"), paragraph(50, 100, 3, kParagraph, "body"),
                         paragraph(280, 770, 1, kFooter, "Page")});
    PageLayout::duplicate_header_footer(page);
    PageLayout::process_header_footer(page);
    EXPECT_EQ(texts(page.headers), std::vector<std::string>{"Journal 0"});
    EXPECT_EQ(texts(page.footers), std::vector<std::string>{"Page 0"});
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_EQ(page.objects[0].get_text()->lines.size(), 3u);
    EXPECT_EQ(page.headers[0].type, kParagraph);
}

TEST(PageLayoutBands, BandRules) {
    {
        // A header reaching down to a quarter of the page leaves the header band inactive.
        Page page = page_of({paragraph(50, 190, 1, kHeader), paragraph(50, 300, 2)});
        PageLayout::process_header_footer(page);
        EXPECT_TRUE(page.headers.empty());
        EXPECT_EQ(page.objects.size(), 2u);
    }
    {
        // A paragraph centred above the header bottom joins the header; a multi-line header gives
        // one header paragraph per line.
        Page page = page_of({paragraph(50, 20, 3, kHeader), paragraph(400, 25, 1), paragraph(50, 300, 2)});
        PageLayout::process_header_footer(page);
        EXPECT_EQ(page.headers.size(), 4u);
        ASSERT_EQ(page.objects.size(), 1u);
        EXPECT_EQ(page.objects[0].rect.top, 300.0f);
    }
    {
        // Both bands at once: every block goes to one of them, once.
        Page page = page_of({paragraph(50, 20, 1, kHeader), paragraph(300, 22, 1, kParagraph, "folio"),
                             paragraph(50, 770, 1, kFooter), paragraph(400, 775, 1, kParagraph, "note"),
                             paragraph(50, 300, 2)});
        PageLayout::process_header_footer(page);
        EXPECT_EQ(texts(page.headers), (std::vector<std::string>{"text 0", "folio 0"}));
        EXPECT_EQ(texts(page.footers), (std::vector<std::string>{"text 0", "note 0"}));
        EXPECT_EQ(page.objects.size(), 1u);
    }
    {
        // A footer block whose (inverted) box puts its centre inside the header band goes to the
        // header and is not copied to the footer as well.
        PageObject odd = paragraph(300, 22, 1, kFooter, "folio");
        odd.rect = Rect(300, 700, 400, -660);
        Page page = page_of({paragraph(50, 20, 1, kHeader), odd, paragraph(50, 300, 2)});
        PageLayout::process_header_footer(page);
        EXPECT_EQ(texts(page.headers), (std::vector<std::string>{"text 0", "folio 0"}));
        EXPECT_TRUE(page.footers.empty());
    }
    {
        // An image in the footer band is copied to the footer and stays in the body, emptied.
        PageObject image(kFigure, Rect(500, 760, 560, 790), 0.9f);
        image.get_image()->rect = image.rect;
        Page page = page_of({paragraph(50, 770, 1, kFooter), image, paragraph(50, 300, 2)});
        PageLayout::process_header_footer(page);
        ASSERT_EQ(page.footers.size(), 2u);
        EXPECT_EQ(page.footers[1].type, kFigure);
        ASSERT_EQ(page.objects.size(), 2u);
        EXPECT_NE(page.objects[0].get_image(), nullptr);
        EXPECT_TRUE(page.objects[0].rect.is_zero());
    }
}

TEST(PageLayoutBands, OccludedHeaderStaysInTheBody) {
    // A header painted after an opaque full-width banner stays a body paragraph.
    Page page = page_of({paragraph(50, 20, 1, kHeader, "Title"), paragraph(50, 300, 2)});
    for (auto& s : page.objects[0].get_text()->lines[0].spans)
        for (auto& c : s.chars) {
            c.source_object_id = 2;
            c.source_paint_order = 3;
        }
    PageObject banner(kFigure, Rect(0, 0, 600, 60), 0.9f);
    ImageObject* img = banner.get_image();
    img->rect = banner.rect;
    img->has_paint_order = true;
    img->min_paint_order = img->max_paint_order = 1;
    page.objects.push_back(banner);
    PageLayout::duplicate_header_footer(page);
    EXPECT_EQ(page.objects[0].type, kParagraph);
    PageLayout::process_header_footer(page);
    EXPECT_TRUE(page.headers.empty());
}

TEST(PageLayoutMargins, DefaultsHeaderAndFooter) {
    Page empty = page_of({});
    empty.content_rect = Rect(100, 100, 500, 700);
    PageLayout::update_page_margin(empty);
    EXPECT_EQ(empty.margin_left, 63.6f);
    EXPECT_EQ(empty.margin_top, 50.8f);
    EXPECT_EQ(empty.margin_right, 63.6f);
    EXPECT_EQ(empty.margin_bottom, 50.8f);

    Page page = page_of({paragraph(72, 100, 2)});
    page.sections.resize(1);
    page.content_rect = Rect(72, 100, 540, 600);
    PageLayout::update_page_margin(page);
    EXPECT_EQ(page.margin_left, 72.0f);
    EXPECT_EQ(page.margin_right, 60.0f);
    EXPECT_EQ(page.margin_top, 50.8f);
    // No footer: half the distance from the content bottom (raised to height - 50.8) to the edge.
    EXPECT_FLOAT_EQ(page.margin_bottom, 25.4f);
    EXPECT_EQ(page.content_rect, Rect(72, 50.8f, 540, 800 - 25.4f));

    Page banded = page_of({paragraph(72, 100, 2)});
    banded.sections.resize(1);
    banded.content_rect = Rect(2, 70, 598, 700);
    banded.headers.push_back(paragraph(72, 60, 1));  // bottom 72: reaches 2 points into the content
    banded.footers.push_back(paragraph(72, 760, 1));
    PageLayout::update_page_margin(banded);
    EXPECT_EQ(banded.margin_top, 70.0f);
    EXPECT_EQ(banded.margin_bottom, 800.0f - 767.0f);
    EXPECT_EQ(banded.margin_left, 0.0f);  // below 5 points
    EXPECT_EQ(banded.margin_right, 0.0f);
}

TEST(PageLayoutColumnLayout, RunningBottomAndSpaces) {
    Column column;
    column.rect = Rect(50, 50, 550, 750);
    EXPECT_EQ(PageLayout::process_column_layout(qel_test::kRunningTextNeeds, column, 42.0f, nullptr), 42.0f);

    PageObject figure(kFigure, Rect(50, 140, 300, 300), 0.9f);
    figure.get_image()->rect = figure.rect;
    column.objects.push_back(paragraph(50, 100, 2));
    column.objects.push_back(figure);
    column.objects.push_back(paragraph(50, 160, 1));
    // The paragraph parser decides each space before from the running bottom it is given.
    auto laid_out_alone = [&](const PageObject& o, float running_bottom) {
        TextObject copy = *o.get_text();
        quarnel::core::TextParser::process_layout(column.rect, running_bottom, qel_test::kRunningTextNeeds, &copy,
                                                  false);
        return copy.space_before;
    };
    const float first_expected = laid_out_alone(column.objects[0], 50.0f);
    const float last_expected = laid_out_alone(column.objects[2], column.objects[0].rect.bottom);
    const float bottom = PageLayout::process_column_layout(qel_test::kRunningTextNeeds, column, 50.0f, nullptr);
    ASSERT_EQ(column.objects.size(), 3u);
    EXPECT_FLOAT_EQ(column.objects[0].get_text()->space_before, first_expected);
    // The floating figure does not advance the running bottom: the next paragraph's space before
    // is measured from the paragraph above it.
    EXPECT_FLOAT_EQ(column.objects[2].get_text()->space_before, last_expected);
    EXPECT_NE(laid_out_alone(column.objects[2], 300.0f), last_expected);
    EXPECT_FLOAT_EQ(bottom, column.objects[2].rect.bottom);

    // A picture paragraph does advance it and gets its own space before.
    Column flow;
    flow.rect = column.rect;
    PageObject picture(kFigure, Rect(50, 140, 300, 300), 0.9f);
    picture.get_image()->rect = picture.rect;
    picture.get_image()->wrap_type = kWrapTopAndBottom;
    flow.objects.push_back(picture);
    EXPECT_FLOAT_EQ(PageLayout::process_column_layout(qel_test::kRunningTextNeeds, flow, 100.0f, nullptr), 300.0f);
    EXPECT_FLOAT_EQ(flow.objects[0].get_image()->space_before, 40.0f);
}

}  // namespace
