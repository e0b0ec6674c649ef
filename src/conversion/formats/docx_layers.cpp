// Word's layer planes against the page's paint order. Word stacks a page in three planes:
// behind the text, the text itself, in front of the text. A picture the PDF paints over text
// must therefore be in front of the text in Word; the pictures of headers and footers are
// marked as such in the page's output bookkeeping.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "conversion/formats/docx.h"
#include "conversion/formats/docx_anchors.h"
#include "conversion/formats/docx_manifest.h"
#include "conversion/formats/docx_ownership.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

using base::PdfPageObjectIndex;
using base::PdfSourceObjectRecord;
using base::PdfSourceObjectType;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;

namespace {

// The largest 32-bit value, so any real order lowers it in a minimum search. It is also what -1,
// the mark of a missing paint order, becomes when cast, which is why -1 is tested before each
// cast.
constexpr uint32_t kNoOrder = 0xFFFFFFFFu;

// The first and last paint order of the visible text under `rect`; none when no visible text
// lies under it or one of those texts has no paint order.
std::optional<std::pair<uint32_t, uint32_t>> overlapping_visible_text_source_paint_order(
    const Rect& rect, const PdfPageObjectIndex* index) {
    // An empty result makes source_image_covers_earlier_text answer false, so a page without a
    // usable index keeps its pictures where they are.
    if (!rect.is_valid() || index == nullptr || !index->valid()) return std::nullopt;
    bool any = false;
    uint32_t first = kNoOrder;
    uint32_t last = 0;
    for (const PdfSourceObjectRecord& r : index->records()) {
        if (r.type != PdfSourceObjectType::kText || !PdfPageObjectIndex::has_flag(r, base::kVisibleText) ||
            r.bbox.is_empty()) {
            continue;
        }
        // Both comparisons are strict: boxes that only share an edge do not overlap. Text ending
        // at x = 50 and a picture starting at x = 50 give 50 > 50, which fails.
        if (!(std::min(r.bbox.x1, rect.right) > std::max(r.bbox.x0, rect.left) &&
              std::min(r.bbox.y1, rect.bottom) > std::max(r.bbox.y0, rect.top))) {
            continue;
        }
        // One overlapping text of unknown order voids the whole answer, since it might be painted
        // after the `last` found so far.
        if (r.paint_order == -1) return std::nullopt;
        const auto order = static_cast<uint32_t>(r.paint_order);
        first = std::min(first, order);
        last = std::max(last, order);
        any = true;
    }
    if (!any) return std::nullopt;
    return std::make_pair(first, last);
}

// True when the picture is painted after every visible text under it.
bool source_image_covers_earlier_text(const ImageObject& image, const PdfPageObjectIndex* index) {
    uint32_t first = kNoOrder;
    // The range stored on the picture takes precedence over the index, but only when both ends are
    // known and not inverted. Its lower end is used because even the earliest painted part has to
    // come after the text.
    if (image.has_paint_order && image.min_paint_order != -1 && image.max_paint_order != -1 &&
        static_cast<uint32_t>(image.min_paint_order) <= static_cast<uint32_t>(image.max_paint_order)) {
        first = static_cast<uint32_t>(image.min_paint_order);
    } else {
        // Without a stored range the order is derived from the source records, which counts only
        // when the picture is tied exactly to a single source. A missing record, an unknown order
        // or a type other than path, image or shading ends in false.
        if (index == nullptr || !index->valid() || !image.provenance_exact || !image.single_source ||
            image.source_ids.empty()) {
            return false;
        }
        for (uint32_t id : image.source_ids) {
            const PdfSourceObjectRecord* r = index->find_record(id);
            if (r == nullptr || r->paint_order == -1) return false;
            if (r->type != PdfSourceObjectType::kPath && r->type != PdfSourceObjectType::kImage &&
                r->type != PdfSourceObjectType::kShading) {
                return false;
            }
            first = std::min(first, static_cast<uint32_t>(r->paint_order));
        }
    }
    const auto text = overlapping_visible_text_source_paint_order(image.rect, index);
    // A picture with orders 12 to 14 over texts at 5 and 9 passes, as 12 > 9; with another text at
    // 13 it fails, as part of the picture lies below that text. No text under the picture also
    // gives false.
    return text && first > text->second;
}

void append_body_images_from_page_objects(std::vector<ImageObject*>& images, const std::vector<PageObject>& objects) {
    for (const PageObject& o : objects) {
        if (ImageObject* image = o.get_image()) images.push_back(image);
    }
}

// The pictures of the page body in the order the promotion visits them: the page's own list,
// then those among its page objects, its floating frames and its columns.
std::vector<ImageObject*> body_images_for_promotion(Page& page) {
    // The pointers refer to elements inside the page's own vectors, so they hold only until one of
    // those vectors is resized. Changes made through them land in the page itself.
    std::vector<ImageObject*> images;
    images.reserve(page.images.size() + page.objects.size());
    for (ImageObject& image : page.images) images.push_back(&image);
    append_body_images_from_page_objects(images, page.objects);
    for (const auto& frame : page.fat_objects) append_body_images_from_page_objects(images, frame.objects);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) append_body_images_from_page_objects(images, column.objects);
    }
    return images;
}

}  // namespace

// Moves pictures one way only, from behind the text to in front of it. A second run changes
// nothing, because a promoted picture no longer passes the wrap test. Indexes and pages are paired
// by position, and surplus entries on either side are ignored.
void Docx::reconcile_source_body_image_layer_planes() {
    const std::size_t pages = document.pages.size();
    for (std::size_t i = 0; i < source_object_indexes.size() && i < pages; ++i) {
        const PdfPageObjectIndex* index = source_object_indexes[i].get();
        if (index == nullptr) continue;
        for (ImageObject* image : body_images_for_promotion(document.pages[i])) {
            if (image->from_vector_source || image->is_annotation || image->has_transparency ||
                image->wrap_type != olvan::common::kWrapBehindText) {
                continue;
            }
            if (source_image_covers_earlier_text(*image, index)) image->wrap_type = olvan::common::kWrapInFrontOfText;
        }
    }
}

void Docx::mark_header_footer_output_placements() {
    for (const Page& page : document.pages) {
        for (const auto& [list, placement] :
             {std::pair{&page.headers, kPlacementHeader}, std::pair{&page.footers, kPlacementFooter}}) {
            for (const PageObject& o : *list) {
                const ImageObject* image = o.get_image();
                if (image == nullptr || image->output_token == 0) continue;
                // The upper 32 bits of the token hold the page number: 0x0000000300000007 belongs
                // to page 3. The owning state is found by that number, not by the position of the
                // page being walked; with no enabled match, nothing is recorded.
                const auto page_number = static_cast<int32_t>(image->output_token >> 32);
                for (SourcePageOutputOwnershipState& state : source_page_states) {
                    if (state.enabled && state.page_number == page_number) {
                        record_source_output_placement(&state, image->output_token, placement);
                        break;
                    }
                }
            }
        }
    }
}

// Replaces the output records of each enabled page. The order of steps matters: the manifest's
// records feed the anchor prediction, and both results feed the body inventory, before the
// predictions are filtered and moved into the state.
void Docx::build_source_output_manifest() {
    // Empty lists for pages that the per-page vectors, which may be shorter than the document, do
    // not reach. They are static so that the references bound below stay valid.
    static const std::vector<ImageObject> no_visuals;
    static const std::vector<qeldocx::model::DrawingPathGroupProperties> no_groups;
    static const std::vector<uint64_t> no_tokens;
    static const std::vector<qeldocx::model::VmlPathShapeProperties> no_vml;
    // Declared outside the loop, so its value carries over from page to page unless split_pages
    // restarts it for each one.
    int32_t z_counter = 0x0F000000;
    for (std::size_t i = 0; i < document.pages.size() && i < source_page_states.size(); ++i) {
        if (options.split_pages) z_counter = 0x0F000000;
        SourcePageOutputOwnershipState& state = source_page_states[i];
        if (!state.enabled) continue;
        const auto& visuals = i < path_visual_images_for_pages.size() ? path_visual_images_for_pages[i] : no_visuals;
        const auto& groups = i < drawing_path_groups_for_pages.size() ? drawing_path_groups_for_pages[i] : no_groups;
        const auto& tokens =
            i < drawing_path_group_tokens_for_pages.size() ? drawing_path_group_tokens_for_pages[i] : no_tokens;
        SourceOutputManifestBuildResult built =
            make_source_output_manifest(document.pages[i], visuals, groups, tokens, state.page_number, &state);
        state.manifest.clear();
        for (SourceOutputManifestRecord& r : built.records) {
            // Copied, not moved: `built.records` is read again by the anchor prediction and the
            // body inventory, both of which get the unfiltered list.
            if (r.page_number > 0) state.manifest.push_back(r);
        }
        state.manifest_complete = built.complete;
        state.manifest_reasons = built.reasons;
        const auto& vml = i < vml_path_shapes_for_pages.size() ? vml_path_shapes_for_pages[i] : no_vml;
        std::vector<WordAnchorBarrierPredictionRecord> predicted =
            make_predicted_word_anchor_barriers(document.pages[i], built.records, vml, state.page_number, z_counter);
        state.body_inventory = make_predicted_word_body_inventory(built, predicted);
        state.anchor_predictions.clear();
        for (WordAnchorBarrierPredictionRecord& p : predicted) {
            if (p.page_number <= 0 || p.layer.scope != 1) continue;
            // std::unique drops only adjacent duplicates, hence the sort first: b, a, b becomes a,
            // b, b and then a, b.
            std::sort(p.reasons.begin(), p.reasons.end());
            p.reasons.erase(std::unique(p.reasons.begin(), p.reasons.end()), p.reasons.end());
            state.anchor_predictions.push_back(std::move(p));
        }
        state.document_content.clear();
        for (WordDocumentContentBarrierRecord& d :
             make_predicted_word_document_content_barriers(document.pages[i], state.page_number)) {
            if (d.page_number > 0) state.document_content.push_back(std::move(d));
        }
    }
}

}  // namespace quarnel::conversion::docx
