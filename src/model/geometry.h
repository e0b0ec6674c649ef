#pragma once
// Smallest value types of the page model: rectangle, point, affine matrix and colour.
// Page coordinates are points, origin at the top-left corner, y growing downwards.

#include <algorithm>
#include <cstdint>

namespace olvan::common {

// Angles (radians): an angle within this of 0 is upright, two angles within it of each other are
// one direction.
inline constexpr float kAngleTolerance = 0.001f;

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
    [[gnu::always_inline]] bool is_valid() const;
    bool is_zero() const { return left == 0.0f && top == 0.0f && right == 0.0f && bottom == 0.0f; }

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float center_x() const { return (left + right) * 0.5f; }
    float center_y() const { return (top + bottom) * 0.5f; }

    // Grows this rect to include `other`. Without `force` an invalid `other` is ignored and an
    // invalid rect is replaced by `other`; with `force` the extremes are taken regardless of
    // validity. An all-zero rect is always replaced.
    [[gnu::always_inline]] void union_rect(const Rect& other, bool force = false);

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

// The box tests run in the innermost loops of the layout: they are defined here to be inlined.
inline bool Rect::is_valid() const {
    // Every comparison with NaN is false, so a NaN edge fails one of these tests.
    return left != right && right > left && bottom > top && std::min(left, right) >= -1.0f && top >= -1.0f;
}

inline void Rect::union_rect(const Rect& other, bool force) {
    if (!force) {
        if (!other.is_valid()) return;
        if (!is_valid()) {
            *this = other;
            return;
        }
    }
    if (is_zero()) {
        *this = other;
        return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

inline bool Rect::intersect(const Rect& other, float tolerance) const {
    const float t = tolerance;
    if (is_valid() && other.is_valid()) {
        return other.left - t < right && left < other.right + t && other.top - t < bottom && top < other.bottom + t;
    }
    return other.left - t <= right && left <= other.right + t && other.top - t <= bottom && top <= other.bottom + t;
}

inline bool Rect::contain_rect(const Rect& other) const {
    return left <= other.left && other.right <= right && top <= other.top && other.bottom <= bottom;
}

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
