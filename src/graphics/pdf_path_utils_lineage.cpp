// Source lineage of page paths, overlap groups, fragment numbering and dotted lines.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "graphics/pdf_path.h"
#include "graphics/pdf_path_utils.h"
#include "model/safe_sort.h"

namespace quarnel::base {

using olvan::common::kSegmentHorizontal;
using olvan::common::kSegmentVertical;
using olvan::common::kShapeDottedLine;
using olvan::common::kShapeLine;
using olvan::common::Rect;

namespace {

// A composite path can still carry a nonzero source_id, because combine_source_provenance leaves
// it in place when it can't record a merge. The id alone therefore proves nothing, and both tests
// are needed.
bool own_source_counts(const PathObject& p) { return p.source_id != 0 && !p.is_composite; }

// Indices count from 0, so 2 of 3 is valid and 3 of 3 is not. A count of 0 marks a path without a
// number.
bool own_fragment_valid(const PathObject& p) {
    return own_source_counts(p) && p.fragment_count != 0 && p.fragment_index < p.fragment_count;
}

void sort_unique(std::vector<uint32_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ledger
// ---------------------------------------------------------------------------------------------

uint32_t PathSourceLineageLedger::append_merge(uint32_t ls, uint32_t ll, uint32_t rs, uint32_t rl) {
    // Each side names either a raw source or an earlier lineage entry, not both and not neither.
    // The bound is checked before the new entry is appended, so an entry can only point at smaller
    // ids; resolve_source_ids depends on that.
    const auto side_ok = [this](uint32_t s, uint32_t l) {
        if ((s == 0) == (l == 0)) return false;  // exactly one of them
        return l == 0 || l <= entries_.size();
    };
    // A refused merge returns 0 and leaves the ledger unchanged, so the caller can fall back.
    if (!side_ok(ls, ll) || !side_ok(rs, rl)) return 0;
    if (entries_.size() >= limit_) return 0;
    entries_.push_back(PathSourceLineageEntry{ls, ll, rs, rl, {}, {}});
    // The id is the size after the append: the first entry is 1, and 0 stays free to mean no
    // lineage.
    return static_cast<uint32_t>(entries_.size());
}

const PathSourceLineageEntry* PathSourceLineageLedger::find(uint32_t lineage_id) const {
    // Ids start at 1, so id 1 is entries_[0]. Zero and ids past the end give null.
    if (lineage_id == 0 || lineage_id > entries_.size()) return nullptr;
    return &entries_[lineage_id - 1];
}

// Walks the merge tree down to its raw sources with an explicit stack instead of recursion. With
// entry 1 merging sources 5 and 3, and entry 2 merging lineage 1 with source 5, id 2 resolves to
// {3, 5}.
std::vector<uint32_t> PathSourceLineageLedger::resolve_source_ids(uint32_t lineage_id) const {
    std::vector<uint32_t> result;
    if (lineage_id == 0) return result;
    std::vector<uint32_t> stack{lineage_id};
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        const PathSourceLineageEntry* e = find(id);
        // An unknown id discards what was gathered so far: callers get the full set or an empty
        // one, not a partial list.
        if (e == nullptr) return {};
        // Finalized entries store their flattened sources and have zero in the four side fields,
        // so the walk must stop here and not read the sides.
        if (!e->source_ids.empty()) {
            result.insert(result.end(), e->source_ids.begin(), e->source_ids.end());
            continue;
        }
        for (const auto& [s, l] :
             {std::pair{e->left_source_id, e->left_lineage_id}, std::pair{e->right_source_id, e->right_lineage_id}}) {
            if (s != 0) {
                result.push_back(s);
            } else if (l != 0 && l < id) {  // entries refer only to earlier ones
                stack.push_back(l);
            } else {
                return {};
            }
        }
    }
    // One source can be reached through several branches. Callers rely on ascending, distinct ids:
    // finalize_fragments compares by position and finalize_semantic_fragment_ids counts each path
    // once per source.
    sort_unique(result);
    return result;
}

// Appends a new entry that holds the flattened sources and one fragment reference for each,
// leaving the merge entry as it was. Returns the new id, or 0 without touching the ledger when the
// references don't match the sources exactly or the limit is reached.
uint32_t PathSourceLineageLedger::finalize_fragments(uint32_t lineage_id,
                                                     std::vector<PathSourceFragmentReference> fragments) {
    const std::vector<uint32_t> ids = resolve_source_ids(lineage_id);
    if (ids.empty() || fragments.size() != ids.size()) return 0;
    // Sorting by source id lines the references up with ids, which is already ascending, so the
    // order in which the caller passes them doesn't matter.
    std::sort(fragments.begin(), fragments.end(),
              [](const auto& a, const auto& b) { return a.source_id < b.source_id; });
    for (size_t i = 0; i < fragments.size(); ++i) {
        // Since ids holds no duplicates, comparing position by position also rejects a source that
        // is referenced twice or left out.
        if (!fragments[i].valid() || fragments[i].source_id != ids[i]) return 0;
    }
    if (entries_.size() >= limit_) return 0;
    entries_.push_back(PathSourceLineageEntry{0, 0, 0, 0, ids, std::move(fragments)});
    return static_cast<uint32_t>(entries_.size());
}

void PathSourceLineageLedger::record_dropped_sources(const std::vector<uint32_t>& source_ids,
                                                     PathSourceDropReason reason) {
    for (uint32_t id : source_ids) {
        // Zero ids are skipped, while repeated ids each get their own event.
        if (id != 0) drop_events_.push_back(PathSourceDropEvent{id, reason});
    }
}

// ---------------------------------------------------------------------------------------------
// Provenance
// ---------------------------------------------------------------------------------------------

std::vector<uint32_t> PDFPathUtils::source_object_ids(const PathObject& path, const PathSourceLineageLedger* ledger) {
    // Lineage takes precedence over the path's own id. Without a ledger it can't be resolved, so
    // the path's own id is tried, which yields nothing for a composite.
    if (path.lineage_id != 0 && ledger != nullptr) return ledger->resolve_source_ids(path.lineage_id);
    if (own_source_counts(path)) return {path.source_id};
    return {};
}

std::vector<PathSourceFragmentReference> PDFPathUtils::source_fragments(const PathObject& path,
                                                                        const PathSourceLineageLedger* ledger) {
    if (path.lineage_id != 0 && ledger != nullptr) {
        const PathSourceLineageEntry* e = ledger->find(path.lineage_id);
        // Entries made by append_merge carry no fragments, so a merged path gives an empty list
        // until finalize_semantic_fragment_ids has run.
        return e ? e->fragments : std::vector<PathSourceFragmentReference>{};
    }
    if (own_fragment_valid(path))
        return {PathSourceFragmentReference{path.source_id, path.fragment_index, path.fragment_count}};
    return {};
}

// Folds the origin of absorbed into target and returns whether it could be kept. Two numbered
// pieces of one source stay a plain fragment, and other pairs become a ledger entry. When neither
// works, the sources of both sides go to lost_sources and target ends as a composite without
// lineage. Only origin and paint order change here; geometry is left to the caller.
bool PDFPathUtils::combine_source_provenance(PathObject& target, const PathObject& absorbed,
                                             PathSourceLineageLedger* ledger,
                                             std::unordered_set<unsigned>* lost_sources) {
    // The merged range is known only if both ranges are. One unknown side makes the result
    // unknown, since the other side's numbers alone would not cover both paths.
    if (target.has_paint_order != 0 && absorbed.has_paint_order != 0 && target.min_paint_order != -1 &&
        target.max_paint_order != -1 && absorbed.min_paint_order != -1 && absorbed.max_paint_order != -1) {
        target.min_paint_order = std::min(target.min_paint_order, absorbed.min_paint_order);
        target.max_paint_order = std::max(target.max_paint_order, absorbed.max_paint_order);
    } else {
        target.min_paint_order = target.max_paint_order = -1;
        target.has_paint_order = 0;
    }
    if (own_fragment_valid(target) && own_fragment_valid(absorbed) && target.source_id == absorbed.source_id &&
        target.lineage_id == 0 && absorbed.lineage_id == 0) {
        // Merging 1 of 4 with 2 of 4 gives 1 of 4. The remaining siblings keep their numbers, so
        // the sequence has a gap until the fragments are numbered again.
        target.fragment_index = std::min(target.fragment_index, absorbed.fragment_index);
        target.fragment_count = std::max(target.fragment_count, absorbed.fragment_count);
        return true;
    }
    if (ledger != nullptr) {
        const uint32_t id =
            ledger->append_merge(target.source_id, target.lineage_id, absorbed.source_id, absorbed.lineage_id);
        if (id != 0) {
            // The raw id has to be cleared once a lineage is set: append_merge refuses a side that
            // has both, so the next merge into this path would fail.
            target.source_id = 0;
            target.fragment_index = target.fragment_count = 0;
            target.lineage_id = id;
            target.is_composite = true;
            return true;
        }
    }
    if (lost_sources != nullptr) {
        // The ids must be read before the fields below are reset, because source_object_ids
        // depends on lineage_id and is_composite.
        std::vector<uint32_t> ids = source_object_ids(target, ledger);
        const std::vector<uint32_t> more = source_object_ids(absorbed, ledger);
        ids.insert(ids.end(), more.begin(), more.end());
        sort_unique(ids);
        lost_sources->insert(ids.begin(), ids.end());
    }
    target.fragment_index = target.fragment_count = 0;
    target.lineage_id = 0;
    target.is_composite = true;
    return false;
}

// Withdraws the origin of each path that shares at least one source with lost_sources. For a path
// merged from sources 4 and 9, losing 9 alone is enough to drop its whole lineage. The source_id
// field stays, but is_composite stops it from counting.
void PDFPathUtils::invalidate_source_provenance(PathComponents& components,
                                                const std::unordered_set<unsigned>& lost_sources,
                                                const PathSourceLineageLedger* ledger) {
    for (auto* list : {&components.shapes, &components.line_segments}) {
        for (PathObject& p : *list) {
            const auto ids = source_object_ids(p, ledger);
            const bool hit =
                std::any_of(ids.begin(), ids.end(), [&](uint32_t id) { return lost_sources.count(id) != 0; });
            if (!hit) continue;
            p.fragment_index = p.fragment_count = 0;
            p.lineage_id = 0;
            p.is_composite = true;
        }
    }
}

namespace {

// Gathers fragment claims per source and judges them in finish. The counts map keeps the distinct
// fragment totals claimed for a source, so disagreeing paths show up as a set with more than one
// value.
struct SummaryBuilder {
    std::map<uint32_t, PathSourceFragmentSummary> summaries;
    std::map<uint32_t, std::set<uint32_t>> counts;
    std::map<uint32_t, bool> duplicate;

    // Creates the summary on first use, so a source can be marked inconsistent without any path
    // being counted for it.
    PathSourceFragmentSummary& at(uint32_t id) {
        auto& s = summaries[id];
        s.source_id = id;
        return s;
    }
    void add(uint32_t id, uint32_t index, uint32_t count, bool invalid) {
        auto& s = at(id);
        ++s.path_count;
        s.fragment_indices.push_back(index);
        counts[id].insert(count);
        if (invalid) s.inconsistent = true;
    }
    // Settles each source once all claims are in. Indices 0, 1 and 2 of 3 are complete; 0 and 2 of
    // 3 are consistent but incomplete. The map is moved out, so a builder serves for one result.
    std::map<uint32_t, PathSourceFragmentSummary> finish() {
        for (auto& [id, s] : summaries) {
            std::sort(s.fragment_indices.begin(), s.fragment_indices.end());
            const size_t before = s.fragment_indices.size();
            s.fragment_indices.erase(std::unique(s.fragment_indices.begin(), s.fragment_indices.end()),
                                     s.fragment_indices.end());
            // If removing duplicates shortened the list, two paths claimed the same fragment.
            if (s.fragment_indices.size() != before) s.inconsistent = true;
            const auto& c = counts[id];
            // The total is accepted only when all claims agree on one nonzero value. A source that
            // was only marked through at has an empty set here and stays inconsistent.
            if (c.size() == 1 && *c.begin() != 0) {
                s.fragment_count = *c.begin();
            } else {
                s.inconsistent = true;
            }
            bool sequence = s.fragment_indices.size() == s.fragment_count;
            for (size_t i = 0; sequence && i < s.fragment_indices.size(); ++i) {
                // After sorting, index i must sit at position i, which shows that numbering starts
                // at 0 and has no holes.
                sequence = s.fragment_indices[i] == i;
            }
            s.complete = !s.inconsistent && s.source_id != 0 && sequence && s.path_count == s.fragment_count;
        }
        return std::move(summaries);
    }
};

}  // namespace

// Works from the paths' own fields alone. Composites and unnumbered paths are added under whatever
// source_id they hold and make that entry inconsistent; the entry for id 0 can't become complete.
std::map<uint32_t, PathSourceFragmentSummary> PDFPathUtils::summarize_source_fragments(
    const PathComponents& components) {
    SummaryBuilder b;
    for (const auto* list : {&components.shapes, &components.line_segments}) {
        for (const PathObject& p : *list)
            b.add(p.source_id, p.fragment_index, p.fragment_count, !own_fragment_valid(p));
    }
    return b.finish();
}

// Reads origins through the ledger, so a path merged from several sources counts once under each
// of them.
std::map<uint32_t, PathSourceFragmentSummary> PDFPathUtils::summarize_source_fragments(
    const PathComponents& components, const PathSourceLineageLedger& ledger) {
    SummaryBuilder b;
    for (const auto* list : {&components.shapes, &components.line_segments}) {
        for (const PathObject& p : *list) {
            const auto refs = source_fragments(p, &ledger);
            if (refs.empty()) {
                // The sources are known but their fragment numbers are not. Marking them keeps
                // finish from reporting such a source as complete on the strength of its other
                // paths.
                for (uint32_t id : source_object_ids(p, &ledger)) b.at(id).inconsistent = true;
                continue;
            }
            for (const auto& r : refs) b.add(r.source_id, r.fragment_index, r.fragment_count, !r.valid());
        }
    }
    return b.finish();
}

// ---------------------------------------------------------------------------------------------
// Fragment numbering
// ---------------------------------------------------------------------------------------------

void PDFPathUtils::assign_semantic_fragment_ids(std::vector<PathObject>& paths) {
    // The stored pointers refer to elements of paths, so the vector must not grow or be reordered
    // before the numbering loop is done.
    std::map<uint32_t, std::vector<PathObject*>> by_source;
    for (PathObject& p : paths) {
        if (!own_source_counts(p)) {
            // Clearing stale numbers makes own_fragment_valid fail for paths without a usable
            // source.
            p.fragment_index = p.fragment_count = 0;
            continue;
        }
        by_source[p.source_id].push_back(&p);
    }
    for (auto& [id, list] : by_source) {
        for (size_t k = 0; k < list.size(); ++k) {
            // Numbers follow list order: sources 7, 9, 7 become 0 of 2, 0 of 1 and 1 of 2.
            list[k]->fragment_index = static_cast<uint32_t>(k);
            list[k]->fragment_count = static_cast<uint32_t>(list.size());
        }
    }
}

// Numbers shapes and line segments in one sequence, shapes first. A source that produced one shape
// and two segments gets 0 of 3 for the shape, then 1 and 2 of 3 for the segments.
void PDFPathUtils::assign_semantic_fragment_ids(PathComponents& components) {
    std::map<uint32_t, std::vector<PathObject*>> by_source;
    for (auto* list : {&components.shapes, &components.line_segments}) {
        for (PathObject& p : *list) {
            if (!own_source_counts(p)) {
                p.fragment_index = p.fragment_count = 0;
                continue;
            }
            by_source[p.source_id].push_back(&p);
        }
    }
    for (auto& [id, list] : by_source) {
        for (size_t k = 0; k < list.size(); ++k) {
            list[k]->fragment_index = static_cast<uint32_t>(k);
            list[k]->fragment_count = static_cast<uint32_t>(list.size());
        }
    }
}

// Gives every path its final fragment numbers, including merged paths, which hold one number per
// source. Take path A from source 4 and path B merged from 4 and 9: A becomes 0 of 2, and B refers
// to 4 as 1 of 2 and to 9 as 0 of 1.
void PDFPathUtils::finalize_semantic_fragment_ids(PathComponents& components, PathSourceLineageLedger& ledger) {
    std::vector<PathObject*> all;
    for (auto* list : {&components.shapes, &components.line_segments}) {
        for (PathObject& p : *list) all.push_back(&p);
    }
    std::vector<std::vector<uint32_t>> ids(all.size());
    // The totals need a full pass of their own, because even the first fragment of a source must
    // state how many there are.
    std::map<uint32_t, uint32_t> total;
    for (size_t i = 0; i < all.size(); ++i) {
        const PathObject& p = *all[i];
        if (p.lineage_id != 0) {
            ids[i] = ledger.resolve_source_ids(p.lineage_id);
        } else if (own_source_counts(p)) {
            ids[i] = {p.source_id};
        }
        for (uint32_t id : ids[i]) ++total[id];
    }
    // Hands out the next free index per source. Both passes visit the paths in the same order with
    // the same ids, so the indices run from 0 to total minus 1.
    std::map<uint32_t, uint32_t> next;
    for (size_t i = 0; i < all.size(); ++i) {
        PathObject& p = *all[i];
        // No origin could be resolved, so the path is left as a composite without lineage or
        // numbers.
        if (ids[i].empty()) {
            p.fragment_index = p.fragment_count = 0;
            p.lineage_id = 0;
            p.is_composite = true;
        } else if (ids[i].size() == 1 && p.lineage_id == 0) {
            const uint32_t id = ids[i][0];
            p.source_id = id;
            p.fragment_index = next[id]++;
            p.fragment_count = total[id];
            p.is_composite = false;
        } else {
            std::vector<PathSourceFragmentReference> refs;
            // References are built from the resolved ids, one per source, which is the match
            // finalize_fragments demands.
            for (uint32_t id : ids[i]) refs.push_back(PathSourceFragmentReference{id, next[id]++, total[id]});
            const uint32_t created = ledger.finalize_fragments(p.lineage_id, std::move(refs));
            // source_id is cleared only when the new entry exists, keeping to one of the two ids.
            // If finalizing fails, for example at the ledger's limit, lineage_id becomes 0 and the
            // path remains a composite.
            if (created != 0) p.source_id = 0;
            p.fragment_index = p.fragment_count = 0;
            p.lineage_id = created;
            p.is_composite = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------------------------

PathGroup PDFPathUtils::setup_path_group(const std::vector<PathObject>& paths) {
    // An empty input gives a default group. The paint order is taken from the first path, so
    // callers must pass the paths already in layer order.
    PathGroup group;
    if (paths.empty()) return group;
    group.paths = paths;
    group.paint_order = paths.front().object_index;
    Rect box;
    for (const auto& p : paths) box.union_rect(p.bounds, true);
    // Leaves a margin of 1 on each side: a box from 10 to 20 becomes 9 to 21.
    group.bounds = Rect{box.left - 1.0f, box.top - 1.0f, box.right + 1.0f, box.bottom + 1.0f};
    return group;
}

// Groups paths whose boxes lie within about 2 units of each other, directly or through a chain of
// neighbours, then cuts each group where its paint keys jump. A sweep from left to right avoids
// testing every pair.
std::vector<PathGroup> PDFPathUtils::merge_path_groups(const std::vector<PathObject>& paths, float page_area) {
    const int n = static_cast<int>(paths.size());
    UnionFind sets(paths.size());
    auto join = [&](int a, int b) {
        const Rect& ra = paths[static_cast<size_t>(a)].bounds;
        const Rect& rb = paths[static_cast<size_t>(b)].bounds;
        const Rect widened{rb.left - 2.0f, rb.top - 2.0f, rb.right + 2.0f, rb.bottom + 2.0f};
        if (ra.intersect(widened, 0.0f)) sets.join(a, b);
    };
    std::vector<int> swept, irregular;
    for (int i = 0; i < n; ++i) {
        const Rect& b = paths[static_cast<size_t>(i)].bounds;
        const float area = (b.right - b.left) * (b.bottom - b.top);
        // A path covering more than half the page, such as a backdrop, would pull nearly
        // everything into one group. It is only kept out of the joining and still gets a group of
        // its own below.
        if (area > page_area / 2.0f) continue;
        // Inverted or non-finite horizontal extents would upset the sort and the early stop, so
        // these boxes are compared with every candidate instead.
        if (b.right >= b.left && std::isfinite(b.left) && std::isfinite(b.right)) {
            swept.push_back(i);
        } else {
            irregular.push_back(i);
        }
    }
    olvan::common::safe_stable_sort(swept.begin(), swept.end(), [&](int a, int b) {
        return paths[static_cast<size_t>(a)].bounds.left < paths[static_cast<size_t>(b)].bounds.left;
    });
    for (size_t k = 0; k < swept.size(); ++k) {
        const float limit = paths[static_cast<size_t>(swept[k])].bounds.right + 2.0f;
        for (size_t m = k + 1; m < swept.size(); ++m) {
            // The boxes are sorted by left edge, so once one starts beyond the limit all later
            // ones do too. With a right edge of 50 the scan stops at the first left edge above 52.
            // The 2 must match the widening in join, or pairs that belong together would be
            // skipped.
            if (paths[static_cast<size_t>(swept[m])].bounds.left > limit) break;
            join(swept[k], swept[m]);
        }
    }
    for (int a : irregular) {
        for (int b : swept) join(a, b);
    }
    for (size_t k = 0; k < irregular.size(); ++k) {
        for (size_t m = k + 1; m < irregular.size(); ++m) join(irregular[k], irregular[m]);
    }
    // Sets ordered by their smallest member, members ascending.
    std::map<int, std::vector<int>> by_root;
    std::vector<int> order;
    for (int i = 0; i < n; ++i) {
        const int root = sets.find(i);
        auto [it, inserted] = by_root.try_emplace(root);
        if (inserted) order.push_back(root);
        it->second.push_back(i);
    }
    std::vector<PathGroup> groups;
    for (int root : order) {
        std::vector<PathObject> members;
        for (int i : by_root[root]) members.push_back(paths[static_cast<size_t>(i)]);
        // Both the gap test below and setup_path_group need the members in layer order.
        stable_sort_paths_by_layer(members);
        std::vector<PathObject> run;
        for (auto& p : members) {
            if (!run.empty()) {
                const uint32_t prev = paint_key(run.back());
                // Keys 7 and 8 stay in one run, while 7 and 9 differ by 2 and start a new group,
                // as the key between them belongs to no member of this set. The signed difference
                // keeps a falling key from cutting.
                const int32_t diff = static_cast<int32_t>(paint_key(p) - prev);
                // A previous key of 0xFFFFFFFF is excluded because the subtraction wraps: followed
                // by key 1, it would give 2 and cut the run.
                if (prev != 0xFFFFFFFFu && diff >= 2) {
                    groups.push_back(setup_path_group(run));
                    run.clear();
                }
            }
            run.push_back(std::move(p));
        }
        if (!run.empty()) groups.push_back(setup_path_group(run));
    }
    // The stable sort keeps groups of equal paint order in the order in which they were built.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PathGroup& a, const PathGroup& b) { return a.paint_order < b.paint_order; });
    return groups;
}

std::vector<PathGroup> PDFPathUtils::get_path_groups_for_page(const PathComponents& components, float page_area) {
    std::vector<PathObject> working;
    for (const auto* list : {&components.shapes, &components.line_segments}) {
        for (const auto& p : *list) {
            // Paths with an empty clip are left out before grouping, so they can't bridge two
            // separate groups or enlarge a box.
            if (p.clip_state != olvan::common::kClipEmpty) working.push_back(p);
        }
    }
    if (working.empty()) return {};
    std::vector<PathGroup> groups = merge_path_groups(working, page_area);
    for (auto& g : groups) stable_sort_paths_by_layer(g.paths);
    return groups;
}

// ---------------------------------------------------------------------------------------------
// Dotted lines
// ---------------------------------------------------------------------------------------------

std::vector<PathObject> PDFPathUtils::compose_dotted_line_segments(const std::vector<PathObject>& dashes, bool vertical,
                                                                   std::unordered_set<unsigned>* lost_sources,
                                                                   PathSourceLineageLedger* ledger) {
    const auto wanted = vertical ? kSegmentVertical : kSegmentHorizontal;
    std::vector<PathObject> out;
    PathObject current;
    float prev_end = -1.0f;
    auto start_of = [vertical](const PathObject& p) { return vertical ? p.bounds.top : p.bounds.left; };
    auto end_of = [vertical](const PathObject& p) { return vertical ? p.bounds.bottom : p.bounds.right; };
    // Having no commands is the sign that no run is open, so current must be reset after the move.
    auto emit = [&]() {
        if (!current.commands.empty()) out.push_back(std::move(current));
        current = PathObject{};
    };
    for (const PathObject& p : dashes) {
        const bool dash = p.shape_type == kShapeLine && PDFPath::get_line_segment_type(p) == wanted &&
                          p.commands.size() >= 2 && PDFPath::get_line_length_for_line_segment(p) <= 3.0f;
        if (!dash) {
            emit();
            out.push_back(p);
            prev_end = -1.0f;
            continue;
        }
        if (current.commands.empty()) {
            current = p;
        } else if (current.is_same_properties(p) && std::fabs(start_of(p) - prev_end) <= 3.0f) {
            combine_source_provenance(current, p, ledger, lost_sources);
            // Set only on the second dash, so a run of one keeps its plain line type.
            current.shape_type = kShapeDottedLine;
            // The joined line takes the later of the two paint keys, so it is ordered with its
            // last painted dash.
            current.object_index = static_cast<int32_t>(std::max(paint_key(current), paint_key(p)));
            current.bounds.union_rect(p.bounds);
            current.commands.insert(current.commands.end(), p.commands.begin(), p.commands.end());
        } else {
            emit();
            current = p;
        }
        prev_end = end_of(p);
    }
    // Closes the run still open when the input ends; without it the last line would be lost.
    emit();
    return out;
}

// Replaces long rows and columns of tiny segments with dotted lines. Segments up to 3 long are
// bucketed by position, sorted and joined. The list comes back reordered: other paths first, then
// columns, then rows.
void PDFPathUtils::recompose_paths_for_secondary_path(std::vector<PathObject>& paths,
                                                      std::unordered_set<unsigned>* lost_sources,
                                                      PathSourceLineageLedger* ledger) {
    std::vector<PathObject> kept, candidates;
    for (auto& p : paths) {
        const float len = PDFPath::get_line_length_for_line_segment(p);
        // Negative or NaN lengths fail this test, so such paths are kept as they are.
        if (len >= 0.0f && len <= 3.0f) {
            candidates.push_back(std::move(p));
        } else {
            kept.push_back(std::move(p));
        }
    }
    // Positions are floored to whole units: 10.2 and 10.9 share bucket 10, while 11.0 falls into
    // 11. Clamping comes before the cast because converting a float outside the int32 range is
    // undefined; the bound is the largest float below 2^31.
    auto bucket_key = [](float v) {
        if (!std::isfinite(v)) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(std::floor(std::clamp(v, -2147483520.0f, 2147483520.0f)));
    };
    std::map<int32_t, std::vector<PathObject>> columns, rows;
    for (auto& p : candidates) {
        const auto t = PDFPath::get_line_segment_type(p);
        if (t == kSegmentVertical) {
            columns[bucket_key(p.bounds.left)].push_back(std::move(p));
        } else if (t == kSegmentHorizontal) {
            rows[bucket_key(p.bounds.top)].push_back(std::move(p));
        } else {
            kept.push_back(std::move(p));
        }
    }
    auto flush = [&](std::map<int32_t, std::vector<PathObject>>& buckets, bool vertical) {
        for (auto& [key, bucket] : buckets) {
            if (bucket.size() == 1) {
                kept.push_back(std::move(bucket[0]));
                continue;
            }
            // compose_dotted_line_segments looks only at neighbours, so the dashes have to be in
            // order along the line first.
            olvan::common::safe_stable_sort(
                bucket.begin(), bucket.end(), [vertical](const PathObject& a, const PathObject& b) {
                    return vertical ? a.bounds.top < b.bounds.top : a.bounds.left < b.bounds.left;
                });
            // Fewer than 20 segments in a bucket are returned as separate paths, though in sorted
            // order. The count is for the whole bucket, so a long bucket can still yield several
            // dotted lines where gaps exceed 3.
            if (bucket.size() >= 20) {
                for (auto& p : compose_dotted_line_segments(bucket, vertical, lost_sources, ledger)) {
                    kept.push_back(std::move(p));
                }
            } else {
                for (auto& p : bucket) kept.push_back(std::move(p));
            }
        }
    };
    flush(columns, true);
    flush(rows, false);
    paths = std::move(kept);
}

}  // namespace quarnel::base
