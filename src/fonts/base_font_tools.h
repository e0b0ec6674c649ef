#pragma once
// Base class of the SFNT table classes: every table parses itself from a stream holding its
// bytes.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace olvan::font {

class DefaultTable {
public:
    explicit DefaultTable(std::string table_tag) : tag(std::move(table_tag)) {}
    virtual ~DefaultTable() = default;

    // Fills the table from a stream that holds exactly its bytes (null changes nothing).
    virtual void Parse(std::stringstream* stream) = 0;

    std::string tag;
};

// Big-endian readers over a byte string; missing bytes read as 0.
inline uint16_t read_u16_be(const std::string& bytes, size_t offset) {
    uint16_t value = 0;
    for (size_t i = 0; i < 2; ++i) {
        value = static_cast<uint16_t>(value << 8);
        if (offset + i < bytes.size()) value |= static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

inline uint32_t read_u32_be(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value <<= 8;
        if (offset + i < bytes.size()) value |= static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

}  // namespace olvan::font
