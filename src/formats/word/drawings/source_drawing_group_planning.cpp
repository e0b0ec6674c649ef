// The page's paint evidence, output-shape index, path claim cache, child builders and the
// multi-token vector evaluation.

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "formats/word/drawings/source_drawing_group_common.h"
#include "formats/word/format/docx_ownership.h"

namespace quarnel::conversion::docx {

using base::PathSourceFragmentReference;
using base::PdfPageObjectIndex;
using base::PdfSourceObjectType;

namespace {

// The relation of two sets of snapshot records: 2 when one pair is proven to share paint, 1 when
// every pair is proven apart, 0 otherwise or beyond the pair bound.
uint8_t snapshot_set_relation(const SourcePathPaintSnapshot& snapshot, const std::vector<uint64_t>& a,
                              const std::vector<uint64_t>& b) {
    // An empty side or too many pairs yields 0, the unknown relation, which proves nothing in
    // either direction. Without the empty test the loops would be skipped and two sets without any
    // evidence would come out as proven apart.
    if (a.empty() || b.empty() || a.size() * b.size() > SourceDrawingPaintView::kMaxSnapshotPairs) return 0;
    bool all_apart = true;
    for (const uint64_t x : a) {
        for (const uint64_t y : b) {
            // A record that stands in both sets shares paint with itself, so that pair is 2
            // without asking the snapshot.
            uint8_t relation = x == y ? 2 : snapshot.support_relation(x, y);
            // Curved fills whose control hulls lie apart share no point either.
            if (relation == 0 && snapshot.curve_hulls_are_proven_disjoint(x, y)) relation = 1;
            if (relation == 2) return 2;
            // One unknown pair is enough to lose the answer 1, but the scan goes on because a
            // later pair may still prove shared paint. With pair results 1, 0, 2 the answer is 2;
            // with 1, 0, 1 it is 0.
            if (relation != 1) all_apart = false;
        }
    }
    return all_apart ? 1 : 0;
}

}  // namespace

// Asks the sources of evidence in a fixed order: relations already proven, then the snapshot
// records behind both paint records, then their bounding boxes. The first one that decides wins,
// and an index out of range is unknown.
uint8_t SourceDrawingPaintView::support_relation(uint64_t a, uint64_t b) const {
    if (a >= records.size() || b >= records.size()) return 0;
    // The key holds the smaller index first, so (5, 2) and (2, 5) find the same entry. Writers of
    // this map must use that order too. An entry found here is final, even when its value is 0.
    const auto it = proven_relations.find({std::min(a, b), std::max(a, b)});
    if (it != proven_relations.end()) return it->second;
    const auto& x = records[a];
    const auto& y = records[b];
    if (snapshot != nullptr) {
        // Records that describe_from_snapshot could not match have no snapshot records; the empty
        // list gives 0 here and the question falls through to the boxes.
        const uint8_t relation = snapshot_set_relation(*snapshot, x.snapshot_records, y.snapshot_records);
        if (relation != 0) return relation;
    }
    // Boxes can prove two records apart but not that they share paint: overlapping boxes may hold
    // shapes that do not touch, so overlap leaves the relation unknown instead of 2.
    if (x.visual_bounds_complete && y.visual_bounds_complete && detail::rect_valid(x.visual_bounds) &&
        detail::rect_valid(y.visual_bounds) && !detail::rects_overlap(x.visual_bounds, y.visual_bounds)) {
        return 1;
    }
    return 0;
}

namespace {

// Keeps one entry per blocker, in the order of first appearance. Both describe steps add through
// here, so the same finding from sources and snapshot is listed once.
void add_blocker(SourceDrawingPaintRecord& r, SourcePathPaintBlocker b) {
    if (std::find(r.blockers.begin(), r.blockers.end(), b) == r.blockers.end()) r.blockers.push_back(b);
}

// Paint orders, bounds and compositing of a record from its source objects.
void describe_from_sources(SourceDrawingPaintRecord& r, const PdfPageObjectIndex& index) {
    // An invalid fragment blocks the record, yet its source id is still collected below, so that
    // order and box are described as far as they are known.
    for (const auto& f : r.source_fragments) {
        if (!f.valid()) add_blocker(r, kPaintSourceFragmentIncomplete);
    }
    r.source_ids = fragment_source_ids(r.source_fragments);
    // Id 0 stands for no source and is dropped before the test for emptiness; a record whose
    // fragments all carry 0 therefore counts as having no source at all.
    r.source_ids.erase(std::remove(r.source_ids.begin(), r.source_ids.end(), 0u), r.source_ids.end());
    if (r.source_ids.empty()) add_blocker(r, kPaintSourceOwnershipMissing);
    uint32_t first = kNoPaintOrder;
    uint32_t last = 0;
    bool orders_ok = !r.source_ids.empty();
    bool has_box = false;
    bool boxes_ok = !r.source_ids.empty();
    base::PdfSourceObjectBBox box;
    for (uint32_t id : r.source_ids) {
        const base::PdfSourceObjectRecord* s = index.find_record(id);
        // A source that the index cannot resolve spoils both the paint range and the box, since
        // either would then describe just a part of the record. The loop continues so that the
        // blockers of the remaining sources are collected too.
        if (s == nullptr || s->source_id != id) {
            add_blocker(r, kPaintSourceIndexRecordMissing);
            orders_ok = boxes_ok = false;
            continue;
        }
        // A source of another type makes the paint range unusable but not the box, which is still
        // extended below. Its paint order may enter first and last, which does no harm because
        // orders_ok keeps them from being stored.
        if (s->type != PdfSourceObjectType::kPath) {
            add_blocker(r, kPaintSourceIndexRecordNotPath);
            orders_ok = false;
        }
        if (s->paint_order < 0) {
            add_blocker(r, kPaintOrderMissing);
            orders_ok = false;
        } else {
            first = std::min(first, static_cast<uint32_t>(s->paint_order));
            last = std::max(last, static_cast<uint32_t>(s->paint_order));
        }
        // Boxes are judged apart from paint orders: a source without a paint order can still give
        // complete bounds, and a source with a bad box can still give a valid paint range.
        if (!detail::extend_bbox(box, s->bbox, has_box)) boxes_ok = false;
        const uint32_t compositing = base::kSoftMask | base::kNonNormalBlend | base::kTransparencyGroup |
                                     base::kKnockoutGroup | base::kIsolatedGroup;
        if ((s->flags & compositing) != 0) r.compositing = true;
        // The flag tells that the blend is not normal but not which mode it is.
        // describe_from_snapshot replaces this word when the snapshot names a mode, and leaves it
        // in place when the snapshot reports a normal one.
        if ((s->flags & base::kNonNormalBlend) != 0) r.blend_mode = "unknown";
        // Set before the snapshot is read. describe_from_snapshot fills in a support reason just
        // where there is none yet, so this clip finding outlasts whatever reason the snapshot
        // records give.
        if ((s->flags & (base::kClipped | base::kTextClip)) != 0) r.support_reason = kSupportClipNotApplied;
    }
    // The range is stored whole or not at all. Sources with orders 7 and 3 give 3 to 7; if one
    // more source has no order, the record keeps its initial values, because a partial range could
    // hide an overlap with other paint.
    if (orders_ok) {
        r.min_paint_order = first;
        r.max_paint_order = last;
    }
    r.visual_bounds_complete = boxes_ok && has_box;
    if (r.visual_bounds_complete) {
        r.visual_bounds = olvan::common::Rect(box.x0, box.y0, box.x1, box.y1);
    } else {
        add_blocker(r, kPaintVisualBoundsIncomplete);
    }
    // How the path paints is not known here: count it as filled, so that unknown relations are
    // never taken for independent ones.
    r.filled = true;
}

// Fragment -> the snapshot record that carries it; UINT64_MAX where two records carry it.
using FragmentOwners = std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint64_t>;

// The fragment count is part of the key, so fragment 0 of 2 and fragment 0 of 3 of the same source
// do not match: they come from different ways of splitting that source.
std::tuple<uint32_t, uint32_t, uint32_t> fragment_key(const PathSourceFragmentReference& f) {
    return {f.source_id, f.fragment_index, f.fragment_count};
}

// The reverse lookup for describe_from_snapshot, built once per page. The stored value is the
// record's record_index, which is later used as a position in snapshot.records, so the two must
// agree.
FragmentOwners fragment_owners(const SourcePathPaintSnapshot& snapshot) {
    FragmentOwners owners;
    for (const SourcePathPaintRecord& r : snapshot.records) {
        for (const auto& f : r.source_fragments) {
            const auto [it, added] = owners.emplace(fragment_key(f), r.record_index);
            // The same record may list a fragment twice without becoming ambiguous. Once two
            // records clash the value stays UINT64_MAX, as no later record can match it, and the
            // range test in describe_from_snapshot then rejects it.
            if (!added && it->second != r.record_index) it->second = UINT64_MAX;
        }
    }
    return owners;
}

// Takes the paint of the snapshot records that carry every fragment of `r`: their support, paint
// and blockers, and their painted bounds when they all have them. Nothing changes when one
// fragment has no single owner.
void describe_from_snapshot(SourceDrawingPaintRecord& r, const SourcePathPaintSnapshot& snapshot,
                            const FragmentOwners& owners) {
    // Matching is finished for every fragment before the record is touched, which is what makes
    // the early returns leave it as describe_from_sources wrote it.
    std::vector<uint64_t> matched;
    for (const auto& f : r.source_fragments) {
        const auto it = owners.find(fragment_key(f));
        if (it == owners.end() || it->second >= snapshot.records.size()) return;
        matched.push_back(it->second);
    }
    std::sort(matched.begin(), matched.end());
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
    if (matched.empty()) return;
    // These indexes are what support_relation later hands to the snapshot, so they must stay
    // positions in the same snapshot that the view points to.
    r.snapshot_records = matched;
    bool bounds_complete = true;
    bool has_bounds = false;
    olvan::common::Rect bounds;
    bool clipped_out = true;
    // describe_from_sources assumed a fill because it knew nothing better. Now the real paint is
    // known, so the assumption is cleared and rebuilt from the matched records; the two describe
    // steps must run in this order.
    r.filled = false;
    for (std::size_t k = 0; k < matched.size(); ++k) {
        const SourcePathPaintRecord& s = snapshot.records[matched[k]];
        // Flags are joined so that one matched record is enough to set them, and the widest line
        // counts. The merged record thus claims at least as much paint as its strongest part.
        for (const SourcePathPaintBlocker b : s.blockers) add_blocker(r, b);
        r.filled = r.filled || s.filled;
        r.stroked = r.stroked || s.stroked;
        r.line_width = std::max(r.line_width, s.line_width);
        r.has_cubic = r.has_cubic || s.has_cubic;
        r.advanced = r.advanced || s.advanced;
        r.soft_mask = r.soft_mask || s.soft_mask;
        if (s.soft_mask || s.advanced) r.compositing = true;
        const bool normal = s.blend_mode.empty() || s.blend_mode == "normal" || s.blend_mode == "Normal";
        // With several modes that are not normal, the last matched record names the mode. A normal
        // record does not reset one found earlier.
        if (!normal) r.blend_mode = s.blend_mode;
        // The first reason found stays, including one set from the source flags.
        if (r.support_reason == kSupportReasonNone) r.support_reason = s.support_reason;
        // The first matched record sets the values that have to agree across the set; the later
        // ones are compared with it. The fill rule is taken from the first record alone.
        if (k == 0) {
            r.support_kind = s.support_kind;
            r.clip_signature = s.clip_signature;
            r.clip_signature_hash = s.clip_signature_hash;
            r.even_odd = s.even_odd;
        } else {
            if (r.support_kind != s.support_kind) r.support_kind = kSupportNone;
            if (r.clip_signature != s.clip_signature) {
                // Paths under different clips: no common clip signature and an unknown support.
                r.clip_signature.clear();
                // The hash must be cleared together with the signature, otherwise a comparison by
                // hash would still see the clip of the first record.
                r.clip_signature_hash = 0;
                if (r.support_reason == kSupportReasonNone) r.support_reason = kSupportClipComplex;
            }
        }
        // The record counts as clipped out just when every matched part is; one visible part makes
        // it visible.
        clipped_out = clipped_out && s.clipped_out;
        r.command_count += s.command_count;
        r.subpath_count += s.subpath_count;
        r.closed_subpath_count += s.closed_subpath_count;
        // One part without valid bounds makes the union useless, since the paint could reach
        // beyond it. The box taken from the source objects then stays in force, with its own
        // completeness flag.
        if (!s.visual_bounds_complete || !detail::rect_valid(s.visual_bounds)) {
            bounds_complete = false;
        } else if (!has_bounds) {
            bounds = s.visual_bounds;
            has_bounds = true;
        } else {
            bounds = olvan::common::Rect(
                std::min(bounds.left, s.visual_bounds.left), std::min(bounds.top, s.visual_bounds.top),
                std::max(bounds.right, s.visual_bounds.right), std::max(bounds.bottom, s.visual_bounds.bottom));
        }
    }
    r.clipped_out = clipped_out;
    // The painted bounds replace the box of the source objects. The blocker for incomplete bounds
    // may stem from that replaced box, so it is taken back; this has to come after the loop, which
    // copies the snapshot's blockers into the record.
    if (bounds_complete && has_bounds) {
        r.visual_bounds = bounds;
        r.visual_bounds_complete = true;
        r.blockers.erase(std::remove(r.blockers.begin(), r.blockers.end(), kPaintVisualBoundsIncomplete),
                         r.blockers.end());
    }
}

}  // namespace

// Turns the page's output ownership into paint records: one per path of a partitioned drawing, or
// one for the whole output where no partition is known. The view keeps the snapshot pointer for
// later relation queries, so the snapshot must outlive the view. A null snapshot leaves source
// objects as the one source of evidence.
SourceDrawingPaintView make_source_drawing_paint_view(const SourcePageOutputOwnershipState& state,
                                                      const PdfPageObjectIndex& index,
                                                      const SourcePathPaintSnapshot* snapshot) {
    SourceDrawingPaintView view;
    view.snapshot = snapshot;
    FragmentOwners owners;
    if (snapshot != nullptr) {
        owners = fragment_owners(*snapshot);
        view.clipped_out_source_ids = snapshot->clipped_out_source_ids;
    }
    auto push = [&](SourceDrawingPaintRecord r) {
        // The index equals the position in view.records, and planners address records by it.
        // Records must therefore not be removed or reordered once pushed.
        r.record_index = view.records.size();
        describe_from_sources(r, index);
        if (snapshot != nullptr) describe_from_snapshot(r, *snapshot, owners);
        view.records.push_back(std::move(r));
    };
    for (const SourceOutputOwnershipRecord& out : state.records) {
        if (out.token == 0) continue;
        if (out.kind == kOutputPathDrawing && !out.path_shape_partitions.empty()) {
            // Partitions are per shape, but a paint record is per path, so partitions with the
            // same path index are gathered first. A path drawn in shapes 0 and 1 becomes one
            // record with the fragments of both. The ordered map also makes the records of one
            // output follow their path index.
            std::map<uint64_t, SourceDrawingPaintRecord> paths;
            for (const auto& p : out.path_shape_partitions) {
                SourceDrawingPaintRecord& r = paths[p.path_index];
                r.output_token = out.token;
                r.output_path_index = p.path_index;
                r.source_fragments.insert(r.source_fragments.end(), p.fragments.begin(), p.fragments.end());
                // A single inexact partition blocks the whole path, as its fragments may then not
                // be the full list of what it paints.
                if (!p.exact) add_blocker(r, kPaintSourceFragmentIncomplete);
            }
            for (auto& [path_index, r] : paths) {
                normalize_fragments(r.source_fragments);
                push(std::move(r));
            }
        } else if (out.kind == kOutputPathDrawing || out.kind == kOutputPathVisual) {
            SourceDrawingPaintRecord r;
            r.output_token = out.token;
            // This record stands for the whole output and has no path of its own. UINT64_MAX marks
            // that, and the claim cache compares it with the partitions' path indexes.
            r.output_path_index = UINT64_MAX;
            r.source_fragments = out.source_fragments;
            // A drawing without partitions cannot tell which source made which shape, hence the
            // blocker. A path visual is not expected to have partitions and goes without it.
            if (out.kind == kOutputPathDrawing) add_blocker(r, kPaintSourceFragmentIncomplete);
            push(std::move(r));
        }
    }
    return view;
}

// ---- Output shapes and claims ----

DmlOutputShapeIndex build_dml_output_shape_index(const SourceDrawingCompileInput& input, bool& complete) {
    // Maps token and shape position to the shape's place and size. The result can be partial: the
    // caller must look at `complete`, which is false when the input lists do not match or an entry
    // could not be indexed properly.
    DmlOutputShapeIndex index;
    const auto* groups = input.drawing_path_groups;
    const auto* tokens = input.drawing_path_group_tokens;
    if (groups == nullptr || tokens == nullptr || groups->size() != tokens->size()) {
        complete = false;
        return index;
    }
    complete = true;
    for (std::size_t g = 0; g < groups->size(); ++g) {
        const uint64_t token = (*tokens)[g];
        // A drawing without a token cannot be addressed by a claim, so its shapes are left out,
        // but group positions still count it: g is the place in the input list, not among the
        // indexed drawings.
        if (token == 0) {
            complete = false;
            continue;
        }
        const auto& shapes = (*groups)[g].shapes;
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            // A shape without geometry is still indexed, with a count of 0, so that lookups find
            // its place; the index as a whole is then reported incomplete.
            if (shapes[s].paths.empty()) complete = false;
            DmlOutputShapeRecord record;
            record.output_token = token;
            record.shape_index = s;
            record.group_position = g;
            record.geometry_count = shapes[s].paths.size();
            record.rect = shapes[s].rect;
            // Two drawings with the same token collide on their shape numbers. The first one keeps
            // its entry and the flag records the clash: token 9 used at positions 0 and 3 leaves
            // shape 0 pointing to position 0.
            if (!index.emplace(OutputShapeKey{token, s}, record).second) complete = false;
        }
    }
    return index;
}

// Prepares one empty entry per paint record and a lookup by token; the claims themselves are
// worked out on first use. The lookup stores pointers into ownership.records, so that list must
// stay alive and must not be changed while the cache is in use.
SourceDrawingPathClaimCache::SourceDrawingPathClaimCache(const SourceDrawingPaintView& snapshot,
                                                         const SourcePageOutputOwnershipState& ownership)
    : snapshot_(snapshot),
      ownership_(ownership),
      entries_(snapshot.records.size()),
      invalid_index_{"path-record-index-invalid"} {
    for (const auto& r : ownership.records) {
        const auto [it, added] = by_token_.emplace(r.token, &r);
        // A token that occurs twice has no clear owner. The null entry makes entry() report it
        // just like a missing record.
        if (!added) it->second = nullptr;
    }
}

// Works out the claims of one record once and returns the stored result afterwards; it is const
// but fills the entry on the first call. The index must be in range, which claims_for and
// blockers_for test before they call it.
const SourceDrawingPathClaimCache::Entry& SourceDrawingPathClaimCache::entry(uint64_t i) const {
    Entry& e = entries_[i];
    if (e.ready) return e;
    e.ready = true;
    const SourceDrawingPaintRecord& r = snapshot_.records[i];
    // Token 0 means no output and is not looked up, because the constructor also enters ownership
    // records whose token is 0 and one of them could be found by mistake.
    const auto found = r.output_token == 0 ? by_token_.end() : by_token_.find(r.output_token);
    const SourceOutputOwnershipRecord* out = found == by_token_.end() ? nullptr : found->second;
    if (out == nullptr) {
        e.blockers.emplace_back("path-output-record-missing");
    } else if (out->kind != kOutputPathDrawing) {
        e.blockers.emplace_back("path-output-not-editable");
    } else {
        if (!out->complete) e.blockers.emplace_back("path-output-ownership-incomplete");
        if (!out->partition_exact) e.blockers.emplace_back("path-output-partition-inexact");
        for (const auto& p : out->path_shape_partitions) {
            // An output can hold many paths, and this record owns just the ranges that carry its
            // path index. A path spread over two shapes gets two claims. Inexact ranges are
            // claimed as well, with a blocker beside them, so a caller must not read claims
            // without reading the blockers.
            if (p.path_index != r.output_path_index) continue;
            if (!p.exact) e.blockers.emplace_back("path-output-partition-inexact");
            e.claims.push_back({out->token, p.shape_index, p.range_begin, p.range_end});
        }
        // Reached by a record that stands for a whole output, since its path index of UINT64_MAX
        // is not expected among the partitions.
        if (e.claims.empty()) e.blockers.emplace_back("path-output-claims-missing");
    }
    detail::normalize_strings(e.blockers);
    return e;
}

const std::vector<SourceDrawingGeometryClaim>& SourceDrawingPathClaimCache::claims_for(uint64_t record) const {
    return record < entries_.size() ? entry(record).claims : no_claims_;
}

// For an index out of range claims_for gives an empty list, and the reason for it is found here.
const std::vector<std::string>& SourceDrawingPathClaimCache::blockers_for(uint64_t record) const {
    return record < entries_.size() ? entry(record).blockers : invalid_index_;
}

OutputShapeKey output_shape_key(const SourceDrawingGeometryClaim& claim) {
    return {claim.output_token, claim.shape_index};
}

// The distinct shapes behind a set of claims, ordered by token and then by shape; invalid claims
// are passed over. Claims on shapes 2, 0 and 2 of token 9 give (9, 0) and (9, 2). Callers take the
// front as the first shape, so the order matters.
std::vector<OutputShapeKey> output_shape_keys(const std::vector<SourceDrawingGeometryClaim>& claims) {
    std::vector<OutputShapeKey> keys;
    for (const auto& c : claims) {
        if (c.valid()) keys.push_back(output_shape_key(c));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Leaves `key` untouched when the claims name no shape or more than one, so the caller must test
// the result before reading it.
bool single_output_shape_key(const SourceDrawingChildPlan& child, OutputShapeKey& key) {
    const auto keys = output_shape_keys(child.geometry_claims);
    if (keys.size() != 1) return false;
    key = keys.front();
    return true;
}

// Tells whether the claims take their shapes whole, so that replacing those shapes removes nothing
// that belongs to somebody else. Ranges are compared piece by piece, not as a union: for a shape
// partitioned as 0 to 2 and 2 to 5, both pieces pass, while one claim on 0 to 5 does not.
bool claims_cover_complete_output_shapes(const std::vector<SourceDrawingGeometryClaim>& claims,
                                         const SourcePageOutputOwnershipState& ownership) {
    if (claims.empty()) return false;
    using Key = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;
    std::multiset<Key> claimed;
    std::set<OutputShapeKey> shapes;
    for (const auto& c : claims) {
        if (!c.valid()) return false;
        // A multiset is used so that a range claimed twice is not taken for one claim and fails
        // the comparison.
        claimed.insert({c.output_token, c.shape_index, c.geometry_begin, c.geometry_end});
        shapes.insert(output_shape_key(c));
    }
    std::multiset<Key> expected;
    for (const auto& r : ownership.records) {
        // Records that are incomplete or inexact add nothing to the expected ranges. A claim on
        // such an output then has no counterpart and the comparison fails, which is the wanted
        // answer.
        if (r.kind != kOutputPathDrawing || !r.complete || !r.partition_exact) continue;
        for (const auto& p : r.path_shape_partitions) {
            if (shapes.count({r.token, p.shape_index}) == 0) continue;
            if (!p.exact || p.range_begin >= p.range_end) return false;
            expected.insert({r.token, p.shape_index, p.range_begin, p.range_end});
        }
    }
    return claimed == expected;
}

// Checks the record against the drawing itself: every geometry of every shape must lie in exactly
// one partition. With three geometries, 0 to 2 and 2 to 3 pass, 0 to 2 and 1 to 3 fail on the
// overlap at 1, and 0 to 2 alone fails on the gap at 2.
bool ownership_covers_drawing_group(const SourceOutputOwnershipRecord& record,
                                    const qeldocx::model::DrawingPathGroupProperties& group) {
    if (!record.complete || record.kind != kOutputPathDrawing) return false;
    std::vector<std::vector<uint8_t>> covered(group.shapes.size());
    for (std::size_t s = 0; s < group.shapes.size(); ++s) covered[s].assign(group.shapes[s].paths.size(), 0);
    for (const auto& p : record.path_shape_partitions) {
        // The shape index is tested before it is used to read the shape, and the range end before
        // the marks are written, so a record that does not fit the drawing is refused without
        // reading past its lists.
        if (!p.exact || p.shape_index >= group.shapes.size() || p.range_begin >= p.range_end ||
            p.range_end > group.shapes[p.shape_index].paths.size()) {
            return false;
        }
        for (uint64_t g = p.range_begin; g < p.range_end; ++g) {
            if (covered[p.shape_index][g] != 0) return false;
            covered[p.shape_index][g] = 1;
        }
    }
    for (const auto& shape : covered) {
        for (uint8_t c : shape) {
            if (c == 0) return false;
        }
    }
    return true;
}

// ---- Children ----

namespace {

// Fills the child's sources, paint range, box and evidence from its paint records.
void describe_child(SourceDrawingChildPlan& child, const SourceDrawingPaintView& snapshot) {
    // The child is expected to be fresh: sources and blockers are appended to it, and every path
    // record must be a valid index into the snapshot. Without records the evidence is incomplete.
    child.paint_order_first = kNoPaintOrder;
    child.paint_order_last = 0;
    bool has_box = false;
    bool complete = !child.path_records.empty();
    for (uint64_t i : child.path_records) {
        const SourceDrawingPaintRecord& r = snapshot.records[i];
        child.source_ids.insert(child.source_ids.end(), r.source_ids.begin(), r.source_ids.end());
        child.paint_order_first = std::min(child.paint_order_first, r.min_paint_order);
        child.paint_order_last = std::max(child.paint_order_last, r.max_paint_order);
        for (auto b : r.blockers) child.blockers.emplace_back(source_path_paint_blocker_to_string(b));
        // A blocker on one paint record takes the evidence from the whole child, as its paths are
        // regrouped together or not at all.
        if (!r.blockers.empty()) complete = false;
        // The box is extended just with complete bounds. When a record has none, the box covers
        // the others and evidence_complete tells that it is not the full extent.
        if (!r.visual_bounds_complete ||
            !detail::extend_bbox(child.source_bbox, detail::to_source_bbox(r.visual_bounds), has_box)) {
            complete = false;
        }
    }
    normalize_source_ids(child.source_ids);
    child.evidence_complete = complete;
}

// Derives the shape count, geometry count and token list from the claims, so it must run after the
// last claim is added. Ranges are half-open: 0 to 2 and 4 to 7 count as 2 + 3 = 5 geometries.
void count_claims(SourceDrawingChildPlan& child) {
    child.output_shape_count = output_shape_keys(child.geometry_claims).size();
    child.claimed_geometry_count = 0;
    for (const auto& c : child.geometry_claims) {
        if (c.valid()) child.claimed_geometry_count += c.geometry_end - c.geometry_begin;
    }
    // Tokens already in the child are kept and joined with those of its claims; the set leaves
    // them sorted and without repeats.
    std::set<uint64_t> tokens(child.output_tokens.begin(), child.output_tokens.end());
    for (const auto& c : child.geometry_claims) {
        if (c.output_token != 0) tokens.insert(c.output_token);
    }
    child.output_tokens.assign(tokens.begin(), tokens.end());
}

}  // namespace

// Makes vector children out of the records, one per output shape, and a blocked child for each
// record whose claims cannot be used. `skip` must be sorted for the binary search. The counter is
// shared with the caller and by both kinds of id, so numbers do not repeat within one group.
void append_editable_output_shape_children(const std::vector<uint64_t>& records, const std::vector<uint64_t>& skip,
                                           const SourceDrawingPaintView& snapshot,
                                           const SourcePageOutputOwnershipState&,
                                           const SourceDrawingPathClaimCache& claims,
                                           std::vector<SourceDrawingChildPlan>& children, uint64_t& counter) {
    std::map<OutputShapeKey, std::vector<uint64_t>> by_key;
    std::vector<uint64_t> unresolved;
    for (uint64_t i : records) {
        if (std::binary_search(skip.begin(), skip.end(), i)) continue;
        const auto keys = output_shape_keys(claims.claims_for(i));
        if (keys.empty() || !claims.blockers_for(i).empty()) {
            unresolved.push_back(i);
        } else {
            // A path that spans several shapes is filed under its lowest one, and its child later
            // receives the claims on all of them. A path on shapes 0 and 1 joins the child of
            // shape 0; a path on shape 1 alone gets a child of its own.
            by_key[keys.front()].push_back(i);
        }
    }
    for (auto& [key, members] : by_key) {
        SourceDrawingChildPlan child;
        child.child_id = "editable-shape-" + std::to_string(counter++);
        child.path_records = members;
        for (uint64_t i : members) {
            const auto& c = claims.claims_for(i);
            child.geometry_claims.insert(child.geometry_claims.end(), c.begin(), c.end());
        }
        describe_child(child, snapshot);
        count_claims(child);
        // The claims of these members had no blockers, so the paint evidence alone decides here.
        child.kind = child.evidence_complete ? SourceDrawingChildKind::kVectorPath : SourceDrawingChildKind::kBlocked;
        if (child.kind == SourceDrawingChildKind::kVectorPath) {
            child.output_objects_after = child.output_shape_count;
            child.vector_geometry_count = child.claimed_geometry_count;
        }
        detail::normalize_strings(child.blockers);
        children.push_back(std::move(child));
    }
    // Each unresolved record gets its own child instead of being dropped, so that its sources stay
    // visible in the plan and its reasons can be read.
    for (uint64_t i : unresolved) {
        SourceDrawingChildPlan child;
        child.child_id = "unresolved-path-" + std::to_string(counter++);
        child.path_records = {i};
        child.geometry_claims = claims.claims_for(i);
        describe_child(child, snapshot);
        count_claims(child);
        const auto& b = claims.blockers_for(i);
        child.blockers.insert(child.blockers.end(), b.begin(), b.end());
        if (child.geometry_claims.empty()) child.blockers.emplace_back("path-output-claims-missing");
        // describe_child may have found the paint evidence complete; the claims are what failed,
        // so the flag is taken back.
        child.evidence_complete = false;
        child.kind = SourceDrawingChildKind::kBlocked;
        detail::normalize_strings(child.blockers);
        children.push_back(std::move(child));
    }
}

namespace {

// The one shape a vector child is read from, when it has exactly one.
bool single_vector_shape(const SourceDrawingChildPlan& c, OutputShapeKey& key) {
    return c.kind == SourceDrawingChildKind::kVectorPath && single_output_shape_key(c, key);
}

// Both lists must be sorted, as the intersection walks them in step. The id lists of children and
// the run's sources are normalized before they get here.
bool share_source(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return !common.empty();
}

// `next` continues the compound run that ends with `last`: the next shape of the same drawing,
// drawing a piece of a source path that the run draws as well (one source path the writer put
// into several shapes).
bool continues_compound_run(const SourceDrawingChildPlan& last, const SourceDrawingChildPlan& next,
                            const std::vector<uint32_t>& run_sources) {
    // Both children must be vector children on one shape each. Shapes 4 and 5 of the same drawing
    // with source 12 in common continue a run; shapes 4 and 6 do not, because a shape in between
    // would be passed over in the stacking order.
    OutputShapeKey a, b;
    if (!single_vector_shape(last, a) || !single_vector_shape(next, b)) return false;
    return a.first == b.first && b.second == a.second + 1 && share_source(run_sources, next.source_ids);
}

// One child for a run of children: their records, claims, sources, paint range and box.
SourceDrawingChildPlan merge_compound_run(std::vector<SourceDrawingChildPlan>& run, std::size_t number) {
    // The children must already be in output order and belong to one drawing, as
    // continues_compound_run established. Evidence starts as complete and can just be lost: one
    // child or one box that fails is enough.
    SourceDrawingChildPlan merged;
    merged.child_id = "editable-compound-" + std::to_string(number);
    merged.kind = SourceDrawingChildKind::kVectorPath;
    merged.compound = true;
    merged.evidence_complete = true;
    bool has_box = false;
    for (SourceDrawingChildPlan& c : run) {
        merged.path_records.insert(merged.path_records.end(), c.path_records.begin(), c.path_records.end());
        merged.source_ids.insert(merged.source_ids.end(), c.source_ids.begin(), c.source_ids.end());
        merged.geometry_claims.insert(merged.geometry_claims.end(), c.geometry_claims.begin(), c.geometry_claims.end());
        merged.output_tokens.insert(merged.output_tokens.end(), c.output_tokens.begin(), c.output_tokens.end());
        merged.blockers.insert(merged.blockers.end(), c.blockers.begin(), c.blockers.end());
        // kNoPaintOrder is the largest 32-bit value, so it would win the maximum if it were merged
        // like a real order. It is skipped, and the first known range is copied as it is. Ranges 3
        // to 5 and 4 to 9 become 3 to 9.
        if (c.paint_order_first != kNoPaintOrder) {
            merged.paint_order_first = merged.paint_order_first == kNoPaintOrder
                                           ? c.paint_order_first
                                           : std::min(merged.paint_order_first, c.paint_order_first);
            merged.paint_order_last = merged.paint_order_last == kNoPaintOrder
                                          ? c.paint_order_last
                                          : std::max(merged.paint_order_last, c.paint_order_last);
        }
        if (!detail::extend_bbox(merged.source_bbox, c.source_bbox, has_box)) merged.evidence_complete = false;
        merged.evidence_complete = merged.evidence_complete && c.evidence_complete;
    }
    // The same path can occur in several children of the run, yet it must be listed once. Sorting
    // also restores the ascending order of the records.
    std::sort(merged.path_records.begin(), merged.path_records.end());
    merged.path_records.erase(std::unique(merged.path_records.begin(), merged.path_records.end()),
                              merged.path_records.end());
    normalize_source_ids(merged.source_ids);
    count_claims(merged);
    // The run counts as one object afterwards, while output_shape_count still tells how many
    // shapes were joined: a run of three shapes has 3 there and 1 here.
    merged.output_objects_after = 1;
    merged.vector_geometry_count = merged.claimed_geometry_count;
    detail::normalize_strings(merged.blockers);
    return merged;
}

}  // namespace

// Reorders the children as the document stacks them, then joins the runs. The sort has to come
// first because a run is recognized by comparing neighbours.
void coalesce_editable_children_in_output_order(std::vector<SourceDrawingChildPlan>& children,
                                                const SourceDrawingPaintView&, const DmlOutputShapeIndex& shapes) {
    // Emitted order: the drawing's place on the page, then the shape's place in it. Children
    // without a known shape keep their order after the others.
    auto place = [&](const SourceDrawingChildPlan& c) -> std::pair<uint64_t, uint64_t> {
        // A child with several shapes is placed by its first one. One whose shape the index does
        // not hold sorts just before those without a valid claim.
        const auto keys = output_shape_keys(c.geometry_claims);
        if (keys.empty()) return {UINT64_MAX, UINT64_MAX};
        const auto it = shapes.find(keys.front());
        if (it == shapes.end()) return {UINT64_MAX - 1, 0};
        return {it->second.group_position, it->second.shape_index};
    };
    std::stable_sort(
        children.begin(), children.end(),
        [&](const SourceDrawingChildPlan& a, const SourceDrawingChildPlan& b) { return place(a) < place(b); });
    // A source path the writer split over consecutive shapes of one drawing is one compound shape:
    // such runs of vector children become one compound child.
    std::vector<SourceDrawingChildPlan> out;
    std::size_t compounds = 0;
    for (std::size_t i = 0; i < children.size();) {
        // The sources of the whole run are compared, not just those of its last child. Children
        // with sources {1}, {1, 2} and {2, 3} form one run; so do {1, 2}, {1} and {2}, where the
        // last two share nothing with each other.
        std::vector<uint32_t> sources = children[i].source_ids;
        std::size_t e = i + 1;
        while (e < children.size() && continues_compound_run(children[e - 1], children[e], sources)) {
            sources.insert(sources.end(), children[e].source_ids.begin(), children[e].source_ids.end());
            normalize_source_ids(sources);
            ++e;
        }
        if (e - i >= 2) {
            std::vector<SourceDrawingChildPlan> run(std::make_move_iterator(children.begin() + i),
                                                    std::make_move_iterator(children.begin() + e));
            // Compound numbers start at 0 in every call, so these ids are unique within one list
            // of children. The children are moved out here and not read again, as the next run
            // begins at e.
            out.push_back(merge_compound_run(run, compounds++));
        } else {
            out.push_back(std::move(children[i]));
        }
        i = e;
    }
    children = std::move(out);
}

// Builds one child from the given records, either as vector shapes or as one picture in their
// place. With a key, just the claims on that shape are taken. The kind stays kBlocked unless every
// condition of the wanted form holds.
SourceDrawingChildPlan make_path_child(const std::vector<uint64_t>& records, const SourceDrawingPaintView& snapshot,
                                       const SourcePageOutputOwnershipState& ownership,
                                       const SourceDrawingPathClaimCache& claims, std::string child_id, bool raster,
                                       std::optional<OutputShapeKey> key) {
    SourceDrawingChildPlan child;
    child.child_id = std::move(child_id);
    child.path_records = records;
    describe_child(child, snapshot);
    for (uint64_t i : records) {
        const auto& b = claims.blockers_for(i);
        child.blockers.insert(child.blockers.end(), b.begin(), b.end());
        if (!b.empty()) child.evidence_complete = false;
        for (const auto& c : claims.claims_for(i)) {
            // The key narrows the claims alone. Sources, paint range and box still describe the
            // whole records, so they can reach beyond the one shape.
            if (!key || output_shape_key(c) == *key) child.geometry_claims.push_back(c);
        }
    }
    count_claims(child);
    if (raster) {
        // A picture replaces its shapes entirely. If another path had geometry in one of them,
        // that geometry would vanish with the shape, so the claims must take each shape whole.
        if (!claims_cover_complete_output_shapes(child.geometry_claims, ownership)) {
            child.blockers.emplace_back("raster-output-shape-ownership-incomplete");
        }
        // One picture in place of a single shape would save no object, so at least two shapes are
        // asked for. Four shapes turned into one picture go from 4 objects to 1.
        if (child.evidence_complete && child.output_shape_count >= 2 && child.blockers.empty()) {
            child.kind = SourceDrawingChildKind::kRasterPaths;
            child.rasterize_whole = true;
            child.output_objects_after = 1;
        }
    } else if (child.evidence_complete && child.blockers.empty() && !child.geometry_claims.empty()) {
        // A vector child keeps its shapes: the number of objects does not fall, and all claimed
        // geometry stays vector geometry.
        child.kind = SourceDrawingChildKind::kVectorPath;
        child.output_objects_after = child.output_shape_count;
        child.vector_geometry_count = child.claimed_geometry_count;
    }
    detail::normalize_strings(child.blockers);
    return child;
}

// Describes one picture output through its source objects. The child is still built when something
// is missing, but as kBlocked and with the reasons listed.
SourceDrawingChildPlan make_picture_child(const SourceOutputOwnershipRecord& record, const PdfPageObjectIndex& index,
                                          std::string child_id) {
    SourceDrawingChildPlan child;
    child.child_id = std::move(child_id);
    child.source_ids = record.source_ids;
    normalize_source_ids(child.source_ids);
    if (record.token != 0) child.output_tokens = {record.token};
    // Starts from what the ownership record promises and is taken back below when a source object
    // cannot be found or its box is invalid.
    child.picture_exact = record.complete && record.selection_exact && !child.source_ids.empty();
    child.paint_order_first = kNoPaintOrder;
    child.paint_order_last = 0;
    bool has_box = false;
    for (uint32_t id : child.source_ids) {
        const base::PdfSourceObjectRecord* s = index.find_record(id);
        if (s == nullptr || s->source_id != id) {
            child.blockers.emplace_back("picture-source-record-missing");
            child.picture_exact = false;
            continue;
        }
        // A negative order means unknown and is passed over without a blocker, so the range covers
        // the sources whose order is known.
        if (s->paint_order >= 0) {
            child.paint_order_first = std::min(child.paint_order_first, static_cast<uint32_t>(s->paint_order));
            child.paint_order_last = std::max(child.paint_order_last, static_cast<uint32_t>(s->paint_order));
        }
        if (!detail::extend_bbox(child.source_bbox, s->bbox, has_box)) {
            child.blockers.emplace_back("picture-source-bbox-invalid");
            child.picture_exact = false;
        }
    }
    // With no known order the last value would still be the starting 0 and read as a real
    // position, so both ends are set to unknown.
    if (child.paint_order_first == kNoPaintOrder) child.paint_order_last = kNoPaintOrder;
    if (!record.complete) child.blockers.emplace_back("picture-output-ownership-incomplete");
    if (!record.selection_exact) child.blockers.emplace_back("picture-pixel-selection-inexact");
    child.output_shape_count = 1;
    child.output_objects_after = 1;
    child.kind = child.picture_exact ? SourceDrawingChildKind::kPicture : SourceDrawingChildKind::kBlocked;
    detail::normalize_strings(child.blockers);
    return child;
}

// Collects everything drawn inside one form: its paths as vector children, the page images that
// lie wholly within it, and its clipped-out paths as covered sources. Properties of the form that
// regrouping could not reproduce are added as blockers before finalize_group completes the plan.
SourceDrawingGroupPlan build_form_group(const base::PdfSourceObjectRecord& form, const std::vector<uint64_t>& records,
                                        const SourceDrawingPaintView& snapshot,
                                        const SourcePageOutputOwnershipState& ownership,
                                        const SourceDrawingPathClaimCache& claims, const PdfPageObjectIndex& index,
                                        const detail::RecordMap& record_map, int page_number,
                                        const detail::PaintOrderIndex* paint_index, SourceDrawingPlanningWork* work) {
    SourceDrawingGroupPlan plan;
    plan.kind = SourceDrawingUnitKind::kFormSubtree;
    uint64_t counter = 0;
    append_editable_output_shape_children(records, {}, snapshot, ownership, claims, plan.children, counter);
    for (const auto& r : ownership.records) {
        // An image without sources is left out here because all_of is true for an empty list and
        // would count it as inside every form.
        if (r.kind != kOutputPageImage || r.source_ids.empty()) continue;
        // One source outside the form is enough to keep the image out, since the form would
        // otherwise take over something that other content shares.
        const bool inside = std::all_of(r.source_ids.begin(), r.source_ids.end(), [&](uint32_t id) {
            return source_is_descendant_of(id, form.source_id, record_map);
        });
        if (!inside) continue;
        // The counter continues from the path children: after two of them the first picture is
        // form-picture-2.
        plan.children.push_back(make_picture_child(r, index, "form-picture-" + std::to_string(counter++)));
    }
    // Paths of the form that paint nothing belong to it without a child.
    const auto& clipped_out = snapshot.clipped_out_source_ids;
    for (const auto& r : index.records()) {
        if (clipped_out.empty()) break;
        if (r.type != PdfSourceObjectType::kPath || !source_is_descendant_of(r.source_id, form.source_id, record_map)) {
            continue;
        }
        // The binary search relies on clipped_out_source_ids being in ascending order.
        if (std::binary_search(snapshot.clipped_out_source_ids.begin(), snapshot.clipped_out_source_ids.end(),
                               r.source_id)) {
            plan.covered_source_ids.push_back(r.source_id);
        }
    }
    normalize_source_ids(plan.covered_source_ids);
    const std::pair<uint32_t, const char*> refusals[] = {
        {base::kVisibleText, "form-contains-visible-text"},
        {base::kTextClip, "form-has-text-clip"},
        {base::kSoftMask, "form-has-soft-mask"},
        {base::kNonNormalBlend, "form-has-non-normal-blend"},
        {base::kOverprint, "form-has-external-backdrop"},
        {base::kKnockoutGroup, "form-is-knockout-group"},
    };
    // The bits are tested one by one, so a form with both a soft mask and a knockout group gets
    // both reasons.
    for (const auto& [bit, tag] : refusals) {
        if ((form.flags & bit) != 0) plan.blockers.emplace_back(tag);
    }
    finalize_group(plan, index, ownership, paint_index, work);
    // The id is built from the plan's source ids, which nothing above fills in, so it can be
    // formed just after finalize_group has run.
    plan.unit_id = stable_unit_id(page_number, plan.kind, plan.source_ids);
    return plan;
}

// ---- Multi-token vector groups ----

namespace {

// The manifest record of a drawing written as it was prepared: an anchored drawing of the page
// body in the drawing layer.
bool is_unchanged_drawing(const SourceOutputManifestRecord& m) {
    // The placement is compared as a whole, not as a bit: a drawing that has any further placement
    // bit besides the body does not pass.
    return m.kind == kOutputPathDrawing && m.placement == kPlacementBody && m.container == kContainerDrawingLayer &&
           m.z_domain == 1 && m.anchored && !m.in_text_flow && m.emittable;
}

}  // namespace

// Decides whether the separate drawings behind a plan can become one drawing with the same shapes.
// All findings are gathered as reasons, and acceptance follows from there being none.
// plan.accepted and output_objects_before must be settled before the call.
void evaluate_multi_token_vector_group(SourceDrawingGroupPlan& plan, const SourceDrawingCompileInput& input) {
    std::set<uint64_t> tokens;
    for (const auto& c : plan.children) tokens.insert(c.output_tokens.begin(), c.output_tokens.end());
    plan.vector_output_tokens.assign(tokens.begin(), tokens.end());
    plan.vector_token_count = plan.vector_output_tokens.size();
    // One drawing has nothing to join, so the plan stays unevaluated and without reasons. Its
    // token list is already filled, which reject_shared_vector_group_tokens relies on to count
    // uses.
    if (plan.vector_token_count < 2) return;
    plan.multi_token_vector_evaluated = true;
    plan.vector_tokens_after = 1;
    plan.vector_objects_before = plan.output_objects_before;
    plan.vector_token_reduction = plan.vector_token_count - 1;
    auto& reasons = plan.vector_reasons;
    if (!plan.accepted) reasons.emplace_back("vector-group-unit-not-accepted");
    for (const auto& c : plan.children) {
        if (c.kind != SourceDrawingChildKind::kVectorPath) reasons.emplace_back("vector-group-child-not-vector");
    }
    const SourcePageOutputOwnershipState* state = input.ownership;
    const auto* groups = input.drawing_path_groups;
    const auto* group_tokens = input.drawing_path_group_tokens;
    if (state == nullptr || !state->enabled || groups == nullptr || group_tokens == nullptr ||
        groups->size() != group_tokens->size()) {
        reasons.emplace_back("vector-group-input-incomplete");
    } else {
        bool first = true;
        const qeldocx::model::DrawingPathGroupProperties* first_group = nullptr;
        uint64_t shapes_after = 0;
        for (uint64_t token : plan.vector_output_tokens) {
            const qeldocx::model::DrawingPathGroupProperties* g = nullptr;
            int found = 0;
            for (std::size_t i = 0; i < group_tokens->size(); ++i) {
                if ((*group_tokens)[i] == token) {
                    g = &(*groups)[i];
                    ++found;
                }
            }
            const SourceOutputOwnershipRecord* o = detail::unique_ownership_record(*state, token);
            const SourceOutputManifestRecord* m = detail::unique_manifest_record(*state, token);
            // Each token must lead to exactly one drawing, one ownership record and one manifest
            // record. Continuing here also keeps the null pointers from the code below, and leaves
            // `first` set until a token is fully located.
            if (found != 1 || o == nullptr || m == nullptr) {
                reasons.emplace_back("vector-group-token-location-missing");
                continue;
            }
            if (!o->complete || !o->partition_exact || !ownership_covers_drawing_group(*o, *g)) {
                reasons.emplace_back("vector-group-ownership-incomplete");
            }
            // The manifest and the drawing must agree on height and on the side of the text,
            // because the heights compared below come from the manifest while the shapes come from
            // the drawing.
            if (!is_unchanged_drawing(*m) || m->z != g->relativeHeight || m->behind_text != g->behindDoc ||
                !g->vmlShapes.empty()) {
                reasons.emplace_back("vector-group-slot-incomplete");
            }
            shapes_after += g->shapes.size();
            // The first located drawing sets the plane and starts the height range. Heights 10, 14
            // and 12 give the range 10 to 14.
            if (first) {
                first = false;
                first_group = g;
                plan.vector_behind_doc = m->behind_text;
                plan.vector_relative_height_min = plan.vector_relative_height_max = m->z;
            } else {
                plan.vector_relative_height_min = std::min(plan.vector_relative_height_min, m->z);
                plan.vector_relative_height_max = std::max(plan.vector_relative_height_max, m->z);
                // One drawing has a single anchor, so the drawings it replaces must share the
                // reference frames, the wrapping and the side of the text; otherwise a part of
                // them would move.
                if (m->behind_text != plan.vector_behind_doc || g->relativeFromH != first_group->relativeFromH ||
                    g->relativeFromV != first_group->relativeFromV || g->wrap != first_group->wrap) {
                    reasons.emplace_back("vector-group-plane-mismatch");
                }
            }
        }
        std::vector<SourceDrawingGeometryClaim> claims;
        for (const auto& c : plan.children)
            claims.insert(claims.end(), c.geometry_claims.begin(), c.geometry_claims.end());
        // Ownership was checked per drawing above; this checks the children, whose claims together
        // must take their shapes whole.
        if (!claims_cover_complete_output_shapes(claims, *state))
            reasons.emplace_back("vector-group-ownership-incomplete");
        // Joining saves drawings, not shapes: the count afterwards is the sum of the shapes of all
        // located drawings.
        plan.vector_objects_after = shapes_after;
        // No other output of the page's body may stand between the replaced drawings.
        for (const auto& m : state->manifest) {
            // The replaced drawings themselves, other pages and outputs on the other side of the
            // text cannot come between them.
            if (tokens.count(m.token) != 0 || m.page_number != state->page_number) continue;
            if ((m.placement & kPlacementBody) == 0 || !m.anchored || m.behind_text != plan.vector_behind_doc) continue;
            // Both ends of the range count. For a range of 10 to 14 another output at 14 is
            // refused and one at 15 is not: the joined drawing has one height, so anything within
            // the range could change its place in the stack.
            if (m.z >= plan.vector_relative_height_min && m.z <= plan.vector_relative_height_max) {
                reasons.emplace_back("vector-group-layer-interleaving");
            }
        }
        if (!state->manifest_complete) reasons.emplace_back("vector-group-manifest-incomplete");
        // Behind the text, the page's other anchors behind it must stay out of the group's range
        // as well (in front of it the anchor inventory check below sees to that).
        if (plan.vector_behind_doc) {
            for (const auto& p : state->anchor_predictions) {
                // A prediction with token 0 cannot be matched to one of the replaced drawings, so
                // it is treated as foreign and goes through the tests below.
                if (p.layer.scope != 1 || !p.rect_known || (p.token != 0 && tokens.count(p.token) != 0)) continue;
                // Asked first, because the later branches read the plane and the height. An anchor
                // with an unknown layer might lie in the range, so it counts against the group.
                if (!p.layer.plane_known || !p.layer.z_known) {
                    reasons.emplace_back("vector-group-behind-plane-inventory-inexact");
                } else if (!word_layer_fact_is_behind_text(p.layer)) {
                    continue;
                } else if (p.layer.z_domain != 1) {
                    reasons.emplace_back("vector-group-cross-stack-order-unproven");
                } else if (p.layer.z >= plan.vector_relative_height_min &&
                           p.layer.z <= plan.vector_relative_height_max) {
                    reasons.emplace_back("vector-group-layer-interleaving");
                }
            }
        }
        if (!plan.vector_behind_doc) {
            // The check writes its findings into the blockers of the plan it is given. A scratch
            // plan catches them, so that they become reasons against the vector group and not
            // blockers of the unit itself.
            SourceDrawingGroupPlan scratch;
            validate_front_plane_anchor_inventory(
                scratch, *state, plan.vector_output_tokens, plan.vector_relative_height_min,
                plan.vector_relative_height_max, "vector-group-front-plane-inventory-inexact",
                "vector-group-cross-stack-order-unproven", "vector-group-layer-interleaving");
            reasons.insert(reasons.end(), scratch.blockers.begin(), scratch.blockers.end());
        }
    }
    // The counts are unsigned, so a plain difference would wrap when the shapes outnumber the
    // objects before: 6 to 4 gives 2, and 4 to 6 gives 0.
    plan.vector_object_reduction = plan.vector_objects_before > plan.vector_objects_after
                                       ? plan.vector_objects_before - plan.vector_objects_after
                                       : 0;
    detail::normalize_strings(reasons);
    plan.multi_token_vector_accepted = reasons.empty();
}

// A drawing can be replaced by one group at most, so every evaluated plan that shares a token with
// another is refused, with no preference between them. Run it after all plans of the page were
// evaluated, since it needs their token lists.
void reject_shared_vector_group_tokens(std::vector<SourceDrawingGroupPlan>& plans) {
    std::map<uint64_t, int> uses;
    for (const auto& p : plans) {
        // Plans with a single token count as users too, though they were not evaluated. With plans
        // on {5, 7}, {7} and {8, 9}, token 7 has two uses and the first plan is refused, while the
        // third stands.
        for (uint64_t t : p.vector_output_tokens) ++uses[t];
    }
    for (auto& p : plans) {
        if (!p.multi_token_vector_evaluated) continue;
        for (uint64_t t : p.vector_output_tokens) {
            if (uses[t] > 1) {
                p.vector_reasons.emplace_back("vector-group-token-shared");
                p.multi_token_vector_accepted = false;
                // One shared token settles the matter, so the reason is added once per plan.
                break;
            }
        }
        detail::normalize_strings(p.vector_reasons);
    }
}

}  // namespace quarnel::conversion::docx
