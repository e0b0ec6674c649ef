// Word reads an index set in columns column by column in the sections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../layout/line_fixtures.h"
#include "composition/page_layout.h"
#include "composition/text_object_merges.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout_needs_cases.h"
#include "model/catalogue.h"

namespace {

const quarnel::core::WordPageLayoutSteps kWordSteps;

using namespace line_test;
using quarnel::core::PageLayout;

// Glyphs of the fixtures are 5 points wide (10 point text).
constexpr float kAdvance = 5.0f;

struct Cell {
    std::string title;
    std::string labels;  // empty: a title of its own (a letter heading)
};

// One line holding, for each column left edge in `lefts`, a title at the column's left and its
// labels ending at the column's right edge (left + `width`) after leader dots; `flush` false
// sets them right after the title instead.
TextLine row_line(const std::vector<Cell>& cells, const std::vector<float>& lefts, float width, float top,
                  bool flush = true) {
    TextLine l;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (cells[k].title.empty()) continue;
        l.spans.push_back(span(cells[k].title, lefts[k], top));
        if (!cells[k].labels.empty()) {
            const float after_title = lefts[k] + kAdvance * static_cast<float>(cells[k].title.size() + 2);
            const float right = lefts[k] + width;
            const float labels_at = flush ? right - kAdvance * cells[k].labels.size() : after_title;
            // Leader dots between the title and its flush labels.
            std::string dots;
            for (float x = after_title; x + 2 * kAdvance < labels_at; x += 2 * kAdvance) dots += ". ";
            if (!dots.empty()) l.spans.push_back(span(dots, after_title, top));
            l.spans.push_back(span(cells[k].labels, labels_at, top));
        }
    }
    l.cleanup();
    return l;
}

PageObject text_object(std::vector<TextLine> lines) {
    auto text = std::make_unique<TextObject>();
    for (TextLine& l : lines) {
        text->rect.union_rect(l.bbox);
        text->lines.push_back(std::move(l));
    }
    PageObject o(kParagraph, text->rect, 0.9f, -1);
    o.content = std::move(text);
    return o;
}

const std::vector<float> kLefts = {60.0f, 235.0f, 410.0f};
constexpr float kWidth = 150.0f;

// Twelve rows of entries per column, each column's rows 5 points lower than the column
// before, every entry its own one-line object; a heading across the first gutter above.
std::vector<PageObject> index_page(std::size_t columns = 3, bool numbered = true, bool flush = true) {
    std::vector<PageObject> objects;
    objects.push_back(text_object(
        {row_line({{"Index of the commands, names and keys of the package", ""}}, {60.0f}, kWidth, 60.0f)}));
    const char* titles[] = {"ash", "bravo", "cedarwood", "dill", "elderberry", "figs"};
    for (std::size_t k = 0; k < columns; ++k) {
        for (int r = 0; r < 12; ++r) {
            const std::string title = std::string(titles[r % 6]) + std::to_string(k);
            const char* numbers[] = {"7", "12, 40", "3, 18, 27"};
            const std::string labels = numbered ? numbers[(r + k) % 3] : "text";
            const float top = 100.0f + 14.0f * static_cast<float>(r) + 5.0f * static_cast<float>(k);
            objects.push_back(text_object({row_line({{title, labels}}, {kLefts[k]}, kWidth, top, flush)}));
        }
    }
    return objects;
}

// On a Word page the region is one section of its columns below the heading's section.
TEST(IndexColumns, WordSectionsHoldTheRegionAsOneSectionOfItsColumns) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.objects = index_page();
    PageLayout::get_page_sections(qel_test::kWordFlowNeeds, page, &kWordSteps);
    ASSERT_EQ(page.sections.size(), 2u);
    EXPECT_EQ(page.sections[0].columns.size(), 1u);
    ASSERT_EQ(page.sections[1].columns.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(page.sections[1].columns[k].rect.left, kLefts[k], 1.0f);
}

}  // namespace
