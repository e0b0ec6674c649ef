/*
 * Tests whether a span is one kept blank whose box has no positive width; a NaN width passes too.
 */
#include "fonts/fitting/flow_run_spans.h"

#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::TextSpan;

bool is_docx_seam_space(const TextSpan& span) {
    if (span.chars.size() != 1) return false;
    const Char& c = span.chars.front();
    return quarnel::utils::is_text_blank_code_point(c.unicode) && c.keep && !(c.box.right - c.box.left > 0.0f);
}

}  // namespace font
