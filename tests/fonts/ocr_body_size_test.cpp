// The document's body sizes: half-point sizes, and a fitted block's recognised lines taken back
// to the sizes the document pass chose.

#include <gtest/gtest.h>

#include "font_test_support.h"
#include "fonts/fitting/ocr_body_size.h"

namespace {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

TEST(OcrBodySize, HalfPoints) {
    EXPECT_FLOAT_EQ(font::half_point(10.24f), 10.0f);
    EXPECT_FLOAT_EQ(font::half_point(10.25f), 10.5f);  // halves away from zero
    EXPECT_FLOAT_EQ(font::half_point(0.1f), 0.5f);
    EXPECT_FLOAT_EQ(font::half_point(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(font::half_point(std::numeric_limits<float>::infinity()), 0.0f);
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

// After block fitting a Word line takes the document's body size again: always when the document
// pass gave its source lines that size (a short line's ink measure, a few tall letters against
// the median glyph, does not overrule the banding by height), else only when its ink says it
// was printed at that size.
TEST(OcrBodySize, FittedLinesReturnToTheDocumentSize) {
    const std::string key = fonts_test::installed_face("LiberationSans").normalized_family_name;
    struct Case {
        const char* what;
        float recorded;  // the document pass's size for the line's source line; 0: none
        float ink_size;  // the size its measured ink shows in the face
        float expected;
    };
    const Case cases[] = {
        {"sized so by the document pass, ink far off", 11.0f, 13.8f, 11.0f},
        {"another size recorded, ink far off: a heading keeps its size", 9.0f, 13.8f, 10.5f},
        {"nothing recorded, ink at the body size", 0.0f, 11.4f, 11.0f},
        {"nothing recorded, ink far off", 0.0f, 13.8f, 10.5f},
    };
    for (const Case& c : cases) {
        font::OcrDocumentSizeRecord record;
        record.sizes = {{9.0f, 40}, {11.0f, 900}};
        if (c.recorded > 0.0f) record.line_sizes[7] = c.recorded;
        std::vector<TextLine> lines{line_of({ocr_run("Hallo volkjes,", 10.5f, 7, 0, 0)})};
        lines[0].spans[0].style.source_font_name = key;
        const olvan::common::FontInfo* face = font::ocr_metrics_font(lines[0]);
        ASSERT_NE(face, nullptr);
        font::load_ocr_line_metrics(lines[0], *face);
        const float glyph = font::target_textline_ink_metrics_72(lines[0], *face).median_glyph_height;
        const font::OcrLineExtentMap ink = {{7, c.ink_size * glyph / 72.0f}};
        font::OcrLineGeometry geometry;
        geometry.ink_normal_extents = &ink;
        font::snap_ocr_lines_to_document_sizes(lines, record, geometry);
        EXPECT_FLOAT_EQ(lines[0].spans[0].style.font_size, c.expected) << c.what;
    }
}

}  // namespace
