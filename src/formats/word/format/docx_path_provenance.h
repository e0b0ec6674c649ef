#pragma once
// What happened to each source object of a page that could have become vector output, between
// path extraction and the Word format's path hooks: how many of its paths were read, how many
// are still there, how many other page elements (table rules, cell fills) consumed and why, how
// many the path pipeline dropped, whether its paths were merged with other objects' paths, and
// whether all of its fragments are accounted for.

#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/pdf_path_utils.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

struct SourcePathProvenanceEvent {
    uint32_t source_id = 0;
    uint64_t source_path_count = 0;  // paths of the object right after extraction
    uint64_t output_path_count = 0;  // paths of the object among the page's current paths
    uint64_t consumption_count = 0;
    uint64_t merged_path_count = 0;  // current paths that stand for this object and others
    bool has_source_paths = false;
    bool has_output_paths = false;
    bool consumed_without_source_paths = false;
    bool accounted = false;  // every fragment is accounted for
    bool ambiguous = false;  // the accounting was not proven, or it found a conflict
    bool provenance_exact = false;
    bool passed_through = false;  // reached the current paths whole and unconsumed
    std::vector<std::pair<base::PathConsumptionReason, uint64_t>> consumption_reasons;  // by reason value
    std::vector<std::pair<base::PathSourceDropReason, uint64_t>> drop_reasons;          // by reason value
    std::vector<uint32_t> merged_lineage_ids;                                           // ascending, unique
};

// One event per source object, in ascending source id order: every object with paths right
// after extraction (`extracted`), with current paths (`current`), with consumption events, and
// every path object of the index. `ledger` may be null (paths then resolve by their own source
// id and no drop or merge counts are made).
std::vector<SourcePathProvenanceEvent> build_source_path_provenance_events(
    const olvan::common::PathComponents& extracted, const olvan::common::PathComponents& current,
    const std::vector<base::PathSourceConsumptionEvent>& consumption_events, const base::PdfPageObjectIndex& index,
    const base::PathSourceLineageLedger* ledger);

}  // namespace quarnel::conversion::docx
