// Word font-pair scales: the key of a pair, the median of its ratios, the gathering over a
// paragraph and over a page, and the fitting of runs with the document's scale of their pair.

#include "formats/word/fitting/font_pair_scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "formats/word/fitting/word_block_fitting.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using utils::Script;

// The catalogue record of Liberation Sans (the face Word's "Arial" stands on here), metrics loaded.
const FontInfo& liberation_sans() { return fonts_test::liberation_sans_with_metrics(); }

// A run of `text` (UTF-8 code points given one by one) at `size` points, `advance` points per
// glyph from x `left` on a baseline at y `top` + 10, in the source font "src".
TextSpan run(const std::u32string& text, float size, float advance, float left = 10.0f, float top = 10.0f) {
    TextSpan span;
    span.style.font_size = size;
    span.style.font_name = "Arial";
    span.style.line_height = size;
    span.source_font_identity = "src";
    float x = left;
    int index = 0;
    for (char32_t cp : text) {
        Char c;
        c.unicode = static_cast<int32_t>(cp);
        c.origin = {x, top + 10.0f};
        c.box = Rect{x, top, x + advance, top + 12.0f};
        c.source_index = index++;
        span.chars.push_back(c);
        x += advance;
    }
    span.bbox = Rect{left, top, x, top + 12.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.spans = std::move(spans);
    for (const TextSpan& s : line.spans) line.bbox = line.bbox.is_valid() ? line.bbox : s.bbox;
    for (const TextSpan& s : line.spans) {
        line.bbox.left = std::min(line.bbox.left, s.bbox.left);
        line.bbox.right = std::max(line.bbox.right, s.bbox.right);
    }
    return line;
}

// Liberation Sans advances, units of 2048 per em: a and b 1139, l 455, space 569.
constexpr float kA = 1139.0f / 2048.0f * 72.0f;
constexpr float kL = 455.0f / 2048.0f * 72.0f;

// A source font whose design is `a` times Liberation's for "a", `b` times for "b" and equal for "l".
FontInfo source_font(float a, float b) {
    FontInfo source;
    source.source_font_identity = "src";
    source.char_metrics['a'].advance = kA * a;
    source.char_metrics['b'].advance = kA * b;
    source.char_metrics['l'].advance = kL;
    source.char_metrics[' '].advance = 569.0f / 2048.0f * 72.0f;
    return source;
}

}  // namespace

TEST(FontPairs, PositiveFiniteMedian) {
    struct Case {
        std::vector<double> values;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {{3.0, -1.0, std::nan(""), 1.0, std::numeric_limits<double>::infinity(), 2.0}, 2.0},
        {{4.0, 1.0, 3.0, 2.0}, 2.5},
        {{0.0, -2.0}, std::nullopt},
        {{}, std::nullopt},
        {{5.0}, 5.0},
        {{std::numeric_limits<double>::denorm_min()}, std::numeric_limits<double>::denorm_min()},
    };
    for (const Case& c : cases) EXPECT_EQ(font::positive_finite_median(c.values), c.expected);
}

// The key: the name's length and the name (the run's identity, else the source face's, else the
// family of its normalised source name), the installed face (its physical id, else its family),
// the script class, half points, bold, italic, superscript, subscript and source scale.
TEST(FontPairs, KeyNamesSourceFaceScriptStyleAndScale) {
    FontInfo installed;
    installed.family_name = "Arial";
    installed.postscript_name = "ArialMT";
    installed.file_path = "/f/arial.ttf";
    FontInfo unfiled;
    unfiled.family_name = "Arial";
    const std::string physical = "12:/f/arial.ttf|0";

    struct Case {
        std::string span_identity, face_identity, source_name;
        const FontInfo* target;
        Script script;
        float size;
        bool bold, italic, superscript, subscript;
        int32_t scale;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Helvetica", "", "", &installed, Script::Latin, 10.0f, false, false, false, false, 100,
         "9:Helvetica|" + physical + "|0|20|0|0|0|0|100"},
        {"", "TimesBold#3", "", &installed, Script::Han, 10.3f, true, false, false, false, 80,
         "11:TimesBold#3|" + physical + "|1|21|1|0|0|0|80"},
        {"", "", "ABCDEF+Helvetica-Bold", &installed, Script::Latin, 9.0f, false, true, true, false, 100,
         "9:helvetica|" + physical + "|0|18|0|1|1|0|100"},
        {"Helvetica", "", "", &unfiled, Script::Other, 12.0f, false, false, false, true, 100,
         "9:Helvetica|Arial|13|24|0|0|0|1|100"},
    };
    for (const Case& c : cases) {
        TextSpan span;
        span.source_font_identity = c.span_identity;
        span.style.font_size = c.size;
        span.style.bold = c.bold;
        span.style.italic = c.italic;
        span.style.superscript = c.superscript;
        span.style.subscript = c.subscript;
        FontInfo source;
        source.source_font_identity = c.face_identity;
        source.source_font_name = c.source_name;
        EXPECT_EQ(font::make_docx_font_pair_metric_key(span, source, *c.target, c.script, c.scale), c.expected);
    }
}

// A run is gathered under its first strong class, else its line's; it is looked up under its own
// class when it has only digits or punctuation.
TEST(FontPairs, ScriptClassOfRunsAndLines) {
    struct Case {
        std::vector<std::u32string> runs;  // one line
        Script line;
        Script gathered, fitted;  // of the last run
    };
    const std::vector<Case> cases = {
        {{U"ab", U"123"}, Script::Latin, Script::Latin, Script::Digit},
        {{U"ab", U"\u4e00"}, Script::Other, Script::Han, Script::Han},
        {{U"12", U"(3)"}, Script::Other, Script::Punctuation, Script::Punctuation},
        {{U"a", U"1b"}, Script::Latin, Script::Latin, Script::Latin},
    };
    for (const Case& c : cases) {
        std::vector<TextSpan> spans;
        for (const std::u32string& text : c.runs) spans.push_back(run(text, 10.0f, 5.0f));
        const TextLine line = line_of(spans);
        const Script line_class = font::docx_line_script_class(line);
        EXPECT_EQ(line_class, c.line);
        EXPECT_EQ(font::docx_run_script_class(line.spans.back(), line_class), c.gathered);
        EXPECT_EQ(font::docx_fitted_run_script_class(line.spans.back(), line_class), c.fitted);
    }
}

// Each pair with a sample takes the scale of its median ratio; a pair without a usable ratio, or
// without a sample, takes none.
TEST(FontPairs, FinalisationTakesTheMedianOfUsableRatios) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> ratios;
        bool has_sample;
        std::optional<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {{1.1, 1.25, 1.0}, true, 110},
        {{0.8, 0.9, nan, -1.0}, true, 85},
        {{nan, inf, 0.0}, true, std::nullopt},
        {{1.2}, false, std::nullopt},
        {{9.0}, true, 600},
    };
    font::DocxFontPairSamples samples;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        font::DocxFontPairSample& s = samples["pair" + std::to_string(i)];
        s.ratios = cases[i].ratios;
        s.has_sample = cases[i].has_sample;
    }
    const font::DocxFontPairScales scales = font::finalize_docx_font_pair_scales(samples);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto it = scales.find("pair" + std::to_string(i));
        const std::optional<int32_t> got = it == scales.end() ? std::nullopt : std::optional<int32_t>(it->second);
        EXPECT_EQ(got, cases[i].expected) << i;
    }
}

// The runs of one pair share the median ratio of their source design widths to their Word
// widths; a run of another size is another pair; runs without a source face do not count.
TEST(FontPairs, ParagraphPairsTakeTheMedianDesignRatio) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const FontInfo source = source_font(1.1f, 1.25f);
    const std::vector<TextLine> lines = {
        line_of({run(U"aa", 10.0f, 6.0f), run(U"bb", 10.0f, 6.0f, 30.0f)}),
        line_of({run(U"ll", 10.0f, kL * 10.0f / 72.0f, 10.0f, 30.0f), run(U"a", 14.0f, 8.0f, 30.0f, 30.0f)})};
    const font::DocxFontPairFaces faces{[&](const TextSpan&) { return &face; },
                                        [&](const TextSpan&) { return &source; }};
    const auto scales = font::apply_docx_font_pair_scales(lines, faces, nullptr);
    std::vector<int32_t> at10, at14;
    for (const auto& [key, scale] : scales) (key.find("|20|") != std::string::npos ? at10 : at14).push_back(scale);
    // At 10 pt the ratios 1.10, 1.25 and 1.00: the median 1.10.
    EXPECT_EQ(at10, (std::vector<int32_t>{110}));
    EXPECT_EQ(at14, (std::vector<int32_t>{110}));
    const font::DocxFontPairFaces unknown_source{[&](const TextSpan&) { return &face; },
                                                 [&](const TextSpan&) -> const FontInfo* { return nullptr; }};
    EXPECT_TRUE(font::apply_docx_font_pair_scales(lines, unknown_source, nullptr).empty());
}

// A pair the document measured keeps the document's scale in every paragraph (its runs are not
// measured again); the paragraph measures only the pairs the document does not hold.
// A pair's source width is where the source sets the glyphs: a font whose published advances
// are narrower than the pitch it draws them at (the difference put back between the glyphs, at
// a horizontal scale or not) is measured by that pitch; kerns that set glyphs closer than their
// advances do not narrow the pair below its design.
TEST(FontPairs, SourceWidthIsThePitchTheGlyphsAreSetAt) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const float word = kA * 10.0f / 72.0f;  // Word's "a" at 10 pt
    struct Case {
        const char* name;
        float design;  // source advance of "a" over Liberation's
        float pitch;   // the pen distance between the source's glyphs over Word's advance
        int32_t horizontal_scale;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"narrow advances, full pitch", 0.85f, 1.0f, 100, 100},
        {"narrow advances, full pitch, condensed", 0.85f, 0.85f, 85, 85},
        {"letter-spaced", 1.0f, 1.2f, 100, 120},
        {"kerned tighter than its design", 1.1f, 1.0f, 100, 110},
        {"pitch of its design", 1.1f, 1.1f, 100, 110},
    };
    for (const Case& c : cases) {
        const FontInfo source = source_font(c.design, c.design);
        // Four glyphs and a trailing space: every glyph's pitch is a pen distance.
        TextSpan span = run(U"aaaa ", 10.0f, word * c.pitch);
        span.style.horizontal_scale = c.horizontal_scale;
        span.source_horizontal_scale = c.horizontal_scale;
        const std::vector<TextLine> lines = {line_of({span})};
        const font::DocxFontPairFaces faces{[&](const TextSpan&) { return &face; },
                                            [&](const TextSpan&) { return &source; }};
        const font::DocxFontPairScales scales = font::apply_docx_font_pair_scales(lines, faces, nullptr);
        ASSERT_EQ(scales.size(), 1u) << c.name;
        EXPECT_NEAR(scales.begin()->second, c.expected, 1) << c.name;
    }
}

TEST(FontPairs, DocumentScalesStandForThePairsTheyHold) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const FontInfo source = source_font(1.3f, 1.3f);
    const TextSpan at10 = run(U"ab", 10.0f, 6.0f);
    const TextSpan at12 = run(U"ab", 12.0f, 7.0f, 30.0f);
    const std::string key10 = font::make_docx_font_pair_metric_key(at10, source, face, Script::Latin, 100);
    const std::string key12 = font::make_docx_font_pair_metric_key(at12, source, face, Script::Latin, 100);
    const font::DocxFontPairScales document = {{key10, 95}};
    const font::DocxFontPairFaces faces{[&](const TextSpan&) { return &face; },
                                        [&](const TextSpan&) { return &source; }};
    const std::vector<TextLine> lines = {line_of({at10, at12})};

    font::DocxFontPairSamples samples;
    font::DocxFontPairScales taken;
    font::collect_docx_font_pair_samples(lines, faces, samples, &document, &taken);
    EXPECT_EQ(samples.count(key10), 0u);
    ASSERT_EQ(samples.count(key12), 1u);
    EXPECT_EQ(samples[key12].ratios.size(), 1u);
    EXPECT_TRUE(samples[key12].has_sample);
    EXPECT_EQ(samples[key12].sample.style.font_size, 12.0f);

    const font::DocxFontPairScales scales = font::apply_docx_font_pair_scales(lines, faces, &document);
    EXPECT_EQ(scales, (font::DocxFontPairScales{{key10, 95}, {key12, 130}}));
}

// Over a page: the paragraphs of two lines or more and the list item bodies of its flow columns
// and its floating frames; not one-line blocks, header or footer blocks, list markers, table cells
// or page-level blocks.
TEST(FontPairs, PageGatheringCoversFlowParagraphsListBodiesAndFrames) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const FontInfo source = source_font(1.2f, 1.2f);
    // Each block's runs are "a" runs of their own size, so that every block is a pair of its own.
    auto text = [](float size, int lines) {
        auto t = std::make_unique<TextObject>();
        for (int i = 0; i < lines; ++i) t->lines.push_back(line_of({run(U"ab", size, 6.0f, 10.0f, 20.0f * i)}));
        return t;
    };
    auto block = [&](olvan::common::ObjectType type, float size, int lines) {
        PageObject o(type, Rect{0.0f, 0.0f, 100.0f, 100.0f});
        o.content = text(size, lines);
        return o;
    };
    olvan::common::Page page;
    page.sections.emplace_back();
    page.sections[0].columns.emplace_back();
    std::vector<PageObject>& column = page.sections[0].columns[0].objects;
    column.push_back(block(olvan::common::kParagraph, 10.0f, 2));  // counted
    column.push_back(block(olvan::common::kParagraph, 11.0f, 1));  // one line
    column.push_back(block(olvan::common::kHeader, 12.0f, 3));     // a band
    {
        PageObject list(olvan::common::kOrderedList, Rect{0.0f, 0.0f, 100.0f, 100.0f});
        auto content = std::make_unique<olvan::common::ListObject>();
        content->item_texts.push_back(std::move(*text(13.0f, 2)));  // counted
        content->marker_texts.push_back(std::move(*text(14.0f, 2)));
        list.content = std::move(content);
        column.push_back(std::move(list));
    }
    {
        PageObject table(olvan::common::kStandardTable, Rect{0.0f, 0.0f, 100.0f, 100.0f});
        auto content = std::make_unique<olvan::common::TableObject>();
        content->cell_texts.emplace_back();
        content->cell_texts[0].push_back(std::move(*text(15.0f, 2)));
        table.content = std::move(content);
        column.push_back(std::move(table));
    }
    page.fat_objects.emplace_back();
    page.fat_objects[0].objects.push_back(block(olvan::common::kParagraph, 16.0f, 3));  // counted
    page.objects.push_back(block(olvan::common::kParagraph, 17.0f, 2));

    const font::DocxFontPairFaces faces{[&](const TextSpan&) { return &face; },
                                        [&](const TextSpan&) { return &source; }};
    font::DocxFontPairSamples samples;
    font::collect_docx_page_font_pair_samples(page, faces, samples);
    std::map<int, std::size_t> ratios_by_half_points;
    for (const auto& [key, sample] : samples) {
        for (int half = 20; half <= 34; half += 2) {
            if (key.find("|" + std::to_string(half) + "|") != std::string::npos)
                ratios_by_half_points[half] = sample.ratios.size();
        }
    }
    EXPECT_EQ(ratios_by_half_points, (std::map<int, std::size_t>{{20, 2}, {26, 2}, {32, 3}}));
    // A second page adds to the same pairs.
    font::collect_docx_page_font_pair_samples(page, faces, samples);
    EXPECT_EQ(samples.size(), 3u);
    for (const auto& [key, sample] : samples) EXPECT_EQ(sample.ratios.size() % 2, 0u) << key;
}

// A flow paragraph's run of a pair the document measured is set by the pair: Word's width of its
// glyphs at the pair's scale, whatever its box says (a box that stops short of the last glyph's
// advance would condense it), as far as the block leaves it room. A run with inner word gaps, or
// one in a table cell, keeps the width of its box.
TEST(FontPairs, FittedRunTakesTheDocumentScaleOfItsPair) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const FontInfo source = source_font(1.3f, 1.3f);
    // Boxes at Liberation's own advances: "ab" alone would keep a scale of 100.
    const float a10 = 1139.0f / 2048.0f * 10.0f;
    // The second line's gap is as wide as a letter: its box asks 5 letters of Word's 4 and a space.
    const float gapped_scale = 100.0f * 5.0f * 1139.0f / (4.0f * 1139.0f + 569.0f);
    auto paragraph = [&]() {
        return std::vector<TextLine>{line_of({run(U"ab", 10.0f, a10)}),
                                     line_of({run(U"ab ab", 10.0f, a10, 10.0f, 30.0f)})};
    };
    const std::string key =
        font::make_docx_font_pair_metric_key(run(U"ab", 10.0f, a10), source, face, Script::Latin, 100);
    // The document measured the pair at 1.2 over all its pages; this paragraph's own design says 1.3.
    const font::DocxFontPairScales document = {{key, 120}};
    font::LineFittingOptions options;
    options.word = true;
    options.resolve_source_face = [&](const TextSpan&) { return &source; };
    options.document_pair_scales = &document;
    const Rect box{10.0f, 10.0f, 200.0f, 60.0f};
    auto fit = [&](const font::ParagraphContext& context) {
        std::vector<TextLine> lines = paragraph();
        font::fit_word_block_lines(lines, box, context, options, [&](const TextSpan&) { return &face; });
        return lines;
    };

    font::ParagraphContext flow;
    flow.alignment = olvan::common::kAlignLeft;
    const std::vector<TextLine> fitted = fit(flow);
    EXPECT_EQ(fitted[0].spans[0].style.horizontal_scale, 120);
    EXPECT_NEAR(fitted[1].spans[0].style.horizontal_scale, gapped_scale, 1.0f);

    font::ParagraphContext cell = flow;
    cell.in_table_cell = true;
    EXPECT_NEAR(fit(cell)[0].spans[0].style.horizontal_scale, 100, 2);

    // A block whose right edge stands where the run's glyphs end leaves the run no room to grow:
    // set wider, Word would wrap it.
    const Rect tight{10.0f, 10.0f, 10.0f + 2.0f * a10, 60.0f};
    std::vector<TextLine> narrow = paragraph();
    font::fit_word_block_lines(narrow, tight, flow, options, [&](const TextSpan&) { return &face; });
    EXPECT_NEAR(narrow[0].spans[0].style.horizontal_scale, 100, 1);

    // Without the document's scale the paragraph measures the pair itself.
    options.document_pair_scales = nullptr;
    EXPECT_EQ(fit(flow)[0].spans[0].style.horizontal_scale, 130);
}

// A run whose pair neither its paragraph nor the document measured (a run of signs or digits
// alone, looked up under its own class) takes the scale of its own glyphs' source advances to
// Word's, each distinct glyph once; without a source advance of its class it keeps its source
// scale.
TEST(FontPairs, UnmeasuredRunTakesTheScaleOfItsOwnGlyphs) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    // Liberation Sans advances, units of 2048 per em: "(" 682, digits 1139.
    FontInfo source = source_font(1.0f, 1.0f);
    source.char_metrics['('].advance = 682.0f / 2048.0f * 72.0f * 1.2f;
    source.char_metrics['1'].advance = 1139.0f / 2048.0f * 72.0f * 0.9f;
    source.char_metrics['0'].advance = 1139.0f / 2048.0f * 72.0f * 0.9f;
    const font::DocxFontPairScales document = {{"another pair", 130}};
    struct Case {
        std::u32string text;
        int32_t source_scale;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {U"(", 100, 120}, {U"((", 100, 120}, {U"10", 100, 90}, {U"[", 100, 100},  // no source advance
        {U"[", 85, 85},
    };
    for (const Case& c : cases) {
        TextSpan span = run(c.text, 10.0f, 3.0f);
        span.source_horizontal_scale = c.source_scale;
        span.style.horizontal_scale = c.source_scale;
        const TextLine line = line_of({span});
        const std::optional<int32_t> scale = font::find_docx_font_pair_scale(
            line, 0, face, [&](const TextSpan&) { return &source; }, {}, &document);
        ASSERT_TRUE(scale.has_value());
        EXPECT_NEAR(*scale, c.expected, 1) << static_cast<int>(c.text[0]) << " at " << c.source_scale;
    }
}
