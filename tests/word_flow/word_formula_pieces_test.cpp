// Word: displayed formulas in text frames are cut into pieces on one baseline each, and the
// prose around them is left as it is.

#include "formats/word/flow/word_formula_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/page_model.h"

using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// A run of glyphs from `left` on `baseline`, each `advance` wide, ascending 0.7 of the size.
struct GlyphRun {
    std::string text;  // ASCII
    float left = 0.0f;
    float baseline = 0.0f;
    float size = 10.0f;
    bool superscript = false;
};

TextSpan span_of(const GlyphRun& r) {
    TextSpan s;
    s.style.font_size = r.superscript ? 10.0f : r.size;
    s.style.superscript = r.superscript;
    s.source_font_size = r.size;
    const float advance = 0.5f * r.size;
    float x = r.left;
    for (char ch : r.text) {
        Char c;
        c.unicode = static_cast<unsigned char>(ch);
        c.origin = {x, r.baseline};
        c.box = Rect{x, r.baseline - 0.7f * r.size, x + advance, r.baseline + (ch == ' ' ? 0.0f : 0.2f * r.size)};
        if (ch == ' ') c.box = Rect{x, r.baseline - 0.7f * r.size, x + advance, r.baseline};
        s.chars.push_back(c);
        x += advance;
    }
    s.cleanup();
    s.rebuild_text();
    return s;
}

TextLine line_of(const std::vector<GlyphRun>& runs) {
    TextLine line;
    for (const GlyphRun& r : runs) line.spans.push_back(span_of(r));
    Rect box;
    for (const TextSpan& s : line.spans) box.union_rect(s.bbox);
    line.bbox = box;
    return line;
}

PageObject block_of(const std::vector<std::vector<GlyphRun>>& lines) {
    PageObject block(olvan::common::kParagraph, Rect{}, 1.0f, 7);
    TextObject& text = *block.get_text();
    Rect box;
    for (const auto& runs : lines) {
        text.lines.push_back(line_of(runs));
        box.union_rect(text.lines.back().bbox);
    }
    text.rect = box;
    text.first_line_indent = 20.0f;
    text.hanging_indent = 5.0f;
    block.rect = box;
    return block;
}

// A display formula "f = a+1 / b + c  (1)": the numerator raised over the denominator, both
// beside the baseline of the rest, the equation number at the right margin; "+ c" is two runs,
// the first ending in its blank.
PageObject display_formula() {
    return block_of({{{"f =", 200, 300}, {"a+1", 230, 296, 7}, {"+ ", 245, 300}, {"c", 255, 300}, {"(1)", 480, 300}},
                     {{"b", 233, 305, 7}}});
}

std::string texts(const std::vector<PageObject>& pieces) {
    std::string out;
    for (const PageObject& p : pieces) {
        out += out.empty() ? "" : "|";
        for (const TextSpan& s : p.get_text()->lines.front().spans) out += s.text;
    }
    return out;
}

}  // namespace

TEST(WordFormulaPieces, FormulaBlocksAreToldFromProse) {
    struct Case {
        const char* name;
        std::vector<std::vector<GlyphRun>> lines;
        bool formula;
    };
    const std::vector<Case> cases = {
        {"prose at its pitch with a lowered index",
         {{{"the set In", 100, 200}, {"n", 150, 201.5f, 7}}, {{"of all colours", 100, 212}}},
         false},
        {"prose with a raised power",
         {{{"area x", 100, 200}, {"2", 130, 196.5f, 7, true}, {" grows", 134, 200}}, {{"with the side", 100, 212}}},
         false},
        {"a numerator over its denominator in one line",
         {{{"x =", 100, 200}, {"1", 120, 196, 7}, {"2", 120, 204, 7}}},
         true},
        {"two lines side by side", {{{"case one", 100, 200}}, {{"if x > 0", 200, 201}}}, true},
        {"the denominator one line down", {{{"y =", 100, 200}, {"n+1", 120, 196, 7}}, {{"2", 122, 204, 7}}}, true},
        {"a brace far off the baseline", {{{"{", 100, 185}, {"x if y", 110, 200}}}, true},
        {"an equation number wholly beside the row above it", {{{"if x > 0", 100, 200}}, {{"(7)", 400, 212}}}, true},
        {"case rows closer than a line pitch around the number",
         {{{"if x > 0", 100, 193}}, {{"(7)", 400, 200}}, {{"if x < 0", 100, 207}}},
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quarnel::core::is_docx_formula_text_block(*block_of(c.lines).get_text()), c.formula) << c.name;
    }
    // Recognised text and turned text are never cut.
    PageObject ocr = block_of(cases[2].lines);
    ocr.get_text()->lines[0].spans[0].is_ocr = true;
    EXPECT_FALSE(quarnel::core::is_docx_formula_text_block(*ocr.get_text()));
    PageObject turned = block_of(cases[2].lines);
    turned.get_text()->text_angle = 1.0f;
    EXPECT_FALSE(quarnel::core::is_docx_formula_text_block(*turned.get_text()));
}

TEST(WordFormulaPieces, EachPieceHoldsTheGlyphsOfOneBaselineAtTheirSourcePlace) {
    const PageObject block = display_formula();
    const std::vector<PageObject> pieces = quarnel::core::cut_docx_formula_block_into_pieces(block);
    // The equation number stands apart from the formula on the same baseline: Word would close
    // the gap between them.
    EXPECT_EQ(texts(pieces), "f =|a+1|+ c|(1)|b");
    std::size_t glyphs = 0;
    for (const PageObject& p : pieces) {
        const TextObject& t = *p.get_text();
        ASSERT_EQ(t.lines.size(), 1u);
        for (const TextSpan& s : t.lines[0].spans) glyphs += s.chars.size();
        // A piece starts where its first glyph stands and flows from no indent.
        EXPECT_FLOAT_EQ(t.rect.left, t.lines[0].spans.front().chars.front().box.left);
        EXPECT_FLOAT_EQ(p.rect.left, t.rect.left);
        EXPECT_EQ(t.first_line_indent, 0.0f);
        EXPECT_EQ(t.hanging_indent, 0.0f);
        EXPECT_EQ(p.number, 7) << "a piece keeps its block's reading number";
    }
    EXPECT_EQ(glyphs, 3u + 3u + 3u + 3u + 1u) << "a glyph was lost or doubled";
    EXPECT_FLOAT_EQ(pieces[1].get_text()->lines[0].spans[0].chars[0].origin.y, 296.0f);
    EXPECT_FLOAT_EQ(pieces[3].rect.left, 480.0f);
    EXPECT_FLOAT_EQ(pieces[4].get_text()->lines[0].spans[0].chars[0].origin.y, 305.0f);
}

TEST(WordFormulaPieces, RaisedRunsBecomePlainTextOfTheirGlyphSizeAndBracesStandOnTheirBox) {
    // "x" raised 3.5 pt as a superscript over "y" lowered 2 pt: the two stand one over the other.
    PageObject block = block_of({{{"a", 100, 200}, {"x", 105, 196.5f, 7, true}, {"y", 105, 202, 7}}});
    // A tall brace hangs from its origin at the top of its box.
    TextSpan& brace = block.get_text()->lines[0].spans[0];
    brace.chars[0].box = Rect{100, 200, 104, 230};
    brace.cleanup();
    ASSERT_TRUE(quarnel::core::is_docx_formula_text_block(*block.get_text()));
    const std::vector<PageObject> pieces = quarnel::core::cut_docx_formula_block_into_pieces(block);
    ASSERT_EQ(texts(pieces), "a|x|y");
    const TextSpan& raised = pieces[1].get_text()->lines[0].spans[0];
    EXPECT_FALSE(raised.style.superscript);
    EXPECT_FLOAT_EQ(raised.style.font_size, 7.0f);
    EXPECT_FLOAT_EQ(pieces[0].get_text()->lines[0].spans[0].chars[0].origin.y, 230.0f);

    // A comma reaches below its baseline by more than it rises above it, yet stands on it.
    PageObject list = block_of({{{"a", 100, 200}, {",", 105, 200}}});
    TextSpan& comma = list.get_text()->lines[0].spans[1];
    comma.chars[0].box = Rect{105, 199, 107, 202};
    comma.cleanup();
    EXPECT_EQ(texts(quarnel::core::cut_docx_formula_block_into_pieces(list)), "a,");
}

TEST(WordFormulaPieces, OnlyFormulaBlocksOfFramesOfSeparateBoxesAreCut) {
    Page page;
    FatObject boxes;
    boxes.is_single_column = false;
    boxes.objects.push_back(block_of({{{"which is obeyed by", 100, 150}}}));
    boxes.objects.push_back(display_formula());
    boxes.objects.push_back(block_of({{{"that has the feature", 100, 330}}}));
    FatObject column;  // a frame whose texts flow down one column
    column.is_single_column = true;
    column.objects.push_back(display_formula());
    page.fat_objects = {boxes, column};

    EXPECT_EQ(quarnel::core::place_docx_formula_pieces_in_frames(page), 1);
    std::vector<std::string> first;
    for (const PageObject& b : page.fat_objects[0].objects) first.push_back(texts({b}));
    EXPECT_EQ(first, (std::vector<std::string>{"which is obeyed by", "f =", "a+1", "+ c", "(1)", "b",
                                               "that has the feature"}));
    EXPECT_EQ(page.fat_objects[0].objects.front().get_text()->first_line_indent, 20.0f) << "prose is left alone";
    ASSERT_EQ(page.fat_objects[1].objects.size(), 1u);
    EXPECT_EQ(page.fat_objects[1].objects[0].get_text()->lines.size(), 2u);

    Page empty;
    EXPECT_EQ(quarnel::core::place_docx_formula_pieces_in_frames(empty), 0);
}

namespace {

TextObject text_of(const std::vector<std::vector<GlyphRun>>& lines) {
    PageObject block = block_of(lines);
    return *block.get_text();
}

struct RunPlace {
    std::string text;
    float shift = 0.0f;
};

std::vector<RunPlace> runs_of(const TextObject& text) {
    std::vector<RunPlace> out;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& s : line.spans) out.push_back({s.text, s.style.baseline_shift});
    }
    return out;
}

std::size_t glyph_count(const std::vector<TextObject>& texts) {
    std::size_t n = 0;
    for (const TextObject& t : texts) {
        for (const TextLine& l : t.lines) {
            for (const TextSpan& s : l.spans) n += s.chars.size();
        }
    }
    return n;
}

}  // namespace

TEST(WordFormulaCells, TextsOfOneRowBecomeOneLineWithEveryRunAtItsSourceBaseline) {
    // "(1/2, 1/2)" as the text layer gives it: the bracket and the first denominator, the
    // numerators a line above, the comma, the second denominator and the bracket.
    std::vector<TextObject> cell = {text_of({{{"(", 100, 210}, {"2", 104, 213, 7}}}),
                                    text_of({{{"1", 104, 206, 7}, {"1", 113, 206, 7}}}),
                                    text_of({{{",", 108, 210}, {"2", 113, 213, 7}, {")", 117, 210}}})};
    const std::size_t glyphs = glyph_count(cell);
    ASSERT_TRUE(quarnel::core::place_docx_cell_formula_runs(cell));
    ASSERT_EQ(cell.size(), 1u);
    ASSERT_EQ(cell[0].lines.size(), 1u);
    EXPECT_EQ(glyph_count(cell), glyphs) << "a glyph of the cell's formula was lost";
    std::string order;
    for (const RunPlace& r : runs_of(cell[0])) {
        order += r.text;
        // The row stands on the brackets' baseline (210): numerators 4 pt over it, denominators
        // 3 pt under it.
        const float expected = r.text == "(" || r.text == "," || r.text == ")" ? 0.0f : r.text == "1" ? 4.0f : -3.0f;
        EXPECT_FLOAT_EQ(r.shift, expected) << r.text;
    }
    // Runs in the order of their places along the row.
    EXPECT_EQ(order.front(), '(');
    EXPECT_EQ(order.back(), ')');
    EXPECT_EQ(order.find(','), order.rfind(','));
    EXPECT_LT(order.find(','), order.rfind('1'));
    EXPECT_FLOAT_EQ(cell[0].rect.left, 100.0f);
    EXPECT_FLOAT_EQ(cell[0].lines[0].bbox.right, 117.0f + 5.0f);
}

TEST(WordFormulaCells, OnlyAFormulaOnOneRowMoves) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::vector<GlyphRun>>> texts;
        bool changed;
        std::size_t texts_after;
    };
    const std::vector<Case> cases = {
        {"a fraction in one line",
         {{{{"(", 100, 210}, {"L+1", 104, 206, 7}, {"2", 106, 213, 7}, {")", 116, 210}}}},
         true,
         1},
        {"two rows of text", {{{{"white", 100, 210}}}, {{{"black", 100, 222}}}}, false, 2},
        {"one plain line", {{{{"(0, 0, 1)", 100, 210}}}}, false, 1},
        {"a marked superscript stays as it is", {{{{"x", 100, 210}, {"2", 105, 206.5f, 7, true}}}}, false, 1},
    };
    for (const Case& c : cases) {
        std::vector<TextObject> cell;
        for (const auto& t : c.texts) cell.push_back(text_of(t));
        const std::vector<TextObject> before = cell;
        EXPECT_EQ(quarnel::core::place_docx_cell_formula_runs(cell), c.changed) << c.name;
        EXPECT_EQ(cell.size(), c.texts_after) << c.name;
        if (!c.changed) {
            ASSERT_EQ(cell.size(), before.size());
            for (std::size_t i = 0; i < cell.size(); ++i) {
                for (const RunPlace& r : runs_of(cell[i])) EXPECT_EQ(r.shift, 0.0f) << c.name;
            }
        }
    }
    // In the fraction the numerator rises and the denominator drops, the brackets stay.
    std::vector<TextObject> fraction = {text_of(cases[0].texts[0])};
    ASSERT_TRUE(quarnel::core::place_docx_cell_formula_runs(fraction));
    const std::vector<RunPlace> runs = runs_of(fraction[0]);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_FLOAT_EQ(runs[1].shift, 4.0f);
    EXPECT_FLOAT_EQ(runs[2].shift, -3.0f);
    EXPECT_EQ(runs[0].shift + runs[3].shift, 0.0f);

    std::vector<TextObject> none;
    EXPECT_FALSE(quarnel::core::place_docx_cell_formula_runs(none));
}

namespace {

// A text of one line from runs.
TextObject one_line_text(const std::vector<GlyphRun>& runs) { return text_of({runs}); }

// One piece of a tall brace: a glyph three points high hanging from its top, as the text layer
// gives the extension pieces of a brace.
TextObject brace_piece(float left, float top) {
    TextObject t = text_of({{{"{", left, top + 3.0f}}});
    TextSpan& s = t.lines[0].spans[0];
    s.chars[0].box = Rect{left, top, left + 1.5f, top + 3.0f};
    s.chars[0].origin = {left, top};
    s.cleanup();
    t.lines[0].bbox = s.bbox;
    t.rect = s.bbox;
    return t;
}

// "F := { (0, 1)  if i / (0, 1)  if i / (0, 1)  if i   (7)" read as a borderless table: the
// formula cell holds each row (a quad before its condition) and each piece of the brace beside
// the rows as a text of its own, the equation number stands in the second cell.
PageObject cases_table() {
    PageObject block(olvan::common::kUnstandardTable, Rect{100, 200, 420, 245}, 1.0f, 3);
    olvan::common::TableObject& table = *block.get_table();
    std::vector<TextObject> formula;
    formula.push_back(one_line_text({{"F :=", 100, 225}}));
    const float rows[] = {210, 225, 240};
    for (float base : rows) {
        formula.push_back(brace_piece(130, base - 9.0f));
        formula.push_back(brace_piece(130, base - 6.0f));
        formula.push_back(brace_piece(130, base - 3.0f));
        formula.push_back(one_line_text({{"(0, 1)", 140, base}, {"if i", 180, base}}));
        formula.push_back(brace_piece(130, base));
        formula.push_back(brace_piece(130, base + 3.0f));
    }
    table.cell_texts = {formula, {one_line_text({{"(7)", 400, 225}})}};
    table.cell_positions = {{olvan::common::CellPosition{}, Rect{100, 200, 390, 245}},
                            {olvan::common::CellPosition{}, Rect{390, 200, 420, 245}}};
    return block;
}

}  // namespace

TEST(WordFormulaTables, ABorderlessTableHoldingACasesFormulaGivesItsTextsAtTheirSourcePlaces) {
    Page page;
    FatObject boxes;
    boxes.is_single_column = false;
    boxes.objects.push_back(block_of({{{"and", 100, 180}}}));
    boxes.objects.push_back(cases_table());
    boxes.objects.push_back(block_of({{{"This is based on", 100, 270}}}));
    page.fat_objects = {boxes};
    const olvan::common::TableObject& source = *boxes.objects[1].get_table();
    std::size_t glyphs = 0;
    std::vector<Rect> places;
    for (const auto& cell : source.cell_texts) {
        glyphs += glyph_count(cell);
        for (const TextObject& t : cell) places.push_back(t.lines[0].bbox);
    }
    ASSERT_TRUE(quarnel::core::is_docx_formula_table(boxes.objects[1]));

    EXPECT_GE(quarnel::core::place_docx_formula_pieces_in_frames(page), 1);
    const std::vector<PageObject>& out = page.fat_objects[0].objects;
    std::size_t kept = 0;
    std::vector<Rect> got;
    for (const PageObject& b : out) {
        ASSERT_EQ(b.get_table(), nullptr) << "the formula table stayed a table";
        const TextObject& t = *b.get_text();
        for (const TextLine& l : t.lines) {
            for (const TextSpan& s : l.spans) kept += s.chars.size();
        }
        got.push_back(b.rect);
    }
    EXPECT_EQ(texts({out.front()}), "and");
    EXPECT_EQ(texts({out.back()}), "This is based on");
    EXPECT_EQ(kept, glyphs + 3u + 16u) << "a glyph of the formula was lost or doubled";
    // Every row, every brace piece and the number stands in a block at its source box: the rows
    // keep their 15-point pitch.
    for (const Rect& p : places) {
        const bool found = std::any_of(got.begin(), got.end(), [&](const Rect& r) {
            return std::fabs(r.left - p.left) < 0.01f && std::fabs(r.top - p.top) < 0.01f &&
                   std::fabs(r.bottom - p.bottom) < 0.01f;
        });
        EXPECT_TRUE(found) << "no block at " << p.left << "," << p.top;
    }
    // A row's condition stands at its own place after the quad, not stretched into the row.
    int conditions = 0;
    for (const PageObject& b : out) {
        if (texts({b}) == "if i" && std::fabs(b.rect.left - 180.0f) < 0.01f) ++conditions;
    }
    EXPECT_EQ(conditions, 3);
}

TEST(WordFormulaTables, TablesThatDrawOrHoldProseStayTables) {
    struct Case {
        const char* name;
        PageObject block;
    };
    std::vector<Case> cases;
    {
        PageObject ruled = cases_table();
        ruled.get_table()->strokes.push_back(olvan::common::Stroke{});
        cases.push_back({"a table with a rule", std::move(ruled)});
    }
    {
        PageObject shaded = cases_table();
        shaded.get_table()->cell_backgrounds = {olvan::common::Color{230, 230, 230, 255}};
        cases.push_back({"a table with a shaded cell", std::move(shaded)});
    }
    {
        PageObject standard = cases_table();
        standard.type = olvan::common::kStandardTable;
        cases.push_back({"a table of full rules", std::move(standard)});
    }
    {
        PageObject prose = cases_table();
        prose.get_table()->cell_texts[0] = {one_line_text({{"white", 100, 210}}), one_line_text({{"black", 100, 222}})};
        cases.push_back({"a cell of two prose lines", std::move(prose)});
    }
    for (Case& c : cases) {
        EXPECT_FALSE(quarnel::core::is_docx_formula_table(c.block)) << c.name;
        Page page;
        FatObject boxes;
        boxes.is_single_column = false;
        boxes.objects.push_back(std::move(c.block));
        page.fat_objects = {boxes};
        quarnel::core::place_docx_formula_pieces_in_frames(page);
        ASSERT_EQ(page.fat_objects[0].objects.size(), 1u) << c.name;
        EXPECT_NE(page.fat_objects[0].objects[0].get_table(), nullptr) << c.name;
    }
}
