// Small box and face checks the steps of line fitting share.
#pragma once

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "fonts/font_scanner.h"
#include "model/geometry.h"
#include "model/text_style.h"

namespace font {

inline bool finite_rect(const olvan::common::Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) && std::isfinite(r.bottom);
}

// A box with some extent and finite edges.
inline bool usable_box(const olvan::common::Rect& r) { return r.is_valid() && finite_rect(r); }

// The smallest box holding both (neither is tested for being empty).
inline olvan::common::Rect union_of(const olvan::common::Rect& a, const olvan::common::Rect& b) {
    return olvan::common::Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                               std::max(a.bottom, b.bottom)};
}

// The smallest box holding the valid boxes of the chars; an empty box when none is valid.
inline olvan::common::Rect union_of_valid_char_boxes(const std::vector<olvan::common::Char>& chars) {
    olvan::common::Rect box{};
    bool any = false;
    for (const olvan::common::Char& c : chars) {
        if (!c.box.is_valid()) continue;
        box = any ? union_of(box, c.box) : c.box;
        any = true;
    }
    return box;
}

// The face holds metrics of its glyphs (read under the scanner's lock, as a scan may fill them).
inline bool has_glyph_metrics(const olvan::common::FontInfo& face) {
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    return !face.char_metrics.empty();
}

}  // namespace font
