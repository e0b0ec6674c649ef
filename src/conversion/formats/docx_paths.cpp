// The Word format's path hook: each path group of a page becomes an editable DrawingML group of
// custom-geometry shapes when every path can be shown faithfully, else one picture of the group
// clipped to the page.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "conversion/formats/docx.h"
#include "layout/algorithm.h"
#include "output/docx/builder/word_output_records.h"
#include "output/docx/vector_path_shapes.h"
#include "utils/logger.h"

namespace quarnel::conversion::docx {

using olvan::common::Object;
using olvan::common::Page;

namespace {

template <typename T>
void grow_to(std::vector<T>& v, std::size_t position) {
    if (v.size() <= position) v.resize(position + 1);
}

// The painted box of the group: its paths' geometry grown by their strokes.
Rect group_visual_box(const PathGroup& group) {
    Rect box = group.bounds;
    bool any = false;
    for (const PathObject& path : group.paths) {
        const PathVisualBounds v = compute_path_visual_bounds(path);
        if (!v.complete) continue;
        if (!any) {
            box = v.bounds;
            any = true;
        } else {
            box = Rect(std::min(box.left, v.bounds.left), std::min(box.top, v.bounds.top),
                       std::max(box.right, v.bounds.right), std::max(box.bottom, v.bounds.bottom));
        }
    }
    return box;
}

bool in_header_or_footer(const Rect& box, const std::vector<Object>& regions) {
    const float cx = (box.left + box.right) * 0.5f;
    const float cy = (box.top + box.bottom) * 0.5f;
    return std::any_of(regions.begin(), regions.end(), [&](const Object& d) {
        return (d.type == olvan::common::kHeader || d.type == olvan::common::kFooter) && cx >= d.rect.left &&
               cx <= d.rect.right && cy >= d.rect.top && cy <= d.rect.bottom;
    });
}

// Drawings are on unless QELPDF_DOCX_VECTOR_DRAWINGS is "0", "false" or "off".
bool vector_drawings_enabled() {
    const char* v = std::getenv("QELPDF_DOCX_VECTOR_DRAWINGS");
    return v == nullptr || (std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0 && std::strcmp(v, "off") != 0);
}

// A picture without pixels that keeps the group's place for the layout and stacking steps; the
// Word builder never writes it. A group that is only the page's white backdrop gets none.
void append_path_group_layout_carrier(Page& page, const PathGroup& group) {
    if (!group.bounds.is_valid()) return;
    if (!group.paths.empty() && std::all_of(group.paths.begin(), group.paths.end(), [&](const PathObject& p) {
            return utils::QELAlgorithm::is_default_white_page_backdrop(p, page);
        })) {
        return;
    }
    olvan::common::ImageObject carrier;
    carrier.number = -1;
    carrier.type = olvan::common::kFigure;
    carrier.rect = group.bounds;
    carrier.from_vector_source = true;
    carrier.is_layout_carrier = true;
    carrier.source_paint_order = group.paint_order;
    page.images.push_back(std::move(carrier));
}

uint64_t shapes_on_page(const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups) {
    uint64_t n = 0;
    for (const auto& g : groups) n += g.shapes.size();
    return n;
}

}  // namespace

int Docx::try_handle_path_group_for_format(Page& page, const PathGroup& group, int page_index, int path_position,
                                           const std::vector<Object>& detections) {
    if (page_index < 0) return 0;
    const auto position = static_cast<std::size_t>(page_index);
    grow_to(drawing_path_groups_for_pages, position);
    grow_to(drawing_path_group_tokens_for_pages, position);
    grow_to(vml_path_shapes_for_pages, position);
    grow_to(path_visual_images_for_pages, position);
    if (group.paths.empty()) return 1;

    const Rect box = group_visual_box(group);
    const int order = std::max(0, path_position);
    const int32_t layer = std::max(0, group.paint_order);
    // Paths that hide what lies under them go behind the text; rules and outlines in front.
    const bool behind =
        std::any_of(group.paths.begin(), group.paths.end(), [](const PathObject& p) { return p.is_filled; });
    auto& groups = drawing_path_groups_for_pages[position];

    if (vector_drawings_enabled() && !in_header_or_footer(box, detections)) {
        const VectorPathExportOptions options;
        const VectorPathGroupResult planned =
            VectorPathExportPlanner().convert_group(group, order, shapes_on_page(groups), options);
        if (planned.ok && planned.skipped_paths == 0) {
            DrawingPathGroupMapResult mapped = DrawingPathGroupMapper().map(planned.shapes);
            if (mapped.ok) {
                mapped.properties.behindDoc = behind;
                mapped.properties.relativeHeight = word_overlay_z_order(layer, 0);
                groups.push_back(std::move(mapped.properties));
                append_path_group_layout_carrier(page, group);
                drawing_path_group_tokens_for_pages[position].push_back(0);
                return 1;
            }
            log_debug("Path group drawn as a picture. reason={}", mapped.refusal_reason);
        } else {
            log_debug("Path group drawn as a picture. reason={}", planned.fallback_detail);
        }
    }

    // The converter draws the group as a picture, clipped to the page.
    return 0;
}

}  // namespace quarnel::conversion::docx
