// The Word format's steps of stage 2 around the pipeline's own: the paper colour of the whole
// document, each page's pictures and labels placed before its layout and its frames fitted after
// it, the page layout with the recognised lines' ink and Word's line widths, and the faces and
// fitting steps of Word's text (font plans frozen for Word's font slots, font-pair scales, word
// gaps, list markers fitted to their source places).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "composition/page_layout.h"
#include "composition/page_line_fitting.h"
#include "composition/pdf_layout.h"
#include "conversion/ocr_line_registry.h"
#include "conversion/page_glyphs.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "formats/word/fitting/document_span_fonts.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/fitting/word_list_markers.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "formats/word/flow/word_image_labels.h"
#include "formats/word/flow/word_inline_pictures.h"
#include "formats/word/flow/word_page_layout.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/docx_space_tabs.h"
#include "layout/algorithm.h"
#include "paragraphs/text_parser.h"
#include "utils/logger.h"

namespace quarnel::conversion::docx {

using olvan::common::CatalogueObject;
using olvan::common::FontInfo;
using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::common::for_each_page_span;
using quarnel::common::get_ocr_source_line_ink_rects;
using quarnel::common::OcrLineRectMap;

namespace {

bool has_file(const FontInfo& face) { return !face.file_path.empty(); }

template <class Fn>
void for_each_text_block(PageObject& block, Fn&& fn) {
    if (TextObject* t = block.get_text()) {
        fn(*t);
    } else if (ListObject* list = block.get_list()) {
        fn(list->list_text);
        for (TextObject& t : list->item_texts) fn(t);
        for (TextObject& t : list->marker_texts) fn(t);
        for (auto& group : list->trailing_blocks) {
            for (TextObject& t : group) fn(t);
        }
    } else if (CatalogueObject* catalogue = block.get_catalogue()) {
        fn(catalogue->region_text);
        for (auto& entry : catalogue->entries) fn(entry.text);
    } else if (TableObject* table = block.get_table()) {
        fn(table->region_text);
        for (auto& cell : table->cell_texts) {
            for (TextObject& t : cell) fn(t);
        }
    }
}

void capture_page_object_text_source_paint_order(PageObject& block) {
    for_each_text_block(block, [](TextObject& t) { t.recompute_source_paint_order(); });
}

}  // namespace

int Docx::begin_document_layout() {
    // Whether line-end punctuation may hang past the text edge, from the evidence of every page.
    // The count only reads each page: its runs and glyphs are read back and dropped after it
    // (they still wait packed).
    const int32_t decision =
        utils::source_line_end_punctuation_hanging_decision(document.pages, [this](Page& page, bool open) {
            if (document.pages.empty() || &page < document.pages.data()) return;
            const auto index = static_cast<std::size_t>(&page - document.pages.data());
            if (index < document.pages.size()) (void)view_packed_page(index, page, open);
        });
    if (packed_glyphs_lost) return base::kUnexpectedException;
    hanging_punctuation_decision = decision;
    // Without OCR nothing reads a laid-out page's runs without taking them back: its body runs
    // wait packed with its glyphs from its layout on (the OCR passes over every page come first).
    fitted_runs_packed = !options.enable_ocr;
    return base::kSuccess;
}

// Pages without a footer band of their own take the band of a page of the same size.
void Docx::prepare_pages_for_layout() { core::WordPageLayout::propagate_docx_footer_bands(document.pages); }

void Docx::before_page_paths(Page& page, int page_index) {
    if (!page_backdrop_resolved) resolve_document_page_backdrop();
    drop_document_page_backdrop(page, page_index);
}

void Docx::after_page_paths(Page& page) { restore_docx_generated_space_tabs(page); }

void Docx::before_page_layout(Page& page) {
    place_docx_pictures(page);
    core::merge_docx_same_line_image_labels_before_layout(page);
    // Rows of one-line texts lining up in columns (a table drawn with rules above and below
    // only, which no cell grid recognises) are joined into tabbed paragraphs, so that free layout
    // does not read them as running text.
    if (tuning.lattice_rows) core::merge_docx_lattice_rows_before_layout(page);
}

void Docx::after_page_layout(Page& page) {
    if (needs_pdf_source_object_index()) {
        for (PageObject& b : page.headers) capture_page_object_text_source_paint_order(b);
        for (PageObject& b : page.footers) capture_page_object_text_source_paint_order(b);
        for (PageObject& b : page.objects) capture_page_object_text_source_paint_order(b);
        for (auto& frame : page.fat_objects) {
            for (PageObject& b : frame.objects) capture_page_object_text_source_paint_order(b);
        }
        for (auto& section : page.sections) {
            for (auto& column : section.columns) {
                for (PageObject& b : column.objects) capture_page_object_text_source_paint_order(b);
            }
        }
    }
    adjust_frames_to_path_frames(page);
}

// With OCR layout the margin blocks the recogniser found are demoted; the layout gets the ink of
// the recognised lines and runs the Word steps (lines measured in Word's fonts).
void Docx::run_page_layout(Page& page) {
    const bool demote = options.enable_ocr && options.layout_flag_3;
    const std::shared_ptr<OcrLineRectMap> ink = get_ocr_source_line_ink_rects(this);
    core::PageLayout::process_page_layout(layout_needs(), page, demote, ink.get(), word_layout_steps.get());
}

// Word runs are measured in the face of their frozen plan for Word's font slots.
const FontInfo* Docx::text_fitting_face(const TextSpan& span) { return fitting_face(true, span); }

void Docx::configure_text_fitting(core::PageFittingOptions& fitting) {
    // The faces below are looked up long after this call returns: the lambdas hold what they
    // read by value.
    const auto query_of = font::span_font_request;
    fitting.word = true;
    fitting.layout_steps = word_layout_steps.get();
    // Flow paragraphs are cut at their word gaps so that each gap keeps its source width and the
    // words of a line theirs, and the runs of one font pair on a flow line share one scale and
    // spacing from their joint source width.
    fitting.word_gap_spacing = true;
    fitting.punctuation_hangs = hanging_punctuation_decision == 1;
    fitting.single_run_pair_scales_everywhere = tuning.run_pair_scales_everywhere;
    fitting.single_line_own_scales = options.page_layout_mode == 0;
    fitting.cell_fractions_as_runs = options.page_layout_mode == 0;
    fitting.runs_fill_room_to_next = options.page_layout_mode == 0;
    fitting.document_pair_scales = &docx_font_pair_scales;
    {
        // A drawn-in text is measured in its Word family only when that differs from the source
        // name and the face has a file and metrics; else as a run is.
        fitting.resolve_measure_face = [this, query_of](const TextSpan& span) -> const FontInfo* {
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
        fitting.resolve_marker_face = [this, query_of](const TextSpan& span) -> const FontInfo* {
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
        word_layout_steps->record_list_markers_in(&list_marker_evidence);
    }
}

// Every run of a Word conversion names the installed face Word will use (the Word family a
// metric clone stands for: "Liberation Sans" is written "Arial"); on the final pass its font plan
// is frozen for that face. False on the final pass when some run has neither a usable face nor
// a family name.
bool Docx::resolve_document_text_span_fonts(bool final_pass) {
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
float Docx::measure_docx_span_width(const TextSpan& span) const {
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
    // A glyph the face lacks is drawn from a fallback face, not as the face's empty box: it is
    // counted at its source advance (at the run's size and scale), the rest in the face.
    std::vector<std::size_t> lacking;
    {
        std::lock_guard<std::mutex> lock(base::FontScanner::metrics_mutex_);
        for (std::size_t i = 0; i < span.chars.size(); ++i) {
            const int32_t cp = span.chars[i].unicode;
            if (cp <= 0x20 || cp == 0xA0 || cp == 0xAD || cp == 0x3000 || (cp >= 0x200B && cp <= 0x200F) ||
                cp == 0x2060 || cp == 0xFEFF)
                continue;
            if (face->char_metrics.find(static_cast<uint32_t>(cp)) == face->char_metrics.end()) lacking.push_back(i);
        }
    }
    if (lacking.empty()) {
        const float w = font::predict_docx_rendered_width(span, *face);
        return std::isfinite(w) && w >= 0.0f ? w : -1.0f;
    }
    const float size_ratio = span.source_font_size > 0.0f && span.style.font_size > 0.0f
                                 ? span.style.font_size / span.source_font_size
                                 : 1.0f;
    const int32_t scale = span.style.horizontal_scale > 0 ? std::clamp(span.style.horizontal_scale, 1, 600) : 100;
    double fallback = 0.0;
    TextSpan rest = span;
    rest.chars.clear();
    for (std::size_t i = 0, k = 0; i < span.chars.size(); ++i) {
        if (k < lacking.size() && lacking[k] == i) {
            ++k;
            const Rect& box = span.chars[i].box;
            const float advance = box.right - box.left;
            fallback += std::isfinite(advance) && advance > 0.0f ? advance * size_ratio * scale / 100.0f : 0.0f;
            continue;
        }
        rest.chars.push_back(span.chars[i]);
    }
    const float measured = rest.chars.empty() ? 0.0f : font::predict_docx_rendered_width(rest, *face);
    if (!std::isfinite(measured) || measured < 0.0f) return -1.0f;
    const double w = static_cast<double>(measured) + fallback;
    return std::isfinite(w) ? static_cast<float>(w) : -1.0f;
}

// The width a line takes set in the Word fonts: the sum of its runs' widths (a kept blank
// without width passed over); 0 when a run cannot be measured or starts at a tab, or the line is
// empty.
float Docx::measure_docx_line_width(const olvan::common::TextLine& line) const {
    double sum = 0.0;
    for (const TextSpan& span : line.spans) {
        if (span.chars.empty() || span.tab_count > 0) return 0.0f;
        const float w = measure_docx_span_width(span);
        if (!(w >= 0.0f) || !std::isfinite(w)) return 0.0f;
        sum += w;
    }
    return std::isfinite(sum) && sum > 0.0 ? static_cast<float>(sum) : 0.0f;
}

void Docx::cap_docx_font_sizes_to_line_pitch(Page& page) {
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

void Docx::collect_docx_font_pair_widths(const Page& page) {
    // Measured in the faces the fitting writes the runs in.
    font::DocxFontPairFaces faces;
    faces.measure_face = [&](const TextSpan& span) { return fitting_face(true, span); };
    faces.source_face = [&](const TextSpan& span) { return source_face(span); };
    font::collect_docx_page_font_pair_samples(page, faces, docx_font_pair_samples);
}

void Docx::finalize_docx_font_pair_scales() {
    docx_font_pair_scales = font::finalize_docx_font_pair_scales(docx_font_pair_samples);
}

// Word: one level of a list chain takes the scale and the indents that put each block's markers
// where the source drew them, measured in the face the level names.
void Docx::resolve_docx_list_marker_chain_level(const std::vector<olvan::common::ListObject*>& chain_lists,
                                                std::size_t level, olvan::common::ListLevelStyle& chain_level) {
    core::fit_docx_list_marker_chain_level(
        chain_lists, level, chain_level, list_marker_evidence, [&](const TextSpan& span) -> const FontInfo* {
            const FontInfo& face = font_manager.get_font_info(
                font::span_font_request(span), font::FontManager::normalized_font_name(span.style.font_name));
            font::load_renderer_metrics_for_span(face, span);
            return &face;
        });
}

std::uint32_t Docx::first_text_paint_order(std::size_t index) {
    std::uint32_t first = index < page_glyphs.size() ? page_glyphs[index].first_text_paint_order : kNoPaintOrder;
    if (index >= document.pages.size()) return first;
    // Before page layout a page's text already stands in text blocks, not in its runs.
    for_each_page_span(document.pages[index], [&](const olvan::common::TextSpan& span) {
        for (const auto& c : span.chars) {
            if (c.source_paint_order >= 0) first = std::min(first, static_cast<std::uint32_t>(c.source_paint_order));
        }
    });
    return first;
}

// Word has one background for the whole document: it takes the paper colour only when every
// page paints the same one, and never a colour that reads as plain white paper.
void Docx::resolve_document_page_backdrop() {
    page_backdrop_resolved = true;
    if (document.pages.empty()) return;
    std::optional<olvan::common::Color> candidate;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const Page& page = document.pages[i];
        const auto found = utils::QELAlgorithm::leading_page_backdrop(page, page.paths, first_text_paint_order(i));
        if (!found) return;
        const olvan::common::Color& c = found->color;
        if (candidate && (c.r != candidate->r || c.g != candidate->g || c.b != candidate->b || c.a != candidate->a)) {
            return;
        }
        candidate = c;
    }
    if (utils::QELAlgorithm::is_paper_white_page_color(*candidate)) return;
    page_backdrop_color = *candidate;
    page_backdrop_present = true;
    log_debug("Document paints one paper colour on every page. rgba={},{},{},{}", candidate->r, candidate->g,
              candidate->b, candidate->a);
}

// Once the paper colour rides on the document background, the fill that painted it and whatever
// it buried are dropped. Only what lies under the paper goes: a buried object reaching past the
// fill's edge still shows on the page and stays.
int Docx::drop_document_page_backdrop(Page& page, int index) {
    if (!page_backdrop_present) return 0;
    const auto found = utils::QELAlgorithm::leading_page_backdrop(
        page, page.paths, index >= 0 ? first_text_paint_order(static_cast<std::size_t>(index)) : kNoPaintOrder);
    if (!found) return 0;
    const std::uint32_t bound = found->paint_order;
    const Rect sheet(0.0f, 0.0f, page.width, page.height);
    Rect cover;
    int removed = utils::QELAlgorithm::drop_paths_buried_under_backdrop(page.paths, sheet, bound, &cover);
    removed += static_cast<int>(std::erase_if(page.images, [&](const ImageObject& image) {
        return image.has_paint_order && static_cast<std::uint32_t>(image.max_paint_order) <= bound &&
               utils::QELAlgorithm::buried_under_backdrop(image.rect, sheet, cover);
    }));
    drop_buried_source_paths_for_format(index, bound);
    if (removed > 0) {
        log_debug("Dropped {} buried object(s); the page's paper colour now rides on w:background. page={}", removed,
                  page.page_index);
    }
    return removed;
}
void Docx::restore_docx_generated_space_tabs(Page& page) { docx::restore_docx_generated_space_tabs(page); }
namespace {

bool overlaps_y(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.top < b.bottom && b.top < a.bottom;
    return a.top <= b.bottom && b.top <= a.bottom;
}

bool overlaps_x(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.left < b.right && b.left < a.right;
    return a.left <= b.right && b.left <= a.right;
}

const TextObject* single_line_text(const PageObject& block) {
    const TextObject* text = block.get_text();
    return text != nullptr && text->lines.size() == 1 ? text : nullptr;
}

bool list_glyph_centre_in(const ListObject& list, const Rect& r) {
    if (core::text_has_visible_glyph_in_rect(r, list.list_text)) return true;
    for (const auto* group : {&list.item_texts, &list.marker_texts}) {
        for (const TextObject& t : *group) {
            if (core::text_has_visible_glyph_in_rect(r, t)) return true;
        }
    }
    return false;
}

// The picture lies within the candidate's width without covering its text, or sits on one line
// after a single-line text block, with an optional one after it; the pair is then joined into one
// paragraph that carries the picture between its words.
bool is_between_two_text_objects(std::vector<PageObject>& objects, std::size_t i, std::size_t j) {
    const Rect image = objects[i].rect;
    const Rect cand = objects[j].rect;
    if (image.left > cand.left - 3.0f && image.right < cand.right + 3.0f) {
        if (const TextObject* text = objects[j].get_text()) {
            for (const auto& line : text->lines) {
                for (const auto& span : line.spans) {
                    if (span.bbox.intersect(image, 0.0f)) return false;
                }
            }
        } else if (const ListObject* list = objects[j].get_list()) {
            if (list_glyph_centre_in(*list, image)) return false;
        } else if (const CatalogueObject* toc = objects[j].get_catalogue()) {
            if (core::text_has_visible_glyph_in_rect(image, toc->region_text)) return false;
            for (const auto& entry : toc->entries) {
                if (core::text_has_visible_glyph_in_rect(image, entry.text)) return false;
            }
        }
        return true;
    }
    const float image_height = image.bottom - image.top;
    std::optional<std::size_t> left;
    if (j > 0) {
        for (std::size_t k = j + 1; k-- > 0;) {
            const TextObject* text = single_line_text(objects[k]);
            if (text == nullptr) continue;
            const Rect& r = objects[k].rect;
            const bool strict = r.is_valid() && image.is_valid();
            const bool reach = strict ? (r.right > image.left - 15.0f && r.left < image.right + 15.0f)
                                      : (r.right >= image.left - 15.0f && r.left <= image.right + 15.0f);
            if (r.left < image.left && reach && overlaps_y(r, image) &&
                std::fabs(image.bottom - r.bottom) < 0.5f * image_height && image_height < 5.0f * r.height()) {
                left = k;
                break;
            }
        }
    }
    std::optional<std::size_t> right;
    if (j + 1 < objects.size()) {
        for (std::size_t m = j; m < objects.size(); ++m) {
            const TextObject* text = objects[m].get_text();
            if (text == nullptr) continue;
            const Rect& r = objects[m].rect;
            if (text->lines.size() == 1 && r.right > image.right && r.left < image.right + 15.0f &&
                r.right > image.left - 15.0f && overlaps_y(r, image)) {
                right = m;
                break;
            }
            const float w = std::min(r.right, image.right) - std::max(r.left, image.left);
            const float h = std::min(r.bottom, image.bottom) - std::max(r.top, image.top);
            if (std::min(w, h) > 5.0f) return false;
        }
    }
    if (!left) return false;
    if (right && *right != *left) {
        TextObject* l = objects[*left].get_text();
        TextObject* r = objects[*right].get_text();
        l->merge(r, false);
        objects[*left].rect = l->rect;
        objects[*right].rect = r->rect;
    }
    return true;
}

// Moves the picture into the text as a run of the line it sits on, at its horizontal place,
// lowered or raised so that its foot rests on the line's baseline.
bool attach_picture(PageObject& target, ImageObject& image) {
    if (TextObject* text = target.get_text()) {
        if (!core::move_image_span_to_text_object(*text, image, nullptr)) return false;
        target.rect = text->rect;
        return true;
    }
    if (ListObject* list = target.get_list()) {
        for (TextObject& item : list->item_texts) {
            if (item.rect.intersect(image.rect, 0.0f)) {
                return core::move_image_span_to_text_object(item, image, &list->list_text.inline_images);
            }
        }
    }
    // A contents entry takes it between its title and its page reference.
    if (CatalogueObject* toc = target.get_catalogue()) return core::move_image_span_to_catalogue_object(*toc, image);
    return false;
}

}  // namespace

// Word keeps a picture that belongs to a line of text in that line; every other figure is
// placed by the text around it: in the flow between the paragraphs above and below it, in front
// of the text when nothing touches it, behind when text runs over it.
void Docx::place_docx_pictures(Page& page) {
    auto& objects = page.objects;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ImageObject* image = objects[i].get_image();
        if (objects[i].type != olvan::common::kFigure || image == nullptr || !objects[i].rect.is_valid() ||
            image->from_vector_source || (image->source_kind_bits & 8) != 0 || image->is_annotation) {
            continue;
        }
        for (std::size_t j = 0; j < objects.size(); ++j) {
            if (j == i || objects[j].type == olvan::common::kFigure || objects[j].get_table() != nullptr ||
                !overlaps_y(objects[i].rect, objects[j].rect)) {
                continue;
            }
            if (objects[j].get_text() == nullptr && objects[j].get_list() == nullptr &&
                objects[j].get_catalogue() == nullptr) {
                continue;
            }
            if (!is_between_two_text_objects(objects, i, j)) continue;
            ImageObject* moving = objects[i].get_image();
            moving->rect = objects[i].rect;
            if (attach_picture(objects[j], *moving)) {
                objects[i].rect = Rect(0.0f, 0.0f, 0.0f, 0.0f);
                break;
            }
        }
    }
    std::erase_if(objects, [](const PageObject& b) { return b.get_image() == nullptr && !b.rect.is_valid(); });

    // The body blocks that carry text, found once: a page of thousands of drawings has as many
    // figures to weigh against them.
    std::vector<const PageObject*> text_blocks;
    for (const PageObject& o : objects) {
        if (o.type == olvan::common::kHeader || o.type == olvan::common::kFooter) continue;
        if (o.get_text() != nullptr || o.get_list() != nullptr || o.get_catalogue() != nullptr ||
            o.get_table() != nullptr) {
            text_blocks.push_back(&o);
        }
    }
    for (PageObject& figure : objects) {
        ImageObject* image = figure.get_image();
        if (figure.type != olvan::common::kFigure || image == nullptr || !figure.rect.is_valid()) continue;
        const Rect& f = figure.rect;
        if (image->is_annotation) {
            image->wrap_type = olvan::common::kWrapInFrontOfText;
            continue;
        }
        if ((image->source_kind_bits & 8) != 0) {
            image->wrap_type = olvan::common::kWrapBehindText;
            continue;
        }
        bool clear = true, untouched = true, above = false, below = false, beside = false;
        for (const PageObject* block : text_blocks) {
            const PageObject& o = *block;
            if (&o == &figure) continue;
            const Rect& r = o.rect;
            if (overlaps_x(r, f)) {
                const bool hit = r.intersect(f, 0.0f);
                if (hit || olvan::common::is_same_line(f, r, true)) {
                    image->wrap_type = olvan::common::kWrapBehindText;
                    clear = false;
                }
                if (hit) untouched = false;
                if (f.top >= r.bottom) above = true;
                if (r.top >= f.bottom) below = true;
            } else if (overlaps_y(r, f)) {
                beside = true;
            }
        }
        bool in_frame = false;
        for (const auto& frame : page.fat_objects) in_frame = in_frame || f.intersect(frame.outer_rect, 0.0f);
        if (in_frame) {
            image->wrap_type = olvan::common::kWrapBehindText;
        } else if (!(!(above && below && clear) || beside)) {
            image->wrap_type = olvan::common::kWrapTopAndBottom;
        } else if (untouched) {
            image->wrap_type = olvan::common::kWrapInFrontOfText;
        }
    }
}
void Docx::adjust_frames_to_path_frames(Page& page) {
    core::PDFLayout::adjust_fat_object_rects_with_path_frames(&page);
}

}  // namespace quarnel::conversion::docx
