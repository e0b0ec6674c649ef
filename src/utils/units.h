#pragma once
// Lengths between the page model and the formats. The page model is in points (float); Word and
// RTF lengths are twips (1/20 point), drawing geometry and slide positions EMU (12700 a point).
//
// Twips are rounded to the nearest whole twip, halves away from zero, in double precision. EMU of
// a box are truncated toward zero to 32 bits, the form every Word box and anchor is compared in.
// A value that is not finite becomes 0; a result is held within the 32-bit range.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quarnel::utils {

inline constexpr double kTwipsPerPoint = 20.0;
inline constexpr double kEmuPerPoint = 12700.0;
inline constexpr std::int64_t kEmuPerTwip = 635;

namespace units_detail {
inline std::int32_t clamp_int32(double v) {
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}
}  // namespace units_detail

// Points to whole twips (nearest, halves away from zero).
inline std::int32_t points_to_twips(double points) {
    const double v = std::round(points * kTwipsPerPoint);
    return std::isfinite(v) ? units_detail::clamp_int32(v) : 0;
}

inline double twips_to_points(double twips) { return twips / kTwipsPerPoint; }

// Points to EMU, truncated toward zero to 32 bits and widened.
inline std::int64_t points_to_emu(double points) {
    const double v = points * kEmuPerPoint;
    return std::isfinite(v) ? static_cast<std::int64_t>(units_detail::clamp_int32(v)) : 0;
}

inline double emu_to_points(double emu) { return emu / kEmuPerPoint; }

}  // namespace quarnel::utils
