// Repair of the markers of a block read as one sequence: word markers without punctuation,
// numbers missing inside a sequence, dotted items across continuation lines, one bracket style,
// quantities, isolated large numbers and the checks of a one-line block.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_utils.h"
#include "lists/list_utils_internal.h"

namespace quarnel::utils {

using namespace detail;

namespace {

// Accepts a token only when it parses and has two or more segments, so callers may use end() - 1
// and back() on the result. A caller's vector is handed straight to the parser; use its contents
// only after a true return.
bool isDotted(const std::string& token, std::vector<int>* segments = nullptr) {
    std::vector<int> tmp;
    std::vector<int>& s = segments ? *segments : tmp;
    return parseDottedDecimalSegments(token, s) && s.size() >= 2;
}

// The range is half-open, [s, e), in bytes of the line. Callers that rescue numbers pass the end
// of the digits, so the delimiter stays out of the token.
Candidate rescueCandidate(const std::string& line, LevelNumFmt f, std::size_t s, std::size_t e, int32_t score) {
    Candidate c;
    c.format = f;
    c.start = s;
    c.end = e;
    c.score = score;
    c.token = line.substr(s, e - s);
    return c;
}

// Whether the section number `next` may come right after `prev` in an outline: its first child
// (2.3 then 2.3.1), its next sibling (2.3.1 then 2.3.2) or the next sibling of one of its parents
// (2.2.3 then 2.3).
bool followsInOutline(const std::vector<int>& prev, const std::vector<int>& next) {
    // One level deeper is accepted only when the full previous number is the prefix and the new
    // last segment is 1: 2.3 leads to 2.3.1 but not to 2.3.2.
    if (next.size() == prev.size() + 1) {
        return std::equal(prev.begin(), prev.end(), next.begin()) && next.back() == 1;
    }
    if (next.empty() || next.size() > prev.size()) return false;
    const std::size_t k = next.size();
    // All segments but the last must agree, and the last must be one more than the segment of prev
    // at the same depth. For 2.2.3 then 2.3, k is 2, the shared prefix is 2 and 3 equals 2 + 1.
    // The sum is widened so that the largest int does not overflow.
    return std::equal(next.begin(), next.end() - 1, prev.begin()) &&
           static_cast<long long>(next.back()) == static_cast<long long>(prev[k - 1]) + 1;
}

// Step 1: word markers need punctuation unless a neighbour continues their sequence.
void requirePunctuationForWords(const std::vector<std::string>& lines, const NumberingOptions& o,
                                std::vector<MatchResult>& results) {
    // Results are cleared in place from top to bottom, so a marker dropped here can no longer
    // support the line below it.
    for (std::size_t i = 0; i < results.size(); ++i) {
        MatchResult& r = results[i];
        if (!r.matched || !isWordLikeFormat(r.format)) continue;
        const std::string& line = lines[i];
        // Without a token end there is nowhere to look for punctuation, and only the neighbour
        // test can keep the marker.
        if (r.token_end >= 0) {
            std::size_t p = static_cast<std::size_t>(r.token_end);
            while (p < line.size() && isSpaceByte(byteAt(line, p))) ++p;
            // charAt yields the whole UTF-8 character, which lets a three-byte mark such as "、"
            // compare equal to its table entry. White space before the mark is allowed, so "IV ."
            // passes.
            if (p < line.size() && isWordPunctuation(charAt(line, p))) continue;
        }
        // A neighbour has the same format, starts within two bytes and differs in value by exactly
        // one. The direction is not tied to the side, so a descending list passes too. The 64-bit
        // arithmetic keeps the step of one from overflowing.
        auto continues = [&](std::size_t j) {
            const MatchResult& nb = results[j];
            return nb.matched && nb.format == r.format && std::abs(nb.token_start - r.token_start) <= 2 &&
                   (static_cast<int64_t>(nb.value) == static_cast<int64_t>(r.value) + 1 ||
                    static_cast<int64_t>(nb.value) == static_cast<int64_t>(r.value) - 1);
        };
        // Only the lines directly above and below can vouch for a marker; an unmatched line in
        // between breaks the link. Values of zero or less get no such help.
        if (o.accept_sequence_neighbours && r.value > 0) {
            if (i > 0 && continues(i - 1)) continue;
            if (i + 1 < results.size() && continues(i + 1)) continue;
        }
        r = MatchResult{};
    }
}

// Step 2: lines missing inside a numbered (or bulleted) sequence get the marker it expects.
void rescueGaps(const std::vector<std::string>& lines, const NumberingOptions& o, std::vector<MatchResult>& results) {
    // Indexed by the result of classifyRescueKind: 1 full stop, 2 parenthesis, 3 bullet. Slot 0
    // stays unused.
    long long count[4] = {0, 0, 0, 0};
    long long sum[4] = {0, 0, 0, 0};
    std::string bullet_text;
    std::vector<int> kinds(results.size(), 0);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const int k = classifyRescueKind(results[i]);
        kinds[i] = k;
        if (k < 1 || k > 3) continue;
        ++count[k];
        sum[k] += results[i].token_start;
        // The first bullet with a token sets the text that every rescued bullet line must start
        // with.
        if (k == 3 && bullet_text.empty() && !results[i].token.empty()) bullet_text = results[i].token;
    }
    // The mean start column in bytes, rounded by integer division; it is 0 for a kind with no
    // markers.
    auto avg = [&](int k) -> long long { return count[k] ? sum[k] / count[k] : 0; };
    int dominant = 0;
    // Bullets must outnumber both number styles, and parentheses must outnumber full stops. A tie
    // goes to the later test: two bullets and two "1." markers give 1, and two "1)" against two
    // "1." also give 1.
    if (count[3] > std::max({count[1], count[2], 0LL}))
        dominant = 3;
    else if (count[2] > std::max(count[1], 0LL))
        dominant = 2;
    else if (count[1] > 0)
        dominant = 1;
    if (dominant == 0) return;

    // Bullets carry no order, so any unmatched line of the block can be filled, even before the
    // first or after the last known bullet. The line must start near the mean column with the same
    // bullet text.
    if (dominant == 3 && !bullet_text.empty()) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].matched) continue;
            const std::string& line = lines[i];
            const std::size_t s = firstNonBlank(line);
            if (s >= line.size()) continue;
            if (std::llabs(static_cast<long long>(s) - avg(3)) > 2) continue;
            if (!startsWithUtf8(line, s, bullet_text)) continue;
            results[i] = finalizeMatch(line, rescueCandidate(line, numfmt::bullet, s, s + bullet_text.size(), 75), &o);
        }
        return;
    }

    // If bullets dominate but none has a token, control also gets here. Nothing is filled then,
    // because the loop below yields only kinds 1 and 2, which never equal 3.
    const long long ref = dominant == 1 ? avg(1) : avg(2);
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].matched && kinds[i] == dominant) idx.push_back(i);
    // A gap needs a known number on both sides, so nothing is added before the first marker or
    // after the last.
    if (idx.size() < 2) return;
    for (std::size_t k = 0; k + 1 < idx.size(); ++k) {
        const std::size_t a = idx[k], b = idx[k + 1];
        const long long va = results[a].value, vb = results[b].value;
        // Repeated, falling and consecutive values leave no gap. The cap of 50 also bounds the set
        // built below to 49 numbers. With 3 and 6 the missing set is {4, 5}.
        if (vb <= va + 1 || vb - va > 50) continue;
        std::set<long long> missing;
        for (long long v = va + 1; v < vb; ++v) missing.insert(v);
        // Only unmatched lines strictly between the two markers are tried. Missing values may turn
        // up in any order; each is used once, and the scan ends when none is left.
        for (std::size_t g = a + 1; g < b && !missing.empty(); ++g) {
            if (results[g].matched) continue;
            const std::string& line = lines[g];
            const std::size_t n = line.size();
            const std::size_t s = firstNonBlank(line);
            if (s >= n) continue;
            // Full-width digits are folded to ASCII so that the value can be parsed, while e keeps
            // counting bytes of the line: 3 for a full-width digit, 1 for an ASCII one.
            std::string digits;
            std::size_t e = s;
            for (;;) {
                int fw = 0;
                if (e < n && isAsciiDigit(byteAt(line, e))) {
                    digits.push_back(line[e]);
                    ++e;
                } else if (isFullWidthDigitAt(line, e, &fw)) {
                    digits.push_back(static_cast<char>('0' + fw));
                    e += 3;
                } else {
                    break;
                }
            }
            // A line that opens with a bracket has no digits at s and is passed over, so the
            // parenthesis case fills markers like "4)" and not "(4)".
            if (digits.empty()) continue;
            // The delimiter may stand after spaces, as in "4 . text". A separate cursor is moved
            // so that e still marks the end of the digits.
            std::size_t d = e;
            skipSpaces(line, d);
            if (d >= n) continue;
            int kind = 0;
            if (line[d] == '.' || isFullWidthDotAt(line, d)) {
                const std::size_t after = d + (line[d] == '.' ? 1 : 3);
                // A digit right after the dot means a decimal or a section number, such as 4.5,
                // and not item 4.
                if ((after < n && isAsciiDigit(byteAt(line, after))) || isFullWidthDigitAt(line, after, nullptr))
                    continue;
                kind = 1;
            } else if (line[d] == ')' || hasAt(line, d, "）")) {
                kind = 2;
            } else {
                continue;
            }
            int value = 0;
            if (!asciiDigitsToInt(digits, value)) continue;
            // The delimiter style must be the dominant one, the digits must start within two bytes
            // of the mean column, and the value must still be missing. This keeps a stray "12." in
            // a continuation line from becoming an item.
            if (kind != dominant || std::llabs(static_cast<long long>(s) - ref) > 2 || !missing.count(value)) continue;
            const bool full_stop = kind == 1;
            results[g] = finalizeMatch(line,
                                       rescueCandidate(line, full_stop ? numfmt::decimal : numfmt::decimalEnclosedParen,
                                                       s, e, full_stop ? 90 : 82),
                                       &o);
            // Once used, the value is gone from the set, so a second line with the same number
            // before b stays unmatched.
            missing.erase(value);
        }
    }
}

// Step 3: dotted items (1.1, 1.2, 1.3) across the continuation lines between them.
void rescueDottedListItemsAcrossContinuationLines(const std::vector<std::string>& lines, const NumberingOptions& o,
                                                  std::vector<MatchResult>& results) {
    if (results.size() != lines.size()) return;
    // One line that opens with a dotted number and has text after it. start and end are the byte
    // bounds of the number; matches_result records whether the line's marker already had the same
    // segments when the rows were collected.
    struct DottedRow {
        std::size_t line, start, end;
        std::vector<int> segments;
        bool matches_result;
    };
    std::vector<DottedRow> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t n = line.size();
        const std::size_t s = firstNonBlank(line);
        if (s >= n) continue;
        // Both helpers return a byte length, with 0 for no match, so the scan can step over ASCII
        // and full-width forms mixed in one number.
        auto digitLen = [&](std::size_t p) -> std::size_t {
            if (p < n && isAsciiDigit(byteAt(line, p))) return 1;
            return isFullWidthDigitAt(line, p, nullptr) ? 3 : 0;
        };
        auto dotLen = [&](std::size_t p) -> std::size_t {
            if (p < n && line[p] == '.') return 1;
            return isFullWidthDotAt(line, p) ? 3 : 0;
        };
        std::size_t p = s;
        if (digitLen(p) == 0) continue;
        while (std::size_t l = digitLen(p)) p += l;
        // c moves only past complete groups of a dot and digits. For "1.2. text" it stops after
        // "1.2", because the last dot has no digit behind it.
        std::size_t c = p;
        bool group = false;
        for (;;) {
            const std::size_t dl = dotLen(c);
            if (dl == 0 || digitLen(c + dl) == 0) break;
            std::size_t q = c + dl;
            while (std::size_t l = digitLen(q)) q += l;
            c = q;
            group = true;
        }
        if (!group || c >= n) continue;
        // Blanks and dots after the number do not count as text: "1.2. " with nothing more gives
        // no row.
        std::size_t t = c;
        while (t < n) {
            if (std::size_t b = blankLenAt(line, t))
                t += b;
            else if (std::size_t d = dotLen(t))
                t += d;
            else
                break;
        }
        if (t >= n) continue;
        std::vector<int> segments;
        if (!isDotted(line.substr(s, c - s), &segments)) continue;
        bool matches = false;
        if (results[i].matched) {
            std::vector<int> rs;
            // Segments are compared as numbers, so two spellings of the same section number still
            // agree.
            matches = isDotted(results[i].token, &rs) && rs == segments;
        }
        rows.push_back({i, s, c, std::move(segments), matches});
    }

    std::size_t j = 0;
    // Rows are split into maximal runs. Lines without a dotted number made no row, so any number
    // of continuation lines may lie between two members of a run.
    while (j < rows.size()) {
        std::size_t k = j + 1;
        while (k < rows.size()) {
            const DottedRow& prev = rows[k - 1];
            const DottedRow& cur = rows[k];
            // The start is compared with the first row of the run and the numbers with the row
            // just before. Depth and leading segments must be equal and the last segment must rise
            // by one, so 1.3 then 2.1 starts a new run.
            if (cur.start != rows[j].start || cur.segments.size() != prev.segments.size()) break;
            if (!std::equal(cur.segments.begin(), cur.segments.end() - 1, prev.segments.begin())) break;
            if (static_cast<long long>(cur.segments.back()) != static_cast<long long>(prev.segments.back()) + 1) break;
            ++k;
        }
        int matching = 0;
        for (std::size_t m = j; m < k; ++m)
            if (rows[m].matches_result) ++matching;
        // Two members must already be matched before the rest are trusted as items. With 1.1 and
        // 1.3 matched, 1.2 is filled in; with 1.1 alone, the run is left as it is.
        if (matching >= 2) {
            for (std::size_t m = j; m < k; ++m) {
                const DottedRow& row = rows[m];
                // The live result is checked as well, so a line that already holds some other
                // marker keeps it.
                if (row.matches_result || results[row.line].matched) continue;
                results[row.line] = finalizeMatch(
                    lines[row.line], rescueCandidate(lines[row.line], numfmt::decimal, row.start, row.end, 85), &o);
            }
        }
        j = k;
    }

    // A section number that the line-start test refused for the lower-case word after it
    // ("5.2 dBase files") is an item when the outline leads to it from the number one or two
    // lines above (5.1 then 5.2, 2.3 then 2.3.1); an amount with a unit word stays prose.
    for (const DottedRow& row : rows) {
        // Rows are in line order and results are updated at once, so a number rescued here can
        // lead to the next: a matched 5.1 brings in 5.2, which can then bring in 5.3.
        if (results[row.line].matched) continue;
        std::size_t word = row.end;
        skipSpaces(lines[row.line], word);
        // Needs at least one skipped blank and then an ASCII lower-case letter; "5.2dBase" is not
        // taken.
        if (word == row.end || word >= lines[row.line].size() || !isAsciiLower(byteAt(lines[row.line], word))) continue;
        if (isLikelyQuantityAfterToken(lines[row.line], row.end, false)) continue;
        // Stops one past the nearest matched line above, so that line is above - 1, and 0 means
        // there is none.
        std::size_t above = row.line;
        while (above > 0 && !results[above - 1].matched) --above;
        if (above == 0 || row.line - (above - 1) > 2) continue;
        const MatchResult& prev = results[above - 1];
        if (prev.format != numfmt::decimal) continue;
        std::vector<int> prev_segments;
        // No two-segment minimum applies here, unlike in isDotted; a single number can serve as
        // the parent of a first child.
        if (!parseDottedDecimalSegments(prev.token, prev_segments) || prev_segments.empty()) continue;
        if (!followsInOutline(prev_segments, row.segments)) continue;
        MatchResult rescued = finalizeMatch(
            lines[row.line], rescueCandidate(lines[row.line], numfmt::decimal, row.start, row.end, 85), &o);
        // Stored only when the final match holds; otherwise the slot keeps its earlier unmatched
        // result.
        if (rescued.matched) results[row.line] = std::move(rescued);
    }
}

// Step 4: one bracket style for parenthesised numbers.
void unifyBracketStyle(const std::vector<std::string>& lines, std::vector<MatchResult>& results) {
    int ascii = 0, full = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const MatchResult& r = results[i];
        if (!r.matched || r.format != numfmt::decimalEnclosedParen) continue;
        const std::string& line = lines[i];
        // A negative start is read as 0 so that the cast to an unsigned offset cannot wrap.
        const std::size_t p = static_cast<std::size_t>(std::max(r.token_start, 0));
        if (p < line.size() && line[p] == '(')
            ++ascii;
        else if (hasAt(line, p, "（"))
            ++full;
        else if (r.token_start > 0 && p - 1 < line.size()) {
            if (line[p - 1] == '(')
                ++ascii;
            else if (r.token_start > 2 && hasAt(line, p - 3, "（"))
                ++full;
        }
    }
    // With no opening bracket seen, as in a list of "1)" markers, the level texts are left alone.
    if (ascii == 0 && full == 0) return;
    // Full-width style wins only when no ASCII bracket was counted; four "（" and one "(" still
    // give ASCII.
    applyParenStyle(results, full > 0 && ascii == 0);
}

// Step 5: numbers followed by a plural unit word stay only inside a sequence.
void dropQuantities(const std::vector<std::string>& lines, const NumberingOptions& o,
                    std::vector<MatchResult>& results) {
    for (std::size_t i = 0; i < results.size(); ++i) {
        MatchResult& r = results[i];
        if (!r.matched || r.format != numfmt::decimal || r.token_end < 0) continue;
        if (isMultiLevelSectionNumber(r.token)) continue;
        const std::string& line = lines[i];
        const std::size_t end = static_cast<std::size_t>(r.token_end);
        // Goes on only when the two settings of the last argument disagree: false finds no
        // quantity and true finds one. If false already reports a quantity, the marker is kept at
        // this step.
        if (isLikelyQuantityAfterToken(line, end, false) || !isLikelyQuantityAfterToken(line, end, true)) continue;
        std::vector<int> seg;
        if (isDotted(r.token, &seg)) {
            if (o.keep_dotted_quantities) continue;
            bool neighbour = false;
            // The whole block is searched, not just the lines nearby. Markers already cleared by
            // this loop no longer count as support.
            for (std::size_t j = 0; j < results.size() && !neighbour; ++j) {
                if (j == i || !results[j].matched) continue;
                std::vector<int> other;
                if (!isDotted(results[j].token, &other)) continue;
                // A sibling one apart, or the number just before or after it in an outline
                // ("2.2.3" then "2.3", "2.3" then "2.3.1").
                if (other.size() == seg.size() && std::equal(seg.begin(), seg.end() - 1, other.begin()) &&
                    std::llabs(static_cast<long long>(other.back()) - seg.back()) == 1) {
                    neighbour = true;
                }
                // Outline order depends on position: an earlier line must lead to this number, and
                // this number must lead to a later one.
                if (j < i ? followsInOutline(other, seg) : followsInOutline(seg, other)) neighbour = true;
            }
            if (!neighbour) r = MatchResult{};
        } else if (r.value > 0) {
            bool neighbour = false;
            for (std::size_t j = 0; j < results.size() && !neighbour; ++j) {
                if (j == i || !results[j].matched || results[j].format != numfmt::decimal) continue;
                // A plain number is supported only by another plain decimal one away, so 3 is not
                // kept by 2.1.
                if (isDotted(results[j].token)) continue;
                if (std::llabs(static_cast<long long>(results[j].value) - r.value) == 1) neighbour = true;
            }
            if (!neighbour) r = MatchResult{};
        } else {
            // Zero and negative values have no sequence to belong to here and are dropped without
            // a search.
            r = MatchResult{};
        }
    }
}

// Step 6: large bare numbers survive only in runs of consecutive values.
void dropShortNumberRuns(const NumberingOptions& o, std::vector<MatchResult>& results) {
    const int min_value = o.large_number_min_value;
    // Limits from the options are clamped. A minimum run of 1 drops nothing, since each run has at
    // least one member, and a line gap of 0 makes every number its own run.
    const int min_run = std::max(o.large_number_min_run, 1);
    const long long max_shift = std::max(o.large_number_max_start_shift, 0);
    const std::size_t max_gap = static_cast<std::size_t>(std::max(o.large_number_max_line_gap, 0));
    auto qualifies = [&](const MatchResult& r) {
        if (!r.matched || r.format != numfmt::decimal || r.value < min_value || r.token_start < 0) return false;
        const std::size_t p = r.level_text.find("%1");
        // The number placeholder must end the level text, so "%1" qualifies, while "%1." has a
        // delimiter and is left alone.
        return p != std::string::npos && p + 2 == r.level_text.size();
    };
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (qualifies(results[i])) idx.push_back(i);
    std::size_t j = 0;
    while (j < idx.size()) {
        std::size_t k = j + 1;
        while (k < idx.size()) {
            const MatchResult& prev = results[idx[k - 1]];
            const MatchResult& cur = results[idx[k]];
            // The gap is a difference of line indexes: 1 allows only adjacent lines. Lines that do
            // not qualify in between add to the distance but do not end the run by themselves.
            if (idx[k] <= idx[k - 1] || idx[k] - idx[k - 1] > max_gap) break;
            if (static_cast<long long>(cur.value) != static_cast<long long>(prev.value) + 1) break;
            // Each start is compared with the previous one, not with the first, so a slow drift is
            // accepted: starts 0, 2 and 4 stay together with a shift of 2.
            if (std::llabs(static_cast<long long>(cur.token_start) - prev.token_start) > max_shift) break;
            ++k;
        }
        // With a minimum run of 3, the pair 101, 102 is cleared and 101, 102, 103 is kept.
        if (static_cast<long long>(k - j) < min_run)
            for (std::size_t m = j; m < k; ++m) results[idx[m]] = MatchResult{};
        j = k;
    }
}

// Step 7: a one-line block whose text after the marker is a number, an address, a reference,
// code or a caption has no marker.
void checkSingleLine(const std::vector<std::string>& lines, std::vector<MatchResult>& results) {
    if (lines.size() != 1 || results.size() != 1 || !results[0].matched) return;
    const MatchResult& r = results[0];
    // These exemptions come first and keep the marker. Text that opens with an ASCII letter counts
    // as heading text, so the tests below get only content that starts otherwise.
    if (startsWithBracketedNumber(lines[0]) || looksLikeHeadingText(r.content)) return;
    const std::string t = trimLeadingBlanks(r.content);
    // Empty content counts as numeric, so a line holding nothing but its marker loses it. In "1.
    // 2024-01-05" the date does the same.
    if (looksLikeNumericText(t) || looksLikeAddressText(t) || looksLikeReferenceText(t) || looksLikeCodeText(t) ||
        looksLikeCaptionText(t))
        results[0] = MatchResult{};
}

// ASCII-case-insensitive prefix test.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(s[i]) != asciiLower(prefix[i])) return false;
    return true;
}

// Splits at ASCII blanks only; U+3000 stays part of the word. A leading blank gives an empty word,
// so callers trim first where that matters.
std::string_view firstWord(std::string_view s) {
    const std::size_t p = s.find_first_of(" \t\n\r");
    return p == std::string_view::npos ? s : s.substr(0, p);
}

// Returns a count, not a position, and gives 0 when p is at or past the end. Callers rely on this
// when they look one past a separator.
std::size_t digitsFrom(std::string_view w, std::size_t p) {
    std::size_t e = p;
    while (e < w.size() && isAsciiDigit(static_cast<unsigned char>(w[e]))) ++e;
    return e - p;
}

bool allDigits(std::string_view w) { return !w.empty() && digitsFrom(w, 0) == w.size(); }

// The whole word must be digits:digits or digits:digits:digits. Ranges are not checked, so 99:99
// passes, while "12:30pm" fails on the letters.
bool isTimeWord(std::string_view w) {
    std::size_t p = digitsFrom(w, 0);
    if (p == 0 || p >= w.size() || w[p] != ':') return false;
    std::size_t d = digitsFrom(w, p + 1);
    if (d == 0) return false;
    p += 1 + d;
    if (p == w.size()) return true;
    if (w[p] != ':') return false;
    d = digitsFrom(w, p + 1);
    return d > 0 && p + 1 + d == w.size();
}

// Both separators must be the same character. In 2024-01-05, p goes from 4 to 7, and 7 + 1 + 2
// equals the length of 10. Group lengths are free, so 1.2.3 also counts as a date.
bool isDateWord(std::string_view w) {
    for (char sep : {'-', '/', '.'}) {
        std::size_t p = digitsFrom(w, 0);
        if (p == 0 || p >= w.size() || w[p] != sep) continue;
        std::size_t d = digitsFrom(w, p + 1);
        if (d == 0) continue;
        p += 1 + d;
        if (p >= w.size() || w[p] != sep) continue;
        d = digitsFrom(w, p + 1);
        if (d > 0 && p + 1 + d == w.size()) return true;
    }
    return false;
}

bool isScientificWord(std::string_view w) {
    std::size_t p = 0;
    while (p < w.size() && (isAsciiDigit(static_cast<unsigned char>(w[p])) || w[p] == '.')) ++p;
    // At least one digit or dot must come before the exponent letter; "1.5e-3" passes, and "1e"
    // fails below for lack of exponent digits.
    if (p == 0 || p >= w.size() || (w[p] != 'e' && w[p] != 'E')) return false;
    ++p;
    if (p < w.size() && (w[p] == '+' || w[p] == '-')) ++p;
    const std::size_t d = digitsFrom(w, p);
    return d > 0 && p + d == w.size();
}

bool isGroupedNumberWord(std::string_view w) {
    const std::size_t lead = digitsFrom(w, 0);
    if (lead < 1 || lead > 3) return false;
    std::size_t p = lead;
    int groups = 0;
    while (p < w.size()) {
        // Each group is a comma and exactly three digits. For "1,234,567" p goes 1, 5, 9 and ends
        // at the length; "1,2345" fails because four digits follow the comma.
        if (w[p] != ',' || digitsFrom(w, p + 1) != 3) return false;
        p += 4;
        ++groups;
    }
    // Digits without a comma are not a grouped number; allDigits covers them.
    return groups > 0;
}

}  // namespace

// Maps a match to the kinds used by rescueGaps: 1 for a number with a full stop, 2 for one in
// parentheses, 3 for a bullet and 0 for a match that takes no part.
int classifyRescueKind(const MatchResult& match) {
    if (!match.matched) return 0;
    if (match.format == numfmt::decimalEnclosedParen) return 2;
    if (match.format == numfmt::bullet) return 3;
    if (match.format != numfmt::decimal && match.format != numfmt::decimalEnclosedFullstop) return 0;
    const std::string& lt = match.level_text;
    if (lt.size() < 2) return 0;
    const std::size_t p = lt.find("%1");
    // A bare "%1" has no delimiter to repeat. Past this test, a is a valid index into the level
    // text.
    if (p == std::string::npos || p + 2 == lt.size()) return 0;
    const std::size_t a = p + 2;
    if (lt[a] == '.') {
        // A placeholder right after the dot, as in "%1.%2", marks a multi-level number, which has
        // no single value to fill a gap with.
        if (a + 1 < lt.size() && lt[a + 1] == '%') return 0;
        return 1;
    }
    if (lt.size() - a < 3) return 0;
    if (hasAt(lt, a, "．")) return (a + 3 < lt.size() && lt[a + 3] == '%') ? 0 : 1;
    if (hasAt(lt, a, "）")) return 2;
    return 0;
}

// Edits results in place, and the order matters: rescues run before the drops so that restored
// items can support their neighbours, and a line cleared by the punctuation step can still be
// refilled. Bracket style is set after the rescues so that it covers their markers too.
void repairBlockResults(const std::vector<std::string>& lines, const NumberingOptions& options,
                        std::vector<MatchResult>& results) {
    if (results.size() != lines.size()) return;  // the steps read one line per result
    if (options.require_delimiter_for_words) requirePunctuationForWords(lines, options, results);
    if (!results.empty()) rescueGaps(lines, options, results);
    rescueDottedListItemsAcrossContinuationLines(lines, options, results);
    if (!results.empty()) unifyBracketStyle(lines, results);
    dropQuantities(lines, options, results);
    if (options.drop_short_number_runs) dropShortNumberRuns(options, results);
    if (options.single_line_check) checkSingleLine(lines, results);
}

std::string trimLeadingBlanks(const std::string& s) { return s.substr(firstNonBlank(s)); }

// True for a number in a matching bracket pair with text after it: "[12] text" passes, "[12]"
// alone and "[12）" do not.
bool startsWithBracketedNumber(const std::string& line) {
    const std::size_t p = firstNonBlank(line);
    static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"[", "]"}, {"【", "】"}, {"［", "］"}, {"〔", "〕"}, {"(", ")"}, {"（", "）"}};
    for (const auto& [open, close] : kPairs) {
        if (!hasAt(line, p, open)) continue;
        const std::size_t d = p + open.size();
        std::size_t e = d;
        while (e < line.size() && isAsciiDigit(byteAt(line, e))) ++e;
        if (e == d || !hasAt(line, e, close)) continue;
        std::size_t after = e + close.size();
        skipSpaces(line, after);
        if (after < line.size()) return true;
    }
    return false;
}

bool looksLikeHeadingText(const std::string& s) {
    const std::string t = trimLeadingBlanks(s);
    if (t.empty()) return false;
    for (std::string_view w : {"chapter", "section", "article", "clause"})
        if (startsWithNoCase(t, w)) return true;
    if (hasAt(t, 0, "§")) return true;
    // "第" and the unit character may stand anywhere in the text and in any order; they need not
    // open it.
    if (contains(t, "第") && (contains(t, "章") || contains(t, "节") || contains(t, "条") || contains(t, "款")))
        return true;
    return isAsciiLetter(byteAt(t, 0));
}

bool looksLikeNumericText(const std::string& s) {
    const std::string t = trimLeadingBlanks(s);
    // Blank text counts as numeric here, whereas looksLikeHeadingText returns false for it.
    if (t.empty()) return true;
    if (t[0] == '$' || t[0] == '\\' || hasAt(t, 0, "¥") || hasAt(t, 0, "€") || hasAt(t, 0, "£")) return true;
    for (std::string_view w : {"usd", "cny", "eur", "rmb"})
        if (startsWithNoCase(t, w)) return true;
    // The remaining tests see only the first word, so "12 apples" counts as numeric because of its
    // 12.
    const std::string_view w = firstWord(t);
    if (!w.empty() && w.back() == '%' && w.find_first_of("0123456789") != std::string_view::npos) return true;
    if (isTimeWord(w)) return true;
    if (isDateWord(w)) return true;
    return isScientificWord(w) || isGroupedNumberWord(w) || allDigits(w);
}

// Works on the text as given, without trimming. With a leading blank the first word is empty, and
// the "@", path and drive tests find nothing.
bool looksLikeAddressText(const std::string& s) {
    if (s.size() >= 3 && contains(s, "://")) return true;
    if (s.size() >= 4 && startsWithNoCase(s, "www.")) return true;
    const std::string_view w = firstWord(s);
    if (contains(w, "@") || (!w.empty() && w[0] == '/')) return true;
    // A drive path such as "C:\" or "C:/": one letter, a colon and a slash of either kind.
    if (w.size() >= 3 && isAsciiLetter(static_cast<unsigned char>(w[0])) && w[1] == ':' &&
        (w[2] == '\\' || w[2] == '/'))
        return true;
    return contains(w, "\\");
}

bool looksLikeReferenceText(const std::string& s) {
    const std::string t = trimLeadingBlanks(s);
    if (t.size() < 2) return false;
    if (startsWithNoCase(t, "id") || startsWithNoCase(t, "sn")) return true;
    if (t.size() >= 4 && startsWithNoCase(t, "isbn")) return true;
    if (t.size() >= 3)
        for (std::string_view w : {"doi", "no.", "no:", "rfc"})
            if (startsWithNoCase(t, w)) return true;
    return false;
}

bool looksLikeCodeText(const std::string& s) {
    const std::string t = trimLeadingBlanks(s);
    if (t.empty()) return false;
    if (startsWithNoCase(t, "--") || t[0] == '#') return true;
    if (contains(t, "::") || contains(t, "->")) return true;
    // An equals sign counts only when the text has no space: "a=b" is code, "a = b" is not.
    return contains(t, "=") && !contains(t, " ");
}

bool looksLikeCaptionText(const std::string& s) {
    const std::string t = trimLeadingBlanks(s);
    // "fig" needs a dot or a space after it, so words like "fight" do not match.
    for (std::string_view w : {"figure", "fig.", "fig ", "table"})
        if (startsWithNoCase(t, w)) return true;
    return hasAt(t, 0, "图") || hasAt(t, 0, "表") || hasAt(t, 0, "式");
}

}  // namespace quarnel::utils
