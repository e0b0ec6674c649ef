#pragma once
// Maps the font name of a run to one of the fourteen standard PDF fonts or to a complete
// TrueType program (a provider font or the built-in fallback font) for the PDF writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/font_provider.h"

namespace olvan::font {

enum StandardFont : int {
    kCourier = 0,
    kCourierBold = 1,
    kCourierBoldOblique = 2,
    kCourierOblique = 3,
    kHelvetica = 4,
    kHelveticaBold = 5,
    kHelveticaBoldOblique = 6,
    kHelveticaOblique = 7,
    kTimesRoman = 8,
    kTimesBold = 9,
    kTimesBoldItalic = 10,
    kTimesItalic = 11,
    kSymbol = 12,
    kZapfDingbats = 13,
};

extern const char* const kBase14FontNames[14];

class FontMapper {
public:
    struct FontInfo {
        int32_t index = 0;
        std::string family_name;
        std::string style_name;
        int32_t weight_class = 0;
        int32_t italic_angle = 0;  // whole degrees, truncated toward zero
    };

    explicit FontMapper(const FontProvider* provider);

    // One byte: a StandardFont value; more than one byte: a TrueType program to embed.
    // `weight` 0 counts as 400; `italic` non-zero for italic.
    std::vector<uint8_t> FindSubset(const std::string& name, int weight, int italic);
    // A copy of the best provider font for a normalised name, or empty.
    std::vector<uint8_t> GetExternalFont(const std::string& name, int weight, int italic);
    // 0-13: that single byte; larger values: a copy of the built-in fallback font.
    std::vector<uint8_t> UseInternalSubst(int standard_font, int = 0, int = 0, int = 0);

    const std::vector<FontInfo>& font_infos_view() const { return font_infos; }

private:
    void InitFontInfo();

    std::vector<uint8_t> fallback_font_data;
    std::vector<FontInfo> font_infos;
    const FontProvider* provider = nullptr;
};

// Blanks removed, then an alternative name replaced by its standard name (case-insensitive,
// whole names only).
std::string GetSubstName(const std::string& name);
void GetStandardFontName(std::string& name);

}  // namespace olvan::font
