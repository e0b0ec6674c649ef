// Small geometric helpers of page layout: the column test of two boxes, column boxes, x areas
// and their gaps, the section-cut test, block orderings and sections made from a column; and
// the per-paragraph finishing of the Word export with the margin rebase it shares.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "composition/page_layout.h"
#include "composition/page_layout_sections_internal.h"
#include "layout/algorithm.h"
#include "model/safe_sort.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;
using olvan::common::TextObject;

int trunc_coord(float v) {
    // Coordinates outside this range are no page coordinates; NaN counts as 0.
    constexpr float kLimit = 1.0e8f;
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

bool PageLayout::rects_share_layout_column(const Rect& a, const Rect& b) {
    const bool valid = a.is_valid() && b.is_valid();
    const bool overlap_x = valid ? (b.left < a.right && a.left < b.right) : (b.left <= a.right && a.left <= b.right);
    if (!overlap_x) return false;
    const bool stacked = valid ? (b.top >= a.bottom || a.top >= b.bottom) : (b.top > a.bottom || a.top > b.bottom);
    if (stacked) return true;
    const float bc = (b.left + b.right) * 0.5f;
    const float ac = (a.left + a.right) * 0.5f;
    return (a.left <= bc && bc <= a.right) || (b.left <= ac && ac <= b.right);
}

void PageLayout::layout_column_rect_union(std::vector<Rect>& boxes, const Rect& rect) {
    if (!rect.is_valid()) return;
    Rect acc = rect;
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (rects_share_layout_column(boxes[i], acc)) {
                acc.union_rect(boxes[i], false);
                boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
                merged = true;
                break;
            }
        }
    }
    boxes.push_back(acc);
}

void PageLayout::normalize_layout_x_area_overlaps(std::vector<XArea>& areas) {
    // Inverted areas cover nothing: they would otherwise make gaps that lie nowhere and break
    // the band merging.
    areas.erase(std::remove_if(areas.begin(), areas.end(), [](const XArea& a) { return a.first > a.second; }),
                areas.end());
    std::sort(areas.begin(), areas.end());
    std::vector<XArea> out;
    out.reserve(areas.size());
    for (XArea a : areas) {
        if (!out.empty()) {
            XArea& prev = out.back();
            // Sorted, so a.first >= prev.first: an area ending within its predecessor lies inside
            // it and adds nothing.
            if (a.second <= prev.second) continue;
            if (prev.second >= a.first) {
                const auto m = static_cast<int>((static_cast<std::int64_t>(prev.second) + a.first) / 2);
                prev.second = m;
                a.first = m + 1;
            }
        }
        out.push_back(a);
    }
    areas = std::move(out);
}

std::vector<PageLayout::XArea> PageLayout::get_gaps_from_columns(const std::vector<XArea>& areas) {
    std::vector<XArea> gaps;
    for (std::size_t i = 1; i < areas.size(); ++i) gaps.emplace_back(areas[i - 1].second, areas[i].first);
    return gaps;
}

bool PageLayout::section_cut_crosses_block(int y, const std::vector<Rect>& rects, const PageObject& block) {
    const Rect& r = block.rect;
    if (!(trunc_coord(r.top) < y && y < trunc_coord(r.bottom))) return false;
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& m) { return m == r; });
}

void PageLayout::sort_section_blocks(std::vector<PageObject>& blocks) {
    olvan::common::safe_stable_sort(blocks, [](const PageObject& a, const PageObject& b) {
        if (utils::QELAlgorithm::is_same_line(a.rect, b.rect, true)) return a.rect.left < b.rect.left;
        return a.rect.top < b.rect.top;
    });
}

void PageLayout::sort_blocks_by_left(std::vector<PageObject>& blocks) {
    olvan::common::safe_stable_sort(blocks, [](const PageObject& a, const PageObject& b) {
        return olvan::common::float_key_less(a.rect.left, b.rect.left);
    });
}

Section PageLayout::create_section(int column_count, const Column& column, float previous_bottom,
                                   olvan::common::Page* /*page*/) {
    Section section;
    section.column_count = 1;
    if (column.objects.empty()) return section;
    const std::vector<PageObject> groups = group_by_columns(column.objects);
    section.columns.resize(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) section.columns[i].rect = groups[i].rect;
    Rect acc;
    for (const Column& c : section.columns) {
        if (!acc.is_valid()) {
            acc = c.rect;
        } else if (c.rect.is_valid()) {
            acc.union_rect(c.rect, false);
        }
    }
    section.rect = acc;
    section.space_above = acc.top - previous_bottom;
    section.column_count = column_count;
    return section;
}

void PageLayout::rebase_docx_text_margin(TextObject& text, float left_delta, float right_delta) {
    text.left_indent += left_delta;
    text.right_indent += right_delta;
    if (left_delta != 0.0f && !text.tab_stops.empty()) {
        std::set<float> moved;
        for (float stop : text.tab_stops) moved.insert(stop + left_delta);
        text.tab_stops = std::move(moved);
    }
}

void PageLayout::visit_docx_text_objects(PageObject& block, const std::function<void(TextObject&)>& visitor) {
    if (!visitor) return;
    if (auto* list = block.get_list()) {
        visitor(list->list_text);
        for (auto& t : list->marker_texts) visitor(t);
        for (auto& t : list->item_texts) visitor(t);
        for (auto& item : list->trailing_blocks) {
            for (auto& t : item) visitor(t);
        }
        return;
    }
    if (auto* catalogue = block.get_catalogue()) {
        visitor(catalogue->region_text);
        for (auto& entry : catalogue->entries) visitor(entry.text);
        return;
    }
    if (auto* table = block.get_table()) {
        for (auto& cell : table->cell_texts) {
            for (auto& t : cell) visitor(t);
        }
        return;
    }
    if (auto* text = block.get_text()) visitor(*text);
}

void PageLayout::finalize_docx_paragraph_spacing(TextObject& text) {
    auto round_twips = [](float points) {
        if (!std::isfinite(points) || points < 0.0f) return 0.0f;
        return static_cast<float>(std::round(static_cast<double>(points) * 20.0) / 20.0);
    };
    text.space_before = round_twips(text.space_before);
    text.space_after = round_twips(text.space_after);
    const bool usable = std::isfinite(text.line_spacing) && text.line_spacing > 0.0f;
    if (text.line_spacing_rule == olvan::common::kLineSpacingMultiple ||
        text.line_spacing_rule == olvan::common::kLineSpacingSingle) {
        if (!usable) text.line_spacing = 1.0f;
    } else {
        text.line_spacing_rule = olvan::common::kLineSpacingExact;
        if (!usable) text.line_spacing = 0.05f;
    }
}

void PageLayout::finish_docx_export_paragraph(TextObject& text) {
    float left = text.left_indent;
    if (text.first_line_indent < 0.0f) {
        left -= text.first_line_indent;
    } else if (text.hanging_indent > 0.0f) {
        left += text.hanging_indent;
    }
    float right = text.right_indent;
    if (text.lines.size() == 1) {
        if (text.horizontal_alignment == olvan::common::kAlignCenter) {
            left = 0.0f;
            right = 0.0f;
        } else if (text.horizontal_alignment == olvan::common::kAlignRight) {
            bool tabbed = !text.tab_stops.empty();
            for (const auto& span : text.lines.front().spans) tabbed = tabbed || span.is_tab || span.tab_count > 0;
            if (!tabbed) left = 0.0f;
        } else if (right >= 0.0f) {
            right = 0.0f;
        }
    } else if (text.horizontal_alignment == olvan::common::kAlignRight) {
        left = 0.0f;
    }
    text.left_indent = left;
    text.right_indent = right;
    finalize_docx_paragraph_spacing(text);
    for (auto& line : text.lines) {
        for (auto& span : line.spans) {
            for (auto& overlay : span.overlays) {
                if (overlay.overlay_kind != 1) continue;
                const float h = std::max({1.15f * overlay.overlay_style.font_size, 1.0f,
                                          overlay.overlay_rect.bottom - overlay.overlay_rect.top});
                overlay.overlay_rect.bottom = overlay.overlay_rect.top + h;
                overlay.overlay_style.line_height = std::max(overlay.overlay_style.font_size, std::max(h, 1.0f));
            }
        }
    }
}

PageSheetKey PageSheetKey::of(float width, float height) {
    auto twips = [](float points) -> std::int32_t {
        const double v = std::round(static_cast<double>(points) * 20.0);
        if (!std::isfinite(v)) return 0;
        return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                    static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    };
    return PageSheetKey{twips(width), twips(height)};
}

}  // namespace quarnel::core
