// Line tests of the paragraph parser.

#include <algorithm>
#include <cmath>

#include "layout/qel_algorithm.h"
#include "paragraphs/text_parser_internal.h"

namespace quarnel::core::text_parser_detail {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

const Char* first_visible(const TextLine& line) {
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            if (!utils::is_blank_code_point(c.unicode)) return &c;
        }
    }
    return nullptr;
}

const Char* last_visible(const TextLine& line) {
    for (auto s = line.spans.rbegin(); s != line.spans.rend(); ++s) {
        for (auto c = s->chars.rbegin(); c != s->chars.rend(); ++c) {
            if (!utils::is_blank_code_point(c->unicode)) return &*c;
        }
    }
    return nullptr;
}

// Width the first word of a line needs (its first char in scripts without spaces).
float first_source_wrap_unit_advance(const TextLine& line) {
    const Char* head = nullptr;
    bool latin = false, spaced = false;
    float edge = 0.0f;
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            const int32_t u = c.unicode;
            if (u == 0x00 || u == 0x09 || u == 0x0A || u == 0x0D) continue;
            const bool space = utils::is_blank_code_point(u);
            if (!head) {
                if (space) continue;
                head = &c;
                latin = is_space_delimited_character(u);
                if (c.box.is_valid()) edge = c.box.right;
                continue;
            }
            if (space) {
                spaced = true;
                continue;
            }
            if (latin && !spaced) {
                if (c.box.is_valid()) edge = std::max(edge, c.box.right);
                continue;
            }
            if (std::isfinite(c.origin.x) && std::isfinite(head->origin.x) && c.origin.x > head->origin.x) {
                return c.origin.x - head->origin.x;
            }
            break;  // pass over the rest of this span
        }
    }
    if (head && std::isfinite(head->origin.x) && std::isfinite(edge) && head->origin.x < edge) {
        return edge - head->origin.x;
    }
    return 0.0f;
}

}  // namespace

bool is_space_delimited_character(int32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x17F);
}

bool is_same_visual_line(const TextLine& a, const TextLine& b) {
    if (a.is_horizon && b.is_horizon) return utils::is_same_horizontal_visual_row(a.spans, a.bbox, b.spans, b.bbox);
    return utils::QELAlgorithm::is_same_line(a.bbox, b.bbox, false);
}

bool source_boundary_requires_natural_wrap(const TextLine& prev, const TextLine& next, const Rect& column) {
    const Char* p1 = first_visible(prev);
    const Char* pl = last_visible(prev);
    const Char* n1 = first_visible(next);
    const float u = first_source_wrap_unit_advance(next);
    if (!p1 || !pl || !n1 || !column.is_valid() || !prev.bbox.is_valid() || !(u > 0.0f) ||
        !std::isfinite(p1->origin.x)) {
        return false;
    }
    float extra = 0.0f;
    if (!is_space_delimited_character(n1->unicode)) extra = pl->box.is_valid() ? std::max(u, pl->box.width()) : 0.0f;
    const float available = column.right - p1->origin.x;
    const float used = prev.bbox.right - p1->origin.x;
    if (!(available > 0.0f) || !(used > 0.0f)) return false;
    return available < used + u + extra;
}

}  // namespace quarnel::core::text_parser_detail
