// Numbering evidence of a block (cleaned texts, year rescue, line-number columns, superscript
// references, sequence evidence, marker styles, dotted paths) and the emission of paragraph and
// list blocks.

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "lists/list_parser_internal.h"

namespace quarnel::core {

using namespace olvan::common;
using quarnel::utils::detectBareDecimalNumberingAtLineStart;
using quarnel::utils::MakeListNumberingOptions;
using quarnel::utils::removeListPrefixWithMatcher;

namespace {

// Letters, Roman numerals, number words and bullets are outside this family, so a marker in one of
// those formats neither confirms nor blocks a decimal number in the year rescue.
bool is_decimal_family(LevelNumFmt f) {
    return f == kNumFmtDecimal || f == kNumFmtDecimalFullWidth || f == kNumFmtDecimalZero ||
           f == kNumFmtDecimalEnclosedFullstop || f == kNumFmtDecimalEnclosedParen;
}

// The value must be positive as well, so a marker numbered zero is passed over when a neighbour is
// sought.
bool is_sequence_marker(const MatchResult& m) { return m.matched && is_decimal_family(m.format) && m.value > 0; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The cast to unsigned char matters: where char is signed, the bytes of a multi-byte UTF-8
// character are negative and would be skipped as blanks.
std::size_t skip_low(const std::string& t, std::size_t p) {
    while (p < t.size() && static_cast<unsigned char>(t[p]) <= 0x20) ++p;
    return p;
}

// Gives 0 for a negative code point or one above 0x10FFFF, so such a character adds nothing to a
// byte offset.
std::size_t utf8_len_of(int32_t cp) {
    if (cp < 0) return 0;
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    if (cp <= 0x10FFFF) return 4;
    return 0;
}

}  // namespace

// Blanks out leading control characters and ideographic spaces in place, byte for byte. The text
// keeps its length, so offsets into it still hold: a leading U+3000 takes three bytes in UTF-8 and
// becomes three plain spaces. The walk ends at the first other character.
void SanitizeLeadingListJunkForDetect(std::string& text) {
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (true) {
        while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p >= n) return;
        uint32_t cp = 0;
        std::size_t len = 0;
        // Bytes that do not decode end the walk; they and all that follows stay as they are.
        if (!quarnel::utils::decodeUtf8At(text, p, cp, len)) return;
        const bool junk = cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x3000;
        if (!junk) return;
        for (std::size_t k = 0; k < len; ++k) text[p + k] = ' ';
        p += len;
    }
}

bool BodyStartsWithDigitPath(const std::string& text) {
    std::size_t p = skip_low(text, 0);
    if (p >= text.size() || !is_digit(static_cast<unsigned char>(text[p]))) return false;
    while (p < text.size() && is_digit(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size()) return false;
    p = skip_low(text, p);
    return p < text.size() && (text[p] == '/' || text[p] == '\\');
}

// Restores a decimal marker whose body begins with a year, as in "3. 2020 budget", when a nearby
// marker supports the number. `texts` and `matches` run in parallel, and matches are replaced in
// place from top to bottom, so a line rescued here can support the next one: after "1. Intro", "2.
// 2020 plan" is accepted and then "3. 2021 plan" too.
void RescueAdjacentYearDecimalMatches(const std::vector<std::string>& texts, std::vector<MatchResult>& matches) {
    const std::size_t count = std::min(texts.size(), matches.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& t = texts[i];
        std::size_t p = skip_low(t, 0);
        if (p >= t.size() || !is_digit(static_cast<unsigned char>(t[p]))) continue;
        const std::size_t off = p;
        // A run too long for a 32-bit value is no list number.
        int64_t v = 0;
        bool too_long = false;
        while (p < t.size() && is_digit(static_cast<unsigned char>(t[p]))) {
            // Once past INT32_MAX the value stops growing, so a digit run of any length cannot
            // overflow the 64-bit sum, while the loop still walks to the end of the run.
            if (v <= INT32_MAX) v = v * 10 + (t[p] - '0');
            if (v > INT32_MAX) too_long = true;
            ++p;
        }
        const std::size_t len = p - off;
        if (too_long || p >= t.size() || t[p] != '.' || v < 1) continue;
        // Blanks after the dot are optional, so "3.2020" reaches the year test just as "3. 2020"
        // does.
        std::size_t q = skip_low(t, p + 1);
        // Fewer than four bytes left cannot hold a year; this check also keeps the reads at q + k
        // inside the text.
        if (q + 4 > t.size()) continue;
        int year = 0;
        bool four = true;
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(t[q + k]);
            if (!is_digit(c)) {
                four = false;
                break;
            }
            year = year * 10 + (c - '0');
        }
        if (!four || year < 1900 || year > 2100) continue;
        // A fifth digit means a longer number, and a slash means a date or path such as "2020/05".
        // A year that ends the text passes.
        if (q + 4 < t.size()) {
            const unsigned char after = static_cast<unsigned char>(t[q + 4]);
            if (is_digit(after) || after == '/' || after == '\\') continue;
        }
        // For "  3. 2020 budget" off is 2 and len is 1: token "3", level text "  %1.", token range
        // 2 to 3, content start 4 and content " 2020 budget". Leading blanks stay in the level
        // text and the blank after the dot stays in the content.
        MatchResult cand;
        cand.matched = true;
        cand.format = kNumFmtDecimal;
        cand.token = t.substr(off, len);
        cand.level_text = t.substr(0, off) + "%1.";
        cand.value = static_cast<int32_t>(v);
        cand.content = t.substr(p + 1);
        cand.token_start = static_cast<int32_t>(off);
        cand.token_end = static_cast<int32_t>(off + len);
        cand.content_start = static_cast<int32_t>(off + len + 1);
        // Catches a year parted from its slash by blanks, as in "2020 / 5", which the test of the
        // single byte after the year lets through.
        if (BodyStartsWithDigitPath(cand.content)) continue;
        const MatchResult& cur = matches[i];
        // The line already carries this number at this place, so its present match is kept with
        // all its fields.
        if (cur.matched && cur.token_start == static_cast<int32_t>(off) && cur.value == cand.value) continue;
        bool accepted = false;
        bool found = false;
        // The nearest decimal marker within eight entries back settles the matter, whether it
        // agrees or not. With 5 behind, a candidate 3 is refused and the lines ahead are not
        // consulted.
        for (std::size_t back = 1; back <= 8 && back <= i; ++back) {
            const MatchResult& m = matches[i - back];
            if (!is_sequence_marker(m)) continue;
            found = true;
            accepted = static_cast<int64_t>(m.value) + 1 == v;
            break;
        }
        // With no decimal marker close behind, the candidate may be the first item, so the nearest
        // one ahead must carry the next number. Entries ahead have not been through the rescue yet
        // and count as they were passed in.
        if (!found) {
            for (std::size_t ahead = 1; ahead <= 8 && i + ahead < matches.size(); ++ahead) {
                const MatchResult& m = matches[i + ahead];
                if (!is_sequence_marker(m)) continue;
                accepted = static_cast<int64_t>(m.value) == v + 1;
                break;
            }
        }
        if (accepted) matches[i] = std::move(cand);
    }
}

// Recognises a block in which each line begins with a bare number and the numbers rise by one,
// like the line numbers beside a listing. It takes at least eight lines, and a single line without
// such a number, or with nothing after it, rejects the block.
bool IsLikelyBareDecimalLineNumberColumn(const std::vector<MatchResult>& matches, const std::vector<TextLine>& lines) {
    if (matches.size() < 8 || matches.size() != lines.size()) return false;
    NumberingOptions options = MakeListNumberingOptions();
    options.batch_mode = false;
    options.absorb_delimiters = true;
    options.single_line_check = false;
    options.require_content = true;
    int64_t prev = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MatchResult b = detectBareDecimalNumberingAtLineStart(lines[i].get_text(), &options);
        if (!b.matched || b.value <= 0 || b.content.empty()) return false;
        // The column may start at any positive number, so the first line has no predecessor to
        // meet. The sum is 64-bit and cannot overflow at the largest value.
        if (i > 0 && static_cast<int64_t>(b.value) != prev + 1) return false;
        prev = b.value;
        const MatchResult& m = matches[i];
        // A line without a match of its own is tolerated but not counted. One whose match
        // disagrees with the bare number, or whose token is not all ASCII digits, rejects the
        // whole block.
        if (!m.matched) continue;
        if (m.format != kNumFmtDecimal || m.token.empty() || m.value != b.value || m.content.empty()) return false;
        for (char c : m.token)
            if (!is_digit(static_cast<unsigned char>(c))) return false;
        ++counted;
    }
    // Three quarters of the lines must carry an agreeing match, tested in whole numbers: with 8
    // lines, 6 pass (24 >= 24) and 5 do not (20 < 24).
    return 4 * counted >= 3 * lines.size();
}

// Tells whether some numbered line has its marker set in superscript, as a footnote or reference
// mark is. One such line is enough. Bullets, markers without content and empty token ranges are
// passed over.
bool HasSuperscriptReferenceNumbering(const std::vector<TextLine>& lines, const std::vector<MatchResult>& matches) {
    const std::size_t count = std::min(lines.size(), matches.size());
    for (std::size_t i = 0; i < count; ++i) {
        const MatchResult& m = matches[i];
        if (!m.matched || m.format == kNumFmtBullet || m.content.empty() || m.token_start < 0 ||
            m.token_end <= m.token_start)
            continue;
        // Running byte offset of the current span within the line, to be compared with the token's
        // byte range.
        int64_t c = 0;
        for (const TextSpan& span : lines[i].spans) {
            int64_t length = static_cast<int64_t>(span.text.size());
            // A span without text gets its length from its characters, counted as UTF-8 bytes so
            // that the offsets of later spans stay in step.
            if (span.text.empty()) {
                length = 0;
                for (const Char& ch : span.chars) length += static_cast<int64_t>(utf8_len_of(ch.unicode));
            }
            // The span has to hold the whole token. A token at bytes 0 to 2 in a first span of 2
            // bytes fits; one split over two spans fits neither and is not reported.
            if (m.token_start >= c && c + length >= m.token_end) {
                if (span.style.superscript) return true;
                break;
            }
            c += length;
        }
    }
    return false;
}

// Reduces a marker to its format and the shape of its level text, so that items with different
// numbers compare equal. Placeholders lose their level number: "%1.%2" becomes "%N.%N". All other
// bytes are kept, so "(%1)" and "%1." stay different styles, and so do level texts that differ
// just in blanks.
OrderedStyleSignature MakeOrderedStyleSignature(const MatchResult& match) {
    OrderedStyleSignature sig;
    if (!match.matched || match.format == kNumFmtBullet) return sig;
    sig.format = match.format;
    if (match.level_text.empty()) {
        sig.pattern = "%1";
    } else {
        const std::string& t = match.level_text;
        for (std::size_t p = 0; p < t.size();) {
            if (t[p] == '%' && p + 1 < t.size() && is_digit(static_cast<unsigned char>(t[p + 1]))) {
                sig.pattern += "%N";
                ++p;
                while (p < t.size() && is_digit(static_cast<unsigned char>(t[p]))) ++p;
            } else {
                sig.pattern.push_back(t[p]);
                ++p;
            }
        }
    }
    sig.valid = true;
    return sig;
}

// An invalid signature, such as that of a bullet or an unmatched line, equals nothing, not even
// another invalid one.
bool IsSameOrderedStyle(const OrderedStyleSignature& a, const OrderedStyleSignature& b) {
    return a.valid && b.valid && a.format == b.format && a.pattern == b.pattern;
}

// Accepts a decimal marker when the nearest marker of the same style before it is one lower or, if
// none stands before it, when the nearest after it is one higher. In 1, 2, 4, 5 the 4 is refused:
// its predecessor 2 decides, and the 5 is not looked at. The distance between the two is not
// limited.
bool HasConservativeDecimalSequenceEvidence(const std::vector<MatchResult>& matches,
                                            const std::vector<std::string>& texts, std::size_t index) {
    if (index >= matches.size() || index >= texts.size()) return false;
    const MatchResult& m = matches[index];
    if (!is_sequence_marker(m)) return false;
    if (BodyStartsWithDigitPath(m.content)) return false;
    const OrderedStyleSignature s = MakeOrderedStyleSignature(m);
    if (!s.valid) return false;
    // Markers of other styles are stepped over, so nested "a)" items between "1." and "2." do not
    // break the evidence.
    auto usable = [&](const MatchResult& o) {
        return o.matched && o.format != kNumFmtBullet && o.format != kNumFmtNone && o.value > 0 &&
               IsSameOrderedStyle(MakeOrderedStyleSignature(o), s);
    };
    // The test-then-decrement form lets the unsigned counter run down to entry 0 and makes no pass
    // when index is 0.
    for (std::size_t k = index; k-- > 0;)
        if (usable(matches[k])) return static_cast<int64_t>(matches[k].value) + 1 == m.value;
    for (std::size_t k = index + 1; k < matches.size(); ++k)
        if (usable(matches[k])) return static_cast<int64_t>(m.value) + 1 == matches[k].value;
    return false;
}

// Splits a token such as "3.2.1" into {3, 2, 1}, taking ASCII or full-width digits and dots. An
// empty result means the token is no dotted path. Reading stops at the first foreign character and
// keeps what came before it, so "1.2)" gives {1, 2}.
std::vector<int> ParseDottedSegments(const std::string& token) {
    std::vector<int> out;
    std::size_t p = 0;
    std::size_t blank = 0;
    while (p < token.size() && IsBlankAt(token, p, blank)) p += blank;
    int64_t n = 0;
    bool digits = false;
    bool separator = false;
    auto digit_at = [&](std::size_t q, int& d, std::size_t& len) {
        const unsigned char c = static_cast<unsigned char>(token[q]);
        if (is_digit(c)) {
            d = c - '0';
            len = 1;
            return true;
        }
        // Full-width digits U+FF10 to U+FF19 are the bytes EF BC 90 to EF BC 99, so the last byte
        // less 0x90 is the digit. The length test comes first to keep the reads inside the token.
        if (q + 2 < token.size() && c == 0xEF && static_cast<unsigned char>(token[q + 1]) == 0xBC) {
            const unsigned char c3 = static_cast<unsigned char>(token[q + 2]);
            if (c3 >= 0x90 && c3 <= 0x99) {
                d = c3 - 0x90;
                len = 3;
                return true;
            }
        }
        return false;
    };
    auto dot_at = [&](std::size_t q, std::size_t& len) {
        if (token[q] == '.') {
            len = 1;
            return true;
        }
        if (q + 2 < token.size() && static_cast<unsigned char>(token[q]) == 0xEF &&
            static_cast<unsigned char>(token[q + 1]) == 0xBC && static_cast<unsigned char>(token[q + 2]) == 0x8E) {
            len = 3;
            return true;
        }
        return false;
    };
    while (p < token.size()) {
        int d = 0;
        std::size_t len = 0;
        if (digit_at(p, d, len)) {
            // n is at most INT32_MAX before this step, so the 64-bit product cannot overflow
            // before the range test below.
            n = n * 10 + d;
            // A number beyond 32 bits makes the token no path.
            if (n > INT32_MAX) return {};
            digits = true;
            p += len;
        } else if (dot_at(p, len)) {
            // A dot needs a number in front of it, which rejects ".5" and "1..2".
            if (!digits) return {};
            out.push_back(static_cast<int>(n));
            n = 0;
            digits = false;
            separator = true;
            p += len;
            while (p < token.size() && IsBlankAt(token, p, blank)) p += blank;
        } else if (IsBlankAt(token, p, blank)) {
            p += blank;
        } else {
            break;
        }
    }
    // A token that ends in a dot has no number pending here, so "1.2." gives the same two segments
    // as "1.2".
    if (digits) out.push_back(static_cast<int>(n));
    // A path has two to six segments and at least one dot. A plain "3." yields one segment and so
    // is no path.
    if (!separator || out.size() < 2 || out.size() > 6) return {};
    return out;
}

// ---- Emission ------------------------------------------------------------------------------

Rect UnionOfLineBoxes(const std::vector<TextLine>& lines) {
    return quarnel::utils::QELAlgorithm::get_max_rect(lines, &TextLine::bbox);
}

// Appends one paragraph that takes over the lines. The rectangle passed in is ignored: the box is
// the union of the lines' own boxes, so a part of a block gets its own extent. No lines, no
// object.
void EmitTextObject(std::vector<PageObject>& page_objects, int number, const Rect&, float confidence,
                    std::vector<TextLine>&& lines) {
    if (lines.empty()) return;
    const Rect box = UnionOfLineBoxes(lines);
    PageObject object(kParagraph, box, confidence, number);
    TextObject* text = object.get_text();
    text->rect = box;
    text->number = number;
    text->confidence = confidence;
    text->lines = std::move(lines);
    // The caller's vector is left definitely empty, whatever state the move put it in.
    lines.clear();
    page_objects.push_back(std::move(object));
}

// Makes a paragraph of each line, all with the same number and confidence but each with its own
// box. The caller's vector keeps its size and holds moved-from lines afterwards.
void EmitTextObjectsPerLine(std::vector<PageObject>& page_objects, int number, const Rect& rect, float confidence,
                            std::vector<TextLine>&& lines) {
    for (TextLine& line : lines) {
        std::vector<TextLine> one;
        one.push_back(std::move(line));
        EmitTextObject(page_objects, number, rect, confidence, std::move(one));
    }
}

// Appends the list first and then each trailing block as a paragraph, which keeps them in reading
// order. `list`, the blocks and a given `source_text` are moved from and must not be read for
// content afterwards.
void EmitBulletListWithTrailingBlocks(std::vector<PageObject>& page_objects, ListObject& list, int number,
                                      const Rect& rect, float confidence,
                                      std::vector<std::vector<TextLine>>& trailing_blocks, TextObject* source_text) {
    // With trailing blocks split off, the list's box is rebuilt from its items alone. Otherwise
    // the box it came with is kept.
    if (!trailing_blocks.empty() && !list.item_texts.empty()) {
        Rect acc;
        for (const TextObject& t : list.item_texts) {
            // Until a valid box has been found, each item's box replaces the last, so leading
            // items with invalid boxes do not enter the union.
            if (!acc.is_valid()) {
                acc = t.rect;
            } else if (t.rect.is_valid()) {
                acc.union_rect(t.rect, false);
            }
        }
        list.rect = acc;
    }
    // The box and confidence are read here, before the list is moved into the object.
    PageObject object(kOrderedList, list.rect, list.confidence, -1);
    ListObject* target = object.get_list();
    *target = std::move(list);
    // Has to follow the move of the list, which would otherwise overwrite this text.
    if (source_text) target->list_text = std::move(*source_text);
    page_objects.push_back(std::move(object));
    for (std::vector<TextLine>& block : trailing_blocks)
        EmitTextObject(page_objects, number, rect, confidence, std::move(block));
}

// Looks for a character other than tab, space or ideographic space. The scan reads the spans'
// characters, not their text, and a zero character met before any visible one ends it with false.
bool HasVisibleText(const TextLine& line) {
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (c.unicode == 0) return false;
            if (c.unicode == 0x09 || c.unicode == 0x20 || c.unicode == 0x3000) continue;
            return true;
        }
    }
    return false;
}

}  // namespace quarnel::core

namespace quarnel::core {

namespace {

bool is_letter_or_roman(LevelNumFmt f) {
    return f == kNumFmtUpperLetter || f == kNumFmtLowerLetter || f == kNumFmtUpperRoman || f == kNumFmtLowerRoman;
}

// Number words count as weak markers like letters and Roman numerals, but they are left out of the
// two rules that let a marker stand without a sequence.
bool is_number_word(LevelNumFmt f) {
    return f == kNumFmtCardinalText || f == kNumFmtOrdinalText || f == kNumFmtChicago;
}

// Where a marker and the body after it stand on their line.
struct MarkerBody {
    // While this is false the positions must not be relied on: such a marker is never wide,
    // matches no other item's geometry and cannot be kept as a list marker.
    bool known = false;
    float marker_left = 0.0f;
    float marker_right = 0.0f;
    float body_left = 0.0f;
    float size = 0.0f;        // the line's font size
    float word_space = 0.0f;  // the widest of the body's usual word spaces; 0 for a body of one word
    bool symbol = false;      // the token is set in a symbol font: a bullet glyph, no letter
    // May be slightly negative, by less than half a unit, for a known marker whose body touches
    // it.
    float gap() const { return body_left - marker_right; }
};

// Splits a copy of the line into marker and body and measures both, leaving the caller's line
// unchanged. If the marker has no geometry or the body has no visible glyph with a valid box, the
// result comes back with `known` false.
MarkerBody marker_body_of(const TextLine& line, const MatchResult& m) {
    MarkerBody g;
    TextLine body = line;
    TextObject marker;
    removeListPrefixWithMatcher(body, m, marker);
    bool blank = false;
    if (!GetListMarkerGeometry(marker, g.marker_right, g.marker_left, blank)) return g;
    for (const TextLine& l : marker.lines)
        for (const TextSpan& s : l.spans)
            for (const Char& c : s.chars)
                if (!IsBulletBlank(c.unicode) && quarnel::utils::IsSymbolFontForList(ListFontName(s.style)))
                    g.symbol = true;
    bool have_body = false;
    bool blank_seen = false;
    float last_right = 0.0f;
    std::vector<float> spaces;
    for (const TextSpan& s : body.spans)
        for (const Char& c : s.chars) {
            if (IsBulletBlank(c.unicode)) {
                // Blanks ahead of the first body glyph belong to the gap after the marker, so they
                // are not taken for a word space.
                blank_seen = have_body;
                continue;
            }
            if (!c.box.is_valid()) continue;
            if (!have_body) {
                g.body_left = c.box.left;
                have_body = true;
            } else if (blank_seen) {
                spaces.push_back(c.box.left - last_right);
            }
            blank_seen = false;
            last_right = c.box.right;
        }
    if (!have_body) return g;
    if (!spaces.empty()) {
        // The upper quartile: a justified line stretches its spaces, a gap set on purpose stands
        // wider than all of them.
        std::sort(spaces.begin(), spaces.end());
        // Indexes from the sorted low end: five spaces give index 3, the second widest, and two
        // give index 0, the narrower. In {3, 20} the 20 therefore does not pass for a usual space.
        g.word_space = spaces[(3 * (spaces.size() - 1)) / 4];
    }
    for (const TextSpan& s : line.spans)
        if (s.style.font_size > 0.0f) {
            g.size = s.style.font_size;
            break;
        }
    // Written as a negation so that a NaN size falls back too. The floor of 1 keeps the gap
    // threshold above zero for a flat line.
    if (!(g.size > 0.0f)) g.size = std::max(line.bbox.height(), 1.0f);
    // Half a unit of overlap is allowed for touching glyph boxes. A body starting further left
    // than that does not follow its marker on the line.
    g.known = g.body_left > g.marker_right - 0.5f;
    return g;
}

// Two items of one list: bodies aligned, or the same gap after markers aligned at one edge.
bool same_item_geometry(const MarkerBody& a, const MarkerBody& b) {
    if (!a.known || !b.known) return false;
    if (std::fabs(a.body_left - b.body_left) <= 2.5f) return true;
    // Serves lists without a tab stop. Markers at 72 with widths 5 and 12 and a gap of 4 put their
    // bodies at 81 and 88: too far apart to align, but with equal gaps and one marker edge.
    return std::fabs(a.gap() - b.gap()) <= 1.5f && std::fabs(a.marker_left - b.marker_left) <= 3.0f;
}

// A delimiter of the marker's own ("%1." "(%1)" "%1:"), not only blanks around the number.
bool has_delimiter(const MatchResult& m) {
    for (std::size_t p = 0; p < m.level_text.size(); ++p) {
        const char c = m.level_text[p];
        if (c == '%' && p + 1 < m.level_text.size() && is_digit(static_cast<unsigned char>(m.level_text[p + 1]))) {
            ++p;
            continue;
        }
        if (static_cast<unsigned char>(c) > 0x20) return true;
    }
    return false;
}

// The nearest list just before the block (a few blocks back: a wrapped item line may stand in a
// region of its own); null when there is none.
const ListObject* previous_list(const std::vector<PageObject>& before) {
    constexpr std::size_t kLookBack = 3;
    for (std::size_t back = 0; back < kLookBack && back < before.size(); ++back) {
        const PageObject& object = before[before.size() - 1 - back];
        if (object.type == kOrderedList) return object.get_list();
    }
    return nullptr;
}

// The list ends with an item of this format numbered one below `value`.
bool list_continues(const ListObject* list, LevelNumFmt format, int32_t value) {
    if (list == nullptr) return false;
    for (auto it = list->item_infos.rbegin(); it != list->item_infos.rend(); ++it) {
        // Items of other formats at the end are stepped over, and the last item of this format
        // decides. After a, b, i, ii a "c" continues the list: ii and i are skipped, and b is 2,
        // one below 3.
        if (it->marker_kind != format) continue;
        return static_cast<int64_t>(it->number) + 1 == value;
    }
    return false;
}

// The list's last item is numbered in another format: a first item here opens a level under it.
bool list_ends_in_other_numbering(const ListObject* list, LevelNumFmt format) {
    if (list == nullptr || list->item_infos.empty()) return false;
    const LevelNumFmt last = list->item_infos.back().marker_kind;
    return last != format && last != kNumFmtBullet && last != kNumFmtNone;
}

}  // namespace

// Clears letter, Roman and number-word matches that nothing supports as list markers, since
// initials and ordinary words can look the same. Decimal and bullet matches are left alone.
// Cleared entries stay in their places, so `matches` remains parallel to `lines`; the return value
// is how many were cleared.
std::size_t DropMarkersWithoutListEvidence(const std::vector<TextLine>& lines, std::vector<MatchResult>& matches,
                                           const std::vector<PageObject>& earlier) {
    const std::size_t n = std::min(lines.size(), matches.size());
    auto weak = [](const MatchResult& m) {
        return m.matched && m.value > 0 && (is_letter_or_roman(m.format) || is_number_word(m.format));
    };
    std::vector<MarkerBody> geom(n);
    std::vector<OrderedStyleSignature> sig(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!weak(matches[k])) continue;
        geom[k] = marker_body_of(lines[k], matches[k]);
        sig[k] = MakeOrderedStyleSignature(matches[k]);
    }
    const ListObject* above = previous_list(earlier);
    // The nearest marker of the same style before and after each one, and whether it continues
    // the number and the item geometry of the one before.
    std::vector<std::size_t> prior(n, n), after(n, n);
    // The index n in `prior` and `after` stands for "no such marker", so both must be compared
    // with n before they are used as an index.
    std::vector<bool> linked(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        if (!weak(matches[k])) continue;
        for (std::size_t j = k; j-- > 0;)
            if (weak(matches[j]) && IsSameOrderedStyle(sig[j], sig[k])) {
                prior[k] = j;
                // Since k rises and j is the nearest earlier marker of its style, the markers of
                // one style form a single chain that can be walked both ways.
                after[j] = k;
                break;
            }
        const std::size_t j = prior[k];
        linked[k] = j < n && static_cast<int64_t>(matches[j].value) + 1 == matches[k].value &&
                    same_item_geometry(geom[j], geom[k]);
    }
    // A gap wider than half the font size and than the body's own word spaces.
    auto wide = [](const MarkerBody& b) { return b.known && b.gap() >= std::max(0.5f * b.size, 1.5f * b.word_space); };
    std::vector<bool> drop(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        const MatchResult& m = matches[k];
        if (!weak(m)) continue;
        const MarkerBody& g = geom[k];
        // Left as matched without further evidence, though it can still be part of another
        // marker's run.
        if (g.symbol) continue;
        // The run of linked markers through this one counts from the first number ("A", "i"),
        // carries on the list above, or stands as a list does: most bodies set well apart, or
        // the bodies at one place behind markers of different widths. Initials in alphabetical
        // order ("J. Bowman", "K. Kline") are no list.
        std::size_t first = k;
        while (linked[first]) first = prior[first];
        // `first` is now the start of the run. The walk back ends because `prior` always points to
        // a lower index and an unlinked marker stops it.
        std::size_t run_length = 0, run_wide = 0;
        float body_min = geom[first].body_left, body_max = body_min;
        float width_min = geom[first].marker_right - geom[first].marker_left, width_max = width_min;
        for (std::size_t j = first;; j = after[j]) {
            ++run_length;
            // At font size 10 with word spaces of 3 the threshold is max(5, 4.5), so a gap of 5 or
            // more is wide.
            run_wide += wide(geom[j]) ? 1 : 0;
            body_min = std::min(body_min, geom[j].body_left);
            body_max = std::max(body_max, geom[j].body_left);
            width_min = std::min(width_min, geom[j].marker_right - geom[j].marker_left);
            width_max = std::max(width_max, geom[j].marker_right - geom[j].marker_left);
            if (!(after[j] < n && linked[after[j]])) break;
        }
        // Markers such as "i." and "viii." differ in width; bodies that still start within one
        // unit of each other point to a tab stop rather than to running text.
        const bool tabbed = body_max - body_min <= 1.0f && width_max - width_min > 1.0f;
        const bool wide_gap = wide(g);
        const bool delimited = has_delimiter(m);
        bool evidence = false;
        if (run_length >= 2) {
            // "J.", "K." starts at 10, so without wide gaps, a tab stop or a list above that ends
            // in "I." it has no evidence. Wide gaps need a strict majority: 3 of a run of 4, not
            // 2. The list above counts only when no marker of this style stands earlier in the
            // block.
            evidence = matches[first].value == 1 || 2 * run_wide > run_length || tabbed ||
                       (prior[first] == n && list_continues(above, m.format, matches[first].value));
        } else {
            evidence = prior[k] == n && list_continues(above, m.format, m.value);
        }
        // A first item with no successor, such as "a)" below "3.", passes if other numbering comes
        // before it here or ends the list above. Failing that, it needs both a delimiter and a
        // wide gap.
        if (!evidence && is_letter_or_roman(m.format) && m.value == 1 && g.known) {
            bool under_other = prior[k] == n && list_ends_in_other_numbering(above, m.format);
            for (std::size_t j = k; j-- > 0 && !under_other;)
                under_other = matches[j].matched && matches[j].format != kNumFmtBullet &&
                              matches[j].format != m.format && matches[j].value > 0;
            evidence = under_other || (delimited && wide_gap);
        }
        // One item alone: set apart, its next line under its body.
        if (!evidence && is_letter_or_roman(m.format) && delimited && wide_gap && k + 1 < n &&
            !matches[k + 1].matched) {
            const TextLine& next = lines[k + 1];
            evidence = next.bbox.is_valid() && std::fabs(next.bbox.left - g.body_left) <= 2.5f;
        }
        // Evidence alone does not suffice: the geometry must be known, and a marker with neither
        // delimiter nor wide gap, like the "A" that opens a sentence, is dropped even so.
        bool keep = evidence && g.known && (delimited || wide_gap);
        // A further line of the item stands under its body, not back at the marker's edge. A flush
        // line after the last item of a sequence may be the paragraph that follows the list.
        if (keep && k + 1 < n && !matches[k + 1].matched && (after[k] < n || !linked[k])) {
            const TextLine& next = lines[k + 1];
            // The limit lies halfway between marker and body. With the marker at 72 and the body
            // at 90, a next line starting left of 81 has gone back to the margin, as wrapped
            // paragraph text does.
            if (next.bbox.is_valid() && next.bbox.left < g.marker_left + 0.5f * (g.body_left - g.marker_left))
                keep = false;
        }
        // Recorded here and applied after the loop, so that the decisions for later markers still
        // see all the original matches.
        drop[k] = !keep;
    }
    std::size_t dropped = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!drop[k]) continue;
        matches[k] = MatchResult{};
        ++dropped;
    }
    return dropped;
}

}  // namespace quarnel::core
