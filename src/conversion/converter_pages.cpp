// Stage 2 of the converter: the per-page pipeline (`process_page`) and the document processing
// loop (`process_pages`). Each page offers its vector paths to the format (groups the format does
// not take become page images when images are wanted), turns its images into figure blocks
// (header and footer pictures recognised), is laid out into sections, columns and bands, and
// then lets go of the stage-1 material the later stages no longer read. Word runs its document
// passes after the page loop.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "composition/page_layout.h"
#include "composition/pdf_layout.h"
#include "composition/word_formula_pieces.h"
#include "composition/word_image_labels.h"
#include "composition/word_inline_pictures.h"
#include "conversion/converter.h"
#include "conversion/converter_pages_ocr_units.h"
#include "conversion/docx_annotation_symbols.h"
#include "conversion/ocr_line_registry.h"
#include "conversion/page_glyphs.h"
#include "fonts/fitting/ocr_body_size.h"
#include "fonts/fitting/ocr_visual_scale.h"
#include "graphics/cv_utils.h"
#include "graphics/pdf_path_render.h"
#include "graphics/pdf_path_utils.h"
#include "layout/algorithm.h"
#include "model/safe_sort.h"
#include "output/docx/builder/page_number_detector.h"
#include "output/docx/policy/list_chains.h"
#include "paragraphs/page_layout.h"
#include "paragraphs/text_parser.h"
#include "utils/env_switch.h"
#include "utils/logger.h"
#include "utils/script_classifier.h"

namespace quarnel::common {

using base::PDFPathUtils;
using olvan::common::CatalogueObject;
using olvan::common::Char;
using olvan::common::ConvertType;
using olvan::common::Document;
using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::PathGroup;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using utils::QelCVUtils;

namespace {

bool contains_point(const Rect& r, float x, float y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

float overlap_area(const Rect& a, const Rect& b) {
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return (w > 0.0f && h > 0.0f) ? w * h : 0.0f;
}

// Every text block of a page block: the text itself; a list's own text, its items, its item
// paragraphs and markers; a catalogue's own text and each entry; a table's own text and cells.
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

template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Use factor that spills any raster, whatever its size.
constexpr uint64_t kAlwaysSpill = QelCVUtils::kSpillThreshold;

// Calls `fn` on the picture of every block the page keeps for the save: the blocks of its
// sections (columns and flowing), its header and footer bands (unless `bands` is false), its
// frames, and the pictures it keeps apart.
template <class Fn>
void for_each_kept_picture(Page& page, Fn&& fn, bool bands = true) {
    auto blocks = [&](std::vector<PageObject>& list) {
        for (PageObject& block : list) {
            if (ImageObject* image = block.get_image()) fn(*image);
        }
    };
    for (auto& section : page.sections) {
        for (auto& column : section.columns) blocks(column.objects);
        blocks(section.flow_objects);
    }
    if (bands) {
        blocks(page.headers);
        blocks(page.footers);
    }
    for (auto& frame : page.fat_objects) blocks(frame.objects);
    for (ImageObject& image : page.images) fn(image);
}

// A long document keeps every page's blocks from the page's processing to the save, so their
// picture rasters (a rendered drawing is a page-sized raster) would all be held at once.
void release_picture_pixels_not_needed_until_save(Page& page, ConvertType type, bool spill) {
    if (!spill && type != olvan::common::kConvertTxt && type != olvan::common::kConvertJson &&
        type != olvan::common::kConvertOfd && type != olvan::common::kConvertHtml &&
        type != olvan::common::kConvertDocx) {
        return;
    }
    // Word compares header and footer pictures across pages by their pixels: those stay.
    for_each_kept_picture(
        page, [type, spill](ImageObject& image) { Converter::release_picture_pixels_until_save(image, type, spill); },
        type != olvan::common::kConvertDocx);
}

// The glyphs of a laid-out page that the save does not read: all but the first and last glyph
// of each run, or all of them.
void release_glyphs_not_read_at_save(Page& page, Converter::SaveGlyphs kept) {
    if (kept == Converter::SaveGlyphs::kAll) return;
    for_each_page_span(page, [kept](olvan::common::TextSpan& span) {
        if (kept == Converter::SaveGlyphs::kNone || span.chars.empty()) {
            release(span.chars);
        } else if (span.chars.size() > 2) {
            std::vector<Char> edges{span.chars.front(), span.chars.back()};
            span.chars.swap(edges);
        }
    });
}

}  // namespace

void Converter::release_picture_pixels_until_save(ImageObject& image, ConvertType type, bool spill) {
    if (spill) {
        // The writer reads each picture's pixels once, when it writes it.
        (void)QelCVUtils::spill_image_object_data(image, kAlwaysSpill);
    } else if (type == olvan::common::kConvertTxt) {
        QelCVUtils::clear_image_object_data(image);
    } else if (type == olvan::common::kConvertJson) {
        (void)QelCVUtils::spill_image_object_data(image, kAlwaysSpill);
    } else if (type == olvan::common::kConvertHtml) {
        // The HTML writer encodes each picture from its pixels, read back one at a time.
        (void)QelCVUtils::spill_image_object_data(image, kAlwaysSpill);
    } else if (type == olvan::common::kConvertDocx && image.channels != 4) {
        // The same for Word; a picture with alpha keeps its pixels, which the header and footer
        // passes read to tell whether it hides what lies beneath.
        (void)QelCVUtils::spill_image_object_data(image, kAlwaysSpill);
    } else if (type == olvan::common::kConvertOfd) {
        // Read back at the save, one picture at a time: an OFD page keeps its whole page as a
        // picture and its drawings as pictures with alpha, and a long document would otherwise
        // hold all of them. The save encodes each from its pixels (JPEG, or PNG with alpha).
        (void)QelCVUtils::spill_image_object_data(image, kAlwaysSpill);
    }
}

namespace {

// Last visible glyph of a line (code point above 32 and not U+3000), walking the spans and their
// chars from the end.
const Char* last_visible_glyph(const TextLine& line) {
    for (auto s = line.spans.rbegin(); s != line.spans.rend(); ++s) {
        for (auto c = s->chars.rbegin(); c != s->chars.rend(); ++c) {
            if (c->unicode > 32 && c->unicode != 0x3000) return &*c;
        }
    }
    return nullptr;
}

}  // namespace

}  // namespace quarnel::common

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::TextObject;

int32_t source_line_end_punctuation_hanging_decision(const std::vector<Page>& pages) {
    int hanging = 0;
    int inside = 0;
    for (const Page& page : pages) count_line_end_punctuation(page, hanging, inside);
    return line_end_punctuation_hanging_decision(hanging, inside);
}

int32_t line_end_punctuation_hanging_decision(int hanging, int inside) {
    if (hanging == 0 && inside == 0) return -1;
    return hanging > inside ? 1 : 0;
}

void count_line_end_punctuation(const Page& page, int& hanging, int& inside) {
    auto examine = [&](const PageObject& block) {
        const TextObject* text = block.get_text();
        if (text == nullptr || text->lines.size() < 2) return;
        struct Record {
            float left, right;
            bool mark;
        };
        std::vector<Record> records;
        for (std::size_t i = 0; i + 1 < text->lines.size(); ++i) {
            const Char* c = common::last_visible_glyph(text->lines[i]);
            if (c == nullptr) continue;
            const float left = c->origin.x > 0.0f ? c->origin.x : c->box.left;
            const float right = std::isfinite(c->loose_right) ? c->loose_right : c->box.right;
            if (!(right > left)) continue;
            records.push_back(
                {left, right, utils::is_word_overflow_hanging_punctuation(static_cast<std::uint32_t>(c->unicode))});
        }
        std::vector<float> plain;
        for (const Record& r : records) {
            if (!r.mark) plain.push_back(r.right);
        }
        if (plain.empty()) return;
        std::sort(plain.begin(), plain.end());
        const float m = plain[plain.size() / 2];
        for (const Record& r : records) {
            if (!r.mark) continue;
            if (std::fabs(r.right - m) > std::fabs(r.left - m)) {
                ++hanging;
            } else {
                ++inside;
            }
        }
    };
    for (const PageObject& block : page.objects) examine(block);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& block : column.objects) examine(block);
        }
    }
}

}  // namespace quarnel::utils

namespace quarnel::common {

bool Converter::keeps_page_images() const {
    if (convert_type == olvan::common::kConvertDocx) return true;
    return convert_type == olvan::common::kConvertXlsx && options.excel_flag_6 && !options.excel_flag_7 &&
           (options.excel_mode == 1 || options.excel_mode == 2);
}

int Converter::offer_page_paths(Page& page, int page_index0, const std::vector<Object>& detections) {
    const int taken = try_handle_page_paths_for_format(page, page_index0, detections);
    if (taken == 2) return base::kFontResolutionFailed;
    if (taken != 0) return base::kSuccess;

    std::vector<PathGroup> groups = PDFPathUtils::get_path_groups_for_page(page.paths, page.width * page.height);
    int path_position = 0;
    for (const PathGroup& group : groups) {
        const int r = try_handle_path_group_for_format(page, group, page_index0, path_position, detections);
        if (r == 2) return base::kFontResolutionFailed;
        if (r != 1) {
            const olvan::common::Rect page_box(0.0f, 0.0f, page.width, page.height);
            if (convert_type == olvan::common::kConvertTxt) {
                // Plain text writes no pictures: a drawing is drawn only if a later step asks
                // for its pixels.
                std::optional<ImageObject> image =
                    base::PDFPathRender::defer_clipped_path_group_to_image_object(group, page_box);
                if (image) page.images.push_back(std::move(*image));
            } else {
                ImageObject image = base::PDFPathRender::render_clipped_path_group_to_image_object(group, page_box);
                if (QelCVUtils::has_image_data(image)) page.images.push_back(std::move(image));
            }
        }
        path_position += std::max<int>(1, static_cast<int>(group.paths.size()));
    }
    return base::kSuccess;
}

void Converter::images_to_figure_blocks(Page& page, const std::vector<Object>& detections) {
    std::stable_sort(page.images.begin(), page.images.end(), [](const ImageObject& a, const ImageObject& b) {
        return a.source_paint_order < b.source_paint_order;
    });
    for (ImageObject& image : page.images) {
        if (image.suppressed) continue;
        const Rect rect = image.rect;
        const int32_t paint_order = image.source_paint_order;
        const bool page_level = image.is_annotation;
        PageObject block(olvan::common::kFigure, rect, 1.0f, -1);
        block.content = std::make_unique<ImageObject>(std::move(image));
        block.source_paint_order = paint_order;
        page.objects.push_back(std::move(block));
        if (page_level) continue;

        // A picture inside a header or footer region belongs to that band, unless an image
        // painted before it covers most of it (then it is part of the page's drawing).
        PageObject& added = page.objects.back();
        const float cx = (rect.left + rect.right) * 0.5f;
        const float cy = (rect.top + rect.bottom) * 0.5f;
        const Object* band = nullptr;
        for (const Object& d : detections) {
            if ((d.type == olvan::common::kHeader || d.type == olvan::common::kFooter) &&
                contains_point(d.rect, cx, cy)) {
                band = &d;
                break;
            }
        }
        if (band == nullptr) continue;
        const float area = rect.width() * rect.height();
        bool covered = false;
        if (area > 0.0f && page.objects.size() >= 2) {
            for (std::size_t i = 0; i + 1 < page.objects.size(); ++i) {
                const PageObject& other = page.objects[i];
                if (other.get_image() == nullptr || other.source_paint_order >= paint_order) continue;
                if (overlap_area(other.rect, rect) / area > 0.8f) {
                    covered = true;
                    break;
                }
            }
        }
        if (!covered) added.type = band->type;
    }
    release(page.images);
}

void Converter::return_page_level_images(Page& page) {
    std::vector<PageObject> kept;
    kept.reserve(page.objects.size());
    for (PageObject& block : page.objects) {
        const ImageObject* image = block.get_image();
        if (image != nullptr && image->is_annotation) {
            page.images.push_back(std::move(*block.get_image()));
        } else {
            kept.push_back(std::move(block));
        }
    }
    page.objects = std::move(kept);
    std::stable_sort(page.images.begin(), page.images.end(), [](const ImageObject& a, const ImageObject& b) {
        return a.source_paint_order < b.source_paint_order;
    });
}

namespace {

// Rows of one-line texts lining up in columns (a table drawn with rules above and below only,
// which no cell grid recognises) are joined into tabbed paragraphs, so that free layout does not
// read them as running text. QELPDF_DOCX_LATTICE_ROWS set to "0", "false" or "off" leaves them.
bool docx_lattice_rows_enabled() { return quarnel::utils::env_switch("QELPDF_DOCX_LATTICE_ROWS", true); }

}  // namespace

int Converter::process_page(Page& page, int page_number, bool defer_text_fitting) {
    if (poll_cancel()) return base::kCancelled;
    log_debug("Process page started. page={}", page.page_index);

    const int page_index0 = page_number - 1;
    if (convert_type == olvan::common::kConvertDocx) {
        if (!page_backdrop_resolved) resolve_document_page_backdrop();
        drop_document_page_backdrop(page, page_index0);
    }
    const bool keep_page_images = keeps_page_images();

    if (page_index0 >= 0 && static_cast<std::size_t>(page_index0) < page_glyphs.size()) {
        PackedPageGlyphs packed = std::move(page_glyphs[static_cast<std::size_t>(page_index0)]);
        page_glyphs[static_cast<std::size_t>(page_index0)] = PackedPageGlyphs{};
        if (!unpack_page_glyphs(page, packed)) return base::kUnexpectedException;
    }

    std::vector<Object> detections;
    if (page_index0 >= 0 && static_cast<std::size_t>(page_index0) < page_detections.size()) {
        detections = std::move(page_detections[static_cast<std::size_t>(page_index0)]);
        page_detections[static_cast<std::size_t>(page_index0)].clear();
    }
    if (poll_cancel()) return base::kCancelled;

    if (convert_type != olvan::common::kConvertPdf && options.include_images) {
        const int rc = offer_page_paths(page, page_index0, detections);
        if (rc != base::kSuccess) return rc;
    }

    if (convert_type == olvan::common::kConvertDocx) restore_docx_generated_space_tabs(page);
    if (convert_type == olvan::common::kConvertDocx || convert_type == olvan::common::kConvertPptx) {
        build_floating_frames(page, detections);
    }

    images_to_figure_blocks(page, detections);

    if (convert_type == olvan::common::kConvertDocx) {
        place_docx_pictures(page);
        core::merge_docx_same_line_image_labels_before_layout(page);
        if (docx_lattice_rows_enabled()) core::merge_docx_lattice_rows_before_layout(page);
    }
    if (keep_page_images) return_page_level_images(page);

    const float width_before = page.width;
    run_page_layout(page);

    if (convert_type == olvan::common::kConvertDocx && needs_pdf_source_object_index()) {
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

    if (width_before > 0.0f) {
        const float scale = page.width / width_before;
        if (std::isfinite(scale) && scale < 1.0f) apply_page_layout_scale_for_format(page_index0, scale);
    }
    if (convert_type == olvan::common::kConvertDocx) adjust_frames_to_path_frames(page);

    if (!defer_text_fitting) {
        process_textline_layout(page);
        if (options.formula_as_image) process_formula_for_image(page);
        bind_bookmarks_for_objects(page);
    }

    if ((convert_type == olvan::common::kConvertPdf || convert_type == olvan::common::kConvertOfd) &&
        options.enable_ocr) {
        page.page_image.rect = Rect{0.0f, 0.0f, 0.0f, 0.0f};
        QelCVUtils::clear_image_object_data(page.page_image);
    }

    if (keep_page_images) {
        std::erase_if(page.images, [](const ImageObject& image) { return !image.is_annotation; });
        page.images.shrink_to_fit();
    } else {
        release(page.images);
    }

    release_picture_pixels_not_needed_until_save(page, convert_type, reads_picture_pixels_at_write());
    release_glyphs_not_read_at_save(page, glyphs_read_at_save());
    release(page.spans);
    release(page.other_spans);
    release(page.paths.shapes);
    release(page.paths.line_segments);
    release(page.fills);
    release(page.strokes);
    release(page.hyperlinks);
    release(page.objects);
    // Word fits the page's lines in a later pass: its body glyphs wait packed until then.
    if (defer_text_fitting && page_index0 >= 0) pack_fitted_page(static_cast<std::size_t>(page_index0));

    if (packs_glyphs_until_save() && page_index0 >= 0) {
        const auto position = static_cast<std::size_t>(page_index0);
        if (page_glyphs.size() <= position) page_glyphs.resize(document.pages.size());
        if (position < page_glyphs.size()) page_glyphs[position] = pack_page_glyphs(page);
    }

    if (poll_cancel()) return base::kCancelled;
    return base::kSuccess;
}

void Converter::visit_packed_page(Page& page, bool open) {
    if (page_glyphs.empty() || document.pages.empty() || &page < document.pages.data()) return;
    const auto index = static_cast<std::size_t>(&page - document.pages.data());
    if (index >= page_glyphs.size() || index >= document.pages.size()) return;
    if (open) {
        if (!restore_packed_glyphs(index)) packed_glyphs_lost = true;
    } else {
        page_glyphs[index] = pack_page_glyphs(page);
    }
}

bool Converter::restore_packed_glyphs(std::size_t index) {
    if (index >= document.pages.size()) return true;
    return restore_packed_glyphs_into(index, document.pages[index]);
}

bool Converter::restore_packed_glyphs_into(std::size_t index, Page& page) {
    if (index >= page_glyphs.size() || page_glyphs[index].empty()) return true;
    PackedPageGlyphs packed = std::move(page_glyphs[index]);
    page_glyphs[index] = PackedPageGlyphs{};
    if (unpack_page_glyphs(page, packed)) return true;
    log_error("Page glyphs could not be read back for the save. page={}", page.page_index);
    packed_glyphs_lost = true;
    return false;
}

void Converter::pack_fitted_page(std::size_t index) {
    if (!fitted_glyphs_packed || index >= page_glyphs.size() || index >= document.pages.size()) return;
    if (!page_glyphs[index].empty()) return;
    page_glyphs[index] = pack_page_glyphs(document.pages[index], GlyphPacking::deflate, GlyphScope::body);
}

bool Converter::restore_all_packed_glyphs() {
    bool ok = true;
    for (std::size_t i = 0; i < document.pages.size(); ++i) ok = restore_packed_glyphs(i) && ok;
    return ok;
}

int Converter::process_pages() {
    if (convert_type == olvan::common::kConvertDocx) {
        int hanging = 0;
        int inside = 0;
        for (Page& page : document.pages) {
            visit_packed_page(page, true);
            utils::count_line_end_punctuation(page, hanging, inside);
            visit_packed_page(page, false);
        }
        if (packed_glyphs_lost) return base::kUnexpectedException;
        hanging_punctuation_decision = utils::line_end_punctuation_hanging_decision(hanging, inside);
    }
    if (options.enable_ocr) {
        rebuild_ocr_document_font_plan();
        if (convert_type != olvan::common::kConvertPdf) {
            for (Page& page : document.pages) normalize_page_ocr_compatibility_units(page, ocr_compatibility_units);
        }
    }
    collect_bookmarks(document);
    if (convert_type == olvan::common::kConvertDocx) propagate_docx_footer_bands();

    const bool word = convert_type == olvan::common::kConvertDocx;
    // A long document would hold the glyphs of every laid-out page until the save: each page's
    // body glyphs wait packed from its layout on, taken back by each step that reads the page.
    fitted_glyphs_packed = word && packs_fitted_glyphs() && page_glyphs.size() == document.pages.size();
    const std::size_t count = document.pages.size();
    for (std::size_t i = 0; i < count; ++i) {
        utils::report_work_status(utils::WorkPhase::kLayingOut, i, count);
        const int rc = process_page(document.pages[i], static_cast<int>(i) + 1, word);
        // A cancel stops the work and is what the conversion reports; a failed path hook ends
        // the stage with its code, so no format saves a document missing what the hook took.
        if (rc == base::kCancelled) return base::kCancelled;
        if (rc != base::kSuccess) {
            log_error("Page processing failed. page={}, code={}", document.pages[i].page_index, rc);
            return rc;
        }
        if (word) continue;
        if (const int taken = take_laid_out_page(i); taken != base::kSuccess) return taken;
    }
    utils::report_work_status(utils::WorkPhase::kLayingOut, count, count);
    if (!word) return base::kSuccess;
    return run_docx_document_passes();
}

// Header and footer bands, sections of laid-out columns, frames and margins of one page. Word
// with OCR layout demotes the margin blocks the recogniser found; Word gets the ink of the
// recognised lines and the width its fonts give a line.
void Converter::run_page_layout(Page& page) {
    const bool word = convert_type == olvan::common::kConvertDocx;
    const bool demote = word && options.enable_ocr && options.layout_flag_3;
    if (!word) {
        core::PageLayout::process_page_layout(convert_type, page, demote, nullptr, nullptr);
        return;
    }
    const std::shared_ptr<OcrLineRectMap> ink = get_ocr_source_line_ink_rects(this);
    const core::PageLayout::LineWidthMeasure measure = [this](const TextLine& line) {
        return measure_docx_line_width(line);
    };
    core::PageLayout::process_page_layout(convert_type, page, demote, ink.get(), &measure);
}

// PowerPoint, and Word in page layout, take the whole page body as one frame; Word in free
// layout frames each picture with the blocks lying on it, captured by the smallest figure
// detection around it when there is one.
void Converter::build_floating_frames(Page& page, const std::vector<Object>& detections) {
    const bool ppt = convert_type == olvan::common::kConvertPptx;
    const bool word_page_layout = convert_type == olvan::common::kConvertDocx && options.page_layout_mode == 0;
    std::vector<Rect> figure_rects;
    for (const Object& detection : detections) {
        if (detection.type == olvan::common::kFigure && detection.rect.is_valid())
            figure_rects.push_back(detection.rect);
    }
    core::PDFLayout::process_fat_object(&page, &page.objects, ppt || options.page_layout_mode == 0, 0.6f,
                                        figure_rects.empty() ? nullptr : &figure_rects, word_page_layout);
}

// ---- Steps of the Word passes, fonts and frames: no change until their work lands ----

std::uint32_t Converter::first_text_paint_order(std::size_t index) {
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
void Converter::resolve_document_page_backdrop() {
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
int Converter::drop_document_page_backdrop(Page& page, int index) {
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
void Converter::restore_docx_generated_space_tabs(Page& page) {
    core::TextParser::restore_docx_generated_space_tabs(page);
}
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
    return false;
}

}  // namespace

// Word keeps a picture that belongs to a line of text in that line; every other figure is
// placed by the text around it: in the flow between the paragraphs above and below it, in front
// of the text when nothing touches it, behind when text runs over it.
void Converter::place_docx_pictures(Page& page) {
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
            if (objects[j].get_text() == nullptr && objects[j].get_list() == nullptr) continue;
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
void Converter::adjust_frames_to_path_frames(Page& page) {
    core::PDFLayout::adjust_fat_object_rects_with_path_frames(&page);
}
void Converter::process_formula_for_image(Page& page) { core::PDFLayout::process_formula_for_image(page); }
// Each link destination of the page marks the first body or frame block (by top edge) whose
// bottom lies below it, and that block's content, as its bookmark target. Destinations are in PDF
// space (y up, 0 meaning the top of the page); the names written later come from those values.
void Converter::bind_bookmarks_for_objects(Page& page) {
    if (page.bookmark_points.empty()) return;
    std::vector<PageObject*> blocks;
    for (auto& section : page.sections) {
        for (auto& column : section.columns) {
            for (PageObject& block : column.objects) blocks.push_back(&block);
        }
    }
    for (auto& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) blocks.push_back(&block);
    }
    if (blocks.empty()) return;
    olvan::common::safe_stable_sort(blocks, [](const PageObject* a, const PageObject* b) {
        return olvan::common::float_key_less(a->rect.top, b->rect.top);
    });
    for (const olvan::common::Point& point : page.bookmark_points) {
        const float target = point.y == 0.0f ? 0.0f : page.height - point.y;
        for (PageObject* block : blocks) {
            if (!(block->rect.bottom > target)) continue;
            block->is_bookmark_target = true;
            block->bookmark_x = point.x;
            block->bookmark_y = point.y;
            if (block->content &&
                (block->get_text() != nullptr || block->get_catalogue() != nullptr || block->get_image() != nullptr ||
                 block->get_list() != nullptr || block->get_table() != nullptr)) {
                block->content->is_bookmark_target = true;
                block->content->bookmark_x = point.x;
                block->content->bookmark_y = point.y;
            }
            break;
        }
    }
}
// The document's OCR face, from its first OCR language (automatic detection when the caller named
// none) and the recognised characters; the characters it cannot show but whose compatibility
// parts it can are shown by their parts.
void Converter::rebuild_ocr_document_font_plan() {
    const int32_t language =
        ocr_languages_given && options.ocr_language_count > 0 ? options.ocr_languages[0] : int32_t{16};
    ocr_font_plan = font_manager.resolve_ocr_document_font_plan(language, ocr_codepoint_counts);
    ocr_compatibility_units.clear();
    if (!ocr_font_plan.resolved) {
        log_debug("Unable to freeze one OCR document font face; falling back to per-span font resolution.");
        return;
    }
    ocr_compatibility_units =
        font::resolve_ocr_compatibility_substitutions(ocr_font_plan.physical_id, ocr_codepoint_counts);
    log_debug("OCR document font plan. family={} language={} coverage={} reason={}", ocr_font_plan.family,
              ocr_font_plan.detected_language, ocr_font_plan.coverage, ocr_font_plan.reason);
}

// Word: pages without a footer band of their own take the band of a page of the same size.
void Converter::propagate_docx_footer_bands() { core::PageLayout::propagate_docx_footer_bands(document.pages); }

namespace {
bool is_catalogue_page(const Page& page);
}  // namespace

namespace {
// The line pitch Word gives a block of recognised lines, from their boxes.
float docx_block_line_advance(const olvan::common::TextObject& block) {
    return utils::resolve_docx_box_line_advance(block);
}
}  // namespace

void Converter::resolve_ocr_shared_fontsizes(Page& page) {
    const auto axes = get_ocr_source_line_axes(this);
    const auto extents = get_ocr_source_line_normal_extents(this);
    const auto ink_extents = get_ocr_source_line_ink_normal_extents(this);
    font::unify_docx_ocr_visual_scale_fontsize(page, *ink_extents, *axes, *extents,
                                               page.image_scale > 0.0f ? page.image_scale : 1.0f,
                                               docx_block_line_advance);
}

int Converter::run_docx_document_passes() {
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
    // Every page's runs at the sizes they are written in before the font pairs are measured over
    // the document: short recognised captions turned beside a table stand upright, and a
    // paragraph's sizes are capped to its line pitch.
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
        Page& page = document.pages[i];
        core::PageLayout::normalize_docx_ocr_upright_vertical_captions(page);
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
    core::PageLayout::unify_docx_page_margins(document.pages);
    // A running header or footer read on several pages with different word gaps takes the gaps
    // most pages show.
    if (options.enable_ocr) conversion::docx::normalize_ocr_running_margin_text(document.pages);
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
        // Annotation symbols drawn over glyphs the text could not map flow with their lines.
        inline_docx_annotation_symbol_controls(document.pages[i]);
        core::PageLayout::materialize_docx_flow_spacers(document.pages[i]);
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

void Converter::merge_catalogue_pages(std::vector<Page>& pages) {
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

void Converter::remove_pages_without_sections() {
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

}  // namespace quarnel::common
