/*
 * Checks, repairs and converts text between UTF-8, wide strings, UTF-16 and older encodings, and
 * prepares it for XML and links. Reading UTF-8 rests on decode_utf8, so validation, repair and
 * conversion agree on what is well-formed. The strict conversions throw on bad input, while the
 * repairing ones put U+FFFD for one byte and go on with the next. The repair functions first test
 * whether the text needs a change and rewrite it only then.
 */
#include "utils/string_utils.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace quarnel::utils {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0u) == 0x80u; }

// Decodes one UTF-8 sequence at `pos`. On success stores the code point and the sequence length
// and returns true; rejects truncated sequences, bad continuation bytes, overlong forms,
// surrogates and values above U+10FFFF.
bool decode_utf8(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& length) {
    // Needs pos < text.size(). The outputs are written only on success, so callers must not read
    // them after false.
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80u) {
        cp = b0;
        length = 1;
        return true;
    }
    std::size_t len;
    char32_t value;
    char32_t minimum;
    if (b0 >= 0xC2u && b0 <= 0xDFu) {
        len = 2;
        value = b0 & 0x1Fu;
        minimum = 0x80;
    } else if (b0 >= 0xE0u && b0 <= 0xEFu) {
        len = 3;
        value = b0 & 0x0Fu;
        minimum = 0x800;
    } else if (b0 >= 0xF0u && b0 <= 0xF4u) {
        len = 4;
        value = b0 & 0x07u;
        minimum = 0x10000;
    } else {
        return false;  // continuation byte as lead, C0/C1 (always overlong), F5..FF
    }
    // Compared as a remainder: pos is inside the text, so the subtraction cannot wrap.
    if (text.size() - pos < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        if (!is_continuation(b)) return false;
        value = (value << 6) | (b & 0x3Fu);
    }
    // The lead byte alone does not rule out every bad form. E0 80 80 decodes to 0, below the
    // minimum of 0x800, and F4 90 80 80 decodes to 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    cp = value;
    length = len;
    return true;
}

// Converts the whole input from `encoding` to UTF-8; false when iconv cannot open the encoding
// or does not consume every byte.
bool convert_with_iconv(const char* encoding, const std::string& input, std::string& output) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte, plus four so that empty input still gets a buffer. Should
    // the output not fit, iconv reports an error and the encoding counts as failed.
    std::string buffer(input.size() * 4 + 4, '\0');
    // iconv's interface takes a non-const pointer, though it only advances it and reads the bytes.
    char* in_ptr = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1) && in_left == 0;
    // Finish any shift state.
    if (ok && iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
        ok = false;
    }
    iconv_close(cd);
    if (!ok) return false;
    // out_left is the unused tail; cutting it off keeps the filler NULs out of the result.
    buffer.resize(buffer.size() - out_left);
    output = std::move(buffer);
    return true;
}

}  // namespace

bool StringUtils::is_valid_utf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        std::size_t len;
        if (!decode_utf8(text, pos, cp, len)) return false;
        pos += len;
    }
    return true;
}

std::string StringUtils::str_to_u8str(const std::string& text) {
    if (is_valid_utf8(text)) return text;
    // The order decides, since the first full conversion wins. The multi-byte encodings stand
    // before ISO-8859-1, which has a character for every byte value and would leave them no turn.
    static constexpr const char* kEncodings[] = {"GB18030", "BIG5",       "SHIFT_JIS",
                                                 "EUC-KR",  "ISO-8859-1", "WINDOWS-1252"};
    for (const char* encoding : kEncodings) {
        std::string converted;
        if (convert_with_iconv(encoding, text, converted)) return converted;
    }
    return text;
}

bool StringUtils::append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the top bits (3) go into the lead byte, the low six (0x29) into
        // the continuation byte.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC, split into 2, 0x02 and 0x2C.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return true;
}

std::string StringUtils::wide_to_utf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // Where wchar_t is signed, a negative value turns into a huge unsigned one, which the
        // range check then catches.
        const auto cp = static_cast<std::uint32_t>(wc);
        // append_utf8 would only return false and the character would silently vanish; the test
        // here makes it an exception, which is why the result below can be ignored.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            throw std::range_error("wide_to_utf8: value is not a Unicode scalar value");
        }
        StringUtils::append_utf8(out, cp);
    }
    return out;
}

std::wstring StringUtils::utf8_to_wide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        std::size_t len;
        if (!decode_utf8(text, pos, cp, len)) {
            throw std::range_error("utf8_to_wide: malformed UTF-8");
        }
        out.push_back(static_cast<wchar_t>(cp));
        pos += len;
    }
    return out;
}

std::string StringUtils::wstr_to_str(const wchar_t* text) {
    if (text == nullptr) return std::string();
    return wide_to_utf8(std::wstring(text));
}

std::vector<std::uint16_t> StringUtils::utf8_to_utf16(const std::string& text) {
    std::vector<std::uint16_t> out;
    // No sequence gives more units than it has bytes (four bytes give two), so this reserve also
    // covers the closing 0.
    out.reserve(text.size() + 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        std::size_t len;
        if (!decode_utf8(text, pos, cp, len)) {
            out.push_back(0xFFFD);
            ++pos;  // the following bytes are examined again as lead bytes
            continue;
        }
        if (cp < 0x10000) {
            out.push_back(static_cast<std::uint16_t>(cp));
        } else {
            // U+1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D, and the low ten bits are 0x200.
            // Subtracting 0x10000 does not touch those ten bits, so the second unit skips it.
            out.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        }
        pos += len;
    }
    // The closing 0 counts in the vector's size. A U+0000 inside the text adds an earlier 0, so
    // the first 0 need not be the end.
    out.push_back(0);
    return out;
}

namespace {

// Copies the well-formed characters `keep` accepts; each malformed byte becomes U+FFFD and the
// bytes after it are examined again as lead bytes.
template <class Keep>
std::string rewrite_utf8(std::string_view text, Keep keep) {
    std::string out;
    // A replacement grows one byte to three; the extra 8 bytes absorb a few of them, after which
    // the string grows by itself.
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        std::size_t len;
        if (!decode_utf8(text, pos, cp, len)) {
            out.append("\xEF\xBF\xBD");  // U+FFFD
            ++pos;
            continue;
        }
        // The source bytes are copied as they stand, since the decoder accepts only the shortest
        // form. A rejected character is skipped as a whole. An encoded surrogate such as ED A0 80
        // fails at each of its bytes and gives three U+FFFD.
        if (keep(cp)) out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

}  // namespace

std::string StringUtils::repair_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    return rewrite_utf8(text, [](char32_t) { return true; });
}

namespace {

// Characters XML 1.0 forbids, besides malformed sequences and surrogates.
bool is_xml_forbidden(char32_t cp) {
    // DEL and the controls from U+0080 to U+009F pass.
    if (cp < 0x20) return cp != 0x09 && cp != 0x0A && cp != 0x0D;
    return cp == 0xFFFE || cp == 0xFFFF;
}

}  // namespace

bool StringUtils::is_clean_xml_text(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        // Shortcut for plain ASCII, DEL included. Tab, line feed and carriage return take the
        // slower path below and are accepted there.
        if (b >= 0x20 && b < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        std::size_t len;
        if (!decode_utf8(text, pos, cp, len) || is_xml_forbidden(cp)) return false;
        pos += len;
    }
    return true;
}

std::string StringUtils::clean_xml_text(std::string_view text) {
    if (is_clean_xml_text(text)) return std::string(text);
    // Uses the same test as is_clean_xml_text; if the two differed, the early return could let
    // through characters this line drops.
    return rewrite_utf8(text, [](char32_t cp) { return !is_xml_forbidden(cp); });
}

std::string StringUtils::percent_encode(std::string_view text, std::string_view reserved, bool keep_non_ascii) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A '%' is kept unless `reserved` lists it: "a%20b" stays as it is without it and becomes
        // "a%2520b" with it.
        const bool keep =
            c > 0x20 && c != 0x7F && (keep_non_ascii || c < 0x80) && reserved.find(ch) == std::string_view::npos;
        if (keep) {
            out.push_back(ch);
        } else {
            // Bytes are encoded one by one, so U+00E9 becomes "%C3%A9". The unsigned c keeps both
            // table indices within 0 to 15.
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

bool StringUtils::is_safe_link_target(std::string_view target) noexcept {
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon + 1 >= target.size()) return false;
    const std::string_view scheme = target.substr(0, colon);
    // Only the scheme is lowered, so `name` must be given in lower case. ASCII letters are folded
    // by hand, independent of the locale.
    auto equals_ignoring_case = [scheme](std::string_view name) {
        if (scheme.size() != name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            char c = scheme[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != name[i]) return false;
        }
        return true;
    };
    return equals_ignoring_case("http") || equals_ignoring_case("https") || equals_ignoring_case("mailto");
}

std::string StringUtils::path_to_u8str(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path StringUtils::u8str_to_path(const std::string& text) {
    return std::filesystem::path(text, std::filesystem::path::auto_format);
}

// Built on is_blank_code_point, so a code point added there counts as a text blank here too unless
// it is excluded on this line.
bool is_text_blank_code_point(int32_t cp) { return cp != 0x0000 && cp != 0xFEFF && is_blank_code_point(cp); }

}  // namespace quarnel::utils
