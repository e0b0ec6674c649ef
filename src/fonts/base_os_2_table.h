/*
 * Holds the decoded metrics next to the raw bytes they came from. Parse fills both from one
 * stream, and before it runs the numbers are zero and the byte copy is empty.
 */
#pragma once
// The SFNT "OS/2" metrics table (version-0 block parsed; the whole table kept as bytes).

#include <array>

#include "fonts/base_font_tools.h"

namespace olvan::font {

class OS_2Table : public DefaultTable {
public:
    OS_2Table() : DefaultTable("OS/2") {}
    ~OS_2Table() override = default;

    void Parse(std::stringstream* stream) override;

    // The fields follow the table's byte order, which makes them easy to check against the offsets
    // in Parse. Signed types mark values that may be negative, such as a descender below the
    // baseline.
    uint16_t version = 0;
    int16_t xAvgCharWidth = 0;
    uint16_t usWeightClass = 0;
    uint16_t usWidthClass = 0;
    uint16_t fsType = 0;
    int16_t ySubscriptXSize = 0;
    int16_t ySubscriptYSize = 0;
    int16_t ySubscriptXOffset = 0;
    int16_t ySubscriptYOffset = 0;
    int16_t ySuperscriptXSize = 0;
    int16_t ySuperscriptYSize = 0;
    int16_t ySuperscriptXOffset = 0;
    int16_t ySuperscriptYOffset = 0;
    int16_t yStrikeoutSize = 0;
    int16_t yStrikeoutPosition = 0;
    int16_t sFamilyClass = 0;
    std::array<uint8_t, 10> panose{};
    uint32_t ulUnicodeRange1 = 0;
    uint32_t ulUnicodeRange2 = 0;
    uint32_t ulUnicodeRange3 = 0;
    uint32_t ulUnicodeRange4 = 0;
    std::array<uint8_t, 4> achVendID{};
    uint16_t fsSelection = 0;
    uint16_t usFirstCharIndex = 0;
    uint16_t usLastCharIndex = 0;
    int16_t sTypoAscender = 0;
    int16_t sTypoDescender = 0;
    int16_t sTypoLineGap = 0;
    uint16_t usWinAscent = 0;
    uint16_t usWinDescent = 0;
    // A separate copy: changing a field above does not change these bytes.
    std::vector<uint8_t> table_data;
};

}  // namespace olvan::font
