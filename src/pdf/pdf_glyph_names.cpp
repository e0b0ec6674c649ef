#include "pdf/pdf_glyph_names.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

namespace quarnel::utils {

namespace {

std::atomic<GlyphNameResolver> g_resolver{nullptr};

struct NamedGlyph {
    std::string_view name;
    uint32_t unicode;
};

// Sorted by name. The names that text layers most often leave without a value: ligatures,
// punctuation, bullets and the TeX/Type 1 names of the standard encodings.
constexpr NamedGlyph kNames[] = {
    {"AE", 0x00C6},
    {"OE", 0x0152},
    {"Oslash", 0x00D8},
    {"ae", 0x00E6},
    {"ampersand", 0x0026},
    {"arrowdown", 0x2193},
    {"arrowleft", 0x2190},
    {"arrowright", 0x2192},
    {"arrowup", 0x2191},
    {"asterisk", 0x002A},
    {"at", 0x0040},
    {"backslash", 0x005C},
    {"bar", 0x007C},
    {"braceleft", 0x007B},
    {"braceright", 0x007D},
    {"bracketleft", 0x005B},
    {"bracketright", 0x005D},
    {"bullet", 0x2022},
    {"circle", 0x25CB},
    {"colon", 0x003A},
    {"comma", 0x002C},
    {"copyright", 0x00A9},
    {"dagger", 0x2020},
    {"daggerdbl", 0x2021},
    {"degree", 0x00B0},
    {"dollar", 0x0024},
    {"dotlessi", 0x0131},
    {"dotlessj", 0x0237},
    {"eight", 0x0038},
    {"ellipsis", 0x2026},
    {"emdash", 0x2014},
    {"endash", 0x2013},
    {"equal", 0x003D},
    {"exclam", 0x0021},
    {"ff", 0xFB00},
    {"ffi", 0xFB03},
    {"ffl", 0xFB04},
    {"fi", 0xFB01},
    {"five", 0x0035},
    {"fl", 0xFB02},
    {"four", 0x0034},
    {"germandbls", 0x00DF},
    {"greater", 0x003E},
    {"guillemotleft", 0x00AB},
    {"guillemotright", 0x00BB},
    {"hyphen", 0x002D},
    {"less", 0x003C},
    {"minus", 0x2212},
    {"multiply", 0x00D7},
    {"nine", 0x0039},
    {"numbersign", 0x0023},
    {"oe", 0x0153},
    {"one", 0x0031},
    {"oslash", 0x00F8},
    {"paragraph", 0x00B6},
    {"parenleft", 0x0028},
    {"parenright", 0x0029},
    {"percent", 0x0025},
    {"period", 0x002E},
    {"periodcentered", 0x00B7},
    {"plus", 0x002B},
    {"plusminus", 0x00B1},
    {"question", 0x003F},
    {"quotedbl", 0x0022},
    {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D},
    {"quoteleft", 0x2018},
    {"quoteright", 0x2019},
    {"quotesinglbase", 0x201A},
    {"quotesingle", 0x0027},
    {"registered", 0x00AE},
    {"section", 0x00A7},
    {"semicolon", 0x003B},
    {"seven", 0x0037},
    {"six", 0x0036},
    {"slash", 0x002F},
    {"space", 0x0020},
    {"sterling", 0x00A3},
    {"three", 0x0033},
    {"trademark", 0x2122},
    {"two", 0x0032},
    {"underscore", 0x005F},
    {"zero", 0x0030},
};

bool parse_hex(std::string_view s, uint32_t& out) {
    if (s.empty()) return false;
    uint32_t v = 0;
    for (char c : s) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<uint32_t>(c - 'a' + 10);
        else
            return false;
    }
    out = v;
    return true;
}

bool usable(uint32_t v) { return v != 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// Names of the TeX math extension font that no general list carries, by their base name (the
// size suffix taken off).
constexpr NamedGlyph kTexNames[] = {
    {"contintegral", 0x222E},  {"hatwide", 0x0302},       {"tildewide", 0x02DC},
    {"vextenddouble", 0x2225}, {"vextendsingle", 0x2223},
};

// The TeX size variants of a glyph ("summationtext", "parenleftBigg") name the same character
// as their base.
std::string_view without_tex_size(std::string_view name) {
    static constexpr std::string_view kSuffixes[] = {"display", "text", "bigg", "Bigg", "big", "Big"};
    for (std::string_view suffix : kSuffixes) {
        if (name.size() > suffix.size() + 1 && name.substr(name.size() - suffix.size()) == suffix) {
            return name.substr(0, name.size() - suffix.size());
        }
    }
    return {};
}

uint32_t from_tables(std::string_view base) {
    if (GlyphNameResolver r = g_resolver.load()) {
        const std::string s(base);
        if (uint32_t found = r(s.c_str()); found != 0) return found;
    }
    const auto it = std::lower_bound(std::begin(kNames), std::end(kNames), base,
                                     [](const NamedGlyph& g, std::string_view n) { return g.name < n; });
    if (it != std::end(kNames) && it->name == base) return it->unicode;
    const auto tex = std::lower_bound(std::begin(kTexNames), std::end(kTexNames), base,
                                      [](const NamedGlyph& g, std::string_view n) { return g.name < n; });
    if (tex != std::end(kTexNames) && tex->name == base) return tex->unicode;
    return 0;
}

}  // namespace

void set_glyph_name_resolver(GlyphNameResolver resolver) { g_resolver.store(resolver); }

uint32_t unicode_from_glyph_name(std::string_view name) {
    if (name.empty()) return 0;
    // A suffix after a period (".sc", ".alt") leaves the base glyph.
    const auto dot = name.find('.');
    const std::string_view base = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    uint32_t v = 0;
    if (base.size() == 7 && base.substr(0, 3) == "uni" && parse_hex(base.substr(3), v) && usable(v)) {
        return v;
    }
    if (base.size() >= 5 && base.size() <= 7 && base[0] == 'u' && parse_hex(base.substr(1), v) && usable(v)) {
        return v;
    }
    if (uint32_t found = from_tables(base); found != 0) return found;
    if (const std::string_view sized = without_tex_size(base); !sized.empty()) {
        if (uint32_t found = from_tables(sized); found != 0) return found;
    }
    if (base.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(base[0]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c;
    }
    return 0;
}

uint32_t standard_unicode_of_private_symbol_piece(uint32_t code_point) {
    // U+F8E5 radicalex .. U+F8FE bracerightbt, in code order.
    static constexpr uint32_t kPieces[] = {
        0x203E,                  // radical extender: an overline
        0x23D0,                  // vertical arrow extender
        0x23AF,                  // horizontal arrow extender
        0x00AE,                  // registered, sans serif
        0x00A9,                  // copyright, sans serif
        0x2122,                  // trade mark, sans serif
        0x239B, 0x239C, 0x239D,  // left parenthesis top, extension, bottom
        0x23A1, 0x23A2, 0x23A3,  // left bracket top, extension, bottom
        0x23A7, 0x23A8, 0x23A9,  // left brace top, middle, bottom
        0x23AA,                  // brace extension
        0x23AE,                  // integral extension
        0x239E, 0x239F, 0x23A0,  // right parenthesis top, extension, bottom
        0x23A4, 0x23A5, 0x23A6,  // right bracket top, extension, bottom
        0x23AB, 0x23AC, 0x23AD,  // right brace top, middle, bottom
    };
    static_assert(std::size(kPieces) == 0xF8FE - 0xF8E5 + 1);
    if (code_point < 0xF8E5 || code_point > 0xF8FE) return 0;
    return kPieces[code_point - 0xF8E5];
}

}  // namespace quarnel::utils
