// The list parser: entry, routing, numbered and bulleted lists, emission and layout.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/list_parser.h"

using namespace olvan::common;
using quarnel::core::ListParser;

namespace {

TextLine plain_line(const std::string& ascii, float x, float y) {
    TextLine line;
    TextSpan span;
    span.style.font_name = "Arial";
    span.style.font_size = 10.0f;
    float cx = x;
    for (char c : ascii) {
        Char ch;
        ch.unicode = static_cast<unsigned char>(c);
        ch.box = Rect{cx, y, cx + 5.0f, y + 10.0f};
        ch.origin = Point{cx, y + 8.0f};
        span.chars.push_back(ch);
        cx += 5.0f;
    }
    span.cleanup(true);
    span.rebuild_text();
    line.spans.push_back(span);
    line.cleanup(false);
    return line;
}

}  // namespace

TEST(ListParserEntry, HeaderFooterAndPageNumberRegionsAreNeverLists) {
    for (ObjectType type : {kHeader, kFooter, kPageNumber}) {
        Object region(type, Rect{0, 0, 100, 100}, 0.9f, 3);
        Page page;
        std::vector<TextLine> lines = {plain_line("1. One", 10, 10), plain_line("2. Two", 10, 25)};
        EXPECT_FALSE(ListParser::parse(region, page, lines));
        EXPECT_TRUE(page.objects.empty());
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].get_text(), "1. One");
    }
}

TEST(ListParserEntry, EmptyRegionIsNoList) {
    Object region(kParagraph, Rect{0, 0, 100, 100}, 0.9f, 3);
    Page page;
    std::vector<TextLine> lines;
    EXPECT_FALSE(ListParser::parse(region, page, lines));
    EXPECT_TRUE(page.objects.empty());
}
