#pragma once
// Base class of the SFNT table classes: every table parses itself from a stream holding its
// bytes and can generate them again; the subsetting hooks do nothing by default.

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace olvan::font {

class NameTable;
class OS_2Table;
class PostTable;

class DefaultTable {
public:
    explicit DefaultTable(std::string table_tag) : tag(std::move(table_tag)) {}
    virtual ~DefaultTable() = default;

    // Fills the table from a stream that holds exactly its bytes (null changes nothing).
    virtual void Parse(std::stringstream* stream) = 0;
    virtual void Generate(std::vector<uint8_t>& out) = 0;

    virtual void prune_pre_subset() {}
    virtual void closure_glyphs(std::vector<std::string>& names, std::set<uint32_t> ids) {}
    virtual void subset_glyphs(std::vector<std::string>& names) {}
    virtual void prune_post_subset() {}

    virtual DefaultTable* AsCFFTable() { return nullptr; }
    virtual DefaultTable* AsCmapTable() { return nullptr; }
    virtual DefaultTable* AsMaxpTable() { return nullptr; }
    virtual DefaultTable* AsHmtxTable() { return nullptr; }
    virtual DefaultTable* AsVmtxTable() { return nullptr; }
    virtual DefaultTable* AsHheaTable() { return nullptr; }
    virtual DefaultTable* AsVheaTable() { return nullptr; }
    virtual DefaultTable* AsGlyfTable() { return nullptr; }
    virtual DefaultTable* AsLocaTable() { return nullptr; }
    virtual DefaultTable* AsHeadTable() { return nullptr; }
    virtual DefaultTable* AsGvarTable() { return nullptr; }
    virtual PostTable* AsPostTable() { return nullptr; }
    virtual DefaultTable* AsHdmxTable() { return nullptr; }
    virtual DefaultTable* AsKernTable() { return nullptr; }
    virtual DefaultTable* AsEBDTTable() { return nullptr; }
    virtual DefaultTable* AsEBLCTable() { return nullptr; }
    virtual OS_2Table* AsOS_2Table() { return nullptr; }
    virtual NameTable* AsNameTable() { return nullptr; }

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
