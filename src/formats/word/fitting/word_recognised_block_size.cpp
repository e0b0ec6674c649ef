// How Word writes the one size of a block of recognised lines: in whole half points, the room
// left on a line spread after every char (Word puts a char's spacing after it, the last one's
// too), and each run's line height no less than its source line's extent across the line.

#include <algorithm>
#include <cmath>

#include "formats/word/fitting/word_line_fitting_phases.h"

namespace font {

float WordLineFittingPhases::recognised_block_size(float size) const {
    return std::max(std::round(2.0f * size) / 2.0f, 0.5f);
}

int WordLineFittingPhases::recognised_spacing_slots(int counted) const { return counted; }

void WordLineFittingPhases::after_recognised_block_size(olvan::common::TextSpan& span, float normal_extent,
                                                        float face_line_height) const {
    const bool measured = std::isfinite(normal_extent) && normal_extent > 0.0f;
    span.style.line_height = std::max(span.style.font_size, measured ? normal_extent : face_line_height);
}

}  // namespace font
