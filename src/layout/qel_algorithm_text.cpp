// Text-line geometry of the layout algorithms.

#include <algorithm>
#include <cmath>

#include "layout/qel_algorithm.h"

namespace quarnel::utils {

bool QELAlgorithm::is_same_line(const olvan::common::Rect& a, const olvan::common::Rect& b, bool horizontal) {
  const float a0 = horizontal ? a.top : a.left;
  const float a1 = horizontal ? a.bottom : a.right;
  const float b0 = horizontal ? b.top : b.left;
  const float b1 = horizontal ? b.bottom : b.right;
  const float gap = std::max(a0, b0) - std::min(a1, b1);
  // A negative gap is an overlap.
  if (!(gap <= 0.3f)) return false;
  const float extent = std::max(a1 - a0, b1 - b0);
  // Overlap alone is not enough: extents 0-10 and 6-18 have centres 7 apart, over 12 x 0.55 = 6.6,
  // so they are separate lines; 0-10 and 4-16 match.
  return extent * 0.55f > std::fabs((a0 + a1) * 0.5f - (b0 + b1) * 0.5f);
}

}  // namespace quarnel::utils
