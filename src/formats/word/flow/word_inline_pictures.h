#pragma once

// Word pictures that sit on a row of text become inline pictures of that row: one image span
// per picture, standing at the picture's place between the words.

#include <vector>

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

}  // namespace quarnel::core
