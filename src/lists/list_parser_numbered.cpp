// Numbered lists: which lines start items and at which level (marker style, marker position,
// dotted paths), the grouping of the other lines into items, the cut markers, the item numbers
// and the level styles.

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "lists/list_parser_internal.h"

namespace quarnel::core {

using namespace olvan::common;
using quarnel::utils::inferListMarkerAlignment;
using quarnel::utils::isSameListLevelGeometry;
using quarnel::utils::ListMarkerAlignment;
using quarnel::utils::ListMarkerGeometry;
using quarnel::utils::removeListPrefixWithMatcher;

namespace {

// What is known of one level while the lines are scanned in order: its style, the last accepted
// number and up to four recent marker measurements. A last value of 0 means that no line has
// joined yet.
struct OrderedLevelState {
    OrderedStyleSignature signature;
    float left = 0.0f;
    int32_t last_value = 0;
    ListMarkerAlignment alignment = ListMarkerAlignment::Undecided;
    std::vector<ListMarkerGeometry> samples;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ordered(const MatchResult& m) { return m.matched && m.format != kNumFmtBullet; }

// The formats that may open the second level by style and indent in BuildNumberedList.
bool is_level_format(LevelNumFmt f) {
    return f == kNumFmtDecimal || f == kNumFmtDecimalFullWidth || f == kNumFmtDecimalZero ||
           f == kNumFmtDecimalEnclosedFullstop || f == kNumFmtDecimalEnclosedParen || f == kNumFmtUpperRoman ||
           f == kNumFmtLowerRoman || f == kNumFmtUpperLetter || f == kNumFmtLowerLetter;
}

// Strips the marker from a copy of the line and measures both parts, so the caller's line keeps
// its marker. The text start is the left edge of what remains. False means that marker or
// remaining text could not be measured.
bool marker_geometry(const std::vector<TextLine>& lines, const std::vector<MatchResult>& matches, std::size_t i,
                     ListMarkerGeometry& g) {
    if (i >= lines.size() || i >= matches.size() || !matches[i].matched) return false;
    TextLine copy = lines[i];
    TextObject marker;
    removeListPrefixWithMatcher(copy, matches[i], marker);
    bool blank = false;
    if (!GetListMarkerGeometry(marker, g.marker_right, g.marker_left, blank)) return false;
    if (!copy.bbox.is_valid()) return false;
    g.text_left = copy.bbox.left;
    return true;
}

// The largest N of the "%N" placeholders; 1 without any.
int depth_of(const std::string& t) {
    int depth = 0;
    for (std::size_t p = 0; p < t.size(); ++p) {
        if (t[p] != '%' || p + 1 >= t.size() || !is_digit(t[p + 1])) continue;
        long n = 0;
        std::size_t q = p + 1;
        while (q < t.size() && is_digit(t[q])) {
            // The value stops growing once it reaches 1000, so it stays below 10000 however many
            // digits follow, and the cast to int cannot overflow.
            if (n < 1000) n = n * 10 + (t[q] - '0');
            ++q;
        }
        depth = std::max(depth, static_cast<int>(n));
        // The loop's own increment then lands on the first character after the digits.
        p = q - 1;
    }
    return depth > 0 ? depth : 1;
}

int placeholder_count(const std::string& t) {
    int c = 0;
    for (std::size_t p = 0; p + 1 < t.size(); ++p)
        if (t[p] == '%' && is_digit(t[p + 1])) ++c;
    return c;
}

// What follows the last '%' and its digits.
std::string suffix_of(const std::string& t) {
    // For "%1.%2)" this gives ")". A text without a percent sign has no suffix.
    const std::size_t at = t.rfind('%');
    if (at == std::string::npos) return std::string();
    std::size_t q = at + 1;
    while (q < t.size() && is_digit(t[q])) ++q;
    return t.substr(q);
}

// Turns a marker text into one with the placeholder of the given zero-based level. At level 1,
// "(%1)" becomes "(%2)". A text with several placeholders is first reduced to "%1" plus its
// suffix, so "%1.%2)" becomes "%2)". Without a placeholder, a deeper level gets its own number and
// a full stop.
std::string text_for_level(const std::string& t, int level) {
    std::string base = t;
    if (placeholder_count(t) > 1) base = "%1" + suffix_of(t);
    if (t.empty()) base.clear();
    if (level <= 0) return base;
    const std::string ph = "%" + std::to_string(level + 1);
    if (placeholder_count(base) == 0) return ph + ".";
    std::string out;
    for (std::size_t p = 0; p < base.size();) {
        if (base[p] == '%' && p + 1 < base.size() && is_digit(base[p + 1])) {
            out += ph;
            ++p;
            while (p < base.size() && is_digit(base[p])) ++p;
        } else {
            out.push_back(base[p++]);
        }
    }
    return out;
}

// The two enclosed formats are written as ordinary digits or full-width digits, depending on the
// token; the other formats pass through.
LevelNumFmt level_format(LevelNumFmt f, const std::string& token) {
    if (f != kNumFmtDecimalEnclosedFullstop && f != kNumFmtDecimalEnclosedParen) return f;
    for (std::size_t p = 0; p + 2 < token.size(); ++p)
        if (static_cast<unsigned char>(token[p]) == 0xEF && static_cast<unsigned char>(token[p + 1]) == 0xBC) {
            const unsigned char c = static_cast<unsigned char>(token[p + 2]);
            // In UTF-8 the full-width digits U+FF10 to U+FF19 are the bytes EF BC 90 to EF BC 99.
            // One of them anywhere in the token is enough.
            if (c >= 0x90 && c <= 0x99) return kNumFmtDecimalFullWidth;
        }
    return kNumFmtDecimal;
}

std::string line_utf8(const TextLine& line) {
    std::string out;
    for (const TextSpan& s : line.spans) {
        // The span's own text is preferred. The characters are encoded when it is empty, leaving
        // out values outside the Unicode range.
        if (!s.text.empty()) {
            out += s.text;
        } else {
            for (const Char& c : s.chars)
                if (c.unicode >= 0 && c.unicode <= 0x10FFFF)
                    quarnel::utils::appendUtf8(static_cast<char32_t>(c.unicode), out);
        }
    }
    return out;
}

// Takes the marker's style from the span in which the token starts. The token start is a byte
// offset, while spans count characters, so it is converted first. After one ideographic space of
// three bytes, offset 3 becomes character 1; with spans of 1 and 4 characters the second is
// chosen, as 5 is the first sum above 1.
void marker_run_style(ListLevelStyle& level, const TextLine& line0, const MatchResult& m) {
    const std::string text = line_utf8(line0);
    const std::size_t limit = static_cast<std::size_t>(std::max(m.token_start, 0));
    std::size_t chars = 0;
    for (std::size_t p = 0; p < text.size() && p < limit; ++chars) {
        const unsigned char lead = static_cast<unsigned char>(text[p]);
        p += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead < 0xC0 ? 1 : 2;
    }
    std::size_t sum = 0;
    for (const TextSpan& s : line0.spans) {
        sum += s.chars.size();
        if (!s.chars.empty() && sum > chars) {
            level.set_marker_style_from(s.style);
            return;
        }
    }
}

TextObject entry_of(const std::vector<TextLine>& lines) {
    TextObject t;
    t.lines = lines;
    t.rect = UnionOfLineBoxes(lines);
    t.number = -1;
    t.confidence = 0.0f;
    t.type = kParagraph;
    return t;
}

// Adds the info, offset and empty marker for an entry that is not numbered. Its text is already in
// the list, so these three additions keep the parallel lists in step. Level -1 with no marker kind
// keeps it out of the level layout.
void plain_entry(ListObject& list, std::vector<ListItemInfo>& infos) {
    ListItemInfo info;
    info.level = -1;
    info.marker_kind = kNumFmtNone;
    infos.push_back(info);
    list.marker_offsets.push_back(0.0f);
    list.marker_texts.emplace_back();
}

}  // namespace

// Works in three passes: give each marker line a level, gather the lines into entries, then cut
// the markers and number the items. The match at an index belongs to the line at that index. The
// list's texts, markers, offsets and infos are rebuilt, while level styles that already have a
// format are kept.
void BuildNumberedList(ListObject& list, const std::vector<TextLine>& lines, const std::vector<MatchResult>& matches_in,
                       const std::vector<std::string>& detection_texts) {
    const std::vector<MatchResult> matches = matches_in;
    // A. Levels.
    std::vector<int32_t> level_of_line(matches.size(), -1);
    std::vector<OrderedLevelState> levels;
    auto usable = [](const MatchResult& m, OrderedStyleSignature& sig) {
        if (!is_ordered(m) || m.format == kNumFmtNone || m.value <= 0) return false;
        sig = MakeOrderedStyleSignature(m);
        return sig.valid;
    };
    OrderedStyleSignature sig0;
    // The first line alone can found level 0. If it has no usable marker, no level comes into
    // being, since the later ways to add one need an existing level, and every line ends up as a
    // plain entry.
    if (!matches.empty() && usable(matches[0], sig0)) {
        OrderedLevelState l0;
        l0.signature = sig0;
        l0.left = lines.empty() ? 0.0f : lines[0].bbox.left;
        levels.push_back(l0);
    }
    const std::size_t count = std::min(matches.size(), lines.size());
    for (std::size_t i = 0; i < count; ++i) {
        const MatchResult& m = matches[i];
        OrderedStyleSignature sig;
        if (!usable(m, sig)) continue;
        const float left = lines[i].bbox.left;
        ListMarkerGeometry g;
        const bool found = marker_geometry(lines, matches, i, g);
        int chosen = -1;
        for (std::size_t L = 0; L < levels.size(); ++L) {
            OrderedLevelState& st = levels[L];
            if (!IsSameOrderedStyle(sig, st.signature)) continue;
            // A level without measurements, such as the fresh level 0, accepts a line on style and
            // number alone.
            if (!st.samples.empty()) {
                if (found) {
                    ListMarkerAlignment a = st.alignment;
                    // While the alignment is undecided, it is inferred on trial with the new
                    // marker included. The result is not stored until the line has been accepted.
                    if (a == ListMarkerAlignment::Undecided) {
                        std::vector<ListMarkerGeometry> s = st.samples;
                        s.push_back(g);
                        a = inferListMarkerAlignment(s);
                    }
                    if (!isSameListLevelGeometry(st.samples.front(), g, a, 6.0f, 6.0f)) continue;
                } else if (std::fabs(left - st.left) > 6.0f) {
                    continue;
                }
            }
            // A number fits if the level has none yet, if it is 1, or if it follows directly:
            // after 3, both 4 and 1 fit but 7 does not. The sum is formed in 64 bits so the
            // largest value cannot overflow.
            if (!(st.last_value <= 0 || m.value == 1 || static_cast<int64_t>(m.value) == int64_t{st.last_value} + 1))
                continue;
            chosen = static_cast<int>(L);
            break;
        }
        // A second level opens when there is just one so far and the line has another style, the
        // number 1 and an indent of at least 10 units. With text starts at 72 and 90 the indent of
        // 18 is enough; at 80 it is not. Line edges are compared when markers could not be
        // measured.
        if (chosen < 0 && levels.size() == 1) {
            const OrderedLevelState& l0 = levels[0];
            const float indent =
                (found && !l0.samples.empty()) ? g.text_left - l0.samples.front().text_left : left - l0.left;
            if (is_level_format(m.format) && !IsSameOrderedStyle(sig, l0.signature) && indent >= 10.0f &&
                m.value == 1) {
                OrderedLevelState l1;
                l1.signature = sig;
                l1.left = left;
                l1.last_value = m.value;
                if (found) l1.samples.push_back(g);
                levels.push_back(l1);
                chosen = 1;
            }
        }
        // A dotted marker ("1.1.1") names its depth itself, so every dotted style gets a level
        // of its own, beyond the two that marker styles and positions give.
        if (chosen < 0 && levels.size() >= 1 && depth_of(m.level_text) >= 2 &&
            static_cast<int>(ParseDottedSegments(m.token).size()) >= depth_of(m.level_text)) {
            // A style that already has a level gets no second one. A marker refused above for its
            // number or position therefore stays without a level.
            bool known = false;
            for (const OrderedLevelState& st : levels) known = known || IsSameOrderedStyle(sig, st.signature);
            if (!known) {
                OrderedLevelState ln;
                ln.signature = sig;
                ln.left = left;
                ln.last_value = m.value;
                if (found) ln.samples.push_back(g);
                levels.push_back(ln);
                chosen = static_cast<int>(levels.size()) - 1;
            }
        }
        // Such a line does not start an item. It becomes part of the item open at that point.
        if (chosen < 0) continue;
        OrderedLevelState& st = levels[static_cast<std::size_t>(chosen)];
        level_of_line[i] = chosen;
        st.last_value = m.value;
        if (found) {
            // A measurement equal to the last one is not stored again, so runs of identical
            // markers do not push out the differing ones that show the alignment.
            const bool same_as_last = !st.samples.empty() && st.samples.back().marker_left == g.marker_left &&
                                      st.samples.back().marker_right == g.marker_right &&
                                      st.samples.back().text_left == g.text_left;
            if (!same_as_last) st.samples.push_back(g);
            // The fifth sample drops the oldest, so the front sample used for comparison moves
            // along with the list.
            if (st.samples.size() == 5) st.samples.erase(st.samples.begin());
            st.alignment = inferListMarkerAlignment(st.samples);
        }
    }

    // B. Entries.
    list.item_texts.clear();
    list.marker_texts.clear();
    list.marker_offsets.clear();
    list.item_infos.clear();
    // Runs parallel to the item texts and holds the index of each entry's first line, which leads
    // back to its match and level.
    std::vector<std::size_t> item_starts;
    std::vector<TextLine> group;
    std::size_t group_start = 0;
    bool open = false;
    auto close = [&]() {
        if (!open) return;
        list.item_texts.push_back(entry_of(group));
        item_starts.push_back(group_start);
        group.clear();
        open = false;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool starts = i < level_of_line.size() && level_of_line[i] >= 0;
        if (starts) {
            close();
            open = true;
            group_start = i;
            group.push_back(lines[i]);
        } else if (open) {
            group.push_back(lines[i]);
        } else {
            // Reached for lines ahead of the first item, as from then on an item stays open to the
            // end. Each such line is an entry of its own.
            list.item_texts.push_back(entry_of({lines[i]}));
            item_starts.push_back(i);
        }
    }
    close();

    // C. Items.
    std::vector<ListItemInfo> infos;
    std::vector<int32_t> last_number, first_number;
    // Every path through this loop adds exactly one info, one marker and one offset, so they stay
    // parallel to the item texts.
    for (std::size_t k = 0; k < list.item_texts.size(); ++k) {
        const std::size_t s = item_starts[k];
        const int32_t L0 = s < level_of_line.size() ? level_of_line[s] : -1;
        if (L0 < 0 || s >= matches.size()) {
            plain_entry(list, infos);
            continue;
        }
        const MatchResult m = matches[s];
        // The nearest earlier numbered item stored at this level is the reference for the jump
        // test. If there is none, the test is skipped.
        const ListItemInfo* newest = nullptr;
        for (auto it = infos.rbegin(); it != infos.rend(); ++it)
            if (it->level == L0 && it->number > 0) {
                newest = &*it;
                break;
            }
        // A jump of more than 50 is not taken as a list number: after 3, 53 still passes and 54
        // makes the entry plain.
        if (newest && static_cast<int64_t>(m.value) > int64_t{newest->number} + 50) {
            plain_entry(list, infos);
            continue;
        }
        std::size_t p = 0;
        while (p < m.content.size() && static_cast<unsigned char>(m.content[p]) <= 0x20) ++p;
        // What follows the marker can show that it was no marker. A slash or backslash points to a
        // fraction, date or path, and a digit may continue a decimal number, so a digit is
        // accepted only with evidence from the surrounding sequence.
        if (p < m.content.size()) {
            const char c = m.content[p];
            if (c == '/' || c == '\\') {
                plain_entry(list, infos);
                continue;
            }
            if (is_digit(c) && !HasConservativeDecimalSequenceEvidence(matches, detection_texts, s)) {
                plain_entry(list, infos);
                continue;
            }
        }
        TextObject& entry = list.item_texts[k];
        // Two copies are taken before the marker is cut: the line supplies the marker's style
        // later, and the whole entry allows the cut to be undone.
        const TextLine line0 = entry.lines.front();
        const TextObject whole = entry;
        TextObject marker;
        const float x = removeListPrefixWithMatcher(entry.lines.front(), m, marker);
        // A marker with no visible text after it on its line is put back, and the entry stays
        // plain with its wording complete.
        if (!HasVisibleText(entry.lines.front())) {
            entry = whole;
            plain_entry(list, infos);
            continue;
        }
        list.marker_texts.push_back(std::move(marker));
        // A dotted marker sets its level by depth, whatever level the first pass gave it:
        // "%1.%2.%3" is level 2. A simple marker keeps the level from the first pass.
        const int depth = depth_of(m.level_text);
        const int level = depth < 2 ? L0 : depth - 1;
        std::vector<int> segs = ParseDottedSegments(m.token);
        if (static_cast<int>(segs.size()) > depth) segs.resize(static_cast<std::size_t>(depth));
        // The path counts when it has a value for every level down to this one, which makes the
        // indexing by level below valid.
        const bool path = !segs.empty() && static_cast<int>(segs.size()) >= level + 1;
        const std::size_t lv = static_cast<std::size_t>(level);
        if (list.level_styles.size() < lv + 1) list.level_styles.resize(lv + 1);
        // The first item to reach a level without a format defines it. Later items on that level
        // leave the style as it is.
        if (list.level_styles[lv].num_fmt == kNumFmtNone) {
            ListLevelStyle& st = list.level_styles[lv];
            st.num_fmt = level_format(m.format, m.token);
            if (depth < 2) {
                st.level_text = text_for_level(m.level_text, L0);
                st.start_value = m.value >= 2 ? m.value : 1;
            } else {
                st.level_text = m.level_text;
                st.start_value = path ? segs[lv] : (m.value >= 2 ? m.value : 1);
                const std::string suffix = suffix_of(m.level_text);
                // Parent levels that no item has defined are filled in, so a dotted marker has
                // formats for all its placeholders. For "%1.%2.%3" with the path 2, 3, 1, level 0
                // gets "%1" starting at 2 and level 1 gets "%1.%2" starting at 3.
                for (int u = 0; u < level; ++u) {
                    ListLevelStyle& up = list.level_styles[static_cast<std::size_t>(u)];
                    if (up.num_fmt != kNumFmtNone) continue;
                    up.num_fmt = kNumFmtDecimal;
                    std::string t;
                    for (int v = 0; v <= u; ++v) t += (v ? ".%" : "%") + std::to_string(v + 1);
                    up.level_text = t + suffix;
                    up.start_value =
                        (path && static_cast<std::size_t>(u) < segs.size()) ? segs[static_cast<std::size_t>(u)] : 1;
                }
            }
            marker_run_style(list.level_styles[lv], line0, m);
        }
        int32_t number = 0;
        int32_t start = 1;
        std::vector<int32_t> number_path;
        // A dotted marker states its number itself, so the counters below neither supply nor
        // change it.
        if (depth >= 2) {
            number = path ? segs[lv] : (m.value >= 2 ? m.value : 1);
            if (path) {
                start = segs[lv];
                number_path.assign(segs.begin(), segs.end());
            } else {
                start = m.value >= 2 ? m.value : 1;
            }
        } else {
            const std::size_t l0 = static_cast<std::size_t>(L0);
            if (last_number.size() < l0 + 1) last_number.resize(l0 + 1, 0);
            if (first_number.size() < l0 + 1) first_number.resize(l0 + 1, 0);
            int32_t n = m.value > 0 ? m.value : (last_number[l0] > 0 ? last_number[l0] + 1 : 1);
            // Below level 0, a 1 begins a new run, as under the next parent item. On level 0 it
            // does not.
            const bool restart = L0 != 0 && m.value == 1;
            // A number that does not grow is raised to the one after the last, so level 0 with 1,
            // 2, 3, 1 ends in 4. At the largest int32 value it stays there instead of overflowing.
            if (last_number[l0] > 0 && !(n > last_number[l0]) && !restart)
                n = last_number[l0] < INT32_MAX ? last_number[l0] + 1 : INT32_MAX;
            last_number[l0] = n;
            // Keeps the first number of the current run, which all items of the run share as their
            // sequence value: a list numbered 4, 5, 6 stores 4 for each.
            if (first_number[l0] == 0 || restart) first_number[l0] = n;
            number = n;
            start = first_number[l0] > 0 ? first_number[l0] : 1;
        }
        ListItemInfo info;
        info.level = level;
        info.number = number;
        info.sequence = start;
        info.marker_kind = m.format;
        info.numbering_values = std::move(number_path);
        infos.push_back(std::move(info));
        // The order matters: the line is tidied after the cut, then the rectangle is measured from
        // it, and the offset below reads the resulting left edge.
        entry.lines.front().cleanup(false);
        entry.rect = UnionOfLineBoxes(entry.lines);
        const float fl = entry.lines.front().bbox.left;
        // The distance from the position returned by the cut to the start of the text, with 0 in
        // place of a negative value: 60 and 78 give 18.
        list.marker_offsets.push_back(x > fl ? 0.0f : fl - x);
    }
    list.item_infos = std::move(infos);
}

}  // namespace quarnel::core
