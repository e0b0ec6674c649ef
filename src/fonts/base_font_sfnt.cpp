/*
 * Walks the header and table directory of a font program and keeps one entry per usable table,
 * keyed by its four tag bytes. Both constructors run the same walk and differ only in the byte
 * limit it checks against. The reads share the cursor `position`, so their order is the file
 * layout and must not change. A caller finds an entry in `tables` and passes the same program
 * bytes to its LoadData.
 */
#include "fonts/base_font_sfnt.h"

#include <cstring>
#include <limits>

namespace olvan::font {

void DirectoryEntry::LoadData(const uint8_t* data, std::stringstream& stream) const {
    if (data == nullptr || length == 0) return;
    stream.write(reinterpret_cast<const char*>(data) + offset, static_cast<std::streamsize>(length));
}

uint16_t SFNTReader::GetFontType(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < 4) return 0;
    const uint32_t tag = (static_cast<uint32_t>(data[0]) << 24) | (static_cast<uint32_t>(data[1]) << 16) |
                         (static_cast<uint32_t>(data[2]) << 8) | data[3];
    switch (tag) {
        case 0x00010000u:
            return 1;
        case 0x4F54544Fu:
            return 2;  // OTTO
        case 0x74746366u:
            return 3;  // ttcf
        case 0x774F4646u:
            return 4;  // wOFF
        case 0x774F4632u:
            return 5;  // wOF2
        default:
            return 0;
    }
}

SFNTReader::SFNTReader(const uint8_t* bytes) : data(bytes) { read_directory(std::numeric_limits<uint64_t>::max()); }

SFNTReader::SFNTReader(const uint8_t* bytes, uint32_t length) : data(bytes) { read_directory(length); }

uint32_t SFNTReader::read_u32(uint64_t length) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value <<= 8;
        // Past the end the cursor still moves and the missing bytes count as zero: a lone last
        // byte 01 reads as 0x01000000.
        if (position < length) value |= data[position];
        ++position;
    }
    return value;
}

uint16_t SFNTReader::read_u16(uint64_t length) {
    uint16_t value = 0;
    for (int i = 0; i < 2; ++i) {
        value = static_cast<uint16_t>(value << 8);
        if (position < length) value |= data[position];
        ++position;
    }
    return value;
}

void SFNTReader::read_directory(uint64_t length) {
    position = 0;
    if (data == nullptr) return;
    sfntVersion = read_u32(length);
    numTables = read_u16(length);
    searchRange = read_u16(length);
    entrySelector = read_u16(length);
    rangeShift = read_u16(length);
    for (uint16_t i = 0; i < numTables; ++i) {
        if (static_cast<uint64_t>(position) + 16 > length) break;  // the directory is cut short
        DirectoryEntry entry;
        // Copied raw, so this number depends on the machine's byte order; the string key does not.
        std::memcpy(&entry.tableTag, data + position, 4);
        std::string key(reinterpret_cast<const char*>(data + position), 4);
        position += 4;
        entry.checksum = read_u32(length);
        entry.offset = read_u32(length);
        entry.length = read_u32(length);
        // Added in 64 bits because offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32
        // bits and pass. When a tag repeats, its last record decides.
        if (static_cast<uint64_t>(entry.offset) + entry.length > length) {
            tables.erase(key);  // a table outside the program is unusable
            continue;
        }
        tables[key] = entry;
    }
}

}  // namespace olvan::font
