// Text lines from spans: the three line builders, the text-line clean-up and the attachment of
// sub- and superscript lines to their host lines.

#include <algorithm>
#include <array>
#include <cmath>
#include <cwctype>
#include <limits>
#include <numeric>
#include <vector>

#include "fonts/fitting/font_adjuster.h"
#include "layout/algorithm.h"
#include "layout/algorithm_internal.h"
#include "model/page_model.h"
#include "model/safe_sort.h"
#include "utils/script_classifier.h"

namespace quarnel::utils {

using detail::is_visible_char;
using detail::upper_median;
using olvan::common::Char;
using olvan::common::PathObject;
using olvan::common::Rect;
using olvan::common::SpanCleanState;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

bool is_finite(float v) { return std::isfinite(v); }

using DisjointSet = QELAlgorithm::DisjointSet;

void clean_up_lines(std::vector<TextLine>& lines, bool skip_char_repairs, bool merge_same_style_spans, bool docx,
                    bool skip_inline_script_attach, std::vector<std::vector<SpanCleanState>>* orders);

// The sets in the order of their first member, members in index order.
std::vector<std::vector<std::size_t>> groups_of(DisjointSet& sets) {
    std::vector<std::vector<std::size_t>> out;
    std::vector<std::size_t> slot(sets.parent.size(), static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < sets.parent.size(); ++i) {
        const std::size_t r = sets.find(i);
        if (slot[r] == static_cast<std::size_t>(-1)) {
            slot[r] = out.size();
            out.emplace_back();
        }
        out[slot[r]].push_back(i);
    }
    return out;
}

// Pairs of spans that the line builder's pair test may join: unrotated spans must come within
// 0.3 of each other vertically (same line or overlapping script), so only those pairs are
// tested; rotated spans are tested against every span.
template <typename Test>
void unite_candidate_pairs(const std::vector<TextSpan>& spans, DisjointSet& sets, Test test) {
    const std::size_t n = spans.size();
    std::vector<std::size_t> plain;
    std::vector<std::size_t> other;
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& b = spans[i].bbox;
        if (!is_rotated_angle(spans[i].angle) && b.is_valid()) {
            plain.push_back(i);
        } else {
            other.push_back(i);
        }
    }
    std::sort(plain.begin(), plain.end(), [&](std::size_t a, std::size_t b) {
        if (spans[a].bbox.top != spans[b].bbox.top) return spans[a].bbox.top < spans[b].bbox.top;
        return a < b;
    });
    // A running maximum of the bottoms ends the scan: later spans start below every earlier end.
    for (std::size_t x = 0; x < plain.size(); ++x) {
        const std::size_t i = plain[x];
        const float bottom = spans[i].bbox.bottom;
        for (std::size_t y = x + 1; y < plain.size(); ++y) {
            const std::size_t j = plain[y];
            if (spans[j].bbox.top - 0.3f > bottom) break;
            const std::size_t lo = std::min(i, j);
            const std::size_t hi = std::max(i, j);
            if (test(spans[lo], spans[hi])) sets.join(lo, hi);
        }
    }
    for (std::size_t i : other) {
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            // Pairs of two "other" spans are tested once.
            const bool j_other = std::find(other.begin(), other.end(), j) != other.end();
            if (j_other && j < i) continue;
            const std::size_t lo = std::min(i, j);
            const std::size_t hi = std::max(i, j);
            if (test(spans[lo], spans[hi])) sets.join(lo, hi);
        }
    }
}

// Spans of one group become one line, finished by the line's own clean-up.
TextLine line_from_group(std::vector<TextSpan> group) {
    group.erase(std::remove_if(group.begin(), group.end(),
                               [](const TextSpan& s) { return s.chars.empty() || !s.bbox.is_valid(); }),
                group.end());
    std::stable_sort(group.begin(), group.end(), [](const TextSpan& a, const TextSpan& b) {
        return olvan::common::float_key_less(a.bbox.left, b.bbox.left);
    });
    TextLine line;
    line.spans = std::move(group);
    line.cleanup(false);
    return line;
}

bool has_thai_char(const TextSpan& s) {
    return std::any_of(s.chars.begin(), s.chars.end(),
                       [](const Char& c) { return c.unicode >= 0x0E00 && c.unicode <= 0x0E7F; });
}

bool is_lone_quote_span(const TextSpan& s) {
    if (s.chars.size() != 1) return false;
    const int32_t u = s.chars[0].unicode;
    return u == 0x2018 || u == 0x2019 || u == 0x201C || u == 0x201D || u == 0x22 || u == 0x27;
}

bool is_circled_number(int32_t cp) {
    return (cp >= 0x2460 && cp <= 0x2473) || (cp >= 0x24F5 && cp <= 0x24FE) || (cp >= 0x2776 && cp <= 0x277F);
}

bool is_circled_marker_filler(int32_t cp) {
    return cp == 0x09 || cp == 0x20 || cp == ',' || cp == '.' || cp == ';' || cp == 0x3002 || cp == 0xFF0C ||
           cp == 0xFF1B;
}

// Height of a glyph from its font metrics; 0 when not positive finite.
float char_height(const Char& c) {
    const float h = c.ascent - c.descent;
    return is_positive_finite(h) ? h : 0.0f;
}

bool is_visible_span(const TextSpan& s) { return std::any_of(s.chars.begin(), s.chars.end(), is_visible_char); }

// The Word OCR condition of the script attachment.
bool docx_ocr_pair_ok(const TextSpan& a, const TextSpan& b, bool docx) {
    if (!docx || (!is_ocr_span(a) && !is_ocr_span(b))) return true;
    return docx_ocr_spans_can_share_visual_row(a, b);
}

// The raise test of the clean-up: a smaller span above the line centre is a superscript.
void mark_raised_superscripts(TextLine& line) {
    if (line.spans.size() < 2) return;
    const float line_centre = line.bbox.center_y();
    const float line_height = line.bbox.height();
    for (std::size_t j = 0; j < line.spans.size(); ++j) {
        TextSpan& span = line.spans[j];
        if (is_lone_quote_span(span)) continue;
        const float u = line.spans[j == 0 ? 1 : j - 1].style.font_size;
        const float t = span.style.font_size;
        float centre = olvan::common::union_valid_char_boxes(span.chars).center_y();
        bool circled_case = span.chars.size() <= 3 && t <= 1.15f * u;
        bool any_circled = false;
        Rect circled;
        for (const Char& c : span.chars) {
            if (is_circled_number(c.unicode)) {
                any_circled = true;
                if (c.box.is_valid()) circled.union_rect(c.box, false);
            } else if (!is_circled_marker_filler(c.unicode)) {
                circled_case = false;
            }
        }
        circled_case = circled_case && any_circled;
        if (circled_case) centre = circled.center_y();
        if ((circled_case || (0.4f * u <= t && t < u)) && centre < line_centre - line_height / 5.0f) {
            span.style.superscript = true;
            span.style.font_size = u;
        }
    }
}

// The origin of the first glyph of `span` that has one; false when none has.
bool first_origin(const TextSpan& span, olvan::common::Point* out) {
    for (const Char& c : span.chars) {
        if (is_finite(c.origin.x) && is_finite(c.origin.y) && c.unicode != 0x20) {
            *out = c.origin;
            return true;
        }
    }
    return false;
}

// Whether two runs turned by `a.angle` stand on one baseline: their first glyphs' origins lie
// less than half the smaller size apart across the line (true when either has no origin).
bool share_turned_baseline(const TextSpan& a, const TextSpan& b) {
    olvan::common::Point pa, pb;
    if (!first_origin(a, &pa) || !first_origin(b, &pb)) return true;
    const float cs = std::cos(a.angle), sn = std::sin(a.angle);
    const float across = -(pb.x - pa.x) * sn + (pb.y - pa.y) * cs;
    const float size = std::min(a.style.font_size, b.style.font_size);
    return !(size > 0.0f) || std::fabs(across) < 0.5f * size;
}

// Joins neighbouring spans of one style on a line; a word space between two keeps a blank. A
// span that takes others in is no longer known to be in order (`known`, one entry per span).
void merge_same_style_neighbours(TextLine& line, bool top_down_form, std::vector<SpanCleanState>& known) {
    if (line.spans.size() < 2) return;
    std::size_t host = 0;
    // The baseline of the host run as it was before it took others in (none when unknown).
    float host_base = 0.0f;
    bool host_has_base = get_span_baseline_y(line.spans[0], &host_base);
    for (std::size_t c = 1; c < line.spans.size(); ++c) {
        TextSpan& h = line.spans[host];
        TextSpan& s = line.spans[c];
        bool join = !s.is_ocr && !s.is_tab && s.tab_count == 0 && s.angle == h.angle && s.style == h.style;
        if (join) {
            if (!top_down_form) {
                // Runs of one style stacked one over the other (the labels of a grid of tiny print laid
                // over a line) are no neighbours: the two must share most of the lower one's height.
                const float shared = std::min(s.bbox.bottom, h.bbox.bottom) - std::max(s.bbox.top, h.bbox.top);
                const float lower = std::min(s.bbox.height(), h.bbox.height());
                join = s.bbox.left < h.bbox.right + h.style.font_size &&
                       (!line.is_horizon || !(lower > 0.0f) || shared > 0.5f * lower);
                // Nor is a run whose glyphs lie wholly under the other's baseline, whatever the
                // boxes share (their blanks reach down to the face's descent): the dots of a dotted
                // underline. Joined, they were sorted in among the letters ("s.a.y").
                // Runs set at a slant join only along one baseline: small print turned on the page
                // (the thumbnail of a letter) has its lines so close that their upright boxes
                // overlap, and joined, their glyphs were sorted along the slant into one another.
                if (join && std::fabs(std::sin(s.angle)) > 0.01f) join = share_turned_baseline(h, s);
                if (join && line.is_horizon && std::fabs(std::sin(s.angle)) <= 0.01f) {
                    const float margin = 0.05f * h.style.font_size;
                    float base = 0.0f;
                    join = !(host_has_base && s.bbox.top > host_base + margin) &&
                           !(get_span_baseline_y(s, &base) && h.bbox.top > base + margin);
                }
            } else {
                const bool s_earlier = line.is_horizon ? s.bbox.left < h.bbox.left : s.bbox.top < h.bbox.top;
                const TextSpan& earlier = s_earlier ? s : h;
                const TextSpan& later = s_earlier ? h : s;
                const float gap =
                    line.is_horizon ? later.bbox.left - earlier.bbox.right : later.bbox.top - earlier.bbox.bottom;
                join = gap < std::max(h.style.font_size, s.style.font_size);
            }
        }
        if (join) {
            // A word space between the two stays a blank of the joined run.
            Char blank;
            if (!top_down_form && line.is_horizon && s.bbox.left >= h.bbox.left && word_gap_blank(h, s, &blank)) {
                h.chars.push_back(blank);
            }
            h.merge(s);
            known[host] = SpanCleanState{};
        } else {
            host = c;
            host_has_base = get_span_baseline_y(s, &host_base);
        }
    }
}

// The union of the valid glyph boxes of a span cleaned up when it held `cleaned` glyphs and
// since only had glyphs dropped: the box its cleanup made (valid, or none) while it lost none.
Rect valid_box_of_cleaned(const TextSpan& span, std::size_t cleaned) {
    if (span.chars.size() != cleaned) return olvan::common::union_valid_char_boxes(span.chars);
    return span.bbox.is_valid() ? span.bbox : Rect();
}

void drop_repeated_chars(std::vector<Char>& chars) {
    std::vector<Char> kept;
    kept.reserve(chars.size());
    for (Char& c : chars) {
        if (!kept.empty()) {
            const Char& p = kept.back();
            const bool distinct_sources =
                p.source_index >= 0 && c.source_index >= 0 && p.source_index != c.source_index;
            if (p.unicode == c.unicode && p.box == c.box && !distinct_sources) continue;
        }
        kept.push_back(std::move(c));
    }
    chars = std::move(kept);
}

// A blank glyph of zero width after the last glyph of a Korean line, so that the next line is
// not glued to it.
void append_korean_line_end_space(TextSpan& span) {
    if (span.chars.empty()) return;
    const Char& last = span.chars.back();
    if (last.unicode == 0x20) return;
    const bool korean = span.style.language == olvan::common::kFontLanguageKorean ||
                        classify_codepoint(static_cast<std::uint32_t>(last.unicode)) == Script::Hangul;
    if (!korean) return;
    Char space;
    space.unicode = 0x20;
    space.box = Rect(last.box.right, last.box.top, last.box.right + 0.000001f, last.box.bottom);
    space.origin.x = last.box.right;
    space.origin.y = last.origin.y == 0.0f ? last.box.bottom : last.origin.y;
    span.chars.push_back(space);
}

// Reading order of the row route: spans that share a visual row (or whose centres lie within
// 3 pt) left to right, rows from top to bottom. Spans are taken by centre y and each joins the
// row it shares, judged against the row as a whole, so a raised or lowered piece (the small
// letters of a logo, a coloured digit with a tight glyph box) lands between its neighbours
// rather than before the row; a pairwise "same row, else by centre" comparison is no order and
// scatters such pieces.
void order_spans_in_visual_rows(std::vector<TextSpan>& spans) {
    const std::size_t n = spans.size();
    if (n < 2) return;
    std::vector<std::size_t> by_centre(n);
    std::iota(by_centre.begin(), by_centre.end(), std::size_t{0});
    std::stable_sort(by_centre.begin(), by_centre.end(), [&](std::size_t a, std::size_t b) {
        return olvan::common::float_key_less(spans[a].bbox.center_y(), spans[b].bbox.center_y());
    });
    struct Row {
        std::vector<TextSpan> members;  // copies for the group row test
        std::vector<std::size_t> index;
        Rect box;
    };
    std::vector<Row> rows;
    for (std::size_t i : by_centre) {
        const TextSpan& s = spans[i];
        const float cy = s.bbox.center_y();
        Row* home = nullptr;
        // Latest rows first: a span's row is almost always one of the last opened.
        for (auto r = rows.rbegin(); r != rows.rend() && home == nullptr; ++r) {
            const Rect& b = r->box;
            const bool near = std::fabs(b.center_y() - cy) < 3.0f;
            const bool touching = s.bbox.top - 0.3f < b.bottom && b.top - 0.3f < s.bbox.bottom;
            if (!near && !touching) continue;
            if (near || is_same_horizontal_visual_row(r->members, b, s) || small_piece_sits_on_row(r->members, b, s)) {
                home = &*r;
            }
        }
        if (home == nullptr) {
            rows.emplace_back();
            home = &rows.back();
            home->box = s.bbox;
        } else {
            home->box.union_rect(s.bbox, false);
        }
        home->members.push_back(s);
        home->index.push_back(i);
    }
    std::vector<TextSpan> ordered;
    ordered.reserve(n);
    for (Row& r : rows) {
        std::stable_sort(r.index.begin(), r.index.end(), [&](std::size_t a, std::size_t b) {
            return olvan::common::float_key_less(spans[a].bbox.left, spans[b].bbox.left);
        });
        for (std::size_t i : r.index) ordered.push_back(std::move(spans[i]));
    }
    spans = std::move(ordered);
}

}  // namespace

// ---- Row predicates ----

bool span_sinks_below_row(const std::vector<TextSpan>& row, const Rect& row_box, const TextSpan& s) {
    if (!row_box.is_valid() || !s.bbox.is_valid() || is_rotated_angle(s.angle)) return false;
    float row_y = 0.0f;
    bool from_baselines = false;
    if (!get_spans_axis_y(row, row_box, &row_y, &from_baselines)) return false;
    float s_y = 0.0f;
    if (!get_span_baseline_y(s, &s_y)) s_y = s.bbox.center_y();
    float m_row = 0.0f;
    for (const auto& r : row) m_row = std::max(m_row, effective_span_font_size(r));
    if (!is_positive_finite(m_row)) m_row = row_box.height();
    const float m_s = effective_span_font_size(s);
    const float a = std::min(std::max(s.bbox.height(), m_s), std::max(row_box.height(), m_row));
    if (!is_positive_finite(a)) return false;
    return a <= std::fabs(row_box.bottom - s.bbox.bottom) && a <= std::fabs(row_y - s_y);
}

bool pen_origin_falls_inside_pen_stream(const TextSpan& stream, const TextSpan& pen) {
    int k = 0;
    float lo = 0.0f;
    float hi = 0.0f;
    for (const Char& c : stream.chars) {
        if (is_blank_code_point(c.unicode) || !is_finite(c.origin.x)) continue;
        lo = k == 0 ? c.origin.x : std::min(lo, c.origin.x);
        hi = k == 0 ? c.origin.x : std::max(hi, c.origin.x);
        ++k;
    }
    if (k < 2 || !(hi > lo)) return false;
    return std::any_of(pen.chars.begin(), pen.chars.end(), [&](const Char& c) {
        return !is_blank_code_point(c.unicode) && is_finite(c.origin.x) && c.origin.x > lo && c.origin.x < hi;
    });
}

bool QELAlgorithm::span_is_row_overprint(const TextLine& line, const TextSpan& span) {
    if (!span.bbox.is_valid()) return false;
    for (const TextSpan& t : line.spans) {
        if (&t == &span || !t.bbox.is_valid()) continue;
        if (span.bbox.left < t.bbox.right && span.bbox.right > t.bbox.left &&
            pen_origin_falls_inside_pen_stream(t, span)) {
            return true;
        }
    }
    return false;
}

// ---- Line builders ----

std::vector<TextLine> QELAlgorithm::merge_pdf_spans_to_text_lines(std::vector<TextSpan>& spans, bool source_flow,
                                                                  const std::vector<PathObject>* paths,
                                                                  const std::vector<TextSpan>* reference_spans) {
    std::vector<TextLine> lines;
    if (spans.empty()) return lines;
    split_spans_by_internal_visual_rows(spans);
    split_spans_by_internal_intrusion(spans);
    const std::vector<uint32_t> orders =
        collect_text_paint_orders(reference_spans != nullptr ? *reference_spans : spans);
    std::vector<std::vector<TextSpan>> groups;
    if (source_flow) {
        split_spans_by_discontinuous_source_flow(spans, orders, nullptr, nullptr);
        sort_source_flow_spans_in_visual_order(spans);
        const SourceFlowPathContext context =
            build_source_flow_path_context(reference_spans != nullptr ? *reference_spans : spans, paths, orders);
        split_spans_by_discontinuous_source_flow(spans, orders, paths, &context);
        sort_source_flow_spans_in_visual_order(spans);
        groups = group_source_continuous_visual_rows(spans, orders, paths, &context);
    } else {
        sort_spans_in_visual_order(spans);
        DisjointSet sets(spans.size());
        unite_candidate_pairs(spans, sets,
                              [](const TextSpan& a, const TextSpan& b) { return should_merge_spans(a, b); });
        for (const auto& members : groups_of(sets)) {
            std::vector<TextSpan> group;
            group.reserve(members.size());
            for (std::size_t i : members) group.push_back(spans[i]);
            groups.push_back(std::move(group));
        }
    }
    lines.reserve(groups.size());
    for (auto& g : groups) lines.push_back(line_from_group(std::move(g)));
    clean_up_textline(lines, false, !source_flow, false, source_flow);
    return lines;
}

std::vector<TextLine> QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(std::vector<TextSpan>& spans, bool docx) {
    spans.erase(std::remove_if(spans.begin(), spans.end(),
                               [](const TextSpan& s) { return !s.bbox.is_valid() || s.chars.empty(); }),
                spans.end());
    std::vector<TextLine> lines;
    if (spans.empty()) return lines;
    split_spans_by_internal_visual_rows(spans);
    split_spans_by_internal_intrusion(spans);
    const bool object_flow =
        std::any_of(spans.begin(), spans.end(), [](const TextSpan& s) { return s.direction == 2; });
    std::vector<std::vector<TextSpan>> groups;
    if (!object_flow) {
        order_spans_in_visual_rows(spans);
        // The spans move into their rows: the list is not read again.
        Rect row_box = spans[0].bbox;
        float row_angle = spans[0].angle;
        std::vector<TextSpan> row;
        row.push_back(std::move(spans[0]));
        for (std::size_t k = 1; k < spans.size(); ++k) {
            TextSpan& s = spans[k];
            const TextSpan& last = row.back();
            bool joinable =
                (is_rotated_angle(last.angle) || is_rotated_angle(s.angle))
                    ? should_merge_rotated_horizontal_spans(last, s)
                    : is_same_horizontal_visual_row(row, row_box, s) || small_piece_sits_on_row(row, row_box, s);
            if (!joinable && (has_thai_char(s) || std::any_of(row.begin(), row.end(), has_thai_char))) {
                const float hr = row_box.height();
                const float hs = s.bbox.height();
                const float tolerance = (s.is_ocr ? 1.0f : 0.0f) * last.style.font_size;
                if (std::fabs(hr - hs) > tolerance) {
                    const float l = std::max(2.0f, 0.45f * std::max(1.0f, std::min(hs, hr)));
                    if (row_box.is_valid() && s.bbox.is_valid()) {
                        joinable = row_box.bottom + l > s.bbox.top && s.bbox.bottom > row_box.top - l;
                    } else {
                        joinable = row_box.bottom + l >= s.bbox.top && s.bbox.bottom >= row_box.top - l;
                    }
                }
            }
            bool fits = !span_sinks_below_row(row, row_box, s);
            if (docx && (is_ocr_span(s) || std::any_of(row.begin(), row.end(), is_ocr_span))) {
                fits = std::all_of(row.begin(), row.end(),
                                   [&s](const TextSpan& r) { return docx_ocr_spans_can_share_visual_row(r, s); });
            }
            const float angle = s.angle;
            if (joinable && fits && std::fabs(angle - row_angle) < olvan::common::kAngleTolerance) {
                row_box.union_rect(s.bbox, false);
                row.push_back(std::move(s));
            } else {
                groups.push_back(std::move(row));
                row_box = s.bbox;
                row.clear();
                row.push_back(std::move(s));
            }
            row_angle = angle;
        }
        groups.push_back(std::move(row));
    } else {
        olvan::common::safe_stable_sort(spans, [](const TextSpan& a, const TextSpan& b) {
            if (std::fabs(a.bbox.top - b.bbox.top) < 3.0f) return a.bbox.left < b.bbox.left;
            return a.bbox.top < b.bbox.top;
        });
        DisjointSet sets(spans.size());
        for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
            for (std::size_t j = i + 1; j < spans.size(); ++j) {
                if (should_merge_spans_by_object_flow(spans[i], spans[j])) sets.join(i, j);
            }
        }
        for (const auto& members : groups_of(sets)) {
            std::vector<TextSpan> group;
            group.reserve(members.size());
            for (std::size_t i : members) group.push_back(std::move(spans[i]));
            groups.push_back(std::move(group));
        }
    }
    spans.clear();
    // What each line's clean-up learns of its spans' glyph order, for the clean-ups after it.
    std::vector<std::vector<SpanCleanState>> orders;
    orders.reserve(groups.size());
    for (auto& g : groups) {
        TextLine line;
        if (object_flow) {
            const bool h = resolve_line_is_horizon_for_object_merge(g);
            for (auto& s : g) {
                if (s.direction == 0) s.direction = h ? 1 : 2;
            }
            line.is_horizon = h;
        }
        line.spans = std::move(g);
        std::vector<SpanCleanState> known;
        olvan::common::cleanup_line_keeping_order(line, known);
        lines.push_back(std::move(line));
        orders.push_back(std::move(known));
    }
    clean_up_lines(lines, false, true, docx, false, &orders);
    if (object_flow) {
        const bool horizontal = resolve_object_is_horizon_for_object_merge(lines);
        olvan::common::safe_stable_sort(lines, [horizontal](const TextLine& a, const TextLine& b) {
            if (horizontal) {
                if (is_same_line(a.bbox, b.bbox, true)) return a.bbox.left < b.bbox.left;
                return a.bbox.top < b.bbox.top;
            }
            if (is_same_line(a.bbox, b.bbox, false)) return a.bbox.top < b.bbox.top;
            return a.bbox.left > b.bbox.left;
        });
    }
    return lines;
}

std::vector<TextSpan> QELAlgorithm::take_out_drop_capitals(std::vector<TextSpan>& spans) {
    std::vector<TextSpan> capitals;
    if (spans.size() < 4) return capitals;
    auto has_letter = [](const TextSpan& s) {
        return std::any_of(s.chars.begin(), s.chars.end(), [](const Char& c) {
            return is_visible_char(c) && std::iswalnum(static_cast<wint_t>(c.unicode));
        });
    };
    // The middle height and type size of the spans that hold letters or digits (the dots of a
    // leader or an underline are no measure of the text).
    std::vector<float> heights;
    std::vector<float> sizes;
    for (const TextSpan& s : spans) {
        if (!has_letter(s)) continue;
        heights.push_back(s.bbox.height());
        if (std::isfinite(s.style.font_size) && s.style.font_size > 0.0f) sizes.push_back(s.style.font_size);
    }
    if (heights.size() < 4) return capitals;
    auto middle_of = [](std::vector<float>& v) {
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    };
    const float middle = middle_of(heights);
    const float size = sizes.size() == heights.size() ? middle_of(sizes) : 0.0f;
    if (!(middle > 0.0f) || !std::isfinite(middle)) return capitals;
    auto is_capital = [middle, size](const TextSpan& s) {
        if (is_rotated_angle(s.angle) || !(s.bbox.height() >= 2.5f * middle)) return false;
        if (size > 0.0f && !(s.style.font_size >= 2.0f * size)) return false;
        const auto letters = std::count_if(s.chars.begin(), s.chars.end(), [](const Char& c) {
            return is_visible_char(c) && std::iswalpha(static_cast<wint_t>(c.unicode));
        });
        const auto visible = std::count_if(s.chars.begin(), s.chars.end(), is_visible_char);
        return letters >= 1 && visible == letters && letters <= 3;
    };
    const auto count = std::count_if(spans.begin(), spans.end(), is_capital);
    if (count == 0 || count > 2) return capitals;
    std::vector<TextSpan> rest;
    rest.reserve(spans.size());
    for (TextSpan& s : spans) {
        if (is_capital(s)) {
            capitals.push_back(std::move(s));
        } else {
            rest.push_back(std::move(s));
        }
    }
    spans = std::move(rest);
    return capitals;
}

void QELAlgorithm::put_back_drop_capitals(std::vector<TextLine>& lines, std::vector<TextSpan>& capitals) {
    for (TextSpan& capital : capitals) {
        const Rect cap = capital.bbox;
        std::size_t best = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Rect& box = lines[i].bbox;
            if (!box.is_valid() || !lines[i].is_horizon) continue;
            const bool beside = box.left >= cap.center_x() && box.top < cap.bottom && box.bottom > cap.top;
            if (beside && (best == lines.size() || box.top < lines[best].bbox.top)) best = i;
        }
        if (best < lines.size()) {
            lines[best].spans.insert(lines[best].spans.begin(), std::move(capital));
            continue;
        }
        std::size_t at = 0;
        while (at < lines.size() && lines[at].bbox.top < cap.top) ++at;
        TextLine line;
        line.spans.push_back(std::move(capital));
        line.cleanup(false);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }
    capitals.clear();
}

std::vector<TextLine> QELAlgorithm::merge_pdf_spans_to_text_lines_by_table(const Rect& cell,
                                                                           std::vector<TextSpan>& spans) {
    std::vector<TextSpan> taken;
    std::vector<TextSpan> kept;
    kept.reserve(spans.size());
    for (auto& s : spans) {
        if (s.bbox.height() < 0.125f || s.bbox.width() < 0.125f) continue;
        float x = s.bbox.center_x();
        float y = s.bbox.center_y();
        for (std::size_t i = 0; i < s.chars.size(); ++i) {
            const Char& c = s.chars[i];
            if (!c.box.is_valid()) continue;
            x = c.unicode == 0x20 ? c.box.left : c.box.center_x();
            y = c.box.center_y();
            // An upright run goes by the middle of its first word, as the run was cut at the
            // cell edges (a word's glyphs touch or sit closer than a fifth of the size).
            if (c.unicode != 0x20 && s.direction != 2 && std::fabs(s.angle) < olvan::common::kAngleTolerance) {
                float right = c.box.right;
                for (std::size_t k = i + 1; k < s.chars.size(); ++k) {
                    const Char& n = s.chars[k];
                    if (n.unicode == 0x20 || n.unicode == 0x09 || n.unicode == 0xA0 || !n.box.is_valid() ||
                        !(n.box.left - right <= 0.2f * s.style.font_size)) {
                        break;
                    }
                    right = n.box.right;
                }
                x = (c.box.left + right) / 2.0f;
            }
            break;
        }
        if (cell.left <= x && x <= cell.right && cell.top <= y && y <= cell.bottom) {
            taken.push_back(std::move(s));
        } else {
            kept.push_back(std::move(s));
        }
    }
    spans = std::move(kept);
    if (taken.empty()) return {};
    return merge_pdf_spans_to_text_lines_by_object(taken, false);
}

// ---- Inline script lines ----

bool is_probable_drop_cap_pair(const TextSpan& small, const TextSpan& big) {
    if (!small.bbox.is_valid() || !big.bbox.is_valid()) return false;
    const float s = small.style.font_size;
    if (!(s > 0.0f) || !(big.style.font_size >= 2.5f * s)) return false;
    if (!(small.bbox.left > big.bbox.left) || !(2.0f * small.bbox.height() <= big.bbox.height())) return false;
    const float d = small.bbox.left - big.bbox.right;
    if (!(d >= -0.25f * s && d <= std::max(0.25f * big.bbox.width(), s))) return false;
    const auto visible = std::count_if(big.chars.begin(), big.chars.end(), is_visible_char);
    return visible == 1 || visible == 2;
}

bool text_line_starts_with_inline_script_continuation(const TextLine& line, const TextLine& host, bool docx) {
    std::vector<const TextSpan*> visible;
    for (const auto& s : line.spans) {
        if (is_visible_span(s)) visible.push_back(&s);
    }
    if (visible.size() < 2) return false;
    const TextSpan& f = *visible[0];
    bool anchored = false;
    for (const TextSpan& h : host.spans) {
        const float fs = f.style.font_size;
        const float hs = h.style.font_size;
        if (!(fs > 0.0f && fs < hs)) continue;
        if (!spans_have_inline_script_relationship(f, h) || is_probable_drop_cap_pair(f, h)) continue;
        if (!docx_ocr_pair_ok(f, h, docx)) continue;
        float bf = 0.0f;
        float bh = 0.0f;
        if (!get_span_baseline_y(f, &bf) || !get_span_baseline_y(h, &bh)) continue;
        if (std::fabs(bf - bh) < std::max(0.12f * hs, 1.0f)) continue;
        if (f.bbox.left < h.bbox.right - std::max(0.15f * hs, 1.0f)) continue;
        if (host.bbox.right - h.bbox.right > std::max(hs, 2.0f)) continue;
        anchored = true;
        break;
    }
    if (!anchored) return false;
    for (std::size_t k = 1; k < visible.size(); ++k) {
        const TextSpan& p = *visible[k - 1];
        const TextSpan& t = *visible[k];
        if (t.bbox.left < p.bbox.left - 1.0f) return false;
        const bool continues = is_same_horizontal_visual_row(host.spans, host.bbox, t) ||
                               (spans_have_inline_script_relationship(p, t) && !is_probable_drop_cap_pair(p, t) &&
                                !is_probable_drop_cap_pair(t, p));
        if (!continues) return false;
        if (t.bbox.left - p.bbox.right > std::max({p.style.font_size, t.style.font_size, 5.0f})) return false;
    }
    return true;
}

bool text_line_can_attach_as_inline_script(const TextLine& line, const TextLine& host, bool docx) {
    if (!line.bbox.is_valid() || !host.bbox.is_valid() || line.spans.empty() || host.spans.empty()) return false;
    if (!line.is_horizon || !host.is_horizon) return false;
    if (text_line_starts_with_inline_script_continuation(line, host, docx)) return true;
    int visible = 0;
    for (const TextSpan& p : line.spans) {
        if (!is_visible_span(p)) continue;
        ++visible;
        const bool found = std::any_of(host.spans.begin(), host.spans.end(), [&](const TextSpan& h) {
            return !is_probable_drop_cap_pair(p, h) && docx_ocr_pair_ok(p, h, docx) && p.style.font_size > 0.0f &&
                   p.style.font_size < h.style.font_size && spans_have_inline_script_relationship(p, h);
        });
        if (!found) return false;
    }
    return visible > 0;
}

// The largest type of a line (0 without sized runs).
float largest_font_size(const TextLine& line) {
    float size = 0.0f;
    for (const TextSpan& s : line.spans) size = std::max(size, s.style.font_size);
    return size;
}

// Baseline of the first run of a line set in its largest type; false without one.
bool host_baseline(const TextLine& line, float size, float* out) {
    for (const TextSpan& s : line.spans) {
        if (s.style.font_size >= size && get_span_baseline_y(s, out)) return true;
    }
    return false;
}

void attach_inline_script_lines(std::vector<TextLine>& lines, bool docx) {
    if (lines.size() < 2) return;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextLine& line = lines[i];
        if (line.spans.empty() || !line.bbox.is_valid()) continue;
        std::size_t host = lines.size();
        float best = -1.0f;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            // A script line and its host share some height: their spans must overlap vertically.
            if (j == i ||
                !(std::min(line.bbox.bottom, lines[j].bbox.bottom) > std::max(line.bbox.top, lines[j].bbox.top))) {
                continue;
            }
            if (!text_line_can_attach_as_inline_script(line, lines[j], docx)) continue;
            const float overlap = std::max(
                0.0f, std::min(line.bbox.bottom, lines[j].bbox.bottom) - std::max(line.bbox.top, lines[j].bbox.top));
            if (overlap > best) {
                best = overlap;
                host = j;
            }
        }
        if (host == lines.size()) continue;
        TextLine& h = lines[host];
        // A host glyph under or over the script line's own glyphs whose height the line's middle
        // misses refuses it (a formula's upper row over its fraction bars). The gaps between the
        // script line's runs refuse nothing: the exponents of x³ + x² stand a sign apart.
        // A subscript of the host under a superscript that starts where it starts is the other
        // half of one stacked pair of scripts (z with index i and power n), no such row.
        const float cy = line.bbox.center_y();
        const float host_size = largest_font_size(h);
        float host_base = 0.0f;
        const bool host_has_base = host_baseline(h, host_size, &host_base);
        const bool refused = std::any_of(h.spans.begin(), h.spans.end(), [&](const TextSpan& s) {
            if (!s.bbox.is_valid()) return false;
            bool overlaps_x = false;
            bool starts_with_each = true;
            for (const TextSpan& p : line.spans) {
                const Rect& b = p.bbox.is_valid() ? p.bbox : line.bbox;
                const bool overlaps = b.is_valid() ? !(b.left >= s.bbox.right) && !(s.bbox.left >= b.right)
                                                   : b.left <= s.bbox.right && s.bbox.left <= b.right;
                if (!overlaps) continue;
                overlaps_x = true;
                if (!(std::fabs(b.left - s.bbox.left) <= std::max(0.15f * host_size, 1.0f))) starts_with_each = false;
            }
            if (!overlaps_x || !(cy <= s.bbox.top || cy >= s.bbox.bottom)) return false;
            float base = 0.0f;
            const bool lowered_script = host_has_base && s.style.font_size > 0.0f &&
                                        s.style.font_size < 0.9f * host_size && get_span_baseline_y(s, &base) &&
                                        base - host_base > 0.12f * host_size && cy < host_base;
            return !(lowered_script && starts_with_each);
        });
        if (refused) continue;
        for (auto& s : line.spans) h.spans.push_back(std::move(s));
        line.spans.clear();
        line.bbox = Rect();
        QELAlgorithm::split_spans_by_internal_intrusion(h.spans);
        h.cleanup(false);
    }
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const TextLine& l) { return l.spans.empty() || !l.bbox.is_valid(); }),
                lines.end());
}

// ---- Clean-up ----

bool span_has_unsafe_subscript_split_character(const TextSpan& span) {
    for (const Char& c : span.chars) {
        const auto cp = static_cast<std::uint32_t>(c.unicode);
        const Script s = classify_codepoint(cp);
        if (s == Script::Thai || s == Script::Arabic || s == Script::Hebrew || s == Script::Indic ||
            s == Script::CombiningMark) {
            return true;
        }
        if (cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
            (cp >= 0xE0020 && cp <= 0xE007F)) {
            return true;
        }
    }
    return false;
}

bool has_adjacent_dominant_baseline_host(const TextSpan& span, std::size_t i, float h, float b, float tol) {
    if (i == 0 || i >= span.chars.size()) return false;
    const Char& p = span.chars[i - 1];
    const Char& c = span.chars[i];
    if (is_blank_code_point(p.unicode) || !is_finite(p.origin.x) || !is_finite(p.origin.y) || !is_finite(c.origin.x)) {
        return false;
    }
    if (0.9f * h > char_height(p) || std::fabs(p.origin.y - b) > tol) return false;
    if (!p.box.is_valid() || !c.box.is_valid()) return false;
    const float gap = c.box.left - p.box.right;
    const float limit = std::max(0.25f * span.style.font_size, 0.5f);
    return gap >= -limit && gap <= limit && c.origin.x >= p.origin.x;
}

namespace {

// The baselines of the span's glyphs taken by the subscript split (not blanks, of a finite
// baseline) spread over half a point or more.
bool baselines_spread_half_a_point(const TextSpan& span) {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    for (const Char& c : span.chars) {
        if (is_blank_code_point(c.unicode) || !is_finite(c.origin.y)) continue;
        low = std::min(low, c.origin.y);
        high = std::max(high, c.origin.y);
    }
    return high >= low + 0.5f;
}

}  // namespace

bool split_mixed_baseline_subscripts(TextLine& line) {
    // The spans move to a new list only from the first one that is split on: most lines keep
    // their spans as they are.
    std::vector<TextSpan> out;
    bool splitting = false;
    // The measures of one span at a time, kept from span to span.
    std::vector<bool> marks;
    std::vector<float> heights;
    std::vector<float> baselines;
    for (std::size_t si = 0; si < line.spans.size(); ++si) {
        TextSpan& span = line.spans[si];
        // A lowered glyph sits at least the tolerance (half a point or more) below the span's
        // baseline, which is one of the glyphs' own: a span whose glyphs' baselines all lie
        // within half a point of one another has none, as nearly every span.
        if (!baselines_spread_half_a_point(span)) {
            if (splitting) out.push_back(std::move(span));
            continue;
        }
        const bool eligible = !span.is_ocr && span.direction != 2 && !is_rotated_angle(span.angle) &&
                              span.overlays.empty() && !span.style.superscript && !span.style.subscript &&
                              !span.style.right_to_left && std::fabs(span.style.baseline_shift) <= 0.01f &&
                              span.chars.size() >= 2 && is_positive_finite(span.style.font_size) &&
                              !span_has_unsafe_subscript_split_character(span);
        marks.clear();
        bool any = false;
        if (eligible) {
            heights.clear();
            for (const Char& c : span.chars) {
                if (!is_blank_code_point(c.unicode) && char_height(c) > 0.0f && is_finite(c.origin.y))
                    heights.push_back(char_height(c));
            }
            if (heights.size() >= 2) {
                const float H = upper_median(heights);
                baselines.clear();
                for (const Char& c : span.chars) {
                    if (!is_blank_code_point(c.unicode) && is_finite(c.origin.y) && char_height(c) >= 0.9f * H) {
                        baselines.push_back(c.origin.y);
                    }
                }
                if (!baselines.empty()) {
                    const float B = upper_median(baselines);
                    const float tol = std::max(0.05f * span.style.font_size, 0.5f);
                    marks.assign(span.chars.size(), false);
                    for (std::size_t i = 0; i < span.chars.size(); ++i) {
                        const Char& c = span.chars[i];
                        const float ch = char_height(c);
                        if (is_blank_code_point(c.unicode) || !(ch > 0.0f && ch <= 0.85f * H) ||
                            !is_finite(c.origin.y) || !(c.origin.y >= B + tol)) {
                            continue;
                        }
                        if ((i > 0 && marks[i - 1]) || has_adjacent_dominant_baseline_host(span, i, H, B, tol)) {
                            marks[i] = true;
                            any = true;
                        }
                    }
                }
            }
        }
        if (!any) {
            if (splitting) out.push_back(std::move(span));
            continue;
        }
        if (!splitting) {
            splitting = true;
            out.reserve(line.spans.size() + 2);
            for (std::size_t k = 0; k < si; ++k) out.push_back(std::move(line.spans[k]));
        }
        std::size_t start = 0;
        for (std::size_t i = 1; i <= span.chars.size(); ++i) {
            if (i < span.chars.size() && marks[i] == marks[start]) continue;
            TextSpan piece = span;
            piece.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(start),
                               span.chars.begin() + static_cast<std::ptrdiff_t>(i));
            piece.font_plan = olvan::common::ResolvedFontPlanSnapshot{};
            piece.first_source_index = piece.chars.front().source_index;
            if (marks[start]) {
                piece.style.superscript = false;
                piece.style.subscript = true;
                piece.style.baseline_shift = 0.0f;
            }
            if (start > 0) {
                piece.is_tab = false;
                piece.tab_count = 0;
            }
            piece.overlays.clear();
            piece.cleanup(true);
            out.push_back(std::move(piece));
            start = i;
        }
    }
    if (splitting) line.spans = std::move(out);
    return splitting;
}

bool is_duplicate_overlay_char(const Char& a, const Char& b) {
    if (a.unicode == 0 || a.unicode != b.unicode || !a.box.is_valid() || !b.box.is_valid()) return false;
    if (a.source_index >= 0 && b.source_index >= 0 && std::abs(a.source_index - b.source_index) == 1) return false;
    // The letters of one replacement text (a logo or an abbreviation spelt out) have no glyph code
    // of their own and share the box of the glyphs they stand for: the same letter twice among
    // them is two letters of the text ("Public License"), not a copy painted over the other.
    if (a.char_code == -1 && b.char_code == -1 && a.source_object_id == b.source_object_id && a.box == b.box &&
        a.origin == b.origin) {
        return false;
    }
    const float area_a = a.box.width() * a.box.height();
    const float area_b = b.box.width() * b.box.height();
    if (area_a <= 0.0f || area_b <= 0.0f) return false;
    const float ow = std::min(a.box.right, b.box.right) - std::max(a.box.left, b.box.left);
    const float oh = std::min(a.box.bottom, b.box.bottom) - std::max(a.box.top, b.box.top);
    const float overlap = ow > 0.0f && oh > 0.0f ? ow * oh : 0.0f;
    if (overlap / std::min(area_a, area_b) >= 0.8f) return true;
    const float m = std::min(a.box.width(), b.box.width());
    const float h = std::min(a.box.height(), b.box.height());
    // The tolerances go down to 0.8 points, or half the glyph height for tiny print (two equal
    // digits of a label a point high are no overprint of one another).
    const float floor = std::min(0.8f, 0.5f * h);
    const float A = std::max(0.35f * h, floor);
    return std::fabs(a.box.center_x() - b.box.center_x()) <= std::max(0.65f * m, floor) &&
           std::fabs(a.box.center_y() - b.box.center_y()) <= A &&
           std::fabs(a.box.width() - b.box.width()) <= std::max(0.35f * m, floor) &&
           std::fabs(a.box.height() - b.box.height()) <= A;
}

namespace {

// Where a glyph lies across the line, for telling apart glyphs too far from one another to be
// an overprint before the full test.
struct GlyphReach {
    float center = 0.0f;
    float half_width = 0.0f;
    bool bounded = false;  // a valid box of moderate coordinates, where rounding stays tiny
};

[[gnu::always_inline]] inline GlyphReach glyph_reach(const Char& c) {
    GlyphReach r;
    r.bounded = c.box.is_valid() && c.box.right < 1e5f;
    if (r.bounded) {
        r.center = c.box.center_x();
        r.half_width = c.box.width() * 0.5f;
    }
    return r;
}

// False only when `a` and `b` cannot be an overprint of one another. Both ways an overprint is
// recognised need the centres within the two half widths and 0.8 points of one another
// (overlapping boxes, or centres within 0.65 of the narrower width or 0.8 points); the
// margin of 2 points covers the rounding of boxes below 10^5 points.
[[gnu::always_inline]] inline bool may_overprint(const GlyphReach& a, const GlyphReach& b) {
    if (!a.bounded || !b.bounded) return true;
    return std::fabs(a.center - b.center) <= a.half_width + b.half_width + 2.0f;
}

}  // namespace

namespace {

// Runs up to this long are scanned glyph by glyph; in longer ones each glyph is compared only
// with the glyphs of its code point near its place.
constexpr std::size_t kDirectOverprintScan = 32;

// A reach whose centre and half width lie far below 10^5 points: a window of one point beyond
// the largest distance may_overprint allows holds every glyph it would let through.
bool indexable(const GlyphReach& r) {
    return r.bounded && std::fabs(r.center) < 1e5f && r.half_width >= 0.0f && r.half_width < 1e5f;
}

}  // namespace

void remove_duplicate_overlay_chars(std::vector<Char>& chars) {
    // Only a glyph of the same code point, and near enough, can be an overprint: the code points
    // and reaches sit side by side, so that the scan reads few glyph records (a leader of dots
    // compares every dot with every other). The kept glyphs are gathered at the front in place
    // (the first `kept` of them), in their order.
    std::size_t kept = 0;
    if (chars.size() <= kDirectOverprintScan) {
        std::array<decltype(Char::unicode), kDirectOverprintScan> unicodes;
        std::array<GlyphReach, kDirectOverprintScan> reaches;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const auto u = chars[i].unicode;
            const GlyphReach reach = glyph_reach(chars[i]);
            bool duplicate = false;
            if (u != 0) {
                for (std::size_t k = 0; k < kept && !duplicate; ++k) {
                    duplicate = unicodes[k] == u && may_overprint(reaches[k], reach) &&
                                is_duplicate_overlay_char(chars[k], chars[i]);
                }
            }
            if (duplicate) continue;
            if (kept != i) chars[kept] = std::move(chars[i]);
            unicodes[kept] = u;
            reaches[kept] = reach;
            ++kept;
        }
        chars.resize(kept);
        return;
    }
    // A long run (a code listing, a table row, a leader) would compare each glyph with every
    // kept one: each is compared only with the earlier kept glyphs of its code point whose
    // centres lie near its own, found by walking back along a run whose glyphs go forward, or
    // else in the glyphs sorted by code point and centre (glyphs of unusual reach are compared
    // with every earlier kept glyph of their code point). Glyphs without a code point or a valid
    // box are never an overprint nor overprinted.
    struct Entry {
        decltype(Char::unicode) unicode;
        float center;
        std::size_t index;
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t n = chars.size();
    std::vector<GlyphReach> reaches(n);
    std::vector<char> comparable(n, 0);                   // 1: comparable; 2: found to be an overprint (run in order)
    std::vector<decltype(Char::unicode)> unicodes(n, 0);  // of the comparable glyphs
    std::vector<std::size_t> loose;                       // comparable glyphs of unusual reach, in run order
    float widest_half = 0.0f;
    bool in_order = true;  // the comparable glyphs' centres never go back along the run
    float last_center = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (chars[i].unicode == 0 || !chars[i].box.is_valid()) continue;
        comparable[i] = 1;
        unicodes[i] = chars[i].unicode;
        reaches[i] = glyph_reach(chars[i]);
        if (indexable(reaches[i])) {
            widest_half = std::max(widest_half, reaches[i].half_width);
            in_order = in_order && reaches[i].center >= last_center;
            last_center = reaches[i].center;
        } else {
            loose.push_back(i);
        }
    }
    if (in_order && loose.empty()) {
        // Glyphs set along the line, as nearly every run is: the earlier glyphs near a glyph
        // are the ones just before it. The glyphs stay in their places until the end, their
        // code points side by side with their reaches; a glyph found to be an overprint is no
        // longer compared with.
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!comparable[i]) continue;
            const auto u = unicodes[i];
            const float reach_back = reaches[i].center - (widest_half + reaches[i].half_width + 3.0f);
            bool duplicate = false;
            for (std::size_t j = i; j-- > 0 && !duplicate;) {
                if (!comparable[j]) continue;
                if (reaches[j].center < reach_back) break;
                duplicate = comparable[j] == 1 && unicodes[j] == u && may_overprint(reaches[j], reaches[i]) &&
                            is_duplicate_overlay_char(chars[j], chars[i]);
            }
            if (duplicate) {
                comparable[i] = 2;  // dropped
                any = true;
            }
        }
        if (!any) return;
        for (std::size_t i = 0; i < n; ++i) {
            if (comparable[i] == 2) continue;
            if (kept != i) chars[kept] = std::move(chars[i]);
            ++kept;
        }
        chars.resize(kept);
        return;
    }
    std::vector<std::size_t> place(n, kNone);  // where a kept glyph stands now
    const auto overprints = [&](std::size_t j, std::size_t i) {
        return j < i && place[j] != kNone && chars[place[j]].unicode == chars[i].unicode &&
               may_overprint(reaches[j], reaches[i]) && is_duplicate_overlay_char(chars[place[j]], chars[i]);
    };
    std::vector<Entry> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (comparable[i] && indexable(reaches[i])) sorted.push_back({chars[i].unicode, reaches[i].center, i});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.unicode != b.unicode ? a.unicode < b.unicode : a.center < b.center;
    });
    std::vector<std::size_t> rank(n, kNone);  // place of glyph i in `sorted`
    for (std::size_t p = 0; p < sorted.size(); ++p) rank[sorted[p].index] = p;
    for (std::size_t i = 0; i < n; ++i) {
        bool duplicate = false;
        if (comparable[i]) {
            const auto u = chars[i].unicode;
            const GlyphReach& reach = reaches[i];
            for (std::size_t j : loose) {
                if (j >= i || duplicate) break;
                duplicate = overprints(j, i);
            }
            if (!duplicate && rank[i] != kNone) {
                const std::size_t p = rank[i];
                const float window = widest_half + reach.half_width + 3.0f;
                for (std::size_t q = p; q-- > 0 && !duplicate;) {
                    if (sorted[q].unicode != u || sorted[q].center < reach.center - window) break;
                    duplicate = overprints(sorted[q].index, i);
                }
                for (std::size_t q = p + 1; q < sorted.size() && !duplicate; ++q) {
                    if (sorted[q].unicode != u || sorted[q].center > reach.center + window) break;
                    duplicate = overprints(sorted[q].index, i);
                }
            } else if (!duplicate) {
                const auto first = std::lower_bound(sorted.begin(), sorted.end(), u,
                                                    [](const Entry& e, decltype(u) v) { return e.unicode < v; });
                for (auto it = first; it != sorted.end() && it->unicode == u && !duplicate; ++it) {
                    duplicate = overprints(it->index, i);
                }
            }
        }
        if (duplicate) continue;
        if (kept != i) chars[kept] = std::move(chars[i]);
        place[i] = kept;
        ++kept;
    }
    chars.resize(kept);
}

void QELAlgorithm::clean_up_textline(std::vector<TextLine>& lines, bool skip_char_repairs,
                                     bool merge_same_style_spans) {
    clean_up_textline(lines, skip_char_repairs, merge_same_style_spans, false, false);
}

void QELAlgorithm::clean_up_textline(std::vector<TextLine>& lines, bool skip_char_repairs, bool merge_same_style_spans,
                                     bool docx) {
    clean_up_textline(lines, skip_char_repairs, merge_same_style_spans, docx, false);
}

namespace {

// The text-line clean-up. `orders`, when given, holds for each line what the last clean-up of
// each of its spans learnt of the glyphs' order (see cleanup_line_keeping_order); a span is
// cleaned up again from what is known until something changes its glyphs other than at its ends.
void clean_up_lines(std::vector<TextLine>& lines, bool skip_char_repairs, bool merge_same_style_spans, bool docx,
                    bool skip_inline_script_attach, std::vector<std::vector<SpanCleanState>>* orders) {
    if (lines.empty()) return;
    if (!skip_inline_script_attach) {
        // A script line attached to its host leaves the list: the lines then are others.
        const std::size_t before = lines.size();
        attach_inline_script_lines(lines, docx);
        if (lines.size() != before) orders = nullptr;
    }
    std::vector<std::vector<SpanCleanState>> unknown;
    if (orders == nullptr || orders->size() != lines.size()) {
        unknown.resize(lines.size());
        orders = &unknown;
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        TextLine& line = lines[k];
        std::vector<SpanCleanState>& known = (*orders)[k];
        if (known.size() != line.spans.size()) known.assign(line.spans.size(), SpanCleanState{});
        const bool top_down =
            std::any_of(line.spans.begin(), line.spans.end(), [](const TextSpan& s) { return s.direction == 2; });
        bool raise = true;
        if (top_down) {
            olvan::common::cleanup_line_keeping_order(line, known);
            raise = line.is_horizon;
        } else if (!skip_char_repairs && line.is_horizon && split_mixed_baseline_subscripts(line)) {
            known.assign(line.spans.size(), SpanCleanState{});
        }
        for (std::size_t j = 0; j < line.spans.size(); ++j) {
            TextSpan& span = line.spans[j];
            olvan::common::cleanup_span_chars(span.chars, j == 0, k + 1 == lines.size() && j + 1 == line.spans.size(),
                                              is_ocr_span(span));
            olvan::common::cleanup_span_again(span, known[j]);
            const std::size_t cleaned = span.chars.size();
            if (!skip_char_repairs) drop_repeated_chars(span.chars);
            if (span.chars.size() != cleaned) known[j] = SpanCleanState{};
            span.bbox = valid_box_of_cleaned(span, cleaned);
        }
        if (raise) mark_raised_superscripts(line);
        font::FontAdjuster::normalize_superscript_font_metrics(line);
        if (merge_same_style_spans) merge_same_style_neighbours(line, top_down, known);
        std::size_t kept = 0;
        for (std::size_t j = 0; j < line.spans.size(); ++j) {
            if (line.spans[j].chars.empty()) continue;
            if (kept != j) {
                line.spans[kept] = std::move(line.spans[j]);
                known[kept] = known[j];
            }
            ++kept;
        }
        line.spans.erase(line.spans.begin() + static_cast<std::ptrdiff_t>(kept), line.spans.end());
        known.resize(kept);
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].spans.empty() || lines[k].spans.back().chars.empty()) continue;
        if (kept != k) {
            lines[kept] = std::move(lines[k]);
            (*orders)[kept] = std::move((*orders)[k]);
        }
        ++kept;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        TextLine& line = lines[k];
        olvan::common::cleanup_line_keeping_order(line, (*orders)[k]);
        for (std::size_t i = 0; i < line.spans.size(); ++i) {
            TextSpan& span = line.spans[i];
            const std::size_t cleaned = span.chars.size();
            if (k + 1 < lines.size() && i + 1 == line.spans.size()) append_korean_line_end_space(span);
            const bool appended = span.chars.size() != cleaned;
            remove_duplicate_overlay_chars(span.chars);
            span.bbox =
                appended ? olvan::common::union_valid_char_boxes(span.chars) : valid_box_of_cleaned(span, cleaned);
            span.rebuild_text();
        }
        Rect box;
        for (const TextSpan& s : line.spans) box.union_rect(s.bbox, false);
        line.bbox = box;
        if (box.is_valid()) {
            float right = -std::numeric_limits<float>::infinity();
            for (const TextSpan& s : line.spans) {
                for (const Char& c : s.chars) {
                    if (c.box.is_valid() && !std::iswspace(static_cast<wint_t>(c.unicode)))
                        right = std::max(right, c.box.right);
                }
            }
            if (right < line.bbox.right && right > line.bbox.left) line.bbox.right = right;
        }
    }
}

}  // namespace

void QELAlgorithm::clean_up_textline(std::vector<TextLine>& lines, bool skip_char_repairs, bool merge_same_style_spans,
                                     bool docx, bool skip_inline_script_attach) {
    clean_up_lines(lines, skip_char_repairs, merge_same_style_spans, docx, skip_inline_script_attach, nullptr);
}

bool QELAlgorithm::is_closing_punctuation(int32_t cp) {
    switch (cp) {
        case '!':
        case ')':
        case ',':
        case '.':
        case ':':
        case ';':
        case '?':
        case ']':
        case '}':
            return true;
        default:
            return false;
    }
}

bool QELAlgorithm::is_line_need_last_space(const TextLine& line) {
    if (!line.is_horizon || line.spans.empty() || line.spans.back().chars.empty()) return false;
    auto is_letter = [](int32_t cp) {
        return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0x00C0 && cp <= 0x017F);
    };
    const TextSpan& last = line.spans.back();
    const int32_t ch = last.chars.back().unicode;
    if (ch == 0x20 || is_letter(ch)) return true;
    if (!is_closing_punctuation(ch)) return false;
    if (last.chars.size() >= 2) return is_letter(last.chars[last.chars.size() - 2].unicode);
    if (line.spans.size() < 2) return false;
    const TextSpan& prev = line.spans[line.spans.size() - 2];
    return !prev.chars.empty() && is_letter(prev.chars.back().unicode);
}

bool QELAlgorithm::string_is_number(const std::string& text) {
    if (text.empty()) return false;
    std::size_t end = text.size();
    while (end > 1 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    int digits = 0;
    bool dot = false;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !dot && i > 0 && i + 1 < end && text[i + 1] >= '0' && text[i + 1] <= '9') {
            dot = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

}  // namespace quarnel::utils
