#pragma once
// Path units: the smallest sets of a page's output paths that must be regrouped together (shared
// source objects, shared outputs, paint that depends on each other, interleaved paint orders),
// each planned as one candidate group; and the path graph and raster candidates they rest on.
// Every search runs on explicit stacks, so a deep chain of dependent paths needs no deep call
// stack; the work of one page is bounded (a page over the bound gets one refused plan).

#include <cstdint>
#include <string>
#include <vector>

#include "formats/word/drawings/source_drawing_group_common.h"

namespace quarnel::conversion::docx {

// Pair tests, scan steps and search steps one page may spend on its path graph and raster
// candidates before its free paths are refused as one unit.
inline constexpr uint64_t kPathPlanningWorkBudget = 4'000'000;

struct GraphEdge {
    uint64_t first_record = 0;
    uint64_t second_record = 0;
    std::string reason;
    uint8_t relation = 0;  // 0 unknown, 1 proven independent, 2 shared paint
    bool dependent = false;
};

struct BiconnectedResult {
    std::vector<std::vector<uint64_t>> components;
    std::vector<uint64_t> articulation_records;  // ascending
};

// Edges sorted by (first record, second record, reason); false when the work budget ran out.
bool build_path_graph(const std::vector<uint64_t>& path_records, const SourceDrawingPaintView& snapshot,
                      std::vector<GraphEdge>& edges, SourceDrawingPlanningWork* work = nullptr);

BiconnectedResult biconnected_components(const std::vector<uint64_t>& path_records, const std::vector<GraphEdge>& edges,
                                         SourceDrawingPlanningWork* work = nullptr);

// The raster children of one unit (`path_records` ascending).
std::vector<SourceDrawingChildPlan> raster_candidate_components(const std::vector<uint64_t>& path_records,
                                                                const std::vector<GraphEdge>& edges,
                                                                const SourceDrawingPaintView& snapshot,
                                                                const SourcePageOutputOwnershipState& ownership,
                                                                const base::PdfPageObjectIndex& index,
                                                                const SourceDrawingPathClaimCache& claims,
                                                                SourceDrawingPlanningWork* work = nullptr);

std::vector<SourceDrawingGroupPlan> plan_source_drawing_group_path_units(const SourceDrawingCompileInput& input,
                                                                         const DmlOutputShapeIndex& shapes,
                                                                         const std::vector<uint64_t>& path_records,
                                                                         const SourceDrawingPathClaimCache& claims);

}  // namespace quarnel::conversion::docx
