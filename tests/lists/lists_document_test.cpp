// The list parser on a word processor's PDF (tests/data/t02_lists.pdf): every list region of the
// page (its lines cut at the truth file's blocks, as region analysis hands them over) becomes
// list objects whose items, levels and kinds are those of t02_lists.truth.json.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_needs_cases.h"
#include "lists/list_parser.h"
#include "page_loader.h"
#include "pdf/engine/engine.h"
#include "truth_reader.h"

namespace {

namespace eng = quarnel::engine;
using qel_test::kWordFlowNeeds;
using namespace olvan::common;
using qel_test::TruthBlock;
using quarnel::core::ListParser;

// Strips spaces and tabs only, so other blanks stay in the text and would show up as a mismatch. A
// string of nothing but blanks is emptied by the first loop, which leaves p at 0 and returns an
// empty string.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t p = 0;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
    return s.substr(p);
}

// The text of a line joined to the running block text the way the truth file joins them.
void append_line(std::string& text, const std::string& line) {
    const std::string t = trim(line);
    // One space joins two lines, so "1." followed by " one " gives "1. one". No space is added at
    // the start of the text or after one that is already there.
    if (!text.empty() && text.back() != ' ') text += ' ';
    text += t;
}

// Holds both sides of the comparison, the truth's items and the parser's; levels count from 0.
struct FoundItem {
    std::string text;
    int level = 0;
    bool ordered = false;
};

class ListsDocument : public ::testing::Test {
protected:
    // The engine starts once for the suite, before the test reads its PDF.
    static void SetUpTestSuite() { ASSERT_TRUE(eng::start()); }
};

TEST_F(ListsDocument, ListRegionsGiveTheTruthItemsLevelsAndKinds) {
    const std::vector<TruthBlock> truth = qel_test::read_truth("t02_lists");
    ASSERT_FALSE(truth.empty());
    std::vector<std::vector<TextLine>> pages = qel_test::sample_page_lines("t02_lists");
    ASSERT_FALSE(pages.empty());
    std::vector<TextLine>& lines = pages.front();
    // The column spans the lines of the whole page, not of one region, and the same column goes to
    // both the parse and the layout step.
    Rect column;
    for (const TextLine& l : lines) column.union_rect(l.bbox);

    // Cut the lines at the truth blocks; consecutive list items make one region.
    std::vector<std::vector<TextLine>> regions;
    std::vector<FoundItem> expected;
    // The line index runs on across blocks and never goes back, so the truth blocks must stand in
    // the same order as the page's lines.
    std::size_t li = 0;
    bool in_list = false;
    for (const TruthBlock& block : truth) {
        std::vector<TextLine> block_lines;
        std::string text;
        // The page's lines still carry the printed marker, so a list item is matched with its
        // label in front.
        const std::string wanted = block.kind == "list_item" ? block.label + " " + block.text : block.text;
        // Lines are taken until the joined text is at least as long as the wanted one; the
        // equality check then catches a cut at the wrong place.
        while (li < lines.size() && text.size() < wanted.size()) {
            append_line(text, lines[li].get_text());
            block_lines.push_back(lines[li++]);
        }
        ASSERT_EQ(text, wanted);
        if (block.kind != "list_item") {
            in_list = false;
            continue;
        }
        if (!in_list) regions.emplace_back();
        in_list = true;
        for (TextLine& l : block_lines) regions.back().push_back(std::move(l));
        // The truth counts levels from 1 and the parser from 0. The label is left out, so the
        // parser must have taken the marker off the item's text.
        expected.push_back({block.text, block.level - 1, block.ordered});
    }
    ASSERT_EQ(regions.size(), 3u);
    ASSERT_EQ(expected.size(), 16u);

    std::vector<FoundItem> found;
    std::size_t list_objects = 0;
    for (std::vector<TextLine>& region_lines : regions) {
        std::vector<PageObject> objects;
        // Counted before the parse, so the total does not depend on what the call leaves in
        // region_lines.
        const std::size_t count = region_lines.size();
        ASSERT_TRUE(ListParser::parse(Object(kOrderedList, Rect(), 0.9f, 1), objects, column, region_lines, false));
        std::size_t emitted_lines = 0;
        for (PageObject& o : objects) {
            ListObject* list = o.get_list();
            if (!list) {
                // An object that is not a list must be text, and its lines count too.
                ASSERT_NE(o.get_text(), nullptr);
                emitted_lines += o.get_text()->lines.size();
                continue;
            }
            ++list_objects;
            ListParser::process_layout(column, 0.0f, kWordFlowNeeds, list);
            ASSERT_EQ(list->item_infos.size(), list->item_texts.size());
            for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
                emitted_lines += list->item_texts[i].lines.size();
                std::string text;
                for (const TextLine& l : list->item_texts[i].lines) append_line(text, l.get_text());
                const ListItemInfo& info = list->item_infos[i];
                // Any marker kind other than the bullet counts as ordered.
                found.push_back({text, info.level, info.marker_kind != kNumFmtBullet});
            }
        }
        // Each region must give back as many lines as it had, so a dropped or doubled line shows
        // even where the item texts agree.
        EXPECT_EQ(emitted_lines, count);
    }
    EXPECT_EQ(list_objects, 3u);
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].text, expected[i].text) << i;
        EXPECT_EQ(found[i].level, expected[i].level) << expected[i].text;
        EXPECT_EQ(found[i].ordered, expected[i].ordered) << expected[i].text;
    }
}

}  // namespace
