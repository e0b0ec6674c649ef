// Numbering options, the pattern table of the Latin collector (hand-written matchers), and the
// collectors of multibyte and English-word marker tokens.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_utils.h"
#include "lists/list_utils_internal.h"

namespace quarnel::utils {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Options

std::string NumberingOptions::defaultBulletChars() { return "•·▪◦–—*◉◎○●♦■▫✦✧→»›‣⁃※❖❥➤➔➣➢"; }

// Options for reading the numbering of lists. Fields not set here keep whatever NumberingOptions
// gives them, among them bullet_chars, line_start_only and allow_bracket_pairs, which the
// collectors below read. The format list holds no hex, Hebrew or Thai formats, although
// collectMultibyteTokens emits Hebrew and Thai candidates whatever the list says.
NumberingOptions MakeListNumberingOptions() {
    using namespace numfmt;
    NumberingOptions o;
    o.allow_all_formats = false;
    o.max_sequence_value = 100;
    o.max_value = 100;
    o.max_hex_value = 4096;
    o.max_script_value = 100;
    // Keeps buildPatterns from adding the hex matcher, which also hits words made of the letters a
    // to f, such as "add".
    o.enable_hex = false;
    o.single_line_check = false;
    o.require_delimiter_for_words = true;
    o.accept_sequence_neighbours = true;
    // Switches on isLikelyDateLikeDecimalLineStart, which returns false at once without it; the
    // two limits below are its window, both ends included.
    o.reject_years = true;
    o.year_min = 1900;
    o.year_max = 2100;
    o.drop_short_number_runs = true;
    o.large_number_min_value = 1000;
    o.large_number_min_run = 3;
    o.large_number_max_start_shift = 2;
    o.large_number_max_line_gap = 2;
    o.hex_requires_prefix = true;
    o.hex_prefix_chars = "0x#";
    o.enabled_formats.clear();
    for (LevelNumFmt f : {decimal,
                          decimalZero,
                          decimalEnclosedFullstop,
                          decimalEnclosedParen,
                          bullet,
                          decimalFullWidth,
                          decimalEnclosedCircle,
                          decimalEnclosedCircleChinese,
                          chineseCounting,
                          ideographTraditional,
                          ideographLegalTraditional,
                          upperRoman,
                          lowerRoman,
                          upperLetter,
                          lowerLetter,
                          ordinal,
                          cardinalText,
                          ordinalText,
                          chicago,
                          numberInDash,
                          arabicAlpha,
                          arabicAbjad,
                          hindiNumbers,
                          russianLower,
                          russianUpper,
                          ganada,
                          chosung})
        o.enabled_formats.insert(f);
    return o;
}

// ---------------------------------------------------------------------------------------------
// Pattern matchers. Each finds the leftmost match at or after `from` with the extent that the
// greedy pattern in its name gives; none of the patterns can match the empty string.

namespace {

// Returns p itself when there is no digit at p, which callers use as the sign that no number
// starts there.
std::size_t digitRunEnd(const std::string& t, std::size_t p) {
    while (p < t.size() && isAsciiDigit(byteAt(t, p))) ++p;
    return p;
}

// A maximal run of bytes of one class, at least `min_len` long.
template <class Pred>
bool findRun(const std::string& t, std::size_t from, std::size_t min_len, Pred pred, std::size_t& ms, std::size_t& me) {
    std::size_t p = from;
    while (p < t.size()) {
        if (!pred(byteAt(t, p))) {
            ++p;
            continue;
        }
        std::size_t e = p;
        while (e < t.size() && pred(byteAt(t, e))) ++e;
        if (e - p >= min_len) {
            ms = p;
            me = e;
            return true;
        }
        // A run that is too short has no longer one inside it, so it is skipped whole instead of
        // being tried again from its second byte.
        p = e;
    }
    return false;
}

// Tests only the letter, not the order: "IIVX" is matched as a run, and isValidUpperRoman,
// attached in buildPatterns, is there to judge the whole numeral.
bool isUpperRomanByte(unsigned char c) {
    return c == 'M' || c == 'D' || c == 'C' || c == 'L' || c == 'X' || c == 'V' || c == 'I';
}
bool isLowerRomanByte(unsigned char c) {
    return c == 'm' || c == 'd' || c == 'c' || c == 'l' || c == 'x' || c == 'v' || c == 'i';
}
bool isHexByte(unsigned char c) { return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// 0[0-9]+
bool findDecimalZero(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    // The pattern has no left boundary, so in "1005" the match is "005", starting at offset 1. The
    // loop ends one byte early because a match takes at least two.
    for (std::size_t p = from; p + 1 < t.size(); ++p) {
        if (t[p] == '0' && isAsciiDigit(byteAt(t, p + 1))) {
            ms = p;
            me = digitRunEnd(t, p + 1);
            return true;
        }
    }
    return false;
}
// [0-9]+
bool findDecimal(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    return findRun(t, from, 1, isAsciiDigit, ms, me);
}
// [MDCLXVI]+
bool findUpperRoman(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    return findRun(t, from, 1, isUpperRomanByte, ms, me);
}
// [mdclxvi]+
bool findLowerRoman(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    return findRun(t, from, 1, isLowerRomanByte, ms, me);
}
// [A-Z]
bool findUpperLetter(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    for (std::size_t p = from; p < t.size(); ++p)
        if (isAsciiUpper(byteAt(t, p))) {
            ms = p;
            me = p + 1;
            return true;
        }
    return false;
}
// [a-z]
bool findLowerLetter(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    for (std::size_t p = from; p < t.size(); ++p)
        if (isAsciiLower(byteAt(t, p))) {
            ms = p;
            me = p + 1;
            return true;
        }
    return false;
}
// [0-9]+(st|nd|rd|th)
bool findOrdinal(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    std::size_t p = from;
    std::size_t s = 0, e = 0;
    // Only the full run has to be tried against the suffix, as a shorter one would be followed by
    // a digit. In "12 21st" the run 12 fails, the search resumes behind it and finds "21st". The
    // suffix has to be lower case and is not compared with the number, so "1th" matches too.
    while (findRun(t, p, 1, isAsciiDigit, s, e)) {
        if (e + 2 <= t.size()) {
            std::string_view suf(t.data() + e, 2);
            if (suf == "st" || suf == "nd" || suf == "rd" || suf == "th") {
                ms = s;
                me = e + 2;
                return true;
            }
        }
        p = e;
    }
    return false;
}
// -[0-9]+-
bool findNumberInDash(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    for (std::size_t p = from; p < t.size(); ++p) {
        if (t[p] != '-') continue;
        std::size_t e = digitRunEnd(t, p + 1);
        if (e > p + 1 && e < t.size() && t[e] == '-') {
            ms = p;
            me = e + 1;
            return true;
        }
    }
    return false;
}
std::size_t spaceRunEnd(const std::string& t, std::size_t p) {
    while (p < t.size() && isSpaceByte(byteAt(t, p))) ++p;
    return p;
}
// From a digit at p: [0-9]+(?:\s+[0-9]+)*\s*\)  -> end of the match, or npos. On failure
// `stop` receives where the scan stopped: every start between p and there fails the same way.
std::size_t matchDigitGroupsToParen(const std::string& t, std::size_t p, std::size_t* stop = nullptr) {
    // For "1 2 )" from offset 0, e becomes 1, then 3 after the second group, and the parenthesis
    // at offset 4 gives the result 5. When p is not on a digit the result is npos at once, which
    // findEnclosedParen relies on for "( )".
    std::size_t e = digitRunEnd(t, p);
    if (stop) *stop = e;
    if (e == p) return std::string::npos;
    for (;;) {
        std::size_t s = spaceRunEnd(t, e);
        if (s > e && s < t.size() && isAsciiDigit(byteAt(t, s))) {
            e = digitRunEnd(t, s);
            if (stop) *stop = e;
            continue;
        }
        if (s < t.size() && t[s] == ')') return s + 1;
        return std::string::npos;
    }
}
// \(\s*[0-9]+(?:\s+[0-9]+)*\s*\)
bool findEnclosedParen(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    for (std::size_t p = from; p < t.size(); ++p) {
        if (t[p] != '(') continue;
        // A failed opener moves the search on by one byte only, so "((3)" still gives "(3)".
        std::size_t e = matchDigitGroupsToParen(t, spaceRunEnd(t, p + 1));
        if (e != std::string::npos) {
            ms = p;
            me = e;
            return true;
        }
    }
    return false;
}
// [0-9]+(?:\s+[0-9]+)*\s*\)
bool findEnclosedParen2(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    std::size_t p = from;
    while (p < t.size()) {
        if (!isAsciiDigit(byteAt(t, p))) {
            ++p;
            continue;
        }
        // Going on from stop keeps a long row of numbers without a closing parenthesis from being
        // scanned again from each digit in it.
        std::size_t stop = p;
        std::size_t e = matchDigitGroupsToParen(t, p, &stop);
        if (e != std::string::npos) {
            ms = p;
            me = e;
            return true;
        }
        // Any later start up to the end of the scanned groups fails at the same place.
        p = std::max(stop, p + 1);
    }
    return false;
}
// [0-9]+\.
bool findDecimalFullstop(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    std::size_t p = from;
    std::size_t s = 0, e = 0;
    while (findRun(t, p, 1, isAsciiDigit, s, e)) {
        if (e < t.size() && t[e] == '.') {
            ms = s;
            me = e + 1;
            return true;
        }
        p = e;
    }
    return false;
}
// [0-9A-Fa-f]{2,}
bool findHex(const std::string& t, std::size_t from, std::size_t& ms, std::size_t& me) {
    return findRun(t, from, 2, isHexByte, ms, me);
}

// These constants live as long as the program, so buildPatterns can hand out plain pointers to
// them. The text and the function of a pair describe the same pattern and have to be changed
// together.
const NumberingPattern kDecimalZero{"0[0-9]+", findDecimalZero};
const NumberingPattern kDecimal{"[0-9]+", findDecimal};
const NumberingPattern kUpperRoman{"[MDCLXVI]+", findUpperRoman};
const NumberingPattern kLowerRoman{"[mdclxvi]+", findLowerRoman};
const NumberingPattern kUpperLetter{"[A-Z]", findUpperLetter};
const NumberingPattern kLowerLetter{"[a-z]", findLowerLetter};
const NumberingPattern kOrdinal{"[0-9]+(st|nd|rd|th)", findOrdinal};
const NumberingPattern kNumberInDash{"-[0-9]+-", findNumberInDash};
const NumberingPattern kDecimalEnclosedParen{"\\(\\s*[0-9]+(?:\\s+[0-9]+)*\\s*\\)", findEnclosedParen};
const NumberingPattern kDecimalEnclosedParen2{"[0-9]+(?:\\s+[0-9]+)*\\s*\\)", findEnclosedParen2};
const NumberingPattern kDecimalFullstop{"[0-9]+\\.", findDecimalFullstop};
const NumberingPattern kHex{"[0-9A-Fa-f]{2,}", findHex};

// findHex also matches plain digits such as "12"; this asks for at least one letter, so "1F"
// passes and "12" is left to the decimal pattern.
bool hexValidator(const std::string& s) {
    if (s.empty()) return false;
    bool all_digits = true;
    bool has_letter = false;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!isAsciiDigit(u)) all_digits = false;
        if ((u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')) has_letter = true;
    }
    return !all_digits && has_letter;
}

}  // namespace

// Lists the patterns with their format, a number and, where the matcher accepts too much, a
// validator for the matched text. The patterns overlap: "05" fits decimalZero and decimal, "C"
// fits upperRoman and upperLetter, so one stretch of text can match in several rows, and the
// number differs in every row. options may be null, which leaves out hex.
std::vector<PatternSpec> buildPatterns(const NumberingOptions* options) {
    using namespace numfmt;
    std::vector<PatternSpec> p;
    p.reserve(16);
    p.push_back({decimalZero, &kDecimalZero, 90, nullptr});
    p.push_back({decimal, &kDecimal, 80, nullptr});
    p.push_back({upperRoman, &kUpperRoman, 70, isValidUpperRoman});
    p.push_back({lowerRoman, &kLowerRoman, 69, isValidLowerRoman});
    p.push_back({upperLetter, &kUpperLetter, 60, nullptr});
    p.push_back({lowerLetter, &kLowerLetter, 59, nullptr});
    p.push_back({ordinal, &kOrdinal, 65, nullptr});
    p.push_back({numberInDash, &kNumberInDash, 64, nullptr});
    // Two rows share one format: the first wants both parentheses, the second only the closing
    // one. The second also matches the "5)" inside "(5)" and carries the lower number.
    p.push_back({decimalEnclosedParen, &kDecimalEnclosedParen, 82, nullptr});
    p.push_back({decimalEnclosedParen, &kDecimalEnclosedParen2, 81, nullptr});
    p.push_back({decimalEnclosedFullstop, &kDecimalFullstop, 62, nullptr});
    if (options && options->enable_hex) p.push_back({hex, &kHex, 55, hexValidator});
    return p;
}

// ---------------------------------------------------------------------------------------------
// Multibyte tokens

namespace {

// Decodes the character at p when it is a complete, well-formed sequence of exactly `len` bytes.
bool decodeAt(const std::string& t, std::size_t p, std::size_t len, uint32_t& cp) {
    // The bounds test comes before the read of the lead byte, whose announced length must be
    // exactly len. cp may be overwritten even when the result is false, so it counts only on true.
    if (p + len > t.size() || leadLen(byteAt(t, p)) != len) return false;
    unsigned char c = byteAt(t, p);
    if (len == 1) {
        cp = c;
        return c < 0x80;
    }
    // Keeps the payload bits of the lead byte; each following byte adds six more. E4 B8 80 gives
    // 0x4, then 0x138, then 0x4E00.
    cp = (len == 2) ? (c & 0x1F) : (len == 3) ? (c & 0x0F) : (c & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char cc = byteAt(t, p + i);
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    return true;
}

bool isZhDigit(uint32_t cp) {
    switch (cp) {
        case 0x96F6:
        case 0x3007:
        case 0x4E00:
        case 0x4E8C:
        case 0x4E09:
        case 0x56DB:
        case 0x4E94:
        case 0x516D:
        case 0x4E03:
        case 0x516B:
        case 0x4E5D:
        case 0x58F9:
        case 0x8D30:
        case 0x8CB3:
        case 0x53C1:
        case 0x53C3:
        case 0x8086:
        case 0x4F0D:
        case 0x9646:
        case 0x9678:
        case 0x67D2:
        case 0x634C:
        case 0x7396:
            return true;
        default:
            return false;
    }
}
bool isZhUnit(uint32_t cp) {
    return cp == 0x5341 || cp == 0x62FE || cp == 0x767E || cp == 0x4F70 || cp == 0x5343 || cp == 0x4EDF;
}
// A subset of isZhDigit and isZhUnit: isCjkNumeralAt asks those two first, so a code point added
// only here would have no effect there.
bool isLegalNumeral(uint32_t cp) {
    switch (cp) {
        case 0x58F9:
        case 0x8D30:
        case 0x8CB3:
        case 0x53C1:
        case 0x53C3:
        case 0x8086:
        case 0x4F0D:
        case 0x9646:
        case 0x9678:
        case 0x67D2:
        case 0x634C:
        case 0x7396:
        case 0x62FE:
        case 0x4F70:
        case 0x4EDF:
            return true;
        default:
            return false;
    }
}
// Tests for exactly three bytes, the UTF-8 length of all code points in the numeral tables above,
// which lets callers step by 3. legal is written only on success.
bool isCjkNumeralAt(const std::string& t, std::size_t p, bool* legal = nullptr) {
    uint32_t cp = 0;
    if (!decodeAt(t, p, 3, cp)) return false;
    if (!isZhDigit(cp) && !isZhUnit(cp)) return false;
    if (legal) *legal = isLegalNumeral(cp);
    return true;
}
bool isArabicAlphaLetter(uint32_t cp) {
    return (cp >= 0x0627 && cp <= 0x063A && cp != 0x0629) || (cp >= 0x0641 && cp <= 0x0648) || cp == 0x064A;
}
// A list rather than a range, since syllables that lie between these, such as U+AE4C, do not
// count.
bool isGanada(uint32_t cp) {
    switch (cp) {
        case 0xAC00:
        case 0xB098:
        case 0xB2E4:
        case 0xB77C:
        case 0xB9C8:
        case 0xBC14:
        case 0xC0AC:
        case 0xC544:
        case 0xC790:
        case 0xCC28:
        case 0xCE74:
        case 0xD0C0:
        case 0xD30C:
        case 0xD558:
            return true;
        default:
            return false;
    }
}
bool isChosung(uint32_t cp) {
    switch (cp) {
        case 0x3131:
        case 0x3134:
        case 0x3137:
        case 0x3139:
        case 0x3141:
        case 0x3142:
        case 0x3145:
        case 0x3147:
        case 0x3148:
        case 0x314A:
        case 0x314B:
        case 0x314C:
        case 0x314D:
        case 0x314E:
            return true;
        default:
            return false;
    }
}
// Of the 27 code points in the range, the five left out are the final forms, which leaves 22
// letters.
bool isHebrewLetter(uint32_t cp) {
    if (cp < 0x05D0 || cp > 0x05EA) return false;
    return cp != 0x05DA && cp != 0x05DD && cp != 0x05DF && cp != 0x05E3 && cp != 0x05E5;
}

// start and end are byte offsets into the text, end exclusive. The token need not be that same
// stretch: step 7 below leaves the full stop out of it. value is set to -1 because the collectors
// here do not work out what the numeral means.
Candidate makeCand(LevelNumFmt f, std::size_t s, std::size_t e, int32_t score, std::string token,
                   bool self_delimited = false) {
    Candidate c;
    c.format = f;
    c.start = s;
    c.end = e;
    c.score = score;
    c.token = std::move(token);
    c.self_delimited = self_delimited;
    c.value = -1;
    return c;
}

// Every occurrence of `needle`, non-overlapping, left to right.
template <class F>
void forEachOccurrence(const std::string& t, std::string_view needle, F&& f) {
    // An empty needle would be found without ever moving p, so the loop below would not end.
    if (needle.empty()) return;
    std::size_t p = 0;
    while ((p = t.find(needle, p)) != std::string::npos) {
        f(p);
        p += needle.size();
    }
}

// Views into string literals and into the options' bullet characters, which outlive the call.
std::vector<std::string_view> buildBulletList(const NumberingOptions* options) {
    std::vector<std::string_view> list = {"•", "●", "◦", "▪", "·", "*", "-"};
    if (options && !options->bullet_chars.empty())
        forEachChar(options->bullet_chars, [&](std::string_view ch) { list.push_back(ch); });
    // A half-width form is added only when its base is already in the list: "○" in bullet_chars
    // brings in "￮". None of the seven fixed bullets is a base, so without options nothing is
    // added here.
    static const std::pair<std::string_view, std::string_view> kHalfWidth[] = {
        {"│", "￨"}, {"←", "￩"}, {"↑", "￪"}, {"→", "￫"}, {"↓", "￬"}, {"■", "￭"}, {"○", "￮"}};
    auto has = [&](std::string_view s) { return std::find(list.begin(), list.end(), s) != list.end(); };
    for (const auto& [base, half] : kHalfWidth)
        if (has(base) && !has(half)) list.push_back(half);
    return list;
}

// Which byte values occur in a text: lets the searches skip needles that cannot occur.
struct BytePresence {
    // A false from mayContain proves that the needle is absent; a true proves nothing, since the
    // bytes may come from different characters. "①" is E2 91 A0, so a text without the byte 91
    // needs no search for it.
    bool present[256] = {};
    explicit BytePresence(const std::string& t) {
        for (char c : t) present[static_cast<unsigned char>(c)] = true;
    }
    bool mayContain(std::string_view s) const {
        for (char c : s)
            if (!present[static_cast<unsigned char>(c)]) return false;
        return !s.empty();
    }
};

// Accepts a position with nothing but blanks between it and the start of its line. The newline is
// tested ahead of isSpaceByte so that the walk back stops there instead of judging the line above.
// The bullet in "a • b" fails here and passes simpleLeftOk.
bool strictLeftOk(const std::string& t, std::size_t p) {
    while (p > 0) {
        unsigned char c = byteAt(t, p - 1);
        if (c == '\n') return true;
        if (!isSpaceByte(c)) return false;
        --p;
    }
    return true;
}
bool simpleLeftOk(const std::string& t, std::size_t p) { return p == 0 || isSpaceByte(byteAt(t, p - 1)); }
// With a blank or the end demanded on the right, "- item" can give a bullet while "-5" and
// "*bold*" cannot.
bool rightOk(const std::string& t, std::size_t e) { return e == t.size() || isSpaceByte(byteAt(t, e)); }

// Numbers in brackets whose opener ends at `j`: scans the inside and emits a candidate when a
// closer follows. Returns the position to continue at, or npos when nothing was found.
std::size_t scanBracketNumber(const std::string& t, std::size_t j, std::vector<Candidate>& out) {
    // For "(12)" with j at 1, the scan stops at 3, the candidate covers 1 to 3 with token "12",
    // and the result is 4, behind the closer. The brackets stay outside the candidate, while
    // blanks inside them stay in its token. Opener and closer may differ in width, as in "(1）".
    const std::size_t n = t.size();
    const std::size_t begin = j;
    bool digit = false, numeral = false, legal = false;
    while (j < n) {
        unsigned char c = byteAt(t, j);
        bool leg = false;
        if (c <= 0x20) {
            ++j;
        } else if (j + 2 < n && isIdeoSpaceAt(t, j)) {
            j += 3;
        } else if (isAsciiDigit(c)) {
            ++j;
            digit = true;
        } else if (j + 2 < n && isFullWidthDigitAt(t, j, nullptr)) {
            j += 3;
            digit = true;
        } else if (j + 2 < n && isCjkNumeralAt(t, j, &leg)) {
            numeral = true;
            if (leg) legal = true;
            j += 3;
        } else {
            break;
        }
    }
    std::size_t closer = 0;
    if (j < n && t[j] == ')')
        closer = 1;
    else if (j + 2 < n && hasAt(t, j, "）"))
        closer = 3;
    // At least one ASCII or full-width digit is needed. "(十)" gives npos here, and its numeral is
    // picked up by step 10 of collectMultibyteTokens without the brackets.
    if (!digit || closer == 0) return std::string::npos;
    LevelNumFmt f =
        !numeral ? numfmt::decimalEnclosedParen : (legal ? numfmt::ideographLegalTraditional : numfmt::chineseCounting);
    out.push_back(makeCand(f, begin, j, 82, t.substr(begin, j - begin)));
    return j + closer;
}

}  // namespace

// Runs independent passes over the whole text and appends to out, which is neither cleared nor
// sorted: candidates come in order of pass, not of position, and several can cover the same bytes.
// The options influence only the bullets; no pass looks at enabled_formats or at what another has
// found.
void collectMultibyteTokens(const std::string& text, std::vector<Candidate>& out, const NumberingOptions* options) {
    using namespace numfmt;
    const std::string& t = text;
    const std::size_t n = t.size();
    if (n == 0) return;
    const BytePresence bytes(t);

    // 1. Circled digits.
    static const std::string_view kCircled[] = {"①", "②", "③", "④", "⑤", "⑥", "⑦", "⑧", "⑨", "⑩",
                                                "⑪", "⑫", "⑬", "⑭", "⑮", "⑯", "⑰", "⑱", "⑲", "⑳"};
    for (std::string_view c : kCircled)
        if (bytes.mayContain(c))
            forEachOccurrence(t, c, [&](std::size_t p) {
                out.push_back(makeCand(decimalEnclosedCircle, p, p + 3, 58, std::string(c)));
            });

    // 2. Full-width digit runs.
    for (std::size_t i = 0; i < n;) {
        if (isFullWidthDigitAt(t, i, nullptr)) {
            std::size_t e = i;
            while (isFullWidthDigitAt(t, e, nullptr)) e += 3;
            out.push_back(makeCand(decimalFullWidth, i, e, 57, t.substr(i, e - i)));
            i = e;
        } else {
            // Single-byte steps cannot give a false hit inside a character: in well-formed UTF-8
            // the lead byte EF does not occur as a continuation byte.
            ++i;
        }
    }

    // 3. Parenthesised ideographs.
    static const std::string_view kZhCirc[] = {"㈠", "㈡", "㈢", "㈣", "㈤", "㈥", "㈦", "㈧", "㈨", "㈩"};
    for (std::string_view c : kZhCirc)
        if (bytes.mayContain(c))
            forEachOccurrence(t, c, [&](std::size_t p) {
                out.push_back(makeCand(decimalEnclosedCircleChinese, p, p + 3, 58, std::string(c)));
            });

    // 4. Roman numeral characters.
    auto romanCase = [&](std::size_t i) -> int {  // 1 upper, 2 lower, 0 none
        // U+2160 to U+216B and U+2170 to U+217B, the upper and lower forms, are three bytes
        // starting with E2 85. The bounds test also ends the run loop below, as a position at the
        // end of the text yields 0.
        if (!(i + 2 < n) || byteAt(t, i) != 0xE2 || byteAt(t, i + 1) != 0x85) return 0;
        unsigned char c = byteAt(t, i + 2);
        if (c >= 0xA0 && c <= 0xAB) return 1;
        if (c >= 0xB0 && c <= 0xBB) return 2;
        return 0;
    };
    for (std::size_t i = 0; i < n;) {
        int rc = romanCase(i);
        if (rc == 0) {
            ++i;
            continue;
        }
        // A change of case ends the run, so "Ⅰⅰ" gives two candidates of different formats.
        std::size_t e = i + 3;
        while (romanCase(e) == rc) e += 3;
        out.push_back(makeCand(rc == 1 ? upperRoman : lowerRoman, i, e, 71, t.substr(i, e - i)));
        i = e;
    }

    // 5. Numbers in full-width parentheses.
    if (n > 0) {
        for (std::size_t i = 0; i < n;) {
            if (i + 2 < n && hasAt(t, i, "（")) {
                std::size_t next = scanBracketNumber(t, i + 3, out);
                // After a hit the search continues behind the closer; after a miss it goes on at
                // the next byte, so an opener nested right behind this one still gets its turn.
                i = (next != std::string::npos) ? next : i + 1;
            } else {
                ++i;
            }
        }
    }

    // 6. Numbers in ASCII parentheses.
    for (std::size_t i = 0; i < n;) {
        if (t[i] == '(') {
            std::size_t next = scanBracketNumber(t, i + 1, out);
            i = (next != std::string::npos) ? next : i + 1;
        } else {
            ++i;
        }
    }

    // 7. ASCII digits followed by a full-width full stop.
    for (std::size_t i = 0; i < n;) {
        if (!isAsciiDigit(byteAt(t, i))) {
            ++i;
            continue;
        }
        // For "3．" the candidate ends at offset 4, behind the stop, but its token is only "3";
        // self_delimited is set in this pass alone.
        std::size_t r = digitRunEnd(t, i);
        if (r + 2 < n && isFullWidthDotAt(t, r))
            out.push_back(makeCand(decimalEnclosedFullstop, i, r + 3, 62, t.substr(i, r - i), true));
        i = r;
    }

    // 8. Bullet symbols; 9. bullets in bracket pairs.
    const std::vector<std::string_view> bullets = buildBulletList(options);
    // Without options this pass takes a bullet after any blank, whereas the bracket pass below
    // then wants it at the start of a line.
    const bool strict8 = options && options->line_start_only;
    for (std::string_view b : bullets) {
        if (!bytes.mayContain(b)) continue;
        forEachOccurrence(t, b, [&](std::size_t p) {
            bool left = strict8 ? strictLeftOk(t, p) : simpleLeftOk(t, p);
            if (left && rightOk(t, p + b.size())) out.push_back(makeCand(bullet, p, p + b.size(), 75, std::string(b)));
        });
    }
    if (!options || options->allow_bracket_pairs) {
        static const std::pair<std::string_view, std::string_view> kPairs[] = {{"(", ")"},   {"（", "）"}, {"[", "]"},
                                                                               {"【", "】"}, {"{", "}"},   {"<", ">"}};
        const bool strict9 = !options || options->line_start_only;
        std::string needle;
        for (std::string_view b : bullets) {
            if (!bytes.mayContain(b)) continue;
            for (const auto& [open, close] : kPairs) {
                if (!bytes.mayContain(open) || !bytes.mayContain(close)) continue;
                // Joins opener, bullet and closer into one needle, such as "[•]", and the token
                // keeps the brackets. Pass 8 does not report the same bullet, since the opener
                // next to it is no blank.
                needle.assign(open).append(b).append(close);
                forEachOccurrence(t, needle, [&](std::size_t p) {
                    bool left = strict9 ? strictLeftOk(t, p) : simpleLeftOk(t, p);
                    if (left && rightOk(t, p + needle.size()))
                        out.push_back(makeCand(bullet, p, p + needle.size(), 76, needle));
                });
            }
        }
    }

    // 10. CJK numeral runs.
    for (std::size_t p = 0; p < n;) {
        bool legal = false;
        if (isCjkNumeralAt(t, p, &legal)) {
            std::size_t e = p + 3;
            bool l2 = false;
            while (isCjkNumeralAt(t, e, &l2)) {
                // One numeral from isLegalNumeral marks the whole run, whatever the others are.
                legal = legal || l2;
                e += 3;
            }
            out.push_back(makeCand(legal ? ideographLegalTraditional : chineseCounting, p, e, 56, t.substr(p, e - p)));
            p = e;
        } else {
            p += charLenAt(t, p);
        }
    }

    // 11. Arabic-Indic digit runs.
    auto arabicDigitAt = [&](std::size_t i) {
        // U+0660 to U+0669, two bytes each. These runs get the same arabicAlpha format as the
        // letters of the next pass, with a score of 81 against 65.
        return i + 1 < n && byteAt(t, i) == 0xD9 && byteAt(t, i + 1) >= 0xA0 && byteAt(t, i + 1) <= 0xA9;
    };
    for (std::size_t i = 0; i + 1 < n;) {
        if (arabicDigitAt(i)) {
            std::size_t e = i;
            while (arabicDigitAt(e)) e += 2;
            out.push_back(makeCand(arabicAlpha, i, e, 81, t.substr(i, e - i)));
            i = e;
        } else {
            ++i;
        }
    }

    // 12. Arabic letters (two readings each).
    for (std::size_t p = 0; p < n;) {
        uint32_t cp = 0;
        if (decodeAt(t, p, 2, cp) && isArabicAlphaLetter(cp)) {
            // Each letter is a candidate by itself, not part of a run. Both readings cover the
            // same two bytes, and arabicAbjad scores a point higher.
            out.push_back(makeCand(arabicAbjad, p, p + 2, 66, t.substr(p, 2)));
            out.push_back(makeCand(arabicAlpha, p, p + 2, 65, t.substr(p, 2)));
        }
        p += charLenAt(t, p);
    }

    // 13, 14. Devanagari and Thai digit runs; 15. Thai letters.
    auto threeByteRuns = [&](unsigned char b1, unsigned char lo, unsigned char hi, LevelNumFmt f) {
        // The scripts share the lead byte E0, so the second byte picks the block and the third the
        // digit: E0 A5 A6 to AF are the Devanagari digits U+0966 to U+096F, E0 B9 90 to 99 the
        // Thai ones.
        auto at = [&](std::size_t i) {
            return i + 2 < n && byteAt(t, i) == 0xE0 && byteAt(t, i + 1) == b1 && byteAt(t, i + 2) >= lo &&
                   byteAt(t, i + 2) <= hi;
        };
        for (std::size_t i = 0; i + 2 < n;) {
            if (at(i)) {
                std::size_t e = i;
                while (at(e)) e += 3;
                out.push_back(makeCand(f, i, e, 58, t.substr(i, e - i)));
                i = e;
            } else {
                ++i;
            }
        }
    };
    if (n >= 3) {
        threeByteRuns(0xA5, 0xA6, 0xAF, hindiNumbers);
        threeByteRuns(0xB9, 0x90, 0x99, thaiNumbers);
        for (std::size_t i = 0; i + 2 < n; ++i)
            if (byteAt(t, i) == 0xE0 && byteAt(t, i + 1) == 0xB8 && byteAt(t, i + 2) >= 0x81 &&
                byteAt(t, i + 2) <= 0xAE)
                out.push_back(makeCand(thaiLetters, i, i + 3, 54, t.substr(i, 3)));
    }

    // 16. Hangul; 17. Hebrew; 18. Cyrillic.
    for (std::size_t p = 0; p < n;) {
        std::size_t len = charLenAt(t, p);
        uint32_t cp = 0;
        if (len == 3 && decodeAt(t, p, 3, cp)) {
            if (isGanada(cp)) out.push_back(makeCand(ganada, p, p + 3, 53, t.substr(p, 3)));
            if (isChosung(cp)) out.push_back(makeCand(chosung, p, p + 3, 52, t.substr(p, 3)));
        }
        p += len;
    }
    for (std::size_t p = 0; p < n;) {
        std::size_t len = charLenAt(t, p);
        uint32_t cp = 0;
        if (len == 2 && decodeAt(t, p, 2, cp) && isHebrewLetter(cp)) {
            // Both Hebrew formats are offered for the same letter, hebrew1 one point ahead;
            // nothing here chooses between them.
            out.push_back(makeCand(hebrew1, p, p + 2, 51, t.substr(p, 2)));
            out.push_back(makeCand(hebrew2, p, p + 2, 50, t.substr(p, 2)));
        }
        p += len;
    }
    for (std::size_t p = 0; p < n;) {
        std::size_t len = charLenAt(t, p);
        uint32_t cp = 0;
        if (len == 2 && decodeAt(t, p, 2, cp)) {
            // The two ranges hold 32 letters each. U+0451 and U+0401 lie outside them and give no
            // candidate.
            if (cp >= 0x0430 && cp <= 0x044F)
                out.push_back(makeCand(russianLower, p, p + 2, 49, t.substr(p, 2)));
            else if (cp >= 0x0410 && cp <= 0x042F)
                out.push_back(makeCand(russianUpper, p, p + 2, 49, t.substr(p, 2)));
        }
        p += len;
    }
}

// Takes maximal runs of ASCII letters and looks each up in lower case. The case of the word then
// decides the format: "One" and "First" become chicago, "one" cardinalText, "first" ordinalText,
// while "ONE" and "oNE" give nothing. A run has to equal an entry in full, so "someone" is no hit,
// but "twenty-one" gives two candidates, one on each side of the hyphen.
void collectEnglishWordTokens(const std::string& text, std::vector<Candidate>& out) {
    static const std::string_view kCardinal[] = {"one",     "two",       "three",    "four",     "five",
                                                 "six",     "seven",     "eight",    "nine",     "ten",
                                                 "eleven",  "twelve",    "thirteen", "fourteen", "fifteen",
                                                 "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
    // Hides the NumberingPattern of the same name inside this function.
    static const std::string_view kOrdinal[] = {"first",     "second",      "third",      "fourth",     "fifth",
                                                "sixth",     "seventh",     "eighth",     "ninth",      "tenth",
                                                "eleventh",  "twelfth",     "thirteenth", "fourteenth", "fifteenth",
                                                "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
    auto in = [](const auto& table, const std::string& w) {
        for (std::string_view s : table)
            if (s == w) return true;
        return false;
    };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (!isAsciiLetter(byteAt(text, i))) {
            ++i;
            continue;
        }
        std::size_t e = i;
        while (e < n && isAsciiLetter(byteAt(text, e))) ++e;
        if (e - i <= 11) {  // the longest number word has eleven letters
            std::string word = text.substr(i, e - i);
            std::string lower = word;
            bool all_lower = true;
            bool rest_lower = true;
            for (std::size_t k = 0; k < lower.size(); ++k) {
                if (!isAsciiLower(byteAt(word, k))) {
                    all_lower = false;
                    if (k > 0) rest_lower = false;
                }
                lower[k] = asciiLower(lower[k]);
            }
            const bool capitalised = isAsciiUpper(byteAt(word, 0)) && rest_lower;
            const bool cardinal = in(kCardinal, lower);
            if (cardinal || in(kOrdinal, lower)) {
                if (capitalised)
                    out.push_back(makeCand(numfmt::chicago, i, e, 62, word));
                else if (all_lower)
                    out.push_back(makeCand(cardinal ? numfmt::cardinalText : numfmt::ordinalText, i, e, 61, word));
            }
        }
        i = e;
    }
}

}  // namespace quarnel::utils
