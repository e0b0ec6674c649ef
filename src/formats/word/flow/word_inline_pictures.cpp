#include "formats/word/flow/word_inline_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::ImageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool is_layout_whitespace(int32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x200B || c == 0x3000;
}

bool overlaps_vertically(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.top < b.bottom && b.top < a.bottom;
    return a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

bool move_image_span_to_text_object(TextObject& text, ImageObject& picture, std::vector<ImageObject>* target) {
    if (text.lines.empty()) return false;
    const Rect box = picture.rect;
    const float ih = box.bottom - box.top;
    const float iw = box.right - box.left;
    for (TextLine& line : text.lines) {
        if (line.spans.empty()) continue;
        const Rect& lb = line.bbox;
        if (!overlaps_vertically(lb, box) || !(std::fabs(lb.bottom - box.bottom) < 0.5f * ih)) continue;
        const float lh = lb.bottom - lb.top;
        const float hl = lh * 0.5f;
        bool text_left = false;
        bool text_right = false;
        for (const TextSpan& s : line.spans) {
            if (s.bbox.left < box.left && s.bbox.right >= box.left - hl && s.bbox.right <= box.right) text_left = true;
            if (s.bbox.right > box.right && s.bbox.left >= box.left && s.bbox.left <= box.right + hl) {
                text_right = true;
            }
        }
        const bool reseat = target != nullptr && text_left && text_right && ih <= 2.2f * lh && iw <= 2.2f * lh;
        if (ih > 1.8f * lh && !reseat) continue;

        std::size_t at = line.spans.size();
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            if (line.spans[k].bbox.left > box.right) {
                at = k;
                break;
            }
        }
        if (at == line.spans.size()) {
            // An item of a numbered list keeps a picture right of all its text only on its one line.
            if (text.type == olvan::common::kOrderedList && text.lines.size() != 1) continue;
            at = line.spans.size() - 1;
        }

        Rect placed = box;
        float shift = 0.0f;
        if (reseat && lh > 0.0f && ih > 0.0f) {
            const float s = std::min(1.5f * lh / ih, 1.0f);
            const float d = std::clamp((box.bottom - lb.bottom) * s, -hl, hl);
            placed.right = box.left + s * iw;
            placed.bottom = lb.bottom + d;
            placed.top = placed.bottom - s * ih;
            shift = -d;
        }

        std::vector<ImageObject>& into = target != nullptr ? *target : text.inline_images;
        picture.rect = placed;
        picture.wrap_type = olvan::common::kWrapInline;
        picture.own_paragraph = false;
        into.push_back(std::move(picture));
        picture = ImageObject{};

        TextSpan span;
        span.bbox = Rect(placed.left, lb.top, placed.right, lb.bottom);
        span.style.baseline_shift = shift;
        span.first_source_index = static_cast<int32_t>(into.size()) - 1;
        // The glyph keeps the span through the clean-ups of later passes; it writes no text.
        Char glyph;
        glyph.keep = true;
        glyph.box = span.bbox;
        glyph.origin = olvan::common::Point{placed.left, lb.bottom};
        span.chars.push_back(glyph);
        span.char_count = 1;
        line.spans.insert(line.spans.begin() + static_cast<std::ptrdiff_t>(at), std::move(span));
        line.cleanup();

        Rect all(0.0f, 0.0f, 0.0f, 0.0f);
        for (const TextLine& l : text.lines) {
            if (!l.bbox.is_valid()) continue;
            if (!all.is_valid()) {
                all = l.bbox;
            } else {
                all.union_rect(l.bbox);
            }
        }
        text.rect = all;
        return true;
    }
    return false;
}

bool text_has_visible_glyph_in_rect(const Rect& rect, const TextObject& text) {
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (!span.bbox.intersect(rect, 0.0f)) continue;
            for (const Char& c : span.chars) {
                if (!c.box.is_valid() || is_layout_whitespace(c.unicode)) continue;
                if (rect.contains(c.box.center_x(), c.box.center_y())) return true;
            }
        }
    }
    return false;
}

}  // namespace quarnel::core
