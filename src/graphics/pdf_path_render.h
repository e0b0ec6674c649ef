#pragma once
// Path groups that cannot stay vector become rasters: their paths are drawn in pixel units (clips,
// dashes and opacities included) by the engine's path rasteriser into a straight-alpha BGRA
// raster.

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "model/image_object.h"
#include "model/path.h"

namespace quarnel::base {

class PDFPathRender {
public:
    // Raster budget in bytes (4 per pixel) of render_path_group_to_image_object.
    static constexpr unsigned long kDefaultMaxBytes = 167772160;
    // Pixels per point at least.
    static constexpr float kMinScale = 4.0f;

    // True when every path of the group is plain: normal blending, opaque undashed strokes of a
    // positive width, no clip, no soft mask, well-formed finite commands.
    static bool can_preserve_path_group_semantics(const olvan::common::PathGroup& group);

    static olvan::common::ImageObject render_path_group_to_image_object(const olvan::common::PathGroup& group);
    // The group as a figure image at `scale` pixels per point (at least 4, lowered toward the
    // budget but never below `scale`); no pixels when nothing is painted.
    static olvan::common::ImageObject render_path_group_to_image_object(const olvan::common::PathGroup& group,
                                                                        unsigned long max_bytes, float scale);
    // The part of the group inside `clip` (normally the page box), at 4 pixels per point lowered
    // as far as needed to stay within `max_bytes`; no pixels when nothing of it lies inside.
    static olvan::common::ImageObject render_clipped_path_group_to_image_object(
        const olvan::common::PathGroup& group, const olvan::common::Rect& clip,
        unsigned long max_bytes = kDefaultMaxBytes);
    // The same picture with its pixels drawn only when they are asked for (ImageObject::
    // draw_pixels); its size, place and paint order are those of the drawn one. Nothing when
    // the drawn one would have no pixels.
    static std::optional<olvan::common::ImageObject> defer_clipped_path_group_to_image_object(
        const olvan::common::PathGroup& group, const olvan::common::Rect& clip,
        unsigned long max_bytes = kDefaultMaxBytes);
    static cv::Mat render_path_objects_to_mat(const olvan::common::PathGroup& group, float scale);
    // BGRA, transparent where nothing is painted; empty when nothing is.
    static cv::Mat render_path_objects_to_mat(const std::vector<olvan::common::PathObject>& paths,
                                              olvan::common::Rect bounds, float scale, bool as_group);
};

}  // namespace quarnel::base
