#pragma once
// The paint evidence of a page's output paths as drawing-group planning reads it: one record per
// output path, in output order, each the page paint snapshot's record of the page path it draws
// (its fragments, paint-order range, painted bounds, paint and blockers) placed at the output that
// draws it.
//
// The paint relation of two records is the snapshot's support proof between the page paths they
// draw: disjoint or overlapping where the snapshot proves it, unknown otherwise. A record that
// draws several page paths (a path picture) shares no paint with another only when every pair of
// their page paths is proven disjoint, and shares paint when one pair is proven to. A record
// whose page paths the snapshot does not hold knows its bounds only, from the source objects.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "formats/word/builder/word_output_records.h"
#include "formats/word/format/docx_paint_snapshot.h"
#include "model/geometry.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

struct SourceDrawingPaintRecord : SourcePathPaintRecord {
    // Soft mask, transparency group or another blend than normal.
    bool compositing = false;
    // Which output drew the path: its token and the path's index within that output's group
    // (the path index of the output's shape partitions; UINT64_MAX for a whole path picture).
    uint64_t output_token = 0;
    uint64_t output_path_index = 0;
    // The snapshot records of the page paths this output path draws (ascending); empty when the
    // snapshot holds none of them.
    std::vector<uint64_t> snapshot_records;
};

class SourceDrawingPaintView {
public:
    // At most this many pairs of page paths are proven for one pair of records; beyond it their
    // relation stays unknown (unless their bounds are apart).
    static constexpr std::size_t kMaxSnapshotPairs = 256;

    std::vector<SourceDrawingPaintRecord> records;
    // Source paths that paint nothing (clipped away entirely, zero-width lines): sorted, unique.
    std::vector<uint32_t> empty_paint_source_ids;
    // Source paths all of whose records are clipped away: sorted, unique.
    std::vector<uint32_t> clipped_out_source_ids;
    // Relations settled for pairs of records (lower index first): 1 no shared paint, 2 shared
    // paint; they take precedence over the snapshot's proofs.
    std::map<std::pair<uint64_t, uint64_t>, uint8_t> proven_relations;
    // The page's snapshot (not owned); null when the page has none.
    const SourcePathPaintSnapshot* snapshot = nullptr;

    // 0 unknown, 1 no shared paint (also when the painted bounds are apart), 2 shared paint.
    uint8_t support_relation(uint64_t a, uint64_t b) const;
};

// One record per path of every drawing (in its shape partitions' path order) and of every path
// picture of the page, in token order, each matched by its source fragments to the records of
// `snapshot` (which must outlive the view; may be null). Paint orders and bounds of the records
// the snapshot cannot give come from `index`.
SourceDrawingPaintView make_source_drawing_paint_view(const SourcePageOutputOwnershipState& state,
                                                      const base::PdfPageObjectIndex& index,
                                                      const SourcePathPaintSnapshot* snapshot);

}  // namespace quarnel::conversion::docx
