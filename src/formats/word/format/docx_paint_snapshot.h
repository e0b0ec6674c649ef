#pragma once
// The evidence the Word format needs before it merges or reorders a page's vector paths: for
// every output path, which fragments of which source objects it paints, where those sources
// stand in the page's paint order, how it is painted and which area it covers (its support),
// frozen once per page. A record that cannot be trusted carries blockers; proofs between two
// supports answer "disjoint" or "overlapping" only where exact or outward-rounded arithmetic
// shows it, and "undecided" otherwise. Every proof's work is bounded and counted.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/word/format/docx_path_provenance.h"
#include "graphics/pdf_path_utils.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

enum SupportGeometryKind : uint8_t {
    kSupportEmpty = 0,  // clipped out: paints nothing
    kSupportNone = 1,   // no usable geometry (see the reason)
    kSupportSegment = 2,
    kSupportRectangle = 3,
    kSupportPolygon = 4,
    kSupportCurve = 5,  // a filled region bounded by straight and cubic segments
};

enum SupportGeometryReason : uint8_t {
    kSupportReasonNone = 0,
    kSupportCurveNotFilled = 1,
    kSupportMultipleSubpaths = 2,
    kSupportConstructionFailed = 3,
    kSupportUnsupportedCommand = 4,
    kSupportNonFiniteCoordinate = 5,
    kSupportClipNotApplied = 6,
    kSupportClipFailed = 7,
    kSupportClipComplex = 8,
};

enum SourcePathPaintBlocker : uint8_t {
    kPaintSourceOwnershipMissing = 0,
    kPaintLineageEntryMissing = 1,
    kPaintFinalizedFragmentsMissing = 2,
    kPaintSourceFragmentIncomplete = 3,
    kPaintSourceIndexRecordMissing = 4,
    kPaintSourceIndexRecordNotPath = 5,
    kPaintOrderMissing = 6,
    kPaintProvenanceEventMissing = 7,
    kPaintProvenanceIncomplete = 8,
    kPaintSourceFragmentConsumed = 9,
    kPaintVisualBoundsIncomplete = 10,
    kPaintClipGeometryNotApplied = 11,
    kPaintClipGeometryFailed = 12,
    kPaintClipGeometryComplex = 13,
};

// "source_ownership_missing", ..., "clip_geometry_complex"; "unknown" above 13.
const char* source_path_paint_blocker_to_string(SourcePathPaintBlocker blocker);

struct SourcePathPaintRecord {
    uint64_t record_index = 0;
    bool from_line_segments = false;  // from the merged rules, not the first path list
    uint64_t path_index = 0;          // index inside its list
    std::vector<base::PathSourceFragmentReference> source_fragments;
    std::vector<uint32_t> source_ids;  // non-zero, ascending, unique
    uint32_t min_paint_order = 0xFFFFFFFFu;
    uint32_t max_paint_order = 0xFFFFFFFFu;
    uint32_t content_index = 0;
    olvan::common::Rect bounds;
    olvan::common::Rect visual_bounds;
    bool visual_bounds_complete = false;
    bool filled = false;
    olvan::common::Color fill_color;
    bool even_odd = false;
    bool stroked = false;
    olvan::common::Color stroke_color;
    float line_width = 0.0f;
    bool advanced = false;
    int32_t advanced_reason = 0;
    bool soft_mask = false;
    std::string blend_mode;
    int32_t clip_state = 0;
    bool clipped_out = false;
    uint64_t clip_signature_hash = 0;
    std::vector<uint64_t> clip_signature;
    uint64_t command_count = 0;
    uint64_t subpath_count = 0;
    uint64_t closed_subpath_count = 0;
    bool has_cubic = false;
    SupportGeometryKind support_kind = kSupportNone;
    SupportGeometryReason support_reason = kSupportReasonNone;
    std::vector<SourcePathPaintBlocker> blockers;  // distinct, in the order found
};

// How a support relation was reached: 0 none, 1 empty paint, 2 disjoint boxes, 3 a common
// point certified inside both fills, 4 the exact relation of straight geometry.
struct SourcePathSupportProof {
    uint8_t method = 0;
};

// Work of one support query.
struct SourcePathSupportProofWork {
    uint64_t crossing_evaluations = 0;  // cubic crossing evaluations, recursive ones included
    uint32_t max_subdivision_depth = 0;
    uint32_t witness_candidates = 0;  // candidates inside both boxes
    uint64_t edge_pair_tests = 0;     // straight edge pairs tested for contact
    uint64_t fill_tests = 0;          // point-in-fill tests of witness candidates
};

enum SourcePathSupportRelation : uint8_t {
    kSupportUndecided = 0,
    kSupportDisjoint = 1,
    kSupportOverlapping = 2,
};

class SourcePathPaintSnapshot {
public:
    struct SupportGeometry {
        struct Segment {
            bool cubic = false;
            olvan::common::Point start;
            olvan::common::Point control1;  // cubic only
            olvan::common::Point control2;  // cubic only
            olvan::common::Point end;
        };

        SupportGeometryKind kind = kSupportNone;
        std::vector<olvan::common::Point> vertices;  // segment, rectangle, polygon; no repeated closing vertex
        std::vector<Segment> segments;               // curve: the boundary in path order, closing segments included
        std::vector<olvan::common::Point> samples;   // curve: points certified inside the fill
        std::vector<olvan::common::Point> control_points;  // curve: sorted by x then y, unique
        std::vector<olvan::common::Point> control_hull;    // curve: convex hull of the control points
        olvan::common::Rect bounds;
        bool bounds_valid = false;
        bool filled_region = false;
        bool stroked = false;
        float line_width = 0.0f;
        bool even_odd = false;
        uint64_t subpath_count = 0;
        // Segment evaluations spent certifying the interior samples.
        uint64_t certification_evaluations = 0;
    };

    // At most this many straight edge pairs are tested in one exact relation, and this many
    // interior candidates certified per curve or tried per witness search: beyond them the
    // answer stays undecided (or the curve keeps fewer samples), so no proof grows with the
    // square of a path's segment count.
    static constexpr uint64_t kMaxEdgePairTests = 1u << 16;
    static constexpr std::size_t kMaxInteriorCandidates = 32;
    static constexpr std::size_t kMaxWitnessCandidates = 64;

    // Builds the snapshot of a page's current paths; keeps no reference to its arguments.
    SourcePathPaintSnapshot(const olvan::common::PathComponents& paths,
                            const std::vector<SourcePathProvenanceEvent>& events, const base::PdfPageObjectIndex& index,
                            const base::PathSourceLineageLedger& ledger);

    std::vector<SourcePathPaintRecord> records;       // one per output path, by content index
    std::vector<SupportGeometry> support_geometries;  // element i belongs to records[i]
    std::vector<uint32_t> consumed_source_ids;        // consumed without source paths; ascending
    std::vector<uint32_t> clipped_out_source_ids;     // every record naming them is clipped out

    // Proven disjoint (1), proven to share a painted point (2) or undecided (0). `proof` and
    // `work` are reset and filled when given.
    uint8_t support_relation(uint64_t a, uint64_t b, SourcePathSupportProof* proof = nullptr,
                             SourcePathSupportProofWork* work = nullptr) const;
    // Two curved, unstroked regions whose control-point hulls are certifiably apart.
    bool curve_hulls_are_proven_disjoint(uint64_t a, uint64_t b) const;

    // The record pairs (a < b, ascending) whose painted boxes may meet, so the only ones a
    // planner must prove; found by a sweep over the boxes, not by testing every pair. Records
    // without complete visual bounds pair with every other record. `box_tests` (when given)
    // counts the box comparisons made. At most `limit` pairs; `truncated` says more were left.
    std::vector<std::pair<uint64_t, uint64_t>> support_candidate_pairs(std::size_t limit, bool* truncated = nullptr,
                                                                       uint64_t* box_tests = nullptr) const;
};

}  // namespace quarnel::conversion::docx
