// Index regions set in columns on Word pages: telling them by their gutters, cutting text that
// runs over a gutter, and the one section of columns the section builder makes of them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../layout/line_fixtures.h"
#include "composition/page_layout.h"

namespace {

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

TEST(IndexColumns, ThreeColumnsOfNumberedEntriesUnderAHeadingAreOneRegion) {
    const auto region = PageLayout::find_index_column_region(index_page());
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->columns.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(region->columns[k].left, kLefts[k], 1.0f);
        EXPECT_NEAR(region->columns[k].right, kLefts[k] + kWidth, 1.0f);
        EXPECT_FLOAT_EQ(region->columns[k].top, region->rect.top);
        EXPECT_FLOAT_EQ(region->columns[k].bottom, region->rect.bottom);
    }
    // The heading above runs over the first gutter: it is no part of the region.
    EXPECT_GE(region->rect.top, 100.0f);
}

TEST(IndexColumns, PagesThatAreNoIndexInColumnsAreLeftAlone) {
    struct Case {
        const char* name;
        std::size_t columns;
        bool numbered;
        bool flush;
    };
    for (const Case& c : {Case{"one column", 1, true, true}, Case{"entries without page numbers", 3, false, true},
                          Case{"numbers right after their titles", 3, true, false}}) {
        EXPECT_FALSE(PageLayout::find_index_column_region(index_page(c.columns, c.numbered, c.flush)).has_value())
            << c.name;
    }
    EXPECT_FALSE(PageLayout::find_index_column_region({}).has_value());
}

// Text of two columns read as one object, its lines running over the gutter (one span even
// runs on from the first entry's numbers into the second column's title), is cut at the gutter
// into one object per column, each line keeping the words of its column.
TEST(IndexColumns, TextRunningOverAGutterIsCutIntoItsColumns) {
    std::vector<PageObject> objects;
    for (int r = 0; r < 12; ++r) {
        const float top = 100.0f + 14.0f * static_cast<float>(r);
        objects.push_back(text_object({row_line({{"name" + std::to_string(r), "1" + std::to_string(r)},
                                                 {"item" + std::to_string(r), "5" + std::to_string(r)}},
                                                kLefts, kWidth, top)}));
    }
    // Row 12: the numbers of the left entry and the right title are one span.
    TextLine joined;
    joined.spans.push_back(span("last", 60.0f, 268.0f));
    std::string run = "77";
    run += std::string(static_cast<std::size_t>((235.0f - 210.0f) / kAdvance), ' ');
    run += "final";
    joined.spans.push_back(span(run, 210.0f - 2 * kAdvance, 268.0f));
    joined.spans.push_back(span("88", 235.0f + kWidth - 2 * kAdvance, 268.0f));
    joined.cleanup();
    std::vector<TextLine> both;
    both.push_back(row_line({{"pre", "11"}, {"post", "22"}}, kLefts, kWidth, 254.0f));
    both.push_back(std::move(joined));
    objects.push_back(text_object(std::move(both)));

    const auto region = PageLayout::find_index_column_region(objects);
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->columns.size(), 2u);
    PageLayout::split_objects_at_index_gutters(objects, *region);
    std::vector<std::string> left_words, right_words;
    for (const PageObject& o : objects) {
        const TextObject* text = o.get_text();
        ASSERT_NE(text, nullptr);
        // The gutter's middle parts the columns.
        const float middle = 0.5f * (kLefts[0] + kWidth + kLefts[1]);
        const bool left = o.rect.center_x() < middle;
        for (const TextLine& l : text->lines) {
            for (const auto& s : l.spans) {
                std::string word;
                for (const auto& ch : s.chars) {
                    if (ch.unicode == ' ') continue;
                    word += static_cast<char>(ch.unicode);
                    EXPECT_EQ(ch.box.center_x() < middle, left) << "a glyph of one column stands in the other";
                }
                (left ? left_words : right_words).push_back(word);
            }
        }
    }
    auto has = [](const std::vector<std::string>& words, const std::string& w) {
        return std::find(words.begin(), words.end(), w) != words.end();
    };
    for (const char* w : {"pre", "11", "last", "77", "name0", "10"}) EXPECT_TRUE(has(left_words, w)) << w;
    for (const char* w : {"post", "22", "final", "88", "item0", "50"}) EXPECT_TRUE(has(right_words, w)) << w;
}

// On a Word page the region is one section of its columns below the heading's section.
TEST(IndexColumns, WordSectionsHoldTheRegionAsOneSectionOfItsColumns) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.objects = index_page();
    PageLayout::get_page_sections(kConvertDocx, page);
    ASSERT_EQ(page.sections.size(), 2u);
    EXPECT_EQ(page.sections[0].columns.size(), 1u);
    ASSERT_EQ(page.sections[1].columns.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(page.sections[1].columns[k].rect.left, kLefts[k], 1.0f);
}

}  // namespace
