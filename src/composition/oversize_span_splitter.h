#pragma once
// Drop capitals and other large initials: a few characters set far larger than the body text of
// their paragraph are taken out of it and given a floating frame each, so that the paragraph keeps
// the line height of its body text and the large characters stay where the page shows them.

#include <cstdint>

#include "model/page_model.h"

namespace quarnel::core {

class OversizeSpanSplitter {
public:
    struct Thresholds {
        float size_ratio = 1.8f;         // at least this multiple of the paragraph's dominant size
        float min_size = 18.0f;          // and at least this many points
        float max_char_share = 0.5f;     // oversize characters: at most this share of the paragraph's
        int32_t max_spans = 2;           // at most this many oversize spans in the paragraph
        int32_t max_chars = 4;           // at most this many oversize characters in all
        int32_t max_chars_per_span = 3;  // at most this many in any one span
    };

    // Splits with the thresholds above.
    static void split_to_fat(olvan::common::Page& page);
    // Splits the oversize spans of the page's body paragraphs into new frames appended to the
    // page's frames. A paragraph whose lines all go is removed; every remaining text block takes
    // its paragraph's rect.
    static void split_to_fat(olvan::common::Page& page, const Thresholds& thresholds);
};

}  // namespace quarnel::core
