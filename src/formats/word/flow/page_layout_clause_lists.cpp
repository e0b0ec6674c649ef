// Word: numbered clauses rebuilt as lists. Region analysis hands numbered clauses (4.2.1, 4.2.2,
// 4.2.3), a numbered paragraph over its bullets, or a numbered title to the page one block at a
// time, and list recognition, which looks inside one region, never sees the sequence. These passes
// find such sequences across blocks and hand their lines to list recognition again, so that Word
// shows real numbered list paragraphs. Each pass reports whether it changed the blocks.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "lists/list_parser.h"
#include "lists/list_utils.h"

namespace quarnel::core {

using olvan::common::ListItemInfo;
using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using quarnel::utils::MatchResult;

namespace {

// A block that opens with a clause number, together with the geometry later comparisons need. Both
// indices refer to the block vector as it stood when the candidate was made, so an erase or insert
// makes them stale. That is why the passes below return or build new candidates after changing the
// vector's length.
struct DocxDottedClauseCandidate {
    std::size_t object_index = 0;
    std::size_t body_index = 0;  // the block that gave the clause text; the object itself unless on its row
    std::vector<int> segments;   // 4.2.1 gives 4, 2, 1
    MatchResult match;
    // The full lines of the clause, number included, because list recognition has to see the
    // number again. For a number and text in separate blocks, the number's spans are merged into
    // the body's first line.
    TextObject text;
    Rect rect;
    float marker_left = 0.0f;
    float marker_right = 0.0f;
    float text_left = 0.0f;
    float font_size = 0.0f;
    // True whenever the block carries a list object, whatever its type says. Promotion and the
    // decimal-parent pass skip such candidates, since they are lists already.
    bool from_list = false;
};

// Shared by the dotted and the single-number detector, so both read a line under the same
// settings.
quarnel::utils::NumberingOptions clause_options() {
    quarnel::utils::NumberingOptions options = quarnel::utils::MakeListNumberingOptions();
    options.absorb_delimiters = true;
    options.batch_mode = false;
    return options;
}

// The offset is a byte position, checked before it is used as an index; an offset equal to the
// length is accepted. In "  4.2 Scope" a marker at 2 passes, while in "see 4.2" a marker at 4
// fails, so a reference inside a sentence does not count as a clause number. The cast to unsigned
// char matters because std::isspace is undefined for negative values, which UTF-8 bytes can give.
bool has_only_space_before_marker(const std::string& text, int offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) > text.size()) return false;
    for (int i = 0; i < offset; ++i) {
        if (std::isspace(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])) == 0) return false;
    }
    return true;
}

bool has_non_space_text(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) == 0; });
}

// Two segments are the minimum: a token of 4.2 qualifies, a plain 4 is left to the single-number
// detector. On failure an empty result comes back, so callers must test matched before they use
// the token.
MatchResult detect_docx_dotted_clause_marker(const TextLine& line) {
    const quarnel::utils::NumberingOptions options = clause_options();
    const std::string text = line.get_text();
    MatchResult m = quarnel::utils::detectDottedNumberingAtLineStart(text, &options);
    if (m.matched && has_only_space_before_marker(text, m.token_start) &&
        quarnel::utils::parseDottedNumberingSegments(m.token).size() >= 2) {
        return m;
    }
    return MatchResult{};
}

bool is_decimal_format(olvan::common::LevelNumFmt f) {
    return f == olvan::common::kNumFmtDecimal || f == olvan::common::kNumFmtDecimalFullWidth ||
           f == olvan::common::kNumFmtDecimalHalfWidth || f == olvan::common::kNumFmtDecimalZero ||
           f == olvan::common::kNumFmtDecimalEnclosedFullstop;
}

// Accepts one positive decimal number. Letters and other formats fail on the format test, 0 fails
// on the value, and a token such as 4.2 fails on its segment count, so this detector and the
// dotted one do not claim the same token.
MatchResult detect_docx_single_decimal_marker(const TextLine& line) {
    const quarnel::utils::NumberingOptions options = clause_options();
    const std::string text = line.get_text();
    MatchResult m = quarnel::utils::detectBareDecimalNumberingAtLineStart(text, &options);
    // The general detector is a fallback for numbers the bare-decimal one does not match. It can
    // report formats other than decimal, which is why the test below checks the format again.
    if (!m.matched) m = quarnel::utils::detectListNumbering(text, &options);
    if (m.matched && m.value > 0 && has_only_space_before_marker(text, m.token_start) && is_decimal_format(m.format) &&
        quarnel::utils::parseDottedNumberingSegments(m.token).size() <= 1) {
        return m;
    }
    return MatchResult{};
}

// The median of the positive span sizes, so one small superscript or large initial does not set
// the tolerances derived from it. Spans count equally whatever their length, and an even count
// takes the upper middle: 9, 10, 12, 12 gives 12. Without a usable size the line's height stands
// in, held at zero or above.
float representative_line_font_size(const TextLine& line) {
    std::vector<float> sizes;
    for (const auto& span : line.spans) {
        if (span.style.font_size > 0.0f) sizes.push_back(span.style.font_size);
    }
    if (sizes.empty()) return std::max(line.bbox.bottom - line.bbox.top, 0.0f);
    std::sort(sizes.begin(), sizes.end());
    return sizes[sizes.size() / 2];
}

// Two ways to share a row: enough vertical overlap, measured against the smaller height, or
// centres close together, measured against the taller one. Boxes at 100 to 110 and 106 to 118
// overlap by 4, above the 3.5 needed for a height of 10, so they match. For boxes apart the
// overlap is negative and only the centre test can succeed.
bool text_line_is_same_visual_row(const TextLine& a, const TextLine& b) {
    if (!a.bbox.is_valid() || !b.bbox.is_valid()) return false;
    const float ha = a.bbox.height(), hb = b.bbox.height();
    const float overlap = std::min(a.bbox.bottom, b.bbox.bottom) - std::max(a.bbox.top, b.bbox.top);
    if (overlap >= std::max(0.35f * std::min(ha, hb), 0.5f)) return true;
    return std::fabs(a.bbox.center_y() - b.bbox.center_y()) <= std::max(0.35f * std::max(ha, hb), 1.0f);
}

const std::string* first_font_name(const TextLine& line) {
    for (const auto& span : line.spans) {
        if (!span.style.font_name.empty()) return &span.style.font_name;
    }
    return nullptr;
}

// An unknown font name counts as compatible, an unknown size does not. Sizes 10.5 and 12 still
// agree, 10 and 12 do not. Only the first named font of either line is compared, so a change of
// face later in the line has no effect.
bool text_lines_have_compatible_style(const TextLine& a, const TextLine& b) {
    const float sa = representative_line_font_size(a), sb = representative_line_font_size(b);
    if (sa <= 0.0f || sb <= 0.0f || std::fabs(sa - sb) > 1.5f) return false;
    const std::string* na = first_font_name(a);
    const std::string* nb = first_font_name(b);
    return na == nullptr || nb == nullptr || *na == *nb;
}

// The body is the base of the result, so its settings and further lines survive; the marker
// contributes the spans of its first valid line. If the marker has no valid line or the body has
// no lines, the body comes back unchanged.
TextObject combine_docx_marker_and_body(const TextObject& marker, const TextObject& body) {
    TextObject out = body;
    const TextLine* m = quarnel::utils::first_valid_text_line(marker);
    if (m == nullptr || out.lines.empty()) return out;
    TextLine& first = out.lines.front();
    first.spans.insert(first.spans.begin(), m->spans.begin(), m->spans.end());
    // The marker's spans were put in front wherever they stand on the page, so the line is brought
    // back to left-to-right order. The sort is stable, which keeps the marker first when left
    // edges are equal.
    std::stable_sort(first.spans.begin(), first.spans.end(),
                     [](const auto& a, const auto& b) { return a.bbox.left < b.bbox.left; });
    first.bbox.union_rect(m->bbox, false);
    out.rect.union_rect(marker.rect, false);
    out.recompute_source_paint_order();
    return out;
}

// The numbers of a list item: its numbering values, else its number at the top level.
std::vector<int> number_path(const ListItemInfo& item) {
    if (!item.numbering_values.empty()) return {item.numbering_values.begin(), item.numbering_values.end()};
    // A number on a deeper level without its values is ambiguous: a 3 on level 1 could be 4.3 or
    // 5.3. The empty path returned below matches no clause, so such an item neither confirms nor
    // contradicts a sequence.
    if (item.level == 0 && item.number > 0) return {item.number};
    return {};
}

bool is_clause_block_type(olvan::common::ObjectType t) {
    return t == olvan::common::kParagraph || t == olvan::common::kCatalogue || t == olvan::common::kTitle;
}

// The rebuilding passes hand over nothing but text lines, so inline images would not reach the new
// block, and the row and left-edge comparisons assume unturned text.
bool is_flat_text(const TextObject& text) { return text.inline_images.empty() && std::fabs(text.text_angle) <= 0.001f; }

// Reads the block's first valid line for a dotted number, or for a single one where allowed, then
// strips the number from a copy to learn where the text starts. If the number stands alone, a
// paragraph on the same row is sought as its text. The blocks are not modified, and an empty
// result means the block cannot serve as a clause.
std::optional<DocxDottedClauseCandidate> make_docx_clause_candidate(const std::vector<PageObject>& objects,
                                                                    std::size_t index, bool allow_single_decimal,
                                                                    bool allow_lists) {
    if (index >= objects.size()) return std::nullopt;
    const PageObject& block = objects[index];
    const ListObject* list = block.get_list();
    // Without allow_lists, a list object is still read when the block's type is paragraph,
    // catalogue or title. A block typed as a list then ends in the other branch, where the type
    // test turns it away.
    const bool as_list = list != nullptr && (allow_lists || is_clause_block_type(block.type));
    TextObject paragraph;
    if (as_list) {
        if (quarnel::utils::first_valid_text_line(list->list_text) != nullptr) {
            paragraph = list->list_text;
        } else if (!list->marker_texts.empty() && !list->item_texts.empty()) {
            // With no usable list text the first item is put together from its marker and its
            // body; later items do not enter the candidate.
            paragraph = combine_docx_marker_and_body(list->marker_texts[0], list->item_texts[0]);
        } else {
            return std::nullopt;
        }
    } else {
        const TextObject* text = block.get_text();
        if (text == nullptr || !is_clause_block_type(block.type)) return std::nullopt;
        paragraph = *text;
    }
    const TextLine* first = quarnel::utils::first_valid_text_line(paragraph);
    if (!is_flat_text(paragraph) || first == nullptr) return std::nullopt;
    const TextLine line = *first;

    MatchResult m = detect_docx_dotted_clause_marker(line);
    std::vector<int> segments = quarnel::utils::parseDottedNumberingSegments(m.token);
    if (!m.matched) {
        if (!allow_single_decimal) return std::nullopt;
        m = detect_docx_single_decimal_marker(line);
        if (!m.matched) return std::nullopt;
        // A single number becomes a path of one segment, so 3 gives {3}. The decimal-parent and
        // title passes compare it like a dotted path.
        segments = {m.value};
    }
    if (segments.empty() || (!allow_single_decimal && segments.size() < 2)) return std::nullopt;

    DocxDottedClauseCandidate c;
    c.object_index = c.body_index = index;
    c.segments = std::move(segments);
    c.match = m;
    c.rect = block.rect;
    c.font_size = representative_line_font_size(line);
    c.from_list = list != nullptr;

    // The number is removed from a copy. The untouched line is still needed for the same-row
    // search further down, and the candidate's text must keep its number.
    TextLine stripped = line;
    TextObject marker;
    quarnel::utils::removeListPrefixWithMatcher(stripped, m, marker);
    if (marker.rect.is_valid()) {
        c.marker_left = marker.rect.left;
        c.marker_right = marker.rect.right;
    } else {
        // With no valid marker box the marker is treated as having no width and standing at the
        // line's left edge, so alignment tests still have a position to compare.
        c.marker_left = c.marker_right = line.bbox.left;
    }
    // Both tests are needed: the match must report text after the number, and the stripped line
    // must still have spans with a valid box, since its left edge becomes text_left.
    if (has_non_space_text(m.content) && stripped.bbox.is_valid() && !stripped.spans.empty()) {
        c.text_left = stripped.bbox.left;
        c.text = std::move(paragraph);
        return c;
    }
    // The first line holds only the number: its text may stand on the same row in a block of its own.
    if (paragraph.lines.size() != 1) return std::nullopt;
    // How far right of the number its text may start: ten times the font size, held between 30 and
    // 100. Size 8 allows 80, size 12 would give 120 and is cut to 100.
    const float reach = std::clamp(10.0f * c.font_size, 30.0f, 100.0f);
    std::optional<std::size_t> winner;
    float best_gap = 0.0f;
    for (std::size_t j = 0; j < objects.size(); ++j) {
        if (j == index || objects[j].type != olvan::common::kParagraph) continue;
        const TextObject* text = objects[j].get_text();
        if (text == nullptr || !is_flat_text(*text)) continue;
        const TextLine* p = quarnel::utils::first_valid_text_line(*text);
        if (p == nullptr || !text_line_is_same_visual_row(line, *p) || !text_lines_have_compatible_style(line, *p)) {
            continue;
        }
        const float gap = p->bbox.left - line.bbox.right;
        // A paragraph that starts with a dotted number of its own is another clause, not this
        // one's text. Among the rest the smallest gap wins, and on a tie the earlier block stays
        // because the comparison below is strict.
        if (gap < 3.0f || gap > reach || detect_docx_dotted_clause_marker(*p).matched) continue;
        if (!winner || gap < best_gap) {
            winner = j;
            best_gap = gap;
        }
    }
    if (!winner) return std::nullopt;
    const TextObject& body = *objects[*winner].get_text();
    c.body_index = *winner;
    c.text_left = quarnel::utils::first_valid_text_line(body)->bbox.left;
    c.text = combine_docx_marker_and_body(paragraph, body);
    // The united box replaces that of the number block, so sorting, distance checks and the
    // rebuilt list's area take in both parts.
    c.rect = c.text.rect;
    return c;
}

// The paths must have equal length and an equal prefix, and the last number must rise by exactly
// one further down the page. 4.2.1 to 4.2.2 passes; 4.2.1 to 4.2.3 and 4.2.3 to 4.3.1 do not.
// Marker and text must also line up as one list level, with tolerances that grow with the first
// clause's font size: 3.5 and 8 at size 10.
bool docx_clause_candidates_are_consecutive(const DocxDottedClauseCandidate& a, const DocxDottedClauseCandidate& b) {
    if (a.segments.size() < 2 || b.segments.size() != a.segments.size() || !(a.rect.top < b.rect.top)) return false;
    if (!std::equal(a.segments.begin(), a.segments.end() - 1, b.segments.begin())) return false;
    if (b.segments.back() != a.segments.back() + 1) return false;
    const quarnel::utils::ListMarkerGeometry ga{a.marker_left, a.marker_right, a.text_left};
    const quarnel::utils::ListMarkerGeometry gb{b.marker_left, b.marker_right, b.text_left};
    const auto alignment = quarnel::utils::inferListMarkerAlignment({ga, gb});
    return quarnel::utils::isSameListLevelGeometry(ga, gb, alignment, std::max(0.35f * a.font_size, 2.0f),
                                                   std::max(0.8f * a.font_size, 4.0f));
}

// Orders candidates by their place on the page, top first and then from the left, which may differ
// from their order in the block vector. Neighbours in the result are therefore not necessarily
// neighbours in the vector, and callers must go through the stored indices.
std::vector<DocxDottedClauseCandidate> sorted_candidates(const std::vector<PageObject>& objects,
                                                         bool allow_single_decimal, bool allow_lists) {
    std::vector<DocxDottedClauseCandidate> out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (auto c = make_docx_clause_candidate(objects, i, allow_single_decimal, allow_lists)) {
            out.push_back(std::move(*c));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const DocxDottedClauseCandidate& a, const DocxDottedClauseCandidate& b) {
                         if (a.rect.top != b.rect.top) return a.rect.top < b.rect.top;
                         return a.marker_left < b.marker_left;
                     });
    return out;
}

// Runs of at least three consecutive clauses, each as [begin, end) into the candidates.
std::vector<std::pair<std::size_t, std::size_t>> clause_runs(const std::vector<DocxDottedClauseCandidate>& c) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::size_t begin = 0;
    while (begin < c.size()) {
        std::size_t end = begin + 1;
        while (end < c.size() && docx_clause_candidates_are_consecutive(c[end - 1], c[end])) ++end;
        if (end - begin >= 3) runs.emplace_back(begin, end);
        // The clause that broke the chain starts the next attempt, so runs do not overlap. With
        // 4.1, 4.2, 4.3, 5.1, 5.2 the first three form the run [0, 3) and the last two are too
        // few. A candidate of another depth in between, such as 4.1.1 after 4.1, also breaks the
        // chain.
        begin = end;
    }
    return runs;
}

// A copy of a block's bookmark target, taken because the rebuilt block replaces the one that
// carried it; without this step the target would be lost.
struct Bookmark {
    bool present = false;
    float x = -1.0f;
    float y = -1.0f;
};

Bookmark bookmark_of(const PageObject& o) { return {o.is_bookmark_target, o.bookmark_x, o.bookmark_y}; }

void set_bookmark(PageObject& o, const Bookmark& b) {
    o.is_bookmark_target = b.present;
    o.bookmark_x = b.x;
    o.bookmark_y = b.y;
}

// List recognition over `lines` as one paragraph region; the list block when it gives exactly one.
std::optional<PageObject> parse_as_one_list(const Rect& rect, int32_t number, float confidence,
                                            std::vector<TextLine> lines, const Rect& flow_rect, bool lone_numbers) {
    olvan::common::Object region(olvan::common::kParagraph, rect, confidence, number);
    std::vector<PageObject> out;
    if (!ListParser::parse(region, out, flow_rect, lines, lone_numbers)) return std::nullopt;
    // A result of several blocks, or of one that is no list, is refused as a whole. The callers
    // then leave their original blocks in place instead of taking over part of a split result.
    if (out.size() != 1 || out[0].get_list() == nullptr) return std::nullopt;
    return std::move(out[0]);
}

// The items that carry numbering values must repeat the group's paths in the same order, with none
// missing or added; items without values are passed over. Three clauses also need exactly three
// item texts and three marker texts, so a clause swallowed by its neighbour's text fails here.
// Checking k against the size first keeps the lookup in range for surplus items.
bool validate_rebuilt_docx_clause_list(const ListObject& list, const std::vector<const DocxDottedClauseCandidate*>& g) {
    std::size_t k = 0;
    for (const ListItemInfo& item : list.item_infos) {
        if (item.numbering_values.empty()) continue;
        if (k >= g.size() || !std::equal(item.numbering_values.begin(), item.numbering_values.end(),
                                         g[k]->segments.begin(), g[k]->segments.end())) {
            return false;
        }
        ++k;
    }
    return k == g.size() && list.item_texts.size() == g.size() && list.marker_texts.size() == g.size();
}

}  // namespace

// Replaces a run of clauses and the bullets between them with one list, provided the parent number
// ends a list just above. At most one run changes per call, because the indices of the other
// candidates are stale afterwards; further runs need another call. A run that fails a test leaves
// the vector as it was.
bool WordPageLayout::try_rebuild_docx_dotted_clause_group(std::vector<PageObject>& objects, const Rect& flow_rect) {
    const std::vector<DocxDottedClauseCandidate> candidates = sorted_candidates(objects, false, false);
    for (const auto& [begin, end] : clause_runs(candidates)) {
        std::vector<const DocxDottedClauseCandidate*> group;
        for (std::size_t k = begin; k < end; ++k) group.push_back(&candidates[k]);
        const DocxDottedClauseCandidate& head = *group.front();

        // The run continues a numbered item of a list just above it.
        const std::vector<int> parent(head.segments.begin(), head.segments.end() - 1);
        // The largest vertical distance to the parent list: twelve times the font size, but at
        // least 80. Size 10 gives 120, size 6 gives 80.
        const float window = std::max(12.0f * head.font_size, 80.0f);
        bool has_parent = false;
        // Walks back from the block before the first clause. Lists out of reach or without a
        // readable number are passed over; the first one in reach with such a number settles the
        // question. For a run starting at 4.2.1 its last numbered item must be 4.2, and if it is
        // 4.1 the search stops without looking further up.
        for (std::size_t j = head.object_index; j > 0 && !has_parent; --j) {
            const ListObject* list = objects[j - 1].get_list();
            if (list == nullptr || list->item_infos.empty()) continue;
            const float bottom = objects[j - 1].rect.bottom;
            if (bottom > head.rect.top + 1.0f || head.rect.top - bottom > window) continue;
            bool decided = false;
            for (auto it = list->item_infos.rbegin(); it != list->item_infos.rend() && !decided; ++it) {
                const std::vector<int> path = number_path(*it);
                if (path.empty()) continue;
                decided = true;
                has_parent = path == parent;
            }
            if (decided && !has_parent) break;
        }
        if (!has_parent) continue;

        // Between the clauses only indented bullet lists may stand.
        std::size_t lo = objects.size(), hi = 0;
        // The smallest index range that holds the numbers and their separate bodies. The group is
        // sorted by page position, so its first and last members need not have the lowest and
        // highest index.
        for (const auto* c : group) {
            lo = std::min({lo, c->object_index, c->body_index});
            hi = std::max({hi, c->object_index, c->body_index});
        }
        const auto owner = [&](std::size_t i) -> const DocxDottedClauseCandidate* {
            for (const auto* c : group) {
                if (c->object_index == i) return c;
            }
            return nullptr;
        };
        const auto is_body = [&](std::size_t i) {
            return std::any_of(group.begin(), group.end(), [&](const auto* c) { return c->body_index == i; });
        };
        bool blocked = false;
        for (std::size_t i = lo; i <= hi && !blocked; ++i) {
            if (owner(i) != nullptr || is_body(i)) continue;
            const ListObject* list = objects[i].get_list();
            // The whole range is erased later, so a block whose lines cannot be carried over must
            // stop the rebuild. The list text is required because its lines are what gets copied,
            // and the left edge may lie at most 4 units left of the first clause's text.
            blocked = list == nullptr || list->item_infos.empty() || list->list_text.lines.empty() ||
                      objects[i].rect.left < head.text_left - 4.0f ||
                      std::any_of(list->item_infos.begin(), list->item_infos.end(), [](const ListItemInfo& item) {
                          return item.marker_kind != olvan::common::kNumFmtBullet;
                      });
        }
        if (blocked) continue;

        std::vector<TextLine> lines;
        Rect rect;
        Bookmark bookmark;
        // Lines are gathered in vector order. A separate body block adds none, since its lines are
        // already part of its clause's text, but its bookmark still counts; the first target found
        // in the range is kept.
        for (std::size_t i = lo; i <= hi; ++i) {
            if (!bookmark.present && objects[i].is_bookmark_target) bookmark = bookmark_of(objects[i]);
            if (const DocxDottedClauseCandidate* c = owner(i)) {
                lines.insert(lines.end(), c->text.lines.begin(), c->text.lines.end());
                rect.union_rect(c->rect, false);
            } else if (!is_body(i)) {
                const ListObject* list = objects[i].get_list();
                lines.insert(lines.end(), list->list_text.lines.begin(), list->list_text.lines.end());
                rect.union_rect(objects[i].rect, false);
            }
        }
        if (lines.empty() || !rect.is_valid()) continue;
        std::optional<PageObject> rebuilt = parse_as_one_list(rect, -1, 1.0f, std::move(lines), flow_rect, false);
        if (!rebuilt || !validate_rebuilt_docx_clause_list(*rebuilt->get_list(), group)) continue;
        set_bookmark(*rebuilt, bookmark);
        // Both ends of the range go: with lo 3 and hi 6 four blocks are removed and the list takes
        // position 3. This happens only after validation, when the new block no longer depends on
        // the old ones.
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(lo),
                      objects.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
        objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(lo), std::move(*rebuilt));
        return true;
    }
    return false;
}

// Here the run serves as evidence, and one clause not yet a list is converted by itself. Clauses
// already recognised count towards the run: if 4.2.1 and 4.2.3 are lists and 4.2.2 is a paragraph,
// 4.2.2 is promoted. One clause changes per call, for the same reason of stale indices.
bool WordPageLayout::try_promote_docx_confirmed_dotted_clause(std::vector<PageObject>& objects, const Rect& flow_rect) {
    const std::vector<DocxDottedClauseCandidate> candidates = sorted_candidates(objects, false, true);
    for (const auto& [begin, end] : clause_runs(candidates)) {
        for (std::size_t k = begin; k < end; ++k) {
            const DocxDottedClauseCandidate& c = candidates[k];
            if (c.from_list) continue;
            const PageObject& block = objects[c.object_index];
            std::optional<PageObject> promoted =
                parse_as_one_list(c.rect, block.number, block.confidence, c.text.lines, flow_rect, true);
            if (!promoted) continue;
            const ListObject& list = *promoted->get_list();
            // The recognised list must contain the exact path of the clause; a list read with some
            // other numbering is dropped and the next clause is tried.
            if (std::none_of(list.item_infos.begin(), list.item_infos.end(),
                             [&](const ListItemInfo& item) { return number_path(item) == c.segments; })) {
                continue;
            }
            promoted->rect = c.rect;
            Bookmark bookmark = bookmark_of(block);
            // When number and text come from two blocks, a target on the text block takes
            // precedence over one on the number block.
            if (c.body_index != c.object_index && objects[c.body_index].is_bookmark_target) {
                bookmark = bookmark_of(objects[c.body_index]);
            }
            set_bookmark(*promoted, bookmark);
            std::size_t at = c.object_index;
            if (c.body_index != c.object_index) {
                objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(c.body_index));
                // Erasing a body that stands before the number shifts the number down by one:
                // number at 5 and body at 3 leaves the number at 4. The reference named block
                // points into the vector, so it must not be read after the erase.
                if (c.body_index < at) --at;
            }
            objects[at] = std::move(*promoted);
            return true;
        }
    }
    return false;
}

namespace {

// Exactly one item is accepted, so the bullets must have been taken in under the numbered parent;
// if they come back as items of their own, the rebuild is refused.
bool validate_rebuilt_docx_decimal_parent(const ListObject& list, int expected) {
    if (list.item_infos.size() != 1 || list.marker_texts.size() != 1 || list.item_texts.size() != 1) return false;
    const ListItemInfo& item = list.item_infos[0];
    return number_path(item) == std::vector<int>{expected} && item.marker_kind != olvan::common::kNumFmtBullet &&
           quarnel::utils::first_valid_text_line(list.item_texts[0]) != nullptr;
}

// One decimal parent at block `i`: the rebuilt block and the index of the bullet list it took.
bool rebuild_decimal_parent_at(std::vector<PageObject>& objects, std::size_t i, const Rect& flow_rect) {
    const std::optional<DocxDottedClauseCandidate> found = make_docx_clause_candidate(objects, i, true, false);
    if (!found || found->from_list || found->segments.size() != 1 || found->segments[0] <= 0) return false;
    const DocxDottedClauseCandidate& c = *found;
    const TextLine* head_line = quarnel::utils::first_valid_text_line(c.text);
    if (head_line == nullptr) return false;

    float bottom = c.rect.bottom;
    std::size_t next = i + 1;
    // Up to three plain paragraphs may continue the parent's text before the bullets. They must
    // line up with the parent's text, not its number, and follow closely: at size 10 within 4.5
    // sideways and 18 down. Afterwards next is the first block not taken, which has to be the
    // bullet list.
    for (int taken = 0; taken < 3 && next < objects.size(); ++taken, ++next) {
        const PageObject& o = objects[next];
        const TextObject* t = o.get_text();
        if (o.type != olvan::common::kParagraph || o.rect.top < bottom || t == nullptr || t->lines.empty() ||
            !is_flat_text(*t)) {
            break;
        }
        const TextLine* f = quarnel::utils::first_valid_text_line(*t);
        if (f == nullptr || detect_docx_single_decimal_marker(*f).matched ||
            std::fabs(f->bbox.left - c.text_left) > std::clamp(0.45f * c.font_size, 2.0f, 5.0f) ||
            o.rect.top - bottom > std::clamp(1.8f * c.font_size, 12.0f, 24.0f) ||
            !text_lines_have_compatible_style(*f, *head_line)) {
            break;
        }
        bottom = o.rect.bottom;
    }
    if (next >= objects.size()) return false;
    const ListObject* bullets = objects[next].get_list();
    // Equal counts of markers, texts and items are what allow one index to be used on all three
    // vectors below.
    if (bullets == nullptr || bullets->item_infos.size() < 2 ||
        bullets->marker_texts.size() != bullets->item_infos.size() ||
        bullets->item_texts.size() != bullets->item_infos.size()) {
        return false;
    }
    for (const ListItemInfo& item : bullets->item_infos) {
        if (item.marker_kind != olvan::common::kNumFmtBullet) return false;
    }
    const TextLine* m0 = quarnel::utils::first_valid_text_line(bullets->marker_texts[0]);
    const TextLine* b0 = quarnel::utils::first_valid_text_line(bullets->item_texts[0]);
    if (m0 == nullptr || b0 == nullptr) return false;
    // The bullets must be set in from the parent on both edges. At size 10 the step is 2.5, so
    // with the number at 50 and its text at 70, the first bullet must start at 52.5 or later and
    // its text at 72.5 or later.
    const float indent = std::clamp(0.25f * c.font_size, 2.0f, 4.0f);
    if (m0->bbox.left < c.marker_left + indent || b0->bbox.left < c.text_left + indent) return false;
    // Later bullets are compared with the first one rather than with their predecessor, so small
    // shifts cannot add up down the list. At size 10 the tolerance is 1.2.
    const float tol = std::clamp(0.12f * c.font_size, 0.75f, 1.5f);
    for (std::size_t k = 1; k < bullets->item_infos.size(); ++k) {
        const TextLine* m = quarnel::utils::first_valid_text_line(bullets->marker_texts[k]);
        const TextLine* b = quarnel::utils::first_valid_text_line(bullets->item_texts[k]);
        if (m == nullptr || b == nullptr || std::fabs(m->bbox.left - m0->bbox.left) > tol ||
            std::fabs(b->bbox.left - b0->bbox.left) > tol) {
            return false;
        }
    }
    const float list_top = objects[next].rect.top;
    if (list_top < bottom || list_top - bottom > std::clamp(2.0f * c.font_size, 14.0f, 28.0f)) return false;

    // Everything is copied, not moved, because recognition or validation can still fail and the
    // original blocks must then remain intact.
    std::vector<TextLine> lines = c.text.lines;
    Rect rect = c.rect;
    Bookmark bookmark = bookmark_of(objects[i]);
    for (std::size_t j = i + 1; j < next; ++j) {
        const TextObject* t = objects[j].get_text();
        lines.insert(lines.end(), t->lines.begin(), t->lines.end());
        rect.union_rect(objects[j].rect, false);
        if (!bookmark.present && objects[j].is_bookmark_target) bookmark = bookmark_of(objects[j]);
    }
    // Marker lines go directly before the lines of their item, so recognition meets the bullet
    // first and then its text.
    for (std::size_t k = 0; k < bullets->item_infos.size(); ++k) {
        lines.insert(lines.end(), bullets->marker_texts[k].lines.begin(), bullets->marker_texts[k].lines.end());
        lines.insert(lines.end(), bullets->item_texts[k].lines.begin(), bullets->item_texts[k].lines.end());
    }
    rect.union_rect(objects[next].rect, false);
    if (!bookmark.present && objects[next].is_bookmark_target) bookmark = bookmark_of(objects[next]);

    std::optional<PageObject> rebuilt =
        parse_as_one_list(rect, objects[i].number, objects[i].confidence, std::move(lines), flow_rect, false);
    if (!rebuilt || !validate_rebuilt_docx_decimal_parent(*rebuilt->get_list(), c.segments[0])) return false;
    rebuilt->rect = rect;
    set_bookmark(*rebuilt, bookmark);
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i),
                  objects.begin() + static_cast<std::ptrdiff_t>(next) + 1);
    objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(i), std::move(*rebuilt));
    return true;
}

}  // namespace

bool WordPageLayout::try_rebuild_docx_decimal_parent(std::vector<PageObject>& objects, const Rect& flow_rect) {
    bool changed = false;
    // Every change restarts the visit; each one folds at least two blocks into one, so the
    // visits end.
    for (std::size_t i = 0; i < objects.size();) {
        if (rebuild_decimal_parent_at(objects, i, flow_rect)) {
            changed = true;
            i = 0;
        } else {
            ++i;
        }
    }
    return changed;
}

// Turns a numbered title into a list item when two neighbours in the numbering back it up: the
// number before it, in an earlier list and lined up with it, and one more from the surrounding
// sequence. For a title 3 that second sign is 1 in an earlier list, or 4 or 3.1 in a later one.
bool WordPageLayout::reclassify_docx_numbered_titles(std::vector<PageObject>& objects, const Rect& flow_rect) {
    bool changed = false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].type != olvan::common::kCatalogue && objects[i].type != olvan::common::kTitle) continue;
        const std::optional<DocxDottedClauseCandidate> found = make_docx_clause_candidate(objects, i, true, false);
        // A last number of 1 has no predecessor to lean on, so such a title stays as it is.
        if (!found || found->segments.empty() || found->segments.back() <= 1) continue;
        const DocxDottedClauseCandidate& c = *found;
        const std::vector<int>& s = c.segments;
        const std::size_t n = s.size();
        std::vector<int> prev = s, next = s;
        prev.back() -= 1;
        next.back() += 1;
        std::optional<std::vector<int>> prev2;
        // Numbers below 1 are not looked for: 4.2.3 has 4.2.1 two steps back, while 4.2.2 has
        // none.
        if (s.back() - 2 >= 1) {
            prev2 = s;
            prev2->back() -= 2;
        }
        std::optional<std::vector<int>> child, parent_next;
        if (n == 1) {
            child = std::vector<int>{s[0], 1};
        } else {
            parent_next = std::vector<int>(s.begin(), s.end() - 1);
            // After the last clause of a group the parent moves on, so for 4.2.3 a later 4.3 also
            // confirms the sequence.
            parent_next->back() += 1;
        }

        std::optional<TextObject> previous;
        bool sighted = false;
        for (std::size_t j = 0; j < objects.size(); ++j) {
            const ListObject* list = objects[j].get_list();
            if (list == nullptr || j == i) continue;
            for (std::size_t k = 0; k < list->item_infos.size(); ++k) {
                const std::vector<int> p = number_path(list->item_infos[k]);
                if (j < i && p == prev && k < list->marker_texts.size() && k < list->item_texts.size()) {
                    const TextLine* m = quarnel::utils::first_valid_text_line(list->marker_texts[k]);
                    const TextLine* b = quarnel::utils::first_valid_text_line(list->item_texts[k]);
                    if (m != nullptr && b != nullptr &&
                        std::fabs(m->bbox.left - c.marker_left) <= std::max(0.35f * c.font_size, 2.0f) &&
                        std::fabs(b->bbox.left - c.text_left) <= std::max(0.8f * c.font_size, 4.0f)) {
                        // A later match overwrites an earlier one, so the matching item closest
                        // before the title in vector order is used.
                        previous = combine_docx_marker_and_body(list->marker_texts[k], list->item_texts[k]);
                    }
                } else if (j < i && prev2 && p == *prev2) {
                    sighted = true;
                } else if (j > i && (p == next || (parent_next && p == *parent_next) || (child && p == *child))) {
                    sighted = true;
                }
            }
        }
        if (!previous || !sighted) continue;

        Rect rect = c.rect;
        rect.union_rect(previous->rect, false);
        // A trial: the previous item and the title are recognised together, and the previous
        // number must come out again. The trial's items are replaced further down, since the
        // previous item keeps its place in its own list.
        std::vector<TextLine> lines = previous->lines;
        lines.insert(lines.end(), c.text.lines.begin(), c.text.lines.end());
        std::optional<PageObject> joined =
            parse_as_one_list(rect, objects[i].number, objects[i].confidence, std::move(lines), flow_rect, false);
        if (!joined) continue;
        ListObject& list = *joined->get_list();
        if (std::none_of(list.item_infos.begin(), list.item_infos.end(),
                         [&](const ListItemInfo& item) { return number_path(item) == prev; })) {
            continue;
        }
        if (!c.match.matched || c.text.lines.empty()) continue;
        TextObject body = c.text;
        TextObject marker;
        const float marker_right = quarnel::utils::removeListPrefixWithMatcher(body.lines.front(), c.match, marker);
        body.cleanup(false);
        // Removing the number and cleaning up may leave no text; the title then stays unchanged.
        if (body.lines.empty() || body.lines.front().spans.empty()) continue;
        Rect body_rect;
        for (const TextLine& line : body.lines) body_rect.union_rect(line.bbox, false);
        body.rect = body_rect;

        list.rect = c.rect;
        list.list_text = c.text;
        ListItemInfo item;
        // Levels count from zero, so 4.2.3 gets level 2, number 3 and the values 4, 2, 3.
        item.level = static_cast<int32_t>(n) - 1;
        item.number = item.sequence = s.back();
        item.marker_kind = c.match.format;
        item.numbering_values.assign(s.begin(), s.end());
        // The distance from the number to its text, not below zero. From here on the parallel
        // vectors are given exactly one entry apiece, so the trial's other items are gone from all
        // of them together.
        list.marker_offsets = {std::max(body.lines.front().bbox.left - marker_right, 0.0f)};
        list.item_texts = {std::move(body)};
        list.marker_texts = {std::move(marker)};
        list.item_infos = {item};
        list.trailing_blocks = {std::vector<TextObject>{}};
        joined->rect = c.rect;
        set_bookmark(*joined, bookmark_of(objects[i]));
        // Replacing in place keeps the indices valid, so the loop can go on. The new list is
        // visible to later titles: once 3 is converted, it can act as the predecessor of a title
        // 4.
        objects[i] = std::move(*joined);
        changed = true;
    }
    return changed;
}

}  // namespace quarnel::core
