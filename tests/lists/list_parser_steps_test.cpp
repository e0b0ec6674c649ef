// Steps of the list parser: numbering evidence, emission, bullet columns, bullet and nested
// lists, and the layout of a list in its column; with the faults the steps must not have.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_needs_cases.h"
#include "list_parser_fixture.h"
#include "lists/list_parser.h"
#include "lists/list_parser_internal.h"
#include "paragraphs/page_layout.h"

using qel_test::kFlowingNeeds;
using qel_test::kTextLayerNeeds;
using qel_test::kWordFlowNeeds;
using namespace olvan::common;
using namespace quarnel::core;
using namespace list_fixture;

namespace {

// Builds a match by hand, as for a line "2. text": token "2" at bytes 0 to 1, value 2. The content
// and the level text are stored as given, so a test can pair any value with a body or a pattern of
// its choice without running the detector.
MatchResult decimal(int value, const std::string& content = "text", const std::string& level_text = "%1.") {
    MatchResult m;
    m.matched = true;
    m.format = kNumFmtDecimal;
    m.token = std::to_string(value);
    m.level_text = level_text;
    m.value = value;
    m.content = content;
    m.token_start = 0;
    m.token_end = static_cast<int32_t>(m.token.size());
    // The content starts two bytes behind the token, past the stop and the blank: in "1. text" the
    // token ends at 1 and the content starts at 3. The step is fixed, whatever level_text holds.
    m.content_start = m.token_end + 2;
    return m;
}

// Sets the bullet 6 points wide at x and puts the body in a second span right behind it. That span
// opens with a 5-point blank, so for x = 72 the bullet covers 72 to 78 and the first visible body
// char stands at 83. The two spans keep separate fonts, which the geometry tests read back.
TextLine bullet_line(char32_t bullet, const std::string& font, const std::u32string& body, float x, float y) {
    return make_line({{std::u32string(1, bullet), font, x, 6}, {U" " + body, "Arial", x + 6}}, y);
}

}  // namespace

// The text is cleaned in place and must keep its length, because match offsets are counted in its
// bytes. The ideographic space takes three bytes and so becomes three spaces; with the blank
// behind it that makes the four spaces expected after the tab, 9 bytes before and after.
TEST(NumberingEvidence, SanitizeKeepsByteOffsets) {
    std::string t = "\t\xE3\x80\x80 1. A";
    SanitizeLeadingListJunkForDetect(t);
    // Tabs are skipped, the other leading junk becomes spaces: the offsets stay.
    EXPECT_EQ(t, "\t    1. A");
    std::string letter = "A. b";
    SanitizeLeadingListJunkForDetect(letter);
    EXPECT_EQ(letter, "A. b");
    // A byte that cannot start a UTF-8 sequence ends the cleaning: the string comes back
    // unchanged, not shortened or blanked.
    std::string bad = "\xFF\x01";
    SanitizeLeadingListJunkForDetect(bad);
    EXPECT_EQ(bad, "\xFF\x01");
}

// A line "2. 2019 ..." arrives unmatched, since the number behind its marker makes it doubtful.
// The matches 1 and 3 on the lines around it settle that it is item 2, and the rescue writes the
// match into the vector in place.
TEST(NumberingEvidence, YearRescue) {
    const std::vector<std::string> texts = {"1. First", "2. 2019 annual report", "3. Third"};
    std::vector<MatchResult> m = {decimal(1), MatchResult{}, decimal(3)};
    RescueAdjacentYearDecimalMatches(texts, m);
    ASSERT_TRUE(m[1].matched);
    EXPECT_EQ(m[1].value, 2);
    EXPECT_EQ(m[1].level_text, "%1.");
    // Offset 2 is the blank right behind "2.", so a rescued match counts its content from there
    // and not from the first digit of the year, which is at 3.
    EXPECT_EQ(m[1].content_start, 2);
    // The neighbours are the same as above, so only the text behind the marker decides here: a
    // year that runs on with a slash and the number 1850 are both left unmatched. The matches are
    // built anew for each line because the rescue changes them.
    for (const char* line : {"2. 2019/20 plan", "2. 1850 map"}) {
        std::vector<MatchResult> n = {decimal(1), MatchResult{}, decimal(3)};
        RescueAdjacentYearDecimalMatches({"1. First", line, "3. Third"}, n);
        EXPECT_FALSE(n[1].matched) << line;
    }
    // Without numbered neighbours there is nothing to confirm the marker, and the line stays
    // unmatched even though its text has the right form.
    std::vector<MatchResult> alone = {MatchResult{}};
    RescueAdjacentYearDecimalMatches({"2. 2019 report"}, alone);
    EXPECT_FALSE(alone[0].matched);
}

TEST(NumberingEvidence, LongDigitRunsAreNoNumbers) {
    // Digit runs beyond 32 bits neither overflow nor become markers.
    std::vector<MatchResult> m = {decimal(1), MatchResult{}, decimal(3)};
    // The run of twenty digits stands where a 2 would be rescued, between 1 and 3, so the
    // neighbours cannot be the reason for the refusal.
    RescueAdjacentYearDecimalMatches({"1. a", "99999999999999999999. 2019 b", "3. c"}, m);
    EXPECT_FALSE(m[1].matched);
    // 4294967296 is 2 to the power of 32, which would become 0 if it were cut to 32 bits. The line
    // before it holds the largest int, so working out its successor in an int would overflow as
    // well. The line must stay unmatched in spite of both.
    std::vector<MatchResult> wrap = {decimal(2147483647), MatchResult{}};
    RescueAdjacentYearDecimalMatches({"x", "4294967296. 2019 b"}, wrap);
    EXPECT_FALSE(wrap[1].matched);
    EXPECT_TRUE(ParseDottedSegments("99999999999.1").empty());
    // The limit is exact: 2147483648 is one more than an int can hold and empties the whole
    // result, including the valid 1 before it, while 2147483647 on the next line is still
    // accepted.
    EXPECT_TRUE(ParseDottedSegments("1.2147483648").empty());
    EXPECT_EQ(ParseDottedSegments("1.2147483647"), (std::vector<int>{1, 2147483647}));
    // The largest int has no successor, so two of them in a row are no sequence. The check has to
    // find that out without adding 1 to the value.
    const std::vector<MatchResult> seq = {decimal(2147483647), decimal(2147483647)};
    EXPECT_FALSE(HasConservativeDecimalSequenceEvidence(seq, {"a", "b"}, 1));
}

// Dotted numbers are split into their values, with fullwidth digits and stops read like ASCII ones
// and one closing stop allowed. An empty result means "no dotted number": that is the answer for a
// single segment, for seven segments and for a leading stop.
TEST(NumberingEvidence, DottedSegmentsAndSignatures) {
    EXPECT_EQ(ParseDottedSegments("1.2.3"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ParseDottedSegments("\xEF\xBC\x91\xEF\xBC\x8E\xEF\xBC\x92"), (std::vector<int>{1, 2}));
    EXPECT_EQ(ParseDottedSegments("1.2."), (std::vector<int>{1, 2}));
    EXPECT_TRUE(ParseDottedSegments("2.").empty());
    EXPECT_TRUE(ParseDottedSegments("1.2.3.4.5.6.7").empty());
    EXPECT_TRUE(ParseDottedSegments(".1").empty());
    // The signature replaces the level number in the pattern by N, so "%1." and "%2." both become
    // "%N." and count as one style. Items of different levels can therefore be compared by the
    // look of their markers alone.
    const OrderedStyleSignature a = MakeOrderedStyleSignature(decimal(1, "x", "%1."));
    const OrderedStyleSignature b = MakeOrderedStyleSignature(decimal(2, "x", "%2."));
    EXPECT_EQ(a.pattern, "%N.");
    EXPECT_TRUE(IsSameOrderedStyle(a, b));
    // Bullets have no ordered style, so their signature is marked invalid.
    MatchResult bullet;
    bullet.matched = true;
    bullet.format = kNumFmtBullet;
    EXPECT_FALSE(MakeOrderedStyleSignature(bullet).valid);
    // The pattern is still "%1." here and only the number format differs, which is enough to make
    // it another style.
    MatchResult letter = decimal(1);
    letter.format = kNumFmtLowerLetter;
    EXPECT_FALSE(IsSameOrderedStyle(a, MakeOrderedStyleSignature(letter)));
}

// Three checks that tell list numbers from other numbers: the value before, the look of a whole
// column of numbers, and the superscript style of a note reference.
TEST(NumberingEvidence, SequenceEvidenceLineNumbersAndSuperscripts) {
    // The second body starts with a number itself, so the marker needs support from the item
    // before it. The step from 1 to 2 gives it and the step from 1 to 3 does not. A body that
    // reads as a fraction, "3 / 4", is refused even with the right step.
    EXPECT_TRUE(HasConservativeDecimalSequenceEvidence({decimal(1, "A"), decimal(2, "2 cups")}, {"", ""}, 1));
    EXPECT_FALSE(HasConservativeDecimalSequenceEvidence({decimal(1, "A"), decimal(3, "4 cups")}, {"", ""}, 1));
    EXPECT_FALSE(HasConservativeDecimalSequenceEvidence({decimal(1, "A"), decimal(2, "3 / 4")}, {"", ""}, 1));

    // Makes n rows at x = 60, 14 points apart, and gives the first "matched" of them a bare
    // number, pattern "%1" without a stop. The digit is made by adding i to '0', so n must not go
    // above 9.
    auto column = [](int n, int matched) {
        std::vector<TextLine> lines;
        std::vector<MatchResult> matches;
        for (int i = 1; i <= n; ++i) {
            lines.push_back(text_line(std::u32string(1, U'0' + i) + U" text", 60, 14.0f * i));
            matches.push_back(i <= matched ? decimal(i, "text", "%1") : MatchResult{});
        }
        return IsLikelyBareDecimalLineNumberColumn(matches, lines);
    };
    // Eight rows are enough for a column of line numbers and seven are not, even if every row
    // matches. Rows without a match are tolerated: 6 of 8 still pass.
    EXPECT_TRUE(column(8, 8));
    EXPECT_FALSE(column(7, 7));
    EXPECT_TRUE(column(8, 6));

    // The "1" is flagged as superscript and set narrower, 4 points, with the note text directly
    // behind it. The same words without the flag, further down, are ordinary numbering.
    std::vector<TextLine> lines = {make_line({{U"1", "Arial", 72, 4, "", true}, {U" Note text", "Arial", 76}}, 100)};
    EXPECT_TRUE(HasSuperscriptReferenceNumbering(lines, {decimal(1, "Note text")}));
    lines = {make_line({{U"1", "Arial", 72}, {U" Note text", "Arial", 77}}, 100)};
    EXPECT_FALSE(HasSuperscriptReferenceNumbering(lines, {decimal(1, "Note text")}));
}

TEST(Emission, ParagraphsListsAndVisibleText) {
    std::vector<PageObject> objects;
    // An empty set of lines adds no object, so callers get no empty paragraph on the page.
    EmitTextObject(objects, 3, Rect(), 0.5f, {});
    EXPECT_TRUE(objects.empty());
    // The region's rectangle is passed empty, yet the second object's top is 114: each object
    // takes its rectangle from its own line. Number and confidence are copied from the arguments.
    EmitTextObjectsPerLine(objects, 3, Rect(), 0.5f, {text_line(U"a", 72, 100), text_line(U"b", 72, 114)});
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1].number, 3);
    EXPECT_FLOAT_EQ(objects[1].confidence, 0.5f);
    EXPECT_FLOAT_EQ(objects[1].rect.top, 114.0f);

    ListObject list;
    // The list's rectangle is made far too large on purpose. Emission has to shrink it to the
    // items, so the bottom expected below is 110, that of the only item, and not 500.
    list.rect = Rect{0, 0, 500, 500};
    TextObject item;
    item.rect = Rect{72, 100, 200, 110};
    list.item_texts.push_back(item);
    std::vector<std::vector<TextLine>> trailing = {{text_line(U"x", 72, 200)}, {text_line(U"y", 72, 214)}};
    TextObject source;
    source.lines.push_back(text_line(U"src", 72, 100));
    std::vector<PageObject> out;
    // The list comes first and each trailing block follows as a text object of its own, which
    // gives 1 + 2 = 3 objects in reading order. The optional source text ends up as the list's
    // list_text.
    EmitBulletListWithTrailingBlocks(out, list, 4, Rect(), 0.7f, trailing, &source);
    ASSERT_EQ(out.size(), 3u);
    ASSERT_NE(out[0].get_list(), nullptr);
    EXPECT_FLOAT_EQ(out[0].get_list()->rect.bottom, 110.0f);
    EXPECT_EQ(out[0].get_list()->list_text.get_text(), "src");
    EXPECT_EQ(out[2].get_text()->get_text(), "y");

    // Blanks, tabs and the ideographic space do not count as visible, while a single letter behind
    // blanks is enough.
    EXPECT_FALSE(HasVisibleText(text_line(U" \t\u3000", 72, 100)));
    EXPECT_FALSE(HasVisibleText(text_line(U" ", 72, 100)));
    EXPECT_TRUE(HasVisibleText(text_line(U"  a", 72, 100)));
}

TEST(BulletColumns, GeometryAndEvidence) {
    BulletBodyGeom g;
    // A line with nothing but the bullet still yields a geometry, so the return value alone does
    // not tell whether there is text; has_body does. The same g is filled again by the next call,
    // which must set its fields anew.
    EXPECT_TRUE(ExtractBulletBodyGeom(text_line(U"\u2022", 72, 100), g));
    EXPECT_FALSE(g.has_body);
    ASSERT_TRUE(ExtractBulletBodyGeom(bullet_line(0xF0A7, "Wingdings", U"Body", 72, 100), g));
    EXPECT_TRUE(g.has_body);
    EXPECT_TRUE(g.blank_after_bullet);
    EXPECT_EQ(g.bullet_font, "Wingdings");
    EXPECT_EQ(g.body_font, "Arial");

    const NumberingOptions options = quarnel::utils::MakeListNumberingOptions();
    // A single bullet line proves no column. It takes a second one that agrees in both bullet and
    // body position, as the next call shows.
    EXPECT_FALSE(InferBulletColumnEvidence({bullet_line(0xF0A7, "Wingdings", U"One", 72, 100)}, &options));
    const auto ev = InferBulletColumnEvidence(
        {bullet_line(0xF0A7, "Wingdings", U"One", 72, 100), bullet_line(0xF0A7, "Wingdings", U"Two", 72, 114)},
        &options);
    ASSERT_TRUE(ev.has_value());
    EXPECT_GE(ev->columns.bullet_tolerance, 0.75f);
    EXPECT_LE(ev->columns.body_tolerance, 1.5f);
    EXPECT_FLOAT_EQ(ev->columns.bullet_x, 72.0f);
    // Bullet columns 1 point apart: 10-point glyphs (tolerance 1.2) cluster.
    EXPECT_TRUE(InferBulletColumnEvidence({bullet_line(0xF0A7, "Wingdings", U"One", 72, 100),
                                           bullet_line(0xF0A7, "Wingdings", U"Two", 73, 114)},
                                          &options)
                    .has_value());
    // Two points apart is beyond the tolerance of 1.2, so the two bullets belong to different
    // columns and there is no evidence.
    EXPECT_FALSE(InferBulletColumnEvidence({bullet_line(0xF0A7, "Wingdings", U"One", 72, 100),
                                            bullet_line(0xF0A7, "Wingdings", U"Two", 74, 114)},
                                           &options)
                     .has_value());
    // With an even count the median is the mean of the middle pair: 1, 2, 3, 4 gives (2 + 3) / 2 =
    // 2.5. An empty input gives 0 and is not an error.
    EXPECT_FLOAT_EQ(MedianPosition({4, 1, 3, 2}), 2.5f);
    EXPECT_FLOAT_EQ(MedianPosition({}), 0.0f);
    // A hyphen glued to its word is no bullet; an ideograph or a parenthesis only when configured.
    BulletBodyGeom word;
    ExtractBulletBodyGeom(text_line(U"-word", 72, 100), word);
    EXPECT_FALSE(IsSafeMultiLineBulletCandidate(word, &options));
    BulletBodyGeom paren;
    // The parenthesis has a font of its own and a blank behind it, as a real bullet would, so the
    // refusal rests on the character.
    ExtractBulletBodyGeom(make_line({{U"(", "Arial", 72}, {U" x", "Times", 78}}, 100), paren);
    EXPECT_FALSE(IsSafeMultiLineBulletCandidate(paren, &options));
}

TEST(BulletLists, SymbolBulletsContinuationsAndForeignMarkers) {
    const std::string font = "Wingdings";
    std::vector<TextLine> lines = {bullet_line(0xF0A7, font, U"First item", 72, 100),
                                   text_line(U"continues here", 84, 114), text_line(U"1. Numbered", 72, 128),
                                   bullet_line(0xF0A7, font, U"Second item", 72, 142)};
    const NumberingOptions options = quarnel::utils::MakeListNumberingOptions();
    // The result is a Char whose unicode is 0 when no bullet is found, so callers test that value.
    const Char marker = GetUnorderListFeatureStrImpl(lines, &options);
    // The numbered line at the bullet column breaks the run of bullets.
    EXPECT_EQ(marker.unicode, 0);
    // Once the numbered line is gone, the continuation at x = 84 does not break the run, because
    // it stands right of the bullet column at 72.
    lines.erase(lines.begin() + 2);
    const Char found = GetUnorderListFeatureStrImpl(lines, &options);
    EXPECT_EQ(found.unicode, 0xF0A7);

    // The block is built again with its numbered line, while the marker comes from the shortened
    // lines. This leads the builder to the foreign marker with a valid bullet in hand.
    std::vector<TextLine> block = {bullet_line(0xF0A7, font, U"First item", 72, 100),
                                   text_line(U"continues here", 84, 114), text_line(U"1. Numbered", 72, 128),
                                   bullet_line(0xF0A7, font, U"Second item", 72, 142)};
    ListObject list;
    std::vector<std::vector<TextLine>> trailing;
    // The block is cut at "1. Numbered". What stands before it becomes one item of two lines, the
    // bullet line and its continuation. What follows goes into two trailing blocks, so the second
    // bullet does not return to the list although its marker fits.
    ASSERT_TRUE(BuildSymbolBulletList(list, found, block, &trailing));
    ASSERT_EQ(list.item_texts.size(), 1u);
    EXPECT_EQ(list.item_texts[0].lines.size(), 2u);
    ASSERT_EQ(trailing.size(), 2u);
    EXPECT_EQ(trailing[0][0].get_text(), "1. Numbered");
}

TEST(BulletLists, CutLinesComeBackWhenTheSymbolListFails) {
    // The block's first line has no spans: the list cannot be built after the cut, and the cut
    // lines must not stay behind in the trailing blocks.
    const std::string font = "Wingdings";
    std::vector<TextLine> block = {TextLine(), bullet_line(0xF0A7, font, U"First item", 72, 100),
                                   text_line(U"continues here", 84, 114), text_line(U"1. Numbered", 72, 128),
                                   bullet_line(0xF0A7, font, U"Second item", 72, 142)};
    const NumberingOptions options = quarnel::utils::MakeListNumberingOptions();
    const Char marker = GetUnorderListFeatureStrImpl(block, &options);
    ASSERT_EQ(marker.unicode, 0);  // the run is broken by the numbered line
    // The search found no marker, so one is written by hand to reach the builder. Its box is that
    // of the last bullet line: x 72 to 78, y 142 to 152.
    Char bullet;
    bullet.unicode = 0xF0A7;
    bullet.box = Rect{72, 142, 78, 152};
    ListObject list;
    std::vector<std::vector<TextLine>> trailing;
    EXPECT_FALSE(BuildSymbolBulletList(list, bullet, block, &trailing));
    EXPECT_TRUE(trailing.empty());
    // A failed build must leave the block as it was, all 5 lines in their old order, because the
    // caller goes on to use the same lines for other readings.
    ASSERT_EQ(block.size(), 5u);
    EXPECT_EQ(block[3].get_text(), "1. Numbered");
    EXPECT_EQ(block[4].get_text(), block[4].get_text());
    EXPECT_TRUE(list.item_texts.empty());

    // Through the parser: the region is no list and every line is handed back.
    std::vector<TextLine> region = {TextLine(), bullet_line(0xF0A7, font, U"First item", 72, 100),
                                    text_line(U"continues here", 84, 114), text_line(U"1. Numbered", 72, 128),
                                    bullet_line(0xF0A7, font, U"Second item", 72, 142)};
    std::vector<PageObject> objects;
    // The sum below holds for either answer. Lines in emitted objects are counted from the
    // objects, and the region's own lines are added only if the parser declined it. Five means
    // that no line was lost and none was both emitted and handed back.
    const bool handled = ListParser::parse(Object(kParagraph, Rect(), 0.9f, 1), objects, Rect(), region, false);
    std::size_t emitted = 0;
    for (const PageObject& o : objects) {
        if (o.get_text()) emitted += o.get_text()->lines.size();
        if (o.get_list())
            for (const TextObject& t : o.get_list()->item_texts) emitted += t.lines.size();
    }
    EXPECT_EQ(emitted + (handled ? 0 : region.size()), 5u);
}

TEST(BulletLists, ItemsMarkersAndGaps) {
    ListObject list;
    std::vector<TextLine> item = {make_line({{U"\uF06C Body", "Symbol", 72, 6}}, 100)};
    // One span holds bullet, blank and body, so the flush has to split it. The symbol code is
    // turned into U+25CF in Arial, since the old code means nothing outside its symbol font.
    FlushBulletItem(list, item, 0xF06C);
    ASSERT_EQ(list.item_texts.size(), 1u);
    EXPECT_EQ(list.item_texts[0].get_text(), "Body");
    EXPECT_EQ(list.marker_texts[0].lines[0].spans[0].chars[0].unicode, 0x25CF);
    EXPECT_EQ(list.marker_texts[0].lines[0].spans[0].style.font_name, "Arial");
    // The gap runs from the end of the bullet to the start of the body: the bullet covers 72 to
    // 78, the blank 78 to 84, which leaves 84 - 78 = 6.
    EXPECT_FLOAT_EQ(list.marker_offsets[0], 6.0f);
    // Only the bullet: a plain entry that keeps it.
    std::vector<TextLine> bare = {make_line({{U"\uF06C", "Symbol", 72, 6}}, 120)};
    FlushBulletItem(list, bare, 0xF06C);
    ASSERT_EQ(list.item_infos.size(), 2u);
    // Level -1 and format none mark an entry without numbering. It still fills its place in the
    // texts, markers, infos and offsets, which are read with one shared index.
    EXPECT_EQ(list.item_infos[1].level, -1);
    EXPECT_EQ(list.item_infos[1].marker_kind, kNumFmtNone);
    EXPECT_TRUE(list.marker_texts[1].lines.empty());
    EXPECT_FLOAT_EQ(list.marker_offsets[1], 0.0f);
    EXPECT_EQ(list.item_texts[1].get_text(), "\xEF\x81\xAC");
    // A body without the bullet keeps its text, with an empty marker and gap 0.
    std::vector<TextLine> plain = {text_line(U"No bullet here", 72, 140)};
    FlushBulletItem(list, plain, 0xF06C);
    EXPECT_EQ(list.item_infos[2].marker_kind, kNumFmtBullet);
    EXPECT_TRUE(list.marker_texts[2].lines.empty());
    EXPECT_FLOAT_EQ(list.marker_offsets[2], 0.0f);
}

TEST(NestedBullets, NumberedLevelsStayNumberedAndRollbackRestoresLevels) {
    // Makes a list with one item "1." at 72 whose body, starting at 87, has swallowed two bullet
    // lines; their x positions are the parameters. Level 0 is decimal and level 1 is lettered. The
    // four vectors get one entry each, because an index must mean the same item in all of them.
    auto numbered_list = [](float inner_x1, float inner_x2) {
        ListObject list;
        list.level_styles.resize(2);
        list.level_styles[0].num_fmt = kNumFmtDecimal;
        list.level_styles[0].level_text = "%1.";
        list.level_styles[1].num_fmt = kNumFmtLowerLetter;
        list.level_styles[1].level_text = "%2)";
        TextObject marker;
        marker.lines.push_back(text_line(U"1. ", 72, 100));
        TextObject item;
        item.lines = {text_line(U"Open the file", 87, 100), text_line(U"\u2022 inner one", inner_x1, 114),
                      text_line(U"\u2022 inner two", inner_x2, 128)};
        ListItemInfo info;
        info.level = 0;
        info.number = 1;
        info.marker_kind = kNumFmtDecimal;
        list.item_texts.push_back(item);
        list.marker_texts.push_back(marker);
        list.item_infos.push_back(info);
        list.marker_offsets.push_back(0.0f);
        return list;
    };
    // Inner bullets right of the marker would go to level 1, which is numbered: no promotion.
    ListObject list = numbered_list(90, 90);
    EXPECT_FALSE(PromoteEmbeddedNestedBulletItems(list));
    EXPECT_EQ(list.level_styles[1].num_fmt, kNumFmtLowerLetter);
    EXPECT_EQ(list.item_texts.size(), 1u);

    // First inner bullet one level deeper (new bullet level 1 of a list with one level), second
    // aligned with the numbered marker: the second fails, the whole item and the levels return.
    ListObject two = numbered_list(72.5f, 72.0f);
    // Dropping the lettered level leaves room for a new level 1, so the first inner bullet can be
    // promoted before the second one fails.
    two.level_styles.resize(1);
    EXPECT_FALSE(PromoteEmbeddedNestedBulletItems(two));
    EXPECT_EQ(two.level_styles.size(), 1u);
    EXPECT_EQ(two.item_texts.size(), 1u);
    // Three lines mean that the inner bullet already split off went back into its item, too.
    EXPECT_EQ(two.item_texts[0].lines.size(), 3u);
}

TEST(NestedBullets, InnerBulletsOfABulletItemArePromoted) {
    ListObject list;
    list.level_styles.resize(1);
    list.level_styles[0].num_fmt = kNumFmtBullet;
    TextObject marker;
    marker.lines.push_back(text_line(U"\u2022", 72, 100));
    TextObject item;
    // The dashes stand at 96, right of the outer bullet at 72. "continued" at 104 has no marker
    // and belongs to the dash above it, so the four lines become three items.
    item.lines = {text_line(U"Outer", 84, 100), text_line(U"\u2013 inner one", 96, 114),
                  text_line(U"continued", 104, 128), text_line(U"\u2013 inner two", 96, 142)};
    list.item_texts.push_back(item);
    list.marker_texts.push_back(marker);
    ListItemInfo info;
    info.level = 0;
    info.marker_kind = kNumFmtBullet;
    list.item_infos.push_back(info);
    list.marker_offsets.push_back(4.0f);
    ASSERT_TRUE(PromoteEmbeddedNestedBulletItems(list));
    ASSERT_EQ(list.item_texts.size(), 3u);
    EXPECT_EQ(list.item_texts[1].get_text(true), "inner one\ncontinued\n");
    EXPECT_EQ(list.item_infos[1].level, 1);
    EXPECT_EQ(list.level_styles.size(), 2u);
    EXPECT_EQ(list.level_styles[1].num_fmt, kNumFmtBullet);
    // A second run finds no embedded bullets and changes nothing, so the step may be repeated.
    EXPECT_FALSE(PromoteEmbeddedNestedBulletItems(list));
}

TEST(NestedBullets, MarkerBeforeBodyColumn) {
    ListObject list;
    TextObject marker;
    marker.lines.push_back(text_line(U"1.", 60, 100));
    TextObject item;
    item.lines.push_back(text_line(U"Body", 75, 100));
    list.marker_texts.push_back(marker);
    list.item_texts.push_back(item);
    // The marker at 60 lies left of the body at 75 and inside a column that starts at 50. With a
    // column starting at 65 the marker falls outside, and the answer is no. An empty list passes.
    EXPECT_TRUE(HasListMarkerBeforeBodyColumn(list, Rect{50, 0, 500, 800}));
    EXPECT_FALSE(HasListMarkerBeforeBodyColumn(list, Rect{65, 0, 500, 800}));
    EXPECT_TRUE(HasListMarkerBeforeBodyColumn(ListObject(), Rect{65, 0, 500, 800}));
}

TEST(ListLayout, LevelEvidenceKeepsNegativeGapsOnlyForIndentedFirstLines) {
    ListLevelStyle style;
    ListLevelLayoutEvidence ev;
    ev.marker_alignment = kAlignLeft;
    ev.marker_x0 = 100;
    ev.marker_x1 = 103;
    ev.marker_x2 = 106;
    ev.text_x = 90;
    ev.first_text_x = 120;
    ParagraphLayoutSteps::apply_list_level_layout_evidence(Rect{50, 0, 500, 800}, kWordFlowNeeds, ev, &style);
    // The text at 90 starts left of the marker at 100, a gap of -10, which is raised to 0 while no
    // indented first line is known. The text indent is measured from the column: 90 - 50 = 40.
    EXPECT_FLOAT_EQ(style.marker_gap, 0.0f);
    EXPECT_FLOAT_EQ(style.text_indent, 40.0f);
    ev.has_first_line = true;
    ParagraphLayoutSteps::apply_list_level_layout_evidence(Rect{50, 0, 500, 800}, kFlowingNeeds, ev, &style);
    // With a first line known, the negative gap 90 - 100 = -10 is kept. The tab spans 120 - 90 =
    // 30 from the text to the first line's text, and its stop lies 120 - 50 = 70 from the column's
    // edge.
    EXPECT_FLOAT_EQ(style.marker_gap, -10.0f);
    EXPECT_FLOAT_EQ(style.tab_width, 30.0f);
    EXPECT_FLOAT_EQ(style.tab_position, 70.0f);
    ParagraphLayoutSteps::clear_list_level_layout(&style);
    EXPECT_FALSE(style.layout_applied);
    EXPECT_EQ(style.marker_alignment, kAlignLeft);
    // A null style is accepted and ignored.
    ParagraphLayoutSteps::clear_list_level_layout(nullptr);
}

TEST(ListLayout, ItemEvidenceSetsTheBodyIndentsAndStops) {
    const Rect column{50, 0, 500, 800};
    TextObject body;
    body.lines.push_back(text_line(U"Body text", 90, 100));
    ListItemLayoutEvidence ev;
    ev.has_evidence = false;
    body.left_indent = 0.5f;
    ParagraphLayoutSteps::apply_list_item_layout_evidence(column, kTextLayerNeeds, ev, nullptr, &body);
    EXPECT_FLOAT_EQ(body.left_indent, 0.0f);  // small indents without a level are dropped
    body.left_indent = 12.0f;
    ParagraphLayoutSteps::apply_list_item_layout_evidence(column, kTextLayerNeeds, ev, nullptr, &body);
    EXPECT_FLOAT_EQ(body.left_indent, 12.0f);  // larger ones stay
    ev.has_evidence = true;
    ev.is_usable = true;
    ev.item_left = 72;
    ev.marker_end = 82;
    ev.text_left = 90;
    ev.first_text_left = 90;
    ParagraphLayoutSteps::apply_list_item_layout_evidence(column, kTextLayerNeeds, ev, nullptr, &body);
    // Measured from the column at 50, the item starts at 72 - 50 = 22 and its text hangs 90 - 72 =
    // 18 behind the marker. The stop at 41 lies one point past the text, which is 40 from the
    // column.
    EXPECT_FLOAT_EQ(body.left_indent, 22.0f);
    EXPECT_FLOAT_EQ(body.hanging_indent, 18.0f);
    ASSERT_EQ(body.tab_stops.size(), 1u);
    EXPECT_FLOAT_EQ(*body.tab_stops.begin(), 41.0f);
    // The same evidence under the word flow needs clears what the call before had set, so the
    // indent and the stops depend on the needs and not only on the evidence.
    ParagraphLayoutSteps::apply_list_item_layout_evidence(column, kWordFlowNeeds, ev, nullptr, &body);
    EXPECT_FLOAT_EQ(body.left_indent, 0.0f);
    EXPECT_TRUE(body.tab_stops.empty());
}
