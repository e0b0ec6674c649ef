// Marker removal on a line's characters and the tab-gap test of a line without its marker.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lists/list_utils.h"
#include "model/page_model.h"
#include "utils/string_utils.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Splits a list marker off a text line, tests lines for wide gaps, and infers and compares marker
// geometry. Marker removal sorts the characters by position, turns a byte offset in the resulting
// text into a character count, and divides each span into kept and removed parts. The gap test
// runs that removal on a copy, so its input line stays unchanged. The marker alignment inferred
// from a group of markers can be passed to the level comparison to choose which edge counts. A
// separate routine closes up recognised Roman numerals whose letters are separated by spaces.
void rebuild_span_text(TextSpan& span) {
    std::string text;
    text.reserve(span.chars.size());
    for (const Char& c : span.chars) StringUtils::append_utf8(text, static_cast<char32_t>(c.unicode));
    span.text = std::move(text);
}

// Gives the byte length of a UTF-8 sequence from its first byte, so a caller can step one
// character at a time; 0xE2 gives 3. A stray continuation byte counts as 1, so the step is never
// zero and a loop using it always advances.
std::size_t utf8_lead_length(unsigned char lead) {
    if (lead > 0xEF) return 4;
    if (lead > 0xDF) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// The references hold span and character indices rather than pointers, so they are valid only
// until the line's spans or characters are reordered or removed.
std::vector<OrderedCharRef> collectOrderedChars(const TextLine& line) {
    std::vector<OrderedCharRef> refs;
    std::size_t total = 0;
    for (const TextSpan& s : line.spans) total += s.chars.size();
    refs.reserve(total);
    for (std::size_t i = 0; i < line.spans.size(); ++i)
        for (std::size_t j = 0; j < line.spans[i].chars.size(); ++j)
            refs.push_back({i, j, line.spans[i].chars[j].box.left, line.spans[i].chars[j].box.top});
    // Sorts by left edge, then top, then storage position, so overlapping characters with equal
    // coordinates still come out in a fixed order.
    std::stable_sort(refs.begin(), refs.end(), [](const OrderedCharRef& a, const OrderedCharRef& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        if (a.span_index != b.span_index) return a.span_index < b.span_index;
        return a.char_index < b.char_index;
    });
    return refs;
}

// Moves the marker's characters from the line into removed and returns their largest right edge,
// or 0 when there is nothing to remove. The early exits leave both line and removed untouched.
float removeListPrefixWithMatcher(TextLine& line, const MatchResult& match, TextObject& removed) {
    if (!match.matched || match.content_start < 1) return 0.0f;
    const std::vector<OrderedCharRef> refs = collectOrderedChars(line);
    if (refs.empty()) return 0.0f;
    std::string text;
    for (const OrderedCharRef& r : refs)
        StringUtils::append_utf8(text, static_cast<char32_t>(line.spans[r.span_index].chars[r.char_index].unicode));
    // content_start is a byte offset into the text read in this order.
    std::size_t count = 0;
    // Turns the byte offset into a number of characters. For a bullet U+2022 followed by a space
    // and content_start 4, pos goes 0, 3, 4 and count ends at 2. An offset inside a multi-byte
    // character takes that whole character.
    for (std::size_t pos = 0; pos < text.size() && pos < static_cast<std::size_t>(match.content_start); ++count)
        pos += utf8_lead_length(static_cast<unsigned char>(text[pos]));
    count = std::min(count, refs.size());

    // The flags use the original span and character indices, because marker characters picked by
    // position need not be contiguous in storage or lie in one span.
    std::vector<std::vector<bool>> marked(line.spans.size());
    for (std::size_t i = 0; i < line.spans.size(); ++i) marked[i].assign(line.spans[i].chars.size(), false);
    float right = 0.0f;
    for (std::size_t k = 0; k < count; ++k) {
        marked[refs[k].span_index][refs[k].char_index] = true;
        right = std::max(right, line.spans[refs[k].span_index].chars[refs[k].char_index].box.right);
    }

    removed.lines.clear();
    removed.rect = olvan::common::Rect();
    TextLine cut;
    cut.angle = line.angle;
    cut.is_horizon = line.is_horizon;
    for (std::size_t i = 0; i < line.spans.size(); ++i) {
        TextSpan& span = line.spans[i];
        if (span.chars.empty()) continue;
        // The characters are moved out before the span is copied, so the copy takes over the
        // span's other attributes, such as its style, without duplicating the characters.
        std::vector<Char> chars = std::move(span.chars);
        span.chars.clear();
        TextSpan copy = span;
        copy.text.clear();
        copy.bbox = olvan::common::Rect();
        for (std::size_t j = 0; j < chars.size(); ++j)
            (marked[i][j] ? copy.chars : span.chars).push_back(std::move(chars[j]));
        if (!copy.chars.empty()) {
            rebuild_span_text(copy);
            copy.cleanup(true);
            cut.spans.push_back(std::move(copy));
        }
        rebuild_span_text(span);
        span.cleanup(true);
    }
    // Whole-line cleanup waits until the loop is done, since marked is indexed by the original
    // span positions.
    line.cleanup(false);
    cut.cleanup(false);
    if (!cut.spans.empty()) {
        removed.rect = cut.bbox;
        removed.lines.push_back(std::move(cut));
    }
    return right;
}

// Tells whether two neighbouring spans, in stored order, are separated by a gap wide enough to
// count as a tab. A matched non-bullet marker is cut out first, so the space after it is not
// measured; bullet lines are measured whole.
bool lineHasTabPositionedGap(const TextLine& line, const MatchResult* match) {
    const std::vector<TextSpan>* spans = &line.spans;
    TextLine copy;
    if (match && match->matched && match->format != numfmt::bullet) {
        copy = line;
        TextObject scratch;
        removeListPrefixWithMatcher(copy, *match, scratch);
        spans = &copy.spans;
    }
    for (std::size_t k = 1; k < spans->size(); ++k) {
        const TextSpan& a = (*spans)[k - 1];
        const TextSpan& b = (*spans)[k];
        const float gap = b.bbox.left - a.bbox.right;
        // Skips touching and overlapping spans; the negated form also skips a NaN gap.
        if (!(gap > 0.0f)) continue;
        // The limit is twice the larger font size, but at least 10.5. Sizes 12 and 10 need a gap
        // above 24, while two spans of size 5 need more than 10.5 rather than 10.
        const float threshold = std::max(2.0f * std::max(a.style.font_size, b.style.font_size), 10.5f);
        if (gap > threshold) return true;
    }
    return false;
}

// Appends one code point as one to four bytes, six bits per continuation byte. U+2022 takes the
// three-byte branch and becomes E2 80 A2.
void appendUtf8(char32_t cp, std::string& out) {
    const uint32_t c = static_cast<uint32_t>(cp);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The edge that varies less across the markers is taken as the aligned one. Left edges 10 and 14
// with right edges both 20 give spreads 4 and 0, hence Right. Spreads within 0.25 of each other,
// or fewer than two markers, stay Undecided.
ListMarkerAlignment inferListMarkerAlignment(const std::vector<ListMarkerGeometry>& markers) {
    if (markers.size() < 2) return ListMarkerAlignment::Undecided;
    float lmin = markers[0].marker_left, lmax = lmin, rmin = markers[0].marker_right, rmax = rmin;
    for (const ListMarkerGeometry& m : markers) {
        lmin = std::min(lmin, m.marker_left);
        lmax = std::max(lmax, m.marker_left);
        rmin = std::min(rmin, m.marker_right);
        rmax = std::max(rmax, m.marker_right);
    }
    const float left_spread = lmax - lmin;
    const float right_spread = rmax - rmin;
    if (left_spread > right_spread + 0.25f) return ListMarkerAlignment::Right;
    if (right_spread > left_spread + 0.25f) return ListMarkerAlignment::Left;
    return ListMarkerAlignment::Undecided;
}

// Two markers share a level when their text starts and their marker edges both agree within
// tolerance, limits included.
bool isSameListLevelGeometry(const ListMarkerGeometry& a, const ListMarkerGeometry& b, ListMarkerAlignment alignment,
                             float edge_tolerance, float text_tolerance) {
    if (std::fabs(b.text_left - a.text_left) > text_tolerance) return false;
    const float dr = std::fabs(b.marker_right - a.marker_right);
    const float dl = std::fabs(b.marker_left - a.marker_left);
    // With no decided alignment, the closer edge is enough. Left edges 4 apart with equal right
    // edges give 0 here, but 4 once the alignment is Left.
    float d = std::min(dl, dr);
    if (alignment == ListMarkerAlignment::Right) d = dr;
    if (alignment == ListMarkerAlignment::Left) d = dl;
    return d <= edge_tolerance;
}

// Turns a recognised heading such as "I I I" into "III". It accepts only a horizontal line with
// one span made up of Roman letters and spaces, and changes nothing until the letters have passed
// the numeral check.
bool normalize_spaced_ocr_roman_heading(TextLine& line) {
    if (!line.is_horizon || line.spans.size() != 1) return false;
    TextSpan& span = line.spans[0];
    if (!span.is_recognised_text() || span.chars.size() < 3) return false;
    auto is_roman = [](int32_t c) {
        switch (c) {
            case 'C':
            case 'D':
            case 'I':
            case 'L':
            case 'M':
            case 'V':
            case 'X':
            case 'c':
            case 'd':
            case 'i':
            case 'l':
            case 'm':
            case 'v':
            case 'x':
                return true;
            default:
                return false;
        }
    };
    std::string letters;
    bool blank_after_letter = false;
    bool spaced = false;
    for (const Char& c : span.chars) {
        if (c.unicode == 0x20) {
            if (!letters.empty()) blank_after_letter = true;
        } else if (is_roman(c.unicode)) {
            // Only a blank between two letters sets spaced; leading and trailing blanks do not, so
            // "III " is left alone.
            if (blank_after_letter) spaced = true;
            blank_after_letter = false;
            letters.push_back(static_cast<char>(c.unicode));
        } else {
            return false;
        }
    }
    if (letters.size() < 2 || !spaced) return false;
    if (!isValidUpperRoman(letters) && !isValidLowerRoman(letters)) return false;
    std::vector<Char> kept;
    kept.reserve(span.chars.size());
    for (Char& c : span.chars)
        if (c.unicode != 0x20) kept.push_back(std::move(c));
    span.chars = std::move(kept);
    line.cleanup(false);
    if (line.spans.size() != 1) return false;
    rebuild_span_text(line.spans[0]);
    // ocr_text is set to the rebuilt text so that both strings match the characters that were
    // kept.
    line.spans[0].ocr_text = line.spans[0].text;
    return true;
}

}  // namespace quarnel::utils
