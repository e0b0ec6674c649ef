#pragma once
// Small helpers shared by the layout algorithm sources.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "layout/algorithm.h"
#include "model/page_model.h"

namespace quarnel::utils::detail {

// Element n / 2 of the values in ascending order (the larger middle one for an even count);
// 0 for no values. Reorders the values.
inline float upper_median(std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// A glyph with a valid box whose code point is not blank.
inline bool is_visible_char(const olvan::common::Char& c) {
    return c.box.is_valid() && !is_blank_code_point(c.unicode);
}

// A glyph that carries the text object that painted it and that object's paint order.
inline bool has_source_position(const olvan::common::Char& c) {
    return c.source_object_id != 0 && c.source_paint_order != -1;
}

// Smallest non-negative source index of the chars, -1 when none.
int32_t first_source_index_of(const std::vector<olvan::common::Char>& chars);

// A piece of `parent` holding `chars`: every attribute of the parent, its own chars, box,
// text, char count and first source index. False when the piece has no chars or no valid box
// after its clean-up. `before_cleanup` may adjust the piece first.
template <typename Adjust>
bool make_span_piece(const olvan::common::TextSpan& parent, std::vector<olvan::common::Char> chars,
                     olvan::common::TextSpan& out, Adjust before_cleanup) {
    out = parent;
    out.chars = std::move(chars);
    out.text.clear();
    out.first_source_index = first_source_index_of(out.chars);
    before_cleanup(out);
    out.cleanup(false);
    out.rebuild_text();
    return !out.chars.empty() && out.bbox.is_valid();
}

inline bool make_span_piece(const olvan::common::TextSpan& parent, std::vector<olvan::common::Char> chars,
                            olvan::common::TextSpan& out) {
    return make_span_piece(parent, std::move(chars), out, [](olvan::common::TextSpan&) {});
}

// Pieces cut from one span share what belongs to the span once: the leading tab and the tab
// count stay with the first piece, and each inline overlay goes to the piece whose box holds
// its centre (else the nearest piece).
void distribute_span_extras(const olvan::common::TextSpan& parent, std::vector<olvan::common::TextSpan>& pieces);

}  // namespace quarnel::utils::detail
