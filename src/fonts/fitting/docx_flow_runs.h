#pragma once
// Word flow lines: the runs of one line that share a source font and a Word face are measured
// together (from the first glyph's origin to where the next text starts) and take one horizontal
// scale and one character spacing, so that Word sets them where the source did and does not wrap
// the line early; a line-end blank takes the scale of its words; equal neighbouring runs become
// one run again.

#include <cstddef>
#include <vector>

#include "fonts/fitting/line_fitting.h"
#include "model/text_object.h"

namespace font {

// A seam space: one blank the line keeps between two pieces, without a box of its own.
bool is_docx_seam_space(const olvan::common::TextSpan& span);

// A run whose width a flow line can measure: it has chars, is PDF text (not recognised), is not
// rotated, is not in Wingdings, is not a seam space (one kept blank without a box of its own),
// holds no drawn fraction (overlay of kind 2) and no control char (NUL, TAB, LF, CR).
bool is_docx_flow_metric_eligible_span(const olvan::common::TextSpan& span);

// A copy of the run whose chars are rebuilt from its text, one per code point, so that Word's
// width of it is the width of its text (a ligature glyph reading "fi" becomes two chars). Each
// rebuilt char is kept, has no box and no source index, and takes the other fields of the run's
// first char; the tab count counts the rebuilt tabs. A run without text is copied as it is.
olvan::common::TextSpan make_docx_flow_metric_measure_span_from_text(const olvan::common::TextSpan& span);

// A copy of the run without its East Asian ambiguous-width chars (their Word width depends on
// the font slot, so they tell nothing about the design width of the face).
olvan::common::TextSpan make_docx_design_scale_span(const olvan::common::TextSpan& span);

// Exactly one char of the run needs a glyph of its own and it is not a blank.
bool is_single_glyph_metric_span(const olvan::common::TextSpan& span);

// At least one char of the run is neither a control char nor a blank.
bool span_has_non_boundary_visible_text(const olvan::common::TextSpan& span);

// When run `index` is a seam space: it takes the horizontal scale of the nearest run before it
// with visible text and a scale of at least 1 (else after it, else 100), no spacing and no
// baseline shift, so that Word does not give a line-end blank a width of its own scale. Other
// runs and an index out of range are left alone.
void reset_docx_line_boundary_break_metrics(std::vector<olvan::common::TextSpan>& spans, std::size_t index);

// The faces a flow line is measured in: the face Word sets a run in, and the run's source font
// (whose published advances give the source widths). Either may answer null.
struct DocxFlowFaces {
    SpanFaceResolver measure;
    SpanFaceResolver source;
};

// One group of runs of line `line_index` (indexes in order): the group is cut into runs at
// every run that begins at a tab; each run's source width (from its first origin to the next
// text of the line, to its last glyph's advance end, or to its ink) and Word width go to
// `FontCompensationPolicy::resolve_docx_flow_line_metrics`, and every run of the group takes the
// scale and spacing decided for the first run. False (every run left as it was) when an index is
// out of range, a run's face has no glyph metrics or a width cannot be measured.
bool solve_docx_flow_line_group(std::vector<olvan::common::TextLine>& lines, std::size_t line_index,
                                const std::vector<std::size_t>& group, const DocxFlowFaces& faces);

// Every line's neighbouring flow-measurable runs that share face, source font, source scale, size
// and style form groups solved as above; a seam space or a run of control chars without text
// between them neither joins nor ends a group, any other run ends it.
void apply_docx_flow_line_groups(std::vector<olvan::common::TextLine>& lines, const DocxFlowFaces& faces);

// Neighbouring runs of a line that Word would write alike (same style, face, plan family,
// angle, direction; text in both; no tab, line-end hyphen or overlay) become one run; the joined
// run keeps the source font only when both had the same one, and its plan is bound again to its
// face (found by the plan's physical id) to be frozen afresh.
void merge_docx_equal_runs(std::vector<olvan::common::TextLine>& lines);

}  // namespace font
