#pragma once
// Test faces laid out as the TrueType conversions of TeX's fonts are: a copy of DejaVu Sans (of
// fonts-dejavu-core) renamed, with a char map of 8-bit codes whose glyphs are not the ones Unicode
// gives those codes. As TeX's maths italic does, the code of "." draws a triangle, ":" a full
// stop, ";" a comma, "=" a slash, and Greek capitals stand in Latin-1 codes. The same glyphs
// under their Unicode code points make a Unicode face under a TeX name.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "font_test_support.h"

namespace fonts_test {

// One char-map entry: `code` draws the glyph the source face has for `drawn`.
struct SlotGlyph {
    uint32_t code;
    uint32_t drawn;
};

// The slots of TeX's maths italic that contents pages and formulas use, as its TrueType
// conversions map them.
inline std::vector<SlotGlyph> maths_italic_slots() {
    std::vector<SlotGlyph> slots{{0x20, 0x20},   {0x2E, 0x25B7}, {0x2F, 0x25C1}, {0x3A, 0x2E},   {0x3B, 0x2C},
                                 {0x3C, 0x3C},   {0x3D, 0x2F},   {0x3E, 0x3E},   {0x3F, 0x22C6}, {0x40, 0x2202},
                                 {0x5B, 0x266D}, {0x5C, 0x266E}, {0x5D, 0x266F}, {0x7B, 0x131},  {0x7D, 0x2118}};
    for (uint32_t c = '0'; c <= '9'; ++c) slots.push_back({c, c});
    for (uint32_t c = 'A'; c <= 'Z'; ++c) slots.push_back({c, c});
    for (uint32_t c = 'a'; c <= 'z'; ++c) slots.push_back({c, c});
    // TeX's codes 0-9 (Greek capitals) in U+00A1-U+00AA, 10 on (small Greek) from U+00AD.
    const uint32_t capitals[] = {0x393, 0x394, 0x398, 0x39B, 0x39E, 0x3A0, 0x3A3, 0x3A5, 0x3A6, 0x3A8};
    for (uint32_t i = 0; i < 10; ++i) slots.push_back({0xA1 + i, capitals[i]});
    const uint32_t small[] = {0x3A9, 0x3B1, 0x3B2, 0x3B3, 0x3B4, 0x3B5, 0x3B6, 0x3B7, 0x3B8, 0x3B9, 0x3BA, 0x3BB};
    for (uint32_t i = 0; i < 12; ++i) slots.push_back({0xAD + i, small[i]});
    return slots;
}

// The same glyphs where Unicode puts them.
inline std::vector<SlotGlyph> unicode_slots(const std::vector<SlotGlyph>& slots) {
    std::vector<SlotGlyph> out;
    for (const SlotGlyph& s : slots) out.push_back({s.drawn, s.drawn});
    return out;
}

namespace tex_face_detail {

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
inline uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }

inline uint32_t checksum(const std::vector<uint8_t>& t) {
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < t.size() ? t[i + k] : 0);
        sum += word;
    }
    return sum;
}

// A char map of one format 4 subtable (codes below U+10000), listed for Unicode (0, 3) and
// Windows Unicode (3, 1).
inline std::vector<uint8_t> cmap_table(const std::map<uint32_t, uint32_t>& glyph_of) {
    std::vector<std::pair<uint32_t, uint32_t>> segments;  // one per code, then the closing one
    for (const auto& [code, glyph] : glyph_of) segments.emplace_back(code, glyph);
    const uint32_t count = static_cast<uint32_t>(segments.size()) + 1;
    std::vector<uint8_t> sub;
    put16(sub, 4);
    put16(sub, 16 + 8 * count);
    put16(sub, 0);
    put16(sub, 2 * count);
    uint32_t power = 1, log = 0;
    while (power * 2 <= count) power *= 2, ++log;
    put16(sub, 2 * power);
    put16(sub, log);
    put16(sub, 2 * count - 2 * power);
    for (const auto& s : segments) put16(sub, s.first);
    put16(sub, 0xFFFF);
    put16(sub, 0);
    for (const auto& s : segments) put16(sub, s.first);
    put16(sub, 0xFFFF);
    for (const auto& s : segments) put16(sub, (s.second - s.first) & 0xFFFF);
    put16(sub, 1);
    for (uint32_t i = 0; i < count; ++i) put16(sub, 0);
    std::vector<uint8_t> t;
    put16(t, 0);
    put16(t, 2);
    put16(t, 0);
    put16(t, 3);
    put32(t, 20);
    put16(t, 3);
    put16(t, 1);
    put32(t, 20);
    t.insert(t.end(), sub.begin(), sub.end());
    return t;
}

// A name table of Windows English records: family, subfamily, full and PostScript name.
inline std::vector<uint8_t> name_table(const std::string& family, const std::string& postscript) {
    const std::pair<uint32_t, std::string> names[] = {{1, family}, {2, "Regular"}, {4, family}, {6, postscript}};
    std::vector<uint8_t> storage;
    std::vector<uint8_t> t;
    put16(t, 0);
    put16(t, 4);
    put16(t, 6 + 12 * 4);
    for (const auto& [id, text] : names) {
        put16(t, 3);
        put16(t, 1);
        put16(t, 0x409);
        put16(t, id);
        put16(t, static_cast<uint32_t>(2 * text.size()));
        put16(t, static_cast<uint32_t>(storage.size()));
        for (char c : text) put16(storage, static_cast<unsigned char>(c));
    }
    t.insert(t.end(), storage.begin(), storage.end());
    return t;
}

}  // namespace tex_face_detail

// A TrueType face made of DejaVu Sans's glyphs: named `family` (also its PostScript name), its
// char map `slots`. Empty when DejaVu Sans cannot be read.
inline std::vector<uint8_t> remapped_face(const std::string& family, const std::vector<SlotGlyph>& slots) {
    using namespace tex_face_detail;
    const std::vector<uint8_t> source = read_file(kDejaVuSans);
    if (source.size() < 12) return {};
    std::map<uint32_t, uint32_t> glyph_of;
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) return {};
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, source.data(), static_cast<FT_Long>(source.size()), 0, &face) == 0) {
            for (const SlotGlyph& s : slots) {
                if (const FT_UInt glyph = FT_Get_Char_Index(face, s.drawn)) glyph_of[s.code] = glyph;
            }
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }
    if (glyph_of.size() != slots.size()) return {};

    std::map<uint32_t, std::vector<uint8_t>> tables;  // by tag, in the directory's order
    const uint32_t count = get16(source, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 12 + 16 * i;
        const uint32_t offset = get32(source, at + 8), length = get32(source, at + 12);
        if (offset + length > source.size()) return {};
        tables[get32(source, at)].assign(source.begin() + offset, source.begin() + offset + length);
    }
    const auto tag = [](const char* t) {
        return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
               uint32_t(uint8_t(t[3]));
    };
    tables[tag("cmap")] = cmap_table(glyph_of);
    tables[tag("name")] = name_table(family, family);
    // The OS/2 character range is the new char map's.
    std::vector<uint8_t>& os2 = tables[tag("OS/2")];
    if (os2.size() < 68) return {};
    const uint32_t first = glyph_of.begin()->first, last = glyph_of.rbegin()->first;
    os2[64] = uint8_t(first >> 8), os2[65] = uint8_t(first), os2[66] = uint8_t(last >> 8), os2[67] = uint8_t(last);
    std::vector<uint8_t>& head = tables[tag("head")];
    if (head.size() < 12) return {};
    std::fill(head.begin() + 8, head.begin() + 12, uint8_t{0});

    std::vector<uint8_t> out;
    const uint32_t n = static_cast<uint32_t>(tables.size());
    put32(out, 0x00010000u);
    put16(out, n);
    uint32_t power = 1, log = 0;
    while (power * 2 <= n) power *= 2, ++log;
    put16(out, 16 * power);
    put16(out, log);
    put16(out, 16 * n - 16 * power);
    uint32_t offset = 12 + 16 * n;
    for (const auto& [t, bytes] : tables) {
        put32(out, t);
        put32(out, checksum(bytes));
        put32(out, offset);
        put32(out, static_cast<uint32_t>(bytes.size()));
        offset += (static_cast<uint32_t>(bytes.size()) + 3) & ~3u;
    }
    size_t head_at = 0;
    for (const auto& [t, bytes] : tables) {
        if (t == tag("head")) head_at = out.size();
        out.insert(out.end(), bytes.begin(), bytes.end());
        while (out.size() % 4) out.push_back(0);
    }
    const uint32_t adjustment = 0xB1B0AFBAu - checksum(out);
    for (int k = 0; k < 4; ++k) out[head_at + 8 + k] = uint8_t(adjustment >> (24 - 8 * k));
    return out;
}

// A face of DejaVu Sans's glyphs in TeX's maths italic layout, named `family`.
inline std::vector<uint8_t> tex_encoded_face(const std::string& family) {
    return remapped_face(family, maths_italic_slots());
}

}  // namespace fonts_test
