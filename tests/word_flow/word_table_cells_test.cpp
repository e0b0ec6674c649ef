// Word's table cells: gaps that recur down a cell column become tabs, and a tall narrow cell of
// stacked East Asian characters becomes one centred paragraph.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tables/table_cells_test_support.h"
#include "formats/word/analysis/word_table_cells.h"

using namespace table_cells_test;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;

namespace {

using olvan::common::AlignmentType;

// A line of spans, each given by its text and left edge (10-point text, 5 points per char).
TextLine line_of(std::initializer_list<std::pair<const char*, float>> spans, float top) {
    TextLine line;
    for (const auto& [text, left] : spans) line.spans.push_back(make_span(text, left, top));
    for (auto& s : line.spans) s.bbox = olvan::common::union_char_boxes(s.chars);
    line.bbox = Rect();
    for (const auto& s : line.spans) line.bbox.union_rect(s.bbox, false);
    return line;
}

std::vector<TextLine> price_lines(bool generated_spaces) {
    std::vector<TextLine> lines;
    const char* const names[] = {"Paper   ", "Toner   ", "Clips   "};
    const char* const counts[] = {"500   ", "2     ", "40    "};
    const char* const prices[] = {"4.20", "61.00", "3.10"};
    for (int i = 0; i < 3; ++i) {
        lines.push_back(line_of({{names[i], 72}, {counts[i], 200}, {prices[i], 300}}, 100.0f + 14.0f * i));
        if (generated_spaces) {
            for (auto& span : lines.back().spans) {
                for (auto& c : span.chars) c.is_generated_space = c.unicode == ' ';
            }
        }
    }
    return lines;
}

int marks(const std::vector<TextLine>& lines) {
    int n = 0;
    for (const auto& line : lines) {
        for (const auto& span : line.spans) n += span.is_tab && span.tab_count == 1 ? 1 : 0;
    }
    return n;
}

}  // namespace

// Sub-columns of one table column: typed runs of spaces at one position over the lines become
// tabs with the spaces removed; narrow gaps next to a tab-wide one become tabs where lines repeat
// them; justified lines, two-span lines, generated spaces and a misfit alignment list do not.
TEST(TableCellTabs, GapsRecurringAtOnePositionBecomeTabs) {
    {
        std::vector<TextLine> lines = price_lines(false);
        EXPECT_EQ(quarnel::core::mark_docx_stable_cell_column_tabs(lines, {}), 6);
        EXPECT_EQ(marks(lines), 6);
        EXPECT_EQ(lines[0].spans[0].text, "Paper");
        EXPECT_EQ(lines[1].spans[1].text, "2");
        EXPECT_FALSE(lines[0].spans[0].is_tab);
        EXPECT_LT(lines[0].spans[0].bbox.right, 97.5f);
    }
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::vector<AlignmentType> alignments;
        int want;
    };
    std::vector<TextLine> two_spans;
    for (int i = 0; i < 3; ++i) two_spans.push_back(line_of({{"Paper   ", 72}, {"4.20", 300}}, 100.0f + 14.0f * i));
    std::vector<TextLine> compact, tight;
    for (int i = 0; i < 3; ++i) {
        compact.push_back(line_of({{"A1", 72}, {"B", 88}, {"C", 150}}, 100.0f + 14.0f * i));
        tight.push_back(line_of({{"A1", 72}, {"B", 85}, {"C", 150}}, 100.0f + 14.0f * i));
    }
    const auto justify = olvan::common::kAlignJustify;
    const Case cases[] = {
        {"one line", {price_lines(false)[0]}, {}, 0},
        {"alignment list of another length", price_lines(false), {olvan::common::kAlignLeft}, 0},
        {"justified lines", price_lines(false), {justify, justify, justify}, 0},
        {"two visible spans a line", two_spans, {}, 0},
        {"spaces the text layer generated", price_lines(true), {}, 0},
        {"narrow gaps beside a tab-wide one", compact, {}, 3},
        {"gaps too narrow for a tab", tight, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<TextLine> lines = c.lines;
        EXPECT_EQ(quarnel::core::mark_docx_stable_cell_column_tabs(lines, c.alignments), c.want) << c.name;
        EXPECT_EQ(marks(lines), c.want) << c.name;
    }
}

namespace {

// A cell paragraph of one line holding the code point `cp` (12 points) at `top`, centred on x 10.
TextObject upright_char(int32_t cp, float top) {
    olvan::common::TextSpan s;
    s.style.font_size = 12;
    s.style.font_name = "Noto Serif CJK SC";
    Char ch;
    ch.unicode = cp;
    ch.box = Rect(4, top, 16, top + 12);
    ch.origin = olvan::common::Point{4, top + 10};
    s.chars.push_back(ch);
    s.bbox = ch.box;
    TextLine line;
    line.spans.push_back(s);
    line.bbox = ch.box;
    TextObject p;
    p.lines.push_back(line);
    p.rect = ch.box;
    return p;
}

}  // namespace

// Stacked East Asian characters in a tall narrow cell become one centred paragraph with a
// character per line; a short stack, a one-row cell, a Latin letter or an uneven pitch keep the
// cell as it was.
TEST(TableCellUpright, StackedCharactersBecomeOneCentredParagraph) {
    const Rect cell(0, 0, 20, 100);
    const CellPosition two_rows{1, 2, 1, 1};
    auto stack = [](std::initializer_list<float> tops, int32_t odd_one = 0) {
        std::vector<TextObject> texts;
        int i = 0;
        for (float top : tops) texts.push_back(upright_char(i++ == 1 && odd_one != 0 ? odd_one : 0x4E2D, top));
        return texts;
    };
    {
        std::vector<TextObject> texts = stack({22, 36, 50, 64});
        ASSERT_TRUE(quarnel::core::reconstruct_docx_upright_vertical_cell_text(two_rows, cell, texts));
        ASSERT_EQ(texts.size(), 1u);
        const TextObject& p = texts[0];
        EXPECT_EQ(p.horizontal_alignment, olvan::common::kAlignCenter);
        EXPECT_EQ(p.line_spacing_rule, olvan::common::kLineSpacingExact);
        EXPECT_FLOAT_EQ(p.line_spacing, 14.0f);
        EXPECT_FLOAT_EQ(p.space_before, 22.0f);
        ASSERT_EQ(p.lines.size(), 4u);
        for (std::size_t u = 0; u < 4; ++u) {
            EXPECT_EQ(p.lines[u].is_line_break, u < 3) << u;
            ASSERT_EQ(p.lines[u].spans.size(), 1u);
            EXPECT_EQ(p.lines[u].spans[0].text, "\xE4\xB8\xAD");
        }
    }
    struct Case {
        const char* name;
        CellPosition position;
        Rect cell;
        std::vector<TextObject> texts;
    };
    const Case cases[] = {
        {"three characters", two_rows, cell, stack({22, 36, 50})},
        {"one grid row", CellPosition{1, 1, 1, 1}, cell, stack({22, 36, 50, 64})},
        {"a Latin letter", two_rows, cell, stack({22, 36, 50, 64}, 'A')},
        {"uneven pitch", two_rows, cell, stack({22, 36, 50, 70})},
    };
    for (const Case& c : cases) {
        std::vector<TextObject> texts = c.texts;
        EXPECT_FALSE(quarnel::core::reconstruct_docx_upright_vertical_cell_text(c.position, c.cell, texts)) << c.name;
        EXPECT_EQ(texts.size(), c.texts.size()) << c.name;
    }
}

// A char is tested by the second code the text layer gave it when it has one: a stack whose
// chars are read as ideographs there is rebuilt whatever their first code, and one whose second
// code is a Latin letter or a blank is not.
TEST(TableCellUpright, TheSecondCodeOfACharDecides) {
    const Rect cell(0, 0, 20, 100);
    const CellPosition two_rows{1, 2, 1, 1};
    struct Case {
        const char* name;
        int32_t unicode;
        int32_t second;  // of the second char of the stack
        bool rebuilt;
    };
    for (const Case& c :
         {Case{"ideograph read as one", 'A', 0x4E2D, true}, Case{"ideograph read as a letter", 0x4E2D, 'A', false},
          Case{"ideograph read as a blank", 0x4E2D, 0xA0, false}, Case{"no second code", 0x4E2D, 0, true}}) {
        std::vector<TextObject> texts;
        int i = 0;
        for (float top : {22.0f, 36.0f, 50.0f, 64.0f}) {
            texts.push_back(upright_char(i == 1 ? c.unicode : 0x4E2D, top));
            if (i++ == 1) texts.back().lines[0].spans[0].chars[0].aux_code = c.second;
        }
        EXPECT_EQ(quarnel::core::reconstruct_docx_upright_vertical_cell_text(two_rows, cell, texts), c.rebuilt)
            << c.name;
    }
}
