#pragma once
// Where a vector path group of a page stands among the page's other Word outputs: behind the
// text, in front of it, or cut into the runs painted before and after the text it overlaps,
// with the evidence the choice rests on.

#include <cstdint>
#include <vector>

#include "formats/word/builder/word_output_records.h"
#include "model/page_model.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

// Evidence from the body pictures over the group. Paint orders are -1 (0xFFFFFFFF) when unknown.
struct PathImageOrderEvidence {
    uint64_t count = 0;  // overlapping body pictures
    uint32_t path_first = 0xFFFFFFFFu;
    uint32_t path_last = 0xFFFFFFFFu;
    uint32_t image_first = 0xFFFFFFFFu;     // smallest first order over the resolved pictures
    uint32_t image_last = 0xFFFFFFFFu;      // largest last order over them
    uint32_t latest_before = 0xFFFFFFFFu;   // largest last order of the pictures painted before
    uint32_t earliest_after = 0xFFFFFFFFu;  // smallest first order of those painted after
    bool resolved = false;                  // every picture's order is known
    bool interleaved = false;               // some picture is painted neither before nor after
    bool all_after = false;
    bool all_before = false;
};

// Evidence from the visible source text over the group.
struct PathTextOrderEvidence {
    uint64_t count = 0;
    uint32_t first = 0xFFFFFFFFu;
    uint32_t last = 0xFFFFFFFFu;
    bool known = false;
    bool all_after_path = false;   // the group is painted before all of it
    bool all_before_path = false;  // the group is painted after all of it
};

// Evidence from the anchored Word objects (text frames) predicted over the group.
struct PathAnchorOrderEvidence {
    uint64_t count = 0;
    bool exact = false;       // every overlapping anchor has an exact in-front order
    bool path_above = false;  // and the group's z-order from source order is above all of them
};

struct PathStackingDecision {
    uint32_t plane = 0;  // 1 front; 2 interleaved with text; 3 behind on the fallback plane
    bool behind_text = false;
    bool fallback_behind_text = true;  // where an equivalent picture of the group goes
    int32_t z_order = 0;
    olvan::common::Rect bounds;
    uint64_t image_overlaps = 0;
    uint64_t text_overlaps = 0;
    uint64_t content_overlaps = 0;
    bool anchor_overlap = false;
    PathImageOrderEvidence image_order;
    PathTextOrderEvidence text_order;
    PathAnchorOrderEvidence anchor_order;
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

// The pictures of the page body: the page's own list, then those among its page objects, its
// floating frames and its columns.
std::vector<const olvan::common::ImageObject*> collect_body_occluder_images(const olvan::common::Page& page);

}  // namespace quarnel::conversion::docx
