// The paragraph parser on a word processor's PDF (tests/data/t01_headings.pdf): the page's lines as
// one region, laid out for Word, break where the truth file's blocks end and join everywhere else
// without gluing words; each block laid out on its own gets the truth file's alignment.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/word/analysis/word_analysis_steps.h"
#include "layout_needs_cases.h"
#include "page_loader.h"
#include "paragraphs/text_parser.h"
#include "pdf/engine/engine.h"
#include "truth_reader.h"

namespace {

namespace eng = quarnel::engine;
using namespace olvan::common;
using qel_test::TruthBlock;
using quarnel::core::TextParser;

const char* const kSample = "t01_headings";

// Word's page flow with Word's steps, as the Word format hands it to the analysis.
olvan::common::LayoutNeeds word_needs() {
    olvan::common::LayoutNeeds needs = qel_test::kWordFlowNeeds;
    needs.steps = &quarnel::core::word_analysis_steps();
    return needs;
}

// The text lines of every page as the line builder makes them for a Word region, cleaned.
std::vector<std::vector<TextLine>> page_lines() {
    std::vector<std::vector<TextLine>> pages = qel_test::sample_page_lines(kSample);
    for (std::vector<TextLine>& lines : pages) {
        for (TextLine& l : lines) {
            // The Word single-row rule reads the runs' line heights, which font fitting sets.
            for (TextSpan& s : l.spans) s.style.line_height = 1.15f * s.style.font_size;
        }
    }
    return pages;
}

std::string line_text(const TextLine& line) {
    std::string out;
    for (const TextSpan& s : line.spans) out += s.text;
    return out;
}

// The page's lines laid out for Word as one block, cut into the runs of lines between kept breaks.
std::vector<std::vector<TextLine>> segments_of(std::vector<TextLine> lines, Rect& column) {
    column = Rect();
    for (const TextLine& l : lines) column.union_rect(l.bbox);
    std::vector<PageObject> objects;
    TextParser::parse(Object(kParagraph, Rect(), 1.0f, 0), objects, lines);
    TextObject* text = objects.front().get_text();
    TextParser::process_layout(column, 0.0f, word_needs(), text, false);
    std::vector<std::vector<TextLine>> out(1);
    for (const TextLine& l : text->lines) {
        out.back().push_back(l);
        if (l.is_line_break) out.emplace_back();
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

class HeadingsDocument : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(eng::start()); }
};

TEST_F(HeadingsDocument, LineBreaksFallAtTheBlockEndsAndJoinedLinesKeepTheirWords) {
    const std::vector<TruthBlock> truth = qel_test::read_truth(kSample);
    ASSERT_FALSE(truth.empty());
    const std::vector<std::vector<TextLine>> pages = page_lines();
    ASSERT_FALSE(pages.empty());
    std::vector<std::string> found;
    for (const std::vector<TextLine>& lines : pages) {
        Rect column;
        for (const auto& segment : segments_of(lines, column)) {
            std::string text;
            for (const TextLine& l : segment) text += line_text(l);
            found.push_back(text);
        }
    }
    std::vector<std::string> expected;
    for (const TruthBlock& b : truth) expected.push_back(b.text);
    // The justified paragraph before "Freight asset ..." ends in a line that fills 93 % of the
    // column, and the next paragraph's first word would not have fitted after it: from the lines
    // alone that boundary is a wrap. Composition gives the two paragraphs regions of their own.
    const auto freight = std::find_if(expected.begin(), expected.end(),
                                      [](const std::string& t) { return t.rfind("Freight asset", 0) == 0; });
    ASSERT_NE(freight, expected.begin());
    ASSERT_NE(freight, expected.end());
    *(freight - 1) += " " + *freight;
    expected.erase(freight);
    EXPECT_EQ(found, expected);
}

TEST_F(HeadingsDocument, EachBlockLaidOutAloneGetsItsAlignment) {
    const std::vector<TruthBlock> truth = qel_test::read_truth(kSample);
    const std::vector<std::vector<TextLine>> pages = page_lines();
    ASSERT_FALSE(pages.empty());
    size_t next = 0;
    int checked = 0;
    for (const std::vector<TextLine>& lines : pages) {
        Rect column;
        for (const TextLine& l : lines) column.union_rect(l.bbox);
        // Cut the page's lines at the truth blocks: each block's lines make one region.
        size_t li = 0;
        while (li < lines.size() && next < truth.size()) {
            const TruthBlock& block = truth[next++];
            std::vector<TextLine> region;
            std::string text;
            while (li < lines.size() && text.size() < block.text.size()) {
                // a line may end in its own space (a real space glyph keeps its box)
                text += (text.empty() || text.back() == ' ' ? "" : " ") + line_text(lines[li]);
                region.push_back(lines[li++]);
            }
            ASSERT_EQ(text, block.text);
            if (block.kind != "paragraph") continue;
            std::vector<PageObject> objects;
            TextParser::parse(Object(kParagraph, Rect(), 1.0f, 0), objects, region);
            TextObject* t = objects.front().get_text();
            TextParser::process_layout(column, 0.0f, word_needs(), t, false);
            AlignmentType expected = kAlignLeft;
            if (block.align == "justify") expected = kAlignJustify;
            if (block.align == "center") expected = kAlignCenter;
            if (block.align == "right") expected = kAlignRight;
            // A one-line paragraph is not analysed: left, with the spaces that place it.
            if (t->lines.size() == 1 && expected == kAlignCenter) {
                expected = kAlignLeft;
                EXPECT_NEAR(t->left_indent, t->right_indent, 2.0f) << block.text;
            }
            EXPECT_EQ(t->horizontal_alignment, expected) << block.text;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 9);
}

}  // namespace
