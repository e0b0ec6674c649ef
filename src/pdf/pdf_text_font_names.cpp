/*
 * Turns the facts of a PDF font into strings: a normalised name, an identity built from object
 * number and name, and a family name for styles. Both name functions run the same chain of base-14
 * mapping, conversion to UTF-8, CJK mapping and normalising. Only source_font_name first tries a
 * legacy code page, which font_name_encoding picks from the encoding name, the descendant ordering
 * or a charset number. Nothing is cached or shared, so calls may come in any order.
 */
#include "pdf/pdf_text_font_names.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "fonts/fitting/font_adjuster.h"
#include "utils/string_utils.h"

namespace quarnel::base {

using quarnel::utils::LegacyTextEncoding;

namespace {

// Touches A to Z only and ignores the locale, so the bytes of multi-byte names pass through
// unchanged.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<LegacyTextEncoding> encoding_of_charset(int32_t charset) {
    switch (charset) {
        case 128:
            return LegacyTextEncoding::SHIFT_JIS;
        case 129:
        case 130:
            return LegacyTextEncoding::EUC_KR;
        case 134:
            return LegacyTextEncoding::GB18030;
        case 136:
            return LegacyTextEncoding::BIG5;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Substring tests, first hit wins: "90ms-RKSJ-H" is lowered to "90ms-rksj-h" and gives SHIFT_JIS
// through "rksj". The two-letter "gb" is the loosest test and comes last.
std::optional<LegacyTextEncoding> font_name_encoding_from_text(std::string_view text) {
    const std::string s = lower_ascii(text);
    const auto has = [&](const char* w) { return s.find(w) != std::string::npos; };
    if (has("big5") || has("eten") || has("cns")) return LegacyTextEncoding::BIG5;
    if (has("rksj") || has("jis") || has("japan")) return LegacyTextEncoding::SHIFT_JIS;
    if (has("ksc") || has("uhc") || has("korea")) return LegacyTextEncoding::EUC_KR;
    if (has("gb")) return LegacyTextEncoding::GB18030;
    return std::nullopt;
}

std::optional<LegacyTextEncoding> font_name_encoding(const PdfFontFacts& font) {
    if (auto e = font_name_encoding_from_text(font.encoding_name)) return e;
    if (font.has_descendant) {
        if (auto e = font_name_encoding_from_text(font.descendant_ordering)) return e;
    }
    // Charset numbers count only when no text named a code page; an unset one is -1 and matches no
    // case.
    for (int32_t charset : {font.win_charset, font.descriptor_win_charset}) {
        if (auto e = encoding_of_charset(charset)) return e;
    }
    if (font.has_descendant) {
        for (int32_t charset : {font.descendant_win_charset, font.descendant_descriptor_win_charset}) {
            if (auto e = encoding_of_charset(charset)) return e;
        }
    }
    return std::nullopt;
}

std::string source_font_name(const PdfFontFacts* font) {
    if (!font || font->base_name.empty()) return {};
    std::string name = ::font::FontAdjuster::map_base14_font_name(font->base_name);
    std::string decoded;
    if (auto encoding = font_name_encoding(*font)) {
        decoded = quarnel::utils::decode_legacy_text(name, *encoding);
    }
    // An empty decode result, or no known code page, falls back to the plain conversion, so the
    // name isn't lost.
    name = decoded.empty() ? quarnel::utils::StringUtils::str_to_u8str(name) : decoded;
    name = ::font::FontAdjuster::map_cjk_font_name(name);
    return ::font::FontAdjuster::normalize_font_name(name);
}

std::string source_font_identity(const PdfFontFacts* font, std::string_view name) {
    if (!font) return std::string(name);
    // One allocation: every run of the page asks for its font's identity.
    constexpr std::string_view kObject = "pdf-font-object:", kName = "|name:";
    // A 32-bit number has at most 10 digits, so 16 chars suffice; to_chars writes no terminator,
    // hence the explicit length.
    char number[16];
    const auto digits = std::to_chars(number, number + sizeof number, font->object_number);
    const size_t length = digits.ec == std::errc() ? static_cast<size_t>(digits.ptr - number) : 0;
    std::string id;
    id.reserve(kObject.size() + length + kName.size() + name.size());
    id += kObject;
    id.append(number, length);
    if (!name.empty()) {
        id += kName;
        id += name;
    }
    return id;
}

std::string style_font_name(const std::string& base_name) {
    std::string name = ::font::FontAdjuster::map_base14_font_name(base_name);
    name = quarnel::utils::StringUtils::str_to_u8str(name);
    name = ::font::FontAdjuster::map_cjk_font_name(name);
    return ::font::FontAdjuster::normalize_font_name(name);
}

}  // namespace quarnel::base
