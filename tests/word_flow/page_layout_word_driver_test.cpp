// The page layout driver with the Word steps.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "composition/page_layout.h"
#include "formats/word/flow/word_page_layout.h"
#include "layout_needs_cases.h"
#include "page_layout_fixtures.h"

namespace {

// Runs the shared layout driver with the Word steps plugged in, over a set of named fixture pages.
// Each page is copied from its fixture, laid out in place, then checked for its size or for where
// its blocks ended up.
const quarnel::core::WordPageLayoutSteps kWordSteps;

using namespace page_layout_test;
using quarnel::core::PageLayout;

TEST(PageLayoutDriver, WordScalesOversizePagesOnly) {
    for (auto& [name, fixture] : layout_fixtures()) {
        SCOPED_TRACE(name);
        Page page = fixture;
        PageLayout::process_page_layout(qel_test::kWordFlowNeeds, page, false, nullptr, &kWordSteps);
        if (name == "oversize page") {
            // Both sides shrink by one factor, 1583.9146 / 2000 or about 0.792, so a width of 1584
            // becomes about 1254.5.
            EXPECT_FLOAT_EQ(page.height, 1583.9146f);
            EXPECT_FLOAT_EQ(page.width, 1584.0f * 1583.9146f / 2000.0f);
        } else {
            EXPECT_EQ(page.width, 612.0f);
            EXPECT_EQ(page.height, 792.0f);
        }
    }
}

TEST(PageLayoutDriver, WordStepsPlaceEveryBlockInOneSectionFrameOrBand) {
    for (auto& [name, fixture] : layout_fixtures()) {
        SCOPED_TRACE(name);
        Page page = fixture;
        // Taken before the driver runs, because the layout changes the page in place.
        const Inventory before = inventory_of_blocks(page);
        PageLayout::process_page_layout(qel_test::kWordFlowNeeds, page, false, nullptr, &kWordSteps);
        expect_every_block_placed_once(page, before);
    }
}

}  // namespace
