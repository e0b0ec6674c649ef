#include "formats/word/flow/word_image_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "formats/word/flow/word_lattice_cells.h"
#include "layout/algorithm.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool trailing_blank(int32_t cp, bool trim) { return cp == 0 ? !trim : quarnel::utils::is_blank_code_point(cp); }

// A byte-order mark still counts towards a label's ink box.
bool visible(int32_t cp) { return cp == 0xFEFF || !quarnel::utils::is_blank_code_point(cp); }

Rect chars_box(const std::vector<Char>& chars, std::size_t end) {
    Rect box;
    for (std::size_t i = 0; i < end && i < chars.size(); ++i) box.union_rect(chars[i].box);
    return box;
}

// The line without its trailing blanks: with `trim` they are removed (and runs left empty go),
// else they only leave the boxes.
void normalize_line(TextLine& line, bool trim) {
    for (std::size_t k = line.spans.size(); k-- > 0;) {
        TextSpan& span = line.spans[k];
        if (trim) {
            while (!span.chars.empty() && trailing_blank(span.chars.back().unicode, true)) span.chars.pop_back();
            span.char_count = static_cast<int32_t>(span.chars.size());
            span.rebuild_text();
            if (!span.chars.empty()) {
                span.bbox = chars_box(span.chars, span.chars.size());
                break;
            }
            span.bbox = Rect{};
            continue;
        }
        std::size_t end = span.chars.size();
        while (end > 0 && trailing_blank(span.chars[end - 1].unicode, false)) --end;
        if (end > 0) {
            span.bbox = chars_box(span.chars, end);
            break;
        }
    }
    if (trim) {
        std::erase_if(line.spans, [](const TextSpan& s) { return s.chars.empty() && s.text.empty(); });
    }
    Rect box;
    for (const TextSpan& span : line.spans) box.union_rect(span.bbox);
    line.bbox = box;
}

float width_per_char(const TextSpan& span) {
    if (span.chars.empty() || !span.bbox.is_valid()) return 0.0f;
    return span.bbox.width() / static_cast<float>(span.chars.size());
}

const TextObject* single_line_text(const PageObject& block) {
    const TextObject* text = block.get_text();
    if (text == nullptr || text->lines.size() != 1) return nullptr;
    const TextLine& line = text->lines.front();
    if (line.spans.empty()) return nullptr;
    if (!line.bbox.is_valid() && !text->rect.is_valid()) return nullptr;
    if (text->text_angle != 0.0f || line.angle != 0.0f || !line.is_horizon) return nullptr;
    return text;
}

Rect visible_text_rect(const TextObject& text) {
    if (text.lines.empty()) return Rect{};
    Rect box;
    for (const TextSpan& span : text.lines.front().spans) {
        for (const Char& c : span.chars) {
            if (visible(c.unicode) && c.box.is_valid()) box.union_rect(c.box);
        }
    }
    if (box.is_valid()) return box;
    return text.lines.front().bbox.is_valid() ? text.lines.front().bbox : text.rect;
}

struct Anchor {
    Rect rect;
    bool is_image = false;
    bool is_content = false;
    bool is_clear_image = false;
};

void collect_anchors(const std::vector<PageObject>& objects, std::vector<Anchor>& out) {
    for (const PageObject& block : objects) {
        const olvan::common::ImageObject* image = block.get_image();
        if (image != nullptr && image->suppressed) continue;
        if (!block.rect.is_valid()) continue;
        Anchor a;
        a.rect = block.rect;
        a.is_image = image != nullptr;
        if (image != nullptr) {
            a.is_content = false;
        } else if (const TextObject* text = block.get_text()) {
            a.is_content = !text->get_text(false).empty();
        } else {
            a.is_content = true;
        }
        out.push_back(a);
    }
}

bool overlaps_x(const Rect& a, const Rect& b) { return a.left < b.right && b.left < a.right; }

bool same_rect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// True when the visible runs of the one-line texts at `indices` (taken left to right) do not
// follow one another: a run of a later text starts before a run of an earlier one ends, so
// their join would not read from left to right.
bool runs_interleave(const std::vector<PageObject>& objects, const std::vector<std::size_t>& indices) {
    float reach = -std::numeric_limits<float>::infinity();
    for (std::size_t index : indices) {
        const TextObject* text = objects[index].get_text();
        if (text == nullptr || text->lines.empty()) continue;
        float left = std::numeric_limits<float>::infinity();
        float right = -std::numeric_limits<float>::infinity();
        for (const TextSpan& span : text->lines.front().spans) {
            for (const Char& c : span.chars) {
                if (!visible(c.unicode) || !c.box.is_valid()) continue;
                left = std::min(left, c.box.left);
                right = std::max(right, c.box.right);
            }
        }
        if (!(left <= right)) continue;
        if (left < reach - 1.0f) return true;
        reach = std::max(reach, right);
    }
    return false;
}

// True when a visible glyph of the line, taken in the stored order, stands wholly left of a
// glyph stored before it: the line is not stored in reading order. An accent set over its
// letter after it does not count.
bool steps_back(const TextLine& line) {
    float reach = -std::numeric_limits<float>::infinity();
    for (const TextSpan& span : line.spans) {
        for (const Char& c : span.chars) {
            if (!visible(c.unicode) || !c.box.is_valid()) continue;
            if (c.box.right < reach - 1.0f) return true;
            reach = std::max(reach, c.box.left);
        }
    }
    return false;
}

// The labels among `objects` joined row by row, tab stops measured from `tab_origin`; true when
// a row was joined.
bool merge_labels_in(std::vector<PageObject>& objects, const std::vector<Anchor>& anchors, float tab_origin) {
    struct Candidate {
        std::size_t index;
        Rect rect;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TextObject* text = single_line_text(objects[i]);
        if (text == nullptr) continue;
        const Rect r = visible_text_rect(*text);
        if (!r.is_valid()) continue;
        float above = 0.0f;
        bool found = false;
        for (const Anchor& a : anchors) {
            if (!a.is_clear_image || !a.rect.is_valid() || !overlaps_x(a.rect, r)) continue;
            if (!(r.center_y() >= a.rect.bottom)) continue;
            if (!found || a.rect.bottom > above) above = a.rect.bottom;
            found = true;
        }
        if (!found) continue;
        const bool blocked = std::any_of(anchors.begin(), anchors.end(), [&](const Anchor& o) {
            return !o.is_image && o.is_content && o.rect.is_valid() && overlaps_x(o.rect, r) && !same_rect(o.rect, r) &&
                   r.top >= o.rect.bottom && o.rect.bottom > above;
        });
        if (!blocked) candidates.push_back({i, r});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.rect.top != b.rect.top ? a.rect.top < b.rect.top : a.rect.left < b.rect.left;
    });

    for (std::size_t start = 0; start < candidates.size(); ++start) {
        const Candidate& first = candidates[start];
        const TextObject* first_text = single_line_text(objects[first.index]);
        if (first_text == nullptr) continue;
        std::vector<std::size_t> group{first.index};
        for (std::size_t k = start + 1; k < candidates.size(); ++k) {
            const Candidate& other = candidates[k];
            if (!first.rect.is_valid() || !other.rect.is_valid()) continue;
            if (!(std::min(first.rect.bottom, other.rect.bottom) > std::max(first.rect.top, other.rect.top))) continue;
            const TextObject* other_text = single_line_text(objects[other.index]);
            if (other_text == nullptr) continue;
            if (!utils::QELAlgorithm::is_same_visual_line(first_text->lines.front(), other_text->lines.front())) {
                continue;
            }
            group.push_back(other.index);
        }
        if (group.size() < 2) continue;
        // The labels join from left to right; labels whose runs interleave (one label's gap
        // holds another) cannot be joined in reading order and stay apart.
        std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
            return visible_text_rect(*objects[a].get_text()).left < visible_text_rect(*objects[b].get_text()).left;
        });
        if (runs_interleave(objects, group)) continue;
        if (merge_docx_same_line_text_objects(&objects, group, tab_origin, true)) return true;
    }
    return false;
}

// One pass over the page; true when a group of labels was joined (the page has changed).
bool merge_one_label_row(olvan::common::Page& page) {
    std::vector<Anchor> anchors;
    collect_anchors(page.objects, anchors);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) collect_anchors(column.objects, anchors);
    }
    for (const auto& frame : page.fat_objects) collect_anchors(frame.objects, anchors);

    bool any_clear = false;
    for (Anchor& a : anchors) {
        if (!a.is_image || !a.rect.is_valid()) continue;
        a.is_clear_image = std::none_of(anchors.begin(), anchors.end(), [&](const Anchor& o) {
            if (o.is_image || !o.is_content || !o.rect.is_valid()) return false;
            const float cx = o.rect.center_x(), cy = o.rect.center_y();
            return cx >= a.rect.left && cx <= a.rect.right && cy >= a.rect.top && cy <= a.rect.bottom;
        });
        any_clear = any_clear || a.is_clear_image;
    }
    if (!any_clear) return false;

    // Labels in frames stay apart: a frame's blocks are written as text boxes of their own, and
    // a joined row in one box of the row's width wraps (and is cut off) as soon as Word sets its
    // last piece a little wider than the source.
    return merge_labels_in(page.objects, anchors, page.margin_left);
}

}  // namespace

bool merge_docx_same_line_text_objects(std::vector<PageObject>* objects, const std::vector<std::size_t>& indices,
                                       float tab_origin, bool trim) {
    if (objects == nullptr || indices.size() < 2) return false;
    for (std::size_t index : indices) {
        if (index >= objects->size()) return false;
        const TextObject* text = (*objects)[index].get_text();
        if (text == nullptr || text->lines.size() != 1 || text->lines.front().spans.empty()) return false;
    }
    for (std::size_t a = 0; a < indices.size(); ++a) {
        for (std::size_t b = a + 1; b < indices.size(); ++b) {
            if (indices[a] == indices[b]) return false;
        }
    }

    const PageObject& lead = (*objects)[indices.front()];
    TextObject merged = *lead.get_text();
    const TextLine& lead_line = lead.get_text()->lines.front();
    Rect united = lead_line.bbox.is_valid() ? lead_line.bbox : lead.get_text()->rect;
    normalize_line(merged.lines.front(), trim);
    TextLine& line = merged.lines.front();

    for (std::size_t n = 1; n < indices.size(); ++n) {
        const TextObject& piece = *(*objects)[indices[n]].get_text();
        merged.tab_stops.insert(piece.tab_stops.begin(), piece.tab_stops.end());
        TextLine copy = piece.lines.front();
        normalize_line(copy, trim);
        std::vector<TextSpan> taken = std::move(copy.spans);
        const Rect r = piece.lines.front().bbox.is_valid() ? piece.lines.front().bbox : piece.rect;
        bool touching = false;
        if (r.is_valid() && united.is_valid() && !taken.empty() && !line.spans.empty()) {
            const float w = std::max(width_per_char(taken.front()), width_per_char(line.spans.back()));
            touching = w > 0.0f && r.left - united.right < w;
        }
        if (!touching && !taken.empty()) taken.front().tab_count = std::max(taken.front().tab_count, 1);
        for (TextSpan& span : taken) line.spans.push_back(std::move(span));
        if (r.is_valid()) {
            if (!touching) merged.tab_stops.insert(std::max(0.0f, r.left - tab_origin));
            united.union_rect(r);
        }
    }
    line.bbox = united;
    for (TextSpan& span : line.spans) {
        if (!(std::isfinite(span.style.line_height) && span.style.line_height > 0.0f)) {
            span.style.line_height = span.style.font_size;
        }
    }
    merged.rect = united;
    merged.type = olvan::common::kParagraph;
    merged.horizontal_alignment = olvan::common::kAlignLeft;
    merged.left_indent = 0.0f;
    merged.right_indent = 0.0f;
    merged.space_before = lead.space_before;
    merged.space_after = lead.space_after;
    merged.recompute_source_paint_order();

    PageObject block(olvan::common::kParagraph, united, lead.get_text()->confidence, lead.get_text()->number);
    block.horizontal_alignment = lead.horizontal_alignment;
    block.space_before = lead.space_before;
    block.space_after = lead.space_after;
    block.source_paint_order = merged.source_paint_order;
    block.content = std::make_unique<TextObject>(std::move(merged));
    block.rect = block.get_text()->rect;

    std::vector<std::size_t> order = indices;
    std::sort(order.begin(), order.end());
    const std::size_t at = order.front();
    for (std::size_t k = order.size(); k-- > 0;) {
        objects->erase(objects->begin() + static_cast<std::ptrdiff_t>(order[k]));
    }
    objects->insert(objects->begin() + static_cast<std::ptrdiff_t>(at), std::move(block));
    return true;
}

void merge_docx_same_line_image_labels_before_layout(olvan::common::Page& page) {
    // Every join removes a block, so the passes end.
    while (merge_one_label_row(page)) {
    }
}

namespace {

// One row of one-line texts standing side by side: the page's blocks (by index, with their
// visible boxes), the cell boxes of their joined line and, once the columns are known, the left
// edge each cell is set at.
struct LatticeRow {
    std::vector<std::pair<std::size_t, Rect>> members;
    std::vector<Rect> cells;
    std::vector<float> stops;
};

float upper_median(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool overlaps_vertically(const Rect& a, const Rect& b) { return std::min(a.bottom, b.bottom) > std::max(a.top, b.top); }
bool meets_horizontally(const Rect& a, const Rect& b) { return std::min(a.right, b.right) > std::max(a.left, b.left); }

float largest_font_size(const TextLine& line) {
    float size = 0.0f;
    for (const TextSpan& span : line.spans) size = std::max(size, span.style.font_size);
    return size;
}

float pen_x(const Char& c) { return std::isfinite(c.origin.x) ? c.origin.x : c.box.left; }

Rect chars_union(const std::vector<Char>& chars) {
    Rect box;
    for (const Char& c : chars) box.union_rect(c.box);
    return box;
}

std::vector<LatticeRow> lattice_row_candidates(const std::vector<PageObject>& objects) {
    std::vector<std::pair<std::size_t, Rect>> candidates;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto type = objects[i].type;
        if (type == olvan::common::kHeader || type == olvan::common::kFooter || type == olvan::common::kPageNumber) {
            continue;
        }
        const TextObject* text = single_line_text(objects[i]);
        if (text == nullptr) continue;
        const Rect box = visible_text_rect(*text);
        if (box.is_valid()) candidates.emplace_back(i, box);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.second.top != b.second.top ? a.second.top < b.second.top : a.second.left < b.second.left;
    });
    std::vector<float> heights;
    for (const auto& c : candidates) heights.push_back(c.second.height());
    const float tolerance = 0.5f * upper_median(heights);
    std::vector<LatticeRow> rows;
    if (!(tolerance > 0.0f)) return rows;

    for (std::size_t start = 0; start < candidates.size();) {
        const auto& [s_index, s_box] = candidates[start];
        const TextObject* s_text = single_line_text(objects[s_index]);
        std::size_t end = start + 1;
        for (; end < candidates.size(); ++end) {
            const auto& [k_index, k_box] = candidates[end];
            const TextObject* k_text = single_line_text(objects[k_index]);
            if (std::fabs(s_box.center_y() - k_box.center_y()) > tolerance || !k_box.is_valid() ||
                !overlaps_vertically(s_box, k_box) || s_text == nullptr || k_text == nullptr ||
                !utils::QELAlgorithm::is_same_visual_line(s_text->lines.front(), k_text->lines.front())) {
                break;
            }
            const float a = largest_font_size(s_text->lines.front());
            const float b = largest_font_size(k_text->lines.front());
            if (a > 0.0f && b > 0.0f && std::fabs(a - b) > 0.5f * std::min(a, b)) break;
        }
        LatticeRow row;
        TextLine joined;
        joined.angle = 0.0f;
        joined.is_horizon = true;
        bool whole = true;
        for (std::size_t k = start; k < end; ++k) {
            row.members.push_back(candidates[k]);
            const TextObject* text = single_line_text(objects[candidates[k].first]);
            if (text == nullptr) {
                whole = false;
                continue;
            }
            const TextLine& line = text->lines.front();
            joined.spans.insert(joined.spans.end(), line.spans.begin(), line.spans.end());
            joined.bbox.union_rect(line.bbox);
        }
        if (whole) {
            row.cells = get_docx_lattice_cell_rects(joined);
            if (row.cells.size() >= 2) rows.push_back(std::move(row));
        }
        start = end;
    }
    return rows;
}

}  // namespace

namespace {

// Drops the rows holding a text whose runs are not stored from left to right: its cells are
// found by place, but tabs set at those places in the stored order would send a cell after the
// row's end, where it wraps.
void drop_rows_out_of_order(const std::vector<PageObject>& objects, std::vector<LatticeRow>& rows) {
    std::erase_if(rows, [&](const LatticeRow& row) {
        for (const auto& m : row.members) {
            const TextObject* text = objects[m.first].get_text();
            if (text != nullptr && !text->lines.empty() && steps_back(text->lines.front())) return true;
        }
        return false;
    });
}

// A row whose pieces fall into two blocks of text standing side by side crosses the seam
// between two text columns of the page: those pieces are no cells of one table.
void drop_column_seam_rows(const std::vector<PageObject>& objects, std::vector<LatticeRow>& rows) {
    std::vector<bool> member(objects.size(), false);
    for (const LatticeRow& row : rows) {
        for (const auto& m : row.members) member[m.first] = true;
    }
    std::vector<Rect> blocks;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (member[i] || !objects[i].rect.is_valid()) continue;
        bool block = false;
        if (const TextObject* text = objects[i].get_text()) block = text->lines.size() >= 2;
        if (const olvan::common::ListObject* list = objects[i].get_list()) {
            std::size_t lines = 0;
            for (const TextObject& item : list->item_texts) lines += item.lines.size();
            block = block || list->item_texts.size() > 1 || lines >= 2;
        }
        if (block) blocks.push_back(objects[i].rect);
    }
    if (blocks.size() < 2) return;
    std::erase_if(rows, [&](const LatticeRow& row) {
        for (std::size_t i = 0; i < row.members.size(); ++i) {
            for (std::size_t j = i + 1; j < row.members.size(); ++j) {
                for (const Rect& p : blocks) {
                    if (!meets_horizontally(p, row.members[i].second)) continue;
                    for (const Rect& q : blocks) {
                        if (!meets_horizontally(q, row.members[j].second)) continue;
                        const bool apart = p.left >= q.right || p.right <= q.left;
                        if (apart && overlaps_vertically(p, q)) return true;
                    }
                }
            }
        }
        return false;
    });
}

// Keeps the rows whose cells share pairs of columns with at least two other rows, each cell's
// stop snapped to its column's median left edge. False when no lattice forms.
bool retain_rows_forming_lattice(std::vector<LatticeRow>& rows) {
    std::vector<float> heights;
    std::vector<float> lefts;
    for (const LatticeRow& row : rows) {
        for (const Rect& cell : row.cells) {
            heights.push_back(cell.height());
            lefts.push_back(cell.left);
        }
    }
    const float cell_height = upper_median(heights);
    if (!(cell_height > 0.0f)) return false;
    std::sort(lefts.begin(), lefts.end());
    std::vector<float> anchors;
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        if (anchors.empty() || lefts[i] > lefts[i - 1] + cell_height) anchors.push_back(lefts[i]);
    }
    if (anchors.size() < 2) return false;

    auto anchor_of = [&](float left) {
        std::size_t best = 0;
        for (std::size_t a = 1; a < anchors.size(); ++a) {
            if (std::fabs(left - anchors[a]) < std::fabs(left - anchors[best])) best = a;
        }
        return best;
    };
    std::vector<std::vector<std::size_t>> keys(rows.size());
    std::map<std::pair<std::size_t, std::size_t>, int> pair_rows;
    std::vector<std::vector<float>> column_lefts(anchors.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const Rect& cell : rows[r].cells) {
            const std::size_t a = anchor_of(cell.left);
            keys[r].push_back(a);
            column_lefts[a].push_back(cell.left);
        }
        std::sort(keys[r].begin(), keys[r].end());
        keys[r].erase(std::unique(keys[r].begin(), keys[r].end()), keys[r].end());
        for (std::size_t i = 0; i < keys[r].size(); ++i) {
            for (std::size_t j = i + 1; j < keys[r].size(); ++j) ++pair_rows[{keys[r][i], keys[r][j]}];
        }
    }
    std::set<std::pair<std::size_t, std::size_t>> frequent;
    std::set<std::size_t> columns;
    for (const auto& [pair, count] : pair_rows) {
        if (count < 3) continue;
        frequent.insert(pair);
        columns.insert(pair.first);
        columns.insert(pair.second);
    }
    if (frequent.empty()) return false;
    std::vector<float> column_left(anchors.size(), 0.0f);
    for (std::size_t a = 0; a < anchors.size(); ++a) column_left[a] = upper_median(column_lefts[a]);

    std::vector<LatticeRow> kept;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        bool in_lattice = false;
        for (std::size_t i = 0; i < keys[r].size() && !in_lattice; ++i) {
            for (std::size_t j = i + 1; j < keys[r].size() && !in_lattice; ++j) {
                in_lattice = frequent.count({keys[r][i], keys[r][j]}) > 0;
            }
        }
        if (!in_lattice) continue;
        LatticeRow& row = rows[r];
        for (const Rect& cell : row.cells) {
            const std::size_t a = anchor_of(cell.left);
            row.stops.push_back(columns.count(a) > 0 ? column_left[a] : cell.left);
        }
        kept.push_back(std::move(row));
    }
    rows = std::move(kept);
    return rows.size() >= 3;
}

// Sets cell `x` of the row after a tab: the run holding the glyph the cell starts at begins at a
// tab (cut there when the glyph stands inside it), and the block takes a tab stop at the cell's
// column.
void start_cell_at_tab(std::vector<PageObject>& objects, const LatticeRow& row, float x, float stop,
                       float margin_left) {
    for (const auto& [index, box] : row.members) {
        // A cell that starts a block starts at the block's left edge: that block holds it too,
        // so that ragged starts in one column share the column's stop.
        // The visible box starts at the glyph's ink, the cell at its pen: a point of slack.
        if (!(box.left - 1.0f <= x && x <= box.right)) continue;
        TextObject* text = objects[index].get_text();
        if (text == nullptr || text->lines.size() != 1 || text->lines.front().spans.empty()) continue;
        TextLine& line = text->lines.front();
        for (std::size_t s = 0; s < line.spans.size(); ++s) {
            TextSpan& span = line.spans[s];
            if (!span.overlays.empty()) continue;
            for (std::size_t g = 0; g < span.chars.size(); ++g) {
                const Char& c = span.chars[g];
                if (!c.box.is_valid() || pen_x(c) != x) continue;
                if (g == 0) {
                    span.is_tab = true;
                    span.tab_count = std::max(span.tab_count, 1);
                } else {
                    TextSpan rest = span;
                    rest.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(g), span.chars.end());
                    rest.overlays.clear();
                    rest.is_tab = true;
                    rest.tab_count = 1;
                    span.chars.resize(g);
                    for (TextSpan* piece : {&span, &rest}) {
                        piece->bbox = chars_union(piece->chars);
                        piece->char_count = static_cast<int32_t>(piece->chars.size());
                        piece->rebuild_text();
                    }
                    line.spans.insert(line.spans.begin() + static_cast<std::ptrdiff_t>(s) + 1, std::move(rest));
                }
                text->tab_stops.insert(std::max(0.0f, stop - margin_left));
                Rect united;
                for (const TextSpan& piece : line.spans) united.union_rect(piece.bbox);
                line.bbox = united;
                text->rect = united;
                return;
            }
        }
        return;  // only the first block that holds the cell's start is searched
    }
}

// True when a block of two lines or more that is no part of the lattice holds two rows or more
// whose cells start at two of the lattice's columns: the table goes on in that block, and
// tabbed rows beside it would leave the block's rows to be read as running text.
bool lattice_goes_on_in_block(const std::vector<PageObject>& objects, const std::vector<LatticeRow>& rows) {
    std::vector<bool> member(objects.size(), false);
    std::vector<float> stops;
    std::vector<float> heights;
    for (const LatticeRow& row : rows) {
        for (const auto& m : row.members) member[m.first] = true;
        stops.insert(stops.end(), row.stops.begin(), row.stops.end());
        for (const Rect& cell : row.cells) heights.push_back(cell.height());
    }
    const float tolerance = 0.5f * upper_median(heights);
    if (!(tolerance > 0.0f)) return false;
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    auto column_of = [&](float left) -> int {
        for (std::size_t k = 0; k < stops.size(); ++k) {
            if (std::fabs(left - stops[k]) <= tolerance) return static_cast<int>(k);
        }
        return -1;
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TextObject* text = objects[i].get_text();
        if (member[i] || text == nullptr || text->lines.size() < 2 || text->text_angle != 0.0f) continue;
        int table_rows = 0;
        for (const TextLine& line : text->lines) {
            if (line.angle != 0.0f || !line.is_horizon) continue;
            std::set<int> columns;
            for (const Rect& cell : get_docx_lattice_cell_rects(line)) {
                const int k = column_of(cell.left);
                if (k >= 0) columns.insert(k);
            }
            if (columns.size() >= 2) ++table_rows;
        }
        if (table_rows >= 2) return true;
    }
    return false;
}

// True when the one-line text has visible glyphs on both sides of `piece` and none over it:
// the piece stands in a gap of the text (a cell the text's own line leaps over).
bool gap_holds(const TextObject& text, const Rect& piece) {
    if (text.lines.empty()) return false;
    bool before = false;
    bool after = false;
    for (const TextSpan& span : text.lines.front().spans) {
        for (const Char& c : span.chars) {
            if (!visible(c.unicode) || !c.box.is_valid()) continue;
            if (c.box.right <= piece.left + 0.5f) {
                before = true;
            } else if (c.box.left >= piece.right - 0.5f) {
                after = true;
            } else {
                return false;
            }
        }
    }
    return before && after;
}

// Drops the rows whose pieces cannot be joined in reading order: pieces are joined one after
// the other, so a piece standing over another or a text of the page on the row's line that is
// no piece of it would be set after the joined row, out of its place. A piece standing in a
// gap of another is fine: the other is cut at the gap before the join.
void drop_rows_that_cannot_join(const std::vector<PageObject>& objects, std::vector<LatticeRow>& rows) {
    std::vector<bool> member(objects.size(), false);
    for (const LatticeRow& row : rows) {
        for (const auto& m : row.members) member[m.first] = true;
    }
    std::erase_if(rows, [&](const LatticeRow& row) {
        std::vector<Rect> pieces;
        for (const auto& m : row.members) pieces.push_back(m.second);
        for (std::size_t i = 0; i < row.members.size(); ++i) {
            for (std::size_t j = i + 1; j < row.members.size(); ++j) {
                const Rect& a = row.members[i].second;
                const Rect& b = row.members[j].second;
                if (std::min(a.right, b.right) - std::max(a.left, b.left) <= 1.0f) continue;
                const TextObject* ta = objects[row.members[i].first].get_text();
                const TextObject* tb = objects[row.members[j].first].get_text();
                if (ta == nullptr || tb == nullptr || !(gap_holds(*ta, b) || gap_holds(*tb, a))) return true;
            }
        }
        Rect band;
        for (const Rect& piece : pieces) band.union_rect(piece);
        if (!band.is_valid()) return false;
        const float tolerance = 0.5f * band.height();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const TextObject* text = objects[i].get_text();
            if (member[i] || text == nullptr) continue;
            for (const TextLine& line : text->lines) {
                const Rect& box = line.bbox;
                if (box.is_valid() && overlaps_vertically(box, band) && meets_horizontally(box, band) &&
                    std::fabs(box.center_y() - band.center_y()) <= tolerance) {
                    return true;
                }
            }
        }
        return false;
    });
}

// True when the text holds a dot leader: four dots or more in a row, blanks between them
// allowed.
bool holds_dot_leader(const std::string& text) {
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            if (++dots >= 4) return true;
        } else if (c != ' ') {
            dots = 0;
        }
    }
    return false;
}

// Drops the rows holding a dot leader: index and contents entries that stand side by side in
// the page's text columns are no table, and the page's columns place them.
void drop_leader_rows(const std::vector<PageObject>& objects, std::vector<LatticeRow>& rows) {
    std::erase_if(rows, [&](const LatticeRow& row) {
        for (const auto& m : row.members) {
            const TextObject* text = objects[m.first].get_text();
            if (text != nullptr && holds_dot_leader(text->get_text())) return true;
        }
        return false;
    });
}

// Keeps the runs of three rows or more that follow one another with no other text between
// them: rows that text of the page stands between (numbered headings over their sections) are
// no rows of one table.
void keep_runs_of_adjacent_rows(const std::vector<PageObject>& objects, std::vector<LatticeRow>& rows) {
    std::vector<bool> member(objects.size(), false);
    std::vector<Rect> bands;
    for (const LatticeRow& row : rows) {
        Rect band;
        for (const auto& m : row.members) {
            member[m.first] = true;
            band.union_rect(m.second);
        }
        bands.push_back(band);
    }
    std::vector<std::size_t> order(rows.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return bands[a].top < bands[b].top; });
    auto text_between = [&](const Rect& upper, const Rect& lower) {
        Rect span = upper;
        span.union_rect(lower);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (member[i] || objects[i].get_text() == nullptr || !objects[i].rect.is_valid()) continue;
            const Rect& box = objects[i].rect;
            const float y = box.center_y();
            if (y > upper.bottom && y < lower.top && meets_horizontally(box, span)) return true;
        }
        return false;
    };
    std::vector<LatticeRow> kept;
    std::size_t start = 0;
    for (std::size_t k = 1; k <= order.size(); ++k) {
        if (k < order.size() && !text_between(bands[order[k - 1]], bands[order[k]])) continue;
        if (k - start >= 3) {
            for (std::size_t j = start; j < k; ++j) kept.push_back(std::move(rows[order[j]]));
        }
        start = k;
    }
    rows = std::move(kept);
}

// Drops the rows whose first cell is a bare whole number: a page numbered line by line in its
// margin reads as such rows, and its numbers are set in front of their lines elsewhere.
void drop_numbered_lines(const std::vector<PageObject>& objects, std::vector<LatticeRow>& rows) {
    std::erase_if(rows, [&](const LatticeRow& row) {
        if (row.cells.empty()) return false;
        const Rect& first = row.cells.front();
        bool digits = false;
        for (const auto& m : row.members) {
            const TextObject* text = objects[m.first].get_text();
            if (text == nullptr) continue;
            for (const TextLine& line : text->lines) {
                for (const TextSpan& span : line.spans) {
                    for (const Char& c : span.chars) {
                        if (!visible(c.unicode) || !c.box.is_valid()) continue;
                        const float x = (c.box.left + c.box.right) * 0.5f;
                        if (x < first.left || x > first.right) continue;
                        if (c.unicode < '0' || c.unicode > '9') return false;
                        digits = true;
                    }
                }
            }
        }
        return digits;
    });
}

// The one-line text at `index` cut in two at `x`: its glyphs left of `x` stay, the others go to
// a copy inserted after it.
void cut_text_at(std::vector<PageObject>& objects, std::size_t index, float x) {
    PageObject right = objects[index];
    auto keep = [x](PageObject& block, bool left_side) {
        TextObject* text = block.get_text();
        TextLine& line = text->lines.front();
        for (TextSpan& span : line.spans) {
            std::erase_if(span.chars, [&](const Char& c) {
                const bool left_of = c.box.is_valid() ? c.box.center_x() < x : pen_x(c) < x;
                return left_of != left_side;
            });
            span.bbox = chars_union(span.chars);
            span.char_count = static_cast<int32_t>(span.chars.size());
            span.rebuild_text();
        }
        std::erase_if(line.spans, [](const TextSpan& span) { return span.chars.empty(); });
        Rect united;
        for (const TextSpan& span : line.spans) united.union_rect(span.bbox);
        line.bbox = united;
        text->rect = united;
        block.rect = united;
    };
    keep(objects[index], true);
    keep(right, false);
    objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(right));
}

// Cuts every piece of the row that leaps over another piece at the gap that holds it, so that
// the row's pieces follow one another from left to right; the row's members follow the cuts.
void cut_pieces_at_held_gaps(std::vector<PageObject>& objects, LatticeRow& row) {
    for (bool cut = true; cut;) {
        cut = false;
        for (std::size_t i = 0; i < row.members.size() && !cut; ++i) {
            const std::size_t index = row.members[i].first;
            const TextObject* text = objects[index].get_text();
            if (text == nullptr || text->lines.size() != 1) continue;
            for (std::size_t j = 0; j < row.members.size() && !cut; ++j) {
                const Rect held = row.members[j].second;
                if (j == i || !gap_holds(*text, held)) continue;
                cut_text_at(objects, index, held.left);
                for (auto& m : row.members) {
                    if (m.first > index) ++m.first;
                }
                row.members[i].second = visible_text_rect(*objects[index].get_text());
                row.members.insert(row.members.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   {index + 1, visible_text_rect(*objects[index + 1].get_text())});
                cut = true;
            }
        }
    }
}

}  // namespace

void merge_docx_lattice_rows_before_layout(olvan::common::Page& page) {
    std::vector<PageObject>& objects = page.objects;
    std::vector<LatticeRow> rows = lattice_row_candidates(objects);
    drop_rows_out_of_order(objects, rows);
    drop_column_seam_rows(objects, rows);
    drop_leader_rows(objects, rows);
    drop_numbered_lines(objects, rows);
    if (rows.size() < 3 || !retain_rows_forming_lattice(rows)) return;
    if (lattice_goes_on_in_block(objects, rows)) return;
    drop_rows_that_cannot_join(objects, rows);
    keep_runs_of_adjacent_rows(objects, rows);
    if (rows.size() < 3) return;

    auto smallest = [](const LatticeRow& row) {
        std::size_t v = row.members.front().first;
        for (const auto& m : row.members) v = std::min(v, m.first);
        return v;
    };
    auto largest = [](const LatticeRow& row) {
        std::size_t v = row.members.front().first;
        for (const auto& m : row.members) v = std::max(v, m.first);
        return v;
    };
    std::sort(rows.begin(), rows.end(),
              [&](const LatticeRow& a, const LatticeRow& b) { return smallest(a) > smallest(b); });
    // Rows whose blocks interleave in the page's order cannot each become one paragraph.
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        if (smallest(rows[r]) <= largest(rows[r + 1])) return;
    }

    for (LatticeRow& row : rows) {
        if (row.members.empty() || row.cells.size() < 2 || row.stops.size() != row.cells.size()) continue;
        cut_pieces_at_held_gaps(objects, row);
        bool all_text = true;
        for (const auto& m : row.members) {
            PageObject& block = objects[m.first];
            TextObject* text = block.get_text();
            if (text == nullptr) {
                all_text = false;
                break;
            }
            block.horizontal_alignment = olvan::common::kAlignLeft;
            text->horizontal_alignment = olvan::common::kAlignLeft;
            text->left_indent = 0.0f;
            text->right_indent = 0.0f;
        }
        if (all_text) {
            for (std::size_t c = 1; c < row.cells.size(); ++c) {
                start_cell_at_tab(objects, row, row.cells[c].left, row.stops[c], page.margin_left);
            }
        }
        if (row.members.size() >= 2) {
            // The row's pieces join from left to right, whatever their order on the page.
            std::vector<std::pair<std::size_t, Rect>> members = row.members;
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.second.left < b.second.left; });
            std::vector<std::size_t> indices;
            for (const auto& m : members) indices.push_back(m.first);
            merge_docx_same_line_text_objects(&objects, indices, page.margin_left, false);
        }
    }
}

}  // namespace quarnel::core
