// The list parser's entry: the rejections that keep numbered text out of lists, the split of
// leading lines that are no list, the single-line bullet, and the choice between the bulleted
// routes, the numbered route and plain text.

#include "lists/list_parser.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "layout/text_block_utils.h"
#include "lists/list_parser_internal.h"

namespace quarnel::core {

using namespace olvan::common;
using quarnel::utils::detectBatchTwoPass;
using quarnel::utils::IsSafeSingleLineUnorderedBullet;
using quarnel::utils::IsSymbolFontForList;
using quarnel::utils::lineHasTabPositionedGap;
using quarnel::utils::MakeListNumberingOptions;
using quarnel::utils::normalize_spaced_ocr_roman_heading;
using quarnel::utils::NormalizeFontNameForList;

namespace {

// The single-line bullet test: the candidate glyph of a one-line block.
struct SingleLineBulletGeom {
    uint32_t code_point = 0;
    std::string font;
    float left = 0.0f;
    float right = 0.0f;
    bool blank_after = false;
    // Length of the leading run of one dash; stays 1 for other markers and 0 when the line shows
    // no glyph.
    int32_t repeat_count = 0;
    bool dash_like = false;
    bool has_body = false;
    // Holds a position only when has_body is set, as does body_font its name.
    float body_left = 0.0f;
    std::string body_font;
};

bool is_dash(int32_t cp) { return cp == 0x2D || (cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0xFF0D; }
bool is_bracket(uint32_t cp) { return cp == '(' || cp == ')' || cp == '[' || cp == ']' || cp == '{' || cp == '}'; }
bool is_control(int32_t cp) { return (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp <= 0x9F); }

// Reads the line up to its first body glyph and leaves the verdict to parse. A tab is a control
// here and is skipped without setting blank_after, and U+00A0 counts as a glyph.
SingleLineBulletGeom scan_single_line_bullet(const TextLine& line) {
    SingleLineBulletGeom g;
    bool have = false;
    bool run_ended = false;
    for (const TextSpan& s : line.spans) {
        for (const Char& c : s.chars) {
            const int32_t cp = c.unicode;
            if (is_control(cp)) continue;
            const bool blank = cp == 0x20 || cp == 0x3000;
            if (!have) {
                if (blank) continue;
                have = true;
                g.code_point = static_cast<uint32_t>(cp);
                g.font = ListFontName(s.style);
                g.left = c.box.left;
                g.right = c.box.right;
                g.repeat_count = 1;
                g.dash_like = is_dash(cp);
                continue;
            }
            if (blank) {
                g.blank_after = true;
                run_ended = true;
                continue;
            }
            // run_ended keeps "- -" from counting as two: after a blank the second dash is body.
            if (g.dash_like && !run_ended && static_cast<uint32_t>(cp) == g.code_point) {
                ++g.repeat_count;
                g.right = c.box.right;
                continue;
            }
            g.has_body = true;
            g.body_left = c.box.left;
            g.body_font = ListFontName(s.style);
            return g;
        }
    }
    return g;
}

struct Block {
    std::vector<std::string> texts;
    std::vector<std::string> detection;
    // Entry k belongs to line k, so a change to the lines needs a new detect.
    std::vector<MatchResult> matches;
    std::size_t dropped = 0;  // markers cleared for want of list evidence
};

// A reading of a marker that a code line gives by itself: a number ended by a comma (a row of
// figures, "450, 390, ...") or a comment sign ("#", "//").
bool is_code_token_marker(const MatchResult& m) {
    if (!m.level_text.empty() && m.level_text.back() == ',') return true;
    return m.token == "#" || m.token.rfind("//", 0) == 0;
}

// Order matters: the two passes read the cleaned texts, the year rescue works on their result, and
// markers on code lines go before the evidence step, which then no longer sees them as matched.
// `before`, the objects already on the page, serves that last step alone. single_line_check is
// written into the caller's options and so follows the current number of lines.
void detect(Block& b, const std::vector<TextLine>& lines, NumberingOptions& options,
            const std::vector<PageObject>& before) {
    b.texts.clear();
    for (const TextLine& l : lines) b.texts.push_back(l.get_text());
    b.detection = b.texts;
    for (std::string& t : b.detection) SanitizeLeadingListJunkForDetect(t);
    options.single_line_check = b.detection.size() == 1;
    b.matches = detectBatchTwoPass(b.detection, &options);
    RescueAdjacentYearDecimalMatches(b.detection, b.matches);
    // Code lines are no list items: their leading figures and comment signs are code.
    for (std::size_t k = 0; k < b.matches.size() && k < lines.size(); ++k) {
        if (b.matches[k].matched && is_code_token_marker(b.matches[k]) &&
            quarnel::utils::is_fixed_pitch_line(lines[k])) {
            b.matches[k] = MatchResult{};
        }
    }
    b.dropped = DropMarkersWithoutListEvidence(lines, b.matches, before);
}

bool is_ordered(const MatchResult& m) { return m.matched && m.format != kNumFmtBullet; }

// First byte above 0x20 of a text; 0 when none.
char first_significant(const std::string& t) {
    // Compared as unsigned: where char is signed, bytes from 0x80 up are negative and would be
    // passed over as blanks.
    for (char c : t)
        if (static_cast<unsigned char>(c) > 0x20) return c;
    return 0;
}

// The code point the text after a marker opens with, blanks skipped; 0 when there is none or
// its bytes are no UTF-8.
char32_t first_significant_code_point(const std::string& t) {
    std::size_t at = 0;
    while (at < t.size() && static_cast<unsigned char>(t[at]) <= 0x20) ++at;
    if (at >= t.size()) return 0;
    const auto lead = static_cast<unsigned char>(t[at]);
    // Length of the sequence, read from its lead byte; 0 for a byte that can start none. The check
    // below refuses that case together with a sequence cut off by the end of the text.
    const std::size_t n = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    if (n == 0 || at + n > t.size()) return 0;
    // The mask drops the length bits. E2 88 92 has n = 3 and mask 0x0F: 2, then 0x88, then 0x2212,
    // the minus sign that is_arithmetic_operator lists.
    char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(t[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

// An operator or relation of arithmetic: a number it follows is a term of a formula ("1 + f",
// "3 − f", "2 = x"), not a marker. The hyphen and the dashes are left out: "1 - Scope" is a
// heading's number.
bool is_arithmetic_operator(char32_t cp) {
    // U+2212 counts as an operator here, though is_dash takes it for a dash: this test looks at
    // the glyph after a number, that one at the glyph that opens a line.
    switch (cp) {
        case U'+':
        case U'=':
        case U'<':
        case U'>':
        case 0x00B1:
        case 0x00D7:
        case 0x00F7:
        case 0x2212:
        case 0x2213:
        case 0x2217:
        case 0x22C5:
        case 0x2260:
        case 0x2264:
        case 0x2265:
        case 0x2248:
        case 0x2208:
        case 0x2261:
            return true;
        default:
            return false;
    }
}

// A time or ratio: "10: 30".
bool is_time_like(const MatchResult& m) {
    // In level_text "%1" stands for the number, so what follows it is the marker's delimiter. With
    // level_text "%1:" and content "30" the answer is true; with content "Scope", or nothing but
    // blanks, it is false. The byte tests also accept the fullwidth colon and the fullwidth
    // digits, EF BC 90 to EF BC 99 in UTF-8.
    if (m.format != kNumFmtDecimal) return false;
    const std::size_t at = m.level_text.find("%1");
    if (at == std::string::npos) return false;
    const std::string after = m.level_text.substr(at + 2);
    if (!(after.rfind(":", 0) == 0 || after.rfind("\xEF\xBC\x9A", 0) == 0)) return false;
    std::size_t p = 0, len = 0;
    while (p < m.content.size() && IsBlankAt(m.content, p, len)) p += len;
    if (p >= m.content.size()) return false;
    const unsigned char c = static_cast<unsigned char>(m.content[p]);
    if (c >= '0' && c <= '9') return true;
    return p + 2 < m.content.size() && c == 0xEF && static_cast<unsigned char>(m.content[p + 1]) == 0xBC &&
           static_cast<unsigned char>(m.content[p + 2]) >= 0x90 && static_cast<unsigned char>(m.content[p + 2]) <= 0x99;
}

// The size of a line's first glyph; 0 when it shows none.
float first_glyph_size(const TextLine& line) {
    for (const TextSpan& s : line.spans)
        if (!s.chars.empty() && s.style.font_size > 0.0f) return s.style.font_size;
    return 0.0f;
}

// A bare number ("1", no stop or bracket) leading the one marked line of a block, with a later
// line of the block starting more than four ems to its left: no line can be the body of such an
// item. Display maths sets its case values so, the formula's left side on the line below
// ("1   if x = 1" over "U(x) = ... u(x) =").
bool is_bare_number_over_lines_to_its_left(const std::vector<MatchResult>& matches,
                                           const std::vector<TextLine>& lines) {
    // The first ordered marker decides and later ones are not looked at. With a first glyph of
    // size 10 and the marked line starting at 200, a later line has to start left of 160. An
    // unknown size or an invalid box gives false, which leaves the marker in place.
    const std::size_t n = std::min(matches.size(), lines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const MatchResult& m = matches[i];
        if (!is_ordered(m)) continue;
        if (m.format != kNumFmtDecimal || m.level_text != "%1") return false;
        const TextLine& marked = lines[i];
        const float size = first_glyph_size(marked);
        if (!(size > 0.0f) || !marked.bbox.is_valid()) return false;
        for (std::size_t k = i + 1; k < lines.size(); ++k)
            if (lines[k].bbox.is_valid() && lines[k].bbox.left < marked.bbox.left - 4.0f * size) return true;
        return false;
    }
    return false;
}

}  // namespace

bool ListParser::parse(const Object& region, Page& page, std::vector<TextLine>& lines) {
    if (region.type == kHeader || region.type == kFooter || region.type == kPageNumber) return false;
    return parse(region, page.objects, page.content_rect, lines, false);
}

// Stages A to K run in order and the first that decides returns. Emitting and building a bulleted
// list move the lines away, so a stage that only tests them has to stay ahead. `list` is filled
// along the way and reaches page_objects when a route succeeds; `source` keeps a copy of the
// lines, which is stored with single-line and detected bullets.
bool ListParser::parse(const Object& region, std::vector<PageObject>& page_objects, const Rect& column_rect,
                       std::vector<TextLine>& lines, bool keep_dotted_quantities) {
    // A. Preparation.
    if (lines.size() == 1) normalize_spaced_ocr_roman_heading(lines.front());
    ListObject list;
    list.type = kOrderedList;
    list.number = -1;
    list.confidence = 0.0f;
    list.rect = UnionOfLineBoxes(lines);
    TextObject source;
    source.number = region.number;
    source.confidence = region.confidence;
    source.type = region.type;
    if ((region.type == kHeader || region.type == kFooter) && lines.size() >= 2) source.type = kParagraph;
    source.rect = (source.type == kUnorderedList || source.type == kFormula) ? region.rect : UnionOfLineBoxes(lines);
    source.lines = lines;
    NumberingOptions options = MakeListNumberingOptions();
    options.batch_mode = true;
    options.absorb_delimiters = true;
    options.require_content = true;
    options.keep_dotted_quantities = keep_dotted_quantities;
    Block b;
    detect(b, lines, options, page_objects);
    const int number = region.number;
    const float confidence = region.confidence;
    const Rect& rect = region.rect;

    // B. Texts that are no lists.
    if (IsLikelyBareDecimalLineNumberColumn(b.matches, lines)) {
        EmitTextObject(page_objects, number, rect, confidence, std::move(lines));
        return true;
    }
    // Nothing is emitted yet, so false gives the caller all its lines back.
    if (HasSuperscriptReferenceNumbering(lines, b.matches)) return false;
    // Fixed-pitch lines that only began like items ("First verbatim line.") and show no bullet
    // column are code: each stays a line of its own, never reflowed as prose.
    if (b.dropped > 0 &&
        std::none_of(b.matches.begin(), b.matches.end(), [](const MatchResult& m) { return m.matched; }) &&
        std::all_of(lines.begin(), lines.end(),
                    [](const TextLine& l) { return quarnel::utils::is_fixed_pitch_line(l); }) &&
        GetUnorderListFeatureStrImpl(lines, &options).unicode == 0) {
        EmitTextObjectsPerLine(page_objects, number, rect, confidence, std::move(lines));
        return true;
    }

    // C. Leading lines before a sequence.
    bool begins_with_marker = false;
    bool prefix_split = false;
    // Without matches the block counts as beginning with a marker, so there is no head to split
    // off.
    if (b.matches.empty() || b.matches.front().matched) {
        begins_with_marker = true;
    } else {
        std::size_t i = b.matches.size();
        for (std::size_t k = 0; k < b.matches.size(); ++k)
            if (is_ordered(b.matches[k]) && b.matches[k].value > 0) {
                i = k;
                break;
            }
        bool split = false;
        if (i + 1 < b.matches.size() && i + 1 < lines.size()) {
            const MatchResult& c = b.matches[i];
            // The first number opens a list if a later marker of its format carries the next
            // value. "Intro", "1. a", "more", "2. b" loses "Intro" to a paragraph, since 2 = 1 +
            // 1; with "3. b" at the end there is no split. The sum is taken in 64 bits so that a
            // value at the top of a narrower type does not overflow.
            for (std::size_t j = i + 1; j < b.matches.size() && !split; ++j)
                split = b.matches[j].matched && b.matches[j].format == c.format &&
                        static_cast<int64_t>(b.matches[j].value) == int64_t{c.value} + 1;
        }
        if (split) {
            std::vector<TextLine> head(std::make_move_iterator(lines.begin()),
                                       std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(i)));
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
            EmitTextObjectsPerLine(page_objects, number, rect, confidence, std::move(head));
            if (lines.empty()) return true;
            list.rect = UnionOfLineBoxes(lines);
            source.rect = list.rect;
            source.lines = lines;
            // The erase has shifted the indices, so the old matches no longer fit the lines and
            // the block is judged afresh: the rest has to begin with a marker and pass the two
            // earlier rejections, or it goes out as text.
            detect(b, lines, options, page_objects);
            if (IsLikelyBareDecimalLineNumberColumn(b.matches, lines) ||
                HasSuperscriptReferenceNumbering(lines, b.matches) || b.matches.empty() || !b.matches.front().matched) {
                EmitTextObject(page_objects, number, rect, confidence, std::move(lines));
                return false;
            }
            // Tells the last stage that the head is already on the page.
            prefix_split = true;
            begins_with_marker = true;
        }
    }

    // D. Single-line bullet.
    if (lines.size() == 1) {
        const TextLine& line = lines.front();
        SingleLineBulletGeom g = scan_single_line_bullet(line);
        // A brace, bracket or parenthesis, whole or a piece of a tall one, opens a formula of
        // display maths, never an item.
        if (is_bracket(g.code_point) || quarnel::utils::IsTallDelimiterPieceCodepoint(g.code_point)) g.code_point = 0;
        if (g.code_point != 0) {
            // A dash has to stand alone before a blank: "- x" passes, "-- x" has a repeat_count of
            // 2 and "-5" has no blank.
            if (g.dash_like && !(g.repeat_count == 1 && g.blank_after)) g.code_point = 0;
            // An ASCII marker needs a blank after it in the line's text: "* note" stays, "*note"
            // is cleared. A marker with nothing behind it passes this test.
            if (g.code_point != 0 && g.code_point < 0x80) {
                const std::wstring w = line.get_wtext();
                std::size_t p = 0;
                while (p < w.size() && (w[p] == L'\t' || w[p] == L' ' || w[p] == 0x3000)) ++p;
                if (p < w.size() && static_cast<uint32_t>(w[p]) == g.code_point && p + 1 < w.size()) {
                    const wchar_t next = w[p + 1];
                    if (!(next == L' ' || next == L'\t' || next == 0x3000)) g.code_point = 0;
                }
            }
            const bool symbol = IsSymbolFontForList(g.font);
            if (symbol && g.code_point != 0) {
                // In a symbol font the spacing decides instead of the code point. A marker from 72
                // to 76 and a body at 84 leave 8 between them and 12 from left to left, so it
                // passes if the line's box starts within 2.5 of 72.
                bool ok = g.has_body && std::fabs(g.left - line.bbox.left) <= 2.5f && g.body_left - g.right >= 1.0f &&
                          g.body_left - g.left >= 3.0f;
                const uint32_t cp = g.code_point;
                const bool alnum = (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
                // A letter or digit in a symbol font is taken for a bullet when the body is set in
                // another font; the same font on both sides reads as text. An unknown body font
                // passes.
                if (ok && alnum) {
                    const std::string bk = NormalizeFontNameForList(g.body_font);
                    ok = bk.empty() || bk != NormalizeFontNameForList(g.font);
                }
                if (!ok) g.code_point = 0;
            }
            if (g.code_point != 0 && (symbol || IsSafeSingleLineUnorderedBullet(g.code_point, g.font, &options)) &&
                !line.spans.empty()) {
                // `first` lies in lines.front(), which is moved into the group below, so the
                // colour and the level style are taken before that.
                const TextSpan& first = line.spans.front();
                list.bullet_code_point = static_cast<int32_t>(g.code_point);
                list.marker_color = first.style.text_color;
                list.marker_font_name = first.style.font_name;
                list.level_styles.clear();
                list.level_styles.emplace_back();
                ListLevelStyle& level = list.level_styles.front();
                level.num_fmt = kNumFmtBullet;
                level.level_text = unicode_to_utf8(g.code_point);
                ApplyBulletLevelStyle(level, first, g.code_point);
                list.item_texts.clear();
                list.marker_offsets.clear();
                list.item_infos.clear();
                list.marker_texts.clear();
                std::vector<TextLine> group;
                group.push_back(std::move(lines.front()));
                FlushBulletItem(list, group, static_cast<wchar_t>(g.code_point));
                PageObject object(kOrderedList, list.rect, list.confidence, -1);
                *object.get_list() = std::move(list);
                object.get_list()->list_text = std::move(source);
                page_objects.push_back(std::move(object));
                return true;
            }
        }
    }

    // E. Bullets that detection found.
    {
        std::vector<std::vector<TextLine>> trailing;
        if (BuildMatchedBulletList(list, b.matches, lines, &trailing)) {
            // Inner bullets of another kind become items one level deeper.
            while (PromoteEmbeddedNestedBulletItems(list)) {
            }
            EmitBulletListWithTrailingBlocks(page_objects, list, number, rect, confidence, trailing, &source);
            return true;
        }
    }

    // F. A single numbered line that is no list item.
    std::size_t ordered = 0;
    const MatchResult* only = nullptr;
    for (const MatchResult& m : b.matches)
        if (is_ordered(m)) {
            ++ordered;
            only = &m;
        }
    // With one number alone there is no sequence to confirm it, so its surroundings are tested;
    // false leaves the lines to the caller as ordinary text. Content that opens with a slash or
    // backslash, as in "/2", is turned down as well.
    if (ordered == 1) {
        if (is_time_like(*only)) return false;
        if (is_bare_number_over_lines_to_its_left(b.matches, lines)) return false;
        if (only->format == kNumFmtDecimalZero && only->token.size() > 2) return false;
        if ((only->format == kNumFmtDecimalEnclosedFullstop || only->format == kNumFmtDecimal)) {
            const char c = first_significant(only->content);
            if (c == '/' || c == '\\') return false;
        }
    }

    // A bare number followed by an operator is a term of a formula (the rows of cases
    // "1 + f   if ...", "3 − f   if ..."), never a marker.
    for (MatchResult& m : b.matches) {
        if (!is_ordered(m) || m.format != kNumFmtDecimal || m.level_text != "%1") continue;
        if (!is_arithmetic_operator(first_significant_code_point(m.content))) continue;
        // format and level_text keep their values, so later code has to ask `matched` before it
        // reads them.
        m.matched = false;
        m.token.clear();
        m.content.clear();
        m.value = 0;
    }

    // G. Markers followed by digits need a sequence behind them.
    {
        // The evidence is read from a copy: clearing a marker in this loop must not weaken the
        // case of the ones after it. The loop starts at 1, so the first line's marker is not
        // tested here.
        const std::vector<MatchResult> copy = b.matches;
        for (std::size_t i = 1; i < b.matches.size(); ++i) {
            MatchResult& m = b.matches[i];
            if (!is_ordered(m) || m.content.empty()) continue;
            const char c = first_significant(m.content);
            if (!(c >= '0' && c <= '9')) continue;
            if (HasConservativeDecimalSequenceEvidence(copy, b.detection, i)) continue;
            m.matched = false;
            m.token.clear();
            m.content.clear();
            m.value = 0;
        }
    }

    // H. Route decision.
    bool symbol_route = false;
    bool skip_marker_test = false;
    {
        const MatchResult* first_ordered = nullptr;
        for (const MatchResult& m : b.matches)
            if (is_ordered(m)) {
                first_ordered = &m;
                break;
            }
        OrderedStyleSignature sig0;
        bool dotted0 = false;
        if (first_ordered) {
            sig0 = MakeOrderedStyleSignature(*first_ordered);
            dotted0 = !ParseDottedSegments(first_ordered->token).empty();
        }
        std::map<int, int> per_format;
        int dotted_count = 0;
        for (const MatchResult& m : b.matches) {
            if (!is_ordered(m)) continue;
            ++per_format[static_cast<int>(m.format)];
            if (dotted0 && sig0.valid && IsSameOrderedStyle(MakeOrderedStyleSignature(m), sig0) &&
                !ParseDottedSegments(m.token).empty())
                ++dotted_count;
        }
        // The symbol route is the default and falls away once a format occurs twice. Markers of
        // two formats, once each, keep it; "1.", "2.", "3." give one format a count of 3 and lead
        // to the numbered route.
        symbol_route = true;
        for (const auto& [f, n] : per_format)
            if (n > 1) symbol_route = false;
        // One dotted number in two or more lines: if it leads the block, has content and is the
        // one marked line, the choice stays open for the tests below. Otherwise the symbol route
        // is picked, though an ordered first line can still change that further down.
        if (dotted0 && lines.size() >= 2 && dotted_count == 1) {
            const MatchResult& m0 = b.matches.front();
            bool heading = m0.matched && !ParseDottedSegments(m0.token).empty() && !m0.content.empty();
            for (std::size_t i = 1; i < b.matches.size() && heading; ++i)
                if (b.matches[i].matched) heading = false;
            if (!heading) symbol_route = true;
        }
        // Every matched line carries the same marker ("1." on each line): no sequence.
        std::size_t matched = 0;
        bool same = true;
        const MatchResult* ref = nullptr;
        for (const MatchResult& m : b.matches) {
            if (!m.matched) continue;
            ++matched;
            if (!ref) {
                ref = &m;
            } else if (m.format != ref->format || m.token != ref->token) {
                same = false;
            }
        }
        const bool line0_ordered = !b.matches.empty() && is_ordered(b.matches.front());
        if (ref && same && matched >= 2 && ref->format != kNumFmtBullet) {
            symbol_route = true;
            skip_marker_test = true;
        } else if (line0_ordered) {
            const MatchResult& m0 = b.matches.front();
            // Other markers may stand between here: "1.", "a)", "1." fails the test above because
            // of "a)", yet the first line's format occurs twice with one token, so its numbers do
            // not count up.
            std::size_t with_format = 0;
            bool same_token = true;
            for (const MatchResult& m : b.matches) {
                if (!m.matched || m.format != m0.format) continue;
                ++with_format;
                if (m.token != m0.token) same_token = false;
            }
            if (same_token && with_format >= 2) {
                symbol_route = true;
            } else if (per_format.size() == 1) {
                const auto& [f, n] = *per_format.begin();
                if (n == 1) {
                    // A lone marker of these three formats keeps the route chosen so far; of
                    // another format it sends the block to the numbered route.
                    if (!(f == kNumFmtCardinalText || f == kNumFmtOrdinalText || f == kNumFmtChicago))
                        symbol_route = false;
                } else {
                    symbol_route = false;
                }
            }
        }
        // A block with text in front and no sequence ends here: "Text", "3. a", "7. b" is not
        // split, as 7 is not 4, and two numbers of one format have switched the symbol route off.
        if (!skip_marker_test && !begins_with_marker && !symbol_route) return false;
    }

    // I. Tabular lines.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lineHasTabPositionedGap(lines[i], i < b.matches.size() ? &b.matches[i] : nullptr)) {
            EmitTextObjectsPerLine(page_objects, number, rect, confidence, std::move(lines));
            return true;
        }
    }

    // J. Symbol route.
    if (symbol_route) {
        // Without a bullet column the marker comes back with unicode 0, which
        // BuildSymbolBulletList refuses. It also puts back lines it had cut off when it fails, so
        // false hands them to the caller.
        const Char marker = GetUnorderListFeatureStrImpl(lines, &options);
        std::vector<std::vector<TextLine>> trailing;
        if (BuildSymbolBulletList(list, marker, lines, &trailing)) {
            EmitBulletListWithTrailingBlocks(page_objects, list, number, rect, confidence, trailing, nullptr);
            return true;
        }
        return false;
    }

    // K. Numbered route.
    BuildNumberedList(list, lines, b.matches, b.detection);
    // The list has to be built before its markers can be measured against the column. If it fails
    // after a split, the head is already out as paragraphs, so the rest is emitted as text too and
    // the call reports true; without a split the caller gets false and treats the lines as text.
    if (HasListMarkerBeforeBodyColumn(list, column_rect)) {
        while (PromoteEmbeddedNestedBulletItems(list)) {
        }
        PageObject object(kOrderedList, list.rect, list.confidence, -1);
        *object.get_list() = std::move(list);
        page_objects.push_back(std::move(object));
        return true;
    }
    if (prefix_split) {
        EmitTextObject(page_objects, number, rect, confidence, std::move(lines));
        return true;
    }
    return false;
}

}  // namespace quarnel::core
