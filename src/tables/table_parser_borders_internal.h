#pragma once
// Helpers shared by the border and background matchers of the table parser.

#include <cstdint>
#include <vector>

#include "model/page_model.h"
#include "tables/table_parser.h"

namespace quarnel::core::table_borders {

// `r` grown by `by` on every side, its left and top not below 0.
olvan::common::Rect grown_rect(const olvan::common::Rect& r, float by);
// Every edge of `inner` within `outer`, bounds included.
bool inside_inclusive(const olvan::common::Rect& outer, const olvan::common::Rect& inner);
// Each of the four channels differs by at most `tolerance`.
bool channels_within(const olvan::common::Color& a, const olvan::common::Color& b, int tolerance);
// Area of the common part of two boxes; 0 when they do not overlap.
float overlap_area(const olvan::common::Rect& a, const olvan::common::Rect& b);
// Background of the coloured logical cell that overlaps `cell` most (the first of equal ones);
// null when none overlaps.
const olvan::common::Color* background_by_overlap(const olvan::common::TableObject& table,
                                                  const olvan::common::Rect& cell);
// Stable removal of the marked paths, each reported with `reason` just before it leaves.
void remove_marked(std::vector<olvan::common::PathObject>& paths, const std::vector<uint8_t>& marked, int reason,
                   const TablePathConsumer& on_consumed);

}  // namespace quarnel::core::table_borders
