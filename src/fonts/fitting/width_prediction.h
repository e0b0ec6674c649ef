#pragma once
// How wide a run was in the source page and how wide the Word target lays it out (the measures the
// fitting of recognised text reads for every output, and Word's fitting), and the fitting of one
// run into its source width through its horizontal scale and character spacing. The width Word
// renders a fitted run at and the scales it stores are in formats/word/fitting/word_run_metrics.h.

#include <cstdint>
#include <vector>

#include "fonts/fitting/resolved_font_plan.h"
#include "model/font_info.h"
#include "model/text_span.h"

namespace font {

// Which chars of a run count in a width.
enum GlyphWidthCharFilter : int32_t { all_glyphs = 0, non_space_glyphs = 1, trim_trailing_space = 2 };
// Advances as Word's renderer produces them, or the face's plain 72-point advances.
enum GlyphAdvanceMode : int32_t { renderer_advance = 0, nominal_advance = 1 };

// ---- source widths (points) ----
float predict_pdf_source_nominal_glyph_advance(uint32_t code_point, float size, const olvan::common::FontInfo& face);
float predict_pdf_source_nominal_glyph_width(const olvan::common::TextSpan& span, const olvan::common::FontInfo& face);
float predict_pdf_source_nominal_non_space_glyph_width(const olvan::common::TextSpan& span,
                                                       const olvan::common::FontInfo& face);
float predict_pdf_source_glyph_width(const olvan::common::TextSpan& span, const olvan::common::FontInfo& face);
float predict_pdf_source_non_space_glyph_width(const olvan::common::TextSpan& span,
                                               const olvan::common::FontInfo& face);

// ---- Word widths ----
std::vector<uint32_t> filtered_codepoints(const olvan::common::TextSpan& span, GlyphWidthCharFilter filter);
// The Word slot of a run: its hint when set, else East-Asian when it holds East-Asian text.
FontRendererProfile renderer_profile_for_docx_span(const olvan::common::TextSpan& span, bool allow_context);
float advance_72_for_renderer(uint32_t cp, const olvan::common::CharMetrics& m, float size, FontRendererProfile profile,
                              bool cjk_face, bool east_asia_hint);
float fallback_advance_72_for_renderer(uint32_t cp, FontRendererProfile profile);
// Summed 72-point advances of the filtered code points for a profile.
float predict_docx_glyph_width_72(const olvan::common::TextSpan& span, const olvan::common::FontInfo& face,
                                  GlyphWidthCharFilter filter, GlyphAdvanceMode mode, FontRendererProfile profile);

struct DocxTargetRunWidths {
    float windows_width = 0.0f;
    float mac_width = 0.0f;
    float word_width = 0.0f;
};
// Natural (scale 100, no spacing) Word widths of a run in `face`, shaped for the Word target.
DocxTargetRunWidths predict_docx_target_run_widths(const olvan::common::TextSpan& span,
                                                   const olvan::common::FontInfo& face, GlyphWidthCharFilter filter,
                                                   FontRendererProfile profile);
float predict_docx_word_compatible_run_width(const olvan::common::TextSpan& span, const olvan::common::FontInfo& face,
                                             GlyphWidthCharFilter filter, FontRendererProfile profile);
// Width and ink extent of a run as the Word target lays it out at its own horizontal scale
// (clamped to 1-600 percent, 100 when not positive), in points from the run's start. All zero
// when the run has no counted code point or the target measurement fails.
struct DocxTargetRunGeometry {
    float width = 0.0f;
    bool has_ink_extent = false;
    float ink_left = 0.0f;
    float ink_right = 0.0f;
    int32_t glyph_count = 0;
    int32_t last_ink_index = 0;  // the glyph whose ink reaches furthest right
};
DocxTargetRunGeometry predict_docx_target_run_geometry(const olvan::common::TextSpan& span,
                                                       const olvan::common::FontInfo& face, GlyphWidthCharFilter filter,
                                                       FontRendererProfile profile);

// Sets the run's horizontal scale and character spacing so that it fills `target_width`
// (`reserved_width`, the room its tabs take, left out). A scale that cannot be measured keeps
// the run's own; every scale stays within 1-600 percent and every spacing finite.
void adjust_span_metrics(olvan::common::TextSpan& span, const olvan::common::FontInfo& face, float target_width,
                         float scale_target_width, float reserved_width, FontRendererProfile profile);

}  // namespace font
