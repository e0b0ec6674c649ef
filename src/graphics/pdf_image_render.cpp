// Image-like content turned into image objects: single-object rasters with the source-raster
// cache, crops of a page render, overlap groups, isolated branches and group renders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <opencv2/imgproc.hpp>

#include "graphics/cv_utils.h"
#include "graphics/pdf_image.h"
#include "layout/algorithm.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::ImageObject;
using olvan::common::Rect;
using quarnel::utils::QELAlgorithm;
using quarnel::utils::QelCVUtils;

// ---------------------------------------------------------------------------------------------
// Small shared pieces
// ---------------------------------------------------------------------------------------------

bool SourceRasterKey::operator==(const SourceRasterKey& other) const noexcept {
    // Compares raw bytes, not values, so two keys match just when their fields have the same bit
    // patterns: 0.0f and -0.0f count as different. Padding would be compared too, so the struct
    // has to stay free of it.
    return std::memcmp(this, &other, sizeof(SourceRasterKey)) == 0;
}

// Hashes the same bytes that operator== compares, so equal keys land in the same bucket. The key
// is read as fourteen 32-bit words, 56 bytes; a field added to the key needs a larger array here,
// or it would take no part in the hash.
std::size_t SourceRasterKeyHash::operator()(const SourceRasterKey& key) const noexcept {
    std::uint32_t words[14];
    std::memcpy(words, &key, sizeof(words));
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (std::uint32_t w : words) {
        // FNV-1a style mixing, xor first and then multiply, done by word instead of by byte. The
        // product wraps modulo 2^64, which is well defined for unsigned values.
        h ^= static_cast<std::uint64_t>(w);
        h *= 0x100000001b3ull;
    }
    return static_cast<std::size_t>(h);
}

// Turns bounds in points into a pixel box on a canvas of cols by rows. The size comes from the
// bounds widened to whole points, so edges are not shaved off: left 10.4, right 20.2 and scale 2
// give x = 20 and width (21 - 10) * 2 = 22. Width or height can be zero or negative when the box
// lies past the canvas, so callers must test them.
cv::Rect pixel_box(const Rect& r, float s, int cols, int rows) {
    const float fx = std::floor(s * r.left), fy = std::floor(s * r.top);
    const float fw = std::ceil((std::ceil(r.right) - std::floor(r.left)) * s);
    const float fh = std::ceil((std::ceil(r.bottom) - std::floor(r.top)) * s);
    // Converting NaN, infinity or a value beyond the int range to int is undefined. Non-finite
    // input returns an empty box here, and the clamp to 1e9 below keeps the remaining casts within
    // range.
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(fw) || !std::isfinite(fh)) return {};
    const float limit = 1e9f;
    const int x = std::max(0, static_cast<int>(std::clamp(fx, -limit, limit)));
    const int y = std::max(0, static_cast<int>(std::clamp(fy, -limit, limit)));
    const int w = std::min(static_cast<int>(std::clamp(fw, -limit, limit)), cols - x);
    const int h = std::min(static_cast<int>(std::clamp(fh, -limit, limit)), rows - y);
    return {x, y, w, h};
}

Rect union_of_bounds(const std::vector<ImageLike>& items) {
    Rect u;
    for (const ImageLike& item : items) {
        // Until a valid rectangle has been found, the next bounds replace the result outright;
        // after that, invalid bounds are passed over. A list with no valid bounds therefore gives
        // no usable union, and an empty list gives a default Rect.
        if (!u.is_valid()) {
            u = item.bounds;
        } else if (item.bounds.is_valid()) {
            u.left = std::min(u.left, item.bounds.left);
            u.top = std::min(u.top, item.bounds.top);
            u.right = std::max(u.right, item.bounds.right);
            u.bottom = std::max(u.bottom, item.bounds.bottom);
        }
    }
    return u;
}

// Groups items with a union-find over pairwise overlap, so membership is transitive: if A meets B
// and B meets C, the three share a group even when A and C are apart. The pair loop grows with the
// square of the item count.
std::vector<std::vector<ImageLike>> overlap_groups(const std::vector<ImageLike>& items) {
    const std::size_t n = items.size();
    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    auto find = [&](std::size_t i) {
        std::size_t root = i;
        while (parent[root] != root) root = parent[root];
        // Second walk along the same path, pointing the visited nodes straight at the root so that
        // later lookups are short.
        while (parent[i] != root) {
            const std::size_t next = parent[i];
            parent[i] = root;
            i = next;
        }
        return root;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (items[i].bounds.intersect(items[j].bounds, 3.0f)) {
                // Links the two roots, not the items themselves. Linking item i alone would leave
                // the other members of its set behind.
                const std::size_t a = find(i), b = find(j);
                if (a != b) parent[a] = b;
            }
        }
    }
    std::vector<std::vector<ImageLike>> groups;
    std::unordered_map<std::size_t, std::size_t> group_of_root;
    for (std::size_t i = 0; i < n; ++i) {
        // The current group count is offered as the index and kept just when the root is new;
        // otherwise `it` holds the earlier index. Groups thus come out in order of their first
        // member, and members in input order: if items 0 and 2 overlap, the result is {0, 2}, {1}.
        const auto [it, added] = group_of_root.emplace(find(i), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(items[i]);
    }
    return groups;
}

// Merges the origin data of several items into one image. Ids and paint range are rebuilt from
// nothing, but source_kind_bits and provenance_status are added to, so the image should arrive
// without stale bits in them. Bit 8 marks the image as a shared crop, and make_page_image tests
// that bit.
void apply_image_group_source_provenance(ImageObject& image, const std::vector<ImageLike>& items) {
    image.source_kind_bits |= 8;
    image.source_ids.clear();
    image.single_source = false;
    image.min_paint_order = -1;
    image.max_paint_order = -1;
    // The paint range counts as known when there is at least one item and no item lacks a valid
    // order. An empty list therefore ends with has_paint_order false and both limits at -1.
    bool order_valid = !items.empty();
    for (const ImageLike& item : items) {
        image.source_kind_bits |= static_cast<std::int32_t>(item.source_kind);
        image.provenance_status |= static_cast<std::int32_t>(item.provenance_issues);
        if (!item.record_matched) image.provenance_status |= olvan::common::kProvenanceNoRecord;
        // Zero means the item has no source id, so it is not listed.
        if (item.source_id != 0) image.source_ids.push_back(item.source_id);
        if (item.source_order_valid) {
            // -1 stands for "no range yet", so the first item with a valid order seeds both ends.
            if (image.min_paint_order == -1) {
                image.min_paint_order = item.source_order_first;
                image.max_paint_order = item.source_order_last;
            } else {
                // The comparison is unsigned, so a stored value with its top bit set ranks as a
                // very large order, not as a negative one. Compared with 5, a stored -2 counts as
                // 4294967294 and the minimum stays 5.
                image.min_paint_order =
                    static_cast<std::int32_t>(std::min(static_cast<std::uint32_t>(image.min_paint_order),
                                                       static_cast<std::uint32_t>(item.source_order_first)));
                image.max_paint_order =
                    static_cast<std::int32_t>(std::max(static_cast<std::uint32_t>(image.max_paint_order),
                                                       static_cast<std::uint32_t>(item.source_order_last)));
            }
        } else {
            order_valid = false;
        }
    }
    // One item without an order voids the range for the whole image, since a partial range would
    // look complete to a reader.
    if (!order_valid) {
        image.min_paint_order = -1;
        image.max_paint_order = -1;
    }
    image.has_paint_order = order_valid;
    // Sorting comes first because adjacent_find and unique see neighbours only. Duplicates must be
    // looked for before they are erased: ids {7, 3, 7} become {3, 7}, status bit 4 is set, and the
    // provenance below is then not exact.
    std::sort(image.source_ids.begin(), image.source_ids.end());
    if (std::adjacent_find(image.source_ids.begin(), image.source_ids.end()) != image.source_ids.end()) {
        image.provenance_status |= 4;
    }
    image.source_ids.erase(std::unique(image.source_ids.begin(), image.source_ids.end()), image.source_ids.end());
    // Has to come last, since the loop and the duplicate check above can both still add status
    // bits.
    image.provenance_exact = !image.source_ids.empty() && image.provenance_status == 0;
}

// Decides whether a raster is worth keeping. A pixmap with fewer than four channels has no alpha
// and counts as visible without a look at its pixels.
bool image_pixmap_paints_visible_ink(const cv::Mat& pixmap) {
    if (pixmap.empty()) return false;
    if (pixmap.channels() < 4) return true;
    double max_alpha = 0.0;
    cv::Mat alpha;
    cv::extractChannel(pixmap, alpha, 3);
    cv::minMaxLoc(alpha, nullptr, &max_alpha);
    // A tenth of full alpha: a raster whose strongest pixel has alpha 25 is dropped, one with a
    // single pixel at 26 is kept.
    return max_alpha >= 25.5;
}

// A looser test than image_pixmap_paints_visible_ink: a single pixel with alpha 1 is enough, so
// faint marks still count.
bool annotation_pixmap_has_visible_alpha(const cv::Mat& pixmap) {
    if (pixmap.empty()) return false;
    if (pixmap.channels() < 4) return true;
    cv::Mat alpha;
    cv::extractChannel(pixmap, alpha, 3);
    return cv::countNonZero(alpha) > 0;
}

namespace {

constexpr double kMaxOwnResolutionPixels = 67108864.0;

// The pixmap scale of page crops: about one pixel per point, less for very large pages.
float pixmap_scale(const eng::Page& page) {
    // The page render carries no scale of its own, so code that cuts boxes from make_page_pixmap
    // must compute them with this same value. Otherwise the crops would land on the wrong part of
    // the page.
    const auto& g = page.geometry();
    return QELAlgorithm::get_docx_scale(static_cast<float>(g.width), static_cast<float>(g.height));
}

// An owning 8-bit BGRA matrix of a transparent render; empty on failure.
cv::Mat render_transparent(const eng::Page& page, eng::RenderOptions options) {
    // These four settings override whatever the caller passed. The options come in by value, so
    // the caller's copy is unchanged.
    options.format = eng::PixelFormat::BGRA;
    options.transparent = true;
    options.annotations = false;
    options.widgets = false;
    eng::Raster raster;
    try {
        raster = page.render(options);
    } catch (const std::exception&) {
        return {};
    }
    // Callers extract channel 3 and rely on the requested size, so a raster of another shape is
    // treated as a failed render.
    if (raster.empty() || raster.channels != 4 || raster.width != options.width || raster.height != options.height) {
        return {};
    }
    // The raster is a local that ends with this function; the clone gives the result pixel memory
    // of its own.
    return raster_as_mat(raster).clone();
}

// Page space -> pixels of a box: scale, then move the box's corner to the origin.
eng::Matrix box_matrix(double scale, double x, double y) { return eng::Matrix{scale, 0, 0, scale, -x, -y}; }

// Looks at the page object's own kind, not at the item's kind field. An item without an object
// counts as no image, which sends it to the grouped part of render_image.
bool is_image_object(const ImageLike& item) {
    return item.object != nullptr && item.object->kind == eng::ObjectKind::Image;
}

// Copies the pixels and their shape only. Placement and provenance stay at their defaults until
// make_page_image or image_of_crop fills them in.
ImageObject image_from_mat(const cv::Mat& mat) {
    ImageObject image;
    image.pixel_width = mat.cols;
    image.pixel_height = mat.rows;
    image.channels = mat.channels();
    image.pixel_layout = mat.channels() == 1 ? 0 : (mat.channels() == 3 ? 1 : 2);
    // The assign below copies one unbroken range of bytes. A matrix with gaps between its rows is
    // cloned first, which packs them; a packed 100 by 50 BGRA raster gives 20000 bytes.
    const cv::Mat continuous = mat.isContinuous() ? mat : mat.clone();
    image.pixels.assign(continuous.data, continuous.data + continuous.total() * continuous.elemSize());
    return image;
}

// The image object of a crop shared by several items: placement and merged provenance.
ImageObject image_of_crop(const cv::Mat& crop, const std::vector<ImageLike>& items) {
    ImageObject image = image_from_mat(crop);
    image.rect = union_of_bounds(items);
    // Starts at the largest value so the first item replaces it; the crop ends up with the lowest
    // paint order among its items. With no items the order is reported as -1 instead of this start
    // value.
    std::uint64_t order = std::numeric_limits<std::uint64_t>::max();
    for (const ImageLike& item : items) {
        order = std::min(order, item.paint_order);
        // One path or one isolated item is enough to mark the whole crop, because its pixels are
        // mixed in with the others.
        if (item.kind == kImageLikePath) image.from_vector_source = true;
        if (item.isolate) image.has_transparency = true;
    }
    image.source_paint_order = items.empty() ? -1 : static_cast<std::int32_t>(order);
    apply_image_group_source_provenance(image, items);
    return image;
}

// ---- the thread's cache of image rasters ----
struct SourceRasterEntry {
    ImageObject image;
    // False for an image that was drawn and came out blank. Such an entry is kept without pixels,
    // so a repeat of the picture is skipped without drawing it again.
    bool visible = false;
    // Starts at 2 and goes up by one for each hit that hands out the picture; render_images passes
    // it on when it asks for a spill.
    std::uint64_t copies = 2;
    // Bytes of pixels it held in memory when it was made (counted in the cache's `resident`).
    std::uint64_t resident = 0;
    // Used again since the cache last passed over it.
    bool reused = false;
};

// Bytes of pixels the cache keeps in memory before it lets go of its oldest entries: a long
// document of pictures that each appear once would otherwise keep every one of them. A raster
// large enough to count is spilled to a file as soon as it is made (it is not counted), and an
// entry used again since it was last passed over stays for another round (a logo on every page).
constexpr std::uint64_t kCacheResidentBytes = 4u << 20;

// `entries` and `order` must change together: a key enters `order` when its entry is first made
// and leaves it when the entry is dropped. `resident` is the sum of the entries' own `resident`
// values, not of their present size.
struct SourceRasterCache {
    std::unordered_map<SourceRasterKey, SourceRasterEntry, SourceRasterKeyHash> entries;
    // The keys in the order their entries were made, and the bytes those entries held in memory
    // when they were made.
    std::deque<SourceRasterKey> order;
    std::uint64_t resident = 0;
    // Counts hits on blank entries as well as on visible ones.
    std::uint64_t reuses = 0;
    // The document the entries came from: object numbers mean nothing in another document.
    std::uint64_t document = 0;
};

// Each thread has its own cache, so no locking is needed here. It also means that clearing or
// counting reaches just the calling thread's entries.
SourceRasterCache& raster_cache() {
    thread_local SourceRasterCache cache;
    return cache;
}

// Keeps the cache to the current document; a new document's images start an empty cache.
void bind_cache_to_document(SourceRasterCache& cache) {
    const std::uint64_t serial = PDFManager::get_document_serial();
    if (cache.document == serial) return;
    // Acts on this same thread's cache, so the object behind `cache` is the one emptied. The keys
    // hold object numbers, so leaving old entries in place could return a picture from the
    // previous document.
    if (!cache.entries.empty()) PDFImage::clear_source_raster_cache();
    cache.document = serial;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single-object rasters and the cache
// ---------------------------------------------------------------------------------------------

bool PDFImage::image_colorspace_is_page_dependent(const eng::ObjRef& image_dict) {
    // Tells whether the image's colours depend on the resources of the page that shows it. A
    // direct name outside the four listed, such as /CS0, has to be looked up there and can mean
    // something else on another page. An array, an indirect reference or a missing entry gives
    // false.
    if (image_dict.is_null()) return false;
    const eng::ObjRef cs = image_dict.get("ColorSpace");
    if (cs.is_null() || cs.is_indirect() || cs.kind() != eng::ObjKind::Name) return false;
    const std::string name = cs.as_name();
    return name != "DeviceRGB" && name != "DeviceGray" && name != "DeviceCMYK" && name != "Pattern";
}

// Builds the cache key, or returns false and leaves `key` alone when the raster must not be
// shared: no object number, invalid bounds, no open document or page-dependent colours. The key
// holds placement as well as identity, so the same logo at the same spot on two pages of equal
// size matches, while one shifted by a point does not.
bool PDFImage::make_source_raster_key(const eng::Page& page, const ImageLike& item, SourceRasterKey& key) {
    if (item.object == nullptr || item.kind != kImageLikeImage || !item.bounds.is_valid()) return false;
    const eng::PageObject& o = *item.object;
    if (o.kind != eng::ObjectKind::Image || o.image_object_number <= 0) return false;
    const eng::Document* doc = PDFManager::get_document();
    if (doc == nullptr) return false;
    if (image_colorspace_is_page_dependent(doc->object(o.image_object_number))) return false;
    // The comparison covers the whole struct, so a new field needs a definite value here or by
    // default; otherwise equal pictures would stop matching.
    SourceRasterKey k;
    k.stream_objnum = static_cast<std::uint32_t>(o.image_object_number);
    k.image_width = item.image_width;
    k.image_height = item.image_height;
    k.bounds[0] = item.bounds.left;
    k.bounds[1] = item.bounds.top;
    k.bounds[2] = item.bounds.right;
    k.bounds[3] = item.bounds.bottom;
    // Just the four linear parts of the matrix go in, as the bounds above already fix the
    // position.
    k.matrix_a = static_cast<float>(item.matrix.a);
    k.matrix_b = static_cast<float>(item.matrix.b);
    k.matrix_c = static_cast<float>(item.matrix.c);
    k.matrix_d = static_cast<float>(item.matrix.d);
    k.page_width = static_cast<float>(page.geometry().width);
    k.page_height = static_cast<float>(page.geometry().height);
    const eng::PageObjects& objects = page.objects();
    // Packs two flags into 0 to 3: a page group adds 1 and an isolated one adds 2, so a page with
    // an isolated group gives 3.
    k.page_transparency = (objects.page_group ? 1 : 0) + 2 * (objects.page_group_isolated ? 1 : 0);
    key = k;
    return true;
}

// Draws one item by itself on a transparent background. Images with a known pixel size take the
// first route, at their own resolution; other items, and images too long for that route, are cut
// from a virtual page canvas. Returns BGR if the first route finds full opacity, BGRA otherwise,
// and an empty matrix on failure.
cv::Mat PDFImage::make_image_pixmap(const eng::Page& page, const ImageLike& item, float scale_factor) {
    if (!page.is_loaded() || item.object == nullptr) return {};
    const float W = static_cast<float>(page.geometry().width);
    const float H = static_cast<float>(page.geometry().height);
    const Rect& b = item.bounds;
    eng::RenderOptions opt;
    opt.only_sources = {item.object->source_id};
    // The larger of the two ratios is used, so neither direction loses pixels: 400 by 100 pixels
    // shown at 100 by 50 points gives ratios 4 and 2, and a raster of 400 by 200.
    if (item.kind == kImageLikeImage && item.image_width > 0 && item.image_height > 0 && b.is_valid()) {
        // Own resolution: the image's pixels per point.
        float ratio = std::max(item.image_width / b.width(), item.image_height / b.height());
        // A huge image shown small is drawn at most 2^26 pixels large (256 MiB of BGRA).
        const double area = static_cast<double>(b.width()) * b.height() * ratio * ratio;
        // Area grows with the square of the ratio, hence the root. A 20000 by 20000 image shown at
        // 100 by 100 points has ratio 200 and area 4e8; the factor 0.4096 brings the ratio to
        // 81.92 and the raster to about 8192 by 8192.
        if (area > kMaxOwnResolutionPixels) ratio *= static_cast<float>(std::sqrt(kMaxOwnResolutionPixels / area));
        const float cw = std::ceil(W * ratio), ch = std::ceil(H * ratio);
        const float rw = std::ceil(b.width() * ratio), rh = std::ceil(b.height() * ratio);
        // The cap above limits the area, not the sides, so a long thin picture can still exceed
        // 32768 pixels one way. It then falls through to the page-scale route below.
        if (std::isfinite(ratio) && cw > 0 && ch > 0 && rw >= 1 && rh >= 1 && rw <= 32768 && rh <= 32768) {
            opt.width = static_cast<int>(rw);
            opt.height = static_cast<int>(rh);
            // The offset is not rounded, so the corner of the bounds falls exactly on the raster's
            // origin. The page-scale route below uses a whole-pixel box instead.
            opt.page_to_pixels = box_matrix(ratio, ratio * b.left, ratio * b.top);
            cv::Mat mat = render_transparent(page, opt);
            // A failed render ends here; the second route is not tried.
            if (mat.empty()) return {};
            cv::Mat alpha;
            cv::extractChannel(mat, alpha, 3);
            double min_alpha = 0.0;
            cv::minMaxLoc(alpha, &min_alpha, nullptr);
            // A single pixel that is not fully opaque keeps the alpha channel. Otherwise alpha
            // carries nothing and three channels save a quarter of the memory.
            if (min_alpha < 255.0) return mat;
            cv::Mat bgr;
            cv::cvtColor(mat, bgr, cv::COLOR_BGRA2BGR);
            return bgr;
        }
    }
    // Page canvas at the crop scale times `scale_factor`, cut to the item's bounds. Only the cut
    // region is drawn; the result is the same as cutting a whole-page drawing.
    const float s = QELAlgorithm::get_docx_scale(W, H) * scale_factor;
    const float cw = std::ceil(W * s), ch = std::ceil(H * s);
    // Written as a negated condition so that NaN, for which every comparison is false, is rejected
    // too.
    if (!(cw > 0 && ch > 0 && cw < 1e6f && ch < 1e6f)) return {};
    const cv::Rect box = pixel_box(b, s, static_cast<int>(cw), static_cast<int>(ch));
    if (box.width < 1 || box.height < 1) return {};
    opt.width = box.width;
    opt.height = box.height;
    opt.page_to_pixels = box_matrix(s, box.x, box.y);
    return render_transparent(page, opt);
}

// Works on its own copy of the raster, so a cached picture can serve many placements without one
// item's position or provenance reaching the next.
ImageObject PDFImage::make_page_image(ImageObject image, const ImageLike& item) {
    image.rect = item.bounds;
    image.source_paint_order = static_cast<std::int32_t>(item.paint_order);
    image.from_vector_source = item.kind == kImageLikePath;
    image.has_transparency = item.isolate;
    // Must be read before the item's kind bits are added on the next line, so that it reflects
    // just a mark the image already carried.
    image.single_source = (image.source_kind_bits & 8) == 0;
    image.source_kind_bits |= static_cast<std::int32_t>(item.source_kind);
    // Assigns where the group version adds, so status bits the image came with are dropped. The
    // missing-record bit and the exactness test below depend on this order.
    image.provenance_status = static_cast<std::int32_t>(item.provenance_issues);
    // Without an id the list stays as it came, which is empty for rasters from image_from_mat, and
    // provenance_exact then ends up false.
    if (item.source_id != 0) image.source_ids = {item.source_id};
    if (!item.record_matched) image.provenance_status |= olvan::common::kProvenanceNoRecord;
    image.provenance_exact = image.provenance_status == 0 && !image.source_ids.empty();
    image.min_paint_order = item.source_order_first;
    image.max_paint_order = item.source_order_last;
    image.has_paint_order = item.source_order_valid;
    return image;
}

// Draws items one by one, reusing cached rasters where a key can be made. Items that fail to
// render or come out blank give no image, so the result can be shorter than the input and must not
// be matched to it by index.
std::vector<ImageObject> PDFImage::render_images(const eng::Page& page, const std::vector<ImageLike>& items) {
    std::vector<ImageObject> out;
    if (!page.is_loaded()) return out;
    SourceRasterCache& cache = raster_cache();
    bind_cache_to_document(cache);
    for (const ImageLike& item : items) {
        const bool own_resolution =
            item.kind == kImageLikeImage && item.image_width > 0 && item.image_height > 0 && item.bounds.is_valid();
        SourceRasterKey key;
        bool store = false;
        // Items without a key are still drawn below, just not stored.
        if (own_resolution && make_source_raster_key(page, item, key)) {
            const auto it = cache.entries.find(key);
            if (it != cache.entries.end()) {
                ++cache.reuses;
                SourceRasterEntry& entry = it->second;
                entry.reused = true;
                if (entry.visible) {
                    ++entry.copies;
                    // Runs before the copy is taken, so the image handed out is in the same state,
                    // in memory or spilled, as the entry.
                    QelCVUtils::spill_image_object_data(entry.image, entry.copies);
                    out.push_back(make_page_image(entry.image, item));
                }
                continue;
            }
            store = true;
        }
        cv::Mat pixmap = make_image_pixmap(page, item, 2.5f);
        // A failed render is not stored, so the same picture is tried again when it next appears.
        if (pixmap.empty()) continue;
        // Rasters of other kinds are already cut to the bounds by make_image_pixmap.
        const bool visible = image_pixmap_paints_visible_ink(pixmap);
        if (store) {
            SourceRasterEntry entry;
            entry.visible = visible;
            entry.copies = 2;
            // A blank raster is stored as well, but with no pixels, so it adds nothing to the
            // resident count.
            if (visible) {
                entry.image = image_from_mat(pixmap);
                QelCVUtils::spill_image_object_data(entry.image, 2);
                out.push_back(make_page_image(entry.image, item));
            }
            // Measured after the spill and before the entry is moved into the map; after the move
            // its pixels would no longer be here to count.
            entry.resident = entry.image.is_spilled ? 0 : entry.image.pixels.size();
            cache.resident += entry.resident;
            const auto [made, fresh] = cache.entries.insert_or_assign(key, std::move(entry));
            (void)made;
            if (fresh) cache.order.push_back(key);
            // An entry let go is drawn again when its picture comes back, to the same pixels.
            while (cache.resident > kCacheResidentBytes && cache.order.size() > 1) {
                // Second-chance eviction from the front of the queue. A reused entry loses its
                // mark and goes to the back: with A (reused), B, C the queue becomes B, C, A and B
                // is let go. Each pass clears a mark or removes a key, so the loop ends, and one
                // entry stays even when it alone is over the limit.
                const auto oldest = cache.entries.find(cache.order.front());
                cache.order.pop_front();
                if (oldest == cache.entries.end()) continue;
                if (oldest->second.reused) {
                    oldest->second.reused = false;
                    cache.order.push_back(oldest->first);
                    continue;
                }
                // Takes off the amount counted at creation, even if the picture was spilled since.
                // The min keeps the unsigned total from wrapping below zero.
                cache.resident -= std::min(cache.resident, oldest->second.resident);
                // Done before the erase, because afterwards the iterator and the image it refers
                // to are gone.
                QelCVUtils::clear_image_object_data(oldest->second.image);
                cache.entries.erase(oldest);
            }
        } else if (visible) {
            out.push_back(make_page_image(image_from_mat(pixmap), item));
        }
    }
    return out;
}

// Releases the calling thread's entries and resets its counters. The document serial stays as it
// is; bind_cache_to_document updates it after calling this.
void PDFImage::clear_source_raster_cache() {
    SourceRasterCache& cache = raster_cache();
    std::uint64_t resident = 0, spilled = 0;
    // Looks at the images as they are now, so the logged figures include pictures spilled after
    // creation and can differ from `cache.resident`.
    for (auto& [key, entry] : cache.entries) {
        if (entry.image.is_spilled) {
            ++spilled;
        } else {
            resident += entry.image.pixels.size();
        }
        QelCVUtils::clear_image_object_data(entry.image);
    }
    log_debug("Source raster cache released. entries={}, reused={}, spilled={}, resident_bytes={}",
              cache.entries.size(), cache.reuses, spilled, resident);
    // Emptied after the log line, which still reads the entry and reuse counts.
    cache.entries.clear();
    cache.order.clear();
    cache.resident = 0;
    cache.reuses = 0;
}

// Hits on this thread since its cache was last cleared.
std::uint64_t PDFImage::source_raster_reuses() { return raster_cache().reuses; }
std::size_t PDFImage::source_raster_entries() { return raster_cache().entries.size(); }

// ---------------------------------------------------------------------------------------------
// Crops of a page render
// ---------------------------------------------------------------------------------------------

cv::Mat PDFImage::make_page_pixmap(const eng::Page& page, const std::vector<std::uint32_t>& excluded) {
    cv::Mat out;
    if (page.is_loaded()) {
        const float s = pixmap_scale(page);
        const float fw = std::ceil(static_cast<float>(page.geometry().width) * s);
        const float fh = std::ceil(static_cast<float>(page.geometry().height) * s);
        // The upper limit keeps the casts to int in range, and NaN fails these tests as well. In
        // that case `out` stays empty and is logged below.
        if (fw > 0 && fh > 0 && fw < 1e6f && fh < 1e6f) {
            eng::RenderOptions opt;
            opt.width = static_cast<int>(fw);
            opt.height = static_cast<int>(fh);
            // Pure scaling with no offset, so a box from pixel_box at the same scale can be used
            // directly as a region of this render.
            opt.page_to_pixels = eng::Matrix::scale(s, s);
            // The page's text is extracted before its pictures; crops must not show it again.
            opt.exclude_kinds = 1u << static_cast<unsigned>(eng::ObjectKind::Text);
            // Sources already drawn alone are left out, so they do not show up a second time
            // inside the crops of their neighbours.
            opt.exclude_sources = excluded;
            out = render_transparent(page, opt);
        }
    }
    if (out.empty()) log_debug("bitmap buffer is null.");
    return out;
}

cv::Mat PDFImage::make_roi_pixmap(const cv::Mat& pixmap, const cv::Rect& roi) {
    if (pixmap.empty()) return {};
    // Clips the region to the pixmap on all four sides: x = -5 with width 20 becomes x = 0 with
    // width 15.
    const int x1 = std::max(roi.x, 0), y1 = std::max(roi.y, 0);
    const int w1 = std::min(roi.x + roi.width, pixmap.cols) - x1;
    const int h1 = std::min(roi.y + roi.height, pixmap.rows) - y1;
    if (roi.width <= 0 || roi.height <= 0 || w1 <= 0 || h1 <= 0) {
        log_debug("Invalid/empty ROI for pixmap crop. roi=[{}, {}, {}, {}], bounds=[{}, {}, {}, {}]", roi.x, roi.y,
                  roi.width, roi.height, 0, 0, pixmap.cols, pixmap.rows);
        return {};
    }
    // The clone packs the rows and lets the crop outlive the page render without keeping that
    // large buffer in memory.
    return pixmap(cv::Rect(x1, y1, w1, h1)).clone();
}

// Cuts images one by one and, if asked, the other items by overlap group. `scale` must be the one
// `pixmap` was drawn at. On return `items` holds just the non-image items, and they stay there
// even when their groups were cut.
std::vector<ImageObject> PDFImage::render_image(const cv::Mat& pixmap, std::vector<ImageLike>& items, float scale,
                                                bool group_remaining, bool images_only) {
    std::vector<ImageObject> out;
    std::vector<ImageLike> rest;
    rest.reserve(items.size());
    for (ImageLike& item : items) {
        if (!is_image_object(item)) {
            rest.push_back(std::move(item));
            continue;
        }
        const cv::Mat crop = make_roi_pixmap(pixmap, pixel_box(item.bounds, scale, pixmap.cols, pixmap.rows));
        if (!crop.empty()) out.push_back(image_of_crop(crop, {item}));
    }
    // The loop moved the non-image items out of `items`, so the list has to be replaced before the
    // grouping below reads it.
    items = std::move(rest);
    if (images_only || !group_remaining || items.empty()) return out;
    for (const std::vector<ImageLike>& group : overlap_groups(items)) {
        const Rect u = union_of_bounds(group);
        // One crop covers the union of the group, so overlapping drawings come out as one picture
        // and not as several that repeat each other's pixels.
        const cv::Mat crop = make_roi_pixmap(pixmap, pixel_box(u, scale, pixmap.cols, pixmap.rows));
        if (!crop.empty()) out.push_back(image_of_crop(crop, group));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Transparency-aware rendering
// ---------------------------------------------------------------------------------------------

std::vector<ImageObject> PDFImage::render_images(const eng::Page& page, std::vector<ImageLike>& items,
                                                 bool images_only) {
    // Works in three passes: items that can be drawn by themselves go through the cache, isolated
    // items get their own render, and what is left is cut from one shared page render. `items` is
    // consumed along the way.
    std::vector<ImageObject> out;
    if (!page.is_loaded()) return out;
    const float s = pixmap_scale(page);

    // Plain images and whole transparency groups are drawn alone (and cached).
    std::vector<ImageLike> handed_off, kept;
    for (ImageLike& item : items) {
        // A blended image is held back from the cached route, since its look depends on what lies
        // beneath it.
        if (item.kind == kImageLikeForm || (item.kind == kImageLikeImage && !item.blended)) {
            handed_off.push_back(std::move(item));
        } else {
            kept.push_back(std::move(item));
        }
    }
    items = std::move(kept);
    // The cast to const selects the caching overload above, not this function.
    out = render_images(page, static_cast<const std::vector<ImageLike>&>(handed_off));

    // Items that compose with transparency: a page render that shows only the item's branch, so
    // it is composited through its forms' groups onto a transparent background.
    std::vector<std::uint32_t> alone_ids;
    // There is no increment in the header: after an erase the next item has moved into position i,
    // so i advances just when an item stays.
    for (std::size_t i = 0; i < items.size();) {
        const ImageLike& item = items[i];
        if (!item.isolate || item.object == nullptr) {
            ++i;
            continue;
        }
        const float fw = std::ceil(static_cast<float>(page.geometry().width) * s);
        const float fh = std::ceil(static_cast<float>(page.geometry().height) * s);
        cv::Mat crop;
        if (fw > 0 && fh > 0 && fw < 1e6f && fh < 1e6f) {
            const cv::Rect box = pixel_box(item.bounds, s, static_cast<int>(fw), static_cast<int>(fh));
            if (box.width > 0 && box.height > 0) {
                eng::RenderOptions opt;
                opt.width = box.width;
                opt.height = box.height;
                opt.page_to_pixels = box_matrix(s, box.x, box.y);
                opt.only_sources = {item.object->source_id};
                crop = render_transparent(page, opt);
            } else {
                log_debug("Invalid/empty ROI for pixmap crop. roi=[{}, {}, {}, {}], bounds=[{}, {}, {}, {}]", box.x,
                          box.y, box.width, box.height, 0, 0, static_cast<int>(fw), static_cast<int>(fh));
            }
        }
        // A failed crop leaves the item in the list and its id out of alone_ids, so it is still
        // drawn in the shared render below.
        if (crop.empty()) {
            ++i;
            continue;
        }
        // The crop and the id are taken before the erase, since `item` refers into the vector that
        // the erase shifts.
        out.push_back(image_of_crop(crop, {item}));
        alone_ids.push_back(item.object->source_id);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Saves a full page render when nothing is left to cut.
    if (items.empty()) return out;

    // The rest: one render of the page without its text and without the items drawn alone.
    const cv::Mat pixmap = make_page_pixmap(page, alone_ids);
    // `s` matches the scale inside make_page_pixmap, as both come from pixmap_scale. If that
    // render failed, the crops are empty and no images are added.
    std::vector<ImageObject> rest = render_image(pixmap, items, s, true, images_only);
    for (ImageObject& image : rest) out.push_back(std::move(image));
    return out;
}

// Draws the given items together, and nothing else from the page, into a box around `bounds`. An
// empty matrix means bad input, a box off the page or a failed render.
cv::Mat PDFImage::make_group_pixmap(const eng::Page& page, const std::vector<ImageLike>& items, const Rect& bounds,
                                    float scale) {
    if (!page.is_loaded() || items.empty() || !bounds.is_valid() || !(scale > 0.0f)) return {};
    const float fw = std::ceil(static_cast<float>(page.geometry().width) * scale);
    const float fh = std::ceil(static_cast<float>(page.geometry().height) * scale);
    if (!(fw > 0 && fh > 0 && fw < 1e6f && fh < 1e6f)) return {};
    const cv::Rect box = pixel_box(bounds, scale, static_cast<int>(fw), static_cast<int>(fh));
    if (box.width <= 0 || box.height <= 0) return {};
    eng::RenderOptions opt;
    opt.width = box.width;
    opt.height = box.height;
    opt.page_to_pixels = box_matrix(scale, box.x, box.y);
    for (const ImageLike& item : items) {
        if (item.object != nullptr) opt.only_sources.push_back(item.object->source_id);
    }
    // make_page_pixmap leaves this list empty to draw the whole page, so going on without ids
    // would show unrelated content.
    if (opt.only_sources.empty()) return {};
    return render_transparent(page, opt);
}

// Makes one image per overlap group, either from a sharper render of the group alone or by cutting
// a shared page render. Groups that yield no pixels are left out.
std::vector<ImageObject> PDFImage::render_images_grouped(const eng::Page& page, const std::vector<ImageLike>& items,
                                                         bool use_group_pixmaps) {
    std::vector<ImageObject> out;
    if (!page.is_loaded() || items.empty()) return out;
    const float s = pixmap_scale(page);
    const float gs = 2.5f * s;
    std::vector<std::vector<ImageLike>> groups = overlap_groups(items);

    bool group_renders = false;
    if (use_group_pixmaps) {
        const float pw = std::ceil(static_cast<float>(page.geometry().width) * gs);
        const float ph = std::ceil(static_cast<float>(page.geometry().height) * gs);
        const double page_pixels = static_cast<double>(pw) * static_cast<double>(ph);
        if (page_pixels > 0.0) {
            // Group renders are used while their total area is no more than one page at the same
            // scale. A 600 by 800 point page at gs = 2.5 has 3,000,000 pixels; two groups of 300
            // by 400 points need 750,000 each, so they are drawn separately.
            group_renders = true;
            double total = 0.0;
            for (const auto& group : groups) {
                const Rect u = union_of_bounds(group);
                if (!u.is_valid()) continue;
                total += static_cast<double>(std::ceil(u.width() * gs)) * std::ceil(u.height() * gs);
                if (total > page_pixels) {
                    // The choice is made for the whole page: once the sum passes the page's area,
                    // every group is cut from the page render.
                    group_renders = false;
                    break;
                }
            }
        }
    }

    cv::Mat page_pixmap;
    bool page_pixmap_made = false;
    for (std::vector<ImageLike>& group : groups) {
        const Rect u = union_of_bounds(group);
        // Puts the ids into paint order before make_group_pixmap collects them; items with equal
        // order keep their input order.
        std::stable_sort(group.begin(), group.end(),
                         [](const ImageLike& a, const ImageLike& b) { return a.paint_order < b.paint_order; });
        cv::Mat image;
        const bool any_blended = std::any_of(group.begin(), group.end(), [](const ImageLike& i) { return i.blended; });
        // Blended items need the content beneath them, which a render of the group alone leaves
        // out, so such groups use the page crop.
        if (group_renders && !any_blended) {
            cv::Mat g = make_group_pixmap(page, group, u, gs);
            // A blank or failed group render leaves `image` empty, and the page crop below takes
            // over.
            if (image_pixmap_paints_visible_ink(g)) image = std::move(g);
        }
        if (image.empty()) {
            // The page render is made on first need and shared by later groups. The separate flag
            // keeps a failed render, which is also empty, from being repeated for each group.
            if (!page_pixmap_made) {
                page_pixmap = make_page_pixmap(page);
                page_pixmap_made = true;
            }
            if (page_pixmap.empty()) continue;
            // Uses `s`, not `gs`, because the page render was made at pixmap_scale; these crops
            // have 2.5 times fewer pixels per side than a group render.
            image = make_roi_pixmap(page_pixmap, pixel_box(u, s, page_pixmap.cols, page_pixmap.rows));
        }
        if (image.empty()) continue;
        out.push_back(image_of_crop(image, group));
    }
    return out;
}

}  // namespace quarnel::base
