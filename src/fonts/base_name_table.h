#pragma once
// The SFNT naming table ("name").

#include <optional>

#include "fonts/base_font_tools.h"

namespace olvan::font {

class NameTable : public DefaultTable {
public:
    enum NameID : uint16_t { kFontFamily = 1, kFontSubfamily = 2 };

    struct NameRecord {
        uint16_t platformID = 0;
        uint16_t encodingID = 0;
        uint16_t languageID = 0;
        uint16_t nameID = 0;
        std::string text;  // decoded by platform
    };

    NameTable() : DefaultTable("name") {}
    ~NameTable() override = default;

    void Parse(std::stringstream* stream) override;

    // Text of the first record of `id`: Windows records first, then Macintosh, then any.
    std::optional<std::string> getName(uint16_t id) const;
    std::string getFontFamilyName() const;
    std::string getFontStyleName() const;

    // Big-endian 16-bit units to UTF-8, each unit on its own (surrogates are not paired).
    static std::string convertUnicodeToUTF8(const std::vector<uint8_t>& bytes);

    uint16_t version = 0;
    uint16_t count = 0;
    uint16_t storageOffset = 0;
    std::vector<NameRecord> records;
};

}  // namespace olvan::font
