// Word line ends: punctuation allowed to hang past the edge, a closing soft hyphen measured
// by the guard, the right space of a paragraph whose widest line would not fit, the extent of
// a line from its left edge, and generated blanks of no width.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/line_fitting.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/fitting/docx_ocr_segments.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/fitting/word_run_metrics.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

const FontInfo& liberation_sans() { return fonts_test::liberation_sans_with_metrics(); }

// A run of `text` at 12 points, `advance` points per glyph from `x`.
TextSpan run(const std::u32string& text, float x, float advance = 6.0f) {
    TextSpan span;
    span.style.font_size = 12.0f;
    span.style.font_name = "Arial";
    const float start = x;
    for (char32_t ch : text) {
        Char c;
        c.unicode = static_cast<int32_t>(ch);
        c.origin = {x, 20.0f};
        c.box = Rect{x, 10.0f, x + advance, 22.0f};
        span.chars.push_back(c);
        x += advance;
    }
    span.bbox = Rect{start, 10.0f, x, 22.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.spans = std::move(spans);
    line.bbox = line.spans.front().bbox;
    for (const TextSpan& s : line.spans) line.bbox.right = std::max(line.bbox.right, s.bbox.right);
    return line;
}

float width_of(const TextSpan& span) {
    return font::predicted_docx_span_width(
        span, [](const TextSpan&) { return &liberation_sans(); }, true);
}

long added_twips(const TextLine& line) {
    long sum = 0;
    for (const TextSpan& s : line.spans) {
        if (s.chars.size() == 1 && s.chars[0].keep && !(s.chars[0].box.right > s.chars[0].box.left)) continue;
        sum += static_cast<long>(font::FontCompensationPolicy::quantize_spacing_twips(s.style.char_spacing)) *
               static_cast<long>(s.chars.size());
    }
    return sum;
}

}  // namespace

// Only a closing mark of hanging punctuation may hang, and only when the document's evidence
// lets it: by its own width, in twips.
TEST(DocxLineEnds, HangingAllowanceOfClosingPunctuation) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto resolve = [&](const TextSpan&) { return &face; };
    const long period = std::lround(width_of(run(U".", 0.0f)) * 20.0f);
    ASSERT_GT(period, 0);
    struct Case {
        const char* name;
        std::u32string text;
        bool hangs;
        long want;
    };
    for (const Case& c :
         {Case{"a closing period", U"end.", true, period}, Case{"a period before blanks", U"end.  ", true, period},
          Case{"not allowed", U"end.", false, 0}, Case{"a letter", U"end", true, 0},
          Case{"a closing bracket", U"end)", true, 0}}) {
        EXPECT_EQ(font::docx_line_hanging_allowance_twips(line_of({run(c.text, 10.0f)}), resolve, c.hangs), c.want)
            << c.name;
    }
}

// The guard's question with a soft hyphen at the end of the line: the share of the spread that
// lands on the hidden hyphen does not count.
TEST(DocxLineEnds, ReflowGuardQuestion) {
    struct Case {
        const char* name;
        font::DocxReflowGuardMeasures m;
        int64_t twips;
        bool want;
    };
    for (const Case& c : {
             Case{"fits", {50.0f, 0.0f, 10.0f, 0.0f, 61.0f, 0}, 19, false},
             Case{"overflows", {50.0f, 0.0f, 10.0f, 0.0f, 61.0f, 0}, 21, true},
             Case{"trailing blank counts", {50.0f, 1.0f, 10.0f, 0.0f, 61.0f, 0}, 1, true},
             Case{"hidden hyphen not counted", {50.0f, 0.0f, 10.0f, 3.0f, 61.0f, 0}, 90, true},
             Case{"hidden hyphen's share left out", {50.0f, 0.0f, 10.0f, 3.0f, 61.0f, 5}, 90, false},
         }) {
        EXPECT_EQ(font::docx_reflow_guard_overflows(c.m, c.twips), c.want) << c.name;
    }
}

// A line closing with a soft hyphen is guarded like one closing with a hard hyphen: it takes
// spacing enough that the rest of the word (the next line's first word) no longer fits beside
// it with the hyphen hidden, while the line with its hyphen still fits its room.
TEST(DocxLineEnds, ALineEndingInASoftHyphenIsGuardedWithItsHyphenHidden) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto resolve = [&](const TextSpan&) { return &face; };
    const float a = width_of(run(U"a", 0.0f));
    const float hyphen = width_of(run(U"\u00AD", 0.0f));
    const float word = width_of(run(U"bb", 0.0f));
    const float room = 4.0f * a + hyphen + word + 3.0f;
    for (const bool soft : {true, false}) {
        std::vector<TextLine> lines{line_of({run(soft ? U"aaaa\u00AD" : U"aaaa-", 10.0f, a)}),
                                    line_of({run(U"bb", 10.0f, a)})};
        font::DocxLineBox where;
        where.box = Rect{10.0f, 0.0f, 10.0f + room, 100.0f};
        font::ParagraphContext context;
        context.available_width = room;
        font::apply_docx_reflow_guards(lines, context, where, resolve);
        const float added = static_cast<float>(added_twips(lines[0])) / 20.0f;
        EXPECT_GT(added, 0.0f) << (soft ? "soft" : "hard");
        // Fits with its hyphen shown; the next word does not fit with the soft hyphen hidden.
        const float shown = soft ? hyphen : width_of(run(U"-", 0.0f));
        EXPECT_LE(4.0f * a + shown + added, room + 0.05f) << (soft ? "soft" : "hard");
        if (soft) {
            EXPECT_GT(4.0f * a + added + word, room);
        }
    }
}

// A left-aligned paragraph whose widest line would not fit beside its right space gets a right
// space that makes room for it; a centred one, one that fits, and one whose widening would let
// Word pull a word up onto a short line are left alone.
TEST(DocxLineEnds, RightSpaceMakesRoomForTheWidestLine) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto resolve = [&](const TextSpan&) { return &face; };
    const float a = width_of(run(U"a", 0.0f));
    const float wide = 10.0f * a;
    struct Case {
        const char* name;
        int32_t alignment;
        float right;  // entry right space
        std::vector<std::u32string> lines;
        bool widened;
    };
    const std::u32string ten(10, U'a');
    for (const Case& c : {Case{"too wide", 0, 10.0f, {ten, U"aaa"}, true}, Case{"fits", 0, 2.0f, {ten, U"aaa"}, false},
                          Case{"centred", 1, 10.0f, {ten, U"aaa"}, false},
                          Case{"a short line would take the next word", 0, 10.0f, {ten, U"a", U"aa"}, false}}) {
        std::vector<TextLine> lines;
        for (const std::u32string& text : c.lines) lines.push_back(line_of({run(text, 10.0f, a)}));
        font::ParagraphContext context;
        context.alignment = c.alignment;
        context.available_width = wide + 5.0f;
        float left = 0.0f;
        float right = c.right;
        font::expand_docx_paragraph_right_space(lines, context, &left, &right, resolve);
        if (c.widened) {
            EXPECT_LT(right, c.right) << c.name;
            EXPECT_GE(right, 0.0f) << c.name;
            EXPECT_LE(wide, context.available_width - right + 0.05f) << c.name;
        } else {
            EXPECT_FLOAT_EQ(right, c.right) << c.name;
        }
    }
}

// A run standing at a tab starts where the source starts it; other runs follow each other.
TEST(DocxLineEnds, LineExtentFromTheLeftEdge) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto resolve = [&](const TextSpan&) { return &face; };
    const float a = width_of(run(U"a", 0.0f));
    TextSpan term = run(U"aa", 10.0f, a);
    TextSpan text = run(U"aa", 60.0f, a);
    text.is_tab = true;
    EXPECT_NEAR(font::docx_line_extent_from_left(line_of({term, text}), 10.0f, resolve), 50.0f + 2.0f * a, 0.01f);
    text.is_tab = false;
    EXPECT_NEAR(font::docx_line_extent_from_left(line_of({term, text}), 10.0f, resolve), 4.0f * a, 0.01f);
    // An inline picture between them takes its box's width in the line.
    TextSpan picture;
    picture.bbox = Rect{22.0f, 8.0f, 52.0f, 22.0f};
    EXPECT_NEAR(font::docx_line_extent_from_left(line_of({term, picture, text}), 10.0f, resolve), 4.0f * a + 30.0f,
                0.01f);
}

// The renderer sets neighbouring runs of equal formatting as one piece and condenses every
// glyph of a piece but its last. A run whose (small) condensing stays a spacing is set wider by
// that spacing where the next run's formatting differs or the line ends; a condensing the writer
// turns into a narrower scale, a widening spacing and a run continued alike lose nothing.
TEST(DocxLineEnds, CondensingLostWhereARunsFormattingEnds) {
    struct Case {
        const char* name;
        float spacing;
        bool next_alike;
        bool last;
        float want;
    };
    for (const Case& c : {Case{"condensed, next differs", -0.1f, false, false, 0.1f},
                          Case{"condensed, line end", -0.1f, false, true, 0.1f},
                          Case{"condensed, next alike", -0.1f, true, false, 0.0f},
                          Case{"written as a scale (2.5 % of 12 pt or more)", -0.3f, false, false, 0.0f},
                          Case{"widened", 0.2f, false, false, 0.0f}}) {
        TextSpan word = run(U"abc", 10.0f);
        word.style.char_spacing = c.spacing;
        TextSpan next = run(U"de", 30.0f);
        next.style.char_spacing = c.next_alike ? c.spacing : 0.0f;
        const TextLine line = c.last ? line_of({word}) : line_of({word, next});
        EXPECT_NEAR(font::docx_portion_end_condensing_loss(line, 0, true), c.want, 1e-4f) << c.name;
    }
}

// A word gap of a run of its own is set at the width its spacing asks for, as the renderer sets
// it: a narrowing (its own, and what the word before it loses at its last glyph) becomes a
// narrower scale with a widening rest, since a lone gap is never condensed by its spacing; a gap
// that widens keeps its spacing.
TEST(DocxLineEnds, AGapOfItsOwnKeepsItsWidthAsTheRendererSetsIt) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto resolve = [&](const TextSpan&) { return &face; };
    const float blank = width_of(run(U" ", 0.0f));
    struct Case {
        const char* name;
        float word_spacing;
        float gap_spacing;
        float want;  // the gap's width, points
    };
    for (const Case& c : {Case{"narrowed", 0.0f, -0.5f, blank - 0.5f},
                          Case{"narrowed, and the word's last glyph", -0.1f, -0.5f, blank - 0.6f},
                          Case{"widened less the word's last glyph", -0.1f, 0.5f, blank + 0.4f},
                          Case{"widened", 0.0f, 0.5f, blank + 0.5f}}) {
        TextSpan word = run(U"ab", 10.0f);
        font::apply_docx_character_spacing(word, c.word_spacing, false);
        TextSpan gap = run(U" ", 22.0f);
        font::apply_docx_character_spacing(gap, c.gap_spacing, false);
        TextLine line = line_of({word, gap, run(U"cd", 28.0f)});
        font::keep_docx_gap_widths_for_renderer(line, resolve);
        const TextSpan& set = line.spans[1];
        EXPECT_GE(set.style.char_spacing, 0.0f) << c.name;
        EXPECT_NEAR(width_of(set), c.want, 0.06f) << c.name;
        EXPECT_LE(width_of(set), c.want + 1e-3f) << c.name;
    }
}

// A space the fitting adds between lines has no advance of its own: its spacing takes back the
// advance Word gives it, in the run and, once the plans are frozen, in the plan too.
TEST(DocxLineEnds, AGeneratedSpaceOfNoWidthCancelsItsAdvance) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto resolve = [&](const TextSpan&) { return &face; };
    TextLine line = line_of({run(U"\uD55C", 10.0f)});
    line.spans[0].style.font_name = "Liberation Sans";
    font::append_line_end_char(line, 0x20);
    ASSERT_EQ(line.spans.size(), 2u);
    std::vector<TextLine> lines{line};
    const float space = width_of(run(U" ", 0.0f));
    font::cancel_docx_zero_width_spaces(lines, resolve, false);
    EXPECT_NEAR(lines[0].spans[1].style.char_spacing, -space, 0.06f);
    EXPECT_FLOAT_EQ(lines[0].spans[0].style.char_spacing, 0.0f);
    // In the plan: from the plan face's space advance (a quarter em when the face is not at
    // hand), the run and its plan alike.
    ASSERT_TRUE(font::finalize_resolved_font_plan(lines[0].spans[1], face,
                                                  font::renderer_profile_for_docx_span(lines[0].spans[1], false)));
    font::cancel_docx_zero_width_spaces(lines, resolve, true);
    const TextSpan& planned = lines[0].spans[1];
    EXPECT_LT(planned.font_plan.spacing_twips, -55);
    EXPECT_GT(planned.font_plan.spacing_twips, -70);
    EXPECT_NEAR(static_cast<float>(planned.font_plan.spacing_twips) / 20.0f, planned.style.char_spacing, 0.03f);
    // A space with a box of its own keeps its spacing.
    std::vector<TextLine> boxed{line_of({run(U"a ", 10.0f)})};
    boxed[0].spans[0].chars[1].is_generated_space = true;
    boxed[0].spans[0].chars[1].aux_flag = true;
    font::cancel_docx_zero_width_spaces(boxed, resolve, false);
    EXPECT_FLOAT_EQ(boxed[0].spans[0].style.char_spacing, 0.0f);
}

// The renderer condenses between a run's glyphs, never after its last glyph: a recognised run of
// n glyphs that condenses is set narrower by its spacing n - 1 times, unless it ends in a blank;
// a spacing that widens it applies to every glyph.
TEST(DocxLineEnds, CondensingStopsAtARunsLastGlyph) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    struct Case {
        std::u32string text;
        float spacing;
        int want;
    };
    for (const Case& c : {Case{U"abc", 1.0f, 3}, Case{U"abc", -1.0f, 2}, Case{U"ab ", -1.0f, 3}, Case{U"a", -1.0f, 0},
                          Case{U" ", -1.0f, 1}, Case{U"abc", 0.0f, 3}}) {
        TextSpan span = run(c.text, 0.0f);
        span.style.char_spacing = c.spacing;
        EXPECT_EQ(font::docx_spaced_glyph_count(span, c.spacing), c.want) << c.spacing;
        TextSpan plain = span;
        plain.style.char_spacing = 0.0f;
        const float set = font::predicted_ocr_line_width(line_of({span}), &face);
        EXPECT_NEAR(set,
                    font::predicted_ocr_line_width(line_of({plain}), &face) + c.spacing * static_cast<float>(c.want),
                    1e-3f)
            << c.spacing;
    }
}

// A flow line cut at its word gaps: each word takes its own source extent, however differently
// its letters are set in the Word face (a line-wide ratio would leave a word of wide letters
// wider than its source and move the words after it), and the next word starts where its source
// does.
TEST(DocxLineEnds, EachWordOfAFlowLineTakesItsOwnSourceExtent) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto resolve = [&](const TextSpan&) { return &face; };
    // "il mmm": the source sets every glyph 8 points apart, far from Liberation Sans's own widths
    // (narrow "i" and "l", wide "m").
    TextSpan span = run(U"il mmm", 10.0f, 8.0f);
    span.source_font_size = 12.0f;
    // The blank starts where the "l"'s advance ends, as a PDF sets it.
    const float blank_at = 18.0f + width_of(run(U"l", 0.0f));
    span.chars[1].box.right = blank_at;
    span.chars[2].origin.x = blank_at;
    span.chars[2].box.left = blank_at;
    std::vector<TextLine> lines{line_of({span}), line_of({run(U"x", 10.0f, 8.0f)})};
    font::ParagraphContext context;
    font::apply_docx_word_gap_spacing(lines, context, resolve, resolve);
    const TextLine& line = lines.front();
    ASSERT_EQ(line.spans.size(), 3u);
    const float l_advance = width_of(run(U"l", 0.0f));
    const float m_advance = width_of(run(U"m", 0.0f));
    // "il": origins 10 and 18, the "l" advance after that; "mmm": 34 to 50 and an "m" advance.
    EXPECT_NEAR(width_of(line.spans[0]), 8.0f + l_advance, 0.06f);
    EXPECT_NEAR(width_of(line.spans[2]), 16.0f + m_advance, 0.06f);
    // The gap reaches from the end of "l"'s advance to the first "m"'s origin.
    EXPECT_NEAR(width_of(line.spans[0]) + width_of(line.spans[1]), 24.0f, 0.11f);
}
