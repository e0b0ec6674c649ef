// Tests that decide whether two text blocks of a page continue each other: edge chars and lines,
// block classification, style agreement and the continuation tests between two blocks.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "layout/algorithm_internal.h"
#include "model/page_model.h"
#include "utils/string_utils.h"

namespace quarnel::utils {

using detail::upper_median;
using olvan::common::Char;
using olvan::common::PageObject;
using olvan::common::PathObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool is_visible(const Char& c) { return !is_blank_code_point(c.unicode); }

// The non-empty spans half of this test matters to callers: is_vertical_text_object_for_merge
// reads spans.front() straight after it, which would be undefined on an empty vector.
bool is_valid_line(const TextLine& line) { return line.bbox.is_valid() && !line.spans.empty(); }

bool is_latin_letter(int32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x00C0 && c <= 0x017F);
}

// Horizontal unless the box is a tall narrow box of some size.
bool is_horizontal_box(const Rect& r) {
    const float w = r.width(), h = r.height();
    // Both conditions must hold for a box to count as vertical. A 12 by 40 box has ratio 0.3 and
    // is vertical; an 8 by 40 box is narrower than 10 and stays horizontal, so a line holding one
    // thin glyph isn't taken for vertical text. Zero or negative sizes also come out horizontal,
    // which keeps the division from being reached with h at zero.
    return !(w > 0.0f && h > 0.0f && std::min(w, h) >= 10.0f && w / h <= 0.625f);
}

// An id or paint order of 0 never matches, not even another 0, so two chars that both lack source
// data are not treated as coming from one source object.
bool same_source(const Char& a, const Char& b) {
    return a.source_object_id != 0 && a.source_object_id == b.source_object_id && a.source_paint_order != 0 &&
           a.source_paint_order == b.source_paint_order;
}

bool is_finite(float v) { return std::isfinite(v); }

std::wstring strip_wide(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != 0x09 && c != 0x0A && c != 0x0D && c != 0x20 && c != 0x3000) out.push_back(c);
    return out;
}

bool is_vertical_punctuation_code(wchar_t c) { return (c >= 0x300A && c <= 0x300F) || (c >= 0xFE41 && c <= 0xFE44); }

// The char and its span's font size of the first (last) visible char of a span.
const Char* span_edge_visible_char(const TextSpan& span, bool last) {
    if (last) {
        for (auto it = span.chars.rbegin(); it != span.chars.rend(); ++it)
            if (is_visible(*it)) return &*it;
    } else {
        for (const Char& c : span.chars)
            if (is_visible(c)) return &c;
    }
    return nullptr;
}

// A block with no representative span is incompatible with everything. Font names are compared
// only when both are present, so an unnamed font never blocks a match and the font sizes alone
// decide.
bool styles_compatible(const TextObject& a, const TextObject& b, bool compare_font_names) {
    const TextSpan* sa = get_representative_span(a);
    const TextSpan* sb = get_representative_span(b);
    if (!sa || !sb) return false;
    if (!span_font_sizes_compatible(*sa, *sb)) return false;
    if (compare_font_names && !sa->style.font_name.empty() && !sb->style.font_name.empty() &&
        sa->style.font_name != sb->style.font_name)
        return false;
    return true;
}

}  // namespace

// --- Text, chars and lines at the edges of a block ---

std::string normalized_object_text(const TextObject& block) {
    // Only ASCII whitespace is dropped, byte by byte. That can't damage UTF-8, because the bytes
    // of a multi-byte sequence are all 0x80 or above. The ideographic space U+3000 survives here,
    // unlike in normalized_object_wtext.
    std::string out;
    for (char c : block.get_text(false))
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') out.push_back(c);
    return out;
}

std::wstring normalized_object_wtext(const TextObject& block) { return strip_wide(block.get_wtext(false)); }

// Spans holding only blanks are passed over, so the result may lie in a later span than the first.
// The pointer refers into the line's own storage and lasts only as long as its spans and chars are
// left unchanged; null means the line has no visible char.
const Char* first_visible_char(const TextLine& line) {
    for (const TextSpan& s : line.spans)
        if (const Char* c = span_edge_visible_char(s, false)) return c;
    return nullptr;
}

const Char* last_visible_char(const TextLine& line) {
    for (auto it = line.spans.rbegin(); it != line.spans.rend(); ++it)
        if (const Char* c = span_edge_visible_char(*it, true)) return c;
    return nullptr;
}

const TextSpan* first_visible_span(const TextLine& line) {
    for (const TextSpan& s : line.spans)
        if (span_edge_visible_char(s, false)) return &s;
    return nullptr;
}

const TextSpan* last_visible_span(const TextLine& line) {
    // Asking for the first visible char is enough even though the search runs backwards: a span
    // has a first visible char exactly when it has a last one.
    for (auto it = line.spans.rbegin(); it != line.spans.rend(); ++it)
        if (span_edge_visible_char(*it, false)) return &*it;
    return nullptr;
}

const TextLine* first_valid_text_line(const TextObject& block) {
    for (const TextLine& l : block.lines)
        if (is_valid_line(l)) return &l;
    return nullptr;
}

const TextLine* last_valid_text_line(const TextObject& block) {
    for (auto it = block.lines.rbegin(); it != block.lines.rend(); ++it)
        if (is_valid_line(*it)) return &*it;
    return nullptr;
}

// Picks the first span in reading order of storage that has chars and a valid box. The chars may
// all be blank, and the line's own box isn't checked, so this span need not belong to
// first_valid_text_line.
const TextSpan* get_representative_span(const TextObject& block) {
    for (const TextLine& l : block.lines)
        for (const TextSpan& s : l.spans)
            if (!s.chars.empty() && s.bbox.is_valid()) return &s;
    return nullptr;
}

bool is_continuable_line_end(wchar_t c) {
    // Sentence enders and colons, in ASCII and full-width form plus the ideographic full stop,
    // close a line. Commas, semicolons, closing brackets, letters and digits all leave it open to
    // continuation.
    switch (static_cast<uint32_t>(c)) {
        case '!':
        case '.':
        case ':':
        case '?':
        case 0xFF01:
        case 0xFF1A:
        case 0xFF1F:
        case 0x3002:
            return false;
        default:
            return true;
    }
}

// Digits and punctuation give false; only letters in the ranges of is_latin_letter count.
bool QELAlgorithm::is_space_delimited_character(wchar_t c) { return is_latin_letter(static_cast<int32_t>(c)); }

float representative_text_font_size(const TextObject& block) {
    std::vector<float> sizes;
    for (const TextLine& l : block.lines)
        for (const TextSpan& s : l.spans)
            if (!s.chars.empty() && s.style.font_size > 0.0f) sizes.push_back(s.style.font_size);
    return upper_median(sizes);
}

// Takes the largest of the box height, every span's font size and every span's line height. A box
// of 11 with size 12 and line height 14 gives 14. An invalid box counts as 0, leaving the style
// values to decide.
float source_text_line_height(const TextLine& line) {
    float h = line.bbox.is_valid() ? line.bbox.height() : 0.0f;
    for (const TextSpan& s : line.spans) {
        h = std::max(h, s.style.font_size);
        if (s.style.line_height > 0.0f && s.style.line_height > h) h = s.style.line_height;
    }
    return h;
}

// Extends the right edge of the last visible char over the blanks that follow it, across span
// borders, so trailing spaces count as occupied width. The char is found by address, so it must be
// an element of this very line; a copy would never be matched and only its own edge would come
// back.
float inline_text_right_edge(const TextLine& line, const Char& last) {
    float edge = last.box.is_valid() ? last.box.right : line.bbox.right;
    bool after = false;
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            if (!after) {
                if (&c == &last) after = true;
                continue;
            }
            // Null code points are skipped before the blank test, so they neither widen the edge
            // nor end the scan.
            if (c.unicode == 0) continue;
            if (is_blank_code_point(c.unicode)) {
                if (is_finite(c.box.left) && is_finite(c.box.right) && c.box.left < c.box.right)
                    edge = std::max(edge, c.box.right);
                continue;
            }
            return edge;
        }
    }
    return edge;
}

bool line_has_wide_source_fragment_gap(const TextLine& line) {
    const Char* prev = nullptr;
    float prev_size = 0.0f;
    for (const TextSpan& s : line.spans) {
        const Char* first = span_edge_visible_char(s, false);
        const Char* last = span_edge_visible_char(s, true);
        const float size = s.style.font_size;
        if (first && prev && prev->box.is_valid() && first->box.is_valid()) {
            const float m = std::max(size, prev_size);
            // The gap must exceed the larger of the two font sizes. Between spans of size 10 and
            // 12, a gap of 13 counts and a gap of exactly 12 doesn't. The same-source test limits
            // this to pieces of one source object that were set far apart.
            if (m > 0.0f && first->box.left - prev->box.right > m && same_source(*prev, *first)) return true;
        }
        // A span without visible chars leaves prev as it was, so the gap is measured across blank
        // spans rather than up to them.
        if (last) {
            prev = last;
            prev_size = size;
        }
    }
    return false;
}

// --- Line and block measurements ---

bool source_line_box_scales_are_compatible(const TextLine& a, const TextLine& b) {
    const float ha = a.bbox.bottom - a.bbox.top;
    if (!is_finite(ha)) return true;
    const float hb = b.bbox.bottom - b.bbox.top;
    // Heights that can't be measured count as compatible, so missing geometry alone never keeps
    // two lines apart.
    if (!is_finite(hb) || ha <= 0.0f || hb <= 0.0f) return true;
    // The smaller height must be at least three quarters of the larger. Heights 9 and 12 pass with
    // 36 >= 36; 8 and 12 fail with 32 < 36. Multiplying instead of dividing keeps the test
    // symmetric.
    return 4.0f * std::min(ha, hb) >= 3.0f * std::max(ha, hb);
}

// Joins the ink boxes of all OCR lines that the spans refer to. Spans with id 0, ids missing from
// the map and invalid boxes are left out; nullopt means none contributed.
std::optional<Rect> source_line_ink_rect(const TextLine& line, const OcrLineInkMap* ink) {
    if (!ink) return std::nullopt;
    Rect out;
    bool any = false;
    for (const TextSpan& s : line.spans) {
        if (s.ocr_line_id == 0) continue;
        const auto it = ink->find(s.ocr_line_id);
        if (it == ink->end() || !it->second.is_valid()) continue;
        out.union_rect(it->second, false);
        any = true;
    }
    if (!any) return std::nullopt;
    return out;
}

std::optional<bool> source_line_ink_scales_are_compatible(const TextLine& a, const TextLine& b,
                                                          const OcrLineInkMap* ink) {
    const auto ra = source_line_ink_rect(a, ink);
    const auto rb = source_line_ink_rect(b, ink);
    // Unlike the box version, unknown heights yield nullopt rather than true, so the caller can
    // tell "no ink data" from a real verdict and choose its own fallback.
    if (!ra || !rb) return std::nullopt;
    const float ha = ra->bottom - ra->top, hb = rb->bottom - rb->top;
    if (!is_finite(ha) || !is_finite(hb) || ha <= 0.0f || hb <= 0.0f) return std::nullopt;
    return 4.0f * std::min(ha, hb) >= 3.0f * std::max(ha, hb);
}

float text_line_advance(const TextLine& prev, const TextLine& next) {
    float yp = 0.0f, yn = 0.0f;
    bool bp = false, bn = false;
    // Baselines are used only when both lines have them; subtracting a baseline from a position
    // obtained another way would mix two reference points. Otherwise the box tops are compared.
    // The result is negative when next lies above prev.
    if (get_spans_axis_y(prev.spans, prev.bbox, &yp, &bp) && get_spans_axis_y(next.spans, next.bbox, &yn, &bn) && bp &&
        bn)
        return yn - yp;
    return next.bbox.top - prev.bbox.top;
}

float median_line_advance(const TextObject& block) {
    std::vector<float> tops, axes;
    for (const TextLine& l : block.lines) {
        if (!l.bbox.is_valid()) continue;
        tops.push_back(l.bbox.top);
        float y = 0.0f;
        bool from_baselines = false;
        if (get_spans_axis_y(l.spans, l.bbox, &y, &from_baselines) && from_baselines) axes.push_back(y);
    }
    if (tops.size() < 2) return 0.0f;
    // Baselines replace the tops only if every valid line supplied one, because a partial set
    // would skip lines and make some steps look twice as large.
    std::vector<float>& values = axes.size() == tops.size() ? axes : tops;
    std::sort(values.begin(), values.end());
    std::vector<float> diffs;
    // Lines at the same height give a zero step, which is dropped. Sorted values 100, 112, 112,
    // 124 leave the steps 12 and 12, so fragments on one row don't pull the median down.
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] - values[i - 1] > 0.0f) diffs.push_back(values[i] - values[i - 1]);
    return upper_median(diffs);
}

// Measures the smallest piece that could have moved up to the previous line: a whole word if the
// line starts with a Latin letter, otherwise a single char. Returns 0 when no positive width can
// be found, which source_boundary_requires_natural_wrap treats as unknown.
float first_source_wrap_unit_advance(const TextLine& line) {
    const Char* head = nullptr;
    bool latin = false, spaced = false;
    float edge = 0.0f;
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            const int32_t u = c.unicode;
            if (u == 0 || u == 0x09 || u == 0x0A || u == 0x0D) continue;
            const bool space = is_blank_code_point(u);
            if (!head) {
                if (space) continue;
                head = &c;
                latin = is_latin_letter(u);
                if (c.box.is_valid()) edge = c.box.right;
                spaced = false;
                continue;
            }
            if (space) {
                spaced = true;
                continue;
            }
            if (latin && !spaced) {
                // Inside the first Latin word only the right edge grows. Any non-blank char counts
                // as part of the word, including digits and hyphens, until a blank has been seen.
                if (c.box.is_valid()) edge = std::max(edge, c.box.right);
                continue;
            }
            // The distance runs from origin to origin, so it includes the space after a Latin
            // word. With the first word starting at 100 and the second at 125, the advance is 25.
            if (is_finite(c.origin.x) && is_finite(head->origin.x) && c.origin.x > head->origin.x)
                return c.origin.x - head->origin.x;
            break;  // the rest of this span is passed over
        }
    }
    // Reached when no second unit was measured, for instance on a line with one word; the width
    // then runs to the right edge recorded so far.
    if (head && is_finite(head->origin.x) && is_finite(edge) && head->origin.x < edge) return edge - head->origin.x;
    return 0.0f;
}

// --- Block classification ---

bool is_vertical_punctuation_object(const TextObject& block) {
    std::wstring text;
    try {
        text = StringUtils::utf8_to_wide(normalized_object_text(block));
    } catch (const std::range_error&) {
        text.clear();
    }
    if (text.size() == 1 && is_vertical_punctuation_code(text[0])) return true;
    // The second attempt also catches a bracket padded with U+3000, which the narrow text still
    // counts as an extra char.
    text = normalized_object_wtext(block);
    return text.size() == 1 && is_vertical_punctuation_code(text[0]);
}

bool is_vertical_text_object_for_merge(const PageObject& object) {
    const TextObject* block = object.get_text();
    if (!block || block->lines.empty() || std::fabs(block->text_angle) > olvan::common::kAngleTolerance) return false;
    int counted = 0, votes = 0;
    for (const TextLine& l : block->lines) {
        if (!is_valid_line(l)) continue;
        ++counted;
        const int32_t dir = l.spans.front().direction;
        // The first span's direction speaks for the whole line: 2 votes vertical, 1 votes against,
        // and any other value leaves it to the box shape.
        if (dir == 2 || (dir != 1 && !is_horizontal_box(l.bbox))) ++votes;
    }
    // A tie counts as vertical: 2 votes out of 4 lines pass with 4 >= 4. A block without valid
    // lines never does.
    return counted > 0 && 2 * votes >= counted;
}

bool is_docx_horizontal_flow_candidate(const PageObject& object, bool* has_ocr) {
    if (has_ocr) *has_ocr = false;
    const TextObject* block = object.get_text();
    if (object.type != olvan::common::kParagraph || !block || block->lines.empty() ||
        std::fabs(block->text_angle) > olvan::common::kAngleTolerance || !block->tab_stops.empty())
        return false;
    bool ocr = false, native = false;
    int counted = 0, horizontal = 0;
    for (const TextLine& l : block->lines) {
        if (!is_valid_line(l)) continue;
        for (const TextSpan& s : l.spans) {
            // An OCR span counts even if it has no visible chars, while a native span must show at
            // least one, so blank native filler doesn't make an OCR block look mixed.
            if (is_ocr_span(s))
                ocr = true;
            else if (span_edge_visible_char(s, false))
                native = true;
        }
        // The flags carry over from line to line, so OCR text in one line and native text in
        // another also rejects the block. In that case has_ocr stays false, as it does for the
        // earlier rejections.
        if (ocr && native) return false;
        ++counted;
        if (is_horizontal_box(l.bbox)) ++horizontal;
    }
    if (has_ocr) *has_ocr = ocr;
    // Every valid line has to be horizontal; a single vertical one is enough to refuse. has_ocr
    // has been filled in by then, even if the answer is false.
    return counted > 0 && horizontal == counted;
}

// --- Style agreement ---

bool vertical_object_styles_are_compatible(const TextObject& a, const TextObject& b) {
    return styles_compatible(a, b, true);
}

bool horizontal_flow_styles_are_compatible(const TextObject& a, const TextObject& b, bool compare_font_names) {
    return styles_compatible(a, b, compare_font_names);
}

bool vertical_objects_share_column(const TextObject& a, const TextObject& b) {
    const float w = std::max(a.rect.width(), b.rect.width());
    // Both tolerances grow with the wider block but have a floor for narrow columns. At width 20
    // the overlap tolerance is 4, since 0.15 * 20 is only 3, and the centers may differ by up to
    // 11.
    const float t = std::max(0.15f * w, 4.0f);
    if (a.rect.is_overlap_on_x(b.rect, t)) return true;
    return std::max(0.55f * w, 10.0f) >= std::fabs(a.rect.center_x() - b.rect.center_x());
}

// --- Continuation tests ---

bool QELAlgorithm::source_boundary_requires_natural_wrap(const TextLine& prev, const TextLine& next,
                                                         const Rect& column) {
    const Char* p1 = first_visible_char(prev);
    const Char* pl = last_visible_char(prev);
    const Char* n1 = first_visible_char(next);
    const float u = first_source_wrap_unit_advance(next);
    if (!p1 || !pl || !n1 || !column.is_valid() || !prev.bbox.is_valid() || !(u > 0.0f) || !is_finite(p1->origin.x))
        return false;
    float extra = 0.0f;
    // Text that doesn't start with a Latin letter gets extra slack of at least one more unit, or
    // the width of the previous line's last char if larger. Such lines can break after almost any
    // char, so they may end a little short of the column edge.
    if (!is_latin_letter(n1->unicode)) extra = pl->box.is_valid() ? std::max(u, pl->box.width()) : 0.0f;
    const float available = column.right - p1->origin.x;
    const float used = prev.bbox.right - p1->origin.x;
    if (!(available > 0.0f) || !(used > 0.0f)) return false;
    // True when the next line's first unit wouldn't have fitted. With 400 available and 380 used,
    // a Latin word of 30 gives 400 < 410, a natural wrap; a word of 15 would have fitted, which
    // suggests a deliberate break.
    return available < used + u + extra;
}

bool source_paint_order_continues(const TextLine& prev, const TextLine& next) {
    const Char* l = last_visible_char(prev);
    const Char* f = first_visible_char(next);
    if (!l || !f || l->source_object_id == 0 || f->source_object_id == 0 || l->source_paint_order == -1 ||
        f->source_paint_order == -1)
        return false;
    // The orders must be direct neighbors: 7 followed by 8 continues, while 7 followed by 7 or 9
    // doesn't. The object ids only have to be non-zero; they are not compared with each other.
    return f->source_paint_order == l->source_paint_order + 1;
}

bool is_ocr_hanging_indent_continuation(const TextLine& prev, const TextLine& next, const Rect& column, float s) {
    if (!prev.bbox.is_valid() || !next.bbox.is_valid() || !column.is_valid() || !(s > 0.0f)) return false;
    // For s = 10 the next line must be indented by at least 3.5, prev may start at most 10 right
    // of the column edge and next at most 25. The upper limits keep a line from a separate,
    // further indented block from passing.
    return next.bbox.left - prev.bbox.left >= std::max(0.35f * s, 1.5f) && prev.bbox.left <= column.left + s &&
           next.bbox.left <= column.left + 2.5f * s;
}

bool is_native_first_line_indent_continuation(const TextObject& first_block, const TextLine& prev, const TextLine& next,
                                              const Rect* column, float s) {
    if (!column || !column->is_valid() || !(s > 0.0f)) return false;
    // Only a block of exactly one line can be an indented first line; with more lines its left
    // edge would already show the body's position.
    if (first_block.lines.size() != 1 || !is_valid_line(first_block.lines.front())) return false;
    if (!prev.bbox.is_overlap_on_x(next.bbox, 0.0f)) return false;
    if (!(prev.bbox.left - next.bbox.left >= std::max(0.35f * s, 1.5f))) return false;
    // The next line has to sit on the column's left edge within a small tolerance. For s = 10,
    // prev starts at least 3.5 to its right and next lies within 4 of the edge.
    if (!(std::max(0.4f * s, 1.0f) >= std::fabs(next.bbox.left - column->left))) return false;
    if (!source_paint_order_continues(prev, next)) return false;
    return QELAlgorithm::source_boundary_requires_natural_wrap(prev, next, *column);
}

bool vertically_ruled_text_band_encloses(const TextLine& prev, const TextLine& next,
                                         const std::vector<const PathObject*>* paths) {
    if (!paths || paths->empty()) return false;
    struct Band {
        const Char* lo = nullptr;
        const Char* hi = nullptr;
    };
    // Finds the leftmost and rightmost positioned chars over all spans, so the result doesn't
    // depend on the spans being stored from left to right.
    auto band_of = [](const TextLine& line) {
        Band b;
        for (const TextSpan& s : line.spans) {
            const Char* lo = positioned_edge_char(s, false);
            const Char* hi = positioned_edge_char(s, true);
            if (lo && (!b.lo || lo->box.left < b.lo->box.left)) b.lo = lo;
            if (hi && (!b.hi || hi->box.right > b.hi->box.right)) b.hi = hi;
        }
        return b;
    };
    const Band bp = band_of(prev), bn = band_of(next);
    if (!bp.lo || !bp.hi || !bn.lo || !bn.hi) return false;
    const float right_edge = std::max(bp.hi->box.right, bn.hi->box.right);
    const float left_edge = std::min(bp.lo->box.left, bn.lo->box.left);
    const float cy_prev = prev.bbox.center_y(), cy_next = next.bbox.center_y();
    bool right_rule = false, left_rule = false;
    for (const PathObject* path : *paths) {
        if (!path || path->line_segment_type() != olvan::common::kSegmentVertical) continue;
        const auto pts = path->line_segment_endpoints();
        if (pts.size() < 2) continue;
        const float y0 = std::min(pts[0].y, pts[1].y), y1 = std::max(pts[0].y, pts[1].y);
        // One rule must reach past the vertical centers of both lines; two shorter rules, each
        // beside one line, don't count.
        if (!(y0 <= cy_prev && cy_prev <= y1 && y0 <= cy_next && cy_next <= y1)) continue;
        const float x = (pts[0].x + pts[1].x) * 0.5f;
        const float h = std::max(path->line_width, 0.0f) * 0.5f;
        // Half the stroke width is taken off, so the text must clear the inked edge of the rule,
        // not just its center line. Touching it is still accepted. The left and right rules may
        // come from any two paths, in either order.
        if (right_edge <= x - h) right_rule = true;
        if (x + h <= left_edge) left_rule = true;
        if (right_rule && left_rule) return true;
    }
    return false;
}

bool vertical_path_separates(const Char& a, const Char& b, const std::vector<const PathObject*>* paths) {
    if (!paths) return false;
    // Null entries are skipped, and the first path for which the single-path overload reports a
    // separation settles the result.
    for (const PathObject* p : *paths)
        if (p && vertical_path_separates(a, b, *p)) return true;
    return false;
}

bool QELAlgorithm::is_same_visual_line(const TextLine& a, const TextLine& b) {
    // Rows are compared with the help of their spans only if both lines are flagged horizontal;
    // any other pair is judged by the boxes alone.
    if (a.is_horizon && b.is_horizon) return is_same_horizontal_visual_row(a.spans, a.bbox, b.spans, b.bbox);
    return is_same_line(a.bbox, b.bbox, false);
}

}  // namespace quarnel::utils
