// Word paragraph spaces held to the column, frame text turns taken within one turn, short
// recognised captions turned beside a table stood upright, and bare margin numbers kept out of
// column detection.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "page_layout_fixtures.h"
#include "word_flow_fixtures.h"

namespace {

using namespace page_layout_test;
using quarnel::core::PageLayout;
using quarnel::core::WordPageLayout;

// Feeds hand-built spaces, frames, captions and margin numbers to the Word page layout helpers and
// compares the geometry or verdict that comes back. Most tests walk a table of cases, where a row
// holds the input beside its expected result and the failure message names the row. The helpers
// work in place on a float or a page, so a test builds fresh input for a case and reads the same
// object afterwards. NaN and infinity stand for missing or unusable measurements, and the tests
// pin down whether such a value is ignored, kept or treated as zero. Builders for captions, pages
// with a table and header lines fix the exact boxes that the expected numbers are derived from.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kPi = std::numbers::pi_v<float>;

// Equal, with NaN equal to NaN.
void expect_same(float actual, float expected, const std::string& what) {
    // NaN compares unequal even to itself, so a plain float comparison would fail on the rows that
    // expect NaN to be passed through.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
    } else {
        EXPECT_FLOAT_EQ(actual, expected) << what;
    }
}

// ---- paragraph space clamps ----

TEST(WordSpaces, RightSpaceMakesRoomForTheSourceAndTheInk) {
    struct Case {
        float space, column_right, source_right, expected;
    };
    // The result is the smaller of the old space and column right minus source right: 500 - 510
    // gives -10, 500 - 495 gives 5, while 500 - 450 = 50 leaves the 12 alone. A right edge that is
    // NaN, zero or infinite counts as unknown and changes nothing, and a NaN space stays NaN.
    const Case source[] = {
        {12.0f, 500.0f, 510.0f, -10.0f},  // text past the column edge gets room for it
        {12.0f, 500.0f, 450.0f, 12.0f},   // never more space than it had
        {12.0f, 500.0f, 495.0f, 5.0f},   {12.0f, 500.0f, kNaN, 12.0f}, {12.0f, 500.0f, 0.0f, 12.0f},
        {12.0f, 0.0f, 510.0f, 12.0f},    {12.0f, kInf, 510.0f, 12.0f}, {kNaN, 500.0f, 510.0f, kNaN},
    };
    for (const Case& c : source) {
        float space = c.space;
        WordPageLayout::expand_docx_paragraph_right_space_for_source_extent(&space, c.column_right, c.source_right);
        expect_same(space, c.expected, "source right " + std::to_string(c.source_right));
    }

    struct OcrCase {
        float space, column_right, ink_right;
        bool ocr;
        float expected;
    };
    // For recognised text the distance from the ink to the column edge replaces the space instead
    // of only capping it, so 12 grows to 500 - 450 = 50. Without the flag, or with an unusable
    // edge or a space that is not finite, the value stays as it was.
    const OcrCase ocr[] = {
        {12.0f, 500.0f, 450.0f, true, 50.0f},  // may grow
        {12.0f, 500.0f, 520.0f, true, -20.0f}, {12.0f, 500.0f, 450.0f, false, 12.0f},
        {12.0f, 500.0f, 0.0f, true, 12.0f},    {12.0f, kNaN, 450.0f, true, 12.0f},
        {kInf, 500.0f, 450.0f, true, kInf},
    };
    for (const OcrCase& c : ocr) {
        float space = c.space;
        WordPageLayout::apply_docx_ocr_flow_right_space(&space, c.column_right, c.ink_right, c.ocr);
        expect_same(space, c.expected, "ink right " + std::to_string(c.ink_right));
    }
    // Null pointers are accepted; these two calls have nothing to compare and only need to return.
    WordPageLayout::expand_docx_paragraph_right_space_for_source_extent(nullptr, 500.0f, 510.0f);
    WordPageLayout::apply_docx_ocr_flow_right_space(nullptr, 500.0f, 450.0f, true);
}

TEST(WordSpaces, LeftAndBoundarySpacesStayWithinTheirLimits) {
    struct LeftCase {
        float space, limit, expected;
    };
    // A finite limit below zero counts as zero, so 30 against -5 becomes 0. A limit that is NaN or
    // infinite is ignored, unlike in the boundary clamp tested below, where NaN brings a positive
    // space down to 0.
    const LeftCase left[] = {
        {30.0f, -5.0f, 0.0f}, {30.0f, 40.0f, 30.0f}, {30.0f, 10.0f, 10.0f}, {30.0f, kNaN, 30.0f}, {30.0f, -kInf, 30.0f},
    };
    for (const LeftCase& c : left) {
        float space = c.space;
        WordPageLayout::clamp_docx_paragraph_left_space(&space, c.limit);
        expect_same(space, c.expected, "left limit " + std::to_string(c.limit));
    }
    WordPageLayout::clamp_docx_paragraph_left_space(nullptr, 10.0f);

    struct BoundaryCase {
        float space, limit, expected;
    };
    const BoundaryCase boundary[] = {
        {-4.0f, 10.0f, -4.0f},  // room past the edge is kept
        {20.0f, 10.0f, 10.0f}, {5.0f, 10.0f, 5.0f},
        {20.0f, -3.0f, 0.0f},  {20.0f, kNaN, 0.0f},  // no limit counts as none at all
        {kNaN, 10.0f, kNaN},
    };
    for (const BoundaryCase& c : boundary) {
        // Both sides start from the same space and limit, so one row checks that left and right
        // follow the same rule.
        float l = c.space;
        float r = c.space;
        WordPageLayout::constrain_docx_paragraph_boundary_spaces(&l, &r, c.limit, c.limit);
        expect_same(l, c.expected, "left, limit " + std::to_string(c.limit));
        expect_same(r, c.expected, "right, limit " + std::to_string(c.limit));
    }
    // Each side against its own limit; a missing side is left out.
    float l = 20.0f;
    float r = 20.0f;
    WordPageLayout::constrain_docx_paragraph_boundary_spaces(&l, &r, 8.0f, 15.0f);
    EXPECT_FLOAT_EQ(l, 8.0f);
    EXPECT_FLOAT_EQ(r, 15.0f);
    // `r` still holds 15 from the call before, so the drop to 2 shows that the right side is
    // clamped even when the left one is null.
    WordPageLayout::constrain_docx_paragraph_boundary_spaces(nullptr, &r, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(r, 2.0f);
}

// ---- frame text turns ----

TEST(WordSpaces, FrameTextTurnsAreTakenWithinOneTurn) {
    struct Case {
        float own, line, expected;
    };
    // The block's own angle is used if it is finite and not negligible, otherwise the first
    // line's. The choice comes before the reduction to one turn: 4 pi is a real angle of the
    // block, so it wins over the line's 0.3 and only then reduces to 0. A result a hair below a
    // full turn, such as 2 pi - 0.0002, also becomes 0 rather than nearly 360 degrees.
    const Case cases[] = {
        {6.3f, 0.0f, 6.3f - 2.0f * kPi},  // just past a full turn is a small turn, not 359 degrees
        {0.0f, -kPi / 2.0f, 1.5f * kPi},  // from the first line; clockwise counts too
        {-kPi, 0.0f, kPi},
        {4.0f * kPi, 0.3f, 0.0f},    // the block's own angle wins over its line's
        {0.0005f, 0.5f, 0.5f},       // too small to be the block's own
        {-0.0004f, -0.0005f, 0.0f},  // upright either way
        {2.0f * kPi - 0.0002f, 0.0f, 0.0f},
        {kNaN, 0.5f, 0.5f},
        {kInf, 0.0f, 0.0f},
        {0.0f, kNaN, 0.0f},
    };
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.sections.emplace_back();
    FatObject frame;
    frame.is_single_column = false;
    frame.outer_rect = Rect{72.0f, 300.0f, 540.0f, 700.0f};
    float top = 310.0f;
    for (const Case& c : cases) {
        // Tops run from 310 in steps of 20, so the ten blocks stay apart and inside the frame,
        // which ends at 700.
        PageObject block = text_block({{"turned", top}}, 100.0f);
        block.get_text()->text_angle = c.own;
        block.get_text()->lines[0].angle = c.line;
        frame.objects.push_back(std::move(block));
        top += 20.0f;
    }
    page.fat_objects.push_back(std::move(frame));
    WordPageLayout::materialize_docx_flow_spacers(page);
    const auto& out = page.fat_objects[0].objects;
    // Results are matched to the cases by index, so the pass must neither add nor drop a block in
    // the frame; a different count would make the comparisons below meaningless.
    ASSERT_EQ(out.size(), std::size(cases));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].get_text()->text_angle, cases[i].expected, 1e-5f)
            << "own " << cases[i].own << " line " << cases[i].line;
    }
}

// ---- upright captions ----

// A one-line recognised caption of the code points `cps` (0x20 a blank) in `rect`, turned by
// `angle` radians.
PageObject caption(const std::vector<int32_t>& cps, const Rect& rect, float angle, bool ocr = true) {
    auto text = std::make_unique<TextObject>();
    TextLine line;
    line.is_horizon = true;
    line.angle = angle;
    TextSpan span;
    span.is_ocr = ocr;
    span.angle = angle;
    // The characters share the height equally and are stacked downwards at full width: three in 60
    // points get 20 each. `cps` must not be empty, since its size is the divisor.
    const float step = rect.height() / static_cast<float>(cps.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        Char c;
        c.unicode = cps[i];
        const float y = rect.top + step * static_cast<float>(i);
        c.box = Rect(rect.left, y, rect.right, y + step);
        // The baseline of the turned glyphs runs along the right edge. This origin, the loose
        // right edge and the line spacing of 14 are set to values that differ from the upright
        // result, so the test can see each of them being replaced.
        c.origin = Point{rect.right, y};
        c.loose_right = rect.right;
        span.chars.push_back(c);
    }
    span.bbox = rect;
    line.spans.push_back(span);
    line.bbox = rect;
    text->lines.push_back(line);
    text->rect = rect;
    text->text_angle = angle;
    text->line_spacing = 14.0f;
    PageObject block(kTableCaption, rect, 0.9f);
    block.content = std::move(text);
    return block;
}

// A page with one table at (100, 100)-(300, 200) and `block` beside it, both in the first column.
Page page_with_table_and(PageObject block) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.sections.emplace_back();
    page.sections[0].columns.emplace_back();
    const Rect table(100.0f, 100.0f, 300.0f, 200.0f);
    // The table goes in first. The tests depend on that order: they read the caption at index 1 or
    // at the back, and remove the table by erasing the first object.
    page.sections[0].columns[0].objects.emplace_back(kStandardTable, table, 0.9f);
    page.sections[0].columns[0].objects.push_back(std::move(block));
    return page;
}

TEST(WordSpaces, TurnedCaptionBesideATableStandsUpright) {
    // 12 x 60 points, its centre 22 points left of the table (within twice its width).
    const Rect r(72.0f, 110.0f, 84.0f, 170.0f);
    const std::vector<int32_t> kanji = {0x8868, 0x683C, 0x4E00};
    // Quarter turns in either direction count, also with whole turns added or taken away:
    // 1.5707964 - 4 pi is about -11 radians but still a quarter turn.
    for (const float angle : {1.5707964f, -kPi / 2.0f, 1.5707964f + 2.0f * kPi, 1.5707964f - 4.0f * kPi}) {
        Page page = page_with_table_and(caption(kanji, r, angle));
        WordPageLayout::normalize_docx_ocr_upright_vertical_captions(page);
        const TextObject& t = *page.sections[0].columns[0].objects[1].get_text();
        const TextLine& line = t.lines[0];
        EXPECT_FALSE(line.is_horizon) << angle;
        EXPECT_FLOAT_EQ(line.angle, 0.0f);
        EXPECT_FLOAT_EQ(t.text_angle, 0.0f);
        EXPECT_FLOAT_EQ(t.line_spacing, 0.0f);
        ASSERT_EQ(line.spans[0].chars.size(), 3u);
        // Three characters over 60 points make cells of 20: 110 to 130, 130 to 150 and 150 to 170.
        // The origin moves from the right edge to the bottom left corner of the cell, and the
        // loose right edge is cleared to NaN.
        for (int k = 0; k < 3; ++k) {
            const Char& c = line.spans[0].chars[k];
            EXPECT_FLOAT_EQ(c.box.left, 72.0f);
            EXPECT_FLOAT_EQ(c.box.right, 84.0f);
            EXPECT_FLOAT_EQ(c.box.top, 110.0f + 20.0f * k) << angle;
            EXPECT_FLOAT_EQ(c.box.bottom, 130.0f + 20.0f * k);
            EXPECT_FLOAT_EQ(c.origin.x, 72.0f);
            EXPECT_FLOAT_EQ(c.origin.y, 130.0f + 20.0f * k);
            EXPECT_TRUE(std::isnan(c.loose_right));
        }
    }

    // A blank takes no height: the two characters share the caption's height.
    Page spaced = page_with_table_and(caption({0x8868, 0x20, 0x683C}, r, 1.5707964f));
    WordPageLayout::normalize_docx_ocr_upright_vertical_captions(spaced);
    const auto& chars = spaced.sections[0].columns[0].objects[1].get_text()->lines[0].spans[0].chars;
    // Two visible characters share 60 points, 30 each, so the first ends at 110 + 30 = 140. The
    // blank keeps its place in the span as a box of no height at 140, and the next character
    // starts there.
    EXPECT_FLOAT_EQ(chars[0].box.bottom, 140.0f);
    EXPECT_FLOAT_EQ(chars[1].box.top, 140.0f);
    EXPECT_FLOAT_EQ(chars[1].box.bottom, 140.0f);
    EXPECT_FLOAT_EQ(chars[2].box.top, 140.0f);
    EXPECT_FLOAT_EQ(chars[2].box.bottom, 170.0f);
}

// The rows vary the caption accepted above, usually in one respect, so a failing row points at the
// condition that no longer holds.
TEST(WordSpaces, CaptionsThatAreNotShortTurnedEastAsianTextBesideATableStay) {
    const Rect beside(72.0f, 110.0f, 84.0f, 170.0f);
    const std::vector<int32_t> kanji = {0x8868, 0x683C, 0x4E00};
    struct Case {
        std::string what;
        PageObject block;
        bool with_table;
    };
    std::vector<Case> cases;
    cases.push_back({"far from the table", caption(kanji, Rect(10.0f, 400.0f, 22.0f, 460.0f), 1.5707964f), true});
    // The centre is at x 74, 26 points from the table's left edge at 100, while twice the width of
    // 12 allows 24.
    cases.push_back(
        {"centre just past twice its width", caption(kanji, Rect(68.0f, 110.0f, 80.0f, 170.0f), 1.5707964f), true});
    cases.push_back({"nine characters", caption(std::vector<int32_t>(9, 0x8868), beside, 1.5707964f), true});
    cases.push_back({"one character", caption({0x8868}, beside, 1.5707964f), true});
    cases.push_back({"a Latin letter", caption({0x8868, 'A', 0x683C}, beside, 1.5707964f), true});
    cases.push_back({"not recognised", caption(kanji, beside, 1.5707964f, false), true});
    cases.push_back({"upright", caption(kanji, beside, 0.0f), true});
    cases.push_back({"half turned", caption(kanji, beside, kPi), true});
    // The box is 55 by 20 with its centre 32.5 points from the table, within twice its width, so
    // the shape is what rules it out.
    cases.push_back({"wider than tall", caption(kanji, Rect(40.0f, 110.0f, 95.0f, 130.0f), 1.5707964f), true});
    cases.push_back({"no table on the page", caption(kanji, beside, 1.5707964f), false});
    for (Case& c : cases) {
        Page page = page_with_table_and(std::move(c.block));
        if (!c.with_table) page.sections[0].columns[0].objects.erase(page.sections[0].columns[0].objects.begin());
        // A copy is needed because the call below edits the caption on the page in place. `back()`
        // finds the caption whether or not the table was removed.
        const TextObject before = *page.sections[0].columns[0].objects.back().get_text();
        WordPageLayout::normalize_docx_ocr_upright_vertical_captions(page);
        const TextObject& after = *page.sections[0].columns[0].objects.back().get_text();
        EXPECT_TRUE(after.lines[0].is_horizon) << c.what;
        expect_same(after.text_angle, before.text_angle, c.what);
        EXPECT_FLOAT_EQ(after.lines[0].spans[0].chars[0].box.bottom, before.lines[0].spans[0].chars[0].box.bottom)
            << c.what;
    }
}

// ---- margin numbers and column detection ----

// A one-line block of `text` (10-point glyphs) at (left, top).
PageObject one_line(const std::string& text, float left, float top) {
    return text_block({{text, top}}, left, kParagraph, 10.0f);
}

// A false verdict means that the block is left out when columns are looked for. That takes a
// single upright line of digits and no picture, standing on the line of some body text; any other
// block still counts. The number is at x 50, left of the body text at x 100.
TEST(WordSpaces, BareNumberOnATextLineIsNoColumnEvidence) {
    struct Case {
        std::string what;
        PageObject number;
        bool evidence;
        bool strip_origins = false;  // the number's glyphs carry no baseline
    };
    std::vector<Case> cases;
    cases.push_back({"line number on the body line", one_line("12", 50.0f, 100.0f), false});
    // Baselines decide where the glyphs have them: 3 points apart is still the same line, 7 points
    // is not.
    cases.push_back({"baseline 3 points off", one_line("12", 50.0f, 103.0f), false});
    cases.push_back({"baseline 7 points off", one_line("12", 50.0f, 107.0f), true});
    // Without baselines the boxes decide. The body text is 10 points high from 100, so a number
    // from 107 overlaps it and one from 115 does not. The trailing `true` sets `strip_origins`.
    cases.push_back({"boxes overlap without baselines", one_line("12", 50.0f, 107.0f), false, true});
    cases.push_back({"boxes apart without baselines", one_line("12", 50.0f, 115.0f), true, true});
    cases.push_back({"on no text line", one_line("12", 50.0f, 300.0f), true});
    cases.push_back({"number with a letter", one_line("12a", 50.0f, 100.0f), true});
    cases.push_back({"two lines", text_block({{"12", 100.0f}, {"13", 112.0f}}, 50.0f), true});
    cases.push_back({"no digits", one_line("  ", 50.0f, 100.0f), true});
    {
        PageObject turned = one_line("12", 50.0f, 100.0f);
        turned.get_text()->text_angle = 0.5f;
        cases.push_back({"turned number", std::move(turned), true});
    }
    {
        PageObject down = one_line("12", 50.0f, 100.0f);
        down.get_text()->lines[0].spans[0].direction = 2;
        cases.push_back({"top-down number", std::move(down), true});
    }
    {
        PageObject pictured = one_line("12", 50.0f, 100.0f);
        pictured.get_text()->inline_images.emplace_back();
        cases.push_back({"number with a picture", std::move(pictured), true});
    }
    cases.push_back({"a picture", image_block(Rect(50.0f, 100.0f, 60.0f, 110.0f), 1), true});
    for (Case& c : cases) {
        if (c.strip_origins) {
            for (Char& ch : c.number.get_text()->lines[0].spans[0].chars) ch.origin.y = kNaN;
        }
        std::vector<PageObject> blocks;
        blocks.push_back(one_line("the body text of the page", 100.0f, 100.0f));
        blocks.push_back(c.number);
        EXPECT_EQ(WordPageLayout::is_docx_section_column_evidence(blocks[1], blocks), c.evidence) << c.what;
    }
}

// Here the number stays the same and its neighbour changes. Another bare number, turned text and
// vertical text do not make it a margin number; a horizontal line with words does, even if it
// contains digits.
TEST(WordSpaces, OnlyUprightTextLinesMakeANumberAMarginNumber) {
    struct Case {
        std::string what;
        PageObject other;
        bool evidence;
    };
    std::vector<Case> cases;
    cases.push_back({"another bare number", one_line("13", 100.0f, 100.0f), true});
    {
        PageObject turned = one_line("body text", 100.0f, 100.0f);
        turned.get_text()->text_angle = 0.5f;
        cases.push_back({"turned text", std::move(turned), true});
    }
    {
        PageObject down = one_line("body text", 100.0f, 100.0f);
        down.get_text()->lines[0].is_horizon = false;
        cases.push_back({"vertical text", std::move(down), true});
    }
    cases.push_back({"digits among words", one_line("in 1999 we", 100.0f, 100.0f), false});
    for (Case& c : cases) {
        std::vector<PageObject> blocks;
        blocks.push_back(one_line("12", 50.0f, 100.0f));
        blocks.push_back(std::move(c.other));
        EXPECT_EQ(WordPageLayout::is_docx_section_column_evidence(blocks[0], blocks), c.evidence) << c.what;
    }
}

}  // namespace

// ---- header and footer frames ----

// One line of 10 pt text whose font box is 8 pt above the baseline and 2 pt below, with glyph
// boxes that reach 5 pt higher and 1 pt lower than that (as a font's bounding box does): 16 pt
// from top to bottom, baseline at `baseline`.
PageObject band_line(const std::string& s, float baseline) {
    // The top is given as baseline - 8 so that the font box, and with it the glyph origins, fall
    // where the caller asked before the glyph boxes are enlarged.
    PageObject block = text_block({{s, baseline - 8.0f}}, 500.0f);
    TextObject& text = *block.get_text();
    TextLine& line = text.lines[0];
    for (Char& c : line.spans[0].chars) c.box = Rect(c.box.left, baseline - 13.0f, c.box.right, baseline + 3.0f);
    // The enlarged boxes are carried up from span to line, text and block; a level left out would
    // keep the smaller box and disagree with its glyphs.
    line.spans[0].bbox = union_char_boxes(line.spans[0].chars);
    line.bbox = line.spans[0].bbox;
    text.rect = line.bbox;
    block.rect = line.bbox;
    word_flow_test::freeze_word_plans(block);
    return block;
}

// The first header and the footer are upright and get a frame placed by baseline; the second
// header is turned and must not. Both bands are tested because their blocks are held in separate
// lists of the page.
TEST(WordSpaces, HeaderAndFooterFramesPutTheWordBaselineOnTheSourceBaseline) {
    Page page;
    page.width = 612.0f;
    page.height = 792.0f;
    page.headers.push_back(band_line("iii", 56.0f));
    page.footers.push_back(band_line("12", 760.0f));
    PageObject turned = band_line("draft", 70.0f);
    turned.get_text()->text_angle = kPi / 2.0f;
    page.headers.push_back(std::move(turned));
    WordPageLayout::materialize_docx_flow_spacers(page);

    // The line takes exact spacing at its source height (16 pt); Word shares the 6 pt beyond the
    // 10 pt font box equally above and below, so the baseline lies 8 + 3 pt under the frame top.
    for (const auto& [block, baseline] : {std::pair{&page.headers[0], 56.0f}, std::pair{&page.footers[0], 760.0f}}) {
        const TextObject& text = *block->get_text();
        EXPECT_EQ(text.line_spacing_rule, olvan::common::kLineSpacingExact);
        EXPECT_NEAR(text.line_spacing, 16.0f, 0.05f);
        // An invalid rectangle has no meaningful top, so the test stops here before comparing
        // positions.
        ASSERT_TRUE(text.text_frame_rect.is_valid());
        // For the header the frame top is 56 - 11 = 45, while its glyph boxes start at 56 - 13 =
        // 43; for the footer it is 749 against 747. Using the glyph box top would set the text 2
        // points too high.
        EXPECT_NEAR(text.text_frame_rect.top, baseline - 11.0f, 0.05f) << "not at the glyph box top, 2 pt higher";
        EXPECT_GE(text.text_frame_rect.bottom - text.text_frame_rect.top, 16.0f - 0.05f);
    }
    // Turned text keeps the place its box gives it.
    EXPECT_FALSE(page.headers[1].get_text()->text_frame_rect.is_valid());
}
