#pragma once
// A stopgap for the page layout steps that are still handed the output type while the block
// parsers they call read the layout needs: the needs of each type, as the converter answers
// them. It goes as soon as those steps are handed the needs themselves.

#include "model/layout_needs.h"
#include "model/result_type.h"

namespace quarnel::core {

inline olvan::common::LayoutNeeds layout_needs_of_type(olvan::common::ConvertType type) {
    using namespace olvan::common;
    LayoutNeeds needs;
    needs.word_flow = type == kConvertDocx;
    needs.floating_frames = type == kConvertDocx || type == kConvertPptx;
    needs.text_over_page_picture = type == kConvertPdf || type == kConvertOfd;
    needs.text_layer_only = type == kConvertPdf;
    needs.drop_capitals_in_text = type == kConvertTxt;
    needs.sheet_cells = type == kConvertXlsx;
    needs.figures_in_flow = type == kConvertXlsx || type == kConvertHtml || type == kConvertMarkdown;
    needs.split_region_blocks = type == kConvertDocx || type == kConvertPptx;
    return needs;
}

}  // namespace quarnel::core
