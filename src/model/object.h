#pragma once
// The region base shared by every detected region, page-level block and content object.

#include <cstdint>

#include "model/geometry.h"
#include "model/result_type.h"

namespace olvan::common {

// Some stages speak of `alignment` (horizontal_alignment), `left_space`/`right_space`
// (the indents), `layer` (source_paint_order) and the bookmark pair as one target point.
class Object {
public:
    int32_t number = -1;              // reading number of the block
    int32_t source_paint_order = -1;  // index of the source page object in paint order
    float confidence = 0.0f;          // detection score 0..1
    ObjectType type = kUnknow;
    Rect rect;
    bool aux_flag = false;
    AlignmentType horizontal_alignment = kAlignNone;
    AlignmentType vertical_alignment = kAlignNone;
    float left_indent = 0.0f;
    float right_indent = 0.0f;
    float space_before = 0.0f;
    float space_after = 0.0f;
    bool is_bookmark_target = false;
    float bookmark_x = -1.0f;
    float bookmark_y = -1.0f;

    Object() = default;
    Object(ObjectType t, const Rect& r, float conf = 0.0f, int32_t num = -1)
        : number(num), confidence(conf), type(t), rect(r) {}
    Object(const Object&) = default;
    Object(Object&&) noexcept = default;
    Object& operator=(const Object&) = default;
    Object& operator=(Object&&) noexcept = default;
    virtual ~Object() = default;

    // Multiplies the box and the four paragraph lengths.
    void scale_base(float factor);
};

}  // namespace olvan::common
