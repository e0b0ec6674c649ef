// Index and contents regions set in columns (Word). Such a region reads column by column: its
// entries are short, many take one line, and where entries of neighbouring columns begin and end
// at different heights the column structure seems to change from line to line. The sweep of the
// section builder would cut it into a stack of thin bands of two, three or four columns, whose
// entries Word then interleaves. The columns are told here by their gutters instead: x ranges
// that no text crosses over the whole height of the region.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "composition/page_layout.h"
#include "composition/text_object_merges.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;

namespace {

// A gutter is at least this wide, and a column at least this.
constexpr int kMinGutterWidth = 6;
constexpr int kMinColumnWidth = 40;
constexpr std::size_t kMaxColumns = 6;
// An entry ending in a page number ends within this of its column's right edge.
constexpr float kAlignedEndTolerance = 4.0f;
// Shares of the entries that end in a number, and of those that end flush right.
constexpr float kMinNumberedShare = 0.3f;
constexpr float kMinAlignedShare = 0.6f;
// Entries (lines within one column) each column needs at least.
constexpr std::size_t kMinEntriesPerColumn = 4;

// A word edge this close to a gutter's side stands at it (gutters are found in whole points).
constexpr float kEdgeTolerance = 1.5f;
// Glyphs further apart than this belong to two words.
constexpr float kWordGap = 3.0f;

// A box that takes part in the gutter search: a word of a text line, or the whole of an object
// without lines. `line` is -1 for a whole object.
struct Piece {
    Rect box;
    std::size_t object = 0;
    int line = -1;
    // The last char of the word, 0 when none.
    std::int32_t last_char = 0;
};

bool is_blank(std::int32_t cp) { return quarnel::utils::is_blank_code_point(cp); }

// The texts whose lines an object shows: its own text, the lines a list was read from, or the
// entries of a contents block (and the region it was read from, while it has lines).
std::vector<const TextObject*> texts_of(const PageObject& o) {
    if (const TextObject* text = o.get_text()) return {text};
    // A list read in an index (page numbers opening a line look like item numbers) by the lines
    // it was read from.
    if (const auto* list = o.get_list()) {
        if (!list->list_text.lines.empty()) return {&list->list_text};
        std::vector<const TextObject*> out;
        for (const auto* group : {&list->marker_texts, &list->item_texts}) {
            for (const TextObject& t : *group) out.push_back(&t);
        }
        return out;
    }
    std::vector<const TextObject*> out;
    if (const auto* contents = o.get_catalogue()) {
        if (!contents->region_text.lines.empty()) out.push_back(&contents->region_text);
        for (const auto& entry : contents->entries) out.push_back(&entry.text);
    }
    return out;
}

std::size_t line_count(const PageObject& o) {
    std::size_t n = 0;
    for (const TextObject* t : texts_of(o)) n += t->lines.size();
    return n;
}

bool takes_part(const PageObject& o) {
    if (!o.rect.is_valid()) return false;
    if (o.type == olvan::common::kHeader || o.type == olvan::common::kFooter) return false;
    if (o.get_image() != nullptr) return false;
    if (const TextObject* text = o.get_text()) {
        if (std::fabs(text->text_angle) > olvan::common::kAngleTolerance) return false;
    }
    return true;
}

// A box within the region (a point of slack on each side).
bool lies_in(const Rect& r, const Rect& region) {
    return r.top >= region.top - 1.0f && r.bottom <= region.bottom + 1.0f && r.left >= region.left - 1.0f &&
           r.right <= region.right + 1.0f;
}

std::vector<Piece> collect_pieces(const std::vector<PageObject>& objects) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const PageObject& o = objects[i];
        if (!takes_part(o)) continue;
        if (line_count(o) == 0) {
            pieces.push_back({o.rect, i, -1, 0});
            continue;
        }
        // Words, not spans: a span may run on over a gutter into the next column's entry.
        int l = 0;
        for (const TextObject* text : texts_of(o)) {
            for (const TextLine& line : text->lines) {
                for (const auto& span : line.spans) {
                    Piece word{Rect(), i, l, 0};
                    auto flush = [&]() {
                        if (word.box.is_valid()) pieces.push_back(word);
                        word.box = Rect();
                        word.last_char = 0;
                    };
                    for (const auto& c : span.chars) {
                        if (is_blank(c.unicode) || !c.box.is_valid()) {
                            flush();
                            continue;
                        }
                        const float gap = c.box.left - word.box.right;
                        if (word.box.is_valid() && gap > kWordGap) flush();
                        word.box.union_rect(c.box, false);
                        word.last_char = c.unicode;
                    }
                    flush();
                }
                ++l;
            }
        }
    }
    return pieces;
}

// Runs of x (whole points, inside [lo, hi]) where at most `allowed` pieces stand, at least
// kMinGutterWidth wide, with text on both sides.
std::vector<std::pair<int, int>> find_gutters(const std::vector<Piece>& pieces, std::size_t allowed) {
    if (pieces.empty()) return {};
    float lo_f = pieces.front().box.left;
    float hi_f = pieces.front().box.right;
    for (const Piece& p : pieces) {
        lo_f = std::min(lo_f, p.box.left);
        hi_f = std::max(hi_f, p.box.right);
    }
    const int lo = static_cast<int>(std::floor(lo_f));
    const int hi = static_cast<int>(std::ceil(hi_f));
    if (hi - lo < 2 * kMinColumnWidth || hi - lo > 20000) return {};
    std::vector<int> cover(static_cast<std::size_t>(hi - lo + 2), 0);
    for (const Piece& p : pieces) {
        // A point x is covered when the box reaches over [x, x + 1].
        const int a = static_cast<int>(std::floor(p.box.left)) - lo;
        const int b = static_cast<int>(std::ceil(p.box.right)) - lo;
        cover[static_cast<std::size_t>(a)] += 1;
        cover[static_cast<std::size_t>(b)] -= 1;
    }
    std::vector<std::pair<int, int>> gutters;
    int running = 0;
    int start = -1;
    for (int x = 0; x <= hi - lo; ++x) {
        running += cover[static_cast<std::size_t>(x)];
        const bool open = static_cast<std::size_t>(running) <= allowed;
        if (open && start < 0) start = x;
        if (!open && start >= 0) {
            if (start > 0 && x - start >= kMinGutterWidth) gutters.emplace_back(lo + start, lo + x);
            start = -1;
        }
    }
    return gutters;
}

// A box runs over a gutter when it covers the gutter's middle: a word that begins a point
// early still stands in its column.
bool crosses(const Rect& box, const std::pair<int, int>& g) {
    const float mid = 0.5f * static_cast<float>(g.first + g.second);
    return box.left < mid && box.right > mid;
}

std::size_t column_of(float x, const std::vector<std::pair<int, int>>& gutters) {
    std::size_t c = 0;
    while (c < gutters.size() && x > 0.5f * static_cast<float>(gutters[c].first + gutters[c].second)) ++c;
    return c;
}

// The pieces of the tallest stretch of the page that no piece running over a gutter crosses.
std::vector<Piece> widest_unbridged_stretch(const std::vector<Piece>& pieces,
                                            const std::vector<std::pair<int, int>>& gutters) {
    std::vector<std::pair<float, float>> bridges;
    for (const Piece& p : pieces) {
        if (std::any_of(gutters.begin(), gutters.end(), [&](const auto& g) { return crosses(p.box, g); })) {
            bridges.emplace_back(p.box.top, p.box.bottom);
        }
    }
    // A line of words parted by no more than a word space runs over a gutter too, when the
    // space falls in it (a heading above the columns).
    std::map<std::pair<std::size_t, int>, std::vector<const Piece*>> lines;
    for (const Piece& p : pieces) {
        if (p.line >= 0) lines[{p.object, p.line}].push_back(&p);
    }
    for (auto& [key, words] : lines) {
        std::sort(words.begin(), words.end(), [](const Piece* a, const Piece* b) { return a->box.left < b->box.left; });
        for (std::size_t i = 1; i < words.size(); ++i) {
            const Rect& a = words[i - 1]->box;
            const Rect& b = words[i]->box;
            if (b.left - a.right >= static_cast<float>(kMinGutterWidth)) continue;
            const Rect joined(a.left, std::min(a.top, b.top), b.right, std::max(a.bottom, b.bottom));
            if (std::any_of(gutters.begin(), gutters.end(), [&](const auto& g) { return crosses(joined, g); })) {
                bridges.emplace_back(joined.top, joined.bottom);
            }
        }
    }
    std::sort(bridges.begin(), bridges.end());
    // The stretches between the bridges, each as (top, bottom).
    std::vector<std::pair<float, float>> stretches;
    float top = -1e30f;
    for (const auto& b : bridges) {
        if (b.first > top) stretches.emplace_back(top, b.first);
        top = std::max(top, b.second);
    }
    stretches.emplace_back(top, 1e30f);
    std::vector<Piece> best;
    for (const auto& s : stretches) {
        std::vector<Piece> inside;
        for (const Piece& p : pieces) {
            if (p.box.top >= s.first && p.box.bottom <= s.second) inside.push_back(p);
        }
        if (inside.size() > best.size()) best = std::move(inside);
    }
    return best;
}

TextObject* own_lines(PageObject& o) {
    if (TextObject* text = o.get_text()) return text;
    return &o.get_catalogue()->region_text;
}

// A contents block whose entries stand in several columns becomes one block per column, each
// with the entries whose line stands there.
void split_contents_at_gutters(PageObject& o, const std::vector<std::pair<int, int>>& gutters,
                               std::vector<PageObject>& out) {
    auto* contents = o.get_catalogue();
    std::vector<std::size_t> column(contents->entries.size());
    bool several = false;
    for (std::size_t e = 0; e < contents->entries.size(); ++e) {
        column[e] = column_of(contents->entries[e].text.rect.center_x(), gutters);
        several = several || column[e] != column.front();
    }
    if (!several) {
        out.push_back(std::move(o));
        return;
    }
    for (std::size_t c = 0; c <= gutters.size(); ++c) {
        if (std::find(column.begin(), column.end(), c) == column.end()) continue;
        PageObject piece(o.type, o.rect, o.confidence, o.number);
        auto part = std::make_unique<olvan::common::CatalogueObject>(*contents);
        part->entries.clear();
        Rect box;
        for (std::size_t e = 0; e < contents->entries.size(); ++e) {
            if (column[e] != c) continue;
            box.union_rect(contents->entries[e].text.rect, false);
            part->entries.push_back(contents->entries[e]);
        }
        part->rect = box;
        piece.rect = box;
        piece.content = std::move(part);
        out.push_back(std::move(piece));
    }
}

// Whether the line of an entry of a contents block holds glyphs of two columns (the lines of
// the entries of neighbouring columns read as one entry).
bool an_entry_spans_a_gutter(const olvan::common::CatalogueObject& contents,
                             const std::vector<std::pair<int, int>>& gutters) {
    for (const auto& entry : contents.entries) {
        for (const TextLine& line : entry.text.lines) {
            std::size_t first = gutters.size() + 1;
            for (const auto& span : line.spans) {
                for (const auto& c : span.chars) {
                    if (is_blank(c.unicode) || !c.box.is_valid()) continue;
                    const std::size_t col = column_of(c.box.center_x(), gutters);
                    if (first > gutters.size()) first = col;
                    if (col != first) return true;
                }
            }
        }
    }
    return false;
}

// The block as one text of the lines of its entries.
PageObject text_of_entries(const PageObject& o) {
    auto text = std::make_unique<TextObject>();
    for (const auto& entry : o.get_catalogue()->entries) {
        TextObject lines = entry.text;
        text->merge(&lines, false);
    }
    text->cleanup();
    PageObject out(olvan::common::kParagraph, text->rect.is_valid() ? text->rect : o.rect, o.confidence, o.number);
    out.content = std::move(text);
    return out;
}

// A list read in the region (page numbers opening a line look like item numbers) as one text of
// the lines it was read from, or of its markers and items when it keeps no source lines.
PageObject text_of_list(const PageObject& o) {
    const auto* list = o.get_list();
    auto text = std::make_unique<TextObject>();
    if (!list->list_text.lines.empty()) {
        *text = list->list_text;
    } else {
        for (std::size_t i = 0; i < std::max(list->marker_texts.size(), list->item_texts.size()); ++i) {
            for (const auto* group : {&list->marker_texts, &list->item_texts}) {
                if (i >= group->size()) continue;
                TextObject lines = (*group)[i];
                lines.cleanup();
                text->merge(&lines, true);
            }
        }
    }
    text->cleanup();
    text->type = olvan::common::kParagraph;
    PageObject out(olvan::common::kParagraph, text->rect.is_valid() ? text->rect : o.rect, o.confidence, o.number);
    out.content = std::move(text);
    return out;
}

bool shares_a_row(const TextObject& a, const TextObject& b) {
    for (const TextLine& x : a.lines) {
        for (const TextLine& y : b.lines) {
            if (!x.bbox.is_valid() || !y.bbox.is_valid()) continue;
            const float overlap = std::min(x.bbox.bottom, y.bbox.bottom) - std::max(x.bbox.top, y.bbox.top);
            const float height = std::min(x.bbox.bottom - x.bbox.top, y.bbox.bottom - y.bbox.top);
            if (height > 0.0f && overlap >= 0.5f * height) return true;
        }
    }
    return false;
}

// The height of a span's glyphs at their own size: the largest ascent less descent of its
// visible chars, 0 when none.
float glyph_height(const olvan::common::TextSpan& span) {
    float h = 0.0f;
    for (const auto& c : span.chars) {
        if (is_blank(c.unicode) || !c.box.is_valid()) continue;
        const float g = c.ascent - c.descent;
        if (std::isfinite(g)) h = std::max(h, g);
    }
    return h;
}

// Per PDF font, the font size that goes with a point of glyph height, read from the spans of the
// region that are not raised (the ratio is the font's own, whatever size it is set at).
std::map<std::string, float> size_per_glyph_height(const std::vector<PageObject>& objects, const Rect& region) {
    std::map<std::string, float> out;
    for (const PageObject& o : objects) {
        if (!takes_part(o) || !lies_in(o.rect, region)) continue;
        for (const TextObject* text : texts_of(o)) {
            for (const TextLine& line : text->lines) {
                for (const auto& span : line.spans) {
                    if (span.style.superscript || span.style.subscript || span.source_font_identity.empty()) continue;
                    const float h = glyph_height(span);
                    if (h > 0.0f && span.style.font_size > 0.0f && std::isfinite(span.style.font_size))
                        out.emplace(span.source_font_identity, span.style.font_size / h);
                }
            }
        }
    }
    return out;
}

// A run read as raised beside a taller run of another column (a letter heading beside an entry
// read as one line with it) took that run's size. Once the line is cut at the gutter, a raised run
// that no longer stands above the middle of its column's part of the line is set on it again, at
// its own size.
void lower_runs_raised_across_a_gutter(TextLine& line, const std::map<std::string, float>& sizes) {
    if (!line.bbox.is_valid()) return;
    const float centre = line.bbox.center_y();
    const float height = line.bbox.height();
    for (auto& span : line.spans) {
        if (!span.style.superscript || !span.bbox.is_valid()) continue;
        if (span.bbox.center_y() < centre - height / 5.0f) continue;
        const auto it = sizes.find(span.source_font_identity);
        const float h = glyph_height(span);
        if (it == sizes.end() || !(h > 0.0f)) continue;
        const float size = it->second * h;
        if (!(size > 0.0f) || !std::isfinite(size)) continue;
        span.style.superscript = false;
        span.style.font_size = size;
    }
}

void lower_raised_runs(std::vector<PageObject>& objects, const PageLayout::IndexColumnRegion& region,
                       const std::map<std::string, float>& sizes) {
    for (PageObject& o : objects) {
        if (!takes_part(o) || !lies_in(o.rect, region.rect)) continue;
        for (const TextObject* text : texts_of(o)) {
            // The texts are this object's own, reached through its content.
            for (TextLine& line : const_cast<TextObject*>(text)->lines) lower_runs_raised_across_a_gutter(line, sizes);
        }
    }
}

// In one column of the region, text objects that share a row are parts of the same entries (a
// title, its leader, its page numbers, read as blocks of their own): they become one text, so
// that each row stays one line of its column.
void join_row_parts(std::vector<PageObject>& objects, const PageLayout::IndexColumnRegion& region,
                    const std::vector<std::pair<int, int>>& gutters) {
    const std::size_t n = objects.size();
    std::vector<std::size_t> root(n);
    for (std::size_t i = 0; i < n; ++i) root[i] = i;
    auto find = [&](std::size_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    auto member = [&](const PageObject& o) {
        return o.get_text() != nullptr && takes_part(o) && o.rect.top >= region.rect.top - 1.0f &&
               o.rect.bottom <= region.rect.bottom + 1.0f && o.rect.left >= region.rect.left - 1.0f &&
               o.rect.right <= region.rect.right + 1.0f;
    };
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!member(objects[i])) continue;
        const std::size_t ci = column_of(objects[i].rect.center_x(), gutters);
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!member(objects[j]) || column_of(objects[j].rect.center_x(), gutters) != ci) continue;
            if (objects[i].rect.bottom <= objects[j].rect.top || objects[j].rect.bottom <= objects[i].rect.top)
                continue;
            if (!shares_a_row(*objects[i].get_text(), *objects[j].get_text())) continue;
            const std::size_t a = find(i);
            const std::size_t b = find(j);
            if (a != b) {
                root[std::max(a, b)] = std::min(a, b);
                any = true;
            }
        }
    }
    if (!any) return;
    std::vector<bool> gone(n, false);
    std::vector<bool> grown(n, false);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t r = find(j);
        if (r == j) continue;
        TextObject* base = objects[r].get_text();
        base->merge(objects[j].get_text(), true);
        // A row joined from parts is an entry, whatever the parts were read as (a title in bold
        // beside its leader and numbers): it must not be written as a heading.
        if (objects[j].type == olvan::common::kParagraph || objects[r].type == olvan::common::kTitle) {
            objects[r].type = olvan::common::kParagraph;
            base->type = olvan::common::kParagraph;
        }
        gone[j] = true;
        grown[r] = true;
    }
    std::vector<PageObject> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (gone[i]) continue;
        if (grown[i]) {
            if (TextObject* text = objects[i].get_text(); text != nullptr && text->rect.is_valid()) {
                text->cleanup();
                objects[i].rect = text->rect;
            }
        }
        kept.push_back(std::move(objects[i]));
    }
    objects = std::move(kept);
}

// The gutters that part columns. A column's lines start at its left edge and its page numbers
// end at its right edge, so a gutter has many word edges on both of its sides, while a gap
// between short titles and their numbers inside a column has ragged ones. Gutters are taken
// with the most edges first (the widest first among equals), each while every column stays
// wide enough for entries.
std::vector<std::pair<int, int>> column_gutters(const std::vector<Piece>& pieces,
                                                std::vector<std::pair<int, int>> gutters) {
    if (pieces.empty() || gutters.empty()) return {};
    float lo = pieces.front().box.left;
    float hi = pieces.front().box.right;
    for (const Piece& p : pieces) {
        lo = std::min(lo, p.box.left);
        hi = std::max(hi, p.box.right);
    }
    auto edges = [&](const std::pair<int, int>& g) {
        std::size_t n = 0;
        for (const Piece& p : pieces) {
            if (std::fabs(p.box.left - static_cast<float>(g.second)) <= kEdgeTolerance ||
                std::fabs(p.box.right - static_cast<float>(g.first)) <= kEdgeTolerance)
                ++n;
        }
        return n;
    };
    std::vector<std::pair<std::size_t, std::pair<int, int>>> ranked;
    for (const auto& g : gutters) ranked.emplace_back(edges(g), g);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.second - a.second.first > b.second.second - b.second.first;
    });
    gutters.clear();
    for (const auto& r : ranked) gutters.push_back(r.second);
    std::vector<std::pair<int, int>> kept;
    for (const auto& g : gutters) {
        std::vector<std::pair<int, int>> trial = kept;
        trial.push_back(g);
        std::sort(trial.begin(), trial.end());
        bool wide = true;
        float left = lo;
        for (std::size_t i = 0; i <= trial.size(); ++i) {
            const float right = i < trial.size() ? static_cast<float>(trial[i].first) : hi;
            if (right - left < static_cast<float>(kMinColumnWidth)) wide = false;
            if (i < trial.size()) left = static_cast<float>(trial[i].second);
        }
        if (wide) kept = std::move(trial);
    }
    return kept;
}

// Whether `next` starts another entry after `line`: `line` ends with a leader and its page
// number, or it ends in a number and `next` does not hang indented under it (an entry's run-on
// numbers stand indented under its title).
bool ends_an_entry(const TextLine& line, const TextLine& next) {
    if (quarnel::utils::ends_with_leader_and_page_number(line)) return true;
    const std::wstring t = line.get_wtext();
    const std::size_t last = t.find_last_not_of(L" \t\u00a0");
    if (last == std::wstring::npos) return false;
    if (t[last] < L'0' || t[last] > L'9') {
        // A line without numbers before a whole entry of its own (title, leader and numbers) is
        // a letter heading or a headword over its sub-entries, unless it ends in leader dots
        // that the next line carries on.
        std::size_t dots = 0;
        for (std::size_t i = last + 1; i-- > 0 && (t[i] == L'.' || t[i] == L' ' || t[i] == 0xA0);) dots += t[i] == L'.';
        return dots < 2 && quarnel::utils::ends_with_leader_and_page_number(next);
    }
    if (!line.bbox.is_valid() || !next.bbox.is_valid()) return false;
    return next.bbox.left <= line.bbox.left + kEdgeTolerance;
}

// In the region, a text whose line ends an entry with its page number and goes on with more
// lines holds several entries: it is cut after each such line, so that every entry is a
// paragraph of its own and the flow does not run the next entry on after the page number. A line
// ending in a comma or a dash leaves its entry open for the numbers on the next line.
void split_finished_entries(std::vector<PageObject>& objects, const PageLayout::IndexColumnRegion& region) {
    std::vector<PageObject> out;
    out.reserve(objects.size());
    for (PageObject& o : objects) {
        TextObject* text = o.get_text();
        const bool inside = text != nullptr && takes_part(o) && o.rect.top >= region.rect.top - 1.0f &&
                            o.rect.bottom <= region.rect.bottom + 1.0f && o.rect.left >= region.rect.left - 1.0f &&
                            o.rect.right <= region.rect.right + 1.0f;
        std::vector<std::size_t> ends;
        if (inside) {
            for (std::size_t l = 0; l + 1 < text->lines.size(); ++l) {
                if (ends_an_entry(text->lines[l], text->lines[l + 1])) ends.push_back(l + 1);
            }
        }
        if (ends.empty()) {
            out.push_back(std::move(o));
            continue;
        }
        ends.push_back(text->lines.size());
        std::size_t begin = 0;
        for (const std::size_t end : ends) {
            PageObject piece = o;
            TextObject* part = piece.get_text();
            part->lines.assign(text->lines.begin() + static_cast<std::ptrdiff_t>(begin),
                               text->lines.begin() + static_cast<std::ptrdiff_t>(end));
            part->cleanup();
            if (part->rect.is_valid()) piece.rect = part->rect;
            out.push_back(std::move(piece));
            begin = end;
        }
    }
    objects = std::move(out);
}

// Whether the line ends in page numbers after leader dots: the numbers may run on over the next
// line after a comma or a dash.
bool has_leader_before_page_numbers(const TextLine& line) {
    const std::wstring t = line.get_wtext();
    std::size_t i = t.size();
    while (i > 0 && (t[i - 1] == L' ' || t[i - 1] == 0xA0 || t[i - 1] == L'\t')) --i;
    bool digit = false;
    while (i > 0 && ((t[i - 1] >= L'0' && t[i - 1] <= L'9') || t[i - 1] == L',' || t[i - 1] == L'-' ||
                     t[i - 1] == 0x2013 || t[i - 1] == L' ' || t[i - 1] == 0xA0)) {
        digit = digit || (t[i - 1] >= L'0' && t[i - 1] <= L'9');
        --i;
    }
    if (!digit) return false;
    int dots = 0;
    for (; i > 0; --i) {
        const wchar_t c = t[i - 1];
        if (c == L'.') {
            ++dots;
        } else if (c == 0x2026) {
            dots += 3;
        } else if (c != L' ' && c != 0xA0) {
            break;
        }
    }
    return dots >= 2;
}

// The leader of an entry whose last dot stands in span `last`: its first dot, set apart from
// the title by a gap without a blank, gets a blank before it (else Word glues the dots to the
// title). A dot that touches the glyph before it is the title's own.
void part_leader_from_title(TextLine& line, std::size_t last) {
    // Walk back from the last dot over dots and blanks to the leader's first dot.
    std::size_t s = last;
    std::size_t c = line.spans[s].chars.size();
    std::size_t first_s = line.spans.size();
    std::size_t first_c = 0;
    const olvan::common::Char* before = nullptr;
    while (true) {
        if (c == 0) {
            if (s == 0) break;
            --s;
            c = line.spans[s].chars.size();
            continue;
        }
        const auto& ch = line.spans[s].chars[c - 1];
        if (ch.unicode == L'.' || ch.unicode == 0x2026) {
            first_s = s;
            first_c = c - 1;
        } else if (!is_blank(ch.unicode) && ch.box.is_valid()) {
            before = &ch;
            break;
        }
        --c;
    }
    if (before == nullptr || first_s == line.spans.size()) return;
    const auto& dot = line.spans[first_s].chars[first_c];
    if (!dot.box.is_valid() || dot.box.left - before->box.right < 1.0f) return;
    // A blank between the title and the leader already parts them.
    bool blank = false;
    for (std::size_t k = 0; k < line.spans.size() && !blank; ++k) {
        for (const auto& ch : line.spans[k].chars) {
            if (is_blank(ch.unicode) && ch.box.is_valid() && ch.box.left >= before->box.right - 0.5f &&
                ch.box.right <= dot.box.left + 0.5f)
                blank = true;
        }
    }
    if (blank) return;
    // A blank, not a tab: a title that sets wider than in the source runs past a tab stop at the
    // leader and throws the leader onto the numbers' stop, past the line's end.
    olvan::common::Char space = dot;
    space.unicode = L' ';
    space.char_code = L' ';
    space.is_generated_space = false;
    space.box = Rect(before->box.right, dot.box.top, dot.box.left, dot.box.bottom);
    space.origin.x = before->box.right;
    auto& chars = line.spans[first_s].chars;
    chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(first_c), space);
    line.spans[first_s].rebuild_text();
}

// In the region, the page numbers after an entry's leader start at a tab of their own: they
// stand where the source sets them (flush with the column's right edge), not run on after the
// last leader dot in a font of other widths. A span holding both the leader and its numbers is
// cut between them.
void tab_page_numbers_after_leaders(std::vector<PageObject>& objects, const PageLayout::IndexColumnRegion& region) {
    for (PageObject& o : objects) {
        TextObject* text = o.get_text();
        if (text == nullptr || !takes_part(o) || o.rect.top < region.rect.top - 1.0f ||
            o.rect.bottom > region.rect.bottom + 1.0f || o.rect.left < region.rect.left - 1.0f ||
            o.rect.right > region.rect.right + 1.0f)
            continue;
        for (TextLine& line : text->lines) {
            if (!has_leader_before_page_numbers(line)) continue;
            // The last leader dot, then the first glyph after it.
            std::size_t dot_span = line.spans.size();
            std::size_t dot_char = 0;
            for (std::size_t s = 0; s < line.spans.size(); ++s) {
                const auto& chars = line.spans[s].chars;
                for (std::size_t c = 0; c < chars.size(); ++c) {
                    if ((chars[c].unicode == L'.' || chars[c].unicode == 0x2026) && chars[c].box.is_valid()) {
                        dot_span = s;
                        dot_char = c;
                    }
                }
            }
            if (dot_span == line.spans.size()) continue;
            std::size_t s = dot_span;
            std::size_t c = dot_char + 1;
            while (s < line.spans.size()) {
                const auto& chars = line.spans[s].chars;
                while (c < chars.size() && (is_blank(chars[c].unicode) || !chars[c].box.is_valid())) ++c;
                if (c < chars.size()) break;
                ++s;
                c = 0;
            }
            if (s >= line.spans.size()) continue;
            const auto& first = line.spans[s].chars[c];
            if (first.unicode < L'0' || first.unicode > L'9') continue;
            if (c > 0) {
                const Rect& before = line.spans[s].chars[c - 1].box;
                const float x = before.is_valid() ? 0.5f * (before.right + first.box.left) : first.box.left;
                std::vector<olvan::common::TextSpan> parts = line.spans[s].split_at_glyph_boundary(x);
                if (parts.size() != 2) continue;
                for (auto& part : parts) {
                    part.cleanup();
                    part.rebuild_text();
                }
                line.spans[s] = std::move(parts[0]);
                line.spans.insert(line.spans.begin() + static_cast<std::ptrdiff_t>(s) + 1, std::move(parts[1]));
                ++s;
            }
            if (s == 0) continue;
            line.spans[s].is_tab = true;
            line.spans[s].tab_count = std::max(line.spans[s].tab_count, 1);
            part_leader_from_title(line, dot_span);
        }
    }
}

}  // namespace

std::optional<PageLayout::IndexColumnRegion> PageLayout::find_index_column_region(
    const std::vector<PageObject>& objects) {
    const std::vector<Piece> all = collect_pieces(objects);
    if (all.size() < 2 * kMinEntriesPerColumn) return std::nullopt;
    // First guess: gutters that only a few pieces (a heading, a page label) cross.
    std::size_t rows = 0;
    for (const PageObject& o : objects) {
        if (!takes_part(o)) continue;
        rows += std::max<std::size_t>(1, line_count(o));
    }
    const std::size_t allowed = std::max<std::size_t>(2, rows * 3 / 100);
    const auto rough = column_gutters(all, find_gutters(all, allowed));
    if (rough.empty()) return std::nullopt;
    const std::vector<Piece> stretch = widest_unbridged_stretch(all, rough);
    // Within the stretch the gutters are clear over its whole height.
    const auto gutters = column_gutters(stretch, find_gutters(stretch, 0));
    if (gutters.empty() || gutters.size() + 1 > kMaxColumns) return std::nullopt;

    const std::size_t count = gutters.size() + 1;
    std::vector<Rect> columns(count);
    for (const Piece& p : stretch) columns[column_of(p.box.center_x(), gutters)].union_rect(p.box, false);
    for (const Rect& c : columns) {
        if (!c.is_valid() || c.right - c.left < static_cast<float>(kMinColumnWidth)) return std::nullopt;
    }

    // The entries: the part of one line that stands in one column, or a whole object that is no
    // text (a contents block counts as a numbered entry, anything else as one without number).
    struct Entry {
        float right = -1e30f;
        float top = 1e30f;
        float bottom = -1e30f;
        std::int32_t last_char = 0;
        bool whole = false;
        bool contents = false;
    };
    std::map<std::tuple<std::size_t, int, std::size_t>, Entry> parts;
    for (const Piece& p : stretch) {
        const std::size_t c = column_of(p.box.center_x(), gutters);
        Entry& e = parts[{p.object, p.line, c}];
        e.top = std::min(e.top, p.box.top);
        e.bottom = std::max(e.bottom, p.box.bottom);
        if (p.line < 0) {
            e.whole = true;
            e.contents = objects[p.object].get_catalogue() != nullptr;
            continue;
        }
        if (p.last_char != 0 && p.box.right >= e.right) {
            e.right = p.box.right;
            e.last_char = p.last_char;
        }
    }
    // The parts of one row of a column (a title, its leader and its numbers read as blocks of
    // their own) are one entry.
    std::vector<std::vector<Entry>> entry_rows(count);
    for (const auto& [key, e] : parts) entry_rows[std::get<2>(key)].push_back(e);
    for (auto& column : entry_rows) {
        std::sort(column.begin(), column.end(), [](const Entry& a, const Entry& b) { return a.top < b.top; });
        std::vector<Entry> joined;
        for (const Entry& e : column) {
            const float middle = 0.5f * (e.top + e.bottom);
            if (!e.whole && !joined.empty() && !joined.back().whole && middle > joined.back().top &&
                middle < joined.back().bottom) {
                Entry& row = joined.back();
                row.bottom = std::max(row.bottom, e.bottom);
                if (e.right >= row.right) {
                    row.right = e.right;
                    row.last_char = e.last_char;
                }
                continue;
            }
            joined.push_back(e);
        }
        column = std::move(joined);
    }
    // Every column is a column of entries: a label column (section numbers beside their titles)
    // has numbers, but they do not end at one edge.
    // The edge the page numbers of a column end at: the furthest end of an entry ending in a
    // number (a heading above the columns may reach further).
    auto ends_in_number = [](const Entry& e) { return !e.whole && e.last_char >= '0' && e.last_char <= '9'; };
    std::vector<float> number_edge(count, -1e30f);
    for (std::size_t c = 0; c < count; ++c) {
        for (const Entry& e : entry_rows[c]) {
            if (ends_in_number(e)) number_edge[c] = std::max(number_edge[c], e.right);
        }
    }
    std::vector<std::size_t> per_column(count, 0);
    std::vector<std::size_t> numbered(count, 0);
    std::vector<std::size_t> aligned(count, 0);
    for (std::size_t c = 0; c < count; ++c) {
        for (const Entry& e : entry_rows[c]) {
            per_column[c] += 1;
            if (e.whole) {
                if (e.contents) {
                    ++numbered[c];
                    ++aligned[c];
                }
                continue;
            }
            if (ends_in_number(e)) {
                ++numbered[c];
                if (e.right >= number_edge[c] - kAlignedEndTolerance) ++aligned[c];
            }
        }
    }
    for (std::size_t c = 0; c < count; ++c) {
        if (per_column[c] < kMinEntriesPerColumn) return std::nullopt;
        if (static_cast<float>(numbered[c]) < kMinNumberedShare * static_cast<float>(per_column[c]))
            return std::nullopt;
        if (static_cast<float>(aligned[c]) < kMinAlignedShare * static_cast<float>(numbered[c])) return std::nullopt;
    }

    IndexColumnRegion region;
    for (const Rect& c : columns) region.rect.union_rect(c, false);
    // The objects that lie in the stretch widen it to their own boxes.
    for (const Piece& p : stretch) region.rect.union_rect(objects[p.object].rect, false);
    for (Rect c : columns) {
        c.top = region.rect.top;
        c.bottom = region.rect.bottom;
        region.columns.push_back(c);
    }
    return region;
}

void PageLayout::lower_index_runs_raised_across_gutters(std::vector<PageObject>& objects,
                                                        const IndexColumnRegion& region) {
    lower_raised_runs(objects, region, size_per_glyph_height(objects, region.rect));
}

bool PageLayout::index_lines_end_in_leaders(const std::vector<PageObject>& objects, const IndexColumnRegion& region) {
    std::size_t lines = 0;
    std::size_t leadered = 0;
    for (const PageObject& o : objects) {
        const TextObject* text = o.get_text();
        if (text == nullptr || !takes_part(o) || !lies_in(o.rect, region.rect)) continue;
        for (const TextLine& line : text->lines) {
            ++lines;
            if (quarnel::utils::ends_with_leader_and_page_number(line)) ++leadered;
        }
    }
    return leadered >= kMinEntriesPerColumn * region.columns.size() && 3 * leadered >= lines;
}

void PageLayout::split_objects_at_index_gutters(std::vector<PageObject>& objects, const IndexColumnRegion& region,
                                                bool entries_as_text) {
    if (region.columns.size() < 2) return;
    std::vector<std::pair<int, int>> gutters;
    for (std::size_t c = 1; c < region.columns.size(); ++c) {
        gutters.emplace_back(static_cast<int>(std::floor(region.columns[c - 1].right)),
                             static_cast<int>(std::ceil(region.columns[c].left)));
    }
    const std::map<std::string, float> sizes = size_per_glyph_height(objects, region.rect);
    lower_raised_runs(objects, region, sizes);
    std::vector<PageObject> out;
    out.reserve(objects.size());
    for (PageObject& o : objects) {
        const bool inside = o.rect.top >= region.rect.top - 1.0f && o.rect.bottom <= region.rect.bottom + 1.0f;
        if (!inside || !takes_part(o)) {
            out.push_back(std::move(o));
            continue;
        }
        if (entries_as_text && o.get_list() != nullptr) o = text_of_list(o);
        if (auto* contents = o.get_catalogue(); contents != nullptr && contents->region_text.lines.empty()) {
            if (!entries_as_text && !an_entry_spans_a_gutter(*contents, gutters)) {
                split_contents_at_gutters(o, gutters, out);
                continue;
            }
            // Entries read over the gutters hold the entries of several columns side by side:
            // their lines are cut as text at the gutters like any other text.
            o = text_of_entries(o);
        }
        const TextObject* text = o.get_text();
        if (text == nullptr && o.get_catalogue() != nullptr) text = &o.get_catalogue()->region_text;
        if (text == nullptr) {
            out.push_back(std::move(o));
            continue;
        }
        // Spans running over a gutter are cut at the glyph boundary nearest its middle.
        TextObject* own = own_lines(o);
        for (TextLine& line : own->lines) {
            std::vector<olvan::common::TextSpan> cut;
            for (auto& span : line.spans) {
                olvan::common::TextSpan rest = std::move(span);
                for (const auto& g : gutters) {
                    const float mid = 0.5f * static_cast<float>(g.first + g.second);
                    if (!rest.bbox.is_valid() || !(rest.bbox.left < mid && mid < rest.bbox.right)) continue;
                    std::vector<olvan::common::TextSpan> parts = rest.split_at_glyph_boundary(mid);
                    if (parts.size() != 2) continue;
                    for (auto& part : parts) {
                        part.cleanup();
                        part.rebuild_text();
                    }
                    cut.push_back(std::move(parts[0]));
                    rest = std::move(parts[1]);
                }
                cut.push_back(std::move(rest));
            }
            line.spans = std::move(cut);
        }
        std::vector<bool> reached(region.columns.size(), false);
        for (const TextLine& line : text->lines) {
            for (const auto& span : line.spans) {
                if (span.bbox.is_valid()) reached[column_of(span.bbox.center_x(), gutters)] = true;
            }
        }
        if (std::count(reached.begin(), reached.end(), true) < 2) {
            out.push_back(std::move(o));
            continue;
        }
        for (std::size_t c = 0; c < region.columns.size(); ++c) {
            if (!reached[c]) continue;
            PageObject piece = o;
            TextObject* part = own_lines(piece);
            std::vector<TextLine> kept;
            for (TextLine& line : part->lines) {
                std::vector<olvan::common::TextSpan> spans;
                for (auto& span : line.spans) {
                    // Spans without a box go with the line's first column.
                    const float x = span.bbox.is_valid() ? span.bbox.center_x() : line.bbox.left;
                    if (column_of(x, gutters) == c) spans.push_back(std::move(span));
                }
                if (spans.empty()) continue;
                line.spans = std::move(spans);
                line.cleanup();
                lower_runs_raised_across_a_gutter(line, sizes);
                if (!line.spans.empty()) kept.push_back(std::move(line));
            }
            if (kept.empty()) continue;
            part->lines = std::move(kept);
            part->cleanup();
            piece.rect = part->rect;
            if (auto* contents = piece.get_catalogue()) {
                contents->rect = part->rect;
                std::vector<olvan::common::CatalogueObject::CatalogueBody> entries;
                for (auto& entry : contents->entries) {
                    if (column_of(entry.text.rect.center_x(), gutters) == c) entries.push_back(std::move(entry));
                }
                contents->entries = std::move(entries);
            }
            out.push_back(std::move(piece));
        }
    }
    objects = std::move(out);
    join_row_parts(objects, region, gutters);
    split_finished_entries(objects, region);
    tab_page_numbers_after_leaders(objects, region);
}

}  // namespace quarnel::core
