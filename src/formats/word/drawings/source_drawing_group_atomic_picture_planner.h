#pragma once
// Runs of pictures painted from paths: the evidence of each such picture of a page, the page's
// predicted body anchors as barriers, and the cut of the pictures into runs that follow each
// other directly in Word's stacking order. A run is written as one DrawingML group of the same
// pictures; every picture ends up in exactly one plan, alone with its reasons when it joins none.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/word/drawings/source_drawing_group_plan_types.h"

namespace quarnel::conversion::docx {

// One picture painted from paths, as the run planner weighs it.
struct SourceDrawingAtomicPictureEvidence {
    uint64_t output_token = 0;
    uint32_t form_scope_id = 0;                   // top-level form of its source objects; 0 when none
    std::vector<uint32_t> source_ids;             // sorted, unique
    std::vector<uint64_t> related_output_tokens;  // every output owning one of its sources, itself too
    uint32_t paint_order_first = kNoPaintOrder;
    uint32_t paint_order_last = 0;
    base::PdfSourceObjectBBox output_bbox;  // the predicted Word output's box, points
    int32_t z_order = 0;                    // predicted relativeHeight
    bool behind_text = false;
    bool anchor_exact = false;         // one exact anchor prediction and no reason
    bool has_image = false;            // its picture was found on the page
    std::vector<std::string> reasons;  // empty: a candidate
};

// One predicted body anchor of the page, picture or not.
struct SourceDrawingAtomicPictureBarrierInput {
    uint64_t output_token = 0;
    uint32_t form_scope_id = 0;  // the picture's when a candidate, else 0
    int32_t z_order = 0;
    bool z_order_exact = false;
    uint8_t layer_kind = 0;  // 1 anchored in the relativeHeight scale
    bool layer_kind_known = false;
    bool behind_text = false;
    bool plane_known = false;
    bool is_candidate = false;  // the exact prediction of a picture without reasons
    std::string anchor_key;
};

// The plans of kind atomic_fallback_picture_run, sorted by unit id.
std::vector<SourceDrawingGroupPlan> plan_atomic_fallback_picture_groups(
    const std::map<uint64_t, SourceDrawingAtomicPictureEvidence>& evidence,
    const std::vector<SourceDrawingAtomicPictureBarrierInput>& barriers, int page_number);

}  // namespace quarnel::conversion::docx
