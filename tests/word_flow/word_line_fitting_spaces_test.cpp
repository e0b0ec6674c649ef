// The Word line fitting gives two runs that read as two words the blank between them.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "../layout/line_fixtures.h"
#include "composition/page_line_fitting.h"
#include "fonts/word_target_profile.h"
#include "formats/word/flow/word_page_layout.h"
#include "model/list.h"
#include "model/page.h"
#include "model/table.h"

namespace {

const quarnel::core::WordPageLayoutSteps kWordSteps;

using olvan::common::CellPosition;
using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::FontInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::core::fit_page_text_lines;
using quarnel::core::PageFittingOptions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const FontInfo* no_face(const TextSpan&) { return nullptr; }

// A line of runs (text, x), 10-point glyphs 5 points apart, top at y 10.
TextLine line_of(const std::vector<std::pair<std::string, float>>& runs) {
    TextLine line;
    for (const auto& [text, x] : runs) {
        line.spans.push_back(line_test::span(text, x, 10.0f));
        line.bbox.union_rect(line.spans.back().bbox);
    }
    return line;
}

TextObject text_of(const std::vector<std::pair<std::string, float>>& runs) {
    TextObject text;
    text.lines.push_back(line_of(runs));
    text.rect = text.lines[0].bbox;
    return text;
}

PageObject block_of(TextObject text) {
    PageObject block;
    block.content = std::make_unique<TextObject>(std::move(text));
    return block;
}

// A page of one section with one column 50..550.
Page column_page() {
    Page page;
    page.width = 600.0f;
    page.height = 800.0f;
    page.sections.emplace_back();
    page.sections[0].columns.emplace_back();
    page.sections[0].columns[0].rect = Rect{50.0f, 50.0f, 550.0f, 750.0f};
    return page;
}

std::vector<PageObject>& column_objects(Page& page) { return page.sections[0].columns[0].objects; }

}  // namespace

// Word: two runs of a line a word space apart, neither bringing a blank (options in one font,
// commas of another between them), get the blank the text layer did not give them, a blank
// standing for the gap; runs that touch, a run that follows a tab, a math symbol and the other
// formats keep their runs as they are.
TEST(PageLineFitting, WordRunsAWordSpaceApartGetTheBlankBetweenThem) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, float>> runs;  // 10-point glyphs 5 points apart
        int tab_run;                                      // the run that follows a tab, or -1
        bool word;
        std::vector<std::string> want;
        bool symbol = false;  // the second run is the math symbol U+2208 instead
    };
    const std::vector<Case> cases = {
        {"options and commas", {{"-O0", 60}, {",", 75}, {"-O", 84}, {",", 94}}, -1, true, {"-O0", ", ", "-O", ","}},
        {"touching runs", {{"ab", 60}, {"cd", 70}}, -1, true, {"ab", "cd"}},
        {"a run after a tab", {{"-O0", 60}, {",", 75}, {"-O", 84}}, 2, true, {"-O0", ",", "-O"}},
        {"other formats", {{"-O0", 60}, {",", 75}, {"-O", 84}}, -1, false, {"-O0", ",", "-O"}},
        {"a math symbol", {{"z", 60}, {"e", 70}, {"Z", 80}}, -1, true, {"z", "\u2208", "Z"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = column_page();
        TextObject text = text_of(c.runs);
        TextLine& line = text.lines[0];
        line.is_horizon = true;
        for (TextSpan& span : line.spans) {
            for (Char& ch : span.chars) ch.loose_right = ch.box.right;  // advances end at the boxes
        }
        if (c.tab_run >= 0) line.spans[static_cast<std::size_t>(c.tab_run)].tab_count = 1;
        if (c.symbol) {
            line.spans[1].chars[0].unicode = 0x2208;
            line.spans[1].text = "\u2208";
        }
        column_objects(page).push_back(block_of(std::move(text)));
        PageFittingOptions options;
        options.word = c.word;
        options.layout_steps = c.word ? &kWordSteps : nullptr;
        fit_page_text_lines(page, options, no_face);
        const TextLine& fitted = column_objects(page)[0].get_text()->lines[0];
        std::vector<std::string> got;
        for (const TextSpan& span : fitted.spans) got.push_back(span.text);
        EXPECT_EQ(got, c.want);
        if (got.size() > 1 && got[1] == ", ") {
            const Char& blank = fitted.spans[1].chars.back();
            EXPECT_TRUE(blank.is_generated_space);
            EXPECT_FLOAT_EQ(blank.box.left, 80.0f);  // from the comma's end to the option's start
            EXPECT_FLOAT_EQ(blank.box.right, 84.0f);
        }
    }
}
