// Line and block detection: markers of many scripts with their values, numbers that are no
// markers, Roman numerals told from letters, and the repair of a block's results.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/list_utils.h"

using namespace quarnel::utils;
namespace F = quarnel::utils::numfmt;

namespace {

// Options as the list parser configures them for a block.
NumberingOptions blockProfile(bool single_line = false) {
    // The list profile comes first and the three assignments override it, so a changed default for
    // any of them in MakeListNumberingOptions does not reach these tests.
    NumberingOptions o = MakeListNumberingOptions();
    o.absorb_delimiters = true;
    o.require_content = true;
    o.single_line_check = single_line;
    return o;
}

// Every format accepted, markers absorbed: the scripts the list profile leaves out.
NumberingOptions allFormats() {
    // Starts from default-constructed options instead of the list profile, which is what lets
    // Hebrew and Thai markers through; max_script_value bounds the values at 100.
    NumberingOptions o;
    o.absorb_delimiters = true;
    o.require_content = true;
    o.max_script_value = 100;
    return o;
}

// The result expected for one line. For a dotted number the value is that of the last segment:
// "1.2.3 Scope" gives 3, while level_text keeps a placeholder for each of the three segments.
struct MarkerCase {
    std::string text;
    LevelNumFmt format;
    int value;
    // The marker with its number replaced by a placeholder and its delimiters kept as written, so
    // "（二）" becomes "（%1）". A marker that is one enclosed glyph, such as "①", leaves just "%1",
    // and a bullet stands for itself with value 0.
    std::string level_text;
    std::string content;
};

// The ASSERT leaves this helper, not the calling test, so a case that does not match skips its own
// field checks and the caller's loop goes on with the next case.
void expectMarker(const MarkerCase& c, const NumberingOptions& o) {
    const MatchResult r = detectListNumbering(c.text, &o);
    ASSERT_TRUE(r.matched) << c.text;
    EXPECT_EQ(r.format, c.format) << c.text << " got " << olvan::common::ListLevelStyle::NumFmtToString(r.format);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.level_text, c.level_text) << c.text;
    EXPECT_EQ(r.content, c.content) << c.text;
}

// All lines go in with one call, so each can be judged by its neighbours. Passing a single line
// tests it without any context.
std::vector<MatchResult> block(const std::vector<std::string>& lines, const NumberingOptions& o) {
    return detectBatchTwoPass(lines, &o);
}

}  // namespace

// Each line is read on its own, so format and value have to follow from the marker alone: "iv." is
// a Roman 4 and "b)" the letter 2 without any neighbour to confirm it.
TEST(DetectMarkers, ListProfileScripts) {
    const NumberingOptions o = blockProfile();
    const std::vector<MarkerCase> cases = {
        {"1. Introduction", F::decimal, 1, "%1.", "Introduction"},
        {"12) Twelve", F::decimalEnclosedParen, 12, "%1)", "Twelve"},
        {"(3) Three", F::decimalEnclosedParen, 3, "(%1)", "Three"},
        {"[4] Reference style", F::decimalEnclosedParen, 4, "[%1]", "Reference style"},
        {"1.2.3 Scope", F::decimal, 3, "%1.%2.%3", "Scope"},
        {"007. Bond", F::decimalZero, 7, "%1.", "Bond"},
        {"iv. Revenue", F::lowerRoman, 4, "%1.", "Revenue"},
        {"XII. Closing", F::upperRoman, 12, "%1.", "Closing"},
        {"Ⅲ. 第三部分", F::upperRoman, 3, "%1.", "第三部分"},
        {"b) banana", F::lowerLetter, 2, "%1)", "banana"},
        {"B. Second", F::upperLetter, 2, "%1.", "Second"},
        {"Third. Stage", F::chicago, 3, "%1.", "Stage"},
        {"one) apple", F::cardinalText, 1, "%1)", "apple"},
        {"一、总则", F::chineseCounting, 1, "%1、", "总则"},
        {"十二、附则", F::chineseCounting, 12, "%1、", "附则"},
        {"（二）范围", F::chineseCounting, 2, "（%1）", "范围"},
        {"贰、目的", F::ideographLegalTraditional, 2, "%1、", "目的"},
        {"① 内容", F::decimalEnclosedCircle, 1, "%1", "内容"},
        {"㈢ 三", F::decimalEnclosedCircleChinese, 3, "%1", "三"},
        {"１．概要", F::decimalFullWidth, 1, "%1．", "概要"},
        {"（１）方法", F::decimalEnclosedParen, 1, "（%1）", "方法"},
        {"가. 개요", F::ganada, 1, "%1.", "개요"},
        {"ㄴ. 항목", F::chosung, 2, "%1.", "항목"},
        {"б) пункт", F::russianLower, 2, "%1)", "пункт"},
        {"Г. Раздел", F::russianUpper, 4, "%1.", "Раздел"},
        {"٣. بند", F::arabicAlpha, 3, "%1.", "بند"},
        {"ج. بند", F::arabicAbjad, 3, "%1.", "بند"},
        {"२. विषय", F::hindiNumbers, 2, "%1.", "विषय"},
        {"• bullet item", F::bullet, 0, "•", "bullet item"},
        {"* starred", F::bullet, 0, "*", "starred"},
    };
    for (const MarkerCase& c : cases) expectMarker(c, o);
}

TEST(DetectMarkers, ScriptsOutsideTheListProfile) {
    const NumberingOptions all = allFormats();
    for (const MarkerCase& c : std::vector<MarkerCase>{
             {"א. פריט", F::hebrew1, 1, "%1.", "פריט"},
             {"ก. รายการ", F::thaiLetters, 1, "%1.", "รายการ"},
             {"๒. รายการ", F::thaiNumbers, 2, "%1.", "รายการ"},
         })
        expectMarker(c, all);
    // The list profile refuses them.
    const NumberingOptions o = blockProfile();
    // These two lines matched with the open options above, so the refusal comes from the profile
    // and not from an unreadable marker.
    EXPECT_FALSE(detectListNumbering("א. פריט", &o).matched);
    EXPECT_FALSE(detectListNumbering("๒. รายการ", &o).matched);
}

TEST(DetectMarkers, NumbersThatAreNoMarkers) {
    // The single-line check is switched on because each text is a block of one line, with no
    // neighbours that could speak for or against its number.
    const NumberingOptions one = blockProfile(true);
    const std::vector<std::string> prose = {
        "2021年度报告",
        "12月",
        "3年",
        "2019-2020 Annual report",
        "2 cups flour",
        "1.5 kg",
        "10: 30",
        "123456789012 is the order number",
        "1.99999999999 units",
        "12.05 Meeting",
        "1. $100",
        "1. 图3",
        "1. #tag",
        "12",
        "12abc",
        "12 apples",
        "2019 Annual report",
        "(a) apple",
        "A-Z index",
        "IV Title",
        "一个人",
        "一 个人",
        "一，内容",
        "iiii. invalid Roman",
        "",
        "   ",
    };
    for (const std::string& text : prose) {
        const MatchResult r = detectListNumbering(text, &one);
        EXPECT_FALSE(r.matched) << "'" << text << "' read as " << r.token;
        // A refused line must carry the neutral values too. A start of -1 cannot be confused with
        // a marker found at offset 0.
        EXPECT_EQ(r.format, F::none);
        EXPECT_EQ(r.token_start, -1);
    }
    // The same text kept where it is a marker.
    for (const char* text : {"1. Figure 3", "[12] 2023-10-01", "1. key=value", "2019. Annual report", "IV. Title",
                             "一、内容", "（iv） apple", "12 Title"}) {
        // Most of these differ from a refused text by a small sign: "2019." has the stop that
        // "2019 Annual report" lacks, "一、" has a list comma where "一，" has an ordinary one, and
        // "12 Title" has the content that "12" lacks.
        EXPECT_TRUE(detectListNumbering(text, &one).matched) << text;
    }
}

TEST(DetectMarkers, SingleLineRouteWithoutBatch) {
    NumberingOptions o = blockProfile();
    // With batch mode off the line is judged by the single-line route. There a Roman numeral needs
    // a stop or a parenthesis after it, while the decimal "4 Title" passes with a blank alone.
    o.batch_mode = false;
    EXPECT_FALSE(detectListNumbering("IV Title", &o).matched);
    EXPECT_FALSE(detectListNumbering("IV", &o).matched);
    EXPECT_EQ(detectListNumbering("IV. Title", &o).format, F::upperRoman);
    EXPECT_EQ(detectListNumbering("IV) Title", &o).format, F::upperRoman);
    EXPECT_EQ(detectListNumbering("4 Title", &o).format, F::decimal);
    // Without options every format is read and the plain mode keeps the rest of the line.
    const MatchResult plain = detectListNumbering("1. Item", nullptr);
    EXPECT_EQ(plain.format, F::decimal);
    // Without absorbed delimiters the level text is the whole line with the number replaced, yet
    // content still holds just the text after the marker. Code that compares level texts must
    // therefore know which mode produced them.
    EXPECT_EQ(plain.level_text, "%1. Item");
    EXPECT_EQ(plain.content, "Item");

    // The block route equals the first result of the block detector.
    const NumberingOptions b = blockProfile(true);
    for (const char* t : {"1. a", "iv. x", "2021年度报告", "• x"}) {
        const MatchResult single = detectListNumbering(t, &b);
        // The result is copied out of the temporary vector; a reference to front() would dangle at
        // the end of this statement.
        const MatchResult first = detectBatchTwoPass({t}, &b).front();
        EXPECT_EQ(single.matched, first.matched);
        EXPECT_EQ(single.level_text, first.level_text);
    }
}

TEST(DetectLineStart, DottedBareAndSymbolHeaded) {
    NumberingOptions o = MakeListNumberingOptions();
    // The options are built by hand here because the line-start detectors are called directly,
    // without the block route.
    o.batch_mode = false;
    o.absorb_delimiters = true;
    o.single_line_check = true;
    MatchResult r = detectDottedNumberingAtLineStart("1.2.3 Scope", &o);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.token, "1.2.3");
    EXPECT_EQ(r.token_start, 0);
    // The end is exclusive: "1.2.3" covers offsets 0 to 4, so token_end is 5.
    EXPECT_EQ(r.token_end, 5);
    // Offsets count from the start of the line, leading blanks included, so two spaces move the
    // start to 2.
    EXPECT_EQ(detectDottedNumberingAtLineStart("  1.2.3 Scope", &o).token_start, 2);
    // Offsets are bytes, not characters: the one ideographic space takes three bytes in UTF-8,
    // hence 3. The literal is split because a hex escape takes in every hex digit that follows,
    // and the "1" would become part of it.
    EXPECT_EQ(detectDottedNumberingAtLineStart("\xE3\x80\x80"
                                               "1.2.3 Scope",
                                               &o)
                  .token_start,
              3);
    r = detectDottedNumberingAtLineStart("１．２　标题", &o);
    EXPECT_TRUE(r.matched);
    // The token keeps the full-width characters of the line; turning them into integers is left to
    // parseDottedNumberingSegments, which reads "１．２" as 1 and 2.
    EXPECT_EQ(r.token, "１．２");
    EXPECT_EQ(parseDottedNumberingSegments(r.token), (std::vector<int>{1, 2}));
    // One segment without an inner dot is not a dotted number; such a line belongs to the bare
    // decimal detector below.
    EXPECT_FALSE(detectDottedNumberingAtLineStart("3 Scope", &o).matched);

    NumberingOptions ln = MakeListNumberingOptions();
    ln.batch_mode = false;
    ln.absorb_delimiters = true;
    ln.require_content = true;
    r = detectBareDecimalNumberingAtLineStart("12 Apples", &ln);
    EXPECT_EQ(r.format, F::decimal);
    EXPECT_EQ(r.token, "12");
    // The refusals in turn: no content, blanks as the sole content, no blank after the number,
    // half-width and full-width digits mixed in one number, and a number that is not at the start
    // of the line.
    for (const char* none : {"12", "12  ", "12.Text", "1２ 文本", "x 12"})
        EXPECT_FALSE(detectBareDecimalNumberingAtLineStart(none, &ln).matched) << none;
    r = detectBareDecimalNumberingAtLineStart("１２ 文本", &ln);
    // When all digits are full-width the format changes to the full-width one, while the value is
    // still the plain integer 12.
    EXPECT_EQ(r.format, F::decimalFullWidth);
    EXPECT_EQ(r.value, 12);

    // Returns the glyph without the blanks before it, or an empty string. An enclosed digit such
    // as "①" counts as a symbol, but plain digits and letters do not, and neither does a bullet
    // further into the line.
    EXPECT_EQ(DetectSymbolHeadedListMarkerToken("  • item"), "•");
    EXPECT_EQ(DetectSymbolHeadedListMarkerToken("- item"), "-");
    EXPECT_EQ(DetectSymbolHeadedListMarkerToken("① item"), "①");
    for (const char* none : {"1. item", "a) item", "x • item", ""})
        EXPECT_EQ(DetectSymbolHeadedListMarkerToken(none), "") << none;
}

TEST(DetectBatch, BracketStyleFollowsTheBlock) {
    NumberingOptions o = blockProfile();
    o.batch_mode = false;
    // One ASCII pair in the block is enough to turn the full-width pair of the other line into
    // ASCII, so both lines end up with the same level text and can share a level.
    auto r = detectBatch({"(1) a", "（2） b"}, &o);
    EXPECT_EQ(r[0].level_text, "(%1)");
    EXPECT_EQ(r[1].level_text, "(%1)");
    // With no ASCII bracket in the block there is nothing to adapt to, and the full-width style
    // stays.
    r = detectBatch({"（1） a", "（2） b"}, &o);
    EXPECT_EQ(r[0].level_text, "（%1）");
    EXPECT_EQ(r[1].level_text, "（%1）");
    // Without batch mode the block detector is the line-by-line one.
    auto two = detectBatchTwoPass({"(1) a", "（2） b"}, &o);
    EXPECT_EQ(two[1].level_text, "(%1)");
    // An empty block gives an empty result, so callers must not take front() of it.
    EXPECT_TRUE(detectBatchTwoPass({}, &o).empty());
}

TEST(BlockDetection, RomanNumeralsAndLettersByTheirNeighbours) {
    const NumberingOptions o = blockProfile();
    // The three vectors run in parallel: formats[i] and values[i] belong to lines[i].
    struct Case {
        std::vector<std::string> lines;
        std::vector<LevelNumFmt> formats;
        std::vector<int> values;
    };
    // The same character has two readings. "i" is 1 before "ii" but 9 between "h" and "j"; "x" is
    // 10 beside "ii". "I" beside "B" becomes the letter 9, since "B" is no Roman digit, and "C",
    // "D" are the letters 3 and 4 instead of the numerals 100 and 500.
    const std::vector<Case> cases = {
        {{"i. one", "ii. two", "iii. three"}, {F::lowerRoman, F::lowerRoman, F::lowerRoman}, {1, 2, 3}},
        {{"h) x", "i) y", "j) z"}, {F::lowerLetter, F::lowerLetter, F::lowerLetter}, {8, 9, 10}},
        {{"a) x", "b) y", "c) z", "d) w"},
         {F::lowerLetter, F::lowerLetter, F::lowerLetter, F::lowerLetter},
         {1, 2, 3, 4}},
        {{"x. a", "ii. b"}, {F::lowerRoman, F::lowerRoman}, {10, 2}},
        {{"I. Intro", "II. Scope"}, {F::upperRoman, F::upperRoman}, {1, 2}},
        {{"I. Intro", "B. Scope"}, {F::upperLetter, F::upperLetter}, {9, 2}},
        {{"C. Third", "D. Fourth"}, {F::upperLetter, F::upperLetter}, {3, 4}},
        {{"iv. Four", "v. Five", "vi. Six"}, {F::lowerRoman, F::lowerRoman, F::lowerRoman}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        const auto r = block(c.lines, o);
        // The size is checked first because the loop indexes the lines, formats and values with
        // the positions of the results.
        ASSERT_EQ(r.size(), c.lines.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            ASSERT_TRUE(r[i].matched) << c.lines[i];
            EXPECT_EQ(r[i].format, c.formats[i]) << c.lines[i] << " in block starting " << c.lines[0];
            EXPECT_EQ(r[i].value, c.values[i]) << c.lines[i];
        }
    }
}

TEST(BlockDetection, IsolatedLettersAndContextFilters) {
    const NumberingOptions o = blockProfile();
    // A bare letter between lines of text could be any word, so it is refused; the stop in the
    // next check is enough to make it a marker, and so is the run a, b, c further down.
    EXPECT_FALSE(block({"Intro", "b text", "More"}, o)[1].matched);
    EXPECT_TRUE(block({"Intro", "b. text", "More"}, o)[1].matched);
    const auto abc = block({"a text", "b text", "c text"}, o);
    for (const MatchResult& r : abc) EXPECT_TRUE(r.matched);

    EXPECT_FALSE(block({"12"}, o)[0].matched);
    EXPECT_TRUE(block({"12 Title"}, o)[0].matched);
    // The fraction rule keeps a number whose decimals end in a date word.
    EXPECT_EQ(block({"3.5月 计划"}, o)[0].token, "3");
    // The fraction rule must not cut a section number after its first or second part: all three
    // segments stay one token.
    EXPECT_EQ(block({"1.2.3 Scope"}, o)[0].token, "1.2.3");
    EXPECT_TRUE(block({"(iv) apple"}, o)[0].matched);
    // In a block of one line a bracketed letter is refused, while the bracketed numeral "(iv)"
    // just above is kept.
    EXPECT_FALSE(block({"(a) apple"}, o)[0].matched);
    EXPECT_TRUE(block({"3 项"}, o)[0].matched);
    EXPECT_FALSE(block({"3年"}, o)[0].matched);
    // A line with leading blanks has no head candidate but is still detected.
    const auto indented = block({"  ii. two"}, o);
    EXPECT_TRUE(indented[0].matched);
    // The token start still includes the two leading blanks, so it can be used as an offset into
    // the original line.
    EXPECT_EQ(indented[0].token_start, 2);
    // Each line gets a result, even an empty one, which keeps results and lines aligned by index.
    EXPECT_EQ(block({""}, o).size(), 1u);
    EXPECT_FALSE(block({""}, o)[0].matched);
}

TEST(BlockRepair, GapRescue) {
    const NumberingOptions o = blockProfile();
    // Detects each line in a block of its own, blanks the result of one line and runs the repair
    // directly. This separates the repair from the first pass, which would otherwise find most of
    // these markers itself.
    auto fixture = [&](const std::vector<std::string>& lines, std::size_t unmatched) {
        std::vector<MatchResult> results;
        for (const std::string& l : lines) results.push_back(detectBatchTwoPass({l}, &o).front());
        // A default-constructed result stands for a line the first pass missed.
        results[unmatched] = MatchResult{};
        repairBlockResults(lines, o, results);
        return results;
    };
    // 1. 2. _ 4.: the missing 3 is given back.
    auto r = fixture({"1. Alpha", "2. Beta", "3. Gamma", "4. Delta"}, 2);
    ASSERT_TRUE(r[2].matched);
    // The rescue has to fill in the value, level text and content as well as the matched flag. The
    // value 3 is the one that fits between the neighbours 2 and 4.
    EXPECT_EQ(r[2].value, 3);
    EXPECT_EQ(r[2].level_text, "%1.");
    EXPECT_EQ(r[2].content, "Gamma");
    // A gap above 50 values, a digit after the stop, or a line far off the column: no rescue.
    EXPECT_FALSE(fixture({"1. Alpha", "2. Beta", "60. Gamma"}, 1)[1].matched);
    // Here and in the next check the neighbours 1 and 3 do leave room for exactly 2, so the
    // refusal comes from the line itself: "2.5" reads on as a fraction, and three extra blanks
    // move the marker out of the column.
    EXPECT_FALSE(fixture({"1. Alpha", "2.5 Beta", "3. Gamma"}, 1)[1].matched);
    EXPECT_FALSE(fixture({"1. Alpha", "   2. Beta", "3. Gamma"}, 1)[1].matched);
    // Full-width digits are read for the sequence.
    r = fixture({"1. Alpha", "２．Beta", "3. Gamma"}, 1);
    EXPECT_TRUE(r[1].matched);
    // The rescued token is the full-width character from the line, not the ASCII digit used to
    // compare it with its neighbours.
    EXPECT_EQ(r[1].token, "２");
    // Bullets: the line that starts with the block's bullet is rescued.
    r = fixture({"• one", "• two", "• three", "• four"}, 2);
    EXPECT_TRUE(r[2].matched);
    EXPECT_EQ(r[2].format, F::bullet);

    // End to end: an ideographic space in front of the number hides it from the first pass.
    r = block({"  1. Alpha", "  2. Beta",
               "\xE3\x80\x80"
               "3. Gamma",
               "  4. Delta"},
              o);
    EXPECT_TRUE(r[2].matched);
    EXPECT_EQ(r[2].value, 3);
    // A block 1. 2. 4. with nothing between 2 and 4 stays as it is.
    r = block({"1. Alpha", "2. Beta", "4. Delta"}, o);
    // The repair does not renumber: the last line keeps the 4 it was written with, although 3
    // would close the sequence.
    EXPECT_EQ(r[2].value, 4);
}

TEST(BlockRepair, WordMarkersNeedPunctuationOrNeighbours) {
    const NumberingOptions o = blockProfile();
    EXPECT_FALSE(block({"iv Revenue"}, o)[0].matched);
    EXPECT_TRUE(block({"iv. Revenue"}, o)[0].matched);
    // The line refused alone two checks above is accepted here without a stop, because iii, iv, v
    // count 3, 4, 5.
    const auto seq = block({"iii Costs", "iv Revenue", "v Profit"}, o);
    EXPECT_TRUE(seq[1].matched);
    EXPECT_EQ(seq[1].value, 4);
}

TEST(BlockRepair, DottedItemsAcrossContinuationLines) {
    const NumberingOptions o = blockProfile();
    // The second line carries no marker and separates 1.1 from 1.2, so the repair has to look past
    // it to find the outline.
    const std::vector<std::string> lines = {"1.1 Alpha", "continued text", "1.2 Beta", "1.3 Gamma"};
    std::vector<MatchResult> results;
    for (const std::string& l : lines) results.push_back(detectBatchTwoPass({l}, &o).front());
    // The rescue below rests on 1.1 and 1.3 as the rows around the gap. If either were unmatched,
    // the later checks would fail for the wrong reason.
    ASSERT_TRUE(results[0].matched && results[3].matched);
    results[2] = MatchResult{};
    repairBlockResults(lines, o, results);
    ASSERT_TRUE(results[2].matched);
    EXPECT_EQ(results[2].token, "1.2");
    EXPECT_EQ(results[2].level_text, "%1.%2");
    // The continuation line lies between matched rows as well, but must not be given a marker.
    EXPECT_FALSE(results[1].matched);

    // Only one row matching: nothing is rescued.
    results = {detectBatchTwoPass({lines[0]}, &o).front(), MatchResult{}, MatchResult{}, MatchResult{}};
    // The lines are the same as before, but 1.1 is now the sole matched row, which is too little
    // evidence to bring 1.2 back.
    repairBlockResults(lines, o, results);
    EXPECT_FALSE(results[2].matched);
}

TEST(BlockRepair, SectionNumbersOfThreeLevelsKeepTitlesThatReadAsUnits) {
    // A contents page: "4.3.1" counts sections, so "Packages" and "Encodings" after it are
    // titles, not the unit and the plural of a quantity; so does a "2.3" the outline leads to.
    const NumberingOptions o = blockProfile();
    const std::vector<std::vector<std::string>> blocks = {
        {"4.3 R interface packages 19", "4.3.1 Packages using DBI 20", "4.3.2 Package RODBC 21"},
        {"1.1 Imports 3", "1.1.1 Encodings 4", "1.2 Export to text files 4"},
        {"2.1.4 Slices of the survey 12"},
        // A two-level number before a plural stays when the outline leads to it.
        {"2.2.3 Changing the target model 11", "2.3 Arguments and terminology 11", "2.3.1 Remarks on arguments 12"}};
    for (const auto& lines : blocks) {
        const std::vector<MatchResult> r = block(lines, o);
        ASSERT_EQ(r.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(r[i].matched) << lines[i];
            // The expected token is the line up to its first blank: in "4.3.1 Packages using DBI
            // 20" the blank is at offset 5, which gives "4.3.1".
            EXPECT_EQ(r[i].token, lines[i].substr(0, lines[i].find(' '))) << lines[i];
        }
    }
    // Amounts of one or two levels still read as amounts, also beside a number they do not follow.
    for (const char* amount : {"1.5 packages of yeast", "2 cups flour", "1.2 Steps"})
        EXPECT_FALSE(block({amount}, o)[0].matched) << amount;
    // After 1.1 the outline could go on with 1.2 or 1.1.1 but not with 3.4, so the number gets no
    // support and "Pages" is read as a unit.
    EXPECT_FALSE(block({"1.1 Scope of the survey", "3.4 Pages"}, o)[1].matched);
}

TEST(BlockRepair, BracketStyleQuantitiesAndLargeNumbers) {
    NumberingOptions o = blockProfile();
    auto r = block({"（1） a", "（2） b"}, o);
    EXPECT_EQ(r[0].level_text, "（%1）");
    r = block({"（1） a", "（2） b", "(3) c"}, o);
    // The ASCII bracket comes last and still changes the two lines before it, so the style can be
    // settled only once the whole block has been read.
    for (const MatchResult& m : r) EXPECT_EQ(m.level_text, "(%1)");

    // A number before a word that is a unit only as a plural stays inside a sequence.
    EXPECT_FALSE(block({"3 apples"}, o)[0].matched);
    // Both lines would be refused alone; 2 followed by 3 is what keeps them.
    r = block({"2 apples", "3 apples"}, o);
    EXPECT_TRUE(r[0].matched && r[1].matched);
    EXPECT_FALSE(block({"1.2 Steps"}, o)[0].matched);
    // This option lets a lone dotted number before a plural through. The options are rebuilt below
    // so that it does not affect the checks that follow.
    o.keep_dotted_quantities = true;
    EXPECT_TRUE(block({"1.2 Steps"}, o)[0].matched);
    o = blockProfile();

    // Large bare numbers: only runs of at least three consecutive values survive.
    r = block({"1001 alpha", "1002 beta", "1003 gamma"}, o);
    for (const MatchResult& m : r) EXPECT_TRUE(m.matched);
    EXPECT_FALSE(block({"5000 alpha"}, o)[0].matched);
    r = block({"1001 alpha", "1002 beta"}, o);
    EXPECT_FALSE(r[0].matched || r[1].matched);
    // The values 1001, 1002, 1003 are consecutive, but three lines of text separate the first from
    // the others, so it does not count as part of their run.
    r = block({"1001 alpha", "x", "y", "z", "1002 beta", "1003 gamma"}, o);
    EXPECT_FALSE(r[0].matched);
}

TEST(BlockRepair, OneLineBlockText) {
    // The empty string counts as numeric, so a caller cannot take true as proof that a digit is
    // present. Comma groups need three digits: "1,234,567" passes and "1,23" below does not.
    for (const char* s : {"$100", "12:30", "2023-10-01", "1.5e10", "1,234,567", "50%", "42", ""})
        EXPECT_TRUE(looksLikeNumericText(s)) << s;
    for (const char* s : {"Figure", "1,23", "12:3a"}) EXPECT_FALSE(looksLikeNumericText(s)) << s;
    for (const char* s : {"http://x.org", "www.x.org", "a@b.c", "/usr/bin", "C:\\temp", "a\\b"})
        EXPECT_TRUE(looksLikeAddressText(s)) << s;
    EXPECT_FALSE(looksLikeAddressText("plain words"));
    for (const char* s : {"ISBN 123", "doi:10", "No. 5", "RFC 2616", "id42"})
        EXPECT_TRUE(looksLikeReferenceText(s)) << s;
    for (const char* s : {"--flag", "#tag", "a::b", "x->y", "k=v"}) EXPECT_TRUE(looksLikeCodeText(s)) << s;
    // The blanks around the sign decide: "k=v" reads as code, "k = v" as text.
    EXPECT_FALSE(looksLikeCodeText("k = v"));
    for (const char* s : {"Figure 3", "fig. 2", "Table 1", "图3", "表1", "式2"})
        EXPECT_TRUE(looksLikeCaptionText(s)) << s;
    // A single word with no number at all also counts as a heading.
    for (const char* s : {"Chapter 1", "§ 3", "第一章 总则", "第三条", "word"})
        EXPECT_TRUE(looksLikeHeadingText(s)) << s;
    // Captions and headings are told apart: this text is a caption in the checks above.
    EXPECT_FALSE(looksLikeHeadingText("图3"));
    EXPECT_TRUE(startsWithBracketedNumber("[12] 2023-10-01"));
    EXPECT_TRUE(startsWithBracketedNumber("（3）x"));
    // Text must follow the closing bracket, and the brackets may hold nothing but digits; a blank
    // after them is not required, as "（3）x" shows.
    EXPECT_FALSE(startsWithBracketedNumber("[12]"));
    EXPECT_FALSE(startsWithBracketedNumber("[1a] x"));
}

TEST(HostileInput, LongLinesAreRead) {
    // Many digit groups that never reach a closing parenthesis, many letters after a marker,
    // and a long run of opening brackets: each would take quadratic time if rescanned per start
    // (bench_lists_detect times them at two lengths).
    std::string groups;
    for (int i = 0; i < 60000; ++i) groups += "1 ";
    groups += "x";
    std::string letters = "1. ";
    for (int i = 0; i < 60000; ++i) letters += "a b ";
    std::string brackets(100000, '(');
    brackets += "1";
    const NumberingOptions o = blockProfile();
    // The three lines hold about 120,000, 240,000 and 100,000 characters. For the digit groups and
    // the brackets the test asks just that the call returns a result; the letters must still be
    // read as item 1.
    const auto r = block({groups, letters, brackets}, o);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[1].matched);
    EXPECT_EQ(r[1].value, 1);
    EXPECT_EQ(detectListNumbering(groups, nullptr).token, "1");
}

TEST(BlockRepair, SectionNumbersBeforeALowerCaseWordStayWhereTheOutlineLeadsToThem) {
    // "5.2 dBase files" reads like an amount in prose on its own; after 5.1 it is the next entry.
    const NumberingOptions o = blockProfile();
    // items[i] tells whether lines[i] is to be kept as a list item.
    struct Case {
        std::vector<std::string> lines;
        std::vector<bool> items;
    };
    // Both steps of an outline count as support: to the next sibling, 5.1 to 5.2, and down to a
    // first child, 2.3 to 2.3.1. The step from 1 to 1.1 is valid as well, yet "1.1 cups of flour"
    // is refused, because a unit word outweighs the outline.
    const std::vector<Case> cases = {
        {{"5 Binary files 24", "5.1 Binary data formats 24", "5.2 dBase files (DBF) 24", "6 Image files 25"},
         {true, true, true, true}},
        {{"5.1 Binary data formats 24", "5.2 dBase files (DBF) 24", "5.3 netCDF files 25"}, {true, true, true}},
        {{"2.3 Arguments 12", "2.3.1 iterators and ranges 12"}, {true, true}},
        // Alone, or where no outline leads to it, it stays prose; so do amounts with units.
        {{"5.2 dBase files (DBF) 24"}, {false}},
        {{"1.1 Scope of the survey", "3.4 metres of cable"}, {true, false}},
        {{"1 Dough", "1.1 cups of flour"}, {true, false}},
        {{"Mix 1.5 packages of yeast", "2.5 cups sugar"}, {false, false}},
    };
    for (const Case& c : cases) {
        const std::vector<MatchResult> r = block(c.lines, o);
        ASSERT_EQ(r.size(), c.lines.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].matched, c.items[i]) << c.lines[i];
            // The token is compared for kept lines alone, since a refused line has no marker to
            // compare.
            if (c.items[i]) {
                EXPECT_EQ(r[i].token, c.lines[i].substr(0, c.lines[i].find(' '))) << c.lines[i];
            }
        }
    }
}
