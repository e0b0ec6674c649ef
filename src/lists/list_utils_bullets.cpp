// Bullet glyphs: font-name keys, symbol fonts, the private-use bullets of symbol fonts and their
// Unicode forms, the bullet-set test and the code-point classes that rule a glyph out as a bullet.

#include <array>
#include <string>
#include <string_view>

#include "fonts/fitting/font_adjuster.h"
#include "lists/list_utils.h"

namespace quarnel::utils {

namespace {

// One table row. Several rows may share a target, so a table need not be reversible: U+26AA and
// U+25CB both encode to U+F06D, which decodes to U+25CB alone.
struct CodeMap {
    uint32_t from;
    uint32_t to;
};

// Private-use bullet shapes of Symbol/Wingdings and the Unicode bullets they draw.
constexpr std::array<CodeMap, 8> kPrivateUseBullets = {{
    {0xF06C, 0x25CF},
    {0xF06D, 0x25CB},
    {0xF06E, 0x25A0},
    {0xF06F, 0x25A1},
    {0xF074, 0x25C6},
    {0xF075, 0x25C7},
    {0xF076, 0x2756},
    {0xF0D8, 0x27A7},
}};

// Unicode bullets and the Wingdings codes that draw them.
constexpr std::array<CodeMap, 11> kWingdingsCodes = {{
    {0x25A0, 0xF06E},
    {0x25A1, 0xF06F},
    {0x25C6, 0xF074},
    {0x25C7, 0xF075},
    {0x25CB, 0xF06D},
    {0x26AA, 0xF06D},
    {0x25CF, 0xF06C},
    {0x26AB, 0xF06C},
    {0x2713, 0xF0FC},
    {0x2756, 0xF076},
    {0x27A7, 0xF0D8},
}};

// Compatibility forms of the half-width block.
constexpr std::array<CodeMap, 7> kHalfWidthForms = {{
    {0xFFE8, 0x2502},
    {0xFFE9, 0x2190},
    {0xFFEA, 0x2191},
    {0xFFEB, 0x2192},
    {0xFFEC, 0x2193},
    {0xFFED, 0x25A0},
    {0xFFEE, 0x25CB},
}};

// Linear scan in which the first matching row wins. A miss returns the input itself, so callers
// recognise it by comparing result and argument; this works as long as no row maps a code to
// itself.
template <std::size_t N>
uint32_t lookup(const std::array<CodeMap, N>& table, uint32_t cp) {
    for (const CodeMap& m : table)
        if (m.from == cp) return m.to;
    return cp;
}

std::string utf8_of(uint32_t cp) {
    std::string out;
    // A value above the Unicode range yields an empty string, which the bullet-set test treats as
    // no match.
    if (cp <= 0x10FFFF) appendUtf8(static_cast<char32_t>(cp), out);
    return out;
}

}  // namespace

// The outputs are written only on success, so after false the caller's variables keep their old
// values. Example: E2 97 8F gives 0x02 from the lead byte, then 0x97, then 0x25CF, with length 3.
bool decodeUtf8At(const std::string& text, std::size_t pos, uint32_t& code_point, std::size_t& length) {
    if (pos >= text.size()) return false;
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    std::size_t len = 0;
    uint32_t cp = 0;
    if (lead < 0x80) {
        len = 1;
        cp = lead;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        len = 4;
        cp = lead & 0x07;
    } else {
        return false;
    }
    // Checked before the loop, so that it never reads a continuation byte past the end of the
    // text.
    if (pos + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[pos + k]);
        if (c < 0x80 || c > 0xBF) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    code_point = cp;
    length = len;
    return true;
}

std::string NormalizeFontNameForList(const std::string& font_name) {
    return font::FontAdjuster::list_font_key(font_name);
}

bool IsSymbolFontForList(const std::string& font_name) { return font::FontAdjuster::is_list_symbol_font(font_name); }

uint32_t NormalizeListBulletCodepoint(uint32_t code_point, const std::string& font_name) {
    // Private-use codes have no fixed meaning outside symbol fonts, so with other fonts the value
    // must stay as it is.
    if (!IsSymbolFontForList(font_name)) return code_point;
    // In the Wingdings and Dingbats families a single-byte code is the glyph of its private-use
    // form ("l" is U+F06C, the black circle).
    const std::string family = font::FontAdjuster::symbol_family_key(font_name);
    // Example: "n" is 0x6E, looked up as U+F06E and returned as U+25A0. With other symbol fonts
    // the letter goes straight to the final lookup and stays a letter.
    if (code_point >= 0x20 && code_point <= 0xFF &&
        (family == "wingdings" || family == "zapfdingbats" || family == "dingbats")) {
        const uint32_t mapped = lookup(kPrivateUseBullets, 0xF000 | code_point);
        // A miss must not return here, or a plain character would leave as a private-use code; it
        // falls through with its original value.
        if (mapped != (0xF000 | code_point)) return mapped;
    }
    return lookup(kPrivateUseBullets, code_point);
}

// No font is consulted, so the result suits only text that will be drawn in Wingdings.
uint32_t EncodeWingdingsListBulletCodepoint(uint32_t code_point) { return lookup(kWingdingsCodes, code_point); }

// Uses the private-use table directly, so unlike the single-code-point routine it leaves a plain
// "l" alone even in Wingdings.
std::string NormalizeListBulletText(const std::string& text, const std::string& font_name) {
    if (!IsSymbolFontForList(font_name)) return text;
    std::string out;
    // Both sides of every mapping take three bytes in UTF-8, so the output is exactly as long as
    // the input.
    out.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        uint32_t cp = 0;
        std::size_t len = 0;
        // An undecodable byte is copied as it is and skipped alone, so the loop always advances
        // and decoding resumes at the next byte.
        if (!decodeUtf8At(text, p, cp, len)) {
            out.push_back(text[p]);
            ++p;
            continue;
        }
        const uint32_t mapped = lookup(kPrivateUseBullets, cp);
        if (mapped != cp) {
            out += utf8_of(mapped);
        } else {
            out.append(text, p, len);
        }
        p += len;
    }
    return out;
}

bool IsSafeSingleLineUnorderedBullet(uint32_t code_point, const std::string& font_name,
                                     const NumberingOptions* options) {
    if (code_point == 0) return false;
    // The font mapping comes first because the set is compared with the Unicode form of the glyph,
    // not its font code.
    code_point = NormalizeListBulletCodepoint(code_point, font_name);
    if (!options || options->bullet_chars.empty()) return false;
    // Example: U+FFED folds to U+25A0, so it passes when the set contains the ordinary black
    // square.
    if (code_point >= 0xFFE8 && code_point <= 0xFFEE) code_point = lookup(kHalfWidthForms, code_point);
    const std::string encoded = utf8_of(code_point);
    if (encoded.empty()) return false;
    const std::string& set = options->bullet_chars;
    std::size_t p = 0;
    while (p < set.size()) {
        const unsigned char lead = static_cast<unsigned char>(set[p]);
        // The set is walked one character at a time, with the length taken from the lead byte.
        const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A character cut off at the end of the set ends the search without a match.
        if (p + len > set.size()) return false;
        if (len == encoded.size() && set.compare(p, len, encoded) == 0) return true;
        p += len;
    }
    return false;
}

bool IsPairedDelimiterCodepoint(uint32_t cp) {
    switch (cp) {
        case 0x0022:
        case 0x0027:
        case 0x0028:
        case 0x0029:
        case 0x005B:
        case 0x005D:
        case 0x007B:
        case 0x007D:
        case 0x00AB:
        case 0x00BB:
        case 0x2039:
        case 0x203A:
        case 0xFE17:
        case 0xFE18:
        case 0xFE47:
        case 0xFE48:
        case 0xFF08:
        case 0xFF09:
        case 0xFF3B:
        case 0xFF3D:
        case 0xFF5B:
        case 0xFF5D:
        case 0xFF5F:
        case 0xFF60:
        case 0xFF62:
        case 0xFF63:
            return true;
        default:
            break;
    }
    // The gaps are deliberate limits of the ranges: U+3012, U+3013 and U+301C lie among the CJK
    // brackets but are not delimiters.
    return (cp >= 0x2018 && cp <= 0x201F) || (cp >= 0x3008 && cp <= 0x3011) || (cp >= 0x3014 && cp <= 0x301B) ||
           (cp >= 0x301D && cp <= 0x301F) || (cp >= 0xFE35 && cp <= 0xFE44) || (cp >= 0xFE59 && cp <= 0xFE5E);
}

bool IsTallDelimiterPieceCodepoint(uint32_t cp) {
    // The two integral halves, U+2320 and U+2321, lie apart from the main block and need their own
    // tests.
    return (cp >= 0x239B && cp <= 0x23B3) || cp == 0x2320 || cp == 0x2321;
}

bool IsTextualScriptCodepoint(uint32_t cp) {
    // Code points above U+FFFF, half-width kana and single Hangul jamo return false.
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xAC00 && cp <= 0xD7A3);
}

}  // namespace quarnel::utils
