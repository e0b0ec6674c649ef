// Word-only steps of the page layout driver. The ones still to be built answer "no change":
// they move, retype or measure nothing.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <set>

#include "composition/oversize_span_splitter.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "model/safe_sort.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;

void WordPageLayout::split_oversize_spans_to_frames(Page& page) { OversizeSpanSplitter::split_to_fat(page); }

// Each upright line of native text learns where it ends when set in the Word fonts: from its
// first glyph's origin, the width `measure` gives it.
void WordPageLayout::expand_docx_native_text_flow_rects(Page& page,
                                                        const std::function<float(const TextLine&)>& measure) {
    if (!measure) return;
    for (PageObject& block : page.objects) {
        TextObject* text = block.get_text();
        if (text == nullptr) continue;
        for (TextLine& line : text->lines) {
            if (!line.is_horizon || !(std::fabs(line.angle) <= 0.01f) || !line.bbox.is_valid() || line.spans.empty())
                continue;
            const bool native = std::all_of(line.spans.begin(), line.spans.end(), [](const olvan::common::TextSpan& s) {
                return !s.is_recognised_text() && std::fabs(s.angle) <= 0.01f && !s.style.right_to_left;
            });
            if (!native) continue;
            float x0 = std::numeric_limits<float>::infinity();
            for (const auto& span : line.spans) {
                for (const auto& c : span.chars) {
                    if (c.unicode == 0x00 || c.unicode == 0x09 || c.unicode == 0x0A || c.unicode == 0x0D) continue;
                    if (std::isfinite(c.origin.x)) x0 = std::min(x0, c.origin.x);
                }
            }
            if (!std::isfinite(x0)) continue;
            const float w = measure(line);
            if (std::isfinite(w) && w > 0.0f) line.native_right = x0 + w;
        }
    }
}

void WordPageLayout::expand_docx_paragraph_right_space_for_source_extent(float* right_space, float column_right,
                                                                         float source_right) {
    if (right_space == nullptr || !std::isfinite(*right_space) || !std::isfinite(column_right) ||
        !(column_right > 0.0f) || !std::isfinite(source_right) || !(source_right > 0.0f))
        return;
    *right_space = std::min(*right_space, column_right - source_right);
}

void WordPageLayout::apply_docx_ocr_flow_right_space(float* right_space, float column_right, float ink_right,
                                                     bool ocr_flow) {
    if (!ocr_flow || right_space == nullptr || !std::isfinite(*right_space) || !std::isfinite(column_right) ||
        !std::isfinite(ink_right) || !(ink_right > 0.0f))
        return;
    *right_space = column_right - ink_right;
}

void WordPageLayout::clamp_docx_paragraph_left_space(float* left_space, float left_limit) {
    if (left_space == nullptr || !std::isfinite(left_limit) || !(left_limit < *left_space)) return;
    *left_space = std::max(0.0f, left_limit);
}

void WordPageLayout::constrain_docx_paragraph_boundary_spaces(float* left_space, float* right_space, float left_limit,
                                                              float right_limit) {
    // Only a space that reaches past its limit is pulled back; a negative or undefined space
    // (text that needs room past the edge, or no decision yet) is left as it is.
    auto constrain = [](float* space, float limit) {
        if (space == nullptr || std::isnan(*space) || *space < 0.0f) return;
        const float l = std::isnan(limit) ? 0.0f : std::max(0.0f, limit);
        *space = std::min(l, *space);
    };
    constrain(left_space, left_limit);
    constrain(right_space, right_limit);
}

namespace {

bool is_caption_blank(std::int32_t cp) { return cp == 0x00 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20; }

// Every text page object of the page in the order the caption pass visits them: section
// columns, the loose blocks, then the frames.
template <typename Fn>
void for_each_page_block(Page& page, Fn&& fn) {
    for (auto& section : page.sections) {
        for (Column& column : section.columns) {
            for (PageObject& block : column.objects) fn(block);
        }
    }
    for (PageObject& block : page.objects) fn(block);
    for (auto& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) fn(block);
    }
}

// The caption's turn in degrees as Word counts a frame's rotation (clockwise), [0, 360).
float caption_degrees(const TextObject& text) {
    float angle = text.text_angle;
    if (!(std::fabs(angle) >= 0.001f) && !text.lines.empty()) angle = text.lines.front().angle;
    const float a = olvan::common::normalize_angle_radians(angle);
    if (!(a > 0.0f)) return 0.0f;
    return olvan::common::normalize_angle_degrees((2.0f - a / std::numbers::pi_v<float>)*180.0f);
}

bool stack_upright_caption(TextObject& text, const std::vector<Rect>& tables) {
    if (text.lines.size() != 1 || !text.rect.is_valid()) return false;
    const float d = caption_degrees(text);
    if (!(std::fabs(d - 90.0f) <= 1.0f || std::fabs(d - 270.0f) <= 1.0f)) return false;
    TextLine& line = text.lines.front();
    int n = 0;
    for (const auto& span : line.spans) {
        if (!span.is_ocr && span.ocr_line_id == 0) return false;
        for (const auto& c : span.chars) {
            if (is_caption_blank(c.unicode)) continue;
            if (!quarnel::utils::is_east_asian_script(
                    quarnel::utils::classify_codepoint(static_cast<std::uint32_t>(c.unicode))))
                return false;
            ++n;
        }
    }
    if (n < 2 || n > 8) return false;
    const Rect r = text.rect;
    const float w = r.width();
    const float h = r.height();
    if (!(w < h)) return false;
    const float m = 2.0f * w;
    const float cx = r.center_x();
    const float cy = r.center_y();
    const bool near_table = std::any_of(tables.begin(), tables.end(), [&](const Rect& t) {
        return cx >= t.left - m && cx <= t.right + m && cy >= t.top - m && cy <= t.bottom + m;
    });
    if (!near_table) return false;

    const float pitch = h / static_cast<float>(n);
    int k = 0;
    for (auto& span : line.spans) {
        for (auto& c : span.chars) {
            const float top = r.top + static_cast<float>(k) * pitch;
            if (is_caption_blank(c.unicode)) {
                c.box = Rect(r.left, top, r.right, top);
            } else {
                c.box = Rect(r.left, top, r.right, top + pitch);
                ++k;
            }
            c.origin = olvan::common::Point{r.left, c.box.bottom};
            c.loose_right = std::numeric_limits<float>::quiet_NaN();
        }
        span.bbox = r;
        span.angle = 0.0f;  // the characters now stand upright
    }
    line.bbox = r;
    line.angle = 0.0f;
    line.is_horizon = false;
    text.line_spacing = 0.0f;
    text.text_angle = 0.0f;
    return true;
}

}  // namespace

void WordPageLayout::normalize_docx_ocr_upright_vertical_captions(Page& page) {
    std::vector<Rect> tables;
    for_each_page_block(page, [&](PageObject& block) {
        if (block.get_table() != nullptr && block.rect.left < block.rect.right) tables.push_back(block.rect);
    });
    if (tables.empty()) return;
    for_each_page_block(page, [&](PageObject& block) {
        if (TextObject* text = block.get_text()) stack_upright_caption(*text, tables);
    });
}

namespace {

using quarnel::utils::QELAlgorithm;

bool has_ocr_mark(const olvan::common::TextSpan& span) { return span.is_ocr || span.ocr_line_id != 0; }
bool has_any_ocr_mark(const olvan::common::TextSpan& span) { return has_ocr_mark(span) || span.ocr_block_id != 0; }

// How tall a line shows: the union of the ink of its recognised lines when the page has OCR ink,
// else its visible glyph height.
float split_visible_height(const TextLine& line, const quarnel::utils::OcrLineInkMap* ink) {
    if (ink != nullptr && !ink->empty()) {
        Rect u;
        bool found = false;
        for (const auto& span : line.spans) {
            if (span.ocr_line_id == 0) continue;
            const auto it = ink->find(span.ocr_line_id);
            if (it == ink->end() || !it->second.is_valid()) continue;
            if (!found) {
                u = it->second;
                found = true;
            } else {
                u.union_rect(it->second, false);
            }
        }
        if (found && u.bottom - u.top > 0.0f) return u.bottom - u.top;
    }
    return resolve_docx_visible_line_height(line);
}

// How much room a line takes: its box height, at least its font sizes and run line heights.
float split_extent_height(const TextLine& line) {
    float h = line.bbox.is_valid() ? std::max(0.0f, line.bbox.bottom - line.bbox.top) : 0.0f;
    for (const auto& span : line.spans) {
        h = std::max(h, span.style.font_size);
        if (span.style.line_height > 0.0f && span.style.line_height > h) h = span.style.line_height;
    }
    return h;
}

float lower_median(std::vector<float> v) {
    if (v.empty()) return 0.0f;
    std::sort(v.begin(), v.end());
    return v[(v.size() - 1) / 2];
}

float largest_font_size(const std::vector<TextLine>& lines) {
    float s = 0.0f;
    for (const TextLine& line : lines) {
        for (const auto& span : line.spans) {
            if (std::isfinite(span.style.font_size)) s = std::max(s, span.style.font_size);
        }
    }
    return s;
}

// Index k of the widest gap between neighbours of the sorted values (the first of equal ones);
// 0 for fewer than two values.
std::size_t widest_gap(const std::vector<float>& sorted) {
    std::size_t k = 0;
    float best = -1.0f;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const float g = sorted[i] - sorted[i - 1];
        if (g > best) {
            best = g;
            k = i;
        }
    }
    return k;
}

// Entries of recognised text set with hanging indents: a line back at the left margin after
// indented lines opens a new entry.
void mark_ocr_hanging_entries(const std::vector<TextLine>& lines, std::vector<char>& breaks) {
    if (lines.size() < 4) return;
    std::vector<float> lefts;
    for (const TextLine& line : lines) {
        if (!line.bbox.is_valid()) return;
        const bool ocr = std::any_of(line.spans.begin(), line.spans.end(), has_ocr_mark);
        if (!ocr) return;
        lefts.push_back(line.bbox.left);
    }
    const float S = largest_font_size(lines);
    if (!(S > 0.0f)) return;
    std::vector<float> sorted = lefts;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t k = widest_gap(sorted);
    if (k == 0) return;
    const float gap = sorted[k] - sorted[k - 1];
    const float m = (sorted[k] + sorted[k - 1]) / 2.0f;
    if (gap < std::max(1.5f, 0.35f * S)) return;
    const auto below = std::count_if(lefts.begin(), lefts.end(), [m](float x) { return x < m; });
    const auto above = static_cast<std::ptrdiff_t>(lefts.size()) - below;
    if (below < 2 || above < 2 || !(lefts.front() < m)) return;
    for (std::size_t i = 1; i < lefts.size(); ++i) {
        if (lefts[i - 1] >= m && lefts[i] < m) breaks[i] = 1;
    }
}

// Paragraphs of native text told apart only by their indents: hanging entries, or first lines
// set in from the margin.
void mark_native_indent_breaks(const std::vector<TextLine>& lines, std::vector<char>& breaks) {
    const std::size_t n = lines.size();
    if (n < 5) return;
    std::vector<float> xs;
    float right = -std::numeric_limits<float>::infinity();
    for (const TextLine& line : lines) {
        if (!line.bbox.is_valid() || line.spans.empty()) return;
        if (std::any_of(line.spans.begin(), line.spans.end(), has_any_ocr_mark)) return;
        float x = line.bbox.left;
        if (!QELAlgorithm::get_first_visible_text_origin_x(line, &x)) x = line.bbox.left;
        xs.push_back(x);
        right = std::max(right, line.bbox.right);
    }
    const float S = largest_font_size(lines);
    if (!(S > 0.0f)) return;
    std::vector<float> sorted = xs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t k = widest_gap(sorted);
    if (k <= 1 || n - k <= 2) return;
    const float gap = sorted[k] - sorted[k - 1];
    for (std::size_t i = 1; i < n; ++i) {
        if (i != k && sorted[i] - sorted[i - 1] >= gap) return;
    }
    if (sorted[k + (n - k) / 2] - sorted[k / 2] < std::max(1.5f, 0.35f * S)) return;
    const float m = (sorted[k - 1] + sorted[k]) / 2.0f;
    const float right_limit = right - 0.8f * S;
    bool try_first_lines = k >= n - k;
    if (!try_first_lines) {
        std::vector<std::size_t> found;
        for (std::size_t i = 1; i < n; ++i) {
            if (xs[i] >= m || xs[i - 1] < m) continue;
            // The previous entry ended short, or this line is the first of an entry that goes on
            // indented: the last line of a justified entry fills its line, and the entry after it
            // (a command list whose descriptions are set full width) was kept in its paragraph.
            const bool ended_short = lines[i - 1].bbox.right <= right_limit;
            const bool opens_hanging_entry = i + 1 < n && xs[i + 1] >= m;
            if (ended_short || opens_hanging_entry) found.push_back(i);
        }
        if (found.size() == 1) return;
        for (std::size_t i : found) breaks[i] = 1;
        try_first_lines = found.empty();
    }
    if (!try_first_lines || xs.front() < m) return;
    std::vector<std::size_t> found;
    for (std::size_t i = 1; i < n; ++i) {
        if (xs[i] >= m && xs[i - 1] < m) found.push_back(i);
    }
    if (found.size() >= 2) {
        for (std::size_t i : found) breaks[i] = 1;
    }
}

// A glyph that shows: not a blank, a tab, a line end or NUL, with a box.
bool is_shown_glyph(const olvan::common::Char& c) {
    return c.unicode != 0x00 && c.unicode != 0x09 && c.unicode != 0x0A && c.unicode != 0x0D && c.unicode != 0x20 &&
           c.unicode != 0xA0 && c.unicode != 0x3000 && c.box.is_valid() && std::isfinite(c.origin.x);
}

const olvan::common::Char* first_shown_glyph(const olvan::common::TextSpan& span) {
    for (const auto& c : span.chars) {
        if (is_shown_glyph(c)) return &c;
    }
    return nullptr;
}

float largest_line_font_size(const TextLine& line) {
    float s = 0.0f;
    for (const auto& span : line.spans) {
        if (std::isfinite(span.style.font_size)) s = std::max(s, span.style.font_size);
    }
    return s;
}

// A term set in the margin beside a body that starts at `body_x` (a command name before its
// description): the line's text starts at least 1.5 em left of the body, and a later span's
// first glyph stands at the body's left edge after a visible gap, every glyph before it ending
// short of that glyph. The index of that span, 0 when the line holds no such term.
std::size_t margin_term_body_span(const TextLine& line, float body_x, float em) {
    if (!(em > 0.0f) || !std::isfinite(body_x) || line.spans.size() < 2) return 0;
    const olvan::common::Char* start = nullptr;
    for (const auto& span : line.spans) {
        if ((start = first_shown_glyph(span)) != nullptr) break;
    }
    if (start == nullptr || start->origin.x > body_x - 1.5f * em) return 0;
    const float tolerance = std::max(1.5f, 0.15f * em);
    float term_right = -std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k < line.spans.size(); ++k) {
        const olvan::common::Char* first = first_shown_glyph(line.spans[k]);
        if (k > 0 && first != nullptr && std::fabs(first->origin.x - body_x) <= tolerance) {
            return first->box.left - term_right >= 0.3f * em ? k : 0;
        }
        for (const auto& c : line.spans[k].chars) {
            if (!is_shown_glyph(c)) continue;
            if (c.box.left > body_x + tolerance) return 0;
            term_right = std::max(term_right, c.box.right);
        }
    }
    return 0;
}

float first_line_origin_x(const TextLine& line) {
    float x = line.bbox.left;
    if (!QELAlgorithm::get_first_visible_text_origin_x(line, &x)) x = line.bbox.left;
    return x;
}

// The first-line origins of a block's lines, its right edge and its largest type size: false when
// a line has no box or no spans, is read by OCR, or the block has no type size.
bool native_block_line_starts(const std::vector<TextLine>& lines, std::vector<float>& xs, float& right, float& size) {
    xs.clear();
    right = -std::numeric_limits<float>::infinity();
    for (const TextLine& line : lines) {
        if (!line.bbox.is_valid() || line.spans.empty()) return false;
        if (std::any_of(line.spans.begin(), line.spans.end(), has_any_ocr_mark)) return false;
        xs.push_back(first_line_origin_x(line));
        right = std::max(right, line.bbox.right);
    }
    size = largest_font_size(lines);
    return size > 0.0f;
}

// Paragraphs of native text set at two lefts only, the margin and one indent, as few as two of
// them in a block (the indent patterns above need more lines): a line set in after a line at the
// margin that ended short opens a paragraph whose first line is indented (it runs full and goes
// on at the margin), or a line back at the margin after an indented line that ended short (or
// before one set in again) opens an entry whose further lines hang. The whole block must read
// one way: two indented lines in a row are no first lines, nor is an indented line after a full
// line at the margin unless it runs full and goes on at the margin; a block of short lines (a
// listing) is left as it is.
void mark_two_level_indent_breaks(const std::vector<TextLine>& lines, std::vector<char>& breaks) {
    const std::size_t n = lines.size();
    if (n < 3) return;
    std::vector<float> xs;
    float right = 0.0f;
    float S = 0.0f;
    if (!native_block_line_starts(lines, xs, right, S)) return;
    const float tolerance = std::max(1.0f, 0.15f * S);
    const float margin = *std::min_element(xs.begin(), xs.end());
    std::vector<char> in(n, 0);
    float indent = -1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = xs[i] - margin;
        if (d <= tolerance) continue;
        if (indent < 0.0f) indent = d;
        if (std::fabs(d - indent) > tolerance) return;  // a third left
        in[i] = 1;
    }
    if (indent < std::max(3.0f, 0.5f * S) || indent > 6.0f * S) return;
    const float right_limit = right - 0.8f * S;
    std::vector<char> full(n, 0);
    for (std::size_t i = 0; i < n; ++i) full[i] = lines[i].bbox.right > right_limit ? 1 : 0;
    // Lines that all end short are a listing; a block of three needs one full line only (the end
    // of a paragraph of two lines and the first line of the next).
    if (std::count(full.begin(), full.end(), 1) < (n == 3 ? 1 : 2)) return;

    // First-line indents: every indented line after the first follows a line at the margin and
    // goes on at the margin. After a short line it runs full itself unless it is the last; after
    // a full line (the last line of a justified paragraph may reach the edge) it must run full
    // and go on, so that the last line of a hanging entry is never read as a first line.
    bool first_lines = true;
    std::vector<std::size_t> starts;
    for (std::size_t i = 1; i < n && first_lines; ++i) {
        if (!in[i]) continue;
        const bool last = i + 1 == n;
        const bool goes_on = !last && full[i] && !in[i + 1];
        first_lines = !in[i - 1] && (full[i - 1] ? goes_on : last || goes_on);
        starts.push_back(i);
    }
    if (first_lines && !starts.empty()) {
        for (std::size_t i : starts) breaks[i] = 1;
        return;
    }
    // Hanging entries: the block starts at the margin, every line at the margin that goes on set
    // in runs full, and a line back at the margin after a short indented line opens an entry.
    if (in[0]) return;
    starts.clear();
    for (std::size_t i = 1; i < n; ++i) {
        if (in[i] && !in[i - 1] && !full[i - 1]) return;
        if (!in[i] && in[i - 1] && (!full[i - 1] || (i + 1 < n && in[i + 1]))) starts.push_back(i);
    }
    for (std::size_t i : starts) breaks[i] = 1;
}

bool is_blank_code(int32_t u) { return u == 0x20 || u == 0xA0 || u == 0x3000 || u == 0x09; }

void refresh_span(olvan::common::TextSpan& span) {
    Rect box;
    std::string text;
    for (const auto& c : span.chars) {
        if (c.box.is_valid()) box.union_rect(c.box, false);
        utils::StringUtils::append_utf8(text, static_cast<char32_t>(c.unicode));
    }
    span.bbox = box;
    span.text = std::move(text);
    span.char_count = static_cast<int32_t>(span.chars.size());
}

// Span `k` of the line starts after a tab; the blanks at the boundary go (the tab stands for the
// gap, and a blank set in the Word font could carry the term past the stop), and spans left
// without chars with them.
void put_tab_before_span(TextLine& line, std::size_t k) {
    auto& spans = line.spans;
    auto& lead = spans[k].chars;
    std::size_t blanks = 0;
    while (blanks < lead.size() && is_blank_code(lead[blanks].unicode)) ++blanks;
    if (blanks > 0) {
        lead.erase(lead.begin(), lead.begin() + static_cast<std::ptrdiff_t>(blanks));
        refresh_span(spans[k]);
    }
    for (std::size_t j = k; j-- > 0;) {
        auto& chars = spans[j].chars;
        if (chars.empty()) continue;
        const std::size_t before = chars.size();
        while (!chars.empty() && is_blank_code(chars.back().unicode)) chars.pop_back();
        if (chars.size() != before) refresh_span(spans[j]);
        if (!chars.empty()) break;
        // A span of blanks alone goes with them.
        if (!spans[j].is_tab && spans[j].tab_count <= 0) {
            spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(j));
            --k;
        }
    }
    spans[k].is_tab = true;
    spans[k].tab_count = std::max(spans[k].tab_count, 1);
}

// Entries of a command list read as one block: each term set in the margin opens an entry, and
// within an entry a line set in from the body after a line that ended short opens a paragraph
// of its own (the body paragraph after the term's paragraph keeps its first-line indent).
void mark_margin_term_breaks(const std::vector<TextLine>& lines, std::vector<char>& breaks) {
    const std::size_t n = lines.size();
    if (n < 2) return;
    std::vector<float> xs;
    float right = 0.0f;
    float S = 0.0f;
    if (!native_block_line_starts(lines, xs, right, S)) return;
    const float body = lower_median(xs);
    std::vector<char> term(n, 0);
    std::size_t terms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float em = largest_line_font_size(lines[i]);
        term[i] = margin_term_body_span(lines[i], body, em > 0.0f ? em : S) > 0 ? 1 : 0;
        terms += static_cast<std::size_t>(term[i]);
    }
    if (terms == 0 || terms > n - terms) return;
    const float right_limit = right - 0.8f * S;
    bool in_entry = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (term[i]) {
            if (i > 0) breaks[i] = 1;
            in_entry = true;
            continue;
        }
        if (in_entry && i > 0 && !term[i - 1] && xs[i] >= body + 0.5f * S && xs[i - 1] < body + 0.5f * S &&
            lines[i - 1].bbox.right <= right_limit) {
            breaks[i] = 1;
        }
    }
}

struct VisualRow {
    Rect rect;
    float height = 0.0f;
    std::size_t first = 0, end = 0;
};

// Lines of tall visual rows (a heading over body lines) among rows of ordinary height; all
// zero when every row or no row is tall, or when some line's height cannot be told.
std::vector<char> mark_tall_lines(const std::vector<TextLine>& lines, const quarnel::utils::OcrLineInkMap* ink) {
    std::vector<char> tall(lines.size(), 0);
    std::vector<VisualRow> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float h = split_visible_height(lines[i], ink);
        if (!(h > 0.0f) || lines[i].spans.empty()) return std::vector<char>(lines.size(), 0);
        if (!rows.empty() && QELAlgorithm::is_same_line(rows.back().rect, lines[i].bbox, true)) {
            rows.back().end = i + 1;
            rows.back().rect.union_rect(lines[i].bbox, false);
            rows.back().height = std::max(rows.back().height, h);
        } else {
            rows.push_back(VisualRow{lines[i].bbox, h, i, i + 1});
        }
    }
    if (rows.size() < 2) return tall;
    std::vector<float> heights;
    for (const VisualRow& r : rows) heights.push_back(r.height);
    const float M = lower_median(heights);
    if (!(M > 0.0f)) return tall;
    std::size_t count = 0;
    for (const VisualRow& r : rows) count += r.height - M > 0.5f * M ? 1 : 0;
    if (count == 0 || count == rows.size()) return tall;
    for (const VisualRow& r : rows) {
        if (!(r.height - M > 0.5f * M)) continue;
        for (std::size_t i = r.first; i < r.end; ++i) tall[i] = 1;
    }
    return tall;
}

}  // namespace

// Region detection can hand one text block holding several paragraphs (a heading glued to its
// body, paragraphs a blank line apart, entries told apart by their indents). Each such block is
// cut into one block per paragraph, so that Word gets each with its own spacing and indents.
bool WordPageLayout::split_docx_flow_text_objects(std::vector<PageObject>& blocks,
                                                  const quarnel::utils::OcrLineInkMap* ink) {
    if (blocks.empty()) return false;
    constexpr int kMaxNumber = std::numeric_limits<int>::max();
    int next_number = 0;
    bool counter_on = true;
    for (const PageObject& b : blocks) {
        if (b.number >= 0) next_number = std::max(next_number, b.number == kMaxNumber ? kMaxNumber : b.number + 1);
        if (b.number == kMaxNumber) counter_on = false;
    }
    bool split_any = false;
    std::vector<PageObject> out;
    out.reserve(blocks.size());
    for (PageObject& block : blocks) {
        TextObject* text = block.get_text();
        if (text == nullptr || text->lines.size() < 2 || !text->inline_images.empty() ||
            std::fabs(text->text_angle) > 0.001f) {
            out.push_back(std::move(block));
            continue;
        }
        std::vector<TextLine> lines = std::move(text->lines);
        text->lines.clear();
        olvan::common::safe_stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
            if (QELAlgorithm::is_same_visual_line(a, b)) return a.bbox.left < b.bbox.left;
            return a.bbox.top < b.bbox.top;
        });
        const std::size_t n = lines.size();
        const std::vector<char> tall = mark_tall_lines(lines, ink);
        std::vector<char> breaks(n, 0);

        std::vector<float> advances;
        for (std::size_t i = 1; i < n; ++i) {
            if (QELAlgorithm::is_same_visual_line(lines[i - 1], lines[i])) continue;
            const float a = lines[i].bbox.top - lines[i - 1].bbox.top;
            if (a > 0.0f) advances.push_back(a);
        }
        const float R = lower_median(advances);
        for (std::size_t i = 1; i < n; ++i) {
            if (QELAlgorithm::is_same_visual_line(lines[i - 1], lines[i])) continue;
            const float g = lines[i].bbox.top - lines[i - 1].bbox.top;
            const float H = std::max(split_extent_height(lines[i - 1]), split_extent_height(lines[i]));
            if (std::isfinite(R) && std::isfinite(g) && std::isfinite(H) && R > 0.0f && g > 0.0f && H > 0.0f &&
                g - R >= 0.75f * H) {
                breaks[i] = 1;
            }
        }
        mark_ocr_hanging_entries(lines, breaks);
        mark_native_indent_breaks(lines, breaks);
        mark_margin_term_breaks(lines, breaks);
        mark_two_level_indent_breaks(lines, breaks);

        const bool any_break = std::find(breaks.begin(), breaks.end(), 1) != breaks.end();
        const bool one_tall = std::all_of(tall.begin(), tall.end(), [&](char t) { return t == tall.front(); });
        if (!any_break && one_tall) {
            text->lines = std::move(lines);
            out.push_back(std::move(block));
            continue;
        }
        split_any = true;
        int number = block.number;
        if (number < 0 && counter_on) {
            number = next_number;
            if (next_number == kMaxNumber) {
                counter_on = false;
            } else {
                ++next_number;
            }
        }
        std::size_t start = 0;
        while (start < n) {
            std::size_t end = start + 1;
            while (end < n && !breaks[end] && tall[end] == tall[start]) ++end;
            TextObject piece = *text;
            piece.number = number;
            piece.space_before = piece.space_after = 0.0f;
            piece.first_line_indent = piece.hanging_indent = piece.line_spacing = 0.0f;
            piece.lines.assign(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(start)),
                               std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(end)));
            Rect united;
            for (const TextLine& line : piece.lines) united.union_rect(line.bbox, false);
            piece.rect = united;
            if (piece.lines.size() == 1) {
                const float h = split_extent_height(piece.lines.front());
                if (h > 0.0f) {
                    piece.line_spacing_rule = olvan::common::kLineSpacingExact;
                    piece.line_spacing = h;
                    for (auto& span : piece.lines.front().spans) {
                        span.visual_size = -1.0f;
                        span.style.line_height = h;
                    }
                }
            }
            PageObject object(block.type, united, block.confidence, number);
            object.source_paint_order = block.source_paint_order;
            object.content = std::make_unique<TextObject>(std::move(piece));
            out.push_back(std::move(object));
            start = end;
        }
    }
    blocks = std::move(out);
    return split_any;
}

// A term set in the margin on the first line of its body (a command name before its description)
// is followed by a tab: the body text then starts where the source starts it, at the left edge the
// lines around it share, whatever width the term takes in the Word fonts. The body's edge is told
// by the other lines nearby (of the same block or of the blocks around it) that start there; the
// term's gap may be as narrow as a wide blank, so the ordinary tab test does not see it.
void WordPageLayout::mark_docx_margin_term_tabs(std::vector<PageObject>& blocks) {
    struct Start {
        std::size_t block = 0, line = 0;
        float x = 0.0f;              // where the line's text starts
        std::vector<float> resumes;  // where its later spans start
        Rect box;
    };
    std::vector<Start> starts;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const TextObject* text = blocks[b].get_text();
        if (text == nullptr || !text->inline_images.empty() || std::fabs(text->text_angle) > 0.001f) continue;
        for (std::size_t i = 0; i < text->lines.size(); ++i) {
            const TextLine& line = text->lines[i];
            if (!line.bbox.is_valid() || line.spans.empty() || !line.is_horizon) continue;
            if (std::any_of(line.spans.begin(), line.spans.end(), has_any_ocr_mark)) continue;
            Start start{b, i, first_line_origin_x(line), {}, line.bbox};
            for (std::size_t k = 1; k < line.spans.size(); ++k) {
                if (const auto* c = first_shown_glyph(line.spans[k])) start.resumes.push_back(c->origin.x);
            }
            starts.push_back(std::move(start));
        }
    }
    for (const Start& s : starts) {
        TextLine& line = blocks[s.block].get_text()->lines[s.line];
        const float em = largest_line_font_size(line);
        if (!(em > 0.0f)) continue;
        const float height = std::max(s.box.bottom - s.box.top, em);
        const float tolerance = std::max(1.5f, 0.15f * em);
        std::vector<const Start*> near;
        for (const Start& other : starts) {
            if (std::fabs(other.box.top - s.box.top) <= 4.0f * height) near.push_back(&other);
        }
        auto at = [&](float a, float b) { return std::fabs(a - b) <= tolerance; };
        // The body's edge: where nearby lines start, or go on after a term of their own. More
        // lines nearby hold it than start at this line's term, so a line of a paragraph at the
        // margin whose word happens to stand under an indented first line is no term.
        auto holding = [&](float x) {
            return std::count_if(near.begin(), near.end(), [&](const Start* n) {
                return at(n->x, x) ||
                       std::any_of(n->resumes.begin(), n->resumes.end(), [&](float r) { return at(r, x); });
            });
        };
        const auto at_term = std::count_if(near.begin(), near.end(), [&](const Start* n) { return at(n->x, s.x); });
        std::vector<float> edges;
        for (const Start* other : near) {
            if (other == &s) continue;
            edges.push_back(other->x);
            edges.insert(edges.end(), other->resumes.begin(), other->resumes.end());
        }
        for (const float edge : edges) {
            if (edge < s.x + 1.5f * em || holding(edge) <= at_term) continue;
            const std::size_t k = margin_term_body_span(line, edge, em);
            if (k == 0) continue;
            put_tab_before_span(line, k);
            break;
        }
    }
}

namespace {

bool centre_inside(const Rect& line, const Rect& r) {
    const float x = (line.left + line.right) / 2.0f, y = (line.top + line.bottom) / 2.0f;
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// A new block of `type` over `rect` holding `text`.
PageObject paragraph_piece(olvan::common::ObjectType type, const Rect& rect, float confidence, TextObject text) {
    PageObject piece(type, rect, confidence, -1);
    text.rect = rect;
    piece.content = std::make_unique<TextObject>(std::move(text));
    return piece;
}

}  // namespace

// Every block that reaches below the band's bottom B is cut there: text into an upper and a
// lower paragraph by where each line's centre lies (a centre between B - 1 and B stays with the
// upper part, so no line is lost), a list into its upper items and a paragraph of the lines
// below; tables, tables of contents and blocks without content leave the flow as frames;
// pictures stay as they are.
void WordPageLayout::cut_and_remove_object(std::vector<PageObject>& blocks, const Column& band, Page* page) {
    const float B = band.rect.bottom;
    std::vector<PageObject> pieces;
    std::vector<bool> affected(blocks.size(), false);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        PageObject& q = blocks[k];
        if (!band.rect.intersect(q.rect, 0) || !(std::floor(q.rect.bottom) > B)) continue;
        if (q.get_image() != nullptr) continue;
        if (q.content == nullptr || q.get_table() != nullptr || q.get_catalogue() != nullptr) {
            if (page == nullptr) continue;
            affected[k] = true;
            PageObject moved(q.type, q.rect, 1.0f, -1);
            moved.content = std::move(q.content);
            olvan::common::FatObject frame;
            frame.is_single_column = moved.get_table() == nullptr;
            frame.outer_rect = moved.rect;
            frame.objects.push_back(std::move(moved));
            page->fat_objects.push_back(std::move(frame));
            continue;
        }
        affected[k] = true;
        Rect upper_rect = q.rect, lower_rect = q.rect;
        upper_rect.bottom = B - 1.0f;
        lower_rect.top = B;
        // A centre in (B - 1, B) counts as upper: the upper part reaches the cut.
        Rect upper_take = upper_rect;
        upper_take.bottom = B;
        const std::size_t before = pieces.size();
        if (const TextObject* text = q.get_text()) {
            TextObject upper = *text, lower = *text;
            upper.lines.clear();
            lower.lines.clear();
            for (const TextLine& line : text->lines) {
                if (centre_inside(line.bbox, upper_take)) {
                    upper.lines.push_back(line);
                    upper.text_angle = line.angle;
                } else if (centre_inside(line.bbox, lower_rect)) {
                    lower.lines.push_back(line);
                    lower.text_angle = line.angle;
                }
            }
            const bool has_upper = !upper.lines.empty(), has_lower = !lower.lines.empty();
            if (has_upper)
                pieces.push_back(
                    paragraph_piece(olvan::common::kParagraph, upper_rect, q.confidence, std::move(upper)));
            if (has_lower)
                pieces.push_back(
                    paragraph_piece(olvan::common::kParagraph, lower_rect, q.confidence, std::move(lower)));
        } else if (const olvan::common::ListObject* list = q.get_list()) {
            olvan::common::ListObject upper = *list;
            upper.rect = upper_rect;
            TextObject lower;
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t i = 0; i < upper.item_texts.size(); ++i) {
                    auto& lines = upper.item_texts[i].lines;
                    for (std::size_t j = 0; j < lines.size(); ++j) {
                        TextLine& line = lines[j];
                        if (!line.bbox.is_valid() || centre_inside(line.bbox, upper_take) ||
                            !centre_inside(line.bbox, lower_rect)) {
                            continue;
                        }
                        if (pass == 0 && j == 0 && i < upper.marker_texts.size() &&
                            !upper.marker_texts[i].lines.empty()) {
                            auto& marker = upper.marker_texts[i].lines.front().spans;
                            line.spans.insert(line.spans.begin(), std::make_move_iterator(marker.begin()),
                                              std::make_move_iterator(marker.end()));
                            marker.clear();
                            line.cleanup(false);
                        }
                        lower.text_angle = line.angle;
                        lower.lines.push_back(std::move(line));
                        line = TextLine{};
                        line.bbox = Rect{0.0f, 0.0f, 0.0f, 0.0f};
                    }
                }
            }
            for (auto& body : upper.item_texts) {
                std::erase_if(body.lines, [](const TextLine& l) { return !l.bbox.is_valid(); });
            }
            std::erase_if(upper.item_texts, [](const TextObject& t) { return t.lines.empty(); });
            const std::size_t n = upper.item_texts.size();
            upper.marker_texts.resize(n);
            upper.item_infos.resize(n);
            upper.marker_offsets.resize(n);
            bool upper_has = false;
            for (const auto& body : upper.item_texts) {
                for (const TextLine& line : body.lines) upper_has = upper_has || centre_inside(line.bbox, upper_take);
            }
            const bool lower_has = !lower.lines.empty();
            if (upper_has) {
                PageObject piece(q.type, upper_rect, q.confidence, -1);
                piece.content = std::make_unique<olvan::common::ListObject>(std::move(upper));
                pieces.push_back(std::move(piece));
            }
            if (lower_has)
                pieces.push_back(
                    paragraph_piece(olvan::common::kParagraph, lower_rect, q.confidence, std::move(lower)));
        }
        if (pieces.size() == before) {
            PageObject copy(q);
            copy.number = -1;
            pieces.push_back(std::move(copy));
        }
    }
    std::vector<PageObject> kept;
    kept.reserve(blocks.size() + pieces.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (!affected[k]) kept.push_back(std::move(blocks[k]));
    }
    for (PageObject& piece : pieces) kept.push_back(std::move(piece));
    blocks = std::move(kept);
}

namespace {

bool is_upright_angle(float a) { return std::fabs(a) <= 0.001f; }

bool is_digit_char(std::int32_t cp) {
    return quarnel::utils::classify_codepoint(static_cast<std::uint32_t>(cp)) == quarnel::utils::Script::Digit;
}

// The upper median of `v` (the value at index size / 2 once ordered); none when empty.
std::optional<float> upper_median(std::vector<float> v) {
    if (v.empty()) return std::nullopt;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// A horizontal, upright line whose spans run upright and left to right.
bool is_upright_horizontal_line(const TextLine& line) {
    if (!line.is_horizon || !is_upright_angle(line.angle) || line.spans.empty()) return false;
    return std::all_of(line.spans.begin(), line.spans.end(),
                       [](const olvan::common::TextSpan& s) { return is_upright_angle(s.angle) && s.direction != 2; });
}

// A span that holds something besides digits and blanks: a visible non-digit char, or (without
// any digit) a source place or a text of its own.
bool span_has_non_digit_content(const olvan::common::TextSpan& span) {
    bool digit = false;
    for (const auto& c : span.chars) {
        if (is_docx_blank_or_bom(c.unicode)) continue;
        if (!is_digit_char(c.unicode)) return true;
        digit = true;
    }
    return !digit && (span.first_source_index >= 0 || !span.text.empty());
}

}  // namespace

std::optional<float> docx_line_visible_baseline(const TextLine& line) {
    std::vector<float> ys;
    for (const auto& span : line.spans) {
        for (const auto& c : span.chars) {
            if (is_docx_blank_or_bom(c.unicode) || !std::isfinite(c.origin.y)) continue;
            // A baseline far off its own glyph box is a stray origin, not the line's.
            if (c.box.is_valid()) {
                const float h = c.box.height();
                if (c.origin.y < c.box.top - h || c.origin.y > c.box.bottom + h) continue;
            }
            ys.push_back(c.origin.y);
        }
    }
    return upper_median(std::move(ys));
}

std::optional<float> docx_line_character_height(const TextLine& line) {
    std::vector<float> hs;
    for (const auto& span : line.spans) {
        for (const auto& c : span.chars) {
            if (!is_docx_blank_or_bom(c.unicode) && c.box.is_valid()) hs.push_back(c.box.height());
        }
    }
    return upper_median(std::move(hs));
}

// A block counts for column detection unless it is a bare number on the line of some other
// text: a margin line number (or a page number beside a running head) would otherwise make a
// column of its own.
bool WordPageLayout::is_docx_section_column_evidence(const PageObject& block, const std::vector<PageObject>& blocks) {
    const TextObject* text = block.get_text();
    if (text == nullptr || !text->inline_images.empty() || text->lines.size() != 1 ||
        !is_upright_angle(text->text_angle))
        return true;
    const TextLine& number = text->lines.front();
    if (!is_upright_horizontal_line(number)) return true;
    bool any_digit = false;
    for (const auto& span : number.spans) {
        bool span_digit = false;
        for (const auto& c : span.chars) {
            if (is_docx_blank_or_bom(c.unicode)) continue;
            if (!is_digit_char(c.unicode)) return true;
            span_digit = true;
        }
        if (!span_digit && (span.first_source_index >= 0 || !span.text.empty())) return true;
        any_digit = any_digit || span_digit;
    }
    if (!any_digit) return true;

    const std::optional<float> baseline = docx_line_visible_baseline(number);
    const std::optional<float> height = docx_line_character_height(number);
    for (const PageObject& other : blocks) {
        if (&other == &block) continue;
        const TextObject* t = other.get_text();
        if (t == nullptr || !is_upright_angle(t->text_angle)) continue;
        for (const TextLine& line : t->lines) {
            if (!std::any_of(line.spans.begin(), line.spans.end(), span_has_non_digit_content)) continue;
            if (!is_upright_horizontal_line(line)) continue;
            const std::optional<float> b = docx_line_visible_baseline(line);
            const std::optional<float> h = docx_line_character_height(line);
            if (baseline && height && b && h) {
                if (std::fabs(*baseline - *b) <= 0.5f * std::min(*height, *h)) return false;
                continue;
            }
            if (number.bbox.is_valid() && line.bbox.is_valid() && number.bbox.bottom > line.bbox.top &&
                number.bbox.top < line.bbox.bottom)
                return false;
        }
    }
    return true;
}

namespace {

// Whether `block` is one of a run of at least four margin numbers counting up by one step, set on
// one edge (their lefts or their rights within 12 points): a line-number column, numbering every
// line (1, 2, 3, ...) or every few lines (5, 10, 15, ..., multiples of the step). Its numbers
// stand on the lines they number, and the column they make is what lets the export set each
// number in front of its row.
bool is_in_margin_number_run(const PageObject& block, const std::vector<PageObject>& blocks) {
    constexpr int kRun = 4;
    constexpr float kEdge = 12.0f;
    constexpr int kSteps[] = {1, 2, 3, 4, 5, 10};
    const std::optional<int> v = get_docx_margin_line_number(block);
    if (!v || !block.rect.is_valid()) return false;
    std::set<int> numbers;
    for (const PageObject& other : blocks) {
        if (&other == &block || !other.rect.is_valid()) continue;
        const TextObject* text = other.get_text();
        if (text == nullptr || text->lines.size() != 1) continue;
        if (std::fabs(other.rect.left - block.rect.left) > kEdge &&
            std::fabs(other.rect.right - block.rect.right) > kEdge)
            continue;
        if (const std::optional<int> n = get_docx_margin_line_number(other)) numbers.insert(*n);
    }
    for (const int step : kSteps) {
        if (*v % step != 0) continue;
        int run = 1;
        for (int n = *v - step; run < kRun && numbers.count(n) != 0; n -= step) ++run;
        for (int n = *v + step; run < kRun && numbers.count(n) != 0; n += step) ++run;
        if (run >= kRun) return true;
    }
    return false;
}

}  // namespace

// A bare number on the line of some text does not make a column, unless it belongs to a column
// of line numbers, which the export writes as numbered rows.
bool WordPageLayoutSteps::is_section_column_evidence(const PageObject& block,
                                                     const std::vector<PageObject>& blocks) const {
    return WordPageLayout::is_docx_section_column_evidence(block, blocks) || is_in_margin_number_run(block, blocks);
}

}  // namespace quarnel::core
