#include "formats/word/analysis/word_line_breaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts/fitting/curated_font_policy.h"
#include "formats/word/analysis/word_line_joins.h"
#include "layout/algorithm.h"
#include "layout/text_block_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using namespace line_joins;

namespace {

bool is_latin(int32_t u) { return utils::QELAlgorithm::is_space_delimited_character(static_cast<wchar_t>(u)); }
bool is_break_hyphen(int32_t u) {
    return u == 0x2D || u == 0xAD || u == 0x58A || u == 0x2010 || u == 0x2012 || u == 0x2013 || u == 0x2E17;
}

const Char* last_char(const TextLine& line) {
    if (line.spans.empty() || line.spans.back().chars.empty()) return nullptr;
    return &line.spans.back().chars.back();
}

// Width in points of the first word of a line.
float first_docx_line_break_unit_advance(const TextLine& next) {
    const Char* f = nullptr;
    float r = std::numeric_limits<float>::quiet_NaN();
    bool word_ended = false;
    for (const TextSpan& span : next.spans) {
        if (f && (span.is_tab || span.tab_count > 0)) break;
        for (const Char& c : span.chars) {
            const int32_t u = c.unicode;
            if (!f) {
                if (u == 0 || u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20 || u == 0xA0) continue;
                f = &c;
                if (c.box.is_valid()) r = c.box.right;
                continue;
            }
            if (u == 0 || u == 0x09 || u == 0x0A) continue;
            if (is_latin(f->unicode)) {
                if (word_ended) {
                    if (is_break_visible(u)) return r - f->origin.x;
                    continue;
                }
                if (u == 0x20 || u == 0x0D || u == 0xA0) {
                    word_ended = true;
                    continue;
                }
                if (c.box.is_valid()) r = std::isfinite(r) ? std::max(r, c.box.right) : c.box.right;
                if (is_break_hyphen(u)) return r - f->origin.x;
            } else {
                const float advance = c.origin.x - f->origin.x;
                if (std::isfinite(advance) && advance > 0.0f) return advance;
            }
        }
    }
    if (!f) return 0.0f;
    const float advance = r - f->origin.x;
    return std::isfinite(advance) && advance > 0.0f ? advance : 0.0f;
}

// Largest box right of the visible chars with valid boxes; minus infinity when none.
float line_right_extent(const TextLine& line) {
    float right = -std::numeric_limits<float>::infinity();
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            if (is_break_visible(c.unicode) && c.box.is_valid()) right = std::max(right, c.box.right);
        }
    }
    return right;
}

// Word: two lines of symbols (no letters) that must not be joined into one run.
bool docx_symbol_join(const TextLine& line, const TextLine& next) {
    const Char* p = last_visible_char(line);
    const Char* q = first_visible_char(next);
    if (!p || !q) return false;
    const Char* tail = last_char(line);
    if (!tail || is_line_end_blank(tail->unicode)) return false;
    if (is_ascii_split_word_hyphenation(line, next) || is_break_hyphen(p->unicode)) return false;
    auto plain_symbol = [](int32_t u) { return u <= 0x7F && !is_line_end_blank(u) && !is_ascii_letter(u); };
    if (!plain_symbol(p->unicode) || !plain_symbol(q->unicode)) return false;
    return !needs_separating_space(line, next);
}

// Word: the paragraph's widest line had room for the next line's first word, so the source
// break was not a wrap and stays.
bool docx_wrap_kept(const TextObject& text, const TextLine& line, const TextLine& next, float widest_right) {
    if (!text.rect.is_valid() || !line.bbox.is_valid() || !next.bbox.is_valid()) return false;
    if (is_ascii_split_word_hyphenation(line, next)) return false;
    const Char* first = nullptr;
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            if (is_break_visible(c.unicode)) {
                first = &c;
                break;
            }
        }
        if (first) break;
    }
    if (!first || !std::isfinite(first->origin.x)) return false;
    const float a = first->origin.x;
    const float u = first_docx_line_break_unit_advance(next);
    if (!(u > 0.0f) || !std::isfinite(u)) return false;
    const float z = line_right_extent(line);
    const float k = std::max(z, widest_right);
    const float used = z - a, room = k - a;
    if (!(used > 0.0f) || !std::isfinite(used) || !(room > 0.0f) || !std::isfinite(room)) return false;
    return room >= u + used;
}

// Every run that holds a visible glyph of the line is set in a typewriter face.
bool in_typewriter_face(const TextLine& line) {
    bool any = false;
    for (const TextSpan& s : line.spans) {
        if (std::none_of(s.chars.begin(), s.chars.end(), [](const Char& c) { return is_break_visible(c.unicode); }))
            continue;
        if (!font::CuratedFontPolicy::is_typewriter_face_name(s.style.font_name)) return false;
        any = true;
    }
    return any;
}

// The face names and sizes of the runs that hold a line's visible glyphs agree with one run of
// `other`'s: the same typewriter face at the same size.
bool shares_docx_face(const TextLine& line, const TextLine& other) {
    const TextSpan* face = nullptr;
    for (const TextSpan& s : other.spans) {
        if (std::any_of(s.chars.begin(), s.chars.end(), [](const Char& c) { return is_break_visible(c.unicode); })) {
            face = &s;
            break;
        }
    }
    if (face == nullptr) return false;
    bool any = false;
    for (const TextSpan& s : line.spans) {
        if (std::none_of(s.chars.begin(), s.chars.end(), [](const Char& c) { return is_break_visible(c.unicode); }))
            continue;
        if (s.style.font_name != face->style.font_name || std::fabs(s.style.font_size - face->style.font_size) > 0.1f)
            return false;
        any = true;
    }
    return any;
}

// Word: a program listing breaks where its source lines break; none of its lines is a wrap. A
// line set in a typewriter face (by its name and by the pitch of its glyphs) followed by one in
// the same face (of that pitch itself, or too short to tell, as "}" or "end" are) keeps its break.
bool docx_listing_break(const TextLine& line, const TextLine& next) {
    if (!in_typewriter_face(line) || !utils::is_fixed_pitch_line(line)) return false;
    return utils::is_fixed_pitch_line(next) || shares_docx_face(next, line);
}

// The font size of the first run holding a visible glyph of the line; NaN without one.
float first_visible_size(const TextLine& line) {
    for (const TextSpan& s : line.spans) {
        if (std::any_of(s.chars.begin(), s.chars.end(), [](const Char& c) { return is_break_visible(c.unicode); }))
            return s.style.font_size;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// Word: a paragraph of listing lines. Every line that shows a glyph is set in typewriter faces
// (regular, bold or slanted alike) of one size, and one line at least steps by the pitch of such
// a face; short lines ("First", "}") cannot show their pitch themselves.
bool is_docx_listing(const TextObject& text) {
    if (text.lines.size() < 2) return false;
    const auto pitched = std::find_if(text.lines.begin(), text.lines.end(), [](const TextLine& l) {
        return in_typewriter_face(l) && utils::is_fixed_pitch_line(l);
    });
    if (pitched == text.lines.end()) return false;
    const float size = first_visible_size(*pitched);
    if (!std::isfinite(size)) return false;
    for (const TextLine& line : text.lines) {
        if (!std::isfinite(first_visible_size(line))) continue;
        if (!in_typewriter_face(line)) return false;
        for (const TextSpan& s : line.spans) {
            if (std::none_of(s.chars.begin(), s.chars.end(), [](const Char& c) { return is_break_visible(c.unicode); }))
                continue;
            if (!(std::fabs(s.style.font_size - size) <= 0.1f)) return false;
        }
    }
    return true;
}

// The origin of the first visible glyph of a line; NaN without one.
float first_glyph_origin(const TextLine& line) {
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            if (is_break_visible(c.unicode) && c.box.is_valid() && std::isfinite(c.origin.x)) return c.origin.x;
        }
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// The median step between neighbouring visible glyphs of the lines (blanks between them count
// as the whole pitches they span when the steps agree); 0 without two neighbours.
float listing_pitch(const std::vector<TextLine>& lines) {
    std::vector<float> steps;
    for (const TextLine& line : lines) {
        const Char* prev = nullptr;
        for (const TextSpan& s : line.spans) {
            for (const Char& c : s.chars) {
                if (!is_break_visible(c.unicode)) {
                    prev = nullptr;
                    continue;
                }
                if (!c.box.is_valid() || !std::isfinite(c.origin.x)) continue;
                if (prev != nullptr && c.origin.x > prev->origin.x) steps.push_back(c.origin.x - prev->origin.x);
                prev = &c;
            }
        }
    }
    if (steps.empty()) return 0.0f;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// Word: the lines of a listing are set flush left (never justified), one below the other from one
// left edge, each moved in by the blanks its source line starts with. The source does not draw those blanks; a line
// indented by a few pitches is given them back as spaces of its own face, and the paragraph takes no first-line or
// hanging indent (a hanging indent would set every line but the first at the second line's start, a line that starts
// further left among them too).
void keep_docx_listing_line_starts(TextObject& text) {
    auto& lines = text.lines;
    if (lines.size() < 2 || text.type == olvan::common::kOrderedList || text.type == olvan::common::kUnorderedList)
        return;
    if (!is_docx_listing(text)) return;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].is_line_break) return;
    }
    // Word would stretch each line that ends in a forced break across a justified paragraph.
    if (text.horizontal_alignment == olvan::common::kAlignJustify)
        text.horizontal_alignment = olvan::common::kAlignLeft;
    const float pitch = listing_pitch(lines);
    if (!(pitch > 1.0f) || !std::isfinite(pitch)) return;
    std::vector<float> starts;
    float least = std::numeric_limits<float>::infinity();
    for (const TextLine& line : lines) {
        const float x = first_glyph_origin(line);
        if (!std::isfinite(x)) return;
        starts.push_back(x);
        least = std::min(least, x);
    }
    // A listing's lines start on whole pitches of its left edge, up to a line's width of them.
    constexpr int kMostBlanks = 80;
    std::vector<int> blanks;
    for (const float x : starts) {
        const float k = (x - least) / pitch;
        if (!(k < static_cast<float>(kMostBlanks)) || std::fabs(k - std::round(k)) > 0.25f) return;
        blanks.push_back(static_cast<int>(std::lround(k)));
    }
    if (std::all_of(blanks.begin(), blanks.end(), [](int k) { return k == 0; })) {
        text.first_line_indent = 0.0f;
        text.hanging_indent = 0.0f;
        return;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextLine& line = lines[i];
        auto span = std::find_if(line.spans.begin(), line.spans.end(), [](const TextSpan& s) {
            return std::any_of(s.chars.begin(), s.chars.end(),
                               [](const Char& c) { return is_break_visible(c.unicode); });
        });
        if (span == line.spans.end()) continue;
        // Blanks already in front of the first glyph count toward its blanks.
        int have = 0;
        std::size_t first = 0;
        while (first < span->chars.size() && !is_break_visible(span->chars[first].unicode)) {
            if (span->chars[first].unicode == 0x20 || span->chars[first].unicode == 0xA0) ++have;
            ++first;
        }
        if (span != line.spans.begin()) have = blanks[i];  // blanks in runs of their own: left alone
        const int add = blanks[i] - have;
        if (add <= 0) continue;
        const Char& glyph = span->chars[first];
        std::vector<Char> pad;
        for (int k = add; k > 0; --k) {
            Char c = glyph;
            c.char_code = 0x20;
            c.unicode = 0x20;
            c.aux_code = 0x20;
            c.source_index = -1;
            c.source_object_id = 0;
            c.source_paint_order = -1;
            c.ocr_word_index = -1;
            c.keep = true;
            c.is_generated_hyphen = false;
            const float x = glyph.origin.x - static_cast<float>(k + have) * pitch;
            c.origin.x = x;
            c.box = Rect(x, glyph.box.top, x + pitch, glyph.box.bottom);
            c.loose_right = x + pitch;
            pad.push_back(c);
        }
        span->chars.insert(span->chars.begin(), pad.begin(), pad.end());
        span->char_count = static_cast<int>(span->chars.size());
        set_span_text(*span);
        const float left = pad.front().box.left;
        if (span->bbox.is_valid()) span->bbox.left = std::min(span->bbox.left, left);
        if (line.bbox.is_valid()) line.bbox.left = std::min(line.bbox.left, left);
    }
    text.first_line_indent = 0.0f;
    text.hanging_indent = 0.0f;
}

}  // namespace

bool set_word_line_breaks(const Rect& column, TextObject& text, bool table_cell) {
    auto& lines = text.lines;
    if (lines.empty()) return true;
    const size_t n = lines.size();
    float widest_right = -std::numeric_limits<float>::infinity();
    for (const TextLine& line : lines) widest_right = std::max(widest_right, line_right_extent(line));
    // In a table cell the text may run to the cell's edge: a row that left room there for the
    // next row's first word was set as a row of its own (a term and its note, one a row), not
    // wrapped, even when it is the cell's widest.
    if (table_cell && column.is_valid()) widest_right = std::max(widest_right, column.right);
    const bool listing = is_docx_listing(text);
    const float cw = column.right - column.left;
    for (size_t i = 0; i < n; ++i) {
        TextLine& line = lines[i];
        if (i + 1 == n) {
            line.is_line_break = false;
            continue;
        }
        const TextLine& next = lines[i + 1];
        const bool tabbed =
            line.is_line_break && std::any_of(line.spans.begin(), line.spans.end(),
                                              [](const TextSpan& s) { return s.is_tab || s.tab_count > 0; });
        const bool symbol_join = docx_symbol_join(line, next);
        const bool reaches_edge = column.is_valid() && line.bbox.is_valid() &&
                                  (line.bbox.right - line.bbox.left >= 0.8f * cw ||
                                   column.right - line.bbox.right <= std::max(0.05f * cw, 4.0f));
        if (tabbed || (reaches_edge && table_cell)) {
            line.is_line_break = true;
            continue;
        }
        const bool wrap_kept =
            docx_wrap_kept(text, line, next, widest_right) || listing || docx_listing_break(line, next);
        line.is_line_break = symbol_join || wrap_kept;
    }
    append_docx_ocr_seam_spaces(lines);
    keep_docx_listing_line_starts(text);
    return true;
}

}  // namespace quarnel::core
