// Lengths between points, twips and EMU: twips to the nearest (halves away from zero), EMU
// truncated toward zero, both held within 32 bits, and nothing but 0 for a value not finite.

#include "utils/units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace quarnel::utils;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(UnitsTest, PointsToTwipsRoundsToNearestHalvesAway) {
    const struct {
        double points;
        std::int32_t twips;
    } cases[] = {
        {0.0, 0},       {1.0, 20}, {72.0, 1440}, {0.125, 3}, {-0.125, -3}, {0.124, 2},    {-0.024, 0},
        {612.0, 12240}, {kNaN, 0}, {kInf, 0},    {-kInf, 0}, {1e12, kMax}, {-1e12, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(points_to_twips(c.points), c.twips) << c.points;
}

TEST(UnitsTest, PointsToEmuTruncatesTowardZero) {
    const struct {
        double points;
        std::int64_t emu;
    } cases[] = {
        {1.0, 12700},  {72.0, 914400}, {1.5, 19050}, {0.0001, 1}, {-0.0001, -1},
        {-0.00001, 0}, {kNaN, 0},      {kInf, 0},    {1e9, kMax}, {-1e9, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(points_to_emu(c.points), c.emu) << c.points;
}

TEST(UnitsTest, BackToPoints) {
    EXPECT_DOUBLE_EQ(twips_to_points(30), 1.5);
    EXPECT_DOUBLE_EQ(twips_to_points(-1440), -72.0);
    EXPECT_DOUBLE_EQ(emu_to_points(914400), 72.0);
    // A box stored in EMU and read back stays within one EMU of its points.
    EXPECT_NEAR(emu_to_points(static_cast<double>(points_to_emu(123.456))), 123.456, 1.0 / 12700.0);
}

}  // namespace
