// Column grouping of rect-only layout blocks and the merging of consecutive horizontal bands
// that share one column structure.

#include <algorithm>
#include <stdexcept>

#include "composition/page_layout.h"
#include "composition/page_layout_sections_internal.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::PageObject;
using olvan::common::Rect;

namespace {

bool overlap_y(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.bottom > b.top && a.top < b.bottom;
    return a.bottom >= b.top && a.top <= b.bottom;
}

bool overlap_x(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.right > b.left && a.left < b.right;
    return a.right >= b.left && a.left <= b.right;
}

PageObject make_group(const Rect& rect) {
    PageObject group;
    group.number = -1;
    group.confidence = 0.0f;
    group.type = olvan::common::kUnknow;
    group.horizontal_alignment = olvan::common::kAlignNone;
    group.vertical_alignment = olvan::common::kAlignNone;
    group.rect = rect;
    return group;
}

// Merges (x1, x2) into the sorted interval list, swallowing every interval it touches.
void merge_interval(std::vector<PageLayout::XArea>& list, PageLayout::XArea area) {
    int x1 = area.first;
    int x2 = area.second;
    if (x1 > x2) throw std::invalid_argument("Invalid rectangle: x1 must be less than x2");
    for (std::size_t i = 0; i < list.size();) {
        if (list[i].second >= x1 && list[i].first <= x2) {
            x1 = std::min(x1, list[i].first);
            x2 = std::max(x2, list[i].second);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    list.emplace_back(x1, x2);
    std::sort(list.begin(), list.end());
}

}  // namespace

std::vector<PageObject> PageLayout::group_by_columns(const std::vector<PageObject>& blocks) {
    if (blocks.size() < 2) return blocks;
    std::vector<PageObject> groups;
    std::vector<bool> used(blocks.size(), false);
    std::size_t used_count = 0;
    Rect acc;
    while (used_count < blocks.size()) {
        bool absorbed = false;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (used[i]) continue;
            if (!acc.is_valid() || rects_share_layout_column(acc, blocks[i].rect)) {
                acc.union_rect(blocks[i].rect, false);
                used[i] = true;
                ++used_count;
                absorbed = true;
            }
        }
        if (!absorbed) {
            if (acc.is_valid()) groups.push_back(make_group(acc));
            acc = Rect();
        }
    }
    if (acc.is_valid()) groups.push_back(make_group(acc));

    // Stack groups of one column that the clustering left apart, when nothing lies beside the
    // stacked box.
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t i = 0; i < groups.size() && !changed; ++i) {
            for (std::size_t j = i + 1; j < groups.size() && !changed; ++j) {
                if (overlap_y(groups[i].rect, groups[j].rect)) continue;
                Rect u = groups[i].rect;
                u.union_rect(groups[j].rect, false);
                bool beside = false;
                for (std::size_t k = 0; k < groups.size() && !beside; ++k) {
                    if (k != i && k != j && overlap_x(groups[k].rect, u)) beside = true;
                }
                if (beside) continue;
                groups[i].rect = u;
                groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(j));
                changed = true;
            }
        }
    }
    return groups;
}

Column PageLayout::get_prepare_column_object(const std::vector<PageObject>& blocks) {
    std::vector<PageObject> groups = group_by_columns(blocks);
    sort_blocks_by_left(groups);
    Column column;
    for (const PageObject& g : groups) column.rect.union_rect(g.rect, false);
    column.objects = std::move(groups);
    return column;
}

std::vector<std::vector<PageObject>> PageLayout::group_by_rows(std::vector<PageObject>& blocks) {
    std::vector<std::vector<PageObject>> rows;
    std::vector<bool> used(blocks.size(), false);
    std::size_t used_count = 0;
    std::vector<PageObject> row;
    Rect row_rect;
    while (used_count < blocks.size()) {
        bool added = false;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (used[i]) continue;
            if (row.empty() || overlap_y(blocks[i].rect, row_rect)) {
                row.push_back(blocks[i]);
                row_rect = Rect();
                for (const PageObject& b : row) row_rect.union_rect(b.rect, false);
                used[i] = true;
                ++used_count;
                added = true;
            }
        }
        if (!added && !row.empty()) {
            rows.push_back(std::move(row));
            row.clear();
            row_rect = Rect();
        }
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

std::vector<PageObject> PageLayout::union_all_objects(const std::vector<PageObject>& blocks) {
    if (blocks.empty()) return {make_group(Rect())};
    PageObject one = blocks.front();
    Rect u;
    for (const PageObject& b : blocks) u.union_rect(b.rect, false);
    one.rect = u;
    return {std::move(one)};
}

std::vector<PageLayout::XArea> PageLayout::get_x_pairs_from_layout_column(const Column& column) {
    std::vector<Rect> boxes;
    for (const PageObject& b : column.objects) layout_column_rect_union(boxes, b.rect);
    std::vector<XArea> areas;
    areas.reserve(boxes.size());
    for (const Rect& r : boxes) areas.emplace_back(trunc_coord(r.left), trunc_coord(r.right));
    normalize_layout_x_area_overlaps(areas);
    return areas;
}

bool PageLayout::is_mergeable(const std::vector<XArea>& a, const std::vector<XArea>& b) {
    auto gap_inside = [](const std::vector<XArea>& gaps, const std::vector<XArea>& areas) {
        for (const XArea& g : gaps) {
            for (const XArea& p : areas) {
                if (p.first <= g.first && g.second <= p.second) return true;
            }
        }
        return false;
    };
    return !gap_inside(get_gaps_from_columns(b), a) && !gap_inside(get_gaps_from_columns(a), b);
}

void PageLayout::merge_columns(std::vector<Column>& bands) {
    if (bands.empty()) return;
    auto regroup = [](std::vector<PageObject>& blocks) {
        const auto rows = group_by_rows(blocks);
        if (rows.size() != blocks.size()) {
            blocks = group_by_columns(blocks);
        } else {
            blocks = union_all_objects(blocks);
        }
    };
    if (bands.size() == 1) {
        Column& band = bands.front();
        const auto rows = group_by_rows(band.objects);
        if (rows.size() == band.objects.size()) band.objects = union_all_objects(band.objects);
        return;
    }

    std::vector<Column> out;
    std::vector<XArea> merged;   // the run's merged x intervals
    std::vector<XArea> last;     // the x intervals of the run's last band
    Rect run_rect;
    std::vector<PageObject> run_blocks;
    bool run_open = false;
    auto finish_run = [&]() {
        if (!run_open) return;
        regroup(run_blocks);
        sort_blocks_by_left(run_blocks);
        Column c;
        c.rect = run_rect;
        c.objects = std::move(run_blocks);
        out.push_back(std::move(c));
        run_blocks.clear();
        run_open = false;
    };
    auto start_run = [&](const Column& c, const std::vector<XArea>& q, bool is_last) {
        merged = q;
        last = q;
        run_rect = c.rect;
        run_blocks = c.objects;
        run_open = true;
        if (is_last) {
            out.push_back(c);
            run_open = false;
        }
    };
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const Column& c = bands[k];
        const bool is_last = k + 1 == bands.size();
        const std::vector<XArea> q = get_x_pairs_from_layout_column(c);
        if (merged.empty()) {
            // A run without intervals takes no place in the output.
            run_open = false;
            run_blocks.clear();
            start_run(c, q, is_last);
        } else if (merged.size() == q.size() && is_mergeable(merged, q) && is_mergeable(last, q)) {
            std::vector<XArea> grown = merged;
            for (const XArea& area : q) merge_interval(grown, area);
            run_blocks.insert(run_blocks.end(), c.objects.begin(), c.objects.end());
            run_rect.union_rect(c.rect, false);
            if (is_last) finish_run();
            merged = std::move(grown);
            last = q;
        } else {
            finish_run();
            start_run(c, q, is_last);
        }
    }
    bands = std::move(out);
}

}  // namespace quarnel::core
