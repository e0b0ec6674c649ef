/*
 * Replaces recognised characters by the units given for them in a map, throughout a page. The page
 * function wraps the per-span rewrite in one callback and runs it over the page's own span lists
 * and then over the blocks, bands, columns and frames, because these hold separate span objects
 * that must agree. The span walker is public and takes any callback, so other passes can reuse the
 * same traversal. A rewrite builds a new character list first and swaps it in at the end, so a
 * span without a match keeps its characters, box and font plan.
 */
#include "conversion/converter_pages_ocr_units.h"

#include <algorithm>
#include <cstddef>

namespace quarnel::common {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

void visit_text(TextObject& text, const std::function<void(TextSpan&)>& step) {
    for (auto& line : text.lines) {
        for (TextSpan& span : line.spans) step(span);
    }
}

void normalize_span(TextSpan& span, const OcrCompatibilityUnits& units) {
    // Either mark is enough to count as recognised: the flag or a non-zero block id.
    if (!(span.is_ocr || span.ocr_block_id != 0) || units.empty() || span.chars.empty()) return;
    std::vector<Char> out;
    out.reserve(span.chars.size() + 2);
    bool replaced = false;
    for (const Char& c : span.chars) {
        // Codes of zero or below are not looked up, since a negative one would turn into a huge
        // unsigned key.
        const auto it = c.unicode > 0 ? units.find(static_cast<uint32_t>(c.unicode)) : units.end();
        if (it == units.end() || it->second.empty()) {
            out.push_back(c);
            continue;
        }
        replaced = true;
        const std::vector<uint32_t>& all = it->second;
        std::size_t first = 0;
        // If the recogniser has already read a degree sign before U+2103, the units B0 43 shrink
        // to 43, so the text gets one degree sign and the C takes the whole box. If B0 is the only
        // unit, n is 0 and the character disappears.
        if (all[0] == 0xB0 && !out.empty() && out.back().unicode == 0xB0) first = 1;
        const std::size_t n = all.size() - first;
        for (std::size_t k = 0; k < n; ++k) {
            Char unit = c;
            const auto cp = static_cast<int32_t>(all[first + k]);
            unit.char_code = cp;
            unit.unicode = cp;
            unit.aux_code = cp;
            unit.keep = true;
            // With one unit left, the copied box and origin already fit. Otherwise a box from 10
            // to 30 with two units is cut into 10-20 and 20-30; the last unit takes the original
            // edge itself, so rounding cannot change the total extent.
            if (c.box.is_valid() && n > 1) {
                const float part = static_cast<float>(k);
                const float count = static_cast<float>(n);
                // Direction 2 is cut from top to bottom with the origin on the lower edge of the
                // part; other directions are cut from left to right with the origin on the left
                // edge.
                if (span.direction == 2) {
                    const float h = c.box.bottom - c.box.top;
                    unit.box.top = c.box.top + part * h / count;
                    unit.box.bottom = k + 1 == n ? c.box.bottom : c.box.top + (part + 1.0f) * h / count;
                    unit.origin.y = unit.box.bottom;
                } else {
                    const float w = c.box.right - c.box.left;
                    unit.box.left = c.box.left + part * w / count;
                    unit.box.right = k + 1 == n ? c.box.right : c.box.left + (part + 1.0f) * w / count;
                    unit.origin.x = unit.box.left;
                }
            }
            out.push_back(unit);
        }
    }
    if (!replaced) return;
    span.chars = std::move(out);
    span.char_count = static_cast<int32_t>(span.chars.size());
    // `fitting_face` prefers the face of the plan, and that plan was made for the old characters;
    // once emptied, the face is looked up by name again.
    span.font_plan = olvan::common::ResolvedFontPlanSnapshot{};
    span.rebuild_text();
    span.bbox = olvan::common::union_char_boxes(span.chars);
}

}  // namespace

void visit_page_object_spans(std::vector<PageObject>& objects, const std::function<void(TextSpan&)>& step) {
    // Checked before the loop, so an empty callback fails even when the blocks hold no spans.
    if (!step) throw std::bad_function_call();
    for (PageObject& block : objects) {
        if (TextObject* text = block.get_text()) {
            visit_text(*text, step);
        } else if (auto* list = block.get_list()) {
            visit_text(list->list_text, step);
            for (TextObject& t : list->marker_texts) visit_text(t, step);
            for (TextObject& t : list->item_texts) visit_text(t, step);
            for (auto& group : list->trailing_blocks) {
                for (TextObject& t : group) visit_text(t, step);
            }
        } else if (auto* catalogue = block.get_catalogue()) {
            visit_text(catalogue->region_text, step);
            for (auto& entry : catalogue->entries) visit_text(entry.text, step);
        } else if (auto* table = block.get_table()) {
            visit_text(table->region_text, step);
            for (auto& row : table->cell_texts) {
                for (TextObject& t : row) visit_text(t, step);
            }
        }
    }
}

void normalize_page_ocr_compatibility_units(Page& page, const OcrCompatibilityUnits& units) {
    if (units.empty()) return;
    const std::function<void(TextSpan&)> step = [&units](TextSpan& span) { normalize_span(span, units); };
    for (TextSpan& span : page.spans) step(span);
    for (TextSpan& span : page.other_spans) step(span);
    visit_page_object_spans(page.objects, step);
    visit_page_object_spans(page.headers, step);
    visit_page_object_spans(page.footers, step);
    for (auto& section : page.sections) {
        for (auto& column : section.columns) visit_page_object_spans(column.objects, step);
    }
    for (auto& frame : page.fat_objects) visit_page_object_spans(frame.objects, step);
}

}  // namespace quarnel::common
