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
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "conversion/converter.h"
#include "conversion/ocr_line_registry.h"
#include "conversion/ocr_margin_split.h"
#include "fonts/fitting/resolved_font_plan.h"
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

// Ink a recognised glyph leaves on the page (blanks and invisible separators leave none).
bool is_visible_ink(int32_t cp) {
    return cp != 0 && cp != 0x09 && cp != 0x0A && cp != 0x0D && cp != 0x20 && cp != 0xA0 && cp != 0x200B &&
           cp != 0x3000;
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

// Every seed rectangle of the recognised text, one group per span with ink, in raster pixels.
std::vector<std::vector<Rect>> ocr_erasure_seed_groups(const Page& page, float scale) {
    std::vector<std::vector<Rect>> groups;
    const auto seeds_of = [&](const TextSpan& span) {
        std::vector<Rect> rects;
        bool visible = false;
        for (const auto& c : span.chars) {
            if (!is_visible_ink(c.unicode)) continue;
            visible = true;
            if (c.box.is_valid()) rects.push_back(c.box);
        }
        if (span.chars.empty()) {
            for (const unsigned char ch : span.text) {
                if (ch > 0x20) visible = true;
            }
        }
        if (visible && rects.empty() && span.bbox.is_valid()) rects.push_back(span.bbox);
        for (Rect& r : rects) r = Rect{r.left / scale, r.top / scale, r.right / scale, r.bottom / scale};
        if (!rects.empty()) groups.push_back(std::move(rects));
    };
    for (const auto* list : {&page.spans, &page.other_spans}) {
        for (const TextSpan& span : *list) {
            if (span.is_recognised_text()) seeds_of(span);
        }
    }
    return groups;
}

}  // namespace

void Converter::count_ocr_codepoints(const std::vector<TextSpan>& spans, size_t first) {
    for (size_t i = first; i < spans.size(); ++i) {
        if (!spans[i].is_ocr) continue;
        for (const auto& c : spans[i].chars) {
            if (c.unicode == 0 || c.unicode == 0x09 || c.unicode == 0x0A || c.unicode == 0x0D || c.unicode < 0)
                continue;
            ocr_codepoint_counts[static_cast<uint32_t>(c.unicode)] += 1.0f;
        }
    }
}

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
    const std::string path = get_temp_directory() + "/ocr_" + utils::QELAlgorithm::get_time_stamp() + ".png";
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
    const bool searchable = layout_needs().text_layer_only;

    // Recognised lines in raster pixels, with the recogniser's line numbers.
    std::vector<TextSpan> recognised;
    std::unordered_map<size_t, Point> recogniser_axes;
    if (ai_ocr != nullptr && ai_ocr_result != nullptr) {
        read_host_ocr(raster, recognised);
    } else {
        VistrelModel::get_instance().ocr(ocr_handle, raster, recognised, searchable ? nullptr : &recogniser_axes);
    }
    const size_t first_new = page.spans.size();
    for (TextSpan& span : recognised) {
        // Recognised text is written at the natural scale.
        font::normalize_ocr_span_horizontal_scale(span);
        page.spans.push_back(std::move(span));
    }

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
        // The page's recognised spans are worked on apart and come back after the ink is measured.
        std::vector<TextSpan> page_ocr(
            std::make_move_iterator(page.spans.begin() + static_cast<std::ptrdiff_t>(first_new)),
            std::make_move_iterator(page.spans.end()));
        page.spans.resize(first_new);
        const OcrLineExtentMap extents = collect_ocr_source_line_normal_extents(page_ocr, axes);
        auto axis_registry = get_ocr_source_line_axes(this);
        for (const auto& [key, axis] : axes) (*axis_registry)[key] = axis;
        auto extent_registry = get_ocr_source_line_normal_extents(this);
        for (const auto& [key, extent] : extents) (*extent_registry)[key] = extent * scale;
        if (layout_needs().word_flow) {
            split_docx_ocr_spans_at_structural_ink_gaps(page_ocr, raster, axes, page.height / scale);
        }

        // The ink of each line, glyph by glyph in the raster, for the sizes of the later passes.
        OcrLineRectMap ink_rects;
        OcrLineExtentMap ink_extents;
        QelCVUtils::measure_ocr_line_ink_rects(raster, page_ocr, axes, ink_rects, ink_extents);
        auto ink_registry = get_ocr_source_line_ink_rects(this);
        for (const auto& [key, rect] : ink_rects) {
            (*ink_registry)[key] = Rect{rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale};
        }
        auto ink_extent_registry = get_ocr_source_line_ink_normal_extents(this);
        for (const auto& [key, extent] : ink_extents) (*ink_extent_registry)[key] = extent * scale;
        for (TextSpan& span : page_ocr) page.spans.push_back(std::move(span));
    }

    if (scale != 1.0f) {
        for (size_t i = first_new; i < page.spans.size(); ++i) scale_span(page.spans[i], scale);
    }
    if (layout_needs().word_flow) remove_colocated_duplicate_ocr_spans(page.spans);
    count_ocr_codepoints(page.spans, first_new);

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

namespace {

bool usable_rect(const Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
           r.is_valid();
}

float centre_y(const Rect& r) { return (r.top + r.bottom) / 2.0f; }

// The recognised rows of one paragraph region: the united boxes of the upright OCR lines whose
// spans have their centre in the region (grown by 2 pt), top to bottom.
std::vector<Rect> collect_ocr_rows_in_object(const std::vector<TextSpan>& spans, const Rect& region) {
    const Rect grown{region.left - 2.0f, region.top - 2.0f, region.right + 2.0f, region.bottom + 2.0f};
    std::map<uint64_t, Rect> lines;
    for (const TextSpan& span : spans) {
        if (span.ocr_line_id == 0 || !usable_rect(span.bbox) || std::fabs(span.angle) > 0.001f) continue;
        if (!centre_inside(span.bbox, grown)) continue;
        auto [it, fresh] = lines.emplace(span.ocr_line_id, span.bbox);
        if (!fresh) it->second.union_rect(span.bbox);
    }
    std::vector<Rect> rows;
    for (const auto& [key, box] : lines) {
        if (usable_rect(box)) rows.push_back(box);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Rect& a, const Rect& b) { return centre_y(a) < centre_y(b); });
    return rows;
}

// The line pitch of a column of rows: the median step between successive positions (steps of
// 0.5 pt or less are the same row), with at least four positions and three steps; else
// `fallback` when it is positive.
float resolve_docx_ocr_gap_line_pitch(std::vector<float> positions, float fallback) {
    std::erase_if(positions, [](float v) { return !std::isfinite(v); });
    std::sort(positions.begin(), positions.end());
    if (positions.size() >= 4) {
        std::vector<float> steps;
        for (size_t i = 1; i < positions.size(); ++i) {
            if (positions[i] - positions[i - 1] > 0.5f) steps.push_back(positions[i] - positions[i - 1]);
        }
        if (steps.size() >= 3) {
            std::sort(steps.begin(), steps.end());
            const size_t n = steps.size();
            return n % 2 == 1 ? steps[n / 2] : (steps[n / 2 - 1] + steps[n / 2]) / 2.0f;
        }
    }
    return fallback > 0.0f && std::isfinite(fallback) ? fallback : 0.0f;
}

// A place to read again: a paragraph region with holes between its rows, or ink no recognised
// glyph claims.
struct OcrLayoutGapRegion {
    Rect rect;
    std::vector<Rect> rows;  // the lines already read there
    std::vector<Rect> gaps;  // where re-read lines are wanted
    float pitch = 0.0f;      // line pitch of the region, or the page's glyph height; also the crop margin
    int32_t number = -1;
    float resize_factor = 1.0f;  // below 1: the crop is shrunk so that its letters meet the recogniser's size
    bool unclaimed = false;
};

// Holes in the recognised rows of paragraph regions: two successive rows further apart than 1.6
// line pitches leave the space between them as a place where a line may have been missed.
std::vector<OcrLayoutGapRegion> detect_docx_ocr_layout_gaps(const Page& page, const std::vector<Object>& detections) {
    struct ObjectRows {
        const Object* object;
        std::vector<Rect> rows;
    };
    std::vector<ObjectRows> objects;
    std::vector<float> page_pitches;
    for (const Object& d : detections) {
        if (d.type != olvan::common::kParagraph || !usable_rect(d.rect)) continue;
        ObjectRows rows{&d, collect_ocr_rows_in_object(page.spans, d.rect)};
        std::vector<float> centres;
        for (const Rect& r : rows.rows) centres.push_back(centre_y(r));
        const float own = resolve_docx_ocr_gap_line_pitch(centres, 0.0f);
        if (own > 0.0f) page_pitches.push_back(own);
        objects.push_back(std::move(rows));
    }
    std::sort(page_pitches.begin(), page_pitches.end());
    float page_pitch = 0.0f;
    if (!page_pitches.empty()) {
        const size_t n = page_pitches.size();
        page_pitch = n % 2 == 1 ? page_pitches[n / 2] : (page_pitches[n / 2 - 1] + page_pitches[n / 2]) / 2.0f;
    }
    std::vector<OcrLayoutGapRegion> regions;
    for (const ObjectRows& o : objects) {
        if (o.rows.size() < 2) continue;
        std::vector<float> centres;
        for (const Rect& r : o.rows) centres.push_back(centre_y(r));
        const float pitch = resolve_docx_ocr_gap_line_pitch(centres, page_pitch);
        if (!(pitch > 0.0f)) continue;
        OcrLayoutGapRegion region;
        region.rect = o.object->rect;
        region.rows = o.rows;
        region.pitch = pitch;
        region.number = o.object->number;
        for (size_t i = 1; i < o.rows.size(); ++i) {
            const Rect& previous = o.rows[i - 1];
            const Rect& current = o.rows[i];
            if (previous.bottom >= current.top) continue;
            if (1.6f * pitch >= centre_y(current) - centre_y(previous)) continue;
            region.gaps.push_back(Rect{region.rect.left, previous.bottom, region.rect.right, current.top});
        }
        if (!region.gaps.empty()) regions.push_back(std::move(region));
    }
    return regions;
}

constexpr size_t kMaxUnclaimedInkPieces = 400;
constexpr size_t kMaxUnclaimedInkPlaces = 40;

// The upper median (element n/2) of positive values; 0 when there are none.
float upper_median(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Ink that no recognised glyph, picture, figure or ruled table claims, larger than every glyph the
// recogniser read: display lettering the whole-page reading passed over. Each such blob (letters
// joined into words and lines) is a place, to be read again shrunk to the page's tallest glyph.
std::vector<OcrLayoutGapRegion> detect_unclaimed_ink_regions(const Page& page, const std::vector<Object>& detections) {
    std::vector<OcrLayoutGapRegion> regions;
    if (!QelCVUtils::has_image_data(page.page_image) || !(page.image_scale > 0.0f)) return regions;
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(page.page_image);
    if (view.empty()) return regions;

    std::vector<Rect> glyphs;
    std::vector<float> heights;
    std::vector<float> sides;
    for (const auto* list : {&page.spans, &page.other_spans}) {
        for (const TextSpan& span : *list) {
            for (const auto& c : span.chars) {
                if (!is_visible_ink(c.unicode) || !usable_rect(c.box)) continue;
                glyphs.push_back(c.box);
                heights.push_back(c.box.height());
                sides.push_back(std::min(c.box.width(), c.box.height()));
            }
        }
    }
    if (glyphs.empty()) return regions;
    const float median_height = upper_median(heights);
    const float median_side = upper_median(sides);
    if (!(median_height > 0.0f) || !(median_side > 0.0f)) return regions;
    const float tallest = *std::max_element(heights.begin(), heights.end());

    // The claimed mask: glyphs with a small margin, pictures and figure or table regions whole.
    const float s = page.image_scale;
    const float px = 1.0f / s;
    // The analysis raster has at most a few pixels per point; the margin stays small whatever the
    // scale says, so that the closing below never runs a page-sized kernel.
    const int pad = std::clamp(static_cast<int>(std::lround(px)), 1, 8);
    cv::Mat claimed(view.rows, view.cols, CV_8UC1, cv::Scalar(0));
    const auto paint = [&](const Rect& r, int margin) {
        if (!usable_rect(r)) return;
        const auto clamp_to = [](double v, int high) {
            return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(high)));
        };
        const int x0 = clamp_to(std::floor(r.left * px) - margin, claimed.cols);
        const int y0 = clamp_to(std::floor(r.top * px) - margin, claimed.rows);
        const int x1 = clamp_to(std::ceil(r.right * px) + margin, claimed.cols);
        const int y1 = clamp_to(std::ceil(r.bottom * px) + margin, claimed.rows);
        if (x1 > x0 && y1 > y0) claimed(cv::Rect(x0, y0, x1 - x0, y1 - y0)).setTo(255);
    };
    for (const Rect& g : glyphs) paint(g, pad);
    for (const ImageObject& image : page.images) paint(image.rect, 0);
    for (const Object& d : detections) {
        if (d.type == olvan::common::kFigure || d.type == olvan::common::kStandardTable) paint(d.rect, 0);
    }

    cv::Mat grey;
    if (view.channels() == 3)
        cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
    else if (view.channels() == 4)
        cv::cvtColor(view, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = view;
    cv::Mat ink;
    cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    ink.setTo(0, claimed);

    std::vector<Rect> candidates;
    for (const cv::Rect& piece : QelCVUtils::closed_ink_component_boxes(ink, pad)) {
        const float left = static_cast<float>(piece.x) * s;
        const float top = static_cast<float>(piece.y) * s;
        const Rect box{left, top, left + static_cast<float>(piece.width) * s,
                       top + static_cast<float>(piece.height) * s};
        const float smaller = std::min(box.width(), box.height());
        const float larger = std::max(box.width(), box.height());
        if (smaller < median_side || larger < median_height) continue;
        if (std::any_of(glyphs.begin(), glyphs.end(), [&](const Rect& g) { return box.intersect(g, 0.0f); })) continue;
        candidates.push_back(box);
    }
    // Ink in hundreds of pieces is a picture the layout did not name, not lettering: it is not
    // read (and its pieces are not joined pair by pair).
    if (candidates.size() > kMaxUnclaimedInkPieces) return regions;
    // Letters side by side on one line join, until no two candidates join any more.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < candidates.size() && !merged; ++i) {
            for (size_t j = i + 1; j < candidates.size() && !merged; ++j) {
                const Rect& a = candidates[i];
                const Rect& b = candidates[j];
                const float lower = std::min(a.height(), b.height());
                const float gap = std::max(a.left, b.left) - std::min(a.right, b.right);
                const float overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
                if (gap < lower && overlap * 2.0f > lower) {
                    candidates[i].union_rect(b);
                    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
        }
    }
    if (candidates.empty() || !(tallest > 0.0f)) return regions;

    std::map<uint64_t, Rect> rows;
    for (const auto* list : {&page.spans, &page.other_spans}) {
        for (const TextSpan& span : *list) {
            if (span.ocr_line_id == 0 || !usable_rect(span.bbox)) continue;
            auto [it, fresh] = rows.emplace(span.ocr_line_id, span.bbox);
            if (!fresh) it->second.union_rect(span.bbox);
        }
    }
    if (std::count_if(candidates.begin(), candidates.end(), [&](const Rect& c) { return c.height() > tallest; }) >
        static_cast<std::ptrdiff_t>(kMaxUnclaimedInkPlaces)) {
        return regions;  // each place is one more reading: a page of such blobs is a picture
    }
    for (const Rect& candidate : candidates) {
        if (!(candidate.height() > tallest)) continue;
        OcrLayoutGapRegion region;
        region.rect = candidate;
        for (const auto& [key, row] : rows) {
            if (usable_rect(row) && row.intersect(candidate, 0.0f)) region.rows.push_back(row);
        }
        region.gaps = {candidate};
        region.pitch = median_height;
        region.resize_factor = tallest / candidate.height();
        region.unclaimed = true;
        regions.push_back(std::move(region));
    }
    return regions;
}

}  // namespace

// Word: a recogniser that read a paragraph region but skipped a line in it leaves a hole of more
// than 1.6 line pitches between two rows, and display lettering it passed over leaves ink that no
// glyph claims. Each such place is read again from its own crop (lettering shrunk to the page's
// tallest glyph first), and the lines that fall into the hole or the ink, and were not read
// already, join the page with fresh line keys and their geometry in the line registries.
void Converter::recover_docx_ocr_layout_gaps(Page& page, const std::vector<Object>& detections) {
    if (!layout_needs().word_flow || !options.enable_ocr || !page.needs_ocr || image_input ||
        options.auto_orientation || options.dewarp || (ai_ocr != nullptr && ai_ocr_result != nullptr)) {
        return;
    }
    std::vector<OcrLayoutGapRegion> places = detect_docx_ocr_layout_gaps(page, detections);
    for (OcrLayoutGapRegion& place : detect_unclaimed_ink_regions(page, detections)) {
        places.push_back(std::move(place));
    }
    if (places.empty() || page.page_index <= 0) return;
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(page.page_image);
    if (view.empty()) return;

    const uint64_t base = static_cast<uint64_t>(static_cast<uint32_t>(page.page_index)) << 32;
    uint64_t next_key = base + 1;
    for (const TextSpan& span : page.spans) next_key = std::max(next_key, span.ocr_line_id + 1);
    const float s = page.image_scale > 0.0f ? page.image_scale : 1.0f;
    const float px = 1.0f / s;
    auto axis_registry = get_ocr_source_line_axes(this);
    auto extent_registry = get_ocr_source_line_normal_extents(this);
    auto ink_registry = get_ocr_source_line_ink_rects(this);
    auto ink_extent_registry = get_ocr_source_line_ink_normal_extents(this);

    for (const OcrLayoutGapRegion& place : places) {
        // The crop, in whole pixels of the page image and never outside it.
        const float margin = std::max(place.pitch, 2.0f);
        const auto clamp_to = [](double v, int low, int high) {
            return static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
        };
        const int x0 = clamp_to(std::floor((place.rect.left - margin) * px), 0, view.cols - 1);
        const int y0 = clamp_to(std::floor((place.rect.top - margin) * px), 0, view.rows - 1);
        const int x1 = clamp_to(std::ceil((place.rect.right + margin) * px), x0 + 1, view.cols);
        const int y1 = clamp_to(std::ceil((place.rect.bottom + margin) * px), y0 + 1, view.rows);
        const bool shrink = place.resize_factor > 0.0f && place.resize_factor < 1.0f;
        cv::Mat crop = view(cv::Rect(x0, y0, x1 - x0, y1 - y0));
        if (shrink) {
            cv::Mat shrunk;
            cv::resize(crop, shrunk, cv::Size(), place.resize_factor, place.resize_factor, cv::INTER_AREA);
            if (shrunk.empty()) continue;
            crop = shrunk;
        }

        std::vector<TextSpan> read;
        std::unordered_map<size_t, Point> crop_axes;
        VistrelModel::get_instance().ocr(ocr_handle, crop, read, &crop_axes);
        if (read.empty()) continue;
        OcrLineAxisMap axes;
        for (const auto& [id, axis] : crop_axes) axes[id] = axis;
        const OcrLineExtentMap extents = collect_ocr_source_line_normal_extents(read, axes);
        OcrLineRectMap ink_rects;
        OcrLineExtentMap ink_extents;
        QelCVUtils::measure_ocr_line_ink_rects(crop, read, axes, ink_rects, ink_extents);

        // Back to page points (undoing the shrink).
        const float k = place.resize_factor > 0.0f ? s / place.resize_factor : s;
        const float ox = static_cast<float>(x0) * s;
        const float oy = static_cast<float>(y0) * s;
        const auto to_page = [&](Rect& r) {
            r = Rect{r.left * k + ox, r.top * k + oy, r.right * k + ox, r.bottom * k + oy};
        };
        for (TextSpan& span : read) {
            if (usable_rect(span.bbox)) to_page(span.bbox);
            if (usable_rect(span.reference_box)) to_page(span.reference_box);
            span.style.font_size *= k;
            for (auto& c : span.chars) {
                if (usable_rect(c.box)) to_page(c.box);
                c.origin = Point{c.origin.x * k + ox, c.origin.y * k + oy};
            }
        }
        std::map<uint64_t, Rect> line_boxes;
        for (const TextSpan& span : read) {
            if (span.ocr_line_id == 0 || !usable_rect(span.bbox)) continue;
            auto [it, fresh] = line_boxes.emplace(span.ocr_line_id, span.bbox);
            if (!fresh) it->second.union_rect(span.bbox);
        }
        std::set<uint64_t> accepted;
        for (const auto& entry : line_boxes) {
            // Named apart, not as a structured binding: the lambdas below capture the box.
            const uint64_t line = entry.first;
            const Rect& box = entry.second;
            if (!usable_rect(box) || !box.intersect(place.rect, 0.0f)) continue;
            const bool in_gap = std::any_of(place.gaps.begin(), place.gaps.end(),
                                            [&](const Rect& gap) { return centre_inside(box, gap); });
            const bool known = std::any_of(place.rows.begin(), place.rows.end(), [&](const Rect& row) {
                if (place.unclaimed) return centre_inside(box, row);
                const float overlap = std::min(row.bottom, box.bottom) - std::max(row.top, box.top);
                return overlap > 0.5f * std::min(row.bottom - row.top, box.bottom - box.top);
            });
            if (in_gap && !known) accepted.insert(line);
        }
        if (accepted.empty()) continue;
        if (place.unclaimed) {
            // A lone mark read as one letter is a speck or a rule, not lettering.
            size_t letters = 0;
            for (const TextSpan& span : read) {
                if (!accepted.contains(span.ocr_line_id)) continue;
                for (const auto& c : span.chars) letters += is_visible_ink(c.unicode) && c.unicode != 0xFEFF ? 1 : 0;
            }
            if (letters <= 1) continue;
        }
        std::unordered_map<uint64_t, uint64_t> keys;
        size_t added = 0;
        for (TextSpan& span : read) {
            if (!accepted.contains(span.ocr_line_id)) continue;
            const uint64_t old = span.ocr_line_id;
            auto [it, fresh] = keys.emplace(old, next_key);
            if (fresh) {
                ++next_key;
                const uint64_t key = it->second;
                if (const auto a = axes.find(old); a != axes.end()) (*axis_registry)[key] = a->second;
                if (const auto e = extents.find(old); e != extents.end()) (*extent_registry)[key] = e->second * k;
                if (const auto e = ink_extents.find(old); e != ink_extents.end())
                    (*ink_extent_registry)[key] = e->second * k;
                if (const auto r = ink_rects.find(old); r != ink_rects.end()) {
                    Rect ink = r->second;
                    if (usable_rect(ink)) to_page(ink);
                    (*ink_registry)[key] = ink;
                }
            }
            span.ocr_line_id = it->second;
            font::normalize_ocr_span_horizontal_scale(span);
            page.spans.push_back(std::move(span));
            ++added;
        }
        count_ocr_codepoints(page.spans, page.spans.size() - added);
        log_debug("OCR layout gap recovery. page={} object={} gaps={} lines={}", page.page_index, place.number,
                  place.gaps.size(), keys.size());
    }
    remove_colocated_duplicate_ocr_spans(page.spans);
}

void Converter::process_ocr_image(Page& page, std::vector<Object>& detections) {
    if (!options.include_images) return;
    const float scale = page.image_scale > 0.0f ? page.image_scale : 1.0f;
    if (options.layout_flag_3) {
        // The page picture goes behind the live text: it becomes the page background with the
        // recognised text painted out, so that no letter shows twice.
        if (options.keep_source_pages) return;
        const cv::Mat view = QelCVUtils::image_object_to_mat_view(page.page_image);
        if (view.empty()) return;
        const cv::Mat background = QelCVUtils::extract_background(view, ocr_erasure_seed_groups(page, scale));
        if (background.empty()) return;
        ImageObject image;
        image.type = olvan::common::kFigure;
        const Rect page_rect{0.0f, 0.0f, page.width, page.height};
        QelCVUtils::mat_to_image_object(background, image, page_rect);
        image.rect = page_rect;
        image.is_page_raster = true;
        image.wrap_type = olvan::common::kWrapBehindText;
        page.images.push_back(std::move(image));
        QelCVUtils::mat_to_image_object(background, page.table_rule_image, page.table_rule_image.rect);
        return;
    }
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
        // Cut out of the page raster by the converter, not drawn by the source: the Word pass
        // leaves it where it is instead of moving it into a line of text.
        image.source_kind_bits |= olvan::common::kImageSourceSynthesized;
        page.images.push_back(std::move(image));
        if (!layout_needs().text_layer_only) {
            remove_ocr_spans_baked_into_image(page.spans, figure.rect);
            remove_ocr_spans_baked_into_image(page.other_spans, figure.rect);
        }
    }
}

}  // namespace quarnel::common
