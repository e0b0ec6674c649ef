// Line tests of the paragraph parser: those of the line builder.

#include "layout/algorithm.h"
#include "paragraphs/text_parser_internal.h"

namespace quarnel::core::text_parser_detail {

using olvan::common::Rect;
using olvan::common::TextLine;

bool is_same_visual_line(const TextLine& a, const TextLine& b) {
    return utils::QELAlgorithm::is_same_visual_line(a, b);
}

bool source_boundary_requires_natural_wrap(const TextLine& prev, const TextLine& next, const Rect& column) {
    return utils::QELAlgorithm::source_boundary_requires_natural_wrap(prev, next, column);
}

}  // namespace quarnel::core::text_parser_detail
