#pragma once
// Word flow lines: the runs of one line that share a source font and a Word face are measured
// together (from the first glyph's origin to where the next text starts) and take one horizontal
// scale and one character spacing, so that Word sets them where the source did and does not wrap
// the line early; a line-end blank takes the scale of its words; equal neighbouring runs become
// one run again.

#include <cstddef>
#include <vector>

#include "fonts/fitting/line_fitting.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "formats/word/fitting/word_flow_run_spans.h"
#include "model/text_object.h"

namespace font {

// The faces a flow line is measured in: the face Word sets a run in, and the run's source font
// (whose published advances give the source widths). Either may answer null.
struct DocxFlowFaces {
    SpanFaceResolver measure;
    SpanFaceResolver source;
};

// One group of runs of line `line_index` (indexes in order): the group is cut into runs at
// every run that begins at a tab; each run's source width (from its first origin to the next
// text of the line, to its last glyph's advance end, or to its ink) and Word width go to
// `resolve_docx_flow_line_metrics`, and every run of the group takes the
// scale and spacing decided for the first run. False (every run left as it was) when an index is
// out of range, a run's face has no glyph metrics or a width cannot be measured.
bool solve_docx_flow_line_group(std::vector<olvan::common::TextLine>& lines, std::size_t line_index,
                                const std::vector<std::size_t>& group, const DocxFlowFaces& faces);

// Every line's neighbouring flow-measurable runs that share face, source font, source scale, size
// and style form groups solved as above; a seam space or a run of control chars without text
// between them neither joins nor ends a group, any other run ends it. Lines of Han or kana text
// and lines with a tab after some of their text keep their runs as fitted.
void apply_docx_flow_line_groups(std::vector<olvan::common::TextLine>& lines, const DocxFlowFaces& faces);

// Neighbouring runs of a line that Word would write alike (same style, face, plan family,
// angle, direction; text in both; no tab, line-end hyphen or overlay) become one run; the joined
// run keeps the source font only when both had the same one, and its plan is bound again to its
// face (found by the plan's physical id) to be frozen afresh.
void merge_docx_equal_runs(std::vector<olvan::common::TextLine>& lines);

}  // namespace font
