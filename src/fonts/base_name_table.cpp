/*
 * Turns the bytes of a naming table into records with decoded text and looks names up by id. Parse
 * reads the header, then the 12-byte records, and decodes each string by its platform. getName
 * searches the stored records, so Parse has to run first; the family and style getters turn a
 * missing name into an empty string.
 */
#include "fonts/base_name_table.h"

namespace olvan::font {

std::string NameTable::convertUnicodeToUTF8(const std::vector<uint8_t>& bytes) {
    std::string out;
    // A trailing odd byte is ignored. Bytes 00 E9 form the unit 0xE9 and come out as C3 A9.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint32_t u = (static_cast<uint32_t>(bytes[i]) << 8) | bytes[i + 1];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

void NameTable::Parse(std::stringstream* stream) {
    if (stream == nullptr) return;
    const std::string table = stream->str();
    if (table.size() < 6) return;
    version = read_u16_be(table, 0);
    count = read_u16_be(table, 2);
    storageOffset = read_u16_be(table, 4);
    if (count == 0 || table.size() < 6 + 12 * static_cast<size_t>(count)) return;
    records.clear();
    records.reserve(count);
    if (table.size() <= storageOffset) return;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + 12 * i;
        NameRecord record;
        record.platformID = read_u16_be(table, at);
        record.encodingID = read_u16_be(table, at + 2);
        record.languageID = read_u16_be(table, at + 4);
        record.nameID = read_u16_be(table, at + 6);
        const size_t length = read_u16_be(table, at + 8);
        // String offsets count from the storage area: storageOffset 30 and offset 4 start at byte
        // 34. A string running past the table's end drops its record, so `records` can hold fewer
        // than `count`.
        const size_t start = static_cast<size_t>(storageOffset) + read_u16_be(table, at + 10);
        if (start + length > table.size()) continue;
        const auto* begin = reinterpret_cast<const uint8_t*>(table.data()) + start;
        if (record.platformID == 0 || record.platformID == 3) {
            record.text = convertUnicodeToUTF8(std::vector<uint8_t>(begin, begin + length));
        } else if (record.platformID == 1) {
            for (size_t k = 0; k < length; ++k) {
                // Bytes from 0x80 up are dropped rather than converted, so a name with accented
                // letters comes out shorter.
                if (begin[k] < 0x80) record.text.push_back(static_cast<char>(begin[k]));
            }
        } else {
            record.text.assign(reinterpret_cast<const char*>(begin), length);
        }
        records.push_back(std::move(record));
    }
}

std::optional<std::string> NameTable::getName(uint16_t id) const {
    // One pass per preference level, so a Windows record wins even when a Macintosh one is stored
    // before it.
    for (int pass = 0; pass < 3; ++pass) {
        for (const NameRecord& record : records) {
            if (record.nameID != id) continue;
            if ((pass == 0 && record.platformID == 3) || (pass == 1 && record.platformID == 1) || pass == 2) {
                return record.text;
            }
        }
    }
    return std::nullopt;
}

std::string NameTable::getFontFamilyName() const { return getName(kFontFamily).value_or(std::string()); }

std::string NameTable::getFontStyleName() const { return getName(kFontSubfamily).value_or(std::string()); }

}  // namespace olvan::font
