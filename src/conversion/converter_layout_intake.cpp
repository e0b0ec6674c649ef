// Layout intake, the last step of stage 1 for one page: where the page's layout regions come from
// (the rule-based composers, the host's layout function or the vision model), their clean-up in
// page points, and the page's blocks built from them.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "composition/object_union.h"
#include "composition/pdf_layout.h"
#include "conversion/converter.h"
#include "graphics/cv_utils.h"
#include "graphics/pdf_path_utils.h"
#include "layout/algorithm.h"
#include "utils/file_manager.h"
#include "utils/logger.h"
#include "vision/ai_json_parser.h"
#include "vision/vistrel_model.h"

namespace quarnel::common {

using olvan::common::ImageObject;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PathObject;
using olvan::common::Rect;
using utils::FileManager;
using utils::QELAlgorithm;
using utils::QelCVUtils;

namespace {

// Longer side in pixels of the image the layout source analyses.
constexpr float kLayoutInputSide = 1536.0f;
// Pages with more rules than this get no rule-based tables beside model or host regions.
constexpr std::size_t kMaxTraditionalTableSegments = 200;

bool usable(const Rect& r) { return r.left < r.right && r.top < r.bottom && !(r.left < -1.0f) && !(r.top < -1.0f); }

bool is_table(const Object& o) {
    return o.type == olvan::common::kStandardTable || o.type == olvan::common::kUnstandardTable;
}

// The analysis image resized to 1536 pixels on its longer side; false (nothing changed) when
// there is no image or it already has that size.
bool make_layout_analysis_input(const Page& page, ImageObject& out, float& scale) {
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(page.page_image);
    const float longer = std::max(page.width, page.height);
    if (view.empty() || !(longer > 0.0f) || !(page.width > 0.0f) || !(page.height > 0.0f)) return false;
    const float f = kLayoutInputSide / longer;
    const long w = std::max(1L, lroundf(page.width * f));
    const long h = std::max(1L, lroundf(page.height * f));
    if (view.cols == w && view.rows == h) return false;
    cv::Mat resized;
    cv::resize(view, resized, cv::Size(static_cast<int>(w), static_cast<int>(h)), 0, 0, cv::INTER_AREA);
    QelCVUtils::mat_to_image_object_in_memory(resized, out, Rect{0.0f, 0.0f, page.width, page.height});
    scale = 1.0f / f;
    return true;
}

// Rule-based ruled tables added to model or host regions: a candidate that meets a detected
// table is dropped; otherwise the regions it meets give way to it.
void process_traditional_tables(std::vector<Object>& detections, const Page& page) {
    if (page.paths.line_segments.size() > kMaxTraditionalTableSegments) return;
    std::vector<PathObject> segments = page.paths.line_segments;
    const std::vector<Object> candidates = core::PDFLayout::compose_table_without_ai(segments);
    std::vector<Object> kept;
    for (const Object& c : candidates) {
        if (!usable(c.rect)) continue;
        bool meets_table = false;
        for (const Object& d : detections) {
            if (usable(d.rect) && is_table(d) && d.rect.intersect(c.rect, 0.0f)) meets_table = true;
        }
        if (meets_table) continue;
        std::vector<Object> rest;
        for (Object& d : detections) {
            if (!(usable(d.rect) && d.rect.intersect(c.rect, 0.0f))) rest.push_back(std::move(d));
        }
        detections = std::move(rest);
        kept.push_back(c);
    }
    detections.insert(detections.begin(), kept.begin(), kept.end());
}

// A private folder for one host request, removed with its file when the request is over.
class PrivateRequestFile {
public:
    PrivateRequestFile(const std::string& parent, const std::string& name) {
        std::error_code ec;
        std::string base = parent;
        if (base.empty() || !std::filesystem::is_directory(base, ec)) {
            base = std::filesystem::temp_directory_path(ec).string();
            if (ec || base.empty()) base = "/tmp";
        }
        std::string pattern = base + "/qel_request_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) return;  // made with mode 0700
        folder_ = buffer.data();
        path_ = folder_ + "/" + name;
    }
    ~PrivateRequestFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    PrivateRequestFile(const PrivateRequestFile&) = delete;
    PrivateRequestFile& operator=(const PrivateRequestFile&) = delete;

    // Writes the bytes into a new file only the owner may read; false when it cannot.
    bool write(const std::vector<uint8_t>& bytes) {
        if (folder_.empty() || bytes.empty()) return false;
        return utils::write_private_file(path_, bytes) == 0;
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// The host's layout regions for the page image, in pixels of that image. The request image is
// written privately and removed as soon as the host has answered; a host that cannot be given
// its image is not called.
void host_layout_regions(const ImageObject& image, const std::string& temp_dir, Converter::RequestFn request,
                         Converter::ResultFn result, std::vector<Object>& detections) {
    std::vector<uint8_t> png;
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(image);
    if (view.empty() || !QelCVUtils::encode_image_by_mat(view, ".png", png)) {
        log_warning("Layout request image could not be made; host layout not called.");
        return;
    }
    PrivateRequestFile file(temp_dir, "layout_" + QELAlgorithm::get_time_stamp() + ".png");
    if (!file.write(png)) {
        log_warning("Layout request image could not be written; host layout not called.");
        return;
    }
    if (!request(file.path().c_str())) return;
    const char* text = result();
    if (text == nullptr) return;
    if (!utils::AIJsonParser::parse_layout_result(text, detections)) {
        log_warning("Host layout result refused. reason=unparsable");
    }
}

// Layout regions of the vision model, in pixels of the analysed image (none without a model).
std::vector<Object> vision_model_layout(const ImageObject& image) {
    return model::VistrelModel::get_instance().layout_analysis(image);
}

}  // namespace

void Converter::process_page_image_operations(Page& page, std::vector<Object>& detections,
                                              std::vector<base::PathSourceConsumptionEvent>* consumption_events,
                                              const base::PathSourceLineageLedger* lineage,
                                              const ImageObject* layout_image) {
    const base::ConvertOptions& o = options;
    const bool searchable = layout_needs().text_layer_only;
    const bool over_page_picture = layout_needs().text_over_page_picture;

    if (!o.enable_ai_layout) {
        detections = core::PDFLayout::compose_paragraph_without_ai(page);
        if (!searchable) {
            // The page's own rule order is kept: the composer works on a copy.
            std::vector<PathObject> segments = page.paths.line_segments;
            std::vector<Object> tables = core::PDFLayout::compose_table_without_ai(segments);
            detections.insert(detections.begin(), tables.begin(), tables.end());
        }
    } else {
        float scale = page.image_scale;
        ImageObject resized;
        if (ai_layout != nullptr && ai_layout_result != nullptr) {
            const bool use_resized = make_layout_analysis_input(page, resized, scale);
            host_layout_regions(use_resized ? resized : page.page_image, get_temp_directory(), ai_layout,
                                ai_layout_result, detections);
        } else {
            const float longer = std::max(page.width, page.height);
            // A page with a text layer is read from its own words, rules and pictures.
            if (!page.needs_ocr && longer > 0.0f &&
                model::VistrelModel::get_instance().layout_analysis(page, kLayoutInputSide, detections)) {
                scale = longer / kLayoutInputSide;
            } else if (layout_image != nullptr && longer > 0.0f && QelCVUtils::has_image_data(*layout_image)) {
                scale = longer / kLayoutInputSide;
                detections = vision_model_layout(*layout_image);
            } else if (make_layout_analysis_input(page, resized, scale)) {
                detections = vision_model_layout(resized);
            } else {
                detections = vision_model_layout(page.page_image);
            }
        }
        if (searchable) {
            QELAlgorithm::object_unique(detections);
        } else {
            QELAlgorithm::object_unique_preserving_image_text_layers(detections);
        }
        if (scale != 1.0f) QELAlgorithm::object_scale(detections, scale);
        process_traditional_tables(detections, page);
    }

    if (o.enable_ocr && o.include_images && o.layout_flag_3) {
        std::erase_if(detections, [](const Object& d) {
            return d.type == olvan::common::kHeader || d.type == olvan::common::kFooter;
        });
    }
    if (poll_cancel()) return;

    if (o.enable_ocr && page.needs_ocr) {
        recover_docx_ocr_layout_gaps(page, detections);
        process_ocr_image(page, detections);
    }
    if (!over_page_picture) {
        QELAlgorithm::process_symbol_span(page);
        QELAlgorithm::merge_overlapping_textspans(page.spans);
    }
    if (poll_cancel()) return;

    core::ObjectUnion::PathConsumer recorder;
    if (consumption_events != nullptr) {
        recorder = [consumption_events, lineage](const PathObject& path, int reason) {
            const auto why = static_cast<base::PathConsumptionReason>(reason);
            if (lineage != nullptr) {
                const auto fragments = base::PDFPathUtils::source_fragments(path, lineage);
                for (const auto& f : fragments) {
                    consumption_events->push_back(
                        {f.source_id, static_cast<int32_t>(f.fragment_index), f.fragment_count, 0, why});
                }
                if (!fragments.empty()) return;
            }
            consumption_events->push_back({path.source_id, static_cast<int32_t>(path.fragment_index),
                                           path.fragment_count, static_cast<uint8_t>(path.is_composite ? 1 : 0), why});
        };
    }
    core::ObjectUnion::object_union(detections, layout_needs(), base::region_analysis_options(o), page, ai_table,
                                    ai_table_result, get_temp_directory(), recorder);

    if (o.formula_as_image && !(searchable && o.keep_source_pages)) core::PDFLayout::prepare_formula_images(page);
}

}  // namespace quarnel::common
