// Line breaks of a paragraph: by the format's own rule when it has one, else by how far each line
// ends from its column's edge.

#include <algorithm>
#include <cmath>

#include "model/analysis_steps.h"
#include "paragraphs/text_parser.h"

namespace quarnel::core {

using olvan::common::LayoutNeeds;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;

void TextParser::parse_line_break(const Rect& column, const LayoutNeeds& needs, TextObject* text, bool table_cell) {
    if (!text || text->lines.empty()) return;
    if (needs.steps != nullptr && needs.steps->set_line_breaks(column, *text, table_cell)) return;
    auto& lines = text->lines;
    const size_t n = lines.size();
    const float w = std::max(0.001f, column.right - column.left);
    const bool narrow = (text->rect.right - text->rect.left) / w <= 0.5f;
    for (size_t i = 0; i < n; ++i) {
        const TextLine& line = lines[i];
        float g = text->horizontal_alignment == olvan::common::kAlignRight ? std::fabs(column.left - line.bbox.left)
                                                                           : std::fabs(column.right - line.bbox.right);
        if (text->horizontal_alignment == olvan::common::kAlignCenter) g *= 2.0f;
        lines[i].is_line_break = i + 1 < n && (narrow || g / w > 0.135f);
    }
}

}  // namespace quarnel::core
