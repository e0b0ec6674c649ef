/*
 * Parses a region that holds no table and checks that its spans return to the page, behind those
 * already there, with no object added.
 */
#include <gtest/gtest.h>

#include "tables/table_parser.h"

namespace {

using namespace olvan::common;
using quarnel::core::TableParser;

TextSpan make_span(const char* text, Rect box) {
    TextSpan span;
    span.text = text;
    span.bbox = box;
    return span;
}

TEST(TableParserTest, RegionWithoutTableGivesItsSpansBackInOrder) {
    Page page;
    page.width = 200;
    page.height = 200;
    // Already on the page before the parse, to tell appending from replacing.
    page.spans.push_back(make_span("before", Rect{0, 0, 10, 10}));
    std::vector<TextSpan> spans{make_span("a", Rect{20, 20, 30, 30}), make_span("b", Rect{40, 20, 50, 30})};
    Object region;
    region.type = kStandardTable;
    region.rect = Rect{10, 10, 100, 100};
    region.confidence = 1.0f;
    quarnel::base::TableParseOptions options;
    // The result is true although no table comes out of the region.
    EXPECT_TRUE(TableParser::parse(region, options, page, spans, nullptr, nullptr, "", nullptr, {}));
    ASSERT_EQ(page.spans.size(), 3u);
    EXPECT_EQ(page.spans[1].text, "a");
    EXPECT_EQ(page.spans[2].text, "b");
    EXPECT_TRUE(page.objects.empty());
}

}  // namespace
