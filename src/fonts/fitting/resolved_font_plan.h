#pragma once
// The Word font plan frozen on a run (the setters of a run's Word width controls that keep it
// honest are in formats/word/fitting/word_run_metrics.h).
//
// Field names of the plan: `frozen` = identity bound, `finalized` = frozen for output,
// `face_matches` = measured face matches, `face` = physical face id, `measured_family` = serialised
// family, `hash` = plan hash, `measure_value` = mean natural advance, `measure_a`/`measure_b` =
// Windows/Mac run widths, `ink_high`/`ink_low` = ink top/bottom at the run size. The style's
// `spacing_fixed` says that the spacing is carried by the word gaps only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/font_info.h"
#include "model/text_span.h"

namespace font {

// Word font slot a run is laid out in: 0 natural 72-point advances, 1 default slot, 2 East-Asian.
enum FontRendererProfile : int32_t { renderer_natural = 0, renderer_default_slot = 1, renderer_east_asia_slot = 2 };

// ---- plan ----

// Code points a run's plan is made for: the chars' code points in order, duplicates kept,
// without U+0000, TAB, LF and CR.
std::vector<uint32_t> renderable_font_plan_codepoints(const olvan::common::TextSpan& span);
// Empties the plan (every flag false, strings empty, scale 100, numbers 0).
void reset_resolved_font_plan(olvan::common::TextSpan& span);
// Drops the measured part of the plan; the bound identity (profile, face, family) stays.
void invalidate_resolved_font_plan_metrics(olvan::common::TextSpan& span);
// Binds the run to an installed face under the current Word target profile; a plan bound to
// another face is emptied first. False for a face without a font file.
bool bind_resolved_font_plan_identity(olvan::common::TextSpan& span, const olvan::common::FontInfo& face);
// Measures the run in `face` for the Word target and freezes the plan; true when the frozen
// plan describes the run. A plan that is already frozen is only compared again.
bool finalize_resolved_font_plan(olvan::common::TextSpan& span, const olvan::common::FontInfo& face,
                                 FontRendererProfile profile);
// The frozen plan still describes the run (face names, size, scale, spacing, line height and
// code points). Empty runs and Wingdings runs always match.
bool resolved_font_plan_matches_span(const olvan::common::TextSpan& span);
// Freezes a plan from the run's own metrics when no measured plan can be had; `face` may be
// null. False (plan untouched) without text, without any family name, with a scale below 1 or a
// spacing that is not finite.
bool use_legacy_metric_fallback(olvan::common::TextSpan& span, const olvan::common::FontInfo* face,
                                const std::string& cause);
bool is_legacy_metric_fallback(const olvan::common::TextSpan& span);

// ---- run metrics ----

// Recognised text is written at the natural scale (100).
void normalize_ocr_span_horizontal_scale(olvan::common::TextSpan& span);

// Word size of a run: whole half points, never below 0.5 pt (also for a non-number).
float quantized_docx_font_size(float size);
int32_t half_points_of(float size);

}  // namespace font
