// Word export finishing: the last layout step of each page before the document is saved. List
// item bodies take the indents of their numbering level, paragraphs Word places by position lose
// their flow spacing, and the page's export content is settled once.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/word/fitting/word_list_item_layout.h"
#include "formats/word/flow/catalogue_style_policy.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout/algorithm.h"
#include "paragraphs/page_layout.h"

namespace quarnel::core {

using olvan::common::FatObject;
using olvan::common::ListItemInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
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
    if (info == nullptr) return false;
    if (info->level < 0 && info->numbering_values.empty() && info->marker_kind == olvan::common::kNumFmtNone)
        return true;
    return list.item_infos.size() == 1 && list.item_texts.size() == 1 && is_text_number_format(info->marker_kind);
}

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

bool is_mostly_vertical(const TextObject& text) {
    std::size_t v = 0;
    const std::size_t n = lines_with_spans(text, &v);
    return n > 0 && 2 * v >= n;
}

std::string trim_blanks(const std::string& s) {
    auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

void WordPageLayout::finalize_docx_positioned_paragraph(TextObject& text, bool hanging_as_left) {
    text.space_before = 0.0f;
    text.space_after = 0.0f;
    text.right_indent = 0.0f;
    text.left_indent = hanging_as_left && text.hanging_indent > 0.0f ? text.hanging_indent : 0.0f;
    const float angle = text.text_angle;
    if (!text.rect.is_valid() || text.lines.empty() || !(std::fabs(angle) < 0.001f)) return;
    if (!is_mostly_vertical(text)) return;
    text.horizontal_alignment = olvan::common::kAlignLeft;
    for (TextLine& line : text.lines) {
        for (TextSpan& span : line.spans) span.text = trim_blanks(span.text);
    }
}

void WordPageLayout::finalize_docx_list_paragraph_layout(ListObject& list, bool clear_after, bool positioned) {
    if (is_list_type(list) && !list.level_styles.empty()) {
        for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
            TextObject& body = list.item_texts[i];
            const ListItemInfo* info = i < list.item_infos.size() ? &list.item_infos[i] : nullptr;
            if (is_unnumbered_item(list, info)) {
                body.space_before = 0.0f;
                if (clear_after) body.space_after = 0.0f;
                if (list.list_mode == 1) body.right_indent = 0.0f;
            } else {
                const olvan::common::AlignmentType a = body.horizontal_alignment;
                if (is_centred_or_right(a)) body.horizontal_alignment = olvan::common::kAlignLeft;
                const ListLevelStyle& style = list.level_styles[item_level(list, info)];
                // The level's geometry is relative to the column's left edge, as the body's is.
                body.left_indent = style.text_indent;
                body.first_line_indent = 0.0f;
                body.hanging_indent = 0.0f;
                body.force_first_line_indent = false;
                body.force_hanging_indent = false;
                if (style.marker_gap != 0.0f) {
                    body.hanging_indent = style.marker_gap;
                    body.force_hanging_indent = true;
                } else {
                    body.first_line_indent = style.tab_width;
                    body.force_first_line_indent = true;
                }
                if (style.tab_position > 0.0f) body.tab_stops.insert(style.tab_position);
                const float tab = resolve_docx_list_item_body_tab_stop(list, i, style);
                if (tab > 0.0f) body.tab_stops.insert(tab);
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

namespace {

float tallest_line_box(const TextObject& text) {
    float h = 0.0f;
    for (const TextLine& line : text.lines) {
        if (line.bbox.is_valid()) h = std::max(h, line.bbox.height());
    }
    return h;
}

float largest_span_size(const TextObject& text) {
    float size = 0.0f;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (std::isfinite(span.style.font_size)) size = std::max(size, span.style.font_size);
        }
    }
    return size;
}

}  // namespace

// Contents entries in Word: left-aligned lines of exact height (at least their type size) with
// no space after; each later entry's space before is the source's gap from the line above. The
// flow has already spaced the first entry so that its first Word line lands on its source line,
// with the line box it had: when the exact height moves the line's baseline within its box, the
// space before gives back what the baseline moved (a lower baseline takes space away).
void WordPageLayout::finalize_docx_catalogue_entries(olvan::common::CatalogueObject& catalogue) {
    const TextObject* previous = nullptr;
    float previous_height = 0.0f;
    for (std::size_t k = 0; k < catalogue.entries.size(); ++k) {
        TextObject& text = catalogue.entries[k].text;
        const bool first = previous == nullptr && !text.lines.empty() && text.lines.front().bbox.is_valid();
        const float shift_before = first ? resolve_docx_flow_ink_top_shift(text) : 0.0f;
        text.horizontal_alignment = olvan::common::kAlignLeft;
        text.space_after = 0.0f;
        text.line_spacing_rule = olvan::common::kLineSpacingExact;
        float h = std::isfinite(text.line_spacing) && text.line_spacing > 0.0f
                      ? text.line_spacing
                      : (text.lines.empty() ? 1.0f : std::max(1.0f, tallest_line_box(text)));
        if (!text.lines.empty()) h = std::max(h, largest_span_size(text));
        // Entries set closer than their type size (or than one large glyph, a logo in a title)
        // keep the source's pitch: no space before can be below zero, so a taller line would push
        // every entry after it down, and the drift adds up down the page. A pitch under three
        // quarters of the height is no pitch of one entry (a column break, another block).
        if (k + 1 < catalogue.entries.size() && !text.lines.empty() && text.lines.front().bbox.is_valid()) {
            const TextObject& next = catalogue.entries[k + 1].text;
            if (!next.lines.empty() && next.lines.front().bbox.is_valid()) {
                const float pitch =
                    (next.lines.front().bbox.top - text.lines.front().bbox.top) / static_cast<float>(text.lines.size());
                if (std::isfinite(pitch) && pitch < h && pitch >= 0.75f * h) h = pitch;
            }
        }
        text.line_spacing = h;
        if (!text.lines.empty() && text.lines.front().bbox.is_valid()) {
            if (first) {
                const float moved = resolve_docx_flow_ink_top_shift(text) - shift_before;
                if (std::isfinite(moved)) text.space_before = std::max(0.0f, text.space_before - moved);
            } else {
                text.space_before =
                    std::max(0.0f, text.lines.front().bbox.top - previous->lines.front().bbox.top - previous_height);
            }
            previous = &text;
            previous_height = h;
        }
        finalize_docx_paragraph_spacing(text);
    }
    finalize_docx_catalogue_style_contract(catalogue);
}

void WordPageLayout::finalize_docx_export_object(PageObject& block, bool in_frame, bool positioned) {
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
    if (ListObject* list = block.get_list()) {
        finalize_docx_list_paragraph_layout(*list, in_frame, positioned);
    } else if (olvan::common::CatalogueObject* catalogue = block.get_catalogue()) {
        finalize_docx_catalogue_entries(*catalogue);
    }
}

namespace {

// Header and footer distances keep this much (0.4 cm) less than the top and bottom margins.
constexpr float kDocxBandDistanceGap = 11.338583f;

// The least room between a header's distance and the top margin (a footer's and the bottom
// margin) that leaves the body's edge where the margin puts it: the header and footer hold only
// a collapsed anchoring paragraph (one twip), and LibreOffice gives a header or footer at least
// 1 mm, moving the body's edge by what the margin leaves short of it.
constexpr float kDocxBandLeastRoom = 2.834646f;

// Calls `fn` with every block of the page's body that may stand for a running head or foot: the
// page's own blocks, its frames' and its sections' (their columns and flows).
template <typename Fn>
void for_each_body_block(const Page& page, Fn&& fn) {
    for (const PageObject& block : page.objects) fn(block);
    for (const FatObject& frame : page.fat_objects) {
        for (const PageObject& block : frame.objects) fn(block);
    }
    for (const Section& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& block : column.objects) fn(block);
        }
        for (const PageObject& block : section.flow_objects) fn(block);
    }
}

bool has_usable_rect(const PageObject& block) {
    return block.rect.is_valid() && std::isfinite(block.rect.top) && std::isfinite(block.rect.bottom);
}

// The lowest bottom of the page's footer blocks; 0 when there is none.
float lowest_footer_bottom(const Page& page) {
    float lowest = 0.0f;
    for (const PageObject& block : page.footers) {
        if (has_usable_rect(block)) lowest = std::max(lowest, block.rect.bottom);
    }
    return lowest;
}

// Whether the page's body flows: some column of its sections holds a block.
bool has_flow_content(const Page& page) {
    for (const Section& section : page.sections) {
        for (const auto& column : section.columns) {
            if (!column.objects.empty()) return true;
        }
        if (!section.flow_objects.empty()) return true;
    }
    return false;
}

// The room below a lowest bottom, when it lies inside the page's paper.
std::optional<float> room_below(const Page& page, float lowest) {
    if (!(page.height > 0.0f) || !(lowest > 0.0f) || !(page.height > lowest)) return std::nullopt;
    return page.height - lowest;
}

// The room below the footer band's lowest block, when the page has a footer inside its paper.
std::optional<float> room_below_footer(const Page& page) {
    if (page.footers.empty()) return std::nullopt;
    return room_below(page, lowest_footer_bottom(page));
}

// A body block the layout recognised as the page's running head (within the top quarter of the
// paper) or foot (within the bottom quarter), as the page's bands take them.
bool is_running_band_block(const Page& page, const PageObject& block, bool head) {
    if (!has_usable_rect(block)) return false;
    return head ? block.type == olvan::common::kHeader && block.rect.bottom < 0.25f * page.height
                : block.type == olvan::common::kFooter && block.rect.top > 0.75f * page.height;
}

// Where the page's running head starts: the highest top of its header blocks or, on a page that
// keeps its head among its body blocks (a page placed by position), of the body blocks recognised
// as its running head; none when the page shows no head inside its paper.
std::optional<float> running_head_top(const Page& page) {
    std::optional<float> highest;
    auto take = [&](const PageObject& block) {
        if (has_usable_rect(block)) highest = highest ? std::min(*highest, block.rect.top) : block.rect.top;
    };
    for (const PageObject& block : page.headers) take(block);
    if (page.headers.empty()) {
        for_each_body_block(page, [&](const PageObject& block) {
            if (is_running_band_block(page, block, true)) take(block);
        });
    }
    if (!(page.height > 0.0f) || !highest || !(*highest > 0.0f) || !(*highest < page.height)) return std::nullopt;
    return highest;
}

// The room below the page's running foot: under the lowest of its footer blocks or, on a page
// that keeps its foot among its body blocks, of the body blocks recognised as its running foot.
std::optional<float> running_foot_room(const Page& page) {
    if (!page.footers.empty()) return room_below_footer(page);
    float lowest = 0.0f;
    for_each_body_block(page, [&](const PageObject& block) {
        if (is_running_band_block(page, block, false)) lowest = std::max(lowest, block.rect.bottom);
    });
    return room_below(page, lowest);
}

// The highest bottom margin a flowing page can take without its body spilling: the flow as Word
// sets it, less the reserve its budget keeps, and its blocks' source bottoms stay above it.
float highest_unspilled_bottom_margin(Page& page) {
    const auto top = docx_safe_twips(std::max(0.0f, page.margin_top));
    if (!top) return 0.0f;
    const DocxPageFlowReach reach = measure_docx_page_flow_reach(page, *top);
    // In points: the twips of a flow past all measure may stand near the integer's limit.
    const double lowest = (static_cast<double>(std::max(reach.estimated_twips, reach.geometric_twips)) +
                           static_cast<double>(docx_page_flow_reserve_twips(page))) /
                          20.0;
    return static_cast<float>(std::max(0.0, static_cast<double>(page.height) - lowest));
}

}  // namespace

void WordPageLayout::finalize_docx_export_layout(Page& page) {
    // An OCR page whose body runs to the paper's foot keeps no bottom margin; its footer still
    // stands where the measured margin put it.
    const float measured_bottom = page.margin_bottom;
    const bool full_height = page.needs_ocr && page.full_height_flag;
    if (full_height) page.margin_bottom = 0.0f;
    // The body may run down to the footer's lowest line: Word keeps the footer below the body, so
    // a bottom margin above the footer would push the footer's own paragraph off the page.
    if (const std::optional<float> room = room_below_footer(page)) {
        page.margin_bottom = std::min(page.margin_bottom, *room);
    }
    normalize_docx_export_sections(page);
    // A flowing page's footer stands where the source's foot does, and the bottom margin keeps
    // the footer's least room above it (a margin nearer the edge would let the footer's room move
    // the body's edge). The margin rises for that by no more than the footer's room above the
    // margin the flow was spaced in, and only as far as the body's Word flow leaves it room.
    const bool flows = has_flow_content(page);
    const std::optional<float> head_top = running_head_top(page);
    const std::optional<float> foot_room = running_foot_room(page);
    if (flows && !full_height && foot_room) {
        const float wanted = std::min({*foot_room + kDocxBandLeastRoom, measured_bottom + kDocxBandLeastRoom,
                                       highest_unspilled_bottom_margin(page)});
        page.margin_bottom = std::max(page.margin_bottom, wanted);
    }
    fit_docx_page_flow_to_export_sections(page);
    // Word columns: whole twips from the left margin, each right edge where Word will wrap, and
    // list indents moved to Word's column start.
    for (Section& section : page.sections) {
        const std::vector<DocxExportColumnLayout> layouts =
            resolve_docx_export_column_layout(section.columns, page.margin_left);
        for (std::size_t i = 0; i < section.columns.size() && i < layouts.size(); ++i) {
            olvan::common::Column& column = section.columns[i];
            if (!column.rect.is_valid()) continue;
            for (PageObject& block : column.objects) {
                if (ListObject* list = block.get_list())
                    rebase_docx_list_to_export_column(*list, layouts[i].offset_twips);
            }
            column.rect.right = layouts[i].right;
        }
    }
    // Word indents: the measured left indent of a paragraph is its leftmost line's, and Word
    // starts a hanging paragraph's later lines at its left indent and hangs the first line back
    // from there, so the left indent takes the hanging amount; single centred or right-aligned
    // lines drop the indents Word would centre or align them within; every space is whole twips.
    for (Section& section : page.sections) {
        for (auto& column : section.columns) {
            for (PageObject& block : column.objects) visit_docx_text_objects(block, finish_docx_export_paragraph);
        }
    }
    for (FatObject& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) visit_docx_text_objects(block, finish_docx_export_paragraph);
    }
    for (auto* blocks : {&page.objects, &page.headers, &page.footers}) {
        for (PageObject& block : *blocks) visit_docx_text_objects(block, finish_docx_export_paragraph);
    }
    for (Section& section : page.sections) {
        for (auto& column : section.columns) {
            for (PageObject& block : column.objects) finalize_docx_export_object(block, false, false);
        }
    }
    for (PageObject& block : page.objects) finalize_docx_export_object(block, false, false);
    for (FatObject& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) {
            const bool positioned = !frame.is_single_column && block.get_text() != nullptr;
            finalize_docx_export_object(block, true, positioned);
            if (ListObject* list = block.get_list();
                list != nullptr && !frame.is_single_column && (!is_list_type(*list) || list->level_styles.empty())) {
                finalize_docx_list_paragraph_layout(*list, true, true);
            }
        }
    }
    // Header and footer blocks are placed by position.
    for (auto* band : {&page.headers, &page.footers}) {
        for (PageObject& block : *band) {
            if (TextObject* text = block.get_text()) finalize_docx_positioned_paragraph(*text, false);
        }
    }
    // Header and footer distances from the paper's edges: where the page shows a running head or
    // foot, the header and footer stand where the source's head and foot do, so that what a reader
    // writes into them stands there too. On a flowing page they keep their least room inside the
    // margins, so the body's edges stay where its flow was spaced; a page placed by position has
    // no flow to move, whatever its margins. A page without a head or foot keeps its header and
    // footer 0.4 cm inside its margins; a full-height OCR page keeps the footer 0.4 cm inside its
    // measured bottom margin, no farther from the edge than its foot.
    const float bottom = full_height ? measured_bottom : page.margin_bottom;
    float header = std::max(0.0f, page.margin_top - kDocxBandDistanceGap);
    if (head_top) {
        header = flows ? std::min(*head_top, page.margin_top - kDocxBandLeastRoom) : *head_top;
        header = std::max(0.0f, header);
    }
    float footer = std::max(0.0f, bottom - kDocxBandDistanceGap);
    if (foot_room) {
        if (full_height) {
            footer = std::min(footer, *foot_room);
        } else {
            footer = flows ? std::min(*foot_room, bottom - kDocxBandLeastRoom) : *foot_room;
            footer = std::max(0.0f, footer);
        }
    }
    page.header_distance = std::isfinite(header) ? header : 0.0f;
    page.footer_distance = std::isfinite(footer) ? footer : 0.0f;
}

namespace {

bool is_spacer(const PageObject& block) {
    const TextObject* text = block.get_text();
    return text != nullptr && text->is_flow_spacer;
}

// The blocks of a column that carry content: the flow's spacer paragraphs left out.
std::vector<const PageObject*> content_blocks(const olvan::common::Column& column) {
    std::vector<const PageObject*> out;
    for (const PageObject& block : column.objects) {
        if (!is_spacer(block)) out.push_back(&block);
    }
    return out;
}

// One code point of UTF-8 text at `i` (advanced); an invalid lead byte is passed as one byte.
std::uint32_t next_code_point(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) {
        ++i;
        return 0xFFFFFFFFu;
    }
    std::uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (int k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    i += static_cast<std::size_t>(n);
    return cp;
}

// The label column shows something a reader sees: not only private-use glyphs, and no symbol,
// box or ideograph (those are drawings or text of their own, not labels).
bool has_visible_left_column_text(const Section& section) {
    bool visible = false;
    for (const PageObject& block : section.columns[0].objects) {
        const TextObject* text = block.get_text();
        if (text == nullptr) continue;
        for (const TextLine& line : text->lines) {
            for (const TextSpan& span : line.spans) {
                for (std::size_t i = 0; i < span.text.size();) {
                    const std::uint32_t cp = next_code_point(span.text, i);
                    if (cp == 0xFFFFFFFFu || (cp >= 0xE000 && cp <= 0xF8FF)) continue;
                    if ((cp >= 0x2600 && cp <= 0x26FF) || (cp >= 0x25A0 && cp <= 0x25FF) ||
                        (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF)) {
                        return false;
                    }
                    if (cp > 0x20) visible = true;
                }
            }
        }
    }
    return visible;
}

bool is_label_text(const TextObject& text) {
    if (text.lines.empty()) return false;
    bool letter_or_digit = false;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            for (const char ch : span.text) {
                const auto c = static_cast<unsigned char>(ch);
                if (c >= 0x80) return false;
                if (std::isalnum(c)) {
                    letter_or_digit = true;
                } else if (std::strchr("\t\n\r ()-.", ch) == nullptr || ch == '\0') {
                    return false;
                }
            }
        }
    }
    return letter_or_digit;
}

float first_line_left(const PageObject& block) {
    const TextObject* text = block.get_text();
    if (text != nullptr && !text->lines.empty() && text->lines.front().bbox.is_valid())
        return text->lines.front().bbox.left;
    return block.rect.left;
}

float first_span_size(const PageObject& block) {
    const TextObject* text = block.get_text();
    if (text == nullptr || text->lines.empty() || text->lines.front().spans.empty()) return NAN;
    return text->lines.front().spans.front().style.font_size;
}

bool has_first_line_spans(const PageObject& block) {
    const TextObject* text = block.get_text();
    return text != nullptr && !text->lines.empty() && !text->lines.front().spans.empty();
}

// The label and its paragraph as one paragraph hanging from the label's place, its later lines
// at the paragraph's indent. This runs after the export indents were settled, so the left indent
// is Word's (the hanging amount included). `margin_left` is the left edge the single-column flow
// writes from; `right_edge` the right edge of the label section's body.
std::optional<PageObject> make_hanging_pair(const PageObject& label, const PageObject& body, float margin_left,
                                            float right_edge, float page_right, float hanging, float indent) {
    std::optional<TextObject> pair =
        WordPageLayout::materialize_docx_hanging_pair(label, body, margin_left, hanging, indent);
    if (!pair) return std::nullopt;
    TextObject& t = *pair;
    t.left_indent += hanging;
    t.force_first_line_indent = false;
    t.right_indent = std::max(0.0f, t.right_indent + std::max(0.0f, page_right - right_edge));
    t.horizontal_alignment = t.horizontal_alignment == olvan::common::kAlignJustify ? olvan::common::kAlignJustify
                                                                                    : olvan::common::kAlignLeft;
    PageObject out(body);
    out.rect = t.rect;
    out.content = std::make_unique<TextObject>(std::move(t));
    return out;
}

}  // namespace

// A two-column section whose narrow left column holds only labels (item numbers, letters) that
// hang beside the paragraphs of the right column. Spacer paragraphs of the flow do not count.
bool can_make_docx_short_hanging_section(const Section& section) {
    if (section.column_count != 2 || section.columns.size() != 2) return false;
    const auto left = content_blocks(section.columns[0]);
    const auto right = content_blocks(section.columns[1]);
    if (left.empty() || right.empty()) return false;
    const float lw = section.columns[0].rect.width(), rw = section.columns[1].rect.width();
    if (!(lw > 0.0f) || !(rw > 0.0f) || lw > 0.45f * rw) return false;
    if (left.size() >= 2 && left.size() != right.size()) return false;
    for (const PageObject* block : left) {
        const TextObject* text = block->get_text();
        if (text == nullptr || !is_label_text(*text)) return false;
    }
    return has_visible_left_column_text(section);
}

namespace {

// A text block of a column written in a one-column flow from the page margin: its indents were
// measured from its column's edges.
PageObject rebased_to_margin(const PageObject& block, const olvan::common::Column& column, float margin_left,
                             float page_right) {
    PageObject copy(block);
    TextObject* text = copy.get_text();
    if (text == nullptr || text->is_flow_spacer || !column.rect.is_valid()) return copy;
    text->left_indent = std::max(0.0f, text->left_indent + column.rect.left - margin_left);
    text->right_indent = std::max(0.0f, text->right_indent + std::max(0.0f, page_right - column.rect.right));
    return copy;
}

bool only_text_blocks(const olvan::common::Column& column) {
    return std::all_of(column.objects.begin(), column.objects.end(),
                       [](const PageObject& block) { return block.get_text() != nullptr; });
}

std::size_t text_line_count(const olvan::common::Column& column) {
    std::size_t n = 0;
    for (const PageObject* block : content_blocks(column)) n += block->get_text()->lines.size();
    return n;
}

// The flow of a label section: each label hangs in front of its paragraph's first line. Empty
// when the labels do not stand at a hanging distance from their paragraphs.
std::optional<std::vector<PageObject>> hanging_label_flow(const Section& section, const Page& page) {
    const float page_right = page.width - page.margin_right;
    const olvan::common::Column& label_column = section.columns[0];
    const olvan::common::Column& body_column = section.columns[1];
    if (!only_text_blocks(body_column)) return std::nullopt;
    const auto labels = content_blocks(label_column);
    const auto bodies = content_blocks(body_column);
    const float right_edge = body_column.rect.is_valid() ? body_column.rect.right : page_right;
    float xa = 0.0f, xr = 0.0f;
    if (labels.size() == 1) {
        const PageObject& label = *labels.front();
        const PageObject& body = *bodies.front();
        if (label.get_text()->lines.size() != 1 || !has_first_line_spans(label) || !has_first_line_spans(body))
            return std::nullopt;
        xa = first_line_left(label);
        xr = first_line_left(body);
        if (!(xr > xa + 1.0f) || std::fabs(first_span_size(label) - first_span_size(body)) > 1.0f) return std::nullopt;
    } else {
        if (labels.size() != bodies.size()) return std::nullopt;
        xa = label_column.rect.left;
        xr = body_column.rect.left;
    }
    const float gap = xr - xa;
    if (!(gap >= 6.0f && gap <= 100.0f)) return std::nullopt;
    const float indent = std::clamp(xr - page.margin_left, 6.0f, 200.0f);
    // The body column's spacers put each first line where the source has it; the label rides on
    // that line.
    std::vector<PageObject> out;
    std::size_t k = 0;
    for (const PageObject& block : body_column.objects) {
        if (is_spacer(block) || k >= labels.size() || (labels.size() == 1 && k > 0)) {
            out.push_back(rebased_to_margin(block, body_column, page.margin_left, page_right));
            continue;
        }
        const PageObject& label = *labels[k++];
        if (auto pair = make_hanging_pair(label, block, page.margin_left, right_edge, page_right, gap, indent)) {
            out.push_back(std::move(*pair));
        } else if (labels.size() == 1) {
            return std::nullopt;
        } else {
            out.push_back(rebased_to_margin(label, label_column, page.margin_left, page_right));
            out.push_back(rebased_to_margin(block, body_column, page.margin_left, page_right));
        }
    }
    return out;
}

// A band of columns where one column carries the text and every other holds at most two lines
// (a word cut off the end of a wide code line, a stray label): written as columns, a reader may
// give such a band the rest of its page. The main column flows from the margin instead, and the
// pieces beside it stand in boxes of their own at their source places (`side`).
std::optional<std::vector<PageObject>> main_column_flow(const Section& section, const Page& page,
                                                        olvan::common::FatObject& side) {
    if (section.column_count < 2 || section.columns.size() < 2) return std::nullopt;
    std::size_t main = 0, most = 0;
    for (std::size_t c = 0; c < section.columns.size(); ++c) {
        if (!only_text_blocks(section.columns[c])) return std::nullopt;
        const std::size_t lines = text_line_count(section.columns[c]);
        // The main column has the most lines; of equal ones the widest.
        if (lines > most ||
            (lines == most && lines > 0 && section.columns[c].rect.width() > section.columns[main].rect.width())) {
            most = lines;
            main = c;
        }
    }
    if (most == 0) return std::nullopt;
    for (std::size_t c = 0; c < section.columns.size(); ++c) {
        if (c != main && text_line_count(section.columns[c]) > 2) return std::nullopt;
    }
    const float page_right = page.width - page.margin_right;
    std::vector<PageObject> out;
    for (const PageObject& block : section.columns[main].objects) {
        out.push_back(rebased_to_margin(block, section.columns[main], page.margin_left, page_right));
    }
    side.is_single_column = false;
    for (std::size_t c = 0; c < section.columns.size(); ++c) {
        if (c == main) continue;
        for (const PageObject* block : content_blocks(section.columns[c])) {
            PageObject piece(*block);
            TextObject& text = *piece.get_text();
            if (text.lines.empty() || !text.rect.is_valid()) continue;
            WordPageLayout::finalize_docx_positioned_paragraph(text, true);
            // The box starts where the first Word line box puts its baseline on the source one.
            const DocxFlowSpacerContext ctx = make_docx_flow_spacer_context(piece);
            Rect box = text.rect;
            if (ctx.has_first_baseline) {
                const float top = static_cast<float>(ctx.first_baseline_twips - ctx.first_ascent_twips) / 20.0f;
                const float h = std::max(
                    static_cast<float>(estimate_docx_flow_object_height_twips(piece, false)) / 20.0f, box.height());
                box = Rect{box.left, top, box.right, top + h};
            }
            text.text_frame_rect = box;
            side.outer_rect.union_rect(box, false);
            side.objects.push_back(std::move(piece));
        }
    }
    return out;
}

}  // namespace

namespace {

bool is_flow_block(const PageObject& block) {
    return block.get_text() != nullptr || block.get_list() != nullptr || block.get_catalogue() != nullptr;
}

// A section of one column whose blocks (at least one) all flow as text.
bool is_flow_column(const Section& section) {
    if (section.columns.size() != 1 || section.columns[0].objects.empty()) return false;
    const auto& objects = section.columns[0].objects;
    return std::all_of(objects.begin(), objects.end(), is_flow_block);
}

// The text of a table of contents as rows: its own text when it has lines, else its entries'.
std::vector<const TextObject*> catalogue_texts(const olvan::common::CatalogueObject& catalogue) {
    if (!catalogue.region_text.lines.empty()) return {&catalogue.region_text};
    std::vector<const TextObject*> out;
    for (const auto& entry : catalogue.entries) out.push_back(&entry.text);
    return out;
}

// The paragraphs of one list item in reading order: its body, then its further paragraphs.
std::vector<const TextObject*> item_texts(const ListObject& list, std::size_t item) {
    std::vector<const TextObject*> out{&list.item_texts[item]};
    if (item < list.trailing_blocks.size()) {
        for (const TextObject& text : list.trailing_blocks[item]) out.push_back(&text);
    }
    return out;
}

// One line of the number column and whether a row has taken it.
struct DocxMarginLineNumber {
    const PageObject* object = nullptr;
    const TextLine* line = nullptr;
    bool used = false;
};

float centre_y(const Rect& r) { return 0.5f * (r.top + r.bottom); }

// The rows of one line-number section (and of the single-column sections before it that the
// same number column numbers) as paragraphs of number, tab and text.
class LineNumberRows {
public:
    LineNumberRows(const Section& section, float margin_left, std::vector<PageObject>& out)
        : number_column_(section.columns[0]), margin_left_(margin_left), out_(out) {
        const olvan::common::Column& right = section.columns[1];
        const Rect body = right.rect.is_valid() ? right.rect
                                                : quarnel::utils::QELAlgorithm::get_max_rect<PageObject>(
                                                      right.objects, &PageObject::rect);
        tab_ = std::clamp(body.left - margin_left, 6.0f, 240.0f);
    }

    // Emits one line as a row; `number` may be null (the row then keeps its own place).
    void emit(const TextObject& text, const PageObject& block, const TextLine& line, const TextLine* number,
              bool last) {
        if (line.spans.empty()) return;
        const Rect& place = number != nullptr || !line.bbox.is_valid() ? number_column_.rect : line.bbox;
        TextObject row = WordPageLayout::materialize_docx_line_number_paragraph(text, line, number, place, margin_left_,
                                                                                tab_, &block != previous_, last);
        previous_ = &block;
        PageObject paragraph(olvan::common::kParagraph, row.rect, block.confidence, block.number);
        paragraph.content = std::make_unique<TextObject>(std::move(row));
        out_.push_back(std::move(paragraph));
        emitted_ = true;
    }

    // Emits every line of a block through `number_of` (called once per line with spans, in
    // order); a list item's first line without a number carries the item's label. A block that
    // gives no row is copied as it is.
    template <typename NumberOf>
    void emit_block(const PageObject& block, bool label_always, NumberOf&& number_of) {
        emitted_ = false;
        if (!is_spacer(block)) {
            if (const ListObject* list = block.get_list()) {
                for (std::size_t k = 0; k < list->item_texts.size(); ++k) {
                    const std::vector<const TextObject*> texts = item_texts(*list, k);
                    for (std::size_t t = 0; t < texts.size(); ++t) {
                        const TextObject& text = *texts[t];
                        for (std::size_t li = 0; li < text.lines.size(); ++li) {
                            if (text.lines[li].spans.empty()) continue;
                            TextLine line = text.lines[li];
                            const TextLine* number = number_of(line);
                            if (t == 0 && li == 0 && (label_always || number == nullptr)) {
                                line.spans.front().text = docx_list_label(*list, k) + line.spans.front().text;
                            }
                            const bool last = k + 1 == list->item_texts.size() && t + 1 == texts.size() &&
                                              li + 1 == text.lines.size();
                            emit(text, block, line, number, last);
                        }
                    }
                }
            } else {
                std::vector<const TextObject*> texts;
                if (const TextObject* text = block.get_text()) texts.push_back(text);
                if (const auto* catalogue = block.get_catalogue()) texts = catalogue_texts(*catalogue);
                for (std::size_t t = 0; t < texts.size(); ++t) {
                    const TextObject& text = *texts[t];
                    for (std::size_t li = 0; li < text.lines.size(); ++li) {
                        const TextLine& line = text.lines[li];
                        const TextLine* number = number_of(line);
                        emit(text, block, line, number, t + 1 == texts.size() && li + 1 == text.lines.size());
                    }
                }
            }
        }
        if (!emitted_) out_.push_back(block);
    }

    float tab() const { return tab_; }

private:
    const olvan::common::Column& number_column_;
    float margin_left_ = 0.0f;
    float tab_ = 0.0f;
    std::vector<PageObject>& out_;
    const PageObject* previous_ = nullptr;
    bool emitted_ = false;
};

std::vector<DocxMarginLineNumber> margin_numbers(const olvan::common::Column& column) {
    std::vector<DocxMarginLineNumber> numbers;
    for (const PageObject* block : content_blocks(column)) {
        const TextObject* text = block->get_text();
        if (text == nullptr) continue;
        for (const TextLine& line : text->lines) {
            if (!line.spans.empty()) numbers.push_back({block, &line, false});
        }
    }
    return numbers;
}

// The number of the number column nearest the row (within its tolerance), not yet taken, from
// `first` on; a later one wins on equal distance.
DocxMarginLineNumber* nearest_number(std::vector<DocxMarginLineNumber>& numbers, std::size_t first,
                                     const TextLine& line, const PageObject& block) {
    const bool valid = line.bbox.is_valid();
    const float y = centre_y(valid ? line.bbox : block.rect);
    const float tolerance = valid ? std::max(6.0f, 1.25f * std::max(1.0f, line.bbox.height())) : 15.0f;
    DocxMarginLineNumber* best = nullptr;
    float best_distance = 0.0f;
    for (std::size_t i = first; i < numbers.size(); ++i) {
        DocxMarginLineNumber& n = numbers[i];
        if (n.used) continue;
        const Rect& box = n.line->bbox.is_valid() ? n.line->bbox : n.object->rect;
        const float d = std::fabs(centre_y(box) - y);
        if (d > tolerance) continue;
        if (best == nullptr || d <= best_distance) {
            best = &n;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

namespace {

// The texts of a flow block: a list's item texts, a text, a contents' entries.
std::vector<const TextObject*> block_texts(const PageObject& block) {
    std::vector<const TextObject*> texts;
    if (is_spacer(block)) return texts;
    if (const ListObject* list = block.get_list()) {
        for (std::size_t k = 0; k < list->item_texts.size(); ++k) {
            for (const TextObject* text : item_texts(*list, k)) texts.push_back(text);
        }
    } else if (const TextObject* text = block.get_text()) {
        texts.push_back(text);
    } else if (const auto* catalogue = block.get_catalogue()) {
        texts = catalogue_texts(*catalogue);
    }
    return texts;
}

}  // namespace

std::size_t count_docx_text_lines(const std::vector<PageObject>& objects) {
    std::size_t n = 0;
    for (const PageObject& block : objects) {
        for (const TextObject* text : block_texts(block)) n += text->lines.size();
    }
    return n;
}

std::string docx_list_label(const ListObject& list, std::size_t item) {
    if (item < list.item_infos.size() && !list.item_infos[item].numbering_values.empty()) {
        const auto& path = list.item_infos[item].numbering_values;
        std::string label;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i > 0) label += '.';
            label += std::to_string(path[i]);
        }
        return label + (path.size() == 1 ? ". " : " ");
    }
    if (item < list.marker_texts.size()) {
        std::string label = list.marker_texts[item].get_text(false);
        if (label.empty()) return label;
        if (std::isspace(static_cast<unsigned char>(label.back())) == 0) label += ' ';
        return label;
    }
    return {};
}

void materialize_docx_list_prefixes(std::vector<PageObject>* objects) {
    if (objects == nullptr) return;
    for (PageObject& block : *objects) {
        ListObject* list = block.get_list();
        if (list == nullptr || list->item_texts.size() != 1 || list->item_infos.size() != 1 ||
            list->marker_texts.empty() || !is_text_number_format(list->item_infos[0].marker_kind)) {
            continue;
        }
        // Word writes such an item as a plain paragraph: the marker becomes its text.
        list->item_texts[0] =
            WordPageLayout::materialize_docx_prefixed_list_body(list->item_texts[0], list->marker_texts[0]);
    }
}

bool materialize_docx_line_number_section(const std::vector<const Section*>& preceding, const Section& section,
                                          float margin_left, std::vector<PageObject>* out) {
    if (out == nullptr || !is_docx_line_number_margin_section(section)) return false;
    std::vector<DocxMarginLineNumber> numbers = margin_numbers(section.columns[0]);
    if (numbers.empty()) return false;
    const olvan::common::Column& right = section.columns[1];
    const std::size_t h = count_docx_text_lines(right.objects);
    std::size_t s = 0;
    for (const Section* p : preceding) {
        if (!p->columns.empty()) s += count_docx_text_lines(p->columns[0].objects);
    }
    // The numbers above the section's own rows number the rows of the sections before it; when
    // the first number shows that those rows were numbered above its column, they get the
    // numbers the column lacks.
    std::size_t taken = h < numbers.size() ? std::min(s, numbers.size() - h) : 0;
    bool inferred = false;
    int base = 0;
    // A column numbering every few lines leaves the rows between its numbers bare: no number is
    // inferred for the rows above it either.
    const std::optional<int> first = get_docx_margin_line_number(*numbers.front().object);
    const std::optional<int> second =
        numbers.size() > 1 ? get_docx_margin_line_number(*numbers[1].object) : std::optional<int>{};
    const bool every_line = !first || !second || *second - *first == 1;
    if (taken == 0 && s > 0 && every_line) {
        const std::optional<int> v = get_docx_margin_line_number(*numbers.front().object);
        if (v && static_cast<std::size_t>(*v) > s) {
            inferred = true;
            taken = s;
            base = *v - static_cast<int>(s);
        }
    }
    const std::size_t skip = s - taken;
    const std::size_t right_first = inferred ? 0 : taken;

    std::vector<PageObject> rows;
    LineNumberRows writer(section, margin_left, rows);
    std::size_t r = 0;
    std::deque<TextLine> inferred_lines;  // kept alive while their rows are built
    for (const Section* p : preceding) {
        if (p->columns.empty()) continue;
        for (const PageObject& block : p->columns[0].objects) {
            writer.emit_block(block, false, [&](const TextLine& line) -> const TextLine* {
                const std::size_t row = r++;
                if (row < skip || row - skip >= taken || line.spans.empty()) return nullptr;
                if (inferred) {
                    inferred_lines.push_back(WordPageLayout::materialize_docx_inferred_line_number(
                        *numbers.front().line, line, static_cast<int>(row - skip) + base));
                    return &inferred_lines.back();
                }
                numbers[row - skip].used = true;
                return numbers[row - skip].line;
            });
        }
    }
    // A number goes to no row when another row stands nearer to it: with numbers only every few
    // lines, rows set closer than their own height would otherwise take the number of the row
    // below them.
    std::vector<float> row_centres;
    for (const PageObject& block : right.objects) {
        for (const TextObject* text : block_texts(block)) {
            for (const TextLine& line : text->lines) {
                if (!line.spans.empty()) row_centres.push_back(centre_y(line.bbox.is_valid() ? line.bbox : block.rect));
            }
        }
    }
    const auto nearer_row = [&](const DocxMarginLineNumber& n, float y) {
        const float at = centre_y(n.line->bbox.is_valid() ? n.line->bbox : n.object->rect);
        return std::any_of(row_centres.begin(), row_centres.end(),
                           [&](float c) { return std::fabs(c - at) < std::fabs(y - at); });
    };
    for (const PageObject& block : right.objects) {
        writer.emit_block(block, true, [&](const TextLine& line) -> const TextLine* {
            if (line.spans.empty()) return nullptr;
            DocxMarginLineNumber* n = nearest_number(numbers, right_first, line, block);
            if (n == nullptr || nearer_row(*n, centre_y(line.bbox.is_valid() ? line.bbox : block.rect))) return nullptr;
            n->used = true;
            return n->line;
        });
    }
    *out = std::move(rows);
    return true;
}

void materialize_docx_export_content(Page& page) {
    if (page.export_content_ready) return;
    page.export_content_ready = true;
    std::vector<Section>& sections = page.sections;
    const std::size_t n = sections.size();
    std::vector<bool> hanging(n, false), between(n, false);
    for (std::size_t i = 0; i < n; ++i) hanging[i] = can_make_docx_short_hanging_section(sections[i]);
    // A single column between two label sections flows with them.
    for (std::size_t i = 1; i + 1 < n; ++i)
        between[i] = is_flow_column(sections[i]) && hanging[i - 1] && hanging[i + 1];

    // Runs of single columns closed by a line-number section: the number column numbers them all.
    for (std::size_t b = 0; b < n;) {
        std::size_t l = b;
        while (l < n && is_flow_column(sections[l])) ++l;
        std::vector<PageObject> rows;
        if (l < n) {
            std::vector<const Section*> preceding;
            for (std::size_t k = b; k < l; ++k) preceding.push_back(&sections[k]);
            if (materialize_docx_line_number_section(preceding, sections[l], page.margin_left, &rows)) {
                for (std::size_t k = b; k < l; ++k) sections[k].export_mode = olvan::common::kSectionExportSkip;
                sections[l].export_mode = olvan::common::kSectionExportFlow;
                sections[l].flow_objects = std::move(rows);
                b = l + 1;
                continue;
            }
        }
        ++b;
    }

    std::vector<bool> flowed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        Section& section = sections[i];
        if (section.export_mode == olvan::common::kSectionExportFlow) flowed[i] = true;
        if (section.export_mode != olvan::common::kSectionExportColumns) continue;
        olvan::common::FatObject side;
        std::optional<std::vector<PageObject>> out;
        if (hanging[i] && can_make_docx_short_hanging_section(section)) out = hanging_label_flow(section, page);
        if (!out && between[i]) out = section.columns[0].objects;
        if (!out) {
            side = olvan::common::FatObject{};
            out = main_column_flow(section, page, side);
        }
        if (!out) continue;
        section.flow_objects = std::move(*out);
        section.export_mode = olvan::common::kSectionExportFlow;
        if (!side.objects.empty()) page.fat_objects.push_back(std::move(side));
        flowed[i] = true;
    }
    // A flow section followed by columns closes itself, or its text would join those columns.
    for (std::size_t i = 0; i < n; ++i) {
        if (!flowed[i]) continue;
        bool next_multi = false;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (sections[j].export_mode != olvan::common::kSectionExportColumns) continue;
            next_multi = sections[j].column_count > 1 && sections[j].columns.size() > 1;
            break;
        }
        sections[i].section_break_after = next_multi;
    }

    // Single items of lists numbered in words carry their marker as text.
    for (Section& section : sections) {
        if (section.export_mode == olvan::common::kSectionExportFlow) {
            materialize_docx_list_prefixes(&section.flow_objects);
        } else if (section.export_mode == olvan::common::kSectionExportColumns) {
            for (olvan::common::Column& column : section.columns) materialize_docx_list_prefixes(&column.objects);
        }
    }
    for (FatObject& frame : page.fat_objects) materialize_docx_list_prefixes(&frame.objects);
    materialize_docx_list_prefixes(&page.headers);
    materialize_docx_list_prefixes(&page.footers);
}

std::optional<int> get_docx_margin_line_number(const PageObject& block) {
    const TextObject* text = block.get_text();
    if (text == nullptr) return std::nullopt;
    int digits = 0, value = 0;
    for (const TextLine& line : text->lines) {
        for (const TextSpan& span : line.spans) {
            for (const char c : span.text) {
                if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
                if (c < '0' || c > '9' || ++digits > 6) return std::nullopt;
                value = value * 10 + (c - '0');
            }
        }
    }
    if (digits == 0) return std::nullopt;
    return value;
}

bool is_docx_line_number_margin_section(const Section& section) {
    if (section.column_count != 2 || section.columns.size() != 2) return false;
    const auto left = content_blocks(section.columns[0]);
    const auto right = content_blocks(section.columns[1]);
    if (left.size() < 4 || left.size() < 2 * right.size() || right.empty()) return false;
    if (!std::all_of(right.begin(), right.end(), [](const PageObject* block) { return is_flow_block(*block); }))
        return false;
    const float lw = section.columns[0].rect.width(), rw = section.columns[1].rect.width();
    if (!(lw > 0.0f) || !(rw > 0.0f) || lw > 0.25f * rw) return false;
    // The numbers go up by one step: every line (1, 2, 3) or every few lines (5, 10, 15).
    std::optional<int> previous;
    int step = 0;
    Rect numbers, body;
    for (const PageObject* block : left) {
        const std::optional<int> v = get_docx_margin_line_number(*block);
        if (!v) return false;
        if (previous) {
            if (step == 0) step = *v - *previous;
            if (step < 1 || *v != *previous + step) return false;
        }
        previous = v;
        if (block->rect.is_valid()) numbers.union_rect(block->rect, false);
    }
    for (const PageObject* block : right) {
        if (block->rect.is_valid()) body.union_rect(block->rect, false);
    }
    return numbers.is_valid() && body.is_valid() && numbers.bottom > body.top && numbers.top < body.bottom;
}

bool docx_page_requires_flow_materialization(const Page& page) {
    for (const auto& section : page.sections) {
        if (is_flow_column(section) || is_docx_line_number_margin_section(section) ||
            can_make_docx_short_hanging_section(section)) {
            return true;
        }
    }
    return false;
}

namespace {

bool is_tab_char(const olvan::common::Char& c) { return c.unicode == 0x09 || c.aux_tail_flag; }

bool has_tab_marks(const TextSpan& span) {
    if (span.is_tab || span.tab_count > 0) return true;
    return std::any_of(span.chars.begin(), span.chars.end(), is_tab_char);
}

// Some char of the block a reader sees (not a placeholder, not white space); any other kind of
// block counts as visible.
bool has_visible_content(const PageObject& block) {
    const TextObject* text = block.get_text();
    if (text == nullptr) return true;
    for (const TextLine& line : text->lines) {
        for (const TextSpan& span : line.spans) {
            for (const olvan::common::Char& c : span.chars) {
                if (c.unicode != 0 && !std::iswspace(static_cast<wint_t>(c.unicode))) return true;
            }
        }
    }
    return false;
}

// How far a column's right edge must move out for the lines Word would otherwise wrap: the
// tracking of a line that ends at the edge, and (left-aligned text) a measured line end past it.
float column_extension(const olvan::common::Column& column, float right) {
    bool justified = false;
    for (const PageObject& block : column.objects) {
        const TextObject* text = block.get_text();
        if (text != nullptr && text->horizontal_alignment == olvan::common::kAlignJustify) justified = true;
    }
    float c = 0.0f;
    for (const PageObject& block : column.objects) {
        const TextObject* text = block.get_text();
        if (text == nullptr || !(text->text_angle == 0.0f) || text->lines.empty()) continue;
        const olvan::common::AlignmentType a = text->horizontal_alignment;
        if (justified ? (a != olvan::common::kAlignJustify && a != olvan::common::kAlignLeft)
                      : a != olvan::common::kAlignLeft)
            continue;
        bool tabs = false;
        for (const TextLine& line : text->lines) {
            for (const TextSpan& span : line.spans) tabs = tabs || has_tab_marks(span);
        }
        if (tabs) continue;
        for (std::size_t k = 0; k < text->lines.size(); ++k) {
            const TextLine& line = text->lines[k];
            if (!line.bbox.is_valid()) continue;
            if (std::any_of(line.spans.begin(), line.spans.end(),
                            [](const TextSpan& span) { return span.is_recognised_text(); }))
                continue;
            float e = 0.0f;
            for (const TextSpan& span : line.spans) {
                if (std::isfinite(span.style.font_size)) e = std::max(e, span.style.font_size);
            }
            const TextSpan* last = nullptr;
            for (const TextSpan& span : line.spans) {
                if (std::any_of(span.chars.begin(), span.chars.end(),
                                [](const olvan::common::Char& ch) { return !is_docx_blank_or_bom(ch.unicode); }))
                    last = &span;
            }
            if (last != nullptr && !last->style.spacing_fixed && std::isfinite(last->style.font_size) &&
                std::isfinite(last->style.char_spacing)) {
                const float h = std::min(last->style.font_size, last->style.char_spacing);
                if (h > 0.0f && line.bbox.right >= right - e) c = std::max(c, h);
            }
            const bool line_end = k + 1 == text->lines.size() || line.is_line_break;
            if (!justified && line_end && e > 0.0f && line.native_right > right) {
                c = std::max(c, std::min(e, line.native_right - right));
            }
        }
    }
    return c;
}

}  // namespace

std::vector<DocxExportColumnLayout> resolve_docx_export_column_layout(const std::vector<olvan::common::Column>& columns,
                                                                      float left_margin) {
    const std::size_t n = columns.size();
    std::vector<float> r(n);
    for (std::size_t i = 0; i < n; ++i) {
        const olvan::common::Column& column = columns[i];
        r[i] = column.rect.right;
        if (i + 1 < n && column.rect.right > columns[i + 1].rect.left) {
            // The column runs into the next: its edge is where its content ends.
            std::optional<float> reach;
            for (const PageObject& block : column.objects) {
                if (!block.rect.is_valid() || !has_visible_content(block)) continue;
                reach = std::max(reach.value_or(block.rect.right), block.rect.right);
            }
            if (reach && *reach > column.rect.left && *reach < column.rect.right) r[i] = *reach;
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float c = column_extension(columns[i], r[i]);
        if (c > 0.0f) r[i] = std::min(std::max(columns[i + 1].rect.left, r[i]), r[i] + c);
    }
    std::vector<DocxExportColumnLayout> out(n);
    const auto ceil_twips = [](float v) { return static_cast<std::int32_t>(std::ceil(static_cast<double>(v) * 20.0)); };
    const auto floor_twips = [](float v) {
        return static_cast<std::int32_t>(std::floor(static_cast<double>(v) * 20.0));
    };
    for (std::size_t i = 0; i < n; ++i) {
        out[i].right = r[i];
        out[i].width_twips = std::max(1, ceil_twips(r[i]) - floor_twips(columns[i].rect.left));
        out[i].space_after_twips =
            i + 1 < n ? std::max(0, floor_twips(columns[i + 1].rect.left) - ceil_twips(r[i])) : 0;
    }
    std::int32_t start = static_cast<std::int32_t>(std::trunc(static_cast<double>(left_margin) * 20.0));
    for (std::size_t i = 0; i < n; ++i) {
        out[i].start_twips = start;
        out[i].offset_twips = static_cast<std::int32_t>(
            std::lround((static_cast<double>(start) / 20.0 - static_cast<double>(columns[i].rect.left)) * 20.0));
        start += out[i].width_twips + out[i].space_after_twips;
    }
    return out;
}

void rebase_docx_list_to_export_column(ListObject& list, int offset_twips) {
    if (offset_twips == 0) return;
    const float d = static_cast<float>(offset_twips) / 20.0f;
    for (ListLevelStyle& style : list.level_styles) {
        style.text_indent -= d;
        if (style.tab_position > 0.0f) style.tab_position -= d;
    }
    for (TextObject& body : list.item_texts) {
        decltype(body.tab_stops) moved;
        for (const float stop : body.tab_stops) moved.insert(stop - d);
        body.tab_stops = std::move(moved);
    }
}

void update_docx_section_vertical_bounds(Section& section) {
    std::optional<float> top, bottom;
    for (olvan::common::Column& column : section.columns) {
        const Rect u = quarnel::utils::QELAlgorithm::get_max_rect<PageObject>(column.objects, &PageObject::rect);
        if (!u.is_valid()) continue;
        column.rect.top = u.top;
        column.rect.bottom = u.bottom;
        top = std::min(top.value_or(u.top), u.top);
        bottom = std::max(bottom.value_or(u.bottom), u.bottom);
    }
    if (top && bottom) {
        section.rect.top = *top;
        section.rect.bottom = *bottom;
    }
}

namespace {

// A narrow column of one visible label beside a body column of one or two paragraphs.
bool is_label_section(const Section& s) {
    if (s.column_count != 2 || s.columns.size() != 2) return false;
    const olvan::common::Column& left = s.columns[0];
    const olvan::common::Column& right = s.columns[1];
    if (left.objects.empty() || right.objects.empty()) return false;
    const float lw = left.rect.width(), rw = right.rect.width();
    if (!(lw > 0.0f) || !(rw > 0.0f) || lw > 0.45f * rw) return false;
    if (left.objects.size() != 1 || left.objects[0].get_text() == nullptr) return false;
    if (right.objects.front().get_text() == nullptr || right.objects.size() > 2) return false;
    return has_visible_left_column_text(s);
}

// Moves the paragraphs at the start of `next` that continue the label section's body column
// into it; true when `next` is left empty.
bool take_back_continuation(Section& label, Section& next) {
    if (next.column_count != 1 || next.columns.size() != 1 || next.columns[0].objects.empty()) return false;
    olvan::common::Column& body = label.columns[1];
    const TextObject* first = body.objects.front().get_text();
    if (first == nullptr || first->lines.empty()) return false;
    const Rect u = quarnel::utils::QELAlgorithm::get_max_rect<PageObject>(body.objects, &PageObject::rect);
    if (!u.is_valid()) return false;
    const float x0 = body.rect.is_valid() ? body.rect.left : u.left;
    const float t = std::clamp(0.35f * std::max(0.0f, label.columns[0].rect.width()), 12.0f, 28.0f);
    const Rect& first_line = first->lines.front().bbox;
    const float l = 1.2f * std::max(8.0f, first_line.is_valid() ? first_line.height() : 0.0f);
    std::vector<PageObject>& objects = next.columns[0].objects;
    std::size_t n = 0;
    float previous_bottom = u.bottom;
    while (n < objects.size()) {
        const PageObject& block = objects[n];
        if (!block.rect.is_valid() || block.get_text() == nullptr) break;
        if (block.rect.left < x0 - t || block.rect.top - previous_bottom > l) break;
        previous_bottom = block.rect.bottom;
        ++n;
    }
    if (n == 0) return false;
    for (std::size_t k = 0; k < n; ++k) body.objects.push_back(std::move(objects[k]));
    objects.erase(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(n));
    quarnel::utils::QELAlgorithm::sort_pageobject(body.objects, true);
    update_docx_section_vertical_bounds(label);
    if (objects.empty()) return true;
    update_docx_section_vertical_bounds(next);
    return false;
}

}  // namespace

void normalize_docx_export_sections(Page& page) {
    std::size_t i = 1;
    while (i < page.sections.size()) {
        Section& label = page.sections[i - 1];
        if (is_label_section(label) && take_back_continuation(label, page.sections[i])) {
            page.sections.erase(page.sections.begin() + static_cast<std::ptrdiff_t>(i));
            continue;  // the section that moved into this place is examined next
        }
        ++i;
    }
}

}  // namespace quarnel::core
