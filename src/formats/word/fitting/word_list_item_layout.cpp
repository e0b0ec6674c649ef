// Where Word puts a list item's body beside its marker.

#include "formats/word/fitting/word_list_item_layout.h"

#include <cmath>
#include <cwctype>

#include "model/text_object.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool is_visible_char(int32_t cp) { return cp != 0 && cp != 0x3000 && !std::iswspace(static_cast<wint_t>(cp)); }

// The x of the first visible char of a line: its origin x, else its box left.
bool first_visible_x(const TextLine& line, float& x) {
    for (const TextSpan& s : line.spans)
        for (const Char& c : s.chars) {
            if (!is_visible_char(c.unicode)) continue;
            x = std::isfinite(c.origin.x) ? c.origin.x : c.box.left;
            return std::isfinite(x);
        }
    return false;
}

}  // namespace

float resolve_docx_list_item_body_tab_stop(const ListObject& list, std::size_t i, const ListLevelStyle& style) {
    if (i >= list.item_texts.size() || i >= list.marker_texts.size()) return 0.0f;
    const TextObject& marker = list.marker_texts[i];
    const TextObject& body = list.item_texts[i];
    if (marker.lines.empty() || body.lines.empty()) return 0.0f;
    float m = 0.0f, b = 0.0f;
    if (!first_visible_x(marker.lines.front(), m) || !first_visible_x(body.lines.front(), b)) return 0.0f;
    const float lead = style.marker_gap == 0.0f ? style.tab_width : -style.marker_gap;
    const float v = (b - m) + style.text_indent + lead;
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

}  // namespace quarnel::core
