#pragma once
// Unicode values of PostScript glyph names (as /Differences arrays name glyphs).

#include <cstdint>
#include <string_view>

namespace quarnel::utils {

// The Unicode value of a glyph name: "uniXXXX", "uXXXX".."uXXXXXX", the registered full glyph
// list when the engine layer provides one, else a built-in list of the common names. 0 when
// unknown.
uint32_t unicode_from_glyph_name(std::string_view name);

// Registers the full glyph list lookup (a function taking a NUL-terminated name, 0 when unknown).
using GlyphNameResolver = uint32_t (*)(const char* name);
void set_glyph_name_resolver(GlyphNameResolver resolver);

}  // namespace quarnel::utils
