// OCR line registries and the OCR span-list operations built on line keys.

#include "conversion/ocr_line_registry.h"

#include <cmath>
#include <mutex>

namespace quarnel::common {

using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

// Guards the outer maps of all four registries, not the contents of the per-converter maps handed
// out: threads that fill the same map must be ordered by their callers.
std::mutex ocr_source_line_ink_registry_mutex;

// The converter's address is only a key and is not dereferenced. Its entries must be released
// before the address can be reused, or a new converter would inherit old lines.
template <class Map>
using Registry = std::unordered_map<const Converter*, std::shared_ptr<Map>>;

Registry<OcrLineAxisMap> ocr_source_line_axis_registry;
Registry<OcrLineExtentMap> ocr_source_line_normal_extent_registry;
Registry<OcrLineRectMap> ocr_source_line_ink_registry;
Registry<OcrLineExtentMap> ocr_source_line_ink_normal_extent_registry;

template <class Map>
std::shared_ptr<Map> lookup(Registry<Map>& registry, const Converter* converter) {
    std::lock_guard<std::mutex> lock(ocr_source_line_ink_registry_mutex);
    // A first lookup inserts a null pointer here and fills it under the same lock, so simultaneous
    // first calls for one converter get the same map.
    std::shared_ptr<Map>& entry = registry[converter];
    if (!entry) {
        entry = std::make_shared<Map>();
        entry->max_load_factor(1.0f);
    }
    return entry;
}

// A no-break space (0xA0) counts as visible here, so it takes part in the duplicate comparison.
bool is_visible(int32_t cp) { return cp != 0 && cp != 0x09 && cp != 0x0A && cp != 0x0D && cp != 0x20 && cp != 0x3000; }

}  // namespace

std::shared_ptr<OcrLineAxisMap> get_ocr_source_line_axes(const Converter* converter) {
    return lookup(ocr_source_line_axis_registry, converter);
}

std::shared_ptr<OcrLineExtentMap> get_ocr_source_line_normal_extents(const Converter* converter) {
    return lookup(ocr_source_line_normal_extent_registry, converter);
}

std::shared_ptr<OcrLineRectMap> get_ocr_source_line_ink_rects(const Converter* converter) {
    return lookup(ocr_source_line_ink_registry, converter);
}

std::shared_ptr<OcrLineExtentMap> get_ocr_source_line_ink_normal_extents(const Converter* converter) {
    return lookup(ocr_source_line_ink_normal_extent_registry, converter);
}

void release_ocr_source_line_registries(const Converter* converter) {
    std::lock_guard<std::mutex> lock(ocr_source_line_ink_registry_mutex);
    ocr_source_line_axis_registry.erase(converter);
    ocr_source_line_normal_extent_registry.erase(converter);
    ocr_source_line_ink_registry.erase(converter);
    ocr_source_line_ink_normal_extent_registry.erase(converter);
}

OcrLineExtentMap collect_ocr_source_line_normal_extents(const std::vector<TextSpan>& spans,
                                                        const OcrLineAxisMap& axes) {
    std::unordered_map<uint64_t, Rect> lines;
    for (const TextSpan& span : spans) {
        if (span.ocr_line_id == 0) continue;
        const Rect& r = span.reference_box.is_valid() ? span.reference_box : span.bbox;
        if (!r.is_valid()) continue;
        lines[span.ocr_line_id].union_rect(r);
    }
    OcrLineExtentMap extents;
    extents.max_load_factor(1.0f);
    for (const auto& [key, r] : lines) {
        if (!r.is_valid()) continue;
        const float w = r.right - r.left;
        const float h = r.bottom - r.top;
        float extent = std::min(h, w);
        const auto it = axes.find(key);
        if (it != axes.end() && std::isfinite(it->second.x) && std::isfinite(it->second.y)) {
            const float len = std::hypot(it->second.x, it->second.y);
            // Projects the box onto the line's normal. With axis (3, 4) and a box 100 wide and 50
            // high: 0.8 * 100 + 0.6 * 50 = 110. A missing, zero or non-finite axis leaves the
            // shorter side.
            if (len > 0.0f) extent = std::fabs(it->second.y) / len * w + std::fabs(it->second.x) / len * h;
        }
        if (extent > 0.0f && std::isfinite(extent)) extents[key] = extent;
    }
    return extents;
}

void remove_colocated_duplicate_ocr_spans(std::vector<TextSpan>& spans) {
    std::vector<TextSpan> kept;
    std::vector<std::u32string> keys;
    kept.reserve(spans.size());
    for (TextSpan& span : spans) {
        // Stays empty for spans that are not recognised text, have no valid box or show only white
        // space; an empty key is not compared, so such spans are kept.
        std::u32string key;
        if (span.is_recognised_text() && span.bbox.is_valid()) {
            for (const auto& c : span.chars) {
                if (is_visible(c.unicode)) key.push_back(static_cast<char32_t>(c.unicode));
            }
        }
        bool duplicate = false;
        if (!key.empty()) {
            for (size_t i = 0; i < kept.size() && !duplicate; ++i) {
                if (keys[i] != key) continue;
                const Rect& a = kept[i].bbox;
                const Rect& b = span.bbox;
                // Strict comparisons: boxes that only touch, such as 0 to 50 beside 50 to 100, are
                // both kept.
                duplicate = std::min(a.right, b.right) > std::max(a.left, b.left) &&
                            std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
            }
        }
        if (duplicate) continue;
        // One key per kept span, pushed even when empty, so that keys[i] belongs to kept[i]. A
        // dropped span leaves neither, so later spans are not compared with it.
        keys.push_back(std::move(key));
        kept.push_back(std::move(span));
    }
    spans = std::move(kept);
}

}  // namespace quarnel::common
