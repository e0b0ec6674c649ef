#pragma once
// Image helpers over OpenCV matrices and the page model's ImageObject.
//
// Rasters are 8-bit matrices in OpenCV channel order (B, G, R, A). The functions are static,
// never throw for bad geometry or missing data (they return an empty matrix or false), and keep
// no state between calls except the registry of spill files:
//
// * Image objects: a matrix view without copying, deep copies, filling from a matrix, clearing,
//   cropping, saving and encoding. A raster of 32 MiB or more may be spilled to a private PNG
//   file ("qelpdf_image_<clock>_<n>.png", created exclusively with mode 0600) in the process's
//   work folder in the system temporary directory (utils/work_folder.h). A raster that cannot be
//   spilled stays in memory. Copies of an image object share the file; it is deleted when the
//   last copy lets go of it (cleared, refilled or destroyed), and the folder is removed at exit.
// * Image files: reading (GIF through its own decoder, everything else through OpenCV; decoded
//   files come back as 8-bit BGR or BGRA), writing by extension (".tga" and ".gif" by the
//   library's own writers, the rest through OpenCV) and encoding to memory.
// * Page renders of the calling thread's current PDF page: the image-output render, the
//   path-only render used to thicken lines, the table-rule render, and the analysis raster.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "model/convert_options.h"
#include "model/page_model.h"

namespace quarnel::engine {
class Page;
}

namespace quarnel::utils {

// While one of these lives, OpenCV runs its work on the calling thread: a conversion is one
// caller thread's work and starts no thread pool of its own. OpenCV's setting is the process's:
// the first scope of overlapping ones saves the host's thread count and the last restores it.
class OpenCvSerialScope {
public:
    OpenCvSerialScope();
    ~OpenCvSerialScope();
    OpenCvSerialScope(const OpenCvSerialScope&) = delete;
    OpenCvSerialScope& operator=(const OpenCvSerialScope&) = delete;
};

// Pixel size of the page analysis image and its scale (pixels per point).
struct AnalysisImageSize {
    float scale = 0.0f;
    int width = 0;
    int height = 0;
    bool ok = false;
};

class QelCVUtils {
public:
    using ImageObject = olvan::common::ImageObject;
    using Rect = olvan::common::Rect;

    // Bytes at which a raster (times the caller's use factor) is spilled to a file.
    static constexpr uint64_t kSpillThreshold = 33554432;  // 32 MiB
    // Longer side limit of an image-output page render.
    static constexpr int kMaxExportSide = 20000;
    // Grey value above which a black-and-white page render is white.
    static constexpr double kBlackWhiteThreshold = 172.0;

    // ---- Image objects ----------------------------------------------------------------------
    // Header over the object's pixels (no copy), a decoded spill file, or empty. The header is
    // valid only while the object's pixels are not changed.
    static cv::Mat image_object_to_mat_view(const ImageObject& image);
    // Owning copy of the raster (empty when there is none).
    static cv::Mat image_object_to_mat(const ImageObject& image);
    // Fills the object from `mat` (a large raster may be spilled); `rect` is taken when valid.
    static void mat_to_image_object(const cv::Mat& mat, ImageObject& image, const Rect& rect);
    // The same, never spilling.
    static void mat_to_image_object_in_memory(const cv::Mat& mat, ImageObject& image, const Rect& rect);
    // Fills the object with packed 8-bit pixels taken without a copy, as mat_to_image_object
    // does with a matrix of them (a large raster may be spilled).
    static void pixels_to_image_object(std::vector<uint8_t>&& pixels, int width, int height, int channels,
                                       ImageObject& image, const Rect& rect);
    // Fills the object as mat_to_image_object does, taking the current page's analysis image
    // from the reader (which keeps no copy) without copying its pixels. `reuse` (optional)
    // lends memory for the pixels: its capacity is taken and it is left empty.
    static void take_page_image_object(ImageObject& image, const Rect& rect, std::vector<uint8_t>* reuse = nullptr);
    // Pixels in memory, or a spill file named (the file itself is not looked at).
    static bool has_image_data(const ImageObject& image);
    // Frees the raster and lets go of the spill file (deleted when no other copy names it).
    static void clear_image_object_data(ImageObject& image);
    // Spills an in-memory raster when its bytes times `factor` reach the threshold; true when
    // the object is spilled (now or before).
    static bool spill_image_object_data(ImageObject& image, uint64_t factor);
    // Copy of the part of the matrix inside `rect` (pixel coordinates), or empty.
    static cv::Mat image_crop(const cv::Mat& mat, const Rect& rect);
    static cv::Mat image_crop(const ImageObject& image, const Rect& rect);
    // The object has a usable size and pixels (in memory, or a non-empty spill file).
    static bool can_save_image_by_object(const ImageObject& image);
    // Writes the object to `path` (UTF-8); the extension chooses the format. A PNG of a spilled
    // object is its spill file copied as it is, unless `copy_spilled_png` is false: it is then
    // encoded from the pixels read back, so that it has the same bytes as had it never been spilled.
    static bool save_image_by_object(const ImageObject& image, const std::string& path, bool copy_spilled_png = true);
    // Encodes the object with the codec of `extension` (".png" or "png").
    static bool encode_image_by_object(const ImageObject& image, const std::string& extension,
                                       std::vector<uint8_t>& out);

    // ---- Image files ------------------------------------------------------------------------
    // Reads an image file (UTF-8 path) as 8-bit BGR, or BGRA when it has alpha; empty on any
    // failure. GIF files (by extension, any case) give their first frame as BGRA.
    static cv::Mat load_image(const std::string& path);
    // Decodes image bytes (OpenCV codecs first, then GIF); 8-bit BGR or BGRA; empty on failure.
    static cv::Mat decode_encoded_image(const std::vector<uint8_t>& bytes);
    // Writes the matrix; ".tga" and ".gif" (lower case) by the library's writers, any other
    // extension through OpenCV. True only when the whole file was written; a failed write of
    // ".tga" or ".gif" leaves no file behind.
    static bool save_image_by_mat(const cv::Mat& mat, const std::string& path);
    // Encodes with the codec of `extension`; true only with a non-empty result.
    static bool encode_image_by_mat(const cv::Mat& mat, const std::string& extension, std::vector<uint8_t>& out);
    // The image after JPEG encoding (quality 85) and decoding: 8-bit BGR.
    static cv::Mat jpeg_round_trip(const cv::Mat& mat);

    // ---- Page renders -----------------------------------------------------------------------
    // Image-output render of `page`, which must be the calling thread's current page: size
    // (int)(page size x image_scale), the longer side limited to kMaxExportSide; annotations and
    // form fields drawn; vector lines thickened with `thicken_lines`; colour mode 0 BGRA, 1 grey,
    // other black and white. Empty when the page cannot be rendered or the scale is unusable.
    static cv::Mat export_pages_as_image(const quarnel::engine::Page* page,
                                         const quarnel::base::ConvertOptions& options);
    // Pixel size of that render for a page of width x height points, {0, 0} when unusable: the
    // longer side at most kMaxExportSide, and the whole at most the engine's raster limit
    // (engine::max_raster_pixels()), the scale reduced to the largest size within both (the
    // render then logs a Warning).
    static cv::Size export_page_size(float width, float height, float image_scale);
    // The current page with only its vector paths (forms keep their paths), no anti-aliasing.
    static cv::Mat render_path_page(float width, float height);
    // The current page at one pixel per point (rounded up) with only its rule-like paths and its
    // forms: the raster the table recogniser reads.
    static cv::Mat render_table_path();
    // The same raster drawn straight into the object's pixels (as mat_to_image_object would
    // fill it); `reuse` as for take_page_image_object.
    static void render_table_path_into(ImageObject& image, std::vector<uint8_t>* reuse = nullptr);
    // Draws the page's rule raster if it waits to be drawn (the page's source page must be the
    // current one then); nothing otherwise.
    static void ensure_table_rule_image(olvan::common::Page& page);
    // The page's analysis raster at page size (one pixel per point).
    static ImageObject get_page_image_object(const olvan::common::Page& page);

    // ---- Page analysis image ----------------------------------------------------------------
    // Size of the analysis image of a page (points; pixels for an image input): at most 8000
    // pixels on the longer side and 2^25 pixels, at most 4 pixels per point for a PDF page and
    // never enlarged for an image input.
    static AnalysisImageSize analysis_image_size(float width, float height, bool image_input);
    // Replaces the page's analysis raster (`page_image`) and its points-per-pixel factor: a fresh
    // render of the current PDF page, or the loaded picture of an image input resized when its
    // size differs. 0, or 86 when the image cannot be made.
    static int prepare_page_analysis_image(olvan::common::Page& page, bool image_input);

    // ---- Colours, backgrounds, rules and ink (cv_utils_analysis.cpp) -------------------
    // Dominant colour of a 3- or 4-channel image (k-means in HSV with at most four clusters and
    // a fixed random state, the caller's generator restored); (0, 0, 0, 255) for an empty image.
    static olvan::common::Color get_main_color(const cv::Mat& image);
    // Mean colour of a scanned cell outside its ink (Otsu); white for an empty image.
    static olvan::common::Color sample_scan_cell_background(const cv::Mat& cell);
    // A 3-channel copy of the image with the text of each group of rectangles (pixel
    // coordinates) painted out from its surroundings; ruling lines are kept. An empty image or
    // no groups gives the input itself.
    static cv::Mat extract_background(const cv::Mat& image, const std::vector<std::vector<Rect>>& groups);
    // Horizontal and vertical ruling lines of an image (pixels): runs of at least 1/30 of the
    // image's width (height) in its adaptive-threshold ink, one segment per long thin contour.
    static void get_lines_from_image(const cv::Mat& image, std::vector<olvan::common::Line>& horizontal,
                                     std::vector<olvan::common::Line>& vertical);
    // Horizontal clusters (runs of inked columns) of the ink inside `rect`, left to right, in
    // the matrix's pixels. False when none was found or the region is too small.
    static bool measure_ocr_line_ink_clusters(const cv::Mat& image, const Rect& rect, std::vector<Rect>& clusters);
    // Glyph by glyph, the inked box of every OCR line (united into `ink_rects` by line id) and
    // the line's median ink thickness across its direction (`ink_normal_extents`); `axes` gives
    // each line's baseline direction. Spans and results are in the matrix's pixels.
    static void measure_ocr_line_ink_rects(const cv::Mat& image, const std::vector<olvan::common::TextSpan>& spans,
                                           const std::unordered_map<uint64_t, olvan::common::Point>& axes,
                                           std::unordered_map<uint64_t, Rect>& ink_rects,
                                           std::unordered_map<uint64_t, float>& ink_normal_extents);
    // The boxes of the 8-connected components of `ink` (one byte per pixel, non-zero inked) after
    // a closing with an ellipse of `radius`: the same boxes as closing and labelling the whole
    // matrix, but only the bands of rows that hold ink are worked, so that a page whose ink is
    // nearly all masked costs a pass over its rows instead of a labelling of every pixel. Bands
    // go top to bottom, each band's boxes in the labelling's order.
    static std::vector<cv::Rect> closed_ink_component_boxes(const cv::Mat& ink, int radius);
    // The whole pixels a rectangle covers, clamped to the matrix; empty when nothing is left.
    static cv::Rect image_rect_for_source_rect(const Rect& rect, const cv::Mat& image);
};

}  // namespace quarnel::utils
