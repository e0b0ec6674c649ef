#pragma once
// Byte-level helpers shared by the numbering-detection sources.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_utils.h"

namespace quarnel::utils::detail {

// isspace of the "C" locale.
inline bool isSpaceByte(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool isAsciiLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool isAsciiAlnum(unsigned char c) { return isAsciiDigit(c) || isAsciiLetter(c); }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline unsigned char byteAt(const std::string& t, std::size_t p) { return static_cast<unsigned char>(t[p]); }

// U+3000 ideographic space, all three bytes inside the text.
inline bool isIdeoSpaceAt(const std::string& t, std::size_t p) {
    return p + 2 < t.size() && byteAt(t, p) == 0xE3 && byteAt(t, p + 1) == 0x80 && byteAt(t, p + 2) == 0x80;
}

// Length of the blank at p (white-space byte 1, U+3000 3), 0 when none.
inline std::size_t blankLenAt(const std::string& t, std::size_t p) {
    if (p >= t.size()) return 0;
    if (isSpaceByte(byteAt(t, p))) return 1;
    if (isIdeoSpaceAt(t, p)) return 3;
    return 0;
}

inline std::size_t firstNonBlank(const std::string& t) {
    std::size_t p = 0;
    while (p < t.size()) {
        std::size_t n = blankLenAt(t, p);
        if (n == 0) break;
        p += n;
    }
    return p;
}

// Length of a character from its lead byte (a stray continuation byte counts as one).
inline std::size_t leadLen(unsigned char c) {
    if (c > 0xEF) return 4;
    if (c > 0xDF) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// The same, clipped at the text end.
inline std::size_t charLenAt(const std::string& t, std::size_t p) {
    if (p >= t.size()) return 0;
    std::size_t n = leadLen(byteAt(t, p));
    if (p + n > t.size()) n = t.size() - p;
    return n;
}

inline std::string_view charAt(const std::string& t, std::size_t p) {
    return std::string_view(t).substr(p, charLenAt(t, p));
}

// The bytes of `s` at p (all of them inside the text).
inline bool hasAt(const std::string& t, std::size_t p, std::string_view s) {
    return p <= t.size() && t.size() - p >= s.size() && std::memcmp(t.data() + p, s.data(), s.size()) == 0;
}

inline bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// Splits a UTF-8 string into characters by the lead-byte rule.
template <class F>
inline void forEachChar(std::string_view s, F&& f) {
    std::size_t p = 0;
    while (p < s.size()) {
        std::size_t n = leadLen(static_cast<unsigned char>(s[p]));
        if (p + n > s.size()) n = s.size() - p;
        f(s.substr(p, n));
        p += n;
    }
}

// Replaces every occurrence of `from` by `to`, left to right, non-overlapping.
inline void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t p = 0;
    while ((p = s.find(from, p)) != std::string::npos) {
        s.replace(p, from.size(), to);
        p += to.size();
    }
}

// Gives every matched parenthesised decimal one bracket style in its level text: full-width
// "（%1）" or ASCII "(%1)".
void applyParenStyle(std::vector<MatchResult>& results, bool full_width);

// Digit string to int; false when empty, not all digits or above INT32_MAX.
bool asciiDigitsToInt(std::string_view digits, int& value);

// Formats whose markers must be followed by punctuation under require_delimiter_for_words.
inline bool isWordLikeFormat(LevelNumFmt f) {
    using namespace numfmt;
    return f == upperRoman || f == lowerRoman || f == cardinalText || f == ordinalText || f == chicago || f == ganada ||
           f == chosung || f == russianLower || f == russianUpper || f == arabicAlpha || f == arabicAbjad ||
           f == hindiNumbers;
}

inline bool isWordPunctuation(std::string_view ch) {
    static constexpr std::string_view kPunct[] = {".",  ")",  "]",  ":",  ";",  ",",  "-",  "_", "、",
                                                  "。", "，", "：", "；", "．", "）", "】", "—"};
    for (std::string_view p : kPunct)
        if (p == ch) return true;
    return false;
}

}  // namespace quarnel::utils::detail
