// Word: terms set in the margin beside their body (a command list). A block that holds several
// entries is cut before each term, and the paragraph set in after an entry's body is cut from it;
// a term on the first line of its body is followed by a tab at the body's edge, which the lines
// nearby tell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

namespace {

// One span of a line: glyphs 0.5 em wide from `x`; terms are set at 9 points, body text at 10.
struct Piece {
    std::string text;
    float x;
    float size = 10.0f;
};

TextLine line_of(const std::vector<Piece>& pieces, float top) {
    TextLine line;
    for (const Piece& p : pieces) {
        line.spans.push_back(line_test::span(p.text, p.x, top, p.size));
        line.bbox.union_rect(line.spans.back().bbox);
    }
    return line;
}

PageObject block_of(std::vector<TextLine> lines) {
    auto text = std::make_unique<TextObject>();
    for (TextLine& l : lines) {
        text->rect.union_rect(l.bbox);
        text->lines.push_back(std::move(l));
    }
    PageObject block(kParagraph, text->rect, 0.9f, -1);
    block.content = std::move(text);
    return block;
}

// 71 glyphs: from x = 145 a line of them ends at 500, the block's right edge.
const std::string kFull(71, 'w');

std::vector<std::vector<std::string>> first_words(const std::vector<PageObject>& blocks) {
    std::vector<std::vector<std::string>> out;
    for (const PageObject& b : blocks) {
        out.emplace_back();
        for (const TextLine& l : b.get_text()->lines) out.back().push_back(l.spans.front().text.substr(0, 6));
    }
    return out;
}

}  // namespace

TEST(WordMarginTerms, EachTermOpensAnEntryAndAnIndentedParagraphLeavesIt) {
    // Two entries: a term 4.5 points left of its body at 145, the body's last line short; the
    // second entry's body is followed by a paragraph whose first line is set in.
    std::vector<TextLine> lines;
    lines.push_back(line_of({{"term_a", 113, 9}, {"body_a" + kFull.substr(6), 145}}, 100));
    lines.push_back(line_of({{"more_a" + kFull.substr(6), 145}}, 112));
    lines.push_back(line_of({{"end_a short", 145}}, 124));
    lines.push_back(line_of({{"term_bb", 109, 9}, {"body_b" + kFull.substr(6), 145}}, 136));
    lines.push_back(line_of({{"end_b short", 145}}, 148));
    lines.push_back(line_of({{"remark" + kFull.substr(9), 160}}, 160));
    lines.push_back(line_of({{"more_r" + kFull.substr(6), 145}}, 172));
    std::vector<PageObject> blocks;
    blocks.push_back(block_of(std::move(lines)));
    EXPECT_TRUE(WordPageLayout::split_docx_flow_text_objects(blocks, nullptr));
    EXPECT_EQ(first_words(blocks), (std::vector<std::vector<std::string>>{
                                       {"term_a", "more_a", "end_a "}, {"term_b", "end_b "}, {"remark", "more_r"}}));
}

TEST(WordMarginTerms, TermBesideItsBodyIsFollowedByATab) {
    struct Case {
        const char* name;
        std::vector<std::vector<TextLine>> blocks;  // the first line of the first block is judged
        bool tab;
    };
    const Case cases[] = {
        // The term (with the blank the text layer put after it) ends 11 points left of the body,
        // which the next block's lines start at; the term's line is a block of its own.
        {"term before a body told by the next block",
         {{line_of({{"toprule ", 106, 9}, {"In the simplest", 154}}, 100)},
          {line_of({{"headings then", 154}}, 112), line_of({{"we finish off", 154}}, 124)}},
         true},
        {"term, a span of one blank, body",
         {{line_of({{"midrule", 106, 9}, {" ", 137.5f, 9}, {"headings", 154}}, 100)},
          {line_of({{"then a rule", 154}}, 112), line_of({{"we finish off", 154}}, 124)}},
         true},
        // A term on the first line of its own block, the body's lines below it.
        {"term on the first line of its paragraph",
         {{line_of({{"nopagecolor", 91, 9}, {"Removes", 145}}, 100), line_of({{"background", 145}}, 112),
           line_of({{"warning", 145}}, 124)}},
         true},
        // A paragraph at the margin under an indented first line: the line's second span (an
        // italic word) happens to start where the first line does.
        {"word under an indented first line",
         {{line_of({{"a b ", 72}, {"italic", 92}}, 112)},
          {line_of({{"indented first", 92}}, 100), line_of({{"at the margin", 72}}, 124),
           line_of({{"at the margin", 72}}, 136)}},
         false},
        {"gap narrower than a blank",
         {{line_of({{"toprule", 122, 9}, {"In the simplest", 154}}, 100)},
          {line_of({{"headings then", 154}}, 112), line_of({{"we finish off", 154}}, 124)}},
         false},
        // Set out by less than 1.5 em: a hanging first line, no term in the margin.
        {"first word just left of the body",
         {{line_of({{"Se", 150}, {"the body", 164}}, 100)},
          {line_of({{"headings then", 164}}, 112), line_of({{"we finish off", 164}}, 124)}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageObject> blocks;
        for (const auto& lines : c.blocks) blocks.push_back(block_of(lines));
        WordPageLayout::mark_docx_margin_term_tabs(blocks);
        const TextLine& judged = blocks.front().get_text()->lines.front();
        const auto& body = judged.spans.back();
        EXPECT_EQ(body.is_tab, c.tab);
        if (c.tab) {
            ASSERT_EQ(judged.spans.size(), 2u);
            EXPECT_EQ(body.tab_count, 1);
            // The blank at the boundary goes: set in the Word font it could push the term past
            // the stop.
            EXPECT_NE(judged.spans.front().text.back(), ' ');
            EXPECT_NE(judged.spans.front().chars.back().unicode, ' ');
        }
        // Only the judged line may change.
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const auto& lines = blocks[b].get_text()->lines;
            for (std::size_t i = b == 0 ? 1 : 0; i < lines.size(); ++i) {
                for (const auto& s : lines[i].spans) EXPECT_FALSE(s.is_tab) << "block " << b << " line " << i;
            }
        }
    }
}
