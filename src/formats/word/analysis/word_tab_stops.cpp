// Word's tab stops of a paragraph: spans that hide a tab gap are split, every gap Word is to
// keep gets one tab, and the stop is placed at the text after it, in whole twips.

#include "formats/word/analysis/word_tab_stops.h"

#include <algorithm>
#include <cmath>

#include "formats/word/analysis/word_line_joins.h"
#include "layout/algorithm.h"
#include "paragraphs/tab_gaps.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using namespace tab_gaps;
using line_joins::copy_without_chars;
using line_joins::set_span_text;
using utils::is_positive_finite;

namespace {

// Word's test of a boundary between spans `k - 1` and `k` of a line; with `inferred_blank_passed`
// a blank the text layer inferred at the boundary is passed over.
bool docx_boundary_is_tab(const TextLine& line, size_t k, bool allow_ocr_tab_gaps, bool inferred_blank_passed = false) {
    const TextSpan& prev = line.spans[k - 1];
    const TextSpan& next = line.spans[k];
    const bool prev_ocr = prev.is_recognised_text();
    const bool next_ocr = next.is_recognised_text();
    if ((prev_ocr || next_ocr) && !allow_ocr_tab_gaps) return false;
    bool tab = false;
    if (!prev_ocr && !next_ocr) {
        tab = span_boundary_is_tab_gap(prev, next, inferred_blank_passed);
    } else if (prev_ocr != next_ocr) {
        return false;
    } else {
        if (!utils::QELAlgorithm::is_same_line(prev.bbox, next.bbox, true)) return false;
        if (prev.ocr_line_id == 0 || next.ocr_line_id == 0) return false;
        const float ha = prev.bbox.bottom - prev.bbox.top, hb = next.bbox.bottom - next.bbox.top;
        if (is_positive_finite(ha) && is_positive_finite(hb) && std::fabs(ha - hb) > 0.5f * std::min(ha, hb)) {
            return false;
        }
        const float fa = prev.style.font_size, fb = next.style.font_size;
        if (is_positive_finite(fa) && is_positive_finite(fb) && std::fabs(fa - fb) > 0.5f * std::min(fa, fb)) {
            return false;
        }
        if (prev.ocr_line_id != next.ocr_line_id) {
            tab = span_boundary_is_tab_gap(prev, next);
        } else if (!span_boundary_has_authored_layout_space(prev, next)) {
            const float em = docx_tab_boundary_em(prev, next);
            tab = is_positive_finite(em) && next.bbox.left - prev.bbox.right > 1.2f * em;
        }
    }
    if (!tab) return false;
    // Text of another span reaching into the gap means the gap is not empty.
    for (size_t j = 0; j < line.spans.size(); ++j) {
        if (j == k || j == k - 1) continue;
        for (const Char& c : line.spans[j].chars) {
            if (!is_tab_visible(c.unicode) || !c.box.is_valid()) continue;
            if (c.box.left < next.bbox.left && c.box.right > prev.bbox.right) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Span splitting

// A piece of a span: the span's fields (`source`, copied without chars) without overlays or tabs.
TextSpan empty_piece(const TextSpan& source) {
    TextSpan piece = source;
    piece.is_tab = false;
    piece.tab_count = 0;
    piece.bbox = Rect();
    piece.char_count = 0;
    piece.text.clear();
    return piece;
}

void complete_piece(TextSpan& piece) {
    Rect box;
    for (const Char& c : piece.chars) box.union_rect(c.box, false);
    piece.bbox = box;
    piece.char_count = static_cast<int32_t>(piece.chars.size());
    set_span_text(piece);
}

// A recognised span whose text holds tabs or blanks, cut at them; empty when nothing changes.
std::vector<TextSpan> split_ocr_span_on_explicit_layout_gaps(TextSpan& span) {
    std::vector<TextSpan> out;
    if (!span.is_recognised_text()) return out;
    const bool has_gap = std::any_of(span.chars.begin(), span.chars.end(), [](const Char& c) {
        return is_tab_char(c) || c.unicode == 0x20 || c.unicode == 0xA0 || c.unicode == 0x3000;
    });
    if (!has_gap) return out;
    const TextSpan base = copy_without_chars(span);
    TextSpan piece = empty_piece(base);
    bool overlays_given = false;
    int32_t pending = 0;
    auto flush = [&]() {
        if (piece.chars.empty()) return;
        if (!overlays_given) {
            piece.overlays = span.overlays;
            overlays_given = true;
        }
        complete_piece(piece);
        out.push_back(std::move(piece));
        piece = empty_piece(base);
    };
    for (const Char& c : span.chars) {
        if (is_tab_char(c)) {
            flush();
            ++pending;
        } else if (c.unicode == 0x20 || c.unicode == 0xA0 || c.unicode == 0x3000) {
            flush();
            TextSpan blank = empty_piece(base);
            blank.chars.push_back(c);
            blank.is_tab = pending > 0;
            blank.tab_count = pending;
            complete_piece(blank);
            out.push_back(std::move(blank));
            pending = 0;
        } else {
            if (piece.chars.empty() && pending > 0) {
                piece.is_tab = true;
                piece.tab_count += pending;
                pending = 0;
            }
            piece.chars.push_back(c);
        }
    }
    flush();
    return out;
}

// A PDF span of a one-line paragraph cut where its glyphs jump across a wide gap; the result
// replaces the span only when it has at least 2 pieces.
std::vector<TextSpan> split_span_on_internal_tab_gaps(TextSpan& span, bool& split) {
    std::vector<TextSpan> out;
    split = false;
    if (span.is_recognised_text() || span.chars.size() < 2 || span.style.font_name == "Wingdings" ||
        span.style.superscript || span.style.subscript) {
        return out;
    }
    const float f = span.style.font_size;
    const TextSpan base = copy_without_chars(span);
    TextSpan piece = empty_piece(base);
    // The first piece starts where the span did: it keeps the tab the span follows.
    piece.is_tab = span.is_tab;
    piece.tab_count = span.tab_count;
    bool overlays_given = false;
    // A piece cut at a gap loses the blanks before the gap (the tab stands for them); the last
    // piece keeps its trailing blank: it parts the span's last word from the next span's first.
    auto flush = [&](bool at_gap) {
        while (at_gap && !piece.chars.empty()) {
            const int32_t u = piece.chars.back().unicode;
            if (u != 0x20 && u != 0xA0 && u != 0x3000) break;
            piece.chars.pop_back();
        }
        if (piece.chars.empty()) return;
        if (!overlays_given) {
            piece.overlays = span.overlays;
            overlays_given = true;
        }
        complete_piece(piece);
        out.push_back(std::move(piece));
        piece = empty_piece(base);
    };
    for (const Char& c : span.chars) {
        bool test = !piece.chars.empty() && is_tab_visible(c.unicode);
        if (test) {
            // A blank the page draws parts the words itself; one the text layer inferred for
            // the gap (a table's columns set apart without any) leaves the gap to a tab.
            for (auto it = piece.chars.rbegin(); it != piece.chars.rend(); ++it) {
                if (is_ignorable(it->unicode)) continue;
                if (is_tab_whitespace(it->unicode)) {
                    if (it->is_generated_space) continue;
                    test = false;
                }
                break;
            }
        }
        if (test) {
            const Char* p = nullptr;
            for (auto it = piece.chars.rbegin(); it != piece.chars.rend(); ++it) {
                if (is_tab_visible(it->unicode) && it->box.is_valid()) {
                    p = &*it;
                    break;
                }
            }
            if (p && c.box.is_valid()) {
                const float advance = c.origin.x - p->origin.x;
                if (std::isfinite(advance) && advance > 1.5f * f && c.box.left - p->box.right > 1.2f * f) {
                    flush(true);
                    piece.is_tab = true;
                    piece.tab_count = 1;
                    split = true;
                }
            }
        }
        piece.chars.push_back(c);
    }
    flush(false);
    return out;
}

// Word keeps each row of the paragraph as the page sets it: one row, or every row but the last
// ends in a break.
bool rows_broken(const TextObject& text) {
    return text.lines.size() < 2 ||
           std::all_of(text.lines.begin(), text.lines.end() - 1, [](const TextLine& l) { return l.is_line_break; });
}

void unite_line_box(TextLine& line) {
    Rect r;
    for (const TextSpan& s : line.spans) r.union_rect(s.bbox, false);
    line.bbox = r;
}

void split_tab_gap_spans(TextObject& text) {
    for (TextLine& line : text.lines) {
        bool changed = false;
        std::vector<TextSpan> spans;
        for (TextSpan& span : line.spans) {
            std::vector<TextSpan> pieces = split_ocr_span_on_explicit_layout_gaps(span);
            if (pieces.empty()) {
                spans.push_back(std::move(span));
            } else {
                changed = true;
                for (TextSpan& p : pieces) spans.push_back(std::move(p));
            }
        }
        line.spans = std::move(spans);
        if (changed) unite_line_box(line);
    }
    text.rect = Rect();
    for (const TextLine& line : text.lines) text.rect.union_rect(line.bbox, false);
    // A wide gap inside a span becomes a tab only where Word keeps the rows as the page sets them:
    // in a paragraph that reflows, a tab would land wherever the line wraps. A text beside a
    // flush-right note on each row of a table cell (two rows, each broken) is cut like one line;
    // joined, Word stretches the one run across the gap.
    if (!rows_broken(text)) return;
    for (TextLine& line : text.lines) {
        bool changed = false;
        std::vector<TextSpan> spans;
        for (TextSpan& span : line.spans) {
            bool split = false;
            std::vector<TextSpan> pieces = split_span_on_internal_tab_gaps(span, split);
            if (split && pieces.size() >= 2) {
                changed = true;
                for (TextSpan& p : pieces) spans.push_back(std::move(p));
            } else {
                spans.push_back(std::move(span));
            }
        }
        line.spans = std::move(spans);
        if (changed) unite_line_box(line);
    }
}

// ---------------------------------------------------------------------------------------------
// Word tab pass

bool is_stop_target(const Char& c) {
    return c.unicode != 0 && c.unicode != 0x09 && c.unicode != 0x20 && c.unicode != 0xA0 && c.unicode != 0x3000 &&
           c.box.is_valid();
}

// Outside a table cell, a blank the text layer inferred across a wide gap leaves the gap a tab: a
// label set in the margin on the line of its paragraph (a command list) keeps the text after it
// where the source starts it, and each column of a table row set as text starts at its own stop.
// In a cell (a row whose columns were read as one cell) the blank joins the words: a tab there
// would carry them past the cell's edge.
void docx_tab_pass(const Rect& column, TextObject& text, const std::function<float(const TextSpan&)>& measure,
                   bool allow_ocr_tab_gaps, bool table_cell) {
    text.tab_stops.clear();
    const bool broken = rows_broken(text);
    for (TextLine& line : text.lines) {
        bool predict =
            measure && allow_ocr_tab_gaps && text.horizontal_alignment == olvan::common::kAlignLeft && broken;
        if (predict) {
            for (const TextSpan& s : line.spans) {
                if (!s.is_recognised_text() && first_visible(s)) predict = false;
            }
        }
        bool has_pen = false;
        float pen = 0.0f;
        if (predict && !line.spans.empty()) {
            const Char* c = first_visible(line.spans.front());
            if (c && c->box.is_valid()) {
                has_pen = true;
                pen = c->box.left;
            }
        }
        for (size_t k = 0; k < line.spans.size(); ++k) {
            TextSpan& span = line.spans[k];
            const int32_t pending =
                static_cast<int32_t>(std::count_if(span.chars.begin(), span.chars.end(), is_tab_char));
            if (k > 0 && docx_boundary_is_tab(line, k, allow_ocr_tab_gaps, !table_cell)) {
                span.is_tab = true;
                span.tab_count = 1;
            }
            if (predict && has_pen) {
                const Char* c = first_visible(span);
                if (!c) {
                    const float advance = measure(span);
                    if (std::isfinite(advance) && advance >= 0.0f) {
                        pen += advance;
                    } else {
                        has_pen = false;
                    }
                } else if (!c->box.is_valid()) {
                    has_pen = false;
                } else {
                    const float size = span.style.font_size;
                    const float em = std::isnormal(size) && size > 0.0f ? size : c->box.bottom - c->box.top;
                    if (k > 0 && !span.is_tab && span.tab_count == 0 && pending == 0 && em > 0.0f &&
                        c->box.left - pen > 0.5f * em) {
                        span.is_tab = true;
                        span.tab_count = 1;
                    }
                    const bool tabbed = span.is_tab || span.tab_count > 0 || pending > 0;
                    const float base = tabbed ? std::max(c->box.left, pen) : pen;
                    const float width = span.bbox.right - c->box.left;
                    if (!std::isfinite(width) || width < 0.0f) {
                        has_pen = false;
                    } else {
                        pen = base + width;
                    }
                }
            }
            span.tab_count = std::max({span.is_tab ? 1 : 0, pending, span.tab_count});
            if (span.tab_count <= 0) continue;
            const Char* target = nullptr;
            if (pending == 0) {
                for (const Char& c : span.chars) {
                    if (is_stop_target(c)) {
                        target = &c;
                        break;
                    }
                }
            } else {
                bool after_tab = false;
                for (const Char& c : span.chars) {
                    if (!after_tab) {
                        after_tab = is_tab_char(c);
                        continue;
                    }
                    if (is_stop_target(c)) {
                        target = &c;
                        break;
                    }
                }
                for (size_t j = k + 1; !target && j < line.spans.size(); ++j) {
                    for (const Char& c : line.spans[j].chars) {
                        if (is_stop_target(c)) {
                            target = &c;
                            break;
                        }
                    }
                }
            }
            if (target && column.is_valid()) {
                const float x = std::isfinite(target->origin.x) ? target->origin.x : target->box.left;
                const float twips = std::round((x - column.left) * 20.0f);
                if (twips > 0.0f) text.tab_stops.insert(twips / 20.0f);
            }
        }
    }
}

}  // namespace

bool set_word_tab_stops(const Rect& column, TextObject& text, const std::function<float(const TextSpan&)>& measure,
                        bool allow_ocr_tab_gaps, bool split_tab_gaps, bool table_cell) {
    for (TextLine& line : text.lines) {
        for (TextSpan& span : line.spans) {
            if (!span.is_recognised_text()) continue;
            span.is_tab = false;
            span.tab_count = 0;
        }
    }
    if (split_tab_gaps) split_tab_gap_spans(text);
    docx_tab_pass(column, text, measure, allow_ocr_tab_gaps, table_cell);
    return true;
}

void process_docx_tab_stops_after_object_merges(const Rect& column, TextObject* text,
                                                const DocxTabAdvancePredictor* predictor, bool allow_ocr_tab_gaps,
                                                bool split_tab_gaps, bool table_cell) {
    if (text == nullptr || text->lines.empty()) return;
    static const std::function<float(const TextSpan&)> kNoMeasure;
    set_word_tab_stops(column, *text, predictor != nullptr ? predictor->measure : kNoMeasure, allow_ocr_tab_gaps,
                       split_tab_gaps, table_cell);
}

}  // namespace quarnel::core
