// Lists of the Word builder: every item becomes a paragraph that refers to a numbering instance
// whose counters reproduce the printed numbers. Lists that continue one another (one chain) share
// the chain's instance in the body and one per text frame; sub-levels restart under a new parent,
// dotted numbers follow the source where it skips, a bullet item whose glyph differs from its
// level gets that glyph, and items without a real marker are plain paragraphs.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/word/builder/docx_maker.h"
#include "layout/algorithm.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::FatObject;
using olvan::common::ListItemInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Style;
using olvan::common::TextObject;
using qeldocx::model::Paragraph;
using qeldocx::model::TextFrame;

namespace {

// Decides which marker characters count as ink. Tabs, spaces, U+3000 and the control ranges below
// 0x20 and from 0x7F to 0x9F do not; a no-break space, 0xA0, lies just past the last range and
// does count.
bool marker_code_point_visible(uint32_t cp) {
    return cp != '\t' && cp != ' ' && cp != 0x3000 && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F);
}

// Joins the visible characters of all lines and spans of one marker, so a marker split over spans,
// as "1" and " .", comes out as "1.". Character records win over the span's text when there are
// any. The result is empty for an index past the markers or a marker of spaces only, and the
// caller then keeps the level's own text.
std::string marker_text(const ListObject& list, std::size_t i) {
    if (i >= list.marker_texts.size()) return {};
    std::wstring kept;
    for (const auto& line : list.marker_texts[i].lines) {
        for (const auto& span : line.spans) {
            std::wstring w;
            if (span.chars.empty()) {
                w = docx_wide_text(span.text);
            } else {
                for (const auto& c : span.chars) w.push_back(static_cast<wchar_t>(c.unicode));
            }
            for (wchar_t c : w) {
                if (marker_code_point_visible(static_cast<uint32_t>(c))) kept.push_back(c);
            }
        }
    }
    return docx_utf8_text(kept);
}

// Compares the channels exactly, with no tolerance: the smallest difference between two markers is
// enough to mark a level as varying in colour.
bool same_rgb(const olvan::common::Color& a, const olvan::common::Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Writes only as many starts as both sides have. Starts {3, 2} on three levels set the first two
// and leave the third as it was; an empty vector changes nothing, which callers use when a list
// gives no numbers.
void apply_starts(DocxMaker::NumberingStyle& style, const std::vector<int32_t>& starts) {
    for (std::size_t j = 0; j < starts.size() && j < style.levels.size(); ++j) style.levels[j].start_value = starts[j];
}

// Copies only how a marker looks. Number format, level text, start value and indents stay those of
// the target level, so a copy made for one item changes neither its counting nor its geometry.
void copy_marker_fields(ListLevelStyle& to, const ListLevelStyle& from) {
    to.bold = from.bold;
    to.italic = from.italic;
    to.underline = from.underline;
    to.strike_out = from.strike_out;
    to.font_size_half_points = from.font_size_half_points;
    to.font_hint = from.font_hint;
    to.text_color = from.text_color;
    to.font_ascii = from.font_ascii;
    to.font_east_asia = from.font_east_asia;
    to.font_h_ansi = from.font_h_ansi;
    to.font_cs = from.font_cs;
    to.marker_run_value = from.marker_run_value;
    to.marker_scale = from.marker_scale;
    to.has_marker_style = from.has_marker_style;
}

// The number a reader prints for a paragraph of level `v` on an instance that has counted `c`;
// false when readers differ on it (a level shown only as a parent part has no settled count).
bool predicted_numbers(const DocxMaker::NumberingCount& c, int v, std::vector<int32_t>& out) {
    const std::size_t n = static_cast<std::size_t>(v) + 1;
    // An instance whose count was lost, or one with fewer levels than the paragraph needs, gives
    // no prediction, and the caller then starts a new instance.
    if (!c.known || c.start.size() < n) return false;
    out.assign(n, 0);
    // A parent level without a paragraph of its own prints its start. With starts {1, 1} and only
    // level 0 counted, at 2, a level 1 paragraph is predicted as {2, 1}; once that is counted, the
    // next one is {2, 2}.
    for (std::size_t k = 0; k + 1 < n; ++k) out[k] = c.used[k] ? c.value[k] : c.start[k];
    const std::size_t l = n - 1;
    if (!c.used[l] && c.shown[l]) return false;
    // The first paragraph of a level prints the start itself and later ones add one. The cap keeps
    // the addition from overflowing a signed integer.
    out[l] = c.used[l] ? (c.value[l] < INT32_MAX ? c.value[l] + 1 : INT32_MAX) : c.start[l];
    return true;
}

// A paragraph of level `v` printed `numbers`: deeper levels restart at their starts.
void count_paragraph(DocxMaker::NumberingCount& c, int v, const std::vector<int32_t>& numbers) {
    const std::size_t l = static_cast<std::size_t>(v);
    if (l >= c.start.size() || numbers.size() <= l) {
        // The loss is lasting: nothing sets the flag again for this id except registering it anew,
        // so every later prediction on it fails.
        c.known = false;
        return;
    }
    // Parents that appear in this number without a paragraph of their own are remembered. If a
    // fresh instance begins with "1.1", level 0 is shown but not used, and a following level 0
    // paragraph gets no prediction, whichever number the source has.
    for (std::size_t k = 0; k < l; ++k)
        if (!c.used[k]) c.shown[k] = 1;
    c.value[l] = numbers[l];
    c.used[l] = 1;
    c.shown[l] = 0;
    // Old values may stay in the deeper levels, because a cleared used flag makes the prediction
    // read the start instead. After 2.3 and then 3, the next level 1 paragraph is predicted as 3
    // followed by that level's start.
    for (std::size_t j = l + 1; j < c.start.size(); ++j) c.used[j] = c.shown[j] = 0;
}

// The level text must match as a whole: "(%1)" counts, while "(%1)." or a text with two
// placeholders does not.
bool chinese_paren_level(const ListLevelStyle& level) {
    return level.num_fmt == olvan::common::kNumFmtChineseCounting &&
           (level.level_text == "(%1)" || level.level_text == "\xEF\xBC\x88%1\xEF\xBC\x89");
}

}  // namespace

// Returns the style of the first span that holds something visible, so a leading span of spaces
// cannot lend its style to the marker. Nothing is returned for an item without a marker or with a
// blank one.
std::optional<Style> DocxMaker::find_prefix_style_for_item(const ListObject& list, std::size_t item) {
    if (item >= list.marker_texts.size()) return std::nullopt;
    for (const auto& line : list.marker_texts[item].lines) {
        for (const auto& span : line.spans) {
            if (span.chars.empty()) {
                // The bytes are read as unsigned because std::isspace is undefined for negative
                // values, which bytes of UTF-8 text above 0x7F would be where char is signed.
                for (unsigned char b : span.text) {
                    if (!std::isspace(b)) return span.style;
                }
                continue;
            }
            for (const auto& c : span.chars) {
                if (marker_code_point_visible(static_cast<uint32_t>(c.unicode))) return span.style;
            }
        }
    }
    return std::nullopt;
}

// Copies the list's own levels and flags those whose markers differ in colour. The flag is only
// ever raised here, so one already set in the list survives. The list itself is not changed.
DocxMaker::NumberingStyle DocxMaker::build_refreshed_list_numbering_style(const ListObject& list) {
    DocxMaker::NumberingStyle out{list.numbering_id, list.numbering_key, list.level_styles};
    std::vector<std::optional<olvan::common::Color>> first(out.levels.size());
    std::vector<bool> marked(out.levels.size(), false);
    for (std::size_t i = 0; i < list.marker_texts.size(); ++i) {
        // An item without an info record counts as level 0. With a record, an explicit level wins,
        // then the length of the dotted number: level -1 with values {2, 1} gives level 1. An item
        // with neither and no marker kind is left out of the comparison.
        int level = 0;
        if (i < list.item_infos.size()) {
            const ListItemInfo& info = list.item_infos[i];
            if (info.level >= 0) {
                level = info.level;
            } else if (!info.numbering_values.empty()) {
                level = static_cast<int>(info.numbering_values.size()) - 1;
            } else if (info.marker_kind == olvan::common::kNumFmtNone) {
                continue;
            }
        }
        if (level < 0 || static_cast<std::size_t>(level) >= out.levels.size()) continue;
        const auto style = find_prefix_style_for_item(list, i);
        if (!style) continue;
        auto& seen = first[static_cast<std::size_t>(level)];
        // Each marker is compared with the first one seen on its level, not with the one before
        // it; a single different marker is enough to flag the level.
        if (!seen) {
            seen = style->text_color;
        } else if (!same_rgb(*seen, style->text_color)) {
            marked[static_cast<std::size_t>(level)] = true;
        }
    }
    for (std::size_t l = 0; l < out.levels.size(); ++l) {
        if (marked[l]) out.levels[l].marker_colors_vary = true;
    }
    return out;
}

// Finds the numbers at which the list begins, from the first item that has a usable one. Items
// before it that give none are passed over, and an empty result means that no item did.
std::vector<int32_t> DocxMaker::resolve_list_first_numbering_starts(const ListObject& list,
                                                                    const DocxMaker::NumberingStyle& style) {
    for (const ListItemInfo& info : list.item_infos) {
        if (!info.numbering_values.empty()) return info.numbering_values;
        if (info.level < 0) continue;
        // The item's number goes before its sequence. Parents take their level's start, or 1 where
        // that is not positive: an item of level 2 with number 4 on starts {2, 0, 1} gives {2, 1,
        // 4}.
        const int32_t a = info.number > 0 ? info.number : info.sequence;
        if (a <= 0 || static_cast<std::size_t>(info.level) >= style.levels.size()) continue;
        std::vector<int32_t> out(static_cast<std::size_t>(info.level) + 1);
        for (std::size_t j = 0; j < out.size(); ++j) {
            out[j] = style.levels[j].start_value > 0 ? style.levels[j].start_value : 1;
        }
        out[static_cast<std::size_t>(info.level)] = a;
        return out;
    }
    return {};
}

int32_t DocxMaker::register_numbering(NumberingStyle& style, TextFrame* frame) {
    (void)frame;  // frames and the body share the document's numbering part
    // Callers treat only an id above zero as a success, so a style without levels fails here
    // before the document is touched.
    if (style.levels.empty()) return -1;
    style.num_id = 0;
    const int32_t id = document.numberingDomain.appendCustomNumbering(style.num_id, style.type, style.levels);
    if (id > 0) {
        // Each new instance gets a fresh count record, replacing any held under the same id.
        // Starts below 1 are counted as 1, and no level is used or shown yet. Step 5 of the item
        // loop compares source numbers with this record.
        NumberingCount& c = numbering_counts[id];
        c = NumberingCount{};
        for (const ListLevelStyle& level : style.levels) c.start.push_back(std::max(level.start_value, 1));
        c.value.assign(c.start.size(), 0);
        c.used.assign(c.start.size(), 0);
        c.shown.assign(c.start.size(), 0);
    }
    return id;
}

// Gathers one merged state per chain before lists are written; a chained list with no state gets
// an instance of its own instead. Clearing also forgets the ids already handed out, so a run in
// the middle of writing would split chains. The visiting order decides which list of a chain
// counts as its first.
void DocxMaker::collect_export_chain_numbering_states() {
    export_chain_numbering_states.clear();
    for (const auto& page : pages) {
        for (const auto& section : page.sections) {
            for (const auto& column : section.columns) collect_export_chain_numbering_states(column.objects);
            collect_export_chain_numbering_states(section.flow_objects);
        }
        for (const auto& fat : page.fat_objects) collect_export_chain_numbering_states(fat.objects);
    }
}

void DocxMaker::collect_export_chain_numbering_states(const std::vector<PageObject>& objects) {
    for (const PageObject& object : objects) {
        const ListObject* list = object.get_list();
        if (list == nullptr || list->chain_id < 0 || list->level_styles.empty()) continue;
        const NumberingStyle R = build_refreshed_list_numbering_style(*list);
        ExportChainNumberingState& S = export_chain_numbering_states[list->chain_id];
        // The first list with levels supplies the whole state, including the starts that serve
        // when the list written first in the body has none. Later lists of the chain only add to
        // it.
        if (S.levels.empty()) {
            S.num_id = R.num_id;
            S.type = R.type;
            S.levels = R.levels;
            S.first_starts = resolve_list_first_numbering_starts(*list, R);
            continue;
        }
        if (S.type.empty()) S.type = R.type;
        // Later lists mostly fill gaps: a value the chain already has stays, and a missing one is
        // taken from the first list that has it. If the first list leaves a level's start at 0 and
        // the second says 5, the chain gets 5.
        for (std::size_t l = 0; l < S.levels.size() && l < R.levels.size(); ++l) {
            ListLevelStyle& c = S.levels[l];
            const ListLevelStyle& m = R.levels[l];
            if (c.start_value <= 0 && m.start_value > 0) c.start_value = m.start_value;
            if (c.num_fmt == olvan::common::kNumFmtNone && m.num_fmt != olvan::common::kNumFmtNone)
                c.num_fmt = m.num_fmt;
            if (c.level_text.empty() && !m.level_text.empty()) c.level_text = m.level_text;
            if (c.marker_alignment == olvan::common::kAlignNone && m.marker_alignment != olvan::common::kAlignNone) {
                // The gap is taken together with the alignment, even over a gap the chain already
                // had, since the two describe the same marker placement.
                c.marker_alignment = m.marker_alignment;
                c.marker_gap = m.marker_gap;
            }
            if (c.text_indent == 0.0f && m.text_indent != 0.0f) c.text_indent = m.text_indent;
            if (c.marker_gap == 0.0f && m.marker_gap != 0.0f) c.marker_gap = m.marker_gap;
            if (c.tab_width == 0.0f && m.tab_width != 0.0f) c.tab_width = m.tab_width;
            // This field works the other way round from its neighbours: one list without a
            // positive tab position removes it for the whole chain. The negated comparison also
            // catches a NaN.
            if (!(m.tab_position > 0.0f)) c.tab_position = 0.0f;
            if (c.marker_run_value == 0 && m.marker_run_value != 0) c.marker_run_value = m.marker_run_value;
            if (c.marker_scale == 0 && m.marker_scale != 0) c.marker_scale = m.marker_scale;
            if (c.font_size_half_points <= 0.0f && m.font_size_half_points > 0.0f) {
                c.font_size_half_points = m.font_size_half_points;
            }
            if (c.font_hint.empty() && !m.font_hint.empty()) c.font_hint = m.font_hint;
            if (c.font_ascii.empty() && !m.font_ascii.empty()) c.font_ascii = m.font_ascii;
            if (c.font_east_asia.empty() && !m.font_east_asia.empty()) c.font_east_asia = m.font_east_asia;
            if (c.font_h_ansi.empty() && !m.font_h_ansi.empty()) c.font_h_ansi = m.font_h_ansi;
            if (c.font_cs.empty() && !m.font_cs.empty()) c.font_cs = m.font_cs;
            // The chain keeps the colour of its first list; a different one in a later list only
            // raises the flag, which lets step 11 of the item loop style single items.
            if (m.marker_colors_vary || !same_rgb(c.text_color, m.text_color)) c.marker_colors_vary = true;
        }
        for (std::size_t l = S.levels.size(); l < R.levels.size(); ++l) S.levels.push_back(R.levels[l]);
        // A state merged from several lists no longer stands for the id of any one of them. A real
        // id is put in when the chain is first registered for the body.
        S.num_id = -1;
    }
}

// Returns the instance on which the list starts, creating it if needed. A chained list looks up
// its body or frame instance first; any other list, or a chain without a state, always registers a
// new one. The result may be zero or less, which callers must check before writing numbered
// paragraphs.
int32_t DocxMaker::ensure_list_numbering_id(ListObject* list, TextFrame* frame) {
    if (list == nullptr) return -1;
    auto store = [&](const NumberingStyle& style, int32_t id) {
        list->numbering_id = id;
        (void)style;
        return id;
    };
    if (list->chain_id >= 0) {
        auto it = export_chain_numbering_states.find(list->chain_id);
        if (it != export_chain_numbering_states.end()) {
            ExportChainNumberingState& S = it->second;
            NumberingStyle style = S.levels.empty() ? build_refreshed_list_numbering_style(*list)
                                                    : NumberingStyle{S.num_id, S.type, S.levels};
            if (frame == nullptr) {
                // A continuing list returns before any starts are applied, which is what lets its
                // numbers run on from the previous list of the chain.
                if (S.body_num_id > 0) return store(style, S.body_num_id);
                std::vector<int32_t> starts = resolve_list_first_numbering_starts(*list, style);
                apply_starts(style, starts.empty() ? S.first_starts : starts);
                const int32_t id = register_numbering(style, nullptr);
                // A failed registration is not remembered, so the next list of the chain tries
                // again. On success the applied starts go into the state too, and later frames of
                // the chain begin from them unless their list has numbers of its own.
                if (id > 0) {
                    S.body_num_id = id;
                    S.num_id = id;
                    S.type = style.type;
                    S.levels = style.levels;
                }
                return store(style, id);
            }
            const auto f = S.frame_num_ids.find(frame);
            if (f != S.frame_num_ids.end()) return store(style, f->second);
            apply_starts(style, resolve_list_first_numbering_starts(*list, style));
            const int32_t id = register_numbering(style, frame);
            // The key is the frame's address, so a second list of the chain in the same frame
            // continues there, while another frame gets its own instance and counts.
            if (id > 0) S.frame_num_ids[frame] = id;
            return store(style, id);
        }
    }
    NumberingStyle style = build_refreshed_list_numbering_style(*list);
    apply_starts(style, resolve_list_first_numbering_starts(*list, style));
    const int32_t id = register_numbering(style, frame);
    list->numbering_id = id;
    // Without a chain state the list itself must carry the finished levels, because the item loop
    // reads them from there. Chained lists get only the id, as their levels come from the state.
    list->numbering_key = style.type;
    list->level_styles = style.levels;
    return id;
}

void DocxMaker::make_list(ListObject* list) {
    if (list == nullptr) return;
    const bool numbered = list->type == olvan::common::kOrderedList || list->type == olvan::common::kUnorderedList;
    if (numbered && !list->level_styles.empty()) {
        const int32_t id = ensure_list_numbering_id(list, nullptr);
        // If no instance could be registered, control falls through to the loop below and the
        // items are written as ordinary text.
        if (id > 0) {
            make_list_by_list_object(id, list, nullptr);
            return;
        }
    }
    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
        // The bookmark fields are set on a copy, so the list's own items stay unchanged.
        TextObject item = list->item_texts[i];
        if (list->is_bookmark_target) {
            item.is_bookmark_target = true;
            item.bookmark_x = list->bookmark_x;
            item.bookmark_y = list->bookmark_y;
        }
        make_text(&item, true);
    }
}

qeldocx::model::RectEmu docx_framed_list_box(const ListObject& list) {
    return docx_rect_emu(list.frame_rect.is_valid() ? list.frame_rect : list.rect);
}

// Estimates the height by styling a throwaway paragraph for each text, as the writer does, and
// adding up the results. The exact flag is only ever cleared here, so the caller must set it to
// true beforehand. A line needs at least one span with a finite, positive font size to count as
// sized.
double docx_framed_list_height(const ListObject& list, bool& exact) {
    double need = 0.0;
    auto count = [&](const TextObject& text) {
        for (const auto& line : text.lines) {
            bool sized = false;
            for (const auto& span : line.spans)
                sized = sized || (std::isfinite(span.style.font_size) && span.style.font_size > 0.0f);
            if (!sized) exact = false;
        }
        Paragraph scratch;
        DocxMaker::set_paragraph_style(scratch, text);
        need += docx_frame_paragraph_height(scratch.style, text);
    };
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        // An empty item is skipped along with its trailing blocks, just as the item loop skips
        // them when writing; counting them would make the frame too tall.
        if (list.item_texts[i].lines.empty()) continue;
        count(list.item_texts[i]);
        if (i < list.trailing_blocks.size()) {
            for (const TextObject& block : list.trailing_blocks[i]) count(block);
        }
    }
    return need;
}

void DocxMaker::make_list(const FatObject& fat, ListObject* list) {
    if (list == nullptr) return;
    // A new frame is opened only for a list outside a single column and with a paragraph to anchor
    // it. Otherwise the current frame is used, and if that is null the list goes into the body
    // with the body's instance.
    if (!fat.is_single_column && anchor_paragraph != nullptr) {
        current_text_frame = append_text_frame(*anchor_paragraph, docx_framed_list_box(*list), false, "", "", false);
    }
    const bool numbered = list->type == olvan::common::kOrderedList || list->type == olvan::common::kUnorderedList;
    if (numbered && !list->level_styles.empty()) {
        const int32_t id = ensure_list_numbering_id(list, current_text_frame);
        if (id > 0) {
            make_list_by_list_object(id, list, current_text_frame);
            return;
        }
    }
    for (const TextObject& item : list->item_texts) make_text(fat, &item, true);
}

void DocxMaker::place_label_in_frame(Paragraph& paragraph, const TextFrame& frame, const ListObject& list,
                                     std::size_t item, const TextObject& body,
                                     olvan::common::AlignmentType marker_alignment) {
    // The frame's left edge on the page; the label and the body keep their source places from it.
    const float frame_left =
        static_cast<float>(std::min(frame.rect.x0, frame.rect.x1)) / static_cast<float>(utils::kEmuPerPoint);
    float body_left = body.rect.is_valid() ? body.rect.left : frame_left;
    // The first line's box is preferred to the text's rectangle, and the frame's edge is the last
    // resort, which gives a left distance of zero.
    if (!body.lines.empty() && body.lines.front().bbox.is_valid()) body_left = body.lines.front().bbox.left;
    // Where the label stands: its left edge, or its right edge or centre for a level whose labels
    // Word aligns there.
    float marker_left = body_left;
    if (item < list.marker_texts.size() && list.marker_texts[item].rect.is_valid()) {
        const olvan::common::TextObject& marker = list.marker_texts[item];
        // The right edge of the label's ink: the marker's box may reach on to the body.
        float ink_right = -std::numeric_limits<float>::infinity();
        for (const auto& line : marker.lines) {
            for (const auto& span : line.spans) {
                for (const auto& c : span.chars) {
                    if (c.unicode > 0x20 && c.unicode != 0xA0 && c.box.is_valid())
                        ink_right = std::max(ink_right, c.box.right);
                }
            }
        }
        const float left = marker.rect.left;
        // Without usable character boxes the marker's own rectangle supplies the right edge. With
        // ink from 72 to 80 points, the reference is 72 for a left level, 76 for a centred one and
        // 80 for a right one.
        const float right = std::isfinite(ink_right) && ink_right > left ? ink_right : marker.rect.right;
        marker_left = marker_alignment == olvan::common::kAlignRight    ? right
                      : marker_alignment == olvan::common::kAlignCenter ? (left + right) / 2.0f
                                                                        : left;
    }
    auto& st = paragraph.style;
    // For example, a frame at 60 points, a label at 72 and a body at 90 give a hanging of 18
    // points, or 360 twips, and a left indent of 30 points, or 600 twips.
    int32_t hanging = utils::points_to_twips(body_left - marker_left);
    if (hanging <= 0) {
        // No marker left of the body: the label takes the room the level gives it.
        hanging = st.hanging.value_or(0);
        if (hanging <= 0) hanging = 360;
    }
    const int32_t left = std::max(utils::points_to_twips(body_left - frame_left), 0);
    // The indent is never smaller than the hanging part, or the label would begin left of the
    // frame. A body 200 twips from the edge with a hanging of 360 is therefore moved to 360.
    st.indentLeft = std::max(left, hanging);
    st.hanging = hanging;
    // A first-line indent describes the same offset in the other direction, so one left over from
    // the paragraph style must not remain beside the hanging indent.
    st.firstLine.reset();
    // The label's tab ends where the body starts.
    st.tabStops.insert(st.tabStops.begin(), qeldocx::model::TabStop{*st.indentLeft, olvan::common::kLeaderNone,
                                                                    qeldocx::model::TabAlignment::Left});
}

void DocxMaker::make_list_by_list_object(int32_t num_id, ListObject* list, TextFrame* frame) {
    if (list == nullptr) return;
    // The list's own levels are kept apart from the chain's for step 9. Without a chain state both
    // are the same, so the alignments compared there cannot differ.
    const std::vector<ListLevelStyle> list_levels = list->level_styles;
    NumberingStyle base{list->numbering_id, list->numbering_key, list->level_styles};
    if (list->chain_id >= 0) {
        const auto it = export_chain_numbering_states.find(list->chain_id);
        if (it != export_chain_numbering_states.end() && !it->second.levels.empty()) {
            base = NumberingStyle{it->second.num_id, it->second.type, it->second.levels};
        }
    }
    base.num_id = num_id;
    NumberingStyle current = base;
    int32_t current_id = num_id;
    // Holds the level for which the current instance was made by step 3, or -1 while the list is
    // on its base instance or on one chosen by a dotted number.
    int restart_level = -1;
    int last_item_level = -1;
    auto reset_to_base = [&]() {
        current = base;
        restart_level = -1;
        current_id = num_id;
    };
    auto append = [&]() -> Paragraph& {
        Paragraph& p = frame != nullptr ? frame->appendParagraph() : document.appendParagraph();
        current_paragraph = &p;
        return p;
    };
    // Gives an item's copy just the images its spans refer to and renumbers the references. Spans
    // pointing at 4, 2 and 4 end up with two images and references 0, 1 and 0. It must run once
    // per copy, since a second run would take the new positions for the old ones.
    auto attach_images = [&](TextObject& copy) {
        const auto& images = list->list_text.inline_images;
        if (copy.lines.empty() || images.empty()) {
            copy.inline_images.clear();
            return;
        }
        std::vector<olvan::common::ImageObject> attached;
        std::vector<int> mapped(images.size(), -1);
        for (auto& line : copy.lines) {
            for (auto& span : line.spans) {
                const int idx = span.first_source_index;
                if (idx < 0 || !span.text.empty() || span.style.hyperlink || span.style.internal_link ||
                    static_cast<std::size_t>(idx) >= images.size()) {
                    continue;
                }
                if (mapped[static_cast<std::size_t>(idx)] < 0) {
                    mapped[static_cast<std::size_t>(idx)] = static_cast<int>(attached.size());
                    attached.push_back(images[static_cast<std::size_t>(idx)]);
                }
                span.first_source_index = mapped[static_cast<std::size_t>(idx)];
            }
        }
        copy.inline_images = std::move(attached);
    };
    // Trailing blocks follow their item as paragraphs without a numbering reference, so they print
    // no label and leave the counters alone.
    auto write_detached = [&](std::size_t i) {
        if (i >= list->trailing_blocks.size()) return;
        for (const TextObject& block : list->trailing_blocks[i]) {
            TextObject copy = block;
            Paragraph& p = append();
            set_paragraph_style(p, copy);
            set_paragraph_text(p, copy, true);
            if (frame != nullptr) {
                keep_paragraph_within_frame(p.style);
                fit_frame_to_paragraph(*frame, p.style, copy);
            }
        }
    };

    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
        const TextObject& body = list->item_texts[i];
        if (body.lines.empty()) continue;
        const ListItemInfo* info = i < list->item_infos.size() ? &list->item_infos[i] : nullptr;

        // 1. Items without a real marker are plain paragraphs.
        const bool one_text_item = list->item_texts.size() == 1 && list->item_infos.size() == 1 && info != nullptr &&
                                   (info->marker_kind == olvan::common::kNumFmtCardinalText ||
                                    info->marker_kind == olvan::common::kNumFmtOrdinalText ||
                                    info->marker_kind == olvan::common::kNumFmtChicago);
        // The second case is a list of a single item whose number is in words or of the Chicago
        // kind. Both cases skip the rest of the loop, so the current instance and the last level
        // stay as they are for the next numbered item.
        if ((info != nullptr && info->level < 0 && info->numbering_values.empty() &&
             info->marker_kind == olvan::common::kNumFmtNone) ||
            one_text_item) {
            TextObject copy = body;
            attach_images(copy);
            Paragraph& p = append();
            set_paragraph_style(p, copy);
            set_paragraph_text(p, copy, true);
            if (frame != nullptr) {
                keep_paragraph_within_frame(p.style);
                fit_frame_to_paragraph(*frame, p.style, copy);
            }
            write_detached(i);
            continue;
        }

        // 2. Counters and level.
        std::vector<int32_t> counters = info != nullptr ? info->numbering_values : std::vector<int32_t>{};
        int t = 0;
        if (info != nullptr) {
            t = info->level >= 0 ? info->level : (!counters.empty() ? static_cast<int>(counters.size()) - 1 : 0);
        }
        const int base_levels = static_cast<int>(base.levels.size());
        // A level deeper than the list defines is brought back to the last one: level 4 with three
        // levels becomes 2.
        const int v = base_levels > 0 ? std::clamp(t, 0, base_levels - 1) : std::max(t, 0);
        // The counters are fitted to the level: {1, 2, 3, 4} at level 2 is cut to {1, 2, 3}, and
        // {3} is filled up to {3, 1, 1}.
        if (!counters.empty()) counters.resize(static_cast<std::size_t>(v) + 1, 1);

        // 3. Numbering instance by level; a dotted number picks its instance in 5.
        if (!counters.empty()) {
            if (restart_level >= 0) reset_to_base();
        } else if (v == 0) {
            reset_to_base();
        } else if (v < base_levels &&
                   base.levels[static_cast<std::size_t>(v)].num_fmt == olvan::common::kNumFmtBullet) {
            reset_to_base();
        } else if (current_id == num_id || restart_level != v || last_item_level < v) {
            // A deeper item without a dotted number starts a new instance at its own sequence. For
            // levels 0, 1, 1, 0, 1 the second item registers one, the third stays on it, the
            // fourth returns to the base and the fifth registers another, so the sub-list
            // restarts.
            NumberingStyle copy = base;
            if (v < static_cast<int>(copy.levels.size())) {
                copy.levels[static_cast<std::size_t>(v)].start_value =
                    info != nullptr ? std::max(info->sequence, 1) : 1;
            }
            const int32_t id = register_numbering(copy, frame);
            if (id > 0) {
                current = copy;
                restart_level = v;
                current_id = id;
            }
        }

        // 4. Marker style.
        const std::optional<Style> prefix = find_prefix_style_for_item(*list, i);

        // 5. Dotted numbers: the instance stays while a reader counting its paragraphs prints
        // the source's number; otherwise a new instance starts at it, its deeper levels at 1,
        // where they restart under a new parent.
        if (!counters.empty()) {
            std::vector<int32_t> printed;
            const auto it = numbering_counts.find(current_id);
            const bool follows =
                it != numbering_counts.end() && predicted_numbers(it->second, v, printed) && printed == counters;
            // After 1.2 a reader would print 1.3. If the source has 1.4, a new instance is
            // registered with starts 1, 4 and then 1 for deeper levels; it stays current, so a
            // following 1.5 fits without another one.
            if (!follows) {
                NumberingStyle copy = current;
                for (std::size_t j = 0; j < copy.levels.size(); ++j)
                    copy.levels[j].start_value = j < counters.size() ? std::max(counters[j], 1) : 1;
                const int32_t id = register_numbering(copy, frame);
                if (id > 0) {
                    current_id = id;
                    current = copy;
                    list->numbering_id = id;
                }
            }
        }

        // 6.-8. The paragraph's numbering id.
        int32_t J = current_id;
        // False only when the current style has no levels at all, since the level was already
        // limited to those that exist. The marker steps are then skipped and the paragraph uses
        // the current instance as it is.
        const bool level_known = v < static_cast<int>(current.levels.size());
        if (level_known) {
            const ListLevelStyle& level = current.levels[static_cast<std::size_t>(v)];
            const std::string glyph = marker_text(*list, i);
            // A bullet shows the item's own glyph. So does a number in words: a reader's
            // numbering would print it in its own spelling ("First" as "*" or "first").
            const bool spelled = level.num_fmt == olvan::common::kNumFmtCardinalText ||
                                 level.num_fmt == olvan::common::kNumFmtOrdinalText ||
                                 level.num_fmt == olvan::common::kNumFmtChicago;
            if ((level.num_fmt == olvan::common::kNumFmtBullet || spelled) && !glyph.empty() &&
                glyph != level.level_text) {
                NumberingStyle copy = current;
                ListLevelStyle& l = copy.levels[static_cast<std::size_t>(v)];
                l.level_text = glyph;
                // As a bullet, the level prints its text literally, so a word such as "First"
                // appears exactly as in the source instead of being produced from a counter.
                if (spelled) l.num_fmt = olvan::common::kNumFmtBullet;
                if (i < list->item_marker_styles.size() && list->item_marker_styles[i].has_marker_style) {
                    copy_marker_fields(l, list->item_marker_styles[i]);
                }
                const int32_t id = register_numbering(copy, frame);
                // Only this paragraph moves to the new instance. The current id and style stay, so
                // the next item is again compared with the level's usual glyph.
                if (id > 0) J = id;
            }
            if (((prefix && prefix->strike_out) || pending_marker_strike) && chinese_paren_level(level) &&
                !level.strike_out) {
                NumberingStyle copy = current;
                ListLevelStyle& l = copy.levels[static_cast<std::size_t>(v)];
                l.strike_out = true;
                // The separate instance has counted nothing, so it must start at this item's own
                // number. The dotted value goes first, then the number, then the sequence: with no
                // counters, number 0 and sequence 5, it starts at 5.
                int32_t start = 1;
                if (static_cast<std::size_t>(v) < counters.size() && counters[static_cast<std::size_t>(v)] > 0) {
                    start = counters[static_cast<std::size_t>(v)];
                } else if (info != nullptr && info->number > 0) {
                    start = info->number;
                } else if (info != nullptr && info->sequence > 0) {
                    start = info->sequence;
                }
                l.start_value = start;
                const int32_t id = register_numbering(copy, frame);
                if (id > 0) J = id;
            }
            // The pending strike outlives a single list until an item reaches a level of this
            // kind. That item uses it up, even if its level was already struck out and no new
            // instance was needed.
            if (chinese_paren_level(level)) pending_marker_strike = false;
        }

        // 9. The item body, with the level's geometry when the measured alignment differs.
        TextObject copy = body;
        if (v < static_cast<int>(current.levels.size()) && v < static_cast<int>(list_levels.size())) {
            const ListLevelStyle& cl = current.levels[static_cast<std::size_t>(v)];
            const ListLevelStyle& ll = list_levels[static_cast<std::size_t>(v)];
            // In a chain, the list's measured alignment can differ from the merged one. The item
            // then takes the chain level's indents in place of its own, provided the level has at
            // least one that is not zero; otherwise the measured indents stay.
            if (ll.marker_alignment != cl.marker_alignment &&
                (cl.text_indent != 0.0f || cl.marker_gap != 0.0f || cl.tab_width != 0.0f)) {
                copy.left_indent = cl.text_indent;
                copy.first_line_indent = 0.0f;
                copy.hanging_indent = 0.0f;
                copy.force_first_line_indent = false;
                copy.force_hanging_indent = false;
                // Only one of the two first-line settings is forced: a marker gap becomes a
                // hanging indent, and without a gap the tab width becomes a first-line indent.
                if (cl.marker_gap != 0.0f) {
                    copy.hanging_indent = cl.marker_gap;
                    copy.force_hanging_indent = true;
                } else {
                    copy.first_line_indent = cl.tab_width;
                    copy.force_first_line_indent = true;
                }
            }
        }

        // 10. The numbered paragraph.
        Paragraph& p = append();
        p.numbering = qeldocx::model::NumberingRef{J, v};
        set_paragraph_style(p, copy);
        if (frame != nullptr) {
            const olvan::common::AlignmentType marker_alignment =
                v >= 0 && v < static_cast<int>(current.levels.size())
                    ? current.levels[static_cast<std::size_t>(v)].marker_alignment
                    : olvan::common::kAlignLeft;
            // This has to follow the paragraph style, because it falls back on the hanging indent
            // set there and then replaces the indents with positions measured from the frame.
            place_label_in_frame(p, *frame, *list, i, copy, marker_alignment);
        }

        // 11. Paragraph-mark style where the level's marker colours vary.
        if (prefix && level_known && current.levels[static_cast<std::size_t>(v)].marker_colors_vary) {
            const ListLevelStyle* source = &current.levels[static_cast<std::size_t>(v)];
            if (i < list->item_marker_styles.size() && list->item_marker_styles[i].has_marker_style) {
                source = &list->item_marker_styles[i];
            }
            if (source->has_marker_style) {
                // Word also takes a label's formatting from the paragraph mark, so a differing
                // item can be styled here without an instance of its own.
                qeldocx::model::RunStyle rs;
                rs.asciiFont = source->font_ascii;
                rs.eastAsiaFont = source->font_east_asia.empty() ? source->font_ascii : source->font_east_asia;
                rs.hAnsiFont = source->font_h_ansi;
                rs.csFont = source->font_cs;
                if (!source->font_hint.empty()) rs.hint = source->font_hint;
                std::string color = utils::QELAlgorithm::color_to_hex_string(source->text_color, false, false);
                // The run colour is stored as bare hex digits, so a leading sign is removed.
                if (!color.empty() && color.front() == '#') color.erase(0, 1);
                rs.color = color;
                // Sizes are held in half points: 21 becomes 10.5 points. Below, a scale of 0 or
                // 100 and a spacing of 0 are left out, as they change nothing.
                rs.sizePt = source->font_size_half_points / 2.0;
                if (source->marker_scale != 0 && source->marker_scale != 100) rs.characterScale = source->marker_scale;
                if (source->marker_run_value != 0) rs.characterSpacing = source->marker_run_value;
                rs.bold = source->bold;
                rs.italic = source->italic;
                rs.strike = source->strike_out;
                if (source->underline) {
                    rs.underline = true;
                    rs.underlineType = qeldocx::model::UnderlineKind::Single;
                }
                p.style.runStyle = std::move(rs);
            }
        }

        // 12. Bookmark and heading: the list's destination lands on its first numbered item
        // (a bookmark name is written once).
        if (list->is_bookmark_target) {
            const std::string name = docx_bookmark_name(page_index, list->bookmark_x, list->bookmark_y);
            append_bookmark(p, name);
            apply_bookmark_heading(p, name);
        }

        // 13. Text and detached paragraphs.
        attach_images(copy);
        // The images must be attached first, because the spans now refer to positions in the
        // copy's own image list.
        set_paragraph_text(p, copy, true);
        if (frame != nullptr) {
            keep_paragraph_within_frame(p.style);
            fit_frame_to_paragraph(*frame, p.style, copy);
        }
        write_detached(i);

        // 14. What the instance has counted.
        if (const auto it = numbering_counts.find(J); it != numbering_counts.end()) {
            // The paragraph is counted on the instance it really used. If a struck item 3 had its
            // own, the current one still stands at 2 and predicts 3; when the source goes on with
            // 4, step 5 registers a new instance starting there.
            if (!counters.empty()) {
                count_paragraph(it->second, v, counters);
            } else {
                // Without a source number there is nothing certain to count, so the record is
                // given up, and a later dotted item on this instance gets a new one rather than a
                // guess.
                it->second.known = false;
            }
        }
        last_item_level = v;
    }
}

}  // namespace quarnel::conversion::docx
