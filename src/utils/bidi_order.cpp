/*
 * Converts a line of code points from page order to reading order by giving each item an embedding
 * level and reversing runs of items. The path runs through visual_to_logical: blanks at the ends
 * are set aside, bidi_class sorts the rest into classes, right_to_left_base picks the line's
 * direction, bidi_levels assigns 0, 1 or 2, and reading_order turns the levels into indices.
 * Classes, levels and indices all count from the first item that was not set aside. Nothing is
 * kept between calls.
 */
#include "utils/bidi_order.h"

#include <algorithm>

namespace quarnel::utils {

namespace {

bool in(char32_t cp, char32_t lo, char32_t hi) noexcept { return cp >= lo && cp <= hi; }

// Items of `classes` with marks given the class of the letter they sit on and separators
// between two numbers made part of the numbers; every other separator is a neutral.
std::vector<BidiClass> resolve_weak(const std::vector<BidiClass>& classes) {
    // Works on a copy because the separator pass also needs the classes as given. Only Left,
    // Right, Number and Neutral remain at the end, which bidi_levels relies on.
    std::vector<BidiClass> out = classes;
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (out[i] != BidiClass::Mark) continue;
        // A mark follows its letter on the page in left-to-right text.
        BidiClass host = BidiClass::Neutral;
        // The scan goes forward, so a mark before this one already carries its host's class and
        // stacked marks share one host.
        if (i > 0 && out[i - 1] != BidiClass::Neutral) host = out[i - 1];
        // With nothing usable on its left, the mark takes the class of the next item that is not a
        // mark; a neutral there ends the search.
        if (host == BidiClass::Neutral) {
            for (std::size_t j = i + 1; j < n; ++j) {
                if (out[j] == BidiClass::Mark) continue;
                if (out[j] != BidiClass::Neutral) host = out[j];
                break;
            }
        }
        // A mark on a separator becomes neutral, so that the next pass does not test it as a
        // separator of its own.
        out[i] = host == BidiClass::NumberSep ? BidiClass::Neutral : host;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (out[i] != BidiClass::NumberSep) continue;
        // A single separator joins, two in a row do not: in "1,5" all three items become numbers,
        // while in "1,,5" both commas turn neutral.
        const bool joins = i > 0 && i + 1 < n && out[i - 1] == BidiClass::Number && classes[i + 1] == BidiClass::Number;
        out[i] = joins ? BidiClass::Number : BidiClass::Neutral;
    }
    return out;
}

}  // namespace

BidiClass bidi_class(char32_t cp) noexcept {
    // Digits and separators are tested before the wide neutral ranges, which would otherwise take
    // '0' or ',' through cp <= 0x40.
    if (in(cp, U'0', U'9') || in(cp, 0x0660, 0x0669) || in(cp, 0x06F0, 0x06F9) || in(cp, 0xFF10, 0xFF19)) {
        return BidiClass::Number;
    }
    if (cp == U'.' || cp == U',' || cp == U':' || cp == U'/' || cp == U'+' || cp == U'-' || cp == 0x00A0 ||
        cp == 0x066B || cp == 0x066C || cp == 0x2212) {
        return BidiClass::NumberSep;
    }
    if (is_right_to_left(cp)) return BidiClass::Right;
    // 0x20D0 to 0x20FF lies inside the neutral range 0x2000 to 0x2BFF, so marks have to be tested
    // first.
    if (in(cp, 0x0300, 0x036F) || in(cp, 0x1AB0, 0x1AFF) || in(cp, 0x1DC0, 0x1DFF) || in(cp, 0x20D0, 0x20FF) ||
        in(cp, 0xFE20, 0xFE2F)) {
        return BidiClass::Mark;
    }
    if (cp <= 0x40 || in(cp, 0x5B, 0x60) || in(cp, 0x7B, 0xBF) || cp == 0xD7 || cp == 0xF7 || in(cp, 0x2000, 0x2BFF) ||
        in(cp, 0x3000, 0x3004) || in(cp, 0x3008, 0x3020) || cp == 0xFEFF || in(cp, 0xFFF0, 0xFFFF)) {
        return BidiClass::Neutral;
    }
    return BidiClass::Left;
}

bool is_right_to_left(char32_t cp) noexcept {
    // These digits and separators lie inside 0x0590 to 0x08FF but are not letters, so they leave
    // before the block test. Combining points of that block do pass it, which is why bidi_class
    // gives them Right and not Mark.
    if (in(cp, 0x0660, 0x0669) || in(cp, 0x06F0, 0x06F9) || cp == 0x066B || cp == 0x066C) return false;
    return in(cp, 0x0590, 0x08FF) || in(cp, 0xFB1D, 0xFDFF) || in(cp, 0xFE70, 0xFEFE) || in(cp, 0x10800, 0x10FFF) ||
           in(cp, 0x1E800, 0x1EFFF);
}

char32_t bidi_mirror(char32_t cp) noexcept {
    switch (cp) {
        case U'(':
            return U')';
        case U')':
            return U'(';
        case U'[':
            return U']';
        case U']':
            return U'[';
        case U'{':
            return U'}';
        case U'}':
            return U'{';
        case U'<':
            return U'>';
        case U'>':
            return U'<';
        case 0x00AB:
            return 0x00BB;
        case 0x00BB:
            return 0x00AB;
        case 0x2039:
            return 0x203A;
        case 0x203A:
            return 0x2039;
        default:
            return cp;
    }
}

bool right_to_left_base(const std::vector<BidiClass>& classes) noexcept {
    std::size_t left = 0;
    std::size_t right = 0;
    for (BidiClass c : classes) {
        if (c == BidiClass::Left) ++left;
        if (c == BidiClass::Right) ++right;
    }
    // A tie counts as left to right, and so does a line of digits and punctuation alone.
    return right > left;
}

bool right_to_left_base(const std::vector<char32_t>& cps) noexcept {
    std::size_t left = 0;
    std::size_t right = 0;
    for (char32_t cp : cps) {
        const BidiClass c = bidi_class(cp);
        if (c == BidiClass::Left) ++left;
        if (c == BidiClass::Right) ++right;
    }
    return right > left;
}

std::vector<std::uint8_t> bidi_levels(const std::vector<BidiClass>& classes, bool rtl_base) {
    const std::vector<BidiClass> c = resolve_weak(classes);
    const std::size_t n = c.size();
    // Neutrals at either end of the line keep this starting level, since the last loop changes
    // only runs with an item on both sides.
    std::vector<std::uint8_t> levels(n, rtl_base ? 1 : 0);
    // Nearest strong letter on each side of every item (Neutral: none).
    std::vector<BidiClass> strong_left(n, BidiClass::Neutral);
    std::vector<BidiClass> strong_right(n, BidiClass::Neutral);
    BidiClass seen = BidiClass::Neutral;
    for (std::size_t i = 0; i < n; ++i) {
        // Stored before seen is updated, so an item does not count as its own neighbour.
        strong_left[i] = seen;
        if (c[i] == BidiClass::Left || c[i] == BidiClass::Right) seen = c[i];
    }
    seen = BidiClass::Neutral;
    for (std::size_t i = n; i-- > 0;) {
        strong_right[i] = seen;
        if (c[i] == BidiClass::Left || c[i] == BidiClass::Right) seen = c[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        switch (c[i]) {
            case BidiClass::Right:
                levels[i] = 1;
                break;
            case BidiClass::Left:
                levels[i] = rtl_base ? 2 : 0;
                break;
            case BidiClass::Number:
                if (rtl_base) {
                    // One level above the right-to-left letters: reading_order reverses the number
                    // twice, which keeps its digits in order.
                    levels[i] = 2;
                } else {
                    // A number in a left-to-right line reads inside the right-to-left words
                    // around it unless a left-to-right word stands before it.
                    const bool inside_rtl = strong_left[i] != BidiClass::Left &&
                                            (strong_left[i] == BidiClass::Right || strong_right[i] == BidiClass::Right);
                    levels[i] = inside_rtl ? 2 : 0;
                }
                break;
            default:
                break;
        }
    }
    // Neutrals take the direction of the items on both sides when these agree, else the line's.
    for (std::size_t i = 0; i < n;) {
        if (c[i] != BidiClass::Neutral) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && c[j] == BidiClass::Neutral) ++j;
        if (i > 0 && j < n) {
            const std::size_t a = i - 1;
            const std::size_t b = j;
            std::uint8_t level = levels[a];
            if (rtl_base) {
                const bool ltr_a = levels[a] == 2;
                const bool ltr_b = levels[b] == 2;
                // A left-to-right word and a number beside it stay one piece: the blank in "Word
                // 12" gets 2. Between two numbers it gets 1, so of "12 34" on the page the 34 is
                // read first.
                const bool has_word = c[a] == BidiClass::Left || c[b] == BidiClass::Left;
                level = ltr_a && ltr_b && has_word ? 2 : 1;
            } else {
                // Between a right-to-left word (1) and a number read inside it (2) a blank gets 1;
                // beside a left-to-right word (0) it gets 0.
                level = levels[a] >= 1 && levels[b] >= 1 ? 1 : 0;
            }
            std::fill(levels.begin() + static_cast<std::ptrdiff_t>(i), levels.begin() + static_cast<std::ptrdiff_t>(j),
                      level);
        }
        i = j;
    }
    return levels;
}

std::vector<std::size_t> reading_order(const std::vector<std::uint8_t>& levels) {
    const std::size_t n = levels.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    const std::uint8_t top = n == 0 ? 0 : *std::max_element(levels.begin(), levels.end());
    // For levels {2,2,1,1,1} the pass at 2 gives 1,0,2,3,4 and the pass at 1 gives 4,3,2,0,1: the
    // letters from the right, then the number in its own order. Stopping at 1 also keeps the
    // unsigned counter from wrapping.
    for (std::uint8_t level = top; level >= 1; --level) {
        for (std::size_t i = 0; i < n;) {
            // Levels are looked up through order, because earlier passes have already moved items.
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < n && levels[order[j]] >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

std::vector<char32_t> visual_to_logical(const std::vector<char32_t>& cps) {
    // Past this test there is a right-to-left letter, which is no blank, so the trimmed range
    // below cannot be empty.
    if (std::none_of(cps.begin(), cps.end(), [](char32_t cp) { return is_right_to_left(cp); })) return cps;
    // Blanks at either end part the text from its neighbours in the line: they stay where they
    // are, so that a word cut out of a line keeps its blank on the side it had.
    const auto blank = [](char32_t cp) { return cp == U' ' || cp == U'\t' || cp == 0x3000; };
    std::size_t first = 0;
    while (first < cps.size() && blank(cps[first])) ++first;
    std::size_t last = cps.size();
    while (last > first && blank(cps[last - 1])) --last;
    std::vector<BidiClass> classes;
    classes.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) classes.push_back(bidi_class(cps[i]));
    const std::vector<std::uint8_t> levels = bidi_levels(classes, right_to_left_base(classes));
    std::vector<char32_t> out(cps.begin(), cps.begin() + static_cast<std::ptrdiff_t>(first));
    out.reserve(cps.size());
    for (std::size_t i : reading_order(levels)) {
        const char32_t cp = cps[first + i];
        // The page shows a bracketed right-to-left word as "(", letters, ")". Reversal puts ")"
        // first, and mirroring turns it back into an opening bracket.
        out.push_back(levels[i] % 2 == 1 ? bidi_mirror(cp) : cp);
    }
    out.insert(out.end(), cps.begin() + static_cast<std::ptrdiff_t>(last), cps.end());
    return out;
}

}  // namespace quarnel::utils
