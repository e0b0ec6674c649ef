/*
 * Reads page numbers out of short text blocks, joins those that count upward across pages into
 * series, and moves the blocks of a series that sit in the body into the header or footer of their
 * page. A block's text first becomes a value plus the wording around it; blocks of equal wording
 * and look are then grouped, and each group is cut into runs of rising values. Candidates hold
 * positions into the pages, so the pages must not change between the extraction and the moves. A
 * separate pass, which shares no state with this, evens out the spaces of recognised margin texts
 * that repeat.
 */
#include "composition/page_number_detector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "layout/algorithm.h"
#include "model/page.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::TextObject;

namespace detail {

namespace {

// Plain range tests on bytes: the texts are UTF-8, and the bytes of longer characters may be
// negative as char, which the standard isdigit does not accept.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// strchr also finds the terminating zero of its list, so a zero byte has to be excluded by hand.
bool is_roman_letter(char c) { return std::strchr("IVXLCDMivxlcdm", c) != nullptr && c != '\0'; }

// Returns the size of the string when only spaces are left, so callers test the result against the
// size before they read a character.
std::size_t skip_spaces(const std::string& s, std::size_t i) {
    while (i < s.size() && is_space(s[i])) ++i;
    return i;
}
// A result equal to the start means that no digit stood there; callers check the first digit
// beforehand where they need one.
std::size_t skip_digits(const std::string& s, std::size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}
bool literal_at(const std::string& s, std::size_t i, const char* lit) {
    const std::size_t n = std::strlen(lit);
    // The length test must come first: compare throws when the start lies past the end, and would
    // otherwise compare a shortened piece.
    return i + n <= s.size() && s.compare(i, n, lit) == 0;
}
// "." of the patterns: any character but line feed and carriage return.
bool dots_only(const std::string& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (s[i] == '\n' || s[i] == '\r') return false;
    }
    return true;
}

// The pieces of a pattern match: [0, b) before, [b, n) number, [n, a) after, [a, t) total,
// [t, end) after the total.
struct Cut {
    // Byte offsets with b <= n <= a <= t. For "Page 3 of 12" they are b = 5, n = 6, a = 10 and t =
    // 12, which leaves "Page " before, " of " between and nothing after the total.
    std::size_t b = 0, n = 0, a = 0, t = 0;
};

// Keeps the wording without the numbers, so that "Page 3 of 12" and "Page 4 of 12" give equal
// strings and can fall into one series.
PageNumMatch fill(const std::string& s, const Cut& c, bool with_total) {
    PageNumMatch m;
    m.before_number = s.substr(0, c.b);
    m.after_number = s.substr(c.n, c.a - c.n);
    if (with_total) m.after_total = s.substr(c.t);
    return m;
}

// The first place, left to right, where `lead` (one of the literals) starts a match of `rest`;
// the text before it must hold no line break. Returns the cut or nothing.
template <class Rest>
std::optional<Cut> lazy_prefix(const std::string& s, std::initializer_list<const char*> leads, Rest rest) {
    for (std::size_t k = 0; k <= s.size(); ++k) {
        // The text before k would now contain a line break, and so would that of every later
        // place, so the search ends here.
        if (k > 0 && (s[k - 1] == '\n' || s[k - 1] == '\r')) break;
        for (const char* lead : leads) {
            if (!literal_at(s, k, lead)) continue;
            // When the rest does not fit, the search goes on with the next literal and then the
            // next place: in "Page of Page 3 of 5" the second "Page" is the one that matches.
            if (auto cut = rest(k + std::strlen(lead))) return cut;
        }
    }
    return std::nullopt;
}

// Step 1: "(.*?)(\d+)(\s*/\s*)(\d+)(.*?)".
std::optional<Cut> match_slash_total(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && (s[i - 1] == '\n' || s[i - 1] == '\r')) break;
        // Every digit is tried as a start, but one inside a run of digits meets the same following
        // text as the first digit of that run, so a match begins at the first digit. In "2024
        // 3/10" the year fails for want of a slash and the match starts at the 3.
        if (!is_digit(s[i])) continue;
        Cut c;
        c.b = i;
        c.n = skip_digits(s, i);
        std::size_t j = skip_spaces(s, c.n);
        if (j >= s.size() || s[j] != '/') continue;
        c.a = skip_spaces(s, j + 1);
        if (c.a >= s.size() || !is_digit(s[c.a])) continue;
        c.t = skip_digits(s, c.a);
        // Text after the total is allowed as long as it stays on the line; "3/10 pages" leaves "
        // pages" as the wording after the total.
        if (!dots_only(s, c.t, s.size())) continue;
        return c;
    }
    return std::nullopt;
}

// Steps 2 and 3: a lead word, the number, the words between, the total and the rest.
std::optional<Cut> match_total_after(const std::string& s, std::initializer_list<const char*> leads,
                                     const std::function<std::size_t(std::size_t)>& between,
                                     const std::function<bool(std::size_t)>& tail) {
    // `between` gets the offset after the number and returns where the total has to start, or npos
    // to refuse; `tail` gets the offset after the total and decides whether the remaining text is
    // acceptable. Both work on the same string as `s`, since they return and take offsets into it.
    return lazy_prefix(s, leads, [&](std::size_t p) -> std::optional<Cut> {
        Cut c;
        c.b = skip_spaces(s, p);
        if (c.b >= s.size() || !is_digit(s[c.b])) return std::nullopt;
        c.n = skip_digits(s, c.b);
        const std::size_t a = between(c.n);
        if (a == std::string::npos || a >= s.size() || !is_digit(s[a])) return std::nullopt;
        c.a = a;
        c.t = skip_digits(s, a);
        if (!tail(c.t)) return std::nullopt;
        return c;
    });
}

PageNumMatch failed() { return PageNumMatch{}; }

PageNumMatch with_total(const std::string& s, const Cut& c) {
    const int n = parse_arabic(s.substr(c.b, c.n - c.b));
    const int m = parse_arabic(s.substr(c.a, c.t - c.a));
    // parse_arabic gives -1 for zero and for values beyond int, so those fail here as well. A
    // number above its total, as in "12/5", is refused, and the caller goes on to its later
    // patterns.
    if (n <= 0 || m <= 0 || n > m) return failed();
    PageNumMatch r = fill(s, c, true);
    r.kind = PageNumMatchKind::NumberWithTotal;
    r.format = PageNumValueFormat::Arabic;
    r.value = n;
    r.total = m;
    return r;
}

// `b` and `n` bound the digits or letters of the number: for "- 12 -" they are 2 and 4, which
// leaves "- " before and " -" after.
PageNumMatch number_only(const std::string& s, std::size_t b, std::size_t n, PageNumValueFormat format, int value) {
    PageNumMatch r;
    r.kind = PageNumMatchKind::Number;
    r.format = format;
    r.value = value;
    r.before_number = s.substr(0, b);
    r.after_number = s.substr(n);
    return r;
}

}  // namespace

// Gives a positive int or -1; empty text, any character that is no digit, zero and values above
// INT_MAX all give -1. Leading zeros are accepted, so "007" is 7.
int parse_arabic(const std::string& text) {
    if (text.empty()) return -1;
    long long v = 0;
    for (char c : text) {
        if (!is_digit(c)) return -1;
        v = v * 10 + (c - '0');
        // Tested after each digit, so v is at most INT_MAX before the next multiplication and the
        // long long cannot overflow, however long the text is.
        if (v > INT_MAX) return -1;
    }
    return v == 0 ? -1 : static_cast<int>(v);
}

// Reads letters that recognition confuses with digits: "l2" becomes 12 and "1O" becomes 10. Any
// other character refuses the whole text.
std::optional<int> parse_ambiguous_ocr_arabic(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    std::string digits;
    bool repaired = false;
    for (char c : t) {
        if (is_digit(c)) {
            digits += c;
        } else if (c == 'I' || c == 'l' || c == '|') {
            digits += '1';
            repaired = true;
        } else if (c == 'O' || c == 'o') {
            digits += '0';
            repaired = true;
        } else {
            return std::nullopt;
        }
    }
    // Text made of digits alone is not ambiguous and is left to parse_arabic, so a result here
    // means that at least one character was replaced.
    if (!repaired) return std::nullopt;
    const int v = parse_arabic(digits);
    if (v <= 0) return std::nullopt;
    return v;
}

// Strips spaces and tabs only; line breaks at the ends stay, unlike in skip_spaces, which passes
// over them too.
std::string trim(const std::string& text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

// Takes the largest value that still fits, again and again; the pairs such as CM and IV stand in
// the table so that no letter is written four times. 1994 gives M, CM, XC, IV. Outside 1 to 3999
// the result is empty, which parse_roman relies on to refuse larger sums.
std::string int_to_roman(int value) {
    if (value < 1 || value > 3999) return {};
    static const int kValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
    static const char* const kLetters[] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
    std::string out;
    for (int i = 0; i < 13; ++i) {
        while (value >= kValues[i]) {
            value -= kValues[i];
            out += kLetters[i];
        }
    }
    return out;
}

// Returns the value of a numeral in standard form, all upper or all lower case, or -1. Letters are
// raised to upper case for the sum, while their original case is only checked for being uniform.
int parse_roman(const std::string& text) {
    if (text.empty()) return -1;
    bool upper = false;
    bool lower = false;
    std::string u;
    for (char c : text) {
        const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (std::strchr("CDILMVX", up) == nullptr || up == '\0') return -1;
        if (c >= 'a' && c <= 'z') lower = true;
        if (c >= 'A' && c <= 'Z') upper = true;
        u += up;
    }
    if (upper && lower) return -1;
    auto value_of = [](char c) {
        switch (c) {
            case 'I':
                return 1;
            case 'V':
                return 5;
            case 'X':
                return 10;
            case 'L':
                return 50;
            case 'C':
                return 100;
            case 'D':
                return 500;
            default:
                return 1000;
        }
    };
    long long sum = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const int v = value_of(u[i]);
        // A letter before a larger one counts as negative: in "XIV" the terms are 10, -1 and 5,
        // which make 14.
        if (i + 1 < u.size() && v < value_of(u[i + 1])) {
            sum -= v;
        } else {
            sum += v;
        }
        // Bounds the sum before it is narrowed to int below, even for a very long text.
        if (sum > 100000) return -1;
    }
    if (sum <= 0) return -1;
    // The sum alone would accept wrong spellings, so the value is written out again and compared:
    // "IIII" adds up to 4 but is written "IV", and "IC" adds up to 99 but is written "XCIX"; both
    // are refused.
    if (int_to_roman(static_cast<int>(sum)) != u) return -1;
    return static_cast<int>(sum);
}

// The letter case alone decides the format. Mixed case, or text without letters, gives nothing.
std::optional<PageNumValueFormat> detect_roman_format(const std::string& text) {
    bool lower = false;
    bool upper = false;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') lower = true;
        if (c >= 'A' && c <= 'Z') upper = true;
    }
    if (lower && !upper) return PageNumValueFormat::LowerRoman;
    if (upper && !lower) return PageNumValueFormat::UpperRoman;
    return std::nullopt;
}

std::string normalize_dashes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Each of these sequences is three bytes long and becomes one byte, so the result can be
        // shorter than the input. Offsets found in the normalised text do not apply to the
        // original.
        if (literal_at(text, i, "\xE2\x80\x93") || literal_at(text, i, "\xE2\x80\x94") ||
            literal_at(text, i, "\xEF\xBC\x8D")) {
            out += '-';
            i += 3;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

// Lines and spans are joined without a separator, so a block with "Page" on one line and "5" on
// the next reads "Page5", which the patterns still accept because their spaces are optional.
std::string get_text_object_text(const TextObject& object) {
    std::string out;
    for (const auto& line : object.lines) {
        for (const auto& span : line.spans) out += span.text;
    }
    return out;
}

// Tries the patterns in a fixed order and returns the first valid match. Forms with a total come
// first. All stored wording comes from the trimmed text with its dashes normalised, so texts that
// differ only in the kind of dash compare equal.
PageNumMatch match_page_number_text(const std::string& text) {
    const std::string s = normalize_dashes(trim(text));
    // The limit counts bytes, not characters; a Chinese character takes three of them in UTF-8.
    if (s.empty() || s.size() > 60) return failed();

    // 1: "3 / 10", "Page 2 / 9", "3/10 pages".
    if (auto c = match_slash_total(s)) {
        // A match whose numbers are refused does not end the search; the later patterns still get
        // their turn.
        if (PageNumMatch r = with_total(s, *c); r.kind != PageNumMatchKind::None) return r;
    }
    // 2: "Page 3 of 12".
    {
        auto between = [&s](std::size_t n) -> std::size_t {
            const std::size_t o = skip_spaces(s, n);
            // Spaces around the word are optional, so "Page 3of12" matches too, but its wording
            // differs from that of "Page 3 of 12" and the two do not share a series.
            if (!literal_at(s, o, "of")) return std::string::npos;
            return skip_spaces(s, o + 2);
        };
        auto tail = [&s](std::size_t t) { return dots_only(s, t, s.size()); };
        if (auto c = match_total_after(s, {"Page", "page"}, between, tail)) {
            if (PageNumMatch r = with_total(s, *c); r.kind != PageNumMatchKind::None) return r;
        }
    }
    // 3: "第 3 页 共 10 页", "第3页／共10页".
    {
        auto between = [&s](std::size_t n) -> std::size_t {
            std::size_t p = skip_spaces(s, n);
            if (!literal_at(s, p, "页")) return std::string::npos;
            p = skip_spaces(s, p + std::strlen("页"));
            if (literal_at(s, p, "/")) {
                p += 1;
            } else if (literal_at(s, p, "／")) {
                p += std::strlen("／");
            }
            p = skip_spaces(s, p);
            if (!literal_at(s, p, "共")) return std::string::npos;
            return skip_spaces(s, p + std::strlen("共"));
        };
        auto tail = [&s](std::size_t t) {
            const std::size_t p = skip_spaces(s, t);
            // The closing word is required, and it becomes part of the wording after the total,
            // which begins directly behind the digits.
            return literal_at(s, p, "页") && dots_only(s, p, s.size());
        };
        if (auto c = match_total_after(s, {"第"}, between, tail)) {
            if (PageNumMatch r = with_total(s, *c); r.kind != PageNumMatchKind::None) return r;
        }
    }
    // 4: the number alone.
    if (const int v = parse_arabic(s); v > 0) {
        PageNumMatch r;
        r.kind = PageNumMatchKind::Number;
        r.value = v;
        return r;
    }
    // 5: a Roman numeral alone.
    if (const int v = parse_roman(s); v > 0) {
        if (const auto f = detect_roman_format(s)) {
            PageNumMatch r;
            r.kind = PageNumMatchKind::Number;
            r.format = *f;
            r.value = v;
            return r;
        }
    }
    // 6 and 7: "- 12 -", "- iv -".
    {
        std::size_t b = skip_spaces(s, 0);
        if (b < s.size() && s[b] == '-') {
            b = skip_spaces(s, b + 1);
            std::size_t n = b;
            while (n < s.size() && is_digit(s[n])) ++n;
            // True when exactly one dash, with optional spaces around it, ends the text after
            // position p.
            auto closes = [&s](std::size_t p) {
                p = skip_spaces(s, p);
                if (p >= s.size() || s[p] != '-') return false;
                return skip_spaces(s, p + 1) == s.size();
            };
            if (n > b && closes(n)) {
                if (const int v = parse_arabic(s.substr(b, n - b)); v > 0) {
                    return number_only(s, b, n, PageNumValueFormat::Arabic, v);
                }
            }
            std::size_t r = b;
            while (r < s.size() && is_roman_letter(s[r])) ++r;
            // The letter run may still be no valid numeral, as in "- ill -" with its case and
            // letters allowed but its order wrong; parse_roman settles that.
            if (r > b && closes(r)) {
                const std::string numeral = s.substr(b, r - b);
                const int v = parse_roman(numeral);
                const auto f = detect_roman_format(numeral);
                if (v > 0 && f) return number_only(s, b, r, *f, v);
            }
        }
    }
    // 8: "page 5.", "Page 5".
    {
        std::optional<std::pair<std::size_t, std::size_t>> found;
        // lazy_prefix serves only as a search here: the empty cut tells it to stop, and the bounds
        // of the number travel out through `found`.
        lazy_prefix(s, {"Page", "page"}, [&](std::size_t p) -> std::optional<Cut> {
            const std::size_t b = skip_spaces(s, p);
            if (b >= s.size() || !is_digit(s[b])) return std::nullopt;
            const std::size_t n = skip_digits(s, b);
            std::size_t q = skip_spaces(s, n);
            // One full stop may follow, and it stays in the wording: "Page 5." and "Page 5"
            // therefore count as different wordings. Text before the lead word is kept too, so
            // "Part 2 Page 5" has "Part 2 Page " before the number.
            if (q < s.size() && s[q] == '.') q = skip_spaces(s, q + 1);
            if (q != s.size()) return std::nullopt;
            found = std::make_pair(b, n);
            return Cut{};
        });
        if (found) {
            if (const int v = parse_arabic(s.substr(found->first, found->second - found->first)); v > 0) {
                return number_only(s, found->first, found->second, PageNumValueFormat::Arabic, v);
            }
        }
    }
    // 9: "第 3 页".
    {
        std::optional<std::pair<std::size_t, std::size_t>> found;
        lazy_prefix(s, {"第"}, [&](std::size_t p) -> std::optional<Cut> {
            const std::size_t b = skip_spaces(s, p);
            if (b >= s.size() || !is_digit(s[b])) return std::nullopt;
            const std::size_t n = skip_digits(s, b);
            const std::size_t q = skip_spaces(s, n);
            if (!literal_at(s, q, "页")) return std::nullopt;
            // Only spaces may follow the closing word here, whereas the form with a total lets
            // other text follow on the same line.
            if (skip_spaces(s, q + std::strlen("页")) != s.size()) return std::nullopt;
            found = std::make_pair(b, n);
            return Cut{};
        });
        if (found) {
            if (const int v = parse_arabic(s.substr(found->first, found->second - found->first)); v > 0) {
                return number_only(s, found->first, found->second, PageNumValueFormat::Arabic, v);
            }
        }
    }
    return failed();
}

}  // namespace detail

// Shifting each letter to lower case by its offset works because int_to_roman writes capitals A to
// Z only. A value outside 1 to 3999 gives an empty string.
std::string format_roman_numeral(int value, bool upper) {
    std::string s = detail::int_to_roman(value);
    if (!upper) {
        for (char& c : s) c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

namespace {

// Any one of the three marks is enough, so a span that carries only a line or block id still
// counts as recognised text.
bool span_is_ocr(const olvan::common::TextSpan& span) {
    return span.is_ocr || span.ocr_line_id != 0 || span.ocr_block_id != 0;
}

// The letter repair comes last and only for blocks with a recognised span. "II" is therefore taken
// as the Roman 2 and never as 11, while "l2" fits no pattern and is repaired to 12 with
// `ambiguous` set.
PageNumMatch match_page_number_candidate(const TextObject& text, bool& ambiguous) {
    ambiguous = false;
    const std::string s = detail::get_text_object_text(text);
    PageNumMatch m = detail::match_page_number_text(s);
    if (m.kind != PageNumMatchKind::None) return m;
    bool ocr = false;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) ocr = ocr || span_is_ocr(span);
    }
    if (!ocr) return m;
    if (const auto v = detail::parse_ambiguous_ocr_arabic(s)) {
        m = PageNumMatch{};
        m.kind = PageNumMatchKind::Number;
        m.value = *v;
        ambiguous = true;
    }
    return m;
}

// A candidate from one page object, or none.
std::optional<FooterPageNumCandidate> candidate_of(const PageObject& object, const Page& page, int page_index,
                                                   int object_index) {
    // The cheap limits on lines, spans and width run before the text is parsed. The caller sets
    // the fields that say whether the block stands in a header, a footer or the body.
    const TextObject* text = object.get_text();
    if (text == nullptr || text->lines.empty() || text->lines.size() > 2) return std::nullopt;
    std::size_t spans = 0;
    for (const auto& line : text->lines) spans += line.spans.size();
    if (spans > 6) return std::nullopt;
    const auto& r = text->rect;
    // Written as a negated comparison so that a width that is not a number is refused too. On a
    // page 600 wide, blocks wider than 240 are no candidates.
    if (!(r.right - r.left <= 0.4f * page.width)) return std::nullopt;
    bool ambiguous = false;
    PageNumMatch match = match_page_number_candidate(*text, ambiguous);
    if (match.kind == PageNumMatchKind::None) return std::nullopt;
    FooterPageNumCandidate c;
    c.page_index = page_index;
    c.object_index = object_index;
    c.match = std::move(match);
    c.center_y = (r.top + r.bottom) / 2.0f;
    c.center_x = (r.left + r.right) / 2.0f;
    c.width = r.right - r.left;
    // The first span of the first line that has any gives the size and font; both take part in the
    // grouping key.
    for (const auto& line : text->lines) {
        if (line.spans.empty()) continue;
        c.font_size = line.spans.front().style.font_size;
        c.font_name = line.spans.front().style.font_name;
        break;
    }
    // The page is split into thirds by the centre of the block: on a width of 600, a centre below
    // 200 is band 0, above 400 band 2, and 200 to 400 inclusive band 1.
    c.horizontal_band = c.center_x < page.width / 3.0f ? 0 : (c.center_x > 2.0f * page.width / 3.0f ? 2 : 1);
    for (const auto& line : text->lines) {
        for (const auto& span : line.spans) c.has_ocr_span = c.has_ocr_span || span_is_ocr(span);
    }
    c.ambiguous_ocr = ambiguous;
    return c;
}

// Records for each candidate the path back to its block: section, column and object, or frame and
// object for `fat_objects`. member_list later follows the same path, and a set `fat_index` is what
// tells it which of the two applies.
std::vector<FooterPageNumCandidate> extract_body_fallback_candidates(const Page& page, int page_index) {
    std::vector<FooterPageNumCandidate> out;
    for (std::size_t s = 0; s < page.sections.size(); ++s) {
        const auto& section = page.sections[s];
        for (std::size_t c = 0; c < section.columns.size(); ++c) {
            const auto& objects = section.columns[c].objects;
            for (std::size_t o = 0; o < objects.size(); ++o) {
                if (auto cand = candidate_of(objects[o], page, page_index, static_cast<int>(o))) {
                    cand->section_index = static_cast<int>(s);
                    cand->column_index = static_cast<int>(c);
                    cand->body_object_index = static_cast<int>(o);
                    out.push_back(std::move(*cand));
                }
            }
        }
    }
    for (std::size_t f = 0; f < page.fat_objects.size(); ++f) {
        const auto& objects = page.fat_objects[f].objects;
        for (std::size_t o = 0; o < objects.size(); ++o) {
            if (auto cand = candidate_of(objects[o], page, page_index, static_cast<int>(o))) {
                cand->body_object_index = static_cast<int>(o);
                cand->fat_index = static_cast<int>(f);
                cand->fat_object_index = static_cast<int>(o);
                out.push_back(std::move(*cand));
            }
        }
    }
    return out;
}

// Compares everything but the value and the total.
bool same_wording(const FooterPageNumCandidate& a, const FooterPageNumCandidate& b) {
    return a.match.kind == b.match.kind && a.match.format == b.match.format &&
           a.match.before_number == b.match.before_number && a.match.after_number == b.match.after_number &&
           a.match.after_total == b.match.after_total;
}

bool confirms_ambiguous_page_number(const FooterPageNumCandidate& c, const FooterPageNumCandidate& o,
                                    bool other_is_earlier) {
    // A repaired number cannot vouch for another repaired one; only a number that was read without
    // repair can.
    if (o.ambiguous_ocr) return false;
    if (o.in_header != c.in_header || o.in_footer != c.in_footer || o.horizontal_band != c.horizontal_band)
        return false;
    if (!same_wording(c, o)) return false;
    const long long d = other_is_earlier ? static_cast<long long>(c.page_index) - o.page_index
                                         : static_cast<long long>(o.page_index) - c.page_index;
    const long long v = other_is_earlier ? static_cast<long long>(c.match.value) - o.match.value
                                         : static_cast<long long>(o.match.value) - c.match.value;
    // The values must differ by exactly the distance in pages: 12 on page index 11 is confirmed by
    // 10 on index 9, as both differences are 2. This is stricter than the rule for a series. A
    // candidate on the same page has distance 0 and never confirms.
    return d > 0 && v == d;
}

using SeriesKey = std::tuple<int, std::string, std::string, std::string, int, int, long, std::string>;

SeriesKey key_of(const FooterPageNumCandidate& c) {
    // Sizes are compared in half points, so 10.2 and 10.0 share a key while 10.3 rounds to 10.5.
    // Recognised text leaves size and font out, so differing sizes do not split it; the -1 also
    // keeps it apart from other text.
    const long size_key = c.has_ocr_span ? -1 : std::lround(static_cast<double>(c.font_size) * 2.0);
    // Neither the total nor header, footer or body is part of the key: the total is checked along
    // the run, and members from different places on the page may form one series.
    return SeriesKey{static_cast<int>(c.match.kind),
                     c.match.before_number,
                     c.match.after_number,
                     c.match.after_total,
                     static_cast<int>(c.match.format),
                     c.horizontal_band,
                     size_key,
                     c.has_ocr_span ? std::string() : c.font_name};
}

// The page object a body member was found in, or null.
std::vector<PageObject>* member_list(Page& page, const FooterPageNumCandidate& m, std::size_t& index) {
    // Checks the path to the list but not `index` against its length; the caller does that after
    // correcting for removals. The returned address points into the page and also serves as the
    // identity of the list.
    if (m.fat_index >= 0) {
        if (static_cast<std::size_t>(m.fat_index) >= page.fat_objects.size()) return nullptr;
        auto& list = page.fat_objects[static_cast<std::size_t>(m.fat_index)].objects;
        if (m.fat_object_index < 0) return nullptr;
        index = static_cast<std::size_t>(m.fat_object_index);
        return &list;
    }
    if (m.section_index < 0 || static_cast<std::size_t>(m.section_index) >= page.sections.size()) return nullptr;
    auto& section = page.sections[static_cast<std::size_t>(m.section_index)];
    if (m.column_index < 0 || static_cast<std::size_t>(m.column_index) >= section.columns.size()) return nullptr;
    if (m.body_object_index < 0) return nullptr;
    index = static_cast<std::size_t>(m.body_object_index);
    return &section.columns[static_cast<std::size_t>(m.column_index)].objects;
}

}  // namespace

std::vector<PageNumSeries> validate_page_number_series(
    const std::vector<std::vector<FooterPageNumCandidate>>& candidates_by_page) {
    std::map<SeriesKey, std::vector<FooterPageNumCandidate>> groups;
    // The map sorts by key, so this keeps the order of first appearance, which decides the order
    // of series that begin on the same page.
    std::vector<SeriesKey> order;
    for (const auto& page : candidates_by_page) {
        for (const auto& c : page) {
            const SeriesKey key = key_of(c);
            auto [it, inserted] = groups.try_emplace(key);
            if (inserted) order.push_back(key);
            bool taken = false;
            // One member per page and key, the first one seen. Callers that list header and footer
            // candidates before body ones thereby give them precedence.
            for (const auto& m : it->second) taken = taken || m.page_index == c.page_index;
            if (!taken) it->second.push_back(c);
        }
    }
    std::vector<PageNumSeries> out;
    for (const SeriesKey& key : order) {
        auto members = groups[key];
        if (members.size() < 2) continue;
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.page_index < b.page_index; });
        const bool totals = members.front().match.kind == PageNumMatchKind::NumberWithTotal;
        std::size_t i = 0;
        // Cuts the group into runs, each extended for as long as its next member fits the one
        // before it.
        while (i < members.size()) {
            std::size_t j = i + 1;
            while (j < members.size()) {
                const long long rise = static_cast<long long>(members[j].match.value) - members[j - 1].match.value;
                const long long pages = static_cast<long long>(members[j].page_index) - members[j - 1].page_index;
                // The value must rise, by at most one more than the pages between. From page index
                // 3 to 5, a rise of 1, 2 or 3 passes, while a restart from 9 to 1 ends the run.
                bool ok = rise >= 1 && rise <= pages + 1;
                // Totals are compared with the first member of the run, so a run has one total
                // throughout.
                if (ok && totals && members[i].match.total > 0 && members[j].match.total != members[i].match.total) {
                    ok = false;
                }
                if (!ok) break;
                ++j;
            }
            // A single member proves no counting and is dropped.
            if (j - i >= 2) {
                PageNumSeries s;
                const auto& first = members[i];
                s.kind = first.match.kind;
                s.before_number = first.match.before_number;
                s.after_number = first.match.after_number;
                s.after_total = first.match.after_total;
                s.format = first.match.format;
                s.total = totals ? first.match.total : -1;
                s.count = static_cast<int32_t>(j - i);
                s.font_size = first.font_size;
                s.font_name = first.font_name;
                s.candidates.assign(members.begin() + static_cast<std::ptrdiff_t>(i),
                                    members.begin() + static_cast<std::ptrdiff_t>(j));
                out.push_back(std::move(s));
            }
            // The member that broke the run starts the next one, so numbering that restarts can
            // give a second series. As j is at least i + 1, the loop always moves on.
            i = j;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const PageNumSeries& a, const PageNumSeries& b) {
        return a.candidates.front().page_index < b.candidates.front().page_index;
    });
    return out;
}

std::vector<PageNumSeries> detect_header_footer_page_numbers(std::vector<Page>& pages,
                                                             const std::function<void(std::size_t, bool)>& page_access,
                                                             const BodyStandIn& stand_in) {
    // A series needs members on two different pages, so fewer pages cannot give one.
    if (pages.size() < 2) return {};
    const auto access = [&page_access](std::size_t p, bool open) {
        if (page_access) page_access(p, open);
    };
    std::vector<std::vector<FooterPageNumCandidate>> by_page(pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Each opening of a page through `access` is paired with a closing, also on the path that
        // leaves a block where it is; a new early exit between the two has to keep that.
        access(p, true);
        const Page& page = pages[p];
        const int pi = static_cast<int>(p);
        for (std::size_t i = 0; i < page.headers.size(); ++i) {
            if (auto c = candidate_of(page.headers[i], page, pi, static_cast<int>(i))) {
                c->in_header = true;
                by_page[p].push_back(std::move(*c));
            }
        }
        for (std::size_t i = 0; i < page.footers.size(); ++i) {
            if (auto c = candidate_of(page.footers[i], page, pi, static_cast<int>(i))) {
                c->in_footer = true;
                by_page[p].push_back(std::move(*c));
            }
        }
        // Added after the headers and footers on purpose: of several candidates with one key on a
        // page, the series takes the first.
        for (auto& c : extract_body_fallback_candidates(page, pi)) by_page[p].push_back(std::move(c));
        access(p, false);
    }

    // OCR-repaired numbers stay only when a number before and one after them agree.
    std::vector<std::vector<bool>> keep(by_page.size());
    for (std::size_t p = 0; p < by_page.size(); ++p) {
        keep[p].assign(by_page[p].size(), true);
        for (std::size_t k = 0; k < by_page[p].size(); ++k) {
            const auto& c = by_page[p][k];
            if (!c.ambiguous_ocr) continue;
            bool earlier = false;
            bool later = false;
            for (const auto& list : by_page) {
                for (const auto& o : list) {
                    earlier = earlier || confirms_ambiguous_page_number(c, o, true);
                    later = later || confirms_ambiguous_page_number(c, o, false);
                }
            }
            keep[p][k] = earlier && later;
        }
    }
    // Removal waits until all candidates have been judged. The flag is cleared for those that
    // stay, and clearing it during the judging would let a repaired number confirm the next one.
    for (std::size_t p = 0; p < by_page.size(); ++p) {
        std::vector<FooterPageNumCandidate> kept;
        for (std::size_t k = 0; k < by_page[p].size(); ++k) {
            if (!keep[p][k]) continue;
            by_page[p][k].ambiguous_ocr = false;
            kept.push_back(std::move(by_page[p][k]));
        }
        by_page[p] = std::move(kept);
    }

    std::vector<PageNumSeries> series = validate_page_number_series(by_page);

    // Body members move into the header or footer band of their page. Removals already made
    // from one column or frame shift the positions recorded after them.
    struct Removal {
        // The address names the column or frame the block was taken from, and the index is its
        // position at extraction time, before any removal.
        const std::vector<PageObject>* list;
        std::size_t index;
    };
    std::vector<std::vector<Removal>> removals(pages.size());
    for (auto& s : series) {
        for (auto& m : s.candidates) {
            if (m.in_header || m.in_footer) continue;
            if (m.page_index < 0 || static_cast<std::size_t>(m.page_index) >= pages.size()) continue;
            Page& page = pages[static_cast<std::size_t>(m.page_index)];
            std::size_t index = 0;
            std::vector<PageObject>* list = member_list(page, m, index);
            if (list == nullptr) continue;
            std::size_t shift = 0;
            // Recorded positions date from before the moves. If the object at 2 was already
            // erased, the one recorded at 5 now stands at 4, so earlier removals at lower
            // positions in the same list are counted and subtracted.
            for (const Removal& r : removals[static_cast<std::size_t>(m.page_index)]) {
                if (r.list == list && r.index < index) ++shift;
            }
            if (index < shift || index - shift >= list->size()) continue;
            index -= shift;
            // A centre in the upper half of the page goes to the header; one exactly in the middle
            // goes to the footer.
            const bool to_header = m.center_y < page.height / 2.0f;
            // The block takes its glyphs along into the band, and the body left behind is packed anew.
            access(static_cast<std::size_t>(m.page_index), true);
            // Asked before anything is moved. A block for which this holds stays in the body, yet
            // remains a member of its series with neither flag set.
            if (utils::QELAlgorithm::would_page_object_be_occluded_in_header_footer_story(page, (*list)[index])) {
                access(static_cast<std::size_t>(m.page_index), false);
                continue;
            }
            std::optional<PageObject> left;
            if (stand_in && m.fat_index < 0) {
                left = stand_in(page.sections[static_cast<std::size_t>(m.section_index)]
                                    .columns[static_cast<std::size_t>(m.column_index)],
                                (*list)[index]);
            }
            std::vector<PageObject>& target = to_header ? page.headers : page.footers;
            target.push_back(std::move((*list)[index]));
            if (left) {
                (*list)[index] = std::move(*left);
            } else {
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
                removals[static_cast<std::size_t>(m.page_index)].push_back(Removal{list, index + shift});
            }
            access(static_cast<std::size_t>(m.page_index), false);
            m.in_header = to_header;
            m.in_footer = !to_header;
            m.object_index = static_cast<int32_t>(target.size()) - 1;
            // The old path no longer leads to this block, so it is cleared; `object_index` now
            // gives its place in the header or footer list.
            m.section_index = m.column_index = m.body_object_index = -1;
            m.fat_index = m.fat_object_index = -1;
        }
    }
    return series;
}

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Only plain numbers count, Arabic, Roman or repaired; a word such as "3/10" has a total and does
// not.
bool is_page_number_word(const std::string& word) {
    return detail::match_page_number_text(word).kind == PageNumMatchKind::Number ||
           detail::parse_ambiguous_ocr_arabic(word).has_value();
}

bool is_margin_blank(int32_t cp) { return cp == 0x20 || cp == 0xA0 || cp == 0x3000; }

// One repeated-text candidate: a one-line OCR margin text, its characters without white space
// and the places (index of the character after each gap) where white space stood.
struct MarginSpacingProfile {
    // Points into the page's header or footer list, so that list must not grow or shrink while
    // profiles are in use.
    olvan::common::PageObject* object = nullptr;
    std::u32string key;
    // Ascending, since they are recorded from left to right. "A BC D" has the key "ABCD" and the
    // gaps 1 and 3.
    std::vector<size_t> gaps;
};

std::optional<MarginSpacingProfile> profile_margin_object(olvan::common::PageObject& object) {
    olvan::common::TextObject* text = object.get_text();
    if (text == nullptr || text->lines.size() != 1) return std::nullopt;
    const olvan::common::TextLine& line = text->lines[0];
    // One recognised span is enough for the whole line to count.
    if (std::none_of(line.spans.begin(), line.spans.end(),
                     [](const olvan::common::TextSpan& s) { return s.is_recognised_text(); }))
        return std::nullopt;
    MarginSpacingProfile profile;
    profile.object = &object;
    bool pending = false;
    for (const olvan::common::TextSpan& span : line.spans) {
        // The comparison and the rewriting work on characters, so a span without them rules the
        // line out; so do zero, tab and line break characters below.
        if (span.chars.empty()) return std::nullopt;
        for (const olvan::common::Char& c : span.chars) {
            const int32_t cp = c.unicode;
            if (cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D) return std::nullopt;
            if (is_margin_blank(cp)) {
                // Blanks before the first character are ignored, several in a row make one gap,
                // and blanks at the end never reach the key.
                if (!profile.key.empty()) pending = true;
                continue;
            }
            if (pending) {
                profile.gaps.push_back(profile.key.size());
                pending = false;
            }
            profile.key.push_back(static_cast<char32_t>(cp));
        }
    }
    if (profile.key.empty()) return std::nullopt;
    return profile;
}

// Unions rectangles in order: an invalid union so far is replaced, a valid one widened by each
// valid rectangle.
void widen(olvan::common::Rect& to, const olvan::common::Rect& r) {
    if (!to.is_valid()) {
        to = r;
        return;
    }
    if (!r.is_valid()) return;
    to.left = std::min(to.left, r.left);
    to.top = std::min(to.top, r.top);
    to.right = std::max(to.right, r.right);
    to.bottom = std::max(to.bottom, r.bottom);
}

olvan::common::Char gap_space(const olvan::common::Char* before, const olvan::common::Char& after) {
    olvan::common::Char space;
    space.char_code = 32;
    space.unicode = 32;
    space.aux_code = 32;
    space.keep = true;
    space.source_paint_order = -1;
    space.source_index = -1;
    // The box of the following character is the fallback when there is no usable neighbour on both
    // sides.
    space.box = after.box;
    if (before != nullptr && before->box.is_valid() && after.box.is_valid()) {
        space.box.left = before->box.right;
        space.box.right = after.box.left;
        // Neighbours that overlap leave no room, so the space gets zero width halfway: edges at 52
        // and 50 both become 51.
        if (space.box.left > space.box.right) {
            const float mid = (space.box.left + space.box.right) * 0.5f;
            space.box.left = mid;
            space.box.right = mid;
        }
    }
    space.origin = {space.box.left, after.origin.y};
    return space;
}

// Expects an object that profile_margin_object accepted, and ascending gaps from a profile with
// the same key; then k counts the same characters as the key does.
void rewrite_margin_line(olvan::common::PageObject& object, const std::vector<size_t>& gaps) {
    olvan::common::TextObject* text = object.get_text();
    olvan::common::TextLine& line = text->lines[0];
    size_t k = 0;
    // Points into the old characters, which stay untouched until the spans are moved, since the
    // new ones are collected apart in `rebuilt`.
    const olvan::common::Char* previous = nullptr;
    std::vector<std::vector<olvan::common::Char>> rebuilt(line.spans.size());
    for (size_t s = 0; s < line.spans.size(); ++s) {
        for (const olvan::common::Char& c : line.spans[s].chars) {
            if (is_margin_blank(c.unicode)) continue;
            // All old blanks are skipped, and one new space is put in wherever a gap is listed. It
            // goes into the span of the character that follows it, and none can come before the
            // first character.
            if (previous != nullptr && std::binary_search(gaps.begin(), gaps.end(), k))
                rebuilt[s].push_back(gap_space(previous, c));
            rebuilt[s].push_back(c);
            previous = &c;
            ++k;
        }
    }
    std::vector<olvan::common::TextSpan> spans;
    for (size_t s = 0; s < line.spans.size(); ++s) {
        // A span that held nothing but blanks disappears from the line.
        if (rebuilt[s].empty()) continue;
        olvan::common::TextSpan span = std::move(line.spans[s]);
        span.chars = std::move(rebuilt[s]);
        // Box, text and count are derived again from the new characters, so that they agree; the
        // font plan is reset because the characters it belonged to have changed.
        span.bbox = {};
        span.text.clear();
        for (const olvan::common::Char& c : span.chars) {
            widen(span.bbox, c.box);
            utils::StringUtils::append_utf8(span.text, static_cast<char32_t>(c.unicode));
        }
        span.char_count = static_cast<int32_t>(span.chars.size());
        span.font_plan = {};
        spans.push_back(std::move(span));
    }
    line.spans = std::move(spans);
    line.bbox = {};
    for (const olvan::common::TextSpan& span : line.spans) widen(line.bbox, span.bbox);
    // The line is the only one in the block, so its box is also that of the text and of the
    // object.
    text->rect = line.bbox;
    object.rect = line.bbox;
}

void repair_repeated_margin_spacing(std::vector<olvan::common::Page>& pages, bool header) {
    // Texts group only when all their characters apart from blanks are equal, so "Page 3" and
    // "Page 4" do not meet here, while "Annual Report" and "AnnualReport" do.
    std::map<std::u32string, std::vector<MarginSpacingProfile>> groups;
    for (olvan::common::Page& page : pages) {
        for (olvan::common::PageObject& object : header ? page.headers : page.footers) {
            if (auto profile = profile_margin_object(object)) groups[profile->key].push_back(std::move(*profile));
        }
    }
    for (auto& [key, profiles] : groups) {
        if (profiles.size() < 2) continue;
        std::map<std::vector<size_t>, int> counts;
        for (const MarginSpacingProfile& p : profiles) ++counts[p.gaps];
        const std::vector<size_t>* dominant = nullptr;
        int best = 0;
        bool tie = false;
        for (const auto& [gaps, count] : counts) {
            // A higher count clears an earlier tie, so in the end `tie` tells whether the highest
            // count is shared.
            if (count > best) {
                best = count;
                dominant = &gaps;
                tie = false;
            } else if (count == best) {
                tie = true;
            }
        }
        // With counts of 3 and 1 the odd text is rewritten; with 2 and 2, or when every spacing
        // occurs once, nothing shows which is right and the texts stay as they are.
        if (dominant == nullptr || best < 2 || tie) continue;
        for (MarginSpacingProfile& p : profiles) {
            if (p.gaps != *dominant) rewrite_margin_line(*p.object, *dominant);
        }
    }
}

}  // namespace

// Looks only at the first and last word, and needs at least two: "Chapter 12" is true, a lone "12"
// is false. Roman numerals count too, so "Part IV" is true as well.
bool has_running_margin_edge_page_number_token(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (is_ascii_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // After the move the string's content is unspecified, so it is cleared before the next
            // word is built.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.size() < 2) return false;
    return is_page_number_word(words.front()) || is_page_number_word(words.back());
}

// Headers and footers are counted apart: a text that stands once in a header and once in a footer
// does not count as repeated.
void normalize_ocr_running_margin_text(std::vector<olvan::common::Page>& pages) {
    repair_repeated_margin_spacing(pages, true);
    repair_repeated_margin_spacing(pages, false);
}

}  // namespace quarnel::core
