/*
 * Holds the decoded header fields of the table together with its raw bytes, both filled by Parse.
 */
#pragma once
// The SFNT PostScript table ("post").

#include "fonts/base_font_tools.h"

namespace olvan::font {

class PostTable : public DefaultTable {
public:
    PostTable() : DefaultTable("post") {}
    ~PostTable() override = default;

    void Parse(std::stringstream* stream) override;

    uint32_t version = 0;
    // The integer 0xFFF40000 is -786432, which divided by 65536 gives -12 degrees.
    int32_t italicAngle = 0;  // 16.16 fixed, degrees
    int16_t underlinePosition = 0;
    int16_t underlineThickness = 0;
    uint32_t isFixedPitch = 0;
    uint32_t minMemType42 = 0;
    uint32_t maxMemType42 = 0;
    uint32_t minMemType1 = 0;
    uint32_t maxMemType1 = 0;
    std::vector<uint8_t> table_data;
};

}  // namespace olvan::font
