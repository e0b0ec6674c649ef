/*
 * Gathers, for each output token that has a path-visual ownership record, what the page's records,
 * source objects and page model say about it, and notes each doubt as a reason string. Lookups by
 * token and source are built first, then one evidence entry per token, then the barriers, and both
 * go to plan_atomic_fallback_picture_groups. An entry with a reason can't become a candidate, so a
 * check vetoes a picture simply by adding a string. The working entries point into the ownership
 * state and the page, which must stay in place and unchanged until the call returns.
 */
#include "formats/word/drawings/source_drawing_group_atomic_picture_evidence.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "formats/word/drawings/source_drawing_group_common.h"
#include "formats/word/drawings/source_drawing_group_materializer.h"
#include "formats/word/format/docx_ownership.h"
#include "graphics/cv_utils.h"

namespace quarnel::conversion::docx {

namespace {

using base::PathSourceFragmentReference;
using base::PdfPageObjectIndex;
using base::PdfSourceObjectRecord;
using base::PdfSourceObjectType;
using olvan::common::ImageObject;

// Lets fragment references serve as map keys. Two references that fragment_less puts in neither
// order count as one key, so the tokens of both land in the same set.
struct FragmentLess {
    bool operator()(const PathSourceFragmentReference& a, const PathSourceFragmentReference& b) const {
        return fragment_less(a, b);
    }
};

// What is known of one picture painted from paths while its evidence is gathered.
struct AtomicFallbackPictureEvidence {
    uint64_t output_token = 0;
    uint32_t form_scope_id = 0;
    // Stays null when several ownership records carry the token; gather then returns before the
    // other checks.
    const SourceOutputOwnershipRecord* ownership_record = nullptr;
    const SourceOutputManifestRecord* manifest_record = nullptr;
    // Also set when the prediction then fails its comparison with the manifest, so a non-null
    // pointer alone doesn't prove the anchor. The reasons have to be empty too.
    const WordAnchorBarrierPredictionRecord* anchor_prediction = nullptr;
    // Borrowed from the page model, and set only for a picture with one floating place that comes
    // from a vector source and can be saved.
    const ImageObject* image = nullptr;
    std::vector<uint32_t> source_ids;
    std::vector<PathSourceFragmentReference> source_fragments;
    std::vector<uint64_t> related_output_tokens;
    // Start values for the std::min and std::max in gather_sources. A picture without a usable
    // source record keeps them, and make_group then refuses its paint order.
    uint32_t paint_order_first = kNoPaintOrder;
    uint32_t paint_order_last = 0;
    std::vector<std::string> reasons;
};

// The vectors keep duplicates, so a size other than one shows that a token is not unique. The sets
// name the distinct tokens that claim a source or a fragment. The pointers refer to the elements
// of the state's own vectors.
struct Indexes {
    std::map<uint64_t, std::vector<const SourceOutputOwnershipRecord*>> records_by_token;
    std::map<uint32_t, std::set<uint64_t>> tokens_by_source;
    std::map<PathSourceFragmentReference, std::set<uint64_t>, FragmentLess> tokens_by_fragment;
    std::map<uint64_t, std::vector<const SourceOutputManifestRecord*>> manifests_by_token;
    std::map<uint64_t, std::vector<const WordAnchorBarrierPredictionRecord*>> predictions_by_token;
};

Indexes build_indexes(const SourcePageOutputOwnershipState& state) {
    Indexes x;
    for (const SourceOutputOwnershipRecord& r : state.records) {
        // Token 0 counts as no token. A record that has it enters none of the lookups, so its
        // sources are not seen as shared with another output.
        if (r.token == 0) continue;
        x.records_by_token[r.token].push_back(&r);
        // A record can name a source directly or through a fragment, and the union of both is
        // indexed. Source ids 4 and 7 with fragments of 7 and 9 list the token under 4, 7 and 9.
        std::vector<uint32_t> ids = r.source_ids;
        const std::vector<uint32_t> from_fragments = fragment_source_ids(r.source_fragments);
        ids.insert(ids.end(), from_fragments.begin(), from_fragments.end());
        normalize_source_ids(ids);
        for (const uint32_t id : ids) x.tokens_by_source[id].insert(r.token);
        for (const PathSourceFragmentReference& f : r.source_fragments) x.tokens_by_fragment[f].insert(r.token);
    }
    for (const SourceOutputManifestRecord& m : state.manifest) {
        if (m.token != 0) x.manifests_by_token[m.token].push_back(&m);
    }
    for (const WordAnchorBarrierPredictionRecord& p : state.anchor_predictions) {
        if (p.token != 0) x.predictions_by_token[p.token].push_back(&p);
    }
    return x;
}

// A body anchor of the page whose rectangle is predicted.
bool is_body_anchor(const WordAnchorBarrierPredictionRecord& p) {
    return p.layer.scope == kPlacementBody && p.rect_known;
}

// The prediction is exactly the anchor the manifest record says the builder writes.
bool prediction_matches_manifest(const WordAnchorBarrierPredictionRecord& p, const SourceOutputManifestRecord& m) {
    // The z value and the side of the text must agree with the manifest as well: the planner
    // stacks the pictures by the prediction's z, while the child of the group takes its height and
    // plane from the manifest. If the two could differ, a run might be ordered by other values
    // than it is written with.
    return p.rect_known && p.order_exact && p.rect_exact && p.reasons.empty() && p.token == m.token &&
           p.page_number == m.page_number && p.kind == kAnchorPicture && p.layer.scope == kPlacementBody &&
           p.layer.z_domain == 1 && is_body_anchor(p) && word_layer_fact_has_exact_anchor_order(p.layer) &&
           p.layer.z == m.z && word_layer_fact_is_behind_text(p.layer) == m.behind_text;
}

// Fills the sources, related tokens, form scope and paint range from the ownership record. A gap
// adds a reason and the work goes on, so one pass can report several causes. The ownership record
// must be set before the call, since it is dereferenced at once.
void gather_sources(AtomicFallbackPictureEvidence& e, const Indexes& x, const detail::RecordMap& records) {
    const SourceOutputOwnershipRecord& r = *e.ownership_record;
    e.source_ids = r.source_ids;
    normalize_source_ids(e.source_ids);
    e.source_fragments = r.source_fragments;
    normalize_fragments(e.source_fragments);
    // The record has to describe one undivided picture. Emitted fragments, shape partitions and an
    // exact partition belong to path drawings that are claimed shape by shape, so their presence
    // rules the picture out.
    if (r.kind != kOutputPathVisual || !r.complete || !r.blockers.empty() || e.source_ids.empty() ||
        e.source_fragments.empty() || !r.emitted_fragments.empty() || !r.path_shape_partitions.empty() ||
        r.partition_exact) {
        e.reasons.emplace_back("atomic-picture-output-ownership-incomplete");
    }
    // Ids and fragments are two accounts of the same sources and must name the same set. Ids 3 and
    // 5 with fragments of source 3 alone are a mismatch.
    if (!detail::source_id_sets_equal(e.source_ids, fragment_source_ids(e.source_fragments))) {
        e.reasons.emplace_back("atomic-picture-source-fragment-membership-mismatch");
    }
    for (const uint32_t id : e.source_ids) {
        const auto it = x.tokens_by_source.find(id);
        if (it == x.tokens_by_source.end()) {
            e.reasons.emplace_back("atomic-picture-source-output-membership-missing");
        } else {
            // The picture's own token is among these, because build_indexes lists it under its
            // sources. make_group later requires that the tokens gathered here all belong to the
            // run.
            e.related_output_tokens.insert(e.related_output_tokens.end(), it->second.begin(), it->second.end());
        }
    }
    std::sort(e.related_output_tokens.begin(), e.related_output_tokens.end());
    e.related_output_tokens.erase(std::unique(e.related_output_tokens.begin(), e.related_output_tokens.end()),
                                  e.related_output_tokens.end());
    for (const PathSourceFragmentReference& f : e.source_fragments) {
        const auto it = x.tokens_by_fragment.find(f);
        // Two outputs may share a source, but not a fragment: the one token listed for it must be
        // this picture's.
        if (it == x.tokens_by_fragment.end() || it->second.size() != 1 || *it->second.begin() != e.output_token) {
            e.reasons.emplace_back("atomic-picture-fragment-shared-between-outputs");
        }
    }
    // Tells a form scope of 0 found on the first source from one not yet read. Without it, a
    // source outside any form followed by one in form 8 would pass as lying in form 8 alone.
    bool seen = false;
    for (const uint32_t id : e.source_ids) {
        const auto it = records.find(id);
        const PdfSourceObjectRecord* s = it == records.end() ? nullptr : it->second;
        // Negative orders have to be turned away before the casts below, which would make
        // 4294967295 of -1. A record refused here adds nothing to the form scope or the paint
        // range.
        if (s == nullptr || s->type != PdfSourceObjectType::kPath || s->first_paint_order < 0 ||
            s->last_paint_order < 0) {
            e.reasons.emplace_back("atomic-picture-source-record-incomplete");
            continue;
        }
        const uint32_t form = detail::top_level_form_ancestor(id, records);
        if (!seen) {
            e.form_scope_id = form;
        } else if (form != e.form_scope_id) {
            e.reasons.emplace_back("atomic-picture-form-scope-ambiguous");
        }
        seen = true;
        // The range spans the usable sources together: objects painted at 12 to 14 and at 9 to 10
        // give 9 to 14.
        e.paint_order_first = std::min(e.paint_order_first, static_cast<uint32_t>(s->first_paint_order));
        e.paint_order_last = std::max(e.paint_order_last, static_cast<uint32_t>(s->last_paint_order));
    }
    // Runs are kept within one top-level form, so a picture whose scope is 0 has none it could
    // join.
    if (!seen || e.form_scope_id == 0) e.reasons.emplace_back("atomic-picture-form-scope-missing");
}

// Where the pictures of the page model sit, by token: whether one is in a body column, and the
// page's floating pictures and those of its frames (the first of each token and their count).
struct ImageLocations {
    std::set<uint64_t> in_columns;
    std::map<uint64_t, std::pair<const ImageObject*, int>> floating;
};

// Walks the page once for all tokens, so that locate_image needs only map lookups. Pictures
// without a token are left out, as no output record could be matched to them.
ImageLocations locate_images(const olvan::common::Page& page) {
    ImageLocations at;
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const auto& object : column.objects) {
                const ImageObject* image = object.get_image();
                if (image != nullptr && image->output_token != 0) at.in_columns.insert(image->output_token);
            }
        }
    }
    auto visit = [&](const ImageObject* image) {
        if (image == nullptr || image->output_token == 0) return;
        // A token already present keeps its first picture and its count. The increment runs in
        // both cases, so a token met twice ends at 2 and is later refused as not unique.
        auto [it, added] = at.floating.try_emplace(image->output_token, image, 0);
        ++it->second.second;
    };
    for (const ImageObject& image : page.images) visit(&image);
    for (const auto& frame : page.fat_objects) {
        for (const auto& object : frame.objects) visit(object.get_image());
    }
    return at;
}

// The one reason against the place of the picture, or none.
void locate_image(AtomicFallbackPictureEvidence& e, const ImageLocations& at) {
    // A place in a body column decides first: the picture is refused even if the same token also
    // floats somewhere on the page.
    if (at.in_columns.count(e.output_token) != 0) {
        e.reasons.emplace_back("mixed-group-image-container-not-atomic");
        return;
    }
    const auto it = at.floating.find(e.output_token);
    if (it == at.floating.end()) {
        e.reasons.emplace_back("mixed-group-image-token-location-missing");
    } else if (it->second.second > 1) {
        e.reasons.emplace_back("mixed-group-image-token-location-not-unique");
    } else if (it->second.first->from_vector_source && utils::QelCVUtils::can_save_image_by_object(*it->second.first)) {
        // This depends on the picture's place and content alone. It can be set while other checks
        // have left reasons, so it is no sign of a candidate.
        e.image = it->second.first;
    } else {
        e.reasons.emplace_back("atomic-picture-image-location-incomplete");
    }
}

// Refuses a form whose look depends on more than its pictures being stacked in order. The manifest
// record is dereferenced for the text test, so gather makes the call only when there is one and
// the form scope is not 0.
void check_form(AtomicFallbackPictureEvidence& e, const detail::RecordMap& records) {
    const auto it = records.find(e.form_scope_id);
    if (it == records.end() || it->second == nullptr || it->second->type != PdfSourceObjectType::kForm) {
        e.reasons.emplace_back("atomic-picture-form-record-missing");
        return;
    }
    const PdfSourceObjectRecord& form = *it->second;
    auto has = [&](base::PdfSourceObjectFlag flag) { return PdfPageObjectIndex::has_flag(form, flag); };
    // Text of the form painted over the picture would go under a group in front of the text.
    if (!e.manifest_record->behind_text && has(base::kVisibleText)) {
        e.reasons.emplace_back("atomic-picture-visible-text-not-above-group");
    }
    if (has(base::kTextClip)) e.reasons.emplace_back("atomic-picture-form-has-text-clip");
    if (has(base::kSoftMask)) e.reasons.emplace_back("atomic-picture-form-has-soft-mask");
    if (has(base::kNonNormalBlend)) e.reasons.emplace_back("atomic-picture-form-has-non-normal-blend");
    if (has(base::kOverprint)) e.reasons.emplace_back("atomic-picture-form-has-external-backdrop");
    if (has(base::kKnockoutGroup)) e.reasons.emplace_back("atomic-picture-form-is-knockout-group");
    // An isolated group is composited on a transparent backdrop of its own. A non-isolated one
    // takes in what was painted below it, so its pictures can't be judged by themselves.
    if (has(base::kTransparencyGroup) && !has(base::kIsolatedGroup)) {
        e.reasons.emplace_back("atomic-picture-form-is-nonisolated-group");
    }
}

// Runs the checks in the order they depend on each other: the sources yield the form scope, the
// manifest record is what the prediction is compared with, and the form test needs both scope and
// manifest. The list of owners must not be empty, which holds because build_indexes creates a
// token's entry by adding a record to it.
AtomicFallbackPictureEvidence gather(uint64_t token, const std::vector<const SourceOutputOwnershipRecord*>& owned,
                                     const Indexes& x, const detail::RecordMap& records,
                                     const SourcePageOutputOwnershipState& state, const ImageLocations& images) {
    AtomicFallbackPictureEvidence e;
    e.output_token = token;
    // With several owners it can't be told which record describes the picture, so nothing more is
    // read. The entry still goes on to the planner and ends as a blocked plan.
    if (owned.size() > 1) {
        e.reasons.emplace_back("atomic-picture-ownership-not-unique");
        return e;
    }
    e.ownership_record = owned.front();
    gather_sources(e, x, records);

    const auto manifests = x.manifests_by_token.find(token);
    if (manifests != x.manifests_by_token.end() && manifests->second.size() == 1) {
        e.manifest_record = manifests->second.front();
        // An unsupported record is kept all the same, because its rectangle, z value and side of
        // the text still go into the blocked plan.
        if (!is_supported_atomic_picture_manifest(*e.manifest_record, state)) {
            e.reasons.emplace_back("atomic-picture-manifest-unsupported");
        }
    } else {
        e.reasons.emplace_back("atomic-picture-manifest-not-unique");
    }
    const auto predictions = x.predictions_by_token.find(token);
    if (predictions == x.predictions_by_token.end() || predictions->second.size() != 1) {
        e.reasons.emplace_back("atomic-picture-anchor-prediction-not-unique");
    } else if (e.manifest_record != nullptr) {
        // Without a single manifest record there is nothing to compare with. The prediction then
        // stays unset with no reason of its own, as the manifest's reason already rules the
        // picture out.
        e.anchor_prediction = predictions->second.front();
        if (!prediction_matches_manifest(*e.anchor_prediction, *e.manifest_record)) {
            e.reasons.emplace_back("atomic-picture-anchor-prediction-inexact");
        }
    }
    locate_image(e, images);
    if (e.manifest_record != nullptr && e.form_scope_id != 0) check_form(e, records);
    // Several sources or fragments can add the same string, so the list is reduced to one of each.
    detail::normalize_strings(e.reasons);
    return e;
}

}  // namespace

std::vector<SourceDrawingGroupPlan> build_atomic_fallback_picture_groups(const SourceDrawingCompileInput& input) {
    if (input.object_index == nullptr || input.ownership == nullptr || input.page == nullptr) return {};
    const SourcePageOutputOwnershipState& state = *input.ownership;
    const Indexes x = build_indexes(state);
    const detail::RecordMap records = detail::record_map(*input.object_index);

    const ImageLocations images = locate_images(*input.page);
    std::map<uint64_t, AtomicFallbackPictureEvidence> working;
    for (const auto& [token, owned] : x.records_by_token) {
        // One path-visual record among several is enough. A token owned by a visual and by another
        // kind of record gets an entry with the reason that its ownership is not unique, instead
        // of dropping out of the plans.
        const bool picture = std::any_of(owned.begin(), owned.end(), [](const SourceOutputOwnershipRecord* r) {
            return r->kind == kOutputPathVisual;
        });
        if (picture) working.emplace(token, gather(token, owned, x, records, state, images));
    }

    std::vector<SourceDrawingAtomicPictureBarrierInput> barriers;
    for (const WordAnchorBarrierPredictionRecord& p : state.anchor_predictions) {
        // Body anchors of other objects become barriers too, since they can stand between two
        // pictures in the stack. A prediction outside the body or without a known rectangle yields
        // none.
        if (!is_body_anchor(p)) continue;
        SourceDrawingAtomicPictureBarrierInput b;
        b.output_token = p.token;
        b.z_order = p.layer.z;
        b.z_order_exact = p.order_exact && p.layer.z_known;
        b.layer_kind = p.layer.z_domain;
        b.layer_kind_known = p.layer.z_domain_known;
        b.behind_text = word_layer_fact_is_behind_text(p.layer);
        b.plane_known = p.layer.plane_known;
        b.anchor_key = p.id;
        const auto it = working.find(p.token);
        if (p.token != 0 && it != working.end()) {
            const AtomicFallbackPictureEvidence& e = it->second;
            // The address test ties the mark to the very prediction that was compared with the
            // manifest. A barrier left unmarked is still passed on: it cuts the runs at its z
            // value if its order is exact, and otherwise puts a blocker on the runs of its plane.
            if (e.reasons.empty() && e.anchor_prediction == &p && e.manifest_record != nullptr &&
                e.manifest_record->behind_text == word_layer_fact_is_behind_text(p.layer)) {
                b.is_candidate = true;
                b.form_scope_id = e.form_scope_id;
            }
        }
        barriers.push_back(std::move(b));
    }
    // A picture the Word body holds without any predicted anchor still sits somewhere in its
    // plane's stacking: nothing proves that a run passing over its place keeps the order.
    for (const auto& [token, e] : working) {
        // Tokens with a prediction, even an inexact one, are left to the loop above.
        if (e.manifest_record == nullptr || x.predictions_by_token.count(token) != 0) continue;
        const SourceOutputManifestRecord& m = *e.manifest_record;
        if (m.placement != kPlacementBody || !m.anchored || m.in_text_flow) continue;
        SourceDrawingAtomicPictureBarrierInput b;
        b.output_token = token;
        b.z_order = m.z;
        b.behind_text = m.behind_text;
        // The exactness flags keep their default of false, so the planner takes the place in the
        // stack as unproven. The known plane confines the effect to pictures on the same side of
        // the text.
        b.plane_known = true;
        b.anchor_key = "unpredicted-" + std::to_string(token);
        barriers.push_back(std::move(b));
    }

    std::map<uint64_t, SourceDrawingAtomicPictureEvidence> evidence;
    for (auto& [token, e] : working) {
        SourceDrawingAtomicPictureEvidence out;
        out.output_token = token;
        out.form_scope_id = e.form_scope_id;
        out.source_ids = e.source_ids;
        out.related_output_tokens = e.related_output_tokens;
        out.paint_order_first = e.paint_order_first;
        out.paint_order_last = e.paint_order_last;
        out.reasons = e.reasons;
        if (e.manifest_record != nullptr) {
            const SourceOutputRect& r = e.manifest_record->rect;
            out.output_bbox = {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                               static_cast<float>(r.bottom)};
            out.z_order = e.manifest_record->z;
            out.behind_text = e.manifest_record->behind_text;
        } else {
            // Added behind the sorted reasons. The order doesn't matter, as make_group normalizes
            // the strings again.
            out.reasons.emplace_back("atomic-picture-output-order-missing");
        }
        // Reads the working reasons, not the copy. A missing manifest record has already left a
        // reason there, so the string added just above makes no difference.
        out.anchor_exact = e.anchor_prediction != nullptr && e.reasons.empty();
        out.has_image = e.image != nullptr;
        evidence.emplace(token, std::move(out));
    }
    return plan_atomic_fallback_picture_groups(evidence, barriers, input.page_number);
}

}  // namespace quarnel::conversion::docx
