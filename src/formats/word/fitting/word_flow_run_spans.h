#pragma once
// Runs of a fitted line as the Word phases and the font-pair scales take them: slices of a run,
// the seam spaces a line end keeps, the runs whose widths the flow measures and the copies they
// are measured as.

#include <cstddef>
#include <vector>

#include "model/text_object.h"

namespace font {

// A seam space: one blank the line keeps between two pieces, without a box of its own (it takes
// no part in the line's ink width).
bool is_docx_seam_space(const olvan::common::TextSpan& span);

// A copy of `span` holding its chars [a, b) (a clamped to 0, b to the char count): a slice that
// does not start at char 0 loses the tab flags; the box is the union of its valid char boxes;
// an overlay goes with the slice holding the char it overlaps most (one without a valid
// rectangle with the slice from char 0); the text and char count are rebuilt.
olvan::common::TextSpan make_span_slice(const olvan::common::TextSpan& span, int a, int b);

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

// Ink width of a line: from the leftmost to the rightmost valid char box, over spans that are
// not seam spaces; 0 when not positive.
float docx_source_line_layout_width(const olvan::common::TextLine& line);

}  // namespace font
