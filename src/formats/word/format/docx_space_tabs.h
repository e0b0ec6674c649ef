#pragma once
// Word: spaces the text layer generated across a picture or drawing between two pieces of a line.

namespace olvan::common {
struct Page;
}  // namespace olvan::common

namespace quarnel::conversion::docx {

// A run of spaces the text layer generated between two glyphs of a line, across a picture or
// drawing standing in the gap, becomes a tab: the spaces go and the text after them starts a span
// with one leading tab. Body, band, frame and column blocks, list, catalogue and table text alike;
// a page without pictures or drawings is left as it is.
void restore_docx_generated_space_tabs(olvan::common::Page& page);

}  // namespace quarnel::conversion::docx
