// Word's table cell texts: recognised text scaled to fit its cell, and the exact line heights
// and spaces that keep a cell's paragraphs inside it.

#include <gtest/gtest.h>

#include <vector>

#include "../layout/paragraph_fixtures.h"
#include "../tables/table_cells_test_support.h"
#include "formats/word/fitting/word_cell_text.h"

using namespace paragraph_test;
using olvan::common::Rect;
using olvan::common::TextObject;

namespace {

TEST(CellTextLayout, ExactLineHeightAndSerializedLines) {
    // Two lines whose boxes are both invalid, in a block 30 high: 15, raised to the font size.
    TextObject text = block_lr({{10, 90}, {10, 90}});
    for (auto& l : text.lines) l.bbox = Rect();
    text.rect = Rect(0, 0, 100, 30);
    for (auto& l : text.lines) l.spans[0].style.font_size = 10.0f;
    EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_cell_exact_line_height(text), 15.0f);
    for (auto& l : text.lines) l.spans[0].style.font_size = 18.0f;
    EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_cell_exact_line_height(text), 18.0f);
    // Lines 14 apart: the pitch.
    EXPECT_FLOAT_EQ(quarnel::core::resolve_docx_cell_exact_line_height(block_lr({{10, 90}, {10, 90}, {10, 50}})),
                    14.0f);

    TextObject one = block_of({line_of({span_at("a\nb", 10, 10)})});
    EXPECT_EQ(quarnel::core::resolve_docx_cell_serialized_line_count(one), 2u);
    TextObject crlf = block_of({line_of({span_at("a\r\nb", 10, 10)})});
    EXPECT_EQ(quarnel::core::resolve_docx_cell_serialized_line_count(crlf), 2u);
    EXPECT_EQ(quarnel::core::resolve_docx_cell_serialized_line_count(TextObject{}), 0u);
}

TEST(CellTextLayout, SpacesBeforeShareTheCellsFreeHeight) {
    // Two one-line paragraphs of 10-point lines (line height 10) in a 25-point cell: 5 points
    // are free; spaces before of 12 and 8 become 3 and 2.
    const Rect cell(0, 0, 100, 25);
    std::vector<TextObject> texts = {block_lr({{10, 90}}), block_lr({{10, 90}})};
    texts[0].space_before = 12.0f;
    texts[1].space_before = 8.0f;
    texts[0].space_after = 4.0f;
    quarnel::core::normalize_docx_cell_text_layouts(cell, &texts);
    EXPECT_EQ(texts[0].line_spacing_rule, kLineSpacingExact);
    EXPECT_FLOAT_EQ(texts[0].line_spacing, 10.0f);
    EXPECT_FLOAT_EQ(texts[0].space_after, 0.0f);
    EXPECT_FLOAT_EQ(texts[0].space_before, 3.0f);
    EXPECT_FLOAT_EQ(texts[1].space_before, 2.0f);
}

}  // namespace

namespace {

// A paragraph of one line per entry, each line one run of the given size.
TextObject sized_text(std::initializer_list<float> sizes) {
    TextObject text;
    for (float size : sizes) {
        olvan::common::TextLine line;
        olvan::common::TextSpan span;
        span.style.font_size = size;
        span.chars.emplace_back();
        span.chars.back().unicode = 'a';
        line.spans.push_back(span);
        text.lines.push_back(line);
    }
    return text;
}

}  // namespace

// Word cells: recognised text larger than its cell's line pitch, and recognised paragraphs that
// stack higher than their cell, are scaled down; text read from the PDF keeps its sizes, and
// fitting text, invalid cells and null texts are left alone.
TEST(TableCellText, WordCellTextSizesFitTheCellOnlyForRecognisedText) {
    struct Paragraph {
        std::vector<float> sizes;  // one line of one run each
        bool ocr;
    };
    struct Case {
        const char* name;
        Rect cell;
        std::vector<Paragraph> paragraphs;
        bool one_paragraph;       // the single-paragraph rule only
        std::vector<float> want;  // every run, in order
    };
    const Rect cell(0, 0, 100, 24);
    const Rect low(0, 0, 100, 15);
    const Case cases[] = {
        {"fits", cell, {{{10, 12}, true}}, true, {10, 12}},
        {"too large", cell, {{{10, 16}, true}}, true, {7.5f, 12}},
        {"pdf text too large", cell, {{{10, 16}, false}}, true, {10, 16}},
        {"largest equals the pitch", cell, {{{12, 12}, true}}, true, {12, 12}},
        {"stack too high", low, {{{10}, true}, {{10}, true}}, false, {7.5f, 7.5f}},
        {"stack with pdf text", low, {{{10}, true}, {{10}, false}}, false, {10, 10}},
        {"pdf text stack", Rect(0, 0, 100, 10), {{{11}, false}}, false, {11}},
        {"invalid cell", Rect(0, 24, 100, 0), {{{30}, true}}, false, {30}},
    };
    for (const Case& c : cases) {
        std::vector<TextObject> texts;
        for (const Paragraph& p : c.paragraphs) {
            TextObject t;
            for (float s : p.sizes) t.lines.push_back(sized_text({s}).lines[0]);
            for (auto& line : t.lines) line.spans[0].is_ocr = p.ocr;
            texts.push_back(t);
        }
        if (c.one_paragraph) {
            quarnel::core::fit_docx_cell_text_font_size(c.cell, &texts[0]);
        } else {
            quarnel::core::fit_docx_cell_text_font_sizes(c.cell, &texts);
        }
        std::vector<float> got;
        for (const TextObject& t : texts) {
            for (const auto& line : t.lines) got.push_back(line.spans[0].style.font_size);
        }
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-4) << c.name << " " << i;
    }
    // A blank run of PDF text beside the recognised one does not keep the paragraph from fitting.
    TextObject mixed = sized_text({16});
    mixed.lines[0].spans[0].is_ocr = true;
    olvan::common::TextSpan blank;
    blank.style.font_size = 16;
    blank.chars.emplace_back();
    blank.chars.back().unicode = ' ';
    mixed.lines[0].spans.push_back(blank);
    quarnel::core::fit_docx_cell_text_font_size(Rect(0, 0, 100, 12), &mixed);
    EXPECT_NEAR(mixed.lines[0].spans[0].style.font_size, 12.0f, 1e-4);
    // The size a run falls back to is scaled with its size; an unset one stays unset.
    TextObject fallback = sized_text({16, 16});
    fallback.lines[0].spans[0].is_ocr = true;
    fallback.lines[1].spans[0].is_ocr = true;
    fallback.lines[0].spans[0].visual_size = 14.0f;
    quarnel::core::fit_docx_cell_text_font_size(Rect(0, 0, 100, 24), &fallback);
    EXPECT_NEAR(fallback.lines[0].spans[0].visual_size, 10.5f, 1e-4);
    EXPECT_FLOAT_EQ(fallback.lines[1].spans[0].visual_size, -1.0f);
    quarnel::core::fit_docx_cell_text_font_size(cell, nullptr);
    quarnel::core::fit_docx_cell_text_font_sizes(cell, nullptr);
}
