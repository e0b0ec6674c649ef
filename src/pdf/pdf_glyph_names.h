#pragma once
// Unicode values of PostScript glyph names (as /Differences arrays name glyphs).

#include <cstdint>
#include <string_view>

namespace quarnel::utils {

// The Unicode value of a glyph name: "uniXXXX", "uXXXX".."uXXXXXX", the registered full glyph
// list when the engine layer provides one, else a built-in list of the common names. 0 when
// unknown.
uint32_t unicode_from_glyph_name(std::string_view name);

// The standard Unicode value of a piece of a built-up delimiter or sign (brace, bracket and
// parenthesis tops, middles, extenders and bottoms, the integral extender, arrow extenders,
// sans-serif marks) that symbol fonts give as a private-use code (U+F8E5..U+F8FE); 0 for any other
// value. A reader's font has the standard characters (U+239B..U+23AF); few have the private ones.
uint32_t standard_unicode_of_private_symbol_piece(uint32_t code_point);

// Registers the full glyph list lookup (a function taking a NUL-terminated name, 0 when unknown).
using GlyphNameResolver = uint32_t (*)(const char* name);
void set_glyph_name_resolver(GlyphNameResolver resolver);

}  // namespace quarnel::utils
