/*
 * Predicts the floating anchors a page puts into a Word body, giving each record a box, a layer,
 * an id and flags that say how far the box and order can be relied on. Records come from three
 * sources in a fixed order: the output manifest, a walk over the page's text, then the VML path
 * shapes. Text frames left without a z get one in a last pass that advances a counter owned by the
 * caller. Ids are built from positions in the page, which lets a later refresh walk the page again
 * and match its new boxes to the earlier records. The inventory then checks the predictions
 * against the manifest by count and by token.
 */
#include "formats/word/format/docx_anchors.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "formats/word/builder/docx_maker.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::FatObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;
using Predictions = std::vector<WordAnchorBarrierPredictionRecord>;

namespace {

constexpr int32_t kVerticalTextFrameZ = 0x0F004400;
// Placeholder for a flat frame whose z is not given. The record keeps z_known false beside it, and
// the numbering pass over the finished list replaces it, starting from this same number.
constexpr int32_t kUnknownTextFrameZ = 10240000;

// Takes each edge from points to EMU and back, so a box copied from the page model carries the
// same rounding as one that rect_of reads from EMU.
SourceOutputRect snapped(const Rect& r) {
    auto snap = [](float v) { return utils::emu_to_points(static_cast<double>(utils::points_to_emu(v))); };
    return {snap(r.left), snap(r.top), snap(r.right), snap(r.bottom)};
}

// A box in EMU as the body's inspection reads it back.
SourceOutputRect rect_of(const qeldocx::model::RectEmu& r) {
    return {utils::emu_to_points(static_cast<double>(r.x0)), utils::emu_to_points(static_cast<double>(r.y0)),
            utils::emu_to_points(static_cast<double>(r.x1)), utils::emu_to_points(static_cast<double>(r.y1))};
}

// Rejects empty and inverted boxes, and boxes whose left or top lies below the tolerance. With -50
// a left edge of -30 passes, with -1 it fails. Right and bottom have no upper limit, and a NaN
// edge fails because comparisons with it are false.
bool valid_within(const Rect& r, float tolerance) {
    return r.left != r.right && r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= tolerance &&
           r.top >= tolerance;
}

// Builds the record for one text frame in the body. A vertical frame goes to z domain 2 with a
// constant z, whatever z is passed; a flat frame goes to domain 1 with the z given. Order is
// marked exact in both cases, while the caller decides about the box.
void append_text_frame_prediction(Predictions& out, const SourceOutputRect& rect, WordAnchorBarrierKind kind,
                                  int32_t page_number, std::string id, bool rect_exact,
                                  std::vector<std::string> reasons, std::optional<int32_t> z) {
    WordAnchorBarrierPredictionRecord p;
    p.page_number = page_number;
    p.kind = kind;
    p.layer.scope = 1;
    p.layer.container = kContainerTextFrame;
    p.layer.z_domain = kind == kAnchorVerticalTextFrame ? 2 : 1;
    p.layer.plane = word_layer_plane_from_behind_text(false);
    p.layer.z = kind == kAnchorVerticalTextFrame ? kVerticalTextFrameZ : z.value_or(kUnknownTextFrameZ);
    p.layer.scope_known = p.layer.container_known = p.layer.z_domain_known = p.layer.plane_known = true;
    // A flat frame without a z must stay marked unknown here, since this flag is what selects it
    // for numbering later.
    p.layer.z_known = kind == kAnchorVerticalTextFrame || z.has_value();
    p.rect = rect;
    p.rect_known = true;
    p.id = std::move(id);
    p.order_exact = true;
    p.rect_exact = rect_exact;
    p.reasons = std::move(reasons);
    out.push_back(std::move(p));
}

// Keeps an absent height absent, so that it is not taken for a z of 0. Values above 0x7FFFFFFF
// turn negative in the cast.
std::optional<int32_t> as_z(std::optional<uint32_t> z) {
    if (!z) return std::nullopt;
    return static_cast<int32_t>(*z);
}

// Adds a frame for each overlay that is written as a text frame, numbering overlays across all
// lines of the block. These frames carry no z of their own, so they are left for the numbering
// pass.
void append_inline_overlay_predictions(Predictions& out, const TextObject& text, int32_t page_number,
                                       const std::string& id) {
    int n = 0;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            // Overlays on link spans are passed over before the count, so they neither get a frame
            // nor use up a number.
            if (span.style.hyperlink || span.style.internal_link) continue;
            for (const auto& overlay : span.overlays) {
                if (docx_inline_overlay_emits_text_frame(overlay)) {
                    Rect r = overlay.overlay_rect;
                    if (overlay.overlay_kind == 1) {
                        // Makes the box at least one line high. With a font size of 12 and a
                        // height of 10, the largest of 13.8, 1 and 10 is taken, so bottom becomes
                        // top + 13.8.
                        r.bottom = r.top + std::max({1.15f * overlay.overlay_style.font_size, 1.0f, r.height()});
                    }
                    append_text_frame_prediction(out, snapped(r), kAnchorTextFrame, page_number,
                                                 id + "/overlay-" + std::to_string(n), true, {}, std::nullopt);
                }
                // Counts overlays that get no frame too. If the first is not emitted and the
                // second is, the second is still overlay-1.
                ++n;
            }
        }
    }
}

// Handles a block that may have a main frame as well as overlay frames. Passing false for
// allow_main_frame drops the main frame but keeps the overlays, for blocks whose text already sits
// in a container such as a list or a shared frame.
void append_text_predictions(Predictions& out, const TextObject& text, int32_t page_number, const std::string& id,
                             bool allow_main_frame) {
    if (text.lines.empty()) return;
    const bool vertical = docx_text_uses_vertical_text_frame(text);
    if (allow_main_frame && docx_text_uses_main_text_frame(text)) {
        // The text's own rectangle stands in for the frame here, so the box is marked inexact and
        // a reason is recorded with it.
        append_text_frame_prediction(out, snapped(text.rect), vertical ? kAnchorVerticalTextFrame : kAnchorTextFrame,
                                     page_number, id + "/main-frame", false,
                                     {"text-frame-geometry-requires-docx-layout"},
                                     vertical ? std::nullopt : as_z(docx_text_anchor_relative_height(text)));
    }
    append_inline_overlay_predictions(out, text, page_number, id);
}

// A block of a frame of several objects gets a floating frame of its own: the box the builder
// gives it, grown as the builder grows it to hold the block's paragraph (a flat frame only).
void append_non_single_fat_text_prediction(Predictions& out, const olvan::common::Page& page, const TextObject& text,
                                           int32_t page_number, const std::string& id) {
    // An empty block gets no record at all, not even a frame without content.
    if (text.lines.empty()) return;
    const bool vertical = docx_text_uses_vertical_text_frame(text);
    // A turned or vertical frame is laid out by Word around its own centre: its box is not known here.
    const float angle = std::fabs(text.text_angle) < olvan::common::kAngleTolerance && !text.lines.empty()
                            ? text.lines.front().angle
                            : text.text_angle;
    // The block's own angle decides unless it is within the tolerance of zero; then the first
    // line's angle does. A turned or vertical block still gets a record with its box, but marked
    // inexact and with a reason.
    const bool needs_layout = vertical || std::fabs(angle) >= olvan::common::kAngleTolerance;
    qeldocx::model::RectEmu box = docx_floating_text_frame_box(text, true);
    if (!vertical && !docx_floating_text_frame_rotation(text).has_value()) {
        docx_grow_frame_box(box, docx_frame_text_height(page, text));
    }
    std::vector<std::string> reasons;
    if (needs_layout) reasons.emplace_back("fat-text-frame-transform-requires-docx-layout");
    append_text_frame_prediction(out, rect_of(box), vertical ? kAnchorVerticalTextFrame : kAnchorTextFrame, page_number,
                                 id + "/main-frame", !needs_layout, std::move(reasons),
                                 vertical ? std::nullopt : as_z(docx_text_anchor_relative_height(text)));
    append_inline_overlay_predictions(out, text, page_number, id);
}

// Both conditions count: an ordered list without level styles is treated as plain, so its items
// are framed or measured one by one instead of as a whole.
bool is_styled_list(const olvan::common::ListObject& list) {
    return (list.type == olvan::common::kOrderedList || list.type == olvan::common::kUnorderedList) &&
           !list.level_styles.empty();
}

// Sends an object to the handling for its type and extends the id with the position of the cell,
// item or entry. Table cells and catalogue entries contribute overlay frames alone; objects of
// other types add nothing.
void append_page_object_text_predictions(Predictions& out, const PageObject& object, int32_t page_number,
                                         const std::string& id, bool allow_main_frame) {
    if (const TextObject* text = object.get_text()) {
        append_text_predictions(out, *text, page_number, id, allow_main_frame);
    } else if (const auto* table = object.get_table()) {
        if (table->rows <= 0 || table->cols <= 0) return;
        for (std::size_t i = 0; i < table->cell_texts.size(); ++i) {
            for (std::size_t k = 0; k < table->cell_texts[i].size(); ++k) {
                const TextObject& t = table->cell_texts[i][k];
                if (t.lines.empty()) continue;
                append_inline_overlay_predictions(out, t, page_number,
                                                  id + "/cell-" + std::to_string(i) + "/text-" + std::to_string(k));
            }
        }
    } else if (const auto* list = object.get_list()) {
        // Items of a styled list get no main frame even where the caller allows one, but their
        // overlays are still predicted.
        const bool main = allow_main_frame && !is_styled_list(*list);
        for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
            append_text_predictions(out, list->item_texts[i], page_number, id + "/list-body-" + std::to_string(i),
                                    main);
        }
    } else if (const auto* catalogue = object.get_catalogue()) {
        for (std::size_t i = 0; i < catalogue->entries.size(); ++i) {
            const auto& entry = catalogue->entries[i];
            // Passes over entries that have a page number of 0 or more, a page label, or no lines.
            // What remains is catalogue text without a page reference.
            if (entry.page_number >= 0 || !entry.page_label.empty() || entry.text.lines.empty()) continue;
            append_inline_overlay_predictions(out, entry.text, page_number,
                                              id + "/catalogue-body-" + std::to_string(i));
        }
    }
}

// Walks the columns first and the frames of several objects second. The order matters because
// frames without a z are numbered in the order they are appended, and the index path in each id is
// what a refresh matches on.
void append_page_text_predictions(Predictions& out, const olvan::common::Page& page, int32_t page_number) {
    for (std::size_t s = 0; s < page.sections.size(); ++s) {
        for (std::size_t c = 0; c < page.sections[s].columns.size(); ++c) {
            const auto& objects = page.sections[s].columns[c].objects;
            for (std::size_t o = 0; o < objects.size(); ++o) {
                append_page_object_text_predictions(
                    out, objects[o], page_number,
                    "section-" + std::to_string(s) + "/column-" + std::to_string(c) + "/object-" + std::to_string(o),
                    true);
            }
        }
    }
    for (std::size_t f = 0; f < page.fat_objects.size(); ++f) {
        const FatObject& frame = page.fat_objects[f];
        // A skipped frame leaves a gap in the fat- numbers instead of shifting the later ones,
        // since the id uses the frame's index in the page.
        if (!valid_within(frame.outer_rect, -50.0f) || frame.objects.empty()) continue;
        const std::string base = "fat-" + std::to_string(f);
        // An inner rectangle with zero left, top, width and height means there is none, and the
        // objects are then framed separately further down.
        const bool has_inner = frame.inner_rect.width() != 0.0f || frame.inner_rect.height() != 0.0f ||
                               frame.inner_rect.left != 0.0f || frame.inner_rect.top != 0.0f;
        if (has_inner) {
            // One frame holds every block: it grows to the height of all their paragraphs.
            const Rect& r = valid_within(frame.inner_rect, -1.0f) ? frame.inner_rect : frame.outer_rect;
            qeldocx::model::RectEmu box = docx_rect_emu(r);
            // Adds up the heights of text blocks and lists. Tables and catalogues inside the frame
            // add nothing to the sum.
            double need = 0.0;
            bool exact = true;
            for (const PageObject& object : frame.objects) {
                if (const TextObject* text = object.get_text()) {
                    if (!text->lines.empty()) need += docx_frame_text_height(page, *text);
                } else if (const auto* list = object.get_list(); list != nullptr && !is_styled_list(*list)) {
                    for (const TextObject& item : list->item_texts) {
                        if (!item.lines.empty()) need += docx_frame_text_height(page, item);
                    }
                } else if (list != nullptr) {
                    // The list declared in the previous condition is still in scope, so this
                    // branch receives the styled lists. The exact flag is shared by all of them
                    // and is read after the loop.
                    need += docx_framed_list_height(*list, exact);
                }
            }
            docx_grow_frame_box(box, need);
            std::vector<std::string> reasons;
            if (!exact) reasons.emplace_back("list-frame-height-requires-docx-layout");
            append_text_frame_prediction(out, rect_of(box), kAnchorTextFrame, page_number, base + "/container", exact,
                                         std::move(reasons), as_z(docx_fat_text_anchor_relative_height(frame)));
            // The container already stands for these blocks, so main frames are turned off and the
            // walk adds just their overlays, under ids of the same base.
            for (std::size_t o = 0; o < frame.objects.size(); ++o) {
                append_page_object_text_predictions(out, frame.objects[o], page_number,
                                                    base + "/object-" + std::to_string(o), false);
            }
            continue;
        }
        for (std::size_t o = 0; o < frame.objects.size(); ++o) {
            const PageObject& object = frame.objects[o];
            const std::string id = base + "/object-" + std::to_string(o);
            if (const TextObject* text = object.get_text()) {
                append_non_single_fat_text_prediction(out, page, *text, page_number, id);
            } else if (const auto* table = object.get_table()) {
                if (table->rows <= 0 || table->cols <= 0) continue;
                // The container is appended before the overlays of its cells, so it is numbered
                // first. From a counter of 0 it gets 10240000 and the first overlay in its cells
                // 10241024.
                append_text_frame_prediction(out, snapped(object.rect), kAnchorTextFrame, page_number,
                                             id + "/table-container", true, {}, std::nullopt);
                append_page_object_text_predictions(out, object, page_number, id, false);
            } else if (const auto* list = object.get_list()) {
                // A numbered list's frame grows to hold its items; the items of any other list
                // get frames of their own and leave the list's frame as it is.
                qeldocx::model::RectEmu box = docx_framed_list_box(*list);
                bool exact = true;
                if (is_styled_list(*list)) docx_grow_frame_box(box, docx_framed_list_height(*list, exact));
                std::vector<std::string> reasons;
                if (!exact) reasons.emplace_back("list-frame-height-requires-docx-layout");
                append_text_frame_prediction(out, rect_of(box), kAnchorTextFrame, page_number, id + "/list-container",
                                             exact, std::move(reasons), std::nullopt);
                // The two kinds of list part here: items of a styled list live in the container
                // and add overlays alone, while items of any other list get frames of their own on
                // top of the list's container.
                if (is_styled_list(*list)) {
                    append_page_object_text_predictions(out, object, page_number, id, false);
                } else {
                    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
                        append_non_single_fat_text_prediction(out, page, list->item_texts[i], page_number,
                                                              id + "/list-body-" + std::to_string(i));
                    }
                }
            } else if (const auto* catalogue = object.get_catalogue()) {
                if (catalogue->entries.empty()) continue;
                append_text_frame_prediction(out, snapped(object.rect), kAnchorTextFrame, page_number,
                                             id + "/catalogue-container", true, {}, std::nullopt);
                append_page_object_text_predictions(out, object, page_number, id, false);
            }
        }
    }
}

// Compares the whole placement value instead of testing a bit, so a record that is placed in a
// header or footer as well as the body does not count.
bool counts_as_body_anchor(const SourceOutputManifestRecord& r) {
    return r.placement == kPlacementBody && r.z_domain == 1 && r.anchored;
}

// The order of the tests matters: a path drawing stays a path group even when picture_group is
// set.
WordAnchorBarrierKind anchor_kind_of(const SourceOutputManifestRecord& r) {
    if (r.kind == kOutputPathDrawing) return kAnchorDrawingPathGroup;
    if (r.kind == kOutputAnnotationPicture || r.picture_group) return kAnchorDrawingGroup;
    return kAnchorPicture;
}

}  // namespace

// Returns the page's predictions in the order manifest, text, VML. The counter is read and
// advanced, so passing the same variable for the next page continues the z values instead of
// repeating them.
Predictions make_predicted_word_anchor_barriers(const olvan::common::Page& page,
                                                const std::vector<SourceOutputManifestRecord>& manifest,
                                                const std::vector<qeldocx::model::VmlPathShapeProperties>& vml_shapes,
                                                int32_t page_number, int32_t& text_frame_z_counter) {
    std::unordered_map<uint64_t, int> body_count;
    std::unordered_set<uint64_t> shared;
    for (const SourceOutputManifestRecord& r : manifest) {
        // Token 0 means no token. Such records are left out of both tables, otherwise unrelated
        // ones would look like duplicates of each other.
        if (r.token == 0) continue;
        // Counts before the emittable and kind filters below, so a record that is not predicted
        // itself still makes another with its token a duplicate.
        if (counts_as_body_anchor(r)) ++body_count[r.token];
        if ((r.placement & (kPlacementHeader | kPlacementFooter)) != 0) shared.insert(r.token);
    }
    Predictions out;
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        const SourceOutputManifestRecord& r = manifest[i];
        // The kind test relies on the order of the enum values. The inventory applies the same
        // filter, and the two must change together or its counts no longer agree.
        if (!counts_as_body_anchor(r) || !r.emittable || r.kind > kOutputPageImage) continue;
        WordAnchorBarrierPredictionRecord p;
        p.token = r.token;
        p.page_number = page_number;
        p.kind = anchor_kind_of(r);
        p.layer.scope = r.placement;
        p.layer.container = r.picture_group ? static_cast<uint8_t>(kContainerDrawingLayer) : r.container;
        p.layer.z_domain = 1;
        p.layer.plane = r.behind_text ? 1 : 3;
        p.layer.z = r.z;
        p.layer.scope_known = p.layer.scope != 0;
        p.layer.container_known = p.layer.container != 0;
        p.layer.z_domain_known = p.layer.plane_known = p.layer.z_known = true;
        p.rect = r.rect;
        p.rect_known = p.order_exact = p.rect_exact = true;
        p.id = "manifest-" + std::to_string(i);
        // Sharing with a header or footer is tested first, so a record gets one reason at most.
        // This record has itself been counted, so a count other than 1 means at least two: if two
        // body records carry token 7, both lose order_exact unless the first test caught them.
        if (r.token != 0) {
            const bool picture = r.kind == kOutputPathVisual || r.kind == kOutputPageImage;
            if (picture && shared.count(r.token) != 0) {
                p.order_exact = false;
                p.reasons.emplace_back("shared-header-footer-output");
            } else if (body_count[r.token] != 1) {
                p.order_exact = false;
                p.reasons.emplace_back("duplicate-body-output-token");
            }
        }
        out.push_back(std::move(p));
    }
    append_page_text_predictions(out, page, page_number);
    for (std::size_t i = 0; i < vml_shapes.size(); ++i) {
        const auto& v = vml_shapes[i];
        if (v.path.empty()) continue;
        WordAnchorBarrierPredictionRecord p;
        p.page_number = page_number;
        p.kind = kAnchorVmlPathShape;
        // Filled by position, so it depends on the order of the layer's members; the five trailing
        // flags mark every part of the layer as known.
        p.layer = {1, kContainerVmlPathShape, 2, 3, v.zIndex, true, true, true, true, true};
        p.rect = {
            utils::emu_to_points(static_cast<double>(v.rect.x0)), utils::emu_to_points(static_cast<double>(v.rect.y0)),
            utils::emu_to_points(static_cast<double>(v.rect.x1)), utils::emu_to_points(static_cast<double>(v.rect.y1))};
        p.rect_known = p.order_exact = p.rect_exact = true;
        p.id = "vml-path-" + std::to_string(i);
        out.push_back(std::move(p));
    }
    // Numbers the flat frames that still lack a z, in list order and 1024 apart. Frames with a z
    // of their own are skipped and do not advance the counter.
    for (WordAnchorBarrierPredictionRecord& p : out) {
        if (p.kind != kAnchorTextFrame || p.layer.scope != 1 || p.layer.z_domain != 1 || p.layer.z_known) continue;
        // Adds as unsigned because overflow of a signed integer would be undefined, whereas this
        // wraps round.
        p.layer.z = static_cast<int32_t>(static_cast<uint32_t>(text_frame_z_counter) + 10240000u);
        p.layer.plane = 3;
        p.layer.plane_known = p.layer.z_known = true;
        text_frame_z_counter = static_cast<int32_t>(static_cast<uint32_t>(text_frame_z_counter) + 1024u);
    }
    return out;
}

// Gives the page's text frames without the numbering pass, so a frame with no z of its own keeps
// the placeholder and z_known false. The page number is fixed at 1.
Predictions make_anchored_text_output_barriers(const olvan::common::Page& page) {
    Predictions out;
    append_page_text_predictions(out, page, 1);
    std::erase_if(out, [](const WordAnchorBarrierPredictionRecord& p) {
        return p.kind != kAnchorTextFrame && p.kind != kAnchorVerticalTextFrame;
    });
    return out;
}

// Updates boxes, exactness and reasons after the page has changed, either for all text frames or
// for none: the checks finish before the first write. Layer, z, page number and order_exact keep
// their earlier values.
void refresh_text_frame_predictions(const olvan::common::Page& page, Predictions& predictions) {
    Predictions fresh;
    append_page_text_predictions(fresh, page, 1);
    // Holds pointers into fresh, which must not grow from here on, as a reallocation would leave
    // them dangling.
    std::unordered_map<std::string, const WordAnchorBarrierPredictionRecord*> by_id;
    for (const WordAnchorBarrierPredictionRecord& p : fresh) {
        if (p.kind == kAnchorTextFrame || p.kind == kAnchorVerticalTextFrame) by_id.emplace(p.id, &p);
    }
    std::size_t framed = 0;
    for (const WordAnchorBarrierPredictionRecord& p : predictions) {
        if (p.kind == kAnchorTextFrame || p.kind == kAnchorVerticalTextFrame) ++framed;
    }
    // A page whose frames are no longer the ones predicted keeps its predictions: its contract
    // then fails and the page is written again without grouping.
    if (framed != by_id.size()) return;
    // Equal counts do not prove equal frames, so each id must also be found with the same kind. A
    // frame that turned from flat to vertical stops the refresh here.
    for (WordAnchorBarrierPredictionRecord& p : predictions) {
        if (p.kind != kAnchorTextFrame && p.kind != kAnchorVerticalTextFrame) continue;
        const auto it = by_id.find(p.id);
        if (it == by_id.end() || it->second->kind != p.kind) return;
    }
    for (WordAnchorBarrierPredictionRecord& p : predictions) {
        if (p.kind != kAnchorTextFrame && p.kind != kAnchorVerticalTextFrame) continue;
        const WordAnchorBarrierPredictionRecord& f = *by_id.at(p.id);
        p.rect = f.rect;
        p.rect_exact = f.rect_exact;
        p.reasons = f.reasons;
    }
}

// Checks that the manifest's body anchors and the predictions agree. Any reason, including one
// carried over from the manifest, makes the inventory incomplete.
WordBodyEmissionInventory make_predicted_word_body_inventory(const SourceOutputManifestBuildResult& manifest,
                                                             const Predictions& predictions) {
    WordBodyEmissionInventory inventory;
    inventory.reasons = manifest.reasons;
    std::map<std::pair<uint64_t, uint8_t>, int> from_manifest;
    std::map<std::pair<uint64_t, uint8_t>, int> predicted;
    for (const SourceOutputManifestRecord& r : manifest.records) {
        if (!counts_as_body_anchor(r) || !r.emittable || r.kind > kOutputPageImage) continue;
        ++inventory.manifest_anchor_count;
        if (r.token != 0) ++from_manifest[{r.token, anchor_kind_of(r)}];
    }
    for (const WordAnchorBarrierPredictionRecord& p : predictions) {
        if (p.layer.scope != 1 || !p.rect_known) continue;
        ++inventory.predicted_anchor_count;
        // These kinds have no manifest record behind them, so they are added to both totals and
        // cancel out. With 3 manifest pictures and 2 text frames both totals are 5; if one picture
        // was not predicted they are 5 and 4.
        if (p.kind == kAnchorShape || p.kind == kAnchorTextFrame || p.kind == kAnchorVerticalTextFrame ||
            p.kind == kAnchorVmlPathShape) {
            ++inventory.manifest_anchor_count;
        }
        if (p.token != 0) ++predicted[{p.token, p.kind}];
    }
    if (inventory.manifest_anchor_count != inventory.predicted_anchor_count) {
        inventory.reasons.emplace_back("body-anchor-count-mismatch");
    }
    // Catches what equal totals hide, such as a token predicted with another kind than the
    // manifest implies. Records with token 0 are in neither map, so the count is their one check.
    if (from_manifest != predicted) inventory.reasons.emplace_back("body-anchor-token-mismatch");
    if (!manifest.complete) inventory.reasons.emplace_back("body-traversal-incomplete");
    // Sorting must come first, because unique drops just those duplicates that stand next to each
    // other.
    std::sort(inventory.reasons.begin(), inventory.reasons.end());
    inventory.reasons.erase(std::unique(inventory.reasons.begin(), inventory.reasons.end()), inventory.reasons.end());
    inventory.complete = inventory.reasons.empty();
    return inventory;
}

}  // namespace quarnel::conversion::docx
