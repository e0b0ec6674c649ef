#include "formats/word/flow/word_inline_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "layout/algorithm.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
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

namespace {

bool overlaps_y(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.top < b.bottom && b.top < a.bottom;
    return a.top <= b.bottom && b.top <= a.bottom;
}

bool overlaps_x(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.left < b.right && b.left < a.right;
    return a.left <= b.right && b.left <= a.right;
}

const TextObject* single_line_text(const PageObject& block) {
    const TextObject* text = block.get_text();
    return text != nullptr && text->lines.size() == 1 ? text : nullptr;
}

bool list_glyph_centre_in(const ListObject& list, const Rect& r) {
    if (text_has_visible_glyph_in_rect(r, list.list_text)) return true;
    for (const auto* group : {&list.item_texts, &list.marker_texts}) {
        for (const TextObject& t : *group) {
            if (text_has_visible_glyph_in_rect(r, t)) return true;
        }
    }
    return false;
}

// The picture lies within the candidate's width without covering its text, or sits on one line
// after a single-line text block, with an optional one after it; the pair is then joined into one
// paragraph that carries the picture between its words.
bool is_between_two_text_objects(std::vector<PageObject>& objects, std::size_t i, std::size_t j) {
    const Rect image = objects[i].rect;
    const Rect cand = objects[j].rect;
    if (image.left > cand.left - 3.0f && image.right < cand.right + 3.0f) {
        if (const TextObject* text = objects[j].get_text()) {
            for (const auto& line : text->lines) {
                for (const auto& span : line.spans) {
                    if (span.bbox.intersect(image, 0.0f)) return false;
                }
            }
        } else if (const ListObject* list = objects[j].get_list()) {
            if (list_glyph_centre_in(*list, image)) return false;
        }
        return true;
    }
    const float image_height = image.bottom - image.top;
    std::optional<std::size_t> left;
    if (j > 0) {
        for (std::size_t k = j + 1; k-- > 0;) {
            const TextObject* text = single_line_text(objects[k]);
            if (text == nullptr) continue;
            const Rect& r = objects[k].rect;
            const bool strict = r.is_valid() && image.is_valid();
            const bool reach = strict ? (r.right > image.left - 15.0f && r.left < image.right + 15.0f)
                                      : (r.right >= image.left - 15.0f && r.left <= image.right + 15.0f);
            if (r.left < image.left && reach && overlaps_y(r, image) &&
                std::fabs(image.bottom - r.bottom) < 0.5f * image_height && image_height < 5.0f * r.height()) {
                left = k;
                break;
            }
        }
    }
    std::optional<std::size_t> right;
    if (j + 1 < objects.size()) {
        for (std::size_t m = j; m < objects.size(); ++m) {
            const TextObject* text = objects[m].get_text();
            if (text == nullptr) continue;
            const Rect& r = objects[m].rect;
            if (text->lines.size() == 1 && r.right > image.right && r.left < image.right + 15.0f &&
                r.right > image.left - 15.0f && overlaps_y(r, image)) {
                right = m;
                break;
            }
            const float w = std::min(r.right, image.right) - std::max(r.left, image.left);
            const float h = std::min(r.bottom, image.bottom) - std::max(r.top, image.top);
            if (std::min(w, h) > 5.0f) return false;
        }
    }
    if (!left) return false;
    if (right && *right != *left) {
        TextObject* l = objects[*left].get_text();
        TextObject* r = objects[*right].get_text();
        l->merge(r, false);
        objects[*left].rect = l->rect;
        objects[*right].rect = r->rect;
    }
    return true;
}

// Moves the picture into the text as a run of the line it sits on, at its horizontal place,
// lowered or raised so that its foot rests on the line's baseline.
bool attach_picture(PageObject& target, ImageObject& image) {
    if (TextObject* text = target.get_text()) {
        if (!move_image_span_to_text_object(*text, image, nullptr)) return false;
        target.rect = text->rect;
        return true;
    }
    if (ListObject* list = target.get_list()) {
        for (TextObject& item : list->item_texts) {
            if (item.rect.intersect(image.rect, 0.0f)) {
                return move_image_span_to_text_object(item, image, &list->list_text.inline_images);
            }
        }
    }
    return false;
}

}  // namespace

void place_docx_pictures(Page& page) {
    auto& objects = page.objects;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ImageObject* image = objects[i].get_image();
        if (objects[i].type != olvan::common::kFigure || image == nullptr || !objects[i].rect.is_valid() ||
            image->from_vector_source || (image->source_kind_bits & 8) != 0 || image->is_annotation) {
            continue;
        }
        for (std::size_t j = 0; j < objects.size(); ++j) {
            if (j == i || objects[j].type == olvan::common::kFigure || objects[j].get_table() != nullptr ||
                !overlaps_y(objects[i].rect, objects[j].rect)) {
                continue;
            }
            if (objects[j].get_text() == nullptr && objects[j].get_list() == nullptr) continue;
            if (!is_between_two_text_objects(objects, i, j)) continue;
            ImageObject* moving = objects[i].get_image();
            moving->rect = objects[i].rect;
            if (attach_picture(objects[j], *moving)) {
                objects[i].rect = Rect(0.0f, 0.0f, 0.0f, 0.0f);
                break;
            }
        }
    }
    std::erase_if(objects, [](const PageObject& b) { return b.get_image() == nullptr && !b.rect.is_valid(); });

    // The body blocks that carry text, found once: a page of thousands of drawings has as many
    // figures to weigh against them.
    std::vector<const PageObject*> text_blocks;
    for (const PageObject& o : objects) {
        if (o.type == olvan::common::kHeader || o.type == olvan::common::kFooter) continue;
        if (o.get_text() != nullptr || o.get_list() != nullptr || o.get_catalogue() != nullptr ||
            o.get_table() != nullptr) {
            text_blocks.push_back(&o);
        }
    }
    for (PageObject& figure : objects) {
        ImageObject* image = figure.get_image();
        if (figure.type != olvan::common::kFigure || image == nullptr || !figure.rect.is_valid()) continue;
        const Rect& f = figure.rect;
        if (image->is_annotation) {
            image->wrap_type = olvan::common::kWrapInFrontOfText;
            continue;
        }
        if ((image->source_kind_bits & 8) != 0) {
            image->wrap_type = olvan::common::kWrapBehindText;
            continue;
        }
        bool clear = true, untouched = true, above = false, below = false, beside = false;
        for (const PageObject* block : text_blocks) {
            const PageObject& o = *block;
            if (&o == &figure) continue;
            const Rect& r = o.rect;
            if (overlaps_x(r, f)) {
                const bool hit = r.intersect(f, 0.0f);
                if (hit || olvan::common::is_same_line(f, r, true)) {
                    image->wrap_type = olvan::common::kWrapBehindText;
                    clear = false;
                }
                if (hit) untouched = false;
                if (f.top >= r.bottom) above = true;
                if (r.top >= f.bottom) below = true;
            } else if (overlaps_y(r, f)) {
                beside = true;
            }
        }
        bool in_frame = false;
        for (const auto& frame : page.fat_objects) in_frame = in_frame || f.intersect(frame.outer_rect, 0.0f);
        if (in_frame) {
            image->wrap_type = olvan::common::kWrapBehindText;
        } else if (!(!(above && below && clear) || beside)) {
            image->wrap_type = olvan::common::kWrapTopAndBottom;
        } else if (untouched) {
            image->wrap_type = olvan::common::kWrapInFrontOfText;
        }
    }
}

}  // namespace quarnel::core
