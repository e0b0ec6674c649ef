#pragma once
// Width compensation rules for Word runs.

#include <cstdint>

namespace font {

class FontCompensationPolicy {
public:
    // Character spacing in twips: floor(points * 20); 0 for a value that is not finite.
    static int32_t quantize_spacing_twips(float points);
    // A horizontal scale as Word stores it: rounded to a whole percent within 1-600; 100 for a
    // value that is not finite.
    static int32_t project_serialized_scale(double percent);
    static bool is_serializable_scale(int32_t percent) { return percent >= 1 && percent <= 600; }
    // A character spacing in points, 0 when it is not finite.
    static float exact_spacing(float points);
};

}  // namespace font
