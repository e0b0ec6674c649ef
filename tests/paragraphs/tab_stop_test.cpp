// Tab gaps, tab counts and tab stops by the rule every format shares, and a format's own rule
// taking over.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../layout/paragraph_fixtures.h"
#include "layout_needs_cases.h"
#include "model/analysis_steps.h"
#include "paragraphs/text_parser.h"

namespace {

using olvan::common::LayoutNeeds;
using qel_test::kFlowingNeeds;
using namespace paragraph_test;
using quarnel::core::TextParser;

const Rect kColumn(100.0f, 50.0f, 500.0f, 800.0f);

// "Name" and "Value" in 10 pt text; Value's glyphs start `box_gap` after Name's last box and its
// first origin `origin_gap` after Name's last origin.
TextLine name_value(float box_gap, float origin_gap, float top = 100.0f) {
    TextSpan name = span_at("Name", 100.0f, top);  // last glyph box 115..120, origin 115
    TextSpan value = span_at("Value", 120.0f + box_gap, top);
    const float shift = 115.0f + origin_gap - value.chars[0].origin.x;
    for (auto& c : value.chars) c.origin.x += shift;
    return line_of({name, value});
}

TEST(TabStops, NameValueBecomesATabbedRowWithAStop) {
    TextObject text = block_of({name_value(20.0f, 40.0f)});
    TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &text, nullptr, true, true);
    ASSERT_EQ(text.lines[0].spans.size(), 2u);
    EXPECT_EQ(text.lines[0].spans[1].tab_count, 1);
    ASSERT_EQ(text.tab_stops.size(), 1u);
    EXPECT_FLOAT_EQ(*text.tab_stops.begin(), 40.0f);  // its box left from the column edge
}

TEST(TabStops, GapTests) {
    struct Case {
        const char* name;
        float box_gap, origin_gap;
        int authored_space;  // 0 none, 1 authored, 2 generated
        bool after_name;     // the space ends Name instead of starting Value
        bool tab;
    };
    const std::vector<Case> cases = {
        {"wide gap", 20, 40, 0, false, true},
        {"box gap 11 is below 1.2 em", 11, 40, 0, false, false},
        {"origins only 14 apart", 20, 14, 0, false, false},
        {"authored space at the boundary", 20, 40, 1, false, false},
        {"generated space at the boundary", 20, 40, 2, false, true},
        {"authored space ending Name", 20, 40, 1, true, false},
        // The blank the text layer inferred joins the words (Word passes over it outside a
        // table cell: see the margin labels below).
        {"generated space ending Name", 20, 40, 2, true, false},
    };
    for (const auto& c : cases) {
        TextLine line = name_value(c.box_gap, c.origin_gap);
        if (c.authored_space) {
            auto& chars = line.spans[c.after_name ? 0 : 1].chars;
            Char space = c.after_name ? chars.back() : chars.front();
            space.unicode = ' ';
            space.is_generated_space = c.authored_space == 2;
            if (c.after_name) {
                space.box.left = space.box.right + 0.001f;  // where the text layer puts it
                space.box.right = space.box.left + 2.5f;
                chars.push_back(space);
            } else {
                chars.insert(chars.begin(), space);  // first visible stays 'V'
            }
        }
        TextObject text = block_of({line});
        TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &text, nullptr, true, true);
        EXPECT_EQ(text.lines[0].spans[1].tab_count > 0, c.tab) << c.name;
    }
}

TEST(TabStops, StopsFromLineStarts) {
    // A paragraph flush with its column; a line whose first span starts 30.4 points in.
    TextObject text = block_of({line_lr(100, 400, 100), line_of({span_at("indented", 130.4f, 114)}),
                                line_of({span_at("slightly", 105.0f, 128)})});
    TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &text, nullptr, true, true);
    ASSERT_EQ(text.tab_stops.size(), 1u);
    EXPECT_FLOAT_EQ(*text.tab_stops.begin(), 30.0f);  // 5 points in makes no stop
}

TEST(TabStops, NearbyCandidatesCollapse) {
    auto stops_for = [](float second_left) {
        TextObject text = block_of(
            {line_lr(100, 400, 100), line_of({span_at("a", 200.0f, 114)}), line_of({span_at("b", second_left, 128)})});
        TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &text, nullptr, true, true);
        return std::vector<float>(text.tab_stops.begin(), text.tab_stops.end());
    };
    EXPECT_EQ(stops_for(201.6f), (std::vector<float>{100.0f}));
    EXPECT_EQ(stops_for(203.0f), (std::vector<float>{100.0f, 103.0f}));
}

TEST(TabStops, TabCountStepsOverStops) {
    // Stops 100, 200, 300 from the column edge; a gap from 150 to 300 crosses two of them.
    TextObject text = block_of({line_lr(100, 400, 100), line_of({span_at("a", 200, 114)}),
                                line_of({span_at("b", 300, 128)}), line_of({span_at("c", 400, 142)})});
    TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &text, nullptr, true, true);
    ASSERT_EQ(text.tab_stops.size(), 3u);
    TextObject row = text;
    // "abcdefghij" ends at 250 (150 from the column edge); "later" starts at 400 (stop 300).
    row.lines = {line_of({span_at("abcdefghij", 200.0f, 156), span_at("later", 400.0f, 156)})};
    TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &row, nullptr, true, false);
    EXPECT_EQ(row.lines[0].spans[1].tab_count, 2);
}

TEST(TabStops, CodeBlocksUseWholePointStops) {
    TextObject code = block_of({line_lr(100, 400, 100), line_of({span_at("x = 1", 144.7f, 114)})});
    code.type = kCode;
    TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &code, nullptr, true, true);
    ASSERT_EQ(code.tab_stops.size(), 1u);
    EXPECT_FLOAT_EQ(*code.tab_stops.begin(), 44.0f);
    EXPECT_EQ(code.lines[1].spans[0].tab_count, 1);
}

TEST(TabStops, NullAndEmptyBlocksAreLeftAlone) {
    TextParser::parse_tab_stop(kColumn, kFlowingNeeds, nullptr, nullptr, true, true);
    TextObject empty;
    empty.tab_stops = {12.0f};
    TextParser::parse_tab_stop(kColumn, kFlowingNeeds, &empty, nullptr, true, true);
    EXPECT_EQ(empty.tab_stops, (std::set<float>{12.0f}));
}

// A format's own tab rule: records what it was handed and, when it takes the paragraph, places
// one stop of its own.
class OwnTabRule final : public olvan::common::AnalysisSteps {
public:
    explicit OwnTabRule(bool takes) : takes_(takes) {}
    bool set_tab_stops(const Rect& /*column*/, TextObject& text, const std::function<float(const TextSpan&)>& measure,
                       bool allow_ocr_tab_gaps, bool split_tab_gaps, bool table_cell) const override {
        measured = measure ? measure(text.lines[0].spans[0]) : -1.0f;
        flags = {allow_ocr_tab_gaps, split_tab_gaps, table_cell};
        if (takes_) text.tab_stops = {7.0f};
        return takes_;
    }
    mutable float measured = 0.0f;
    mutable std::vector<bool> flags;

private:
    bool takes_;
};

// The tab stops follow the format's steps when they take the paragraph (nothing of the shared
// rule is added), and the shared rule when they leave it; the steps get the predictor's measure
// and the caller's flags.
TEST(TabStops, FormatStepsTakeOverTheStops) {
    const quarnel::core::DocxTabAdvancePredictor predictor{[](const TextSpan&) { return 2.5f; }};
    for (const bool takes : {true, false}) {
        const OwnTabRule rule(takes);
        LayoutNeeds needs = kFlowingNeeds;
        needs.steps = &rule;
        TextObject text = block_of({name_value(20.0f, 40.0f)});
        TextParser::parse_tab_stop(kColumn, needs, &text, &predictor, false, true, true);
        EXPECT_FLOAT_EQ(rule.measured, 2.5f);
        EXPECT_EQ(rule.flags, (std::vector<bool>{false, true, true}));
        EXPECT_EQ(text.tab_stops, takes ? std::set<float>{7.0f} : std::set<float>{40.0f}) << takes;
        EXPECT_EQ(text.lines[0].spans[1].tab_count, takes ? 0 : 1) << takes;
    }
    // Without a predictor the steps get an empty measure.
    const OwnTabRule rule(true);
    LayoutNeeds needs = kFlowingNeeds;
    needs.steps = &rule;
    TextObject text = block_of({name_value(20.0f, 40.0f)});
    TextParser::parse_tab_stop(kColumn, needs, &text, nullptr, true, true);
    EXPECT_FLOAT_EQ(rule.measured, -1.0f);
}

}  // namespace
