#pragma once
// Reads the table directory of an SFNT font program (TrueType or OpenType).

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace olvan::font {

class DirectoryEntry {
public:
    uint32_t tableTag = 0;  // the tag's four bytes as stored in the file
    uint32_t checksum = 0;
    uint32_t offset = 0;  // from the start of the font program
    uint32_t length = 0;

    // Appends the table's bytes (`length` bytes from data + offset) to `stream`.
    void LoadData(const uint8_t* data, std::stringstream& stream) const;
};

class SFNTReader {
public:
    // 0 unknown, 1 TrueType, 2 OpenType CFF ("OTTO"), 3 collection ("ttcf"), 4 WOFF, 5 WOFF2.
    static uint16_t GetFontType(const uint8_t* data, uint32_t length);

    // Reads the offset table and the directory of a program whose size the caller vouches for.
    explicit SFNTReader(const uint8_t* data);
    // The same for a program of `length` bytes: records beyond the bytes are not read and tables
    // that do not lie within them are left out of `tables`.
    SFNTReader(const uint8_t* data, uint32_t length);

    const uint8_t* data = nullptr;
    uint32_t sfntVersion = 0;
    uint16_t numTables = 0;
    uint16_t searchRange = 0;
    uint16_t entrySelector = 0;
    uint16_t rangeShift = 0;
    std::map<std::string, DirectoryEntry> tables;  // key: the tag's four bytes
    uint32_t position = 0;

private:
    void read_directory(uint64_t length);
    uint32_t read_u32(uint64_t length);
    uint16_t read_u16(uint64_t length);
};

}  // namespace olvan::font
