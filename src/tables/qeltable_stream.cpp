// Unruled ("stream") tables: no recogniser for them is in this build yet. These answers keep
// every unruled region out of the table path (its text becomes paragraphs).

#include "tables/qeltable.h"

namespace qeltable {

using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextSpan;

std::vector<Rect> QELTable::get_stream_table_word_rects(const Rect& /*region*/, const std::vector<TextSpan>& /*spans*/,
                                                        std::vector<Rect>* /*text_boxes*/,
                                                        std::vector<StreamTableRectCandidate>* /*candidates*/) {
    return {};
}

bool QELTable::predict_stream_table(const cv::Mat& /*image*/, const std::vector<Rect>& /*words*/,
                                    const std::vector<StreamTableRectCandidate>& /*candidates*/,
                                    const std::vector<Rect>& /*text_boxes*/, TableObject& /*table*/) {
    return false;
}

float QELTable::score_table_candidate(const TableObject& /*table*/, const std::vector<Rect>& /*word_boxes*/) {
    return 0.0f;
}

}  // namespace qeltable
