#pragma once
// The records that drawing-group planning, validation and materialization share: the read-only
// view of one page, the candidate groups with their children and geometry claims, and the page
// plan. A refusal is a kebab-case reason appended to a list, never an exception; a record is
// accepted exactly when its list is empty (a group also needs a child).

#include <cstdint>
#include <string>
#include <vector>

#include "formats/word/builder/word_output_records.h"
#include "formats/word/drawings/source_drawing_group_paint.h"
#include "formats/word/package/docx_model.h"
#include "model/page_model.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

inline constexpr uint32_t kNoPaintOrder = 0xFFFFFFFFu;

// Work done by one planning call, counted so that its bound can be checked without a clock.
struct SourceDrawingPlanningWork {
    uint64_t pair_tests = 0;      // pairs of paint records offered to the edge rule
    uint64_t record_visits = 0;   // source object records looked at by barrier and interleaving walks
    uint64_t search_steps = 0;    // steps of the depth-first searches and union-find walks
    uint64_t closure_passes = 0;  // passes of raster candidate closures
};

// What the planners see of one page. Every pointer may be null; each stage tests what it needs.
struct SourceDrawingCompileInput {
    const base::PdfPageObjectIndex* object_index = nullptr;
    const SourceDrawingPaintView* paint_view = nullptr;
    const SourcePageOutputOwnershipState* ownership = nullptr;
    const olvan::common::Page* page = nullptr;
    const std::vector<qeldocx::model::DrawingPathGroupProperties>* drawing_path_groups = nullptr;
    const std::vector<uint64_t>* drawing_path_group_tokens = nullptr;
    int32_t page_number = 0;
    int32_t page_index = -1;
    SourceDrawingPlanningWork* work = nullptr;  // optional
};

enum class SourceDrawingUnitKind : uint8_t {
    kSinglePathSource = 0,
    kPathDependencyComponent = 1,
    kFormSubtree = 2,
    kLeafImagePathRun = 3,
    kAtomicFallbackPictureRun = 4,
};

const char* source_drawing_group_unit_kind_to_string(SourceDrawingUnitKind kind);

struct SourceDrawingGeometryClaim {
    uint64_t output_token = 0;
    uint64_t shape_index = 0;
    uint64_t geometry_begin = 0;
    uint64_t geometry_end = 0;

    bool valid() const { return output_token != 0 && geometry_begin < geometry_end; }
    bool operator==(const SourceDrawingGeometryClaim&) const = default;
};

enum class SourceDrawingChildKind : uint8_t {
    kVectorPath = 0,
    kRasterPaths = 1,
    kPicture = 2,
    kAtomicPicture = 3,
    kBlocked = 4,
};

struct SourceDrawingChildPlan {
    std::string child_id;
    std::vector<uint64_t> path_records;
    std::vector<uint32_t> source_ids;
    uint32_t paint_order_first = kNoPaintOrder;
    uint32_t paint_order_last = kNoPaintOrder;
    base::PdfSourceObjectBBox source_bbox;
    bool evidence_complete = false;
    bool compound = false;
    bool rasterize_whole = false;
    bool picture_exact = false;
    bool member_exact = false;
    int32_t relative_height = 0;
    bool behind_doc = false;
    bool layer_known = false;
    uint64_t output_shape_count = 0;
    uint64_t output_objects_after = 0;
    uint64_t claimed_geometry_count = 0;
    uint64_t vector_geometry_count = 0;
    SourceDrawingChildKind kind = SourceDrawingChildKind::kBlocked;
    std::vector<uint64_t> output_tokens;
    std::vector<SourceDrawingGeometryClaim> geometry_claims;
    std::vector<std::string> blockers;
};

struct SourceDrawingGroupPlan {
    std::string unit_id;
    SourceDrawingUnitKind kind = SourceDrawingUnitKind::kSinglePathSource;
    bool accepted = false;
    std::vector<uint32_t> source_ids;
    uint32_t paint_order_first = kNoPaintOrder;
    uint32_t paint_order_last = kNoPaintOrder;
    base::PdfSourceObjectBBox source_bbox;
    uint64_t output_objects_before = 0;
    uint64_t output_objects_after = 0;
    uint64_t claimed_geometry_count = 0;
    uint64_t vector_geometry_count = 0;
    std::vector<uint32_t> covered_source_ids;
    std::vector<SourceDrawingChildPlan> children;

    bool multi_token_vector_evaluated = false;
    bool multi_token_vector_accepted = false;
    std::vector<uint64_t> vector_output_tokens;
    uint64_t vector_token_count = 0;
    uint64_t vector_tokens_after = 0;
    uint64_t vector_objects_before = 0;
    uint64_t vector_objects_after = 0;
    uint64_t vector_token_reduction = 0;
    uint64_t vector_object_reduction = 0;
    int32_t vector_relative_height_min = 0;
    int32_t vector_relative_height_max = 0;
    bool vector_behind_doc = false;
    std::vector<std::string> vector_reasons;

    bool atomic_picture_run = false;
    bool atomic_picture_ready = false;
    std::vector<uint64_t> atomic_picture_tokens;
    uint64_t atomic_token_count = 0;
    uint64_t atomic_objects_after = 0;
    uint64_t atomic_object_reduction = 0;
    int32_t atomic_relative_height_min = 0;
    int32_t atomic_relative_height_max = 0;
    bool atomic_behind_doc = false;
    std::vector<std::string> atomic_picture_reasons;

    std::vector<std::string> blockers;
};

struct SourceDrawingPagePlan {
    std::vector<SourceDrawingGroupPlan> groups;  // sorted by unit_id
};

// Sorts by unit id, byte-wise.
void sort_source_drawing_plans(std::vector<SourceDrawingGroupPlan>& plans);

}  // namespace quarnel::conversion::docx
