/*
 * Joins the general line fitting to Word's own rules: the methods override the LineFittingPhases
 * hooks and pass their arguments on to free functions that do the work. The class has no fields,
 * so whatever one phase leaves for the next travels in the lines and the left and right space the
 * caller passes in.
 */
#include "formats/word/fitting/word_line_fitting_phases.h"

#include "formats/word/fitting/docx_flow_runs.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/fitting/docx_ocr_segments.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/flow/word_page_layout.h"

namespace font {

using olvan::common::TextLine;

bool WordLineFittingPhases::fit_block_lines(std::vector<TextLine>& lines, const olvan::common::Rect& box,
                                            const ParagraphContext& context, const LineFittingOptions& options,
                                            const SpanFaceResolver& resolve_face, float* left_space,
                                            float* right_space) const {
    // The outcome comes back through the lines and the two space pointers; the returned true is
    // fixed and does not tell whether anything changed.
    fit_word_block_lines(lines, box, context, options, resolve_face, left_space, right_space);
    return true;
}

void WordLineFittingPhases::prepare_block_lines(std::vector<TextLine>& lines) const {
    // The joiners go over the whole block first, so the trailing whitespace is then split off from
    // lines that already have them.
    apply_docx_line_end_joiners(lines);
    for (TextLine& line : lines) isolate_docx_trailing_whitespace(line);
}

void WordLineFittingPhases::fit_flow_line_groups(std::vector<TextLine>& lines, const SpanFaceResolver& measure_face,
                                                 const SpanFaceResolver& source_face) const {
    // Both faces have the same type and are matched by position: measuring face first, source face
    // second. Swapped, they would still compile.
    apply_docx_flow_line_groups(lines, DocxFlowFaces{measure_face, source_face});
}

void WordLineFittingPhases::guard_reflow(std::vector<TextLine>& lines, const ParagraphContext& context,
                                         const DocxLineBox& where, const SpanFaceResolver& resolve_face,
                                         const SpanFaceResolver& source_face) const {
    apply_docx_reflow_guards(lines, context, where, resolve_face, source_face);
}

void WordLineFittingPhases::expand_right_space(const std::vector<TextLine>& lines, const ParagraphContext& context,
                                               const float* left_space, float* right_space,
                                               const SpanFaceResolver& resolve_face) const {
    // The lines and the left space are read-only here; the right space is the one value this phase
    // can change.
    expand_docx_paragraph_right_space(lines, context, left_space, right_space, resolve_face);
}

void WordLineFittingPhases::cancel_zero_width_spaces(std::vector<TextLine>& lines, const SpanFaceResolver& measure_face,
                                                     bool planned) const {
    cancel_docx_zero_width_spaces(lines, measure_face, planned);
}

void WordLineFittingPhases::merge_equal_runs(std::vector<TextLine>& lines) const { merge_docx_equal_runs(lines); }

void WordLineFittingPhases::limit_right_space_to_source_extent(float* right_space, float column_right,
                                                               float source_right) const {
    // Uses the page layout's rule rather than a copy of it, so a change there also changes the
    // fitting. The column's right edge comes before the source's, and both are plain floats.
    quarnel::core::WordPageLayout::expand_docx_paragraph_right_space_for_source_extent(right_space, column_right,
                                                                                       source_right);
}

void WordLineFittingPhases::fit_recognised_lines(std::vector<TextLine>& lines, const olvan::common::Rect& box,
                                                 const ParagraphContext& context, const DocxOcrSegmentInputs& inputs,
                                                 float* left_space, float* right_space) const {
    // Takes its settings from `inputs` where fit_block_lines takes options and a face resolver.
    fit_docx_ocr_segments(lines, box, context, inputs, left_space, right_space);
}

}  // namespace font
