/*
 * Cuts the pictures of a page into runs and writes a plan for each. The barriers are split by
 * plane, partition_barriers walks a plane in z order to form the runs, and make_group turns the
 * evidence of a run into children, checks them and derives the unit id. A failed check doesn't
 * drop a picture: its plan carries blockers and is not accepted. Pictures that no run took are
 * planned alone at the end.
 */
#include "formats/word/drawings/source_drawing_group_atomic_picture_planner.h"

#include <algorithm>
#include <set>

#include "formats/word/drawings/source_drawing_group_common.h"

namespace quarnel::conversion::docx {

namespace {

using Evidence = SourceDrawingAtomicPictureEvidence;
using Barrier = SourceDrawingAtomicPictureBarrierInput;

constexpr const char* kUnitKindName = "atomic_fallback_picture_run";

// Pictures that may become one group, in stacking order, with what stands against them all.
struct BarrierRun {
    std::vector<uint64_t> output_tokens;
    std::vector<std::string> blockers;
};

// Only anchors that pass have z values that can be compared with one another. One that fails is
// never placed in the stack; it marks its plane as unproven instead.
bool anchor_exact(const Barrier& b) {
    return b.z_order_exact && b.layer_kind_known && b.plane_known && b.layer_kind == 1;
}

// Lower-case digits without prefix or leading zeros. The lowest four bits come first and later
// digits go in front, so 416 grows from 0 to a0 to 1a0.
std::string hex(uint64_t v) {
    static const char* digits = "0123456789abcdef";
    if (v == 0) return "0";
    std::string out;
    for (; v != 0; v >>= 4) out.insert(out.begin(), digits[v & 0xF]);
    return out;
}

// Depends only on the page, the tokens in paint order and the source ids, so the same pictures
// get the same id in every run of the program.
std::string run_unit_id(int page_number, const std::vector<uint64_t>& tokens, const std::vector<uint32_t>& ids) {
    // These are the FNV-1a constants, applied to whole values instead of bytes. The product is
    // meant to wrap, as unsigned arithmetic does. The order of the tokens counts, so they must
    // arrive in paint order.
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint64_t t : tokens) h = (h ^ t) * 0x100000001b3ull;
    for (const uint32_t id : ids) h = (h ^ id) * 0x100000001b3ull;
    return "source-drawing-p" + std::to_string(page_number) + "-" + kUnitKindName + "-" + hex(h);
}

// Builds the plan of a run or of a single picture. The children follow paint order, and problems
// of the members and of the whole go into one list; the plan is accepted only if that list stays
// empty. The plan holds copies and no pointers to the evidence.
SourceDrawingGroupPlan make_group(std::vector<const Evidence*> members, int page_number,
                                  std::vector<std::string> blockers) {
    SourceDrawingGroupPlan plan;
    plan.kind = SourceDrawingUnitKind::kAtomicFallbackPictureRun;
    plan.atomic_picture_run = true;
    plan.paint_order_first = kNoPaintOrder;
    plan.paint_order_last = 0;
    plan.output_objects_before = plan.output_objects_after = members.size();
    // A run arrives in stacking order, but the children and the unit id follow paint order. The
    // token breaks ties, so equal paint ranges still give a fixed order.
    std::sort(members.begin(), members.end(), [](const Evidence* a, const Evidence* b) {
        if (a->paint_order_first != b->paint_order_first) return a->paint_order_first < b->paint_order_first;
        if (a->paint_order_last != b->paint_order_last) return a->paint_order_last < b->paint_order_last;
        return a->output_token < b->output_token;
    });
    // Each picture must be painted wholly after the one before it.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Evidence& m = *members[i];
        bool bad = m.paint_order_first == kNoPaintOrder || m.paint_order_last == kNoPaintOrder ||
                   m.paint_order_first > m.paint_order_last;
        // Ranges that share a value count as overlapping: 3 to 7 followed by 7 to 9 is refused,
        // followed by 8 to 9 it passes.
        if (i > 0 && members[i - 1]->paint_order_last >= m.paint_order_first) bad = true;
        if (bad) blockers.emplace_back("atomic-picture-paint-order-not-strict");
    }
    bool has_box = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Evidence& m = *members[i];
        SourceDrawingChildPlan child;
        child.child_id = "atomic-picture-" + std::to_string(i);
        child.source_ids = m.source_ids;
        child.paint_order_first = m.paint_order_first;
        child.paint_order_last = m.paint_order_last;
        child.source_bbox = m.output_bbox;
        child.relative_height = m.z_order;
        child.behind_doc = m.behind_text;
        child.layer_known = m.anchor_exact;
        child.output_shape_count = 1;
        child.output_objects_after = 1;
        if (m.output_token != 0) child.output_tokens = {m.output_token};
        child.blockers = m.reasons;
        const bool box_valid = detail::source_bbox_valid(m.output_bbox);
        if (!box_valid) child.blockers.emplace_back("atomic-picture-output-bbox-invalid");
        detail::normalize_strings(child.blockers);
        // A child without its image gets no string of its own here. It becomes kBlocked, and the
        // loop over the children further down reports it as incomplete evidence.
        child.member_exact = m.anchor_exact && m.has_image && box_valid;
        child.kind = child.blockers.empty() && child.member_exact ? SourceDrawingChildKind::kAtomicPicture
                                                                  : SourceDrawingChildKind::kBlocked;

        plan.source_ids.insert(plan.source_ids.end(), child.source_ids.begin(), child.source_ids.end());
        plan.paint_order_first = std::min(plan.paint_order_first, child.paint_order_first);
        plan.paint_order_last = std::max(plan.paint_order_last, child.paint_order_last);
        // An invalid box stays out of the union and adds a reason for the group, next to the
        // child's own reason for the same box.
        if (!detail::extend_bbox(plan.source_bbox, child.source_bbox, has_box)) {
            blockers.emplace_back("atomic-picture-group-bbox-incomplete");
        }
        blockers.insert(blockers.end(), child.blockers.begin(), child.blockers.end());
        plan.atomic_picture_tokens.push_back(m.output_token);
        plan.children.push_back(std::move(child));
    }
    normalize_source_ids(plan.source_ids);
    const uint64_t tokens = plan.atomic_picture_tokens.size();
    plan.atomic_token_count = tokens;
    plan.atomic_objects_after = tokens > 0 ? 1 : 0;
    // The pictures turn from separate anchors into one group, so four of them save three objects
    // and a single one saves none.
    plan.atomic_object_reduction = tokens >= 2 ? tokens - 1 : 0;
    if (!plan.children.empty()) {
        plan.atomic_relative_height_min = plan.atomic_relative_height_max = plan.children.front().relative_height;
        for (const auto& c : plan.children) {
            plan.atomic_relative_height_min = std::min(plan.atomic_relative_height_min, c.relative_height);
            plan.atomic_relative_height_max = std::max(plan.atomic_relative_height_max, c.relative_height);
        }
        // The first child sets the plane of the group. A child on the other side of the text
        // blocks the plan below.
        plan.atomic_behind_doc = plan.children.front().behind_doc;
    }
    // A plan for a single picture is therefore never accepted, even if its evidence is complete.
    if (tokens < 2) blockers.emplace_back("atomic-picture-no-anchor-reduction");
    // A source object another output shows too would be split by the group.
    std::vector<uint64_t> selected = plan.atomic_picture_tokens;
    // The search needs sorted tokens, while the plan's own list must stay in paint order, hence
    // the copy. With 5 and 9 selected, a source that output 12 also shows blocks the run.
    std::sort(selected.begin(), selected.end());
    for (const Evidence* m : members) {
        for (const uint64_t t : m->related_output_tokens) {
            if (!std::binary_search(selected.begin(), selected.end(), t)) {
                blockers.emplace_back("atomic-picture-source-partially-selected");
                break;
            }
        }
    }
    for (const auto& c : plan.children) {
        if (c.kind != SourceDrawingChildKind::kAtomicPicture || !c.layer_known ||
            c.behind_doc != plan.atomic_behind_doc) {
            blockers.emplace_back("atomic-picture-child-evidence-incomplete");
            break;
        }
    }
    detail::normalize_strings(blockers);
    // Both lists receive the same strings, so the copy has to come before the move.
    plan.atomic_picture_reasons = blockers;
    plan.blockers = std::move(blockers);
    plan.accepted = plan.atomic_picture_ready = plan.blockers.empty();
    // Needs the normalized source ids, so that the id doesn't depend on how the children listed
    // them.
    plan.unit_id = run_unit_id(page_number, plan.atomic_picture_tokens, plan.source_ids);
    return plan;
}

// The runs of one layer plane: consecutive candidate pictures of one form with nothing else at
// their stacking values.
void partition_barriers(std::vector<const Barrier*> anchors, bool has_inexact, std::vector<BarrierRun>& runs) {
    // The sort brings equal z values together, which the walk below needs. Key and token only fix
    // the order among equals.
    std::sort(anchors.begin(), anchors.end(), [](const Barrier* a, const Barrier* b) {
        if (a->z_order != b->z_order) return a->z_order < b->z_order;
        if (a->anchor_key != b->anchor_key) return a->anchor_key < b->anchor_key;
        return a->output_token < b->output_token;
    });
    std::vector<std::string> plane_blockers;
    // An anchor of unproven order could lie anywhere in the plane, also between two pictures. The
    // runs are still formed, but they carry this blocker.
    if (has_inexact) plane_blockers.emplace_back("atomic-picture-cross-stack-order-unproven");
    BarrierRun current;
    uint32_t current_form = 0;
    // Closes the run being built, if it has members. The fresh value afterwards gives the
    // moved-from run a defined, empty state for the next pictures.
    auto flush = [&] {
        if (!current.output_tokens.empty()) {
            current.blockers = plane_blockers;
            runs.push_back(std::move(current));
        }
        current = {};
        current_form = 0;
    };
    for (std::size_t i = 0; i < anchors.size();) {
        // Anchors are taken in blocks of equal z. Candidates of one form at 10, 11 and 13 make one
        // run; a foreign anchor at 12 splits it into 10, 11 and 13 alone.
        std::size_t end = i;
        while (end < anchors.size() && anchors[end]->z_order == anchors[i]->z_order) ++end;
        std::vector<const Barrier*> candidates;
        bool external = false;
        for (std::size_t k = i; k < end; ++k) {
            // Only anchors of this plane are listed here, so a candidate's plane is this one.
            if (anchors[k]->is_candidate) {
                candidates.push_back(anchors[k]);
            } else {
                external = true;
            }
        }
        if (external || candidates.size() >= 2) {
            flush();
            // A single candidate gets here only when a foreign anchor shares its z value. If there
            // is no candidate at all, the loop below adds nothing and the block has merely ended
            // the run.
            const char* why = candidates.size() == 1 ? "atomic-picture-external-anchor-interleaving"
                                                     : "atomic-picture-z-order-not-strict";
            for (const Barrier* c : candidates) runs.push_back({{c->output_token}, {why}});
        } else if (candidates.size() == 1) {
            const Barrier& c = *candidates.front();
            // A run stays within one top-level form, and a form that comes back later starts a new
            // one: forms 8, 8, 3, 8 give three runs.
            if (!current.output_tokens.empty() && current_form != c.form_scope_id) flush();
            if (current.output_tokens.empty()) current_form = c.form_scope_id;
            current.output_tokens.push_back(c.output_token);
        }
        i = end;
    }
    flush();
}

}  // namespace

std::vector<SourceDrawingGroupPlan> plan_atomic_fallback_picture_groups(
    const std::map<uint64_t, SourceDrawingAtomicPictureEvidence>& evidence,
    const std::vector<SourceDrawingAtomicPictureBarrierInput>& barriers, int page_number) {
    // Planes: in front of the text first, then behind it. An anchor of unknown plane is in both.
    std::vector<const Barrier*> exact[2];
    bool inexact[2] = {false, false};
    for (const Barrier& b : barriers) {
        for (int plane = 0; plane < 2; ++plane) {
            // A barrier of unknown plane passes in both rounds, fails anchor_exact and so marks
            // both planes as inexact.
            if (b.plane_known && b.behind_text != (plane == 1)) continue;
            if (anchor_exact(b)) {
                exact[plane].push_back(&b);
            } else {
                inexact[plane] = true;
            }
        }
    }
    std::vector<BarrierRun> runs;
    for (int plane = 0; plane < 2; ++plane) {
        // An exact anchor knows its plane, so every candidate listed here is of this plane.
        std::vector<const Barrier*> list = exact[plane];
        partition_barriers(std::move(list), inexact[plane], runs);
    }
    std::vector<SourceDrawingGroupPlan> plans;
    std::set<uint64_t> grouped;
    for (BarrierRun& run : runs) {
        std::vector<const Evidence*> members;
        for (const uint64_t t : run.output_tokens) {
            const auto it = evidence.find(t);
            if (it == evidence.end()) break;
            members.push_back(&it->second);
        }
        // If one token has no evidence the whole run is dropped. Its tokens are not marked as
        // grouped, so the pictures that do have evidence are planned alone below.
        if (members.size() != run.output_tokens.size()) continue;
        plans.push_back(make_group(std::move(members), page_number, run.blockers));
        grouped.insert(run.output_tokens.begin(), run.output_tokens.end());
    }
    for (const auto& [token, e] : evidence) {
        if (grouped.count(token) != 0) continue;
        // Reached by pictures that no planned run contains. One without reasons of its own is
        // given a reason here, so that its plan says more than that it is alone.
        std::vector<std::string> blockers = e.reasons;
        if (blockers.empty()) blockers.emplace_back("atomic-picture-anchor-order-not-indexed");
        plans.push_back(make_group({&e}, page_number, std::move(blockers)));
    }
    sort_source_drawing_plans(plans);
    return plans;
}

}  // namespace quarnel::conversion::docx
