// Numbering evidence of a block (cleaned texts, year rescue, line-number columns, superscript
// references, sequence evidence, marker styles, dotted paths) and the emission of paragraph and
// list blocks.

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "lists/list_parser_internal.h"

namespace quarnel::core {

using namespace olvan::common;
using quarnel::utils::detectBareDecimalNumberingAtLineStart;
using quarnel::utils::MakeListNumberingOptions;

namespace {

bool is_decimal_family(LevelNumFmt f) {
    return f == kNumFmtDecimal || f == kNumFmtDecimalFullWidth || f == kNumFmtDecimalZero ||
           f == kNumFmtDecimalEnclosedFullstop || f == kNumFmtDecimalEnclosedParen;
}

bool is_sequence_marker(const MatchResult& m) { return m.matched && is_decimal_family(m.format) && m.value > 0; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

std::size_t skip_low(const std::string& t, std::size_t p) {
    while (p < t.size() && static_cast<unsigned char>(t[p]) <= 0x20) ++p;
    return p;
}

std::size_t utf8_len_of(int32_t cp) {
    if (cp < 0) return 0;
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    if (cp <= 0x10FFFF) return 4;
    return 0;
}

}  // namespace

void SanitizeLeadingListJunkForDetect(std::string& text) {
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (true) {
        while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p >= n) return;
        uint32_t cp = 0;
        std::size_t len = 0;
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
            if (v <= INT32_MAX) v = v * 10 + (t[p] - '0');
            if (v > INT32_MAX) too_long = true;
            ++p;
        }
        const std::size_t len = p - off;
        if (too_long || p >= t.size() || t[p] != '.' || v < 1) continue;
        std::size_t q = skip_low(t, p + 1);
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
        if (q + 4 < t.size()) {
            const unsigned char after = static_cast<unsigned char>(t[q + 4]);
            if (is_digit(after) || after == '/' || after == '\\') continue;
        }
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
        if (BodyStartsWithDigitPath(cand.content)) continue;
        const MatchResult& cur = matches[i];
        if (cur.matched && cur.token_start == static_cast<int32_t>(off) && cur.value == cand.value) continue;
        bool accepted = false;
        bool found = false;
        for (std::size_t back = 1; back <= 8 && back <= i; ++back) {
            const MatchResult& m = matches[i - back];
            if (!is_sequence_marker(m)) continue;
            found = true;
            accepted = static_cast<int64_t>(m.value) + 1 == v;
            break;
        }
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
        if (i > 0 && static_cast<int64_t>(b.value) != prev + 1) return false;
        prev = b.value;
        const MatchResult& m = matches[i];
        if (!m.matched) continue;
        if (m.format != kNumFmtDecimal || m.token.empty() || m.value != b.value || m.content.empty()) return false;
        for (char c : m.token)
            if (!is_digit(static_cast<unsigned char>(c))) return false;
        ++counted;
    }
    return 4 * counted >= 3 * lines.size();
}

bool HasSuperscriptReferenceNumbering(const std::vector<TextLine>& lines, const std::vector<MatchResult>& matches) {
    const std::size_t count = std::min(lines.size(), matches.size());
    for (std::size_t i = 0; i < count; ++i) {
        const MatchResult& m = matches[i];
        if (!m.matched || m.format == kNumFmtBullet || m.content.empty() || m.token_start < 0 ||
            m.token_end <= m.token_start)
            continue;
        int64_t c = 0;
        for (const TextSpan& span : lines[i].spans) {
            int64_t length = static_cast<int64_t>(span.text.size());
            if (span.text.empty()) {
                length = 0;
                for (const Char& ch : span.chars) length += static_cast<int64_t>(utf8_len_of(ch.unicode));
            }
            if (m.token_start >= c && c + length >= m.token_end) {
                if (span.style.superscript) return true;
                break;
            }
            c += length;
        }
    }
    return false;
}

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

bool IsSameOrderedStyle(const OrderedStyleSignature& a, const OrderedStyleSignature& b) {
    return a.valid && b.valid && a.format == b.format && a.pattern == b.pattern;
}

bool HasConservativeDecimalSequenceEvidence(const std::vector<MatchResult>& matches,
                                            const std::vector<std::string>& texts, std::size_t index) {
    if (index >= matches.size() || index >= texts.size()) return false;
    const MatchResult& m = matches[index];
    if (!is_sequence_marker(m)) return false;
    if (BodyStartsWithDigitPath(m.content)) return false;
    const OrderedStyleSignature s = MakeOrderedStyleSignature(m);
    if (!s.valid) return false;
    auto usable = [&](const MatchResult& o) {
        return o.matched && o.format != kNumFmtBullet && o.format != kNumFmtNone && o.value > 0 &&
               IsSameOrderedStyle(MakeOrderedStyleSignature(o), s);
    };
    for (std::size_t k = index; k-- > 0;)
        if (usable(matches[k])) return static_cast<int64_t>(matches[k].value) + 1 == m.value;
    for (std::size_t k = index + 1; k < matches.size(); ++k)
        if (usable(matches[k])) return static_cast<int64_t>(m.value) + 1 == matches[k].value;
    return false;
}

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
            n = n * 10 + d;
            // A number beyond 32 bits makes the token no path.
            if (n > INT32_MAX) return {};
            digits = true;
            p += len;
        } else if (dot_at(p, len)) {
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
    if (digits) out.push_back(static_cast<int>(n));
    if (!separator || out.size() < 2 || out.size() > 6) return {};
    return out;
}

// ---- Emission ------------------------------------------------------------------------------

Rect UnionOfLineBoxes(const std::vector<TextLine>& lines) {
    return quarnel::utils::QELAlgorithm::get_max_rect(lines, &TextLine::bbox);
}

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
    lines.clear();
    page_objects.push_back(std::move(object));
}

void EmitTextObjectsPerLine(std::vector<PageObject>& page_objects, int number, const Rect& rect, float confidence,
                            std::vector<TextLine>&& lines) {
    for (TextLine& line : lines) {
        std::vector<TextLine> one;
        one.push_back(std::move(line));
        EmitTextObject(page_objects, number, rect, confidence, std::move(one));
    }
}

void EmitBulletListWithTrailingBlocks(std::vector<PageObject>& page_objects, ListObject& list, int number,
                                      const Rect& rect, float confidence,
                                      std::vector<std::vector<TextLine>>& trailing_blocks, TextObject* source_text) {
    if (!trailing_blocks.empty() && !list.item_texts.empty()) {
        Rect acc;
        for (const TextObject& t : list.item_texts) {
            if (!acc.is_valid()) {
                acc = t.rect;
            } else if (t.rect.is_valid()) {
                acc.union_rect(t.rect, false);
            }
        }
        list.rect = acc;
    }
    PageObject object(kOrderedList, list.rect, list.confidence, -1);
    ListObject* target = object.get_list();
    *target = std::move(list);
    if (source_text) target->list_text = std::move(*source_text);
    page_objects.push_back(std::move(object));
    for (std::vector<TextLine>& block : trailing_blocks)
        EmitTextObject(page_objects, number, rect, confidence, std::move(block));
}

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
