#pragma once
// Private-use code points of Korean Hanyang fonts (archaic Hangul syllables) as sequences of
// conjoining jamo.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::utils {

struct HanyangPuaRecord {
    uint16_t key;      // private-use code point
    uint16_t jamo[3];  // first, second, third conjoining jamo; 0 = absent
};

// The whole table, sorted by key, strictly ascending.
std::span<const HanyangPuaRecord> hanyang_pua_table();

// Whether `font_name` (subset prefix allowed) names a Hanyang font.
bool is_hanyang_font_name(std::string_view font_name);

// The jamo sequence (one to three code points) of `code_point` shown in a Hanyang font; nothing
// for other fonts and for code points the table does not hold.
std::optional<std::wstring> decode_hanyang_pua(std::string_view font_name, uint32_t code_point);

}  // namespace quarnel::utils
