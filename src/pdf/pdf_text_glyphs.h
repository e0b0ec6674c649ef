#pragma once
// Glyphs without Unicode: the list symbol a glyph outline resembles.

#include <cstdint>
#include <vector>

#include "model/geometry.h"
#include "pdf/pdf_text_facts.h"

namespace quarnel::base {

// A glyph without a usable Unicode value and the symbol that replaces it.
struct CharMap {
    int32_t code = 0;    // the char's Unicode value as the text layer reports it
    int32_t symbol = 0;  // replacement code point
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
    olvan::common::Rect box;  // page points, y down
    bool flag = false;
};

// List shape of a glyph outline: 0 none, 1 square, 2 diamond, 3 round bullet.
int get_list_shape(const std::vector<PdfGlyphSegment>& outline);

// Replacement symbol of a list shape: U+25A0, U+2666, U+25CF; 0 for none.
int32_t list_shape_symbol(int shape);

}  // namespace quarnel::base
