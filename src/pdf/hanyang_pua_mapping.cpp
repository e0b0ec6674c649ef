#include "pdf/hanyang_pua_mapping.h"

#include <algorithm>
#include <array>

namespace quarnel::utils {

namespace {

constexpr HanyangPuaRecord kTable[] = {
#include "pdf/hanyang_pua_table.inc"
};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::span<const HanyangPuaRecord> hanyang_pua_table() { return {kTable, std::size(kTable)}; }

bool is_hanyang_font_name(std::string_view name) {
    const auto plus = name.find('+');
    if (plus != std::string_view::npos) name = name.substr(plus + 1);
    const std::string lower = ascii_lower(name);
    for (const char* word : {"haansoft", "hanyang", "hancom"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    // "Hanyang" (U+D55C U+C591) and "Hancom" (U+D55C U+CEF4) written in Hangul.
    static constexpr std::string_view kHangulHanyang = "\xED\x95\x9C\xEC\x96\x91";
    static constexpr std::string_view kHangulHancom = "\xED\x95\x9C\xEC\xBB\xB4";
    if (name.find(kHangulHanyang) != std::string_view::npos || name.find(kHangulHancom) != std::string_view::npos) {
        return true;
    }
    if (name.size() > 2 && name[0] == 'H' && name[1] == 'Y') {
        const auto third = static_cast<unsigned char>(name[2]);
        if ((third >= 'A' && third <= 'Z') || third >= 0x80) return true;
    }
    return false;
}

std::optional<std::wstring> decode_hanyang_pua(std::string_view font_name, uint32_t code_point) {
    // The table first: most code points are not in it, and the name test costs more. Nearly
    // every code point lies outside the table's span (private use only), told by its two ends.
    const auto table = hanyang_pua_table();
    if (code_point > 0xFFFF || table.empty() || code_point < table.front().key || code_point > table.back().key) {
        return std::nullopt;
    }
    const auto it = std::lower_bound(table.begin(), table.end(), code_point,
                                     [](const HanyangPuaRecord& r, uint32_t cp) { return r.key < cp; });
    if (it == table.end() || it->key != code_point) return std::nullopt;
    if (!is_hanyang_font_name(font_name)) return std::nullopt;
    std::wstring out;
    for (uint16_t j : it->jamo) {
        if (j != 0) out.push_back(static_cast<wchar_t>(j));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace quarnel::utils
