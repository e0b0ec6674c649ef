// Fonts and line fitting of laid-out pages: the Word face of every run with its frozen font plan,
// the per-page fitting of every text block into its box, and the snapping of recognised lines
// to the ink of the page image for searchable PDF and OFD.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "composition/page_line_fitting.h"
#include "conversion/converter.h"
#include "conversion/converter_pages_ink_edges.h"
#include "conversion/ocr_line_registry.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/span_font_resolution.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "graphics/cv_utils.h"
#include "utils/logger.h"
#include "utils/script_classifier.h"

namespace quarnel::common {

using olvan::common::FontInfo;
using olvan::common::Page;
using olvan::common::TextSpan;
using utils::QelCVUtils;

namespace {

bool has_file(const FontInfo& face) { return !face.file_path.empty(); }

}  // namespace

// The face a run is fitted in: its plan's installed face; without a plan, with `family_first` the
// installed face of its output family, else the look-up under its source name (measured in the
// font record of the source name, with what metrics it has).
const FontInfo* Converter::fitting_face(bool family_first, const TextSpan& span) {
    if (!span.font_plan.face.empty()) {
        // The face found last is taken again while its catalogue entry still is that face, as
        // the resolver's own look-up would.
        const std::string& id = span.font_plan.face;
        const std::vector<FontInfo>& catalogue = olvan::font::FontDataBase::get_font_info();
        LastPlanFace& last = last_plan_face;
        if (last.known && last.index < catalogue.size() && last.id == id &&
            font::has_physical_face_id(catalogue[last.index], id)) {
            return &catalogue[last.index];
        }
        const FontInfo* face = font::FontAdjuster::find_resolved_font_face(id);
        last.known = face != nullptr;
        if (last.known) {
            last.id = id;
            last.index = static_cast<std::size_t>(face - catalogue.data());
        }
        return face;
    }
    const FontInfo query = font::span_font_request(span);
    const FontInfo* face = nullptr;
    if (family_first && !span.style.font_name.empty()) {
        const FontInfo& named =
            font_manager.get_font_info(query, font::FontManager::normalized_font_name(span.style.font_name));
        if (has_file(named)) face = &named;
    }
    if (face == nullptr) face = &font_manager.get_font_info(query, span.style.source_font_name);
    if (family_first) font::load_renderer_metrics_for_span(*face, span);
    return face;
}

// The source font of a run: its identity, else its source name.
const FontInfo* Converter::source_face(const TextSpan& span) {
    const std::string& name =
        !span.source_font_identity.empty() ? span.source_font_identity : span.style.source_font_name;
    return &font_manager.get_font_info(font::span_font_request(span), name);
}

// Fits the lines of every text block of the page into its box, each run measured in the face the
// format fits it in (`text_fitting_face`), with the format's own fitting steps
// (`configure_text_fitting`).
void Converter::process_textline_layout(Page& page) {
    const FontInfo* preferred = nullptr;
    const std::string preferred_name(options.preferred_font_name,
                                     strnlen(options.preferred_font_name, sizeof(options.preferred_font_name)));
    if (!preferred_name.empty()) {
        const FontInfo& face =
            font_manager.get_font_info(FontInfo{}, font::FontManager::normalized_font_name(preferred_name));
        if (!face.family_name.empty()) preferred = &face;
    }

    auto resolve_face = [&](const TextSpan& span) { return text_fitting_face(span); };

    core::PageFittingOptions fitting;
    fitting.searchable_pdf = layout_needs().text_layer_only;
    fitting.fit_run_metrics = traits.fits_run_metrics;
    // Recognised text: the document's OCR face and the line geometry measured in stage 1 (the
    // maps stay alive through the shared pointers held here until the page is fitted).
    const auto ocr_ink_rects = get_ocr_source_line_ink_rects(this);
    const auto ocr_ink_extents = get_ocr_source_line_ink_normal_extents(this);
    const auto ocr_axes = get_ocr_source_line_axes(this);
    const auto ocr_extents = get_ocr_source_line_normal_extents(this);
    if (options.enable_ocr) {
        fitting.ocr_plan = &ocr_font_plan;
        fitting.ocr_document_sizes = &ocr_document_sizes;
        fitting.ocr_geometry = {ocr_ink_rects.get(), ocr_ink_extents.get(), ocr_axes.get(), ocr_extents.get()};
    }
    if (preferred != nullptr) {
        fitting.preferred_family = preferred->family_name;
        fitting.preferred_key = preferred->normalized_family_name;
    }
    fitting.resolve_source_face = [&](const TextSpan& span) { return source_face(span); };
    configure_text_fitting(fitting);
    core::fit_page_text_lines(page, fitting, resolve_face);

    if (aligns_text_to_page_ink()) {
        const olvan::common::ImageObject image = QelCVUtils::get_page_image_object(page);
        const cv::Mat view = QelCVUtils::image_object_to_mat_view(image);
        for (auto& section : page.sections) {
            for (auto& column : section.columns) align_searchable_text_edges(column.objects, view);
        }
        for (auto& frame : page.fat_objects) align_searchable_text_edges(frame.objects, view);
        align_searchable_text_edges(page.headers, view);
        align_searchable_text_edges(page.footers, view);
    }
}

void Converter::configure_text_fitting(core::PageFittingOptions&) {}

const FontInfo* Converter::text_fitting_face(const TextSpan& span) { return fitting_face(false, span); }

}  // namespace quarnel::common
