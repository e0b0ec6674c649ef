// Sections of a page: the body is swept from top to bottom over the edges of rect-only
// placeholder blocks; at each y the column structure above and below either continues (the band
// grows) or changes (the band is closed). Consecutive bands that share one column structure are
// merged, and every band becomes a section of columns.

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "composition/page_layout.h"
#include "composition/page_layout_sections_internal.h"
#include "composition/page_layout_steps.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::LayoutNeeds;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;

namespace {

// A list must not be cut between its lines: its box and the centres of its item lines.
struct IndivisibleListEvidence {
    Rect rect;
    std::vector<float> line_centres;
};

// Compares coordinates exactly, which works because the sweep copies rects and changes only the
// top of a piece that moves below a cut. Such a piece still finds its list, since its top may lie
// lower than the list's own. An upper piece has a new bottom and no longer matches.
const IndivisibleListEvidence* matching_list(const std::vector<IndivisibleListEvidence>& lists, const Rect& r) {
    for (const auto& e : lists) {
        if (e.rect.left == r.left && e.rect.right == r.right && e.rect.bottom == r.bottom && r.top >= e.rect.top) {
            return &e;
        }
    }
    return nullptr;
}

// Strict on both sides in whole points: a block from 100.6 to 140.2 is straddled by 101 to 139,
// but not by 100 or 140, so a cut along its edge does not count as a cut through it.
bool straddles(const Rect& r, int y) { return trunc_coord(r.top) < y && y < trunc_coord(r.bottom); }

bool any_centre_above(const IndivisibleListEvidence& e, int y) {
    return std::any_of(e.line_centres.begin(), e.line_centres.end(),
                       [y](float c) { return c < static_cast<float>(y); });
}

// With no steps object the last test excludes nothing. Only positive angles exclude a text block;
// a zero or negative angle passes on to the hook.
bool excluded_from_sections(const LayoutNeeds& needs, const PageObject& o, const std::vector<PageObject>& objects,
                            const PageLayoutSteps* steps) {
    if (o.type == olvan::common::kHeader || o.type == olvan::common::kFooter) return true;
    if (o.type == olvan::common::kFigure && !needs.figures_in_flow) {
        const auto* image = o.get_image();
        if (image == nullptr || image->wrap_type != olvan::common::kWrapTopAndBottom) return true;
    }
    if (const auto* text = o.get_text(); text != nullptr) {
        // A block without its own angle has the angle of its first line.
        const float angle =
            text->text_angle != 0.0f || text->lines.empty() ? text->text_angle : text->lines.front().angle;
        if (angle > 0.0f) return true;
    }
    return steps != nullptr && !steps->is_section_column_evidence(o, objects);
}

// After the sort by left edge, an area can only overlap or touch the last one put out. Touching
// counts as one: (10,50), (50,80), (90,120) become (10,80), (90,120).
std::vector<PageLayout::XArea> merged_areas(std::vector<PageLayout::XArea> areas) {
    std::sort(areas.begin(), areas.end());
    std::vector<PageLayout::XArea> out;
    for (const auto& a : areas) {
        if (!out.empty() && a.first <= out.back().second) {
            out.back().second = std::max(out.back().second, a.second);
        } else {
            out.push_back(a);
        }
    }
    return out;
}

void append(std::vector<PageObject>& to, std::vector<PageObject>&& from) {
    for (auto& b : from) to.push_back(std::move(b));
}

// The vertical edges are floored because band edges are whole points: a block ending at 140.7 is
// inside a band ending at 140. The horizontal edges are compared as they are.
bool inside_band(const Rect& r, const Rect& band) {
    return r.left >= band.left && std::floor(r.top) >= band.top && r.right <= band.right &&
           std::floor(r.bottom) <= band.bottom;
}

// Moves the blocks whose rect passes `test` out of `blocks` into the result; both keep their
// order. Blocks that stay are only moved when an earlier one left.
template <typename Test>
std::vector<PageObject> take_blocks(std::vector<PageObject>& blocks, Test test) {
    std::vector<PageObject> out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (test(blocks[i].rect)) {
            out.push_back(std::move(blocks[i]));
        } else {
            if (kept != i) blocks[kept] = std::move(blocks[i]);
            ++kept;
        }
    }
    // The slots from `kept` on hold only moved-from blocks. With A, B, C and B taken, C moves into
    // slot 1 and slot 2 is erased.
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(kept), blocks.end());
    return out;
}

}  // namespace

// Takes the blocks inside the band and also those that touch its bottom edge, without looking at
// their left and right. Both ends count: for a bottom of 140, a block from 140.3 to 180 is taken
// as well, although it lies below the band. The caller has to put back what should go on.
std::vector<PageObject> PageLayout::filter_and_remove_slashed(std::vector<PageObject>& blocks, const Rect& band) {
    const int band_bottom = trunc_coord(band.bottom);
    return take_blocks(blocks, [&](const Rect& r) {
        return inside_band(r, band) || (trunc_coord(r.top) <= band_bottom && band_bottom <= trunc_coord(r.bottom));
    });
}

std::vector<PageObject> PageLayout::filter_and_remove_contained(std::vector<PageObject>& blocks, const Rect& band) {
    return take_blocks(blocks, [&](const Rect& r) { return inside_band(r, band); });
}

// A block counts when y lies within its truncated top and bottom, ends included. The boxes are
// united as rects first and truncated to whole points only afterwards.
std::vector<PageLayout::XArea> PageLayout::get_x_areas_from_rects_and_y_gap(const std::vector<PageObject>& a,
                                                                            const std::vector<PageObject>& b,
                                                                            const std::vector<PageObject>& c, int y) {
    std::vector<Rect> boxes;
    for (const auto* list : {&a, &b, &c}) {
        for (const PageObject& o : *list) {
            if (trunc_coord(o.rect.top) <= y && y <= trunc_coord(o.rect.bottom))
                layout_column_rect_union(boxes, o.rect);
        }
    }
    std::vector<XArea> areas;
    areas.reserve(boxes.size());
    for (const Rect& r : boxes) areas.emplace_back(trunc_coord(r.left), trunc_coord(r.right));
    normalize_layout_x_area_overlaps(areas);
    return areas;
}

// The sweep cuts and moves placeholder blocks holding little more than a rect; the page's real
// objects change only through the gutter split and the `cut_band_blocks` hook. New sections are
// appended to those the page already has, and a page without any placeholder block gets none.
void PageLayout::get_page_sections(const LayoutNeeds& needs, Page& page, const PageLayoutSteps* steps) {
    // An index set in columns is one band of its columns, read column by column: its objects
    // give way to one block per column, and text running over a gutter is cut at it.
    std::optional<IndexColumnRegion> index_region;
    if (steps != nullptr && steps->reads_index_columns()) {
        index_region = find_index_column_region(page.objects);
        if (index_region) split_objects_at_index_gutters(page.objects, *index_region);
    }
    // Allows one point of slack on each side: with a region starting at 50, an object starting at
    // 49.2 can still belong to it, one starting at 48.5 cannot.
    auto in_index_region = [&](const PageObject& o) {
        if (!index_region) return false;
        const Rect& r = index_region->rect;
        return o.rect.left >= r.left - 1.0f && o.rect.right <= r.right + 1.0f && o.rect.top >= r.top - 1.0f &&
               o.rect.bottom <= r.bottom + 1.0f;
    };

    // 1. Evidence and blocks.
    std::vector<IndivisibleListEvidence> lists;
    std::vector<Rect> multi_line;
    std::vector<PageObject> blocks;
    for (const PageObject& o : page.objects) {
        if (const auto* list = o.get_list()) {
            IndivisibleListEvidence e{o.rect, {}};
            // Lines without a valid box give no centre. A list left with no centres at all is
            // treated as uncuttable wherever a stop straddles it.
            for (const auto& item : list->item_texts) {
                for (const auto& line : item.lines) {
                    if (line.bbox.is_valid()) e.line_centres.push_back((line.bbox.top + line.bbox.bottom) * 0.5f);
                }
            }
            lists.push_back(std::move(e));
        } else if (const auto* text = o.get_text(); text != nullptr && text->lines.size() >= 2) {
            multi_line.push_back(o.rect);
        }
        // The list and multi-line evidence above is recorded before this test, so excluded objects
        // still contribute theirs.
        if (excluded_from_sections(needs, o, page.objects, steps) || in_index_region(o)) continue;
        PageObject block;
        block.type = olvan::common::kFat;
        block.rect = o.rect;
        block.confidence = 1.0f;
        block.number = -1;
        blocks.push_back(std::move(block));
    }

    if (index_region) {
        for (const Rect& column : index_region->columns) {
            PageObject block;
            block.type = olvan::common::kFat;
            block.rect = column;
            block.confidence = 1.0f;
            block.number = -1;
            blocks.push_back(std::move(block));
        }
    }

    // 2. Reading order.
    sort_section_blocks(blocks);

    // 3. The y values of the block edges.
    std::set<int> ys;
    // The set sorts the stops and drops duplicates: tops at 72.2 and 72.9 give the single stop 72.
    // Truncating here with the same function as in the tests below keeps the stops and the
    // comparisons in step.
    for (const PageObject& b : blocks) {
        ys.insert(trunc_coord(b.rect.top));
        ys.insert(trunc_coord(b.rect.bottom));
    }
    if (ys.empty()) return;
    const int last_y = *ys.rbegin();

    // Both -1 values are placeholders: the top is set at the first stop, the bottom at each later
    // one.
    Rect band(0.0f, -1.0f, page.width, -1.0f);
    bool started = false;
    // Zero means that the band has no column structure yet; the next stop then sets it from the
    // areas found there.
    std::size_t open_count = 0;
    std::vector<PageObject> column_objects;
    std::vector<XArea> previous_areas;
    // Areas of the open section so far, kept merged: only their union is ever asked for.
    std::vector<XArea> accumulated_areas;
    auto accumulate = [&](const std::vector<XArea>& more) {
        accumulated_areas.insert(accumulated_areas.end(), more.begin(), more.end());
        accumulated_areas = merged_areas(std::move(accumulated_areas));
    };
    std::vector<Column> bands;
    // The blocks each band was made from, for the band merging.
    std::vector<std::vector<PageObject>> band_blocks;
    auto close_band = [&]() {
        // Both vectors grow together, so index i names the same band in each. The caller clears
        // `column_objects` afterwards if another band follows.
        bands.push_back(get_prepare_column_object(column_objects));
        band_blocks.push_back(column_objects);
    };

    // 4. The sweep.
    for (const int y : ys) {
        if (!started) {
            started = true;
            band.top = static_cast<float>(y);
            continue;
        }
        const bool at_last = y == last_y;
        band.bottom = static_cast<float>(y);
        // From here on the blocks touching y are out of `blocks`. Each path below must place them:
        // into the band, back into `blocks`, or cut between the two.
        std::vector<PageObject> slashed = filter_and_remove_slashed(blocks, band);
        // Must run before the blocks in `slashed` are handed on, as that moves them away.
        const std::vector<XArea> areas = get_x_areas_from_rects_and_y_gap(blocks, slashed, column_objects, y);

        auto take_contained = [&]() {
            std::vector<PageObject> contained = filter_and_remove_contained(slashed, band);
            std::vector<XArea> contained_areas;
            // The extents are read before `append` moves the blocks out.
            for (const PageObject& b : contained) {
                contained_areas.emplace_back(trunc_coord(b.rect.left), trunc_coord(b.rect.right));
            }
            append(column_objects, std::move(contained));
            // No stop follows the last one, so blocks that are not inside the band join it all the
            // same, and the band is closed here.
            if (at_last) {
                append(column_objects, std::move(slashed));
                close_band();
            } else {
                append(blocks, std::move(slashed));
            }
            return contained_areas;
        };

        // First stop after a band was opened. Only the areas of blocks wholly inside go into the
        // union, while the column count comes from everything at y, including blocks that run on
        // below.
        if (open_count == 0) {
            const std::vector<XArea> contained_areas = take_contained();
            previous_areas.insert(previous_areas.end(), contained_areas.begin(), contained_areas.end());
            accumulate(contained_areas);
            open_count = areas.size();
            continue;
        }

        bool split_list = false;
        bool multi_line_straddles = false;
        for (const PageObject& b : slashed) {
            if (!straddles(b.rect, y)) continue;
            if (const auto* e = matching_list(lists, b.rect); e != nullptr) {
                // For item lines centred at 110, 130 and 150, a cut at 140 would part them and is
                // refused. At 105 no centre lies above, so the cut is allowed and the list goes
                // below.
                if (e->line_centres.empty() || any_centre_above(*e, y)) split_list = true;
            }
            if (section_cut_crosses_block(y, multi_line, b)) multi_line_straddles = true;
        }
        const bool mergeable = is_mergeable(accumulated_areas, areas);
        // With the same number of areas, both the previous stop and the whole union so far must
        // agree. With another number, the band goes on only if no block was taken at y.
        const bool continues = areas.size() == open_count ? (is_mergeable(previous_areas, areas) && mergeable)
                                                          : (slashed.empty() && mergeable);

        // A list that would be parted keeps the band open even when the columns change; multi-line
        // text does so only while the areas still fit the union.
        if (split_list || continues || (mergeable && multi_line_straddles)) {
            take_contained();
        } else {
            // Close the band at y: blocks reaching below are cut, a list whose lines all lie
            // below the cut moves below whole.
            for (PageObject& b : slashed) {
                // A block ending exactly at the cut belongs to the band whole and needs no
                // cutting.
                if (b.rect.bottom <= static_cast<float>(y)) {
                    column_objects.push_back(std::move(b));
                    continue;
                }
                const float old_bottom = b.rect.bottom;
                const IndivisibleListEvidence* e =
                    lists.empty() || !straddles(b.rect, y) ? nullptr : matching_list(lists, b.rect);
                const bool keep_upper = e == nullptr || e->line_centres.empty() || any_centre_above(*e, y);
                // Remainders of a point or less are dropped: a block ending at 400.6 and cut at
                // 400 leaves no lower piece. The copy has to be taken before the bottom is changed
                // or the block is moved. Its new top equals the next band's top, without which it
                // would not count as inside that band, and its bottom is already among the stops.
                if (old_bottom - static_cast<float>(y) > 1.0f) {
                    PageObject lower = b;
                    lower.rect.top = static_cast<float>(y);
                    blocks.push_back(std::move(lower));
                }
                if (keep_upper) {
                    // Ending a point above the cut keeps the two pieces apart: a block from 100 to
                    // 400 cut at 300 becomes 100 to 299 and 300 to 400.
                    b.rect.bottom = static_cast<float>(y - 1);
                    // A block starting at the cut has no part above it.
                    if (b.rect.bottom > b.rect.top) column_objects.push_back(std::move(b));
                }
            }
            // The band copies its blocks before they are cleared, and the next band starts at the
            // y where this one ends.
            close_band();
            column_objects.clear();
            accumulated_areas.clear();
            band.top = static_cast<float>(y);
            open_count = 0;
        }
        previous_areas = areas;
        // Skipped right after a close, so that the union of the new band does not start with areas
        // seen at the cut.
        if (open_count != 0) accumulate(areas);
    }

    // 5. Bands of one column structure become one.
    merge_columns(bands, band_blocks);

    // 6. Sections.
    for (Column& b : bands) {
        for (PageObject& o : b.objects) {
            // Widens narrow objects to 15 points by moving the right edge only: 100 to 108 becomes
            // 100 to 115.
            if (o.rect.right - o.rect.left < 15.0f) o.rect.right = o.rect.left + 15.0f;
        }
        if (!b.objects.empty() && page.margin_left > 0.0f) b.objects.front().rect.left = page.margin_left;
        if (steps != nullptr) steps->cut_band_blocks(page.objects, b, &page);
        Section s = create_section(static_cast<int>(b.objects.size()), b, static_cast<float>(last_y), &page);
        if (s.rect.is_valid() && !s.columns.empty()) {
            s.close_flag = true;
            page.sections.push_back(std::move(s));
        }
        // This also runs when the band's own section was dropped: its height then goes to the last
        // section on the page, so the vertical range is still covered. Without any section yet,
        // nothing is widened.
        if (!page.sections.empty()) {
            Rect& r = page.sections.back().rect;
            r.top = std::min(b.rect.top, r.top);
            r.bottom = std::max(b.rect.bottom, r.bottom);
        }
    }
}

}  // namespace quarnel::core
