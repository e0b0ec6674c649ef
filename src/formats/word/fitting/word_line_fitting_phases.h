#pragma once
// The Word phases of the line fitting: break opportunities and blanks at the line ends of a
// paragraph, the font-pair line groups of a flow paragraph whose word gaps keep their source
// widths, the guards that keep Word's own wrapping to the source's breaks, and the runs Word
// would write alike joined.

#include <vector>

#include "fonts/fitting/line_fitting.h"

namespace font {

class WordLineFittingPhases final : public LineFittingPhases {
public:
    void prepare_block_lines(std::vector<olvan::common::TextLine>& lines) const override;
    void fit_flow_line_groups(std::vector<olvan::common::TextLine>& lines, const SpanFaceResolver& measure_face,
                              const SpanFaceResolver& source_face) const override;
    void guard_reflow(std::vector<olvan::common::TextLine>& lines, const ParagraphContext& context,
                      const DocxLineBox& where, const SpanFaceResolver& resolve_face) const override;
    void merge_equal_runs(std::vector<olvan::common::TextLine>& lines) const override;
    void limit_right_space_to_source_extent(float* right_space, float column_right, float source_right) const override;
};

}  // namespace font
