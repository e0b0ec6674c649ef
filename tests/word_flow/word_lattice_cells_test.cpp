// Word's cells of one line of a ruled row: a gap of a font size between glyphs on one level cuts
// the line.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "../layout/line_fixtures.h"
#include "formats/word/flow/word_lattice_cells.h"

namespace {

using olvan::common::Rect;
using olvan::common::TextLine;

TextLine line_of(std::vector<line_test::SpanSpec> specs) {
    TextLine line;
    for (const auto& s : specs) line.spans.push_back(line_test::make_span(s));
    return line;
}

TEST(LatticeCellRects, GapOfOneFontSizeSplitsCells) {
    // Two words of 10 pt glyphs 5 wide: "ab" ends at 10, the second word starts after the gap.
    struct Case {
        float gap;
        size_t cells;
    };
    for (const Case c : {Case{12.0f, 2}, Case{9.99f, 2}, Case{9.9f, 1}}) {
        TextLine line = line_of({{"ab", 0, 0, 10, 5}, {"cd", 10 + c.gap, 0, 10, 5}});
        const auto cells = quarnel::core::get_docx_lattice_cell_rects(line);
        ASSERT_EQ(cells.size(), c.cells) << c.gap;
        if (c.cells == 2) {
            EXPECT_EQ(cells[0], Rect(0, 0, 10, 10));
            EXPECT_FLOAT_EQ(cells[1].left, 10 + c.gap);
        } else {
            EXPECT_FLOAT_EQ(cells[0].right, 20 + c.gap);
        }
    }
}

TEST(LatticeCellRects, SuperscriptsSpacesAndOrder) {
    // A raised glyph far to the right that does not overlap vertically joins the current cell.
    TextLine raised = line_of({{"ab", 0, 20, 10, 5}, {"2", 40, 0, 10, 5}});
    EXPECT_EQ(quarnel::core::get_docx_lattice_cell_rects(raised).size(), 1u);

    TextLine blanks = line_of({{"   ", 0, 0, 10, 5}});
    EXPECT_TRUE(quarnel::core::get_docx_lattice_cell_rects(blanks).empty());

    // Spans out of reading order are sorted by pen position; spaces never bridge a gap.
    TextLine reversed = line_of({{"cd", 40, 0, 10, 5}, {"ab  ", 0, 0, 10, 5}});
    const auto cells = quarnel::core::get_docx_lattice_cell_rects(reversed);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], Rect(0, 0, 10, 10));
    EXPECT_EQ(cells[1], Rect(40, 0, 50, 10));
}

}  // namespace
