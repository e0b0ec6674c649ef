// Merges of text blocks split apart by the layout detection, and the tests they stand on.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../layout/line_fixtures.h"
#include "composition/text_object_merges.h"
#include "layout/algorithm.h"
#include "lists/list_utils.h"

namespace {

using namespace line_test;
using namespace quarnel::utils;

// Callers that need a vertical line change the direction and `is_horizon` afterwards, since the
// line made here starts out horizontal.
TextLine make_line(std::vector<TextSpan> spans) {
    TextLine l;
    l.is_horizon = true;
    l.spans = std::move(spans);
    // The box is the union of the span boxes and is read from `l.spans`, because `spans` was moved
    // from on the line before.
    for (const auto& s : l.spans) l.bbox.union_rect(s.bbox);
    return l;
}

// Paints every glyph of the line as part of one source text object, in order from `order`.
void set_source(TextLine& line, uint32_t object, int32_t order) {
    // All glyphs get the same object id and the same paint order; the order does not advance from
    // glyph to glyph. Two lines set with equal values therefore count as pieces of one source
    // object.
    for (auto& s : line.spans)
        for (auto& c : s.chars) {
            c.source_object_id = object;
            c.source_paint_order = order;
        }
}

// Builds a paragraph block around the lines. The text's rectangle and the page object's rectangle
// start out equal, so the tests can compare either one.
PageObject block(std::vector<TextLine> lines, int number = -1) {
    auto text = std::make_unique<TextObject>();
    // The union has to be taken while `lines` still holds the lines; after the move below the loop
    // would find nothing and the block would have no extent.
    for (const auto& l : lines) text->rect.union_rect(l.bbox);
    text->lines = std::move(lines);
    PageObject o(kParagraph, text->rect, 0.9f, number);
    // Ownership passes to the page object last, because its constructor above still reads
    // `text->rect`.
    o.content = std::move(text);
    return o;
}

struct InlineCase {
    const char* name;
    float right_x;  // left of the right fragment; the left one ends at x = 60 (size 10)
    bool same_source;
    size_t expected_blocks;
};

TEST(TextObjectMerges, InlineFragmentsOfOneRow) {
    // The left fragment spans x 35 to 60, five glyphs of 5 points. The gaps are thus 1, 11, 11 and
    // -3 points: 11 points (1.1 em) joins when both sides come from one source object, while an
    // overlap of 3 points keeps them apart.
    const InlineCase cases[] = {
        {"touching", 61.0f, false, 1},
        {"wide gap, other source", 71.0f, false, 2},
        {"wide gap, same source", 71.0f, true, 1},
        {"overlap of 0.3 em", 57.0f, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLine a = make_line({span("Hello", 35, 100)});
        TextLine b = make_line({span("world", c.right_x, 100)});
        if (c.same_source) {
            set_source(a, 3, 7);
            set_source(b, 3, 7);
        }
        std::vector<PageObject> objects;
        // The right fragment goes in first, so the pass has to order the pair by position on the
        // page and not by position in the list.
        objects.push_back(block({b}));
        objects.push_back(block({a}));
        merge_adjacent_horizontal_inline_text_objects(objects, nullptr);
        ASSERT_EQ(objects.size(), c.expected_blocks);
        if (c.expected_blocks == 1) {
            const TextObject& t = *objects[0].get_text();
            // Joining must extend the row and not stack the fragments as two lines of one block.
            ASSERT_EQ(t.lines.size(), 1u);
            EXPECT_FLOAT_EQ(objects[0].rect.left, 35.0f);
            // "world" is 25 points wide, so a fragment starting at 61 makes the joined block end
            // at 86, and one starting at 71 at 96.
            EXPECT_FLOAT_EQ(objects[0].rect.right, c.right_x + 25.0f);
        }
    }
}

// The gap runs from x 60 to 62 and the rule stands in it at x 61, from y 90 to 120, which covers
// the whole row from 100 to 110.
TEST(TextObjectMerges, InlineFragmentsKeptApartByAVerticalRule) {
    std::vector<PageObject> objects;
    objects.push_back(block({make_line({span("Hello", 35, 100)})}));
    objects.push_back(block({make_line({span("world", 62, 100)})}));
    PathObject rule;
    rule.line_width = 0.5f;
    rule.shape_type = kShapeLine;
    rule.commands = {PathCommand{kPathMoveTo, {{61, 90}}}, PathCommand{kPathLineTo, {{61, 120}}}};
    // The list holds a bare pointer to the local `rule`, which has to outlive the merge call.
    const std::vector<const PathObject*> paths{&rule};
    // The control run needs its own copy, as the pass changes the list it is given. The copy joins
    // without the paths, so the rule alone accounts for the two blocks that remain in the second
    // run.
    std::vector<PageObject> unruled = objects;
    merge_adjacent_horizontal_inline_text_objects(unruled, nullptr);
    EXPECT_EQ(unruled.size(), 1u);
    merge_adjacent_horizontal_inline_text_objects(objects, &paths);
    EXPECT_EQ(objects.size(), 2u);
}

// `joined` is compared only for demoted titles; the cases that stay headings leave it empty.
struct FragmentTitleCase {
    const char* name;
    std::vector<TextLine> title_lines;
    TextLine other;
    bool demoted;
    std::string joined;  // text of the line the inline merge makes of the pair
};

// A one-line title continued on its row by another block is a cut piece of that line and
// becomes body text that the inline merge then joins; a heading on a line of its own, one of
// several lines, or one with a wide gap to the text beside it stays a heading.
TEST(TextObjectMerges, TitlesThatArePiecesOfALineBecomeBodyText) {
    // At 5 points a glyph, "SELECT" ends at 65 and "t.sch," starts at 70, a gap of 5 points,
    // whereas "t." ends at 61 exactly where "sch" begins. "Definition:" ends at 90, a full 10
    // points before its text, and stays a heading. The two-line title has a gap of 5 points as
    // well (55 to 60), so its line count and not its spacing decides.
    const FragmentTitleCase cases[] = {
        {"code line cut after its first word",
         {make_line({span("SELECT", 35, 100)})},
         make_line({span("t.sch,", 70, 100)}),
         true,
         "SELECT t.sch,"},
        {"piece at the right end",
         {make_line({span("pointer.", 65, 100)})},
         make_line({span("usage", 35, 100)}),
         true,
         "usage pointer."},
        {"piece touching the text before it",
         {make_line({span("sch", 61, 100)})},
         make_line({span("t.", 51, 100)}),
         true,
         "t.sch"},
        {"heading alone on its row",
         {make_line({span("Overview", 35, 100)})},
         make_line({span("Body text below", 35, 120)}),
         false,
         ""},
        {"label a quad before its text",
         {make_line({span("Definition:", 35, 100)})},
         make_line({span("p dominates q", 100, 100)}),
         false,
         ""},
        {"wide gap to the text beside it",
         {make_line({span("Notes", 35, 100)})},
         make_line({span("side text", 120, 100)}),
         false,
         ""},
        {"two titles side by side", {make_line({span("z", 35, 100)})}, make_line({span("q(z)", 42, 100)}), false, ""},
        {"two-line title",
         {make_line({span("Long", 35, 100)}), make_line({span("heading", 35, 112)})},
         make_line({span("beside", 60, 100)}),
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> objects;
        PageObject title = block(c.title_lines);
        // `block` makes paragraphs, so the title type has to be set by hand before the object is
        // handed over.
        title.type = kTitle;
        objects.push_back(std::move(title));
        objects.push_back(block({c.other}));
        // The case with a second title is recognised by its exact name, so this string and the
        // name in the table have to change together.
        const bool other_title = std::string(c.name) == "two titles side by side";
        if (other_title) objects[1].type = kTitle;
        demote_line_fragment_titles(objects, nullptr);
        // Demotion changes types and joins nothing; both blocks must still be there, in the same
        // order, for the checks by index below.
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_EQ(objects[0].type, c.demoted ? kParagraph : kTitle);
        EXPECT_EQ(objects[1].type, other_title ? kTitle : kParagraph);
        // A heading that was kept has no joined line to check, so the inline merge is run for
        // demoted titles alone.
        if (!c.demoted) continue;
        merge_adjacent_horizontal_inline_text_objects(objects, nullptr);
        ASSERT_EQ(objects.size(), 1u);
        ASSERT_EQ(objects[0].get_text()->lines.size(), 1u);
        // The blank the cut took away comes back between the words.
        std::string joined;
        // The span texts are put together without a separator, so an expected blank has to be
        // stored in one of the spans. The 5-point gap yields one in "SELECT t.sch,", while the
        // touching pieces give "t.sch" without it.
        for (const auto& sp : objects[0].get_text()->lines.front().spans) joined += sp.text;
        EXPECT_EQ(joined, c.joined);
    }
}

struct FlowCase {
    const char* name;
    std::string last_text;  // last line of the first block
    float next_top;         // top of the next block's first line (lines 14 apart before it)
    float next_left;
    size_t expected_blocks;
};

TEST(TextObjectMerges, ParagraphFlowContinuesInTheNextBlock) {
    // The first block has lines at 100 and 114, so its advance is 14 and the next line is due at
    // 128. A top of 142 is two advances down, and a left edge of 80 is 30 points in from the
    // block's 50. The last case keeps the fitting geometry and changes only the ending of the
    // text.
    const FlowCase cases[] = {
        {"continues at the line advance", "and the text goes", 128, 50, 1},
        {"one line further down", "and the text goes", 142, 50, 2},
        {"indented away from the block", "and the text goes", 128, 80, 2},
        {"sentence ends", "and the text ends.", 128, 50, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> objects;
        objects.push_back(
            block({make_line({span("A paragraph starts", 50, 100)}), make_line({span(c.last_text, 50, 114)})}));
        objects.push_back(block({make_line({span("on the next line", c.next_left, c.next_top)})}));
        // The column encloses the blocks of all the cases, so its bounds are not what keeps any of
        // them apart.
        const Rect column(40, 50, 400, 700);
        merge_adjacent_horizontal_text_flow_objects(objects, &column, nullptr, nullptr);
        ASSERT_EQ(objects.size(), c.expected_blocks);
        if (c.expected_blocks == 1) {
            const TextObject& t = *objects[0].get_text();
            ASSERT_EQ(t.lines.size(), 3u);
            // The line that used to end the first block now runs on into the next, so it must not
            // carry a forced break.
            EXPECT_FALSE(t.lines[1].is_line_break);
            // Lines are 10 points high: the joined block ends at 128 + 10 = 138.
            EXPECT_FLOAT_EQ(objects[0].rect.bottom, c.next_top + 10.0f);
        }
    }
}

// The positions are those of the case that joins in the flow test above (100, 114, then 128), so
// the recognition flag on the second block is what keeps the two apart.
TEST(TextObjectMerges, ParagraphFlowNeverJoinsRecognisedAndNativeText) {
    std::vector<PageObject> objects;
    objects.push_back(
        block({make_line({span("A paragraph starts", 50, 100)}), make_line({span("and goes", 50, 114)})}));
    TextLine ocr = make_line({span("on the next line", 50, 128)});
    ocr.spans[0].is_ocr = true;
    objects.push_back(block({ocr}));
    const Rect column(40, 50, 400, 700);
    merge_adjacent_horizontal_text_flow_objects(objects, &column, nullptr, nullptr);
    EXPECT_EQ(objects.size(), 2u);
}

TEST(TextObjectMerges, VerticalBlocksOfDifferentNumbersStayApart) {
    // The helper sets both the span direction and the line's `is_horizon`, since `make_line`
    // leaves the line marked horizontal.
    auto vertical_block = [](float top, int number) {
        TextLine l = make_line({span("AB", 100, top)});
        l.spans[0].direction = 2;
        l.is_horizon = false;
        return block({l}, number);
    };
    std::vector<PageObject> objects;
    objects.push_back(vertical_block(100, 1));
    objects.push_back(vertical_block(112, 2));
    EXPECT_FALSE(should_merge_adjacent_vertical_text_objects(objects[0], objects[1]));
    // Changing nothing but the number turns the answer from no to yes, which shows that the
    // positions (110 to 112, a gap of 2) were acceptable from the start.
    objects[1].number = 1;
    EXPECT_TRUE(should_merge_adjacent_vertical_text_objects(objects[0], objects[1]));
    merge_adjacent_vertical_text_objects(objects);
    EXPECT_EQ(objects.size(), 1u);
}

TEST(TextObjectMergeTests, Measurements) {
    TextObject t;
    // The advances are 14, 0 and 14. The repeated top checks that a pair of lines on one row does
    // not pull the median away from 14.
    for (float top : {100.0f, 114.0f, 114.0f, 128.0f}) {
        TextLine l = make_line({make_span({"x", 50, top, 10, 0, false})});
        t.lines.push_back(l);
    }
    EXPECT_FLOAT_EQ(median_line_advance(t), 14.0f);
    // A single line has no neighbour to measure against, and the result must then be 0.
    t.lines.resize(1);
    EXPECT_FLOAT_EQ(median_line_advance(t), 0.0f);

    auto tall = [](float h) {
        TextLine l;
        l.bbox = Rect(0, 0, 50, h);
        return l;
    };
    // The heights compare as 9/12 = 0.75, which is accepted, and 8/12, about 0.67, which is not;
    // the limit lies between the two.
    EXPECT_TRUE(source_line_box_scales_are_compatible(tall(9), tall(12)));
    EXPECT_FALSE(source_line_box_scales_are_compatible(tall(8), tall(12)));
    EXPECT_FALSE(is_continuable_line_end(0x3002));
    EXPECT_TRUE(is_continuable_line_end(L','));
    EXPECT_TRUE(QELAlgorithm::is_space_delimited_character(0x00D7));
    EXPECT_FALSE(QELAlgorithm::is_space_delimited_character(L'1'));

    // One Latin word: from the first origin to the last letter's right edge; two words: to the
    // second word's first origin.
    EXPECT_FLOAT_EQ(first_source_wrap_unit_advance(make_line({span("word", 10, 0)})), 20.0f);
    // The second word starts after three glyphs of 5 points, "ab" and the blank, hence 15.
    EXPECT_FLOAT_EQ(first_source_wrap_unit_advance(make_line({span("ab cd", 10, 0)})), 15.0f);
}

TEST(TextObjectMergeTests, TabPositionedGapOfALine) {
    struct Case {
        float second_left;  // the first span ends at x = 60, size 10
        bool expected;
    };
    // The gaps are 21, 20 and 10 points at size 10. A gap of exactly two font sizes does not count
    // yet; one point more does.
    for (const Case& c : {Case{81.0f, true}, Case{80.0f, false}, Case{70.0f, false}}) {
        SCOPED_TRACE(c.second_left);
        const TextLine l = make_line({span("Item", 40, 0), span("text", c.second_left, 0)});
        EXPECT_EQ(lineHasTabPositionedGap(l, nullptr), c.expected);
    }
    // The marker is taken off before the test: "1." then a wide gap to the text is a tab gap of
    // the marker, not of the text.
    const TextLine numbered = make_line({span("1.", 0, 0), span("Item", 40, 0), span("text", 62, 0)});
    MatchResult match;
    match.matched = true;
    match.format = numfmt::decimal;
    // The content starts after the two characters of "1.", so the 30-point gap falls outside the
    // tested text and just the 2-point gap is left.
    match.content_start = 2;
    EXPECT_TRUE(lineHasTabPositionedGap(numbered, nullptr));
    EXPECT_FALSE(lineHasTabPositionedGap(numbered, &match));
    // Setting the marker aside must not alter the caller's line.
    EXPECT_EQ(numbered.spans.size(), 3u);
}

// The four passes against a plain reading of their rule over a page of many blocks that are no
// candidates (figures, recognised text, empty content) around a few that are: each step scans every
// pair of the whole list with the pair test, as the pass describes, and lets the pass join just the
// chosen two.
std::vector<PageObject> mixed_page() {
    // The list is built afresh on each call with fixed values, so the expected and the actual run
    // start from equal pages. It holds 83 blocks, with the partners of a join spread out between
    // others so that list order gives no hint.
    std::vector<PageObject> objects;
    auto figure = [&](float x, float y) {
        PageObject o(kFigure, Rect(x, y, x + 1.2f, y + 1.2f), 0.9f);
        o.content = std::make_unique<ImageObject>();
        objects.push_back(std::move(o));
    };
    auto vertical = [&](const char* text, float x, float top) {
        TextLine l = make_line({span(text, x, top)});
        l.spans[0].direction = 2;
        l.is_horizon = false;
        objects.push_back(block({l}));
    };
    // Thirty small figures in five rows of six stand ahead of the first text block, so that the
    // indexes of the text blocks are far from zero.
    for (int i = 0; i < 30; ++i) figure(300 + (i % 6) * 3.5f, 400 + (i / 6) * 3.5f);
    // "world" (61 to 86) comes before its left neighbour "Hello" (35 to 60) in the list. "again"
    // at 96 is 10 points from the right end of the two.
    objects.push_back(block({make_line({span("world", 61, 100)})}));
    vertical("AB", 500, 100);
    objects.push_back(
        block({make_line({span("A paragraph starts", 50, 200)}), make_line({span("and goes", 50, 214)})}));
    for (int i = 0; i < 10; ++i) {
        // These blocks are 35 points wide and 40 apart, so they lie 5 points from one another on
        // one row, near enough to tempt a pass that overlooks the recognition flag.
        TextLine ocr = make_line({span("scanned", 50 + 40 * i, 300)});
        ocr.spans[0].is_ocr = true;
        objects.push_back(block({ocr}));
    }
    objects.push_back(block({make_line({span("Hello", 35, 100)})}));
    objects.push_back(block({make_line({span("on the next line", 50, 228)})}));
    figure(80, 150);
    // Two labels on rows 500 and 514, with their values "Smith" and "1999" in blocks of their own
    // at x 200, give the pass over column rows something to join.
    objects.push_back(block({make_line({span("Name", 50, 500)}), make_line({span("Date", 50, 514)})}));
    vertical("CD", 500, 112);
    objects.push_back(block({make_line({span("Smith", 200, 500)})}));
    objects.push_back(block({make_line({span("again", 96, 100)})}));
    // This paragraph never gets any content, so the passes and the scans have to cope with a text
    // type that has no text behind it.
    objects.push_back(PageObject(kParagraph, Rect(10, 10, 20, 20), 0.9f));
    objects.push_back(block({make_line({span("1999", 200, 514)})}));
    vertical("EF", 500, 124);
    for (int i = 0; i < 30; ++i) figure(20 + (i % 6) * 3.5f, 600 + (i / 6) * 3.5f);
    return objects;
}

// Joins `objects[keep]` and `objects[gone]` with `pass` run on the two alone, the result at `keep`.
template <typename Pass>
void join_pair(std::vector<PageObject>& objects, std::size_t keep, std::size_t gone, Pass pass) {
    std::vector<PageObject> two;
    // The pass works on copies, in the order keep, gone, so no other block of the page can
    // influence the join.
    two.push_back(objects[keep]);
    two.push_back(objects[gone]);
    pass(two);
    ASSERT_EQ(two.size(), 1u);
    // The result is stored before the erase because `gone` can be the smaller index. "Hello" sits
    // at 43 and "world" at 30: erasing 30 first would move "Hello" to 42 and make `keep` point at
    // the wrong block.
    objects[keep] = std::move(two[0]);
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(gone));
}

void expect_same_blocks(const std::vector<PageObject>& got, const std::vector<PageObject>& want) {
    // Equal sizes are required before the loop, which indexes both lists with the same `i`.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, want[i].type);
        // The edges are compared exactly, without a tolerance: the same joins in the same order
        // must give the same rectangles.
        EXPECT_EQ(got[i].rect.left, want[i].rect.left);
        EXPECT_EQ(got[i].rect.top, want[i].rect.top);
        EXPECT_EQ(got[i].rect.right, want[i].rect.right);
        EXPECT_EQ(got[i].rect.bottom, want[i].rect.bottom);
        const TextObject* a = got[i].get_text();
        const TextObject* b = want[i].get_text();
        // Both sides must agree on having text before either pointer is used; for figures both are
        // null and the text comparison is skipped.
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a) {
            EXPECT_EQ(a->get_text(), b->get_text());
        }
    }
}

TEST(TextObjectMerges, PassesOverManyBlocksMatchAPairScan) {
    const Rect column(0, 0, 600, 800);
    {
        SCOPED_TRACE("inline fragments");
        auto pass = [](std::vector<PageObject>& o) { merge_adjacent_horizontal_inline_text_objects(o, nullptr); };
        std::vector<PageObject> want = mixed_page();
        // Each round scans all pairs again and joins the one with the smallest gap, because a join
        // changes the boxes and with them the gaps. It ends after a round without a match.
        for (bool found = true; found;) {
            found = false;
            std::size_t keep = 0, gone = 0;
            float best = 0.0f;
            for (std::size_t i = 0; i < want.size(); ++i)
                for (std::size_t j = i + 1; j < want.size(); ++j) {
                    // The pair test takes the left block first. With equal left edges the block
                    // that comes earlier in the list counts as the left one.
                    const bool i_left = want[i].rect.left <= want[j].rect.left;
                    const std::size_t l = i_left ? i : j, r = i_left ? j : i;
                    float g = 0.0f;
                    // `!found` lets the first match in, whatever `best` holds at the start. The
                    // strict comparison then leaves ties with the pair met first, a choice the
                    // pass has to share for the lists to agree.
                    if (should_merge_adjacent_horizontal_inline_text_objects(want[l], want[r], &g, nullptr) &&
                        (!found || g < best)) {
                        found = true;
                        best = g;
                        keep = l;
                        gone = r;
                    }
                }
            if (found) join_pair(want, keep, gone, pass);
        }
        std::vector<PageObject> got = mixed_page();
        pass(got);
        // At least two joins are required here, so a pass that does nothing cannot match by
        // default.
        EXPECT_LT(got.size(), mixed_page().size() - 1);  // the fixture does join fragments
        expect_same_blocks(got, want);
    }
    {
        SCOPED_TRACE("rows of a column");
        auto pass = [&](std::vector<PageObject>& o) {
            merge_aligned_horizontal_text_rows_in_column(o, column, nullptr);
        };
        std::vector<PageObject> want = mixed_page();
        for (bool found = true; found;) {
            found = false;
            std::size_t keep = 0, gone = 0;
            float best = 0.0f;
            for (std::size_t i = 0; i < want.size(); ++i)
                for (std::size_t j = i + 1; j < want.size(); ++j) {
                    // The block further left is the host that keeps its place, and the other one
                    // supplies the line to be added to a row of it.
                    const bool i_host = want[i].rect.left <= want[j].rect.left;
                    const std::size_t h = i_host ? i : j, g = i_host ? j : i;
                    float gap = 0.0f;
                    // Only whether a host line exists matters here, along with the gap; the join
                    // itself finds the line again.
                    if (find_aligned_horizontal_column_host_line(want[h], want[g], column, &gap, nullptr) &&
                        (!found || gap < best)) {
                        found = true;
                        best = gap;
                        keep = h;
                        gone = g;
                    }
                }
            if (found) join_pair(want, keep, gone, pass);
        }
        std::vector<PageObject> got = mixed_page();
        pass(got);
        EXPECT_LT(got.size(), mixed_page().size());
        expect_same_blocks(got, want);
    }
    {
        SCOPED_TRACE("vertical text");
        auto pass = [](std::vector<PageObject>& o) { merge_adjacent_vertical_text_objects(o); };
        std::vector<PageObject> want = mixed_page();
        // Unlike the two scans above, this one fixes a block `k` and looks for its nearest partner
        // among the later blocks only. Writing `k + 1 < size` avoids subtracting from an unsigned
        // size.
        for (std::size_t k = 0; k + 1 < want.size();) {
            std::optional<std::size_t> chosen;
            float best = 0.0f;
            for (std::size_t j = k + 1; j < want.size(); ++j) {
                if (!should_merge_adjacent_vertical_text_objects(want[k], want[j])) continue;
                const Rect& a = want[k].get_text()->rect;
                const Rect& b = want[j].get_text()->rect;
                // The gap is measured from the bottom of the upper block to the top of the lower
                // one, and an overlap counts as 0. For "AB" (100 to 110) and "CD" (from 112) it is
                // 2.
                const float g = std::max(b.top >= a.top ? b.top - a.bottom : a.top - b.bottom, 0.0f);
                if (!chosen || g < best) {
                    chosen = j;
                    best = g;
                }
            }
            if (!chosen) {
                ++k;
                continue;
            }
            join_pair(want, k, *chosen, pass);
            // The joined block is larger and may now suit a block that was passed over earlier, so
            // the scan starts again from the front.
            k = 0;
        }
        std::vector<PageObject> got = mixed_page();
        pass(got);
        // "AB", "CD" and "EF" become one block, which takes two off the count: 83 to 81.
        EXPECT_EQ(got.size(), mixed_page().size() - 2);
        expect_same_blocks(got, want);
    }
    {
        SCOPED_TRACE("paragraph flow");
        auto pass = [&](std::vector<PageObject>& o) {
            merge_adjacent_horizontal_text_flow_objects(o, &column, nullptr, nullptr);
        };
        std::vector<PageObject> want = mixed_page();
        for (std::size_t b = 0; b + 1 < want.size();) {
            std::optional<std::size_t> chosen;
            float best = 0.0f;
            const TextObject* kept = want[b].get_text();
            // Figures and the paragraph without content leave `l` null, which keeps the inner loop
            // from running, and the scan moves on to the next block.
            const TextLine* l = kept ? last_valid_text_line(*kept) : nullptr;
            for (std::size_t i = b + 1; l && i < want.size(); ++i) {
                if (!should_merge_adjacent_horizontal_text_flow_objects(want[b], want[i], &column, nullptr, nullptr))
                    continue;
                const TextLine* f = first_valid_text_line(*want[i].get_text());
                if (!f) continue;
                // The distance runs from the top of the last line to the top of the candidate's
                // first line, here 228 - 214 = 14. A candidate on the same height or above is not
                // a continuation and is dropped below.
                const float adv = f->bbox.top - l->bbox.top;
                if (adv > 0.0f && (!chosen || adv < best)) {
                    best = adv;
                    chosen = i;
                }
            }
            if (!chosen) {
                ++b;
                continue;
            }
            join_pair(want, b, *chosen, pass);
            b = 0;
        }
        std::vector<PageObject> got = mixed_page();
        pass(got);
        EXPECT_LT(got.size(), mixed_page().size());
        expect_same_blocks(got, want);
    }
}

}  // namespace

namespace {

// A block of one line whose glyphs are the given code points (UTF-8 text beside), 10-point
// glyphs 10 points apart from x 100, top at `top`.
PageObject code_point_block(const std::vector<std::pair<int32_t, std::string>>& glyphs, float top) {
    // The span is assembled by hand so that code points and their UTF-8 text can be given side by
    // side. Its line stays horizontal, unlike the column it is set under.
    TextSpan s;
    s.style.font_size = 10.0f;
    float x = 100.0f;
    for (const auto& [code, utf8] : glyphs) {
        Char c;
        c.unicode = code;
        c.char_code = code;
        c.box = Rect(x, top, x + 10.0f, top + 10.0f);
        c.origin = Point{x, top + 8.0f};
        s.chars.push_back(c);
        s.text += utf8;
        x += 10.0f;
    }
    // The count is of glyphs and not of bytes: an ideographic blank and the mark give 2 here,
    // though their text takes 6 bytes.
    s.char_count = static_cast<int32_t>(s.chars.size());
    s.bbox = union_char_boxes(s.chars);
    return block({make_line({s})});
}

}  // namespace

// A lone vertical punctuation mark (blanks around it aside) set under a column of vertical text
// joins it; a block that holds more than the mark is other text and stays apart.
TEST(TextObjectMerges, LoneVerticalMarkJoinsTheVerticalTextAboveIt) {
    const std::pair<int32_t, std::string> mark{0xFE41, "\xEF\xB9\x81"};
    const std::pair<int32_t, std::string> blank{0x20, " "};
    const std::pair<int32_t, std::string> wide_blank{0x3000, "\xE3\x80\x80"};
    const std::pair<int32_t, std::string> letter{'a', "a"};
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> glyphs;
        std::size_t blocks;
    };
    // Blanks take up a 10-point cell like other glyphs, so a leading blank moves the mark from x
    // 100 to 110 and it must still join. A second mark counts as further text and prevents the
    // join.
    const std::vector<Case> cases = {
        {"the mark alone", {mark}, 1u},
        {"the mark between blanks", {blank, mark, blank}, 1u},
        {"the mark after an ideographic blank", {wide_blank, mark}, 1u},
        {"the mark and a letter", {mark, letter}, 2u},
        {"the mark and two letters", {mark, letter, letter}, 2u},
        {"two marks", {mark, mark}, 2u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLine column = make_line({span("AB", 100, 100)});
        column.spans[0].direction = 2;
        column.is_horizon = false;
        std::vector<PageObject> objects;
        objects.push_back(block({column}));
        // The column ends at y 110 and this block starts at 112, the same 2-point gap in all the
        // cases, so the glyphs alone decide the outcome.
        objects.push_back(code_point_block(c.glyphs, 112.0f));
        merge_adjacent_vertical_text_objects(objects);
        EXPECT_EQ(objects.size(), c.blocks);
    }
}
