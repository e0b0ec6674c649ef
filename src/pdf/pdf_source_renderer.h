#pragma once
// Draws a chosen set of source objects of one page, and nothing else, into a transparent BGRA
// bitmap, after proving that the session's document and page are the caller's and that the
// selection can be drawn on its own without changing its look.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <opencv2/core.hpp>

#include "pdf/engine/engine.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::base {

enum class PdfSourceSelectionPolicy : std::uint8_t {
    kRequireContiguous = 0,  // every leaf between the lowest and highest paint order is selected
    kAllowGaps = 1,
};

enum class PdfSourceRenderStatus : std::uint8_t {
    kRendered = 0,
    kDocumentUnavailable = 1,
    kInvalidRequest = 2,
    kPageLoadFailed = 3,
    kIndexUnavailable = 4,
    kUnsupportedSelection = 5,
    kSourceMismatch = 6,
    kEmptyOutput = 7,
    kBitmapFailed = 8,
};

struct PdfSourceRenderRequest {
    std::int32_t page_index = 0;
    std::vector<std::uint32_t> source_ids;           // order and duplicates do not matter
    std::optional<PdfSourceObjectBBox> output_bbox;  // display space; default the selection's union
    float scale = 1.0f;                              // pixels per display unit
    PdfSourceSelectionPolicy selection_policy = PdfSourceSelectionPolicy::kRequireContiguous;
};

struct PdfSourceRenderResult {
    PdfSourceRenderStatus status = PdfSourceRenderStatus::kInvalidRequest;
    std::string failure;
    std::uint64_t resolved_object_count = 0;
    PdfSourceObjectBBox output_bbox;
    PdfSourceObjectBBox pixel_bbox;
    PdfSourceObjectBBox alpha_bbox;
    cv::Mat bitmap;  // 8-bit B, G, R, A (straight alpha)
    bool page_matched = false;
    bool page_cache_hit = false;
    double page_prepare_ms = 0.0;
    double render_ms = 0.0;
    std::uint64_t bitmap_bytes = 0;
};

struct PixelBounds {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

class PdfSourceRenderSession {
public:
    // Opens its own copy of the source document.
    PdfSourceRenderSession(const std::string& path, const std::string& password);
    ~PdfSourceRenderSession();
    PdfSourceRenderSession(const PdfSourceRenderSession&) = delete;
    PdfSourceRenderSession& operator=(const PdfSourceRenderSession&) = delete;

    // `index` is the caller's index of the page.
    PdfSourceRenderResult render(const PdfSourceRenderRequest& request, const PdfPageObjectIndex& index);

    bool is_open() const { return document_.is_open(); }
    std::int32_t page_count() const { return page_count_; }
    const PdfSourceFileFingerprint& file_fingerprint() const { return file_fingerprint_; }

    // ---- building blocks, exposed for their own checks ----
    static bool calculate_pixel_bounds(const PdfSourceObjectBBox& box, float scale, PixelBounds& out);
    // Empty text when every leaf between the lowest and highest selected paint order is selected.
    static std::string validate_contiguous_selection(const PdfPageObjectIndex& index,
                                                     const std::vector<std::uint32_t>& sorted_ids);
    static std::string validate_leaf_graphics_state(const PdfSourceObjectRecord& record);
    static std::string collect_ancestor_forms(const PdfSourceObjectRecord& record, const PdfPageObjectIndex& index,
                                              const std::unordered_set<std::uint32_t>& selected,
                                              std::unordered_set<std::uint32_t>& activation);

private:
    void clear_page_cache_locked();

    quarnel::engine::Document document_;
    quarnel::engine::Page cached_page_;
    std::int32_t cached_page_index_ = -1;
    std::unique_ptr<PdfPageObjectIndex> cached_index_;
    std::int32_t page_count_ = 0;
    PdfSourceFileFingerprint file_fingerprint_;
    std::string open_failure_;
    std::mutex mutex_;
};

}  // namespace quarnel::base
