#pragma once
// One image of the page model: raw 8-bit pixels (BGR/BGRA order) or a spilled PNG file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/object.h"

namespace olvan::common {

// How an image sits relative to the text.
enum ImageWrapType : int32_t {
    kWrapBehindText = 0,
    kWrapInFrontOfText = 1,
    kWrapInline = 2,
    kWrapTopAndBottom = 3,  // a picture paragraph in the Word flow
};

// Bits of ImageObject::provenance_status.
enum ImageProvenanceBits : int32_t {
    kProvenanceNoSourceId = 1,
    kProvenanceRecordMismatch = 2,
    kProvenanceNoRecord = 8,
};

// Bit of ImageObject::source_kind_bits: the raster was made by the converter (one render of a
// group of overlapping source objects, a figure cut out of a scanned page), not taken from one
// source image.
constexpr int32_t kImageSourceSynthesized = 8;

// Some stages speak of `is_path_visual` / `rendered_from_paths` (from_vector_source),
// `is_suppressed` / `skip_output` (suppressed), `is_composited` (has_transparency),
// `source_flags` (source_kind_bits), `source_ids_complete` (provenance_exact),
// `pixel_selection_exact` (single_source), `placement_mode` / `docx_placement` (wrap_type),
// `takes_flow_space` (own_paragraph), `color_format` (pixel_layout), `layer`
// (source_paint_order of the base).
class ImageObject : public Object {
public:
    bool from_vector_source = false;
    bool extra_flag = false;
    bool suppressed = false;  // the Word writer writes no picture for it
    bool has_transparency = false;
    bool is_annotation = false;        // an annotation's rendered appearance
    bool is_page_raster = false;       // with wrap 0 and the page box: the page background
    std::vector<uint32_t> source_ids;  // 1-based page-object ids; 0 never stored
    int32_t source_kind_bits = 0;      // kImageSourceSynthesized: a raster made here, not a source image
    int32_t provenance_status = 0;     // ImageProvenanceBits
    bool provenance_exact = false;
    bool single_source = false;
    int32_t min_paint_order = -1;
    int32_t max_paint_order = -1;
    bool has_paint_order = false;
    uint64_t group_key = 0;       // path group or annotation rendered from; 0 none
    int32_t relative_height = 0;  // Word stacking value, valid above 0xEFFFFFF
    int32_t pixel_width = 0;
    int32_t pixel_height = 0;
    int32_t channels = 0;  // 1, 3 or 4
    ImageWrapType wrap_type = kWrapBehindText;
    bool own_paragraph = true;
    int32_t pixel_layout = 2;     // 0 one channel, 1 three, 2 four
    std::vector<uint8_t> pixels;  // rows top first, no padding, BGR(A)
    bool is_spilled = false;
    std::string spill_path;
    // Shared by every copy that names the same spill file; the image helpers delete the file
    // when the last copy lets go of it (cleared, refilled or destroyed).
    std::shared_ptr<void> spill_handle;

    // A picture drawn only when its pixels are asked for: fills the raster of the image it is
    // given (a copy of this one) as drawing it straight away would have. Plain text keeps its
    // drawings so, since it reads their pixels at most to tell what they hide.
    std::shared_ptr<const std::function<void(ImageObject&)>> draw_pixels;

    // Carried for later stages.
    bool is_layout_carrier = false;  // only keeps a path group's place; never emitted
    uint64_t output_token = 0;       // output that owns the picture; 0 none

    ImageObject() { type = kFigure; }
    ImageObject(const ImageObject&) = default;
    ImageObject(ImageObject&&) noexcept = default;
    ImageObject& operator=(const ImageObject&) = default;
    ImageObject& operator=(ImageObject&&) noexcept = default;
    ~ImageObject() override = default;

    // Bytes per pixel of the in-memory buffer: `channels` when 1 or 3, else 4.
    int32_t bytes_per_pixel() const { return (channels == 1 || channels == 3) ? channels : 4; }
    // Bytes the in-memory buffer needs; 0 for a non-positive size.
    std::size_t required_bytes() const;
    // Pixels held in memory with a usable size and a long enough buffer.
    bool has_pixels_in_memory() const;
    // In memory, or spilled with a non-empty path.
    bool has_image_data() const { return has_pixels_in_memory() || (is_spilled && !spill_path.empty()); }
};

}  // namespace olvan::common
