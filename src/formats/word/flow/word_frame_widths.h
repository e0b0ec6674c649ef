#pragma once
// Word's frame widths once the fonts are fitted.

#include <functional>

#include "model/page_model.h"

namespace quarnel::core {

// Width a text in a floating frame needs after fitting, from the text box's left edge: per line
// the widest of its indent (first line: the first-line indent, others: the hanging indent,
// neither below 0) plus the widths `measure` gives its runs, the right edge of each run set at
// its source start (a tab-led run on the tab stop within half a point of it), the end of the
// line walked as Word sets it (each run after the one before, a tab-led run from the first tab
// stop past that), and the source extent of the line. A run `measure` cannot size (negative, not finite) keeps its box
// width. 0 without a measure or without a valid text box.
float text_frame_required_width(const olvan::common::TextObject& text,
                                const std::function<float(const olvan::common::TextSpan&)>& measure);

// Widens a single-column floating frame to `width`, rounded up to whole twips; a narrower or
// unusable width leaves it.
void widen_single_column_text_frame(olvan::common::FatObject& frame, float width);

}  // namespace quarnel::core
