#pragma once
// Width compensation rules for Word runs.

#include <cstdint>

namespace font {

class FontCompensationPolicy {
public:
    // Character spacing in twips: floor(points * 20); 0 for a value that is not finite.
    static int32_t quantize_spacing_twips(float points);
};

}  // namespace font
