// Word: margin line numbers put in front of the lines they number.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

// `count` number-only paragraphs in the left margin (right edges near x 50) beside one body
// paragraph whose lines start at x 72, 14 points apart; body line `blank` holds only spaces.
std::vector<PageObject> numbered_page(int count, int blank = -1) {
    std::vector<PageObject> objects;
    std::vector<std::pair<std::string, float>> body;
    for (int i = 1; i <= count; ++i) {
        const float top = 100.0f + 14.0f * static_cast<float>(i);
        const std::string n = std::to_string(i);
        objects.push_back(text_block({{n, top}}, 50.0f - 5.0f * static_cast<float>(n.size())));
        body.emplace_back(i - 1 == blank ? std::string("      ") : "Body text of line " + n, top);
    }
    objects.push_back(text_block(body, 72.0f));
    return objects;
}

std::string joined(const TextLine& line) {
    std::string out;
    for (const TextSpan& span : line.spans) out += (span.is_tab ? "\t" : "") + span.text;
    return out;
}

}  // namespace

// Sixteen numbers at a steady pitch make a column: each moves in front of its line with one tab
// and the number-only paragraphs go. A number whose line holds no text keeps its own paragraph
// instead of being lost. Fifteen numbers are no column: nothing changes.
TEST(PageLayoutLineNumbers, NumbersMoveInFrontOfTheirLinesWithOneTab) {
    std::vector<PageObject> page = numbered_page(16, 4);
    WordPageLayout::downgrade_docx_line_number_lists(page);
    ASSERT_EQ(page.size(), 2u);
    const TextObject* kept_number = page[0].get_text();
    ASSERT_NE(kept_number, nullptr);
    EXPECT_EQ(kept_number->get_text(), "5");
    const TextObject* body = page[1].get_text();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->lines.size(), 16u);
    for (int i = 1; i <= 16; ++i) {
        const TextLine& line = body->lines[static_cast<std::size_t>(i - 1)];
        if (i == 5) {
            EXPECT_EQ(joined(line), "      ");
            continue;
        }
        EXPECT_EQ(joined(line), std::to_string(i) + "\tBody text of line " + std::to_string(i));
        EXPECT_TRUE(line.is_line_break) << i;
        EXPECT_EQ(line.spans[1].tab_count, 1) << i;
        EXPECT_LT(line.bbox.left, 50.0f) << i;
    }

    std::vector<PageObject> short_page = numbered_page(15);
    WordPageLayout::downgrade_docx_line_number_lists(short_page);
    ASSERT_EQ(short_page.size(), 16u);
    EXPECT_EQ(short_page.back().get_text()->lines[0].spans.size(), 1u);
}
