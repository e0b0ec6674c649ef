// Word flow lines: which runs a line measures together, the copies it measures them in, the one
// scale and spacing a group of runs takes from its joint source width, the line-end blank that
// takes the scale of its words, and equal neighbouring runs joined into one.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/line_fitting.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "formats/word/fitting/docx_flow_runs.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "utils/script_classifier.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

const FontInfo& liberation_sans() { return fonts_test::liberation_sans_with_metrics(); }

// Liberation Sans advances (units of 2048 per em) at 12 points: "a" and "b" 1139, the space 569.
constexpr float kSize = 12.0f;
float advance(float units) { return units / 2048.0f * kSize; }

// A run of `text` at 12 points, glyph origins `pitch` points apart from `x`.
TextSpan run(const std::u32string& text, float x, float pitch = 7.5f) {
    TextSpan span;
    span.style.font_size = kSize;
    span.style.font_name = "Arial";
    const float start = x;
    for (char32_t ch : text) {
        Char c;
        c.unicode = static_cast<int32_t>(ch);
        c.origin = {x, 20.0f};
        c.box = Rect{x, 10.0f, x + pitch, 22.0f};
        span.chars.push_back(c);
        x += pitch;
    }
    span.bbox = Rect{start, 10.0f, x, 22.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

// A kept blank without a box of its own at `x`, as the line fitting leaves a line-end blank.
TextSpan seam_space(float x) {
    TextSpan span = run(U" ", x);
    span.chars[0].keep = true;
    span.chars[0].box = Rect{};
    span.bbox = Rect{};
    return span;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.spans = std::move(spans);
    line.bbox = line.spans.front().bbox;
    for (const TextSpan& s : line.spans) {
        if (s.bbox.right > s.bbox.left) line.bbox.right = std::max(line.bbox.right, s.bbox.right);
    }
    return line;
}

font::DocxFlowFaces faces_of(const FontInfo& face) {
    return {[&](const TextSpan&) { return &face; }, [&](const TextSpan&) { return &face; }};
}

}  // namespace

TEST(FlowRunSpans, WhichRunsAFlowLineMeasures) {
    struct Case {
        const char* name;
        TextSpan span;
        bool eligible;
    };
    TextSpan ocr = run(U"ab", 0.0f);
    ocr.is_ocr = true;
    TextSpan rotated = run(U"ab", 0.0f);
    rotated.angle = 0.5f;
    TextSpan symbols = run(U"ab", 0.0f);
    symbols.style.font_name = "Wingdings";
    TextSpan fraction = run(U"ab", 0.0f);
    fraction.overlays.emplace_back().overlay_kind = 2;
    TextSpan drawn = run(U"ab", 0.0f);
    drawn.overlays.emplace_back().overlay_kind = 1;
    const std::vector<Case> cases = {
        {"plain text", run(U"ab c", 0.0f), true},
        {"text with a drawn-in label", drawn, true},
        {"no chars", TextSpan{}, false},
        {"recognised text", ocr, false},
        {"rotated", rotated, false},
        {"Wingdings", symbols, false},
        {"a seam space", seam_space(0.0f), false},
        {"a fraction", fraction, false},
        {"a tab inside", run(U"a\tb", 0.0f), false},
        {"a line feed inside", run(U"a\nb", 0.0f), false},
    };
    for (const Case& c : cases) EXPECT_EQ(font::is_docx_flow_metric_eligible_span(c.span), c.eligible) << c.name;
}

TEST(FlowRunSpans, MeasuringCopiesFollowTheText) {
    // One ligature glyph that reads "fi" is measured as its two letters.
    TextSpan ligature = run(U"\uFB01", 10.0f);
    ligature.chars[0].source_index = 7;
    ligature.text = "fi";
    const TextSpan m = font::make_docx_flow_metric_measure_span_from_text(ligature);
    ASSERT_EQ(m.chars.size(), 2u);
    EXPECT_EQ(m.char_count, 2);
    EXPECT_EQ(m.chars[0].unicode, 'f');
    EXPECT_EQ(m.chars[1].unicode, 'i');
    for (const Char& c : m.chars) {
        EXPECT_TRUE(c.keep);
        EXPECT_EQ(c.source_index, -1);
        EXPECT_FALSE(c.box.right > c.box.left);
    }
    EXPECT_EQ(m.style, ligature.style);

    // Tabs of the text are counted.
    TextSpan tabbed = run(U"ab", 0.0f);
    tabbed.text = "a\tb\t";
    EXPECT_EQ(font::make_docx_flow_metric_measure_span_from_text(tabbed).tab_count, 2);

    // A run without text is measured as it is.
    TextSpan bare = run(U"xyz", 0.0f);
    bare.text.clear();
    const TextSpan same = font::make_docx_flow_metric_measure_span_from_text(bare);
    ASSERT_EQ(same.chars.size(), 3u);
    EXPECT_EQ(same.chars[2].box.left, bare.chars[2].box.left);

    // The design copy leaves out the chars whose Word width depends on the font slot.
    ASSERT_TRUE(quarnel::utils::is_east_asia_ambiguous_width_codepoint(0xA7));
    const TextSpan design = font::make_docx_design_scale_span(run(U"a\u00A7b\t", 0.0f));
    EXPECT_EQ(design.text, "ab\t");
    EXPECT_EQ(design.char_count, 3);
    EXPECT_EQ(design.tab_count, 1);
}

TEST(FlowRunSpans, SingleGlyphAndVisibleText) {
    struct Case {
        std::u32string text;
        bool single_glyph;
        bool visible;
    };
    const std::vector<Case> cases = {
        {U"a", true, true},    {U" a ", true, true},  {U"ab", false, true},
        {U"  ", false, false}, {U"\t", false, false}, {U"\u3000\u00A0", false, false},
    };
    for (const Case& c : cases) {
        const TextSpan span = run(c.text, 0.0f);
        EXPECT_EQ(font::is_single_glyph_metric_span(span), c.single_glyph) << span.text;
        EXPECT_EQ(font::span_has_non_boundary_visible_text(span), c.visible) << span.text;
    }
}

// A line-end blank keeps no scale, spacing or shift of its own: at the 300 % its source run had,
// Word would count it three times as wide at the line's end.
TEST(FlowRunSpans, LineEndBlankTakesTheScaleOfItsWords) {
    auto blank = [] {
        TextSpan s = seam_space(40.0f);
        s.style.horizontal_scale = 300;
        s.style.char_spacing = 2.0f;
        s.style.baseline_shift = 3.0f;
        return s;
    };
    auto word = [](int scale) {
        TextSpan s = run(U"ab", 10.0f);
        s.style.horizontal_scale = scale;
        return s;
    };
    TextSpan blanks = run(U"  ", 20.0f);
    blanks.style.horizontal_scale = 70;
    struct Case {
        const char* name;
        std::vector<TextSpan> spans;
        std::size_t index;
        int scale;
    };
    const std::vector<Case> cases = {
        {"the words before it", {word(90), blank()}, 1, 90},
        {"the nearest words before it", {word(80), word(90), blank(), word(70)}, 2, 90},
        {"the words after it", {blank(), word(80)}, 0, 80},
        {"blanks are no words", {blanks, blank()}, 1, 100},
        {"alone on its line", {blank()}, 0, 100},
    };
    for (const Case& c : cases) {
        std::vector<TextSpan> spans = c.spans;
        font::reset_docx_line_boundary_break_metrics(spans, c.index);
        const TextSpan& s = spans[c.index];
        EXPECT_EQ(s.style.horizontal_scale, c.scale) << c.name;
        EXPECT_EQ(s.style.char_spacing, 0.0f) << c.name;
        EXPECT_EQ(s.style.baseline_shift, 0.0f) << c.name;
    }
    // Runs with a box of their own, and indexes past the line, are left alone.
    std::vector<TextSpan> spans{word(90), word(120)};
    spans[1].style.char_spacing = 1.0f;
    font::reset_docx_line_boundary_break_metrics(spans, 1);
    font::reset_docx_line_boundary_break_metrics(spans, 5);
    EXPECT_EQ(spans[1].style.horizontal_scale, 120);
    EXPECT_EQ(spans[1].style.char_spacing, 1.0f);
}

// The whole Word fitting of a paragraph leaves its line-end blank at the scale of the words.
TEST(FlowRunSpans, FittedParagraphLineEndBlankFollowsItsWords) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto stretched = [](std::u32string text, float y) {
        TextSpan span = run(text, 10.0f, 9.0f);
        span.style.horizontal_scale = 300;  // the source run's own scale, kept by its line-end blank
        for (Char& c : span.chars) {
            c.origin.y += y;
            c.box.top += y;
            c.box.bottom += y;
        }
        span.bbox.top += y;
        span.bbox.bottom += y;
        return line_of({span});
    };
    std::vector<TextLine> lines{stretched(U"aaaa ", 0.0f), stretched(U"bbbb", 20.0f)};
    font::LineFittingOptions options;
    options.word = true;
    font::ParagraphContext context;
    context.alignment = olvan::common::kAlignLeft;
    font::fit_word_block_lines(lines, Rect{10.0f, 10.0f, 60.0f, 42.0f}, context, options,
                               [&](const TextSpan&) { return &face; });
    // The run that holds the words and the one that holds the line's last blank (the same run
    // once they are alike).
    const TextSpan* words = nullptr;
    const TextSpan* blank = nullptr;
    for (const TextSpan& s : lines[0].spans) {
        if (s.text.find('a') != std::string::npos) words = &s;
        if (!s.text.empty() && s.text.back() == ' ') blank = &s;
    }
    ASSERT_NE(words, nullptr);
    ASSERT_NE(blank, nullptr);
    // Four glyphs 9 points apart over Word's 6.67 each: the words are stretched to about 135 %.
    EXPECT_GT(words->style.horizontal_scale, 110);
    EXPECT_LT(words->style.horizontal_scale, 160);
    EXPECT_EQ(blank->style.horizontal_scale, words->style.horizontal_scale);
}

TEST(FlowRunGroups, RunsOfALineTakeOneScaleAndSpacing) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const float a = advance(1139.0f);
    const font::DocxFlowFaces faces = faces_of(face);
    struct Case {
        const char* name;
        std::vector<TextSpan> spans;
        float spacing;  // what every run of the group takes
    };
    TextSpan red = run(U"bbbb", 40.0f);
    red.style.text_color = {255, 0, 0, 255};
    TextSpan at_tab = run(U"bbbb", 40.0f);
    at_tab.is_tab = true;
    const std::vector<Case> cases = {
        // Eight glyphs 7.5 points apart, from the first origin to the last glyph's advance end.
        {"two runs of one font", {run(U"aaaa", 10.0f), red}, 7.0f * (7.5f - a) / 8.0f},
        // A run at a tab is measured alone; the group takes the first run's decision, which
        // ends where the tab run starts.
        {"a run at a tab", {run(U"aaaa", 10.0f), at_tab}, 7.5f - a},
        // The blank that ends the line takes no room: seven glyphs up to the last b's advance.
        {"a blank at the line's end", {run(U"aaaa", 10.0f), run(U"bbb ", 40.0f)}, 6.0f * (7.5f - a) / 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextLine> lines{line_of(c.spans)};
        ASSERT_TRUE(font::solve_docx_flow_line_group(lines, 0, {0, 1}, faces));
        for (const TextSpan& s : lines[0].spans) {
            EXPECT_EQ(s.style.horizontal_scale, 100);  // the source face is Word's own
            EXPECT_NEAR(s.style.char_spacing, c.spacing, 0.01f);
        }
    }
}

TEST(FlowRunGroups, GroupsThatCannotBeMeasuredStayAsTheyWere) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    static const FontInfo no_metrics;
    auto untouched = [](const std::vector<TextLine>& lines) {
        for (const TextSpan& s : lines[0].spans) {
            EXPECT_EQ(s.style.horizontal_scale, 100);
            EXPECT_EQ(s.style.char_spacing, 0.0f);
        }
    };
    std::vector<TextLine> lines{line_of({run(U"aaaa", 10.0f), run(U"bbbb", 40.0f)})};
    EXPECT_FALSE(font::solve_docx_flow_line_group(lines, 0, {0, 5}, faces_of(face)));
    EXPECT_FALSE(font::solve_docx_flow_line_group(lines, 3, {0, 1}, faces_of(face)));
    EXPECT_FALSE(font::solve_docx_flow_line_group(lines, 0, {}, faces_of(face)));
    font::DocxFlowFaces blind{[&](const TextSpan&) { return &no_metrics; }, [&](const TextSpan&) { return &face; }};
    EXPECT_FALSE(font::solve_docx_flow_line_group(lines, 0, {0, 1}, blind));
    untouched(lines);
}

TEST(FlowRunGroups, WhichRunsFormAGroup) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const float a = advance(1139.0f);
    const float blank = advance(569.0f);
    TextSpan bold = run(U"aaaa", 70.0f);
    bold.style.bold = true;
    TextSpan turned = run(U"x", 35.0f);
    turned.angle = 0.3f;
    std::vector<TextLine> lines{line_of({run(U"aaaa", 10.0f), seam_space(40.0f), run(U"bbbb", 40.0f), bold}),
                                line_of({run(U"aaaa", 10.0f), turned, run(U"bbbb", 40.0f)})};
    font::apply_docx_flow_line_groups(lines, faces_of(face));
    // A seam space between two runs neither joins nor ends their group (Word sets it at its own
    // width): eight glyphs up to where the bold run starts, 60 points from the first origin.
    const auto& grouped = lines[0].spans;
    EXPECT_NEAR(grouped[0].style.char_spacing, (60.0f - 8.0f * a - blank) / 8.0f, 0.01f);
    EXPECT_EQ(grouped[2].style.char_spacing, grouped[0].style.char_spacing);
    EXPECT_EQ(grouped[1].style.char_spacing, 0.0f);
    // A run in another style is a group of its own, up to its last glyph's advance end.
    EXPECT_NEAR(grouped[3].style.char_spacing, (22.5f + a - 4.0f * a) / 4.0f, 0.01f);
    // A rotated run ends a group: each side is measured alone, the first up to the rotated glyph.
    const auto& parted = lines[1].spans;
    EXPECT_NEAR(parted[0].style.char_spacing, (25.0f - 4.0f * a) / 4.0f, 0.01f);
    EXPECT_EQ(parted[1].style.char_spacing, 0.0f);
    EXPECT_NEAR(parted[2].style.char_spacing, (22.5f + a - 4.0f * a) / 4.0f, 0.01f);
}

TEST(EqualRuns, NeighbouringRunsWordWritesAlikeAreJoined) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto bound = [&](std::u32string text, float x) {
        TextSpan s = run(text, x);
        EXPECT_TRUE(font::bind_resolved_font_plan_identity(s, face));
        s.font_plan.measured_family = "Liberation Sans";
        s.source_font_identity = "Helvetica";
        s.source_font_size = kSize;
        s.run_group = 3;
        return s;
    };
    struct Case {
        const char* name;
        void (*change)(TextSpan&);
        bool joined;
    };
    const std::vector<Case> cases = {
        {"equal", [](TextSpan&) {}, true},
        {"another colour",
         [](TextSpan& s) {
             s.style.text_color = {0, 0, 255, 255};
         },
         false},
        {"another spacing", [](TextSpan& s) { s.style.char_spacing = 0.05f; }, false},
        {"at a tab stop", [](TextSpan& s) { s.tab_count = 1; }, false},
        {"a line-end hyphen", [](TextSpan& s) { s.style.is_line_end_hyphen = true; }, false},
        {"a drawn-in text", [](TextSpan& s) { s.overlays.emplace_back().overlay_kind = 1; }, false},
        {"another face", [](TextSpan& s) { s.font_plan.face = "other"; }, false},
        {"another plan family", [](TextSpan& s) { s.font_plan.measured_family = "Arimo"; }, false},
        {"no text", [](TextSpan& s) { s.text.clear(); }, false},
        {"recognised", [](TextSpan& s) { s.is_ocr = true; }, false},
        {"another source font", [](TextSpan& s) { s.source_font_identity = "Arial"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSpan second = bound(U"cd", 25.0f);
        c.change(second);
        std::vector<TextLine> lines{line_of({bound(U"ab", 10.0f), second})};
        font::merge_docx_equal_runs(lines);
        ASSERT_EQ(lines[0].spans.size(), c.joined ? 1u : 2u);
        if (!c.joined) continue;
        const TextSpan& s = lines[0].spans[0];
        EXPECT_EQ(s.text, "abcd");
        EXPECT_EQ(s.chars.size(), 4u);
        EXPECT_EQ(s.char_count, 4);
        EXPECT_EQ(s.bbox.left, 10.0f);
        EXPECT_EQ(s.bbox.right, 40.0f);
        // The joined run is bound to its face again, to be frozen afresh.
        EXPECT_TRUE(s.font_plan.frozen);
        EXPECT_FALSE(s.font_plan.finalized);
        EXPECT_EQ(s.font_plan.face, second.font_plan.face);
        const bool same_source = second.source_font_identity == "Helvetica";
        EXPECT_EQ(s.source_font_identity, same_source ? "Helvetica" : "");
        EXPECT_EQ(s.source_font_size, same_source ? kSize : 0.0f);
    }
    // Runs of different run groups join into a run of none; three equal runs become one (the
    // joined run keeps the family its plan named, so the third still finds it alike).
    TextSpan other = bound(U"cd", 25.0f);
    other.run_group = 4;
    std::vector<TextLine> lines{line_of({bound(U"ab", 10.0f), other, bound(U"ef", 40.0f)})};
    font::merge_docx_equal_runs(lines);
    ASSERT_EQ(lines[0].spans.size(), 1u);
    EXPECT_EQ(lines[0].spans[0].text, "abcdef");
    EXPECT_EQ(lines[0].spans[0].run_group, -1);
    EXPECT_EQ(lines[0].spans[0].font_plan.measured_family, "Liberation Sans");
}

// The widths a run is fitted to: its ink (first to last glyph box, trailing blanks left out) and
// the reach of its advances (the ink, or further where a glyph's advance ends past its box).
TEST(RunFitWidths, InkAndAdvanceReach) {
    struct Glyph {
        char32_t ch;
        float left, right;  // ink
        float advance_end;  // NaN: no advance known
    };
    const float none = std::nanf("");
    struct Case {
        const char* name;
        std::vector<Glyph> glyphs;
        float ink, reach;
    };
    const std::vector<Case> cases = {
        {"a comma: ink a third of its advance", {{U',', 10.5f, 11.9f, 12.8f}}, 1.4f, 2.3f},
        {"the last glyph's advance reaches furthest",
         {{U'(', 10.4f, 12.6f, 13.3f}, {U'1', 14.1f, 16.4f, 18.9f}},
         6.0f,
         8.5f},
        {"a glyph whose ink passes its advance (an italic) keeps its ink",
         {{U'f', 10.0f, 15.0f, 13.0f}, {U'x', 13.5f, 16.0f, 16.5f}},
         6.0f,
         6.5f},
        {"trailing blanks are left out", {{U'1', 10.0f, 12.0f, 13.0f}, {U' ', 13.0f, 15.5f, 15.5f}}, 2.0f, 3.0f},
        {"no advance known: the ink", {{U'1', 10.0f, 12.0f, none}}, 2.0f, 2.0f},
        {"only blanks", {{U' ', 10.0f, 12.0f, 12.0f}}, 0.0f, 0.0f},
        {"an advance that ends before the glyph's ink starts is no reach", {{U'1', 10.0f, 12.0f, 9.0f}}, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        TextSpan span;
        span.style.font_size = kSize;
        for (const Glyph& g : c.glyphs) {
            Char ch;
            ch.unicode = static_cast<int32_t>(g.ch);
            ch.box = Rect{g.left, 10.0f, g.right, 22.0f};
            ch.loose_right = g.advance_end;
            span.chars.push_back(ch);
        }
        EXPECT_NEAR(font::span_fit_width(span), c.ink, 1e-4f) << c.name;
        EXPECT_NEAR(font::span_advance_fit_width(span), c.reach, 1e-4f) << c.name;
    }
}
