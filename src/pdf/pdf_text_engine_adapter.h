#pragma once
// Fills the text-layer snapshot of a page from the engine layer.

#include "pdf/pdf_text_facts.h"

namespace quarnel::engine {
class Page;
}

namespace quarnel::base {

// The snapshot of `page`'s text layer; an unloaded page gives a snapshot with has_page false.
PdfTextPageFacts build_text_page_facts(const quarnel::engine::Page& page);

// Reading flow of the page's text: 1 when most steps from one glyph to the next within a text
// object run across the page, 2 when most run down (or up) it; 0 when there are none.
int estimate_text_flow(const PdfTextPageFacts& facts);

}  // namespace quarnel::base
