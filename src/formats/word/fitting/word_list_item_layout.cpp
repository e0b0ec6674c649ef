// Where Word puts a list item's body beside its marker, and the record of the markers the
// source shows.

#include "formats/word/fitting/word_list_item_layout.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <utility>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "layout/algorithm.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// U+3000 is tested by itself because the answer of iswspace depends on the C locale.
bool is_visible_char(int32_t cp) { return cp != 0 && cp != 0x3000 && !std::iswspace(static_cast<wint_t>(cp)); }

// The x of the first visible char of a line: its origin x, else its box left.
bool first_visible_x(const TextLine& line, float& x) {
    for (const TextSpan& s : line.spans)
        for (const Char& c : s.chars) {
            // The first visible char decides alone: if its position is not finite the line has no
            // x, and later chars are not tried.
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
    // The lead is the marker's offset from the text indent: minus the gap for a hanging marker,
    // else the tab width as a first-line indent. Marker at 72, body at 90, text indent 36 and gap
    // 18 give 18 + 36 - 18 = 36, so the stop falls on the text indent. With gap 0 and tab width 10
    // it is 18 + 36 + 10 = 64.
    const float lead = style.marker_gap == 0.0f ? style.tab_width : -style.marker_gap;
    const float v = (b - m) + style.text_indent + lead;
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

// Widens the indent but does not narrow it. With indent 18, a marker at 72 and a body at 96 give
// 24, while a body at 84 is 12 away and leaves 18. A body that does not start right of its marker
// leaves the indent as it is.
float docx_list_body_fitting_indent(const TextObject& body, const TextObject* marker, float indent) {
    float body_x = 0.0f, marker_x = 0.0f;
    if (marker != nullptr && utils::QELAlgorithm::get_first_visible_text_origin_x(body, &body_x) &&
        utils::QELAlgorithm::get_first_visible_text_origin_x(*marker, &marker_x) && body_x > marker_x) {
        indent = std::max(indent, body_x - marker_x);
    }
    return indent;
}

bool make_list_marker_evidence_span(const TextObject& marker, TextSpan& out, Rect& ink_box) {
    const TextSpan* first = nullptr;
    std::vector<Char> visible;
    Rect ink{};
    bool any_ink = false;
    for (const TextLine& line : marker.lines) {
        for (const TextSpan& span : line.spans) {
            for (const Char& c : span.chars) {
                if (utils::is_blank_code_point(c.unicode)) continue;
                if (first == nullptr) first = &span;
                visible.push_back(c);
                // A visible char without a usable box still belongs to the marker's text; it just
                // adds nothing to the ink box.
                if (!font::usable_box(c.box)) continue;
                ink = any_ink ? font::union_of(ink, c.box) : c.box;
                any_ink = true;
            }
        }
    }
    // The ink box is written even when the function returns false; `out` is left untouched in that
    // case.
    ink_box = any_ink ? ink : Rect{};
    if (first == nullptr) return false;
    out = *first;
    out.chars.clear();
    out.text.clear();
    out.overlays.clear();
    // The chars may come from several runs, so what was measured or planned for the first run
    // alone is taken off the copy; its style stays, apart from the raised and lowered flags.
    out.source_font_identity.clear();
    out.source_horizontal_scale = 100;
    out.source_font_size = out.style.font_size;
    font::reset_resolved_font_plan(out);
    out.style.superscript = false;
    out.style.subscript = false;
    out.chars = std::move(visible);
    out.bbox = font::union_of_valid_char_boxes(out.chars);
    out.char_count = static_cast<int32_t>(out.chars.size());
    out.rebuild_text();
    return true;
}

void record_docx_list_marker_evidence(const ListObject& list, std::size_t level, const TextObject& marker,
                                      float text_left, ListMarkerEvidenceMap& evidence) {
    ListMarkerGeometryEvidence record;
    if (!make_list_marker_evidence_span(marker, record.marker_span, record.marker_ink_box) ||
        !font::usable_box(record.marker_ink_box))
        return;
    // The key is the list's address, so the list must stay in place until its chain is fitted. The
    // entry is made after the marker has passed, so a rejected marker adds none; level 2 of a new
    // entry makes three vectors, the first two empty.
    auto& levels = evidence[&list];
    if (levels.size() < level + 1) levels.resize(level + 1);
    record.text_left = text_left;
    levels[level].push_back(std::move(record));
}

}  // namespace quarnel::core
