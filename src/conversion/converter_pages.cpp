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
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "composition/page_layout.h"
#include "composition/page_number_detector.h"
#include "composition/pdf_layout.h"
#include "conversion/converter.h"
#include "conversion/converter_pages_ocr_units.h"
#include "conversion/ocr_line_registry.h"
#include "conversion/page_glyphs.h"
#include "fonts/fitting/ocr_body_size.h"
#include "graphics/cv_utils.h"
#include "graphics/pdf_path_render.h"
#include "graphics/pdf_path_utils.h"
#include "layout/algorithm.h"
#include "model/path.h"
#include "model/safe_sort.h"
#include "paragraphs/page_layout.h"
#include "paragraphs/text_parser.h"
#include "pdf/page_limits.h"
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
void release_picture_pixels_not_needed_until_save(Page& page, const FormatTraits& traits) {
    const FormatTraits::PictureWait wait = traits.picture_wait;
    if (wait == FormatTraits::PictureWait::kInMemory) return;
    // A format that compares header and footer pictures across pages by their pixels keeps those.
    for_each_kept_picture(
        page, [wait](ImageObject& image) { Converter::release_picture_pixels_until_save(image, wait); },
        !traits.keeps_band_picture_pixels);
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

void Converter::release_picture_pixels_until_save(ImageObject& image, FormatTraits::PictureWait wait) {
    switch (wait) {
        case FormatTraits::PictureWait::kInMemory:
            break;
        case FormatTraits::PictureWait::kDropped:
            QelCVUtils::clear_image_object_data(image);
            break;
        case FormatTraits::PictureWait::kSpilledUnlessAlpha:
            // A picture with alpha keeps its pixels, which the header and footer passes read to
            // tell whether it hides what lies beneath.
            if (image.channels == 4) break;
            (void)QelCVUtils::spill_image_object_data(image, kAlwaysSpill);
            break;
        case FormatTraits::PictureWait::kSpilled:
            // Read back at the save, one picture at a time: the writer encodes each from its
            // pixels, and a long document would otherwise hold all of them.
            (void)QelCVUtils::spill_image_object_data(image, kAlwaysSpill);
            break;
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

int32_t source_line_end_punctuation_hanging_decision(std::vector<Page>& pages,
                                                     const std::function<void(Page&, bool)>& open_page) {
    int hanging = 0;
    int inside = 0;
    for (Page& page : pages) {
        if (open_page) open_page(page, true);
        count_line_end_punctuation(page, hanging, inside);
        if (open_page) open_page(page, false);
    }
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

bool Converter::keeps_page_images() const { return traits.keeps_page_images || lays_out_pages_as_cells(); }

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
            if (!traits.reads_pictures) {
                // A format that shows no pictures: a drawing is drawn only if a later step asks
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

int Converter::process_page(Page& page, int page_number, bool defer_text_fitting) {
    if (poll_cancel()) return base::kCancelled;
    log_debug("Process page started. page={}", page.page_index);

    const int page_index0 = page_number - 1;
    before_page_paths(page, page_index0);
    const bool keep_page_images = keeps_page_images();

    if (page_index0 >= 0 && static_cast<std::size_t>(page_index0) < page_glyphs.size()) {
        PackedPageGlyphs packed = std::move(page_glyphs[static_cast<std::size_t>(page_index0)]);
        page_glyphs[static_cast<std::size_t>(page_index0)] = PackedPageGlyphs{};
        // The runs first: the glyphs go back into them.
        if (!unpack_page_runs(page, std::move(packed.body_runs)) || !glyph_wait.unpack(page, std::move(packed))) {
            return base::kUnexpectedException;
        }
    }

    std::vector<Object> detections;
    if (page_index0 >= 0 && static_cast<std::size_t>(page_index0) < page_detections.size()) {
        detections = std::move(page_detections[static_cast<std::size_t>(page_index0)]);
        page_detections[static_cast<std::size_t>(page_index0)].clear();
    }
    if (poll_cancel()) return base::kCancelled;

    if (!layout_needs().text_layer_only && options.include_images) {
        const int rc = offer_page_paths(page, page_index0, detections);
        if (rc != base::kSuccess) return rc;
    }

    after_page_paths(page);
    if (layout_needs().floating_frames) build_floating_frames(page, detections);

    images_to_figure_blocks(page, detections);

    before_page_layout(page);
    if (keep_page_images) return_page_level_images(page);

    const float width_before = page.width;
    run_page_layout(page);

    if (width_before > 0.0f) {
        const float scale = page.width / width_before;
        if (std::isfinite(scale) && scale < 1.0f) apply_page_layout_scale_for_format(page_index0, scale);
    }
    after_page_layout(page);

    if (!defer_text_fitting) {
        process_textline_layout(page);
        if (options.formula_as_image) process_formula_for_image(page);
        bind_bookmarks_for_objects(page);
    }

    if (layout_needs().text_over_page_picture && options.enable_ocr) {
        page.page_image.rect = Rect{0.0f, 0.0f, 0.0f, 0.0f};
        QelCVUtils::clear_image_object_data(page.page_image);
    }

    if (keep_page_images) {
        std::erase_if(page.images, [](const ImageObject& image) { return !image.is_annotation; });
        page.images.shrink_to_fit();
    } else {
        release(page.images);
    }

    release_picture_pixels_not_needed_until_save(page, traits);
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

    if (packs_glyphs_until_save() && page_index0 >= 0)
        pack_glyphs_until_save(page, static_cast<std::size_t>(page_index0));

    if (poll_cancel()) return base::kCancelled;
    return base::kSuccess;
}

bool Converter::links_to_a_page_not_read(Page& page) const {
    bool found = false;
    for_each_page_span(page, [&](olvan::common::TextSpan& span) {
        for (const std::string* anchor : {&span.style.link_anchor, &span.style.hyperlink_uri}) {
            const int64_t page0 = found ? -1 : olvan::common::bookmark_name_page(*anchor);
            if (page0 < 0) continue;
            const bool selected = std::find(selected_pages.begin(), selected_pages.end(), static_cast<int>(page0)) !=
                                  selected_pages.end();
            const bool read = std::any_of(document.pages.begin(), document.pages.end(),
                                          [&](const Page& p) { return p.page_index == page0 + 1; });
            found = selected && !read;
        }
    });
    return found;
}

void Converter::pack_glyphs_until_save(Page& page, std::size_t index) {
    if (page_glyphs.size() <= index) page_glyphs.resize(document.pages.size());
    if (index < page_glyphs.size()) page_glyphs[index] = glyph_wait.pack(page, GlyphPacking::deflate);
}

void Converter::visit_packed_page(Page& page, bool open) {
    if (page_glyphs.empty() || document.pages.empty() || &page < document.pages.data()) return;
    const auto index = static_cast<std::size_t>(&page - document.pages.data());
    if (index >= page_glyphs.size() || index >= document.pages.size()) return;
    if (open) {
        if (!restore_packed_glyphs(index)) packed_glyphs_lost = true;
    } else {
        page_glyphs[index] = glyph_wait.pack(page, GlyphPacking::deflate);
        pack_read_runs(page_glyphs[index], page);
    }
}

namespace {

// Packs the body runs of `page` beside its glyphs in `block`, unless the glyphs wait as they are
// (so do their runs then) or the runs wait packed already.
void pack_runs_beside_glyphs(PackedPageGlyphs& block, Page& page) {
    if (block.empty() || block.packing == GlyphPacking::moved || !block.body_runs.empty()) return;
    block.body_runs = pack_page_runs(page);
}

}  // namespace

void Converter::pack_read_runs(PackedPageGlyphs& block, Page& page) const {
    if (packs_read_runs()) pack_runs_beside_glyphs(block, page);
}

bool Converter::restore_packed_glyphs(std::size_t index) {
    if (index >= document.pages.size()) return true;
    return restore_packed_glyphs_into(index, document.pages[index]);
}

bool Converter::restore_packed_glyphs_into(std::size_t index, Page& page) {
    if (index >= page_glyphs.size() || page_glyphs[index].empty()) return true;
    PackedPageGlyphs packed = std::move(page_glyphs[index]);
    page_glyphs[index] = PackedPageGlyphs{};
    // The runs first: the glyphs go back into them.
    if (unpack_page_runs(page, std::move(packed.body_runs)) && glyph_wait.unpack(page, std::move(packed))) return true;
    log_error("Page glyphs could not be read back for the save. page={}", page.page_index);
    packed_glyphs_lost = true;
    return false;
}

void Converter::pack_fitted_page(std::size_t index) {
    if (!fitted_glyphs_packed || index >= page_glyphs.size() || index >= document.pages.size()) return;
    PackedPageGlyphs& block = page_glyphs[index];
    if (block.empty()) block = glyph_wait.pack(document.pages[index], GlyphPacking::deflate, GlyphScope::body);
    pack_runs_if_due(index);
}

void Converter::pack_runs_if_due(std::size_t index) {
    PackedPageGlyphs& block = page_glyphs[index];
    // Runs whose glyphs wait as they are (a short document) wait as they are too.
    if (fitted_runs_packed && block.scope == GlyphScope::body) pack_runs_beside_glyphs(block, document.pages[index]);
}

bool Converter::view_packed_runs(std::size_t index, Page& page, bool open) {
    if (index >= page_glyphs.size() || page_glyphs[index].body_runs.empty()) return false;
    if (!open) {
        for_each_page_body_line(
            page, [](olvan::common::TextLine& line) { std::vector<olvan::common::TextSpan>().swap(line.spans); });
        return true;
    }
    if (unpack_page_runs(page, page_glyphs[index].body_runs)) return true;
    log_error("Page runs could not be read back. page={}", page.page_index);
    packed_glyphs_lost = true;
    return false;
}

bool Converter::view_packed_page(std::size_t index, Page& page, bool open) {
    if (index >= page_glyphs.size() || page_glyphs[index].empty()) return false;
    const PackedPageGlyphs& block = page_glyphs[index];
    if (!open) {
        const auto drop = [](olvan::common::TextSpan& span) { std::vector<olvan::common::Char>().swap(span.chars); };
        if (block.scope == GlyphScope::body) {
            for_each_page_body_span(page, drop);
        } else {
            for_each_page_span(page, drop);
        }
        if (!block.body_runs.empty()) (void)view_packed_runs(index, page, false);
        return true;
    }
    if (unpack_page_runs(page, block.body_runs) && unpack_page_glyphs(page, block)) return true;
    log_error("Page glyphs could not be read back. page={}", page.page_index);
    packed_glyphs_lost = true;
    return false;
}

bool Converter::restore_all_packed_glyphs() {
    bool ok = true;
    for (std::size_t i = 0; i < document.pages.size(); ++i) ok = restore_packed_glyphs(i) && ok;
    return ok;
}

int Converter::lay_out_page(std::size_t index, bool defer_text_fitting) {
    Page& page = document.pages[index];
    const base::PageLimitScope limits(page.page_index, &pages_past_limits);
    const int rc = process_page(page, static_cast<int>(index) + 1, defer_text_fitting);
    // A cancel stops the work and is what the conversion reports; a failed path hook ends the
    // stage with its code, so no format saves a document missing what the hook took.
    if (rc == base::kCancelled) return base::kCancelled;
    if (rc != base::kSuccess) {
        log_error("Page processing failed. page={}, code={}", page.page_index, rc);
        return rc;
    }
    if (defer_text_fitting) return base::kSuccess;
    return take_laid_out_page(index);
}

int Converter::process_pages() {
    const std::size_t count = document.pages.size();
    // Pages laid out while they were read need none of the steps across pages before the layout.
    if (pages_laid_out == 0) {
        if (const int rc = begin_document_layout(); rc != base::kSuccess) return rc;
        if (options.enable_ocr) {
            rebuild_ocr_document_font_plan();
            if (!layout_needs().text_layer_only) {
                for (Page& page : document.pages) normalize_page_ocr_compatibility_units(page, ocr_compatibility_units);
            }
        }
        collect_bookmarks(document);
        prepare_pages_for_layout();
    }

    const bool defer = traits.defers_text_fitting;
    // A long document would hold the glyphs of every laid-out page until the save: each page's
    // body glyphs wait packed from its layout on, taken back by each step that reads the page.
    fitted_glyphs_packed = defer && packs_fitted_glyphs() && page_glyphs.size() == document.pages.size();
    for (std::size_t i = pages_laid_out; i < count; ++i) {
        utils::report_work_status(utils::WorkPhase::kLayingOut, i, count);
        if (const int rc = lay_out_page(i, defer); rc != base::kSuccess) return rc;
    }
    pages_laid_out = count;
    utils::report_work_status(utils::WorkPhase::kLayingOut, count, count);
    return run_document_passes();
}

// Header and footer bands, sections of laid-out columns, frames and margins of one page.
void Converter::run_page_layout(Page& page) {
    core::PageLayout::process_page_layout(layout_needs(), page, false, nullptr, nullptr);
}

// Slides, and Word in page layout, take the whole page body as one frame; Word in free layout
// frames each picture with the blocks lying on it, captured by the smallest figure detection
// around it when there is one.
void Converter::build_floating_frames(Page& page, const std::vector<Object>& detections) {
    const bool ppt = layout_needs().floating_frames && !layout_needs().word_flow;
    const bool word_page_layout = layout_needs().word_flow && options.page_layout_mode == 0;
    std::vector<Rect> figure_rects;
    for (const Object& detection : detections) {
        if (detection.type == olvan::common::kFigure && detection.rect.is_valid())
            figure_rects.push_back(detection.rect);
    }
    core::PDFLayout::process_fat_object(&page, &page.objects, ppt || options.page_layout_mode == 0, 0.6f,
                                        figure_rects.empty() ? nullptr : &figure_rects, word_page_layout);
}

// ---- Steps after the layout: formula pictures, bookmarks and the OCR document face ----

void Converter::process_formula_for_image(Page& page) { core::PDFLayout::process_formula_for_image(page); }
// Each link destination of the page marks the first body or frame block (by top edge) whose
// bottom lies below it, and that block's content, as its bookmark target. Destinations are in PDF
// space (y up, 0 meaning the top of the page); the names written later come from those values. A
// block carries one destination: the others that fall on it become aliases of the one it carries,
// so that their links land at the same place.
void Converter::bind_bookmarks_for_objects(Page& page) {
    page.bookmark_aliases.clear();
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
    // The destinations each block was given, in the page's order; the last one is the block's own.
    std::vector<std::pair<PageObject*, std::vector<olvan::common::Point>>> taken;
    for (const olvan::common::Point& point : page.bookmark_points) {
        const float target = point.y == 0.0f ? 0.0f : page.height - point.y;
        const auto below = std::find_if(blocks.begin(), blocks.end(),
                                        [&](const PageObject* block) { return block->rect.bottom > target; });
        if (below == blocks.end()) continue;
        PageObject* block = *below;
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
        auto slot = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == block; });
        if (slot == taken.end()) {
            taken.emplace_back(block, std::vector<olvan::common::Point>{});
            slot = std::prev(taken.end());
        }
        // A destination that several links name comes once.
        auto& points = slot->second;
        points.erase(std::remove(points.begin(), points.end(), point), points.end());
        points.push_back(point);
    }
    for (const auto& [block, points] : taken) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            page.bookmark_aliases.emplace_back(points.back(), points[i]);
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

}  // namespace quarnel::common
