#pragma once
// Where a vector path group of a page stands among the page's other Word outputs: behind the
// text, in front of it, or cut into the runs painted before and after the text it overlaps,
// with the evidence the choice rests on.

#include <cstdint>
#include <vector>

#include "model/page_model.h"
#include "output/docx/builder/word_output_records.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

struct PathStackingDecision {
    uint32_t plane = 0;  // 1 front; 2 interleaved with text; 3 behind on the fallback plane
    bool behind_text = false;
    int32_t z_order = 0;
    uint64_t image_overlaps = 0;
    uint64_t text_overlaps = 0;
    uint64_t content_overlaps = 0;
    bool anchor_overlap = false;
    uint64_t anchor_count = 0;
    bool anchor_exact = false;  // every overlapping anchor has an exact in-front order
    bool path_above = false;    // and the group's z-order from source order is above all of them
    bool image_resolved = true;
    bool image_interleaved = false;
    bool images_all_before = true;
    uint32_t image_latest_before = 0xFFFFFFFFu;
    uint32_t image_earliest_after = 0xFFFFFFFFu;
    uint32_t text_first = 0xFFFFFFFFu;
    uint32_t text_last = 0xFFFFFFFFu;
    const char* reason = "front-no-text-or-image-overlap";
};

// `order` is the group's running order on the page, `regions` the page's layout regions,
// `index` may be null, `anchors` the page's predicted anchored text frames.
PathStackingDecision decide_path_group_stacking(const olvan::common::Rect& bounds,
                                                const olvan::common::PathGroup& group, int order,
                                                const olvan::common::Page& page,
                                                const std::vector<olvan::common::Object>& regions,
                                                const base::PdfPageObjectIndex* index,
                                                const std::vector<WordAnchorBarrierPredictionRecord>& anchors);

// Whether any visible text of the page lies under `rect` (true for an invalid rectangle).
bool page_visible_text_support_overlaps_rect(const olvan::common::Page& page, const olvan::common::Rect& rect);

// A body picture reaches the front plane when no text-bearing block and no floating frame
// covers it.
bool body_image_would_reach_front_plane(const olvan::common::Page& page, const olvan::common::Rect& rect);

}  // namespace quarnel::conversion::docx
