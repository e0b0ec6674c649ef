// Word: a row the recogniser read as two lines comes back as one line. The smaller piece, left as
// a one-line block of its own, is put back at the end of the line of the paragraph it continues.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "composition/object_union.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::ObjectUnion;

// One recognised line of `text` at (left, top), read as recognised line `line_id` of source line
// `source_id`.
TextLine ocr_line(const std::string& text, float left, float top, uint64_t line_id, uint64_t source_id) {
    TextLine line;
    line.spans.push_back(line_test::span(text, left, top, 10.0f));
    TextSpan& span = line.spans.back();
    span.is_ocr = true;
    span.ocr_line_id = line_id;
    span.ocr_source_line_id = source_id;
    line.bbox = span.bbox;
    return line;
}

PageObject paragraph(std::vector<TextLine> lines) {
    auto text = std::make_unique<TextObject>();
    for (TextLine& line : lines) {
        text->rect.union_rect(line.bbox);
        text->lines.push_back(std::move(line));
    }
    PageObject block(kParagraph, text->rect, 0.9f);
    block.content = std::move(text);
    return block;
}

// A paragraph of two rows (x 72, "alpha beta" read as line 1 of source 7, "gamma" as line 2 of
// source 8) and a fragment "delta" on the first row, 10 to the right of its end.
struct Scene {
    std::vector<PageObject> blocks;
    std::vector<Rect> tables;
};

Scene scene() {
    Scene s;
    s.blocks.push_back(
        paragraph({ocr_line("alpha beta", 72.0f, 100.0f, 1, 7), ocr_line("gamma", 72.0f, 112.0f, 2, 8)}));
    s.blocks.push_back(paragraph({ocr_line("delta", 132.0f, 100.0f, 3, 7)}));  // "alpha beta" ends at 122
    return s;
}

TextLine& fragment_line(Scene& s) { return s.blocks[1].get_text()->lines[0]; }

TEST(OcrRowFragments, FragmentJoinsTheLineOfItsRow) {
    Scene s = scene();
    ObjectUnion::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
    ASSERT_EQ(s.blocks.size(), 1u);
    const TextObject& text = *s.blocks[0].get_text();
    ASSERT_EQ(text.lines.size(), 2u);
    EXPECT_EQ(line_test::line_texts(text.lines), (std::vector<std::string>{"alpha beta|delta", "gamma"}));
    EXPECT_FLOAT_EQ(text.lines[0].bbox.right, 157.0f);
    EXPECT_FLOAT_EQ(text.rect.right, 157.0f);
    EXPECT_FLOAT_EQ(s.blocks[0].rect.right, 157.0f);
}

TEST(OcrRowFragments, OnlyAPieceOfTheSameSourceRowReadApartJoins) {
    struct Case {
        const char* name;
        void (*change)(Scene&);
    };
    const Case cases[] = {
        {"read as the same recognised line", [](Scene& s) { fragment_line(s).spans[0].ocr_line_id = 1; }},
        {"another source line", [](Scene& s) { fragment_line(s).spans[0].ocr_source_line_id = 8; }},
        {"source lines not recorded",
         [](Scene& s) {
             for (PageObject& block : s.blocks) {
                 for (TextLine& line : block.get_text()->lines) line.spans[0].ocr_source_line_id = 0;
             }
         }},
        {"PDF text", [](Scene& s) { fragment_line(s).spans[0].ocr_line_id = 0; }},
        {"overlapping the line", [](Scene& s) { s.blocks[1] = paragraph({ocr_line("delta", 110.0f, 100.0f, 3, 7)}); }},
        {"too far (more than four heights of 10)",
         [](Scene& s) { s.blocks[1] = paragraph({ocr_line("delta", 163.0f, 100.0f, 3, 7)}); }},
        {"fragment inside a table, line outside",
         [](Scene& s) {
             s.tables.push_back(Rect{125.0f, 95.0f, 200.0f, 115.0f});
         }},
        {"twice the size", [](Scene& s) { fragment_line(s).spans[0].style.font_size = 21.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = scene();
        c.change(s);
        ObjectUnion::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
        ASSERT_EQ(s.blocks.size(), 2u);
        EXPECT_EQ(s.blocks[0].get_text()->lines[0].spans.size(), 1u);
    }
    // At the limit: 40 from the line's end.
    Scene edge = scene();
    edge.blocks[1] = paragraph({ocr_line("delta", 162.0f, 100.0f, 3, 7)});
    ObjectUnion::reattach_docx_ocr_row_fragments(edge.blocks, edge.tables);
    EXPECT_EQ(edge.blocks.size(), 1u);
    // A table that holds both the fragment and its line lets it join.
    Scene table = scene();
    table.tables.push_back(Rect{60.0f, 95.0f, 200.0f, 115.0f});
    ObjectUnion::reattach_docx_ocr_row_fragments(table.blocks, table.tables);
    EXPECT_EQ(table.blocks.size(), 1u);
}

TEST(OcrRowFragments, TwoFragmentsOfOneRowJoinInBlockOrder) {
    Scene s = scene();
    s.blocks.push_back(paragraph({ocr_line("eps", 162.0f, 100.0f, 4, 7)}));
    s.blocks.push_back(paragraph({ocr_line("other", 300.0f, 400.0f, 5, 9)}));
    ObjectUnion::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
    ASSERT_EQ(s.blocks.size(), 2u);
    EXPECT_EQ(line_test::line_texts(s.blocks[0].get_text()->lines)[0], "alpha beta|delta|eps");
    EXPECT_EQ(line_test::line_texts(s.blocks[1].get_text()->lines)[0], "other");
}

TEST(OcrRowFragments, OneItemListWithABlankMarkerActsAsAFragment) {
    for (const std::string marker : {" ", "1."}) {
        SCOPED_TRACE(marker);
        Scene s = scene();
        auto list = std::make_unique<ListObject>();
        TextObject body;
        body.lines.push_back(ocr_line("delta", 132.0f, 100.0f, 3, 7));
        body.rect = body.lines[0].bbox;
        list->item_texts.push_back(std::move(body));
        PageObject m = text_block({{marker, 100.0f}}, 125.0f);
        list->marker_texts.push_back(std::move(*m.get_text()));
        PageObject block(kOrderedList, list->item_texts[0].rect, 0.9f);
        block.content = std::move(list);
        s.blocks[1] = std::move(block);
        ObjectUnion::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
        EXPECT_EQ(s.blocks.size(), marker == " " ? 1u : 2u);
    }
}

}  // namespace
