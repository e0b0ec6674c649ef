// The Word scale of a run that no font-pair scale covers, taken from its own glyphs, and where
// the line fitting gives it.

#include "formats/word/fitting/docx_run_pair_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/line_fitting.h"
#include "formats/word/fitting/word_block_fitting.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

// Liberation Sans advances at 72 pt (2048 units per em): a and b 1139, l 455.
constexpr float kA = 1139.0f / 2048.0f * 72.0f;
constexpr float kL = 455.0f / 2048.0f * 72.0f;

// A source font drawing "a" `a` times, "b" `b` times and "l" `l` times as wide as Liberation
// Sans; no other glyph.
FontInfo source_font(float a, float b, float l = 1.0f) {
    FontInfo source;
    source.source_font_identity = "src";
    source.char_metrics['a'].advance = kA * a;
    source.char_metrics['b'].advance = kA * b;
    source.char_metrics['l'].advance = kL * l;
    return source;
}

// A 10-point run of `text`, glyph boxes `advance` apart from x 10.
TextSpan run(const std::u32string& text, float advance, int32_t source_scale = 100) {
    TextSpan span;
    span.style.font_size = 10.0f;
    span.style.font_name = "Arial";
    span.style.line_height = 10.0f;
    span.source_font_identity = "src";
    span.source_horizontal_scale = source_scale;
    float x = 10.0f;
    for (char32_t cp : text) {
        Char c;
        c.unicode = static_cast<int32_t>(cp);
        c.origin = {x, 20.0f};
        c.box = Rect{x, 10.0f, x + advance, 22.0f};
        span.chars.push_back(c);
        x += advance;
    }
    span.bbox = Rect{10.0f, 10.0f, x, 22.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

}  // namespace

// The source widths of the run's distinct glyphs (at its source scale) over Word's widths of the
// same glyphs; blanks and glyphs the source font lacks do not count, and a run with nothing to
// measure keeps its source scale.
TEST(RunPairScale, TheRunsDistinctGlyphsGiveItsScale) {
    const FontInfo& face = fonts_test::liberation_sans_with_metrics();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    struct Case {
        const char* name;
        std::u32string text;
        float a, b, l;
        int32_t source_scale;
        int32_t want;
    };
    const Case cases[] = {
        {"wider design", U"abba", 1.2f, 1.2f, 1.0f, 100, 120},
        {"each glyph once", U"aaab", 1.0f, 2.0f, 1.0f, 100, 150},  // (1 + 2) / 2, not (3 + 2) / 4
        {"at the source scale", U"ab", 1.2f, 1.2f, 1.0f, 80, 96},
        {"blanks and unknown glyphs", U"a z\u00a0a", 1.3f, 1.0f, 1.0f, 100, 130},
        {"mixed widths", U"al", 1.5f, 1.0f, 1.0f, 100,
         static_cast<int32_t>(std::lround(100.0 * (1.5 * kA + kL) / (kA + kL)))},
        {"nothing to measure", U"  ", 1.5f, 1.5f, 1.0f, 80, 80},
    };
    for (const Case& c : cases) {
        const FontInfo source = source_font(c.a, c.b, c.l);
        const TextSpan span = run(c.text, 5.0f, c.source_scale);
        const int32_t scale =
            font::resolve_docx_single_run_pair_scale(span, source, face, utils::Script::Latin, c.source_scale,
                                                     font::renderer_profile_for_docx_span(span, false));
        EXPECT_NEAR(scale, c.want, 1) << c.name;
    }
}

// A one-line block takes no pair scales: its run keeps the width of its box unless every run is
// asked to be its own sample, when Word's width of its glyphs at their design scale is its width.
TEST(RunPairScale, ABlockWithoutPairScalesUsesItOnlyWhenAskedEverywhere) {
    const FontInfo& face = fonts_test::liberation_sans_with_metrics();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const FontInfo source = source_font(1.3f, 1.3f);
    const float a10 = kA * 10.0f / 72.0f;  // boxes at Liberation's own advances
    for (const bool everywhere : {false, true}) {
        font::LineFittingOptions options;
        options.word = true;
        options.resolve_source_face = [&](const TextSpan&) { return &source; };
        options.single_run_pair_scales_everywhere = everywhere;
        font::ParagraphContext flow;
        flow.alignment = olvan::common::kAlignLeft;
        TextLine line;
        line.spans.push_back(run(U"ab", a10));
        line.bbox = line.spans[0].bbox;
        std::vector<TextLine> lines{line};
        font::fit_word_block_lines(lines, Rect{10.0f, 10.0f, 200.0f, 30.0f}, flow, options,
                                   [&](const TextSpan&) { return &face; });
        EXPECT_NEAR(lines[0].spans[0].style.horizontal_scale, everywhere ? 130 : 100, 2) << everywhere;
    }
}
