#pragma once
// Image-like content of a PDF page: every page object that must reach the output as a raster
// (images, shadings, paths whose compositing no editable target keeps, isolated transparency
// groups of images), and the renderers that turn such records into image objects of the page
// model; annotation marks, links and annotation pictures.
//
// All functions work on the engine page given to them, which must be the calling thread's loaded
// page. The page itself is never changed: where a render must leave out the page's text or some
// objects, the page is replayed through the engine's filtering device instead (text excluded,
// chosen source ids excluded or alone). Rasters are 8-bit BGRA with straight alpha (an opaque
// image raster may come back as BGR).
//
// The thread keeps one cache of image rasters drawn at their own resolution (same image stream,
// size, placement and page): a logo repeated on every page is decoded and drawn once. The cache
// belongs to the document it was filled from and is emptied when another document's images come,
// or by clear_source_raster_cache().

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "model/page_model.h"
#include "pdf/engine/engine.h"

namespace quarnel::base {

class PdfPageObjectIndex;

enum ImageLikeKind : std::int32_t {
    kImageLikeImage = 0,
    kImageLikeShading = 1,
    kImageLikePath = 2,
    kImageLikeForm = 3,
};

// Bits of ImageLike::provenance_issues.
enum ImageLikeProvenanceBits : std::uint32_t {
    kImageLikeNoSourceId = 1,
    kImageLikeRecordMismatch = 2,
};

// The blend-mode name handed down from the enclosing forms (empty at page level).
struct InheritedCompositingState {
    std::string blend_mode;
};

// Empty, "Normal", "normal" and "Compatible" are normal; every other name is not.
bool blend_mode_is_normal(std::string_view name);

// One page object that reaches the output as a raster.
struct ImageLike {
    const quarnel::engine::PageObject* object = nullptr;  // borrowed from the loaded page
    quarnel::engine::Matrix matrix;                       // holder (form) space -> page user space
    olvan::common::Rect bounds;                           // page points, y down, cut by the clip and the page
    std::uint64_t paint_order = 0;                        // the collection walk's counter when it was reached
    std::int32_t kind = kImageLikeImage;
    bool isolate = false;           // must be composited on its own (transparency)
    bool blended = false;           // a blend mode other than normal applies
    std::uint32_t source_id = 0;    // id in the page's source object index; 0 none
    std::uint32_t source_kind = 0;  // image 1, shading 2, path 4, form 0
    std::uint32_t provenance_issues = 0;
    bool record_matched = false;
    std::int32_t source_order_first = -1;
    std::int32_t source_order_last = -1;
    bool source_order_valid = false;
    std::int32_t image_width = 0;  // images: pixel size, raised to the shown size when tiny
    std::int32_t image_height = 0;
    std::vector<const quarnel::engine::PageObject*> form_chain;  // enclosing forms, outermost first
};

// Key of a cached image raster: fourteen 32-bit words (hash and equality over their bytes).
struct SourceRasterKey {
    std::uint32_t stream_objnum = 0;
    std::int32_t image_width = 0;
    std::int32_t image_height = 0;
    float bounds[4] = {0, 0, 0, 0};
    float matrix_a = 0, matrix_b = 0, matrix_c = 0, matrix_d = 0;
    float page_width = 0, page_height = 0;
    std::int32_t page_transparency = 0;

    bool operator==(const SourceRasterKey& other) const noexcept;
};
static_assert(sizeof(SourceRasterKey) == 56, "fourteen words");

struct SourceRasterKeyHash {
    std::size_t operator()(const SourceRasterKey& key) const noexcept;
};

// Pixel box of a page rect at `scale` inside a raster of cols x rows: edges rounded outwards to
// whole points before scaling.
cv::Rect pixel_box(const olvan::common::Rect& rect, float scale, int cols, int rows);
// Union of the items' bounds (an invalid running rect takes the next bounds; invalid bounds are
// skipped afterwards).
olvan::common::Rect union_of_bounds(const std::vector<ImageLike>& items);
// Groups of items whose bounds overlap (3 points tolerance), transitively; groups ordered by
// their first item, items in input order.
std::vector<std::vector<ImageLike>> overlap_groups(const std::vector<ImageLike>& items);
// Merges the items' source provenance into an image cut from a shared render.
void apply_image_group_source_provenance(olvan::common::ImageObject& image, const std::vector<ImageLike>& items);
// A BGRA raster with some alpha of 26 or more (rasters without alpha always count).
bool image_pixmap_paints_visible_ink(const cv::Mat& pixmap);
// A BGRA raster with any non-zero alpha (rasters without alpha always count).
bool annotation_pixmap_has_visible_alpha(const cv::Mat& pixmap);
// The object counts as a path the output cannot keep vector: soft mask, blend mode, pattern paint,
// or a blend mode inherited from its forms.
bool is_advanced_path_object(const quarnel::engine::PageObject& object, const InheritedCompositingState& inherited);

class PDFImage {
public:
    using ImageObject = olvan::common::ImageObject;
    using Rect = olvan::common::Rect;

    // ---- Collection --------------------------------------------------------------------------
    // Appends the image-like records of the page's object tree in paint order. `paint_order`
    // is the running counter (every object advances it by one; a form's contents before the form
    // itself). `page_rect` is the page in points; `index` may be null.
    static void get_image_objects(const quarnel::engine::Page& page, unsigned long& paint_order, const Rect& page_rect,
                                  bool skip_paths, const PdfPageObjectIndex* index, std::vector<ImageLike>& out,
                                  bool detect_transparency);
    // Image objects of the page at any depth; -1 for a page that is not loaded.
    static int get_image_count_for_pdf_page(const quarnel::engine::Page* page);
    // The page holds a shading object at any depth.
    static bool is_exist_shading(const quarnel::engine::Page* page);
    // Objects of the page, each form counting itself and its contents.
    static int page_content_layer_count(const quarnel::engine::Page* page);

    // ---- Rasters of single records and the cache ---------------------------------------------
    // One raster per drawable item (at most), in item order.
    static std::vector<ImageObject> render_images(const quarnel::engine::Page& page,
                                                  const std::vector<ImageLike>& items);
    // The item drawn alone: an image at its own resolution (the whole raster), anything else at
    // get_docx_scale x scale_factor pixels per point, cut to its bounds. Empty when not drawable.
    static cv::Mat make_image_pixmap(const quarnel::engine::Page& page, const ImageLike& item, float scale_factor);
    // Fills the cache key; false when the item may not be cached.
    static bool make_source_raster_key(const quarnel::engine::Page& page, const ImageLike& item, SourceRasterKey& key);
    // The image's /ColorSpace names a page colour-space resource.
    static bool image_colorspace_is_page_dependent(const quarnel::engine::ObjRef& image_dict);
    // The image with the item's placement and provenance.
    static ImageObject make_page_image(ImageObject image, const ImageLike& item);
    // Empties the calling thread's cache (one Debug line with its figures).
    static void clear_source_raster_cache();
    // Cache hits since the last clear, and entries held (for checks and benchmarks).
    static std::uint64_t source_raster_reuses();
    static std::size_t source_raster_entries();

    // ---- Renders cut out of the page -------------------------------------------------------
    // The page at get_docx_scale pixels per point, transparent where nothing is painted, without
    // annotations, widgets, text and the `excluded` source ids. Empty on failure (Debug line).
    static cv::Mat make_page_pixmap(const quarnel::engine::Page& page, const std::vector<std::uint32_t>& excluded = {});
    // Crop of a page pixmap; empty (Debug line) when the box is empty or outside.
    static cv::Mat make_roi_pixmap(const cv::Mat& pixmap, const cv::Rect& roi);
    // Image objects cut out of `pixmap` (made at `scale`): each image item on its own (removed
    // from `items`), then, unless `images_only` or not `group_remaining`, overlap groups of the
    // rest (they stay in `items`).
    static std::vector<ImageObject> render_image(const cv::Mat& pixmap, std::vector<ImageLike>& items, float scale,
                                                 bool group_remaining, bool images_only);
    // The renderer for pages where some item composes with transparency or a shading is present:
    // plain images and forms drawn alone (cached), isolated items drawn from a page showing only
    // their branch, the rest cut out of one render of the page without text and without them.
    // On return `items` holds the items that were neither handed off nor drawn alone.
    static std::vector<ImageObject> render_images(const quarnel::engine::Page& page, std::vector<ImageLike>& items,
                                                  bool images_only);
    // One image per overlap group: drawn alone at 2.5 x the pixmap scale when allowed, else cut
    // out of the page rendered without text. `items` is not changed.
    static std::vector<ImageObject> render_images_grouped(const quarnel::engine::Page& page,
                                                          const std::vector<ImageLike>& items, bool use_group_pixmaps);
    // Exactly `items`, drawn into the pixel box of `bounds` at `scale`; empty on failure.
    static cv::Mat make_group_pixmap(const quarnel::engine::Page& page, const std::vector<ImageLike>& items,
                                     const Rect& bounds, float scale);

    // ---- Annotations -------------------------------------------------------------------------
    // Marks (highlights as fills; underline, strike-out, squiggly, line and square as strokes),
    // links (targets resolved through `document.page_index_by_object`; internal targets also
    // noted in `document.link_targets`) and the /Annots indices of annotations to draw.
    static void get_shapes_from_annots(const quarnel::engine::Page& page, std::vector<olvan::common::Stroke>& strokes,
                                       std::vector<olvan::common::Fill>& fills,
                                       std::vector<olvan::common::Hyperlink>& hyperlinks, std::vector<int>& annots,
                                       olvan::common::Document& document);
    // One annotation's normal appearance in a transparent raster at a bounded scale (at most 2.5
    // pixels per point, 32768 pixels a side, 2^26 pixels); `page_box` is its box in page points.
    static cv::Mat make_annot_pixmap(const quarnel::engine::Page& page, int annot_index, const Rect& page_box);
    // Image objects of the drawn annotations, stacked above every page object.
    static std::vector<ImageObject> render_annots(const quarnel::engine::Page& page, const std::vector<int>& annots);
};

}  // namespace quarnel::base
