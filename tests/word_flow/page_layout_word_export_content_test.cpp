// The Word export content of sections Word cannot write as columns: a narrow column of margin
// line numbers beside the text becomes one paragraph per row (number, tab, text), labels hang in
// front of their paragraphs, and the only item of a list numbered in words carries its marker.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::WordPageLayout;

// Tests the export content in two stages: first the builders that return a single paragraph or
// line, then the pass over a whole page that calls for them. The page tests put sections together
// by hand from columns of blocks, run materialize_docx_export_content, and read the result from
// the section's export mode and flow objects, or from the list left in its column. Block positions
// are page coordinates with y growing downwards, while indents and tab stops are measured from a
// left edge, so text at x 72 on a page with its margin at 48 has its stop at 24.
TextLine one_line(const std::string& text, float left, float top, float size = 10.0f) {
    TextLine line;
    line.spans.push_back(line_test::span(text, left, top, size));
    line.bbox = line.spans.back().bbox;
    return line;
}

// Keeps the span boundaries, so a number and its text are told apart even where the joined string
// would read the same. Tabs do not show here: they are held in tab_count and need a check of their
// own.
std::vector<std::string> span_texts(const TextLine& line) {
    std::vector<std::string> out;
    for (const TextSpan& span : line.spans) out.push_back(span.text);
    return out;
}

// ---- paragraph builders ----

TEST(WordExportContent, NumberedRowIsNumberTabAndTextWithoutTheRepeatedNumber) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    // The number 12 leaves the body only where it stands there as a whole number, together with
    // the blanks before it and the blank or tab after it. 123 and 12th begin with the same digits
    // but are text, and cutting them would lose content.
    const Case cases[] = {
        {"number repeated at the front", "12 The rule", {"12", "The rule"}},
        {"repeated after blanks", "  12\tThe rule", {"12", "The rule"}},
        {"longer number is text", "123 The rule", {"12", "123 The rule"}},
        {"number glued to a word", "12th rule", {"12", "12th rule"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextObject source;
        // The alignment and both indents are set to values the row must not inherit, so the checks
        // for left alignment and zero indents below prove a reset.
        source.horizontal_alignment = kAlignJustify;
        source.first_line_indent = 9.0f;
        source.hanging_indent = 4.0f;
        const TextLine body = one_line(c.body, 90.0f, 200.0f);
        TextLine number = one_line("12", 60.0f, 200.0f);
        // A tab count carried over from the number would push it away from the margin; the row
        // must clear it and put its one tab before the text.
        number.spans[0].tab_count = 2;
        // The column rect gives the number's place at 60, 48 is the left edge to measure from, and
        // 42 is the tab stop: the body at 90 less 48. The two flags say that the row is both the
        // first and the last of its block.
        const TextObject row = WordPageLayout::materialize_docx_line_number_paragraph(
            source, body, &number, Rect{60.0f, 100.0f, 72.0f, 400.0f}, 48.0f, 42.0f, true, true);
        ASSERT_EQ(row.lines.size(), 1u);
        EXPECT_EQ(span_texts(row.lines[0]), c.expected);
        EXPECT_EQ(row.lines[0].spans[0].tab_count, 0);
        EXPECT_EQ(row.lines[0].spans[1].tab_count, 1);
        EXPECT_EQ(row.tab_stops.count(42.0f), 1u);
        EXPECT_EQ(row.horizontal_alignment, kAlignLeft);
        EXPECT_FLOAT_EQ(row.first_line_indent, 0.0f);
        EXPECT_FLOAT_EQ(row.hanging_indent, 0.0f);
        EXPECT_FLOAT_EQ(row.left_indent, 12.0f);  // the number's place, 60, from the margin at 48
        EXPECT_FLOAT_EQ(row.rect.left, 60.0f);
        // The right edge follows the joined line, as the number column by itself ends at 72,
        // before the body text begins.
        EXPECT_FLOAT_EQ(row.rect.right, row.lines[0].bbox.right);
    }
}

TEST(WordExportContent, NumberedRowKeepsOnlyTheOuterSpacingOfItsBlock) {
    struct Case {
        bool first, last;
        float before, after;
    };
    // Rows cut from one paragraph must sit as close as its lines did. The first keeps the 6 points
    // before, the last the 4 points after, and a middle row gets neither; otherwise a gap of 10
    // points would open between rows.
    const Case cases[] = {{true, false, 6.0f, 0.0f}, {false, true, 0.0f, 4.0f}, {false, false, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        TextObject source;
        source.space_before = 6.0f;
        source.space_after = 4.0f;
        const TextLine body = one_line("text", 90.0f, 200.0f);
        // The rect starts at 40, 8 points left of the edge at 48, so the plain difference would be
        // -8. The indent comes from this rect and not from the text at 90, which would give 42.
        const TextObject row = WordPageLayout::materialize_docx_line_number_paragraph(
            source, body, nullptr, Rect{40.0f, 0.0f, 60.0f, 10.0f}, 48.0f, 42.0f, c.first, c.last);
        EXPECT_FLOAT_EQ(row.space_before, c.before);
        EXPECT_FLOAT_EQ(row.space_after, c.after);
        // Never left of the column edge; without a number the text stays as it is.
        EXPECT_FLOAT_EQ(row.left_indent, 0.0f);
        EXPECT_EQ(span_texts(row.lines[0]), std::vector<std::string>{"text"});
    }
}

TEST(WordExportContent, InferredNumberTakesTheTemplateStyleAtTheRowsPlace) {
    TextLine number = one_line("6", 50.0f, 100.0f, 8.0f);
    number.spans[0].style.bold = true;
    number.spans[0].tab_count = 3;
    // A second run in the template must not survive: the inferred number is one span that holds
    // the new digits and nothing else.
    number.spans.push_back(line_test::span("x", 58.0f, 100.0f, 8.0f));
    const TextLine row = one_line("row seven", 72.0f, 172.0f);
    const TextLine inferred = WordPageLayout::materialize_docx_inferred_line_number(number, row, 7);
    ASSERT_EQ(inferred.spans.size(), 1u);
    EXPECT_EQ(inferred.spans[0].text, "7");
    EXPECT_EQ(inferred.spans[0].tab_count, 0);
    EXPECT_TRUE(inferred.spans[0].style.bold);
    EXPECT_FLOAT_EQ(inferred.spans[0].style.font_size, 8.0f);
    EXPECT_FLOAT_EQ(inferred.bbox.top, row.bbox.top);
    // The line box is taken from the row and starts at 72, while the span keeps the x of the
    // number column, 50. Only the span's height on the page changes, from 100 to 172, so the
    // inferred number lines up with the real ones.
    EXPECT_FLOAT_EQ(inferred.bbox.left, row.bbox.left);
    EXPECT_FLOAT_EQ(inferred.spans[0].bbox.top, row.bbox.top);
    EXPECT_FLOAT_EQ(inferred.spans[0].bbox.left, 50.0f);
    // A template without runs only moves.
    TextLine bare;
    // With no run to take a style from, no span is made up for the 7, so a caller can get back a
    // line without spans.
    EXPECT_TRUE(WordPageLayout::materialize_docx_inferred_line_number(bare, row, 7).spans.empty());
}

TEST(WordExportContent, HangingPairJoinsLabelAndBody) {
    const PageObject label = text_block({{"(a)", 100.0f}}, 60.0f);
    // The second line shows that the label joins the first line alone; the pair must still have
    // two lines, not three.
    const PageObject body = text_block({{"First line", 100.0f}, {"second line", 112.0f}}, 90.0f);
    struct Case {
        const char* name;
        float column_left;
        float left;
    };
    // A label left of the column edge gets no negative indent.
    const Case cases[] = {{"label inside", 48.0f, 12.0f}, {"label outside", 72.0f, 0.0f}};
    // The label stands at 60. From an edge at 48 that is an indent of 12; from 72 it would be -12
    // and is held at 0. The hang of 30 (90 less 60) and the stop of 42 (90 less 48) are passed in
    // and come back unchanged in both cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextObject> pair =
            WordPageLayout::materialize_docx_hanging_pair(label, body, c.column_left, 30.0f, 42.0f);
        ASSERT_TRUE(pair.has_value());
        ASSERT_EQ(pair->lines.size(), 2u);
        EXPECT_EQ(span_texts(pair->lines[0]), (std::vector<std::string>{"(a)", "First line"}));
        EXPECT_EQ(pair->lines[0].spans[1].tab_count, 1);
        EXPECT_FLOAT_EQ(pair->lines[0].bbox.left, 60.0f);
        EXPECT_FLOAT_EQ(pair->left_indent, c.left);
        EXPECT_FLOAT_EQ(pair->hanging_indent, 30.0f);
        EXPECT_FLOAT_EQ(pair->first_line_indent, 0.0f);
        EXPECT_EQ(pair->tab_stops.count(42.0f), 1u);
        EXPECT_FLOAT_EQ(pair->rect.left, 60.0f);
        // The paragraph's box covers both parts: its left edge is the label's, its bottom is that
        // of the body's last line.
        EXPECT_FLOAT_EQ(pair->rect.bottom, body.rect.bottom);
    }
    // A block without content gives no pair in either role, as label here and as body at the end
    // of the test, so the caller has to check the optional before it drops the two blocks.
    const PageObject empty(kParagraph, Rect{60.0f, 100.0f, 70.0f, 110.0f});
    EXPECT_FALSE(WordPageLayout::materialize_docx_hanging_pair(empty, body, 48.0f, 30.0f, 42.0f).has_value());
    // A link target on the label moves to the paragraph; a target of the body's own is kept.
    PageObject anchored = text_block({{"(b)", 100.0f}}, 60.0f);
    // The target is set on the label's block but is expected on the returned text, as the label
    // block does not live on as a paragraph and links to it would lose their place.
    anchored.is_bookmark_target = true;
    anchored.bookmark_x = 60.0f;
    anchored.bookmark_y = 100.0f;
    const std::optional<TextObject> linked =
        WordPageLayout::materialize_docx_hanging_pair(anchored, body, 48.0f, 30.0f, 42.0f);
    ASSERT_TRUE(linked.has_value());
    EXPECT_TRUE(linked->is_bookmark_target);
    EXPECT_FLOAT_EQ(linked->bookmark_x, 60.0f);
    EXPECT_FLOAT_EQ(linked->bookmark_y, 100.0f);
    EXPECT_FALSE(WordPageLayout::materialize_docx_hanging_pair(label, body, 48.0f, 30.0f, 42.0f)->is_bookmark_target);
    PageObject own_target = text_block({{"Body", 100.0f}}, 90.0f);
    own_target.get_text()->is_bookmark_target = true;
    // 99 differs from the label's 100, so the check can tell which of the two targets was kept.
    own_target.get_text()->bookmark_y = 99.0f;
    EXPECT_FLOAT_EQ(
        WordPageLayout::materialize_docx_hanging_pair(anchored, own_target, 48.0f, 30.0f, 42.0f)->bookmark_y, 99.0f);
    EXPECT_FALSE(WordPageLayout::materialize_docx_hanging_pair(label, empty, 48.0f, 30.0f, 42.0f).has_value());
}

TEST(WordExportContent, PrefixedListBodyPutsTheMarkerInFrontWithoutATab) {
    PageObject body = text_block({{"apples", 100.0f}, {"and pears", 112.0f}}, 90.0f);
    PageObject marker = text_block({{"First,", 100.0f}}, 60.0f);
    const TextObject out = WordPageLayout::materialize_docx_prefixed_list_body(*body.get_text(), *marker.get_text());
    EXPECT_EQ(span_texts(out.lines[0]), (std::vector<std::string>{"First,", "apples"}));
    // Unlike a line number or a hanging label, a marker in words reads on into the sentence, so
    // the body span gets no tab.
    EXPECT_EQ(out.lines[0].spans[1].tab_count, 0);
    // The box grows to the left to take in the marker at 60; the body alone starts at 90.
    EXPECT_FLOAT_EQ(out.rect.left, 60.0f);
    EXPECT_EQ(out.lines.size(), 2u);
    // No marker text: the body as it was.
    const TextObject none = WordPageLayout::materialize_docx_prefixed_list_body(*body.get_text(), TextObject{});
    EXPECT_EQ(span_texts(none.lines[0]), std::vector<std::string>{"apples"});
}

// ---- line-number sections ----

TEST(WordExportContent, MarginLineNumberOfABlock) {
    struct Case {
        std::vector<std::string> spans;
        std::optional<int> expected;
    };
    // The spans are read as one string with the blanks dropped, so " 1" and "2 " give 12. Six
    // digits still pass and seven do not, while a letter, a sign or nothing but blanks gives no
    // number at all instead of a zero.
    const Case cases[] = {
        {{"12"}, 12},
        {{" 1", "2 "}, 12},
        {{"999999"}, 999999},
        {{"1234567"}, std::nullopt},
        {{"12a"}, std::nullopt},
        {{" "}, std::nullopt},
        {{"-3"}, std::nullopt},
    };
    for (const Case& c : cases) {
        PageObject block = text_block({{"", 100.0f}}, 50.0f);
        TextLine& line = block.get_text()->lines[0];
        // text_block takes one string per line, so the block is built with an empty one and its
        // spans are then replaced by the runs of the case.
        line.spans.clear();
        for (const std::string& s : c.spans) line.spans.push_back(line_test::span(s, 50.0f, 100.0f));
        EXPECT_EQ(quarnel::core::get_docx_margin_line_number(block), c.expected) << c.spans[0];
    }
    PageObject picture = image_block(Rect{0.0f, 0.0f, 10.0f, 10.0f}, 1);
    EXPECT_FALSE(quarnel::core::get_docx_margin_line_number(picture).has_value());
}

// With 10-point lines a pitch of 12 leaves 2 points between rows, so a row never overlaps the next
// one and a number can match one row at most.
constexpr float kPitch = 12.0f;
constexpr float kTop = 100.0f;
constexpr float kMargin = 48.0f;

// A two-column section: numbers `first` … at x 50 in a 12-point-wide column, beside one
// paragraph of `rows` lines at x 72 (each "line <k>"), `kPitch` apart from `top`.
Section line_number_section(int first, int numbers, int rows, float top = kTop, float size = 10.0f) {
    Section section;
    section.column_count = 2;
    Column left, right;
    left.rect = Rect{50.0f, top, 62.0f, top + kPitch * static_cast<float>(numbers)};
    // With `numbers` at 0 the left column stays empty and its rect has no height; tests that need
    // another sequence pass 0 and set both themselves.
    for (int k = 0; k < numbers; ++k) {
        left.objects.push_back(
            text_block({{std::to_string(first + k), top + kPitch * static_cast<float>(k)}}, 50.0f, kParagraph, 8.0f));
    }
    std::vector<std::pair<std::string, float>> lines;
    for (int k = 0; k < rows; ++k)
        lines.emplace_back("line " + std::to_string(k), top + kPitch * static_cast<float>(k));
    right.rect = Rect{72.0f, top, 540.0f, top + kPitch * static_cast<float>(rows)};
    PageObject body = text_block(lines, 72.0f, kParagraph, size);
    // This spacing belongs to the whole paragraph and lets a test see which of the rows cut from
    // it receives it.
    body.get_text()->space_before = 6.0f;
    right.objects.push_back(std::move(body));
    section.columns = {std::move(left), std::move(right)};
    return section;
}

Page page_of(std::vector<Section> sections) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    // The origin of the indents expected below: the numbers at 50 come out at 2 and the body at 72
    // comes out at 24. On the other side, 612 less 72 is 540, the right edge of the body columns.
    page.margin_left = kMargin;
    page.margin_right = 72.0f;
    page.sections = std::move(sections);
    return page;
}

TEST(WordExportContent, LineNumberSectionTest) {
    struct Case {
        const char* name;
        std::vector<int> numbers;
        float left_width;
        bool expected;
    };
    // Four numbers with an even step pass, whether the step is 1 or 5. A jump from 3 to 5, or from
    // 10 to 20 after steps of 5, breaks the run; 1, 2, 3 is steady but too short; and the same
    // four numbers fail in a column 150 points wide.
    const Case cases[] = {
        {"steady numbers", {1, 2, 3, 4}, 12.0f, true},      {"a number missing", {1, 2, 3, 5}, 12.0f, false},
        {"every fifth line", {5, 10, 15, 20}, 12.0f, true}, {"the step changes", {5, 10, 20, 25}, 12.0f, false},
        {"three numbers only", {1, 2, 3}, 12.0f, false},    {"number column too wide", {1, 2, 3, 4}, 150.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Section section = line_number_section(1, 0, 4);
        Column& left = section.columns[0];
        left.rect = Rect{50.0f, kTop, 50.0f + c.left_width, kTop + 48.0f};
        for (std::size_t k = 0; k < c.numbers.size(); ++k) {
            left.objects.push_back(text_block({{std::to_string(c.numbers[k]), kTop + kPitch * static_cast<float>(k)}},
                                              50.0f, kParagraph, 8.0f));
        }
        EXPECT_EQ(quarnel::core::is_docx_line_number_margin_section(section), c.expected);
        const Page page = page_of({section});
        // The page has this one section, so the page test must agree with the section test in each
        // case.
        EXPECT_EQ(quarnel::core::docx_page_requires_flow_materialization(page), c.expected);
    }
    // Numbers that stand apart from the text they would number (above it) number nothing.
    Section apart = line_number_section(1, 4, 4);
    for (PageObject& block : apart.columns[1].objects) {
        // Only the block rects move, to 500 and below, while the numbers end before 150. The line
        // boxes and the column rects stay level with the numbers, so the answer has to depend on
        // the block rects.
        block.rect.top += 400.0f;
        block.rect.bottom += 400.0f;
    }
    EXPECT_FALSE(quarnel::core::is_docx_line_number_margin_section(apart));
}

// The rows of a flow section as "number|text" and the tab of each row's text.
std::vector<std::string> rows_of(const Section& section) {
    std::vector<std::string> out;
    for (const PageObject& block : section.flow_objects) {
        const TextObject* text = block.get_text();
        if (text == nullptr || text->lines.size() != 1) {
            // A block that is not a single line of text gets a mark of its own instead of being
            // skipped, so a paragraph left whole shows up in the comparison and in the row count.
            out.push_back("<block>");
            continue;
        }
        std::string row;
        for (const TextSpan& span : text->lines[0].spans) {
            if (!row.empty()) row += span.tab_count > 0 ? "\t" : "|";
            row += span.text;
        }
        out.push_back(row);
    }
    return out;
}

TEST(WordExportContent, NumberedSectionBecomesOneParagraphPerRow) {
    Page page = page_of({line_number_section(1, 40, 40)});
    quarnel::core::materialize_docx_export_content(page);
    const Section& section = page.sections[0];
    // The flow objects are read straight after this, so the test stops here if the section was not
    // turned into a flow.
    ASSERT_EQ(section.export_mode, kSectionExportFlow);
    const std::vector<std::string> rows = rows_of(section);
    ASSERT_EQ(rows.size(), 40u);
    // Numbers count from 1 and lines from 0, so the right pair is "1\tline 0"; a match that
    // slipped by one row would show at once.
    for (int k = 0; k < 40; ++k) EXPECT_EQ(rows[k], std::to_string(k + 1) + "\tline " + std::to_string(k));
    const TextObject& first = *section.flow_objects.front().get_text();
    const TextObject& second = *section.flow_objects[1].get_text();
    // Numbers at their column (50, 2 from the margin), the text at the body column (72).
    EXPECT_FLOAT_EQ(first.left_indent, 2.0f);
    EXPECT_EQ(first.tab_stops.count(72.0f - kMargin), 1u);
    // The 6 points go to the first row alone. Repeated on all 40 rows they would add 234 points to
    // the height of the text.
    EXPECT_FLOAT_EQ(first.space_before, 6.0f);
    EXPECT_FLOAT_EQ(second.space_before, 0.0f);
}

TEST(WordExportContent, RowsTakeTheNearestNumberOnTheirLevel) {
    // A number column that starts one row lower than the text: the first row has no number and
    // keeps its own place; the others take the number beside them (8-point rows 12 apart).
    Section section = line_number_section(1, 5, 6, kTop, 8.0f);
    for (PageObject& block : section.columns[0].objects) {
        block.rect.top += kPitch;
        block.rect.bottom += kPitch;
        TextLine& line = block.get_text()->lines[0];
        line.bbox.top += kPitch;
        line.bbox.bottom += kPitch;
    }
    Page page = page_of({section});
    quarnel::core::materialize_docx_export_content(page);
    const std::vector<std::string> rows = rows_of(page.sections[0]);
    // The row above number 1 would have to be 0; it stays bare and gets no made-up number.
    const std::vector<std::string> expected = {"line 0",    "1\tline 1", "2\tline 2",
                                               "3\tline 3", "4\tline 4", "5\tline 5"};
    EXPECT_EQ(rows, expected);
    // A row without a number starts at the text's own place, 72 less 48, and not at 2 where the
    // number column begins.
    EXPECT_FLOAT_EQ(page.sections[0].flow_objects[0].get_text()->left_indent, 72.0f - kMargin);
}

TEST(WordExportContent, RowsAboveTheNumberColumnGetTheNumbersItLacks) {
    // Five lines in a single column, then a number section whose first number is 6 beside ten
    // lines: the five rows above are numbered 1 to 5 and their section is written with it.
    Section above;
    Column column;
    column.rect = Rect{72.0f, 40.0f, 540.0f, 100.0f};
    // The five lines stand at 40, 52, 64, 76 and 88, so the next step of 12 is 100, the first row
    // of the numbered section. Counting back from its 6 gives 5 for the lowest of them and 1 for
    // the top one.
    std::vector<std::pair<std::string, float>> lines;
    for (int k = 0; k < 5; ++k)
        lines.emplace_back("above " + std::to_string(k), 40.0f + kPitch * static_cast<float>(k));
    column.objects.push_back(text_block(lines, 72.0f));
    above.columns.push_back(std::move(column));
    Page page = page_of({above, line_number_section(6, 10, 10)});
    quarnel::core::materialize_docx_export_content(page);
    // These rows now stand in the flow of the next section, so writing this section as well would
    // print them twice.
    EXPECT_EQ(page.sections[0].export_mode, kSectionExportSkip);
    ASSERT_EQ(page.sections[1].export_mode, kSectionExportFlow);
    const std::vector<std::string> rows = rows_of(page.sections[1]);
    ASSERT_EQ(rows.size(), 15u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rows[k], std::to_string(k + 1) + "\tabove " + std::to_string(k));
    for (int k = 0; k < 10; ++k) EXPECT_EQ(rows[5 + k], std::to_string(k + 6) + "\tline " + std::to_string(k));
    // The inferred number sits on its own row.
    const TextObject& first = *page.sections[1].flow_objects[0].get_text();
    // The inferred 1 takes its look from a number further down the page, so its box has to be
    // moved up to the row at 40.
    EXPECT_FLOAT_EQ(first.lines[0].spans[0].bbox.top, 40.0f);
    EXPECT_FLOAT_EQ(first.rect.top, 40.0f);
    // The box is that of one 10-point line, 40 to 50, and does not reach down to the number that
    // served as template.
    EXPECT_FLOAT_EQ(first.rect.bottom, 50.0f);

    // With numbers for them in the same column (1 … 15 beside ten lines), the rows above take
    // the first five.
    Section fifteen = line_number_section(1, 15, 10, 40.0f);
    Column& body = fifteen.columns[1];
    body.rect.top += 60.0f;
    body.rect.bottom += 60.0f;
    for (PageObject& block : body.objects) {
        for (TextLine& line : block.get_text()->lines) {
            line.bbox.top += 60.0f;
            line.bbox.bottom += 60.0f;
        }
    }
    // The first page was given a copy of `above`, so the pass that marked its section there has
    // not changed this one.
    Page numbered = page_of({above, fifteen});
    quarnel::core::materialize_docx_export_content(numbered);
    const std::vector<std::string> all = rows_of(numbered.sections[1]);
    // Fifteen rows for fifteen numbers: the five rows above use the numbers already in the column,
    // and none is inferred on top of them.
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all[0], "1\tabove 0");
    EXPECT_EQ(all[5], "6\tline 0");
}

TEST(WordExportContent, NumbersEveryFifthLineStandOnTheirRowsOnly) {
    // Numbers 5, 10, 15, 20 beside twenty lines (each on the fifth row of its five), under three
    // lines of a single column: every line becomes a row, a number in front of the rows it
    // stands on, the others bare at their own place; the rows above get no number made up.
    Section section = line_number_section(5, 0, 20);
    Column& left = section.columns[0];
    // The section was built without numbers, so its left rect has no height yet; it is set here to
    // span all twenty rows, 100 to 340.
    left.rect = Rect{50.0f, kTop, 62.0f, kTop + kPitch * 20.0f};
    for (int k = 1; k <= 4; ++k) {
        // Rows count from 0, so number 5 belongs at index 4, which is y 148, and number 10 at
        // index 9, which is y 208.
        left.objects.push_back(text_block({{std::to_string(5 * k), kTop + kPitch * static_cast<float>(5 * k - 1)}},
                                          50.0f, kParagraph, 8.0f));
    }
    Section above;
    Column column;
    column.rect = Rect{72.0f, 50.0f, 540.0f, 86.0f};
    std::vector<std::pair<std::string, float>> lines;
    for (int k = 0; k < 3; ++k)
        lines.emplace_back("above " + std::to_string(k), 50.0f + kPitch * static_cast<float>(k));
    column.objects.push_back(text_block(lines, 72.0f));
    above.columns.push_back(std::move(column));
    Page page = page_of({above, section});
    quarnel::core::materialize_docx_export_content(page);
    ASSERT_EQ(page.sections[1].export_mode, kSectionExportFlow);
    const std::vector<std::string> rows = rows_of(page.sections[1]);
    ASSERT_EQ(rows.size(), 23u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rows[k], "above " + std::to_string(k));
    for (int k = 0; k < 20; ++k) {
        const std::string text = "line " + std::to_string(k);
        // Row index 4 is the fifth line and shows 5; indexes 0 to 3 show their text alone. The
        // offset of 3 skips the rows taken over from the section above.
        EXPECT_EQ(rows[3 + k], (k + 1) % 5 == 0 ? std::to_string(k + 1) + "\t" + text : text) << k;
    }
    // A bare row keeps its own place (the body column at 72), a numbered one starts at its number.
    EXPECT_FLOAT_EQ(page.sections[1].flow_objects[3].get_text()->left_indent, 72.0f - kMargin);
    // Flow object 7 is the three rows above plus index 4, the first row with a number, so it
    // starts at 50 less 48.
    EXPECT_FLOAT_EQ(page.sections[1].flow_objects[7].get_text()->left_indent, 2.0f);
}

// ---- labels and list prefixes ----

ListObject word_list(const std::vector<std::vector<int32_t>>& paths, const std::vector<std::string>& markers,
                     LevelNumFmt kind = kNumFmtDecimal) {
    ListObject list;
    // The markers decide how many items there are. Texts, markers and infos are filled in step, so
    // one index stands for the same item in all three.
    for (std::size_t k = 0; k < markers.size(); ++k) {
        PageObject marker = text_block({{markers[k], 100.0f + 12.0f * static_cast<float>(k)}}, 60.0f);
        PageObject body = text_block({{"body", 100.0f + 12.0f * static_cast<float>(k)}}, 90.0f);
        list.marker_texts.push_back(std::move(*marker.get_text()));
        list.item_texts.push_back(std::move(*body.get_text()));
        ListItemInfo info;
        info.marker_kind = kind;
        // `paths` may be shorter than `markers`; an item beyond its end has no numbering path,
        // which the label test uses to fall back on the marker text.
        if (k < paths.size()) info.numbering_values = paths[k];
        list.item_infos.push_back(info);
    }
    return list;
}

TEST(WordExportContent, ListLabels) {
    struct Case {
        std::vector<int32_t> path;
        std::string marker, expected;
    };
    // A numbering path wins over the marker text: {3} gives "3. " although the marker reads "iii",
    // and {1, 2} gives "1.2 " with no dot at the end. Without a path the marker is used and gets a
    // blank unless it ends in white space already, as "c)\t" does. An empty marker stays empty,
    // with no lone blank.
    const Case cases[] = {
        {{3}, "iii", "3. "}, {{1, 2}, "a", "1.2 "}, {{}, "(b)", "(b) "}, {{}, "c)\t", "c)\t"}, {{}, "", ""},
    };
    for (const Case& c : cases) {
        const ListObject list = word_list({c.path}, {c.marker});
        EXPECT_EQ(quarnel::core::docx_list_label(list, 0), c.expected) << c.marker;
    }
    // An index past the last item gives an empty label.
    EXPECT_EQ(quarnel::core::docx_list_label(word_list({}, {"x"}), 5), "");
}

TEST(WordExportContent, OnlyItemOfAListNumberedInWordsCarriesItsMarker) {
    struct Case {
        const char* name;
        LevelNumFmt kind;
        int items;
        bool prefixed;
    };
    const Case cases[] = {
        {"cardinal text", kNumFmtCardinalText, 1, true},
        {"ordinal text", kNumFmtOrdinalText, 1, true},
        {"decimal", kNumFmtDecimal, 1, false},
        {"two items", kNumFmtCardinalText, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> markers = {"First"};
        // With a second item the first is still the one judged: its body must stay without the
        // marker.
        if (c.items == 2) markers.push_back("Second");
        auto list = std::make_unique<ListObject>(word_list({}, markers, c.kind));
        PageObject block(kOrderedList, Rect{60.0f, 100.0f, 200.0f, 124.0f}, 0.9f);
        block.content = std::move(list);
        Section section;
        section.column_count = 2;
        section.columns.resize(2);
        // The list stands in the second column beside an empty first one, so there is nothing to
        // pair it with. It is changed in place, which is why the result is read from the column
        // and not from the flow objects.
        section.columns[1].objects.push_back(std::move(block));
        Page page = page_of({section});
        quarnel::core::materialize_docx_export_content(page);
        const ListObject& out = *page.sections[0].columns[1].objects[0].get_list();
        const std::vector<std::string> expected =
            c.prefixed ? std::vector<std::string>{"First", "body"} : std::vector<std::string>{"body"};
        EXPECT_EQ(span_texts(out.item_texts[0].lines[0]), expected);
    }
}

TEST(WordExportContent, SeveralLabelsHangInFrontOfTheirParagraphs) {
    Section section;
    section.column_count = 2;
    Column labels, bodies;
    labels.rect = Rect{72.0f, 100.0f, 90.0f, 160.0f};
    bodies.rect = Rect{96.0f, 100.0f, 540.0f, 160.0f};
    for (int k = 0; k < 3; ++k) {
        const float y = 100.0f + 24.0f * static_cast<float>(k);
        labels.objects.push_back(text_block({{std::to_string(k + 1) + ".", y}}, 72.0f));
        // Each body has two lines of 12, which fills the 24 points to the next label, so a label
        // is level with the first line of its own body only.
        bodies.objects.push_back(text_block({{"item " + std::to_string(k), y}, {"more", y + 12.0f}}, 96.0f));
    }
    section.columns = {std::move(labels), std::move(bodies)};
    Page page = page_of({section});
    // The margin is moved to the labels' x, so a label's own indent is 0 and the 24 expected below
    // for hang, indent and tab stop is just 96 less 72.
    page.margin_left = 72.0f;
    quarnel::core::materialize_docx_export_content(page);
    const Section& out = page.sections[0];
    ASSERT_EQ(out.export_mode, kSectionExportFlow);
    ASSERT_EQ(out.flow_objects.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const TextObject& text = *out.flow_objects[static_cast<std::size_t>(k)].get_text();
        EXPECT_EQ(span_texts(text.lines[0]),
                  (std::vector<std::string>{std::to_string(k + 1) + ".", "item " + std::to_string(k)}));
        // The builder returns the label's place as the left indent, 12 in its own test. After the
        // page pass the indent is that place plus the hang, here 0 + 24, so the first line hangs
        // back to the label.
        EXPECT_FLOAT_EQ(text.hanging_indent, 24.0f);
        // Word's left indent: the later lines at the body column (96), the first at the label.
        EXPECT_FLOAT_EQ(text.left_indent, 24.0f);
        EXPECT_EQ(text.tab_stops.count(24.0f), 1u);
    }
}

}  // namespace
