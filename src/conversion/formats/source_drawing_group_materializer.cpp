/*
 * Merges several path drawings of one page into a single drawing, in two steps. The first reads
 * the plans and the page and gathers replacements in a patch; a single reason empties that patch,
 * while a deferred entry does not. The second applies a ready patch to copies of the drawings,
 * tokens and ownership state, and moves them into the page once every replacement has fitted.
 * Drawings and tokens are parallel vectors joined by index, and a token is the key by which both
 * steps find a drawing and its records.
 */
#include "conversion/formats/source_drawing_group_materializer.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "conversion/formats/docx_ownership.h"
#include "conversion/formats/source_drawing_group_common.h"

namespace quarnel::conversion::docx {

// Counts paths, not shapes: a group of two shapes with 3 and 1 paths gives 4.
uint64_t count_drawing_path_group_geometry(const qeldocx::model::DrawingPathGroupProperties& group) {
    uint64_t n = 0;
    for (const auto& shape : group.shapes) n += shape.paths.size();
    return n;
}

// No rectangle counts as empty here: an all-zero one would pull the union to the origin, so
// callers start from a real member's rectangle.
qeldocx::model::RectEmu union_source_drawing_group_rects(const qeldocx::model::RectEmu& a,
                                                         const qeldocx::model::RectEmu& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

namespace {

// The one drawing of the page that carries `token`; null with a reason otherwise.
const qeldocx::model::DrawingPathGroupProperties* locate(const SourceDrawingCompileInput& input, uint64_t token,
                                                         std::string& reason) {
    // The caller has checked both pointers and the equal sizes, so groups[i] belongs to tokens[i].
    const auto& groups = *input.drawing_path_groups;
    const auto& tokens = *input.drawing_path_group_tokens;
    const qeldocx::model::DrawingPathGroupProperties* found = nullptr;
    int count = 0;
    // The scan goes on after a match, because a second drawing with the same token makes the
    // answer ambiguous and must be seen.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != token) continue;
        found = &groups[i];
        ++count;
    }
    if (count == 0) reason = "vector-group-token-location-missing";
    if (count > 1) reason = "vector-group-token-location-not-unique";
    return count == 1 ? found : nullptr;
}

}  // namespace

SourceDrawingOutputPatch materialize_source_drawing_group_page(const SourceDrawingCompileInput& input,
                                                               const SourceDrawingPagePlan& plan,
                                                               base::PdfSourceRenderSession*) {
    SourceDrawingOutputPatch patch;
    // Vectors of different length could not be paired by index, so the page is refused before any
    // plan is read.
    if (input.paint_view == nullptr || input.ownership == nullptr || !input.ownership->enabled ||
        input.drawing_path_groups == nullptr || input.drawing_path_group_tokens == nullptr ||
        input.drawing_path_groups->size() != input.drawing_path_group_tokens->size()) {
        patch.reasons.emplace_back("source-drawing-group-output-input-incomplete");
        return patch;
    }
    // Tokens claimed by earlier groups of this run. The first plan wins; a later one sharing a
    // token is passed over without a reason, so the patch survives. Two replacements of the same
    // token could not both be committed, since the first removes it from the page.
    std::set<uint64_t> taken;
    for (const SourceDrawingGroupPlan& g : plan.groups) {
        if (!g.accepted || !g.blockers.empty()) continue;
        if (!g.multi_token_vector_evaluated || !g.multi_token_vector_accepted) {
            // A picture and paths in one group need the picture written inside the group as the
            // builder writes it on its own, which this build does not do yet.
            if (std::any_of(g.children.begin(), g.children.end(), [](const SourceDrawingChildPlan& c) {
                    return c.kind == SourceDrawingChildKind::kPicture;
                })) {
                patch.deferred.emplace_back("mixed-group-materializer-not-ready");
            }
            continue;
        }
        // Pictures rendered from paths need a render session; a unit with one is left alone.
        if (std::any_of(g.children.begin(), g.children.end(), [](const SourceDrawingChildPlan& c) {
                return c.kind != SourceDrawingChildKind::kVectorPath;
            })) {
            continue;
        }
        if (std::any_of(g.vector_output_tokens.begin(), g.vector_output_tokens.end(),
                        [&](uint64_t t) { return taken.count(t) != 0; })) {
            continue;
        }
        struct Member {
            const qeldocx::model::DrawingPathGroupProperties* group;
            uint64_t token;
        };
        std::vector<Member> members;
        std::string reason;
        for (uint64_t t : g.vector_output_tokens) {
            const auto* found = locate(input, t, reason);
            // Stopping here leaves fewer members than tokens, which is how the size comparison
            // below notices the failure, with `reason` describing this token.
            if (found == nullptr) break;
            members.push_back({found, t});
        }
        if (members.size() != g.vector_output_tokens.size()) {
            // This reason voids the whole patch at the end, replacements of other groups included.
            // The loop still goes on, so the reasons of the remaining groups are collected too.
            patch.reasons.push_back(reason);
            continue;
        }
        // Word stacks the drawings by relativeHeight; inside the group the shapes keep that order.
        std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
            // Equal heights keep the plan's token order: A, B, C with heights 30, 10, 10 become B,
            // C, A.
            return a.group->relativeHeight < b.group->relativeHeight;
        });
        DrawingPathGroupReplacement r;
        r.unit_id = g.unit_id;
        // Copies the lowest member, so whatever is not merged below, such as behindDoc, comes from
        // that one. Its shapes are cleared because the loop adds them again with the others.
        r.group = *members.front().group;
        r.group.shapes.clear();
        for (const Member& m : members) {
            // Tokens and shapes are appended in the same stacking order. The commit relies on
            // this: it walks replaced_tokens to work out where each member's shapes begin in the
            // merged list.
            r.replaced_tokens.push_back(m.token);
            r.group.rect = union_source_drawing_group_rects(r.group.rect, m.group->rect);
            r.group.relativeHeight = std::min(r.group.relativeHeight, m.group->relativeHeight);
            r.group.shapes.insert(r.group.shapes.end(), m.group->shapes.begin(), m.group->shapes.end());
            // Only `shapes` are joined, so a member that also carries vmlShapes refuses the patch
            // instead of losing them.
            if (!m.group->vmlShapes.empty()) patch.reasons.emplace_back("vector-group-fallback-shapes-present");
        }
        if (r.group.shapes.empty()) {
            patch.reasons.emplace_back("vector-group-without-shapes");
            continue;
        }
        for (uint64_t t : r.replaced_tokens) taken.insert(t);
        // Totals over all replacements: groups of 3 and 2 members give 5 before and 2 after.
        patch.path_group_objects_before += members.size();
        patch.path_group_objects_after += 1;
        patch.path_group_replacements.push_back(std::move(r));
    }
    detail::normalize_strings(patch.deferred);
    if (!patch.reasons.empty()) {
        // All or nothing: replacements built before or after the failing group go too, and the
        // counts return to zero to match.
        patch.path_group_replacements.clear();
        patch.path_group_objects_before = patch.path_group_objects_after = 0;
        detail::normalize_strings(patch.reasons);
        return patch;
    }
    patch.ready =
        !patch.path_group_replacements.empty() && patch.path_group_objects_after < patch.path_group_objects_before;
    // Ready means that the number of drawings falls; one drawing replaced by one leaves 1 against
    // 1 and is not ready.
    return patch;
}

namespace {

// A point is 12700 EMU, so 25400 becomes 2.0. The conversion to double comes before the division
// to keep fractions of a point.
SourceOutputRect rect_points(const qeldocx::model::RectEmu& r) {
    return {static_cast<double>(r.x0) / 12700.0, static_cast<double>(r.y0) / 12700.0,
            static_cast<double>(r.x1) / 12700.0, static_cast<double>(r.y1) / 12700.0};
}

}  // namespace

bool commit_source_drawing_group_patch(SourceDrawingOutputPatch patch, const SourcePageOutputState& target) {
    if (!patch.ready || target.drawing_path_groups == nullptr || target.drawing_path_group_tokens == nullptr ||
        target.ownership == nullptr || !target.ownership->enabled ||
        target.drawing_path_groups->size() != target.drawing_path_group_tokens->size()) {
        return false;
    }
    // All work is done on these copies, so each `return false` below leaves the page untouched,
    // even after earlier replacements have been applied to them. Later replacements see the
    // drawings and tokens as the earlier ones left them.
    auto groups = *target.drawing_path_groups;
    auto tokens = *target.drawing_path_group_tokens;
    SourcePageOutputOwnershipState state = *target.ownership;
    for (DrawingPathGroupReplacement& r : patch.path_group_replacements) {
        std::vector<std::size_t> positions;
        for (uint64_t t : r.replaced_tokens) {
            const auto n = std::count(tokens.begin(), tokens.end(), t);
            // The path hook stores token 0 with each drawing it adds, so 0 identifies no single
            // drawing. Any other token must stand exactly once on the page.
            if (t == 0 || n != 1) return false;
            positions.push_back(static_cast<std::size_t>(std::find(tokens.begin(), tokens.end(), t) - tokens.begin()));
        }
        // A merge needs at least two drawings.
        if (positions.size() < 2) return false;
        // The new drawing's token and records.
        if (state.page_number < 1 || state.next_token_sequence == 0 || state.next_token_sequence >= 0xFFFFFFFFull) {
            return false;
        }
        // The page number fills the upper 32 bits and the sequence the lower 32: page 3 with
        // sequence 5 gives 0x300000005. The limits checked above keep the lower half from being
        // zero or running into the page number. The counter advances in the copied state, so a
        // failed commit uses up no number.
        const uint64_t token = (static_cast<uint64_t>(static_cast<uint32_t>(state.page_number)) << 32) |
                               (state.next_token_sequence++ & 0xFFFFFFFFull);
        SourceOutputOwnershipRecord owned;
        owned.token = token;
        owned.kind = kOutputPathDrawing;
        owned.page_number = state.page_number;
        owned.placement = kPlacementBody;
        owned.selection_exact = owned.partition_exact = owned.complete = true;
        // Partitions number shapes and paths within their own drawing, so each member is shifted
        // by what precedes it. If the first has 2 shapes and paths 0 to 3, shape 0, path 1 of the
        // second becomes shape 2, path 5.
        uint64_t shape_offset = 0;
        uint64_t path_offset = 0;
        for (uint64_t t : r.replaced_tokens) {
            const SourceOutputOwnershipRecord* old = detail::unique_ownership_record(state, t);
            const auto at = static_cast<std::size_t>(std::find(tokens.begin(), tokens.end(), t) - tokens.begin());
            if (old == nullptr) return false;
            uint64_t paths = 0;
            for (auto p : old->path_shape_partitions) {
                // The highest index plus one serves as the member's path count. It must be read
                // before the shift below changes path_index.
                paths = std::max(paths, p.path_index + 1);
                p.shape_index += shape_offset;
                p.path_index += path_offset;
                owned.path_shape_partitions.push_back(std::move(p));
            }
            owned.source_ids.insert(owned.source_ids.end(), old->source_ids.begin(), old->source_ids.end());
            owned.source_fragments.insert(owned.source_fragments.end(), old->source_fragments.begin(),
                                          old->source_fragments.end());
            owned.emitted_fragments.insert(owned.emitted_fragments.end(), old->emitted_fragments.begin(),
                                           old->emitted_fragments.end());
            shape_offset += groups[at].shapes.size();
            path_offset += paths;
        }
        normalize_source_ids(owned.source_ids);
        normalize_fragments(owned.source_fragments);
        normalize_fragments(owned.emitted_fragments);

        // The drawings: the new one where the first replaced one stood.
        const std::size_t first = *std::min_element(positions.begin(), positions.end());
        std::vector<qeldocx::model::DrawingPathGroupProperties> next_groups;
        std::vector<uint64_t> next_tokens;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            // `first` is the lowest position on the page, not the lowest in the stack. With
            // drawings A, B, C, D and B and D replaced, the result is A, new, C.
            if (i == first) {
                next_groups.push_back(r.group);
                next_tokens.push_back(token);
            } else if (std::find(positions.begin(), positions.end(), i) == positions.end()) {
                // Moving out is possible only because the offsets above have already read the
                // shape counts and `groups` is overwritten right after the loop.
                next_groups.push_back(std::move(groups[i]));
                next_tokens.push_back(tokens[i]);
            }
        }
        groups = std::move(next_groups);
        tokens = std::move(next_tokens);

        // The predicted outputs and anchors follow.
        auto replaced = [&](uint64_t t) {
            return std::find(r.replaced_tokens.begin(), r.replaced_tokens.end(), t) != r.replaced_tokens.end();
        };
        SourceOutputManifestRecord m;
        bool have_manifest = false;
        std::vector<SourceOutputManifestRecord> manifest;
        for (auto& old : state.manifest) {
            if (!replaced(old.token)) {
                manifest.push_back(std::move(old));
                continue;
            }
            if (have_manifest) continue;
            have_manifest = true;
            // The first replaced entry serves as the template: its other fields carry over, and
            // only token, rectangle and stacking height are set anew. Entries of the other members
            // are dropped.
            m = old;
            m.token = token;
            m.rect = rect_points(r.group.rect);
            m.z = r.group.relativeHeight;
            manifest.push_back(m);
        }
        // Without an entry to start from, the new drawing would be missing from the manifest, so
        // the commit is refused.
        if (!have_manifest) return false;
        state.manifest = std::move(manifest);
        // The replaced outputs' predicted anchors give way to one for the group, checked against
        // the page's other anchors and tables.
        const bool have_prediction =
            std::any_of(state.anchor_predictions.begin(), state.anchor_predictions.end(),
                        [&](const WordAnchorBarrierPredictionRecord& p) { return p.token != 0 && replaced(p.token); });
        // At least one replaced drawing needs a predicted anchor; predictions with token 0 do not
        // count.
        if (!have_prediction) return false;
        state.records.push_back(std::move(owned));
        SourceOutputReplacementTransaction transaction;
        transaction.id = "drawing-group-" + std::to_string(token);
        transaction.replacement_token = token;
        transaction.replacement_form = 0;  // written as one drawing of paths
        transaction.replaced_tokens = r.replaced_tokens;
        transaction.rect = rect_points(r.group.rect);
        transaction.z = r.group.relativeHeight;
        transaction.behind_text = r.group.behindDoc;
        record_source_output_replacement(&state, std::move(transaction));
    }
    *target.drawing_path_groups = std::move(groups);
    *target.drawing_path_group_tokens = std::move(tokens);
    *target.ownership = std::move(state);
    return true;
}

}  // namespace quarnel::conversion::docx
