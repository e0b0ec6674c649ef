// Word's steps of the line fitting around a block's runs: symbol bullets written as the bullets
// they stand for, index runs set below the baseline kept lowered, and the box of a cell's texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../layout/line_fixtures.h"
#include "formats/word/fitting/word_fitted_lines.h"
#include "model/page_model.h"

namespace {

using olvan::common::CellPosition;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextSpan;
using quarnel::core::docx_cell_fitting_box;
using quarnel::core::lower_docx_dropped_index_runs;
using quarnel::core::normalize_docx_symbol_list_bullets;

// A run whose baseline sits `drop` points below the 10-point body's.
TextSpan index_run(float size, float drop) {
    TextSpan s = line_test::span("i", 50.0f, 10.0f + 0.8f * 10.0f + drop - 0.8f * size, size);
    return s;
}

TEST(WordFittedLines, DroppedIndexRunsKeepTheirDrop) {
    struct Case {
        const char* name;
        float size, drop;
        bool superscript, recognised;
        float want_shift;
    };
    const Case cases[] = {
        {"an index 2 points down", 6.0f, 2.0f, false, false, -2.0f},
        {"a drop too small to see", 6.0f, 0.3f, false, false, 0.0f},
        {"a drop of a line's height is another line", 6.0f, 6.5f, false, false, 0.0f},
        {"nearly the body's size", 9.0f, 2.0f, false, false, 0.0f},
        {"a subscript mark of its own", 6.0f, 2.0f, true, false, 0.0f},
        {"recognised text", 6.0f, 2.0f, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        TextSpan body = line_test::span("Body", 10.0f, 10.0f);
        TextSpan index = index_run(c.size, c.drop);
        index.style.subscript = c.superscript;
        index.is_ocr = c.recognised;
        std::vector<TextLine> lines = {TextLine{}};
        lines[0].spans = {body, index};
        lower_docx_dropped_index_runs(lines);
        EXPECT_FLOAT_EQ(lines[0].spans[1].style.baseline_shift, c.want_shift) << c.name;
        EXPECT_FLOAT_EQ(lines[0].spans[1].style.font_size, c.size) << c.name;
        EXPECT_FLOAT_EQ(lines[0].spans[0].style.baseline_shift, 0.0f) << c.name;
    }
    // A vertical line is left as it is.
    std::vector<TextLine> vertical = {TextLine{}};
    vertical[0].is_horizon = false;
    vertical[0].spans = {line_test::span("Body", 10.0f, 10.0f), index_run(6.0f, 2.0f)};
    lower_docx_dropped_index_runs(vertical);
    EXPECT_FLOAT_EQ(vertical[0].spans[1].style.baseline_shift, 0.0f);
}

TEST(WordFittedLines, SymbolBulletsBecomeUnicodeBullets) {
    struct Case {
        const char* font;
        char32_t code;
        char32_t want;
    };
    for (const Case& c :
         {Case{"Wingdings", 0xF06C, 0x25CF}, Case{"Wingdings", 0xF06E, 0x25A0}, Case{"Arial", 0xF06C, 0xF06C}}) {
        TextSpan span = line_test::span("x", 10.0f, 10.0f);
        span.style.font_name = c.font;
        span.chars[0].unicode = static_cast<int32_t>(c.code);
        span.rebuild_text();
        std::vector<TextLine> lines = {TextLine{}};
        lines[0].spans = {span};
        normalize_docx_symbol_list_bullets(lines);
        EXPECT_EQ(lines[0].spans[0].chars[0].unicode, static_cast<int32_t>(c.want)) << c.font;
        TextSpan want = span;
        want.chars[0].unicode = static_cast<int32_t>(c.want);
        want.rebuild_text();
        EXPECT_EQ(lines[0].spans[0].text, want.text) << c.font;
    }
}

// Word lays a cell out in the width of its grid columns; a cell whose columns are not all in the
// grid, or a table without a usable rect, keeps its own rectangle.
TEST(WordFittedLines, CellTextsTakeTheWidthOfTheirGridColumns) {
    TableObject table;
    table.rect = Rect{40.0f, 100.0f, 260.0f, 140.0f};
    table.col_widths = {100, 50, 70};
    const Rect cell{150.0f, 100.0f, 250.0f, 120.0f};
    struct Case {
        const char* name;
        int32_t start_col, end_col;
        bool table_rect;
        float want_left, want_right;
    };
    const Case cases[] = {
        {"columns 2 to 3", 2, 3, true, 140.0f, 260.0f},  {"column 1", 1, 1, true, 40.0f, 140.0f},
        {"beyond the grid", 3, 4, true, 150.0f, 250.0f}, {"no column", 0, 0, true, 150.0f, 250.0f},
        {"no table rect", 2, 3, false, 150.0f, 250.0f},
    };
    for (const Case& c : cases) {
        TableObject t = table;
        if (!c.table_rect) t.rect = Rect{};
        CellPosition position;
        position.start_col = c.start_col;
        position.end_col = c.end_col;
        const Rect box = docx_cell_fitting_box(t, position, cell);
        EXPECT_FLOAT_EQ(box.left, c.want_left) << c.name;
        EXPECT_FLOAT_EQ(box.right, c.want_right) << c.name;
        EXPECT_FLOAT_EQ(box.top, cell.top) << c.name;
        EXPECT_FLOAT_EQ(box.bottom, cell.bottom) << c.name;
    }
}

}  // namespace
