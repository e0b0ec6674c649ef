#pragma once
// The layout needs the analysis tests run the parsers with, one record per kind of output the
// converter asks for.

#include "model/layout_needs.h"

namespace qel_test {

// Word's page flow, with floating frames and region text cut into the blocks the page shows.
inline constexpr olvan::common::LayoutNeeds kWordFlowNeeds{
    .word_flow = true, .floating_frames = true, .split_region_blocks = true};
// A searchable text layer over the untouched page.
inline constexpr olvan::common::LayoutNeeds kTextLayerNeeds{.text_over_page_picture = true, .text_layer_only = true};
// The cells of a sheet.
inline constexpr olvan::common::LayoutNeeds kSheetNeeds{.sheet_cells = true, .figures_in_flow = true};
// Running plain text: drop capitals are read into their words.
inline constexpr olvan::common::LayoutNeeds kRunningTextNeeds{.drop_capitals_in_text = true};
// Running text of which only the text of each block is written: no paragraph is measured and no
// link is laid on the runs.
inline constexpr olvan::common::LayoutNeeds kTextOnlyNeeds{
    .drop_capitals_in_text = true, .paragraph_geometry = false, .run_links = false};
// A flowing document that needs none of the above; its figures stay in the flow.
inline constexpr olvan::common::LayoutNeeds kFlowingNeeds{.figures_in_flow = true};

}  // namespace qel_test
