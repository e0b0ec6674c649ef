// Character metrics, line metrics and glyph coverage of installed faces.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "font_test_support.h"
#include "fonts/ft_library.h"

namespace {
using olvan::common::FontInfo;
using quarnel::base::FontScanner;

// Each case feeds five face measures at a 72-unit size and expects one line height. The larger sum
// wins: 66.4 + 20 = 86.4 beats 60 + 20 + 5 = 85, but loses to 60 + 20 + 10 = 90. A Chinese code
// page bit scales the hhea sum, (60 + 12) x 1.3 = 93.6. A NaN in the hhea part must not reach the
// result, so the last case falls back to 70 + 10.
TEST(WordSingleLineHeight, FollowsWinHheaAndCjkRules) {
    struct Case {
        font::WordLineFaceMetrics metrics;
        uint32_t code_page_1;
        float expected;
    };
    const Case cases[] = {
        {{66.4f, 20.0f, 60.0f, 20.0f, 5.0f}, 0, 86.4f},       // hhea + gap below win
        {{66.4f, 20.0f, 60.0f, 20.0f, 10.0f}, 0, 90.0f},      // hhea + gap above win
        {{0.0f, 0.0f, 60.0f, 12.0f, 0.0f}, 1u << 18, 93.6f},  // Simplified Chinese: 1.3 x 72
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, 72.0f},           // no metrics at all
        {{70.0f, 10.0f, NAN, NAN, NAN}, 0, 80.0f},            // broken hhea ignored
    };
    for (const auto& c : cases) {
        // The case's word comes first, so bit 18 is looked up in the first of the two words; the
        // second stays empty.
        const uint32_t ranges[2] = {c.code_page_1, 0};
        EXPECT_NEAR(font::resolve_word_single_line_height_72(c.metrics, ranges), c.expected, 1e-3);
    }
}

TEST(FontMetrics, FullLoadFillsTheRecord) {
    FontInfo face = fonts_test::face_of(fonts_test::kLiberationSans);
    // Which faces count as fully loaded is remembered across records and tests, so the cache is
    // cleared to make the result independent of what ran before.
    FontScanner::reset_full_metrics_cache();
    ASSERT_TRUE(FontScanner::load_font_metrics(face));
    ASSERT_GT(face.char_metrics.size(), 2000u);
    const auto& a = face.char_metrics.at('A');
    // The advance is stored for a 72-unit em: 1366 of 2048 design units give about 48.02.
    EXPECT_NEAR(a.advance, 1366.0 / 2048 * 72, 1e-3);
    EXPECT_GT(a.top, 0.0f);
    EXPECT_FLOAT_EQ(a.height, a.top - a.bottom);
    // Descent is added, not subtracted, so the sum takes it as a distance below the baseline.
    EXPECT_NEAR(a.line_height, face.ascent + face.descent + face.line_gap, 1e-3);
    EXPECT_FALSE(a.full_width);
    // A code point the face lacks gets no entry at all, rather than an entry of zeros; callers
    // have to look it up before using at().
    EXPECT_EQ(face.char_metrics.count(0x4E00), 0u);

    // The second argument picks a face inside the font collection. The load asks for a single
    // ideograph, which avoids building metrics for the whole face.
    FontInfo cjk = fonts_test::face_of(fonts_test::kNotoSansCjk, 2);
    ASSERT_TRUE(FontScanner::load_font_metrics(cjk, {{0x4E2D, 1.0f}}));
    EXPECT_TRUE(cjk.char_metrics.at(0x4E2D).full_width);

    // Failure is reported by the return value in both cases: a record with no path, and a path
    // where there is no file.
    FontInfo nowhere;
    EXPECT_FALSE(FontScanner::load_font_metrics(nowhere));
    nowhere.file_path = "/nonexistent.ttf";
    EXPECT_FALSE(FontScanner::load_font_metrics(nowhere));
}

// The cache remembers the face, while the metrics live in each record. A load that stopped at
// "already loaded" would leave the second record empty, which the size and advance comparisons
// would show.
TEST(FontMetrics, SecondRecordOfALoadedFaceGetsItsMetrics) {
    FontScanner::reset_full_metrics_cache();
    FontInfo first = fonts_test::face_of(fonts_test::kLiberationSansBold);
    FontInfo second = fonts_test::face_of(fonts_test::kLiberationSansBold);
    ASSERT_TRUE(FontScanner::load_font_metrics(first));
    ASSERT_TRUE(FontScanner::load_font_metrics(second));
    EXPECT_EQ(second.char_metrics.size(), first.char_metrics.size());
    EXPECT_FLOAT_EQ(second.char_metrics.at('W').advance, first.char_metrics.at('W').advance);

    // After a reset the face is read again and its entries replaced.
    first.char_metrics['W'].advance = -1.0f;
    // A true result means the record has its metrics, not that they were refreshed. The -1, which
    // the loader would not produce for 'W', shows whether the entry was written again.
    ASSERT_TRUE(FontScanner::load_font_metrics(first));
    EXPECT_FLOAT_EQ(first.char_metrics.at('W').advance, -1.0f);  // still marked: kept
    FontScanner::reset_full_metrics_cache();
    ASSERT_TRUE(FontScanner::load_font_metrics(first));
    // The second record was never altered, so it serves as the reference for the value read again.
    EXPECT_FLOAT_EQ(first.char_metrics.at('W').advance, second.char_metrics.at('W').advance);
}

TEST(FontMetrics, PartialLoadAddsOnlyMissingEntries) {
    FontInfo face = fonts_test::face_of(fonts_test::kLiberationSans);
    // An empty request returns false; it does not turn into a full load, which is what the call
    // without a set does.
    EXPECT_FALSE(FontScanner::load_font_metrics(face, {}));
    // One code point the face lacks does not fail the call: 'A' is added, U+4E00 is skipped, and
    // the map ends with one entry.
    ASSERT_TRUE(FontScanner::load_font_metrics(face, {{'A', 1.0f}, {0x4E00, 1.0f}}));
    EXPECT_EQ(face.char_metrics.size(), 1u);
    face.char_metrics['A'].advance = 5.0f;  // an existing entry is not replaced
    // The made-up advance of 5 marks the old entry. Only 'B' is new, so the map grows from one
    // entry to two.
    ASSERT_TRUE(FontScanner::load_font_metrics(face, {{'A', 1.0f}, {'B', 1.0f}}));
    EXPECT_FLOAT_EQ(face.char_metrics.at('A').advance, 5.0f);
    EXPECT_EQ(face.char_metrics.size(), 2u);
}

// Point sizes become whole pixels at 96 per inch: 12 x 96 / 72 = 16 and 12.75 x 96 / 72 = 17. Each
// load for a size adds that pixel size to the character's ranges.
TEST(FontMetrics, RendererDeltaRangesPerPixelSize) {
    const FontInfo base = fonts_test::face_of(fonts_test::kLiberationSans);
    // 12 pt is 16 px, 12.75 pt is 17 px: in order the two sizes can merge into one range.
    FontInfo up = base;
    ASSERT_TRUE(FontScanner::load_font_metrics_for_renderer(up, {{'A', 1.0f}}, 12.0f));
    ASSERT_TRUE(FontScanner::load_font_metrics_for_renderer(up, {{'A', 1.0f}}, 12.75f));
    const auto& ranges = up.char_metrics.at('A').delta_ranges;
    // This must stop the test when it fails, because front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(ranges.empty());
    // The checks on the first start and the last end hold whether the two sizes were merged or
    // kept as two ranges, so the test does not depend on the face having equal deltas at both
    // sizes.
    EXPECT_EQ(ranges.front().first_ppem, 16);
    EXPECT_EQ(ranges.back().last_ppem, 17);
    if (ranges.size() == 1) {
        EXPECT_EQ(ranges.front().last_ppem, 17);
    }

    FontInfo down = base;
    ASSERT_TRUE(FontScanner::load_font_metrics_for_renderer(down, {{'A', 1.0f}}, 12.75f));
    ASSERT_TRUE(FontScanner::load_font_metrics_for_renderer(down, {{'A', 1.0f}}, 12.0f));
    // Asked in falling order, the sizes stay apart and in the order of the calls, 17 before 16.
    // The list is therefore not sorted by size, and a lookup cannot assume that it is.
    ASSERT_EQ(down.char_metrics.at('A').delta_ranges.size(), 2u);
    EXPECT_EQ(down.char_metrics.at('A').delta_ranges[0].first_ppem, 17);
    EXPECT_EQ(down.char_metrics.at('A').delta_ranges[1].first_ppem, 16);

    // Sizes are clamped to 1..100 pixels; 10.5 pt is 14 px.
    const std::pair<float, int> sizes[] = {{10.5f, 14}, {0.3f, 1}, {200.0f, 100}};
    // 0.3 pt is 0.4 px and rises to 1; 200 pt is about 267 px and drops to 100. Each size starts
    // from a fresh copy of the base record, so exactly one range is expected.
    for (const auto& [size, ppem] : sizes) {
        FontInfo face = base;
        ASSERT_TRUE(FontScanner::load_font_metrics_for_renderer(face, {{'H', 1.0f}}, size));
        ASSERT_EQ(face.char_metrics.at('H').delta_ranges.size(), 1u) << size;
        EXPECT_EQ(face.char_metrics.at('H').delta_ranges[0].first_ppem, ppem) << size;
    }
    // Size 0 is a plain partial load.
    FontInfo plain = base;
    ASSERT_TRUE(FontScanner::load_font_metrics_for_renderer(plain, {{'H', 1.0f}}, 0.0f));
    EXPECT_TRUE(plain.char_metrics.at('H').delta_ranges.empty());
}

TEST(GlyphCoverage, FractionOfDistinctCodePoints) {
    const FontInfo sans = fonts_test::installed_face("LiberationSans");
    // The weights do not count. Weighted by use, 'A' and 'B' would cover 101 of 102; counted as
    // distinct code points they are 2 of 3, the same as with equal weights below.
    EXPECT_NEAR(FontScanner::compute_glyph_coverage(sans, {{'A', 100.0f}, {'B', 1.0f}, {0x4E00, 1.0f}}), 2.0f / 3,
                1e-6);
    EXPECT_NEAR(FontScanner::compute_glyph_coverage(sans, {{'A', 1.0f}, {'B', 1.0f}, {0x4E00, 1.0f}}), 2.0f / 3, 1e-6);
    // Nothing asked gives 0, not full coverage and not a division by zero.
    EXPECT_EQ(FontScanner::compute_glyph_coverage(sans, {}), 0.0f);
    const FontInfo sc = fonts_test::installed_face("NotoSansCJKsc-Regular");
    EXPECT_EQ(FontScanner::compute_glyph_coverage(sc, {{0x4E2D, 1.0f}, {0x6587, 1.0f}}), 1.0f);
}

TEST(GlyphCoverage, CachedAnswersSurviveAVanishedFile) {
    fonts_test::TempDir dir;
    const std::string copy = dir / "copy.ttf";
    std::filesystem::copy_file(fonts_test::kLiberationSans, copy);
    FontInfo face = fonts_test::face_of(copy);
    // This question has to come before the file is removed, since it is what stores the answers
    // for 'A' and 'B'.
    ASSERT_EQ(FontScanner::compute_glyph_coverage(face, {{'A', 1.0f}, {'B', 1.0f}}), 1.0f);
    std::filesystem::remove(copy);
    EXPECT_EQ(FontScanner::compute_glyph_coverage(face, {{'A', 1.0f}, {'B', 1.0f}}), 1.0f);
    // Answers are kept per code point. 'C' was not asked while the file existed, so it has no
    // stored answer, and a file that cannot be opened counts as no coverage.
    EXPECT_EQ(FontScanner::compute_glyph_coverage(face, {{'C', 1.0f}}), 0.0f);
    // Outside the face's character range: 0 without opening anything.
    face.first_char = 0x20;
    face.last_char = 0xFF;
    EXPECT_EQ(FontScanner::compute_glyph_coverage(face, {{0x4E00, 1.0f}}), 0.0f);
}

TEST(GlyphIndex, SymbolMapFallbackOnlyForSymbolFonts) {
    // A Unicode-only face does not answer U+F041 through its 'A'.
    const FontInfo sans = fonts_test::installed_face("LiberationSans");
    // U+F041 is 0xF000 + 0x41, the place a symbol font gives to the code of 'A'. A fallback
    // applied to every face would report it as covered here.
    EXPECT_EQ(FontScanner::compute_glyph_coverage(sans, {{0xF041, 1.0f}}), 0.0f);
    // Without a face the result is glyph 0, the index that stands for a missing glyph.
    EXPECT_EQ(FontScanner::get_glyph_index(nullptr, 'A'), 0u);
}

}  // namespace

namespace {

// Compares the yes-or-no query with the fraction over the same sets. For the empty set the
// fraction is 0, so the yes-or-no query must answer false there too, although "all of none" would
// suggest true.
TEST(GlyphCoverage, FullCoverageAgreesWithTheFraction) {
    const FontInfo sans = fonts_test::installed_face("LiberationSans");
    const FontInfo sc = fonts_test::installed_face("NotoSansCJKsc-Regular");
    const FontScanner::CodePointSet cases[] = {
        {{'A', 1.0f}, {'B', 1.0f}},
        {{'A', 1.0f}, {0x4E00, 1.0f}},     // a missing ideograph after a present letter
        {{0x4E00, 1.0f}, {0x4E2D, 1.0f}},  // ideographs only
        {{0x3042, 1.0f}, {0x9FA5, 1.0f}},  // kana and an ideograph far apart
        {{0xF041, 1.0f}},                  // symbol area
        {{0x41, 1.0f}, {0x1F600, 1.0f}},   // beyond the basic plane
        {{0xAC00, 1.0f}},                  // Hangul
        {},
    };
    // Asked twice, in both orders of faces, so that answers learnt from one question serve the next.
    for (int round = 0; round < 2; ++round) {
        for (const FontInfo* face : {&sans, &sc, &sans}) {
            for (const auto& points : cases) {
                // The fraction is asked first, so the second query may run on answers the first
                // one has just stored; both must still agree.
                const bool full = FontScanner::compute_glyph_coverage(*face, points) >= 1.0f;
                EXPECT_EQ(FontScanner::has_full_glyph_coverage(*face, points), full)
                    << face->postscript_name << " " << points.size() << " round " << round;
            }
        }
    }
    // Fixed expectations for one covered and one uncovered set, because the comparison above would
    // also pass if both queries were wrong in the same way.
    EXPECT_TRUE(FontScanner::has_full_glyph_coverage(sc, {{0x4E2D, 1.0f}, {0x6587, 1.0f}}));
    EXPECT_FALSE(FontScanner::has_full_glyph_coverage(sans, {{0x4E2D, 1.0f}}));
}

TEST(GlyphCoverage, AFontReplacedAtItsPathIsReadAfresh) {
    fonts_test::TempDir dir;
    const std::string path = dir / "face.ttf";
    std::filesystem::copy_file(fonts_test::kLiberationSans, path);
    const FontInfo latin = fonts_test::face_of(path);
    ASSERT_TRUE(FontScanner::has_full_glyph_coverage(latin, {{'A', 1.0f}}));
    // This negative answer is the one that matters later: if it were still kept for the path after
    // the swap, the Thai font would be reported as lacking the letter.
    ASSERT_FALSE(FontScanner::has_full_glyph_coverage(latin, {{0x0E01, 1.0f}}));  // Thai ko kai

    // The kept-open face follows the file: the same face while the file is unchanged, none once
    // it is gone.
    FT_Face kept = olvan::font::thread_cached_face(path, 0);
    ASSERT_NE(kept, nullptr);
    // Comparing the pointers shows that the open face is reused and not opened a second time.
    EXPECT_EQ(olvan::font::thread_cached_face(path, 0), kept);
    std::filesystem::remove(path);
    EXPECT_EQ(olvan::font::thread_cached_face(path, 0), nullptr);

    // Another font scanned at the same path: nothing learnt from the first one stands.
    std::filesystem::copy_file(fonts_test::kLaksaman, path);
    const FontInfo thai = fonts_test::face_of(path);
    // The new record must carry the very same path, or the checks below would not test answers
    // stored under it.
    ASSERT_EQ(thai.file_path, path);
    EXPECT_TRUE(FontScanner::has_full_glyph_coverage(thai, {{0x0E01, 1.0f}}));
    EXPECT_EQ(FontScanner::compute_glyph_coverage(thai, {{0x0E01, 1.0f}, {0x0E02, 1.0f}}), 1.0f);
    EXPECT_FALSE(FontScanner::has_full_glyph_coverage(thai, {{0x4E2D, 1.0f}}));
    olvan::font::release_thread_ft_library();
    // U+0E03 has not been asked before, so stored answers alone cannot settle it: the face has to
    // be opened again after this thread's library was released.
    EXPECT_TRUE(FontScanner::has_full_glyph_coverage(thai, {{0x0E01, 1.0f}, {0x0E03, 1.0f}}));
}

}  // namespace
