/*
 * Keeps a per-page account of which PDF source objects and path fragments each output stands for.
 * build_source_page_output_ownership_state prepares the lookup tables; the register functions then
 * add a record and return its token, and later calls use that token to extend, adopt or place the
 * output. Doubts are collected as blockers in the record, which is complete only when it has none
 * and has at least one source. The state is shared by all these steps, and with a null or disabled
 * one the register and update functions do nothing.
 */
#include "formats/word/format/docx_ownership.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace quarnel::conversion::docx {

using base::PathSourceFragmentReference;
using base::PdfSourceObjectType;
using olvan::common::ImageObject;
using olvan::common::PathGroup;
using olvan::common::PathObject;
using Record = SourceOutputOwnershipRecord;

// The one order used for fragments: source id, then index, then count. The binary searches in
// prove_shape_partition need the same order that normalize_fragments sorted by.
bool fragment_less(const PathSourceFragmentReference& a, const PathSourceFragmentReference& b) {
    return std::tie(a.source_id, a.fragment_index, a.fragment_count) <
           std::tie(b.source_id, b.fragment_index, b.fragment_count);
}

// Leaves the list sorted and without duplicates, so two lists can be compared with != and searched
// by std::binary_search.
void normalize_fragments(std::vector<PathSourceFragmentReference>& fragments) {
    std::sort(fragments.begin(), fragments.end(), fragment_less);
    fragments.erase(std::unique(fragments.begin(), fragments.end()), fragments.end());
}

void normalize_source_ids(std::vector<uint32_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Several fragments of one source give one id: fragments of sources 9, 7 and 7 become 7, 9.
std::vector<uint32_t> fragment_source_ids(const std::vector<PathSourceFragmentReference>& fragments) {
    std::vector<uint32_t> ids;
    ids.reserve(fragments.size());
    for (const auto& f : fragments) ids.push_back(f.source_id);
    normalize_source_ids(ids);
    return ids;
}

namespace {

void normalize_blockers(std::vector<std::string>& blockers) {
    std::sort(blockers.begin(), blockers.end());
    blockers.erase(std::unique(blockers.begin(), blockers.end()), blockers.end());
}

bool usable(const SourcePageOutputOwnershipState* state) { return state != nullptr && state->enabled; }

// The fragments of one path as the state sees them: its lineage's, or its own.
std::vector<PathSourceFragmentReference> resolve_output_path_fragments(const SourcePageOutputOwnershipState& state,
                                                                       const PathObject& path) {
    if (path.lineage_id != 0) {
        // A path with a lineage is looked up only there and never falls back to its own reference.
        // An unknown lineage, or one cleared for conflicting fragments, therefore yields nothing,
        // which the callers treat as unresolved.
        const auto it = state.fragments_by_lineage.find(path.lineage_id);
        return it == state.fragments_by_lineage.end() ? std::vector<PathSourceFragmentReference>{} : it->second;
    }
    // A composite path without a lineage resolves to nothing, even if its own source fields are
    // filled in.
    if (path.is_composite) return {};
    const PathSourceFragmentReference own{path.source_id, path.fragment_index, path.fragment_count};
    if (!own.valid()) return {};
    return {own};
}

uint64_t allocate_token(SourcePageOutputOwnershipState& state) {
    // Returns 0, the mark for no token, when the page number is below 1 or the sequence would not
    // fit the low 32 bits. The sequence is not advanced in that case.
    if (state.page_number < 1 || state.next_token_sequence == 0 || state.next_token_sequence >= 0xFFFFFFFFull) {
        return 0;
    }
    // The page number fills the high half and the sequence the low half: page 3 with sequence 1
    // gives 0x0000000300000001. Tokens from different pages therefore cannot collide, and a page
    // number of at least 1 keeps the result from being 0.
    const uint64_t token = (static_cast<uint64_t>(static_cast<uint32_t>(state.page_number)) << 32) |
                           (state.next_token_sequence & 0xFFFFFFFFull);
    ++state.next_token_sequence;
    return token;
}

// Gathers the group's fragments into the record (blockers for paths that resolve to nothing
// and for advanced paths).
void gather_group_fragments(const SourcePageOutputOwnershipState& state, const PathGroup& group, Record& record) {
    for (const PathObject& path : group.paths) {
        std::vector<PathSourceFragmentReference> fragments = resolve_output_path_fragments(state, path);
        if (fragments.empty()) record.blockers.emplace_back(kBlockerPathOutputUnresolved);
        // Fragments are added to those already in the record, which lets extend_source_path_output
        // build a union. The source ids are rebuilt from that union afterwards.
        record.source_fragments.insert(record.source_fragments.end(), fragments.begin(), fragments.end());
        if (path.is_advanced) record.blockers.emplace_back(kBlockerAdvancedPathOutput);
    }
    normalize_fragments(record.source_fragments);
    record.source_ids = fragment_source_ids(record.source_fragments);
}

// Every shape's elements are tiled from 0 by the paths it draws, and every fragment is carried
// by exactly one of them.
bool prove_shape_partition(const SourcePageOutputOwnershipState& state, const PathGroup& group, Record& record,
                           const ShapePathLists& P, const ShapeRangeLists* R) {
    // P lists the path indices drawn by each shape and R the element ranges in the same layout, so
    // both must have the same number of shapes. Missing ranges count as no proof.
    if (R == nullptr || P.empty() || P.size() != R->size()) return false;
    bool exact = record.kind == kOutputPathDrawing;
    for (std::size_t s = 0; s < P.size(); ++s) {
        if (P[s].size() != (*R)[s].size()) {
            // A shape whose two lists differ in length is skipped, since j would not be a valid
            // index in both. The loop goes on, so the other shapes' partitions are still recorded
            // even though the proof fails.
            exact = false;
            continue;
        }
        for (std::size_t j = 0; j < P[s].size(); ++j) {
            Record::PathShapePartition part;
            part.shape_index = s;
            part.path_index = P[s][j];
            part.range_begin = (*R)[s][j].first;
            part.range_end = (*R)[s][j].second;
            // Only a known path with a non-empty range is resolved; it is exact when at least one
            // fragment is found.
            if (part.path_index < group.paths.size() && part.range_begin < part.range_end) {
                part.fragments = resolve_output_path_fragments(state, group.paths[part.path_index]);
                normalize_fragments(part.fragments);
                part.source_ids = fragment_source_ids(part.fragments);
                part.exact = !part.fragments.empty();
            }
            exact = exact && part.exact;
            record.path_shape_partitions.push_back(std::move(part));
        }
    }
    if (!exact || record.kind != kOutputPathDrawing || record.path_shape_partitions.empty()) return false;

    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> runs(P.size());
    std::vector<PathSourceFragmentReference> carried;
    for (const Record::PathShapePartition& part : record.path_shape_partitions) {
        if (!part.exact || part.fragments.empty() || part.shape_index >= P.size() ||
            part.range_begin >= part.range_end) {
            return false;
        }
        runs[part.shape_index].emplace_back(part.range_begin, part.range_end);
        carried.insert(carried.end(), part.fragments.begin(), part.fragments.end());
    }
    for (auto& pairs : runs) {
        if (pairs.empty()) return false;
        std::sort(pairs.begin(), pairs.end());
        uint64_t next = 0;
        for (const auto& [begin, end] : pairs) {
            // After sorting, each range must start where the previous one ended. [0,4) and [4,9)
            // pass; [0,4) and [5,9) leave a gap and [0,4) and [3,9) overlap, so both of those
            // fail.
            if (begin != next) return false;
            next = end;
        }
    }
    // Each part's fragments are already unique, so if the list shrinks here, two parts carried the
    // same fragment. Sorting also prepares the list for the search further down.
    const std::size_t count = carried.size();
    normalize_fragments(carried);
    if (carried.size() != count) return false;
    for (const auto& f : carried) {
        // Needs record.source_fragments sorted, so gather_group_fragments must have run on the
        // record before.
        if (!std::binary_search(record.source_fragments.begin(), record.source_fragments.end(), f, fragment_less)) {
            return false;
        }
    }
    record.unemitted_fragments.clear();
    // Group fragments that no shape draws are listed but do not fail the proof: with sources A, B,
    // C and carried A, C, only B is unemitted.
    for (const auto& f : record.source_fragments) {
        if (!std::binary_search(carried.begin(), carried.end(), f, fragment_less)) {
            record.unemitted_fragments.push_back(f);
        }
    }
    record.emitted_fragments = std::move(carried);
    record.partition_exact = true;
    return true;
}

}  // namespace

SourcePageOutputOwnershipState build_source_page_output_ownership_state(const olvan::common::PathComponents& paths,
                                                                        const base::PdfPageObjectIndex& index,
                                                                        const base::PathSourceLineageLedger& ledger,
                                                                        int32_t page_number) {
    SourcePageOutputOwnershipState state;
    state.enabled = true;
    state.page_number = page_number;
    state.next_token_sequence = 1;
    for (const base::PdfSourceObjectRecord& r : index.records()) {
        // If a source id occurs more than once in the index, the last record's type stays.
        state.source_types[r.source_id] = static_cast<uint8_t>(r.type);
    }
    for (const auto* list : {&paths.shapes, &paths.line_segments}) {
        for (const PathObject& path : *list) {
            std::vector<PathSourceFragmentReference> fragments;
            for (const auto& f : base::PDFPathUtils::source_fragments(path, &ledger)) {
                if (f.valid()) fragments.push_back(f);
            }
            if (fragments.empty() || path.lineage_id == 0) continue;
            normalize_fragments(fragments);
            const auto [it, added] = state.fragments_by_lineage.try_emplace(path.lineage_id, fragments);
            // Paths sharing a lineage must agree on its fragments. On a conflict the entry is
            // emptied but kept, so a later path, whose list is not empty, differs again and cannot
            // bring it back.
            if (!added && it->second != fragments) it->second.clear();
        }
    }
    return state;
}

uint64_t register_source_path_output(SourcePageOutputOwnershipState* state, SourceOutputKind kind,
                                     const PathGroup& group, const ShapePathLists* shape_paths,
                                     const ShapeRangeLists* shape_ranges) {
    if (!usable(state)) return 0;
    Record record;
    record.token = allocate_token(*state);
    record.page_number = state->page_number;
    record.kind = kind;
    record.selection_exact = true;
    gather_group_fragments(*state, group, record);
    // The proof is asked for only when shape lists are given, and it must follow the gathering of
    // fragments, which it checks against.
    if (shape_paths != nullptr && !prove_shape_partition(*state, group, record, *shape_paths, shape_ranges)) {
        record.blockers.emplace_back(kBlockerPathOutputUnresolved);
    }
    if (record.token == 0) record.blockers.emplace_back(kBlockerPathOutputUnresolved);
    normalize_blockers(record.blockers);
    // An incomplete record is still stored and its token returned, so a non-zero token does not
    // mean that ownership was proven.
    record.complete = record.blockers.empty() && !record.source_fragments.empty();
    // Copied out before the record is moved into the list.
    const uint64_t token = record.token;
    state->records.push_back(std::move(record));
    return token;
}

// Token 0 is refused because records whose allocation failed carry it. The pointer leads into
// state->records, to which the register functions append, so use it before registering another
// output.
SourceOutputOwnershipRecord* find_source_output_record(SourcePageOutputOwnershipState* state, uint64_t token) {
    if (state == nullptr || token == 0) return nullptr;
    for (Record& r : state->records) {
        if (r.token == token) return &r;
    }
    return nullptr;
}

bool extend_source_path_output(SourcePageOutputOwnershipState* state, uint64_t token, const PathGroup& group) {
    if (!usable(state) || token == 0) return false;
    Record* found = find_source_output_record(state, token);
    // A record with shape partitions is refused, since its proof would not cover the added
    // fragments.
    if (found == nullptr || found->kind != kOutputPathVisual || !found->path_shape_partitions.empty()) return false;
    // Works on a copy so that a failed extension leaves the stored record unchanged. The copy
    // keeps the old blockers, so a record that is already blocked cannot be extended.
    Record copy = *found;
    gather_group_fragments(*state, group, copy);
    normalize_blockers(copy.blockers);
    if (copy.source_fragments.empty()) return false;
    copy.complete = copy.blockers.empty();
    if (!copy.complete) return false;
    *found = std::move(copy);
    return true;
}

bool adopt_source_visual_as_path_output(SourcePageOutputOwnershipState* state, uint64_t token, const PathGroup& group) {
    if (!usable(state) || token == 0) return false;
    Record* found = find_source_output_record(state, token);
    // Only a page picture whose own provenance is incomplete can be adopted; a complete one keeps
    // its image record.
    if (found == nullptr || found->kind != kOutputPageImage || found->complete) return false;
    // Starts from an empty record so that the picture's blockers and image source ids are not
    // carried over. Token and placement are kept, so the output can still be found by the token
    // already handed out.
    Record adopted;
    adopted.token = found->token;
    adopted.page_number = found->page_number;
    adopted.kind = kOutputPathVisual;
    adopted.placement = found->placement;
    adopted.selection_exact = found->selection_exact;
    gather_group_fragments(*state, group, adopted);
    normalize_blockers(adopted.blockers);
    if (adopted.source_fragments.empty()) return false;
    adopted.complete = adopted.blockers.empty();
    if (!adopted.complete) return false;
    *found = std::move(adopted);
    return true;
}

uint64_t register_source_image_output(SourcePageOutputOwnershipState* state, const ImageObject& image) {
    // A picture without source ids gets neither a record nor a token, unlike a path group, which
    // is recorded even when nothing resolves.
    if (!usable(state) || image.source_ids.empty()) return 0;
    Record record;
    record.token = allocate_token(*state);
    record.page_number = state->page_number;
    record.kind = kOutputPageImage;
    record.source_ids = image.source_ids;
    normalize_source_ids(record.source_ids);
    record.image_source_flags = static_cast<uint32_t>(image.source_kind_bits);
    // Negative status values count as 0 unresolved sources; only a positive status blocks through
    // this field.
    record.image_unresolved_sources = static_cast<uint32_t>(std::max(0, image.provenance_status));
    record.selection_exact = image.single_source;
    // Ids are unique by now, so each is classified once. One that is missing from the index, or is
    // neither an image nor a shading, adds a blocker instead.
    for (uint32_t id : record.source_ids) {
        const auto it = state->source_types.find(id);
        if (it != state->source_types.end() && it->second == static_cast<uint8_t>(PdfSourceObjectType::kImage)) {
            record.image_source_ids.push_back(id);
        } else if (it != state->source_types.end() &&
                   it->second == static_cast<uint8_t>(PdfSourceObjectType::kShading)) {
            record.shading_source_ids.push_back(id);
        } else {
            record.blockers.emplace_back(kBlockerSourceTypeUnresolved);
        }
    }
    // The picture's flags must confirm the types found: bit 1 for images, bit 2 for shadings.
    // Flags of 1 with a shading among the sources give a mismatch, while a flag without a matching
    // source is accepted.
    if ((!record.image_source_ids.empty() && (record.image_source_flags & 1u) == 0) ||
        (!record.shading_source_ids.empty() && (record.image_source_flags & 2u) == 0)) {
        record.blockers.emplace_back(kBlockerRasterSourceMismatch);
    }
    if (!image.provenance_exact || record.image_unresolved_sources != 0) {
        record.blockers.emplace_back(kBlockerSourceImageProvenanceIncomplete);
    }
    if (!image.single_source) record.blockers.emplace_back(kBlockerSourceImagePixelSelectionInexact);
    if (record.token == 0) record.blockers.emplace_back(kBlockerOutputTokenInvalid);
    normalize_blockers(record.blockers);
    record.complete = record.blockers.empty() && !record.source_ids.empty();
    const uint64_t token = record.token;
    state->records.push_back(std::move(record));
    return token;
}

void record_source_output_placement(SourcePageOutputOwnershipState* state, uint64_t token,
                                    SourceOutputPlacement placement) {
    if (!usable(state) || token == 0 || placement == 0) return;
    // Placements are combined as bits, so an output placed in both header and footer keeps both.
    // An unknown token changes nothing.
    if (Record* r = find_source_output_record(state, token)) r->placement |= static_cast<uint8_t>(placement);
}

}  // namespace quarnel::conversion::docx
