// Text routines of numbering detection, dotted numbers, and the quantity and date tests that keep
// numbers of running prose from being read as list numbers.

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_set>
#include <vector>

#include "lists/list_utils.h"
#include "lists/list_utils_internal.h"

namespace quarnel::utils {

using namespace detail;

namespace detail {

// Accepts plain ASCII digits only: an empty view, a sign, a blank or a value above INT_MAX gives
// false, and value is then left untouched.
bool asciiDigitsToInt(std::string_view digits, int& value) {
    if (digits.empty()) return false;
    long long v = 0;
    for (char c : digits) {
        if (!isAsciiDigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + (c - '0');
        // Testing after each digit keeps v at INT_MAX or below before the next step, so v * 10 + 9
        // fits a long long however long the input is.
        if (v > INT_MAX) return false;
    }
    value = static_cast<int>(v);
    return true;
}

}  // namespace detail

void skipSpaces(const std::string& text, std::size_t& pos) {
    while (pos < text.size()) {
        std::size_t n = blankLenAt(text, pos);
        if (n == 0) break;
        pos += n;
    }
}

// U+FF10 to U+FF19 are the bytes EF BC 90 to EF BC 99, so the last byte minus 0x90 is the digit.
// value may be null and is written only on success.
bool isFullWidthDigitAt(const std::string& text, std::size_t pos, int* value) {
    if (!(pos + 2 < text.size())) return false;
    if (byteAt(text, pos) != 0xEF || byteAt(text, pos + 1) != 0xBC) return false;
    unsigned char c = byteAt(text, pos + 2);
    if (c < 0x90 || c > 0x99) return false;
    if (value) *value = c - 0x90;
    return true;
}

bool isFullWidthDotAt(const std::string& text, std::size_t pos) {
    return pos + 2 < text.size() && byteAt(text, pos) == 0xEF && byteAt(text, pos + 1) == 0xBC &&
           byteAt(text, pos + 2) == 0x8E;
}

// Rewrites a number token in ASCII without blanks: "１．２" becomes "1.2". Other characters are
// copied byte by byte, so a stray letter survives for the caller to notice.
std::string normalizeDottedTokenAscii(const std::string& token) {
    std::string out;
    out.reserve(token.size());
    std::size_t p = 0;
    while (p < token.size()) {
        unsigned char c = byteAt(token, p);
        if (c <= 0x20) {
            ++p;
            continue;
        }
        if (isFullWidthDotAt(token, p)) {
            out.push_back('.');
            p += 3;
            continue;
        }
        if (isIdeoSpaceAt(token, p)) {
            p += 3;
            continue;
        }
        int d = 0;
        if (isFullWidthDigitAt(token, p, &d)) {
            out.push_back(static_cast<char>('0' + d));
            p += 3;
            continue;
        }
        out.push_back(static_cast<char>(c));
        ++p;
    }
    return out;
}

// Splits a leading dotted number into its segments: "1.2.3 Title" gives 1, 2, 3, and "1.2." gives
// 1, 2. The scan ends at the first character that is no digit, dot or blank. A dot without digits
// before it, as in ".5" or "1..2", gives false, and so does a single segment such as "5.".
bool parseDottedDecimalSegments(const std::string& text, std::vector<int>& segments) {
    segments.clear();
    std::size_t p = firstNonBlank(text);
    long long value = 0;
    bool have_digits = false;
    bool seen_dot = false;
    // Appends one digit; a segment beyond the 32-bit range makes the number unreadable.
    auto add_digit = [&](int d) {
        value = value * 10 + d;
        return value <= INT_MAX;
    };
    while (p < text.size()) {
        unsigned char c = byteAt(text, p);
        int fw = 0;
        if (isAsciiDigit(c)) {
            if (!add_digit(c - '0')) return false;
            have_digits = true;
            p += 1;
        } else if (isFullWidthDigitAt(text, p, &fw)) {
            if (!add_digit(fw)) return false;
            have_digits = true;
            p += 3;
        } else if (c == '.' || isFullWidthDotAt(text, p)) {
            if (!have_digits) return false;
            segments.push_back(static_cast<int>(value));
            seen_dot = true;
            value = 0;
            have_digits = false;
            p += (c == '.') ? 1 : 3;
            skipSpaces(text, p);
        } else if (blankLenAt(text, p) > 0) {
            skipSpaces(text, p);
        } else {
            break;
        }
    }
    if (have_digits) segments.push_back(static_cast<int>(value));
    return seen_dot && segments.size() >= 2;
}

std::vector<int> parseDottedNumberingSegments(const std::string& text) {
    std::vector<int> segments;
    // parseDottedDecimalSegments can fail with segments already stored, as for "5"; clearing them
    // makes an empty vector the one sign of failure.
    if (!parseDottedDecimalSegments(text, segments)) segments.clear();
    return segments;
}

bool startsWithUtf8(const std::string& text, std::size_t pos, const std::string& prefix) {
    // Has to come first: with pos past the end, the unsigned subtraction below would wrap around
    // and compare would throw.
    if (pos > text.size()) return false;
    return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------------------------
// Quantity test

namespace {

// Entries have to be lower-case ASCII, since isLikelyUnitToken lowers the word before the lookup.
// Plurals are listed too because the general plural rule applies only when the caller allows it.
const std::unordered_set<std::string>& unitWords() {
    static const std::unordered_set<std::string> units = {
        "mp",         "ghz",         "mhz",    "khz",    "hz",      "gb",       "mb",       "kb",        "tb",
        "kg",         "mg",          "g",      "km",     "cm",      "mm",       "m",        "mah",       "wh",
        "w",          "v",           "cup",    "cups",   "c",       "tsp",      "teaspoon", "teaspoons", "tbsp",
        "tablespoon", "tablespoons", "oz",     "ounce",  "ounces",  "lb",       "lbs",      "pound",     "pounds",
        "ml",         "l",           "liter",  "liters", "litre",   "litres",   "pt",       "pint",      "pints",
        "qt",         "quart",       "quarts", "gal",    "gallon",  "gallons",  "inch",     "inches",    "egg",
        "eggs",       "stick",       "sticks", "clove",  "cloves",  "pinch",    "pinches",  "dash",      "dashes",
        "can",        "cans",        "pack",   "packs",  "package", "packages", "packet",   "packets",   "slice",
        "slices",     "piece",       "pieces", "whole"};
    return units;
}

// With allow_plural, a word outside the table passes when it has at least four characters and ends
// in a single s: "bags" passes, "gas" is too short and "glass" ends in ss.
bool isLikelyUnitToken(std::string word, bool allow_plural) {
    for (char& c : word) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        c = asciiLower(c);
    }
    if (unitWords().count(word)) return true;
    if (allow_plural && word.size() >= 4 && word.back() == 's' && word[word.size() - 2] != 's') return true;
    return false;
}

constexpr std::string_view kDegreeCelsius = "\xE2\x84\x83";  // U+2103

}  // namespace

// Tells whether the text behind a number reads as a quantity, as "cups" does in "2 cups flour".
// From pos it skips blanks and punctuation, then an optional fraction, collects one word and looks
// it up. Reaching the end of the text gives false.
bool isLikelyQuantityAfterToken(const std::string& text, std::size_t pos, bool allow_plural) {
    std::size_t p = pos;
    skipSpaces(text, p);
    while (p < text.size()) {
        unsigned char c = byteAt(text, p);
        if (c == ',' || c == ':' || c == ';') {
            p += 1;
        } else if (hasAt(text, p, "\xEF\xBC\x8C") || hasAt(text, p, "\xEF\xBC\x9A")) {
            p += 3;
        } else {
            break;
        }
        skipSpaces(text, p);
    }
    if (p >= text.size()) return false;

    // A fraction such as 1/2 before the word.
    {
        // In "3 1/2 cups" with pos behind the 3, q stops at the slash, r behind the 2, and p moves
        // on to "cups".
        std::size_t q = p;
        while (q < text.size() && isAsciiDigit(byteAt(text, q))) ++q;
        if (q > p && q < text.size() && text[q] == '/' && q + 1 < text.size()) {
            std::size_t r = q + 1;
            while (r < text.size() && isAsciiDigit(byteAt(text, r))) ++r;
            if (r > q + 1) {
                std::size_t o = r;
                skipSpaces(text, o);
                if (o < text.size()) p = o;
            }
        }
    }

    std::string word;
    while (p < text.size() && word.size() < 16) {
        unsigned char c = byteAt(text, p);
        if (isSpaceByte(c)) break;
        if (isAsciiAlnum(c)) {
            word.push_back(static_cast<char>(c));
            ++p;
        } else if (c >= 0x80 && hasAt(text, p, kDegreeCelsius)) {
            word.append(kDegreeCelsius);
            p += 3;
        } else {
            break;
        }
    }
    if (word.empty()) return false;
    // A ℃ standing alone is accepted here because isLikelyUnitToken refuses bytes from 0x80 up.
    if (word == kDegreeCelsius) return true;
    return isLikelyUnitToken(word, allow_plural);
}

// Asks for three segments, so "1.2.3" counts while "1.2", which could also be a decimal fraction,
// does not.
bool isMultiLevelSectionNumber(const std::string& token) {
    std::vector<int> segments;
    return parseDottedDecimalSegments(token, segments) && segments.size() >= 3;
}

// ---------------------------------------------------------------------------------------------
// Date test

namespace {

// These marks are std::string objects because startsWithUtf8 takes one; the dashes below go only
// to hasAt and can stay string_view.
const std::string& kYear() {
    static const std::string s = "\xE5\xB9\xB4";
    return s;
}  // 年
const std::string& kMonth() {
    static const std::string s = "\xE6\x9C\x88";
    return s;
}  // 月
const std::string& kDay() {
    static const std::string s = "\xE6\x97\xA5";
    return s;
}  // 日
const std::string& kNo() {
    static const std::string s = "\xE5\x8F\xB7";
    return s;
}  // 号

constexpr std::string_view kEnDash = "\xE2\x80\x93";
constexpr std::string_view kEmDash = "\xE2\x80\x94";

}  // namespace

// Decides whether the decimal that opens a line is a year or part of a date. match has to come
// from this same text, since its offsets index it. The tests widen step by step: a mark right
// after the number, then a month, then a window searched for a second year or a date mark.
bool isLikelyDateLikeDecimalLineStart(const std::string& text, const MatchResult& match,
                                      const NumberingOptions* options) {
    if (!options || !options->reject_years) return false;
    if (!match.matched || match.format != numfmt::decimal || match.value <= 0) return false;
    const std::size_t token_start = match.token_start < 0 ? 0 : static_cast<std::size_t>(match.token_start);
    if (firstNonBlank(text) != token_start) return false;

    // A limit of zero or below counts as unset.
    const int year_min = options->year_min > 0 ? options->year_min : 1900;
    const int year_max = options->year_max > 0 ? options->year_max : 2100;
    const int value = match.value;
    auto in_window = [&](long long v) { return v >= year_min && v <= year_max; };

    // Digit count of the token, which value cannot tell: "05" and "5" both give 5. It stays 0 when
    // the token holds anything but digits and blanks, as in "2020.", and then no test below can
    // succeed.
    std::size_t n = 0;
    {
        std::string norm = normalizeDottedTokenAscii(match.token);
        bool all_digits = !norm.empty();
        for (char c : norm)
            if (!isAsciiDigit(static_cast<unsigned char>(c))) all_digits = false;
        if (all_digits) n = norm.size();
    }
    const std::string& c = match.content;
    const std::size_t q = firstNonBlank(c);

    if (startsWithUtf8(c, q, kYear())) {
        if (n == 4 && in_window(value)) return true;
        // One to three digits before 年 count whatever the window says, so "98年" is taken; "3000年"
        // has four digits outside the default window and is not.
        if (value <= 999 && n >= 1 && n <= 3) return true;
    } else if (startsWithUtf8(c, q, kMonth()) || startsWithUtf8(c, q, kDay()) || startsWithUtf8(c, q, kNo())) {
        if (value <= 31 && (n == 1 || n == 2)) return true;
    }

    if (!(n == 4 && in_window(value))) return false;

    // Year-month: "2020.05.01", "2020-05 ...".
    if (q < c.size()) {
        std::size_t p = q;
        int month = 0;
        int count = 0;
        // Reads two digits at most. With token 2020 and content "05.01", month becomes 5 and the
        // dot behind it confirms the date. In "120-" it stops at 12, meets a 0 instead of a
        // separator, and this test fails.
        while (count < 2 && p < c.size()) {
            int fw = 0;
            if (isAsciiDigit(byteAt(c, p))) {
                month = month * 10 + (c[p] - '0');
                p += 1;
            } else if (isFullWidthDigitAt(c, p, &fw)) {
                month = month * 10 + fw;
                p += 3;
            } else {
                break;
            }
            ++count;
        }
        if (count > 0 && month >= 1 && month <= 12) {
            skipSpaces(c, p);
            if (p < c.size()) {
                char b = c[p];
                if (b == '-' || b == '.' || b == '/' || isFullWidthDotAt(c, p) || hasAt(c, p, kEnDash) ||
                    hasAt(c, p, kEmDash))
                    return true;
            }
        }
    }

    // Year range: "2019-2020", "2019至2020年".
    const std::size_t s = match.token_end < 0 ? 0 : static_cast<std::size_t>(match.token_end);
    if (s >= text.size()) return false;
    // Counted in bytes, so about eight Chinese characters; a date further along the line has no
    // influence.
    const std::size_t limit = std::min(s + 24, text.size());
    bool separator = false;
    bool date_word = false;
    int years = 0;
    std::size_t p = s;
    while (p < limit) {
        char b = text[p];
        if (b == '-' || b == '~' || b == '/') {
            separator = true;
            p += 1;
        } else if (hasAt(text, p, "\xEF\xBD\x9E") || hasAt(text, p, "\xE8\x87\xB3") ||
                   hasAt(text, p, "\xE5\x88\xB0")) {  // ～ 至 到
            separator = true;
            p += 3;
        } else if (hasAt(text, p, kYear()) || hasAt(text, p, kMonth()) || hasAt(text, p, kDay()) ||
                   hasAt(text, p, kNo())) {
            date_word = true;
            p += 3;
        } else if ((hasAt(text, p, kEnDash) || hasAt(text, p, kEmDash)) && p + 2 < limit) {
            separator = true;
            p += 3;
        } else if (p + 3 < limit && isAsciiDigit(byteAt(text, p)) && isAsciiDigit(byteAt(text, p + 1)) &&
                   isAsciiDigit(byteAt(text, p + 2)) && isAsciiDigit(byteAt(text, p + 3))) {
            // For "2019-2020" the scan starts at the hyphen, which sets separator, and then reads
            // y as 2020, so years becomes 1.
            int y = (text[p] - '0') * 1000 + (text[p + 1] - '0') * 100 + (text[p + 2] - '0') * 10 + (text[p + 3] - '0');
            if (in_window(y)) ++years;
            p += 4;
        } else {
            p += std::max<std::size_t>(1, charLenAt(text, p));
        }
    }
    // A date mark alone settles it, while a second year needs a separator too: "2019 budget 2020"
    // gives false. Their order within the window does not matter.
    return date_word || (years > 0 && separator);
}

}  // namespace quarnel::utils
