#pragma once
// The union of boxes taken one at a time, the valid ones only.

#include <algorithm>

#include "model/geometry.h"

namespace olvan::common {

// The first valid box added, widened by the valid boxes added after it in their order (an edge
// keeps the first of equal values, so a zero keeps its sign).
class ValidBoxUnion {
public:
    // Adds a box the caller knows to be valid.
    void add_valid(const Rect& b) {
        if (!any_) {
            box_ = b;
            any_ = true;
            return;
        }
        box_.left = std::min(box_.left, b.left);
        box_.top = std::min(box_.top, b.top);
        box_.right = std::max(box_.right, b.right);
        box_.bottom = std::max(box_.bottom, b.bottom);
    }
    void add(const Rect& b) {
        if (b.is_valid()) add_valid(b);
    }
    // Whether a valid box was added.
    bool any() const { return any_; }
    // The union; the all-zero rect while no valid box was added.
    const Rect& box() const { return box_; }

private:
    Rect box_;
    bool any_ = false;
};

}  // namespace olvan::common
