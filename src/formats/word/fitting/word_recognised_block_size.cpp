// How Word sizes a block of recognised lines. The recogniser's raised and lowered glyphs are
// read at their line's size, so the runs lose superscript and subscript. A paragraph outside
// table cells keeps each line's median size and then takes the document's sizes again (a short
// line whose box is narrower than its words in the document face keeps the body size instead of
// a size of its own); a table cell caps the block's size by the cell's height. Frozen Latin runs
// keep their names, and every sized run its line height. The one size is written in whole half
// points, the room left on a line spread after every char (Word puts a char's spacing after it,
// the last one's too), and each run's line height no less than its source line's extent across
// the line.

#include <algorithm>
#include <cmath>

#include "formats/word/fitting/word_line_fitting_phases.h"

namespace font {

void WordLineFittingPhases::prepare_recognised_lines(std::vector<olvan::common::TextLine>& lines) const {
    for (olvan::common::TextLine& line : lines) {
        for (olvan::common::TextSpan& span : line.spans) {
            if (span.ocr_block_id == 0) continue;
            span.style.superscript = false;
            span.style.subscript = false;
        }
    }
}

RecognisedLineRules WordLineFittingPhases::recognised_line_rules(const ParagraphContext& context) const {
    RecognisedLineRules rules;
    rules.keep_line_median = !context.in_table_cell;
    rules.keep_frozen_latin_runs = true;
    rules.line_heights = true;
    return rules;
}

bool WordLineFittingPhases::recognised_block_bounded(const ParagraphContext& context) const {
    return context.in_table_cell;
}

void WordLineFittingPhases::hold_recognised_lines_to_document_sizes(std::vector<olvan::common::TextLine>& lines,
                                                                    const ParagraphContext& context,
                                                                    const OcrDocumentSizeRecord* sizes,
                                                                    const OcrLineGeometry& geometry) const {
    if (!context.in_table_cell && sizes != nullptr) snap_ocr_lines_to_document_sizes(lines, *sizes, geometry);
}

float WordLineFittingPhases::recognised_block_size(float size) const {
    return std::max(std::round(2.0f * size) / 2.0f, 0.5f);
}

int WordLineFittingPhases::recognised_spacing_slots(int counted) const { return counted; }

void WordLineFittingPhases::after_recognised_block_size(olvan::common::TextSpan& span, float normal_extent,
                                                        float face_line_height) const {
    const bool measured = std::isfinite(normal_extent) && normal_extent > 0.0f;
    span.style.line_height = std::max(span.style.font_size, measured ? normal_extent : face_line_height);
}

}  // namespace font
