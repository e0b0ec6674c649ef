// Word's tab stops of a paragraph: one tab per gap Word keeps, the stop where the text after it
// starts in whole twips, gaps found by Word's advances in recognised lines, and the splitting of
// spans that hide a tab gap.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../layout/paragraph_fixtures.h"
#include "formats/word/analysis/word_analysis_steps.h"
#include "formats/word/analysis/word_tab_stops.h"
#include "layout_needs_cases.h"
#include "paragraphs/text_parser.h"

namespace {

using olvan::common::LayoutNeeds;
using namespace paragraph_test;
using quarnel::core::TextParser;

const Rect kColumn(100.0f, 50.0f, 500.0f, 800.0f);

// Word's page flow with Word's steps, as the Word format hands it to the analysis.
const LayoutNeeds kWordFlowNeeds = [] {
    LayoutNeeds needs = qel_test::kWordFlowNeeds;
    needs.steps = &quarnel::core::word_analysis_steps();
    return needs;
}();

// "Name" and "Value" in 10 pt text; Value's glyphs start `box_gap` after Name's last box and its
// first origin `origin_gap` after Name's last origin.
TextLine name_value(float box_gap, float origin_gap, float top = 100.0f) {
    TextSpan name = span_at("Name", 100.0f, top);  // last glyph box 115..120, origin 115
    TextSpan value = span_at("Value", 120.0f + box_gap, top);
    const float shift = 115.0f + origin_gap - value.chars[0].origin.x;
    for (auto& c : value.chars) c.origin.x += shift;
    return line_of({name, value});
}

// Word places one stop per tabbed span, at the first origin of the text after the gap (the rule
// every format shares places it at the span's box).
TEST(WordTabStops, NameValueBecomesATabbedRowWithAStopAtItsOrigin) {
    TextObject text = block_of({name_value(20.0f, 40.0f)});
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true);
    ASSERT_EQ(text.lines[0].spans.size(), 2u);
    const TextSpan& value = text.lines[0].spans[1];
    EXPECT_EQ(value.tab_count, 1);
    EXPECT_TRUE(value.is_tab);
    EXPECT_EQ(text.tab_stops, (std::set<float>{55.0f}));
}

// The span with a space the text layer inferred after it, where the text layer puts it.
TextSpan with_inferred_blank(TextSpan span) {
    Char space = span.chars.back();
    space.unicode = ' ';
    space.is_generated_space = true;
    space.box.left = space.box.right + 0.001f;
    space.box.right = space.box.left + 2.5f;
    span.chars.push_back(space);
    span.text += " ";
    span.bbox = union_char_boxes(span.chars);
    return span;
}

// A label ("toprule") in the margin, an inferred blank, then the line's text at 158.
TextLine labelled_line(const std::string& label, float top) {
    return line_of({with_inferred_blank(span_at(label, 100.0f - 5.0f * static_cast<float>(label.size()), top)),
                    span_at("In the simplest of cases", 158.0f, top)});
}

// Labels set in the margin on lines of a paragraph whose text starts at 158: in Word each label
// line reads label, tab, text, with the stop where the text starts. The same rows in a table cell
// (columns of a row read as one cell) keep the inferred blank and no tab. Further on in a line
// (the columns of a table row set as text) every inferred blank across a wide gap is a tab too,
// each with the stop where its column starts: a blank there ran the column on behind the one
// before it.
TEST(WordTabStops, MarginLabelsBeforeTheTextAreTabsOutsideTableCells) {
    TextObject row =
        block_of({line_of({with_inferred_blank(span_at("dvips", 100.0f, 100)),
                           with_inferred_blank(span_at("2015/12/30", 158.0f, 100)), span_at("d", 260.0f, 100)})});
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &row, nullptr, true, true);
    ASSERT_EQ(row.lines[0].spans.size(), 3u);
    EXPECT_EQ(row.lines[0].spans[1].tab_count, 1);
    EXPECT_EQ(row.lines[0].spans[2].tab_count, 1);
    EXPECT_EQ(row.tab_stops, (std::set<float>{58.0f, 160.0f}));  // from the column's edge at 100

    for (const bool cell : {false, true}) {
        TextObject text = block_of({labelled_line("toprule", 100), labelled_line("midrule", 114),
                                    line_of({span_at("we finish off with", 158.0f, 128)})});
        TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true, cell);
        for (int row : {0, 1}) {
            ASSERT_EQ(text.lines[row].spans.size(), 2u) << row;
            EXPECT_EQ(text.lines[row].spans[1].tab_count, cell ? 0 : 1) << row << " cell " << cell;
        }
        if (cell) {
            EXPECT_TRUE(text.tab_stops.empty());
        } else {
            ASSERT_EQ(text.tab_stops.size(), 1u);
            EXPECT_FLOAT_EQ(*text.tab_stops.begin(), 58.0f);  // the text's first origin from the column edge
        }
    }
}

// Word never places a stop for a line start, however far in the line starts.
TEST(WordTabStops, NoStopForALineStart) {
    TextObject text = block_of({line_lr(100, 400, 100), line_of({span_at("indented", 130.4f, 114)}),
                                line_of({span_at("slightly", 105.0f, 128)})});
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true);
    EXPECT_TRUE(text.tab_stops.empty());
}

// A null text, or one without lines, keeps what it has (the Word pass would clear the stops).
TEST(WordTabStops, NullAndEmptyBlocksAreLeftAlone) {
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, nullptr, nullptr, true, true);
    quarnel::core::process_docx_tab_stops_after_object_merges(kColumn, nullptr, nullptr, true, true);
    TextObject empty;
    empty.tab_stops = {12.0f};
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &empty, nullptr, true, true);
    quarnel::core::process_docx_tab_stops_after_object_merges(kColumn, &empty, nullptr, true, true);
    EXPECT_EQ(empty.tab_stops, (std::set<float>{12.0f}));
}

TEST(WordTabStops, StopsAreWholeTwips) {
    TextObject text = block_of({name_value(20.0f, 40.0f)});
    const float shift = 172.37f - text.lines[0].spans[1].chars[0].origin.x;
    for (auto& c : text.lines[0].spans[1].chars) c.origin.x += shift;
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true);
    ASSERT_EQ(text.tab_stops.size(), 1u);
    EXPECT_NEAR(*text.tab_stops.begin(), 72.35f, 1e-4f);
    // A second pass gives the same stops.
    quarnel::core::process_docx_tab_stops_after_object_merges(kColumn, &text, nullptr, true, true);
    ASSERT_EQ(text.tab_stops.size(), 1u);
    EXPECT_NEAR(*text.tab_stops.begin(), 72.35f, 1e-4f);
}

// A recognised span from text where '\t' is a tab.
TextSpan ocr_span(const std::string& text) {
    TextSpan s = span_at(text, 100.0f, 100.0f, 10.0f);
    s.is_ocr = true;
    s.ocr_line_id = 7;
    return s;
}

std::vector<std::string> texts(const TextLine& line) {
    std::vector<std::string> out;
    for (const auto& s : line.spans) out.push_back(s.text);
    return out;
}

TEST(WordTabGapSplitting, RecognisedSpansAreCutAtTabsAndBlanks) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
        std::vector<int> tabs;
    };
    const std::vector<Case> cases = {
        {"A\tB", {"A", "B"}, {0, 1}},          {"A\t\tB", {"A", "B"}, {0, 2}}, {"A B", {"A", " ", "B"}, {0, 0, 0}},
        {"A\t B", {"A", " ", "B"}, {0, 1, 0}}, {"AB\t", {"AB"}, {0}},
    };
    for (const auto& c : cases) {
        TextObject text = block_of({line_of({ocr_span(c.text)})});
        TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, false, true);
        EXPECT_EQ(texts(text.lines[0]), c.pieces) << c.text;
        std::vector<int> tabs;
        for (const auto& s : text.lines[0].spans) tabs.push_back(s.tab_count);
        EXPECT_EQ(tabs, c.tabs) << c.text;
    }
}

TEST(WordTabStops, PredictionFindsGapsThatBlanksHideInRecognisedLines) {
    // "Name   Value" recognised as one line: Word sets the three blanks 2.5 points wide each, so
    // "Value" starts 7.5 points (more than half an em) right of where Word's pen would be.
    const quarnel::core::DocxTabAdvancePredictor predictor{[](const TextSpan&) { return 2.5f; }};
    struct Case {
        const char* name;
        bool with_predictor;
        AlignmentType alignment;
        bool pdf_span_on_the_line;
        bool tab;
    };
    const std::vector<Case> cases = {
        {"predicted", true, kAlignLeft, false, true},
        {"no predictor", false, kAlignLeft, false, false},
        {"centred paragraph", true, kAlignCenter, false, false},
        {"a PDF span on the line", true, kAlignLeft, true, false},
    };
    for (const auto& c : cases) {
        TextSpan ocr = span_at("Name   Value", 100.0f, 100.0f, 5.0f);
        ocr.is_ocr = true;
        ocr.ocr_line_id = 3;
        std::vector<TextSpan> spans = {ocr};
        if (c.pdf_span_on_the_line) spans.push_back(span_at("x", 300.0f, 100.0f));
        TextObject text = block_of({line_of(spans)});
        text.horizontal_alignment = c.alignment;
        quarnel::core::process_docx_tab_stops_after_object_merges(kColumn, &text,
                                                                  c.with_predictor ? &predictor : nullptr, true, true);
        const auto& line = text.lines[0];
        auto value =
            std::find_if(line.spans.begin(), line.spans.end(), [](const TextSpan& s) { return s.text == "Value"; });
        ASSERT_NE(value, line.spans.end()) << c.name;
        EXPECT_EQ(value->tab_count > 0, c.tab) << c.name;
        EXPECT_EQ(text.tab_stops.count(35.0f) == 1, c.tab) << c.name;  // at Value's origin
    }
}

TEST(WordTabGapSplitting, PdfSpanIsCutAtAWideInternalGapWhereWordKeepsTheRows) {
    // In 10 pt text: origins jump by 20 and boxes by 13 (or 11). With a second line, the first
    // either ends in a break (Word keeps both rows) or flows on into it.
    enum Rows { kOne, kBroken, kFlowing };
    auto jump = [](float box_gap, Rows rows, const char* font, bool superscript) {
        TextSpan s = span_at("Labelvalue", 100.0f, 100.0f);
        for (size_t i = 5; i < s.chars.size(); ++i) {
            s.chars[i].box.left += box_gap;
            s.chars[i].box.right += box_gap;
            s.chars[i].origin.x += 15.0f;
        }
        s.bbox = union_char_boxes(s.chars);
        s.style.font_name = font;
        s.style.superscript = superscript;
        std::vector<TextLine> lines = {line_of({s})};
        if (rows != kOne) {
            lines.front().is_line_break = rows == kBroken;
            lines.push_back(line_lr(100, 300, 114));
        }
        TextObject text = block_of(lines);
        TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true);
        return texts(text.lines[0]);
    };
    const std::vector<std::string> cut = {"Label", "value"}, whole = {"Labelvalue"};
    EXPECT_EQ(jump(13.0f, kOne, "Arial", false), cut);
    EXPECT_EQ(jump(11.0f, kOne, "Arial", false), whole);
    EXPECT_EQ(jump(13.0f, kBroken, "Arial", false), cut);
    EXPECT_EQ(jump(11.0f, kBroken, "Arial", false), whole);
    // A tab in a paragraph Word reflows would land wherever the line wraps.
    EXPECT_EQ(jump(13.0f, kFlowing, "Arial", false), whole);
    EXPECT_EQ(jump(13.0f, kOne, "Wingdings", false), whole);
    EXPECT_EQ(jump(13.0f, kOne, "Arial", true), whole);
}

// A cell row "text  (note)" whose closing quote and the note's parenthesis are drawn in one font
// reads as a span "' (int " with an inferred blank across the gap: it is cut like a long one, or
// Word stretches the one run across the whole gap. The blank that ends the span parts it from
// the next span and stays; the one before the gap goes with the tab.
TEST(WordTabGapSplitting, ShortSpansAcrossAGapAreCutAndKeepTheirClosingBlank) {
    TextSpan head = span_at("x", 100.0f, 100.0f);
    TextSpan s = span_at("' (int ", 105.0f, 100.0f);
    for (size_t i = 2; i < s.chars.size(); ++i) {
        s.chars[i].box.left += 40.0f;
        s.chars[i].box.right += 40.0f;
        s.chars[i].origin.x += 40.0f;
    }
    s.chars[1].is_generated_space = true;
    s.chars[6].is_generated_space = true;
    s.bbox = union_char_boxes(s.chars);
    TextSpan tail = span_at("models)", 180.0f, 100.0f);
    TextLine first = line_of({head, s, tail});
    first.is_line_break = true;
    TextObject text = block_of({first, line_lr(100, 300, 114)});
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true);
    const TextLine& line = text.lines[0];
    EXPECT_EQ(texts(line), (std::vector<std::string>{"x", "'", "(int ", "models)"}));
    ASSERT_EQ(line.spans.size(), 4u);
    EXPECT_EQ(line.spans[2].tab_count, 1);
    EXPECT_EQ(line.spans[1].tab_count, 0);
}

// A table row set without blanks between its columns reads with a blank the text layer inferred
// for the gap: that blank leaves the gap a tab; a blank the page draws keeps the words together.
TEST(WordTabGapSplitting, AnInferredBlankBeforeAWideGapLeavesItATab) {
    for (const bool inferred : {true, false}) {
        TextSpan s = span_at("per gram 13.65", 100.0f, 100.0f);
        for (size_t i = 9; i < s.chars.size(); ++i) {
            s.chars[i].box.left += 30.0f;
            s.chars[i].box.right += 30.0f;
            s.chars[i].origin.x += 30.0f;
        }
        s.chars[8].is_generated_space = inferred;
        s.bbox = union_char_boxes(s.chars);
        TextObject text = block_of({line_of({s})});
        TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true);
        if (inferred) {
            EXPECT_EQ(texts(text.lines[0]), (std::vector<std::string>{"per gram", "13.65"}));
            EXPECT_EQ(text.lines[0].spans[1].tab_count, 1);
        } else {
            EXPECT_EQ(texts(text.lines[0]), (std::vector<std::string>{"per gram 13.65"}));
        }
    }
}

// A numbered heading set as "6.3.3", a wide gap, then "The " in the same font and "cmyk" in
// another: the cut at the gap takes the blank before the gap away (the tab stands for it), not
// the blank after "The", which is all that parts it from the next font's word.
TEST(WordTabGapSplitting, TheLastPieceKeepsTheBlankBeforeTheNextSpan) {
    // Blanks the text layer inferred, as between the words of a typeset heading.
    TextSpan number = span_at("6.3.3 The ", 100.0f, 100.0f);
    for (size_t i = 6; i < number.chars.size(); ++i) {
        number.chars[i].box.left += 30.0f;
        number.chars[i].box.right += 30.0f;
        number.chars[i].origin.x += 30.0f;
    }
    number.chars[5].is_generated_space = true;
    number.chars[9].is_generated_space = true;
    number.bbox = union_char_boxes(number.chars);
    TextSpan word = span_at("cmyk", number.bbox.right + 1.0f, 100.0f);
    word.style.font_name = "Courier";
    TextObject text = block_of({line_of({number, word})});
    TextParser::parse_tab_stop(kColumn, kWordFlowNeeds, &text, nullptr, true, true);
    EXPECT_EQ(texts(text.lines[0]), (std::vector<std::string>{"6.3.3", "The ", "cmyk"}));
    ASSERT_EQ(text.lines[0].spans.size(), 3u);
    EXPECT_EQ(text.lines[0].spans[1].tab_count, 1);
    EXPECT_EQ(text.lines[0].spans[2].tab_count, 0);
}

}  // namespace
