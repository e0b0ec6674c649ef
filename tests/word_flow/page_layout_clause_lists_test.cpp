// Word: numbered clauses that arrive as separate blocks rebuilt as one list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

// A list block of items numbered by `paths` (one line each, 14 points apart from `top`).
PageObject numbered_list(const std::vector<std::vector<int>>& paths, float top) {
    auto list = std::make_unique<ListObject>();
    float y = top;
    for (const auto& path : paths) {
        std::string marker;
        // Joins the path with dots, the first number going in without one: {4, 2, 1} becomes
        // "4.2.1".
        for (std::size_t i = 0; i < path.size(); ++i) marker += (i ? "." : "") + std::to_string(path[i]);
        const PageObject m = text_block({{marker + " ", y}}, 72.0f);
        const PageObject b = text_block({{"Terms of item " + marker, y}}, 100.0f);
        list->marker_texts.push_back(*m.get_text());
        list->item_texts.push_back(*b.get_text());
        ListItemInfo info;
        // The level counts from zero and follows from the path's length, so {4, 2} lies on level 1
        // and {4, 2, 1} on level 2.
        info.level = static_cast<int32_t>(path.size()) - 1;
        info.marker_kind = kNumFmtDecimal;
        info.numbering_values.assign(path.begin(), path.end());
        list->item_infos.push_back(info);
        // The joined line spans marker and text, so the list's rectangle grows from the markers'
        // left edge at 72, not from the item texts at 100.
        const PageObject whole = text_block({{marker + " Terms of item " + marker, y}}, 72.0f);
        list->list_text.lines.push_back(whole.get_text()->lines[0]);
        list->rect.union_rect(whole.rect);
        y += 14.0f;
    }
    list->trailing_blocks.resize(paths.size());
    // The block takes its rectangle from the list here, before the next line moves the list away.
    PageObject block(kOrderedList, list->rect, 0.9f);
    block.content = std::move(list);
    return block;
}

// A page of one parent list followed by `clauses` paragraphs numbered 4.2.1 onwards, whatever the
// parent's own numbers are. The texts array holds three sentences, so `clauses` must not exceed 3.
std::vector<PageObject> clause_page(const std::vector<std::vector<int>>& parent, int clauses) {
    std::vector<PageObject> page;
    page.push_back(numbered_list(parent, 100.0f));
    const char* const texts[] = {"The supplier delivers the goods within ten days.",
                                 "The buyer pays each invoice within thirty days.",
                                 "Both parties keep the records for five years."};
    for (int k = 1; k <= clauses; ++k) {
        const std::string line = "4.2." + std::to_string(k) + " " + texts[k - 1];
        // The paragraphs carry on the list's 14-point steps: under a two-item parent at 100 and
        // 114, the first clause comes at 128 and the next at 142. They start at 90, to the right
        // of the parent's markers at 72.
        page.push_back(text_block({{line, 100.0f + 14.0f * static_cast<float>(parent.size() + k - 1)}}, 90.0f));
    }
    return page;
}

// Copies the stored numbers into plain int vectors, so that a whole list's numbering can be
// compared with one literal.
std::vector<std::vector<int>> item_paths(const ListObject& list) {
    std::vector<std::vector<int>> out;
    for (const auto& info : list.item_infos)
        out.emplace_back(info.numbering_values.begin(), info.numbering_values.end());
    return out;
}

}  // namespace

// Clauses 4.2.1 to 4.2.3, each a paragraph of its own under a list whose last item is 4.2,
// become one list; under a list that ends at 4.1, or with only two clauses, nothing changes.
TEST(PageLayoutClauseLists, DottedClausesUnderTheirParentBecomeOneList) {
    const Rect flow(50, 50, 560, 750);
    std::vector<PageObject> page = clause_page({{4, 1}, {4, 2}}, 3);
    ASSERT_TRUE(WordPageLayout::try_rebuild_docx_dotted_clause_group(page, flow));
    ASSERT_EQ(page.size(), 2u);
    const ListObject* rebuilt = page[1].get_list();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(item_paths(*rebuilt), (std::vector<std::vector<int>>{{4, 2, 1}, {4, 2, 2}, {4, 2, 3}}));
    // The three paragraphs are now a single list block, so a second run finds nothing to group and
    // reports no change.
    EXPECT_FALSE(WordPageLayout::try_rebuild_docx_dotted_clause_group(page, flow));

    struct Case {
        const char* name;
        std::vector<std::vector<int>> parent;
        int clauses;
    };
    // Each case breaks one condition: the first keeps three clauses but ends the parent at 4.1,
    // the second keeps the parent at 4.2 but has a clause too few.
    for (const Case& c : {Case{"parent ends at 4.1", {{4, 0}, {4, 1}}, 3}, Case{"two clauses", {{4, 1}, {4, 2}}, 2}}) {
        std::vector<PageObject> other = clause_page(c.parent, c.clauses);
        EXPECT_FALSE(WordPageLayout::try_rebuild_docx_dotted_clause_group(other, flow)) << c.name;
        EXPECT_EQ(other.size(), static_cast<std::size_t>(1 + c.clauses)) << c.name;
    }
}

// A numbered title that continues a list above (5.2 there, 5.4 below) joins its numbering as a
// one-item list; with 5.2 above but none of 5.1, 5.4 and 6 in sight it stays a title.
TEST(PageLayoutClauseLists, ANumberedTitleContinuingAListJoinsIt) {
    const Rect flow(50, 50, 560, 750);
    // The title at 128 sits one 14-point step below 5.2 at 114 and one above 5.4 at 142, and
    // starts at 72 like the markers.
    auto page_with = [](bool next_list) {
        std::vector<PageObject> page;
        page.push_back(numbered_list({{5, 2}}, 114.0f));
        PageObject title = text_block({{"5.3 Terms of item 5.3", 128.0f}}, 72.0f, kTitle);
        page.push_back(title);
        if (next_list) page.push_back(numbered_list({{5, 4}}, 142.0f));
        return page;
    };
    std::vector<PageObject> page = page_with(true);
    ASSERT_TRUE(WordPageLayout::reclassify_docx_numbered_titles(page, flow));
    ASSERT_EQ(page.size(), 3u);
    const ListObject* joined = page[1].get_list();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(item_paths(*joined), (std::vector<std::vector<int>>{{5, 3}}));
    ASSERT_EQ(joined->item_texts.size(), 1u);
    // Just the leading number moves into the numbering; the "5.3" that closes the sentence belongs
    // to the text and stays.
    EXPECT_EQ(joined->item_texts[0].get_text(), "Terms of item 5.3");

    std::vector<PageObject> alone = page_with(false);
    EXPECT_FALSE(WordPageLayout::reclassify_docx_numbered_titles(alone, flow));
    EXPECT_NE(alone[1].get_text(), nullptr);
}
