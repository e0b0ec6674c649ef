// Options, pattern table, token collectors, candidate order and match finalisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lists/list_utils.h"

using namespace quarnel::utils;
namespace F = quarnel::utils::numfmt;

namespace {

// Returns candidates in collection order; tests that depend on ranking must call sortCandidates
// first.
std::vector<Candidate> collect(const std::string& text, const NumberingOptions* o) {
    std::vector<Candidate> out;
    collectAllCandidatesRaw(text, o, out);
    return out;
}

// Runs the multibyte collector by itself, so counts and absence checks are not disturbed by
// candidates from the Latin patterns.
std::vector<Candidate> multibyte(const std::string& text, const NumberingOptions* o) {
    std::vector<Candidate> out;
    collectMultibyteTokens(text, out, o);
    return out;
}

// Start and end are byte offsets into the UTF-8 text with the end exclusive, so in "①②" the second
// marker spans 3 to 6. The value is not compared.
bool has(const std::vector<Candidate>& v, LevelNumFmt f, std::size_t s, std::size_t e, int score,
         const std::string& token) {
    return std::any_of(v.begin(), v.end(), [&](const Candidate& c) {
        return c.format == f && c.start == s && c.end == e && c.score == score && c.token == token;
    });
}

std::size_t countFormat(const std::vector<Candidate>& v, LevelNumFmt f) {
    return std::count_if(v.begin(), v.end(), [&](const Candidate& c) { return c.format == f; });
}

// Turns the list profile's batch_mode and absorb_delimiters settings around, so that finalizeMatch
// moves delimiters into level_text and refuses markers with no text after them.
NumberingOptions absorbing() {
    NumberingOptions o = MakeListNumberingOptions();
    o.batch_mode = false;
    o.absorb_delimiters = true;
    o.require_content = true;
    return o;
}

// Leaves value unset, so the values checked on a MatchResult have to be worked out from the token
// by finalizeMatch.
Candidate cand(LevelNumFmt f, std::size_t s, std::size_t e, int score, const std::string& token, bool self = false) {
    Candidate c;
    c.format = f;
    c.start = s;
    c.end = e;
    c.score = score;
    c.token = token;
    c.self_delimited = self;
    return c;
}

}  // namespace

TEST(NumberingOptionsProfile, DefaultsAndListProfile) {
    NumberingOptions d;
    // Accepting hex is not enough to get it: the pattern is added to the table when enable_hex is
    // set as well.
    EXPECT_TRUE(d.accepts(F::hex));
    // The size is in bytes, since the set is a UTF-8 string. ASCII '-' is kept out because the
    // collector applies its own position rule to it.
    EXPECT_EQ(d.bullet_chars.size(), 80u);
    EXPECT_EQ(d.bullet_chars.find('-'), std::string::npos);
    EXPECT_NE(d.bullet_chars.find("–"), std::string::npos);

    NumberingOptions l = MakeListNumberingOptions();
    // An exact count, so adding or removing a format in the list profile has to be matched by a
    // change here.
    EXPECT_EQ(l.enabled_formats.size(), 27u);
    EXPECT_FALSE(l.accepts(F::hex));
    EXPECT_FALSE(l.accepts(F::hebrew1));
    EXPECT_FALSE(l.accepts(F::thaiNumbers));
    EXPECT_TRUE(l.accepts(F::ganada));
    EXPECT_TRUE(l.batch_mode);
    EXPECT_FALSE(l.absorb_delimiters);
    EXPECT_TRUE(l.require_delimiter_for_words);
    EXPECT_EQ(l.max_script_value, 100);

    EXPECT_EQ(buildPatterns(nullptr).size(), 11u);
    EXPECT_EQ(buildPatterns(nullptr).back().format, F::decimalEnclosedFullstop);
    NumberingOptions h;
    h.enable_hex = true;
    auto patterns = buildPatterns(&h);
    ASSERT_EQ(patterns.size(), 12u);
    // Hex is appended after the 11 standing patterns and leaves their order as it was.
    EXPECT_EQ(patterns.back().format, F::hex);
    // Pure digits such as "2024" would compete with ordinary decimals, so the validator wants a
    // hex letter.
    EXPECT_FALSE(patterns.back().validator("2024"));
    EXPECT_TRUE(patterns.back().validator("2A"));
}

// The collector scans the whole text and reports competing readings with scores instead of
// choosing one. Picking a winner is left to sorting.
TEST(MultibyteTokens, FormsScoresAndPositions) {
    EXPECT_TRUE(multibyte("", nullptr).empty());
    auto c = multibyte("①②", nullptr);
    EXPECT_TRUE(has(c, F::decimalEnclosedCircle, 0, 3, 58, "①"));
    EXPECT_TRUE(has(c, F::decimalEnclosedCircle, 3, 6, 58, "②"));

    c = multibyte("１２．", nullptr);
    // Two full-width digits take 3 bytes apiece, so the run ends at 6. A full-width stop makes an
    // enclosed-fullstop marker after ASCII digits, but not after full-width ones.
    EXPECT_TRUE(has(c, F::decimalFullWidth, 0, 6, 57, "１２"));
    EXPECT_EQ(countFormat(c, F::decimalEnclosedFullstop), 0u);
    c = multibyte("12．", nullptr);
    // The range covers the 3-byte stop (2 + 3 = 5) although the token holds just the digits, so
    // token length and range length may differ.
    ASSERT_TRUE(has(c, F::decimalEnclosedFullstop, 0, 5, 62, "12"));

    // The range leaves out the brackets: a full-width bracket puts the start at 3, an ASCII one at
    // 1. Blanks inside the brackets stay in the token.
    EXPECT_TRUE(has(multibyte("（1）", nullptr), F::decimalEnclosedParen, 3, 4, 82, "1"));
    EXPECT_TRUE(has(multibyte("(10)", nullptr), F::decimalEnclosedParen, 1, 3, 82, "10"));
    EXPECT_TRUE(has(multibyte("（ 2 ）", nullptr), F::decimalEnclosedParen, 3, 6, 82, " 2 "));
    c = multibyte("（１）", nullptr);
    EXPECT_TRUE(has(c, F::decimalEnclosedParen, 3, 6, 82, "１"));
    EXPECT_TRUE(has(c, F::decimalFullWidth, 3, 6, 57, "１"));
    EXPECT_TRUE(multibyte("（）", nullptr).empty());
    c = multibyte("（一）", nullptr);
    // A purely Chinese numeral in brackets is reported as chineseCounting with its ordinary score
    // of 56, not as a bracketed decimal.
    EXPECT_EQ(countFormat(c, F::decimalEnclosedParen), 0u);
    EXPECT_TRUE(has(c, F::chineseCounting, 3, 6, 56, "一"));
    // With digits and ideographs mixed, the ideograph picks the format while the bracket score of
    // 82 is kept.
    EXPECT_TRUE(has(multibyte("(1壹)", nullptr), F::ideographLegalTraditional, 1, 5, 82, "1壹"));
    EXPECT_TRUE(has(multibyte("(1二)", nullptr), F::chineseCounting, 1, 5, 82, "1二"));
    // A missing or different closing bracket rules the bracketed form out.
    EXPECT_EQ(countFormat(multibyte("(1", nullptr), F::decimalEnclosedParen), 0u);
    EXPECT_EQ(countFormat(multibyte("(1]", nullptr), F::decimalEnclosedParen), 0u);

    EXPECT_TRUE(has(multibyte("十二", nullptr), F::chineseCounting, 0, 6, 56, "十二"));
    EXPECT_TRUE(has(multibyte("拾贰", nullptr), F::ideographLegalTraditional, 0, 6, 56, "拾贰"));
    EXPECT_TRUE(has(multibyte("ⅫⅠ", nullptr), F::upperRoman, 0, 6, 71, "ⅫⅠ"));
    // Roman numeral characters join into one token while their case stays the same; a change of
    // case starts a new one.
    c = multibyte("Ⅻⅰ", nullptr);
    EXPECT_TRUE(has(c, F::upperRoman, 0, 3, 71, "Ⅻ"));
    EXPECT_TRUE(has(c, F::lowerRoman, 3, 6, 71, "ⅰ"));

    c = multibyte("ب", nullptr);
    // One Arabic letter fits two numbering sequences, so both are reported, abjad one point ahead.
    // The size is asserted first because the next lines index the vector.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c[0].format == F::arabicAbjad && c[0].score == 66);
    EXPECT_TRUE(c[1].format == F::arabicAlpha && c[1].score == 65);
    EXPECT_TRUE(has(multibyte(" ١.", nullptr), F::arabicAlpha, 1, 3, 81, "١"));
    EXPECT_TRUE(has(multibyte("١٢", nullptr), F::arabicAlpha, 0, 4, 81, "١٢"));
    // Letters outside the numbering sequences, such as ё and the Hebrew final forms, must give no
    // candidate at all.
    EXPECT_TRUE(multibyte("ё", nullptr).empty());
    EXPECT_TRUE(multibyte("ךםןףץ", nullptr).empty());
    EXPECT_TRUE(has(multibyte("१२", nullptr), F::hindiNumbers, 0, 6, 58, "१२"));
    EXPECT_TRUE(has(multibyte("๑๒", nullptr), F::thaiNumbers, 0, 6, 58, "๑๒"));
    // Thai letters count one by one, whereas the Thai digits above form a single run.
    EXPECT_EQ(countFormat(multibyte("กข", nullptr), F::thaiLetters), 2u);
    EXPECT_TRUE(has(multibyte("가", nullptr), F::ganada, 0, 3, 53, "가"));
    EXPECT_TRUE(has(multibyte("ㄱ", nullptr), F::chosung, 0, 3, 52, "ㄱ"));
    EXPECT_EQ(countFormat(multibyte("א", nullptr), F::hebrew1), 1u);
    EXPECT_TRUE(has(multibyte("Б", nullptr), F::russianUpper, 0, 2, 49, "Б"));
    EXPECT_TRUE(has(multibyte("see ③", nullptr), F::decimalEnclosedCircle, 4, 7, 58, "③"));
}

// A bullet needs a boundary before it, and the hyphen rule depends on whether options are given.
TEST(MultibyteTokens, BulletBoundaries) {
    NumberingOptions d;
    EXPECT_TRUE(has(multibyte("• item", nullptr), F::bullet, 0, 3, 75, "•"));
    EXPECT_EQ(countFormat(multibyte("• item", &d), F::bullet), 2u);  // • is built in and in the options
    EXPECT_EQ(countFormat(multibyte("a•b", nullptr), F::bullet), 0u);
    EXPECT_TRUE(has(multibyte(" - x", nullptr), F::bullet, 1, 2, 75, "-"));
    EXPECT_TRUE(has(multibyte(" - x", &d), F::bullet, 1, 2, 75, "-"));
    // Without options a hyphen between blanks counts even in mid-line. With options it has to open
    // a line, where leading blanks are allowed and a newline starts a fresh line.
    EXPECT_TRUE(has(multibyte("x - y", nullptr), F::bullet, 2, 3, 75, "-"));
    EXPECT_EQ(countFormat(multibyte("x - y", &d), F::bullet), 0u);
    EXPECT_TRUE(has(multibyte("x\n- y", &d), F::bullet, 2, 3, 75, "-"));
    // An ideographic space in front of the bullet is not accepted as a boundary in either mode.
    EXPECT_EQ(countFormat(multibyte("\xE3\x80\x80• item", nullptr), F::bullet), 0u);
    EXPECT_EQ(countFormat(multibyte("\xE3\x80\x80• item", &d), F::bullet), 0u);
    auto c = multibyte("(•) item", nullptr);
    // The wrapped bullet is one token of 1 + 3 + 1 = 5 bytes and scores one point more. The bare
    // bullet inside is suppressed so that the brackets are not left behind.
    EXPECT_TRUE(has(c, F::bullet, 0, 5, 76, "(•)"));
    EXPECT_FALSE(has(c, F::bullet, 1, 4, 75, "•"));
    EXPECT_TRUE(has(multibyte("￭ item", &d), F::bullet, 0, 3, 75, "￭"));
    // This glyph comes from the options' bullet set, so it is unknown when the options are null.
    EXPECT_EQ(countFormat(multibyte("￭ item", nullptr), F::bullet), 0u);
}

TEST(EnglishWordTokens, CaseRules) {
    struct Case {
        std::string text;
        LevelNumFmt format;
        std::size_t end;
        int score;
    };
    // Case picks the format: a capitalised word is chicago whether it is cardinal or ordinal,
    // while lower-case words are split into cardinalText and ordinalText.
    for (const Case& c : std::vector<Case>{{"One", F::chicago, 3, 62},
                                           {"one", F::cardinalText, 3, 61},
                                           {"Twentieth", F::chicago, 9, 62},
                                           {"third", F::ordinalText, 5, 61},
                                           {"seventeenth", F::ordinalText, 11, 61}}) {
        std::vector<Candidate> out;
        collectEnglishWordTokens(c.text, out);
        ASSERT_EQ(out.size(), 1u) << c.text;
        EXPECT_TRUE(out[0].format == c.format && out[0].start == 0 && out[0].end == c.end && out[0].score == c.score)
            << c.text;
    }
    // Other capitalisation is refused, and the whole word must match: "ones" and "Firstly" do not
    // count as "one" and "First".
    for (const char* none : {"ONE", "tWo", "ones", "Firstly", ""}) {
        std::vector<Candidate> out;
        collectEnglishWordTokens(none, out);
        EXPECT_TRUE(out.empty()) << none;
    }
    std::vector<Candidate> out;
    // A hyphen ends a word, so "twenty-first" gives two separate tokens and not a marker for 21.
    collectEnglishWordTokens("twenty-first", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].token, "twenty");
    EXPECT_EQ(out[1].token, "first");
}

TEST(CandidateCollection, OrderOfLatinCandidates) {
    auto c = collect("1. Item", nullptr);
    EXPECT_TRUE(has(c, F::decimal, 0, 1, 80, "1"));
    // The same marker appears with and without its stop; the bare digit wins after sorting because
    // 80 beats 62.
    EXPECT_TRUE(has(c, F::decimalEnclosedFullstop, 0, 2, 62, "1."));
    sortCandidates(c);
    EXPECT_EQ(c.front().format, F::decimal);

    c = collect("(3) Item", nullptr);
    sortCandidates(c);
    ASSERT_GE(c.size(), 3u);
    EXPECT_TRUE(c[0].format == F::decimalEnclosedParen && c[0].token == "(3)" && c[0].start == 0);
    auto it81 = std::find_if(c.begin(), c.end(), [](const Candidate& x) { return x.token == "3)"; });
    // The score is part of the search because the multibyte collector also reports a token "3" for
    // this text, with score 82.
    auto it80 = std::find_if(c.begin(), c.end(), [](const Candidate& x) { return x.token == "3" && x.score == 80; });
    ASSERT_TRUE(it81 != c.end() && it80 != c.end());
    EXPECT_LT(it81 - c.begin(), it80 - c.begin());

    c = collect("012", nullptr);
    sortCandidates(c);
    // The leading zero must make decimalZero outrank plain decimal, or the zero padding would be
    // lost.
    EXPECT_EQ(c.front().format, F::decimalZero);

    c = collect("IV. Scope", nullptr);
    sortCandidates(c);
    // "IV" could also be read as the letter I, ninth in the alphabet. The Roman reading has to
    // come first, or the heading would be numbered 9 instead of 4.
    EXPECT_TRUE(c[0].format == F::upperRoman && c[0].token == "IV" && c[0].value == 4);
    EXPECT_TRUE(c[1].format == F::upperLetter && c[1].token == "I" && c[1].value == 9);

    c = collect("【 12 】 Title", nullptr);
    // The bracket takes 3 bytes and the blank one, so the start is 4. Here the leading blank is
    // skipped and the trailing one stays in the token, whereas round brackets keep both.
    EXPECT_TRUE(has(c, F::decimalEnclosedParen, 4, 7, 83, "12 "));
    EXPECT_EQ(countFormat(collect("【12", nullptr), F::decimalEnclosedParen), 0u);
    c = collect("[12] Title", nullptr);
    sortCandidates(c);
    EXPECT_TRUE(c[0].score == 83 && c[0].start == 1 && c[0].end == 3);
    EXPECT_EQ(c[1].score, 80);
    EXPECT_FALSE(has(collect("[a]", nullptr), F::decimalEnclosedParen, 1, 2, 83, "a"));
    EXPECT_TRUE(has(collect("   [7] x", nullptr), F::decimalEnclosedParen, 4, 5, 83, "7"));
    EXPECT_TRUE(has(collect("［7］", nullptr), F::decimalEnclosedParen, 3, 4, 83, "7"));
    // Opening and closing brackets must be of the same width; a mixed pair gives no bracket
    // candidate.
    EXPECT_FALSE(has(collect("[7］", nullptr), F::decimalEnclosedParen, 1, 2, 83, "7"));
}

TEST(CandidateCollection, Filters) {
    // A number that opens the text and is followed by a unit is a quantity, not a marker. After
    // "Step" the same number is kept.
    EXPECT_EQ(countFormat(collect("2 cups sugar", nullptr), F::decimal), 0u);
    EXPECT_EQ(countFormat(collect("Step 2 cups", nullptr), F::decimal), 1u);

    NumberingOptions no_paren = MakeListNumberingOptions();
    // Removing a format must also silence the collector for square brackets, not just the pattern
    // table.
    no_paren.enabled_formats.erase(F::decimalEnclosedParen);
    EXPECT_EQ(countFormat(collect("[12] Title", &no_paren), F::decimalEnclosedParen), 0u);

    NumberingOptions l = MakeListNumberingOptions();
    // CC is 200, above the list profile's max_script_value of 100, while XC is 90 and stays. With
    // null options this limit does not apply.
    EXPECT_EQ(countFormat(collect("CC", &l), F::upperRoman), 0u);
    EXPECT_EQ(countFormat(collect("XC", &l), F::upperRoman), 1u);
    EXPECT_EQ(countFormat(collect("CC", nullptr), F::upperRoman), 1u);

    NumberingOptions hex;
    hex.enable_hex = true;
    auto c = collect("0x1F", &hex);
    auto it = std::find_if(c.begin(), c.end(), [](const Candidate& x) { return x.format == F::hex; });
    ASSERT_TRUE(it != c.end());
    // The token drops the "0x", so later steps cannot tell from the token alone that a prefix was
    // there.
    EXPECT_EQ(it->token, "1F");
    EXPECT_EQ(parseTokenValue(F::hex, it->token), 0);  // hex markers are valued by the collector only
    EXPECT_EQ(countFormat(collect("#FF", &hex), F::hex), 1u);
    // Hex needs "0x" or "#" in front; a bare "FF" could just as well be letters.
    EXPECT_EQ(countFormat(collect("FF", &hex), F::hex), 0u);
    EXPECT_EQ(countFormat(collect("0x2A00", &hex), F::hex), 0u);
    hex.enable_hex = false;
    EXPECT_EQ(countFormat(collect("0x1F", &hex), F::hex), 0u);

    // Script values above the limit are dropped (Thai letters count up to 46; Cyrillic up to 32).
    NumberingOptions s;
    s.max_script_value = 20;
    // я stands near the end of the alphabet, beyond 20, while б is the second letter.
    EXPECT_EQ(countFormat(collect("я", &s), F::russianLower), 0u);
    EXPECT_EQ(countFormat(collect("б", &s), F::russianLower), 1u);
}

TEST(DottedCollector, ShapeDateAndFollow) {
    auto dotted = [](const std::string& t) {
        std::vector<Candidate> out;
        collectDottedDecimalAtLineStart(t, out, nullptr);
        return out;
    };
    // "12.05" reads as a day and month and is dropped. "12.13" and "32.05" stay, since there is no
    // month 13 and no day 32.
    EXPECT_TRUE(dotted("12.05 Meeting").empty());
    EXPECT_EQ(dotted("12.13 Scope").size(), 1u);
    EXPECT_EQ(dotted("32.05 Scope").size(), 1u);
    // Six parts are the most a dotted number may have; the seventh rejects the whole marker
    // instead of cutting it short.
    EXPECT_TRUE(dotted("1.2.3.4.5.6.7 Deep").empty());
    EXPECT_EQ(dotted("1.2.3.4.5.6 Deep").size(), 1u);
    EXPECT_TRUE(dotted("1. 2 Scope").empty());
    EXPECT_TRUE(dotted("1 2.3 Scope").empty());
    auto c = dotted("1.2 3 Scope");
    ASSERT_EQ(c.size(), 1u);
    // A blank is tolerated after a proper dotted pair and remains in the token. Before the first
    // pair is complete, as in "1. 2" or "1 2.3", it rejects the line.
    EXPECT_EQ(c[0].token, "1.2 3");
    EXPECT_EQ(c[0].score, 85);
    // What follows decides between a heading and a measurement or range. Punctuation, a spaced en
    // dash, or an em dash before Chinese text is fine; an attached unit, a lower-case word, a
    // hyphenated range, or an em dash before Latin text is not.
    for (const char* ok : {"1.2, as shown", "1.2、内容", "1.2 – Scope", "1.2—第一章"})
        EXPECT_EQ(dotted(ok).size(), 1u) << ok;
    for (const char* bad : {"1.2kg", "1.2 apples", "1.2-3", "1.2—Scope", "1.2— Scope"})
        EXPECT_TRUE(dotted(bad).empty()) << bad;
    // The second part does not fit in 32 bits, so the whole number is refused instead of wrapping
    // round.
    EXPECT_TRUE(dotted("1.99999999999 Scope").empty());
}

TEST(FinalizeMatch, AbsorbingMode) {
    const NumberingOptions o = absorbing();
    MatchResult r = finalizeMatch("1. First item", cand(F::decimal, 0, 1, 80, "1"), &o);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.level_text, "%1.");
    EXPECT_EQ(r.content, "First item");
    // The digit, the absorbed stop and the blank take one byte apiece, so content begins at 3,
    // while token_start and token_end still mark the bare digit.
    EXPECT_EQ(r.content_start, 3);
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.token_start, 0);
    EXPECT_EQ(r.token_end, 1);

    MatchResult s = finalizeMatch("1. First item", cand(F::decimalEnclosedFullstop, 0, 2, 62, "1.", true), &o);
    // The stop is part of this token. It must be moved to level_text, or it would appear twice;
    // the result then equals the bare-digit case except for the format.
    EXPECT_EQ(s.token, "1");
    EXPECT_EQ(s.level_text, "%1.");
    EXPECT_EQ(s.content_start, 3);
    EXPECT_EQ(s.format, F::decimalEnclosedFullstop);

    EXPECT_EQ(finalizeMatch("(2) Second", cand(F::decimalEnclosedParen, 0, 3, 82, "(2)"), &o).level_text, "(%1)");
    r = finalizeMatch("【1】 Text", cand(F::decimalEnclosedParen, 3, 4, 83, "1"), &o);
    // The candidate's range excludes the brackets, so finalizeMatch has to look at the text on
    // both sides of it.
    EXPECT_EQ(r.level_text, "【%1】");
    EXPECT_EQ(r.content, "Text");
    // An opening bracket with no partner is left out of the level text, and the delimiter after
    // the numeral is still taken.
    EXPECT_EQ(finalizeMatch("（一、 项目", cand(F::chineseCounting, 3, 6, 56, "一"), &o).level_text, "%1、");

    r = finalizeMatch("1.2.3 Scope", cand(F::decimal, 0, 5, 85, "1.2.3"), &o);
    // Every part gets its own placeholder, but the value is that of the last part, the one that
    // counts up at this level.
    EXPECT_EQ(r.level_text, "%1.%2.%3");
    EXPECT_EQ(r.value, 3);
    EXPECT_EQ(r.content, "Scope");

    // A hyphen attached on both sides makes a range such as A-Z; with blanks around it, it may
    // separate marker and text.
    EXPECT_FALSE(finalizeMatch("A-Z index", cand(F::upperLetter, 0, 1, 60, "A"), &o).matched);
    EXPECT_TRUE(finalizeMatch("A - Z index", cand(F::upperLetter, 0, 1, 60, "A"), &o).matched);

    r = finalizeMatch("• item", cand(F::bullet, 0, 3, 75, "•"), &o);
    // A bullet's level text is the glyph itself, with no placeholder, since there is no number to
    // fill in.
    EXPECT_EQ(r.level_text, "•");
    EXPECT_EQ(r.content, "item");

    // With require_content set, a marker alone on its line is refused; without it, the match
    // succeeds with empty content.
    EXPECT_FALSE(finalizeMatch("3.", cand(F::decimal, 0, 1, 80, "3"), &o).matched);
    NumberingOptions lax = o;
    lax.require_content = false;
    r = finalizeMatch("3.", cand(F::decimal, 0, 1, 80, "3"), &lax);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.content, "");

    // A year or month sign after the digits makes a date, and a second year after a hyphen makes a
    // range. A lone year followed by text, as in the last case, is still accepted.
    EXPECT_FALSE(finalizeMatch("2021年度报告", cand(F::decimal, 0, 4, 80, "2021"), &o).matched);
    EXPECT_FALSE(finalizeMatch("12月", cand(F::decimal, 0, 2, 80, "12"), &o).matched);
    EXPECT_FALSE(finalizeMatch("2019-2020 Annual report", cand(F::decimal, 0, 4, 80, "2019"), &o).matched);
    EXPECT_TRUE(finalizeMatch("2019 Annual report", cand(F::decimal, 0, 4, 80, "2019"), &o).matched);

    NumberingOptions keep = o;
    keep.keep_space_in_delimiter = true;
    // The option decides whether the blank before the stop survives in the level text. In both
    // modes a single stop is taken, not the second one.
    EXPECT_EQ(finalizeMatch("1 . . First", cand(F::decimal, 0, 1, 80, "1"), &keep).level_text, "%1 .");
    EXPECT_EQ(finalizeMatch("1 . . First", cand(F::decimal, 0, 1, 80, "1"), &o).level_text, "%1.");
}

TEST(FinalizeMatch, PlainMode) {
    MatchResult r = finalizeMatch("3) Three", cand(F::decimalEnclosedParen, 0, 2, 81, "3)"), nullptr);
    // Without options nothing is absorbed: the whole token "3)" is replaced by the placeholder and
    // the rest of the line stays in level_text. The value is still read from behind the bracket.
    EXPECT_EQ(r.level_text, "%1 Three");
    EXPECT_EQ(r.content, "Three");
    EXPECT_EQ(r.content_start, 3);
    EXPECT_EQ(r.value, 3);
}

TEST(FinalizeMatch, DigitRunsBeyondThirtyTwoBitsAreNoMarkers) {
    const NumberingOptions o = absorbing();
    struct Case {
        std::string text;
        Candidate c;
    };
    // One case per digit script, so that none of the parsers wraps round. 2147483648 is the first
    // value too large for a signed 32-bit integer; the ends 36 and 33 are 12 and 11 digits of 3
    // bytes.
    const std::vector<Case> cases = {
        {"99999999999. Item", cand(F::decimal, 0, 11, 80, "99999999999")},
        {"2147483648) Item", cand(F::decimalEnclosedParen, 0, 11, 81, "2147483648)")},
        {"１２３４５６７８９０１２ 文本", cand(F::decimalFullWidth, 0, 36, 57, "１２３４５６７８９０１２")},
        {"९९९९९९९९९९९. विषय", cand(F::hindiNumbers, 0, 33, 58, "९९९९९९९९९९९")},
    };
    for (const Case& c : cases) {
        // The refusal has to hold in both modes, because the null-options path also works out a
        // value.
        EXPECT_FALSE(finalizeMatch(c.text, c.c, &o).matched) << c.text;
        EXPECT_FALSE(finalizeMatch(c.text, c.c, nullptr).matched) << c.text;
    }
    // The largest value that fits is still a number.
    MatchResult r = finalizeMatch("2147483647. Item", cand(F::decimal, 0, 10, 80, "2147483647"), &o);
    EXPECT_TRUE(r.matched);
    // This has as many digits as the refused 2147483648, so a check on length alone would not do.
    EXPECT_EQ(r.value, 2147483647);
}
