/*
 * Keeps the raw bytes of the table and decodes its fixed 32-byte header.
 */
#include "fonts/base_post_table.h"

namespace olvan::font {

void PostTable::Parse(std::stringstream* stream) {
    if (stream == nullptr) return;
    const std::string t = stream->str();
    // Copied before the size test, so a table under 32 bytes still replaces the raw copy while the
    // decoded fields stay as they were.
    table_data.assign(t.begin(), t.end());
    if (t.size() < 32) return;
    version = read_u32_be(t, 0);
    italicAngle = static_cast<int32_t>(read_u32_be(t, 4));
    underlinePosition = static_cast<int16_t>(read_u16_be(t, 8));
    underlineThickness = static_cast<int16_t>(read_u16_be(t, 10));
    isFixedPitch = read_u32_be(t, 12);
    minMemType42 = read_u32_be(t, 16);
    maxMemType42 = read_u32_be(t, 20);
    minMemType1 = read_u32_be(t, 24);
    maxMemType1 = read_u32_be(t, 28);
}

}  // namespace olvan::font
