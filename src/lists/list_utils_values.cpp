// Values of numbering tokens: the number a marker token stands for under a numbering format,
// and the Roman-numeral validators.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lists/list_utils.h"
#include "lists/list_utils_internal.h"

namespace quarnel::utils {

using namespace detail;

namespace {

using Table = std::vector<std::string_view>;

// A token that asciiDigitsToInt refuses becomes 0, which the readers below also return for "no
// value". A marker that really reads zero therefore cannot be told from an unreadable one.
int32_t parseAsciiDigits(const std::string& token) {
    int v = 0;
    return asciiDigitsToInt(token, v) ? v : 0;
}

// Compares the whole token with the entries in turn and returns the index plus one, which leaves 0
// free for a token not in the table. In the aiueo table "う" sits at index 2 and gives 3. Entry
// order is data: inserting or moving an entry renumbers the ones after it.
int32_t sequencePosition(const std::string& token, const Table& table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == token) return static_cast<int32_t>(i + 1);
    return 0;
}

// Hiragana, katakana, in gojuon and iroha order. Built together.
struct KanaTables {
    // The initialiser below fills these by position and they share one type, so swapping two lists
    // still compiles but misreads markers. "い" is 2 in aiueoH2 and 1 in irohaH2.
    Table aiueoH2, irohaH2, aiueoK2, irohaK2;
};
const KanaTables& kanaTables() {
    // Built on the first call and kept until the program ends, so a caller may hold the reference.
    // The entries are views of string literals, which live as long; a view of a temporary string
    // would dangle here.
    static const KanaTables t = {
        {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ", "た",
         "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の", "は", "ひ", "ふ", "へ", "ほ", "ま", "み",
         "む", "め", "も", "や", "ゆ", "よ", "ら", "り", "る", "れ", "ろ", "わ", "を", "ん"},
        {"い", "ろ", "は", "に", "ほ", "へ", "と", "ち", "り", "ぬ", "る", "を", "わ", "か", "よ", "た",
         "れ", "そ", "つ", "ね", "な", "ら", "む", "う", "の", "お", "く", "や", "ま", "け", "ふ", "こ",
         "え", "て", "あ", "さ", "き", "ゆ", "め", "み", "し", "ゑ", "ひ", "も", "せ", "す"},
        {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ", "ソ", "タ",
         "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ", "ノ", "ハ", "ヒ", "フ", "ヘ", "ホ", "マ", "ミ",
         "ム", "メ", "モ", "ヤ", "ユ", "ヨ", "ラ", "リ", "ル", "レ", "ロ", "ワ", "ヲ", "ン"},
        {"イ", "ロ", "ハ", "ニ", "ホ", "ヘ", "ト", "チ", "リ", "ヌ", "ル", "ヲ", "ワ", "カ", "ヨ", "タ",
         "レ", "ソ", "ツ", "ネ", "ナ", "ラ", "ム", "ウ", "ノ", "オ", "ク", "ヤ", "マ", "ケ", "フ", "コ",
         "エ", "テ", "ア", "サ", "キ", "ユ", "メ", "ミ", "シ", "ヱ", "ヒ", "モ", "セ", "ス"},
    };
    return t;
}

const Table& ganadaTable() {
    static const Table t = {"가", "나", "다", "라", "마", "바", "사", "아", "자", "차", "카", "타", "파", "하"};
    return t;
}
const Table& chosungTable() {
    static const Table t = {"ㄱ", "ㄴ", "ㄷ", "ㄹ", "ㅁ", "ㅂ", "ㅅ", "ㅇ", "ㅈ", "ㅊ", "ㅋ", "ㅌ", "ㅍ", "ㅎ"};
    return t;
}
// One character per number, from 1 to 20: "⑫" gives 12, while plain "12" is not an entry and gives
// 0.
const Table& circledDigits() {
    static const Table t = {"①", "②", "③", "④", "⑤", "⑥", "⑦", "⑧", "⑨", "⑩",
                            "⑪", "⑫", "⑬", "⑭", "⑮", "⑯", "⑰", "⑱", "⑲", "⑳"};
    return t;
}
// Each entry is a single character that carries its own brackets, so "㈢" gives 3. The three
// characters "(三)" do not equal it; extractEnclosedDigits handles that spelling under another
// format.
const Table& parenIdeographs() {
    static const Table t = {"㈠", "㈡", "㈢", "㈣", "㈤", "㈥", "㈦", "㈧", "㈨", "㈩"};
    return t;
}

struct CyrillicTables {
    Table rusL2, rusU2;
};
const CyrillicTables& cyrillicTables() {
    // The lower-case list must stay first to land in rusL2. Nothing folds case on this path, so a
    // capital looked up in rusL2 gives 0.
    static const CyrillicTables t = {
        {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "й", "к", "л", "м", "н", "о", "п",
         "р", "с", "т", "у", "ф", "х", "ц", "ч", "ш", "щ", "ъ", "ы", "ь", "э", "ю", "я"},
        {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "Й", "К", "Л", "М", "Н", "О", "П",
         "Р", "С", "Т", "У", "Ф", "Х", "Ц", "Ч", "Ш", "Щ", "Ъ", "Ы", "Ь", "Э", "Ю", "Я"},
    };
    return t;
}
const Table& hebrewTable() {
    // Read by position like the other tables, so "כ" gives 11 and "ת" gives 22.
    static const Table t = {"א", "ב", "ג", "ד", "ה", "ו", "ז", "ח", "ט", "י", "כ",
                            "ל", "מ", "נ", "ס", "ע", "פ", "צ", "ק", "ר", "ש", "ת"};
    return t;
}

struct ArabicTables {
    // The same letters in two orders, so the choice of table changes the value: "ج" is 5 in alpha
    // and 3 in abjad.
    Table alpha, abjad;
};
const ArabicTables& arabicTables() {
    static const ArabicTables t = {
        {"ا", "ب", "ت", "ث", "ج", "ح", "خ", "د", "ذ", "ر", "ز", "س", "ش", "ص",
         "ض", "ط", "ظ", "ع", "غ", "ف", "ق", "ك", "ل", "م", "ن", "ه", "و", "ي"},
        {"ا", "ب", "ج", "د", "ه", "و", "ز", "ح", "ط", "ي", "ك", "ل", "م", "ن",
         "س", "ع", "ف", "ص", "ق", "ر", "ش", "ت", "ث", "خ", "ذ", "ض", "ظ", "غ"},
    };
    return t;
}

struct EnglishTables {
    // Keys are lower case, and englishWordValue folds the token before it looks here.
    std::unordered_map<std::string, int> card, ord;
};
const EnglishTables& englishTables() {
    // The lambda runs once, on the first call, and lets a const table be filled by a loop.
    static const EnglishTables t = [] {
        EnglishTables e;
        const char* card[] = {"one",     "two",     "three",     "four",     "five",     "six",      "seven",
                              "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen", "fourteen",
                              "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
        const char* ord[] = {"first",     "second",      "third",      "fourth",     "fifth",
                             "sixth",     "seventh",     "eighth",     "ninth",      "tenth",
                             "eleventh",  "twelfth",     "thirteenth", "fourteenth", "fifteenth",
                             "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
        // Index i pairs both words with i + 1, so "three" and "third" both give 3. The bound has
        // to match the length of both arrays, since a larger one would read past their ends.
        for (int i = 0; i < 20; ++i) {
            e.card.emplace(card[i], i + 1);
            e.ord.emplace(ord[i], i + 1);
        }
        return e;
    }();
    return t;
}

struct ChineseTables {
    // Kept apart because chineseNumeralValue treats them differently: a digit waits for what
    // follows, a unit multiplies the waiting digit.
    std::unordered_map<std::string, int> digit, unit;
};
const ChineseTables& chineseTables() {
    // Variant glyphs share one value, so "贰", "貳" and "二" all give 2 and may be mixed within a
    // token.
    static const ChineseTables t = {
        {{"零", 0}, {"〇", 0}, {"一", 1}, {"二", 2}, {"三", 3}, {"四", 4}, {"五", 5}, {"六", 6},
         {"七", 7}, {"八", 8}, {"九", 9}, {"壹", 1}, {"贰", 2}, {"貳", 2}, {"叁", 3}, {"參", 3},
         {"肆", 4}, {"伍", 5}, {"陆", 6}, {"陸", 6}, {"柒", 7}, {"捌", 8}, {"玖", 9}},
        {{"十", 10}, {"拾", 10}, {"百", 100}, {"佰", 100}, {"千", 1000}, {"仟", 1000}},
    };
    return t;
}

// CJK digits inside enclosed decimals.
const std::unordered_map<std::string, char>& enclosedCjkDigits() {
    // The values are characters, not numbers, because they are appended to a digit string and read
    // by place. "十" has no entry, so "(十)" yields no digits.
    static const std::unordered_map<std::string, char> m = {{"零", '0'}, {"〇", '0'}, {"一", '1'}, {"二", '2'},
                                                            {"三", '3'}, {"四", '4'}, {"五", '5'}, {"六", '6'},
                                                            {"七", '7'}, {"八", '8'}, {"九", '9'}};
    return m;
}

// Rewrites the token as ASCII digits so that parseAsciiDigits settles the value: "１２" becomes "12"
// and gives 12. One character of another kind makes the whole token 0.
int32_t fullWidthDigitsValue(const std::string& token) {
    if (token.empty()) return 0;
    std::string ascii;
    std::size_t p = 0;
    while (p < token.size()) {
        int d = 0;
        if (!isFullWidthDigitAt(token, p, &d)) return 0;
        ascii.push_back(static_cast<char>('0' + d));
        // A full-width digit takes three bytes in UTF-8.
        p += 3;
    }
    return parseAsciiDigits(ascii);
}

// Collects the digits of a bracketed number in ASCII form, whatever script they are in: "（１２）" and
// "(一二)" both give "12". Brackets and blanks are skipped wherever they stand, without pairing
// them. An unexpected character discards what was gathered, and the caller turns the empty result
// into 0.
std::string extractEnclosedDigits(const std::string& token) {
    std::string digits;
    std::size_t p = 0;
    const std::size_t n = token.size();
    while (p < n) {
        unsigned char c = byteAt(token, p);
        if (c == '(' || c == ')') {
            ++p;
        } else if (c == 0xEF && p + 3 <= n) {
            // Full-width brackets and digits share the lead bytes EF BC, so the third byte alone
            // tells them apart: 88 and 89 are the brackets, 90 to 99 the digits.
            if (byteAt(token, p + 1) != 0xBC) return {};
            unsigned char t = byteAt(token, p + 2);
            if (t == 0x88 || t == 0x89) {
            } else if (t >= 0x90 && t <= 0x99) {
                digits.push_back(static_cast<char>('0' + (t - 0x90)));
            } else {
                return {};
            }
            p += 3;
        } else if (c <= 0x20) {
            ++p;
        } else if (c == 0xE3 && p + 3 <= n) {
            if (!isIdeoSpaceAt(token, p)) return {};
            p += 3;
        } else if (isAsciiDigit(c)) {
            digits.push_back(static_cast<char>(c));
            ++p;
        } else if ((c == 0xE4 || c == 0xE5 || c == 0xE6) && p + 3 <= n) {
            // The lead byte only narrows the search; the map decides whether the character is a
            // digit.
            auto it = enclosedCjkDigits().find(token.substr(p, 3));
            if (it == enclosedCjkDigits().end()) return {};
            digits.push_back(it->second);
            p += 3;
        } else {
            return {};
        }
    }
    return digits;
}

// Works in two passes: the token is first folded to capital ASCII letters, then summed from the
// right. It does not check the form, so "IIX" gives 8 here although isValidUpperRoman refuses it.
int32_t romanValue(const std::string& token) {
    std::string folded;
    std::size_t p = 0;
    static const char* const kForms[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
    while (p < token.size()) {
        unsigned char c = byteAt(token, p);
        // The single-character numerals start with E2 85; the third byte runs from A0 for the
        // capitals and from B0 for the small ones, twelve each. "Ⅻ" ends in AB, index 11, and
        // unfolds to "XII".
        if (c == 0xE2 && p + 3 <= token.size() && byteAt(token, p + 1) == 0x85) {
            unsigned char t = byteAt(token, p + 2);
            if (t >= 0xA0 && t <= 0xAB) {
                folded += kForms[t - 0xA0];
            } else if (t >= 0xB0 && t <= 0xBB) {
                folded += kForms[t - 0xB0];  // upper-cased below anyway
            } else {
                return 0;
            }
            p += 3;
        } else if (isAsciiLetter(c)) {
            folded.push_back(asciiUpper(static_cast<char>(c)));
            ++p;
        } else {
            return 0;
        }
    }
    if (folded.empty()) return 0;
    long long total = 0;
    int largest = 0;
    for (auto it = folded.rbegin(); it != folded.rend(); ++it) {
        int v = 0;
        switch (*it) {
            case 'I':
                v = 1;
                break;
            case 'V':
                v = 5;
                break;
            case 'X':
                v = 10;
                break;
            case 'L':
                v = 50;
                break;
            case 'C':
                v = 100;
                break;
            case 'D':
                v = 500;
                break;
            case 'M':
                v = 1000;
                break;
            default:
                return 0;  // not a Roman digit: unreadable
        }
        if (v >= largest)
            total += v;
        else
            total -= v;
        if (v > largest) largest = v;
        if (total > INT32_MAX) return 0;  // an absurdly long run of M has no value
    }
    return total > 0 ? static_cast<int32_t>(total) : 0;
}

// Accepts exactly one ASCII letter: "c" and "C" give 3, "aa" gives 0. Case is not checked against
// the format.
int32_t letterValue(const std::string& token) {
    if (token.size() != 1) return 0;
    unsigned char c = byteAt(token, 0);
    if (isAsciiUpper(c)) return c - 'A' + 1;
    if (isAsciiLower(c)) return c - 'a' + 1;
    return 0;
}

// With ordinal_first the cardinals remain a fallback, so both "second" and "two" give 2. Without
// it "second" gives 0. Only the words for 1 to 20 are known.
int32_t englishWordValue(const std::string& token, bool ordinal_first) {
    std::string lower = token;
    for (char& c : lower) c = asciiLower(c);
    const EnglishTables& t = englishTables();
    if (ordinal_first) {
        auto it = t.ord.find(lower);
        if (it != t.ord.end()) return it->second;
    }
    auto it = t.card.find(lower);
    return it != t.card.end() ? it->second : 0;
}

// Digits of a three-byte script with ten consecutive code points (Devanagari, Thai).
int32_t threeByteDigitsValue(const std::string& token, unsigned char b0, unsigned char b1, unsigned char first) {
    // The length test keeps the reads at p + 1 and p + 2 inside the token.
    if (token.empty() || token.size() % 3 != 0) return 0;
    long long v = 0;
    for (std::size_t p = 0; p < token.size(); p += 3) {
        unsigned char t = byteAt(token, p + 2);
        if (byteAt(token, p) != b0 || byteAt(token, p + 1) != b1 || t < first || t > first + 9) return 0;
        v = v * 10 + (t - first);
        // Tested after each digit, so v is at most INT32_MAX before the next multiplication and
        // cannot overflow long long.
        if (v > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(v);
}

// The two-byte counterpart of threeByteDigitsValue: each digit is D9 followed by A0 to A9, so "١٢"
// gives 12.
int32_t arabicIndicDigitsValue(const std::string& token) {
    if (token.empty() || token.size() % 2 != 0) return 0;
    long long v = 0;
    for (std::size_t p = 0; p < token.size(); p += 2) {
        unsigned char t = byteAt(token, p + 1);
        if (byteAt(token, p) != 0xD9 || t < 0xA0 || t > 0xA9) return 0;
        v = v * 10 + (t - 0xA0);
        if (v > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(v);
}

int32_t arabicLetterValue(const std::string& token, bool abjad) {
    const ArabicTables& t = arabicTables();
    return sequencePosition(token, abjad ? t.abjad : t.alpha);
}

// The value comes from the code point order rather than a table: "ก" ends in 81 and gives 1, and
// the last accepted byte, AE, gives 46.
int32_t thaiLetterValue(const std::string& token) {
    if (token.size() != 3 || byteAt(token, 0) != 0xE0 || byteAt(token, 1) != 0xB8) return 0;
    unsigned char t = byteAt(token, 2);
    if (t < 0x81 || t > 0xAE) return 0;
    return t - 0x80;
}

// Holds a digit back until a unit multiplies it or the token ends. For "二十三", 2 waits, "十" makes
// the sum 20, 3 waits and is added last, giving 23. A character in neither map makes the whole
// token 0.
int32_t chineseNumeralValue(const std::string& token) {
    if (token.empty()) return 0;
    const ChineseTables& t = chineseTables();
    long long sum = 0;
    long long digit = 0;
    bool first = true;
    bool bad = false;
    forEachChar(token, [&](std::string_view ch) {
        // A return inside the lambda ends only the current call, so this flag makes the remaining
        // characters do nothing.
        if (bad) return;
        std::string key(ch);
        auto d = t.digit.find(key);
        if (d != t.digit.end()) {
            digit = d->second;
        } else {
            auto u = t.unit.find(key);
            if (u == t.unit.end()) {
                bad = true;
                return;
            }
            // A leading unit stands for itself: "十五" starts at 10 and ends at 15.
            if (first) {
                sum = u->second;
                digit = 0;
            } else {
                // A unit with no digit waiting counts once, so "百十" gives 110. Clearing the digit
                // afterwards keeps it from being added again at the end.
                sum += (digit == 0 ? 1 : digit) * u->second;
                digit = 0;
            }
        }
        if (sum > INT32_MAX) bad = true;  // cannot happen with units up to 1000 but stays defined
        first = false;
    });
    if (bad) return 0;
    long long v = sum + digit;
    return v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

}  // namespace

// Picks one reader by format and never tries another format's reader, so the same token can differ
// in value: "い" is 2 under aiueo and 1 under iroha. A result of 0 means no value, as does an empty
// token or a format without a case.
int32_t parseTokenValue(LevelNumFmt format, const std::string& token) {
    if (token.empty()) return 0;
    using namespace numfmt;
    switch (fmtNumber(format)) {
        case fmtNumber(decimal): {
            std::vector<int> segments;
            // A multi-level marker counts by its last part, so "3.2.1" gives 1. Calling back()
            // relies on a successful parse leaving at least one segment.
            if (parseDottedDecimalSegments(token, segments)) return segments.back();
            return parseAsciiDigits(token);
        }
        case fmtNumber(upperRoman):
        case fmtNumber(lowerRoman):
            return romanValue(token);
        case fmtNumber(upperLetter):
        case fmtNumber(lowerLetter):
            return letterValue(token);
        case fmtNumber(ordinal):
        case fmtNumber(decimalZero):
        case fmtNumber(decimalEnclosedFullstop):
        case fmtNumber(numberInDash):
            return parseAsciiDigits(token);
        case fmtNumber(cardinalText):
            return englishWordValue(token, false);
        case fmtNumber(ordinalText):
        case fmtNumber(chicago):
            return englishWordValue(token, true);
        case fmtNumber(aiueo):
            return sequencePosition(token, kanaTables().aiueoH2);
        case fmtNumber(iroha):
            return sequencePosition(token, kanaTables().irohaH2);
        case fmtNumber(decimalFullWidth):
            return fullWidthDigitsValue(token);
        case fmtNumber(decimalEnclosedCircle):
            return sequencePosition(token, circledDigits());
        case fmtNumber(aiueoFullWidth):
            return sequencePosition(token, kanaTables().aiueoK2);
        case fmtNumber(irohaFullWidth):
            return sequencePosition(token, kanaTables().irohaK2);
        case fmtNumber(ganada):
            return sequencePosition(token, ganadaTable());
        case fmtNumber(chosung):
            return sequencePosition(token, chosungTable());
        case fmtNumber(decimalEnclosedParen): {
            std::string digits = extractEnclosedDigits(token);
            return digits.empty() ? 0 : parseAsciiDigits(digits);
        }
        case fmtNumber(decimalEnclosedCircleChinese):
            return sequencePosition(token, parenIdeographs());
        case fmtNumber(ideographTraditional):
        case fmtNumber(ideographLegalTraditional):
        case fmtNumber(chineseCounting):
            return chineseNumeralValue(token);
        case fmtNumber(russianLower):
            return sequencePosition(token, cyrillicTables().rusL2);
        case fmtNumber(russianUpper):
            return sequencePosition(token, cyrillicTables().rusU2);
        case fmtNumber(hebrew1):
        case fmtNumber(hebrew2):
            return sequencePosition(token, hebrewTable());
        case fmtNumber(arabicAlpha):
            // Several Arabic letters also begin with D9, "ف" among them, so the second byte has to
            // decide between digits and letters.
            if (byteAt(token, 0) == 0xD9 && token.size() >= 2 && byteAt(token, 1) >= 0xA0 && byteAt(token, 1) <= 0xA9)
                return arabicIndicDigitsValue(token);
            return arabicLetterValue(token, false);
        case fmtNumber(arabicAbjad):
            return arabicLetterValue(token, true);
        case fmtNumber(hindiNumbers):
            return threeByteDigitsValue(token, 0xE0, 0xA5, 0xA6);
        case fmtNumber(thaiLetters):
            return thaiLetterValue(token);
        case fmtNumber(thaiNumbers):
            return threeByteDigitsValue(token, 0xE0, 0xB9, 0x90);
        default:
            return 0;
    }
}

namespace {

// Full match of M{0,4}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3}), by trying every
// alternative of each group in turn (the groups are small and finite).
bool matchRomanGroup(std::string_view s, std::size_t pos, int group) {
    // All four groups are placed, so the match holds only if nothing is left over.
    if (group == 4) return pos == s.size();
    // The empty string at the end of each list lets a group be absent. "IV" takes it for
    // thousands, hundreds and tens, then matches in the ones.
    static const char* const kThousands[] = {"MMMM", "MMM", "MM", "M", ""};
    static const char* const kHundreds[] = {"CM", "CD", "DCCC", "DCC", "DC", "D", "CCC", "CC", "C", ""};
    static const char* const kTens[] = {"XC", "XL", "LXXX", "LXX", "LX", "L", "XXX", "XX", "X", ""};
    static const char* const kOnes[] = {"IX", "IV", "VIII", "VII", "VI", "V", "III", "II", "I", ""};
    const char* const* alts = group == 0 ? kThousands : group == 1 ? kHundreds : group == 2 ? kTens : kOnes;
    const int count = group == 0 ? 5 : 10;
    for (int i = 0; i < count; ++i) {
        std::string_view a(alts[i]);
        // A failed remainder returns here and the next, often shorter, alternative is tried. pos
        // advances only over matched text, so it never passes the end and substr cannot throw.
        if (s.substr(pos, a.size()) == a && matchRomanGroup(s, pos + a.size(), group + 1)) return true;
    }
    return false;
}

}  // namespace

bool isValidUpperRoman(const std::string& s) {
    // The empty string must be refused here, since every group can match nothing. The longest
    // numeral that passes has 15 letters, such as MMMDCCCLXXXVIII.
    if (s.empty() || s.size() > 15) return false;
    return matchRomanGroup(s, 0, 0);
}

bool isValidLowerRoman(const std::string& s) {
    if (s.empty()) return false;
    std::string upper;
    upper.reserve(s.size());
    for (char c : s) {
        // Refusing anything but small ASCII letters before folding keeps mixed case such as "xIv"
        // from passing.
        if (!isAsciiLower(static_cast<unsigned char>(c))) return false;
        upper.push_back(asciiUpper(c));
    }
    return isValidUpperRoman(upper);
}

}  // namespace quarnel::utils
