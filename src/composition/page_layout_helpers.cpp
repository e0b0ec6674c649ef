// Small geometric helpers of page layout: the column test of two boxes, column boxes, x areas
// and their gaps, the section-cut test, block orderings and sections made from a column.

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

// Supplies the geometry used when boxes are grouped into columns and sections: it tests and merges
// boxes, trims x ranges until they part and lists the gaps between them, checks cut heights, and
// orders blocks. The column test drives the box merging, and the gap listing expects areas already
// sorted and parted. Nothing is kept between calls; several helpers change the vector passed to
// them in place.
int trunc_coord(float v) {
    // Coordinates outside this range are no page coordinates; NaN counts as 0.
    constexpr float kLimit = 1.0e8f;
    // Tested before the clamp, which would let NaN through to a cast with no defined result.
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

// Boxes one above the other need only some shared x range. Boxes that overlap in height must also
// have the centre of one within the other's width: x ranges 0..100 and 90..200 pass when stacked
// but fail side by side, as centres 50 and 145 both miss.
bool PageLayout::rects_share_layout_column(const Rect& a, const Rect& b) {
    const bool valid = a.is_valid() && b.is_valid();
    // Touching edges count only when a box is invalid, so that one of zero width can still match.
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
                // The grown box may now match boxes already passed over, so the scan restarts;
                // each merge removes one box, which ends the loop.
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
                // The overlap is shared at its midpoint: (0,10) and (6,20) become (0,8) and
                // (9,20). The sum is taken in 64 bits so that it cannot overflow.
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
    // Starting at 1 makes an empty or single-area list yield no gaps.
    for (std::size_t i = 1; i < areas.size(); ++i) gaps.emplace_back(areas[i - 1].second, areas[i].first);
    return gaps;
}

bool PageLayout::section_cut_crosses_block(int y, const std::vector<Rect>& rects, const PageObject& block) {
    const Rect& r = block.rect;
    // A cut on the block's truncated top or bottom does not cross it.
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
    // An empty column yields one column whatever count was asked for.
    if (column.objects.empty()) return section;
    const std::vector<PageObject> groups = group_by_columns(column.objects);
    section.columns.resize(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) section.columns[i].rect = groups[i].rect;
    Rect acc;
    for (const Column& c : section.columns) {
        // The first valid box seeds the union, so an invalid one does not stretch it.
        if (!acc.is_valid()) {
            acc = c.rect;
        } else if (c.rect.is_valid()) {
            acc.union_rect(c.rect, false);
        }
    }
    section.rect = acc;
    // Negative when the section starts above the previous bottom: 95 after 100 gives -5.
    section.space_above = acc.top - previous_bottom;
    // The caller's count stands even if the grouping found a different number of columns.
    section.column_count = column_count;
    return section;
}

}  // namespace quarnel::core
