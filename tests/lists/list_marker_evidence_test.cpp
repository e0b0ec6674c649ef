// Lines that start with what reads as a letter, roman or number-word marker but are no list: a
// bibliography led by initials, verbatim lines "First ...", "Second ...", a sentence "I must ...".
// They stay text, every word kept. Real lists of such markers (a sequence from "A" or "i", a run
// set apart from its bodies, a block carrying on the list above) stay lists.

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

const Rect kColumn{50.0f, 40.0f, 550.0f, 800.0f};

// Every char of the fixture is 5 points wide, a space too: a marker followed by one space stands
// as far from its body as the body's words from one another.
TextLine plain(const char32_t* text, float y, float x = 72.0f) { return text_line(text, x, y); }

// A marker set apart from its body: the body starts at `body_x`.
TextLine marked(const char32_t* marker, const char32_t* body, float y, float body_x = 96.0f) {
    return make_line({SpanSpec{marker, "Times New Roman", 72.0f}, SpanSpec{body, "Times New Roman", body_x}}, y);
}

struct Outcome {
    bool listed = false;             // a list block came out
    std::size_t numbered = 0;        // items with a marker
    std::vector<std::string> texts;  // the text of every line, markers included, in order
};

Outcome parse(std::vector<TextLine> lines, std::vector<PageObject> before = {}) {
    Outcome out;
    std::vector<PageObject> objects = std::move(before);
    const std::size_t first = objects.size();
    Object region(kParagraph, Rect{50, 40, 550, 800}, 0.9f, 7);
    std::vector<TextLine> left = lines;
    const bool emitted = ListParser::parse(region, objects, kColumn, left, false);
    for (std::size_t k = first; k < objects.size(); ++k) {
        if (const ListObject* list = objects[k].get_list()) {
            out.listed = true;
            for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
                const bool marker = i < list->item_infos.size() && list->item_infos[i].effective_level() >= 0;
                out.numbered += marker ? 1 : 0;
                std::string head = marker && i < list->marker_texts.size() ? list->marker_texts[i].get_text() : "";
                for (const TextLine& l : list->item_texts[i].lines) {
                    out.texts.push_back(head + l.get_text());
                    head.clear();
                }
            }
        } else if (const TextObject* t = objects[k].get_text()) {
            for (const TextLine& l : t->lines) out.texts.push_back(l.get_text());
        }
    }
    // Lines the parser hands back stay ordinary text for its caller.
    if (!emitted)
        for (const TextLine& l : left) out.texts.push_back(l.get_text());
    return out;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += t + "|";
    return all;
}

// Blanks left out: the marker text and the body are cut apart at the blank between them.
std::string squeezed(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

}  // namespace

TEST(MarkerEvidence, LinesThatOnlyStartLikeMarkersStayText) {
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
    };
    const std::vector<Case> cases = {
        {"references led by initials, two of them in alphabetical order",
         {plain(U"R. A. Becker and J. M. Chambers (1988) The New S Language.", 100),
          plain(U"Environment for Data Analysis and Graphics.", 112),
          plain(U"J. Bowman and S. Emberson (1996) The Practical SQL Handbook.", 124),
          plain(U"K. Kline and D. Kline (2001) SQL in a Nutshell.", 136),
          plain(U"L. Lamport (1994) A Document Preparation System.", 148)}},
        {"one reference after a wrapped line",
         {plain(U"B. Momjian (2000) PostgreSQL: Introduction and Concepts.", 100),
          plain(U"Addison-Wesley. Also available online.", 112)}},
        {"verbatim lines counted in words",
         {plain(U"First verbatim line.", 100), plain(U"Second verbatim line.", 112),
          plain(U"Third verbatim line.", 124)}},
        {"a sentence starting with a pronoun",
         {plain(U"I must draw a clear distinction between what I call", 100),
          plain(U"here a formal table and an informal one.", 112)}},
        {"a sentence starting with a language's name", {plain(U"C programmers may be familiar with ungetc.", 100)}},
        {"a roman numeral read in a sentence", {plain(U"IV and V are the next cases to try.", 100)}},
    };
    for (const Case& c : cases) {
        std::string want;
        for (const TextLine& l : c.lines) want += l.get_text() + "|";
        const Outcome got = parse(c.lines);
        EXPECT_FALSE(got.listed) << c.name;
        EXPECT_EQ(got.numbered, 0u) << c.name;
        EXPECT_EQ(squeezed(joined(got.texts)), squeezed(want)) << c.name;
    }
}

TEST(MarkerEvidence, RealListsOfLettersAndRomansStayLists) {
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::size_t numbered;
    };
    const std::vector<Case> cases = {
        {"letters from A, set apart",
         {marked(U"A.", U"Use a distinct title.", 100), marked(U"B.", U"List the authors.", 112),
          marked(U"C.", U"State the publisher.", 124)},
         3},
        {"letters from A with one space, a further line under the body",
         {plain(U"A. Use a distinct title for", 100), plain(U"the version.", 112, 87.0f),
          plain(U"B. List the authors.", 124)},
         2},
        {"roman numerals from i",
         {marked(U"i.", U"open the file", 100), marked(U"ii.", U"read it", 112), marked(U"iii.", U"close it", 124)},
         3},
        {"a run of three letters carried on from an earlier page",
         {marked(U"J.", U"Preserve the location.", 100), marked(U"K.", U"Preserve the title.", 112),
          marked(U"L.", U"Preserve the sections.", 124)},
         3},
    };
    for (const Case& c : cases) {
        std::string want;
        for (const TextLine& l : c.lines) want += l.get_text() + "|";
        const Outcome got = parse(c.lines);
        EXPECT_TRUE(got.listed) << c.name;
        EXPECT_EQ(got.numbered, c.numbered) << c.name;
        EXPECT_EQ(squeezed(joined(got.texts)), squeezed(want)) << c.name;
    }
}

TEST(MarkerEvidence, OneItemBlockContinuesTheListAbove) {
    std::vector<PageObject> objects;
    Object region(kParagraph, Rect{50, 40, 550, 800}, 0.9f, 7);
    std::vector<TextLine> run = {marked(U"K.", U"Preserve the title.", 100), marked(U"L.", U"Keep the sections.", 112),
                                 marked(U"M.", U"Delete endorsements.", 124)};
    ASSERT_TRUE(ListParser::parse(region, objects, kColumn, run, false));
    ASSERT_EQ(objects.size(), 1u);

    // "N." alone carries on the list above; "P." would skip a letter, and an initial with one
    // space before its body is no item.
    EXPECT_EQ(parse({marked(U"N.", U"Do not retitle a section.", 136)}, objects).numbered, 1u);
    EXPECT_EQ(parse({plain(U"P. Dubois (2000) MySQL. New Riders.", 136)}, objects).numbered, 0u);
    EXPECT_EQ(parse({plain(U"N. Henning (1999) Advanced CORBA Programming.", 136)}, objects).numbered, 1u)
        << "the next letter after the list above, even with one space";
    EXPECT_EQ(parse({marked(U"N.", U"Do not retitle a section.", 136)}).numbered, 0u) << "no list above";
}

// Lines whose starts only read as markers: code (every char on one pitch) stays one block per
// line, as it stands; prose goes back to the caller whole, to be laid out as a paragraph.
TEST(MarkerEvidence, CodeStaysOneLinePerBlockAndProseGoesBackWhole) {
    Object region(kParagraph, Rect{50, 40, 550, 800}, 0.9f, 7);

    std::vector<PageObject> objects;
    std::vector<TextLine> code = {plain(U"First verbatim line.", 100), plain(U"Second verbatim line.", 112),
                                  plain(U"Third verbatim line.", 124)};
    ASSERT_TRUE(ListParser::parse(region, objects, kColumn, code, false));
    ASSERT_EQ(objects.size(), 3u);
    const char* want[] = {"First verbatim line.", "Second verbatim line.", "Third verbatim line."};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(objects[i].get_list(), nullptr);
        ASSERT_NE(objects[i].get_text(), nullptr);
        ASSERT_EQ(objects[i].get_text()->lines.size(), 1u);
        EXPECT_EQ(objects[i].get_text()->lines[0].get_text(), want[i]);
    }

    // Proportional text: the words after the first stand at another pitch.
    auto prose = [](const char32_t* head, const char32_t* rest, float y) {
        return make_line(
            {SpanSpec{head, "Times New Roman", 72.0f, 5.0f}, SpanSpec{rest, "Times New Roman", 87.0f, 5.7f}}, y);
    };
    std::vector<PageObject> none;
    std::vector<TextLine> sentence = {prose(U"I must ", U"draw a clear distinction between what I call", 100),
                                      prose(U"here a ", U"formal table and an informal one.", 112)};
    EXPECT_FALSE(ListParser::parse(region, none, kColumn, sentence, false));
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(sentence.size(), 2u);
    EXPECT_EQ(sentence[0].get_text(), "I must draw a clear distinction between what I call");
}
