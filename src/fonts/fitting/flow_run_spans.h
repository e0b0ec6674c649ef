#pragma once
// The seam space of a fitted line: the one blank a line end keeps between two pieces of text,
// which takes no part in the line's ink width.

#include "model/text_object.h"

namespace font {

// A seam space: one blank the line keeps between two pieces, without a box of its own.
bool is_docx_seam_space(const olvan::common::TextSpan& span);

}  // namespace font
