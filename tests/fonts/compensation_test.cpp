// The units of width compensation: spacings in whole twips, scales as a written run stores them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "fonts/fitting/font_compensation_policy.h"

using font::FontCompensationPolicy;

TEST(CompensationPolicy, UnitsAndGuards) {
    const std::pair<double, int64_t> twips[] = {{0.049, 0},
                                                {-0.01, -1},
                                                {1.5, 30},
                                                {NAN, 0},
                                                {1e300, std::numeric_limits<int64_t>::max()},
                                                {-1e300, std::numeric_limits<int64_t>::min()}};
    for (const auto& [points, expected] : twips) {
        EXPECT_EQ(FontCompensationPolicy::quantize_spacing_twips(points), expected) << points;
    }
    // Whole twips from a computed value: toward zero, held at the 64-bit limits (2^63 itself
    // does not fit; the largest double below it does).
    const std::pair<double, int64_t> whole_twips[] = {{2.9, 2},
                                                      {-2.9, -2},
                                                      {9223372036854774784.0, 9223372036854774784},
                                                      {9223372036854775808.0, std::numeric_limits<int64_t>::max()},
                                                      {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
                                                      {1e19, std::numeric_limits<int64_t>::max()}};
    for (const auto& [value, expected] : whole_twips) {
        EXPECT_EQ(FontCompensationPolicy::saturate_twips(value), expected) << value;
    }
    EXPECT_FLOAT_EQ(FontCompensationPolicy::spacing_points(30), 1.5f);
    // Whole twips stored as float points come back whole (0.35f is a hair below 7 twips).
    for (const int64_t whole : {7, 9, -7, 13, 1, -1}) {
        EXPECT_EQ(FontCompensationPolicy::quantize_spacing_twips(FontCompensationPolicy::spacing_points(whole)), whole)
            << whole;
    }
    EXPECT_TRUE(FontCompensationPolicy::same_source_horizontal_scale(0, 100));
    EXPECT_TRUE(FontCompensationPolicy::same_source_horizontal_scale(-5, 100));
    EXPECT_TRUE(FontCompensationPolicy::same_source_horizontal_scale(0, 0));
    EXPECT_FALSE(FontCompensationPolicy::same_source_horizontal_scale(99, 100));
    EXPECT_EQ(FontCompensationPolicy::resolve_numbering_scale(0), 100);
    EXPECT_EQ(FontCompensationPolicy::resolve_numbering_scale(601), 100);
    EXPECT_EQ(FontCompensationPolicy::resolve_numbering_scale(600), 600);
}
