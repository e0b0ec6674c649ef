#pragma once
// The units of width compensation: horizontal scales and character spacings as a written run
// stores them, validated and converted. The Word decisions built on them are in
// formats/word/fitting/word_compensation_policy.h. Nothing here logs, throws or keeps state.

#include <cstdint>

namespace font {

class FontCompensationPolicy {
public:
    // A horizontal scale as Word stores it: rounded half away from zero to a whole percent within
    // 1-600; 100 for a value that is not finite.
    static int32_t project_serialized_scale(double percent);
    static bool is_serializable_scale(int32_t percent) { return percent >= 1 && percent <= 600; }
    // Equal scales, a value of 0 or less counting as 100.
    static bool same_source_horizontal_scale(int32_t a, int32_t b);
    // A character spacing in points, 0 when it is not finite.
    static float exact_spacing(float points);
    // A numbering scale: the value within 1-600, else 100.
    static int32_t resolve_numbering_scale(int32_t percent);
    // Character spacing in twips: floor(points * 20), a whole number of twips held in float points
    // staying whole; 0 for a value that is not finite; saturates at the 64-bit limits.
    static int64_t quantize_spacing_twips(double points);
    static float spacing_points(int64_t twips) { return static_cast<float>(twips) / 20.0f; }
    // A whole number of twips (a finite value) as int64, truncated toward zero and saturating at
    // the 64-bit limits.
    static int64_t saturate_twips(double twips);
};

}  // namespace font
