#pragma once
// Word: annotation symbols drawn over a placeholder glyph of the text become inline pictures in
// the running text, in place of that glyph.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The medians of a run's glyphs that show and have a baseline and a height: ascent, descent,
// baseline y and glyph height (ascent less descent), with how many glyphs counted. None without
// such a glyph.
struct AnnotationLabelMetrics {
    float ascent = 0.0f;
    float descent = 0.0f;
    float baseline = 0.0f;
    float glyph_height = 0.0f;
    int32_t glyph_count = 0;
};
std::optional<AnnotationLabelMetrics> annotation_label_metrics(const olvan::common::TextSpan& span);

// A run that takes a place on its line: a valid box, and a picture or some glyph that shows.
bool is_docx_annotation_line_positioned_token(const olvan::common::TextSpan& span);

// Each annotation picture of the page that covers exactly one placeholder glyph followed by text
// on its line replaces that glyph as an inline picture of its text block. The text cut off after
// the glyph takes a size that fits its own glyphs when the glyph's run set it otherwise, and a
// space run keeps the source gap between the picture and that text. Anything in doubt leaves
// the picture floating and the text as it was.
void inline_docx_annotation_symbol_controls(olvan::common::Page& page);

}  // namespace quarnel::common
