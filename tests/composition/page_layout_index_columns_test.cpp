// Index regions set in columns on Word pages: telling them by their gutters, cutting text that
// runs over a gutter, and the one section of columns the section builder makes of them.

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
#include "model/catalogue.h"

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

// A line ends an entry when page numbers follow its leader dots and the last number is
// complete; a comma or a dash after it, or numbers without a leader, leave the entry open.
TEST(IndexColumns, AnEntryEndsWithItsLeaderAndACompletePageNumber) {
    struct Case {
        const char* text;
        bool ends;
    };
    for (const Case& c :
         {Case{"gold . . . . . . . 5", true}, Case{"Gray. . . . .9-12, 42, 46, 55", true},
          Case{"HSB . . 9-12, 42, 46, 53, 55", true}, Case{"rgb.txt. . . . 17, 60  ", true},
          Case{"black . . . . . . . 5,", false}, Case{"HTML . . . . . . 8-", false}, Case{"yellow 4, 6, 10, 16", false},
          Case{"sold in 1998", false}, Case{"see page . 12", false}, Case{". . . . . . . .", false}}) {
        TextLine l;
        l.spans.push_back(span(c.text, 60.0f, 100.0f));
        l.cleanup();
        EXPECT_EQ(quarnel::utils::ends_with_leader_and_page_number(l), c.ends) << c.text;
    }
}

std::vector<std::string> line_texts(const PageObject& o) {
    std::vector<std::string> out;
    for (const TextLine& l : o.get_text()->lines) out.push_back(l.get_text());
    return out;
}

// A text of the region that holds several entries of one column is cut after each entry that
// ends in its page numbers, so that every entry becomes a paragraph of its own; numbers run on
// to an indented line stay with their entry.
TEST(IndexColumns, ATextOfSeveralEntriesIsCutIntoOneTextPerEntry) {
    std::vector<PageObject> objects = index_page();
    std::vector<TextLine> lines;
    lines.push_back(row_line({{"grape", "12"}}, {kLefts[0]}, kWidth, 280.0f));
    lines.push_back(row_line({{"hops", "5, 17,"}}, {kLefts[0]}, kWidth, 292.0f));
    TextLine run_on;
    run_on.spans.push_back(span("41, 52", kLefts[0] + kWidth - 6 * kAdvance, 304.0f));
    run_on.cleanup();
    lines.push_back(std::move(run_on));
    lines.push_back(row_line({{"iris", "8"}}, {kLefts[0]}, kWidth, 316.0f, false));  // no leader
    lines.push_back(row_line({{"juniper", "14"}}, {kLefts[0]}, kWidth, 328.0f));
    objects.push_back(text_object(std::move(lines)));

    const auto region = PageLayout::find_index_column_region(objects);
    ASSERT_TRUE(region.has_value());
    PageLayout::split_objects_at_index_gutters(objects, *region);
    std::vector<std::vector<std::string>> entries;
    for (const PageObject& o : objects) {
        if (o.get_text() == nullptr || o.rect.top < 279.0f) continue;
        entries.push_back(line_texts(o));
        // The title, or the first number of a line of numbers.
        for (std::string& t : entries.back()) {
            const bool letters = std::isalpha(static_cast<unsigned char>(t[0])) != 0;
            std::size_t n = 0;
            while (n < t.size() && (letters ? std::isalpha(static_cast<unsigned char>(t[n])) != 0 : t[n] != ' ')) ++n;
            t = t.substr(0, n);
        }
    }
    std::sort(entries.begin(), entries.end());
    const std::vector<std::vector<std::string>> expected = {{"grape"}, {"hops", "41,"}, {"iris"}, {"juniper"}};
    EXPECT_EQ(entries, expected);
}

// A contents block read over the region whose entry lines hold the entries of two columns side
// by side is cut at the gutter: no line of the result holds glyphs of both columns, and every
// word is kept.
TEST(IndexColumns, ContentsEntriesRunningOverAGutterAreCutIntoTheirColumns) {
    std::vector<PageObject> objects = index_page(2);
    auto contents = std::make_unique<olvan::common::CatalogueObject>();
    Rect box;
    for (int r = 0; r < 2; ++r) {
        olvan::common::CatalogueObject::CatalogueBody entry;
        entry.text.lines.push_back(row_line({{"kiwi" + std::to_string(r), "3" + std::to_string(r)},
                                             {"lemon" + std::to_string(r), "6" + std::to_string(r)}},
                                            kLefts, kWidth, 290.0f + 12.0f * static_cast<float>(r)));
        entry.text.cleanup();
        box.union_rect(entry.text.rect, false);
        contents->entries.push_back(std::move(entry));
    }
    contents->rect = box;
    PageObject block(olvan::common::kCatalogue, box, 0.9f, -1);
    block.content = std::move(contents);
    objects.push_back(std::move(block));

    const auto region = PageLayout::find_index_column_region(objects);
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->columns.size(), 2u);
    PageLayout::split_objects_at_index_gutters(objects, *region);
    const float middle = 0.5f * (kLefts[0] + kWidth + kLefts[1]);
    std::vector<std::string> left, right;
    for (const PageObject& o : objects) {
        if (o.rect.top < 289.0f) continue;  // the entries of the columns above, and the heading
        std::vector<const TextObject*> texts;
        if (const TextObject* t = o.get_text()) texts.push_back(t);
        if (const auto* c = o.get_catalogue()) {
            for (const auto& e : c->entries) texts.push_back(&e.text);
        }
        for (const TextObject* t : texts) {
            for (const TextLine& l : t->lines) {
                bool has_left = false, has_right = false;
                for (const auto& s : l.spans) {
                    for (const auto& ch : s.chars) {
                        if (ch.unicode == ' ') continue;
                        (ch.box.center_x() < middle ? has_left : has_right) = true;
                    }
                }
                EXPECT_FALSE(has_left && has_right) << "a line holds both columns: " << l.get_text();
                const std::string text = l.get_text();
                if (text.rfind("kiwi", 0) == 0) left.push_back(text.substr(0, 5));
                if (text.rfind("lemon", 0) == 0) right.push_back(text.substr(0, 6));
            }
        }
    }
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kiwi0", "kiwi1"}));
    EXPECT_EQ(right, (std::vector<std::string>{"lemon0", "lemon1"}));
}

}  // namespace

// An index whose titles, leaders and page numbers were read as blocks of their own, with a
// letter heading and a headword over indented sub-entries. The region is told by its rows, not
// by its blocks; cut for page layout, every row becomes one text of its own (the headword apart
// from its first sub-entry), its leader parted from the title by a blank and its page numbers
// starting at a tab at their source place.
// Without leader dots the same rows are no index for that cut.
struct PartsRow {
    std::string title;   // empty: no row
    std::string labels;  // empty: a heading or headword without numbers
    float indent = 0.0f;
};

std::vector<PageObject> parts_page(bool leaders) {
    std::vector<PageObject> objects;
    auto one_span = [](const std::string& text, float x, float top) {
        TextLine l;
        l.spans.push_back(span(text, x, top));
        l.cleanup();
        return text_object({std::move(l)});
    };
    for (std::size_t k = 0; k < kLefts.size(); ++k) {
        for (int r = 0; r < 12; ++r) {
            // Titles of several lengths: their ends and the leaders' starts line up nowhere.
            PartsRow row{std::string(static_cast<std::size_t>(3 + (r * 5 + static_cast<int>(k)) % 7),
                                     static_cast<char>('a' + r)) +
                             std::to_string(k),
                         r % 2 ? "12, 40" : "7"};
            if (k == 0 && r == 3) row = {"colour", ""};
            if (k == 0 && (r == 4 || r == 5)) row.indent = 10.0f;
            if (k == 1 && r == 6) row = {"B", ""};
            const float top = 100.0f + 14.0f * static_cast<float>(r);
            const float left = kLefts[k] + row.indent + (row.title == "B" ? 70.0f : 0.0f);
            objects.push_back(one_span(row.title, left, top));
            if (row.labels.empty()) continue;
            const float right = kLefts[k] + kWidth;
            const float labels_at = right - kAdvance * static_cast<float>(row.labels.size());
            const float dots_at = left + kAdvance * static_cast<float>(row.title.size() + 2);
            std::string dots;
            for (float x = dots_at; x + 3 * kAdvance < labels_at; x += 2 * kAdvance) dots += dots.empty() ? "." : " .";
            if (leaders) objects.push_back(one_span(dots, dots_at, top));
            objects.push_back(one_span(row.labels, labels_at, top));
        }
    }
    return objects;
}

TEST(IndexColumns, PageLayoutCutMakesOneTextPerRowWithItsNumbersAtATab) {
    std::vector<PageObject> objects = parts_page(true);
    const auto region = PageLayout::find_index_column_region(objects);
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->columns.size(), 3u);
    PageLayout::split_objects_at_index_gutters(objects, *region, true);
    EXPECT_TRUE(PageLayout::index_lines_end_in_leaders(objects, *region));

    std::size_t entries = 0;
    for (const PageObject& o : objects) {
        const TextObject* text = o.get_text();
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->lines.size(), 1u) << "rows in one text: " << text->get_text(true);
        const TextLine& line = text->lines.front();
        const std::string t = line.get_text();
        if (t == "colour" || t == "B") continue;
        ++entries;
        ASSERT_EQ(line.spans.size(), 3u) << t;
        const auto& [title, leader, numbers] = std::tie(line.spans[0], line.spans[1], line.spans[2]);
        EXPECT_FALSE(title.is_tab) << t;
        // A blank parts the leader from the title (the source parts them by a gap alone).
        EXPECT_FALSE(leader.is_tab) << t;
        EXPECT_TRUE(leader.chars.size() >= 2 && leader.chars[0].unicode == ' ' && leader.chars[1].unicode == '.') << t;
        EXPECT_TRUE(numbers.is_tab && std::isdigit(numbers.chars.front().unicode)) << t;
        // The numbers still end at their column's right edge.
        const std::size_t column = static_cast<std::size_t>(
            std::find_if(kLefts.rbegin(), kLefts.rend(), [&](float x) { return title.bbox.left >= x - 1.0f; }) -
            kLefts.rbegin());
        EXPECT_NEAR(numbers.bbox.right, kLefts[kLefts.size() - 1 - column] + kWidth, 0.5f) << t;
    }
    EXPECT_EQ(entries, 3u * 12u - 2u);

    // The same rows without their leaders, in the same columns.
    std::vector<PageObject> bare = parts_page(false);
    PageLayout::split_objects_at_index_gutters(bare, *region, true);
    EXPECT_FALSE(PageLayout::index_lines_end_in_leaders(bare, *region));
}

namespace {

// A 9 point run of the typewriter font of the entries (glyphs 0.9 of the size high).
TextSpan tt_span(const std::string& text, float x, float top, float size = 9.0f) {
    TextSpan s = span(text, x, top, size);
    s.source_font_identity = "tt";
    for (auto& c : s.chars) {
        c.ascent = 0.7f * size;
        c.descent = -0.2f * size;
    }
    return s;
}

}  // namespace

// An entry read as one line with the larger letter heading of the other column was marked as a
// raised run of the heading's size. Cut from the heading at the gutter, it is set on its line
// again at its own size, whether the line came to the region as one text over both columns or as
// the column's own; a run raised above its own line's text stays raised.
TEST(IndexColumns, AnEntryRaisedBesideTheOtherColumnsHeadingKeepsItsOwnSize) {
    for (const bool over_the_gutter : {true, false}) {
        SCOPED_TRACE(over_the_gutter ? "one line over both columns" : "a line of its column");
        std::vector<PageObject> objects;
        for (int r = 0; r < 12; ++r) {
            const float top = 100.0f + 14.0f * static_cast<float>(r);
            objects.push_back(text_object({row_line({{"name" + std::to_string(r), "1" + std::to_string(r)},
                                                     {"item" + std::to_string(r), "5" + std::to_string(r)}},
                                                    kLefts, kWidth, top)}));
        }
        // Row 12: a 14 point heading in the left column, and the right column's entry raised
        // beside it with the heading's size.
        TextLine row;
        if (over_the_gutter) row.spans.push_back(span("F", 60.0f, 268.0f, 14.0f));
        TextSpan raised = tt_span("read.dta", 235.0f, 266.0f);
        raised.style.superscript = true;
        raised.style.font_size = 14.0f;
        row.spans.push_back(raised);
        row.spans.push_back(tt_span("16", 235.0f + kWidth - 2 * kAdvance, 266.0f));
        row.cleanup();
        objects.push_back(text_object({std::move(row)}));
        // Row 13: x with a raised 2 above its own line.
        TextLine power;
        power.spans.push_back(tt_span("x", 235.0f, 284.0f, 12.0f));
        TextSpan two = tt_span("2", 242.0f, 280.0f, 7.0f);
        two.style.superscript = true;
        two.style.font_size = 12.0f;
        power.spans.push_back(two);
        power.spans.push_back(tt_span("33", 235.0f + kWidth - 2 * kAdvance, 284.0f, 12.0f));
        power.cleanup();
        objects.push_back(text_object({std::move(power)}));

        const auto region = PageLayout::find_index_column_region(objects);
        ASSERT_TRUE(region.has_value());
        if (over_the_gutter) {
            PageLayout::split_objects_at_index_gutters(objects, *region);
        } else {
            PageLayout::lower_index_runs_raised_across_gutters(objects, *region);
        }
        const TextSpan* entry = nullptr;
        const TextSpan* power_two = nullptr;
        for (const PageObject& o : objects) {
            for (const TextLine& l : o.get_text()->lines) {
                for (const auto& s : l.spans) {
                    if (s.text == "read.dta") entry = &s;
                    if (s.text == "2") power_two = &s;
                }
            }
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->style.superscript);
        EXPECT_NEAR(entry->style.font_size, 9.0f, 0.01f);
        ASSERT_NE(power_two, nullptr);
        EXPECT_TRUE(power_two->style.superscript);
        EXPECT_FLOAT_EQ(power_two->style.font_size, 12.0f);
    }
}
