// Accents drawn as glyphs of their own over a letter, composed with it into one character.

#include "pdf/pdf_text_accents.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace quarnel::base {

using olvan::common::Char;
using olvan::common::TextSpan;

namespace {

// One row of the lookup table: accent and base form the key, letter is the result.
struct Composed {
    char32_t accent;  // the spacing accent as a font's glyph names it (dieresis, acute, ...)
    char32_t base;
    char32_t letter;
};

// Sorted by accent, then base letter.
constexpr Composed kComposed[] = {
    {0x0060, 'A', 0x00C0}, {0x0060, 'E', 0x00C8}, {0x0060, 'I', 0x00CC}, {0x0060, 'N', 0x01F8}, {0x0060, 'O', 0x00D2},
    {0x0060, 'U', 0x00D9}, {0x0060, 'a', 0x00E0}, {0x0060, 'e', 0x00E8}, {0x0060, 'i', 0x00EC}, {0x0060, 'n', 0x01F9},
    {0x0060, 'o', 0x00F2}, {0x0060, 'u', 0x00F9}, {0x00A8, 'A', 0x00C4}, {0x00A8, 'E', 0x00CB}, {0x00A8, 'I', 0x00CF},
    {0x00A8, 'O', 0x00D6}, {0x00A8, 'U', 0x00DC}, {0x00A8, 'Y', 0x0178}, {0x00A8, 'a', 0x00E4}, {0x00A8, 'e', 0x00EB},
    {0x00A8, 'i', 0x00EF}, {0x00A8, 'o', 0x00F6}, {0x00A8, 'u', 0x00FC}, {0x00A8, 'y', 0x00FF}, {0x00AF, 'A', 0x0100},
    {0x00AF, 'E', 0x0112}, {0x00AF, 'I', 0x012A}, {0x00AF, 'O', 0x014C}, {0x00AF, 'U', 0x016A}, {0x00AF, 'Y', 0x0232},
    {0x00AF, 'a', 0x0101}, {0x00AF, 'e', 0x0113}, {0x00AF, 'i', 0x012B}, {0x00AF, 'o', 0x014D}, {0x00AF, 'u', 0x016B},
    {0x00AF, 'y', 0x0233}, {0x00B4, 'A', 0x00C1}, {0x00B4, 'C', 0x0106}, {0x00B4, 'E', 0x00C9}, {0x00B4, 'G', 0x01F4},
    {0x00B4, 'I', 0x00CD}, {0x00B4, 'L', 0x0139}, {0x00B4, 'N', 0x0143}, {0x00B4, 'O', 0x00D3}, {0x00B4, 'R', 0x0154},
    {0x00B4, 'S', 0x015A}, {0x00B4, 'U', 0x00DA}, {0x00B4, 'Y', 0x00DD}, {0x00B4, 'Z', 0x0179}, {0x00B4, 'a', 0x00E1},
    {0x00B4, 'c', 0x0107}, {0x00B4, 'e', 0x00E9}, {0x00B4, 'g', 0x01F5}, {0x00B4, 'i', 0x00ED}, {0x00B4, 'l', 0x013A},
    {0x00B4, 'n', 0x0144}, {0x00B4, 'o', 0x00F3}, {0x00B4, 'r', 0x0155}, {0x00B4, 's', 0x015B}, {0x00B4, 'u', 0x00FA},
    {0x00B4, 'y', 0x00FD}, {0x00B4, 'z', 0x017A}, {0x00B8, 'C', 0x00C7}, {0x00B8, 'E', 0x0228}, {0x00B8, 'G', 0x0122},
    {0x00B8, 'K', 0x0136}, {0x00B8, 'L', 0x013B}, {0x00B8, 'N', 0x0145}, {0x00B8, 'R', 0x0156}, {0x00B8, 'S', 0x015E},
    {0x00B8, 'T', 0x0162}, {0x00B8, 'c', 0x00E7}, {0x00B8, 'e', 0x0229}, {0x00B8, 'g', 0x0123}, {0x00B8, 'k', 0x0137},
    {0x00B8, 'l', 0x013C}, {0x00B8, 'n', 0x0146}, {0x00B8, 'r', 0x0157}, {0x00B8, 's', 0x015F}, {0x00B8, 't', 0x0163},
    {0x02C6, 'A', 0x00C2}, {0x02C6, 'C', 0x0108}, {0x02C6, 'E', 0x00CA}, {0x02C6, 'G', 0x011C}, {0x02C6, 'H', 0x0124},
    {0x02C6, 'I', 0x00CE}, {0x02C6, 'J', 0x0134}, {0x02C6, 'O', 0x00D4}, {0x02C6, 'S', 0x015C}, {0x02C6, 'U', 0x00DB},
    {0x02C6, 'W', 0x0174}, {0x02C6, 'Y', 0x0176}, {0x02C6, 'a', 0x00E2}, {0x02C6, 'c', 0x0109}, {0x02C6, 'e', 0x00EA},
    {0x02C6, 'g', 0x011D}, {0x02C6, 'h', 0x0125}, {0x02C6, 'i', 0x00EE}, {0x02C6, 'j', 0x0135}, {0x02C6, 'o', 0x00F4},
    {0x02C6, 's', 0x015D}, {0x02C6, 'u', 0x00FB}, {0x02C6, 'w', 0x0175}, {0x02C6, 'y', 0x0177}, {0x02C7, 'A', 0x01CD},
    {0x02C7, 'C', 0x010C}, {0x02C7, 'D', 0x010E}, {0x02C7, 'E', 0x011A}, {0x02C7, 'G', 0x01E6}, {0x02C7, 'H', 0x021E},
    {0x02C7, 'I', 0x01CF}, {0x02C7, 'K', 0x01E8}, {0x02C7, 'L', 0x013D}, {0x02C7, 'N', 0x0147}, {0x02C7, 'O', 0x01D1},
    {0x02C7, 'R', 0x0158}, {0x02C7, 'S', 0x0160}, {0x02C7, 'T', 0x0164}, {0x02C7, 'U', 0x01D3}, {0x02C7, 'Z', 0x017D},
    {0x02C7, 'a', 0x01CE}, {0x02C7, 'c', 0x010D}, {0x02C7, 'd', 0x010F}, {0x02C7, 'e', 0x011B}, {0x02C7, 'g', 0x01E7},
    {0x02C7, 'h', 0x021F}, {0x02C7, 'i', 0x01D0}, {0x02C7, 'j', 0x01F0}, {0x02C7, 'k', 0x01E9}, {0x02C7, 'l', 0x013E},
    {0x02C7, 'n', 0x0148}, {0x02C7, 'o', 0x01D2}, {0x02C7, 'r', 0x0159}, {0x02C7, 's', 0x0161}, {0x02C7, 't', 0x0165},
    {0x02C7, 'u', 0x01D4}, {0x02C7, 'z', 0x017E}, {0x02C9, 'A', 0x0100}, {0x02C9, 'E', 0x0112}, {0x02C9, 'I', 0x012A},
    {0x02C9, 'O', 0x014C}, {0x02C9, 'U', 0x016A}, {0x02C9, 'Y', 0x0232}, {0x02C9, 'a', 0x0101}, {0x02C9, 'e', 0x0113},
    {0x02C9, 'i', 0x012B}, {0x02C9, 'o', 0x014D}, {0x02C9, 'u', 0x016B}, {0x02C9, 'y', 0x0233}, {0x02D8, 'A', 0x0102},
    {0x02D8, 'E', 0x0114}, {0x02D8, 'G', 0x011E}, {0x02D8, 'I', 0x012C}, {0x02D8, 'O', 0x014E}, {0x02D8, 'U', 0x016C},
    {0x02D8, 'a', 0x0103}, {0x02D8, 'e', 0x0115}, {0x02D8, 'g', 0x011F}, {0x02D8, 'i', 0x012D}, {0x02D8, 'o', 0x014F},
    {0x02D8, 'u', 0x016D}, {0x02D9, 'A', 0x0226}, {0x02D9, 'C', 0x010A}, {0x02D9, 'E', 0x0116}, {0x02D9, 'G', 0x0120},
    {0x02D9, 'I', 0x0130}, {0x02D9, 'O', 0x022E}, {0x02D9, 'Z', 0x017B}, {0x02D9, 'a', 0x0227}, {0x02D9, 'c', 0x010B},
    {0x02D9, 'e', 0x0117}, {0x02D9, 'g', 0x0121}, {0x02D9, 'o', 0x022F}, {0x02D9, 'z', 0x017C}, {0x02DA, 'A', 0x00C5},
    {0x02DA, 'U', 0x016E}, {0x02DA, 'a', 0x00E5}, {0x02DA, 'u', 0x016F}, {0x02DB, 'A', 0x0104}, {0x02DB, 'E', 0x0118},
    {0x02DB, 'I', 0x012E}, {0x02DB, 'O', 0x01EA}, {0x02DB, 'U', 0x0172}, {0x02DB, 'a', 0x0105}, {0x02DB, 'e', 0x0119},
    {0x02DB, 'i', 0x012F}, {0x02DB, 'o', 0x01EB}, {0x02DB, 'u', 0x0173}, {0x02DC, 'A', 0x00C3}, {0x02DC, 'I', 0x0128},
    {0x02DC, 'N', 0x00D1}, {0x02DC, 'O', 0x00D5}, {0x02DC, 'U', 0x0168}, {0x02DC, 'a', 0x00E3}, {0x02DC, 'i', 0x0129},
    {0x02DC, 'n', 0x00F1}, {0x02DC, 'o', 0x00F5}, {0x02DC, 'u', 0x0169}, {0x02DD, 'O', 0x0150}, {0x02DD, 'U', 0x0170},
    {0x02DD, 'o', 0x0151}, {0x02DD, 'u', 0x0171},
};

// Lists the same accents as kComposed. An accent added to the table alone would never be tried,
// because compose_page_accents asks here first.
bool is_spacing_accent(int32_t u) {
    switch (u) {
        case 0x00A8:
        case 0x00B4:
        case 0x0060:
        case 0x02C6:
        case 0x02DC:
        case 0x00AF:
        case 0x02C9:
        case 0x02D8:
        case 0x02D9:
        case 0x02DA:
        case 0x02DD:
        case 0x00B8:
        case 0x02DB:
        case 0x02C7:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Returns the precomposed letter, or 0 when the table has no such pair. 0x00A8 with 'u' gives
// 0x00FC, and 0x02C7 with the dotless 0x0237 is looked up as 'j' and gives 0x01F0.
char32_t compose_accent(char32_t accent, char32_t base) {
    // The dotless i and j of a typesetter's accented i and j take the accent as i and j do.
    if (base == 0x0131) base = U'i';
    if (base == 0x0237) base = U'j';
    // The binary search relies on the table being sorted by the same order as this comparison. A
    // row out of place could make existing pairs unfindable. The 0 in the key is not compared.
    const auto it = std::lower_bound(std::begin(kComposed), std::end(kComposed), Composed{accent, base, 0},
                                     [](const Composed& a, const Composed& b) {
                                         return a.accent != b.accent ? a.accent < b.accent : a.base < b.base;
                                     });
    // lower_bound yields the first row not below the key, which need not be a match: 0x0060 with
    // 'B' stops at the row for 'E' and must give 0.
    if (it == std::end(kComposed) || it->accent != accent || it->base != base) return 0;
    return it->letter;
}

namespace {

// Folds the accent `a` into `letter` when the accent's centre stands over the letter's box and
// the two make a precomposed letter.
bool fold_into(const Char& a, Char& letter) {
    // The caller has already checked the accent's box. Every test comes before the first write, so
    // a false return leaves the letter unchanged.
    if (!letter.box.is_valid()) return false;
    const float centre = a.box.center_x();
    if (centre <= letter.box.left || centre >= letter.box.right) return false;
    // Over or under the letter, not on another line.
    const float h = letter.box.height();
    // Top is the smaller value here. For a letter from 100 to 110 the accent's bottom must be at
    // least 95 and its top at most 115, so half a letter height of space is allowed either way.
    if (a.box.bottom < letter.box.top - 0.5f * h || a.box.top > letter.box.bottom + 0.5f * h) return false;
    const char32_t composed = compose_accent(static_cast<char32_t>(a.unicode), static_cast<char32_t>(letter.unicode));
    // The table's bases are plain Latin letters, so a letter that has already taken an accent
    // finds no pair and does not take a second one.
    if (composed == 0) return false;
    letter.unicode = static_cast<int32_t>(composed);
    // The box grows only up and down. Its left and right stay the letter's own, which the centre
    // test above and the blank test in compose_page_accents depend on.
    letter.box.top = std::min(letter.box.top, a.box.top);
    letter.box.bottom = std::max(letter.box.bottom, a.box.bottom);
    return true;
}

}  // namespace

// Works in place in two passes: first accents beside their letter in one run, then runs that hold
// nothing but an accent and blanks. Runs left empty by the second pass are removed, and the others
// keep their order.
void compose_page_accents(std::vector<TextSpan>& spans) {
    // Accents inside a run: the letter is a neighbour in the run's order.
    for (TextSpan& span : spans) {
        for (std::size_t i = 0; i < span.chars.size(); ++i) {
            const Char& a = span.chars[i];
            if (!is_spacing_accent(a.unicode) || !a.box.is_valid()) continue;
            bool folded = false;
            // The following character is tried before the preceding one, so an accent between two
            // letters that would both accept it goes to the later one.
            for (const std::size_t j : {i + 1, i - 1}) {
                if (j < span.chars.size() && fold_into(a, span.chars[j])) {  // (i - 1 wraps past the start)
                    folded = true;
                    break;
                }
            }
            // Stepping back makes the loop visit the character that moved into the freed slot. At
            // i = 0 the unsigned index wraps and the loop's ++i brings it back to 0. The erase
            // comes last because it invalidates the reference a.
            if (folded) span.chars.erase(span.chars.begin() + static_cast<std::ptrdiff_t>(i--));
        }
    }
    // An accent drawn by an operator of its own: a run of that one glyph over a letter of a run
    // near it in the page's order. The run may carry blanks besides (the rest of the accent's
    // advance, made up where the letter was drawn back under it): those the letter covers go
    // with the accent, as they part nothing.
    constexpr std::size_t kNear = 8;
    // Runs are only marked here and removed at the end, so that the indices and the window of
    // neighbours stay stable during the search.
    std::vector<bool> folded_away(spans.size(), false);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        TextSpan& s = spans[i];
        // The size stands for "no accent found yet". A second accent, or any other character that
        // is not a blank, makes the run not lone, and a run of blanks alone is skipped below.
        std::size_t accent = s.chars.size();
        bool lone = true;
        for (std::size_t c = 0; c < s.chars.size() && lone; ++c) {
            if (s.chars[c].unicode == 0x20) continue;
            if (accent == s.chars.size() && is_spacing_accent(s.chars[c].unicode) && s.chars[c].box.is_valid())
                accent = c;
            else
                lone = false;
        }
        if (!lone || accent == s.chars.size()) continue;
        const Char mark = s.chars[accent];
        const Char* into = nullptr;
        // The window reaches 8 runs to each side, with hi exclusive: i = 10 searches 2 to 18 when
        // there are that many runs. The test before the subtraction keeps the unsigned value from
        // wrapping near the start.
        const std::size_t lo = i >= kNear ? i - kNear : 0, hi = std::min(spans.size(), i + kNear + 1);
        // Goes from the lowest index upward and stops at the first letter that accepts the accent,
        // which is not necessarily the nearest run.
        for (std::size_t k = lo; k < hi && !into; ++k) {
            // Runs at another angle are passed over, and so is the accent's own run. The latter
            // also keeps into valid while s.chars is erased from below.
            if (k == i || spans[k].angle != s.angle) continue;
            for (Char& letter : spans[k].chars) {
                if (fold_into(mark, letter)) {
                    into = &letter;
                    break;
                }
            }
        }
        if (!into) continue;
        const float left = into->box.left, right = into->box.right;
        // The run is known to hold one accent and blanks only, so whatever is not a blank is the
        // accent. With a letter from 100 to 110, a blank centred at 105 goes and one centred at
        // 118 stays.
        std::erase_if(s.chars, [&](const Char& c) {
            if (c.unicode != 0x20) return true;  // the accent
            const float centre = c.box.center_x();
            return centre > left && centre < right;
        });
        // A run that still has blanks is kept, and its bbox is rebuilt from them so that it no
        // longer includes the accent.
        if (s.chars.empty())
            folded_away[i] = true;
        else
            s.bbox = olvan::common::union_char_boxes(s.chars);
    }
    // Moves the surviving runs forward over the marked ones in a single sweep, where at is the
    // next free slot.
    std::size_t at = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (folded_away[i]) continue;
        // The test avoids moving a run onto itself, which could lose its contents.
        if (at != i) spans[at] = std::move(spans[i]);
        ++at;
    }
    // Cuts off the tail, which now holds only moved-from or folded-away runs.
    spans.resize(at);
}

}  // namespace quarnel::base
