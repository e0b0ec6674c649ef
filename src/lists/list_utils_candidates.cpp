// Candidate collection for one line and the finalisation of the chosen candidate into a match.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_utils.h"
#include "lists/list_utils_internal.h"

namespace quarnel::utils {

using namespace detail;

// The order decides which marker a line gets, because both detectors sort and then take the front
// candidate. An earlier start wins first, so a score counts only between candidates that begin at
// the same byte: with starts equal, score 85 goes before 83. Next the longer token wins, then the
// lower format number. Two candidates equal in all four fields compare false both ways, which the
// sort requires.
bool candidateBefore(const Candidate& a, const Candidate& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.score != b.score) return a.score > b.score;
    if (a.end != b.end) return a.end > b.end;
    return fmtNumber(a.format) < fmtNumber(b.format);
}

void sortCandidates(std::vector<Candidate>& candidates) {
    // A strict lexicographic key; the stable sort keeps fully equal candidates in list order.
    std::stable_sort(candidates.begin(), candidates.end(), candidateBefore);
}

namespace {

// Removes the candidates for which `drop` is true, keeping the order of the others.
template <class Pred>
void removeIf(std::vector<Candidate>& v, Pred drop) {
    v.erase(std::remove_if(v.begin(), v.end(), drop), v.end());
}

// "[12]" "［12］" "〔12〕" "【12】" at the line start.
void collectBracketedDecimalAtLineStart(const std::string& text, std::vector<Candidate>& out) {
    const std::size_t n = text.size();
    std::size_t p = firstNonBlank(text);
    if (p >= n) return;
    std::string_view close;
    std::size_t open_len = 0;
    if (text[p] == '[') {
        close = "]";
        open_len = 1;
    } else if (p + 2 < n && hasAt(text, p, "［")) {
        close = "］";
        // A full-width bracket takes three bytes in UTF-8, while the ASCII one takes a single
        // byte.
        open_len = 3;
    } else if (p + 2 < n && hasAt(text, p, "〔")) {
        close = "〕";
        open_len = 3;
    } else if (p + 2 < n && hasAt(text, p, "【")) {
        close = "】";
        open_len = 3;
    } else {
        return;
    }
    std::size_t s = p + open_len;
    skipSpaces(text, s);
    std::size_t e = s;
    // Blanks alone would also move the end forward, so a separate flag records that at least one
    // digit was seen.
    bool digit = false;
    while (e < n) {
        if (isAsciiDigit(byteAt(text, e))) {
            digit = true;
            ++e;
        } else if (std::size_t b = blankLenAt(text, e)) {
            e += b;
        } else {
            break;
        }
    }
    // The closing bracket must be the partner of the opening one, so "[12】" gives no candidate.
    if (!digit || !hasAt(text, e, close)) return;
    Candidate c;
    c.format = numfmt::decimalEnclosedParen;
    c.start = s;
    c.end = e;
    c.score = 83;
    c.token = text.substr(s, e - s);
    out.push_back(std::move(c));
}

// These are the formats whose value is filled in during collection, since the Roman limit and the
// block detector's sequence passes read it.
bool isRomanOrLetter(LevelNumFmt f) {
    using namespace numfmt;
    return f == upperRoman || f == lowerRoman || f == upperLetter || f == lowerLetter;
}

// Names the formats to which max_script_value applies; the other formats pass that limit
// unchecked.
bool isScriptLimited(LevelNumFmt f) {
    using namespace numfmt;
    return f == ganada || f == chosung || f == russianLower || f == russianUpper || f == hebrew1 || f == hebrew2 ||
           f == arabicAlpha || f == arabicAbjad || f == hindiNumbers || f == thaiLetters || f == thaiNumbers;
}

// The prefix is looked up in the text before the token, not in the token itself: in "#1F" the
// token starts at 1 and in "0x1F" at 2. Any one of '0', 'x' or 'X' among the configured characters
// admits both "0x" and "0X". With no prefix characters configured the answer is false, so a
// required prefix can't be met.
bool hexPrefixOk(const std::string& text, const Candidate& c, const std::string& prefixes) {
    if (prefixes.empty()) return false;
    if (prefixes.find('#') != std::string::npos && c.start > 0 && text[c.start - 1] == '#') return true;
    if (prefixes.find_first_of("0xX") == std::string::npos || c.start < 2) return false;
    return text[c.start - 2] == '0' && (text[c.start - 1] == 'x' || text[c.start - 1] == 'X');
}

// Reads the token as a hexadecimal number and compares it with a positive limit. "FF" becomes 15 *
// 16 + 15 = 255, which exceeds a limit of 200.
bool hexExceeds(const std::string& token, int32_t max_hex) {
    if (token.empty()) return false;
    unsigned long long v = 0;
    for (char ch : token) {
        unsigned char c = static_cast<unsigned char>(ch);
        int d;
        if (isAsciiDigit(c))
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;  // not a pure hex token: not limited
        // The value stops growing once it reaches 2^48. That is already above any 32-bit limit and
        // keeps the multiplication from overflowing, while the loop still goes on to look for a
        // character that isn't a hex digit.
        if (v < (1ULL << 48)) v = v * 16 + static_cast<unsigned>(d);
    }
    return v > static_cast<unsigned long long>(max_hex);
}

}  // namespace

// Appends candidates from the patterns first and the special collectors afterwards, then filters
// the whole vector, including anything the caller left in it. Null options mean that no format is
// refused and that the numeric limits at the end are skipped. The result is unsorted; callers that
// want the best candidate must call sortCandidates.
void collectAllCandidatesRaw(const std::string& text, const NumberingOptions* options, std::vector<Candidate>& out) {
    const std::vector<PatternSpec> patterns = buildPatterns(options);
    for (const PatternSpec& entry : patterns) {
        const bool accepted = !options || options->accepts(entry.format);
        std::size_t from = 0;
        std::size_t ms = 0, me = 0;
        while (from < text.size() && entry.pattern->find(text, from, ms, me)) {
            // The search position moves past the match before the checks, so a refused token
            // doesn't get found again. Matches of one pattern therefore don't overlap, though
            // different patterns may cover the same bytes.
            from = me;
            std::string token = text.substr(ms, me - ms);
            if (entry.validator && !entry.validator(token)) continue;
            if (!accepted) continue;
            // The flag tells finalizeMatch that an ordinal or full-stop token carries its own
            // ending, which has to be cut off before the number is used. For the enclosed format
            // it records that the token holds no closing parenthesis of either width.
            bool self_delimited = false;
            if (entry.format == numfmt::ordinal || entry.format == numfmt::decimalEnclosedFullstop)
                self_delimited = true;
            else if (entry.format == numfmt::decimalEnclosedParen)
                self_delimited = token.find(')') == std::string::npos && token.find("）") == std::string::npos;
            Candidate c;
            c.format = entry.format;
            c.start = ms;
            c.end = me;
            c.score = entry.score;
            c.token = std::move(token);
            c.self_delimited = self_delimited;
            out.push_back(std::move(c));
        }
    }
    // Two of these collectors don't receive the options, so they can add formats that the caller
    // has not enabled. The format filter below has to come after them.
    collectMultibyteTokens(text, out, options);
    collectEnglishWordTokens(text, out);
    collectDottedDecimalAtLineStart(text, out, options);
    collectBracketedDecimalAtLineStart(text, out);

    // Values are computed before filtering because the Roman limit reads them. The later passes
    // take a negative value to mean that it has not been computed yet.
    for (Candidate& c : out)
        if (isRomanOrLetter(c.format)) c.value = parseTokenValue(c.format, c.token);

    if (options && !options->allow_all_formats)
        removeIf(out, [&](const Candidate& c) { return !options->enabled_formats.count(c.format); });

    const std::size_t first = firstNonBlank(text);
    // A plain decimal that opens the line is dropped when the following text makes it look like a
    // quantity. Section numbers with several levels are exempt. Plural units are allowed for in
    // the test only for a token of at most one segment, and only outside batch mode; null options
    // count as outside batch mode.
    removeIf(out, [&](const Candidate& c) {
        if (c.format != numfmt::decimal || c.start != first) return false;
        if (isMultiLevelSectionNumber(c.token)) return false;
        std::vector<int> segments;
        bool single = !parseDottedDecimalSegments(c.token, segments) || segments.size() <= 1;
        bool allow_plural = single && (!options || !options->batch_mode);
        return isLikelyQuantityAfterToken(text, c.end, allow_plural);
    });

    if (!options) return;
    // A limit of zero or less means no limit. With max_value 10, "xiv" has the value 14 and is
    // dropped; decimals and letters are not touched here.
    if (options->max_value > 0) {
        removeIf(out, [&](Candidate& c) {
            if (c.format != numfmt::upperRoman && c.format != numfmt::lowerRoman) return false;
            if (c.value < 0) c.value = parseTokenValue(c.format, c.token);
            return c.value > options->max_value;
        });
    }
    // A hex candidate has to pass three tests in turn: the format is enabled, its prefix is
    // present where one is required, and its value is within the limit.
    removeIf(out, [&](const Candidate& c) {
        if (c.format == numfmt::hex) {
            if (!options->enable_hex) return true;
            if (options->hex_requires_prefix && !hexPrefixOk(text, c, options->hex_prefix_chars)) return true;
            if (options->max_hex_value > 0 && hexExceeds(c.token, options->max_hex_value)) return true;
        }
        if (options->max_script_value > 0 && isScriptLimited(c.format) &&
            parseTokenValue(c.format, c.token) > options->max_script_value)
            return true;
        return false;
    });
}

// Judges the text right after a dotted number, where `pos` is the byte behind its last digit. The
// end of the text or a closing mark is accepted, and a letter glued to the number is not.
bool shouldConsiderDottedAtLineStart(const std::string& text, std::size_t pos) {
    if (pos >= text.size()) return true;
    if (blankLenAt(text, pos) > 0) {
        std::size_t p = pos;
        skipSpaces(text, p);
        if (p >= text.size()) return true;
        unsigned char c = byteAt(text, p);
        // After a blank, a digit or a lower-case letter suggests a measurement: "1.2 Scope" is
        // accepted and "1.2 kg" is refused. A non-ASCII character is accepted, since its first
        // byte is neither.
        return !(isAsciiDigit(c) || isAsciiLower(c));
    }
    switch (text[pos]) {
        case ')':
        case ',':
        case '.':
        case ':':
        case ';':
        case ']':
            return true;
        default:
            break;
    }
    for (std::string_view s : {"、", "。", "，", "：", "；", "．", "）", "＝"})
        if (hasAt(text, pos, s)) return true;
    if (hasAt(text, pos, "–") || hasAt(text, pos, "—")) {
        // Both dashes take three bytes in UTF-8. A letter or digit behind the dash makes it a
        // range or a compound, so "1.2–3" is refused.
        std::size_t p = pos + 3;
        skipSpaces(text, p);
        if (p >= text.size()) return true;
        return !isAsciiAlnum(byteAt(text, p));
    }
    return false;
}

// Adds at most one candidate, and only when the whole run of digits and stops has the shape of a
// section number. Each test returns early and leaves `out` as it was, so the order of the tests
// affects cost but not the result.
void collectDottedDecimalAtLineStart(const std::string& text, std::vector<Candidate>& out,
                                     const NumberingOptions* options) {
    const std::size_t n = text.size();
    const std::size_t p = firstNonBlank(text);
    if (p >= n) return;
    if (!isAsciiDigit(byteAt(text, p)) && !isFullWidthDigitAt(text, p, nullptr)) return;

    // Two cursors are needed: q runs over digits, stops and blanks, while e stays behind the last
    // digit. For "1.2. Title" q stops at the T but e stays at 3, so the token is "1.2" and its
    // final stop is left to the delimiters.
    std::size_t q = p;
    std::size_t e = p;
    while (q < n) {
        unsigned char c = byteAt(text, q);
        if (isAsciiDigit(c)) {
            ++q;
            e = q;
        } else if (c == '.' || isSpaceByte(c)) {
            ++q;
        } else if (isFullWidthDigitAt(text, q, nullptr)) {
            q += 3;
            e = q;
        } else if (isFullWidthDotAt(text, q) || isIdeoSpaceAt(text, q)) {
            q += 3;
        } else {
            break;
        }
    }
    const std::string token = text.substr(p, e - p);

    // Shape: digits and stops, every stop between two digits, no blank before the first stop.
    enum class Kind { Digit, Dot, Space, Other };
    // Reducing the token to kinds lets one set of shape rules serve both ASCII and full-width
    // digits and stops.
    std::vector<Kind> kinds;
    for (std::size_t i = 0; i < token.size();) {
        unsigned char c = byteAt(token, i);
        if (isAsciiDigit(c)) {
            kinds.push_back(Kind::Digit);
            ++i;
        } else if (c == '.') {
            kinds.push_back(Kind::Dot);
            ++i;
        } else if (isSpaceByte(c)) {
            kinds.push_back(Kind::Space);
            ++i;
        } else if (isIdeoSpaceAt(token, i)) {
            kinds.push_back(Kind::Space);
            i += 3;
        } else if (isFullWidthDigitAt(token, i, nullptr)) {
            kinds.push_back(Kind::Digit);
            i += 3;
        } else if (isFullWidthDotAt(token, i)) {
            kinds.push_back(Kind::Dot);
            i += 3;
        } else {
            kinds.push_back(Kind::Other);
            // At least one byte is consumed, so the loop ends even if the character length comes
            // back as zero.
            i += std::max<std::size_t>(1, charLenAt(token, i));
        }
    }
    // A single digit is too short to be dotted, and a token may not open with a stop or a blank.
    if (kinds.size() < 2 || kinds[0] == Kind::Dot || kinds[0] == Kind::Space) return;
    bool seen_dot = false;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == Kind::Space && !seen_dot) return;
        if (kinds[i] == Kind::Dot) {
            seen_dot = true;
            if (i == 0 || kinds[i - 1] != Kind::Digit) return;
            // The neighbour must be a digit itself, so a blank beside a stop also fails: "1. 2" is
            // not read as section 1.2.
            if (i + 1 >= kinds.size() || kinds[i + 1] != Kind::Digit) return;
        }
    }
    // A plain number such as "12" gets this far without a stop and is left to the other
    // collectors.
    if (!seen_dot) return;

    std::vector<int> segments;
    // Up to six levels are accepted; a deeper chain gives no candidate.
    if (!parseDottedDecimalSegments(token, segments) || segments.size() > 6) return;

    // "12.05" reads as a day and a month.
    const std::string norm = normalizeDottedTokenAscii(token);
    if (norm.size() == 5 && isAsciiDigit(byteAt(norm, 0)) && isAsciiDigit(byteAt(norm, 1)) && norm[2] == '.' &&
        isAsciiDigit(byteAt(norm, 3)) && isAsciiDigit(byteAt(norm, 4))) {
        int day = (norm[0] - '0') * 10 + (norm[1] - '0');
        int month = (norm[3] - '0') * 10 + (norm[4] - '0');
        // Only the exact form of two digits, a stop and two digits is tested. "12.05" gives day 12
        // and month 5 and is refused, "12.15" has no such month and stays, and "1.05" is too short
        // to be tested.
        if (day >= 1 && day <= 31 && month >= 1 && month <= 12) return;
    }

    if (!shouldConsiderDottedAtLineStart(text, e)) return;
    if (!isMultiLevelSectionNumber(token) && isLikelyQuantityAfterToken(text, e, false)) return;
    if (options && !options->accepts(numfmt::decimal)) return;

    Candidate c;
    c.format = numfmt::decimal;
    c.start = p;
    c.end = e;
    c.score = 85;
    c.token = token;
    out.push_back(std::move(c));
}

// ---------------------------------------------------------------------------------------------
// Finalisation

namespace {

// The string serves as a set of whole characters, so order and repeats within it have no effect.
// It is used in absorbing mode when the caller gives no delimiter characters.
constexpr std::string_view kBuiltinDelimiters = ".)）】】〕、:：．-—。,:，;；]］";
// Used when delimiters are not absorbed. It lacks the ASCII ']' of the set above, so the two modes
// can stop at different places when that bracket follows the token.
constexpr std::string_view kBuiltinSkip = ".)）】】〕、:：．-—。,:，;；］";

// Compares whole UTF-8 characters. A byte search in the set could match one byte of a longer
// character.
bool isOneOfChars(std::string_view ch, std::string_view set) {
    bool found = false;
    forEachChar(set, [&](std::string_view c) {
        if (c == ch) found = true;
    });
    return found;
}

// Shrinks a run of one and the same bracket to a single one, so "((%1))" becomes "(%1)".
// Neighbours of different widths stay as they are, because each bracket is handled on its own.
std::string collapseRepeatedBrackets(std::string s) {
    for (std::string_view b : {"(", "（", ")", "）", "[", "]", "【", "】", "［", "］", "〔", "〕"}) {
        std::string twice;
        twice.append(b).append(b);
        std::size_t p = 0;
        while ((p = s.find(twice, p)) != std::string::npos) {
            std::size_t e = p + b.size();
            while (hasAt(s, e, b)) e += b.size();
            s.erase(p + b.size(), e - p - b.size());
            p += b.size();
        }
    }
    return s;
}

// Gives the closing partner in the same width, or an empty view when the argument is not a known
// opening bracket.
std::string_view pairOf(std::string_view open) {
    if (open == "(") return ")";
    if (open == "[") return "]";
    if (open == "（") return "）";
    if (open == "【") return "】";
    if (open == "［") return "］";
    if (open == "〔") return "〕";
    return {};
}

// True when the token holds a run of digits (ASCII, full-width, Arabic-Indic, Devanagari or
// Thai) whose number does not fit a 32-bit value: such a run is a quantity or an identifier,
// never a list number.
bool hasOverlongDigitRun(const std::string& token) {
    // A 64-bit sum can't overflow here, because the function returns as soon as the value passes
    // INT32_MAX and so no larger value is multiplied again. 2147483647 is accepted and 2147483648
    // is not.
    long long run = 0;
    bool in_run = false;
    std::size_t p = 0;
    while (p < token.size()) {
        int d = -1;
        std::size_t len = 1;
        const unsigned char c = byteAt(token, p);
        if (isAsciiDigit(c)) {
            d = c - '0';
        } else if (isFullWidthDigitAt(token, p, &d)) {
            len = 3;
        } else if (c == 0xD9 && p + 1 < token.size() && byteAt(token, p + 1) >= 0xA0 && byteAt(token, p + 1) <= 0xA9) {
            // Arabic-Indic digits are encoded as D9 A0 to D9 A9, so the second byte alone gives
            // the digit.
            d = byteAt(token, p + 1) - 0xA0;
            len = 2;
        } else if (c == 0xE0 && p + 2 < token.size() &&
                   ((byteAt(token, p + 1) == 0xA5 && byteAt(token, p + 2) >= 0xA6 && byteAt(token, p + 2) <= 0xAF) ||
                    (byteAt(token, p + 1) == 0xB9 && byteAt(token, p + 2) >= 0x90 && byteAt(token, p + 2) <= 0x99))) {
            // Devanagari digits end in A6 to AF after E0 A5, and Thai digits end in 90 to 99 after
            // E0 B9. The middle byte decides which base to subtract.
            d = byteAt(token, p + 1) == 0xA5 ? byteAt(token, p + 2) - 0xA6 : byteAt(token, p + 2) - 0x90;
            len = 3;
        } else {
            len = std::max<std::size_t>(1, charLenAt(token, p));
        }
        if (d >= 0) {
            run = (in_run ? run : 0) * 10 + d;
            in_run = true;
            if (run > INT32_MAX) return true;
        } else {
            // Anything but a digit ends the run, so the segments of "1.2" are measured separately
            // and not as 12.
            in_run = false;
        }
        p += len;
    }
    return false;
}

// The last gate for most paths of finalizeMatch: it returns either r unchanged or an empty result.
MatchResult finishWithChecks(const std::string& text, MatchResult r, const NumberingOptions* options,
                             bool content_check) {
    if (content_check && options && options->require_content) {
        // Empty content counts as blank because the loop never runs, so a marker with nothing
        // after it fails when content is required.
        bool blank = true;
        for (char c : r.content)
            if (!isSpaceByte(static_cast<unsigned char>(c))) blank = false;
        if (blank) return MatchResult{};
    }
    if (isLikelyDateLikeDecimalLineStart(text, r, options)) return MatchResult{};
    return r;
}

}  // namespace

// Turns one candidate into the token, value, level text and content of a match; the positions are
// byte offsets into `text`. The candidate is a copy, so its range can be trimmed here. Without
// absorbing, the level text is the whole line with the token replaced by "%1"; with absorbing, it
// is the marker and its delimiters. An empty result means that the candidate was refused.
MatchResult finalizeMatch(const std::string& text, Candidate candidate, const NumberingOptions* options) {
    using namespace numfmt;
    const std::size_t n = text.size();
    if (candidate.start > n) return MatchResult{};
    // Clamping the end, after the check on the start, keeps the substr calls below within range;
    // they would throw for a position past the end.
    candidate.end = std::min(candidate.end, n);

    // Leaves just the leading digits and moves the end to match. A token "12." at 0 becomes "12"
    // with end 2, so the stop is then read as a delimiter.
    if (candidate.self_delimited && (candidate.format == ordinal || candidate.format == decimalEnclosedFullstop)) {
        std::size_t k = 0;
        while (k < candidate.token.size() && isAsciiDigit(byteAt(candidate.token, k))) ++k;
        candidate.token.resize(k);
        candidate.end = candidate.start + k;
    }

    if (hasOverlongDigitRun(candidate.token)) return MatchResult{};

    MatchResult r;
    r.matched = true;
    r.format = candidate.format;
    r.token = candidate.token;
    r.value = parseTokenValue(candidate.format, candidate.token);
    r.token_start = static_cast<int32_t>(candidate.start);
    r.token_end = static_cast<int32_t>(candidate.end);
    r.content_start = -1;

    const std::size_t start = candidate.start;
    const std::size_t end = candidate.end;

    if (!(options && options->absorb_delimiters)) {
        // For "1. Title" this gives "%1. Title".
        r.level_text = text.substr(0, start) + "%1" + text.substr(end);
        std::string_view skip =
            (options && !options->delimiter_chars.empty()) ? std::string_view(options->delimiter_chars) : kBuiltinSkip;
        // The content begins after the delimiters and blanks behind the token, so "1. Title"
        // yields "Title" at position 3.
        std::size_t p = end;
        while (p < n) {
            std::string_view ch = charAt(text, p);
            if ((ch.size() == 1 && isSpaceByte(static_cast<unsigned char>(ch[0]))) || isOneOfChars(ch, skip))
                p += ch.size();
            else
                break;
        }
        r.content = text.substr(p);
        r.content_start = static_cast<int32_t>(p);
        return finishWithChecks(text, std::move(r), options, p > 0);
    }

    // Absorbing mode: the delimiter run after the token belongs to the marker.
    std::string_view delims =
        options->delimiter_chars.empty() ? kBuiltinDelimiters : std::string_view(options->delimiter_chars);
    // From here on options can't be null, since the branch above returns in that case.
    std::size_t p = end;
    std::string run;
    while (p < n) {
        std::string_view ch = charAt(text, p);
        if ((ch.size() == 1 && isSpaceByte(static_cast<unsigned char>(ch[0]))) || isOneOfChars(ch, delims)) {
            run.append(ch);
            p += ch.size();
        } else {
            break;
        }
    }
    // Saved before the run is cleaned up, because the content position must refer to the original
    // text even if the run gets shorter.
    const std::size_t run_end = p;
    // Collapsing drops a delimiter equal to the last one kept, even across blanks, and writes at
    // most one space for the entire run: ". . " becomes ". " when spaces are kept and "." when
    // they are not. Without collapsing, the run stays as it is, apart from trailing blanks if
    // spaces are not kept.
    if (options->collapse_delimiter_run) {
        std::string cleaned;
        std::string last;
        bool space_written = false;
        forEachChar(run, [&](std::string_view ch) {
            if (ch.size() == 1 && isSpaceByte(static_cast<unsigned char>(ch[0]))) {
                if (options->keep_space_in_delimiter && !space_written) {
                    cleaned.push_back(' ');
                    space_written = true;
                }
                return;
            }
            if (ch == last) return;
            cleaned.append(ch);
            last.assign(ch);
        });
        run = std::move(cleaned);
    } else if (!options->keep_space_in_delimiter) {
        while (!run.empty() && static_cast<unsigned char>(run.back()) <= 0x20) run.pop_back();
    }

    const bool at_line_start = start == firstNonBlank(text);
    const int f = fmtNumber(candidate.format);
    // The range test relies on the numeric order of the formats, from upperRoman up to
    // ordinalText.
    const bool wordish = (f >= fmtNumber(upperRoman) && f <= fmtNumber(ordinalText)) || candidate.format == chicago;

    auto set_content = [&] {
        r.content = text.substr(run_end);
        r.content_start = static_cast<int32_t>(run_end);
    };

    if (candidate.format == bullet) {
        // A bullet has no number to fill in, so the symbol itself goes into the level text in
        // place of "%1".
        r.level_text = text.substr(start, end - start) + run;
        set_content();
        return finishWithChecks(text, std::move(r), options, true);
    }

    if (at_line_start) {
        if (wordish && end < n) {
            std::size_t dash = 0;
            if (text[end] == '-')
                dash = 1;
            else if (hasAt(text, end, "‑") || hasAt(text, end, "–") || hasAt(text, end, "—"))
                dash = 3;
            // A letter or word joined by a single dash to another letter is a compound and no
            // marker, as in "A-frame": the token ends at 1, the run ends at 2 and an 'f' follows.
            // "A - frame" passes, because a blank follows the token.
            if (dash > 0 && run_end == end + dash && run_end < n && isAsciiLetter(byteAt(text, run_end)))
                return MatchResult{};
        }
        std::vector<int> segments;
        if (parseDottedDecimalSegments(candidate.token, segments)) {
            std::string lt = text.substr(0, start) + "%1";
            // Each segment gets the placeholder of its own level, so "1.2.3" becomes "%1.%2.%3".
            // This path returns directly and does not go through finishWithChecks.
            for (std::size_t k = 2; k <= segments.size(); ++k) lt += ".%" + std::to_string(k);
            r.level_text = lt + run;
            set_content();
            return r;
        }
    }

    // These formats may have their brackets inside the token or around it. Both places are
    // searched, and a bracket found outside replaces one found inside.
    if (candidate.format == decimalEnclosedParen || candidate.format == ideographTraditional ||
        candidate.format == ideographLegalTraditional || candidate.format == chineseCounting) {
        static constexpr std::string_view kOpen3[] = {"（", "【", "［", "〔"};
        static constexpr std::string_view kClose3[] = {"）", "】", "］", "〕"};
        std::string_view open, close;
        std::size_t open_pos = start;
        bool found_open = false;
        if (start < n) {
            if (text[start] == '[' || text[start] == '(') {
                open = std::string_view(text).substr(start, 1);
                found_open = true;
            } else {
                for (std::string_view o : kOpen3)
                    if (hasAt(text, start, o)) {
                        open = o;
                        found_open = true;
                        break;
                    }
            }
        }
        if (end > 0 && end - 1 < n) {
            bool got = false;
            // The length test keeps end - 3 from wrapping below zero.
            if (end >= 3)
                for (std::string_view c : kClose3)
                    if (hasAt(text, end - 3, c)) {
                        close = c;
                        got = true;
                        break;
                    }
            if (!got && (text[end - 1] == ']' || text[end - 1] == ')'))
                close = std::string_view(text).substr(end - 1, 1);
        }
        if (start > 0) {
            std::size_t q = start;
            while (q > 0 && isSpaceByte(byteAt(text, q - 1))) --q;
            if (q > 0) {
                const std::size_t b = q - 1;  // the first byte that is not white space
                if (text[b] == '[' || text[b] == '(') {
                    open = std::string_view(text).substr(b, 1);
                    open_pos = b;
                    found_open = true;
                } else if (b >= 2) {
                    // Here b is the last byte of the character, so a three-byte bracket has to
                    // begin at b - 2.
                    for (std::string_view o : kOpen3)
                        if (hasAt(text, b - 2, o)) {
                            open = o;
                            open_pos = b - 2;
                            found_open = true;
                            break;
                        }
                }
            }
        }
        {
            std::size_t q = end;
            while (q < n && isSpaceByte(byteAt(text, q))) ++q;
            if (q < n) {
                if (text[q] == ')' || text[q] == ']') {
                    close = std::string_view(text).substr(q, 1);
                } else if (q + 2 < n) {
                    for (std::string_view c : kClose3)
                        if (hasAt(text, q, c)) {
                            close = c;
                            break;
                        }
                }
            }
        }
        // An enclosed decimal with just an opening bracket is given the matching closing one. The
        // CJK numeral formats need both sides, or else show neither.
        if (candidate.format == decimalEnclosedParen) {
            if (!open.empty() && close.empty()) close = pairOf(open);
        } else if (open.empty() || close.empty()) {
            open = {};
            close = {};
        }
        // The prefix is cut before the opening bracket so that it isn't written twice. The closing
        // one may also be in the delimiter run: "(1) Title" with the token "1" first gives "(%1))
        // ", and the collapse makes it "(%1) ".
        std::string lt = text.substr(0, found_open ? open_pos : start);
        lt.append(open).append("%1").append(close).append(run);
        r.level_text = collapseRepeatedBrackets(std::move(lt));
    } else {
        r.level_text = text.substr(0, start) + "%1" + run;
    }
    set_content();
    return finishWithChecks(text, std::move(r), options, true);
}

}  // namespace quarnel::utils
