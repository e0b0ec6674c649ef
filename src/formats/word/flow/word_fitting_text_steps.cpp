// The Word steps of the line fitting over a block's text: its tabs and stops found again in the
// fitted fonts, and the joins of its lines that Word re-wraps.

#include "formats/word/analysis/word_line_joins.h"
#include "formats/word/analysis/word_tab_stops.h"
#include "formats/word/flow/word_page_layout.h"

namespace quarnel::core {

void WordPageLayoutSteps::refresh_tab_stops(const olvan::common::Rect& box, olvan::common::TextObject& text,
                                            bool allow_ocr_tab_gaps, bool first_walk, bool table_cell) const {
    process_docx_tab_stops_after_object_merges(box, &text, nullptr, allow_ocr_tab_gaps, first_walk, table_cell);
}

void WordPageLayoutSteps::join_flowing_lines(std::vector<olvan::common::TextLine>& lines) const {
    append_docx_ocr_seam_spaces(lines);
}

}  // namespace quarnel::core
