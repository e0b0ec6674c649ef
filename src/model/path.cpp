#include "model/path.h"

#include <cmath>
#include <cstdio>

namespace olvan::common {

namespace {
void scale_commands(std::vector<PathCommand>& commands, float s) {
    for (auto& cmd : commands) {
        for (auto& p : cmd.points) {
            p.x *= s;
            p.y *= s;
        }
    }
}

std::string format_g(float value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
    return buf;
}
}  // namespace

void PathObject::scale(float s) {
    bounds.scale(s);
    line_width *= s;
    dash_phase *= s;
    for (auto& d : dash_array) d *= s;
    scale_commands(commands, s);
    for (auto& clip : clip_paths) scale_commands(clip.commands, s);
}

bool PathObject::is_same_properties(const PathObject& o) const {
    return clip_state == o.clip_state && is_advanced == o.is_advanced && advanced_reason == o.advanced_reason &&
           aux_state == o.aux_state && blend_mode == o.blend_mode && is_stroked == o.is_stroked &&
           stroke_color == o.stroke_color && line_width == o.line_width && dash_array == o.dash_array &&
           dash_phase == o.dash_phase && line_cap == o.line_cap && line_join == o.line_join &&
           miter_limit == o.miter_limit && is_filled == o.is_filled && fill_color == o.fill_color &&
           even_odd == o.even_odd;
}

PathObject PathObject::clone_with_same_properties() const {
    PathObject p;
    p.object_index = object_index;
    p.source_id = source_id;
    p.fragment_index = fragment_index;
    p.fragment_count = fragment_count;
    p.lineage_id = lineage_id;
    p.is_composite = is_composite;
    p.min_paint_order = min_paint_order;
    p.max_paint_order = max_paint_order;
    p.has_paint_order = has_paint_order;
    p.shape_type = shape_type;
    p.clip_state = clip_state;
    p.is_advanced = is_advanced;
    p.advanced_reason = advanced_reason;
    p.aux_state = aux_state;
    p.blend_mode = blend_mode;
    p.is_stroked = is_stroked;
    p.stroke_color = stroke_color;
    p.line_width = line_width;
    p.dash_array = dash_array;
    p.dash_phase = dash_phase;
    p.line_cap = line_cap;
    p.line_join = line_join;
    p.miter_limit = miter_limit;
    p.is_filled = is_filled;
    p.fill_color = fill_color;
    p.even_odd = even_odd;
    return p;
}

LineSegmentType PathObject::line_segment_type() const {
    if (!is_line_like_shape(shape_type)) return kSegmentNotALine;
    std::vector<Point> ends;
    for (const auto& cmd : commands) {
        for (const auto& p : cmd.points) ends.push_back(p);
    }
    if (ends.size() != 2) return kSegmentNotALine;
    const float dx = std::fabs(ends[1].x - ends[0].x);
    const float dy = std::fabs(ends[1].y - ends[0].y);
    if (dx < 0.001f && dy > 0.001f) return kSegmentVertical;
    if (dy < 0.001f && dx > 0.001f) return kSegmentHorizontal;
    if (dx <= 0.001f && dy <= 0.001f) return kSegmentNotALine;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return kSegmentNotALine;
    return kSegmentOblique;
}

std::string make_bookmark_name(int32_t page, float x, float y) {
    return "_bookmark_" + std::to_string(page) + "_" + format_g(x) + "_" + format_g(y);
}

std::string Hyperlink::bookmark_name() const { return make_bookmark_name(dest_page, dest_x, dest_y); }

}  // namespace olvan::common
