// Mixed drawing groups: token selection, the shared output slot, the leaf predicates and the
// planner of form figures with pictures and paths.

#include "formats/word/drawings/source_drawing_group_mixed.h"

#include <algorithm>
#include <map>

#include "graphics/cv_utils.h"

namespace quarnel::conversion::docx {

using base::PdfSourceObjectBBox;
using base::PdfSourceObjectType;
using olvan::common::ImageObject;

namespace {

// std::unique drops only neighbouring equals, so the sort has to come first: {7, 3, 7} becomes {3,
// 7}, while unsorted it would stay three entries and look like several tokens.
void sort_unique(std::vector<uint64_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The page number is compared as well, so a record that belongs to another page never counts as
// anchored here, whatever its placement.
bool body_anchored(const SourceOutputManifestRecord& m, int32_t page_number) {
    return m.page_number == page_number && m.placement == kPlacementBody && m.anchored;
}

}  // namespace

bool collect_mixed_group_tokens(const SourceDrawingGroupPlan& plan, MixedGroupTokenSelection& selection,
                                std::vector<std::string>& blockers) {
    // Tokens are gathered by child kind first and judged after the loop, so several refusals can
    // be reported from one call.
    std::vector<uint64_t> paths, pictures;
    std::size_t path_children = 0, picture_children = 0;
    for (const SourceDrawingChildPlan& child : plan.children) {
        if (child.kind == SourceDrawingChildKind::kVectorPath) {
            paths.insert(paths.end(), child.output_tokens.begin(), child.output_tokens.end());
            ++path_children;
        } else if (child.kind == SourceDrawingChildKind::kPicture) {
            pictures.insert(pictures.end(), child.output_tokens.begin(), child.output_tokens.end());
            ++picture_children;
        } else {
            // The loop goes on after a child of another kind; the refusal is already in the list,
            // and the later checks still see the tokens of the remaining children.
            blockers.emplace_back("mixed-group-child-representation-unsupported");
        }
    }
    sort_unique(paths);
    sort_unique(pictures);
    // A picture must be one child with one token. Paths are looser: several path children are fine
    // as long as they name the same output. Path children with tokens {9} and {9} leave the single
    // token 9; {9} and {10} leave two and are refused.
    if (picture_children != 1 || pictures.size() != 1) blockers.emplace_back("mixed-group-picture-token-not-unique");
    if (path_children == 0 || paths.size() != 1) blockers.emplace_back("mixed-group-path-token-not-unique");
    // This looks at the whole list, including entries the caller put in.
    // validate_mixed_group_output_slot hands over plan.blockers itself, which is why an already
    // blocked plan stops there.
    if (!blockers.empty()) return false;
    selection.picture_token = pictures[0];
    selection.path_token = paths[0];
    // Zero is refused as a token, and one output cannot be both halves of the group. The selection
    // is already filled when this test fails, so callers must go by the return value and not by
    // the fields.
    if (selection.picture_token == 0 || selection.path_token == 0 || selection.picture_token == selection.path_token) {
        blockers.emplace_back("mixed-group-output-token-invalid");
        return false;
    }
    return true;
}

// Refusals add up: a failed ownership check does not stop the manifest checks, so one run can
// report both. The function returns early only where later lines would have nothing to work on,
// that is without two tokens or without two manifest records.
void validate_mixed_group_output_slot(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& state) {
    MixedGroupTokenSelection selection;
    if (!collect_mixed_group_tokens(plan, selection, plan.blockers)) return;
    const uint64_t picture = selection.picture_token;
    const uint64_t path = selection.path_token;
    const SourceOutputOwnershipRecord* picture_record = detail::unique_ownership_record(state, picture);
    // The picture has to meet one condition more than the path: its record must also have
    // selection_exact set. The null test stands first because the other operands dereference the
    // record.
    if (picture_record == nullptr || !picture_record->complete || picture_record->kind != kOutputPageImage ||
        !picture_record->selection_exact) {
        plan.blockers.emplace_back("mixed-group-image-ownership-incomplete");
    }
    const SourceOutputOwnershipRecord* path_record = detail::unique_ownership_record(state, path);
    if (path_record == nullptr || !path_record->complete || path_record->kind != kOutputPathDrawing) {
        plan.blockers.emplace_back("mixed-group-path-ownership-incomplete");
    }
    const SourceOutputManifestRecord* m = detail::unique_manifest_record(state, picture);
    const SourceOutputManifestRecord* q = detail::unique_manifest_record(state, path);
    if (m == nullptr || q == nullptr) {
        plan.blockers.emplace_back("mixed-group-output-manifest-not-unique");
        // Everything below reads both records, so a missing one ends the check here.
        return;
    }
    if (m->kind != kOutputPageImage || !body_anchored(*m, state.page_number) ||
        m->container != kContainerFloatingPageImage) {
        plan.blockers.emplace_back("mixed-group-image-container-unsupported");
    }
    if (q->kind != kOutputPathDrawing || !body_anchored(*q, state.page_number) ||
        q->container != kContainerDrawingLayer) {
        plan.blockers.emplace_back("mixed-group-path-container-unsupported");
    }
    // A plane mismatch does not return. The stacking checks below then run on the picture's plane,
    // and the plan is refused in any case.
    if (m->behind_text != q->behind_text) plan.blockers.emplace_back("mixed-group-output-plane-mismatch");
    // The two outputs may come in either stacking order, so the span is built from the lower and
    // the higher z. Picture at 12 and path at 9 give 9 to 12.
    const int32_t z_low = std::min(m->z, q->z);
    const int32_t z_high = std::max(m->z, q->z);
    if (!m->behind_text) {
        validate_front_plane_anchor_inventory(
            plan, state, {picture, path}, z_low, z_high, "mixed-group-front-plane-anchor-inventory-inexact",
            "mixed-group-front-plane-cross-stack-order-unproven", "mixed-group-external-layer-interleaving");
    }
    // An output the builder will not write stands between nothing.
    for (const SourceOutputManifestRecord& other : state.manifest) {
        // Both ends of the span count as between: with a span of 9 to 12, another output at z 9 or
        // z 12 still blocks, because equal z does not tell which of the two lies on top. Outputs
        // on the other plane are skipped, since text separates them.
        if (other.token == picture || other.token == path || !other.emittable ||
            !body_anchored(other, state.page_number) || other.behind_text != m->behind_text || other.z < z_low ||
            other.z > z_high) {
            continue;
        }
        // One output in between is enough to refuse, so the scan stops and the blocker is added
        // once by this loop.
        plan.blockers.emplace_back("mixed-group-external-layer-interleaving");
        break;
    }
}

// Two departures from the plain slot check are handled by editing a copy of the ownership state: a
// picture held in the page's column, and a drawing that has to rise from behind the text. When
// neither applies, the plan goes straight to validate_mixed_group_output_slot with the real state.
void validate_mixed_form_output_slot(SourceDrawingGroupPlan& plan, const SourceDrawingCompileInput& input) {
    const SourcePageOutputOwnershipState* state = input.ownership;
    if (state == nullptr) {
        plan.blockers.emplace_back("mixed-group-output-manifest-not-unique");
        return;
    }
    const SourceOutputManifestRecord* m = nullptr;
    const SourceOutputManifestRecord* q = nullptr;
    MixedGroupTokenSelection selection;
    // Token refusals go to a copy, because validate_mixed_group_output_slot collects the tokens
    // again and would otherwise add them a second time. As the copy starts with the plan's
    // blockers, a plan that is already blocked leaves m and q null and ends in the plain check.
    std::vector<std::string> scratch = plan.blockers;
    // The index is tested here although it is first used at the migration check: m and q can only
    // be set when it exists, and rises needs both, so the later dereference of input.object_index
    // holds.
    if (input.object_index != nullptr && collect_mixed_group_tokens(plan, selection, scratch)) {
        m = detail::unique_manifest_record(*state, selection.picture_token);
        q = detail::unique_manifest_record(*state, selection.path_token);
    }
    const bool column_picture = m != nullptr && m->kind == kOutputPageImage && body_anchored(*m, state->page_number) &&
                                m->container == kContainerBodyPageObject;
    // Only this direction counts as a rise. A picture behind the text with a drawing in front is
    // left to the plain check, which reports the plane mismatch.
    const bool rises = m != nullptr && q != nullptr && !m->behind_text && q->behind_text;
    if (!column_picture && !rises) {
        validate_mixed_group_output_slot(plan, *state);
        return;
    }
    // The slot check on a record that says what the builder will write: a floating page picture
    // where the column's picture floats on its own, and the drawing on the picture's plane.
    SourcePageOutputOwnershipState view = *state;
    for (SourceOutputManifestRecord& r : view.manifest) {
        if (column_picture && r.token == selection.picture_token) r.container = kContainerFloatingPageImage;
    }
    // This must use m from the real state, whose container still names the column. The edited
    // record says floating page image, and the search would then look for the picture in the wrong
    // place and refuse it.
    if (column_picture && !picture_output_location_proven(input.page, *m, selection.picture_token)) {
        plan.blockers.emplace_back("mixed-group-image-output-location-unproven");
    }
    if (!rises) {
        validate_mixed_group_output_slot(plan, view);
        return;
    }
    for (SourceOutputManifestRecord& r : view.manifest) {
        // With the drawing put on the front plane in the copy, the plane comparison of the slot
        // check passes and its remaining checks can run.
        if (r.token == selection.path_token) r.behind_text = false;
    }
    // Steps up to the plane compare; the stacking is proven at the picture's place instead.
    SourceDrawingGroupPlan probe;
    // A fresh plan is probed because the location refusal above may already be in plan.blockers,
    // and any entry there would make the slot check return before testing anything.
    probe.children = plan.children;
    validate_mixed_group_output_slot(probe, view);
    for (const std::string& b : probe.blockers) {
        // These three refusals come from the span between the two z values, which means little
        // here because the drawing's z belongs to the plane it is leaving. They are dropped, and
        // the migration check repeats the test at the picture's z alone.
        if (b != "mixed-group-external-layer-interleaving" && b != "mixed-group-front-plane-anchor-inventory-inexact" &&
            b != "mixed-group-front-plane-cross-stack-order-unproven") {
            plan.blockers.push_back(b);
        }
    }
    // The unedited state goes in here, so the move is judged with the drawing still recorded
    // behind the text.
    validate_output_plane_migration(plan, *state, *input.object_index, *m, selection.picture_token,
                                    selection.path_token, "mixed-group-output-plane-migration");
    // Risen, the drawing sits under the picture: the source must paint it so.
    uint32_t picture_first = kNoPaintOrder;
    uint32_t paths_last = 0;
    bool known = true;
    for (const SourceDrawingChildPlan& c : plan.children) {
        if (c.paint_order_first == kNoPaintOrder || c.paint_order_last == kNoPaintOrder) known = false;
        if (c.kind == SourceDrawingChildKind::kPicture) picture_first = std::min(picture_first, c.paint_order_first);
        if (c.kind == SourceDrawingChildKind::kVectorPath) paths_last = std::max(paths_last, c.paint_order_last);
    }
    // The comparison is strict over all children. Paths ending at 15 with a picture starting at 20
    // pass; a picture starting at 15, or at 10 with paths running from 4 to 15, is refused because
    // some path may be painted over the picture. A single child without a known order also
    // refuses.
    if (!known || picture_first == kNoPaintOrder || picture_first <= paths_last) {
        plan.blockers.emplace_back("mixed-group-output-plane-migration-paint-order-unproven");
    }
}

bool picture_output_location_proven(const olvan::common::Page* page, const SourceOutputManifestRecord& m,
                                    uint64_t token) {
    if (!m.anchored || token == 0 || page == nullptr) return false;
    // Matches are counted over all three places, not only in the expected one. A second image with
    // the same token elsewhere makes count 2 and the answer false, even if the first stands
    // exactly where the record says.
    int count = 0;
    bool proven = false;
    auto visit = [&](const ImageObject* image, uint8_t container) {
        if (image == nullptr || image->output_token != token) return;
        ++count;
        if (m.container == container) proven = true;
    };
    for (const auto& section : page->sections) {
        for (const auto& column : section.columns) {
            for (const auto& object : column.objects) visit(object.get_image(), kContainerBodyPageObject);
        }
    }
    for (const auto& frame : page->fat_objects) {
        for (const auto& object : frame.objects) visit(object.get_image(), kContainerFatObjectChild);
    }
    for (const auto& image : page->images) visit(&image, kContainerFloatingPageImage);
    return count == 1 && proven;
}

void validate_output_plane_migration(SourceDrawingGroupPlan& plan, const SourcePageOutputOwnershipState& state,
                                     const base::PdfPageObjectIndex& index, const SourceOutputManifestRecord& m,
                                     uint64_t picture, uint64_t path, const std::string& prefix) {
    // None of the three checks returns early, so a plan can collect refusals from each of them.
    if (source_bbox_overlaps_visible_text(plan.source_bbox, index)) {
        plan.blockers.push_back(prefix + "-visible-text-overlap");
    }
    // c_str() points into these strings, so they are kept as locals that outlive the calls using
    // them.
    const std::string content_inexact = prefix + "-document-content-inventory-inexact";
    const std::string content_interleaving = prefix + "-document-content-interleaving";
    validate_document_content_plane_migration(plan, state, content_inexact.c_str(), content_interleaving.c_str());
    const std::string inexact = prefix + "-inventory-inexact";
    const std::string cross = prefix + "-cross-stack-order-unproven";
    const std::string interleaving = prefix + "-external-layer-interleaving";
    // The lower and upper z are both the picture's, so the inventory is checked at one stacking
    // place instead of over a span.
    validate_front_plane_anchor_inventory(plan, state, {picture, path}, m.z, m.z, inexact.c_str(), cross.c_str(),
                                          interleaving.c_str());
}

bool leaf_sources_are_top_level(const std::vector<uint32_t>& ids, const detail::RecordMap& records) {
    if (ids.empty()) return false;
    for (const uint32_t id : ids) {
        const auto it = records.find(id);
        if (it == records.end() || it->second == nullptr || it->second->type == PdfSourceObjectType::kForm ||
            detail::top_level_form_ancestor(id, records) != 0) {
            return false;
        }
    }
    return true;
}

bool paint_ranges_are_adjacent(const SourceDrawingChildPlan& child, const SourceDrawingGroupPlan& plan) {
    if (child.paint_order_first == kNoPaintOrder || plan.paint_order_first == kNoPaintOrder) return false;
    // A child painted 4 to 6 touches a plan painted 7 to 9, since 6 equals 7 - 1. The test for 0
    // keeps first - 1 from wrapping round to the largest value when a range starts at 0.
    if (child.paint_order_last != kNoPaintOrder && plan.paint_order_first != 0 &&
        child.paint_order_last == plan.paint_order_first - 1) {
        return true;
    }
    return plan.paint_order_last != kNoPaintOrder && child.paint_order_first != 0 &&
           plan.paint_order_last == child.paint_order_first - 1;
}

const ImageObject* find_unique_body_image_output(const olvan::common::Page* page, uint64_t token) {
    if (page == nullptr || token == 0) return nullptr;
    const ImageObject* found = nullptr;
    int count = 0;
    auto visit = [&](const ImageObject* image) {
        if (image == nullptr || image->output_token != token) return;
        found = image;
        ++count;
    };
    for (const auto& section : page->sections) {
        for (const auto& column : section.columns) {
            for (const auto& object : column.objects) visit(object.get_image());
        }
    }
    for (const auto& frame : page->fat_objects) {
        for (const auto& object : frame.objects) visit(object.get_image());
    }
    for (const auto& image : page->images) visit(&image);
    // After several matches, found holds the last one visited, so the count decides and not the
    // pointer. The result refers to an image held by the page and is not the caller's to free.
    return count == 1 ? found : nullptr;
}

bool image_pixels_are_proven_opaque(const ImageObject& image) {
    // One and three channels leave no room for alpha. Four channels need the pixel scan below, and
    // any other count, such as two, is refused as unproven.
    if (image.channels == 1 || image.channels == 3) return true;
    if (image.channels != 4) return false;
    const cv::Mat pixels = utils::QelCVUtils::image_object_to_mat_view(image);
    // An empty view would run through the loops without finding a fault and pass as opaque, and
    // another element type would be misread through Vec4b, so both are refused first.
    if (pixels.empty() || pixels.type() != CV_8UC4) return false;
    for (int y = 0; y < pixels.rows; ++y) {
        const auto* row = pixels.ptr<cv::Vec4b>(y);
        for (int x = 0; x < pixels.cols; ++x) {
            if (row[x][3] != 255) return false;
        }
    }
    return true;
}

bool source_bbox_contains(const PdfSourceObjectBBox& outer, const PdfSourceObjectBBox& inner) {
    return detail::source_bbox_valid(outer) && detail::source_bbox_valid(inner) && outer.x0 <= inner.x0 &&
           outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_mixed_output_page(
    const SourceDrawingCompileInput& input, const SourceDrawingPathClaimCache& claims) {
    std::vector<SourceDrawingGroupPlan> plans;
    if (input.object_index == nullptr || !input.object_index->valid() || input.paint_view == nullptr ||
        input.ownership == nullptr || !input.ownership->enabled) {
        return plans;
    }
    const auto records = detail::record_map(*input.object_index);
    const SourceDrawingPaintView& view = *input.paint_view;
    std::map<uint32_t, std::vector<uint64_t>> by_form;
    for (uint64_t i = 0; i < view.records.size(); ++i) {
        const auto& r = view.records[i];
        // A clipped-out record paints nothing, and source_ids[0] below needs at least one entry.
        if (r.clipped_out || r.source_ids.empty()) continue;
        const uint32_t form = detail::top_level_form_ancestor(r.source_ids[0], records);
        // A record joins a form only if all its sources lie under the same top-level form. Sources
        // with ancestors 2 and 5 put it in neither list, and an ancestor of 0 means it lies in no
        // form.
        const bool shared = std::all_of(r.source_ids.begin(), r.source_ids.end(), [&](uint32_t id) {
            return detail::top_level_form_ancestor(id, records) == form;
        });
        if (shared && form != 0) by_form[form].push_back(i);
    }
    // Built once and shared by every form, since the index covers the whole page.
    const detail::PaintOrderIndex paint_index(*input.object_index);
    for (const auto& [form, list] : by_form) {
        const auto it = records.find(form);
        if (it == records.end() || it->second == nullptr) continue;
        SourceDrawingGroupPlan plan =
            build_form_group(*it->second, list, view, *input.ownership, claims, *input.object_index, records,
                             input.page_number, &paint_index, input.work);
        auto has = [&](SourceDrawingChildKind kind) {
            return std::any_of(plan.children.begin(), plan.children.end(),
                               [&](const SourceDrawingChildPlan& c) { return c.kind == kind; });
        };
        // A form without both kinds is dropped, not returned as refused, so its absence from the
        // result says nothing about its other properties.
        if (!has(SourceDrawingChildKind::kPicture) || !has(SourceDrawingChildKind::kVectorPath)) continue;
        // This has to run before accepted is set, because acceptance is nothing more than an empty
        // blocker list. Blockers that build_form_group already left also keep the slot check from
        // going further.
        validate_mixed_form_output_slot(plan, input);
        detail::normalize_strings(plan.blockers);
        plan.accepted = plan.blockers.empty();
        plans.push_back(std::move(plan));
    }
    sort_source_drawing_plans(plans);
    return plans;
}

}  // namespace quarnel::conversion::docx
