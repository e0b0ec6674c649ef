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

// Gaps narrower than this between the areas of a band are no gutter between columns: a list
// marker set apart from its item, a page number beside the column's edge.
constexpr int kNarrowestGutter = 8;

// The height, in points, over which the areas on both sides of a gap must be filled before the
// gap counts as a gutter between columns: more than one line of text.
constexpr float kGutterEvidenceHeight = 15.0f;

// The narrowest column of running text, in points.
constexpr int kTextColumnWidth = 100;

std::vector<PageLayout::XArea> close_narrow_gaps(const std::vector<PageLayout::XArea>& areas) {
    std::vector<PageLayout::XArea> out;
    for (const PageLayout::XArea& a : areas) {
        if (!out.empty() && a.first - out.back().second < kNarrowestGutter) {
            out.back().second = std::max(out.back().second, a.second);
        } else {
            out.push_back(a);
        }
    }
    return out;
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

void PageLayout::merge_columns(std::vector<Column>& bands) { merge_columns(bands, {}); }

void PageLayout::merge_columns(std::vector<Column>& bands, const std::vector<std::vector<PageObject>>& band_blocks) {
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
    const bool have_blocks = band_blocks.size() == bands.size();

    // The column structure of a run as seen through one view of its bands (their column groups,
    // or the blocks they were made from): the merged x areas of the run, each with the height of
    // the bands that filled it, and the areas of its last band. A band shares the structure when
    // none of its gaps runs through an area of the run or of its last band, and none of its
    // areas runs through a gap of its last band or a gutter of the run. A gap of the run is a
    // gutter once the areas on both sides of it were filled over some height: a running head
    // whose page number stands beyond a column's short first line makes no gutter.
    struct Structure {
        struct Area {
            XArea x;
            float height = 0.0f;
        };
        std::vector<Area> merged;
        std::vector<XArea> last;
        // True when every area of the run filled over more than a line is wide enough for
        // running text: only then do bands that fill some of its columns, thin bands and weak
        // gutters join it; narrow columns (symbols beside their names, rows of a table) keep to
        // bands of the same number of areas.
        bool holds_text_columns() const {
            return std::all_of(merged.begin(), merged.end(), [](const Area& a) {
                return a.height < kGutterEvidenceHeight || a.x.second - a.x.first >= kTextColumnWidth;
            });
        }
        // True when `q` holds a narrow area beside every area of the run: a column of symbols
        // or numbers starting beside running text.
        bool gains_narrow_column(const std::vector<XArea>& q) const {
            return std::any_of(q.begin(), q.end(), [&](const XArea& a) {
                if (a.second - a.first >= kTextColumnWidth) return false;
                return std::none_of(merged.begin(), merged.end(),
                                    [&](const Area& m) { return m.x.second > a.first && m.x.first < a.second; });
            });
        }
        bool has_gutter() const {
            for (std::size_t i = 1; i < merged.size(); ++i) {
                if (std::min(merged[i - 1].height, merged[i].height) >= kGutterEvidenceHeight) return true;
            }
            return false;
        }
        bool bridges_gutter(const std::vector<XArea>& q) const {
            for (std::size_t i = 1; i < merged.size(); ++i) {
                if (std::min(merged[i - 1].height, merged[i].height) < kGutterEvidenceHeight) continue;
                const XArea g{merged[i - 1].x.second, merged[i].x.first};
                for (const XArea& p : q) {
                    if (p.first <= g.first && g.second <= p.second) return true;
                }
            }
            return false;
        }
        // In a run of columns, a thin band (a line or a sliver of one, cut out where blocks of
        // one line begin and end at different heights) is no evidence of a column structure of
        // its own: it only must not run through a gutter of the run. `thin` says so.
        bool fits(const std::vector<XArea>& q, bool thin) const {
            if (merged.empty() || q.empty() || bridges_gutter(q)) return false;
            if (thin) return true;
            if (!is_mergeable(last, q)) return false;
            for (const XArea& g : get_gaps_from_columns(q)) {
                for (const Area& p : merged) {
                    if (p.x.first <= g.first && g.second <= p.x.second) return false;
                }
            }
            return true;
        }
        std::vector<XArea> merged_areas() const {
            std::vector<XArea> out;
            for (const Area& a : merged) out.push_back(a.x);
            return out;
        }
        void start(const std::vector<XArea>& q, float height) {
            merged.clear();
            for (const XArea& a : q) merged.push_back({a, height});
            last = q;
        }
        void grow(const std::vector<XArea>& q, float height, bool thin) {
            for (const XArea& area : q) {
                if (area.first > area.second) throw std::invalid_argument("Invalid rectangle: x1 must be less than x2");
                Area grown{area, height};
                for (std::size_t i = 0; i < merged.size();) {
                    if (merged[i].x.second >= grown.x.first && merged[i].x.first <= grown.x.second) {
                        grown.x.first = std::min(grown.x.first, merged[i].x.first);
                        grown.x.second = std::max(grown.x.second, merged[i].x.second);
                        grown.height += merged[i].height;
                        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(i));
                    } else {
                        ++i;
                    }
                }
                merged.push_back(grown);
                std::sort(merged.begin(), merged.end(), [](const Area& a, const Area& b) { return a.x < b.x; });
            }
            std::vector<Area> closed;
            for (const Area& a : merged) {
                if (!closed.empty() && a.x.first - closed.back().x.second < kNarrowestGutter) {
                    closed.back().x.second = std::max(closed.back().x.second, a.x.second);
                    closed.back().height += a.height;
                } else {
                    closed.push_back(a);
                }
            }
            merged = std::move(closed);
            if (!thin) last = q;
        }
    };

    std::vector<Column> out;
    Structure grouped;
    Structure blockwise;
    Rect run_rect;
    std::vector<PageObject> run_blocks;
    bool run_open = false;
    auto finish_run = [&]() {
        if (!run_open) return;
        if (blockwise.merged.size() > 1) {
            // Blocks of several columns stay in their columns also when no two of them share
            // a row.
            run_blocks = group_by_columns(run_blocks);
        } else {
            regroup(run_blocks);
        }
        sort_blocks_by_left(run_blocks);
        Column c;
        c.rect = run_rect;
        c.objects = std::move(run_blocks);
        out.push_back(std::move(c));
        run_blocks.clear();
        run_open = false;
    };
    // The blocks a band brings into a run: those it was made from when known, so that a
    // grouping which stacked blocks of two columns into one does not bridge the gutter.
    auto blocks_of = [&](std::size_t k) -> const std::vector<PageObject>& {
        return have_blocks && !band_blocks[k].empty() ? band_blocks[k] : bands[k].objects;
    };
    auto block_areas = [&](std::size_t k) {
        Column view;
        view.objects = blocks_of(k);
        return close_narrow_gaps(get_x_pairs_from_layout_column(view));
    };
    auto start_run = [&](std::size_t k, const std::vector<XArea>& q, bool is_last) {
        const Column& c = bands[k];
        const float height = c.rect.bottom - c.rect.top;
        grouped.start(q, height);
        blockwise.start(have_blocks ? block_areas(k) : q, height);
        run_rect = c.rect;
        run_blocks = blocks_of(k);
        run_open = true;
        if (is_last) {
            out.push_back(c);
            run_open = false;
        }
    };
    auto join_run = [&](std::size_t k, const std::vector<XArea>& q, const std::vector<XArea>& q_blocks, bool thin,
                        bool is_last) {
        const Column& c = bands[k];
        const float height = c.rect.bottom - c.rect.top;
        grouped.grow(q, height, thin);
        blockwise.grow(q_blocks, height, thin);
        const std::vector<PageObject>& more = blocks_of(k);
        run_blocks.insert(run_blocks.end(), more.begin(), more.end());
        run_rect.union_rect(c.rect, false);
        if (is_last) finish_run();
    };
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const Column& c = bands[k];
        // Thin bands are measured by the run's gutters only when it has some.
        const bool thin = c.rect.bottom - c.rect.top < kGutterEvidenceHeight && blockwise.has_gutter();
        const bool is_last = k + 1 == bands.size();
        const std::vector<XArea> q = close_narrow_gaps(get_x_pairs_from_layout_column(c));
        const std::vector<XArea> q_blocks = have_blocks ? block_areas(k) : q;
        if (grouped.merged.empty()) {
            // A run without intervals takes no place in the output.
            run_open = false;
            run_blocks.clear();
            start_run(k, q, is_last);
        } else if (q.empty() && q_blocks.empty()) {
            // A band without areas (its blocks all moved below the cut) changes no column
            // structure: the run goes on past it. As the last band it is still output.
            if (is_last) {
                finish_run();
                out.push_back(c);
            }
        } else if (!blockwise.holds_text_columns() || (!thin && blockwise.gains_narrow_column(q_blocks))) {
            // Narrow columns: only a band of as many areas, none running through a gap of the
            // run's, joins.
            if (grouped.merged.size() == q.size() && is_mergeable(grouped.merged_areas(), q) &&
                is_mergeable(grouped.last, q)) {
                join_run(k, q, q_blocks, false, is_last);
            } else {
                finish_run();
                start_run(k, q, is_last);
            }
        } else if (!blockwise.bridges_gutter(q_blocks) && (grouped.fits(q, thin) || blockwise.fits(q_blocks, thin))) {
            // The gutters of the run are those between the blocks its bands were made from: a
            // grouping that stacked blocks of two columns into one box hides them. A band joined
            // by its blocks alone has such a grouping: the run's structure takes its blocks'
            // areas instead.
            join_run(k, grouped.fits(q, thin) ? q : q_blocks, q_blocks, thin, is_last);
        } else {
            finish_run();
            start_run(k, q, is_last);
        }
    }
    bands = std::move(out);
}

}  // namespace quarnel::core
