#pragma once
// Word: annotation symbols drawn over a placeholder glyph of the text become inline pictures in
// the running text, in place of that glyph.

#include <cstddef>
#include <vector>

#include "model/page.h"

namespace quarnel::common {

// One text block that may take inline pictures, and the picture list that owns them (a list's
// texts share the list text's pictures).
struct DocxAnnotationTextTarget {
    olvan::common::TextObject* text = nullptr;
    std::vector<olvan::common::ImageObject>* images = nullptr;
};

// Appends the text targets of `objects` in order: text blocks, a list's texts, a table of
// contents and its entries, a table and its cells.
void collect_docx_annotation_text_targets(std::vector<olvan::common::PageObject>& objects,
                                          std::vector<DocxAnnotationTextTarget>& targets);

// True when char `index` of `span` is a placeholder glyph and the only one of the span, with at
// most blanks and controls to its left.
bool text_span_has_unique_annotation_placeholder(const olvan::common::TextSpan& span, std::size_t index);

// Each annotation picture of the page that covers exactly one placeholder glyph followed by text
// on its line replaces that glyph as an inline picture of its text block. Anything in doubt
// leaves the picture floating and the text as it was.
void inline_docx_annotation_symbol_controls(olvan::common::Page& page);

}  // namespace quarnel::common
