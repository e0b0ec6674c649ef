// Word: a row the recogniser read as two lines comes back as one line. The smaller piece, left as
// a one-line block of its own, is put back at the end of the line of the paragraph it continues;
// a column of side notes at a region's right edge is read apart from the body beside it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/word/analysis/word_ocr_rows.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;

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
    quarnel::core::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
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
        quarnel::core::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
        ASSERT_EQ(s.blocks.size(), 2u);
        EXPECT_EQ(s.blocks[0].get_text()->lines[0].spans.size(), 1u);
    }
    // At the limit: 40 from the line's end.
    Scene edge = scene();
    edge.blocks[1] = paragraph({ocr_line("delta", 162.0f, 100.0f, 3, 7)});
    quarnel::core::reattach_docx_ocr_row_fragments(edge.blocks, edge.tables);
    EXPECT_EQ(edge.blocks.size(), 1u);
    // A table that holds both the fragment and its line lets it join.
    Scene table = scene();
    table.tables.push_back(Rect{60.0f, 95.0f, 200.0f, 115.0f});
    quarnel::core::reattach_docx_ocr_row_fragments(table.blocks, table.tables);
    EXPECT_EQ(table.blocks.size(), 1u);
}

TEST(OcrRowFragments, TwoFragmentsOfOneRowJoinInBlockOrder) {
    Scene s = scene();
    s.blocks.push_back(paragraph({ocr_line("eps", 162.0f, 100.0f, 4, 7)}));
    s.blocks.push_back(paragraph({ocr_line("other", 300.0f, 400.0f, 5, 9)}));
    quarnel::core::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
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
        quarnel::core::reattach_docx_ocr_row_fragments(s.blocks, s.tables);
        EXPECT_EQ(s.blocks.size(), marker == " " ? 1u : 2u);
    }
}

}  // namespace

namespace {

// A recognised span of `text` (6 points per char, 10 high) on recognised line `line` at (x, top).
olvan::common::TextSpan read_span(const std::string& text, float x, float top, uint64_t line) {
    olvan::common::TextSpan s = line_test::span(text, x, top);
    s.is_ocr = true;
    s.ocr_line_id = line;
    return s;
}

}  // namespace

// Word, recognised text: a narrow column of three rows at the region's right edge beside body
// lines is cut off as side notes, a span straddling the edge divided by its chars; two rows, a
// region holding PDF text, or fewer than six spans leave the region whole.
TEST(ObjectUnionSideNotes, ANarrowColumnAtTheRightEdgeIsCutOff) {
    const olvan::common::Object region(olvan::common::kParagraph, olvan::common::Rect(100, 100, 500, 160), 0.9f);
    auto page_spans = [](int notes, bool pdf_text) {
        std::vector<olvan::common::TextSpan> spans;
        for (int i = 0; i < 3; ++i) spans.push_back(read_span("Body line of text", 100, 100.0f + 20 * i, 1 + i));
        for (int i = 0; i < notes; ++i) spans.push_back(read_span("Note", 440, 100.0f + 20 * i, 10 + i));
        if (notes > 0) spans.push_back(read_span("more", 470, 100, 10));
        if (pdf_text) spans[0].is_ocr = false, spans[0].ocr_line_id = 0;
        return spans;
    };
    std::vector<olvan::common::TextSpan> spans = page_spans(3, false);
    std::vector<olvan::common::TextSpan> body, side;
    ASSERT_TRUE(quarnel::core::partition_docx_ocr_side_note_column(region, spans, body, side));
    EXPECT_TRUE(spans.empty());
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(side.size(), 4u);
    for (const auto& s : side) EXPECT_GE(s.bbox.left, 440.0f);

    for (const auto& [notes, pdf_text] : {std::pair{2, false}, std::pair{3, true}, std::pair{0, false}}) {
        std::vector<olvan::common::TextSpan> other = page_spans(notes, pdf_text);
        const std::size_t before = other.size();
        body.clear();
        side.clear();
        EXPECT_FALSE(quarnel::core::partition_docx_ocr_side_note_column(region, other, body, side)) << notes;
        EXPECT_EQ(other.size(), before);
        EXPECT_TRUE(body.empty() && side.empty());
    }
}
