// The list parser on text lines as PDF reading gives them: numbered lists with levels, bullets of
// symbol fonts, CJK and circled numbers, references, and the texts that must stay paragraphs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_parser_fixture.h"
#include "lists/list_parser.h"
#include "lists/list_parser_internal.h"

using namespace olvan::common;
using namespace list_fixture;
using quarnel::core::ListParser;

namespace {

// The text column used by the tests: text at x = 72 stands 22 points inside its left edge.
const Rect kColumn{50.0f, 40.0f, 550.0f, 800.0f};

// What one run of the parser leaves behind: its answer, the objects it emitted and the number of
// lines still in the caller's vector. The objects live here, so a pointer to a list among them is
// valid only as long as its Parsed.
struct Parsed {
    bool result = false;
    std::vector<PageObject> objects;
    std::size_t lines_left = 0;
};

// Takes the lines by value because the parser works on the vector itself; what is left in the copy
// after the call is counted. The region has the same box as the column, so no line is judged by
// lying outside it.
Parsed parse(std::vector<TextLine> lines, ObjectType type = kParagraph) {
    Parsed p;
    Object region(type, Rect{50, 40, 550, 800}, 0.9f, 7);
    p.result = ListParser::parse(region, p.objects, kColumn, lines, false);
    p.lines_left = lines.size();
    return p;
}

// Returns the list if there is exactly one. Null means no list or more than one, so tests that
// must rule out lists altogether also look at the objects one by one.
const ListObject* only_list(const Parsed& p) {
    const ListObject* found = nullptr;
    for (const PageObject& o : p.objects)
        if (o.get_list()) {
            if (found) return nullptr;
            found = o.get_list();
        }
    return found;
}

// Counts the lines of list items and of text objects, to show that none was lost. Marker texts are
// left out: a marker is split off its item's first line, and counting both would count that line
// twice.
std::size_t lines_in(const std::vector<PageObject>& objects) {
    std::size_t n = 0;
    for (const PageObject& o : objects) {
        if (const ListObject* l = o.get_list()) {
            for (const TextObject& t : l->item_texts) n += t.lines.size();
        } else if (const TextObject* t = o.get_text()) {
            n += t->lines.size();
        }
    }
    return n;
}

// A CJK line: every char a full em wide, as CJK fonts set them.
TextLine cjk_line(const std::u32string& text, float x, float y) {
    // The width of 10 equals the default font size of make_line, which makes each char one em
    // wide.
    return make_line({SpanSpec{text, "SimSun", x, 10.0f}}, y);
}

}  // namespace

TEST(ListParserEntry, HeaderFooterAndPageNumberRegionsAreNeverLists) {
    for (ObjectType type : {kHeader, kFooter, kPageNumber}) {
        Object region(type, Rect{0, 0, 100, 100}, 0.9f, 3);
        Page page;
        // With a paragraph region these very lines become a list, as the next test shows, so the
        // refusal here comes from the region type alone. The lines must also come back unchanged
        // for whoever reads the region next.
        std::vector<TextLine> lines = {text_line(U"1. One", 72, 100), text_line(U"2. Two", 72, 114)};
        EXPECT_FALSE(ListParser::parse(region, page, lines));
        EXPECT_TRUE(page.objects.empty());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].get_text(), "1. One");
    }
}

TEST(ListParserEntry, PageOverloadAppendsToThePageObjects) {
    Object region(kParagraph, Rect{50, 40, 550, 800}, 0.9f, 3);
    Page page;
    // The column travels with the page here, where the other overload takes it as an argument.
    page.content_rect = kColumn;
    std::vector<TextLine> lines = {text_line(U"1. One", 72, 100), text_line(U"2. Two", 72, 114)};
    EXPECT_TRUE(ListParser::parse(region, page, lines));
    ASSERT_EQ(page.objects.size(), 1u);
    EXPECT_EQ(page.objects[0].type, kOrderedList);
    // The list does not take over the region's number 3; it carries -1.
    EXPECT_EQ(page.objects[0].number, -1);
}

TEST(ListParserEntry, EmptyRegionIsNoList) {
    Parsed p = parse({});
    EXPECT_FALSE(p.result);
    EXPECT_TRUE(p.objects.empty());
}

// The level follows from the count of segments and the item's number is the last segment: "1.1.2"
// has three, so it is level 2 with number 2. "1.2" returns to level 1 and "2." to level 0, where
// the count goes on from 1.
TEST(ListParserNumbered, ContractWithDottedNumbersGivesThreeLevels) {
    Parsed p = parse({text_line(U"1. Scope of work", 72, 100), text_line(U"1.1 Terms used here", 90, 114),
                      text_line(U"1.1.1 The term Goods means the products", 108, 128),
                      text_line(U"1.1.2 The term Price means the amount", 108, 142),
                      text_line(U"1.2 Parties to the contract", 90, 156), text_line(U"2. Payment", 72, 170)});
    ASSERT_TRUE(p.result);
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->item_infos.size(), 6u);
    const std::vector<int> levels = {0, 1, 2, 2, 1, 0};
    const std::vector<int> numbers = {1, 1, 1, 2, 2, 2};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(list->item_infos[i].level, levels[i]) << i;
        EXPECT_EQ(list->item_infos[i].number, numbers[i]) << i;
        EXPECT_EQ(list->item_infos[i].marker_kind, kNumFmtDecimal) << i;
    }
    // The full path of "1.1.2" is kept beside its own number, so the marker can be written again
    // without looking at the items before it.
    EXPECT_EQ(list->item_infos[3].numbering_values, (std::vector<int32_t>{1, 1, 2}));
    ASSERT_EQ(list->level_styles.size(), 3u);
    EXPECT_EQ(list->level_styles[0].level_text, "%1.");
    EXPECT_EQ(list->level_styles[1].level_text, "%1.%2");
    EXPECT_EQ(list->level_styles[2].level_text, "%1.%2.%3");
    EXPECT_EQ(list->item_texts[2].get_text(), "The term Goods means the products");
    // The marker keeps the blank behind it, and the item text starts at the first word.
    EXPECT_EQ(list->marker_texts[2].get_text(), "1.1.1 ");
}

TEST(ListParserNumbered, ContentsEntriesWhoseTitlesReadAsUnitsStayItemsOfTheirOwn) {
    // Entries as a TeX contents page sets them: the number, a wide gap, the title with its
    // leader dots and page label. Taken as continuation lines, "4.3.1 Packages using DBI" and
    // "4.3.2 Package RODBC" would join the entry above and wrap in Word.
    struct Entry {
        // Number and title have separate positions so that the gap between them can be set. "4.2.1
        // " takes 6 chars of 5 points from 120 to 150 and its title starts at 153, which leaves 3
        // points more than the blank.
        float number_x;
        std::u32string number;
        float title_x;
        std::u32string title;
    };
    const std::vector<Entry> entries = {{105, U"4.2", 130, U"Overview of RDBMSs . . . . . 17"},
                                        {120, U"4.2.1", 153, U"SQL queries . . . . . 18"},
                                        {120, U"4.2.2", 153, U"Data types . . . . . 19"},
                                        {105, U"4.3", 130, U"R interface packages . . . . . 19"},
                                        {120, U"4.3.1", 153, U"Packages using DBI . . . . . 20"},
                                        {120, U"4.3.2", 153, U"Package RODBC . . . . . 21"}};
    std::vector<TextLine> lines;
    float y = 400;
    for (const Entry& e : entries) {
        lines.push_back(
            make_line({SpanSpec{e.number + U" ", "CMR10", e.number_x}, SpanSpec{e.title, "CMR10", e.title_x}}, y));
        // The rows are evenly spaced, so no extra distance between lines helps to separate the
        // entries.
        y += 13.15f;
    }
    Parsed p = parse(lines);
    ASSERT_TRUE(p.result);
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->item_texts.size(), entries.size());
    // The levels come from the dotted numbers even though no entry of level 0 is present: "4.2"
    // has two segments and is level 1 from the first line on.
    const std::vector<int> levels = {1, 2, 2, 1, 2, 2};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // One line per item is the point of the test: an entry taken as a continuation would give
        // the item above it a second line.
        EXPECT_EQ(list->item_texts[i].lines.size(), 1u) << "entry " << i << " took the next entry's line";
        EXPECT_EQ(list->item_infos[i].level, levels[i]) << i;
    }
    EXPECT_EQ(list->item_infos[4].numbering_values, (std::vector<int32_t>{4, 3, 1}));
}

// The letters stand 18 points right of the numbers and follow "1.", which makes them level 1. "b)"
// counts as number 2 of its own level, and "2." after it goes on from "1." as if the letters were
// not there.
TEST(ListParserNumbered, IndentedLetterMarkersMakeTheSecondLevel) {
    Parsed p = parse({text_line(U"1. Open the audit file", 72, 100), text_line(U"a) Attach the agreement", 90, 114),
                      text_line(U"b) Attach the results", 90, 128), text_line(U"2. Send the draft", 72, 142)});
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->item_infos.size(), 4u);
    EXPECT_EQ(list->item_infos[1].level, 1);
    EXPECT_EQ(list->item_infos[1].marker_kind, kNumFmtLowerLetter);
    EXPECT_EQ(list->item_infos[2].number, 2);
    EXPECT_EQ(list->item_infos[3].level, 0);
    EXPECT_EQ(list->item_infos[3].number, 2);
    ASSERT_EQ(list->level_styles.size(), 2u);
    EXPECT_EQ(list->level_styles[1].num_fmt, kNumFmtLowerLetter);
    // The placeholder names the level whose number is shown, so the second level's own letter is
    // %2.
    EXPECT_EQ(list->level_styles[1].level_text, "%2)");
}

TEST(ListParserNumbered, ScriptsAndReferencesAreLists) {
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        // The number of items can be lower than the number of lines. In the Chinese case the two
        // lines in parentheses do not become items, so four lines give two items.
        std::size_t items;
        LevelNumFmt format;
    };
    const std::vector<Case> cases = {
        {"chinese",
         {cjk_line(U"一、总则", 72, 100), cjk_line(U"（一）适用范围", 72, 114), cjk_line(U"（二）定义", 72, 128),
          cjk_line(U"二、权利义务", 72, 142)},
         2,
         kNumFmtChineseCounting},
        {"japanese",
         {cjk_line(U"①書類を準備する", 72, 100), cjk_line(U"②内容を確認する", 72, 114),
          cjk_line(U"③窓口に提出する", 72, 128)},
         3,
         kNumFmtDecimalEnclosedCircle},
        {"bibliography",
         {text_line(U"[1] Smith, J. A study of lists. 2001.", 72, 100),
          text_line(U"[2] Doe, A. Another study. 2003.", 72, 114),
          text_line(U"[3] Roe, B. Third study. 2007.", 72, 128)},
         3,
         kNumFmtDecimalEnclosedParen},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.lines);
        EXPECT_TRUE(p.result) << c.name;
        const ListObject* list = only_list(p);
        ASSERT_NE(list, nullptr) << c.name;
        ASSERT_EQ(list->item_infos.size(), c.items) << c.name;
        for (std::size_t i = 0; i < c.items; ++i) {
            EXPECT_EQ(list->item_infos[i].marker_kind, c.format) << c.name << " " << i;
            // The numbers must run 1, 2, 3 without a gap, whatever script the markers are written
            // in.
            EXPECT_EQ(list->item_infos[i].number, static_cast<int32_t>(i + 1)) << c.name << " " << i;
        }
        // The lines that did not become items must still be inside the emitted objects.
        EXPECT_EQ(lines_in(p.objects), c.lines.size()) << c.name;
    }
}

// Numbers that open a line of prose are not markers. 2019 and 2020 even follow each other and
// still make no list, nor do amounts or a time of day.
TEST(ListParserNumbered, NumbersOfRunningTextStayText) {
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        bool result;  // true: emitted as paragraphs; false: handed back as text
    };
    // Nine rows with bare digits at x = 60 form a column of line numbers; the steps test puts the
    // lower limit at eight rows. This is the one case here that the parser handles itself, by
    // emitting paragraphs.
    std::vector<TextLine> numbered_rows;
    for (int i = 1; i <= 9; ++i)
        numbered_rows.push_back(
            text_line(std::u32string(1, U'0' + i) + U" the witness said that", 60, 100.0f + 14 * i));
    const std::vector<Case> cases = {
        {"years",
         {text_line(U"2019 was a good year for the company", 72, 100),
          text_line(U"2020 was even better than the one before", 72, 114)},
         false},
        {"quantities", {text_line(U"3 apples and two pears", 72, 100), text_line(U"5 kg of flour", 72, 114)}, false},
        {"time", {text_line(U"10: 30 the meeting starts", 72, 100)}, false},
        {"line numbers", numbered_rows, true},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.lines);
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(only_list(p), nullptr) << c.name;
        for (const PageObject& o : p.objects) EXPECT_EQ(o.type, kParagraph) << c.name;
        // Nothing lost: what was not emitted is handed back.
        EXPECT_EQ(lines_in(p.objects) + p.lines_left, c.lines.size()) << c.name;
    }
}

// A row of figures "450, 390, ..." in a typewriter face is a line of code or data, not an item
// numbered 450, and neither is a typewriter line numbered "450, north gate"; set in a
// proportional face (letters of their own widths) the numbered lines still read as items, and a
// typewriter list numbered "1." stays a list.
TEST(ListParserNumbered, FixedPitchRowsOfFiguresAreNoItems) {
    const std::vector<std::u32string> rows = {U"450, 390, 467, 654, 30, 542,", U"357, 497, 493, 550, 549, 467,",
                                              U"446, 547, 534, 495, 979, 479"};
    // These texts are set once in each face, so the only difference between the two results is the
    // widths and the font of the chars.
    const std::vector<std::u32string> entries = {U"450, north gate and yard", U"451, west mill road",
                                                 U"452, harbour walls"};
    // Gives each char a span of its own, because a SpanSpec has one width for all its chars. For
    // "450, north" the digits take 72 to 87, the comma and the blank 2.5 each, and the "n" starts
    // at 92.
    const auto proportional = [](const std::u32string& text, float y) {
        std::vector<SpanSpec> specs;
        float x = 72;
        for (const char32_t c : text) {
            float advance = 4.5f;
            if (c >= U'0' && c <= U'9') advance = 5.0f;
            if (c == U',' || c == U' ') advance = 2.5f;
            if (c == U'i' || c == U'l' || c == U't') advance = 2.2f;
            if (c == U'm' || c == U'w') advance = 7.2f;
            specs.push_back(SpanSpec{std::u32string(1, c), "Times New Roman", x, advance});
            x += advance;
        }
        return make_line(specs, y);
    };
    std::vector<TextLine> typewriter_entries, proportional_entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const float y = 100.0f + 12.0f * static_cast<float>(i);
        typewriter_entries.push_back(make_line({SpanSpec{entries[i], "Courier", 72, 6}}, y));
        proportional_entries.push_back(proportional(entries[i], y));
    }
    // The Parsed is a temporary that ends with the statement, so the pointer may be compared with
    // null here but not kept.
    EXPECT_EQ(only_list(parse(typewriter_entries)), nullptr);
    EXPECT_NE(only_list(parse(proportional_entries)), nullptr);

    std::vector<TextLine> typewriter;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        typewriter.push_back(make_line({SpanSpec{rows[i], "Courier", 72, 6}}, 100.0f + 12.0f * static_cast<float>(i)));
    }
    Parsed code = parse(typewriter);
    EXPECT_EQ(only_list(code), nullptr);
    // Two lists would also make only_list return null, so each object is checked as well.
    for (const PageObject& o : code.objects) EXPECT_EQ(o.get_list(), nullptr);
    EXPECT_EQ(lines_in(code.objects) + code.lines_left, rows.size());

    // The same typewriter face and width as above, now with "1.", "2." and "3.": fixed pitch alone
    // does not stop a list.
    std::vector<TextLine> numbered;
    for (int i = 1; i <= 3; ++i)
        numbered.push_back(make_line({SpanSpec{std::u32string(1, U'0' + i) + U". open the file", "Courier", 72, 6}},
                                     100.0f + 12.0f * static_cast<float>(i)));
    // This result is kept in a variable because the list is read in the following lines.
    const Parsed list = parse(numbered);
    ASSERT_NE(only_list(list), nullptr);
    EXPECT_EQ(only_list(list)->item_texts.size(), 3u);
}

// The numbering starts on the third line. The two lines before it must not be drawn into item 1 or
// merged with each other: each becomes a paragraph ahead of the list, so there are 2 + 1 = 3
// objects.
TEST(ListParserNumbered, LeadingLinesBeforeASequenceBecomeParagraphs) {
    Parsed p = parse({text_line(U"Introduction", 72, 100), text_line(U"Overview", 72, 114),
                      text_line(U"1. Scope", 72, 128), text_line(U"2. Terms", 72, 142)});
    ASSERT_TRUE(p.result);
    ASSERT_EQ(p.objects.size(), 3u);
    EXPECT_EQ(p.objects[0].get_text()->get_text(), "Introduction");
    EXPECT_EQ(p.objects[1].get_text()->get_text(), "Overview");
    ASSERT_NE(p.objects[2].get_list(), nullptr);
    EXPECT_EQ(p.objects[2].get_list()->item_texts.size(), 2u);
}

// A display equation with cases, as TeX sets it: the case value "1" leads its row, the formula's
// left side stands on the row below far to its left, the brace and the equation number apart.
// The "1" is no list marker. An item of a bare number whose body wraps three ems left of the
// number stays a list.
TEST(ListParserNumbered, CaseValuesOfDisplayMathsAreNoItems) {
    // The gap behind the case value is one wide blank, as the reading gives it.
    const std::vector<TextLine> cases_block = {
        make_line({{U"1", "Times New Roman", 395.5f, 3.3f},
                   {U" ", "Times New Roman", 398.8f, 34.9f},
                   {U"if x = 1", "Times New Roman", 434, 4.0f}},
                  298),
        make_line({{U"U(x1, . . . , xm) = (u(x1), . . . , u(xm)), u(x) =", "Times New Roman", 175.8f, 4.0f}}, 305),
        make_line({{U"{", "Times New Roman", 388}}, 295), make_line({{U"(7)", "Times New Roman", 486}}, 305),
        make_line({{U"x \u2212 [x]", "Times New Roman", 395.5f, 4.0f},
                   {U" ", "Times New Roman", 423.5f, 10.5f},
                   {U"if x \u2260 1", "Times New Roman", 434, 4.0f}},
                  313)};
    // The counterpart of the block above: the body starts at 114 and wraps to 72, which is 102 -
    // 72 = 30 points or three ems left of the number. It must remain one item, so standing left of
    // the number is no proof against a list by itself.
    const std::vector<TextLine> one_wrapped_item = {
        make_line({{U"1", "Times New Roman", 102, 5.0f},
                   {U" ", "Times New Roman", 107, 7.0f},
                   {U"Preheat the oven to the temperature", "Times New Roman", 114}},
                  100),
        make_line({{U"given above, then bake the loaf", "Times New Roman", 72}}, 112)};
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::size_t items;  // 0: no list
    };
    const std::vector<Case> cases = {
        {"cases of an equation", cases_block, 0},
        {"one item wrapping three ems left of its number", one_wrapped_item, 1},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.lines);
        const ListObject* list = only_list(p);
        if (c.items == 0) {
            for (const PageObject& o : p.objects) EXPECT_EQ(o.get_list(), nullptr) << c.name;
            // Nothing lost: the lines are emitted as text or handed back.
            EXPECT_EQ(p.result ? lines_in(p.objects) : p.lines_left, c.lines.size()) << c.name;
        } else {
            ASSERT_NE(list, nullptr) << c.name;
            EXPECT_EQ(list->item_texts.size(), c.items) << c.name;
        }
    }
}

// The rows of a formula that open with a number and an operator ("1 + f   if x = red",
// "3 \u2212 f   if ..."), each condition a wide gap apart: arithmetic, not list items, whether the
// numbers run on or repeat. Items whose text follows their number stay a list.
TEST(ListParserNumbered, RowsOfAFormulaOpeningWithANumberAndAnOperatorAreNoItems) {
    // Lays out one row: the number at 200, a narrow blank, the rest from 207.2 at 4 points a char,
    // and the condition at 237.2 behind a wide blank. The rest may have up to five chars before it
    // reaches that blank at 207.2 + 5 * 4 = 227.2.
    auto row = [](const std::u32string& number, const std::u32string& rest, float top) {
        return make_line({{number, "Times New Roman", 200, 5.0f},
                          {U" ", "Times New Roman", 205, 2.2f},
                          {rest, "Times New Roman", 207.2f, 4.0f},
                          {U" ", "Times New Roman", 227.2f, 10.0f},
                          {U"if x = red > green", "Times New Roman", 237.2f, 4.0f}},
                         top);
    };
    // Stacks the rows 15.5 points apart from y = 300, so the cases differ only in the numbers and
    // in what follows them.
    auto rows = [&](const std::vector<std::pair<std::u32string, std::u32string>>& heads) {
        std::vector<TextLine> lines;
        float top = 300;
        for (const auto& [number, rest] : heads) {
            lines.push_back(row(number, rest, top));
            top += 15.5f;
        }
        return lines;
    };
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::size_t items;  // 0: no list
    };
    // The last case has the same geometry and the same numbers 1, 2, 3 as the two before it. Only
    // words instead of an operator follow the number, and that alone turns the rows into three
    // items.
    const std::vector<Case> cases = {
        {"numbers that repeat, then a plus or a minus",
         rows({{U"1", U"\u2212 f"},
               {U"1", U"+ f"},
               {U"3", U"\u2212 f"},
               {U"3", U"+ f"},
               {U"5", U"\u2212 f"},
               {U"5", U"+ f"}}),
         0},
        {"numbers that run on, then a plus", rows({{U"1", U"+ f"}, {U"2", U"+ g"}, {U"3", U"+ h"}}), 0},
        {"numbers that run on, then an equals sign", rows({{U"1", U"= f"}, {U"2", U"= g"}, {U"3", U"= h"}}), 0},
        {"numbers that run on, then words", rows({{U"1", U"Mix"}, {U"2", U"Bake"}, {U"3", U"Cool"}}), 3},
    };
    for (const Case& c : cases) {
        // Adds the case name to the failures below, which carry no message of their own.
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.lines);
        const ListObject* list = only_list(p);
        if (c.items == 0) {
            for (const PageObject& o : p.objects) EXPECT_EQ(o.get_list(), nullptr);
            EXPECT_EQ(p.result ? lines_in(p.objects) : p.lines_left, c.lines.size());
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->item_texts.size(), c.items);
        }
    }
}

// The pieces of a tall brace or bracket lead the rows of a formula ("\u23A7" top, "\u23A9"
// bottom) and a brace of the symbol font opens one: none is a bullet. Guillemets and bullets
// alone on a line still are.
TEST(ListParserBullets, BracesOfFormulasAreNoBullets) {
    struct Case {
        std::vector<SpanSpec> spans;
        bool bullet;
    };
    // Each case is parsed as a region of one line, so no second bullet can support the marker. The
    // brace cases use a symbol font and a gap before the text, as true bullets do, and must be
    // refused for the character itself.
    const std::vector<Case> cases = {
        {{{U"\u23A7", "Symbol", 324, 4.9f}, {U"1", "Times New Roman", 330}, {U"if x = 1", "Times New Roman", 369}},
         false},
        {{{U"\u23A9", "Symbol", 324, 4.9f},
          {U"x - [x]", "Times New Roman", 330},
          {U"if x != 1", "Times New Roman", 369}},
         false},
        {{{U"\u23AA", "CMEX10", 324, 4.9f}, {U"grad if m = step", "CMMI10", 334}}, false},
        {{{U"{", "Symbol", 322, 4.8f}, {U"1", "Times New Roman", 330}, {U"if x = 1", "Times New Roman", 369}}, false},
        {{{U"{", "Symbol", 322, 4.8f}, {U"x - [x] if x != 1", "Times New Roman", 330}}, false},
        {{{U"\u00BB", "Arial", 72}, {U"a marked item", "Arial", 84}}, true},
        {{{U"\u2022", "Symbol", 72}, {U"a bullet item", "Arial", 84}}, true},
    };
    for (const Case& c : cases) {
        const TextLine line = make_line(c.spans, 100);
        Parsed p = parse({line});
        // The line's text is printed on failure to tell the cases apart, since they have no names.
        EXPECT_EQ(only_list(p) != nullptr, c.bullet) << line.get_text();
    }
}

// Checks the year rescue through the whole parser: "2." is confirmed by its neighbours 1 and 3. If
// it were missed, the list would have fewer than three items.
TEST(ListParserNumbered, YearAfterTheMarkerIsRescued) {
    Parsed p = parse({text_line(U"1. Intro", 72, 100), text_line(U"2. 2019 report of the board", 72, 114),
                      text_line(U"3. Summary", 72, 128)});
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->item_infos.size(), 3u);
    EXPECT_EQ(list->item_infos[1].number, 2);
    EXPECT_EQ(list->item_infos[1].level, 0);
}

TEST(ListParserBullets, WingdingsBulletsDecodeToUnicodeInArial) {
    // Embedded subsets carry a prefix and a style: the font is still Wingdings.
    const std::string font = "ABCDEF+Wingdings-Regular";
    // The bullet is a private-use code, U+F06C, which has a meaning only in its symbol font. The
    // markers are therefore expected as the Unicode circle U+25CF in Arial, in the item markers
    // and in the level style alike.
    Parsed p = parse({make_line({{U"\uF06C", font, 72, 6}, {U" Confirm the budget", "Arial", 78}}, 100),
                      make_line({{U"\uF06C", font, 72, 6}, {U" Review the contracts", "Arial", 78}}, 114),
                      make_line({{U"\uF06C", font, 72, 6}, {U" Collect the records", "Arial", 78}}, 128)});
    ASSERT_TRUE(p.result);
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->item_infos.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->item_infos[i].marker_kind, kNumFmtBullet);
        EXPECT_EQ(list->item_infos[i].level, 0);
        // The marker's first span is read right after this, so an empty marker has to stop the
        // test here.
        ASSERT_EQ(list->marker_texts[i].lines.size(), 1u);
        const TextSpan& marker = list->marker_texts[i].lines[0].spans[0];
        EXPECT_EQ(marker.chars[0].unicode, 0x25CF);
        EXPECT_EQ(marker.style.font_name, "Arial");
    }
    ASSERT_EQ(list->level_styles.size(), 1u);
    EXPECT_EQ(list->level_styles[0].num_fmt, kNumFmtBullet);
    EXPECT_EQ(list->level_styles[0].level_text, "\xE2\x97\x8F");  // U+25CF
    EXPECT_EQ(list->level_styles[0].font_ascii, "Arial");
    // The list still remembers the bullet as it was read, with the old code and the full font name
    // including its prefix, beside the decoded form in the level style.
    EXPECT_EQ(list->bullet_code_point, 0xF06C);
    EXPECT_EQ(list->marker_font_name, font);
}

TEST(ListParserBullets, UnicodeBulletFromAWingdingsFontIsWrittenBackInWingdings) {
    // The identity names the source font apart from the style's font name. Here the text already
    // holds the Unicode circle, and knowing that it came from Wingdings lets the level style go
    // the other way, to U+F06C in Wingdings.
    const std::string id = "pdf-font-object:12|name:ABCDEF+Wingdings";
    Parsed p = parse({make_line({{U"\u25CF", "Wingdings", 72, 6, id}, {U" First", "Arial", 78}}, 100),
                      make_line({{U"\u25CF", "Wingdings", 72, 6, id}, {U" Second", "Arial", 78}}, 114)});
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->level_styles.size(), 1u);
    EXPECT_EQ(list->level_styles[0].level_text, "\xEF\x81\xAC");  // U+F06C
    EXPECT_EQ(list->level_styles[0].font_ascii, "Wingdings");
}

// The dashes stand 18 points right of the round bullets, so they get level 1 with the en dash as
// its level text. The last bullet, back at 72, returns to level 0 in the same list.
TEST(ListParserBullets, NestedDashesUnderBulletsGoOneLevelDeeper) {
    Parsed p = parse({text_line(U"\u2022 Confirm the budget", 72, 100), text_line(U"\u2013 Compare the cost", 90, 114),
                      text_line(U"\u2013 Record every transfer", 90, 128),
                      text_line(U"\u2022 Review the contracts", 72, 142)});
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->item_infos.size(), 4u);
    const std::vector<int> levels = {0, 1, 1, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list->item_infos[i].level, levels[i]) << i;
        EXPECT_EQ(list->item_infos[i].marker_kind, kNumFmtBullet) << i;
    }
    EXPECT_EQ(list->item_texts[1].get_text(), "Compare the cost");
    ASSERT_EQ(list->level_styles.size(), 2u);
    EXPECT_EQ(list->level_styles[1].level_text, "\xE2\x80\x93");
}

TEST(ListParserBullets, SingleLineBullets) {
    struct Case {
        std::u32string text;
        std::string font;
        bool bullet;
    };
    // With only one line there is no column to support the bullet, so the character and the blank
    // behind it decide. A dash needs the blank and must stand alone: a doubled dash and a dash or
    // an asterisk glued to its word stay text.
    const std::vector<Case> cases = {
        {U"\u2013 a dash item", "Arial", true},        {U"\u2013\u2013 two dashes", "Arial", false},
        {U"\u2013text without blank", "Arial", false}, {U"*text", "Arial", false},
        {U"\u2022 a bullet item", "Arial", true},
    };
    for (const Case& c : cases) {
        Parsed p = parse({text_line(c.text, 72, 100, c.font)});
        const ListObject* list = only_list(p);
        // The label narrows each code point to a char, so it is readable only for the ASCII part
        // of the text; the comparison does not depend on it.
        EXPECT_EQ(list != nullptr, c.bullet) << std::string(c.text.begin(), c.text.end());
        if (list) {
            ASSERT_EQ(list->item_infos.size(), 1u);
            EXPECT_EQ(list->item_infos[0].marker_kind, kNumFmtBullet);
        }
    }
}

TEST(ListParserBullets, SymbolFontBulletAloneOnALineIsAnItem) {
    // No blank char separates bullet and text, only a gap from 77 to 80. A dash glued to its word
    // is refused, but a bullet from a symbol font is accepted without the blank.
    Parsed p = parse({make_line({{U"\uF0A7", "Wingdings", 72, 5}, {U"Single point", "Arial", 80}}, 100)});
    const ListObject* list = only_list(p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->item_infos.size(), 1u);
    EXPECT_EQ(list->level_styles[0].num_fmt, kNumFmtBullet);
}

// The lines start with "1." and "2." and would make a list, but a second span stands far to the
// right: "1. Apples" ends at 72 + 9 * 5 = 117 and the figure starts at 300. Such rows are emitted
// one paragraph per line, which keeps the rows apart.
TEST(ListParserBullets, TableLikeLinesStayOneParagraphPerLine) {
    Parsed p = parse({make_line({{U"1. Apples", "Arial", 72}, {U"12", "Arial", 300}}, 100),
                      make_line({{U"2. Pears", "Arial", 72}, {U"7", "Arial", 300}}, 114)});
    EXPECT_TRUE(p.result);
    ASSERT_EQ(p.objects.size(), 2u);
    EXPECT_EQ(only_list(p), nullptr);
}
