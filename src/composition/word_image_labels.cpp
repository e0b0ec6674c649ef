/*
 * Joins one-line text blocks that stand below a picture and share a visual row into one
 * left-aligned paragraph, its pieces set apart by tabs. A pass gathers the boxes of the page's
 * blocks, columns and frames as anchors, finds the pictures with no content centred on them, picks
 * the labels directly below those and joins the first row that has at least two. The joining
 * function checks every index before it changes the list, so a false result leaves the list as it
 * was. A join makes earlier indices and pointers into the list stale, so a pass ends at its first
 * join and the next one gathers everything again.
 */
#include "composition/word_image_labels.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "layout/algorithm.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Code point 0 counts as blank only while blanks merely leave the boxes. When blanks are deleted
// it ends the trimming instead, so a glyph without a code point is not lost.
bool trailing_blank(int32_t cp, bool trim) { return cp == 0 ? !trim : quarnel::utils::is_blank_code_point(cp); }

// A byte-order mark still counts towards a label's ink box.
bool visible(int32_t cp) { return cp == 0xFEFF || !quarnel::utils::is_blank_code_point(cp); }

// `end` may exceed the number of glyphs and is then cut to it; with 0 the result is a default
// Rect.
Rect chars_box(const std::vector<Char>& chars, std::size_t end) {
    Rect box;
    for (std::size_t i = 0; i < end && i < chars.size(); ++i) box.union_rect(chars[i].box);
    return box;
}

// The line without its trailing blanks: with `trim` they are removed (and runs left empty go),
// else they only leave the boxes.
void normalize_line(TextLine& line, bool trim) {
    // Runs are visited from the last one back, and the first that keeps a visible glyph ends the
    // walk. With the runs "Fig" and two blanks, trimming empties the second run, goes on to the
    // first and stops there.
    for (std::size_t k = line.spans.size(); k-- > 0;) {
        TextSpan& span = line.spans[k];
        if (trim) {
            while (!span.chars.empty() && trailing_blank(span.chars.back().unicode, true)) span.chars.pop_back();
            // The count and the text are derived from the glyphs, so both have to be renewed after
            // glyphs were popped.
            span.char_count = static_cast<int32_t>(span.chars.size());
            span.rebuild_text();
            if (!span.chars.empty()) {
                span.bbox = chars_box(span.chars, span.chars.size());
                break;
            }
            // An emptied run must not keep its old box, which would still widen the line's box in
            // the union below.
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
        // Both have to be empty: a run that carries text without glyphs stays in the line.
        std::erase_if(line.spans, [](const TextSpan& s) { return s.chars.empty() && s.text.empty(); });
    }
    Rect box;
    for (const TextSpan& span : line.spans) box.union_rect(span.bbox);
    line.bbox = box;
}

// The mean glyph width of a run: 12 glyphs over a width of 60 give 5. Zero means that no width is
// known, and the caller then treats the pieces as not touching.
float width_per_char(const TextSpan& span) {
    if (span.chars.empty() || !span.bbox.is_valid()) return 0.0f;
    return span.bbox.width() / static_cast<float>(span.chars.size());
}

// Rotated and vertical lines are refused because rows are found by comparing upright boxes. The
// pointer leads into the block and is valid only until the list changes.
const TextObject* single_line_text(const PageObject& block) {
    const TextObject* text = block.get_text();
    if (text == nullptr || text->lines.size() != 1) return nullptr;
    const TextLine& line = text->lines.front();
    if (line.spans.empty()) return nullptr;
    if (!line.bbox.is_valid() && !text->rect.is_valid()) return nullptr;
    if (text->text_angle != 0.0f || line.angle != 0.0f || !line.is_horizon) return nullptr;
    return text;
}

// Blank glyphs are left out so that leading or trailing spaces don't stretch a label under a
// neighbouring picture. Without a usable glyph box the line's box serves, then the block's.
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

// The box of one block and its role: a picture that can carry labels, or content that can separate
// a label from its picture. `is_clear_image` stays false until all anchors are known, as it
// depends on the others.
struct Anchor {
    Rect rect;
    bool is_image = false;
    bool is_content = false;
    bool is_clear_image = false;
};

// A suppressed picture gives no anchor, so it neither carries labels nor stands in their way. Text
// without characters is kept but has no role, and whatever is neither picture nor text counts as
// content.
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

// Both comparisons are strict, so boxes that only share an edge, such as 0 to 10 and 10 to 20,
// don't overlap.
bool overlaps_x(const Rect& a, const Rect& b) { return a.left < b.right && b.left < a.right; }

bool same_rect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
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
        // The bottom edge of the nearest clear picture over the label. With pictures ending at 100
        // and 180 above a label centred at 200, this becomes 180.
        float above = 0.0f;
        bool found = false;
        for (const Anchor& a : anchors) {
            if (!a.is_clear_image || !a.rect.is_valid() || !overlaps_x(a.rect, r)) continue;
            // The label's centre decides, not its top, so a label may reach slightly into the
            // picture: one from 95 to 107 has its centre at 101 and still counts as below a
            // picture ending at 100.
            if (!(r.center_y() >= a.rect.bottom)) continue;
            if (!found || a.rect.bottom > above) above = a.rect.bottom;
            found = true;
        }
        if (!found) continue;
        // Content between picture and label disqualifies the label. If the picture ends at 180 and
        // a text line at 195, a label starting at 200 is blocked because 195 lies below 180.
        const bool blocked = std::any_of(anchors.begin(), anchors.end(), [&](const Anchor& o) {
            return !o.is_image && o.is_content && o.rect.is_valid() && overlaps_x(o.rect, r) && !same_rect(o.rect, r) &&
                   r.top >= o.rect.bottom && o.rect.bottom > above;
        });
        if (!blocked) candidates.push_back({i, r});
    }
    // Order matters beyond the search: the first label of a group becomes the lead, whose number,
    // confidence and spacing the joined block takes over.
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
            // Every label is compared with the first of the group, not with the one before it, so
            // a staircase of slightly shifted labels can't chain into one row.
            if (!(std::min(first.rect.bottom, other.rect.bottom) > std::max(first.rect.top, other.rect.top))) continue;
            const TextObject* other_text = single_line_text(objects[other.index]);
            if (other_text == nullptr) continue;
            if (!utils::QELAlgorithm::is_same_visual_line(first_text->lines.front(), other_text->lines.front())) {
                continue;
            }
            group.push_back(other.index);
        }
        if (group.size() < 2) continue;
        if (merge_docx_same_line_text_objects(&objects, group, tab_origin, true)) return true;
    }
    return false;
}

// One pass over the page; true when a group of labels was joined (the page has changed).
bool merge_one_label_row(olvan::common::Page& page) {
    // Blocks in columns and frames serve as anchors too, although only labels in `page.objects`
    // are joined: a picture there can carry a label and text there can block one.
    std::vector<Anchor> anchors;
    collect_anchors(page.objects, anchors);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) collect_anchors(column.objects, anchors);
    }
    for (const auto& frame : page.fat_objects) collect_anchors(frame.objects, anchors);

    bool any_clear = false;
    for (Anchor& a : anchors) {
        if (!a.is_image || !a.rect.is_valid()) continue;
        // A picture is clear when no content has its centre inside it, edges included. Text that
        // merely reaches over the edge doesn't matter, nor do other pictures.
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

// The order of `indices` is the order of the pieces in the joined line, and the first one is the
// lead. Fewer than two indices, one out of range, or a block that isn't a single line with runs
// refuses the whole join.
bool merge_docx_same_line_text_objects(std::vector<PageObject>* objects, const std::vector<std::size_t>& indices,
                                       float tab_origin, bool trim) {
    if (objects == nullptr || indices.size() < 2) return false;
    for (std::size_t index : indices) {
        if (index >= objects->size()) return false;
        const TextObject* text = (*objects)[index].get_text();
        if (text == nullptr || text->lines.size() != 1 || text->lines.front().spans.empty()) return false;
    }
    // A repeated index would put the same text into the line twice, and its second erase would hit
    // a neighbouring block.
    for (std::size_t a = 0; a < indices.size(); ++a) {
        for (std::size_t b = a + 1; b < indices.size(); ++b) {
            if (indices[a] == indices[b]) return false;
        }
    }

    const PageObject& lead = (*objects)[indices.front()];
    TextObject merged = *lead.get_text();
    const TextLine& lead_line = lead.get_text()->lines.front();
    // Gaps are measured between the boxes from before the trimming, here and for each further
    // piece.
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
            // Pieces touch when the gap is smaller than the wider mean glyph width at the seam.
            // With a width of 5 and a line ending at 100, a piece at 103 is appended directly,
            // while one at 140 gets a tab and, for an origin of 72, a stop at 68.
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
        // The negated test also catches NaN and infinity, which a plain comparison with zero would
        // not both catch.
        if (!(std::isfinite(span.style.line_height) && span.style.line_height > 0.0f)) {
            span.style.line_height = span.style.font_size;
        }
    }
    merged.rect = united;
    merged.type = olvan::common::kParagraph;
    // Tab stops are measured from `tab_origin`, so an inherited centring or indent would shift the
    // pieces away from them.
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
    // Has to be read before the next line moves `merged` into the block.
    block.source_paint_order = merged.source_paint_order;
    block.content = std::make_unique<TextObject>(std::move(merged));
    block.rect = block.get_text()->rect;

    // Erasing runs from the highest index down so that the lower ones stay valid. For the indices
    // 4 and 1, block 4 goes first, then 1, and the joined block is inserted at 1.
    std::vector<std::size_t> order = indices;
    std::sort(order.begin(), order.end());
    const std::size_t at = order.front();
    for (std::size_t k = order.size(); k-- > 0;) {
        objects->erase(objects->begin() + static_cast<std::ptrdiff_t>(order[k]));
    }
    objects->insert(objects->begin() + static_cast<std::ptrdiff_t>(at), std::move(block));
    return true;
}

// Each pass joins at most one row: three rows of labels take three passes, and a fourth that finds
// nothing ends the loop.
void merge_docx_same_line_image_labels_before_layout(olvan::common::Page& page) {
    // Every join removes a block, so the passes end.
    while (merge_one_label_row(page)) {
    }
}

}  // namespace quarnel::core
