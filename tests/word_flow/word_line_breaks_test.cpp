// Word's line breaks of a paragraph: a source break is kept only where Word would not wrap the
// line there by itself, and the lines that flow on are joined (spaces and soft hyphens).

#include <gtest/gtest.h>

#include "../layout/paragraph_fixtures.h"
#include "formats/word/analysis/word_analysis_steps.h"
#include "formats/word/analysis/word_line_joins.h"
#include "layout_needs_cases.h"
#include "paragraphs/text_parser.h"

namespace {

using namespace paragraph_test;
using quarnel::core::TextParser;

const Rect kColumn(100.0f, 50.0f, 500.0f, 800.0f);  // 400 wide

// Word's page flow with Word's steps, as the Word format hands it to the analysis.
olvan::common::LayoutNeeds word_needs() {
    olvan::common::LayoutNeeds needs = qel_test::kWordFlowNeeds;
    needs.steps = &quarnel::core::word_analysis_steps();
    return needs;
}

std::vector<bool> breaks(const TextObject& text) {
    std::vector<bool> out;
    for (const auto& l : text.lines) out.push_back(l.is_line_break);
    return out;
}

// A Word paragraph of two lines of words 5 points per char.
TextObject two_lines(const std::string& first, const std::string& second, float first_left = 100.0f) {
    return block_of({line_of({span_at(first, first_left, 100)}), line_of({span_at(second, 100.0f, 114)})});
}

std::string joined_text(const TextObject& text) {
    std::string out;
    for (const auto& l : text.lines) {
        for (const auto& s : l.spans) out += s.text;
        if (l.is_line_break) out += "\n";
    }
    return out;
}

TEST(LineBreaks, WordJoinsFlowingLines) {
    struct Case {
        const char* name;
        std::string first, second;
        std::string expected;  // text of the lines, "\n" for a kept break
    };
    // The first line ends at 100 + 5 x length; the widest line is the first one.
    const std::vector<Case> cases = {
        {"a word that did not fit: no break, a space",
         "the quick brown fox jumps over the lazy dog and runs far away into the distant woods now", "yonder lies home",
         "the quick brown fox jumps over the lazy dog and runs far away into the distant woods now "
         "yonder lies home"},
        {"a hyphenated word: soft hyphen, no space",
         "the quick brown fox jumps over the lazy dog and runs far away into the distant hyphen-", "ated woods",
         "the quick brown fox jumps over the lazy dog and runs far away into the distant hyphen\xC2\xAD"
         "ated woods"},
        {"a slash before a word", "the quick brown fox jumps over the lazy dog and runs far away into and/",
         "or the woods", "the quick brown fox jumps over the lazy dog and runs far away into and/ or the woods"},
        {"digits and symbols are kept apart", "12345678901234567890123456789012345678901234567890123456789012345678",
         "+42", "12345678901234567890123456789012345678901234567890123456789012345678\n+42"},
        {"already ends in a space", "the quick brown fox jumps over the lazy dog and runs far away into ",
         "yonder woods lie", "the quick brown fox jumps over the lazy dog and runs far away into yonder woods lie"},
    };
    for (const auto& c : cases) {
        TextObject text = two_lines(c.first, c.second);
        TextParser::parse_line_break(kColumn, word_needs(), &text, false);
        EXPECT_EQ(joined_text(text), c.expected) << c.name;
        EXPECT_FALSE(text.lines.back().is_line_break) << c.name;
    }
}

// The space that joins two flowing Word lines is a run the text layer never had: it takes the
// style of the line's last run without the Word spacing a font fit gave that run, and without its
// measured font plan (the bound face stays).
TEST(LineBreaks, WordJoinSpaceCarriesNoFittedSpacing) {
    TextObject text = two_lines(
        "the quick brown fox jumps over the lazy dog and runs far away into the distant woods now", "yonder lies home");
    olvan::common::TextSpan& fitted = text.lines[0].spans.back();
    fitted.style.char_spacing = 1.5f;
    fitted.style.spacing_fixed = true;
    fitted.font_plan.frozen = true;
    fitted.font_plan.finalized = true;
    fitted.font_plan.face = "LiberationSans-Regular";
    fitted.font_plan.spacing_twips = 30;
    fitted.font_plan.measure_value = 412.0f;
    TextParser::parse_line_break(kColumn, word_needs(), &text, false);
    ASSERT_GE(text.lines[0].spans.size(), 2u);
    const olvan::common::TextSpan& space = text.lines[0].spans.back();
    EXPECT_EQ(space.text, " ");
    EXPECT_EQ(space.style.char_spacing, 0.0f);
    EXPECT_FALSE(space.style.spacing_fixed);
    EXPECT_TRUE(space.font_plan.frozen);
    EXPECT_EQ(space.font_plan.face, "LiberationSans-Regular");
    EXPECT_FALSE(space.font_plan.finalized);
    EXPECT_EQ(space.font_plan.spacing_twips, 0);
    EXPECT_EQ(space.font_plan.measure_value, 0.0f);
    // The run it was made from keeps what the fit gave it.
    EXPECT_EQ(text.lines[0].spans[text.lines[0].spans.size() - 2].style.char_spacing, 1.5f);
}

TEST(LineBreaks, WordKeepsABreakWhenTheNextWordWouldHaveFitted) {
    // The widest line reaches 450; the short line ends at 250 and "next" (20 wide) would fit.
    TextObject text =
        block_of({line_of({span_at("a line that runs all the way to the right side of it", 100, 100)}),
                  line_of({span_at("a short line ends", 100, 114)}), line_of({span_at("next words", 100, 128)})});
    TextParser::parse_line_break(kColumn, word_needs(), &text, false);
    EXPECT_EQ(breaks(text), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(text.lines[1].spans.size(), 1u);  // nothing appended to a kept break
    EXPECT_EQ(text.lines[0].spans.back().text, " ");
}

TEST(LineBreaks, WordTableCellLineNearlyFillingTheCellKeepsItsBreak) {
    const Rect cell(100.0f, 50.0f, 300.0f, 200.0f);
    TextObject text = two_lines("cell text that fills the cell to its edge", "more");  // ends at 305
    TextParser::parse_line_break(cell, word_needs(), &text, true);
    EXPECT_TRUE(text.lines[0].is_line_break);
    TextObject flowing = two_lines("cell text that fills the cell to its edge", "more");
    TextParser::parse_line_break(cell, word_needs(), &flowing, false);
    EXPECT_FALSE(flowing.lines[0].is_line_break);
}

// A cell of two rows, each a term set on its own (its note stands in the next column): the first
// row is the cell's widest, yet the next row's first word would have fitted before the cell's
// edge, so the row was not wrapped.
TEST(LineBreaks, WordTableCellRowsThatLeftRoomKeepTheirBreaks) {
    struct Case {
        const char* name;
        float cell_right;
        bool table_cell, kept;
    };
    const std::vector<Case> cases = {
        {"room to the cell's edge", 400.0f, true, true},
        // Outside a cell the widest line is the measure: its break is a wrap.
        {"a paragraph, not a cell", 400.0f, false, false},
    };
    for (const Case& c : cases) {
        const Rect cell(100.0f, 50.0f, c.cell_right, 200.0f);
        TextObject text = two_lines("any value named first", "another value");  // ends at 205
        TextParser::parse_line_break(cell, word_needs(), &text, c.table_cell);
        EXPECT_EQ(text.lines[0].is_line_break, c.kept) << c.name;
    }
}

// A program listing: lines set in a typewriter face step by its pitch. Word keeps every source
// break (never a wrap), sets the lines flush left, and gives a line indented by whole pitches
// its leading blanks back; the same lines in a proportional face's name flow on.
TEST(LineBreaks, WordListingKeepsItsLinesAndTheirStarts) {
    struct Case {
        const char* name;
        const char* face;
        std::vector<bool> expected;
        const char* second_line;
        olvan::common::AlignmentType alignment;
    };
    const std::vector<Case> cases = {
        {"typewriter face", "Courier", {true, true, false}, "  return value;", olvan::common::kAlignLeft},
        {"proportional face", "Times", {false, true, false}, "return value;", olvan::common::kAlignJustify},
    };
    for (const Case& c : cases) {
        // 6-point pitch; the second line starts two pitches in, the third line is short.
        std::vector<olvan::common::TextLine> lines = {
            line_of({span_at("int compute(int value) {", 100, 100, 6.0f)}),
            line_of({span_at("return value;", 112, 114, 6.0f)}),
            line_of({span_at("}", 100, 128, 6.0f)}),
        };
        for (auto& line : lines) {
            for (auto& span : line.spans) span.style.font_name = c.face;
        }
        TextObject text = block_of(std::move(lines));
        text.horizontal_alignment = olvan::common::kAlignJustify;
        TextParser::parse_line_break(kColumn, word_needs(), &text, false);
        EXPECT_EQ(breaks(text), c.expected) << c.name;
        std::string second;
        for (const auto& span : text.lines[1].spans) second += span.text;
        EXPECT_EQ(second, c.second_line) << c.name;
        EXPECT_EQ(text.horizontal_alignment, c.alignment) << c.name;
    }
}

TEST(WordLineJoins, SeamSpacesJoinOnlyLinesWithoutABreak) {
    TextObject text = two_lines("first words", "second words");
    text.lines.push_back(line_of({span_at("third", 100, 128)}));
    text.lines[1].is_line_break = true;
    quarnel::core::append_docx_ocr_seam_spaces(text.lines);
    EXPECT_EQ(text.lines[0].spans.back().text, " ");
    EXPECT_EQ(text.lines[1].spans.size(), 1u);
    EXPECT_EQ(text.lines[2].spans.size(), 1u);
}

}  // namespace
