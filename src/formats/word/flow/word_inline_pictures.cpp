/*
 * Takes a small picture that stands among the words of a line and makes it an inline picture of
 * that line, for catalogue entries and for ordinary text blocks. Both movers put a placeholder
 * span in the line and move the picture into a list; the span's first_source_index is the
 * picture's position in that list, so the list's order must hold as long as the span does. On true
 * the caller's picture is left as a blank ImageObject, and on false neither the picture nor the
 * text has changed. The catalogue mover relies on the match test here and may cut a span in two,
 * while the text mover only inserts between spans. The last function is a separate read-only test
 * for text within a rectangle.
 */
#include "formats/word/flow/word_inline_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include "graphics/cv_utils.h"

namespace quarnel::core {

using olvan::common::CatalogueBody;
using olvan::common::CatalogueObject;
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

// Boxes that merely touch do not overlap while both are valid; once either is not, shared edges
// count too.
bool overlaps_vertically(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.top < b.bottom && b.top < a.bottom;
    return a.top <= b.bottom && b.top <= a.bottom;
}

// The code point of a glyph: its own, else its second code.
int32_t glyph_code(const Char& c) { return c.unicode != 0 ? c.unicode : c.aux_code; }

bool visible_glyph(const Char& c) {
    const int32_t code = glyph_code(c);
    return code != 0 && !is_layout_whitespace(code);
}

// The chars [begin, end) of `span` as a text piece of their own.
TextSpan span_piece(const TextSpan& span, std::size_t begin, std::size_t end) {
    TextSpan piece = span;
    piece.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(begin),
                       span.chars.begin() + static_cast<std::ptrdiff_t>(end));
    // The copied box and text still describe the whole span, so both are cleared before the piece
    // is rebuilt from its own chars.
    piece.bbox = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    piece.text.clear();
    piece.first_source_index = -1;
    piece.cleanup(false);
    piece.rebuild_text();
    return piece;
}

}  // namespace

// Accepts only a one-line, horizontal entry with text before the picture and its last span wholly
// to the right of it. The mover relies on the single line when it takes the front line and later
// sets the block's box from it.
bool catalogue_body_matches_inline_image(const CatalogueBody& entry, const ImageObject& picture) {
    if (entry.page_number < 0 && entry.page_label.empty()) return false;
    if (entry.text.lines.size() != 1) return false;
    const Rect& box = picture.rect;
    if (!box.is_valid() || !utils::QelCVUtils::can_save_image_by_object(picture)) return false;
    const TextLine& line = entry.text.lines.front();
    const Rect& lb = line.bbox;
    if (!line.is_horizon || std::fabs(line.angle) > 0.001f || !lb.is_valid() || line.spans.size() < 2) return false;
    const float lh = lb.height();
    const float iw = box.width();
    const float ih = box.height();
    if (!(lh > 0.0f) || !(iw > 0.0f) || !(ih > 0.0f) || iw > 2.2f * lh || ih > 2.2f * lh) return false;
    if (!lb.is_overlap_on_y(box, 0.0f) || std::fabs(lb.center_y() - box.center_y()) > 0.75f * std::max(ih, lh)) {
        return false;
    }
    for (const TextSpan& span : line.spans) {
        if (span.tab_count != 0 || !span.overlays.empty()) return false;
    }
    bool text_before = false;
    for (std::size_t k = 0; k < line.spans.size(); ++k) {
        for (const Char& c : line.spans[k].chars) {
            if (!visible_glyph(c) || !c.box.is_valid()) continue;
            // One visible glyph under the picture is enough to refuse it. Text before it counts
            // only from spans ahead of the last, with half a unit of tolerance at the edge.
            if (c.box.intersect(box, 0.0f)) return false;
            if (k + 1 < line.spans.size() && c.box.right <= box.left + 0.5f) text_before = true;
        }
    }
    const TextSpan& last = line.spans.back();
    float reference = std::numeric_limits<float>::infinity();
    bool any = false;
    for (const Char& c : last.chars) {
        if (!visible_glyph(c) || !c.box.is_valid()) continue;
        reference = std::min(reference, c.box.left);
        any = true;
    }
    // A last span without visible glyphs falls back to its own box; if that is not valid either,
    // the reference stays infinite and the match fails.
    if (!any && last.bbox.is_valid()) reference = last.bbox.left;
    return text_before && std::isfinite(reference) && box.right <= reference + 0.5f;
}

// All entries are tested before anything is touched, so an ambiguous picture leaves the catalogue
// as it was.
bool move_image_span_to_catalogue_object(CatalogueObject& catalogue, ImageObject& picture) {
    CatalogueBody* entry = nullptr;
    for (CatalogueBody& candidate : catalogue.entries) {
        if (!catalogue_body_matches_inline_image(candidate, picture)) continue;
        if (entry != nullptr) return false;  // two entries could take it: it stays a figure
        entry = &candidate;
    }
    if (entry == nullptr || entry->text.lines.empty()) return false;
    TextLine& line = entry->text.lines.front();
    const Rect box = picture.rect;
    const float cx = (box.left + box.right) * 0.5f;

    // The line's baseline: the median origin of its visible glyphs.
    std::vector<float> origins;
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (visible_glyph(c) && std::isfinite(c.origin.y)) origins.push_back(c.origin.y);
        }
    }
    std::optional<float> median;
    if (!origins.empty()) {
        std::sort(origins.begin(), origins.end());
        // With an even count this is the upper of the two middle values; a median keeps a few
        // raised or lowered glyphs from moving the baseline.
        median = origins[origins.size() / 2];
    }
    const float baseline = median ? *median : line.bbox.bottom;

    TextSpan image_span;
    // Width comes from the picture but height from the line, so a taller picture does not stretch
    // the placeholder beyond the line.
    image_span.bbox = Rect(box.left, line.bbox.top, box.right, line.bbox.bottom);
    // Taken before the picture is appended, so the present size is the index it will get; nothing
    // may be added to the list in between.
    image_span.first_source_index = static_cast<int32_t>(entry->text.inline_images.size());
    // Positive when the picture's foot is above the baseline, as y grows downward: baseline 100
    // and foot 97 give 3. Without any glyph origin the shift keeps its default.
    if (median) image_span.style.baseline_shift = baseline - box.bottom;
    Char glyph;
    glyph.keep = true;
    glyph.box = image_span.bbox;
    glyph.origin = olvan::common::Point{cx, baseline};
    image_span.chars.push_back(glyph);
    image_span.char_count = 1;

    // Built aside so that the line stays whole if no place is found. One span can become three,
    // hence the room for two more.
    std::vector<TextSpan> spans;
    spans.reserve(line.spans.size() + 2);
    bool placed = false;
    for (const TextSpan& span : line.spans) {
        if (placed) {
            spans.push_back(span);
            continue;
        }
        std::size_t at = span.chars.size();
        for (std::size_t k = 0; k < span.chars.size(); ++k) {
            // The cut falls before the first char whose centre is at or past the picture's centre.
            // With the picture centred at 50 and chars at 40, 46 and 54, the first two go before
            // it and the third after.
            if (span.chars[k].box.center_x() >= cx) {
                at = k;
                break;
            }
        }
        if (at == span.chars.size()) {
            spans.push_back(span);
            continue;
        }
        if (at > 0) spans.push_back(span_piece(span, 0, at));
        spans.push_back(image_span);
        spans.push_back(span_piece(span, at, span.chars.size()));
        placed = true;
    }
    if (!placed) return false;

    picture.wrap_type = olvan::common::kWrapInline;
    picture.own_paragraph = false;
    entry->text.inline_images.push_back(std::move(picture));
    picture = ImageObject{};
    line.spans = std::move(spans);
    line.cleanup(false);
    entry->text.rect = line.bbox;
    return true;
}

// The first line that fits takes the picture. With a null `target` it goes to the block's own list
// at its full size; with a list given, it may also be shrunk to suit the line.
bool move_image_span_to_text_object(TextObject& text, ImageObject& picture, std::vector<ImageObject>* target) {
    if (text.lines.empty()) return false;
    const Rect box = picture.rect;
    const float ih = box.bottom - box.top;
    const float iw = box.right - box.left;
    for (TextLine& line : text.lines) {
        if (line.spans.empty()) continue;
        const Rect& lb = line.bbox;
        // The feet must be less than half the picture's height apart, which also rules out a
        // picture of no height.
        if (!overlaps_vertically(lb, box) || !(std::fabs(lb.bottom - box.bottom) < 0.5f * ih)) continue;
        const float lh = lb.bottom - lb.top;
        const float hl = lh * 0.5f;
        bool text_left = false;
        bool text_right = false;
        for (const TextSpan& s : line.spans) {
            // Text counts as a neighbour only if it ends no more than half a line height short of
            // the picture; the right side mirrors this.
            if (s.bbox.left < box.left && s.bbox.right >= box.left - hl && s.bbox.right <= box.right) text_left = true;
            if (s.bbox.right > box.right && s.bbox.left >= box.left && s.bbox.left <= box.right + hl) {
                text_right = true;
            }
        }
        const bool reseat = target != nullptr && text_left && text_right && ih <= 2.2f * lh && iw <= 2.2f * lh;
        // Above 1.8 line heights a picture is taken only when it can be reseated, which needs text
        // on both sides and at most 2.2 line heights each way.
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
        // Read after the append, so it is the index in whichever list was chosen, counting
        // pictures already there.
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
            // The first valid line box seeds the union; starting from the zero rectangle would
            // stretch the block to the page origin.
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
            // Spans whose box misses the rectangle are skipped without looking at their glyphs.
            if (!span.bbox.intersect(rect, 0.0f)) continue;
            for (const Char& c : span.chars) {
                if (!c.box.is_valid() || is_layout_whitespace(c.unicode)) continue;
                // The glyph's centre decides, so one that only reaches over the edge does not
                // count.
                if (rect.contains(c.box.center_x(), c.box.center_y())) return true;
            }
        }
    }
    return false;
}

}  // namespace quarnel::core
