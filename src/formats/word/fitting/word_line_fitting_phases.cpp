#include "formats/word/fitting/word_line_fitting_phases.h"

#include "formats/word/fitting/docx_flow_runs.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/flow/word_page_layout.h"

namespace font {

using olvan::common::TextLine;

void WordLineFittingPhases::prepare_block_lines(std::vector<TextLine>& lines) const {
    apply_docx_line_end_joiners(lines);
    for (TextLine& line : lines) isolate_docx_trailing_whitespace(line);
}

void WordLineFittingPhases::fit_flow_line_groups(std::vector<TextLine>& lines, const SpanFaceResolver& measure_face,
                                                 const SpanFaceResolver& source_face) const {
    apply_docx_flow_line_groups(lines, DocxFlowFaces{measure_face, source_face});
}

void WordLineFittingPhases::guard_reflow(std::vector<TextLine>& lines, const ParagraphContext& context,
                                         const DocxLineBox& where, const SpanFaceResolver& resolve_face) const {
    apply_docx_reflow_guards(lines, context, where, resolve_face);
}

void WordLineFittingPhases::merge_equal_runs(std::vector<TextLine>& lines) const { merge_docx_equal_runs(lines); }

void WordLineFittingPhases::limit_right_space_to_source_extent(float* right_space, float column_right,
                                                               float source_right) const {
    quarnel::core::WordPageLayout::expand_docx_paragraph_right_space_for_source_extent(right_space, column_right,
                                                                                       source_right);
}

}  // namespace font
