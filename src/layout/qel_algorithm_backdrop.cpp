// Page backdrop tests over the vector paths of a page: the opaque white sheet some producers
// paint under everything else.

#include <algorithm>

#include "layout/qel_algorithm.h"

namespace quarnel::utils {

using olvan::common::Color;
using olvan::common::Page;
using olvan::common::PathComponents;
using olvan::common::PathObject;

// Paper white means fully opaque with each channel at 252 or more, so (252, 253, 255) passes and
// (251, 255, 255) does not.
bool QELAlgorithm::is_paper_white_page_color(const Color& c) {
  const int lo = std::min({c.r, c.g, c.b});
  const int hi = std::max({c.r, c.g, c.b});
  return c.a == 255 && lo >= 252 && hi - lo <= 3;
}

// An empty blend mode counts as normal. A stroke, any transparency or invalid bounds disqualifies
// the path.
bool QELAlgorithm::is_opaque_backdrop_fill(const PathObject& p) {
  return p.is_filled && !p.is_stroked && p.aux_state == 0 && p.fill_color.a == 255 &&
         (p.blend_mode.empty() || p.blend_mode == "normal" || p.blend_mode == "Normal") && p.bounds.is_valid();
}

bool QELAlgorithm::is_default_white_page_backdrop(const PathObject& p, const Page&) {
  return is_paper_white_page_color(p.fill_color) && is_opaque_backdrop_fill(p);
}

// Returns the last paint order of the unbroken run of white backdrops that starts at order 0, or
// nullopt when there is no such run or a glyph or image is painted within it.
std::optional<std::uint32_t> QELAlgorithm::leading_page_backdrop_paint_end(const Page& page,
                                                                           const PathComponents& paths) {
  std::vector<const PathObject*> backdrops;
  for (const auto* list : {&paths.shapes, &paths.line_segments}) {
    for (const PathObject& p : *list) {
      if (p.has_paint_order != 0 && is_default_white_page_backdrop(p, page)) backdrops.push_back(&p);
    }
  }
  if (backdrops.empty()) return std::nullopt;
  auto lo = [](const PathObject* p) { return static_cast<std::uint32_t>(p->min_paint_order); };
  auto hi = [](const PathObject* p) { return static_cast<std::uint32_t>(p->max_paint_order); };
  std::stable_sort(backdrops.begin(), backdrops.end(),
                   [&](const PathObject* a, const PathObject* b) { return lo(a) < lo(b); });
  if (lo(backdrops.front()) != 0) return std::nullopt;
  // Held in 64 bits so that end + 1 below cannot wrap at the 32-bit maximum.
  std::uint64_t end = hi(backdrops.front());
  for (const PathObject* p : backdrops) {
    // Sorting by start lets the first gap end the run: ranges 0-0, 1-2 and 5-5 give 2, since 5 >
    // 3.
    if (lo(p) > end + 1) break;
    // A later path may end earlier, as 1-2 does inside 0-4, so the maximum is kept.
    end = std::max<std::uint64_t>(end, hi(p));
  }
  for (const auto* spans : {&page.spans, &page.other_spans}) {
    for (const auto& span : *spans) {
      for (const auto& ch : span.chars) {
        // Glyphs with order -1 are skipped before the unsigned cast.
        if (ch.source_paint_order != -1 && static_cast<std::uint32_t>(ch.source_paint_order) <= end) {
          return std::nullopt;
        }
      }
    }
  }
  for (const auto& image : page.images) {
    if (image.has_paint_order && image.min_paint_order >= 0 &&
        static_cast<std::uint64_t>(image.min_paint_order) <= end) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(end);
}

}  // namespace quarnel::utils
