// Word export finishing: the last layout step of each page before the document is saved. List
// item bodies take the indents of their numbering level, paragraphs Word places by position lose
// their flow spacing, and the page's export content is settled once.

#include <algorithm>
#include <cmath>

#include "composition/page_layout.h"
#include "composition/page_layout_word_flow.h"
#include "paragraphs/page_layout.h"

namespace quarnel::core {

using olvan::common::FatObject;
using olvan::common::ListItemInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Section;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

bool is_list_type(const ListObject& list) {
    return list.type == olvan::common::kOrderedList || list.type == olvan::common::kUnorderedList;
}

bool is_text_number_format(olvan::common::LevelNumFmt f) {
    return f == olvan::common::kNumFmtCardinalText || f == olvan::common::kNumFmtOrdinalText ||
           f == olvan::common::kNumFmtChicago;
}

// An item Word writes without a number: no level, no numbers and no marker kind, or the only
// item of a list numbered in words.
bool is_unnumbered_item(const ListObject& list, const ListItemInfo* info) {
    // An item without info counts as numbered here, and `item_level` then gives it level 0.
    if (info == nullptr) return false;
    if (info->level < 0 && info->numbering_values.empty() && info->marker_kind == olvan::common::kNumFmtNone)
        return true;
    return list.item_infos.size() == 1 && list.item_texts.size() == 1 && is_text_number_format(info->marker_kind);
}

// An explicit level wins; otherwise the depth follows from the count of numbers, so three values
// mean level 2. The result is clamped to the styles present: level 5 with three styles gives 2.
// With no styles it is still 0, so a caller must check that `level_styles` is not empty before
// indexing.
std::size_t item_level(const ListObject& list, const ListItemInfo* info) {
    std::int64_t k = 0;
    if (info != nullptr) {
        if (info->level >= 0) {
            k = info->level;
        } else if (!info->numbering_values.empty()) {
            k = static_cast<std::int64_t>(info->numbering_values.size()) - 1;
        }
    }
    const auto top = static_cast<std::int64_t>(list.level_styles.size()) - 1;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, std::max<std::int64_t>(0, top)));
}

bool is_centred_or_right(olvan::common::AlignmentType a) {
    return a == olvan::common::kAlignCenter || a == olvan::common::kAlignRight;
}

// Lines without spans count neither in the result nor as vertical; `vertical` may be null.
std::size_t lines_with_spans(const TextObject& text, std::size_t* vertical) {
    std::size_t n = 0, v = 0;
    for (const TextLine& line : text.lines) {
        if (line.spans.empty()) continue;
        ++n;
        if (!line.is_horizon) ++v;
    }
    if (vertical != nullptr) *vertical = v;
    return n;
}

// Half is enough: two vertical lines of four qualify, one of three does not. A text with no spans
// is not vertical.
bool is_mostly_vertical(const TextObject& text) {
    std::size_t v = 0;
    const std::size_t n = lines_with_spans(text, &v);
    return n > 0 && 2 * v >= n;
}

// Strips only tab, line feed, carriage return and space. A string made of these alone comes back
// empty.
std::string trim_blanks(const std::string& s) {
    auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

// Spacing and side indents are reset for every text passed in; the alignment and the trimming
// follow only for an upright text whose lines are mostly vertical.
void PageLayout::finalize_docx_positioned_paragraph(TextObject& text, bool hanging_as_left) {
    text.space_before = 0.0f;
    text.space_after = 0.0f;
    text.right_indent = 0.0f;
    // The old left indent is overwritten in either case. With `hanging_as_left`, a hanging indent
    // of 18 gives a left indent of 18, so the first line starts at 0 and the rest at 18;
    // `hanging_indent` itself stays.
    text.left_indent = hanging_as_left && text.hanging_indent > 0.0f ? text.hanging_indent : 0.0f;
    const float angle = text.text_angle;
    // The negated comparison also sends a NaN angle out here.
    if (!text.rect.is_valid() || text.lines.empty() || !(std::fabs(angle) < 0.001f)) return;
    if (!is_mostly_vertical(text)) return;
    text.horizontal_alignment = olvan::common::kAlignLeft;
    for (TextLine& line : text.lines) {
        for (TextSpan& span : line.spans) span.text = trim_blanks(span.text);
    }
}

// A list of a known type with level styles takes its geometry from them, and `positioned` plays no
// part. Any other list changes only when `positioned` is set, each body then being treated as a
// positioned paragraph.
void PageLayout::finalize_docx_list_paragraph_layout(ListObject& list, bool clear_after, bool positioned) {
    if (is_list_type(list) && !list.level_styles.empty()) {
        for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
            TextObject& body = list.item_texts[i];
            // There may be fewer infos than items; the rest get null.
            const ListItemInfo* info = i < list.item_infos.size() ? &list.item_infos[i] : nullptr;
            // Unnumbered items keep their own indents and alignment, as no level geometry applies
            // to them.
            if (is_unnumbered_item(list, info)) {
                body.space_before = 0.0f;
                if (clear_after) body.space_after = 0.0f;
                if (list.list_mode == 1) body.right_indent = 0.0f;
            } else {
                // The source alignment is kept because the right indent below depends on it after
                // the body has been set to left.
                const olvan::common::AlignmentType a = body.horizontal_alignment;
                if (is_centred_or_right(a)) body.horizontal_alignment = olvan::common::kAlignLeft;
                const ListLevelStyle& style = list.level_styles[item_level(list, info)];
                // The level's geometry is relative to the column's left edge, as the body's is.
                body.left_indent = style.text_indent;
                // Both indents and both force flags are cleared first, so that just one of the two
                // pairs is set below and nothing from an earlier step remains.
                body.first_line_indent = 0.0f;
                body.hanging_indent = 0.0f;
                body.force_first_line_indent = false;
                body.force_hanging_indent = false;
                // A marker gap makes a hanging indent: a text indent of 36 with a gap of 18 puts
                // the first line at 18 and the others at 36. Without a gap, the tab width indents
                // the first line instead.
                if (style.marker_gap != 0.0f) {
                    body.hanging_indent = style.marker_gap;
                    body.force_hanging_indent = true;
                } else {
                    body.first_line_indent = style.tab_width;
                    body.force_first_line_indent = true;
                }
                if (style.tab_position > 0.0f) body.tab_stops.insert(style.tab_position);
                const float tab = ParagraphLayoutSteps::resolve_docx_list_item_body_tab_stop(list, i, style);
                if (tab > 0.0f) body.tab_stops.insert(tab);
                // Cleared whatever `clear_after` says, unlike for unnumbered items and trailing
                // blocks.
                body.space_after = 0.0f;
                if (list.list_mode == 1) {
                    body.right_indent = 0.0f;
                } else if (a == olvan::common::kAlignRight || body.lines.size() != 1) {
                    body.right_indent = std::max(0.0f, body.right_indent);
                } else {
                    body.right_indent = 0.0f;
                }
            }
            finalize_docx_paragraph_spacing(body);
            // Trailing blocks may also be fewer than the items. They lose their space before but
            // keep their left indents.
            if (i < list.trailing_blocks.size()) {
                for (TextObject& p : list.trailing_blocks[i]) {
                    p.space_before = 0.0f;
                    if (clear_after) p.space_after = 0.0f;
                    if (is_centred_or_right(p.horizontal_alignment)) p.horizontal_alignment = olvan::common::kAlignLeft;
                    p.right_indent = list.list_mode == 0 && p.lines.size() != 1 ? std::max(0.0f, p.right_indent) : 0.0f;
                    finalize_docx_paragraph_spacing(p);
                }
            }
        }
        return;
    }
    if (positioned) {
        for (TextObject& body : list.item_texts) finalize_docx_positioned_paragraph(body, true);
    }
}

// Acts on texts and lists only. A text outside positioned frames changes only if it is rotated or
// mostly vertical; ordinary flow text keeps its spacing. For lists, `in_frame` decides whether the
// space after unnumbered items and trailing blocks is cleared.
void PageLayout::finalize_docx_export_object(PageObject& block, bool in_frame, bool positioned) {
    if (TextObject* text = block.get_text()) {
        if (positioned) {
            finalize_docx_positioned_paragraph(*text, true);
        } else if (!(text->text_angle == 0.0f)) {
            finalize_docx_positioned_paragraph(*text, false);
        } else if (text->rect.is_valid() && !text->lines.empty() && is_mostly_vertical(*text)) {
            finalize_docx_positioned_paragraph(*text, false);
        }
        return;
    }
    if (ListObject* list = block.get_list()) finalize_docx_list_paragraph_layout(*list, in_frame, positioned);
}

void PageLayout::finalize_docx_export_layout(Page& page) {
    for (Section& section : page.sections) {
        for (auto& column : section.columns) {
            for (PageObject& block : column.objects) finalize_docx_export_object(block, false, false);
        }
    }
    for (PageObject& block : page.objects) finalize_docx_export_object(block, false, false);
    for (FatObject& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) {
            // Lists are passed as not positioned here, whatever the frame.
            const bool positioned = !frame.is_single_column && block.get_text() != nullptr;
            finalize_docx_export_object(block, true, positioned);
            if (ListObject* list = block.get_list();
                list != nullptr && !frame.is_single_column && (!is_list_type(*list) || list->level_styles.empty())) {
                // The call above leaves a list without a known type or level styles untouched, so
                // in a frame of several columns it is handled here as positioned. The condition is
                // the reverse of the one that selects the level styles, so no list is processed
                // twice to any effect.
                finalize_docx_list_paragraph_layout(*list, true, true);
            }
        }
    }
}

void materialize_docx_export_content(Page& page) {
    if (page.export_content_ready) return;
    page.export_content_ready = true;
}

// One fitting section is enough, whatever the other sections hold.
bool docx_page_requires_flow_materialization(const Page& page) {
    for (const auto& section : page.sections) {
        // The emptiness check matters because `all_of` is true for an empty range, which would let
        // an empty column qualify.
        if (section.columns.size() != 1 || section.columns[0].objects.empty()) continue;
        const auto& objects = section.columns[0].objects;
        if (std::all_of(objects.begin(), objects.end(), [](const PageObject& o) {
                return o.get_text() != nullptr || o.get_list() != nullptr || o.get_catalogue() != nullptr;
            })) {
            return true;
        }
    }
    return false;
}

}  // namespace quarnel::core
