// Column filling, frames of leftover pictures and frame layout: the steps of the page layout
// driver after the sections and columns are placed (a format's own steps run at their places).

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "composition/catalogue_parser.h"
#include "composition/page_layout.h"
#include "composition/page_layout_steps.h"
#include "composition/text_object_merges.h"
#include "layout/algorithm.h"
#include "lists/list_parser.h"
#include "model/safe_sort.h"
#include "paragraphs/text_parser.h"
#include "tables/table_parser.h"

namespace quarnel::core {

using olvan::common::CatalogueObject;
using olvan::common::Column;
using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::LayoutNeeds;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;
using olvan::common::TableObject;
using olvan::common::TextObject;
using quarnel::utils::OcrLineInkMap;
using quarnel::utils::PathList;
using quarnel::utils::QELAlgorithm;

namespace {}  // namespace

FatObject PageLayout::make_block_frame(PageObject&& block, bool single_column) {
    FatObject frame;
    frame.is_single_column = single_column;
    frame.outer_rect = block.rect;
    frame.inner_rect = Rect();
    frame.objects.push_back(std::move(block));
    return frame;
}

namespace {

// Distance from a point to a rect (0 inside); NaN for a NaN point.
float distance_to_rect(float x, float y, const Rect& r) {
    const float dx = std::max({r.left - x, 0.0f, x - r.right});
    const float dy = std::max({r.top - y, 0.0f, y - r.bottom});
    return std::sqrt(dx * dx + dy * dy);
}

struct ColumnRef {
    std::size_t section = 0;
    std::size_t column = 0;
    bool operator==(const ColumnRef&) const = default;
};

// The column each block of the body goes to: the first that holds its centre; a block with
// content that is no image and stands in no column goes to the nearest column with a valid rect
// (the earlier one on a tie), so that no text is left out of the flow. Image blocks in no column
// are left to the leftover-image steps.
std::vector<std::optional<ColumnRef>> assign_blocks_to_columns(const Page& page) {
    std::vector<std::optional<ColumnRef>> targets(page.objects.size());
    for (std::size_t i = 0; i < page.objects.size(); ++i) {
        const PageObject& block = page.objects[i];
        const float cx = block.rect.center_x();
        const float cy = block.rect.center_y();
        std::optional<ColumnRef> nearest;
        float nearest_distance = std::numeric_limits<float>::infinity();
        for (std::size_t s = 0; s < page.sections.size() && !targets[i]; ++s) {
            const auto& columns = page.sections[s].columns;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const Rect& r = columns[c].rect;
                if (r.contains(cx, cy)) {
                    targets[i] = ColumnRef{s, c};
                    break;
                }
                if (!r.is_valid()) continue;
                const float d = distance_to_rect(cx, cy, r);
                if (d < nearest_distance) {
                    nearest_distance = d;
                    nearest = ColumnRef{s, c};
                }
            }
        }
        if (!targets[i] && block.content && block.get_image() == nullptr) targets[i] = nearest;
    }
    return targets;
}

// The last non-empty column laid out in this call.
struct LastColumnRecord {
    bool present = false;
    bool ends_in_flow_picture = false;
    Rect picture_rect;
    float last_top = 0.0f;
};

bool lies_beside(const Rect& picture, const Rect& column) {
    if (picture.is_valid() && column.is_valid()) {
        return picture.right <= column.left || picture.left >= column.right;
    }
    return picture.right < column.left || picture.left > column.right;
}

bool encloses(const Rect& image, const Rect& r) {
    const float l = std::max(image.left - 1.0f, 0.0f);
    const float t = std::max(image.top - 1.0f, 0.0f);
    const float rr = image.right + 1.0f;
    const float b = image.bottom + 1.0f;
    return r.left >= l && r.left <= rr && r.right >= l && r.right <= rr && r.top >= t && r.top <= b && r.bottom >= t &&
           r.bottom <= b;
}

// Whether the frame's blocks stand one under the other, none beside another or across a picture
// that does not hold them all.
bool frame_is_stack(const FatObject& frame) {
    std::vector<Rect> text_rects;
    for (const PageObject& block : frame.objects) {
        if (block.get_image() == nullptr && block.rect.is_valid()) text_rects.push_back(block.rect);
    }
    std::vector<Rect> blocking;
    for (const PageObject& block : frame.objects) {
        if (block.get_image() == nullptr || !block.rect.is_valid()) continue;
        const bool holds_all =
            !text_rects.empty() &&
            std::all_of(text_rects.begin(), text_rects.end(), [&](const Rect& r) { return encloses(block.rect, r); });
        if (!holds_all) blocking.push_back(block.rect);
    }
    Rect previous;
    for (const PageObject& block : frame.objects) {
        if (block.get_image() != nullptr) continue;
        if (!block.content) return false;
        const TextObject* text = block.get_text();
        if (text == nullptr && block.get_list() == nullptr && block.get_catalogue() == nullptr &&
            block.get_table() == nullptr) {
            return false;
        }
        if (block.rect.is_valid()) {
            for (const Rect& b : blocking) {
                if (block.rect.intersect(b, 0.0f)) return false;
            }
        }
        if (text != nullptr && !(std::fabs(text->text_angle) <= olvan::common::kAngleTolerance)) return false;
        if (previous.is_valid()) {
            if (QELAlgorithm::is_same_line(block.rect, previous, true)) return false;
            const bool apart = block.rect.is_valid()
                                   ? (previous.left >= block.rect.right || block.rect.left >= previous.right)
                                   : (previous.left > block.rect.right || block.rect.left > previous.right);
            if (apart) return false;
        }
        previous = block.rect;
    }
    return true;
}

void layout_fat_object(const LayoutNeeds& needs, Page& page, FatObject& frame, const OcrLineInkMap* ink,
                       const PathList& paths, const PageLayoutSteps* steps) {
    QELAlgorithm::sort_pageobject(frame.objects, true);

    // Rotated text or two blocks on one row: each block keeps its own place.
    Rect previous;
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        const PageObject& block = frame.objects[i];
        const TextObject* text = block.get_text();
        if (text != nullptr && text->text_angle != 0.0f) {
            frame.is_single_column = false;
            break;
        }
        if (i > 0 && previous.is_valid() && block.type != olvan::common::kFigure) {
            if (!(block.rect == previous) && QELAlgorithm::is_same_line(block.rect, previous, true)) {
                frame.is_single_column = false;
                break;
            }
        }
        if (block.type != olvan::common::kFigure) previous = block.rect;
    }

    const Rect column_rect = frame.outer_rect;
    float previous_bottom = frame.outer_rect.top;

    // Word page layout (a format whose steps read index columns) puts the whole body in one
    // frame of blocks at their own places: an index set in columns is cut at its gutters, as the
    // section builder does in free layout, so that no block holds entries of two columns, and
    // each entry is a text of its own (after the merge of the blocks stacked in one column, which
    // would run a headword into its sub-entries).
    const bool whole_page = steps != nullptr && steps->reads_index_columns() && !frame.is_single_column;
    std::optional<PageLayout::IndexColumnRegion> index_region;
    if (whole_page) index_region = PageLayout::find_index_column_region(frame.objects);

    quarnel::utils::merge_adjacent_vertical_text_objects(frame.objects);
    if (index_region) {
        PageLayout::lower_index_runs_raised_across_gutters(frame.objects, *index_region);
        // Only an index whose entries run on leader dots to their numbers: the cut is tried on
        // a copy, and kept when most of the region's lines then end an entry that way (lines of
        // figures set flush to a right edge, a description list of numbers, stay as they are).
        std::vector<PageObject> cut = frame.objects;
        PageLayout::split_objects_at_index_gutters(cut, *index_region, true);
        if (PageLayout::index_lines_end_in_leaders(cut, *index_region)) frame.objects = std::move(cut);
    }
    if (steps != nullptr) steps->prepare_frame_blocks(frame, ink, paths);
    // As in a column: one-item list blocks that follow one another become one list whose items
    // take their levels from where their markers stand.
    ListParser::join_adjacent_lists(frame.objects);

    if (frame.is_single_column && frame.objects.size() >= 2 && !frame_is_stack(frame)) {
        frame.is_single_column = false;
    }

    for (PageObject& block : frame.objects) {
        Rect column = column_rect;
        if (!frame.is_single_column) {
            column = block.rect;
            previous_bottom = block.rect.top;
            if (steps != nullptr) column = steps->frame_block_column(page, block, column);
        }
        PageLayout::layout_block(column, previous_bottom, needs, block);
        if (frame.is_single_column) {
            if (block.get_image() == nullptr) previous_bottom = block.rect.bottom;
            if (CatalogueObject* catalogue = block.get_catalogue()) {
                for (auto& entry : catalogue->entries) {
                    if (entry.text.horizontal_alignment == olvan::common::kAlignCenter) {
                        entry.text.horizontal_alignment = olvan::common::kAlignLeft;
                    }
                }
            }
        }
    }
}

}  // namespace

PathList PageLayout::page_line_paths(const Page& page) {
    PathList paths;
    paths.reserve(page.paths.line_segments.size());
    for (const auto& path : page.paths.line_segments) paths.push_back(&path);
    return paths;
}

void PageLayout::layout_block(const Rect& column, float previous_bottom, const LayoutNeeds& needs, PageObject& block) {
    if (TextObject* text = block.get_text()) {
        TextParser::process_layout(column, previous_bottom, needs, text, false);
    } else if (ListObject* list = block.get_list()) {
        list->space_before = std::max(0.0f, list->rect.top - previous_bottom);
        ListParser::process_layout(column, previous_bottom, needs, list);
    } else if (CatalogueObject* catalogue = block.get_catalogue()) {
        CatalogueParser::process_layout(column, previous_bottom, needs, catalogue);
    } else if (TableObject* table = block.get_table()) {
        TableParser::process_layout(column, previous_bottom, needs, table);
    }
}

void PageLayout::fill_page_columns(const LayoutNeeds& needs, Page& page, const OcrLineInkMap* ink,
                                   const PageLayoutSteps* steps) {
    const PathList paths = page_line_paths(page);
    std::vector<std::optional<ColumnRef>> targets = assign_blocks_to_columns(page);
    std::vector<Rect> frame_rects;
    LastColumnRecord last;

    for (std::size_t s = 0; s < page.sections.size(); ++s) {
        Section& section = page.sections[s];
        float start_line = section.rect.top;
        float section_max = section.rect.top;
        for (std::size_t c = 0; c < section.columns.size(); ++c) {
            Column& column = section.columns[c];
            column.objects.clear();

            // Fill: the blocks assigned to this column leave the body, the others keep their
            // order there.
            std::vector<PageObject> rest;
            std::vector<std::optional<ColumnRef>> rest_targets;
            for (std::size_t i = 0; i < page.objects.size(); ++i) {
                if (targets[i] && *targets[i] == ColumnRef{s, c}) {
                    column.objects.push_back(std::move(page.objects[i]));
                } else {
                    rest.push_back(std::move(page.objects[i]));
                    rest_targets.push_back(targets[i]);
                }
            }
            page.objects = std::move(rest);
            targets = std::move(rest_targets);
            olvan::common::safe_stable_sort(
                column.objects, [](const PageObject& a, const PageObject& b) { return a.rect.top < b.rect.top; });

            if (steps != nullptr) steps->prepare_column_blocks(column, page, frame_rects, paths, ink);

            float bottom = 0.0f;
            if (last.present && last.ends_in_flow_picture && lies_beside(last.picture_rect, column.rect)) {
                const float before = section_max;
                bottom = process_column_layout(needs, column, last.last_top, ink, steps);
                start_line = before;
            } else {
                bottom = process_column_layout(needs, column, start_line, ink, steps);
            }
            section_max = std::max(section_max, bottom);

            if (!column.objects.empty()) {
                const PageObject& tail = column.objects.back();
                const ImageObject* image = tail.get_image();
                last.present = true;
                last.ends_in_flow_picture = image != nullptr && image->wrap_type == olvan::common::kWrapTopAndBottom;
                last.picture_rect = image != nullptr ? image->rect : Rect();
                last.last_top = tail.rect.top;
            }
        }
        section.column_count = static_cast<int32_t>(section.columns.size());
    }
}

std::vector<std::size_t> PageLayout::frame_reading_order(const FatObject& frame, float page_width, float page_height,
                                                         std::vector<std::size_t>* columns) {
    const std::vector<PageObject>& blocks = frame.objects;
    std::vector<std::size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (columns != nullptr) columns->assign(blocks.size(), 0);
    if (frame.is_single_column || blocks.size() < 2) return order;

    // A sketch of the page holding light copies of the blocks: what the section sweep reads of
    // them (the rect, a text's angle and whether it has several lines, a list's line boxes).
    Page sketch;
    sketch.width = page_width;
    sketch.height = page_height;
    sketch.objects.reserve(blocks.size());
    for (const PageObject& block : blocks) {
        PageObject light;
        static_cast<olvan::common::Object&>(light) = static_cast<const olvan::common::Object&>(block);
        if (const TextObject* text = block.get_text()) {
            auto copy = std::make_unique<TextObject>();
            copy->text_angle = text->text_angle;
            copy->lines.resize(std::min<std::size_t>(text->lines.size(), 2));
            if (!text->lines.empty()) copy->lines.front().angle = text->lines.front().angle;
            light.content = std::move(copy);
        } else if (const ListObject* list = block.get_list()) {
            auto copy = std::make_unique<ListObject>();
            copy->item_texts.resize(list->item_texts.size());
            for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
                for (const auto& line : list->item_texts[i].lines) {
                    copy->item_texts[i].lines.emplace_back();
                    copy->item_texts[i].lines.back().bbox = line.bbox;
                }
            }
            light.content = std::move(copy);
        } else if (block.content) {
            // Pictures, tables and contents: no column evidence, but read where they stand.
            light.content = std::make_unique<olvan::common::Object>();
            if (block.get_image() != nullptr) light.type = olvan::common::kFigure;
        }
        sketch.objects.push_back(std::move(light));
    }
    const LayoutNeeds needs;
    get_page_sections(needs, sketch);
    if (sketch.sections.empty()) return order;
    place_page_sections(needs, sketch);
    const std::vector<std::optional<ColumnRef>> targets = assign_blocks_to_columns(sketch);

    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    auto key = [&](std::size_t i) {
        return targets[i] ? std::pair{targets[i]->section, targets[i]->column} : std::pair{kNone, kNone};
    };
    if (columns != nullptr) {
        std::map<std::pair<std::size_t, std::size_t>, std::size_t> numbers;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            (*columns)[i] = numbers.emplace(key(i), numbers.size()).first->second;
        }
    }
    olvan::common::safe_stable_sort(order, [&](std::size_t a, std::size_t b) {
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka != kb) return ka < kb;
        return olvan::common::float_key_less(blocks[a].rect.top, blocks[b].rect.top);
    });
    return order;
}

void PageLayout::attach_leftover_page_images(Page& page) {
    for (PageObject& block : page.objects) {
        if (block.get_image() == nullptr) continue;
        bool attached = false;
        for (Section& section : page.sections) {
            for (Column& column : section.columns) {
                if (column.rect.intersect(block.rect, 0.0f)) {
                    column.objects.push_back(std::move(block));
                    block.content.reset();
                    attached = true;
                    break;
                }
            }
            if (attached) break;
        }
    }
}

void PageLayout::frame_leftover_page_images(Page& page) {
    for (PageObject& block : page.objects) {
        if (block.get_image() == nullptr) continue;
        page.fat_objects.push_back(make_block_frame(std::move(block), true));
        block.content.reset();
    }
}

void PageLayout::layout_page_fat_objects(const LayoutNeeds& needs, Page& page, const OcrLineInkMap* ink,
                                         const PageLayoutSteps* steps) {
    const PathList paths = page_line_paths(page);
    for (FatObject& frame : page.fat_objects) layout_fat_object(needs, page, frame, ink, paths, steps);
}

}  // namespace quarnel::core
