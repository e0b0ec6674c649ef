#pragma once
// Word's frame widths once the fonts are fitted.

#include <functional>

#include "model/font_info.h"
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

// Source width of a run as the source sets it in `face` (null: no face): 0 for a seam space;
// the measured width, the wider of all glyphs and of the non-blank glyphs; else the face's
// nominal width at the source scale; 0 when none is positive.
float source_span_layout_width(const olvan::common::TextSpan& span, const olvan::common::FontInfo* face);

// A list in a box of its own is widened to the width its bodies need in the fitted fonts
// (`text_width`: a body's width from its text box's left edge), each from where it starts in the
// box, so that no body line wraps in Word. Unless a body is centred or set to the right, the box
// also takes the slack a lone line's frame takes (a body fitted to its source width wraps in the
// reader once it comes out a hair wider than its box); a body that wraps keeps its measure through
// a right indent of that slack, so that none of its lines takes in a word of the next.
void widen_docx_boxed_list(olvan::common::ListObject& list,
                           const std::function<float(const olvan::common::TextObject&)>& text_width);

// The width the source lines of a single-column frame's paragraphs need: per line its indent
// (first line: the first-line indent, others: the hanging indent) and its ink width, or without
// one the source widths of its runs in the faces `source_face` gives them.
float docx_single_column_frame_source_width(
    const olvan::common::FatObject& frame,
    const std::function<const olvan::common::FontInfo*(const olvan::common::TextSpan&)>& source_face);

// The width a single-column frame is widened to once its texts are fitted: the widest of
// `source_width` and of each text's (paragraphs and list items) `text_width` from where it starts
// in the frame, plus a lone line's slack when the frame holds only texts and lists. A text that
// wraps, is centred, set to the right or justified over several lines keeps its measure: its
// right indent grows by what the frame gains.
float docx_single_column_frame_required_width(olvan::common::FatObject& frame, float source_width,
                                              const std::function<float(const olvan::common::TextObject&)>& text_width);

}  // namespace quarnel::core
