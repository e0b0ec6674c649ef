#include "fonts/fitting/font_compensation_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace font {

int32_t FontCompensationPolicy::quantize_spacing_twips(float points) {
    if (!std::isfinite(points)) return 0;
    const double twips = std::floor(static_cast<double>(points) * 20.0);
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (twips <= kMin) return std::numeric_limits<int32_t>::min();
    if (twips >= kMax) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(twips);
}

int32_t FontCompensationPolicy::project_serialized_scale(double percent) {
    if (!std::isfinite(percent)) return 100;
    return static_cast<int32_t>(std::clamp(std::round(percent), 1.0, 600.0));
}

float FontCompensationPolicy::exact_spacing(float points) { return std::isfinite(points) ? points : 0.0f; }

}  // namespace font
