#pragma once
// Helpers of the table layout that the Word passes share.

#include <cstddef>

#include "model/page_model.h"

namespace quarnel::utils {

// Visual lines of a paragraph: its text lines (at least 1) plus the line breaks written inside
// its spans (the larger of the LF and the CR count).
std::size_t resolve_docx_visual_line_count(const olvan::common::TextObject& text);

}  // namespace quarnel::utils
