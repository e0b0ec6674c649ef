// Rule-based regions: paragraph regions from the page's spans and ruled-table regions from its
// line segments.

#include "composition/pdf_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

#include "composition/layout_sorter.h"
#include "graphics/pdf_path_algorithm.h"
#include "layout/algorithm.h"
#include "lists/list_utils.h"
#include "model/safe_sort.h"

namespace quarnel::core {

using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PathGroup;
using olvan::common::PathObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

constexpr float kIndentShare = 0.1f;
constexpr float kShortLineShare = 0.05f;
// Width, in font sizes, from which two pieces of a row are both lines of text of their own.
constexpr float kColumnLineEms = 8.0f;

// Forced union of boxes: the first box as it is, then the extremes of every further box.
Rect forced_union(const std::vector<Rect>& boxes) {
    Rect acc;
    for (const Rect& r : boxes) acc.union_rect(r, true);
    return acc;
}

// The span boxes of the paragraph composer are pieces of lines: a line set in two fonts (a word
// in italics, a currency sign, a coloured name, a Chinese name in a Latin sentence) gives a box
// per piece. A box that carries on the row of another, close behind it, is the rest of that line.
// A piece beyond about an em (a tab stop, a gutter) is not.
//
// Glyph boxes are tight ink: a comma is a few points tall and hangs below the baseline, a word
// without ascenders or descenders is only its x-height. Such a short piece shares too little of
// the row's height for the overlap test; it is on the row when it is set on the row's baseline
// (or its baseline lies within the row's height), and, without baselines, when its middle lies
// within the row's height.
bool short_piece_on_row(const PDFLayout::RowPiece& row, const PDFLayout::RowPiece& piece) {
    const Rect& r = row.box;
    const Rect& p = piece.box;
    const float h_row = r.bottom - r.top;
    if (!(p.bottom - p.top <= h_row)) return false;
    // The boxes touch or overlap across y.
    constexpr float kTouch = 0.3f;
    if (!(p.top - kTouch < r.bottom && r.top - kTouch < p.bottom)) return false;
    if (piece.has_baseline) {
        if (row.has_baseline && std::fabs(piece.baseline - row.baseline) <= std::max(0.15f * h_row, 1.0f)) {
            return true;
        }
        return piece.baseline >= r.top && piece.baseline <= r.bottom;
    }
    const float middle = 0.5f * (p.top + p.bottom);
    return middle >= r.top && middle <= r.bottom;
}

bool continues_row(const PDFLayout::RowPiece& previous, const PDFLayout::RowPiece& next) {
    const Rect& prev = previous.box;
    const Rect& box = next.box;
    const float h_prev = prev.bottom - prev.top;
    const float h_box = box.bottom - box.top;
    if (!(h_prev > 0.0f) || !(h_box > 0.0f)) return false;
    const float overlap = std::min(prev.bottom, box.bottom) - std::max(prev.top, box.top);
    const bool same_row = overlap >= 0.5f * std::min(h_prev, h_box) ||
                          (h_box <= h_prev ? short_piece_on_row(previous, next) : short_piece_on_row(next, previous));
    if (!same_row) return false;
    const float em = std::max(h_prev, h_box);
    const float gap = box.left - prev.right;
    // Two lines of text many ems long each, a gap of most of a font size apart, are the lines of
    // two columns with a narrow gutter (boxes of the font's whole height make the em of the
    // boxes larger than the type); a word space is well below it.
    float reach = em;
    const float size = std::max(previous.size, next.size);
    if (previous.size > 0.0f && next.size > 0.0f && prev.right - prev.left >= kColumnLineEms * size &&
        box.right - box.left >= kColumnLineEms * size) {
        reach = std::min(reach, 0.75f * size);
    }
    if (!(box.left >= prev.left) || gap > reach) return false;
    // A letter tucked under the row's last glyph and reaching past it (the raised A of a logo
    // kerned under its L) carries the row on, however short the row's tight box makes the em; a
    // dot or an accent set over a sign stays apart.
    return gap >= -0.5f * em || (box.right > prev.right && gap >= -em && h_box >= 0.5f * h_prev);
}

// A span that is nothing but one bullet or dash: the marker of a list item, set apart from its
// text by the item's indent.
bool is_lone_list_marker(const TextSpan& span) {
    static const quarnel::utils::NumberingOptions options;
    uint32_t marker = 0;
    for (const auto& c : span.chars) {
        if (c.unicode == ' ' || c.unicode == 0x00A0 || c.unicode == '\t') continue;
        if (marker != 0 || c.unicode <= 0) return false;
        marker = static_cast<uint32_t>(c.unicode);
    }
    return marker != 0 && quarnel::utils::IsSafeSingleLineUnorderedBullet(marker, span.style.font_name, &options);
}

// The marker box belongs to the text that follows it on its row: its middle lies within that
// text's height, and the indent between them is at most three of the text's ems. Glyph boxes
// are tight, so a bullet dot is much lower than its line and is judged by its middle.
bool marks_item_text(const Rect& marker, const Rect& text) {
    const float height = text.bottom - text.top;
    if (!(height > 0.0f)) return false;
    const float middle = 0.5f * (marker.top + marker.bottom);
    if (!(middle >= text.top && middle <= text.bottom)) return false;
    const float gap = text.left - marker.right;
    return gap >= -0.25f * height && gap <= 3.0f * height;
}

// Reading order of boxes: same-row boxes by their left edges, other boxes by their tops. The
// test is not transitive for staggered boxes; the safe sort keeps any such input in bounds.
const Rect& box_of(const PDFLayout::RowPiece& p) { return p.box; }

template <typename Box>
void sort_reading_order(std::vector<Box>& boxes) {
    olvan::common::safe_stable_sort(boxes, [](const Box& x, const Box& y) {
        const Rect& a = box_of(x);
        const Rect& b = box_of(y);
        const float overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
        if (overlap > 0.0f) return a.left < b.left;
        return a.top < b.top;
    });
}

bool usable_span(const TextSpan& s) {
    return s.bbox.is_valid() && s.direction == 1 && std::fabs(s.angle) <= olvan::common::kAngleTolerance;
}

bool within(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

}  // namespace

int get_theta_line_gap_y(const std::vector<Rect>& lines) {
    if (lines.size() < 2) return PDFLayout::kDefaultLineGap;
    std::vector<Rect> sorted = lines;
    olvan::common::safe_stable_sort(sorted, [](const Rect& a, const Rect& b) {
        if (a.top != b.top) return olvan::common::float_key_less(a.top, b.top);
        return olvan::common::float_key_less(a.left, b.left);
    });
    std::map<int, int> counts;
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const float gap = sorted[i + 1].top - sorted[i].bottom;
        if (!(gap > 0.0f)) continue;
        // A gap beyond any page (or infinite) still counts, as the largest value.
        const int whole = gap >= static_cast<float>(INT_MAX - 1) ? INT_MAX - 1 : static_cast<int>(gap);
        ++counts[whole];
    }
    if (counts.empty()) return PDFLayout::kDefaultLineGap;
    int best = counts.begin()->first;
    int best_count = counts.begin()->second;
    for (const auto& [value, count] : counts) {
        if (count > best_count) {  // ascending keys: ties keep the smaller value
            best = value;
            best_count = count;
        }
    }
    return std::max(1, best + 1);
}

std::vector<PDFLayout::RowPiece> PDFLayout::attach_list_markers(const std::vector<TextSpan>& spans) {
    std::vector<RowPiece> texts;
    std::vector<Rect> markers;
    texts.reserve(spans.size());
    // A page sets many one-glyph spans of few glyphs and faces: each glyph and face is judged once
    // (and looked up by the span's own face name, without a copy of it).
    std::map<int32_t, std::map<std::string, bool, std::less<>>> lone_markers;
    auto lone_marker = [&](const TextSpan& s) {
        const olvan::common::Char* only = nullptr;
        for (const olvan::common::Char& c : s.chars) {
            if (c.unicode == ' ' || c.unicode == 0x00A0 || c.unicode == '\t') continue;
            if (only != nullptr) return false;
            only = &c;
        }
        if (only == nullptr || only->unicode <= 0) return false;
        std::map<std::string, bool, std::less<>>& faces = lone_markers[only->unicode];
        const auto known = faces.find(std::string_view(s.style.font_name));
        if (known != faces.end()) return known->second;
        const bool marker = is_lone_list_marker(s);
        faces.emplace(s.style.font_name, marker);
        return marker;
    };
    for (const TextSpan& s : spans) {
        if (!usable_span(s)) continue;
        if (lone_marker(s)) {
            markers.push_back(s.bbox);
            continue;
        }
        RowPiece piece;
        piece.box = s.bbox;
        piece.has_baseline = quarnel::utils::get_span_baseline_y(s, &piece.baseline);
        if (std::isfinite(s.style.font_size) && s.style.font_size > 0.0f) piece.size = s.style.font_size;
        texts.push_back(piece);
    }
    for (const Rect& marker : markers) {
        // The nearest text to the marker's right on its row takes it in.
        std::size_t best = texts.size();
        float best_gap = 0.0f;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (!marks_item_text(marker, texts[i].box)) continue;
            const float gap = texts[i].box.left - marker.right;
            if (best == texts.size() || gap < best_gap) {
                best = i;
                best_gap = gap;
            }
        }
        if (best < texts.size()) {
            texts[best].box.union_rect(marker, true);
        } else {
            RowPiece piece;
            piece.box = marker;
            texts.push_back(piece);
        }
    }
    sort_reading_order(texts);
    return texts;
}

namespace {

constexpr std::size_t kRowLookBack = 8;

void join_piece(PDFLayout::RowPiece& row, const PDFLayout::RowPiece& piece) {
    row.box.union_rect(piece.box, true);
    row.size = std::max(row.size, piece.size);
    if (!row.has_baseline && piece.has_baseline) {
        row.baseline = piece.baseline;
        row.has_baseline = true;
    }
}

// A piece held within the height of a row that is set on the row's baseline (punctuation,
// quotes) or nearly as tall as the row (the rest of its line): not a script, nor a piece of a
// formula set above or below its line.
bool piece_within_row(const PDFLayout::RowPiece& row, const PDFLayout::RowPiece& piece) {
    const float em = row.box.bottom - row.box.top;
    const float slack = std::max(0.5f, 0.1f * em);
    if (!(piece.box.top >= row.box.top - slack && piece.box.bottom <= row.box.bottom + slack)) return false;
    if (piece.box.bottom - piece.box.top >= 0.7f * em) return true;
    return row.has_baseline && piece.has_baseline &&
           std::fabs(piece.baseline - row.baseline) <= std::max(0.15f * em, 1.0f);
}

// A raised piece set right against the end of a row, no word space between (the "th" of an
// ordinal, a note mark after a word), is the row's own script even when the reading order met it
// ahead of the glyph it follows. It is held within the row's height but for a rise of half an em,
// and stands above the row's baseline. The em is the row's type size where the text gives one:
// the tight box of a lone letter without ascenders (the x of x³) is only its x-height, lower
// than the digit raised after it.
bool script_closes_row(const PDFLayout::RowPiece& row, const PDFLayout::RowPiece& piece) {
    const float em = std::max(row.box.bottom - row.box.top, row.size);
    if (!(em > 0.0f) || !row.has_baseline || !piece.has_baseline) return false;
    if (!(piece.box.bottom - piece.box.top < 0.7f * em)) return false;
    const float gap = piece.box.left - row.box.right;
    if (!(gap >= -0.1f * em && gap <= 0.2f * em)) return false;
    if (!(piece.box.top >= row.box.top - 0.5f * em && piece.box.bottom <= row.box.bottom)) return false;
    return piece.baseline < row.baseline - std::max(0.15f * em, 1.0f) && piece.baseline > row.box.top;
}

// The share of a piece's height that a row's box spans (0 to 1).
float height_share(const PDFLayout::RowPiece& row, const PDFLayout::RowPiece& piece) {
    const float h = piece.box.bottom - piece.box.top;
    const float overlap = std::min(row.box.bottom, piece.box.bottom) - std::max(row.box.top, piece.box.top);
    return h > 0.0f ? std::clamp(overlap / h, 0.0f, 1.0f) : 0.0f;
}

// A script the reading order met ahead of its line (the reading order puts a raised digit of a
// formula before the signs of its baseline) is left a row of its own inside the line it was
// set in: it starts within the line's stretch, is lower than the line, and shares at least half
// its height with it. Pieces of a formula set above or below its line share less, and a dot or
// an accent over a sign is too small for a script.
bool script_inside_row(const PDFLayout::RowPiece& row, const PDFLayout::RowPiece& piece) {
    const Rect& r = row.box;
    const Rect& p = piece.box;
    const float h = p.bottom - p.top;
    const float row_height = r.bottom - r.top;
    if (!(h >= 0.25f * row_height) || !(h < row_height)) return false;
    if (!(p.left >= r.left && p.left < r.right)) return false;
    return height_share(row, piece) >= 0.5f;
}

std::vector<PDFLayout::RowPiece> join_row_pass(const std::vector<PDFLayout::RowPiece>& pieces) {
    std::vector<PDFLayout::RowPiece> rows;
    rows.reserve(pieces.size());
    for (const PDFLayout::RowPiece& piece : pieces) {
        // The latest row the piece carries on takes it. A piece without a baseline (a sign of
        // a formula drawn from a font that gives no glyph origins) goes to the row it shares the
        // most of its height with: the reading order meets the raised scripts of a formula
        // ahead of the signs set on its baseline, and a sign taken into the row a script opened
        // would take the rest of the formula with it, leaving the script's base in a region of
        // its own.
        std::size_t best = rows.size();
        float best_share = -1.0f;
        const std::size_t first = rows.size() > kRowLookBack ? rows.size() - kRowLookBack : 0;
        for (std::size_t k = rows.size(); k-- > first;) {
            if (!continues_row(rows[k], piece)) continue;
            const float share = height_share(rows[k], piece);
            if (share > best_share) {
                best = k;
                best_share = share;
            }
            if (piece.has_baseline) break;
        }
        if (best < rows.size()) {
            join_piece(rows[best], piece);
        } else {
            rows.push_back(piece);
        }
    }
    return rows;
}

// A piece of line left on a row of its own joins the row it carries on, looked for on either
// side of it; a joined piece can bring the next one within reach, so the pass repeats.
void join_stray_pieces(std::vector<PDFLayout::RowPiece>& rows) {
    constexpr int kPasses = 4;
    for (int pass = 0; pass < kPasses && rows.size() > 1; ++pass) {
        std::vector<bool> gone(rows.size(), false);
        bool changed = false;
        // Rows by their tops, for the scripts whose line sorted far from them.
        std::vector<std::size_t> by_top(rows.size());
        std::iota(by_top.begin(), by_top.end(), std::size_t{0});
        std::stable_sort(by_top.begin(), by_top.end(), [&rows](std::size_t a, std::size_t b) {
            return olvan::common::float_key_less(rows[a].box.top, rows[b].box.top);
        });
        float tallest = 0.0f;
        for (const PDFLayout::RowPiece& row : rows) {
            const float h = row.box.bottom - row.box.top;
            if (std::isfinite(h)) tallest = std::max(tallest, h);
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::size_t first = i > kRowLookBack ? i - kRowLookBack : 0;
            const std::size_t last = std::min(rows.size(), i + kRowLookBack + 1);
            auto join_into = [&](std::size_t k) {
                join_piece(rows[k], rows[i]);
                gone[i] = true;
                changed = true;
            };
            for (std::size_t k = first; k < last && !gone[i]; ++k) {
                if (k == i || gone[k]) continue;
                // A script against the row's end is on the row even where the boxes share too
                // little height for the row test (a digit raised over a lone x).
                if ((continues_row(rows[k], rows[i]) && piece_within_row(rows[k], rows[i])) ||
                    script_closes_row(rows[k], rows[i]) || script_inside_row(rows[k], rows[i])) {
                    join_into(k);
                }
            }
            if (gone[i]) continue;
            // The reading order of a chart's labels, set in rows a few points apart across the
            // page, can put a script many rows away from its base (the 3 of x³ before the
            // labels of the row, the x after them): its base is looked for among the rows at
            // its height as well.
            const Rect& box = rows[i].box;
            const float from = box.top - tallest;
            auto k_it = std::lower_bound(by_top.begin(), by_top.end(), from, [&rows](std::size_t k, float y) {
                return olvan::common::float_key_less(rows[k].box.top, y);
            });
            for (; k_it != by_top.end() && rows[*k_it].box.top <= box.bottom; ++k_it) {
                const std::size_t k = *k_it;
                if (k == i || gone[k] || (k >= first && k < last)) continue;
                if (script_closes_row(rows[k], rows[i]) || script_inside_row(rows[k], rows[i])) {
                    join_into(k);
                    break;
                }
            }
        }
        if (!changed) break;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!gone[i]) rows[kept++] = rows[i];
        }
        rows.resize(kept);
    }
}

// Justified text spreads the words of a line to fill its measure: a line of few words can stand
// with gaps of more than an em, wider than a narrow gutter. Such a gap is no gutter where the
// lines just above and just below it run across it (a gutter is white down the height of the
// text): the two pieces on either side of it are one line. A gap at most three ems wide is
// tried, between pieces of one font size on one baseline, with nothing between them.
void join_spread_word_gaps(std::vector<PDFLayout::RowPiece>& rows) {
    if (rows.size() < 4) return;
    for (int pass = 0; pass < 4; ++pass) {
        // Rows by their tops: the rows near a piece are looked for in a window of that order.
        std::vector<std::size_t> by_top(rows.size());
        std::iota(by_top.begin(), by_top.end(), std::size_t{0});
        std::stable_sort(by_top.begin(), by_top.end(), [&rows](std::size_t x, std::size_t y) {
            return olvan::common::float_key_less(rows[x].box.top, rows[y].box.top);
        });
        float tallest = 0.0f;
        for (const PDFLayout::RowPiece& row : rows) {
            const float h = row.box.bottom - row.box.top;
            if (std::isfinite(h)) tallest = std::max(tallest, h);
        }
        std::vector<bool> gone(rows.size(), false);
        bool changed = false;
        for (std::size_t a = 0; a < rows.size(); ++a) {
            if (gone[a]) continue;
            const PDFLayout::RowPiece& pa = rows[a];
            const float h = pa.box.bottom - pa.box.top;
            if (!pa.has_baseline || !(pa.size > 0.0f) || !(h > 0.0f)) continue;
            // The rows from a line and a half above to a line and a half below.
            const float from = pa.box.top - 1.5f * h - tallest;
            const float to = pa.box.bottom + 1.5f * h;
            auto first = std::lower_bound(by_top.begin(), by_top.end(), from, [&rows](std::size_t k, float y) {
                return olvan::common::float_key_less(rows[k].box.top, y);
            });
            std::vector<std::size_t> near;
            for (auto it = first; it != by_top.end() && rows[*it].box.top <= to; ++it) {
                if (*it != a && !gone[*it]) near.push_back(*it);
            }
            // The nearest piece after it on its baseline, of its size.
            std::size_t b = rows.size();
            for (const std::size_t k : near) {
                const PDFLayout::RowPiece& pk = rows[k];
                if (!pk.has_baseline || pk.size != pa.size || std::fabs(pk.baseline - pa.baseline) > 0.1f * pa.size) {
                    continue;
                }
                const float gap = pk.box.left - pa.box.right;
                if (!(gap > 0.0f) || gap > 3.0f * pa.size) continue;
                if (b == rows.size() || pk.box.left < rows[b].box.left) b = k;
            }
            if (b == rows.size()) continue;
            const Rect& rb = rows[b].box;
            const float middle = 0.5f * (pa.box.right + rb.left);
            bool between = false, above = false, below = false;
            for (const std::size_t k : near) {
                if (k == b) continue;
                const Rect& r = rows[k].box;
                if (r.top < pa.box.bottom && r.bottom > pa.box.top) {
                    between = between || (r.right > pa.box.right && r.left < rb.left);
                    continue;
                }
                if (!(r.left < middle && r.right > middle)) continue;
                const float gap_above = pa.box.top - r.bottom;
                const float gap_below = r.top - pa.box.bottom;
                above = above || (gap_above >= -0.25f * h && gap_above <= 1.5f * h);
                below = below || (gap_below >= -0.25f * h && gap_below <= 1.5f * h);
            }
            if (between || !above || !below) continue;
            join_piece(rows[a], rows[b]);
            gone[b] = true;
            changed = true;
        }
        if (!changed) break;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!gone[i]) rows[kept++] = rows[i];
        }
        rows.resize(kept);
    }
}

}  // namespace

// The pieces of one line become one box before the text areas are cut: the cut looks for gaps
// as narrow as the space between lines, and would otherwise part a line at every change of font
// that falls on a word space, leaving each piece a paragraph of its own. Pieces come in reading
// order; a piece is looked for among the last few rows kept, since a box in the margin beside
// two rows can sort between them. A row keeps the baseline of its first piece that has one.
std::vector<Rect> PDFLayout::join_row_pieces(const std::vector<RowPiece>& pieces) {
    // A small piece that overlaps the rows of the other column can sort ahead of the piece it
    // follows (a closing quote after a word in another font, the quotes of a code line): it then
    // meets its row before the row reaches it. Such a piece, held within its row's height, joins once the rows
    // are whole (the pieces of a formula above and below its line stay apart).
    std::vector<RowPiece> rows = join_row_pass(pieces);
    join_stray_pieces(rows);
    join_spread_word_gaps(rows);
    std::vector<Rect> boxes;
    boxes.reserve(rows.size());
    for (const RowPiece& row : rows) boxes.push_back(row.box);
    return boxes;
}

std::vector<Object> PDFLayout::compose_paragraph_without_ai(const Page& page) {
    std::vector<Object> regions;
    if (page.spans.empty()) return regions;
    const std::vector<Rect> boxes = join_row_pieces(attach_list_markers(page.spans));
    for (const Rect& area : decompose_text_object_area(boxes, false)) {
        regions.emplace_back(olvan::common::kParagraph, area, 1.0f, -1);
    }
    return regions;
}

std::vector<Object> PDFLayout::compose_table_without_ai(std::vector<PathObject>& paths) {
    std::vector<Object> regions;
    if (paths.empty()) return regions;
    const std::vector<PathGroup> groups = base::PDFPathAlgorithm::find_table_borders(paths);
    for (const PathGroup& g : groups) {
        Rect acc;
        for (const PathObject& p : g.paths) acc.union_rect(p.bounds, true);
        regions.emplace_back(olvan::common::kStandardTable, acc, 1.0f, -1);
    }
    return regions;
}

std::vector<Rect> PDFLayout::decompose_text_object_area(const std::vector<Rect>& lines, bool overall_width) {
    if (lines.size() <= 1) return lines;
    const int gap = get_theta_line_gap_y(lines);
    std::vector<Object> objects;
    objects.reserve(lines.size());
    for (const Rect& r : lines) objects.emplace_back(olvan::common::kParagraph, r, 1.0f, -1);
    const SortNode tree = LayoutSorter::FindYGap(objects, gap);
    std::vector<Rect> areas;
    get_all_child_node_rect(tree, areas);
    // Columns whose rows line up leave no band to cut across y, and the cut stops at once: the
    // lines of both columns would then be cut into paragraphs row by row, across the gutter.
    // Such a page is cut into columns first.
    // Such a page is cut into columns first, and each column into paragraphs by its own lines
    // (a line of the neighbouring column is never taken for the line before).
    if (tree.children.empty()) {
        std::vector<Rect> columns;
        get_all_child_node_rect(LayoutSorter::FindXGap(objects, gap), columns);
        if (columns.size() > 1) {
            const Rect all = forced_union(lines);
            std::vector<Rect> result;
            for (const Rect& column : columns) {
                std::vector<Rect> own;
                for (const Rect& l : lines) {
                    if (within(column, l)) own.push_back(l);
                }
                // The overall width stays the width of all lines.
                if (overall_width) own.push_back(all);
                std::vector<Rect> cut = excision_by_paragraph({column}, own, overall_width);
                result.insert(result.end(), cut.begin(), cut.end());
            }
            return result;
        }
    }
    return excision_by_paragraph(areas, lines, overall_width);
}

std::vector<Rect> PDFLayout::decompose_text_object_area(const std::vector<TextLine>& lines, bool overall_width) {
    std::vector<Rect> boxes;
    boxes.reserve(lines.size());
    for (const TextLine& l : lines) boxes.push_back(l.bbox);
    return decompose_text_object_area(boxes, overall_width);
}

std::vector<Rect> PDFLayout::excision_by_paragraph(const std::vector<Rect>& areas, const std::vector<Rect>& lines,
                                                   bool overall_width) {
    std::vector<Rect> result;
    if (lines.empty()) return result;
    const Rect all = overall_width ? forced_union(lines) : Rect{};
    for (const Rect& area : areas) {
        const bool use_all = overall_width && all.is_valid();
        const float left = use_all ? all.left : area.left;
        const float right = use_all ? all.right : area.right;
        const float indent_limit = left + kIndentShare * (right - left);
        const float short_limit = right - kShortLineShare * (right - left);

        std::vector<std::vector<Rect>> paragraphs(1);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Rect& box = lines[i];
            if (!within(area, box)) continue;
            std::vector<Rect>& open = paragraphs.back();
            if (open.empty()) {
                open.push_back(box);
                continue;
            }
            const bool offset_start = box.left > indent_limit;
            const bool previous_short = i > 0 && lines[i - 1].right < short_limit;
            // The next line of a paragraph is set under the line before it. A line wholly to
            // the side of it a row down (the first label of the next row of a grid of swatches
            // after the last label of a row) starts text of its own: the paragraph's box would
            // otherwise span the gaps of the grid and claim the start of a label set beside it.
            const Rect& last = open.back();
            const bool below = box.top >= last.bottom - 0.5f * (last.bottom - last.top);
            const bool beside = below && (box.right <= last.left || box.left >= last.right);
            if (offset_start || previous_short || beside) {
                paragraphs.push_back({box});
            } else {
                open.push_back(box);
            }
        }
        for (const std::vector<Rect>& p : paragraphs) {
            const Rect box = forced_union(p);
            if (box.is_valid()) result.push_back(box);
        }
    }
    return result;
}

}  // namespace quarnel::core
