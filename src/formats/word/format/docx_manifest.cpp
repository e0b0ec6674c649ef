/*
 * Walks a page model in a fixed order (sections, frames, floating images, path visuals, headers,
 * footers, drawing groups) and appends a record for each output it expects.
 * make_source_output_manifest drives the walk; append_page_object_manifest splits page objects by
 * type and hands pictures down to append_image_manifest, which fills the record. Content that
 * cannot be predicted does not stop the walk: the result keeps its records, loses its complete
 * flag and gains a reason. When an ownership state is given, a last pass changes the kind of some
 * records, so it has to run after all of them are appended.
 */
#include "formats/word/format/docx_manifest.h"

#include <algorithm>

#include "formats/word/builder/docx_maker.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "graphics/cv_utils.h"

namespace quarnel::conversion::docx {

using olvan::common::ImageObject;
using olvan::common::ImageWrapType;
using olvan::common::PageObject;
using olvan::common::TextObject;
using Records = std::vector<SourceOutputManifestRecord>;

namespace {

// A page-model box in points, snapped to whole EMU.
SourceOutputRect snapped(const olvan::common::Rect& r) {
    // The cast cuts toward zero instead of rounding: 1.0001 pt is 12701.27 EMU, becomes 12701 and
    // comes back as about 1.00008 pt.
    auto snap = [](float v) {
        return static_cast<double>(static_cast<int64_t>(static_cast<double>(v) * 12700.0)) / 12700.0;
    };
    return {snap(r.left), snap(r.top), snap(r.right), snap(r.bottom)};
}

void append_image_manifest(Records& records, const ImageObject& image, SourceOutputPlacement placement,
                           SourceOutputContainer container, int32_t page_number) {
    const ImageWrapType wrap = image.wrap_type;
    SourceOutputManifestRecord r;
    r.token = image.output_token;
    r.page_number = page_number;
    r.placement = placement;
    r.kind = image.is_annotation ? kOutputAnnotationPicture
                                 : (image.from_vector_source ? kOutputPathVisual : kOutputPageImage);
    // An annotation picture goes to the drawing layer whatever its placement. Header and footer
    // placement come next, so the container argument counts only for other pictures in the body.
    if (image.is_annotation) {
        r.container = kContainerDrawingLayer;
    } else if (placement == kPlacementHeader) {
        r.container = kContainerHeaderImage;
    } else if (placement == kPlacementFooter) {
        r.container = kContainerFooterImage;
    } else {
        r.container = container;
    }
    // Floating pictures share domain 1 with the drawing groups; inline pictures are kept apart in
    // domain 2.
    r.z_domain = wrap == olvan::common::kWrapInline ? 2 : 1;
    r.rect = snapped(image.rect);
    r.z = docx_image_relative_height(image);
    r.behind_text = docx_image_layer_plane(wrap, placement) == 1;
    r.anchored = wrap != olvan::common::kWrapInline;
    // Not the opposite of anchored: a top-and-bottom picture sets both flags.
    r.in_text_flow = wrap == olvan::common::kWrapInline || wrap == olvan::common::kWrapTopAndBottom;
    r.emittable = utils::QelCVUtils::can_save_image_by_object(image);
    r.picture_group = container == kContainerPathVisualImage && placement == kPlacementBody &&
                      image.from_vector_source && !image.is_annotation;
    records.push_back(r);
}

// One record per inline picture a span of the text emits.
void append_text_manifests(Records& records, const TextObject& text, int32_t page_number) {
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            // The builder's rule has to run first, because first_source_index is used as an index
            // only for a span it accepts.
            if (!docx_text_span_emits_inline_image(span, text)) continue;
            append_image_manifest(records, text.inline_images[static_cast<std::size_t>(span.first_source_index)],
                                  kPlacementBody, kContainerInlineSpanImage, page_number);
        }
    }
}

// Asked about texts whose inline pictures and overlays get no records of their own, such as list
// markers and footers; a true answer there makes the page incomplete.
bool has_inline_content(const TextObject& text) {
    if (!text.inline_images.empty()) return true;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (!span.overlays.empty()) return true;
        }
    }
    return false;
}

// False when the page object's content cannot be predicted.
bool append_page_object_manifest(Records& records, const PageObject& object, SourceOutputContainer container,
                                 int32_t page_number) {
    // The types are tried in turn and the first match decides; an object that matches none falls
    // through to false.
    if (const ImageObject* image = object.get_image()) {
        append_image_manifest(records, *image, kPlacementBody, container, page_number);
        return true;
    }
    if (const TextObject* text = object.get_text()) {
        append_text_manifests(records, *text, page_number);
        return true;
    }
    if (const auto* table = object.get_table()) {
        // A table without rows or columns counts as predicted with no records, even if it holds
        // images or cell texts.
        if (table->rows <= 0 || table->cols <= 0) return true;
        // As the builder writes them: a table picture goes into the first cell that accepts it,
        // else beside the table when it needs to.
        for (const ImageObject& image : table->images) {
            bool placed = false;
            // The search stops at the first accepting cell, so a picture that would fit cells 2
            // and 5 gives one record, not two.
            for (std::size_t i = 0; i < table->cell_positions.size() && !placed; ++i) {
                if (!should_emit_docx_table_image_in_cell(*table, image, i)) continue;
                // The wrap type is changed on a copy because the model is const and the record's
                // anchored, in_text_flow, z_domain and behind_text all follow from it. In front of
                // text means anchored, out of the flow and in domain 1.
                ImageObject copy = image;
                copy.wrap_type = olvan::common::kWrapInFrontOfText;
                append_image_manifest(records, copy, kPlacementBody, kContainerTableCell, page_number);
                placed = true;
            }
            if (!placed && docx_table_image_needs_residual_emission(*table, image)) {
                ImageObject copy = image;
                copy.wrap_type = decide_residual_table_image_wrap(*table, image);
                append_image_manifest(records, copy, kPlacementBody, kContainerTableCell, page_number);
            }
        }
        for (const auto& cell : table->cell_texts) {
            for (const TextObject& t : cell) append_text_manifests(records, t, page_number);
        }
        return true;
    }
    if (const auto* list = object.get_list()) {
        // Item pictures are recorded before the checks below, so they stay in the manifest even
        // when the list is then reported as unpredicted.
        for (const TextObject& t : list->item_texts) append_text_manifests(records, t, page_number);
        if (has_inline_content(list->list_text)) return false;
        for (const TextObject& t : list->marker_texts) {
            if (has_inline_content(t)) return false;
        }
        for (const auto& block : list->trailing_blocks) {
            for (const TextObject& t : block) {
                if (has_inline_content(t)) return false;
            }
        }
        // An item with inline images makes the whole list unpredicted, although its records were
        // already added above.
        return std::none_of(list->item_texts.begin(), list->item_texts.end(),
                            [](const TextObject& t) { return !t.inline_images.empty(); });
    }
    if (const auto* catalogue = object.get_catalogue()) {
        for (const auto& entry : catalogue->entries) append_text_manifests(records, entry.text, page_number);
        return true;
    }
    return false;
}

// The strict comparisons reject boxes that are reversed or have no width or height. A frame may
// start slightly off the page: a left edge of -50 passes, -51 does not.
bool frame_is_valid(const olvan::common::FatObject& frame) {
    const auto& r = frame.outer_rect;
    return r.left != r.right && r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -50.0f &&
           r.top >= -50.0f && !frame.objects.empty();
}

}  // namespace

SourceOutputManifestBuildResult make_source_output_manifest(
    const olvan::common::Page& page, const std::vector<ImageObject>& path_visuals,
    const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups, const std::vector<uint64_t>& tokens,
    int32_t page_number, const SourcePageOutputOwnershipState* state) {
    SourceOutputManifestBuildResult result;
    Records& records = result.records;
    // From here on complete can only turn false; nothing sets it back.
    result.complete = page_number > 0;
    auto fail = [&](const char* reason) {
        result.complete = false;
        result.reasons.emplace_back(reason);
    };
    if (page_number <= 0) result.reasons.emplace_back("body-page-number-invalid");
    if (core::docx_page_requires_flow_materialization(page)) fail("body-object-rewrite-unresolved");

    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& o : column.objects) {
                if (!append_page_object_manifest(records, o, kContainerBodyPageObject, page_number)) {
                    fail("body-page-object-unsupported");
                }
            }
        }
    }
    for (const auto& frame : page.fat_objects) {
        // Marks where this frame's records begin, so that an invalid frame turns off emittable for
        // its own children and for no earlier record. The records themselves are kept, and
        // complete is not affected.
        const std::size_t first = records.size();
        for (const PageObject& o : frame.objects) {
            if (!append_page_object_manifest(records, o, kContainerFatObjectChild, page_number)) {
                fail("body-fat-object-unsupported");
            }
        }
        if (!frame_is_valid(frame)) {
            for (std::size_t i = first; i < records.size(); ++i) records[i].emittable = false;
        }
    }
    for (const ImageObject& image : page.images) {
        append_image_manifest(records, image, kPlacementBody, kContainerFloatingPageImage, page_number);
    }
    for (const ImageObject& image : path_visuals) {
        append_image_manifest(records, image, kPlacementBody, kContainerPathVisualImage, page_number);
    }
    for (const PageObject& o : page.headers) {
        if (const ImageObject* image = o.get_image()) {
            // The container passed here has no effect, since append_image_manifest picks it from
            // the header placement or the annotation flag.
            append_image_manifest(records, *image, kPlacementHeader, kContainerBodyPageObject, page_number);
        } else if (o.get_text() == nullptr) {
            fail("header-object-unsupported");
        }
    }
    for (const PageObject& o : page.footers) {
        if (const ImageObject* image = o.get_image()) {
            append_image_manifest(records, *image, kPlacementFooter, kContainerBodyPageObject, page_number);
        } else if (const TextObject* text = o.get_text(); text == nullptr || has_inline_content(*text)) {
            fail("footer-object-unsupported");
        }
    }
    // With 3 groups and 2 tokens, the third group still gets a record, with token 0. With more
    // tokens than groups, the extra ones are ignored apart from this reason.
    if (groups.size() != tokens.size()) fail("drawing-group-token-count-mismatch");
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        SourceOutputManifestRecord r;
        r.token = i < tokens.size() ? tokens[i] : 0;
        r.page_number = page_number;
        r.kind = kOutputPathDrawing;
        r.placement = kPlacementBody;
        r.container = kContainerDrawingLayer;
        r.z_domain = 1;
        // Dividing by 12700 turns EMU into points, the unit used for the picture boxes.
        r.rect = {static_cast<double>(g.rect.x0) / 12700.0, static_cast<double>(g.rect.y0) / 12700.0,
                  static_cast<double>(g.rect.x1) / 12700.0, static_cast<double>(g.rect.y1) / 12700.0};
        r.z = g.relativeHeight;
        r.behind_text = g.behindDoc;
        r.anchored = true;
        r.emittable = !g.shapes.empty();
        records.push_back(r);
    }
    if (state != nullptr) {
        for (SourceOutputManifestRecord& r : records) {
            // Token 0 means no token. Ownership records can hold 0 too, when allocation failed, so
            // matching on it would pair unrelated outputs.
            if (r.token == 0 || r.kind != kOutputPageImage) continue;
            for (const SourceOutputOwnershipRecord& owned : state->records) {
                if (owned.token != r.token) continue;
                // This is the state that adopt_source_visual_as_path_output leaves behind: the
                // same token, now a complete path visual. Only the kind is changed here; the
                // container and the other fields stay as predicted.
                if (owned.kind == kOutputPathVisual && owned.complete) r.kind = kOutputPathVisual;
                break;
            }
        }
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first. Two unsupported
    // body objects then give one reason.
    std::sort(result.reasons.begin(), result.reasons.end());
    result.reasons.erase(std::unique(result.reasons.begin(), result.reasons.end()), result.reasons.end());
    return result;
}

}  // namespace quarnel::conversion::docx
