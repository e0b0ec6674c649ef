#include "model/image_object.h"

#include <limits>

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
    return static_cast<std::size_t>(pixel_width) * static_cast<std::size_t>(pixel_height) *
           static_cast<std::size_t>(bytes_per_pixel());
}

bool ImageObject::has_pixels_in_memory() const {
    const std::size_t need = required_bytes();
    return need > 0 && pixels.size() >= need;
}

int32_t relative_height_for_paint_order(int32_t paint_order) {
    if (paint_order >= 0x1C4000) return std::numeric_limits<int32_t>::max();
    const int32_t order = paint_order < 0 ? 0 : paint_order;
    return 0xF000000 + 1024 * order;
}

namespace {
bool is_valid_relative_height(int32_t value) { return value > 0xEFFFFFF; }
}  // namespace

int32_t ImageObject::word_relative_height() const {
    if (is_valid_relative_height(relative_height)) return relative_height;
    if (from_vector_source && is_valid_relative_height(source_paint_order)) return source_paint_order;
    return relative_height_for_paint_order(source_paint_order);
}

bool ImageObject::is_page_background(float page_width, float page_height) const {
    return is_page_raster && wrap_type == kWrapBehindText && rect.left == 0.0f && rect.top == 0.0f &&
           rect.right == page_width && rect.bottom == page_height;
}

}  // namespace olvan::common
