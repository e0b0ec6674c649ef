// Width compensation of Word runs: the scale and spacing of flow-line runs, whole lines and word
// gaps, how wide a source run is, condensed spacing written as a scale, the spacing of recognised
// segments and the whole twips of a line's tracking.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fonts/fitting/font_compensation_policy.h"
#include "formats/word/fitting/word_compensation_policy.h"

// Each case gives a run's widths and counts, then the scale and per-character spacing expected
// together. The spacing is worked out after the scale: with the design widths 90 and 100 the scale
// is 90, natural 100 shrinks to 90, and the missing 20 points over 10 characters give 2.0.
TEST(CompensationPolicy, FlowLineRunsLinesAndGaps) {
    struct Case {
        const char* what;
        font::DocxFlowLineMetricEvidence e;
        int scale;
        float spacing;
    };
    using E = font::DocxFlowLineMetricEvidence;
    // In the third case the second width pair is the one that counts: 100 - 95 leaves 5 points,
    // shared by the 10 characters less 2 spaces, so 5 / 8 = 0.625. When the clamp takes 900 to
    // 600, natural 100 becomes 600 and (110 - 600) / 10 gives -49.
    const Case cases[] = {
        {"spacing makes up the width", E{110, 100, 0, 0, 0, 0, 10, 0, 100, false}, 100, 1.0f},
        {"design widths set the scale", E{110, 100, 0, 0, 90, 100, 10, 0, 100, false}, 90, 2.0f},
        {"spaces take no spacing", E{110, 100, 100, 95, 0, 0, 10, 2, 100, false}, 100, 0.625f},
        {"only spaces", E{110, 100, 0, 0, 0, 0, 3, 3, 100, false}, 100, 0.0f},
        {"single glyph", E{110, 100, 0, 0, 0, 0, 1, 0, 80, true}, 80, 0.0f},
        {"no natural width keeps a bad scale", E{110, 0, 0, 0, 0, 0, 10, 0, 0, false}, 0, 0.0f},
        {"a scale beyond Word's is clamped", E{110, 100, 0, 0, 0, 0, 10, 0, 900, false}, 600, -49.0f},
        {"NaN width", E{NAN, 100, 0, 0, 0, 0, 10, 0, 100, false}, 100, 0.0f},
    };
    for (const Case& c : cases) {
        const auto r = font::resolve_docx_flow_line_metrics(c.e);
        EXPECT_EQ(r.horizontal_scale, c.scale) << c.what;
        EXPECT_FLOAT_EQ(r.character_spacing, c.spacing) << c.what;
        EXPECT_TRUE(std::isfinite(r.character_spacing)) << c.what;
    }

    // A whole line shares its missing width among its 10 slots: (120 - 100) / 10 = 2 points, with
    // the ratio 120 / 100 reported beside it.
    const auto line = font::resolve_docx_flow_line_spacing({120, 100, 0.0f, 10});
    EXPECT_TRUE(line.applied);
    EXPECT_FLOAT_EQ(line.spacing, 2.0f);
    EXPECT_FLOAT_EQ(line.width_ratio, 1.2f);
    // A zero width refuses the compensation: the spacing passed in, 0.25, comes back unchanged and
    // the ratio is the neutral 1, so a caller can use the result without checking the flag first.
    const auto refused = font::resolve_docx_flow_line_spacing({0, 100, 0.25f, 10});
    EXPECT_FALSE(refused.applied);
    EXPECT_FLOAT_EQ(refused.spacing, 0.25f);
    EXPECT_FLOAT_EQ(refused.width_ratio, 1.0f);

    // The gap's spacing is its source width less its natural width and the slack: 5 - 3 - 1 = 1. A
    // slack that is unusable counts as 0, which gives 2 in the next two checks.
    EXPECT_FLOAT_EQ(font::resolve_docx_word_gap_spacing({5, 3, 1}).spacing, 1.0f);
    EXPECT_FLOAT_EQ(font::resolve_docx_word_gap_spacing({5, 3, 6}).spacing, 2.0f)
        << "a slack larger than the gap is ignored";
    EXPECT_FLOAT_EQ(font::resolve_docx_word_gap_spacing({5, 3, NAN}).spacing, 2.0f);
    EXPECT_FALSE(font::resolve_docx_word_gap_spacing({5, 0, 1}).applied);
}

// The extent is measured from the run's start to the best right edge available, tried in order:
// the next origin (50 - 10 = 40), the last glyph's origin plus its advance (40 + 6 - 10 = 36),
// then the ink's right edge (47 - 10 = 37). The kind records which edge was used.
TEST(CompensationPolicy, SourceRunExtent) {
    struct Case {
        const char* what;
        font::SourceCursorExtentEvidence e;
        int kind;
        float extent;
    };
    const Case cases[] = {
        {"next origin", {10, 50, 40, 6, 47}, 1, 40},
        {"next origin left of the last glyph", {10, 30, 40, 6, 47}, 2, 36},
        {"no next glyph", {10, NAN, 40, 6, 47}, 2, 36},
        {"no advance", {10, NAN, 40, 0, 47}, 3, 37},
        {"everything at or left of the start", {10, 10, 4, 6, 10}, 0, 0},
        {"no start", {NAN, 50, 40, 6, 47}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = font::resolve_source_cursor_extent(c.e);
        EXPECT_EQ(r.edge_kind, c.kind) << c.what;
        // Kind 0 and "not found" must go together, and the extent is then 0 rather than a negative
        // or NaN width.
        EXPECT_EQ(r.found, c.kind != 0) << c.what;
        EXPECT_FLOAT_EQ(r.extent, c.extent) << c.what;
    }
}

// Spacing is in twips, a twentieth of a point, while font size and glyph advance are in points. In
// the first case -10 twips is -0.5 points, and 0.5 / 6 is 8.33 %; rounding that up narrows the
// glyphs slightly too much, so the small rest returns as positive spacing.
TEST(CompensationPolicy, CondensedSpacingIsWrittenAsANarrowerScale) {
    struct Case {
        font::DocxTrackingSerializationEvidence e;
        int scale;
        int twips;
    };
    const Case cases[] = {
        {{100, -10, 12, 6}, 91, 1},     // h = ceil(8.33) = 9, rest (-0.5 + 0.54) x 20
        {{100, -4, 12, 6}, 100, -4},    // less than 2.5 % of the size: unchanged
        {{40, -10, 12, 6}, 40, -10},    // 31 would be below the narrowest scale
        {{100, 10, 12, 6}, 100, 10},    // positive spacing stays
        {{100, -10, 12, 0}, 100, -10},  // no glyph advance
    };
    for (const Case& c : cases) {
        const auto r = font::resolve_docx_tracking_serialization(c.e);
        EXPECT_EQ(r.horizontal_scale, c.scale) << c.e.spacing_twips << " " << c.e.horizontal_scale;
        EXPECT_EQ(r.spacing_twips, c.twips) << c.e.spacing_twips << " " << c.e.horizontal_scale;
    }
}

TEST(CompensationPolicy, OcrSeriesAndLineSpacing) {
    // Values that are not finite are passed over rather than spoiling the series: the fourth one
    // still has 1, 2 and 3 to go by. Two values are too few, and the third series shows that they
    // need not rise steadily.
    const std::pair<std::vector<float>, bool> series[] = {
        {{1, 2, 3}, true}, {{1, 2}, false}, {{3, 2, 1, 2, 3}, true}, {{1, NAN, 2, INFINITY, 3}, true}, {{}, false}};
    for (const auto& [values, stable] : series) {
        EXPECT_EQ(font::has_stable_ocr_inline_advance_series(values), stable) << values.size();
    }
    // The source pitch must exceed the natural pitch: steps of 10 against 18 / 2 = 9 prove
    // expansion, while 20 / 2 = 10 is only equal and does not. Two positions, or no slots to
    // divide by, prove nothing.
    EXPECT_TRUE(font::source_advances_prove_expanded_tracking({0, 10, 20}, 18, 2));
    EXPECT_FALSE(font::source_advances_prove_expanded_tracking({0, 10, 20}, 20, 2));
    EXPECT_FALSE(font::source_advances_prove_expanded_tracking({0, 10}, 18, 2));
    EXPECT_FALSE(font::source_advances_prove_expanded_tracking({0, 10, 20}, 18, 0));
    // The difference in width is shared by the slots and turned into twips: (100 - 98) / 4 = 0.5
    // points, or 10 twips. A zero width or slot count yields 0.
    EXPECT_EQ(font::resolve_ocr_source_line_spacing_twips(100, 98, 4), 10);
    EXPECT_EQ(font::resolve_ocr_source_line_spacing_twips(98, 100, 4), -10);
    EXPECT_EQ(font::resolve_ocr_source_line_spacing_twips(0, 100, 4), 0);
    EXPECT_EQ(font::resolve_ocr_source_line_spacing_twips(98, 100, 0), 0);
    // The second argument is a lower limit that applies only when the flag is set, so -60 rises to
    // -40 in the first call and stays in the second.
    EXPECT_EQ(font::resolve_docx_ocr_run_spacing_twips(-60, -40, true), -40);
    EXPECT_EQ(font::resolve_docx_ocr_run_spacing_twips(-60, -40, false), -60);
}

TEST(CompensationPolicy, OcrSegmentSpacing) {
    // With 10 slots in every segment, each point between flow and natural width is worth 2 twips
    // of spacing, so 110 against 100 asks for 20.
    const auto segment = [](double flow, double natural, double ink) {
        font::DocxOcrSegmentMetricEvidence e;
        e.flow_width = flow;
        e.natural_width = natural;
        e.ink_width = ink;
        e.slot_count = 10;
        return e;
    };
    // Positions rising by 11 (more than the natural pitch of 10) prove the expansion.
    auto proven = segment(110, 100, 110);
    // Eleven positions, 0 to 110, bound the ten slots.
    for (int i = 0; i < 11; ++i) proven.source_advances.push_back(11.0f * i);
    EXPECT_EQ(font::resolve_docx_ocr_segment_metrics(proven).spacing_twips, 20);
    // Unproven: the median gap between the inks (0.5 pt) limits it.
    auto unproven = segment(110, 100, 110);
    // Two positions are too few to prove expansion, so the ink gaps decide instead.
    unproven.source_advances = {0, 11};
    for (int i = 0; i < 5; ++i) unproven.ink_extents.push_back({10.5f * i, 10.5f * i + 10.0f});
    const auto r = font::resolve_docx_ocr_segment_metrics(unproven);
    EXPECT_EQ(r.horizontal_scale, 100);
    EXPECT_EQ(r.spacing_twips, 10);
    // When proof is required, the ink gaps no longer suffice and the expansion is dropped
    // altogether, from 10 to 0.
    unproven.expansion_needs_proof = true;
    EXPECT_EQ(font::resolve_docx_ocr_segment_metrics(unproven).spacing_twips, 0);
    // Condensing needs no proof; punctuation at the end keeps it from going below 0 unless the
    // trailing advance is known.
    auto condensed = segment(95, 100, 95);
    EXPECT_EQ(font::resolve_docx_ocr_segment_metrics(condensed).spacing_twips, -10);
    condensed.boundary_punctuation = true;
    EXPECT_EQ(font::resolve_docx_ocr_segment_metrics(condensed).spacing_twips, 0);
    // Zero is a known advance here, distinct from the field's default, which is why setting it
    // brings back the -10.
    condensed.natural_trailing_advance = 0;
    EXPECT_EQ(font::resolve_docx_ocr_segment_metrics(condensed).spacing_twips, -10);
    // A table cell narrower than the flow caps the spacing.
    proven.available_width = 105;
    EXPECT_EQ(font::resolve_docx_ocr_segment_metrics(proven).spacing_twips, 10);
    // Unusable widths give the natural metrics.
    EXPECT_EQ(font::resolve_docx_ocr_segment_metrics(segment(NAN, 100, 110)).spacing_twips, 0);
}

// The floor is the most negative spacing that still keeps neighbouring inks apart. Between the
// first two glyphs there is 10 - 9 = 1 point after the ink and 1 before the next, so 2 points, or
// -40 twips.
TEST(CompensationPolicy, OcrNonOverlapFloor) {
    using G = font::DocxOcrGlyphGeometry;
    EXPECT_EQ(font::resolve_docx_ocr_nonoverlap_spacing_floor_twips({}), 0);
    std::vector<G> glyphs = {{10, 1, 9, true, true}, {10, 1, 9, true, true}};
    EXPECT_EQ(font::resolve_docx_ocr_nonoverlap_spacing_floor_twips(glyphs), -40);
    // A blank between them: the gap is shared by two steps.
    std::vector<G> spaced = {{10, 1, 9, true, true}, {5, 0, 0, false, false}, {10, 1, 9, true, true}};
    // The blank adds its advance to the gap: 1 + 5 + 1 = 7 points over two steps is 3.5 points
    // each, or -70 twips.
    EXPECT_EQ(font::resolve_docx_ocr_nonoverlap_spacing_floor_twips(spaced), -70);
    glyphs.push_back({10, -3, 9, true, true});  // its ink starts left of the previous ink's end
    // The tightest pair decides: the first pair would still allow -40, but the new gap is 1 - 3 =
    // -2 points. The floor stops at 0 and does not turn positive to push the overlapping inks
    // apart.
    EXPECT_EQ(font::resolve_docx_ocr_nonoverlap_spacing_floor_twips(glyphs), 0);
    // One unusable glyph gives up condensing for the whole run, since its overlap cannot be
    // judged.
    EXPECT_EQ(font::resolve_docx_ocr_nonoverlap_spacing_floor_twips({{10, 1, 9, true, true}, {NAN, 1, 9, true, true}}),
              0);
    EXPECT_EQ(font::resolve_docx_ocr_nonoverlap_spacing_floor_twips({{10, 1, 9, true, true}, {10, 1, 9, false, true}}),
              0)
        << "a visible glyph without ink bounds";
}

// Twips are whole, so the quotient is rounded down and the remainder goes one twip at a time to
// the first characters: 7 over three is 3, 2, 2, and -5 over two is -2, -3. The total is kept
// exactly, and the last character takes none.
TEST(CompensationPolicy, TrackingInWholeTwips) {
    using C = font::DocxTrackingCharacterEvidence;
    const C taker{true, true, 0}, space{true, false, 0};
    struct Case {
        int32_t total;
        std::vector<C> chars;
        std::vector<int32_t> twips;
        bool distributed;
    };
    const Case cases[] = {
        {7, {taker, taker, taker, taker}, {3, 2, 2, 0}, true},
        {-5, {taker, taker, taker}, {-2, -3, 0}, true},
        {4, {taker}, {0}, false},
        {4, {taker, taker, space}, {2, 2, 0}, true},  // the trailing space is the one left out
    };
    for (const Case& c : cases) {
        const auto r = font::resolve_docx_tracking_distribution({c.total, c.chars});
        EXPECT_EQ(r.twips, c.twips) << c.total;
        EXPECT_EQ(r.distributed, c.distributed) << c.total;
    }

    using W = font::DocxWordGapCharacterEvidence;
    const W letter{false, false, 0}, gap{true, false, 0};
    // The 1.5 points, 30 twips, go to the gap alone when the text has one. Without a gap, as in
    // the next call, every character gets them and the run need not be split.
    auto r = font::resolve_docx_word_gap_tracking({1.5f, true, false, {letter, gap, letter}});
    EXPECT_EQ(r.twips, (std::vector<int32_t>{0, 30, 0}));
    EXPECT_TRUE(r.split);
    r = font::resolve_docx_word_gap_tracking({1.5f, true, false, {letter, letter}});
    EXPECT_EQ(r.twips, (std::vector<int32_t>{30, 30}));
    EXPECT_FALSE(r.split);
    // A character with its own spacing keeps it, 2.0 points or 40 twips, while the others take the
    // common 30; differing values mean the run has to be split.
    r = font::resolve_docx_word_gap_tracking({1.5f, false, true, {letter, W{true, true, 2.0f}}});
    EXPECT_EQ(r.twips, (std::vector<int32_t>{30, 40}));
    EXPECT_TRUE(r.split);

    // The spans' spacings are 20 and 22 twips, near enough to merge without any source advances,
    // and their mean of 21 twips is 1.05 points.
    font::DocxUniformLineTrackingEvidence line{2000, 2010, 12.0f, {}, {{1.0f, 10}, {1.1f, 10}}};
    auto u = font::resolve_docx_uniform_line_tracking(line);
    EXPECT_TRUE(u.found);
    EXPECT_FLOAT_EQ(u.spacing, 1.05f);
    line.spans = {{1.0f, 10}, {1.3f, 10}};  // 6 twips apart: the source pitch must be even
    EXPECT_FALSE(font::resolve_docx_uniform_line_tracking(line).found);
    line.source_advances = {7.0f, 7.5f, 7.2f};
    u = font::resolve_docx_uniform_line_tracking(line);
    EXPECT_TRUE(u.found);
    // 20 and 26 twips (26 reads back as 1.3f, a hair short) average 23 twips, not 22.
    EXPECT_FLOAT_EQ(u.spacing, 1.15f);
    line.source_advances = {7.0f, 7.0f};
    EXPECT_FALSE(font::resolve_docx_uniform_line_tracking(line).found) << "all equal";
    line.available_width_twips = 2100;  // more than 2 points short
    EXPECT_FALSE(font::resolve_docx_uniform_line_tracking(line).found);
}
