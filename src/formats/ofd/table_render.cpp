/*
 * Draws a table onto an OFD page as background rectangles, border lines and cell text, in that
 * order, because page objects are appended in call order and later ones lie on top. RenderTable
 * turns column widths and row heights into grid lines, then maps every grid cell to the anchor of
 * its merged area; that map decides which backgrounds, borders and texts are drawn. Plain cell
 * text goes to the page writer as one wrapped block. Cells with rich spans are laid out here
 * instead: spans become tokens, tokens become paragraphs, and paragraphs are filled into lines of
 * styled segments. Lengths are converted from points to millimetres before layout.
 */
#include "formats/ofd/table_render.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "formats/ofd/raw_writer.h"

namespace qelofd::internal {

namespace {

// Looks up an optional per-cell override. Lists may be shorter than the table or empty: past the
// end `out` keeps its value, so callers preset it with the default.
template <class T>
bool at(const std::vector<T>& v, std::size_t i, T& out) {
    if (i >= v.size()) return false;
    out = v[i];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Rich cell text

struct RichToken {
    // Text of one word, or a single space for a blank or a tab; empty for a line break.
    std::string text;
    bool line_break = false;
    bool blank = false;
    bool tab = false;
    int32_t draw_param_id = 1;
    int32_t font_id = 1;
    double size_pt = 10;
    bool underline = false, strikeout = false, bold = false, italic = false;
    // Points into the caller's spans, which must outlive the layout.
    const RichTextSpan* para = nullptr;  // paragraph fields
};

// Filled by position in render_rich_cell, so the order of these members must match the initializer
// there.
struct ParagraphFields {
    double left_indent_pt = 0, right_indent_pt = 0, tab_interval_pt = 0, first_line_indent_pt = 0;
    double space_before_pt = 0, space_after_pt = 0, marker_gap_pt = 6.0;
    std::vector<double> tab_stops_pt;
    int32_t list_kind = 0, list_start = 1;
};

// Holds pointers into the token vector, so that vector must be complete before paragraphs are
// built and must not grow afterwards. `taken` is set once the first token has supplied the fields.
struct Paragraph {
    ParagraphFields fields;
    bool taken = false;
    std::vector<const RichToken*> tokens;
};

// Widths and gap are in millimetres. `indent_key` is the left indent in thousandths of a
// millimetre, an integer so that equal indents compare equal despite rounding noise.
struct MarkerInfo {
    bool has = false;
    int32_t kind = 0;
    std::string text;
    int32_t draw_param_id = 1, font_id = 1;
    double size_pt = 10, width = 0, gap = 0;
    long indent_key = 0;
};

// `width` covers the text alone; the gap between differently styled neighbours is counted in the
// line, not here.
struct LineSeg {
    std::string text;
    int32_t draw_param_id = 1, font_id = 1;
    double size_pt = 10;
    bool underline = false, strikeout = false;
    double width = 0;
};

// `start` is measured from the left edge of the padded box; `width` includes the gaps between
// segments.
struct LaidOutLine {
    std::vector<LineSeg> segs;
    double start = 0, right_indent = 0, width = 0;
};

// An empty `marker` means the paragraph is not a list item.
struct LaidOutParagraph {
    double space_before = 0, space_after = 0;
    std::string marker;
    double marker_x = 0;
    int32_t marker_dp = 1, marker_font = 1;
    double marker_size = 10;
    std::vector<LaidOutLine> lines;
};

// Coordinates are relative to the padded box; the page offset is added when the line is drawn.
struct DecorLine {
    double x0, x1, y, thickness;
    int32_t draw_param_id;
};

// Also true for an empty string, so callers that care must test for emptiness themselves.
bool only_blanks(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Decides both whether text may join the previous segment and whether a gap is needed, so the
// measuring and drawing passes must both use it to agree on positions.
bool differs(const LineSeg& s, int32_t dp, int32_t font, double size, bool ul, bool so) {
    return s.draw_param_id != dp || s.font_id != font || std::fabs(s.size_pt - size) >= 1e-9 || s.underline != ul ||
           s.strikeout != so;
}

struct CellStyle {
    int32_t font_id, draw_param_id;
    double size_pt;
    int32_t h_align, v_align;
    bool clip;
};

// Lays out the spans in a box of W by H millimetres whose top-left corner is at `left`, `top`.
// Nothing reaches the page until the height of the whole text is known, since vertical alignment
// depends on it.
void render_rich_cell(RawPageWriter& w, const std::shared_ptr<OfdDocument::Page>& page,
                      const std::vector<RichTextSpan>& spans, double left, double top, double W, double H,
                      const CellStyle& cell, double line_height_pt, const std::map<int, DrawParamSpec>* specs) {
    // 1. Tokens.
    std::vector<RichToken> tokens;
    tokens.reserve(32);
    for (const RichTextSpan& s : spans) {
        if (s.text.empty()) continue;
        RichToken base;
        base.draw_param_id = s.draw_param_id > 0 ? s.draw_param_id : cell.draw_param_id;
        base.font_id = s.font_id > 0 ? s.font_id : cell.font_id;
        base.size_pt = s.font_size_pt > 0 ? s.font_size_pt : cell.size_pt;
        base.underline = s.underline;
        base.strikeout = s.strikeout;
        base.bold = s.bold;
        base.italic = s.italic;
        base.para = &s;
        std::size_t i = 0;
        while (i < s.text.size()) {
            const char c = s.text[i];
            RichToken t = base;
            // Consecutive blanks stay separate tokens. A tab also counts as blank, but is told
            // apart by its flag and expanded during line filling.
            if (c == '\t' || c == ' ') {
                t.text = " ";
                t.blank = true;
                t.tab = c == '\t';
                ++i;
            } else if (c == '\n') {
                t.line_break = true;
                ++i;
            } else {
                // The separators are ASCII, so cutting at them cannot split a multi-byte UTF-8
                // character. Text without spaces forms one long token.
                std::size_t j = i;
                while (j < s.text.size() && s.text[j] != '\t' && s.text[j] != '\n' && s.text[j] != ' ') ++j;
                t.text = s.text.substr(i, j - i);
                i = j;
            }
            tokens.push_back(std::move(t));
        }
    }
    if (tokens.empty()) return;

    // 2. Paragraphs.
    std::vector<Paragraph> paragraphs(1);
    for (const RichToken& t : tokens) {
        Paragraph& p = paragraphs.back();
        // The first token sets the paragraph's fields, even if it is the line break itself; later
        // spans in the same paragraph do not change them. After a trailing "\n" the last paragraph
        // has no tokens and keeps the defaults.
        if (!p.taken) {
            const RichTextSpan& s = *t.para;
            p.fields = ParagraphFields{s.left_indent_pt,  s.right_indent_pt, s.tab_interval_pt, s.first_line_indent_pt,
                                       s.space_before_pt, s.space_after_pt,  s.marker_gap_pt,   s.tab_stops_pt,
                                       s.list_kind,       s.list_start};
            p.taken = true;
        }
        if (t.line_break) {
            paragraphs.emplace_back();
            continue;
        }
        p.tokens.push_back(&t);
    }

    // 3. Metrics.
    double S_pt = cell.size_pt;
    for (const RichToken& t : tokens) {
        if (!t.line_break) S_pt = std::max(S_pt, t.size_pt);
    }
    const double S = S_pt * kMmPerPoint;
    // P is the line pitch, B the baseline's distance below the line top, G the gap between styles.
    // At 10 pt S is 3.528 mm, giving P = 4.763, B = 4.046 and G = 0.071. A requested line height
    // can only enlarge the pitch: 12 pt is 4.233 mm, so 4.763 stays.
    const double P = std::max(1.35 * S, line_height_pt > 0 ? line_height_pt * kMmPerPoint : 0.0);
    const double B = 1.147 * S;
    const double G = std::max(0.02 * S, 0.05);

    // 4. Markers.
    std::vector<MarkerInfo> markers(paragraphs.size());
    int counter = 1;
    bool prev_numbered = false;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const Paragraph& p = paragraphs[i];
        MarkerInfo& m = markers[i];
        // Any paragraph that is empty or not a list item ends the current numbering.
        if (p.tokens.empty() || (p.fields.list_kind != 1 && p.fields.list_kind != 2)) {
            prev_numbered = false;
            continue;
        }
        if (p.fields.list_kind == 1) {
            m.text = "\xE2\x80\xA2";
            prev_numbered = false;
        } else {
            // Only the first item of an unbroken numbered sequence reads `list_start`. With a
            // start of 3 the items are "3.", "4."; after a plain paragraph the next item begins
            // from its own `list_start`. A change of indent alone does not restart the count.
            if (!prev_numbered) counter = p.fields.list_start < 2 ? 1 : p.fields.list_start;
            m.text = std::to_string(counter) + ".";
            ++counter;
            prev_numbered = true;
        }
        const RichToken& first = *p.tokens.front();
        m.has = true;
        m.kind = p.fields.list_kind;
        m.draw_param_id = first.draw_param_id;
        m.size_pt = first.size_pt;
        // The resolved font is used for measuring and later for drawing, so both see the same bold
        // or italic face.
        m.font_id = page->ResolveFontForStyle(first.font_id, first.bold, first.italic);
        m.width = w.EstimateTextWidthMmUtf8(m.text, m.size_pt, m.font_id);
        m.gap = std::max(p.fields.marker_gap_pt, 0.0) * kMmPerPoint;
        m.indent_key = std::lround(p.fields.left_indent_pt * kMmPerPoint * 1000.0);
    }
    std::vector<double> column_width(paragraphs.size(), 0.0);
    for (std::size_t i = 0; i < paragraphs.size();) {
        if (!markers[i].has) {
            ++i;
            continue;
        }
        // Neighbouring items of the same kind, indent, gap and style share one marker column as
        // wide as their widest marker, which keeps their text aligned. With marker widths of 4 and
        // 6 mm, both get a 6 mm column.
        const MarkerInfo& f = markers[i];
        std::size_t j = i + 1;
        double M = f.width;
        while (j < paragraphs.size() && markers[j].has) {
            const MarkerInfo& m = markers[j];
            if (m.kind != f.kind || m.indent_key != f.indent_key ||
                std::lround(m.gap * 1000) != std::lround(f.gap * 1000) || m.draw_param_id != f.draw_param_id ||
                m.font_id != f.font_id || std::lround(m.size_pt * 1000) != std::lround(f.size_pt * 1000)) {
                break;
            }
            M = std::max(M, m.width);
            ++j;
        }
        for (std::size_t k = i; k < j; ++k) column_width[k] = M;
        i = j;
    }

    // 5-6. Geometry and line filling.
    std::vector<LaidOutParagraph> laid(paragraphs.size());
    for (std::size_t pi = 0; pi < paragraphs.size(); ++pi) {
        const Paragraph& p = paragraphs[pi];
        const MarkerInfo& m = markers[pi];
        LaidOutParagraph& lp = laid[pi];
        lp.space_before = std::max(p.fields.space_before_pt, 0.0) * kMmPerPoint;
        lp.space_after = std::max(p.fields.space_after_pt, 0.0) * kMmPerPoint;
        const double L = p.fields.left_indent_pt * kMmPerPoint;
        const double Rt = p.fields.right_indent_pt * kMmPerPoint;
        const double F = p.fields.first_line_indent_pt * kMmPerPoint;
        const double T = p.fields.tab_interval_pt > 0 ? p.fields.tab_interval_pt * kMmPerPoint : 12.7;
        std::vector<double> stops;
        // Stops at zero or below are dropped. The list must be sorted for both std::unique and the
        // std::upper_bound search below.
        for (double s : p.fields.tab_stops_pt) {
            if (s > 0) stops.push_back(s * kMmPerPoint);
        }
        std::sort(stops.begin(), stops.end());
        stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
        double O = 0;
        if (m.has) {
            const double M = column_width[pi];
            // Text of a list item begins after the marker column and the gap.
            O = std::max(M + m.gap, 0.0);
            lp.marker = m.text;
            // Markers are right-aligned in their column: a 4 mm marker in a 6 mm column moves
            // right by 2 mm. The first-line indent does not move the marker.
            lp.marker_x = std::min(W, std::max(std::max(M - m.width, 0.0) + L, 0.0));
            lp.marker_dp = m.draw_param_id;
            lp.marker_font = m.font_id;
            lp.marker_size = m.size_pt;
        }
        // A negative first-line indent gives a hanging first line: with L = 10, F = -4 and no
        // marker it starts at 6 and the others at 10. Both starts are clamped to the box.
        const double first_start = std::min(W, std::max(F + L + O, 0.0));
        const double other_start = std::min(W, std::max(L + O, 0.0));
        const double right_indent = std::max(Rt, 0.0);
        // The right limit measured from the box's left edge, so it is compared with start plus
        // width, not with width alone.
        const double available = std::max(W - right_indent, 0.0);

        LaidOutLine cur;
        cur.start = first_start;
        // Closes the current line and opens the next one at the non-first-line start. Trailing
        // segments made only of blanks are removed first, so they take no part in alignment.
        auto flush = [&]() {
            while (!cur.segs.empty() && !cur.segs.back().text.empty() && only_blanks(cur.segs.back().text)) {
                cur.width -= cur.segs.back().width;
                cur.segs.pop_back();
            }
            cur.right_indent = right_indent;
            cur.width = std::max(cur.width, 0.0);
            lp.lines.push_back(cur);
            cur = LaidOutLine{};
            cur.start = other_start;
        };
        // Extends the last segment if the style is unchanged, otherwise starts a new one and adds
        // G to the line width. The drawing loop adds the same G when it advances x.
        auto append = [&](const std::string& text, int32_t dp, int32_t font, double size, bool ul, bool so, double wd) {
            if (!cur.segs.empty() && !differs(cur.segs.back(), dp, font, size, ul, so)) {
                cur.segs.back().text += text;
                cur.segs.back().width += wd;
            } else {
                if (!cur.segs.empty()) cur.width += G;
                cur.segs.push_back(LineSeg{text, dp, font, size, ul, so, wd});
            }
            cur.width += wd;
        };
        // The single place where lines wrap. It measures with the resolved font, tests the fit and
        // then appends.
        auto emit = [&](const std::string& text, const RichToken& t, bool tab_fill) {
            if (text.empty()) return;
            // Ordinary blanks at the start of a line are dropped, the paragraph's first line
            // included; spaces that stand for a tab are kept.
            if (cur.segs.empty() && !tab_fill && only_blanks(text)) return;
            const int32_t font = page->ResolveFontForStyle(t.font_id > 0 ? t.font_id : cell.font_id, t.bold, t.italic);
            const double size = t.size_pt > 0 ? t.size_pt : cell.size_pt;
            const double wd = w.EstimateTextWidthMmUtf8(text, size, font);
            // The gap that `append` would add has to be part of the fit test, or the line could
            // pass the limit by G.
            const double g =
                (!cur.segs.empty() && differs(cur.segs.back(), t.draw_param_id, font, size, t.underline, t.strikeout))
                    ? G
                    : 0.0;
            // Text too wide for an empty line is still placed on it, since wrapping again would
            // not help.
            if (cur.start + cur.width + g + wd > available && !cur.segs.empty()) {
                flush();
                if (!tab_fill && only_blanks(text)) return;  // no leading blanks on the new line
            }
            append(text, t.draw_param_id, font, size, t.underline, t.strikeout, wd);
        };
        for (const RichToken* tp : p.tokens) {
            const RichToken& t = *tp;
            if (t.tab) {
                // Tab positions count from where the paragraph's non-first lines start, not from
                // the box edge. On a hanging first line `pos` is therefore negative.
                const double pos = (cur.start - other_start) + cur.width;
                double target;
                // The small tolerance makes a tab that already sits on a stop move on to the next
                // one.
                const auto it = std::upper_bound(stops.begin(), stops.end(), pos + 1e-6);
                if (it != stops.end()) {
                    target = *it;
                } else if (stops.empty()) {
                    // Without explicit stops the next multiple of T is taken: with T = 12.7, a
                    // position of 5 goes to 12.7 and 13 goes to 25.4. A hanging first line at -4
                    // goes to 0, the start of the other lines. The check below guarantees progress
                    // if rounding leaves no advance.
                    target = std::ceil((pos + 1e-6) / T) * T;
                    if (!(pos + 1e-9 < target)) target = pos + T;
                } else {
                    // Past the last explicit stop, the interval repeats from that stop: with a
                    // last stop at 20, T = 12.7 and a position of 30, the target is 32.7.
                    target = stops.back() + std::ceil((std::max(pos - stops.back(), 0.0) + 1e-6) / T) * T;
                }
                const int32_t font =
                    page->ResolveFontForStyle(t.font_id > 0 ? t.font_id : cell.font_id, t.bold, t.italic);
                double sw = w.EstimateTextWidthMmUtf8(" ", t.size_pt, font);
                // Keeps the division below valid when a space measures as zero.
                if (sw <= 0) sw = 0.25;
                // The tab becomes spaces, rounded up and at least one, so the text lands at or
                // slightly past the target: 7.7 mm with 2.1 mm spaces needs 4 of them, 8.4 mm. The
                // cap of 4096 bounds the string.
                const int n = std::max(static_cast<int>(std::ceil(std::max(target - pos, 0.0) / sw)), 1);
                emit(std::string(static_cast<std::size_t>(std::min(n, 4096)), ' '), t, true);
                continue;
            }
            if (!t.blank) {
                const int32_t font =
                    page->ResolveFontForStyle(t.font_id > 0 ? t.font_id : cell.font_id, t.bold, t.italic);
                // A word wider than the box is fed through one code point at a time so that it can
                // wrap anywhere; other words are kept whole.
                if (w.EstimateTextWidthMmUtf8(t.text, t.size_pt, font) > W) {
                    std::size_t pos = 0;
                    std::uint32_t cp = 0;
                    while (pos < t.text.size()) {
                        const std::size_t begin = pos;
                        DecodeOneUtf8Codepoint(t.text, &pos, &cp);
                        emit(t.text.substr(begin, pos - begin), t, false);
                    }
                    continue;
                }
            }
            emit(t.text, t, false);
        }
        // A paragraph without text still yields one empty line, so "a\n\nb" keeps a blank line in
        // the middle. An empty remainder after a wrap adds none.
        if (!(cur.segs.empty() && !lp.lines.empty())) flush();
    }

    // 7. Vertical placement and drawing.
    double text_h = 0;
    // Space before the first paragraph and after the last is left out. The drawing loop below uses
    // the same conditions and must stay in step, or vertical alignment shifts.
    for (std::size_t i = 0; i < laid.size(); ++i) {
        text_h += static_cast<double>(laid[i].lines.size()) * P;
        if (i > 0) text_h += laid[i].space_before;
        if (i + 1 < laid.size()) text_h += laid[i].space_after;
    }
    // Text taller than the box has no slack and starts at the top whatever the alignment.
    const double slack = std::max(H - text_h, 0.0);
    const double shift = cell.v_align == 2 ? slack : cell.v_align == 1 ? slack / 2 : 0.0;

    std::vector<PositionedTextRunInBox> runs;
    std::vector<DecorLine> decor;
    double y = 0;
    for (std::size_t pi = 0; pi < laid.size(); ++pi) {
        const LaidOutParagraph& lp = laid[pi];
        if (pi > 0) y += lp.space_before;
        for (std::size_t li = 0; li < lp.lines.size(); ++li) {
            const LaidOutLine& line = lp.lines[li];
            const double a = std::max(W - line.start - line.right_indent, 0.0);
            double offset = 0;
            // A line that fills or exceeds its room stays at its start. The marker is placed
            // without this offset, so it does not follow centred or right-aligned text.
            if (line.width < a) {
                if (cell.h_align == 2)
                    offset = a - line.width;
                else if (cell.h_align == 1)
                    offset = (a - line.width) / 2;
            }
            const double baseline = shift + y + B;
            if (li == 0 && !lp.marker.empty()) {
                runs.push_back(PositionedTextRunInBox{lp.marker, lp.marker_x, baseline, 0.0, lp.marker_size,
                                                      lp.marker_font, lp.marker_dp});
            }
            double x = line.start + offset;
            for (std::size_t si = 0; si < line.segs.size(); ++si) {
                const LineSeg& s = line.segs[si];
                runs.push_back(PositionedTextRunInBox{s.text, x, baseline, 0.0, s.size_pt, s.font_id, s.draw_param_id});
                // Segments of blanks alone get no underline or strikeout.
                if (!only_blanks(s.text)) {
                    const double sz = std::max(s.size_pt, 1e-9) * kMmPerPoint;
                    // The floor of 0.6 mm applies up to about 17 pt, where a tenth of the font
                    // size reaches 6 mm / 10.
                    const double th = std::max(0.1 * sz, 0.6);
                    if (s.underline)
                        decor.push_back(DecorLine{x, x + s.width, baseline + 0.3 * sz, th, s.draw_param_id});
                    if (s.strikeout)
                        decor.push_back(DecorLine{x, x + s.width, baseline - 0.6 * sz, th, s.draw_param_id});
                }
                x += s.width;
                if (si + 1 < line.segs.size()) {
                    const LineSeg& n = line.segs[si + 1];
                    if (differs(s, n.draw_param_id, n.font_id, n.size_pt, n.underline, n.strikeout)) x += G;
                }
            }
            y += P;
        }
        if (pi + 1 < laid.size()) y += lp.space_after;
    }
    w.add_text_runs_in_box(left, top, W, H, cell.clip, runs);

    // Avoids a new document-wide draw parameter for every decoration. The key joins the text's
    // draw parameter with the thickness in thousandths of a millimetre; reuse is limited to this
    // one cell.
    std::unordered_map<long long, int32_t> cache;
    for (const DecorLine& d : decor) {
        if (std::fabs(d.x1 - d.x0) < 1e-9 || d.thickness < 1e-9) continue;
        const long long key = (static_cast<long long>(d.draw_param_id) << 32) ^
                              static_cast<long long>(std::lround(std::max(d.thickness, 0.0) * 1000.0));
        int32_t id;
        if (const auto it = cache.find(key); it != cache.end()) {
            id = it->second;
        } else {
            DrawParamSpec spec;
            spec.fill_alpha = 0;
            spec.stroke = true;
            spec.line_width_mm = std::max(d.thickness, 0.05);
            // Text takes its colour from the fill, while a line is stroked, so the text's fill
            // colour and alpha become the stroke. An id without a spec keeps the default stroke
            // colour.
            if (specs != nullptr) {
                if (const auto s = specs->find(d.draw_param_id); s != specs->end()) {
                    spec.stroke_color = s->second.fill_color;
                    spec.stroke_alpha = s->second.fill_alpha;
                }
            }
            id = page->AppendDrawParamToDocument(spec);
            cache.emplace(key, id);
        }
        w.add_line_mm(left + d.x0, top + d.y, left + d.x1, top + d.y, id);
    }
}

}  // namespace

// Picks the border for an edge shared by two cells; ids below 1 mean unset. A lone wish wins, then
// a known spec over an unknown one, then higher priority, then the thicker line. With equal
// priority and widths 0.5 and 0.2 the 0.5 line wins; a full tie returns `fallback`.
int32_t ResolveBorderConflict(const TableSpec& spec, int32_t a, int32_t b, int32_t fallback) {
    const bool a_set = a >= 1, b_set = b >= 1;
    if (!a_set) return b_set ? b : fallback;
    if (!b_set || a == b) return a;
    if (spec.draw_param_specs == nullptr || spec.draw_param_specs->empty()) return fallback;
    const auto ia = spec.draw_param_specs->find(a);
    const auto ib = spec.draw_param_specs->find(b);
    const bool fa = ia != spec.draw_param_specs->end(), fb = ib != spec.draw_param_specs->end();
    if (!fa && !fb) return fallback;
    if (!fa) return b;
    if (!fb) return a;
    if (ia->second.priority != ib->second.priority) return ia->second.priority > ib->second.priority ? a : b;
    if (ia->second.line_width_mm > ib->second.line_width_mm) return a;
    if (ib->second.line_width_mm > ia->second.line_width_mm) return b;
    return fallback;
}

// Does nothing without a page, columns or rows. Per-cell lists are indexed row by row as r * C +
// c, and only the entries of anchor cells are read.
void RenderTable(std::shared_ptr<OfdDocument::Page> page, const TableSpec& spec) {
    if (!page || spec.col_widths_mm.empty() || spec.row_heights_mm.empty()) return;
    const int C = static_cast<int>(spec.col_widths_mm.size());
    const int R = static_cast<int>(spec.row_heights_mm.size());
    RawPageWriter w(page);

    // Grid lines in page millimetres, one more than there are columns or rows: a left edge of 10
    // with widths 20 and 30 gives 10, 30, 60. Only the box's left and top are used; its far edges
    // follow from the sizes.
    std::vector<double> x(C + 1), y(R + 1);
    x[0] = spec.box_mm.left;
    for (int i = 0; i < C; ++i) x[i + 1] = x[i] + spec.col_widths_mm[i];
    y[0] = spec.box_mm.top;
    for (int i = 0; i < R; ++i) y[i + 1] = y[i] + spec.row_heights_mm[i];

    const std::size_t cells = static_cast<std::size_t>(R) * static_cast<std::size_t>(C);
    // Maps each cell to its anchor, the top-left cell of its merged area. A cell that owns itself
    // is an anchor.
    std::vector<std::size_t> owner(cells);
    for (std::size_t i = 0; i < cells; ++i) owner[i] = i;
    std::vector<int> rspan(cells, 1), cspan(cells, 1);
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c) {
            const std::size_t idx = static_cast<std::size_t>(r) * C + c;
            // Spans given for a cell already covered by another are ignored.
            if (owner[idx] != idx) continue;
            int rs = 1, cs = 1;
            if (at(spec.row_spans, idx, rs) && rs < 2) rs = 1;
            if (at(spec.col_spans, idx, cs) && cs < 2) cs = 1;
            // Spans reaching past the table are cut at its edge, which keeps the grid-line lookups
            // x[c + cspan] and y[r + rspan] in range.
            rs = std::min(rs, R - r);
            cs = std::min(cs, C - c);
            rspan[idx] = rs;
            cspan[idx] = cs;
            if (rs > 1 || cs > 1) {
                for (int rr = r; rr < r + rs; ++rr) {
                    for (int cc = c; cc < c + cs; ++cc) {
                        const std::size_t k = static_cast<std::size_t>(rr) * C + cc;
                        // Row-major order lets the earlier anchor keep a cell it has claimed. In a
                        // three-column row with a span of 2 on cell 0, cell 1 belongs to 0 and the
                        // anchors are 0 and 2.
                        if (k != idx && owner[k] == k) owner[k] = idx;
                    }
                }
            }
        }
    }
    std::vector<std::size_t> anchors;
    for (std::size_t i = 0; i < cells; ++i) {
        if (owner[i] == i) anchors.push_back(i);
    }
    auto own = [&](int r, int c) { return owner[static_cast<std::size_t>(r) * C + c]; };

    // Backgrounds.
    if (spec.background_draw_param_id > 0 || !spec.cell_background_draw_param_ids.empty()) {
        for (std::size_t a : anchors) {
            const int r = static_cast<int>(a / C), c = static_cast<int>(a % C);
            int32_t id = spec.background_draw_param_id;
            // Zero or negative entries fall through to the table-wide background.
            if (int32_t v = 0; at(spec.cell_background_draw_param_ids, a, v) && v >= 1) id = v;
            if (id > 0) {
                w.add_rect_mm(x[c], y[r], x[c + cspan[a]] - x[c], y[r + rspan[a]] - y[r], id, true, false);
            }
        }
    }

    const int32_t outer =
        spec.outer_border_draw_param_id >= 1 ? spec.outer_border_draw_param_id : spec.border_draw_param_id;
    const int32_t inner =
        spec.inner_border_draw_param_id >= 1 ? spec.inner_border_draw_param_id : spec.border_draw_param_id;
    auto edge = [&](const std::vector<int32_t>& list, std::size_t anchor, int32_t fallback) {
        int32_t v = 0;
        return at(list, anchor, v) && v >= 1 ? v : fallback;
    };
    // Unlike `edge`, reports an unset border as 0 so that ResolveBorderConflict can tell a real
    // wish from a default.
    auto wish = [&](const std::vector<int32_t>& list, std::size_t anchor) {
        int32_t v = 0;
        return at(list, anchor, v) && v >= 1 ? v : 0;
    };

    // Outer edges are drawn per column and per row, without joining. Looking up the owner gives a
    // merged cell's border id along its full side.
    for (int c = 0; c < C; ++c) {
        w.add_line_mm(x[c], y[0], x[c + 1], y[0], edge(spec.cell_border_top_ids, own(0, c), outer));
        w.add_line_mm(x[c], y[R], x[c + 1], y[R], edge(spec.cell_border_bottom_ids, own(R - 1, c), outer));
    }
    for (int r = 0; r < R; ++r) {
        w.add_line_mm(x[0], y[r], x[0], y[r + 1], edge(spec.cell_border_left_ids, own(r, 0), outer));
        w.add_line_mm(x[C], y[r], x[C], y[r + 1], edge(spec.cell_border_right_ids, own(r, C - 1), outer));
    }

    // Inner vertical borders: walking down each grid line, neighbouring pieces with the same id
    // are joined into one line. Ids 4, 4, 7 over three rows give one line across two rows and
    // another across the third.
    for (int j = 1; j < C; ++j) {
        bool open = false;
        double start = 0;
        int32_t run_id = 0;
        for (int r = 0; r < R; ++r) {
            const std::size_t L = own(r, j - 1), Q = own(r, j);
            // Both sides belong to the same merged cell, so no border may cross it; the pending
            // line ends at this row's top.
            if (L == Q) {
                if (open) w.add_line_mm(x[j], start, x[j], y[r], run_id);
                open = false;
                continue;
            }
            const int32_t a = wish(spec.cell_border_right_ids, L), b = wish(spec.cell_border_left_ids, Q);
            // The left cell's wish doubles as the fallback, so it wins a tie; the inner border
            // applies only when neither cell asks for one.
            const int32_t id = ResolveBorderConflict(spec, a, b, a != 0 ? a : b != 0 ? b : inner);
            if (!open) {
                open = true;
                start = y[r];
                run_id = id;
            } else if (id != run_id) {
                w.add_line_mm(x[j], start, x[j], y[r], run_id);
                start = y[r];
                run_id = id;
            }
        }
        if (open) w.add_line_mm(x[j], start, x[j], y[R], run_id);
    }
    // The same joining for horizontal borders, where the upper cell's bottom border wins a tie
    // against the lower cell's top border.
    for (int i = 1; i < R; ++i) {
        bool open = false;
        double start = 0;
        int32_t run_id = 0;
        for (int c = 0; c < C; ++c) {
            const std::size_t U = own(i - 1, c), D = own(i, c);
            if (U == D) {
                if (open) w.add_line_mm(start, y[i], x[c], y[i], run_id);
                open = false;
                continue;
            }
            const int32_t a = wish(spec.cell_border_bottom_ids, U), b = wish(spec.cell_border_top_ids, D);
            const int32_t id = ResolveBorderConflict(spec, a, b, a != 0 ? a : b != 0 ? b : inner);
            if (!open) {
                open = true;
                start = x[c];
                run_id = id;
            } else if (id != run_id) {
                w.add_line_mm(start, y[i], x[c], y[i], run_id);
                start = x[c];
                run_id = id;
            }
        }
        if (open) w.add_line_mm(start, y[i], x[C], y[i], run_id);
    }

    for (std::size_t a : anchors) {
        const int r = static_cast<int>(a / C), c = static_cast<int>(a % C);
        std::string text;
        at(spec.cell_texts, a, text);
        // Non-empty rich spans take precedence over plain text in the same cell.
        const bool rich = a < spec.cell_rich_spans.size() && !spec.cell_rich_spans[a].empty();
        if (!rich && text.empty()) continue;
        double p = spec.padding_mm;
        // Zero is a valid padding here, so only negative values fall back to the table's.
        if (double v = 0; at(spec.cell_paddings_mm, a, v) && v >= 0) p = v;
        p = std::max(p, 0.0);
        const double x0 = x[c], x1 = x[c + cspan[a]], y0 = y[r], y1 = y[r + rspan[a]];
        const double W = std::max(x1 - x0 - 2 * p, 0.0), H = std::max(y1 - y0 - 2 * p, 0.0);
        // Padding that uses up the cell leaves no room for text: a 10 mm wide cell with 5 mm
        // padding is skipped.
        if (W <= 1e-9 || H <= 1e-9) continue;
        CellStyle cs{spec.font_id, spec.text_draw_param_id, spec.font_size_pt, spec.h_align,
                     spec.v_align, spec.clip_text};
        if (int32_t v = 0; at(spec.cell_font_ids, a, v) && v >= 1) cs.font_id = v;
        if (int32_t v = 0; at(spec.cell_text_draw_param_ids, a, v) && v >= 1) cs.draw_param_id = v;
        if (double v = 0; at(spec.cell_font_sizes_pt, a, v) && v > 0) cs.size_pt = v;
        // For alignment and clipping 0 is a real choice, so negative means inherit; for the ids
        // and the size above, 0 already does.
        if (int32_t v = 0; at(spec.cell_h_aligns, a, v) && v >= 0) cs.h_align = v;
        if (int32_t v = 0; at(spec.cell_v_aligns, a, v) && v >= 0) cs.v_align = v;
        if (int32_t v = 0; at(spec.cell_clip_text, a, v) && v >= 0) cs.clip = v != 0;
        if (rich) {
            render_rich_cell(w, page, spec.cell_rich_spans[a], x0 + p, y0 + p, W, H, cs, spec.line_height_pt,
                             spec.draw_param_specs);
            continue;
        }
        TextRun run;
        run.text = text;
        run.x_mm = x0 + p;
        run.y_mm = y0 + p;
        run.angle_deg = 0;
        run.font_size_pt = cs.size_pt;
        run.font_id = cs.font_id;
        run.draw_param_id = cs.draw_param_id;
        // Wrapping width and box are the same padded area, so alignment and clipping refer to the
        // space left inside the cell.
        run.max_width_mm = W;
        run.align = cs.h_align;
        run.line_height_pt = spec.line_height_pt;
        run.box_width_mm = W;
        run.box_height_mm = H;
        run.valign = cs.v_align;
        run.clip_to_box = cs.clip;
        w.add_text(run);
    }
}

}  // namespace qelofd::internal
