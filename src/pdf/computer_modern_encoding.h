#pragma once
// Unicode values of the glyphs of the TeX Computer Modern math extension and math symbol fonts,
// whose PDF fonts often carry no usable Unicode mapping.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnel::utils {

extern const std::array<uint32_t, 128> CMEX_UNICODE;
extern const std::array<uint32_t, 128> CMSY_UNICODE;

// The Unicode value of a glyph of a Computer Modern math font. `glyph_name`, when not empty, must
// be "C" followed by the decimal glyph number (as TeX-made Type 1 encodings name them); otherwise
// `char_code` is the glyph number. Nothing for other fonts and for numbers above 127.
std::optional<wchar_t> decode_computer_modern_glyph(std::string_view font_name, std::string_view glyph_name,
                                                    uint32_t char_code);

}  // namespace quarnel::utils
