// OCR pages of stage 1: orientation and dewarp of the analysis image, OCR intake (the host's OCR
// pair or the vision library) with page-unique line keys and per-line geometry in the OCR line
// registries, and the finishing of OCR pages (figures cut out of the raster, with the OCR text
// they hold taken away).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "conversion/converter.h"
#include "conversion/ocr_line_registry.h"
#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
#include "pdf/pdf_manager.h"
#include "utils/file_manager.h"
#include "utils/logger.h"
#include "vision/ai_json_parser.h"
#include "vision/vistrel_model.h"

namespace quarnel::common {

using olvan::common::ImageObject;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;
using quarnel::base::PDFManager;
using quarnel::model::VistrelModel;
using utils::FileManager;
using utils::QelCVUtils;

namespace {

bool is_visible_for_removal(int32_t cp) {
    return cp != 0 && cp != 0x09 && cp != 0x0A && cp != 0x0D && cp != 0x20 && cp != 0x3000;
}

bool centre_inside(const Rect& box, const Rect& area) {
    const float cx = (box.left + box.right) / 2.0f;
    const float cy = (box.top + box.bottom) / 2.0f;
    return cx >= area.left && cx <= area.right && cy >= area.top && cy <= area.bottom;
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// OCR text now shown by a picture cut out of the page leaves the text flow: spans inside the
// rectangle go, spans across its edge lose the glyphs whose centres lie inside it.
void remove_ocr_spans_baked_into_image(std::vector<TextSpan>& spans, const Rect& rect) {
    std::vector<TextSpan> kept;
    kept.reserve(spans.size());
    for (TextSpan& span : spans) {
        if (!span.is_recognised_text() || !span.bbox.is_valid() || !span.bbox.intersect(rect, 0.0f)) {
            kept.push_back(std::move(span));
            continue;
        }
        if (inside(span.bbox, rect)) continue;
        bool any_inside = false, any_outside = false;
        for (const auto& c : span.chars) {
            if (!is_visible_for_removal(c.unicode)) continue;
            if (c.box.is_valid() && centre_inside(c.box, rect))
                any_inside = true;
            else
                any_outside = true;
        }
        if (!any_inside) {
            kept.push_back(std::move(span));
            continue;
        }
        if (!any_outside) continue;
        const bool line_rect_valid = span.reference_box.is_valid();
        std::erase_if(span.chars, [&](const auto& c) { return c.box.is_valid() && centre_inside(c.box, rect); });
        Rect united;
        for (const auto& c : span.chars) {
            if (c.box.is_valid()) united.union_rect(c.box);
        }
        span.bbox = united.is_valid() ? united : Rect{};
        if (line_rect_valid) span.reference_box = span.bbox;
        span.char_count = static_cast<int32_t>(span.chars.size());
        span.rebuild_text();
        kept.push_back(std::move(span));
    }
    spans = std::move(kept);
}

void scale_span(TextSpan& span, float s) {
    auto scale_rect = [s](Rect& r) {
        r.left *= s;
        r.top *= s;
        r.right *= s;
        r.bottom *= s;
    };
    scale_rect(span.bbox);
    if (span.reference_box.is_valid()) scale_rect(span.reference_box);
    span.style.font_size *= s;
    for (auto& c : span.chars) {
        c.origin.x *= s;
        c.origin.y *= s;
        scale_rect(c.box);
    }
}

}  // namespace

void Converter::update_page_geometry_from_background(Page& page) const {
    if (!QelCVUtils::has_image_data(page.page_image)) return;
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(page.page_image);
    if (view.empty()) return;
    const float s = page.image_scale > 0.0f ? page.image_scale : 1.0f;
    page.width = static_cast<float>(view.cols) * s;
    page.height = static_cast<float>(view.rows) * s;
    page.page_image.rect = Rect{0.0f, 0.0f, page.width, page.height};
}

int Converter::preprocess_ocr_image(Page& page) {
    if (!(options.enable_ocr && (options.auto_orientation || options.dewarp))) return base::kSuccess;
    VistrelModel& vision = VistrelModel::get_instance();
    if (options.auto_orientation) {
        int angle = 0;
        float score = 0.0f;
        if (const int rc = vision.classify_document_orientation(page.page_image, &angle, &score); rc != 0) {
            return rc;
        }
        int a = angle % 360;
        if (a < 0) a += 360;
        int code = -1;
        if (a >= 45 && a < 135)
            code = cv::ROTATE_90_COUNTERCLOCKWISE;
        else if (a >= 135 && a < 225)
            code = cv::ROTATE_180;
        else if (a >= 225 && a <= 314)
            code = cv::ROTATE_90_CLOCKWISE;
        if (code >= 0) {
            const cv::Mat raster = QelCVUtils::image_object_to_mat(page.page_image);
            if (!raster.empty()) {
                cv::Mat turned;
                cv::rotate(raster, turned, code);
                QelCVUtils::mat_to_image_object(turned, page.page_image, page.page_image.rect);
            }
        }
        update_page_geometry_from_background(page);
    }
    if (options.dewarp) {
        ImageObject result;
        const int rc = vision.dewarp_v2(page.page_image, result);
        if (rc != 0) return rc;
        page.page_image = std::move(result);
        update_page_geometry_from_background(page);
    }
    return base::kSuccess;
}

bool Converter::read_host_ocr(const cv::Mat& raster, std::vector<TextSpan>& spans) {
    std::vector<uint8_t> png;
    if (!QelCVUtils::encode_image_by_mat(raster, ".png", png)) png.clear();
    const std::string path = get_temp_directory() + "/ocr_" + FileManager::time_stamp() + ".png";
    // The page goes to the host privately and is deleted once the host has answered.
    const bool written = !png.empty() && utils::write_private_file(path, png) == 0;
    if (!written) log_warning("OCR request image not written. path={}", path);
    bool parsed = false;
    if (ai_ocr(path.c_str())) {
        if (const char* json = ai_ocr_result(); json != nullptr) {
            parsed = utils::AIJsonParser::parse_ocr_result(json, spans);
        }
    }
    if (written) ::unlink(path.c_str());
    return parsed;
}

int Converter::parse_image_original_data(Page& page) {
    if (!QelCVUtils::has_image_data(page.page_image)) {
        log_error("input image is empty.");
        return base::kEmptyImage;
    }
    const Rect page_rect{0.0f, 0.0f, page.width, page.height};
    if (!options.enable_ocr) {
        page.page_image.rect = page_rect;
        return base::kSuccess;
    }
    const cv::Mat raster = QelCVUtils::image_object_to_mat_view(page.page_image);
    if (raster.empty()) return base::kAnalysisImageFailed;
    const float scale = page.image_scale > 0.0f ? page.image_scale : 1.0f;
    const bool searchable = convert_type == olvan::common::kConvertPdf;

    // Recognised lines in raster pixels, with the recogniser's line numbers.
    std::vector<TextSpan> recognised;
    std::unordered_map<size_t, Point> recogniser_axes;
    if (ai_ocr != nullptr && ai_ocr_result != nullptr) {
        read_host_ocr(raster, recognised);
    } else {
        VistrelModel::get_instance().ocr(ocr_handle, raster, recognised, searchable ? nullptr : &recogniser_axes);
    }
    const size_t first_new = page.spans.size();
    for (TextSpan& span : recognised) page.spans.push_back(std::move(span));

    if (!searchable) {
        // Page-unique line keys: the page number above, a running number below.
        OcrLineAxisMap axes;
        std::unordered_map<uint64_t, uint64_t> keys;
        uint64_t next = 1;
        const uint64_t base = static_cast<uint64_t>(static_cast<uint32_t>(page.page_index)) << 32;
        for (size_t i = first_new; i < page.spans.size(); ++i) {
            TextSpan& span = page.spans[i];
            if (!span.is_recognised_text()) continue;
            const uint64_t old = span.ocr_line_id;
            uint64_t key;
            if (old == 0) {
                key = base | next++;
            } else if (const auto it = keys.find(old); it != keys.end()) {
                key = it->second;
            } else {
                key = base | next++;
                keys.emplace(old, key);
                if (const auto axis = recogniser_axes.find(static_cast<size_t>(old)); axis != recogniser_axes.end()) {
                    axes[key] = axis->second;
                }
            }
            span.ocr_line_id = key;
        }
        const std::vector<TextSpan> page_ocr(page.spans.begin() + static_cast<std::ptrdiff_t>(first_new),
                                             page.spans.end());
        const OcrLineExtentMap extents = collect_ocr_source_line_normal_extents(page_ocr, axes);
        auto axis_registry = get_ocr_source_line_axes(this);
        for (const auto& [key, axis] : axes) (*axis_registry)[key] = axis;
        auto extent_registry = get_ocr_source_line_normal_extents(this);
        for (const auto& [key, extent] : extents) (*extent_registry)[key] = extent * scale;
    }

    if (scale != 1.0f) {
        for (size_t i = first_new; i < page.spans.size(); ++i) scale_span(page.spans[i], scale);
    }
    if (convert_type == olvan::common::kConvertDocx) remove_colocated_duplicate_ocr_spans(page.spans);

    // Spans that do not run upright go to the page's other spans.
    std::vector<TextSpan> upright;
    upright.reserve(page.spans.size());
    for (TextSpan& span : page.spans) {
        if (span.angle == 0.0f)
            upright.push_back(std::move(span));
        else
            page.other_spans.push_back(std::move(span));
    }
    page.spans = std::move(upright);
    page.spans.shrink_to_fit();
    page.other_spans.shrink_to_fit();

    // A picture (an image input, or a PDF page made of an image) is an OCR page for every
    // non-zero OCR mode; any page is one in mode 3.
    const bool picture = image_input || (options.ocr_mode != 0 && options.ocr_mode != 3 && PDFManager::is_image_page());
    if (reads_page_by_ocr(options, picture)) page.needs_ocr = true;

    page.page_image.rect = page_rect;
    return base::kSuccess;
}

void Converter::process_ocr_image(Page& page, std::vector<Object>& detections) {
    if (!options.include_images) return;
    if (options.layout_flag_3) {
        // Erasing the OCR text from the page picture needs the page background analysis; until
        // it is part of the build the picture stays as it is.
        return;
    }
    const float scale = page.image_scale > 0.0f ? page.image_scale : 1.0f;
    for (Object& figure : detections) {
        if (figure.type != olvan::common::kFigure) continue;
        bool redundant = false;
        if (figure.rect.is_valid()) {
            int contained = 0;
            bool escapes = false;
            for (const Object& other : detections) {
                if (&other == &figure || !other.rect.is_valid()) continue;
                if (inside(other.rect, figure.rect))
                    ++contained;
                else
                    escapes = true;
            }
            redundant = !escapes && contained >= 2;
        }
        std::set<uint64_t> lines;
        for (const auto* list : {&page.spans, &page.other_spans}) {
            for (const TextSpan& span : *list) {
                if (span.ocr_line_id != 0 && span.bbox.is_valid() && centre_inside(span.bbox, figure.rect)) {
                    lines.insert(span.ocr_line_id);
                }
            }
        }
        if (is_log_enabled(LogLevel::Debug)) {
            std::string keys = "[";
            for (const uint64_t k : lines) keys += (keys.size() > 1 ? "," : "") + std::to_string(k);
            keys += "]";
            log_debug("OCR_LAYOUT_OWNER object={} role={} confidence={} source_lines={}", figure.number,
                      redundant ? "redundant_parent" : "visual_crop", figure.confidence, keys);
        }
        if (redundant) continue;
        figure.rect.left = std::max(figure.rect.left, 0.0f);
        figure.rect.top = std::max(figure.rect.top, 0.0f);
        const Rect raster_rect{figure.rect.left / scale, figure.rect.top / scale, figure.rect.right / scale,
                               figure.rect.bottom / scale};
        const cv::Mat crop = QelCVUtils::image_crop(page.page_image, raster_rect);
        if (crop.empty()) continue;
        ImageObject image;
        image.type = olvan::common::kFigure;
        QelCVUtils::mat_to_image_object(crop, image, figure.rect);
        image.rect = figure.rect;
        page.images.push_back(std::move(image));
        if (convert_type != olvan::common::kConvertPdf) {
            remove_ocr_spans_baked_into_image(page.spans, figure.rect);
            remove_ocr_spans_baked_into_image(page.other_spans, figure.rect);
        }
    }
}

}  // namespace quarnel::common
