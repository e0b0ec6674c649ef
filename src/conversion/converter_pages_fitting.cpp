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
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "graphics/cv_utils.h"
#include "utils/env_switch.h"
#include "utils/logger.h"
#include "utils/script_classifier.h"

namespace quarnel::common {

using olvan::common::FontInfo;
using olvan::common::Page;
using olvan::common::TextSpan;
using utils::QelCVUtils;

namespace {

bool has_file(const FontInfo& face) { return !face.file_path.empty(); }

// The face a run is fitted in: its plan's installed face; without a plan, for Word the installed
// face of its Word family, else the look-up under its source name (other formats measure in the
// font record of the source name, with what metrics it has).
const FontInfo* fitting_face(font::FontManager& fonts, bool word, const TextSpan& span) {
    if (!span.font_plan.face.empty()) return font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
    const FontInfo query = font::span_font_request(span);
    const FontInfo* face = nullptr;
    if (word && !span.style.font_name.empty()) {
        const FontInfo& named =
            fonts.get_font_info(query, font::FontManager::normalized_font_name(span.style.font_name));
        if (has_file(named)) face = &named;
    }
    if (face == nullptr) face = &fonts.get_font_info(query, span.style.source_font_name);
    if (word) font::load_renderer_metrics_for_span(*face, span);
    return face;
}

// The source font of a run: its identity, else its source name.
const FontInfo* source_face(font::FontManager& fonts, const TextSpan& span) {
    const std::string& name =
        !span.source_font_identity.empty() ? span.source_font_identity : span.style.source_font_name;
    return &fonts.get_font_info(font::span_font_request(span), name);
}

}  // namespace

// Every run of a Word conversion names the installed face Word will use (the Word family a
// metric clone stands for: "Liberation Sans" is written "Arial"); on the final pass its font plan
// is frozen for that face. False on the final pass when some run has neither a usable face nor
// a family name.
bool Converter::resolve_document_text_span_fonts(bool final_pass) {
    if (convert_type != olvan::common::kConvertDocx) return true;
    font::SpanFontResolutionOptions resolution;
    resolution.final_pass = final_pass;
    if (options.enable_ocr && ocr_font_plan.resolved) resolution.ocr_face_id = ocr_font_plan.physical_id;
    // The preliminary pass comes while the read pages keep their glyphs packed.
    if (!final_pass && !page_glyphs.empty()) {
        resolution.page_access = [this](olvan::common::Page& page, bool open) { visit_packed_page(page, open); };
    }
    // The final pass comes while the laid-out pages keep their body glyphs packed.
    if (final_pass && fitted_glyphs_packed) {
        resolution.page_access = [this](olvan::common::Page& page, bool open) {
            const auto index = static_cast<std::size_t>(&page - document.pages.data());
            if (open) {
                (void)restore_packed_glyphs(index);
            } else {
                pack_fitted_page(index);
            }
        };
    }
    const bool resolved = font::resolve_document_span_fonts(document.pages, font_manager, resolution);
    if (packed_glyphs_lost) return false;
    return resolved;
}

// The width Word renders a run at, in the face of its plan (else its Word family, else its source
// name); 0 for a kept blank without width, -1 when no installed face is found.
float Converter::measure_docx_span_width(const TextSpan& span) const {
    if (span.chars.size() == 1) {
        const auto& c = span.chars.front();
        const int32_t cp = c.unicode;
        const bool blank =
            cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x3000 || cp == 0x200B;
        if (blank && c.keep && !(c.box.right - c.box.left > 0.0f)) return 0.0f;
    }
    const FontInfo* face =
        span.font_plan.face.empty() ? nullptr : font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
    if (face == nullptr) {
        FontInfo query;
        query.bold = span.style.bold;
        query.italic = span.style.italic;
        query.font_size = span.style.font_size;
        if (!span.style.font_name.empty()) {
            const FontInfo& named =
                font_manager.get_font_info(query, font::FontManager::normalized_font_name(span.style.font_name));
            if (has_file(named)) face = &named;
        }
        if (face == nullptr) face = &font_manager.get_font_info(query, span.style.source_font_name);
    }
    if (face == nullptr || !has_file(*face)) return -1.0f;
    font::load_renderer_metrics_for_span(*face, span);
    const float w = font::predict_docx_rendered_width(span, *face);
    return std::isfinite(w) && w >= 0.0f ? w : -1.0f;
}

// The width a line takes set in the Word fonts: the sum of its runs' widths (a kept blank
// without width passed over); 0 when a run cannot be measured or starts at a tab, or the line is
// empty.
float Converter::measure_docx_line_width(const olvan::common::TextLine& line) const {
    double sum = 0.0;
    for (const TextSpan& span : line.spans) {
        if (span.chars.empty() || span.tab_count > 0) return 0.0f;
        const float w = measure_docx_span_width(span);
        if (!(w >= 0.0f) || !std::isfinite(w)) return 0.0f;
        sum += w;
    }
    return std::isfinite(sum) && sum > 0.0 ? static_cast<float>(sum) : 0.0f;
}

namespace {

// Word gaps keep their source widths when QELPDF_DOCX_WORD_GAPS is "1", "true" or "on".
bool docx_word_gap_spacing_enabled() { return quarnel::utils::env_switch("QELPDF_DOCX_WORD_GAPS", false); }

// Every Word run that no font-pair scale covers takes the scale of its own glyphs when
// QELPDF_DOCX_RUN_PAIR_SCALES is "1", "true" or "on". Off by default: outside flow paragraphs
// the runs so far keep their lines better at their box widths.
bool docx_run_pair_scales_everywhere() { return quarnel::utils::env_switch("QELPDF_DOCX_RUN_PAIR_SCALES", false); }

}  // namespace

void Converter::cap_docx_font_sizes_to_line_pitch(Page& page) {
    if (convert_type != olvan::common::kConvertDocx) return;
    // The installed face of the run's plan, else the face of its Word family.
    const font::SpanFaceResolver resolve_face = [&](const TextSpan& span) -> const FontInfo* {
        const FontInfo* face =
            span.font_plan.face.empty() ? nullptr : font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
        if (face == nullptr) {
            if (span.style.font_name.empty()) return nullptr;
            FontInfo query;
            query.bold = span.style.bold;
            query.italic = span.style.italic;
            query.font_size = span.style.font_size;
            face = &font_manager.get_font_info(query, font::FontManager::normalized_font_name(span.style.font_name));
        }
        font::load_renderer_metrics_for_span(*face, span);
        return face;
    };
    auto cap = [&](std::vector<olvan::common::PageObject>& objects) {
        for (olvan::common::PageObject& object : objects) {
            if (olvan::common::TextObject* text = object.get_text())
                font::cap_font_size_to_line_pitch(*text, resolve_face);
        }
    };
    for (auto& section : page.sections) {
        for (auto& column : section.columns) cap(column.objects);
    }
    cap(page.objects);
}

void Converter::collect_docx_font_pair_widths(const Page& page) {
    if (convert_type != olvan::common::kConvertDocx) return;
    // Measured in the faces the fitting writes the runs in.
    font::DocxFontPairFaces faces;
    faces.measure_face = [&](const TextSpan& span) { return fitting_face(font_manager, true, span); };
    faces.source_face = [&](const TextSpan& span) { return source_face(font_manager, span); };
    font::collect_docx_page_font_pair_samples(page, faces, docx_font_pair_samples);
}

void Converter::finalize_docx_font_pair_scales() {
    docx_font_pair_scales = font::finalize_docx_font_pair_scales(docx_font_pair_samples);
}

// Fits the lines of every text block of the page into its box. Word runs are measured in the
// face of their frozen plan for Word's font slots; other formats measure in the source font.
void Converter::process_textline_layout(Page& page) {
    const bool word = convert_type == olvan::common::kConvertDocx;
    const FontInfo* preferred = nullptr;
    const std::string preferred_name(options.preferred_font_name,
                                     strnlen(options.preferred_font_name, sizeof(options.preferred_font_name)));
    if (!preferred_name.empty()) {
        const FontInfo& face =
            font_manager.get_font_info(FontInfo{}, font::FontManager::normalized_font_name(preferred_name));
        if (!face.family_name.empty()) preferred = &face;
    }

    const auto query_of = font::span_font_request;
    auto resolve_face = [&](const TextSpan& span) { return fitting_face(font_manager, word, span); };

    core::PageFittingOptions fitting;
    fitting.word = word;
    fitting.layout_steps = page_layout_steps();
    fitting.word_gap_spacing = word && docx_word_gap_spacing_enabled();
    fitting.single_run_pair_scales_everywhere = word && docx_run_pair_scales_everywhere();
    fitting.single_line_own_scales = word && options.page_layout_mode == 0;
    fitting.cell_fractions_as_runs = word && options.page_layout_mode == 0;
    fitting.runs_fill_room_to_next = word && options.page_layout_mode == 0;
    fitting.searchable_pdf = convert_type == olvan::common::kConvertPdf;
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
    fitting.resolve_source_face = [&](const TextSpan& span) { return source_face(font_manager, span); };
    if (word) fitting.document_pair_scales = &docx_font_pair_scales;
    if (word) {
        // A drawn-in text is measured in its Word family only when that differs from the source
        // name and the face has a file and metrics; else as a run is.
        fitting.resolve_measure_face = [&](const TextSpan& span) -> const FontInfo* {
            if (span.font_plan.face.empty() && !span.style.font_name.empty() &&
                span.style.font_name != span.style.source_font_name) {
                const FontInfo& named = font_manager.get_font_info(
                    query_of(span), font::FontManager::normalized_font_name(span.style.font_name));
                font::load_renderer_metrics_for_span(named, span);
                bool metrics = false;
                {
                    std::lock_guard<std::mutex> lock(base::FontScanner::metrics_mutex_);
                    metrics = !named.char_metrics.empty();
                }
                if (has_file(named) && metrics) return &named;
            }
            if (!span.font_plan.face.empty()) return font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
            const FontInfo& source = font_manager.get_font_info(query_of(span), span.style.source_font_name);
            font::load_renderer_metrics_for_span(source, span);
            return &source;
        };
        // The width Word renders a run at, in the face of its plan (else its Word family, else its
        // source name); -1 when no installed face is found.
        fitting.measure_rendered_width = [this](const TextSpan& span) -> float {
            return measure_docx_span_width(span);
        };
        fitting.resolve_marker_face = [&](const TextSpan& span) -> const FontInfo* {
            const FontInfo* face = span.font_plan.face.empty()
                                       ? nullptr
                                       : font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
            if (face == nullptr) {
                face = &font_manager.get_font_info(query_of(span),
                                                   font::FontManager::normalized_font_name(span.style.font_name));
            }
            font::load_renderer_metrics_for_span(*face, span);
            return face;
        };
        fitting.marker_evidence = &list_marker_evidence;
    }
    core::fit_page_text_lines(page, fitting, resolve_face);

    const bool searchable = (convert_type == olvan::common::kConvertPdf && !options.keep_source_pages) ||
                            (convert_type == olvan::common::kConvertOfd && options.keep_source_pages);
    if (searchable) {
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

// Word: one level of a list chain takes the scale and the indents that put each block's markers
// where the source drew them, measured in the face the level names.
void Converter::resolve_docx_list_marker_chain_level(const std::vector<olvan::common::ListObject*>& chain_lists,
                                                     std::size_t level, olvan::common::ListLevelStyle& chain_level) {
    core::fit_docx_list_marker_chain_level(
        chain_lists, level, chain_level, list_marker_evidence, [&](const TextSpan& span) -> const FontInfo* {
            const FontInfo& face = font_manager.get_font_info(
                font::span_font_request(span), font::FontManager::normalized_font_name(span.style.font_name));
            font::load_renderer_metrics_for_span(face, span);
            return &face;
        });
}

}  // namespace quarnel::common
