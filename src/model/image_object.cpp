/*
 * Scales the geometry that page objects share and checks an image's buffer against its stated
 * size.
 */
#include "model/image_object.h"

namespace olvan::common {

void Object::scale_base(float factor) {
    rect.scale(factor);
    left_indent *= factor;
    right_indent *= factor;
    space_before *= factor;
    space_after *= factor;
}

std::size_t ImageObject::required_bytes() const {
    if (pixel_width <= 0 || pixel_height <= 0) return 0;
    // Widened before multiplying, since 50000 x 50000 already overflows int32_t.
    return static_cast<std::size_t>(pixel_width) * static_cast<std::size_t>(pixel_height) *
           static_cast<std::size_t>(bytes_per_pixel());
}

bool ImageObject::has_pixels_in_memory() const {
    const std::size_t need = required_bytes();
    // Without the first test an empty buffer would pass for an image of no size.
    return need > 0 && pixels.size() >= need;
}

}  // namespace olvan::common
