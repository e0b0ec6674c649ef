#pragma once
// The anchored objects a page's Word body is predicted to carry (pictures and drawings of the
// output manifest, the text frames the Word builder makes for turned, vertical and framed text
// and for inline overlays, and VML shapes), and the page's predicted body inventory: the
// manifest's anchors against the predicted ones.

#include <cstdint>
#include <vector>

#include "formats/word/builder/word_output_records.h"
#include "formats/word/format/docx_manifest.h"
#include "formats/word/package/docx_model.h"
#include "model/page_model.h"

namespace quarnel::conversion::docx {

// In this order: manifest anchors, text frames, VML shapes. Text frames without a stacking
// value of their own take `text_frame_z_counter` + 10240000, which then grows by 1024.
std::vector<WordAnchorBarrierPredictionRecord> make_predicted_word_anchor_barriers(
    const olvan::common::Page& page, const std::vector<SourceOutputManifestRecord>& manifest,
    const std::vector<qeldocx::model::VmlPathShapeProperties>& vml_shapes, int32_t page_number,
    int32_t& text_frame_z_counter);

// The page's text frames alone (page number 1).
std::vector<WordAnchorBarrierPredictionRecord> make_anchored_text_output_barriers(const olvan::common::Page& page);

// The text frames of `predictions` take the boxes the page's text now gives them (its layout
// finished for Word after the predictions were made: sizes and spacing the frames grow by).
// Nothing changes when the page's frames are no longer the predicted ones.
void refresh_text_frame_predictions(const olvan::common::Page& page,
                                    std::vector<WordAnchorBarrierPredictionRecord>& predictions);

WordBodyEmissionInventory make_predicted_word_body_inventory(
    const SourceOutputManifestBuildResult& manifest, const std::vector<WordAnchorBarrierPredictionRecord>& predictions);

}  // namespace quarnel::conversion::docx
