// Native run metrics for the Word target.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "font_test_support.h"
#include "fonts/native_run_metrics.h"

namespace {
using olvan::common::FontInfo;
using namespace font;

TEST(NativeRunMetrics, MeasuresAdvanceInkAndClusters) {
    const FontInfo sans = fonts_test::installed_face("LiberationSans");
    const auto m = shape_harfbuzz_freetype_run({'H', 'i', ' '}, sans, 12.0f, false);
    ASSERT_TRUE(m.success) << m.failure_reason;
    EXPECT_NEAR(m.advance, (1479.0f + 455.0f + 569.0f) / 2048 * 12, 3.0f / 64);
    ASSERT_EQ(m.clusters.size(), 3u);
    EXPECT_EQ(m.clusters[2].start, 2u);
    EXPECT_TRUE(m.has_ink);
    EXPECT_EQ(m.ink_right_cluster, 1u);  // the space adds advance but no ink
    EXPECT_LT(m.ink_right, m.advance);
    EXPECT_GT(m.ink_top, 0.0f);
    EXPECT_NEAR(m.ascent, sans.ascent / 6, 1e-4);
    EXPECT_TRUE(m.measured_face_matches(sans));
    EXPECT_TRUE(m.has_complete_cluster_coverage(3));

    const auto spaces = shape_harfbuzz_freetype_run({' ', ' '}, sans, 12.0f, false);
    ASSERT_TRUE(spaces.success);
    EXPECT_FALSE(spaces.has_ink);
}

TEST(NativeRunMetrics, CombiningMarksAndRightToLeft) {
    const FontInfo dejavu = fonts_test::installed_face("DejaVuSans");
    const auto mark = shape_harfbuzz_freetype_run({'e', 0x0301, 'x'}, dejavu, 10.0f, false);
    ASSERT_TRUE(mark.success) << mark.failure_reason;
    ASSERT_EQ(mark.clusters.size(), 2u);
    EXPECT_EQ(mark.clusters[0].length, 2u);

    const auto arabic = shape_harfbuzz_freetype_run({0x0633, 0x0644, 0x0627, 0x0645}, dejavu, 12.0f, true);
    ASSERT_TRUE(arabic.success) << arabic.failure_reason;
    for (size_t i = 1; i < arabic.clusters.size(); ++i)
        EXPECT_LT(arabic.clusters[i - 1].start, arabic.clusters[i].start);
    EXPECT_TRUE(arabic.has_complete_cluster_coverage(4));

    const FontInfo cjk = fonts_test::installed_face("NotoSansCJKsc-Regular");
    const auto han = shape_harfbuzz_freetype_run({0x4E2D, 0x6587}, cjk, 10.5f, false);
    ASSERT_TRUE(han.success);
    EXPECT_NEAR(han.advance, 21.0f, 2.0f / 64);
}

TEST(NativeRunMetrics, FailureReasonsInOrder) {
    const FontInfo sans = fonts_test::installed_face("LiberationSans");
    FontInfo no_family = sans;
    no_family.family_name.clear();
    FontInfo negative = sans;
    negative.face_index = -1;
    FontInfo missing = sans;
    missing.file_path = "/nonexistent/font.ttf";
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<uint32_t> cps;
        FontInfo face;
        float size;
        const char* reason;
    };
    const Case cases[] = {
        {{}, no_family, 0.0f, "empty_run"},
        {{'A'}, no_family, 12.0f, "invalid_render_face"},
        {{'A'}, negative, 12.0f, "invalid_render_face"},
        {{'A'}, sans, 0.0f, "invalid_font_size"},
        {{'A'}, sans, -2.0f, "invalid_font_size"},
        {{'A'}, sans, NAN, "invalid_font_size"},
        {{'A'}, sans, inf, "invalid_font_size"},
        {{'A'}, missing, 12.0f, "font_load_failed"},
        {{0x110000, 'A'}, sans, 12.0f, "empty_shaping_result"},
    };
    for (const auto& c : cases) {
        const auto m = shape_harfbuzz_freetype_run(c.cps, c.face, c.size, false);
        EXPECT_FALSE(m.success);
        EXPECT_EQ(m.failure_reason, c.reason);
    }
    const auto empty = shape_harfbuzz_freetype_run({}, sans, 24.0f, false);
    EXPECT_NEAR(empty.ascent, sans.ascent / 3, 1e-4);  // filled whatever the outcome
    EXPECT_TRUE(empty.measured_face.valid());

    // A code point beyond Unicode in the middle joins the cluster before it.
    const auto middle = shape_harfbuzz_freetype_run({'A', 0x110000, 'B'}, sans, 12.0f, false);
    ASSERT_TRUE(middle.success) << middle.failure_reason;
    EXPECT_EQ(middle.clusters[0].length, 2u);
}

TEST(NativeRunMetrics, ClusterCoverageRules) {
    NativeRunMetrics m;
    m.success = true;
    m.clusters = {{0, 2, 1.0f}, {2, 1, 1.0f}};
    EXPECT_TRUE(m.has_complete_cluster_coverage(3));
    EXPECT_FALSE(m.has_complete_cluster_coverage(2));  // reaches beyond the count
    EXPECT_FALSE(m.has_complete_cluster_coverage(4));  // index 3 unmarked
    EXPECT_FALSE(m.has_complete_cluster_coverage(0));
    m.clusters = {{0, 2, 1.0f}, {1, 2, 1.0f}};
    EXPECT_FALSE(m.has_complete_cluster_coverage(3));  // overlap
    m.clusters = {{0, 0, 1.0f}, {0, 3, 1.0f}};
    EXPECT_FALSE(m.has_complete_cluster_coverage(3));  // empty cluster
    m.clusters = {{0, 3, 1.0f}};
    m.success = false;
    EXPECT_FALSE(m.has_complete_cluster_coverage(3));
}

TEST(NativeRunMetrics, MeasuredFaceIsTheSameFileAndIndex) {
    NativeRunMetrics m;
    FontInfo measured;
    measured.family_name = "Liberation Sans";
    measured.postscript_name = "LiberationSans";
    measured.file_path = "/fonts/a.ttc";
    measured.face_index = 1;
    m.measured_face = make_resolved_face_id(measured);
    auto with = [&](auto change) {
        FontInfo f = measured;
        change(f);
        return f;
    };
    const std::pair<FontInfo, bool> cases[] = {
        {measured, true},
        {with([](FontInfo& f) { f.family_name = "Arial"; }), true},  // names beyond the family do not count
        {with([](FontInfo& f) { f.postscript_name.clear(); }), true},
        {with([](FontInfo& f) { f.face_index = 0; }), false},
        {with([](FontInfo& f) { f.file_path = "/fonts/a.ttc2"; }), false},
        {with([](FontInfo& f) { f.file_path = "/fonts/a.tt"; }), false},
        {with([](FontInfo& f) { f.family_name.clear(); }), false},  // not a valid face
        {with([](FontInfo& f) { f.face_index = -1; }), false},
    };
    for (const auto& [font, expected] : cases) {
        EXPECT_EQ(m.measured_face_matches(font), expected)
            << font.family_name << " " << font.file_path << " " << font.face_index;
    }
    measured.family_name.clear();  // a measurement of a face that is not valid matches nothing
    m.measured_face = make_resolved_face_id(measured);
    EXPECT_FALSE(m.measured_face_matches(with([](FontInfo& f) { f.family_name = "X"; })));
}

TEST(WordTargetRun, EachPartOfTheKeyTellsRunsApart) {
    const FontInfo sans = fonts_test::installed_face("LiberationSans");
    const FontInfo serif = fonts_test::installed_face("LiberationSerif");
    auto advance = [](const std::vector<uint32_t>& cps, const FontInfo& f, float size, bool rtl, WordTargetKind kind) {
        const auto shaped = shared_word_target_run(cps, f, size, rtl, kind);
        EXPECT_EQ(shaped->advance, shape_harfbuzz_freetype_run(cps, f, size, rtl).advance);
        return shaped->advance;
    };
    // Runs that differ in one part each, asked after one another: a key that left the part out
    // would answer with the first run's width.
    const float base = advance({'W', 'i'}, sans, 12.0f, false, windows_word);
    EXPECT_NE(advance({'W', 'i'}, serif, 12.0f, false, windows_word), base);
    EXPECT_NE(advance({'W', 'i'}, sans, 13.0f, false, windows_word), base);
    EXPECT_NE(advance({'W', 'i', 'i'}, sans, 12.0f, false, windows_word), base);
    EXPECT_NE(advance({'W'}, sans, 12.0f, false, windows_word), base);
    EXPECT_NE(advance({'i', 'i'}, sans, 12.0f, false, windows_word), base);
    EXPECT_EQ(advance({'W', 'i'}, sans, 12.0f, true, windows_word), base);  // a new key, the same width
    EXPECT_EQ(advance({'W', 'i'}, sans, 12.0f, false, mac_word), base);

    // A measurement held by the caller outlives the cache's turnover.
    const auto held = shared_word_target_run({'A', 'V'}, sans, 9.5f, false, windows_word);
    const float width = held->advance;
    for (uint32_t cp = 0x4000; cp < 0x4000 + 5000; ++cp) shared_word_target_run({cp}, sans, 9.5f, false, windows_word);
    EXPECT_EQ(held->advance, width);
    EXPECT_EQ(held->windows_metrics().clusters.size(), 2u);
}

TEST(WordTargetRun, TheMemoOfLongRunsStaysWithinItsBytes) {
    const FontInfo sans = fonts_test::installed_face("LiberationSans");
    // Long distinct runs (a listing, a table of numbers) stay far below the memo's count of
    // runs: its bytes bound it, and each answer is still the run's own measurement.
    std::size_t most = 0;
    std::vector<uint32_t> run(2500, 'a');
    for (uint32_t n = 0; n < 800; ++n) {
        run[0] = 'A' + n % 26;
        run[1] = 'A' + n / 26 % 26;
        const float size = 8.0f + static_cast<float>(n / 676);
        const auto shaped = shared_word_target_run(run, sans, size, false, windows_word);
        ASSERT_EQ(shaped->measured.clusters.size(), run.size());
        if (n % 100 == 0) {
            EXPECT_EQ(shaped->advance, shape_harfbuzz_freetype_run(run, sans, size, false).advance);
        }
        most = std::max(most, word_target_run_memo_bytes());
    }
    EXPECT_GT(most, std::size_t{8} << 20);  // the runs filled the memo more than once
    EXPECT_LE(most, std::size_t{16} << 20);
    // A run met again is answered from the memo while it holds it; a run larger than the whole
    // memo is measured without taking the place of the runs it holds.
    const auto first = shared_word_target_run({'Q', 'x'}, sans, 10.0f, false, windows_word);
    EXPECT_EQ(shared_word_target_run({'Q', 'x'}, sans, 10.0f, false, windows_word), first);
    const std::size_t held = word_target_run_memo_bytes();
    const std::vector<uint32_t> huge(1'500'000, 'a');
    const auto measured = shared_word_target_run(huge, sans, 10.0f, false, windows_word);
    EXPECT_EQ(measured->measured.clusters.size(), huge.size());
    EXPECT_EQ(word_target_run_memo_bytes(), held);
    EXPECT_EQ(shared_word_target_run({'Q', 'x'}, sans, 10.0f, false, windows_word), first);
}

TEST(WordTargetRun, CachedPerThreadByRunKey) {
    fonts_test::TempDir dir;
    const std::string copy = dir / "sans.ttf";
    std::filesystem::copy_file(fonts_test::kLiberationSans, copy);
    FontInfo face = fonts_test::face_of(copy);
    const auto first = shape_word_target_run({'H', 'i'}, face, 12.0f, false, windows_word);
    ASSERT_TRUE(first.success(windows_word));
    EXPECT_TRUE(first.success(mac_word));
    EXPECT_EQ(first.advance, first.windows_advance);
    EXPECT_EQ(first.mac_advance, first.windows_advance);

    // With the file gone, the same key (12.0004 rounds to 12000) answers from the cache, while
    // 12.001 is a new key.
    std::filesystem::remove(copy);
    const auto cached = shape_word_target_run({'H', 'i'}, face, 12.0004f, false, windows_word);
    EXPECT_TRUE(cached.success(windows_word));
    EXPECT_EQ(cached.advance, first.advance);
    // The shaper stays loaded for the face, so new keys still measure.
    EXPECT_TRUE(shape_word_target_run({'H', 'i'}, face, 12.001f, false, windows_word).success(windows_word));

    FontInfo missing = face;
    missing.file_path = dir / "never.ttf";
    const auto failed = shape_word_target_run({'H'}, missing, 12.0f, true, mac_word);
    EXPECT_FALSE(failed.success(mac_word));
    EXPECT_EQ(failed.advance, 0.0f);
    EXPECT_EQ(failed.failure_reason, "native_host:font_load_failed");
    // The file appears: the uncached call loads it, the cached failure stays.
    std::filesystem::copy_file(fonts_test::kLiberationSans, missing.file_path);
    EXPECT_TRUE(shape_harfbuzz_freetype_run({'H'}, missing, 12.0f, true).success);
    EXPECT_EQ(shape_word_target_run({'H'}, missing, 12.0f, true, mac_word).failure_reason,
              "native_host:font_load_failed");
}

}  // namespace
