// Word-only rewrites of cell text: gaps that recur at one position in the lines of a table
// column become tabs, and a tall narrow cell of stacked East Asian characters becomes one centred
// paragraph with a character per line.

#include "formats/word/analysis/word_table_cells.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "layout/algorithm.h"
#include "pdf/pdf_text_utils.h"
#include "utils/script_classifier.h"

namespace quarnel::core {

using olvan::common::AlignmentType;
using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::utils::PDFUtils;

namespace {

// ---- characters ----

bool is_blank_code(int32_t cp) {
    return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x3000;
}

bool is_space_code(int32_t cp) { return cp == 0x20 || cp == 0xA0 || cp == 0x3000; }

bool is_line_control(int32_t cp) { return cp == 0 || cp == 0x0A || cp == 0x0D; }

int first_visible(const TextSpan& span) {
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        if (!is_blank_code(span.chars[i].unicode)) return static_cast<int>(i);
    }
    return -1;
}

int last_visible(const TextSpan& span) {
    for (std::size_t i = span.chars.size(); i > 0; --i) {
        if (!is_blank_code(span.chars[i - 1].unicode)) return static_cast<int>(i - 1);
    }
    return -1;
}

// Authored spaces at one end of a span: line controls are passed over, an authored space counts,
// a tab or a space the text layer generated makes the count 0, a visible character ends the walk.
int authored_space_run(const TextSpan& span, bool from_end) {
    int count = 0;
    const std::size_t n = span.chars.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Char& c = span.chars[from_end ? n - 1 - k : k];
        if (is_line_control(c.unicode)) continue;
        if (c.unicode == 0x09) return 0;
        if (is_space_code(c.unicode)) {
            if (c.is_generated_space) return 0;
            ++count;
            continue;
        }
        break;
    }
    return count;
}

// The span begins (or ends) with a tab or a space, line controls passed over.
bool edge_is_blank(const TextSpan& span, bool at_end) {
    const std::size_t n = span.chars.size();
    for (std::size_t k = 0; k < n; ++k) {
        const int32_t cp = span.chars[at_end ? n - 1 - k : k].unicode;
        if (is_line_control(cp)) continue;
        return cp == 0x09 || is_space_code(cp);
    }
    return false;
}

// As edge_is_blank, but blanks the text layer generated are passed over too: only an authored
// tab or space counts.
bool edge_is_authored_blank(const TextSpan& span, bool at_end) {
    const std::size_t n = span.chars.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Char& c = span.chars[at_end ? n - 1 - k : k];
        if (is_line_control(c.unicode)) continue;
        if (is_blank_code(c.unicode) && c.is_generated_space) continue;
        return c.unicode == 0x09 || is_space_code(c.unicode);
    }
    return false;
}

bool finite_positive(float v) { return std::isfinite(v) && v > 0.0f; }

// ---- stable column tabs ----

bool is_tab_candidate(const TextSpan& span) {
    return span.bbox.is_valid() && !span.chars.empty() && !span.is_recognised_text() && !span.is_tab &&
           span.tab_count == 0 && span.overlays.empty() && !span.style.superscript &&
           std::fabs(span.angle) <= olvan::common::kAngleTolerance && span.direction != 2 &&
           finite_positive(span.style.font_size) && first_visible(span) >= 0;
}

// Every span with a visible char is a tab candidate, their first visible origins grow by more than
// half a point from span to span, and there are more than two of them.
bool is_clean_multi_column_line(const TextLine& line) {
    int count = 0;
    float previous = 0.0f;
    for (const TextSpan& span : line.spans) {
        const int f = first_visible(span);
        if (f < 0) continue;
        if (!is_tab_candidate(span)) return false;
        const float x = span.chars[static_cast<std::size_t>(f)].origin.x;
        if (!std::isfinite(x)) return false;
        if (count > 0 && !(x - previous > 0.5f)) return false;
        previous = x;
        ++count;
    }
    return count > 2;
}

bool is_tab_gap(const TextSpan& a, const TextSpan& b) {
    if (!is_tab_candidate(a) || !is_tab_candidate(b)) return false;
    if (edge_is_authored_blank(a, true) || edge_is_authored_blank(b, false)) return false;
    if (b.bbox.left - a.bbox.right > 1.2f * b.style.font_size) return true;
    const float d = b.chars[static_cast<std::size_t>(first_visible(b))].origin.x -
                    a.chars[static_cast<std::size_t>(last_visible(a))].origin.x;
    return std::isfinite(d) && d > 1.5f * std::max(a.style.font_size, b.style.font_size);
}

struct AuthoredSpaceBoundary {
    std::size_t line = 0;
    std::size_t span = 0;
    float x = 0.0f;
    float right = 0.0f;
    float size = 0.0f;
    bool has_leading_spaces = false;
    bool has_trailing_spaces = false;
};

struct CompactBoundary {
    std::size_t line = 0;
    std::size_t span = 0;
    float gap_left = 0.0f;
    float gap_right = 0.0f;
    float size = 0.0f;
};

struct GuideAnchor {
    float right = 0.0f;
    float size = 0.0f;
};

struct AlignedRun {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t length = 0;
};

// The longest stretch of consecutive line numbers among `lines` that holds `own`.
AlignedRun run_through(std::set<std::size_t> const& lines, std::size_t own) {
    AlignedRun run{own, own, 0};
    if (lines.count(own) == 0) return run;
    std::size_t first = own, last = own;
    while (first > 0 && lines.count(first - 1) != 0) --first;
    while (lines.count(last + 1) != 0) ++last;
    return {first, last, last - first + 1};
}

bool is_marked(const TextSpan& span) { return span.is_tab || span.tab_count != 0; }

void mark_tab(TextSpan& span) {
    span.is_tab = true;
    span.tab_count = 1;
}

// Removes the authored spaces at one end of a span copy; false when a tab or a generated space
// stands there or nothing was removed.
bool strip_authored_spaces(TextSpan& span, bool at_end) {
    std::vector<Char>& chars = span.chars;
    std::size_t removed = 0;
    if (at_end) {
        std::size_t i = chars.size();
        while (i > 0) {
            const Char& c = chars[i - 1];
            if (is_line_control(c.unicode)) {
                --i;
                continue;
            }
            if (c.unicode == 0x09) return false;
            if (!is_space_code(c.unicode)) break;
            if (c.is_generated_space) return false;
            chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(i - 1));
            ++removed;
            --i;
        }
    } else {
        std::size_t i = 0;
        while (i < chars.size()) {
            const Char& c = chars[i];
            if (is_line_control(c.unicode)) {
                ++i;
                continue;
            }
            if (c.unicode == 0x09) return false;
            if (!is_space_code(c.unicode)) break;
            if (c.is_generated_space) return false;
            chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    if (removed == 0) return false;
    PDFUtils::set_span_text(span);
    Rect box;
    for (const Char& c : chars) box.union_rect(c.box, false);
    span.bbox = box;
    span.char_count = static_cast<int32_t>(chars.size());
    return true;
}

}  // namespace

int mark_docx_stable_cell_column_tabs(std::vector<TextLine>& lines, const std::vector<AlignmentType>& alignments) {
    if (lines.size() < 2) return 0;
    if (!alignments.empty() && alignments.size() != lines.size()) return 0;
    auto justified = [&](std::size_t i) {
        return !alignments.empty() && alignments[i] == olvan::common::kAlignJustify;
    };

    std::size_t eligible = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].spans.empty() && !justified(i)) ++eligible;
    }

    // Collecting the gaps between neighbouring spans.
    std::vector<AuthoredSpaceBoundary> authored;
    std::vector<CompactBoundary> compact;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (justified(i)) continue;
        const std::vector<TextSpan>& spans = lines[i].spans;
        for (std::size_t k = 1; k < spans.size(); ++k) {
            const TextSpan& prev = spans[k - 1];
            const TextSpan& cur = spans[k];
            if (!is_tab_candidate(prev) || !is_tab_candidate(cur)) continue;
            const int lead = authored_space_run(cur, false);
            const int trail = authored_space_run(prev, true);
            const float size = std::max(prev.style.font_size, cur.style.font_size);
            if ((lead > 0 || trail > 0) && is_clean_multi_column_line(lines[i])) {
                const Char& p = prev.chars[static_cast<std::size_t>(last_visible(prev))];
                const Char& q = cur.chars[static_cast<std::size_t>(first_visible(cur))];
                const Char& r = cur.chars[static_cast<std::size_t>(last_visible(cur))];
                const float gap = q.box.left - p.box.right;
                if (p.box.is_valid() && q.box.is_valid() && r.box.is_valid() && std::isfinite(q.origin.x) &&
                    std::isfinite(gap) && gap >= std::max(2.5f * size, 12.0f)) {
                    authored.push_back({i, k, q.origin.x, r.box.right, size, lead > 0, trail > 0});
                }
            }
            if (edge_is_blank(prev, true) || edge_is_blank(cur, false)) continue;
            const float gap = cur.bbox.left - prev.bbox.right;
            if (!std::isfinite(gap) || gap < std::max(0.55f * size, 2.0f) || !(gap < 1.2f * cur.style.font_size)) {
                continue;
            }
            const bool after = k + 1 < spans.size() && is_tab_gap(cur, spans[k + 1]);
            const bool before = !after && k >= 2 && is_tab_gap(spans[k - 2], prev);
            if (after || before) compact.push_back({i, k, prev.bbox.right, cur.bbox.left, size});
        }
    }

    int marked = 0;

    // Narrow gaps without spaces: marked where enough lines repeat both edges.
    const std::size_t support = std::ceil(0.25 * static_cast<double>(eligible)) < 3.0 ? 2 : 3;
    for (const CompactBoundary& b : compact) {
        std::set<std::size_t> matching;
        for (const CompactBoundary& c : compact) {
            const float t = std::max(0.15f * std::min(b.size, c.size), 1.0f);
            if (std::fabs(b.gap_left - c.gap_left) <= t && std::fabs(b.gap_right - c.gap_right) <= t) {
                matching.insert(c.line);
            }
        }
        TextSpan& span = lines[b.line].spans[b.span];
        if (matching.size() >= support && !is_marked(span)) {
            mark_tab(span);
            ++marked;
        }
    }

    // Gaps made of typed spaces: aligned over enough neighbouring lines, or guided by a line
    // nearby whose columns end where this line's do.
    const std::size_t limit =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(0.15 * static_cast<double>(eligible))), 2, 4);
    std::set<std::size_t> refreshed;
    for (const AuthoredSpaceBoundary& b : authored) {
        std::set<std::size_t> on_left, on_right;
        for (const AuthoredSpaceBoundary& p : authored) {
            const float small = std::min(b.size, p.size);
            if (std::fabs(b.x - p.x) <= std::max(0.2f * small, 1.0f)) on_left.insert(p.line);
            if (std::fabs(b.right - p.right) <= std::max(0.5f * small, 4.0f)) on_right.insert(p.line);
        }
        const AlignedRun left_run = run_through(on_left, b.line);
        const AlignedRun right_run = run_through(on_right, b.line);
        const bool right_mode_run = right_run.length > left_run.length;
        const AlignedRun& run = right_mode_run ? right_run : left_run;

        std::size_t from = 0, to = 0;
        bool right_mode = false;
        if (run.length >= limit) {
            from = run.first;
            to = run.last;
            right_mode = right_mode_run;
        } else {
            std::vector<const AuthoredSpaceBoundary*> own;
            for (const AuthoredSpaceBoundary& p : authored) {
                if (p.line == b.line) own.push_back(&p);
            }
            if (own.size() < 2) continue;
            bool found = false;
            for (std::size_t l = 0; l < lines.size() && !found; ++l) {
                const std::size_t distance = l > b.line ? l - b.line : b.line - l;
                if (justified(l) || distance < 1 || distance > 3 || !is_clean_multi_column_line(lines[l])) continue;
                std::vector<GuideAnchor> anchors;
                for (const TextSpan& span : lines[l].spans) {
                    if (!is_tab_candidate(span)) continue;
                    const Char& f = span.chars[static_cast<std::size_t>(first_visible(span))];
                    const Char& e = span.chars[static_cast<std::size_t>(last_visible(span))];
                    if (f.box.is_valid() && e.box.is_valid()) anchors.push_back({e.box.right, span.style.font_size});
                }
                if (anchors.size() < own.size() + 2) continue;
                std::size_t next = 0, matched = 0;
                bool self_matched = false;
                for (const AuthoredSpaceBoundary* o : own) {
                    bool hit = false;
                    for (std::size_t a = next; a < anchors.size(); ++a) {
                        if (std::fabs(o->right - anchors[a].right) <=
                            std::max(0.5f * std::min(o->size, anchors[a].size), 4.0f)) {
                            next = a + 1;
                            hit = true;
                            break;
                        }
                    }
                    if (!hit) break;
                    ++matched;
                    if (o == &b) self_matched = true;
                }
                if (matched >= 2 && self_matched) {
                    found = true;
                    from = std::min(b.line, l);
                    to = std::max(b.line, l);
                    right_mode = true;
                }
            }
            if (!found) continue;
        }

        // Text running across the column position keeps the gap as it is.
        const float tl = std::max(0.2f * b.size, 1.0f);
        const float tr = std::max(0.5f * b.size, 4.0f);
        bool blocked = false;
        for (std::size_t l = from; l <= to && !blocked; ++l) {
            for (const TextSpan& span : lines[l].spans) {
                const int f = first_visible(span);
                if (f < 0) continue;
                const Rect& fb = span.chars[static_cast<std::size_t>(f)].box;
                const Rect& lb = span.chars[static_cast<std::size_t>(last_visible(span))].box;
                if (fb.left < b.x - tl && lb.right > b.x + tl && !(right_mode && std::fabs(lb.right - b.right) <= tr)) {
                    blocked = true;
                    break;
                }
            }
        }
        if (blocked) continue;

        std::vector<TextSpan>& spans = lines[b.line].spans;
        if (is_marked(spans[b.span])) continue;
        TextSpan before = spans[b.span - 1];
        TextSpan after = spans[b.span];
        if (b.has_trailing_spaces && !strip_authored_spaces(before, true)) continue;
        if (b.has_leading_spaces && !strip_authored_spaces(after, false)) continue;
        spans[b.span - 1] = std::move(before);
        spans[b.span] = std::move(after);
        mark_tab(spans[b.span]);
        refreshed.insert(b.line);
        ++marked;
    }
    for (const std::size_t l : refreshed) {
        Rect box;
        for (const TextSpan& span : lines[l].spans) box.union_rect(span.bbox, false);
        lines[l].bbox = box;
    }
    return marked;
}

// ---- upright vertical cell text ----

namespace {

struct UprightVerticalSourceRow {
    std::size_t text = 0;
    std::size_t line = 0;
    Rect rect;
    float size = 0.0f;
    std::string font_name;
    bool bold = false;
    bool italic = false;
};

// The code point a char is tested by: its second code when the text layer set one, else its own.
int32_t tested_code(const Char& c) { return c.aux_code != 0 ? c.aux_code : c.unicode; }

bool is_upright_blank(int32_t cp) {
    return cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0xA0 ||
           (cp > 0 && std::iswspace(static_cast<wint_t>(cp)) != 0);
}

float median_value(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5f;
}

// One row per line when every line of the cell holds exactly one visible East Asian character.
bool collect_upright_rows(const std::vector<TextObject>& texts, std::vector<UprightVerticalSourceRow>& rows) {
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const TextObject& p = texts[t];
        if (!p.inline_images.empty() || std::fabs(p.text_angle) > olvan::common::kAngleTolerance || p.lines.empty())
            return false;
        for (std::size_t l = 0; l < p.lines.size(); ++l) {
            const TextLine& line = p.lines[l];
            if (!line.bbox.is_valid() || line.spans.empty() || std::fabs(line.angle) > olvan::common::kAngleTolerance)
                return false;
            int visible = 0;
            UprightVerticalSourceRow row{t, l, Rect(), 0.0f, {}, false, false};
            for (const TextSpan& span : line.spans) {
                if (span.is_recognised_text() || span.is_tab || span.tab_count != 0 || !span.overlays.empty() ||
                    std::fabs(span.angle) > olvan::common::kAngleTolerance || span.chars.empty()) {
                    return false;
                }
                for (const Char& c : span.chars) {
                    const int32_t cp = tested_code(c);
                    if (is_upright_blank(cp)) continue;
                    if (!c.box.is_valid() || cp < 0 ||
                        !quarnel::utils::is_east_asian_script(
                            quarnel::utils::classify_codepoint(static_cast<std::uint32_t>(cp)))) {
                        return false;
                    }
                    if (++visible > 1) return false;
                    row.rect = c.box;
                    row.size = span.style.font_size;
                    row.font_name = span.style.font_name;
                    row.bold = span.style.bold;
                    row.italic = span.style.italic;
                }
            }
            if (visible != 1 || !row.rect.is_valid() || !(row.size > 0.0f)) return false;
            rows.push_back(std::move(row));
        }
    }
    return rows.size() >= 4;
}

}  // namespace

bool reconstruct_docx_upright_vertical_cell_text(const olvan::common::CellPosition& cell, const Rect& cell_rect,
                                                 std::vector<TextObject>& texts) {
    if (texts.empty() || !cell_rect.is_valid() || cell.end_row <= cell.start_row ||
        cell_rect.height() < 2.0f * cell_rect.width()) {
        return false;
    }
    std::vector<UprightVerticalSourceRow> rows;
    if (!collect_upright_rows(texts, rows)) return false;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const UprightVerticalSourceRow& a, const UprightVerticalSourceRow& b) {
                         return a.rect.center_y() < b.rect.center_y();
                     });

    const UprightVerticalSourceRow& first = rows.front();
    std::vector<float> centres, widths, heights, pitches;
    for (std::size_t u = 0; u < rows.size(); ++u) {
        const UprightVerticalSourceRow& r = rows[u];
        if (!first.font_name.empty() && !r.font_name.empty() && first.font_name != r.font_name) return false;
        if (r.bold != first.bold || r.italic != first.italic) return false;
        if (std::fabs(r.size - first.size) > std::max(0.1f * first.size, 0.5f)) return false;
        centres.push_back(r.rect.center_x());
        widths.push_back(r.rect.width());
        heights.push_back(r.rect.height());
        if (u > 0) {
            const float pitch = r.rect.center_y() - rows[u - 1].rect.center_y();
            if (!(pitch > 0.0f)) return false;
            pitches.push_back(pitch);
        }
    }
    const float cx = median_value(centres);
    const float mw = median_value(widths);
    const float mh = median_value(heights);
    const float mp = median_value(pitches);
    if (!(mw > 0.0f) || !(mh > 0.0f) || !(mh <= mp)) return false;
    for (const float c : centres) {
        if (std::fabs(c - cx) > std::max(0.25f * mw, 1.5f)) return false;
    }
    if (std::fabs(cx - cell_rect.center_x()) > std::max(0.2f * cell_rect.width(), 2.0f)) return false;
    for (const float p : pitches) {
        if (std::fabs(p - mp) > std::max(0.12f * mp, 2.0f)) return false;
    }
    const float top_gap = first.rect.top - cell_rect.top;
    const float bottom_gap = cell_rect.bottom - rows.back().rect.bottom;
    if (top_gap < -1.5f || bottom_gap < -1.5f || std::fabs(top_gap - bottom_gap) > std::max(1.5f * mp, 3.0f)) {
        return false;
    }

    const std::size_t n = rows.size();
    const float line_height = std::max(first.size, mp);
    TextObject out = texts[first.text];
    out.lines.clear();
    out.inline_images.clear();
    out.horizontal_alignment = olvan::common::kAlignCenter;
    out.left_indent = 0.0f;
    out.right_indent = 0.0f;
    out.space_after = 0.0f;
    out.first_line_indent = 0.0f;
    out.hanging_indent = 0.0f;
    out.text_angle = 0.0f;
    out.line_spacing_rule = olvan::common::kLineSpacingExact;
    out.line_spacing = line_height;
    out.space_before = std::max(0.0f, (cell_rect.height() - line_height * static_cast<float>(n)) / 2.0f);
    out.rect = Rect();
    for (std::size_t u = 0; u < n; ++u) {
        const UprightVerticalSourceRow& r = rows[u];
        TextLine line;
        line.is_line_break = u + 1 < n;
        line.angle = 0.0f;
        line.is_horizon = true;
        for (TextSpan& span : texts[r.text].lines[r.line].spans) {
            std::erase_if(span.chars, [](const Char& c) { return is_upright_blank(tested_code(c)); });
            if (span.chars.empty()) continue;
            span.angle = 0.0f;
            span.direction = 1;
            span.is_tab = false;
            span.tab_count = 0;
            span.style.char_spacing = 0.0f;
            span.style.spacing_fixed = false;
            if (span.font_plan.frozen) span.font_plan.spacing_twips = 0;
            PDFUtils::set_span_text(span);
            span.bbox = quarnel::utils::QELAlgorithm::get_max_rect(span.chars, &Char::box);
            line.spans.push_back(std::move(span));
        }
        line.cleanup(false);
        line.is_line_break = u + 1 < n;
        line.is_horizon = true;
        out.rect.union_rect(line.bbox, false);
        out.lines.push_back(std::move(line));
    }
    out.recompute_source_paint_order();
    texts.clear();
    texts.push_back(std::move(out));
    return true;
}

namespace {

struct CellTabGroupKey {
    int32_t start_col = 0;
    int32_t end_col = 0;
    bool header_row = false;
    bool operator<(const CellTabGroupKey& o) const {
        return std::tie(start_col, end_col, header_row) < std::tie(o.start_col, o.end_col, o.header_row);
    }
};

}  // namespace

void mark_table_column_tabs(TableObject& table) {
    struct Entry {
        TextLine* line;
        AlignmentType alignment;
    };
    std::map<CellTabGroupKey, std::vector<Entry>> groups;
    for (std::size_t i = 0; i < table.cell_positions.size() && i < table.cell_texts.size(); ++i) {
        const auto& pos = table.cell_positions[i].first;
        const CellTabGroupKey key{pos.start_col, pos.end_col, table.rows > 1 && pos.start_row == 1};
        for (TextObject& p : table.cell_texts[i]) {
            for (TextLine& line : p.lines) groups[key].push_back({&line, p.horizontal_alignment});
        }
    }
    for (auto& [key, entries] : groups) {
        std::vector<TextLine> copy;
        std::vector<AlignmentType> alignments;
        copy.reserve(entries.size());
        for (const Entry& e : entries) {
            copy.push_back(*e.line);
            alignments.push_back(e.alignment);
        }
        if (mark_docx_stable_cell_column_tabs(copy, alignments) <= 0) continue;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            TextLine& target = *entries[k].line;
            const TextLine& marked = copy[k];
            for (std::size_t s = 0; s < target.spans.size() && s < marked.spans.size(); ++s) {
                auto& span = target.spans[s];
                const auto& from = marked.spans[s];
                span.is_tab = from.is_tab;
                span.tab_count = from.tab_count;
                if (from.chars.size() != span.chars.size()) {
                    span.chars = from.chars;
                    span.text = from.text;
                    span.bbox = from.bbox;
                    span.char_count = from.char_count;
                }
            }
            target.bbox = marked.bbox;
        }
    }
}

}  // namespace quarnel::core
