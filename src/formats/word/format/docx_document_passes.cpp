// The Word document passes of stage 2, after every page is laid out: the final face of every
// run, the document-wide OCR sizes, the font-pair scales measured over the document, the line
// fitting of every page, contents pages merged into one catalogue, list chains fitted to their
// markers, and the flow of each page from its source places.

#include <cstddef>
#include <utility>
#include <vector>

#include "composition/page_number_detector.h"
#include "conversion/ocr_line_registry.h"
#include "fonts/fitting/ocr_body_size.h"
#include "formats/word/fitting/ocr_body_font_size.h"
#include "formats/word/fitting/ocr_visual_scale.h"
#include "formats/word/flow/word_formula_pieces.h"
#include "formats/word/flow/word_page_layout.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/docx_annotation_symbols.h"
#include "formats/word/policy/list_chains.h"
#include "utils/logger.h"

namespace quarnel::conversion::docx {

using olvan::common::CatalogueObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::TextObject;
using quarnel::common::assign_docx_list_chain_ids;
using quarnel::common::get_ocr_source_line_axes;
using quarnel::common::get_ocr_source_line_ink_normal_extents;
using quarnel::common::get_ocr_source_line_normal_extents;
using quarnel::common::inline_docx_annotation_symbol_controls;

namespace {
bool is_catalogue_page(const Page& page);
}  // namespace

namespace {
// The line pitch Word gives a block of recognised lines, from their boxes.
float docx_block_line_advance(const olvan::common::TextObject& block) {
    return utils::resolve_docx_box_line_advance(block);
}
}  // namespace

void Docx::resolve_ocr_shared_fontsizes(Page& page) {
    const auto axes = get_ocr_source_line_axes(this);
    const auto extents = get_ocr_source_line_normal_extents(this);
    const auto ink_extents = get_ocr_source_line_ink_normal_extents(this);
    font::unify_docx_ocr_visual_scale_fontsize(page, *ink_extents, *axes, *extents,
                                               page.image_scale > 0.0f ? page.image_scale : 1.0f,
                                               docx_block_line_advance);
}

int Docx::run_document_passes() {
    if (!resolve_document_text_span_fonts(true)) {
        return packed_glyphs_lost ? base::kUnexpectedException : base::kFontResolutionFailed;
    }
    if (options.enable_ocr) {
        for (Page& page : document.pages) resolve_ocr_shared_fontsizes(page);
        // Recognised body text of all pages in one size per height band, before the lines are fitted.
        const auto axes = get_ocr_source_line_axes(this);
        const auto extents = get_ocr_source_line_normal_extents(this);
        ocr_document_sizes = {};
        font::unify_docx_ocr_body_fontsize_by_height(document.pages, *axes, *extents, docx_block_line_advance,
                                                     &ocr_document_sizes);
    }
    list_marker_evidence.clear();
    assign_docx_list_chain_ids(document, false, {});
    // From here on each pass takes a page's runs back before it reads them: the body runs of a
    // page wait packed with its glyphs (with OCR from here on), so that a long document never
    // holds every page's runs.
    fitted_runs_packed = true;
    // Every page's runs at the sizes they are written in before the font pairs are measured over
    // the document: short recognised captions turned beside a table stand upright, and a
    // paragraph's sizes are capped to its line pitch.
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
        Page& page = document.pages[i];
        core::WordPageLayout::normalize_docx_ocr_upright_vertical_captions(page);
        core::place_docx_formula_pieces_in_frames(page);
        cap_docx_font_sizes_to_line_pitch(page);
        collect_docx_font_pair_widths(page);
        pack_fitted_page(i);
    }
    finalize_docx_font_pair_scales();
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
        Page& page = document.pages[i];
        process_textline_layout(page);
        if (options.formula_as_image) process_formula_for_image(page);
        bind_bookmarks_for_objects(page);
        pack_fitted_page(i);
    }
    // The contents pages that may merge move their blocks to another page: they keep their
    // glyphs from here on.
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (is_catalogue_page(document.pages[i]) && !restore_packed_glyphs(i)) return base::kUnexpectedException;
    }
    merge_catalogue_pages(document.pages);
    remove_pages_without_sections();
    // Chains afresh over the pages that remain; each chain level is fitted to the markers the
    // line fitting recorded.
    assign_docx_list_chain_ids(document, true,
                               [this](const std::vector<olvan::common::ListObject*>& lists, std::size_t level,
                                      olvan::common::ListLevelStyle& chain_level) {
                                   resolve_docx_list_marker_chain_level(lists, level, chain_level);
                               });
    list_marker_evidence.clear();
    // The flow of each page from its source places: shared margins first, then the spacers that
    // keep every block's first line where the source has it.
    core::WordPageLayout::unify_docx_page_margins(document.pages);
    // A running header or footer read on several pages with different word gaps takes the gaps
    // most pages show.
    if (options.enable_ocr) core::normalize_ocr_running_margin_text(document.pages);
    const auto ink_rects = quarnel::common::get_ocr_source_line_ink_rects(this);
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
        // Annotation symbols drawn over glyphs the text could not map flow with their lines.
        inline_docx_annotation_symbol_controls(document.pages[i]);
        core::WordPageLayout::materialize_docx_flow_spacers(document.pages[i], *ink_rects);
        pack_fitted_page(i);
    }
    return base::kSuccess;
}

namespace {

// A page that holds nothing but a table of contents: no bands, one section made from a single
// layout block, whose first column holds linked catalogues among text and pictures only.
bool is_catalogue_page(const Page& page) {
    if (!page.headers.empty() || !page.footers.empty()) return false;
    if (page.sections.size() != 1 || page.sections[0].column_count != 1) return false;
    if (page.sections[0].columns.empty()) return false;
    const auto& objects = page.sections[0].columns[0].objects;
    bool catalogue = false;
    for (const PageObject& block : objects) {
        if (!block.content) return false;
        if (const CatalogueObject* c = block.get_catalogue()) {
            if (!c->entries_linked) return false;
            catalogue = true;
        } else if (block.get_text() == nullptr && block.get_image() == nullptr) {
            return false;
        }
    }
    return catalogue;
}

// Moves a block into the head catalogue: a catalogue's entries, a text block as a new entry. A
// picture is not an entry: it goes to `pictures`, which the first page of the run keeps.
void absorb_into(CatalogueObject& head, PageObject& block, std::vector<PageObject>& pictures) {
    if (CatalogueObject* c = block.get_catalogue()) {
        for (auto& entry : c->entries) head.entries.push_back(std::move(entry));
        c->entries.clear();
    } else if (TextObject* t = block.get_text()) {
        CatalogueObject::CatalogueBody entry;
        entry.text = std::move(*t);
        head.entries.push_back(std::move(entry));
    } else if (block.get_image() != nullptr) {
        pictures.push_back(std::move(block));
    }
}

int last_catalogue_index(const std::vector<PageObject>& objects) {
    for (int i = static_cast<int>(objects.size()) - 1; i >= 0; --i) {
        if (objects[static_cast<std::size_t>(i)].get_catalogue() != nullptr) return i;
    }
    return -1;
}

}  // namespace

void Docx::merge_catalogue_pages(std::vector<Page>& pages) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    bool in_run = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const bool consecutive = i == 0 || pages[i].page_index == pages[i - 1].page_index + 1;
        const bool catalogue = is_catalogue_page(pages[i]);
        if (catalogue && consecutive) {
            if (!in_run) start = i;
            in_run = true;
        } else {
            if (in_run && i > start) runs.emplace_back(start, i - 1);
            in_run = catalogue;
            if (catalogue) start = i;
        }
    }
    if (in_run) runs.emplace_back(start, pages.size() - 1);

    for (const auto& [first, last] : runs) {
        if (first == last) continue;
        auto& first_objects = pages[first].sections[0].columns[0].objects;
        std::size_t h = 0;
        while (first_objects[h].get_catalogue() == nullptr) ++h;
        CatalogueObject& head = *first_objects[h].get_catalogue();
        head.starts_toc_run = true;

        // Pictures among the merged pages are no entries; they stay, after the run's text.
        std::vector<PageObject> pictures;
        std::vector<PageObject> rebuilt;
        for (std::size_t j = 0; j < first_objects.size(); ++j) {
            if (j <= h) {
                rebuilt.push_back(std::move(first_objects[j]));
            } else {
                absorb_into(head, first_objects[j], pictures);
            }
        }
        first_objects = std::move(rebuilt);

        for (std::size_t p = first + 1; p <= last; ++p) {
            auto& objects = pages[p].sections[0].columns[0].objects;
            const int tail = p == last ? last_catalogue_index(objects) : static_cast<int>(objects.size());
            for (std::size_t j = 0; j < objects.size(); ++j) {
                if (static_cast<int>(j) <= tail) {
                    absorb_into(head, objects[j], pictures);
                } else if (objects[j].get_text() != nullptr || objects[j].get_image() != nullptr) {
                    first_objects.push_back(std::move(objects[j]));
                }
            }
            pages[p].sections.clear();
        }
        for (PageObject& picture : pictures) first_objects.push_back(std::move(picture));
    }
}

void Docx::remove_pages_without_sections() {
    std::vector<unsigned long> removed;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (document.pages[i].sections.empty()) removed.push_back(i);
    }
    if (removed.empty()) return;
    log_debug("Catalogue merge removed {} page(s); first ordinal={}", removed.size(), removed.front());
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        if (*it < page_detections.size()) {
            page_detections.erase(page_detections.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
    remove_merged_pages_for_format(removed);
    if (page_glyphs.size() == document.pages.size()) {
        for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
            page_glyphs.erase(page_glyphs.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
    std::erase_if(document.pages, [](const Page& page) { return page.sections.empty(); });
}

}  // namespace quarnel::conversion::docx
