/*
 * Reconciles a page's source path objects between an extracted path set and the current one,
 * giving one event per source id in ascending order. Fragment summaries of both sets, a table of
 * consumption events and, when a ledger is given, drop and merge tables are built first and then
 * joined by id. decide_flags compares fragment indices and path counts to say whether a source is
 * ambiguous, accounted for or passed through. Drops and merges are reported in the event but do
 * not influence those flags.
 */
#include "formats/word/format/docx_path_provenance.h"

#include <algorithm>
#include <map>
#include <set>

namespace quarnel::conversion::docx {

using base::PathConsumptionReason;
using base::PathSourceDropReason;
using base::PathSourceFragmentSummary;
using olvan::common::PathComponents;
using olvan::common::PathObject;

namespace {

// What the consumption events say about one source. More than one element in counts means the
// events disagree on the source's fragment count. One bad event sets inexact for the whole source,
// and nothing clears it.
struct ConsumptionEntry {
    std::vector<uint32_t> indices;  // sorted, duplicates kept
    std::set<uint32_t> counts;
    std::map<uint8_t, uint64_t> by_reason;
    uint64_t total = 0;
    bool inexact = false;
};

// Two current paths that share a lineage id and a source raise count to 2 but list the id once, so
// count can exceed the size of lineage_ids.
struct MergeEntry {
    uint64_t count = 0;
    std::vector<uint32_t> lineage_ids;
};

std::map<uint32_t, ConsumptionEntry> consumption_table(const std::vector<base::PathSourceConsumptionEvent>& events) {
    std::map<uint32_t, ConsumptionEntry> table;
    for (const auto& e : events) {
        ConsumptionEntry& c = table[e.source_id];
        // A negative index cannot name a fragment: it counts as out of range.
        const auto index = static_cast<uint32_t>(e.fragment_index);
        c.indices.push_back(index);
        c.counts.insert(e.fragment_count);
        ++c.by_reason[static_cast<uint8_t>(e.reason)];
        ++c.total;
        if (e.source_id == 0 || e.flag != 0 || e.fragment_count == 0 || index >= e.fragment_count) c.inexact = true;
    }
    for (auto& [id, c] : table) {
        // Sorting puts repeats side by side: 1, 0, 1 becomes 0, 1, 1 and marks the entry inexact.
        // The walks in share_an_index also depend on this order.
        std::sort(c.indices.begin(), c.indices.end());
        if (std::adjacent_find(c.indices.begin(), c.indices.end()) != c.indices.end()) c.inexact = true;
    }
    return table;
}

std::map<uint32_t, MergeEntry> merge_table(const PathComponents& current, const base::PathSourceLineageLedger& ledger) {
    std::map<uint32_t, MergeEntry> table;
    const auto visit = [&](const std::vector<PathObject>& paths) {
        for (const PathObject& p : paths) {
            if (p.lineage_id == 0) continue;
            const std::vector<uint32_t> ids = base::PDFPathUtils::source_object_ids(p, &ledger);
            // Only a path naming several sources is a merge; one that names a single source leaves
            // no entry.
            if (ids.size() <= 1) continue;
            for (const uint32_t id : ids) {
                MergeEntry& m = table[id];
                ++m.count;
                m.lineage_ids.push_back(p.lineage_id);
            }
        }
    };
    visit(current.shapes);
    visit(current.line_segments);
    for (auto& [id, m] : table) {
        std::sort(m.lineage_ids.begin(), m.lineage_ids.end());
        m.lineage_ids.erase(std::unique(m.lineage_ids.begin(), m.lineage_ids.end()), m.lineage_ids.end());
    }
    return table;
}

// Every element of `part` (duplicates matched one for one) is among the sorted `whole`.
bool multiset_within(const std::vector<uint32_t>& part, const std::vector<uint32_t>& whole) {
    std::vector<uint32_t> sorted = part;
    std::sort(sorted.begin(), sorted.end());
    return std::includes(whole.begin(), whole.end(), sorted.begin(), sorted.end());
}

// Advances whichever side holds the smaller value, so both lists must be sorted or a match could
// be skipped. For 0, 2 and 1, 2 it steps past 0, then 1, and meets at 2. An empty list shares
// nothing.
bool share_an_index(const std::vector<uint32_t>& sorted_a, const std::vector<uint32_t>& sorted_b) {
    auto a = sorted_a.begin();
    auto b = sorted_b.begin();
    while (a != sorted_a.end() && b != sorted_b.end()) {
        if (*a == *b) return true;
        if (*a < *b) {
            ++a;
        } else {
            ++b;
        }
    }
    return false;
}

// Null pointers mean the source has no extracted paths (s), no current paths (o) or no consumption
// events (c). The counts in ev must already be filled in, as the final tests read them.
void decide_flags(SourcePathProvenanceEvent& ev, const PathSourceFragmentSummary* s, const PathSourceFragmentSummary* o,
                  const ConsumptionEntry* c) {
    // Consumed, though no path of it was read: only reasons 0 and 6 allow that.
    bool p = s == nullptr && c != nullptr && !c->by_reason.empty();
    if (p) {
        for (const auto& [reason, count] : c->by_reason) {
            if ((reason != 0 && reason != 6) || count == 0) p = false;
        }
    }
    ev.consumed_without_source_paths = p;
    // Stays true when either side is absent, since there is nothing to compare.
    bool within = true;
    if (s != nullptr && o != nullptr) {
        within = s->fragment_count == o->fragment_count &&
                 std::includes(s->fragment_indices.begin(), s->fragment_indices.end(), o->fragment_indices.begin(),
                               o->fragment_indices.end());
    }
    bool outside = false;
    if (s != nullptr && c != nullptr) {
        // The events must agree on one fragment count, equal to the source's own, and consume only
        // fragments the source has.
        outside = !(c->counts.size() == 1 && *c->counts.begin() == s->fragment_count &&
                    multiset_within(c->indices, s->fragment_indices));
    }
    const bool overlap = o != nullptr && c != nullptr && share_an_index(o->fragment_indices, c->indices);
    bool exact_cover = false;
    if (s != nullptr) {
        std::vector<uint32_t> cover;
        if (o != nullptr) cover = o->fragment_indices;
        if (c != nullptr) cover.insert(cover.end(), c->indices.begin(), c->indices.end());
        std::sort(cover.begin(), cover.end());
        // Output and consumed fragments together must equal the source's, repeats included. Source
        // 0, 1, 2 with output 0, 2 and consumed 1 matches; consuming 1, 2 instead gives 0, 1, 2, 2
        // and fails.
        exact_cover = cover == s->fragment_indices;
    }

    bool provable = ev.source_id != 0 && ((s == nullptr && p) || (s != nullptr && s->complete));
    if ((o != nullptr && o->inconsistent) || (c != nullptr && c->inexact) || !within) provable = false;

    bool accounted = false;
    if (!provable) {
        ev.ambiguous = true;
        // From here on p alone is enough for accounted, while other unprovable sources leave with
        // the remaining flags untouched.
        if (!p) return;
        accounted = true;
    } else {
        ev.ambiguous = outside || overlap;
        if (p) {
            accounted = true;
        } else if (exact_cover && !ev.ambiguous) {
            // Matching fragments are not enough; the counts must add up too. Three source paths
            // against one output path and one consumption event give 1 + 1, not 3, so the source
            // stays unaccounted without being ambiguous.
            accounted = ev.consumption_count + ev.output_path_count == ev.source_path_count;
        } else {
            return;
        }
    }
    ev.accounted = ev.provenance_exact = accounted;
    ev.passed_through = accounted && o != nullptr && ev.consumption_count == 0 && o->complete &&
                        ev.output_path_count == ev.source_path_count;
}

}  // namespace

std::vector<SourcePathProvenanceEvent> build_source_path_provenance_events(
    const PathComponents& extracted, const PathComponents& current,
    const std::vector<base::PathSourceConsumptionEvent>& consumption_events, const base::PdfPageObjectIndex& index,
    const base::PathSourceLineageLedger* ledger) {
    using Summaries = std::map<uint32_t, PathSourceFragmentSummary>;
    const Summaries S = ledger != nullptr ? base::PDFPathUtils::summarize_source_fragments(extracted, *ledger)
                                          : base::PDFPathUtils::summarize_source_fragments(extracted);
    const Summaries O = ledger != nullptr ? base::PDFPathUtils::summarize_source_fragments(current, *ledger)
                                          : base::PDFPathUtils::summarize_source_fragments(current);
    const std::map<uint32_t, ConsumptionEntry> C = consumption_table(consumption_events);
    std::map<uint32_t, std::map<uint8_t, uint64_t>> D;
    std::map<uint32_t, MergeEntry> M;
    // Without a ledger both tables stay empty, and the events carry no drop or merge details.
    if (ledger != nullptr) {
        for (const auto& drop : ledger->drop_events()) ++D[drop.source_id][static_cast<uint8_t>(drop.reason)];
        M = merge_table(current, *ledger);
    }

    std::set<uint32_t> ids;
    for (const auto& [id, summary] : S) ids.insert(id);
    for (const auto& [id, summary] : O) ids.insert(id);
    for (const auto& [id, entry] : C) ids.insert(id);
    // Path objects known only to the index get an event too; with no paths and no consumption it
    // comes out ambiguous. Ids found only in the drop table add none.
    for (const auto& record : index.records()) {
        if (record.type == base::PdfSourceObjectType::kPath) ids.insert(record.source_id);
    }

    // Returns a pointer into the map, or null for an unknown id, without inserting an entry. The
    // pointers stay valid because the maps no longer change.
    const auto find = [](const auto& map, uint32_t id) -> const typename std::decay_t<decltype(map)>::mapped_type* {
        const auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    };

    std::vector<SourcePathProvenanceEvent> events;
    events.reserve(ids.size());
    for (const uint32_t id : ids) {
        const PathSourceFragmentSummary* s = find(S, id);
        const PathSourceFragmentSummary* o = find(O, id);
        const ConsumptionEntry* c = find(C, id);
        SourcePathProvenanceEvent ev;
        ev.source_id = id;
        ev.has_source_paths = s != nullptr;
        ev.has_output_paths = o != nullptr;
        ev.source_path_count = s != nullptr ? s->path_count : 0;
        ev.output_path_count = o != nullptr ? o->path_count : 0;
        if (c != nullptr) {
            ev.consumption_count = c->total;
            for (const auto& [reason, count] : c->by_reason) {
                ev.consumption_reasons.emplace_back(static_cast<PathConsumptionReason>(reason), count);
            }
        }
        if (const MergeEntry* m = find(M, id)) {
            ev.merged_path_count = m->count;
            ev.merged_lineage_ids = m->lineage_ids;
        }
        if (const auto* d = find(D, id)) {
            for (const auto& [reason, count] : *d) {
                ev.drop_reasons.emplace_back(static_cast<PathSourceDropReason>(reason), count);
            }
        }
        decide_flags(ev, s, o, c);
        events.push_back(std::move(ev));
    }
    return events;
}

}  // namespace quarnel::conversion::docx
