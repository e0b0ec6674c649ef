// Restores the visual rows of OCR text lines: a text line assembled from pieces of several OCR
// lines that sit on different rows (two rows of a table cell, a label above its value, columns
// whose rows do not line up) is replaced by one line per row, top to bottom.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "model/text_object.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::utils {

namespace {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

// The result is signed: y ranges 10..20 and 15..30 give 5, while 10..20 and 24..30 give -4, a gap
// of 4.
float vertical_overlap(const Rect& a, const Rect& b) { return std::min(a.bottom, b.bottom) - std::max(a.top, b.top); }

float horizontal_overlap(const Rect& a, const Rect& b) { return std::min(a.right, b.right) - std::max(a.left, b.left); }

// Two boxes lie side by side unless they overlap horizontally by more than half the narrower one.
bool side_by_side(const Rect& a, const Rect& b) {
    const float narrower = std::min(a.right - a.left, b.right - b.left);
    // With widths 10 and 40, an overlap of 5 still counts as side by side and one of 6 does not. A
    // box of no width always passes.
    return !(narrower > 0.0f && narrower < 2.0f * horizontal_overlap(a, b));
}

bool has_leading_tab(const TextSpan& s) { return s.is_tab || s.tab_count >= 1; }

// Union of the chars' boxes (chars with a box of some width only).
Rect char_union(const TextSpan& s) {
    Rect u;
    for (const Char& c : s.chars) {
        if (c.box.left != c.box.right) u.union_rect(c.box);
    }
    return u;
}

// The span's geometry: its chars, else its box, else the box its source gave.
std::optional<Rect> span_geometry(const TextSpan& s) {
    const Rect u = char_union(s);
    if (u.is_valid()) return u;
    if (s.bbox.is_valid()) return s.bbox;
    if (s.reference_box.is_valid()) return s.reference_box;
    return std::nullopt;
}

// Carries over the line-level properties that hold for every row. The break flag starts false
// because hand_over_ends sets it on the last row alone; spans and bbox are left to the caller.
TextLine empty_row_line(const TextLine& line) {
    TextLine out;
    out.is_line_break = false;
    out.angle = line.angle;
    out.is_horizon = line.is_horizon;
    out.aux_value = line.aux_value;
    out.native_right = line.native_right;
    return out;
}

// Gives the first line the source line's kept lengths and the last its break flag.
void hand_over_ends(const TextLine& line, std::vector<TextLine>& rows) {
    if (rows.empty()) return;
    rows.front().metrics = line.metrics;
    rows.back().is_line_break = line.is_line_break;
}

// A candidate pairing of two fragments in one row, given as indices into the fragment list. The
// weight is their vertical overlap; adjacent marks pairs found from neighbouring spans with a tab
// between them.
struct RowLink {
    uint64_t from = 0;
    uint64_t to = 0;
    float weight = 0.0f;
    bool adjacent = false;
};

// Union-find over fragment indices. There is no union method: the caller joins two groups by
// writing one root's parent, so both indices must come from find().
struct DisjointSet {
    std::vector<size_t> parent;
    explicit DisjointSet(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
    size_t find(size_t i) {
        while (parent[i] != i) {
            // Path halving: each visited node is pointed at its grandparent, which shortens later
            // look-ups without changing the root.
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
};

// Rows from the OCR lines the spans were recognised in. Leaves `out` empty when it cannot decide.
void split_horizontal_ocr_source_rows(const TextLine& line, std::vector<TextLine>* out) {
    out->clear();
    std::vector<uint64_t> ids;    // fragment ids in order of first appearance
    std::vector<Rect> fragments;  // their boxes
    std::vector<int> fragment_of(line.spans.size(), -1);
    const auto index_of = [&](uint64_t id) -> int {
        for (size_t k = 0; k < ids.size(); ++k) {
            if (ids[k] == id) return static_cast<int>(k);
        }
        return -1;
    };
    for (size_t i = 0; i < line.spans.size(); ++i) {
        const TextSpan& s = line.spans[i];
        if (s.ocr_line_id == 0) continue;
        int f = index_of(s.ocr_line_id);
        if (f < 0) {
            ids.push_back(s.ocr_line_id);
            fragments.emplace_back();
            f = static_cast<int>(ids.size() - 1);
        }
        fragment_of[i] = f;
        // A span without geometry still belongs to its fragment; it just adds nothing to the box.
        if (const auto g = span_geometry(s)) fragments[static_cast<size_t>(f)].union_rect(*g);
    }
    if (fragments.size() < 2) return;
    for (const Rect& r : fragments) {
        // No span of this fragment had geometry, so its row cannot be judged and the glyph rows
        // are tried instead.
        if (!r.is_valid()) return;
    }

    std::vector<RowLink> links;
    for (size_t i = 1; i < line.spans.size(); ++i) {
        const TextSpan& a = line.spans[i - 1];
        const TextSpan& b = line.spans[i];
        if (!has_leading_tab(b)) continue;
        if (a.ocr_line_id == 0 || b.ocr_line_id == 0 || a.ocr_line_id == b.ocr_line_id) continue;
        // Both ids are nonzero here, so neither index can be the -1 that marks a span without an
        // OCR line.
        const auto fa = static_cast<uint64_t>(fragment_of[i - 1]);
        const auto fb = static_cast<uint64_t>(fragment_of[i]);
        const float overlap = vertical_overlap(fragments[fa], fragments[fb]);
        if (overlap > 0.0f && side_by_side(fragments[fa], fragments[fb])) links.push_back({fa, fb, overlap, true});
    }
    // Tested in both directions below, so a tall box does not capture a short one: with 0..10 and
    // 4..30, centre 5 lies in the second but centre 17 lies outside the first, and no link is
    // made.
    const auto centre_inside = [](const Rect& a, const Rect& b) {
        const float c = (a.top + a.bottom) * 0.5f;
        return c > b.top && c < b.bottom;
    };
    for (size_t a = 0; a < fragments.size(); ++a) {
        for (size_t b = a + 1; b < fragments.size(); ++b) {
            if (centre_inside(fragments[a], fragments[b]) && centre_inside(fragments[b], fragments[a]) &&
                side_by_side(fragments[a], fragments[b])) {
                links.push_back({a, b, vertical_overlap(fragments[a], fragments[b]), false});
            }
        }
    }
    // The merging below is greedy, so order decides the result: an early join can block a later
    // one. Tab neighbours go first, then larger overlaps; ties keep the order in which they were
    // found.
    std::stable_sort(links.begin(), links.end(), [](const RowLink& x, const RowLink& y) {
        if (x.adjacent != y.adjacent) return x.adjacent;
        return x.weight > y.weight;
    });

    DisjointSet groups(fragments.size());
    for (const RowLink& link : links) {
        const size_t ga = groups.find(link.from);
        const size_t gb = groups.find(link.to);
        if (ga == gb) continue;
        // Every pair across the two groups is checked, not just the linked one. If A and B are
        // joined and C is linked to B but lies under A, the link is refused and C stays in its own
        // group.
        bool refused = false;
        for (size_t p = 0; p < fragments.size() && !refused; ++p) {
            if (groups.find(p) != ga) continue;
            for (size_t q = 0; q < fragments.size(); ++q) {
                if (groups.find(q) == gb && !side_by_side(fragments[p], fragments[q])) {
                    refused = true;  // the two would stack within one row
                    break;
                }
            }
        }
        if (!refused) groups.parent[gb] = ga;
    }

    // Rows in order of their groups' first fragments.
    std::vector<size_t> row_of_fragment(fragments.size());
    std::vector<size_t> roots;
    for (size_t f = 0; f < fragments.size(); ++f) {
        const size_t root = groups.find(f);
        const auto it = std::find(roots.begin(), roots.end(), root);
        // Taken before the push: for a new root, the distance to the end equals the index that
        // root is about to get.
        row_of_fragment[f] = static_cast<size_t>(it - roots.begin());
        if (it == roots.end()) roots.push_back(root);
    }
    if (roots.size() < 2) return;

    // The spans are pointers into the source line, which stays untouched until they are copied out
    // below.
    struct SourceRow {
        Rect rect;
        std::vector<const TextSpan*> spans;
    };
    std::vector<SourceRow> rows(roots.size());
    for (size_t f = 0; f < fragments.size(); ++f) rows[row_of_fragment[f]].rect.union_rect(fragments[f]);
    for (size_t i = 0; i < line.spans.size(); ++i) {
        // Nothing has been written to the result yet, so returning here still reads as undecided.
        if (fragment_of[i] < 0) return;  // a span of no OCR line: undecided
        rows[row_of_fragment[static_cast<size_t>(fragment_of[i])]].spans.push_back(&line.spans[i]);
    }
    // Only the rows are reordered; the spans inside a row keep their order from the source line.
    std::stable_sort(rows.begin(), rows.end(), [](const SourceRow& a, const SourceRow& b) {
        if (a.rect.top != b.rect.top) return a.rect.top < b.rect.top;
        return a.rect.left < b.rect.left;
    });
    for (const SourceRow& row : rows) {
        TextLine l = empty_row_line(line);
        // Spans are copied whole, with their tabs and text; unlike split_by_glyph_rows, this path
        // never cuts one.
        for (const TextSpan* s : row.spans) l.spans.push_back(*s);
        l.bbox = row.rect;
        out->push_back(std::move(l));
    }
    hand_over_ends(line, *out);
}

struct OcrVisualRow {
    float top = 0.0f;
    float bottom = 0.0f;
};

// Rows from the glyph boxes. Empty when the line is to stay.
std::vector<TextLine> split_by_glyph_rows(const TextLine& line) {
    std::vector<Rect> boxes;
    for (const TextSpan& s : line.spans) {
        bool any = false;
        for (const Char& c : s.chars) {
            if (c.box.is_valid()) {
                boxes.push_back(c.box);
                any = true;
            }
        }
        if (any) continue;
        const auto g = span_geometry(s);
        if (!g) return {};
        boxes.push_back(*g);
    }
    // The sweep below compares each box with the last row only, which works because the tops are
    // ascending.
    std::stable_sort(boxes.begin(), boxes.end(), [](const Rect& a, const Rect& b) {
        if (a.top != b.top) return a.top < b.top;
        return a.bottom < b.bottom;
    });
    std::vector<OcrVisualRow> rows;
    for (const Rect& b : boxes) {
        // Boxes 0..10, 8..18 and 18..28 give rows 0..18 and 18..28: touching edges separate,
        // overlapping ones merge. One tall glyph reaching over two rows therefore joins them.
        if (rows.empty() || b.top >= rows.back().bottom)
            rows.push_back({b.top, b.bottom});
        else
            rows.back().bottom = std::max(rows.back().bottom, b.bottom);
    }
    if (rows.size() < 2) return {};
    // The first row sharing some height with the box, or -1. The overlap is strict, so a box of no
    // height matches nothing.
    const auto row_of = [&](const Rect& r) -> int {
        for (size_t k = 0; k < rows.size(); ++k) {
            if (std::min(r.bottom, rows[k].bottom) > std::max(r.top, rows[k].top)) return static_cast<int>(k);
        }
        return -1;
    };

    std::vector<TextLine> out(rows.size(), empty_row_line(line));
    for (const TextSpan& s : line.spans) {
        if (s.chars.empty()) {
            const auto g = span_geometry(s);
            if (!g) return {};
            const int k = row_of(*g);
            if (k < 0) return {};
            out[static_cast<size_t>(k)].spans.push_back(s);
            continue;
        }
        std::vector<int> row(s.chars.size(), -1);
        for (size_t i = 0; i < s.chars.size(); ++i) {
            if (s.chars[i].box.is_valid()) row[i] = row_of(s.chars[i].box);
        }
        // Chars without a usable box take the row of the char before them, then leading ones take
        // the row after: -1, 0, -1, 1 becomes 0, 0, 0, 1.
        for (size_t i = 1; i < row.size(); ++i) {
            if (row[i] < 0) row[i] = row[i - 1];
        }
        for (size_t i = row.size() - 1; i > 0; --i) {
            if (row[i - 1] < 0) row[i - 1] = row[i];
        }
        // After both fills this is negative only when no char of the span found a row.
        if (row.front() < 0) return {};
        const bool spread = std::any_of(row.begin(), row.end(), [&](int r) { return r != row.front(); });
        if (spread) {
            // Cut pieces get their text rebuilt from their chars, so a trial rebuild on a copy
            // must first reproduce the span's text; otherwise cutting would alter it and the line
            // is kept.
            TextSpan check = s;
            PDFUtils::set_span_text(check);
            if (check.text != s.text) return {};  // the text is not what the chars spell
        }
        // One copy per row keeps the span's other properties, while content, geometry and tabs are
        // cleared and dealt out again.
        std::vector<TextSpan> pieces(rows.size(), s);
        for (TextSpan& p : pieces) {
            p.is_tab = false;
            p.tab_count = 0;
            p.chars.clear();
            p.overlays.clear();
            p.text.clear();
            p.bbox = Rect{};
            p.reference_box = Rect{};
        }
        for (size_t i = 0; i < s.chars.size(); ++i) pieces[static_cast<size_t>(row[i])].chars.push_back(s.chars[i]);
        // The tab goes to the piece holding the first char, so cutting a span does not multiply
        // it.
        TextSpan& first = pieces[static_cast<size_t>(row.front())];
        first.is_tab = s.is_tab;
        first.tab_count = s.tab_count;
        for (const auto& overlay : s.overlays) {
            int k = overlay.overlay_rect.is_valid() ? row_of(overlay.overlay_rect) : -1;
            // Pieces without chars are dropped below, and an overlay placed on one would vanish
            // with it; the first char's row is known to have chars.
            if (k < 0 || pieces[static_cast<size_t>(k)].chars.empty()) k = row.front();
            pieces[static_cast<size_t>(k)].overlays.push_back(overlay);
        }
        for (size_t k = 0; k < rows.size(); ++k) {
            TextSpan& p = pieces[k];
            if (p.chars.empty()) continue;
            Rect box;
            for (const Char& c : p.chars) {
                if (c.box.is_valid()) box.union_rect(c.box);
            }
            p.bbox = box;
            p.reference_box = box;
            p.char_count = static_cast<int32_t>(p.chars.size());
            // An uncut span keeps its text verbatim, even where its chars would spell something
            // else.
            if (spread)
                PDFUtils::set_span_text(p);
            else
                p.text = s.text;
            out[k].spans.push_back(std::move(p));
        }
    }
    for (TextLine& l : out) {
        // A row that received no span makes the whole split void, and the source line stays.
        if (l.spans.empty()) return {};
        Rect box;
        for (const TextSpan& s : l.spans) box.union_rect(s.bbox.is_valid() ? s.bbox : s.reference_box);
        l.bbox = box;
    }
    hand_over_ends(line, out);
    return out;
}

std::vector<TextLine> split_horizontal_ocr_visual_line(const TextLine& line) {
    if (!line.is_horizon || line.spans.empty()) return {};
    // A single span that is not from OCR, or has another direction, keeps the whole line as it is.
    for (const TextSpan& s : line.spans) {
        if (!(s.is_ocr || s.ocr_block_id != 0) || s.direction != 1) return {};
    }
    std::vector<TextLine> rows;
    split_horizontal_ocr_source_rows(line, &rows);
    // The OCR line ids are tried first; glyph boxes decide only when those yield no split. An
    // empty result from here means the line is to stay.
    if (rows.size() >= 2) return rows;
    return split_by_glyph_rows(line);
}

}  // namespace

void PDFUtils::restore_horizontal_ocr_visual_lines(std::vector<TextLine>& lines) {
    std::vector<TextLine> out;
    out.reserve(lines.size());
    for (TextLine& line : lines) {
        // The rows hold copies of the spans, so the source line is still intact and can be moved
        // on when no split was made.
        std::vector<TextLine> rows = split_horizontal_ocr_visual_line(line);
        if (rows.empty()) {
            out.push_back(std::move(line));
        } else {
            for (TextLine& r : rows) out.push_back(std::move(r));
        }
    }
    lines = std::move(out);
}

}  // namespace quarnel::utils
