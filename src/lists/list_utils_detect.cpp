// Line and block numbering detection: the single-line detector, the line-by-line block detector,
// the line-start routines, and the two-pass block detector that reads the markers of a block as
// one sequence.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_utils.h"
#include "lists/list_utils_internal.h"

namespace quarnel::utils {

using namespace detail;

// Gives the matched parenthesised numbers of a block the same bracket width. Pairs of mixed width
// are converted too; brackets that don't directly enclose "%1" are left alone.
void detail::applyParenStyle(std::vector<MatchResult>& results, bool full_width) {
    for (MatchResult& r : results) {
        if (!r.matched || r.format != numfmt::decimalEnclosedParen) continue;
        if (full_width) {
            replaceAll(r.level_text, "(%1)", "（%1）");
            replaceAll(r.level_text, "(%1）", "（%1）");
            replaceAll(r.level_text, "（%1)", "（%1）");
        } else {
            replaceAll(r.level_text, "（%1）", "(%1)");
            replaceAll(r.level_text, "(%1）", "(%1)");
            replaceAll(r.level_text, "（%1)", "(%1)");
        }
    }
}

namespace {

// Only the front candidate after sorting is tried. If finalizeMatch refuses it, the line has no
// match, even when other candidates remain.
MatchResult detectSingleLine(const std::string& text, const NumberingOptions* options) {
    std::vector<Candidate> candidates;
    candidates.reserve(16);
    collectAllCandidatesRaw(text, options, candidates);
    if (candidates.empty()) return MatchResult{};
    sortCandidates(candidates);
    MatchResult r = finalizeMatch(text, candidates.front(), options);
    // A marker written as a word could just as well start a sentence, so this option demands
    // punctuation after it, with blanks allowed in between. A word at the end of the line is
    // refused.
    if (options && options->require_delimiter_for_words && r.matched && isWordLikeFormat(r.format)) {
        if (r.token_end < 0) return MatchResult{};
        std::size_t p = static_cast<std::size_t>(r.token_end);
        while (p < text.size() && isSpaceByte(byteAt(text, p))) ++p;
        if (p >= text.size() || !isWordPunctuation(charAt(text, p))) return MatchResult{};
    }
    return r;
}

}  // namespace

MatchResult detectListNumbering(const std::string& text, const NumberingOptions* options) {
    if (options && options->batch_mode) {
        // In batch mode a single line is handled as a block of one, so it passes through the same
        // filters as the lines of a larger block. The call doesn't come back here, because the
        // two-pass detector works on candidates directly.
        std::vector<MatchResult> results = detectBatchTwoPass(std::vector<std::string>{text}, options);
        return results.empty() ? MatchResult{} : results.front();
    }
    return detectSingleLine(text, options);
}

// Detects each line on its own and then evens out the parenthesis width over the block. The result
// at index i belongs to line i, and lines without a match keep their place.
std::vector<MatchResult> detectBatch(const std::vector<std::string>& lines, const NumberingOptions* options) {
    std::vector<MatchResult> results;
    results.reserve(lines.size());
    for (const std::string& line : lines) results.push_back(detectListNumbering(line, options));

    int ascii = 0, full = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const MatchResult& r = results[i];
        if (!r.matched || r.format != numfmt::decimalEnclosedParen) continue;
        const std::string& line = lines[i];
        // The bracket may be the first character of the token or stand right before it, so both
        // places are examined. A start below 1 is read as 0, and then there is nothing before it
        // to look at.
        const std::size_t s = r.token_start < 1 ? 0 : static_cast<std::size_t>(r.token_start);
        bool a = false, fw = false;
        if (s < line.size() && line[s] == '(')
            a = true;
        else if (s + 2 < line.size() && hasAt(line, s, "（"))
            fw = true;
        if (!a && !fw && r.token_start > 0) {
            if (line[s - 1] == '(')
                a = true;
            else if (r.token_start >= 3 && hasAt(line, s - 3, "（"))
                fw = true;
        }
        if (fw)
            ++full;
        else if (a)
            ++ascii;
    }
    // One ASCII parenthesis is enough to turn the whole block to ASCII, even next to three
    // full-width ones. The full-width style is used when no ASCII one was seen, and if neither was
    // found nothing is rewritten.
    if (ascii == 0 && full > 0)
        applyParenStyle(results, true);
    else if (ascii > 0)
        applyParenStyle(results, false);
    return results;
}

// Returns the marker when the line opens with a symbol, and an empty string when there is no
// match, when the match stands further inside the line, or when it begins with an ASCII letter or
// digit.
std::string DetectSymbolHeadedListMarkerToken(const std::string& text) {
    NumberingOptions o = MakeListNumberingOptions();
    o.batch_mode = false;
    o.absorb_delimiters = true;
    o.single_line_check = true;
    // A line holding nothing but the marker must count here too, so the content check is switched
    // off.
    o.require_content = false;
    o.bullet_chars += "-";
    const MatchResult m = detectListNumbering(text, &o);
    if (!m.matched || m.token_start < 0 || static_cast<std::size_t>(m.token_start) >= text.size()) return {};
    const std::size_t s = static_cast<std::size_t>(m.token_start);
    // Only spaces and tabs may come before the marker; anything else means that the match lies
    // inside the text.
    for (std::size_t i = 0; i < s; ++i)
        if (text[i] != ' ' && text[i] != '\t') return {};
    if (isAsciiAlnum(byteAt(text, s))) return {};
    if (m.token.empty()) return std::string(1, text[s]);
    return m.token;
}

// Tries dotted numbers and nothing else, without the format and limit filters that
// detectListNumbering applies. The options still decide whether decimals are accepted and how the
// match is finished.
MatchResult detectDottedNumberingAtLineStart(const std::string& text, const NumberingOptions* options) {
    std::vector<Candidate> candidates;
    collectDottedDecimalAtLineStart(text, candidates, options);
    if (candidates.empty()) return MatchResult{};
    const Candidate* best = &candidates.front();
    for (const Candidate& c : candidates) {
        // The higher score wins, then the longer token; on a full tie the earlier candidate stays.
        if (c.score > best->score || (c.score == best->score && c.end - c.start > best->end - best->start)) best = &c;
    }
    return finalizeMatch(text, *best, options);
}

// Accepts a plain number that is followed by a blank and then by more text, such as "12 Title".
// "12." fails because the stop is not a blank, and "12" or "12 " fails for want of text. There is
// no quantity test on the following word in this function.
MatchResult detectBareDecimalNumberingAtLineStart(const std::string& text, const NumberingOptions* options) {
    const std::size_t n = text.size();
    const std::size_t p = firstNonBlank(text);
    if (p >= n) return MatchResult{};
    std::size_t i = p;
    LevelNumFmt format;
    if (isAsciiDigit(byteAt(text, p))) {
        while (i < n && isAsciiDigit(byteAt(text, i))) ++i;
        format = numfmt::decimal;
    } else if (isFullWidthDigitAt(text, p, nullptr)) {
        while (isFullWidthDigitAt(text, i, nullptr)) i += 3;
        format = numfmt::decimalFullWidth;
    } else {
        return MatchResult{};
    }
    if (i >= n || blankLenAt(text, i) == 0) return MatchResult{};
    std::size_t q = i;
    skipSpaces(text, q);
    if (q >= n) return MatchResult{};
    if (options && !options->accepts(format)) return MatchResult{};
    Candidate c;
    c.format = format;
    c.start = p;
    c.end = i;
    c.score = 85;
    c.token = text.substr(p, i - p);
    return finalizeMatch(text, c, options);
}

// ---------------------------------------------------------------------------------------------
// Two-pass block detection

namespace {

using LineCands = std::vector<Candidate>;

bool isRomanLetterByte(unsigned char c) {
    switch (c) {
        case 'C':
        case 'D':
        case 'I':
        case 'L':
        case 'M':
        case 'V':
        case 'X':
        case 'c':
        case 'd':
        case 'i':
        case 'l':
        case 'm':
        case 'v':
        case 'x':
            return true;
        default:
            return false;
    }
}
// Looks at the token and not at its format, so "c" counts whether it is currently held as a letter
// or as a Roman numeral. The passes below depend on this while they switch between the two.
bool isSingleRomanLetter(const std::string& token) {
    return token.size() == 1 && isRomanLetterByte(static_cast<unsigned char>(token[0]));
}
bool isRomanFormat(LevelNumFmt f) { return f == numfmt::upperRoman || f == numfmt::lowerRoman; }
bool isLetterFormat(LevelNumFmt f) { return f == numfmt::upperLetter || f == numfmt::lowerLetter; }
bool isRomanOrLetterFormat(LevelNumFmt f) { return isRomanFormat(f) || isLetterFormat(f); }
// Two or more letters in a Roman format serve as firm evidence of a Roman list, against which
// single letters are judged.
bool isMultiRoman(const Candidate& c) { return isRomanFormat(c.format) && c.token.size() >= 2; }

bool isCjkNumeralFormat(LevelNumFmt f) {
    return f == numfmt::ideographTraditional || f == numfmt::ideographLegalTraditional || f == numfmt::chineseCounting;
}
bool isDecimalFamily(LevelNumFmt f) {
    return f == numfmt::decimal || f == numfmt::decimalZero || f == numfmt::decimalEnclosedFullstop ||
           f == numfmt::decimalEnclosedParen;
}
// Formats listed here need a separator right after the token, or separatorFilter drops them.
// Formats not listed, bullet and ordinal among them, are exempt.
bool isSeparatorBound(LevelNumFmt f) {
    using namespace numfmt;
    switch (fmtNumber(f)) {
        case fmtNumber(decimal):
        case fmtNumber(upperRoman):
        case fmtNumber(lowerRoman):
        case fmtNumber(upperLetter):
        case fmtNumber(lowerLetter):
        case fmtNumber(cardinalText):
        case fmtNumber(ordinalText):
        case fmtNumber(hex):
        case fmtNumber(chicago):
        case fmtNumber(aiueo):
        case fmtNumber(iroha):
        case fmtNumber(decimalFullWidth):
        case fmtNumber(aiueoFullWidth):
        case fmtNumber(irohaFullWidth):
        case fmtNumber(decimalZero):
        case fmtNumber(ganada):
        case fmtNumber(chosung):
        case fmtNumber(decimalEnclosedFullstop):
        case fmtNumber(decimalEnclosedParen):
        case fmtNumber(ideographTraditional):
        case fmtNumber(ideographLegalTraditional):
        case fmtNumber(chineseCounting):
        case fmtNumber(russianLower):
        case fmtNumber(russianUpper):
        case fmtNumber(numberInDash):
        case fmtNumber(hebrew1):
        case fmtNumber(hebrew2):
        case fmtNumber(arabicAlpha):
        case fmtNumber(arabicAbjad):
        case fmtNumber(hindiNumbers):
        case fmtNumber(thaiLetters):
        case fmtNumber(thaiNumbers):
            return true;
        default:
            return false;
    }
}

// Narrower than isCommonSep: blanks are not included, so a letter followed just by a space still
// needs support from nearby lines.
bool isLetterDelimiter(std::string_view ch) {
    static constexpr std::string_view k[] = {".", ")", ":", ";", "-", "—", "、", "，", ",", "：", "。"};
    for (std::string_view s : k)
        if (s == ch) return true;
    return false;
}

// The separators that may follow a marker token (the same table serves both separator passes).
bool isCommonSep(std::string_view ch) {
    static constexpr std::string_view k[] = {".", "、", ")", "）", "]", "】", "］", "〕", ":", "：", ".", "．", "。",
                                             ",", "，", ";", "；", "-", "—",  "_",  "·",  "•", "*",  " ", "\t", ">"};
    for (std::string_view s : k)
        if (s == ch) return true;
    return false;
}

// The strict set used for CJK numerals. Blanks and dashes are left out, as both also occur in
// running text.
bool isListSeparator(std::string_view ch) {
    static constexpr std::string_view k[] = {"、", ".", "。", ":", "：", ";", "；", ")", "）"};
    for (std::string_view s : k)
        if (s == ch) return true;
    return false;
}

std::size_t skipWs(const std::string& t, std::size_t p) {
    while (p < t.size() && isSpaceByte(byteAt(t, p))) ++p;
    return p;
}

// Search limits derived once from the options. K and M cap how many single Roman letters a scan
// may pass, D is the greatest difference between neighbouring Roman values, W is the reach in
// lines, and R is the highest Roman value, with zero or less meaning none. E is used just to widen
// W.
struct Limits {
    int K, E, M, D, W, R;
};

Limits limitsOf(const NumberingOptions& o) {
    Limits l{};
    // Clamping brings zero, negative or huge settings into a usable range, so W is positive and
    // can be converted to an unsigned line distance.
    l.K = std::clamp(o.ambiguity_window, 1, 50);
    l.E = std::clamp(o.roman_lookahead, 0, 50);
    l.M = std::clamp(o.roman_lookahead, 1, 10);
    l.D = std::clamp(o.roman_value_tolerance, 1, 50);
    // With a window of 3 and a lookahead of 5 the reach is 8 * 3 + 4 * 5 = 44 lines; with 1 and 0
    // the sum is 8, so the minimum of 32 applies.
    l.W = std::max(8 * l.K + 4 * l.E, 32);
    // When both limits are set the smaller one counts, otherwise whichever is positive.
    if (o.max_sequence_value > 0 && o.max_value > 0)
        l.R = std::min(o.max_sequence_value, o.max_value);
    else if (o.max_value > 0)
        l.R = o.max_value;
    else
        l.R = o.max_sequence_value;
    return l;
}

// Keeps a candidate list per line and lets several passes change formats or remove entries before
// each line is finalised. The passes share cands_ and build on each other's changes, so their
// order in run() matters. The lines and options are held by reference and must outlive the object,
// and there must be at least one line.
class BlockDetector {
public:
    BlockDetector(const std::vector<std::string>& lines, const NumberingOptions& options)
        : lines_(lines), o_(options), lim_(limitsOf(options)), cands_(lines.size()) {}

    // Collects the candidates of all lines first, because the Roman passes look both backwards and
    // forwards. The formats are settled before anything is removed, since those passes judge a
    // line by its head, and a removal could change which candidate that is.
    std::vector<MatchResult> run() {
        const std::size_t n = lines_.size();
        for (std::size_t i = 0; i < n; ++i) collectAllCandidatesRaw(lines_[i], &o_, cands_[i]);
        // The three passes run from general to specific. The first may turn a single Roman letter
        // into a plain letter, and the next two can turn it back when a numeral near it or a
        // running sequence speaks for Roman.
        if (o_.resolve_roman_letter_ambiguity) resolveByEvidence();
        romanFromLaterNumeral();
        romanBySequence();
        if (o_.context_filters) {
            // Must follow the Roman passes, as it judges just the candidates still held as
            // letters.
            removeIsolatedLetters();
            for (std::size_t i = 0; i < n; ++i) contextFilters(i);
        }
        // Runs even when the context filters are off. After them it changes nothing more, because
        // the decision depends on the candidate and its line alone.
        for (std::size_t i = 0; i < n; ++i) separatorFilter(i);

        std::vector<MatchResult> results(n);
        for (std::size_t i = 0; i < n; ++i) {
            // A line with no candidates left keeps its empty result, so the results stay aligned
            // with the lines.
            if (cands_[i].empty()) continue;
            sortCandidates(cands_[i]);
            results[i] = finalizeMatch(lines_[i], cands_[i].front(), &o_);
        }
        // The repair step works on the finished results, so it has to come after the last line has
        // been finalised.
        repairBlockResults(lines_, o_, results);
        return results;
    }

private:
    // Returns the first candidate, in collection order, that begins at byte 0, or null; an
    // indented line therefore has no head. The pointer leads into the line's list and becomes
    // invalid once that list is changed in size.
    Candidate* head(std::size_t line) {
        for (Candidate& c : cands_[line])
            if (c.start == 0) return &c;
        return nullptr;
    }
    std::size_t lastForward(std::size_t line) const {
        // The subtraction needs at least one line, which detectBatchTwoPass ensures before it
        // creates the object.
        return std::min(lines_.size() - 1, line + static_cast<std::size_t>(lim_.W));
    }
    std::size_t firstBackward(std::size_t line) const {
        return line > static_cast<std::size_t>(lim_.W) ? line - lim_.W : 0;
    }

    // Finds the closest Roman numeral of two or more letters in one direction and returns its
    // value, or 0 if the scan hits a limit first. It gives up after K single Roman letters or 8 *
    // K other heads; lines without a head are skipped and not counted.
    int nearestRomanValue(std::size_t L, bool forward) {
        int letters = 0, seen = 0;
        auto visit = [&](std::size_t i, int& out) -> bool {  // true: stop
            Candidate* h = head(i);
            if (!h) return false;
            if (isMultiRoman(*h)) {
                out = parseTokenValue(h->format, h->token);
                return true;
            }
            if (isSingleRomanLetter(h->token) && ++letters >= lim_.K) return true;
            if (++seen >= 8 * lim_.K) return true;
            return false;
        };
        int out = 0;
        if (forward) {
            if (L + 1 >= lines_.size()) return 0;
            for (std::size_t i = L + 1, e = lastForward(L); i <= e; ++i)
                if (visit(i, out)) return out;
        } else {
            if (L == 0) return 0;
            // The decrement comes after the comparison, so this visits line L - 1 first and
            // includes the lowest line of the window.
            for (std::size_t i = L; i-- > firstBackward(L);)
                if (visit(i, out)) return out;
        }
        return 0;
    }

    // Single Roman letters read as letters unless their neighbours make a Roman sequence likely.
    void resolveByEvidence() {
        struct AmbigRef {
            std::size_t line;
            bool lower;
        };
        std::vector<AmbigRef> refs;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Candidate* h = head(i);
            if (!h || !isSingleRomanLetter(h->token)) continue;
            const bool lower = isAsciiLower(static_cast<unsigned char>(h->token[0]));
            // The format has to agree with the case of the letter. A head of another format, such
            // as hex, is not ambiguous in this sense and is left alone.
            if ((lower && (h->format == numfmt::lowerRoman || h->format == numfmt::lowerLetter)) ||
                (!lower && (h->format == numfmt::upperRoman || h->format == numfmt::upperLetter)))
                refs.push_back({i, lower});
        }
        // A change made for one line doesn't influence the next decision: the scans look at the
        // token text and at numerals of two or more letters, while this loop rewrites single
        // letters only.
        for (const AmbigRef& ref : refs) {
            Candidate* x = head(ref.line);
            if (!x) continue;
            const LevelNumFmt F = ref.lower ? numfmt::lowerRoman : numfmt::upperRoman;
            const LevelNumFmt F2 = ref.lower ? numfmt::lowerLetter : numfmt::upperLetter;
            int evidence = 0;
            if (ref.line + 1 < lines_.size()) {
                int letters = 0, seen = 0;
                for (std::size_t i = ref.line + 1, e = lastForward(ref.line); i <= e; ++i) {
                    Candidate* h = head(i);
                    if (!h) continue;
                    if (isMultiRoman(*h)) {
                        // A real numeral settles the question and ends the scan. The test below
                        // merely asks whether the evidence is zero, so one further single letter
                        // also counts as some.
                        evidence += 2;
                        break;
                    }
                    ++seen;
                    if (isSingleRomanLetter(h->token)) {
                        evidence += 1;
                        ++letters;
                    }
                    if (letters >= lim_.K || seen >= 8 * lim_.K) break;
                }
            }
            int v;
            if (x->format == F) {
                if (x->value < 0) x->value = parseTokenValue(F, x->token);
                v = x->value;
            } else {
                v = parseTokenValue(F, x->token);
            }
            const int p = nearestRomanValue(ref.line, false);
            const int q = nearestRomanValue(ref.line, true);
            // Near means within D of the closest numeral on either side. Where a side has none,
            // 9999 stands in for the distance, well above the greatest D of 50.
            bool near = false;
            if (v > 0) {
                const int dp = p > 0 ? std::abs(v - p) : 9999;
                const int dq = q > 0 ? std::abs(v - q) : 9999;
                near = std::min(dp, dq) <= lim_.D;
            }
            // Any one of three reasons makes the marker a letter: no evidence, a value above the
            // limit, or no numeral of a near value. In "i." followed by "ii." the values 1 and 2
            // differ by 1, so Roman stays. In "c." followed by "d." there is some evidence but no
            // numeral, so both become letters.
            if (x->format == F && (evidence == 0 || (lim_.R > 0 && v > lim_.R) || (v > 0 && !near))) x->format = F2;
        }
    }

    // A single letter just before a multi-letter Roman numeral of a near value is Roman too.
    void romanFromLaterNumeral() {
        for (std::size_t L = 1; L < lines_.size(); ++L) {
            Candidate* y = head(L);
            if (!y || !isMultiRoman(*y)) continue;
            Candidate* z = nullptr;
            int counted = 0;
            // Walks back to the closest head that is a numeral or a single Roman letter. Heads of
            // other kinds are passed over, and the eighth of them ends the search.
            for (std::size_t i = L; i-- > firstBackward(L);) {
                Candidate* h = head(i);
                if (!h) continue;
                if (isMultiRoman(*h) || isSingleRomanLetter(h->token)) {
                    z = h;
                    break;
                }
                if (++counted > 7) break;
            }
            // If the closest one found is itself a longer numeral, there is no ambiguous letter to
            // settle.
            if (!z || !isSingleRomanLetter(z->token)) continue;
            const bool zl = isAsciiLower(static_cast<unsigned char>(z->token[0]));
            const bool yl = isAsciiLower(static_cast<unsigned char>(y->token[0]));
            // Upper and lower case belong to different lists, so they don't support each other.
            if (zl != yl) continue;
            const int zv = parseTokenValue(zl ? numfmt::lowerRoman : numfmt::upperRoman, z->token);
            if (lim_.R > 0 && zv > lim_.R) continue;
            const int yv = y->value >= 0 ? y->value : parseTokenValue(y->format, y->token);
            if (yv <= 0) continue;
            // "v" before "vi" differs by 1 and becomes Roman, while "c" before "ii" differs by 98
            // and stays a letter. Changing the format is enough, as finalizeMatch parses the value
            // again from it.
            if (std::abs(yv - zv) <= lim_.D) {
                if (z->format == numfmt::lowerLetter)
                    z->format = numfmt::lowerRoman;
                else if (z->format == numfmt::upperLetter)
                    z->format = numfmt::upperRoman;
            }
        }
    }

    // Single Roman letters that continue a Roman sequence, or that precede the numeral two.
    void romanBySequence() {
        // The two cases are counted separately, so an upper-case list isn't broken by a lower-case
        // one nested in it. Zero means that no sequence has started yet.
        int last_upper = 0, last_lower = 0;
        for (std::size_t L = 0; L < lines_.size(); ++L) {
            Candidate* x = head(L);
            if (!x) continue;
            if (isMultiRoman(*x)) {
                if (x->value < 0) x->value = parseTokenValue(x->format, x->token);
                (x->format == numfmt::upperRoman ? last_upper : last_lower) = x->value;
                continue;
            }
            if (!isSingleRomanLetter(x->token)) continue;
            const unsigned char c = static_cast<unsigned char>(x->token[0]);
            if (isAsciiUpper(c) && last_upper > 0) {
                const int v = parseTokenValue(numfmt::upperRoman, x->token);
                // Only the direct successor is taken: after "iv" the letter "v" has the value 5 =
                // 4 + 1 and becomes Roman, whatever the evidence pass had decided. Because the
                // state moves on to 5, a following "vi" fits as well.
                if (v == last_upper + 1) {
                    x->format = numfmt::upperRoman;
                    x->value = v;
                    last_upper = v;
                    continue;
                }
            } else if (isAsciiLower(c) && last_lower > 0) {
                const int v = parseTokenValue(numfmt::lowerRoman, x->token);
                if (v == last_lower + 1) {
                    x->format = numfmt::lowerRoman;
                    x->value = v;
                    last_lower = v;
                    continue;
                }
            }
            if (L + 1 >= lines_.size()) continue;
            int letters = 0, seen = 0;
            for (std::size_t i = L + 1, e = lastForward(L); i <= e; ++i) {
                Candidate* h = head(i);
                if (!h) continue;
                if (isMultiRoman(*h)) {
                    if (h->value < 0) h->value = parseTokenValue(h->format, h->token);
                    // The first longer numeral ahead decides. If it is two, this letter is taken
                    // as number one and the sequence state is set to 1; with any other value the
                    // letter keeps its format.
                    if (h->value == 2) {
                        if (x->format == numfmt::upperLetter) {
                            x->format = numfmt::upperRoman;
                            last_upper = 1;
                        } else if (x->format == numfmt::lowerLetter) {
                            x->format = numfmt::lowerRoman;
                            last_lower = 1;
                        }
                    }
                    break;
                }
                ++seen;
                if (isSingleRomanLetter(h->token)) ++letters;
                // Uses M here, not K, so this lookahead has its own limit on the letters and heads
                // it may pass.
                if (letters >= lim_.M || seen >= 8 * lim_.M) break;
            }
        }
    }

    // A single letter marker needs a delimiter or an alphabet neighbour.
    void removeIsolatedLetters() {
        const std::size_t n = lines_.size();
        std::vector<const Candidate*> marked(n, nullptr);  // at most one (the head) per line
        for (std::size_t L = 0; L < n; ++L) {
            Candidate* x = head(L);
            if (!x || !isLetterFormat(x->format) || x->token.size() != 1) continue;
            const std::string& line = lines_[L];
            const std::size_t p = skipWs(line, x->end);
            // With a delimiter behind it, even after blanks, a letter needs no neighbour: "b)
            // text" stays without further checks.
            if (p < line.size() && isLetterDelimiter(charAt(line, p))) continue;
            const unsigned char b = static_cast<unsigned char>(x->token[0]);
            if (!isAsciiLetter(b)) continue;
            // The place in the alphabet counts from 1, so 'c' is 3.
            const int place = asciiLower(static_cast<char>(b)) - 'a' + 1;
            // Returns -1 when the line has no single-letter head of the same format. The value
            // can't be mistaken for a neighbour, because the place before 'a' is 0.
            auto placeOf = [&](std::size_t i) -> int {
                Candidate* h = head(i);
                if (!h || h->format != x->format || h->token.size() != 1) return -1;
                const unsigned char hb = static_cast<unsigned char>(h->token[0]);
                if (!isAsciiLetter(hb)) return -1;
                return asciiLower(static_cast<char>(hb)) - 'a' + 1;
            };
            bool supported = false;
            // A neighbour may stand up to K lines away, so text lines between two markers don't
            // separate them. For "b" that means an "a" above or a "c" below.
            const std::size_t K = static_cast<std::size_t>(lim_.K);
            for (std::size_t i = L; !supported && i-- > (L > K ? L - K : 0);)
                if (placeOf(i) == place - 1) supported = true;
            for (std::size_t i = L + 1; !supported && i < n && i <= L + K; ++i)
                if (placeOf(i) == place + 1) supported = true;
            if (!supported) marked[L] = x;
        }
        // Removed only once every line has been judged on the unchanged lists.
        for (std::size_t L = 0; L < n; ++L) {
            if (!marked[L]) continue;
            LineCands& lc = cands_[L];
            // The distance from the start of the storage gives the index. The pointer is still
            // valid because each list loses at most one element.
            lc.erase(lc.begin() + (marked[L] - lc.data()));
        }
    }

    // Removes the candidates for which `drop` is true and keeps the order of the others. Each
    // decision reads only its own candidate, so one compaction pass gives the same lists as
    // erasing from the back one by one, in linear time.
    template <class Pred>
    static void removeFromBack(LineCands& lc, Pred drop) {
        lc.erase(std::remove_if(lc.begin(), lc.end(), drop), lc.end());
    }

    // Reads the character directly behind the token, without skipping blanks, since a blank is
    // itself a separator. A bound token at the very end of the line is dropped, because nothing
    // follows it.
    void separatorFilter(std::size_t L) {
        const std::string& line = lines_[L];
        removeFromBack(cands_[L], [&](const Candidate& c) {
            if (!isSeparatorBound(c.format)) return false;
            if (c.end >= line.size()) return true;
            return !isCommonSep(charAt(line, c.end));
        });
    }

    // Applies the numbered rules in turn to one line and stops early when the list runs empty.
    // Here f is the first byte that is not white space, and later rules measure from it.
    void contextFilters(std::size_t L) {
        LineCands& lc = cands_[L];
        if (lc.empty()) return;
        const std::string& line = lines_[L];
        const std::size_t n = line.size();
        const std::size_t f = skipWs(line, 0);

        // 1. Only blanks and opening brackets may stand before a marker. The walk from f is the
        // same for every candidate, so it runs once: a candidate passes when it starts no later
        // than where the walk stops.
        std::size_t prefix_end = f;
        while (prefix_end < n) {
            const char b = line[prefix_end];
            if (isSpaceByte(static_cast<unsigned char>(b)) || b == '(' || b == '[' || b == '{') {
                ++prefix_end;
                continue;
            }
            bool ok = false;
            for (std::string_view br : {"（", "【", "［", "〔"})
                if (hasAt(line, prefix_end, br)) {
                    prefix_end += 3;
                    ok = true;
                    break;
                }
            if (!ok) break;
        }
        // For "  (a) see b" the text begins at 2 and the walk stops at 3, so the "a" at 3 passes
        // and the "b" further on is dropped.
        removeFromBack(lc, [&](const Candidate& c) { return c.start > f && c.start > prefix_end; });
        // A brace before a marker closes right behind it ("{1}"); an open one starts a formula's
        // cases ("{ 1 if x = 1").
        const std::size_t brace = line.find('{', f);
        // Only a brace within the opening part of the line matters here; one later in the text has
        // no effect.
        if (brace != std::string::npos && brace < prefix_end)
            removeFromBack(lc,
                           [&](const Candidate& c) { return c.start > brace && (c.end >= n || line[c.end] != '}'); });
        // 2. A separator must follow the token.
        separatorFilter(L);
        if (lc.empty()) return;
        // 3. A parenthesised word is no marker.
        if (f < n && line[f] == '(') {
            const std::size_t close = line.find(')', f + 1);
            if (close != std::string::npos) {
                const std::string_view inner = std::string_view(line).substr(f + 1, close - f - 1);
                // Letters that can't all be Roman digits mark a word: "(note)" loses its letter
                // and Roman candidates, while "(iv)" keeps them. A bracket with nothing in it is
                // treated like a word.
                bool letters_only = true, non_roman = false;
                for (char ch : inner) {
                    unsigned char u = static_cast<unsigned char>(ch);
                    if (!isAsciiLetter(u))
                        letters_only = false;
                    else if (!isRomanLetterByte(u))
                        non_roman = true;
                }
                if (inner.empty() || (letters_only && non_roman))
                    removeFromBack(lc, [&](const Candidate& c) {
                        return isRomanOrLetterFormat(c.format) && c.start >= f && c.end <= close + 1;
                    });
            }
        }
        if (lc.empty()) return;
        // 4. A single letter after a full-width square or tortoise-shell bracket.
        {
            const std::size_t a = f < n ? line.find("［", f) : std::string::npos;
            const std::size_t b = f < n ? line.find("〔", f) : std::string::npos;
            // A search that finds nothing returns npos, the largest value, so the minimum picks
            // the bracket that exists and equals npos only when both are missing. The 3 is the
            // UTF-8 length of either bracket.
            const std::size_t first_bracket_end =
                std::min(a, b) == std::string::npos ? std::string::npos : std::min(a, b) + 3;
            removeFromBack(lc, [&](const Candidate& c) {
                if (!isRomanOrLetterFormat(c.format) || c.token.size() != 1 || c.start < f) return false;
                return first_bracket_end != std::string::npos && first_bracket_end <= c.start;
            });
        }
        // 5. Hex markers only at the line start.
        removeFromBack(lc, [&](const Candidate& c) { return c.format == numfmt::hex && c.start > f; });
        // 6. CJK numerals inside the line need a bracket or a list separator.
        removeFromBack(lc, [&](const Candidate& c) {
            if (!isCjkNumeralFormat(c.format) || c.start == f) return false;
            // A numeral close behind an opening parenthesis is kept if the closing one follows
            // within 12 bytes, with nothing but blanks between. For "(一)" the numeral starts one
            // byte after the bracket and the closing one comes at once.
            if (f < n && ((line[f] == '(' && c.start > f && c.start - f < 5) || hasAt(line, f, "（"))) {
                const std::size_t lim = std::min(c.end + 12, n);
                std::size_t p = c.end;
                while (p < lim && isSpaceByte(byteAt(line, p))) ++p;
                if (p < lim && (line[p] == ')' || hasAt(line, p, "）"))) return false;
            }
            const std::size_t p = skipWs(line, c.end);
            if (p >= n) return true;
            // Without such a bracket the numeral needs a list separator, before which blanks may
            // stand.
            return !isListSeparator(charAt(line, p));
        });
        // 7. Fractions, dotted chains, hyphenated tokens, CJK numerals in prose.
        removeFromBack(lc, [&](const Candidate& c) {
            if (isDecimalFamily(c.format)) return dropDecimal(line, c);
            if (isCjkNumeralFormat(c.format)) return dropCjk(line, c, f);
            return false;
        });
    }

    // Returns true when a number is just a part of something longer. For "3.5 kg" the candidate
    // "3" is dropped because a stop and a digit follow it. A candidate that covers all of "1.2.3"
    // is not affected by this first test, as its end lies behind the last digit.
    static bool dropDecimal(const std::string& line, const Candidate& c) {
        const std::size_t n = line.size();
        if (c.end + 1 < n && line[c.end] == '.' && isAsciiDigit(byteAt(line, c.end + 1))) {
            // Measures a run of digits and returns its length, leaving the position behind it in
            // `end`. A length of zero means that there is no digit.
            auto group = [&](std::size_t from, std::size_t& end) {
                end = from;
                while (end < n && isAsciiDigit(byteAt(line, end))) ++end;
                return end - from;
            };
            std::size_t g1_end = 0;
            const std::size_t g1 = group(c.end + 1, g1_end);
            // A year, month or day sign, a date stroke or a group of three or more digits after
            // the stop is no reason to drop the number here.
            if (hasAt(line, g1_end, "年") || hasAt(line, g1_end, "月") || hasAt(line, g1_end, "日") ||
                (g1_end < n && (line[g1_end] == '-' || line[g1_end] == '/')) || g1 >= 3)
                return false;
            // If the chain ends after the second number it is a fraction or a short section
            // number, so the leading piece goes. A final stop at the end of the line, as in
            // "1.2.", keeps it.
            if (g1_end >= n || line[g1_end] != '.') return true;
            if (g1_end + 1 == n) return false;
            std::size_t pos = g1_end + 1;
            // Each further group must have one or two digits. The leading piece is dropped once
            // the chain ends without a stop, so "1" is dropped in "1.2.3".
            for (int k = 2; k <= 3; ++k) {  // G2, G3
                std::size_t g_end = 0;
                const std::size_t g = group(pos, g_end);
                if (g == 0 || g >= 3) return false;
                if (g_end >= n || line[g_end] != '.') return true;
                if (g_end + 1 == n) return false;
                pos = g_end + 1;
            }
            std::size_t g4_end = 0;
            const std::size_t g4 = group(pos, g4_end);
            // This is the fifth number of a chain such as "1.2.3.4.5"; when it has one or two
            // digits, the leading piece is dropped as well.
            if (g4 == 1 || g4 == 2) return true;
            return false;
        }
        // A number holding a hyphen is kept if a closing mark follows or the line ends: "1-2)
        // text" stays and "1-2 of" goes.
        if (c.token.size() > 2 && c.token.find('-') != std::string::npos) {
            const std::size_t p = skipWs(line, c.end);
            if (p < n) {
                const std::string_view ch = charAt(line, p);
                for (std::string_view ok : {" ", ")", ".", "]", "、", "。", "）", "，"})
                    if (ch == ok) return false;
                return true;
            }
        }
        return false;
    }

    // Three separate tests, each switched by its own option; true means that the numeral is
    // dropped.
    bool dropCjk(const std::string& line, const Candidate& c, std::size_t f) const {
        const std::size_t n = line.size();
        if (o_.reject_cjk_numeral_before_ideograph && charLenAt(c.token, 0) == c.token.size() && !c.token.empty()) {
            const std::size_t p = skipWs(line, c.end);
            // Lead bytes E4 to E9 cover U+4000 to U+9FFF, the range with the common ideographs. A
            // single numeral before one of these is part of a word, as in "三人". The mark "、"
            // begins with E3, so "三、" passes.
            if (p < n && byteAt(line, p) >= 0xE4 && byteAt(line, p) <= 0xE9) return true;
        }
        // At the start of the text the very next character must be white space or a list
        // separator. A numeral at the end of the line passes this test.
        if (o_.cjk_numeral_needs_separator && c.start == f && c.end < n) {
            const std::string_view ch = charAt(line, c.end);
            if (!(ch.size() == 1 && isSpaceByte(static_cast<unsigned char>(ch[0]))) && !isListSeparator(ch))
                return true;
        }
        if (o_.check_text_after_cjk_bracket && f < n && (line[f] == '(' || hasAt(line, f, "（"))) {
            const std::size_t lim = std::min(c.end + 10, n);
            std::size_t p = c.end;
            std::size_t after = std::string::npos;
            // Looks for a closing parenthesis within ten bytes, skipping blanks. The first other
            // character ends the search, and then the test has no effect.
            while (p < lim) {
                if (isSpaceByte(byteAt(line, p))) {
                    ++p;
                    continue;
                }
                if (line[p] == ')')
                    after = p + 1;
                else if (hasAt(line, p, "）"))
                    after = p + 3;
                break;
            }
            if (after != std::string::npos && after < n) {
                const std::string_view ch = charAt(line, after);
                const unsigned char b = static_cast<unsigned char>(ch[0]);
                // The text behind the bracket may begin with white space, an ASCII letter or
                // digit, a list separator or an ideograph; anything else drops the candidate. If
                // the bracket ends the line, nothing is tested.
                const bool ok = (ch.size() == 1 && (isSpaceByte(b) || isAsciiAlnum(b))) || isListSeparator(ch) ||
                                (b >= 0xE4 && b <= 0xE9);
                if (!ok) return true;
            }
        }
        return false;
    }

    const std::vector<std::string>& lines_;
    const NumberingOptions& o_;
    const Limits lim_;
    // The list at index i belongs to line i. It stays in collection order until run() sorts it,
    // and head() relies on that order when several candidates start at 0.
    std::vector<LineCands> cands_;
};

}  // namespace

// Without batch_mode the block is handled line by line by detectBatch. An empty block has to
// return before the detector is created, as its window limits are computed from the index of the
// last line.
std::vector<MatchResult> detectBatchTwoPass(const std::vector<std::string>& lines, const NumberingOptions* options) {
    if (!options || !options->batch_mode) return detectBatch(lines, options);
    if (lines.empty()) return {};
    return BlockDetector(lines, *options).run();
}

}  // namespace quarnel::utils
