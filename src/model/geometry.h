#pragma once
// Smallest value types of the page model: rectangle, point, affine matrix and colour.
// Page coordinates are points, origin at the top-left corner, y growing downwards.

#include <cstdint>

namespace olvan::common {

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Point&) const = default;
};

struct Rect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    Rect() = default;
    Rect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

    // The one validity rule of the page model: a non-empty box whose left/top edges are not
    // below -1. Any NaN edge makes the rect invalid; the all-zero rect is invalid.
    bool is_valid() const;
    bool is_zero() const { return left == 0.0f && top == 0.0f && right == 0.0f && bottom == 0.0f; }

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float center_x() const { return (left + right) * 0.5f; }
    float center_y() const { return (top + bottom) * 0.5f; }

    // Grows this rect to include `other`. Without `force` an invalid `other` is ignored and an
    // invalid rect is replaced by `other`; with `force` the extremes are taken regardless of
    // validity. An all-zero rect is always replaced.
    void union_rect(const Rect& other, bool force = false);

    // Overlap test with `tolerance` added around `other`: strict for two valid rects,
    // touching counts when either is invalid.
    bool intersect(const Rect& other, float tolerance = 0.0f) const;

    // Vertical overlap only, with the same strict/closed rule as `intersect`.
    bool is_overlap_on_y(const Rect& other, float tolerance = 0.0f) const;
    bool is_overlap_on_x(const Rect& other, float tolerance = 0.0f) const;

    // Every edge of `other` lies within this rect, bounds included.
    bool contain_rect(const Rect& other) const;

    // Point inside, bounds included.
    bool contains(float x, float y) const { return left <= x && x <= right && top <= y && y <= bottom; }

    // Multiplies all four coordinates.
    void scale(float factor) {
        left *= factor;
        top *= factor;
        right *= factor;
        bottom *= factor;
    }

    bool operator==(const Rect&) const = default;
};

// Affine transform in PDF order: (x, y) -> (a*x + c*y + e, b*x + d*y + f).
struct Matrix {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float e = 0.0f;
    float f = 0.0f;

    Matrix() = default;
    Matrix(float a_, float b_, float c_, float d_, float e_, float f_) : a(a_), b(b_), c(c_), d(d_), e(e_), f(f_) {}

    // this := this x other (this applied first, then other).
    Matrix& operator*=(const Matrix& other);
    // Applies a rotation by `angle` radians after the existing transform.
    void Rotate(float angle);
    Point transform(const Point& p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }

    bool operator==(const Matrix&) const = default;
};

// An angle in radians brought into one turn, [0, 2 pi): any multiple of a full turn is dropped
// and a negative (clockwise) angle becomes the same direction counted anticlockwise. A value
// that is not finite counts as no rotation (0).
float normalize_angle_radians(float angle);
// The same turn in degrees, [0, 360); not finite gives 0.
float normalize_angle_degrees(float degrees);

// Colour channels 0..255; `a` is the opacity.
struct Color {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    int32_t a = 255;

    bool operator==(const Color&) const = default;
};

}  // namespace olvan::common
