#include "composition/catalogue_parser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <string>
#include <utility>

#include "paragraphs/text_parser.h"
#include "pdf/pdf_text_utils.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::CatalogueBody;
using olvan::common::CatalogueObject;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

// The parts of the line's spans that cover the chars [start, start + length).
std::vector<TextSpan> slice_textline_spans(const TextLine& line, std::size_t start, std::size_t length) {
    std::vector<TextSpan> out;
    if (length == 0) return out;
    const std::size_t stop = start + length;
    std::size_t offset = 0;
    for (const TextSpan& span : line.spans) {
        const std::size_t n = span.chars.size();
        const std::size_t from = std::max(offset, start);
        const std::size_t to = std::min(offset + n, stop);
        if (from < to) {
            TextSpan piece = span;
            piece.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(from - offset),
                               span.chars.begin() + static_cast<std::ptrdiff_t>(to - offset));
            piece.bbox = Rect();
            piece.text.clear();
            piece.char_count = 0;
            piece.first_source_index = -1;
            for (const auto& c : piece.chars) {
                if (c.source_index >= 0 &&
                    (piece.first_source_index < 0 || c.source_index < piece.first_source_index)) {
                    piece.first_source_index = c.source_index;
                }
            }
            piece.cleanup(false);
            quarnel::utils::PDFUtils::set_span_text(piece);
            if (!piece.chars.empty()) out.push_back(std::move(piece));
        }
        offset += n;
        if (offset >= stop) break;
    }
    return out;
}

bool all_digits(const std::wstring& label) {
    if (label.empty()) return false;
    for (wchar_t c : label) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

// The box of the line's char at `index` (chars counted across its spans); invalid past the end.
Rect char_box(const TextLine& line, std::size_t index) {
    for (const TextSpan& span : line.spans) {
        if (index < span.chars.size()) return span.chars[index].box;
        index -= span.chars.size();
    }
    return Rect();
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x00A0 || c == 0x3000; }

bool is_leader_dot(wchar_t c) { return c == L'.' || c == 0x00B7; }

// True when the text before `end` closes with spaced leader dots (". . ."): a dot, blanks, a dot.
// A title's own full stop ("etc.") is none.
bool ends_in_spaced_dots(const std::wstring& text, std::size_t end) {
    if (end == 0 || !is_leader_dot(text[end - 1])) return false;
    std::size_t k = end - 1;
    if (k == 0 || !is_blank(text[k - 1])) return false;
    while (k > 0 && is_blank(text[k - 1])) --k;
    return k > 0 && is_leader_dot(text[k - 1]);
}

bool is_label_char(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Contents set without leader dots: a title, then a page reference of up to six letters and
// digits set far to its right (more than twice the line's height away). False when the line
// does not look so.
bool split_unled_line(const TextLine& line, const std::wstring& text, std::size_t& title_end, std::size_t& label_begin,
                      std::size_t& label_end) {
    label_end = text.size();
    while (label_end > 0 && is_blank(text[label_end - 1])) --label_end;
    label_begin = label_end;
    while (label_begin > 0 && is_label_char(text[label_begin - 1])) --label_begin;
    if (label_begin == label_end || label_end - label_begin > 6) return false;
    title_end = label_begin;
    while (title_end > 0 && is_blank(text[title_end - 1])) --title_end;
    if (title_end == 0 || title_end == label_begin) return false;
    const Rect before = char_box(line, title_end - 1);
    const Rect after = char_box(line, label_begin);
    if (!before.is_valid() || !after.is_valid()) return false;
    return after.left - before.right >= 2.0f * std::max(line.bbox.height(), before.height());
}

// True when two spans of the line that start before the title's end stand farther apart than
// one and a half times their size: the title is set in pieces, as across the columns of an index.
bool title_has_tab_gap(const TextLine& line, std::size_t title_end) {
    if (title_end == 0) return false;
    const Rect end = char_box(line, title_end - 1);
    if (!end.is_valid()) return false;
    for (std::size_t j = 1; j < line.spans.size(); ++j) {
        const TextSpan& a = line.spans[j - 1];
        const TextSpan& b = line.spans[j];
        if (!a.bbox.is_valid() || !b.bbox.is_valid() || b.bbox.left > end.right) continue;
        const float size = std::max(a.style.font_size, b.style.font_size);
        if (size > 0.0f && b.bbox.left - a.bbox.right > 1.5f * size) return true;
    }
    return false;
}

// A section number that opens a title ("2.1.1", "A.3", "IV.", "12", a part's "II"): digits,
// capitals and dots, at most a dozen, holding a digit or ending in a dot, or a Roman numeral.
bool is_section_number(const std::wstring& token) {
    if (token.empty() || token.size() > 12) return false;
    if (token.size() <= 5 && token.find_first_not_of(L"IVXLC") == std::wstring::npos) return true;
    bool digit = false;
    for (wchar_t c : token) {
        if (c >= L'0' && c <= L'9') {
            digit = true;
        } else if (c != L'.' && (c < L'A' || c > L'Z')) {
            return false;
        }
    }
    return digit || (token.size() > 1 && token.back() == L'.');
}

// A word that may lead a number ("Appendix", "Chapter", "Part"): a capital, then at most a
// dozen small letters.
bool is_number_word(const std::wstring& token) {
    if (token.size() < 2 || token.size() > 13 || !std::iswupper(static_cast<wint_t>(token[0]))) return false;
    return std::all_of(token.begin() + 1, token.end(), [](wchar_t c) { return std::iswlower(static_cast<wint_t>(c)); });
}

// Leader dots whose first dot stands clear of the title's last glyph by more than a word space
// (over three tenths of an em): the title, written at its own scale, ends before them with room
// to spare, so a tab can carry the dots to their place.
bool dots_stand_clear(const Rect& title_end, const Rect& first_dot, float em) {
    constexpr float kClearEm = 0.3f;
    if (!title_end.is_valid() || !first_dot.is_valid() || !(em > 0.0f) || !std::isfinite(em)) return false;
    const float gap = first_dot.left - title_end.right;
    return std::isfinite(gap) && gap > kClearEm * em;
}

// A copy of `span` holding its chars [from, to), its box, text and source index rebuilt.
TextSpan span_piece(const TextSpan& span, std::size_t from, std::size_t to) {
    TextSpan piece = span;
    piece.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(from),
                       span.chars.begin() + static_cast<std::ptrdiff_t>(to));
    piece.bbox = Rect();
    piece.text.clear();
    piece.char_count = 0;
    piece.first_source_index = -1;
    for (const auto& c : piece.chars) {
        if (c.source_index >= 0 && (piece.first_source_index < 0 || c.source_index < piece.first_source_index)) {
            piece.first_source_index = c.source_index;
        }
    }
    piece.cleanup(false);
    quarnel::utils::PDFUtils::set_span_text(piece);
    return piece;
}

// The box of a line's spans; invalid without a valid span box.
Rect spans_box(const std::vector<TextSpan>& spans) {
    Rect box;
    bool first = true;
    for (const TextSpan& span : spans) {
        if (!span.bbox.is_valid()) continue;
        if (first) {
            box = span.bbox;
            first = false;
        } else {
            box.union_rect(span.bbox);
        }
    }
    return box;
}

// True when one of the lines reads as an entry with a title and a page label.
bool has_titled_entry(const std::vector<TextLine>& lines);

// The lines cut at the gutter [from, to]: the spans left of it, then those right of it.
std::pair<std::vector<TextLine>, std::vector<TextLine>> cut_at(const std::vector<TextLine>& lines, float to) {
    std::pair<std::vector<TextLine>, std::vector<TextLine>> out;
    for (const TextLine& line : lines) {
        TextLine l = line, r = line;
        l.spans.clear();
        r.spans.clear();
        for (const TextSpan& span : line.spans) {
            (span.bbox.is_valid() && span.bbox.left >= to ? r : l).spans.push_back(span);
        }
        for (TextLine* part : {&l, &r}) {
            if (part->spans.empty()) continue;
            const Rect box = spans_box(part->spans);
            if (box.is_valid()) part->bbox = box;
            (part == &l ? out.first : out.second).push_back(std::move(*part));
        }
    }
    return out;
}

// An index set in columns: the lines of the region cut at the widest vertical gutter that no
// span crosses and that has entries (a title and a page label) on both sides, each side cut
// again in turn. Two entries on one baseline, one in each column, are cut into their halves.
// Without such a gutter, the lines as they are, as one column.
std::vector<std::vector<TextLine>> split_into_columns(std::vector<TextLine> lines, int depth = 0) {
    std::vector<std::pair<float, float>> cover;
    std::vector<float> sizes;
    for (const TextLine& line : lines) {
        for (const TextSpan& span : line.spans) {
            if (!span.bbox.is_valid()) continue;
            cover.emplace_back(span.bbox.left, span.bbox.right);
            if (span.style.font_size > 0.0f) sizes.push_back(span.style.font_size);
        }
    }
    std::vector<std::vector<TextLine>> out;
    if (depth >= 4 || lines.size() < 2 || cover.empty()) {
        out.push_back(std::move(lines));
        return out;
    }
    std::sort(cover.begin(), cover.end());
    float size = 10.0f;
    if (!sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
        size = sizes[sizes.size() / 2];
    }
    const float min_gap = std::max(12.0f, 1.5f * size);
    float best = 0.0f;
    std::pair<std::vector<TextLine>, std::vector<TextLine>> halves;
    float reach = cover.front().second;
    for (std::size_t i = 1; i < cover.size(); ++i) {
        const float from = reach, to = cover[i].first;
        reach = std::max(reach, cover[i].second);
        if (to - from < min_gap || to - from <= best) continue;
        auto cut = cut_at(lines, to);
        if (has_titled_entry(cut.first) && has_titled_entry(cut.second)) {
            best = to - from;
            halves = std::move(cut);
        }
    }
    if (best <= 0.0f) {
        out.push_back(std::move(lines));
        return out;
    }
    for (auto* side : {&halves.first, &halves.second}) {
        for (auto& column : split_into_columns(std::move(*side), depth + 1)) out.push_back(std::move(column));
    }
    return out;
}

bool has_titled_entry(const std::vector<TextLine>& lines) {
    for (const TextLine& line : lines) {
        CatalogueBody entry;
        CatalogueParser::split_catalogue_line(line, entry, nullptr);
        if (entry.page_number < 0 && entry.page_label.empty()) continue;
        if (std::any_of(entry.title.begin(), entry.title.end(), [](wchar_t c) { return std::iswalpha(c) != 0; }))
            return true;
    }
    return false;
}

}  // namespace

void CatalogueParser::split_catalogue_line(const TextLine& line, CatalogueBody& entry, TextLine* out_line,
                                           bool reference_lists) {
    const std::wstring text = line.get_wtext();
    // The whole line must be an entry: a title running over a line break is none.
    auto m = CatalogueObject::match_entry_line(text, reference_lists);
    if (m && reference_lists && text.find(L',', m->label_begin) < m->label_end &&
        title_has_tab_gap(line, m->title_end)) {
        // A list of pages after a title with a tab gap in it is the end of a line that runs
        // across the columns of an index, no entry of its own.
        m = CatalogueObject::match_entry_line(text, false);
    }
    if (!m) {
        CatalogueObject::EntryLineMatch unled;
        if (text.find_first_of(L"\n\r") != std::wstring::npos ||
            !split_unled_line(line, text, unled.title_end, unled.label_begin, unled.label_end))
            return;
        unled.title_begin = 0;
        unled.leader_begin = unled.leader_end = unled.title_end;
        m = unled;
    }
    if (m->title_begin != 0) return;
    // One stop that closes the title's last word ("Third verbatim line.   3") is the title's own
    // full stop, not a leader: it stays with the title, and the entry runs on a blank tab.
    if (m->leader_end - m->leader_begin == 1 && m->title_end == m->leader_begin && m->title_end > 0 &&
        text[m->leader_begin] != wchar_t(0x2026) && !is_blank(text[m->title_end - 1])) {
        m->title_end = m->leader_end;
        m->leader_begin = m->leader_end;
    }

    entry.title = text.substr(m->title_begin, m->title_end - m->title_begin);
    entry.page_label = text.substr(m->label_begin, m->label_end - m->label_begin);
    for (const TextSpan& span : line.spans) {
        if (!span.style.link_anchor.empty()) {
            entry.entry_aux_text = span.style.link_anchor;
            break;
        }
    }
    if (out_line != nullptr) {
        // Spaced leader dots the title kept (". . . ." before the reference) end with the one
        // dot the match reads as its leader: the title's spans keep that dot too, so the dots
        // span reaches as far as the source's dots do.
        const std::size_t title_end = ends_in_spaced_dots(text, m->title_end) && m->leader_end - m->leader_begin == 1
                                          ? m->leader_end
                                          : m->title_end;
        std::vector<TextSpan> title = slice_textline_spans(line, m->title_begin, title_end - m->title_begin);
        std::vector<TextSpan> label = slice_textline_spans(line, m->label_begin, m->label_end - m->label_begin);
        if (!title.empty() && !label.empty()) {
            entry.title_parts.clear();
            for (const TextSpan& span : title)
                entry.title_parts.push_back(quarnel::utils::StringUtils::get_span_wstring(span));
            TextLine sliced = line;
            sliced.spans = std::move(title);
            for (TextSpan& span : label) sliced.spans.push_back(std::move(span));
            sliced.cleanup(false);
            *out_line = std::move(sliced);
        }
    }
    entry.leader = CatalogueObject::leader_from_chars(
        std::wstring_view(text).substr(m->leader_begin, m->leader_end - m->leader_begin));
    if (all_digits(entry.page_label)) {
        int64_t value = 0;
        for (wchar_t c : entry.page_label) {
            value = value * 10 + (c - L'0');
            if (value > std::numeric_limits<int32_t>::max()) {
                QEL_LOG_DEBUG("Catalogue entry parse skipped. reason={}", "page number out of range");
                return;
            }
        }
        entry.page_number = static_cast<int32_t>(value);
    }
}

bool CatalogueParser::set_title_apart_from_number(CatalogueBody& entry, const std::vector<float>& title_places,
                                                  float* title_left) {
    // Only a re-sliced entry line tells its title spans (one per title part) from its label's.
    if (entry.text.lines.size() != 1 || entry.title_parts.empty()) return false;
    std::vector<TextSpan>& spans = entry.text.lines.front().spans;
    const std::size_t title_spans = entry.title_parts.size();
    if (title_spans >= spans.size()) return false;
    struct At {
        std::size_t span, index;
    };
    std::vector<At> order;
    for (std::size_t k = 0; k < title_spans; ++k) {
        for (std::size_t c = 0; c < spans[k].chars.size(); ++c) order.push_back({k, c});
    }
    auto unicode = [&](const At& at) { return static_cast<wchar_t>(spans[at.span].chars[at.index].unicode); };
    std::size_t i = 0;
    while (i < order.size() && is_blank(unicode(order[i]))) ++i;
    std::wstring token;
    for (; i < order.size() && !is_blank(unicode(order[i])); ++i) token.push_back(unicode(order[i]));
    if (i < order.size() && !is_section_number(token) && is_number_word(token)) {
        // "Appendix A", "Chapter 3": the number that follows the word ends the lead.
        while (i < order.size() && is_blank(unicode(order[i]))) ++i;
        token.clear();
        for (; i < order.size() && !is_blank(unicode(order[i])); ++i) token.push_back(unicode(order[i]));
        const bool letter = token.size() == 1 && token[0] >= L'A' && token[0] <= L'Z';
        if (!letter && !is_section_number(token)) return false;
    } else if (!is_section_number(token)) {
        return false;
    }
    if (i == order.size()) return false;
    const At number_end = order[i - 1];
    while (i < order.size() && is_blank(unicode(order[i]))) ++i;
    if (i == order.size()) return false;
    const At title_begin = order[i];
    const TextSpan& title_span = spans[title_begin.span];
    if (title_begin.index == 0 && (title_span.is_tab || title_span.tab_count > 0)) return false;
    const Rect before = spans[number_end.span].chars[number_end.index].box;
    const Rect after = title_span.chars[title_begin.index].box;
    if (!before.is_valid() || !after.is_valid()) return false;
    const float em = title_span.style.font_size > 0.0f && std::isfinite(title_span.style.font_size)
                         ? title_span.style.font_size
                         : after.height();
    // A word space is a quarter to a third of an em; a number set off by a quad or more stands
    // in a column of its own, its title at its own indent.
    constexpr float kApartEm = 0.6f;
    // A longer number leaves a narrower gap before a title that still starts where the titles
    // of its level start ("4.1.10 Spaces" beside "4.1.9 Selection"): set at their stop too.
    constexpr float kSamePlace = 1.0f;
    const float gap = after.left - before.right;
    if (!(em > 0.0f) || !std::isfinite(gap) || !(gap > 0.0f)) return false;
    const bool at_a_title_place = std::any_of(title_places.begin(), title_places.end(),
                                              [&](float x) { return std::fabs(x - after.left) <= kSamePlace; });
    if (!(gap > kApartEm * em) && !at_a_title_place) return false;
    if (title_left != nullptr) *title_left = after.left;

    std::vector<TextSpan> out;
    for (std::size_t k = 0; k < number_end.span; ++k) out.push_back(spans[k]);
    out.push_back(span_piece(spans[number_end.span], 0, number_end.index + 1));
    TextSpan title = span_piece(title_span, title_begin.index, title_span.chars.size());
    title.is_tab = true;
    title.tab_count = 1;
    out.push_back(std::move(title));
    for (std::size_t k = title_begin.span + 1; k < spans.size(); ++k) out.push_back(std::move(spans[k]));
    const std::size_t label_spans = spans.size() - title_spans;
    spans = std::move(out);
    entry.title_parts.clear();
    for (std::size_t k = 0; k + label_spans < spans.size(); ++k) {
        entry.title_parts.push_back(quarnel::utils::StringUtils::get_span_wstring(spans[k]));
    }
    TextLine& line = entry.text.lines.front();
    Rect box;
    for (const TextSpan& span : line.spans) box.union_rect(span.bbox, false);
    line.bbox = box;
    return true;
}

bool CatalogueParser::set_leader_apart_from_title(CatalogueBody& entry) {
    if (entry.text.lines.size() != 1 || entry.title_parts.empty()) return false;
    std::vector<TextSpan>& spans = entry.text.lines.front().spans;
    const std::size_t title_spans = entry.title_parts.size();
    if (title_spans >= spans.size()) return false;
    const TextSpan& last = spans[title_spans - 1];
    const auto& chars = last.chars;
    auto is_dot = [](int32_t u) { return u == '.' || u == 0x00B7; };
    // The run of dots and blanks that ends the title's last span, then its first dot that
    // follows a blank: a title's own full stop ("etc.") stays with it.
    std::size_t begin = chars.size();
    std::size_t dots = 0;
    while (begin > 0 &&
           (is_dot(chars[begin - 1].unicode) || is_blank(static_cast<wchar_t>(chars[begin - 1].unicode)))) {
        --begin;
        if (is_dot(chars[begin].unicode)) ++dots;
    }
    const bool dots_alone = begin == 0;
    while (!dots_alone && begin < chars.size() &&
           !(is_dot(chars[begin].unicode) && begin > 0 && is_blank(static_cast<wchar_t>(chars[begin - 1].unicode)))) {
        if (is_dot(chars[begin].unicode)) --dots;
        ++begin;
    }
    // Leader dots, at least three, after a title of its own.
    constexpr std::size_t kLeaderDots = 3;
    if (dots < kLeaderDots || begin >= chars.size()) return false;
    std::size_t title_end = begin;
    while (title_end > 0 &&
           (is_dot(chars[title_end - 1].unicode) || is_blank(static_cast<wchar_t>(chars[title_end - 1].unicode)))) {
        --title_end;
    }
    const std::size_t label_spans = spans.size() - title_spans;
    auto renew_parts = [&]() {
        entry.title_parts.clear();
        for (std::size_t k = 0; k + label_spans < spans.size(); ++k) {
            entry.title_parts.push_back(quarnel::utils::StringUtils::get_span_wstring(spans[k]));
        }
    };
    if (dots_alone) {
        // A span of dots alone is a leader already; it only takes a stop at its first dot when
        // it stands clear of the title, the title's closing blanks gone.
        if (title_spans < 2 || last.is_tab || last.tab_count > 0) return false;
        const TextSpan& title = spans[title_spans - 2];
        std::size_t end = title.chars.size();
        while (end > 0 && is_blank(static_cast<wchar_t>(title.chars[end - 1].unicode))) --end;
        std::size_t first_dot = 0;
        while (!is_dot(chars[first_dot].unicode)) ++first_dot;
        if (end == 0 || !dots_stand_clear(title.chars[end - 1].box, chars[first_dot].box, last.style.font_size)) {
            return false;
        }
        if (end < title.chars.size()) spans[title_spans - 2] = span_piece(title, 0, end);
        spans[title_spans - 1].is_tab = true;
        spans[title_spans - 1].tab_count = 1;
        renew_parts();
        return true;
    }
    if (title_end == 0) return false;
    title_end = begin;
    while (title_end > 0 && is_blank(static_cast<wchar_t>(chars[title_end - 1].unicode))) --title_end;
    // Dots set on a grid of their own (their columns line up from entry to entry, whatever
    // the title's length) start at a stop of their own at the first dot, and the blanks go:
    // after a title that still ends where its source does, the tab carries the dots to their
    // place. Dots a word space or less away keep that space with the title.
    const Rect before = chars[title_end - 1].box;
    const Rect after = chars[begin].box;
    const bool stop = dots_stand_clear(before, after, last.style.font_size);
    TextSpan title = span_piece(last, 0, stop ? title_end : begin);
    TextSpan leader = span_piece(last, begin, chars.size());
    leader.is_tab = stop;
    leader.tab_count = stop ? 1 : 0;
    spans[title_spans - 1] = std::move(title);
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(title_spans), std::move(leader));
    renew_parts();
    return true;
}

bool CatalogueParser::parse(const Object& region, Page& page, std::vector<TextLine>& lines) {
    if (region.type != olvan::common::kCatalogue) return false;
    auto columns = split_into_columns(lines);
    if (columns.size() > 1) {
        // Each column of an index becomes a catalogue of its own, at its own place. A column
        // whose first line is no entry (a letter heading) still counts when it holds entries.
        std::vector<PageObject> built;
        for (auto& column : columns) {
            Page scratch;
            if (!build(region, scratch, column, false)) return build(region, page, lines, true);
            for (auto& block : scratch.objects) built.push_back(std::move(block));
        }
        for (auto& block : built) page.objects.push_back(std::move(block));
        return true;
    }
    return build(region, page, lines, true);
}

bool CatalogueParser::build(const Object& region, Page& page, const std::vector<TextLine>& lines, bool first_is_entry) {
    CatalogueObject catalogue;
    Rect box;
    bool first = true;
    for (const TextLine& line : lines) {
        // The first line's box starts the union; an invalid running box gives way to the next.
        if (first || !box.is_valid()) {
            box = line.bbox;
            first = false;
        } else if (line.bbox.is_valid()) {
            box.union_rect(line.bbox);
        }
    }
    for (const TextLine& line : lines) {
        CatalogueBody entry;
        entry.leader = olvan::common::kLeaderMiddleDot;
        TextLine working = line;
        split_catalogue_line(line, entry, &working);
        if (first_is_entry && catalogue.entries.empty()) {
            CatalogueBody plain;
            split_catalogue_line(line, plain, nullptr, false);
            if (plain.page_number < 0 && plain.page_label.empty()) return false;
        }
        entry.text.rect = line.bbox;
        entry.text.lines.push_back(std::move(working));
        catalogue.entries.push_back(std::move(entry));
    }
    if (!first_is_entry && std::none_of(catalogue.entries.begin(), catalogue.entries.end(), [](const CatalogueBody& e) {
            return e.page_number >= 0 || !e.page_label.empty();
        }))
        return false;
    catalogue.well_formed = !catalogue.entries.empty();
    for (std::size_t i = 1; i < catalogue.entries.size(); ++i) {
        if (catalogue.entries[i - 1].page_label.empty() && catalogue.entries[i].page_label.empty()) {
            catalogue.well_formed = false;
        }
    }
    catalogue.rect = box;
    catalogue.number = -1;
    catalogue.confidence = region.confidence;
    PageObject block(olvan::common::kCatalogue, box, region.confidence, -1);
    *block.get_catalogue() = std::move(catalogue);
    page.objects.push_back(std::move(block));
    return true;
}

float CatalogueParser::process_layout(const Rect& column, float previous_bottom,
                                      const olvan::common::LayoutNeeds& needs, CatalogueObject* catalogue) {
    if (catalogue == nullptr) return previous_bottom;
    catalogue->space_before = std::max(0.0f, catalogue->rect.top - previous_bottom);
    catalogue->left_indent = catalogue->rect.left - column.left;
    float bottom = previous_bottom;
    auto& entries = catalogue->entries;
    if (needs.word_flow) {
        // Titles set apart from their numbers first; then the entries whose titles start where
        // one of those does.
        std::vector<float> places;
        std::vector<bool> cut(entries.size(), false);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            float left = 0.0f;
            cut[i] = set_title_apart_from_number(entries[i], {}, &left);
            if (cut[i]) places.push_back(left);
        }
        for (std::size_t i = 0; i < entries.size() && !places.empty(); ++i) {
            if (!cut[i]) set_title_apart_from_number(entries[i], places);
        }
        for (auto& entry : entries) set_leader_apart_from_title(entry);
    }
    float pitch = 0.0f;  // the distance from the previous one-line entry's top to this one's
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CatalogueBody& entry = entries[i];
        TextParser::process_layout(column, bottom, needs, &entry.text, false);
        bottom = entry.text.rect.bottom;
        // One-line entries set closer than their exact line keep the source's pitch: the line
        // shrinks to the distance to the next entry (never below the entry's own glyphs), or each
        // entry would push the rest of the contents down by the difference. The last entry takes
        // the pitch of the one before, so its baseline sits in its line as theirs do.
        if (entry.text.line_spacing_rule == olvan::common::kLineSpacingExact && entry.text.lines.size() == 1) {
            float next_pitch = pitch;
            if (i + 1 < entries.size() && entries[i + 1].text.lines.size() == 1) {
                next_pitch = entries[i + 1].text.rect.top - entry.text.rect.top;
            } else if (i + 1 < entries.size()) {
                next_pitch = 0.0f;
            }
            if (next_pitch >= entry.text.rect.height() && next_pitch < entry.text.line_spacing) {
                entry.text.line_spacing = next_pitch;
            }
            pitch = next_pitch;
        } else {
            pitch = 0.0f;
        }
        // A one-line entry set at an exact pitch fills that pitch from its top: the next entry's
        // space before is counted from there, or each entry would push the next one down by the
        // pitch's lead.
        if (entry.text.line_spacing_rule == olvan::common::kLineSpacingExact && entry.text.lines.size() == 1 &&
            entry.text.line_spacing > 0.0f)
            bottom = std::max(bottom, entry.text.rect.top + static_cast<float>(entry.text.line_spacing));
    }
    return bottom;
}

}  // namespace quarnel::core
