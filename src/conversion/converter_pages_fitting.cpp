// Fonts and line fitting of laid-out pages: the Word face of every run with its frozen font plan,
// the per-page fitting of every text block into its box, and the snapping of recognised lines
// to the ink of the page image for searchable PDF and OFD.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conversion/converter.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/page_line_fitting.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "conversion/converter_pages_ink_edges.h"
#include "graphics/qel_cv_utils.h"
#include "layout/qel_algorithm.h"
#include "layout/text_block_utils.h"
#include "lists/qel_list_utils.h"
#include "paragraphs/page_layout.h"
#include "paragraphs/text_parser.h"
#include "pdf/pdf_text_utils.h"
#include "utils/qel_logger.h"
#include "utils/script_classifier.h"

namespace quarnel::common {

using olvan::common::CatalogueObject;
using olvan::common::FontInfo;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using utils::QelCVUtils;

namespace {

// Every text object of a block, in reading order: a text, a list's marker and body texts, a
// catalogue's entries, a table's cell texts.
template <typename Visit>
void visit_block_texts(PageObject& block, Visit&& visit) {
    if (TextObject* text = block.get_text()) visit(*text);
    if (ListObject* list = block.get_list()) {
        for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
            if (i < list->marker_texts.size()) visit(list->marker_texts[i]);
            visit(list->item_texts[i]);
        }
    }
    if (CatalogueObject* catalogue = block.get_catalogue()) {
        for (auto& entry : catalogue->entries) visit(entry.text);
    }
    if (TableObject* table = block.get_table()) {
        for (auto& row : table->cell_texts) {
            for (TextObject& text : row) visit(text);
        }
    }
}

template <typename Visit>
void visit_page_blocks(Page& page, Visit&& visit) {
    for (PageObject& block : page.objects) visit(block);
    for (PageObject& block : page.headers) visit(block);
    for (PageObject& block : page.footers) visit(block);
    for (auto& section : page.sections) {
        for (auto& column : section.columns) {
            for (PageObject& block : column.objects) visit(block);
        }
    }
    for (auto& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) visit(block);
    }
}

bool has_file(const FontInfo& face) { return !face.file_path.empty(); }

// Script tag of a run: 1 + the class of its first letter of a script (Latin, CJK, kana, Hangul,
// Thai, Arabic, Hebrew, Indic); 0 for runs of digits, punctuation and symbols only.
int script_tag(const TextSpan& span) {
    for (const auto& c : span.chars) {
        if (c.unicode <= 0) continue;
        const auto cls = static_cast<int>(utils::classify_codepoint(static_cast<uint32_t>(c.unicode)));
        if (cls >= 0 && cls <= 8) return cls + 1;
    }
    return 0;
}

// Runs of one source font, style and script share one face.
std::string group_key(const TextSpan& span) {
    std::string name = span.source_font_identity;
    if (name.empty()) name = span.style.source_font_name;
    if (name.empty()) name = span.style.font_name;
    if (name.empty()) return std::string();
    return std::to_string(name.size()) + ":" + name + "|" + (span.style.bold ? "1" : "0") + "|" +
           (span.style.italic ? "1" : "0") + "|" + std::to_string(script_tag(span));
}

void load_renderer_metrics_for_span(const FontInfo& face, const TextSpan& span) {
    if (face.file_path.empty() || span.chars.empty()) return;
    base::FontScanner::CodePointSet request;
    for (const auto& c : span.chars) {
        if (c.unicode > 0 && c.unicode != 0x09 && c.unicode != 0x0A) request.emplace(static_cast<uint32_t>(c.unicode), 0.0f);
    }
    if (!request.empty()) base::FontScanner::load_font_metrics_for_renderer(face, request, span.style.font_size);
}

struct FaceGroup {
    FontInfo request;
    std::string key;  // look-up key of the source font
    std::vector<olvan::common::Char> chars;
    std::map<int32_t, bool> seen;
    const FontInfo* face = nullptr;  // catalogue face
};

}  // namespace

// Every run of a Word conversion names the installed face Word will use (the Word family a
// metric clone stands for: "Liberation Sans" is written "Arial"), one face per source font,
// style and script; on the final pass its font plan is frozen for that face. A run with no
// usable face keeps its names and gets a plan from its own metrics; false when even that is
// impossible (a run with neither face nor family name).
bool Converter::resolve_document_text_span_fonts(bool final_pass) {
    if (convert_type != olvan::common::kConvertDocx) return true;
    bool success = true;

    std::map<std::string, FaceGroup> groups;
    auto collect = [&](TextSpan& span) {
        if (span.chars.empty()) return;
        const std::string key = group_key(span);
        if (key.empty()) return;
        FaceGroup& group = groups[key];
        if (group.key.empty()) {
            group.request.bold = span.style.bold;
            group.request.italic = span.style.italic;
            group.request.font_size = span.style.font_size;
            group.key = !span.source_font_identity.empty() ? span.source_font_identity
                        : !span.style.source_font_name.empty()
                            ? font::FontManager::normalized_font_name(span.style.source_font_name)
                            : font::FontManager::normalized_font_name(span.style.font_name);
        }
        for (const auto& c : span.chars) {
            if (c.unicode == 0 || c.unicode == 0x09 || c.unicode == 0x0A || c.unicode == 0x0D) continue;
            if (group.seen.emplace(c.unicode, true).second) group.chars.push_back(c);
        }
    };
    for (Page& page : document.pages) {
        visit_page_blocks(page, [&](PageObject& block) {
            visit_block_texts(block, [&](TextObject& text) {
                for (TextLine& line : text.lines) {
                    for (TextSpan& span : line.spans) collect(span);
                }
            });
        });
    }
    for (auto& [key, group] : groups) {
        if (group.chars.empty()) continue;
        std::sort(group.chars.begin(), group.chars.end(),
                  [](const auto& a, const auto& b) { return a.unicode < b.unicode; });
        const FontInfo chosen = font_manager.resolve_font_for_run(group.request, group.key, group.chars, nullptr);
        if (!has_file(chosen)) continue;
        group.face = font::FontAdjuster::find_resolved_font_face(font::make_resolved_face_id(chosen).physical_id());
    }

    auto resolve = [&](TextSpan& span) {
        if (span.text.empty() || span.chars.empty()) return;
        const std::string key = group_key(span);
        const auto it = key.empty() ? groups.end() : groups.find(key);
        const FontInfo* face = it != groups.end() ? it->second.face : nullptr;
        if (face != nullptr) {
            const std::string family = font::FontAdjuster::serialized_family_for_face(*face);
            if (!family.empty() && span.style.font_name != family) {
                span.style.font_name = family;
                span.style.installed_family = family;
                span.style.source_font_name = font::FontManager::normalized_font_name(face->family_name);
                span.style.east_asian_font.clear();
                span.style.complex_script_font.clear();
                font::reset_resolved_font_plan(span);
            }
        }
        if (!final_pass || span.style.font_name == "Wingdings") return;
        if (span.font_plan.finalized && font::resolved_font_plan_matches_span(span)) return;
        if (!(span.style.line_height > 0.0f) || !std::isfinite(span.style.line_height)) {
            span.style.line_height = std::max(span.style.font_size, 1.0f);
        }
        if (face != nullptr) {
            load_renderer_metrics_for_span(*face, span);
            const auto profile = font::renderer_profile_for_docx_span(span, false);
            if (font::bind_resolved_font_plan_identity(span, *face) &&
                font::finalize_resolved_font_plan(span, *face, profile)) {
                return;
            }
            const std::string reason =
                span.font_plan.reason.empty() ? "font_plan_finalization_failed" : span.font_plan.reason;
            if (font::use_legacy_metric_fallback(span, face, reason)) return;
            success = false;
            log_debug("Unable to freeze final DOCX font plan. profile={} face={} reason={} font={} char_count={} "
                      "first_codepoint={}",
                      span.font_plan.profile, span.font_plan.face, span.font_plan.reason, span.style.font_name,
                      span.chars.size(), span.chars.front().unicode);
            return;
        }
        if (span.style.font_name.empty()) {
            span.style.font_name = font::FontAdjuster::source_family_name(span.source_font_identity);
        }
        if (!font::use_legacy_metric_fallback(span, nullptr, "exact_coverage_unresolved")) success = false;
        log_debug("Unable to resolve final DOCX span font. source_font={} language={} char_count={}",
                  span.source_font_identity, static_cast<int>(span.style.language), span.chars.size());
    };
    for (Page& page : document.pages) {
        visit_page_blocks(page, [&](PageObject& block) {
            visit_block_texts(block, [&](TextObject& text) {
                for (TextLine& line : text.lines) {
                    for (TextSpan& span : line.spans) resolve(span);
                }
            });
        });
    }
    return final_pass ? success : true;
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

    auto query_of = [](const TextSpan& span) {
        FontInfo query;
        query.bold = span.style.bold;
        query.italic = span.style.italic;
        query.font_size = span.style.font_size;
        return query;
    };
    auto resolve_face = [&](const TextSpan& span) -> const FontInfo* {
        if (!span.font_plan.face.empty()) return font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
        const FontInfo query = query_of(span);
        const FontInfo* face = nullptr;
        // Word: the installed face the run is written in, else the look-up under its source name.
        // Other formats measure in the font record of the source name, with what metrics it has.
        if (word && !span.style.font_name.empty()) {
            const FontInfo& named =
                font_manager.get_font_info(query, font::FontManager::normalized_font_name(span.style.font_name));
            if (has_file(named)) face = &named;
        }
        if (face == nullptr) face = &font_manager.get_font_info(query, span.style.source_font_name);
        if (word) load_renderer_metrics_for_span(*face, span);
        return face;
    };

    font::PageFittingOptions fitting;
    fitting.word = word;
    fitting.searchable_pdf = convert_type == olvan::common::kConvertPdf;
    if (preferred != nullptr) {
        fitting.preferred_family = preferred->family_name;
        fitting.preferred_key = preferred->normalized_family_name;
    }
    font::LineFittingHooks& line = fitting.line_hooks;
    line.restore_ocr_visual_lines = [](std::vector<TextLine>& lines) {
        utils::PDFUtils::restore_horizontal_ocr_visual_lines(lines);
    };
    line.is_ocr_source_block = [](const std::vector<TextLine>& lines) { return utils::is_ocr_source_block(lines); };
    font::PageFittingHooks& hooks = fitting.hooks;
    hooks.resolve_source_face = [&](const TextSpan& span) -> const FontInfo* {
        const std::string& name =
            !span.source_font_identity.empty() ? span.source_font_identity : span.style.source_font_name;
        return &font_manager.get_font_info(query_of(span), name);
    };
    if (word) {
        line.append_ocr_seam_spaces = [](std::vector<TextLine>& lines) {
            core::TextParser::append_docx_ocr_seam_spaces(lines);
        };
        line.is_symbol_list_font = [](const std::string& name) { return utils::IsSymbolFontForList(name); };
        line.normalize_list_bullet_text = [](const std::string& text, const std::string& name) {
            return utils::NormalizeListBulletText(text, name);
        };
        // The tab pass measures recognised runs in the recognised-text face when the document has
        // one; without it no predictor is given.
        hooks.tab_stops = [](const Rect& box, TextObject& text, bool header_or_footer, bool first_walk) {
            core::TextParser::process_docx_tab_stops_after_object_merges(box, &text, nullptr, header_or_footer,
                                                                         first_walk);
        };
        // The width Word renders a run at, in the face of its plan (else its Word family, else its
        // source name); -1 when no installed face is found.
        hooks.measure_rendered_width = [&](const TextSpan& span) -> float {
            if (span.chars.size() == 1) {
                const auto& c = span.chars.front();
                const int32_t cp = c.unicode;
                const bool blank = cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 ||
                                   cp == 0x3000 || cp == 0x200B;
                if (blank && c.keep && !(c.box.right - c.box.left > 0.0f)) return 0.0f;
            }
            const FontInfo* face = span.font_plan.face.empty()
                                       ? nullptr
                                       : font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
            if (face == nullptr) {
                const FontInfo query = query_of(span);
                if (!span.style.font_name.empty()) {
                    const FontInfo& named = font_manager.get_font_info(
                        query, font::FontManager::normalized_font_name(span.style.font_name));
                    if (has_file(named)) face = &named;
                }
                if (face == nullptr) face = &font_manager.get_font_info(query, span.style.source_font_name);
            }
            if (face == nullptr || !has_file(*face)) return -1.0f;
            load_renderer_metrics_for_span(*face, span);
            const float w = font::predict_docx_rendered_width(span, *face);
            return std::isfinite(w) && w >= 0.0f ? w : -1.0f;
        };
        hooks.resolve_marker_face = [&](const TextSpan& span) -> const FontInfo* {
            const FontInfo* face = span.font_plan.face.empty()
                                       ? nullptr
                                       : font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
            if (face == nullptr) {
                face = &font_manager.get_font_info(query_of(span),
                                                   font::FontManager::normalized_font_name(span.style.font_name));
            }
            load_renderer_metrics_for_span(*face, span);
            return face;
        };
        hooks.first_visible_origin_x = [](const TextObject& text, float* x) {
            return utils::QELAlgorithm::get_first_visible_text_origin_x(text, x);
        };
        hooks.list_item_body_tab_stop = [](const ListObject& list, std::size_t item,
                                           const olvan::common::ListLevelStyle& level) {
            return core::ParagraphLayoutSteps::resolve_docx_list_item_body_tab_stop(list, item, level);
        };
        hooks.normalize_cell_layouts = [](const Rect& cell, std::vector<TextObject>& texts) {
            core::ParagraphLayoutSteps::normalize_docx_cell_text_layouts(cell, &texts);
        };
        hooks.normalize_cell_layout = [](const Rect& cell, TextObject& text) {
            core::ParagraphLayoutSteps::normalize_docx_cell_text_layout(cell, &text);
        };
        fitting.marker_evidence = &list_marker_evidence;
    }
    font::fit_page_text_lines(page, fitting, resolve_face);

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

}  // namespace quarnel::common
