// OCR text lines that hold several visual rows are split into one line per row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/text_object.h"
#include "pdf/pdf_text_utils.h"

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;
using quarnel::utils::PDFUtils;

namespace {

// An OCR span of `text` laid out left to right in [left, right] x [top, bottom].
TextSpan ocr_span(const std::string& text, uint64_t line_id, float left, float right, float top, float bottom,
                  bool after_tab = false) {
    TextSpan s;
    s.is_ocr = true;
    s.ocr_line_id = line_id;
    s.is_tab = after_tab;
    const float w = (right - left) / static_cast<float>(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        Char c;
        c.unicode = static_cast<unsigned char>(text[i]);
        c.box = {left + w * static_cast<float>(i), top, left + w * static_cast<float>(i + 1), bottom};
        s.chars.push_back(c);
    }
    s.char_count = static_cast<int32_t>(s.chars.size());
    s.bbox = {left, top, right, bottom};
    s.text = text;
    return s;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine l;
    l.is_horizon = true;
    l.is_line_break = true;
    l.metrics = {1.5f, 2.5f};
    for (const auto& s : spans) l.bbox.union_rect(s.bbox);
    l.spans = std::move(spans);
    return l;
}

std::vector<std::string> texts(const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        std::string t;
        for (const auto& s : l.spans) t += (t.empty() ? "" : "|") + s.text;
        out.push_back(t);
    }
    return out;
}

std::vector<TextLine> restore(TextLine line) {
    std::vector<TextLine> lines{std::move(line)};
    PDFUtils::restore_horizontal_ocr_visual_lines(lines);
    return lines;
}

}  // namespace

TEST(OcrVisualLines, StackedOcrLinesBecomeRowsTopToBottom) {
    // B is listed first but sits lower; nothing links the two OCR lines.
    const auto out =
        restore(line_of({ocr_span("BB", 2, 0, 50, 120, 130, false), ocr_span("AA", 1, 60, 100, 100, 110, true)}));
    ASSERT_EQ(texts(out), (std::vector<std::string>{"AA", "BB"}));
    EXPECT_FLOAT_EQ(out[0].bbox.top, 100.0f);
    EXPECT_FLOAT_EQ(out[1].bbox.bottom, 130.0f);
    // The first line takes the kept lengths, the last the break flag.
    EXPECT_EQ(out[0].metrics, (std::vector<float>{1.5f, 2.5f}));
    EXPECT_FALSE(out[0].is_line_break);
    EXPECT_TRUE(out[1].metrics.empty());
    EXPECT_TRUE(out[1].is_line_break);
}

TEST(OcrVisualLines, SideBySideLinesOfOneRowStayWhole) {
    const auto out = restore(line_of({ocr_span("AA", 1, 0, 50, 100, 110), ocr_span("BB", 2, 60, 100, 102, 112, true)}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(texts(out)[0], "AA|BB");
    EXPECT_TRUE(out[0].is_line_break);
}

TEST(OcrVisualLines, ALinkThatWouldStackTwoFragmentsIsRefused) {
    // V1 and V2 share the right-hand columns; L spans both rows at the left.
    const auto out =
        restore(line_of({ocr_span("V1", 1, 100, 150, 100, 114, true), ocr_span("L", 2, 0, 40, 100, 130, true),
                         ocr_span("V2", 3, 100, 150, 116, 130, true)}));
    EXPECT_EQ(texts(out), (std::vector<std::string>{"V1|L", "V2"}));
}

TEST(OcrVisualLines, LinesThatAreNotPlainHorizontalOcrStay) {
    const TextSpan a = ocr_span("AA", 1, 0, 50, 100, 110);
    const TextSpan b = ocr_span("BB", 2, 0, 50, 120, 130, true);
    TextSpan pdf = b;
    pdf.is_ocr = false;
    TextSpan vertical = b;
    vertical.direction = 2;
    TextLine not_horizontal = line_of({a, b});
    not_horizontal.is_horizon = false;
    for (const TextLine& line : {line_of({a, pdf}), line_of({a, vertical}), not_horizontal}) {
        const auto out = restore(line);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].spans.size(), 2u);
    }
}

TEST(OcrVisualLines, GlyphRowsCutASpanThatStraddlesTwoRows) {
    // One OCR line whose glyphs sit on two rows: the OCR lines cannot decide, the glyph boxes do.
    TextSpan s = ocr_span("abcd", 7, 0, 40, 100, 110);
    s.is_tab = true;
    s.tab_count = 1;
    s.chars[2].box = {20, 120, 30, 130};
    s.chars[3].box = {30, 120, 40, 130};
    s.chars[1].box = {10, 100, 10, 110};  // degenerate: takes the row of the char before it
    auto out = restore(line_of({s}));
    ASSERT_EQ(texts(out), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_TRUE(out[0].spans[0].is_tab);
    EXPECT_FALSE(out[1].spans[0].is_tab);
    EXPECT_EQ(out[1].spans[0].char_count, 2);
    EXPECT_FLOAT_EQ(out[1].spans[0].bbox.top, 120.0f);
    EXPECT_FLOAT_EQ(out[1].spans[0].reference_box.left, 20.0f);

    // A span whose text is not what its chars spell is never cut.
    s.text = "abXd";
    out = restore(line_of({s}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].spans[0].text, "abXd");
}

TEST(OcrVisualLines, DegenerateGlyphsAtASpanStartFollowTheNextGlyph) {
    TextSpan top = ocr_span("xy", 1, 0, 20, 100, 110);
    TextSpan bottom = ocr_span("uv", 1, 0, 20, 120, 130);
    bottom.chars[0].box = {};  // no box: takes the row of the char after it
    const auto out = restore(line_of({top, bottom}));
    ASSERT_EQ(texts(out), (std::vector<std::string>{"xy", "uv"}));
    EXPECT_EQ(out[1].spans[0].chars.size(), 2u);
}

TEST(OcrVisualLines, OtherLinesOfTheListKeepTheirPlace) {
    TextLine plain;
    plain.spans.push_back(TextSpan{});
    plain.spans[0].text = "pdf";
    std::vector<TextLine> lines{
        plain, line_of({ocr_span("AA", 1, 0, 50, 100, 110), ocr_span("BB", 2, 0, 50, 120, 130, true)}), plain};
    PDFUtils::restore_horizontal_ocr_visual_lines(lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"pdf", "AA", "BB", "pdf"}));
}
