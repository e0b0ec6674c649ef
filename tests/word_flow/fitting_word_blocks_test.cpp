// Word's fitting of a block's runs into their source widths: font slots, the room up to the
// next run, inline overlays, line ends, word gaps and the line-pitch cap.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/line_fitting.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/word_target_profile.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "formats/word/fitting/word_flow_run_spans.h"
#include "formats/word/fitting/word_run_metrics.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The catalogue record of Liberation Sans (the face Word's "Arial" stands on here).
const FontInfo& liberation_sans() {
    fonts_test::catalogue();
    font::WordTargetProfileRegistry::initialize(fonts_test::catalogue());
    for (const auto& face : olvan::font::FontDataBase::get_font_info()) {
        if (face.postscript_name == "LiberationSans") return face;
    }
    static const FontInfo none;
    return none;
}

// A run of `text` (ASCII) at `size` points laid out with `advance` points per glyph from x 10.
TextSpan run(const std::string& text, float size, float advance, const std::string& family = "Arial") {
    TextSpan span;
    span.style.font_size = size;
    span.style.font_name = family;
    span.style.line_height = size;
    float x = 10.0f;
    int index = 0;
    for (char ch : text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.origin = {x, 20.0f};
        c.box = Rect{x, 10.0f, x + advance, 22.0f};
        c.source_index = index++;
        span.chars.push_back(c);
        x += advance;
    }
    span.bbox = Rect{10.0f, 10.0f, x, 22.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

// A face whose metrics are given directly (72-point advances).
FontInfo metric_face(std::initializer_list<std::pair<uint32_t, float>> advances) {
    FontInfo face;
    for (const auto& [cp, a] : advances) face.char_metrics[cp].advance = a;
    return face;
}

}  // namespace

// A line laid out wider than the face sets it is fitted by scale (spacing only takes the
// rounding remainder), and its plan is frozen with those values for Word.
TEST(LineFitting, RunsTakeTheirSourceWidthInTheirWordFace) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";

    // "Chapter" in this face, from its published advances (units of 2048 per em): C 1479, h a p e
    // 1139 each, t 569, r 682. The source sets it in seven 7.5-point glyph boxes.
    const float natural = (1479.0f + 4.0f * 1139.0f + 569.0f + 682.0f) / 2048.0f * 12.0f;
    const float source = 7.0f * 7.5f;
    const float expected_scale = 100.0f * source / natural;

    TextLine line;
    line.spans.push_back(run("Chapter ", 12.0f, 7.5f));
    line.spans.back().chars.back().box.right = line.spans.back().chars.back().box.left + 2.0f;
    line.bbox = line.spans.back().bbox;
    TextSpan unmeasured = run("xyz", 12.0f, 5.0f, "Nothing");
    unmeasured.style.horizontal_scale = 77;
    line.spans.push_back(unmeasured);
    std::vector<TextLine> lines{line};

    // The resolver hands out faces whose metrics are loaded, as the converter's does.
    quarnel::base::FontScanner::load_font_metrics(face);
    font::LineFittingOptions options;
    options.word = true;
    const FontInfo empty;
    font::fit_word_block_lines(lines, line.bbox, font::ParagraphContext{}, options,
                               [&](const TextSpan& s) { return s.style.font_name == "Arial" ? &face : &empty; });
    const TextSpan& fitted = lines[0].spans[0];
    EXPECT_NEAR(fitted.style.horizontal_scale, expected_scale, 1.0f);
    EXPECT_LT(std::fabs(fitted.style.char_spacing), 0.2f);
    EXPECT_TRUE(fitted.font_plan.finalized);
    EXPECT_TRUE(font::resolved_font_plan_matches_span(fitted));
    EXPECT_EQ(fitted.font_plan.scale_percent, fitted.style.horizontal_scale);
    const float rendered = font::predict_docx_rendered_width(fitted, face);
    // The word fills its source boxes; the trailing space (569 units) follows at the same scale.
    EXPECT_NEAR(rendered, source + 569.0f / 2048.0f * 12.0f * expected_scale / 100.0f, 0.5f);
    // A run without a face that has metrics is left alone.
    EXPECT_EQ(lines[0].spans[1].style.horizontal_scale, 77);
    EXPECT_FALSE(lines[0].spans[1].font_plan.finalized);

    // A line's ink width leaves out seam spaces (a kept blank without width).
    TextLine ink;
    ink.spans.push_back(run("ab", 12.0f, 5.0f));
    TextSpan seam = run(" ", 12.0f, 0.0f);
    seam.chars[0].keep = true;
    seam.chars[0].box = Rect{100.0f, 10.0f, 100.0f, 22.0f};
    ink.spans.push_back(seam);
    EXPECT_FLOAT_EQ(font::docx_source_line_layout_width(ink), 10.0f);
}

// A run the source kerns back into the one before it (the raised "A" of a logo set over the
// "L"), or a blank wider in Word than the gap it stands for: Word places the next run where
// this one's advance ends, so the run keeps its scale and its spacing gives up the excess.
// Gaps and overruns under half a point leave the run's spacing alone.
TEST(LineFitting, AKernBackIntoARunBecomesItsSpacing) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(face);
    // "L" in this face advances 1139 units of 2048 per em: at 12 points its box is that wide.
    const float l_advance = 1139.0f / 2048.0f * 12.0f;
    struct Case {
        const char* name;
        const char* first;
        float next_offset;      // left of the next run from the right edge of the first
        float spacing_per_run;  // expected spacing of the first run's glyph slot
    };
    // A space advances 569 units: 3.33 points at 12.
    const float space = 569.0f / 2048.0f * 12.0f;
    for (const Case& c : {Case{"kerned 3 pt back", "L", -3.0f, -3.0f}, Case{"a gap of 1 pt", "L", 1.0f, 0.0f},
                          Case{"kerned a quarter point", "L", -0.25f, 0.0f},
                          Case{"a blank over a 1 pt gap", "L ", 1.0f, -(space - 1.0f) / 2.0f},
                          Case{"a blank over a 3 pt gap", "L ", 3.0f, 0.0f}}) {
        SCOPED_TRACE(c.name);
        TextLine line;
        line.spans.push_back(run(c.first, 12.0f, l_advance));
        if (std::string(c.first).size() > 1) line.spans.back().chars.back().box.right -= l_advance;  // a narrow blank
        TextSpan next = run("A", 8.0f, 6.0f);
        const float x = 10.0f + l_advance + c.next_offset;
        next.chars[0].box.left = x;
        next.chars[0].box.right = x + 6.0f;
        next.chars[0].origin.x = x;
        next.bbox = next.chars[0].box;
        line.spans.push_back(next);
        line.bbox = Rect{10.0f, 10.0f, x + 6.0f, 22.0f};
        std::vector<TextLine> lines{line};
        font::LineFittingOptions options;
        options.word = true;
        font::fit_word_block_lines(lines, line.bbox, font::ParagraphContext{}, options,
                                   [&](const TextSpan&) { return &face; });
        const TextSpan& fitted = lines[0].spans[0];
        EXPECT_NEAR(fitted.style.horizontal_scale, 100, 1);
        EXPECT_NEAR(fitted.style.char_spacing, c.spacing_per_run, 0.1f);
    }
}

// Word sets an ambiguous-width quotation mark of an East Asian run at a full em unless the run
// says otherwise: a mark the source sets at its narrow advance becomes a run of its own in the
// default slot; one set at a full em, a run whose slot is set, or a mark the face lacks stays.
TEST(LineFitting, AmbiguousMarksTakeTheSlotTheirSourceAdvanceShows) {
    // 72-point advances: the ideographs a full em, the quotation marks a third of one.
    const FontInfo face = metric_face({{0x4E2D, 72.0f}, {0x6587, 72.0f}, {0x201C, 24.0f}, {0x201D, 24.0f}});
    auto line_with = [](float quote_advance, const std::string& hint) {
        // "中“文”" at 10 pt: full-em ideographs, the opening mark `quote_advance` wide.
        TextSpan span = run("abcd", 10.0f, 10.0f);
        const char32_t text[] = {0x4E2D, 0x201C, 0x6587, 0x201D};
        float x = 10.0f;
        for (std::size_t i = 0; i < 4; ++i) {
            Char& c = span.chars[i];
            c.unicode = static_cast<int32_t>(text[i]);
            const float advance = i == 1 ? quote_advance : 10.0f;
            c.origin.x = x;
            c.box = Rect{x, 10.0f, x + advance, 22.0f};
            x += advance;
        }
        span.bbox = Rect{10.0f, 10.0f, x, 22.0f};
        span.style.font_hint = hint;
        span.rebuild_text();
        TextLine line;
        line.spans.push_back(span);
        return line;
    };
    const FontInfo* measured = &face;
    auto resolve = [&](const TextSpan&) { return measured; };
    struct Case {
        const char* what;
        float quote_advance;
        const char* hint;
        std::vector<std::string> hints;  // the slot of each resulting run
    };
    const Case cases[] = {
        {"narrow mark", 24.0f / 72.0f * 10.0f, "", {"", "default", ""}},
        {"full-em mark", 10.0f, "", {""}},
        {"slot already set", 24.0f / 72.0f * 10.0f, "eastAsia", {"eastAsia"}},
    };
    for (const Case& c : cases) {
        TextLine line = line_with(c.quote_advance, c.hint);
        font::split_docx_renderer_slots(line, resolve);
        std::vector<std::string> hints;
        for (const TextSpan& s : line.spans) hints.push_back(s.style.font_hint);
        EXPECT_EQ(hints, c.hints) << c.what;
        if (c.hints.size() == 3) {
            EXPECT_EQ(line.spans[1].chars.size(), 1u);
            EXPECT_EQ(line.spans[1].chars[0].unicode, 0x201C);
            EXPECT_EQ(line.spans[2].chars.size(), 2u);  // the closing mark has no next glyph to measure
        }
    }
    const FontInfo lacking = metric_face({{0x4E2D, 72.0f}, {0x6587, 72.0f}});
    measured = &lacking;
    TextLine line = line_with(24.0f / 72.0f * 10.0f, "");
    font::split_docx_renderer_slots(line, resolve);
    EXPECT_EQ(line.spans.size(), 1u);
}

// Word: a text drawn inside a run takes the run's fonts and the scale and spacing that fit it
// into its rectangle; other overlays and unusable rectangles are left alone.
TEST(LineFitting, InlineOverlaysTakeTheirRunsFontsAndFit) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(face);
    TextLine line;
    TextSpan span = run("Ab", 10.0f, 5.0f, "Arial");
    span.style.bold = true;
    span.style.text_color = {10, 20, 30, 255};
    olvan::common::TextInlineOverlay drawn;
    drawn.overlay_kind = 1;
    drawn.overlay_rect = Rect{10.0f, 10.0f, 40.0f, 20.0f};
    drawn.overlay_texts[0] = "xyz";
    drawn.overlay_style.font_size = 0.0f;
    drawn.overlay_style.underline = true;
    drawn.overlay_style.baseline_shift = 3.0f;
    olvan::common::TextInlineOverlay fraction = drawn;
    fraction.overlay_kind = 2;
    olvan::common::TextInlineOverlay nowhere = drawn;
    nowhere.overlay_rect = Rect{};
    span.overlays = {drawn, fraction, nowhere};
    line.spans.push_back(span);

    font::fit_inline_overlays(line, [&](const TextSpan&) { return &face; });
    const auto& fitted = line.spans[0].overlays[0];
    EXPECT_EQ(fitted.overlay_style.font_name, "Arial");
    EXPECT_FLOAT_EQ(fitted.overlay_style.font_size, 10.0f);
    EXPECT_TRUE(fitted.overlay_style.bold);
    EXPECT_FALSE(fitted.overlay_style.underline);
    EXPECT_FLOAT_EQ(fitted.overlay_style.baseline_shift, 0.0f);
    EXPECT_EQ(fitted.overlay_style.text_color.r, 10);
    EXPECT_TRUE(fitted.overlay_flag);
    EXPECT_EQ(fitted.word_scale, fitted.overlay_style.horizontal_scale);
    EXPECT_GT(fitted.word_scale, 100);  // three glyphs of a 10 pt face stretched over 30 pt
    EXPECT_LE(fitted.word_scale, 600);
    TextSpan check = run("xyz", 10.0f, 10.0f, "Arial");
    check.style.bold = true;
    font::apply_docx_horizontal_metrics(check, fitted.word_scale, 0.0f, false);
    EXPECT_NEAR(font::predict_docx_rendered_width(check, face), 30.0f, 1.0f);
    EXPECT_EQ(line.spans[0].overlays[1], fraction);
    EXPECT_EQ(line.spans[0].overlays[2], nowhere);

    // Without a face that has metrics the overlay takes the fonts but keeps its scale.
    TextLine bare;
    bare.spans.push_back(span);
    const FontInfo none;
    font::fit_inline_overlays(bare, [&](const TextSpan&) { return &none; });
    EXPECT_EQ(bare.spans[0].overlays[0].overlay_style.font_name, "Arial");
    EXPECT_FALSE(bare.spans[0].overlays[0].overlay_flag);
    EXPECT_EQ(bare.spans[0].overlays[0].word_scale, 100);
    EXPECT_TRUE(font::styles_equal(span.style, line.spans[0].style));
    EXPECT_FALSE(font::styles_equal(span.style, fitted.overlay_style));
}

// A char appended at a line's end follows the last char that has a code point, in a run of its
// own; a line that ends blank, or has no char, gets nothing.
TEST(LineFitting, AppendLineEndChar) {
    struct Case {
        std::vector<std::string> spans;
        int32_t code;
        std::size_t want_runs;
        std::size_t want_after;  // index of the run the new one follows
    };
    for (const Case& c : {Case{{"ab", "cd"}, '-', 3, 1}, Case{{"ab", "cd"}, ' ', 3, 1}, Case{{"ab", "c "}, '-', 2, 0},
                          Case{{}, '-', 0, 0}}) {
        TextLine line;
        float x = 10.0f;
        for (const std::string& text : c.spans) {
            TextSpan span = run(text, 10.0f, 5.0f);
            for (Char& ch : span.chars) {
                ch.box.left += x - 10.0f;
                ch.box.right += x - 10.0f;
            }
            span.bbox = Rect{x, 10.0f, x + 5.0f * static_cast<float>(text.size()), 22.0f};
            span.style.char_spacing = 0.7f;
            x += 5.0f * static_cast<float>(text.size());
            line.spans.push_back(span);
        }
        line.bbox = Rect{10.0f, 10.0f, x, 22.0f};
        font::append_line_end_char(line, c.code);
        ASSERT_EQ(line.spans.size(), c.want_runs) << c.code;
        if (c.want_runs == c.spans.size()) continue;
        const TextSpan& added = line.spans[c.want_after + 1];
        ASSERT_EQ(added.chars.size(), 1u);
        EXPECT_EQ(added.chars[0].unicode, c.code);
        EXPECT_TRUE(added.chars[0].keep);
        EXPECT_FLOAT_EQ(added.chars[0].box.left, 30.0f);
        EXPECT_FLOAT_EQ(added.chars[0].box.right, 30.0f);
        EXPECT_EQ(added.chars[0].is_generated_space, c.code == ' ');
        EXPECT_FLOAT_EQ(added.style.char_spacing, c.code == ' ' ? 0.7f : 0.0f);
        EXPECT_FLOAT_EQ(line.bbox.right, 30.0f);
    }
}

// A run whose spacing belongs to its word gaps is cut around each gap; each piece takes the
// twips of its first char. Results that do not cover the run, or ask for no cut, keep it whole.
TEST(WordGaps, TrackingCutsRunsAroundTheirGaps) {
    auto texts = [](const std::vector<TextSpan>& pieces) {
        std::vector<std::string> out;
        for (const TextSpan& p : pieces) out.push_back(p.text);
        return out;
    };
    TextSpan span = run("a b", 10.0f, 5.0f);
    font::DocxWordGapTrackingResult r;
    r.split = true;
    r.twips = {0, 40, 0};
    std::vector<TextSpan> pieces = font::split_docx_word_gap_tracking_span(span, r);
    ASSERT_EQ(texts(pieces), (std::vector<std::string>{"a", " ", "b"}));
    EXPECT_FLOAT_EQ(pieces[0].style.char_spacing, 0.0f);
    EXPECT_FLOAT_EQ(pieces[1].style.char_spacing, 2.0f);
    EXPECT_FLOAT_EQ(pieces[2].style.char_spacing, 0.0f);

    span = run("ab  cd", 10.0f, 5.0f);
    r.twips = {10, 10, 0, 0, 10, 10};
    pieces = font::split_docx_word_gap_tracking_span(span, r);
    EXPECT_EQ(texts(pieces), (std::vector<std::string>{"ab", " ", " ", "cd"}));
    EXPECT_FLOAT_EQ(pieces[3].style.char_spacing, 0.5f);

    EXPECT_EQ(texts(font::split_docx_word_gap_tracking_span(run(" ", 10.0f, 3.0f), {{0}, true})),
              (std::vector<std::string>{" "}));
    r.twips = {0, 40};  // shorter than the run
    EXPECT_EQ(texts(font::split_docx_word_gap_tracking_span(run("a b", 10.0f, 5.0f), r)),
              (std::vector<std::string>{"a b"}));
    r.twips = {0, 40, 0};
    r.split = false;
    EXPECT_EQ(texts(font::split_docx_word_gap_tracking_span(run("a b", 10.0f, 5.0f), r)),
              (std::vector<std::string>{"a b"}));

    // Supplied gap values go to the gaps in order; gaps beyond them keep the run's spacing.
    span = run("a b c", 10.0f, 5.0f);
    span.style.char_spacing = 0.5f;
    const font::DocxWordGapTrackingResult t = font::resolve_docx_word_gap_tracking_span(span, {1.0f});
    EXPECT_TRUE(t.split);
    EXPECT_EQ(t.twips, (std::vector<int32_t>{10, 20, 10, 10, 10}));
    // Without values a run of word-gap spacing keeps it on its gaps only; another run is not cut.
    span.style.spacing_fixed = true;
    EXPECT_EQ(font::resolve_docx_word_gap_tracking_span(span, {}).twips, (std::vector<int32_t>{0, 10, 0, 10, 0}));
    span.style.spacing_fixed = false;
    EXPECT_FALSE(font::resolve_docx_word_gap_tracking_span(span, {}).split);
}

// A gap is as wide as the source sets it: to the next glyph's origin, else its own advance in the
// source face; a made-up gap has a width only when its box is marked as holding one.
TEST(WordGaps, SourceGapWidths) {
    // The source face gives the space 18/72 em: 2.5 pt at 10 pt.
    const FontInfo face = metric_face({{' ', 18.0f}, {'a', 36.0f}, {'b', 36.0f}});
    const font::SpanFaceResolver source = [&](const TextSpan&) { return &face; };
    auto line_of = [](TextSpan span) {
        TextLine line;
        line.bbox = span.bbox;
        line.spans.push_back(std::move(span));
        return line;
    };
    // "a b" with origins 5 apart: the gap runs from x 15 to the b at 20.
    TextLine line = line_of(run("a b", 10.0f, 5.0f));
    EXPECT_FLOAT_EQ(font::source_word_gap_width(line, 0, 1, source), 5.0f);
    // The b starts at the gap's own origin: the face's advance.
    line.spans[0].chars[2].origin.x = 15.0f;
    EXPECT_FLOAT_EQ(font::source_word_gap_width(line, 0, 1, source), 2.5f);
    // Overprinted ink across the interval: the face's advance again.
    line = line_of(run("a b", 10.0f, 5.0f));
    TextSpan over = run("a", 10.0f, 5.0f);
    over.chars[0].box = Rect{16.0f, 10.0f, 19.0f, 22.0f};
    over.chars[0].origin.x = 16.0f;
    line.spans.push_back(over);
    EXPECT_FLOAT_EQ(font::source_word_gap_width(line, 0, 1, source), 2.5f);
    // A gap the text layer made up, at the line's end: no width unless its box is marked.
    line = line_of(run("a ", 10.0f, 5.0f));
    line.spans[0].chars[1].is_generated_space = true;
    EXPECT_TRUE(std::isnan(font::source_word_gap_width(line, 0, 1, source)));
    line.spans[0].chars[1].aux_flag = true;
    EXPECT_FLOAT_EQ(font::source_word_gap_width(line, 0, 1, source), 5.0f);
    // Without a source face, a glyph has no nominal width.
    EXPECT_TRUE(std::isnan(font::nominal_gap_glyph_width(line.spans[0], line.spans[0].chars[1], nullptr)));
    EXPECT_TRUE(std::isnan(font::source_word_gap_width(line, 5, 0, source)));
}

// A gap the text layer made up starts at the ink of the glyph before it; the word before it is
// set with that glyph's whole advance, so the gap runs from where that advance ends.
TEST(WordGaps, AMadeUpGapStartsAtTheAdvanceEndOfTheGlyphBefore) {
    const FontInfo face = metric_face({{'a', 36.0f}, {'b', 36.0f}});  // 5 pt at 10 pt
    const font::SpanFaceResolver source = [&](const TextSpan&) { return &face; };
    TextSpan span = run("a b", 10.0f, 5.0f);
    span.chars[0].box.right = 13.0f;  // the a's ink ends 2 pt before its advance
    span.chars[1].origin.x = 13.0f;   // the made-up gap sits at that ink
    span.chars[1].box = Rect{13.0f, 10.0f, 20.0f, 22.0f};
    span.chars[1].is_generated_space = true;
    TextLine line;
    line.bbox = Rect{10.0f, 10.0f, 25.0f, 22.0f};
    line.spans.push_back(span);
    EXPECT_FLOAT_EQ(font::source_word_gap_width(line, 0, 1, source), 5.0f);
    // A blank the source drew keeps its own origin.
    line.spans[0].chars[1].is_generated_space = false;
    EXPECT_FLOAT_EQ(font::source_word_gap_width(line, 0, 1, source), 7.0f);
    // A glyph without a source advance leaves the made-up gap at its origin.
    line.spans[0].chars[1].is_generated_space = true;
    line.spans[0].chars[0].unicode = 'z';
    EXPECT_FLOAT_EQ(font::source_word_gap_width(line, 0, 1, source), 7.0f);
}

// The width a gap has before a justified line stretches it: the blank the source drew, unless
// that is no word space (a glyph in the blank's slot); a made-up gap, or such a glyph, takes the
// blank of the face the run is written in.
TEST(WordGaps, NaturalGapWidths) {
    const FontInfo source = metric_face({{' ', 18.0f}, {'a', 36.0f}});  // 2.5 pt at 10 pt
    const FontInfo narrow = metric_face({{' ', 0.05f}, {'a', 36.0f}});  // a sliver, not a blank
    const FontInfo target = metric_face({{' ', 21.6f}, {'a', 36.0f}});  // 3 pt at 10 pt
    TextSpan span = run("a a", 10.0f, 5.0f);
    const Char& gap = span.chars[1];
    EXPECT_FLOAT_EQ(font::natural_gap_width(span, gap, &source, &target), 2.5f);
    const float word = font::natural_gap_width(span, gap, &narrow, &target);
    EXPECT_GT(word, 2.5f) << "the narrow source glyph is no measure of a word space";
    EXPECT_TRUE(std::isnan(font::natural_gap_width(span, gap, &narrow, nullptr)));
    span.chars[1].is_generated_space = true;
    EXPECT_FLOAT_EQ(font::natural_gap_width(span, span.chars[1], &source, &target), word);
    EXPECT_TRUE(std::isnan(font::natural_gap_width(span, span.chars[1], &source, nullptr)));
    EXPECT_TRUE(std::isnan(font::natural_gap_width(span, span.chars[0], &source, &target))) << "a letter";
}

TEST(WordGaps, ASeamSpaceEndsALineOnlyBeforeEmptyRuns) {
    TextSpan seam = run(" ", 10.0f, 0.0f);
    seam.chars[0].keep = true;
    TextLine line;
    line.spans = {run("ab", 10.0f, 5.0f), seam, TextSpan{}};
    EXPECT_TRUE(font::is_line_tail_seam_space(line, 1));
    EXPECT_FALSE(font::is_line_tail_seam_space(line, 0));
    EXPECT_FALSE(font::is_line_tail_seam_space(line, 7));
    line.spans.push_back(run("c", 10.0f, 5.0f));
    EXPECT_FALSE(font::is_line_tail_seam_space(line, 1));
}

// With word-gap spacing, a flow paragraph's runs are cut at their gaps: each gap takes its
// source width and the words of a line together the source advances of their glyphs.
TEST(WordGaps, FlowParagraphGapsTakeTheirSourceWidths) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(face);
    // The source face: every glyph 6 points at 10 pt (43.2 / 72 em), a space 2.5 points.
    FontInfo source;
    for (char ch : std::string("dehlorw")) source.char_metrics[static_cast<unsigned char>(ch)].advance = 43.2f;
    source.char_metrics[' '].advance = 18.0f;

    // "hello world" twice: glyphs 6 points apart, a gap of 7 points before "world".
    auto line_at = [](float y) {
        TextSpan span = run("hello world", 10.0f, 6.0f);
        float x = 10.0f;
        for (Char& c : span.chars) {
            const float advance = c.unicode == ' ' ? 7.0f : 6.0f;
            c.origin = {x, y + 10.0f};
            c.box = Rect{x, y, x + advance, y + 12.0f};
            x += advance;
        }
        span.bbox = Rect{10.0f, y, x, y + 12.0f};
        TextLine line;
        line.bbox = span.bbox;
        line.spans.push_back(span);
        return line;
    };
    std::vector<TextLine> lines{line_at(10.0f), line_at(30.0f)};
    font::LineFittingOptions options;
    options.word = true;
    options.word_gap_spacing = true;
    options.resolve_source_face = [&](const TextSpan&) { return &source; };
    font::ParagraphContext context;
    context.alignment = olvan::common::kAlignLeft;
    font::fit_word_block_lines(lines, Rect{10.0f, 10.0f, 90.0f, 42.0f}, context, options,
                               [&](const TextSpan&) { return &face; });

    // Liberation Sans advances (units of 2048 per em): h e l o 1139, w 1479, r 682, d 1139, space 569.
    const float hello = (3.0f * 1139.0f + 2.0f * 455.0f) / 2048.0f * 10.0f;
    for (const TextLine& line : lines) {
        ASSERT_GE(line.spans.size(), 3u);  // a break opportunity may follow the line
        EXPECT_EQ(line.spans[0].text, "hello");
        EXPECT_EQ(line.spans[1].text, " ");
        EXPECT_EQ(line.spans[2].text, "world");
        const TextSpan& gap = line.spans[1];
        const float scale = static_cast<float>(gap.style.horizontal_scale) / 100.0f;
        EXPECT_NEAR(569.0f / 2048.0f * 10.0f * scale + gap.style.char_spacing, 7.0f, 0.06f);
        // The words: ten glyphs of 6 points.
        float words = 0.0f;
        for (const TextSpan* w : {&line.spans[0], &line.spans[2]}) {
            const float s = static_cast<float>(w->style.horizontal_scale) / 100.0f;
            const float natural =
                w == &line.spans[0] ? hello : (1479.0f + 1139.0f + 682.0f + 455.0f + 1139.0f) / 2048.0f * 10.0f;
            words += natural * s + 5.0f * w->style.char_spacing;
        }
        EXPECT_NEAR(words, 60.0f, 0.6f);
        // Both words take their font pair's scale: 60 points of source design over the 45.02
        // points Liberation Sans gives the ten glyphs.
        EXPECT_EQ(line.spans[0].style.horizontal_scale, 133);
        EXPECT_EQ(line.spans[2].style.horizontal_scale, 133);
    }
}

namespace {

// A paragraph of one 20 pt run "Ab" per line, the line tops `tops` apart from 100 (each box 8 pt
// tall and 100 pt wide).
olvan::common::TextObject pitched_paragraph(const std::vector<float>& tops) {
    olvan::common::TextObject text;
    for (float top : tops) {
        TextLine line;
        line.bbox = Rect{10.0f, top, 110.0f, top + 8.0f};
        line.spans.push_back(run("Ab", 20.0f, 10.0f));
        text.lines.push_back(line);
    }
    return text;
}

}  // namespace

// A paragraph whose lines stand closer than its glyphs are tall: the runs take the size at which
// the face's line height is the median pitch (the upper middle one of an even count).
TEST(LinePitchCap, RunsTallerThanThePitchTakeItsSize) {
    FontInfo face;
    face.ascent = 56.0f;
    face.descent = 16.0f;  // line height 72 at 72 pt
    face.char_metrics['A'].top = 0.7f * 72.0f;
    face.char_metrics['b'].top = 0.6f * 72.0f;
    const font::SpanFaceResolver resolve = [&](const TextSpan&) { return &face; };
    struct Case {
        const char* name;
        std::vector<float> tops;
        float expected;
    };
    const std::vector<Case> cases = {
        // Glyphs reach 0.7 x 20 = 14 pt above the baseline; a pitch of 12 caps the size at 12.
        {"pitch 12", {100.0f, 112.0f, 124.0f}, 12.0f},
        // A pitch of 15 clears the glyphs: the size stays.
        {"pitch 15", {100.0f, 115.0f, 130.0f}, 20.0f},
        // Pitches 8, 10, 12, 13: the cap takes 12, not the mean 11 of the middle two.
        {"even count", {100.0f, 108.0f, 118.0f, 130.0f, 143.0f}, 12.0f},
        // One pitch alone is no evidence.
        {"two lines", {100.0f, 110.0f}, 20.0f},
        {"one line", {100.0f}, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        olvan::common::TextObject text = pitched_paragraph(c.tops);
        font::cap_font_size_to_line_pitch(text, resolve);
        for (const TextLine& line : text.lines) {
            EXPECT_FLOAT_EQ(line.spans.front().style.font_size, c.expected);
            EXPECT_FLOAT_EQ(line.spans.front().source_font_size, c.expected == 20.0f ? 0.0f : c.expected);
        }
    }

    // Lines without valid boxes give no pitch.
    olvan::common::TextObject unplaced = pitched_paragraph({100.0f, 112.0f, 124.0f});
    for (TextLine& line : unplaced.lines) line.bbox = Rect{10.0f, line.bbox.top, 10.0f, line.bbox.bottom};
    font::cap_font_size_to_line_pitch(unplaced, resolve);
    EXPECT_FLOAT_EQ(unplaced.lines[0].spans[0].style.font_size, 20.0f);

    // A run whose chars the face has no glyph tops for, or a run without a face, keeps its size.
    olvan::common::TextObject unknown = pitched_paragraph({100.0f, 112.0f, 124.0f});
    for (TextLine& line : unknown.lines) line.spans.front() = run("zz", 20.0f, 10.0f);
    font::cap_font_size_to_line_pitch(unknown, resolve);
    EXPECT_FLOAT_EQ(unknown.lines[0].spans[0].style.font_size, 20.0f);
    olvan::common::TextObject faceless = pitched_paragraph({100.0f, 112.0f, 124.0f});
    font::cap_font_size_to_line_pitch(faceless, [](const TextSpan&) { return nullptr; });
    EXPECT_FLOAT_EQ(faceless.lines[0].spans[0].style.font_size, 20.0f);
}

// Word: a run of an ideographic line that holds only marks its face lacks takes the line's
// East-Asian font; a mark the face draws, and a run of another format, keep their own.
TEST(LineFitting, NeutralRunsTheFaceLacksTakeTheLinesEastAsianFont) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(face);
    struct Case {
        const char* what;
        uint32_t mark;
        bool word;
        std::string want;
    };
    const Case cases[] = {
        {"an ideographic comma the face lacks", 0x3001, true, "Noto Sans CJK SC"},
        {"a comma the face draws", ',', true, ""},
        {"another format", 0x3001, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextLine line;
        TextSpan ideographs = run("ab", 12.0f, 12.0f, "Noto Sans CJK SC");
        ideographs.chars[0].unicode = 0x4E2D;
        ideographs.chars[1].unicode = 0x6587;
        ideographs.rebuild_text();
        TextSpan mark = run("x", 12.0f, 12.0f, "Liberation Sans");
        mark.chars[0].unicode = static_cast<int32_t>(c.mark);
        for (Char& ch : mark.chars) {
            ch.box.left += 24.0f;
            ch.box.right += 24.0f;
            ch.origin.x += 24.0f;
        }
        mark.bbox = mark.chars[0].box;
        mark.rebuild_text();
        line.spans = {ideographs, mark};
        line.bbox = Rect{10.0f, 10.0f, 46.0f, 22.0f};
        std::vector<TextLine> lines{line};
        font::LineFittingOptions options;
        options.word = c.word;
        const font::SpanFaceResolver resolve = [&](const TextSpan& s) {
            return s.style.font_name == "Liberation Sans" ? &face : nullptr;
        };
        if (c.word) {
            font::fit_word_block_lines(lines, line.bbox, font::ParagraphContext{}, options, resolve);
        } else {
            font::fit_block_lines(lines, line.bbox, font::ParagraphContext{}, options, resolve);
        }
        const TextSpan* fitted = nullptr;
        for (const TextSpan& s : lines[0].spans) {
            if (!s.chars.empty() && s.chars[0].unicode == static_cast<int32_t>(c.mark)) fitted = &s;
        }
        ASSERT_NE(fitted, nullptr);
        EXPECT_EQ(fitted->style.east_asian_font, c.want);
    }
}

// Word: a justified paragraph whose lines but the last end further apart than an em of its type
// is ragged text; lines that end within an em, a short last line or a line ending in a forced
// break do not make it so.
TEST(JustifiedLineEnds, LinesEndingApartAreRaggedText) {
    struct Case {
        const char* name;
        std::vector<float> rights;  // line ends; 10 pt type, so an em is 10 pt
        int32_t alignment;
        int forced_break;  // index of a line that ends in a forced break, or -1
        bool recognised;
        bool expected;
    };
    const int32_t justify = olvan::common::kAlignJustify;
    const std::vector<Case> cases = {
        {"ends within an em", {400.0f, 397.0f, 391.0f, 300.0f}, justify, -1, false, false},
        {"one line 15 pt short", {400.0f, 397.0f, 385.0f, 300.0f}, justify, -1, false, true},
        {"short last line", {400.0f, 399.0f, 250.0f}, justify, -1, false, false},
        {"short line ends in a break", {400.0f, 385.0f, 399.0f, 300.0f}, justify, 1, false, false},
        {"two lines", {400.0f, 385.0f}, justify, -1, false, false},
        {"left aligned", {400.0f, 370.0f, 399.0f, 300.0f}, olvan::common::kAlignLeft, -1, false, false},
        {"recognised text", {400.0f, 370.0f, 399.0f, 300.0f}, justify, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        olvan::common::TextObject text;
        text.horizontal_alignment = static_cast<olvan::common::AlignmentType>(c.alignment);
        float top = 100.0f;
        for (std::size_t i = 0; i < c.rights.size(); ++i) {
            TextLine line;
            TextSpan span = run("words", 10.0f, 5.0f);
            if (c.recognised) span.is_ocr = true;
            span.bbox = Rect{72.0f, top, c.rights[i], top + 10.0f};
            line.spans.push_back(span);
            line.bbox = span.bbox;
            line.is_line_break = static_cast<int>(i) == c.forced_break;
            text.lines.push_back(line);
            top += 12.0f;
        }
        EXPECT_EQ(font::docx_justified_lines_end_apart(text), c.expected);
    }
}

// Word: a justified line's gaps leave Word the stretch they share (the least any gap of the line
// has beyond a blank). A line with a tab after some of its text is left as its runs were fitted
// (the guards that keep the next line's first word off a line leave such a line alone): its gaps
// stay inside their runs.
TEST(WordGaps, AJustifiedLineLeavesItsStretchToWordUnlessATabFollowsText) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(face);
    // The source face: every glyph 6 points at 10 pt, a blank 2.5 points.
    FontInfo source;
    for (char ch : std::string("abdehlorw")) source.char_metrics[static_cast<unsigned char>(ch)].advance = 43.2f;
    source.char_metrics[' '].advance = 18.0f;

    // "hello world" from `x`, glyphs 6 points apart, a gap of 7 points before "world"; with
    // `term` the line starts with "ab" at 10 and a tab up to `x`.
    auto line_at = [](float y, float x, bool term) {
        TextLine line;
        if (term) {
            TextSpan ab = run("ab", 10.0f, 6.0f);
            TextSpan tab = run("\t", 10.0f, x - 22.0f);
            tab.is_tab = true;
            for (TextSpan* span : {&ab, &tab}) {
                for (Char& c : span->chars) {
                    c.origin.y = y + 10.0f;
                    c.box.top = y;
                    c.box.bottom = y + 12.0f;
                }
                span->bbox.top = y;
                span->bbox.bottom = y + 12.0f;
            }
            for (Char& c : tab.chars) {
                c.origin.x = 22.0f;
                c.box = Rect{22.0f, y, x, y + 12.0f};
            }
            tab.bbox = Rect{22.0f, y, x, y + 12.0f};
            line.spans.push_back(ab);
            line.spans.push_back(tab);
        }
        TextSpan span = run("hello world", 10.0f, 6.0f);
        const float start = x;
        for (Char& c : span.chars) {
            const float advance = c.unicode == ' ' ? 7.0f : 6.0f;
            c.origin = {x, y + 10.0f};
            c.box = Rect{x, y, x + advance, y + 12.0f};
            x += advance;
        }
        span.bbox = Rect{start, y, x, y + 12.0f};
        line.spans.push_back(span);
        line.bbox = Rect{term ? 10.0f : start, y, x, y + 12.0f};
        return line;
    };
    auto gap_width = [&](const TextLine& line) {
        for (const TextSpan& span : line.spans) {
            if (span.text != " ") continue;
            const float scale = static_cast<float>(span.style.horizontal_scale > 0 ? span.style.horizontal_scale : 100);
            return 569.0f / 2048.0f * 10.0f * scale / 100.0f + span.style.char_spacing;
        }
        return kNaN;
    };
    const font::SpanFaceResolver measure = [&](const TextSpan&) { return &face; };
    const font::SpanFaceResolver source_face = [&](const TextSpan&) { return &source; };
    font::ParagraphContext context;
    context.alignment = olvan::common::kAlignJustify;

    std::vector<TextLine> lines{line_at(10.0f, 40.0f, false), line_at(30.0f, 40.0f, true),
                                line_at(50.0f, 40.0f, false)};
    font::apply_docx_word_gap_spacing(lines, context, measure, source_face);
    // The plain lines: the 4.5 points the gap has beyond the source blank are Word's to add.
    EXPECT_NEAR(gap_width(lines[0]), 2.5f, 0.06f);
    EXPECT_NEAR(gap_width(lines[2]), 2.5f, 0.06f);
    // The line with the term and its tab: its words and gap stay one run.
    EXPECT_TRUE(std::isnan(gap_width(lines[1])));
    ASSERT_EQ(lines[1].spans.size(), 3u);
    EXPECT_EQ(lines[1].spans[2].text, "hello world");

    // Left-aligned, every gap takes its whole source width.
    std::vector<TextLine> left{line_at(10.0f, 40.0f, false), line_at(30.0f, 40.0f, false)};
    context.alignment = olvan::common::kAlignLeft;
    font::apply_docx_word_gap_spacing(left, context, measure, source_face);
    for (const TextLine& line : left) EXPECT_NEAR(gap_width(line), 7.0f, 0.06f);
}

// A run that ends in a blank before a gap wider than the blank and a quarter em: the blank
// becomes a run of its own that takes the rest of the gap, so the next run starts where the
// source starts it. A run at a tab stop does so only before a run in another face or after the
// line's last tab, and never in a contents entry (a wider blank there would push the page number
// past its stop); a gap wider
// than three ems is a column's, and a justified line's gaps take Word's stretch. Nor does it
// when the text after the gap ends right at a tab's stop: set a hair later, it would pass the
// stop and the tab would take the rest of the line to the stop after it.
TEST(LineFitting, TheBlankBeforeAWideGapTakesTheGap) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    quarnel::base::FontScanner::load_font_metrics(face);
    struct Case {
        const char* name;
        float gap_ems;  // from the term's last glyph to the next run, in ems of 10 pt
        bool at_tab_stop;
        const char* next_family;
        bool contents;
        int32_t alignment;
        bool takes_gap;
        float stop_clearance = -1.0f;  // a tab's run after the text, this far after its end
        bool leaders = false;          // leader dots after the text (an entry of contents)
    };
    const int32_t left = olvan::common::kAlignLeft;
    const int32_t justified = olvan::common::kAlignJustify;
    for (const Case& c :
         {Case{"a gap of an em", 1.0f, false, "Arial", false, left, true},
          Case{"a gap of two and a half ems", 2.5f, false, "Arial", false, left, true},
          Case{"at a tab stop before another face", 1.5f, true, "Times New Roman", false, left, true},
          Case{"at a tab stop before the same face, a tab after it", 1.5f, true, "Arial", false, left, false, 10.0f},
          Case{"at the line's last tab stop before the same face", 1.5f, true, "Arial", false, left, true},
          Case{"in a contents entry", 1.5f, true, "Times New Roman", true, left, false},
          Case{"a column's gap", 4.0f, false, "Arial", false, left, false},
          Case{"within a quarter em", 0.2f, false, "Arial", false, left, false},
          Case{"on a justified line", 1.0f, false, "Arial", false, justified, false},
          Case{"before a tab's stop right after the text", 1.0f, false, "Arial", false, left, false, 0.5f},
          Case{"before a tab's stop an em after the text", 1.0f, false, "Arial", false, left, true, 10.0f},
          Case{"on a line of leader dots not read as contents", 1.5f, false, "Arial", false, left, false, -1.0f,
               true}}) {
        SCOPED_TRACE(c.name);
        TextLine line;
        TextSpan term = run("term ", 10.0f, 5.0f);
        term.chars.back().box.right = term.chars.back().box.left + 2.8f;  // the blank's own width
        term.is_tab = c.at_tab_stop;
        term.tab_count = c.at_tab_stop ? 1 : 0;
        const float glyphs_end = 10.0f + 4.0f * 5.0f;
        const float start = glyphs_end + c.gap_ems * 10.0f;
        TextSpan next = run("text", 10.0f, 5.0f, c.next_family);
        for (std::size_t i = 0; i < next.chars.size(); ++i) {
            const float x = start + 5.0f * static_cast<float>(i);
            next.chars[i].origin.x = x;
            next.chars[i].box.left = x;
            next.chars[i].box.right = x + 5.0f;
        }
        next.bbox = Rect{start, 10.0f, start + 20.0f, 22.0f};
        line.spans = {term, next};
        line.bbox = Rect{10.0f, 10.0f, start + 20.0f, 22.0f};
        if (c.stop_clearance >= 0.0f) {
            TextSpan after = run("12", 10.0f, 5.0f);
            const float stop = start + 20.0f + c.stop_clearance;
            for (std::size_t i = 0; i < after.chars.size(); ++i) {
                const float x = stop + 5.0f * static_cast<float>(i);
                after.chars[i].origin.x = x;
                after.chars[i].box.left = x;
                after.chars[i].box.right = x + 5.0f;
            }
            after.bbox = Rect{stop, 10.0f, stop + 10.0f, 22.0f};
            after.is_tab = true;
            after.tab_count = 1;
            line.spans.push_back(after);
            line.bbox.right = stop + 10.0f;
        }
        if (c.leaders) {
            const float from = start + 25.0f;
            TextSpan dots = run(". . . . . . . .", 10.0f, 1.7f);
            for (Char& ch : dots.chars) {
                ch.origin.x += from - 10.0f;
                ch.box.left += from - 10.0f;
                ch.box.right += from - 10.0f;
            }
            dots.bbox = Rect{from, 10.0f, from + 27.2f, 22.0f};
            line.spans.push_back(dots);
            line.bbox.right = from + 27.2f;
        }
        std::vector<TextLine> lines{line};
        font::LineFittingOptions options;
        options.word = true;
        options.runs_fill_room_to_next = true;
        font::ParagraphContext context;
        context.in_catalogue = c.contents;
        context.alignment = c.alignment;
        font::fit_word_block_lines(lines, line.bbox, context, options, [&](const TextSpan&) { return &face; });
        const std::vector<TextSpan>& spans = lines[0].spans;
        const bool split = spans.size() == line.spans.size() + 1 && spans[1].text == " ";
        EXPECT_EQ(split, c.takes_gap);
        if (!split) continue;
        const float reach =
            font::predict_docx_rendered_width(spans[0], face) + font::predict_docx_rendered_width(spans[1], face);
        EXPECT_NEAR(10.0f + reach, start, 0.3f) << "the next run does not start where the source starts it";
    }
}
