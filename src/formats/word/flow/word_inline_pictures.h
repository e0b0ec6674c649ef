#pragma once

// Word pictures that sit on a row of text become inline pictures of that row: one image span
// per picture, standing at the picture's place between the words.

#include <vector>

#include "model/catalogue.h"
#include "model/image_object.h"
#include "model/text_object.h"

namespace quarnel::core {

// Moves `picture` into `text` as a one-glyph image span on the first line it sits in (its bottom
// within half its height of the line's bottom; a picture taller than 1.8 lines only when
// `target` is given, text stands on both sides and the picture is at most 2.2 lines tall and
// wide: it is then shrunk to 1.5 lines and re-seated on the line). The picture goes to the end of
// `target`, or of the text's own inline pictures when `target` is null. Decides before changing
// anything: on false nothing has changed; on true `picture` is left moved-from.
bool move_image_span_to_text_object(olvan::common::TextObject& text, olvan::common::ImageObject& picture,
                                    std::vector<olvan::common::ImageObject>* target);

// Whether a visible glyph of `text` (blanks aside) has the centre of its box inside `rect`,
// looking only at the spans whose box meets `rect`.
bool text_has_visible_glyph_in_rect(const olvan::common::Rect& rect, const olvan::common::TextObject& text);

// Whether a table-of-contents entry can take `picture` between its title and its page reference:
// an entry with a page reference on one horizontal line of two or more spans (no tab stop, no
// overlay), a picture that can be written, at most 2.2 lines wide and tall, on the line's height,
// touching no visible glyph, after some of the title and before the reference.
bool catalogue_body_matches_inline_image(const olvan::common::CatalogueBody& entry,
                                         const olvan::common::ImageObject& picture);

// Moves `picture` into the one entry of `catalogue` that can take it, as an image span at the
// picture's horizontal centre on the entry's line, its foot on the line's baseline. False (nothing
// changed) when no entry or more than one can take it, or when no glyph of the line reaches the
// picture's centre; on true `picture` is left moved-from.
bool move_image_span_to_catalogue_object(olvan::common::CatalogueObject& catalogue,
                                         olvan::common::ImageObject& picture);

}  // namespace quarnel::core
