/*
 * Checks how single code points are sorted by script, mixed-script group, East Asian width,
 * hanging punctuation and need for a glyph. Each test feeds literal code points to free functions
 * in `utils` and compares the answers, with many values chosen at the first or last position of a
 * range. The classifications are separate views of the same code point and need not agree: a
 * fullwidth letter is Latin by script but falls in the East Asian group. No state is shared, so
 * the tests can run in any order.
 */
#include "utils/script_classifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using utils::Script;

TEST(UtilsScript, ClassifyCodepoint) {
    // Neighbouring values mark the edges: 0x7F is still Punctuation while 0x80 is Other, and
    // 0x3134F is Han while 0x31350 is Other. 0xD7 and 0xF7 are the multiplication and division
    // signs, which stand among Latin letters and must be cut out of that range. 0xFFFFFFFF is far
    // above the last Unicode code point and must still get an answer, Other.
    const struct {
        std::uint32_t cp;
        Script expected;
    } cases[] = {
        {'A', Script::Latin},
        {'z', Script::Latin},
        {'5', Script::Digit},
        {'#', Script::Punctuation},
        {' ', Script::Punctuation},
        {0x00, Script::Punctuation},
        {0x7F, Script::Punctuation},
        {0x80, Script::Other},
        {0x9F, Script::Other},
        {0xA0, Script::Punctuation},
        {0xBF, Script::Punctuation},
        {0xE9, Script::Latin},
        {0xD7, Script::Symbol},
        {0xF7, Script::Symbol},
        {0x24F, Script::Latin},
        {0x0301, Script::CombiningMark},
        {0x200D, Script::CombiningMark},
        {0x200C, Script::CombiningMark},
        {0x2060, Script::CombiningMark},
        {0xFE0F, Script::CombiningMark},
        {0xE0100, Script::CombiningMark},
        {0x2013, Script::Punctuation},
        {0x2070, Script::Digit},
        {0x209F, Script::Digit},
        {0x20AC, Script::Punctuation},
        {0x2103, Script::Punctuation},
        {0x2153, Script::Digit},
        {0x218F, Script::Digit},
        {0x2190, Script::Symbol},
        {0x2460, Script::Symbol},
        {0x27BF, Script::Symbol},
        {0x2C00, Script::Symbol},
        {0x2C60, Script::Latin},
        {0xA720, Script::Latin},
        {0x1E00, Script::Latin},
        {0x03B1, Script::Other},
        {0x0416, Script::Other},
        {0x3000, Script::Punctuation},
        {0x3001, Script::Punctuation},
        {0x3042, Script::Kana},
        {0x30FF, Script::Kana},
        {0x31F0, Script::Kana},
        {0xAC00, Script::Hangul},
        {0xD7FF, Script::Hangul},
        {0x1100, Script::Hangul},
        {0x3131, Script::Hangul},
        {0xA960, Script::Hangul},
        {0x4E2D, Script::Han},
        {0x3400, Script::Han},
        {0xF900, Script::Han},
        {0x20000, Script::Han},
        {0x3134F, Script::Han},
        {0x31350, Script::Other},
        {0xFF21, Script::Latin},
        {0xFF5A, Script::Latin},
        {0xFF11, Script::Digit},
        {0xFF71, Script::Kana},
        {0xFF65, Script::Kana},
        {0xFF01, Script::Punctuation},
        {0xFFE5, Script::Punctuation},
        {0x0E01, Script::Thai},
        {0x0627, Script::Arabic},
        {0xFB50, Script::Arabic},
        {0xFEFF, Script::Arabic},
        {0x05D0, Script::Hebrew},
        {0xFB1D, Script::Hebrew},
        {0x0915, Script::Indic},
        {0x0DFF, Script::Indic},
        {0x1F600, Script::Other},
        {0x10FFFF, Script::Other},
        {0xFFFFFFFF, Script::Other},
    };
    for (const auto& c : cases) {
        // Both sides are cast to int so that a mismatch prints as numbers, and std::hex shows the
        // code point in the usual notation.
        EXPECT_EQ(static_cast<int>(utils::classify_codepoint(c.cp)), static_cast<int>(c.expected)) << std::hex << c.cp;
    }
}

TEST(UtilsScript, MixedScriptGroups) {
    // Group 1 holds the East Asian scripts, group 2 scripts such as Arabic, Hebrew, Thai and
    // Indic, group 0 Latin, Greek and Cyrillic, and group 3 spaces, controls, symbols and
    // combining marks. The group cannot be derived from Script alone: 0x0416 and 0x1F600 are both
    // Other, yet they give 0 and 3. Likewise '!' gives 0 while the dash 0x2013 gives 3.
    const struct {
        std::uint32_t cp;
        int group;
    } cases[] = {
        {'A', 0},     {'!', 0},    {0x20, 3},   {0x01, 3},    {0xA0, 3},   {0xB2, 3},   {0x02D9, 3},
        {0xE9, 0},    {0x0301, 3}, {0x0416, 0}, {0x03B1, 0},  {0x0627, 2}, {0x0E01, 2}, {0x05D0, 2},
        {0x0915, 2},  {0x1780, 2}, {0x4E2D, 1}, {0x3042, 1},  {0xAC00, 1}, {0xFF21, 1}, {0x1100, 1},
        {0x2F800, 1}, {0x2153, 3}, {0x2190, 3}, {0x1F600, 3}, {0x2013, 3}, {0x1E00, 0}, {0xFB50, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::classify_sw_script_codepoint(c.cp), c.group) << std::hex << c.cp;
    }
}

TEST(UtilsScript, MetricSampleScript) {
    // The East Asian scripts stand in for one another as samples: a kana matches Han, a Han
    // character EastAsianReserved, a Hangul syllable Kana. Outside that set the scripts must be
    // equal, so 'A' matches Latin but neither Symbol nor Han.
    EXPECT_TRUE(utils::matches_metric_sample_script(0x3042, Script::Han));
    EXPECT_TRUE(utils::matches_metric_sample_script(0x4E2D, Script::EastAsianReserved));
    EXPECT_TRUE(utils::matches_metric_sample_script(0xAC00, Script::Kana));
    EXPECT_TRUE(utils::matches_metric_sample_script('A', Script::Latin));
    EXPECT_FALSE(utils::matches_metric_sample_script('A', Script::Symbol));
    EXPECT_FALSE(utils::matches_metric_sample_script(0x4E2D, Script::Latin));
    EXPECT_FALSE(utils::matches_metric_sample_script('A', Script::Han));
}

TEST(UtilsScript, EastAsianWidths) {
    // The three answers are independent flags, not one choice out of three: 0x1F100 is both full
    // and ambiguous, while 'A' and the unassigned 0xFFEF have none. The halfwidth forms come in
    // two pieces, up to 0xFFDC and from 0xFFE8 to 0xFFEE, with the fullwidth signs from 0xFFE0
    // between them.
    const struct {
        std::uint32_t cp;
        bool half;
        bool full;
        bool ambiguous;
    } cases[] = {
        {0x3000, false, true, false},
        {0xFF01, false, true, false},
        {0xFF60, false, true, false},
        {0xFF61, true, false, false},
        {0xFFDC, true, false, false},
        {0xFFE0, false, true, false},
        {0xFFE8, true, false, false},
        {0xFFEE, true, false, false},
        {0xFFEF, false, false, false},
        {0x4E2D, false, true, false},
        {0x1100, false, true, false},
        {0x231A, false, true, false},
        {0x23F0, false, true, false},
        {0x1F600, false, true, false},
        {0x3FFFD, false, true, false},
        {0x3FFFE, false, false, false},
        {0x00B0, false, false, true},
        {0x00A1, false, false, true},
        {0x0391, false, false, true},
        {0xE000, false, false, true},
        {0xFFFD, false, false, true},
        {0x1F100, false, true, true},
        {0x1F19B, false, false, true},
        {0x26D6, false, false, false},
        {'A', false, false, false},
        {0x10FFFD, false, false, false},
        // The edges of the ranges: before the first, a gap between two, the end of the last.
        {0x00A0, false, false, false},
        {0x00A2, false, false, false},
        {0x00A4, false, false, true},
        {0x1F1AC, false, false, true},
        {0x1F1AD, false, false, false},
        {0x10FF, false, false, false},
        {0x11FF, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::is_east_asia_halfwidth_codepoint(c.cp), c.half) << std::hex << c.cp;
        EXPECT_EQ(utils::is_east_asia_fullwidth_codepoint(c.cp), c.full) << std::hex << c.cp;
        EXPECT_EQ(utils::is_east_asia_ambiguous_width_codepoint(c.cp), c.ambiguous) << std::hex << c.cp;
        // In this context an ambiguous character takes the full width: the degree sign 0x00B0 is
        // not fullwidth by itself but counts as such here.
        EXPECT_EQ(utils::is_word_east_asia_context_fullwidth_codepoint(c.cp), c.full || c.ambiguous)
            << std::hex << c.cp;
    }
    // Here printable ASCII, 0x20 to 0x7E, counts as halfwidth along with the halfwidth forms,
    // although the plain halfwidth test above denies it for 'A'. The controls on both sides, 0x1F
    // and 0x7F, stay out.
    EXPECT_TRUE(utils::is_word_east_asia_context_halfwidth_codepoint('A'));
    EXPECT_TRUE(utils::is_word_east_asia_context_halfwidth_codepoint(0x20));
    EXPECT_TRUE(utils::is_word_east_asia_context_halfwidth_codepoint(0x7E));
    EXPECT_FALSE(utils::is_word_east_asia_context_halfwidth_codepoint(0x7F));
    EXPECT_FALSE(utils::is_word_east_asia_context_halfwidth_codepoint(0x1F));
    EXPECT_TRUE(utils::is_word_east_asia_context_halfwidth_codepoint(0xFF76));
    EXPECT_FALSE(utils::is_word_east_asia_context_halfwidth_codepoint(0x4E2D));
}

TEST(UtilsScript, HangingPunctuation) {
    // The same stops, commas, colons and question or exclamation marks are accepted in their
    // ASCII, ideographic, fullwidth and halfwidth forms.
    for (std::uint32_t cp : {0x21u, 0x2Cu, 0x2Eu, 0x3Au, 0x3Bu, 0x3Fu, 0x3001u, 0x3002u, 0xFF01u, 0xFF0Cu, 0xFF0Eu,
                             0xFF1Au, 0xFF1Bu, 0xFF1Fu, 0xFF61u, 0xFF64u}) {
        EXPECT_TRUE(utils::is_word_overflow_hanging_punctuation(cp)) << std::hex << cp;
    }
    // Quotes and closing brackets are punctuation too, but they do not hang.
    for (std::uint32_t cp : {0x22u, 0x29u, 0x3003u, 0xFF09u, 0x300Du, 0x61u}) {
        EXPECT_FALSE(utils::is_word_overflow_hanging_punctuation(cp)) << std::hex << cp;
    }
}

TEST(UtilsScript, IndependentGlyphAndDecomposition) {
    // Controls, joiners, fillers, direction marks, variation selectors and tags draw nothing of
    // their own, so a font lacking a glyph for them is not short of anything visible.
    for (std::uint32_t cp :
         {0x00u,   0x1Fu,   0x7Fu,   0x9Fu,   0x034Fu, 0x061Cu, 0x115Fu, 0x1160u,  0x180Bu,  0x200Bu,  0x200Fu, 0x202Au,
          0x2060u, 0x206Fu, 0x3164u, 0xFE00u, 0xFEFFu, 0xFFA0u, 0xFFF9u, 0x1BCA0u, 0x1D173u, 0xE0001u, 0xE01EFu}) {
        EXPECT_FALSE(utils::requires_independent_font_glyph(cp)) << std::hex << cp;
    }
    // Several of these sit right behind an excluded range: 0x2010 follows 0x200F and 0x2070
    // follows 0x206F. The spaces 0x20 and 0xA0 and the soft hyphen 0xAD do need a glyph.
    for (std::uint32_t cp : {0x20u, 0x41u, 0xA0u, 0xADu, 0x2010u, 0x2070u, 0x4E2Du, 0xFFFCu, 0x1F600u}) {
        EXPECT_TRUE(utils::requires_independent_font_glyph(cp)) << std::hex << cp;
    }
    // The single sign for degrees Celsius splits into the degree sign and a plain 'C', in reading
    // order.
    EXPECT_EQ(utils::unicode_compatibility_decomposition(0x2103), (std::vector<std::uint32_t>{0x00B0, 0x0043}));
    EXPECT_EQ(utils::unicode_compatibility_decomposition(0x2109), (std::vector<std::uint32_t>{0x00B0, 0x0046}));
    // A code point without a mapping here gives an empty vector, not a vector holding the code
    // point itself.
    EXPECT_TRUE(utils::unicode_compatibility_decomposition(0x00B0).empty());
    EXPECT_TRUE(utils::unicode_compatibility_decomposition(0x2102).empty());
}

}  // namespace
