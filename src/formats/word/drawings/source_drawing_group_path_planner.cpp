/*
 * Sorts a page's painted path records into drawing-group units and decides which parts of a unit
 * become one raster child and which stay editable. Pairs of records are first joined by edges,
 * dependent or merely unsettled. Records that share a source or an output then form atoms, atoms
 * joined by dependent edges form closures, and closures whose paint ranges touch form units.
 * Within a unit, raster candidates grow from the biconnected parts of the dependent edges, and the
 * remaining paths go to the editable children. The stages add to one work counter and give up past
 * a budget. Record lists must be in ascending order, because membership is tested by binary search
 * throughout.
 */
#include "formats/word/drawings/source_drawing_group_path_planner.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace quarnel::conversion::docx {

using base::PathSourceFragmentReference;
using base::PdfPageObjectIndex;
using base::PdfSourceObjectType;

namespace {

using FragmentKey = std::tuple<uint32_t, uint32_t, uint32_t>;
// All three numbers make up the identity: fragment 0 of 2 and fragment 0 of 3 of the same source
// are different keys and join nothing.
FragmentKey key_of(const PathSourceFragmentReference& f) { return {f.source_id, f.fragment_index, f.fragment_count}; }

// The counters may already hold work from earlier stages, so callers note this sum at their start
// and compare the difference with the budget.
uint64_t work_spent(const SourceDrawingPlanningWork& w) { return w.pair_tests + w.search_steps + w.closure_passes; }

bool bounded(const SourceDrawingPaintRecord& r) {
    return r.visual_bounds_complete && detail::rect_valid(r.visual_bounds);
}

// Two records without a clip have equal empty signatures, which must not pass for a common clip.
bool same_nontrivial_clip(const SourceDrawingPaintRecord& a, const SourceDrawingPaintRecord& b) {
    return !a.clip_signature.empty() && a.clip_signature == b.clip_signature;
}

// Both ends are inclusive: 3 to 5 meets 5 to 8 but not 6 to 8.
bool ranges_meet(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) { return a0 <= b1 && b0 <= a1; }

// The edge rule for the records at two positions (a before b); false when no edge.
bool edge_for(const SourceDrawingPaintView& snapshot, uint64_t ra, uint64_t rb, GraphEdge& edge) {
    const SourceDrawingPaintRecord& a = snapshot.records[ra];
    const SourceDrawingPaintRecord& b = snapshot.records[rb];
    const bool both_bounded = bounded(a) && bounded(b);
    std::vector<PathSourceFragmentReference> fb = b.source_fragments;
    normalize_fragments(fb);
    const bool share = detail::fragment_sets_intersect(a.source_fragments, fb);
    // Boxes that are apart end the test before the costlier support proof. Records with a common
    // fragment go on even then, and an unbounded record can never leave here.
    if (both_bounded && !detail::rects_overlap(a.visual_bounds, b.visual_bounds) && !share) return false;
    const uint8_t relation = snapshot.support_relation(ra, rb);
    edge.first_record = ra;
    edge.second_record = rb;
    edge.relation = relation;
    // Common lineage beats the paint relation: the edge is dependent even if the snapshot proves
    // the two share no paint, and edge.relation still keeps that proof.
    if (share) {
        edge.reason = "shared-lineage";
        edge.dependent = true;
        return true;
    }
    // The branches below only choose the reason text; every pair with proven shared paint is
    // dependent.
    if (relation == 2) {
        edge.dependent = true;
        if (a.compositing || b.compositing || !detail::record_has_normal_blend(a) ||
            !detail::record_has_normal_blend(b)) {
            edge.reason = "compositing-dependency";
        } else if (same_nontrivial_clip(a, b) && a.max_paint_order != kNoPaintOrder &&
                   a.max_paint_order + 1 == b.min_paint_order) {
            // The run is continuous when b starts right after a ends, for example a ending at 14
            // and b starting at 15. The sentinel is ruled out first, so no arithmetic is done on a
            // missing order.
            edge.reason = "shared-clip-continuous-run";
        } else if (a.filled && b.filled) {
            edge.reason = "fill-occlusion";
        } else {
            edge.reason = "paint-occlusion";
        }
        return true;
    }
    // The edge is still listed, but it joins nothing later: it is not dependent, and unit_edges
    // takes non-dependent edges only when their relation is 0.
    if (relation == 1) {
        edge.dependent = false;
        edge.reason = "proven-independent";
        return true;
    }
    if (relation != 0) return false;
    // An unknown relation between two unfilled records with normal blending and no common clip
    // yields no edge at all, so it will not bind them in a closure either.
    if (!a.filled && !b.filled && !a.compositing && !b.compositing && detail::record_has_normal_blend(a) &&
        detail::record_has_normal_blend(b) && !same_nontrivial_clip(a, b)) {
        return false;
    }
    // The edge keeps relation 0. It does not merge atoms or take part in the biconnected search,
    // but unit_edges counts it as binding.
    edge.dependent = false;
    auto clip_kind = [](SupportGeometryReason k) {
        return k == kSupportClipNotApplied || k == kSupportClipFailed || k == kSupportClipComplex;
    };
    // The first matching cause wins. If one record's clip failed and the other has curves, the
    // edge is labelled with the clip cause.
    if (clip_kind(a.support_reason) || clip_kind(b.support_reason)) {
        edge.reason = "clip-support-unknown";
    } else if (a.support_reason == kSupportCurveNotFilled || b.support_reason == kSupportCurveNotFilled ||
               a.has_cubic || b.has_cubic) {
        edge.reason = "bezier-support-unknown";
    } else if (a.support_reason == kSupportMultipleSubpaths || b.support_reason == kSupportMultipleSubpaths) {
        edge.reason = "multi-subpath-support-unknown";
    } else if (a.stroked || b.stroked) {
        edge.reason = "stroke-envelope-unknown";
    } else {
        edge.reason = "support-relation-unknown";
    }
    return true;
}

// Union-find with ranks; `find` compresses the path on a second walk instead of recursing.
struct DisjointSet {
    std::vector<uint64_t> parent;
    std::vector<uint8_t> rank;
    // Not owned; when null, the steps are not counted.
    SourceDrawingPlanningWork* work = nullptr;

    explicit DisjointSet(uint64_t n, SourceDrawingPlanningWork* w = nullptr) : parent(n), rank(n, 0), work(w) {
        for (uint64_t i = 0; i < n; ++i) parent[i] = i;
    }
    // The first walk finds the root and counts its steps; the second points each passed node
    // straight at the root, so later lookups are short. There is no recursion, so a long chain
    // cannot exhaust the call stack.
    uint64_t find(uint64_t x) {
        uint64_t root = x;
        while (parent[root] != root) {
            root = parent[root];
            if (work != nullptr) ++work->search_steps;
        }
        while (parent[x] != root) {
            const uint64_t next = parent[x];
            parent[x] = root;
            x = next;
        }
        return root;
    }
    void merge(uint64_t a, uint64_t b) {
        const uint64_t ra = find(a);
        const uint64_t rb = find(b);
        if (ra == rb) return;
        // The lower tree goes under the higher one, and the rank grows only when both were equal.
        // A rank therefore stays below 64 for any 64-bit count and fits in a byte.
        if (rank[ra] < rank[rb]) {
            parent[ra] = rb;
        } else {
            parent[rb] = ra;
            if (rank[ra] == rank[rb]) ++rank[ra];
        }
    }
};

}  // namespace

// Three passes offer pairs to edge_for: unbounded records against all, bounded records whose boxes
// overlap, and bounded records apart that share a fragment. Their conditions exclude each other,
// so a pair is offered once. When the budget runs out the result is false and edges is only partly
// filled, so the caller must not use it.
bool build_path_graph(const std::vector<uint64_t>& path_records, const SourceDrawingPaintView& snapshot,
                      std::vector<GraphEdge>& edges, SourceDrawingPlanningWork* work) {
    edges.clear();
    SourceDrawingPlanningWork local;
    SourceDrawingPlanningWork& w = work != nullptr ? *work : local;
    const uint64_t start = work_spent(w);
    auto over = [&] { return work_spent(w) - start > kPathPlanningWorkBudget; };
    const std::size_t n = path_records.size();
    auto offer = [&](std::size_t i, std::size_t j) {
        ++w.pair_tests;
        GraphEdge e;
        // Positions are passed lower first, so with an ascending record list first_record is the
        // smaller record number.
        if (edge_for(snapshot, path_records[i], path_records[j], e)) edges.push_back(std::move(e));
    };
    std::vector<std::size_t> bounded_positions;
    std::vector<std::size_t> unbounded_positions;
    for (std::size_t i = 0; i < n; ++i) {
        (bounded(snapshot.records[path_records[i]]) ? bounded_positions : unbounded_positions).push_back(i);
    }
    // Unbounded records meet everything.
    for (std::size_t i : unbounded_positions) {
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const bool j_bounded = bounded(snapshot.records[path_records[j]]);
            // Two unbounded records are met from both sides, so only the lower position offers the
            // pair: 2 and 5 are offered at i = 2 and skipped at i = 5. A bounded partner is never
            // i in this loop and needs no such test.
            if (!j_bounded && j < i) continue;
            offer(std::min(i, j), std::max(i, j));
            if (over()) return false;
        }
    }
    // Bounded records meet only where their boxes do: a grid over the page hands each pair of
    // overlapping boxes to the edge rule once (from the cell holding the corner where their
    // overlap starts), so the work follows the overlaps, not the square of the record count.
    // Boxes too large for the grid are paired with every other bounded record.
    if (!bounded_positions.empty()) {
        auto bounds = [&](std::size_t p) -> const olvan::common::Rect& {
            return snapshot.records[path_records[p]].visual_bounds;
        };
        float min_x = bounds(bounded_positions[0]).left, min_y = bounds(bounded_positions[0]).top;
        float max_x = bounds(bounded_positions[0]).right, max_y = bounds(bounded_positions[0]).bottom;
        std::vector<float> sizes;
        sizes.reserve(bounded_positions.size());
        for (std::size_t p : bounded_positions) {
            const auto& r = bounds(p);
            min_x = std::min(min_x, r.left);
            min_y = std::min(min_y, r.top);
            max_x = std::max(max_x, r.right);
            max_y = std::max(max_y, r.bottom);
            sizes.push_back(std::max(r.right - r.left, r.bottom - r.top));
        }
        // Only the median size is wanted, and nth_element finds it without sorting the whole list.
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
        const double extent = std::max(static_cast<double>(max_x - min_x), static_cast<double>(max_y - min_y));
        // The cell follows the median box, so typical boxes cover few cells. The extent / 1024
        // floor keeps the grid to about a thousand cells a side, and 1e-3 prevents a division by
        // zero when all boxes are points. Sizes 10, 12 and 300 over an extent of 600 give a cell
        // of 12.
        const double cell = std::max({static_cast<double>(sizes[sizes.size() / 2]), extent / 1024.0, 1e-3});
        auto cell_of = [&](float v, float origin) {
            // The origin is the smallest edge of all boxes, so indices start at 0 and are never
            // negative; the packing into an unsigned key relies on that.
            return static_cast<int64_t>(std::floor((static_cast<double>(v) - origin) / cell));
        };
        constexpr int64_t kMaxCellsPerRecord = 256;
        std::unordered_map<uint64_t, std::vector<std::size_t>> cells;
        std::vector<std::size_t> large;
        for (std::size_t p : bounded_positions) {
            const auto& r = bounds(p);
            const int64_t x0 = cell_of(r.left, min_x), x1 = cell_of(r.right, min_x);
            const int64_t y0 = cell_of(r.top, min_y), y1 = cell_of(r.bottom, min_y);
            // The count includes both end cells. 16 by 16 cells make 256 and stay in the grid; 17
            // by 16 make 272 and send the box to the large list.
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerRecord) {
                large.push_back(p);
                continue;
            }
            for (int64_t y = y0; y <= y1; ++y) {
                for (int64_t x = x0; x <= x1; ++x) {
                    ++w.search_steps;
                    // Row in the upper 32 bits, column in the lower. Both indices are far smaller
                    // than that, so two cells cannot share a key.
                    cells[(static_cast<uint64_t>(y) << 32) | static_cast<uint64_t>(x)].push_back(p);
                }
            }
            if (over()) return false;
        }
        std::vector<uint64_t> keys;
        keys.reserve(cells.size());
        for (const auto& [k, list] : cells) keys.push_back(k);
        // An unordered_map has no fixed iteration order; sorted keys offer the pairs in the same
        // order on every run.
        std::sort(keys.begin(), keys.end());
        for (uint64_t k : keys) {
            const auto& list = cells[k];
            const int64_t cx = static_cast<int64_t>(k & 0xFFFFFFFFull);
            const int64_t cy = static_cast<int64_t>(k >> 32);
            for (std::size_t x = 0; x < list.size(); ++x) {
                for (std::size_t y = x + 1; y < list.size(); ++y) {
                    ++w.search_steps;
                    const auto& a = bounds(list[x]);
                    const auto& b = bounds(list[y]);
                    if (!detail::rects_overlap(a, b)) continue;
                    // Two boxes can share several cells, and only the cell with the top-left
                    // corner of their overlap may offer the pair. With cells of 10, boxes spanning
                    // 0 to 30 and 20 to 50 in x share columns 2 and 3; the overlap starts at 20,
                    // so only column 2 offers it. Without this test the edge would appear twice.
                    if (cell_of(std::max(a.left, b.left), min_x) != cx ||
                        cell_of(std::max(a.top, b.top), min_y) != cy) {
                        continue;
                    }
                    offer(std::min(list[x], list[y]), std::max(list[x], list[y]));
                }
                if (over()) return false;
            }
        }
        std::sort(large.begin(), large.end());
        for (std::size_t i : large) {
            for (std::size_t j : bounded_positions) {
                // Two large boxes are offered from the lower position only. A large and a small
                // one meet only here, because the large box was never put into the grid.
                if (j == i || (std::binary_search(large.begin(), large.end(), j) && j < i)) continue;
                ++w.search_steps;
                if (detail::rects_overlap(bounds(i), bounds(j))) offer(std::min(i, j), std::max(i, j));
                if (over()) return false;
            }
        }
    }
    // Records apart on the page that carry one fragment.
    std::map<FragmentKey, std::vector<std::size_t>> carriers;
    for (std::size_t i = 0; i < n; ++i) {
        // The grid cannot find records that are apart, so a lookup by fragment supplies the pairs
        // that have only their lineage in common.
        for (const auto& f : snapshot.records[path_records[i]].source_fragments) carriers[key_of(f)].push_back(i);
    }
    std::set<std::pair<std::size_t, std::size_t>> offered;
    for (auto& [key, positions] : carriers) {
        std::sort(positions.begin(), positions.end());
        // A record that lists one fragment twice would otherwise be paired with itself.
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (std::size_t x = 0; x < positions.size(); ++x) {
            for (std::size_t y = x + 1; y < positions.size(); ++y) {
                ++w.search_steps;
                const auto& a = snapshot.records[path_records[positions[x]]];
                const auto& b = snapshot.records[path_records[positions[y]]];
                // Unbounded and overlapping pairs were offered by the earlier passes; offering
                // them again would duplicate their edges.
                if (!bounded(a) || !bounded(b) || detail::rects_overlap(a.visual_bounds, b.visual_bounds)) continue;
                // Two records with several common fragments come up once under each key, and the
                // set lets only the first through.
                if (!offered.insert({positions[x], positions[y]}).second) continue;
                offer(positions[x], positions[y]);
                if (over()) return false;
            }
        }
    }
    // The passes emit edges in their own order; sorting makes the result independent of which pass
    // found a pair.
    std::sort(edges.begin(), edges.end(), [](const GraphEdge& a, const GraphEdge& b) {
        return std::tie(a.first_record, a.second_record, a.reason) <
               std::tie(b.first_record, b.second_record, b.reason);
    });
    return true;
}

// Depth-first search with an explicit stack, so deep graphs do not exhaust the call stack. Edges
// wait on edge_stack until the search proves that a subtree hangs on one vertex, and then come off
// as one component. Only dependent edges take part, and records without any appear in no
// component.
BiconnectedResult biconnected_components(const std::vector<uint64_t>& path_records, const std::vector<GraphEdge>& edges,
                                         SourceDrawingPlanningWork* work) {
    BiconnectedResult result;
    const std::size_t n = path_records.size();
    if (work != nullptr) work->search_steps += edges.size();
    auto position = [&](uint64_t record) -> std::size_t {
        // The lookup needs path_records in ascending order. n is the answer for a record outside
        // the list, and edges with such an end are ignored.
        const auto it = std::lower_bound(path_records.begin(), path_records.end(), record);
        return it != path_records.end() && *it == record ? static_cast<std::size_t>(it - path_records.begin()) : n;
    };
    std::vector<std::vector<std::size_t>> adjacency(n);
    std::vector<std::pair<std::size_t, std::size_t>> ends(edges.size(), {n, n});
    for (std::size_t k = 0; k < edges.size(); ++k) {
        if (!edges[k].dependent) continue;
        const std::size_t a = position(edges[k].first_record);
        const std::size_t b = position(edges[k].second_record);
        if (a == n || b == n) continue;
        ends[k] = {a, b};
        adjacency[a].push_back(k);
        // An edge from a record to itself is listed once, not twice.
        if (b != a) adjacency[b].push_back(k);
    }
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Zero means not visited yet, which works because enter counts from 1.
    std::vector<uint64_t> disc(n, 0);
    std::vector<uint64_t> low(n, 0);
    std::vector<uint64_t> children(n, 0);
    std::set<uint64_t> articulation;
    std::vector<std::size_t> edge_stack;
    uint64_t counter = 0;

    struct Frame {
        std::size_t vertex;
        std::size_t parent_edge;
        std::size_t next = 0;  // position in the vertex's adjacency
    };
    std::vector<Frame> stack;

    auto pop_component = [&](std::size_t down_to) {
        std::vector<uint64_t> component;
        // Edges come off down to and including the tree edge into the finished subtree.
        // Neighbouring edges repeat their ends, hence the sort and unique afterwards. With kNone
        // no edge matches, and the whole stack is emptied.
        while (!edge_stack.empty()) {
            const std::size_t k = edge_stack.back();
            edge_stack.pop_back();
            component.push_back(path_records[ends[k].first]);
            component.push_back(path_records[ends[k].second]);
            if (k == down_to) break;
        }
        std::sort(component.begin(), component.end());
        component.erase(std::unique(component.begin(), component.end()), component.end());
        if (!component.empty()) result.components.push_back(std::move(component));
    };
    auto enter = [&](std::size_t v, std::size_t through) {
        // The push may move the stack's storage, so the loop's reference f is dead once enter
        // returns; the loop continues right after the call and fetches it anew.
        disc[v] = low[v] = ++counter;
        stack.push_back({v, through, 0});
    };

    for (std::size_t root = 0; root < n; ++root) {
        if (disc[root] != 0) continue;
        enter(root, kNone);
        while (!stack.empty()) {
            if (work != nullptr) ++work->search_steps;
            Frame& f = stack.back();
            const std::size_t u = f.vertex;
            if (f.next < adjacency[u].size()) {
                const std::size_t k = adjacency[u][f.next++];
                // The parent is skipped by edge, not by vertex, so a second edge between the same
                // two records still counts as a way back.
                if (k == f.parent_edge) continue;
                const std::size_t v = ends[k].first == u ? ends[k].second : ends[k].first;
                if (disc[v] == 0) {
                    edge_stack.push_back(k);
                    ++children[u];
                    enter(v, k);
                } else if (disc[v] < disc[u]) {
                    low[u] = std::min(low[u], disc[v]);
                    edge_stack.push_back(k);
                }
                continue;
            }
            // u is finished: report to the vertex it was entered from.
            const std::size_t through = f.parent_edge;
            stack.pop_back();
            if (through == kNone) continue;
            const std::size_t p = stack.back().vertex;
            low[p] = std::min(low[p], low[u]);
            const bool p_root = stack.back().parent_edge == kNone;
            // A root cuts the graph only if it has a second child; another vertex does if nothing
            // below u reaches above it. In the chain 1-2-3 started at 1, low[3] = 3 is not below
            // disc[2] = 2, so 2 is an articulation, while 1 has one child and is not.
            if ((p_root && children[p] > 1) || (!p_root && low[u] >= disc[p])) {
                articulation.insert(path_records[p]);
            }
            // For a root this always holds, so each child subtree of the root closes its own
            // component. The chain 1-2-3 gives {2, 3} and then {1, 2}, with 2 in both.
            if (low[u] >= disc[p]) pop_component(through);
        }
        if (!edge_stack.empty()) pop_component(kNone);
    }
    // The set hands the records over in ascending order, which the binary search in
    // raster_candidate_components depends on.
    result.articulation_records.assign(articulation.begin(), articulation.end());
    return result;
}

namespace {

struct UnitEdges {
    // Per record of the unit: the records joined to it by a dependent edge or by one of unknown
    // relation, and by a dependent edge alone.
    std::unordered_map<uint64_t, std::vector<uint64_t>> binding;
    std::unordered_map<uint64_t, std::vector<uint64_t>> dependent;
};

UnitEdges unit_edges(const std::vector<uint64_t>& records, const std::vector<GraphEdge>& edges) {
    UnitEdges out;
    auto in_unit = [&](uint64_t r) { return std::binary_search(records.begin(), records.end(), r); };
    for (const auto& e : edges) {
        // An edge leaving the unit is ignored, so closures built from these lists cannot reach
        // beyond it. The records must be ascending for in_unit to work.
        if (!in_unit(e.first_record) || !in_unit(e.second_record)) continue;
        // An unsettled relation is treated as a possible dependency. Each dependent edge is
        // therefore also a binding one, while proven-independent edges go into neither map.
        const bool binds = e.dependent || e.relation == 0;
        if (binds) {
            out.binding[e.first_record].push_back(e.second_record);
            out.binding[e.second_record].push_back(e.first_record);
        }
        if (e.dependent) {
            out.dependent[e.first_record].push_back(e.second_record);
            out.dependent[e.second_record].push_back(e.first_record);
        }
    }
    return out;
}

// The records are filled in even when a closure fails, so the two flags have to be read before the
// set is used.
struct RasterClosure {
    std::vector<uint64_t> path_records;
    bool source_closed = false;
    bool ownership_closed = false;
};

std::pair<uint32_t, uint32_t> paint_range(const std::vector<uint64_t>& records, const SourceDrawingPaintView& s) {
    // The starting values are inverted, so the first record replaces both; an empty list returns
    // them unchanged.
    uint32_t first = kNoPaintOrder;
    uint32_t last = 0;
    for (uint64_t r : records) {
        first = std::min(first, s.records[r].min_paint_order);
        last = std::max(last, s.records[r].max_paint_order);
    }
    return {first, last};
}

// Grows the component inside its unit until three rules add nothing more: records sharing a source
// join, records claiming the same output shape join, and records bound to a member join if they
// paint within its range. Each rule can give the others new work, so all of them are repeated. A
// missing source, a claim blocker or a component without shapes ends the growth as failed.
RasterClosure close_component(const std::vector<uint64_t>& component, const std::vector<uint64_t>& unit,
                              const SourceDrawingPaintView& snapshot, const SourcePageOutputOwnershipState& ownership,
                              const UnitEdges& edges, const SourceDrawingPathClaimCache& claims,
                              SourceDrawingPlanningWork& work) {
    RasterClosure out;
    std::set<uint64_t> S(component.begin(), component.end());
    out.source_closed = out.ownership_closed = !S.empty();
    bool added = true;
    while (added && out.source_closed && out.ownership_closed) {
        ++work.closure_passes;
        added = false;
        std::vector<uint32_t> ids;
        for (uint64_t r : S) {
            const auto& rid = snapshot.records[r].source_ids;
            // Without a source id nobody can tell which other records belong with this one, so the
            // set cannot be called closed.
            if (rid.empty()) {
                out.source_closed = false;
                break;
            }
            ids.insert(ids.end(), rid.begin(), rid.end());
        }
        if (!out.source_closed) break;
        normalize_source_ids(ids);
        for (uint64_t r : unit) {
            if (S.count(r) != 0) continue;
            for (uint32_t id : snapshot.records[r].source_ids) {
                if (std::binary_search(ids.begin(), ids.end(), id)) {
                    // The sources of a record added here are not in ids yet; setting added forces
                    // another pass that takes them into account.
                    S.insert(r);
                    added = true;
                    break;
                }
            }
        }
        std::set<OutputShapeKey> keys;
        for (uint64_t r : S) {
            if (!claims.blockers_for(r).empty()) {
                out.ownership_closed = false;
                break;
            }
            for (const auto& k : output_shape_keys(claims.claims_for(r))) keys.insert(k);
        }
        if (!out.ownership_closed) break;
        // A set that claims no output shape has nothing a raster could replace.
        if (keys.empty()) {
            out.ownership_closed = false;
            break;
        }
        for (uint64_t r : unit) {
            if (S.count(r) != 0) continue;
            for (const auto& c : claims.claims_for(r)) {
                if (keys.count(output_shape_key(c)) == 0) continue;
                // This outside record shares a shape with the set but cannot join because of its
                // own blockers. Leaving it out would split the shape, so the closure fails.
                if (!claims.blockers_for(r).empty()) {
                    out.ownership_closed = false;
                } else {
                    S.insert(r);
                    added = true;
                }
                break;
            }
            if (!out.ownership_closed) break;
        }
        if (!out.ownership_closed) break;
        // The range is taken after the source and shape joins. If the set paints 10 to 20, a bound
        // record at 15 joins while one at 25 stays out, unless a later pass has widened the range
        // that far.
        const auto [first, last] = paint_range(std::vector<uint64_t>(S.begin(), S.end()), snapshot);
        std::vector<uint64_t> joined;
        for (uint64_t r : unit) {
            if (S.count(r) != 0) continue;
            const auto& rec = snapshot.records[r];
            if (!ranges_meet(rec.min_paint_order, rec.max_paint_order, first, last)) continue;
            const auto it = edges.binding.find(r);
            if (it == edges.binding.end()) continue;
            for (uint64_t other : it->second) {
                if (S.count(other) != 0) {
                    // Joins are noted first and inserted after the scan, so every candidate of
                    // this pass is tested against the same set and range.
                    joined.push_back(r);
                    break;
                }
            }
        }
        for (uint64_t r : joined) {
            S.insert(r);
            added = true;
        }
    }
    out.path_records.assign(S.begin(), S.end());
    if (out.source_closed && out.ownership_closed) {
        std::vector<SourceDrawingGeometryClaim> all;
        for (uint64_t r : out.path_records) {
            const auto& c = claims.claims_for(r);
            all.insert(all.end(), c.begin(), c.end());
        }
        // Growth by shared shapes does not yet show that each shape is claimed in full, so the
        // claims of the final set are checked together.
        out.ownership_closed = claims_cover_complete_output_shapes(all, ownership);
    }
    return out;
}

bool intersect(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    for (uint64_t x : a) {
        // Only b is searched by halves and has to be sorted; the candidates passed in always are.
        if (std::binary_search(b.begin(), b.end(), x)) return true;
    }
    return false;
}

}  // namespace

// Candidates start as connected parts of biconnected components, are closed, merged where they
// overlap, closed again and then tested for isolation, text and complete shapes. Each call takes
// its own starting mark, so the budget applies per unit. Running over it returns no children at
// all, even if candidates were already found.
std::vector<SourceDrawingChildPlan> raster_candidate_components(
    const std::vector<uint64_t>& path_records, const std::vector<GraphEdge>& edges,
    const SourceDrawingPaintView& snapshot, const SourcePageOutputOwnershipState& ownership,
    const PdfPageObjectIndex& index, const SourceDrawingPathClaimCache& claims, SourceDrawingPlanningWork* work) {
    SourceDrawingPlanningWork local;
    SourceDrawingPlanningWork& w = work != nullptr ? *work : local;
    const uint64_t start = work_spent(w);
    auto over = [&] { return work_spent(w) - start > kPathPlanningWorkBudget; };
    std::vector<SourceDrawingChildPlan> children;
    w.search_steps += edges.size();
    const UnitEdges unit = unit_edges(path_records, edges);
    // Without dependent edges nothing forces paths together, so no raster is needed and the search
    // ends.
    if (unit.dependent.empty()) return children;
    const BiconnectedResult bic = biconnected_components(path_records, edges, &w);
    auto is_articulation = [&](uint64_t r) {
        return std::binary_search(bic.articulation_records.begin(), bic.articulation_records.end(), r);
    };
    std::vector<std::vector<uint64_t>> candidates;
    for (const auto& component : bic.components) {
        std::vector<uint64_t> interior;
        for (uint64_t r : component) {
            // Articulation records belong to several components at once, so they are kept out of
            // the seeds; closing may still draw them in.
            if (!is_articulation(r)) interior.push_back(r);
        }
        if (interior.size() < 2) continue;
        std::vector<uint32_t> cuts;
        for (uint64_t x : component) {
            if (!is_articulation(x)) continue;
            const auto it = unit.dependent.find(x);
            if (it == unit.dependent.end()) continue;
            for (uint64_t other : it->second) {
                if (std::binary_search(interior.begin(), interior.end(), other)) {
                    // An articulation record tied to the interior splits it in paint order: what
                    // is painted before it and what is painted after it become separate layers.
                    cuts.push_back(snapshot.records[x].min_paint_order);
                    break;
                }
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::map<std::size_t, std::vector<uint64_t>> layers;
        for (uint64_t r : interior) {
            const auto& rec = snapshot.records[r];
            bool spans_cut = false;
            for (uint32_t c : cuts) {
                // A record whose own range contains a cut lies on neither side of it and cannot
                // seed a layer.
                if (rec.min_paint_order <= c && c <= rec.max_paint_order) spans_cut = true;
            }
            if (spans_cut) continue;
            // The layer number is the count of cuts at or before the record's start. With cuts at
            // 10 and 20, records starting at 5, 15 and 25 land in layers 0, 1 and 2.
            const std::size_t n = static_cast<std::size_t>(
                std::upper_bound(cuts.begin(), cuts.end(), rec.min_paint_order) - cuts.begin());
            layers[n].push_back(r);
        }
        for (const auto& [n, layer] : layers) {
            std::set<uint64_t> marked;
            for (uint64_t start_record : layer) {
                if (marked.count(start_record) != 0) continue;
                std::vector<uint64_t> part;
                std::vector<uint64_t> stack{start_record};
                marked.insert(start_record);
                while (!stack.empty()) {
                    ++w.search_steps;
                    const uint64_t r = stack.back();
                    stack.pop_back();
                    part.push_back(r);
                    const auto it = unit.dependent.find(r);
                    if (it == unit.dependent.end()) continue;
                    for (uint64_t other : it->second) {
                        // The layer keeps the ascending order of the component, as this search
                        // requires. Records are marked when pushed, not when popped, so none is
                        // stacked twice.
                        if (!std::binary_search(layer.begin(), layer.end(), other) || marked.count(other) != 0)
                            continue;
                        marked.insert(other);
                        stack.push_back(other);
                    }
                }
                std::sort(part.begin(), part.end());
                // Removing the articulations and cutting into layers can leave single records,
                // which gain nothing from being rasterized together.
                if (part.size() < 2) continue;
                const RasterClosure closed = close_component(part, path_records, snapshot, ownership, unit, claims, w);
                // Different parts can close to the same set, so a set already in the list is not
                // added again.
                if (closed.source_closed && closed.ownership_closed &&
                    std::find(candidates.begin(), candidates.end(), closed.path_records) == candidates.end()) {
                    candidates.push_back(closed.path_records);
                }
                if (over()) return {};
            }
        }
    }
    // Merging can leave a set that is no longer closed, and closing can make two sets overlap, so
    // both are repeated until neither changes anything. This ends, because each change removes a
    // candidate or enlarges one within the unit.
    for (bool changed = true; changed;) {
        changed = false;
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t i = 0; i < candidates.size() && !merged; ++i) {
                for (std::size_t j = i + 1; j < candidates.size() && !merged; ++j) {
                    // A record may end up in one raster only, so overlapping candidates become
                    // one: {1, 2, 3} and {3, 4} turn into {1, 2, 3, 4}. The union may now touch a
                    // candidate that was passed before, hence the restart after each merge.
                    if (!intersect(candidates[i], candidates[j])) continue;
                    std::vector<uint64_t> u;
                    std::set_union(candidates[i].begin(), candidates[i].end(), candidates[j].begin(),
                                   candidates[j].end(), std::back_inserter(u));
                    candidates[i] = std::move(u);
                    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
            if (over()) return {};
        }
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const RasterClosure closed =
                close_component(candidates[i], path_records, snapshot, ownership, unit, claims, w);
            if (!closed.source_closed || !closed.ownership_closed) {
                // The index no longer fits after the erase, so the loop is left and the outer one
                // starts over.
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
                break;
            }
            if (closed.path_records != candidates[i]) {
                candidates[i] = closed.path_records;
                changed = true;
                break;
            }
        }
        if (over()) return {};
    }
    for (const auto& candidate : candidates) {
        const auto [first, last] = paint_range(candidate, snapshot);
        bool isolated = true;
        for (uint64_t r : path_records) {
            if (std::binary_search(candidate.begin(), candidate.end(), r)) continue;
            // A raster occupies one place in the paint order. A record outside it that is bound to
            // a member and paints within the candidate's range could be neither before nor after
            // it, so the candidate is dropped.
            const auto& rec = snapshot.records[r];
            if (!ranges_meet(rec.min_paint_order, rec.max_paint_order, first, last)) continue;
            const auto it = unit.binding.find(r);
            if (it == unit.binding.end()) continue;
            for (uint64_t other : it->second) {
                if (std::binary_search(candidate.begin(), candidate.end(), other)) isolated = false;
            }
            if (!isolated) break;
        }
        if (!isolated) continue;
        base::PdfSourceObjectBBox box;
        bool has_box = false;
        bool box_ok = true;
        for (uint64_t r : candidate) {
            const auto& rec = snapshot.records[r];
            // One member without complete bounds leaves the extent of the raster unknown and
            // discards the whole candidate.
            if (!rec.visual_bounds_complete ||
                !detail::extend_bbox(box, detail::to_source_bbox(rec.visual_bounds), has_box)) {
                box_ok = false;
                break;
            }
        }
        // A raster whose box overlaps visible text is given up, and its paths remain for the
        // editable children.
        if (!box_ok || source_bbox_overlaps_visible_text(box, index)) continue;
        SourceDrawingChildPlan child =
            make_path_child(candidate, snapshot, ownership, claims,
                            "raster-component-" + std::to_string(children.size()), true, std::nullopt);
        // The finished child is checked once more: it must have claims, cover its shapes
        // completely and be marked for whole rasterizing. Otherwise its records stay uncovered and
        // the caller treats them as editable.
        if (!child.geometry_claims.empty() && claims_cover_complete_output_shapes(child.geometry_claims, ownership) &&
            child.rasterize_whole) {
            children.push_back(std::move(child));
        }
    }
    return children;
}

namespace {

// Records that cannot be separated, because they share a source object or one output draws them.
// An atom counts as proven only while reasons is empty; the paint range starts inverted so that
// the first record sets it.
struct PathAtom {
    std::vector<uint64_t> path_records;
    std::vector<uint32_t> source_ids;
    std::vector<uint64_t> output_tokens;
    uint32_t paint_order_first = kNoPaintOrder;
    uint32_t paint_order_last = 0;
    bool proven = false;
    std::vector<std::string> reasons;
};

// Serves first as a closure and then as a unit. The entries of atoms are indices into the
// planner's atom list; path_records, covered_source_ids and reasons are filled only once the units
// are settled.
struct PathClosure {
    std::vector<uint64_t> atoms;
    std::vector<uint64_t> path_records;
    std::vector<uint32_t> covered_source_ids;
    std::vector<std::string> reasons;
};

std::pair<uint32_t, uint32_t> atoms_range(const std::vector<uint64_t>& ids, const std::vector<PathAtom>& atoms) {
    uint32_t first = kNoPaintOrder;
    uint32_t last = 0;
    for (uint64_t a : ids) {
        first = std::min(first, atoms[a].paint_order_first);
        last = std::max(last, atoms[a].paint_order_last);
    }
    return {first, last};
}

// The free paths of a page that ran over the work bound: one refused unit.
SourceDrawingGroupPlan refused_page_unit(const SourceDrawingCompileInput& input,
                                         const std::vector<uint64_t>& path_records) {
    SourceDrawingGroupPlan plan;
    plan.kind = SourceDrawingUnitKind::kPathDependencyComponent;
    for (uint64_t r : path_records) {
        const auto& ids = input.paint_view->records[r].source_ids;
        plan.source_ids.insert(plan.source_ids.end(), ids.begin(), ids.end());
    }
    // The unit id is made from these ids, so they are normalized before it is computed.
    normalize_source_ids(plan.source_ids);
    plan.blockers = {"path-planning-work-bound-exceeded"};
    plan.unit_id = stable_unit_id(input.page_number, plan.kind, plan.source_ids);
    return plan;
}

}  // namespace

// Expects path_records as ascending indices into the paint view. Problems found on the way do not
// stop the planning: they collect as reasons on atoms and units and end up as blockers of the
// plan, so a refused unit is still returned. Only missing evidence or an empty list gives an empty
// result.
std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_path_units(const SourceDrawingCompileInput& input,
                                                                         const DmlOutputShapeIndex& shapes,
                                                                         const std::vector<uint64_t>& path_records,
                                                                         const SourceDrawingPathClaimCache& claims) {
    std::vector<SourceDrawingGroupPlan> plans;
    if (input.object_index == nullptr || !input.object_index->valid() || input.paint_view == nullptr ||
        input.ownership == nullptr || path_records.empty()) {
        return plans;
    }
    SourceDrawingPlanningWork local;
    SourceDrawingPlanningWork& work = input.work != nullptr ? *input.work : local;
    const PdfPageObjectIndex& index = *input.object_index;
    const SourceDrawingPaintView& snapshot = *input.paint_view;
    const SourcePageOutputOwnershipState& ownership = *input.ownership;
    const detail::RecordMap records = detail::record_map(index);
    const detail::PaintOrderIndex paint_index(index);

    std::vector<GraphEdge> edges;
    // The edges are incomplete after an overrun, so no unit could be trusted to be whole; all
    // paths of the page go into one refused plan.
    if (!build_path_graph(path_records, snapshot, edges, &work)) {
        plans.push_back(refused_page_unit(input, path_records));
        return plans;
    }

    // Ownership atoms: records sharing a source object or named by one output.
    const uint64_t n = snapshot.records.size();
    std::map<FragmentKey, std::vector<uint64_t>> by_fragment;
    for (uint64_t r : path_records) {
        for (const auto& f : snapshot.records[r].source_fragments) by_fragment[key_of(f)].push_back(r);
    }
    for (auto& [k, list] : by_fragment) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    // Returns the requested records that carry at least one of the fragments, sorted and without
    // repeats. Fragments nobody carries are passed over, so the answer can be empty.
    auto paths_for = [&](const std::vector<PathSourceFragmentReference>& fragments) {
        std::vector<uint64_t> found;
        for (const auto& f : fragments) {
            const auto it = by_fragment.find(key_of(f));
            if (it != by_fragment.end()) found.insert(found.end(), it->second.begin(), it->second.end());
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };
    DisjointSet records_set(n, &work);
    std::unordered_map<uint32_t, uint64_t> first_by_source;
    for (uint64_t r : path_records) {
        for (uint32_t id : snapshot.records[r].source_ids) {
            // Each source remembers the first record that named it, and later ones merge with that
            // record. Three records of source 7 need two merges, not three pair tests.
            const auto [it, added] = first_by_source.emplace(id, r);
            if (!added) records_set.merge(r, it->second);
        }
    }
    for (const auto& out : ownership.records) {
        const auto* emitted = detail::exact_emitted_path_fragments(out);
        // An output without an exact list of emitted fragments joins nothing; it is taken up again
        // below, where it counts against the atoms it touches.
        if (emitted == nullptr) continue;
        const auto found = paths_for(*emitted);
        // The loop starts at 1, so an empty or single-entry list merges nothing.
        for (std::size_t i = 1; i < found.size(); ++i) records_set.merge(found[0], found[i]);
    }
    std::vector<PathAtom> atoms;
    std::vector<uint64_t> record_atom(n, UINT64_MAX);
    std::map<uint64_t, uint64_t> atom_of_root;
    for (uint64_t r : path_records) {
        const uint64_t root = records_set.find(r);
        // The new index is taken before the atom is appended, so it names the element added on the
        // next line. The order of path_records fixes the numbering.
        const auto [it, added] = atom_of_root.emplace(root, atoms.size());
        if (added) atoms.emplace_back();
        PathAtom& atom = atoms[it->second];
        const auto& rec = snapshot.records[r];
        atom.path_records.push_back(r);
        atom.source_ids.insert(atom.source_ids.end(), rec.source_ids.begin(), rec.source_ids.end());
        atom.paint_order_first = std::min(atom.paint_order_first, rec.min_paint_order);
        atom.paint_order_last = std::max(atom.paint_order_last, rec.max_paint_order);
        for (auto b : rec.blockers) atom.reasons.emplace_back(source_path_paint_blocker_to_string(b));
        record_atom[r] = it->second;
    }
    // What each output says about the atoms.
    for (const auto& out : ownership.records) {
        const auto* emitted = detail::exact_emitted_path_fragments(out);
        if (emitted == nullptr) {
            if (out.source_fragments.empty()) continue;
            // With no exact emission the source fragments show only which atoms may be concerned.
            // Each touched atom gets the token and a refusal, once per output, whatever number of
            // its records was hit.
            std::set<uint64_t> touched;
            for (uint64_t r : paths_for(out.source_fragments)) touched.insert(record_atom[r]);
            for (uint64_t a : touched) {
                atoms[a].output_tokens.push_back(out.token);
                atoms[a].reasons.emplace_back("output-path-emission-unproven");
                if (!out.complete) atoms[a].reasons.emplace_back("output-ownership-incomplete");
            }
            continue;
        }
        const auto found = paths_for(*emitted);
        if (found.empty()) continue;
        // Any found record would do, since the pass above merged all records of this output into
        // one atom.
        PathAtom& atom = atoms[record_atom[found.front()]];
        atom.output_tokens.push_back(out.token);
        if (!out.complete) atom.reasons.emplace_back("output-ownership-incomplete");
        std::vector<PathSourceFragmentReference> carried;
        for (uint64_t r : found) {
            const auto& f = snapshot.records[r].source_fragments;
            carried.insert(carried.end(), f.begin(), f.end());
        }
        // The records must carry exactly what the output emits. If it emits fragments A and B but
        // the records carry A, B and C, the output cuts through the atom and the atom is refused.
        if (!detail::fragment_sets_equal(carried, *emitted))
            atom.reasons.emplace_back("output-token-crosses-natural-unit");
        for (const auto& p : out.path_shape_partitions) {
            if (!p.exact) {
                atom.reasons.emplace_back("output-partition-incomplete");
                break;
            }
        }
    }
    std::unordered_map<uint32_t, uint64_t> source_atom;
    for (uint64_t a = 0; a < atoms.size(); ++a) {
        PathAtom& atom = atoms[a];
        normalize_source_ids(atom.source_ids);
        // An atom that no output draws has nothing to be replaced, so it counts as unproven.
        if (atom.output_tokens.empty()) {
            atom.reasons.emplace_back("output-token-missing");
        } else {
            std::sort(atom.output_tokens.begin(), atom.output_tokens.end());
            atom.output_tokens.erase(std::unique(atom.output_tokens.begin(), atom.output_tokens.end()),
                                     atom.output_tokens.end());
        }
        detail::normalize_strings(atom.reasons);
        atom.proven = atom.reasons.empty();
        for (uint32_t id : atom.source_ids) {
            // The merge by source should leave each id with one atom; a failed insertion shows
            // that a second atom claims it and withdraws the proof. The map is used again below to
            // recognise paths that belong to an atom.
            if (!source_atom.emplace(id, a).second) {
                atom.proven = false;
                atom.reasons.emplace_back("source-shared-between-atoms");
            }
        }
        detail::normalize_strings(atom.reasons);
    }

    // Closures: atoms joined by dependent edges, then by touching paint ranges.
    DisjointSet atom_set(atoms.size(), &work);
    for (const auto& e : edges) {
        // Only dependent edges join closures. Unknown relations are left to the paint ranges here
        // and to the raster closures later.
        if (e.dependent) atom_set.merge(record_atom[e.first_record], record_atom[e.second_record]);
    }
    std::map<uint64_t, PathClosure> by_root;
    for (uint64_t a = 0; a < atoms.size(); ++a) by_root[atom_set.find(a)].atoms.push_back(a);
    std::vector<PathClosure> closures;
    closures.reserve(by_root.size());
    for (auto& [root, c] : by_root) closures.push_back(std::move(c));
    // The sweep below compares each closure only with the end of the last unit, which is right
    // only if closures arrive by rising start.
    std::sort(closures.begin(), closures.end(), [&](const PathClosure& a, const PathClosure& b) {
        return atoms_range(a.atoms, atoms) < atoms_range(b.atoms, atoms);
    });
    std::vector<PathClosure> units;
    uint32_t last_end = 0;
    for (auto& c : closures) {
        const auto [first, last] = atoms_range(c.atoms, atoms);
        // Ranges of 3 to 8, 6 to 10 and 12 to 15 give two units, 3 to 10 and 12 to 15. A common
        // order such as 8 also joins, while 3 to 8 and 9 to 10 stay apart because 8 is below 9.
        if (units.empty() || last_end < first) {
            units.push_back(std::move(c));
            last_end = last;
        } else {
            auto& u = units.back().atoms;
            u.insert(u.end(), c.atoms.begin(), c.atoms.end());
            std::sort(u.begin(), u.end());
            u.erase(std::unique(u.begin(), u.end()), u.end());
            // A nested range must not pull the end back: after 3 to 20, a closure at 5 to 6 leaves
            // it at 20.
            last_end = std::max(last_end, last);
        }
    }

    for (PathClosure& unit : units) {
        const auto [first, last] = atoms_range(unit.atoms, atoms);
        const PathAtom& lead = atoms[unit.atoms.front()];
        uint32_t scope = 0;
        // The first atom sets the form scope for the whole unit, with 0 for no form. Without
        // sources, or with sources in different forms, there is no single scope to compare with.
        bool ambiguous = lead.source_ids.empty();
        for (std::size_t i = 0; i < lead.source_ids.size(); ++i) {
            const uint32_t f = detail::top_level_form_ancestor(lead.source_ids[i], records);
            if (i == 0) scope = f;
            if (f != scope) ambiguous = true;
        }
        if (ambiguous) unit.reasons.emplace_back("closure-form-scope-ambiguous");
        for (uint64_t a : unit.atoms) {
            const PathAtom& atom = atoms[a];
            unit.path_records.insert(unit.path_records.end(), atom.path_records.begin(), atom.path_records.end());
            if (!atom.proven) unit.reasons.emplace_back("closure-atom-incomplete");
            for (const auto& r : atom.reasons) unit.reasons.push_back("closure-atom-" + r);
            // An atom without sources cannot show that it lies in the scope, so it counts as
            // crossing.
            bool crossing = atom.source_ids.empty();
            for (uint32_t id : atom.source_ids) {
                if (detail::top_level_form_ancestor(id, records) != scope) crossing = true;
            }
            if (crossing) unit.reasons.emplace_back("closure-form-scope-crossing");
        }
        // The unit will occupy one stretch of the paint order, so every source object in that
        // stretch has to be accounted for. Text and non-path graphics are barriers, and a path
        // passes only if it belongs to an atom or paints nothing.
        paint_index.for_each_in(first, last, &work, [&](const base::PdfSourceObjectRecord& r) {
            if (r.type == PdfSourceObjectType::kText) {
                unit.reasons.emplace_back("closure-text-barrier");
            } else if (r.type == PdfSourceObjectType::kPath) {
                if (source_atom.count(r.source_id) != 0) return;
                auto listed = [&](const std::vector<uint32_t>& ids) {
                    return std::binary_search(ids.begin(), ids.end(), r.source_id);
                };
                if (listed(snapshot.empty_paint_source_ids) || listed(snapshot.clipped_out_source_ids)) {
                    // A path that paints nothing does no harm inside the range. It is recorded as
                    // covered by the unit, so it is not left without a place.
                    unit.covered_source_ids.push_back(r.source_id);
                } else {
                    unit.reasons.emplace_back("closure-path-atom-missing");
                }
            } else {
                unit.reasons.emplace_back("closure-graphic-barrier");
            }
        });
        std::sort(unit.path_records.begin(), unit.path_records.end());
        unit.path_records.erase(std::unique(unit.path_records.begin(), unit.path_records.end()),
                                unit.path_records.end());
        normalize_source_ids(unit.covered_source_ids);
        detail::normalize_strings(unit.reasons);
    }

    // Each unit sees only the edges between its own records.
    std::vector<std::vector<std::size_t>> edges_of(n);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        edges_of[edges[k].first_record].push_back(k);
        edges_of[edges[k].second_record].push_back(k);
    }
    plans.reserve(units.size());
    for (PathClosure& unit : units) {
        std::vector<std::size_t> unit_edge_ids;
        for (uint64_t r : unit.path_records) {
            for (std::size_t k : edges_of[r]) {
                ++work.search_steps;
                const GraphEdge& e = edges[k];
                if (std::binary_search(unit.path_records.begin(), unit.path_records.end(), e.first_record) &&
                    std::binary_search(unit.path_records.begin(), unit.path_records.end(), e.second_record)) {
                    unit_edge_ids.push_back(k);
                }
            }
        }
        std::sort(unit_edge_ids.begin(), unit_edge_ids.end());
        // An edge inside the unit is found from both of its ends. Sorting the indices also
        // restores the order build_path_graph gave the edges.
        unit_edge_ids.erase(std::unique(unit_edge_ids.begin(), unit_edge_ids.end()), unit_edge_ids.end());
        std::vector<GraphEdge> unit_edges_list;
        unit_edges_list.reserve(unit_edge_ids.size());
        for (std::size_t k : unit_edge_ids) unit_edges_list.push_back(edges[k]);
        SourceDrawingGroupPlan plan;
        plan.blockers = std::move(unit.reasons);
        plan.covered_source_ids = std::move(unit.covered_source_ids);
        plan.kind = unit.path_records.size() == 1 ? SourceDrawingUnitKind::kSinglePathSource
                                                  : SourceDrawingUnitKind::kPathDependencyComponent;
        // An empty result, whether nothing qualified or the budget ran out, is no refusal: all
        // paths of the unit then go on as editable children.
        std::vector<SourceDrawingChildPlan> rasters =
            raster_candidate_components(unit.path_records, unit_edges_list, snapshot, ownership, index, claims, &work);
        uint64_t counter = 0;
        std::vector<uint64_t> covered;
        for (auto& child : rasters) {
            // The children are numbered anew from 0, and the same counter is handed on to the
            // editable children after them.
            child.child_id = "raster-component-" + std::to_string(counter++);
            covered.insert(covered.end(), child.path_records.begin(), child.path_records.end());
            plan.children.push_back(std::move(child));
        }
        // The covered records are sorted and passed on so that paths already in a raster can be
        // told from those still to be placed.
        std::sort(covered.begin(), covered.end());
        covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
        append_editable_output_shape_children(unit.path_records, covered, snapshot, ownership, claims, plan.children,
                                              counter);
        coalesce_editable_children_in_output_order(plan.children, snapshot, shapes);
        finalize_group(plan, index, ownership, &paint_index, &work);
        // Nothing in this function sets plan.source_ids before finalize_group, so the id must be
        // computed after that call.
        plan.unit_id = stable_unit_id(input.page_number, plan.kind, plan.source_ids);
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace quarnel::conversion::docx
