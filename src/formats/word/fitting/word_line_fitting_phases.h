#pragma once
// The Word phases of the line fitting: the fitting of a block's runs themselves (see
// word_block_fitting.h), break opportunities and blanks at the line ends of a
// paragraph, the font-pair line groups of a flow paragraph whose word gaps keep their source
// widths, the guards that keep Word's own wrapping to the source's breaks, the right space of a
// paragraph whose widest line would not fit, generated blanks of no width, the runs Word would
// write alike joined, and how a block of recognised text is sized (word_recognised_block_size.cpp)
// and fitted.

#include <vector>

#include "fonts/fitting/line_fitting.h"

namespace font {

class WordLineFittingPhases final : public LineFittingPhases {
public:
    bool fit_block_lines(std::vector<olvan::common::TextLine>& lines, const olvan::common::Rect& box,
                         const ParagraphContext& context, const LineFittingOptions& options,
                         const SpanFaceResolver& resolve_face, float* left_space, float* right_space) const override;
    void prepare_block_lines(std::vector<olvan::common::TextLine>& lines) const override;
    void fit_flow_line_groups(std::vector<olvan::common::TextLine>& lines, const SpanFaceResolver& measure_face,
                              const SpanFaceResolver& source_face) const override;
    void guard_reflow(std::vector<olvan::common::TextLine>& lines, const ParagraphContext& context,
                      const DocxLineBox& where, const SpanFaceResolver& resolve_face,
                      const SpanFaceResolver& source_face) const override;
    void expand_right_space(const std::vector<olvan::common::TextLine>& lines, const ParagraphContext& context,
                            const float* left_space, float* right_space,
                            const SpanFaceResolver& resolve_face) const override;
    void cancel_zero_width_spaces(std::vector<olvan::common::TextLine>& lines, const SpanFaceResolver& measure_face,
                                  bool planned) const override;
    void merge_equal_runs(std::vector<olvan::common::TextLine>& lines) const override;
    void limit_right_space_to_source_extent(float* right_space, float column_right, float source_right) const override;
    void prepare_recognised_lines(std::vector<olvan::common::TextLine>& lines) const override;
    RecognisedLineRules recognised_line_rules(const ParagraphContext& context) const override;
    bool recognised_block_bounded(const ParagraphContext& context) const override;
    void hold_recognised_lines_to_document_sizes(std::vector<olvan::common::TextLine>& lines,
                                                 const ParagraphContext& context, const OcrDocumentSizeRecord* sizes,
                                                 const OcrLineGeometry& geometry) const override;
    float recognised_block_size(float size) const override;
    int recognised_spacing_slots(int counted) const override;
    void after_recognised_block_size(olvan::common::TextSpan& span, float normal_extent,
                                     float face_line_height) const override;
    void fit_recognised_lines(std::vector<olvan::common::TextLine>& lines, const olvan::common::Rect& box,
                              const ParagraphContext& context, const DocxOcrSegmentInputs& inputs, float* left_space,
                              float* right_space) const override;
};

}  // namespace font
