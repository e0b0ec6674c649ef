// Text lines from spans: the page, region and cell builders, the clean-up (scripts, repairs,
// same-style joins) and the small line predicates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "layout/algorithm.h"
#include "line_fixtures.h"

namespace {

using namespace line_test;
using quarnel::utils::QELAlgorithm;
namespace qu = quarnel::utils;

std::vector<std::string> line_strings(const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.get_text());
    return out;
}

TEST(PageLines, RowsInReadingOrderAndColumnsApart) {
    // Two columns of two rows each, spans handed over in a scrambled order.
    std::vector<TextSpan> spans{
        span("right2", 300, 114), span("left1 ", 50, 100), span("more", 83, 100),
        span("right1", 300, 100), span("left2", 50, 114),
    };
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false);
    auto texts = line_strings(lines);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"left1 more", "left2", "right1", "right2"}));
    for (const auto& l : lines) EXPECT_TRUE(l.bbox.is_valid());
    std::vector<TextSpan> none;
    EXPECT_TRUE(QELAlgorithm::merge_pdf_spans_to_text_lines(none, false).empty());
}

TEST(PageLines, SpanOverTwoRowsIsCutInTwo) {
    // One span whose glyphs stand on two rows 20 points apart.
    TextSpan s = span("abcd", 0, 100);
    for (std::size_t i = 2; i < 4; ++i) {
        s.chars[i].box = Rect(10.0f * (i - 2), 120, 10.0f * (i - 2) + 5, 130);
        s.chars[i].origin = Point{10.0f * (i - 2), 128};
    }
    s.bbox = union_char_boxes(s.chars);
    std::vector<TextSpan> spans{s};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].get_text(), "ab");
    EXPECT_EQ(lines[1].get_text(), "cd");
}

TEST(PageLines, SuperscriptLineJoinsItsHost) {
    // A footnote mark at 60% of the host size, raised and touching the last word.
    std::vector<TextSpan> spans{span("note", 0, 100, 10), span("1", 20, 97, 6)};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].spans.size(), 2u);
    EXPECT_EQ(lines[0].get_text(), "note1");
    EXPECT_TRUE(lines[0].spans[1].style.superscript);
    EXPECT_FLOAT_EQ(lines[0].spans[1].style.font_size, 10.0f);  // takes its neighbour's size
}

TEST(PageLines, DropCapStaysItsOwnLine) {
    TextSpan cap = make_span({"W", 0, 100, 30, 20});
    std::vector<TextSpan> spans{cap, span("hen the", 21, 100, 10)};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false);
    EXPECT_EQ(lines.size(), 2u);
}

TEST(PageLines, OverprintedBoldSimulationFolds) {
    // Bold simulated by painting the word twice, 0.3 points apart.
    TextSpan first = span("bold", 0, 100);
    TextSpan second = make_span({"bold", 0.3f, 100, 10});
    for (auto& c : second.chars) c.source_index = -1;
    std::vector<TextSpan> spans{first, second};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].spans.size(), 1u);
    EXPECT_EQ(lines[0].get_text(), "bold");
    // A doubled letter of the source (consecutive source indices) stays.
    TextSpan doubled = span("ll", 0, 100);
    doubled.chars[1].box = doubled.chars[0].box;
    doubled.chars[0].source_index = 4;
    doubled.chars[1].source_index = 5;
    EXPECT_FALSE(qu::is_duplicate_overlay_char(doubled.chars[0], doubled.chars[1]));
}

TEST(PageLines, OverprintRemovalKeepsOtherCodePoints) {
    // "ab" painted twice 0.3 points apart, an "x" painted over the "a", and two glyphs without a
    // code point on the same spot: only the second "a" and "b" are overprints.
    TextSpan first = span("ab", 0, 100);
    TextSpan again = make_span({"ab", 0.3f, 100, 10});
    TextSpan cross = make_span({"x", 0.1f, 100, 10});
    TextSpan unknown = make_span({"??", 40, 100, 10});
    std::vector<Char> chars = first.chars;
    for (const TextSpan* s : {&again, &cross, &unknown}) {
        for (Char c : s->chars) {
            c.source_index = -1;
            chars.push_back(c);
        }
    }
    chars[6].box = chars[5].box;
    chars[5].unicode = 0;
    chars[6].unicode = 0;
    qu::remove_duplicate_overlay_chars(chars);
    std::string kept;
    for (const Char& c : chars) kept += c.unicode == 0 ? '?' : static_cast<char>(c.unicode);
    EXPECT_EQ(kept, "abx??");
}

// The overprint removal keeps exactly the glyphs that no kept glyph before them overprints:
// dot leaders, glyphs painted twice a fraction of a point apart, neighbours just past the
// tolerances, boxes without a size, and boxes out at huge or endless coordinates.
TEST(PageLines, OverprintRemovalMatchesTheGlyphByGlyphTest) {
    uint32_t state = 12345;
    const auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<Char> chars;
        // Short runs and long ones (listings, leaders), which are searched differently.
        const int count = 2 + static_cast<int>(next(round % 3 == 0 ? 400 : 60));
        float x = static_cast<float>(next(500));
        float w = 1.0f, h = 2.0f;
        const bool ordered = round % 4 == 1;
        for (int i = 0; i < count; ++i) {
            Char c;
            // Mostly the next place along the line; now and then the glyph before again near its
            // place (in some runs never back along the line, nor out of the ordinary below).
            const bool repeat = i > 0 && next(4) == 0;
            float step = w + 0.05f * static_cast<float>(next(40));
            if (repeat) {
                c.unicode = chars.back().unicode;
                step = ordered ? 0.1f * static_cast<float>(next(5)) : 0.1f * static_cast<float>(next(20)) - 1.0f;
            } else {
                c.unicode = ".a "[next(3)];
                w = 0.5f + 0.25f * static_cast<float>(next(24));
                h = 2.0f + static_cast<float>(next(10));
            }
            x = std::max(0.0f, x + step);
            const float y = 100.0f + 0.2f * static_cast<float>(next(5));
            c.box = olvan::common::Rect{x, y, x + w, y + h};
            switch (ordered ? 40 : next(40)) {
                case 0:
                    c.box = olvan::common::Rect{x, y, x, y + h};
                    break;  // no width
                case 1:
                    c.box = olvan::common::Rect{x + 2e5f, y, x + 2e5f + w, y + h};
                    break;  // far out
                case 2:
                    c.box.right = std::numeric_limits<float>::infinity();
                    break;
                case 3:
                    c.box.left = -3e5f;
                    break;  // reaching far back
                default:
                    break;
            }
            c.source_index = next(3) == 0 ? -1 : i;
            chars.push_back(c);
        }
        std::vector<Char> expected;
        for (const Char& c : chars) {
            const bool duplicate = std::any_of(expected.begin(), expected.end(),
                                               [&c](const Char& k) { return qu::is_duplicate_overlay_char(k, c); });
            if (c.unicode == 0 || !duplicate) expected.push_back(c);
        }
        std::vector<Char> got = chars;
        qu::remove_duplicate_overlay_chars(got);
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].unicode, expected[i].unicode) << "round " << round << " glyph " << i;
            EXPECT_EQ(got[i].box.left, expected[i].box.left) << "round " << round << " glyph " << i;
            EXPECT_EQ(got[i].source_index, expected[i].source_index) << "round " << round << " glyph " << i;
        }
    }
}

TEST(RegionLines, RowsAndTopDownColumns) {
    std::vector<TextSpan> spans{span("second", 0, 114), span("first", 0, 100), span("line", 30, 100.5f)};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(spans, false);
    // "line" starts half an em after "first": the joined run keeps the word space.
    EXPECT_EQ(line_strings(lines), (std::vector<std::string>{"first line", "second"}));
    EXPECT_TRUE(spans.empty());  // the spans moved into the lines

    // Two top-down columns: read right to left.
    auto column = [](const std::string& text, float x) {
        TextSpan s;
        s.direction = 2;
        s.style.font_size = 10;
        float y = 100;
        for (char ch : text) {
            Char c;
            c.unicode = ch;
            c.box = Rect(x, y, x + 10, y + 10);
            c.origin = Point{x, y + 8};
            s.chars.push_back(c);
            y += 10;
        }
        s.bbox = union_char_boxes(s.chars);
        return s;
    };
    std::vector<TextSpan> vertical{column("abc", 100), column("def", 130)};
    auto vlines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(vertical, false);
    ASSERT_EQ(vlines.size(), 2u);
    EXPECT_FALSE(vlines[0].is_horizon);
    EXPECT_EQ(vlines[0].get_text(), "def");

    std::vector<TextSpan> invalid(2);
    EXPECT_TRUE(QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(invalid, false).empty());
    EXPECT_TRUE(invalid.empty());
}

TEST(RegionLines, RaisedAndLoweredPiecesStayBetweenTheirNeighbours) {
    // A logo of raised and lowered letters between full-size ones, handed over from right to left
    // with the line below in between: each piece keeps its place in the row.
    std::vector<TextSpan> spans{span("X", 40, 100),
                                span("below", 0, 114),
                                span("E", 35, 102.2f),
                                span("T", 30, 100),
                                make_span({"A", 26.5f, 98.5f, 7}),
                                span("L", 22, 100),
                                span("The ", 0, 100)};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(spans, false);
    EXPECT_EQ(line_strings(lines), (std::vector<std::string>{"The LATEX", "below"}));
}

TEST(RegionLines, ShortInkPiecesOnTheBaselineJoinTheirRow) {
    // Glyph boxes are tight ink boxes: a comma is a 3 pt box at the baseline, a coloured digit a
    // box inside the row's extent. Both sit on the row's baseline and belong to it.
    auto piece = [](const std::string& text, float x, float top, float bottom, float baseline) {
        TextSpan s = span(text, x, top);
        for (Char& c : s.chars) {
            c.box.top = top;
            c.box.bottom = bottom;
            c.origin.y = baseline;
        }
        s.bbox = union_char_boxes(s.chars);
        return s;
    };
    std::vector<TextSpan> spans{
        piece("(0", 0, 140.2f, 150.2f, 147.7f),       piece(", ", 10, 145.0f, 148.0f, 147.7f),
        piece("1", 20, 141.1f, 147.7f, 147.7f),       piece(", 0, 0)", 25, 140.2f, 150.2f, 147.7f),
        piece("dviwindo", 0, 185.0f, 190.8f, 190.7f), piece(", ", 40, 189.6f, 192.6f, 190.7f),
        piece("emtex", 48, 185.2f, 190.8f, 190.7f)};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(spans, false);
    EXPECT_EQ(line_strings(lines), (std::vector<std::string>{"(0, 1, 0, 0)", "dviwindo, emtex"}));

    // A dot without a baseline whose middle lies in the row's body joins it; a short piece on the
    // next row's baseline does not.
    TextSpan dot = piece(".", 60, 186.0f, 188.0f, 0.0f);
    for (Char& c : dot.chars) c.ascent = c.descent = 0.0f;
    const std::vector<TextSpan> row{piece("emtex", 48, 185.2f, 190.8f, 190.7f)};
    const Rect box = row[0].bbox;
    EXPECT_TRUE(qu::small_piece_sits_on_row(row, box, dot));
    EXPECT_FALSE(qu::small_piece_sits_on_row(row, box, piece(",", 60, 190.0f, 193.0f, 193.0f)));
    EXPECT_FALSE(qu::small_piece_sits_on_row(row, box, piece("tall", 60, 184.0f, 196.0f, 190.7f)));
}

TEST(RegionLines, ScriptsOverASubscriptJoinTheirFormula) {
    // A displayed formula x'' + y^2 + z_i^n in tight ink boxes: the raised scripts form a row of
    // their own over the formula, whose z carries its index i right under the power n. The index
    // is the lower half of the stacked pair, not a row under the scripts: they join the formula.
    struct Piece {
        const char* text;
        float x, width, top, bottom, baseline, size;
    };
    auto spans_of = [](const std::vector<Piece>& pieces) {
        std::vector<TextSpan> out;
        for (const Piece& p : pieces) {
            const float advance = p.width / static_cast<float>(std::string(p.text).size());
            TextSpan s = make_span({p.text, p.x, p.top, p.size, advance});
            for (Char& c : s.chars) {
                c.box.top = p.top;
                c.box.bottom = p.bottom;
                c.origin.y = p.baseline;
            }
            s.bbox = union_char_boxes(s.chars);
            out.push_back(s);
        }
        return out;
    };
    std::vector<TextSpan> formula = spans_of({{"x", 173.7f, 4.7f, 492.9f, 497.8f, 497.7f, 10},
                                              {"''", 178.9f, 4.8f, 490.1f, 493.3f, 493.6f, 7},
                                              {"+ ", 187.0f, 6.0f, 492.3f, 497.7f, 497.7f, 10},
                                              {"y", 195.7f, 4.9f, 492.9f, 500.4f, 497.7f, 10},
                                              {"2", 200.8f, 3.4f, 488.8f, 493.6f, 493.6f, 7},
                                              {"+ ", 207.6f, 6.0f, 492.3f, 497.7f, 497.7f, 10},
                                              {"z", 215.8f, 4.1f, 492.9f, 497.8f, 497.7f, 10},
                                              {"n", 220.4f, 3.4f, 490.2f, 493.6f, 493.6f, 7},
                                              {"i", 220.5f, 1.6f, 495.9f, 501.0f, 500.9f, 7}});
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(formula, false);
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(line_strings(lines));
    EXPECT_EQ(lines[0].spans.front().text, "x");

    // A numerator centred over the wider lower row of a fraction set in the formula's line does
    // not start where that row starts: it stays a row of its own.
    std::vector<TextSpan> fraction = spans_of({{"x", 100.0f, 4.7f, 492.9f, 497.8f, 497.7f, 10},
                                               {"= ", 106.0f, 6.0f, 493.6f, 496.4f, 497.7f, 10},
                                               {"a", 117.5f, 3.4f, 490.2f, 493.6f, 493.6f, 7},
                                               {"bcd", 114.0f, 10.2f, 495.9f, 501.0f, 500.9f, 7}});
    lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(fraction, false);
    EXPECT_EQ(lines.size(), 2u) << ::testing::PrintToString(line_strings(lines));
}

TEST(CellLines, AnchorsDecideAndThinSpansLeave) {
    // The leading space of " in" spans 95..100: its left edge is in the cell, its centre is not.
    TextSpan spaced = span(" in", 95, 100);
    std::vector<TextSpan> spans{span("inside", 10, 100), span("outside", 200, 100), spaced,
                                make_span({"thin", 20, 105, 0.1f, 5})};
    auto lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_table(Rect(0, 90, 96, 130), spans);
    EXPECT_EQ(line_strings(lines), (std::vector<std::string>{"inside in"}));
    ASSERT_EQ(spans.size(), 1u);  // "outside" stays; the thin span is gone
    EXPECT_EQ(spans[0].text, "outside");
}

TEST(LineCleanUp, SubscriptSplitOutOfItsSpan) {
    // "H2O" as one span with a lowered, smaller 2.
    TextSpan s = span("H2O", 0, 100);
    Char& two = s.chars[1];
    two.ascent = 5;
    two.descent = -1;
    two.origin.y += 3;
    two.box = Rect(two.box.left, 105, two.box.right, 111);
    s.bbox = union_char_boxes(s.chars);
    TextLine line;
    line.spans = {s};
    line.bbox = s.bbox;
    qu::split_mixed_baseline_subscripts(line);
    ASSERT_EQ(line.spans.size(), 3u);
    EXPECT_TRUE(line.spans[1].style.subscript);
    EXPECT_FLOAT_EQ(line.spans[1].style.baseline_shift, 0.0f);
    // Joiners keep the span whole.
    TextLine joined;
    TextSpan z = s;
    z.chars[2].unicode = 0x200D;
    joined.spans = {z};
    qu::split_mixed_baseline_subscripts(joined);
    EXPECT_EQ(joined.spans.size(), 1u);
}

TEST(LineCleanUp, GlyphLoweredByTheToleranceSplitsOut) {
    // Size 10: the tolerance below the baseline is half a point, bounds included.
    struct Case {
        float lowered;
        std::size_t spans;
    };
    for (const Case c : {Case{0.5f, 3}, Case{0.4f, 1}, Case{0.0f, 1}}) {
        TextSpan s = span("H2O", 0, 100);
        Char& two = s.chars[1];
        two.ascent = 5;
        two.descent = -1;
        two.origin.y += c.lowered;
        two.box = Rect(two.box.left, 102, two.box.right, 108);
        s.bbox = union_char_boxes(s.chars);
        TextLine line;
        line.spans = {s};
        line.bbox = s.bbox;
        qu::split_mixed_baseline_subscripts(line);
        EXPECT_EQ(line.spans.size(), c.spans) << c.lowered;
    }
}

// What the line builder's own clean-up leaves, a second clean-up leaves as it is (the region
// analysis relies on it to skip the second where nothing touched the lines in between).
TEST(LineCleanUp, ASecondCleanUpFindsNothingToDo) {
    auto picture = [](const std::vector<TextLine>& lines) {
        std::string out;
        auto box = [&](const Rect& r) {
            out += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                   std::to_string(r.bottom) + ";";
        };
        for (const TextLine& l : lines) {
            out += "[";
            box(l.bbox);
            for (const TextSpan& s : l.spans) {
                out += s.text + (s.style.subscript ? "_" : "") + (s.style.superscript ? "^" : "") + ":";
                box(s.bbox);
                for (const Char& c : s.chars) box(c.box);
            }
            out += "]";
        }
        return out;
    };
    std::vector<std::vector<TextLine>> sets;
    {
        TextSpan s = span(" H2O ", 0, 100);  // blanks at both ends, a lowered 2
        Char& two = s.chars[2];
        two.origin.y += 3;
        two.box = Rect(two.box.left, 105, two.box.right, 111);
        s.bbox = union_char_boxes(s.chars);
        TextLine line;
        line.spans = {s, span("and", 30, 100), span("more", 47, 100)};  // one style, a word apart
        line.cleanup(false);
        sets.push_back({line});
    }
    {
        TextLine line;
        line.spans = {span("word", 0, 100), span("word", 0.2f, 100.1f)};  // painted twice
        line.cleanup(false);
        TextLine korean;
        korean.spans = {span("\xED\x95\x9C", 0, 130, 12)};
        korean.spans[0].chars.resize(1);
        korean.spans[0].chars[0].unicode = 0xD55C;
        korean.spans[0].bbox = union_char_boxes(korean.spans[0].chars);
        korean.cleanup(false);
        TextLine raised;
        raised.spans = {span("x", 0, 160, 10), span("2", 5, 156, 6)};
        raised.cleanup(false);
        sets.push_back({line, korean, raised});
    }
    for (std::vector<TextLine>& lines : sets) {
        QELAlgorithm::clean_up_textline(lines, false, true, false, false);
        const std::string once = picture(lines);
        QELAlgorithm::clean_up_textline(lines, false, true, false, false);
        EXPECT_EQ(picture(lines), once);
    }
}

TEST(LineCleanUp, SameStyleJoinsAndTabsAndKoreanEnds) {
    TextLine line;
    line.spans = {span("ab", 0, 100, 12), span("cd", 15, 100, 12)};  // 3 points apart
    TextSpan tabbed = span("ef", 28, 100, 12);
    tabbed.tab_count = 1;
    line.spans.push_back(tabbed);
    line.cleanup(false);
    TextLine korean;
    korean.spans = {span("\xED\x95\x9C", 0, 130, 12)};
    korean.spans[0].chars.resize(1);
    korean.spans[0].chars[0].unicode = 0xD55C;
    korean.spans[0].bbox = union_char_boxes(korean.spans[0].chars);
    korean.cleanup(false);
    TextLine last = korean;
    last.spans[0].bbox = Rect(0, 160, 6, 172);
    for (auto& c : last.spans[0].chars) c.box = Rect(0, 160, 6, 172), c.origin.y = 170;
    std::vector<TextLine> lines{line, korean, last};
    QELAlgorithm::clean_up_textline(lines, false, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].spans.size(), 2u);
    EXPECT_EQ(lines[0].spans[0].text, "ab cd");       // a quarter em apart: a word space stays a blank
    EXPECT_EQ(lines[1].get_text(), "\xED\x95\x9C ");  // a space before the next line
    EXPECT_EQ(lines[2].get_text(), "\xED\x95\x9C");   // the last line gets none
}

// Labels of a grid in tiny print laid over a line of text share that line, but runs of one
// style stacked one over the other are not joined: each label keeps its own glyphs in order.
TEST(LineCleanUp, StackedRunsOfOneStyleStayApart) {
    TextLine line;
    line.spans = {span("Some", 0, 100, 10)};
    for (const char* col : {"0", "1"}) {
        for (int row = 0; row < 3; ++row) {
            const float x = col[0] == '0' ? 4.0f : 8.0f;
            line.spans.push_back(
                span(std::string(col) + "," + std::to_string(row), x, 101.0f + 1.5f * static_cast<float>(row), 0.5f));
        }
    }
    line.cleanup(false);
    std::vector<TextLine> lines{line};
    QELAlgorithm::clean_up_textline(lines, false, true);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> labels;
    for (const TextSpan& s : lines[0].spans) labels.push_back(s.text);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"0,0", "0,1", "0,2", "1,0", "1,1", "1,2", "Some"}));
}

TEST(LineCleanUp, CircledNumberAndQuoteRaises) {
    auto raised_line = [](int32_t cp, float size) {
        TextLine line;
        line.spans = {span("word", 0, 100, 10), span("x", 20, 92, size)};
        line.spans[1].chars[0].unicode = cp;
        line.spans[1].chars[0].box = Rect(20, 92, 25, 92 + size);
        line.spans[1].bbox = line.spans[1].chars[0].box;
        line.cleanup(false);
        std::vector<TextLine> lines{line};
        QELAlgorithm::clean_up_textline(lines, false, false, false, true);
        return lines[0];
    };
    const TextLine circled = raised_line(0x2460, 6);
    EXPECT_TRUE(circled.spans[1].style.superscript);
    const TextLine quote = raised_line(0x27, 6);
    EXPECT_FALSE(quote.spans[1].style.superscript);
}

TEST(LinePredicates, LastSpaceAndNumbers) {
    auto line_of = [](const std::string& a, const std::string& b) {
        TextLine l;
        l.spans.push_back(span(a, 0, 100));
        if (!b.empty()) l.spans.push_back(span(b, 40, 100));
        return l;
    };
    EXPECT_TRUE(QELAlgorithm::is_line_need_last_space(line_of("word.", "")));
    EXPECT_FALSE(QELAlgorithm::is_line_need_last_space(line_of("page 7.", "")));
    EXPECT_TRUE(QELAlgorithm::is_line_need_last_space(line_of("word", ".")));
    EXPECT_FALSE(QELAlgorithm::is_line_need_last_space(line_of(".", "")));
    EXPECT_FALSE(QELAlgorithm::is_line_need_last_space(line_of("x-", "")));
    TextLine vertical = line_of("word", "");
    vertical.is_horizon = false;
    EXPECT_FALSE(QELAlgorithm::is_line_need_last_space(vertical));

    for (const char* yes : {"12.5", "7 ", "0"}) EXPECT_TRUE(QELAlgorithm::string_is_number(yes)) << yes;
    for (const char* no : {"", ".5", "5.", "1.2.3", " 7", "1e3"})
        EXPECT_FALSE(QELAlgorithm::string_is_number(no)) << no;
}

TEST(RowPredicates, PenStreamsAndSinking) {
    const TextSpan stream = span("abc", 0, 100);  // origins 0, 5, 10
    EXPECT_TRUE(qu::pen_origin_falls_inside_pen_stream(stream, span("x", 3, 100)));
    EXPECT_FALSE(qu::pen_origin_falls_inside_pen_stream(stream, span("x", 10, 100)));
    EXPECT_FALSE(qu::pen_origin_falls_inside_pen_stream(span("a", 0, 100), span("x", 0, 100)));
    TextLine line;
    line.spans = {stream, span("x", 3, 100)};
    EXPECT_TRUE(QELAlgorithm::span_is_row_overprint(line, line.spans[1]));

    const std::vector<TextSpan> row{span("row", 0, 100)};
    EXPECT_TRUE(qu::span_sinks_below_row(row, row[0].bbox, span("low", 20, 111)));
    EXPECT_FALSE(qu::span_sinks_below_row(row, row[0].bbox, span("same", 20, 101)));
}

}  // namespace
