/*
 * Finds text field widgets whose appearance stream draws a single-byte value through a composite
 * font that takes several bytes per character, so that fewer characters than bytes would be shown.
 * The stream is tokenised to collect the shown bytes and their font, the bytes are compared with
 * the field's value, and the characters the font would read are counted. A widget that fails this
 * has its appearance regenerated by the engine and is analysed again; if the result is no better,
 * the old stream is put back where the engine can do that. Separately, a small class decides
 * whether rendering should hide widgets that have no appearance.
 */
#include "pdf/widget_appearance_repair.h"

#include <cctype>
#include <exception>
#include <vector>

#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"

namespace quarnel::base {

namespace eng = quarnel::engine;

namespace widget_detail {

// ---------------------------------------------------------------------------------------------
// Text strings
// ---------------------------------------------------------------------------------------------
namespace {

// The two tables hold the ranges where PDFDocEncoding departs from Latin-1, indexed by the byte
// minus the start of the range.
constexpr char32_t kPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};  // 0x18..0x1F
// An entry of 0xFFFD marks a code without a character; text that contains it is later refused by
// is_western_text.
constexpr char32_t kPdfDocHigh[33] = {                                                                // 0x80..0xA0
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

// Surrogate pairs are joined, a lone surrogate becomes U+FFFD, and an odd last byte is dropped.
// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
void append_utf16(std::u32string& out, std::string_view b, bool big_endian) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const auto hi = static_cast<unsigned char>(b[i]), lo = static_cast<unsigned char>(b[i + 1]);
        char32_t unit = big_endian ? (char32_t(hi) << 8 | lo) : (char32_t(lo) << 8 | hi);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < b.size()) {
            const auto hi2 = static_cast<unsigned char>(b[i + 2]), lo2 = static_cast<unsigned char>(b[i + 3]);
            const char32_t next = big_endian ? (char32_t(hi2) << 8 | lo2) : (char32_t(lo2) << 8 | hi2);
            if (next >= 0xDC00 && next < 0xE000) {
                out.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                // Steps over the second unit of the pair; the loop adds the other two bytes.
                i += 2;
                continue;
            }
        }
        out.push_back(unit >= 0xD800 && unit < 0xE000 ? char32_t(0xFFFD) : unit);
    }
}

void append_utf8(std::u32string& out, std::string_view b) {
    for (std::size_t i = 0; i < b.size();) {
        const auto c = static_cast<unsigned char>(b[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > b.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The shifted mask removes the length bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        char32_t cp = len == 1 ? c : (c & (0x7F >> len));
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(b[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(ok ? cp : char32_t(0xFFFD));
        // After a bad sequence only one byte is consumed, so a valid character right behind it
        // survives: C3 28 gives U+FFFD and then "(".
        i += ok ? len : 1;
    }
}

}  // namespace

// A byte order mark selects UTF-16 or UTF-8. Without one each byte yields exactly one character,
// on which is_single_byte_western_value relies.
std::u32string decode_pdf_text(std::string_view b) {
    std::u32string out;
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF) {
        append_utf16(out, b.substr(2), true);
    } else if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE) {
        append_utf16(out, b.substr(2), false);
    } else if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
               static_cast<unsigned char>(b[2]) == 0xBF) {
        append_utf8(out, b.substr(3));
    } else {
        for (char ch : b) {
            const auto c = static_cast<unsigned char>(ch);
            if (c >= 0x18 && c <= 0x1F) {
                out.push_back(kPdfDocLow[c - 0x18]);
            } else if (c >= 0x80 && c <= 0xA0) {
                out.push_back(kPdfDocHigh[c - 0x80]);
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

// True when every character falls in the listed ranges and at least one is an ASCII letter or
// digit. "--" or a lone accented letter is therefore refused, as is empty text.
bool is_western_text(const std::u32string& w) {
    if (w.empty()) return false;
    bool alnum = false;
    for (char32_t c : w) {
        const bool allowed = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) ||
                             (c >= 0xA0 && c <= 0x24F) || (c >= 0x2000 && c <= 0x206F) || (c >= 0x20A0 && c <= 0x20CF);
        if (!allowed) return false;
        // std::isalnum is defined only for unsigned char values and EOF, so the range test has to
        // come first.
        if (c < 0x80 && std::isalnum(static_cast<int>(c))) alnum = true;
    }
    return alnum;
}

// Accepts only bytes that carry one character each. Marked Unicode strings are refused by their
// first bytes, and a zero byte is refused because unmarked UTF-16 of western text is full of them.
bool is_single_byte_western_value(std::string_view b) {
    if (b.empty()) return false;
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 2 && ((u(0) == 0xFE && u(1) == 0xFF) || (u(0) == 0xFF && u(1) == 0xFE))) return false;
    if (b.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) return false;
    for (char c : b) {
        if (c == '\0') return false;
    }
    const std::u32string w = decode_pdf_text(b);
    return w.size() == b.size() && is_western_text(w);
}

// ---------------------------------------------------------------------------------------------
// Content-stream reading
// ---------------------------------------------------------------------------------------------
namespace {

// Strings, arrays, dictionaries, booleans and null share kind 1. The value of a number is not
// kept, because no operator handled here reads it.
struct Operand {
    int kind = 1;  // 0 name, 1 object, 2 number
    std::string name;
    std::string bytes;  // a string's bytes, or the concatenated strings of an array
    bool is_string = false;
    bool is_array = false;
};

// The six white-space characters of PDF; a zero byte counts, a vertical tab does not.
bool is_space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delim(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cursor over content that it does not own, so the viewed bytes must outlive it. The reading
// methods expect the cursor on the opening character of their token and leave it just behind the
// token.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // A comment counts as space up to its line end, which the next round then consumes as ordinary
    // space.
    void skip_space() {
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (is_space(c)) {
                ++pos_;
            } else if (c == '%') {
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }
    // Moves the cursor to the next token as a side effect, so a peek after a false result sees the
    // token's first character.
    bool at_end() {
        skip_space();
        return pos_ >= s_.size();
    }
    // Has no bounds check of its own; call it only while the cursor is known to be inside the
    // content.
    unsigned char peek() const { return static_cast<unsigned char>(s_[pos_]); }
    // Yields 0 past the end, which is neither a hex digit nor a bracket, so lookahead tests simply
    // fail there.
    unsigned char peek_at(std::size_t k) const {
        return pos_ + k < s_.size() ? static_cast<unsigned char>(s_[pos_ + k]) : 0;
    }

    // Balanced inner parentheses belong to the string, while escaped ones leave the depth alone:
    // (a(b)\051) gives a(b)). False means the string never closed.
    bool literal_string(std::string& out) {
        ++pos_;  // (
        int depth = 1;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '\\') {
                if (pos_ >= s_.size()) return false;
                const char e = s_[pos_++];
                switch (e) {
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'b':
                        out.push_back('\b');
                        break;
                    case 'f':
                        out.push_back('\f');
                        break;
                    // A backslash at a line end continues the string and adds nothing; CR LF
                    // counts as one line end.
                    case '\r':
                        if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
                        break;
                    case '\n':
                        break;
                    default:
                        if (e >= '0' && e <= '7') {
                            int v = e - '0';
                            // Takes up to three octal digits in all: \101 gives 1, then 8, then
                            // 65, the letter A. The mask below cuts larger values to a byte, so
                            // \777 gives 255.
                            for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k) {
                                v = v * 8 + (s_[pos_++] - '0');
                            }
                            out.push_back(static_cast<char>(v & 0xFF));
                        } else {
                            // An unknown escape loses only its backslash; escaped parentheses and
                            // backslashes take this path too.
                            out.push_back(e);
                        }
                }
            } else if (c == '(') {
                ++depth;
                out.push_back(c);
            } else if (c == ')') {
                if (--depth == 0) return true;
                out.push_back(c);
            } else {
                out.push_back(c);
            }
        }
        return false;
    }

    bool hex_string(std::string& out) {
        ++pos_;  // <
        int hi = -1;
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '>') {
                // An odd last digit is completed with zero, so <414> gives the bytes 41 and 40.
                if (hi >= 0) out.push_back(static_cast<char>(hi << 4));
                return true;
            }
            const int v = hex_value(c);
            // Characters that are not hex digits are passed over, white space among them.
            if (v < 0) continue;
            if (hi < 0) {
                hi = v;
            } else {
                out.push_back(static_cast<char>((hi << 4) | v));
                hi = -1;
            }
        }
        return false;
    }

    // Decodes #xx escapes so that the result can serve as a dictionary key: /A#42 gives AB. A #
    // without two hex digits behind it is kept as it stands.
    std::string name() {
        ++pos_;  // /
        std::string out;
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (is_space(c) || is_delim(c)) break;
            if (c == '#' && hex_value(peek_at(1)) >= 0 && hex_value(peek_at(2)) >= 0) {
                out.push_back(static_cast<char>(hex_value(peek_at(1)) * 16 + hex_value(peek_at(2))));
                pos_ += 3;
                continue;
            }
            out.push_back(static_cast<char>(c));
            ++pos_;
        }
        return out;
    }

    // Stops at a delimiter without consuming it and may return an empty string. A caller that
    // loops must then advance the cursor itself.
    std::string regular() {
        std::string out;
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (is_space(c) || is_delim(c)) break;
            out.push_back(static_cast<char>(c));
            ++pos_;
        }
        return out;
    }

    // Skips a dictionary "<< ... >>" (nested); false when unterminated.
    bool skip_dict() {
        pos_ += 2;
        int depth = 1;
        while (pos_ < s_.size()) {
            skip_space();
            if (pos_ >= s_.size()) break;
            const auto c = peek();
            if (c == '<' && peek_at(1) == '<') {
                pos_ += 2;
                ++depth;
            } else if (c == '>' && peek_at(1) == '>') {
                pos_ += 2;
                if (--depth == 0) return true;
            } else if (c == '(') {
                // Strings are read properly and not scanned over, because a literal one may
                // contain ">>" and end the dictionary too early.
                std::string ignored;
                if (!literal_string(ignored)) return false;
            } else if (c == '<') {
                std::string ignored;
                if (!hex_string(ignored)) return false;
            } else {
                ++pos_;
            }
        }
        return false;
    }

    // Skips inline image data after "ID" up to "EI".
    void skip_inline_image() {
        // One character separates ID from the image data.
        if (pos_ < s_.size()) ++pos_;
        while (pos_ + 1 < s_.size()) {
            // Image data may contain the letters EI by chance, so they count only with white
            // space, or the end of the content, around them.
            if (s_[pos_] == 'E' && s_[pos_ + 1] == 'I' &&
                (pos_ == 0 || is_space(static_cast<unsigned char>(s_[pos_ - 1]))) &&
                (pos_ + 2 >= s_.size() || is_space(static_cast<unsigned char>(s_[pos_ + 2])))) {
                pos_ += 2;
                return;
            }
            ++pos_;
        }
        // Without an end marker the rest of the content is taken as image data, and parsing then
        // ends normally.
        pos_ = s_.size();
    }

    std::size_t pos_ = 0;

private:
    std::string_view s_;
};

// A sign is accepted only in front and at least one digit is required, so "-.5" is a number while
// "-" and "." are not.
bool is_number_token(const std::string& t) {
    if (t.empty()) return false;
    bool digit = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (!((c == '+' || c == '-') && i == 0) && c != '.') {
            return false;
        }
    }
    return digit;
}

}  // namespace

// Joins the bytes of all show operators and names the font they were drawn with. From "/F1 12 Tf
// (Ab) Tj" come the font F1 and the text Ab. An early return leaves parsed false, so text gathered
// up to that point must not be taken as complete.
AppearanceText parse_appearance_text(std::string_view content) {
    AppearanceText result;
    Lexer lex(content);
    std::vector<Operand> operands;
    std::string current_font;
    // Fonts saved by q and brought back by Q, since the selected font is part of the graphics
    // state.
    std::vector<std::string> saved;

    // Reads one operand or operator; false at a malformed end.
    while (!lex.at_end()) {
        const unsigned char c = lex.peek();
        if (c == '(' || (c == '<' && lex.peek_at(1) != '<')) {
            Operand op;
            op.is_string = true;
            if (!(c == '(' ? lex.literal_string(op.bytes) : lex.hex_string(op.bytes))) return result;
            operands.push_back(std::move(op));
        } else if (c == '<') {
            if (!lex.skip_dict()) return result;
            // An empty placeholder keeps the operand positions right, as operators look theirs up
            // from the end of the list.
            operands.push_back(Operand{});
        } else if (c == '/') {
            Operand op;
            op.kind = 0;
            op.name = lex.name();
            operands.push_back(std::move(op));
        } else if (c == '[') {
            ++lex.pos_;
            Operand op;
            op.is_array = true;
            int depth = 1;
            while (depth > 0) {
                if (lex.at_end()) return result;
                const unsigned char d = lex.peek();
                if (d == ']') {
                    ++lex.pos_;
                    --depth;
                } else if (d == '[') {
                    ++lex.pos_;
                    ++depth;
                } else if (d == '(' || (d == '<' && lex.peek_at(1) != '<')) {
                    std::string bytes;
                    if (!(d == '(' ? lex.literal_string(bytes) : lex.hex_string(bytes))) return result;
                    // Only strings directly in the array are shown text. Numbers between them are
                    // spacing and are dropped, so [(A) -120 (B)] gives AB.
                    if (depth == 1) op.bytes += bytes;
                } else if (d == '<') {
                    if (!lex.skip_dict()) return result;
                } else if (d == '/') {
                    lex.name();
                } else {
                    // An empty token means a delimiter that nothing above took; stepping over it
                    // keeps the loop from standing still.
                    if (lex.regular().empty()) ++lex.pos_;
                }
            }
            operands.push_back(std::move(op));
        } else if (c == ']' || c == '>' || c == ')' || c == '{' || c == '}') {
            ++lex.pos_;  // stray delimiter
        } else {
            std::string token = lex.regular();
            if (token.empty()) {
                ++lex.pos_;
                continue;
            }
            if (is_number_token(token)) {
                Operand op;
                op.kind = 2;
                operands.push_back(std::move(op));
                continue;
            }
            if (token == "true" || token == "false" || token == "null") {
                operands.push_back(Operand{});
                continue;
            }
            // An operator.
            if (token == "Tj" || token == "TJ" || token == "'" || token == "\"") {
                std::string contribution;
                // The string is the last operand of all four show operators, even of the double
                // quote, which has two numbers in front of it.
                if (!operands.empty() && operands.back().kind == 1) contribution = operands.back().bytes;
                // Empty strings are ignored, so showing nothing in a second font does not make the
                // result ambiguous.
                if (!contribution.empty()) {
                    result.has_text = true;
                    if (current_font.empty()) {
                        result.ambiguous = true;
                    } else {
                        // The first font that draws text is the one reported. Text in any other
                        // font makes the result ambiguous, because a single font could no longer
                        // explain all the bytes.
                        if (result.font.empty()) result.font = current_font;
                        if (result.font != current_font) result.ambiguous = true;
                    }
                    result.text += contribution;
                }
            } else if (token == "Tf") {
                // The operands are a name and then a size, so the name is second from the end.
                if (operands.size() < 2 || operands[operands.size() - 2].kind != 0) {
                    result.ambiguous = true;
                } else {
                    current_font = operands[operands.size() - 2].name;
                }
            } else if (token == "q") {
                saved.push_back(current_font);
            } else if (token == "Q") {
                // A restore without a matching save leaves the font in force uncertain.
                if (saved.empty()) {
                    result.ambiguous = true;
                } else {
                    current_font = saved.back();
                    saved.pop_back();
                }
            } else if (token == "ID") {
                // Raw image bytes would otherwise be read as strings and operators.
                lex.skip_inline_image();
            }
            operands.clear();
        }
    }
    // Set only when the whole content was read without a broken token.
    result.parsed = true;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Font code counting
// ---------------------------------------------------------------------------------------------
namespace {

struct CodespaceRange {
    std::string low, high;  // equal lengths
};

// Reads the code ranges of an embedded CMap, from as many blocks as it holds. The bounds in a
// block are collected as a flat list and then paired, low before high.
std::vector<CodespaceRange> parse_codespace(const std::vector<std::uint8_t>& cmap) {
    std::vector<CodespaceRange> ranges;
    const std::string text(cmap.begin(), cmap.end());
    std::size_t pos = 0;
    while ((pos = text.find("begincodespacerange", pos)) != std::string::npos) {
        // 19 is the length of the keyword just found.
        pos += 19;
        const std::size_t end = text.find("endcodespacerange", pos);
        if (end == std::string::npos) break;
        Lexer lex(std::string_view(text).substr(pos, end - pos));
        std::vector<std::string> values;
        while (!lex.at_end()) {
            if (lex.peek() == '<') {
                std::string v;
                if (!lex.hex_string(v)) break;
                values.push_back(v);
            } else {
                ++lex.pos_;
            }
        }
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            // Bounds of unequal length are dropped, because the matching compares them byte by
            // byte and indexes both by the same length.
            if (!values[i].empty() && values[i].size() == values[i + 1].size())
                ranges.push_back({values[i], values[i + 1]});
        }
        pos = end;
    }
    return ranges;
}

// Tries lengths 1 to 4 at each position, and the shortest matching range wins. With <00>-<7F> and
// <8140>-<9FFC>, the bytes 41 81 40 count as two characters. A byte that fits no range counts as
// one, so the loop always advances.
std::size_t count_with_codespace(const std::vector<CodespaceRange>& ranges, std::string_view bytes) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t taken = 0;
        for (std::size_t len = 1; len <= 4 && taken == 0; ++len) {
            if (i + len > bytes.size()) break;
            for (const auto& r : ranges) {
                if (r.low.size() != len) continue;
                bool inside = true;
                for (std::size_t k = 0; k < len && inside; ++k) {
                    const auto b = static_cast<unsigned char>(bytes[i + k]);
                    // Each byte is held against its own bounds, not the code as one number: 8230
                    // lies outside <8140>-<9FFC> because 30 is below 40.
                    inside = b >= static_cast<unsigned char>(r.low[k]) && b <= static_cast<unsigned char>(r.high[k]);
                }
                if (inside) {
                    taken = len;
                    break;
                }
            }
        }
        i += taken == 0 ? 1 : taken;
        ++count;
    }
    return count;
}

}  // namespace

// Counts the characters a font would read from the bytes. Fonts other than Type0 use one byte per
// character; for Type0 the encoding decides.
std::size_t count_font_chars(const eng::ObjRef& font, std::string_view bytes) {
    if (bytes.empty()) return 0;
    eng::ObjRef subtype = font.get("Subtype");
    if (subtype.kind() != eng::ObjKind::Name || subtype.as_name() != "Type0") return bytes.size();
    eng::ObjRef encoding = font.get("Encoding");
    if (encoding.kind() == eng::ObjKind::Stream) {
        const auto ranges = parse_codespace(encoding.stream_bytes());
        if (!ranges.empty()) return count_with_codespace(ranges, bytes);
        // An embedded CMap without usable ranges is counted as two-byte codes. Adding one rounds
        // up, so five bytes make three characters.
        return (bytes.size() + 1) / 2;
    }
    const std::string name = encoding.kind() == eng::ObjKind::Name ? encoding.as_name() : std::string();
    if (name.find("UTF8") != std::string::npos) {
        std::size_t count = 0;
        // Continuation bytes are left out, so each character counts once, at its lead byte.
        for (char c : bytes) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        return count;
    }
    if (name.find("UTF32") != std::string::npos) return (bytes.size() + 3) / 4;
    // No encoding name counts as two-byte codes as well. The rfind call at position 0 is a prefix
    // test, which covers both writing directions of Identity.
    if (name.empty() || name.rfind("Identity", 0) == 0 || name.find("UCS2") != std::string::npos ||
        name.find("UTF16") != std::string::npos) {
        return (bytes.size() + 1) / 2;
    }
    // Other predefined CJK CMaps: single bytes below 0x80, two bytes otherwise.
    std::size_t count = 0;
    // A lone lead byte at the end moves the index past the size, which ends the loop and still
    // counts as one character.
    for (std::size_t i = 0; i < bytes.size(); ++count) i += static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : 2;
    return count;
}

}  // namespace widget_detail

// ---------------------------------------------------------------------------------------------
// Repair
// ---------------------------------------------------------------------------------------------
namespace {

using widget_detail::AppearanceText;

// The fields after the flag are filled only when it is true, and serve the log.
struct MalformedAppearance {
    bool malformed = false;
    std::string font;
    std::string encoding;
    std::size_t bytes = 0;
    std::size_t cmap_chars = 0;
};

// Yields a null reference unless N is itself a stream, so a dictionary of several appearance
// states is passed over.
eng::ObjRef normal_appearance(const eng::ObjRef& widget) {
    eng::ObjRef ap = widget.get("AP");
    if (ap.kind() != eng::ObjKind::Dict) return {};
    eng::ObjRef n = ap.get("N");
    return n.kind() == eng::ObjKind::Stream ? n : eng::ObjRef{};
}

std::string stream_text(const eng::ObjRef& stream) {
    const auto bytes = stream.stream_bytes();
    return std::string(bytes.begin(), bytes.end());
}

bool starts_with_fe_ff(const std::string& b) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF;
}

// Every early return means "not malformed", including the cases that cannot be judged. The test
// needs one font, plain western text and a stream that shows exactly the field's value.
MalformedAppearance analyze_malformed_appearance(const eng::ObjRef& widget, const std::string& value) {
    MalformedAppearance m;
    eng::ObjRef n = normal_appearance(widget);
    if (n.is_null()) return m;
    const AppearanceText t = widget_detail::parse_appearance_text(stream_text(n));
    if (!t.parsed || !t.has_text || t.ambiguous || !widget_detail::is_single_byte_western_value(t.text)) return m;
    // A value in UTF-16 is compared as decoded characters, since its bytes can never equal the
    // single-byte text; other values must match byte for byte.
    if (starts_with_fe_ff(value)) {
        if (widget_detail::decode_pdf_text(value) != widget_detail::decode_pdf_text(t.text)) return m;
    } else if (value != t.text) {
        return m;
    }
    if (t.font.empty()) return m;
    eng::ObjRef font = n.get("Resources").get("Font").get(t.font);
    if (font.kind() != eng::ObjKind::Dict) return m;
    eng::ObjRef subtype = font.get("Subtype");
    if (subtype.kind() != eng::ObjKind::Name || subtype.as_name() != "Type0") return m;
    eng::ObjRef descendants = font.get("DescendantFonts");
    if (descendants.kind() != eng::ObjKind::Array || descendants.array_length() < 1) return m;
    const std::size_t count = widget_detail::count_font_chars(font, t.text);
    // Each byte stands for one character here, so a lower count means the font joins bytes.
    // "Hello" under Identity-H is 5 bytes but (5 + 1) / 2 = 3 characters, and is malformed. Equal
    // counts are in order.
    if (count > 0 && count < t.text.size()) {
        m.malformed = true;
        m.font = t.font;
        eng::ObjRef encoding = font.get("Encoding");
        m.encoding = encoding.kind() == eng::ObjKind::Name ? encoding.as_name() : "embedded";
        m.bytes = t.text.size();
        m.cmap_chars = count;
    }
    return m;
}

// Cheap tests on the annotation alone, made before the appearance stream is parsed. Fields with
// any of the three flag bits, a rich value or a format or calculate action are left as they are.
bool is_candidate(const eng::Annotation& a) {
    if (a.field_type != "Tx") return false;
    if ((a.field_flags & (0x2000 | 0x100000 | 0x2000000)) != 0) return false;
    if (a.has_rich_value || a.has_format_or_calculate) return false;
    const std::string& v = a.field_value;
    if (widget_detail::is_single_byte_western_value(v)) return true;
    if (v.size() >= 2 && starts_with_fe_ff(v)) {
        const std::u32string w = widget_detail::decode_pdf_text(v);
        return !w.empty() && widget_detail::is_western_text(w);
    }
    return false;
}

// Puts the kept normal appearance back, when the engine offers it.
template <class P>
bool restore_normal_appearance(const P& page, int index, const eng::ObjRef& kept) {
    // Asks at compile time whether the page type has the method. This works only because P is a
    // template parameter: in ordinary code the call in the unused branch would still have to
    // compile. Without the method the result is false and the regenerated appearance stays.
    if constexpr (requires { page.replace_widget_normal_appearance(index, kept); }) {
        return page.replace_widget_normal_appearance(index, kept);
    } else {
        (void)page;
        (void)index;
        (void)kept;
        return false;
    }
}

}  // namespace

// Works on one page and changes the document through it, although the pointer is const. Outside
// the exception path, each widget counted as malformed also ends up as either repaired or failed.
WidgetRepairCounts repair_malformed_widget_appearances(const eng::Page* page, int page_number) {
    WidgetRepairCounts counts;
    if (page == nullptr || !page->is_loaded()) return counts;
    try {
        eng::ObjRef annots = page->dict().get("Annots");
        if (annots.kind() != eng::ObjKind::Array) return counts;
        // Read once before any change, so both analyses of a widget compare against the same field
        // value.
        const std::vector<eng::Annotation> list = page->annotations();
        for (const eng::Annotation& a : list) {
            if (a.subtype != "Widget") continue;
            // Counts all widgets on the page, also those that are no candidates.
            ++counts.inspected;
            if (!is_candidate(a)) continue;
            const int i = a.index;
            // The annotation's own index addresses the Annots array; its position in the list is
            // not used for that.
            eng::ObjRef widget = annots.at(i);
            if (widget.kind() != eng::ObjKind::Dict) continue;
            const MalformedAppearance m = analyze_malformed_appearance(widget, a.field_value);
            if (!m.malformed) continue;
            ++counts.malformed;
            log_debug(
                "Malformed widget appearance detected. page={}, annot={}, font={}, encoding={}, bytes={}, "
                "cmap_chars={}",
                page_number, i, m.font, m.encoding, m.bytes, m.cmap_chars);

            // Both the stream and a copy of its bytes are taken before regeneration, the first to
            // put back and the second to tell whether anything changed.
            const eng::ObjRef kept = normal_appearance(widget);
            const std::string kept_bytes = stream_text(kept);
            page->regenerate_widget_appearance(i);

            // Looked up again from the page dictionary, so the checks read what the page holds
            // after regeneration and not through the earlier handle.
            eng::ObjRef fresh_widget = page->dict().get("Annots").at(i);
            eng::ObjRef fresh = normal_appearance(fresh_widget);
            if (fresh.is_null()) {
                restore_normal_appearance(*page, i, kept);
                ++counts.failed;
                log_debug("Widget appearance repair failed. page={}, annot={}, reason=missing_normal_appearance",
                          page_number, i);
                continue;
            }
            const std::string fresh_bytes = stream_text(fresh);
            const bool changed = fresh_bytes != kept_bytes;
            const AppearanceText p = widget_detail::parse_appearance_text(fresh_bytes);
            const MalformedAppearance m2 = analyze_malformed_appearance(fresh_widget, a.field_value);
            // A clean second analysis is not enough, because it also reports "not malformed" for a
            // stream it cannot parse or that shows no text. Those cases are ruled out here
            // separately.
            if (changed && p.parsed && p.has_text && !m2.malformed) {
                ++counts.repaired;
                log_debug("Widget appearance repaired. page={}, annot={}", page_number, i);
            } else {
                restore_normal_appearance(*page, i, kept);
                ++counts.failed;
                // The reasons are tried in order, so an unchanged stream is reported as such even
                // if it is still malformed. A new stream that breaks off after some text is logged
                // as malformed_after_rebuild.
                const char* reason = !changed ? "appearance_unchanged"
                                              : (p.has_text ? "malformed_after_rebuild" : "generated_text_missing");
                log_debug("Widget appearance repair failed. page={}, annot={}, reason={}", page_number, i, reason);
            }
        }
    } catch (const std::exception& e) {
        // An exception ends the work on this page only; the counts gathered so far are still
        // returned.
        log_debug("Widget appearance repair stopped. page={}, reason={}", page_number, e.what());
    }
    // Pages on which nothing malformed was found produce no summary.
    if (counts.malformed != 0 || counts.failed != 0) {
        log_debug("Widget appearance repair completed. page={}, inspected={}, malformed={}, repaired={}, failed={}",
                  page_number, counts.inspected, counts.malformed, counts.repaired, counts.failed);
    }
    return counts;
}

// ---------------------------------------------------------------------------------------------
// Suppression of synthetic widget appearances
// ---------------------------------------------------------------------------------------------
ScopedSyntheticWidgetSuppression::ScopedSyntheticWidgetSuppression(const eng::Page* page,
                                                                   const eng::Document* document) {
    if (page == nullptr || !page->is_loaded()) return;
    try {
        // Without a document from the caller, the one held by PDFManager is used.
        if (document == nullptr) document = PDFManager::get_document();
        if (document != nullptr) {
            eng::ObjRef form = document->catalog().get("AcroForm");
            eng::ObjRef need = form.kind() == eng::ObjKind::Dict ? form.get("NeedAppearances") : eng::ObjRef{};
            // Only a real boolean true counts; an absent key or one of another type reads as
            // false.
            need_appearances_ = need.kind() == eng::ObjKind::Bool && need.as_bool();
        }
        // When the document asks for appearances to be built, no widget is counted as hidden.
        if (need_appearances_) return;
        for (const eng::Annotation& a : page->annotations()) {
            if (a.subtype == "Widget" && !a.has_normal_appearance) ++hidden_;
        }
        // Active only if at least one widget on the page lacks a normal appearance.
        active_ = hidden_ > 0;
    } catch (const std::exception&) {
        active_ = false;
    }
}

// The option follows NeedAppearances alone. It is also set on pages where nothing was counted,
// where it has no widget to hide.
void ScopedSyntheticWidgetSuppression::apply(eng::RenderOptions& options) const {
    options.hide_widgets_without_appearance = !need_appearances_;
}

}  // namespace quarnel::base
