// Word's layer planes against the page's paint order. Word stacks a page in three planes:
// behind the text, the text itself, in front of the text. A picture the PDF paints over text
// must therefore be in front of the text in Word; the pictures of headers and footers are
// marked as such in the page's output bookkeeping.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/docx_anchors.h"
#include "formats/word/format/docx_manifest.h"
#include "formats/word/format/docx_ownership.h"
#include "formats/word/format/docx_path_stacking.h"
#include "pdf/pdf_page_object_index.h"
#include "utils/logger.h"

namespace quarnel::conversion::docx {

using base::PdfPageObjectIndex;
using base::PdfSourceObjectRecord;
using base::PdfSourceObjectType;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;

namespace {

// Decides for each page which pictures and drawings go behind or in front of the text, and records
// the outcome in the page's state. One step moves a behind-text picture to the front when the
// source paints it after the text under it. The manifest step then predicts Word's anchors, looks
// for overlapping pairs stacked against the source order, and may send the lower one behind the
// text. Both use the same test of picture against text, so a promoted picture with a token is not
// demoted again. After a demotion the predictions are made afresh, because the stored records must
// describe the final planes.
constexpr uint32_t kNoOrder = 0xFFFFFFFFu;

// The first and last paint order of the visible text under `rect`; none when no visible text
// lies under it or one of those texts has no paint order.
std::optional<std::pair<uint32_t, uint32_t>> overlapping_visible_text_source_paint_order(
    const Rect& rect, const PdfPageObjectIndex* index) {
    if (!rect.is_valid() || index == nullptr || !index->valid()) return std::nullopt;
    bool any = false;
    uint32_t first = kNoOrder;
    uint32_t last = 0;
    for (const PdfSourceObjectRecord& r : index->records()) {
        if (r.type != PdfSourceObjectType::kText || !PdfPageObjectIndex::has_flag(r, base::kVisibleText) ||
            r.bbox.is_empty()) {
            continue;
        }
        // Strict comparisons, so boxes that merely touch do not overlap: text from x = 100 to 200
        // and a rectangle starting at 200 give 200 > 200, which is false.
        if (!(std::min(r.bbox.x1, rect.right) > std::max(r.bbox.x0, rect.left) &&
              std::min(r.bbox.y1, rect.bottom) > std::max(r.bbox.y0, rect.top))) {
            continue;
        }
        // An order of -1 means unknown. One such text voids the whole answer, because a range
        // without it could wrongly show the picture as painted last.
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
    // The picture's own range is used when both ends are known and in order; otherwise its source
    // objects have to supply the order.
    if (image.has_paint_order && image.min_paint_order != -1 && image.max_paint_order != -1 &&
        static_cast<uint32_t>(image.min_paint_order) <= static_cast<uint32_t>(image.max_paint_order)) {
        first = static_cast<uint32_t>(image.min_paint_order);
    } else {
        if (index == nullptr || !index->valid() || !image.provenance_exact || !image.single_source ||
            image.source_ids.empty()) {
            return false;
        }
        // Each source object must be found, have an order and be a path, image or shading. A
        // single exception returns false and leaves the picture unproven.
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
    // The first painted part of the picture is compared with the last text. A picture with orders
    // 40 to 45 covers text ending at 39, but not text ending at 42. With no text under it the
    // answer is false.
    return text && first > text->second;
}

// Collects pointers into the page's own objects, so they hold only while those lists are neither
// resized nor destroyed. Objects that are not pictures yield null and are skipped.
template <typename Image>
void append_body_images_from_page_objects(std::vector<Image*>& images, const std::vector<PageObject>& objects) {
    for (const PageObject& o : objects) {
        if (ImageObject* image = o.get_image()) images.push_back(image);
    }
}

// The pictures of the page body in the order the promotion visits them: the page's own list,
// then those among its page objects, its floating frames and its columns.
template <typename PageT, typename Image = std::conditional_t<std::is_const_v<PageT>, const ImageObject, ImageObject>>
std::vector<Image*> body_images_for_promotion(PageT& page) {
    std::vector<Image*> images;
    // Sized for the first two lists only; pictures from frames and columns may make the vector
    // grow.
    images.reserve(page.images.size() + page.objects.size());
    for (Image& image : page.images) images.push_back(&image);
    append_body_images_from_page_objects(images, page.objects);
    for (const auto& frame : page.fat_objects) append_body_images_from_page_objects(images, frame.objects);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) append_body_images_from_page_objects(images, column.objects);
    }
    return images;
}

using Predictions = std::vector<WordAnchorBarrierPredictionRecord>;

// Two overlapping anchors that Word would paint in the opposite order from the source.
struct LayerOrderViolation {
    // Both members are positions in the prediction list, so the ranks and flags kept beside that
    // list can be read with them.
    std::size_t later = 0;  // the one with the higher stacking value
    std::size_t earlier = 0;
    double overlap = 0.0;  // share of the smaller of the two boxes
};

// Predictions that put behind the text an object the source paints after the text under it.
std::vector<bool> collect_untrustworthy_order_predictions(const Predictions& P, const PdfPageObjectIndex* index) {
    // Without a valid index nothing is flagged, and all predictions take part in the comparison.
    std::vector<bool> U(P.size(), false);
    if (index == nullptr || !index->valid()) return U;
    for (std::size_t k = 0; k < P.size(); ++k) {
        const WordLayerFact& l = P[k].layer;
        // Plane 1 is the one behind the text. Other planes can't show this mistake, and an unknown
        // plane or stacking value proves nothing.
        if (l.plane != 1 || !l.plane_known || !l.z_known) continue;
        const Rect r(static_cast<float>(P[k].rect.left), static_cast<float>(P[k].rect.top),
                     static_cast<float>(P[k].rect.right), static_cast<float>(P[k].rect.bottom));
        const auto text = overlapping_visible_text_source_paint_order(r, index);
        if (!text) continue;
        // Turns the paint order of the last text under the box into a stacking value, so the two
        // can be compared. A higher value on the anchor means that the source paints it after all
        // that text.
        const auto z = checked_word_overlay_z_order(text->second, 0);
        if (z && l.z > *z) U[k] = true;
    }
    return U;
}

// Planes 1 to 3 become ranks 0 to 2 from back to front, and anything else becomes -1, which the
// comparison leaves out. The result keeps the order of P.
std::vector<int32_t> predicted_layer_plane_ranks(const Predictions& P) {
    std::vector<int32_t> R;
    R.reserve(P.size());
    for (const auto& p : P) R.push_back(p.layer.plane >= 1 && p.layer.plane <= 3 ? p.layer.plane - 1 : -1);
    return R;
}

// Clamping each side keeps a box with both sides reversed from passing as a positive area.
double area_of(const SourceOutputRect& r) { return std::max(0.0, r.right - r.left) * std::max(0.0, r.bottom - r.top); }

// Compares each pair once. The ranks come as a separate argument so that the arbitration can try
// out demotions without touching the predictions.
std::vector<LayerOrderViolation> collect_layer_order_violations(const Predictions& P, const std::vector<int32_t>& R,
                                                                const std::vector<bool>& U) {
    std::vector<LayerOrderViolation> out;
    if (R.size() != P.size() || P.empty()) return out;
    // A mask of another length is ignored, so no pair is left out because of it.
    const bool masked = U.size() == P.size();
    for (std::size_t i = 0; i < P.size(); ++i) {
        for (std::size_t j = i + 1; j < P.size(); ++j) {
            if (masked && (U[i] || U[j])) continue;
            const auto& a = P[i];
            const auto& b = P[j];
            // Stacking values can be compared only within one scope and one domain, and only when
            // both boxes, planes and values are known.
            if (!a.rect_known || !b.rect_known || a.layer.scope != b.layer.scope ||
                a.layer.z_domain != b.layer.z_domain || !a.layer.plane_known || !a.layer.z_known ||
                !b.layer.plane_known || !b.layer.z_known) {
                continue;
            }
            // Within one plane the stacking value already decides the order, so only pairs in
            // different planes can go wrong.
            if (R[i] < 0 || R[j] < 0 || R[i] == R[j]) continue;
            const double w = std::max(0.0, std::min(a.rect.right, b.rect.right) - std::max(a.rect.left, b.rect.left));
            const double h = std::max(0.0, std::min(a.rect.bottom, b.rect.bottom) - std::max(a.rect.top, b.rect.top));
            const double smaller = std::min(area_of(a.rect), area_of(b.rect));
            if (!(w * h > 0.0) || !(smaller > 0.0)) continue;
            // Measured against the smaller box, so a small picture on a large one still counts. A
            // 10 by 10 box covered over 4 units has a share of 0.04 and is dropped below; 5 units
            // give 0.05 and stay.
            const double overlap = w * h / smaller;
            if (overlap < 0.05) continue;
            const std::size_t later = a.layer.z > b.layer.z ? i : j;
            const std::size_t earlier = later == i ? j : i;
            // The anchor with the higher value should be painted last, yet its plane is further
            // back. Value 50 at rank 0 over value 30 at rank 2 is such a pair. With equal values,
            // j counts as the later one.
            if (R[later] < R[earlier]) out.push_back({later, earlier, overlap});
        }
    }
    return out;
}

// Demotion finds its object by token, so an anchor with token 0 can't be moved. Text frames are
// not among the kinds listed here and stay where they are.
bool actionable(const WordAnchorBarrierPredictionRecord& p) {
    return p.token != 0 &&
           (p.kind == kAnchorPicture || p.kind == kAnchorDrawingPathGroup || p.kind == kAnchorDrawingGroup);
}

// Looks at the earlier anchor of each pair, since that is the one a demotion would push back.
std::size_t count_actionable(const Predictions& P, const std::vector<LayerOrderViolation>& V) {
    return static_cast<std::size_t>(
        std::count_if(V.begin(), V.end(), [&](const LayerOrderViolation& v) { return actionable(P[v.earlier]); }));
}

// Ranks are derived again from P, so the log shows the planes as predicted at this moment. The
// overlap is logged in thousandths: a quarter becomes 250.
void report_layer_order_violations(const Predictions& P, int32_t page_number, const std::vector<bool>& U) {
    const std::vector<int32_t> R = predicted_layer_plane_ranks(P);
    for (const LayerOrderViolation& v : collect_layer_order_violations(P, R, U)) {
        const auto& l = P[v.later];
        const auto& e = P[v.earlier];
        log_debug(
            "layer-order-violation page={} later_kind={} later_container={} later_z={} later_plane={} "
            "earlier_kind={} earlier_container={} earlier_z={} earlier_plane={} overlap_permille={} later_area={}",
            page_number, static_cast<int>(l.kind), static_cast<int>(l.layer.container), l.layer.z, R[v.later],
            static_cast<int>(e.kind), static_cast<int>(e.layer.container), e.layer.z, R[v.earlier],
            static_cast<int64_t>(v.overlap * 1000.0), static_cast<int64_t>(area_of(l.rect)));
    }
}

}  // namespace

void Docx::reconcile_source_body_image_layer_planes() {
    const std::size_t pages = document.pages.size();
    for (std::size_t i = 0; i < source_object_indexes.size() && i < pages; ++i) {
        const PdfPageObjectIndex* index = source_object_indexes[i].get();
        if (index == nullptr) continue;
        for (ImageObject* image : body_images_for_promotion(document.pages[i])) {
            // Only moves from behind the text to the front happen here. Other wrap types keep
            // their placement, as do pictures from vector sources, annotations and pictures with
            // transparency.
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
                // The upper 32 bits of a token hold its page number: 0x0000000300000007 belongs to
                // page 3. The state is looked up by that number, not by the position of the page
                // being walked.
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

// Gathers the tokens of pictures that must stay in front because the source paints them over text.
// Missing page data gives an empty set, which pins nothing.
std::unordered_set<uint64_t> Docx::collect_front_plane_pinned_tokens(std::size_t i) const {
    std::unordered_set<uint64_t> pinned;
    if (i >= source_object_indexes.size() || i >= document.pages.size() || source_object_indexes[i] == nullptr) {
        return pinned;
    }
    const PdfPageObjectIndex* index = source_object_indexes[i].get();
    for (const ImageObject* image : body_images_for_promotion(document.pages[i])) {
        if (image->output_token != 0 && source_image_covers_earlier_text(*image, index)) {
            pinned.insert(image->output_token);
        }
    }
    if (i < path_visual_images_for_pages.size()) {
        for (const ImageObject& image : path_visual_images_for_pages[i]) {
            if (image.output_token != 0 && source_image_covers_earlier_text(image, index)) {
                pinned.insert(image.output_token);
            }
        }
    }
    return pinned;
}

// Returns how many objects really changed, which tells the caller whether its predictions are out
// of date. Flags that don't match the predictions in number change nothing.
std::size_t Docx::apply_layer_plane_demotions(std::size_t i, const std::vector<WordAnchorBarrierPredictionRecord>& P,
                                              const std::vector<bool>& D) {
    if (D.size() != P.size() || i >= document.pages.size()) return 0;
    // Predictions hold no pointer to their object, so the flags are turned into tokens first.
    // Every picture or path group looked at below that carries such a token is moved.
    std::unordered_set<uint64_t> T;
    for (std::size_t k = 0; k < P.size(); ++k) {
        if (D[k] && P[k].token != 0) T.insert(P[k].token);
    }
    if (T.empty()) return 0;
    std::size_t changed = 0;
    auto demote = [&](ImageObject& image) {
        // A picture that is not in front of the text is neither changed nor counted, so repeating
        // the same demotion returns 0.
        if (image.output_token != 0 && T.count(image.output_token) != 0 &&
            image.wrap_type == olvan::common::kWrapInFrontOfText) {
            image.wrap_type = olvan::common::kWrapBehindText;
            ++changed;
        }
    };
    for (ImageObject* image : body_images_for_promotion(document.pages[i])) demote(*image);
    if (i < path_visual_images_for_pages.size()) {
        for (ImageObject& image : path_visual_images_for_pages[i]) demote(image);
    }
    if (i < drawing_path_groups_for_pages.size() && i < drawing_path_group_tokens_for_pages.size()) {
        auto& groups = drawing_path_groups_for_pages[i];
        const auto& tokens = drawing_path_group_tokens_for_pages[i];
        // Groups and tokens are matched by position, so the walk ends with the shorter list.
        for (std::size_t j = 0; j < groups.size() && j < tokens.size(); ++j) {
            if (tokens[j] != 0 && T.count(tokens[j]) != 0 && !groups[j].behindDoc) {
                groups[j].behindDoc = true;
                ++changed;
            }
        }
    }
    return changed;
}

namespace {

bool is_text_frame(const WordAnchorBarrierPredictionRecord& p) {
    return p.kind == kAnchorTextFrame || p.kind == kAnchorVerticalTextFrame;
}

// Only a page whose frames share it with pictures or drawings can have a frame in a conflict.
bool has_text_frame_and_other_anchor(const std::vector<WordAnchorBarrierPredictionRecord>& predictions) {
    return std::any_of(predictions.begin(), predictions.end(), is_text_frame) &&
           !std::all_of(predictions.begin(), predictions.end(), is_text_frame);
}

}  // namespace

void Docx::build_source_output_manifest() {
    // The empty lists are named objects so that the choices in the prediction step can bind by
    // reference: a page without an entry needs no special case, and the others are not copied.
    static const std::vector<ImageObject> no_visuals;
    static const std::vector<qeldocx::model::DrawingPathGroupProperties> no_groups;
    static const std::vector<uint64_t> no_tokens;
    static const std::vector<qeldocx::model::VmlPathShapeProperties> no_vml;
    // Read once per conversion: arbitration runs unless the value starts with "0"; the audit
    // logs every remaining conflict when the variable is set at all.
    const char* arbitrate_value = std::getenv("QELPDF_DOCX_LAYER_ARBITRATE");
    const bool arbitrate = arbitrate_value == nullptr || arbitrate_value[0] != '0';
    const bool audit = std::getenv("QELPDF_DOCX_LAYER_AUDIT") != nullptr;
    int32_t z_counter = 0x0F000000;
    for (std::size_t i = 0; i < document.pages.size() && i < source_page_states.size(); ++i) {
        // With split pages each page starts its stacking values afresh; otherwise the counter runs
        // on from page to page.
        if (options.split_pages) z_counter = 0x0F000000;
        SourcePageOutputOwnershipState& state = source_page_states[i];
        if (!state.enabled) continue;
        // The predictions read the page's runs (their pictures and overlays), not its glyphs.
        const bool runs_opened = view_packed_runs(i, document.pages[i], true);
        const PdfPageObjectIndex* index = i < source_object_indexes.size() ? source_object_indexes[i].get() : nullptr;
        // Remembered because predicting advances the counter. A second prediction for this page
        // has to start from the same value, or this page and the following ones would be numbered
        // differently.
        const int32_t z_start = z_counter;
        SourceOutputManifestBuildResult built;
        std::vector<WordAnchorBarrierPredictionRecord> P;
        // Overwrites both results, so it can simply run again after a demotion. The manifest comes
        // first because the anchor predictions are made from its records.
        auto predict = [&] {
            const auto& visuals =
                i < path_visual_images_for_pages.size() ? path_visual_images_for_pages[i] : no_visuals;
            const auto& groups =
                i < drawing_path_groups_for_pages.size() ? drawing_path_groups_for_pages[i] : no_groups;
            const auto& tokens =
                i < drawing_path_group_tokens_for_pages.size() ? drawing_path_group_tokens_for_pages[i] : no_tokens;
            const auto& vml = i < vml_path_shapes_for_pages.size() ? vml_path_shapes_for_pages[i] : no_vml;
            built = make_source_output_manifest(document.pages[i], visuals, groups, tokens, state.page_number, &state);
            P = make_predicted_word_anchor_barriers(document.pages[i], built.records, vml, state.page_number,
                                                    z_counter);
        };
        // Text frames grow or shrink in the page's Word layout, made after this (font sizes,
        // spacing): the arbitration weighs them, and the audit reports them, with the boxes they
        // will have, measured on a copy of the page laid out now. Putting a picture behind the
        // text does not change that layout.
        auto remeasure_text_frames = [&] {
            // Copying and laying out a page is costly, so it is done only where a frame could be
            // in a conflict or the audit wants the boxes. With arbitration off, the predicted
            // boxes stand.
            if (!arbitrate || !(audit || has_text_frame_and_other_anchor(P))) return;
            // Layout changes the page it works on. The copy takes those changes, and only the
            // measured boxes get back, into P.
            Page laid_out = document.pages[i];
            core::WordPageLayout::finalize_docx_export_layout(laid_out);
            core::materialize_docx_export_content(laid_out);
            refresh_text_frame_predictions(laid_out, P);
        };
        predict();
        remeasure_text_frames();
        std::vector<bool> U = collect_untrustworthy_order_predictions(P, index);

        if (arbitrate) {
            const std::unordered_set<uint64_t> pinned = collect_front_plane_pinned_tokens(i);
            std::vector<bool> D(P.size(), false);
            const std::vector<int32_t> R = predicted_layer_plane_ranks(P);
            // Only conflicts whose earlier anchor can be moved count; if there are none, the page
            // is left alone.
            const std::size_t before = count_actionable(P, collect_layer_order_violations(P, R, U));
            if (before > 0) {
                std::vector<int32_t> demoted = R;
                // Moving one anchor back can expose the next. Take A at rank 0 over B, and B over
                // C, both at rank 2: the first pass lowers B, the second lowers C, the third finds
                // nothing. The cap of 8 limits the work on long chains.
                const std::size_t passes = std::min<std::size_t>(P.size(), 8);
                for (std::size_t pass = 0; pass < passes; ++pass) {
                    const auto V = collect_layer_order_violations(P, demoted, U);
                    if (V.empty()) break;
                    bool changed = false;
                    for (const LayerOrderViolation& v : V) {
                        // The later anchor must already be behind the text, because only then does
                        // rank 0 for the earlier one solve the pair. The earlier rank is read
                        // again since another pair in this pass may have lowered it. Pinned
                        // pictures stay in front.
                        if (demoted[v.later] == 0 && demoted[v.earlier] > 0 && actionable(P[v.earlier]) &&
                            pinned.count(P[v.earlier].token) == 0) {
                            demoted[v.earlier] = 0;
                            D[v.earlier] = true;
                            changed = true;
                        }
                    }
                    if (!changed) break;
                }
                // All or nothing: if the number of movable conflicts did not fall, say from 2 to
                // 1, every trial demotion is dropped and the page keeps its planes.
                if (count_actionable(P, collect_layer_order_violations(P, demoted, U)) >= before) D.clear();
            } else {
                D.clear();
            }
            if (!D.empty()) {
                // So far only the ranks in the trial copy have changed; this call alters the
                // pictures and groups themselves. A result of 0 leaves the predictions valid, and
                // nothing is predicted again.
                const std::size_t n = apply_layer_plane_demotions(i, P, D);
                if (n > 0) {
                    z_counter = z_start;
                    predict();
                    remeasure_text_frames();
                    // The flags are matched to P by position, so a new P needs new flags before
                    // the audit uses them.
                    U = collect_untrustworthy_order_predictions(P, index);
                    log_debug("layer-plane-arbitration page={} demoted={} anchors={}", state.page_number, n, P.size());
                }
            }
        }
        if (audit) {
            // The text frames as the arbitration weighed them, then the conflicts left.
            for (const WordAnchorBarrierPredictionRecord& p : P) {
                if (!is_text_frame(p)) continue;
                log_debug("layer-audit-frame page={} id={} left={} top={} right={} bottom={}", state.page_number, p.id,
                          p.rect.left, p.rect.top, p.rect.right, p.rect.bottom);
            }
            report_layer_order_violations(P, state.page_number, U);
        }

        state.manifest.clear();
        // Records are copied, not moved, because the body inventory below still reads them from
        // the build result.
        for (SourceOutputManifestRecord& r : built.records) {
            if (r.page_number > 0) state.manifest.push_back(r);
        }
        state.manifest_complete = built.complete;
        state.manifest_reasons = built.reasons;
        // Has to come before the loop that moves predictions out of P, or it would read emptied
        // records.
        state.body_inventory = make_predicted_word_body_inventory(built, P);
        state.anchor_predictions.clear();
        for (WordAnchorBarrierPredictionRecord& p : P) {
            if (p.page_number <= 0 || p.layer.scope != 1) continue;
            // Sorted first because std::unique removes only neighbouring duplicates: b, a, b would
            // otherwise keep both b entries.
            std::sort(p.reasons.begin(), p.reasons.end());
            p.reasons.erase(std::unique(p.reasons.begin(), p.reasons.end()), p.reasons.end());
            state.anchor_predictions.push_back(std::move(p));
        }
        state.document_content.clear();
        for (WordDocumentContentBarrierRecord& d :
             make_predicted_word_document_content_barriers(document.pages[i], state.page_number)) {
            if (d.page_number > 0) state.document_content.push_back(std::move(d));
        }
        // Closed only if this pass opened them, so runs that were already open stay open.
        if (runs_opened) view_packed_runs(i, document.pages[i], false);
    }
}

// The constant page makes the shared collector return read-only pointers, in the same order as the
// promotion uses. They point into the caller's page and must not outlive it.
std::vector<const ImageObject*> collect_body_occluder_images(const Page& page) {
    return body_images_for_promotion(page);
}

}  // namespace quarnel::conversion::docx
