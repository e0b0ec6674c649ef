/*
 * Reads the metrics fields from their fixed byte positions and then keeps a copy of the raw table.
 * The big-endian readers give 0 for missing bytes, so a short table needs no size check and its
 * absent fields become 0.
 */
#include "fonts/base_os_2_table.h"

namespace olvan::font {

void OS_2Table::Parse(std::stringstream* stream) {
    if (stream == nullptr) return;
    const std::string t = stream->str();
    // Goes through the unsigned reader and reinterprets the bits: FF 38 becomes -200.
    auto s16 = [&t](size_t at) { return static_cast<int16_t>(read_u16_be(t, at)); };
    version = read_u16_be(t, 0);
    xAvgCharWidth = s16(2);
    usWeightClass = read_u16_be(t, 4);
    usWidthClass = read_u16_be(t, 6);
    fsType = read_u16_be(t, 8);
    ySubscriptXSize = s16(10);
    ySubscriptYSize = s16(12);
    ySubscriptXOffset = s16(14);
    ySubscriptYOffset = s16(16);
    ySuperscriptXSize = s16(18);
    ySuperscriptYSize = s16(20);
    ySuperscriptXOffset = s16(22);
    ySuperscriptYOffset = s16(24);
    yStrikeoutSize = s16(26);
    yStrikeoutPosition = s16(28);
    sFamilyClass = s16(30);
    // Bytes 32 to 41, with the same zero for a missing byte that the readers give.
    for (size_t i = 0; i < panose.size(); ++i) panose[i] = 32 + i < t.size() ? static_cast<uint8_t>(t[32 + i]) : 0;
    ulUnicodeRange1 = read_u32_be(t, 42);
    ulUnicodeRange2 = read_u32_be(t, 46);
    ulUnicodeRange3 = read_u32_be(t, 50);
    ulUnicodeRange4 = read_u32_be(t, 54);
    for (size_t i = 0; i < achVendID.size(); ++i)
        achVendID[i] = 58 + i < t.size() ? static_cast<uint8_t>(t[58 + i]) : 0;
    fsSelection = read_u16_be(t, 62);
    usFirstCharIndex = read_u16_be(t, 64);
    usLastCharIndex = read_u16_be(t, 66);
    sTypoAscender = s16(68);
    sTypoDescender = s16(70);
    sTypoLineGap = s16(72);
    usWinAscent = read_u16_be(t, 74);
    usWinDescent = read_u16_be(t, 76);
    // Keeps the bytes after offset 77 too, which no field above holds.
    table_data.assign(t.begin(), t.end());
}

}  // namespace olvan::font
