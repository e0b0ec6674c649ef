#pragma once
// What the page analysis produces for the outputs the tests lay pages out for.

#include "model/layout_needs.h"

inline olvan::common::LayoutNeeds text_needs() {
    olvan::common::LayoutNeeds needs;
    needs.drop_capitals_in_text = true;
    return needs;
}
inline olvan::common::LayoutNeeds html_needs() {
    olvan::common::LayoutNeeds needs;
    needs.figures_in_flow = true;
    return needs;
}
inline olvan::common::LayoutNeeds word_needs() {
    olvan::common::LayoutNeeds needs;
    needs.word_flow = true;
    needs.floating_frames = true;
    needs.split_region_blocks = true;
    return needs;
}
