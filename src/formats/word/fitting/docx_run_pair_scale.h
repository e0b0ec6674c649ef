#pragma once
// The Word horizontal scale of a run that no font-pair scale of its document or paragraph covers:
// the run is its own sample. Its distinct glyphs are measured in the source face (the published
// advances at the source size and scale) and in the Word face, and their ratio is the scale.

#include <cstdint>

#include "fonts/fitting/width_prediction.h"
#include "model/font_info.h"
#include "model/text_object.h"
#include "utils/script_classifier.h"

namespace font {

// The scale in percent of `span` (a measuring run: one char per letter of its text) written in
// `target` and read from `source`: the source widths of its distinct code points that have a
// source advance, are neither blank nor of ambiguous East Asian width and match `script`, over
// the Word widths of the same code points. With no such code point, or either width not
// positive, the run's source scale `source_scale` (percent) as Word stores it.
int32_t resolve_docx_single_run_pair_scale(const olvan::common::TextSpan& span, const olvan::common::FontInfo& source,
                                           const olvan::common::FontInfo& target, utils::Script script,
                                           int32_t source_scale, FontRendererProfile profile);

}  // namespace font
