#include "composition/text_flow.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/algorithm.h"
#include "utils/bidi_order.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace quarnel::conversion::text {

namespace {

// Code point of the last (or first) well-formed UTF-8 sequence of `s`; 0 when there is none.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t i = 1; i < len; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3Fu);
    }
    return cp;
}

std::size_t lead_length(unsigned char b) {
    if (b < 0x80u) return 1;
    if ((b & 0xE0u) == 0xC0u) return 2;
    if ((b & 0xF0u) == 0xE0u) return 3;
    if ((b & 0xF8u) == 0xF0u) return 4;
    return 0;
}

char32_t first_code_point(std::string_view s) {
    if (s.empty()) return 0;
    const std::size_t len = lead_length(static_cast<unsigned char>(s[0]));
    if (len == 0 || len > s.size()) return 0xFFFD;
    return decode_at(s, 0, len);
}

char32_t last_code_point(std::string_view s) {
    if (s.empty()) return 0;
    std::size_t pos = s.size() - 1;
    std::size_t back = 0;
    while (pos > 0 && back < 3 && (static_cast<unsigned char>(s[pos]) & 0xC0u) == 0x80u) {
        --pos;
        ++back;
    }
    const std::size_t len = lead_length(static_cast<unsigned char>(s[pos]));
    if (len == 0 || pos + len != s.size()) return 0xFFFD;
    return decode_at(s, pos, len);
}

bool is_blank(char32_t c) {
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0xA0 || c == 0x3000 || c == 0x200B || c == 0x2028 ||
           c == 0x2029;
}

// Text that runs on without blanks between words or lines.
bool runs_without_blanks(char32_t c) {
    if (c >= 0x3000 && c <= 0x303F) return true;  // CJK symbols and punctuation
    if (c >= 0xFF00 && c <= 0xFFEF) return true;  // half- and full-width forms
    const utils::Script s = utils::classify_codepoint(c);
    return utils::is_east_asian_script(s) || s == utils::Script::Thai;
}

// Letters and digits: punctuation next to a run keeps to it (glyph boxes of brackets and
// stops are narrower than their advance, which looks like a gap).
bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    const utils::Script s = utils::classify_codepoint(c);
    return s != utils::Script::Punctuation && s != utils::Script::Symbol && s != utils::Script::Other;
}

// Punctuation that closes a phrase and keeps to the word before it, with the quotes that close
// a quoted word.
bool closes_phrase(char32_t c) {
    return utils::QELAlgorithm::is_closing_punctuation(static_cast<int32_t>(c)) || c == 0x2019 || c == 0x201D;
}

bool is_line_end_hyphen(char32_t c) { return c == 0x2D || c == 0xAD || c == 0x2010 || c == 0x2011; }

// Gap between the glyph boxes of two word characters of a line, as a share of the larger font
// size, above which they are separate words.
constexpr float kWordGapRatio = 0.25f;

// Gap between the end of the last glyph's advance of one run and the origin of the first glyph
// of the next, as a share of the larger font size, above which they are separate words whatever
// characters meet there (a comma and the number after it, a word and a dash set apart). Word
// spaces of justified text shrink to about a fifth of the size; kerns and thin spaces stay below.
constexpr float kAdvanceGapRatio = 0.2f;

// The same where punctuation or a symbol meets the gap: a dash set off by thin spaces stands
// apart from its words (between letters such a gap is a kern or a thin space of a formula).
constexpr float kPunctuationGapRatio = 0.15f;

// Shift between the baselines of two runs, as a share of the larger font size, above which the
// higher one is a script set off the line (superscripts are raised by a third of the size or
// more; a subscript back to its base, the lowered E of a logo stay below).
constexpr float kScriptShiftRatio = 0.27f;

// Rise above the line's baseline, as a share of the larger font size, from which a run is a
// superscript (raised by a third of the size or more; a subscript sits below the baseline).
constexpr float kRaisedRatio = 0.2f;

// The gap above, NaN when the text layer gave no origin or advance for one of the two glyphs.
float gap_between_advances(const olvan::common::TextSpan& before, const olvan::common::TextSpan& after, float size) {
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    if (before.chars.empty() || after.chars.empty() || !(size > 0.0f)) return kNone;
    const olvan::common::Char& last = before.chars.back();
    const olvan::common::Char& first = after.chars.front();
    // The loose box of a glyph ends where its advance ends; an origin far from the glyph box is
    // not one to measure by.
    if (!std::isfinite(last.loose_right) || !(last.loose_right > last.box.left)) return kNone;
    if (!std::isfinite(first.origin.x) || first.origin.x > first.box.left + 0.5f * size ||
        first.origin.x < first.box.left - size) {
        return kNone;
    }
    return first.origin.x - last.loose_right;
}

// The gap between two runs of a turned line along its baseline: where the later run's box starts
// past the end of the earlier one, measured in the direction of writing (NaN without an angle).
float gap_along(const olvan::common::TextSpan& before, const olvan::common::TextSpan& after) {
    if (!std::isfinite(after.angle)) return std::numeric_limits<float>::quiet_NaN();
    const float cs = std::cos(after.angle), sn = std::sin(after.angle);
    const auto extent = [cs, sn](const olvan::common::Rect& r, bool far) {
        const float xs[2] = {r.left, r.right}, ys[2] = {r.top, r.bottom};
        float best = far ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        for (float x : xs) {
            for (float y : ys) best = far ? std::max(best, x * cs + y * sn) : std::min(best, x * cs + y * sn);
        }
        return best;
    };
    return extent(after.bbox, false) - extent(before.bbox, true);
}

// How far the first glyph of `after` stands from the baseline through the last glyph of `before`,
// across a line turned by `after`'s angle (0 without origins or an angle).
float across_shift(const olvan::common::TextSpan& before, const olvan::common::TextSpan& after) {
    if (before.chars.empty() || after.chars.empty() || !std::isfinite(after.angle)) return 0.0f;
    const olvan::common::Point& a = before.chars.back().origin;
    const olvan::common::Point& b = after.chars.front().origin;
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return 0.0f;
    const float cs = std::cos(after.angle), sn = std::sin(after.angle);
    return std::fabs(-(b.x - a.x) * sn + (b.y - a.y) * cs);
}

// Baseline of a run: the origin of its first glyph, else the bottom of its box (y grows down).
float baseline(const olvan::common::TextSpan& span) {
    if (!span.chars.empty() && std::isfinite(span.chars.front().origin.y)) return span.chars.front().origin.y;
    return span.bbox.bottom;
}

// Two runs one above the other over the same stretch of the line (a superscript over a
// subscript): they share most of the narrower one's width and their baselines are far apart.
bool stacked(const olvan::common::TextSpan& a, const olvan::common::TextSpan& b) {
    const float narrower = std::min(a.bbox.right - a.bbox.left, b.bbox.right - b.bbox.left);
    const float shared = std::min(a.bbox.right, b.bbox.right) - std::max(a.bbox.left, b.bbox.left);
    const float size = std::max(a.style.font_size, b.style.font_size);
    return narrower > 0.0f && shared > 0.5f * narrower && size > 0.0f &&
           std::fabs(baseline(a) - baseline(b)) > kScriptShiftRatio * size;
}

// A raised run followed by one set lower (an exponent and the next factor, a superscript and
// the subscript under it): the script ends a word there. A letter kerned into its neighbours
// (the raised A of a logo) overlaps them and is no script, and a run on the line's own baseline
// followed by a subscript (x and its index 3) is the base of the script, which keeps to it.
// Callers leave out a raised run that starts its line (the mark of a note keeps to the note's
// first word) and a run that starts with closing punctuation (the full stop after a raised word
// keeps to it).
bool script_ends(const olvan::common::TextSpan& before, const olvan::common::TextSpan& after, float size,
                 float line_baseline) {
    if (!(size > 0.0f) || !(baseline(after) - baseline(before) > kScriptShiftRatio * size)) return false;
    if (stacked(before, after)) return true;
    const bool raised = !std::isfinite(line_baseline) || line_baseline - baseline(before) > kRaisedRatio * size;
    return raised && after.bbox.left - before.bbox.right > -0.1f * size;
}

// Baseline of a line: that of its largest type (the first such run), NaN without runs.
float line_baseline(const std::vector<const olvan::common::TextSpan*>& runs) {
    const olvan::common::TextSpan* main = nullptr;
    for (const olvan::common::TextSpan* r : runs) {
        if (main == nullptr || r->style.font_size > main->style.font_size) main = r;
    }
    return main == nullptr ? std::numeric_limits<float>::quiet_NaN() : baseline(*main);
}

struct LinePiece {
    std::string text;
    bool blank = false;  // a blank put between two runs
};

// A run's text, or a blank put between two runs, as a stretch of the line's text.
struct LineStretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool blank = false;
};

// True when no byte of `text` can start a right-to-left letter: those lie from U+0590 up, whose
// UTF-8 forms start with a byte from 0xD6 (no malformed sequence below one decodes that high).
bool reads_left_to_right(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6u; });
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        out.push_back(first_code_point(text.substr(i)));
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) ++i;
        if (i == start) break;
    }
    return out;
}

// The pieces of a line in reading order. Each run's own text is already in reading order; a line
// whose right-to-left letters outnumber its left-to-right ones reads its runs from right to left,
// a Latin word or a number among them still left to right.
std::string in_reading_order(const std::vector<LineStretch>& runs, std::string page_order) {
    if (runs.size() < 2 || reads_left_to_right(page_order)) return page_order;
    // A run's blanks at either end stand on the page where the run's text keeps them; they part
    // the run from its neighbours and move with the line's order, not with the run's.
    std::vector<LinePiece> pieces;
    pieces.reserve(runs.size());
    for (const LineStretch& stretch : runs) {
        std::string text = page_order.substr(stretch.begin, stretch.end - stretch.begin);
        if (stretch.blank) {
            pieces.push_back({std::move(text), true});
            continue;
        }
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos) {
            pieces.push_back({std::move(text), true});
            continue;
        }
        const std::size_t last = text.find_last_not_of(" \t") + 1;
        if (first > 0) pieces.push_back({text.substr(0, first), true});
        pieces.push_back({text.substr(first, last - first), false});
        if (last < text.size()) pieces.push_back({text.substr(last), true});
    }
    std::vector<quarnel::utils::BidiClass> classes;
    classes.reserve(pieces.size());
    std::size_t left = 0;
    std::size_t right = 0;
    bool any_right = false;
    for (const LinePiece& p : pieces) {
        std::size_t l = 0;
        std::size_t r = 0;
        bool digit = false;
        for (char32_t cp : code_points(p.text)) {
            const quarnel::utils::BidiClass c = quarnel::utils::bidi_class(cp);
            if (c == quarnel::utils::BidiClass::Left) ++l;
            if (c == quarnel::utils::BidiClass::Right) ++r;
            if (c == quarnel::utils::BidiClass::Number) digit = true;
        }
        left += l;
        right += r;
        any_right = any_right || r > 0;
        classes.push_back(p.blank           ? quarnel::utils::BidiClass::Neutral
                          : r > 0 && r >= l ? quarnel::utils::BidiClass::Right
                          : l > 0           ? quarnel::utils::BidiClass::Left
                          : digit           ? quarnel::utils::BidiClass::Number
                                            : quarnel::utils::BidiClass::Neutral);
    }
    if (!any_right) return page_order;
    const std::vector<std::uint8_t> levels = quarnel::utils::bidi_levels(classes, right > left);
    std::string out;
    out.reserve(page_order.size());
    for (std::size_t i : quarnel::utils::reading_order(levels)) {
        if (levels[i] % 2 == 0 || classes[i] != quarnel::utils::BidiClass::Neutral) {
            out += pieces[i].text;
            continue;
        }
        // Punctuation between right-to-left words reads right to left too, its brackets drawn
        // mirrored. (A run with letters already has its own text in reading order.)
        std::vector<char32_t> cps = code_points(pieces[i].text);
        std::reverse(cps.begin(), cps.end());
        for (char32_t cp : cps) quarnel::utils::StringUtils::append_utf8(out, quarnel::utils::bidi_mirror(cp));
    }
    return out;
}

}  // namespace

namespace {

// Two runs of a horizontal line a word space apart, `last` being the last char read before the
// gap. The advances tell the gap best; without them the glyph boxes of two word characters do
// (the boxes of punctuation are narrower than its advance).
bool word_gap_between(const olvan::common::TextSpan& before, const olvan::common::TextSpan& after, char32_t last) {
    const float size = std::max(before.style.font_size, after.style.font_size);
    if (!std::isfinite(size) || !(size > 0.0f)) return false;
    const float gap = after.bbox.left - before.bbox.right;
    const float advance_gap = gap_between_advances(before, after, size);
    const bool words = is_word_char(last) && is_word_char(first_code_point(after.text));
    if (std::isfinite(advance_gap)) return advance_gap > (words ? kAdvanceGapRatio : kPunctuationGapRatio) * size;
    return std::isfinite(gap) && gap > kWordGapRatio * size && words;
}

}  // namespace

bool runs_read_apart(const olvan::common::TextSpan& before, const olvan::common::TextSpan& after) {
    if (before.text.empty() || after.text.empty()) return false;
    return word_gap_between(before, after, last_code_point(before.text)) &&
           needs_blank_at_line_join(before.text, after.text);
}

bool needs_blank_at_line_join(std::string_view before, std::string_view after) {
    if (before.empty() || after.empty()) return false;
    const char32_t last = last_code_point(before);
    const char32_t first = first_code_point(after);
    if (is_blank(last) || is_blank(first)) return false;
    if (is_line_end_hyphen(last)) {
        // A hyphen after a letter or digit, before one, joins the parts of a word broken at the
        // line end ("well-" "known"); a rule of dashes or a hyphen after punctuation does not.
        std::size_t start = before.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(before[start]) & 0xC0u) == 0x80u) --start;
        if (start > 0 && is_word_char(last_code_point(before.substr(0, start))) && is_word_char(first)) return false;
    }
    if (runs_without_blanks(last) || runs_without_blanks(first)) return false;
    return true;
}

std::string line_text(const olvan::common::TextLine& line) {
    std::vector<const olvan::common::TextSpan*> runs;
    runs.reserve(line.spans.size());
    for (const olvan::common::TextSpan& span : line.spans) {
        if (!span.text.empty()) runs.push_back(&span);
    }
    // Upright runs only: a turned line's runs stand one above the other on the page without being
    // scripts, and their gaps lie along the turned baseline.
    const bool upright = line.is_horizon && std::all_of(runs.begin(), runs.end(), [](const auto* r) {
                             return !std::isfinite(r->angle) || std::fabs(std::sin(r->angle)) < 0.01f;
                         });
    if (upright) {
        // A superscript and a subscript stacked on one base read top first, as the text is set.
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            if (stacked(*runs[i], *runs[i + 1]) && baseline(*runs[i + 1]) < baseline(*runs[i])) {
                std::swap(runs[i], runs[i + 1]);
                ++i;
            }
        }
    }
    const float line_base = line_baseline(runs);
    std::string out;
    std::vector<LineStretch> pieces;  // the runs and the blanks put between them, in page order
    std::size_t piece_end = 0;
    const olvan::common::TextSpan* previous = nullptr;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const olvan::common::TextSpan& span = *runs[k];
        if (previous != nullptr && !upright && !out.empty()) {
            const float size = std::max(previous->style.font_size, span.style.font_size);
            const float gap = gap_along(*previous, span);
            const bool spaced = std::isfinite(gap) && gap > kWordGapRatio * size &&
                                is_word_char(last_code_point(out)) && is_word_char(first_code_point(span.text));
            // Runs on two baselines (neighbouring lines of small print set at a slant) are no
            // parts of one word either.
            if (std::isfinite(size) && size > 0.0f && (spaced || across_shift(*previous, span) > 0.5f * size) &&
                needs_blank_at_line_join(out, span.text)) {
                out.push_back(' ');
            }
        } else if (previous != nullptr && line.is_horizon && !out.empty()) {
            // Two runs a visible gap apart are two words even when no blank glyph lies between
            // them; runs that touch are parts of one word.
            const float size = std::max(previous->style.font_size, span.style.font_size);
            const bool apart = std::isfinite(size) && size > 0.0f &&
                               (word_gap_between(*previous, span, last_code_point(out)) ||
                                (k >= 2 && !closes_phrase(first_code_point(span.text)) &&
                                 script_ends(*previous, span, size, line_base)));
            if (apart && needs_blank_at_line_join(out, span.text)) out.push_back(' ');
        }
        if (out.size() > piece_end) pieces.push_back({piece_end, out.size(), true});
        pieces.push_back({out.size(), out.size() + span.text.size(), false});
        out += span.text;
        piece_end = out.size();
        previous = &span;
    }
    return in_reading_order(pieces, std::move(out));
}

namespace {

// (A NUL is no glyph's code: the runs' texts leave code 0 out.)
bool is_control_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0 && b < 0x20 && b != '\t';
}

}  // namespace

std::string paragraph_text(const olvan::common::TextObject& text, bool mark_word_breaks) {
    std::string out;
    for (const olvan::common::TextLine& line : text.lines) {
        std::string piece = line_text(line);
        if (piece.empty()) continue;
        // A glyph without Unicode whose code is a control character is a glyph the text cannot
        // name: it reads U+FFFD, neither breaking the line nor passing for a word-break mark, and
        // the word around it stays one word. Tabs stay.
        if (std::any_of(piece.begin(), piece.end(), is_control_byte)) {
            std::string named;
            named.reserve(piece.size() + 8);
            for (const char c : piece) {
                if (is_control_byte(c))
                    named += "\xEF\xBF\xBD";
                else
                    named.push_back(c);
            }
            piece = std::move(named);
        }
        if (needs_blank_at_line_join(out, piece)) {
            out.push_back(' ');
        } else if (mark_word_breaks && !out.empty() && is_line_end_hyphen(last_code_point(out)) &&
                   is_word_char(first_code_point(piece))) {
            out.push_back(kWordBreakMark);
        }
        out += piece;
    }
    // A blank that ends the paragraph separates nothing.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return utils::StringUtils::repair_utf8(out);
}

std::string paragraph_text(const olvan::common::TextObject& text) { return paragraph_text(text, false); }

namespace {

// Letters and digits of UTF-8 text by byte: ASCII letters and digits, and every byte of a
// multi-byte sequence (the letters of other scripts; their punctuation rarely meets a hyphen).
bool is_word_byte(unsigned char b) {
    return b >= 0x80 || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

// Hashes a text by its bytes, for sets of strings looked up by views.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::string lower_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Length of the hyphen that ends `text` before `end` (0 when none).
std::size_t hyphen_before(const std::string& text, std::size_t end) {
    if (end >= 1 && text[end - 1] == '-') return 1;
    if (end >= 2 && text.compare(end - 2, 2, "\xC2\xAD") == 0) return 2;
    if (end >= 3 && (text.compare(end - 3, 3, "\xE2\x80\x90") == 0 || text.compare(end - 3, 3, "\xE2\x80\x91") == 0)) {
        return 3;
    }
    return 0;
}

}  // namespace

std::string resolve_word_breaks(const std::string& text) {
    if (text.find(kWordBreakMark) == std::string::npos) return text;
    const std::string lower = lower_ascii(text);
    const auto word_start = [&](std::size_t end) {
        while (end > 0 && is_word_byte(static_cast<unsigned char>(lower[end - 1]))) --end;
        return end;
    };
    const auto word_end = [&](std::size_t start) {
        while (start < lower.size() && is_word_byte(static_cast<unsigned char>(lower[start]))) ++start;
        return start;
    };
    // Each break with its hyphen; for a hyphen that is no soft one, the word it would make and the
    // compound it would keep, looked for in the rest of the text (false until found there).
    struct Break {
        std::size_t mark = 0;
        std::size_t hyphen = 0;
        bool soft = false;  // a soft hyphen between two word parts
        std::string joined, compound;
    };
    std::vector<Break> breaks;
    std::unordered_map<std::string, bool, ViewHash, std::equal_to<>> words, compounds;
    for (std::size_t mark = text.find(kWordBreakMark); mark != std::string::npos;
         mark = text.find(kWordBreakMark, mark + 1)) {
        Break b;
        b.mark = mark;
        b.hyphen = hyphen_before(text, mark);
        const std::size_t left = word_start(mark - b.hyphen);
        const std::size_t right = word_end(mark + 1);
        const bool parts = left < mark - b.hyphen && right > mark + 1;
        b.soft = b.hyphen == 2 && parts;
        if (b.hyphen > 0 && b.hyphen != 2 && parts) {
            const std::string_view head(lower.data() + left, mark - b.hyphen - left);
            const std::string_view tail(lower.data() + mark + 1, right - mark - 1);
            b.joined.append(head).append(tail);
            b.compound.append(head).append("-").append(tail);
            words.try_emplace(b.joined, false);
            compounds.try_emplace(b.compound, false);
        }
        breaks.push_back(std::move(b));
    }
    // The words of the text outside the breaks, and its hyphenated words set within a line.
    std::size_t i = words.empty() ? lower.size() : 0;
    while (i < lower.size()) {
        if (!is_word_byte(static_cast<unsigned char>(lower[i]))) {
            ++i;
            continue;
        }
        const std::size_t j = word_end(i);
        const bool broken = (j < lower.size() && lower[j] == kWordBreakMark) ||
                            (j + 1 < lower.size() && lower[j] == '-' && lower[j + 1] == kWordBreakMark) ||
                            (i > 0 && lower[i - 1] == kWordBreakMark);
        if (!broken) {
            const auto found = words.find(std::string_view(lower.data() + i, j - i));
            if (found != words.end()) found->second = true;
        }
        // A compound: word, hyphen, word, with no break mark.
        if (j + 1 < lower.size() && lower[j] == '-' && is_word_byte(static_cast<unsigned char>(lower[j + 1])) &&
            !broken) {
            const std::size_t k = word_end(j + 1);
            if (k >= lower.size() || lower[k] != kWordBreakMark) {
                const auto found = compounds.find(std::string_view(lower.data() + i, k - i));
                if (found != compounds.end()) found->second = true;
            }
        }
        i = j;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (const Break& b : breaks) {
        // A soft hyphen is a break by definition; another goes when the document spells the
        // word without it elsewhere and nowhere with it.
        const bool drop =
            b.soft || (!b.joined.empty() && words.find(b.joined)->second && !compounds.find(b.compound)->second);
        out.append(text, from, (drop ? b.mark - b.hyphen : b.mark) - from);
        from = b.mark + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace quarnel::conversion::text

namespace quarnel::conversion::text {

namespace {

// A heading's size (the largest letters, to the half point) and whether it is set bold.
std::pair<float, bool> heading_key(const olvan::common::TextObject& heading) {
    float size = 0.0f;
    bool bold = false;
    bool first = true;
    for (const olvan::common::TextLine& line : heading.lines) {
        for (const olvan::common::TextSpan& span : line.spans) {
            const float s = span.style.font_size;
            if (std::isfinite(s) && s > size) size = s;
            if (first) bold = span.style.bold;
            first = false;
        }
    }
    return {std::round(size * 2.0f) / 2.0f, bold};
}

// Depth of a leading section number: "2" 1, "2.3" 2, "2.3.1." 3; 0 without one.
int32_t numbering_depth(std::string_view text) {
    int32_t depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == start || i - start > 3) return depth;
        ++depth;
        if (i < text.size() && text[i] == '.' && i + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
            continue;
        }
        return depth;
    }
    return depth;
}

template <class Visit>
void visit_headings(const std::vector<olvan::common::PageObject>& objects, const Visit& visit) {
    for (const olvan::common::PageObject& object : objects) {
        const olvan::common::TextObject* text = object.get_text();
        if (text != nullptr && text->type == olvan::common::kTitle) visit(*text);
    }
}

}  // namespace

HeadingLevels::HeadingLevels(const std::vector<olvan::common::Page>& pages) {
    for (const olvan::common::Page& page : pages) add_page(page);
    rank();
}

HeadingLevels::HeadingLevels(const olvan::common::Page& page) {
    add_page(page);
    rank();
}

void HeadingLevels::add_page(const olvan::common::Page& page) {
    const auto add = [this](const olvan::common::TextObject& heading) {
        const auto key = heading_key(heading);
        if (std::find(ranks_.begin(), ranks_.end(), key) == ranks_.end()) ranks_.push_back(key);
    };
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) visit_headings(column.objects, add);
    }
    for (const auto& frame : page.fat_objects) visit_headings(frame.objects, add);
}

void HeadingLevels::rank() {
    std::sort(ranks_.begin(), ranks_.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second && !b.second;
    });
}

HeadingLevels::Mark HeadingLevels::mark_of(const olvan::common::TextObject& heading) {
    Mark mark;
    mark.key = heading_key(heading);
    const std::string text = paragraph_text(heading);
    const std::size_t start = text.find_first_not_of(' ');
    mark.depth =
        numbering_depth(start == std::string::npos ? std::string_view() : std::string_view(text).substr(start));
    return mark;
}

int32_t HeadingLevels::level_of(const Mark& mark) const {
    const auto it = std::find(ranks_.begin(), ranks_.end(), mark.key);
    const int32_t level = it == ranks_.end() ? 1 : static_cast<int32_t>(it - ranks_.begin()) + 1;
    return std::clamp<int32_t>(std::max(level, mark.depth), 1, 6);
}

int32_t HeadingLevels::level_of(const olvan::common::TextObject& heading) const { return level_of(mark_of(heading)); }

}  // namespace quarnel::conversion::text

namespace quarnel::conversion::text {

ListItemShape list_item_shape(const olvan::common::ListObject& list, std::size_t index) {
    ListItemShape shape;
    shape.bullet = !list.marker_font_name.empty() || list.bullet_code_point != 0;
    if (index < list.item_infos.size()) {
        shape.level = std::max(0, list.item_infos[index].effective_level());
        const olvan::common::LevelNumFmt kind = list.item_infos[index].marker_kind;
        if (kind == olvan::common::kNumFmtBullet) shape.bullet = true;
        if (kind != olvan::common::kNumFmtBullet && kind != olvan::common::kNumFmtNone) shape.bullet = false;
    }
    if (index < list.marker_texts.size()) {
        // "(2)" and "[b]" are numbers in brackets, not symbols.
        const std::string marker = paragraph_text(list.marker_texts[index]);
        const std::size_t first = marker.find_first_not_of(" \t([");
        if (first != std::string::npos) shape.bullet = !std::isalnum(static_cast<unsigned char>(marker[first]));
    }
    return shape;
}

}  // namespace quarnel::conversion::text
