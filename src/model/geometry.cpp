/*
 * Holds the one-axis overlap tests of rectangles, the composition and rotation of matrices, and
 * the reduction of angles to one turn. Rotation and angle reduction work in double and round to
 * float at the end.
 */
#include "model/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace olvan::common {

bool Rect::is_overlap_on_y(const Rect& other, float tolerance) const {
    const float t = tolerance;
    if (is_valid() && other.is_valid()) return other.top - t < bottom && top < other.bottom + t;
    // Lets a flat box count: top = bottom = 5 overlaps 5..10 here, but would fail the strict test.
    return other.top - t <= bottom && top <= other.bottom + t;
}

bool Rect::is_overlap_on_x(const Rect& other, float tolerance) const {
    const float t = tolerance;
    // Validity looks at both axes, so a box of zero height gets the closed test here too.
    if (is_valid() && other.is_valid()) return right > other.left - t && left < other.right + t;
    return right >= other.left - t && left <= other.right + t;
}

Matrix& Matrix::operator*=(const Matrix& o) {
    // All six results are computed before any is stored, because each needs the old values; this
    // also keeps m *= m correct.
    const float na = a * o.a + b * o.c;
    const float nb = a * o.b + b * o.d;
    const float nc = c * o.a + d * o.c;
    const float nd = c * o.b + d * o.d;
    const float ne = e * o.a + f * o.c + o.e;
    const float nf = e * o.b + f * o.d + o.f;
    a = na;
    b = nb;
    c = nc;
    d = nd;
    e = ne;
    f = nf;
    return *this;
}

// The translation turns as well: e = 10, f = 0 rotated by pi/2 gives about e = 0, f = 10.
void Matrix::Rotate(float angle) {
    const double cs = std::cos(static_cast<double>(angle));
    const double sn = std::sin(static_cast<double>(angle));
    const double na = a * cs - b * sn;
    const double nb = a * sn + b * cs;
    const double nc = c * cs - d * sn;
    const double nd = c * sn + d * cs;
    const double ne = e * cs - f * sn;
    const double nf = e * sn + f * cs;
    a = static_cast<float>(na);
    b = static_cast<float>(nb);
    c = static_cast<float>(nc);
    d = static_cast<float>(nd);
    e = static_cast<float>(ne);
    f = static_cast<float>(nf);
}

}  // namespace olvan::common

namespace olvan::common {

namespace {

// `value` modulo `turn` in [0, turn), worked in double so that a float just below a full turn
// is not rounded up to the turn itself.
float normalize_turn(float value, double turn) {
    if (!std::isfinite(value)) return 0.0f;
    double a = std::fmod(static_cast<double>(value), turn);
    // fmod keeps the sign of its input, so -450 degrees gives -90 and then 270.
    if (a < 0.0) a += turn;
    const float r = static_cast<float>(a);
    // A tiny negative angle such as -1e-10 degrees rounds to 360 as a float, which is outside the
    // range, so it becomes 0.
    return r >= static_cast<float>(turn) || r < 0.0f ? 0.0f : r;
}

}  // namespace

float normalize_angle_radians(float angle) { return normalize_turn(angle, 2.0 * std::numbers::pi); }

float normalize_angle_degrees(float degrees) { return normalize_turn(degrees, 360.0); }

}  // namespace olvan::common
