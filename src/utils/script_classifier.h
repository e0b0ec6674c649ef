// Script classes and East-Asian width classes of single Unicode code points. Pure functions:
// no state, no failure.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnel::utils {

enum class Script : std::uint8_t {
    Latin = 0,
    Han = 1,
    EastAsianReserved = 2,  // never produced; counts as East Asian with classes 1 to 4
    Kana = 3,
    Hangul = 4,
    Thai = 5,
    Arabic = 6,
    Hebrew = 7,
    Indic = 8,
    Symbol = 9,
    Punctuation = 10,
    Digit = 11,
    CombiningMark = 12,
    Other = 13,
};

// True for the East-Asian group (classes 1 to 4).
constexpr bool is_east_asian_script(Script s) noexcept {
    const auto v = static_cast<std::uint8_t>(s);
    return v >= 1 && v <= 4;
}

Script classify_codepoint(std::uint32_t cp) noexcept;

// Group for mixed-script runs: 0 Latin-like, 1 East Asian, 2 complex script, 3 neutral.
std::uint8_t classify_sw_script_codepoint(std::uint32_t cp) noexcept;

// With `wanted` in the East-Asian group: the class of cp is in that group; otherwise the class of
// cp equals `wanted`.
bool matches_metric_sample_script(std::uint32_t cp, Script wanted) noexcept;

bool is_east_asia_halfwidth_codepoint(std::uint32_t cp) noexcept;
bool is_east_asia_fullwidth_codepoint(std::uint32_t cp) noexcept;
bool is_east_asia_ambiguous_width_codepoint(std::uint32_t cp) noexcept;
bool is_word_east_asia_context_halfwidth_codepoint(std::uint32_t cp) noexcept;
bool is_word_east_asia_context_fullwidth_codepoint(std::uint32_t cp) noexcept;

// Punctuation Word lets hang past the end of a line.
bool is_word_overflow_hanging_punctuation(std::uint32_t cp) noexcept;

// False for controls and invisible format characters, which need no glyph of their own.
bool requires_independent_font_glyph(std::uint32_t cp) noexcept;

// Compatibility decomposition of the few letterlike symbols the line fitting needs
// (U+2103 and U+2109); empty for every other code point.
std::vector<std::uint32_t> unicode_compatibility_decomposition(std::uint32_t cp);

}  // namespace quarnel::utils

// The font and layout code names these `utils::...`.
namespace utils {
using quarnel::utils::classify_codepoint;
using quarnel::utils::classify_sw_script_codepoint;
using quarnel::utils::is_east_asia_ambiguous_width_codepoint;
using quarnel::utils::is_east_asia_fullwidth_codepoint;
using quarnel::utils::is_east_asia_halfwidth_codepoint;
using quarnel::utils::is_east_asian_script;
using quarnel::utils::is_word_east_asia_context_fullwidth_codepoint;
using quarnel::utils::is_word_east_asia_context_halfwidth_codepoint;
using quarnel::utils::is_word_overflow_hanging_punctuation;
using quarnel::utils::matches_metric_sample_script;
using quarnel::utils::requires_independent_font_glyph;
using quarnel::utils::Script;
using quarnel::utils::unicode_compatibility_decomposition;
}  // namespace utils
