#pragma once
// The paint evidence of a page's output paths as drawing-group planning reads it: one record per
// output path, in output order, with the source fragments it paints, its source paint-order
// range, its painted bounds and what keeps it from being trusted.
//
// This view is built from what the page's outputs already prove (the ownership records of its
// drawings and path pictures and the source object index); it knows no support geometry, so two
// paths whose bounds meet have an unknown paint relation unless one was recorded for them.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graphics/pdf_path_utils.h"
#include "model/geometry.h"
#include "output/docx/builder/word_output_records.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

enum class SourceDrawingPaintBlocker : uint8_t {
    kSourceOwnershipMissing = 0,
    kLineageEntryMissing = 1,
    kFinalizedFragmentsMissing = 2,
    kSourceFragmentIncomplete = 3,
    kSourceIndexRecordMissing = 4,
    kSourceIndexRecordNotPath = 5,
    kPaintOrderMissing = 6,
    kProvenanceEventMissing = 7,
    kProvenanceIncomplete = 8,
    kSourceFragmentConsumed = 9,
    kVisualBoundsIncomplete = 10,
    kClipGeometryNotApplied = 11,
    kClipGeometryFailed = 12,
    kClipGeometryComplex = 13,
};

const char* source_drawing_paint_blocker_to_string(SourceDrawingPaintBlocker blocker);

struct SourceDrawingPaintRecord {
    uint64_t record_index = 0;
    std::vector<base::PathSourceFragmentReference> source_fragments;
    std::vector<uint32_t> source_ids;  // ascending, unique, non-zero
    uint32_t min_paint_order = 0xFFFFFFFFu;
    uint32_t max_paint_order = 0xFFFFFFFFu;
    olvan::common::Rect visual_bounds;
    bool visual_bounds_complete = false;
    bool filled = false;
    bool stroked = false;
    bool compositing = false;  // soft mask, transparency group or another blend than normal
    std::string blend_mode;
    bool clipped_out = false;
    std::vector<uint64_t> clip_signature;  // empty without clip
    uint8_t support_kind = 0;              // 1 curves, 2 several subpaths, 6-8 clip unknown
    bool has_cubic = false;
    std::vector<SourceDrawingPaintBlocker> blockers;
    // Which output drew the path: its token and the path's index within that output's group
    // (the path index of the output's shape partitions).
    uint64_t output_token = 0;
    uint64_t output_path_index = 0;
};

class SourceDrawingPaintView {
public:
    std::vector<SourceDrawingPaintRecord> records;
    // Source paths that paint nothing (clipped away entirely, zero-width lines): sorted, unique.
    std::vector<uint32_t> empty_paint_source_ids;
    // Source paths all of whose records are clipped away: sorted, unique.
    std::vector<uint32_t> clipped_out_source_ids;
    // Paint relations proven for pairs of records (lower index first): 1 no shared paint,
    // 2 shared paint.
    std::map<std::pair<uint64_t, uint64_t>, uint8_t> proven_relations;

    // 0 unknown, 1 no shared paint (also when the painted bounds are apart), 2 shared paint.
    uint8_t support_relation(uint64_t a, uint64_t b) const;
};

// One record per path of every drawing (in its shape partitions' path order) and of every path
// picture of the page, in token order. Paint orders and bounds come from `index`.
SourceDrawingPaintView make_source_drawing_paint_view(const SourcePageOutputOwnershipState& state,
                                                      const base::PdfPageObjectIndex& index);

}  // namespace quarnel::conversion::docx
