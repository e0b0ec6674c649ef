// Reading order of right-to-left text. A PDF draws the glyphs of a Hebrew or Arabic line from
// left to right, as they stand on the page; a reader reads the letters from right to left, and
// numbers and Latin words inside the line from left to right. These functions turn a sequence in
// page order (left to right) into the order of reading, as the bidirectional algorithm's
// reordering would have produced the page from it. Pure functions: no state, no failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::utils {

enum class BidiClass : std::uint8_t {
    Left,       // strong left-to-right: Latin, Greek, CJK and every other letter
    Right,      // strong right-to-left: Hebrew, Arabic, Syriac, Thaana, N'Ko letters
    Number,     // European and Arabic-Indic digits
    NumberSep,  // a separator that joins two numbers: . , : / + - and the no-break space
    Mark,       // a combining mark outside the right-to-left blocks
    Neutral,    // blanks, punctuation, symbols
};

BidiClass bidi_class(char32_t cp) noexcept;

// True when cp is a strong right-to-left letter or mark.
bool is_right_to_left(char32_t cp) noexcept;

// The mirror of a paired bracket: ( ) [ ] { } < > and the guillemets; otherwise cp.
char32_t bidi_mirror(char32_t cp) noexcept;

// True when the strong right-to-left letters of `cps` outnumber its strong left-to-right ones.
bool right_to_left_base(const std::vector<char32_t>& cps) noexcept;
bool right_to_left_base(const std::vector<BidiClass>& classes) noexcept;

// Embedding level of each item in page order: 0 or 2 left to right, 1 right to left.
std::vector<std::uint8_t> bidi_levels(const std::vector<BidiClass>& classes, bool rtl_base);

// Reading order of items given in page order: the indices of the items, first read first.
// Every run at level k or above is reversed, from the highest level down to 1.
std::vector<std::size_t> reading_order(const std::vector<std::uint8_t>& levels);

// `cps` in page order → the same code points in reading order, a bracket at a right-to-left
// level mirrored. Without a right-to-left letter the text is returned unchanged.
std::vector<char32_t> visual_to_logical(const std::vector<char32_t>& cps);

}  // namespace quarnel::utils
