/*
 * Joins neighbouring text objects of a page into larger blocks, in separate passes for vertical
 * columns, pieces of one line, rows of a column and lines of a paragraph. In each merging pass a
 * test per object picks candidates, a pair test weighs geometry, style and source, and the closest
 * match is merged into the object that stays while the other is erased. The passes repeat until no
 * pair fits, since a merged block can reach a neighbour its parts could not. They change the
 * caller's vector, so indices and pointers into it do not survive a call. Title demotion changes
 * types and merges nothing.
 */
#include "composition/text_object_merges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "lists/list_utils.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// An id or paint order of 0 counts as unknown, so two glyphs that both carry 0 are not taken as
// one source.
bool same_source(const Char& a, const Char& b) {
    return a.source_object_id != 0 && a.source_object_id == b.source_object_id && a.source_paint_order != 0 &&
           a.source_paint_order == b.source_paint_order;
}

// A missing span counts as size 0, which leaves the fixed minimum distances of the vertical test
// in force.
float span_size(const TextSpan* s) { return s ? s->style.font_size : 0.0f; }

bool is_script(const TextSpan& s) { return s.style.superscript || s.style.subscript; }

// A sibling of `s` in its line that stands on one row with `other` while `s` is its script.
bool sibling_bridges(const TextLine& line, const TextSpan& s, const TextSpan& other) {
    for (const TextSpan& q : line.spans) {
        if (&q == &s) continue;
        // Take "x" with a raised "2" followed by "+": the "2" is not on the row of the "+", but
        // its sibling "x" is, so the pair may still join. `s` must be an element of `line` itself,
        // as it is skipped by address.
        if (((is_script(s) && !is_script(q)) || spans_have_inline_script_relationship(s, q)) &&
            is_same_horizontal_visual_row(q, other))
            return true;
    }
    return false;
}

// Two answers in one call: `ok` says whether the object is a candidate for horizontal flow at all,
// the return value whether its text was recognised. Callers here take the pair tests further only
// once `ok` is true.
bool has_ocr_flag(const PageObject& o, bool* ok) {
    bool ocr = false;
    *ok = is_docx_horizontal_flow_candidate(o, &ocr);
    return ocr;
}

// Distance from line `l` down to line `f`, positive when `f` is lower. It is measured between the
// text axes when both lines yield one, else between the box tops; mixing an axis with a box top
// would skew the result.
bool axis_advance(const TextLine& l, const TextLine& f, float* out) {
    float yl = 0.0f, yf = 0.0f;
    bool bl = false, bf = false;
    if (get_spans_axis_y(l.spans, l.bbox, &yl, &bl) && get_spans_axis_y(f.spans, f.bbox, &yf, &bf) && bl && bf) {
        *out = yf - yl;
        return true;
    }
    *out = f.bbox.top - l.bbox.top;
    return true;
}

// Blanks, commas and dashes are included so that "12-14, 20" is skipped as one page reference,
// together with the blank between it and the leader.
bool is_page_number_char(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L',' || c == L'-' || c == 0x2013 || c == L' ' || c == 0xA0;
}

}  // namespace

// A line of an index or a contents list that ends its entry: the next line starts another.
bool ends_with_leader_and_page_number(const TextLine& line) {
    // Works backwards from the line end: trailing blanks, then the page reference, then the
    // leader. "Scope .... 12" loses " 12" and counts four dots, so it ends an entry; "version 1.2"
    // loses "2", counts one dot, stops at the "1" and does not.
    const std::wstring t = line.get_wtext();
    std::size_t i = t.size();
    while (i > 0 && (t[i - 1] == L' ' || t[i - 1] == 0xA0 || t[i - 1] == L'\t')) --i;
    // Without a digit at the very end there is no page number, so a sentence closing with "..." is
    // not mistaken for an entry.
    if (i == 0 || t[i - 1] < L'0' || t[i - 1] > L'9') return false;
    while (i > 0 && is_page_number_char(t[i - 1])) --i;
    int dots = 0;
    for (; i > 0; --i) {
        const wchar_t c = t[i - 1];
        if (c == L'.') {
            ++dots;
        } else if (c == 0x2026) {
            // An ellipsis character stands for three dots, so a single one is already enough for a
            // leader.
            dots += 3;
        } else if (c != L' ' && c != 0xA0) {
            break;
        }
    }
    return dots >= 2;
}

// The order of the arguments does not matter: upper and lower are found from the rectangles. A
// negative number or a type of 0 is treated as unset and conflicts with nothing; two set values
// must agree.
bool should_merge_adjacent_vertical_text_objects(const PageObject& a, const PageObject& b) {
    if (a.number >= 0 && b.number >= 0 && a.number != b.number) return false;
    const TextObject* ta = a.get_text();
    const TextObject* tb = b.get_text();
    if (!ta || !tb) return false;
    const bool pa = is_vertical_punctuation_object(*ta), pb = is_vertical_punctuation_object(*tb);
    // A lone punctuation mark is let in beside real vertical text, because one glyph does not show
    // a direction of its own.
    if (!(pa || is_vertical_text_object_for_merge(a)) || !(pb || is_vertical_text_object_for_merge(b))) return false;
    if (a.type != 0 && b.type != 0 && a.type != b.type) return false;
    if (!ta->rect.is_valid() || !tb->rect.is_valid()) return false;
    if (!vertical_object_styles_are_compatible(*ta, *tb) || !vertical_objects_share_column(*ta, *tb)) return false;
    const bool punct = pa || pb;
    const float s = std::max(span_size(get_representative_span(*ta)), span_size(get_representative_span(*tb)));
    const TextObject& lower = tb->rect.top >= ta->rect.top ? *tb : *ta;
    const TextObject& upper = &lower == tb ? *ta : *tb;
    const float gap = lower.rect.top - upper.rect.bottom;
    // Punctuation may stand further off than text. At size 10 the limits are 24 and 14, where the
    // minimums rule; at size 30 they are 36 and 21. Overlapping objects have a negative gap and
    // pass.
    const float limit = punct ? std::max(1.2f * s, 24.0f) : std::max(0.7f * s, 14.0f);
    return gap <= limit;
}

// The caller passes the object that begins further left as `left`. `gap` may be null and is
// written only when the pair passes.
bool should_merge_adjacent_horizontal_inline_text_objects(const PageObject& left, const PageObject& right, float* gap,
                                                          const PathList* paths) {
    bool ok_l = false, ok_r = false;
    const bool ocr_l = has_ocr_flag(left, &ok_l), ocr_r = has_ocr_flag(right, &ok_r);
    if (!ok_l || !ok_r || ocr_l || ocr_r) return false;
    const TextObject* tl = left.get_text();
    const TextObject* tr = right.get_text();
    // From here on the text pointers are used unchecked, so the candidate test above has to keep
    // turning away objects without text.
    if (tl->lines.size() != 1 || tr->lines.size() != 1) return false;
    const TextLine& a = tl->lines.front();
    const TextLine& b = tr->lines.front();
    if (!QELAlgorithm::is_same_visual_line(a, b)) return false;
    const Char* p = last_visible_char(a);
    const Char* n = first_visible_char(b);
    const TextSpan* sp = last_visible_span(a);
    const TextSpan* sn = first_visible_span(b);
    if (!p || !n || !sp || !sn) return false;
    // The two glyphs at the seam need to share a row, be base and script of one another, or be
    // linked through a sibling span in either line.
    if (!is_same_horizontal_visual_row(*sp, *sn) && !spans_have_inline_script_relationship(*sp, *sn) &&
        !sibling_bridges(a, *sp, *sn) && !sibling_bridges(b, *sn, *sp))
        return false;
    if (vertical_path_separates(*p, *n, paths)) return false;
    const float e = inline_text_right_edge(a, *p);
    // The glyph's own box is the closer measure; the line box stands in when the glyph has none.
    const float x = n->box.is_valid() ? n->box.left : b.bbox.left;
    const float m = std::max(effective_span_font_size(*sp), effective_span_font_size(*sn));
    if (m <= 0.0f) return false;
    const float g = x - e;
    // At size 12 the pieces may overlap by 3 and stand up to 12 apart. A wider gap passes only if
    // both glyphs come from the same painted source object, which shows that they were one run.
    if (g < -0.25f * m || (g > m && !same_source(*p, *n))) return false;
    // Overlap is reported as 0, so overlapping and touching pairs rank alike when the caller looks
    // for the closest one.
    if (gap) *gap = std::max(g, 0.0f);
    return true;
}

// Finds the line of `host` that the one-line `guest` continues to the right, as a label and its
// value do. The result indexes `host`'s lines as they stand now, so it is stale after a merge.
// `gap` is written only when a line is found.
std::optional<std::size_t> find_aligned_horizontal_column_host_line(const PageObject& host, const PageObject& guest,
                                                                    const Rect& column, float* gap,
                                                                    const PathList* paths) {
    // Both centres must lie in the column, which keeps text of a neighbouring column from being
    // drawn into a row.
    if (!column.is_valid() || !column.contains(host.rect.center_x(), host.rect.center_y()) ||
        !column.contains(guest.rect.center_x(), guest.rect.center_y()))
        return std::nullopt;
    bool ok_h = false, ok_g = false;
    const bool ocr_h = has_ocr_flag(host, &ok_h), ocr_g = has_ocr_flag(guest, &ok_g);
    if (!ok_h || !ok_g || ocr_h || ocr_g) return std::nullopt;
    const TextObject* th = host.get_text();
    const TextObject* tg = guest.get_text();
    if (tg->lines.size() != 1 || !horizontal_flow_styles_are_compatible(*th, *tg, true)) return std::nullopt;
    const TextLine& g_line = tg->lines.front();
    const Char* n = first_visible_char(g_line);
    const TextSpan* sn = first_visible_span(g_line);
    if (!n || !sn) return std::nullopt;
    std::optional<std::size_t> best;
    float best_gap = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < th->lines.size(); ++i) {
        const TextLine& h = th->lines[i];
        if (!QELAlgorithm::is_same_visual_line(h, g_line)) continue;
        const Char* l = last_visible_char(h);
        const TextSpan* sl = last_visible_span(h);
        if (!l || !sl || !is_same_horizontal_visual_row(*sl, *sn) || vertical_path_separates(*l, *n, paths)) continue;
        const float e = inline_text_right_edge(h, *l);
        const float x = n->box.is_valid() ? n->box.left : g_line.bbox.left;
        const float m = std::max(effective_span_font_size(*sl), effective_span_font_size(*sn));
        const float g = x - e;
        // The gap has to exceed the font size, where the inline test mostly stops: at size 10 a
        // gap of 8 is left to that test and one of 25 makes a row here. The closest of the
        // matching lines wins.
        if (m > 0.0f && g > m && g < best_gap) {
            best = i;
            best_gap = g;
        }
    }
    if (best && gap) *gap = best_gap;
    return best;
}

// Tells whether `next` carries on the paragraph of `prev`; unlike in the vertical test the order
// matters. Native text is judged by line spacing and left edge, recognised text by wrapping, scale
// and closeness, and the two kinds are not mixed.
bool should_merge_adjacent_horizontal_text_flow_objects(const PageObject& prev, const PageObject& next,
                                                        const Rect* column, const OcrLineInkMap* ink,
                                                        const PathList* paths) {
    bool ok_p = false, ok_n = false;
    const bool ocr = has_ocr_flag(prev, &ok_p);
    const bool ocr_n = has_ocr_flag(next, &ok_n);
    if (!ok_p || !ok_n || ocr != ocr_n) return false;
    const TextObject& bp = *prev.get_text();
    const TextObject& bn = *next.get_text();
    // A heading the layout named stays apart from the body text under or over it.
    if ((bp.type == olvan::common::kTitle) != (bn.type == olvan::common::kTitle)) return false;
    if (!bp.rect.is_valid() || !bn.rect.is_valid()) return false;
    const TextLine* l = last_valid_text_line(bp);
    const TextLine* f = first_valid_text_line(bn);
    if (!l || !f) return false;
    // These tests look for lines laid out by tabs, wide gaps or rules, such as table rows, which
    // must not be run together as prose.
    if (!ocr) {
        if (line_has_wide_source_fragment_gap(*f)) return false;
        if (lineHasTabPositionedGap(*l, nullptr) || lineHasTabPositionedGap(*f, nullptr)) return false;
        if (vertically_ruled_text_band_encloses(*l, *f, paths)) return false;
        if (!horizontal_flow_styles_are_compatible(bp, bn, true)) return false;
    }
    const Char* pl = last_visible_char(*l);
    const Char* nf = first_visible_char(*f);
    if (!pl || !nf) return false;
    // Recognised text needs a column to measure against: the break counts as a wrap only where the
    // column's width explains it. Without a column the pair is refused.
    if (ocr && (!column || !QELAlgorithm::source_boundary_requires_natural_wrap(*l, *f, *column))) return false;
    const float s = std::max(representative_text_font_size(bp), representative_text_font_size(bn));
    // Written as a negated comparison so that a NaN size is refused as well as zero.
    if (!(s > 0.0f)) return false;
    // A first-line indent puts the left edge of a paragraph's first line off that of the second,
    // so this flag later excuses the pair from the left edge test, though not from the spacing
    // test.
    const bool indent = !ocr && is_native_first_line_indent_continuation(bp, *l, *f, column, s);
    // Different region numbers normally keep native blocks apart; text painted in direct
    // succession across the boundary overrides that.
    if (!ocr && prev.number >= 0 && next.number >= 0 && prev.number != next.number &&
        !source_paint_order_continues(*l, *f))
        return false;

    if (is_continuable_line_end(static_cast<wchar_t>(pl->unicode))) {
        const float adv = text_line_advance(*l, *f);
        if (!(adv > 0.0f)) return false;
        if (!ocr) {
            // The paragraph's own median spacing is the best yardstick. A block that yields none,
            // such as a single line, is accepted if the gap between the boxes is smaller than the
            // taller line, and otherwise measured against 1.25 times the font size.
            const float m = median_line_advance(bp);
            float expected = 0.0f;
            bool expect = true;
            if (m > 0.0f) {
                expected = m;
            } else {
                const float between = f->bbox.top - l->bbox.bottom;
                const float hmax = std::max(l->bbox.height(), f->bbox.height());
                if (between >= 0.0f && hmax > 0.0f && between < hmax)
                    expect = false;
                else
                    expected = 1.25f * s;
            }
            // With an expected advance of 14 anything from 10.5 to 17.5 passes. The floor of 1
            // keeps very small text from failing on rounding.
            if (expect && !(std::fabs(adv - expected) <= std::max(0.25f * expected, 1.0f))) return false;
            // A line that opens with a list symbol starts a new item, however well its spacing
            // fits.
            if (!DetectSymbolHeadedListMarkerToken(f->get_text()).empty()) return false;
            if (ends_with_leader_and_page_number(*l)) return false;
            if (indent) return true;
            // The left edges are compared with the median of the block, so that one indented line
            // does not shift the reference. At size 10 the next line may start up to 4 to either
            // side.
            std::vector<float> lefts;
            for (const TextLine& line : bp.lines)
                if (line.bbox.is_valid()) lefts.push_back(line.bbox.left);
            if (lefts.empty()) return false;
            std::sort(lefts.begin(), lefts.end());
            const float median = lefts[lefts.size() / 2];
            return std::fabs(f->bbox.left - median) <= std::max(0.4f * s, 1.0f);
        }
    } else {
        // Native text leaves here when its last glyph does not allow a continuation; all code
        // below handles recognised text. Such text may still go on if it is set as a hanging
        // indent.
        if (!ocr) return false;
        if (!column || !is_ocr_hanging_indent_continuation(*l, *f, *column, s) || !(text_line_advance(*l, *f) > 0.0f))
            return false;
    }

    // Recognised text: the two lines must be of one scale and follow each other closely.
    const auto ink_ok = source_line_ink_scales_are_compatible(*l, *f, ink);
    // The measured ink decides when it gives an answer, for or against; the line boxes are
    // compared only when it gives none.
    if (ink_ok ? !*ink_ok : !source_line_box_scales_are_compatible(*l, *f)) return false;
    const float gap = f->bbox.top - l->bbox.bottom;
    const float h = std::max(source_text_line_height(*l), source_text_line_height(*f));
    // The lines may be at most one line height apart and must not overlap, so two pieces of the
    // same row are not stacked as a paragraph.
    if (gap > h || gap < 0.0f || h <= 0.0f) return false;
    const float t = std::max(0.35f * s, 1.5f);
    // At size 10 the tolerance is 3.5. A next line starting that much further left is refused
    // outright; one starting that much right of the block's edge is accepted only as a hanging
    // indent.
    if (l->bbox.left - f->bbox.left >= t) return false;
    if (f->bbox.left - bp.rect.left >= t && (!column || !is_ocr_hanging_indent_continuation(*l, *f, *column, s)))
        return false;
    return l->bbox.is_overlap_on_x(f->bbox, 0.0f);
}

// Gives blank spans without a valid box one built from their glyphs' horizontal extent and the
// height of the line. A span with no usable glyph box stays as it is.
void stabilize_inline_layout_whitespace_spans(TextObject& block) {
    for (TextLine& line : block.lines) {
        if (!line.bbox.is_valid()) continue;
        for (TextSpan& span : line.spans) {
            // The emptiness check matters, since a test over all glyphs of an empty span would
            // call it blank.
            if (span.bbox.is_valid() || span.chars.empty()) continue;
            const bool blank = std::all_of(span.chars.begin(), span.chars.end(), [](const Char& c) {
                switch (c.unicode) {
                    case 0x09:
                    case 0x0A:
                    case 0x0D:
                    case 0x20:
                    case 0xA0:
                    case 0x200B:
                    case 0x3000:
                    case 0xFEFF:
                        return true;
                    default:
                        return false;
                }
            });
            if (!blank) continue;
            bool any = false;
            float lo = 0.0f, hi = 0.0f;
            for (Char& c : span.chars) {
                // Comparing with NaN or infinity would spoil the running minimum and maximum, so
                // such glyphs are passed over.
                if (!(std::isfinite(c.box.left) && std::isfinite(c.box.right) && c.box.left < c.box.right)) continue;
                c.box.top = line.bbox.top;
                c.box.bottom = line.bbox.bottom;
                lo = any ? std::min(lo, c.box.left) : c.box.left;
                hi = any ? std::max(hi, c.box.right) : c.box.right;
                any = true;
            }
            if (any) span.bbox = Rect(lo, line.bbox.top, hi, line.bbox.bottom);
        }
    }
}

namespace {

// Used on a lone punctuation mark about to join a vertical column, so that its lines and spans
// carry the column's direction before they are merged. The lines are cleaned up ahead of the block
// that holds them.
void turn_vertical(TextObject& block) {
    for (TextLine& line : block.lines) {
        line.is_horizon = false;
        for (TextSpan& s : line.spans) s.direction = 2;
        line.cleanup(false);
    }
    block.cleanup(false);
}

// Vertical distance, with 0 for overlapping blocks; among several of those the first one found is
// taken.
float block_gap(const TextObject& a, const TextObject& b) {
    const TextObject& lower = b.rect.top >= a.rect.top ? b : a;
    const TextObject& upper = &lower == &b ? a : b;
    return std::max(lower.rect.top - upper.rect.bottom, 0.0f);
}

// The pair tests below each fail at once unless both objects pass a test of their own; those tests
// are taken once per object, so that a page of many non-text objects costs no pair tests.
//
// A lone punctuation mark is one glyph and at most one UTF-8 character of text once the blanks
// are left out: a block with more of both is none, told without building its text.
bool may_be_lone_mark(const TextObject& t) {
    std::size_t bytes = 0;
    std::size_t glyphs = 0;
    for (const TextLine& line : t.lines) {
        for (const TextSpan& s : line.spans) {
            for (const char c : s.text) bytes += (c != '\t' && c != '\n' && c != '\r' && c != ' ') ? 1 : 0;
            for (const Char& c : s.chars) {
                const int32_t u = c.unicode;
                glyphs += (u != 0x09 && u != 0x0A && u != 0x0D && u != 0x20 && u != 0x3000) ? 1 : 0;
            }
            // Both limits must be passed, as one UTF-8 character can take 4 bytes. "hello" (5
            // bytes, 5 glyphs) is ruled out here; "ab" (2 bytes) is not, and goes on to the exact
            // test. Checking after each span ends the scan early in long blocks.
            if (bytes > 4 && glyphs > 1) return false;
        }
    }
    return true;
}

bool may_merge_vertically(const PageObject& o) {
    const TextObject* t = o.get_text();
    return t &&
           ((may_be_lone_mark(*t) && is_vertical_punctuation_object(*t)) || is_vertical_text_object_for_merge(o)) &&
           t->rect.is_valid();
}

bool native_flow_candidate(const PageObject& o) {
    bool ok = false;
    // The call has to come first, because it sets the `ok` read after it.
    return !has_ocr_flag(o, &ok) && ok;
}

// The candidate test guards the access to the text's lines, so the two conditions cannot be
// swapped.
bool may_merge_inline(const PageObject& o) { return native_flow_candidate(o) && o.get_text()->lines.size() == 1; }

bool may_join_column_row(const PageObject& o, const Rect& column) {
    return column.contains(o.rect.center_x(), o.rect.center_y()) && native_flow_candidate(o);
}

// Native and recognised objects both qualify here; the pair test sees to it that they are not
// mixed.
bool may_flow(const PageObject& o) {
    bool ok = false;
    has_ocr_flag(o, &ok);
    return ok;
}

template <typename Test>
std::vector<std::size_t> indices_passing(const std::vector<PageObject>& objects, Test test) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (test(objects[i])) out.push_back(i);
    return out;
}

// The flags run parallel to `objects`: whoever erases an object must erase its flag at the same
// position.
template <typename Test>
std::vector<char> flags_of(const std::vector<PageObject>& objects, Test test) {
    std::vector<char> out(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) out[i] = test(objects[i]) ? 1 : 0;
    return out;
}

}  // namespace

void merge_adjacent_vertical_text_objects(std::vector<PageObject>& objects) {
    std::vector<char> able = flags_of(objects, may_merge_vertically);
    std::size_t k = 0;
    while (k + 1 < objects.size()) {
        std::optional<std::size_t> chosen;
        float best = std::numeric_limits<float>::max();
        // When object k itself fails, the loop ends before its first step and no partner is tried.
        for (std::size_t j = k + 1; able[k] && j < objects.size(); ++j) {
            if (!able[j] || !should_merge_adjacent_vertical_text_objects(objects[k], objects[j])) continue;
            const float g = block_gap(*objects[k].get_text(), *objects[j].get_text());
            if (!chosen || g < best) {
                chosen = j;
                best = g;
            }
        }
        if (!chosen) {
            ++k;
            continue;
        }
        TextObject& keep = *objects[k].get_text();
        TextObject& gone = *objects[*chosen].get_text();
        // Done before the merge, while each mark can still be told apart as an object of its own.
        if (is_vertical_punctuation_object(keep)) turn_vertical(keep);
        if (is_vertical_punctuation_object(gone)) turn_vertical(gone);
        keep.merge(&gone, true);
        keep.cleanup(false);
        objects[k].rect = keep.rect;
        // An unset type takes over that of the absorbed object, so the later comparison of types
        // has something to go by.
        if (objects[k].type == 0 && objects[*chosen].type != 0) objects[k].type = objects[*chosen].type;
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(*chosen));
        able.erase(able.begin() + static_cast<std::ptrdiff_t>(*chosen));
        // The merged block can differ from its parts in what it qualifies for, so its flag is
        // taken anew.
        able[k] = may_merge_vertically(objects[k]) ? 1 : 0;
        // Starting over lets objects passed earlier meet the enlarged block. The loop still ends,
        // as each merge removes one object.
        k = 0;
    }
}

namespace {

bool is_seam_blank(const Char& c) { return c.unicode == 0x20 || c.unicode == 0xA0 || c.unicode == 0x09; }

// The blank between two pieces of one line that a region cut took away: when a word space's
// gap (a fifth of an em or more) parts them and neither piece keeps a blank at the seam, a
// generated space spanning the gap ends the left piece, so the joined line keeps its words apart.
void bridge_inline_seam(TextObject& left, const TextObject& right) {
    if (left.lines.size() != 1 || right.lines.size() != 1) return;
    TextLine& a = left.lines.front();
    const TextLine& b = right.lines.front();
    const Char* p = last_visible_char(a);
    const Char* n = first_visible_char(b);
    const TextSpan* sp = last_visible_span(a);
    const TextSpan* sn = first_visible_span(b);
    if (!p || !n || !sp || !sn || !p->box.is_valid() || !n->box.is_valid()) return;
    const float m = std::max(effective_span_font_size(*sp), effective_span_font_size(*sn));
    // At size 10 a gap of 2 or more needs a blank. The negated comparisons also turn away NaN
    // values.
    if (!(m > 0.0f) || !(n->box.left - p->box.right >= 0.2f * m)) return;
    // Spans without glyphs are skipped, so that the glyph really next to the seam decides.
    for (auto it = a.spans.rbegin(); it != a.spans.rend(); ++it) {
        if (it->chars.empty()) continue;
        if (is_seam_blank(it->chars.back())) return;
        break;
    }
    for (const TextSpan& s : b.spans) {
        if (s.chars.empty()) continue;
        if (is_seam_blank(s.chars.front())) return;
        break;
    }
    for (TextSpan& s : a.spans) {
        // `sp` points to a const span, so the same span is found again by address in order to
        // change it.
        if (&s != sp) continue;
        // The blank starts as a copy of the last visible glyph and keeps whatever is not
        // overwritten below. `p` points into the vector that grows at the push, so it must not be
        // read after that.
        Char blank = *p;
        blank.unicode = 0x20;
        blank.char_code = 0x20;
        blank.aux_code = 0;
        blank.is_generated_space = true;
        blank.keep = true;
        blank.source_index = -1;
        blank.box = Rect(p->box.right, p->box.top, n->box.left, p->box.bottom);
        // The copied advance edge belongs to the visible glyph and would be wrong for the blank,
        // so it is cleared to NaN.
        blank.loose_right = std::numeric_limits<float>::quiet_NaN();
        blank.origin.x = p->box.right;
        s.chars.push_back(blank);
        // Text, glyph list, count and box describe the same content and have to change together.
        s.text += ' ';
        s.char_count = static_cast<int32_t>(s.chars.size());
        s.bbox.union_rect(blank.box);
        break;
    }
}

}  // namespace

// Each round searches the whole page for the closest pair before merging, so a piece joins its
// nearest neighbour rather than the first one that fits.
void merge_adjacent_horizontal_inline_text_objects(std::vector<PageObject>& objects, const PathList* paths) {
    while (objects.size() >= 2) {
        std::size_t best_l = 0, best_r = 0;
        bool found = false;
        float best = std::numeric_limits<float>::max();
        const std::vector<std::size_t> able = indices_passing(objects, may_merge_inline);
        for (std::size_t a = 0; a < able.size(); ++a)
            for (std::size_t c = a + 1; c < able.size(); ++c) {
                const std::size_t i = able[a], j = able[c];
                const bool i_left = objects[i].rect.left <= objects[j].rect.left;
                const std::size_t l = i_left ? i : j, r = i_left ? j : i;
                float g = 0.0f;
                if (should_merge_adjacent_horizontal_inline_text_objects(objects[l], objects[r], &g, paths) &&
                    (!found || g < best)) {
                    found = true;
                    best = g;
                    best_l = l;
                    best_r = r;
                }
            }
        if (!found) return;
        TextObject& left = *objects[best_l].get_text();
        TextObject& right = *objects[best_r].get_text();
        // Blank spans get their boxes and the missing blank is added while the pieces are still
        // separate; after the merge the seam could no longer be found.
        stabilize_inline_layout_whitespace_spans(left);
        stabilize_inline_layout_whitespace_spans(right);
        bridge_inline_seam(left, right);
        left.merge(&right, true);
        left.cleanup(false);
        // The rectangle is stored before the erase, because removing an object listed earlier
        // would shift `best_l`.
        objects[best_l].rect = left.rect;
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(best_r));
    }
}

namespace {

// Widest ink gap of one word space, in ems: a fixed-pitch blank advances 0.6 em and the side
// bearings of the glyphs around it add up to a fifth more. A wider gap (a run-in label set
// apart by a quad) keeps its pieces placed on their own.
constexpr float kWordSpaceEm = 0.85f;

// The largest size counts, so a small script in the line does not narrow the word space. A line
// without spans gives 0.
float line_font_size(const TextLine& line) {
    float size = 0.0f;
    for (const TextSpan& s : line.spans) size = std::max(size, effective_span_font_size(s));
    return size;
}

}  // namespace

void demote_line_fragment_titles(std::vector<PageObject>& objects, const PathList* paths) {
    // A heading owns its line: a one-line title that a paragraph continues on the same row,
    // a word space after it or closer, is a piece of that line (a code line or a run-in
    // phrase the region detection cut off) and flows as body text. Titles side by side (the
    // header cells of an unruled table) stay. The pair is tried as two paragraphs, the types
    // put back after the test.
    using olvan::common::kParagraph;
    using olvan::common::kTitle;
    // Demotions are collected and applied at the end. Changed at once, a demoted title would count
    // as a paragraph for the titles after it and could pull down a row of header cells one by one.
    std::vector<std::size_t> demoted;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TextObject* t = objects[i].get_text();
        if (objects[i].type != kTitle || t == nullptr || t->lines.size() != 1) continue;
        bool found = false;
        for (std::size_t j = 0; j < objects.size() && !found; ++j) {
            const auto type_j = objects[j].type;
            if (j == i || objects[j].get_text() == nullptr || type_j != kParagraph) continue;
            if (objects[j].get_text()->lines.size() != 1) continue;
            objects[i].type = kParagraph;
            objects[j].type = kParagraph;
            const bool title_left = objects[i].rect.left <= objects[j].rect.left;
            const PageObject& left = title_left ? objects[i] : objects[j];
            const PageObject& right = title_left ? objects[j] : objects[i];
            float gap = 0.0f;
            // The title may stand on either side of the paragraph. At size 10 the gap may be up to
            // 8.5, tighter than the full font size the inline test allows.
            found = should_merge_adjacent_horizontal_inline_text_objects(left, right, &gap, paths) &&
                    gap <= kWordSpaceEm * line_font_size(t->lines.front());
            // The types go back after each try, whatever its outcome, so the next pair is tested
            // on the real ones.
            objects[i].type = kTitle;
            objects[j].type = type_j;
        }
        if (found) demoted.push_back(i);
    }
    for (const std::size_t i : demoted) objects[i].type = kParagraph;
}

void merge_aligned_horizontal_text_rows_in_column(std::vector<PageObject>& objects, const Rect& column,
                                                  const PathList* paths) {
    if (!column.is_valid()) return;
    while (objects.size() >= 2) {
        std::size_t host_i = 0, guest_i = 0, row = 0;
        bool found = false;
        float best = std::numeric_limits<float>::max();
        const std::vector<std::size_t> able =
            indices_passing(objects, [&](const PageObject& o) { return may_join_column_row(o, column); });
        for (std::size_t a = 0; a < able.size(); ++a)
            for (std::size_t c = a + 1; c < able.size(); ++c) {
                const std::size_t i = able[a], j = able[c];
                const bool i_host = objects[i].rect.left <= objects[j].rect.left;
                const std::size_t h = i_host ? i : j, g = i_host ? j : i;
                float gap = 0.0f;
                const auto r = find_aligned_horizontal_column_host_line(objects[h], objects[g], column, &gap, paths);
                if (r && (!found || gap < best)) {
                    found = true;
                    best = gap;
                    host_i = h;
                    guest_i = g;
                    row = *r;
                }
            }
        if (!found) return;
        TextObject* host = objects[host_i].get_text();
        TextObject* guest = objects[guest_i].get_text();
        if (!host || !guest || guest->lines.empty()) return;
        // The tab goes on the first span with a visible glyph, since a leading blank span would
        // otherwise take it. A tab count of 2 or more is kept, a lower one becomes 1.
        TextSpan* first = nullptr;
        for (TextSpan& s : guest->lines.front().spans)
            if (std::any_of(s.chars.begin(), s.chars.end(),
                            [](const Char& c) { return !is_blank_code_point(c.unicode); })) {
                first = &s;
                break;
            }
        if (!first) return;
        first->is_tab = true;
        if (first->tab_count < 2) first->tab_count = 1;
        if (row > 0) host->lines[row - 1].is_line_break = true;
        if (row + 1 < host->lines.size()) host->lines[row].is_line_break = true;
        host->merge(guest, true);
        host->cleanup(false);
        objects[host_i].rect = host->rect;
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(guest_i));
    }
}

// Only objects listed after b are tried as its continuation, so the list has to hold a paragraph's
// pieces in reading order for them to join.
void merge_adjacent_horizontal_text_flow_objects(std::vector<PageObject>& objects, const Rect* column,
                                                 const OcrLineInkMap* ink, const PathList* paths) {
    std::vector<char> able = flags_of(objects, may_flow);
    std::size_t b = 0;
    while (b + 1 < objects.size()) {
        TextObject* kept = able[b] ? objects[b].get_text() : nullptr;
        TextLine* l = kept ? const_cast<TextLine*>(last_valid_text_line(*kept)) : nullptr;  // a line of `kept`
        std::optional<std::size_t> chosen;
        float best = std::numeric_limits<float>::max();
        if (l) {
            for (std::size_t i = b + 1; i < objects.size(); ++i) {
                if (!able[i] ||
                    !should_merge_adjacent_horizontal_text_flow_objects(objects[b], objects[i], column, ink, paths))
                    continue;
                const TextObject* t = objects[i].get_text();
                const TextLine* f = t ? first_valid_text_line(*t) : nullptr;
                if (!f) continue;
                float adv = 0.0f;
                axis_advance(*l, *f, &adv);
                // The continuation is the nearest line below; one level with or above the last
                // line is passed over.
                if (adv > 0.0f && adv < best) {
                    best = adv;
                    chosen = i;
                }
            }
        }
        if (!chosen) {
            ++b;
            continue;
        }
        TextObject& keep = *kept;
        // The former block end now lies inside a paragraph, so its forced break is lifted. `l`
        // points into the kept block and is used before the merge changes its lines.
        l->is_line_break = false;
        keep.merge(objects[*chosen].get_text(), false);
        objects[b].rect = keep.rect;
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(*chosen));
        able.erase(able.begin() + static_cast<std::ptrdiff_t>(*chosen));
        able[b] = may_flow(objects[b]) ? 1 : 0;
        b = 0;
    }
}

}  // namespace quarnel::utils
