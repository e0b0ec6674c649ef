#pragma once
// Fills the text-layer snapshot of a page from the engine layer.

#include "pdf/pdf_text_facts.h"

namespace quarnel::engine {
class Page;
}

namespace quarnel::base {

// The snapshot of `page`'s text layer; an unloaded page gives a snapshot with has_page false.
PdfTextPageFacts build_text_page_facts(const quarnel::engine::Page& page);

}  // namespace quarnel::base
