#include "output/text/text_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace quarnel::conversion::text {

namespace {

// Code point of the last (or first) well-formed UTF-8 sequence of `s`; 0 when there is none.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t i = 1; i < len; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3Fu);
    }
    return cp;
}

std::size_t lead_length(unsigned char b) {
    if (b < 0x80u) return 1;
    if ((b & 0xE0u) == 0xC0u) return 2;
    if ((b & 0xF0u) == 0xE0u) return 3;
    if ((b & 0xF8u) == 0xF0u) return 4;
    return 0;
}

char32_t first_code_point(std::string_view s) {
    if (s.empty()) return 0;
    const std::size_t len = lead_length(static_cast<unsigned char>(s[0]));
    if (len == 0 || len > s.size()) return 0xFFFD;
    return decode_at(s, 0, len);
}

char32_t last_code_point(std::string_view s) {
    if (s.empty()) return 0;
    std::size_t pos = s.size() - 1;
    std::size_t back = 0;
    while (pos > 0 && back < 3 && (static_cast<unsigned char>(s[pos]) & 0xC0u) == 0x80u) {
        --pos;
        ++back;
    }
    const std::size_t len = lead_length(static_cast<unsigned char>(s[pos]));
    if (len == 0 || pos + len != s.size()) return 0xFFFD;
    return decode_at(s, pos, len);
}

bool is_blank(char32_t c) {
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0xA0 || c == 0x3000 ||
           c == 0x200B || c == 0x2028 || c == 0x2029;
}

// Text that runs on without blanks between words or lines.
bool runs_without_blanks(char32_t c) {
    if (c >= 0x3000 && c <= 0x303F) return true;  // CJK symbols and punctuation
    if (c >= 0xFF00 && c <= 0xFFEF) return true;  // half- and full-width forms
    const utils::Script s = utils::classify_codepoint(c);
    return utils::is_east_asian_script(s) || s == utils::Script::Thai;
}

// Letters and digits: punctuation next to a run keeps to it (glyph boxes of brackets and
// stops are narrower than their advance, which looks like a gap).
bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    const utils::Script s = utils::classify_codepoint(c);
    return s != utils::Script::Punctuation && s != utils::Script::Symbol && s != utils::Script::Other;
}

bool is_line_end_hyphen(char32_t c) {
    return c == 0x2D || c == 0xAD || c == 0x2010 || c == 0x2011;
}

// Gap between two runs of a line, as a share of the larger font size, above which they are
// separate words.
constexpr float kWordGapRatio = 0.25f;

}  // namespace

bool needs_blank_at_line_join(std::string_view before, std::string_view after) {
    if (before.empty() || after.empty()) return false;
    const char32_t last = last_code_point(before);
    const char32_t first = first_code_point(after);
    if (is_blank(last) || is_blank(first)) return false;
    if (is_line_end_hyphen(last)) return false;
    if (runs_without_blanks(last) || runs_without_blanks(first)) return false;
    return true;
}

std::string line_text(const olvan::common::TextLine& line) {
    std::string out;
    const olvan::common::TextSpan* previous = nullptr;
    for (const olvan::common::TextSpan& span : line.spans) {
        if (span.text.empty()) continue;
        if (previous != nullptr && line.is_horizon && !out.empty()) {
            // Two runs a visible gap apart are two words even when no blank glyph lies between
            // them; runs that touch are parts of one word.
            const float size = std::max(previous->style.font_size, span.style.font_size);
            const float gap = span.bbox.left - previous->bbox.right;
            if (std::isfinite(gap) && std::isfinite(size) && size > 0.0f && gap > kWordGapRatio * size &&
                is_word_char(last_code_point(out)) && is_word_char(first_code_point(span.text)) &&
                needs_blank_at_line_join(out, span.text)) {
                out.push_back(' ');
            }
        }
        out += span.text;
        previous = &span;
    }
    return out;
}

std::string paragraph_text(const olvan::common::TextObject& text) {
    std::string out;
    for (const olvan::common::TextLine& line : text.lines) {
        std::string piece = line_text(line);
        if (piece.empty()) continue;
        if (needs_blank_at_line_join(out, piece)) out.push_back(' ');
        out += piece;
    }
    return utils::StringUtils::repair_utf8(out);
}

}  // namespace quarnel::conversion::text
