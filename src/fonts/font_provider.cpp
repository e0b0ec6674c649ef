/*
 * Lends out a pointer into `fonts` without copying, valid until that list is modified.
 */
#include "fonts/font_provider.h"

namespace olvan::font {

const uint8_t* FontProvider::GetFontData(size_t index, size_t& size) const {
    if (index >= fonts.size() || fonts[index].empty()) return nullptr;
    size = fonts[index].size();
    return fonts[index].data();
}

}  // namespace olvan::font
