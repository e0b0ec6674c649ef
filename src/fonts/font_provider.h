#pragma once
// Font programs held in memory, offered to the font mapper as candidate fonts.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace olvan::font {

class FontProvider {
public:
    size_t GetFontCount() const { return fonts.size(); }
    // Program `index` and its length; null (size untouched) for a bad index or an empty program.
    const uint8_t* GetFontData(size_t index, size_t& size) const;

    std::vector<std::vector<uint8_t>> fonts;  // each element one complete font program
};

}  // namespace olvan::font
