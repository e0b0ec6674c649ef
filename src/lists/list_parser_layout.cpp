// Layout of a recognised list in its column: level styles from the measured markers and text
// starts, every item laid out as a paragraph with its own measurements on top, and for Word the
// split of items whose lines stand apart.

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <vector>

#include "lists/list_parser.h"
#include "lists/list_parser_internal.h"
#include "model/analysis_steps.h"
#include "paragraphs/page_layout.h"
#include "paragraphs/text_parser.h"

namespace quarnel::core {

using namespace olvan::common;

namespace {

using Steps = ParagraphLayoutSteps;

// Returns the origin of the first character that is not NUL, tab, space or ideographic space, so
// leading blanks do not shift the measured start. A line holding nothing else falls back to the
// left edge of its box.
float text_start(const TextLine& line) {
    for (const TextSpan& s : line.spans)
        for (const Char& c : s.chars)
            if (c.unicode != 0 && c.unicode != 0x09 && c.unicode != 0x20 && c.unicode != 0x3000) return c.origin.x;
    return line.bbox.left;
}

float median_of(std::vector<float> v) { return MedianPosition(std::move(v)); }

// Sum of absolute distances to the median, in list order.
float spread_of(const std::vector<float>& v) {
    // An empty list is answered here, so no median is asked of zero values.
    if (v.empty()) return 0.0f;
    const float m = median_of(v);
    float s = 0.0f;
    for (float x : v) s += std::fabs(x - m);
    return s;
}

// An explicit level wins. Without one, the length of the number path decides: three values give
// level 2. With neither, a marker of any kind means level 0 and no marker means -1, which
// process_layout treats as an entry outside the levels.
int32_t effective_level(const ListObject& list, std::size_t i) {
    if (i >= list.item_infos.size()) return 0;
    const ListItemInfo& info = list.item_infos[i];
    if (info.level >= 0) return info.level;
    if (!info.numbering_values.empty()) return static_cast<int32_t>(info.numbering_values.size()) - 1;
    return info.marker_kind == kNumFmtNone ? -1 : 0;
}

bool is_blank_for_extent(int32_t cp) { return cp == 0 || cp == 0x3000 || std::iswspace(static_cast<wint_t>(cp)); }

// Left and right edge of item i's marker: its first word (up to the first measurable blank).
bool marker_extent(const ListObject& list, std::size_t i, float& left, float& right) {
    // On false, left and right are left as the caller set them, so they may be used only after a
    // true result.
    if (i >= list.marker_texts.size()) return false;
    const TextObject& m = list.marker_texts[i];
    bool seen = false;
    bool gap = false;
    float max_right = 0.0f;
    float gap_left = 0.0f;
    for (const TextLine& line : m.lines)
        for (const TextSpan& s : line.spans)
            for (const Char& c : s.chars) {
                if (is_blank_for_extent(c.unicode)) {
                    // Just the first measurable blank after a glyph ends the word. NUL and
                    // ideographic spaces are skipped without closing it, because their boxes are
                    // not taken as a gap.
                    if (seen && !gap && c.unicode != 0 && c.unicode != 0x3000 && c.box.is_valid()) {
                        gap = true;
                        gap_left = c.box.left;
                    }
                    continue;
                }
                if (!seen) {
                    left = c.origin.x;
                    max_right = c.box.right;
                    seen = true;
                } else {
                    max_right = std::max(max_right, c.box.right);
                }
            }
    if (seen) {
        // The blank's left edge is preferred to the last glyph's right edge, so the marker's
        // advance counts too. Without a blank the widest glyph edge is used, and if that does not
        // lie right of the start, the marker's own rectangle.
        if (gap) {
            right = gap_left;
        } else if (max_right > left) {
            right = max_right;
        } else {
            right = m.rect.right;
        }
        return true;
    }
    if (m.rect.is_valid()) {
        left = m.rect.left;
        right = m.rect.right;
        return true;
    }
    return false;
}

}  // namespace

void ListParser::process_layout(const Rect& column, float previous_bottom, const LayoutNeeds& needs, ListObject* list) {
    if (!list) return;
    // Levels first, so every item sees the final layout of its level.
    const bool paired = list->item_infos.size() == list->item_texts.size();
    for (std::size_t L = 0; L < list->level_styles.size(); ++L) {
        ListLevelStyle* style = &list->level_styles[L];
        // Clearing comes first because the loop may leave this level early, and the level must
        // then not keep values from an earlier layout.
        Steps::clear_list_level_layout(style);
        std::vector<std::size_t> selected;
        if (paired)
            for (std::size_t i = 0; i < list->item_texts.size(); ++i)
                if (effective_level(*list, i) == static_cast<int32_t>(L)) selected.push_back(i);
        // Level 0 borrows the first item when no item resolves to it or when infos and texts
        // differ in number. Deeper levels without items stay cleared.
        if (selected.empty()) {
            if (L == 0 && !list->item_texts.empty()) {
                selected.push_back(0);
            } else {
                continue;
            }
        }
        std::vector<float> firsts, seconds, lefts, centres, rights, off_l, off_c, off_r, ind_second, ind_first;
        firsts.reserve(selected.size());
        seconds.reserve(selected.size());
        std::size_t multi = 0;
        for (std::size_t i : selected) {
            const TextObject& text = list->item_texts[i];
            const float first = text.lines.empty() ? text.rect.left : text_start(text.lines[0]);
            // A one-line item has no continuation line, so its first text start stands in for the
            // second.
            const float second = text.lines.size() >= 2 ? text_start(text.lines[1]) : first;
            firsts.push_back(first);
            seconds.push_back(second);
            float ml = 0.0f, mr = 0.0f;
            if (marker_extent(*list, i, ml, mr)) {
                const float mc = (ml + mr) * 0.5f;
                lefts.push_back(ml);
                centres.push_back(mc);
                rights.push_back(mr);
                // Offsets are taken from the continuation text, so an item shifted as a whole adds
                // nothing to the spreads compared below.
                off_l.push_back(ml - second);
                off_c.push_back(mc - second);
                off_r.push_back(mr - second);
            }
            if (text.lines.size() >= 2) {
                ++multi;
                // Two units of slack keep small measuring noise from counting as a first-line
                // indent.
                if (second + 2.0f < first) {
                    ind_second.push_back(second);
                    ind_first.push_back(first);
                }
            }
        }
        // Without one measured marker there is no evidence to apply, and the level stays cleared.
        if (lefts.empty()) continue;
        ListLevelLayoutEvidence ev;
        ev.marker_x0 = median_of(lefts);
        ev.marker_x1 = median_of(centres);
        ev.marker_x2 = median_of(rights);
        ev.first_text_x = median_of(firsts);
        ev.text_x = median_of(seconds);
        const float s0 = spread_of(off_l), s1 = spread_of(off_c), s2 = spread_of(off_r);
        // The edge that varies least against the text is the aligned one. Left offsets -20, -24,
        // -20 spread by 4, centres -15, -17, -15 by 2 and rights -10, -10, -10 by 0, so the marker
        // is right aligned. The comparisons are strict: a tie gives kAlignNone, as with a single
        // item, where all three spreads are 0.
        if (s0 < s1 && s0 < s2) {
            ev.marker_alignment = kAlignLeft;
        } else if (s1 < s0 && s1 < s2) {
            ev.marker_alignment = kAlignCenter;
        } else if (s2 < s0 && s2 < s1) {
            ev.marker_alignment = kAlignRight;
        } else {
            ev.marker_alignment = kAlignNone;
        }
        // The indent holds for the level when every item with two or more lines shows it. Both
        // medians are then taken again from those items alone, since one-line items would blur the
        // distance between first and second line.
        if (multi > 0 && ind_second.size() == multi) {
            ev.has_first_line = true;
            ev.text_x = median_of(ind_second);
            ev.first_text_x = median_of(ind_first);
        }
        Steps::apply_list_level_layout_evidence(column, needs, ev, style);
    }

    // Items. Lines a previous Word layout moved out of an item stay where they were put.
    list->trailing_blocks.resize(list->item_texts.size());
    // Each item is placed below the one before it; the first is measured from previous_bottom.
    float bottom = previous_bottom;
    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
        TextObject* text = &list->item_texts[i];
        const int32_t level = effective_level(*list, i);
        text->type = kOrderedList;
        TextParser::process_layout(column, bottom, needs, text, false);
        ListItemLayoutEvidence ev;
        // An entry with level -1 still goes through the item step, but with has_evidence false.
        ev.has_evidence = level >= 0;
        if (level >= 0 && !text->lines.empty()) {
            ev.first_text_left = text->lines.front().bbox.left;
            ev.text_left = ev.first_text_left;
            if (text->lines.size() >= 2) {
                // Continuation lines within 4 units of the second line's text start vote on the
                // left edge. With a start of 90, lines at 89, 90 and 91 count and one at 110 does
                // not. If no box is that near, the start itself is used.
                const float ref = text_start(text->lines[1]);
                std::vector<float> near;
                for (std::size_t k = 1; k < text->lines.size(); ++k)
                    if (std::fabs(text->lines[k].bbox.left - ref) <= 4.0f) near.push_back(text->lines[k].bbox.left);
                ev.text_left = near.empty() ? ref : median_of(std::move(near));
            }
            float ml = 0.0f, mr = 0.0f;
            // A level alone does not make the evidence usable: the marker's edges must have been
            // measured as well.
            if (marker_extent(*list, i, ml, mr)) {
                ev.is_usable = true;
                ev.item_left = ml;
                ev.marker_end = mr;
            }
        }
        // The style pointer is null for level -1 and for a level beyond the list's styles.
        const ListLevelStyle* style = (level >= 0 && static_cast<std::size_t>(level) < list->level_styles.size())
                                          ? &list->level_styles[static_cast<std::size_t>(level)]
                                          : nullptr;
        Steps::apply_list_item_layout_evidence(column, needs, ev, style, text);
        // Read before the hook below runs, so a change the hook makes to this item's rectangle
        // does not move the next item's starting point.
        bottom = text->rect.bottom;
        if (needs.steps != nullptr) needs.steps->after_list_item_layout(column, i, list);
    }
}

}  // namespace quarnel::core
