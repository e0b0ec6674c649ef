#pragma once
// Recognised characters that the document's OCR face cannot show but whose compatibility
// decomposition it can (U+2103 DEGREE CELSIUS as U+00B0 and "C") are rewritten as those units.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "model/page_model.h"

namespace quarnel::common {

// Code point -> the code points that stand in for it.
using OcrCompatibilityUnits = std::unordered_map<uint32_t, std::vector<uint32_t>>;

// Every recognised span of the page (its own span lists and every text of its blocks, bands,
// columns and frames): a char with units becomes one char per unit, its box cut into equal parts
// along the reading direction; a degree sign that follows one already written is not repeated.
// A span that changed has its font plan emptied, its text and box rebuilt. PDF text is never
// touched; an empty map changes nothing.
void normalize_page_ocr_compatibility_units(olvan::common::Page& page, const OcrCompatibilityUnits& units);

// Calls `step` on every span of the blocks: texts, list texts (the list's own, markers, bodies,
// further item texts), table-of-contents and table texts (the block's own and every entry or
// cell). An empty `step` throws std::bad_function_call.
void visit_page_object_spans(std::vector<olvan::common::PageObject>& objects,
                             const std::function<void(olvan::common::TextSpan&)>& step);

}  // namespace quarnel::common
