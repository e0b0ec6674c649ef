/*
 * Finds the parts of a table-of-contents line by walking backwards from its end, and maps a leader
 * run to its kind. The character tests in the unnamed namespace steer that walk, which copies no
 * text and hands back offsets into the caller's view. Scaling passes one factor to the base
 * geometry, the region text and the text of each entry.
 */
#include "model/catalogue.h"

#include <cwctype>

namespace olvan::common {

namespace {
bool is_leader_char(wchar_t c) {
    return c == L'-' || c == L'.' || c == L'_' || c == 0x00B7 || c == 0x2026 || c == L'?';
}
bool is_ascii_alnum(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}
bool is_space(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == 0x00A0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}
// Each of these also counts as white space, so a trim crosses a line break unless it tests for one
// separately.
bool is_line_terminator(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }
}  // namespace

CatalogueTabType CatalogueObject::leader_from_chars(std::wstring_view leader) {
    if (leader.find(L'-') != std::wstring_view::npos) return kLeaderHyphen;
    if (leader.find(L'.') != std::wstring_view::npos) return kLeaderDot;
    if (leader.find(L'_') != std::wstring_view::npos) return kLeaderUnderscore;
    if (leader.find(wchar_t(0x00B7)) != std::wstring_view::npos) return kLeaderMiddleDot;
    if (leader.find(wchar_t(0x2026)) != std::wstring_view::npos) return kLeaderDot;
    // A run of '?' alone ends up here: it passes as a leader in the line match but has no kind.
    return kLeaderNone;
}

std::optional<CatalogueObject::EntryLineMatch> CatalogueObject::match_entry_line(std::wstring_view line,
                                                                                 bool reference_lists) {
    // Scans from the end: spaces, the page reference, spaces, the leader run, spaces; what is
    // left (from the last line break on) is the title. Linear, no backtracking.
    std::size_t end = line.size();
    while (end > 0 && is_space(line[end - 1])) --end;
    std::size_t label_begin = end;
    while (label_begin > 0 && is_ascii_alnum(line[label_begin - 1])) --label_begin;
    // A blank line, or one ending in something like ')', has no page reference.
    if (label_begin == end) return std::nullopt;
    // An index entry refers to several pages: "4, 27" is one reference list.
    while (reference_lists) {
        // Works on a trial position; label_begin moves only once a whole group is found before the
        // comma. In "Fox .... 4, 27" it goes from 12 to 9, and the match is title [0,3), leader
        // [4,8), label [9,14).
        std::size_t k = label_begin;
        while (k > 0 && is_space(line[k - 1]) && !is_line_terminator(line[k - 1])) --k;
        if (k == 0 || line[k - 1] != L',') break;
        --k;
        while (k > 0 && is_space(line[k - 1]) && !is_line_terminator(line[k - 1])) --k;
        std::size_t group = k;
        while (group > 0 && is_ascii_alnum(line[group - 1])) --group;
        // With nothing before the comma the list stops here, and the comma then makes the leader
        // test below fail.
        if (group == k) break;
        label_begin = group;
    }
    std::size_t leader_end = label_begin;
    while (leader_end > 0 && is_space(line[leader_end - 1])) --leader_end;
    std::size_t leader_begin = leader_end;
    while (leader_begin > 0 && is_leader_char(line[leader_begin - 1])) --leader_begin;
    // At least one leader character is required, so "Chapter 12" is no entry line.
    if (leader_begin == leader_end) return std::nullopt;
    std::size_t title_end = leader_begin;
    while (title_end > 0 && is_space(line[title_end - 1])) --title_end;
    // The title cannot span a line break.
    std::size_t title_begin = title_end;
    while (title_begin > 0 && !is_line_terminator(line[title_begin - 1])) --title_begin;
    EntryLineMatch m;
    m.title_begin = title_begin;
    m.title_end = title_end;
    m.leader_begin = leader_begin;
    m.leader_end = leader_end;
    m.label_begin = label_begin;
    m.label_end = end;
    return m;
}

void CatalogueObject::scale(float factor) {
    scale_base(factor);
    region_text.scale(factor);
    for (auto& entry : entries) entry.text.scale(factor);
}

}  // namespace olvan::common
