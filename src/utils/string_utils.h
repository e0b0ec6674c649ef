// String, encoding and path helpers. All strings of the library are UTF-8 in std::string;
// std::wstring holds one code point per element.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::utils {

class StringUtils {
public:
    // True for well-formed UTF-8: shortest forms only, no encoded surrogates, nothing above
    // U+10FFFF. The empty text is well-formed.
    static bool is_valid_utf8(std::string_view text) noexcept;

    // Text from an unknown source as UTF-8: well-formed UTF-8 is returned unchanged; otherwise the
    // first of GB18030, BIG5, SHIFT_JIS, EUC-KR, ISO-8859-1 and WINDOWS-1252 that reads every byte
    // wins. When none does, the bytes come back unchanged. Never fails.
    static std::string str_to_u8str(const std::string& text);

    // Appends the UTF-8 form of one Unicode scalar value. Surrogates and values above U+10FFFF are
    // not written; the result then is false.
    static bool append_utf8(std::string& out, char32_t cp);

    // Strict conversions; throw std::range_error on malformed UTF-8, surrogates or values above
    // U+10FFFF.
    static std::string wide_to_utf8(const std::wstring& text);
    static std::wstring utf8_to_wide(const std::string& text);
    // NUL-terminated wide text as UTF-8; a null pointer gives "". Throws like wide_to_utf8.
    static std::string wstr_to_str(const wchar_t* text);

    // UTF-16 code units followed by one 0 unit. Malformed input becomes U+FFFD, one per bad byte.
    static std::vector<std::uint16_t> utf8_to_utf16(const std::string& text);

    // Well-formed UTF-8: malformed sequences, encoded surrogates and values above U+10FFFF become
    // U+FFFD (one per bad byte); everything else, controls included, is copied. Well-formed text
    // comes back unchanged.
    static std::string repair_utf8(std::string_view text);

    // Text that XML 1.0 can carry: malformed UTF-8 becomes U+FFFD (one per bad byte); C0 controls
    // other than tab, line feed and carriage return, U+FFFE and U+FFFF are dropped. Well-formed
    // text without such characters comes back unchanged. Markup is not escaped here.
    static std::string clean_xml_text(std::string_view text);
    // True when `text` needs no change by clean_xml_text.
    static bool is_clean_xml_text(std::string_view text) noexcept;

    // `text` with blanks, C0 controls, DEL, the bytes in `reserved` and, unless `keep_non_ascii`,
    // every byte above 0x7F written as "%XX" (upper-case hex digits); other bytes stay as they are.
    static std::string percent_encode(std::string_view text, std::string_view reserved, bool keep_non_ascii);

    // True for a link target that output files may make clickable: a URI whose scheme is http,
    // https or mailto (any letter case) with something after the colon. Everything else
    // (javascript:, file:, data:, relative paths, empty text) is to be written as plain text.
    static bool is_safe_link_target(std::string_view target) noexcept;

    // The code points of a span's characters, up to the first code point 0.
    template <class Span>
    requires requires(const Span& s) { s.chars.begin()->unicode; }
    static std::wstring get_span_wstring(const Span& span) {
        std::wstring out;
        out.reserve(span.chars.size());
        for (const auto& ch : span.chars) {
            if (ch.unicode == 0) break;
            out.push_back(static_cast<wchar_t>(ch.unicode));
        }
        return out;
    }

    // File-system path <-> UTF-8 text; on this platform the bytes are kept unchanged.
    static std::string path_to_u8str(const std::filesystem::path& path);
    static std::filesystem::path u8str_to_path(const std::string& text);
};

// Code points that take no part in baselines, projections and script measurements: NUL, tab, line
// feed, carriage return, space, no-break space, zero-width space, ideographic space and the
// byte-order mark. Asked of every glyph in the line passes: defined here to be inlined.
inline bool is_blank_code_point(int32_t code_point) {
    switch (code_point) {
        case 0x0000:
        case 0x0009:
        case 0x000A:
        case 0x000D:
        case 0x0020:
        case 0x00A0:
        case 0x200B:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return false;
    }
}

// A blank of running text: tab, line feed, carriage return, space, no-break space, zero-width
// space and ideographic space. NUL and the byte-order mark, which `is_blank_code_point` counts as
// well, stand for glyphs read without a character, not for room between words.
bool is_text_blank_code_point(int32_t code_point);

}  // namespace quarnel::utils
