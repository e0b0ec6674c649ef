// The joins of the lines of a paragraph that Word re-wraps: a space where the last word of a line
// and the first word of the next would run together, a soft hyphen where a hyphen splits a word
// across the two lines.

#include "formats/word/analysis/word_line_joins.h"

#include <string>

#include "fonts/fitting/resolved_font_plan.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "layout/algorithm.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;
using namespace line_joins;

// Rebuilds the span's text from its chars, one code point per char. Call it after every change to
// `chars`, or the two disagree. It leaves `char_count` and the box to the caller.
void line_joins::set_span_text(TextSpan& span) {
    std::string text;
    // A lower bound: a char outside ASCII takes more than one byte (U+00AD takes two), and the
    // string then grows.
    text.reserve(span.chars.size());
    for (const auto& c : span.chars) utils::StringUtils::append_utf8(text, static_cast<char32_t>(c.unicode));
    span.text = std::move(text);
}

// Copies a span's style and other fields without duplicating its chars and overlays: both are
// moved out, the rest is copied, and both are moved back. The copy still carries the source's
// text, box and char count, so the caller must set those anew.
TextSpan line_joins::copy_without_chars(TextSpan& span) {
    std::vector<olvan::common::Char> chars = std::move(span.chars);
    std::vector<olvan::common::TextInlineOverlay> overlays = std::move(span.overlays);
    TextSpan copy = span;
    span.chars = std::move(chars);
    span.overlays = std::move(overlays);
    // A moved-from vector has no guaranteed content, so the copies are emptied explicitly.
    copy.chars.clear();
    copy.overlays.clear();
    return copy;
}

namespace {

bool is_latin(int32_t u) { return utils::QELAlgorithm::is_space_delimited_character(static_cast<wchar_t>(u)); }
bool is_digit(int32_t u) { return u >= '0' && u <= '9'; }

// Chars of a line in reading order, with the span each belongs to.
struct LineChar {
    // Both pointers lead into the line itself, so a list from chars_of must not be used after the
    // line's spans or chars change.
    const Char* c;
    const TextSpan* span;
};

std::vector<LineChar> chars_of(const TextLine& line) {
    std::vector<LineChar> out;
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) out.push_back({&c, &s});
    }
    return out;
}

}  // namespace

// The result points into the line and is null when no char is visible; callers have to test it.
const Char* line_joins::last_visible_char(const TextLine& line) {
    for (auto s = line.spans.rbegin(); s != line.spans.rend(); ++s) {
        for (auto c = s->chars.rbegin(); c != s->chars.rend(); ++c) {
            if (is_break_visible(c->unicode)) return &*c;
        }
    }
    return nullptr;
}

const Char* line_joins::first_visible_char(const TextLine& line) {
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            if (is_break_visible(c.unicode)) return &c;
        }
    }
    return nullptr;
}

// Tells whether a hyphen at the line end splits a word. "exam-" before "ple" does; "Anglo-" before
// "Saxon" does not, because the next line must start with a lowercase ASCII letter. Blanks after
// the hyphen are ignored.
bool line_joins::is_ascii_split_word_hyphenation(const TextLine& line, const TextLine& next) {
    if (line.spans.empty() || next.spans.empty()) return false;
    const std::vector<LineChar> chars = chars_of(line);
    size_t i = chars.size();
    while (i > 0 && is_line_end_blank(chars[i - 1].c->unicode)) --i;
    if (i == 0) return false;
    const Char& h = *chars[i - 1].c;
    const bool hyphen =
        h.unicode == 0x2D || h.unicode == 0xAD || h.unicode == 0x2010 || h.unicode == 0x2011 || h.is_generated_hyphen;
    // With `i` below 2 nothing stands before the hyphen, so a lone dash is no split word, and the
    // index `i - 2` stays in range.
    if (!hyphen || i < 2 || !is_latin(chars[i - 2].c->unicode)) return false;
    const Char* q = first_visible_char(next);
    return q && q->unicode >= 'a' && q->unicode <= 'z';
}

namespace {

// A reference number at the line end ("... end.12"), followed by a word.
bool needs_docx_reference_line_end_space(const TextLine& line, const TextLine& next) {
    const std::vector<LineChar> chars = chars_of(line);
    size_t i = chars.size();
    while (i > 0 && is_line_end_blank(chars[i - 1].c->unicode)) --i;
    const size_t digits_end = i;
    bool superscript = false;
    // For "end.12" this steps back over 2 and 1 and leaves `i` just after the full stop, the char
    // tested below. One superscript digit is enough to accept whatever char comes before the
    // number.
    while (i > 0 && is_digit(chars[i - 1].c->unicode)) {
        superscript = superscript || chars[i - 1].span->style.superscript;
        --i;
    }
    if (i == digits_end || i == 0) return false;  // no digits, or a line of digits only
    const int32_t before = chars[i - 1].c->unicode;
    if (!superscript && before != ')' && before != ',' && before != '.' && before != ']' && before != '}') return false;
    for (const TextSpan& s : next.spans) {
        for (const Char& c : s.chars) {
            // The first char that is neither null nor blank decides: "The" gives true, "(see"
            // gives false.
            if (c.unicode == 0 || is_line_end_blank(c.unicode)) continue;
            return is_ascii_letter(c.unicode);
        }
    }
    return false;
}

// "and/" at the line end followed by a word.
bool needs_docx_soft_line_separator_space(const TextLine& line, const TextLine& next) {
    std::vector<const Char*> visible;
    for (const LineChar& lc : chars_of(line)) {
        if (is_break_visible(lc.c->unicode)) visible.push_back(lc.c);
    }
    // At least two visible chars are needed, so a line holding only "/" gets no space. "and/"
    // followed by "or" does.
    if (visible.size() < 2 || visible.back()->unicode != '/' || !is_latin(visible[visible.size() - 2]->unicode)) {
        return false;
    }
    const Char* q = first_visible_char(next);
    return q && is_latin(q->unicode);
}

}  // namespace

// The line-break step asks this too: two symbols that need a space between them are not treated as
// a symbol join that must keep its break.
bool line_joins::needs_separating_space(const TextLine& line, const TextLine& next) {
    return utils::QELAlgorithm::is_line_need_last_space(line) || needs_docx_reference_line_end_space(line, next) ||
           needs_docx_soft_line_separator_space(line, next);
}

namespace {

// Closing punctuation, or a quote that closes a quoted word.
bool is_closing_punctuation_or_quote(int32_t u) {
    return utils::QELAlgorithm::is_closing_punctuation(u) || u == '"' || u == '\'' || u == 0xBB || u == 0x2019 ||
           u == 0x201D;
}

// A word or number (maybe with closing punctuation) at the line end followed by a word or number.
bool needs_docx_reflow_line_boundary_space(const TextLine& line, const TextLine& next) {
    // A forced break needs no space, and a split word takes a soft hyphen instead. This reads
    // `is_line_break`, so the flag must be final by now.
    if (line.is_line_break || is_ascii_split_word_hyphenation(line, next)) return false;
    const std::vector<LineChar> chars = chars_of(line);
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
        const int32_t u = it->c->unicode;
        // Closing marks are stepped over to find the word they follow: for a line ending in
        // `word"` the test falls on the "d".
        if (!is_break_visible(u) || is_closing_punctuation_or_quote(u)) continue;
        if (!is_digit(u) && !is_latin(u)) return false;
        const Char* q = first_visible_char(next);
        return q && (is_digit(q->unicode) || is_latin(q->unicode));
    }
    return false;
}

// Ends a line that flows on in one of three ways: unchanged, with its splitting hyphen turned into
// a soft one, or with a new span holding one space.
void append_docx_line_end_space(TextLine& line, const TextLine* next) {
    if (line.spans.empty() || line.spans.back().chars.empty()) return;
    // A line that already ends in a blank is left alone, so running this twice adds no second
    // space.
    if (is_line_end_blank(line.spans.back().chars.back().unicode)) return;
    if (next) {
        if (is_ascii_split_word_hyphenation(line, *next)) {
            for (auto s = line.spans.rbegin(); s != line.spans.rend(); ++s) {
                for (auto c = s->chars.rbegin(); c != s->chars.rend(); ++c) {
                    if (!is_break_visible(c->unicode)) continue;
                    if (c->unicode == 0x2D || c->unicode == 0xAD || c->unicode == 0x2010 || c->unicode == 0x2011 ||
                        c->is_generated_hyphen) {
                        // Word shows a soft hyphen only where a line breaks at it, so "exam-" and
                        // "ple" read "example" once they fit on one line. All three codes change
                        // together, and the span's text is rebuilt to match.
                        c->char_code = 0xAD;
                        c->unicode = 0xAD;
                        c->aux_code = 0xAD;
                        set_span_text(*s);
                    }
                    return;
                }
            }
            return;
        }
        if (!needs_separating_space(line, *next) && !needs_docx_reflow_line_boundary_space(line, *next)) {
            return;
        }
    } else if (!utils::QELAlgorithm::is_line_need_last_space(line)) {
        return;
    }
    const Char tail = line.spans.back().chars.back();
    // Copying the last span gives the space the same style as the text before it.
    TextSpan space = copy_without_chars(line.spans.back());
    // A leftover tab mark would make this space count as a tab, which the line-break step looks
    // for in each line's spans.
    space.is_tab = false;
    space.tab_count = 0;
    space.ocr_line_id = 0;
    space.ocr_text.clear();
    // Word metrics that a later font fit may have set: a generated run starts without them.
    font::clear_docx_character_spacing(space, false);
    Char c;
    c.char_code = 0x20;
    c.unicode = 0x20;
    c.source_object_id = 0;
    c.source_paint_order = -1;
    c.keep = true;
    const float x = tail.box.right + 0.000001f;
    c.origin = {x, tail.box.top};
    // The box has no width and sits at the right edge of the last char, so the added space does
    // not widen the line.
    c.box = Rect(x, tail.box.top, x, tail.box.bottom);
    // The space comes from no source glyph or recognised word, hence -1 in both indices.
    c.source_index = -1;
    c.ocr_word_index = -1;
    space.chars.assign(1, c);
    space.bbox = c.box;
    space.char_count = 1;
    // Replaces the text copied from the source span, which would otherwise appear twice.
    set_span_text(space);
    // This may reallocate `spans`, so pointers to the line's spans taken earlier must not be used
    // afterwards.
    line.spans.push_back(std::move(space));
}

}  // namespace

// Joins each line to its successor unless it has a forced break, so every break flag must be set
// first, as set_word_line_breaks does. The last line has no successor and stays as it is. Writing
// the bound as `i + 1` keeps an empty list from wrapping below zero.
void append_docx_ocr_seam_spaces(std::vector<TextLine>& lines) {
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].is_line_break) append_docx_line_end_space(lines[i], &lines[i + 1]);
    }
}

}  // namespace quarnel::core
