// One body size for the recognised text of a Word document: which lines are measured, how lines
// of about the same height are banded and grouped, and the size each group gets.

#include <gtest/gtest.h>

#include "../fonts/font_test_support.h"
#include "formats/word/fitting/ocr_body_font_size.h"

namespace {

using font::BodyLineRef;
using olvan::common::Char;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

BodyLineRef record(float extent, float size, int weight, float cap = 0.0f) {
    BodyLineRef r;
    r.normal_extent = extent;
    r.font_size = size;
    r.glyph_weight = weight;
    r.height_cap = cap;
    return r;
}

TEST(OcrBodySize, BandsGroupsAndTheGroupSize) {
    struct Case {
        const char* what;
        std::vector<BodyLineRef> lines;
        std::vector<float> expected;
    };
    BodyLineRef wide = record(14.4f, 11.7f, 10);
    wide.width_size = 12.0f;
    wide.natural_width_per_point = 30.0f;
    BodyLineRef narrow = record(14.4f, 11.7f, 10);
    narrow.width_size = 11.4f;
    narrow.natural_width_per_point = 30.0f;
    const Case cases[] = {
        // Two pages' body lines 14.4 pt high with sizes 11.8 and 12.1 share one band: both get
        // the band median rounded down.
        {"one band across pages", {record(14.4f, 11.8f, 40), record(14.4f, 12.1f, 30)}, {11.5f, 11.5f}},
        // A median of 11.7 rounds down to 11.5, not up to 12.
        {"rounded down", {record(14.4f, 11.7f, 10)}, {11.5f}},
        // The height caps' median below the size lowers it to the cap, rounded down.
        {"capped by the line pitch", {record(14.4f, 11.7f, 10, 11.2f)}, {11.0f}},
        {"cap within half a point keeps the size", {record(14.4f, 11.7f, 10, 11.8f)}, {11.5f}},
        // Without a telling cap the widths decide between the size and half a point more.
        {"widths ask for more", {wide}, {12.0f}},
        {"widths ask for less", {narrow}, {11.5f}},
        // Lines twice as high with a size 4 pt larger are a heading: a band and group of their own.
        {"heading apart",
         {record(10.5f, 11.0f, 80), record(21.0f, 15.2f, 12), record(10.6f, 10.9f, 70)},
         {11.0f, 15.0f, 11.0f}},
        // Same height but sizes more than half a point from the band's median: a band of its own.
        {"size splits a height", {record(10.5f, 11.0f, 80), record(10.5f, 9.0f, 10)}, {11.0f, 9.0f}},
        {"nothing to band", {record(0.0f, 11.0f, 10), record(10.0f, 0.0f, 10)}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> sizes = font::resolve_ocr_body_group_sizes(c.lines);
        ASSERT_EQ(sizes.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < sizes.size(); ++i) EXPECT_FLOAT_EQ(sizes[i], c.expected[i]) << c.what << " line " << i;
    }
}

// A recognised run of `text` at `size` on OCR line `id`, glyphs 5 pt wide from `left`.
TextSpan ocr_run(const std::string& text, float size, uint64_t id, float left, float top) {
    TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = id;
    span.style.font_size = size;
    float x = left;
    for (const char ch : text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.box = Rect{x, top, x + 5.0f, top + 10.0f};
        span.chars.push_back(c);
        x += 5.0f;
    }
    span.bbox = Rect{left, top, x, top + 10.0f};
    return span;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.bbox = spans.front().bbox;
    for (const TextSpan& s : spans) line.bbox.union_rect(s.bbox);
    line.spans = std::move(spans);
    return line;
}

// Lines without a measured face: each proposes the median of its runs' sizes; lines that are not
// plain body text, or whose source lines were not measured, give no record; a block is read once.
TEST(OcrBodySize, CollectorKeepsPlainMeasuredBodyLines) {
    font::OcrLineExtentMap extents = {{1, 10.0f}, {2, 10.0f}, {3, 10.0f}, {5, 10.0f}};
    font::OcrLineAxisMap axes = {{5, olvan::common::Point{0.0f, 1.0f}}};  // runs down the page
    font::OcrBodyLineContext context;
    context.normal_extents = &extents;
    context.axes = &axes;
    TextObject block;
    // (10, 3) and (12, 3): twice the running count reaches the total at the first pair.
    block.lines.push_back(line_of({ocr_run("abc", 10.0f, 1, 0, 0), ocr_run("def", 12.0f, 1, 15, 0)}));
    TextSpan bold = ocr_run("ghi", 10.0f, 2, 15, 20);
    bold.style.bold = true;
    block.lines.push_back(line_of({ocr_run("abc", 10.0f, 2, 0, 20), bold}));
    block.lines.push_back(line_of({ocr_run("unmeasured", 10.0f, 4, 0, 40)}));
    block.lines.push_back(line_of({ocr_run("across", 10.0f, 5, 0, 60)}));
    block.lines.push_back(line_of({ocr_run("xyz", 10.3f, 3, 0, 80)}));
    block.rect = Rect{0, 0, 60, 90};
    font::collect_ocr_body_line_refs(context, block, 4);
    font::collect_ocr_body_line_refs(context, block, 4);
    ASSERT_EQ(context.lines.size(), 2u);
    EXPECT_EQ(context.lines[0].line, &block.lines[0]);
    EXPECT_FLOAT_EQ(context.lines[0].font_size, 10.0f);
    EXPECT_FLOAT_EQ(context.lines[0].normal_extent, 10.0f);
    EXPECT_EQ(context.lines[0].glyph_weight, 6);
    EXPECT_EQ(context.lines[0].page_index, 4);
    EXPECT_EQ(context.lines[1].line, &block.lines[4]);
    EXPECT_FLOAT_EQ(context.lines[1].font_size, 10.5f);  // the half-point median
}

// The document pass writes one size into the body runs of lines on different pages and leaves
// runs already within 0.01 of it untouched.
TEST(OcrBodySize, DocumentPassUnifiesPages) {
    font::OcrLineExtentMap extents = {{1, 14.4f}, {2, 14.4f}};
    std::vector<Page> pages(2);
    const float sizes[] = {11.8f, 12.6f};  // proposing 12 and 12.5: one band
    for (int p = 0; p < 2; ++p) {
        pages[p].page_index = p + 1;
        TextObject text;
        text.lines.push_back(line_of({ocr_run("abcdefgh", sizes[p], static_cast<uint64_t>(p + 1), 0, 0)}));
        text.lines[0].spans[0].style.char_spacing = 0.7f;
        text.rect = text.lines[0].bbox;
        PageObject block(olvan::common::kParagraph, text.rect, 1.0f, -1);
        block.content = std::make_unique<TextObject>(std::move(text));
        pages[p].objects.push_back(std::move(block));
    }
    EXPECT_TRUE(font::unify_docx_ocr_body_fontsize_by_height(pages, {}, extents, nullptr));
    for (const Page& page : pages) {
        const TextSpan& span = page.objects[0].get_text()->lines[0].spans[0];
        EXPECT_FLOAT_EQ(span.style.font_size, 12.0f);
        EXPECT_FLOAT_EQ(span.style.char_spacing, 0.0f);
    }
    EXPECT_FALSE(font::unify_docx_ocr_body_fontsize_by_height(pages, {}, extents, nullptr));
}

}  // namespace
