// Sizes of recognised text: the medians the block size is chosen by, the language of a
// document's recognised characters, and lines that give nothing to size by.

#include <gtest/gtest.h>

#include <limits>

#include "font_test_support.h"
#include "fonts/fitting/ocr_body_size.h"
#include "fonts/fitting/ocr_font_plan.h"
#include "fonts/fitting/width_prediction.h"

namespace {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

TEST(OcrFontSizes, WeightedAndPlainMedians) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<std::pair<float, int>> samples;
        float expected;
    };
    const Case cases[] = {
        {{{12, 3}, {10, 1}, {nan, 5}, {9, -1}}, 12.0f},  // running weight 1 then 4 of 4: half is 2
        {{{10, 1}, {12, 1}}, 10.0f},                     // equal weights: the lower
        {{{10, 1}, {12, 2}}, 12.0f},
        {{}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(font::weighted_median_positive(c.samples), c.expected);
    EXPECT_FLOAT_EQ(font::median_positive({3, nan, -1, 1, 2, 10}), 2.5f);
    EXPECT_FLOAT_EQ(font::median_positive({0, -2}), 0.0f);
}

TEST(OcrFontSizes, DocumentLanguageFromItsCharacters) {
    struct Case {
        font::CodepointHistogram histogram;
        int32_t expected;
    };
    const Case cases[] = {
        {{{0x3042, 2.0f}, {0x4E00, 10.0f}}, 5},                 // kana take the ideographs to Japanese
        {{{0xAC00, 2.0f}, {0x3042, 2.0f}, {0x4E00, 1.0f}}, 5},  // a tie goes to Japanese
        {{{'a', 3.0f}, {0x0E01, 3.0f}}, 13},                    // equal weights: the earlier in priority
        {{}, 0},
        {{{0x0416, 1.0f}, {'a', 0.5f}}, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(font::auto_ocr_language(c.histogram), c.expected);
}

// A searchable-PDF line with no characters, or a box of no height, has nothing to size by: it
// keeps its size instead of taking a size from a division by zero.
TEST(OcrFontSizes, EmptyOrFlatLinesKeepTheirSize) {
    font::OcrDocumentFontPlan plan;
    plan.language = 3;
    for (const Rect box : {Rect{10, 10, 200, 10}, Rect{10, 10, 10, 30}}) {
        TextLine line;
        line.bbox = box;
        TextSpan span;
        span.is_ocr = true;
        span.style.font_size = 9.0f;
        span.bbox = box;
        line.spans.push_back(span);
        font::adjust_ocr_textline(line, font::OcrOutputKind::searchable_pdf, plan, {}, {});
        EXPECT_FLOAT_EQ(line.spans[0].style.font_size, 9.0f);
        EXPECT_TRUE(std::isfinite(line.spans[0].style.char_spacing));
    }
}

// A recognised run of `text` on OCR line `id` with its source text, glyphs 5 pt apart.
TextSpan source_run(const std::string& text, uint64_t id, const std::string& source, float top = 0.0f) {
    TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = id;
    span.ocr_text = source;
    span.style.font_size = 11.0f;
    span.style.source_font_name = fonts_test::installed_face("LiberationSans").normalized_family_name;
    float x = 0.0f;
    for (const char ch : text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.box = Rect{x, top, x + 4.0f, top + 10.0f};
        span.chars.push_back(c);
        x += 5.0f;
    }
    span.bbox = Rect{0, top, x, top + 10.0f};
    return span;
}

TEST(OcrFontSizes, CommonAndCompleteSourceText) {
    const auto line_of = [](std::vector<TextSpan> spans) {
        TextLine line;
        line.spans = std::move(spans);
        return line;
    };
    TextSpan blank = source_run("  ", 0, "");
    struct Case {
        const char* what;
        TextLine line;
        std::string common;
        bool complete;
    };
    const Case cases[] = {
        {"two ids", line_of({source_run("ab", 1, "ab cd"), source_run("cd", 2, "ab cd")}), "", false},
        {"one empty text", line_of({source_run("ab", 1, ""), source_run("cd", 1, "ab cd")}), "ab cd", true},
        {"texts differ", line_of({source_run("ab", 1, "ab"), source_run("cd", 1, "ab cd")}), "", false},
        {"spaces only", line_of({blank}), "", false},
        {"blank runs without an id pass", line_of({source_run("ab", 1, "ab\u00a0cd"), blank, source_run("cd", 1, "")}),
         "ab\u00a0cd", true},
        {"a part of its source line", line_of({source_run("ab", 1, "ab cd")}), "ab cd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font::common_ocr_source_text(c.line), c.common) << c.what;
        EXPECT_EQ(font::contains_complete_ocr_source_text(c.line), c.complete) << c.what;
    }
    EXPECT_EQ(font::compact_ocr_text("a b\u00a0c\t\u3000"), U"abc");
}

// The ink of a line is measured on its source line's recognised text, glyph by glyph in the
// face: blanks pass, a soft hyphen has the ink of a hyphen, a glyph without ink or without
// metrics adds nothing (not even to the ink bounds), and a source text that gives no glyph
// height leaves the line's own characters to measure.
TEST(OcrFontSizes, LineInkFromItsSourceTextGlyphByGlyph) {
    olvan::common::FontInfo face;
    const auto glyph = [](float top, float bottom) {
        olvan::common::CharMetrics m;
        m.top = top;
        m.bottom = bottom;
        m.height = std::max(0.0f, top - bottom);
        return m;
    };
    face.char_metrics['a'] = glyph(36.0f, 0.0f);
    face.char_metrics['l'] = glyph(52.0f, 0.0f);
    face.char_metrics['y'] = glyph(36.0f, -15.0f);
    face.char_metrics['-'] = glyph(20.0f, 14.0f);
    face.char_metrics['.'] = glyph(8.0f, 8.0f);  // no ink: a zero height
    struct Case {
        const char* what;
        std::string chars;   // the line's own characters
        std::string source;  // its source line's recognised text
        float median;
        float extent;
        float top;
    };
    const Case cases[] = {
        {"source text first", "aa", "ly", 51.5f, 67.0f, 52.0f},
        {"blanks pass", "a", "a \t\u3000l", 44.0f, 52.0f, 52.0f},
        {"soft hyphen as a hyphen", "a", "\u00ad", 6.0f, 6.0f, 20.0f},
        {"a glyph without ink adds no bounds", "a", "-.", 6.0f, 6.0f, 20.0f},
        {"a source without heights leaves the own characters", "ay", "..?", 43.5f, 51.0f, 36.0f},
        {"nothing measurable", "?", "", 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        TextLine line;
        line.spans = {source_run(c.chars, 1, c.source)};
        const font::TargetInkMetrics72 m = font::target_textline_ink_metrics_72(line, face);
        EXPECT_FLOAT_EQ(m.median_glyph_height, c.median) << c.what;
        EXPECT_FLOAT_EQ(m.ink_extent, c.extent) << c.what;
        EXPECT_FLOAT_EQ(m.ink_top, c.top) << c.what;
    }
}

// The width the size pass predicts for the line's runs in `face` at `size`.
float predicted_width(const TextLine& line, const olvan::common::FontInfo& face, float size) {
    float width = 0.0f;
    for (TextSpan span : line.spans) {
        span.style.font_size = size;
        width += font::predict_docx_word_compatible_run_width(span, face, font::all_glyphs,
                                                              font::renderer_profile_for_docx_span(span, false));
    }
    return width;
}

// A paragraph's short closing line tells the block's size only when it shows its whole source
// line: then the measured ink of that line, here that of a smaller print, lowers the size.
TEST(OcrFontSizes, ClosingLineShowingItsSourceLineSizesTheBlock) {
    const std::string first_text = "the first line of words";
    const std::string closing_text = "a much longer closing line of this paragraph, it ends.";
    struct Case {
        const char* what;
        std::string source;  // the closing line's recognised source text
        bool lowered;
    };
    const Case cases[] = {
        {"whole source line", closing_text, true},
        {"part of its source line", closing_text + " more", false},
    };
    for (const Case& c : cases) {
        std::vector<TextLine> lines(2);
        lines[0].spans = {source_run(first_text, 1, first_text)};
        lines[1].spans = {source_run(closing_text, 2, c.source, 20.0f)};
        const olvan::common::FontInfo* face = font::ocr_metrics_font(lines[0]);
        ASSERT_NE(face, nullptr);
        for (TextLine& line : lines) font::load_ocr_line_metrics(line, *face);
        // The first line's box is its width at 11 pt; the closing line's box is narrower.
        const float first_width = predicted_width(lines[0], *face, 11.0f);
        lines[0].bbox = Rect{0, 0, first_width, 10};
        lines[1].bbox = Rect{0, 20, first_width - 10.0f, 30};
        // Its ink shows a 9 pt print.
        const float closing_width = predicted_width(lines[1], *face, 9.0f);
        const font::OcrLineRectMap ink = {{2, Rect{0, 20, closing_width, 30}}};
        font::OcrLineGeometry geometry;
        geometry.ink_rects = &ink;
        font::unify_ocr_block_fontsize(lines, font::OcrOutputKind::other, geometry, 0.5f, nullptr);
        const float size = lines[0].spans[0].style.font_size;
        EXPECT_FLOAT_EQ(lines[1].spans[0].style.font_size, size) << c.what;
        if (c.lowered) {
            EXPECT_LE(size, 9.5f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(size, 11.0f) << c.what;
        }
    }
}

}  // namespace
