#include "fonts/fitting/font_compensation_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace font {
namespace {

constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63, exactly representable

}  // namespace

int64_t FontCompensationPolicy::saturate_twips(double twips) {
    if (twips >= kInt64Limit) return std::numeric_limits<int64_t>::max();
    if (twips <= -kInt64Limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(twips);
}

int32_t FontCompensationPolicy::project_serialized_scale(double percent) {
    if (!std::isfinite(percent)) return 100;
    return static_cast<int32_t>(std::clamp(std::round(percent), 1.0, 600.0));
}

bool FontCompensationPolicy::same_source_horizontal_scale(int32_t a, int32_t b) {
    return (a <= 0 ? 100 : a) == (b <= 0 ? 100 : b);
}

float FontCompensationPolicy::exact_spacing(float points) { return std::isfinite(points) ? points : 0.0f; }

int32_t FontCompensationPolicy::resolve_numbering_scale(int32_t percent) {
    return is_serializable_scale(percent) ? percent : 100;
}

int64_t FontCompensationPolicy::quantize_spacing_twips(double points) {
    if (!std::isfinite(points)) return 0;
    // A whole number of twips stored as float points (0.35f for 7) reads a hair below it; a
    // thousandth of a twip of tolerance keeps it whole.
    return saturate_twips(std::floor(points * 20.0 + 1e-3));
}

}  // namespace font
