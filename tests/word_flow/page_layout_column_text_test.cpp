// Word column text: justified paragraphs that only look justified, the right space that makes
// Word wrap where the source wrapped, the room of a tab-led last line, and the refresh of the
// flow right space after the fonts are fitted.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"
#include "paragraphs/text_parser.h"

namespace {

using namespace page_layout_test;
using quarnel::core::DocxTabAdvancePredictor;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

// The column is 468 points wide. A line that starts at its left edge with 400 points of text
// therefore ends at 472, which is 68 short of the right edge.
constexpr float kColumnLeft = 72.0f;
constexpr float kColumnRight = 540.0f;
const Rect kColumn(kColumnLeft, 72.0f, kColumnRight, 720.0f);

// One line of `width` points of 'x' (10 pt, 5 pt per glyph) starting at the column's left, with
// `trailing` blanks after it whose last box reaches `blank_right` when that is set.
TextLine text_line(float top, float width, int trailing = 0, float blank_right = 0.0f) {
    // The glyph count is cut to a whole number, so a width should be a multiple of 5 to come out
    // exact: 465 gives 93 glyphs and a line that ends at 537.
    const int n = static_cast<int>(width / 5.0f);
    TextLine line;
    line.is_horizon = true;
    line.spans.push_back(line_test::span(
        std::string(static_cast<std::size_t>(n), 'x') + std::string(static_cast<std::size_t>(trailing), ' '),
        kColumnLeft, top, 10.0f));
    TextSpan& span = line.spans.back();
    // Stretching just the last blank's box moves the line's right edge while the visible glyphs
    // stay put. The boxes below are built after this change so that they take it in.
    if (trailing > 0 && blank_right > 0.0f) span.chars.back().box.right = blank_right;
    span.bbox = line_test::union_char_boxes(span.chars);
    line.bbox = span.bbox;
    return line;
}

// Builds the paragraph straight from finished lines, without the parser, so alignment and right
// space are exactly what the case sets. With no lines the rectangle stays at its default.
TextObject paragraph(const std::vector<TextLine>& lines, AlignmentType alignment, float right_space = 0.0f) {
    TextObject text;
    text.type = kParagraph;
    text.horizontal_alignment = alignment;
    text.right_indent = right_space;
    text.lines = lines;
    for (const TextLine& line : lines) text.rect.union_rect(line.bbox);
    return text;
}

// Three lines: `widths` of visible text each.
TextObject three_lines(float a, float b, float c, AlignmentType alignment = kAlignJustify) {
    return paragraph({text_line(100, a), text_line(114, b), text_line(128, c)}, alignment);
}

// The ragged lines end at 472, 402 and 322 in a column that ends at 540, and alone they turn
// justified into left. Most later cases add one feature to these same lines and expect justified
// to stay, which shows that the feature stops the check.
TEST(DocxColumnTextAlignment, JustifiedStaysOnlyWhenItsTrimmedLineEndsLookJustified) {
    struct Case {
        const char* name;
        std::function<TextObject()> make;
        Rect column;
        AlignmentType expected;
    };
    const Rect invalid_column(0, 0, 0, 0);
    const std::vector<Case> cases = {
        {"ragged ends", [] { return three_lines(400, 330, 250); }, kColumn, kAlignLeft},
        {"flush ends with a short last line", [] { return three_lines(465, 465, 200); }, kColumn, kAlignJustify},
        {"flush only through wide trailing blanks",
         [] {
             // The first two line boxes reach 540 through their blanks, but the visible text ends
             // at 472 and 402. Judged by the boxes the lines would look flush; judged by the
             // trimmed ends they are ragged.
             return paragraph(
                 {text_line(100, 400, 1, kColumnRight), text_line(114, 330, 1, kColumnRight), text_line(128, 250)},
                 kAlignJustify);
         },
         kColumn, kAlignLeft},
        {"ragged with a tab char",
         [] {
             TextObject t = three_lines(400, 330, 250);
             // One char in the middle of a line is enough. The span's text and tab marks stay as
             // they were, so the tab has to be found among the chars.
             t.lines[1].spans[0].chars[3].unicode = 0x09;
             return t;
         },
         kColumn, kAlignJustify},
        {"ragged after a tab stop",
         [] {
             TextObject t = three_lines(400, 330, 250);
             // Here the tab shows in the span's mark alone, with no tab char in the line, so both
             // signs of a tab have to be looked at.
             t.lines[2].spans[0].is_tab = true;
             return t;
         },
         kColumn, kAlignJustify},
        {"ragged with two lines only",
         [] {
             // The ends at 472 and 322 are as ragged as in the first case, but two lines are too
             // few to judge by.
             return paragraph({text_line(100, 400), text_line(114, 250)}, kAlignJustify);
         },
         kColumn, kAlignJustify},
        {"ragged with an inline picture",
         [] {
             TextObject t = three_lines(400, 330, 250);
             t.inline_images.emplace_back();
             return t;
         },
         kColumn, kAlignJustify},
        {"ragged in an invalid column", [] { return three_lines(400, 330, 250); }, invalid_column, kAlignJustify},
        {"ragged with a turned line",
         [] {
             TextObject t = three_lines(400, 330, 250);
             t.lines[1].spans[0].angle = 0.2f;
             return t;
         },
         kColumn, kAlignJustify},
        {"ragged with a recognised line",
         [] {
             TextObject t = three_lines(400, 330, 250);
             t.lines[0].spans[0].is_ocr = true;
             return t;
         },
         kColumn, kAlignJustify},
        {"ragged with a blank line",
         [] {
             TextObject t = three_lines(400, 330, 250);
             // The boxes keep their places and just the chars turn blank, so the line still has an
             // extent but no visible end to measure.
             for (Char& c : t.lines[1].spans[0].chars) c.unicode = ' ';
             return t;
         },
         kColumn, kAlignJustify},
        {"left stays left", [] { return three_lines(465, 465, 200, kAlignLeft); }, kColumn, kAlignLeft},
        {"centred stays centred", [] { return three_lines(400, 330, 250, kAlignCenter); }, kColumn, kAlignCenter},
    };
    for (const Case& c : cases) {
        const TextObject text = c.make();
        EXPECT_EQ(WordPageLayout::resolve_docx_column_text_alignment(text, c.column), c.expected) << c.name;
    }
}

// The right space runs from the furthest line end to the column's right edge: with lines ending at
// 472 and 402 it is 540 - 472 = 68. The starting value of 30 differs from the computed results, so
// a case that expects 30 shows the paragraph was left alone.
TEST(DocxColumnTextRightSpace, RightSpaceMakesWordBreakWhereTheSourceBroke) {
    struct Case {
        const char* name;
        std::function<TextObject()> make;
        float column_right;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Lines reaching 72+400 = 472 and 72+330 = 402; right space 30 before.
    auto left = [](AlignmentType alignment = kAlignLeft) {
        return paragraph({text_line(100, 400), text_line(114, 330)}, alignment, 30.0f);
    };
    const std::vector<Case> cases = {
        {"past the column: negative room",
         [] {
             TextObject t = paragraph({text_line(100, 470), text_line(114, 300)}, kAlignLeft, 10.0f);
             // The paragraph's rectangle is set to 545 although its widest line ends at 542. The
             // expected -5 thus comes from the rectangle, not from the line ends, which would give
             // -2.
             t.rect.right = kColumnRight + 5.0f;
             return t;
         },
         kColumnRight, -5.0f},
        {"past the column, already less room",
         [] {
             // The overhang asks for -5, but the paragraph already has -8. The smaller value wins,
             // so room gained earlier is not taken back.
             TextObject t = paragraph({text_line(100, 470), text_line(114, 300)}, kAlignLeft, -8.0f);
             t.rect.right = kColumnRight + 5.0f;
             return t;
         },
         kColumnRight, -8.0f},
        {"left: column right minus the widest line", [&] { return left(); }, kColumnRight, kColumnRight - 472.0f},
        {"justified likewise", [&] { return left(kAlignJustify); }, kColumnRight, kColumnRight - 472.0f},
        {"a line wider in the Word fonts",
         [&] {
             TextObject t = left();
             // The second line ends at 402 in the source but at 500 in the Word fonts, past the
             // first line's 472. The widest end becomes 500 and the right space 540 - 500 = 40.
             t.lines[1].native_right = 500.0f;
             return t;
         },
         kColumnRight, kColumnRight - 500.0f},
        {"a Word-font right past the column is held at the column",
         [&] {
             TextObject t = left();
             // Taken as it is, 600 would give a right space of -60; held at the column's edge of
             // 540 it gives 0.
             t.lines[0].native_right = 600.0f;
             return t;
         },
         kColumnRight, 0.0f},
        {"a narrower Word-font right keeps the source right",
         [&] {
             TextObject t = left();
             // A line counts with the larger of its two right ends, so 450 does not pull the first
             // line back from 472.
             t.lines[0].native_right = 450.0f;
             return t;
         },
         kColumnRight, kColumnRight - 472.0f},
        {"no right space to refine",
         [&] {
             TextObject t = left();
             // The line ends alone would give 68. A paragraph that comes in with no right space
             // keeps 0, because the step refines a right space and does not add one.
             t.right_indent = 0.0f;
             return t;
         },
         kColumnRight, 0.0f},
        {"centred keeps its own", [&] { return left(kAlignCenter); }, kColumnRight, 30.0f},
        {"tabbed keeps its own",
         [&] {
             TextObject t = left();
             // The tab count alone marks the line as tabbed here; is_tab stays unset.
             t.lines[1].spans[0].tab_count = 1;
             return t;
         },
         kColumnRight, 30.0f},
        {"with a picture keeps its own",
         [&] {
             TextObject t = left();
             t.inline_images.emplace_back();
             return t;
         },
         kColumnRight, 30.0f},
        {"a turned line keeps its own",
         [&] {
             TextObject t = left();
             t.lines[0].is_horizon = false;
             return t;
         },
         kColumnRight, 30.0f},
        {"a recognised line keeps its own",
         [&] {
             TextObject t = left();
             t.lines[0].spans[0].ocr_line_id = 4;
             return t;
         },
         kColumnRight, 30.0f},
        {"one line keeps its own", [] { return paragraph({text_line(100, 400)}, kAlignLeft, 30.0f); }, kColumnRight,
         30.0f},
        {"no column right", [&] { return left(); }, nan, 30.0f},
        {"no lines", [] { return paragraph({}, kAlignLeft, 30.0f); }, kColumnRight, 30.0f},
    };
    for (const Case& c : cases) {
        const TextObject text = c.make();
        EXPECT_FLOAT_EQ(WordPageLayout::resolve_docx_column_text_right_space(text, c.column_right), c.expected)
            << c.name;
    }
}

// The last line "Chapter<TAB>Total": "Total" follows a tab stop at `stop` (from the column's left)
// and starts `offset` points after it. The span after the tab is marked by the tab pass.
TextObject tab_led(float stop, float offset, float right_space, bool tab_char = false) {
    TextLine first = text_line(100, 300);
    TextLine last;
    last.is_horizon = true;
    last.spans.push_back(line_test::span("Chapter", kColumnLeft, 114, 10.0f));
    TextSpan after = line_test::span(tab_char ? "\tTotal" : "Total", kColumnLeft + stop + offset, 114, 10.0f);
    if (tab_char) {
        // The tab char sits before the stop; the text after it starts at the stop.
        for (std::size_t k = 1; k < after.chars.size(); ++k) {
            after.chars[k].box.left -= 5.0f;
            after.chars[k].box.right -= 5.0f;
            after.chars[k].origin.x -= 5.0f;
        }
        // The tab's box fills the gap from 40 points into the column, just past "Chapter", which
        // ends at 35, up to where the text begins.
        after.chars[0].box = Rect(kColumnLeft + 40.0f, 114, kColumnLeft + stop + offset, 124);
        after.chars[0].origin.x = kColumnLeft + 40.0f;
    } else {
        // Without a tab char the marks are the sole sign of the tab. The other branch leaves them
        // unset, so there the char has to be noticed.
        after.is_tab = true;
        after.tab_count = 1;
    }
    last.spans.push_back(after);
    last.bbox = Rect(kColumnLeft, 114, kColumnLeft + stop + offset + 25.0f, 124);
    TextObject text = paragraph({first, last}, kAlignLeft, right_space);
    // Stops count from the column's left edge. The text must be matched to the middle one by its
    // position, as a smaller and a larger stop stand beside it.
    text.tab_stops = {100.0f, stop, stop + 150.0f};
    return text;
}

// The room needed is the stop plus the measured text plus a margin of 0.05: 200 + 150 + 0.05 =
// 350.05. A column of 340 falls short by 10.05, hence the right space of -10.05. With -10.1 the
// line already has 350.1, so that value stays.
TEST(DocxTerminalTabRightSpace, TabLedLastLineGetsItsRoom) {
    // Column 340 wide; "Total" measures 150 pt in Word, the stop is at 200: it needs 350.05.
    const Rect column(kColumnLeft, 72.0f, kColumnLeft + 340.0f, 720.0f);
    auto measure_150 = [](const TextSpan& span) { return span.text == "Chapter" ? 60.0f : 150.0f; };
    struct Case {
        const char* name;
        TextObject text;
        Rect column;
        std::function<float(const TextSpan&)> measure;
        float expected;
    };
    TextObject no_stops = tab_led(200, 0.3f, 0);
    no_stops.tab_stops.clear();
    // The text still starts at the stop. Clearing both marks leaves no sign of a tab, and position
    // alone must not count as one.
    TextObject untabbed = tab_led(200, 0.3f, 0);
    untabbed.lines.back().spans.back().is_tab = false;
    untabbed.lines.back().spans.back().tab_count = 0;
    TextObject no_spans = tab_led(200, 0.3f, 0);
    no_spans.lines.back().spans.clear();
    const std::vector<Case> cases = {
        {"too narrow: the right space makes room", tab_led(200, 0.3f, 0), column, measure_150, -10.05f},
        {"a tab char before the text", tab_led(200, 0.3f, 0, true), column, measure_150, -10.05f},
        {"already room", tab_led(200, 0.3f, -20), column, measure_150, -20.0f},
        {"enough room", tab_led(200, 0, -10.1f), column, measure_150, -10.1f},
        {"wider column", tab_led(200, 0.3f, 4), Rect(kColumnLeft, 72, kColumnLeft + 400, 720), measure_150, 4.0f},
        {"text not at a stop", tab_led(200, 2.0f, 0), column, measure_150, 0.0f},
        {"text just before the stop", tab_led(200, -0.4f, 0), column, measure_150, -10.05f},
        {"unmeasurable run", tab_led(200, 0.3f, 0), column, [](const TextSpan&) { return -1.0f; }, 0.0f},
        {"nothing measured", tab_led(200, 0.3f, 0), column, [](const TextSpan&) { return 0.0f; }, 0.0f},
        {"no measure", tab_led(200, 0.3f, 0), column, nullptr, 0.0f},
        {"no tab stops", no_stops, column, measure_150, 0.0f},
        {"no tab on the last line", untabbed, column, measure_150, 0.0f},
        {"last line without runs", no_spans, column, measure_150, 0.0f},
        {"invalid column", tab_led(200, 0.3f, 0), Rect(0, 0, 0, 0), measure_150, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(quarnel::core::resolve_docx_terminal_tab_right_space(c.text, c.column, c.measure), c.expected,
                    1e-3f)
            << c.name;
        // The same case runs through the step that changes the paragraph in place, on a copy
        // because the case is const. Both ways must agree, including where there is nothing to
        // change.
        TextObject applied = c.text;
        WordPageLayout::apply_docx_terminal_tab_capacity_after_font_metrics(&applied, c.column,
                                                                            DocxTabAdvancePredictor{c.measure});
        EXPECT_NEAR(applied.right_indent, c.expected, 1e-3f) << c.name;
    }
    // A null paragraph must be accepted; the call passes by returning.
    WordPageLayout::apply_docx_terminal_tab_capacity_after_font_metrics(nullptr, column,
                                                                        DocxTabAdvancePredictor{measure_150});
}

// The block copies the text's rectangle first, since the text is moved into the content on the
// next line.
PageObject block_of(TextObject text) {
    PageObject block(kParagraph, text.rect, 0.9f);
    block.content = std::make_unique<TextObject>(std::move(text));
    return block;
}

// The starting right space of 99 matches none of the computed results, so an expected 99 means the
// step left the paragraph alone. The em is 10 points here, the font size.
TEST(DocxFlowRightSpaceRefresh, RightSpaceFollowsTheLineEndsInTheColumn) {
    struct Case {
        const char* name;
        std::function<TextObject()> make;
        Rect column;
        float expected;
    };
    // Lines reaching 472 and 402, 10 pt, right space 99 before.
    auto two = [](AlignmentType alignment) {
        return paragraph({text_line(100, 400), text_line(114, 330)}, alignment, 99.0f);
    };
    const std::vector<Case> cases = {
        // The last line gets one em (412) but the first reaches further.
        {"left", [&] { return two(kAlignLeft); }, kColumn, kColumnRight - 472.0f},
        {"left, last line widest: one em more",
         [] {
             // The last line ends at 472 and gets one em, which makes 482 and leaves 540 - 482 =
             // 58.
             return paragraph({text_line(100, 330), text_line(114, 400)}, kAlignLeft, 99.0f);
         },
         kColumn, kColumnRight - 482.0f},
        {"a forced break gets the em too",
         [] {
             TextObject t = paragraph({text_line(100, 400), text_line(114, 330)}, kAlignLeft, 99.0f);
             // The forced break gives the first line its em as well: 472 + 10 = 482 now passes the
             // last line's 402 + 10 = 412.
             t.lines[0].is_line_break = true;
             return t;
         },
         kColumn, kColumnRight - 482.0f},
        {"the em never passes the column",
         [] {
             // The last line ends at 537, and the em would take it to 547. Held at 540 it leaves 0
             // instead of a negative right space.
             return paragraph({text_line(100, 330), text_line(114, 465)}, kAlignLeft, 99.0f);
         },
         kColumn, 0.0f},
        {"justified: no em",
         [] {
             return paragraph({text_line(100, 330), text_line(114, 400)}, kAlignJustify, 99.0f);
         },
         kColumn, kColumnRight - 472.0f},
        {"trailing blanks do not count",
         [] {
             // Two blanks of 5 points carry the first line's box to 482, which would give 58. The
             // expected 68 is measured from the last visible glyph at 472.
             return paragraph({text_line(100, 400, 2), text_line(114, 330)}, kAlignJustify, 99.0f);
         },
         kColumn, kColumnRight - 472.0f},
        {"Word-font right within the column",
         [&] {
             TextObject t = two(kAlignJustify);
             t.lines[1].native_right = 500.0f;
             return t;
         },
         kColumn, kColumnRight - 500.0f},
        {"a tabbed line ignores its Word-font right and gets no em",
         [] {
             TextObject t = paragraph({text_line(100, 330), text_line(114, 400)}, kAlignLeft, 99.0f);
             // Were the Word-font right used, the result would be 20, and with the em it would be
             // 58. The tab mark rules out both, so the source end at 472 gives 68.
             t.lines[1].native_right = 520.0f;
             t.lines[1].spans[0].is_tab = true;
             return t;
         },
         kColumn, kColumnRight - 472.0f},
        {"centred keeps its own", [&] { return two(kAlignCenter); }, kColumn, 99.0f},
        {"turned keeps its own",
         [&] {
             TextObject t = two(kAlignLeft);
             t.text_angle = 90.0f;
             return t;
         },
         kColumn, 99.0f},
        {"recognised keeps its own",
         [&] {
             TextObject t = two(kAlignLeft);
             t.lines[1].spans[0].is_ocr = true;
             return t;
         },
         kColumn, 99.0f},
        {"no visible char keeps its own",
         [] {
             TextObject t = paragraph({text_line(100, 100)}, kAlignLeft, 99.0f);
             for (Char& c : t.lines[0].spans[0].chars) c.box = Rect();
             t.lines[0].bbox = Rect();
             // The paragraph keeps a real rectangle while its glyphs and line have none, so the
             // case turns on the missing glyph boxes.
             t.rect = Rect(kColumnLeft, 100, kColumnLeft + 100, 110);
             return t;
         },
         kColumn, 99.0f},
        {"invalid column", [&] { return two(kAlignLeft); }, Rect(), 99.0f},
    };
    for (const Case& c : cases) {
        std::vector<PageObject> blocks;
        blocks.push_back(block_of(c.make()));
        blocks.emplace_back(kFigure, Rect(100, 300, 200, 400), 0.9f);  // no text: left alone
        WordPageLayout::refresh_docx_flow_right_space_to_column(c.column, blocks);
        EXPECT_FLOAT_EQ(blocks[0].get_text()->right_indent, c.expected) << c.name;
    }
    // An empty page has to pass through as well; there is nothing to check but the return.
    std::vector<PageObject> none;
    WordPageLayout::refresh_docx_flow_right_space_to_column(kColumn, none);
}

}  // namespace

namespace {

// A line of `glyphs` 'x' glyphs (10 pt, 5 points each) from `left`.
TextLine line_from(float left, float top, int glyphs) {
    TextLine line;
    line.is_horizon = true;
    line.spans.push_back(line_test::span(std::string(static_cast<std::size_t>(glyphs), 'x'), left, top, 10.0f));
    line.bbox = line.spans.back().bbox;
    return line;
}

}  // namespace

// A term at the column's left edge with its description hung under it may end where the term
// ends: read as flush right, it is set from the left, its further lines hanging where the source
// sets them. Text that ends near the column's right edge, starts in from the column, or whose
// lines start within an em of each other stays flush right.
TEST(DocxColumnTextAlignment, ATermAndItsHungDescriptionEndingTogetherAreSetFromTheLeft) {
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        AlignmentType alignment;
        bool set_left;
    };
    // The first case ends at 72 + 48 * 5 = 312 and 130 + 36 * 5 = 310, close together and far from
    // 540. The second ends at 522 and 520, near the column's edge. In the fourth the starts differ
    // by 6 points, less than the em of 10.
    const Case cases[] = {
        {"term and hung description", {line_from(72, 100, 48), line_from(130, 114, 36)}, kAlignRight, true},
        {"ending near the column's right edge", {line_from(72, 100, 90), line_from(130, 114, 78)}, kAlignRight, false},
        {"set in from the column", {line_from(100, 100, 42), line_from(130, 114, 36)}, kAlignRight, false},
        {"lines starting within an em", {line_from(72, 100, 48), line_from(78, 114, 47)}, kAlignRight, false},
        {"one line", {line_from(72, 100, 48)}, kAlignRight, false},
        {"already set from the left", {line_from(72, 100, 48), line_from(130, 114, 36)}, kAlignLeft, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextObject text = paragraph(c.lines, c.alignment);
        // The return value tells whether the paragraph was changed, so a paragraph already set
        // from the left gives false even though its lines have the accepted shape.
        EXPECT_EQ(WordPageLayout::set_docx_hanging_text_flush_left(text, kColumn), c.set_left);
        EXPECT_EQ(text.horizontal_alignment, c.set_left ? kAlignLeft : c.alignment);
        if (c.set_left) {
            // The hang is the distance between the two line starts, 130 - 72 = 58. The first line
            // begins at the column's edge, so it needs no indent.
            EXPECT_NEAR(text.hanging_indent, 58.0f, 0.5f);
            EXPECT_NEAR(text.first_line_indent, 0.0f, 0.5f);
        }
    }
}
