// Line breaks by the rule every format shares, and a format's own rule taking over.

#include <gtest/gtest.h>

#include "../layout/paragraph_fixtures.h"
#include "layout_needs_cases.h"
#include "model/analysis_steps.h"
#include "paragraphs/text_parser.h"

namespace {

using qel_test::kFlowingNeeds;
using qel_test::kWordFlowNeeds;
using namespace paragraph_test;
using quarnel::core::TextParser;

const Rect kColumn(100.0f, 50.0f, 500.0f, 800.0f);  // 400 wide

std::vector<bool> breaks(const TextObject& text) {
    std::vector<bool> out;
    for (const auto& l : text.lines) out.push_back(l.is_line_break);
    return out;
}

TEST(LineBreaks, OtherFormatsBreakWhereTheLineEndsShort) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> edges;
        AlignmentType alignment;
        std::vector<bool> expected;
    };
    const std::vector<Case> cases = {
        {"60 short breaks, 50 short flows", {{100, 440}, {100, 450}, {100, 300}}, kAlignLeft, {true, false, false}},
        {"half as wide as the column", {{100, 300}, {100, 300}, {100, 300}}, kAlignLeft, {true, true, false}},
        {"right-aligned: measured at the left",
         {{170, 500}, {150, 500}, {300, 500}},
         kAlignRight,
         {true, false, false}},
        {"centred: the gap counts twice", {{130, 470}, {110, 490}, {200, 400}}, kAlignCenter, {true, false, false}},
    };
    for (const auto& c : cases) {
        TextObject text = block_lr(c.edges);
        text.horizontal_alignment = c.alignment;
        TextParser::parse_line_break(kColumn, kFlowingNeeds, &text, false);
        EXPECT_EQ(breaks(text), c.expected) << c.name;
    }
}

// A format's own rule for the breaks: every line but the last keeps one.
class BreakEveryLine final : public olvan::common::AnalysisSteps {
public:
    bool set_line_breaks(const Rect& /*column*/, TextObject& text, bool /*table_cell*/) const override {
        for (auto& l : text.lines) l.is_line_break = &l != &text.lines.back();
        return true;
    }
};

// The breaks follow the format's steps when it has them; Word's page flow without them (and any
// other output) takes the shared rule: a line ending 50 short of a 400-wide column flows on, a
// line ending 60 short keeps its break, and nothing is appended to a line.
TEST(LineBreaks, FormatStepsTakeOverTheBreaks) {
    const BreakEveryLine steps;
    olvan::common::LayoutNeeds own = kWordFlowNeeds;
    own.steps = &steps;
    struct Case {
        const char* name;
        olvan::common::LayoutNeeds needs;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {"the format's steps", own, {true, true, false}},
        {"Word's flow without steps", kWordFlowNeeds, {false, true, false}},
        {"another output", kFlowingNeeds, {false, true, false}},
    };
    for (const Case& c : cases) {
        TextObject text = block_lr({{100, 450}, {100, 440}, {100, 300}});
        TextParser::parse_line_break(kColumn, c.needs, &text, false);
        EXPECT_EQ(breaks(text), c.expected) << c.name;
        for (const auto& l : text.lines) EXPECT_EQ(l.spans.size(), 1u) << c.name;
    }
}

}  // namespace
