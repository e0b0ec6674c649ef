// Word fitting of recognised text: lines cut into segments at their tabs, each segment spaced
// to the ink it stands for and never condensed into overlapping glyphs, the line ends guarded
// against Word pulling a word up, near-black grey made black, and a cell paragraph's left space
// kept from pushing its last line out of the cell.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/fitting/docx_ocr_segments.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

const FontInfo& liberation_sans() { return fonts_test::liberation_sans_with_metrics(); }

// A recognised run of `text` at 12 points whose glyph boxes fill [x, x + ink] evenly.
TextSpan recognised(const std::u32string& text, float x, float ink, uint64_t line_id = 1) {
    TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = line_id;
    span.ocr_block_id = 1;
    span.style.font_size = 12.0f;
    span.style.font_name = "Liberation Sans";
    const float pitch = ink / static_cast<float>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        Char c;
        c.unicode = static_cast<int32_t>(text[i]);
        const float left = x + pitch * static_cast<float>(i);
        c.origin = {left, 20.0f};
        c.box = Rect{left + 0.1f * pitch, 10.0f, i + 1 == text.size() ? x + ink : left + 0.9f * pitch, 22.0f};
        span.chars.push_back(c);
    }
    span.chars.front().box.left = x;
    span.bbox = Rect{x, 10.0f, x + ink, 22.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.spans = std::move(spans);
    line.bbox = line.spans.front().bbox;
    for (const TextSpan& s : line.spans) {
        line.bbox.left = std::min(line.bbox.left, s.bbox.left);
        line.bbox.right = std::max(line.bbox.right, s.bbox.right);
    }
    return line;
}

// The Word width of a run at scale 100 and no spacing.
float natural(const TextSpan& span) {
    TextSpan plain = span;
    plain.style.char_spacing = 0.0f;
    plain.style.horizontal_scale = 100;
    return font::predict_docx_word_compatible_run_width(plain, liberation_sans(), font::all_glyphs,
                                                        font::renderer_profile_for_docx_span(plain, false));
}

long twips_of(const TextSpan& span) {
    return static_cast<long>(font::FontCompensationPolicy::quantize_spacing_twips(span.style.char_spacing));
}

font::DocxOcrSegmentInputs inputs_with_face() {
    font::DocxOcrSegmentInputs inputs;
    inputs.face = &liberation_sans();
    return inputs;
}

}  // namespace

TEST(DocxOcrSegments, TabMarkersAndSegments) {
    struct Marker {
        const char* name;
        bool is_tab;
        int32_t tab_count;
        int32_t code;
        bool stands_for_tab;
        bool want;
    };
    for (const Marker& m :
         {Marker{"plain text", false, 0, 'a', false, false}, Marker{"at a tab", true, 0, 'a', false, true},
          Marker{"counting tabs", false, 1, 'a', false, true}, Marker{"a TAB char", false, 0, 0x09, false, true},
          Marker{"a char standing for a tab", false, 0, 'a', true, true}}) {
        TextSpan span = recognised(U"ab", 0.0f, 10.0f);
        span.is_tab = m.is_tab;
        span.tab_count = m.tab_count;
        span.chars[1].unicode = m.code;
        span.chars[1].aux_tail_flag = m.stands_for_tab;
        EXPECT_EQ(font::span_has_tab_marker(span), m.want) << m.name;
        EXPECT_EQ(font::line_has_tab_marker(line_of({recognised(U"x", 0.0f, 5.0f), span})), m.want) << m.name;
    }

    // Seam spaces open no segment; a run at a tab opens the next one.
    TextSpan seam = recognised(U" ", 30.0f, 1.0f);
    seam.chars[0].keep = true;
    seam.chars[0].box.right = seam.chars[0].box.left;
    TextSpan column = recognised(U"cd", 100.0f, 10.0f);
    column.is_tab = true;
    const TextLine line =
        line_of({seam, recognised(U"ab", 0.0f, 10.0f), recognised(U"ef", 12.0f, 10.0f), column, seam});
    const std::vector<font::DocxOcrSegment> segments = font::docx_ocr_line_segments(line);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].begin, 1u);
    EXPECT_EQ(segments[0].end, 3u);
    EXPECT_EQ(segments[1].begin, 3u);
    EXPECT_EQ(segments[1].end, 4u);
}

// A one-line recognised paragraph with a tab between two columns: each column takes the
// spacing that sets it as wide as its own ink, at scale 100.
TEST(DocxOcrSegments, EachSegmentTakesTheWidthOfItsInk) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    TextSpan left = recognised(U"abc", 10.0f, 10.0f);
    TextSpan right = recognised(U"nnnn", 200.0f, 10.0f);
    right.is_tab = true;
    // Condensed a little (not so far that glyphs touch): 6.5 twips less per glyph on the left,
    // 4.25 on the right.
    const float left_ink = natural(left) - 3.0f * 0.325f;
    const float right_ink = natural(right) - 4.0f * 0.2125f;
    left = recognised(U"abc", 10.0f, left_ink);
    right = recognised(U"nnnn", 200.0f, right_ink);
    right.is_tab = true;
    std::vector<TextLine> lines{line_of({left, right})};
    font::ParagraphContext context;
    font::fit_docx_ocr_segments(lines, Rect{0.0f, 0.0f, 400.0f, 40.0f}, context, inputs_with_face(), nullptr, nullptr);
    ASSERT_EQ(lines[0].spans.size(), 2u);
    EXPECT_EQ(twips_of(lines[0].spans[0]), -7);
    EXPECT_EQ(twips_of(lines[0].spans[1]), -5);
    for (const TextSpan& span : lines[0].spans) {
        EXPECT_EQ(span.style.horizontal_scale, 100);
        EXPECT_TRUE(span.font_plan.finalized);
    }
}

// A segment whose ink is far narrower than its words in the face would be condensed until its
// glyphs run into each other: it is condensed only as far as they stay apart.
TEST(DocxOcrSegments, CondensingStopsWhereGlyphsWouldOverlap) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const TextSpan probe = recognised(U"oo", 10.0f, 10.0f);
    const float ink = natural(probe) * 0.5f;
    std::vector<TextLine> lines{line_of({recognised(U"oo", 10.0f, ink)})};
    font::fit_docx_ocr_segments(lines, Rect{0.0f, 0.0f, 400.0f, 40.0f}, font::ParagraphContext{}, inputs_with_face(),
                                nullptr, nullptr);
    const long twips = twips_of(lines[0].spans[0]);
    // The ink alone would ask for this much per glyph.
    const long asked = static_cast<long>(std::floor((ink - natural(probe)) * 20.0f / 2.0f));
    EXPECT_LT(twips, 0);
    EXPECT_GT(twips, asked);
    // The first "o" set with that spacing ends its ink before the second one's ink starts.
    TextSpan o = recognised(U"o", 10.0f, 5.0f);
    const font::DocxTargetRunGeometry g = font::predict_docx_target_run_geometry(
        o, face, font::all_glyphs, font::renderer_profile_for_docx_span(o, false));
    ASSERT_TRUE(g.has_ink_extent);
    EXPECT_LE(g.ink_right, g.width + static_cast<float>(twips) / 20.0f + g.ink_left + 1e-3f);
}

TEST(DocxOcrSegments, NearBlackGreyBecomesBlack) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    struct Case {
        olvan::common::Color in;
        olvan::common::Color want;
    };
    for (const Case& c : {Case{{128, 128, 130, 200}, {0, 0, 0, 200}}, Case{{200, 200, 200, 255}, {200, 200, 200, 255}},
                          Case{{120, 60, 60, 255}, {120, 60, 60, 255}}, Case{{0, 0, 0, 255}, {0, 0, 0, 255}}}) {
        TextSpan span = recognised(U"ab", 10.0f, 12.0f);
        span.style.text_color = c.in;
        std::vector<TextLine> lines{line_of({span})};
        font::fit_docx_ocr_segments(lines, Rect{0.0f, 0.0f, 400.0f, 40.0f}, font::ParagraphContext{},
                                    inputs_with_face(), nullptr, nullptr);
        const olvan::common::Color& got = lines[0].spans[0].style.text_color;
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
        EXPECT_EQ(got.a, c.want.a);
    }
}

// A line whose room would still take the next line's first word gets just enough spacing that
// the word no longer fits; a line with no room for it is left at its ink.
TEST(DocxOcrSegments, ALineKeepsTheNextWordOff) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const TextSpan first_probe = recognised(U"aaaa", 10.0f, 10.0f);
    const TextSpan word_probe = recognised(U"bb", 10.0f, 10.0f);
    const float line_width = natural(first_probe);
    const float word = natural(word_probe);
    for (const float spare : {3.0f, -2.0f}) {
        SCOPED_TRACE(spare > 0.0f ? "room for the word" : "no room for it");
        const float room = line_width + word + spare;
        std::vector<TextLine> lines{
            line_of({recognised(U"aaaa", 10.0f, line_width)}),
            line_of({recognised(U"bb", 10.0f, word, 2), recognised(U" cc", 10.0f + word, 12.0f, 2)})};
        lines[1].bbox.top = 30.0f;
        font::ParagraphContext context;
        context.alignment = 0;
        context.available_width = room;
        const Rect box{10.0f, 0.0f, 10.0f + room, 60.0f};
        font::fit_docx_ocr_segments(lines, box, context, inputs_with_face(), nullptr, nullptr);
        const float set = font::predicted_ocr_line_width(lines[0], &face);
        // The next line's first word as the renderer sets it (its own segment may condense it,
        // and a condensed run is not condensed after its last glyph).
        const TextSpan& first = lines[1].spans[0];
        const float spacing = static_cast<float>(twips_of(first)) / 20.0f;
        const float next = natural(first) + spacing * static_cast<float>(font::docx_spaced_glyph_count(first, spacing));
        if (spare > 0.0f) {
            EXPECT_GT(set + next, room);
            EXPECT_LE(set + next, room + 0.25f);  // no more than a twip a glyph beyond
            EXPECT_LE(set, room);
        } else {
            EXPECT_NEAR(set, line_width, 0.05f);
        }
    }
}

// A cell paragraph whose closing line, with half its size to spare, would not fit beside its
// left space gets a smaller left space; one that fits keeps it.
TEST(DocxOcrSegments, ACellLeftSpaceMakesRoomForTheLastLine) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const TextSpan probe = recognised(U"abcdef", 10.0f, 10.0f);
    const float width = natural(probe);
    for (const float cell : {width + 20.0f, width + 40.0f}) {
        std::vector<TextLine> lines{line_of({recognised(U"abcdef", 30.0f, width)})};
        font::ParagraphContext context;
        context.in_table_cell = true;
        context.available_width = cell;
        float left = 20.0f;
        float right = 0.0f;
        font::fit_docx_ocr_segments(lines, Rect{10.0f, 0.0f, 10.0f + cell, 40.0f}, context, inputs_with_face(), &left,
                                    &right);
        const float used = font::predicted_ocr_line_width(lines[0], &face);
        EXPECT_LE(left + used + 6.0f, cell + 0.05f) << cell;
        if (width + 20.0f + 6.0f <= cell) {
            EXPECT_FLOAT_EQ(left, 20.0f) << cell;
        }
    }
}

// With the diagnostic switch set, every segment fit prints one line telling a cell from a body
// paragraph and a missing space from a given one; without it nothing is printed.
TEST(DocxOcrSegments, SegmentTrace) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    auto run = [&](bool cell, float* left) {
        std::vector<TextLine> lines{line_of({recognised(U"abc", 10.0f, 15.0f)})};
        font::ParagraphContext context;
        context.in_table_cell = cell;
        testing::internal::CaptureStderr();
        font::fit_docx_ocr_segments(lines, Rect{0.0f, 0.0f, 400.0f, 40.0f}, context, inputs_with_face(), left, nullptr);
        return testing::internal::GetCapturedStderr();
    };
    float left = 4.0f;
    ::setenv("C4_DBG", "1", 1);
    const std::string in_cell = run(true, &left);
    const std::string body = run(false, nullptr);
    ::unsetenv("C4_DBG");
    const std::string quiet = run(false, nullptr);
    EXPECT_NE(in_cell.find("[C4] cell=1 "), std::string::npos) << in_cell;
    EXPECT_NE(in_cell.find("indL=4.0 "), std::string::npos) << in_cell;
    EXPECT_NE(in_cell.find("| abc"), std::string::npos) << in_cell;
    EXPECT_NE(body.find("[C4] cell=0 "), std::string::npos) << body;
    EXPECT_NE(body.find("indL=-1.0 indR=-1.0"), std::string::npos) << body;
    EXPECT_TRUE(quiet.empty()) << quiet;
}

// A recognised line condensed to its room fits it as the renderer sets it (no condensing after
// a run's last glyph), and the condensing cuts its runs only at word gaps (and before the line's
// last glyph, which takes no share).
TEST(DocxOcrSegments, ACondensedLineFitsItsRoomAndIsCutAtGaps) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::u32string text = U"in Nederlandse TeXpertise";
    const float room = natural(recognised(text, 0.0f, 100.0f)) * 0.85f;
    std::vector<TextLine> lines{line_of({recognised(text, 10.0f, room)}),
                                line_of({recognised(U"de", 10.0f, 15.0f, 2)})};
    lines[0].is_line_break = true;
    lines[1].bbox.top = 30.0f;
    font::ParagraphContext context;
    context.alignment = 0;
    context.available_width = room;
    font::fit_docx_ocr_segments(lines, Rect{10.0f, 0.0f, 10.0f + room, 60.0f}, context, inputs_with_face(), nullptr,
                                nullptr);
    EXPECT_LE(font::predicted_ocr_line_width(lines[0], &face), room + 0.01f);
    const std::vector<TextSpan>& spans = lines[0].spans;
    for (std::size_t k = 1; k < spans.size(); ++k) {
        if (spans[k - 1].chars.empty() || spans[k].chars.empty()) continue;
        const bool last = k + 1 == spans.size() && spans[k].chars.size() == 1;
        const bool at_gap = last || spans[k - 1].chars.back().unicode == ' ' || spans[k].chars.front().unicode == ' ';
        EXPECT_TRUE(at_gap) << "cut between \"" << spans[k - 1].text << "\" and \"" << spans[k].text << "\"";
    }
}
