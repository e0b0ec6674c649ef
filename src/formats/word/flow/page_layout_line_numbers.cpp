// Word: margin line numbers. Documents that number every line in the margin reach the page as a
// numbered list, as number-only paragraphs beside the text, or glued to the front of their lines.
// When a page holds a steady column of such numbers, each number is put in front of its line,
// followed by one tab, so that Word shows "N<tab>text" on every line.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "lists/list_utils.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::core {

using olvan::common::CatalogueObject;
using olvan::common::Char;
using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// A candidate margin number with the box it occupies. For a number glued to its text, the box is
// that of the split-off digits where the split yields a valid line, so left and right can be
// compared down the page.
struct DocxLineNumberRow {
    int32_t number = 0;
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    bool preferred = false;  // strong evidence; orders rows that coincide
};

// The page's detected column, which the later passes take as their yardstick. Both number bounds
// are inclusive, and edge must be compared with the side that right_edge names.
struct DocxLineNumberColumn {
    int32_t first_number = 0;
    int32_t last_number = 0;
    float edge = 0.0f;        // median aligned edge of the numbers
    bool right_edge = false;  // aligned on right edges
};

// Names a number-only line by position, not by pointer. The indices hold only while no line is
// erased from any block, so reattach_docx_line_number_rows matches every row before it erases.
struct DetachedRow {
    std::size_t object_index = 0;
    std::size_t line_index = 0;
    int32_t number = 0;
};

// Used both to link neighbouring numbers during detection and to test a box against the finished
// column, so a change here loosens or tightens both.
constexpr float kEdgeTolerance = 12.0f;
// Applied first to the candidates left after duplicates are dropped, then to the longest
// consecutive run. A page whose longest run is 15 numbers is left as it is.
constexpr std::size_t kMinimumColumnRows = 16;

// Detection and the tab rewrite both take their options from here, so a line that counted towards
// the column is matched by the same rules when it is rewritten.
quarnel::utils::NumberingOptions line_number_options() {
    quarnel::utils::NumberingOptions options = quarnel::utils::MakeListNumberingOptions();
    options.absorb_delimiters = true;
    options.require_content = true;
    return options;
}

// The result of iswspace depends on the locale, so the tab, the ideographic space and the no-break
// space are listed by hand. Negative code points are kept away from the cast to wint_t.
bool is_blank_char(int32_t cp) {
    return cp == 0x09 || cp == 0x3000 || cp == 0xA0 || (cp >= 0 && std::iswspace(static_cast<wint_t>(cp)) != 0);
}

float column_edge(const DocxLineNumberColumn& column, const Rect& box) {
    return column.right_edge ? box.right : box.left;
}

// The tolerance is inclusive: with an edge of 72, boxes whose aligned side lies from 60 to 84
// count as on the column.
bool on_column_edge(const DocxLineNumberColumn& column, const Rect& box) {
    return std::fabs(column_edge(column, box) - column.edge) <= kEdgeTolerance;
}

// The number when the whole text, white space aside, is an ASCII decimal number above 0.
std::optional<int> parse_docx_ascii_decimal_token(const std::string& text) {
    // Trimming works on bytes: " 12 " gives 12 and "007" gives 7, while "12." and "1 2" give
    // nothing. The cast to unsigned char is needed because isspace is undefined for negative char
    // values.
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
    if (begin == end) return std::nullopt;
    long long value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after every digit, so value stays far below the limit of long long however long
        // the digit string is.
        if (value > INT32_MAX) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<int>(value);
}

// Rebuilds the box, the count and the text from chars. It must follow any trimming of a span, or
// those three would still describe the removed blanks.
void refresh_span(TextSpan& span) {
    Rect box;
    for (const Char& c : span.chars) box.union_rect(c.box, false);
    span.bbox = box;
    span.char_count = static_cast<int32_t>(span.chars.size());
    quarnel::utils::PDFUtils::set_span_text(span);
}

// Puts the marker's spans in front of the line's text with exactly one tab between them; the
// line then ends with a forced break. False when the line has no text to stand before.
bool prepend_docx_source_marker(TextLine& line, const TextLine& marker) {
    if (marker.spans.empty()) return false;
    std::vector<TextSpan> m = marker.spans;
    // Works backwards from the last span, removing blanks until a span with a visible character is
    // found. Only that span needs a refresh, because the ones emptied on the way are erased below:
    // spans "12" and "  " leave just "12".
    for (std::size_t k = m.size(); k > 0; --k) {
        TextSpan& span = m[k - 1];
        while (!span.chars.empty() && is_blank_char(span.chars.back().unicode)) span.chars.pop_back();
        if (!span.chars.empty()) {
            refresh_span(span);
            break;
        }
    }
    std::erase_if(m, [](const TextSpan& s) { return s.chars.empty(); });
    if (m.empty()) return false;
    // A line of nothing but blanks has no text for the number to stand before: it stays as it is.
    bool has_text = false;
    // This is settled before the line is touched, so a false return leaves it unchanged.
    // reattach_docx_line_number_rows relies on that to keep a number on its own line when it could
    // not be placed.
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) has_text = has_text || !is_blank_char(c.unicode);
    }
    if (!has_text) return false;
    // Strips blanks only up to the first visible character, so that none stand between the tab and
    // the first word. Blanks later in the line are part of the text and stay.
    for (TextSpan& span : line.spans) {
        auto first =
            std::find_if(span.chars.begin(), span.chars.end(), [](const Char& c) { return !is_blank_char(c.unicode); });
        span.chars.erase(span.chars.begin(), first);
        if (!span.chars.empty()) {
            refresh_span(span);
            break;
        }
    }
    // At least one visible character is known to exist by now, so a span survives and front()
    // below is valid.
    std::erase_if(line.spans, [](const TextSpan& s) { return s.chars.empty(); });
    TextSpan& head = line.spans.front();
    // The tab is a flag and a count on the first body span, not a character added to chars.
    head.is_tab = true;
    head.is_ocr = false;
    head.ocr_line_id = 0;
    head.ocr_block_id = 0;
    head.ocr_text.clear();
    head.tab_count = std::max(1, head.tab_count);
    line.is_line_break = true;
    line.spans.insert(line.spans.begin(), m.begin(), m.end());
    // Ordering is by left edge alone. The sort is stable and the marker's spans were inserted
    // first, so a marker span stays ahead of a body span that starts at the same position.
    std::stable_sort(line.spans.begin(), line.spans.end(),
                     [](const TextSpan& a, const TextSpan& b) { return a.bbox.left < b.bbox.left; });
    line.bbox.union_rect(marker.bbox, false);
    return true;
}

// Turns lines into candidates in two ways: a number glued to the front of text, or a line that is
// nothing but a number. Lines that are neither add no row. Rows from list bodies are marked as
// preferred at once.
void append_docx_line_number_rows(const TextObject& text, std::vector<DocxLineNumberRow>& rows, bool from_list_body) {
    const quarnel::utils::NumberingOptions options = line_number_options();
    const std::size_t start = rows.size();
    for (const TextLine& line : text.lines) {
        const std::string s = line.get_text();
        const quarnel::utils::MatchResult m = quarnel::utils::detectBareDecimalNumberingAtLineStart(s, &options);
        int n = 0;
        if (m.matched) {
            n = m.value;
        } else if (const std::optional<int> v = parse_docx_ascii_decimal_token(s)) {
            n = *v;
        } else {
            continue;
        }
        if (n <= 0 || !line.bbox.is_valid()) continue;
        // The line's full box is right when the line is just a number. It is replaced below when
        // text follows the digits.
        DocxLineNumberRow row{n, line.bbox.left, line.bbox.right, line.bbox.top, true};
        if (m.matched) {
            // The prefix is split off a copy, so detection does not alter the page. A line "12 The
            // parties" may run from 72 to 500, and its right edge would say nothing about where
            // the 12 ends.
            TextLine copy = line;
            TextObject marker;
            quarnel::utils::removeListPrefixWithMatcher(copy, m, marker);
            if (const TextLine* l = quarnel::utils::first_valid_text_line(marker)) {
                row.left = l->bbox.left;
                row.right = l->bbox.right;
                row.top = l->bbox.top;
            }
            row.preferred = false;
        }
        if (from_list_body) row.preferred = true;
        rows.push_back(row);
    }
    if (from_list_body) return;
    const std::size_t added = rows.size() - start;
    // A block is strong evidence as a whole only if it has at least 8 lines, each gave a row, and
    // the loop below finds every number one higher and lower on the page than the last. A step
    // from 14 to 16 leaves the flags as they were.
    if (added < 8 || added != text.lines.size()) return;
    for (std::size_t i = start + 1; i < rows.size(); ++i) {
        if (rows[i].number != rows[i - 1].number + 1 || !(rows[i].top > rows[i - 1].top)) return;
    }
    for (std::size_t i = start; i < rows.size(); ++i) rows[i].preferred = true;
}

// Collects candidates from text blocks, list parts and catalogues, finds the longest run of
// consecutive numbers going down the page, then tests its alignment and spacing. Any failed test
// gives nullopt, and the page is then left alone.
std::optional<DocxLineNumberColumn> detect_docx_line_number_column(const std::vector<PageObject>& objects) {
    std::vector<DocxLineNumberRow> rows;
    for (const PageObject& object : objects) {
        if (const ListObject* list = object.get_list()) {
            for (const TextObject& marker : list->marker_texts) append_docx_line_number_rows(marker, rows, false);
            for (const TextObject& body : list->item_texts) append_docx_line_number_rows(body, rows, true);
            for (const auto& blocks : list->trailing_blocks) {
                for (const TextObject& block : blocks) append_docx_line_number_rows(block, rows, true);
            }
        } else if (const TextObject* text = object.get_text()) {
            append_docx_line_number_rows(*text, rows, false);
        } else if (const CatalogueObject* catalogue = object.get_catalogue()) {
            append_docx_line_number_rows(catalogue->region_text, rows, false);
        }
    }
    // The top-to-bottom order lets the chain search look only at earlier rows, and puts copies of
    // the same number next to each other. Where copies coincide exactly, the preferred one comes
    // first and so survives the pass below.
    std::stable_sort(rows.begin(), rows.end(), [](const DocxLineNumberRow& a, const DocxLineNumberRow& b) {
        if (a.top != b.top) return a.top < b.top;
        if (a.left != b.left) return a.left < b.left;
        return a.preferred && !b.preferred;
    });
    std::vector<DocxLineNumberRow> kept;
    // The same printed number can arrive more than once, for instance from a list marker and a
    // list body. Without this pass such copies would count towards the minimum number of rows.
    for (const DocxLineNumberRow& row : rows) {
        if (!kept.empty() && row.number == kept.back().number && std::fabs(row.left - kept.back().left) <= 0.5f &&
            std::fabs(row.top - kept.back().top) <= 0.5f) {
            continue;
        }
        kept.push_back(row);
    }
    if (kept.size() < kMinimumColumnRows) return std::nullopt;

    const std::size_t n = kept.size();
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // length[i] is the longest run ending at row i, and prev[i] is the row before it in that run,
    // or kNone at the start. The search compares every pair of rows, so its cost grows with the
    // square of their count.
    std::vector<std::size_t> length(n, 1), prev(n, kNone);
    std::size_t best = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The linked rows need not be neighbours, so 14, a stray 3 and then 15 still join. The
        // smaller of the left and right shifts is tested, which lets 9 link to 10 whether the
        // column is aligned left or right. On equal lengths the earlier predecessor is kept.
        for (std::size_t j = 0; j < i; ++j) {
            if (kept[j].top < kept[i].top && kept[i].number == kept[j].number + 1 &&
                std::min(std::fabs(kept[i].left - kept[j].left), std::fabs(kept[i].right - kept[j].right)) <=
                    kEdgeTolerance &&
                length[j] + 1 > length[i]) {
                length[i] = length[j] + 1;
                prev[i] = j;
            }
        }
        if (length[i] > length[best]) best = i;
    }
    if (length[best] < kMinimumColumnRows) return std::nullopt;
    std::vector<const DocxLineNumberRow*> chain;
    // The links run from the last number back to the first, so the chain is reversed before
    // pitches are taken. Its numbers rise by exactly one, which is why the first and last suffice
    // to describe the range.
    for (std::size_t i = best; i != kNone; i = prev[i]) chain.push_back(&kept[i]);
    std::reverse(chain.begin(), chain.end());

    std::vector<float> pitches, lefts, rights;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        lefts.push_back(chain[i]->left);
        rights.push_back(chain[i]->right);
        if (i > 0) pitches.push_back(chain[i]->top - chain[i - 1]->top);
    }
    const auto spread = [](const std::vector<float>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *hi - *lo;
    };
    const float left_spread = spread(lefts);
    const float right_spread = spread(rights);
    // Links compare just two rows at a time, so small shifts could add up over a long run. Here
    // the whole run must agree within 2 units on one side: lefts all at 72 pass even if rights
    // vary between 78 and 84.
    if (left_spread > 2.0f && right_spread > 2.0f) return std::nullopt;
    std::vector<float> sorted = pitches;
    std::sort(sorted.begin(), sorted.end());
    // The median, the upper of the two middle values for an even count, keeps a few paragraph gaps
    // from distorting the normal line distance.
    const float m = sorted[sorted.size() / 2];
    if (!(m > 0.0f)) return std::nullopt;
    std::size_t steady = 0;
    for (const float p : pitches) steady += p >= 0.75f * m && p <= 1.25f * m ? 1 : 0;
    // At least half of the distances must lie within a quarter of the median. For a median of 24
    // that means from 18 to 30.
    if (2 * steady < pitches.size()) return std::nullopt;
    // Beyond the majority test, no single distance may be extreme. With a median of 12 the limits
    // are 8.4 and 37, so one or two blank lines between numbers are accepted, but a gap of 40
    // rejects the whole column.
    for (const float p : pitches) {
        if (p < std::max(0.7f * m, 1.0f) || p > 3.0f * m + 1.0f) return std::nullopt;
    }
    DocxLineNumberColumn column;
    column.first_number = chain.front()->number;
    column.last_number = chain.back()->number;
    // The steadier side becomes the column edge, and a tie counts as left. Numbers 1 to 20 set
    // flush right share their right edges, while their lefts shift when the second digit appears.
    column.right_edge = left_spread > right_spread;
    std::vector<float>& edges = column.right_edge ? rights : lefts;
    std::sort(edges.begin(), edges.end());
    column.edge = edges[edges.size() / 2];
    return column;
}

Rect union_of_line_boxes(const TextObject& text) {
    Rect box;
    for (const TextLine& line : text.lines) box.union_rect(line.bbox, false);
    // When the line boxes give no valid union, the last line's box is taken, so the block still
    // gets its position from its own lines.
    if (!box.is_valid() && !text.lines.empty()) box = text.lines.back().bbox;
    return box;
}

// Moves number-only lines beside the text onto the lines they belong to. It collects candidates,
// finds the nearest body line for each, and only then erases the numbers that were placed; a
// number without a partner stays where it was.
void reattach_docx_line_number_rows(std::vector<PageObject>& objects, const DocxLineNumberColumn& column) {
    std::vector<DetachedRow> detached;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TextObject* text = objects[i].get_text();
        if (text == nullptr) continue;
        for (std::size_t k = 0; k < text->lines.size(); ++k) {
            const TextLine& line = text->lines[k];
            const std::optional<int> v = parse_docx_ascii_decimal_token(line.get_text());
            // Both range and position must fit, so a lone 7 elsewhere on the page is not taken for
            // a line number. List markers are not considered here; restore_docx_line_number_lists
            // handles them.
            if (v && *v >= column.first_number && *v <= column.last_number && line.bbox.is_valid() &&
                on_column_edge(column, line.bbox)) {
                detached.push_back({i, k, *v});
            }
        }
    }
    std::vector<std::vector<std::size_t>> removed(objects.size());
    for (const DetachedRow& row : detached) {
        const TextObject* owner = objects[row.object_index].get_text();
        if (owner == nullptr || row.line_index >= owner->lines.size()) continue;
        const TextLine number_line = owner->lines[row.line_index];
        const Rect& nb = number_line.bbox;
        TextLine* best = nullptr;
        TextObject* best_text = nullptr;
        float best_gap = std::numeric_limits<float>::max();
        for (std::size_t j = 0; j < objects.size(); ++j) {
            if (j == row.object_index) continue;
            TextObject* text = objects[j].get_text();
            if (text == nullptr) continue;
            for (TextLine& line : text->lines) {
                const Rect& lb = line.bbox;
                // A line that is itself just a number cannot be a partner. Once a line has
                // received its number its text no longer parses as one, and its box starts at that
                // number, so a second number at the same place fails the gap test.
                if (!lb.is_valid() || parse_docx_ascii_decimal_token(line.get_text())) continue;
                const float overlap = std::min(lb.bottom, nb.bottom) - std::max(lb.top, nb.top);
                if (overlap < std::max(0.5f, 0.35f * std::min(lb.height(), nb.height()))) continue;
                const float gap = lb.left - nb.right;
                // The permitted gap grows with the number's height but stays between 30 and 100: a
                // height of 8 allows 80, a height of 12 allows 100. The nearest line wins, and the
                // first one found wins a tie.
                if (gap > std::clamp(10.0f * nb.height(), 30.0f, 100.0f) || gap < 3.0f || gap >= best_gap) continue;
                best = &line;
                best_text = text;
                best_gap = gap;
            }
        }
        // The number leaves its own line only once it stands in front of its body line.
        if (best == nullptr || !prepend_docx_source_marker(*best, number_line)) continue;
        best_text->rect.union_rect(nb, false);
        removed[row.object_index].push_back(row.line_index);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (removed[i].empty()) continue;
        TextObject* text = objects[i].get_text();
        std::vector<std::size_t>& lines = removed[i];
        // Highest index first, because erasing a line shifts those after it. Removing 7 and then 3
        // hits the right lines; the other order would not.
        std::sort(lines.begin(), lines.end(), std::greater<>());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        for (const std::size_t k : lines) text->lines.erase(text->lines.begin() + static_cast<std::ptrdiff_t>(k));
        if (text->lines.empty()) continue;
        text->rect = union_of_line_boxes(*text);
        objects[i].rect = text->rect;
        text->recompute_source_paint_order();
    }
    // Must come last, since removed is indexed by the objects' positions. It drops number blocks
    // that gave up all their lines, and also text blocks that had none to begin with.
    std::erase_if(objects, [](const PageObject& o) {
        const TextObject* text = o.get_text();
        return text != nullptr && text->lines.empty();
    });
}

// Makes one paragraph out of a list. The list's own text supplies the properties, and its lines
// are replaced by those of the items, with each valid marker put before the first line of its
// body, followed by the trailing blocks.
std::optional<TextObject> restore_docx_line_number_list_text(const ListObject& list) {
    TextObject t = list.list_text;
    t.type = olvan::common::kParagraph;
    t.lines.clear();
    t.inline_images.clear();
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        TextObject body = list.item_texts[i];
        if (body.lines.empty()) continue;
        if (i < list.marker_texts.size()) {
            if (const TextLine* marker = quarnel::utils::first_valid_text_line(list.marker_texts[i])) {
                prepend_docx_source_marker(body.lines.front(), *marker);
            }
        }
        for (TextLine& line : body.lines) t.lines.push_back(std::move(line));
        if (i < list.trailing_blocks.size()) {
            for (const TextObject& block : list.trailing_blocks[i]) {
                t.lines.insert(t.lines.end(), block.lines.begin(), block.lines.end());
            }
        }
    }
    if (t.lines.empty()) return std::nullopt;
    // Trailing blocks were appended item by item, so sorting by position restores the order on the
    // page. It also makes copies of one line neighbours, which the next pass depends on because it
    // compares with the last kept line only.
    std::stable_sort(t.lines.begin(), t.lines.end(), [](const TextLine& a, const TextLine& b) {
        if (a.bbox.top != b.bbox.top) return a.bbox.top < b.bbox.top;
        return a.bbox.left < b.bbox.left;
    });
    std::vector<TextLine> kept;
    for (TextLine& line : t.lines) {
        if (!kept.empty() && line.get_text() == kept.back().get_text() &&
            std::fabs(line.bbox.top - kept.back().bbox.top) <= 0.5f &&
            std::fabs(line.bbox.left - kept.back().bbox.left) <= 0.5f) {
            continue;
        }
        kept.push_back(std::move(line));
    }
    t.lines = std::move(kept);
    Rect box;
    for (const TextLine& line : t.lines) box.union_rect(line.bbox, false);
    t.rect = box;
    t.recompute_source_paint_order();
    return t;
}

// Every marker must fit the column, so one misfit keeps the whole list a list. A marker that reads
// "1." already fails, because the parser accepts nothing but digits and outer white space.
bool is_line_number_list(const ListObject& list, const DocxLineNumberColumn& column) {
    for (std::size_t i = 0; i < list.marker_texts.size(); ++i) {
        const std::optional<int> n = parse_docx_ascii_decimal_token(list.marker_texts[i].get_text(true));
        const TextLine* line = quarnel::utils::first_valid_text_line(list.marker_texts[i]);
        // The bound on item_infos is checked here because the next line indexes it with the
        // marker's position.
        if (!n || line == nullptr || i >= list.item_infos.size()) return false;
        const auto& info = list.item_infos[i];
        if (info.level != 0 || info.marker_kind != olvan::common::kNumFmtDecimal) return false;
        if (*n < column.first_number || *n > column.last_number || !on_column_edge(column, line->bbox)) return false;
    }
    // The restored paragraph starts with its inline images cleared, so a list whose items hold
    // images must stay a list or they would be lost.
    for (const TextObject& body : list.item_texts) {
        if (!body.inline_images.empty()) return false;
    }
    return true;
}

void restore_docx_line_number_lists(std::vector<PageObject>& objects, const DocxLineNumberColumn& column) {
    for (PageObject& object : objects) {
        const ListObject* list = object.get_list();
        // A list without markers has to be excluded here, since is_line_number_list would accept
        // it: its loop would find nothing to object to.
        if (list == nullptr || list->marker_texts.empty() || !is_line_number_list(*list, column)) continue;
        std::optional<TextObject> text = restore_docx_line_number_list_text(*list);
        if (!text) continue;
        // The new paragraph takes over the object's confidence, number and bookmark target, so
        // links into the former list still find their place.
        PageObject paragraph(olvan::common::kParagraph, text->rect, object.confidence, object.number);
        paragraph.is_bookmark_target = object.is_bookmark_target;
        paragraph.bookmark_x = object.bookmark_x;
        paragraph.bookmark_y = object.bookmark_y;
        *paragraph.get_text() = std::move(*text);
        // This ends the life of the list that `list` points to, so the text had to be built
        // beforehand and the pointer must not be used afterwards.
        object = std::move(paragraph);
    }
}

// Lines that begin with a column number followed by white space read number, one tab, text.
void normalize_line_number_tabs(TextObject& text, const DocxLineNumberColumn& column,
                                const quarnel::utils::NumberingOptions& options) {
    bool changed = false;
    for (TextLine& line : text.lines) {
        if (!line.bbox.is_valid()) continue;
        const quarnel::utils::MatchResult m =
            quarnel::utils::detectBareDecimalNumberingAtLineStart(line.get_text(), &options);
        if (!m.matched || m.value < column.first_number || m.value > column.last_number) continue;
        // The split and the new prefix are tried on a copy, which replaces the line only after
        // every check has passed. A failure halfway leaves the original line whole.
        TextLine copy = line;
        TextObject marker;
        quarnel::utils::removeListPrefixWithMatcher(copy, m, marker);
        const TextLine* l = quarnel::utils::first_valid_text_line(marker);
        // The edge can be tested only after the split, because it needs the box of the digits
        // alone. This spares a body line such as "12 months" that starts away from the column.
        if (l == nullptr || copy.spans.empty() || !on_column_edge(column, l->bbox)) continue;
        if (!prepend_docx_source_marker(copy, *l)) continue;
        line = std::move(copy);
        changed = true;
    }
    if (!changed) return;
    Rect box;
    for (const TextLine& line : text.lines) box.union_rect(line.bbox, false);
    text.rect = box;
    text.recompute_source_paint_order();
}

void normalize_docx_integrated_line_number_tabs(std::vector<PageObject>& objects, const DocxLineNumberColumn& column) {
    const quarnel::utils::NumberingOptions options = line_number_options();
    for (PageObject& object : objects) {
        if (TextObject* text = object.get_text()) {
            normalize_line_number_tabs(*text, column, options);
            // Copied even if no line changed here, because reattach_docx_line_number_rows may have
            // widened the text's box without updating the object's.
            object.rect = text->rect;
        } else if (ListObject* list = object.get_list()) {
            // The list's text and its items hold lines of their own, so both are rewritten to keep
            // them in agreement.
            normalize_line_number_tabs(list->list_text, column, options);
            for (TextObject& marker : list->marker_texts) normalize_line_number_tabs(marker, column, options);
            for (TextObject& body : list->item_texts) normalize_line_number_tabs(body, column, options);
            for (auto& blocks : list->trailing_blocks) {
                for (TextObject& block : blocks) normalize_line_number_tabs(block, column, options);
            }
        } else if (CatalogueObject* catalogue = object.get_catalogue()) {
            normalize_line_number_tabs(catalogue->region_text, column, options);
            for (auto& entry : catalogue->entries) normalize_line_number_tabs(entry.text, column, options);
        }
    }
}

}  // namespace

// The column is measured once, on the untouched page, and shared by the three passes. The tab pass
// runs last so that it also covers paragraphs that were lists a moment before.
void WordPageLayout::downgrade_docx_line_number_lists(std::vector<PageObject>& objects) {
    const std::optional<DocxLineNumberColumn> column = detect_docx_line_number_column(objects);
    if (!column) return;
    reattach_docx_line_number_rows(objects, *column);
    restore_docx_line_number_lists(objects, *column);
    normalize_docx_integrated_line_number_tabs(objects, *column);
}

namespace {

// The range from '\t' to '\r' also covers line feed, vertical tab and form feed. Bytes of
// multi-byte UTF-8 characters do not match, so a no-break space is not treated as a blank here.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

Rect union_of_span_boxes(const std::vector<TextSpan>& spans) {
    Rect box;
    for (const TextSpan& span : spans) box.union_rect(span.bbox, false);
    return box;
}

// Unlike the overload that takes a TextObject, this has no fallback box, so callers have to allow
// for an invalid result.
Rect union_of_line_boxes(const std::vector<TextLine>& lines) {
    Rect box;
    for (const TextLine& line : lines) box.union_rect(line.bbox, false);
    return box;
}

// Cuts `number` from the front of `text` (after its leading white space) when the text repeats
// it as a word of its own, with the white space after it.
void cut_repeated_number(std::string& text, const std::string& number) {
    // With the number "12", "12 The" becomes "The" and a lone "12" becomes empty, while "123 The"
    // stays because the match must end at a blank or at the end of the text.
    std::size_t i = 0;
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    if (text.compare(i, number.size(), number) != 0) return;
    std::size_t end = i + number.size();
    if (end < text.size() && !is_ascii_space(text[end])) return;
    while (end < text.size() && is_ascii_space(text[end])) ++end;
    text.erase(0, end);
}

}  // namespace

// Builds the paragraph for one row as number, tab and body, with the formatting of source. Without
// a number line, the body line goes in with its spans and tabs unchanged.
TextObject WordPageLayout::materialize_docx_line_number_paragraph(const TextObject& source, const TextLine& body_line,
                                                                  const TextLine* number_line, const Rect& row_rect,
                                                                  float column_left, float tab_position, bool first_row,
                                                                  bool last_row) {
    TextLine row = body_line;
    if (number_line != nullptr) {
        std::vector<TextSpan> numbers = number_line->spans;
        std::vector<TextSpan> body = row.spans;
        // Tab counts are cleared on both sides before the first body span gets its one, so no
        // earlier tab can push the text past the intended stop.
        for (TextSpan& span : numbers) span.tab_count = 0;
        for (TextSpan& span : body) span.tab_count = 0;
        std::string number;
        for (const TextSpan& span : numbers) {
            for (const char c : span.text) {
                if (!is_ascii_space(c)) number.push_back(c);
            }
        }
        if (!body.empty()) {
            // The body's text may still begin with the same number; left in, the row would show it
            // twice, once before the tab and once after.
            if (!number.empty()) cut_repeated_number(body.front().text, number);
            body.front().tab_count = 1;
        }
        numbers.insert(numbers.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
        row.spans = std::move(numbers);
        row.bbox = union_of_span_boxes(row.spans);
    }
    TextObject out = source;
    out.lines.clear();
    out.lines.push_back(std::move(row));
    out.horizontal_alignment = olvan::common::kAlignLeft;
    out.first_line_indent = 0.0f;
    out.hanging_indent = 0.0f;
    out.tab_stops.insert(tab_position);
    out.rect = union_of_line_boxes(out.lines);
    // The indent starts from the row or from the line itself, whichever lies further left, and
    // does not go below zero. With a row at 80, a line at 74 and the column at 60 it is 14.
    float x = row_rect.left;
    if (out.rect.is_valid() && out.rect.left <= x) x = out.rect.left;
    out.left_indent = std::max(0.0f, x - column_left);
    // Rows split from one paragraph must not each bring its outer spacing, so just the first keeps
    // the space before and just the last keeps the space after.
    if (!first_row) out.space_before = 0.0f;
    if (!last_row) out.space_after = 0.0f;
    out.recompute_source_paint_order();
    return out;
}

// Makes a number for a row that has none of its own: the look comes from the template's first
// span, the line box from geometry_line. A template without spans yields a line without spans.
TextLine WordPageLayout::materialize_docx_inferred_line_number(const TextLine& template_line,
                                                               const TextLine& geometry_line, int number) {
    TextLine out = template_line;
    out.bbox = geometry_line.bbox;
    if (out.spans.empty()) return out;
    out.spans.resize(1);
    TextSpan& span = out.spans.front();
    span.text = std::to_string(number);
    span.tab_count = 0;
    // The number stands on its row: its box moves down (or up) with the row.
    if (template_line.bbox.is_valid() && geometry_line.bbox.is_valid()) {
        // Only the vertical position shifts, so the number keeps its place across the page. With a
        // template top of 100 and a row top of 124, boxes and character origins move down by 24.
        const float dy = geometry_line.bbox.top - template_line.bbox.top;
        if (span.bbox.is_valid()) {
            span.bbox.top += dy;
            span.bbox.bottom += dy;
        }
        for (Char& c : span.chars) {
            c.box.top += dy;
            c.box.bottom += dy;
            c.origin.y += dy;
        }
    }
    return out;
}

// Joins a label and its body into one paragraph with a hanging indent. Both need a first line with
// at least one span, otherwise nullopt is returned; the front() calls below depend on that check.
std::optional<TextObject> WordPageLayout::materialize_docx_hanging_pair(const PageObject& marker,
                                                                        const PageObject& body, float column_left,
                                                                        float hanging, float tab_position) {
    const TextObject* label = marker.get_text();
    const TextObject* text = body.get_text();
    if (label == nullptr || text == nullptr || label->lines.empty() || text->lines.empty() ||
        label->lines.front().spans.empty() || text->lines.front().spans.empty()) {
        return std::nullopt;
    }
    const Rect& label_box = label->lines.front().bbox;
    const float x0 = label_box.is_valid() ? label_box.left : marker.rect.left;
    TextObject out = *text;
    TextLine& first = out.lines.front();
    std::vector<TextSpan> spans = label->lines.front().spans;
    // One tab is added to the count already there, so a body that began with a tab keeps it after
    // the one that separates it from the label.
    first.spans.front().tab_count += 1;
    spans.insert(spans.end(), std::make_move_iterator(first.spans.begin()), std::make_move_iterator(first.spans.end()));
    first.spans = std::move(spans);
    first.bbox = union_of_span_boxes(first.spans);
    out.left_indent = std::max(0.0f, x0 - column_left);
    out.first_line_indent = 0.0f;
    out.hanging_indent = hanging;
    out.tab_stops.insert(tab_position);
    out.rect = union_of_line_boxes(out.lines);
    out.recompute_source_paint_order();
    // A link target on the label (a numbered clause's anchor) stays with the paragraph it heads.
    if (!out.is_bookmark_target && marker.is_bookmark_target) {
        // Reached only if the body is no target itself; a target of its own takes precedence over
        // the label's.
        out.is_bookmark_target = true;
        out.bookmark_x = marker.bookmark_x;
        out.bookmark_y = marker.bookmark_y;
    }
    return out;
}

// Puts the spans of the prefix's first line directly before the body's first line and adds no tab.
// If either side has nothing to join, the body is returned unchanged.
TextObject WordPageLayout::materialize_docx_prefixed_list_body(const TextObject& body, const TextObject& prefix) {
    TextObject out = body;
    if (out.lines.empty() || prefix.lines.empty() || prefix.lines.front().spans.empty()) return out;
    TextLine& first = out.lines.front();
    std::vector<TextSpan> spans = prefix.lines.front().spans;
    spans.insert(spans.end(), std::make_move_iterator(first.spans.begin()), std::make_move_iterator(first.spans.end()));
    first.spans = std::move(spans);
    first.bbox = union_of_span_boxes(first.spans);
    out.rect = union_of_line_boxes(out.lines);
    return out;
}

}  // namespace quarnel::core
